// The quick parser: the longest match of a short chain walk at each
// position, taken unless the next position (or the one after) has a match
// worth the literals in front of it.
#include "lha/encode/encoder_core.h"

namespace lh_encode {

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

}  // namespace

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

}  // namespace lh_encode
