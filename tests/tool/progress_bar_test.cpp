// kivosfx on a terminal: it runs on a pseudo-terminal whose size the test
// sets and changes, and every frame the progress bar draws is read back.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <regex>

#include "tool_fixture.h"

using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using tool_test::Contains;
namespace fs = std::filesystem;

namespace {

// However slow the machine, output that has not come by then never will.
const auto kPatience = std::chrono::seconds(60);

class ProgressBar : public tool_test::ToolTest {};

// kivosfx on the slave side of a pseudo-terminal (its standard input,
// output and error, and its controlling terminal).
class PtyRun {
public:
    PtyRun(const std::vector<std::string>& args, unsigned short columns) {
        std::vector<std::string> argv = {tool_test::Tool()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) pointers.push_back(&arg[0]);
        pointers.push_back(nullptr);
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            execv(pointers[0], pointers.data());
            _exit(127);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads until `done` says the output so far is enough, or the program
    // ends (true), or patience runs out (false).
    bool ReadUntil(const std::function<bool(const std::string&)>& done) {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done(output_)) {
            if (ended_) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            struct pollfd in = {master_, POLLIN, 0};
            if (poll(&in, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) {
                output_.append(buffer, static_cast<size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                ended_ = true;  // EIO: the slave side is closed
            }
        }
        return true;
    }
    bool ReadToEnd() {
        return ReadUntil([](const std::string&) { return false; });
    }
    void Resize(unsigned short columns) {
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        ioctl(master_, TIOCSWINSZ, &size);
        kill(pid_, SIGWINCH);
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    bool reaped_ = false;
    std::string output_;
};

// Each complete frame the bar drew: what follows "\r ESC [K" up to the next
// carriage return or line end.
std::vector<std::string> Frames(const std::string& output, size_t from = 0) {
    std::vector<std::string> frames;
    const std::string mark = "\r\x1B[K";
    for (size_t at = output.find(mark, from); at != std::string::npos; at = output.find(mark, at + 1)) {
        size_t start = at + mark.size();
        size_t end = output.find_first_of("\r\n", start);
        if (end == std::string::npos) break;
        if (end > start) frames.push_back(output.substr(start, end - start));
    }
    return frames;
}

// Columns on a terminal, or -1 when the text is not well-formed UTF-8.
int Columns(const std::string& text) {
    int columns = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return -1;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return -1;
            code = code << 6 | (next & 0x3F);
        }
        columns += (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                           (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6)
                       ? 2
                       : 1;
        i += length;
    }
    return columns;
}

int PercentOf(const std::string& frame) {
    std::smatch match;
    if (!std::regex_search(frame, match, std::regex("^ *([0-9]+)%"))) return -1;
    return std::stoi(match[1]);
}

}  // namespace

TEST_F(ProgressBar, FitsTheWindowFollowsResizesAndEndsItsLineOnCtrlC) {
    // One entry of 256 GiB of stored zeros (a hole in the file): the run
    // is under way for as long as the test needs, and Ctrl-C ends it.
    const uint64_t huge = 256ull << 30;
    std::string name;
    for (int i = 0; i < 6; ++i) name += "長い名前のフォルダ/";
    name += "最後のファイル.bin";
    Bytes head = LhaHeaderBuilder().Level(2).OsId('U').NameExtension(name).Crc(0).OriginalSize(0)
                     .CompressedSizeField(0).Extension(0x42, kivo_test::LargeSizes(huge, huge)).Header();
    kivo_test::WriteSparseFile(dir / "big.lzh", {kivo_test::Written(head), kivo_test::Hole(huge),
                                                kivo_test::Written(Bytes{0})});
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        PtyRun run({"test", Path("big.lzh"), "-j", threads}, 100);
        ASSERT_TRUE(run.started());

        // A frame with a measured speed and time left, as wide as the
        // window allows, the name cut at its start on character boundaries.
        std::regex measured("[0-9.]+ (B|KiB|MiB|GiB|TiB)/s [0-9]+:[0-9]{2}(:[0-9]{2})? left");
        auto wide = [&](const std::string& output) {
            for (const std::string& frame : Frames(output)) {
                if (std::regex_search(frame, measured)) return true;
            }
            return false;
        };
        ASSERT_TRUE(run.ReadUntil(wide)) << run.output();
        for (const std::string& frame : Frames(run.output())) {
            int columns = Columns(frame);
            EXPECT_GE(columns, 0) << "not UTF-8: " << frame;
            EXPECT_LE(columns, 99) << frame;
            // Before the entry starts there is no name to show.
            if (!std::regex_search(frame, measured)) continue;
            EXPECT_GT(columns, 90) << "the bar does not use the width: " << frame;
            EXPECT_TRUE(Contains(frame, "...")) << frame;
            EXPECT_TRUE(Contains(frame, "のファイル.bin")) << frame;
        }

        // Narrower: the frames after the resize fit the new width.
        size_t before = run.output().size();
        run.Resize(40);
        auto narrow = [&](const std::string& output) {
            for (const std::string& frame : Frames(output, before)) {
                if (Columns(frame) <= 39) return true;
            }
            return false;
        };
        ASSERT_TRUE(run.ReadUntil(narrow)) << run.output().substr(before);
        size_t narrowFrom = before;
        {
            const std::string mark = "\r\x1B[K";
            for (size_t at = run.output().find(mark, before); at != std::string::npos;
                 at = run.output().find(mark, at + 1)) {
                std::vector<std::string> one = Frames(run.output(), at);
                if (!one.empty() && Columns(one[0]) <= 39) {
                    narrowFrom = at;
                    break;
                }
            }
        }
        // Two more frames, then Ctrl-C.
        ASSERT_TRUE(run.ReadUntil([&](const std::string& output) {
            return Frames(output, narrowFrom).size() >= 3;
        }));
        kill(run.pid(), SIGINT);
        ASSERT_TRUE(run.ReadToEnd());
        EXPECT_EQ(run.Wait(), 130) << run.output();

        std::vector<std::string> after = Frames(run.output(), narrowFrom);
        ASSERT_FALSE(after.empty());
        for (const std::string& frame : after) {
            EXPECT_LE(Columns(frame), 39) << frame;
            EXPECT_GE(PercentOf(frame), 0) << "the percentage went: " << frame;
        }
        // The bar stays where it stopped, its line ended, and the message
        // stands on a line of its own (the terminal turns "\n" into "\r\n").
        const std::string& output = run.output();
        const std::string tail = "\r\nkivosfx: interrupted\r\n";
        ASSERT_GE(output.size(), tail.size());
        EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output.substr(output.size() - 200);
        size_t lastFrame = output.rfind("\r\x1B[K");
        ASSERT_NE(lastFrame, std::string::npos);
        EXPECT_EQ(lastFrame + 4 + after.back().size() + tail.size(), output.size())
            << "something between the last frame and the message";
        EXPECT_FALSE(Contains(output, "tested")) << output.substr(output.size() - 200);
    }
}

TEST_F(ProgressBar, MovesWhileTestingWhateverTheThreads) {
    // Many entries, each below the size that is decoded ahead on other
    // threads: the bar must still move from entry to entry.
    std::vector<kivo_test::FilePart> parts;
    const uint64_t size = 200u << 10;
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "part%03d.bin", i);
        parts.push_back(kivo_test::Written(LhaHeaderBuilder().Level(2).Path(name).Crc(0).OriginalSize(size)
                                               .CompressedSizeField(size).Header()));
        parts.push_back(kivo_test::Hole(size));
    }
    parts.push_back(kivo_test::Written(Bytes{0}));
    kivo_test::WriteSparseFile(dir / "many.lzh", parts);
    for (const char* threads : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        PtyRun run({"test", Path("many.lzh"), "-j", threads}, 80);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.ReadToEnd());
        EXPECT_EQ(run.Wait(), 0) << run.output().substr(0, 2000);
        std::vector<int> seen;
        for (const std::string& frame : Frames(run.output())) {
            int percent = PercentOf(frame);
            if (percent < 0) continue;
            EXPECT_LE(Columns(frame), 79) << frame;
            if (seen.empty() || seen.back() != percent) seen.push_back(percent);
        }
        // Every percent on the way, in order.
        ASSERT_GE(seen.size(), 90u) << run.output().substr(0, 2000);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
        EXPECT_TRUE(Contains(run.output(), "300 entries tested, 0 failed")) << run.output().substr(0, 2000);
    }
}

TEST_F(ProgressBar, NoBarWhereTheOutputIsNoTerminal) {
    std::string archive = Write("a.lzh", kivo_test::LhaArchive({kivo_test::Stored("a.txt", std::string(300000, 'a'))}));
    std::string output;
    ASSERT_EQ(tool_test::Kivosfx({"test", archive}, &output), 0);
    EXPECT_EQ(output, "1 entry tested, 0 failed\n");
}

TEST_F(ProgressBar, MovesWithinALargeFileWhileMakingAndNamesTheFile) {
    // 64 MiB of zeros (a hole: quick to compress) in a folder of its own:
    // the bar must move while that one file is compressed, naming it,
    // whatever the threads; its folder is never what the bar names.
    fs::create_directories(dir / "app/bin");
    kivo_test::WriteSparseFile(dir / "app/bin/zeros.bin", {kivo_test::Hole(64u << 20)});
    kivo_test::WriteFileBytes(dir / "app/z.txt", kivo_test::ToBytes("after it"));
    kivo_test::WriteFileBytes(dir / "stub.exe", tool_test::DummyStub(30000));
    for (const char* command : {"create", "build"}) {
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(command) + " -j " + threads);
            std::vector<std::string> args = {command, "-o", Path(std::string("out-") + command + threads), "-1",
                                             "-j", threads, "-C", dir.path().string(), "app"};
            if (std::string(command) == "build") args.insert(args.end(), {"--stub", Path("stub.exe")});
            PtyRun run(args, 100);
            ASSERT_TRUE(run.started());
            ASSERT_TRUE(run.ReadToEnd());
            EXPECT_EQ(run.Wait(), 0) << run.output().substr(0, 2000);
            // build checks what it wrote afterwards, with a bar of its own
            // from 0 again: the making is what comes before that.
            std::vector<int> seen;
            for (const std::string& frame : Frames(run.output())) {
                int percent = PercentOf(frame);
                if (percent < 0) continue;
                if (!seen.empty() && percent < seen.back()) break;
                if (seen.empty() || seen.back() != percent) seen.push_back(percent);
                std::smatch name;
                if (std::regex_search(frame, name, std::regex("(left|/s|\\])  (.+)$"))) {
                    EXPECT_TRUE(name[2] == "app/bin/zeros.bin" || name[2] == "app/z.txt") << frame;
                }
            }
            // Nearly all of the bytes are in the one file: without
            // progress within it the bar would jump from 0 to 100.
            int between = 0;
            for (int percent : seen) between += percent > 0 && percent < 100;
            EXPECT_GE(between, 30) << run.output().substr(0, 3000);
        }
    }
}

TEST_F(ProgressBar, CreateRefusesToWriteAnArchiveToATerminal) {
    kivo_test::WriteFileBytes(dir / "a.txt", kivo_test::ToBytes("a"));
    PtyRun run({"create", "-o", "-", Path("a.txt")}, 80);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.ReadToEnd());
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_EQ(run.output(),
              "kivosfx: refusing to write an archive to a terminal: redirect standard output, or name a file with "
              "-o\r\nTry 'kivosfx create --help' for more information.\r\n");
}
