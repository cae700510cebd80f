/*
 * Builds compressed bit streams from bytes. Tokenize turns the data into literal and match tokens
 * using hash chains, and Replay turns tokens back into bytes. EncodeStatic or EncodeLh3 cut the
 * tokens into blocks and write each block as a 16-bit token count, its code tables, then the coded
 * tokens. CodeLengths gives bounded Huffman lengths from frequencies, and CanonicalCodes derives
 * each code from the lengths alone, so only lengths are stored. Each encode call writes through
 * one BitWriter, most significant bit first, and pads to a whole byte only at the end.
 */
#include "huffman_stream_builder.h"

#include <algorithm>
#include <queue>
#include <stdexcept>

namespace huffman_stream {
namespace {

class BitWriter {
public:
    // Writes the low n bits of value, highest first. An n of 0 writes nothing, which is how
    // zero-length codes drop out of the stream.
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++bits_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                bits_ = 0;
            }
        }
    }
    Bytes Finish() {
        // The partial byte is shifted so its bits sit at the top and zeros fill the rest: Put(5,
        // 3) then Finish gives 0xA0.
        if (bits_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
        bits_ = 0;
        acc_ = 0;
        return out_;
    }

private:
    Bytes out_;
    uint8_t acc_ = 0;
    uint32_t bits_ = 0;
};

// Canonical codes: by length, then by symbol, as the decoder's tables assign them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[17] = {0};
    for (uint8_t l : lengths) count[l]++;
    // Clearing count[0] keeps unused symbols from taking code space. With lengths {2,1,2}, next[1]
    // = 0 and next[2] = (0+1)<<1 = 2, so symbol 1 gets 0, and symbols 0 and 2 get 10 and 11.
    count[0] = 0;
    uint32_t next[18] = {0};
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// Returns how many symbols have a nonzero frequency and stores the last such index in *only. When
// none is used, *only is left untouched, so callers start it at 0.
int UsedSymbols(const std::vector<uint32_t>& freq, uint32_t* only) {
    int used = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
        if (freq[s]) {
            ++used;
            *only = static_cast<uint32_t>(s);
        }
    }
    return used;
}

// Table length without its trailing zeros; an all-zero table gives 0.
size_t TrimmedCount(const std::vector<uint8_t>& lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// Values 0 to 6 take 3 bits. Larger values write 7, then one 1 bit per step past 7, then a closing
// 0, so 9 becomes 111 1 1 0.
void PutAuxLength(BitWriter& w, uint32_t v) {
    if (v < 7) {
        w.Put(v, 3);
    } else {
        w.Put(7, 3);
        for (uint32_t i = 7; i < v; ++i) w.Put(1, 1);
        w.Put(0, 1);
    }
}

// The auxiliary-length format: a count, 3-bit lengths with a unary tail,
// and a 2-bit zero run after the special index.
void PutAuxLengths(BitWriter& w, const std::vector<uint8_t>& lengths, uint32_t nbit, int special) {
    size_t n = TrimmedCount(lengths);
    // The count is raised to special so the 2-bit zero run after that index is always written,
    // even for a shorter table.
    if (special >= 0 && n < static_cast<size_t>(special)) n = static_cast<size_t>(special);
    w.Put(static_cast<uint32_t>(n), nbit);
    size_t i = 0;
    while (i < n) {
        PutAuxLength(w, lengths[i]);
        ++i;
        // After the entry at index special, up to three following zeros are sent as a 2-bit count
        // and skipped. With special 3, lengths {4,2,3,0,0,5} send 4, 2, 3, then 2, then 5.
        if (static_cast<int>(i) == special) {
            uint32_t k = 0;
            while (k < 3 && i + k < lengths.size() && lengths[i + k] == 0) ++k;
            w.Put(k, 2);
            i += k;
        }
    }
}

// Returns the bit length of p: 0 gives 0, 1 gives 1, and 5 (binary 101) gives 3.
uint32_t SlotOf(uint32_t p) {
    uint32_t slot = 0;
    while (p) {
        ++slot;
        p >>= 1;
    }
    return slot;
}

struct CodeLengthSymbol {
    uint32_t symbol, extra, extraBits;
};

// Maps the first n lengths to symbols. A nonzero length L becomes L+2. A zero run of 20 to 531
// becomes symbol 2 with run-20 in 9 bits, 3 to 18 becomes symbol 1 with run-3 in 4 bits, and 1 or
// 2 zeros become that many symbol 0.
std::vector<CodeLengthSymbol> CodeLengthSymbols(const std::vector<uint8_t>& lengths, size_t n) {
    std::vector<CodeLengthSymbol> out;
    size_t i = 0;
    while (i < n) {
        if (lengths[i] != 0) {
            out.push_back({lengths[i] + 2u, 0, 0});
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            // Long runs are cut into pieces. A run of 19 is too short for symbol 2, so it becomes
            // symbol 1 with extra 15, covering 18 zeros, then one symbol 0.
            if (run >= 20) {
                size_t take = std::min<size_t>(run, 531);
                out.push_back({2, static_cast<uint32_t>(take - 20), 9});
                run -= take;
            } else if (run >= 3) {
                size_t take = std::min<size_t>(run, 18);
                out.push_back({1, static_cast<uint32_t>(take - 3), 4});
                run -= take;
            } else {
                out.push_back({0, 0, 0});
                run -= 1;
            }
        }
    }
    return out;
}

}  // namespace

// Returns each symbol's depth in a Huffman tree, with 0 for unused symbols. It throws unless at
// least two frequencies are nonzero.
std::vector<uint8_t> CodeLengths(const std::vector<uint32_t>& freqIn, uint32_t maxLength) {
    std::vector<uint32_t> freq = freqIn;
    for (;;) {
        struct Node {
            uint64_t weight;
            int left, right;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        // Min-heap of (weight, node) pairs, where equal weights pop by lower node index so the
        // result is fixed for a given input. Leaves use the symbol's own index, and joined nodes
        // are appended after them.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (size_t s = 0; s < freq.size(); ++s) {
            nodes.push_back({freq[s], -1, -1});
            if (freq[s]) queue.push({freq[s], static_cast<int>(s)});
        }
        if (queue.size() < 2) throw std::logic_error("CodeLengths needs two symbols");
        while (queue.size() > 1) {
            Item a = queue.top();
            queue.pop();
            Item b = queue.top();
            queue.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            queue.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
        }
        std::vector<uint8_t> lengths(freq.size(), 0);
        uint32_t longest = 0;
        // Walks down from the root with an explicit stack, giving each leaf its depth.
        std::vector<std::pair<int, uint32_t>> stack = {{queue.top().second, 0}};
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            if (nodes[n].left < 0) {
                lengths[n] = static_cast<uint8_t>(std::min<uint32_t>(depth, 255));
                longest = std::max(longest, depth);
            } else {
                stack.push_back({nodes[n].left, depth + 1});
                stack.push_back({nodes[n].right, depth + 1});
            }
        }
        if (longest <= maxLength) return lengths;
        // When the tree is too deep, every frequency is halved, rounding up so used symbols stay
        // used, and the tree is rebuilt. For example, 1,1,2,4,8 becomes 1,1,1,2,4, which gives a
        // flatter tree.
        for (uint32_t& f : freq) f = f ? (f + 1) / 2 : 0;
    }
}

// Length 0 is a literal. Otherwise bytes are copied one at a time from distance back, so a copy
// may overlap its own output: distance 1 with length 4 repeats the last byte four times. Positions
// before the start read as 0x20.
Bytes Replay(const std::vector<Token>& tokens) {
    Bytes out;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            out.push_back(t.literal);
            continue;
        }
        for (uint32_t k = 0; k < t.length; ++k) {
            out.push_back(out.size() >= t.distance ? out[out.size() - t.distance] : 0x20);
        }
    }
    return out;
}

// Greedy LZ77 over a 15-bit hash of three bytes: head holds the newest position for each hash, and
// prev links each position to the older one with the same hash.
std::vector<Token> Tokenize(const Bytes& data, uint32_t windowSize, uint32_t maxMatch) {
    const uint32_t kHash = 1 << 15;
    std::vector<int64_t> head(kHash, -1), prev(data.size(), -1);
    auto hash = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHash - 1);
    };
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < data.size()) {
        uint32_t bestLen = 0, bestDist = 0;
        if (i + 3 <= data.size()) {
            int64_t cand = head[hash(i)];
            // Tries at most 32 earlier positions, nearest first, and stops at the first one
            // farther than windowSize. A match replaces the best only when strictly longer, so
            // ties keep the nearer one.
            for (int depth = 0; cand >= 0 && depth < 32; ++depth, cand = prev[cand]) {
                uint32_t dist = static_cast<uint32_t>(i - cand);
                if (dist > windowSize) break;
                uint32_t len = 0;
                while (len < maxMatch && i + len < data.size() && data[cand + len] == data[i + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = dist;
                }
            }
        }
        // Matches shorter than 3 are sent as a single literal byte.
        uint32_t step = bestLen >= 3 ? bestLen : 1;
        if (bestLen >= 3) {
            tokens.push_back({static_cast<uint16_t>(bestLen), 0, bestDist});
        } else {
            tokens.push_back({0, data[i], 0});
        }
        // Every consumed position, matched bytes included, goes into the chains while three bytes
        // remain to hash, so later searches can find it.
        for (uint32_t k = 0; k < step; ++k, ++i) {
            if (i + 3 <= data.size()) {
                uint32_t h = hash(i);
                prev[i] = head[h];
                head[h] = static_cast<int64_t>(i);
            }
        }
    }
    return tokens;
}

Bytes EncodeStatic(const std::vector<Token>& tokens, uint32_t windowBits, const Options& options) {
    // Sets the size of the position-slot table: 14 entries for up to 14 window bits, 17 for 16,
    // and 16 otherwise. pbit is the width of its count.
    const uint32_t np = windowBits <= 14 ? 14 : windowBits == 16 ? 17 : 16;
    const uint32_t pbit = windowBits <= 14 ? 4 : 5;
    BitWriter w;
    for (size_t first = 0; first < tokens.size(); first += options.blockCodes) {
        size_t last = std::min(tokens.size(), first + options.blockCodes);
        std::vector<uint32_t> freqC(510, 0), freqP(np, 0);
        for (size_t t = first; t < last; ++t) {
            const Token& k = tokens[t];
            if (k.length == 0) {
                freqC[k.literal]++;
            } else {
                // Match length L maps to symbol 253+L, so length 3 becomes 256, right after the
                // 256 literals.
                freqC[253 + k.length]++;
                freqP[SlotOf(k.distance - 1)]++;
            }
        }
        w.Put(static_cast<uint32_t>((last - first) & 0xFFFF), 16);

        uint32_t onlyC = 0, onlyP = 0;
        std::vector<uint8_t> lenC(510, 0), lenP(np, 0);
        // With only one symbol, lenC stays all zero, so the token loop writes no bits for these
        // symbols.
        if (UsedSymbols(freqC, &onlyC) == 1) {
            w.Put(0, 5);  // the code-length code is not needed: one symbol
            w.Put(0, 5);
            w.Put(0, 9);
            w.Put(onlyC, 9);
        } else {
            lenC = CodeLengths(freqC, options.maxCodeLength);
            size_t n = TrimmedCount(lenC);
            std::vector<CodeLengthSymbol> cls = CodeLengthSymbols(lenC, n);
            std::vector<uint32_t> freqT(19, 0);
            for (const auto& c : cls) freqT[c.symbol]++;
            uint32_t onlyT = 0;
            std::vector<uint8_t> lenT(19, 0);
            std::vector<uint32_t> codeT(19, 0);
            // A single code-length symbol is sent as count 0 followed by the symbol. lenT stays
            // zero, so only the extra bits follow.
            if (UsedSymbols(freqT, &onlyT) == 1) {
                w.Put(0, 5);
                w.Put(onlyT, 5);
            } else {
                lenT = CodeLengths(freqT, 16);
                codeT = CanonicalCodes(lenT);
                // Uses special index 3, so the 2-bit zero run follows the third length.
                PutAuxLengths(w, lenT, 5, 3);
            }
            w.Put(static_cast<uint32_t>(n), 9);
            for (const auto& c : cls) {
                w.Put(codeT[c.symbol], lenT[c.symbol]);
                w.Put(c.extra, c.extraBits);
            }
        }
        std::vector<uint32_t> codeC = CanonicalCodes(lenC);

        // When zero or one slot is used, the stream gets count 0 and that slot, which is 0 when
        // the block has no matches. lenP stays zero, so slot codes take no bits.
        if (UsedSymbols(freqP, &onlyP) <= 1) {
            w.Put(0, pbit);
            w.Put(onlyP, pbit);
        } else {
            lenP = CodeLengths(freqP, std::min<uint32_t>(options.maxCodeLength, 16));
            PutAuxLengths(w, lenP, pbit, -1);
        }
        std::vector<uint32_t> codeP = CanonicalCodes(lenP);

        for (size_t t = first; t < last; ++t) {
            const Token& k = tokens[t];
            uint32_t sym = k.length == 0 ? k.literal : 253u + k.length;
            w.Put(codeC[sym], lenC[sym]);
            if (k.length) {
                uint32_t p = k.distance - 1;
                uint32_t slot = SlotOf(p);
                w.Put(codeP[slot], lenP[slot]);
                // Slots above 1 send p without its top bit in slot-1 bits: distance 6 gives p = 5
                // and slot 3, then 5-4 = 1 is sent as 01.
                if (slot > 1) w.Put(p - (1u << (slot - 1)), slot - 1);
            }
        }
    }
    return w.Finish();
}

// Positions fall into 128 groups of 64 by (distance-1)>>6, with the low 6 bits sent raw. Match
// lengths 3 to 31 use symbols 256 to 284, and longer ones use symbol 285 plus length-32 in 8 bits.
Bytes EncodeLh3(const std::vector<Token>& tokens, const Options& options) {
    // Row 1 of the built-in position lengths.
    std::vector<uint8_t> readyMade(128);
    for (uint32_t i = 0; i < 128; ++i) {
        readyMade[i] = i == 0 ? 2 : i < 3 ? 4 : i < 6 ? 5 : i < 13 ? 6 : i < 31 ? 7 : i < 78 ? 8 : 9;
    }
    BitWriter w;
    for (size_t first = 0; first < tokens.size(); first += options.blockCodes) {
        size_t last = std::min(tokens.size(), first + options.blockCodes);
        std::vector<uint32_t> freqC(286, 0), freqP(128, 0);
        for (size_t t = first; t < last; ++t) {
            const Token& k = tokens[t];
            if (k.length == 0) {
                freqC[k.literal]++;
            } else {
                freqC[k.length < 32 ? 253u + k.length : 285u]++;
                freqP[(k.distance - 1) >> 6]++;
            }
        }
        w.Put(static_cast<uint32_t>((last - first) & 0xFFFF), 16);
        uint32_t onlyC = 0, onlyP = 0;
        std::vector<uint8_t> lenC(286, 0);
        if (UsedSymbols(freqC, &onlyC) == 1) {
            for (int i = 0; i < 3; ++i) w.Put(0x10, 5);  // three lengths of 1
            w.Put(onlyC, 9);
        } else {
            lenC = CodeLengths(freqC, options.maxCodeLength);
            // Each of the 286 lengths takes a flag bit, and nonzero ones add length-1 in 4 bits,
            // so lengths run from 1 to 16.
            for (uint8_t l : lenC) {
                if (l) {
                    w.Put(1, 1);
                    w.Put(l - 1u, 4);
                } else {
                    w.Put(0, 1);
                }
            }
        }
        std::vector<uint32_t> codeC = CanonicalCodes(lenC);
        std::vector<uint8_t> lenP = readyMade;
        int usedP = UsedSymbols(freqP, &onlyP);
        // A 0 flag keeps the built-in table. This happens when the block has no matches or the
        // option asks for it.
        if (usedP == 0 || options.readyMadePositions) {
            w.Put(0, 1);
        } else if (usedP == 1) {
            w.Put(1, 1);
            for (int i = 0; i < 3; ++i) w.Put(1, 4);
            w.Put(onlyP, 7);
            // Only the group's 7-bit index is sent, and clearing lenP makes group codes take no
            // bits.
            lenP.assign(128, 0);
        } else {
            w.Put(1, 1);
            // The cap is 15 because each length is written as is in 4 bits.
            lenP = CodeLengths(freqP, std::min<uint32_t>(options.maxCodeLength, 15));
            for (uint8_t l : lenP) w.Put(l, 4);
        }
        std::vector<uint32_t> codeP = CanonicalCodes(lenP);
        for (size_t t = first; t < last; ++t) {
            const Token& k = tokens[t];
            uint32_t sym = k.length == 0 ? k.literal : k.length < 32 ? 253u + k.length : 285u;
            w.Put(codeC[sym], lenC[sym]);
            if (sym == 285) w.Put(k.length - 32u, 8);
            if (k.length) {
                uint32_t p = k.distance - 1;
                // Distance 200 gives p = 199, sent as group 3's code and then 7 in the low 6 bits.
                w.Put(codeP[p >> 6], lenP[p >> 6]);
                w.Put(p & 63, 6);
            }
        }
    }
    return w.Finish();
}

}  // namespace huffman_stream
