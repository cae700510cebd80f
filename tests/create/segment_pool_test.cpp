// The segment pool codes a stream on its threads with the bytes EncodeLh
// makes on one, for several callers at once, and stops cleanly when asked
// to, when the output passes its limit, or when reading or writing fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "create/segment_pool.h"
#include "lha_fixtures.h"

namespace {

using kivo_test::Bytes;

const uint32_t kSegment = 100000;  // small, so that streams of many segments are quick

// Keeps what it is given, up to room_ bytes; a Put that would pass the room is refused whole.
// Error always reports 28, which the write-failure case expects back.
class KeepSink final : public ByteSink {
public:
    explicit KeepSink(size_t room = ~size_t(0)) : room_(room) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        // A subtraction rather than data.size() + count, so the default room of ~0 cannot
        // overflow; data.size() never passes room_, so the subtraction cannot wrap either.
        if (count > room_ - data.size()) return false;
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    uint32_t Error() const override { return 28; }
    Bytes data;

private:
    size_t room_;
};

// Hands out the bytes in odd-sized reads; fails at `failAt`.
class ChoppySource final : public ByteSource {
public:
    // Holds a reference, so the data must outlive the source.
    explicit ChoppySource(const Bytes& data, size_t failAt = ~size_t(0)) : data_(data), failAt_(failAt) {}
    // Each read gives at most 77777 bytes and never crosses failAt; e.g. with failAt 500017 the
    // reads stop exactly there and the next call returns -1. At the end of the data it returns 0.
    int32_t Read(uint8_t* into, uint32_t count) override {
        if (at_ >= failAt_) return -1;
        size_t n = std::min<size_t>({count, 77777, data_.size() - at_, failAt_ - at_});
        std::copy(data_.begin() + at_, data_.begin() + at_ + n, into);
        at_ += n;
        return static_cast<int32_t>(n);
    }

private:
    const Bytes& data_;
    size_t failAt_;
    size_t at_ = 0;
};

// Segments of kSegment bytes; effort comes from the caller and every other setting keeps its
// default.
LhEncodeSettings Settings(int effort) {
    LhEncodeSettings s;
    s.effort = static_cast<uint8_t>(effort);
    s.segmentBytes = kSegment;
    return s;
}

// The reference bytes: one encoder, the whole input in memory, EncodeLh on the calling thread.
Bytes OneThread(const Bytes& input, const LhEncodeSettings& settings) {
    LhEncoder* encoder = NewLhEncoder();
    MemorySource source(input.data(), input.size());
    KeepSink sink;
    LhEncodeResult r = EncodeLh(*encoder, source, sink, settings, nullptr);
    DeleteLhEncoder(encoder);
    EXPECT_EQ(r.status, LhEncodeStatus::kOk);
    return sink.data;
}

// Half of n text-like, a tenth noise, then text-like again, cut to n; e.g. n = 1000 gives 500
// text, 100 noise and 400 of the last part. Each part has its own seed.
Bytes Input(size_t n, uint32_t seed) {
    Bytes out = kivo_test::Concat({kivo_test::TextLikeBytes(n / 2, seed), kivo_test::NoiseBytes(n / 10, seed + 1),
                                   kivo_test::TextLikeBytes(n, seed + 2)});
    out.resize(n);
    return out;
}

TEST(SegmentPool, TheBytesOfOneThreadOnAnyNumberOfThreads) {
    // Empty, one byte, exactly one segment, one byte into a second, and seven segments plus a
    // partial one.
    const size_t sizes[] = {0, 1, kSegment, kSegment + 1, 7 * kSegment + 4321};
    for (int effort : {1, 9}) {
        for (size_t size : sizes) {
            // The seed follows the size, so each size gets an input of its own.
            Bytes input = Input(size, static_cast<uint32_t>(size + 1));
            Bytes expected = OneThread(input, Settings(effort));
            for (unsigned threads : {1u, 2u, 5u}) {
                SCOPED_TRACE("effort " + std::to_string(effort) + ", " + std::to_string(size) + " bytes, " +
                             std::to_string(threads) + " threads");
                SegmentPool pool(threads);
                ChoppySource source(input);
                KeepSink sink;
                // Reads of up to 77777 bytes never line up with the 100000-byte segments, yet the
                // output must equal the one-thread bytes.
                LhEncodeResult r = pool.Encode(source, sink, Settings(effort), nullptr, nullptr);
                EXPECT_EQ(r.status, LhEncodeStatus::kOk);
                EXPECT_EQ(r.inputBytes, input.size());
                EXPECT_EQ(r.outputBytes, sink.data.size());
                EXPECT_TRUE(sink.data == expected);
            }
        }
    }
}

TEST(SegmentPool, CallersAtOnceShareTheThreads) {
    SegmentPool pool(2);
    std::vector<Bytes> inputs, outputs(4);
    // Five segments plus 0, 1000, 2000 and 3000 bytes, each input with its own seed.
    for (uint32_t i = 0; i < 4; i++) inputs.push_back(Input(5 * kSegment + 1000 * i, 10 + i));
    std::vector<std::thread> callers;
    for (size_t i = 0; i < inputs.size(); i++) {
        // Each caller owns its source and sink; only the pool and its own slot of outputs, sized
        // beforehand, are shared.
        callers.emplace_back([&, i] {
            MemorySource source(inputs[i].data(), inputs[i].size());
            KeepSink sink;
            EXPECT_EQ(pool.Encode(source, sink, Settings(6), nullptr, nullptr).status, LhEncodeStatus::kOk);
            outputs[i] = std::move(sink.data);
        });
    }
    for (std::thread& caller : callers) caller.join();
    // Compared only after every caller has joined.
    for (size_t i = 0; i < inputs.size(); i++) EXPECT_TRUE(outputs[i] == OneThread(inputs[i], Settings(6))) << i;
}

TEST(SegmentPool, StopsWhenTheOutputPassesItsLimit) {
    // 2,000,000 bytes of noise do not shrink, so the output soon passes giveUpAbove, 300,000
    // bytes.
    Bytes noise = kivo_test::NoiseBytes(20 * kSegment, 3);
    SegmentPool pool(2);
    LhEncodeSettings s = Settings(1);
    s.giveUpAbove = 3 * kSegment;
    ChoppySource source(noise);
    KeepSink sink;
    LhEncodeResult r = pool.Encode(source, sink, s, nullptr, nullptr);
    EXPECT_EQ(r.status, LhEncodeStatus::kDidNotShrink);
    // Fewer than 1,000,000 bytes read shows the pool stopped reading once it gave up rather than
    // draining the source.
    EXPECT_LT(r.inputBytes, noise.size() / 2) << "it went on reading";
    // The pool is still good for the next stream.
    Bytes text = Input(3 * kSegment, 4);
    MemorySource again(text.data(), text.size());
    KeepSink out;
    EXPECT_EQ(pool.Encode(again, out, Settings(1), nullptr, nullptr).status, LhEncodeStatus::kOk);
    EXPECT_TRUE(out.data == OneThread(text, Settings(1)));
}

TEST(SegmentPool, FailuresAndCancellingEndTheStream) {
    Bytes input = Input(12 * kSegment, 5);
    SegmentPool pool(3);
    {
        // Reading fails 17 bytes into the sixth segment.
        ChoppySource source(input, 5 * kSegment + 17);
        KeepSink sink;
        EXPECT_EQ(pool.Encode(source, sink, Settings(6), nullptr, nullptr).status, LhEncodeStatus::kReadFailed);
    }
    {
        ChoppySource source(input);
        // Room for only 50000 bytes: the output passes it, and the sink's own code 28 must come
        // back in error.
        KeepSink sink(50000);
        LhEncodeResult r = pool.Encode(source, sink, Settings(6), nullptr, nullptr);
        EXPECT_EQ(r.status, LhEncodeStatus::kWriteFailed);
        EXPECT_EQ(r.error, 28u);
    }
    {
        CancelToken cancel;
        // Cancelled before Encode begins: nothing may reach the sink.
        cancel.Cancel();
        ChoppySource source(input);
        KeepSink sink;
        EXPECT_EQ(pool.Encode(source, sink, Settings(6), &cancel, nullptr).status, LhEncodeStatus::kCancelled);
        EXPECT_TRUE(sink.data.empty());
    }
    {
        LhEncodeSettings s = Settings(6);
        // A segment shorter than kLhHistoryBytes is refused as bad settings.
        s.segmentBytes = kLhHistoryBytes - 1;
        ChoppySource source(input);
        KeepSink sink;
        EXPECT_EQ(pool.Encode(source, sink, s, nullptr, nullptr).status, LhEncodeStatus::kBadSettings);
    }
}

}  // namespace
