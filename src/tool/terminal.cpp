#include "terminal.h"

#include "tool_text.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

std::string Printable(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // C1 controls arrive as 0xC2 0x80..0x9F in UTF-8.
        bool c1 = c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            unsigned value = c1 ? static_cast<unsigned char>(utf8[++i]) : c;
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", value);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Printable(const WideString& text) { return Printable(ToUtf8(text.Text())); }

Terminal::Terminal(FILE* errors) : errors_(errors), showBar_(isatty(fileno(errors)) != 0) {}

Terminal::~Terminal() { ClearBar(); }

void Terminal::Message(const std::string& text) {
    ClearBar();
    std::fprintf(errors_, "kivosfx: %s\n", text.c_str());
    std::fflush(errors_);
    ++messages_;
}

void Terminal::Line(const std::string& text) {
    ClearBar();
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void Terminal::Bar(uint64_t done, uint64_t total, const std::string& name) {
    if (!showBar_) return;
    const int width = 30;
    uint64_t shown = total ? done * 100 / total : 0;
    if (shown > 100) shown = 100;
    int filled = static_cast<int>(shown * width / 100);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::string cut = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
    std::fprintf(errors_, "\r\033[K%3u%% [%s] %s", static_cast<unsigned>(shown), bar.c_str(), cut.c_str());
    std::fflush(errors_);
    barDrawn_ = true;
}

void Terminal::ClearBar() {
    if (!barDrawn_) return;
    std::fprintf(errors_, "\r\033[K");
    std::fflush(errors_);
    barDrawn_ = false;
}
