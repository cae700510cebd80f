/*
 * Decodes -lh3- to -lh7- streams with every piece of state held in file-scope globals, so only one
 * decode can be in progress at a time and LastDecodeOverran reports on the most recent Decode.
 * Decode picks the window size from the method id, clears the tables and primes the bit input. It
 * then loops, calling DecodeCodeLh3 or DecodeCodeBlock for each code and, for match codes,
 * DecodePositionFixed or DecodePositionBlock. Each code routine reads a block header when its
 * block count reaches zero. MakeTable turns the header's code lengths into a lookup table indexed
 * by the top bits, plus left/right tree nodes for codes longer than the table width.
 */
#include "reference_decoder.h"

#include <cstring>
#include <stdexcept>

namespace reference {
namespace {

const int kNC = 510;                // literal/length symbols
// Symbols below nchar are leaves and tree nodes are numbered upward from nchar, so a table entry
// at or above nchar means "walk on"; there are at most 1019 slots.
const int kNodes = 2 * kNC - 1;     // tree node slots

// ---- state, as plain globals ---------------------------------------------------

const Bytes* data;
uint32_t compressedRemaining;
size_t dataPosition;
// bitBuffer holds the next 16 bits, next bit in bit 15; subBitBuffer keeps the bitCount unused
// bits of the last fetched byte, left-aligned.
uint16_t bitBuffer;
uint8_t subBitBuffer;
uint8_t bitCount;

uint8_t codeLengths[kNC];
uint16_t codeTable[4096];
uint8_t auxLengths[128];
uint16_t auxTable[256];
uint16_t treeLeft[kNodes];
uint16_t treeRight[kNodes];

uint16_t windowBits;
// A header size of 0 gives 65536 codes: the decrement right after reading it wraps to 65535.
uint16_t blockRemaining;
int positionSlots;
int positionSlotBits;
uint32_t positionCodeCount;
uint16_t lh3BlockRemaining;

// ---- bit input -----------------------------------------------------------------

size_t fetched;  // bytes fetched, the zeros past the end too

// Past the end this yields zeros but still counts them, so LastDecodeOverran can tell how many
// bits the codes really used.
uint8_t FetchByte() {
    ++fetched;
    if (compressedRemaining == 0) return 0;
    --compressedRemaining;
    return (*data)[dataPosition++];
}

// Shifts n bits out of bitBuffer, refilling from subBitBuffer and fetching bytes as it empties.
// Example: bitCount 3, n 5: the loop shifts in those 3, fetches a byte and sets bitCount 8, then 2
// more bits leave bitCount 6.
void FillBits(uint8_t n) {
    while (n > bitCount) {
        n -= bitCount;
        bitBuffer = static_cast<uint16_t>((bitBuffer << bitCount) +
                                          (bitCount ? subBitBuffer >> (8 - bitCount) : 0));
        subBitBuffer = FetchByte();
        bitCount = 8;
    }
    bitCount -= n;
    bitBuffer = static_cast<uint16_t>((bitBuffer << n) + (n ? subBitBuffer >> (8 - n) : 0));
    subBitBuffer = static_cast<uint8_t>(n >= 8 ? 0 : subBitBuffer << n);
}

uint16_t GetBits(uint8_t n) {
    // n of 0 returns 0 without shifting by 16.
    uint16_t x = n ? static_cast<uint16_t>(bitBuffer >> (16 - n)) : 0;
    FillBits(n);
    return x;
}

void StartBitInput() {
    bitBuffer = 0;
    subBitBuffer = 0;
    bitCount = 0;
    // Priming 16 bits of look-ahead fetches two bytes before any code is read.
    FillBits(16);
}

// ---- tables --------------------------------------------------------------------

// Walks from entry j: one step per look-ahead bit; symbol 0 when the bits run
// out or a value past the node arrays turns up.
uint16_t Walk(uint16_t j, uint16_t look, uint16_t mask, int nchar) {
    do {
        // Stops after 16 look-ahead bits or on an index past the node arrays, so a damaged tree
        // cannot loop or read out of bounds.
        if (mask == 0 || j >= kNodes) return 0;
        j = (look & mask) ? treeRight[j] : treeLeft[j];
        mask >>= 1;
    } while (j >= nchar);
    return j;
}

void MakeTable(int16_t nchar, const uint8_t* bitlen, int16_t tablebits, uint16_t* table) {
    uint16_t count[17], weight[17], start[18];
    for (int i = 0; i <= 16; ++i) count[i] = 0;
    for (int i = 0; i < nchar; ++i) {
        if (bitlen[i] <= 16) count[bitlen[i]]++;  // longer lengths get no code
    }
    for (int i = 1; i <= 16; ++i) weight[i] = static_cast<uint16_t>(1 << (16 - i));
    start[1] = 0;
    // Code starts in a 16-bit space; each length-i code takes 2^(16-i) of it.
    for (int i = 1; i <= 15; ++i) start[i + 1] = static_cast<uint16_t>(start[i] + count[i] * weight[i]);
    int m = 16 - tablebits;
    for (int i = 1; i <= tablebits; ++i) {
        start[i] = static_cast<uint16_t>(start[i] >> m);
        weight[i] = static_cast<uint16_t>(weight[i] >> m);
    }
    int tableSize = 1 << tablebits;
    // z is where codes longer than tablebits begin. Example: lengths {2,2} with tablebits 8 fill
    // entries 0..127 and clear 128..255, which then read as symbol 0.
    int z = start[tablebits + 1] >> m;
    if (z != 0) {
        for (int i = z; i < tableSize; ++i) table[i] = 0;
    }
    int avail = nchar;
    for (int ch = 0; ch < nchar; ++ch) {
        int len = bitlen[ch];
        if (len == 0 || len > 16) continue;
        uint16_t k = start[len];
        uint16_t next = static_cast<uint16_t>(k + weight[len]);
        if (len <= tablebits) {
            for (int i = k; i < k + weight[len] && i < tableSize; ++i) table[i] = static_cast<uint16_t>(ch);
        } else {
            // The top tablebits bits of k pick the entry, and shifting them off leaves bit 15 as
            // the first branch bit; an empty (0) slot gets a fresh node on each step.
            uint16_t* p = &table[k >> m];
            uint16_t code = static_cast<uint16_t>(k << tablebits);
            int steps = len - tablebits;
            bool ok = true;
            while (steps-- > 0) {
                if (*p == 0) {
                    // Node arrays full: the symbol is left without a code.
                    if (avail >= kNodes) {
                        ok = false;
                        break;
                    }
                    treeLeft[avail] = treeRight[avail] = 0;
                    *p = static_cast<uint16_t>(avail++);
                }
                if (*p >= kNodes) {
                    ok = false;
                    break;
                }
                p = (code & 0x8000) ? &treeRight[*p] : &treeLeft[*p];
                code = static_cast<uint16_t>(code << 1);
            }
            if (ok) *p = static_cast<uint16_t>(ch);
        }
        start[len] = next;
    }
}

// ---- -lh4- to -lh7- ------------------------------------------------------------------

void ReadAuxLengths(int16_t nn, int16_t nbit, int16_t special) {
    // A count of 0 means one symbol for the whole table, with every length 0 so decoding it
    // consumes no bits.
    int n = GetBits(static_cast<uint8_t>(nbit));
    if (n == 0) {
        uint16_t v = GetBits(static_cast<uint8_t>(nbit));
        for (int i = 0; i < nn; ++i) auxLengths[i] = 0;
        for (int i = 0; i < 256; ++i) auxTable[i] = v;
        return;
    }
    int i = 0;
    while (i < n) {
        int v = bitBuffer >> 13;
        // A 3-bit 7 extends in unary. Example: 111 then 110 gives v 9 and consumes 3+3 = v-3 bits.
        // The mask runs out after 13 ones, so v never exceeds 20.
        if (v == 7) {
            uint16_t mask = 0x1000;
            while (bitBuffer & mask) {
                mask >>= 1;
                ++v;
            }
        }
        FillBits(static_cast<uint8_t>(v < 7 ? 3 : v - 3));
        auxLengths[i++] = static_cast<uint8_t>(v);
        // After the third length a 2-bit count of zero lengths follows; special -1 never matches.
        if (i == special) {
            int k = GetBits(2);
            while (--k >= 0) auxLengths[i++] = 0;
        }
    }
    while (i < nn) auxLengths[i++] = 0;
    MakeTable(nn, auxLengths, 8, auxTable);
}

void ReadCodeLengths() {
    int n = GetBits(9);
    if (n == 0) {
        uint16_t v = GetBits(9);
        for (int i = 0; i < kNC; ++i) codeLengths[i] = 0;
        for (int i = 0; i < 4096; ++i) codeTable[i] = v;
        return;
    }
    int i = 0;
    while (i < n) {
        // Values of 19 or more are nodes, walked from bit 7, the first bit past the 8 table bits;
        // the whole code length is consumed only afterwards.
        uint16_t v = auxTable[bitBuffer >> 8];
        if (v >= 19) v = Walk(v, bitBuffer, 0x80, 19);
        FillBits(auxLengths[v]);
        if (v <= 2) {
            // Aux symbol 0 gives one zero length, 1 gives 3..18 and 2 gives 20..531 zero lengths;
            // other symbols give length v-2.
            int zeros = v == 0 ? 1 : v == 1 ? GetBits(4) + 3 : GetBits(9) + 20;
            while (--zeros >= 0) {
                // Indices past 510 still advance i, so the loop ends at the sent count n.
                if (i < kNC) codeLengths[i] = 0;  // past the end: dropped
                ++i;
            }
        } else {
            if (i < kNC) codeLengths[i] = static_cast<uint8_t>(v - 2);
            ++i;
        }
    }
    while (i < kNC) codeLengths[i++] = 0;
    MakeTable(kNC, codeLengths, 12, codeTable);
}

void StartBlockDecoding() {
    // Windows of 12 and 13 bits send 14 position slots with a 4-bit count; 15 bits sends 16 and 16
    // bits sends 17, both with a 5-bit count.
    if (windowBits <= 14) {
        positionSlotBits = 4;
        positionSlots = 14;
    } else {
        positionSlotBits = 5;
        positionSlots = windowBits == 16 ? 17 : 16;
    }
    StartBitInput();
    blockRemaining = 0;
}

uint16_t DecodeCodeBlock() {
    if (blockRemaining == 0) {
        blockRemaining = GetBits(16);
        // Header order: block size, code-length code (19 symbols, zero-run escape after the
        // third), literal/length lengths, position lengths.
        ReadAuxLengths(19, 5, 3);
        ReadCodeLengths();
        ReadAuxLengths(static_cast<int16_t>(positionSlots), static_cast<int16_t>(positionSlotBits), -1);
    }
    blockRemaining--;
    uint16_t j = codeTable[bitBuffer >> 4];
    if (j < kNC) {
        FillBits(codeLengths[j]);
    } else {
        // Long codes consume the 12 table bits first, then walk the new top bits and consume the
        // rest of their length.
        FillBits(12);
        j = Walk(j, bitBuffer, 0x8000, kNC);
        FillBits(static_cast<uint8_t>(codeLengths[j] - 12));
    }
    return j;
}

uint16_t DecodePositionBlock() {
    uint16_t j = auxTable[bitBuffer >> 8];
    if (j < positionSlots) {
        FillBits(auxLengths[j]);
    } else {
        FillBits(8);
        j = Walk(j, bitBuffer, 0x8000, positionSlots);
        FillBits(static_cast<uint8_t>(auxLengths[j] - 8));
    }
    // Slot j above 0 covers 2^(j-1) plus j-1 extra bits. Example: slot 5 reads 4 bits, giving
    // 16..31.
    if (j != 0) j = static_cast<uint16_t>((1u << (j - 1)) + GetBits(static_cast<uint8_t>(j - 1)));
    return j;
}

// ---- -lh3- ---------------------------------------------------------------------

const int kReadyMade[2][16] = {{3, 1, 4, 12, 24, 48, 0}, {2, 1, 1, 3, 6, 13, 31, 78, 0}};

void ReadyMadeLengths(int row) {
    // Entry 0 is the starting length; each later entry is an index at which the length grows by
    // one.
    int len = kReadyMade[row][0];
    int k = 1;
    for (uint32_t i = 0; i < positionCodeCount; ++i) {
        while (kReadyMade[row][k] == static_cast<int>(i)) {
            ++len;
            ++k;
        }
        auxLengths[i] = static_cast<uint8_t>(len);
    }
}

void ReadCharTree() {
    for (int i = 0; i < 286; ++i) {
        codeLengths[i] = GetBits(1) ? static_cast<uint8_t>(GetBits(4) + 1) : 0;
        // Three leading lengths of 1 cannot form a real code and instead signal one 9-bit symbol
        // for the whole block. With all lengths 0, decoding it consumes no bits.
        if (i == 2 && codeLengths[0] == 1 && codeLengths[1] == 1 && codeLengths[2] == 1) {
            uint16_t sym = GetBits(9);
            for (int k = 0; k < 286; ++k) codeLengths[k] = 0;
            for (int k = 0; k < 4096; ++k) codeTable[k] = sym;
            return;
        }
    }
    MakeTable(286, codeLengths, 12, codeTable);
}

void ReadPositionTree() {
    for (int i = 0; i < 128; ++i) {
        auxLengths[i] = static_cast<uint8_t>(GetBits(4));
        if (i == 2 && auxLengths[0] == 1 && auxLengths[1] == 1 && auxLengths[2] == 1) {
            // One position code for the block, sent in 7 bits: the 13
            // bits of the window less the 6 sent after every code.
            uint16_t k = GetBits(7);
            for (int j = 0; j < 128; ++j) auxLengths[j] = 0;
            for (int j = 0; j < 256; ++j) auxTable[j] = k;
            return;
        }
    }
}

void StartLh3() {
    StartBitInput();
    positionCodeCount = 128;
    lh3BlockRemaining = 0;
}

uint16_t DecodeCodeLh3() {
    if (lh3BlockRemaining == 0) {
        lh3BlockRemaining = GetBits(16);
        ReadCharTree();
        if (GetBits(1) == 1) {
            ReadPositionTree();
        } else {
            ReadyMadeLengths(1);
        }
        // After the single-code path every length is 0, so MakeTable writes nothing and the filled
        // auxTable stands.
        MakeTable(128, auxLengths, 8, auxTable);
    }
    lh3BlockRemaining--;
    uint16_t j = codeTable[bitBuffer >> 4];
    if (j < 286) {
        FillBits(codeLengths[j]);
    } else {
        FillBits(12);
        uint16_t x = bitBuffer;
        j = Walk(j, x, 0x8000, 286);
        FillBits(static_cast<uint8_t>(codeLengths[j] - 12));
    }
    // Code 285 escapes to 8 more bits, reaching codes 285..540.
    if (j == 285) j = static_cast<uint16_t>(j + GetBits(8));
    return j;
}

uint16_t DecodePositionFixed() {
    uint16_t j = auxTable[bitBuffer >> 8];
    if (j < positionCodeCount) {
        FillBits(auxLengths[j]);
    } else {
        FillBits(8);
        j = Walk(j, bitBuffer, 0x8000, static_cast<int>(positionCodeCount));
        FillBits(static_cast<uint8_t>(auxLengths[j] - 8));
    }
    // Example: code 3 with 6 low bits of 5 gives position 197.
    return static_cast<uint16_t>(j * 64 + GetBits(6));
}

void ResetTables() {
    std::memset(codeLengths, 0, sizeof codeLengths);
    std::memset(codeTable, 0, sizeof codeTable);
    std::memset(auxLengths, 0, sizeof auxLengths);
    std::memset(auxTable, 0, sizeof auxTable);
    std::memset(treeLeft, 0, sizeof treeLeft);
    std::memset(treeRight, 0, sizeof treeRight);
}

}  // namespace

Bytes Decode(const std::string& method, const Bytes& compressed, uint64_t originalSize, uint64_t limit) {
    if (method == "lh3" || method == "lh5") {
        windowBits = 13;
    } else if (method == "lh4") {
        windowBits = 12;
    } else if (method == "lh6") {
        windowBits = 15;
    } else if (method == "lh7") {
        windowBits = 16;
    } else {
        throw std::invalid_argument("no plain static-Huffman decoder for " + method);
    }
    ResetTables();  // every entry starts from clear tables, as in the engine
    data = &compressed;
    dataPosition = 0;
    compressedRemaining = static_cast<uint32_t>(compressed.size());
    fetched = 0;
    bool lh3 = method == "lh3";
    // The smaller of originalSize and limit.
    const uint64_t until = originalSize < limit ? originalSize : limit;
    if (lh3) {
        StartLh3();
    } else {
        StartBlockDecoding();
    }

    const uint32_t windowSize = 1u << windowBits;
    const uint32_t mask = windowSize - 1;
    // Prefilled with spaces, so matches reaching before the first byte copy spaces.
    std::vector<uint8_t> window(windowSize, 0x20);
    uint32_t writeIndex = 0;
    uint64_t outputCount = 0;
    Bytes out;
    if (until == 0) return out;
    do {
        uint16_t code = lh3 ? DecodeCodeLh3() : DecodeCodeBlock();
        if (code <= 255) {
            window[writeIndex] = static_cast<uint8_t>(code);
            out.push_back(static_cast<uint8_t>(code));
            writeIndex = (writeIndex + 1) & mask;
            outputCount += 1;
        } else {
            // Code 256 gives the shortest match, 3 bytes.
            int32_t length = code - 253;
            uint16_t p = lh3 ? DecodePositionFixed() : DecodePositionBlock();
            // The whole match is counted and written even when it passes `until`, so the output
            // can be longer than asked.
            outputCount += static_cast<uint32_t>(length);
            // Position 0 means the previous byte. The byte-by-byte copy lets a match overlap its
            // own output: p 0 with length 5 repeats the last byte five times.
            uint32_t from = (writeIndex - p - 1) & mask;
            for (int32_t k = 0; k < length; ++k) {
                window[writeIndex] = window[(from + static_cast<uint32_t>(k)) & mask];
                out.push_back(window[writeIndex]);
                writeIndex = (writeIndex + 1) & mask;
            }
        }
    } while (outputCount < until);
    return out;
}

bool LastDecodeOverran() {
    // Everything fetched, less the 16 bits of look-ahead and the bits of the
    // last byte not yet shifted in: what the codes used.
    size_t consumed = 8 * fetched - 16 - bitCount;
    // Example: 3 bytes of data, 5 fetched, bitCount 4 gives 20 bits used, within 24, so no
    // overrun. data still points at the last call's vector, which must still exist.
    return consumed > 8 * data->size();
}

}  // namespace reference
