// What the format library's decoder tests share: entries decoded from
// memory into memory, three ways (the engine's DecodeEntry, the per-code
// reference and the plain transcription), and the archive entries a header
// reader finds in an archive's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "lha/decoder.h"
#include "lha/header.h"
#include "lha/method.h"
#include "lha_fixtures.h"

namespace lha_test {

using kivo_test::Bytes;

// ---- methods ---------------------------------------------------------------

// The row of kMethods with this id ("lh5", no dashes); fails the test and
// throws when there is none.
const Method& MethodNamed(const std::string& id);
// The id without dashes, "lh5".
std::string Id(const Method& method);
// The id as headers store it, "-lh5-".
std::string DashedId(const Method& method);
// Every row that has a decoder (kMethodDecoded), in table order.
std::vector<const Method*> DecodedMethods();

// ---- memory --------------------------------------------------------------------

// Where a MemorySource over `bytes` starts: never null, also for no bytes
// (see MemorySource.AnEmptySourceReadsNothing).
inline const uint8_t* Start(const Bytes& bytes) {
    static const uint8_t kNothing = 0;
    return bytes.empty() ? &kNothing : bytes.data();
}

// ---- hand-made streams -------------------------------------------------------

// Bits written most significant first, for streams built field by field.
class Bits {
public:
    Bits& Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) bits_.push_back((value >> i) & 1);
        return *this;
    }
    Bits& Repeat(uint32_t value, uint32_t n, uint32_t times) {
        for (uint32_t t = 0; t < times; ++t) Put(value, n);
        return *this;
    }
    // Zero bits up to a whole byte, then `padding` zero bytes.
    Bytes Finish(size_t padding = 0) const {
        Bytes out((bits_.size() + 7) / 8 + padding, 0);
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return out;
    }

private:
    std::vector<int> bits_;
};

// ---- sinks -----------------------------------------------------------------

// Refuses every Put with the error code given.
struct FailingSink : ByteSink {
    explicit FailingSink(uint32_t code) : code(code) {}
    uint32_t code;
    uint32_t puts = 0;
    bool Put(const uint8_t*, uint32_t) override {
        ++puts;
        return false;
    }
    uint32_t Error() const override { return code; }
};

// Records each progress call; from the call numbered cancelAt (1 = the
// first) on, sets the token. Asks to hear again after `step` more bytes.
struct RecordingListener : ProgressListener {
    std::vector<uint64_t> calls;
    CancelToken* token = nullptr;
    size_t cancelAt = 0;  // 0: never
    uint64_t step = 1;
    uint64_t Produced(uint64_t produced) override {
        calls.push_back(produced);
        if (token && cancelAt && calls.size() >= cancelAt) token->Cancel();
        return produced + step;
    }
};

// ---- the engine ------------------------------------------------------------

struct EngineOptions {
    uint32_t blockLimit = 0;  // Decoder::blockLimitForTest
    Bytes trailing;           // bytes after the entry's data: the next entry's
    ProgressListener* progress = nullptr;
    const CancelToken* cancel = nullptr;
    Decoder* decoder = nullptr;  // a decoder to reuse; null: a fresh one
    ByteSink* sink = nullptr;    // null: a MemorySink whose bytes are `output`
};

struct EngineRun {
    Bytes output;  // what reached the sink
    DecodeResult result;
    uint32_t blockReads = 0;      // input block reads for the entry
    uint64_t sourcePosition = 0;  // where the source stands afterwards
};

EngineRun RunEngine(const Method& method, const Bytes& compressed, uint64_t originalSize,
                    const EngineOptions& options = EngineOptions());

// ---- our test encoders ------------------------------------------------------

// The data as a stream of the method, written by the test encoder of its
// family (huffman_stream_builder, adaptive_encoder or lzss_encoder).
Bytes Compress(const Method& method, const Bytes& data);

// ---- the three ways --------------------------------------------------------

struct Plain {
    Bytes output;  // every byte produced, the last match whole
    bool overran = false;
};
// The plain transcription of the method's family.
Plain PlainDecode(const Method& method, const Bytes& compressed, uint64_t originalSize,
                  uint64_t limit = UINT64_MAX);

struct AllWays {
    EngineRun engine;
    Plain perCode;
    Plain plain;
    std::vector<uint64_t> countsAfterCode;  // the per-code reference's
};
AllWays DecodeAllWays(const Method& method, const Bytes& compressed, uint64_t originalSize,
                      const EngineOptions& options = EngineOptions());

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual);
// `part` is where `whole` starts.
::testing::AssertionResult IsPrefix(const Bytes& whole, const Bytes& part);

// The per-code reference equals the plain transcription, bytes and overrun;
// the engine wrote exactly the first originalSize of those bytes with their
// CRC, or, when the stream needed more data than it has, stopped with
// kDataEnded after a prefix of them.
void ExpectAllWaysAgree(const AllWays& d, uint64_t originalSize);

// ---- archives ----------------------------------------------------------------

// One entry of an archive: its header and its compressed data.
struct ArchiveEntry {
    EntryHeader header;
    const Method* method;  // null for an id kMethods does not have
    Bytes data;
};
// Every entry until the end of the archive; fails the test when a header
// does not read.
std::vector<ArchiveEntry> ArchiveEntries(const Bytes& archive);

// Text of a header's path, for comparisons.
std::u16string PathOf(const EntryHeader& header);

}  // namespace lha_test
