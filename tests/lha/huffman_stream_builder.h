// A stream builder for the tests of the static-Huffman formats (-lh3- and
// -lh4- to -lh7-), not the encoder of src/lha/encode: it writes streams with
// exactly the features a test wants (block sizes, single-symbol codes, long
// codes, the built-in -lh3- position code) where an encoder gives no control.
#pragma once

#include <cstdint>
#include <vector>

namespace huffman_stream {

using Bytes = std::vector<uint8_t>;

struct Token {
    uint16_t length;    // 0: a literal
    uint8_t literal;
    uint32_t distance;  // 1 .. window size
};

// Greedy LZ77 over a hash chain; matches of 3 to maxMatch bytes.
std::vector<Token> Tokenize(const Bytes& data, uint32_t windowSize, uint32_t maxMatch);

// What the tokens decode to, spaces before the first byte (as the decoders'
// windows start).
Bytes Replay(const std::vector<Token>& tokens);

struct Options {
    // Codes per block; 65536 is written as the block size 0.
    uint32_t blockCodes = 20000;
    // Caps every code length (at most 16): small values force many
    // symbols to share lengths, 16 lets rare symbols go through the tree.
    uint32_t maxCodeLength = 16;
    // -lh3- only: use the built-in position code even where matches are.
    bool readyMadePositions = false;
};

// -lh4- .. -lh7- (windowBits 12, 13, 15, 16).
Bytes EncodeStatic(const std::vector<Token>& tokens, uint32_t windowBits,
                   const Options& options = Options());
// -lh3- (window 8192, lengths 3 to 287).
Bytes EncodeLh3(const std::vector<Token>& tokens, const Options& options = Options());

// Lengths of a canonical Huffman code for the frequencies (0: unused),
// none longer than maxLength.
std::vector<uint8_t> CodeLengths(const std::vector<uint32_t>& freq, uint32_t maxLength);

}  // namespace huffman_stream
