// Choosing entries by shell-style patterns: `kivosfx extract`, `list`,
// `test` and `cat`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/wide_string.h"

// A pattern made ready for matching many paths. Patterns match an entry's
// cleaned path ('/' between its levels) as tar does: '*' stands for any
// characters, '/' included, '?' for any one character, "[...]" for one of a
// set ("[!...]" or "[^...]" for one outside it, "a-z" for a range), a level
// of its own "**" for any number of levels (none included), and '\' takes
// the next character as it is (on Windows '\' separates levels instead, as
// '/'). A pattern that matches a folder matches everything in it. Leading
// "./" and '/', repeated '/' and a trailing '/' are ignored on both sides,
// so "." and "/" match every entry.
//
// Matching costs at most the path's length times the pattern's, whatever
// either holds: no pattern makes it backtrack.
class Pattern {
public:
    explicit Pattern(const std::u16string& text);
    bool Matches(const std::u16string& path) const;
    bool Matches(const char16_t* path, size_t length) const;
    // The pattern as a plain path when it holds no wildcard (escapes taken
    // off, levels joined by '/'); empty otherwise.
    const std::u32string& literal() const { return literal_; }
    // Reads a path one code point at a time as patterns see it.
    class PathReader;

private:
    enum class Kind : uint8_t { kChar, kAny, kSet, kStar, kSlash };
    struct Token {
        Kind kind;
        char32_t c;         // kChar
        uint32_t set;       // kSet: index into sets_
        uint32_t skipTo;    // an empty way past the token and those after it (0: none)
    };
    struct Set {
        bool negated;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    bool Run(PathReader& path) const;

    bool matchesAll_ = false;
    std::vector<Token> tokens_;
    std::vector<Set> sets_;
    std::u32string literal_;
};

// The edit distance between two names (ASCII letters in either case taken
// as the same), or limit + 1 when it is larger than limit; the cost is
// their length times limit. For "did you mean" on the command line.
uint32_t EditDistance(const std::string& a, const std::string& b, uint32_t limit);

// Whether `pattern` matches `path` (see Pattern).
bool PatternMatches(const std::u16string& pattern, const std::u16string& path);

// Choosing entries by patterns: an entry is wanted when any pattern
// matches its path; each pattern remembers whether it ever did, and, while
// it has not, which path came closest to it.
class PatternFilter {
public:
    explicit PatternFilter(std::vector<std::u16string> patterns);
    bool Wanted(const WideString& path);
    bool Wanted(const std::u16string& path);
    bool Wanted(const char16_t* path, size_t length);

    struct Miss {
        std::u16string pattern;  // as given
        std::u16string closest;  // a path that differs a little from it; empty when none does
    };
    // The patterns that matched no entry, in the order given.
    std::vector<Miss> Unmatched() const;

private:
    struct Entry {
        std::u16string text;
        Pattern pattern;
        bool matched = false;
        uint32_t closestDistance = 0;  // 0: nothing close yet
        std::u16string closest;
    };
    void Remember(Entry& entry, const char16_t* path, size_t length);
    std::vector<Entry> patterns_;
};
