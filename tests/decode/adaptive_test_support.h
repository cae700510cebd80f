// What the -lh1-, -lh2-, -lzs- and -lz5- tests share: one entry decoded
// three ways (the engine's run loop, the engine's per-code routines in the
// shared loop, and the plain reference), and streams to feed them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "adaptive_reference.h"
#include "decode/decode_core.h"
#include "decode/decoder.h"
#include "decode/lh3.h"
#include "decode_harness.h"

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

// All three agree on the bytes and the CRC.
inline void ExpectAllWaysAgree(const DecodedAllWays& d) {
    EXPECT_TRUE(SameBytes(d.reference.output, d.fast.output)) << "run loop";
    EXPECT_TRUE(SameBytes(d.reference.output, d.perCode.output)) << "per-code routines";
    EXPECT_EQ(d.fast.result.crc, d.reference.crc);
    EXPECT_EQ(d.perCode.result.crc, d.reference.crc);
}

}  // namespace kivo_decode_test
