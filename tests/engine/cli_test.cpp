// The kivosfx command line, run as users run it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "lha_fixtures.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;

namespace {

// Path of the built tool, given to the test by the build as the KIVOSFX_BINARY macro.
const std::string kTool = KIVOSFX_BINARY;

// Runs the tool with args and returns its exit status. The text it printed lands in output, or in
// a local throwaway string when output is null. An empty workDir is handed to RunCommand as it is;
// callers pass Path("") to run inside the test folder.
int Kivosfx(const std::vector<std::string>& args, std::string* output = nullptr,
            const std::string& workDir = "") {
    // argv[0] is the tool path, so the given arguments follow it exactly as a user would type
    // them.
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return kivo_test::RunCommand(argv, output ? output : &ignored, workDir);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A stand-in for the Windows stub: only its size and first bytes matter here.
Bytes DummyStub(size_t size) {
    // The stub is filled with one repeated byte, so two stubs of equal size compare equal. The
    // round trip relies on this when it rebuilds the expected image from a second
    // DummyStub(30000).
    Bytes stub(size, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

// Builds one entry, header plus data with no archive end, that stores text unchanged at the given
// header level. Callers join entries through LhaArchive or by concatenation.
Bytes Stored(const std::string& path, const std::string& text, uint8_t level = 2) {
    return LhaHeaderBuilder().Level(level).Path(path).StoredData(kivo_test::ToBytes(text)).Entry();
}

// Waits until the process sits in write(2): by then it has set up its
// interrupt handler, which comes before any output.
void WaitUntilBlockedInWrite(pid_t pid) {
    // The syscall file begins with the number of the call the process is blocked in, followed by
    // its arguments in hex.
    std::string file = "/proc/" + std::to_string(pid) + "/syscall";
    // Polls at most 2000 times, 5 ms apart, about 10 seconds in all. On timeout it returns
    // quietly, and the caller sends its signal anyway.
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        int fd = open(file.c_str(), O_RDONLY);
        if (fd >= 0) {
            char buffer[64];
            // One byte of the buffer is left unused; only the first two fields matter, and 63
            // bytes hold them.
            ssize_t got = read(fd, buffer, sizeof buffer - 1);
            close(fd);
            if (got > 0) text.assign(buffer, static_cast<size_t>(got));
        }
        if (text.rfind("1 0x1 ", 0) == 0) return;  // write(1, ...) on x86-64
        usleep(5000);
    }
}

// Each test gets its own temporary folder; Path turns a name into a full path inside it.
class Cli : public ::testing::Test {
protected:
    kivo_test::TempDir dir;
    std::string Path(const std::string& name) { return (dir / name).string(); }
    // Set before every test, so each run of the tool inherits the same time zone from this
    // process.
    void SetUp() override { setenv("TZ", "UTC0", 1); }
};

}  // namespace

TEST_F(Cli, UsageErrorsExitWithTwo) {
    // Each list is a usage mistake: no command, an unknown command, a missing or extra archive, -C
    // with no folder, an unknown option, a code page that cannot be found, build without
    // --archive, a --start-menu of 256, and a --desktop that is not a number. None of these files
    // exist. Getting 2 rather than 1 in cases like two archive names shows the arguments are
    // checked before any file is opened.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", "x.lzh"},
        {"list"},
        {"list", "a.lzh", "b.lzh"},
        {"extract", "a.lzh", "-C"},
        {"extract", "a.lzh", "--bogus"},
        {"list", "--codepage", "no-such-charset-at-all", "a.lzh"},
        {"build", "-o", "out.exe", "--stub", "s.exe"},
        {"build", "-o", "o", "--stub", "s", "--archive", "a", "--start-menu", "256"},
        {"build", "-o", "o", "--stub", "s", "--archive", "a", "--desktop", "x"},
    };
    for (const auto& args : cases) {
        std::string output;
        EXPECT_EQ(Kivosfx(args, &output), 2) << testing::PrintToString(args);
        EXPECT_TRUE(Contains(output, "usage:")) << output;
    }
    std::string help;
    // --help is not an error: it exits with 0, and its text names the build command.
    EXPECT_EQ(Kivosfx({"--help"}, &help), 0);
    EXPECT_TRUE(Contains(help, "kivosfx build"));
}

TEST_F(Cli, BuildListExtractRoundTrip) {
    // Three entries are used: a level-2 directory, a level-2 file and a level-0 file. Listing and
    // extraction therefore meet more than one header level.
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).Path("docs/").Directory().Entry(),
        Stored("docs/readme.txt", "read me\n"),
        Stored("setup.exe", "not really a program", 0),
    });
    kivo_test::WriteFileBytes(dir / "payload.lzh", archive);
    kivo_test::WriteFileBytes(dir / "stub.exe", DummyStub(30000));

    std::string output;
    // --program-files sets the base folder flag. The numbers for start menu, desktop and send-to
    // appear together as Options(3, 2, 1) below. The title carries non-ASCII text, to check that
    // it survives into the UTF-16 settings.
    ASSERT_EQ(Kivosfx({"build", "-o", Path("setup-sfx.exe"), "--stub", Path("stub.exe"), "--archive",
                       Path("payload.lzh"), "--title", "デモ Setup", "--folder", "Demo", "--program-files",
                       "--target", "setup.exe", "--start-menu", "3", "--desktop", "2", "--send-to", "1",
                       "--run", "docs/readme.txt", "--shortcut-name", "Demo"},
                      &output),
              0)
        << output;

    Bytes image = kivo_test::ReadFileBytes(dir / "setup-sfx.exe");
    // The expected settings block mirrors the command line field by field.
    Bytes expectedBlock = kivo_test::SettingsBlockBuilder()
                              .Title(u"デモ Setup")
                              .ProgramFilesBase(1)
                              .DefaultFolder(u"Demo")
                              .ShortcutTarget(u"setup.exe")
                              .Options(3, 2, 1)
                              .RunFile(u"docs/readme.txt")
                              .ShortcutName(u"Demo")
                              .Build();
    // The image is compared byte for byte: stub, then settings block, then the archive unchanged,
    // as MakeSfxImage lays them out.
    EXPECT_EQ(image, kivo_test::MakeSfxImage(DummyStub(30000), expectedBlock, archive));

    // The listing reads the settings back from the built program. The start menu value 3 is shown
    // as changeable and the desktop value 2 as fixed. The entry count includes the directory
    // entry, whose method shows as -lhd-.
    ASSERT_EQ(Kivosfx({"list", Path("setup-sfx.exe")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "デモ Setup")) << output;
    EXPECT_TRUE(Contains(output, "Demo (under Program Files)")) << output;
    EXPECT_TRUE(Contains(output, "3 (wanted, changeable)")) << output;
    EXPECT_TRUE(Contains(output, "2 (wanted, fixed)")) << output;
    EXPECT_TRUE(Contains(output, "-lhd-")) << output;
    EXPECT_TRUE(Contains(output, "docs/readme.txt")) << output;
    EXPECT_TRUE(Contains(output, "3 entries")) << output;

    // test checks every entry and writes nothing: 3 entries, none failed.
    ASSERT_EQ(Kivosfx({"test", Path("setup-sfx.exe")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "3 entries tested, 0 failed")) << output;

    // Extract from the program and from the plain archive: the same tree.
    ASSERT_EQ(Kivosfx({"extract", Path("setup-sfx.exe"), "-C", Path("out/a/b")}, &output), 0) << output;
    // With no -C the tool extracts into its working directory, here the test folder. That is why
    // docs/readme.txt shows up directly under dir.
    ASSERT_EQ(Kivosfx({"extract", "payload.lzh"}, &output, Path("")), 0) << output;
    // Only files are compared; the docs/ directory entry yields no file of its own.
    std::map<std::string, Bytes> expected = {
        {"docs/readme.txt", kivo_test::ToBytes("read me\n")},
        {"setup.exe", kivo_test::ToBytes("not really a program")},
    };
    // out/a/b did not exist before; the successful extract created all three levels.
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "out/a/b"), expected);
    EXPECT_TRUE(fs::exists(dir / "docs/readme.txt"));
}

TEST_F(Cli, BuildWithoutSettingsAndRefusals) {
    // A one-entry archive is paired with stubs of 38400 and 38401 bytes, one on each side of the
    // largest stub that build accepts. The 100 repeated bytes are not an archive at all.
    Bytes archive = kivo_test::LhaArchive({Stored("a.txt", "a")});
    kivo_test::WriteFileBytes(dir / "a.lzh", archive);
    kivo_test::WriteFileBytes(dir / "stub.exe", DummyStub(38400));
    kivo_test::WriteFileBytes(dir / "big-stub.exe", DummyStub(38401));
    kivo_test::WriteFileBytes(dir / "junk.lzh", Bytes(100, 0x33));

    std::string output;
    ASSERT_EQ(Kivosfx({"build", "-o", Path("plain.exe"), "--stub", Path("stub.exe"), "--archive",
                       Path("a.lzh"), "--no-settings"},
                      &output),
              0);
    Bytes image = kivo_test::ReadFileBytes(dir / "plain.exe");
    // The layout is 38400 stub bytes, one byte where a settings block would go, then the archive.
    // That byte at offset 38400 is zero, and list then reports no settings.
    ASSERT_EQ(image.size(), 38400u + 1 + archive.size());
    EXPECT_EQ(image[38400], 0);
    ASSERT_EQ(Kivosfx({"list", Path("plain.exe")}, &output), 0);
    EXPECT_TRUE(Contains(output, "Settings: none")) << output;

    // A stub one byte over 38400 fails with exit 1, the message names its size, and no output file
    // is left behind.
    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("big-stub.exe"), "--archive", Path("a.lzh")},
                      &output),
              1);
    EXPECT_TRUE(Contains(output, "38401")) << output;
    EXPECT_FALSE(fs::exists(dir / "x.exe"));

    // A 256-character title is an argument error (exit 2), and the message gives the limit of 255.
    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("stub.exe"), "--archive", Path("a.lzh"),
                       "--title", std::string(256, 't')},
                      &output),
              2);
    EXPECT_TRUE(Contains(output, "at most 255")) << output;

    // Bytes that do not parse as LHA fail the build with 1 and leave no output.
    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("stub.exe"), "--archive", Path("junk.lzh")},
                      &output),
              1);
    EXPECT_TRUE(Contains(output, "not a readable LHA archive")) << output;
    EXPECT_FALSE(fs::exists(dir / "x.exe"));

    // Damage after a good entry: built, with a warning.
    Bytes tail = archive;
    tail.back() = 0x33;  // a header that cannot be read in place of the end
    tail.push_back(1);
    kivo_test::WriteFileBytes(dir / "tail.lzh", tail);
    // The first entry is intact, so the build goes ahead. It exits with 0 and prints a warning
    // instead of refusing.
    EXPECT_EQ(Kivosfx({"build", "-o", Path("t.exe"), "--stub", Path("stub.exe"), "--archive", Path("tail.lzh")},
                      &output),
              0);
    EXPECT_TRUE(Contains(output, "warning:")) << output;
    EXPECT_TRUE(fs::exists(dir / "t.exe"));
    // A stub that does not exist is a failure (1), not a usage error, and again no image is
    // written.
    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("missing.exe"), "--archive", Path("a.lzh")},
                      &output),
              1);
    EXPECT_FALSE(fs::exists(dir / "x.exe"));
}

TEST_F(Cli, DamagedArchivesExitWithOne) {
    // The middle entry's stored CRC is forced to 1, so it disagrees with its data; the entries
    // around it are sound.
    Bytes corrupt = kivo_test::LhaArchive({
        Stored("good.txt", "good"),
        LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(kivo_test::ToBytes("bad")).Crc(1).Entry(),
        Stored("after.txt", "after"),
    });
    kivo_test::WriteFileBytes(dir / "corrupt.lzh", corrupt);
    std::string output;
    // test reports the CRC error but still goes through all three entries, then exits with 1.
    EXPECT_EQ(Kivosfx({"test", Path("corrupt.lzh")}, &output), 1);
    EXPECT_TRUE(Contains(output, "CRC error")) << output;
    EXPECT_TRUE(Contains(output, "3 entries tested, 1 failed")) << output;

    // extract, unlike test, stops at the damaged entry: it prints the damaged-file message for
    // bad.txt and never writes after.txt.
    EXPECT_EQ(Kivosfx({"extract", Path("corrupt.lzh"), "-C", Path("out")}, &output), 1);
    EXPECT_TRUE(Contains(output, "ファイル bad.txt が壊れています。")) << output;
    EXPECT_FALSE(fs::exists(dir / "out/after.txt"));

    // Cut to its first 40 bytes, the two-entry archive ends partway through. Listing it says
    // damaged and exits with 1, and extracting it also exits with 1.
    Bytes cut = kivo_test::Truncated(kivo_test::LhaArchive({Stored("a.txt", "a"), Stored("b.txt", "b")}), 40);
    kivo_test::WriteFileBytes(dir / "cut.lzh", cut);
    EXPECT_EQ(Kivosfx({"list", Path("cut.lzh")}, &output), 1);
    EXPECT_TRUE(Contains(output, "damaged")) << output;

    // A missing archive gives exit 1 and the message cannot open.
    EXPECT_EQ(Kivosfx({"list", Path("missing.lzh")}, &output), 1);
    EXPECT_TRUE(Contains(output, "cannot open")) << output;
    EXPECT_EQ(Kivosfx({"extract", Path("cut.lzh"), "-C", Path("cut-out")}, &output), 1);
}

TEST_F(Cli, InterruptActsLikeTheAbortButton) {
    // The first entry is 3 MiB (3 << 20). The test checks that none of it, and nothing of
    // later.txt, reaches the disk.
    Bytes archive = kivo_test::LhaArchive({
        Stored("big.bin", std::string(3 << 20, 'b')),
        Stored("later.txt", "later"),
    });
    kivo_test::WriteFileBytes(dir / "big.lzh", archive);
    fs::create_directories(dir / "out");

    // The tool names each entry on standard output before extracting it. A
    // full pipe holds it at the first name: it is then interrupted, exactly
    // before any data of that entry is written.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The write end is non-blocking only while filling. Writes of 4096 bytes go in until the pipe
    // is full and write fails. The end then goes back to blocking, so the child's write waits
    // instead of failing.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::string filler(4096, 'f');
    while (write(fds[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);

    // The child points its standard output at the full pipe, drops the read end, moves into out
    // and runs extract -v. Exit code 127 marks a failed chdir or exec.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        if (chdir((dir / "out").c_str()) != 0) _exit(127);
        execl(kTool.c_str(), kTool.c_str(), "extract", "-v", (dir / "big.lzh").c_str(), (char*)nullptr);
        _exit(127);
    }
    // The parent closes its copy of the write end, so the reads below see end of file once the
    // child exits.
    close(fds[1]);
    WaitUntilBlockedInWrite(child);
    // SIGINT is sent only once the child sits in write, so it arrives while the first entry's name
    // is still waiting for room in the pipe.
    kill(child, SIGINT);
    // Draining the pipe lets the child's blocked write complete, so the child is not left waiting
    // for room before it can exit.
    std::string drained;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) drained.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // After an interrupt the tool exits with 130, which is 128 plus SIGINT's number 2. The empty
    // out folder shows that no partial file stayed.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(kivo_test::ListTree(dir / "out").empty()) << "partial file left behind";
}

TEST_F(Cli, CodePageChoosesHowNamesConvert) {
    // The test is skipped unless KIVO_SKIP_WITHOUT_JAVA finds what JavaArchive needs.
    KIVO_SKIP_WITHOUT_JAVA();
    kivo_test::JavaEntry entry;
    entry.name = "日本語/表.txt";
    entry.data = kivo_test::ToBytes("sjis");
    entry.method = "-lh0-";
    Bytes archive = kivo_test::JavaArchive({entry}, "MS932");
    kivo_test::WriteFileBytes(dir / "sjis.lzh", archive);

    std::string output;
    // With --codepage 932 the stored names are decoded as that code page. The folder and file come
    // out with the UTF-8 names written in this source.
    ASSERT_EQ(Kivosfx({"extract", "--codepage", "932", Path("sjis.lzh"), "-C", Path("cp932")}, &output), 0)
        << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "cp932"), (std::vector<std::string>{"日本語/", "日本語/表.txt"}));

    // Without it, in the C locale, the bytes that do not convert are kept as
    // they are: the same bytes a byte-preserving extractor writes. (A name
    // whose second byte is 0x5C, like 表, needs the right code page: read
    // alone, that byte is a backslash.)
    entry.name = "日本語/名前.txt";
    kivo_test::WriteFileBytes(dir / "sjis2.lzh", kivo_test::JavaArchive({entry}, "MS932"));
    // LC_ALL=C is set only around this one run, which inherits it. It is removed right after, so
    // later tests see the old locale.
    setenv("LC_ALL", "C", 1);
    int rc = Kivosfx({"extract", Path("sjis2.lzh"), "-C", Path("raw")}, &output);
    unsetenv("LC_ALL");
    ASSERT_EQ(rc, 0) << output;
    std::vector<std::string> raw = kivo_test::ListTree(dir / "raw");
    // One folder and one file come out, and their names must equal the raw bytes below exactly.
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0], "\x93\xfa\x96\x7b\x8c\xea/");
    EXPECT_EQ(raw[1], "\x93\xfa\x96\x7b\x8c\xea/\x96\xbc\x91\x4f.txt");
}

TEST_F(Cli, ThreadsChangeNothingButSpeed) {
    // Many entries of several methods and sizes, one past the size decoded
    // ahead, a damaged one in the middle, and an unknown method.
    std::vector<Bytes> entries;
    // Forty stored entries, each filled with one letter. They start at 100 bytes and grow by 37,
    // so the last holds 100 + 39 * 37 = 1543 bytes.
    for (int i = 0; i < 40; ++i) {
        entries.push_back(Stored("s/" + std::to_string(i) + ".txt", std::string(100 + i * 37, char('a' + i % 26))));
    }
    Bytes archive;
    for (const Bytes& e : entries) archive.insert(archive.end(), e.begin(), e.end());
    // The tail adds an entry with the unknown method -lh8-, a 3 MiB file and a short last file,
    // then the archive end.
    Bytes tail = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).Method("-lh8-").Path("odd.bin").Data({1}).OriginalSize(1).Entry(),
        Stored("big.bin", std::string(3 << 20, 'B')),
        Stored("last.txt", "last"),
    });
    archive.insert(archive.end(), tail.begin(), tail.end());
    kivo_test::WriteFileBytes(dir / "many.lzh", archive);

    std::string out1, out2;
    // The same extraction with one thread and with four must print the same -v lines and write the
    // same files.
    ASSERT_EQ(Kivosfx({"extract", Path("many.lzh"), "-C", Path("one"), "-j", "1", "-v"}, &out1), 0) << out1;
    ASSERT_EQ(Kivosfx({"extract", Path("many.lzh"), "-C", Path("four"), "-j", "4", "-v"}, &out2), 0) << out2;
    EXPECT_EQ(out1, out2);
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "one"), kivo_test::ReadTreeFiles(dir / "four"));
    // 42 files: the 40 small ones, big.bin and last.txt. odd.bin is skipped.
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "one").size(), 42u);

    // test with 1 thread and with 3 threads must print the same report.
    ASSERT_EQ(Kivosfx({"test", Path("many.lzh"), "-j", "1"}, &out1), 0) << out1;
    ASSERT_EQ(Kivosfx({"test", Path("many.lzh"), "-j", "3"}, &out2), 0) << out2;
    EXPECT_EQ(out1, out2);
}

TEST_F(Cli, ThreadsStopAtTheFirstFailureLikeOne) {
    KIVO_SKIP_WITHOUT_JAVA();
    std::vector<kivo_test::JavaEntry> java;
    // Thirty entries of text-like data, growing by 300 bytes each, alternate -lh1- for even and
    // -lh5- for odd indices. For example, entry 10 uses -lh1- and holds 5000 + 3000 = 8000 bytes.
    for (int i = 0; i < 30; ++i) {
        kivo_test::JavaEntry e;
        e.name = "f" + std::to_string(i) + ".txt";
        e.data = kivo_test::TextLikeBytes(5000 + 300 * i, static_cast<uint32_t>(i));
        e.method = i % 2 ? "-lh5-" : "-lh1-";
        java.push_back(e);
    }
    Bytes archive = kivo_test::JavaArchive(java);
    // Spoil the data of entry 10: its CRC no longer matches.
    std::string name = "f10.txt";
    // Finds the first place the name f10.txt occurs in the archive bytes, which is inside that
    // entry's header.
    auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end());
    ASSERT_NE(at, archive.end());
    // Two bytes 200 past the start of the name are flipped with 0x5A and 0xA5. The test expects
    // this to break f10's check.
    size_t spoil = static_cast<size_t>(at - archive.begin()) + 200;
    archive[spoil] ^= 0x5A;
    archive[spoil + 1] ^= 0xA5;
    kivo_test::WriteFileBytes(dir / "spoilt.lzh", archive);

    std::map<std::string, Bytes> single;
    // Runs once with one thread and once with four, each into its own folder that already holds an
    // old f20.txt.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        std::string target = Path(std::string("out") + threads);
        fs::create_directories(target);
        // A file after the damaged entry must keep its old contents.
        kivo_test::WriteFileBytes(fs::path(target) / "f20.txt", kivo_test::ToBytes("old"));
        std::string output;
        // Both runs exit with 1 and name f10.txt in the damaged-file message.
        EXPECT_EQ(Kivosfx({"extract", Path("spoilt.lzh"), "-C", target, "-j", threads}, &output), 1);
        EXPECT_TRUE(Contains(output, "ファイル f10.txt が壊れています。")) << output;
        std::map<std::string, Bytes> files = kivo_test::ReadTreeFiles(target);
        // f0..f9 and the old f20, and f10 as far as the damage lets it be
        // written; never anything after it.
        EXPECT_GE(files.size(), 11u);
        // f20 still reads old, which shows that nothing was written past the damage; f11 must be
        // absent for the same reason.
        EXPECT_EQ(files["f20.txt"], kivo_test::ToBytes("old"));
        EXPECT_EQ(files["f9.txt"], java[9].data);
        EXPECT_EQ(files.count("f11.txt"), 0u);
        // The first pass records its tree; the second must match it exactly, including however
        // much of f10 was written.
        if (single.empty()) {
            single = files;
        } else {
            EXPECT_TRUE(files == single) << "threads changed what was written";
        }
    }
}
