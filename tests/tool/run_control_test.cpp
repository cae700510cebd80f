// What stops a run and what does not change it: Ctrl-C, a file-size limit,
// and the number of threads that decode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tool_fixture.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::Stored;
using kivo_test::ToBytes;
using tool_test::Contains;
using tool_test::Kivosfx;

namespace {

// However slow the machine, a child that has not finished by then never will.
const auto kPatience = std::chrono::seconds(60);

class RunControl : public tool_test::ToolTest {};

// Starts kivosfx with its output going to `log`.
pid_t Start(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> argv = {tool_test::Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return child;
}

bool HasExited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Bytes the process has read so far (it may have exited, not yet reaped).
uint64_t CharsRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waits until the child has read 64 MiB (so a large entry is under way);
// false, with the child killed and reaped, when it never gets there.
bool WaitUntilUnderWay(pid_t child) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && !HasExited(child)) {
        if (CharsRead(child) > (64u << 20)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    Reap(child);
    return false;
}

// Waits for the child to end; false, with it killed and reaped, when it
// does not.
bool WaitForExit(pid_t child) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && !HasExited(child)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (HasExited(child)) return true;
    kill(child, SIGKILL);
    Reap(child);
    return false;
}

std::string ReadText(const fs::path& file) {
    Bytes bytes = kivo_test::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST_F(RunControl, CtrlCStopsInsideALargeEntry) {
    // 3.5 GiB of stored zeros (a hole in the archive file) between two
    // small entries. The interrupt comes once the large entry is under way;
    // a prompt stop has then read only part of it.
    if (CharsRead(getpid()) == 0) GTEST_SKIP() << "/proc/PID/io does not say how much a process has read";
    const uint32_t big = 0xE0000000u;
    Bytes head = kivo_test::Concat({Stored("first.txt", "first"),
                                    LhaHeaderBuilder().Level(2).Path("big.bin").Crc(0).OriginalSize(big)
                                        .CompressedSizeField(big).Header()});
    Bytes tail = kivo_test::LhaArchive({Stored("later.txt", "later")});
    kivo_test::WriteSparseFile(dir / "big.lzh", {kivo_test::Written(head), kivo_test::Hole(big),
                                                kivo_test::Written(tail)});
    for (const char* command : {"extract", "test"}) {
        for (const char* threads : {"1", "2"}) {
            std::string run = std::string(command) + " -j " + threads;
            SCOPED_TRACE(run);
            fs::path out = dir / ("out " + run);
            std::vector<std::string> args = {command, Path("big.lzh"), "-j", threads};
            if (std::string(command) == "extract") args.insert(args.end(), {"-C", out.string()});
            fs::path log = dir / ("log " + run);
            // What was in place stays as it was, during the entry and after.
            if (std::string(command) == "extract") kivo_test::WriteFileBytes(out / "big.bin", ToBytes("earlier"));
            pid_t child = Start(args, log);
            ASSERT_GT(child, 0);

            if (!WaitUntilUnderWay(child)) FAIL() << "the large entry was never under way:\n" << ReadText(log);
            if (std::string(command) == "extract") {
                EXPECT_EQ(kivo_test::ReadFileBytes(out / "big.bin"), ToBytes("earlier"));
                EXPECT_TRUE(fs::exists(out / ".kivo-part-a"));
            }
            kill(child, SIGINT);
            if (!WaitForExit(child)) FAIL() << "still running long after Ctrl-C:\n" << ReadText(log);
            uint64_t read = CharsRead(child);
            int status = Reap(child);
            std::string output = ReadText(log);
            EXPECT_EQ(status, 130) << output;
            EXPECT_LT(read, big) << "read the whole entry before stopping";
            EXPECT_TRUE(Contains(output, "interrupted")) << output;
            EXPECT_FALSE(Contains(output, "later.txt")) << output;
            EXPECT_FALSE(Contains(output, "tested")) << output;
            if (std::string(command) == "extract") {
                EXPECT_EQ(kivo_test::ListTree(out), (std::vector<std::string>{"big.bin", "first.txt"}))
                    << "partial file left";
                EXPECT_EQ(kivo_test::ReadFileBytes(out / "big.bin"), ToBytes("earlier"));
            }
        }
    }
}

TEST_F(RunControl, AKillNeverLeavesAPartialFileUnderTheRealName) {
    // What no program can see coming: the partial bytes stay under their
    // own name, never under the entry's.
    if (CharsRead(getpid()) == 0) GTEST_SKIP() << "/proc/PID/io does not say how much a process has read";
    const uint32_t big = 0xE0000000u;
    Bytes head = kivo_test::Concat({Stored("first.txt", "first"),
                                    LhaHeaderBuilder().Level(2).Path("big.bin").Crc(0).OriginalSize(big)
                                        .CompressedSizeField(big).Header()});
    kivo_test::WriteSparseFile(dir / "big.lzh", {kivo_test::Written(head), kivo_test::Hole(big),
                                                kivo_test::Written(Bytes{0})});
    fs::path log = dir / "log";
    pid_t child = Start({"extract", Path("big.lzh"), "-C", Path("out")}, log);
    ASSERT_GT(child, 0);
    if (!WaitUntilUnderWay(child)) FAIL() << "the large entry was never under way:\n" << ReadText(log);
    kill(child, SIGKILL);
    EXPECT_EQ(Reap(child), 128 + SIGKILL);
    EXPECT_EQ(kivo_test::ListTree(dir / "out"), (std::vector<std::string>{".kivo-part-a", "first.txt"}));
    // The next run leaves that leftover alone and takes another name.
    std::string output;
    EXPECT_EQ(Kivosfx({"extract", Write("small.lzh", kivo_test::LhaArchive({Stored("big.bin", "small")})), "-C",
                       Path("out")}, &output), 0) << output;
    EXPECT_EQ(kivo_test::ListTree(dir / "out"), (std::vector<std::string>{".kivo-part-a", "big.bin", "first.txt"}));
}

TEST_F(RunControl, AFileSizeLimitFailsTheEntryAndLeavesNoPartialFile) {
    // Past the limit a write fails like any other: the system's reason,
    // named for the entry, the same with and without decoding ahead; the
    // entries after it still come out.
    std::vector<Bytes> entries = {Stored("small.txt", "fits"), Stored("large.bin", kivo_test::NoiseBytes(20000, 4)),
                                  Stored("later.txt", "after")};
    std::string stored = Write("stored.lzh", kivo_test::ArchiveOf(entries));
    std::vector<std::string> archives = {stored};
    if (kivo_test::JavaGeneratorPresent()) {
        std::vector<kivo_test::JavaEntry> java(3);
        java[0].name = "small.txt";
        java[0].data = ToBytes("fits");
        java[1].name = "large.bin";
        java[1].data = kivo_test::TextLikeBytes(200000, 4);
        java[2].name = "later.txt";
        java[2].data = ToBytes("after");
        archives.push_back(Write("lh5.lzh", kivo_test::JavaArchive(java)));
    }
    for (const std::string& archive : archives) {
        std::string first;
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(archive + " -j " + threads);
            std::string out = Path("out" + std::to_string(archive.size()) + threads);
            fs::create_directories(out);
            std::string output;
            int status = tool_test::KivosfxAfter("ulimit -f 8", {"extract", archive, "-C", out, "-j", threads}, &output);
            EXPECT_EQ(status, 1) << output;  // not killed by SIGXFSZ (153)
            EXPECT_TRUE(Contains(output, "large.bin: cannot write: File too large")) << output;
            EXPECT_EQ(kivo_test::ListTree(out), (std::vector<std::string>{"later.txt", "small.txt"}));
            EXPECT_EQ(kivo_test::ReadFileBytes(fs::path(out) / "later.txt"), ToBytes("after"));
            if (first.empty()) {
                first = output;
            } else {
                EXPECT_EQ(output, first);
            }
        }
    }
}

TEST_F(RunControl, ThreadsChangeNothingButSpeed) {
    // Many entries of several sizes, one larger than is decoded ahead, an
    // unknown method and a damaged entry in the middle.
    std::vector<Bytes> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(Stored("s/" + std::to_string(i) + ".txt", std::string(100 + i * 37, char('a' + i % 26))));
    }
    entries.push_back(LhaHeaderBuilder().Level(2).Method("-lh8-").Path("odd.bin").Data({1}).OriginalSize(1).Entry());
    entries.push_back(Stored("big.bin", std::string(3 << 20, 'B')));
    entries.push_back(LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).Crc(7).Entry());
    for (int i = 0; i < 10; ++i) entries.push_back(Stored("t/" + std::to_string(i) + ".txt", std::string(5000, 't')));
    std::string archive = Write("many.lzh", kivo_test::ArchiveOf(entries));

    std::string firstOutput, firstTest;
    std::map<std::string, Bytes> firstFiles;
    for (const char* threads : {"1", "2", "4"}) {
        SCOPED_TRACE(threads);
        std::string out = Path(std::string("out") + threads);
        std::string output, test;
        EXPECT_EQ(Kivosfx({"extract", archive, "-C", out, "-j", threads, "-v"}, &output), 1) << output;
        EXPECT_EQ(Kivosfx({"test", archive, "-j", threads}, &test), 1) << test;
        std::map<std::string, Bytes> files = kivo_test::ReadTreeFiles(out);
        if (firstOutput.empty()) {
            firstOutput = output;
            firstTest = test;
            firstFiles = files;
            // Extraction and testing both go on after the damaged entry;
            // the damaged file is removed.
            EXPECT_TRUE(Contains(output, "bad.txt: damaged")) << output;
            EXPECT_TRUE(Contains(output, "odd.bin: cannot be extracted")) << output;
            EXPECT_EQ(files.size(), 51u);  // the 40, big.bin and the 10 after the damaged entry
            EXPECT_EQ(files.count("bad.txt"), 0u);
            EXPECT_EQ(files["t/9.txt"], ToBytes(std::string(5000, 't')));
            EXPECT_TRUE(Contains(test, "53 entries tested, 2 failed")) << test;
        } else {
            EXPECT_EQ(output, firstOutput);
            EXPECT_EQ(test, firstTest);
            EXPECT_TRUE(files == firstFiles) << "threads changed what was written";
        }
    }
}

TEST_F(RunControl, ThreadsGoOnAfterADamagedEntryLikeOne) {
    KIVO_SKIP_WITHOUT_JAVA();
    std::vector<kivo_test::JavaEntry> java;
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
    auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end());
    ASSERT_NE(at, archive.end());
    size_t spoil = static_cast<size_t>(at - archive.begin()) + 200;
    archive[spoil] ^= 0x5A;
    archive[spoil + 1] ^= 0xA5;
    Write("spoilt.lzh", archive);

    std::map<std::string, Bytes> single;
    std::string singleOutput;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        std::string target = Path(std::string("out") + threads);
        fs::create_directories(target);
        // A file after the damaged entry is replaced as any other.
        kivo_test::WriteFileBytes(fs::path(target) / "f20.txt", ToBytes("old"));
        std::string output;
        EXPECT_EQ(Kivosfx({"extract", Path("spoilt.lzh"), "-C", target, "-j", threads}, &output), 1);
        EXPECT_TRUE(Contains(output, "f10.txt: damaged")) << output;
        EXPECT_TRUE(Contains(output, "; removed")) << output;
        std::map<std::string, Bytes> files = kivo_test::ReadTreeFiles(target);
        // Every file but the damaged one, whole.
        EXPECT_EQ(files.size(), 29u);
        EXPECT_EQ(files.count("f10.txt"), 0u);
        for (int i = 0; i < 30; ++i) {
            if (i == 10) continue;
            EXPECT_EQ(files["f" + std::to_string(i) + ".txt"], java[static_cast<size_t>(i)].data) << i;
        }
        if (single.empty()) {
            single = files;
            singleOutput = output;
        } else {
            EXPECT_TRUE(files == single) << "threads changed what was written";
            EXPECT_EQ(output, singleOutput);
        }
    }
}

TEST_F(RunControl, CtrlCWhileMakingLeavesNothingBehind) {
    // 8 GiB of zeros (a hole) to compress or copy: the interrupt comes once
    // the work is under way, long before it could end.
    if (CharsRead(getpid()) == 0) GTEST_SKIP() << "/proc/PID/io does not say how much a process has read";
    const uint64_t big = 8ull << 30;
    fs::create_directories(dir / "in");
    kivo_test::WriteSparseFile(dir / "in/zeros.bin", {kivo_test::Hole(big)});
    Bytes head = LhaHeaderBuilder().Level(2).Path("zeros.bin").Crc(0).OriginalSize(0).CompressedSizeField(0)
                     .Extension(0x42, kivo_test::LargeSizes(big, big)).Header();
    kivo_test::WriteSparseFile(dir / "big.lzh", {kivo_test::Written(head), kivo_test::Hole(big),
                                                kivo_test::Written(Bytes{0})});
    kivo_test::WriteFileBytes(dir / "stub.exe", tool_test::DummyStub(30000));
    // A request to end (kill's SIGTERM, a closed terminal's SIGHUP) is
    // Ctrl-C by another name: before, it cut the run off with its part file
    // left behind.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        int signal = SIGINT;
    } cases[] = {
        {"create", {"create", "-o", Path("out.lzh"), "-C", Path("in"), "-1", "zeros.bin"}, "out.lzh"},
        {"build from files",
         {"build", "-o", Path("setup.exe"), "--stub", Path("stub.exe"), "-C", Path("in"), "-1", "zeros.bin"},
         "setup.exe"},
        {"build from an archive",
         {"build", "-o", Path("copy.exe"), "--stub", Path("stub.exe"), "--archive", Path("big.lzh"), "-j", "1"},
         "copy.exe"},
        {"create, SIGTERM", {"create", "-o", Path("term.lzh"), "-C", Path("in"), "-1", "zeros.bin"}, "term.lzh",
         SIGTERM},
        {"build from an archive, SIGHUP",
         {"build", "-o", Path("hup.exe"), "--stub", Path("stub.exe"), "--archive", Path("big.lzh"), "-j", "1"},
         "hup.exe", SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What was there before stays.
        kivo_test::WriteFileBytes(dir / c.output, ToBytes("before"));
        fs::path log = dir / (std::string("log ") + c.name);
        pid_t child = Start(c.args, log);
        ASSERT_GT(child, 0);
        if (!WaitUntilUnderWay(child)) FAIL() << "never under way:\n" << ReadText(log);
        kill(child, c.signal);
        if (!WaitForExit(child)) FAIL() << "still running long after the signal:\n" << ReadText(log);
        int status = Reap(child);
        std::string output = ReadText(log);
        EXPECT_EQ(status, 128 + c.signal) << output;
        EXPECT_TRUE(Contains(output, "interrupted")) << output;
        EXPECT_EQ(kivo_test::ReadFileBytes(dir / c.output), ToBytes("before"));
        EXPECT_FALSE(fs::exists(dir / (c.output + ".kivosfx-part")));
    }
}

TEST_F(RunControl, BuildStreamsArchivesLargerThanItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    // 600 MiB of archive through a process that may map 256 MiB: the old
    // way (the archive and the whole program in memory) cannot work.
    const uint64_t size = 600ull << 20;
    Bytes head = LhaHeaderBuilder().Level(2).Path("zeros.bin").Crc(0).OriginalSize(size).CompressedSizeField(size)
                     .Header();
    Bytes tail = kivo_test::LhaArchive({Stored("last.txt", "last")});
    kivo_test::WriteSparseFile(dir / "big.lzh", {kivo_test::Written(head), kivo_test::Hole(size),
                                                kivo_test::Written(tail)});
    kivo_test::WriteFileBytes(dir / "stub.exe", tool_test::DummyStub(30000));
    std::string output;
    ASSERT_EQ(tool_test::KivosfxAfter("ulimit -v 262144", {"build", "-o", Path("setup.exe"), "--stub", Path("stub.exe"),
                                                          "--archive", Path("big.lzh"), "--no-settings", "-j", "1"},
                                      &output),
              0)
        << output;
    uint64_t archiveSize = fs::file_size(dir / "big.lzh");
    EXPECT_EQ(fs::file_size(dir / "setup.exe"), 38400 + 1 + archiveSize);
    EXPECT_EQ(output, Path("setup.exe") + ": " + std::to_string(38400 + 1 + archiveSize) + " bytes, 2 entries\n");
    // Its last bytes are the archive's.
    std::ifstream in(dir / "setup.exe", std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end);
    Bytes end(tail.size());
    in.read(reinterpret_cast<char*>(end.data()), static_cast<std::streamsize>(end.size()));
    EXPECT_EQ(end, tail);
}
