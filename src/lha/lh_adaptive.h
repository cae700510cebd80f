// -lh1- and -lh2-: literals and match lengths in an adaptive Huffman code.
// Both sides start every entry from the same tree and, after each symbol,
// add one to its weight and restore the tree's ordering, so the stream
// carries no code table. -lh2- codes the upper bits of its distances with a
// second adaptive tree that gains a leaf for every 64 bytes of output; -lh1-
// uses a fixed code for them (lh3.h).
//
// The two trees share slot-indexed arrays: slots 0..627 are the character
// tree (root 0), 628..883 the position tree (root 628). Slots are ordered by
// weight, never increasing from the root; siblings sit in adjacent slots; a
// block is a maximal run of equal weights, and blockLeader gives each
// block's first slot, so that an update finds the slot to swap with in one
// look-up.
//
// Hostile streams. A stream only chooses which leaf each code reaches; every
// sequence of leaves is a sequence some encoder could send, and the update
// keeps the trees well formed for all of them as long as every live block
// has a number of its own. Two choices keep it so:
//   - every start hands out block numbers 0..883 afresh (freeBlocks[i] = i
//     over the whole array, not just the character tree's part). At most
//     827 slots are live at once, so the stack never runs dry. Only a
//     stream with more than 627 blocks at once would reach the numbers past
//     627, which left as they were would repeat a number and break the
//     ordering; real data stays far below (about 560 was the most seen over
//     the benchmark corpus in -lh2-).
//   - every start clears nodeBlock of every slot, the position part too, so
//     that the check "is the slot after this block leader in its block" never
//     meets a block number left by an earlier entry, and an entry decodes the
//     same whether or not other entries were decoded before it.
// On top of that, limits that a well-formed tree never reaches keep every
// access in range should that reasoning ever fail: a tree walk stops after
// kMaxWalkBits bits and then yields symbol 0 (position code 0); a symbol
// outside the tree's alphabet is taken as 0; an update climbs at most
// kAdaptiveSlots slots. The test reference applies the same limits.
#pragma once

#include "base/types.h"
#include "lha/lh3.h"

struct MethodDecoder;

static const int32_t kAdaptiveSlots = 884;
static const int32_t kCharRoot = 0;
static const int32_t kPositionRoot = 628;
// symbolNode index of position code 0.
static const uint32_t kPositionSymbols = 314;
static const uint32_t kMaxWalkBits = 320;
// Bits of look-ahead that index the run loops' cache of walked paths.
static const uint32_t kPathCacheBits = 8;

// The first steps of a walk through the character tree, as a run loop last
// took them for one value of the next kPathCacheBits bits: the slots whose
// nodeChild it read and the values it found there, the node it reached and
// the bits that took. While those slots still hold those values, the walk
// would go the same way, so checking them (independent loads) replaces
// walking them (one dependent load per bit). A moved subtree or a rebuilt
// tree just fails the check; nothing has to be invalidated.
struct CachedPath {
    int16_t slot[kPathCacheBits];
    int16_t value[kPathCacheBits];
    int32_t reached;  // a leaf's value, or the slot to walk on from
    uint32_t bits;
};

struct AdaptiveHuffmanState {
    uint16_t nodeFreq[kAdaptiveSlots];
    // Internal node: slot s of the child taken on a 0 bit (the 1 child is
    // s - 1). Leaf: the one's complement of its symbol.
    int16_t nodeChild[kAdaptiveSlots];
    int16_t nodeParent[kAdaptiveSlots];
    int16_t nodeBlock[kAdaptiveSlots];
    int16_t blockLeader[kAdaptiveSlots];  // indexed by block number
    int16_t freeBlocks[kAdaptiveSlots];   // stack of free block numbers
    int16_t symbolNode[442];              // characters, then 314 + position code
    int32_t freeBlockTop;
    uint32_t charCount;    // 314 (-lh1-) or 286 (-lh2-)
    uint16_t maxMatch;     // 60 or 256
    int32_t escapeCode;    // symbol followed by 8 more bits; 512: none
    int32_t lastPositionNode;
    uint16_t positionTotal;  // position codes since the position tree's rebuild
    uint32_t nextLeafAt;     // outputCount past which the next leaf is added
    uint32_t positionLimit;  // window size
    CachedPath charPaths[1u << kPathCacheBits];
};

void StartCharTree(AdaptiveHuffmanState& t);
void StartPositionTree(AdaptiveHuffmanState& t, uint32_t windowBits);
// Halves the leaf weights of slots start..end-1 and builds the tree anew.
void RebuildTree(AdaptiveHuffmanState& t, int32_t start, int32_t end);
void AddPositionLeaf(AdaptiveHuffmanState& t, uint32_t k);
// Adds the position leaves due once outputCount bytes are out.
void GrowPositionTree(AdaptiveHuffmanState& t, uint32_t outputCount);

// Adds one to the weight of slot p, first moving its subtree to the front of
// its block when it is not there. Returns the slot whose weight goes up next.
inline int32_t IncrementNode(AdaptiveHuffmanState& t, int32_t p) {
    const int32_t b = t.nodeBlock[p];
    const int32_t q = t.blockLeader[b];
    if (q != p) {
        const int32_t vp = t.nodeChild[p];
        const int32_t vq = t.nodeChild[q];
        t.nodeChild[p] = static_cast<int16_t>(vq);
        t.nodeChild[q] = static_cast<int16_t>(vp);
        if (vq >= 0) {
            t.nodeParent[vq] = t.nodeParent[vq - 1] = static_cast<int16_t>(p);
        } else {
            t.symbolNode[~vq] = static_cast<int16_t>(p);
        }
        if (vp >= 0) {
            t.nodeParent[vp] = t.nodeParent[vp - 1] = static_cast<int16_t>(q);
        } else {
            t.symbolNode[~vp] = static_cast<int16_t>(q);
        }
        p = q;
    } else if (b != t.nodeBlock[p + 1]) {
        // Alone in its block: the block moves up with it, or merges into
        // the block before.
        const uint16_t f = ++t.nodeFreq[p];
        if (f == t.nodeFreq[p - 1]) {
            t.freeBlocks[--t.freeBlockTop] = static_cast<int16_t>(b);
            t.nodeBlock[p] = t.nodeBlock[p - 1];
        }
        return t.nodeParent[p];
    }
    // p leads a block with more members: it leaves the block.
    t.blockLeader[b] = static_cast<int16_t>(p + 1);
    const uint16_t f = ++t.nodeFreq[p];
    if (f == t.nodeFreq[p - 1]) {
        t.nodeBlock[p] = t.nodeBlock[p - 1];
    } else {
        const int32_t nb = t.freeBlocks[t.freeBlockTop++];
        t.nodeBlock[p] = static_cast<int16_t>(nb);
        t.blockLeader[nb] = static_cast<int16_t>(p);
    }
    return t.nodeParent[p];
}

inline void UpdateCharCode(AdaptiveHuffmanState& t, uint32_t sym) {
    if (__builtin_expect(t.nodeFreq[kCharRoot] == 0x8000, 0)) {
        RebuildTree(t, kCharRoot, 2 * static_cast<int32_t>(t.charCount) - 1);
    }
    ++t.nodeFreq[kCharRoot];
    int32_t q = t.symbolNode[sym];
    for (int32_t steps = 0; steps < kAdaptiveSlots; ++steps) {
        q = IncrementNode(t, q);
        if (q == kCharRoot) break;
    }
}

inline void UpdatePositionCode(AdaptiveHuffmanState& t, uint32_t k) {
    if (__builtin_expect(t.positionTotal == 0x8000, 0)) {
        RebuildTree(t, kPositionRoot, t.lastPositionNode + 1);
        t.positionTotal = t.nodeFreq[kPositionRoot];
        t.nodeFreq[kPositionRoot] = 0xFFFF;  // the root's weight is kept in positionTotal
    }
    int32_t q = t.symbolNode[kPositionSymbols + k];
    for (int32_t steps = 0; steps < kAdaptiveSlots && q != kPositionRoot; ++steps) {
        q = IncrementNode(t, q);
    }
    ++t.positionTotal;
}

// The family's state: the trees, and -lh1-'s fixed position code (-lh2-
// leaves it unused).
struct AdaptiveState {
    AdaptiveHuffmanState tree;
    Lh3State fixedPosition;
};

extern const MethodDecoder kLh1Decoder;
extern const MethodDecoder kLh2Decoder;
