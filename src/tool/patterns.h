// Choosing entries by shell-style patterns: `kivosfx extract` and `cat`.
#pragma once

#include <string>
#include <vector>

#include "extract/extraction.h"

// Whether `pattern` matches `path` (an entry's cleaned path, '/' between its
// levels). In a pattern '*' stands for any characters within one level, '?'
// for one character, "[...]" for one of a set ("[!...]" or "[^...]" for one
// outside it, "a-z" for a range), a level of its own "**" for any number of
// levels (none included), and '\' takes the next character as it is (on
// Windows '\' separates levels instead, as '/'). Neither '*', '?' nor a set
// ever matches '/'. A pattern that matches a folder matches everything in
// it. Leading "./" and '/', and trailing '/' are ignored on both sides, so
// "." and "/" match every entry.
bool PatternMatches(const std::u16string& pattern, const std::u16string& path);

// The filter for the entry loop: an entry is wanted when any pattern
// matches its path; each pattern remembers whether it ever did.
class PatternFilter final : public EntryFilter {
public:
    explicit PatternFilter(std::vector<std::u16string> patterns);
    bool Wanted(const WideString& path) override;
    bool Wanted(const std::u16string& path);
    // The patterns that matched no entry, in the order given.
    std::vector<std::u16string> Unmatched() const;

private:
    std::vector<std::u16string> patterns_;
    std::vector<bool> matched_;
};
