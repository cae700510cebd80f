// Time of one pattern against one path, for paths of growing length: the
// cost should grow with the path's length (times the pattern's), never
// faster, whatever the pattern's stars could do.
//
//   cmake --build BUILD --target pattern_bench && BUILD/pattern_bench
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "patterns.h"

namespace {

struct Case {
    const char* pattern;
    const char* path;  // how the path is made, for the table
    std::function<std::u16string(size_t)> make;
};

std::u16string Repeat(const std::u16string& unit, size_t count) {
    std::u16string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

}  // namespace

int main() {
    const Case cases[] = {
        {"*-*.txt", "\"a\" + N hyphens", [](size_t n) { return u"a" + Repeat(u"-", n); }},
        {"*a*a*a*a*a*a*b", "N \"a\"", [](size_t n) { return Repeat(u"a", n); }},
        {"**/**/**/**/c", "N levels \"a/\", then \"b\"", [](size_t n) { return Repeat(u"a/", n) + u"b"; }},
        {"**/*.txt", "N levels \"a/\", then \"b.txt\"", [](size_t n) { return Repeat(u"a/", n) + u"b.txt"; }},
    };
    const size_t lengths[] = {1000, 60000, 900000};
    std::printf("| pattern | path | N | matches | ms per match |\n|---|---|---:|---|---:|\n");
    for (const Case& c : cases) {
        std::u16string text;
        for (const char* p = c.pattern; *p; ++p) text += static_cast<char16_t>(*p);
        Pattern pattern(text);
        for (size_t n : lengths) {
            std::u16string path = c.make(n);
            // Enough rounds for a tenth of a second, at least one.
            int rounds = 0;
            bool matched = false;
            auto start = std::chrono::steady_clock::now();
            double seconds = 0;
            do {
                matched = pattern.Matches(path);
                ++rounds;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } while (seconds < 0.1);
            std::printf("| `%s` | %s | %zu | %s | %.3f |\n", c.pattern, c.path, n, matched ? "yes" : "no",
                        seconds * 1000 / rounds);
        }
    }
    return 0;
}
