// Patterns as tar users expect them, on paths given directly: what each
// wildcard takes, folders, and names long enough to undo a matcher that
// backtracks.
#include <gtest/gtest.h>

#include <string>

#include "patterns.h"

namespace {

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

TEST(Patterns, MatchAsBsdtarDoes) {
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        // '*' and '?' take '/' too.
        {"*.log", "a.log", true},
        {"*.log", "sub/b.log", true},
        {"*.log", "sub/b.log.txt", false},
        {"sub?b.log", "sub/b.log", true},
        {"s*g", "sub/deep/b.log", true},
        {"*/*/*", "a/b", false},
        {"*/*/*", "a/b/c", true},
        // Sets are characters of their own, '/' included.
        {"sub[/]b.log", "sub/b.log", true},
        {"[!a-r]*.c", "src/main.c", true},
        {"[!s]*.c", "src/main.c", false},
        {"[^s]*", "src", false},
        {"[a-]x", "-x", true},
        {"[]]x", "]x", true},
        {"[x", "[x", true},  // a set that never closes is a '['
        // A pattern that names a folder takes what is inside it, at any depth.
        {"docs", "docs/sub/b.txt", true},
        {"docs/", "docs/a.txt", true},
        {"doc", "docs/a.txt", false},
        {"do?s", "docs/a.txt", true},
        {"docs/a.txt/more", "docs/a.txt", false},
        // "**" as a level of its own: any number of levels, none included.
        {"**/b.txt", "b.txt", true},
        {"**/b.txt", "docs/sub/b.txt", true},
        {"docs/**/b.txt", "docs/b.txt", true},
        {"docs/**/b.txt", "docs/x/y/b.txt", true},
        {"docs/**/b.txt", "docsb.txt", false},
        {"docs/**", "docs", true},
        {"docs/**", "docs/a", true},
        {"docs/**", "docsa", false},
        {"**", "anything/at/all", true},
        {"a/**/**/b", "a/b", true},
        // Escapes, and what is ignored on both sides.
        {"weird\\[1\\].txt", "weird[1].txt", true},
        {"weird\\*", "weird*", true},
        {"weird\\*", "weirdo", false},
        {"./docs//sub/", "docs/sub/b.txt", true},
        {"/readme.txt", "./readme.txt", true},
        {".", "x/y", true},
        {"/", "x", true},
        {"README.TXT", "readme.txt", false},  // case matters
        {"?", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PatternMatches(U16(c.pattern), U16(c.path)), c.matches) << c.pattern << " against " << c.path;
    }
    // '?' takes a whole character, also beyond the Basic Multilingual Plane.
    EXPECT_TRUE(PatternMatches(u"日本/?.txt", u"日本/表.txt"));
    EXPECT_TRUE(PatternMatches(u"x?y", u"x\U0001F600y"));
    EXPECT_FALSE(PatternMatches(u"x??y", u"x\U0001F600y"));
}

TEST(Patterns, LongNamesThatMakeBacktrackingExplodeAreAnsweredRight) {
    // A matcher that tries every split of the stars would not come back
    // from these; the answers themselves are what is checked here (the
    // time is bench/patterns' business).
    std::u16string hyphens = u"a" + std::u16string(200000, u'-');
    EXPECT_FALSE(PatternMatches(u"*-*.txt", hyphens));
    EXPECT_TRUE(PatternMatches(u"*-*.txt", hyphens + u".txt"));
    std::u16string as(100000, u'a');
    EXPECT_FALSE(PatternMatches(u"*a*a*a*a*a*a*a*b", as));
    EXPECT_TRUE(PatternMatches(u"*a*a*a*a*a*a*a*b", as + u"b"));
    std::u16string levels;
    for (int i = 0; i < 50000; ++i) levels += u"a/";
    EXPECT_FALSE(PatternMatches(u"**/**/**/**/c", levels + u"b"));
    EXPECT_TRUE(PatternMatches(u"**/**/**/**/b", levels + u"b"));
}

TEST(Patterns, AMissNamesTheClosestPathWhenOneIsNear) {
    const struct {
        const char* pattern;
        const char* closest;  // "" when none is near enough
    } cases[] = {
        {"README.TXT", "readme.txt"},             // case only
        {"readme.tx", "readme.txt"},              // a letter short
        {"b.txt", "docs/sub/b.txt"},              // the file without its folders
        {"docs/sub/bb.txt", "docs/sub/b.txt"},
        {"nothing-like-it", ""},
        {"*.lgo", ""},                            // wildcards are not compared
    };
    for (const auto& c : cases) {
        PatternFilter filter({U16(c.pattern)});
        for (const char* path : {"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt", "readme.txt", "readme.text"}) {
            EXPECT_FALSE(filter.Wanted(U16(path))) << c.pattern << " " << path;
        }
        std::vector<PatternFilter::Miss> misses = filter.Unmatched();
        ASSERT_EQ(misses.size(), 1u) << c.pattern;
        EXPECT_EQ(misses[0].closest, U16(c.closest)) << c.pattern;
    }
    // Once a pattern matched, it is no miss.
    PatternFilter filter({u"docs", u"gone"});
    EXPECT_TRUE(filter.Wanted(u"docs/a.txt"));
    std::vector<PatternFilter::Miss> misses = filter.Unmatched();
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_EQ(misses[0].pattern, u"gone");
}
