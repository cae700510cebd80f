// One decoder family at a time (KIVO_FUZZ_FAMILY: its number in
// fuzz_common.h's table). Input: a method selector byte, a 3-byte
// little-endian original size (its low 16 bits, so that each run stays
// short), then the compressed data. Any input must end without a crash, a
// sanitizer report or a hang, and DecodeEntry must agree with the plain
// transcription of the family (tests/lha): the same bytes up to the
// original size, or, when the stream needs more data than it has, a prefix
// of them and kDataEnded; never more bytes than the size; the CRC of what
// was written.
#include <algorithm>
#include <cstring>

#include "adaptive_reference.h"
#include "fuzz_common.h"
#include "lha/decoder.h"
#include "reference_decoder.h"

namespace {

const uint32_t kSizeMask = 0xFFFF;

struct Plain {
    std::vector<uint8_t> output;
    bool overran;
};

Plain PlainDecode(const std::string& id, const std::vector<uint8_t>& compressed, uint32_t size) {
    Plain p;
    if (id >= "lh3" && id <= "lh7") {
        p.output = reference::Decode(id, compressed, size);
        p.overran = reference::LastDecodeOverran();
    } else {
        kivo_reference::ReferenceResult r = kivo_reference::ReferenceDecode(id, compressed, size);
        p.output = r.output;
        p.overran = r.overran;
    }
    return p;
}

void Fail(const char* what, const std::string& id, size_t engine, size_t plain) {
    fprintf(stderr, "-%s-: %s (engine %zu bytes, plain transcription %zu bytes)\n", id.c_str(), what, engine, plain);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo_fuzz;
    static Decoder* decoder = NewDecoder(FastCrcRoutine());
    if (size < 4) return 0;
    const Family& family = Families()[KIVO_FUZZ_FAMILY];
    const std::string id = family.ids[data[0] % family.count];
    const Method& method = MethodNamed(id.c_str());
    const uint32_t originalSize = (data[1] | data[2] << 8 | data[3] << 16) & kSizeMask;
    const std::vector<uint8_t> payload(data + 4, data + size);

    // The entry's data is followed by bytes of the next entry, which the
    // decoder must never take.
    std::vector<uint8_t> file = payload;
    file.insert(file.end(), 16, 0xA5);
    MemorySource source(file.data(), file.size());
    MemorySink sink;
    // One decoder for every input, as the tool keeps one per thread: an
    // entry must not depend on what the one before left behind.
    DecodeResult r = DecodeEntry(*decoder, method, source, payload.size(), originalSize, sink, nullptr, nullptr);

    if (r.status == DecodeStatus::kWriteFailed || r.status == DecodeStatus::kCancelled) Fail("odd status", id, 0, 0);
    if (r.written != sink.bytes.size() || r.written > originalSize) Fail("written", id, sink.bytes.size(), r.written);
    if (r.crc != BitwiseCrc16(sink.bytes)) Fail("CRC", id, sink.bytes.size(), 0);
    if (r.status == DecodeStatus::kOk && (r.written != originalSize || source.Position() != payload.size())) {
        Fail("complete entry of the wrong size, or the source elsewhere", id, r.written, originalSize);
    }

    Plain plain = PlainDecode(id, payload, originalSize);
    if (plain.overran != (r.status == DecodeStatus::kDataEnded)) Fail("overrun seen on one side only", id, r.written, plain.output.size());
    if (sink.bytes.size() > plain.output.size() ||
        !std::equal(sink.bytes.begin(), sink.bytes.end(), plain.output.begin())) {
        Fail("bytes differ", id, sink.bytes.size(), plain.output.size());
    }
    if (!plain.overran && r.written != originalSize) Fail("short output", id, r.written, plain.output.size());
    return 0;
}
