// Where the format library's bytes come from and go to. The library never
// opens a file itself: the caller hands it a source and a sink, which may be
// an archive file, an output file, or memory.
#pragma once

#include "base/types.h"

class ByteSource {
public:
    // Up to `count` bytes into `into`: the number read, 0 at the end, or -1
    // when reading failed.
    virtual int32_t Read(uint8_t* into, uint32_t count) = 0;
    // Passes over `count` bytes; false when they could not all be passed.
    // Sources that can seek do better than reading them.
    virtual bool Skip(uint64_t count) { return SkipByReading(count); }

protected:
    ~ByteSource() {}
    bool SkipByReading(uint64_t count);
};

class ByteSink {
public:
    // False when the bytes could not all be taken; Error() then says why.
    virtual bool Put(const uint8_t* bytes, uint32_t count) = 0;
    // The system's error code of the last failed Put, or 0 when there is none
    // (memory sinks never fail for a reason the system could name).
    virtual uint32_t Error() const { return 0; }

protected:
    ~ByteSink() {}
};

// Takes every byte and keeps none: decoding only to check.
class DiscardSink final : public ByteSink {
public:
    bool Put(const uint8_t*, uint32_t) override { return true; }
};

// Counts what goes by on its way to `inner` (or nowhere: measuring only)
// and keeps the system's code of the first refusal.
class CountingSink final : public ByteSink {
public:
    CountingSink() : inner_(nullptr), bytes_(0), error_(0), failed_(false) {}
    explicit CountingSink(ByteSink& inner) : inner_(&inner), bytes_(0), error_(0), failed_(false) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        if (inner_ && !inner_->Put(bytes, count)) {
            if (!failed_) error_ = inner_->Error();
            failed_ = true;
            return false;
        }
        bytes_ += count;
        return true;
    }
    uint32_t Error() const override { return error_; }
    uint64_t bytes() const { return bytes_; }
    bool failed() const { return failed_; }

private:
    ByteSink* inner_;
    uint64_t bytes_;
    uint32_t error_;
    bool failed_;
};

// A source that knows where it stands and can be moved: archive files, and
// memory in tests.
class RandomAccessSource : public ByteSource {
public:
    virtual uint64_t Position() = 0;
    // Where the bytes end: nothing of the archive lies at or past it.
    virtual uint64_t Size() = 0;
    // False when the position cannot be reached (it then stays undefined).
    virtual bool SeekTo(uint64_t position) = 0;
    bool Skip(uint64_t count) override { return SeekTo(Position() + count); }

protected:
    ~RandomAccessSource() {}
};

// Bytes in memory, read front to back.
class MemorySource : public RandomAccessSource {
public:
    MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size), at_(0) {}
    int32_t Read(uint8_t* into, uint32_t count) override;
    uint64_t Position() override { return at_; }
    uint64_t Size() override { return size_; }
    bool SeekTo(uint64_t position) override;

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_;
};

// Asks a running operation to stop. It only ever goes from "go on" to "stop",
// so one relaxed atomic flag is enough; any thread (or a signal handler) may
// set it.
class CancelToken {
public:
    CancelToken() : stop_(0) {}
    void Cancel() { __atomic_store_n(&stop_, 1, __ATOMIC_RELAXED); }
    bool Cancelled() const { return __atomic_load_n(&stop_, __ATOMIC_RELAXED) != 0; }

private:
    volatile int32_t stop_;
};
