// The tool's side of a terminal: messages on standard error, and a progress
// bar there when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/wide_string.h"

// MinGW's win32 thread model has neither std::thread nor std::mutex: there
// the bar moves only when a report comes (as the decoding threads, see
// ahead_decoder.h, are left out there).
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KIVO_BAR_TIMER 0
#else
#define KIVO_BAR_TIMER 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

// A name as it may be shown: control characters (which could move the
// cursor, clear the line or hide the rest) and bytes that are not UTF-8
// become \xNN, format characters (bidirectional controls that reorder
// what follows, invisible joiners, line separators) \uNNNN or \UNNNNNNNN.
// Making printable what already is changes nothing.
std::string Printable(const std::string& utf8);
// Whether the code point is one of those format characters.
bool IsFormatCharacter(uint32_t code);
std::string Printable(const WideString& text);

// Columns the text takes on a terminal: East Asian wide characters two,
// combining marks none, everything else (escapes included) one.
size_t DisplayWidth(const std::string& utf8);
// The text cut to at most `columns`, on character boundaries, keeping its
// end (a file's own name says more than the folders above it): "..." and
// the tail.
std::string CutToWidth(const std::string& utf8, size_t columns);

// "1.5 MiB" and the like; "12 B" below a KiB.
std::string ByteCountText(uint64_t bytes);

// Every member may be called from any thread, one call at a time or not:
// the bar's timer draws from a thread of its own.
class Terminal {
public:
    using Clock = std::chrono::steady_clock;
    // How long a drawn bar may stand still: with no report for this long the
    // timer draws it again from the figures it has (the rate and the time
    // left go on, and the reader sees the program is alive).
    static constexpr std::chrono::milliseconds kRedrawEvery{250};

    // `bar` forces the bar on or off (tests); by default it is shown when
    // `errors` is a terminal.
    explicit Terminal(FILE* errors = stderr);
    Terminal(FILE* errors, bool bar);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // "kivosfx: " and the text, on its own line.
    void Message(const std::string& text);
    // "kivosfx: warning: " and the text; not counted as a failure.
    void Warning(const std::string& text);
    // A line on standard output.
    void Line(const std::string& text);
    // The bar for `done` of `total` bytes with the current entry's name.
    void Bar(uint64_t done, uint64_t total, const std::string& name) { BarAt(done, total, name, Clock::now()); }
    void BarAt(uint64_t done, uint64_t total, const std::string& name, Clock::time_point now);
    // Draws the bar again from the last figures when it has stood for
    // kRedrawEvery at `now`; true when it drew. What the timer calls.
    bool Redraw(Clock::time_point now);
    // A thread that calls Redraw every kRedrawEvery until StopTimer (or the
    // end): for work whose reports may be seconds apart. Nothing where no
    // bar is shown.
    void StartTimer();
    void StopTimer();
    // Takes the bar off the line before other output.
    void ClearBar();
    // Leaves the bar where it stopped and moves below it, so that what it
    // had reached stays on the screen (after Ctrl-C).
    void EndBarLine();
    int messages() const { return messages_; }

    // Column count of the terminal standard error goes to (80 when it does
    // not say).
    static int Columns(FILE* stream);

private:
    void Draw(uint64_t done, uint64_t total, const std::string& name);
    void ClearBarHeld();
    void TimerLoop();
#if KIVO_BAR_TIMER
    using Hold = std::lock_guard<std::recursive_mutex>;
    std::recursive_mutex mutex_;
    std::condition_variable_any timerWake_;
    std::thread timer_;
    bool timerStop_ = false;
#else
    struct Hold {
        explicit Hold(int) {}
    };
    int mutex_ = 0;
#endif
    // The figures the bar was last given, for Redraw.
    uint64_t lastDone_ = 0;
    uint64_t lastTotal_ = 0;

    FILE* errors_;
    bool showBar_;
    bool barDrawn_ = false;
    int messages_ = 0;
    // What the bar last showed, so that it is drawn again only when
    // something visible changes (a percent, the name) or a tenth of a second
    // has passed (the rate and time left), or the window changed size.
    int shownPercent_ = -1;
    std::string shownName_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawnAt_;
    bool startedClock_ = false;
    uint64_t startDone_ = 0;
    unsigned resizeSeen_ = 0;
};

// Ctrl-C and window size changes on POSIX: the handlers the tool installs
// once (SIGWINCH only marks that the bar must be drawn again).
void InstallResizeHandler();
