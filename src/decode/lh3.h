// -lh3- and the fixed position code it shares with -lh1-.
#pragma once

#include "common/types.h"

// Between codes: the current block's count, and how many position codes the
// method has.
struct Lh3State {
    uint32_t positionCodeCount;  // 64 for -lh1-, 128 for -lh3-
    uint16_t blockRemaining;
};

struct Decoder;
struct MethodRoutines;
class DiskFile;

void StartLh3(Decoder& d, DiskFile& archive);
uint16_t DecodeCodeLh3(Decoder& d);
// The distance value (distance - 1) of -lh1- and -lh3- matches.
uint16_t DecodePositionFixed(Decoder& d);
// Fills auxLengths[0 .. positionCodeCount) from built-in row 0 or 1.
void ReadyMadeLengths(Decoder& d, uint32_t row);
// The position code of -lh1-: 64 codes from row 0, fixed for the entry.
// StartLh1 calls it after starting the bit input and the character tree.
void StartFixedPositionCode(Decoder& d);

extern const MethodRoutines kLh3Method;
