// The archive writer's insides, shared by its two files: the threads and
// the order entries go out in (archive_writer.cpp), and what is done with
// one entry: read, compressed, its header built and written
// (entry_writing.cpp). Not for other callers: archive_writer.h is.
#pragma once

#include "create/archive_writer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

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

#include "create/segment_pool.h"
#include "lha/crc16.h"
#include "lha/encode/lh_encoder.h"

namespace writer_core {

// The CRC-16 table every entry's CRC is computed with.
const Crc16& SharedCrc();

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
                 uint16_t crc, std::vector<uint8_t>& out);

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

}  // namespace writer_core
