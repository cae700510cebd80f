// The per-code reference: the decoders as they were before the run loops,
// one routine call per code and one per match position, each reading
// through its own BitReader (or FetchByte), driven by a plain ring-window
// loop. They use the engine's tables, trees and bit input, so a difference
// between them and DecodeEntry points at the run loops: the tables that
// carry each code's bit count, the path cache, the bit state kept in
// registers, flushing and checkpoints.
#pragma once

#include <cstdint>
#include <vector>

#include "lha/method.h"

namespace per_code {

using Bytes = std::vector<uint8_t>;

struct Result {
    Bytes output;  // every byte produced, the last match whole
    bool overran;  // the codes used bits past the end of the compressed data
    std::vector<uint64_t> countsAfterCode;  // bytes produced after each code
};

// Decodes an entry of a decoded method until originalSize or `limit`
// bytes are out. blockLimit caps the input block (0: the engine's), so
// that the bit input refills between codes.
Result Decode(const Method& method, const Bytes& compressed, uint64_t originalSize,
              uint64_t limit = UINT64_MAX, uint32_t blockLimit = 0);

}  // namespace per_code
