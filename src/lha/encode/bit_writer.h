// Bits, most significant first, gathered in a buffer that is handed to the
// sink whenever it fills. A failed Put is remembered and every later write
// is dropped, so callers test Failed() only at block ends.
#pragma once

#include <stdint.h>

#include "base/byte_io.h"

namespace lh_encode {

class BitWriter {
public:
    static const uint32_t kBufferSize = 1 << 16;

    void Start(ByteSink* sink) {
        sink_ = sink;
        acc_ = 0;
        accBits_ = 0;
        used_ = 0;
        flushed_ = 0;
        failed_ = false;
        error_ = 0;
    }

    // count <= 32; value holds no bits above count.
    void Put(uint32_t value, uint32_t count) {
        acc_ = (acc_ << count) | value;
        accBits_ += count;
        if (accBits_ >= 32) {
            accBits_ -= 32;
            uint32_t word = static_cast<uint32_t>(acc_ >> accBits_);
            if (used_ + 4 > kBufferSize) Drain();
            buffer_[used_] = static_cast<uint8_t>(word >> 24);
            buffer_[used_ + 1] = static_cast<uint8_t>(word >> 16);
            buffer_[used_ + 2] = static_cast<uint8_t>(word >> 8);
            buffer_[used_ + 3] = static_cast<uint8_t>(word);
            used_ += 4;
        }
    }

    // Pads the last byte with zero bits and hands everything to the sink.
    void Finish() {
        while (accBits_ >= 8) {
            accBits_ -= 8;
            PutByte(static_cast<uint8_t>(acc_ >> accBits_));
        }
        if (accBits_ > 0) {
            PutByte(static_cast<uint8_t>(acc_ << (8 - accBits_)));
            accBits_ = 0;
        }
        Drain();
    }

    // Bytes the stream has so far, counting a started byte as whole.
    uint64_t BytesSoFar() const { return flushed_ + used_ + (accBits_ + 7) / 8; }
    uint64_t BitsSoFar() const { return (flushed_ + used_) * 8 + accBits_; }
    bool Failed() const { return failed_; }
    uint32_t Error() const { return error_; }

private:
    void PutByte(uint8_t byte) {
        if (used_ == kBufferSize) Drain();
        buffer_[used_++] = byte;
    }

    void Drain() {
        if (used_ > 0 && !failed_ && !sink_->Put(buffer_, used_)) {
            failed_ = true;
            error_ = sink_->Error();
        }
        flushed_ += used_;
        used_ = 0;
    }

    ByteSink* sink_ = nullptr;
    uint64_t acc_ = 0;
    uint32_t accBits_ = 0;
    uint32_t used_ = 0;
    uint64_t flushed_ = 0;
    bool failed_ = false;
    uint32_t error_ = 0;
    uint8_t buffer_[kBufferSize];
};

}  // namespace lh_encode
