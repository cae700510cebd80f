// The header reader on memory: levels 0 to 3, OS-9/68k's short size field,
// extensions (names, directories, attributes, 64-bit sizes, the code page),
// how narrow names become text, the level-0/1 checksum and the level-2/3
// header CRC, and damaged or cut headers. Archives of the Java library and
// the verdicts of lhasa and bsdtar check the checksum and CRC rules against
// readers that owe nothing to ours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/code_page.h"
#include "base/platform.h"
#include "damaged_headers.h"
#include "decode_test_support.h"
#include "lha/header.h"
#include "lha_fixtures.h"

namespace lha_test {
namespace {

using kivo_test::LhaHeaderBuilder;
using kivo_test::ToBytes;

// Tests the LHA header reader by building headers in memory and checking what HeaderReader::Read
// reports: the status, sizes, path, times, OS id, CRC fields and where the source is left. Most
// entries come from LhaHeaderBuilder, while the local Level3 struct lays out level-3 headers byte
// by byte so that a test can give it sizes, totals and word sizes that no writer would produce.
// ReadOne wraps one read of one buffer and defaults to UTF-8 name rules. A global ChooserCall
// records what the code-page chooser callback was handed. The peer tests run the Java library,
// lhasa and bsdtar, and are skipped when these are missing.
const NameRules kUtf8Names = {kCodePageUtf8, nullptr};

// Reads one header from the bytes.
struct ReadOne {
    // Members are built in declaration order, and that order matters. The buffer exists before
    // source points into it, and status is set last by the read itself, once reader and header
    // have been default-built.
    Bytes bytes;
    MemorySource source;
    HeaderReader reader;
    EntryHeader header;
    HeaderStatus status;
    // rules defaults to UTF-8 names. Tests pass nullptr to read with no name rules at all, or
    // their own NameRules to test how the code page is chosen.
    explicit ReadOne(const Bytes& input, const NameRules* rules = &kUtf8Names)
        : bytes(input), source(Start(bytes), bytes.size()), status(reader.Read(source, rules, header)) {}
    // After a successful read the source stands on the first data byte, so tests compare this
    // position with the header size.
    uint64_t position() { return source.Position(); }
    std::u16string path() const { return PathOf(header); }
};

// Writes the low 16 bits of v little-endian and drops anything above them. For example, 0x12345
// appends 0x45 then 0x23.
void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes a little-endian 32-bit value as two 16-bit halves, low half first: 0x11223344 appends 44
// 33 22 11.
void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Overwrites four bytes already present at offset at, little-endian. Header uses it to fill in the
// total size at 24 once the whole chain is laid out.
void Set32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Builds the 16-byte body of the 64-bit sizes extension: the compressed size, then the original
// size, each as its low 32-bit half followed by its high half. For example, compressed 0x123456789
// becomes 89 67 45 23 01 00 00 00.
Bytes Quad(uint64_t compressed, uint64_t original) {
    Bytes out;
    Put32(out, static_cast<uint32_t>(compressed));
    Put32(out, static_cast<uint32_t>(compressed >> 32));
    Put32(out, static_cast<uint32_t>(original));
    Put32(out, static_cast<uint32_t>(original >> 32));
    return out;
}

// A level-3 header: the 2-byte word size 4 where the other levels keep
// their header size, a 32-bit total header size at offset 24, the size of
// the first extension at 28, and extensions with 32-bit size fields.
struct Level3 {
    // One extension: a type byte and a body. Its size on disk is the body plus 5 (the type byte
    // and the 32-bit next-size field), unless declared overrides it.
    struct Ext {
        uint8_t type;
        Bytes data;
        uint32_t declared = 0;  // 0: the real size
    };
    std::string method = "-lh0-";
    Bytes data;
    // Read as a Unix time at level 3. Level3ReadsWithItsLongSizes gets exactly 1000000000 back
    // even with an offset of 3600.
    uint32_t rawTime = 1000000000;
    uint8_t osId = 'U';
    std::vector<Ext> extensions;
    // When set, Header appends a type-0x00 CRC extension last and fills its two bytes with the
    // CRC-16 of the whole header.
    bool headerCrc = false;
    // A nonzero value replaces the real total size written at offset 24. Zero keeps the real size.
    uint32_t totalOverride = 0;
    // Written where the other levels keep their header size. The reader takes 4 at level 3 and
    // refuses 2 as a bad layout.
    uint16_t wordSize = 4;

    // The name extension, type 0x01. The name "n" makes a 6-byte extension: 1 type byte, 1 name
    // byte, 4 size bytes.
    Level3& Name(const std::string& name) { return Extension(0x01, ToBytes(name)); }
    // Returns *this so that calls can be chained, as in l3.Name(...).Extension(...).
    Level3& Extension(uint8_t type, const Bytes& bytes, uint32_t declared = 0) {
        extensions.push_back({type, bytes, declared});
        return *this;
    }
    // A 13-byte body gives 18. A declared size of 0 cannot be forced, because 0 means "use the
    // real size".
    uint32_t SizeOf(const Ext& e) const { return e.declared ? e.declared : static_cast<uint32_t>(e.data.size() + 5); }

    // The fixed part is 32 bytes: word size 0-1, method 2-6, the two sizes 7-14 (both data.size(),
    // as for stored data), time 15-18, attribute 19, level 20, data CRC 21-22, OS id 23, total
    // 24-27, first extension size 28-31. The chain follows: each extension's type, body, then the
    // next one's size, with 0 closing the chain.
    Bytes Header() const {
        // Works on a copy, so the CRC extension never lands in extensions and Header stays const
        // and repeatable.
        std::vector<Ext> chain = extensions;
        // The CRC body starts as two zero bytes, so the CRC over the header sees zeros where it
        // will later be stored.
        if (headerCrc) chain.push_back({0x00, Bytes{0, 0}, 0});
        Bytes h;
        Put16(h, wordSize);
        h.insert(h.end(), method.begin(), method.end());
        Put32(h, static_cast<uint32_t>(data.size()));
        Put32(h, static_cast<uint32_t>(data.size()));
        Put32(h, rawTime);
        h.push_back(0x20);
        h.push_back(3);
        Put16(h, kivo_test::Crc16Arc(data));
        h.push_back(osId);
        Put32(h, 0);  // total, below
        // The size of the first extension, or 0 when there is no chain at all.
        Put32(h, chain.empty() ? 0 : SizeOf(chain[0]));
        size_t crcAt = 0;
        for (size_t i = 0; i < chain.size(); ++i) {
            h.push_back(chain[i].type);
            // Remembers where the CRC body starts, just after its type byte, so the CRC can be
            // patched in once the header is complete.
            if (chain[i].type == 0x00) crcAt = h.size();
            h.insert(h.end(), chain[i].data.begin(), chain[i].data.end());
            // Each extension ends with the size of the one after it. The last one ends with 0,
            // which closes the chain.
            Put32(h, i + 1 < chain.size() ? SizeOf(chain[i + 1]) : 0);
        }
        // The total can only be written once the chain is complete. It must also come before the
        // CRC, since the CRC covers these four bytes too.
        Set32(h, 24, totalOverride ? totalOverride : static_cast<uint32_t>(h.size()));
        if (headerCrc) {
            // The CRC is computed over the whole header with its own field still zero, then stored
            // little-endian.
            uint16_t crc = kivo_test::Crc16Arc(h);
            h[crcAt] = static_cast<uint8_t>(crc);
            h[crcAt + 1] = static_cast<uint8_t>(crc >> 8);
        }
        return h;
    }
    // The header followed directly by the data, as an entry sits in an archive.
    Bytes Entry() const { return kivo_test::Concat({Header(), data}); }
};

// ---- levels 0 and 1 ------------------------------------------------------------------

TEST(Headers, Level0TailLengths) {
    // r is the tail length handed to LhaHeaderBuilder::Tail. In these cases, 20 carries no data
    // CRC, 22 adds one, 24 and 30 also yield OS id 'M', and the odd lengths 21 and 23 are refused
    // as bad layouts.
    struct Case {
        int r;
        HeaderStatus status;
        bool hasCrc;
        uint8_t osId;
    } cases[] = {
        {20, HeaderStatus::kEntry, false, 0},     {22, HeaderStatus::kEntry, true, 0},
        {24, HeaderStatus::kEntry, true, 'M'},    {30, HeaderStatus::kEntry, true, 'M'},
        {21, HeaderStatus::kBadLayout, false, 0}, {23, HeaderStatus::kBadLayout, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        Bytes data = ToBytes("payload");
        Bytes entry = LhaHeaderBuilder().Level(0).Path("a.txt").StoredData(data).Tail(c.r).Entry();
        ReadOne read(entry);
        EXPECT_EQ(read.status, c.status);
        if (c.status != HeaderStatus::kEntry) continue;
        EXPECT_EQ(read.header.hasCrc, c.hasCrc);
        if (c.hasCrc) {
            EXPECT_EQ(read.header.crc, kivo_test::Crc16Arc(data));
        }
        EXPECT_EQ(read.header.osId, c.osId);
        EXPECT_EQ(read.path(), u"a.txt");
        EXPECT_EQ(read.header.originalSize, data.size());
        EXPECT_EQ(read.header.compressedSize, data.size());
        // The method is 5 raw bytes with no terminator, so exactly 5 are compared.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.header.method), 5), "-lh0-");
        // The source stands on the data: h + 2 bytes after the start.
        EXPECT_EQ(read.position(), entry.size() - data.size());
        // headerSize counts the whole header, including its first two bytes, so it equals the
        // offset where the data starts.
        EXPECT_EQ(read.header.headerSize, entry.size() - data.size());
    }
}

TEST(Headers, LongNamesAndLongLevel2Headers) {
    std::string name(150, 'n');
    Bytes level0 = LhaHeaderBuilder().Level(0).BaseName(name).StoredData({1, 2, 3}).Tail(22).Entry();
    // The first byte of a level-0 header is its length after the first two bytes: the 150 name
    // bytes plus 22 others.
    EXPECT_EQ(level0[0], 172);
    ReadOne read0(level0);
    ASSERT_EQ(read0.status, HeaderStatus::kEntry);
    EXPECT_EQ(read0.header.path.Length(), 150u);

    // A level-2 header of 200 bytes, and one past 256 bytes whose length
    // needs both bytes of its length field.
    for (size_t nameLength : {150u, 900u}) {
        SCOPED_TRACE(nameLength);
        Bytes entry = LhaHeaderBuilder().Level(2).NameExtension(std::string(nameLength, 'q')).StoredData({9, 8, 7}).Entry();
        ReadOne read(entry);
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        EXPECT_EQ(read.header.path.Length(), nameLength);
        // Three data bytes follow the header, so the reader must stop exactly three bytes before
        // the end.
        EXPECT_EQ(read.position(), entry.size() - 3);
        EXPECT_EQ(read.header.headerSize, entry.size() - 3);
    }
}

// A level-0 name keeps its backslash as a plain character. Only the directory extensions (see
// DirectoryPartsJoinWithASlash) turn a backslash into '/'.
TEST(Headers, Level0BackslashIsKept) {
    ReadOne read(LhaHeaderBuilder().Level(0).BaseName("sub\\file.txt").StoredData({1}).Entry());
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    EXPECT_EQ(read.path(), u"sub\\file.txt");
}

TEST(Headers, Level1ExtensionsLeaveTheCompressedSize) {
    Bytes data = ToBytes("0123456789");
    Bytes entry = LhaHeaderBuilder()
                      .Level(1)
                      .BaseName("x")
                      .Extension(0x50, Bytes(13, 0xAA))  // size 16
                      .Extension(0x51, Bytes(2, 0xBB))   // size 5
                      .StoredData(data)
                      .Entry();
    ReadOne read(entry);
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    // The reader subtracts the extensions it walked from the compressed size field: 16 + 5 = 21
    // bytes here.
    EXPECT_EQ(read.header.compressedSize, data.size());  // the field held data + 21
    EXPECT_EQ(read.position(), entry.size() - data.size());
    EXPECT_EQ(read.header.headerSize, entry.size() - data.size());

    // Extensions larger than the size field: no data can be left.
    Bytes lying = LhaHeaderBuilder().Level(1).BaseName("x").Extension(0x50, Bytes(13, 0)).CompressedSizeField(10).Entry();
    EXPECT_EQ(ReadOne(lying).status, HeaderStatus::kBadLayout);
}

TEST(Headers, DosTimeOfLevel0And1) {
    // At offset 0 this DOS time reads as 951868800. ModifiedTime adds its offset to a DOS time, so
    // -3600 gives one hour less.
    uint32_t dos = kivo_test::MakeDosTime(2000, 3, 1);
    for (uint8_t level : {uint8_t(0), uint8_t(1)}) {
        ReadOne read(LhaHeaderBuilder().Level(level).Path("t").RawTime(dos).StoredData({1}).Entry());
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        EXPECT_TRUE(read.header.dosTime);
        EXPECT_EQ(read.header.rawTime, dos);
        EXPECT_EQ(read.header.ModifiedTime(0), 951868800);
        EXPECT_EQ(read.header.ModifiedTime(-3600), 951868800 - 3600);
    }
}

// ---- level 2 -------------------------------------------------------------------------------

TEST(Headers, Level2WithWindowsExtensions) {
    Bytes entry = LhaHeaderBuilder()
                      .Level(2)
                      .RawTime(1234567890)
                      .CodePageExtension(932)
                      .NameExtension("file.txt")
                      .WindowsTimesExtension(1, 2, 3)
                      .HeaderCrcExtension()
                      .StoredData(ToBytes("x"))
                      .Entry();
    ReadOne read(entry);
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    EXPECT_EQ(read.path(), u"file.txt");
    // A level-2 time is a Unix time, so ModifiedTime ignores the offset: 3600 is passed and the
    // raw value comes back unchanged.
    EXPECT_FALSE(read.header.dosTime);
    EXPECT_EQ(read.header.ModifiedTime(3600), 1234567890);
    EXPECT_EQ(read.header.level, 2);
    EXPECT_EQ(read.header.osId, 'M');
    EXPECT_EQ(read.header.codePage, 932u);
    // One data byte, "x", follows the header.
    EXPECT_EQ(read.position(), entry.size() - 1);
}

TEST(Headers, Level2NegativeTime) {
    ReadOne read(LhaHeaderBuilder().Level(2).NameExtension("old").RawTime(0x80000000u).Entry());
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    // The 32-bit time is read as signed, so 0x80000000 becomes -2^31 rather than 2^31.
    EXPECT_EQ(read.header.ModifiedTime(0), -2147483648LL);
}

TEST(Headers, AttributeExtensionDependsOnOs) {
    // For OS ids 'M', 'H' and 0, the extension's low byte 0x01 replaces the base attribute 0x20.
    // For 'U', the base attribute stays.
    for (uint8_t os : {uint8_t('M'), uint8_t('H'), uint8_t(0), uint8_t('U')}) {
        SCOPED_TRACE(os);
        Bytes entry = LhaHeaderBuilder()
                          .Level(2)
                          .OsId(os)
                          .Attribute(0x20)
                          .AttributeExtension(0x0101)
                          .NameExtension("after.txt")  // later extensions still read
                          .StoredData({1})
                          .Entry();
        ReadOne read(entry);
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        EXPECT_EQ(read.header.attribute, os == 'U' ? 0x20 : 0x01);
        EXPECT_EQ(read.path(), u"after.txt");
    }
}

TEST(Headers, UnknownMethodPassesThrough) {
    // Two data bytes with an original size of 9: the sizes need not agree for a method the reader
    // does not know.
    ReadOne read(LhaHeaderBuilder().Level(2).Method("-lh8-").Path("x").Data({1, 2}).OriginalSize(9).Entry());
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.header.method), 5), "-lh8-");
    // The header still reads, and FindMethod answering nullptr leaves it to the caller to decide
    // what to do with the entry.
    EXPECT_EQ(FindMethod(read.header.method), nullptr);
}

// OS-9/68k's LHA writes level-2 size fields that leave out their own two
// bytes.
TEST(Headers, Os9SizeFieldIsTwoShort) {
    Bytes data = ToBytes("os9 data");
    LhaHeaderBuilder builder = LhaHeaderBuilder().Level(2).OsId('K').Path("os9/file").HeaderCrcExtension().StoredData(data);
    // The header is built once with its true length, only to learn its real size.
    Bytes header = builder.Header();
    // It is then rebuilt with the length field two bytes short, as OS-9/68k writes it.
    Bytes entry = builder.HeaderLength(static_cast<uint16_t>(header.size() - 2)).Entry();
    ReadOne read(entry);
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    EXPECT_EQ(read.header.osId, 'K');
    EXPECT_EQ(read.path(), u"os9/file");
    // For OS id 'K' the reader adds the two bytes back, so size and position match the real
    // header.
    EXPECT_EQ(read.header.headerSize, header.size());
    EXPECT_EQ(read.position(), header.size());

    // The same bytes from another system are short by two: their CRC, which
    // covers the whole header, no longer matches.
    Bytes other = LhaHeaderBuilder()
                      .Level(2)
                      .OsId('U')
                      .Path("os9/file")
                      .HeaderCrcExtension()
                      .StoredData(data)
                      .HeaderLength(static_cast<uint16_t>(header.size() - 2))
                      .Entry();
    EXPECT_NE(ReadOne(other).status, HeaderStatus::kEntry);
}

// ---- level 3 -----------------------------------------------------------------------------------

TEST(Headers, Level3ReadsWithItsLongSizes) {
    Level3 l3;
    l3.data = ToBytes("level three");
    // The directory body uses 0xFF as its separator, giving "a/b/". The 300-byte 0x50 extension
    // needs a size above 255 and does not touch the path.
    l3.Name("three.txt").Extension(0x02, ToBytes("a\xFF" "b\xFF")).Extension(0x50, Bytes(300, 7));
    l3.headerCrc = true;
    Bytes entry = l3.Entry();
    ReadOne read(entry);
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    EXPECT_EQ(read.header.level, 3);
    // The name is joined to the directory parts after a slash.
    EXPECT_EQ(read.path(), u"a/b/three.txt");
    EXPECT_EQ(read.header.osId, 'U');
    EXPECT_TRUE(read.header.hasCrc);
    EXPECT_EQ(read.header.crc, kivo_test::Crc16Arc(l3.data));
    EXPECT_FALSE(read.header.dosTime);
    EXPECT_EQ(read.header.ModifiedTime(3600), 1000000000);
    EXPECT_EQ(read.header.compressedSize, l3.data.size());
    EXPECT_EQ(read.header.originalSize, l3.data.size());
    EXPECT_EQ(read.header.headerSize, entry.size() - l3.data.size());
    EXPECT_EQ(read.position(), entry.size() - l3.data.size());
}

TEST(Headers, Level3LayoutsThatNoWriterMakes) {
    struct Case {
        const char* name;
        Level3 header;
        HeaderStatus status;
    };
    std::vector<Case> cases;
    // Data "d" and name "n": 32 fixed bytes plus the 6-byte name extension make a 38-byte header.
    auto base = [] {
        Level3 l3;
        l3.data = ToBytes("d");
        l3.Name("n");
        return l3;
    };
    {
        Level3 l3 = base();
        // Any word size other than 4 makes the bytes a different layout, so 2 is refused.
        l3.wordSize = 2;
        cases.push_back({"word size 2", l3, HeaderStatus::kBadLayout});
    }
    {
        Level3 l3 = base();
        // One byte below the 32-byte fixed part.
        l3.totalOverride = 31;
        cases.push_back({"total below the fixed part", l3, HeaderStatus::kBadLayout});
    }
    {
        Level3 l3 = base();
        // A total just past 1 MiB is refused as too large, not truncated: the bound is checked
        // before the reader waits for bytes that are not there.
        l3.totalOverride = (1u << 20) + 1;
        cases.push_back({"total past 1 MiB", l3, HeaderStatus::kTooLarge});
    }
    {
        Level3 l3 = base();
        l3.totalOverride = 0xFFFFFFFFu;
        cases.push_back({"total of 4 GiB", l3, HeaderStatus::kTooLarge});
    }
    {
        Level3 l3 = base();
        // Four is less than the 5 bytes that every extension's type and next-size field need.
        l3.Extension(0x50, Bytes(4, 0), 4);
        cases.push_back({"extension size below 5", l3, HeaderStatus::kBadLayout});
    }
    {
        Level3 l3 = base();
        // The name extension's next-size field now claims 5000 bytes, far past the end of the
        // header.
        l3.Extension(0x50, Bytes(4, 0), 5000);
        cases.push_back({"extension past the header", l3, HeaderStatus::kBadLayout});
    }
    // The last extension (the name, 6 bytes) claiming 1 to 4 bytes more
    // than the header holds.
    const char* const pastBy[] = {"last extension 1 byte past the header", "last extension 2 bytes past the header",
                                  "last extension 3 bytes past the header", "last extension 4 bytes past the header"};
    for (uint32_t over = 1; over <= 4; ++over) {
        Level3 l3 = base();
        // The name extension really takes 6 bytes, so the declared sizes run from 7 to 10.
        l3.extensions.back().declared = 6 + over;
        cases.push_back({pastBy[over - 1], l3, HeaderStatus::kBadLayout});
    }
    {
        Level3 l3 = base();
        // 5000 stays under the 1 MiB bound but exceeds the bytes available, so the verdict is
        // kTruncated, not a layout error.
        l3.totalOverride = 5000;
        cases.push_back({"total past the file", l3, HeaderStatus::kTruncated});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadOne(c.header.Entry()).status, c.status);
    }
}

// ---- 64-bit sizes ------------------------------------------------------------------------------

TEST(Headers, LargeSizesExtensionGivesBothSizes) {
    const uint64_t compressed = 0x123456789ull, original = 0x1122334455ull;
    // The level-2 and level-1 headers are built with Header() alone, so no data follows them.
    Bytes level2 = LhaHeaderBuilder().Level(2).Path("big").Extension(0x42, Quad(compressed, original)).Header();
    Level3 l3;
    l3.Name("big").Extension(0x42, Quad(compressed, original));
    Bytes level1 = LhaHeaderBuilder().Level(1).Path("big").Extension(0x42, Quad(compressed, original)).Header();
    // Levels 2 and 3 take both sizes from the extension as they stand.
    for (const auto& [name, header] : {std::make_pair("level 2", level2), std::make_pair("level 3", l3.Header())}) {
        SCOPED_TRACE(name);
        ReadOne read(header);
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        EXPECT_EQ(read.header.compressedSize, compressed);
        EXPECT_EQ(read.header.originalSize, original);
        EXPECT_EQ(read.path(), u"big");
    }
    {
        // Level 1 counts its extensions in the compressed size, the one of
        // the extension too.
        ReadOne read(level1);
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        // 19 is this extension's own bytes at level 1: its type, the 16-byte body and the 2-byte
        // next size.
        EXPECT_EQ(read.header.compressedSize, compressed - (16 + 3));
        EXPECT_EQ(read.header.originalSize, original);
    }
    // Fewer than 16 bytes: not the sizes.
    ReadOne shortOne(LhaHeaderBuilder().Level(2).Path("s").StoredData(ToBytes("abc")).Extension(0x42, Bytes(15, 0xFF)).Entry());
    ASSERT_EQ(shortOne.status, HeaderStatus::kEntry);
    // The 15-byte extension is ignored, and both sizes stay those of the 3 stored bytes.
    EXPECT_EQ(shortOne.header.originalSize, 3u);
    EXPECT_EQ(shortOne.header.compressedSize, 3u);
}

// ---- names ------------------------------------------------------------------------------------

TEST(Headers, UnicodeNamesWinInEitherOrder) {
    // The UTF-16 directory and name replace the narrow ones whichever comes first. At level 1 they
    // also replace the base name.
    for (int level : {1, 2}) {
        for (bool unicodeFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (unicodeFirst ? " UTF-16 first" : " UTF-16 last"));
            LhaHeaderBuilder builder;
            builder.Level(static_cast<uint8_t>(level));
            if (level == 1) builder.BaseName("base.txt");
            if (unicodeFirst) {
                // The UTF-16 directory already ends with '/', and the path gets no second one.
                builder.Utf16DirExtension(u"\x65E5\x672C/").Utf16NameExtension(u"\x540D.txt");
                builder.DirExtension("ansi\xFF").NameExtension("ansi.txt");
            } else {
                builder.DirExtension("ansi\xFF").NameExtension("ansi.txt");
                builder.Utf16DirExtension(u"\x65E5\x672C/").Utf16NameExtension(u"\x540D.txt");
            }
            ReadOne read(builder.StoredData({1}).Entry());
            ASSERT_EQ(read.status, HeaderStatus::kEntry);
            EXPECT_EQ(read.path(), u"\x65E5\x672C/\x540D.txt");
        }
    }
}

TEST(Headers, DirectoryPartsJoinWithASlash) {
    std::u16string dirWithFfff = u"dir";
    dirWithFfff += char16_t(0xFFFF);
    std::u16string ffffBetween = u"a";
    ffffBetween += char16_t(0xFFFF);
    ffffBetween += u"b";
    struct Case {
        std::u16string dir, name, path;
    } wide[] = {
        {dirWithFfff, u"a.txt", u"dir/a.txt"},
        {u"dir", u"a.txt", u"dir/a.txt"},  // no trailing separator: one goes between
        {u"subdir/subdir2", u"hello.txt", u"subdir/subdir2/hello.txt"},
        {u"a\\b", u"c", u"a/b/c"},
        {ffffBetween, u"c", u"a/b/c"},
        {u"dir/", u"", u"dir/"},  // a folder entry
        {u"dir", u"", u"dir"},
    };
    for (const Case& c : wide) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        LhaHeaderBuilder builder = LhaHeaderBuilder().Level(2).Utf16DirExtension(c.dir);
        if (!c.name.empty()) builder.Utf16NameExtension(c.name);
        ReadOne read(builder.StoredData({1}).Entry());
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        EXPECT_EQ(read.path(), c.path);
    }
    struct Narrow {
        std::string dir, name;
        std::u16string path;
    } narrow[] = {
        {"top\xFFsub\xFF", "f.txt", u"top/sub/f.txt"},
        {"subdir/subdir2", "hello.txt", u"subdir/subdir2/hello.txt"},
        {"subdir\xFFsubdir2", "hello.txt", u"subdir/subdir2/hello.txt"},
        {"a\\b\\", "c", u"a/b/c"},
    };
    // In narrow directories, 0xFF, '/' and '\' all separate parts, at level 1 (name from the base
    // header) and at level 2 (name from its extension).
    for (const Narrow& c : narrow) {
        for (uint8_t level : {uint8_t(1), uint8_t(2)}) {
            SCOPED_TRACE(c.dir + " level " + std::to_string(level));
            LhaHeaderBuilder builder = LhaHeaderBuilder().Level(level).DirExtension(c.dir);
            if (level == 1) {
                builder.BaseName(c.name);
            } else {
                builder.NameExtension(c.name);
            }
            ReadOne read(builder.StoredData({1}).Entry());
            ASSERT_EQ(read.status, HeaderStatus::kEntry);
            EXPECT_EQ(read.path(), c.path);
        }
    }
}

TEST(Headers, WithoutNameRulesThePathStaysEmpty) {
    ReadOne read(LhaHeaderBuilder().Level(2).Path("dir/name").StoredData({1}).Entry(), nullptr);
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    // With no rules the reader still fills the other fields, but never turns the name into text.
    EXPECT_TRUE(read.header.path.IsEmpty());
    EXPECT_EQ(read.header.originalSize, 1u);
}

// ---- code pages of narrow names ------------------------------------------------------------

// "日本.txt" in Shift_JIS, and the same text.
const char kSjisName[] = "\x93\xFA\x96\x7B.txt";
const char16_t kJapaneseName[] = u"\x65E5\x672C.txt";

// Records the latest call to ChooseShiftJis. The test resets it before each case, since the global
// outlives every case and every test.
struct ChooserCall {
    std::string name, directory;
    uint8_t osId = 0;
    int calls = 0;
};
ChooserCall chooserSaw;

// Always answers Shift_JIS, after counting the call and keeping its arguments. Names arrive as
// pointer and length with no terminator, so they are copied by length.
uint32_t ChooseShiftJis(const uint8_t* name, uint32_t nameLength, const uint8_t* directory, uint32_t directoryLength,
                        uint8_t osId) {
    ++chooserSaw.calls;
    chooserSaw.name.assign(reinterpret_cast<const char*>(name), nameLength);
    chooserSaw.directory.assign(reinterpret_cast<const char*>(directory), directoryLength);
    chooserSaw.osId = osId;
    return kCodePageShiftJis;
}

TEST(Headers, CodePageOfNarrowNames) {
    // The cases need the platform to convert Shift_JIS, so the test is skipped where it cannot.
    if (!PlatformCodePageAvailable(kCodePageShiftJis)) KIVO_SKIP_MISSING("the system cannot convert Shift_JIS");
    const std::string utf8Name = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
    struct Case {
        const char* name;
        std::string bytes;           // the stored name
        uint32_t headerCodePage;     // 0x46, 0: none
        uint32_t rulesCodePage;      // NameRules.codePage
        bool chooser;                // NameRules.choose set
        uint32_t used;               // nameCodePage
        std::u16string path;
        int chooserCalls;
    };
    // The precedence these cases show: the caller's NameRules.codePage beats the 0x46 extension,
    // 0x46 beats the chooser, and the chooser is asked only when neither has spoken and the name
    // has high bytes. Pure ASCII ends at kCodePageSystem.
    const Case cases[] = {
        {"0x46 names Shift_JIS", kSjisName, 932, 0, false, 932, kJapaneseName, 0},
        {"0x46 wins over the chooser", kSjisName, 932, 0, true, 932, kJapaneseName, 0},
        {"the caller's code page wins over 0x46", utf8Name, 932, kCodePageUtf8, true, kCodePageUtf8, kJapaneseName, 0},
        {"the chooser decides when nobody says", kSjisName, 0, 0, true, 932, kJapaneseName, 1},
        {"0x46 names UTF-8", utf8Name, kCodePageUtf8, 0, true, kCodePageUtf8, kJapaneseName, 0},
        {"ASCII names ask no chooser", "plain.txt", 0, 0, true, kCodePageSystem, u"plain.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooserSaw = ChooserCall();
        // OS id 'w' is set so the test can check that the chooser receives the header's OS id.
        LhaHeaderBuilder builder = LhaHeaderBuilder().Level(2).OsId('w').DirExtension("d/").NameExtension(c.bytes);
        if (c.headerCodePage) builder.CodePageExtension(c.headerCodePage);
        NameRules rules = {c.rulesCodePage, c.chooser ? ChooseShiftJis : nullptr};
        ReadOne read(builder.StoredData({1}).Entry(), &rules);
        ASSERT_EQ(read.status, HeaderStatus::kEntry);
        // codePage always reports the 0x46 value, even where something else decided the name's
        // code page.
        EXPECT_EQ(read.header.codePage, c.headerCodePage);
        EXPECT_EQ(read.header.nameCodePage, c.used);
        EXPECT_EQ(read.path(), u"d/" + std::u16string(c.path));
        EXPECT_EQ(chooserSaw.calls, c.chooserCalls);
        if (c.chooserCalls) {
            EXPECT_EQ(chooserSaw.name, c.bytes);
            // The directory reaches the chooser as raw narrow bytes, apart from its name.
            EXPECT_EQ(chooserSaw.directory, "d/");
            EXPECT_EQ(chooserSaw.osId, 'w');
        }
    }
    // A level-0 name goes the same way.
    chooserSaw = ChooserCall();
    NameRules rules = {0, ChooseShiftJis};
    ReadOne level0(LhaHeaderBuilder().Level(0).BaseName(kSjisName).StoredData({1}).Entry(), &rules);
    ASSERT_EQ(level0.status, HeaderStatus::kEntry);
    EXPECT_EQ(level0.path(), kJapaneseName);
    EXPECT_EQ(chooserSaw.calls, 1);
    EXPECT_EQ(chooserSaw.directory, "");
}

// A chooser like the tool's (UTF-8 when the bytes are well-formed UTF-8)
// meets LHa for UNIX's level-2 names: UTF-8, with 0xFF between folders.
uint32_t ChooseUtf8WhenWellFormed(const uint8_t* name, uint32_t nameLength, const uint8_t* directory,
                                  uint32_t directoryLength, uint8_t) {
    // Both parts must be well-formed UTF-8. Since 0xFF never appears in well-formed UTF-8, the
    // UTF-8 verdict expected below means the directory handed over no longer carries its 0xFF
    // separators.
    return IsValidUtf8(name, nameLength) && IsValidUtf8(directory, directoryLength) ? kCodePageUtf8 : kCodePageShiftJis;
}

TEST(Headers, Utf8NamesBelowFoldersSeparatedBy0xFF) {
    Bytes entry = LhaHeaderBuilder()
                      .Level(2)
                      .OsId('U')
                      .DirExtension("\xE6\x97\xA5\xFF")
                      .NameExtension("\xE6\x9C\xAC.txt")
                      .StoredData({1})
                      .Entry();
    NameRules rules = {0, ChooseUtf8WhenWellFormed};
    ReadOne read(entry, &rules);
    ASSERT_EQ(read.status, HeaderStatus::kEntry);
    EXPECT_EQ(read.header.nameCodePage, kCodePageUtf8);
    EXPECT_EQ(read.path(), u"\x65E5/\x672C.txt");
    // An ASCII path whose only high bytes are the separators is ASCII.
    chooserSaw = ChooserCall();
    // ChooseShiftJis counts its calls, so any call at all would show up.
    NameRules counting = {0, ChooseShiftJis};
    ReadOne ascii(LhaHeaderBuilder().Level(2).Path("dir/sub/name.txt").StoredData({1}).Entry(), &counting);
    ASSERT_EQ(ascii.status, HeaderStatus::kEntry);
    EXPECT_EQ(chooserSaw.calls, 0);
}

// ---- checksum and header CRC --------------------------------------------------------------

TEST(Headers, Level0And1ChecksumIsTheLowByteOfTheSum) {
    for (uint8_t level : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(static_cast<int>(level));
        LhaHeaderBuilder builder = LhaHeaderBuilder().Level(level).Path("sum.txt").StoredData(ToBytes("data"));
        Bytes good = builder.Entry();
        ASSERT_EQ(ReadOne(good).status, HeaderStatus::kEntry);
        // The sum of bytes 2 .. h+1, low 8 bits.
        uint32_t sum = 0;
        // good[0] is the header length after the first two bytes, so the sum runs over bytes 2 to
        // good[0] + 1. Byte 1 holds its low 8 bits.
        for (size_t i = 2; i < static_cast<size_t>(good[0]) + 2; ++i) sum += good[i];
        EXPECT_EQ(good[1], sum & 0xFF);
        Bytes wrongSum = good;
        // A checksum off by one is enough to refuse the header.
        wrongSum[1] = static_cast<uint8_t>(wrongSum[1] + 1);
        EXPECT_EQ(ReadOne(wrongSum).status, HeaderStatus::kBadChecksum);
        // Any byte of the base header changes it; the level-1 extensions
        // after it do not count.
        for (size_t at = 2; at < static_cast<size_t>(good[0]) + 2; ++at) {
            if (at == 20) continue;  // the level: another layout altogether
            Bytes flipped = good;
            flipped[at] ^= 0x01;
            EXPECT_EQ(ReadOne(flipped).status, HeaderStatus::kBadChecksum) << "byte " << at;
        }
    }
}

TEST(Headers, Level2And3HeaderCrcCoversTheWholeHeader) {
    LhaHeaderBuilder l2 = LhaHeaderBuilder().Level(2).Path("dir/crc.txt").HeaderCrcExtension().StoredData(ToBytes("data"));
    Level3 l3;
    l3.data = ToBytes("data");
    l3.Name("crc.txt");
    l3.headerCrc = true;
    for (const auto& [name, header] : {std::make_pair("level 2", l2.Header()), std::make_pair("level 3", l3.Header())}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ReadOne(header).status, HeaderStatus::kEntry);
        // The CRC extension comes last: its type byte, then the CRC and the
        // chain's closing size (2 bytes at level 2, 4 at level 3).
        const size_t crcType = header.size() - (header[20] == 2 ? 5 : 7);
        ASSERT_EQ(header[crcType], 0x00);
        for (size_t at = 0; at < header.size(); ++at) {
            // The size, the level and the CRC extension's type say what the
            // bytes are: flipped, the header is another one (or has no CRC).
            if (at < 2 || at == 20 || at == crcType) continue;
            Bytes flipped = header;
            // Each byte in turn is flipped by 0x10, and none of these headers may read as an
            // entry.
            flipped[at] ^= 0x10;
            HeaderStatus status = ReadOne(flipped).status;
            EXPECT_NE(status, HeaderStatus::kEntry) << "byte " << at;
        }
        // A flipped time or OS byte reaches nothing but the CRC.
        Bytes timeFlipped = header;
        // Offset 15 is the time's low byte at both levels, after the 2-byte size, the 5-byte
        // method and the two 4-byte sizes.
        timeFlipped[15] ^= 0x01;
        EXPECT_EQ(ReadOne(timeFlipped).status, HeaderStatus::kBadCrc);
    }
    // Without the extension nothing is checked.
    Bytes unchecked = LhaHeaderBuilder().Level(2).Path("crc.txt").StoredData(ToBytes("data")).Header();
    // The same flip passes when there is no CRC extension.
    unchecked[15] ^= 0x01;
    EXPECT_EQ(ReadOne(unchecked).status, HeaderStatus::kEntry);
}

// Archives of the Java library carry checksums and header CRCs as it
// computes them: every level reads.
TEST(Headers, JavaArchivesOfEveryLevelRead) {
    KIVO_SKIP_WITHOUT_JAVA();
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        std::vector<kivo_test::JavaEntry> entries;
        // At each level, one file per method is written, plus one directory, each under its own
        // folders.
        for (const char* method : {"-lh0-", "-lh5-", "-lh7-", "-lzs-"}) {
            kivo_test::JavaEntry e;
            e.name = std::string("dir") + method + "/sub/file" + method + ".txt";
            // The text is seeded by level, so every level stores different bytes.
            e.data = kivo_test::TextLikeBytes(5000, static_cast<uint32_t>(level));
            e.method = method;
            e.level = level;
            entries.push_back(e);
        }
        entries.push_back(kivo_test::JavaDirectory("folder", level));
        std::vector<ArchiveEntry> got = ArchiveEntries(kivo_test::JavaArchive(entries));
        ASSERT_EQ(got.size(), entries.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(entries[i].name);
            EXPECT_EQ(got[i].header.level, level);
            // Directories are expected back with a trailing '/'.
            std::string expected = entries[i].name + (entries[i].directory ? "/" : "");
            if (level == 0) {
                // Level 0 keeps the whole path in its name, with backslashes.
                for (char& c : expected) c = c == '/' ? '\\' : c;
            }
            EXPECT_EQ(PathOf(got[i].header), std::u16string(expected.begin(), expected.end()));
            if (entries[i].directory) continue;
            EXPECT_TRUE(got[i].header.hasCrc);
            // Each file is decoded, to show that the header's data CRC and sizes agree with what
            // the engine computes and that the output equals the input.
            EngineRun run = RunEngine(*got[i].method, got[i].data, got[i].header.originalSize);
            EXPECT_EQ(run.result.status, DecodeStatus::kOk);
            EXPECT_EQ(run.result.crc, got[i].header.crc);
            EXPECT_TRUE(SameBytes(entries[i].data, run.output));
        }
    }
}

// What lhasa and bsdtar say about a header whose checksum or CRC no longer
// matches: both refuse the entry, as we do. bsdtar fails with "header sum
// error" or "header CRC error"; lhasa 0.3.1 takes the header for the end of
// the archive, silently, and tests nothing.
TEST(Headers, OtherReadersRefuseAFlippedHeaderByteToo) {
    KIVO_SKIP_WITHOUT_JAVA();
    const bool lhasa = kivo_test::PeerAvailable("lhasa");
    const bool bsdtar = kivo_test::PeerAvailable("bsdtar");
    if (!lhasa && !bsdtar) KIVO_SKIP_MISSING("neither lhasa nor bsdtar is installed");
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        kivo_test::JavaEntry e;
        e.name = "checked.txt";
        e.data = kivo_test::TextLikeBytes(3000, 4);
        e.level = level;
        // Levels 0 to 2 only, each with one checked file.
        Bytes archive = kivo_test::JavaArchive({e});
        std::vector<ArchiveEntry> entries = ArchiveEntries(archive);
        ASSERT_EQ(entries.size(), 1u);
        // The time stamp's lowest byte: no layout depends on it, only the
        // checksum (levels 0 and 1) or the header CRC (level 2).
        Bytes flipped = archive;
        flipped[15] ^= 0x01;
        HeaderStatus ours = ReadOne(flipped).status;
        EXPECT_EQ(ours, level < 2 ? HeaderStatus::kBadChecksum : HeaderStatus::kBadCrc);

        kivo_test::TempDir dir;
        kivo_test::WriteFileBytes(dir / "good.lzh", archive);
        kivo_test::WriteFileBytes(dir / "bad.lzh", flipped);
        std::string log;
        if (lhasa) {
            // The good archive must test cleanly and list the file.
            EXPECT_EQ(kivo_test::RunCommand({"lhasa", "t", "good.lzh"}, &log, dir.path().string()), 0) << log;
            EXPECT_NE(log.find("checked.txt"), std::string::npos) << log;
            // The exit status is not checked here. Only the absence of the entry's name in the log
            // counts.
            kivo_test::RunCommand({"lhasa", "t", "bad.lzh"}, &log, dir.path().string());
            EXPECT_EQ(log.find("checked.txt"), std::string::npos) << log;
        }
        if (bsdtar) {
            EXPECT_EQ(kivo_test::RunCommand({"bsdtar", "-xOf", "good.lzh"}, &log, dir.path().string()), 0) << log;
            // bsdtar must fail on the flipped archive.
            EXPECT_NE(kivo_test::RunCommand({"bsdtar", "-xOf", "bad.lzh"}, &log, dir.path().string()), 0) << log;
        }
    }
}

// ---- damaged and cut headers ---------------------------------------------------------------

TEST(Headers, EndOfArchive) {
    EXPECT_EQ(ReadOne(kivo_test::EndOfArchive()).status, HeaderStatus::kEnd);
    // An empty buffer also reads as the end, not as a truncated header.
    EXPECT_EQ(ReadOne(Bytes{}).status, HeaderStatus::kEnd);
}

// Cut anywhere inside: kTruncated, never a read outside the bytes (the
// sanitizer build checks), never an entry.
TEST(Headers, CutAtEveryByteIsTruncated) {
    std::vector<std::pair<std::string, Bytes>> headers;
    for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        LhaHeaderBuilder builder = LhaHeaderBuilder().Level(level).Path("dir/name.txt").StoredData({1});
        // From level 1 on, a CRC extension and a 40-byte extension are added, so that cuts land
        // inside the extension chain too.
        if (level > 0) builder.HeaderCrcExtension().Extension(0x50, Bytes(40, 5));
        headers.push_back({"level " + std::to_string(level), builder.Header()});
    }
    {
        // Built once only to learn the real size, then rebuilt with the OS-9 length field two
        // bytes short.
        Bytes header = LhaHeaderBuilder().Level(2).OsId('K').Path("n").HeaderCrcExtension().Header();
        headers.push_back({"OS-9", LhaHeaderBuilder().Level(2).OsId('K').Path("n").HeaderCrcExtension()
                                       .HeaderLength(static_cast<uint16_t>(header.size() - 2)).Header()});
    }
    {
        Level3 l3;
        l3.Name("name.txt").Extension(0x02, ToBytes("dir\xFF"));
        l3.headerCrc = true;
        headers.push_back({"level 3", l3.Header()});
    }
    for (const auto& [name, header] : headers) {
        ASSERT_EQ(ReadOne(header).status, HeaderStatus::kEntry) << name;
        // Cuts run from 1 to one short of the full length. A cut at 0 would be the empty buffer,
        // which reads as kEnd.
        for (size_t cut = 1; cut < header.size(); ++cut) {
            // A copy of exactly the bytes left, so that any read past them
            // is one past the end of a heap block.
            Bytes part = kivo_test::Truncated(header, cut);
            EXPECT_EQ(ReadOne(part).status, HeaderStatus::kTruncated) << name << " cut at " << cut;
        }
    }
}

// Damaged and malformed headers: refused with their verdict, and the chain
// walk stays inside the bytes (the sanitizers run these).
TEST(Headers, MalformedChainsStayInBounds) {
    // Each damaged header carries the status it must be refused with.
    for (const kivo_test::DamagedHeader& c : kivo_test::DamagedHeaders()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadOne(c.entry).status, c.status);
    }
    // A name longer than the header says.
    Bytes longName = LhaHeaderBuilder().Level(0).BaseName(std::string(200, 'z')).HeaderLength(30).Entry();
    EXPECT_NE(ReadOne(longName).status, HeaderStatus::kEntry);
    // An odd UTF-16 name loses its last byte.
    ReadOne odd(LhaHeaderBuilder().Level(2).Extension(0x44, Bytes{'a', 0, 'b'}).Entry());
    ASSERT_EQ(odd.status, HeaderStatus::kEntry);
    EXPECT_EQ(odd.path(), u"a");
}

TEST(Headers, Level1ChainsPastOneMiBAreTooLarge) {
    LhaHeaderBuilder builder = LhaHeaderBuilder().Level(1).Path("x");
    // At level 1 each extension takes 65532 + 3 = 65535 bytes. Seventeen of them come to 1114095
    // bytes, past 1048576, while sixteen would stay below it.
    for (int i = 0; i < 17; ++i) builder.Extension(0x50, Bytes(65532, 0));
    ReadOne read(builder.Entry());
    EXPECT_EQ(read.status, HeaderStatus::kTooLarge);
    // The reader stops at the bound instead of reading the whole chain.
    EXPECT_LE(read.position(), 1u << 20) << "no more was read than the bound";
}

// One reader, one header after another, the data skipped between.
TEST(Headers, AReaderGoesThroughAWholeArchive) {
    Level3 l3;
    l3.data = Bytes(50, 3);
    l3.Name("d");
    // Every level appears here, including a level-2 header whose 700-byte name needs both bytes of
    // its length field.
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(0).Path("a").StoredData(Bytes(100, 1)).Entry(),
        LhaHeaderBuilder().Level(1).Path("d/b").Extension(0x50, Bytes(20, 2)).StoredData(Bytes(200, 2)).Entry(),
        LhaHeaderBuilder().Level(2).NameExtension(std::string(700, 'l')).StoredData(Bytes(5, 3)).Entry(),
        l3.Entry(),
        LhaHeaderBuilder().Level(2).Path("c").StoredData(Bytes(300, 3)).Entry(),
    });
    MemorySource source(archive.data(), archive.size());
    HeaderReader reader;
    EntryHeader header;
    std::vector<uint64_t> sizes;
    std::vector<uint8_t> levels;
    HeaderStatus status;
    // Each Read leaves the source on the entry's data, so skipping compressedSize bytes lands on
    // the next header.
    while ((status = reader.Read(source, &kUtf8Names, header)) == HeaderStatus::kEntry) {
        sizes.push_back(header.originalSize);
        levels.push_back(header.level);
        ASSERT_TRUE(source.Skip(header.compressedSize));
    }
    // The loop ends on the archive's end, not on an error.
    EXPECT_EQ(status, HeaderStatus::kEnd);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{100, 200, 5, 50, 300}));
    EXPECT_EQ(levels, (std::vector<uint8_t>{0, 1, 2, 3, 2}));
    // Every byte of the archive has been consumed, with nothing left over.
    EXPECT_EQ(source.Position(), archive.size());
}

}  // namespace
}  // namespace lha_test
