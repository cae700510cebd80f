// The priced parser: every match the finder offers at every position of a
// segment, and the cheapest way through the segment by the price model,
// parsed again with the prices of its own previous parse. One set of prices
// fits a segment that mixes code and tables badly: where the profile asks,
// each block of the segment is then parsed again with its own.
#include <string.h>

#include "lha/encode/encoder_core.h"

namespace lh_encode {

namespace {

uint32_t Limit(const LhEncoder& e, uint32_t pos) {
    uint32_t left = e.end - pos;
    return left < uint32_t(kMaxMatch) ? left : uint32_t(kMaxMatch);
}

void CountTokens(const Token* tokens, uint32_t n, BlockCounts* counts) {
    counts->Clear();
    for (uint32_t i = 0; i < n; i++) counts->Add(tokens[i]);
}

// Cheapest path through [from, from + n) of the segment at start, with the
// prices. Writes its tokens at out and returns how many.
uint32_t CheapestPath(LhEncoder& e, uint32_t start, uint32_t from, uint32_t n, Token* out) {
    const Prices& pr = e.prices;
    uint32_t* cost = e.cost;
    cost[0] = 0;
    for (uint32_t i = 1; i <= n; i++) cost[i] = 0xFFFFFFFFu;
    const uint8_t* data = e.finder.At(start + from);
    const uint32_t* matchFirst = e.matchFirst + from;
    const uint16_t* matchCount = e.matchCount + from;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = cost[i];
        uint32_t lit = c + pr.c[data[i]];
        if (lit < cost[i + 1]) {
            cost[i + 1] = lit;
            e.fromLength[i + 1] = 1;
        }
        uint32_t count = matchCount[i];
        if (count == 0) continue;
        const Match* m = &e.matches[matchFirst[i]];
        // A forced match that runs past the end is weighed as any other.
        if ((count & kForced) && m->length <= n - i) {
            uint32_t to = i + m->length;
            uint32_t price = c + pr.c[256 + m->length - kMinMatch] + pr.slot[PositionSlot(m->p)];
            if (price < cost[to]) {
                cost[to] = price;
                e.fromLength[to] = m->length;
                e.fromP[to] = m->p;
            }
            continue;
        }
        count &= ~uint32_t(kForced);
        uint32_t shorter = kMinMatch - 1;
        for (uint32_t k = 0; k < count; k++) {
            uint32_t length = m[k].length;
            if (length > n - i) length = n - i;
            uint32_t base = c + pr.slot[PositionSlot(m[k].p)];
            for (uint32_t l = shorter + 1; l <= length; l++) {
                uint32_t price = base + pr.c[256 + l - kMinMatch];
                if (price < cost[i + l]) {
                    cost[i + l] = price;
                    e.fromLength[i + l] = static_cast<uint16_t>(l);
                    e.fromP[i + l] = m[k].p;
                }
            }
            shorter = length;
            if (length < m[k].length) break;
        }
    }
    uint32_t steps = 0;
    for (uint32_t i = n; i > 0; i -= e.fromLength[i]) steps++;
    uint32_t k = steps;
    for (uint32_t i = n; i > 0; i -= e.fromLength[i]) {
        Token& t = out[--k];
        if (e.fromLength[i] == 1) {
            t.code = data[i - 1];
            t.p = 0;
        } else {
            t.code = static_cast<uint16_t>(256 + e.fromLength[i] - kMinMatch);
            t.p = e.fromP[i];
        }
    }
    return steps;
}

// Longest match everywhere: the first statistics of an entry.
uint32_t LongestPath(LhEncoder& e, uint32_t start, uint32_t n) {
    const uint8_t* data = e.finder.At(start);
    Token* out = e.tokens + e.tokenCount;
    uint32_t steps = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t count = e.matchCount[i] & ~kForced;
        if (count != 0) {
            const Match& m = e.matches[e.matchFirst[i] + count - 1];
            uint32_t length = m.length < n - i ? m.length : n - i;
            if (length >= uint32_t(kMinMatch) && !(length == kMinMatch && m.p >= kTooFarForThree)) {
                out[steps].code = static_cast<uint16_t>(256 + length - kMinMatch);
                out[steps++].p = m.p;
                i += length;
                continue;
            }
        }
        out[steps].code = data[i];
        out[steps++].p = 0;
        i++;
    }
    return steps;
}

uint32_t TokenLength(const Token& t) { return t.code < 256 ? 1 : uint32_t(t.code) - 256 + kMinMatch; }

// The segment's steps tokens (at e.tokens + e.tokenCount) cut into blocks,
// and each block parsed again with prices from its own counts for as long
// as that makes it smaller. Returns the new number of tokens.
uint32_t ParseBlocksAgain(LhEncoder& e, uint32_t start, uint32_t steps) {
    Token* seg = e.tokens + e.tokenCount;
    memcpy(e.segmentTokens, seg, steps * sizeof(Token));
    uint32_t blocks = ChooseCutsByCost(e, e.segmentTokens, steps, e.segmentCuts);
    uint32_t written = 0, from = 0, position = 0;
    for (uint32_t b = 0; b < blocks; b++) {
        uint32_t to = e.segmentCuts[b];
        uint32_t length = 0;
        for (uint32_t i = from; i < to; i++) length += TokenLength(e.segmentTokens[i]);
        uint32_t count = to - from;
        memcpy(seg + written, e.segmentTokens + from, count * sizeof(Token));
        CountTokens(seg + written, count, &e.blockCounts);
        uint64_t bits = BlockBits(e.blockCounts, e.shape);
        for (int pass = 0; pass < e.profile.blockPasses; pass++) {
            MakePrices(e.blockCounts, e.shape.positionSlots, &e.prices);
            uint32_t trial = CheapestPath(e, start, position, length, e.trialTokens);
            CountTokens(e.trialTokens, trial, &e.mergedCounts);
            uint64_t trialBits = BlockBits(e.mergedCounts, e.shape);
            if (trialBits >= bits) break;
            bits = trialBits;
            count = trial;
            memcpy(seg + written, e.trialTokens, count * sizeof(Token));
            e.blockCounts = e.mergedCounts;
        }
        written += count;
        position += length;
        from = to;
    }
    return written;
}

}  // namespace

void ParsePriced(LhEncoder& e, uint32_t stop) {
    MatchFinder& f = e.finder;
    uint32_t start = e.pos;
    uint32_t pos = start;
    uint32_t used = 0;
    Match skipped[kMaxMatchesPerPosition];
    const bool trees = e.profile.parser == kPricedTrees;
    // Blocks parsed again by their own prices gain from a longer stretch
    // of data to cut (programs 0.07% smaller, once cut twice).
    const uint32_t segment = e.profile.blockPasses != 0 ? kOptimalSegment : kOptimalSegment / 2;
    const uint32_t capacity = kMatchesPerPosition * segment;
    while (pos < stop && pos - start < segment && used + kMaxMatchesPerPosition <= capacity) {
        uint32_t i = pos - start;
        uint32_t limit = Limit(e, pos);
        e.matchFirst[i] = used;
        if (limit < uint32_t(kMinMatch)) {
            e.matchCount[i] = 0;
            pos++;
            continue;
        }
        uint32_t found = trees ? f.TreeSearchInsert(pos, limit, &e.matches[used])
                               : f.ChainCollectInsert(pos, limit, &e.matches[used]);
        uint32_t longest = found ? e.matches[used + found - 1].length : 0;
        if (longest >= f.niceLength) {
            e.matches[used] = e.matches[used + found - 1];
            e.matchCount[i] = 1 | kForced;
            used++;
            for (uint32_t k = 1; k < longest; k++) {
                e.matchCount[i + k] = 0;
                uint32_t left = Limit(e, pos + k);
                if (left < uint32_t(kMinMatch)) continue;
                if (trees) {
                    f.TreeSearchInsert(pos + k, left, skipped);
                } else {
                    f.ChainInsert(pos + k);
                }
            }
            pos += longest;
            continue;
        }
        e.matchCount[i] = static_cast<uint16_t>(found);
        used += found;
        pos++;
    }
    uint32_t n = pos - start;

    if (!e.haveStats) {
        uint32_t steps = LongestPath(e, start, n);
        CountTokens(e.tokens + e.tokenCount, steps, &e.stats);
        e.haveStats = true;
    }
    uint32_t steps = 0;
    for (int pass = 0; pass < e.profile.passes; pass++) {
        MakePrices(e.stats, e.shape.positionSlots, &e.prices);
        steps = CheapestPath(e, start, 0, n, e.tokens + e.tokenCount);
        CountTokens(e.tokens + e.tokenCount, steps, &e.stats);
    }
    if (e.profile.blockPasses != 0 && steps != 0) {
        // Cut again after the new parses: the blocks move with them.
        for (int round = 0; round < 2; round++) steps = ParseBlocksAgain(e, start, steps);
        CountTokens(e.tokens + e.tokenCount, steps, &e.stats);
    }
    e.tokenCount += steps;
    e.pos = pos;
}

}  // namespace lh_encode
