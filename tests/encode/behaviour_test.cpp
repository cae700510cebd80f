// What the encoder promises besides round trips: it gives up when asked,
// stops when cancelled, reports failures of its source and sink, refuses
// settings it cannot honour, and always writes the same bytes for the same
// input whatever the read sizes and whatever the encoder did before.
#include <gtest/gtest.h>

#include "decode_adapter.h"
#include "encode_support.h"
#include "lha/encode/lh_encoder_testing.h"

namespace encode_test {
namespace {

// Hands out at most `chunk` bytes a read; fails or cancels after `limit`.
class ScriptedSource : public ByteSource {
public:
    // Keeps only a reference to data, so the vector must outlive the source; chunk caps every
    // read, so a chunk of 1 hands out one byte per call.
    ScriptedSource(const Bytes& data, uint32_t chunk) : data_(data), chunk_(chunk) {}
    int32_t Read(uint8_t* into, uint32_t count) override {
        // Once the position reaches failAt_, every later read returns -1; the size below also
        // stops a read at failAt_. With FailAt(300000) and 4096-byte reads that is 73 full reads
        // (299008 bytes), one of 992, then -1.
        if (at_ >= failAt_) return -1;
        // The token is set before this read is served, so the encoder still gets these bytes and
        // can only see the cancel when it next checks it; Cancel is called again on each later
        // read.
        if (cancel_ && at_ >= cancelAt_) cancel_->Cancel();
        // The least of the request, the chunk, what is left of the data and what is left before
        // failAt_; once the data is used up this is 0.
        size_t n = std::min<size_t>({count, chunk_, data_.size() - at_, failAt_ - at_});
        std::copy(data_.begin() + at_, data_.begin() + at_ + n, into);
        at_ += n;
        return static_cast<int32_t>(n);
    }
    // The default failAt_ of SIZE_MAX means reads never fail.
    void FailAt(size_t at) { failAt_ = at; }
    // The token is set on the first read that starts at or after `at`; with 64 KiB reads and an
    // `at` of 1 MiB, that is the 17th read.
    void CancelAt(size_t at, CancelToken* token) {
        cancelAt_ = at;
        cancel_ = token;
    }
    // The bytes handed out so far, which the tests compare with how far the encoder got.
    size_t Position() const { return at_; }

private:
    const Bytes& data_;
    uint32_t chunk_;
    size_t at_ = 0;
    size_t failAt_ = SIZE_MAX;
    size_t cancelAt_ = SIZE_MAX;
    CancelToken* cancel_ = nullptr;
};

// Counts down the room left; a write that does not fit is refused whole and nothing of it is
// counted, so room 0 refuses the first non-empty write.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(size_t room) : room_(room) {}
    bool Put(const uint8_t*, uint32_t count) override {
        if (count > room_) return false;
        room_ -= count;
        return true;
    }
    // The same code is returned whatever was refused, so a test can check that the encoder passes
    // the sink's own code through.
    uint32_t Error() const override { return 28; }  // ENOSPC

private:
    size_t room_;
};

// Only windowBits and effort are set, narrowed to uint8_t; every other field keeps the
// LhEncodeSettings default.
LhEncodeSettings Settings(int windowBits, int effort) {
    LhEncodeSettings s;
    s.windowBits = static_cast<uint8_t>(windowBits);
    s.effort = static_cast<uint8_t>(effort);
    return s;
}

// Only 13, 15 and 16 are accepted; the others, down to 0 and up to 255, must be refused before a
// single byte reaches the sink.
TEST(EncoderSettings, WindowsOtherThanTheThreeMethodsAreRefused) {
    LhEncoder* encoder = NewLhEncoder();
    Bytes data = kivo_test::TextLikeBytes(1000);
    for (int bits : {0, 12, 14, 17, 255}) {
        MemorySource source(data.data(), data.size());
        MemorySink sink;
        LhEncodeResult r = EncodeLh(*encoder, source, sink, Settings(bits, 6), nullptr);
        EXPECT_EQ(r.status, LhEncodeStatus::kBadSettings) << bits;
        EXPECT_TRUE(sink.bytes.empty());
    }
    DeleteLhEncoder(encoder);
}

TEST(EncoderSettings, EffortZeroIsTheDefaultAndAboveNineIsNine) {
    Bytes data = kivo_test::TextLikeBytes(50000);
    // Whole streams are compared, not sizes, so 0 must really run as effort 6 and 200 as effort 9.
    EXPECT_EQ(Encode(data, 16, 0).stream, Encode(data, 16, 6).stream);
    EXPECT_EQ(Encode(data, 16, 200).stream, Encode(data, 16, 9).stream);
}

TEST(EncoderSettings, HigherEffortWritesLessOnTypicalData) {
    // Text, then noise, then text, so the efforts differ in matching as well as in how they handle
    // the change of regime.
    Bytes data = kivo_test::Concat({kivo_test::TextLikeBytes(200000, 3), kivo_test::NoiseBytes(20000, 4),
                                    kivo_test::TextLikeBytes(100000, 5)});
    for (int bits : {13, 15, 16}) {
        size_t e1 = Encode(data, bits, 1).stream.size();
        size_t e6 = Encode(data, bits, 6).stream.size();
        size_t e9 = Encode(data, bits, 9).stream.size();
        // From effort 1 to 6 the output must shrink strictly; from 6 to 9 it only must not grow.
        EXPECT_LT(e6, e1) << bits;
        EXPECT_LE(e9, e6) << bits;
    }
}

TEST(GiveUp, StopsOnceTheOutputPassesTheLimit) {
    Bytes noise = kivo_test::NoiseBytes(4 << 20, 21);
    for (int effort : {1, 6, 9}) {
        SCOPED_TRACE(effort);
        LhEncoder* encoder = NewLhEncoder();
        // Reads of 64 KiB, so Position() shows how far the encoder read to within one read.
        ScriptedSource source(noise, 1 << 16);
        MemorySink sink;
        LhEncodeSettings s = Settings(16, effort);
        // Noise does not compress, so the output passes 10000 bytes early in a 4 MiB input.
        s.giveUpAbove = 10000;
        LhEncodeResult r = EncodeLh(*encoder, source, sink, s, nullptr);
        EXPECT_EQ(r.status, LhEncodeStatus::kDidNotShrink);
        // It noticed within a flush of blocks, long before the end.
        EXPECT_LT(source.Position(), noise.size() / 4);
        DeleteLhEncoder(encoder);
    }
}

// An output of exactly giveUpAbove bytes is accepted and is identical to an unlimited run; one
// byte less is refused.
TEST(GiveUp, TheLimitIsInclusive) {
    Bytes text = kivo_test::TextLikeBytes(100000, 22);
    for (int effort : {1, 9}) {
        Encoded free = Encode(text, 15, effort);
        ASSERT_EQ(free.result.status, LhEncodeStatus::kOk);
        // The fourth argument of Encode is giveUpAbove.
        Encoded atLimit = Encode(text, 15, effort, free.stream.size());
        EXPECT_EQ(atLimit.result.status, LhEncodeStatus::kOk);
        EXPECT_EQ(atLimit.stream, free.stream);
        Encoded below = Encode(text, 15, effort, free.stream.size() - 1);
        EXPECT_EQ(below.result.status, LhEncodeStatus::kDidNotShrink);
    }
}

TEST(GiveUp, RandomDataDoesNotShrinkBelowItsSize) {
    Bytes noise = kivo_test::NoiseBytes(300000, 23);
    for (int bits : {13, 16}) {
        // A limit equal to the input's own size: noise cannot be encoded in that many bytes, so
        // the encoder must give up.
        Encoded e = Encode(noise, bits, 6, noise.size());
        EXPECT_EQ(e.result.status, LhEncodeStatus::kDidNotShrink);
    }
}

TEST(Cancel, StopsSoonAfterTheTokenIsSet) {
    Bytes text = kivo_test::TextLikeBytes(8 << 20, 24);
    for (int effort : {1, 6, 9}) {
        SCOPED_TRACE(effort);
        CancelToken token;
        ScriptedSource source(text, 1 << 16);
        // 1 MiB is handed out in 16 reads of 64 KiB, so the token is set when the 17th read
        // begins.
        source.CancelAt(1 << 20, &token);
        MemorySink sink;
        LhEncoder* encoder = NewLhEncoder();
        LhEncodeResult r = EncodeLh(*encoder, source, sink, Settings(16, effort), &token);
        EXPECT_EQ(r.status, LhEncodeStatus::kCancelled);
        // The bound is 1.5 MiB, so at most 512 KiB, eight 64 KiB reads, may be taken in after the
        // token is set.
        EXPECT_LT(r.inputBytes, (1u << 20) + (1u << 19));
        DeleteLhEncoder(encoder);
    }
}

TEST(Cancel, ATokenSetBeforehandStopsBeforeAnyOutput) {
    Bytes text = kivo_test::TextLikeBytes(100000, 25);
    CancelToken token;
    // Set before the call, so the encoder must stop without writing to the sink.
    token.Cancel();
    MemorySource source(text.data(), text.size());
    MemorySink sink;
    LhEncoder* encoder = NewLhEncoder();
    LhEncodeResult r = EncodeLh(*encoder, source, sink, Settings(13, 6), &token);
    EXPECT_EQ(r.status, LhEncodeStatus::kCancelled);
    EXPECT_TRUE(sink.bytes.empty());
    // The encoder is still good for the next entry.
    Encoded next = Encode(text, 13, 6, ~uint64_t(0), encoder);
    // Compared with a fresh encoder's stream, so any state the cancelled call left behind would
    // show.
    EXPECT_EQ(next.stream, Encode(text, 13, 6).stream);
    DeleteLhEncoder(encoder);
}

TEST(Failures, AReadErrorIsReported) {
    Bytes text = kivo_test::TextLikeBytes(1 << 20, 26);
    ScriptedSource source(text, 4096);
    // With 4096-byte reads the last read before the failure is cut to 992 bytes, so the count
    // below checks that a partial read is counted.
    source.FailAt(300000);
    MemorySink sink;
    LhEncoder* encoder = NewLhEncoder();
    LhEncodeResult r = EncodeLh(*encoder, source, sink, Settings(16, 6), nullptr);
    EXPECT_EQ(r.status, LhEncodeStatus::kReadFailed);
    // inputBytes must be the bytes read before the failure, neither rounded to a read nor to a
    // block.
    EXPECT_EQ(r.inputBytes, 300000u);
    DeleteLhEncoder(encoder);
}

TEST(Failures, AWriteErrorIsReportedWithTheSinksCode) {
    Bytes text = kivo_test::TextLikeBytes(2 << 20, 27);
    // Room 0 refuses the very first write; 100000 lets earlier writes through and refuses one in
    // the middle of the stream.
    for (size_t room : {size_t(0), size_t(100000)}) {
        MemorySource source(text.data(), text.size());
        FailingSink sink(room);
        LhEncoder* encoder = NewLhEncoder();
        LhEncodeResult r = EncodeLh(*encoder, source, sink, Settings(16, 1), nullptr);
        EXPECT_EQ(r.status, LhEncodeStatus::kWriteFailed) << room;
        // error must be the sink's Error() code, 28.
        EXPECT_EQ(r.error, 28u);
        DeleteLhEncoder(encoder);
    }
}

TEST(Determinism, SameBytesWhateverTheReadSizesAndTheEncodersPast) {
    Bytes text = kivo_test::Concat({kivo_test::TextLikeBytes(700000, 28), kivo_test::NoiseBytes(5000, 29)});
    Bytes other = kivo_test::NoiseBytes(100000, 30);
    for (int bits : {13, 15, 16}) {
        for (int effort : {1, 5, 6, 8, 9}) {
            SCOPED_TRACE(std::to_string(bits) + "/" + std::to_string(effort));
            // The reference comes from a fresh encoder that reads the whole input at once.
            Bytes reference = Encode(text, bits, effort).stream;

            // This one encoder is made dirty first and then reused for every later run, so each
            // comparison below also checks for leftover state.
            LhEncoder* used = NewLhEncoder();
            Encode(other, 16, 9, ~uint64_t(0), used);  // leaves tables and statistics behind
            Encode(text, bits, effort, 5000, used);     // and a stream given up halfway
            EXPECT_EQ(Encode(text, bits, effort, ~uint64_t(0), used).stream, reference);

            // Reads of 1 byte and of 777 bytes, which is not a power of two, must give the
            // reference bytes exactly.
            for (uint32_t chunk : {1u, 777u}) {
                ScriptedSource source(text, chunk);
                MemorySink sink;
                LhEncodeResult r = EncodeLh(*used, source, sink, Settings(bits, effort), nullptr);
                EXPECT_EQ(r.status, LhEncodeStatus::kOk);
                EXPECT_EQ(sink.bytes, reference) << "reads of " << chunk;
            }
            DeleteLhEncoder(used);
        }
    }
}

// Progress within one stream: the bytes compressed so far, never more than
// the source has handed out, about every MiB and once at the end; the
// output is the same with or without a listener.
class ProgressLog final : public LhEncodeListener {
public:
    // Keeps a reference to the source so that each report can record how much had been read when
    // it arrived.
    explicit ProgressLog(const ScriptedSource& source) : source_(source) {}
    void InputDone(uint64_t bytes) override { reports.push_back({bytes, source_.Position()}); }
    struct Report {
        // done is the count the encoder reported; read is the source's position at that moment.
        uint64_t done, read;
    };
    std::vector<Report> reports;

private:
    const ScriptedSource& source_;
};

TEST(Progress, TheBytesCompressedAboutEveryMebibyteAndAtTheEnd) {
    Bytes data = kivo_test::Concat({kivo_test::TextLikeBytes(3u << 20, 40), kivo_test::NoiseBytes(600000, 41),
                                    kivo_test::TextLikeBytes(100000, 42)});
    for (int effort : {1, 6, 7, 9}) {
        SCOPED_TRACE(effort);
        ScriptedSource source(data, 1 << 16);
        ProgressLog log(source);
        MemorySink sink;
        LhEncoder* encoder = NewLhEncoder();
        // The listener is the sixth argument; no token is passed.
        LhEncodeResult r = EncodeLh(*encoder, source, sink, Settings(16, effort), nullptr, &log);
        DeleteLhEncoder(encoder);
        ASSERT_EQ(r.status, LhEncodeStatus::kOk);
        // The output must equal a run with no listener.
        EXPECT_EQ(sink.bytes, Encode(data, 16, effort).stream);
        ASSERT_FALSE(log.reports.empty());
        // The last report must cover the whole input.
        EXPECT_EQ(log.reports.back().done, data.size());
        // before starts at 0, so the first report is held to the same gap as every later one.
        uint64_t before = 0;
        for (const ProgressLog::Report& report : log.reports) {
            // The encoder cannot report more than the source has handed out.
            EXPECT_LE(report.done, report.read);
            EXPECT_GE(report.done, before);
            // A gap may exceed kLhProgressStep by up to an eighth; if the step is 1 MiB (1048576),
            // that allows up to 1179648 bytes between reports.
            EXPECT_LE(report.done - before, kLhProgressStep + kLhProgressStep / 8) << "at " << report.done;
            before = report.done;
        }
    }
}

// Stream positions are 32-bit and renumbered before they overflow: once
// when an entry starts late, once in the middle of an entry. Empty entries
// move the numbering on by a window each, so reaching the limit is quick.
TEST(LongInputs, PositionsAreRenumberedWithoutChangingTheOutput) {
    Bytes text = kivo_test::TextLikeBytes(3 << 20, 31);
    for (int effort : {3, 7, 9}) {
        SCOPED_TRACE(effort);
        // The reference comes from a fresh encoder whose positions never come near the limit.
        Bytes reference = Encode(text, 16, effort).stream;
        LhEncoder* encoder = NewLhEncoder();
        for (uint32_t ahead : {uint32_t(0), uint32_t(1) << 20}) {
            // ahead 0: the entry starts past the limit; 1 MiB: it crosses it.
            LhEncoderMovePositionsForTest(*encoder, ahead);
            // Renumbering must not change a single byte of the output.
            Encoded e = Encode(text, 16, effort, ~uint64_t(0), encoder);
            EXPECT_EQ(e.stream, reference) << ahead;
        }
        DeleteLhEncoder(encoder);
    }
}

}  // namespace
}  // namespace encode_test
