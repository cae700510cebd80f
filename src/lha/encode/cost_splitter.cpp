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
    // A step as (symbol | count << 16) pairs, slots after the codes.
    void Add(const uint32_t* pairs, uint32_t n, uint32_t codes) {
        for (uint32_t k = 0; k < n; k++) {
            uint32_t s = pairs[k] & 0xFFFF;
            uint32_t add = pairs[k] >> 16;
            if (s < uint32_t(kNumCodes)) {
                uint32_t had = counts.c[s];
                cSum += xlog[had + add] - xlog[had];
                used += had == 0;
                cUsed += had == 0;
                counts.c[s] = had + add;
            } else {
                uint32_t slot = s - kNumCodes;
                uint32_t had = counts.p[slot];
                pSum += xlog[had + add] - xlog[had];
                used += had == 0;
                counts.p[slot] = had + add;
                pTotal += add;
                extra += 16 * uint64_t(add) * uint32_t(SlotExtraBits(int(slot)));
            }
        }
        counts.codes += codes;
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
    const uint32_t unit = kCostUnit;
    const uint32_t steps = (n + unit - 1) / unit;
    // Longer blocks come from the merging below: weighing them here cost
    // far more time and found few fewer bits.
    const uint32_t maxSteps = 4096 / unit;
    // Each step's symbols with their counts (a step uses few of them).
    BlockCounts& scratch = e.unitCounts;
    scratch.Clear();
    for (uint32_t s = 0; s < steps; s++) {
        uint32_t from = s * unit, to = (s + 1) * unit < n ? (s + 1) * unit : n;
        for (uint32_t i = from; i < to; i++) scratch.Add(tokens[i]);
        uint32_t* pairs = e.stepPairs + s * kStepPairs;
        uint32_t used = 0;
        for (uint32_t i = from; i < to; i++) {
            uint32_t code = tokens[i].code;
            if (scratch.c[code] != 0) {
                pairs[used++] = code | scratch.c[code] << 16;
                scratch.c[code] = 0;
            }
        }
        for (uint32_t i = from; i < to; i++) {
            if (tokens[i].code < 256) continue;
            int slot = PositionSlot(tokens[i].p);
            if (scratch.p[slot] != 0) {
                pairs[used++] = uint32_t(kNumCodes + slot) | scratch.p[slot] << 16;
                scratch.p[slot] = 0;
            }
        }
        scratch.codes = 0;
        e.stepPairCount[s] = used;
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
            uint32_t codes = (i + 1) * unit < n ? unit : n - i * unit;
            block.Add(e.stepPairs + i * kStepPairs, e.stepPairCount[i], codes);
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
    auto countSteps = [&](uint32_t fromStep, uint32_t toStep, BlockCounts* counts) {
        counts->Clear();
        uint32_t to = toStep * unit < n ? toStep * unit : n;
        for (uint32_t i = fromStep * unit; i < to; i++) counts->Add(tokens[i]);
    };
    uint32_t keptSteps = cuts[0];
    countSteps(0, cuts[0], &kept);
    uint64_t keptBits = BlockBits(kept, e.shape);
    uint32_t out = 0;
    for (uint32_t c = 1; c < count; c++) {
        countSteps(cuts[c - 1], cuts[c], &next);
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
