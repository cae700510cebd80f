// Decoding entries ahead on other threads while the one entry loop writes
// them in archive order. Each entry starts from a fresh window and clear
// tables, so entries decode independently and a result made ahead is the one
// the loop would have made; the loop alone touches the destination, reports
// and keeps the progress, so a run has the same effects in the same order
// with any number of threads.
//
// Entries go out in chunks of consecutive ones, so that threads meet once
// per chunk rather than once per (often tiny) entry. Headers are read ahead
// only as far as chunks are wanted: memory stays bounded whatever the number
// of entries. The main thread decodes chunks too: the one it needs next when
// nobody has started it, or a later one while it would otherwise wait.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "extract/extraction.h"

// MinGW's win32 thread model has no std::thread: there the tool decodes on
// one thread, as the stub does.
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KIVO_DECODE_THREADS 0
#else
#define KIVO_DECODE_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

struct AheadSettings {
    std::u16string archivePath;  // opened again by every thread
    uint64_t archiveStart = 0;   // the first header
    unsigned helpers = 0;        // threads besides the main one
    bool keepBytes = true;       // false: only results are wanted (test)
    uint32_t entryLimit = 2u << 20;  // larger entries are decoded in place
    uint64_t budget = 4u << 20;      // bytes held at once, at most
    // Entries held at once, at most: each costs its bookkeeping whatever its
    // size, and an archive of empty entries would otherwise be read ahead
    // whole (2,000,000 of them took 147 MB).
    uint64_t entryBudget = 4096;
};

class AheadDecoder final : public EntryDataProducer {
public:
    AheadDecoder(const AheadSettings& settings, const CancelToken& cancel, BulkCrcRoutine crc);
    ~AheadDecoder();
    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    bool Produce(uint64_t index, const EntryHeader& header, ByteSink& output, ProgressListener* progress,
                 DecodeResult& result) override;
    void Stop();
    // The most entries that were read ahead and not yet passed by the loop
    // at any one time: what the budgets bound.
    uint64_t PeakEntriesAhead();

private:
    struct Job {
        uint64_t index;
        uint64_t dataStart;
        uint64_t compressedSize;
        uint64_t originalSize;
        const Method* method;
        DecodeResult result;
        size_t offset = 0;  // where its bytes start in the chunk's buffer
        size_t length = 0;
        uint64_t produced = 0;  // while testing: how far its decoding has got (under the lock)
    };
    struct Chunk {
        std::vector<Job> jobs;
        uint64_t bytes = 0;  // the jobs' original sizes
        enum class State { kPending, kClaimed, kDone } state = State::kPending;
        std::vector<uint8_t> buffer;
    };
    struct Worker;
    class JobProgress;

    // Reads headers until the next chunk is full; null at the archive's end.
    // Called with the lock held.
    Chunk* ScanChunk();
    // The next pending chunk within the budget, scanning as needed; null
    // when none. Called with the lock held.
    Chunk* ClaimNext();
    void Claim(Chunk& chunk);
    // Decodes every job of the chunk; `forward` hears the progress of the
    // job with index `forwardIndex` (the one the loop waits for).
    void Decode(Worker& worker, Chunk& chunk, uint64_t forwardIndex, ProgressListener* forward);
    void Work();
    void Release(Chunk& chunk);
#if KIVO_DECODE_THREADS
    // Produce's steps. The job of entry `index` and its chunk, after letting
    // go of the chunks behind it; null when it is not decoded ahead. Called
    // with the lock held.
    Job* FindJob(uint64_t index, Chunk*& chunk);
    // Returns once the chunk is decoded, decoding chunks meanwhile rather
    // than wait, and passing on the progress of the job a helper decodes.
    void AwaitChunk(std::unique_lock<std::mutex>& lock, Chunk& chunk, const Job& job, ProgressListener* progress);
    // Writes a decoded job's bytes to the loop's sink, with its result.
    void WriteJob(const Chunk& chunk, const Job& job, ByteSink& output, ProgressListener* progress,
                  DecodeResult& result);
#endif

    AheadSettings settings_;
    const CancelToken& cancel_;
    BulkCrcRoutine crc_;
    std::unique_ptr<Worker> scanner_;   // the header reader's own view of the archive
    std::unique_ptr<Worker> mainWorker_;  // the main thread's decoder, made when first needed
    std::deque<std::unique_ptr<Chunk>> chunks_;  // in archive order; released ones leave the front
    uint64_t scannedIndex_ = 0;  // headers read so far
    bool scanEnded_ = false;
    bool scanCut_ = false;  // the last ScanChunk stopped at kScanStep headers with no job

    uint64_t held_ = 0;
    uint64_t heldEntries_ = 0;
    uint64_t entriesAhead_ = 0;  // jobs in chunks_
    uint64_t peakAhead_ = 0;
    bool stopping_ = false;
#if KIVO_DECODE_THREADS
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
#endif
};

// How many threads decode by default: the processors there are, at most 8.
unsigned DefaultDecodeThreads();

// The one entry loop over the archive that starts at archiveStart in
// source (the file at archivePath), with threads - 1 helpers decoding ahead
// when threads > 1 (keepBytes false: they only check, for a run whose
// stream keeps nothing). False, with summary untouched, when there is no
// memory for a decoder.
bool ExtractWithThreads(RandomAccessSource& source, const std::u16string& archivePath, uint64_t archiveStart,
                        unsigned threads, bool keepBytes, const ExtractionOptions& options,
                        ExtractionObserver& observer, const CancelToken& cancel, ExtractionSummary& summary);
