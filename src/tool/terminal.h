// The tool's side of a terminal: messages on standard error, and a progress
// bar there when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/wide_string.h"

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

class Terminal {
public:
    explicit Terminal(FILE* errors = stderr);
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
    void Bar(uint64_t done, uint64_t total, const std::string& name);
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
