// Blocks for the priced parser, searched by cost: every way of cutting the
// tokens into runs of whole steps is weighed by an estimate of its bits, and
// the cheapest kept. The estimate (entropy of the counts plus a price per
// table entry) is cheap enough to weigh every candidate block.
#include "lha/encode/encoder_core.h"

namespace lh_encode {

namespace {

// EstimateBlockBits for the block whose counts are held, kept up to date
// as steps are added to it.
struct Estimate {
    const uint32_t* xlog;
    BlockCounts counts;
    uint64_t cSum, pSum;  // sums of xlog over the codes and the slots
    uint32_t pTotal;
    uint32_t used;   // codes and slots in use
    uint32_t cUsed;  // codes in use
    uint64_t extra;  // position extra bits, sixteenths

    void Clear() {
        counts.Clear();
        cSum = pSum = extra = 0;
        pTotal = used = cUsed = 0;
    }
    void Add(const BlockCounts& step, const uint16_t* symbols, uint32_t n) {
        for (uint32_t k = 0; k < n; k++) {
            uint32_t s = symbols[k];
            if (s < uint32_t(kNumCodes)) {
                uint32_t had = counts.c[s];
                uint32_t now = had + step.c[s];
                cSum += xlog[now] - xlog[had];
                used += had == 0;
                cUsed += had == 0;
                counts.c[s] = now;
            } else {
                uint32_t slot = s - kNumCodes;
                uint32_t had = counts.p[slot];
                uint32_t add = step.p[slot];
                pSum += xlog[had + add] - xlog[had];
                used += had == 0;
                counts.p[slot] = had + add;
                pTotal += add;
                extra += 16 * uint64_t(add) * uint32_t(SlotExtraBits(int(slot)));
            }
        }
        counts.codes += step.codes;
    }
    uint64_t Bits() const {
        uint64_t lone = cUsed == 1 ? 16 * uint64_t(counts.codes) : 0;
        return xlog[counts.codes] - cSum + lone + xlog[pTotal] - pSum + extra + kEntryPrice * used + kBlockPrice;
    }
};

}  // namespace

// The prices: from the tables of blocks of machine code and text (200-300
// entries in 500-900 bits).
uint64_t EstimateBlockBits(const BlockCounts& counts, int slots, const uint32_t* xlog) {
    uint64_t sum = xlog[counts.codes], extra = 0;
    uint32_t used = 0, pTotal = 0;
    for (int i = 0; i < kNumCodes; i++) {
        if (counts.c[i] == 0) continue;
        sum -= xlog[counts.c[i]];
        used++;
    }
    // A lone literal or length still gets a 1-bit code (see PlanBlock).
    if (used == 1) sum += 16 * uint64_t(counts.codes);
    for (int i = 0; i < slots; i++) {
        if (counts.p[i] == 0) continue;
        sum -= xlog[counts.p[i]];
        used++;
        pTotal += counts.p[i];
        extra += 16 * uint64_t(counts.p[i]) * uint32_t(SlotExtraBits(i));
    }
    return sum + xlog[pTotal] + extra + kEntryPrice * used + kBlockPrice;
}

void MakeXLogTable(uint32_t* xlog) {
    xlog[0] = 0;
    for (uint32_t c = 1; c <= kMaxBlockCodes; c++) xlog[c] = c * Log2x16(c);
}

uint32_t ChooseCutsByCost(LhEncoder& e, const Token* tokens, uint32_t n, uint32_t* cuts) {
    if (n == 0) return 0;
    const uint32_t unit = e.profile.blockUnit;
    const uint32_t steps = (n + unit - 1) / unit;
    const uint32_t maxSteps = kMaxBlockCodes / unit;
    const int slots = e.shape.positionSlots;
    // Each step's counts, and the symbols it uses (most steps use few of them).
    BlockCounts* stepCounts = e.stepCounts;
    for (uint32_t s = 0; s < steps; s++) {
        uint32_t to = (s + 1) * unit < n ? (s + 1) * unit : n;
        BlockCounts& counts = stepCounts[s];
        counts.Clear();
        for (uint32_t i = s * unit; i < to; i++) counts.Add(tokens[i]);
        uint16_t* symbols = e.stepSymbols + s * kStepSymbols;
        uint32_t used = 0;
        for (int i = 0; i < kNumCodes; i++)
            if (counts.c[i] != 0) symbols[used++] = static_cast<uint16_t>(i);
        for (int i = 0; i < slots; i++)
            if (counts.p[i] != 0) symbols[used++] = static_cast<uint16_t>(kNumCodes + i);
        e.stepUsed[s] = used;
    }
    // best[j]: the cheapest blocks for the first j steps; from[j]: where the
    // last of them starts.
    uint64_t* best = e.stepBest;
    uint32_t* from = e.stepFrom;
    best[0] = 0;
    Estimate block;
    block.xlog = e.xlog;
    for (uint32_t j = 1; j <= steps; j++) {
        best[j] = ~uint64_t(0);
        block.Clear();
        uint32_t lowest = j > maxSteps ? j - maxSteps : 0;
        for (uint32_t i = j; i-- > lowest;) {
            block.Add(stepCounts[i], e.stepSymbols + i * kStepSymbols, e.stepUsed[i]);
            uint64_t total = best[i] + block.Bits();
            if (total < best[j]) {
                best[j] = total;
                from[j] = i;
            }
        }
    }
    uint32_t count = 0;
    for (uint32_t j = steps; j > 0; j = from[j]) count++;
    uint32_t k = count;
    for (uint32_t j = steps; j > 0; j = from[j]) cuts[--k] = j;
    // The estimate errs on small blocks: a cut stays only where the real
    // bits of the two blocks beside it are fewer than those of one.
    BlockCounts& kept = e.blockCounts;
    BlockCounts& next = e.unitCounts;
    BlockCounts& merged = e.mergedCounts;
    uint32_t keptSteps = cuts[0];
    kept.Clear();
    for (uint32_t s = 0; s < cuts[0]; s++) kept.Add(stepCounts[s]);
    uint64_t keptBits = BlockBits(kept, e.shape);
    uint32_t out = 0;
    for (uint32_t c = 1; c < count; c++) {
        next.Clear();
        for (uint32_t s = cuts[c - 1]; s < cuts[c]; s++) next.Add(stepCounts[s]);
        uint64_t nextBits = BlockBits(next, e.shape);
        if (kept.codes + next.codes <= kMaxBlockCodes) {
            merged = kept;
            merged.Add(next);
            uint64_t mergedBits = BlockBits(merged, e.shape);
            if (mergedBits <= keptBits + nextBits) {
                kept = merged;
                keptBits = mergedBits;
                keptSteps = cuts[c];
                continue;
            }
        }
        cuts[out++] = keptSteps;
        kept = next;
        keptBits = nextBits;
        keptSteps = cuts[c];
    }
    cuts[out++] = keptSteps;
    for (uint32_t c = 0; c < out; c++) cuts[c] = cuts[c] * unit < n ? cuts[c] * unit : n;
    return out;
}

}  // namespace lh_encode
