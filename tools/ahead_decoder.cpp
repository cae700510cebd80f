/*
 * Scans an archive's entry headers into jobs, then lets helper threads decode runs of consecutive
 * jobs ahead of the main thread, each with its own file handle and decoder. The constructor groups
 * eligible jobs into chunks and starts the helpers. Helpers and the main thread claim pending
 * chunks through ClaimNext under one mutex, decode outside it, then mark each chunk done. Take
 * holds the main thread until a job's chunk is done, decoding chunks itself meanwhile, and Release
 * frees a chunk's buffer after its last job is written. With bytes kept, held_ plus spare buffers
 * stay within budget_, and a condition variable wakes waiters when a chunk finishes or memory
 * frees.
 */
#include "ahead_decoder.h"

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/disk_file.h"

namespace {

// Consecutive entries go out together until they hold this much.
const uint64_t kChunkBytes = 256u << 10;

// Holds the header reader's message back during the scan.
struct SilentHost : ExtractionHost {
    // Set only by ShowError; every other callback is dropped, so the scan stays silent.
    bool unknownHeader = false;
    void ShowEntryName(const WideChar*) override {}
    void SetProgressPosition(uint32_t) override {}
    void ShowLastError() override {}
    void ShowWarning(const WideChar*) override {}
    void ShowError(const WideChar*, const WideChar*) override { unknownHeader = true; }
    void ReportEnd(bool) override {}
};

// Appends each Put's bytes to a borrowed vector, so a chunk's buffer grows in place; Put never
// reports failure.
class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }

private:
    // A reference: the vector must outlive the sink.
    std::vector<uint8_t>& bytes_;
};

// Drops every byte and always succeeds, for when only the decoder's result is wanted.
class NullSink : public ByteSink {
public:
    bool Put(const uint8_t*, uint32_t) override { return true; }
};

}  // namespace

// Swaps in the silent host while headers are read, then restores the caller's host before
// returning, so the only trace of a header error is silent.unknownHeader.
ScannedArchive ScanEntries(SfxApp& app) {
    ScannedArchive scan;
    SilentHost silent;
    ExtractionHost* host = app.host;
    app.host = &silent;
    EntryHeader header;
    while (ReadEntryHeader(app, header)) {
        AheadJob job;
        // The header has just been read, so Tell gives where this entry's packed data begins.
        job.dataStart = app.archiveFile->Tell();
        job.method = FindMethodIndex(header.method);
        job.header = header;
        scan.jobs.push_back(std::move(job));
        // Jumps over the packed data to the next header without decoding anything.
        app.archiveFile->Seek(scan.jobs.back().dataStart + static_cast<int64_t>(header.compressedSize),
                              kSeekBegin);
    }
    app.host = host;
    scan.damaged = app.archiveDamaged != 0;
    scan.unknownHeader = silent.unknownHeader;
    return scan;
}

// A thread's means to decode: its own view of the archive and its own decoder.
struct AheadDecoder::Worker {
    SfxApp app;  // progress total 0: helpers report nothing
    Decoder* decoder = nullptr;

    // Opens a separate DiskFile on the path, so this worker's seeks never move another thread's
    // position; the open may fail, which Work checks with IsOpen.
    explicit Worker(const std::u16string& archivePath) {
        app.archiveFile = new DiskFile;
        app.archiveFile->Open(reinterpret_cast<const WideChar*>(archivePath.c_str()), kOpenReadExisting);
        decoder = NewDecoder();
    }
    ~Worker() { DeleteDecoder(decoder); }
};

// Runs without the lock: a claimed chunk's jobs and buffer are touched by no other thread until
// its state becomes kDone.
void AheadDecoder::Decode(Worker& worker, Chunk& chunk) {
    NullSink discard;
    for (size_t k = chunk.first; k < chunk.end; ++k) {
        AheadJob& job = jobs_[k];
        WideString name(job.header.path);
        if (!worker.app.archiveFile->Seek(job.dataStart, kSeekBegin)) {
            // Decoded from a file that cannot be read, the entry gets the
            // CRC of nothing and fails its check, as it would in place.
            job.result = EntryDataResult{};
            job.result.dataEnded = true;
            continue;
        }
        if (keepBytes_) {
            // Taken before appending: with 1000 bytes already in the buffer and an entry producing
            // 300, offset is 1000 and length 300.
            job.offset = chunk.buffer.size();
            VectorSink sink(chunk.buffer);
            job.result = ExtractEntryDataTo(*worker.decoder, worker.app, sink, job.header.originalSize,
                                            job.header.compressedSize, name.Text(),
                                            static_cast<uint32_t>(job.method));
            // Length comes from how much the buffer grew, so it records what was actually
            // produced, not what the header claims.
            job.length = chunk.buffer.size() - job.offset;
        } else {
            job.result = ExtractEntryDataTo(*worker.decoder, worker.app, discard, job.header.originalSize,
                                            job.header.compressedSize, name.Text(),
                                            static_cast<uint32_t>(job.method));
        }
    }
}

#if KIVO_DECODE_THREADS

// A run of chunked jobs breaks at any ineligible job (unknown method, kMethodLhd, or too large to
// keep); ineligible jobs keep chunk -1 and the main thread produces them in place.
AheadDecoder::AheadDecoder(const std::u16string& archivePath, std::vector<AheadJob>& jobs,
                           unsigned helpers, bool keepBytes, uint32_t limit, uint64_t budget,
                           SfxApp& owner)
    : archivePath_(archivePath), jobs_(jobs), keepBytes_(keepBytes), budget_(budget), owner_(owner) {
    // With no helpers no chunks are made, so every Take returns false and the main thread decodes
    // everything itself.
    if (helpers == 0) return;
    for (size_t k = 0; k < jobs_.size(); ++k) {
        AheadJob& job = jobs_[k];
        bool eligible = job.method >= 0 && job.method != kMethodLhd &&
                        (!keepBytes || job.header.originalSize <= limit);
        if (!eligible) continue;
        // The size test comes before adding: a chunk at 200 KiB ending at k takes job k even if
        // that brings it to 1 MiB, and the job after starts a new chunk.
        bool extend = !chunks_.empty() && chunks_.back().end == k && chunks_.back().bytes < kChunkBytes;
        if (!extend) {
            chunks_.push_back(Chunk());
            chunks_.back().first = k;
        }
        Chunk& chunk = chunks_.back();
        chunk.end = k + 1;
        chunk.bytes += job.header.originalSize;
        job.chunk = static_cast<int>(chunks_.size() - 1);
    }
    // Threads start only once chunks_ is complete; it never grows afterwards, so references into
    // it stay valid.
    for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
}

// Helpers are joined before the main worker goes.
AheadDecoder::~AheadDecoder() {
    Stop();
    delete mainWorker_;
}

// stopping_ is set under the lock so a woken helper sees it; threads_ is cleared, so a second Stop
// does nothing.
void AheadDecoder::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

// Skips chunks already claimed or done (Take may claim one out of order), then refuses when
// stopping, out of chunks, or aborted. With budget 1 MiB, held 800 KiB and a 300 KiB chunk it
// returns -1; with nothing held a 2 MiB chunk still goes.
int AheadDecoder::ClaimNext() {
    while (nextChunk_ < chunks_.size() && chunks_[nextChunk_].state != Chunk::State::kPending) ++nextChunk_;
    if (stopping_ || nextChunk_ >= chunks_.size() || !ContinueRequested(owner_.progress)) return -1;
    Chunk& chunk = chunks_[nextChunk_];
    // Always let one chunk through, so a budget smaller than a chunk cannot
    // stall everything.
    if (keepBytes_ && held_ != 0 && held_ + chunk.bytes > budget_) return -1;
    Claim(chunk);
    return static_cast<int>(nextChunk_++);
}

// With bytes kept, charges the chunk's original size to held_ and hands it the largest spare
// buffer, if any.
void AheadDecoder::Claim(Chunk& chunk) {
    chunk.state = Chunk::State::kClaimed;
    if (!keepBytes_) return;
    held_ += chunk.bytes;
    if (!spare_.empty()) {
        // The largest spare: growing a smaller one would touch new memory.
        size_t best = 0;
        for (size_t i = 1; i < spare_.size(); ++i) {
            if (spare_[i].capacity() > spare_[best].capacity()) best = i;
        }
        spareBytes_ -= spare_[best].capacity();
        chunk.buffer = std::move(spare_[best]);
        spare_[best] = std::move(spare_.back());
        spare_.pop_back();
    }
    // Spare buffers give way to work in progress.
    while (!spare_.empty() && held_ + spareBytes_ > budget_) {
        spareBytes_ -= spare_.back().capacity();
        spare_.pop_back();
    }
    // clear keeps the spare's capacity; reserve grows it only when it is smaller than the chunk.
    chunk.buffer.clear();
    chunk.buffer.reserve(chunk.bytes);
}

// Blocks until job k's chunk is done; while waiting, the main thread claims and decodes chunks
// itself rather than idle.
bool AheadDecoder::Take(size_t k) {
    AheadJob& job = jobs_[k];
    if (job.chunk < 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    Chunk& chunk = chunks_[static_cast<size_t>(job.chunk)];
    while (chunk.state != Chunk::State::kDone) {
        // The main thread decodes too: the chunk it needs when nobody has
        // started it, otherwise a later one rather than wait.
        int c = -1;
        // Nobody has started the needed chunk, so the main thread takes it directly, even out of
        // order.
        if (chunk.state == Chunk::State::kPending) {
            Claim(chunk);
            c = job.chunk;
        } else {
            c = ClaimNext();
        }
        if (c < 0) {
            // Woken when a helper finishes a chunk or Release frees room in the budget.
            changed_.wait(lock);
            continue;
        }
        lock.unlock();
        // Made outside the lock, on the first chunk the main thread decodes.
        if (!mainWorker_) mainWorker_ = new Worker(archivePath_);
        Decode(*mainWorker_, chunks_[static_cast<size_t>(c)]);
        lock.lock();
        chunks_[static_cast<size_t>(c)].state = Chunk::State::kDone;
    }
    // Points into the chunk's buffer, valid until the chunk's last job is released.
    if (keepBytes_) job.bytes = chunk.buffer.data() + job.offset;
    return true;
}

// Earlier jobs of a chunk share its buffer, so only the chunk's last job gives the memory back.
void AheadDecoder::Release(size_t k) {
    AheadJob& job = jobs_[k];
    if (job.chunk < 0) return;
    job.bytes = nullptr;
    Chunk& chunk = chunks_[static_cast<size_t>(job.chunk)];
    // A chunk's buffer goes when its last entry is written; helpers only wait
    // for room in the budget, so that is when to wake them.
    if (!keepBytes_ || k + 1 != chunk.end) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= chunk.bytes;
        // The buffer is kept as a spare only if it still fits the budget alongside what is held;
        // otherwise it is freed.
        if (held_ + spareBytes_ + chunk.buffer.capacity() <= budget_) {
            spareBytes_ += chunk.buffer.capacity();
            spare_.push_back(std::move(chunk.buffer));
        }
        // Swapping with an empty vector drops the capacity too, which clear would keep.
        std::vector<uint8_t>().swap(chunk.buffer);
    }
    changed_.notify_all();
}

// A helper's loop: claim under the lock, decode outside it, mark done and wake the others.
void AheadDecoder::Work() {
    Worker worker(archivePath_);
    // Without a file of its own a helper has nothing to do; the main thread
    // then produces every entry itself.
    if (!worker.app.archiveFile->IsOpen()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        int c = ClaimNext();
        if (c < 0) {
            // -1 with chunks still pending and no stop or abort means only the budget blocks, so
            // the helper waits for Release instead of leaving.
            if (stopping_ || nextChunk_ >= chunks_.size() || !ContinueRequested(owner_.progress)) return;
            changed_.wait(lock);
            continue;
        }
        lock.unlock();
        Decode(worker, chunks_[static_cast<size_t>(c)]);
        lock.lock();
        chunks_[static_cast<size_t>(c)].state = Chunk::State::kDone;
        changed_.notify_all();
    }
}

#else

// Without threads Take always returns false, so every entry is produced in place.
AheadDecoder::AheadDecoder(const std::u16string& archivePath, std::vector<AheadJob>& jobs, unsigned,
                           bool keepBytes, uint32_t, uint64_t budget, SfxApp& owner)
    : archivePath_(archivePath), jobs_(jobs), keepBytes_(keepBytes), budget_(budget), owner_(owner) {}

AheadDecoder::~AheadDecoder() {}

void AheadDecoder::Stop() {}

bool AheadDecoder::Take(size_t) { return false; }

void AheadDecoder::Release(size_t) {}

#endif

// 16 processors give 8; an unknown count (0) gives 1.
unsigned DefaultDecodeThreads() {
#if KIVO_DECODE_THREADS
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return n > 8 ? 8 : n;
#else
    return 1;
#endif
}
