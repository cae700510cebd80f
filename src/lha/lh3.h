// -lh3- and the fixed position code it shares with -lh1-.
#pragma once

#include "base/types.h"
#include "lha/huffman.h"

struct BitReader;
struct MethodDecoder;

// The family's state between codes: the current block's count, how many
// position codes the method has, and the tables of the block's codes (the
// position part alone for -lh1-, which keeps one inside its own state).
struct Lh3State {
    uint32_t positionCodeCount;  // 64 for -lh1-, 128 for -lh3-
    uint32_t blockRemaining;     // codes left in the block; 0 before the first
    HuffmanTables huff;
};

// Fills huff.auxLengths[0 .. positionCodeCount) from built-in row 0 or 1.
void ReadyMadeLengths(Lh3State& st, uint32_t row);
// The position code of -lh1-: 64 codes from row 0, fixed for the entry.
void StartFixedPositionCode(Lh3State& st);
// The distance value (distance - 1) of an -lh1- or -lh3- match.
uint32_t DecodePositionFixed(const Lh3State& st, BitReader& br);

extern const MethodDecoder kLh3Decoder;
