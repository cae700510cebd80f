// Narrow names that nobody named a code page for: UTF-8 when they are valid
// UTF-8, Shift_JIS from systems that wrote it, else the system's.
#include <gtest/gtest.h>

#include "base/platform.h"
#include "extract/name_policy.h"
#include "extract_fixture.h"

using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;

namespace {

// 表 in Shift_JIS: its second byte is a backslash in ASCII.
const std::string kSjisHyou = "\x95\x5C";
// 日本語 in Shift_JIS.
const std::string kSjisNihongo = "\x93\xFA\x96\x7B\x8C\xEA";
// The same three characters as kSjisNihongo, as a plain literal holding the source's UTF-8 bytes;
// the cases need these to pass the chooser's UTF-8 test where the Shift_JIS bytes fail it.
const std::string kUtf8Nihongo = "日本語";

// Adapts GuessNameCodePage's pointer-and-length arguments to std::string so cases can be written
// as literals; an empty directory goes in with length 0.
uint32_t Guess(const std::string& name, const std::string& directory, uint8_t osId) {
    return GuessNameCodePage(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()),
                             reinterpret_cast<const uint8_t*>(directory.data()),
                             static_cast<uint32_t>(directory.size()), osId);
}

// Parses one entry from memory under the given rules and returns its path as UTF-16. A status
// other than kEntry is recorded as a failure, but whatever header.path holds is still returned, so
// the case also fails on its path.
std::u16string PathRead(const Bytes& entry, const NameRules& rules) {
    MemorySource source(entry.data(), entry.size());
    HeaderReader reader;
    EntryHeader header;
    EXPECT_EQ(reader.Read(source, &rules, header), HeaderStatus::kEntry);
    return Str(header.path);
}

// Tests that convert names skip when the platform lacks Shift_JIS; the first test only compares
// code page numbers, so it runs everywhere.
bool ShiftJisAvailable() { return PlatformCodePageAvailable(kCodePageShiftJis); }

}  // namespace

// Valid UTF-8 wins whatever the system byte says, and the name and the folder are judged together,
// so bytes in either one decide. Otherwise 'M', 'w', 'W', 'H' and 0 give Shift_JIS, while 'U', 'm'
// and 'J' give kCodePageSystem. In the last row 0xE6 opens a three-byte UTF-8 sequence but only
// one continuation byte follows.
TEST(GuessNameCodePage, ValidUtf8StaysUtf8ElseTheWritersCodePage) {
    struct Case {
        const char* name;
        std::string file, directory;
        uint8_t osId;
        uint32_t codePage;
    } cases[] = {
        {"UTF-8 from Unix", kUtf8Nihongo + ".txt", "", 'U', kCodePageUtf8},
        {"UTF-8 from MS-DOS", kUtf8Nihongo + ".txt", "", 'M', kCodePageUtf8},
        {"UTF-8 in the folder only", "a.txt", kUtf8Nihongo + "/", 'M', kCodePageUtf8},
        {"Shift_JIS from MS-DOS", kSjisHyou + ".txt", "", 'M', kCodePageShiftJis},
        {"Shift_JIS from Windows 95", kSjisHyou + ".txt", "", 'w', kCodePageShiftJis},
        {"Shift_JIS from Windows NT", kSjisHyou + ".txt", "", 'W', kCodePageShiftJis},
        {"Shift_JIS from Human68k", kSjisHyou + ".txt", "", 'H', kCodePageShiftJis},
        {"Shift_JIS with no system named", kSjisHyou + ".txt", "", 0, kCodePageShiftJis},
        {"Shift_JIS in the folder only", "a.txt", kSjisNihongo + "/", 'M', kCodePageShiftJis},
        {"not UTF-8 from Unix", kSjisHyou + ".txt", "", 'U', kCodePageSystem},
        {"not UTF-8 from a Mac", kSjisHyou + ".txt", "", 'm', kCodePageSystem},
        {"not UTF-8 from Java", kSjisHyou + ".txt", "", 'J', kCodePageSystem},
        {"UTF-8 cut inside a character", std::string("\xE6\x97"), "", 'U', kCodePageSystem},
    };
    for (const Case& c : cases) EXPECT_EQ(Guess(c.file, c.directory, c.osId), c.codePage) << c.name;
}

TEST(GuessNameCodePage, DecidesHowTheReaderConvertsNames) {
    if (!ShiftJisAvailable()) KIVO_SKIP_MISSING("this system cannot convert from Shift_JIS");
    // A user code page of 0 leaves the choice to GuessNameCodePage; the row with 932 shows a
    // non-zero one overriding both the archive's code page extension and the guess.
    const NameRules guessed{0, GuessNameCodePage};
    // The guess gives way to a code page stored in the archive (932 or 65001), and that to the
    // user's; a UTF-16 name extension replaces the narrow Shift_JIS name. Folder levels stored
    // with 0xFF between them come out joined by '/'.
    struct Case {
        const char* name;
        LhaHeaderBuilder entry;
        NameRules rules;
        std::u16string path;
    } cases[] = {
        {"Shift_JIS from MS-DOS", LhaHeaderBuilder().OsId('M').NameExtension(kSjisHyou + ".txt"), guessed,
         u"表.txt"},
        {"UTF-8 from MS-DOS", LhaHeaderBuilder().OsId('M').NameExtension(kUtf8Nihongo + ".txt"), guessed,
         u"日本語.txt"},
        {"Shift_JIS folders from Windows",
         LhaHeaderBuilder().OsId('W').DirExtension(kSjisNihongo + "\xFF" + kSjisHyou + "\xFF").NameExtension("a"),
         guessed, u"日本語/表/a"},
        {"the archive's own code page wins over the guess",
         LhaHeaderBuilder().OsId('U').NameExtension(kSjisHyou + ".txt").CodePageExtension(932), guessed, u"表.txt"},
        {"the archive's own code page wins over valid UTF-8",
         LhaHeaderBuilder().OsId('U').NameExtension(kUtf8Nihongo).CodePageExtension(65001), guessed, u"日本語"},
        {"the user's code page wins over everything",
         LhaHeaderBuilder().OsId('U').NameExtension(kSjisHyou + ".txt").CodePageExtension(65001),
         NameRules{932, GuessNameCodePage}, u"表.txt"},
        {"UTF-16 names need no code page",
         LhaHeaderBuilder().OsId('M').NameExtension(kSjisHyou).Utf16NameExtension(u"ワイド"), guessed, u"ワイド"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied out of the const row so Level and StoredData can be chained on a local builder;
        // every row becomes a level 2 entry with no data, so only its header is tested.
        LhaHeaderBuilder entry = c.entry;
        EXPECT_EQ(Printable(PathRead(entry.Level(2).StoredData({}).Entry(), c.rules)), Printable(c.path));
    }
    // Read as 932 because 0x46 says so, a UTF-8 name is no longer itself.
    EXPECT_NE(PathRead(LhaHeaderBuilder().OsId('M').NameExtension(kUtf8Nihongo).CodePageExtension(932).Entry(),
                       guessed),
              u"日本語");
}

TEST(GuessNameCodePage, Utf8NamesInFoldersStayUtf8) {
    // The reader hands the chooser the folder bytes as stored, 0xFF between
    // levels, and 0xFF is never UTF-8: valid UTF-8 names in a folder are
    // then read as Shift_JIS.
    const NameRules guessed{0, GuessNameCodePage};
    // An ASCII folder with a name of UTF-8 bytes; the expected path keeps the name's characters as
    // written.
    EXPECT_EQ(Printable(PathRead(LhaHeaderBuilder().OsId('M').DirExtension("dir\xFF").NameExtension("表.txt")
                                     .StoredData({}).Entry(),
                                 guessed)),
              Printable(u"dir/表.txt"));
    // Here the UTF-8 bytes form the folder and the name is ASCII; the trailing 0xFF becomes the
    // '/' before a.
    EXPECT_EQ(Printable(PathRead(LhaHeaderBuilder().OsId('M').DirExtension(kUtf8Nihongo + "\xFF")
                                     .NameExtension("a").StoredData({}).Entry(),
                                 guessed)),
              Printable(u"日本語/a"));
}

class ShiftJisNames : public ExtractionTest {};

// The 0x5C inside kSjisHyou must stay part of its character at both header levels: level 2 keeps
// folders in their own extension, while level 0 puts a real backslash between levels.
TEST_F(ShiftJisNames, ATrailByteOf5CDoesNotSplitTheName) {
    if (!ShiftJisAvailable()) KIVO_SKIP_MISSING("this system cannot convert from Shift_JIS");
    options.names = NameRules{0, GuessNameCodePage};
    Run(kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).OsId('M').DirExtension(kSjisNihongo + "\xFF").NameExtension(kSjisHyou + ".txt")
            .StoredData(kivo_test::ToBytes("level 2")).Entry(),
        // Level 0 keeps the whole path in one name, folders after '\'.
        LhaHeaderBuilder().Level(0).BaseName(kSjisHyou + "\\" + kSjisHyou + "2.txt")
            .StoredData(kivo_test::ToBytes("level 0")).Entry(),
    }));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(2, EntryOutcome::kOk));
    // Folders come back with a trailing '/'. In the level 0 name only the lone backslash splits,
    // giving 表/ and 表/表2.txt.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"日本語/", "日本語/表.txt", "表/", "表/表2.txt"}));
}
