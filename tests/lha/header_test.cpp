#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "lha/header.h"
#include "engine_fixture.h"
#include "test_text.h"

using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;

namespace {

class Headers : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

// Reads one header from the bytes; `ok` tells whether it was read.
struct ReadOne {
    AppOnBytes fixture;
    EntryHeader header;
    bool ok;
    explicit ReadOne(const Bytes& bytes) : fixture(bytes), ok(ReadEntryHeader(fixture.app, header)) {}
    int64_t position() { return fixture.app.archiveFile->Tell(); }
};


}  // namespace

TEST_F(Headers, Level0TailLengths) {
    struct Case {
        int r;
        bool ok, hasCrc;
        uint8_t osId;
    } cases[] = {
        {20, true, false, 0}, {22, true, true, 0}, {24, true, true, 'M'}, {30, true, true, 'M'},
        {21, false, false, 0}, {23, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        Bytes data = kivo_test::ToBytes("payload");
        Bytes entry = LhaHeaderBuilder().Level(0).Path("a.txt").StoredData(data).Tail(c.r).Entry();
        ReadOne read(entry);
        EXPECT_EQ(read.ok, c.ok);
        if (!c.ok) {
            ASSERT_EQ(read.fixture.host.errors.size(), 1u);
            EXPECT_EQ(read.fixture.host.errors[0], u"Unknown header");
            EXPECT_EQ(read.fixture.host.captions[0], u"Kivo SFX");
            EXPECT_EQ(read.fixture.app.archiveDamaged, 1);
            continue;
        }
        EXPECT_TRUE(read.fixture.host.errors.empty());
        EXPECT_EQ(read.header.hasCrc, c.hasCrc);
        if (c.hasCrc) {
            EXPECT_EQ(read.header.crc, kivo_test::Crc16Arc(data));
        }
        EXPECT_EQ(read.header.osId, c.osId);
        EXPECT_EQ(Str(read.header.path), u"a.txt");
        EXPECT_EQ(read.header.originalSize, data.size());
        // The file stands on the data: h + 2 bytes after the start.
        EXPECT_EQ(read.position(), static_cast<int64_t>(entry.size() - data.size()));
    }
}

TEST_F(Headers, LongNamesAndLongLevel2Headers) {
    std::string name(150, 'n');
    Bytes level0 = LhaHeaderBuilder().Level(0).BaseName(name).StoredData({1, 2, 3}).Tail(22).Entry();
    EXPECT_EQ(level0[0], 172);
    ReadOne read0(level0);
    ASSERT_TRUE(read0.ok);
    EXPECT_EQ(read0.header.path.Length(), 150u);

    // A level-2 header of 200 bytes, and one past 256 bytes whose length
    // needs both bytes of its length field.
    for (size_t nameLength : {150u, 900u}) {
        SCOPED_TRACE(nameLength);
        std::string longName(nameLength, 'q');
        Bytes entry = LhaHeaderBuilder().Level(2).NameExtension(longName).StoredData({9, 8, 7}).Entry();
        ReadOne read(entry);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.header.path.Length(), nameLength);
        EXPECT_EQ(read.position(), static_cast<int64_t>(entry.size() - 3));
        EXPECT_EQ(read.header.headerLength, entry.size() - 3);
    }
}

TEST_F(Headers, Level2WithWindowsExtensions) {
    Bytes entry = LhaHeaderBuilder()
                      .Level(2)
                      .RawTime(1234567890)
                      .CodePageExtension(932)
                      .NameExtension("file.txt")
                      .WindowsTimesExtension(1, 2, 3)
                      .HeaderCrcExtension()
                      .StoredData(kivo_test::ToBytes("x"))
                      .Entry();
    ReadOne read(entry);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(Str(read.header.path), u"file.txt");
    EXPECT_EQ(read.header.modifiedTime, 1234567890);
    EXPECT_EQ(read.header.level, 2);
    EXPECT_EQ(read.header.osId, 'M');
    EXPECT_EQ(read.position(), static_cast<int64_t>(entry.size() - 1));
}

TEST_F(Headers, Level2NegativeTime) {
    Bytes entry = LhaHeaderBuilder().Level(2).NameExtension("old").RawTime(0x80000000u).Entry();
    ReadOne read(entry);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.header.modifiedTime, -2147483648LL);
}

TEST_F(Headers, UnicodeNamesWinInEitherOrder) {
    struct Case {
        bool unicodeFirst;
        int level;
    } cases[] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unicodeFirst << " level " << c.level);
        LhaHeaderBuilder builder;
        builder.Level(static_cast<uint8_t>(c.level));
        if (c.level == 1) builder.BaseName("base.txt");
        if (c.unicodeFirst) {
            builder.Utf16DirExtension(u"\x65E5\x672C/").Utf16NameExtension(u"\x540D.txt");
            builder.DirExtension("ansi\xFF").NameExtension("ansi.txt");
        } else {
            builder.DirExtension("ansi\xFF").NameExtension("ansi.txt");
            builder.Utf16DirExtension(u"\x65E5\x672C/").Utf16NameExtension(u"\x540D.txt");
        }
        ReadOne read(builder.StoredData({1}).Entry());
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(Str(read.header.path), u"\x65E5\x672C/\x540D.txt");
    }
}

TEST_F(Headers, DirectoryPartsJoinAsStored) {
    std::u16string dirWithFfff = u"dir";
    dirWithFfff += char16_t(0xFFFF);
    struct Case {
        std::u16string dir, name, path;
    } cases[] = {
        {dirWithFfff, u"a.txt", u"dir/a.txt"},
        {u"dir", u"a.txt", u"dira.txt"},  // no separator is inserted
        {u"a\\b", u"c", u"a/bc"},
    };
    for (const Case& c : cases) {
        Bytes entry = LhaHeaderBuilder()
                          .Level(2)
                          .Utf16DirExtension(c.dir)
                          .Utf16NameExtension(c.name)
                          .StoredData({1})
                          .Entry();
        ReadOne read(entry);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(Str(read.header.path), c.path);
    }
    // An ANSI directory with the LHA separator byte 0xFF.
    ReadOne ansi(LhaHeaderBuilder().Level(2).Path("top/sub/f.txt").StoredData({1}).Entry());
    ASSERT_TRUE(ansi.ok);
    EXPECT_EQ(Str(ansi.header.path), u"top/sub/f.txt");
}

TEST_F(Headers, Level0BackslashIsKept) {
    ReadOne read(LhaHeaderBuilder().Level(0).BaseName("sub\\file.txt").StoredData({1}).Entry());
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(Str(read.header.path), u"sub\\file.txt");
}

TEST_F(Headers, Level1ExtensionsLeaveTheCompressedSize) {
    Bytes data = kivo_test::ToBytes("0123456789");
    Bytes entry = LhaHeaderBuilder()
                      .Level(1)
                      .BaseName("x")
                      .Extension(0x50, Bytes(13, 0xAA))  // size 16
                      .Extension(0x51, Bytes(2, 0xBB))   // size 5
                      .StoredData(data)
                      .Entry();
    ReadOne read(entry);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.header.compressedSize, data.size());  // the field held data + 21
    EXPECT_EQ(read.position(), static_cast<int64_t>(entry.size() - data.size()));
}

TEST_F(Headers, AttributeExtensionDependsOnOs) {
    for (uint8_t os : {uint8_t('M'), uint8_t('U')}) {
        Bytes entry = LhaHeaderBuilder()
                          .Level(2)
                          .OsId(os)
                          .Attribute(0x20)
                          .AttributeExtension(0x0101)
                          .NameExtension("after.txt")  // later headers still read
                          .StoredData({1})
                          .Entry();
        ReadOne read(entry);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.header.attribute, os == 'M' ? 0x01 : 0x20);
        EXPECT_EQ(Str(read.header.path), u"after.txt");
    }
}

TEST_F(Headers, DosTimeOfLevel0And1) {
    uint32_t dos = kivo_test::MakeDosTime(2000, 3, 1);
    for (uint8_t level : {uint8_t(0), uint8_t(1)}) {
        ReadOne read(LhaHeaderBuilder().Level(level).Path("t").RawTime(dos).StoredData({1}).Entry());
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.header.modifiedTime, 951868800);
        EXPECT_EQ(read.header.rawTime, dos);
    }
}

TEST_F(Headers, UnknownMethodPassesThrough) {
    ReadOne read(LhaHeaderBuilder().Level(2).Method("-lh8-").Path("x").Data({1, 2}).OriginalSize(9).Entry());
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.header.method), 5), "-lh8-");
}

TEST_F(Headers, EndAndDamageAreTold) {
    {
        ReadOne read(kivo_test::EndOfArchive());
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.fixture.app.archiveDamaged, 0);
    }
    {
        ReadOne read(Bytes{});
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.fixture.app.archiveDamaged, 0);
    }
    // Cut anywhere inside the header: false, no message, marked damaged.
    for (int level = 0; level <= 2; ++level) {
        Bytes header = LhaHeaderBuilder()
                           .Level(static_cast<uint8_t>(level))
                           .Path("dir/name.txt")
                           .HeaderCrcExtension()
                           .StoredData({1})
                           .Header();
        for (size_t cut = 1; cut < header.size(); ++cut) {
            ReadOne read(kivo_test::Truncated(header, cut));
            EXPECT_FALSE(read.ok) << level << " " << cut;
            EXPECT_EQ(read.fixture.app.archiveDamaged, 1);
            EXPECT_TRUE(read.fixture.host.errors.empty());
        }
    }
}

TEST_F(Headers, MalformedChainsStayInBounds) {
    struct Case {
        const char* what;
        Bytes entry;
    } cases[] = {
        {"size 1", LhaHeaderBuilder().Level(2).Extension(0x01, kivo_test::ToBytes("n"), 1).Entry()},
        {"size 2", LhaHeaderBuilder().Level(1).Extension(0x01, kivo_test::ToBytes("n"), 2).Entry()},
        {"past level-2 end", LhaHeaderBuilder().Level(2).Extension(0x01, kivo_test::ToBytes("n"), 4000).Entry()},
        {"huge level-1 size", LhaHeaderBuilder().Level(1).Extension(0x01, Bytes(10, 'a'), 65535).Entry()},
        {"odd UTF-16", LhaHeaderBuilder().Level(2).Extension(0x44, Bytes{'a', 0, 'b'}).Entry()},
        {"name longer than header", LhaHeaderBuilder().Level(0).BaseName(std::string(200, 'z')).HeaderLength(30).Entry()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOne read(c.entry);  // must neither crash nor hang; the sanitizer build checks bounds
        if (read.ok) {
            EXPECT_LE(read.header.path.Length(), 65536u);
        }
    }
    ReadOne odd(cases[4].entry);
    ASSERT_TRUE(odd.ok);
    EXPECT_EQ(Str(odd.header.path), u"a");
}

TEST_F(Headers, SumOfOriginalSizesRestoresThePosition) {
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(0).Path("a").StoredData(Bytes(100, 1)).Entry(),
        LhaHeaderBuilder().Level(1).Path("d/b").Extension(0x50, Bytes(20, 2)).StoredData(Bytes(200, 2)).Entry(),
        LhaHeaderBuilder().Level(2).Path("c").StoredData(Bytes(300, 3)).Entry(),
        LhaHeaderBuilder().Level(2).NameExtension(std::string(700, 'l')).StoredData(Bytes(5, 3)).Entry(),
    });
    AppOnBytes fixture(archive);
    EXPECT_EQ(SumOriginalSizes(fixture.app), 605u);
    EXPECT_EQ(fixture.app.archiveFile->Tell(), 0);

    AppOnBytes empty(kivo_test::EndOfArchive());
    EXPECT_EQ(SumOriginalSizes(empty.app), 0u);
}
