#include "patterns.h"

#include <utility>

namespace {

#ifdef _WIN32
const bool kBackslashSeparates = true;
#else
const bool kBackslashSeparates = false;
#endif

// A level of a pattern or a path, one element per character (surrogate
// pairs joined, so that '?' takes a whole character).
struct Level {
    std::u32string text;
    std::vector<bool> literal;  // escaped with '\' in a pattern
};

std::vector<Level> Split(const std::u16string& text, bool pattern) {
    std::vector<Level> levels(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        bool escaped = false;
        if (pattern && c == u'\\' && !kBackslashSeparates && i + 1 < text.size()) {
            c = text[++i];
            escaped = true;
        }
        if (!escaped && (c == u'/' || (c == u'\\' && (!pattern || kBackslashSeparates)))) {
            levels.emplace_back();
            continue;
        }
        levels.back().text.push_back(c);
        levels.back().literal.push_back(escaped);
    }
    // "./a//b/" is "a/b": empty levels and leading dot levels say nothing.
    std::vector<Level> kept;
    for (Level& level : levels) {
        if (level.text.empty()) continue;
        if (kept.empty() && level.text == U"." && !level.literal[0]) continue;
        kept.push_back(std::move(level));
    }
    return kept;
}

// One level of a pattern against one level of a path.
bool LevelMatches(const Level& pattern, size_t p, const std::u32string& name, size_t n) {
    while (p < pattern.text.size()) {
        char32_t c = pattern.text[p];
        if (pattern.literal[p]) {
            if (n >= name.size() || name[n] != c) return false;
            ++p, ++n;
            continue;
        }
        if (c == U'*') {
            while (p < pattern.text.size() && pattern.text[p] == U'*' && !pattern.literal[p]) ++p;
            if (p == pattern.text.size()) return true;
            for (size_t k = n; k <= name.size(); ++k) {
                if (LevelMatches(pattern, p, name, k)) return true;
            }
            return false;
        }
        if (n >= name.size()) return false;
        if (c == U'?') {
            ++p, ++n;
            continue;
        }
        if (c == U'[') {
            // A set, or a plain '[' when it never closes.
            size_t q = p + 1;
            bool negate = q < pattern.text.size() && !pattern.literal[q] &&
                          (pattern.text[q] == U'!' || pattern.text[q] == U'^');
            if (negate) ++q;
            size_t first = q;
            bool found = false, closed = false;
            while (q < pattern.text.size()) {
                if (pattern.text[q] == U']' && !pattern.literal[q] && q > first) {
                    closed = true;
                    break;
                }
                char32_t low = pattern.text[q], high = low;
                if (q + 2 < pattern.text.size() && pattern.text[q + 1] == U'-' && !pattern.literal[q + 1] &&
                    !(pattern.text[q + 2] == U']' && !pattern.literal[q + 2])) {
                    high = pattern.text[q + 2];
                    q += 2;
                }
                if (name[n] >= low && name[n] <= high) found = true;
                ++q;
            }
            if (closed) {
                if (found == negate) return false;
                p = q + 1, ++n;
                continue;
            }
        }
        if (name[n] != c) return false;
        ++p, ++n;
    }
    return n == name.size();
}

bool IsGlobstar(const Level& level) {
    return level.text == U"**" && !level.literal[0] && !level.literal[1];
}

bool LevelsMatch(const std::vector<Level>& pattern, size_t p, const std::vector<Level>& path, size_t s) {
    if (p == pattern.size()) return true;  // what is left of the path lies inside what matched
    if (IsGlobstar(pattern[p])) {
        for (size_t k = s; k <= path.size(); ++k) {
            if (LevelsMatch(pattern, p + 1, path, k)) return true;
        }
        return false;
    }
    if (s == path.size()) return false;
    return LevelMatches(pattern[p], 0, path[s].text, 0) && LevelsMatch(pattern, p + 1, path, s + 1);
}

}  // namespace

bool PatternMatches(const std::u16string& pattern, const std::u16string& path) {
    std::vector<Level> patternLevels = Split(pattern, true);
    // "." and "/" name the whole archive.
    if (patternLevels.empty()) return true;
    return LevelsMatch(patternLevels, 0, Split(path, false), 0);
}

PatternFilter::PatternFilter(std::vector<std::u16string> patterns)
    : patterns_(std::move(patterns)), matched_(patterns_.size(), false) {}

bool PatternFilter::Wanted(const WideString& path) {
    return Wanted(std::u16string(path.IsEmpty() ? u"" : reinterpret_cast<const char16_t*>(path.Text())));
}

bool PatternFilter::Wanted(const std::u16string& path) {
    bool wanted = false;
    for (size_t i = 0; i < patterns_.size(); ++i) {
        if (PatternMatches(patterns_[i], path)) {
            matched_[i] = true;
            wanted = true;
        }
    }
    return wanted;
}

std::vector<std::u16string> PatternFilter::Unmatched() const {
    std::vector<std::u16string> unmatched;
    for (size_t i = 0; i < patterns_.size(); ++i) {
        if (!matched_[i]) unmatched.push_back(patterns_[i]);
    }
    return unmatched;
}
