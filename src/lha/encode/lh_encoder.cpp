#include "lha/encode/lh_encoder.h"
#include "lha/encode/lh_encoder_testing.h"

#include <stdlib.h>
#include <string.h>

#include "lha/encode/bit_writer.h"
#include "lha/encode/block_writer.h"
#include "lha/encode/huffman.h"
#include "lha/encode/match_finder.h"

using namespace lh_encode;

namespace {

// kPriced parses by price over all matches of hash chains, kPricedTrees
// over those of binary trees, which find more but cost more to keep.
enum Parser : uint8_t { kLazy, kPriced, kPricedTrees };

struct Profile {
    Parser parser;
    uint8_t hashBits;
    uint16_t depth;       // candidates per position
    uint16_t nice;        // a match this long is taken at once
    uint16_t lazyBelow;   // lazy: look further only below this length
    uint8_t lazySteps;    // lazy: positions looked at ahead (1 or 2)
    uint8_t passes;       // optimal: parses of each segment with updated prices
    uint16_t blockUnit;   // tokens per step of the block splitter
    uint8_t blockSpan;    // steps it looks ahead
};

// Index = effort; numbers from the corpus of bench/encode (C headers and
// shared libraries). Even effort 1 matches lazily: greedy matching wrote
// 2-4% more, more than the Java library, for little time saved. 1 to 6
// search hash chains, deeper and with a second look-ahead step as the
// effort grows (6 takes about 1.4x the time of 1 and writes 1.5% less).
// 7 to 9 parse by price: 7 over every match of 16 chain candidates (2.5x
// the time of 6, 1.4% less), 8 and 9 over binary trees, which find more
// per unit of time once searches go deep (9: 5x the time of 6, 2.6% less).
// Price parsing over chains as short as effort 6's wrote no less than
// lazy matching, in twice the time.
const Profile kProfiles[10] = {
    // parser, hash bits, depth, nice, lazyBelow, lazySteps, passes, block unit, span
    {kLazy, 16, 48, 128, 64, 2, 0, 2048, 8},  // 0: effort 0 means 6
    {kLazy, 15, 8, 64, 32, 1, 0, 4096, 4},
    {kLazy, 15, 12, 64, 32, 1, 0, 4096, 4},
    {kLazy, 16, 16, 96, 48, 1, 0, 2048, 8},
    {kLazy, 16, 24, 128, 64, 2, 0, 2048, 8},
    {kLazy, 16, 32, 128, 64, 2, 0, 2048, 8},
    {kLazy, 16, 48, 128, 64, 2, 0, 2048, 8},
    {kPriced, 16, 16, 64, 0, 0, 1, 1024, 4},
    {kPricedTrees, 16, 24, 96, 0, 0, 2, 1024, 4},
    {kPricedTrees, 16, 32, 128, 0, 0, 3, 1024, 4},
};

// A 3-byte match this far back costs more than three literals.
const uint32_t kTooFarForThree = 4096;

const uint32_t kLookahead = 128 * 1024;        // fresh input held beyond the window
const uint32_t kBufferData = MatchFinder::kMaxWindow + kLookahead;
const uint32_t kBufferSlack = 16;              // word-wide compares and hashes read past the end
const uint32_t kFlushAt = 128 * 1024;          // tokens gathered before blocks are chosen
const uint32_t kTokenCapacity = kFlushAt + kLookahead + kMaxMatch + kMaxBlockCodes;
const uint32_t kOptimalSegment = 32 * 1024;    // positions the optimal parser plans at once
const uint32_t kSegmentSlots = kOptimalSegment + kMaxMatch + 1;
const uint32_t kMatchCapacity = 8 * kOptimalSegment;
const uint32_t kMaxMatchesPerPosition = kMaxMatch;
// Fresh positions start here, past every window, so 0 always means "none".
const uint32_t kFirstPosition = MatchFinder::kMaxWindow + 1;
const uint32_t kRebaseAbove = 0xC0000000u;
const uint16_t kForced = 0x8000;  // segment position whose one match must be taken

// Prices in sixteenths of a bit.
struct Prices {
    uint32_t c[kNumCodes];
    uint32_t slot[kMaxPositionSlots];  // slot code and its extra bits
};

// 16 * log2(x) for x >= 1, from the exponent and four squarings of the
// mantissa: integers only, so prices (and output) are the same everywhere.
uint32_t Log2x16(uint32_t x) {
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

uint32_t SymbolPrice(uint32_t count, uint32_t logTotal) {
    // An unused symbol would need a long code (and a table entry).
    uint32_t price = count != 0 ? logTotal - Log2x16(count) : logTotal + 32;
    if (price < 16) price = 16;
    if (price > 16 * kMaxCodeLength) price = 16 * kMaxCodeLength;
    return price;
}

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

}  // namespace

struct LhEncoder {
    MatchFinder finder;
    Profile profile;
    StreamShape shape;
    uint64_t giveUpAbove;

    uint8_t* buffer;  // kBufferData + kBufferSlack
    uint32_t end;     // position after the last byte read
    uint32_t pos;     // next position to parse
    uint32_t nextEntry;
    bool eof;
    // Lazy parser: the match already found (and inserted) at pos when a
    // segment ended on it.
    Match pending;
    bool hasPending;

    Token* tokens;
    uint32_t tokenCount;

    // Optimal parser: matches of the segment's positions, and the
    // cheapest way found to each position.
    Match* matches;
    uint32_t* matchFirst;
    uint16_t* matchCount;
    uint32_t* cost;
    uint16_t* fromLength;
    uint16_t* fromP;
    BlockCounts stats;
    bool haveStats;
    Prices prices;

    BlockCounts unitCounts, blockCounts, mergedCounts, aheadCounts;
    BlockPlan plan;
    BitWriter out;
};

namespace {

void EmitLiteral(LhEncoder& e, uint8_t byte) {
    Token& t = e.tokens[e.tokenCount++];
    t.code = byte;
    t.p = 0;
}

void EmitMatch(LhEncoder& e, uint32_t length, uint32_t p) {
    Token& t = e.tokens[e.tokenCount++];
    t.code = static_cast<uint16_t>(256 + length - kMinMatch);
    t.p = static_cast<uint16_t>(p);
}

uint32_t Limit(const LhEncoder& e, uint32_t pos) {
    uint32_t left = e.end - pos;
    return left < uint32_t(kMaxMatch) ? left : uint32_t(kMaxMatch);
}

Match FindForQuickParse(LhEncoder& e, uint32_t pos) {
    uint32_t limit = Limit(e, pos);
    Match m = e.finder.ChainSearch(pos, limit, kTooFarForThree);
    if (m.length == kMinMatch && m.p >= kTooFarForThree) m.length = 0;
    if (limit >= uint32_t(kMinMatch)) e.finder.ChainInsert(pos);
    return m;
}

void InsertRange(LhEncoder& e, uint32_t from, uint32_t to) {
    if (to > e.end - kMinMatch + 1) to = e.end - kMinMatch + 1;
    for (uint32_t p = from; p < to; p++) e.finder.ChainInsert(p);
}

// Is b, one byte later, worth a literal in front of it instead of taking a?
// Rough bit values: a literal ~6 bits, a match ~8 bits plus its extra
// position bits, so each byte a match covers saves ~6 bits.
int MatchValue(Match m) { return 6 * int(m.length) - 8 - SlotExtraBits(PositionSlot(m.p)); }

bool BetterLater(Match a, Match b) { return MatchValue(b) > MatchValue(a) + 3; }

// Takes the match at pos unless the one at pos + 1 (or, with lazySteps 2,
// at pos + 2) is worth the literals in front of it.
void ParseLazy(LhEncoder& e, uint32_t stop) {
    uint32_t pos = e.pos;
    Match cur = e.hasPending ? e.pending : FindForQuickParse(e, pos);
    e.hasPending = false;
    while (pos < stop) {
        if (cur.length < kMinMatch) {
            EmitLiteral(e, *e.finder.At(pos));
            pos++;
            if (pos < stop) cur = FindForQuickParse(e, pos);
            continue;
        }
        uint32_t inserted = pos + 1;  // positions below this are in the chains
        if (cur.length < e.profile.lazyBelow && pos + 1 < e.end) {
            Match next = FindForQuickParse(e, pos + 1);
            inserted = pos + 2;
            if (BetterLater(cur, next)) {
                EmitLiteral(e, *e.finder.At(pos));
                pos++;
                cur = next;
                if (pos >= stop) {
                    e.pending = next;
                    e.hasPending = true;
                }
                continue;
            }
            if (e.profile.lazySteps > 1 && pos + 2 < e.end) {
                Match after = FindForQuickParse(e, pos + 2);
                inserted = pos + 3;
                if (MatchValue(after) > MatchValue(cur) + 6) {
                    // Two literals, then the match at pos + 2.
                    EmitLiteral(e, *e.finder.At(pos));
                    EmitLiteral(e, *e.finder.At(pos + 1));
                    pos += 2;
                    cur = after;
                    if (pos >= stop) {
                        e.pending = after;
                        e.hasPending = true;
                    }
                    continue;
                }
            }
        }
        EmitMatch(e, cur.length, cur.p);
        InsertRange(e, inserted, pos + cur.length);
        pos += cur.length;
        if (pos < stop) cur = FindForQuickParse(e, pos);
    }
    e.pos = pos;
}

// ---- optimal parsing

void CountTokens(const Token* tokens, uint32_t n, BlockCounts* counts) {
    counts->Clear();
    for (uint32_t i = 0; i < n; i++) counts->Add(tokens[i]);
}

// Cheapest path through [0, n) of the segment at start, with the prices.
// Writes its tokens at e.tokens + e.tokenCount and returns how many.
uint32_t CheapestPath(LhEncoder& e, uint32_t start, uint32_t n) {
    const Prices& pr = e.prices;
    uint32_t* cost = e.cost;
    cost[0] = 0;
    for (uint32_t i = 1; i <= n; i++) cost[i] = 0xFFFFFFFFu;
    const uint8_t* data = e.finder.At(start);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = cost[i];
        uint32_t lit = c + pr.c[data[i]];
        if (lit < cost[i + 1]) {
            cost[i + 1] = lit;
            e.fromLength[i + 1] = 1;
        }
        uint32_t count = e.matchCount[i];
        if (count == 0) continue;
        const Match* m = &e.matches[e.matchFirst[i]];
        if (count & kForced) {
            uint32_t to = i + m->length;
            uint32_t price = c + pr.c[256 + m->length - kMinMatch] + pr.slot[PositionSlot(m->p)];
            if (price < cost[to]) {
                cost[to] = price;
                e.fromLength[to] = m->length;
                e.fromP[to] = m->p;
            }
            continue;
        }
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
    Token* out = e.tokens + e.tokenCount;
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

void ParseOptimal(LhEncoder& e, uint32_t stop) {
    MatchFinder& f = e.finder;
    uint32_t start = e.pos;
    uint32_t pos = start;
    uint32_t used = 0;
    Match skipped[kMaxMatchesPerPosition];
    const bool trees = e.profile.parser == kPricedTrees;
    while (pos < stop && pos - start < kOptimalSegment &&
           used + kMaxMatchesPerPosition <= kMatchCapacity) {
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
        steps = CheapestPath(e, start, n);
        CountTokens(e.tokens + e.tokenCount, steps, &e.stats);
    }
    e.tokenCount += steps;
    e.pos = pos;
}

// ---- blocks

// planned: e.plan already holds the plan of these counts.
bool WriteTokens(LhEncoder& e, uint32_t from, uint32_t to, const BlockCounts& counts, bool planned = false) {
    if (!planned) PlanBlock(counts, e.shape, &e.plan);
    WriteBlock(e.out, e.tokens + from, to - from, e.shape, e.plan);
    return !e.out.Failed() && e.out.BytesSoFar() <= e.giveUpAbove;
}

void CountRange(const LhEncoder& e, uint32_t from, uint32_t to, BlockCounts* counts) {
    CountTokens(e.tokens + from, to - from, counts);
}

// Readers disagree on how a stream may end. jlha drops the last code when
// it ends exactly at a byte boundary, and bsdtar refuses a stream with 8 or
// more bits after its last code. So the last code must end inside a byte,
// and the zero bits that fill that byte are the only padding. When the last
// block would end on a boundary, one unused symbol gets a code after all
// (counted once, never written): that changes the table, and so the length
// of the block, by a few bits. Trying the unused symbols in turn, one soon
// gives a length that ends inside a byte. Returns whether e.plan is the
// plan of the counts it leaves (most small entries need no other).
bool MakeLastBlockEndMidByte(LhEncoder& e, BlockCounts* counts) {
    uint64_t at = e.out.BitsSoFar();
    PlanBlock(*counts, e.shape, &e.plan);
    if ((at + e.plan.headerBits + e.plan.bodyBits) % 8 != 0) return true;
    for (int i = 0; i < kNumCodes + e.shape.positionSlots; i++) {
        uint32_t* count = i < kNumCodes ? &counts->c[kNumCodes - 1 - i] : &counts->p[i - kNumCodes];
        if (*count != 0) continue;
        *count = 1;
        PlanBlock(*counts, e.shape, &e.plan);
        int slot = i - kNumCodes;
        uint64_t phantomBits = i < kNumCodes ? e.plan.cLength[kNumCodes - 1 - i]
                                             : e.plan.pLength[slot] + SlotExtraBits(slot);
        if ((at + e.plan.headerBits + e.plan.bodyBits - phantomBits) % 8 != 0) return true;
        *count = 0;
    }
    return false;
}

// Cuts the gathered tokens into blocks. The block grows one step of
// blockUnit tokens at a time; before each step, the next blockSpan steps
// are weighed as a block of their own: when two blocks with their own
// tables cost fewer bits than one, the block ends here. Looking further
// than one step lets a change in the data show through the cost of a new
// table. All blocks are written except, unless this is the end, the last,
// which may still grow with the tokens to come.
bool FlushBlocks(LhEncoder& e, bool final) {
    uint32_t n = e.tokenCount;
    if (n == 0) return true;
    const Token* t = e.tokens;
    uint32_t unit = e.profile.blockUnit;
    uint32_t span = unit * e.profile.blockSpan;
    if (span > kMaxBlockCodes) span = kMaxBlockCodes;
    uint32_t start = 0;
    uint32_t blockEnd = unit < n ? unit : n;
    CountRange(e, 0, blockEnd, &e.blockCounts);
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
            split = BlockBits(e.blockCounts, e.shape) + BlockBits(ahead, e.shape) <
                    BlockBits(e.mergedCounts, e.shape);
        }
        CountRange(e, blockEnd, stepEnd, &e.unitCounts);
        if (split) {
            if (!WriteTokens(e, start, blockEnd, e.blockCounts)) return false;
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
    if (final) {
        bool planned = MakeLastBlockEndMidByte(e, &e.blockCounts);
        if (!WriteTokens(e, start, n, e.blockCounts, planned)) return false;
        e.tokenCount = 0;
    } else {
        memmove(e.tokens, e.tokens + start, (n - start) * sizeof(Token));
        e.tokenCount = n - start;
    }
    return true;
}

// ---- input

// Keeps one window of history before e.pos and fills the rest of the
// buffer. Always filling it completely makes where segments end depend on
// the input alone, not on how the source cuts its reads.
bool Refill(LhEncoder& e, ByteSource& input, uint64_t* inputBytes) {
    MatchFinder& f = e.finder;
    uint32_t keepFrom = e.pos - f.base > f.window ? e.pos - f.window : f.base;
    if (keepFrom > f.base) {
        memmove(e.buffer, e.buffer + (keepFrom - f.base), e.end - keepFrom);
        f.base = keepFrom;
    }
    while (!e.eof && e.end - f.base < kBufferData) {
        uint32_t room = kBufferData - (e.end - f.base);
        int32_t got = input.Read(e.buffer + (e.end - f.base), room);
        if (got < 0) return false;
        if (got == 0) {
            e.eof = true;
        } else {
            e.end += static_cast<uint32_t>(got);
            *inputBytes += static_cast<uint32_t>(got);
        }
    }
    return true;
}

void Rebase(LhEncoder& e) {
    // Chain and tree slots are positions modulo the window: moving by whole
    // windows keeps every position in its slot.
    uint32_t delta = (e.pos - kFirstPosition) & ~(MatchFinder::kMaxWindow - 1);
    e.finder.Rebase(delta);
    e.finder.base -= delta;
    e.end -= delta;
    e.pos -= delta;
}

}  // namespace

LhEncoder* NewLhEncoder() {
    LhEncoder* e = static_cast<LhEncoder*>(calloc(1, sizeof(LhEncoder)));
    if (e == nullptr) return nullptr;
    e->buffer = static_cast<uint8_t*>(calloc(kBufferData + kBufferSlack, 1));
    e->finder.head = static_cast<uint32_t*>(calloc(size_t(1) << MatchFinder::kMaxHashBits, 4));
    e->finder.chain = static_cast<uint32_t*>(calloc(MatchFinder::kMaxWindow, 4));
    e->finder.head3 = static_cast<uint32_t*>(calloc(size_t(1) << MatchFinder::kHash3Bits, 4));
    e->finder.tree = static_cast<uint32_t*>(calloc(2 * size_t(MatchFinder::kMaxWindow), 4));
    e->tokens = static_cast<Token*>(malloc(kTokenCapacity * sizeof(Token)));
    e->matches = static_cast<Match*>(malloc(kMatchCapacity * sizeof(Match)));
    e->matchFirst = static_cast<uint32_t*>(malloc(kSegmentSlots * sizeof(uint32_t)));
    e->matchCount = static_cast<uint16_t*>(malloc(kSegmentSlots * sizeof(uint16_t)));
    e->cost = static_cast<uint32_t*>(malloc(kSegmentSlots * sizeof(uint32_t)));
    e->fromLength = static_cast<uint16_t*>(malloc(kSegmentSlots * sizeof(uint16_t)));
    e->fromP = static_cast<uint16_t*>(malloc(kSegmentSlots * sizeof(uint16_t)));
    e->nextEntry = kFirstPosition;
    if (!e->buffer || !e->finder.head || !e->finder.head3 || !e->finder.chain || !e->finder.tree || !e->tokens ||
        !e->matches || !e->matchFirst || !e->matchCount || !e->cost || !e->fromLength || !e->fromP) {
        DeleteLhEncoder(e);
        return nullptr;
    }
    return e;
}

void DeleteLhEncoder(LhEncoder* e) {
    if (e == nullptr) return;
    free(e->buffer);
    free(e->finder.head);
    free(e->finder.head3);
    free(e->finder.chain);
    free(e->finder.tree);
    free(e->tokens);
    free(e->matches);
    free(e->matchFirst);
    free(e->matchCount);
    free(e->cost);
    free(e->fromLength);
    free(e->fromP);
    free(e);
}

void LhEncoderMovePositionsForTest(LhEncoder& e, uint32_t ahead) {
    e.nextEntry = kRebaseAbove - ahead + 1;
}

uint64_t EncoderMemoryBytes(const LhEncoder&) {
    return sizeof(LhEncoder) + kBufferData + kBufferSlack +
           (uint64_t(1) << MatchFinder::kMaxHashBits) * 4 + (uint64_t(1) << MatchFinder::kHash3Bits) * 4 +
           uint64_t(MatchFinder::kMaxWindow) * 4 * 3 +
           uint64_t(kTokenCapacity) * sizeof(Token) + uint64_t(kMatchCapacity) * sizeof(Match) +
           uint64_t(kSegmentSlots) * (4 + 2 + 4 + 2 + 2);
}

LhEncodeResult EncodeLh(LhEncoder& e, ByteSource& input, ByteSink& output,
                        const LhEncodeSettings& settings, const CancelToken* cancel,
                        LhEncodeListener* progress) {
    LhEncodeResult result = {LhEncodeStatus::kOk, 0, 0, 0};
    int bits = settings.windowBits;
    if (bits != 13 && bits != 15 && bits != 16) {
        result.status = LhEncodeStatus::kBadSettings;
        return result;
    }
    int effort = settings.effort == 0 ? 6 : settings.effort > 9 ? 9 : settings.effort;
    e.profile = kProfiles[effort];
    e.shape = ShapeFor(bits);
    e.giveUpAbove = settings.giveUpAbove;

    MatchFinder& f = e.finder;
    f.data = e.buffer;
    f.window = 1u << bits;
    f.hashShift = 32 - e.profile.hashBits;
    f.slotMask = f.window - 1;
    f.maxDepth = e.profile.depth;
    f.niceLength = e.profile.nice;

    // Start past everything a previous entry left in the tables.
    if (e.nextEntry > kRebaseAbove) {
        memset(f.head, 0, (size_t(1) << MatchFinder::kMaxHashBits) * 4);
        memset(f.head3, 0, (size_t(1) << MatchFinder::kHash3Bits) * 4);
        memset(f.chain, 0, size_t(MatchFinder::kMaxWindow) * 4);
        memset(f.tree, 0, 2 * size_t(MatchFinder::kMaxWindow) * 4);
        e.nextEntry = kFirstPosition;
    }
    e.pos = e.nextEntry;
    e.end = e.pos;
    f.base = e.pos;
    e.eof = false;
    e.tokenCount = 0;
    e.haveStats = false;
    e.hasPending = false;
    e.out.Start(&output);

    auto finish = [&](LhEncodeStatus status) {
        e.nextEntry = e.end + MatchFinder::kMaxWindow + 1;
        result.status = status;
        result.outputBytes = e.out.BytesSoFar();
        if (e.out.Failed()) {
            result.status = LhEncodeStatus::kWriteFailed;
            result.error = e.out.Error();
        } else if (status == LhEncodeStatus::kOk && result.outputBytes > e.giveUpAbove) {
            result.status = LhEncodeStatus::kDidNotShrink;
        }
        return result;
    };

    uint64_t nextReport = kLhProgressStep;
    for (;;) {
        if (cancel != nullptr && cancel->Cancelled()) return finish(LhEncodeStatus::kCancelled);
        // Parsed is as far as this stream has got: what was read beyond it
        // is still waiting in the buffer.
        if (progress != nullptr) {
            uint64_t done = result.inputBytes - (e.end - e.pos);
            if (done >= nextReport) {
                progress->InputDone(done);
                nextReport = done + kLhProgressStep;
            }
        }
        if (!Refill(e, input, &result.inputBytes)) return finish(LhEncodeStatus::kReadFailed);
        if (e.pos > kRebaseAbove) Rebase(e);
        if (e.pos >= e.end) break;
        uint32_t stop = e.eof ? e.end : e.end - (kMaxMatch + 8);
        switch (e.profile.parser) {
            case kLazy: ParseLazy(e, stop); break;
            case kPriced:
            case kPricedTrees: ParseOptimal(e, stop); break;
        }
        if (e.tokenCount >= kFlushAt && !FlushBlocks(e, false)) {
            return finish(e.out.Failed() ? LhEncodeStatus::kWriteFailed : LhEncodeStatus::kDidNotShrink);
        }
    }
    if (!FlushBlocks(e, true)) {
        return finish(e.out.Failed() ? LhEncodeStatus::kWriteFailed : LhEncodeStatus::kDidNotShrink);
    }
    e.out.Finish();
    if (progress != nullptr) progress->InputDone(result.inputBytes);
    return finish(LhEncodeStatus::kOk);
}
