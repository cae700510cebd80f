// -lzs- and -lz5-: plain LZSS, each code a literal or a match given by an
// absolute ring-window position and a length in fixed-width fields. -lzs-
// reads bits (a 1-bit kind, then 8 bits or 11 + 4 bits); -lz5- reads whole
// bytes (a flag byte for every eight codes, a match in two bytes) over a
// window preset with a fixed pattern. Every bit pattern is a valid code, so
// there is nothing to guard: a damaged entry just decodes to other bytes.
#pragma once

#include "base/types.h"

struct MethodDecoder;

struct LzssState {
    int32_t flagByte;   // -lz5-: the flag bits not yet used, lowest next
    int32_t flagCount;  // -lz5-: how many are left, 0..8
};

extern const MethodDecoder kLzsDecoder;
extern const MethodDecoder kLz5Decoder;
