#include "lha/encode/block_writer.h"

#include <string.h>

#include <algorithm>

#include "lha/encode/huffman.h"

namespace lh_encode {

namespace {

// Bits of one length in the 3-bit form: 0..6 in three bits, longer ones as
// 111, a one for each step above 7, and a closing zero.
inline uint32_t LengthFieldBits(int length) { return length < 7 ? 3 : length - 3; }

void PutLengthField(BitWriter& out, int length) {
    if (length < 7) {
        out.Put(static_cast<uint32_t>(length), 3);
    } else {
        // 111, (length - 7) ones, 0: length - 3 bits in all (at most 13).
        uint32_t bits = static_cast<uint32_t>(length) - 3;
        out.Put(((1u << bits) - 1) ^ 1u, bits);
    }
}

int TrimmedCount(const uint8_t* lengths, int n) {
    while (n > 0 && lengths[n - 1] == 0) n--;
    return n;
}

int SingleSymbol(const uint32_t* freq, int n) {
    for (int i = 0; i < n; i++)
        if (freq[i] != 0) return i;
    return 0;
}

// The code-length code's first three entries are followed by a 2-bit count
// of zero entries (0..3) that are then skipped.
int PtZeroRun(const uint8_t* ptLength, int count) {
    int zeros = 0;
    while (zeros < 3 && 3 + zeros < count && ptLength[3 + zeros] == 0) zeros++;
    return zeros;
}

// Zero lengths come as runs: symbol 0 is one zero, 1 is 3..18 zeros (4 extra
// bits), 2 is 20..531 zeros (9 extra bits); a length L is symbol L + 2.
void MakeRuns(BlockPlan* plan) {
    int n = plan->cCount;
    plan->runCount = 0;
    for (int i = 0; i < n;) {
        int length = plan->cLength[i];
        if (length != 0) {
            plan->runs[plan->runCount] = static_cast<uint16_t>(length + 2);
            plan->runExtra[plan->runCount++] = 0;
            i++;
            continue;
        }
        int run = 1;
        while (i + run < n && plan->cLength[i + run] == 0) run++;
        if (run > 531) run = 531;
        i += run;
        if (run >= 20) {
            plan->runs[plan->runCount] = 2;
            plan->runExtra[plan->runCount++] = static_cast<uint16_t>(run - 20);
        } else if (run >= 3) {
            if (run == 19) {  // no single symbol says 19
                plan->runs[plan->runCount] = 0;
                plan->runExtra[plan->runCount++] = 0;
                run = 18;
            }
            plan->runs[plan->runCount] = 1;
            plan->runExtra[plan->runCount++] = static_cast<uint16_t>(run - 3);
        } else {
            for (int k = 0; k < run; k++) {
                plan->runs[plan->runCount] = 0;
                plan->runExtra[plan->runCount++] = 0;
            }
        }
    }
}

}  // namespace

StreamShape ShapeFor(int windowBits) {
    StreamShape shape;
    shape.positionSlots = windowBits + 1;
    shape.positionCountBits = windowBits <= 13 ? 4 : 5;
    return shape;
}

void BlockCounts::Clear() { memset(this, 0, sizeof *this); }

void BlockCounts::Add(const BlockCounts& other) {
    for (int i = 0; i < kNumCodes; i++) c[i] += other.c[i];
    for (int i = 0; i < kMaxPositionSlots; i++) p[i] += other.p[i];
    codes += other.codes;
}

void BlockCounts::Subtract(const BlockCounts& part) {
    for (int i = 0; i < kNumCodes; i++) c[i] -= part.c[i];
    for (int i = 0; i < kMaxPositionSlots; i++) p[i] -= part.p[i];
    codes -= part.codes;
}

namespace {

// The lengths of the codes for cFreq and pFreq (whose used symbols are
// those of counts).
void ChooseLengths(const BlockCounts& counts, const uint32_t* cFreq, const uint32_t* pFreq, const StreamShape& shape,
                   BlockPlan* plan) {
    plan->cUsed = BuildCodeLengths(cFreq, kNumCodes, kMaxCodeLength, plan->cLength);
    plan->cSingle = SingleSymbol(counts.c, kNumCodes);
    if (plan->cUsed == 1) {
        // bsdtar (libarchive 3.7) refuses the one-symbol form of this table
        // ("Bad lzh data") though other readers take it, so a lone symbol
        // gets a neighbour and both a 1-bit code: a bit per code, once in a
        // block that holds nothing but one repeated literal or length.
        int other = plan->cSingle + 1 < kNumCodes ? plan->cSingle + 1 : plan->cSingle - 1;
        plan->cLength[plan->cSingle] = 1;
        plan->cLength[other] = 1;
        plan->cUsed = 2;
    }
    plan->cCount = TrimmedCount(plan->cLength, kNumCodes);
    plan->pUsed = BuildCodeLengths(pFreq, shape.positionSlots, kMaxCodeLength, plan->pLength);
    plan->pSingle = SingleSymbol(counts.p, shape.positionSlots);
    plan->pCount = TrimmedCount(plan->pLength, shape.positionSlots);
}

// The code-length code and the size of the block with the lengths chosen.
void CostPlan(const BlockCounts& counts, const StreamShape& shape, BlockPlan* plan) {
    const int np = shape.positionSlots;
    uint64_t bits = 16;
    uint32_t ptFreq[kNumPtCodes] = {};
    if (plan->cUsed > 1) {
        MakeRuns(plan);
        for (int i = 0; i < plan->runCount; i++) ptFreq[plan->runs[i]]++;
    } else {
        plan->runCount = 0;
    }
    plan->ptUsed = BuildCodeLengths(ptFreq, kNumPtCodes, kMaxCodeLength, plan->ptLength);
    plan->ptSingle = SingleSymbol(ptFreq, kNumPtCodes);

    // Code-length code.
    if (plan->ptUsed <= 1) {
        bits += 10;
    } else {
        int n = TrimmedCount(plan->ptLength, kNumPtCodes);
        bits += 5;
        int zeros = n >= 3 ? PtZeroRun(plan->ptLength, n) : 0;
        for (int i = 0; i < n; i++) {
            if (i >= 3 && i < 3 + zeros) continue;
            bits += LengthFieldBits(plan->ptLength[i]);
        }
        if (n >= 3) bits += 2;
    }
    // Literal/length code.
    if (plan->cUsed <= 1) {
        bits += 18;
    } else {
        bits += 9;
        for (int i = 0; i < plan->runCount; i++) {
            int s = plan->runs[i];
            bits += plan->ptLength[s] + (s == 1 ? 4 : s == 2 ? 9 : 0);
        }
    }
    // Position code.
    if (plan->pUsed <= 1) {
        bits += 2 * shape.positionCountBits;
    } else {
        bits += shape.positionCountBits;
        for (int i = 0; i < plan->pCount; i++) bits += LengthFieldBits(plan->pLength[i]);
    }
    plan->headerBits = bits;

    uint64_t body = 0;
    for (int i = 0; i < kNumCodes; i++) body += uint64_t(counts.c[i]) * plan->cLength[i];
    for (int i = 0; i < np; i++) body += uint64_t(counts.p[i]) * (plan->pLength[i] + SlotExtraBits(i));
    plan->bodyBits = body;
}

// Lengths of a complete code for the used symbols of freq[0..n) (at least
// two), at most kMaxCodeLength, that make the sum of freq * length +
// price[length] small: each symbol takes the length that is cheapest once
// code space is priced (lambda per whole code, the least lambda that fits),
// then what space is left goes where it gains most.
void LengthsByPrice(const uint32_t* freq, int n, const uint32_t* price, uint8_t* lengths) {
    const uint64_t kFull = uint64_t(1) << kMaxCodeLength;
    auto lengthOf = [price](uint32_t count, uint64_t lambda) {
        uint64_t best = ~uint64_t(0);
        int bestLength = kMaxCodeLength;
        for (int l = 1; l <= kMaxCodeLength; l++) {
            uint64_t c = ((uint64_t(count) * l + price[l]) << 16) + (lambda >> l);
            if (c < best) {
                best = c;
                bestLength = l;
            }
        }
        return bestLength;
    };
    // A length depends on the count alone: the search weighs each count
    // once, with how many symbols have it (small blocks share few counts).
    uint32_t values[kNumCodes], times[kNumCodes];
    int used = 0;
    for (int i = 0; i < n; i++)
        if (freq[i] != 0) values[used++] = freq[i];
    std::sort(values, values + used);
    int distinct = 0;
    for (int k = 0; k < used; k++) {
        if (distinct == 0 || values[distinct - 1] != values[k]) {
            values[distinct] = values[k];
            times[distinct++] = 0;
        }
        times[distinct - 1]++;
    }
    auto space = [&](uint64_t lambda) {
        uint64_t sum = 0;
        for (int d = 0; d < distinct; d++) sum += uint64_t(times[d]) * (kFull >> lengthOf(values[d], lambda));
        return sum;
    };
    uint64_t lo = 0, hi = uint64_t(1) << 52;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (space(mid) <= kFull) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    for (int i = 0; i < n; i++) lengths[i] = freq[i] != 0 ? static_cast<uint8_t>(lengthOf(freq[i], lo)) : 0;
    uint64_t filled = space(lo);
    while (filled < kFull) {
        uint64_t left = kFull - filled;
        int best = -1;
        int64_t bestGain = INT64_MIN;
        for (int i = 0; i < n; i++) {
            int l = lengths[i];
            if (l <= 1 || (kFull >> l) > left) continue;
            int64_t gain = int64_t(freq[i]) + int64_t(price[l]) - int64_t(price[l - 1]);
            if (gain > bestGain) {
                bestGain = gain;
                best = i;
            }
        }
        filled += kFull >> lengths[best];
        lengths[best]--;
    }
    // The rounding above leaves some gain: moves that keep the code
    // complete, while one gains (images 0.003% smaller). The most frequent
    // code of a length a bit shorter and the two rarest of that length a
    // bit longer; or the rarest of a length a bit longer and the two most
    // frequent of the length two bits longer a bit shorter.
    for (int iteration = 0; iteration < 64; iteration++) {
        int most[kMaxCodeLength + 2][2], least[kMaxCodeLength + 2][2];
        for (int l = 0; l <= kMaxCodeLength + 1; l++) most[l][0] = most[l][1] = least[l][0] = least[l][1] = -1;
        for (int i = 0; i < n; i++) {
            if (freq[i] == 0) continue;
            int l = lengths[i];
            int* m = most[l];
            if (m[0] < 0 || freq[i] > freq[m[0]]) {
                m[1] = m[0];
                m[0] = i;
            } else if (m[1] < 0 || freq[i] > freq[m[1]]) {
                m[1] = i;
            }
            int* f = least[l];
            if (f[0] < 0 || freq[i] < freq[f[0]]) {
                f[1] = f[0];
                f[0] = i;
            } else if (f[1] < 0 || freq[i] < freq[f[1]]) {
                f[1] = i;
            }
        }
        int64_t bestGain = 0;
        int kind = 0, at = 0;
        for (int l = 2; l < kMaxCodeLength; l++) {
            // A: most[l] -> l - 1, least[l] both -> l + 1.
            if (least[l][1] >= 0 && most[l][0] >= 0 && most[l][0] != least[l][0] && most[l][0] != least[l][1]) {
                int64_t gain = int64_t(freq[most[l][0]]) + price[l] - price[l - 1] -
                               2 * (int64_t(price[l + 1]) - price[l]) - int64_t(freq[least[l][0]]) - freq[least[l][1]];
                if (gain > bestGain) {
                    bestGain = gain;
                    kind = 1;
                    at = l;
                }
            }
            // B: least[l - 1] -> l, most[l + 1] both -> l.
            if (least[l - 1][0] >= 0 && most[l + 1][1] >= 0) {
                int64_t gain = int64_t(freq[most[l + 1][0]]) + freq[most[l + 1][1]] + 2 * (int64_t(price[l + 1]) - price[l]) -
                               int64_t(freq[least[l - 1][0]]) - (int64_t(price[l]) - price[l - 1]);
                if (gain > bestGain) {
                    bestGain = gain;
                    kind = 2;
                    at = l;
                }
            }
        }
        if (kind == 0) break;
        if (kind == 1) {
            lengths[most[at][0]]--;
            lengths[least[at][0]]++;
            lengths[least[at][1]]++;
        } else {
            lengths[least[at - 1][0]]++;
            lengths[most[at + 1][0]]--;
            lengths[most[at + 1][1]]--;
        }
    }
}

void PlanBlockWith(const BlockCounts& counts, const StreamShape& shape, BlockPlan* plan, bool thorough) {
    ChooseLengths(counts, counts.c, counts.p, shape, plan);
    CostPlan(counts, shape, plan);
    if (!shape.cheapTables) return;
    // Huffman's lengths make the codes shortest, but a small block pays
    // more for its table than the codes gain: counts made flatter give
    // more even lengths, which the code-length code writes in fewer bits.
    // The position table's lengths are written in a fixed form and gained
    // nothing from the same.
    uint32_t cTotal = 0, cUsed = 0;
    for (int i = 0; i < kNumCodes; i++) {
        cTotal += counts.c[i];
        cUsed += counts.c[i] != 0;
    }
    if (cUsed < 2) return;
    BlockPlan trial;
    // The position code stays Huffman's; the same amount added to every
    // used count keeps their order, sorted once.
    memcpy(trial.pLength, plan->pLength, sizeof trial.pLength);
    trial.pUsed = plan->pUsed;
    trial.pSingle = plan->pSingle;
    trial.pCount = plan->pCount;
    trial.cSingle = plan->cSingle;
    uint16_t order[kNumCodes];
    int sorted = SortSymbols(counts.c, kNumCodes, order);
    uint32_t flat[kNumCodes];
    uint8_t previous[kNumCodes];
    memcpy(previous, plan->cLength, sizeof previous);
    // Added, in sixteenths of the average count (twice as many steps as
    // 1, 2, 4, 8, 16: images 0.002% smaller).
    static const uint32_t kShares[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    for (uint32_t share : kShares) {
        uint32_t add = uint32_t(uint64_t(cTotal) * share / (16 * cUsed));
        if (add == 0) add = 1;
        for (int i = 0; i < kNumCodes; i++) flat[i] = counts.c[i] ? counts.c[i] + add : 0;
        trial.cUsed = BuildSortedCodeLengths(flat, kNumCodes, order, sorted, kMaxCodeLength, trial.cLength);
        // Nearby steps often give the same lengths, and so the same bits.
        if (memcmp(trial.cLength, previous, sizeof previous) == 0) continue;
        memcpy(previous, trial.cLength, sizeof previous);
        trial.cCount = TrimmedCount(trial.cLength, kNumCodes);
        CostPlan(counts, shape, &trial);
        if (trial.headerBits + trial.bodyBits < plan->headerBits + plan->bodyBits) *plan = trial;
    }
    if (!thorough) return;
    // Lengths chosen with each one's price in the table in view: that of
    // its code in the code-length code (a length the code does not have
    // yet would cost a new code, longer than any). The code follows the
    // lengths chosen, so twice. Programs 0.06% smaller, images 0.015%;
    // the splitters, which weigh far more blocks, gained nothing from it.
    uint32_t price[kMaxCodeLength + 1];
    for (int round = 0; round < 2; round++) {
        int longest = 0;
        for (int i = 0; i < kNumPtCodes; i++) longest = plan->ptLength[i] > longest ? plan->ptLength[i] : longest;
        for (int l = 1; l <= kMaxCodeLength; l++) {
            price[l] = plan->ptUsed > 1 && plan->ptLength[l + 2] != 0 ? plan->ptLength[l + 2] : longest + 4;
        }
        trial = *plan;
        LengthsByPrice(counts.c, kNumCodes, price, trial.cLength);
        trial.cCount = TrimmedCount(trial.cLength, kNumCodes);
        CostPlan(counts, shape, &trial);
        if (trial.headerBits + trial.bodyBits >= plan->headerBits + plan->bodyBits) break;
        *plan = trial;
    }
}

}  // namespace

void PlanBlock(const BlockCounts& counts, const StreamShape& shape, BlockPlan* plan) {
    PlanBlockWith(counts, shape, plan, true);
}

uint64_t BlockBits(const BlockCounts& counts, const StreamShape& shape) {
    BlockPlan plan;
    PlanBlockWith(counts, shape, &plan, false);
    return plan.headerBits + plan.bodyBits;
}

void WriteBlock(BitWriter& out, const Token* tokens, uint32_t count, const StreamShape& shape,
                const BlockPlan& plan) {
    out.Put(count, 16);

    if (plan.ptUsed <= 1) {
        out.Put(0, 5);
        out.Put(static_cast<uint32_t>(plan.ptSingle), 5);
    } else {
        int n = TrimmedCount(plan.ptLength, kNumPtCodes);
        out.Put(static_cast<uint32_t>(n), 5);
        int zeros = n >= 3 ? PtZeroRun(plan.ptLength, n) : 0;
        for (int i = 0; i < n; i++) {
            if (i >= 3 && i < 3 + zeros) continue;
            PutLengthField(out, plan.ptLength[i]);
            if (i == 2) out.Put(static_cast<uint32_t>(zeros), 2);
        }
    }

    uint16_t ptCode[kNumPtCodes];
    MakeCanonicalCodes(plan.ptLength, kNumPtCodes, ptCode);
    if (plan.cUsed <= 1) {
        out.Put(0, 9);
        out.Put(static_cast<uint32_t>(plan.cSingle), 9);
    } else {
        out.Put(static_cast<uint32_t>(plan.cCount), 9);
        for (int i = 0; i < plan.runCount; i++) {
            int s = plan.runs[i];
            out.Put(ptCode[s], plan.ptLength[s]);
            if (s == 1) out.Put(plan.runExtra[i], 4);
            if (s == 2) out.Put(plan.runExtra[i], 9);
        }
    }

    if (plan.pUsed <= 1) {
        out.Put(0, static_cast<uint32_t>(shape.positionCountBits));
        out.Put(static_cast<uint32_t>(plan.pSingle), static_cast<uint32_t>(shape.positionCountBits));
    } else {
        out.Put(static_cast<uint32_t>(plan.pCount), static_cast<uint32_t>(shape.positionCountBits));
        for (int i = 0; i < plan.pCount; i++) PutLengthField(out, plan.pLength[i]);
    }

    uint16_t cCode[kNumCodes];
    uint16_t pCode[kMaxPositionSlots];
    MakeCanonicalCodes(plan.cLength, kNumCodes, cCode);
    MakeCanonicalCodes(plan.pLength, shape.positionSlots, pCode);
    for (uint32_t i = 0; i < count; i++) {
        Token t = tokens[i];
        out.Put(cCode[t.code], plan.cLength[t.code]);
        if (t.code >= 256) {
            int slot = PositionSlot(t.p);
            uint32_t extra = static_cast<uint32_t>(SlotExtraBits(slot));
            // Slot code (<= 16 bits) and extra bits (<= 15) in one call.
            out.Put(extra ? (uint32_t(pCode[slot]) << extra) | (t.p - (1u << extra)) : pCode[slot],
                    plan.pLength[slot] + extra);
        }
    }
}

}  // namespace lh_encode
