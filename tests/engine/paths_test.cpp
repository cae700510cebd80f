/*
 * Tests the path helpers the extraction engine applies to entry names: separator replacement,
 * cutting a name back to its folder or parent, making folder trees on disk, and SanitiseEntryPath,
 * which turns a stored name into a relative one. Each case wraps a UTF-16 literal in a WideString,
 * runs the helper on it in place, and reads the result back through Str. The sanitiser is checked
 * three ways: fixed examples with exact outputs, an exhaustive search over short names, and a
 * seeded random search. The searches are judged by StaysInside, a containment test written here
 * rather than taken from the engine.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "extract/entry.h"
#include "extract/paths.h"
#include "test_text.h"

namespace {

// Passes '/' as the separator argument. The bool SanitiseEntryPath returns is dropped here; only
// the exhaustive test checks it.
std::u16string Sanitised(const std::u16string& in) {
    WideString s(in.c_str());
    SanitiseEntryPath(s, u'/');
    return Str(s);
}

}  // namespace

// The 0xFFFF unit between "b" and "c" must come out as a separator as well. So ReplaceSeparators
// writes the given unit for '/', '\\' and this unit alike.
TEST(Paths, ReplaceSeparators) {
    std::u16string in = u"a/b";
    in += char16_t(0xFFFF);
    in += u"c\\d";
    WideString s(in.c_str());
    ReplaceSeparators(s, u'\\');
    EXPECT_EQ(Str(s), u"a\\b\\c\\d");
}

// Returns whether it cut. A name with no separator, an empty string and an unset WideString are
// all left untouched and give false.
TEST(Paths, CutAtLastBackslash) {
    struct Case {
        const char16_t* in;
        bool cut;
        const char16_t* out;
    } cases[] = {
        {u"a\\b\\c.txt", true, u"a\\b"},
        {u"c.txt", false, u"c.txt"},
        {u"", false, u""},
        {u"dir/f.txt", true, u"dir"},  // either separator names a folder
    };
    for (const Case& c : cases) {
        WideString s(c.in);
        EXPECT_EQ(CutAtLastBackslash(s), c.cut) << Printable(c.in);
        EXPECT_EQ(Str(s), c.out);
    }
    WideString unset;
    EXPECT_FALSE(CutAtLastBackslash(unset));
}

// False means there is no parent folder to make, and the text is left as it was. That covers a
// name with no separator, a single level under a drive or under "/", and a trailing separator
// directly under the drive. Otherwise one trailing separator is dropped before walking up, so
// "A\\B\\" gives "A".
TEST(Paths, ParentFolder) {
    struct Case {
        const char16_t* in;
        bool has;
        const char16_t* out;
    } cases[] = {
        {u"C:\\A\\B", true, u"C:\\A"},
        {u"C:\\A\\", false, u"C:\\A\\"},   // the parent would be the drive root
        {u"C:\\A", false, u"C:\\A"},
        {u"A\\B\\", true, u"A"},
        {u"name", false, u"name"},
        {u"/tmp", false, u"/tmp"},        // "/" itself is never made
        {u"/tmp/x/y", true, u"/tmp/x"},
        {u"", false, u""},
    };
    for (const Case& c : cases) {
        WideString s(c.in);
        EXPECT_EQ(ParentFolder(s), c.has) << Printable(c.in);
        EXPECT_EQ(Str(s), c.out) << Printable(c.in);
    }
}

// The path mixes '/' and '\\'. Finding root/A/B/C afterwards shows that both are taken as
// separators when each missing level is made.
TEST(Paths, CreateFolderTreeMakesMissingParents) {
    char pattern[] = "/tmp/kivo-tree-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    std::u16string base(root.begin(), root.end());

    WideString deep((base + u"/A/B\\C").c_str());
    EXPECT_TRUE(CreateFolderTree(deep, true));
    struct stat info;
    EXPECT_EQ(stat((root + "/A/B/C").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Something of that name already there counts as made.
    EXPECT_TRUE(CreateFolderTree(deep, false));

    // A file in the way cannot become a folder.
    FILE* f = fopen((root + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The regular file at root/file stands where a folder level must go, so the tree below it
    // cannot be made.
    WideString blocked((base + u"/file/sub").c_str());
    EXPECT_FALSE(CreateFolderTree(blocked, false));

    // This runs last, so any ASSERT that fails earlier leaves the temporary tree on disk.
    std::string cleanup = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cleanup.c_str()), 0);
}

// A leading '/', every ".." level and a drive prefix are dropped, and any other colon becomes '_'.
// "." levels, a trailing separator and backslashes are kept, since '/' is the separator given.
TEST(SanitiseEntryPath, CleansNamesLikeOtherExtractors) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"/a/b.txt", u"a/b.txt"},
        {u"../../x.txt", u"x.txt"},
        {u"a/../b.txt", u"a/b.txt"},
        {u"C:/x/y.txt", u"x/y.txt"},
        {u"ab:c.txt", u"ab_c.txt"},
        {u"a/./b", u"a/./b"},
        {u"plain.txt", u"plain.txt"},
        {u"dir/", u"dir/"},
        {u"sub\\f.txt", u"sub\\f.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sanitised(c.in), c.out) << Printable(c.in);
    }
}

TEST(SanitiseEntryPath, HostileNamesStayInside) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"\\\\server\\share\\x.txt", u"server\\share\\x.txt"},
        {u"\\x.txt", u"x.txt"},
        {u"..\\..\\x.txt", u"x.txt"},
        {u"a\\..\\..\\b.txt", u"a\\b.txt"},
        {u"C:\\\\x.txt", u"x.txt"},
        {u"C:..\\x.txt", u"x.txt"},
        {u"a/..", u"a/"},
        {u"..", u""},
        {u"a/.../b", u"a/b"},
        {u"a/.. /b", u"a/b"},
        {u"a/. ./b", u"a/b"},
        {u"///", u""},
        {u"./../x", u"./x"},
        {u"a/b:../../c", u"a/b_c"},
        {u"\\\\?\\C:\\x", u"?\\C_\\x"},
        {u"file.txt:stream", u"file.txt_stream"},
        // Dropping a level of dots must not leave its separators behind to
        // make the rest absolute.
        {u"....//....//x", u"x"},
        {u"...//usr/x", u"usr/x"},
        {u". //x", u"x"},
        {u".. \\x", u"x"},
        {u"...\\\\host\\share\\x", u"host\\share\\x"},
        {u"a//b", u"a/b"},
    };
    // Each output must also pass three checks of its own: no leading separator, no colon, and no
    // ".." level. For "....//....//x", dropping both dot levels and the empty levels between the
    // doubled slashes leaves "x", not "/x".
    for (const Case& c : cases) {
        std::u16string out = Sanitised(c.in);
        EXPECT_EQ(out, c.out) << Printable(c.in) << " gave " << Printable(out);
        // Whatever the details, no result may climb out or be absolute.
        EXPECT_TRUE(out.empty() || (out[0] != u'/' && out[0] != u'\\')) << Printable(out);
        EXPECT_EQ(out.find(u':'), std::u16string::npos) << Printable(out);
        size_t start = 0;
        // Using <= means an empty level after a final separator is also looked at. start then
        // steps past size() and the loop ends.
        while (start <= out.size()) {
            size_t end = out.find_first_of(u"/\\", start);
            if (end == std::u16string::npos) end = out.size();
            std::u16string level = out.substr(start, end - start);
            EXPECT_NE(level, u"..") << Printable(out);
            start = end + 1;
        }
    }
}

// What a cleaned path must be, checked here on its own terms rather than with
// the engine's own check.
bool StaysInside(const std::u16string& out) {
    // Rejects a leading separator, any colon, any empty level (a doubled separator), and any level
    // made only of dots and spaces other than "." itself. The loop stops once start reaches
    // size(), so one trailing separator, as in "dir/", still passes.
    if (!out.empty() && (out[0] == u'/' || out[0] == u'\\')) return false;
    if (out.find(u':') != std::u16string::npos) return false;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find_first_of(u"/\\", start);
        if (end == std::u16string::npos) end = out.size();
        std::u16string level = out.substr(start, end - start);
        if (level.empty()) return false;
        // Levels such as "..", "...", ". " and ".. " are refused here. A lone "." is let through.
        if (level != u"." && level.find_first_not_of(u". ") == std::u16string::npos) return false;
        start = end + 1;
    }
    return true;
}

TEST(SanitiseEntryPath, EveryShortNameOfRiskyUnitsStaysInside) {
    // Every name of up to six units from the units that matter to paths, and
    // random longer ones: cleaning must always end in a contained path.
    const char16_t units[] = {u'.', u' ', u'/', u'\\', u':', u'a', u'C'};
    // There are 7 kinds, so lengths 1 to 6 give 7+49+343+2401+16807+117649 = 137256 names in all.
    const int kinds = sizeof units / sizeof units[0];
    // Returns false as soon as the test has recorded any failure, so both loops stop at the first
    // bad input instead of reporting thousands.
    auto check = [](const std::u16string& in) {
        WideString s(in.c_str());
        bool accepted = SanitiseEntryPath(s, u'/');
        std::u16string out = Str(s);
        EXPECT_TRUE(accepted) << Printable(in);
        EXPECT_TRUE(StaysInside(out)) << Printable(in) << " gave " << Printable(out);
        return !::testing::Test::HasFailure();
    };
    for (int length = 1; length <= 6; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i) total *= kinds;
        for (int n = 0; n < total; ++n) {
            std::u16string in;
            // Reads n as a base-7 number, lowest digit first, with each digit picking a unit. For
            // example, n = 8 at length 2 gives digits 1 and 1, which is two spaces.
            for (int i = 0, v = n; i < length; ++i, v /= kinds) in += units[v % kinds];
            if (!check(in)) return;
        }
    }
    // A fixed seed makes every run try the same 20000 names, each 7 to 30 units long.
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        std::u16string in;
        int length = 7 + static_cast<int>(seed % 24);
        for (int i = 0; i < length; ++i) {
            // The unit is picked from bit 16 upward because the low bits of a generator with a
            // power-of-two modulus repeat on short cycles.
            seed = seed * 1103515245u + 12345u;
            in += units[(seed >> 16) % kinds];
        }
        if (!check(in)) return;
    }
}

// The expected output is the input without its first three units. A name of over 10000 units must
// therefore come through whole, with nothing cut at any length limit.
TEST(SanitiseEntryPath, LongNamesDoNotOverrun) {
    std::u16string longName(5000, u'n');
    std::u16string in = u"../" + longName + u"/" + longName + u".ext";
    std::u16string out = Sanitised(in);
    EXPECT_EQ(out, longName + u"/" + longName + u".ext");
}
