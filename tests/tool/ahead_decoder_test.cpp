// Decoding ahead on other threads: what it holds at once stays within its
// budgets whatever the archive, and the loop gets every entry as without it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ahead_decoder.h"
#include "archive_shorthands.h"
#include "base/disk_file.h"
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
    // 20,000 empty files: no bytes to hold, so only their number can bound
    // how far the helpers read ahead (2,000,000 of them took 147 MB).
    std::vector<Bytes> entries;
    for (int i = 0; i < 20000; ++i) entries.push_back(kivo_test::Stored("e" + std::to_string(i), Bytes{}));
    kivo_test::TempDir dir;
    std::filesystem::path path = dir / "empty.lzh";
    kivo_test::WriteFileBytes(path, kivo_test::ArchiveOf(entries));
    std::u16string wide;
    for (char c : path.string()) wide += static_cast<char16_t>(c);

    for (bool keepBytes : {true, false}) {
        SCOPED_TRACE(keepBytes ? "extracting" : "testing");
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
