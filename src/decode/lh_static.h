// -lh4- to -lh7-: static Huffman blocks.
#pragma once

#include "common/types.h"

// The method's state between codes: the current block's count and its
// entry tables, built from the block's codes.
struct StaticHuffmanState {
    uint16_t blockRemaining;
    uint32_t positionSlots;
    uint32_t positionSlotBits;
    // Literal/length entries: symbol | bit count << 16, or kFastWalk | node.
    uint32_t codeFast[4096];
    // Position entries: slot's code bits | extra bits << 8 | base << 12, or
    // kFastWalk | node. The distance value is base + the extra bits.
    uint32_t positionFast[256];
};

struct Decoder;
struct MethodRoutines;
class DiskFile;

void StartBlockDecoding(Decoder& d, DiskFile& archive);
uint16_t DecodeCodeBlock(Decoder& d);
uint16_t DecodePositionBlock(Decoder& d);
// The whole entry at once; the same bytes as the two routines above.
void RunStaticHuffman(Decoder& d);

extern const MethodRoutines kStaticHuffmanMethod;
