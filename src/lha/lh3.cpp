// -lh3-: a static Huffman code for characters sent with every block, and
// match positions coded either by a code sent the same way or by a built-in
// one. -lh1- uses the same kind of built-in position code for all its data.
#include "lha/lh3.h"

#include "lha/decode_core.h"

namespace {

const uint32_t kLh3Chars = 286;
const uint32_t kLh3Escape = 285;  // followed by 8 more bits
const uint32_t kLh3Positions = 128;

// A starting length, then the codes at which the length grows by one, ended
// by 0. Each row is a complete prefix code.
const int8_t kReadyMadeRows[2][16] = {
    {3, 1, 4, 12, 24, 48, 0},
    {2, 1, 1, 3, 6, 13, 31, 78, 0},
};

void ReadCharTree(HuffmanTables& h, BitReader& br) {
    for (uint32_t i = 0; i < kLh3Chars; ++i) {
        h.codeLengths[i] = br.Get(1) ? static_cast<uint8_t>(br.Get(4) + 1) : 0;
        if (i == 2 && h.codeLengths[0] == 1 && h.codeLengths[1] == 1 && h.codeLengths[2] == 1) {
            // One symbol for the whole block, possibly outside the alphabet:
            // such a value is walked as a tree node (see huffman.h).
            uint16_t sym = static_cast<uint16_t>(br.Get(9));
            for (uint32_t k = 0; k < kLh3Chars; ++k) h.codeLengths[k] = 0;
            for (uint32_t k = 0; k < 4096; ++k) h.codeTable[k] = sym;
            return;
        }
    }
    MakeDecodeTable(h, kLh3Chars, h.codeLengths, 12, h.codeTable);
}

void ReadPositionTree(HuffmanTables& h, BitReader& br) {
    for (uint32_t i = 0; i < kLh3Positions; ++i) {
        h.auxLengths[i] = static_cast<uint8_t>(br.Get(4));
        if (i == 2 && h.auxLengths[0] == 1 && h.auxLengths[1] == 1 && h.auxLengths[2] == 1) {
            // The one position code of the block takes 7 bits: the 13 bits
            // of the dictionary less the 6 sent after every code.
            uint16_t k = static_cast<uint16_t>(br.Get(7));
            for (uint32_t j = 0; j < kLh3Positions; ++j) h.auxLengths[j] = 0;
            for (uint32_t j = 0; j < 256; ++j) h.auxTable[j] = k;
            return;
        }
    }
}

__attribute__((noinline)) uint32_t ReadBlockHeader(Lh3State& st, BitReader& br) {
    HuffmanTables& h = st.huff;
    uint32_t codes = br.Get(16);
    ReadCharTree(h, br);
    if (br.Get(1)) {
        ReadPositionTree(h, br);
    } else {
        ReadyMadeLengths(st, 1);
    }
    MakeDecodeTable(h, kLh3Positions, h.auxLengths, 8, h.auxTable);
    // A count of 0 stands for 65536 codes.
    return codes ? codes : 0x10000;
}

// Out of line, like the rest of this loop's work: -lh3- is rare, and the
// program that extracts it counts every byte of its size.
__attribute__((noinline)) uint32_t DecodeChar(const HuffmanTables& h, BitReader& br) {
    uint32_t look = br.Peek16();
    uint32_t j = h.codeTable[look >> 4];
    if (j < kLh3Chars) {
        br.Drop(h.codeLengths[j]);
    } else {
        br.Drop(12);
        j = WalkTree(h, j, br.Peek16(), 0x8000, kLh3Chars);
        br.Drop(static_cast<uint8_t>(h.codeLengths[j] - 12));
    }
    if (j == kLh3Escape) j += br.Get(8);
    return j;
}

void StartLh3(Decoder& d) {
    Lh3State& st = FamilyState<Lh3State>(d);
    st.positionCodeCount = kLh3Positions;
    st.blockRemaining = 0;
}

void RunLh3(Decoder& d) {
    Lh3State& st = FamilyState<Lh3State>(d);
    const HuffmanTables& h = st.huff;
    uint8_t* const buffer = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint32_t w = d.writePos;
    uint64_t produced = d.produced;
    BitReader br(d.input);
    uint64_t stopAt = RunStopPoint(d);
    for (;;) {
        if (st.blockRemaining == 0) st.blockRemaining = ReadBlockHeader(st, br);
        --st.blockRemaining;
        uint32_t code = DecodeChar(h, br);
        if (code < 256) {
            buffer[w++] = static_cast<uint8_t>(code);
            produced += 1;
        } else {
            uint32_t length = code - 253;
            uint32_t p = DecodePositionFixed(st, br);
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

}  // namespace

void ReadyMadeLengths(Lh3State& st, uint32_t row) {
    const int8_t* r = kReadyMadeRows[row];
    uint32_t len = static_cast<uint32_t>(r[0]);
    uint32_t k = 1;
    for (uint32_t i = 0; i < st.positionCodeCount; ++i) {
        while (static_cast<uint32_t>(r[k]) == i) {
            ++len;
            ++k;
        }
        st.huff.auxLengths[i] = static_cast<uint8_t>(len);
    }
}

void StartFixedPositionCode(Lh3State& st) {
    st.positionCodeCount = 64;
    ReadyMadeLengths(st, 0);
    MakeDecodeTable(st.huff, 64, st.huff.auxLengths, 8, st.huff.auxTable);
}

uint32_t DecodePositionFixed(const Lh3State& st, BitReader& br) {
    const HuffmanTables& h = st.huff;
    const uint32_t codes = st.positionCodeCount;
    uint32_t look = br.Peek16();
    uint32_t j = h.auxTable[look >> 8];
    if (j < codes) {
        br.Drop(h.auxLengths[j]);
    } else {
        br.Drop(8);
        j = WalkTree(h, j, br.Peek16(), 0x8000, codes);
        br.Drop(static_cast<uint8_t>(h.auxLengths[j] - 8));
    }
    return j * 64 + br.Get(6);
}

const MethodDecoder kLh3Decoder = {StartLh3, RunLh3, sizeof(Lh3State)};
