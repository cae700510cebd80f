// A plain, slow transcription of the static-Huffman decoders (-lh3- to
// -lh7-) and their decode loop, kept as the yardstick for the fast decoder:
// a 16-bit bit buffer refilled a byte at a time, one routine call per code
// and per position, a window of exactly the method's size.
//
// It applies the same guards against hostile code lengths as the engine
// (decode/huffman.h), written out again here, so that both must agree on
// every stream, damaged or not.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

using Bytes = std::vector<uint8_t>;

// Clears the tables and trees; every Decode starts with it.
void ResetTables();

// Every byte the loop produces for the entry (the last match whole), with
// the method index of decode/decoder.h (3 to 7).
Bytes Decode(uint32_t methodIndex, const Bytes& compressed, uint32_t originalSize);
// Whether the last Decode used bits past the end of its compressed data.
bool LastDecodeOverran();

}  // namespace reference
