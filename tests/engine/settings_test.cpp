/*
 * Tests reading the settings block stored at SETTINGS_OFFSET in a self-extracting image.
 * LoadSettings opens the program file by path, reads the block and sets the destination.
 * ReadSettings parses a block from the archive file the fixture has already opened. AppOnBytes
 * writes the bytes to a temporary file and opens it. The checks cover the decoded fields, how the
 * default folder is resolved against the current directory or the Program Files base, where the
 * file is left positioned, and how short or unopenable files fail.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "extract/settings.h"
#include "base/disk_file.h"
#include "base/folder_helpers.h"
#include "engine_fixture.h"
#include "test_text.h"

using kivo_test::Bytes;
using kivo_test::SettingsBlockBuilder;

namespace {

// The worked example of the settings block format, byte for byte.
const Bytes kWorkedExample = {
    0x01,
    0x05, 0x53, 0x00, 0x65, 0x00, 0x74, 0x00, 0x75, 0x00, 0x70, 0x00,
    0x01,
    0x04, 0x44, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x6F, 0x00,
    0x08, 0x64, 0x00, 0x65, 0x00, 0x6D, 0x00, 0x6F, 0x00, 0x2E, 0x00, 0x65, 0x00, 0x78, 0x00, 0x65, 0x00,
    0x03, 0x03, 0x01,
    0x0A, 0x72, 0x00, 0x65, 0x00, 0x61, 0x00, 0x64, 0x00, 0x6D, 0x00, 0x65, 0x00, 0x2E, 0x00, 0x74, 0x00,
    0x78, 0x00, 0x74, 0x00,
    0x00,
};

// The current directory, as UTF-16. It is also what the default folder becomes when the block
// stores no folder.
std::u16string Cwd() { return Str(CurrentDirectoryPath()); }

}  // namespace

TEST(Settings, WorkedExample) {
    // The worked example is 64 bytes long. The final Tell check expects the file to be left right
    // after it, at SETTINGS_OFFSET + 64.
    ASSERT_EQ(kWorkedExample.size(), 64u);
    Bytes archive = kivo_test::LhaArchive({});
    Bytes image = kivo_test::MakeSfxImage(Bytes{'M', 'Z'}, kWorkedExample, archive);
    AppOnBytes fixture(image);
    ASSERT_TRUE(LoadSettings(fixture.app, WidePath(fixture.dir / "archive.bin").c_str()));
    const SfxSettings& s = fixture.app.settings;
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(Str(s.title), u"Setup");
    // No Program Files folder on this system: the base is empty and gets its backslash.
    EXPECT_EQ(Str(s.defaultFolder), u"\\Demo");
    EXPECT_EQ(Str(s.shortcutTarget), u"demo.exe");
    EXPECT_EQ(s.startMenuOption, 3);
    EXPECT_EQ(s.desktopOption, 3);
    EXPECT_EQ(s.sendToOption, 1);
    EXPECT_EQ(Str(s.runFile), u"readme.txt");
    EXPECT_EQ(Str(s.shortcutName), u"");
    // LoadSettings also copies the resolved folder into the app's destination.
    EXPECT_EQ(Str(fixture.app.destination), Str(s.defaultFolder));
    EXPECT_EQ(fixture.app.archiveFile->Tell(), SETTINGS_OFFSET + 64);
}

// A block holding only the zero marker: present stays 0, the title and folder take their defaults,
// and exactly one byte is used.
TEST(Settings, MarkerZeroIsOneByte) {
    Bytes image = kivo_test::MakeSfxImage(Bytes{'M', 'Z'}, Bytes{0}, kivo_test::LhaArchive({}));
    AppOnBytes fixture(image);
    ASSERT_TRUE(LoadSettings(fixture.app, WidePath(fixture.dir / "archive.bin").c_str()));
    EXPECT_EQ(fixture.app.settings.present, 0);
    EXPECT_EQ(Str(fixture.app.settings.title), u"Kivo SFX");
    EXPECT_EQ(Str(fixture.app.settings.defaultFolder), Cwd());
    EXPECT_EQ(fixture.app.archiveFile->Tell(), SETTINGS_OFFSET + 1);
}

TEST(Settings, FolderResolution) {
    std::u16string cwd = Cwd();
    // Adds a backslash unless the current directory already ends in one, because a relative stored
    // folder is appended to it.
    std::u16string cwdBase = cwd + (cwd.back() == u'\\' ? u"" : u"\\");
    // A relative folder is joined to the current directory when the flag is 0. With the flag set
    // and no Program Files folder here, it gets "\\" in front. A drive path is kept whatever the
    // flag says. A leading "\\\\" is not treated as absolute, so it is joined to the current
    // directory too.
    struct Case {
        uint8_t programFiles;
        std::u16string stored, expected;
    } cases[] = {
        {0, u"", cwd},
        {1, u"", cwd},                         // an empty folder ignores the flag
        {0, u"Tools\\Demo", cwdBase + u"Tools\\Demo"},
        {1, u"Tools\\Demo", u"\\Tools\\Demo"}, // no Program Files folder here
        {1, u"D:\\Demo", u"D:\\Demo"},
        {0, u"D:\\Demo", u"D:\\Demo"},
        {0, u"\\\\server\\share", cwdBase + u"\\\\server\\share"},
    };
    for (const Case& c : cases) {
        Bytes block = SettingsBlockBuilder().ProgramFilesBase(c.programFiles).DefaultFolder(c.stored).Build();
        AppOnBytes fixture(block);
        SfxSettings settings;
        ASSERT_TRUE(ReadSettings(settings, *fixture.app.archiveFile));
        EXPECT_EQ(Str(settings.defaultFolder), c.expected) << Printable(c.stored);
        EXPECT_EQ(Str(settings.title), u"Kivo SFX");  // title length 0
        EXPECT_EQ(settings.present, 1);
    }
}

TEST(Settings, LongestStringsAndCutShortBlocks) {
    // Uses 255 units of a non-ASCII character, so both bytes of every unit must be read. The
    // folder "C:\\" plus 252 units is also 255 units long.
    std::u16string longest(255, u'\x3042');
    Bytes block = SettingsBlockBuilder()
                      .Title(longest)
                      .DefaultFolder(u"C:\\" + std::u16string(252, u'f'))
                      .ShortcutTarget(longest)
                      .Options(2, 0, 2)
                      .RunFile(longest)
                      .ShortcutName(longest)
                      .Build();
    {
        AppOnBytes fixture(block);
        SfxSettings settings;
        ASSERT_TRUE(ReadSettings(settings, *fixture.app.archiveFile));
        EXPECT_EQ(Str(settings.title), longest);
        EXPECT_EQ(Str(settings.shortcutName), longest);
        EXPECT_EQ(settings.defaultFolder.Length(), 255u);
        EXPECT_EQ(settings.startMenuOption, 2);
        EXPECT_EQ(settings.sendToOption, 2);
    }
    // Ending anywhere inside the block fails without a message and without
    // claiming the settings are present.
    for (size_t cut = 0; cut < block.size(); cut += 37) {
        AppOnBytes fixture(kivo_test::Truncated(block, cut));
        SfxSettings settings;
        EXPECT_FALSE(ReadSettings(settings, *fixture.app.archiveFile)) << cut;
        EXPECT_EQ(settings.present, 0);
    }
}

TEST(Settings, LoadFailures) {
    // A program file that ends before the block: no message.
    AppOnBytes shortFile(Bytes(100, 'x'));
    // This fails on a short read, not on a system call, so ShowLastError is never reached.
    EXPECT_FALSE(LoadSettings(shortFile.app, WidePath(shortFile.dir / "archive.bin").c_str()));
    EXPECT_TRUE(shortFile.host.lastErrors.empty());

    // A program file that cannot be opened: the system's text.
    SfxApp app;
    RecordingHost host;
    app.host = &host;
    EXPECT_FALSE(LoadSettings(app, u"/nonexistent/kivo/setup.exe"));
    ASSERT_EQ(host.lastErrors.size(), 1u);
    EXPECT_FALSE(host.lastErrors[0].empty());
}
