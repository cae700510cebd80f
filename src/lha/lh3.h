// -lh3- and the fixed position code it shares with -lh1-.
#pragma once

#include "base/types.h"

// Between codes: the current block's count, and how many position codes the
// method has.
struct Lh3State {
    uint32_t positionCodeCount;  // 64 for -lh1-, 128 for -lh3-
    uint32_t blockRemaining;     // codes left in the block; 0 before the first
};

struct Decoder;
struct BitReader;

// Fills auxLengths[0 .. positionCodeCount) from built-in row 0 or 1.
void ReadyMadeLengths(Decoder& d, uint32_t row);
// The position code of -lh1-: 64 codes from row 0, fixed for the entry.
void StartFixedPositionCode(Decoder& d);
// The distance value (distance - 1) of an -lh1- or -lh3- match.
uint32_t DecodePositionFixed(Decoder& d, BitReader& br);
