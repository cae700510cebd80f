/*
 * Tests the base string and buffer helpers. WideString tells an unset string (no text at all)
 * apart from a set but empty one; it makes deep copies, resizes, and gives out a zero unit when
 * indexed past its text. ByteBuffer grows as bytes are appended and empties on release. The
 * fixed-size folder helpers must stay inside their buffers, and an unknown special folder gives a
 * set but empty path.
 */
#include <gtest/gtest.h>

#include "base/folder_helpers.h"
#include "base/wide_string.h"
#include "test_text.h"

TEST(WideString, AppendMakesSetStrings) {
    WideString unset;
    EXPECT_FALSE(unset.IsSet());
    EXPECT_TRUE(unset.IsEmpty());

    // Appending anything, even an empty string, makes an unset string set. Appending a null
    // pointer leaves the text as it was.
    WideString a;
    a.Append(WideString());
    EXPECT_TRUE(a.IsSet());
    EXPECT_TRUE(a.IsEmpty());

    WideString b;
    b.Append(u'x');
    EXPECT_EQ(Str(b), u"x");
    b.Append(u"yz");
    b.Append(static_cast<const WideChar*>(nullptr));
    EXPECT_EQ(Str(b), u"xyz");
}

TEST(WideString, CopiesAreDeepAndSelfAssignmentKeepsText) {
    WideString a(u"hello");
    WideString b(a);
    b.text[0] = u'j';
    EXPECT_EQ(Str(a), u"hello");
    EXPECT_EQ(Str(b), u"jello");

    // Assigning a string its own text, directly or by self-assignment, must keep "hello".
    // Assigning an unset string makes the target unset too.
    a.Assign(a.text);
    EXPECT_EQ(Str(a), u"hello");
    a = a;
    EXPECT_EQ(Str(a), u"hello");

    WideString unset;
    a = unset;
    EXPECT_FALSE(a.IsSet());
}

TEST(WideString, ResizeKeepsPrefixAndZeroFills) {
    WideString s(u"123456789");
    // The size passed to Resize includes the terminator. Resize(5) on "123456789" keeps "1234" and
    // writes 0 at index 4, and growing zero-fills the new units.
    s.Resize(5);
    EXPECT_EQ(Str(s), u"1234");
    EXPECT_EQ(s.text[4], 0);

    WideString grown(u"ab");
    grown.Resize(6);
    EXPECT_EQ(Str(grown), u"ab");
    for (int i = 2; i < 6; ++i) EXPECT_EQ(grown.text[i], 0);
}

TEST(WideString, UnitAtOnUnsetStringReadsZero) {
    WideString unset;
    // On an unset string, any index gives a pointer to a zero unit. Writing a zero through it
    // leaves the string unset.
    EXPECT_EQ(*unset.UnitAt(0), 0);
    EXPECT_EQ(*unset.UnitAt(1000), 0);
    *unset.UnitAt(7) = 0;  // callers may write a terminator through it
    EXPECT_FALSE(unset.IsSet());
}

TEST(WideString, EnsureTrailing) {
    struct Case {
        const char16_t* in;  // null: unset
        const char16_t* out;
    } cases[] = {
        {u"C:\\", u"C:\\"},
        {u"C:\\Data", u"C:\\Data\\"},
        {u"", u"\\"},
        {nullptr, u"\\"},
    };
    for (const Case& c : cases) {
        WideString s;
        if (c.in) s.Assign(c.in);
        // Adds the unit only when it is missing. Both an empty and an unset string become "\\".
        s.EnsureTrailing(u'\\');
        EXPECT_EQ(Str(s), c.out) << Printable(c.in ? c.in : u"<unset>");
    }
}

TEST(ByteBuffer, AppendGrowsAndReleaseEmpties) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data, nullptr);
    for (int i = 0; i < 300; ++i) buffer.AppendByte(static_cast<uint8_t>(i));
    ASSERT_EQ(buffer.length, 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(buffer.data[i], static_cast<uint8_t>(i));
    const uint8_t more[] = {1, 2, 3};
    buffer.AppendBytes(more, 3);
    EXPECT_EQ(buffer.length, 303u);
    EXPECT_EQ(buffer.data[302], 3);
    buffer.Release();
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(FolderHelpers, AppendBackslashRespectsItsBuffer) {
    WideChar buffer[kPathBufferUnits] = {};
    CopyToBuffer(buffer, kPathBufferUnits, u"C:\\Data");
    // The size is counted in units and includes the terminator. "abc" in 4 units leaves no room,
    // so the call returns false and changes nothing. An empty buffer gains no backslash, yet the
    // call still reports success.
    EXPECT_TRUE(AppendBackslash(buffer, kPathBufferUnits));
    EXPECT_EQ(Str(buffer), u"C:\\Data\\");
    EXPECT_TRUE(AppendBackslash(buffer, kPathBufferUnits));
    EXPECT_EQ(Str(buffer), u"C:\\Data\\");

    WideChar empty[4] = {};
    EXPECT_TRUE(AppendBackslash(empty, 4));
    EXPECT_EQ(Str(empty), u"");

    // A full buffer is left alone rather than overrun.
    WideChar full[4] = {u'a', u'b', u'c', 0};
    EXPECT_FALSE(AppendBackslash(full, 4));
    EXPECT_EQ(Str(full), u"abc");
}

TEST(FolderHelpers, CopyToBufferCutsLongText) {
    std::u16string longText(300, u'x');
    WideChar buffer[kPathBufferUnits];
    // The 300 units are cut to 259 rather than written past the buffer.
    CopyToBuffer(buffer, kPathBufferUnits, reinterpret_cast<const WideChar*>(longText.c_str()));
    EXPECT_EQ(Str(buffer).size(), 259u);
}

TEST(FolderHelpers, CurrentDirectoryAndUnknownSpecialFolder) {
    WideString cwd = CurrentDirectoryPath();
    EXPECT_FALSE(cwd.IsEmpty());
    // An unknown folder id gives a set but empty string, never an unset one.
    WideString special = SpecialFolderPath(0x7FFF);
    EXPECT_TRUE(special.IsSet());
    EXPECT_TRUE(special.IsEmpty());
}
