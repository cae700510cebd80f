// The bit input: the bounded block over an entry's compressed bytes, zero bits
// past its end, and the bit reader's look-ahead, against a plain bit model.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/disk_file.h"
#include "lha/decode_core.h"
#include "lha_fixtures.h"

namespace kivo_decode_test {
namespace {

using Bytes = std::vector<uint8_t>;

// An archive file holding `fileBytes`, of which the first `entrySize` are the
// entry's compressed data; the input opened on it.
class OpenedInput {
public:
    OpenedInput(const Bytes& fileBytes, uint32_t entrySize) {
        kivo_test::WriteFileBytes(dir_ / "a.lzh", fileBytes);
        std::string path = (dir_ / "a.lzh").string();
        std::u16string wide(path.begin(), path.end());
        file_.Open(wide.c_str(), kOpenReadExisting);
        EXPECT_TRUE(file_.IsOpen());
        in = BitInput();
        OpenInput(in, file_, entrySize);
        StartBitInput(in, file_);
    }
    ~OpenedInput() {
        CloseInput(in);
        ReleaseInput(in);
    }
    BitInput in;

private:
    kivo_test::TempDir dir_;
    DiskFile file_;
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

class BitInputTest : public ::testing::Test {
protected:
    void TearDown() override { SetInputBlockLimitForTest(0); }
};

TEST_F(BitInputTest, FirstSixteenBitsAreTheFirstTwoBytesBigEndian) {
    OpenedInput o(Bytes{0xAB, 0xCD, 0xEF}, 3);
    EXPECT_EQ(BitBuffer(o.in), 0xABCD);
    EXPECT_EQ(GetBits(o.in, 16), 0xABCD);
    EXPECT_EQ(GetBits(o.in, 4), 0xE);
}

TEST_F(BitInputTest, GetBitsZeroReturnsZeroAndConsumesNothing) {
    OpenedInput o(Bytes{0xFF, 0x80}, 2);
    EXPECT_EQ(GetBits(o.in, 0), 0);
    EXPECT_EQ(GetBits(o.in, 3), 7);
    EXPECT_EQ(GetBits(o.in, 0), 0);
    EXPECT_EQ(BitBuffer(o.in), 0xFC00);
}

TEST_F(BitInputTest, FillBitsSeventeenLeavesStreamBits17To32) {
    Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    OpenedInput o(data, 5);
    FillBits(o.in, 17);
    BitModel model{data, 17};
    EXPECT_EQ(BitBuffer(o.in), model.Peek(16));
}

TEST_F(BitInputTest, PastTheEntryEveryBitAndByteIsZero) {
    // The file goes on with the next entry's bytes; they must not show.
    OpenedInput o(Bytes{0xFF, 0xFF, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A}, 3);
    EXPECT_EQ(GetBits(o.in, 16), 0xFFFF);
    EXPECT_EQ(GetBits(o.in, 12), 0xFF0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(GetBits(o.in, 16), 0);
    FillBits(o.in, 300);
    EXPECT_EQ(BitBuffer(o.in), 0);

    OpenedInput bytes(Bytes{7, 8, 9, 10}, 2);
    EXPECT_EQ(FetchByte(bytes.in), 7);
    EXPECT_EQ(FetchByte(bytes.in), 8);
    EXPECT_EQ(FetchByte(bytes.in), 0);
    EXPECT_EQ(FetchByte(bytes.in), 0);
    EXPECT_EQ(bytes.in.unread, 0u);
}

TEST_F(BitInputTest, AnEmptyEntryReadsAsEndlessZeros) {
    OpenedInput o(Bytes{0xFF, 0xFF}, 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(GetBits(o.in, 16), 0);
    EXPECT_EQ(FetchByte(o.in), 0);
}

TEST_F(BitInputTest, SmallBlockIsRefilledWhenItsNextByteIsFirstNeeded) {
    SetInputBlockLimitForTest(16384);
    Bytes file = Pattern(50000, 3);
    OpenedInput o(file, 40000);
    EXPECT_EQ(o.in.reads, 1u);
    for (uint32_t i = 0; i < 40000; ++i) {
        ASSERT_EQ(FetchByte(o.in), file[i]) << i;
        // Byte i + 1 has been handed out: the block holding it was read.
        ASSERT_EQ(o.in.reads, i / 16384 + 1) << i;
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(FetchByte(o.in), 0);
    EXPECT_EQ(o.in.reads, 3u);
}

TEST_F(BitInputTest, RandomReadsMatchThePlainBitModel) {
    // Every kind of call, across block boundaries and past the end, with
    // blocks too small for whole-word refills and large ones.
    for (uint32_t limit : {1u, 5u, 8u, 9u, 100u, 0u}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("block " + std::to_string(limit) + " seed " + std::to_string(seed));
            SetInputBlockLimitForTest(limit);
            Bytes file = Pattern(3000, seed);
            uint32_t entry = 2000 + seed * 100;
            OpenedInput o(file, entry);
            BitModel model{Bytes(file.begin(), file.begin() + entry)};
            std::mt19937 rng(seed * 977 + limit);
            while (model.pos < entry * 8 + 600) {
                uint32_t op = rng() % 4;
                if (op == 0) {
                    ASSERT_EQ(BitBuffer(o.in), model.Peek(16)) << "at bit " << model.pos;
                } else if (op == 1) {
                    uint32_t n = rng() % 17;
                    ASSERT_EQ(GetBits(o.in, n), model.Peek(n)) << "at bit " << model.pos;
                    model.pos += n;
                } else if (op == 2) {
                    uint32_t n = rng() % 3 == 0 ? rng() % 300 : rng() % 20;
                    FillBits(o.in, n);
                    model.pos += n;
                } else {
                    // What a fast decoder does: refill, then use the top bits.
                    Refill(o.in);
                    ASSERT_GE(o.in.count, 56u);
                    ASSERT_EQ(static_cast<uint32_t>(o.in.bits >> 40), model.Peek(24));
                }
            }
        }
    }
}

}  // namespace
}  // namespace kivo_decode_test
