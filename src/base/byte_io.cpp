/*
 * Gives ByteSource a skip that reads into a scratch buffer and drops the bytes, and lets
 * MemorySource read and seek over a fixed block whose position never passes its size.
 */
#include "base/byte_io.h"

#include <string.h>

bool ByteSource::SkipByReading(uint64_t count) {
    uint8_t scratch[4096];
    while (count > 0) {
        uint32_t n = count < sizeof scratch ? static_cast<uint32_t>(count) : sizeof scratch;
        int32_t got = Read(scratch, n);
        // An end or a failed read stops the skip with false; bytes already passed stay consumed.
        if (got <= 0) return false;
        count -= static_cast<uint32_t>(got);
    }
    return true;
}

int32_t MemorySource::Read(uint8_t* into, uint32_t count) {
    size_t left = size_ - at_;
    size_t n = count < left ? count : left;
    // Read returns int32_t, so one call yields at most 0x7FFFFFFF bytes.
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    if (n) memcpy(into, bytes_ + at_, n);
    at_ += n;
    return static_cast<int32_t>(n);
}

bool MemorySource::SeekTo(uint64_t position) {
    if (position > size_) {
        // A seek past the end leaves the source at its end, so later reads return 0.
        at_ = size_;
        return false;
    }
    at_ = static_cast<size_t>(position);
    return true;
}
