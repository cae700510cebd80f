// Our own -lzs- and -lz5- encoders for tests: tokens (adaptive_encoder.h's
// FindTokens) written in each method's fixed-width fields. Matches are
// given as distances and written as the absolute window positions the
// formats use.
#pragma once

#include "adaptive_encoder.h"

namespace kivo_reference {

// Lengths 2..17, distances 1..2048.
Bytes EncodeLzs(const std::vector<Token>& tokens);
// Lengths 3..18, distances 1..4096.
Bytes EncodeLz5(const std::vector<Token>& tokens);
// FindTokens + the encoder of "lzs" or "lz5".
Bytes CompressLzss(const std::string& method, const Bytes& data, uint32_t chain = 32);

}  // namespace kivo_reference
