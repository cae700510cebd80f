// Cutting the gathered tokens into blocks, each with tables of its own, and
// writing them.
#include <string.h>

#include "lha/encode/encoder_core.h"

namespace lh_encode {

namespace {

void CountRange(const Token* tokens, uint32_t from, uint32_t to, BlockCounts* counts) {
    counts->Clear();
    for (uint32_t i = from; i < to; i++) counts->Add(tokens[i]);
}

void Difference(const BlockCounts& a, const BlockCounts& b, BlockCounts* d) {
    *d = a;
    d->Subtract(b);
}

// The block grows one step of blockUnit tokens at a time; before each step,
// the next blockSpan steps are weighed as a block of their own: when two
// blocks with their own tables cost fewer bits than one, the block ends
// here. Looking further than one step lets a change in the data show
// through the cost of a new table.
//
// Each token is counted once: the counts of all tokens up to the look-ahead's
// end are kept, and copied at every step's end, so that a block, the
// look-ahead and the two together are differences of two of those. (Counting
// each token for the block, the look-ahead and the writer took a tenth of
// effort 1's time.) onBlock(from, to, counts) is called for each block the
// walk ends, in order, and stops the walk by returning false.
template <typename OnBlock>
uint32_t WalkBlocks(LhEncoder& e, bool final, OnBlock onBlock) {
    uint32_t n = e.tokenCount;
    uint32_t cuts = 0;
    if (n == 0) return 0;
    const Token* t = e.tokens;
    uint32_t unit = e.profile.blockUnit;
    uint32_t span = unit * e.profile.blockSpan;
    // Building three codes per step was a fifth of effort 1's time on
    // machine code; the estimate chooses nearly the same blocks.
    const bool rough = e.profile.roughBlockCost;
    auto cost = [&e, rough](const BlockCounts& counts) {
        return rough ? EstimateBlockBits(counts, e.shape.positionSlots, e.xlog) : 16 * BlockBits(counts, e.shape);
    };
    if (span > kMaxBlockCodes) span = kMaxBlockCodes;
    // Copies at step ends: those from a block's end to the look-ahead's.
    const uint32_t ring = e.profile.blockSpan + 2;
    BlockCounts* atStep = e.stepCounts;
    BlockCounts& run = e.aheadCounts;  // tokens [0, aheadEnd)
    BlockCounts& atStart = e.startCounts;  // tokens [0, start)
    run.Clear();
    atStart.Clear();
    atStep[0].Clear();
    uint32_t aheadEnd = 0;
    auto countTo = [&](uint32_t to) {
        while (aheadEnd < to) {
            uint32_t stepEnd = (aheadEnd / unit + 1) * unit;
            uint32_t stop = to < stepEnd ? to : stepEnd;
            for (; aheadEnd < stop; aheadEnd++) run.Add(t[aheadEnd]);
            if (aheadEnd == stepEnd) atStep[stepEnd / unit % ring] = run;
        }
    };
    uint32_t start = 0;
    uint32_t blockEnd = unit < n ? unit : n;
    countTo(blockEnd);
    while (blockEnd < n) {
        uint32_t stepEnd = blockEnd + unit < n ? blockEnd + unit : n;
        const BlockCounts& atBlockEnd = atStep[blockEnd / unit % ring];
        bool split = stepEnd - start > kMaxBlockCodes;
        if (!split) {
            uint32_t want = blockEnd + span < n ? blockEnd + span : n;
            if (want > start + kMaxBlockCodes) want = start + kMaxBlockCodes;
            countTo(want);
            Difference(run, atBlockEnd, &e.lookCounts);
            Difference(run, atStart, &e.mergedCounts);
        }
        Difference(atBlockEnd, atStart, &e.blockCounts);
        if (!split) split = cost(e.blockCounts) + cost(e.lookCounts) < cost(e.mergedCounts);
        if (split) {
            e.cuts[cuts++] = blockEnd;
            if (!onBlock(start, blockEnd, e.blockCounts)) return cuts;
            start = blockEnd;
            atStart = atBlockEnd;
        }
        countTo(stepEnd);
        blockEnd = stepEnd;
    }
    if (final) {
        Difference(run, atStart, &e.blockCounts);
        e.cuts[cuts++] = n;
        onBlock(start, n, e.blockCounts);
    }
    return cuts;
}

}  // namespace

uint32_t ChooseBlocks(LhEncoder& e, bool final) {
    return WalkBlocks(e, final, [](uint32_t, uint32_t, const BlockCounts&) { return true; });
}

// When the last block would end on a byte boundary, one unused symbol gets
// a code after all (counted once, never written): that changes the table,
// and so the length of the block, by a few bits. Trying the unused symbols
// in turn, one soon gives a length that ends inside a byte. jlha drops the
// last code when it ends exactly at a byte boundary, and bsdtar refuses a
// stream with 8 or more bits after its last code, so the zero bits that
// fill the last byte must be the only padding.
bool PlanLastBlock(uint64_t bitsBefore, BlockCounts* counts, const StreamShape& shape, BlockPlan* plan) {
    PlanBlock(*counts, shape, plan);
    if ((bitsBefore + plan->headerBits + plan->bodyBits) % 8 != 0) return true;
    for (int i = 0; i < kNumCodes + shape.positionSlots; i++) {
        uint32_t* count = i < kNumCodes ? &counts->c[kNumCodes - 1 - i] : &counts->p[i - kNumCodes];
        if (*count != 0) continue;
        *count = 1;
        PlanBlock(*counts, shape, plan);
        int slot = i - kNumCodes;
        uint64_t phantomBits = i < kNumCodes ? plan->cLength[kNumCodes - 1 - i]
                                             : plan->pLength[slot] + SlotExtraBits(slot);
        if ((bitsBefore + plan->headerBits + plan->bodyBits - phantomBits) % 8 != 0) return true;
        *count = 0;
    }
    PlanBlock(*counts, shape, plan);
    return false;
}

namespace {

uint64_t BitsOfBlocks(LhEncoder& e, const uint32_t* cuts, uint32_t count) {
    uint64_t bits = 0;
    for (uint32_t k = 0, from = 0; k < count; from = cuts[k++]) {
        CountRange(e.tokens, from, cuts[k], &e.blockCounts);
        bits += BlockBits(e.blockCounts, e.shape);
    }
    return bits;
}

}  // namespace

// The search by cost finds cuts the greedy walk misses, but on nearly
// random data (compressed images) its estimate sees changes that tables
// cannot follow: of the two, the cuts whose blocks are smaller are kept.
uint32_t ChooseCuts(LhEncoder& e, bool final) {
    if (e.profile.blockPasses == 0) return ChooseBlocks(e, final);
    uint32_t walked = ChooseBlocks(e, true);
    uint32_t searched = ChooseCutsByCost(e, e.tokens, e.tokenCount, e.searchedCuts);
    if (BitsOfBlocks(e, e.searchedCuts, searched) < BitsOfBlocks(e, e.cuts, walked)) {
        memcpy(e.cuts, e.searchedCuts, searched * sizeof(uint32_t));
        walked = searched;
    }
    // The last block grows with the tokens to come unless final.
    if (!final && walked != 0) walked--;
    return walked;
}

bool FlushBlocks(LhEncoder& e, bool final) {
    uint32_t from = 0;
    if (e.profile.blockPasses == 0) {
        // The walk's cuts are final: each block is written as it ends, with
        // the counts the walk already has.
        bool ok = true;
        WalkBlocks(e, final, [&e, &ok, &from, final](uint32_t start, uint32_t to, const BlockCounts& counts) {
            if (final && to == e.tokenCount) {
                e.lastCounts = counts;
                return true;
            }
            PlanBlock(counts, e.shape, &e.plan);
            WriteBlock(e.out, e.tokens + start, to - start, e.shape, e.plan);
            from = to;
            ok = !e.out.Failed() && e.out.BytesSoFar() <= e.giveUpAbove;
            return ok;
        });
        if (!ok) return false;
    } else {
        uint32_t cuts = ChooseCuts(e, final);
        // The last block of all waits for WriteLastBlock.
        if (final && cuts != 0) cuts--;
        for (uint32_t k = 0; k < cuts; k++) {
            uint32_t to = e.cuts[k];
            CountRange(e.tokens, from, to, &e.blockCounts);
            PlanBlock(e.blockCounts, e.shape, &e.plan);
            WriteBlock(e.out, e.tokens + from, to - from, e.shape, e.plan);
            if (e.out.Failed() || e.out.BytesSoFar() > e.giveUpAbove) return false;
            from = to;
        }
        if (final) CountRange(e.tokens, from, e.tokenCount, &e.lastCounts);
    }
    memmove(e.tokens, e.tokens + from, (e.tokenCount - from) * sizeof(Token));
    e.tokenCount -= from;
    return true;
}

bool WriteLastBlock(LhEncoder& e, bool endsStream, uint32_t startBit) {
    if (e.tokenCount == 0) return true;
    if (endsStream) {
        PlanLastBlock(startBit + e.out.BitsSoFar(), &e.lastCounts, e.shape, &e.plan);
    } else {
        PlanBlock(e.lastCounts, e.shape, &e.plan);
    }
    WriteBlock(e.out, e.tokens, e.tokenCount, e.shape, e.plan);
    e.tokenCount = 0;
    return !e.out.Failed() && e.out.BytesSoFar() <= e.giveUpAbove;
}

}  // namespace lh_encode
