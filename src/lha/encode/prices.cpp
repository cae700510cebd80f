// What a symbol costs, for the priced parser: -log2 of its share of the
// counts it is given, in sixteenths of a bit.
#include "lha/encode/encoder_core.h"
#include "lha/encode/huffman.h"

namespace lh_encode {

namespace {

// From the exponent and four squarings of the mantissa: integers only, so
// prices (and output) are the same everywhere.
constexpr uint32_t ComputeLog2x16(uint32_t x) {
    int e = 31 - __builtin_clz(x);
    uint64_t m = (uint64_t(x) << 16) >> e;  // [1, 2) in 16.16
    uint32_t frac = 0;
    for (int b = 0; b < 4; b++) {
        m = (m * m) >> 16;
        frac <<= 1;
        if (m >= (uint64_t(2) << 16)) {
            m >>= 1;
            frac |= 1;
        }
    }
    return uint32_t(e) * 16 + frac;
}

// The quick parser makes prices every 1,024 tokens from counts it halves,
// so its counts stay small: looked up, they cost a tenth.
const uint32_t kLogTableSize = 4096;
struct LogTable {
    uint8_t v[kLogTableSize];
    constexpr LogTable() : v() {
        for (uint32_t x = 1; x < kLogTableSize; x++) v[x] = static_cast<uint8_t>(ComputeLog2x16(x));
    }
};
constexpr LogTable kLogTable;

uint32_t SymbolPrice(uint32_t count, uint32_t logTotal) {
    // An unused symbol would need a long code (and a table entry).
    uint32_t price = count != 0 ? logTotal - Log2x16(count) : logTotal + 32;
    if (price < 16) price = 16;
    if (price > 16 * kMaxCodeLength) price = 16 * kMaxCodeLength;
    return price;
}

}  // namespace

uint32_t Log2x16(uint32_t x) { return x < kLogTableSize ? kLogTable.v[x] : ComputeLog2x16(x); }

void MakePrices(const BlockCounts& counts, int slots, Prices* prices) {
    uint32_t total = 0;
    for (int i = 0; i < kNumCodes; i++) total += counts.c[i];
    uint32_t logTotal = Log2x16(total + 1);
    for (int i = 0; i < kNumCodes; i++) prices->c[i] = SymbolPrice(counts.c[i], logTotal);
    uint32_t pTotal = 0;
    for (int i = 0; i < slots; i++) pTotal += counts.p[i];
    uint32_t logP = Log2x16(pTotal + 1);
    for (int i = 0; i < slots; i++) {
        prices->slot[i] = SymbolPrice(counts.p[i], logP) + 16 * uint32_t(SlotExtraBits(i));
    }
}

}  // namespace lh_encode
