// A file's bytes take its name only once they are whole: what was in place
// survives an entry that is damaged, cut short or stopped, and no partial
// file is ever seen under the real name.
#include "extract_fixture.h"

#include <sys/stat.h>

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::ToBytes;

namespace {

// A level 2 entry whose data is whole but whose CRC field is forced to 0x1234, so reading it to
// the end reports kCrcMismatch.
Bytes Damaged(const std::string& path, const Bytes& data) {
    return LhaHeaderBuilder().Level(2).Path(path).StoredData(data).Crc(0x1234).Entry();
}

// Drops a quarter of the data's length from the end of the entry: of 200000 data bytes, 50000 are
// lost, so the entry ends mid-data with kDataEnded.
Bytes CutShort(const std::string& path, const Bytes& data) {
    Bytes entry = Stored(path, data);
    entry.resize(entry.size() - data.size() / 4);
    return entry;
}

}  // namespace

TEST_F(ExtractionTest, WhatWasInPlaceSurvivesAnEntryThatDoesNotComeOutWhole) {
    // 200000 bytes from seed 7, so progress passes 20000 long before the entry ends.
    const Bytes fresh = kivo_test::NoiseBytes(200000, 7);
    struct Case {
        const char* name;
        Bytes archive;
        bool removeDamaged;
        bool stop;  // pressed in the middle of the entry
        EntryOutcome outcome;
        std::map<std::string, Bytes> after;  // with "f.txt" holding "user's" before
        std::map<std::string, Bytes> afterOnNothing;  // with nothing there before
    };
    const Case cases[] = {
        {"whole", ArchiveOf({Stored("f.txt", fresh)}), true, false, EntryOutcome::kOk,
         {{"f.txt", fresh}}, {{"f.txt", fresh}}},
        {"damaged, removed", ArchiveOf({Damaged("f.txt", fresh)}), true, false, EntryOutcome::kCrcMismatch,
         {{"f.txt", ToBytes("user's")}}, {}},
        {"damaged, kept", ArchiveOf({Damaged("f.txt", fresh)}), false, false, EntryOutcome::kCrcMismatch,
         {{"f.txt", ToBytes("user's")}, {"f.txt.damaged", fresh}}, {{"f.txt", fresh}}},
        {"cut short", CutShort("f.txt", fresh), false, false, EntryOutcome::kDataEnded,
         {{"f.txt", ToBytes("user's")}}, {}},
        {"stopped", ArchiveOf({Stored("f.txt", fresh)}), false, true, EntryOutcome::kCancelled,
         {{"f.txt", ToBytes("user's")}}, {}},
    };
    for (const Case& c : cases) {
        for (bool there : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (there ? ", over a file" : ", over nothing"));
            // Each pass starts from an empty destination, with "user's" in f.txt only when there
            // is true.
            fs::remove_all(destination);
            fs::create_directories(destination);
            if (there) kivo_test::WriteFileBytes(destination / "f.txt", ToBytes("user's"));
            // Observer and cancel token are rebuilt so nothing carries over from the previous
            // pass; the step of 10000 lies below the 20000 mark that the check waits for.
            observer = RecordingObserver();
            observer.step = 10000;
            cancel = CancelToken();
            options.removeDamaged = c.removeDamaged;
            // Halfway: the real name holds what was there before, or nothing.
            bool looked = false;
            // Fires once, at the first report of at least 20000 bytes, a tenth of the way in: the
            // partial file .kivo-part-a must exist and the real name must be untouched. In the
            // stopped case the cancel is raised here, mid-entry.
            observer.onProgress = [&](uint64_t done, uint64_t) {
                if (looked || done < 20000) return;
                looked = true;
                if (there) {
                    EXPECT_EQ(Read("f.txt"), ToBytes("user's"));
                } else {
                    EXPECT_FALSE(fs::exists(destination / "f.txt"));
                }
                EXPECT_TRUE(fs::exists(destination / ".kivo-part-a"));
                if (c.stop) cancel.Cancel();
            };
            Run(c.archive);
            // Proves the mid-entry check ran in every case, the cut-short one included.
            EXPECT_TRUE(looked);
            ASSERT_EQ(observer.ended.size(), 1u);
            EXPECT_EQ(observer.ended[0].outcome, c.outcome);
            // Each failure here comes from the archive or the cancel, so no system error code is
            // recorded.
            EXPECT_EQ(observer.ended[0].systemError, 0u);
            // For example, "damaged, kept" over a file puts the bad bytes in f.txt.damaged beside
            // the user's f.txt, while over nothing they take f.txt itself.
            EXPECT_EQ(kivo_test::ReadTreeFiles(destination), there ? c.after : c.afterOnNothing);
        }
    }
}

TEST_F(ExtractionTest, TheFileKeepsItsModeAndTimeThroughTheRename) {
    options.exactModes = true;  // 0100444 in the Unix mode extension below
    // Extension 0x50 holds the mode little-endian: bytes 0x24, 0x81 give 0x8124, which is 0100444;
    // RawTime 1000000000 is checked against st_mtime below.
    Run(ArchiveOf({LhaHeaderBuilder().Level(2).Path("ro.txt").StoredData(ToBytes("read only")).RawTime(1000000000)
                       .Extension(0x50, Bytes{0x24, 0x81}).Entry()}));
    ASSERT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
    struct stat info;
    ASSERT_EQ(stat((destination / "ro.txt").c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(info.st_mtime, 1000000000);
    // And a read-only file already there is replaced like any other.
    observer = RecordingObserver();
    Run(ArchiveOf({Stored("ro.txt", "new")}));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
    EXPECT_EQ(Read("ro.txt"), ToBytes("new"));
}

TEST_F(ExtractionTest, PartialNamesInUseAreLeftAloneAndTheNextIsTaken) {
    // A run killed earlier left its partial file; an entry has such a name
    // itself; a link of that name leads out.
    kivo_test::WriteFileBytes(destination / ".kivo-part-a", ToBytes("left by a killed run"));
    fs::create_directories(work / "outside");
    fs::create_symlink(work / "outside" / "x", destination / ".kivo-part-c");
    // Partial names a and b are taken and c is a link, so extraction must take a partial name
    // beyond them; the checks show that none of the three was touched or followed.
    Run(ArchiveOf({Stored(".kivo-part-b", "an entry's own"), Stored("a.txt", "a"), Stored("b.txt", "b")}));
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kOk,
                                                              EntryOutcome::kOk}));
    EXPECT_EQ(kivo_test::ReadTreeFiles(destination),
              (std::map<std::string, Bytes>{{".kivo-part-a", ToBytes("left by a killed run")},
                                            {".kivo-part-b", ToBytes("an entry's own")},
                                            {"a.txt", ToBytes("a")},
                                            {"b.txt", ToBytes("b")}}));
    EXPECT_TRUE(fs::is_symlink(destination / ".kivo-part-c"));
    // Only the folder is listed outside, so nothing was created through the link at .kivo-part-c.
    EXPECT_TRUE(Outside() == (std::vector<std::string>{"outside/"}));
}

// Both f.txt and f.txt.damaged are already there, so the bad bytes have no free name to be kept
// under: the entry reports kCrcMismatch with EEXIST, and both files stay as they were.
TEST_F(ExtractionTest, ADamagedFileIsNeverKeptOverAnotherOneBesideIt) {
    kivo_test::WriteFileBytes(destination / "f.txt", ToBytes("user's"));
    kivo_test::WriteFileBytes(destination / "f.txt.damaged", ToBytes("also the user's"));
    Run(ArchiveOf({Damaged("f.txt", ToBytes("bad"))}));
    ASSERT_EQ(observer.ended.size(), 1u);
    EXPECT_EQ(observer.ended[0].outcome, EntryOutcome::kCrcMismatch);
    EXPECT_EQ(observer.ended[0].systemError, static_cast<uint32_t>(EEXIST));
    EXPECT_EQ(kivo_test::ReadTreeFiles(destination),
              (std::map<std::string, Bytes>{{"f.txt", ToBytes("user's")}, {"f.txt.damaged", ToBytes("also the user's")}}));
}
