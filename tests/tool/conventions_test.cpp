// The command line as users of GNU tools and bsdtar expect it: help pages,
// the version, option spellings, "--"; what `build` refuses and says; the
// extraction choices (patterns, -k, -v), `cat` and `list --json`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "pe_reader.h"
#include "tool_fixture.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::Folder;
using kivo_test::LhaHeaderBuilder;
using kivo_test::Stored;
using kivo_test::ToBytes;
using tool_test::Contains;
using tool_test::CountLines;
using tool_test::DummyStub;
using tool_test::Kivosfx;
using tool_test::KivosfxSplit;

namespace {

class Conventions : public tool_test::ToolTest {
protected:
    // An archive with folders, nested files and names that patterns can
    // trip over.
    std::string TreeArchive() {
        return Write("tree.lzh", kivo_test::LhaArchive({
                                     Folder("docs/"),
                                     Stored("docs/a.txt", "a"),
                                     Folder("docs/sub/"),
                                     Stored("docs/sub/b.txt", "b"),
                                     Stored("readme.txt", "readme"),
                                     Stored("src/main.c", "int main;"),
                                     Stored("src/x.txt", "x"),
                                     Stored("weird[1].txt", "weird"),
                                     Stored("日本/表.txt", "hyou"),
                                 }));
    }
};

// Splits text at each '\n' and drops the newline itself. Text ending in '\n' yields no empty last
// line because the loop stops once start reaches the size. So "a\n\nb" gives {"a", "", "b"}, and
// an empty string gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every command the tool should know. One test checks that each has a help page reachable three
// ways and that the overview page names it.
const std::vector<std::string> kCommands = {"list", "test", "extract", "cat", "build", "create", "help"};

}  // namespace

// ---------------------------------------------------------------- help and version

TEST_F(Conventions, VersionInBothSpellings) {
    // Both spellings must exit 0 and print nothing on standard error. Standard output must begin,
    // anchored by '^', with the program name and three dot-separated numbers ending the line.
    for (const char* option : {"--version", "-V"}) {
        std::string out, err;
        EXPECT_EQ(KivosfxSplit({option}, &out, &err), 0) << option;
        EXPECT_TRUE(std::regex_search(out, std::regex("^kivosfx [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out;
        EXPECT_EQ(err, "");
    }
}

// For each command, "help CMD", "CMD --help" and "CMD -h" must give byte-identical pages. The page
// must start with "Usage: kivosfx CMD"; rfind with position 0 is used as a prefix test.
TEST_F(Conventions, EveryCommandHasOnePageReachedThreeWays) {
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command);
        std::string viaHelp, viaOption, viaShort, err;
        EXPECT_EQ(KivosfxSplit({"help", command}, &viaHelp, &err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(KivosfxSplit({command, "--help"}, &viaOption, &err), 0);
        EXPECT_EQ(KivosfxSplit({command, "-h"}, &viaShort, &err), 0);
        EXPECT_EQ(viaHelp, viaOption);
        EXPECT_EQ(viaHelp, viaShort);
        // rfind(prefix, 0) can only match at position 0, so a result of 0 means the page begins
        // with the usage line. npos would mean the prefix is missing.
        EXPECT_EQ(viaHelp.rfind("Usage: kivosfx " + command, 0), 0u) << viaHelp;
        // Pages fit an 80-column terminal.
        for (const std::string& line : Lines(viaHelp)) EXPECT_LE(line.size(), 79u) << line;
    }
    std::string overview, err;
    EXPECT_EQ(KivosfxSplit({"help"}, &overview, &err), 0);
    // The overview must list each command with two leading spaces and a trailing space. A name
    // that only appears inside other text does not satisfy the check.
    for (const std::string& command : kCommands) EXPECT_TRUE(Contains(overview, "  " + command + " ")) << command;
    std::string again;
    EXPECT_EQ(KivosfxSplit({"--help"}, &again, &err), 0);
    EXPECT_EQ(overview, again);
    // --help wins over whatever else is on the line.
    EXPECT_EQ(KivosfxSplit({"extract", "--bogus", "--help"}, &again, &err), 0);
    // The page is fetched inside an immediately invoked lambda, with a null error pointer and no
    // status check. Only its text is compared with what "extract --bogus --help" printed.
    EXPECT_EQ(again, [&] {
        std::string page;
        KivosfxSplit({"help", "extract"}, &page, nullptr);
        return page;
    }());
    // An unknown command after "help" is a usage error. It exits 2, not 1, and points to the
    // general help rather than a command's page.
    EXPECT_EQ(KivosfxSplit({"help", "frobnicate"}, &again, &err), 2);
    EXPECT_EQ(err, "kivosfx: unknown command 'frobnicate'\nTry 'kivosfx --help' for more information.\n");
}

// Each phrase below must occur somewhere in the build page. The test checks presence only, not
// order or wording around it.
TEST_F(Conventions, TheBuildPageExplainsWhatUsersAsk) {
    std::string page;
    ASSERT_EQ(KivosfxSplit({"build", "--help"}, &page, nullptr), 0);
    for (const char* part : {"fixed-no", "fixed-yes", "unchecked, the user may check it",
                             "checked, the user may uncheck it", "relative to the folder the user",
                             "--no-settings", "current directory", "../share/kivosfx/kivosfx-stub.exe",
                             "Program Files"}) {
        EXPECT_TRUE(Contains(page, part)) << part << " missing from\n" << page;
    }
}

// ---------------------------------------------------------------- option syntax

TEST_F(Conventions, ValuesAttachedOrApartAndClustersMeanTheSame) {
    // Five spellings of the same extraction. Options come before or after the archive, values are
    // attached or separate, and short options are clustered. Each writes into its own folder,
    // named 'a' to 'e' by its index.
    std::string archive = TreeArchive();
    // The last spelling ends a cluster with -j, so "2" becomes -j's value. --codepage=utf-8 is
    // added there, so that choice must not change the verbose output.
    const std::vector<std::vector<std::string>> spellings = {
        {"extract", archive, "-C", Path("a"), "-j", "2", "-v", "-k"},
        {"extract", archive, "--directory=" + Path("b"), "--jobs=2", "--verbose", "--keep-old-files"},
        {"extract", "--directory", Path("c"), "--jobs", "2", archive, "-vk"},
        {"extract", "-C" + Path("d"), "-j2", "-kv", archive},
        {"extract", archive, "--codepage=utf-8", "-C", Path("e"), "-vkj", "2"},
    };
    std::string first;
    for (size_t i = 0; i < spellings.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(spellings[i]));
        std::string out, err;
        ASSERT_EQ(KivosfxSplit(spellings[i], &out, &err), 0) << err;
        EXPECT_EQ(err, "");
        // The first run sets the reference. -v prints one line per written path, and TreeArchive
        // holds exactly six ".txt" files: docs/a.txt, docs/sub/b.txt, readme.txt, src/x.txt,
        // weird[1].txt and 日本/表.txt.
        if (i == 0) {
            first = out;
            EXPECT_EQ(CountLines(out, ".txt"), 6) << out;
        } else {
            EXPECT_EQ(out, first);
        }
        // The folder letter comes from 'a' + i, matching the folders named in the spellings. Every
        // extracted tree must equal the one from spelling 0, which compares to itself on the first
        // pass.
        EXPECT_EQ(kivo_test::ReadTreeFiles(dir / std::string(1, static_cast<char>('a' + i))),
                  kivo_test::ReadTreeFiles(dir / "a"));
    }
}

// The archive holds an entry literally named "-v". The archive file's own name starts with '-'.
TEST_F(Conventions, DoubleDashEndsOptions) {
    Bytes archive = kivo_test::LhaArchive({Stored("-v", "dash"), Stored("plain.txt", "plain")});
    Write("-odd.lzh", archive);
    std::string out, err;
    // Without "--" a name that starts with '-' is taken for options.
    EXPECT_EQ(KivosfxSplit({"list", "-odd.lzh"}, &out, &err, dir.path().string()), 2);
    EXPECT_EQ(err, "kivosfx: unknown option '-o' (in '-odd.lzh')\nTry 'kivosfx list --help' for more information.\n");
    ASSERT_EQ(KivosfxSplit({"list", "--", "-odd.lzh"}, &out, &err, dir.path().string()), 0) << err;
    EXPECT_TRUE(Contains(out, "plain.txt")) << out;
    // After "--" a pattern that looks like an option is a pattern.
    ASSERT_EQ(KivosfxSplit({"extract", "-C", Path("out"), "--", "-odd.lzh", "-v"}, &out, &err,
                           dir.path().string()),
              0)
        << err;
    // Only the entry named "-v" was extracted. Had "-v" been taken as an option, there would be
    // verbose output and every entry would have been written.
    EXPECT_EQ(out, "");  // "-v" was no option
    EXPECT_EQ(kivo_test::ListTree(dir / "out"), std::vector<std::string>{"-v"});
}

// Each case pairs arguments with the message the tool must print. This test writes no a.lzh, so
// each message has to come from checking the arguments alone, before any file is opened.
TEST_F(Conventions, OptionsAreCheckedForTheirValues) {
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {{"list", "--json=yes", "a.lzh"}, "option '--json' takes no value"},
        {{"extract", "a.lzh", "--directory"}, "option '--directory' needs a value"},
        {{"extract", "a.lzh", "-j65"}, "option '-j' needs a number of threads from 1 to 64, not '65'"},
        {{"extract", "a.lzh", "--jobs="}, "option '--jobs' needs a number of threads from 1 to 64, not ''"},
        {{"list", "--codepage=nowhere", "a.lzh"}, "unknown code page 'nowhere'"},
        {{"list", "-v", "a.lzh"}, "unknown option '-v'"},
        {{"cat", "a.lzh"}, "cat needs at least one PATH after the ARCHIVE"},
        {{"create", "x"}, "create needs -o OUT"},
        {{"create", "-o", "x.lzh"}, "create needs at least one PATH to put in"},
        {{"create", "-o", "x.lzh", "-m", "lh9", "f"}, "unknown method 'lh9': use lh7, lh6, lh5 or lh0"},
        {{"build", "--archive", "a.lzh"}, "build needs -o OUT"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "f"},
         "build takes --archive or PATH..., not both (unexpected argument 'f')"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "-m", "lh5"},
         "option '-m' applies to PATH..., not to --archive"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "-9"}, "option '-9' applies to PATH..., not to --archive"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--no-settings", "--title", "T"},
         "option '--title' cannot be combined with --no-settings"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--desktop=yes", "--no-settings"},
         "option '--desktop' cannot be combined with --no-settings"},
        // Values that no setup file can hold are usage errors too, said
        // before anything is read.
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--start-menu", "4"},
         "option '--start-menu' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not '4'"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--start-menu", "256"},
         "option '--start-menu' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not '256'"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--desktop", "maybe"},
         "option '--desktop' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not 'maybe'"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--send-to=Yes"},
         "option '--send-to' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not 'Yes'"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--send-to", "-1"},
         "option '--send-to' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not '-1'"},
        // A shortcut wanted with nothing to open; one not wanted needs none.
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--start-menu", "yes"},
         "option '--start-menu' wants a shortcut: it needs --target, the file it opens"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--desktop", "no", "--send-to", "fixed-yes"},
         "option '--send-to' wants a shortcut: it needs --target, the file it opens"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--language", "de"}, "option '--language' needs auto, ja or en, not 'de'"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--title", std::string(256, 't')},
         "the title is 256 UTF-16 units long; at most 255 fit"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--folder", std::string(300, 'f')},
         "the folder is 300 UTF-16 units long; at most 255 fit"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--shortcut-name", std::string(256, 'n')},
         "the shortcut name is 256 UTF-16 units long; at most 255 fit"},
        // Paths the setup takes only inside its folder: it would skip the step.
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--run", "..\\run.exe"},
         "--run '..\\run.exe' climbs out of the installation folder (a '..' level)"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--run", "a/.../run.exe"},
         "--run 'a/.../run.exe' climbs out of the installation folder (a '..' level)"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--target", "C:\\a.txt"},
         "--target 'C:\\a.txt' is not a path inside the installation folder (':' names a drive, a stream or a "
         "device)"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--target", "\\\\server\\a.txt"},
         "--target '\\\\server\\a.txt' is not a path inside the installation folder (it starts with a "
         "separator: absolute, UNC or device)"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--target", "a.txt", "--shortcut-name", "StartUp\\x"},
         "--shortcut-name 'StartUp\\x' holds a folder separator: shortcuts are made directly in the Start menu, "
         "on the desktop and in Send To"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--target", "a.txt", "--shortcut-name",
          "..\\..\\RT2\\evil"},
         "--shortcut-name '..\\..\\RT2\\evil' climbs out of the installation folder (a '..' level)"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--run", "NUL"},
         "--run 'NUL' is a name Windows cannot hold: a device (CON, NUL, COM1 ...) or one of < > \" | ? * or a "
         "control character"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--target", "com1.txt"},
         "--target 'com1.txt' is a name Windows cannot hold: a device (CON, NUL, COM1 ...) or one of < > \" | ? * "
         "or a control character"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--target", "a.txt", "--shortcut-name", "Lpt1"},
         "--shortcut-name 'Lpt1' is a name Windows cannot hold: a device (CON, NUL, COM1 ...) or one of < > \" | "
         "? * or a control character"},
        {{"build", "-o", "x.exe", "--archive", "a.lzh", "--folder", "..\\..\\RT4\\escaped", "--program-files"},
         "--folder '..\\..\\RT4\\escaped' climbs out of Program Files (a '..' level)"},
        {{"create", "-o", "x.lzh", "-j", "0", "f"}, "option '-j' needs a number of threads from 1 to 64, not '0'"},
    };
    // Every case must exit 2, which the tests use for usage errors. Nothing may reach standard
    // output.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string out, err;
        EXPECT_EQ(KivosfxSplit(c.args, &out, &err, dir.path().string()), 2);
        EXPECT_EQ(out, "");
        // c.args[0] is always the command, so the hint names that command's own help page. For
        // example, the cat case ends with "Try 'kivosfx cat --help'".
        EXPECT_EQ(err, "kivosfx: " + c.problem + "\nTry 'kivosfx " + c.args[0] + " --help' for more information.\n");
    }
}

// ---------------------------------------------------------------- build

TEST_F(Conventions, ShortcutWordsAndNumbersGiveTheirBytes) {
    // A one-entry archive and a 20000-byte dummy stub. Both are written once and reused by every
    // value below.
    Write("a.lzh", kivo_test::LhaArchive({Stored("app.exe", "app")}));
    Write("stub.exe", DummyStub(20000));
    // bit 0: the user may change the box; bit 1: the shortcut is wanted.
    const std::pair<const char*, uint8_t> values[] = {
        {"fixed-no", 0}, {"no", 1}, {"fixed-yes", 2}, {"yes", 3}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.first);
        std::string output;
        // The same value goes to all three shortcut options, once with the value apart and once
        // attached with '='. --target is given, so wanted values do not hit the "needs --target"
        // error.
        ASSERT_EQ(Kivosfx({"build", "-o", Path("s.exe"), "--stub", Path("stub.exe"), "--archive", Path("a.lzh"),
                           "--target", "app.exe", "--start-menu", value.first, "--desktop=" + std::string(value.first),
                           "--send-to", value.first},
                          &output),
                  0)
            << output;
        Bytes image = kivo_test::ReadFileBytes(dir / "s.exe");
        // The expected settings block carries the target and the same byte for all three shortcut
        // kinds. It must match what the tool derived from the word or number.
        Bytes block = kivo_test::SettingsBlockBuilder().ShortcutTarget(u"app.exe").Options(value.second, value.second,
                                                                                            value.second).Build();
        // The whole program must equal the stub, then the settings block, then the archive, byte
        // for byte, as MakeSfxImage lays them out.
        EXPECT_EQ(image, kivo_test::MakeSfxImage(DummyStub(20000), block,
                                                 kivo_test::LhaArchive({Stored("app.exe", "app")})));
    }
}

TEST_F(Conventions, BuildRefusesWhatWouldMakeABrokenInstaller) {
    Write("stub.exe", DummyStub(30000));
    Bytes good = kivo_test::LhaArchive({Stored("a.txt", "a"), Stored("b.txt", "b")});
    Write("good.lzh", good);
    // Each faulty stub starts as a valid dummy stub with one byte changed. Each matching case
    // below checks that its fault is reported.
    Bytes notMz = DummyStub(30000);
    notMz[0] = 'Z';
    Bytes noPe = DummyStub(30000);
    noPe[0x81] = 'X';
    Bytes peOutside = DummyStub(30000);
    peOutside[0x3D] = 0x80;  // points past the end of the file
    Write("not-mz.exe", notMz);
    Write("no-pe.exe", noPe);
    Write("pe-outside.exe", peOutside);
    // Two bytes: the "MZ" mark alone, too short to hold the rest of the header.
    Write("tiny.exe", ToBytes("MZ"));
    // One byte more than the 38400 that the message gives as the limit before the settings block.
    Write("big.exe", DummyStub(38401));
    // A second entry whose stored CRC is set to 1, so its data check fails while the first entry
    // is sound.
    Write("crc.lzh", kivo_test::LhaArchive({Stored("a.txt", "a"),
                                            LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad"))
                                                .Crc(1).Entry()}));
    // An entry with method -lh8-, which the tool cannot extract. Its declared original size of 9
    // differs from its 3 bytes of data.
    Write("method.lzh", kivo_test::LhaArchive({Stored("a.txt", "a"),
                                               LhaHeaderBuilder().Level(2).Method("-lh8-").Path("new.bin")
                                                   .Data({1, 2, 3}).OriginalSize(9).Entry()}));
    Write("empty.lzh", kivo_test::LhaArchive({}));
    // A Unix entry whose stored name is "..", which cannot be turned into a path to write.
    Write("unsafe.lzh", kivo_test::LhaArchive({Stored("a.txt", "a"),
                                               LhaHeaderBuilder().Level(2).OsId('U').NameExtension("..")
                                                   .StoredData(ToBytes("x")).Entry()}));
    std::vector<std::string> base = {"build", "-o", Path("setup.exe")};
    // Appends extra arguments to the shared "build -o setup.exe" prefix. The copy leaves base
    // unchanged for the next case.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"stub without MZ", with({"--stub", Path("not-mz.exe"), "--archive", Path("good.lzh")}),
         "not-mz.exe: not a Windows program: it does not start with \"MZ\""},
        {"stub without PE", with({"--stub", Path("no-pe.exe"), "--archive", Path("good.lzh")}),
         "no-pe.exe: not a Windows program: no \"PE\" signature where its MS-DOS header points"},
        {"PE offset past the end", with({"--stub", Path("pe-outside.exe"), "--archive", Path("good.lzh")}),
         "pe-outside.exe: not a Windows program: no \"PE\" signature"},
        {"two-byte stub", with({"--stub", Path("tiny.exe"), "--archive", Path("good.lzh")}),
         "tiny.exe: not a Windows program: it ends inside its MS-DOS header"},
        {"stub too large", with({"--stub", Path("big.exe"), "--archive", Path("good.lzh")}),
         "big.exe: the stub is 38401 bytes and has no setup record; at most 38400 fit before the settings block"},
        {"stub is a folder", with({"--stub", dir.path().string(), "--archive", Path("good.lzh")}),
         "is a folder, not a stub"},
        {"damaged data", with({"--stub", Path("stub.exe"), "--archive", Path("crc.lzh")}),
         "crc.lzh: bad.txt: damaged: its data's CRC-16 is"},
        {"unknown method", with({"--stub", Path("stub.exe"), "--archive", Path("method.lzh")}),
         "method.lzh: new.bin: cannot be extracted: unsupported compression method -lh8-"},
        {"unsafe name", with({"--stub", Path("stub.exe"), "--archive", Path("unsafe.lzh")}),
         "unsafe.lzh: ..: refused: the name cannot be made safe to write"},
        {"no entries", with({"--stub", Path("stub.exe"), "--archive", Path("empty.lzh")}),
         "empty.lzh: holds no entries"},
        {"archive is a program", with({"--stub", Path("stub.exe"), "--archive", Path("stub.exe")}),
         "stub.exe: not an LHA archive"},
    };
    // A program already there stays as it was.
    kivo_test::WriteFileBytes(dir / "setup.exe", ToBytes("the old one"));
    // Every case must fail with status 1, a runtime failure rather than a usage error. The
    // setup.exe written before the loop must keep its old contents, and no setup.exe.kivosfx-part
    // file may remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(KivosfxSplit(c.args, &out, &err), 1);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(Contains(err, c.says)) << err;
        EXPECT_EQ(kivo_test::ReadFileBytes(dir / "setup.exe"), ToBytes("the old one"));
        EXPECT_FALSE(fs::exists(dir / "setup.exe.kivosfx-part"));
    }
}

TEST_F(Conventions, UncheckedBuildsWhatTheCheckWouldRefuseWithWarnings) {
    Write("stub.exe", DummyStub(30000));
    // The archive has one readable entry and one -lh8- entry. A checked build would refuse it, as
    // the "unknown method" case above shows.
    Bytes archive = kivo_test::LhaArchive({Stored("a.txt", "a"), LhaHeaderBuilder().Level(2).Method("-lh8-")
                                                                      .Path("new.bin").Data({1}).OriginalSize(1).Entry()});
    Write("method.lzh", archive);
    std::string out, err;
    // With --unchecked the refused entry is only a warning and the build exits 0. --no-settings
    // keeps the settings block minimal.
    ASSERT_EQ(KivosfxSplit({"build", "-o", Path("s.exe"), "--stub", Path("stub.exe"), "--archive", Path("method.lzh"),
                            "--unchecked", "--no-settings"},
                           &out, &err),
              0)
        << err;
    EXPECT_TRUE(Contains(err, "kivosfx: warning: " + Path("method.lzh") + ": new.bin: cannot be extracted")) << err;
    // The expected image uses the one-byte block Bytes{0} for --no-settings, with the archive
    // bytes as written.
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "s.exe"), kivo_test::MakeSfxImage(DummyStub(30000), Bytes{0}, archive));
    // The stub is checked all the same.
    Write("plain.exe", ToBytes("no program"));
    // A file without the program header is still refused under --unchecked. It exits 1 and never
    // creates t.exe.
    EXPECT_EQ(KivosfxSplit({"build", "-o", Path("t.exe"), "--stub", Path("plain.exe"), "--archive",
                            Path("method.lzh"), "--unchecked"},
                           &out, &err),
              1);
    EXPECT_FALSE(fs::exists(dir / "t.exe"));
}

// Each case builds from TreeArchive with extra options. It must exit 0, print one summary line and
// print exactly the listed warnings.
TEST_F(Conventions, BuildSaysOneLineAndWarnsOfTargetsThatAreNotThere) {
    Write("stub.exe", DummyStub(30000));
    std::string archive = TreeArchive();
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"--target", "readme.txt", "--run", "docs/a.txt"}, {}},
        // The stub compares as Windows does: either separator, either case.
        {{"--target", "DOCS\\SUB\\B.TXT", "--run", "Readme.TXT"}, {}},
        // The stub keeps "." levels when it compares, so such a run file
        // would never be opened.
        {{"--run", "./readme.txt"}, {"--run './readme.txt' names no entry"}},
        {{"--target", "docs/sub", "--run", "日本/表.txt"}, {}},
        {{"--target", "nothere.exe"}, {"--target 'nothere.exe' names no entry of the archive"}},
        {{"--run", "docs/c.txt", "--target", "readme"},
         {"--target 'readme' names no entry", "--run 'docs/c.txt' names no entry"}},
        // Doubled separators are cleaned away as in entry names.
        {{"--target", "docs//sub", "--run", "docs\\\\a.txt"}, {}},
        // A folder with a drive is taken as it is; only a relative one is
        // joined to Program Files, and one relative to where the setup is
        // started may go where its user says.
        {{"--folder", "D:\\Demo", "--program-files"}, {}},
        {{"--folder", "..\\Demo"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // The output, stub and archive stay the same for every case. Each rebuild overwrites
        // setup.exe.
        std::vector<std::string> args = {"build", "-o", Path("setup.exe"), "--stub", Path("stub.exe"),
                                         "--archive", archive};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out, err;
        ASSERT_EQ(KivosfxSplit(args, &out, &err), 0) << err;
        // The size is read back from the written file. The entry count is 9, every entry of
        // TreeArchive including its two folder entries.
        EXPECT_EQ(out, Path("setup.exe") + ": " + std::to_string(fs::file_size(dir / "setup.exe")) +
                           " bytes, 9 entries\n");
        // CountLines must match the expected warnings exactly, so a case that expects none also
        // proves no stray warning was printed.
        EXPECT_EQ(CountLines(err, "warning:"), static_cast<int>(c.warnings.size())) << err;
        for (const std::string& warning : c.warnings) {
            EXPECT_TRUE(Contains(err, "kivosfx: warning: " + warning)) << err;
        }
    }
}

// ---------------------------------------------------------------- extract: patterns, -k, -v

TEST_F(Conventions, PatternsChooseEntriesByTheirCleanedPath) {
    // Each case extracts the selected entries into a fresh folder. The tree read back must list
    // folders with a trailing '/'.
    std::string archive = TreeArchive();
    const struct {
        std::vector<std::string> patterns;
        std::vector<std::string> tree;
    } cases[] = {
        {{"readme.txt"}, {"readme.txt"}},
        {{"docs"}, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt"}},
        {{"docs/"}, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt"}},
        {{"./docs/sub"}, {"docs/", "docs/sub/", "docs/sub/b.txt"}},
        {{"/readme.txt"}, {"readme.txt"}},
        // '*' and '?' take '/' too, as in bsdtar and GNU tar.
        {{"*.txt"},
         {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "readme.txt", "src/", "src/x.txt", "weird[1].txt",
          "日本/", "日本/表.txt"}},
        {{"**/*.txt"},
         {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "readme.txt", "src/", "src/x.txt", "weird[1].txt",
          "日本/", "日本/表.txt"}},
        {{"docs/*.txt"}, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt"}},
        {{"*/*/*"}, {"docs/", "docs/sub/", "docs/sub/b.txt"}},
        {{"src/?ain.c"}, {"src/", "src/main.c"}},
        {{"src?main.c"}, {"src/", "src/main.c"}},
        {{"[rs]*"}, {"readme.txt", "src/", "src/main.c", "src/x.txt"}},
        {{"[!a-r]*.c"}, {"src/", "src/main.c"}},
        {{"[!a-s]*.c"}, {}},
        {{"src/[!m]*"}, {"src/", "src/x.txt"}},
        {{"src/[^m]*"}, {"src/", "src/x.txt"}},
        {{"weird\\[1\\].txt"}, {"weird[1].txt"}},
        {{"日本/?.txt"}, {"日本/", "日本/表.txt"}},
        {{"readme.txt", "src"}, {"readme.txt", "src/", "src/main.c", "src/x.txt"}},
        {{"."}, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "readme.txt", "src/", "src/main.c", "src/x.txt",
                 "weird[1].txt", "日本/", "日本/表.txt"}},
    };
    // A counter so each case gets its own output folder: out0, out1 and so on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.patterns));
        std::string out = Path("out" + std::to_string(n++));
        std::vector<std::string> args = {"extract", archive, "-C", out};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        std::string output;
        // Kivosfx gathers one output string. On a miss it carries the "not found in archive" text,
        // and on success it must be empty.
        int status = Kivosfx(args, &output);
        // An empty expected tree marks the one case whose pattern matches nothing. It must exit 1
        // and create no files.
        if (c.tree.empty()) {
            EXPECT_EQ(status, 1) << output;
            EXPECT_TRUE(Contains(output, "not found in archive")) << output;
        } else {
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(output, "");
        }
        EXPECT_EQ(kivo_test::ListTree(out), c.tree);
    }
}

TEST_F(Conventions, APatternThatMatchesNothingIsAnErrorAfterTheRest) {
    std::string archive = TreeArchive();
    struct Miss {
        std::string pattern;  // as shown
        std::string closest;  // the near name offered, "" for none
    };
    const struct {
        std::vector<std::string> patterns;
        std::vector<Miss> missing;
        std::vector<std::string> tree;
    } cases[] = {
        {{"nothere.txt", "readme.txt"}, {{"nothere.txt", ""}}, {"readme.txt"}},
        {{"README.TXT"}, {{"README.TXT", "readme.txt"}}, {}},              // case matters
        {{"weird[1].txt"}, {{"weird[1].txt", ""}}, {}},                    // a set, not brackets
        {{"docs/a.txt/more"}, {{"docs/a.txt/more", "docs/a.txt"}}, {}},    // nothing lies inside a file
        {{"表.txt"}, {{"表.txt", "日本/表.txt"}}, {}},                     // a file without its folder
        {{"src/*.h", "docs/a*", "x\x1B[2J"}, {{"src/*.h", ""}, {"x\\x1B[2J", ""}}, {"docs/", "docs/a.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.patterns));
        std::string out = Path("out" + std::to_string(n++));
        std::vector<std::string> args = {"extract", archive, "-C", out};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        std::string stdoutText, err;
        // A miss makes the whole run exit 1 even though the matching entries were extracted.
        EXPECT_EQ(KivosfxSplit(args, &stdoutText, &err), 1);
        // A near name is offered; otherwise where to see them all.
        std::string expected;
        // The expected standard error holds one line per miss. A near name gives "did you mean";
        // otherwise the line points to the list command for the same archive.
        for (const Miss& miss : c.missing) {
            expected += "kivosfx: " + miss.pattern + ": not found in archive " +
                        (miss.closest.empty() ? "('kivosfx list " + archive + "' shows what it holds)"
                                              : "(did you mean '" + miss.closest + "'?)") +
                        "\n";
        }
        EXPECT_EQ(err, expected);
        EXPECT_EQ(kivo_test::ListTree(out), c.tree);
    }
    // A damaged archive is not read to its end: nothing is said about
    // patterns it might have matched further on. A damaged entry is no
    // such end: the rest is read, and patterns are answered.
    Bytes badHeader = Stored("bad.txt", "bad", 1);
    badHeader[16] ^= 0x5A;
    // Unlike badHeader, this entry's header is sound and only its data CRC is wrong. The entry
    // fails, but reading continues.
    Bytes badData = LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).Crc(1).Entry();
    std::string damaged = Write("damaged.lzh", kivo_test::LhaArchive({Stored("a.txt", "a"), badHeader,
                                                                      Stored("c.txt", "c")}));
    std::string spoilt = Write("spoilt.lzh", kivo_test::LhaArchive({Stored("a.txt", "a"), badData,
                                                                    Stored("c.txt", "c")}));
    std::string out, err;
    // The damaged header ends the read, so c.txt is never seen. Yet no "not found" is reported for
    // it, because the archive was not read to its end.
    EXPECT_EQ(KivosfxSplit({"extract", damaged, "-C", Path("d"), "a.txt", "c.txt"}, &out, &err), 1);
    EXPECT_TRUE(Contains(err, "damaged archive")) << err;
    EXPECT_FALSE(Contains(err, "not found")) << err;
    // Over the spoilt archive: bad.txt is reported as damaged, e.txt as missing, and c.txt after
    // it is extracted. The damaged file is not left on disk.
    EXPECT_EQ(KivosfxSplit({"extract", spoilt, "-C", Path("s"), "bad.txt", "c.txt", "e.txt"}, &out, &err), 1);
    EXPECT_TRUE(Contains(err, "bad.txt: damaged")) << err;
    EXPECT_TRUE(Contains(err, "e.txt: not found in archive")) << err;
    EXPECT_EQ(kivo_test::ListTree(dir / "s"), std::vector<std::string>{"c.txt"});
}

TEST_F(Conventions, ListAndTestTakePatternsToo) {
    std::string archive = TreeArchive();
    std::string out, err;
    ASSERT_EQ(KivosfxSplit({"list", archive, "src", "*/b.txt"}, &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    std::vector<std::string> lines = Lines(out);
    // Worked totals: docs/sub/b.txt (1 byte), src/main.c (9) and src/x.txt (1) make 11 bytes.
    // Stored entries pack to the same size.
    ASSERT_EQ(lines.size(), 5u) << out;  // heading, three entries in archive order, totals
    EXPECT_TRUE(Contains(lines[1], " docs/sub/b.txt")) << out;
    EXPECT_TRUE(Contains(lines[2], " src/main.c")) << out;
    EXPECT_TRUE(Contains(lines[3], " src/x.txt")) << out;
    EXPECT_EQ(lines.back(), "3 entries, 11 bytes, 11 packed");

    // With a pattern, the JSON listing holds only the matching entry. Nothing under docs may
    // appear.
    ASSERT_EQ(KivosfxSplit({"list", "--json", archive, "readme.txt"}, &out, &err), 0) << err;
    EXPECT_TRUE(Contains(out, "\"path\": \"readme.txt\"")) << out;
    EXPECT_FALSE(Contains(out, "docs")) << out;

    ASSERT_EQ(KivosfxSplit({"test", archive, "docs"}, &out, &err), 0) << err;
    // The "docs" pattern selects the docs/ folder entry, docs/a.txt, the docs/sub/ folder entry
    // and docs/sub/b.txt, four in all.
    EXPECT_TRUE(Contains(out, "4 entries tested, 0 failed")) << out;

    for (const char* command : {"list", "test"}) {
        SCOPED_TRACE(command);
        // list and test handle a miss as extract does: exit 1, and the near name offered on
        // standard error.
        EXPECT_EQ(KivosfxSplit({command, archive, "readme.txt", "readme.md"}, &out, &err), 1);
        EXPECT_EQ(err, "kivosfx: readme.md: not found in archive (did you mean 'readme.txt'?)\n");
    }
}

TEST_F(Conventions, KeepOldFilesLeavesThemAndSaysHowMany) {
    // The archive holds d/, d/old.txt, d/new.txt and top.txt. Only d/old.txt and top.txt can
    // collide with files placed beforehand.
    std::string archive = Write("k.lzh", kivo_test::LhaArchive({Folder("d/"), Stored("d/old.txt", "new contents"),
                                                                Stored("d/new.txt", "fresh"), Stored("top.txt", "top")}));
    const struct {
        std::vector<std::string> options;
        int existing;        // files there before: d/old.txt, then top.txt
        std::string err;
        std::string out;     // -v: the paths written
    } cases[] = {
        // A count, not a line per kept file.
        {{"--keep-old-files"}, 2, "kivosfx: kept 2 files that were already there (-k)\n", ""},
        {{"-k"}, 1, "kivosfx: kept 1 file that was already there (-k)\n", ""},
        // -v names what was written, and each kept file on its own line.
        {{"-k", "-v"}, 2,
         "kivosfx: d/old.txt: kept the existing file\nkivosfx: top.txt: kept the existing file\n"
         "kivosfx: kept 2 files that were already there (-k)\n",
         "d/\nd/new.txt\n"},
        // Without -k files are replaced, silently.
        {{"-v"}, 2, "", "d/\nd/old.txt\nd/new.txt\ntop.txt\n"},
    };
    // Each case gets a fresh folder that already holds d/old.txt and, when existing is above 1,
    // top.txt.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        fs::path out = dir / ("out" + std::to_string(n++));
        fs::create_directories(out / "d");
        kivo_test::WriteFileBytes(out / "d/old.txt", ToBytes("old contents"));
        if (c.existing > 1) kivo_test::WriteFileBytes(out / "top.txt", ToBytes("old top"));
        std::vector<std::string> args = {"extract", archive, "-C", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string stdoutText, err;
        EXPECT_EQ(KivosfxSplit(args, &stdoutText, &err), 0) << err;
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(stdoutText, c.out);
        // Only the -k cases write to standard error, so a non-empty expected err marks a case
        // where old files must survive.
        bool kept = !c.err.empty();
        EXPECT_EQ(kivo_test::ReadFileBytes(out / "d/old.txt"), ToBytes(kept ? "old contents" : "new contents"));
        // top.txt keeps "old top" only when it was placed beforehand and -k is on. In the "-k"
        // case with existing 1 it did not exist, so it is extracted and the count reads "1 file".
        EXPECT_EQ(kivo_test::ReadFileBytes(out / "top.txt"), ToBytes(kept && c.existing > 1 ? "old top" : "top"));
        EXPECT_EQ(kivo_test::ReadFileBytes(out / "d/new.txt"), ToBytes("fresh"));
    }
}

// Three Unix names: one climbs with "..", one is absolute and one holds an escape character. Each
// is written under a cleaned path.
TEST_F(Conventions, VerbosePrintsThePathsAsWritten) {
    // Names as stored and as cleaned differ: -v says where each went.
    std::string archive = Write("v.lzh", kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("../../escape.txt").StoredData(ToBytes("e")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("/abs/file.txt").StoredData(ToBytes("a")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("ctl\x1B.txt").StoredData(ToBytes("c")).Entry(),
    }));
    std::string out, err;
    ASSERT_EQ(KivosfxSplit({"extract", archive, "-C", Path("out"), "-v"}, &out, &err), 0) << err;
    // -v reports the cleaned paths in archive order. The escape character is shown as the text
    // \x1B, while the file on disk keeps the raw byte.
    EXPECT_EQ(out, "escape.txt\nabs/file.txt\nctl\\x1B.txt\n");
    EXPECT_EQ(kivo_test::ListTree(dir / "out"),
              (std::vector<std::string>{"abs/", "abs/file.txt", "ctl\x1B.txt", "escape.txt"}));
}

// ---------------------------------------------------------------- cat

TEST_F(Conventions, CatWritesEntriesToStandardOutputInArchiveOrder) {
    // All 256 byte values in order, so any translation of bytes by cat would change the output.
    Bytes binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<uint8_t>(i));
    std::string archive = Write("c.lzh", kivo_test::LhaArchive({
        Folder("docs/"),
        Stored("docs/one.txt", "one\n"),
        Stored("docs/two.txt", "two\n"),
        Stored("bytes.bin", binary),
        Stored("empty.txt", ""),
    }));
    std::string binaryText(binary.begin(), binary.end());
    const struct {
        std::vector<std::string> paths;
        std::string out;
    } cases[] = {
        {{"docs/one.txt"}, "one\n"},
        {{"bytes.bin"}, binaryText},
        {{"bytes.bin", "docs/one.txt"}, "one\n" + binaryText},  // archive order, not argument order
        {{"docs"}, "one\ntwo\n"},                                // a folder: every file in it
        {{"docs/*.txt", "docs/two.txt"}, "one\ntwo\n"},          // each entry once
        {{"empty.txt"}, ""},
    };
    // Each case must exit 0 with an empty standard error. The bytes on standard output must be
    // exactly the chosen entries joined, with nothing added between them.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.paths));
        std::vector<std::string> args = {"cat", archive};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        std::string out, err;
        EXPECT_EQ(KivosfxSplit(args, &out, &err), 0) << err;
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, "");
    }
    std::string out, err;
    // A missing path makes cat exit 1. The entry that was found is still written first.
    EXPECT_EQ(KivosfxSplit({"cat", archive, "docs/one.txt", "missing.txt"}, &out, &err), 1);
    EXPECT_EQ(out, "one\n");
    EXPECT_EQ(err, "kivosfx: missing.txt: not found in archive ('kivosfx list " + archive + "' shows what it holds)\n");
    // The test folder holds only c.lzh, which Write placed there. A count of 1 shows cat created
    // no files.
    EXPECT_TRUE(kivo_test::ListTree(dir.path()).size() == 1) << "cat wrote files";
}

TEST_F(Conventions, CatNamesDamagedEntriesAndUnknownMethods) {
    // In order: an unsupported -lh8- entry, a sound one, one with a wrong data CRC, and a sound
    // one after it.
    std::string archive = Write("d.lzh", kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).Method("-lh8-").Path("new.bin").Data({1, 2}).OriginalSize(5).Entry(),
        Stored("ok.txt", "ok"),
        LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).Crc(1).Entry(),
        Stored("after.txt", "after"),
    }));
    std::string out, err;
    EXPECT_EQ(KivosfxSplit({"cat", archive, "."}, &out, &err), 1);
    // The damaged bytes are out before their CRC can be known, in the one
    // stream with the others: unlike extract, cat stops there.
    EXPECT_EQ(out, "okbad");
    EXPECT_TRUE(Contains(err, "new.bin: cannot be extracted: unsupported compression method -lh8-")) << err;
    EXPECT_TRUE(Contains(err, "bad.txt: damaged: its data's CRC-16 is")) << err;
    EXPECT_FALSE(Contains(err, "after")) << err;
    // A file that is no archive at all is named in the error, and cat exits 1.
    EXPECT_EQ(KivosfxSplit({"cat", Write("no.lzh", ToBytes("nothing")), "x"}, &out, &err), 1);
    EXPECT_TRUE(Contains(err, "no.lzh: not an LHA archive")) << err;
}

TEST_F(Conventions, CatSaysWhenStandardOutputCannotBeWritten) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Small enough to sit in the output buffer until the end, and large
    // enough to fill it in the middle of an entry.
    for (size_t size : {size_t(10), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        std::string archive = Write("w.lzh", kivo_test::LhaArchive({
            Stored("a.txt", std::string(size, 'a')),
            Stored("b.txt", "b"),
        }));
        std::string output;
        // The shell prefix points the tool's standard output at /dev/full, where every write
        // fails. The captured output then holds the error text.
        EXPECT_EQ(tool_test::KivosfxAfter("exec >/dev/full", {"cat", archive, "."}, &output), 1);
        EXPECT_TRUE(Contains(output, "standard output: cannot write: ")) << output;
        // The failure must be said once. It must not be repeated for b.txt or again when the
        // program exits.
        EXPECT_EQ(CountLines(output, "cannot write"), 1) << output;
    }
}

// ---------------------------------------------------------------- list --json

TEST_F(Conventions, JsonListingIsValidAndSaysWhereEachEntryGoes) {
    if (!kivo_test::ToolAvailable("python3")) KIVO_SKIP_MISSING("python3 reads the JSON");
    // Seven entries covering the hard cases: a folder, a quote, a climbing name, control
    // characters, non-BMP text, a bare "..", and an unsupported method.
    Bytes archive = kivo_test::LhaArchive({
        Folder("docs/"),
        Stored("docs/quote\"d.txt", "q"),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("../../etc/passwd").StoredData(ToBytes("p")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("tab\tesc\x1B\x7F.txt").StoredData(ToBytes("c")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("😀/日本.txt").StoredData(ToBytes("u")).Entry(),
        LhaHeaderBuilder().Level(2).OsId('U').NameExtension("..").StoredData(ToBytes("x")).Entry(),
        LhaHeaderBuilder().Level(2).Method("-lh8-").Path("new.bin").Data({1}).OriginalSize(7).Entry(),
    });
    Write("j.lzh", archive);
    Write("stub.exe", DummyStub(30000));
    std::string output;
    // --unchecked lets the build accept the ".." name and the -lh8- entry. The options fill every
    // settings field that the script below prints.
    ASSERT_EQ(Kivosfx({"build", "-o", Path("j.exe"), "--stub", Path("stub.exe"), "--archive", Path("j.lzh"),
                       "--unchecked", "--title", "T\"itle", "--folder", "C:\\Apps", "--start-menu", "yes",
                       "--desktop", "fixed-yes", "--send-to", "no", "--target", "docs", "--run", "r"},
                      &output),
              0)
        << output;
    // Python's ascii() escapes control and non-ASCII characters. That way every printed line is
    // plain ASCII and can be compared with fixed strings.
    const char* script =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "print(d['kind'], d['complete'], d['error'], d['totals']['entries'])\n"
        "s = d['settings']\n"
        "if s is None: print('no settings')\n"
        "else: print(ascii(s['title']), ascii(s['folder']), s['startMenu']['word'], s['desktop']['value'],\n"
        "            s['sendTo']['changeable'], s['sendTo']['wanted'], s['target'], s['run'])\n"
        "for e in d['entries']:\n"
        "    print(ascii(e['path']), ascii(e['storedPath']), e['folder'], e['method'], e['size'], e['crc'])\n";
    // The same listing is checked on the bare archive and on the built program. Only the kind and
    // settings lines may differ.
    for (const char* file : {"j.lzh", "j.exe"}) {
        SCOPED_TRACE(file);
        std::string json, err;
        ASSERT_EQ(KivosfxSplit({"list", "--json", Path(file)}, &json, &err), 0) << err;
        // Raw escape, delete and tab characters must not appear in the JSON text; they have to be
        // escaped there.
        EXPECT_FALSE(Contains(json, "\x1B") || Contains(json, "\x7F") || Contains(json, "\t")) << json;
        kivo_test::WriteFileBytes(dir / "listing.json", ToBytes(json));
        std::string parsed;
        ASSERT_EQ(kivo_test::RunCommand({"python3", "-c", script, Path("listing.json")}, &parsed), 0) << parsed << json;
        std::vector<std::string> lines = Lines(parsed);
        // Nine lines: the summary, the settings line and one line per entry (seven).
        ASSERT_EQ(lines.size(), 9u) << parsed;
        auto starts = [](const std::string& line, const std::string& prefix) {
            return line.compare(0, prefix.size(), prefix) == 0;
        };
        if (std::string(file) == "j.exe") {
            EXPECT_EQ(lines[0], "kivosfx True None 7");
            // desktop "fixed-yes" has value 2. send-to "no" is changeable but not wanted, so it
            // prints True False. ascii() doubles the backslash in C:\Apps.
            EXPECT_EQ(lines[1], "'T\"itle' 'C:\\\\Apps' yes 2 True False docs r");
        } else {
            EXPECT_EQ(lines[0], "lha True None 7");
            EXPECT_EQ(lines[1], "no settings");
        }
        // A folder entry shows method -lhd-, size 0 and CRC 0000. Prefix checks on the lines below
        // skip the CRC of each file.
        EXPECT_EQ(lines[2], "'docs/' 'docs/' True -lhd- 0 0000");
        EXPECT_TRUE(starts(lines[3], "'docs/quote\"d.txt' 'docs/quote\"d.txt' False -lh0- 1 ")) << lines[3];
        // path is where the entry goes once cleaned; storedPath keeps the name as it is in the
        // archive.
        EXPECT_TRUE(starts(lines[4], "'etc/passwd' '../../etc/passwd' False -lh0- 1 ")) << lines[4];
        EXPECT_TRUE(starts(lines[5], "'tab\\tesc\\x1b\\x7f.txt' 'tab\\tesc\\x1b\\x7f.txt' False -lh0- 1 ")) << lines[5];
        EXPECT_TRUE(starts(lines[6], "'\\U0001f600/\\u65e5\\u672c.txt' '\\U0001f600/\\u65e5\\u672c.txt' False"))
            << lines[6];
        // The ".." entry has no path it could safely go to, so path is JSON null, printed by
        // Python as None.
        EXPECT_TRUE(starts(lines[7], "None '..' False -lh0- 1 ")) << lines[7];
        // The size is the declared original size of 7, not the single byte of packed data.
        EXPECT_TRUE(starts(lines[8], "'new.bin' 'new.bin' False -lh8- 7 ")) << lines[8];
    }
}

TEST_F(Conventions, JsonListingIsStrictUtf8ThatEveryReaderTakes) {
    // Each reader prints every entry's path as code points, and its
    // pathBytes: all three must read the listing, and read it alike.
    const struct {
        const char* reader;
        std::vector<std::string> command;
    } readers[] = {
        {"python3", {"python3", "-c",
                     "import json, sys\n"
                     "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                     "for e in d['entries']:\n"
                     "    print(','.join(str(ord(c)) for c in e['path']) + '|' + e.get('pathBytes', 'none'))\n"}},
        {"jq", {"jq", "-r", ".entries[] | \"\\(.path | explode | map(tostring) | join(\",\"))|\\(.pathBytes // \"none\")\""}},
        {"perl", {"perl", "-MJSON::PP", "-e",
                  "open my $f, '<', $ARGV[0] or die; local $/; my $d = JSON::PP->new->utf8->decode(<$f>);\n"
                  "for my $e (@{$d->{entries}}) {\n"
                  "    print join(',', map { ord } split //, $e->{path}), '|', $e->{pathBytes} // 'none', \"\\n\";\n"
                  "}\n"}},
    };
    for (const auto& reader : readers) {
        // Missing readers skip the test rather than fail it, since all three must agree on the
        // same listing.
        if (!kivo_test::ToolAvailable(reader.reader)) KIVO_SKIP_MISSING(reader.reader << " reads the JSON");
    }
    // Having perl is not enough: the JSON::PP module must load, as tested by running an empty
    // program with it.
    if (kivo_test::RunCommand({"perl", "-MJSON::PP", "-e", "1"}) != 0)
        KIVO_SKIP_MISSING("Perl's JSON::PP reads the JSON (Debian package libjson-pp-perl)");
    // Turns code points into decimal numbers joined by commas, the same form each reader prints.
    auto points = [](const std::u32string& text) {
        std::string out;
        for (char32_t c : text) out += (out.empty() ? "" : ",") + std::to_string(static_cast<uint32_t>(c));
        return out;
    };
    const struct {
        const char* name;
        Bytes entry;
        std::u32string path;  // as read back
        std::string bytes;    // pathBytes, "none" when the name is valid text
    } cases[] = {
        {"bytes that are no UTF-8 in a UTF-8 name",
         LhaHeaderBuilder().Level(2).OsId('U').NameExtension("bad\x80\xFFname.txt").CodePageExtension(65001)
             .StoredData(ToBytes("1")).Entry(),
         U"bad\uFFFD\uFFFDname.txt", "62616480ff6e616d652e747874"},
        {"a Shift_JIS name cut inside a character",
         LhaHeaderBuilder().Level(2).OsId('M').NameExtension("\x93\xFA\x81").CodePageExtension(932)
             .StoredData(ToBytes("2")).Entry(),
         U"\u65E5\uFFFD", "93fa81"},
        {"half a surrogate pair in a UTF-16 name",
         LhaHeaderBuilder().Level(2).Utf16NameExtension(std::u16string(u"x") + char16_t(0xD800) + u"y.txt")
             .StoredData(ToBytes("3")).Entry(),
         U"x\uFFFDy.txt", "780000d879002e00740078007400"},
        {"a folder of undecodable bytes",
         LhaHeaderBuilder().Level(2).OsId('U').DirExtension("d\xFE").NameExtension("f.txt").CodePageExtension(65001)
             .StoredData(ToBytes("4")).Entry(),
         U"d\uFFFD/f.txt", "64fe2f662e747874"},
        {"a right-to-left override, which is valid text",
         LhaHeaderBuilder().Level(2).OsId('U').NameExtension("evil\xE2\x80\xAEtxt.exe").StoredData(ToBytes("5")).Entry(),
         U"evil\u202Etxt.exe", "none"},
        {"an emoji and Japanese", LhaHeaderBuilder().Level(2).OsId('U').NameExtension("😀/日本.txt")
                                      .StoredData(ToBytes("6")).Entry(),
         U"😀/日本.txt", "none"},
    };
    // Entries and expected lines are built in the same order, so the nth output line answers the
    // nth case.
    std::vector<Bytes> entries;
    std::string expected;
    for (const auto& c : cases) {
        entries.push_back(c.entry);
        expected += points(c.path) + "|" + c.bytes + "\n";
    }
    std::string archive = Write("names.lzh", kivo_test::ArchiveOf(entries));
    std::string json, err;
    ASSERT_EQ(KivosfxSplit({"list", "--json", archive}, &json, &err), 0) << err;
    kivo_test::WriteFileBytes(dir / "listing.json", ToBytes(json));
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.reader);
        std::vector<std::string> command = reader.command;
        command.push_back(Path("listing.json"));
        std::string read;
        // Each reader must exit 0, which shows the listing parses as strict UTF-8, and print
        // exactly the expected lines.
        ASSERT_EQ(kivo_test::RunCommand(command, &read), 0) << read << "\n" << json;
        EXPECT_EQ(read, expected) << json;
    }
}

TEST_F(Conventions, JsonListingOfADamagedArchiveSaysSoAndKeepsWhatWasRead) {
    if (!kivo_test::ToolAvailable("python3")) KIVO_SKIP_MISSING("python3 reads the JSON");
    // The second entry's header has one byte flipped, so reading stops after the first entry.
    Bytes bad = Stored("bad.txt", "bad", 1);
    bad[16] ^= 0x5A;
    Write("h.lzh", kivo_test::LhaArchive({Stored("first.txt", "1"), bad}));
    std::string json, err;
    // A damaged archive makes list --json exit 1. The error still goes to standard error, with the
    // count of entries read before the damage.
    EXPECT_EQ(KivosfxSplit({"list", "--json", Path("h.lzh")}, &json, &err), 1);
    EXPECT_EQ(err, "kivosfx: " + Path("h.lzh") + ": damaged archive: a header's checksum does not match after entry 1\n");
    kivo_test::WriteFileBytes(dir / "listing.json", ToBytes(json));
    std::string parsed;
    ASSERT_EQ(kivo_test::RunCommand({"python3", "-c",
                                     "import json, sys\n"
                                     "d = json.load(open(sys.argv[1]))\n"
                                     "print(d['complete'], d['error'], [e['path'] for e in d['entries']], d['settings'])\n",
                                     Path("listing.json")},
                                    &parsed),
              0)
        << json;
    // The JSON stays valid: complete is False, the error text is repeated, the entry read before
    // the damage is kept, and settings is null.
    EXPECT_EQ(parsed, "False damaged archive: a header's checksum does not match after entry 1 ['first.txt'] None\n");
}

// ---------------------------------------------------------------- create and build from files

TEST_F(Conventions, CreateMakesArchivesTheOtherCommandsRead) {
    fs::create_directories(dir / "src/docs/deep");
    kivo_test::WriteFileBytes(dir / "src/readme.txt", ToBytes("read me\n"));
    kivo_test::WriteFileBytes(dir / "src/docs/deep/text.txt", kivo_test::TextLikeBytes(100000, 3));
    kivo_test::WriteFileBytes(dir / "src/docs/noise.bin", kivo_test::NoiseBytes(30000, 5));
    // The source tree is read before archiving so the round trip can be compared with it.
    std::map<std::string, Bytes> files = kivo_test::ReadTreeFiles(dir / "src");
    const struct {
        std::vector<std::string> options;
        std::string method;
    } cases[] = {
        {{}, "-lh7-"},
        {{"-m", "lh5", "-1"}, "-lh5-"},
        {{"--method=-lh6-", "-9"}, "-lh6-"},
        {{"-m", "LH0"}, "-lh0-"},
        {{"-mlh7", "-j", "1"}, "-lh7-"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::string archive = Path("out" + std::to_string(n++) + ".lzh");
        std::vector<std::string> args = {"create", "-o", archive, "-C", Path("src"), "readme.txt", "docs"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out, err;
        ASSERT_EQ(KivosfxSplit(args, &out, &err), 0) << err;
        // One line on success: the summary.
        EXPECT_EQ(out.rfind("5 entries, 127 KiB \xE2\x86\x92 ", 0), 0u) << out;
        EXPECT_EQ(CountLines(out, "entries"), 1) << out;
        EXPECT_EQ(err, "");
        // After success no archive.lzh.kivosfx-part file may remain beside the archive.
        EXPECT_FALSE(fs::exists(archive + ".kivosfx-part"));
        ASSERT_EQ(KivosfxSplit({"list", archive}, &out, &err), 0) << err;
        EXPECT_TRUE(Contains(out, c.method + "   2")) << out;
        EXPECT_TRUE(Contains(out, "5 entries")) << out;  // docs/, docs/deep/ and three files
        std::string target = Path("x" + std::to_string(n));
        ASSERT_EQ(KivosfxSplit({"extract", archive, "-C", target}, &out, &err), 0) << err;
        // Extracting the new archive must give back the source tree byte for byte.
        EXPECT_TRUE(kivo_test::ReadTreeFiles(target) == files);
    }
    std::string out, err;
    // A missing input fails with status 1 and names the path. No archive file is left behind.
    EXPECT_EQ(KivosfxSplit({"create", "-o", Path("none.lzh"), Path("missing")}, &out, &err), 1);
    EXPECT_TRUE(Contains(err, "missing")) << err;
    EXPECT_FALSE(fs::exists(dir / "none.lzh"));
}

TEST_F(Conventions, CreateWithDashWritesTheArchiveToStandardOutput) {
    fs::create_directories(dir / "src/docs");
    kivo_test::WriteFileBytes(dir / "src/readme.txt", ToBytes("read me\n"));
    kivo_test::WriteFileBytes(dir / "src/docs/text.txt", kivo_test::TextLikeBytes(300000, 3));
    std::string out, err;
    // A reference archive written to a file, for comparison with the one written to "-".
    ASSERT_EQ(KivosfxSplit({"create", "-o", Path("file.lzh"), "-C", Path("src"), "."}, &out, &err), 0) << err;
    // With "-o -" the archive goes to standard output, and no file named "-" is created.
    ASSERT_EQ(KivosfxSplit({"create", "-o", "-", "-C", Path("src"), "."}, &out, &err), 0) << err;
    // The summary goes to standard error when the archive takes standard output.
    EXPECT_EQ(err.rfind("kivosfx: 3 entries, 293 KiB \xE2\x86\x92 ", 0), 0u) << err;
    EXPECT_TRUE(ToBytes(out) == kivo_test::ReadFileBytes(dir / "file.lzh")) << "not the same archive";
    EXPECT_FALSE(fs::exists(dir / "-"));

    // Standard output a file in the tree being archived: left out, as -o is.
    std::string output;
    // The shell opens inside.lzh in the tree before the tool runs. The archive must still equal
    // file.lzh, so the file behind standard output was left out.
    ASSERT_EQ(tool_test::KivosfxAfter("cd '" + Path("src") + "' && exec >inside.lzh", {"create", "-o", "-", "."},
                                      &output),
              0)
        << output;
    EXPECT_TRUE(kivo_test::ReadFileBytes(dir / "src/inside.lzh") == kivo_test::ReadFileBytes(dir / "file.lzh"));
    // Removed so later runs over src do not find it.
    fs::remove(dir / "src/inside.lzh");

    // A write that fails is said, naming standard output.
    if (fs::exists("/dev/full")) {
        // The archive write to /dev/full must fail with status 1, and the message must name
        // standard output and the system's reason.
        EXPECT_EQ(tool_test::KivosfxAfter("exec >/dev/full", {"create", "-o", "-", "-C", Path("src"), "."}, &output), 1);
        EXPECT_TRUE(Contains(output, "standard output: cannot write: No space left on device")) << output;
    }
}

TEST_F(Conventions, BuildMakesTheArchiveFromFilesInOneStep) {
    fs::create_directories(dir / "app/bin");
    kivo_test::WriteFileBytes(dir / "app/bin/demo.exe", kivo_test::NoiseBytes(5000, 1));
    kivo_test::WriteFileBytes(dir / "app/readme.txt", kivo_test::TextLikeBytes(20000, 2));
    Write("stub.exe", DummyStub(30000));
    std::string out, err;
    // Files, method and settings are all given in one build. No separate archive is made.
    ASSERT_EQ(KivosfxSplit({"build", "-o", Path("setup.exe"), "--stub", Path("stub.exe"), "-C", Path("app"), "bin",
                            "readme.txt", "-m", "lh5", "--title", "Demo", "--target", "bin/demo.exe",
                            "--start-menu", "yes", "--run", "readme.txt"},
                           &out, &err),
              0)
        << err;
    EXPECT_EQ(err, "");
    // The archive's summary, then the program's own line.
    size_t summaryEnd = out.find('\n') + 1;
    // 5000 + 20000 = 25000 bytes, about 24.41 KiB, shown as 24. The three entries are bin/,
    // bin/demo.exe and readme.txt.
    EXPECT_EQ(out.rfind("3 entries, 24 KiB \xE2\x86\x92 ", 0), 0u) << out;
    EXPECT_EQ(out.substr(summaryEnd),
              Path("setup.exe") + ": " + std::to_string(fs::file_size(dir / "setup.exe")) + " bytes, 3 entries\n");
    Bytes image = kivo_test::ReadFileBytes(dir / "setup.exe");
    // The program begins with the 30000 stub bytes unchanged.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 30000), DummyStub(30000));
    ASSERT_EQ(KivosfxSplit({"list", Path("setup.exe")}, &out, &err), 0) << err;
    EXPECT_TRUE(Contains(out, "title:           Demo")) << out;
    EXPECT_TRUE(Contains(out, "start menu:      yes\n")) << out;
    EXPECT_TRUE(Contains(out, "-lh5-")) << out;
    ASSERT_EQ(KivosfxSplit({"extract", Path("setup.exe"), "-C", Path("out")}, &out, &err), 0) << err;
    // The archive inside the program must extract to the app folder exactly.
    EXPECT_TRUE(kivo_test::ReadTreeFiles(dir / "out") == kivo_test::ReadTreeFiles(dir / "app"));

    // Files that cannot be put in make no program.
    EXPECT_EQ(KivosfxSplit({"build", "-o", Path("bad.exe"), "--stub", Path("stub.exe"), Path("app/missing.txt")},
                           &out, &err),
              1);
    EXPECT_TRUE(Contains(err, "missing.txt")) << err;
    EXPECT_TRUE(Contains(err, "bad.exe: not written")) << err;
    EXPECT_FALSE(fs::exists(dir / "bad.exe"));
    EXPECT_FALSE(fs::exists(dir / "bad.exe.kivosfx-part"));
}

TEST_F(Conventions, BuildFindsTheStubBesideTheToolOrSaysWhereItLooked) {
    Write("a.lzh", kivo_test::LhaArchive({Stored("a.txt", "a")}));
    // The stub is looked for at win/kivosfx-stub.exe beside the tool. When that file is absent,
    // the test checks the "no stub found" failure instead.
    fs::path beside = fs::path(tool_test::Tool()).parent_path() / "win/kivosfx-stub.exe";
    std::string out, err;
    // No --stub is given, so the tool has to find one itself.
    int status = KivosfxSplit({"build", "-o", Path("setup.exe"), "--archive", Path("a.lzh")}, &out, &err);
    if (fs::exists(beside)) {
        // The build tree's own stub, as it is but for the header checksum,
        // which covers the whole program, and the setup record, which says
        // that the settings block follows the stub.
        ASSERT_EQ(status, 0) << err;
        Bytes image = kivo_test::ReadFileBytes(dir / "setup.exe");
        Bytes stub = kivo_test::ReadFileBytes(beside);
        kivo_test::PeView view(stub);
        ASSERT_TRUE(view.ok);
        // The header checksum covers the whole written program, so it must equal the reference
        // computed over the image. Its four bytes are then copied back from the stub before
        // comparing.
        size_t checksum = view.ChecksumAt();
        EXPECT_EQ(kivo_test::PeLe32(image, checksum), kivo_test::ReferencePeChecksum(image, checksum));
        for (size_t i = 0; i < 4; ++i) image[checksum + i] = stub[checksum + i];
        size_t record = view.RecordAt();
        ASSERT_NE(record, 0u);
        // The record's field at offset 8 holds the stub size rounded up to a multiple of 8; for
        // example, 30001 gives 30008. The stub itself carries 0 there.
        EXPECT_EQ(kivo_test::PeLe32(image, record + 8), (stub.size() + 7) / 8 * 8);
        EXPECT_EQ(kivo_test::PeLe32(stub, record + 8), 0u);
        // With the 32 record bytes restored too, the program must begin with the stub unchanged.
        for (size_t i = 0; i < 32; ++i) image[record + i] = stub[record + i];
        EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<long>(stub.size())), stub);
    } else {
        // Without a stub beside the tool, build exits 1, says where it looked, suggests --stub and
        // writes no program.
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(Contains(err, "no stub found (looked for ")) << err;
        EXPECT_TRUE(Contains(err, "name one with --stub")) << err;
        EXPECT_FALSE(fs::exists(dir / "setup.exe"));
    }
}

TEST_F(Conventions, AnArchiveMadeInsideItsOwnInputLeavesItselfOut) {
    fs::create_directories(dir / "work/sub");
    kivo_test::WriteFileBytes(dir / "work/sub/a.txt", ToBytes("a"));
    Write("stub.exe", DummyStub(30000));
    // Run twice, so the second round meets self.lzh and setup.exe already present in the tree
    // being archived.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string out, err;
        // Both commands run inside work with relative names, so each output lies within its own
        // input ".".
        ASSERT_EQ(KivosfxSplit({"create", "-o", "self.lzh", "."}, &out, &err, Path("work")), 0) << err;
        ASSERT_EQ(KivosfxSplit({"build", "-o", "setup.exe", "--stub", Path("stub.exe"), "."}, &out, &err,
                               Path("work")),
                  0)
            << err;
        ASSERT_EQ(KivosfxSplit({"list", Path("work/self.lzh")}, &out, &err), 0) << err;
        EXPECT_FALSE(Contains(out, "self.lzh")) << out;
        // Only in round 0 must self.lzh lack setup.exe, since setup.exe did not exist yet. In
        // round 1 it is an ordinary input.
        EXPECT_FALSE(Contains(out, "setup.exe") && round == 0) << out;
        ASSERT_EQ(KivosfxSplit({"list", Path("work/setup.exe")}, &out, &err), 0) << err;
        // The program's archive never holds the program itself. Its real file, sub/a.txt, must be
        // there.
        EXPECT_FALSE(Contains(out, "setup.exe")) << out;
        EXPECT_TRUE(Contains(out, "sub/a.txt")) << out;
    }
}
