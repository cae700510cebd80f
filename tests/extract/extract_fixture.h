// Running the entry loop on test bytes into a temporary destination, with an
// observer that keeps everything it is told.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/wide_string.h"
#include "extract/extraction.h"
#include "lha/decoder.h"
#include "archive_shorthands.h"
#include "lha_fixtures.h"
#include "wide_text.h"

// Test paths are ASCII or UTF-8; the engine takes UTF-16.
std::u16string FromUtf8(const std::string& text);
inline WideString WidePath(const std::filesystem::path& path) {
    return WideString(FromUtf8(path.string()).c_str());
}

const char* OutcomeName(EntryOutcome outcome);
inline std::ostream& operator<<(std::ostream& out, EntryOutcome outcome) { return out << OutcomeName(outcome); }
std::ostream& operator<<(std::ostream& out, ArchiveEnd end);
std::ostream& operator<<(std::ostream& out, HeaderStatus status);

struct EndedEntry {
    std::u16string path;
    EntryOutcome outcome;
    uint32_t systemError;
    bool made;
};

class RecordingObserver final : public ExtractionObserver {
public:
    std::vector<std::u16string> started;  // cleaned paths, in order
    std::vector<EndedEntry> ended;
    std::vector<std::pair<uint64_t, uint64_t>> progress;  // (done, total) as told
    std::vector<std::u16string> foldersMade;  // as told, in order
    uint64_t step = 4096;  // how far ahead it asks to hear next (never past the total)
    // Called with every progress report, e.g. to press "stop" mid-entry.
    std::function<void(uint64_t done, uint64_t total)> onProgress;
    // Called after every entry, e.g. to press "stop" between entries.
    std::function<void(const EndedEntry& entry)> onEnded;

    void EntryStarting(const EntryHeader&, const WideString& path) override { started.push_back(Str(path)); }
    uint64_t Progress(uint64_t done, uint64_t total) override {
        progress.emplace_back(done, total);
        if (onProgress) onProgress(done, total);
        uint64_t next = done + step;
        return done < total && next > total ? total : next;
    }
    void EntryEnded(const EntryHeader&, const WideString& path, const EntryResult& result) override {
        ended.push_back(EndedEntry{Str(path), result.outcome, result.systemError, result.made});
        if (onEnded) onEnded(ended.back());
    }

    void FolderMade(const WideChar* path) override { foldersMade.push_back(std::u16string(path)); }

    std::vector<EntryOutcome> Outcomes() const {
        std::vector<EntryOutcome> outcomes;
        for (const EndedEntry& entry : ended) outcomes.push_back(entry.outcome);
        return outcomes;
    }
};

// The loop over bytes in memory into work/dest, in UTC unless a test says
// otherwise; names are read as UTF-8 unless a test chooses other rules.
class ExtractionTest : public ::testing::Test {
protected:
    kivo_test::TempDir work;
    std::filesystem::path destination = work / "dest";
    ExtractionOptions options;
    RecordingObserver observer;
    CancelToken cancel;
    EntryDataProducer* producer = nullptr;
    ExtractionSummary summary{};

    void SetUp() override {
        std::filesystem::create_directories(destination);
        options.destination = WidePath(destination);
        options.timezoneSeconds = 0;
        options.names = NameRules{kCodePageUtf8, nullptr};
    }

    const ExtractionSummary& Run(const kivo_test::Bytes& archive) {
        MemorySource source(archive.data(), archive.size());
        return Run(source);
    }
    const ExtractionSummary& Run(RandomAccessSource& source) {
        Decoder* decoder = NewDecoder(nullptr);
        summary = ExtractArchive(source, options, observer, cancel, *decoder, producer);
        DeleteDecoder(decoder);
        return summary;
    }

    std::vector<std::string> Tree() const { return kivo_test::ListTree(destination); }
    kivo_test::Bytes Read(const std::string& name) const { return kivo_test::ReadFileBytes(destination / name); }
    // Everything in the work folder that is not under the destination.
    std::vector<std::string> Outside() const {
        std::vector<std::string> found;
        for (const std::string& entry : kivo_test::ListTree(work.path())) {
            if (entry.rfind("dest/", 0) != 0) found.push_back(entry);
        }
        return found;
    }
};

using kivo_test::ArchiveOf;
using kivo_test::Folder;
using kivo_test::Stored;
