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

}  // namespace

// The block grows one step of blockUnit tokens at a time; before each step,
// the next blockSpan steps are weighed as a block of their own: when two
// blocks with their own tables cost fewer bits than one, the block ends
// here. Looking further than one step lets a change in the data show
// through the cost of a new table.
uint32_t ChooseBlocks(LhEncoder& e, bool final) {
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
    uint32_t start = 0;
    uint32_t blockEnd = unit < n ? unit : n;
    CountRange(t, 0, blockEnd, &e.blockCounts);
    // The tokens [blockEnd, aheadEnd) looked at before each step.
    BlockCounts& ahead = e.aheadCounts;
    ahead.Clear();
    uint32_t aheadEnd = blockEnd;
    while (blockEnd < n) {
        uint32_t stepEnd = blockEnd + unit < n ? blockEnd + unit : n;
        bool split = stepEnd - start > kMaxBlockCodes;
        if (!split) {
            uint32_t want = blockEnd + span < n ? blockEnd + span : n;
            if (want > start + kMaxBlockCodes) want = start + kMaxBlockCodes;
            for (; aheadEnd < want; aheadEnd++) ahead.Add(t[aheadEnd]);
            e.mergedCounts = e.blockCounts;
            e.mergedCounts.Add(ahead);
            split = cost(e.blockCounts) + cost(ahead) < cost(e.mergedCounts);
        }
        CountRange(t, blockEnd, stepEnd, &e.unitCounts);
        if (split) {
            e.cuts[cuts++] = blockEnd;
            start = blockEnd;
            e.blockCounts = e.unitCounts;
        } else {
            e.blockCounts.Add(e.unitCounts);
        }
        // The step leaves the look-ahead.
        if (aheadEnd < stepEnd) {
            for (; aheadEnd < stepEnd; aheadEnd++) ahead.Add(t[aheadEnd]);
        }
        ahead.Subtract(e.unitCounts);
        blockEnd = stepEnd;
    }
    if (final) e.cuts[cuts++] = n;
    return cuts;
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
    uint32_t cuts = ChooseCuts(e, final);
    // The last block of all waits for WriteLastBlock.
    if (final && cuts != 0) cuts--;
    uint32_t from = 0;
    for (uint32_t k = 0; k < cuts; k++) {
        uint32_t to = e.cuts[k];
        CountRange(e.tokens, from, to, &e.blockCounts);
        PlanBlock(e.blockCounts, e.shape, &e.plan);
        WriteBlock(e.out, e.tokens + from, to - from, e.shape, e.plan);
        if (e.out.Failed() || e.out.BytesSoFar() > e.giveUpAbove) return false;
        from = to;
    }
    memmove(e.tokens, e.tokens + from, (e.tokenCount - from) * sizeof(Token));
    e.tokenCount -= from;
    return true;
}

bool WriteLastBlock(LhEncoder& e, bool endsStream, uint32_t startBit) {
    if (e.tokenCount == 0) return true;
    CountRange(e.tokens, 0, e.tokenCount, &e.blockCounts);
    if (endsStream) {
        PlanLastBlock(startBit + e.out.BitsSoFar(), &e.blockCounts, e.shape, &e.plan);
    } else {
        PlanBlock(e.blockCounts, e.shape, &e.plan);
    }
    WriteBlock(e.out, e.tokens, e.tokenCount, e.shape, e.plan);
    e.tokenCount = 0;
    return !e.out.Failed() && e.out.BytesSoFar() <= e.giveUpAbove;
}

}  // namespace lh_encode
