// -lh1-, -lh2-, -lzs- and -lz5-: the engine's run loops and per-code
// routines against the plain reference, byte for byte and CRC for CRC, on
// valid streams from our encoders, on the same streams truncated and with
// bits flipped, and on random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "adaptive_encoder.h"
#include "adaptive_test_support.h"
#include "lha_fixtures.h"
#include "lzss_encoder.h"

namespace kivo_decode_test {
namespace {

using kivo_reference::CompressAdaptive;
using kivo_reference::CompressLzss;

Bytes Compress(uint32_t method, const Bytes& data) {
    if (method == kMethodLh1 || method == kMethodLh2) return CompressAdaptive(method, data);
    return CompressLzss(method, data);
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

struct MethodCase {
    const char* name;
    uint32_t method;
};
const MethodCase kMethods[] = {
    {"lh1", kMethodLh1}, {"lh2", kMethodLh2}, {"lzs", kMethodLzs}, {"lz5", kMethodLz5}};

class AdaptiveDifferentialTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(AdaptiveDifferentialTest, ValidStreamsDecodeToTheirDataAllWays) {
    const uint32_t method = GetParam().method;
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
            EntryOptions options;
            options.progressTotal = static_cast<uint32_t>(size);
            DecodedAllWays d = DecodeAllWays(method, packed, static_cast<uint32_t>(size), options);
            EXPECT_TRUE(SameBytes(data, d.reference.output)) << "encoder and reference disagree";
            ExpectAllWaysAgree(d);
            EXPECT_EQ(d.fast.result.crc, Crc16(data));
            EXPECT_EQ(d.fast.positions, d.perCode.positions);
        }
    }
}

TEST_P(AdaptiveDifferentialTest, TruncatedAndBitFlippedStreamsDecodeAlikeAllWays) {
    const uint32_t method = GetParam().method;
    std::mt19937 rng(1234 + method);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes data = SampleData(seed, 3000 + rng() % 20000, seed);
        Bytes packed = Compress(method, data);
        const uint32_t size = static_cast<uint32_t>(data.size());

        Bytes truncated = kivo_test::Truncated(packed, rng() % packed.size());
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + " truncated to " + std::to_string(truncated.size()));
            DecodedAllWays d = DecodeAllWays(method, truncated, size);
            ExpectAllWaysAgree(d);
            EXPECT_GE(d.fast.output.size(), size);
        }

        Bytes flipped = packed;
        for (uint32_t k = 1 + rng() % 3; k > 0; --k) flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        {
            SCOPED_TRACE("seed " + std::to_string(seed) + " bit-flipped");
            DecodedAllWays d = DecodeAllWays(method, flipped, size);
            ExpectAllWaysAgree(d);
            if (d.reference.output != data) {
                EXPECT_NE(d.fast.output, data);
            }
        }
    }
}

TEST_P(AdaptiveDifferentialTest, RandomBytesDecodeAlikeAllWays) {
    const uint32_t method = GetParam().method;
    std::mt19937 rng(99 + method);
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
        DecodedAllWays d = DecodeAllWays(method, junk, size);
        ExpectAllWaysAgree(d);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, AdaptiveDifferentialTest, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<MethodCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kivo_decode_test
