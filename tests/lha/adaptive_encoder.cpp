/*
 * Writes -lh1- and -lh2- test streams: a greedy hash-chain matcher turns bytes into literal and
 * match tokens, and each token is coded through the same adaptive trees, walked first and then
 * updated, in the same order as the reference decoder, so both sides' trees stay identical.
 * BitWriter gathers the codes most significant bit first.
 */
#include "adaptive_encoder.h"

#include <stdexcept>

namespace kivo_reference {

// Bits of value go from bit bits-1 down to bit 0, and every eighth bit completes a byte, so Put(5,
// 3) appends 1, 0, 1.
void BitWriter::Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
        acc_ = acc_ << 1 | ((value >> i) & 1);
        if (++n_ == 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ = 0;
            n_ = 0;
        }
    }
}

Bytes BitWriter::Finish() {
    if (n_ != 0) Put(0, 8 - n_);
    return out_;
}

std::vector<Token> FindTokens(const Bytes& data, uint32_t windowBits, uint32_t minMatch,
                              uint32_t maxMatch, uint32_t chain) {
    const uint32_t window = 1u << windowBits;
    const uint32_t hashSize = 1u << 15;
    // head holds the latest position for each 3-byte hash and prev the one before it with the same
    // hash, so a chain runs from nearest to farthest and -1 ends it.
    std::vector<int64_t> head(hashSize, -1);
    std::vector<int64_t> prev(data.size(), -1);
    auto hash = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (hashSize - 1);
    };
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < data.size()) {
        uint32_t bestLength = 0, bestDistance = 0;
        if (chain != 0 && i + minMatch <= data.size() && i + 2 < data.size()) {
            int64_t c = head[hash(i)];
            for (uint32_t tries = 0; c >= 0 && tries < chain; ++tries, c = prev[c]) {
                uint32_t distance = static_cast<uint32_t>(i - c);
                // Later candidates are older, so once one is past the window every later one is
                // too; a distance equal to the window still counts.
                if (distance > window) break;
                uint32_t n = 0;
                while (n < maxMatch && i + n < data.size() && data[c + n] == data[i + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestDistance = distance;
                    if (n == maxMatch) break;
                }
            }
        }
        uint32_t step = 1;
        if (bestLength >= minMatch) {
            tokens.push_back({bestLength, bestDistance});
            step = bestLength;
        } else {
            tokens.push_back({1, data[i]});
        }
        // Every byte a token covers enters the chains, so later matches can start inside it; the
        // last two bytes lack a full hash and stay out.
        for (uint32_t k = 0; k < step; ++k, ++i) {
            if (i + 2 < data.size()) {
                uint32_t h = hash(i);
                prev[i] = head[h];
                head[h] = static_cast<int64_t>(i);
            }
        }
    }
    return tokens;
}

namespace {

void PutTreeCode(BitWriter& out, const AdaptiveTrees& t, int root, int symbol) {
    std::vector<uint32_t> path;
    // Climbs from the leaf, noting 0 where the slot is its parent's nodeChild and 1 where it is
    // the slot before that, then writes from the root down, the order in which WalkTree reads
    // them.
    int s = t.symbolNode[symbol];
    while (s != root) {
        int p = t.nodeParent[s];
        path.push_back(t.nodeChild[p] == s ? 0 : 1);
        s = p;
    }
    for (size_t i = path.size(); i-- > 0;) out.Put(path[i], 1);
}

}  // namespace

Bytes EncodeAdaptive(const std::string& method, const std::vector<Token>& tokens, int32_t* highestBlockTop) {
    if (method != "lh1" && method != "lh2") throw std::invalid_argument("lh1 or lh2, not " + method);
    const bool lh2 = method == "lh2";
    AdaptiveTrees* trees = new AdaptiveTrees;
    AdaptiveTrees& t = *trees;
    t.charCount = lh2 ? 286 : 314;
    t.maxMatch = lh2 ? 256 : 60;
    t.StartCharTree();
    if (lh2) t.StartPositionTree(13);

    // The canonical fixed position code of -lh1-.
    uint8_t lengths[64];
    FixedPositionLengths(lengths);
    uint32_t fixedCode[64];
    {
        uint32_t code = 0;
        for (uint32_t len = 1; len <= 16; ++len) {
            for (uint32_t k = 0; k < 64; ++k) {
                if (lengths[k] == len) fixedCode[k] = code++;
            }
            code <<= 1;
        }
    }

    BitWriter out;
    uint32_t outputCount = 0;
    for (const Token& token : tokens) {
        if (token.length == 1) {
            PutTreeCode(out, t, kCharRoot, static_cast<int>(token.value));
            t.UpdateCharCode(token.value);
            outputCount += 1;
            continue;
        }
        uint32_t length = token.length;
        // Length 3 becomes symbol 256. For -lh2-, length 40 goes out as escape 285 with extra 8;
        // the decoder adds that back to 293, and less its bias of 253 that is 40.
        uint32_t symbol = length + 253;
        uint32_t extra = 0;
        bool escaped = lh2 && length >= 32;
        if (escaped) {
            symbol = 285;
            extra = length - 32;
        }
        if (symbol >= t.charCount || length < 3) throw std::invalid_argument("match length out of range");
        PutTreeCode(out, t, kCharRoot, static_cast<int>(symbol));
        t.UpdateCharCode(symbol);
        if (escaped) out.Put(extra, 8);

        // Distance 200 gives p 199, sent as k 3 through a code and the low bits 7 plain.
        uint32_t p = token.value - 1;
        uint32_t k = p >> 6;
        if (lh2) {
            // Grown from the bytes before this match, the same count the decoder uses, so both
            // trees add leaves at the same point.
            t.GrowPositionTree(outputCount);
            PutTreeCode(out, t, kPositionRoot, kPositionSymbols + static_cast<int>(k));
            t.UpdatePositionCode(k);
        } else {
            out.Put(fixedCode[k], lengths[k]);
        }
        out.Put(p & 63, 6);
        outputCount += length;
    }
    if (highestBlockTop) *highestBlockTop = t.highestBlockTop;
    delete trees;
    return out.Finish();
}

Bytes CompressAdaptive(const std::string& method, const Bytes& data, uint32_t chain) {
    bool lh2 = method == "lh2";
    return EncodeAdaptive(method, FindTokens(data, lh2 ? 13 : 12, 3, lh2 ? 287 : 60, chain));
}

}  // namespace kivo_reference
