// Decoding ahead on other threads: what it holds at once stays within its
// budgets whatever the archive, and the loop gets every entry as without it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ahead_decoder.h"
#include "archive_shorthands.h"
#include "base/disk_file.h"
#include "base/memory_sink.h"
#include "lha_fixtures.h"

namespace {

using kivo_test::Bytes;

// Counts what the loop says; the first entry waits a little, so that
// helpers left without bounds would read the whole archive ahead meanwhile.
class SlowStart final : public ExtractionObserver {
public:
    uint64_t ok = 0;
    uint64_t ended = 0;
    void EntryStarting(const EntryHeader&, const WideString&) override {
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    uint64_t Progress(uint64_t, uint64_t) override { return ~0ull; }
    void EntryEnded(const EntryHeader&, const WideString&, const EntryResult& result) override {
        ++ended;
        if (result.outcome == EntryOutcome::kOk) ++ok;
    }
};

}  // namespace

TEST(AheadDecoder, EmptyEntriesCountAgainstTheBudgetToo) {
#if !KIVO_DECODE_THREADS
    GTEST_SKIP() << "this build decodes on one thread";
#endif
    // 20,000 files of no bytes or one: next to nothing to hold, so only
    // their number can bound how far the helpers read ahead (2,000,000
    // empty ones took 147 MB).
    for (size_t size : {0, 1}) {
        std::vector<Bytes> entries;
        for (int i = 0; i < 20000; ++i) entries.push_back(kivo_test::Stored("e" + std::to_string(i), Bytes(size, 'x')));
        kivo_test::TempDir dir;
        std::filesystem::path path = dir / "small.lzh";
        kivo_test::WriteFileBytes(path, kivo_test::ArchiveOf(entries));
        std::u16string wide;
        for (char c : path.string()) wide += static_cast<char16_t>(c);

        for (bool keepBytes : {true, false}) {
            SCOPED_TRACE(std::string(keepBytes ? "extracting" : "testing") + ", entries of " + std::to_string(size) +
                         " bytes");
            AheadSettings settings;
            settings.archivePath = wide;
            settings.helpers = 1;
            settings.keepBytes = keepBytes;
            settings.entryBudget = 512;
            CancelToken cancel;
            AheadDecoder ahead(settings, cancel, nullptr);
            DiskFile file;
            file.Open(reinterpret_cast<const WideChar*>(wide.c_str()), kOpenReadExisting);
            FileSource source(file);
            DiscardSink discard;
            ExtractionOptions options;
            options.stream = &discard;
            SlowStart observer;
            Decoder* decoder = NewDecoder(nullptr);
            ExtractionSummary summary = ExtractArchive(source, options, observer, cancel, *decoder, &ahead);
            DeleteDecoder(decoder);
            ahead.Stop();
            EXPECT_EQ(summary.end, ArchiveEnd::kEnd);
            EXPECT_EQ(observer.ok, 20000u);
            // The budget, and the chunk that may always go through (1,024 at most).
            EXPECT_LE(ahead.PeakEntriesAhead(), 512u + 1024u + 1024u);
        }
    }
}

namespace {

// What the loop made of each entry, in order, and the bytes it wrote.
class Record final : public ExtractionObserver {
public:
    std::vector<EntryOutcome> outcomes;
    void EntryStarting(const EntryHeader&, const WideString&) override {}
    uint64_t Progress(uint64_t, uint64_t) override { return ~0ull; }
    void EntryEnded(const EntryHeader&, const WideString&, const EntryResult& result) override {
        outcomes.push_back(result.outcome);
    }
};

}  // namespace

TEST(AheadDecoder, RunsOfEntriesWithoutDataChangeNothing) {
    // Entries without data are decoded in place and the helpers read past
    // them a few thousand headers at a time: the files between and after
    // such runs (one of them damaged, one empty with a CRC that cannot
    // match) must come out exactly as on one thread.
    std::vector<Bytes> entries;
    auto empties = [&](int count) {
        for (int i = 0; i < count; ++i) entries.push_back(kivo_test::Stored("e" + std::to_string(entries.size()), Bytes{}));
    };
    auto file = [&](const std::string& text) { entries.push_back(kivo_test::Stored("f" + std::to_string(entries.size()), text)); };
    file("first");
    empties(9000);
    file("after nine thousand");
    entries.push_back(kivo_test::LhaHeaderBuilder().Path("damaged").StoredData(kivo_test::ToBytes("bytes")).Crc(0x1234).Entry());
    empties(5000);
    entries.push_back(kivo_test::LhaHeaderBuilder().Path("empty-bad-crc").StoredData(Bytes{}).Crc(0x4321).Entry());
    empties(4097);
    file("last");
    kivo_test::TempDir dir;
    std::filesystem::path path = dir / "runs.lzh";
    kivo_test::WriteFileBytes(path, kivo_test::ArchiveOf(entries));
    std::u16string wide;
    for (char c : path.string()) wide += static_cast<char16_t>(c);

    auto run = [&](unsigned helpers, bool keepBytes, Record& record, MemorySink& out) {
        std::unique_ptr<AheadDecoder> ahead;
        CancelToken cancel;
        if (helpers) {
            AheadSettings settings;
            settings.archivePath = wide;
            settings.helpers = helpers;
            settings.keepBytes = keepBytes;
            ahead.reset(new AheadDecoder(settings, cancel, nullptr));
        }
        DiskFile archive;
        archive.Open(reinterpret_cast<const WideChar*>(wide.c_str()), kOpenReadExisting);
        FileSource source(archive);
        ExtractionOptions options;
        options.stream = &out;
        options.stopAtFailure = false;
        Decoder* decoder = NewDecoder(nullptr);
        ExtractionSummary summary = ExtractArchive(source, options, record, cancel, *decoder, ahead.get());
        DeleteDecoder(decoder);
        if (ahead) ahead->Stop();
        return summary;
    };
    Record alone;
    MemorySink aloneBytes;
    ExtractionSummary expected = run(0, true, alone, aloneBytes);
    ASSERT_EQ(expected.end, ArchiveEnd::kEnd);
    ASSERT_EQ(alone.outcomes.size(), entries.size());
    EXPECT_EQ(expected.failed, 2u);
    EXPECT_EQ(std::string(aloneBytes.bytes.begin(), aloneBytes.bytes.end()), "firstafter nine thousandbyteslast");
#if KIVO_DECODE_THREADS
    for (unsigned helpers : {1u, 3u}) {
        for (bool keepBytes : {true, false}) {
            SCOPED_TRACE(std::to_string(helpers) + (keepBytes ? " helpers, extracting" : " helpers, testing"));
            Record record;
            MemorySink bytes;
            ExtractionSummary summary = run(helpers, keepBytes, record, bytes);
            EXPECT_EQ(summary.end, expected.end);
            EXPECT_EQ(summary.failed, expected.failed);
            EXPECT_TRUE(record.outcomes == alone.outcomes);
            // Testing keeps no bytes: the results alone say it all.
            if (keepBytes) EXPECT_TRUE(bytes.bytes == aloneBytes.bytes);
        }
    }
#endif
}
