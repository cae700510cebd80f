// A plain, slow transcription of the static-Huffman decoders (-lh3- to
// -lh7-) and their decode loop, kept as the yardstick for the fast decoder:
// a 16-bit bit buffer refilled a byte at a time, one routine call per code
// and per position, a window of exactly the method's size.
//
// It applies the same guards against hostile code lengths as the engine
// (lha/huffman.h), written out again here, so that both must agree on
// every stream, damaged or not. It owes nothing to the engine's code: the
// fuzz targets link it beside the engine to check every output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

using Bytes = std::vector<uint8_t>;

// Every byte the loop produces for the entry (the last match whole) of
// method "lh3" to "lh7" (the id without dashes), until originalSize or
// `limit` bytes are out, whichever comes first: a stream that claims
// gigabytes is followed only as far as a test needs. Every call starts from
// clear tables.
Bytes Decode(const std::string& method, const Bytes& compressed, uint64_t originalSize,
             uint64_t limit = UINT64_MAX);
// Whether the last Decode used bits past the end of its compressed data.
bool LastDecodeOverran();

}  // namespace reference
