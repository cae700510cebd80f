// The reference: bit input, ring-window loop and the adaptive trees, written
// as plainly as the format's description so that a reader can check them
// line by line. Speed does not matter here.
#include "adaptive_reference.h"

#include <stdexcept>


namespace kivo_reference {

// CRC-16/ARC bit by bit, so that the reference needs nothing of the engine
// or of the test libraries (the fuzz targets can use it too).
static uint16_t Crc16(const Bytes& bytes) {
    // Reflected polynomial 0xA001, initial value 0, one bit per inner step.
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// ---- hostile-stream rules (the same as the engine's) ----------------------

// A walk longer than any well-formed tree allows ends with symbol 0.
static const int kMaxWalkBits = 320;
// An update visits at most this many slots.
static const int kMaxUpdateSteps = kTreeSlots;

// ---- bit input ---------------------------------------------------------------

uint8_t ReferenceMachine::FetchByte() {
    // Fetches past the end still count and return zero, so the consumed-bit figure at the end can
    // exceed the stream.
    ++fetched;
    if (position >= data->size()) return 0;
    return (*data)[position++];
}

void ReferenceMachine::FillBits(uint32_t n) {
    // bitBuffer holds the next 16 bits and subBitBuffer the bitCount unread bits of the last byte
    // at its top; each round drains those into bitBuffer and fetches a byte, until n fits in what
    // is left.
    while (n > bitCount) {
        n -= bitCount;
        bitBuffer = static_cast<uint16_t>((bitBuffer << bitCount) +
                                          (bitCount ? subBitBuffer >> (8 - bitCount) : 0));
        subBitBuffer = FetchByte();
        bitCount = 8;
    }
    bitCount = static_cast<uint8_t>(bitCount - n);
    bitBuffer = static_cast<uint16_t>((bitBuffer << n) + (n ? subBitBuffer >> (8 - n) : 0));
    subBitBuffer = static_cast<uint8_t>(n >= 8 ? 0 : subBitBuffer << n);
}

uint16_t ReferenceMachine::GetBits(uint32_t n) {
    uint16_t x = n == 0 ? 0 : static_cast<uint16_t>(bitBuffer >> (16 - n));
    FillBits(n);
    return x;
}

void ReferenceMachine::StartBitInput() {
    bitInput = true;
    bitBuffer = 0;
    subBitBuffer = 0;
    bitCount = 0;
    // Loads the first two bytes into bitBuffer and leaves bitCount 0; those bits count as fetched
    // but not yet consumed.
    FillBits(16);
}

// ---- the adaptive trees ------------------------------------------------------

void AdaptiveTrees::StartCharTree() {
    // For -lh2-, 286 is below 256 + 254, so symbol 285 is an escape followed by 8 more bits; for
    // -lh1-, 314 is not below 60 + 254, and 512, which no decoded symbol reaches, turns the escape
    // off.
    escapeCode = charCount < static_cast<uint32_t>(maxMatch) + 254 ? static_cast<int32_t>(charCount) - 1 : 512;
    // Every block number and every slot's block, position part included, so
    // that nothing of an earlier entry is seen.
    for (int i = 0; i < kTreeSlots; ++i) {
        nodeBlock[i] = 0;
        freeBlocks[i] = static_cast<int16_t>(i);
    }
    // Leaves fill the top slots in reverse symbol order, symbol 0 in slot 2c-2 and symbol c-1 in
    // slot c-1, all of weight 1 in block 1.
    const int c = static_cast<int>(charCount);
    for (int i = 0; i < c; ++i) {
        int s = 2 * c - 2 - i;
        nodeFreq[s] = 1;
        nodeChild[s] = static_cast<int16_t>(~i);
        symbolNode[i] = static_cast<int16_t>(s);
        nodeBlock[s] = 1;
    }
    freeBlockTop = 2;
    blockLeader[1] = static_cast<int16_t>(c - 1);
    // Parents fill slots c-2 down to the root, each taking the next two slots from the bottom as
    // its pair, so weights never rise by slot. A slot as heavy as the one after it joins that
    // block, and since the loop runs downward the last slot written, the first of its run, leads
    // it.
    int i = 2 * c - 2;
    for (int s = c - 2; s >= 0; --s) {
        nodeFreq[s] = static_cast<uint16_t>(nodeFreq[i - 1] + nodeFreq[i]);
        nodeChild[s] = static_cast<int16_t>(i);
        nodeParent[i - 1] = nodeParent[i] = static_cast<int16_t>(s);
        if (nodeFreq[s] == nodeFreq[s + 1]) {
            nodeBlock[s] = nodeBlock[s + 1];
        } else {
            nodeBlock[s] = freeBlocks[freeBlockTop++];
        }
        blockLeader[nodeBlock[s]] = static_cast<int16_t>(s);
        i -= 2;
    }
    highestBlockTop = freeBlockTop;
}

void AdaptiveTrees::StartPositionTree(uint32_t windowBits) {
    // The position tree begins as one leaf, part k 0, at its root; the root's weight later becomes
    // a sentinel, so positionTotal counts its updates instead.
    nodeFreq[kPositionRoot] = 1;
    nodeChild[kPositionRoot] = static_cast<int16_t>(~kPositionSymbols);
    symbolNode[kPositionSymbols] = kPositionRoot;
    nodeBlock[kPositionRoot] = freeBlocks[freeBlockTop++];
    blockLeader[nodeBlock[kPositionRoot]] = kPositionRoot;
    positionTotal = 0;
    lastPositionNode = kPositionRoot;
    positionLimit = 1u << windowBits;
    nextLeafAt = 64;
    if (freeBlockTop > highestBlockTop) highestBlockTop = freeBlockTop;
}

void AdaptiveTrees::RebuildTree(int start, int end) {
    // First the leaves are packed into the front slots, heaviest first as they already stood, with
    // weights halved rounding up, and every block led inside the range goes back on the free
    // stack.
    int j = start;
    int b = 0;
    for (int i = start; i < end; ++i) {
        if (nodeChild[i] < 0) {
            nodeFreq[j] = static_cast<uint16_t>((nodeFreq[i] + 1) / 2);
            nodeChild[j] = nodeChild[i];
            ++j;
        }
        if (blockLeader[nodeBlock[i]] == i) {
            --freeBlockTop;
            freeBlocks[freeBlockTop] = nodeBlock[i];
        }
        b = nodeBlock[i];
    }
    // j is now the lightest leaf. Slots are refilled from the end: i is the next to fill, and l,
    // l+1 the next pair to join under a parent; both must hold nodes first, so leaves drop in
    // until they do.
    j -= 1;
    int i = end - 1;
    int l = end - 2;
    while (i >= start) {
        while (i >= l) {
            nodeFreq[i] = nodeFreq[j];
            nodeChild[i] = nodeChild[j];
            --i;
            --j;
        }
        uint32_t f = static_cast<uint32_t>(nodeFreq[l]) + nodeFreq[l + 1];
        int k = start;
        // Any k past the last unplaced leaf moves no leaf, so the search
        // need not look further.
        while (k <= j && f < nodeFreq[k]) ++k;
        // Leaves no heavier than the pair's sum take the later slots, so the new parent comes
        // after every heavier leaf and weights keep falling by slot.
        while (j >= k) {
            nodeFreq[i] = nodeFreq[j];
            nodeChild[i] = nodeChild[j];
            --i;
            --j;
        }
        nodeFreq[i] = static_cast<uint16_t>(f);
        nodeChild[i] = static_cast<int16_t>(l + 1);
        --i;
        l -= 2;
    }
    // Symbols and parents are relinked from the new layout, and blocks are handed out afresh, a
    // new one each time the weight changes.
    uint32_t f = 0;
    for (int s = start; s < end; ++s) {
        int c = nodeChild[s];
        if (c < 0) {
            symbolNode[~c] = static_cast<int16_t>(s);
        } else {
            nodeParent[c] = nodeParent[c - 1] = static_cast<int16_t>(s);
        }
        if (nodeFreq[s] == f) {
            nodeBlock[s] = static_cast<int16_t>(b);
        } else {
            b = freeBlocks[freeBlockTop++];
            nodeBlock[s] = static_cast<int16_t>(b);
            blockLeader[b] = static_cast<int16_t>(s);
            f = nodeFreq[s];
        }
    }
    if (freeBlockTop > highestBlockTop) highestBlockTop = freeBlockTop;
}

// Raises slot p by 1 without breaking the order: p first trades subtrees with its block's leader,
// so the run's first slot is the one raised. The two weigh the same and only child links move, so
// every parent's sum still holds.
int AdaptiveTrees::IncrementNode(int p) {
    int b = nodeBlock[p];
    int q = blockLeader[b];
    bool leaderOfMany;
    if (q != p) {
        int16_t vp = nodeChild[p];
        int16_t vq = nodeChild[q];
        nodeChild[p] = vq;
        nodeChild[q] = vp;
        // vq now sits in slot p, vp in slot q.
        if (vq >= 0) {
            nodeParent[vq] = nodeParent[vq - 1] = static_cast<int16_t>(p);
        } else {
            symbolNode[~vq] = static_cast<int16_t>(p);
        }
        if (vp >= 0) {
            nodeParent[vp] = nodeParent[vp - 1] = static_cast<int16_t>(q);
        } else {
            symbolNode[~vp] = static_cast<int16_t>(q);
        }
        p = q;
        leaderOfMany = true;
    } else {
        leaderOfMany = b == nodeBlock[p + 1];
    }
    // Alone in its block: p-1 was heavier and weights are whole, so p can at most reach it, and
    // then p gives up its block and joins p-1's.
    if (!leaderOfMany) {
        nodeFreq[p] = static_cast<uint16_t>(nodeFreq[p] + 1);
        if (nodeFreq[p] == nodeFreq[p - 1]) {
            --freeBlockTop;
            freeBlocks[freeBlockTop] = static_cast<int16_t>(b);
            nodeBlock[p] = nodeBlock[p - 1];
        }
        return nodeParent[p];
    }
    blockLeader[b] = static_cast<int16_t>(blockLeader[b] + 1);
    nodeFreq[p] = static_cast<uint16_t>(nodeFreq[p] + 1);
    if (nodeFreq[p] == nodeFreq[p - 1]) {
        nodeBlock[p] = nodeBlock[p - 1];
    } else {
        int nb = freeBlocks[freeBlockTop++];
        nodeBlock[p] = static_cast<int16_t>(nb);
        blockLeader[nb] = static_cast<int16_t>(p);
        if (freeBlockTop > highestBlockTop) highestBlockTop = freeBlockTop;
    }
    return nodeParent[p];
}

void AdaptiveTrees::UpdateCharCode(uint32_t sym) {
    // The root is raised here by hand because the walk stops on reaching it; at 0x8000 the whole
    // tree is halved first.
    if (nodeFreq[kCharRoot] == 0x8000) RebuildTree(kCharRoot, 2 * static_cast<int>(charCount) - 1);
    nodeFreq[kCharRoot] = static_cast<uint16_t>(nodeFreq[kCharRoot] + 1);
    int q = symbolNode[sym];
    for (int steps = 0; steps < kMaxUpdateSteps; ++steps) {
        q = IncrementNode(q);
        if (q == kCharRoot) break;
    }
}

void AdaptiveTrees::UpdatePositionCode(uint32_t k) {
    // The root holds the 0xFFFF sentinel, so positionTotal decides the halving; afterwards the
    // rebuilt root's total becomes the count and the sentinel returns, which keeps the next slot
    // from ever matching the root's weight.
    if (positionTotal == 0x8000) {
        RebuildTree(kPositionRoot, lastPositionNode + 1);
        positionTotal = nodeFreq[kPositionRoot];
        nodeFreq[kPositionRoot] = 0xFFFF;
    }
    int q = symbolNode[kPositionSymbols + k];
    for (int steps = 0; steps < kMaxUpdateSteps && q != kPositionRoot; ++steps) q = IncrementNode(q);
    positionTotal = static_cast<uint16_t>(positionTotal + 1);
}

void AdaptiveTrees::AddPositionLeaf(uint32_t k) {
    // Splits the last slot m: its leaf moves to m+1 with the same weight and block, and m+2 takes
    // part k with weight 0 and a new block, so m becomes their parent, its weight still their sum,
    // with the new leaf as its 0 child; a split root instead takes the sentinel and passes its
    // block on to m+1.
    int m = lastPositionNode;
    int r = m + 1;
    int q = m + 2;
    nodeChild[r] = nodeChild[m];
    symbolNode[~nodeChild[r]] = static_cast<int16_t>(r);
    nodeChild[q] = static_cast<int16_t>(~(kPositionSymbols + static_cast<int>(k)));
    nodeFreq[r] = nodeFreq[m];
    nodeChild[m] = static_cast<int16_t>(q);
    nodeFreq[q] = 0;
    nodeBlock[r] = nodeBlock[m];
    if (m == kPositionRoot) {
        nodeFreq[kPositionRoot] = 0xFFFF;
        blockLeader[nodeBlock[kPositionRoot]] = static_cast<int16_t>(blockLeader[nodeBlock[kPositionRoot]] + 1);
    }
    nodeParent[q] = nodeParent[r] = static_cast<int16_t>(m);
    nodeBlock[q] = freeBlocks[freeBlockTop++];
    if (freeBlockTop > highestBlockTop) highestBlockTop = freeBlockTop;
    lastPositionNode = q;
    symbolNode[kPositionSymbols + k] = static_cast<int16_t>(q);
    blockLeader[nodeBlock[q]] = static_cast<int16_t>(q);
    UpdatePositionCode(k);
}

void AdaptiveTrees::GrowPositionTree(uint32_t outputCount) {
    // One leaf per 64 bytes out: with 200 out, leaves for k 1, 2 and 3 are added and the next
    // waits for more than 256. At the window size nextLeafAt parks at the largest value, so an 8
    // KiB window ends at k 127.
    while (outputCount > nextLeafAt) {
        AddPositionLeaf(nextLeafAt / 64);
        nextLeafAt += 64;
        if (nextLeafAt >= positionLimit) nextLeafAt = 0xFFFFFFFF;
    }
}

// Gives the first broken rule, or an empty message: weights never rise by slot, children follow
// their parent inside the range, links agree both ways, each parent weighs its pair, and each run
// of equal weights shares one block led by its first slot. The position root is exempt from the
// sum and block rules.
const char* AdaptiveTrees::Check(int start, int end) const {
    bool positionTree = start == kPositionRoot;
    for (int s = start; s < end; ++s) {
        uint16_t f = nodeFreq[s];
        if (s > start && !(positionTree && s - 1 == kPositionRoot) && f > nodeFreq[s - 1]) return "weights out of order";
        int c = nodeChild[s];
        if (c >= 0) {
            if (c - 1 <= s || c >= end) return "child slot outside the tree or not below its parent";
            if (nodeParent[c] != s || nodeParent[c - 1] != s) return "parent link broken";
            if (!(positionTree && s == kPositionRoot) && f != static_cast<uint16_t>(nodeFreq[c] + nodeFreq[c - 1]))
                return "internal weight is not the sum of its children";
        } else if (symbolNode[~c] != s) {
            return "symbol link broken";
        }
        if (positionTree && s == kPositionRoot) continue;
        int b = nodeBlock[s];
        if (b <= 0 || b >= kTreeSlots) return "block number out of range";
        bool startsRun = s == start || (positionTree && s - 1 == kPositionRoot) || nodeFreq[s - 1] != f;
        if (startsRun) {
            if (blockLeader[b] != s) return "block leader is not the run's first slot";
        } else if (nodeBlock[s - 1] != b) {
            return "equal weights in different blocks";
        }
        if (s + 1 < end && nodeFreq[s + 1] != f && nodeBlock[s + 1] == b) return "block spans different weights";
    }
    return "";
}

// ---- -lh1- and -lh2- ---------------------------------------------------------

namespace {

// The fixed position code of -lh1-, from its row of lengths: a canonical
// code, shorter codes first and, within a length, smaller codes first.
const int kRow0[] = {3, 1, 4, 12, 24, 48, 0};

}  // namespace

void FixedPositionLengths(uint8_t lengths[64]) {
    // The first entry is the starting length and each later one an index where it grows by one, so
    // indices 0, 1 to 3, 4 to 11, 12 to 23, 24 to 47 and 48 to 63 get 3 to 8 bits; the closing 0
    // is never matched.
    int len = kRow0[0];
    int k = 1;
    for (int i = 0; i < 64; ++i) {
        while (kRow0[k] == i) {
            ++len;
            ++k;
        }
        lengths[i] = static_cast<uint8_t>(len);
    }
}

namespace {

int WalkTree(ReferenceMachine& m, int root) {
    AdaptiveTrees& t = m.trees;
    int n = t.nodeChild[root];
    // Reads ahead in a copy of bitBuffer and consumes the bits when done, or after every 16, all
    // that a copy holds.
    uint16_t copy = m.bitBuffer;
    int taken = 0;
    int walked = 0;
    while (n > 0) {
        if (walked == kMaxWalkBits) {
            m.FillBits(taken);
            return root == kCharRoot ? ~0 : ~kPositionSymbols;
        }
        if (taken == 16) {
            m.FillBits(16);
            copy = m.bitBuffer;
            taken = 0;
        }
        bool one = (copy & 0x8000) != 0;
        copy = static_cast<uint16_t>(copy << 1);
        ++taken;
        ++walked;
        // n names a pair: a 1 bit takes slot n-1, a 0 bit slot n, until a negative child marks a
        // leaf.
        n = one ? t.nodeChild[n - 1] : t.nodeChild[n];
    }
    m.FillBits(taken);
    return n;
}

uint16_t DecodeCodeDynamic(ReferenceMachine& m) {
    AdaptiveTrees& t = m.trees;
    uint32_t sym = static_cast<uint32_t>(~WalkTree(m, kCharRoot));
    // Out-of-range symbols become 0 before the update; the escape's 8 bits are read after it, as
    // the encoder writes them.
    if (sym >= t.charCount) sym = 0;
    t.UpdateCharCode(sym);
    if (static_cast<int32_t>(sym) == t.escapeCode) sym += m.GetBits(8);
    return static_cast<uint16_t>(sym);
}

uint16_t DecodePositionDynamic(ReferenceMachine& m) {
    AdaptiveTrees& t = m.trees;
    // outputCount does not yet include this match, whose length the loop adds after this returns.
    t.GrowPositionTree(m.outputCount);
    uint32_t k = static_cast<uint32_t>(~WalkTree(m, kPositionRoot)) - kPositionSymbols;
    if (k >= 128) k = 0;
    t.UpdatePositionCode(k);
    return static_cast<uint16_t>(k * 64 + m.GetBits(6));
}

uint16_t DecodePositionFixed(ReferenceMachine& m) {
    uint8_t lengths[64];
    FixedPositionLengths(lengths);
    // Bit by bit: the first code of each length is the one after the last
    // code of the length before, shifted.
    uint32_t code = 0;
    // code gathers bits and first is the first code of the current length; a code within that
    // length's count is the nth index having that length.
    uint32_t first = 0;
    for (int len = 1; len <= 16; ++len) {
        code = code << 1 | m.GetBits(1);
        int count = 0;
        for (int i = 0; i < 64; ++i) count += lengths[i] == len;
        if (code - first < static_cast<uint32_t>(count)) {
            int nth = static_cast<int>(code - first);
            for (int i = 0; i < 64; ++i) {
                if (lengths[i] == len && nth-- == 0) return static_cast<uint16_t>(i * 64 + m.GetBits(6));
            }
        }
        first = (first + count) << 1;
    }
    return 0;  // not reached: row 0 is a complete code
}

void StartLh1(ReferenceMachine& m) {
    m.trees.charCount = 314;
    m.trees.maxMatch = 60;
    m.StartBitInput();
    m.trees.StartCharTree();
}

void StartLh2(ReferenceMachine& m) {
    m.trees.charCount = 286;
    m.trees.maxMatch = 256;
    m.StartBitInput();
    m.trees.StartCharTree();
    m.trees.StartPositionTree(m.windowBits);
}

}  // namespace

// ---- the decode loop ---------------------------------------------------------

ReferenceResult ReferenceDecode(const std::string& method, const Bytes& compressed, uint64_t originalSize,
                                uint64_t limit) {
    ReferenceMachine* machine = new ReferenceMachine;
    ReferenceMachine& m = *machine;
    m.data = &compressed;
    uint16_t (*decodeCode)(ReferenceMachine&) = nullptr;
    uint16_t (*decodePosition)(ReferenceMachine&) = nullptr;
    // A code above 255 is a match of code less bias bytes: 256 means 3 bytes, or 2 for -lzs-.
    uint32_t bias = 253;
    if (method == "lh1") {
        m.windowBits = 12;
        decodeCode = DecodeCodeDynamic;
        decodePosition = DecodePositionFixed;
    } else if (method == "lh2") {
        m.windowBits = 13;
        decodeCode = DecodeCodeDynamic;
        decodePosition = DecodePositionDynamic;
    } else if (method == "lzs") {
        m.windowBits = 11;
        bias = 254;
        decodeCode = DecodeCodeLzsReference;
        decodePosition = DecodePositionLzsReference;
    } else if (method == "lz5") {
        m.windowBits = 12;
        decodeCode = DecodeCodeLz5Reference;
        decodePosition = DecodePositionLz5Reference;
    } else {
        delete machine;
        throw std::invalid_argument("no plain adaptive or LZSS decoder for " + method);
    }
    const uint32_t windowSize = 1u << m.windowBits;
    const uint32_t mask = windowSize - 1;
    // A match reaching before the first output byte reads spaces.
    m.window.assign(windowSize, 0x20);
    if (method == "lh1") StartLh1(m);
    if (method == "lh2") StartLh2(m);
    if (method == "lzs") StartLzsReference(m);
    if (method == "lz5") StartLz5Reference(m);
    m.outputCount = 0;
    m.writeIndex = 0;
    ReferenceResult result;
    // The loop stops at the smaller of size and limit but finishes the match it is in, so the
    // output can run past that point.
    const uint64_t until = originalSize < limit ? originalSize : limit;
    uint64_t produced = 0;
    if (until != 0) {
        do {
            uint16_t code = decodeCode(m);
            if (code <= 255) {
                m.window[m.writeIndex] = static_cast<uint8_t>(code);
                result.output.push_back(static_cast<uint8_t>(code));
                m.writeIndex = (m.writeIndex + 1) & mask;
                m.outputCount += 1;
                produced += 1;
            } else {
                int32_t length = static_cast<int32_t>(code) - static_cast<int32_t>(bias);
                uint16_t p = decodePosition(m);
                m.outputCount += static_cast<uint32_t>(length);
                produced += static_cast<uint32_t>(length);
                uint32_t from = (m.writeIndex - p - 1) & mask;
                for (int32_t k = 0; k < length; ++k) {
                    uint8_t byte = m.window[(from + static_cast<uint32_t>(k)) & mask];
                    m.window[m.writeIndex] = byte;
                    result.output.push_back(byte);
                    m.writeIndex = (m.writeIndex + 1) & mask;
                }
            }
        } while (produced < until);
    }
    result.crc = Crc16(result.output);
    // Bits taken: all bytes fetched, less the 16 in bitBuffer and the bitCount in subBitBuffer
    // when bit input was started; more than the stream holds means zeros past its end were
    // decoded.
    size_t consumed = 8 * m.fetched - (m.bitInput ? 16 + m.bitCount : 0);
    result.overran = consumed > 8 * compressed.size();
    delete machine;
    return result;
}

}  // namespace kivo_reference
