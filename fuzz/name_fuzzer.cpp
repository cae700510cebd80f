// Entry names against the path cleaning of the extraction layer. Input: a
// byte choosing the separator, then UTF-16LE units (up to the first zero
// unit) as a header could name an entry. Property, checked here without
// IsContainedPath: when SanitiseEntryPath accepts a name, the result stays
// below the folder it is joined to: relative, no ':', no empty level but a
// trailing one, no level made only of dots and spaces other than ".".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extract/paths.h"

namespace {

bool IsSep(char16_t unit) { return unit == u'/' || unit == u'\\'; }

void Fail(const char* what, const std::u16string& before, const std::u16string& after) {
    fprintf(stderr, "%s:", what);
    for (char16_t u : before) fprintf(stderr, " %04X", u);
    fprintf(stderr, " ->");
    for (char16_t u : after) fprintf(stderr, " %04X", u);
    fprintf(stderr, "\n");
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const WideChar separator = (data[0] & 1) ? kBackslash : kSlash;
    std::u16string units;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    WideString path;
    path.Assign(reinterpret_cast<const WideChar*>(units.c_str()), static_cast<uint32_t>(units.size()));
    if (!SanitiseEntryPath(path, separator)) return 0;
    const std::u16string out(reinterpret_cast<const char16_t*>(path.Text()));

    if (!out.empty() && IsSep(out[0])) Fail("absolute", units, out);
    if (out.find(u':') != std::u16string::npos) Fail("colon", units, out);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = start;
        while (end < out.size() && !IsSep(out[end])) ++end;
        std::u16string level = out.substr(start, end - start);
        if (level.empty()) Fail("empty level", units, out);
        if (level != u"." && level.find_first_not_of(u". ") == std::u16string::npos) {
            Fail("level of dots and spaces", units, out);
        }
        start = end + 1;  // a trailing separator ends the loop: the one empty level allowed
    }
    return 0;
}
