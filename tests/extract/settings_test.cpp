// The settings block between the stub and the archive.
#include <gtest/gtest.h>

#include "base/folder_helpers.h"
#include "extract/settings.h"
#include "extract_fixture.h"

using kivo_test::Bytes;
using kivo_test::SettingsBlockBuilder;

namespace {

// The worked example of the block, byte for byte. The three option bytes
// differ so that reading them in the wrong order shows.
const Bytes kWorkedExample = {
    0x01,
    0x05, 0x53, 0x00, 0x65, 0x00, 0x74, 0x00, 0x75, 0x00, 0x70, 0x00,  // "Setup"
    0x01,                                                              // under Program Files
    0x04, 0x44, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x6F, 0x00,              // "Demo"
    0x08, 0x64, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x6F, 0x00, 0x2E, 0x00, 0x65, 0x00, 0x78, 0x00, 0x65, 0x00,
    0x03, 0x02, 0x01,                                                  // start menu, desktop, send to
    0x0A, 0x72, 0x00, 0x65, 0x00, 0x61, 0x00, 0x64, 0x00, 0x6D, 0x00, 0x65, 0x00, 0x2E, 0x00, 0x74, 0x00,
    0x78, 0x00, 0x74, 0x00,                                            // "readme.txt"
    0x00,                                                              // no shortcut name
};

std::u16string Cwd() { return Str(CurrentDirectoryPath()); }

bool Read(const Bytes& bytes, SfxSettings& settings, uint64_t* position = nullptr) {
    // An empty vector may have no data pointer, and memcpy from null is
    // undefined even for no bytes.
    static const uint8_t kNothing = 0;
    MemorySource source(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
    bool ok = ReadSettings(settings, source);
    if (position) *position = source.Position();
    return ok;
}

}  // namespace

TEST(Settings, WorkedExample) {
    ASSERT_EQ(kWorkedExample.size(), 64u);
    Bytes bytes = kivo_test::Concat({kWorkedExample, kivo_test::LhaArchive({})});
    SfxSettings s;
    uint64_t position = 0;
    ASSERT_TRUE(Read(bytes, s, &position));
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(Str(s.title), u"Setup");
    EXPECT_EQ(s.programFilesBase, 1);
    EXPECT_EQ(Str(s.storedFolder), u"Demo");
    // No Program Files folder on this system: the base is empty and gets its backslash.
    EXPECT_EQ(Str(s.defaultFolder), u"\\Demo");
    EXPECT_EQ(Str(s.shortcutTarget), u"demo.exe");
    EXPECT_EQ(s.startMenuOption, 3);
    EXPECT_EQ(s.desktopOption, 2);
    EXPECT_EQ(s.sendToOption, 1);
    EXPECT_EQ(Str(s.runFile), u"readme.txt");
    EXPECT_EQ(Str(s.shortcutName), u"");
    // Left on the archive's first byte.
    EXPECT_EQ(position, 64u);
}

TEST(Settings, TheBuilderWritesTheWorkedExample) {
    // Other tests build blocks with the helper: it must write what the
    // example shows.
    Bytes built = SettingsBlockBuilder()
                      .Title(u"Setup")
                      .ProgramFilesBase(1)
                      .DefaultFolder(u"Demo")
                      .ShortcutTarget(u"demo.exe")
                      .Options(3, 2, 1)
                      .RunFile(u"readme.txt")
                      .Build();
    EXPECT_EQ(built, kWorkedExample);
}

TEST(Settings, MarkerZeroIsOneByte) {
    SfxSettings s;
    uint64_t position = 0;
    ASSERT_TRUE(Read(Bytes{0, 0}, s, &position));
    EXPECT_EQ(s.present, 0);
    EXPECT_EQ(Str(s.title), u"Kivo SFX");
    EXPECT_EQ(Str(s.defaultFolder), Cwd());
    EXPECT_EQ(position, 1u);
}

TEST(Settings, FolderResolution) {
    std::u16string cwd = Cwd();
    std::u16string cwdBase = cwd + (cwd.back() == u'\\' ? u"" : u"\\");
    struct Case {
        uint8_t programFiles;
        std::u16string stored, expected;
    } cases[] = {
        {0, u"", cwd},
        {1, u"", cwd},  // an empty folder ignores the flag
        {0, u"Tools\\Demo", cwdBase + u"Tools\\Demo"},
        {1, u"Tools\\Demo", u"\\Tools\\Demo"},  // no Program Files folder here
        {1, u"D:\\Demo", u"D:\\Demo"},
        {0, u"D:\\Demo", u"D:\\Demo"},
        {0, u"\\\\server\\share", cwdBase + u"\\\\server\\share"},
        // Below Program Files stays below it, whatever the block says.
        {1, u"..\\..\\RT4\\escaped", u"\\RT4\\escaped"},
        {1, u"\\\\server\\share", u"\\server\\share"},
        {1, u"Tools\\..\\..\\Demo", u"\\Tools\\Demo"},
    };
    for (const Case& c : cases) {
        SfxSettings s;
        ASSERT_TRUE(Read(SettingsBlockBuilder().ProgramFilesBase(c.programFiles).DefaultFolder(c.stored).Build(), s));
        EXPECT_EQ(Str(s.defaultFolder), c.expected) << Printable(c.stored);
        EXPECT_EQ(Str(s.title), u"Kivo SFX");  // title length 0
        EXPECT_EQ(s.present, 1);
    }
}

TEST(Settings, LongestStringsAndCutShortBlocks) {
    std::u16string longest(255, u'\x3042');
    Bytes block = SettingsBlockBuilder()
                      .Title(longest)
                      .DefaultFolder(u"C:\\" + std::u16string(252, u'f'))
                      .ShortcutTarget(longest)
                      .Options(2, 0, 2)
                      .RunFile(longest)
                      .ShortcutName(longest)
                      .Build();
    SfxSettings s;
    ASSERT_TRUE(Read(block, s));
    EXPECT_EQ(Str(s.title), longest);
    EXPECT_EQ(Str(s.shortcutTarget), longest);
    EXPECT_EQ(Str(s.runFile), longest);
    EXPECT_EQ(Str(s.shortcutName), longest);
    EXPECT_EQ(s.defaultFolder.Length(), 255u);
    EXPECT_EQ(s.startMenuOption, 2);
    EXPECT_EQ(s.desktopOption, 0);
    EXPECT_EQ(s.sendToOption, 2);
    // Ending anywhere inside the block fails without claiming the settings
    // are present.
    for (size_t cut = 0; cut < block.size(); cut += 37) {
        SfxSettings partial;
        EXPECT_FALSE(Read(kivo_test::Truncated(block, cut), partial)) << cut;
        EXPECT_EQ(partial.present, 0) << cut;
    }
    SfxSettings lastByte;
    EXPECT_FALSE(Read(kivo_test::Truncated(block, block.size() - 1), lastByte));
}
