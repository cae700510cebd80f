// Where the format library's bytes come from and go to. The library never
// opens a file itself: the caller hands it a source and a sink, which may be
// an archive file, an output file, or memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

class ByteSource {
public:
    // Up to `count` bytes into `into`: the number read, 0 at the end, or -1
    // when reading failed.
    virtual int32_t Read(uint8_t* into, uint32_t count) = 0;
    // Passes over `count` bytes; false when they could not all be passed.
    // Sources that can seek do better than this reading loop.
    virtual bool Skip(uint64_t count);

protected:
    ~ByteSource() {}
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

// Bytes in memory, read front to back.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size), at_(0) {}
    int32_t Read(uint8_t* into, uint32_t count) override;
    bool Skip(uint64_t count) override;
    size_t Position() const { return at_; }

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
