/*
 * Builds a canonical Huffman decode table and its overflow tree from a list of code lengths. The
 * counts of each length give that length's first code in 16-bit code space, which is then scaled
 * down to table indices. Symbols take consecutive codes in symbol order. Codes up to tablebits
 * fill table entries directly; longer ones hang off an entry through nodes numbered from nchar
 * upward.
 */
#include "lha/huffman.h"

bool MakeDecodeTable(HuffmanTables& h, uint32_t nchar, const uint8_t* bitlen,
                     uint32_t tablebits, uint16_t* table, uint32_t* fast) {
    uint16_t count[17] = {0};
    uint16_t weight[17];
    uint16_t start[18];
    for (uint32_t ch = 0; ch < nchar; ++ch) {
        if (bitlen[ch] <= 16) ++count[bitlen[ch]];
    }
    // weight[i] is the share of 16-bit code space that one length-i code takes: a length-1 code
    // takes 32768.
    for (uint32_t i = 1; i <= 16; ++i) weight[i] = static_cast<uint16_t>(1u << (16 - i));
    start[1] = 0;
    for (uint32_t i = 1; i <= 15; ++i) {
        start[i + 1] = static_cast<uint16_t>(start[i] + count[i] * weight[i]);
    }
    // Shifting by m turns code space into table entries: with tablebits 12, m is 4 and a length-1
    // code covers 2048 entries.
    const uint32_t m = 16 - tablebits;
    for (uint32_t i = 1; i <= tablebits; ++i) {
        start[i] = static_cast<uint16_t>(start[i] >> m);
        weight[i] = static_cast<uint16_t>(weight[i] >> m);
    }
    const uint32_t tableSize = 1u << tablebits;
    // The short codes take exactly [0, z) when they do not over-subscribe
    // the table, and [z, end) is cleared: then nothing of an earlier build
    // is left.
    uint32_t shortSpace = 0;
    for (uint32_t i = 1; i <= tablebits; ++i) shortSpace += count[i] * (1u << (16 - i));
    const bool whole = shortSpace != 0 && shortSpace <= 0x10000;
    // z wraps to 0 when the short codes fill the whole space, and is 0 when there are none; in
    // both cases nothing is cleared.
    uint32_t z = static_cast<uint32_t>(start[tablebits + 1] >> m);
    if (z != 0) {
        for (uint32_t i = z; i < tableSize; ++i) table[i] = 0;
        if (fast) {
            uint32_t zero = static_cast<uint32_t>(bitlen[0]) << 16;  // symbol 0
            for (uint32_t i = z; i < tableSize; ++i) fast[i] = zero;
        }
    }

    uint32_t avail = nchar;
    for (uint32_t ch = 0; ch < nchar; ++ch) {
        uint32_t len = bitlen[ch];
        if (len == 0 || len > 16) continue;
        uint32_t k = start[len];
        uint32_t next = static_cast<uint16_t>(k + weight[len]);
        if (len <= tablebits) {
            // An over-subscribed code can run past the table's end.
            uint32_t end = k + weight[len];
            if (end > tableSize) end = tableSize;
            for (uint32_t i = k; i < end; ++i) table[i] = static_cast<uint16_t>(ch);
            if (fast) {
                for (uint32_t i = k; i < end; ++i) fast[i] = ch | len << 16;
            }
        } else {
            uint16_t* slot = &table[k >> m];
            if (fast && *slot == 0 && avail < kTreeNodes) fast[k >> m] = kFastWalk | avail;
            // Shifting puts the first bit below the table index at bit 15, so each step tests
            // 0x8000 and then shifts.
            uint32_t code = k << tablebits;
            bool placed = true;
            for (uint32_t i = len - tablebits; i > 0; --i) {
                if (*slot == 0) {
                    if (avail >= kTreeNodes) {
                        placed = false;
                        break;
                    }
                    h.treeLeft[avail] = 0;
                    h.treeRight[avail] = 0;
                    *slot = static_cast<uint16_t>(avail++);
                }
                uint32_t node = *slot;
                if (node >= kTreeNodes) {
                    placed = false;
                    break;
                }
                slot = (code & 0x8000) ? &h.treeRight[node] : &h.treeLeft[node];
                code <<= 1;
            }
            if (placed) *slot = static_cast<uint16_t>(ch);
        }
        // The next symbol of this length takes the code right after this one.
        start[len] = static_cast<uint16_t>(next);
    }
    return whole;
}
