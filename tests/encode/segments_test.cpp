// One stream made in segments on any number of threads is the stream
// EncodeLh makes, bit for bit: segments coded apart, in any order, by
// encoders that did other work before, then joined, give its bytes; and
// every reader reads it.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "decode_adapter.h"
#include "encode_support.h"

namespace encode_test {
namespace {

struct EncoderDeleter {
    void operator()(LhEncoder* e) const { DeleteLhEncoder(e); }
};
using EncoderPtr = std::unique_ptr<LhEncoder, EncoderDeleter>;

const uint32_t kSegment = 100000;  // small, so that streams of a few segments are quick

LhEncodeSettings Settings(int windowBits, int effort) {
    LhEncodeSettings s;
    s.windowBits = static_cast<uint8_t>(windowBits);
    s.effort = static_cast<uint8_t>(effort);
    s.segmentBytes = kSegment;
    return s;
}

struct Piece {
    Bytes bytes;
    uint64_t bits = 0;
};

// The segments of input coded last to first, each by one of two encoders
// taken in turn (both first used on other input), the last one by a third
// that keeps it open until the others are done; then joined.
Bytes SegmentsJoined(const Bytes& input, const LhEncodeSettings& settings) {
    EncoderPtr encoders[2] = {EncoderPtr(NewLhEncoder()), EncoderPtr(NewLhEncoder())};
    EncoderPtr lastEncoder(NewLhEncoder());
    for (auto& e : encoders) Encode(kivo_test::NoiseBytes(70000, 5), 15, 9, ~uint64_t(0), e.get());
    size_t count = (input.size() + kSegment - 1) / kSegment;
    std::vector<Piece> pieces(count);
    std::vector<std::unique_ptr<MemorySink>> sinks(count);
    for (size_t k = count; k-- > 0;) {
        LhSegmentInput in;
        size_t from = k * kSegment;
        size_t history = std::min<size_t>(from, kLhHistoryBytes);
        in.history = input.data() + from - history;
        in.historyBytes = static_cast<uint32_t>(history);
        in.data = input.data() + from;
        in.dataBytes = static_cast<uint32_t>(std::min<size_t>(kSegment, input.size() - from));
        in.last = k + 1 == count;
        LhEncoder* e = in.last ? lastEncoder.get() : encoders[k % 2].get();
        sinks[k] = std::make_unique<MemorySink>();
        LhEncodeResult r = EncodeLhSegment(*e, in, *sinks[k], settings, nullptr, nullptr, &pieces[k].bits);
        EXPECT_EQ(r.status, LhEncodeStatus::kOk) << "segment " << k;
        EXPECT_EQ(r.inputBytes, in.dataBytes);
        if (in.last) {
            EXPECT_EQ(pieces[k].bits, 0u) << "the last segment waits for its start";
        }
    }
    uint64_t before = 0;
    for (size_t k = 0; k + 1 < count; k++) before += pieces[k].bits;
    LhEncodeResult r = FinishLhSegment(*lastEncoder, static_cast<uint32_t>(before % 8), &pieces[count - 1].bits);
    EXPECT_EQ(r.status, LhEncodeStatus::kOk);
    MemorySink joined;
    LhBitJoiner joiner(joined);
    for (size_t k = 0; k < count; k++) {
        EXPECT_EQ(sinks[k]->bytes.size(), (pieces[k].bits + 7) / 8) << "segment " << k;
        EXPECT_TRUE(joiner.Append(sinks[k]->bytes.data(), pieces[k].bits));
    }
    EXPECT_TRUE(joiner.Finish());
    return joined.bytes;
}

Bytes Mixed(size_t n, uint32_t seed) {
    Bytes out = kivo_test::Concat({kivo_test::TextLikeBytes(n / 3, seed), BinaryLike(n / 3),
                                   kivo_test::NoiseBytes(n / 20, seed + 1), kivo_test::TextLikeBytes(n, seed + 2)});
    out.resize(n);
    return out;
}

TEST(Segments, JoinedSegmentsAreTheStreamBitForBit) {
    // One segment short of full, full, one byte into the next, a few with a
    // short last one, exactly three.
    const size_t sizes[] = {kSegment - 1, kSegment, kSegment + 1, 2 * kSegment + 54321, 3 * kSegment};
    std::vector<NamedInput> inputs;
    std::vector<Bytes> streams;
    for (int bits : {13, 16}) {
        for (int effort : {1, 6, 7, 9}) {
            for (size_t size : sizes) {
                std::string name = "w" + std::to_string(bits) + "_e" + std::to_string(effort) + "_" + std::to_string(size);
                SCOPED_TRACE(name);
                Bytes input = Mixed(size, static_cast<uint32_t>(size));
                Encoded whole = Encode(input, bits, effort, ~uint64_t(0), nullptr, kSegment);
                ASSERT_EQ(whole.result.status, LhEncodeStatus::kOk);
                EXPECT_TRUE(SegmentsJoined(input, Settings(bits, effort)) == whole.stream);
                bool ok = false;
                EXPECT_TRUE(DecodeWithKivo(bits, whole.stream, input.size(), &ok) == input);
                EXPECT_TRUE(ok);
                if (bits == 16) {
                    inputs.push_back({name, input});
                    streams.push_back(whole.stream);
                }
            }
        }
    }
    // Segments end where blocks end: every reader takes the boundaries.
    ExpectReadersExtract(ArchiveOf(inputs, streams, "-lh7-"), inputs);
}

// A segment starts with the window before it as history: noise that
// repeats what came just before a boundary shrinks to almost nothing.
// (Every match is a byte short of the window away, which the binary trees
// reach too.)
TEST(Segments, ASegmentMatchesTheWindowBeforeIt) {
    Bytes first = kivo_test::NoiseBytes(kLhHistoryBytes, 31);
    for (int bits : {13, 15, 16}) {
        const size_t period = (size_t(1) << bits) - 1;
        Bytes input = first;
        for (size_t i = 0; i < kLhHistoryBytes; i++) {
            input.push_back(first[kLhHistoryBytes - period + i % period]);
        }
        for (int effort : {1, 6, 9}) {
            size_t size = Encode(input, bits, effort, ~uint64_t(0), nullptr, kLhHistoryBytes).stream.size();
            EXPECT_LT(size, kLhHistoryBytes + kLhHistoryBytes / 20) << bits << " " << effort;
        }
    }
}

TEST(Segments, SegmentsShorterThanTheHistoryAreRefused) {
    Bytes input = kivo_test::TextLikeBytes(1000);
    LhEncodeSettings s = Settings(16, 6);
    s.segmentBytes = kLhHistoryBytes - 1;
    EncoderPtr e(NewLhEncoder());
    MemorySource source(input.data(), input.size());
    MemorySink sink;
    EXPECT_EQ(EncodeLh(*e, source, sink, s, nullptr).status, LhEncodeStatus::kBadSettings);
    LhSegmentInput in = {nullptr, 0, input.data(), static_cast<uint32_t>(input.size()), true};
    uint64_t bits = 1;
    EXPECT_EQ(EncodeLhSegment(*e, in, sink, s, nullptr, nullptr, &bits).status, LhEncodeStatus::kBadSettings);
    EXPECT_TRUE(sink.bytes.empty());
}

// Bit strings of every length joined, against joining them bit by bit.
TEST(BitJoiner, PutsBitStringsOneAfterAnother) {
    uint32_t x = 12345;
    std::vector<bool> expected;
    MemorySink sink;
    LhBitJoiner joiner(sink);
    for (int round = 0; round < 3000; round++) {
        x = x * 1103515245u + 12345u;
        // Mostly short strings, now and then one longer than the buffer.
        uint64_t bits = round % 500 == 499 ? 8 * 70000 + (x >> 28) : (x >> 8) % 45;
        Bytes bytes((bits + 7) / 8);
        for (uint8_t& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 24);
        }
        // Bits past the string's end must not leak into the next.
        for (uint64_t i = 0; i < bits; i++) expected.push_back((bytes[i / 8] >> (7 - i % 8)) & 1);
        ASSERT_TRUE(joiner.Append(bytes.data(), bits));
        EXPECT_EQ(joiner.Bits(), expected.size());
    }
    ASSERT_TRUE(joiner.Finish());
    ASSERT_EQ(sink.bytes.size(), (expected.size() + 7) / 8);
    for (size_t i = 0; i < sink.bytes.size() * 8; i++) {
        bool bit = (sink.bytes[i / 8] >> (7 - i % 8)) & 1;
        ASSERT_EQ(bit, i < expected.size() ? bool(expected[i]) : false) << "bit " << i;
    }
}

}  // namespace
}  // namespace encode_test
