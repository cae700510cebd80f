// Paths: cleaning entry names, joining, making folders, finding links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include "base/platform.h"
#include "extract/destination.h"
#include "extract/paths.h"
#include "extract_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs SanitiseEntryPath on a copy and returns the result; its bool is ignored here and checked in
// the tests that need it.
std::u16string Sanitised(const std::u16string& in) {
    WideString s(in.c_str());
    SanitiseEntryPath(s, u'/');
    return Str(s);
}

// What a cleaned path must be, checked here on its own terms rather than
// with the engine's own check.
bool StaysInside(const std::u16string& out) {
    // Refuses a leading separator of either kind and any colon anywhere, which would make the path
    // rooted, bound to a drive or a stream.
    if (!out.empty() && (out[0] == u'/' || out[0] == u'\\')) return false;
    if (out.find(u':') != std::u16string::npos) return false;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find_first_of(u"/\\", start);
        if (end == std::u16string::npos) end = out.size();
        std::u16string level = out.substr(start, end - start);
        // An empty level comes from a doubled or leading separator; a trailing one passes because
        // the loop ends once start reaches the end, so "dir/" is accepted.
        if (level.empty()) return false;
        // A level made only of dots and spaces, other than "." itself, is refused, so "..", "..."
        // and ".. " fail while "./a" passes.
        if (level != u"." && level.find_first_not_of(u". ") == std::u16string::npos) return false;
        start = end + 1;
    }
    return true;
}

// Converts through the path's narrow string, read as UTF-8.
std::u16string U16(const fs::path& path) { return FromUtf8(path.string()); }

}  // namespace

// U+FFFF counts as a separator alongside '/' and '\', and all three become the given one: a/b,
// U+FFFF, c\d gives a\b\c\d.
TEST(Paths, ReplaceSeparators) {
    std::u16string in = u"a/b";
    in += char16_t(0xFFFF);
    in += u"c\\d";
    WideString s(in.c_str());
    ReplaceSeparators(s, u'\\');
    EXPECT_EQ(Str(s), u"a\\b\\c\\d");
}

// Cuts at the last separator of either kind and reports whether it found one; without one the
// string is left as it was, and an unset string gives false.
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

TEST(Paths, ParentFolder) {
    struct Case {
        const char16_t* in;
        bool has;
        const char16_t* out;
    } cases[] = {
        {u"C:\\A\\B", true, u"C:\\A"},
        {u"C:\\A\\", false, u"C:\\A\\"},  // the parent would be the drive root
        {u"C:\\A", false, u"C:\\A"},
        {u"A\\B\\", true, u"A"},
        {u"name", false, u"name"},
        {u"/tmp", false, u"/tmp"},  // "/" itself is never made
        {u"/tmp/x/y", true, u"/tmp/x"},
        {u"", false, u""},
    };
    for (const Case& c : cases) {
        WideString s(c.in);
        EXPECT_EQ(ParentFolder(s), c.has) << Printable(c.in);
        EXPECT_EQ(Str(s), c.out) << Printable(c.in);
    }
}

// One separator is added only when the folder lacks a trailing one, and an empty relative path
// yields the folder itself.
TEST(Paths, JoinPath) {
    struct Case {
        const char16_t* folder;
        const char16_t* relative;
        const char16_t* joined;
    } cases[] = {
        {u"/dest", u"a/b.txt", u"/dest/a/b.txt"},
        {u"/dest/", u"a", u"/dest/a"},
        {u"/dest", u"", u"/dest"},  // the destination itself
        {u"/", u"x", u"/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(JoinPath(WideString(c.folder), WideString(c.relative))), c.joined) << Printable(c.relative);
    }
}

// Refused are rooted paths, any colon, doubled separators and any level of only dots and spaces,
// ".." included; the empty path counts as contained.
TEST(Paths, IsContainedPath) {
    struct Case {
        const char16_t* path;
        bool contained;
    } cases[] = {
        {u"a/b.txt", true},     {u"dir/", true},        {u"./a", true},        {u"", true},
        {u"/a", false},         {u"\\a", false},        {u"C:x", false},       {u"a/../b", false},
        {u"a/.../b", false},    {u"a/.. /b", false},    {u"a//b", false},      {u"..", false},
        {u"a\\..\\b", false},   {u"file:stream", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsContainedPath(WideString(c.path)), c.contained) << Printable(c.path);
    }
}

TEST(Paths, SettingPathsStayInsideOrAreRefused) {
    // The run file, the shortcuts' target and their name, as another tool may
    // have written them into a settings block.
    const SettingPathProblem kOk = SettingPathProblem::kNone;
    // CleanSettingPath returns a problem kind and, on kNone, may rewrite the path, as bin//run.exe
    // becomes bin/run.exe. The rows fix an order: rooted comes before colon (\\?\C:\run.exe is
    // kRooted), colon before Windows names (NUL: is kColon), and climbing before separator in
    // single names. singleName also refuses any separator.
    struct Case {
        const char16_t* path;
        bool singleName;
        SettingPathProblem problem;
        const char16_t* cleaned;  // when kOk
    } cases[] = {
        {u"", false, kOk, u""},
        {u"run.exe", false, kOk, u"run.exe"},
        {u"bin\\run.exe", false, kOk, u"bin\\run.exe"},
        {u"bin//run.exe", false, kOk, u"bin/run.exe"},  // cleaned as an entry's name is
        {u"docs/", false, kOk, u"docs/"},
        {u"./readme.txt", false, kOk, u"./readme.txt"},
        {u"..\\run.exe", false, SettingPathProblem::kClimbs, nullptr},
        {u"bin\\..\\..\\run.exe", false, SettingPathProblem::kClimbs, nullptr},
        {u"bin/.../run.exe", false, SettingPathProblem::kClimbs, nullptr},  // Windows reads "..." as ".."
        {u"bin/. ./run.exe", false, SettingPathProblem::kClimbs, nullptr},
        {u"\\run.exe", false, SettingPathProblem::kRooted, nullptr},
        {u"/etc/run", false, SettingPathProblem::kRooted, nullptr},
        {u"\\\\server\\share\\run.exe", false, SettingPathProblem::kRooted, nullptr},
        {u"\\\\.\\COM1", false, SettingPathProblem::kRooted, nullptr},
        {u"\\\\?\\C:\\run.exe", false, SettingPathProblem::kRooted, nullptr},
        {u"C:\\run.exe", false, SettingPathProblem::kColon, nullptr},
        {u"C:run.exe", false, SettingPathProblem::kColon, nullptr},
        {u"run.exe:stream", false, SettingPathProblem::kColon, nullptr},
        {u"NUL:", false, SettingPathProblem::kColon, nullptr},
        {u"NUL", false, SettingPathProblem::kWindowsName, nullptr},
        {u"com1.txt", false, SettingPathProblem::kWindowsName, nullptr},
        {u"bin\\aux\\run.exe", false, SettingPathProblem::kWindowsName, nullptr},
        {u"run?.exe", false, SettingPathProblem::kWindowsName, nullptr},
        {u"Con-fig.exe", false, kOk, u"Con-fig.exe"},
        {u"conin$", true, SettingPathProblem::kWindowsName, nullptr},  // CONIN$.lnk would be the console
        {u"a|b", true, SettingPathProblem::kWindowsName, nullptr},
        {u"Kivo ガイド", true, kOk, u"Kivo ガイド"},
        {u"StartUp\\x", true, SettingPathProblem::kSeparator, nullptr},
        {u"a/b", true, SettingPathProblem::kSeparator, nullptr},
        {u"..", true, SettingPathProblem::kClimbs, nullptr},
        {u"..\\..\\RT2\\evil", true, SettingPathProblem::kClimbs, nullptr},
    };
    for (const Case& c : cases) {
        WideString path(c.path);
        SettingPathProblem problem = CleanSettingPath(path, c.singleName);
        EXPECT_EQ(static_cast<int>(problem), static_cast<int>(c.problem)) << Printable(c.path);
        // An accepted path must also meet StaysInside, which checks the output independently.
        if (problem == kOk) {
            EXPECT_EQ(Str(path), c.cleaned) << Printable(c.path);
            EXPECT_TRUE(StaysInside(Str(path))) << Printable(c.path);
        } else {
            EXPECT_EQ(Str(path), c.path) << "left as it was: " << Printable(c.path);
        }
    }
}

TEST(Paths, CreateFolderTreeMakesMissingParents) {
    kivo_test::TempDir dir;
    std::u16string base = U16(dir.path());
    WideString deep((base + u"/A/B\\C").c_str());
    // '/' and '\' both split levels here, so B\C becomes two folders on disk.
    EXPECT_TRUE(CreateFolderTree(deep, true));
    EXPECT_TRUE(fs::is_directory(dir / "A/B/C"));
    // Something of that name already there counts as made.
    EXPECT_TRUE(CreateFolderTree(deep, false));

    // A file in the way cannot become a folder.
    kivo_test::WriteFileBytes(dir / "file", kivo_test::Bytes{1});
    // The second level meets a regular file, so the failure leaves ENOTDIR in
    // PlatformLastErrorCode.
    EXPECT_FALSE(CreateFolderTree(WideString((base + u"/file/sub").c_str()), false));
    EXPECT_EQ(PlatformLastErrorCode(), static_cast<uint32_t>(ENOTDIR));
}

TEST(Paths, CreateFolderTreeGoesAsDeepAsTheSystemTakes) {
    // Hundreds of levels below one existing folder, up to the longest path
    // the system takes, made one by one.
    kivo_test::TempDir dir;
    std::u16string base = U16(dir.path());
    std::u16string path = base;
    std::string expected = dir.path().string();
    // Adds nine-unit levels while one more still fits under PATH_MAX - 1, so the final path stays
    // just within the limit.
    while (path.size() + 9 < PATH_MAX - 1) {
        path += u"/level-is";
        expected += "/level-is";
    }
    EXPECT_TRUE(CreateFolderTree(WideString(path.c_str()), false));
    EXPECT_TRUE(fs::is_directory(expected));

    // One past what the system takes: refused whole, nothing made.
    kivo_test::TempDir other;
    std::u16string tooLong = U16(other.path());
    while (tooLong.size() < PATH_MAX + 10) tooLong += u"/e";
    // At least PATH_MAX + 10 units long: refused with ENAMETOOLONG before any level is made, as
    // the empty listing of other shows.
    EXPECT_FALSE(CreateFolderTree(WideString(tooLong.c_str()), false));
    EXPECT_EQ(PlatformLastErrorCode(), static_cast<uint32_t>(ENAMETOOLONG));
    EXPECT_TRUE(kivo_test::ListTree(other.path()).empty());
}

TEST(PrepareDestination, MakesTheFolderOrSaysWhy) {
    kivo_test::TempDir dir;
    fs::path deep = dir / "x" / "y" / "z";
    EXPECT_TRUE(PrepareDestination(WidePath(deep)));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(PrepareDestination(WidePath(deep)));  // there already

    EXPECT_FALSE(PrepareDestination(WideString(u"")));
    EXPECT_EQ(PlatformLastErrorCode(), static_cast<uint32_t>(ENOENT));

    kivo_test::WriteFileBytes(dir / "file", kivo_test::Bytes{1});
    EXPECT_FALSE(PrepareDestination(WidePath(dir / "file" / "sub")));
    EXPECT_EQ(PlatformLastErrorCode(), static_cast<uint32_t>(ENOTDIR));

    // Longer than the system takes: refused, never cut to something shorter.
    std::u16string tooLong = U16(dir / "long");
    while (tooLong.size() < PATH_MAX + 100) tooLong += u"/abcdefgh";
    EXPECT_FALSE(PrepareDestination(WideString(tooLong.c_str())));
    EXPECT_EQ(PlatformLastErrorCode(), static_cast<uint32_t>(ENAMETOOLONG));
    // dir/long never appears, so the length is checked before the first folder is created.
    EXPECT_FALSE(fs::exists(dir / "long"));
}

TEST(DestinationFreeSpace, AsksTheVolumeOfTheNearestFolderThatExists) {
    kivo_test::TempDir dir;
    uint64_t here = 0;
    // PlatformFreeSpace takes only an existing path; DestinationFreeSpace below climbs to the
    // nearest existing folder instead.
    ASSERT_TRUE(PlatformFreeSpace(WidePath(dir.path()).Text(), here));
    EXPECT_GT(here, 0u);
    // A folder not made yet has no volume of its own to ask.
    uint64_t ignored = 0;
    EXPECT_FALSE(PlatformFreeSpace(WidePath(dir / "not" / "yet").Text(), ignored));

    // Others write to the same volume meanwhile: the answers agree, give or
    // take what they wrote.
    const uint64_t slack = 256u << 20;
    // Allows 256 MiB either way, written so that neither comparison subtracts from an unsigned
    // value and wraps.
    auto near = [&](uint64_t bytes) { return bytes + slack >= here && bytes <= here + slack; };
    // A missing three-level path and one with a doubled trailing separator must both resolve to
    // dir's volume.
    for (const std::u16string& missing : {U16(dir / "not" / "yet" / "made"), U16(dir / "trailing") + u"//"}) {
        SCOPED_TRACE(Printable(missing));
        uint64_t bytes = 0;
        EXPECT_TRUE(DestinationFreeSpace(WideString(missing.c_str()), bytes));
        EXPECT_TRUE(near(bytes)) << bytes << " against " << here;
    }
    // Relative, and nothing of it there: the current folder's volume.
    std::error_code error;
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    uint64_t relative = 0;
    bool asked = DestinationFreeSpace(WideString(u"new/sub"), relative);
    // Restored through the error_code overload so a failure cannot throw, and before any check, so
    // later tests start in the folder they expect.
    fs::current_path(previous, error);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(near(relative)) << relative << " against " << here;
}

// Device names count at any level, with an extension or a trailing space (Aux.tar.gz, NUL .txt),
// and COM or LPT need a digit from 1 to 9 or U+00B9. Control characters and < > " | ? * : count
// anywhere. Only the part before the first dot is matched, so a.nul and Con-fig.txt pass, as do
// COM0 and com10.
TEST(IsWindowsReservedPath, DevicesAndCharactersWindowsCannotHoldAtAnyLevel) {
    struct Case {
        std::u16string path;
        bool reserved;
    } cases[] = {
        {u"NUL", true},         {u"nul.txt", true},      {u"Aux.tar.gz", true},   {u"con", true},
        {u"PRN", true},         {u"COM1", true},         {u"com9.log", true},     {u"LPT1", true},
        {u"lpt9.x", true},      {u"CONIN$", true},       {u"conout$.txt", true},  {u"NUL .txt", true},
        {u"nul ", true},        {u"COM\u00B9", true},   {u"sub/NUL", true},      {u"NUL/file", true},
        {u"a\\aux\\b", true},   {u"dir/com1/", true},    {u"a<b", true},          {u"a>b", true},
        {u"a\"b", true},        {u"a|b", true},          {u"what?", true},        {u"star*", true},
        {u"x/a:b", true},       {u"tab\tname", true},    {u"bell\x07", true},     {u"dir/\x1F/f", true},
        {u"CONSOLE", false},    {u"com10", false},       {u"COM0", false},        {u"LPT", false},
        {u"nul_", false},       {u"COM#", false},        {u"lpt#.txt", false},       {u"Con-fig.txt", false}, {u"a.nul", false},       {u"sub/ok.txt", false},
        {u"", false},           {u"dir/", false},        {u"\u65E5\u672C", false}, {u"spaces inside", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWindowsReservedPath(WideString(c.path.c_str())), c.reserved) << Printable(c.path);
    }
}

// Leading separators, a drive prefix and ".." levels are dropped and a remaining ':' becomes '_',
// while "." levels and backslashes stay as they are.
TEST(SanitiseEntryPath, CleansNamesLikeOtherExtractors) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"/a/b.txt", u"a/b.txt"},     {u"../../x.txt", u"x.txt"}, {u"a/../b.txt", u"a/b.txt"},
        {u"C:/x/y.txt", u"x/y.txt"},   {u"ab:c.txt", u"ab_c.txt"}, {u"a/./b", u"a/./b"},
        {u"plain.txt", u"plain.txt"},  {u"dir/", u"dir/"},         {u"sub\\f.txt", u"sub\\f.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sanitised(c.in), c.out) << Printable(c.in);
}

// Each ".." is dropped rather than resolved, so a\..\..\b.txt keeps a and gives a\b.txt; levels of
// only dots and spaces other than "." are dropped too.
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
    for (const Case& c : cases) {
        WideString s(c.in.c_str());
        // Every hostile name is accepted once cleaned; StaysInside then rechecks the output
        // independently.
        EXPECT_TRUE(SanitiseEntryPath(s, u'/')) << Printable(c.in);
        EXPECT_EQ(Str(s), c.out) << Printable(c.in) << " gave " << Printable(Str(s));
        EXPECT_TRUE(StaysInside(Str(s))) << Printable(c.in) << " gave " << Printable(Str(s));
    }
}

TEST(SanitiseEntryPath, EveryShortNameOfRiskyUnitsStaysInside) {
    // Every name of up to six units from the units that matter to paths, and
    // random longer ones: cleaning must always end in a contained path.
    const char16_t units[] = {u'.', u' ', u'/', u'\\', u':', u'a', u'C'};
    // Seven units over lengths 1 to 6 make 7 + 49 + ... + 117649 = 137256 names, followed by 20000
    // random ones.
    const int kinds = sizeof units / sizeof units[0];
    // Returns false once any failure is recorded in the test, so the loops stop at the first bad
    // name instead of reporting thousands.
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
            // Writes n in base 7, lowest digit first: n = 8 at length 2 gives digits 1 and 1, two
            // spaces.
            for (int i = 0, v = n; i < length; ++i, v /= kinds) in += units[v % kinds];
            if (!check(in)) return;
        }
    }
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        std::u16string in;
        // Lengths run from 7 to 30, past the exhaustive range; the seed is fixed, so every run
        // checks the same names.
        int length = 7 + static_cast<int>(seed % 24);
        for (int i = 0; i < length; ++i) {
            // The index takes bits from 16 upward, because the low bits of this linear
            // congruential generator repeat in short cycles.
            seed = seed * 1103515245u + 12345u;
            in += units[(seed >> 16) % kinds];
        }
        if (!check(in)) return;
    }
}

TEST(SanitiseEntryPath, LongNamesDoNotOverrun) {
    // Levels of 5000 units after a leading ../: cleaning must return them whole, with only the
    // climb removed.
    std::u16string longName(5000, u'n');
    std::u16string in = u"../" + longName + u"/" + longName + u".ext";
    EXPECT_EQ(Sanitised(in), longName + u"/" + longName + u".ext");
}
