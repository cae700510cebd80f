#include "patterns.h"

#include <algorithm>
#include <utility>

namespace {

#ifdef _WIN32
const bool kBackslashSeparates = true;
#else
const bool kBackslashSeparates = false;
#endif

// One character of a pattern as written: escaped ones never act as
// wildcards or separators.
struct Written {
    char32_t c;
    bool escaped;
};

// One element of a pattern level: a character or a set.
struct Item {
    char32_t c;
    bool escaped;
    int set;  // index of a set, or -1
    bool Is(char32_t wanted) const { return set < 0 && !escaped && c == wanted; }
};

using Level = std::vector<Item>;

char32_t CodePointAt(const std::u16string& text, size_t& i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
    }
    return c;
}

std::vector<Written> Characters(const std::u16string& text) {
    std::vector<Written> out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = CodePointAt(text, i);
        if (c == U'\\' && kBackslashSeparates) {
            out.push_back({U'/', false});
        } else if (c == U'\\' && i + 1 < text.size()) {
            ++i;
            out.push_back({CodePointAt(text, i), true});
        } else {
            out.push_back({c, false});
        }
    }
    return out;
}

// A set that starts at chars[p] ('['), or false when it never closes (the
// '[' is then a plain character). Within a set '/' is a character like any
// other, as in bsdtar.
bool ParseSet(const std::vector<Written>& chars, size_t p, bool& negated,
              std::vector<std::pair<char32_t, char32_t>>& ranges, size_t& end) {
    size_t q = p + 1;
    negated = q < chars.size() && !chars[q].escaped && (chars[q].c == U'!' || chars[q].c == U'^');
    if (negated) ++q;
    size_t first = q;
    for (; q < chars.size(); ++q) {
        if (chars[q].c == U']' && !chars[q].escaped && q > first) {
            end = q + 1;
            return true;
        }
        char32_t low = chars[q].c, high = low;
        if (q + 2 < chars.size() && chars[q + 1].c == U'-' && !chars[q + 1].escaped &&
            !(chars[q + 2].c == U']' && !chars[q + 2].escaped)) {
            high = chars[q + 2].c;
            q += 2;
        }
        ranges.emplace_back(low, high);
    }
    return false;
}

bool IsGlobstar(const Level& level) { return level.size() == 2 && level[0].Is(U'*') && level[1].Is(U'*'); }

char32_t Folded(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// Edit distance between a and b (ASCII letters in either case taken as the
// same), or limit + 1 when it is larger than limit. Only the band of width
// 2 * limit + 1 around the diagonal is computed: cost |a| * limit.
uint32_t Distance(const std::u32string& a, const std::u32string& b, uint32_t limit) {
    size_t n = a.size(), m = b.size();
    const uint32_t far = limit + 1;
    if ((n > m ? n - m : m - n) > limit) return far;
    // Cells outside the band stay `far`: a row reads the previous one up to
    // one column past its own band, where nothing was ever written.
    std::vector<uint32_t> previous(m + 2, far), current(m + 2, far);
    for (size_t j = 0; j <= std::min<size_t>(m, limit); ++j) previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= n; ++i) {
        size_t from = i > limit ? i - limit : 0;
        size_t to = std::min<size_t>(m, i + limit);
        if (from > 0) current[from - 1] = far;
        uint32_t best = far;
        for (size_t j = from; j <= to; ++j) {
            uint32_t value = static_cast<uint32_t>(i);
            if (j > 0) {
                uint32_t substitute = previous[j - 1] + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
                value = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
            }
            current[j] = std::min(value, far);
            best = std::min(best, current[j]);
        }
        if (best > limit) return far;
        std::swap(previous, current);
    }
    return previous[m];
}

std::u16string ToUtf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace

uint32_t EditDistance(const std::string& a, const std::string& b, uint32_t limit) {
    return Distance(std::u32string(a.begin(), a.end()), std::u32string(b.begin(), b.end()), limit);
}

// A path as patterns see it, one code point at a time: '/' between levels
// (either separator in the path), no empty levels, no leading "." levels.
// Read as it goes, so that a long name is never copied.
class Pattern::PathReader {
public:
    PathReader(const char16_t* text, size_t length) : at_(text), end_(text + length) {}
    bool Next(char32_t& c) {
        for (;;) {
            if (at_ == end_) return false;
            char16_t unit = *at_;
            if (unit == u'/' || unit == u'\\') {
                ++at_;
                slashDue_ = started_;
                continue;
            }
            if (!started_ && unit == u'.' && (at_ + 1 == end_ || at_[1] == u'/' || at_[1] == u'\\')) {
                ++at_;
                continue;
            }
            if (slashDue_) {
                slashDue_ = false;
                c = U'/';
                return true;
            }
            c = unit;
            ++at_;
            if (c >= 0xD800 && c <= 0xDBFF && at_ != end_ && *at_ >= 0xDC00 && *at_ <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*at_ - 0xDC00);
                ++at_;
            }
            started_ = true;
            return true;
        }
    }

private:
    const char16_t* at_;
    const char16_t* end_;
    bool started_ = false;
    bool slashDue_ = false;
};

Pattern::Pattern(const std::u16string& text) {
    std::vector<Written> chars = Characters(text);
    std::vector<Level> levels(1);
    bool wild = false;
    for (size_t p = 0; p < chars.size();) {
        const Written& w = chars[p];
        if (!w.escaped && w.c == U'[') {
            Set set;
            size_t end = 0;
            if (ParseSet(chars, p, set.negated, set.ranges, end)) {
                levels.back().push_back({0, false, static_cast<int>(sets_.size())});
                sets_.push_back(std::move(set));
                wild = true;
                p = end;
                continue;
            }
        }
        if (!w.escaped && w.c == U'/') {
            levels.emplace_back();
        } else {
            if (!w.escaped && (w.c == U'*' || w.c == U'?')) wild = true;
            levels.back().push_back({w.c, w.escaped, -1});
        }
        ++p;
    }
    // "./a//b/" is "a/b": empty levels and leading dot levels say nothing.
    std::vector<Level> kept;
    for (Level& level : levels) {
        if (level.empty()) continue;
        if (kept.empty() && level.size() == 1 && level[0].Is(U'.')) continue;
        kept.push_back(std::move(level));
    }
    if (kept.empty()) {
        matchesAll_ = true;
        return;
    }
    if (!wild) {
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i) literal_ += U'/';
            for (const Item& item : kept[i]) literal_ += item.c;
        }
    }

    auto emit = [&](Kind kind, char32_t c = 0, uint32_t set = 0) { tokens_.push_back(Token{kind, c, set, 0}); };
    const size_t n = kept.size();
    for (size_t i = 0; i < n; ++i) {
        const Level& level = kept[i];
        if (IsGlobstar(level)) {
            if (i + 1 < n) {
                // Any levels and their '/', or none.
                size_t start = tokens_.size();
                emit(Kind::kStar);
                emit(Kind::kSlash);
                tokens_[start].skipTo = static_cast<uint32_t>(tokens_.size());
                continue;
            }
            // Last: the '/' before it and anything after, or nothing (the
            // folder itself).
            if (i > 0) tokens_.back().skipTo = static_cast<uint32_t>(tokens_.size() + 1);
            emit(Kind::kStar);
            continue;
        }
        for (const Item& item : level) {
            if (item.set >= 0) {
                emit(Kind::kSet, 0, static_cast<uint32_t>(item.set));
            } else if (item.Is(U'*')) {
                if (tokens_.empty() || tokens_.back().kind != Kind::kStar) emit(Kind::kStar);
            } else if (item.Is(U'?')) {
                emit(Kind::kAny);
            } else {
                emit(Kind::kChar, item.c);
            }
        }
        if (i + 1 < n) emit(Kind::kSlash);
    }
}

bool Pattern::Matches(const std::u16string& path) const { return Matches(path.data(), path.size()); }

bool Pattern::Matches(const char16_t* path, size_t length) const {
    if (matchesAll_) return true;
    PathReader reader(path, length);
    return Run(reader);
}

// The tokens as a machine of states 0..T (T: the whole pattern matched),
// run over the path once with the set of states it may be in: each
// character costs at most T steps, however the stars could split the path.
bool Pattern::Run(PathReader& path) const {
    const std::vector<Token>& tokens = tokens_;
    auto inSet = [&](uint32_t index, char32_t c) {
        const Set& set = sets_[index];
        bool found = false;
        for (const auto& range : set.ranges) {
            if (c >= range.first && c <= range.second) {
                found = true;
                break;
            }
        }
        return found != set.negated;
    };
    const size_t end = tokens.size();
    std::vector<uint8_t> current(end + 1, 0), next(end + 1, 0);
    // Every empty way leads forward, so one pass in order closes the set.
    auto close = [&](std::vector<uint8_t>& states) {
        bool any = false;
        for (size_t s = 0; s < end; ++s) {
            if (!states[s]) continue;
            any = true;
            if (tokens[s].kind == Kind::kStar) states[s + 1] = 1;
            if (tokens[s].skipTo) states[tokens[s].skipTo] = 1;
        }
        return any || states[end];
    };
    current[0] = 1;
    close(current);
    char32_t c;
    while (path.Next(c)) {
        // The pattern matched a folder the path lies in.
        if (current[end] && c == U'/') return true;
        std::fill(next.begin(), next.end(), 0);
        for (size_t s = 0; s < end; ++s) {
            if (!current[s]) continue;
            const Token& token = tokens[s];
            switch (token.kind) {
            case Kind::kStar: next[s] = 1; break;
            case Kind::kAny: next[s + 1] = 1; break;
            case Kind::kChar:
                if (c == token.c) next[s + 1] = 1;
                break;
            case Kind::kSet:
                if (inSet(token.set, c)) next[s + 1] = 1;
                break;
            case Kind::kSlash:
                if (c == U'/') next[s + 1] = 1;
                break;
            }
        }
        if (!close(next)) return false;
        current.swap(next);
    }
    return current[end] != 0;
}

bool PatternMatches(const std::u16string& pattern, const std::u16string& path) {
    return Pattern(pattern).Matches(path);
}

PatternFilter::PatternFilter(std::vector<std::u16string> patterns) {
    for (std::u16string& text : patterns) {
        Pattern compiled(text);
        patterns_.push_back(Entry{std::move(text), std::move(compiled), false, 0, u""});
    }
}

bool PatternFilter::Wanted(const WideString& path) {
    if (path.IsEmpty()) return Wanted(u"", 0);
    return Wanted(reinterpret_cast<const char16_t*>(path.Text()), path.Length());
}

bool PatternFilter::Wanted(const std::u16string& path) { return Wanted(path.data(), path.size()); }

bool PatternFilter::Wanted(const char16_t* path, size_t length) {
    bool wanted = false;
    for (Entry& entry : patterns_) {
        if (entry.pattern.Matches(path, length)) {
            entry.matched = true;
            wanted = true;
        } else if (!entry.matched) {
            Remember(entry, path, length);
        }
    }
    return wanted;
}

// A name that differs from a plain pattern by a few letters (or only in
// case), or whose last level is the pattern (a file given without its
// folders) is worth naming when the pattern matched nothing. The first
// such name with the fewest differences is kept.
void PatternFilter::Remember(Entry& entry, const char16_t* path, size_t length) {
    const std::u32string& wanted = entry.pattern.literal();
    if (wanted.empty() || entry.closestDistance == 1) return;
    uint32_t limit = static_cast<uint32_t>(std::max<size_t>(1, std::min<size_t>(wanted.size() / 3, 8)));
    if (entry.closestDistance) limit = std::min(limit, entry.closestDistance - 1);
    // Only as much of the path (and of its last level) as could be near.
    const size_t room = wanted.size() + limit;
    std::u32string full, last;
    bool fullFits = true, lastFits = true;
    Pattern::PathReader reader(path, length);
    char32_t c;
    while (reader.Next(c)) {
        if (full.size() <= room) {
            full += c;
        } else {
            fullFits = false;
        }
        if (c == U'/') {
            last.clear();
            lastFits = true;
        } else if (last.size() <= room) {
            last += c;
        } else {
            lastFits = false;
        }
    }
    uint32_t distance = fullFits ? Distance(wanted, full, limit) : limit + 1;
    if (lastFits && last.size() != full.size()) distance = std::min(distance, Distance(wanted, last, limit));
    if (distance > limit) return;
    // 1 + distance, so that 0 can mean "nothing yet" (a difference in case
    // alone is distance 0).
    entry.closestDistance = distance + 1;
    if (!fullFits) {
        full.clear();
        Pattern::PathReader again(path, length);
        while (again.Next(c)) full += c;
    }
    entry.closest = ToUtf16(full);
}

std::vector<PatternFilter::Miss> PatternFilter::Unmatched() const {
    std::vector<Miss> unmatched;
    for (const Entry& entry : patterns_) {
        if (!entry.matched) unmatched.push_back(Miss{entry.text, entry.closest});
    }
    return unmatched;
}
