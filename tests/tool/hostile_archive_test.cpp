// Hostile archives, extracted by the tool as a user would: whatever an entry
// is named and whatever already lies in the destination, nothing may be
// written outside it, and every refusal names the entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "tool_fixture.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::ToBytes;
using tool_test::Contains;

namespace {

Bytes StoredUtf16(const std::string& name, const std::string& text) {
    return LhaHeaderBuilder().Level(2).Utf16NameExtension(std::u16string(name.begin(), name.end()))
        .StoredData(ToBytes(text)).Entry();
}

Bytes StoredLevel0(const std::string& name, const std::string& text) {
    return LhaHeaderBuilder().Level(0).BaseName(name).StoredData(ToBytes(text)).Entry();
}

class HostileArchive : public tool_test::ToolTest {
protected:
    fs::path destination = dir / "dest";
    fs::path outside = dir / "outside";
    fs::path archive = dir / "hostile.lzh";

    void SetUp() override {
        ToolTest::SetUp();
        fs::create_directories(destination);
        fs::create_directories(outside);
    }
    int Extract(const Bytes& bytes, std::string* output) {
        kivo_test::WriteFileBytes(archive, bytes);
        return tool_test::Kivosfx({"extract", archive.string(), "-C", destination.string()}, output);
    }
    // Everything under the work folder that is neither the destination nor
    // the archive: must stay as the test made it.
    std::vector<std::string> Outside() {
        std::vector<std::string> found;
        for (const std::string& entry : kivo_test::ListTree(dir.path())) {
            if (entry.rfind("dest/", 0) != 0 && entry != "hostile.lzh") found.push_back(entry);
        }
        return found;
    }
};

}  // namespace

TEST_F(HostileArchive, NamesThatCleanToAbsolutePathsStayInside) {
    // Levels of dots followed by doubled separators: dropping the level once
    // left the separators behind, and the rest became an absolute path.
    std::string target = outside.string().substr(1) + "/escaped";
    std::vector<std::string> prefixes = {"....//....//", "...//", ". //", ".. \\\\", "...\\\\\\\\"};
    std::vector<Bytes> entries;
    int n = 0;
    for (const std::string& prefix : prefixes) {
        std::string name = prefix + target + std::to_string(n++);
        entries.push_back(StoredLevel0(name, name));
        name = prefix + target + std::to_string(n++);
        entries.push_back(StoredUtf16(name, name));
    }
    std::string output;
    EXPECT_EQ(Extract(kivo_test::ArchiveOf(entries), &output), 0) << output;
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
    // The entries land inside, under their cleaned names.
    EXPECT_EQ(kivo_test::ReadTreeFiles(destination).size(), entries.size());
}

TEST_F(HostileArchive, NoEntryIsWrittenThroughALinkBelowTheDestination) {
    fs::create_directory_symlink(outside, destination / "sub");
    struct Case {
        const char* shown;
        Bytes entry;
    } cases[] = {
        {"sub/x.txt", StoredLevel0("sub/x.txt", "payload")},
        {"sub/deeper/y.txt", kivo_test::Stored("sub/deeper/y.txt", "payload")},
        {"sub\\z.txt", StoredLevel0("sub\\z.txt", "payload")},
        {"sub/new/", kivo_test::Folder("sub/new/")},
        {"sub/amiga/", LhaHeaderBuilder().Level(1).Path("sub/amiga/").StoredData({}).Entry()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string output;
        EXPECT_EQ(Extract(kivo_test::LhaArchive({c.entry}), &output), 1) << output;
        EXPECT_TRUE(Contains(output, std::string(c.shown) +
                                         ": refused: cannot extract through a symbolic link in the destination"))
            << output;
        EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
    }
}

TEST_F(HostileArchive, ALinkInTheEntrysOwnPlaceIsReplacedNotFollowed) {
    kivo_test::WriteFileBytes(outside / "target.txt", ToBytes("keep me"));
    fs::create_symlink(outside / "target.txt", destination / "f.txt");
    fs::create_directory_symlink(outside, destination / "d");
    std::string output;
    EXPECT_EQ(Extract(kivo_test::LhaArchive({StoredLevel0("f.txt", "new"), kivo_test::Folder("d/"),
                                             StoredLevel0("d/inside.txt", "inside")}),
                      &output),
              0)
        << output;
    EXPECT_FALSE(fs::is_symlink(destination / "f.txt"));
    EXPECT_EQ(kivo_test::ReadFileBytes(destination / "f.txt"), ToBytes("new"));
    EXPECT_FALSE(fs::is_symlink(destination / "d"));
    EXPECT_EQ(kivo_test::ReadFileBytes(destination / "d/inside.txt"), ToBytes("inside"));
    EXPECT_EQ(kivo_test::ReadFileBytes(outside / "target.txt"), ToBytes("keep me"));
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/", "outside/target.txt"}));
}

TEST_F(HostileArchive, FoldersDeeperThanTheSystemAllowsFailCleanly) {
    // 32,700 levels in a 65 KB header: more than any path the system takes.
    std::string deep;
    for (int i = 0; i < 32700; ++i) deep += "a\xFF";
    Bytes entry = LhaHeaderBuilder().Level(2).DirExtension(deep).NameExtension("f.txt")
                      .StoredData(ToBytes("deep")).Entry();
    ASSERT_GT(entry.size(), 65000u);
    ASSERT_LT(entry.size(), 65536u);
    std::string output;
    EXPECT_EQ(Extract(kivo_test::LhaArchive({entry, kivo_test::Stored("after.txt", "after")}), &output), 1)
        << output.substr(0, 300);
    // The system's own reason, once, for this entry; the run goes on with
    // the next.
    EXPECT_EQ(tool_test::CountLines(output, "/a/a/f.txt: cannot create: File name too long"), 1)
        << output.substr(output.size() > 300 ? output.size() - 300 : 0);
    EXPECT_EQ(output.find("kivosfx: a/a/a/"), 0u) << output.substr(0, 300);
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
    EXPECT_EQ(kivo_test::ListTree(destination), std::vector<std::string>{"after.txt"});
}

TEST_F(HostileArchive, ASizeThatWrapsBackEndsTheArchiveAsDamagedInEveryCommand) {
    // One stored byte behind a level-2 header whose 64-bit compressed size
    // takes "data start + size" round to the header itself: the review's
    // 62-byte archive, listed for ever and extracted for ever.
    auto entry = [](uint64_t compressed) {
        return LhaHeaderBuilder().Level(2).Path("x").Data(ToBytes("x")).OriginalSize(1)
            .Crc(kivo_test::Crc16Arc(ToBytes("x"))).Extension(0x42, kivo_test::LargeSizes(compressed, 1)).Entry();
    };
    Bytes bytes = entry(0 - static_cast<uint64_t>(entry(0).size() - 1));
    bytes.push_back(0);
    kivo_test::WriteFileBytes(archive, bytes);
    struct Run {
        std::vector<std::string> args;
    } runs[] = {
        {{"list", archive.string()}},
        {{"test", archive.string()}},
        {{"test", "-j2", archive.string()}},
        {{"extract", archive.string(), "-C", destination.string()}},
        {{"extract", "-j2", archive.string(), "-C", destination.string()}},
        {{"cat", archive.string(), "x"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.args[0] + " " + run.args[1]);
        // Cut short should it go round again: a bounded time and output.
        std::vector<std::string> argv = {"bash", "-c", "set -o pipefail; timeout 60 \"$0\" \"$@\" 2>&1 | head -c 20000",
                                         tool_test::Tool()};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        std::string output;
        EXPECT_EQ(kivo_test::RunCommand(argv, &output), 1) << output.substr(0, 2000);
        EXPECT_TRUE(Contains(output, "damaged archive: an entry's data would end past the end of the file after "
                                     "entry 1"))
            << output.substr(0, 2000);
    }
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
}

TEST_F(HostileArchive, BuildWarnsOfEveryNameAWindowsSetupWillRefuse) {
    kivo_test::WriteFileBytes(dir / "stub.exe", tool_test::DummyStub(30000));
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({kivo_test::Stored("ok.txt", "ok"),
                                                              kivo_test::Stored("NUL", "n"),
                                                              kivo_test::Stored("sub/com1.log", "c"),
                                                              kivo_test::Stored("pipe|name", "p")}));
    std::string output;
    fs::path setup = dir / "setup.exe";
    ASSERT_EQ(tool_test::Kivosfx({"build", "-o", setup.string(), "--stub", (dir / "stub.exe").string(), "--archive",
                                  archive.string(), "--no-settings"},
                                 &output),
              0)
        << output;
    for (const char* said : {"NUL: refused: \"NUL\" is a device name", "sub/com1.log: refused: \"com1.log\" is a device",
                             "pipe|name: refused: \"pipe|name\" holds '|'"}) {
        EXPECT_TRUE(Contains(output, std::string("warning: ") + archive.string() + ": " + said)) << output;
    }
    EXPECT_EQ(tool_test::CountLines(output, "(the setup will not extract it)"), 3) << output;
    EXPECT_FALSE(Contains(output, "ok.txt")) << output;
    EXPECT_TRUE(fs::exists(setup));
}

TEST_F(HostileArchive, EntriesThatCannotFitAreRefusedBeforeAnythingIsMade) {
    // One entry declares a pebibyte: honest or not, no volume here has room.
    const uint64_t huge = 1ull << 50;
    Bytes big = LhaHeaderBuilder().Level(2).Path("big.bin").Crc(0).OriginalSize(0).CompressedSizeField(0)
                    .Extension(0x42, kivo_test::LargeSizes(0, huge)).Entry();
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({kivo_test::Stored("small.txt", "small"), big}));
    fs::path target = destination / "new" / "sub";
    std::string output;
    EXPECT_EQ(tool_test::Kivosfx({"extract", archive.string(), "-C", target.string()}, &output), 1) << output;
    EXPECT_TRUE(Contains(output, target.string() + ": not enough free space: the archive declares " +
                                     std::to_string(huge + 5) + " bytes (1.0 PiB), the volume has "))
        << output;
    EXPECT_TRUE(Contains(output, "(--force extracts all the same)")) << output;
    EXPECT_FALSE(fs::exists(destination / "new"));

    // Only what the patterns choose has to fit.
    EXPECT_EQ(tool_test::Kivosfx({"extract", archive.string(), "-C", target.string(), "small.txt"}, &output), 0)
        << output;
    EXPECT_EQ(kivo_test::ReadFileBytes(target / "small.txt"), ToBytes("small"));

    // Told to go on, it does, and the entry fails on its own account.
    fs::remove_all(destination / "new");
    EXPECT_EQ(tool_test::Kivosfx({"extract", "--force", archive.string(), "-C", target.string()}, &output), 1)
        << output;
    EXPECT_FALSE(Contains(output, "free space")) << output;
    EXPECT_TRUE(Contains(output, "big.bin: damaged")) << output;
    EXPECT_EQ(kivo_test::ReadFileBytes(target / "small.txt"), ToBytes("small"));
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
}

namespace {

Bytes WithMode(const std::string& path, const std::string& text, uint16_t mode, uint32_t time) {
    return LhaHeaderBuilder().Level(2).Path(path).StoredData(ToBytes(text)).RawTime(time)
        .Extension(0x50, Bytes{static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8)}).Entry();
}

Bytes FolderWithMode(const std::string& path, uint16_t mode, uint32_t time) {
    return LhaHeaderBuilder().Level(2).Path(path).Directory().RawTime(time)
        .Extension(0x50, Bytes{static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8)}).Entry();
}

struct stat Stat(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

}  // namespace

TEST_F(HostileArchive, ModesAsStoredLessTheUmaskAndNeverSetId) {
    const uint32_t folderTime = 1000000000, fileTime = 1100000000;
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({
        FolderWithMode("d/", 040750, folderTime),
        WithMode("d/run", "#!/bin/sh\n", 0100755, fileTime),
        WithMode("d/ro", "read only", 0100444, fileTime),
        WithMode("d/suid", "set-id", 0104775, fileTime),
        FolderWithMode("locked/", 040555, folderTime),
        WithMode("locked/in", "inside a folder nobody may write to", 0100640, fileTime),
        kivo_test::Stored("plain.txt", "no mode stored"),
    }));
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        mode_t run, ro, suid, d, locked, in, plain;
    } cases[] = {
        {"umask 027", {}, 0750, 0440, 0750, 0750, 0550, 0640, 0640},
        {"-p", {"-p"}, 0755, 0444, 0775, 0750, 0555, 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path target = destination / (c.extra.empty() ? "masked" : "exact");
        std::vector<std::string> args = {"extract", archive.string(), "-C", target.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string output;
        ASSERT_EQ(tool_test::KivosfxAfter("umask 027", args, &output), 0) << output;
        struct {
            const char* path;
            mode_t mode;
        } expected[] = {{"d/run", c.run}, {"d/ro", c.ro}, {"d/suid", c.suid}, {"d", c.d},
                        {"locked", c.locked}, {"locked/in", c.in}, {"plain.txt", c.plain}};
        for (const auto& e : expected) {
            EXPECT_EQ(Stat(target / e.path).st_mode & 07777, e.mode) << e.path;
        }
        // Setting a folder's mode does not keep its time from being set,
        // nor the other way round.
        EXPECT_EQ(Stat(target / "d").st_mtime, static_cast<time_t>(folderTime));
        EXPECT_EQ(Stat(target / "locked").st_mtime, static_cast<time_t>(folderTime));
        EXPECT_EQ(Stat(target / "d/run").st_mtime, static_cast<time_t>(fileTime));
        fs::permissions(target / "locked", fs::perms::owner_all, fs::perm_options::add);  // to clean up
    }
}

namespace {

// Root may write anywhere whatever the modes: as root, the tool runs as
// the user "nobody" for the tests below.
std::vector<std::string> AsUnprivileged(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    std::vector<std::string> wrapped = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

}  // namespace

TEST_F(HostileArchive, AReadOnlyFolderWithMoreFoldersBelowThanOneBatchExtractsWhole) {
    // An ordinary tree (a Go module cache is read-only throughout): the
    // folder's mode must wait until nothing more goes into it, however
    // many folder entries come between.
    if (geteuid() == 0 && !kivo_test::ToolAvailable("setpriv")) KIVO_SKIP_MISSING("setpriv is missing");
    const int kSubfolders = 70000;
    Bytes bytes = FolderWithMode("ro/", 040555, 1000000000);
    char name[32];
    for (int i = 0; i < kSubfolders; ++i) {
        std::snprintf(name, sizeof name, "ro/d%05d/", i);
        Bytes entry = FolderWithMode(name, 040555, 1000000000);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    Bytes last = kivo_test::LhaArchive({WithMode("ro/d69999/last.txt", "last", 0100444, 1000000000)});
    bytes.insert(bytes.end(), last.begin(), last.end());
    kivo_test::WriteFileBytes(archive, bytes);
    fs::permissions(dir.path(), fs::perms::all);
    // In memory where there is a file system there: what is tested is the
    // count, and removing 70,000 folders from a busy disk takes minutes.
    fs::path target = destination;
    if (fs::is_directory("/dev/shm")) target = fs::path("/dev/shm") / ("kivo-ro-" + std::to_string(getpid()));
    fs::create_directories(target);
    fs::permissions(target, fs::perms::all);
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::permissions(path / "ro", fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::permissions(path / "ro/d69999", fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(path, ignored);
        }
    } cleanup{target};
    std::string output;
    int status = kivo_test::RunCommand(
        AsUnprivileged({tool_test::Tool(), "extract", archive.string(), "-C", target.string(), "-p"}), &output);
    EXPECT_EQ(status, 0) << output.substr(0, 2000);
    EXPECT_EQ(Stat(target / "ro").st_mode & 07777, 0555u);
    EXPECT_EQ(Stat(target / "ro/d00000").st_mode & 07777, 0555u);
    EXPECT_EQ(Stat(target / "ro/d69999").st_mode & 07777, 0555u);
    EXPECT_EQ(Stat(target / "ro/d69999").st_mtime, static_cast<time_t>(1000000000));
    EXPECT_EQ(kivo_test::ReadFileBytes(target / "ro/d69999/last.txt"), ToBytes("last"));
    size_t made = 0;
    for (const auto& item : fs::directory_iterator(target / "ro")) made += item.is_directory() ? 1 : 0;
    EXPECT_EQ(made, static_cast<size_t>(kSubfolders));
}

TEST_F(HostileArchive, AFolderThatCannotBeMadeSaysWhyNotThatItIsMissing) {
    if (geteuid() == 0 && !kivo_test::ToolAvailable("setpriv")) KIVO_SKIP_MISSING("setpriv is missing");
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({kivo_test::Stored("closed/sub/f.txt", "f")}));
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(destination, fs::perms::all);
    fs::create_directories(destination / "closed");
    fs::permissions(destination / "closed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::string output;
    int status = kivo_test::RunCommand(
        AsUnprivileged({tool_test::Tool(), "extract", archive.string(), "-C", destination.string()}), &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_TRUE(Contains(output, "closed/sub/f.txt: cannot create: Permission denied")) << output;
    fs::permissions(destination / "closed", fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(HostileArchive, FolderTimesAsStoredOnceWhatTheyHoldIsWritten) {
    // Every folder below gets files (or folders) written into it after its
    // own entry, which moves its time: only a time set at the end holds.
    // Folder entries come before their contents, after them (as some
    // archivers write them) and nested; levels 0/1 keep 2-second MS-DOS
    // times in local time (UTC here), level 2 whole Unix seconds.
    struct tm dosDay {};
    dosDay.tm_year = 2004 - 1900;
    dosDay.tm_mon = 1;
    dosDay.tm_mday = 29;
    dosDay.tm_hour = 23;
    dosDay.tm_min = 59;
    dosDay.tm_sec = 58;
    const time_t dosTime = timegm(&dosDay);
    const uint32_t top = 1000000000, mid = 1000003600, late = 1200000000, file = 1100000000;
    auto folder = [](const std::string& path, uint32_t time) {
        return LhaHeaderBuilder().Level(2).Path(path).Directory().RawTime(time).Entry();
    };
    auto stored = [](const std::string& path, uint32_t time) {
        return LhaHeaderBuilder().Level(2).Path(path).StoredData(ToBytes(path)).RawTime(time).Entry();
    };
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({
        folder("top/", top),
        folder("top/mid/", mid),
        stored("top/mid/f.txt", file),
        LhaHeaderBuilder().Level(1).Path("top/mid/deep/").Directory()
            .RawTime(kivo_test::MakeDosTime(2004, 2, 29, 23, 59, 58)).Entry(),
        stored("top/mid/deep/g.txt", file),
        stored("top/h.txt", file),
        stored("late/x.txt", file),
        folder("late/", late),
        stored("late/y.txt", file),
    }));
    struct {
        const char* path;
        time_t time;
    } expected[] = {{"top", top}, {"top/mid", mid}, {"top/mid/deep", dosTime}, {"late", late},
                    {"top/mid/f.txt", file}, {"top/mid/deep/g.txt", file}, {"late/y.txt", file}};
    // On one thread and on two (whose files may be written last), and with
    // -p, which changes what a folder gets besides its time.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"-j2"}, {"-p"}}) {
        std::string shown = extra.empty() ? "as given" : extra[0];
        SCOPED_TRACE(shown);
        fs::path target = destination / shown;
        std::vector<std::string> args = {"extract", archive.string(), "-C", target.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string output;
        ASSERT_EQ(tool_test::Kivosfx(args, &output), 0) << output;
        for (const auto& e : expected) {
            struct stat info {};
            ASSERT_EQ(stat((target / e.path).c_str(), &info), 0) << e.path;
            // Whole seconds are stored; the system may keep finer ones.
            EXPECT_EQ(info.st_mtime, e.time) << e.path;
        }
    }
}
