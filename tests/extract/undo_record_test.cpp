// What a run tells its observer so that the run can be undone: every folder
// it made, and for each entry whether its own file or folder is new.
#include "extract_fixture.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::ToBytes;

namespace {

std::vector<std::pair<std::u16string, bool>> MadeFlags(const RecordingObserver& observer) {
    std::vector<std::pair<std::u16string, bool>> flags;
    for (const EndedEntry& entry : observer.ended) flags.emplace_back(entry.path, entry.made);
    return flags;
}

}  // namespace

TEST_F(ExtractionTest, EveryFolderMadeIsToldOnceInTheOrderMadeAndOnlyNewEntriesCountAsMade) {
    // Already there: a file to be replaced, a folder entries go into, and a
    // link where the archive has a file.
    kivo_test::WriteFileBytes(destination / "old.txt", ToBytes("user's"));
    fs::create_directories(destination / "keep" / "inner");
    fs::create_symlink("old.txt", destination / "link.txt");
    Run(ArchiveOf({
        Stored("deep/er/file.txt", "new"),  // two levels made on the way
        Folder("deep/er/"),                 // there by now: not made by this entry
        Folder("keep/"),                    // there before the run
        Folder("keep/inner/fresh/"),        // one level below an old one
        Stored("keep/inner/a.txt", "a"),
        Stored("old.txt", "replaced"),
        Stored("link.txt", "instead of the link"),
        Stored("deep/er/file.txt", "again"),  // this run's own file, replaced by it
        Folder("empty/"),
    }));
    EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
    EXPECT_EQ(observer.foldersMade,
              (std::vector<std::u16string>{u"deep", u"deep/er", u"keep/inner/fresh", u"empty"}));
    EXPECT_EQ(MadeFlags(observer), (std::vector<std::pair<std::u16string, bool>>{
                                       {u"deep/er/file.txt", true},
                                       {u"deep/er/", false},
                                       {u"keep/", false},
                                       {u"keep/inner/fresh/", true},
                                       {u"keep/inner/a.txt", true},
                                       {u"old.txt", false},
                                       {u"link.txt", false},
                                       {u"deep/er/file.txt", false},
                                       {u"empty/", true},
                                   }));
    EXPECT_EQ(Read("old.txt"), ToBytes("replaced"));
}

TEST_F(ExtractionTest, AFailedEntryCountsAsMadeOnlyWhileItsFileIsLeft) {
    struct Case {
        const char* name;
        bool removeDamaged;
        bool fileThereBefore;
        bool made;
    };
    const Case cases[] = {
        {"damaged, left to be looked at", false, false, true},
        {"damaged and removed", true, false, false},
        {"damaged over an older file", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        if (c.fileThereBefore) kivo_test::WriteFileBytes(destination / "bad.txt", ToBytes("old"));
        observer = RecordingObserver();
        options.removeDamaged = c.removeDamaged;
        Run(ArchiveOf({LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).Crc(0x1234).Entry()}));
        ASSERT_EQ(observer.ended.size(), 1u);
        EXPECT_EQ(observer.ended[0].outcome, EntryOutcome::kCrcMismatch);
        EXPECT_EQ(observer.ended[0].made, c.made);
        EXPECT_EQ(fs::exists(destination / "bad.txt"), c.made || c.fileThereBefore);
    }
}

TEST_F(ExtractionTest, FoldersMadeForAnEntryThatThenFailsAreStillTold) {
    // The levels stay behind when the file below them cannot be written:
    // whoever undoes the run must hear of them.
    Bytes cut = Stored("a/b/cut.bin", kivo_test::NoiseBytes(5000, 3));
    cut.resize(cut.size() - 4000);
    Run(cut);
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kDataEnded});
    EXPECT_FALSE(observer.ended[0].made);
    EXPECT_EQ(observer.foldersMade, (std::vector<std::u16string>{u"a", u"a/b"}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"a/", "a/b/"}));
}
