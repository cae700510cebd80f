// The progress bar's redrawing, on a clock the test gives: a bar whose
// reports stop coming is drawn again from what it has.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "terminal.h"

namespace {

using namespace std::chrono_literals;

// What the terminal wrote since the last call.
class Written {
public:
    Written() : file_(std::tmpfile()) {}
    ~Written() {
        if (file_) std::fclose(file_);
    }
    FILE* file() { return file_; }
    std::string Since() {
        std::fflush(file_);
        long end = std::ftell(file_);
        std::string text(static_cast<size_t>(end - read_), '\0');
        std::fseek(file_, read_, SEEK_SET);
        size_t got = std::fread(&text[0], 1, text.size(), file_);
        text.resize(got);
        std::fseek(file_, end, SEEK_SET);
        read_ = end;
        return text;
    }

private:
    FILE* file_;
    long read_ = 0;
};

const Terminal::Clock::time_point kStart = Terminal::Clock::time_point() + 1h;

}  // namespace

TEST(TerminalBar, ADrawnBarIsDrawnAgainFromItsFiguresWhenReportsStop) {
    Written out;
    ASSERT_NE(out.file(), nullptr);
    Terminal terminal(out.file(), true);
    // Nothing drawn yet: nothing to draw again.
    EXPECT_FALSE(terminal.Redraw(kStart));
    terminal.BarAt(0, 1000, "big.bin", kStart);
    out.Since();
    terminal.BarAt(500, 1000, "big.bin", kStart + 1s);
    std::string frame = out.Since();
    EXPECT_NE(frame.find(" 50%"), std::string::npos) << frame;
    EXPECT_NE(frame.find("500 B/s 0:01 left"), std::string::npos) << frame;

    // Too soon after a frame: nothing.
    EXPECT_FALSE(terminal.Redraw(kStart + 1s + Terminal::kRedrawEvery - 1ms));
    EXPECT_EQ(out.Since(), "");
    // Three seconds on with no report: the same share, and the rate and the
    // time left as they now stand (500 bytes in 4 s, 500 to go).
    EXPECT_TRUE(terminal.Redraw(kStart + 4s));
    frame = out.Since();
    EXPECT_NE(frame.find(" 50%"), std::string::npos) << frame;
    EXPECT_NE(frame.find("125 B/s 0:04 left"), std::string::npos) << frame;
    EXPECT_NE(frame.find("big.bin"), std::string::npos) << frame;

    // Taken off the line (a message, the end): the timer draws nothing back.
    terminal.ClearBar();
    out.Since();
    EXPECT_FALSE(terminal.Redraw(kStart + 10s));
    EXPECT_EQ(out.Since(), "");
}

TEST(TerminalBar, WithTheTimerTheBarNeverStandsForLong) {
    // Reports 1.3 s apart (a large file on a loaded machine), the timer's
    // calls every kRedrawEvery: frames are never further apart than two of
    // its periods, where without it they were as far apart as the reports.
    Written out;
    ASSERT_NE(out.file(), nullptr);
    Terminal terminal(out.file(), true);
    auto last = kStart;
    auto longest = Terminal::Clock::duration::zero();
    auto nextReport = kStart;
    uint64_t done = 0;
    for (auto now = kStart; now < kStart + 20s; now += 10ms) {
        bool tick = (now - kStart) % Terminal::kRedrawEvery == Terminal::Clock::duration::zero();
        if (now >= nextReport) {
            done += 1 << 20;
            terminal.BarAt(done, 200u << 20, "big.bin", now);
            nextReport += 1300ms;
        } else if (tick) {
            terminal.Redraw(now);
        }
        if (!out.Since().empty()) {
            if (now - last > longest) longest = now - last;
            last = now;
        }
    }
    // Within a second, as a bar that moves must be.
    EXPECT_LE(longest, 2 * Terminal::kRedrawEvery);
    EXPECT_GT(longest, std::chrono::milliseconds(0));
}

TEST(TerminalBar, NoBarNoFrames) {
    // Output that is no terminal gets no bar, from reports or from the timer.
    Written out;
    ASSERT_NE(out.file(), nullptr);
    Terminal terminal(out.file(), false);
    terminal.StartTimer();
    terminal.BarAt(1, 2, "x", kStart);
    EXPECT_FALSE(terminal.Redraw(kStart + 10s));
    terminal.StopTimer();
    EXPECT_EQ(out.Since(), "");
}
