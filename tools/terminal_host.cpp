/*
 * Each message clears the bar, goes to the error stream with the tool's prefix, and is counted.
 * Entry names and positions redraw a one-line bar, drawn only when that stream is a terminal and
 * the run has not ended. ClearBar erases it before any other output, so listed names and messages
 * never share its line.
 */
#include "terminal_host.h"

#include <cstring>

#include "common/wide_string.h"
#include "platform/platform.h"
#include "tool_text.h"

#ifdef _WIN32
#include <io.h>
// Gives the Windows runtime's names the POSIX spellings used below.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

TerminalHost::TerminalHost(bool listNames, FILE* errors)
    : listNames_(listNames), errors_(errors), showBar_(isatty(fileno(errors)) != 0) {}

TerminalHost::~TerminalHost() { ClearBar(); }

void TerminalHost::ShowEntryName(const WideChar* path) {
    name_ = ToUtf8(path);
    if (listNames_) {
        ClearBar();
        std::printf("%s\n", name_.c_str());
        std::fflush(stdout);
    }
    DrawBar();
}

void TerminalHost::SetProgressPosition(uint32_t position) {
    position_ = position;
    DrawBar();
}

void TerminalHost::ShowLastError() {
    WideString text;
    PlatformLastErrorText(text);
    Message(ToUtf8(text.Text()));
}

void TerminalHost::ShowWarning(const WideChar* text) { Message(ToUtf8(text)); }

void TerminalHost::ShowError(const WideChar* text, const WideChar*) { Message(ToUtf8(text)); }

void TerminalHost::ReportEnd(bool aborted) {
    ClearBar();
    // Later DrawBar calls return early, so nothing redraws the bar after the end.
    ended_ = true;
    aborted_ = aborted;
}

void TerminalHost::Message(const std::string& text) {
    ClearBar();
    std::fprintf(errors_, "kivosfx: %s\n", text.c_str());
    std::fflush(errors_);
    ++messages_;
}

void TerminalHost::DrawBar() {
    if (!showBar_ || ended_) return;
    const int width = 30;
    uint32_t shown = position_ > 100 ? 100 : position_;
    // Position is a percentage capped at 100; 50 fills 15 of the 30 cells.
    int filled = static_cast<int>(shown * width / 100);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::string name = name_.size() > 40 ? "..." + name_.substr(name_.size() - 37) : name_;
    // No newline, so the next draw overwrites this line.
    std::fprintf(errors_, "\r\033[K%3u%% [%s] %s", shown, bar.c_str(), name.c_str());
    std::fflush(errors_);
    barDrawn_ = true;
}

void TerminalHost::ClearBar() {
    if (!barDrawn_) return;
    std::fprintf(errors_, "\r\033[K");
    std::fflush(errors_);
    barDrawn_ = false;
}
