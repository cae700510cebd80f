/*
 * Runs the engine's RunExtraction on LHA archives built in memory. Each test checks the files left
 * behind, the calls its RecordingHost saw, and the SfxApp's errorFlag, archiveDamaged and progress
 * fields. The Extraction fixture makes a fresh dest folder the current directory, since the engine
 * writes entry paths relative to it. It also fixes TZ at UTC0, so file times compare as plain
 * numbers. Run keeps the AppOnBytes in fixture so app and host() can be read afterwards; tests
 * that need a hook or a limit build it themselves first.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "lha/header.h"
#include "extract/extraction.h"
#include "engine_fixture.h"
#include "extract/destination.h"
#include "test_text.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;

namespace {

// Extracts an archive with the engine's worker into a fresh folder that is
// the current directory meanwhile.
class Extraction : public ::testing::Test {
protected:
    kivo_test::TempDir work;
    fs::path destination;
    std::unique_ptr<AppOnBytes> fixture;
    fs::path previous;

    void SetUp() override {
        // The old directory is kept so TearDown can return there before the temporary folder is
        // removed.
        previous = fs::current_path();
        destination = work / "dest";
        fs::create_directories(destination);
        fs::current_path(destination);
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        fs::current_path(previous);
        // TZ is removed, not restored to any earlier value.
        unsetenv("TZ");
        tzset();
    }

    SfxApp& Run(const Bytes& archive) {
        // Replaces any earlier fixture, destroying it before the new archive runs.
        fixture = std::make_unique<AppOnBytes>(archive);
        RunExtraction(fixture->app);
        return fixture->app;
    }
    RecordingHost& host() { return fixture->host; }
    std::vector<std::string> Tree() { return kivo_test::ListTree(destination); }
    Bytes Read(const std::string& name) { return kivo_test::ReadFileBytes(destination / name); }
};

// Same helper as in the command-line tests, but it takes raw bytes.
Bytes Stored(const std::string& path, const Bytes& data, uint8_t level = 2) {
    return LhaHeaderBuilder().Level(level).Path(path).StoredData(data).Entry();
}

}  // namespace

TEST_F(Extraction, StoredEntriesWithFoldersAndTimes) {
    Bytes a = kivo_test::TextLikeBytes(5000, 1);
    Bytes b = kivo_test::NoiseBytes(2049, 2);
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).Path("dir/").Directory().Entry(),
        LhaHeaderBuilder().Level(2).Path("dir/a.txt").StoredData(a).RawTime(1500000000).Entry(),
        LhaHeaderBuilder().Level(0).BaseName("sub\\b.bin").StoredData(b).Entry(),
        LhaHeaderBuilder().Level(1).Path("c.txt").StoredData({}).Entry(),
    });
    SfxApp& app = Run(archive);
    // Times first: reading the files would move their access times.
    struct stat info;
    ASSERT_EQ(stat((destination / "dir/a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1500000000);
    EXPECT_EQ(info.st_atime, 1500000000);
    EXPECT_EQ(host().ends, 1);
    EXPECT_FALSE(host().aborted);
    EXPECT_EQ(app.errorFlag, 0);
    // Names reach the host as stored, backslash included. On disk, the level-0 name sub\b.bin
    // becomes a folder sub holding b.bin.
    EXPECT_EQ(host().names, (std::vector<std::u16string>{u"dir/", u"dir/a.txt", u"sub\\b.bin", u"c.txt"}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"c.txt", "dir/", "dir/a.txt", "sub/", "sub/b.bin"}));
    EXPECT_EQ(Read("dir/a.txt"), a);
    EXPECT_EQ(Read("sub/b.bin"), b);
    EXPECT_TRUE(Read("c.txt").empty());
    EXPECT_EQ(app.progress.done, app.progress.total);
    // 7049 = 5000 + 2049 + 0 bytes of file data; the directory entry adds nothing.
    EXPECT_EQ(app.progress.total, 7049u);
    ASSERT_FALSE(host().positions.empty());
    EXPECT_EQ(host().positions.back(), 100u);
    // After a normal finish, no output file is still marked as in progress.
    EXPECT_TRUE(app.currentOutput.IsEmpty());
}

TEST_F(Extraction, FolderWithoutItsOwnEntryIsCreated) {
    // Both parent folders come from the entry's path alone.
    Run(kivo_test::LhaArchive({Stored("top/inner/f.txt", kivo_test::ToBytes("f"))}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"top/", "top/inner/", "top/inner/f.txt"}));
    EXPECT_EQ(fixture->app.errorFlag, 0);
}

TEST_F(Extraction, UnknownMethodIsSkippedSilently) {
    // -lh8- is a method the engine does not decode. The entry is announced, skipped without a
    // warning, and extraction carries on.
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).Method("-lh8-").Path("skip.bin").Data({1, 2, 3}).OriginalSize(3).Entry(),
        Stored("kept.txt", kivo_test::ToBytes("kept")),
    });
    SfxApp& app = Run(archive);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"kept.txt"}));
    EXPECT_EQ(app.errorFlag, 0);
    EXPECT_TRUE(host().warnings.empty());
    EXPECT_EQ(host().names.size(), 2u);
}

TEST_F(Extraction, CorruptEntryStopsAndStays) {
    Bytes archive = kivo_test::LhaArchive({
        Stored("one.txt", kivo_test::ToBytes("one")),
        LhaHeaderBuilder().Level(2).Path("two.txt").StoredData(kivo_test::ToBytes("two")).Crc(0x1234).Entry(),
        Stored("three.txt", kivo_test::ToBytes("three")),
    });
    SfxApp& app = Run(archive);
    EXPECT_EQ(app.errorFlag, 1);
    EXPECT_EQ(host().ends, 1);
    EXPECT_FALSE(host().aborted);
    ASSERT_EQ(host().warnings.size(), 1u);
    EXPECT_EQ(host().warnings[0], u"ファイル two.txt が壊れています。");
    // two.txt stays on disk even though it failed the check, and nothing after it is written.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(host().names.size(), 2u);  // the third is never announced
}

TEST_F(Extraction, EntryWithoutCrcIsNeverCorrupt) {
    // A level-0 entry built with Tail(20) must extract with no CRC complaint.
    Bytes entry = LhaHeaderBuilder().Level(0).Path("n.txt").StoredData(kivo_test::ToBytes("abc")).Tail(20).Entry();
    SfxApp& app = Run(kivo_test::LhaArchive({entry}));
    EXPECT_EQ(app.errorFlag, 0);
    EXPECT_EQ(Read("n.txt"), kivo_test::ToBytes("abc"));
}

TEST_F(Extraction, UnknownHeaderAfterFirstEntryEndsLikeTheEnd) {
    Bytes archive = kivo_test::LhaArchive({
        Stored("first.txt", kivo_test::ToBytes("1")),
        LhaHeaderBuilder().Level(0).Path("bad").StoredData({1}).Tail(21).Entry(),
        Stored("never.txt", kivo_test::ToBytes("2")),
    });
    SfxApp& app = Run(archive);
    EXPECT_EQ(app.errorFlag, 0);
    // Stopping at an unreadable header after a good entry is not an error. errorFlag stays 0,
    // archiveDamaged is set, and the host gets a single Unknown header error.
    EXPECT_EQ(app.archiveDamaged, 1);
    EXPECT_EQ(host().errors, (std::vector<std::u16string>{u"Unknown header"}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"first.txt"}));
    EXPECT_FALSE(host().aborted);
}

TEST_F(Extraction, ExistingFileIsReplacedAndFolderClashWarns) {
    // f.txt starts with 10000 bytes; the 3-byte entry must replace it entirely, not just overwrite
    // its start.
    kivo_test::WriteFileBytes(destination / "f.txt", Bytes(10000, 'o'));
    fs::create_directories(destination / "d");
    // clash.txt is made a folder, so the file entry of that name cannot be written.
    fs::create_directories(destination / "clash.txt");
    Bytes archive = kivo_test::LhaArchive({
        Stored("f.txt", kivo_test::ToBytes("new")),
        LhaHeaderBuilder().Level(2).Path("d/").Directory().Entry(),
        Stored("clash.txt", kivo_test::ToBytes("x")),
        Stored("after.txt", kivo_test::ToBytes("y")),
    });
    SfxApp& app = Run(archive);
    EXPECT_EQ(Read("f.txt"), kivo_test::ToBytes("new"));
    // Both the directory entry d/ and the file clash.txt warn about a folder of the same name, and
    // extraction ends before after.txt.
    ASSERT_EQ(host().warnings.size(), 2u);
    EXPECT_EQ(host().warnings[0], u"d/ を解凍できません。同名のフォルダが存在します。");
    EXPECT_EQ(host().warnings[1], u"clash.txt を解凍できません。同名のフォルダが存在します。");
    EXPECT_TRUE(host().lastErrors.empty());  // one message for one cause
    EXPECT_EQ(app.errorFlag, 1);
    EXPECT_FALSE(fs::exists(destination / "after.txt"));
}

TEST_F(Extraction, UnopenableOutputShowsTheSystemText) {
    // blocker is a plain file, so blocker/f.txt cannot be created.
    kivo_test::WriteFileBytes(destination / "blocker", Bytes{1});
    SfxApp& app = Run(kivo_test::LhaArchive({Stored("blocker/f.txt", kivo_test::ToBytes("x"))}));
    EXPECT_EQ(app.errorFlag, 1);
    ASSERT_EQ(host().lastErrors.size(), 1u);
    EXPECT_FALSE(host().lastErrors[0].empty());
}

TEST_F(Extraction, HostileNamesStayInsideTheDestination) {
    const char* names[] = {
        "../escape1.txt", "/tmp/escape2.txt", "..\\escape3.txt", "a/../../escape4.txt",
        "C:\\escape5.txt", "\\\\server\\share\\escape6.txt", "x/.. /escape7.txt", ".../escape8.txt",
        "sub/..\\..\\escape9.txt", "d:..\\escape10.txt",
    };
    std::vector<Bytes> entries;
    for (const char* name : names) {
        // Each name appears twice: once as a level-0 base name and once as a level-2 UTF-16 name
        // extension.
        entries.push_back(LhaHeaderBuilder().Level(0).BaseName(name).StoredData(kivo_test::ToBytes(name)).Entry());
        entries.push_back(LhaHeaderBuilder()
                              .Level(2)
                              .Utf16NameExtension(std::u16string(name, name + std::strlen(name)))
                              .StoredData(kivo_test::ToBytes(name))
                              .Entry());
    }
    Bytes archive;
    for (const Bytes& e : entries) archive.insert(archive.end(), e.begin(), e.end());
    // One zero byte ends the archive, because these entries are joined by hand rather than through
    // LhaArchive.
    archive.push_back(0);
    Run(archive);
    // Nothing beside the destination folder, nothing in /tmp from us.
    std::vector<std::string> outside = kivo_test::ListTree(work.path());
    for (const std::string& entry : outside) {
        EXPECT_EQ(entry.rfind("dest/", 0), 0u) << entry;
    }
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(fs::exists("/tmp/escape" + std::to_string(i) + ".txt"));
    }
    // Hostile names are rewritten to land inside dest rather than rejected: there is no error, and
    // some files were written.
    EXPECT_EQ(fixture->app.errorFlag, 0);
    EXPECT_FALSE(kivo_test::ReadTreeFiles(destination).empty());
}

TEST_F(Extraction, AbortDuringSecondEntryRemovesOnlyThatFile) {
    Bytes big = kivo_test::NoiseBytes(1 << 20, 3);
    Bytes archive = kivo_test::LhaArchive({
        Stored("first.txt", kivo_test::ToBytes("first")),
        Stored("big.bin", big),
        Stored("third.txt", kivo_test::ToBytes("third")),
    });
    fixture = std::make_unique<AppOnBytes>(archive);
    SfxApp& app = fixture->app;
    // "Press the button" once the second entry is under way.
    fixture->host.onProgress = [&](uint32_t position) {
        // first.txt is 5 bytes, so positions 10 to 89 fall inside big.bin, the 1 MiB second entry.
        // The abort removes big.bin, and third.txt is never announced.
        if (position >= 10 && position < 90) RequestAbort(app.progress);
    };
    RunExtraction(app);
    EXPECT_TRUE(host().aborted);
    EXPECT_EQ(host().ends, 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"first.txt"}));
    EXPECT_EQ(host().names.size(), 2u);
}

TEST_F(Extraction, FailedWriteFailsTheEntryWithTheSystemText) {
    // Files may not grow past 4 KiB: the write of a bigger entry fails.
    Bytes archive = kivo_test::LhaArchive({
        Stored("small.txt", kivo_test::ToBytes("fits")),
        Stored("large.bin", kivo_test::NoiseBytes(20000, 4)),
        Stored("later.txt", kivo_test::ToBytes("never")),
    });
    fixture = std::make_unique<AppOnBytes>(archive);
    SfxApp& app = fixture->app;
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit low = old;
    // The soft file size limit drops to 4096 bytes for this process only.
    low.rlim_cur = 4096;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    RunExtraction(app);
    // The limit and the handler are restored right after, so the rest of the run writes freely.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(app.errorFlag, 1);
    ASSERT_EQ(host().lastErrors.size(), 1u);
    // The host gets the system's text for the failed write. large.bin is removed and later.txt is
    // never written.
    EXPECT_EQ(host().lastErrors[0], u"File too large");
    EXPECT_TRUE(host().warnings.empty());  // not reported as a damaged archive
    EXPECT_EQ(Tree(), (std::vector<std::string>{"small.txt"}));
}

TEST_F(Extraction, AbortAfterLastEntryKeepsFinishedFiles) {
    Bytes archive = kivo_test::LhaArchive({Stored("done.txt", kivo_test::ToBytes("done"))});
    fixture = std::make_unique<AppOnBytes>(archive);
    RunExtraction(fixture->app);
    // The window's abort handler deletes currentOutput: it must name nothing now.
    EXPECT_TRUE(fixture->app.currentOutput.IsEmpty());
    EXPECT_TRUE(fs::exists(destination / "done.txt"));
}

TEST_F(Extraction, PrepareDestinationCreatesParentsOrSaysWhy) {
    SfxApp app;
    RecordingHost recorder;
    app.host = &recorder;
    fs::path deep = work / "x" / "y" / "z";
    std::string text = deep.string();
    WideString target(std::u16string(text.begin(), text.end()).c_str());
    // Creates x/y/z with all its parents and makes it the current directory.
    EXPECT_TRUE(PrepareDestination(app, target));
    EXPECT_EQ(fs::current_path(), deep);

    WideString empty(u"");
    // An empty path fails.
    EXPECT_FALSE(PrepareDestination(app, empty));
    kivo_test::WriteFileBytes(work / "file", Bytes{1});
    std::string blocked = (work / "file" / "sub").string();
    WideString blockedPath(std::u16string(blocked.begin(), blocked.end()).c_str());
    // A path below a regular file cannot be created. Each of the two failures adds one warning.
    EXPECT_FALSE(PrepareDestination(app, blockedPath));
    EXPECT_EQ(recorder.warnings, (std::vector<std::u16string>{u"フォルダを作成できません", u"フォルダを作成できません"}));
}
