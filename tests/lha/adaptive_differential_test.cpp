// -lh1-, -lh2-, -lzs- and -lz5-: the engine's run loops and per-code
// routines against the plain reference, byte for byte and CRC for CRC, on
// valid streams from our encoders, on the same streams truncated and with
// bits flipped, and on random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "adaptive_encoder.h"
#include "decode_test_support.h"
#include "lha/decode_core.h"
#include "lha_fixtures.h"
#include "lzss_encoder.h"

// gtest shows a failing case's method by this rather than by its address
// (Method lives in the global namespace, where lookup finds this).
static void PrintTo(const Method* method, std::ostream* os) { *os << lha_test::DashedId(*method); }

namespace lha_test {
namespace {

using kivo_reference::CompressAdaptive;
using kivo_reference::CompressLzss;

bool IsAdaptive(const Method& m) { return m.family == kFamilyLh1 || m.family == kFamilyLh2; }
bool IsLzss(const Method& m) { return m.family == kFamilyLzs || m.family == kFamilyLz5; }

Bytes Compress(const Method& m, const Bytes& data) {
    if (IsAdaptive(m)) return CompressAdaptive(Id(m), data);
    return CompressLzss(Id(m), data);
}

// Data that exercises literals, short and long matches, and runs.
Bytes SampleData(uint32_t kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    switch (kind % 4) {
    case 0: return kivo_test::TextLikeBytes(size, seed);
    case 1: return kivo_test::NoiseBytes(size, seed);
    case 2: {  // long runs and a few distinct bytes: long matches, deep trees
        Bytes b;
        while (b.size() < size) b.insert(b.end(), 1 + rng() % 400, static_cast<uint8_t>("ab\0\xff"[rng() % 4]));
        b.resize(size);
        return b;
    }
    default: {  // text with noise spliced in
        Bytes b = kivo_test::TextLikeBytes(size, seed);
        for (size_t i = 0; i + 64 < b.size(); i += 1 + rng() % 3000) {
            for (int k = 0; k < 64; ++k) b[i + k] = static_cast<uint8_t>(rng());
        }
        return b;
    }
    }
}

// The rows of the table whose family our encoders here write: -lh1-,
// -lh2-, -lzs-, -lz5-.
std::vector<const Method*> Methods() {
    std::vector<const Method*> out;
    for (const Method* m : DecodedMethods()) {
        if (IsAdaptive(*m) || IsLzss(*m)) out.push_back(m);
    }
    return out;
}

class AdaptiveDifferentialTest : public ::testing::TestWithParam<const Method*> {};

TEST_P(AdaptiveDifferentialTest, ValidStreamsDecodeToTheirDataAllWays) {
    const Method& method = *GetParam();
    // Sizes around the windows, and past the output chunk so that the run
    // loop flushes and checks progress in the middle.
    const size_t sizes[] = {1, 2, 2047, 2048, 2049, 4096, 8193, 70000, 600000};
    uint32_t seed = 1;
    for (size_t size : sizes) {
        for (uint32_t kind = 0; kind < 4; ++kind, ++seed) {
            if (size > 100000 && kind != 3) continue;
            SCOPED_TRACE("size " + std::to_string(size) + " kind " + std::to_string(kind));
            Bytes data = SampleData(kind, size, seed);
            Bytes packed = Compress(method, data);
            RecordingListener listener;
            listener.step = 10007;
            EngineOptions options;
            options.progress = &listener;
            AllWays d = DecodeAllWays(method, packed, size, options);
            EXPECT_TRUE(SameBytes(data, d.plain.output)) << "encoder and reference disagree";
            ExpectAllWaysAgree(d, size);
            EXPECT_EQ(d.engine.result.crc, kivo_test::Crc16Arc(data));
            ASSERT_FALSE(listener.calls.empty());
            for (size_t i = 0; i < listener.calls.size(); ++i) {
                ASSERT_LE(listener.calls[i], size);
                if (i > 0) {
                    ASSERT_GE(listener.calls[i], listener.calls[i - 1] + listener.step);
                }
            }
        }
    }
}

TEST_P(AdaptiveDifferentialTest, TruncatedAndBitFlippedStreamsDecodeAlikeAllWays) {
    const Method& method = *GetParam();
    std::mt19937 rng(1234 + method.windowBits);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes data = SampleData(seed, 3000 + rng() % 20000, seed);
        Bytes packed = Compress(method, data);
        const uint32_t size = static_cast<uint32_t>(data.size());

        Bytes truncated = kivo_test::Truncated(packed, rng() % packed.size());
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + " truncated to " + std::to_string(truncated.size()));
            AllWays d = DecodeAllWays(method, truncated, size);
            ExpectAllWaysAgree(d, size);
        }

        Bytes flipped = packed;
        for (uint32_t k = 1 + rng() % 3; k > 0; --k) flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + " bit-flipped");
            AllWays d = DecodeAllWays(method, flipped, size);
            ExpectAllWaysAgree(d, size);
        }
    }
}

TEST_P(AdaptiveDifferentialTest, RandomBytesDecodeAlikeAllWays) {
    const Method& method = *GetParam();
    std::mt19937 rng(99 + method.windowBits);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes junk(rng() % 5000);
        // Mostly-zero and mostly-one streams reach the extreme symbols and
        // the deepest leaves; plain noise everything else.
        uint32_t bias = seed % 3;
        for (uint8_t& b : junk) {
            b = static_cast<uint8_t>(rng());
            if (bias == 1) b &= static_cast<uint8_t>(rng());
            if (bias == 2) b |= static_cast<uint8_t>(rng());
        }
        uint32_t size = 1 + rng() % 60000;
        SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(size));
        AllWays d = DecodeAllWays(method, junk, size);
        ExpectAllWaysAgree(d, size);
    }
}

TEST_P(AdaptiveDifferentialTest, SmallInputBlocksGiveTheSameBytes) {
    const Method& method = *GetParam();
    Bytes data = SampleData(3, 20000, 77);
    Bytes packed = Compress(method, data);
    for (uint32_t limit : {1u, 7u, 8u, 9u, 1000u}) {
        SCOPED_TRACE(limit);
        EngineOptions options;
        options.blockLimit = limit;
        AllWays d = DecodeAllWays(method, packed, data.size(), options);
        EXPECT_TRUE(SameBytes(data, d.engine.output));
        ExpectAllWaysAgree(d, data.size());
        EXPECT_EQ(d.engine.blockReads, (packed.size() + limit - 1) / limit);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, AdaptiveDifferentialTest, ::testing::ValuesIn(Methods()),
                         [](const ::testing::TestParamInfo<const Method*>& info) { return Id(*info.param); });

}  // namespace
}  // namespace lha_test
