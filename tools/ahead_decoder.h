// Decoding entries ahead on other threads while the main thread writes them
// in archive order. Each entry restarts its window, so entries decode
// independently; the main thread alone touches the destination, shows
// messages and keeps the progress, so the run has the same effects in the same
// order as the engine's single worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

#include "archive/entry_header.h"
#include "decode/decoder.h"

struct SfxApp;

struct AheadJob {
    EntryHeader header;
    int64_t dataStart = 0;
    int method = -1;
    bool ahead = false;  // decoded by a helper thread, unless the main thread gets there first

    enum class State { kPending, kClaimed, kDone };
    State state = State::kPending;
    bool keepBytes = false;
    std::vector<uint8_t> bytes;  // the produced bytes, when kept
    EntryDataResult result{};
};

// Reads every header from the archive's position on (the file ends up just
// past the last one read) and says which entries are decoded ahead.
// Messages of the header reader are not shown here: `failureShown` tells
// whether the reader reported one, for the caller to show in its place.
struct ScannedArchive {
    std::vector<AheadJob> jobs;
    bool damaged = false;
    bool unknownHeader = false;  // the reader showed "Unknown header"
};
ScannedArchive ScanEntries(SfxApp& app);

class AheadDecoder {
public:
    // `keepBytes`: keep what each entry produces (extract); otherwise only its
    // CRC is kept (test). `limit`: largest entry decoded ahead when bytes are
    // kept; `budget`: most bytes held at once.
    AheadDecoder(const std::u16string& archivePath, std::vector<AheadJob>& jobs, unsigned helpers,
                 bool keepBytes, uint32_t limit, uint64_t budget, const SfxApp& owner);
    ~AheadDecoder();
    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    // For the main thread, in archive order: true when job k was decoded by
    // a helper (waits for it); false when the caller must produce it itself
    // (then no helper will touch it).
    bool Take(size_t k);
    // The main thread is done with job k's bytes.
    void Release(size_t k);
    void Stop();

private:
    void Work();

    const std::u16string archivePath_;
    std::vector<AheadJob>& jobs_;
    const bool keepBytes_;
    const uint64_t budget_;
    const SfxApp& owner_;  // helpers stop when its abort flag goes down
    size_t next_ = 0;
    uint64_t held_ = 0;
    bool stopping_ = false;
#if KIVO_DECODE_THREADS
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
#endif
};

// How many threads decode by default: the processors there are, at most 8.
unsigned DefaultDecodeThreads();
