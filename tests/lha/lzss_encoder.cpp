/*
 * Turns token lists into -lzs- and -lz5- streams. Each encoder keeps a running count of the bytes
 * written, so a match's distance becomes the absolute window position the format stores, less a
 * fixed offset (17 for -lzs-, 18 for -lz5-). Out-of-range matches throw. CompressLzss finds the
 * tokens and picks the encoder by method name.
 */
#include "lzss_encoder.h"

#include <stdexcept>

namespace kivo_reference {

Bytes EncodeLzs(const std::vector<Token>& tokens) {
    BitWriter out;
    uint32_t written = 0;
    for (const Token& t : tokens) {
        if (t.length == 1) {
            out.Put(1, 1);
            out.Put(t.value, 8);
            written += 1;
            continue;
        }
        if (t.length < 2 || t.length > 17 || t.value < 1 || t.value > 2048)
            throw std::invalid_argument("-lzs- match out of range");
        // With 5 bytes written and distance 3, the source is index 2 and the 11-bit field is (2 -
        // 17) & 0x7FF = 2033.
        uint32_t source = (written - t.value) & 0x7FF;
        out.Put(0, 1);
        out.Put((source - 17) & 0x7FF, 11);
        out.Put(t.length - 2, 4);
        written += t.length;
    }
    return out.Finish();
}

Bytes EncodeLz5(const std::vector<Token>& tokens) {
    Bytes out;
    uint32_t written = 0;
    size_t flagAt = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // A zero flag byte opens each group of eight codes; the bit for each literal is set in it,
        // low bit first, as codes are added.
        if (i % 8 == 0) {
            flagAt = out.size();
            out.push_back(0);
        }
        const Token& t = tokens[i];
        if (t.length == 1) {
            out[flagAt] = static_cast<uint8_t>(out[flagAt] | 1u << (i % 8));
            out.push_back(static_cast<uint8_t>(t.value));
            written += 1;
            continue;
        }
        if (t.length < 3 || t.length > 18 || t.value < 1 || t.value > 4096)
            throw std::invalid_argument("-lz5- match out of range");
        // The 12-bit position's low byte comes first; the second byte holds its high nibble above
        // the length less 3.
        uint32_t position = (((written - t.value) & 0xFFF) - 18) & 0xFFF;
        out.push_back(static_cast<uint8_t>(position));
        out.push_back(static_cast<uint8_t>((position >> 4 & 0xF0) | (t.length - 3)));
        written += t.length;
    }
    return out;
}

Bytes CompressLzss(const std::string& method, const Bytes& data, uint32_t chain) {
    if (method == "lzs") return EncodeLzs(FindTokens(data, 11, 2, 17, chain));
    if (method == "lz5") return EncodeLz5(FindTokens(data, 12, 3, 18, chain));
    throw std::invalid_argument("lzs or lz5, not " + method);
}

}  // namespace kivo_reference
