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
#include <string.h>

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
    uint32_t chainMask = 0;  // window - 1 (hash chains)
    uint32_t treeMask = 0;   // 2 * window - 1 (binary trees)
    uint32_t maxDepth = 0;   // candidates looked at per position
    uint32_t niceLength = 0; // a match this long ends the search

    uint32_t* head = nullptr;   // 1 << kMaxHashBits
    uint32_t* chain = nullptr;  // kMaxWindow (hash chains)
    uint32_t* tree = nullptr;   // 4 * kMaxWindow: left and right child of 2 * window nodes

    const uint8_t* At(uint32_t pos) const { return data + (pos - base); }

    uint32_t Hash(uint32_t pos) const {
        uint32_t v;
        memcpy(&v, At(pos), 4);
        return ((v & 0xFFFFFF) * 0x9E3779B1u) >> hashShift;
    }

    // Common length of a and b, at most limit (reads may pass limit by up to
    // 7 bytes, which the owner's slack covers).
    static uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
        uint32_t n = start;
        while (n + 8 <= limit) {
            uint64_t x, y;
            memcpy(&x, a + n, 8);
            memcpy(&y, b + n, 8);
            uint64_t diff = x ^ y;
            if (diff != 0) return n + (__builtin_ctzll(diff) >> 3);
            n += 8;
        }
        while (n < limit && a[n] == b[n]) n++;
        return n;
    }

    // ---- hash chains: search first, then insert the same position.

    // The longest match at pos (length >= 3, at most limit), or length 0.
    Match ChainSearch(uint32_t pos, uint32_t limit) const {
        Match best = {0, 0};
        if (limit < 3) return best;
        uint32_t bestLength = 2;
        const uint8_t* cur = At(pos);
        uint32_t candidate = head[Hash(pos)];
        uint32_t depth = maxDepth;
        uint32_t nice = niceLength < limit ? niceLength : limit;
        while (pos - candidate <= window && depth-- != 0) {
            const uint8_t* c = At(candidate);
            if (c[bestLength] == cur[bestLength] && c[0] == cur[0] && c[1] == cur[1]) {
                uint32_t n = CommonLength(c, cur, 2, limit);
                if (n > bestLength) {
                    bestLength = n;
                    best.length = static_cast<uint16_t>(n);
                    best.p = static_cast<uint16_t>(pos - candidate - 1);
                    if (n >= nice) break;
                }
            }
            candidate = chain[candidate & chainMask];
        }
        return best;
    }

    void ChainInsert(uint32_t pos) {
        uint32_t h = Hash(pos);
        chain[pos & chainMask] = head[h];
        head[h] = pos;
    }

    // ---- binary trees: one call both searches and inserts.

    // Inserts pos into its hash bucket's tree, sorted by the bytes that
    // follow each position, and writes to out the matches met on the way:
    // each longer and farther than the one before. limit is the most bytes
    // there are at pos (>= 3). Returns the number written. Compares run to
    // at most niceLength bytes: a match that long ends the search and
    // cuts the tree there, which keeps long runs linear.
    uint32_t TreeSearchInsert(uint32_t pos, uint32_t limit, Match* out) {
        uint32_t h = Hash(pos);
        uint32_t candidate = head[h];
        head[h] = pos;
        uint32_t* smaller = &tree[2 * (pos & treeMask)];
        uint32_t* larger = smaller + 1;
        uint32_t cut = niceLength < limit ? niceLength : limit;
        uint32_t smallerLength = 0, largerLength = 0;
        uint32_t bestLength = 2;
        uint32_t found = 0;
        uint32_t depth = maxDepth;
        const uint8_t* cur = At(pos);
        for (;;) {
            if (pos - candidate > window || depth-- == 0) {
                *smaller = 0;
                *larger = 0;
                break;
            }
            const uint8_t* c = At(candidate);
            uint32_t* node = &tree[2 * (candidate & treeMask)];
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
        shift(chain, kMaxWindow);
        shift(tree, 4 * kMaxWindow);
    }
};

}  // namespace lh_encode
