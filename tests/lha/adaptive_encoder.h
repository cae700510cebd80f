// Our own -lh1- and -lh2- encoder for tests. It drives the reference trees
// the same way the decoder does, so a stream it writes shows that the
// decoders agree with each other and with the encoder, not that they agree
// with other programs (the Windows-made -lh2- fixture and the Java -lh1-
// archives do that).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adaptive_reference.h"

namespace kivo_reference {

// One code of the stream: a literal byte, or a match of `length` bytes from
// `distance` bytes back (1 to the window size).
struct Token {
    uint32_t length;  // 1: a literal
    uint32_t value;   // the literal byte, or the distance
};

// Greedy LZ77 over data with a hash chain of at most `chain` candidates
// (0: literals only). Matches never reach before the first byte.
std::vector<Token> FindTokens(const Bytes& data, uint32_t windowBits, uint32_t minMatch,
                              uint32_t maxMatch, uint32_t chain);

// The -lh1- ("lh1") or -lh2- ("lh2") stream of the tokens, padded with
// zero bits to a whole byte. Lengths must be 3..60 (-lh1-) or 3..287 (-lh2-).
// *highestBlockTop, when given, gets the most block numbers in use at once.
Bytes EncodeAdaptive(const std::string& method, const std::vector<Token>& tokens,
                     int32_t* highestBlockTop = nullptr);

// FindTokens + EncodeAdaptive with the method's window and lengths.
Bytes CompressAdaptive(const std::string& method, const Bytes& data, uint32_t chain = 32);

// Writes bits most significant first.
class BitWriter {
public:
    void Put(uint32_t value, uint32_t bits);
    Bytes Finish();  // pads with zero bits
private:
    Bytes out_;
    uint32_t acc_ = 0;
    uint32_t n_ = 0;
};

}  // namespace kivo_reference
