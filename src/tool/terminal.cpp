#include "terminal.h"

#include <csignal>
#include <vector>

#include "base/platform.h"
#include "tool_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t resizes = 0;

// Keeps the system's last error as it was for as long as it lives.
class ErrorKept {
public:
    ErrorKept() : code_(PlatformLastErrorCode()) {}
    ~ErrorKept() { PlatformSetLastErrorCode(code_); }

private:
    uint32_t code_;
};

#ifndef _WIN32
void OnResize(int) { resizes = resizes + 1; }
#endif

// The code point of the UTF-8 sequence at text[i] and its length; length 0
// for a byte that starts no well-formed sequence.
uint32_t DecodeAt(const std::string& text, size_t i, size_t& length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    length = 0;
    if (c < 0x80) {
        length = 1;
        return c;
    }
    size_t need;
    uint32_t code, least;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, code = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + need >= text.size()) return 0;
    for (size_t k = 1; k <= need; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    length = need + 1;
    return code;
}

int CodePointWidth(uint32_t c) {
    // Combining marks and zero-width characters sit on the previous one.
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x200B && c <= 0x200F) ||
        c == 0x3099 || c == 0x309A || (c >= 0xFE00 && c <= 0xFE0F)) {
        return 0;
    }
    // East Asian Wide and Fullwidth.
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFE10 && c <= 0xFE19) || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
        (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

std::string DurationText(double seconds) {
    if (!(seconds >= 0) || seconds > 99 * 3600.0) return "--:--";
    unsigned long total = static_cast<unsigned long>(seconds + 0.5);
    char text[24];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lu:%02lu", total / 60, total % 60);
    }
    return text;
}

}  // namespace

// Characters that are not drawn but change how what follows is shown: the
// bidirectional controls (a right-to-left override makes "exe.txt" of
// "txt.exe"), joiners and other invisible format characters (Unicode's
// category Cf), and the line and paragraph separators.
bool IsFormatCharacter(uint32_t c) {
    if (c < 0xAD) return false;
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
           (c >= 0x890 && c <= 0x891) || c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD ||
           (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

std::string Printable(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 0;
        uint32_t code = DecodeAt(utf8, i, length);
        // C1 controls (U+0080..U+009F) act like escapes on some terminals.
        bool control = length != 0 && (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F));
        if (length == 0 || control) {
            unsigned value = length == 0 ? static_cast<unsigned char>(utf8[i]) : code;
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", value);
            out += escape;
            i += length == 0 ? 1 : length;
        } else if (IsFormatCharacter(code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
            out += escape;
            i += length;
        } else {
            out.append(utf8, i, length);
            i += length;
        }
    }
    return out;
}

std::string Printable(const WideString& text) {
    // Plain printable ASCII, by far the most names, is its own UTF-8 and
    // needs no escape: one pass and no conversion.
    const WideChar* units = text.Text();
    size_t length = 0;
    while (units[length] >= 0x20 && units[length] < 0x7F) ++length;
    if (units[length] == 0) return std::string(units, units + length);
    return Printable(ToUtf8(units));
}

size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 0;
        uint32_t code = DecodeAt(utf8, i, length);
        if (length == 0) {
            ++width;
            ++i;
        } else {
            width += static_cast<size_t>(CodePointWidth(code));
            i += length;
        }
    }
    return width;
}

std::string CutToWidth(const std::string& utf8, size_t columns) {
    if (DisplayWidth(utf8) <= columns) return utf8;
    if (columns < 4) return std::string(columns, '.');
    // Character starts and widths, then as many characters from the end as
    // fit beside the "...".
    std::vector<std::pair<size_t, int>> characters;
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 0;
        uint32_t code = DecodeAt(utf8, i, length);
        characters.emplace_back(i, length == 0 ? 1 : CodePointWidth(code));
        i += length == 0 ? 1 : length;
    }
    size_t room = columns - 3, used = 0, start = utf8.size();
    for (size_t k = characters.size(); k-- > 0;) {
        size_t width = static_cast<size_t>(characters[k].second);
        if (used + width > room) break;
        used += width;
        start = characters[k].first;
    }
    // A combining mark left at the front would sit on the dots.
    while (start < utf8.size()) {
        size_t length = 0;
        uint32_t code = DecodeAt(utf8, start, length);
        if (length == 0 || CodePointWidth(code) != 0) break;
        start += length;
    }
    return "..." + utf8.substr(start);
}

std::string ByteCountText(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

void InstallResizeHandler() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
#endif
}

int Terminal::Columns(FILE* stream) {
    ErrorKept kept;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fileno(stream)));
    if (GetConsoleScreenBufferInfo(handle, &info)) return info.srWindow.Right - info.srWindow.Left + 1;
#else
    struct winsize size {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// Asking whether standard error is a terminal sets the system's last error
// when it is not ("Inappropriate ioctl for device"): a Terminal made right
// after a failure must not change the reason about to be said.
Terminal::Terminal(FILE* errors) : errors_(errors), showBar_(false) {
    ErrorKept kept;
    showBar_ = isatty(fileno(errors)) != 0;
    if (showBar_) InstallResizeHandler();
}

Terminal::Terminal(FILE* errors, bool bar) : errors_(errors), showBar_(bar) {}

Terminal::~Terminal() {
    StopTimer();
    ClearBar();
}

constexpr std::chrono::milliseconds Terminal::kRedrawEvery;

void Terminal::StartTimer() {
#if KIVO_BAR_TIMER
    Hold hold(mutex_);
    if (!showBar_ || timer_.joinable()) return;
    timerStop_ = false;
    timer_ = std::thread([this] { TimerLoop(); });
#endif
}

void Terminal::StopTimer() {
#if KIVO_BAR_TIMER
    {
        Hold hold(mutex_);
        if (!timer_.joinable()) return;
        timerStop_ = true;
    }
    timerWake_.notify_all();
    timer_.join();
#endif
}

void Terminal::TimerLoop() {
#if KIVO_BAR_TIMER
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!timerStop_) {
        // Asleep between the checks; woken early only to stop.
        timerWake_.wait_for(lock, kRedrawEvery);
        if (!timerStop_) Redraw(Clock::now());
    }
#endif
}

bool Terminal::Redraw(Clock::time_point now) {
    Hold hold(mutex_);
    if (!showBar_ || !barDrawn_ || now - drawnAt_ < kRedrawEvery) return false;
    drawnAt_ = now;
    resizeSeen_ = static_cast<unsigned>(resizes);
    Draw(lastDone_, lastTotal_, shownName_);
    return true;
}

// Names in messages are made printable where they are put in; the whole
// line is made so again (which changes nothing already escaped), so that no
// path into a message can bring a raw control or format character along.
void Terminal::Message(const std::string& text) {
    Hold hold(mutex_);
    ClearBarHeld();
    std::fprintf(errors_, "kivosfx: %s\n", Printable(text).c_str());
    std::fflush(errors_);
    ++messages_;
}

void Terminal::Warning(const std::string& text) {
    Hold hold(mutex_);
    ClearBarHeld();
    std::fprintf(errors_, "kivosfx: warning: %s\n", Printable(text).c_str());
    std::fflush(errors_);
}

void Terminal::Line(const std::string& text) {
    Hold hold(mutex_);
    ClearBarHeld();
    std::fprintf(stdout, "%s\n", Printable(text).c_str());
    std::fflush(stdout);
}

void Terminal::BarAt(uint64_t done, uint64_t total, const std::string& name, Clock::time_point now) {
    if (!showBar_) return;
    Hold hold(mutex_);
    lastDone_ = done;
    lastTotal_ = total;
    if (!startedClock_) {
        startedClock_ = true;
        started_ = now;
        startDone_ = done;
    }
    int percent = total ? static_cast<int>((done > total ? total : done) * 100 / total) : 0;
    unsigned resized = static_cast<unsigned>(resizes);
    bool due = !barDrawn_ || percent != shownPercent_ || name != shownName_ || resized != resizeSeen_ ||
               now - drawnAt_ >= std::chrono::milliseconds(100);
    if (!due) return;
    resizeSeen_ = resized;
    shownPercent_ = percent;
    shownName_ = name;
    drawnAt_ = now;
    Draw(done, total, name);
}

void Terminal::Draw(uint64_t done, uint64_t total, const std::string& name) {
    // One column is left free: writing into the last one makes some
    // terminals wrap, and the next "\r" would then start on a new line.
    size_t width = static_cast<size_t>(Columns(errors_));
    size_t room = width > 1 ? width - 1 : 1;

    std::string percent;
    {
        char text[8];
        std::snprintf(text, sizeof text, "%3d%%", shownPercent_);
        percent = text;
    }
    // Speed and time left, once there is something to go by.
    double seconds = std::chrono::duration<double>(drawnAt_ - started_).count();
    std::string speed, left;
    if (seconds >= 0.2 && done > startDone_) {
        double rate = static_cast<double>(done - startDone_) / seconds;
        speed = ByteCountText(static_cast<uint64_t>(rate)) + "/s";
        left = DurationText(total > done ? static_cast<double>(total - done) / rate : 0) + " left";
    } else {
        speed = "-- B/s";
        left = "--:-- left";
    }

    // What goes first when space runs out: the time left, the speed, the
    // bar; the name is cut, down to nothing, before the percentage goes.
    // The bar takes a quarter of the line (10 to 40 columns) and whatever
    // a short name leaves.
    const size_t barMin = 10, barMax = 40, nameMin = 12;
    size_t bar = room / 4 < barMin ? barMin : room / 4 > barMax ? barMax : room / 4;
    bool showLeft = true, showSpeed = true, showBar = true;
    auto fixed = [&] {
        size_t n = percent.size();
        if (showBar) n += 3 + bar;  // " [" ... "]"
        if (showSpeed) n += 1 + speed.size();
        if (showLeft) n += 1 + left.size();
        return n;
    };
    if (fixed() + 2 + nameMin > room) bar = barMin;
    if (fixed() + 2 + nameMin > room) showLeft = false;
    if (fixed() + 2 + nameMin > room) showSpeed = false;
    if (fixed() + 2 + nameMin > room) showBar = false;

    size_t nameWidth = DisplayWidth(name);
    size_t used = fixed();
    size_t nameRoom = room > used + 2 ? room - used - 2 : 0;
    std::string shownName = CutToWidth(name, nameWidth < nameRoom ? nameWidth : nameRoom);
    size_t shownWidth = DisplayWidth(shownName);
    if (showBar) {
        size_t taken = used + (shownWidth ? shownWidth + 2 : 0);
        size_t spare = room > taken ? room - taken : 0;
        bar += spare < barMax - bar ? spare : barMax - bar;
    }

    std::string line = percent;
    if (showBar) {
        size_t filled = static_cast<size_t>(shownPercent_) * bar / 100;
        line += " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]";
    }
    if (showSpeed) line += " " + speed;
    if (showLeft) line += " " + left;
    if (shownWidth && DisplayWidth(line) + 2 + shownWidth <= room) line += "  " + shownName;
    if (DisplayWidth(line) > room) line = CutToWidth(percent, room);
    std::fprintf(errors_, "\r\033[K%s", line.c_str());
    std::fflush(errors_);
    barDrawn_ = true;
}

void Terminal::ClearBar() {
    Hold hold(mutex_);
    ClearBarHeld();
}

void Terminal::ClearBarHeld() {
    if (!barDrawn_) return;
    std::fprintf(errors_, "\r\033[K");
    std::fflush(errors_);
    barDrawn_ = false;
    shownPercent_ = -1;
}

void Terminal::EndBarLine() {
    Hold hold(mutex_);
    if (!barDrawn_) return;
    std::fprintf(errors_, "\n");
    std::fflush(errors_);
    barDrawn_ = false;
    shownPercent_ = -1;
}
