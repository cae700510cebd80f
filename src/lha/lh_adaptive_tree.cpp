// Building and rebuilding the adaptive trees of -lh1- and -lh2- (the
// per-symbol update is inline in lh_adaptive.h).
#include "lha/lh_adaptive.h"

void StartCharTree(AdaptiveHuffmanState& t) {
    const int32_t c = static_cast<int32_t>(t.charCount);
    t.escapeCode = t.charCount < static_cast<uint32_t>(t.maxMatch) + 254 ? c - 1 : 512;
    // All block numbers and all slots, the position tree's too: see the
    // header for why.
    for (int32_t i = 0; i < kAdaptiveSlots; ++i) {
        t.nodeBlock[i] = 0;
        t.freeBlocks[i] = static_cast<int16_t>(i);
    }
    // Leaves of weight 1, symbol 0 in the last slot.
    for (int32_t i = 0; i < c; ++i) {
        const int32_t s = 2 * c - 2 - i;
        t.nodeFreq[s] = 1;
        t.nodeChild[s] = static_cast<int16_t>(~i);
        t.symbolNode[i] = static_cast<int16_t>(s);
        t.nodeBlock[s] = 1;
    }
    // No value stored in a slot is 0, so these paths never check out.
    for (uint32_t i = 0; i < (1u << kPathCacheBits); ++i) {
        for (uint32_t k = 0; k < kPathCacheBits; ++k) {
            t.charPaths[i].slot[k] = 0;
            t.charPaths[i].value[k] = 0;
        }
    }
    t.freeBlockTop = 2;
    t.blockLeader[1] = static_cast<int16_t>(c - 1);
    int32_t i = 2 * c - 2;
    for (int32_t s = c - 2; s >= 0; --s, i -= 2) {
        t.nodeFreq[s] = static_cast<uint16_t>(t.nodeFreq[i - 1] + t.nodeFreq[i]);
        t.nodeChild[s] = static_cast<int16_t>(i);
        t.nodeParent[i - 1] = t.nodeParent[i] = static_cast<int16_t>(s);
        if (t.nodeFreq[s] == t.nodeFreq[s + 1]) {
            t.nodeBlock[s] = t.nodeBlock[s + 1];
        } else {
            t.nodeBlock[s] = t.freeBlocks[t.freeBlockTop++];
        }
        t.blockLeader[t.nodeBlock[s]] = static_cast<int16_t>(s);
    }
}

void StartPositionTree(AdaptiveHuffmanState& t, uint32_t windowBits) {
    // One leaf, for position code 0, in the root's slot.
    t.nodeFreq[kPositionRoot] = 1;
    t.nodeChild[kPositionRoot] = static_cast<int16_t>(~static_cast<int32_t>(kPositionSymbols));
    t.symbolNode[kPositionSymbols] = kPositionRoot;
    t.nodeBlock[kPositionRoot] = t.freeBlocks[t.freeBlockTop++];
    t.blockLeader[t.nodeBlock[kPositionRoot]] = kPositionRoot;
    t.positionTotal = 0;
    t.lastPositionNode = kPositionRoot;
    t.positionLimit = 1u << windowBits;
    t.nextLeafAt = 64;
}

void RebuildTree(AdaptiveHuffmanState& t, int32_t start, int32_t end) {
    // Gather the leaves, halved (rounding up), in slot order, and give back
    // every block number of the tree.
    int32_t j = start;
    int32_t b = 0;
    for (int32_t i = start; i < end; ++i) {
        if (t.nodeChild[i] < 0) {
            t.nodeFreq[j] = static_cast<uint16_t>((t.nodeFreq[i] + 1) / 2);
            t.nodeChild[j] = t.nodeChild[i];
            ++j;
        }
        if (t.blockLeader[t.nodeBlock[i]] == i) t.freeBlocks[--t.freeBlockTop] = t.nodeBlock[i];
        b = t.nodeBlock[i];
    }
    // Build from the last slot up: each pair of placed slots gets a parent,
    // which goes before every leaf not heavier than it.
    j -= 1;
    int32_t i = end - 1;
    int32_t l = end - 2;
    while (i >= start) {
        while (i >= l) {
            t.nodeFreq[i] = t.nodeFreq[j];
            t.nodeChild[i] = t.nodeChild[j];
            --i;
            --j;
        }
        const uint32_t f = static_cast<uint32_t>(t.nodeFreq[l]) + t.nodeFreq[l + 1];
        int32_t k = start;
        while (k <= j && f < t.nodeFreq[k]) ++k;
        while (j >= k) {
            t.nodeFreq[i] = t.nodeFreq[j];
            t.nodeChild[i] = t.nodeChild[j];
            --i;
            --j;
        }
        t.nodeFreq[i] = static_cast<uint16_t>(f);
        t.nodeChild[i] = static_cast<int16_t>(l + 1);
        --i;
        l -= 2;
    }
    // Links and blocks.
    uint32_t f = 0;
    for (int32_t s = start; s < end; ++s) {
        const int32_t c = t.nodeChild[s];
        if (c < 0) {
            t.symbolNode[~c] = static_cast<int16_t>(s);
        } else {
            t.nodeParent[c] = t.nodeParent[c - 1] = static_cast<int16_t>(s);
        }
        if (t.nodeFreq[s] == f) {
            t.nodeBlock[s] = static_cast<int16_t>(b);
        } else {
            b = t.freeBlocks[t.freeBlockTop++];
            t.nodeBlock[s] = static_cast<int16_t>(b);
            t.blockLeader[b] = static_cast<int16_t>(s);
            f = t.nodeFreq[s];
        }
    }
}

void AddPositionLeaf(AdaptiveHuffmanState& t, uint32_t k) {
    // The last leaf m becomes an internal node over itself (moved to r) and
    // the new leaf q of weight 0.
    const int32_t m = t.lastPositionNode;
    const int32_t r = m + 1;
    const int32_t q = m + 2;
    t.nodeChild[r] = t.nodeChild[m];
    t.symbolNode[~t.nodeChild[r]] = static_cast<int16_t>(r);
    t.nodeChild[q] = static_cast<int16_t>(~static_cast<int32_t>(kPositionSymbols + k));
    t.nodeFreq[r] = t.nodeFreq[m];
    t.nodeChild[m] = static_cast<int16_t>(q);
    t.nodeFreq[q] = 0;
    t.nodeBlock[r] = t.nodeBlock[m];
    if (m == kPositionRoot) {
        t.nodeFreq[kPositionRoot] = 0xFFFF;
        ++t.blockLeader[t.nodeBlock[kPositionRoot]];
    }
    t.nodeParent[q] = t.nodeParent[r] = static_cast<int16_t>(m);
    t.nodeBlock[q] = t.freeBlocks[t.freeBlockTop++];
    t.lastPositionNode = q;
    t.symbolNode[kPositionSymbols + k] = static_cast<int16_t>(q);
    t.blockLeader[t.nodeBlock[q]] = static_cast<int16_t>(q);
    UpdatePositionCode(t, k);
}

void GrowPositionTree(AdaptiveHuffmanState& t, uint32_t outputCount) {
    while (outputCount > t.nextLeafAt) {
        AddPositionLeaf(t, t.nextLeafAt / 64);
        t.nextLeafAt += 64;
        if (t.nextLeafAt >= t.positionLimit) t.nextLeafAt = 0xFFFFFFFF;
    }
}
