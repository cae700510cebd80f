// -lh4- to -lh7-: static Huffman blocks.
#pragma once

#include "base/types.h"
#include "lha/huffman.h"

struct MethodDecoder;

// The family's state between codes: the current block's count, its entry
// tables, and the canonical tables they are built from.
struct StaticHuffmanState {
    uint32_t blockRemaining;  // codes left in the block; 0 before the first
    uint32_t positionSlots;
    uint32_t positionSlotBits;
    // Literal/length entries: symbol | bit count << 16, or kFastWalk | node.
    uint32_t codeFast[4096];
    // Position entries: slot's code bits | extra bits << 8 | base << 12, or
    // kFastWalk | node. The distance value is base + the extra bits.
    uint32_t positionFast[256];
    HuffmanTables huff;
};

extern const MethodDecoder kStaticHuffmanDecoder;
