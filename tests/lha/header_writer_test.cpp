// The level-2 header writer, read back by the engine's header reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/byte_io.h"
#include "header_parser.h"
#include "lha/header.h"
#include "lha/header_writer.h"

namespace {

TEST(HeaderWriter, AHeaderWhoseSizeEndsInAZeroByteIsPadded) {
    // A level-2 header starting with the byte 0 would read as the end of
    // the archive: names of every length around 256 bytes of header.
    HeaderReader reader;
    // Counts the name lengths whose header came out larger than the plain sum; exactly one such
    // length is expected.
    int padded = 0;
    // The unpadded size here runs from 26+5+3+180 = 214 to 293, so it crosses 256 once: length 222
    // gives exactly 256, the only size in this range whose low byte is zero.
    for (uint32_t length = 180; length < 260; ++length) {
        std::vector<uint8_t> name(length, 'a');
        HeaderFields f{};
        std::copy_n("-lh0-", 5, f.method);
        f.osId = 'W';
        f.attribute = 0x20;
        f.name = name.data();
        f.nameLength = length;
        uint32_t size = Level2HeaderSize(f);
        ASSERT_NE(size, 0u);
        // One zero byte is left past the header, and the writer is given exactly the size it asked
        // for.
        std::vector<uint8_t> bytes(size + 1, 0);
        ASSERT_EQ(WriteLevel2Header(f, bytes.data(), size), size);
        EXPECT_NE(bytes[0], 0) << length;
        // The base header, the CRC and name extensions, and the end of the chain.
        uint32_t unpadded = 26 + 5 + 3 + length;
        // Only the 256-byte case grows, and only by one byte, to 257.
        EXPECT_EQ(size, unpadded == 256 ? 257 : unpadded) << length;
        padded += size != unpadded ? 1 : 0;
        MemorySource source(bytes.data(), bytes.size());
        EntryHeader header;
        NameRules rules = {0, nullptr};
        // Reading the header back shows the padded header still parses as an entry with the same
        // size and the whole name.
        ASSERT_EQ(reader.Read(source, &rules, header), HeaderStatus::kEntry) << length;
        EXPECT_EQ(header.headerSize, size);
        EXPECT_EQ(header.path.Length(), length);
    }
    EXPECT_EQ(padded, 1);
}

TEST(HeaderWriter, SizesFromFourGibibytesOnGoIntoTheLargeSizeExtension) {
    // Each row gives both sizes and whether the large-size extension, counted below as type 0x42,
    // must appear. 0xFFFFFFFF still fits in 32 bits, while one size of 2^32 or more is enough to
    // need it.
    const struct {
        uint64_t compressed, original;
        bool large;
    } cases[] = {{0xFFFFFFFFull, 0xFFFFFFFFull, false},
                 {1000, 0x100000000ull, true},
                 {0x123456789ull, 0x223456789ull, true}};
    for (const auto& c : cases) {
        HeaderFields f{};
        std::copy_n("-lh7-", 5, f.method);
        f.compressedSize = c.compressed;
        f.originalSize = c.original;
        const uint8_t name[] = {'b', 'i', 'g'};
        f.name = name;
        f.nameLength = 3;
        std::vector<uint8_t> bytes(Level2HeaderSize(f) + 1, 0);
        ASSERT_NE(WriteLevel2Header(f, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
        kivo_test::ParsedEntry parsed;
        // The parse must stop exactly at the header's end and leave the extra zero byte unread.
        ASSERT_EQ(kivo_test::ParseLevel2Header(bytes.data(), bytes.size(), parsed), bytes.size() - 1);
        size_t large = 0;
        for (const kivo_test::Extension& e : parsed.extensions) large += e.type == 0x42 ? 1 : 0;
        EXPECT_EQ(large, c.large ? 1u : 0u);
        HeaderReader reader;
        EntryHeader header;
        MemorySource source(bytes.data(), bytes.size());
        // With no name rules, the reader must still rebuild both 64-bit sizes exactly.
        ASSERT_EQ(reader.Read(source, nullptr, header), HeaderStatus::kEntry);
        EXPECT_EQ(header.compressedSize, c.compressed);
        EXPECT_EQ(header.originalSize, c.original);
    }
}

TEST(HeaderWriter, NamesTooLongForAHeaderAreRefused) {
    // A 70000-byte name alone is larger than 65535, the largest 16-bit value. The size query and
    // the writer both refuse it by returning 0, even with an 80000-byte buffer.
    std::vector<uint8_t> name(70000, 'a');
    HeaderFields f{};
    std::copy_n("-lh0-", 5, f.method);
    f.name = name.data();
    f.nameLength = static_cast<uint32_t>(name.size());
    EXPECT_EQ(Level2HeaderSize(f), 0u);
    std::vector<uint8_t> out(80000);
    EXPECT_EQ(WriteLevel2Header(f, out.data(), static_cast<uint32_t>(out.size())), 0u);
}

}  // namespace
