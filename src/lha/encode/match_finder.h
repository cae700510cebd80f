// Finding earlier occurrences of the bytes at a position: hash chains for
// the quick parsers, binary trees for the parser that wants every useful
// match length.
//
// Positions are 32-bit numbers that only grow while an encoder lives: each
// entry starts more than a window past the previous one, so everything left
// in the tables from earlier entries (and the value 0, "nothing") is always
// too far away to be taken, and the tables never need clearing. Before the
// numbers could overflow, Rebase() moves everything down.
#pragma once

#include <stdint.h>

namespace lh_encode {

struct Match {
    uint16_t length;
    uint16_t p;  // distance - 1
};

struct MatchFinder {
    static const int kMaxHashBits = 16;
    static const uint32_t kMaxWindow = 1u << 16;

    // Filled by the owner: the bytes of positions [base, end) are at
    // data[0 .. end - base), with readable slack after them.
    const uint8_t* data = nullptr;
    uint32_t base = 0;

    uint32_t window = 0;     // largest distance allowed
    uint32_t hashShift = 0;  // 32 - hash bits
    uint32_t slotMask = 0;   // window - 1: chain and tree slot of a position
    uint32_t maxDepth = 0;   // candidates looked at per position
    uint32_t niceLength = 0; // a match this long ends the search
    uint32_t goodLength = ~0u;// a match this long cuts the rest of the walk to a quarter

    uint32_t* head = nullptr;   // 1 << kMaxHashBits: chain or tree start per 4 bytes
    uint32_t* head3 = nullptr;  // 1 << kMaxHash3Bits: latest position per 3 bytes
    // kMaxWindow (hash chains): how far back, less one, the position before
    // in the same chain lies (65,535 for nothing nearer than a window). Half
    // the size of positions, the chains stay in the cache the walk reads
    // them from.
    uint16_t* chain = nullptr;
    // The entry of a position whose predecessor lies back + 1 before it.
    static uint16_t Link(uint32_t back) { return static_cast<uint16_t>(back < kMaxWindow ? back : kMaxWindow - 1); }
    uint32_t* tree = nullptr;   // 2 * kMaxWindow: left and right child of each slot

    // Where literals are dear (compressed or machine data), far 3-byte
    // matches pay, and a smaller table loses most of them to collisions:
    // 14 bits found two thirds of those the Java library takes. The tree
    // finder's owner uses 18 (images and programs 0.06-0.08% smaller at
    // effort 9, where a search costs far more than the larger table's
    // misses); the chains' keep 16.
    static const int kHash3Bits = 16;
    static const int kMaxHash3Bits = 18;
    // The tree finder links the positions of each 3-byte hash in chain[]
    // (which trees leave unused) and tries up to this many for a 3-byte
    // match: over a 64 KiB window the latest often belongs to other bytes
    // with the same hash (effort 9: images 0.03%, programs 0.02% smaller
    // than with 1; more than 4 found no more).
    static const uint32_t kDepth3 = 4;
    uint32_t hash3Shift = 32 - kHash3Bits;
    uint32_t depth3 = 1;  // trees: positions of a 3-byte hash tried (at most kDepth3)

    const uint8_t* At(uint32_t pos) const { return data + (pos - base); }

    // Little-endian whatever the machine, so that hashes (and with them the
    // candidates seen, and the output) are the same everywhere; compilers
    // make each a single load on little-endian machines.
    static uint32_t Load32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static uint64_t Load64(const uint8_t* p) { return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32; }

    uint32_t Hash4(uint32_t pos) const { return (Load32(At(pos)) * 0x9E3779B1u) >> hashShift; }
    uint32_t Hash3Small(uint32_t pos) const {
        return ((Load32(At(pos)) & 0xFFFFFF) * 0x9E3779B1u) >> hash3Shift;
    }

    // Common length of a and b, at most limit (reads may pass limit by up to
    // 7 bytes, which the owner's slack covers).
    static uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
        uint32_t n = start;
        while (n + 8 <= limit) {
            uint64_t diff = Load64(a + n) ^ Load64(b + n);
            if (diff != 0) return n + (__builtin_ctzll(diff) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n]) n++;
        return n;
    }

    static int ExtraBits(uint32_t p) { return p < 2 ? 0 : 31 - __builtin_clz(p); }

    // The hash heads are read at random: asking for those of a position a
    // little ahead hides most of the wait for them.
    static const uint32_t kPrefetchAhead = 4;
    void Prefetch(uint32_t pos) const {
        __builtin_prefetch(&head[Hash4(pos)]);
        __builtin_prefetch(&head3[Hash3Small(pos)]);
    }

    // ---- hash chains: search first, then insert the same position.

    // The longest match at pos (length >= 3, at most limit), or length 0.
    // The chains link positions with the same 4 bytes, which spares the
    // walk the many candidates that share only 3; a 3-byte match can still
    // come from the latest position with those 3 bytes, when it is near
    // enough (within near) to be worth a match.
    Match ChainSearch(uint32_t pos, uint32_t limit, uint32_t near, uint32_t depth) const {
        Match best = {0, 0};
        if (limit < 3) return best;
        uint32_t bestLength = 2;
        const uint8_t* cur = At(pos);
        uint32_t nice = niceLength < limit ? niceLength : limit;
        uint32_t c3 = head3[Hash3Small(pos)];
        if (pos - c3 <= near && pos - c3 <= window) {
            const uint8_t* c = At(c3);
            if (c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2]) {
                bestLength = CommonLength(c, cur, 3, limit);
                best.length = static_cast<uint16_t>(bestLength);
                best.p = static_cast<uint16_t>(pos - c3 - 1);
                if (bestLength >= nice) return best;
            }
        }
        if (limit < 4) return best;
        uint32_t candidate = head[Hash4(pos)];
        bool cut = bestLength >= goodLength;
        if (cut) depth >>= 2;
        while (pos - candidate <= window && depth-- != 0) {
            const uint8_t* c = At(candidate);
            if (c[bestLength] == cur[bestLength] && c[0] == cur[0] && c[1] == cur[1]) {
                uint32_t n = CommonLength(c, cur, 2, limit);
                uint32_t p = pos - candidate - 1;
                // Farther back costs more position bits (one per doubling):
                // a longer match must save more than it adds.
                if (n > bestLength && (best.length == 0 || 6 * int(n - bestLength) > ExtraBits(p) - ExtraBits(best.p))) {
                    bestLength = n;
                    best.length = static_cast<uint16_t>(n);
                    best.p = static_cast<uint16_t>(p);
                    if (n >= nice) break;
                    if (!cut && n >= goodLength) {
                        cut = true;
                        depth >>= 2;
                    }
                }
            }
            candidate -= chain[candidate & slotMask] + 1u;
        }
        return best;
    }

    // Every match at pos that is longer than those before it (a 3-byte one
    // from the latest position with those 3 bytes, then the chain's), into
    // out; then inserts pos. Returns the number written. For the price
    // parser where binary trees cost more than they find.
    uint32_t ChainCollectInsert(uint32_t pos, uint32_t limit, Match* out) {
        uint32_t found = 0;
        const uint8_t* cur = At(pos);
        uint32_t c3 = head3[Hash3Small(pos)];
        uint32_t bestLength = 3;
        if (pos - c3 <= window) {
            const uint8_t* c = At(c3);
            if (c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2]) {
                out[0].length = 3;
                out[0].p = static_cast<uint16_t>(pos - c3 - 1);
                found = 1;
            }
        }
        if (limit >= 4) {
            uint32_t nice = niceLength < limit ? niceLength : limit;
            uint32_t candidate = head[Hash4(pos)];
            uint32_t depth = maxDepth;
            while (pos - candidate <= window && depth-- != 0) {
                const uint8_t* c = At(candidate);
                if (c[bestLength] == cur[bestLength] && c[0] == cur[0] && c[1] == cur[1]) {
                    uint32_t n = CommonLength(c, cur, 2, limit);
                    if (n > bestLength) {
                        bestLength = n;
                        out[found].length = static_cast<uint16_t>(n);
                        out[found].p = static_cast<uint16_t>(pos - candidate - 1);
                        found++;
                        if (n >= nice) break;
                    }
                }
                candidate -= chain[candidate & slotMask] + 1u;
            }
        }
        ChainInsert(pos);
        return found;
    }

    // Needs 4 readable bytes at pos (the owner's slack gives them at the
    // end of the input; a hash taken over them only misfiles a position
    // that no later match can use anyway).
    void ChainInsert(uint32_t pos) {
        Prefetch(pos + kPrefetchAhead);
        uint32_t h = Hash4(pos);
        uint32_t back = pos - head[h] - 1;
        chain[pos & slotMask] = Link(back);
        head[h] = pos;
        head3[Hash3Small(pos)] = pos;
    }

    // ---- binary trees: one call both searches and inserts.

    // Inserts pos into the tree of positions that share its first 4 bytes,
    // sorted by the bytes that follow, and writes to out the matches met
    // on the way, each longer than the one before: first a 3-byte match
    // from the latest position with the same 3 bytes (of the last kDepth3
    // with their hash), then those of the tree. limit is the most bytes there are at pos (>= 3). Returns the
    // number written.
    //
    // The tree has one slot per window position, so the slot of pos is also
    // that of pos - window: tree matches reach window - 1 back only, and
    // that old node is never visited again. Compares run to at most
    // niceLength bytes: a match that long ends the search and cuts the
    // tree there, which keeps long runs linear.
    uint32_t TreeSearchInsert(uint32_t pos, uint32_t limit, Match* out) {
        const uint8_t* cur = At(pos);
        if (limit > kPrefetchAhead + 4) Prefetch(pos + kPrefetchAhead);
        uint32_t found = 0;
        uint32_t h3 = Hash3Small(pos);
        uint32_t c3 = head3[h3];
        head3[h3] = pos;
        uint32_t back3 = pos - c3 - 1;
        chain[pos & slotMask] = Link(back3);
        for (uint32_t k = 0; k < depth3 && pos - c3 <= window; k++) {
            const uint8_t* c = At(c3);
            if (c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2]) {
                out[0].length = 3;
                out[0].p = static_cast<uint16_t>(pos - c3 - 1);
                found = 1;
                break;
            }
            c3 -= chain[c3 & slotMask] + 1u;
        }
        if (limit < 4) return found;

        uint32_t h = Hash4(pos);
        uint32_t candidate = head[h];
        head[h] = pos;
        uint32_t* smaller = &tree[2 * (pos & slotMask)];
        uint32_t* larger = smaller + 1;
        uint32_t cut = niceLength < limit ? niceLength : limit;
        uint32_t smallerLength = 0, largerLength = 0;
        uint32_t bestLength = 3;
        uint32_t depth = maxDepth;
        for (;;) {
            if (pos - candidate >= window || depth-- == 0) {
                *smaller = 0;
                *larger = 0;
                break;
            }
            const uint8_t* c = At(candidate);
            uint32_t* node = &tree[2 * (candidate & slotMask)];
            uint32_t n = smallerLength < largerLength ? smallerLength : largerLength;
            if (c[n] == cur[n]) {
                n = CommonLength(c, cur, n + 1, cut);
                if (n > bestLength) {
                    bestLength = n;
                    out[found].length = static_cast<uint16_t>(n);
                    out[found].p = static_cast<uint16_t>(pos - candidate - 1);
                    found++;
                }
                if (n >= cut) {
                    // Equal as far as we look: candidate's subtrees become ours.
                    *smaller = node[0];
                    *larger = node[1];
                    if (n < limit && found != 0 && out[found - 1].length == n) {
                        out[found - 1].length = static_cast<uint16_t>(CommonLength(c, cur, n, limit));
                    }
                    break;
                }
            }
            if (c[n] < cur[n]) {
                *smaller = candidate;
                smaller = &node[1];
                candidate = *smaller;
                smallerLength = n;
            } else {
                *larger = candidate;
                larger = &node[0];
                candidate = *larger;
                largerLength = n;
            }
        }
        return found;
    }

    // Moves every stored position down by delta; those that would fall to
    // or below 0 become 0.
    void Rebase(uint32_t delta) {
        auto shift = [delta](uint32_t* v, uint32_t n) {
            for (uint32_t i = 0; i < n; i++) v[i] = v[i] > delta ? v[i] - delta : 0;
        };
        shift(head, 1u << kMaxHashBits);
        shift(head3, 1u << kMaxHash3Bits);
        shift(tree, 2 * kMaxWindow);
    }
};

}  // namespace lh_encode
