#include "ahead_decoder.h"

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/disk_file.h"

namespace {

// Holds the header reader's message back during the scan.
struct SilentHost : ExtractionHost {
    bool unknownHeader = false;
    void ShowEntryName(const WideChar*) override {}
    void SetProgressPosition(uint32_t) override {}
    void ShowLastError() override {}
    void ShowWarning(const WideChar*) override {}
    void ShowError(const WideChar*, const WideChar*) override { unknownHeader = true; }
    void ReportEnd(bool) override {}
};

class [[maybe_unused]] VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }

private:
    std::vector<uint8_t>& bytes_;
};

class NullSink : public ByteSink {
public:
    bool Put(const uint8_t*, uint32_t) override { return true; }
};

[[maybe_unused]] bool Decodable(int method) { return method >= 0 && method != kMethodLhd; }

}  // namespace

ScannedArchive ScanEntries(SfxApp& app) {
    ScannedArchive scan;
    SilentHost silent;
    ExtractionHost* host = app.host;
    app.host = &silent;
    EntryHeader header;
    while (ReadEntryHeader(app, header)) {
        AheadJob job;
        job.dataStart = app.archiveFile->Tell();
        job.method = FindMethodIndex(header.method);
        job.header = header;
        scan.jobs.push_back(std::move(job));
        app.archiveFile->Seek(scan.jobs.back().dataStart + static_cast<int64_t>(header.compressedSize),
                              kSeekBegin);
    }
    app.host = host;
    scan.damaged = app.archiveDamaged != 0;
    scan.unknownHeader = silent.unknownHeader;
    return scan;
}

#if KIVO_DECODE_THREADS

AheadDecoder::AheadDecoder(const std::u16string& archivePath, std::vector<AheadJob>& jobs,
                           unsigned helpers, bool keepBytes, uint32_t limit, uint64_t budget,
                           const SfxApp& owner)
    : archivePath_(archivePath), jobs_(jobs), keepBytes_(keepBytes), budget_(budget), owner_(owner) {
    for (AheadJob& job : jobs_) {
        job.keepBytes = keepBytes;
        job.ahead = Decodable(job.method) && (!keepBytes || job.header.originalSize <= limit);
    }
    for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
}

AheadDecoder::~AheadDecoder() { Stop(); }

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

bool AheadDecoder::Take(size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    AheadJob& job = jobs_[k];
    for (;;) {
        if (!job.ahead) return false;
        if (job.state == AheadJob::State::kDone) return true;
        if (job.state == AheadJob::State::kPending) {
            job.ahead = false;  // the main thread's now: no helper takes it
            return false;
        }
        changed_.wait(lock);
    }
}

void AheadDecoder::Release(size_t k) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        AheadJob& job = jobs_[k];
        if (keepBytes_) held_ -= job.header.originalSize;
        std::vector<uint8_t>().swap(job.bytes);
    }
    changed_.notify_all();
}

void AheadDecoder::Work() {
    SfxApp app;  // progress total 0: helpers report nothing
    app.archiveFile = new DiskFile;
    app.archiveFile->Open(reinterpret_cast<const WideChar*>(archivePath_.c_str()), kOpenReadExisting);
    // Without a file of its own a helper has nothing to do; the main thread
    // then produces every entry itself.
    if (!app.archiveFile->IsOpen()) return;
    Decoder* decoder = NewDecoder();
    NullSink discard;
    for (;;) {
        size_t k;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                while (next_ < jobs_.size() &&
                       !(jobs_[next_].ahead && jobs_[next_].state == AheadJob::State::kPending)) {
                    ++next_;
                }
                if (stopping_ || next_ >= jobs_.size() || !ContinueRequested(owner_.progress)) {
                    DeleteDecoder(decoder);
                    return;
                }
                uint32_t size = jobs_[next_].header.originalSize;
                // Always let one entry through, so a budget smaller than an
                // entry cannot stall everything.
                if (!keepBytes_ || held_ == 0 || held_ + size <= budget_) break;
                changed_.wait(lock);
            }
            k = next_++;
            jobs_[k].state = AheadJob::State::kClaimed;
            if (keepBytes_) held_ += jobs_[k].header.originalSize;
        }
        AheadJob& job = jobs_[k];
        EntryDataResult result{};
        if (app.archiveFile->Seek(job.dataStart, kSeekBegin)) {
            WideString name(job.header.path);
            if (keepBytes_) {
                job.bytes.reserve(job.header.originalSize);
                VectorSink sink(job.bytes);
                result = ExtractEntryDataTo(*decoder, app, sink, job.header.originalSize,
                                            job.header.compressedSize, name.Text(),
                                            static_cast<uint32_t>(job.method));
            } else {
                result = ExtractEntryDataTo(*decoder, app, discard, job.header.originalSize,
                                            job.header.compressedSize, name.Text(),
                                            static_cast<uint32_t>(job.method));
            }
        } else {
            // The main thread then meets the same failure itself.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job.ahead = false;
                job.state = AheadJob::State::kPending;
                if (keepBytes_) held_ -= job.header.originalSize;
            }
            changed_.notify_all();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.result = result;
            job.state = AheadJob::State::kDone;
        }
        changed_.notify_all();
    }
}

#else

AheadDecoder::AheadDecoder(const std::u16string& archivePath, std::vector<AheadJob>& jobs, unsigned,
                           bool keepBytes, uint32_t, uint64_t budget, const SfxApp& owner)
    : archivePath_(archivePath), jobs_(jobs), keepBytes_(keepBytes), budget_(budget), owner_(owner) {}

AheadDecoder::~AheadDecoder() {}

void AheadDecoder::Stop() {}

bool AheadDecoder::Take(size_t) { return false; }

void AheadDecoder::Release(size_t) {}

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
