// One block of the static-Huffman stream: the three tables and the codes.
#pragma once

#include <stdint.h>

#include "lha/encode/bit_writer.h"

namespace lh_encode {

const int kNumCodes = 510;     // 256 literals, then lengths 3..256
const int kNumPtCodes = 19;    // code-length code
const int kMinMatch = 3;
const int kMaxMatch = 256;
const int kMaxPositionSlots = 17;
const uint32_t kMaxBlockCodes = 65535;

// A literal (code < 256) or a match: code 256 + length - 3, p = distance - 1.
struct Token {
    uint16_t code;
    uint16_t p;
};

// Without a branch on p == 0: literals reach here as 0, and which tokens
// are literals follows the data.
inline int PositionSlot(uint32_t p) { return 32 - __builtin_clz(p | 1) - (p == 0); }
inline int SlotExtraBits(int slot) { return slot >= 2 ? slot - 1 : 0; }

// What depends on the window: slot count and the width of its count field;
// and whether blocks are planned with the cheapest tables found rather
// than Huffman's lengths (slower: efforts that want every bit).
struct StreamShape {
    int positionSlots;
    int positionCountBits;
    bool cheapTables = false;
};
StreamShape ShapeFor(int windowBits);

// Symbol counts of one block.
struct BlockCounts {
    uint32_t c[kNumCodes];
    uint32_t p[kMaxPositionSlots];
    uint32_t codes;  // tokens in the block

    void Clear();
    void Add(const Token& t) {
        c[t.code]++;
        // Without a branch: whether a token is a literal or a match follows
        // the data (literals count as nothing in slot 0).
        uint32_t match = t.code >= 256;
        p[PositionSlot(t.p & (0u - match))] += match;
        codes++;
    }
    void Add(const BlockCounts& other);
    void Subtract(const BlockCounts& part);
};

// The tables a block would be written with, and its size in bits.
struct BlockPlan {
    uint8_t cLength[kNumCodes];
    uint8_t pLength[kMaxPositionSlots];
    uint8_t ptLength[kNumPtCodes];
    int cUsed, pUsed, ptUsed;
    int cSingle, pSingle, ptSingle;  // the symbol of a one-symbol table
    int cCount, pCount;              // lengths written (trailing zeros dropped)
    // The code-length code's input: symbols 0..18 with their extra values.
    uint16_t runs[kNumCodes];
    uint16_t runExtra[kNumCodes];
    int runCount;
    uint64_t headerBits;  // block size field and the three tables
    uint64_t bodyBits;    // the codes and extra bits
};

void PlanBlock(const BlockCounts& counts, const StreamShape& shape, BlockPlan* plan);

// Bits of a block with these counts, tables included, as the splitters
// weigh it: PlanBlock's, except that with cheapTables PlanBlock searches
// further and may find a few bits fewer.
uint64_t BlockBits(const BlockCounts& counts, const StreamShape& shape);

// Writes tokens[0..count) as one block (1 <= count <= kMaxBlockCodes).
// plan must come from the same tokens' counts.
void WriteBlock(BitWriter& out, const Token* tokens, uint32_t count, const StreamShape& shape,
                const BlockPlan& plan);

}  // namespace lh_encode
