#include "ahead_decoder.h"

#include <algorithm>

#include "base/disk_file.h"
#include "base/memory_sink.h"
#include "extract/entry_plan.h"
#include "lha/header.h"

namespace {

// Consecutive entries go out together until they hold this much, or this many.
const uint64_t kChunkBytes = 256u << 10;
const size_t kChunkEntries = 1024;
// Without bytes to hold (test), how many chunks may wait ahead per thread.
const size_t kChunksAheadPerThread = 4;
// Written to the loop's sink in pieces, with progress after each.
const uint32_t kWritePiece = 256u << 10;
// While testing, how often a helper says how far the entry it decodes has
// got: a large entry decoded ahead would otherwise leave the bar standing
// until it is done.
const uint64_t kProgressStep = 4u << 20;
// Headers read under the lock in one go when none of them has data to
// decode: archives of millions of empty entries must not hold the loop
// back for a whole pass.
const uint64_t kScanStep = 4096;


}  // namespace

// A thread's means to decode: its own view of the archive and its own decoder.
struct AheadDecoder::Worker {
    DiskFile file;
    FileSource source;
    HeaderReader reader;
    Decoder* decoder;

    Worker(const std::u16string& path, BulkCrcRoutine crc) : source(file), decoder(NewDecoder(crc)) {
        file.Open(reinterpret_cast<const WideChar*>(path.c_str()), kOpenReadExisting);
    }
    ~Worker() { DeleteDecoder(decoder); }
    bool ready() const { return file.IsOpen() && decoder; }
};

AheadDecoder::Chunk* AheadDecoder::ScanChunk() {
    if (scanEnded_) return nullptr;
    std::unique_ptr<Chunk> chunk(new Chunk);
    EntryHeader header;
    scanCut_ = false;
    uint64_t scanned = 0;
    while (!scanEnded_ && (chunk->jobs.empty() || (chunk->bytes < kChunkBytes && chunk->jobs.size() < kChunkEntries))) {
        if (chunk->jobs.empty() && scanned++ == kScanStep) {
            scanCut_ = true;
            break;
        }
        // Entries that nobody decodes ahead (folders, large files) may be
        // passed over here by the million.
        if (cancel_.Cancelled()) {
            scanEnded_ = true;
            break;
        }
        if (scanner_->reader.Read(scanner_->source, nullptr, header) != HeaderStatus::kEntry) {
            scanEnded_ = true;
            break;
        }
        uint64_t index = scannedIndex_++;
        uint64_t dataStart = scanner_->source.Position();
        uint64_t next;
        // Folders have no bytes for the loop to ask for, and an entry
        // without data is decoded in place for less than handing it over.
        const Method* method = FindMethod(header.method);
        bool eligible = method && header.compressedSize != 0 && !IsFolderEntry(header, method) &&
                        (!settings_.keepBytes || header.originalSize <= settings_.entryLimit);
        if (eligible) {
            Job job = {index, dataStart, header.compressedSize, header.originalSize, method, DecodeResult{}};
            chunk->jobs.push_back(job);
            chunk->bytes += header.originalSize;
        }
        // The loop ends the run there as damaged; nothing past it is decoded.
        if (!NextHeaderAt(dataStart, header, scanner_->source.Size(), next) || !scanner_->source.SeekTo(next)) {
            scanEnded_ = true;
        }
    }
    if (chunk->jobs.empty()) return nullptr;
    entriesAhead_ += chunk->jobs.size();
    peakAhead_ = std::max(peakAhead_, entriesAhead_);
    chunks_.push_back(std::move(chunk));
    return chunks_.back().get();
}

AheadDecoder::Chunk* AheadDecoder::ClaimNext() {
    scanCut_ = false;
    if (stopping_ || cancel_.Cancelled()) return nullptr;
    Chunk* next = nullptr;
    for (auto& chunk : chunks_) {
        if (chunk->state == Chunk::State::kPending) {
            next = chunk.get();
            break;
        }
    }
    if (!next) {
        // No further ahead than the entry budget, whether or not their bytes
        // are kept: each costs its bookkeeping.
        if (!chunks_.empty() && entriesAhead_ >= settings_.entryBudget) return nullptr;
        size_t limit = kChunksAheadPerThread * (settings_.helpers + 1);
        if (!settings_.keepBytes && chunks_.size() >= limit) return nullptr;
        next = ScanChunk();
        if (!next) return nullptr;
    }
    // Always let one chunk through, so a budget smaller than a chunk cannot
    // stall everything.
    if (settings_.keepBytes && heldEntries_ != 0 &&
        (held_ + next->bytes > settings_.budget || heldEntries_ + next->jobs.size() > settings_.entryBudget)) {
        return nullptr;
    }
    Claim(*next);
    return next;
}

void AheadDecoder::Claim(Chunk& chunk) {
    chunk.state = Chunk::State::kClaimed;
    if (!settings_.keepBytes) return;
    held_ += chunk.bytes;
    heldEntries_ += chunk.jobs.size();
    chunk.buffer.reserve(chunk.bytes);
}

// Passes a job's progress to the thread that waits for it.
class AheadDecoder::JobProgress final : public ProgressListener {
public:
    JobProgress(AheadDecoder& owner, Job& job, ProgressListener* forward)
        : owner_(owner), job_(job), forward_(forward) {}
    uint64_t Produced(uint64_t produced) override {
#if KIVO_DECODE_THREADS
        {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            job_.produced = produced;
        }
        owner_.changed_.notify_all();
#else
        (void)owner_;
        job_.produced = produced;
#endif
        if (forward_) forward_->Produced(produced);
        return produced + kProgressStep;
    }

private:
    AheadDecoder& owner_;
    Job& job_;
    ProgressListener* forward_;
};

void AheadDecoder::Decode(Worker& worker, Chunk& chunk, uint64_t forwardIndex, ProgressListener* forward) {
    DiscardSink discard;
    for (Job& job : chunk.jobs) {
        if (!worker.source.SeekTo(job.dataStart)) {
            // Decoded from a file that cannot be read, the entry fails as
            // it would in place.
            job.result = DecodeResult{DecodeStatus::kDataEnded, 0, 0, 0};
            continue;
        }
        job.offset = chunk.buffer.size();
        if (settings_.keepBytes) {
            MemorySink sink(chunk.buffer);
            job.result = DecodeEntry(*worker.decoder, *job.method, worker.source, job.compressedSize,
                                     job.originalSize, sink, &cancel_, nullptr);
        } else {
            JobProgress progress(*this, job, job.index == forwardIndex ? forward : nullptr);
            job.result = DecodeEntry(*worker.decoder, *job.method, worker.source, job.compressedSize,
                                     job.originalSize, discard, &cancel_, &progress);
        }
        job.length = chunk.buffer.size() - job.offset;
    }
}

void AheadDecoder::Release(Chunk& chunk) {
    if (settings_.keepBytes && chunk.state != Chunk::State::kPending) {
        held_ -= chunk.bytes;
        heldEntries_ -= chunk.jobs.size();
    }
    entriesAhead_ -= chunk.jobs.size();
    std::vector<uint8_t>().swap(chunk.buffer);
    chunk.jobs.clear();
}

#if KIVO_DECODE_THREADS

AheadDecoder::AheadDecoder(const AheadSettings& settings, const CancelToken& cancel, BulkCrcRoutine crc)
    : settings_(settings), cancel_(cancel), crc_(crc), scanner_(new Worker(settings.archivePath, crc)) {
    if (!scanner_->file.IsOpen() || !scanner_->source.SeekTo(settings_.archiveStart)) scanEnded_ = true;
    for (unsigned i = 0; i < settings_.helpers; ++i) threads_.emplace_back([this] { Work(); });
}

AheadDecoder::~AheadDecoder() { Stop(); }

uint64_t AheadDecoder::PeakEntriesAhead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peakAhead_;
}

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

AheadDecoder::Job* AheadDecoder::FindJob(uint64_t index, Chunk*& chunk) {
    // Chunks wholly behind the loop are done with, whether their last entry
    // was written or passed over.
    while (!chunks_.empty() && chunks_.front()->state != Chunk::State::kClaimed &&
           (chunks_.front()->jobs.empty() || chunks_.front()->jobs.back().index < index)) {
        Release(*chunks_.front());
        chunks_.pop_front();
        changed_.notify_all();
    }
    bool scannedMore = false;
    while (scannedIndex_ <= index && !scanEnded_ && !stopping_) scannedMore |= ScanChunk() != nullptr;
    if (scannedMore) changed_.notify_all();
    // Chunks and their jobs are in archive order: the entry is in the first
    // chunk that reaches it, or nowhere.
    for (auto& c : chunks_) {
        if (c->jobs.empty() || c->jobs.back().index < index) continue;
        auto at = std::lower_bound(c->jobs.begin(), c->jobs.end(), index,
                                   [](const Job& j, uint64_t i) { return j.index < i; });
        if (at == c->jobs.end() || at->index != index) return nullptr;
        chunk = c.get();
        return &*at;
    }
    return nullptr;
}

void AheadDecoder::AwaitChunk(std::unique_lock<std::mutex>& lock, Chunk& chunk, const Job& job,
                              ProgressListener* progress) {
    uint64_t reported = 0;
    while (chunk.state != Chunk::State::kDone) {
        // The main thread decodes too: the chunk it needs when nobody has
        // started it, otherwise a later one rather than wait.
        Chunk* work = nullptr;
        if (chunk.state == Chunk::State::kPending) {
            Claim(chunk);
            work = &chunk;
        } else {
            work = ClaimNext();
        }
        if (!work) {
            changed_.wait(lock);
            // The bar moves while a helper decodes the entry the loop needs.
            if (progress && job.produced > reported) {
                reported = job.produced;
                lock.unlock();
                progress->Produced(reported);
                lock.lock();
            }
            continue;
        }
        lock.unlock();
        if (!mainWorker_) mainWorker_.reset(new Worker(settings_.archivePath, crc_));
        if (mainWorker_->ready()) {
            Decode(*mainWorker_, *work, job.index, progress);
        } else {
            for (Job& j : work->jobs) j.result = DecodeResult{DecodeStatus::kDataEnded, 0, 0, 0};
        }
        lock.lock();
        work->state = Chunk::State::kDone;
        changed_.notify_all();
    }
}

void AheadDecoder::WriteJob(const Chunk& chunk, const Job& job, ByteSink& output, ProgressListener* progress,
                            DecodeResult& result) {
    result = job.result;
    const uint8_t* bytes = chunk.buffer.data() + job.offset;
    size_t done = 0;
    while (done < job.length) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(job.length - done, kWritePiece));
        if (!output.Put(bytes + done, n)) {
            result.status = DecodeStatus::kWriteFailed;
            result.writeError = output.Error();
            break;
        }
        done += n;
        if (progress) progress->Produced(done);
        if (cancel_.Cancelled()) {
            result.status = DecodeStatus::kCancelled;
            break;
        }
    }
    if (!settings_.keepBytes && progress) progress->Produced(job.originalSize);
}

bool AheadDecoder::Produce(uint64_t index, const EntryHeader& header, ByteSink& output,
                           ProgressListener* progress, DecodeResult& result) {
    // Never made a job (ScanChunk): not worth the lock.
    if (header.compressedSize == 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    Chunk* chunk = nullptr;
    Job* job = FindJob(index, chunk);
    if (!job || job->originalSize != header.originalSize) return false;
    AwaitChunk(lock, *chunk, *job, progress);
    lock.unlock();
    WriteJob(*chunk, *job, output, progress, result);
    return true;
}

void AheadDecoder::Work() {
    Worker worker(settings_.archivePath, crc_);
    // Without a file of its own a helper has nothing to do; the main thread
    // then produces every entry itself.
    if (!worker.ready()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Chunk* chunk = ClaimNext();
        if (!chunk && scanCut_ && !stopping_) {
            // Headers without data were passed over; the lock is let go
            // before reading on, so that the loop can take it meanwhile.
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        if (!chunk) {
            if (stopping_ || cancel_.Cancelled() || (scanEnded_ && std::none_of(chunks_.begin(), chunks_.end(), [](const std::unique_ptr<Chunk>& c) {
                    return c->state == Chunk::State::kPending;
                }))) {
                return;
            }
            changed_.wait(lock);
            continue;
        }
        lock.unlock();
        Decode(worker, *chunk, ~static_cast<uint64_t>(0), nullptr);
        lock.lock();
        chunk->state = Chunk::State::kDone;
        changed_.notify_all();
    }
}

#else

AheadDecoder::AheadDecoder(const AheadSettings& settings, const CancelToken& cancel, BulkCrcRoutine crc)
    : settings_(settings), cancel_(cancel), crc_(crc) {}

AheadDecoder::~AheadDecoder() {}

void AheadDecoder::Stop() {}

uint64_t AheadDecoder::PeakEntriesAhead() { return 0; }

bool AheadDecoder::Produce(uint64_t, const EntryHeader&, ByteSink&, ProgressListener*, DecodeResult&) {
    return false;
}

void AheadDecoder::Work() {}

#endif

unsigned DefaultDecodeThreads() {
#if KIVO_DECODE_THREADS
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    return n > 8 ? 8 : n;
#else
    return 1;
#endif
}

bool ExtractWithThreads(RandomAccessSource& source, const std::u16string& archivePath, uint64_t archiveStart,
                        unsigned threads, bool keepBytes, const ExtractionOptions& options,
                        ExtractionObserver& observer, const CancelToken& cancel, ExtractionSummary& summary) {
    BulkCrcRoutine crc = FastCrcRoutine();
    std::unique_ptr<Decoder, void (*)(Decoder*)> decoder(NewDecoder(crc), DeleteDecoder);
    if (!decoder) return false;
    std::unique_ptr<AheadDecoder> ahead;
    if (threads > 1) {
        AheadSettings settings;
        settings.archivePath = archivePath;
        settings.archiveStart = archiveStart;
        settings.helpers = threads - 1;
        settings.keepBytes = keepBytes;
        ahead.reset(new AheadDecoder(settings, cancel, crc));
    }
    summary = ExtractArchive(source, options, observer, cancel, *decoder, ahead.get());
    if (ahead) ahead->Stop();
    return true;
}
