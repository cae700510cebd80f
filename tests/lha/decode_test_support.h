// What the -lh1-, -lh2-, -lzs- and -lz5- tests share: one entry decoded
// three ways (the engine's run loop, the engine's per-code routines in the
// shared loop, and the plain reference), and streams to feed them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "adaptive_reference.h"
#include "archive_entries.h"
#include "lha/decode_core.h"
#include "lha/decoder.h"
#include "lha/lh3.h"
#include "decode_harness.h"
#include "lha_fixtures.h"

namespace kivo_decode_test {

// The engine's per-code routines without the run loop, so that the shared
// loop calls them one code at a time.
inline const MethodRoutines* PerCodeRoutines(uint32_t method) {
    static const MethodRoutines lh1 = {DecodeCodeDynamic, DecodePositionFixed, StartLh1, nullptr};
    static const MethodRoutines lh2 = {DecodeCodeDynamic, DecodePositionDynamic, StartLh2, nullptr};
    static const MethodRoutines lzs = {DecodeCodeLzs, DecodePositionLzs, StartLzs, nullptr};
    static const MethodRoutines lz5 = {DecodeCodeLz5, DecodePositionLz5, StartLz5, nullptr};
    switch (method) {
    case kMethodLh1: return &lh1;
    case kMethodLh2: return &lh2;
    case kMethodLzs: return &lzs;
    case kMethodLz5: return &lz5;
    }
    return nullptr;
}

struct DecodedAllWays {
    kivo_reference::ReferenceResult reference;
    EntryRun fast;
    EntryRun perCode;
};

inline DecodedAllWays DecodeAllWays(uint32_t method, const Bytes& compressed, uint32_t size,
                                    const EntryOptions& options = EntryOptions()) {
    DecodedAllWays d;
    d.reference = kivo_reference::ReferenceDecode(method, compressed, size);
    d.fast = RunEntry(method, compressed, size, options);
    SetMethodRoutinesForTest(method, PerCodeRoutines(method));
    d.perCode = RunEntry(method, compressed, size, options);
    SetMethodRoutinesForTest(method, nullptr);
    return d;
}

inline ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    size_t at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
                expected.begin();
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                         << ", first difference at " << at;
}

inline ::testing::AssertionResult IsPrefix(const Bytes& whole, const Bytes& part) {
    if (part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin())) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << part.size() << " bytes are not a prefix of "
                                         << whole.size();
}

// All three agree on the bytes and the CRC; a stream that needs more data
// than it has is damaged on every side, and the engine stops early with what
// the reference produced up to there.
inline void ExpectAllWaysAgree(const DecodedAllWays& d) {
    if (d.reference.overran) {
        EXPECT_TRUE(d.fast.result.dataEnded) << "run loop";
        EXPECT_TRUE(d.perCode.result.dataEnded) << "per-code routines";
        EXPECT_TRUE(IsPrefix(d.reference.output, d.fast.output)) << "run loop";
        EXPECT_TRUE(IsPrefix(d.reference.output, d.perCode.output)) << "per-code routines";
        return;
    }
    EXPECT_FALSE(d.fast.result.dataEnded);
    EXPECT_FALSE(d.perCode.result.dataEnded);
    EXPECT_TRUE(SameBytes(d.reference.output, d.fast.output)) << "run loop";
    EXPECT_TRUE(SameBytes(d.reference.output, d.perCode.output)) << "per-code routines";
    EXPECT_EQ(d.fast.result.crc, d.reference.crc);
    EXPECT_EQ(d.perCode.result.crc, d.reference.crc);
}


// A Decoder whose bit input reads `stream` from memory, with zeros after
// it, for driving the method routines one call at a time.
class RoutineBench {
public:
    explicit RoutineBench(const Bytes& stream, uint16_t windowBits) : stream_(stream), d_(new Decoder()) {
        // Zeros follow the stream anyway; having them in memory keeps every
        // refill a whole-word one, which BitsTaken counts on.
        stream_.resize(stream_.size() + 16, 0);
        d_->windowBits = windowBits;
        d_->windowSize = 1u << windowBits;
        d_->input.next = stream_.data();
        d_->input.limit = stream_.data() + stream_.size();
        d_->input.unread = 0;
    }
    ~RoutineBench() { delete d_; }
    Decoder& d() { return *d_; }
    DiskFile& archive() { return archive_; }
    // Bits consumed so far.
    size_t BitsTaken() const {
        return 8 * static_cast<size_t>(d_->input.next - stream_.data()) - d_->input.count;
    }

private:
    Bytes stream_;
    Decoder* d_;
    DiskFile archive_;
};

}  // namespace kivo_decode_test
