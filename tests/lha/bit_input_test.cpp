// The bit input: the bounded block over an entry's compressed bytes, zero
// bits past its end, the bit reader's look-ahead, and the count of padding
// that tells a stream that ran out from one that merely looked ahead,
// against a plain bit model.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/byte_io.h"
#include "lha/decode_core.h"
#include "lha_fixtures.h"

namespace lha_test {
namespace {

using kivo_test::Bytes;

const uint8_t kNothing = 0;

// `source` holds the archive's bytes from the entry's data on, of which the
// first `entrySize` are the entry's; the input opened on them.
class OpenedInput {
public:
    OpenedInput(const Bytes& source, uint32_t entrySize, uint32_t blockLimit = 0)
        : bytes_(source), source_(bytes_.empty() ? &kNothing : bytes_.data(), bytes_.size()) {
        in = BitInput();
        OpenInput(in, source_, entrySize, blockLimit);
    }
    ~OpenedInput() {
        CloseInput(in);
        ReleaseInput(in);
    }
    uint64_t SourcePosition() { return source_.Position(); }
    BitInput in;

private:
    Bytes bytes_;
    MemorySource source_;
};

// The stream as the decoders must see it: the entry's bytes, then zeros.
struct BitModel {
    Bytes bytes;
    uint64_t pos = 0;
    uint32_t Bit(uint64_t at) const {
        uint64_t byte = at / 8;
        return byte < bytes.size() ? (bytes[byte] >> (7 - at % 8)) & 1 : 0;
    }
    uint32_t Peek(uint32_t n) const {
        uint32_t x = 0;
        for (uint32_t i = 0; i < n; ++i) x = (x << 1) | Bit(pos + i);
        return x;
    }
};

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

TEST(BitInput, FirstBitsAreTheFirstBytesMostSignificantFirst) {
    OpenedInput o(Bytes{0xAB, 0xCD, 0xEF}, 3);
    BitReader br(o.in);
    EXPECT_EQ(br.Peek16(), 0xABCDu);
    EXPECT_EQ(br.Get(16), 0xABCDu);
    EXPECT_EQ(br.Get(0), 0u);
    EXPECT_EQ(br.Bit(), 1u);
    EXPECT_EQ(br.Get(3), 0x6u);
    br.Drop(4);
    EXPECT_EQ(br.Peek16(), 0u);
}

TEST(BitInput, PastTheEntryEveryBitAndByteIsZero) {
    // The source goes on with the next entry's bytes; they must not show,
    // and must not be read.
    OpenedInput o(Bytes{0xFF, 0xFF, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A}, 3);
    BitReader br(o.in);
    EXPECT_EQ(br.Get(16), 0xFFFFu);
    EXPECT_EQ(br.Get(12), 0xFF0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(br.Get(16), 0u);
    br.Drop(300);
    EXPECT_EQ(br.Peek16(), 0u);
    br.Save();
    EXPECT_EQ(o.SourcePosition(), 3u);

    OpenedInput bytes(Bytes{7, 8, 9, 10}, 2);
    EXPECT_EQ(FetchByte(bytes.in), 7);
    EXPECT_EQ(FetchByte(bytes.in), 8);
    EXPECT_EQ(FetchByte(bytes.in), 0);
    EXPECT_EQ(FetchByte(bytes.in), 0);
    EXPECT_EQ(bytes.in.unread, 0u);
    EXPECT_EQ(bytes.SourcePosition(), 2u);
}

TEST(BitInput, AnEmptyEntryReadsAsEndlessZeros) {
    OpenedInput o(Bytes{0xFF, 0xFF}, 0);
    BitReader br(o.in);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(br.Get(16), 0u);
    br.Save();
    EXPECT_TRUE(InputOverrun(o.in));
}

// Only bits that left the register count as used: a look-ahead that took
// padding is no overrun until the bits are consumed.
TEST(BitInput, OverrunCountsConsumedBitsOnly) {
    struct Case {
        const char* name;
        uint32_t entry;     // bytes of the entry
        uint32_t consumed;  // bits taken
        bool overrun;
    };
    const Case cases[] = {
        {"nothing taken", 3, 0, false},
        {"every bit, the look-ahead past the end", 3, 24, false},
        {"one bit past the end", 3, 25, true},
        {"a long drop to the last bit", 40, 320, false},
        {"a long drop one bit further", 40, 321, true},
        {"an empty entry, nothing taken", 0, 0, false},
    };
    for (const Case& c : cases) {
        for (uint32_t limit : {0u, 1u, 5u}) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(limit));
            OpenedInput o(Pattern(64, 5), c.entry, limit);
            BitReader br(o.in);
            br.Peek16();
            br.Drop(c.consumed);
            br.Peek16();
            br.Save();
            EXPECT_EQ(InputOverrun(o.in), c.overrun);
        }
    }
    // Whole bytes, as -lz5- takes them.
    OpenedInput o(Bytes{1, 2, 3}, 2);
    FetchByte(o.in);
    FetchByte(o.in);
    EXPECT_FALSE(InputOverrun(o.in));
    FetchByte(o.in);
    EXPECT_TRUE(InputOverrun(o.in));
}

// A source that delivers fewer bytes than the entry claims.
TEST(BitInput, AShortSourceIsAnOverrunAtOnce) {
    OpenedInput o(Bytes{0xAA, 0xBB}, 10);
    EXPECT_TRUE(o.in.shortRead);
    EXPECT_TRUE(InputOverrun(o.in));
    BitReader br(o.in);
    EXPECT_EQ(br.Get(16), 0xAABBu);
    EXPECT_EQ(br.Get(16), 0u);
}

TEST(BitInput, SmallBlockIsRefilledWhenItsNextByteIsFirstNeeded) {
    Bytes file = Pattern(50000, 3);
    OpenedInput o(file, 40000, 16384);
    EXPECT_EQ(o.in.reads, 1u);
    for (uint32_t i = 0; i < 40000; ++i) {
        ASSERT_EQ(FetchByte(o.in), file[i]) << i;
        // Byte i has been handed out: the block holding it was read.
        ASSERT_EQ(o.in.reads, i / 16384 + 1) << i;
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(FetchByte(o.in), 0);
    EXPECT_EQ(o.in.reads, 3u);
    EXPECT_EQ(o.SourcePosition(), 40000u);
}

TEST(BitInput, RandomReadsMatchThePlainBitModel) {
    // Every kind of call, across block boundaries and past the end, with
    // blocks too small for whole-word refills and large ones.
    for (uint32_t limit : {1u, 5u, 8u, 9u, 100u, 0u}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("block " + std::to_string(limit) + " seed " + std::to_string(seed));
            Bytes file = Pattern(3000, seed);
            uint32_t entry = 2000 + seed * 100;
            OpenedInput o(file, entry, limit);
            BitModel model{Bytes(file.begin(), file.begin() + entry)};
            std::mt19937 rng(seed * 977 + limit);
            BitReader br(o.in);
            while (model.pos < entry * 8 + 600) {
                uint32_t op = rng() % 5;
                if (op == 0) {
                    ASSERT_EQ(br.Peek16(), model.Peek(16)) << "at bit " << model.pos;
                } else if (op == 1) {
                    uint32_t n = rng() % 17;
                    ASSERT_EQ(br.Get(n), model.Peek(n)) << "at bit " << model.pos;
                    model.pos += n;
                } else if (op == 2) {
                    uint32_t n = rng() % 3 == 0 ? rng() % 300 : rng() % 20;
                    br.Drop(n);
                    model.pos += n;
                } else if (op == 3) {
                    ASSERT_EQ(br.Bit(), model.Peek(1)) << "at bit " << model.pos;
                    model.pos += 1;
                } else {
                    // What a run loop does: refill, then use the top bits.
                    br.Refill();
                    ASSERT_GE(br.count, 56u);
                    ASSERT_EQ(static_cast<uint32_t>(br.bits >> 40), model.Peek(24)) << "at bit " << model.pos;
                }
                // Saving and loading again in between changes nothing.
                if (rng() % 7 == 0) {
                    br.Save();
                    br.Load();
                }
                br.Save();
                ASSERT_EQ(InputOverrun(o.in), model.pos > entry * 8u) << "at bit " << model.pos;
            }
        }
    }
}

// A source over no bytes at all, as a caller holding an empty buffer makes
// it: reading gives nothing, and does nothing undefined.
TEST(MemorySource, AnEmptySourceReadsNothing) {
    MemorySource source(nullptr, 0);
    uint8_t into[4] = {1, 2, 3, 4};
    EXPECT_EQ(source.Read(into, sizeof into), 0);
    EXPECT_EQ(into[0], 1);
    EXPECT_TRUE(source.SeekTo(0));
    EXPECT_FALSE(source.SeekTo(1));
}

}  // namespace
}  // namespace lha_test
