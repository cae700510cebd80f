/*
 * Runs the engine's decoder over a stream held in memory: the window bits pick the method, the
 * output is collected in a memory sink, and success needs an ok status, the expected size and a
 * matching CRC-16.
 */
#include "decode_adapter.h"

#include "base/memory_sink.h"
#include "lha/decoder.h"
#include "lha_fixtures.h"

std::vector<uint8_t> DecodeWithKivo(int windowBits, const std::vector<uint8_t>& compressed,
                                    uint64_t originalSize, bool* ok) {
    *ok = false;
    // Any other width finds no method, so *ok stays false and nothing is returned.
    const char* name = windowBits == 13 ? "-lh5-" : windowBits == 15 ? "-lh6-" : windowBits == 16 ? "-lh7-" : nullptr;
    if (!name) return {};
    const Method* method = FindMethod(reinterpret_cast<const uint8_t*>(name));
    Decoder* decoder = NewDecoder(nullptr);
    MemorySource source(compressed.data(), compressed.size());
    MemorySink sink;
    DecodeResult r = DecodeEntry(*decoder, *method, source, compressed.size(), originalSize, sink, nullptr, nullptr);
    DeleteDecoder(decoder);
    *ok = r.status == DecodeStatus::kOk && sink.bytes.size() == originalSize &&
          r.crc == kivo_test::Crc16Arc(sink.bytes);
    return sink.bytes;
}
