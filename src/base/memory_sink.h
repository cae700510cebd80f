// A sink that keeps what it takes in memory. Apart from byte_io.h so that
// the stub, which has no standard library, never sees <vector>.
#pragma once

#include <vector>

#include "base/byte_io.h"

// Appends every byte to `bytes`: a vector of its own, or the caller's.
class MemorySink final : public ByteSink {
public:
    MemorySink() : bytes(own_) {}
    explicit MemorySink(std::vector<uint8_t>& into) : bytes(into) {}
    MemorySink(const MemorySink&) = delete;
    MemorySink& operator=(const MemorySink&) = delete;
    bool Put(const uint8_t* data, uint32_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
    std::vector<uint8_t>& bytes;

private:
    std::vector<uint8_t> own_;
};
