// Canonical Huffman decode tables shared by the static-Huffman methods
// (-lh3- to -lh7-) and the fixed position code of -lh1-.
//
// A table is indexed by the next `tablebits` bits of the stream. An entry
// below the alphabet size is a symbol; the bits it takes are its code length
// from the lengths array, whatever the entry's place. An entry at or above the
// alphabet size is a tree node: the code goes on bit by bit through
// treeLeft (0) / treeRight (1). All trees share the two node arrays; node
// numbers start at the alphabet size of each build.
//
// Code lengths come straight from the stream and are never validated, so a
// damaged or hostile stream can describe codes that are over-subscribed,
// incomplete, longer than 16 bits, or need more nodes than there are. These
// rules keep every access inside the arrays and every walk finite; the entry
// then decodes to wrong bytes and fails its CRC check:
//   - a length above 16 gives its symbol no code;
//   - filling table entries stops at the end of the table;
//   - a code that needs a new node when all kTreeNodes are taken, or that meets
//     a value of kTreeNodes or more on its way, is not placed any further;
//   - a tree walk takes one step per look-ahead bit (16 while decoding a code,
//     8 in the code-length reader); a walk that runs out of bits, or meets a
//     value of kTreeNodes or more, ends with symbol 0.
// A table whose lengths are all 0 keeps its previous contents, and a
// previous build's node numbers in it are walked like any other.
#pragma once

#include "base/types.h"

static const uint32_t kLiteralSymbols = 510;
static const uint32_t kTreeNodes = 2 * kLiteralSymbols - 1;

struct HuffmanTables {
    uint8_t codeLengths[kLiteralSymbols];
    uint16_t codeTable[4096];
    uint8_t auxLengths[128];
    uint16_t auxTable[256];
    uint16_t treeLeft[kTreeNodes];
    uint16_t treeRight[kTreeNodes];
};

// Entry of a decoder's own table beside `table`: a symbol with its bit
// count (symbol | count << 16), or kFastWalk | node for a tree node.
static const uint32_t kFastWalk = 0x80000000u;

// Builds `table` (2^tablebits entries) and the overflow tree for the nchar
// symbols with lengths `bitlen`: codes in order of length, then of symbol.
// When `fast` is given, it receives the same entries in the form above as
// they are written. True when every entry of the table was written by this
// build (the code is complete or merely incomplete); otherwise entries may
// still hold an earlier build's values, which `fast` does not follow.
bool MakeDecodeTable(HuffmanTables& h, uint32_t nchar, const uint8_t* bitlen,
                     uint32_t tablebits, uint16_t* table, uint32_t* fast = nullptr);

// Walks the tree from entry j (>= nchar) with the look-ahead `bits`, whose
// next bit is at `mask`. The symbol reached, or 0 (see the rules above).
inline uint32_t WalkTree(const HuffmanTables& h, uint32_t j, uint32_t bits, uint32_t mask,
                         uint32_t nchar) {
    while (mask) {
        if (j >= kTreeNodes) return 0;
        j = (bits & mask) ? h.treeRight[j] : h.treeLeft[j];
        if (j < nchar) return j;
        mask >>= 1;
    }
    return 0;
}
