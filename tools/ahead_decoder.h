// Decoding entries ahead on other threads while the main thread writes them
// in archive order. Each entry restarts its window, so entries decode
// independently; the main thread alone touches the destination, shows
// messages and keeps the progress, so a run has the same effects in the same
// order as the engine's single worker.
//
// Entries go out in chunks of consecutive ones, so that threads meet once
// per chunk rather than once per (often tiny) entry. The main thread decodes
// chunks too: the one it needs next when nobody has started it, or a later
// one while it would otherwise wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "decode/decoder.h"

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

struct SfxApp;

struct AheadJob {
    EntryHeader header;
    int64_t dataStart = 0;
    int method = -1;
    int chunk = -1;  // -1: the main thread produces it in place
    // What it produced, when bytes are kept: a part of its chunk's buffer,
    // valid from Take until Release.
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t offset = 0;  // where its bytes start in the chunk's buffer
    EntryDataResult result{};
};

// Reads every header from the archive's position on (the file ends up just
// past the last one read). The header reader's message is held back:
// `unknownHeader` tells whether it showed "Unknown header", for the caller to
// show where the single worker would have.
struct ScannedArchive {
    std::vector<AheadJob> jobs;
    bool damaged = false;
    bool unknownHeader = false;
};
ScannedArchive ScanEntries(SfxApp& app);

class AheadDecoder {
public:
    // `keepBytes`: keep what each entry produces (extract); otherwise only its
    // CRC (test). With bytes kept, entries up to `limit` bytes go ahead and at
    // most `budget` bytes are held at once.
    AheadDecoder(const std::u16string& archivePath, std::vector<AheadJob>& jobs, unsigned helpers,
                 bool keepBytes, uint32_t limit, uint64_t budget, SfxApp& owner);
    ~AheadDecoder();
    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    // For the main thread, in archive order: true when job k's result (and
    // bytes) are ready; false when the caller must produce it in place.
    bool Take(size_t k);
    // The main thread is done with job k's bytes.
    void Release(size_t k);
    void Stop();

private:
    struct Chunk {
        size_t first = 0, end = 0;  // jobs [first, end)
        uint64_t bytes = 0;         // their original sizes
        enum class State { kPending, kClaimed, kDone } state = State::kPending;
        std::vector<uint8_t> buffer;  // the jobs' bytes, one after another
    };
    struct Worker;

    // Claims the next pending chunk within the budget; -1 when none.
    // Called with the lock held.
    int ClaimNext();
    void Claim(Chunk& chunk);
    void Decode(Worker& worker, Chunk& chunk);
    void Work();

    const std::u16string archivePath_;
    std::vector<AheadJob>& jobs_;
    const bool keepBytes_;
    const uint64_t budget_;
    SfxApp& owner_;  // nothing new starts once its abort flag goes down
    std::vector<Chunk> chunks_;
    size_t nextChunk_ = 0;
    uint64_t held_ = 0;
    bool stopping_ = false;
    Worker* mainWorker_ = nullptr;  // the main thread's own decoder, made when first needed
#if KIVO_DECODE_THREADS
    // Buffers of chunks already written, kept for the next ones: fresh
    // memory for each costs more in page faults than decoding into it. They
    // count against the budget like the bytes held.
    std::vector<std::vector<uint8_t>> spare_;
    uint64_t spareBytes_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
#endif
};

// How many threads decode by default: the processors there are, at most 8.
unsigned DefaultDecodeThreads();
