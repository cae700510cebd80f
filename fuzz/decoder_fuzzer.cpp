// One decoder family at a time (KIVO_FUZZ_METHODS lists its method indexes).
// Input: a method selector byte, a 3-byte little-endian original size (its low
// 16 bits, so that each run stays short), then the compressed data.
// Any input must end without a crash, a sanitizer report or a hang. With
// KIVO_FUZZ_REFERENCE the output must also equal the plain reference
// decoder's, byte for byte.
#include <cstring>

#include "lha/crc16.h"
#include "lha/decoder.h"
#include "fuzz_common.h"
#ifdef KIVO_FUZZ_REFERENCE
#include "reference_decoder.h"
#endif

namespace {
const uint32_t kMethods[] = {KIVO_FUZZ_METHODS};
const uint32_t kSizeMask = 0xFFFF;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo_fuzz;
    if (size < 4) return 0;
    uint32_t method = kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])];
    uint32_t originalSize = (data[1] | data[2] << 8 | data[3] << 16) & kSizeMask;
    const uint8_t* payload = data + 4;
    size_t payloadSize = size - 4;

    ArchiveApp a(payload, payloadSize);
    a.app.progress.total = originalSize;
#ifdef KIVO_FUZZ_REFERENCE
    std::string outPath = ScratchPath("out");
#else
    std::string outPath = "/dev/null";
#endif
    std::u16string outName = Wide(outPath);
    EntryDataResult result;
    {
        DiskFile output;
        output.Open(outName.c_str(), kOpenWriteCreate);
        if (!output.IsOpen()) abort();
        result = ExtractEntryData(a.app, output, static_cast<int32_t>(originalSize),
                                  static_cast<uint32_t>(payloadSize), outName.c_str(), method);
    }
    if (result.writeFailed || result.notAvailable) abort();
#ifdef KIVO_FUZZ_REFERENCE
    std::vector<uint8_t> produced = ReadWhole(outPath);
    std::vector<uint8_t> expected = reference::Decode(
        method, std::vector<uint8_t>(payload, payload + payloadSize), originalSize);
    if (produced != expected) {
        fprintf(stderr, "method %u: engine %zu bytes, reference %zu bytes, differ\n", method,
                produced.size(), expected.size());
        abort();
    }
    if (result.crc != BitwiseCrc16(expected)) abort();
#endif
    return 0;
}
