// -lh4- to -lh7-: blocks of static Huffman codes, each block sending a
// code-length code, the literal/length code and the position-slot code.
//
// The run loop decodes from per-block tables that carry each entry's symbol
// and bit count (or the need for a tree walk), with the bit state kept in
// registers; block headers and tree walks, which are rare, read through a
// BitReader of their own.
#include "lha/lh_static.h"

#include "lha/decode_core.h"

namespace {

const uint32_t kWalk = kFastWalk;  // the entry's code goes on in the tree

void ReadAuxLengths(Decoder& d, BitReader& br, uint32_t nn, uint32_t nbit, uint32_t special) {
    HuffmanTables& h = FamilyState<StaticHuffmanState>(d).huff;
    uint32_t n = br.Get(nbit);
    if (n == 0) {
        uint16_t v = static_cast<uint16_t>(br.Get(nbit));
        for (uint32_t i = 0; i < nn; ++i) h.auxLengths[i] = 0;
        for (uint32_t i = 0; i < 256; ++i) h.auxTable[i] = v;
        return;
    }
    // n < 32 and the zero run adds at most 3: always inside auxLengths.
    uint32_t i = 0;
    while (i < n) {
        uint32_t look = br.Peek16();
        uint32_t v = look >> 13;
        if (v == 7) {
            for (uint32_t mask = 0x1000; look & mask; mask >>= 1) ++v;
        }
        br.Drop(v < 7 ? 3 : v - 3);
        h.auxLengths[i++] = static_cast<uint8_t>(v);
        if (i == special) {
            for (uint32_t k = br.Get(2); k > 0; --k) h.auxLengths[i++] = 0;
        }
    }
    for (; i < nn; ++i) h.auxLengths[i] = 0;
    MakeDecodeTable(h, nn, h.auxLengths, 8, h.auxTable);
}

void ReadCodeLengths(Decoder& d, BitReader& br) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    HuffmanTables& h = st.huff;
    uint32_t n = br.Get(9);
    if (n == 0) {
        uint16_t v = static_cast<uint16_t>(br.Get(9));
        for (uint32_t i = 0; i < kLiteralSymbols; ++i) h.codeLengths[i] = 0;
        for (uint32_t i = 0; i < 4096; ++i) h.codeTable[i] = v;
        uint32_t entry = v < kLiteralSymbols ? v : kWalk | v;
        for (uint32_t i = 0; i < 4096; ++i) st.codeFast[i] = entry;
        return;
    }
    // Counts and zero runs may reach past the 510 lengths: those are read
    // and dropped.
    uint32_t i = 0;
    while (i < n) {
        uint32_t look = br.Peek16();
        uint32_t v = h.auxTable[look >> 8];
        if (v >= 19) v = WalkTree(h, v, look, 0x80, 19);
        br.Drop(h.auxLengths[v]);
        if (v <= 2) {
            uint32_t zeros = v == 0 ? 1 : v == 1 ? br.Get(4) + 3u : br.Get(9) + 20u;
            for (; zeros > 0; --zeros, ++i) {
                if (i < kLiteralSymbols) h.codeLengths[i] = 0;
            }
        } else {
            if (i < kLiteralSymbols) h.codeLengths[i] = static_cast<uint8_t>(v - 2);
            ++i;
        }
    }
    for (; i < kLiteralSymbols; ++i) h.codeLengths[i] = 0;
    if (!MakeDecodeTable(h, kLiteralSymbols, h.codeLengths, 12, h.codeTable, st.codeFast)) {
        // Entries of earlier builds of this entry may be left: take them
        // with today's lengths.
        for (uint32_t k = 0; k < 4096; ++k) {
            uint32_t j = h.codeTable[k];
            st.codeFast[k] = j < kLiteralSymbols ? j | static_cast<uint32_t>(h.codeLengths[j]) << 16
                                                 : kWalk | j;
        }
    }
}

void BuildPositionTable(Decoder& d) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    const HuffmanTables& h = st.huff;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t j = h.auxTable[i];
        if (j < st.positionSlots) {
            uint32_t extra = j ? j - 1 : 0;
            uint32_t base = j ? 1u << (j - 1) : 0;
            st.positionFast[i] = h.auxLengths[j] | extra << 8 | base << 12;
        } else {
            st.positionFast[i] = kWalk | j;
        }
    }
}

// The block's code count, then its three codes.
uint32_t ReadBlockHeader(Decoder& d) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    BitReader br(d.input);
    uint32_t codes = br.Get(16);
    ReadAuxLengths(d, br, 19, 5, 3);
    ReadCodeLengths(d, br);
    ReadAuxLengths(d, br, st.positionSlots, st.positionSlotBits, ~0u);
    br.Save();
    BuildPositionTable(d);
    // A count of 0 stands for 65536 codes.
    return codes ? codes : 0x10000;
}

// A literal/length code whose table entry is a tree node.
uint32_t WalkCode(Decoder& d, uint32_t j) {
    const HuffmanTables& h = FamilyState<StaticHuffmanState>(d).huff;
    BitReader br(d.input);
    br.Drop(12);
    j = WalkTree(h, j, br.Peek16(), 0x8000, kLiteralSymbols);
    br.Drop(static_cast<uint8_t>(h.codeLengths[j] - 12));
    br.Save();
    return j;
}

// The distance value of a position code whose table entry is a tree node.
uint32_t WalkPosition(Decoder& d, uint32_t j) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    BitReader br(d.input);
    br.Drop(8);
    j = WalkTree(st.huff, j, br.Peek16(), 0x8000, st.positionSlots);
    br.Drop(static_cast<uint8_t>(st.huff.auxLengths[j] - 8));
    uint32_t p = j ? (1u << (j - 1)) + br.Get(j - 1) : 0;
    br.Save();
    return p;
}

void StartStaticHuffman(Decoder& d) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    if (d.windowBits <= 14) {
        st.positionSlotBits = 4;
        st.positionSlots = 14;
    } else {
        st.positionSlotBits = 5;
        st.positionSlots = d.windowBits == 16 ? 17 : 16;
    }
    st.blockRemaining = 0;
}

// Where the loop must next stop and look: the flush point, or the output
// position at which the entry is complete or progress is due.
uint8_t* CheckPoint(const Decoder& d, uint8_t* out, uint64_t produced) {
    uint8_t* flushPoint = d.buffer + d.flushAt;
    uint64_t stop = RunStopPoint(d);
    uint64_t room = stop > produced ? stop - produced : 0;
    return room < static_cast<uint64_t>(flushPoint - out) ? out + room : flushPoint;
}

void RunStaticHuffman(Decoder& d) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    uint8_t* const base = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint8_t* out = base + d.writePos;
    // produced == origin + (out - base), in 64-bit modular arithmetic.
    uint64_t origin = d.produced - d.writePos;
    uint8_t* check = CheckPoint(d, out, d.produced);
    BitReader br(d.input);
    uint32_t blockRemaining = st.blockRemaining;

    for (;;) {
        if (blockRemaining == 0) {
            br.Save();
            blockRemaining = ReadBlockHeader(d);
            br.Load();
        }
        --blockRemaining;

        br.Refill();
        uint32_t e = st.codeFast[br.bits >> 52];
        uint32_t code;
        if (__builtin_expect(!(e & kWalk), 1)) {
            br.Skip(e >> 16);
            code = e & 0xFFFF;
        } else {
            br.Save();
            code = WalkCode(d, e & 0xFFFF);
            br.Load();
        }

        if (code < 256) {
            *out++ = static_cast<uint8_t>(code);
        } else {
            uint32_t length = code - 253;
            // A table-decoded code took at most 16 of the 56 bits; the
            // position needs at most 20 + 15. Only after a tree walk may the
            // bits have run low.
            if (br.count < 35) br.Refill();
            e = st.positionFast[br.bits >> 56];
            uint32_t p;
            if (__builtin_expect(!(e & kWalk), 1)) {
                br.Skip(e & 0xFF);
                uint32_t extra = (e >> 8) & 0xF;
                p = (e >> 12) + static_cast<uint32_t>((br.bits >> 1) >> (63 - extra));
                br.Skip(extra);
            } else {
                br.Save();
                p = WalkPosition(d, e & 0xFFFF);
                br.Load();
            }
            CopyMatch(out, (p & mask) + 1, length);
            out += length;
        }

        if (__builtin_expect(out >= check, 0)) {
            uint32_t w = static_cast<uint32_t>(out - base);
            uint64_t produced = origin + w;
            uint64_t stopAt = 0;
            RunPause pause = PauseRun(d, w, produced, stopAt, [&] {
                br.Save();
                st.blockRemaining = blockRemaining;
            });
            if (pause == RunPause::kComplete) {
                EndRun(d, w, produced);
                break;
            }
            if (pause == RunPause::kEnded) return;
            out = base + d.writePos;
            origin = d.produced - d.writePos;
            check = CheckPoint(d, out, d.produced);
        }
    }
    br.Save();
    st.blockRemaining = blockRemaining;
}

}  // namespace

const MethodDecoder kStaticHuffmanDecoder = {StartStaticHuffman, RunStaticHuffman,
                                              sizeof(StaticHuffmanState)};
