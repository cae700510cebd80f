// The entry loop: what it writes, what it tells the observer, and where it
// stops, on archives made byte by byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "damaged_headers.h"
#include "extract_fixture.h"
#include "foreign_files.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::ToBytes;

namespace {

// lstat reads a link's own time rather than its target's. A missing file gives -1, so the
// expectation fails with a value instead of the test stopping.
int64_t ModifiedTime(const fs::path& file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0) return -1;
    return info.st_mtime;
}

// Bytes, then a run of zeros that takes no memory, then more bytes: an
// archive with an entry larger than memory could hold.
class PiecedSource final : public RandomAccessSource {
public:
    // head and tail are held by reference, so the caller's Bytes must outlive the source.
    PiecedSource(const Bytes& head, uint64_t zeros, const Bytes& tail) : head_(head), zeros_(zeros), tail_(tail) {}
    // Serves the three regions in order. Each pass copies only up to the end of the region at_
    // lies in, so a read that spans a boundary takes several passes. For example, with 10 head
    // bytes, 5 zeros and at_ at 8, a read of 10 gives 2 head bytes, 5 zeros and 3 tail bytes. At
    // the end of the data it returns fewer bytes than asked, down to 0.
    int32_t Read(uint8_t* into, uint32_t count) override {
        uint64_t size = head_.size() + zeros_ + tail_.size();
        uint32_t done = 0;
        while (done < count && at_ < size) {
            // The arithmetic is 64-bit so that region ends past 4 GiB compare whole. n never
            // exceeds count - done, so the narrowing casts below fit.
            uint64_t left = count - done;
            if (at_ < head_.size()) {
                uint64_t n = std::min<uint64_t>(left, head_.size() - at_);
                std::memcpy(into + done, head_.data() + at_, n);
                done += static_cast<uint32_t>(n);
                at_ += n;
            } else if (at_ < head_.size() + zeros_) {
                uint64_t n = std::min<uint64_t>(left, head_.size() + zeros_ - at_);
                std::memset(into + done, 0, n);
                done += static_cast<uint32_t>(n);
                at_ += n;
            } else {
                // The offset into the tail, once at_ has passed the head and the run of zeros.
                uint64_t from = at_ - head_.size() - zeros_;
                uint64_t n = std::min<uint64_t>(left, tail_.size() - from);
                std::memcpy(into + done, tail_.data() + from, n);
                done += static_cast<uint32_t>(n);
                at_ += n;
            }
        }
        return static_cast<int32_t>(done);
    }
    uint64_t Position() override { return at_; }
    uint64_t Size() override { return head_.size() + zeros_ + tail_.size(); }
    // Seeking to the very end is allowed. Past the end it returns false and leaves the position as
    // it was.
    bool SeekTo(uint64_t position) override {
        if (position > head_.size() + zeros_ + tail_.size()) return false;
        at_ = position;
        return true;
    }
    uint64_t farthest() const { return at_; }

private:
    const Bytes& head_;
    uint64_t zeros_;
    const Bytes& tail_;
    uint64_t at_ = 0;
};

class PathFilter final : public EntryFilter {
public:
    explicit PathFilter(std::u16string prefix) : prefix_(std::move(prefix)) {}
    // Keeps an entry only when its path starts with the prefix. The loop hands over the path after
    // cleaning, so "../keep/c" is seen as "keep/c".
    bool Wanted(WideString& path) override { return Str(path).rfind(prefix_, 0) == 0; }

private:
    std::u16string prefix_;
};

}  // namespace

// The total is 5000 + 2049 + 0 = 7049 data bytes; the folder adds nothing.
TEST_F(ExtractionTest, WritesFilesFoldersAndTimesAndReportsProgress) {
    Bytes a = kivo_test::TextLikeBytes(5000, 1);
    Bytes b = kivo_test::NoiseBytes(2049, 2);
    Bytes archive = kivo_test::LhaArchive({
        Folder("dir/"),
        LhaHeaderBuilder().Level(2).Path("dir/a.txt").StoredData(a).RawTime(1500000000).Entry(),
        LhaHeaderBuilder().Level(0).BaseName("sub\\b.bin").StoredData(b).Entry(),
        Stored("c.txt", "", 1),
    });
    // Tokyo: MS-DOS times are local there, whatever zone the process is in.
    options.timezoneSeconds = -9 * 3600;
    Run(archive);
    // Times first: reading the files would move their access times.
    EXPECT_EQ(ModifiedTime(destination / "dir/a.txt"), 1500000000);
    // The level-0 entry lands nine hours earlier than it would in UTC.
    EXPECT_EQ(ModifiedTime(destination / "sub/b.bin"), 1000000000 - 9 * 3600);

    EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
    EXPECT_EQ(summary.entries, 4u);
    EXPECT_EQ(summary.failed, 0u);
    // The reported path keeps the level-0 backslash, while the file itself is placed under sub/.
    EXPECT_EQ(observer.started, (std::vector<std::u16string>{u"dir/", u"dir/a.txt", u"sub\\b.bin", u"c.txt"}));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(4, EntryOutcome::kOk));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"c.txt", "dir/", "dir/a.txt", "sub/", "sub/b.bin"}));
    EXPECT_EQ(Read("dir/a.txt"), a);
    EXPECT_EQ(Read("sub/b.bin"), b);
    EXPECT_TRUE(Read("c.txt").empty());

    // Progress is reported against the whole archive's total, never per entry. done never goes
    // back and ends at the total.
    ASSERT_FALSE(observer.progress.empty());
    uint64_t last = 0;
    for (const auto& report : observer.progress) {
        EXPECT_EQ(report.second, 7049u);
        EXPECT_GE(report.first, last);
        last = report.first;
    }
    EXPECT_EQ(observer.progress.back().first, 7049u);
}

TEST_F(ExtractionTest, FoldersWithoutEntriesOfTheirOwnAreMade) {
    // Neither entry names top/ or top/inner/, so both are made on the way to the files.
    Run(kivo_test::LhaArchive({Stored("top/inner/f.txt", "f"), Stored("top/g.txt", "g", 1)}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"top/", "top/g.txt", "top/inner/", "top/inner/f.txt"}));
    EXPECT_EQ(summary.failed, 0u);
}

// The directory part and the name come in separate header fields. The last directory level has no
// closing separator, so the loop must put one between them. Byte, level-1 and UTF-16 forms all end
// up as "/".
TEST_F(ExtractionTest, DirectoryPartWithoutClosingSeparatorHoldsTheName) {
    // Amiga LhA and others store "subdir/subdir2" and the name apart.
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(2).DirExtension("subdir\xFFsubdir2").NameExtension("hello.txt")
            .StoredData(ToBytes("two")).Entry(),
        LhaHeaderBuilder().Level(1).BaseName("hello.txt").DirExtension("one\xFFinner")
            .StoredData(ToBytes("one")).Entry(),
        LhaHeaderBuilder().Level(2).Utf16DirExtension(u"wide\\inner").Utf16NameExtension(u"hello.txt")
            .StoredData(ToBytes("wide")).Entry(),
    });
    Run(archive);
    EXPECT_EQ(observer.started, (std::vector<std::u16string>{u"subdir/subdir2/hello.txt", u"one/inner/hello.txt",
                                                              u"wide/inner/hello.txt"}));
    EXPECT_EQ(Read("subdir/subdir2/hello.txt"), ToBytes("two"));
    EXPECT_EQ(Read("one/inner/hello.txt"), ToBytes("one"));
    EXPECT_EQ(Read("wide/inner/hello.txt"), ToBytes("wide"));
}

// An empty stored entry whose name ends in a separator becomes a folder, with each level made. The
// same entry without the separator, "empty-file", stays an empty file.
TEST_F(ExtractionTest, EmptyStoredEntriesNamedLikeFoldersAreFolders) {
    // Amiga LhA keeps empty folders as empty -lh0- entries named "dir/".
    Bytes archive = kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(0).BaseName("zero\\").StoredData({}).Entry(),
        LhaHeaderBuilder().Level(1).Path("one/").StoredData({}).Entry(),
        LhaHeaderBuilder().Level(2).Path("two/deeper/").StoredData({}).Entry(),
        LhaHeaderBuilder().Level(2).Path("empty-file").StoredData({}).Entry(),
    });
    Run(archive);
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(4, EntryOutcome::kOk));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"empty-file", "one/", "two/", "two/deeper/", "zero/"}));
}

TEST_F(ExtractionTest, UnsupportedMethodsFailByThemselvesAndTheRestIsExtracted) {
    // Each method is run both extracting and testing only; in testing mode options.stream is a
    // DiscardSink. Each run gets its own folder, so trees don't mix.
    for (const char* method : {"-lh8-", "-lhx-", "-pm2-"}) {
        for (bool verify : {false, true}) {
            SCOPED_TRACE(std::string(method) + (verify ? " testing" : " extracting"));
            fs::path target = work / (std::string(method) + (verify ? "t" : "x"));
            fs::create_directories(target);
            options.destination = WidePath(target);
            DiscardSink discard;
            options.stream = verify ? &discard : nullptr;
            // A fresh observer, so one run's records do not carry into the next.
            observer = RecordingObserver();
            Run(kivo_test::LhaArchive({
                Stored("before.txt", "before"),
                LhaHeaderBuilder().Level(2).Method(method).Path("odd.bin").Data({1, 2, 3}).OriginalSize(9).Entry(),
                Stored("after.txt", "after"),
            }));
            // Although failures stop the run by default (see the next test), an unsupported method
            // fails only its own entry. The run goes on to kEnd.
            EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kUnsupportedMethod,
                                                                      EntryOutcome::kOk}));
            EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
            EXPECT_EQ(summary.failed, 1u);
            std::vector<std::string> expected = {"after.txt", "before.txt"};
            // Testing writes nothing, not even the entries that succeed.
            if (verify) expected.clear();
            EXPECT_EQ(kivo_test::ListTree(target), expected);
        }
    }
}

TEST_F(ExtractionTest, DamagedDataStopsTheRunAndKeepsWhatCanBeLookedAt) {
    // The second entry's CRC field does not match its data. With the default of stopping at
    // failure, the run ends after that entry.
    Bytes archive = kivo_test::LhaArchive({
        Stored("one.txt", "one"),
        LhaHeaderBuilder().Level(2).Path("two.txt").StoredData(ToBytes("two")).Crc(0x1234).Entry(),
        Stored("three.txt", "three"),
    });
    Run(archive);
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kCrcMismatch}));
    EXPECT_EQ(summary.end, ArchiveEnd::kStopped);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(observer.started.size(), 2u);  // the third is never announced
    // A file whose CRC is wrong stays, to be looked at.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(Read("two.txt"), ToBytes("two"));

    // Without stopping, every entry has its turn.
    fs::path target = work / "on";
    fs::create_directories(target);
    options.destination = WidePath(target);
    // With this off, the mismatch still counts as a failure, but the run reaches the end mark.
    options.stopAtFailure = false;
    observer = RecordingObserver();
    Run(archive);
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kCrcMismatch,
                                                              EntryOutcome::kOk}));
    EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
    EXPECT_EQ(summary.failed, 1u);
}

// The 100000-byte entry gives several progress reports, so the swap happens mid-entry. The damaged
// file must be removed from the folder it was made in, now named moved/, and not by path through
// the link.
TEST_F(ExtractionTest, ADamagedFileIsRemovedInItsOwnFolderWhereverItsPathLeadsByThen) {
    // While the entry is written, its folder is renamed and a link to a
    // folder outside takes the name, holding a file of the entry's name:
    // removing by path after the entry would remove that one.
    fs::path outside = work / "outside";
    fs::create_directories(outside);
    kivo_test::WriteFileBytes(outside / "bad.bin", ToBytes("not the archive's"));
    Bytes archive = kivo_test::LhaArchive({
        Folder("sub/"),
        LhaHeaderBuilder().Level(2).Path("sub/bad.bin").StoredData(kivo_test::NoiseBytes(100000, 5)).Crc(0x1234).Entry(),
    });
    options.removeDamaged = true;
    bool swapped = false;
    observer.onProgress = [&](uint64_t done, uint64_t) {
        // done is 0 at the first report, before any data. Only one swap is made.
        if (done == 0 || swapped) return;
        swapped = true;
        fs::rename(destination / "sub", destination / "moved");
        fs::create_directory_symlink(outside, destination / "sub");
    };
    Run(archive);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kCrcMismatch}));
    // A system error of 0 here means the removal succeeded.
    EXPECT_EQ(observer.ended.back().systemError, 0u);  // removed
    EXPECT_EQ(Tree(), (std::vector<std::string>{"moved/", "sub/"}));  // moved/ empty
    EXPECT_EQ(kivo_test::ReadFileBytes(outside / "bad.bin"), ToBytes("not the archive's"));
}

// These are two entries with no end mark. Cutting 4000 bytes leaves the second entry with only
// part of its 5000 data bytes.
TEST_F(ExtractionTest, DataThatEndsEarlyLeavesNoFile) {
    Bytes archive = kivo_test::Concat({Stored("whole.txt", "whole"),
                                       Stored("cut.bin", kivo_test::NoiseBytes(5000, 3))});
    archive.resize(archive.size() - 4000);
    Run(archive);
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kDataEnded}));
    EXPECT_EQ(summary.failed, 1u);
    // The partly written cut.bin is removed; only the whole entry stays.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"whole.txt"}));
}

TEST_F(ExtractionTest, EntryWithoutCrcIsNeverDamaged) {
    Run(kivo_test::LhaArchive({LhaHeaderBuilder().Level(0).Path("n.txt").StoredData(ToBytes("abc")).Tail(20).Entry()}));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
    EXPECT_EQ(Read("n.txt"), ToBytes("abc"));
}

TEST_F(ExtractionTest, ADamagedHeaderEndsTheArchiveThere) {
    // Each case puts one damaged header between two good entries. Only the first counts in
    // summary.entries, and nothing after the damage is written.
    for (const kivo_test::DamagedHeader& c : kivo_test::DamagedHeaders()) {
        SCOPED_TRACE(c.what);
        fs::path target = work / c.what;
        fs::create_directories(target);
        options.destination = WidePath(target);
        observer = RecordingObserver();
        Run(kivo_test::LhaArchive({Stored("first.txt", "1"), c.entry, Stored("never.txt", "2")}));
        EXPECT_EQ(summary.end, ArchiveEnd::kDamaged);
        EXPECT_EQ(summary.headerStatus, c.status);
        EXPECT_EQ(summary.entries, 1u);
        EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
        EXPECT_EQ(kivo_test::ListTree(target), std::vector<std::string>{"first.txt"});
    }

    // The file ending inside a header.
    observer = RecordingObserver();
    fs::path target = work / "cut";
    fs::create_directories(target);
    options.destination = WidePath(target);
    // The second header is cut short, so reading it runs out of bytes.
    Run(kivo_test::Concat({Stored("first.txt", "1"), kivo_test::Truncated(Stored("never.txt", "2"), 12)}));
    EXPECT_EQ(summary.end, ArchiveEnd::kDamaged);
    EXPECT_EQ(summary.headerStatus, HeaderStatus::kTruncated);
}

// f.txt is 10000 bytes and the new data is 3. Reading back exactly "new" shows the file was
// replaced, not written over in place.
TEST_F(ExtractionTest, WhatIsInTheWayIsReplacedOrNamed) {
    kivo_test::WriteFileBytes(destination / "f.txt", Bytes(10000, 'o'));
    fs::create_directories(destination / "d");
    fs::create_directories(destination / "clash.txt");
    kivo_test::WriteFileBytes(destination / "plain", ToBytes("a file"));
    options.stopAtFailure = false;
    Run(kivo_test::LhaArchive({
        Stored("f.txt", "new"),
        Folder("d/"),
        Stored("clash.txt", "x"),
        Folder("plain/"),
        Stored("after.txt", "y"),
    }));
    // A folder where a file must go gives kBlockedByFolder, and a file where a folder must go
    // gives kBlockedByFile. Each one counts as a failure.
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kOk,
                                                              EntryOutcome::kBlockedByFolder,
                                                              EntryOutcome::kBlockedByFile, EntryOutcome::kOk}));
    EXPECT_EQ(Read("f.txt"), ToBytes("new"));  // replaced, not written over
    EXPECT_EQ(Read("plain"), ToBytes("a file"));
    EXPECT_TRUE(fs::is_directory(destination / "clash.txt"));
    EXPECT_EQ(summary.failed, 2u);

    // Stopping at failures, the first clash ends the run.
    observer = RecordingObserver();
    options.stopAtFailure = true;
    Run(kivo_test::LhaArchive({Stored("clash.txt", "x"), Stored("later.txt", "y")}));
    EXPECT_EQ(summary.end, ArchiveEnd::kStopped);
    EXPECT_FALSE(fs::exists(destination / "later.txt"));
}

TEST_F(ExtractionTest, ExtractingTwiceOverItselfIsSilent) {
    // The last entry names app/ again. Both the second run over the tree and this repeat must be
    // quiet kOk outcomes.
    Bytes archive = kivo_test::LhaArchive({
        Folder("app/"),
        Folder("app/data/"),
        Stored("app/data/a.txt", "a"),
        Stored("app/b.txt", "b", 0),
        LhaHeaderBuilder().Level(1).Path("app/empty/").StoredData({}).Entry(),
        Folder("app/"),  // some archives name a folder twice
    });
    Run(archive);
    std::vector<std::string> first = Tree();
    observer = RecordingObserver();
    Run(archive);
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(6, EntryOutcome::kOk));
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(Tree(), first);
    EXPECT_EQ(Read("app/data/a.txt"), ToBytes("a"));
}

TEST_F(ExtractionTest, KeepingExistingFilesIsNoFailure) {
    kivo_test::WriteFileBytes(destination / "old.txt", ToBytes("old"));
    // With keepExisting set, an existing file is left alone and reported as kKeptExisting. That
    // outcome is not counted as failed.
    options.keepExisting = true;
    Run(kivo_test::LhaArchive({Stored("old.txt", "new"), Stored("fresh.txt", "fresh")}));
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kKeptExisting, EntryOutcome::kOk}));
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(Read("old.txt"), ToBytes("old"));
    EXPECT_EQ(Read("fresh.txt"), ToBytes("fresh"));
}

TEST_F(ExtractionTest, OutputThatCannotBeMadeGivesTheSystemsReason) {
    // A file named "blocker" stands where a folder must be made. Making the path fails, and the
    // system's ENOTDIR is reported as it came.
    kivo_test::WriteFileBytes(destination / "blocker", Bytes{1});
    Run(kivo_test::LhaArchive({Stored("blocker/f.txt", "x")}));
    ASSERT_EQ(observer.ended.size(), 1u);
    EXPECT_EQ(observer.ended[0].outcome, EntryOutcome::kCreateFailed);
    EXPECT_EQ(observer.ended[0].systemError, static_cast<uint32_t>(ENOTDIR));
}

TEST_F(ExtractionTest, OnlyTestingWritesNothing) {
    // A DiscardSink as the stream means testing only. CRC checks still run, but the destination
    // stays empty, folders included.
    DiscardSink discard;
    options.stream = &discard;
    options.stopAtFailure = false;
    Run(kivo_test::LhaArchive({
        Folder("dir/"),
        Stored("dir/a.txt", "a"),
        LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).Crc(1).Entry(),
        Stored("c.txt", "c", 0),
    }));
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kOk,
                                                              EntryOutcome::kCrcMismatch, EntryOutcome::kOk}));
    EXPECT_TRUE(Tree().empty());
}

TEST_F(ExtractionTest, FilterChoosesByTheCleanedPath) {
    PathFilter filter(u"keep/");
    options.filter = &filter;
    // Only "drop/b" is passed over, yet all three headers count as entries. The progress total is
    // 1 + 2 + 3 = 6, the dropped entry's 2 bytes included.
    Run(kivo_test::LhaArchive({Stored("keep/a", "a"), Stored("drop/b", "bb"), Stored("../keep/c", "ccc")}));
    EXPECT_EQ(observer.started, (std::vector<std::u16string>{u"keep/a", u"keep/c"}));
    EXPECT_EQ(Tree(), (std::vector<std::string>{"keep/", "keep/a", "keep/c"}));
    EXPECT_EQ(summary.entries, 3u);
    ASSERT_FALSE(observer.progress.empty());
    EXPECT_EQ(observer.progress.back().second, 6u);
}

namespace {

// Hands the loop its own bytes for one entry, as a decoder working ahead
// would, and remembers what it was asked for.
class OneEntryProducer final : public EntryDataProducer {
public:
    // Serves only entry index_. For any other index Produce returns false, and the loop decodes
    // that entry itself. The reported CRC and size are those of bytes_. bytes_ go to the sink only
    // when the status is kOk; a refused Put turns the result into kWriteFailed with the sink's
    // error.
    OneEntryProducer(uint64_t index, Bytes bytes, DecodeStatus status, uint32_t writeError = 0)
        : index_(index), bytes_(std::move(bytes)), status_(status), writeError_(writeError) {}
    std::vector<uint64_t> asked;

    bool Produce(uint64_t index, const EntryHeader&, ByteSink& output, ProgressListener*,
                 DecodeResult& result) override {
        // Every call is recorded, hits and misses alike, so a test can check which indexes were
        // asked for.
        asked.push_back(index);
        if (index != index_) return false;
        result = DecodeResult{status_, kivo_test::Crc16Arc(bytes_), writeError_, bytes_.size()};
        if (status_ == DecodeStatus::kOk && !output.Put(bytes_.data(), static_cast<uint32_t>(bytes_.size()))) {
            result.status = DecodeStatus::kWriteFailed;
            result.writeError = output.Error();
        }
        return true;
    }

private:
    uint64_t index_;
    Bytes bytes_;
    DecodeStatus status_;
    uint32_t writeError_;
};

}  // namespace

TEST_F(ExtractionTest, EntriesDecodedAheadAreAskedForByTheirPlaceInTheArchive) {
    // The index counts every header read, those the filter passes over too.
    PathFilter filter(u"k");
    options.filter = &filter;
    OneEntryProducer ahead(2, ToBytes("from ahead"), DecodeStatus::kOk);
    producer = &ahead;
    Run(kivo_test::LhaArchive({Stored("k0", "zero"), Stored("skip", "x"), Stored("k2", "from ahead"),
                               Folder("kdir/"), Stored("k4", "four")}));
    EXPECT_EQ(ahead.asked, (std::vector<uint64_t>{0, 2, 4}));  // never for a folder
    EXPECT_EQ(Read("k0"), ToBytes("zero"));
    EXPECT_EQ(Read("k2"), ToBytes("from ahead"));
    EXPECT_EQ(Read("k4"), ToBytes("four"));
    EXPECT_EQ(summary.failed, 0u);
}

// Whatever a producer reports goes through the same checks as the loop's own decoding. The bytes'
// CRC is compared with the header's, and each failing status maps to its outcome.
TEST_F(ExtractionTest, WhatCameFromAheadIsJudgedLikeWhatWasDecodedHere) {
    struct Case {
        const char* name;
        Bytes bytes;
        DecodeStatus status;
        EntryOutcome outcome;
        bool fileStays;
    } cases[] = {
        {"other bytes", ToBytes("not these"), DecodeStatus::kOk, EntryOutcome::kCrcMismatch, true},
        {"data ended", {}, DecodeStatus::kDataEnded, EntryOutcome::kDataEnded, false},
        {"write failed", {}, DecodeStatus::kWriteFailed, EntryOutcome::kWriteFailed, false},
        {"cancelled", {}, DecodeStatus::kCancelled, EntryOutcome::kCancelled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path target = work / c.name;
        fs::create_directories(target);
        options.destination = WidePath(target);
        observer = RecordingObserver();
        // EFBIG is the error the producer reports. The expectations check it only in the
        // write-failed case.
        OneEntryProducer ahead(0, c.bytes, c.status, EFBIG);
        producer = &ahead;
        Run(kivo_test::LhaArchive({Stored("e.bin", "the real bytes"), Stored("after", "after")}));
        ASSERT_FALSE(observer.ended.empty());
        EXPECT_EQ(observer.ended[0].outcome, c.outcome);
        if (c.outcome == EntryOutcome::kWriteFailed) {
            EXPECT_EQ(observer.ended[0].systemError, uint32_t(EFBIG));
        }
        EXPECT_EQ(fs::exists(target / "e.bin"), c.fileStays);
        // Failures stop the run by default, so "after" is never reached in any case.
        EXPECT_FALSE(fs::exists(target / "after"));
    }
}

// Each name goes in twice, as a level-0 base name and as a level-2 UTF-16 name. Every file's
// content is its own name, so each entry can be found wherever cleaning put it.
TEST_F(ExtractionTest, HostileNamesStayInsideTheDestination) {
    const char* names[] = {
        "../escape1.txt", "/tmp/kivo-escape2.txt", "..\\escape3.txt", "a/../../escape4.txt",
        "C:\\escape5.txt", "\\\\server\\share\\escape6.txt", "x/.. /escape7.txt", ".../escape8.txt",
        "sub/..\\..\\escape9.txt", "d:..\\escape10.txt",
        // Dropping a level of dots once left its separators behind, and the
        // rest of the name became absolute.
        "....//....//escape11.txt", "...//tmp/kivo-escape12.txt", ". //escape13.txt", ".. \\escape14.txt",
        "...\\\\host\\share\\escape15.txt",
    };
    std::vector<Bytes> entries;
    for (const char* name : names) {
        entries.push_back(LhaHeaderBuilder().Level(0).BaseName(name).StoredData(ToBytes(name)).Entry());
        entries.push_back(LhaHeaderBuilder().Level(2).Utf16NameExtension(FromUtf8(name)).StoredData(ToBytes(name)).Entry());
    }
    Run(ArchiveOf(entries));
    // Outside() lists everything under the work folder but not under dest/, so anything that
    // escaped shows up there. The absolute /tmp names are checked apart.
    EXPECT_TRUE(Outside().empty()) << testing::PrintToString(Outside());
    EXPECT_FALSE(fs::exists("/tmp/kivo-escape2.txt"));
    EXPECT_FALSE(fs::exists("/tmp/kivo-escape12.txt"));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(entries.size(), EntryOutcome::kOk));
    // Every entry landed somewhere inside, holding its own name.
    std::map<std::string, Bytes> files = kivo_test::ReadTreeFiles(destination);
    for (const char* name : names) {
        bool found = false;
        for (const auto& file : files) found = found || file.second == ToBytes(name);
        EXPECT_TRUE(found) << name;
    }
}

// Each of the first three names cleans to nothing, which is the destination folder itself. The
// entry meets a folder where its file should go and writes nothing.
TEST_F(ExtractionTest, FileNamesThatCleanToTheDestinationItselfWriteNothing) {
    options.stopAtFailure = false;
    Run(kivo_test::LhaArchive({
        LhaHeaderBuilder().Level(0).BaseName("..").StoredData(ToBytes("up")).Entry(),
        LhaHeaderBuilder().Level(0).BaseName("\\").StoredData(ToBytes("root")).Entry(),
        LhaHeaderBuilder().Level(2).Utf16NameExtension(u"C:").StoredData(ToBytes("drive")).Entry(),
        Stored("fine.txt", "fine"),
    }));
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kBlockedByFolder,
                                                              EntryOutcome::kBlockedByFolder,
                                                              EntryOutcome::kBlockedByFolder, EntryOutcome::kOk}));
    EXPECT_EQ(Tree(), std::vector<std::string>{"fine.txt"});
    EXPECT_TRUE(Outside().empty());
}

// Links already below the destination must never be passed through. This covers a folder link as
// the first level (by "/" and by "\"), a link deeper down, a file link used as a folder level, and
// both folder forms.
TEST_F(ExtractionTest, NothingIsWrittenThroughALinkBelowTheDestination) {
    fs::path outside = work / "outside";
    fs::create_directories(outside);
    kivo_test::WriteFileBytes(outside / "target.txt", ToBytes("keep me"));
    fs::create_directory_symlink(outside, destination / "sub");
    fs::create_directories(destination / "real");
    fs::create_directory_symlink(outside, destination / "real" / "inner");
    fs::create_symlink(outside / "target.txt", destination / "filelink");
    options.stopAtFailure = false;
    Run(kivo_test::LhaArchive({
        Stored("sub/x.txt", "payload"),
        Stored("sub/deeper/y.txt", "payload"),
        LhaHeaderBuilder().Level(0).BaseName("sub\\z.txt").StoredData(ToBytes("payload")).Entry(),
        Folder("sub/new/"),
        Stored("real/inner/w.txt", "payload"),
        Stored("filelink/v.txt", "payload"),
        LhaHeaderBuilder().Level(2).Path("sub/amiga/").StoredData({}).Entry(),
        Stored("fine.txt", "fine"),
    }));
    // Seven refusals, one per entry through a link, each counted as failed. The outside folder
    // keeps only its own file, unchanged.
    std::vector<EntryOutcome> expected(7, EntryOutcome::kThroughLink);
    expected.push_back(EntryOutcome::kOk);
    EXPECT_EQ(observer.Outcomes(), expected);
    EXPECT_EQ(summary.failed, 7u);
    EXPECT_EQ(kivo_test::ListTree(outside), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(kivo_test::ReadFileBytes(outside / "target.txt"), ToBytes("keep me"));
    EXPECT_EQ(Read("fine.txt"), ToBytes("fine"));

    // Stopping at failures, the first refusal ends the run.
    observer = RecordingObserver();
    options.stopAtFailure = true;
    Run(kivo_test::LhaArchive({Stored("sub/x.txt", "payload"), Stored("later.txt", "later")}));
    EXPECT_EQ(summary.end, ArchiveEnd::kStopped);
    EXPECT_FALSE(fs::exists(destination / "later.txt"));
}

// A link standing where the entry itself goes is replaced, never written through. File and folder
// links give way to files and folders, and a dangling link gives way to a file without its target
// being made.
TEST_F(ExtractionTest, ALinkInTheEntrysOwnPlaceIsReplacedNotFollowed) {
    fs::path outside = work / "outside";
    fs::create_directories(outside);
    kivo_test::WriteFileBytes(outside / "target.txt", ToBytes("keep me"));
    fs::create_symlink(outside / "target.txt", destination / "f.txt");
    fs::create_directory_symlink(outside, destination / "d");
    fs::create_symlink(outside / "target.txt", destination / "e");
    fs::create_symlink(work / "nowhere", destination / "dangling");
    Run(kivo_test::LhaArchive({
        Stored("f.txt", "new"),
        Folder("d/"),
        Stored("d/inside.txt", "inside"),
        Folder("e/"),
        Stored("dangling", "made"),
    }));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(5, EntryOutcome::kOk));
    for (const char* name : {"f.txt", "d", "e", "dangling"}) EXPECT_FALSE(fs::is_symlink(destination / name)) << name;
    EXPECT_EQ(Read("f.txt"), ToBytes("new"));
    EXPECT_EQ(Read("d/inside.txt"), ToBytes("inside"));
    EXPECT_TRUE(fs::is_directory(destination / "e"));
    EXPECT_EQ(Read("dangling"), ToBytes("made"));
    EXPECT_EQ(kivo_test::ListTree(outside), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(kivo_test::ReadFileBytes(outside / "target.txt"), ToBytes("keep me"));
    EXPECT_FALSE(fs::exists(work / "nowhere"));
}

// Only links below the destination are refused. The destination is taken as given, even when it is
// a link.
TEST_F(ExtractionTest, ADestinationThatIsALinkIsTheCallersChoice) {
    fs::create_directories(work / "real");
    fs::create_directory_symlink(work / "real", work / "via");
    options.destination = WidePath(work / "via");
    Run(kivo_test::LhaArchive({Stored("a/b.txt", "b")}));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
    EXPECT_EQ(kivo_test::ReadFileBytes(work / "real/a/b.txt"), ToBytes("b"));
}

TEST_F(ExtractionTest, FoldersDeeperThanTheSystemTakesFailCleanly) {
    // 32,700 levels in one 65 KB header: no system takes a path that long.
    std::string deep;
    // Each repeat adds one level, "a" plus the separator, which comes to 65400 bytes of directory
    // part.
    for (int i = 0; i < 32700; ++i) deep += "a\xFF";
    LhaHeaderBuilder file = LhaHeaderBuilder().Level(2).DirExtension(deep).NameExtension("f.txt").StoredData(ToBytes("deep"));
    LhaHeaderBuilder folder = LhaHeaderBuilder().Level(2).DirExtension(deep).Directory();
    // These assertions pin the header between 65000 and 65535 bytes.
    ASSERT_GT(file.Header().size(), 65000u);
    ASSERT_LT(file.Header().size(), 65536u);
    options.stopAtFailure = false;
    Run(kivo_test::LhaArchive({file.Entry(), folder.Entry(), Stored("after.txt", "after")}));
    ASSERT_EQ(observer.ended.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        // The file and the folder both fail with the system's ENAMETOOLONG. Nothing of either is
        // left behind, and the next entry still succeeds.
        EXPECT_EQ(observer.ended[i].outcome, EntryOutcome::kCreateFailed);
        EXPECT_EQ(observer.ended[i].systemError, static_cast<uint32_t>(ENAMETOOLONG));
    }
    EXPECT_EQ(observer.ended[2].outcome, EntryOutcome::kOk);
    EXPECT_EQ(Tree(), std::vector<std::string>{"after.txt"});
    EXPECT_TRUE(Outside().empty());
}

TEST_F(ExtractionTest, StoppingDuringAnEntryRemovesOnlyThatFile) {
    Bytes big = kivo_test::NoiseBytes(1 << 20, 3);
    options.stopAtFailure = false;  // a stop ends the run all the same
    observer.onProgress = [&](uint64_t done, uint64_t) {
        // done counts over the whole archive. first.txt gives 5 bytes, so this window falls inside
        // the 1 MiB big.bin.
        if (done > 100000 && done < 900000) cancel.Cancel();
    };
    Run(kivo_test::LhaArchive({Stored("first.txt", "first"), Stored("big.bin", big), Stored("third.txt", "third")}));
    EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, EntryOutcome::kCancelled}));
    // A stop ends the run even with stopAtFailure off, and the partly written big.bin is removed.
    EXPECT_EQ(summary.end, ArchiveEnd::kCancelled);
    EXPECT_EQ(Tree(), std::vector<std::string>{"first.txt"});
}

TEST_F(ExtractionTest, StoppingBetweenEntriesMakesNothingMore) {
    // Pressed while the first file was finished: neither the folder nor the
    // file after it is made, whether the stop is seen by a decoder or not.
    for (bool compressedNext : {false, true}) {
        SCOPED_TRACE(compressedNext ? "then a folder and a compressed file" : "then a folder and a stored file");
        std::filesystem::remove_all(destination);
        std::filesystem::create_directories(destination);
        observer = RecordingObserver();
        // A fresh token for each pass, since the last one was cancelled.
        cancel = CancelToken();
        observer.onEnded = [&](const EndedEntry&) { cancel.Cancel(); };
        // When the generator is missing, both passes use a stored file.
        Bytes last = compressedNext ? kivo_test::JavaGeneratorPresent()
                                          ? kivo_test::JavaArchive({kivo_test::JavaEntry{"sub/c.txt", kivo_test::TextLikeBytes(3000, 2)}})
                                          : Stored("sub/c.txt", "c")
                                    : Stored("sub/c.txt", "c");
        // The generated archive ends in its own end mark. Dropping that byte lets LhaArchive add
        // the one that ends this archive.
        if (compressedNext && last.size() > 1) last.pop_back();  // the end mark comes with the archive below
        Run(kivo_test::LhaArchive({Stored("a.txt", "a"), LhaHeaderBuilder().Level(2).Path("sub/").Directory().Entry(), last}));
        EXPECT_EQ(summary.end, ArchiveEnd::kCancelled);
        EXPECT_EQ(observer.started.size(), 1u);
        EXPECT_EQ(Tree(), std::vector<std::string>{"a.txt"});
    }
}

TEST_F(ExtractionTest, StoppedBeforeTheStartMakesNothing) {
    // With the token cancelled before the call, no entry is announced and nothing is made.
    cancel.Cancel();
    Run(kivo_test::LhaArchive({Stored("a.txt", "a")}));
    EXPECT_EQ(summary.end, ArchiveEnd::kCancelled);
    EXPECT_TRUE(observer.started.empty());
    EXPECT_TRUE(Tree().empty());
}

TEST_F(ExtractionTest, AFailedWriteGivesTheSystemsReasonAndLeavesNoFile) {
    // Files may not grow past 4 KiB: writing a bigger entry fails.
    Bytes archive = kivo_test::LhaArchive({
        Stored("small.txt", "fits"),
        Stored("large.bin", kivo_test::NoiseBytes(20000, 4)),
        Stored("later.txt", "never"),
    });
    // The file size limit is lowered to 4096 bytes, which small.txt fits and large.bin's 20000
    // bytes do not. SIGXFSZ is ignored first, so going over makes the write fail with EFBIG
    // instead of ending the process. Both are restored straight after the run, before any
    // assertion can return early.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = 4096;
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    Run(archive);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(observer.ended.size(), 2u);
    EXPECT_EQ(observer.ended[1].outcome, EntryOutcome::kWriteFailed);
    EXPECT_EQ(observer.ended[1].systemError, static_cast<uint32_t>(EFBIG));
    // The failed write stops the run by default, so later.txt is never made.
    EXPECT_EQ(summary.end, ArchiveEnd::kStopped);
    EXPECT_EQ(Tree(), std::vector<std::string>{"small.txt"});
}

// ---------------------------------------------------------------- 64-bit sizes

TEST_F(ExtractionTest, TheLargeSizeExtensionStandsForTheBaseFields) {
    // The header's base size fields say 7 and 9, while the extension built by LargeSizes gives
    // 3000 for both. The entry reads right only when the extension takes the place of the base
    // fields.
    Bytes data = kivo_test::TextLikeBytes(3000, 5);
    // The base fields say 7 and 9; a reader that believed them would take
    // the data for the next header.
    Bytes entry = LhaHeaderBuilder().Level(2).Path("big.txt").Data(data).OriginalSize(9).CompressedSizeField(7)
                      .Crc(kivo_test::Crc16Arc(data)).Extension(0x42, kivo_test::LargeSizes(3000, 3000)).Entry();
    Run(kivo_test::LhaArchive({entry, Stored("after.txt", "after")}));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(2, EntryOutcome::kOk));
    EXPECT_EQ(Read("big.txt"), data);
    EXPECT_EQ(Read("after.txt"), ToBytes("after"));
    ASSERT_FALSE(observer.progress.empty());
    // 3000 + 5 for "after": the total also comes from the extension.
    EXPECT_EQ(observer.progress.back().second, 3005u);
}

TEST_F(ExtractionTest, SizesAndPositionsPast4GiBStayWhole) {
    // A stored entry of 5 GiB and a little more, passed over by the filter,
    // then a small one that lies past 4 GiB in the archive.
    const uint64_t huge = (5ull << 30) + 123;
    Bytes head = LhaHeaderBuilder().Level(2).Path("huge.bin").Crc(0).OriginalSize(0).CompressedSizeField(0)
                     .Extension(0x42, kivo_test::LargeSizes(huge, huge)).Header();
    Bytes tail = kivo_test::LhaArchive({Stored("k/after.txt", "after")});
    PiecedSource source(head, huge, tail);
    PathFilter filter(u"k/");
    options.filter = &filter;
    Run(source);
    EXPECT_EQ(summary.entries, 2u);
    EXPECT_EQ(observer.started, std::vector<std::u16string>{u"k/after.txt"});
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
    EXPECT_EQ(Read("k/after.txt"), ToBytes("after"));
    ASSERT_FALSE(observer.progress.empty());
    // Every report carries the 64-bit total. The skipped entry counts toward done, which ends at
    // huge + 5.
    for (const auto& report : observer.progress) EXPECT_EQ(report.second, huge + 5);
    EXPECT_EQ(observer.progress.back().first, huge + 5);
}

TEST_F(ExtractionTest, AnEntryOfMoreThan4GiBChecksWhole) {
    // 4.7 GB of zeros from memory, checked and thrown away: a second or so
    // (a few under the sanitizers). Writing them is tests/tool's, on request.
    const uint64_t huge = 4700000000ull;
    Bytes head = LhaHeaderBuilder().Level(2).Path("huge.bin").Crc(0).OriginalSize(0).CompressedSizeField(0)
                     .Extension(0x42, kivo_test::LargeSizes(huge, huge)).Header();
    // One zero byte after the data serves as the end mark.
    Bytes tail{0};
    PiecedSource source(head, huge, tail);
    DiscardSink discard;
    options.stream = &discard;
    // With a step of a GiB, progress is asked for only a few times over the 4.7 GB.
    observer.step = 1u << 30;
    // ExtractArchive is called directly so that the decoder can get FastCrcRoutine. Run always
    // passes nullptr.
    Decoder* decoder = NewDecoder(FastCrcRoutine());
    // The data is all zeros, and a CRC-16/ARC of zero bytes is 0, so Crc(0) matches.
    summary = ExtractArchive(source, options, observer, cancel, *decoder, nullptr);
    DeleteDecoder(decoder);
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>{EntryOutcome::kOk});
    EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
    EXPECT_EQ(observer.progress.back().first, huge);
}

// ---------------------------------------------------------------- forward only

TEST_F(ExtractionTest, EachNextHeaderLiesAheadInsideTheArchive) {
    // One stored byte behind each header; the 64-bit size says where the
    // next header is, and the cases say it is behind or beyond the archive.
    auto entry = [](const std::string& name, uint64_t compressed) {
        // One stored byte follows each header, but the extension's compressed size is what places
        // the next header.
        return LhaHeaderBuilder().Level(2).Path(name).Data(ToBytes("x")).OriginalSize(1)
            .Crc(kivo_test::Crc16Arc(ToBytes("x"))).Extension(0x42, kivo_test::LargeSizes(compressed, 1)).Entry();
    };
    // The entry's size less its one data byte.
    const uint64_t headerSize = entry("a", 1).size() - 1;
    const Bytes first = Stored("first.txt", "1");
    struct Case {
        const char* name;
        Bytes archive;
        EntryOutcome second;  // of the entry that points nowhere
    } cases[] = {
        // dataStart + size wraps to the header's own first byte: the
        // review's 62-byte archive, which went round for ever.
        {"wraps onto itself", kivo_test::Concat({first, entry("a", 0 - (first.size() + headerSize) + first.size())}),
         EntryOutcome::kOk},
        {"wraps onto the first entry", kivo_test::Concat({first, entry("a", 0 - (first.size() + headerSize))}),
         EntryOutcome::kOk},
        {"wraps to just before itself", kivo_test::Concat({first, entry("a", 0 - (headerSize + 1))}),
         EntryOutcome::kOk},
        {"ends past the file", kivo_test::Concat({first, entry("a", 100), kivo_test::EndOfArchive()}),
         EntryOutcome::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path target = work / c.name;
        fs::create_directories(target);
        options.destination = WidePath(target);
        options.stopAtFailure = false;
        observer = RecordingObserver();
        // Should the headers go round, the test still ends.
        observer.onEnded = [this](const EndedEntry&) {
            if (observer.ended.size() > 10) cancel.Cancel();
        };
        Run(c.archive);
        // A fresh token so the next case starts uncancelled.
        cancel = CancelToken();
        EXPECT_EQ(summary.end, ArchiveEnd::kDamaged);
        // Each case must end at the entry that points backwards or past the end. That entry's own
        // byte is still read and checks out.
        EXPECT_EQ(summary.headerStatus, HeaderStatus::kPastEnd);
        EXPECT_EQ(summary.entries, 2u);
        EXPECT_EQ(observer.Outcomes(), (std::vector<EntryOutcome>{EntryOutcome::kOk, c.second}));
        // The progress total passes over each header once, too.
        ASSERT_FALSE(observer.progress.empty());
        // Each entry's single byte counts once, 1 + 1 = 2, so the total is not taken from the bad
        // size.
        EXPECT_EQ(observer.progress.front().second, 2u);
    }
}

TEST_F(ExtractionTest, TheDeclaredTotalNeverWraps) {
    // Two entries that each declare 2^63 + 1 bytes: a wrapping sum says 2.
    const uint64_t half = (1ull << 63) + 1;
    Bytes entry = LhaHeaderBuilder().Level(2).Path("big").Crc(0).OriginalSize(0).CompressedSizeField(0)
                      .Extension(0x42, kivo_test::LargeSizes(0, half)).Entry();
    Bytes archive = kivo_test::LhaArchive({entry, entry});
    MemorySource source(archive.data(), archive.size());
    HeaderReader reader;
    EXPECT_EQ(SumOriginalSizes(source, reader, cancel), ~0ull);
    // The walk puts the source back at 0, where extraction would start.
    EXPECT_EQ(source.Position(), 0u);
    // A cancelled walk stops at once.
    CancelToken stopped;
    stopped.Cancel();
    // A walk that starts cancelled gives 0.
    EXPECT_EQ(SumOriginalSizes(source, reader, stopped), 0u);
}

TEST_F(ExtractionTest, NamesWindowsCannotHoldAreRefusedAndTheRunGoesOn) {
    std::vector<Bytes> entries;
    std::vector<EntryOutcome> expected;
    std::vector<std::string> written;
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"NUL", true},       {"aux.txt", true},   {"ok.txt", false},  {"sub/COM1", true},  {"sub/com10", false},
        {"conin$", true},    {"LPT9.log", true},  {"a|b", true},      {"what?", true},     {"star*", true},
        {"lt<gt>", true},    {"q\"uote", true},   {"ctl\x01", true},  {"nul .txt", true},  {"CONSOLE", false},
        {"ab:c", false},  // cleaned to ab_c first
    };
    // Entries share the names and contents of their cases; only the flag picks the expected
    // outcome.
    for (const Case& c : cases) {
        entries.push_back(Stored(c.path, c.path));
        expected.push_back(c.refused ? EntryOutcome::kReservedName : EntryOutcome::kOk);
    }
    // A reserved folder name is refused, and so is any entry beneath it.
    entries.push_back(Folder("aux/"));
    expected.push_back(EntryOutcome::kReservedName);
    entries.push_back(Stored("aux/inside.txt", "i"));
    expected.push_back(EntryOutcome::kReservedName);
    options.refuseWindowsNames = true;
    Run(kivo_test::ArchiveOf(entries));
    EXPECT_EQ(observer.Outcomes(), expected);
    EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
    // Each refusal counts as failed, yet the run goes on to kEnd.
    EXPECT_EQ(summary.failed, static_cast<uint64_t>(std::count(expected.begin(), expected.end(),
                                                                EntryOutcome::kReservedName)));
    // com10 is not reserved, and sub/ is made for it even though sub/COM1 was refused.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"CONSOLE", "ab_c", "ok.txt", "sub/", "sub/com10"}));

    // The switch, not the system, decides: off, such names are only names here.
    fs::path target = work / "off";
    fs::create_directories(target);
    options.destination = WidePath(target);
    options.refuseWindowsNames = false;
    observer = RecordingObserver();
    Run(kivo_test::LhaArchive({Stored("NUL", "n"), Stored("a|b", "p")}));
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(2, EntryOutcome::kOk));
    // With the switch off, NUL is written as an ordinary file on this system.
    EXPECT_EQ(kivo_test::ReadFileBytes(target / "NUL"), ToBytes("n"));
}

// ---------------------------------------------------------------- link races

TEST_F(ExtractionTest, AFolderSwappedForALinkWhileItIsFilledIsNeverFollowed) {
    // 20,000 files go into sub/ while another thread keeps exchanging sub
    // with a link to a folder outside (renameat2 RENAME_EXCHANGE). Looking
    // at each level once, before the files, the review saw 4,531 of them
    // land outside.
    fs::path outside = work / "outside";
    fs::create_directories(outside);
    std::vector<Bytes> entries = {Folder("sub/")};
    for (int i = 0; i < 20000; ++i) entries.push_back(Stored("sub/f" + std::to_string(i), "x"));
    Bytes archive = kivo_test::ArchiveOf(entries);
    // sub exists before the thread starts, so every exchange has both names in place.
    fs::create_directories(destination / "sub");
    fs::create_directory_symlink(outside, destination / "decoy");
    std::atomic<bool> done{false};
    std::atomic<uint64_t> swaps{0};
    std::thread swapper([&] {
        std::string a = (destination / "sub").string(), b = (destination / "decoy").string();
        while (!done.load()) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });
    options.stopAtFailure = false;
    Run(archive);
    // The swapper stops only after the run. join comes before any check, so the tree stays still
    // while it is read.
    done = true;
    swapper.join();
    // Without at least one exchange the test proves nothing, so it stops here.
    ASSERT_GT(swaps.load(), 0u) << "the folder was never swapped: renameat2 unsupported here?";
    // None went through the link. Each file was made in the real folder,
    // wherever it is named now, or refused when its level was the link at
    // that moment (or went while it was being replaced).
    EXPECT_EQ(kivo_test::ListTree(outside), std::vector<std::string>{});
    // decoy lies under dest/, so only the outside folder itself may appear.
    EXPECT_EQ(Outside(), std::vector<std::string>{"outside/"});
    size_t made = 0;
    for (const EndedEntry& entry : observer.ended) {
        if (entry.outcome != EntryOutcome::kOk || entry.path == u"sub/") continue;
        ++made;
        // The first 4 characters skip "sub/".
        std::string name(entry.path.begin() + 4, entry.path.end());  // ASCII
        // After the last exchange the real folder may be named either sub or decoy. Each kOk file
        // must be a regular file under one of them.
        EXPECT_TRUE(fs::is_regular_file(destination / "sub" / name) || fs::is_regular_file(destination / "decoy" / name))
            << name;
    }
    EXPECT_GT(made, 0u);
}
