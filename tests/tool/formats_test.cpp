// Archives as they come from elsewhere: entries past 4 GiB, MacLHA's
// MacBinary files, other makers' self-extracting programs, names in Shift_JIS
// and names with control characters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tool_fixture.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::Stored;
using kivo_test::ToBytes;
using tool_test::Contains;
using tool_test::Kivosfx;

namespace {

class Formats : public tool_test::ToolTest {};

// Runs kivosfx with LC_ALL=C: names must not depend on the user's locale.
int KivosfxInCLocale(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = {"env", "LC_ALL=C", tool_test::Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kivo_test::RunCommand(argv, output);
}

const std::string kSjisNihongo = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語
const std::string kSjisHyou = "\x95\x5C";                     // 表: its second byte is '\' in ASCII

}  // namespace

// ---------------------------------------------------------------- 64-bit sizes

TEST_F(Formats, SizesAndPositionsPast4GiBInEveryCommand) {
    // An entry of 5 GiB that nobody can decode, then a small one that lies
    // past 4 GiB in the file. The file has a hole where the data would be.
    const uint64_t huge = (5ull << 30) + 123;
    Bytes head = LhaHeaderBuilder().Level(2).Method("-lh8-").Path("huge.bin").OriginalSize(0).CompressedSizeField(0)
                     .Extension(0x42, kivo_test::LargeSizes(huge, huge)).Header();
    Bytes tail = kivo_test::LhaArchive({Stored("after.txt", "after")});
    kivo_test::WriteSparseFile(dir / "huge.lzh", {kivo_test::Written(head), kivo_test::Hole(huge),
                                                 kivo_test::Written(tail)});
    std::string output;
    ASSERT_EQ(Kivosfx({"list", Path("huge.lzh")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "5368709243")) << output;
    EXPECT_TRUE(Contains(output, "after.txt")) << output;
    EXPECT_TRUE(Contains(output, "2 entries, 5368709248 bytes")) << output;

    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(Kivosfx({"test", Path("huge.lzh"), "-j", threads}, &output), 1) << output;
        EXPECT_TRUE(Contains(output, "huge.bin: cannot be extracted: unsupported compression method -lh8-")) << output;
        EXPECT_TRUE(Contains(output, "2 entries tested, 1 failed")) << output;
        std::string out = Path(std::string("out") + threads);
        EXPECT_EQ(Kivosfx({"extract", Path("huge.lzh"), "-C", out, "-j", threads}, &output), 1) << output;
        EXPECT_EQ(kivo_test::ListTree(out), std::vector<std::string>{"after.txt"});
        EXPECT_EQ(kivo_test::ReadFileBytes(fs::path(out) / "after.txt"), ToBytes("after"));
    }
}

TEST_F(Formats, AnEntryOf47GBExtractsWhole) {
    // Writes 4.7 GB: too slow and too large for every run.
    if (!std::getenv("KIVO_LARGE_TESTS")) GTEST_SKIP() << "set KIVO_LARGE_TESTS=1 to extract a 4.7 GB entry";
    const uint64_t huge = 4700000000ull;
    // Zeros, stored: their CRC-16 is 0.
    Bytes head = LhaHeaderBuilder().Level(2).Path("huge.bin").Crc(0).OriginalSize(0).CompressedSizeField(0)
                     .Extension(0x42, kivo_test::LargeSizes(huge, huge)).Header();
    kivo_test::WriteSparseFile(dir / "huge.lzh",
                               {kivo_test::Written(head), kivo_test::Hole(huge), kivo_test::Written(Bytes{0})});
    std::string output;
    ASSERT_EQ(Kivosfx({"test", Path("huge.lzh")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "1 entry tested, 0 failed")) << output;
    ASSERT_EQ(Kivosfx({"extract", Path("huge.lzh"), "-C", Path("out")}, &output), 0) << output;
    EXPECT_EQ(fs::file_size(dir / "out/huge.bin"), huge);
    fs::remove(dir / "out/huge.bin");
}

// ---------------------------------------------------------------- times

TEST_F(Formats, MsDosTimesAreTheUsersLocalTime) {
    // Levels 0 and 1 keep local time; level 2 keeps Unix time as it is.
    std::string archive = Write("times.lzh", kivo_test::LhaArchive({
        Stored("dos.txt", "dos", 0),
        LhaHeaderBuilder().Level(2).Path("unix.txt").StoredData(ToBytes("unix")).RawTime(1500000000).Entry(),
    }));
    std::string output;
    ASSERT_EQ(kivo_test::RunCommand({"env", "TZ=JST-9", tool_test::Tool(), "extract", archive, "-C", Path("out")},
                                    &output),
              0)
        << output;
    struct stat info {};
    ASSERT_EQ(stat((dir / "out/dos.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000 - 9 * 3600);  // 2001-09-09 01:46:40 in Tokyo
    ASSERT_EQ(stat((dir / "out/unix.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1500000000);
}

// ---------------------------------------------------------------- MacBinary

TEST_F(Formats, MacBinaryEntriesAsLhasaExtractsThem) {
    // MacLHA's files: the data fork alone when the header fits the entry,
    // the whole file otherwise. lhasa decides the same way.
    struct Case {
        const char* name;
        uint32_t data, resource;
        uint8_t osId;
        bool fits;
    };
    std::vector<Case> cases = {
        {"forks-300-50", 300, 50, 'm', true},
        {"forks-10-10", 10, 10, 'm', true},
        {"forks-128-10", 128, 10, 'm', true},
        {"forks-300-0", 300, 0, 'm', true},
        {"forks-200-100", 200, 100, 'm', true},
        {"from-msdos", 300, 50, 'M', false},
        {"other-name", 300, 50, 'm', false},
        {"reserved-byte", 300, 50, 'm', false},
        {"time-two-days-off", 300, 50, 'm', false},
    };
    std::vector<Bytes> entries;
    std::map<std::string, Bytes> expected;
    for (const Case& c : cases) {
        kivo_test::MacBinaryFields f;
        f.name = c.name;
        f.dataLength = c.data;
        f.resourceLength = c.resource;
        if (std::string(c.name) == "other-name") f.name = "another-name";
        if (std::string(c.name) == "reserved-byte") f.reservedByte = 1;
        if (std::string(c.name) == "time-two-days-off") f.modified += 2 * 86400;
        Bytes data = kivo_test::TextLikeBytes(c.data, c.data);
        Bytes file = kivo_test::MacBinaryFile(f, data, kivo_test::NoiseBytes(c.resource, c.resource));
        entries.push_back(LhaHeaderBuilder().Level(2).OsId(c.osId).Path(c.name).StoredData(file)
                              .HeaderCrcExtension().Entry());
        expected[c.name] = c.fits ? data : file;
    }
    Write("mac.lzh", kivo_test::ArchiveOf(entries));
    std::string output;
    ASSERT_EQ(Kivosfx({"extract", Path("mac.lzh"), "-C", Path("ours")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "ours"), expected);

    KIVO_SKIP_WITHOUT_LHASA();
    fs::create_directories(dir / "lhasa");
    ASSERT_EQ(kivo_test::RunCommand({"lhasa", "xqw=" + Path("lhasa"), Path("mac.lzh")}, &output), 0) << output;
    std::map<std::string, Bytes> lhasa = kivo_test::ReadTreeFiles(dir / "lhasa");
    for (const Case& c : cases) {
        EXPECT_TRUE(lhasa[c.name] == expected[c.name]) << c.name << ": lhasa extracts it otherwise";
    }
}

// ---------------------------------------------------------------- other self-extractors

TEST_F(Formats, OtherMakersSelfExtractorsAreFoundBehindTheirImage) {
    Bytes archive = kivo_test::LhaArchive({
        kivo_test::Folder("docs/"),
        Stored("docs/readme.txt", "read me"),
        Stored("bin/tool.exe", kivo_test::NoiseBytes(3000, 5), 1),
    });
    std::map<std::string, Bytes> files = {{"docs/readme.txt", ToBytes("read me")},
                                          {"bin/tool.exe", kivo_test::NoiseBytes(3000, 5)}};
    // A program that knows every method keeps their ids in a table; a scan
    // that took those for headers would stop there.
    Bytes withTable = kivo_test::MakePeImage(kivo_test::Concat(
        {kivo_test::NoiseBytes(500, 1), kivo_test::MethodIdTable(), kivo_test::NoiseBytes(500, 2)}));
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"small.exe", kivo_test::Concat({kivo_test::MakePeImage(kivo_test::NoiseBytes(2000, 3)), archive})},
        {"table.exe", kivo_test::Concat({withTable, archive})},
        {"large.exe", kivo_test::Concat({kivo_test::MakePeImage(kivo_test::NoiseBytes(60000, 4)), archive})},
        {"ours.exe", kivo_test::MakeSfxImage(tool_test::DummyStub(30000),
                                             kivo_test::SettingsBlockBuilder().Title(u"Ours").Build(), archive)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = Write(c.name, c.file);
        std::string output;
        EXPECT_EQ(Kivosfx({"list", program}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, "3 entries")) << output;
        EXPECT_TRUE(Contains(output, "bin/tool.exe")) << output;
        EXPECT_EQ(Kivosfx({"test", program}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, "3 entries tested, 0 failed")) << output;
        std::string out = Path(std::string("out-") + c.name);
        EXPECT_EQ(Kivosfx({"extract", program, "-C", out, "-j", "2"}, &output), 0) << output;
        EXPECT_EQ(kivo_test::ReadTreeFiles(out), files);
    }
}

// ---------------------------------------------------------------- narrow names

TEST_F(Formats, NamesWithoutACodePageAreReadAsTheirWriterWroteThem) {
    std::string archive = Write("names.lzh", kivo_test::LhaArchive({
        // Valid UTF-8 stays UTF-8, whatever system wrote it.
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("名前.txt").StoredData(ToBytes("1")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('M').NameExtension("表-utf8.txt").StoredData(ToBytes("2")).Entry(),
        // Shift_JIS from MS-DOS and Windows; 表's trail byte must not split it.
        LhaHeaderBuilder().Level(2).OsId('M').DirExtension(kSjisNihongo + "\xFF").NameExtension(kSjisHyou + ".txt")
            .StoredData(ToBytes("3")).Entry(),
        LhaHeaderBuilder().Level(0).BaseName("sjis\\" + kSjisHyou + "0.txt").StoredData(ToBytes("4")).Entry(),
        LhaHeaderBuilder().Level(1).OsId('W').BaseName(kSjisHyou + "1.txt").DirExtension("sjis\xFF")
            .StoredData(ToBytes("5")).Entry(),
        // The archive's own code page decides when it names one.
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension(kSjisHyou + "-46.txt").CodePageExtension(932)
            .StoredData(ToBytes("6")).Entry(),
    }));
    std::string output;
    ASSERT_EQ(KivosfxInCLocale({"extract", archive, "-C", Path("out")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "out"),
              (std::vector<std::string>{"sjis/", "sjis/表0.txt", "sjis/表1.txt", "名前.txt", "日本語/", "日本語/表.txt",
                                        "表-46.txt", "表-utf8.txt"}));
    ASSERT_EQ(KivosfxInCLocale({"list", archive}, &output), 0) << output;
    for (const char* name : {"名前.txt", "表-utf8.txt", "日本語/表.txt", "sjis/表1.txt"}) {
        EXPECT_TRUE(Contains(output, name)) << output;
    }
}

TEST_F(Formats, Utf8NamesInFoldersStayUtf8) {
    // The folder part is stored with 0xFF between levels, and 0xFF is never
    // UTF-8: the guess sees invalid UTF-8 and reads the names as Shift_JIS
    // (MS-DOS) or the locale's (Unix).
    std::string archive = Write("utf8.lzh", kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).OsId('M').DirExtension("dir\xFF").NameExtension("表.txt")
            .StoredData(ToBytes("1")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').DirExtension("フォルダ\xFF").NameExtension("名前.txt")
            .StoredData(ToBytes("2")).Entry(),
    }));
    std::string output;
    ASSERT_EQ(KivosfxInCLocale({"extract", archive, "-C", Path("out"), "-v"}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "out"),
              (std::vector<std::string>{"dir/", "dir/表.txt", "フォルダ/", "フォルダ/名前.txt"}));
    EXPECT_TRUE(Contains(output, "フォルダ/名前.txt")) << output;
}

TEST_F(Formats, TheUsersCodePageOverridesEverything) {
    std::string archive = Write("override.lzh", kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension(kSjisNihongo + ".txt").StoredData(ToBytes("1")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("x" + kSjisHyou + ".txt").CodePageExtension(65001)
            .StoredData(ToBytes("2")).Entry(),
    }));
    std::string output;
    ASSERT_EQ(KivosfxInCLocale({"extract", "--codepage", "932", archive, "-C", Path("cp932")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "cp932"), (std::vector<std::string>{"x表.txt", "日本語.txt"}));
    // Read as UTF-8 instead, the bytes that do not convert are kept as they
    // are, and 表's trail byte becomes a separator.
    ASSERT_EQ(KivosfxInCLocale({"extract", "--codepage", "UTF-8", archive, "-C", Path("utf8")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "utf8"),
              (std::vector<std::string>{"x\x95/", "x\x95/.txt", kSjisNihongo + ".txt"}));
}

TEST_F(Formats, JavaArchivesWithShiftJisNames) {
    KIVO_SKIP_WITHOUT_JAVA();
    kivo_test::JavaEntry entry;
    entry.name = "日本語/表.txt";
    entry.data = ToBytes("sjis");
    entry.method = "-lh0-";
    Bytes level2 = kivo_test::JavaArchive({entry}, "MS932");
    entry.level = 0;
    Bytes level0 = kivo_test::JavaArchive({entry}, "MS932");
    Write("sjis2.lzh", level2);
    Write("sjis0.lzh", level0);

    std::string output;
    ASSERT_EQ(KivosfxInCLocale({"extract", "--codepage", "932", Path("sjis2.lzh"), "-C", Path("cp932")}, &output), 0)
        << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "cp932"), (std::vector<std::string>{"日本語/", "日本語/表.txt"}));
    // Level 0 names no system: Shift_JIS is the guess.
    ASSERT_EQ(KivosfxInCLocale({"extract", Path("sjis0.lzh"), "-C", Path("level0")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "level0"), (std::vector<std::string>{"日本語/", "日本語/表.txt"}));

    // Java's own system id is no Shift_JIS writer: in the C locale the bytes
    // that do not convert are kept as they are, as a byte-preserving
    // extractor writes them.
    entry.name = "日本語/名前.txt";
    entry.level = 2;
    Write("java.lzh", kivo_test::JavaArchive({entry}, "MS932"));
    ASSERT_EQ(KivosfxInCLocale({"extract", Path("java.lzh"), "-C", Path("raw")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "raw"),
              (std::vector<std::string>{kSjisNihongo + "/", kSjisNihongo + "/\x96\xbc\x91\x4f.txt"}));
}

// ---------------------------------------------------------------- control characters

TEST_F(Formats, ControlCharactersInNamesArePrintedEscaped) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"esc\x1B[31mred.txt", "esc\\x1B[31mred.txt"},
        {"cr\rover.txt", "cr\\x0Dover.txt"},
        {"bel\x07.txt", "bel\\x07.txt"},
        {"csi\xC2\x9B" "2J.txt", "csi\\x9B2J.txt"},
        // Format characters: a right-to-left override shows "evil\u202Etxt.exe"
        // as "evilexe.txt"; isolates, joiners, tags and separators hide or
        // move text too.
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u202Etxt.exe"},
        {"iso\xE2\x81\xA6late\xE2\x81\xA9.txt", "iso\\u2066late\\u2069.txt"},
        {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF.txt", "zero\\u200Bwidth\\uFEFF.txt"},
        {"line\xE2\x80\xA8sep.txt", "line\\u2028sep.txt"},
        {"tag\xF3\xA0\x81\x81.txt", "tag\\U000E0041.txt"},
    };
    std::vector<Bytes> entries;
    for (const auto& name : names) {
        entries.push_back(LhaHeaderBuilder().Level(2).OsId('U').NameExtension(name.first)
                              .StoredData(ToBytes("x")).Entry());
    }
    // And one whose failure is reported by name.
    entries.push_back(LhaHeaderBuilder().Level(2).OsId('U').NameExtension("bad\x1B]0;title\x07.txt")
                          .StoredData(ToBytes("bad")).Crc(1).Entry());
    std::string archive = Write("ctl.lzh", kivo_test::ArchiveOf(entries));
    std::string notArchive = Write("not\x1B[2J.lzh", ToBytes("no archive here"));

    auto raw = [](const std::string& output) {
        for (const char* bytes : {"\x1B", "\r", "\x07", "\xC2\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9",
                                  "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x80\xA8", "\xF3\xA0\x81\x81"}) {
            if (Contains(output, bytes)) return true;
        }
        return false;
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list", archive},
        {"test", archive},
        {"extract", archive, "-v", "-C", Path("out")},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::string output;
        kivo_test::RunCommand([&] {
            std::vector<std::string> argv = {tool_test::Tool()};
            argv.insert(argv.end(), command.begin(), command.end());
            return argv;
        }(), &output);
        EXPECT_FALSE(raw(output)) << output;
        // test names the failures only.
        if (command[0] != "test") {
            for (const auto& name : names) EXPECT_TRUE(Contains(output, name.second)) << output;
        }
        if (command[0] != "list") {
            EXPECT_TRUE(Contains(output, "bad\\x1B]0;title\\x07.txt: damaged")) << output;
        }
    }
    // JSON escapes them its own way, and its readers get the names back.
    std::string json;
    EXPECT_EQ(Kivosfx({"list", "--json", archive}, &json), 0);
    EXPECT_FALSE(raw(json)) << json;
    EXPECT_TRUE(Contains(json, "evil\\u202Etxt.exe")) << json;
    std::string output;
    EXPECT_EQ(Kivosfx({"list", notArchive}, &output), 1);
    EXPECT_FALSE(raw(output)) << output;
    EXPECT_TRUE(Contains(output, "not\\x1B[2J.lzh: not an LHA archive")) << output;
    // The files themselves keep their names.
    EXPECT_TRUE(fs::exists(dir / "out" / names[0].first));
}
