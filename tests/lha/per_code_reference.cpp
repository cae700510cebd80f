// The routines the engine decoded with one code at a time before every family
// got a run loop: DecodeCodeBlock / DecodePositionBlock (-lh4- to -lh7-),
// DecodeCodeLh3 with the fixed position code, DecodeCodeDynamic /
// DecodePositionDynamic (-lh1-, -lh2-), DecodeCodeLzs / DecodeCodeLz5. Block
// headers are read into the shared HuffmanTables here and codes are looked
// up in codeTable with codeLengths, not in the run loops' own tables.
#include "per_code_reference.h"

#include <cstring>
#include <stdexcept>

#include "base/byte_io.h"
#include "lha/decode_core.h"
#include "lha/lh3.h"
#include "lha/lh_adaptive.h"
#include "lha/lh_static.h"
#include "lha/lzss.h"

namespace per_code {
namespace {

// What a code routine is told about the output before a match.
struct Ring {
    uint32_t writeIndex = 0;   // outputCount modulo the window size
    uint32_t outputCount = 0;  // bytes produced, low 32 bits
};

// ---- -lh4- to -lh7- -----------------------------------------------------------

void ReadAuxLengths(Decoder& d, uint32_t nn, uint32_t nbit, uint32_t special) {
    // Reads one auxiliary code into the shared auxLengths and auxTable. It starts with a count in
    // nbit bits, then that many lengths; nn is the alphabet size, and special is the index after
    // which a 2-bit run of zero lengths follows (~0u turns that off).
    HuffmanTables& h = FamilyState<StaticHuffmanState>(d).huff;
    BitReader br(d.input);
    uint32_t n = br.Get(nbit);
    // A count of 0 means the next nbit bits name the only symbol. All 256 table entries hold it
    // and every length stays 0, so a lookup gives it and drops no bits.
    if (n == 0) {
        uint16_t v = static_cast<uint16_t>(br.Get(nbit));
        for (uint32_t i = 0; i < nn; ++i) h.auxLengths[i] = 0;
        for (uint32_t i = 0; i < 256; ++i) h.auxTable[i] = v;
        br.Save();
        return;
    }
    uint32_t i = 0;
    while (i < n) {
        // A length is 3 bits, and 7 means each further 1 bit adds one, ended by a 0. So 1110 is 7
        // in 4 bits and 111110 is 9 in 6, hence v - 3 bits dropped; the mask runs out after bit 0,
        // so v is at most 20.
        uint32_t v = br.Peek16() >> 13;
        if (v == 7) {
            for (uint32_t mask = 0x1000; br.Peek16() & mask; mask >>= 1) ++v;
        }
        br.Drop(v < 7 ? 3 : v - 3);
        h.auxLengths[i++] = static_cast<uint8_t>(v);
        // Right after the length at index special, a 2-bit count of zero lengths (0 to 3) follows.
        if (i == special) {
            for (uint32_t k = br.Get(2); k > 0; --k) h.auxLengths[i++] = 0;
        }
    }
    // Lengths past n are zero; only this path builds the 8-bit table, since the single-symbol path
    // filled it directly.
    for (; i < nn; ++i) h.auxLengths[i] = 0;
    br.Save();
    MakeDecodeTable(h, nn, h.auxLengths, 8, h.auxTable);
}

// Reads the code lengths, each coded with the auxiliary code read just before. It starts with a
// 9-bit count; a count of 0 means a 9-bit single symbol that fills all 4096 entries of the 12-bit
// table.
void ReadCodeLengths(Decoder& d) {
    HuffmanTables& h = FamilyState<StaticHuffmanState>(d).huff;
    BitReader br(d.input);
    uint32_t n = br.Get(9);
    if (n == 0) {
        uint16_t v = static_cast<uint16_t>(br.Get(9));
        for (uint32_t i = 0; i < kLiteralSymbols; ++i) h.codeLengths[i] = 0;
        for (uint32_t i = 0; i < 4096; ++i) h.codeTable[i] = v;
        br.Save();
        return;
    }
    uint32_t i = 0;
    while (i < n) {
        uint32_t look = br.Peek16();
        uint32_t v = h.auxTable[look >> 8];
        // Entries of 19 or more are tree nodes: the walk goes on from bit 7 of the peek, the first
        // bit past the 8 the table used. The full length is dropped afterwards because nothing was
        // dropped yet.
        if (v >= 19) v = WalkTree(h, v, look, 0x80, 19);
        br.Drop(h.auxLengths[v]);
        // Aux symbols 0 to 2 are runs of zero lengths: 0 is one zero, 1 is 4 bits + 3 (0101 gives
        // 8 zeros), 2 is 9 bits + 20. Any other v is the length v - 2, so 5 gives 3. Writes past
        // kLiteralSymbols are skipped but still counted in i.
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
    br.Save();
    MakeDecodeTable(h, kLiteralSymbols, h.codeLengths, 12, h.codeTable);
}

// windowBits 12 and 13 take a 4-bit slot count and 14 slots; 15 and 16 take 5 bits and 16 or 17
// slots. blockRemaining 0 makes the first code read a block header.
void StartBlockDecoding(Decoder& d) {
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

uint16_t DecodeCodeBlock(Decoder& d, const Ring&) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    HuffmanTables& h = st.huff;
    // The block header comes in this order: a 16-bit code count, the auxiliary code (19 symbols,
    // 5-bit count, zero run after index 3), the code lengths that use it, then the position code.
    // The position code reuses auxLengths and auxTable, so it must come last. Save runs before the
    // helpers, each of which builds its own BitReader from d.input.
    if (st.blockRemaining == 0) {
        BitReader br(d.input);
        uint32_t codes = br.Get(16);
        br.Save();
        ReadAuxLengths(d, 19, 5, 3);
        ReadCodeLengths(d);
        ReadAuxLengths(d, st.positionSlots, st.positionSlotBits, ~0u);
        // A count of 0 stands for 65536 codes.
        st.blockRemaining = codes ? codes : 0x10000;
    }
    --st.blockRemaining;
    BitReader br(d.input);
    // The top 12 bits index codeTable. A value below kLiteralSymbols is a leaf, and its length is
    // dropped. Otherwise 12 bits go, the walk starts at bit 15 of a fresh peek, and the length
    // less 12 is dropped. In a single-symbol block every length is 0, so no bits are read.
    uint32_t j = h.codeTable[br.Peek16() >> 4];
    if (j < kLiteralSymbols) {
        br.Drop(h.codeLengths[j]);
    } else {
        br.Drop(12);
        j = WalkTree(h, j, br.Peek16(), 0x8000, kLiteralSymbols);
        br.Drop(static_cast<uint8_t>(h.codeLengths[j] - 12));
    }
    br.Save();
    return static_cast<uint16_t>(j);
}

// Decodes a slot through the 8-bit position table the same way, then turns slot j into distance
// less one: 0 for slot 0, otherwise 2^(j-1) plus j-1 raw bits. Slot 5 with bits 0110 gives 16 + 6
// = 22, a copy from 23 back.
uint32_t DecodePositionBlock(Decoder& d, const Ring&) {
    StaticHuffmanState& st = FamilyState<StaticHuffmanState>(d);
    HuffmanTables& h = st.huff;
    BitReader br(d.input);
    uint32_t j = h.auxTable[br.Peek16() >> 8];
    if (j < st.positionSlots) {
        br.Drop(h.auxLengths[j]);
    } else {
        br.Drop(8);
        j = WalkTree(h, j, br.Peek16(), 0x8000, st.positionSlots);
        br.Drop(static_cast<uint8_t>(h.auxLengths[j] - 8));
    }
    uint32_t p = j ? (1u << (j - 1)) + br.Get(j - 1) : 0;
    br.Save();
    return p;
}

// ---- -lh3- and the fixed position code ----------------------------------------

const uint32_t kLh3Chars = 286;

// Each of the 286 characters has a flag bit and, when it is set, 4 bits of length less 1 (1 to
// 16). Three leading lengths of 1 cannot be a prefix code, so they mark a single symbol: a 9-bit
// value filling the whole 12-bit table, with all lengths 0.
void ReadCharTree(Decoder& d, BitReader& br) {
    HuffmanTables& h = FamilyState<Lh3State>(d).huff;
    for (uint32_t i = 0; i < kLh3Chars; ++i) {
        h.codeLengths[i] = br.Get(1) ? static_cast<uint8_t>(br.Get(4) + 1) : 0;
        if (i == 2 && h.codeLengths[0] == 1 && h.codeLengths[1] == 1 && h.codeLengths[2] == 1) {
            uint16_t sym = static_cast<uint16_t>(br.Get(9));
            for (uint32_t k = 0; k < kLh3Chars; ++k) h.codeLengths[k] = 0;
            for (uint32_t k = 0; k < 4096; ++k) h.codeTable[k] = sym;
            return;
        }
    }
    MakeDecodeTable(h, kLh3Chars, h.codeLengths, 12, h.codeTable);
}

// Positions are 128 lengths of 4 bits each, with no flag bits; the same three-ones marker brings a
// single 7-bit position. The table is built by DecodeCodeLh3, both after this read and after the
// ready-made lengths.
void ReadPositionTree(Decoder& d, BitReader& br) {
    HuffmanTables& h = FamilyState<Lh3State>(d).huff;
    for (uint32_t i = 0; i < 128; ++i) {
        h.auxLengths[i] = static_cast<uint8_t>(br.Get(4));
        if (i == 2 && h.auxLengths[0] == 1 && h.auxLengths[1] == 1 && h.auxLengths[2] == 1) {
            uint16_t k = static_cast<uint16_t>(br.Get(7));
            for (uint32_t j = 0; j < 128; ++j) h.auxLengths[j] = 0;
            for (uint32_t j = 0; j < 256; ++j) h.auxTable[j] = k;
            return;
        }
    }
}

// blockRemaining 0 makes the first code read a header.
void StartLh3(Decoder& d) {
    FamilyState<Lh3State>(d).positionCodeCount = 128;
    FamilyState<Lh3State>(d).blockRemaining = 0;
}

uint16_t DecodeCodeLh3(Decoder& d, const Ring&) {
    Lh3State& st = FamilyState<Lh3State>(d);
    HuffmanTables& h = st.huff;
    BitReader br(d.input);
    // The header is a 16-bit code count, the character lengths, then one bit: 1 means position
    // lengths follow in the stream, 0 means the built-in ones. One reader serves the header and
    // the code after it; it is saved before ReadyMadeLengths and reloaded after.
    if (st.blockRemaining == 0) {
        uint32_t codes = br.Get(16);
        ReadCharTree(d, br);
        if (br.Get(1)) {
            ReadPositionTree(d, br);
        } else {
            br.Save();
            ReadyMadeLengths(FamilyState<Lh3State>(d), 1);
            br.Load();
        }
        MakeDecodeTable(h, 128, h.auxLengths, 8, h.auxTable);
        st.blockRemaining = codes ? codes : 0x10000;
    }
    --st.blockRemaining;
    uint32_t j = h.codeTable[br.Peek16() >> 4];
    if (j < kLh3Chars) {
        br.Drop(h.codeLengths[j]);
    } else {
        br.Drop(12);
        j = WalkTree(h, j, br.Peek16(), 0x8000, kLh3Chars);
        br.Drop(static_cast<uint8_t>(h.codeLengths[j] - 12));
    }
    // Symbol 285 carries 8 more bits, so codes run from 256 to 540. Less the bias 253, that gives
    // lengths 3 to 287.
    if (j == 285) j += br.Get(8);
    br.Save();
    return static_cast<uint16_t>(j);
}

// Wraps the fixed position decoder in a reader over d.input and saves its position. -lh3- passes
// its own state, and -lh1- passes the fixedPosition held in AdaptiveState.
uint32_t DecodePositionFixedCode(const Lh3State& st, Decoder& d) {
    BitReader br(d.input);
    uint32_t p = DecodePositionFixed(st, br);
    br.Save();
    return p;
}

uint32_t DecodePositionLh3(Decoder& d, const Ring&) {
    return DecodePositionFixedCode(FamilyState<Lh3State>(d), d);
}

uint32_t DecodePositionLh1(Decoder& d, const Ring&) {
    return DecodePositionFixedCode(FamilyState<AdaptiveState>(d).fixedPosition, d);
}

// ---- -lh1- and -lh2- ------------------------------------------------------------

int32_t WalkAdaptive(const AdaptiveHuffmanState& t, int32_t root, int32_t fallback, BitReader& br) {
    // Positive entries are inner nodes: a 0 bit goes to nodeChild[n], a 1 bit to nodeChild[n - 1].
    // The first entry not above 0 is a leaf, returned as stored for the caller to complement. A
    // walk longer than kMaxWalkBits returns fallback instead.
    int32_t n = t.nodeChild[root];
    uint32_t walked = 0;
    while (n > 0) {
        if (walked == kMaxWalkBits) return fallback;
        n = t.nodeChild[n - static_cast<int32_t>(br.Bit())];
        ++walked;
    }
    return n;
}

void StartLh1(Decoder& d) {
    AdaptiveHuffmanState& t = FamilyState<AdaptiveState>(d).tree;
    // 314 characters: codes 256 to 313 give lengths 3 to 60 with bias 253.
    t.charCount = 314;
    t.maxMatch = 60;
    StartCharTree(t);
    StartFixedPositionCode(FamilyState<AdaptiveState>(d).fixedPosition);
}

void StartLh2(Decoder& d) {
    AdaptiveHuffmanState& t = FamilyState<AdaptiveState>(d).tree;
    // 286 characters with the 8-bit escape, maxMatch 256, and an adaptive position tree sized by
    // windowBits.
    t.charCount = 286;
    t.maxMatch = 256;
    StartCharTree(t);
    StartPositionTree(t, d.windowBits);
}

uint16_t DecodeCodeDynamic(Decoder& d, const Ring&) {
    AdaptiveHuffmanState& t = FamilyState<AdaptiveState>(d).tree;
    BitReader br(d.input);
    // The fallback ~0 complements to symbol 0, and any leaf at or past charCount is read as 0 too.
    uint32_t sym = static_cast<uint32_t>(~WalkAdaptive(t, kCharRoot, ~0, br));
    if (sym >= t.charCount) sym = 0;
    UpdateCharCode(t, sym);
    // The tree counts the escape symbol, not the code it leads to.
    if (static_cast<int32_t>(sym) == t.escapeCode) sym += br.Get(8);
    br.Save();
    return static_cast<uint16_t>(sym);
}

uint32_t DecodePositionDynamic(Decoder& d, const Ring& ring) {
    AdaptiveHuffmanState& t = FamilyState<AdaptiveState>(d).tree;
    BitReader br(d.input);
    // GrowPositionTree runs once outputCount exceeds nextLeafAt, before the walk. A leaf holds
    // ~(kPositionSymbols + k), and the fallback or any k of 128 or more gives 0. The tree codes
    // the top bits and 6 raw bits follow: k = 2 with 100100 gives 2 * 64 + 36 = 164.
    if (ring.outputCount > t.nextLeafAt) GrowPositionTree(t, ring.outputCount);
    int32_t n = WalkAdaptive(t, kPositionRoot, ~static_cast<int32_t>(kPositionSymbols), br);
    uint32_t k = static_cast<uint32_t>(~n) - kPositionSymbols;
    if (k >= 128) k = 0;
    UpdatePositionCode(t, k);
    uint32_t p = k * 64 + br.Get(6);
    br.Save();
    return p;
}

// ---- -lzs- and -lz5- ---------------------------------------------------------------

uint32_t matchPosition;  // the last match's absolute window position

void StartNothing(Decoder&) {}

uint16_t DecodeCodeLzs(Decoder& d, const Ring&) {
    BitReader br(d.input);
    uint16_t code;
    if (br.Get(1) != 0) {
        code = static_cast<uint16_t>(br.Get(8));
    } else {
        // The raw 11-bit field goes to the file-scope matchPosition. The position routine reads it
        // right after, while the ring still shows the output before the match.
        matchPosition = br.Get(11);
        code = static_cast<uint16_t>(br.Get(4) + 256);
    }
    br.Save();
    return code;
}

uint32_t DecodePositionLzs(Decoder&, const Ring& ring) {
    // writeIndex less the field less 18, masked to 11 bits, is distance less one. At writeIndex 5
    // the field 2033 gives (5 - 2033 - 18) & 0x7FF = 2, a copy from 3 back.
    return (ring.writeIndex - matchPosition - 17 - 1) & 0x7FF;
}

void StartLz5(Decoder& d) {
    // Lays the preset over the spaces Decode wrote: zeros at 0 to 17, thirteen copies of each byte
    // value at 18 to 3345, 0..255 at 3346 to 3601, 255..0 at 3602 to 3857, and zeros at 3858 to
    // 3985. flagCount 0 makes the first code read a flag byte.
    FamilyState<LzssState>(d).flagCount = 0;
    uint8_t* window = d.window;
    uint32_t i = 0;
    for (; i < 18; ++i) window[i] = 0;
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t k = 0; k < 13; ++k) window[i++] = static_cast<uint8_t>(v);
    }
    for (uint32_t v = 0; v < 256; ++v) window[i++] = static_cast<uint8_t>(v);
    for (uint32_t v = 256; v-- > 0;) window[i++] = static_cast<uint8_t>(v);
    for (uint32_t k = 0; k < 128; ++k) window[i++] = 0;
}

uint16_t DecodeCodeLz5(Decoder& d, const Ring&) {
    LzssState& s = FamilyState<LzssState>(d);
    // A flag byte covers the next eight codes, low bit first: 1 is a literal byte, 0 is a two-byte
    // match. The match's 12-bit position is the first byte plus the second byte's high nibble
    // times 256, and its low nibble is the length less 3.
    if (s.flagCount == 0) {
        s.flagByte = FetchByte(d.input);
        s.flagCount = 8;
    }
    --s.flagCount;
    int32_t v = FetchByte(d.input);
    if ((s.flagByte & 1) == 0) {
        const int32_t second = FetchByte(d.input);
        matchPosition = static_cast<uint32_t>(v + ((second & 0xF0) << 4));
        v = (second & 0x0F) + 256;
    }
    s.flagByte >>= 1;
    return static_cast<uint16_t>(v);
}

uint32_t DecodePositionLz5(Decoder&, const Ring& ring) {
    // The same rule with offset 18 over 12 bits: at writeIndex 0 the position 4078 gives (0 - 4078
    // - 19) & 0xFFF = 4095, so the copy starts at window index 0.
    return (ring.writeIndex - matchPosition - 18 - 1) & 0xFFF;
}

struct Routines {
    void (*start)(Decoder&);
    uint16_t (*code)(Decoder&, const Ring&);
    uint32_t (*position)(Decoder&, const Ring&);
    uint32_t bias;  // code - bias is a match's length
};

Routines RoutinesOf(const Method& method) {
    switch (method.family) {
    case kFamilyStaticHuffman: return {StartBlockDecoding, DecodeCodeBlock, DecodePositionBlock, 253};
    case kFamilyLh3: return {StartLh3, DecodeCodeLh3, DecodePositionLh3, 253};
    case kFamilyLh1: return {StartLh1, DecodeCodeDynamic, DecodePositionLh1, 253};
    case kFamilyLh2: return {StartLh2, DecodeCodeDynamic, DecodePositionDynamic, 253};
    // -lzs- matches start at length 2, hence bias 254 (code 256 is length 2); the other methods
    // start at 3.
    case kFamilyLzs: return {StartNothing, DecodeCodeLzs, DecodePositionLzs, 254};
    case kFamilyLz5: return {StartLz5, DecodeCodeLz5, DecodePositionLz5, 253};
    case kFamilyNone:
    case kFamilyCount: break;
    }
    throw std::invalid_argument("no per-code routines for this method");
}

}  // namespace

Result Decode(const Method& method, const Bytes& compressed, uint64_t originalSize, uint64_t limit,
              uint32_t blockLimit) {
    // A code below 256 is a literal. Otherwise the length is the code less the bias, and the
    // position routine, called right after, gives the distance less one. The loop stops once
    // min(originalSize, limit) is reached or passed, with a match copied whole. countsAfterCode
    // records the running total after each code.
    const Routines routines = RoutinesOf(method);
    Decoder* decoder = NewDecoder(nullptr);
    if (!decoder) throw std::bad_alloc();
    Decoder& d = *decoder;
    d.windowBits = method.windowBits;
    d.windowSize = 1u << method.windowBits;
    const uint32_t mask = d.windowSize - 1;
    // The window starts as spaces before start runs, so StartLz5's preset is laid over them.
    std::vector<uint8_t> window(d.windowSize, 0x20);
    d.window = window.data();
    static const uint8_t kNothing = 0;
    // Empty input still gets a non-null pointer, to one zero byte, with size 0.
    MemorySource source(compressed.empty() ? &kNothing : compressed.data(), compressed.size());
    OpenInput(d.input, source, compressed.size(), blockLimit);
    routines.start(d);

    Result result;
    Ring ring;
    uint64_t produced = 0;
    const uint64_t until = originalSize < limit ? originalSize : limit;
    while (produced < until) {
        uint16_t code = routines.code(d, ring);
        if (code < 256) {
            window[ring.writeIndex] = static_cast<uint8_t>(code);
            result.output.push_back(static_cast<uint8_t>(code));
            ring.writeIndex = (ring.writeIndex + 1) & mask;
            ++ring.outputCount;
            ++produced;
            result.countsAfterCode.push_back(produced);
            continue;
        }
        uint32_t length = code - routines.bias;
        uint32_t p = routines.position(d, ring);
        // Bytes are copied one at a time through the ring, so a match may overlap its own output:
        // p = 0 repeats the last byte length times.
        uint32_t from = (ring.writeIndex - p - 1) & mask;
        for (uint32_t k = 0; k < length; ++k) {
            uint8_t byte = window[(from + k) & mask];
            window[ring.writeIndex] = byte;
            result.output.push_back(byte);
            ring.writeIndex = (ring.writeIndex + 1) & mask;
        }
        // For a match, outputCount advances only after the copy, so its position routine saw the
        // count from before the match.
        ring.outputCount += length;
        produced += length;
        result.countsAfterCode.push_back(produced);
    }
    result.overran = InputOverrun(d.input);
    // The window is the local vector's storage; the decoder's pointer to it is cleared before the
    // decoder is deleted.
    d.window = nullptr;
    CloseInput(d.input);
    DeleteDecoder(decoder);
    return result;
}

}  // namespace per_code
