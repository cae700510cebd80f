// The kivosfx command line: usage, build, and what each command says about
// archives that are damaged, not archives at all, or partly unreadable.
#include <gtest/gtest.h>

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

namespace {

// Every test below works inside the fixture's folder `dir`. It writes inputs there with `Write`,
// names them with `Path` and runs the tool through `Kivosfx`, which returns the exit status and
// fills the output string.
class Cli : public tool_test::ToolTest {};

}  // namespace

// Usage errors keep exit status 2 for themselves, apart from the 1 that later tests expect for
// failures while running. Each case pins the whole output, not a fragment, so any extra line or
// change of wording fails.
TEST_F(Cli, UsageErrorsExitWithTwo) {
    // One line naming the problem, one saying where the command's page is.
    const struct {
        std::vector<std::string> args;
        std::string problem;
        std::string page;  // the command whose --help is suggested ("" for the overview)
    } cases[] = {
        {{}, "no command given", ""},
        {{"frobnicate", "x.lzh"}, "unknown command 'frobnicate'", ""},
        {{"--frobnicate"}, "unknown option '--frobnicate'", ""},
        {{"list"}, "list needs an ARCHIVE", "list"},
        {{"test", "-j2"}, "test needs an ARCHIVE", "test"},
        {{"extract", "a.lzh", "-C"}, "option '-C' needs a value", "extract"},
        {{"extract", "a.lzh", "--bogus"}, "unknown option '--bogus'", "extract"},
        {{"create", "-o", "x.lzh", "-10", "d"}, "unknown option '-0' (in '-10')", "create"},
        {{"extract", "a.lzh", "-j", "0"}, "option '-j' needs a number of threads from 1 to 64, not '0'", "extract"},
        {{"test", "a.lzh", "-j", "many"}, "option '-j' needs a number of threads from 1 to 64, not 'many'", "test"},
        {{"list", "--codepage", "no-such-charset-at-all", "a.lzh"}, "unknown code page 'no-such-charset-at-all'",
         "list"},
        {{"build", "-o", "out.exe", "--stub", "s.exe"}, "build needs --archive FILE.lzh or the PATHs to put in",
         "build"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(Kivosfx(c.args, &output), 2) << testing::PrintToString(c.args);
        // Worked example: page "list" gives "kivosfx list --help", and an empty page gives the
        // general "kivosfx --help". The test builds the text the same way for every case.
        std::string help = c.page.empty() ? "kivosfx --help" : "kivosfx " + c.page + " --help";
        EXPECT_EQ(output, "kivosfx: " + c.problem + "\nTry '" + help + "' for more information.\n");
    }
    // The overview help itself is not an error: it exits 0, and it must mention the `build`
    // command.
    std::string help;
    EXPECT_EQ(Kivosfx({"--help"}, &help), 0);
    EXPECT_TRUE(Contains(help, "build"));
}

// Each case fails with status 1 and must carry the system's own wording, such as "Not a
// directory". The `ioctl` check catches the case where the error left by the terminal query is
// printed in its place.
TEST_F(Cli, TheSystemsReasonIsSaidAsItWasWhateverStandardErrorIs) {
    // Standard error is a pipe here: asking whether it is a terminal sets
    // an error of its own, which must not stand in for the real reason.
    Write("a.lzh", kivo_test::LhaArchive({Stored("a.txt", "a")}));
    // A valid archive and stub are needed so that every failure comes only from the output or
    // destination path.
    Write("stub.exe", DummyStub(30000));
    // "plain" is a regular file. Paths below it or into it produce "Not a directory", or the
    // tool's own "it is a file" message.
    Write("plain", ToBytes("a file, not a folder"));
    // `src` must exist so that `create` gets past its input and fails on the output path under
    // "plain".
    fs::create_directories(dir / "src");
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"extract", Path("a.lzh"), "-C", Path("plain/sub")}, "plain/sub: cannot create the folder: Not a directory"},
        {{"extract", Path("a.lzh"), "-C", Path("plain")}, "plain: cannot extract into it: it is a file, not a folder"},
        {{"list", Path("missing.lzh")}, "missing.lzh: cannot open: No such file or directory"},
        {{"create", "-o", Path("plain/x.lzh"), Path("src")}, "plain/x.lzh: cannot create: Not a directory"},
        {{"build", "-o", Path("no/x.exe"), "--stub", Path("stub.exe"), "--archive", Path("a.lzh")},
         "no/x.exe: cannot create: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string output;
        EXPECT_EQ(Kivosfx(c.args, &output), 1);
        EXPECT_TRUE(Contains(output, c.says)) << output;
        EXPECT_FALSE(Contains(output, "ioctl")) << output;
    }
}

// One archive goes through build, list, test and extract, and each step is checked against the
// next.
TEST_F(Cli, BuildListTestExtractRoundTrip) {
    Bytes archive = kivo_test::LhaArchive({
        Folder("docs/"),
        Stored("docs/readme.txt", "read me\n"),
        Stored("setup.exe", "not really a program", 0),
    });
    Write("payload.lzh", archive);
    Write("stub.exe", DummyStub(30000));

    std::string output;
    // The numbers given to `--start-menu`, `--desktop` and `--send-to` (3, 2, 1) go into the block
    // in that order, as `Options(3, 2, 1)`. `list` later shows them as "yes", "fixed-yes" and
    // "no". `--program-files` becomes `ProgramFilesBase(1)`, which `list` shows as "(under Program
    // Files)".
    ASSERT_EQ(Kivosfx({"build", "-o", Path("setup-sfx.exe"), "--stub", Path("stub.exe"), "--archive",
                       Path("payload.lzh"), "--title", "デモ Setup", "--folder", "Demo", "--program-files",
                       "--target", "setup.exe", "--start-menu", "3", "--desktop", "2", "--send-to", "1", "--run",
                       "docs/readme.txt", "--shortcut-name", "Demo"},
                      &output),
              0)
        << output;

    Bytes image = kivo_test::ReadFileBytes(dir / "setup-sfx.exe");
    Bytes expectedBlock = kivo_test::SettingsBlockBuilder()
                              .Title(u"デモ Setup")
                              .ProgramFilesBase(1)
                              .DefaultFolder(u"Demo")
                              .ShortcutTarget(u"setup.exe")
                              .Options(3, 2, 1)
                              .RunFile(u"docs/readme.txt")
                              .ShortcutName(u"Demo")
                              .Build();
    // The image must match byte for byte the stub, settings block and archive as `MakeSfxImage`
    // lays them out. A reordered field or a padding byte fails here.
    EXPECT_EQ(image, kivo_test::MakeSfxImage(DummyStub(30000), expectedBlock, archive));

    // `list` reads the settings back out of the built program, including the non-ASCII title,
    // before it shows the entries.
    ASSERT_EQ(Kivosfx({"list", Path("setup-sfx.exe")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "デモ Setup")) << output;
    EXPECT_TRUE(Contains(output, "Demo (under Program Files)")) << output;
    EXPECT_TRUE(Contains(output, "start menu:      yes\n")) << output;
    EXPECT_TRUE(Contains(output, "desktop:         fixed-yes\n")) << output;
    EXPECT_TRUE(Contains(output, "send to:         no\n")) << output;
    // `-lhd-` is the LHA method name for a folder entry, so the `docs/` folder appears as an entry
    // of its own.
    EXPECT_TRUE(Contains(output, "-lhd-")) << output;
    EXPECT_TRUE(Contains(output, "docs/readme.txt")) << output;
    // The count of 3 includes the folder entry as well as the two files.
    EXPECT_TRUE(Contains(output, "3 entries")) << output;

    ASSERT_EQ(Kivosfx({"test", Path("setup-sfx.exe")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "3 entries tested, 0 failed")) << output;

    // From the program into a folder that does not exist yet, and from the
    // plain archive into the current folder: the same tree.
    ASSERT_EQ(Kivosfx({"extract", Path("setup-sfx.exe"), "-C", Path("out/a/b")}, &output), 0) << output;
    EXPECT_EQ(output, "");  // nothing to say when all went well
    fs::create_directories(dir / "here");
    // The third argument is the working folder. With no `-C`, extraction lands in "here".
    ASSERT_EQ(Kivosfx({"extract", Path("payload.lzh")}, &output, Path("here")), 0) << output;
    std::map<std::string, Bytes> expected = {
        {"docs/readme.txt", ToBytes("read me\n")},
        {"setup.exe", ToBytes("not really a program")},
    };
    // `ReadTreeFiles` maps files only, so `docs/` shows only through the path of the file inside
    // it. Both sources must give the same two files.
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "out/a/b"), expected);
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "here"), expected);
}

TEST_F(Cli, BuildWithoutSettingsAndWhatItRefuses) {
    Bytes archive = kivo_test::LhaArchive({Stored("a.txt", "a")});
    Write("a.lzh", archive);
    // Only the stub size differs between these two: the test shows 38400 bytes accepted and 38401
    // refused.
    Write("stub.exe", DummyStub(38400));
    Write("big-stub.exe", DummyStub(38401));

    std::string output;
    ASSERT_EQ(Kivosfx({"build", "-o", Path("plain.exe"), "--stub", Path("stub.exe"), "--archive", Path("a.lzh"),
                       "--no-settings"},
                      &output),
              0)
        << output;
    Bytes image = kivo_test::ReadFileBytes(dir / "plain.exe");
    // Without settings, the layout is the stub, then one byte, then the archive unchanged. For
    // example, 38400 + 1 + archive size.
    ASSERT_EQ(image.size(), 38400u + 1 + archive.size());
    // The single byte between the stub and the archive is zero.
    EXPECT_EQ(image[38400], 0);
    ASSERT_EQ(Kivosfx({"list", Path("plain.exe")}, &output), 0);
    EXPECT_TRUE(Contains(output, "Settings: none")) << output;

    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("big-stub.exe"), "--archive", Path("a.lzh")},
                      &output),
              1);
    // The refusal has status 1 and the message names the stub's actual size.
    EXPECT_TRUE(Contains(output, "38401")) << output;
    // A 256-character title is a usage error (status 2), and the message gives 255 as the limit.
    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("stub.exe"), "--archive", Path("a.lzh"),
                       "--title", std::string(256, 't')},
                      &output),
              2);
    EXPECT_TRUE(Contains(output, "at most 255")) << output;
    EXPECT_EQ(Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("missing.exe"), "--archive", Path("a.lzh")},
                      &output),
              1);
    EXPECT_TRUE(Contains(output, "missing.exe: cannot open")) << output;
    // None of the three refused builds may leave a partial x.exe behind.
    EXPECT_FALSE(fs::exists(dir / "x.exe"));
}

TEST_F(Cli, BuildRefusesArchivesDamagedAnywhere) {
    Write("stub.exe", DummyStub(30000));
    Bytes good = kivo_test::LhaArchive({Stored("a.txt", "a"), Stored("b.txt", "b")});
    Bytes badTail = good;
    // The last byte of `good` is the end marker. Turning it into 0x33 and adding one more byte
    // leaves the start of a header that cannot be read.
    badTail.back() = 0x33;  // a header that cannot be read where the end byte was
    badTail.push_back(1);
    Bytes badChecksum = kivo_test::LhaArchive({Stored("a.txt", "a"), Stored("b.txt", "b", 1)});
    // The offset is the length of the first entry plus one, which lands on byte 1 of the second
    // (level-1) header, its checksum byte. The expected message places the damage "after entry 1".
    badChecksum[kivo_test::Stored("a.txt", "a").size() + 1] ^= 0x40;
    // Cutting 3 bytes reaches back into the last entry and must be refused. Cutting 1 byte removes
    // only the end marker, which the build accepts.
    struct Case {
        const char* name;
        Bytes archive;
        std::string says;
    } cases[] = {
        {"after its entries", badTail, "damaged archive"},
        {"a checksum in the second header", badChecksum, "damaged archive: a header's checksum does not match after entry 1"},
        {"cut inside its data", kivo_test::Truncated(good, good.size() - 3), "damaged archive"},
        {"without an end", kivo_test::Truncated(good, good.size() - 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = Write("in.lzh", c.archive);
        std::string output;
        // x.exe is removed before each case, so the `exists` check sees only what this run left.
        fs::remove(dir / "x.exe");
        int status = Kivosfx({"build", "-o", Path("x.exe"), "--stub", Path("stub.exe"), "--archive", input}, &output);
        // An empty `says` marks the one case that must succeed.
        if (c.says.empty()) {
            // The end of the file ends an archive too.
            EXPECT_EQ(status, 0) << output;
            continue;
        }
        EXPECT_EQ(status, 1) << output;
        EXPECT_TRUE(Contains(output, "in.lzh: " + c.says)) << output;
        EXPECT_FALSE(fs::exists(dir / "x.exe"));
    }
}

// Six kinds of non-archive input each go through all four commands, and each must exit 1 with the
// same wording.
TEST_F(Cli, WhatIsNoArchiveIsSaidSoByEveryCommand) {
    Write("stub.exe", DummyStub(30000));
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"zip", kivo_test::ZipFileBytes()},
        {"gzip", kivo_test::GzipFileBytes()},
        {"empty", Bytes{}},
        {"random", kivo_test::Concat({Bytes{0xA7}, kivo_test::NoiseBytes(5000, 11)})},
        {"text", ToBytes("hello, -lh5- world\n")},
        {"program", kivo_test::MakePeImage(kivo_test::NoiseBytes(3000, 2))},
    };
    for (const Case& c : cases) {
        std::string file = Write(std::string("file.") + c.name, c.file);
        // `build` is included so that it refuses such input with the same words as the reading
        // commands.
        const std::vector<std::vector<std::string>> commands = {
            {"list", file},
            {"test", file},
            {"extract", file, "-C", Path("out")},
            {"build", "-o", Path("x.exe"), "--stub", Path("stub.exe"), "--archive", file},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(c.name) + " " + command[0]);
            std::string output;
            EXPECT_EQ(Kivosfx(command, &output), 1) << output;
            // A program with nothing behind it is said to be one.
            std::string said = std::string(c.name) == "program" ? ": a Windows program with no archive behind it"
                                                                 : ": not an LHA archive";
            EXPECT_TRUE(Contains(output, "file." + std::string(c.name) + said)) << output;
        }
    }
    // No command may have produced the setup file. `out` may have been created, but it must hold
    // nothing.
    EXPECT_FALSE(fs::exists(dir / "x.exe"));
    EXPECT_TRUE(!fs::exists(dir / "out") || kivo_test::ListTree(dir / "out").empty());
}

TEST_F(Cli, ADamagedHeaderEndsTheArchiveWithAMessage) {
    // The XOR with 0x5A changes the byte at `at` in a copy of the entry. The offsets used are 1
    // (the level-0 checksum), 16 and 16.
    auto flipped = [](Bytes entry, size_t at) {
        entry[at] ^= 0x5A;
        return entry;
    };
    // The level-2 entry carries its header CRC in an extension, so flipping a byte must be caught
    // by CRC-16 rather than by a checksum.
    Bytes level2 = LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).HeaderCrcExtension().Entry();
    struct Case {
        const char* name;
        Bytes bad;
        std::string says;
    } cases[] = {
        {"level-0 checksum", flipped(Stored("bad.txt", "bad", 0), 1), "a header's checksum does not match"},
        {"level-1 checksum", flipped(Stored("bad.txt", "bad", 1), 16), "a header's checksum does not match"},
        {"level-2 header CRC", flipped(level2, 16), "a header's CRC-16 does not match"},
    };
    for (const Case& c : cases) {
        std::string archive = Write("h.lzh", kivo_test::LhaArchive({Stored("first.txt", "1"), c.bad,
                                                                   Stored("never.txt", "2")}));
        for (const char* command : {"list", "test", "extract"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            std::vector<std::string> args = {command, archive};
            if (std::string(command) == "extract") args.insert(args.end(), {"-C", Path(std::string("out-") + c.name)});
            std::string output;
            EXPECT_EQ(Kivosfx(args, &output), 1) << output;
            // "after entry 1" counts the entries read successfully before the damage: here only
            // first.txt.
            EXPECT_TRUE(Contains(output, "h.lzh: damaged archive: " + c.says + " after entry 1")) << output;
            // A damaged header ends the reading, so `never.txt` is neither listed nor extracted.
            EXPECT_FALSE(Contains(output, "never.txt")) << output;
        }
        // The extract run left first.txt and nothing else. The bad entry and everything after it
        // are absent.
        EXPECT_EQ(kivo_test::ListTree(dir / (std::string("out-") + c.name)), std::vector<std::string>{"first.txt"});
    }
}

TEST_F(Cli, DamagedDataIsNamedRemovedUnlessAskedAndTheRestIsExtracted) {
    std::string archive = Write("corrupt.lzh", kivo_test::LhaArchive({
        Stored("good.txt", "good"),
        LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).Crc(1).Entry(),
        Stored("after.txt", "after"),
    }));
    std::string output;
    EXPECT_EQ(Kivosfx({"test", archive}, &output), 1);
    EXPECT_TRUE(Contains(output, "bad.txt: damaged: its data's CRC-16 is")) << output;
    // The header's value is printed as four hex digits, so `Crc(1)` shows as "0001".
    EXPECT_TRUE(Contains(output, "the header says 0001")) << output;
    EXPECT_TRUE(Contains(output, "3 entries tested, 1 failed")) << output;

    EXPECT_EQ(Kivosfx({"extract", archive, "-C", Path("out")}, &output), 1);
    EXPECT_TRUE(Contains(output, "bad.txt: damaged: its data's CRC-16 is")) << output;
    EXPECT_TRUE(Contains(output, "; removed (--keep-damaged keeps such files)")) << output;
    // By default the damaged file is removed and the entries on both sides still come out.
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "out"),
              (std::map<std::string, Bytes>{{"after.txt", ToBytes("after")}, {"good.txt", ToBytes("good")}}));
    // Asked for, the damaged file stays as it came out.
    EXPECT_EQ(Kivosfx({"extract", archive, "-C", Path("kept"), "--keep-damaged"}, &output), 1);
    EXPECT_TRUE(Contains(output, "bad.txt: damaged: its data's CRC-16 is")) << output;
    EXPECT_TRUE(Contains(output, "; kept as written (--keep-damaged)")) << output;
    EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "kept"),
              (std::map<std::string, Bytes>{{"after.txt", ToBytes("after")},
                                            {"bad.txt", ToBytes("bad")},
                                            {"good.txt", ToBytes("good")}}));
    // Over files already there: those stay as they were, the damaged one
    // beside them, or nowhere.
    kivo_test::WriteFileBytes(dir / "kept" / "bad.txt", ToBytes("earlier"));
    // The kept damaged output goes to "bad.txt.damaged", and the existing file is not touched.
    EXPECT_EQ(Kivosfx({"extract", archive, "-C", Path("kept"), "--keep-damaged"}, &output), 1);
    EXPECT_TRUE(Contains(output, "; kept as bad.txt.damaged (--keep-damaged), the file already there left as it was"))
        << output;
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "kept" / "bad.txt"), ToBytes("earlier"));
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "kept" / "bad.txt.damaged"), ToBytes("bad"));
    // Without the flag, the damaged output is removed and the existing "earlier" file survives
    // again.
    EXPECT_EQ(Kivosfx({"extract", archive, "-C", Path("kept")}, &output), 1);
    EXPECT_TRUE(Contains(output, "; removed (--keep-damaged keeps such files)")) << output;
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "kept" / "bad.txt"), ToBytes("earlier"));

    // The archive is cut to 40 bytes. `list` reports it as damaged, and extract still exits 1.
    std::string cut = Write("cut.lzh", kivo_test::Truncated(kivo_test::LhaArchive({Stored("a.txt", "a"),
                                                                                    Stored("b.txt", "b")}), 40));
    EXPECT_EQ(Kivosfx({"list", cut}, &output), 1);
    EXPECT_TRUE(Contains(output, "cut.lzh: damaged archive")) << output;
    EXPECT_EQ(Kivosfx({"extract", cut, "-C", Path("cut-out")}, &output), 1);
    // A missing file exits 1 with the open failure as its message.
    EXPECT_EQ(Kivosfx({"list", Path("missing.lzh")}, &output), 1);
    EXPECT_TRUE(Contains(output, "missing.lzh: cannot open")) << output;
}

TEST_F(Cli, ExtractGoesOnAfterEveryEntryFailureThatLeavesTheArchiveReadable) {
    // Each failure of one entry, with entries before and after it: the
    // failure is named, the others come out, and the status is 1 at the end.
    fs::create_directories(dir / "clash/in-the-way.txt");
    const struct {
        const char* name;
        Bytes entry;
        std::string says;
        std::string destination;
    } cases[] = {
        {"a folder in the way", Stored("in-the-way.txt", "x"), "in-the-way.txt: not extracted: a folder of that name "
                                                               "is in the way", "clash"},
        {"a file whose name cleans to nothing",
         LhaHeaderBuilder().Level(2).OsId('U').NameExtension("..").StoredData(ToBytes("x")).Entry(),
         "..: refused: the name cannot be made safe to write", "refused"},
        {"an unknown method", LhaHeaderBuilder().Level(2).Method("-lh8-").Path("new.bin").Data({1}).OriginalSize(3)
                                  .Entry(),
         "new.bin: cannot be extracted: unsupported compression method -lh8-", "method"},
        {"a CRC mismatch", LhaHeaderBuilder().Level(2).Path("crc.txt").StoredData(ToBytes("crc")).Crc(1).Entry(),
         "crc.txt: damaged: its data's CRC-16 is", "crc"},
        {"data that ends too soon", LhaHeaderBuilder().Level(2).Path("short.txt").StoredData(ToBytes("abc"))
                                        .OriginalSize(10).Entry(),
         "short.txt: damaged: ", "short"},
    };
    // `one.lzh` is written again for each case, with the failing entry placed between two good
    // ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = Write("one.lzh", kivo_test::LhaArchive({Stored("before.txt", "1"), c.entry,
                                                                     Stored("after.txt", "2")}));
        // `-j 2` runs the decoding threads. The second run also extracts over the files the first
        // one left, and must give the same tree.
        for (const char* threads : {"1", "2"}) {
            std::string out = Path(c.destination);
            std::string output;
            EXPECT_EQ(Kivosfx({"extract", archive, "-C", out, "-j", threads}, &output), 1) << output;
            EXPECT_TRUE(Contains(output, c.says)) << output;
            // Nothing of the failed entry is left, whatever the threads.
            EXPECT_EQ(kivo_test::ReadTreeFiles(out),
                      (std::map<std::string, Bytes>{{"after.txt", ToBytes("2")}, {"before.txt", ToBytes("1")}}))
                << output;
        }
    }
}

TEST_F(Cli, UnsupportedMethodsAreNamedAndTheRestIsExtracted) {
    // Three method names the tool does not decode, each in a fresh archive.
    for (const char* method : {"-lh8-", "-lhx-", "-pm2-"}) {
        SCOPED_TRACE(method);
        std::string archive = Write("odd.lzh", kivo_test::LhaArchive({
            Stored("before.txt", "before"),
            LhaHeaderBuilder().Level(2).Method(method).Path("odd.bin").Data({1, 2, 3}).OriginalSize(9).Entry(),
            Stored("after.txt", "after"),
        }));
        std::string out = Path(std::string("out") + method);
        std::string output;
        EXPECT_EQ(Kivosfx({"extract", archive, "-C", out}, &output), 1);
        EXPECT_TRUE(Contains(output, std::string("odd.bin: cannot be extracted: unsupported compression method ") + method))
            << output;
        EXPECT_EQ(kivo_test::ListTree(out), (std::vector<std::string>{"after.txt", "before.txt"}));

        // `test` counts the entry as failed among 3.
        EXPECT_EQ(Kivosfx({"test", archive}, &output), 1);
        EXPECT_TRUE(Contains(output, std::string("unsupported compression method ") + method)) << output;
        EXPECT_TRUE(Contains(output, "3 entries tested, 1 failed")) << output;

        // `list` still exits 0 and shows the method name: an unsupported method is not a listing
        // error.
        EXPECT_EQ(Kivosfx({"list", archive}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, method)) << output;
    }
}

TEST_F(Cli, ExtractingTwiceIsSilentAndClashesSayWhich) {
    std::string archive = Write("app.lzh", kivo_test::LhaArchive({
        Folder("app/"),
        Folder("app/data/"),
        Stored("app/data/a.txt", "a"),
        LhaHeaderBuilder().Level(1).Path("app/empty/").StoredData({}).Entry(),
    }));
    std::string output;
    ASSERT_EQ(Kivosfx({"extract", archive, "-C", Path("out")}, &output), 0) << output;
    // Extracting the same tree again over itself still gives 0 and no output.
    ASSERT_EQ(Kivosfx({"extract", archive, "-C", Path("out")}, &output), 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_EQ(kivo_test::ListTree(dir / "out"),
              (std::vector<std::string>{"app/", "app/data/", "app/data/a.txt", "app/empty/"}));

    // Two clashes, one in each direction: a folder where a file goes, and a file where a folder
    // goes.
    fs::create_directories(dir / "clash/f.txt");
    kivo_test::WriteFileBytes(dir / "clash/d", ToBytes("a file"));
    std::string first = Write("f.lzh", kivo_test::LhaArchive({Stored("f.txt", "f")}));
    // Each clash exits 1 and names the entry with the kind of object in the way.
    EXPECT_EQ(Kivosfx({"extract", first, "-C", Path("clash")}, &output), 1);
    EXPECT_TRUE(Contains(output, "f.txt: not extracted: a folder of that name is in the way")) << output;
    std::string second = Write("d.lzh", kivo_test::LhaArchive({Folder("d/")}));
    EXPECT_EQ(Kivosfx({"extract", second, "-C", Path("clash")}, &output), 1);
    EXPECT_TRUE(Contains(output, "d/: folder not made: a file of that name is in the way")) << output;
}

TEST_F(Cli, FolderNamesOfEveryKindLandWhereTheySay) {
    std::string archive = Write("amiga.lzh", kivo_test::LhaArchive({
        // Amiga LhA: empty folders as empty stored entries named "dir/".
        LhaHeaderBuilder().Level(2).Path("empty/").StoredData({}).Entry(),
        LhaHeaderBuilder().Level(0).BaseName("old\\").StoredData({}).Entry(),
        // A folder part without its closing separator.
        LhaHeaderBuilder().Level(2).DirExtension("subdir\xFFsubdir2").NameExtension("hello.txt")
            .StoredData(ToBytes("hello")).Entry(),
    }));
    std::string output;
    ASSERT_EQ(Kivosfx({"extract", archive, "-C", Path("out")}, &output), 0) << output;
    // Every folder implied by a path is listed, not only the ones named by an entry of their own.
    EXPECT_EQ(kivo_test::ListTree(dir / "out"), (std::vector<std::string>{"empty/", "old/", "subdir/", "subdir/subdir2/",
                                                                          "subdir/subdir2/hello.txt"}));
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "out/subdir/subdir2/hello.txt"), ToBytes("hello"));
}

TEST_F(Cli, ABuiltSetupFileOpensInOtherArchivers) {
    // Other programs find the archive behind the stub by scanning for a
    // header: each must list every entry of the setup file, first to last,
    // as it lists the archive on its own.
    KIVO_SKIP_WITHOUT_JAVA();
    // The entries cover a folder, a default-method file, and stored files at levels 1 and 0. The
    // last entry only shows up if the peer scans to the end.
    std::vector<kivo_test::JavaEntry> entries(4);
    entries[0] = kivo_test::JavaDirectory("docs");
    entries[1].name = "docs/readme.txt";
    entries[1].data = kivo_test::TextLikeBytes(20000, 4);
    entries[2].name = "setup.exe";
    entries[2].data = kivo_test::NoiseBytes(5000, 3);
    entries[2].method = "-lh0-";
    entries[2].level = 1;
    entries[3].name = "last-entry.txt";
    entries[3].data = ToBytes("last");
    entries[3].method = "-lh0-";
    entries[3].level = 0;
    Write("payload.lzh", kivo_test::JavaArchive(entries));
    Write("stub.exe", DummyStub(30000));
    std::string output;
    ASSERT_EQ(Kivosfx({"build", "-o", Path("setup.exe"), "--stub", Path("stub.exe"), "--archive", Path("payload.lzh"),
                       "--title", "Setup", "--target", "setup.exe", "--start-menu", "3"},
                      &output),
              0)
        << output;
    struct Peer {
        const char* program;
        std::vector<std::string> args;
    } peers[] = {
        {"bsdtar", {"bsdtar", "-tf"}},
        {"lhasa", {"lhasa", "l"}},
        {"7zz", {"7zz", "l"}},
    };
    // Peers that are not installed are skipped. `ran` counts the ones that ran, and the test is
    // skipped only when none did.
    int ran = 0;
    for (const Peer& peer : peers) {
        if (!kivo_test::PeerAvailable(peer.program)) continue;
        ++ran;
        // Each peer lists the plain archive and the built program. The same names must appear in
        // both.
        for (const char* file : {"payload.lzh", "setup.exe"}) {
            SCOPED_TRACE(std::string(peer.program) + " " + file);
            std::vector<std::string> args = peer.args;
            args.push_back(Path(file));
            EXPECT_EQ(kivo_test::RunCommand(args, &output), 0) << output;
            // "readme.txt" is checked without its folder, so it matches however a peer prints
            // paths.
            for (const char* name : {"docs", "readme.txt", "setup.exe", "last-entry.txt"}) {
                EXPECT_TRUE(Contains(output, name)) << name << " in\n" << output;
            }
        }
    }
    if (ran == 0) KIVO_SKIP_MISSING("none of bsdtar, lhasa and 7zz is installed");
}

TEST_F(Cli, BuildWarnsOfNamesWindowsTakesForOne) {
    // Windows drops a level's trailing dots and spaces and ignores case:
    // each of these lands on an earlier entry, which the setup overwrites.
    Write("stub.exe", DummyStub(30000));
    // Each clash pairs a later name with an earlier one through dropped trailing dots or spaces,
    // or through case. "dir./x" meets "dir/" and "DIR/", which are only folders.
    std::string archive = Write("names.lzh", kivo_test::LhaArchive({
                                                 Stored("b.txt", "1"),
                                                 Stored("b.txt.", "2"),
                                                 Stored("b.txt ", "3"),
                                                 Stored("B.TXT", "4"),
                                                 Stored("sub/g.txt", "5"),
                                                 Stored("sub./g.txt", "6"),
                                                 Folder("dir/"),
                                                 Folder("DIR/"),
                                                 Stored("dir./x", "7"),
                                                 Stored("other.txt", "8"),
                                             }));
    std::string out, err;
    // `KivosfxSplit` keeps standard output and standard error apart. The warnings go to error, and
    // the build still exits 0.
    ASSERT_EQ(tool_test::KivosfxSplit({"build", "-o", Path("setup.exe"), "--stub", Path("stub.exe"), "--archive",
                                       archive, "--no-settings"},
                                      &out, &err),
              0)
        << err;
    // One exact warning line for each file that lands on an earlier file's name.
    const std::pair<const char*, const char*> same[] = {
        {"b.txt.", "b.txt"}, {"b.txt ", "b.txt"}, {"B.TXT", "b.txt"}, {"sub./g.txt", "sub/g.txt"}};
    for (const auto& pair : same) {
        EXPECT_TRUE(Contains(err, "warning: " + archive + ": " + pair.first + ": on Windows its name is the same as " +
                                      pair.second + "'s (the setup writes one over the other)\n"))
            << pair.first << "\n" << err;
    }
    // Two folders merely meet; a file in a folder of another spelling
    // lands beside nothing it would overwrite.
    EXPECT_EQ(tool_test::CountLines(err, "on Windows its name is the same as"), 4) << err;
    EXPECT_TRUE(fs::exists(dir / "setup.exe"));

    // Made from files, the walk says it once; the check does not repeat it.
    fs::create_directories(dir / "tree");
    kivo_test::WriteFileBytes(dir / "tree/a.txt", ToBytes("a"));
    kivo_test::WriteFileBytes(dir / "tree/A.TXT", ToBytes("A"));
    // Built from a folder holding "a.txt" and "A.TXT", the two clash once. Exactly one line must
    // say so, with no second report from the archive check.
    ASSERT_EQ(tool_test::KivosfxSplit({"build", "-o", Path("files.exe"), "--stub", Path("stub.exe"), "-C",
                                       dir.path().string(), "tree", "--no-settings"},
                                      &out, &err),
              0)
        << err;
    EXPECT_EQ(tool_test::CountLines(err, "the same as"), 1) << err;
}
