// -lzs- and -lz5-: plain LZSS, each code a literal or a match given by an
// absolute ring-window position and a length in fixed-width fields. -lzs-
// reads bits (a 1-bit kind, then 8 bits or 11 + 4 bits); -lz5- reads whole
// bytes (a flag byte for every eight codes, a match in two bytes) over a
// window preset with a fixed pattern. Every bit pattern is a valid code, so
// there is nothing to guard: a damaged entry just decodes to other bytes.
#pragma once

#include "common/types.h"

struct Decoder;
struct MethodRoutines;
class DiskFile;

struct LzssState {
    int32_t matchPosition;  // window position of the last match code read
    int32_t flagByte;       // -lz5-: the flag bits not yet used, lowest next
    int32_t flagCount;      // -lz5-: how many are left, 0..8
};

void StartLzs(Decoder& d, DiskFile& archive);
uint16_t DecodeCodeLzs(Decoder& d);
uint16_t DecodePositionLzs(Decoder& d);
void StartLz5(Decoder& d, DiskFile& archive);
uint16_t DecodeCodeLz5(Decoder& d);
uint16_t DecodePositionLz5(Decoder& d);
// Whole entries at once, giving the same bytes as the per-code routines.
void RunLzs(Decoder& d);
void RunLz5(Decoder& d);

extern const MethodRoutines kLzsMethod;
extern const MethodRoutines kLz5Method;
