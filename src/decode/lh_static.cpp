// -lh4- to -lh7-: blocks of static Huffman codes, each block sending a
// code-length code, the literal/length code and the position-slot code.
//
// The per-code routines (DecodeCodeBlock, DecodePositionBlock) work on the
// shared tables through the bit input's calls. The entry itself is decoded by
// RunStaticHuffman, which gives the same bytes from per-block tables that
// carry each entry's symbol and bit count (or the need for a tree walk), with
// the bit state kept in registers.
#include "decode/lh_static.h"

#include "decode/decode_core.h"

namespace {

static const uint32_t kWalk = kFastWalk;  // the entry's code goes on in the tree


void ReadAuxLengths(Decoder& d, uint32_t nn, uint32_t nbit, uint32_t special) {
    BitInput& in = d.input;
    HuffmanTables& h = d.huff;
    uint32_t n = GetBits(in, nbit);
    if (n == 0) {
        uint16_t v = GetBits(in, nbit);
        for (uint32_t i = 0; i < nn; ++i) h.auxLengths[i] = 0;
        for (uint32_t i = 0; i < 256; ++i) h.auxTable[i] = v;
        return;
    }
    // n < 32 and the zero run adds at most 3: always inside auxLengths.
    uint32_t i = 0;
    while (i < n) {
        uint32_t v = BitBuffer(in) >> 13;
        if (v == 7) {
            for (uint32_t mask = 0x1000; BitBuffer(in) & mask; mask >>= 1) ++v;
        }
        FillBits(in, v < 7 ? 3 : v - 3);
        h.auxLengths[i++] = static_cast<uint8_t>(v);
        if (i == special) {
            for (uint32_t k = GetBits(in, 2); k > 0; --k) h.auxLengths[i++] = 0;
        }
    }
    for (; i < nn; ++i) h.auxLengths[i] = 0;
    MakeDecodeTable(h, nn, h.auxLengths, 8, h.auxTable);
}

void ReadCodeLengths(Decoder& d) {
    StaticHuffmanState& st = d.staticHuffman;
    BitInput& in = d.input;
    HuffmanTables& h = d.huff;
    uint32_t n = GetBits(in, 9);
    if (n == 0) {
        uint16_t v = GetBits(in, 9);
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
        uint32_t look = BitBuffer(in);
        uint32_t v = h.auxTable[look >> 8];
        if (v >= 19) v = WalkTree(h, v, look, 0x80, 19);
        FillBits(in, h.auxLengths[v]);
        if (v <= 2) {
            uint32_t zeros = v == 0 ? 1 : v == 1 ? GetBits(in, 4) + 3u : GetBits(in, 9) + 20u;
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
        // Entries of earlier builds may be left: take them with today's lengths.
        for (uint32_t i = 0; i < 4096; ++i) {
            uint32_t j = h.codeTable[i];
            st.codeFast[i] = j < kLiteralSymbols ? j | static_cast<uint32_t>(h.codeLengths[j]) << 16
                                                 : kWalk | j;
        }
    }
}

void BuildPositionTable(Decoder& d) {
    StaticHuffmanState& st = d.staticHuffman;
    const HuffmanTables& h = d.huff;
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

void ReadBlockHeader(Decoder& d) {
    StaticHuffmanState& st = d.staticHuffman;
    st.blockRemaining = GetBits(d.input, 16);
    ReadAuxLengths(d, 19, 5, 3);
    ReadCodeLengths(d);
    ReadAuxLengths(d, st.positionSlots, st.positionSlotBits, ~0u);
    BuildPositionTable(d);
}

// A literal/length code whose table entry is a tree node.
uint32_t WalkCode(Decoder& d, uint32_t j) {
    BitInput& in = d.input;
    FillBits(in, 12);
    j = WalkTree(d.huff, j, BitBuffer(in), 0x8000, kLiteralSymbols);
    FillBits(in, static_cast<uint8_t>(d.huff.codeLengths[j] - 12));
    return j;
}

// The distance value of a position code whose table entry is a tree node.
uint32_t WalkPosition(Decoder& d, uint32_t j) {
    StaticHuffmanState& st = d.staticHuffman;
    BitInput& in = d.input;
    FillBits(in, 8);
    j = WalkTree(d.huff, j, BitBuffer(in), 0x8000, st.positionSlots);
    FillBits(in, static_cast<uint8_t>(d.huff.auxLengths[j] - 8));
    return j ? (1u << (j - 1)) + GetBits(in, j - 1) : 0;
}

}  // namespace

void StartBlockDecoding(Decoder& d, DiskFile& archive) {
    StaticHuffmanState& st = d.staticHuffman;
    if (d.windowBits <= 14) {
        st.positionSlotBits = 4;
        st.positionSlots = 14;
    } else {
        st.positionSlotBits = 5;
        st.positionSlots = d.windowBits == 16 ? 17 : 16;
    }
    StartBitInput(d.input, archive);
    st.blockRemaining = 0;
}

uint16_t DecodeCodeBlock(Decoder& d) {
    StaticHuffmanState& st = d.staticHuffman;
    if (st.blockRemaining == 0) ReadBlockHeader(d);
    --st.blockRemaining;
    uint32_t e = st.codeFast[BitBuffer(d.input) >> 4];
    if (e & kWalk) return static_cast<uint16_t>(WalkCode(d, e & 0xFFFF));
    FillBits(d.input, e >> 16);
    return static_cast<uint16_t>(e);
}

uint16_t DecodePositionBlock(Decoder& d) {
    StaticHuffmanState& st = d.staticHuffman;
    uint32_t e = st.positionFast[BitBuffer(d.input) >> 8];
    if (e & kWalk) return static_cast<uint16_t>(WalkPosition(d, e & 0xFFFF));
    FillBits(d.input, e & 0xFF);
    return static_cast<uint16_t>((e >> 12) + GetBits(d.input, (e >> 8) & 0xF));
}

// Where the loop must next stop and look: the flush point, or the output
// position at which the entry is complete or progress is due.
static uint8_t* CheckPoint(const Decoder& d, uint8_t* out, uint64_t produced) {
    uint8_t* flushPoint = d.buffer + d.flushAt;
    uint64_t stop = d.progressMark < d.originalSize ? d.progressMark : d.originalSize;
    uint64_t room = stop > produced ? stop - produced : 0;
    return room < static_cast<uint64_t>(flushPoint - out) ? out + room : flushPoint;
}

void RunStaticHuffman(Decoder& d) {
    StaticHuffmanState& st = d.staticHuffman;
    BitInput& in = d.input;
    uint8_t* const base = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint8_t* out = base + d.writePos;
    // produced == origin + (out - base), in 64-bit modular arithmetic.
    uint64_t origin = d.produced - d.writePos;
    uint8_t* check = CheckPoint(d, out, d.produced);
    uint64_t bits = in.bits;
    uint32_t count = in.count;
    const uint8_t* next = in.next;
    const uint8_t* limit = in.limit;
    uint32_t blockRemaining = st.blockRemaining;

    // `limit` only changes when a slow call loads the next block, so it is
    // loaded back but never stored (storing it beside `next` also tempts the
    // compiler into keeping both in one vector register).
#define KIVO_SAVE_BITS() (in.bits = bits, in.count = count, in.next = next)
#define KIVO_LOAD_BITS() (bits = in.bits, count = in.count, next = in.next, limit = in.limit)
#define KIVO_REFILL()                                                  \
    do {                                                               \
        if (limit - next >= 8) {                                       \
            uint64_t word;                                             \
            memcpy(&word, next, 8);                                    \
            bits |= __builtin_bswap64(word) >> count;                  \
            next += (63 - count) >> 3;                                 \
            count |= 56;                                               \
        } else {                                                       \
            KIVO_SAVE_BITS();                                          \
            RefillSlow(in);                                            \
            KIVO_LOAD_BITS();                                          \
        }                                                              \
    } while (0)

    for (;;) {
        if (blockRemaining == 0) {
            KIVO_SAVE_BITS();
            ReadBlockHeader(d);
            KIVO_LOAD_BITS();
            blockRemaining = st.blockRemaining;
            if (blockRemaining == 0) blockRemaining = 0x10000;
        }
        --blockRemaining;

        KIVO_REFILL();
        uint32_t e = st.codeFast[bits >> 52];
        uint32_t code;
        if (__builtin_expect(!(e & kWalk), 1)) {
            uint32_t n = e >> 16;
            bits <<= n;
            count -= n;
            code = e & 0xFFFF;
        } else {
            KIVO_SAVE_BITS();
            code = WalkCode(d, e & 0xFFFF);
            KIVO_LOAD_BITS();
        }

        if (code < 256) {
            *out++ = static_cast<uint8_t>(code);
        } else {
            uint32_t length = code - 253;
            // A table-decoded code took at most 16 of the 56 bits; the
            // position needs at most 20 + 15. Only after a tree walk may the
            // bits have run low.
            if (count < 35) KIVO_REFILL();
            e = st.positionFast[bits >> 56];
            uint32_t p;
            if (__builtin_expect(!(e & kWalk), 1)) {
                uint32_t n = e & 0xFF;
                bits <<= n;
                count -= n;
                uint32_t extra = (e >> 8) & 0xF;
                p = (e >> 12) + static_cast<uint32_t>((bits >> 1) >> (63 - extra));
                bits <<= extra;
                count -= extra;
            } else {
                KIVO_SAVE_BITS();
                p = WalkPosition(d, e & 0xFFFF);
                KIVO_LOAD_BITS();
            }
            CopyMatch(out, (p & mask) + 1, length);
            out += length;
        }

        if (__builtin_expect(out >= check, 0)) {
            d.writePos = static_cast<uint32_t>(out - base);
            d.produced = origin + d.writePos;
            if (d.produced >= d.originalSize && d.writePos < d.flushAt &&
                d.produced < d.progressMark) {
                break;
            }
            KIVO_SAVE_BITS();
            if (!DecoderCheckpoint(d) || d.produced >= d.originalSize) break;
            out = base + d.writePos;
            origin = d.produced - d.writePos;
            check = CheckPoint(d, out, d.produced);
        }
    }
#undef KIVO_REFILL
#undef KIVO_LOAD_BITS
#undef KIVO_SAVE_BITS
    st.blockRemaining = static_cast<uint16_t>(blockRemaining);
    in.bits = bits;
    in.count = count;
    in.next = next;
    d.outputCount = static_cast<uint32_t>(d.produced);
}

const MethodRoutines kStaticHuffmanMethod = {DecodeCodeBlock, DecodePositionBlock,
                                             StartBlockDecoding, RunStaticHuffman};
