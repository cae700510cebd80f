// Checks the test builders against a real LHA program (lhasa): what they make
// must be what other tools read, or every test built on them proves nothing.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lha_fixtures.h"

namespace {

using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::TempDir;
using kivo_test::ToBytes;

struct Extracted {
    int status = -1;
    std::string output;
    std::map<std::string, Bytes> files;
    std::vector<std::string> tree;
};

// Extracts with lhasa into a fresh folder. lhasa reads MS-DOS times as local
// time, so it runs in UTC to make those times comparable.
Extracted ExtractWithLhasa(const Bytes& archive, const TempDir& work) {
    const auto file = work / "archive.lzh";
    const auto out = work / "out";
    kivo_test::WriteFileBytes(file, archive);
    std::filesystem::create_directories(out);
    Extracted result;
    result.status = kivo_test::RunCommand({"env", "TZ=UTC", "lhasa", "xw=" + out.string(), file.string()}, &result.output);
    result.files = kivo_test::ReadTreeFiles(out);
    result.tree = kivo_test::ListTree(out);
    return result;
}

int64_t ModifiedTime(const std::filesystem::path& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return -1;
    return info.st_mtime;
}

TEST(TestSupport, Crc16ArcGivesTheCheckValues) {
    EXPECT_EQ(kivo_test::Crc16Arc(ToBytes("123456789")), 0xBB3D);
    EXPECT_EQ(kivo_test::Crc16Arc(ToBytes("abc")), 0x9738);
    EXPECT_EQ(kivo_test::Crc16Arc(Bytes{}), 0);
}

// ---------------------------------------------------------------- hand-made

struct HandCase {
    const char* name;
    Bytes archive;
    std::vector<std::string> tree;                 // what lhasa extracts
    std::vector<std::pair<std::string, Bytes>> files;  // with these contents
};

const Bytes kA = ToBytes("first file\n");
const Bytes kB = kivo_test::TextLikeBytes(3000, 7);
const Bytes kC = kivo_test::NoiseBytes(517, 3);

// gtest shows a failing case by this (and not by its bytes, which hold
// addresses that change from run to run).
void PrintTo(const HandCase& hand, std::ostream* os) { *os << hand.name; }

std::vector<HandCase> HandCases() {
    return {
        {"Level0Tails",
         kivo_test::LhaArchive({
             LhaHeaderBuilder().Level(0).Path("sub/a.txt").StoredData(kA).Entry(),
             LhaHeaderBuilder().Level(0).Path("b.txt").StoredData(kB).Tail(24).Entry(),
             LhaHeaderBuilder().Level(0).Path("c.bin").StoredData(kC).Tail(30).OsId('U').Entry(),
             LhaHeaderBuilder().Level(0).Path("d/").Directory().Entry(),
         }),
         {"b.txt", "c.bin", "d/", "sub/", "sub/a.txt"},
         {{"sub/a.txt", kA}, {"b.txt", kB}, {"c.bin", kC}}},
        {"Level1Extensions",
         kivo_test::LhaArchive({
             LhaHeaderBuilder().Level(1).Path("dir/sub/a.txt").StoredData(kA)
                 .HeaderCrcExtension().CodePageExtension(932).AttributeExtension(0x21)
                 .WindowsTimesExtension(1, 2, 3).Entry(),
             // A 300-byte extension: sizes are 16-bit, not a byte.
             LhaHeaderBuilder().Level(1).Path("b.txt").StoredData(kB).Extension(0x7F, Bytes(297, 0x55)).Entry(),
             LhaHeaderBuilder().Level(1).Path("-lz4-.bin").StoredData(kC).Method("-lz4-").Entry(),
             LhaHeaderBuilder().Level(1).Path("empty/inner/").Directory().Entry(),
         }),
         {"-lz4-.bin", "b.txt", "dir/", "dir/sub/", "dir/sub/a.txt", "empty/", "empty/inner/"},
         {{"dir/sub/a.txt", kA}, {"b.txt", kB}, {"-lz4-.bin", kC}}},
        {"Level2Extensions",
         kivo_test::LhaArchive({
             LhaHeaderBuilder().Level(2).Path("dir/a.txt").StoredData(kA).HeaderCrcExtension()
                 .AttributeExtension(0x20).WindowsTimesExtension(1, 2, 3).CodePageExtension(65001).Entry(),
             // lhasa does not know 0x44/0x45, so it keeps the 0x01 name; it
             // still has to step over the UTF-16 extensions to find it.
             LhaHeaderBuilder().Level(2).StoredData(kB).Utf16DirExtension(u"\u65e5\u672c\uffff")
                 .Utf16NameExtension(u"\u540d.txt").NameExtension("b.txt").Entry(),
             LhaHeaderBuilder().Level(2).Path("c.bin").StoredData(kC).Method("-lz4-").Padding(3).OsId('U').Entry(),
             LhaHeaderBuilder().Level(2).Path("e/").Directory().Entry(),
         }),
         {"b.txt", "c.bin", "dir/", "dir/a.txt", "e/"},
         {{"dir/a.txt", kA}, {"b.txt", kB}, {"c.bin", kC}}},
    };
}

class HandMadeEntries : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMadeEntries, LhasaExtractsThemAsBuilt) {
    KIVO_SKIP_WITHOUT_LHASA();
    const HandCase& c = GetParam();
    TempDir work;
    Extracted got = ExtractWithLhasa(c.archive, work);
    ASSERT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(got.tree, c.tree) << got.output;
    for (const auto& [name, data] : c.files) {
        EXPECT_EQ(got.files[name], data) << name;
        // 2001-09-09 01:46:40 UTC: the builder's default time at every level.
        EXPECT_EQ(ModifiedTime(work / "out" / name), 1000000000) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Builder, HandMadeEntries, ::testing::ValuesIn(HandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// lhasa checks the level 0/1 checksum, the level-2 header CRC and the data
// CRC. That it rejects these spoiled entries shows that it accepts the good
// ones above because the builder computes them right.
TEST(HandMadeEntries, LhasaRejectsSpoiledChecksums) {
    KIVO_SKIP_WITHOUT_LHASA();
    const Bytes data = ToBytes("payload");
    const LhaHeaderBuilder good = LhaHeaderBuilder().Path("f.txt").StoredData(data);
    const struct {
        const char* name;
        Bytes archive;
    } cases[] = {
        {"level 0 checksum", kivo_test::LhaArchive({LhaHeaderBuilder(good).Level(0).Checksum(0x5A).Entry()})},
        {"level 1 checksum", kivo_test::LhaArchive({LhaHeaderBuilder(good).Level(1).Checksum(0x5A).Entry()})},
        {"level 2 header CRC", kivo_test::LhaArchive({LhaHeaderBuilder(good).Level(2).Extension(0x00, {0x34, 0x12}).Entry()})},
        {"data CRC", kivo_test::LhaArchive({LhaHeaderBuilder(good).Level(2).Crc(0x1234).Entry()})},
    };
    for (const auto& c : cases) {
        TempDir work;
        Extracted got = ExtractWithLhasa(c.archive, work);
        EXPECT_TRUE(got.status != 0 || got.files["f.txt"] != data) << c.name << ": " << got.output;
    }
}

// Tails that lhasa does not take (20, 21) or takes differently (23) are
// checked by their layout: h - n = r and the header is h + 2 bytes long.
TEST(HandMadeEntries, Level0TailLengthsGiveTheAskedLayout) {
    for (int r : {20, 21, 22, 23, 24, 40}) {
        const Bytes header = LhaHeaderBuilder().Level(0).Path("name.txt").StoredData(kA).Tail(r).Header();
        const size_t h = header[0];
        EXPECT_EQ(header.size(), h + 2) << r;
        EXPECT_EQ(static_cast<int>(h) - header[21], r);
        if (r >= 22) EXPECT_EQ(header[22 + 8] | header[23 + 8] << 8, kivo_test::Crc16Arc(kA)) << r;
    }
    EXPECT_EQ(LhaHeaderBuilder().Level(1).Path("name.txt").Header()[0] - 8, 25);
}

TEST(HandMadeEntries, TruncatedAndEndMarkers) {
    const Bytes entry = LhaHeaderBuilder().Path("x").StoredData(kA).Entry();
    EXPECT_EQ(kivo_test::Truncated(entry, 10), Bytes(entry.begin(), entry.begin() + 10));
    EXPECT_EQ(kivo_test::Truncated(entry, 9999), entry);
    EXPECT_EQ(kivo_test::EndOfArchive(), Bytes{0});
    EXPECT_EQ(kivo_test::LhaArchive({entry}).back(), 0);
}

// ---------------------------------------------------------------- Java

class JavaArchives : public ::testing::TestWithParam<const char*> {};

// One archive per method with entries at levels 0, 1 and 2 and data of every
// kind: long text beyond the largest window, noise, one byte, nothing.
TEST_P(JavaArchives, LhasaExtractsThemByteForByte) {
    KIVO_SKIP_WITHOUT_JAVA();
    KIVO_SKIP_WITHOUT_LHASA();
    const std::string method = GetParam();
    const std::vector<kivo_test::JavaEntry> entries = {
        {"text.txt", kivo_test::TextLikeBytes(150000, 11), method, 0},
        {"l1/noise.bin", kivo_test::NoiseBytes(5000, 5), method, 1},
        {"l2/deep/one", ToBytes("1"), method, 2},
        {"l2/empty", {}, method, 2},
    };
    const Bytes archive = kivo_test::JavaArchive(entries);
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(archive.back(), 0);

    TempDir work;
    Extracted got = ExtractWithLhasa(archive, work);
    ASSERT_EQ(got.status, 0) << got.output;
    for (const auto& entry : entries) EXPECT_EQ(got.files[entry.name], entry.data) << entry.name;

    // The library falls back to -lh0- on its own when data does not shrink;
    // every entry must carry the method asked for all the same.
    std::string listing;
    ASSERT_EQ(kivo_test::RunCommand({"lhasa", "-v", (work / "archive.lzh").string()}, &listing), 0);
    size_t count = 0;
    for (size_t at = listing.find(method); at != std::string::npos; at = listing.find(method, at + 1)) ++count;
    EXPECT_EQ(count, entries.size()) << listing;
}

INSTANTIATE_TEST_SUITE_P(Methods, JavaArchives,
                         ::testing::Values("-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lz4-"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(1, 3);
                         });

TEST(JavaArchive, DirectoriesAndTimes) {
    KIVO_SKIP_WITHOUT_JAVA();
    KIVO_SKIP_WITHOUT_LHASA();
    const Bytes data = ToBytes("dated\n");
    kivo_test::JavaEntry odd{"odd.txt", data, "-lh5-", 2, 951868801};  // odd second: level 2 keeps it
    kivo_test::JavaEntry dos{"dos.txt", data, "-lh5-", 1, 951868801};  // MS-DOS time: 2-second steps
    const Bytes archive = kivo_test::JavaArchive({kivo_test::JavaDirectory("top/empty", 0), odd, dos,
                                                  kivo_test::JavaDirectory("lvl2dir", 2)});
    TempDir work;
    const auto file = work / "archive.lzh";
    kivo_test::WriteFileBytes(file, archive);
    const auto out = work / "out";
    std::filesystem::create_directories(out);
    std::string output;
    // The generator and lhasa both take the MS-DOS time in the test's own
    // time zone, so the times come back whatever that zone is.
    ASSERT_EQ(kivo_test::RunCommand({"lhasa", "xw=" + out.string(), file.string()}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(out), (std::vector<std::string>{"dos.txt", "lvl2dir/", "odd.txt", "top/", "top/empty/"}));
    EXPECT_EQ(ModifiedTime(out / "odd.txt"), 951868801);
    EXPECT_EQ(ModifiedTime(out / "dos.txt"), 951868800);
}

TEST(JavaArchive, UnknownMethodFailsClearly) {
    KIVO_SKIP_WITHOUT_JAVA();
    try {
        kivo_test::JavaArchive({{"x", ToBytes("x"), "-lh8-"}});
        FAIL() << "no error for -lh8-";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no encoder for -lh8-"), std::string::npos) << e.what();
    }
}

// ---------------------------------------------------------------- settings

// The documented 64-byte example block.
TEST(SettingsBlock, MatchesTheWorkedExample) {
    const Bytes expected = {
        0x01,
        0x05, 0x53, 0x00, 0x65, 0x00, 0x74, 0x00, 0x75, 0x00, 0x70, 0x00,
        0x01,
        0x04, 0x44, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x6F, 0x00,
        0x08, 0x64, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x6F, 0x00, 0x2E, 0x00, 0x65, 0x00, 0x78, 0x00, 0x65, 0x00,
        0x03, 0x03, 0x01,
        0x0A, 0x72, 0x00, 0x65, 0x00, 0x61, 0x00, 0x64, 0x00, 0x6D, 0x00, 0x65, 0x00, 0x2E, 0x00, 0x74, 0x00,
        0x78, 0x00, 0x74, 0x00,
        0x00,
    };
    const Bytes built = kivo_test::SettingsBlockBuilder()
                            .Title(u"Setup")
                            .ProgramFilesBase(1)
                            .DefaultFolder(u"Demo")
                            .ShortcutTarget(u"demo.exe")
                            .Options(3, 3, 1)
                            .RunFile(u"readme.txt")
                            .Build();
    EXPECT_EQ(built.size(), 64u);
    EXPECT_EQ(built, expected);
}

TEST(SettingsBlock, SizesAndLimits) {
    EXPECT_EQ(kivo_test::SettingsBlockBuilder().Marker(0).Title(u"ignored").Build(), Bytes{0});
    const Bytes block = kivo_test::SettingsBlockBuilder()
                            .Title(std::u16string(8, u'\u30bb'))
                            .DefaultFolder(std::u16string(20, u'f'))
                            .ShortcutTarget(std::u16string(10, u't'))
                            .RunFile(std::u16string(10, u'r'))
                            .ShortcutName(std::u16string(8, u'n'))
                            .Build();
    EXPECT_EQ(block.size(), 122u);
    EXPECT_EQ(kivo_test::SettingsBlockBuilder().Title(std::u16string(255, u'x')).Build().size(), 10u + 2 * 255);
    EXPECT_THROW(kivo_test::SettingsBlockBuilder().RunFile(std::u16string(256, u'x')).Build(), std::invalid_argument);
}

TEST(SettingsBlock, SfxImagePlacesBlockAndArchiveAtTheOffset) {
    const Bytes stub = ToBytes("MZ stub");
    const Bytes settings = kivo_test::SettingsBlockBuilder().Title(u"T").Build();
    const Bytes archive = kivo_test::LhaArchive({LhaHeaderBuilder().Path("a").StoredData(kA).Entry()});
    const Bytes image = kivo_test::MakeSfxImage(stub, settings, archive);
    ASSERT_EQ(image.size(), 38400 + settings.size() + archive.size());
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 7), stub);
    EXPECT_EQ(image[38399], 0);
    EXPECT_EQ(Bytes(image.begin() + 38400, image.begin() + 38400 + settings.size()), settings);
    EXPECT_EQ(Bytes(image.end() - archive.size(), image.end()), archive);
    EXPECT_THROW(kivo_test::MakeSfxImage(Bytes(38401, 1), settings, archive), std::invalid_argument);
}

}  // namespace
