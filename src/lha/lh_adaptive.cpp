// -lh1- and -lh2-: run loops on the adaptive trees that decode a whole
// entry with the bit state in registers and the tree update inlined.
#include "lha/lh_adaptive.h"

#include "lha/decode_core.h"

namespace {

// From the root down, one bit per level, to a leaf; its value (the one's
// complement of the symbol). A walk longer than any well-formed tree allows
// stops with `fallback` (see the header).
inline int32_t WalkTree(const AdaptiveHuffmanState& t, int32_t root, int32_t fallback,
                        BitReader& br) {
    int32_t n = t.nodeChild[root];
    uint32_t walked = 0;
    while (n > 0) {
        if (__builtin_expect(walked == kMaxWalkBits, 0)) return fallback;
        n = t.nodeChild[n - static_cast<int32_t>(br.Bit())];
        ++walked;
    }
    return n;
}

// The character walk of the run loops: the cached path for the next
// kPathCacheBits bits when it still holds, else a fresh walk that caches
// its first steps. The same leaf and the same bits as WalkTree.
inline int32_t WalkCharCached(AdaptiveHuffmanState& t, BitReader& br, int16_t* path,
                              uint32_t& depth) {
    if (br.count < kPathCacheBits) br.Refill();
    CachedPath& c = t.charPaths[br.bits >> (64 - kPathCacheBits)];
    uint32_t holds = 0;
    for (uint32_t k = 0; k < kPathCacheBits; ++k) {
        holds |= static_cast<uint32_t>(t.nodeChild[c.slot[k]] == c.value[k]) << k;
    }
    intptr_t n;
    uint32_t walked;
    if (__builtin_expect(holds == (1u << kPathCacheBits) - 1, 1)) {
        br.Skip(c.bits);
        n = c.reached;
        walked = c.bits;
        for (uint32_t k = 1; k < kPathCacheBits; ++k) path[k] = c.slot[k];
    } else {
        // Keep the steps that still hold, walk on from the last of them
        // with the look-ahead, and remember the new steps. Entry k is the
        // value after k bits; entries past the end repeat entry 0.
        const uint64_t look = br.bits;
        const uint32_t good = static_cast<uint32_t>(__builtin_ctz(~holds));
        if (good == 0) {
            c.slot[0] = kCharRoot;
            c.value[0] = t.nodeChild[kCharRoot];
            walked = 0;
        } else {
            walked = good - 1;
        }
        n = c.value[walked];
        while (n > 0 && walked < kPathCacheBits - 1) {
            const intptr_t slot = n - static_cast<intptr_t>((look << walked) >> 63);
            n = t.nodeChild[slot];
            ++walked;
            c.slot[walked] = static_cast<int16_t>(slot);
            c.value[walked] = static_cast<int16_t>(n);
        }
        for (uint32_t k = walked + 1; k < kPathCacheBits; ++k) {
            c.slot[k] = c.slot[0];
            c.value[k] = c.value[0];
        }
        c.reached = static_cast<int32_t>(n);
        c.bits = walked;
        br.Skip(walked);
        for (uint32_t k = 1; k < kPathCacheBits; ++k) path[k] = c.slot[k];
    }
    while (n > 0) {
        if (__builtin_expect(walked == kMaxWalkBits, 0)) {
            depth = 0;
            return ~0;
        }
        const intptr_t slot = n - static_cast<intptr_t>(br.Bit());
        n = t.nodeChild[slot];
        path[++walked] = static_cast<int16_t>(slot);
    }
    depth = walked;
    return static_cast<int32_t>(n);
}

// UpdateCharCode along the slots the walk went through: while no subtree
// moves, each slot's parent is the slot before it on the path, so the climb
// needs no parent look-ups; after a move it goes on as UpdateCharCode does.
inline void UpdateCharOnPath(AdaptiveHuffmanState& t, uint32_t sym, const int16_t* path, uint32_t depth) {
    if (__builtin_expect(t.nodeFreq[kCharRoot] == 0x8000 || depth == 0, 0)) {
        UpdateCharCode(t, sym);
        return;
    }
    ++t.nodeFreq[kCharRoot];
    uint32_t i = depth;
    for (;;) {
        const intptr_t p = path[i];
        const intptr_t b = t.nodeBlock[p];
        if (t.blockLeader[b] != p || b == t.nodeBlock[p + 1]) break;
        const uint16_t f = static_cast<uint16_t>(t.nodeFreq[p] + 1);
        t.nodeFreq[p] = f;
        if (__builtin_expect(f == t.nodeFreq[p - 1], 0)) {
            t.freeBlocks[--t.freeBlockTop] = static_cast<int16_t>(b);
            t.nodeBlock[p] = t.nodeBlock[p - 1];
        }
        if (--i == 0) return;
    }
    int32_t q = path[i];
    for (int32_t steps = static_cast<int32_t>(depth - i); steps < kAdaptiveSlots; ++steps) {
        q = IncrementNode(t, q);
        if (q == kCharRoot) break;
    }
}

inline uint32_t DecodeCharFast(AdaptiveHuffmanState& t, BitReader& br) {
    int16_t path[kMaxWalkBits + 1];
    uint32_t depth;
    uint32_t sym = static_cast<uint32_t>(~WalkCharCached(t, br, path, depth));
    if (__builtin_expect(sym >= t.charCount, 0)) {
        sym = 0;
        depth = 0;
    }
    UpdateCharOnPath(t, sym, path, depth);
    return sym;
}

// The position code's part of an -lh2- distance value.
inline uint32_t DecodePositionCode(AdaptiveHuffmanState& t, uint32_t outputCount, BitReader& br) {
    if (__builtin_expect(outputCount > t.nextLeafAt, 0)) GrowPositionTree(t, outputCount);
    int32_t n = WalkTree(t, kPositionRoot, ~static_cast<int32_t>(kPositionSymbols), br);
    uint32_t k = static_cast<uint32_t>(~n) - kPositionSymbols;
    if (__builtin_expect(k >= 128, 0)) k = 0;
    UpdatePositionCode(t, k);
    return k * 64;
}

// The fixed -lh1- position code, from the next 8 bits: code * 64 in the low
// half, code length in the high half. False when the table holds a tree node
// (never for the built-in row, whose codes are at most 8 bits).
bool BuildFixedPositionTable(const HuffmanTables& h, uint32_t table[256]) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t j = h.auxTable[i];
        if (j >= 64) return false;
        table[i] = j * 64 | static_cast<uint32_t>(h.auxLengths[j]) << 16;
    }
    return true;
}

// The loop shared by both methods; lh2 chooses the position decoder. One
// loop, not one per method: the branch costs less than the second copy
// costs the stub.
void RunAdaptive(Decoder& d, bool lh2) {
    AdaptiveState& state = FamilyState<AdaptiveState>(d);
    AdaptiveHuffmanState& t = state.tree;
    uint32_t fixed[256];
    bool fixedTable = !lh2 && BuildFixedPositionTable(state.fixedPosition.huff, fixed);
    uint8_t* const buffer = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint32_t w = d.writePos;
    uint64_t produced = d.produced;
    BitReader br(d.input);
    uint64_t stopAt = RunStopPoint(d);
    for (;;) {
        uint32_t sym = DecodeCharFast(t, br);
        if (sym < 256) {
            buffer[w++] = static_cast<uint8_t>(sym);
            produced += 1;
        } else {
            if (lh2 && static_cast<int32_t>(sym) == t.escapeCode) sym += br.Get(8);
            const uint32_t length = sym - 253;
            uint32_t p;
            if (lh2) {
                p = DecodePositionCode(t, static_cast<uint32_t>(produced), br);
                p += br.Get(6);
            } else if (__builtin_expect(fixedTable, 1)) {
                if (br.count < 14) br.Refill();
                const uint32_t e = fixed[br.bits >> 56];
                br.Skip(e >> 16);
                p = (e & 0xFFFF) + static_cast<uint32_t>(br.bits >> 58);
                br.Skip(6);
            } else {
                // Never for the built-in code, whose codes fit the table.
                br.Save();
                BitReader slow(d.input);
                p = DecodePositionFixed(state.fixedPosition, slow);
                slow.Save();
                br.Load();
            }
            CopyMatch(buffer + w, (p & mask) + 1, length);
            w += length;
            produced += length;
        }

        if (__builtin_expect(w >= d.flushAt || produced >= stopAt, 0)) {
            RunPause pause = PauseRun(d, w, produced, stopAt, [&] { br.Save(); });
            if (pause == RunPause::kComplete) break;
            if (pause == RunPause::kEnded) return;
        }
    }
    br.Save();
    EndRun(d, w, produced);
}

void StartLh1(Decoder& d) {
    AdaptiveState& state = FamilyState<AdaptiveState>(d);
    AdaptiveHuffmanState& t = state.tree;
    t.charCount = 314;
    t.maxMatch = 60;
    StartCharTree(t);
    StartFixedPositionCode(state.fixedPosition);
}

void StartLh2(Decoder& d) {
    AdaptiveHuffmanState& t = FamilyState<AdaptiveState>(d).tree;
    t.charCount = 286;
    t.maxMatch = 256;
    StartCharTree(t);
    StartPositionTree(t, d.windowBits);
}

void RunLh1(Decoder& d) { RunAdaptive(d, false); }
void RunLh2(Decoder& d) { RunAdaptive(d, true); }

}  // namespace

const MethodDecoder kLh1Decoder = {StartLh1, RunLh1, sizeof(AdaptiveState)};
const MethodDecoder kLh2Decoder = {StartLh2, RunLh2, sizeof(AdaptiveState)};
