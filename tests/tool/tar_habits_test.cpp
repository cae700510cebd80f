// What users of tar and ls expect of the command line: --strip-components,
// "did you mean" for a mistyped option or command, permissions in list,
// a setup's settings in build's words, and messages that name the real
// reason (a program with no archive, a folder that cannot be made).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tool_fixture.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::Folder;
using kivo_test::LhaHeaderBuilder;
using kivo_test::Stored;
using kivo_test::ToBytes;
using tool_test::Contains;
using tool_test::DummyStub;
using tool_test::Kivosfx;
using tool_test::KivosfxSplit;

namespace {

// Adds nothing to ToolTest; the Write, Path, Kivosfx and KivosfxSplit calls below come from the
// tool_test fixture and helpers.
class TarHabits : public tool_test::ToolTest {};

// Depths by path segment: app/ and top.txt have 1, app/bin/ and app/readme have 2, app/bin/tool
// has 3. So stripping 1 skips 2 entries, stripping 2 skips 4, and stripping 3 skips all 5, which
// are the counts the strip test expects.
Bytes AppArchive() {
    return kivo_test::LhaArchive({
        Folder("app/"),
        Folder("app/bin/"),
        Stored("app/bin/tool", "t"),
        Stored("app/readme", "r"),
        Stored("top.txt", "x"),
    });
}

// A level-2 entry with a Unix mode (extension 0x50), or none when 0.
Bytes ModeEntry(const std::string& path, uint16_t mode) {
    // Every entry is level 2 and holds the one stored byte "m", so entries differ only in path and
    // mode.
    LhaHeaderBuilder entry;
    entry.Level(2).Path(path).StoredData(ToBytes("m"));
    // The mode goes in low byte first: 0100644 is 0x81A4, giving bytes 0xA4, 0x81. A mode of 0
    // leaves extension 0x50 out entirely, which list must show as having no mode.
    if (mode != 0) entry.Extension(0x50, Bytes{static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8)});
    return entry.Entry();
}

}  // namespace

// Checks the skipped-entry count and its singular and plural wording, the quiet case of 0, and
// that entries a pattern leaves out are never counted as skipped.
TEST_F(TarHabits, StripComponentsTakesLevelsOffAndCountsWhatItSkips) {
    Write("app.lzh", AppArchive());
    const struct {
        const char* name;
        std::vector<std::string> extra;
        std::vector<std::string> tree;
        std::string said;  // on standard error; "" for nothing
    } cases[] = {
        {"none", {"--strip-components", "0"}, {"app/", "app/bin/", "app/bin/tool", "app/readme", "top.txt"}, ""},
        {"one level",
         {"--strip-components=1"},
         {"bin/", "bin/tool", "readme"},
         "kivosfx: skipped 2 entries of 1 level or fewer (--strip-components)\n"},
        {"two levels", {"--strip-components", "2"}, {"tool"},
         "kivosfx: skipped 4 entries of 2 levels or fewer (--strip-components)\n"},
        {"more than any path has", {"--strip-components", "3"}, {},
         "kivosfx: skipped 5 entries of 3 levels or fewer (--strip-components)\n"},
        // Patterns choose by the whole path; what they leave out is not counted.
        {"with a pattern", {"--strip-components", "1", "app/bin"}, {"bin/", "bin/tool"}, ""},
        {"pattern and skip", {"--strip-components", "2", "app/bin"}, {"tool"},
         "kivosfx: skipped 1 entry of 2 levels or fewer (--strip-components)\n"},
    };
    // Each case extracts into its own out-<name> folder, so the trees of earlier cases cannot leak
    // into later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = Path(std::string("out-") + c.name);
        std::vector<std::string> args = {"extract", Path("app.lzh"), "-C", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string stdoutText, stderrText;
        // Skipping entries is no failure: the exit code stays 0, and the count goes to standard
        // error only.
        EXPECT_EQ(KivosfxSplit(args, &stdoutText, &stderrText), 0) << stderrText;
        EXPECT_EQ(stderrText, c.said);
        // With "app/bin" at one level, app/readme and top.txt fail the pattern, so nothing is
        // counted. At two levels, app/bin/ itself falls within the strip and is the 1 skipped
        // entry.
        EXPECT_EQ(kivo_test::ListTree(out), c.tree);
    }
    // -v names each path as written, after the levels are taken off.
    std::string stdoutText, stderrText;
    // The verbose names go to standard output, apart from the skip notice on standard error.
    ASSERT_EQ(KivosfxSplit({"extract", "-v", Path("app.lzh"), "-C", Path("verbose"), "--strip-components", "1"},
                           &stdoutText, &stderrText),
              0);
    EXPECT_EQ(stdoutText, "bin/\nbin/tool\nreadme\n");
}

// big.bin has one path segment, so --strip-components 1 drops it before any size is added up.
TEST_F(TarHabits, StripComponentsCountsOnlyWhatIsLeftAgainstTheFreeSpace) {
    // An entry that declares a pebibyte, at a level the option skips: the
    // space check must not count it.
    Bytes huge = LhaHeaderBuilder().Level(2).Path("big.bin").Crc(0).OriginalSize(0).CompressedSizeField(0)
                     .Extension(0x42, kivo_test::LargeSizes(0, 1ull << 50)).Entry();
    // Only dir/small survives the strip, and it weighs one byte.
    Write("huge.lzh", kivo_test::LhaArchive({huge, Stored("dir/small", "s")}));
    std::string output;
    // Exit 0 shows the space check did not refuse on the declared size of the skipped entry.
    EXPECT_EQ(Kivosfx({"extract", Path("huge.lzh"), "-C", Path("out"), "--strip-components", "1"}, &output), 0)
        << output;
    EXPECT_EQ(kivo_test::ListTree(Path("out")), std::vector<std::string>{"small"});
}

// Each case names the help page its hint should point to: the command's own page, or none when the
// command itself is unknown or absent.
TEST_F(TarHabits, MistypedOptionsAndCommandsGetTheNearestName) {
    const struct {
        std::vector<std::string> args;
        std::string problem;
        std::string page;
    } cases[] = {
        {{"extract", "a.lzh", "--directroy", "x"}, "unknown option '--directroy' (did you mean '--directory'?)",
         "extract"},
        {{"list", "--jsn", "a.lzh"}, "unknown option '--jsn' (did you mean '--json'?)", "list"},
        {{"build", "--strat-menu=yes"}, "unknown option '--strat-menu' (did you mean '--start-menu'?)", "build"},
        {{"extract", "--Force", "a.lzh"}, "unknown option '--Force' (did you mean '--force'?)", "extract"},
        // Far from every option: nothing to suggest.
        {{"extract", "--frobnicate", "a.lzh"}, "unknown option '--frobnicate'", "extract"},
        // An option of another command is not suggested for this one.
        {{"list", "--directory", "x", "a.lzh"}, "unknown option '--directory'", "list"},
        {{"extarct", "a.lzh"}, "unknown command 'extarct' (did you mean 'extract'?)", ""},
        {{"lst", "a.lzh"}, "unknown command 'lst' (did you mean 'list'?)", ""},
        {{"help", "biuld"}, "unknown command 'biuld' (did you mean 'build'?)", ""},
        {{"unpack", "a.lzh"}, "unknown command 'unpack'", ""},
        {{"--verison"}, "unknown option '--verison' (did you mean '--version'?)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string out, err;
        // A usage error exits with 2, unlike the runtime failures in MessagesNameTheRealReason,
        // which exit with 1.
        EXPECT_EQ(KivosfxSplit(c.args, &out, &err), 2);
        // "help biuld" has an empty page, so a bad command after help points to the top-level
        // --help.
        std::string help = c.page.empty() ? "kivosfx --help" : "kivosfx " + c.page + " --help";
        EXPECT_EQ(err, "kivosfx: " + c.problem + "\nTry '" + help + "' for more information.\n");
    }
}

TEST_F(TarHabits, ListShowsStoredModesAsLsDoes) {
    const struct {
        const char* path;
        uint16_t mode;  // 0: none stored
        const char* text;
        const char* json;  // the "mode" member
    } cases[] = {
        {"plain", 0100644, "-rw-r--r--", "\"0644\""},
        {"private", 0100600, "-rw-------", "\"0600\""},
        {"setuid", 0104755, "-rwsr-xr-x", "\"4755\""},
        {"setgid-no-x", 0102644, "-rw-r-Sr--", "\"2644\""},
        {"sticky", 0041777, "drwxrwxrwt", "\"1777\""},
        {"folder", 0040750, "drwxr-x---", "\"0750\""},
        {"link", 0120777, "lrwxrwxrwx", "\"0777\""},
        {"nothing", 0, "[none]", "null"},
    };
    // Entries are laid end to end with no archive wrapper. The single zero byte pushed after them
    // is what ends the list.
    Bytes archive;
    for (const auto& c : cases) {
        Bytes entry = ModeEntry(c.path, c.mode);
        archive.insert(archive.end(), entry.begin(), entry.end());
    }
    archive.push_back(0);  // the end of the archive
    Write("modes.lzh", archive);

    std::string text, json;
    ASSERT_EQ(Kivosfx({"list", Path("modes.lzh")}, &text), 0) << text;
    ASSERT_EQ(Kivosfx({"list", "--json", Path("modes.lzh")}, &json), 0) << json;
    // The header row begins with the mode column, padded to 11 characters, followed by the method
    // column.
    EXPECT_EQ(text.rfind("MODE       METHOD", 0), 0u) << text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is the last column, preceded by two spaces. Finding "  path\n" locates that
        // entry's row.
        size_t end = text.find(std::string("  ") + c.path + "\n");
        ASSERT_NE(end, std::string::npos) << text;
        // The row starts just after the previous newline. Here there always is one, since the
        // header line comes first.
        size_t start = text.rfind('\n', end) + 1;
        // Shorter texts are padded with spaces to the column width: "[none]" is followed by 5
        // spaces.
        EXPECT_EQ(text.substr(start, 11), std::string(c.text) + std::string(11 - std::strlen(c.text), ' '));
        // In JSON, modeText holds the same ls-style string as the text column, or null when no
        // mode was stored.
        std::string modeText = c.mode ? "\"" + std::string(c.text) + "\"" : "null";
        // The members are checked in the order path, storedPath, folder, mode, modeText, so a
        // change to their order breaks this test.
        EXPECT_TRUE(Contains(json, std::string("\"path\": \"") + c.path + "\", \"storedPath\": \"" + c.path +
                                       "\", \"folder\": false, \"mode\": " + c.json + ", \"modeText\": " +
                                       modeText + ","))
            << json;
    }
}

// Each case builds a setup with given options and checks that list reads the settings back in the
// build command's terms.
TEST_F(TarHabits, ASetupsSettingsAreListedInBuildsWords) {
    Write("stub.exe", DummyStub(30000));
    Write("payload.lzh", kivo_test::LhaArchive({Stored("bin/demo.exe", "d")}));
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--start-menu", "yes", "--desktop", "fixed-yes", "--send-to", "no", "--target", "bin/demo.exe"},
         {"  start menu:      yes\n", "  desktop:         fixed-yes\n", "  send to:         no\n",
          "  shortcut name:   demo (none stored: the target's file name)\n"}},
        {{"--start-menu", "0", "--target", "bin/demo.exe", "--shortcut-name", "Demo App"},
         {"  start menu:      fixed-no\n", "  shortcut name:   Demo App\n"}},
        // The stub takes the extension from the last dot on, and the name
        // after the last separator of either kind.
        {{"--target", "lib.v2\\tool.tar.gz"}, {"  shortcut name:   tool.tar (none stored: the target's file name)\n"}},
        {{"--title", "T"}, {"  shortcut name:   \n"}},
    };
    // The counter gives each case its own setup file name.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::string setup = Path("setup" + std::to_string(n++) + ".exe");
        std::vector<std::string> args = {"build", "-o", setup, "--stub", Path("stub.exe"), "--archive",
                                         Path("payload.lzh")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string output;
        ASSERT_EQ(Kivosfx(args, &output), 0) << output;
        ASSERT_EQ(Kivosfx({"list", setup}, &output), 0) << output;
        for (const std::string& line : c.lines) EXPECT_TRUE(Contains(output, line)) << line << "\n" << output;
    }
}

// Each failure must exit with 1 and state its own cause, with no word of free space.
TEST_F(TarHabits, MessagesNameTheRealReason) {
    // A valid program image with noise bytes and no archive appended, so list finds nothing to
    // read.
    Write("program.exe", kivo_test::MakePeImage(kivo_test::NoiseBytes(3000, 2)));
    Write("app.lzh", AppArchive());
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"a bare program", {"list", Path("program.exe")}, "program.exe: a Windows program with no archive behind it"},
        {"a folder that cannot be made",
         {"extract", Path("app.lzh"), "-C", "/proc/kivo-nope/deeper"},
         "/proc/kivo-nope/deeper: cannot create the folder:"},
        {"a file in the way",
         {"extract", Path("app.lzh"), "-C", Path("program.exe") + "/sub"},
         "program.exe/sub: cannot create the folder:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(Kivosfx(c.args, &output), 1) << output;
        EXPECT_TRUE(Contains(output, c.said)) << output;
        // Any mention of free space would mean a space check ran or reported in place of the real
        // cause.
        EXPECT_FALSE(Contains(output, "free space")) << output;
    }
}
