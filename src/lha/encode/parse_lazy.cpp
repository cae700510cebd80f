// The quick parser: the longest match of a short chain walk at each
// position, taken unless the next position (or the one after) has a match
// worth the literals in front of it.
#include "lha/encode/encoder_core.h"

namespace lh_encode {

namespace {

// Tokens counted before the prices are made (and made again): fewer give
// prices that follow chance.
const uint32_t kPriceEvery = 1024;

void Count(LhEncoder& e, const Token& t) {
    e.stats.Add(t);
    if (++e.lazyCounted < kPriceEvery) return;
    MakePrices(e.stats, e.shape.positionSlots, &e.prices);
    uint64_t bits = 0, literals = 0;
    for (int i = 0; i < 256; i++) {
        bits += uint64_t(e.stats.c[i]) * e.prices.c[i];
        literals += e.stats.c[i];
    }
    e.literalPrice = literals != 0 ? static_cast<uint32_t>(bits / literals) : 16 * 8;
    // Halving lets the prices follow the data as it changes.
    for (int i = 0; i < kNumCodes; i++) e.stats.c[i] >>= 1;
    for (int i = 0; i < kMaxPositionSlots; i++) e.stats.p[i] >>= 1;
    e.lazyCounted = 0;
    e.lazyPriced = true;
}

void EmitLiteral(LhEncoder& e, uint8_t byte) {
    Token& t = e.tokens[e.tokenCount++];
    t.code = byte;
    t.p = 0;
    Count(e, t);
}

void EmitMatch(LhEncoder& e, uint32_t length, uint32_t p) {
    Token& t = e.tokens[e.tokenCount++];
    t.code = static_cast<uint16_t>(256 + length - kMinMatch);
    t.p = static_cast<uint16_t>(p);
    Count(e, t);
}

uint32_t Limit(const LhEncoder& e, uint32_t pos) {
    uint32_t left = e.end - pos;
    return left < uint32_t(kMaxMatch) ? left : uint32_t(kMaxMatch);
}

// Bits a match saves over literals, in sixteenths of a bit. Until prices
// are made: a literal ~6 bits, a match ~8 bits plus its extra position
// bits, so each byte a match covers saves ~6 bits.
int MatchValue(const LhEncoder& e, Match m) {
    if (m.length < kMinMatch) return 0;
    if (!e.lazyPriced) return 16 * (6 * int(m.length) - 8 - SlotExtraBits(PositionSlot(m.p)));
    return int(m.length * e.literalPrice) - int(e.prices.c[256 + m.length - kMinMatch] + e.prices.slot[PositionSlot(m.p)]);
}

Match FindForQuickParse(LhEncoder& e, uint32_t pos, uint32_t depth) {
    uint32_t limit = Limit(e, pos);
    // Once priced, a far 3-byte match may pay: on data whose literals are
    // dear (already compressed, machine code) it often does.
    uint32_t near = e.lazyPriced ? e.finder.window : kTooFarForThree;
    Match m = e.finder.ChainSearch(pos, limit, near, depth);
    if (m.length == kMinMatch && (e.lazyPriced ? MatchValue(e, m) <= 0 : m.p >= kTooFarForThree)) m.length = 0;
    if (limit >= uint32_t(kMinMatch)) e.finder.ChainInsert(pos);
    return m;
}

void InsertRange(LhEncoder& e, uint32_t from, uint32_t to) {
    if (to > e.end - kMinMatch + 1) to = e.end - kMinMatch + 1;
    for (uint32_t p = from; p < to; p++) e.finder.ChainInsert(p);
}

// Is b, one byte later, worth a literal in front of it instead of taking a?
bool BetterLater(const LhEncoder& e, Match a, Match b) { return MatchValue(e, b) > MatchValue(e, a) + 16 * 3; }

}  // namespace

void ResetLazyPrices(LhEncoder& e) {
    e.stats.Clear();
    e.lazyCounted = 0;
    e.lazyPriced = false;
}

void ParseLazy(LhEncoder& e, uint32_t stop) {
    uint32_t pos = e.pos;
    Match cur = e.hasPending ? e.pending : FindForQuickParse(e, pos, e.finder.maxDepth);
    e.hasPending = false;
    while (pos < stop) {
        if (cur.length < kMinMatch) {
            EmitLiteral(e, *e.finder.At(pos));
            pos++;
            if (pos < stop) cur = FindForQuickParse(e, pos, e.finder.maxDepth);
            continue;
        }
        uint32_t inserted = pos + 1;  // positions below this are in the chains
        if (cur.length < e.profile.lazyBelow && pos + 1 < e.end) {
            uint32_t depth = cur.length >= e.profile.good ? e.finder.maxDepth >> 2 : e.finder.maxDepth;
            Match next = FindForQuickParse(e, pos + 1, depth);
            inserted = pos + 2;
            if (BetterLater(e, cur, next)) {
                EmitLiteral(e, *e.finder.At(pos));
                pos++;
                cur = next;
                if (pos >= stop) {
                    e.pending = next;
                    e.hasPending = true;
                }
                continue;
            }
            // A second step pays where the first came close; on machine
            // code most first steps miss by far, and a second search there
            // cost time and took more detours through literals than it saved.
            // Effort 1 asks for 4 bits instead of 8: a quarter of the
            // second searches, for 0.14% more on prose and less than 0.01%
            // either way on the other trees.
            uint32_t within = e.profile.secondWithin;
            if (within != 0 && pos + 2 < e.end && MatchValue(e, next) + 16 * int(within) > MatchValue(e, cur)) {
                Match after = FindForQuickParse(e, pos + 2, depth);
                inserted = pos + 3;
                if (MatchValue(e, after) > MatchValue(e, cur) + 16 * 6) {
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
        if (pos < stop) cur = FindForQuickParse(e, pos, e.finder.maxDepth);
    }
    e.pos = pos;
}

}  // namespace lh_encode
