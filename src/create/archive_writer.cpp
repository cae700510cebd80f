#include "create/archive_writer.h"

#include <algorithm>
#include <chrono>
#include <map>

// MinGW's win32 thread model has no std::thread: there entries are
// compressed one after another, as with one thread anywhere.
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KIVO_WRITER_THREADS 0
#else
#define KIVO_WRITER_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "base/memory_sink.h"
#include "base/platform.h"
#include "create/create_names.h"
#include "create/segment_pool.h"
#include "lha/crc16.h"
#include "lha/encode/lh_encoder.h"
#include "lha/header_writer.h"
#include "lha/method.h"

namespace {

const Crc16& SharedCrc() {
    static const Crc16* crc = [] {
        Crc16* built = new Crc16;
        BuildCrc16(*built, FastCrcRoutine());
        return built;
    }();
    return *crc;
}

// Hands an encoder's progress within a large entry to the writer's caller.
class PassProgress final : public LhEncodeListener {
public:
    PassProgress(WriterProgress* to, size_t index, int pass) : to_(to), index_(index), pass_(pass) {}
    void InputDone(uint64_t bytes) override {
        if (to_) to_->EntryProgress(index_, pass_, bytes);
    }

private:
    WriterProgress* to_;
    size_t index_;
    int pass_;
};

// Passes the bytes on and keeps the CRC-16 and count of what went by: the
// encoder does not compute the CRC of what it reads.
class CrcSource final : public ByteSource {
public:
    explicit CrcSource(ByteSource& inner) : inner_(inner) {}
    int32_t Read(uint8_t* into, uint32_t count) override {
        int32_t got = inner_.Read(into, count);
        if (got > 0) {
            crc = UpdateCrc(SharedCrc(), crc, into, static_cast<size_t>(got));
            bytes += static_cast<uint64_t>(got);
        }
        return got;
    }
    // Reads what is left, telling progress as it goes; false when reading
    // failed.
    bool Drain(LhEncodeListener& progress) {
        uint8_t buffer[64 * 1024];
        for (;;) {
            int32_t got = Read(buffer, sizeof buffer);
            if (got == 0) return true;
            if (got < 0) return false;
            if (bytes % kLhProgressStep < static_cast<uint64_t>(got)) progress.InputDone(bytes);
        }
    }
    uint16_t crc = 0;
    uint64_t bytes = 0;

private:
    ByteSource& inner_;
};

// The archive as it is written: headers and small entries come in pieces of
// a few dozen bytes, gathered here into large writes. Bytes counts what was
// handed in; a write that fails is reported by the Put or Flush that made it.
class ArchiveOutput final : public ByteSink {
public:
    explicit ArchiveOutput(ByteSink& inner) : inner_(inner) { buffer_.reserve(kSize); }
    bool Put(const uint8_t* bytes, uint32_t count) override {
        if (buffer_.size() + count > kSize && !Flush()) return false;
        if (count >= kSize) {
            if (!inner_.Put(bytes, count)) return false;
        } else {
            buffer_.insert(buffer_.end(), bytes, bytes + count);
        }
        this->bytes += count;
        return true;
    }
    bool Flush() {
        if (buffer_.empty()) return true;
        bool ok = inner_.Put(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
        buffer_.clear();
        return ok;
    }
    uint32_t Error() const override { return inner_.Error(); }
    uint64_t bytes = 0;

private:
    static const size_t kSize = 256 * 1024;
    ByteSink& inner_;
    std::vector<uint8_t> buffer_;
};

struct EncoderDeleter {
    void operator()(LhEncoder* encoder) const { DeleteLhEncoder(encoder); }
};
using EncoderPtr = std::unique_ptr<LhEncoder, EncoderDeleter>;

// The header of an entry; false when the name is too long for one.
bool BuildHeader(const WriterEntry& entry, const uint8_t method[5], uint64_t compressed, uint64_t original,
                 uint16_t crc, std::vector<uint8_t>& out) {
    EncodedName name = EncodeEntryName(entry.name);
    HeaderFields f{};
    for (int i = 0; i < 5; ++i) f.method[i] = method[i];
    f.compressedSize = compressed;
    f.originalSize = original;
    f.unixTime = entry.time;
    f.crc = crc;
    f.osId = kWriterOsId;
    // Level 2 keeps this byte at 0x20 for folders too: bsdtar takes a first
    // header with anything else there for no LHA archive at all.
    f.attribute = 0x20;
    f.name = name.name.data();
    f.nameLength = static_cast<uint32_t>(name.name.size());
    f.directory = name.directory.data();
    f.directoryLength = static_cast<uint32_t>(name.directory.size());
    f.wideName = reinterpret_cast<const uint16_t*>(name.wideName.data());
    f.wideNameUnits = static_cast<uint32_t>(name.wideName.size());
    f.wideDirectory = reinterpret_cast<const uint16_t*>(name.wideDirectory.data());
    f.wideDirectoryUnits = static_cast<uint32_t>(name.wideDirectory.size());
    f.codePage = name.codePage;
    f.unixMode = entry.mode;
    f.hasIds = entry.hasIds;
    f.userId = entry.userId;
    f.groupId = entry.groupId;
    f.userName = reinterpret_cast<const uint8_t*>(entry.userName.data());
    f.userNameLength = static_cast<uint32_t>(entry.userName.size());
    f.groupName = reinterpret_cast<const uint8_t*>(entry.groupName.data());
    f.groupNameLength = static_cast<uint32_t>(entry.groupName.size());
    uint32_t size = Level2HeaderSize(f);
    if (size == 0) return false;
    out.resize(size);
    return WriteLevel2Header(f, out.data(), size) == size;
}

// How far past the entry being written the threads may go.
const size_t kMaxAhead = 1024;

struct Job {
    bool cancelled = false;
    WriterFailure failure = WriterFailure::kNone;
    uint32_t systemError = 0;
    bool large = false;
    bool once = false;          // large, to be read once when its turn comes
    bool stored = false;
    uint64_t originalSize = 0;
    uint64_t compressedSize = 0;
    uint16_t crc = 0;
    std::vector<uint8_t> data;  // small entries: what follows the header
    uint64_t reserved = 0;      // pending-budget bytes held
};

class Writer {
public:
    Writer(const EntryList& entries, EntryOpener& opener, const ArchiveWriterSettings& settings, ByteSink& output,
           const CancelToken& cancel, WriterProgress* progress)
        : entries_(entries), opener_(opener), settings_(settings), output_(output), cancel_(cancel),
          progress_(progress), count_(entries.Count()) {}

    WriterResult Run();

private:
    WriterResult RunThreads(unsigned threads);
    WriterResult RunInOrder();
    // Writes a finished job in its turn; false when the run stops there.
    bool Deliver(size_t index, Job& job, WriterResult& result, uint64_t& done);
    bool Finish(bool ok, WriterResult& result);
#if KIVO_WRITER_THREADS
    void Work();
#endif
    void Compress(size_t index, const WriterEntry& entry, LhEncoder* encoder, Job& job);
    void CompressInMemory(ByteSource& source, LhEncoder* encoder, Job& job);
    void MeasureLarge(size_t index, EntryData& data, uint64_t expected, LhEncoder* encoder, Job& job);
    // A large entry's stream: on the segment pool's threads when there is
    // one, else on this thread with encoder; the same bytes either way.
    LhEncodeResult EncodeLarge(ByteSource& source, ByteSink& sink, LhEncoder* encoder, uint64_t giveUpAbove,
                               LhEncodeListener* progress) {
        if (pool_) return pool_->Encode(source, sink, EncodeSettings(giveUpAbove), &cancel_, progress);
        return EncodeLh(*encoder, source, sink, EncodeSettings(giveUpAbove), &cancel_, progress);
    }
    bool WriteEntry(size_t index, const WriterEntry& entry, Job& job, WriterResult& result);
    bool WriteLarge(size_t index, Job& job, WriterResult& result);
    bool WriteLargeOnce(size_t index, const WriterEntry& entry, Job& job, WriterResult& result);
    // Copies the entry's bytes into the output as they are; false, said in
    // result, when reading, writing or the cancel token stopped it.
    bool CopyStored(size_t index, EntryData& data, CrcSource& source, uint64_t size, LhEncodeListener& progress,
                    WriterResult& result);
    // The output's next byte at `at` (buffered bytes put out first).
    bool MoveOutputTo(uint64_t at, WriterResult& result);
    bool Put(const std::vector<uint8_t>& bytes, WriterResult& result);
    void Fail(WriterResult& result, size_t index, WriterFailure failure, uint32_t systemError = 0) {
        result.failedEntry = index;
        result.failure = failure;
        result.systemError = systemError;
    }
    void WriteFailed(WriterResult& result, uint32_t systemError) {
        result.failure = WriterFailure::kWriteFailed;
        result.systemError = systemError;
    }

    LhEncodeSettings EncodeSettings(uint64_t giveUpAbove) const {
        LhEncodeSettings s;
        s.windowBits = settings_.windowBits;
        s.effort = settings_.effort;
        s.giveUpAbove = giveUpAbove;
        return s;
    }

    const EntryList& entries_;
    EntryOpener& opener_;
    const ArchiveWriterSettings& settings_;
    ArchiveOutput output_;
    const CancelToken& cancel_;
    WriterProgress* progress_;

#if KIVO_WRITER_THREADS
    std::mutex mutex_;
    // The writer waits on ready_ for the entry next in line, workers on
    // room_; each side wakes the other only when it may be waiting, which
    // with thousands of small entries spares most of the wake-ups.
    std::condition_variable ready_;
    std::condition_variable room_;
    unsigned waitingForRoom_ = 0;
#endif
    const size_t count_;
    std::map<size_t, Job> finished_;  // done, waiting for their turn
    size_t nextJob_ = 0;
    size_t nextToWrite_ = 0;
    uint64_t pending_ = 0;
    bool stop_ = false;
    EncoderPtr writerEncoder_;  // for the second pass of large entries
    std::unique_ptr<SegmentPool> pool_;  // with threads: both passes of large entries
};

#if KIVO_WRITER_THREADS
void Writer::Work() {
    EncoderPtr encoder;
    if (settings_.windowBits) {
        encoder.reset(NewLhEncoder());
        if (!encoder) PlatformOutOfMemory();
    }
    for (;;) {
        size_t index;
        uint64_t need = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_ || nextJob_ >= count_) return;
            index = nextJob_++;
        }
        WriterEntry entry = entries_.At(index);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The original and its compressed form, at most.
            if (!entry.folder && entry.size <= settings_.inMemoryLimit) need = 2 * entry.size;
            // The entry next in line never waits: the writer waits for it.
            // The others wait for room, and stay near it, so that a long
            // entry does not let thousands of finished ones pile up.
            auto mayStart = [&] {
                return stop_ || index == nextToWrite_ ||
                       (pending_ + need <= settings_.pendingBudget && index - nextToWrite_ < kMaxAhead);
            };
            if (!mayStart()) {
                ++waitingForRoom_;
                room_.wait(lock, mayStart);
                --waitingForRoom_;
            }
            if (stop_) return;
            pending_ += need;
        }
        Job job;
        job.reserved = need;
        if (cancel_.Cancelled()) {
            job.cancelled = true;
        } else if (!entry.folder) {
            Compress(index, entry, encoder.get(), job);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t holds = job.data.size();
        pending_ = pending_ - job.reserved + holds;
        job.reserved = holds;
        finished_[index] = std::move(job);
        if (index == nextToWrite_) ready_.notify_one();
    }
}

#endif

void Writer::Compress(size_t index, const WriterEntry& entry, LhEncoder* encoder, Job& job) {
    uint32_t openError = 0;
    std::unique_ptr<EntryData> data = opener_.Open(index, openError);
    if (!data) {
        job.failure = openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced;
        job.systemError = openError;
        return;
    }
    if (entry.size > settings_.inMemoryLimit) {
        job.large = true;
        // Read once in its turn, straight into the output: nothing to do
        // ahead of it but the open, which has said it is there.
        if (settings_.rewriter && entry.size < (1ull << 32)) {
            job.once = true;
            return;
        }
        MeasureLarge(index, *data, entry.size, encoder, job);
        return;
    }
    // Read it whole (never past the limit: a file that grew that much is no
    // longer the one that was planned).
    std::vector<uint8_t> original(static_cast<size_t>(entry.size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == original.size()) {
            if (original.size() > settings_.inMemoryLimit) {
                job.failure = WriterFailure::kGrew;
                return;
            }
            original.resize(std::min<size_t>(original.size() * 2 + 1, settings_.inMemoryLimit + 1));
        }
        uint32_t want = static_cast<uint32_t>(std::min<size_t>(original.size() - have, 1u << 30));
        int32_t got = data->Read(original.data() + have, want);
        if (got < 0) {
            job.failure = WriterFailure::kReadFailed;
            job.systemError = data->ReadError();
            return;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    original.resize(have);
    job.originalSize = have;
    job.crc = UpdateCrc(SharedCrc(), 0, original.data(), original.size());
    job.stored = true;
    if (settings_.windowBits && have > 0) {
        MemorySource source(original.data(), original.size());
        MemorySink packed;
        LhEncodeResult r = EncodeLh(*encoder, source, packed, EncodeSettings(have), &cancel_);
        if (r.status == LhEncodeStatus::kCancelled) {
            job.cancelled = true;
            return;
        }
        if (r.status == LhEncodeStatus::kOk && packed.bytes.size() < have) {
            job.stored = false;
            job.data = std::move(packed.bytes);
        }
    }
    if (job.stored) job.data = std::move(original);
    job.compressedSize = job.data.size();
}

// The first pass over a large entry: its CRC, its size, and what the
// encoder makes of it, without keeping the bytes.
void Writer::MeasureLarge(size_t index, EntryData& data, uint64_t expected, LhEncoder* encoder, Job& job) {
    CrcSource source(data);
    PassProgress progress(progress_, index, 1);
    job.stored = true;
    if (settings_.windowBits) {
        CountingSink counter;
        LhEncodeResult r = EncodeLarge(source, counter, encoder, expected, &progress);
        switch (r.status) {
        case LhEncodeStatus::kOk:
            job.stored = false;
            job.compressedSize = counter.bytes();
            break;
        case LhEncodeStatus::kDidNotShrink:
            break;
        case LhEncodeStatus::kCancelled:
            job.cancelled = true;
            return;
        case LhEncodeStatus::kReadFailed:
            job.failure = WriterFailure::kReadFailed;
            job.systemError = data.ReadError();
            return;
        default:
            job.failure = WriterFailure::kEncoderFailed;
            return;
        }
    }
    // The encoder stops reading once the entry cannot shrink: the CRC and
    // size still need every byte.
    if (!source.Drain(progress)) {
        job.failure = WriterFailure::kReadFailed;
        job.systemError = data.ReadError();
        return;
    }
    job.originalSize = source.bytes;
    job.crc = source.crc;
    progress.InputDone(source.bytes);
    if (!job.stored && job.compressedSize >= job.originalSize) job.stored = true;
    if (job.stored) job.compressedSize = job.originalSize;
}

bool Writer::Put(const std::vector<uint8_t>& bytes, WriterResult& result) {
    if (bytes.empty() || output_.Put(bytes.data(), static_cast<uint32_t>(bytes.size()))) return true;
    WriteFailed(result, output_.Error());
    return false;
}

bool Writer::WriteEntry(size_t index, const WriterEntry& entry, Job& job, WriterResult& result) {
    if (job.once) return WriteLargeOnce(index, entry, job, result);
    std::vector<uint8_t> header;
    uint8_t method[5];
    const Method* row = entry.folder  ? EncodableMethod(kMethodDirectory, 0)
                        : job.stored ? EncodableMethod(kMethodStored, 0)
                                     : EncodableMethod(kMethodDecoded, settings_.windowBits);
    MethodId(*row, method);
    if (!BuildHeader(entry, method, job.compressedSize, job.originalSize, job.crc, header)) {
        Fail(result, index, WriterFailure::kNameTooLong);
        return false;
    }
    if (!Put(header, result)) return false;
    if (job.large) return WriteLarge(index, job, result);
    return Put(job.data, result);
}

// The second pass: the same bytes again, now into the archive. A file that
// changed in between would no longer match its header.
bool Writer::WriteLarge(size_t index, Job& job, WriterResult& result) {
    uint32_t openError = 0;
    std::unique_ptr<EntryData> data = opener_.Open(index, openError);
    if (!data) {
        Fail(result, index, openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced, openError);
        return false;
    }
    CrcSource source(*data);
    PassProgress progress(progress_, index, 2);
    uint64_t before = output_.bytes;
    if (!job.stored) {
        if (!writerEncoder_ && !pool_) {
            writerEncoder_.reset(NewLhEncoder());
            if (!writerEncoder_) PlatformOutOfMemory();
        }
        LhEncodeResult r = EncodeLarge(source, output_, writerEncoder_.get(), ~0ull, &progress);
        switch (r.status) {
        case LhEncodeStatus::kOk:
            break;
        case LhEncodeStatus::kCancelled:
            result.cancelled = true;
            return false;
        case LhEncodeStatus::kReadFailed:
            Fail(result, index, WriterFailure::kReadFailed, data->ReadError());
            return false;
        case LhEncodeStatus::kWriteFailed:
            WriteFailed(result, r.error);
            return false;
        default:
            Fail(result, index, WriterFailure::kEncoderFailed);
            return false;
        }
    } else if (!CopyStored(index, *data, source, job.originalSize, progress, result)) {
        return false;
    }
    if (source.bytes != job.originalSize || source.crc != job.crc ||
        output_.bytes - before != job.compressedSize) {
        Fail(result, index, WriterFailure::kChanged);
        return false;
    }
    return true;
}

bool Writer::CopyStored(size_t index, EntryData& data, CrcSource& source, uint64_t size, LhEncodeListener& progress,
                        WriterResult& result) {
    std::vector<uint8_t> buffer(256 * 1024);
    uint64_t left = size;
    while (left > 0) {
        if (cancel_.Cancelled()) {
            result.cancelled = true;
            return false;
        }
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size()));
        int32_t got = source.Read(buffer.data(), want);
        if (got < 0) {
            Fail(result, index, WriterFailure::kReadFailed, data.ReadError());
            return false;
        }
        if (got == 0) break;
        left -= static_cast<uint64_t>(got);
        if (source.bytes % kLhProgressStep < static_cast<uint64_t>(got) || left == 0) progress.InputDone(source.bytes);
        if (!output_.Put(buffer.data(), static_cast<uint32_t>(got))) {
            WriteFailed(result, output_.Error());
            return false;
        }
    }
    // One byte more than planned means it changed: the caller compares
    // the count, which the read adds to.
    if (left == 0) {
        uint8_t extra;
        source.Read(&extra, 1);
    }
    return true;
}

bool Writer::MoveOutputTo(uint64_t at, WriterResult& result) {
    if (!output_.Flush()) {
        WriteFailed(result, output_.Error());
        return false;
    }
    if (!settings_.rewriter->MoveTo(at)) {
        WriteFailed(result, PlatformLastErrorCode());
        return false;
    }
    output_.bytes = at;
    return true;
}

// Keeps only what never reaches `limit` bytes: past it the encoder gives
// up, and the stored bytes that then take the place of its stream must
// cover all it wrote.
class CappedSink final : public ByteSink {
public:
    CappedSink(ByteSink& inner, uint64_t limit) : inner_(inner), left_(limit) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        uint32_t passed = static_cast<uint32_t>(std::min<uint64_t>(count, left_));
        left_ -= passed;
        return passed == 0 || inner_.Put(bytes, passed);
    }
    uint32_t Error() const override { return inner_.Error(); }

private:
    ByteSink& inner_;
    uint64_t left_;
};

// One pass over a large entry: the header with the planned size in both
// size fields and no CRC, the stream, and the header again with what came
// out, in the same room (the sizes' form depends on them being below 4
// GiB, which they stay). When the stream would not be smaller, the bytes
// go in as they are over it: it has not passed their size.
bool Writer::WriteLargeOnce(size_t index, const WriterEntry& entry, Job& job, WriterResult& result) {
    uint32_t openError = 0;
    std::unique_ptr<EntryData> data = opener_.Open(index, openError);
    if (!data) {
        Fail(result, index, openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced, openError);
        return false;
    }
    const uint64_t planned = entry.size;
    uint8_t method[5];
    MethodId(*EncodableMethod(kMethodDecoded, settings_.windowBits), method);
    std::vector<uint8_t> header;
    if (!BuildHeader(entry, method, planned, planned, 0, header)) {
        Fail(result, index, WriterFailure::kNameTooLong);
        return false;
    }
    uint64_t headerAt = output_.bytes;
    if (!Put(header, result)) return false;
    uint64_t dataAt = output_.bytes;
    CrcSource source(*data);
    PassProgress progress(progress_, index, 0);
    if (!writerEncoder_ && !pool_) {
        writerEncoder_.reset(NewLhEncoder());
        if (!writerEncoder_) PlatformOutOfMemory();
    }
    CappedSink capped(output_, planned);
    LhEncodeResult r = EncodeLarge(source, capped, writerEncoder_.get(), planned, &progress);
    bool stored = false;
    switch (r.status) {
    case LhEncodeStatus::kOk:
        // Not smaller, or not the size planned (the stored copy then finds
        // it changed).
        if (output_.bytes - dataAt >= source.bytes || source.bytes != planned) stored = true;
        break;
    case LhEncodeStatus::kDidNotShrink:
        stored = true;
        break;
    case LhEncodeStatus::kCancelled:
        result.cancelled = true;
        return false;
    case LhEncodeStatus::kReadFailed:
        Fail(result, index, WriterFailure::kReadFailed, data->ReadError());
        return false;
    case LhEncodeStatus::kWriteFailed:
        WriteFailed(result, r.error);
        return false;
    default:
        Fail(result, index, WriterFailure::kEncoderFailed);
        return false;
    }
    job.originalSize = source.bytes;
    job.crc = source.crc;
    if (stored) {
        // From the start again, over the stream.
        data = opener_.Open(index, openError);
        if (!data) {
            Fail(result, index, openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced, openError);
            return false;
        }
        if (!MoveOutputTo(dataAt, result)) return false;
        CrcSource again(*data);
        if (!CopyStored(index, *data, again, planned, progress, result)) return false;
        job.originalSize = again.bytes;
        job.crc = again.crc;
        // The header's room was made for the planned size.
        if (again.bytes != planned) {
            Fail(result, index, WriterFailure::kChanged);
            return false;
        }
        MethodId(*EncodableMethod(kMethodStored, 0), method);
    }
    job.compressedSize = output_.bytes - dataAt;
    uint64_t end = output_.bytes;
    std::vector<uint8_t> final;
    if (!BuildHeader(entry, method, job.compressedSize, job.originalSize, job.crc, final) ||
        final.size() != header.size()) {
        Fail(result, index, WriterFailure::kChanged);
        return false;
    }
    if (!MoveOutputTo(headerAt, result) || !Put(final, result) || !MoveOutputTo(end, result)) return false;
    progress.InputDone(job.originalSize);
    return true;
}

bool Writer::Deliver(size_t index, Job& job, WriterResult& result, uint64_t& done) {
    bool ok;
    if (job.cancelled || cancel_.Cancelled()) {
        result.cancelled = true;
        ok = false;
    } else if (job.failure != WriterFailure::kNone) {
        Fail(result, index, job.failure, job.systemError);
        ok = false;
    } else {
        ok = WriteEntry(index, entries_.At(index), job, result);
    }
    if (ok) {
        ++result.entries;
        done += job.originalSize;
        if (progress_) progress_->EntryWritten(index, done);
    }
    return ok;
}

bool Writer::Finish(bool ok, WriterResult& result) {
    if (ok) {
        const uint8_t end = 0;
        if (!output_.Put(&end, 1) || !output_.Flush()) {
            WriteFailed(result, output_.Error());
            ok = false;
        }
    }
    result.ok = ok;
    result.bytes = output_.bytes;
    return ok;
}

WriterResult Writer::RunInOrder() {
    WriterResult result;
    EncoderPtr encoder;
    if (settings_.windowBits) {
        encoder.reset(NewLhEncoder());
        if (!encoder) PlatformOutOfMemory();
    }
    uint64_t done = 0;
    bool ok = true;
    for (size_t index = 0; index < count_ && ok; ++index) {
        Job job;
        WriterEntry entry = entries_.At(index);
        if (cancel_.Cancelled()) {
            job.cancelled = true;
        } else if (!entry.folder) {
            Compress(index, entry, encoder.get(), job);
        }
        ok = Deliver(index, job, result, done);
    }
    Finish(ok, result);
    return result;
}

#if KIVO_WRITER_THREADS
WriterResult Writer::RunThreads(unsigned threads) {
    WriterResult result;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });

    uint64_t done = 0;
    bool ok = true;
    for (size_t index = 0; index < count_ && ok; ++index) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Ctrl-C sets the token from a signal handler, which cannot wake
            // a condition variable: look now and then.
            auto found = finished_.find(index);
            while (found == finished_.end() && !cancel_.Cancelled()) {
                ready_.wait_for(lock, std::chrono::milliseconds(100));
                found = finished_.find(index);
            }
            if (found == finished_.end()) {
                result.cancelled = true;
                ok = false;
                break;
            }
            job = std::move(found->second);
            finished_.erase(found);
        }
        ok = Deliver(index, job, result, done);
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ -= job.reserved;
        nextToWrite_ = index + 1;
        if (waitingForRoom_ != 0) room_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        room_.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    Finish(ok, result);
    return result;
}
#else
WriterResult Writer::RunThreads(unsigned) { return RunInOrder(); }
#endif

WriterResult Writer::Run() {
    unsigned threads = std::max(1u, std::min(settings_.threads, kMaxWriterThreads));
    // Every large entry, the only one or one of many, is coded on all the
    // threads; its segments share them with the entries around it.
    if (threads > 1 && settings_.windowBits) pool_.reset(new SegmentPool(threads));
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, count_)));
    return threads == 1 ? RunInOrder() : RunThreads(threads);
}

}  // namespace

WriterResult WriteArchive(const EntryList& entries, EntryOpener& opener, const ArchiveWriterSettings& settings,
                          ByteSink& output, const CancelToken& cancel, WriterProgress* progress) {
    Writer writer(entries, opener, settings, output, cancel, progress);
    return writer.Run();
}

namespace {

class VectorList final : public EntryList {
public:
    explicit VectorList(const std::vector<WriterEntry>& entries) : entries_(entries) {}
    size_t Count() const override { return entries_.size(); }
    WriterEntry At(size_t index) const override { return entries_[index]; }

private:
    const std::vector<WriterEntry>& entries_;
};

}  // namespace

WriterResult WriteArchive(const std::vector<WriterEntry>& entries, EntryOpener& opener,
                          const ArchiveWriterSettings& settings, ByteSink& output, const CancelToken& cancel,
                          WriterProgress* progress) {
    VectorList list(entries);
    return WriteArchive(list, opener, settings, output, cancel, progress);
}
