// -lh3-: a static Huffman code for characters sent with every block, and
// match positions coded either by a code sent the same way or by a built-in
// one. -lh1- uses the same kind of built-in position code for all its data.
#include "decode/lh3.h"

#include "decode/decode_core.h"

namespace {

static const uint32_t kLh3Chars = 286;
static const uint32_t kLh3Escape = 285;  // followed by 8 more bits


// A starting length, then the codes at which the length grows by one, ended
// by 0. Each row is a complete prefix code.
const int8_t kReadyMadeRows[2][16] = {
    {3, 1, 4, 12, 24, 48, 0},
    {2, 1, 1, 3, 6, 13, 31, 78, 0},
};

void ReadCharTree(Decoder& d) {
    BitInput& in = d.input;
    HuffmanTables& h = d.huff;
    for (uint32_t i = 0; i < kLh3Chars; ++i) {
        h.codeLengths[i] = GetBits(in, 1) ? static_cast<uint8_t>(GetBits(in, 4) + 1) : 0;
        if (i == 2 && h.codeLengths[0] == 1 && h.codeLengths[1] == 1 && h.codeLengths[2] == 1) {
            // One symbol for the whole block, possibly outside the alphabet:
            // such a value is walked as a tree node (see huffman.h).
            uint16_t sym = GetBits(in, 9);
            for (uint32_t k = 0; k < kLh3Chars; ++k) h.codeLengths[k] = 0;
            for (uint32_t k = 0; k < 4096; ++k) h.codeTable[k] = sym;
            return;
        }
    }
    MakeDecodeTable(h, kLh3Chars, h.codeLengths, 12, h.codeTable);
}

void ReadPositionTree(Decoder& d) {
    BitInput& in = d.input;
    HuffmanTables& h = d.huff;
    for (uint32_t i = 0; i < 128; ++i) {
        h.auxLengths[i] = static_cast<uint8_t>(GetBits(in, 4));
        if (i == 2 && h.auxLengths[0] == 1 && h.auxLengths[1] == 1 && h.auxLengths[2] == 1) {
            uint16_t k = GetBits(in, 10);
            for (uint32_t j = 0; j < 128; ++j) h.auxLengths[j] = 0;
            for (uint32_t j = 0; j < 256; ++j) h.auxTable[j] = k;
            return;
        }
    }
}

}  // namespace

void ReadyMadeLengths(Decoder& d, uint32_t row) {
    Lh3State& st = d.lh3;
    const int8_t* r = kReadyMadeRows[row];
    uint32_t len = static_cast<uint32_t>(r[0]);
    uint32_t k = 1;
    for (uint32_t i = 0; i < st.positionCodeCount; ++i) {
        while (static_cast<uint32_t>(r[k]) == i) {
            ++len;
            ++k;
        }
        d.huff.auxLengths[i] = static_cast<uint8_t>(len);
    }
}

void StartFixedPositionCode(Decoder& d) {
    Lh3State& st = d.lh3;
    st.positionCodeCount = 64;
    ReadyMadeLengths(d, 0);
    MakeDecodeTable(d.huff, 64, d.huff.auxLengths, 8, d.huff.auxTable);
}

void StartLh3(Decoder& d, DiskFile& archive) {
    Lh3State& st = d.lh3;
    StartBitInput(d.input, archive);
    st.positionCodeCount = 128;
    st.blockRemaining = 0;
}

uint16_t DecodeCodeLh3(Decoder& d) {
    Lh3State& st = d.lh3;
    BitInput& in = d.input;
    HuffmanTables& h = d.huff;
    if (st.blockRemaining == 0) {
        st.blockRemaining = GetBits(in, 16);
        ReadCharTree(d);
        if (GetBits(in, 1)) {
            ReadPositionTree(d);
        } else {
            ReadyMadeLengths(d, 1);
        }
        MakeDecodeTable(h, 128, h.auxLengths, 8, h.auxTable);
    }
    --st.blockRemaining;
    uint32_t look = BitBuffer(in);
    uint32_t j = h.codeTable[look >> 4];
    if (j < kLh3Chars) {
        FillBits(in, h.codeLengths[j]);
    } else {
        FillBits(in, 12);
        j = WalkTree(h, j, BitBuffer(in), 0x8000, kLh3Chars);
        FillBits(in, static_cast<uint8_t>(h.codeLengths[j] - 12));
    }
    if (j == kLh3Escape) j += GetBits(in, 8);
    return static_cast<uint16_t>(j);
}

uint16_t DecodePositionFixed(Decoder& d) {
    Lh3State& st = d.lh3;
    BitInput& in = d.input;
    HuffmanTables& h = d.huff;
    const uint32_t codes = st.positionCodeCount;
    uint32_t look = BitBuffer(in);
    uint32_t j = h.auxTable[look >> 8];
    if (j < codes) {
        FillBits(in, h.auxLengths[j]);
    } else {
        FillBits(in, 8);
        j = WalkTree(h, j, BitBuffer(in), 0x8000, codes);
        FillBits(in, static_cast<uint8_t>(h.auxLengths[j] - 8));
    }
    return static_cast<uint16_t>(j * 64 + GetBits(in, 6));
}

const MethodRoutines kLh3Method = {DecodeCodeLh3, DecodePositionFixed, StartLh3, nullptr};
