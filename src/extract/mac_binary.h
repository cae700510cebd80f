// MacLHA stores files wrapped in MacBinary: a 128-byte header, the data fork
// and the resource fork. Other systems want the data fork alone, which is
// what lhasa writes too.
#pragma once

#include "base/byte_io.h"
#include "lha/header.h"

// Passes an entry's bytes through, or, when the entry comes from a Mac and
// its first 128 bytes are a MacBinary header that fits it, only its data
// fork. The decision waits for the first 128 bytes; Finish writes whatever is
// still held (an entry shorter than that).
class MacBinarySink final : public ByteSink {
public:
    MacBinarySink(ByteSink& output, const EntryHeader& header, int32_t timezoneSeconds);
    // Whether the entry could be wrapped at all (a Mac's, large enough).
    bool Applies() const { return applies_; }
    bool Put(const uint8_t* bytes, uint32_t count) override;
    bool Finish();
    uint32_t Error() const override { return output_.Error(); }

private:
    ByteSink& output_;
    const EntryHeader& header_;
    int32_t timezoneSeconds_;
    bool applies_;
    bool decided_;
    uint8_t held_[128];
    uint32_t heldCount_;
    uint64_t passing_;  // bytes still to pass on once decided (the data fork, or all)
};

// Whether `block` (128 bytes) is a MacBinary header that fits the entry:
// the zero bytes where they must be, the entry's own file name, fork lengths
// that add up to its size, and a time within a day of its time.
bool IsMacBinaryHeader(const uint8_t* block, const EntryHeader& header, int32_t timezoneSeconds);
