// The entry's compressed bytes, read through a bounded block, and the slow
// paths of the bit reader on top of them.
#include <stdlib.h>
#include <string.h>

#include "base/platform.h"
#include "lha/decode_core.h"

namespace {

// Reads the next part of the entry into the block. Bytes a short or failed
// read did not deliver read as 0, and the entry counts as damaged.
void LoadBlock(BitInput& in) {
    uint32_t want = in.unread < in.blockSize ? static_cast<uint32_t>(in.unread) : in.blockSize;
    uint32_t got = 0;
    while (got < want) {
        int32_t n = in.source->Read(in.block + got, want - got);
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    if (got < want) {
        memset(in.block + got, 0, want - got);
        in.shortRead = true;
    }
    in.unread -= want;
    in.next = in.block;
    in.limit = in.block + want;
    ++in.reads;
}

}  // namespace

void OpenInput(BitInput& in, ByteSource& source, uint64_t compressedSize, uint32_t blockLimit) {
    uint32_t limit = blockLimit && blockLimit < kInputBlockMax ? blockLimit : kInputBlockMax;
    // At most half a megabyte whatever the entry: no need to ask the
    // system how much memory is free first.
    uint32_t size = compressedSize < limit ? static_cast<uint32_t>(compressedSize) : limit;
    // The block of the previous entry serves when it is large enough, so
    // that an archive of many small files does not allocate for each.
    if (size > in.blockCapacity) {
        free(in.block);
        in.block = static_cast<uint8_t*>(malloc(size));
        if (!in.block && size > kInputBlockFallback) {
            size = kInputBlockFallback;
            in.block = static_cast<uint8_t*>(malloc(size));
        }
        if (!in.block) PlatformExit(12);
        in.blockCapacity = size;
    }
    in.blockSize = size;
    in.source = &source;
    in.unread = compressedSize;
    in.next = in.limit = in.block;
    in.bits = 0;
    in.count = 0;
    in.reads = 0;
    in.padBytes = 0;
    in.shortRead = false;
    if (size != 0) LoadBlock(in);
}

void CloseInput(BitInput& in) {
    // The block stays for the next entry; only its contents are done with.
    in.next = in.limit = in.block;
    in.unread = 0;
    in.blockSize = 0;
    in.source = nullptr;
}

void ReleaseInput(BitInput& in) {
    free(in.block);
    in.block = nullptr;
    in.next = in.limit = nullptr;
    in.blockSize = 0;
    in.blockCapacity = 0;
}

uint8_t FetchByteSlow(BitInput& in) {
    if (in.next < in.limit) return *in.next++;
    if (in.unread == 0) {
        ++in.padBytes;
        return 0;
    }
    LoadBlock(in);
    return *in.next++;
}

void RefillSlow(BitInput& in) {
    while (in.count < 56) {
        in.bits |= static_cast<uint64_t>(FetchByte(in)) << (56 - in.count);
        in.count += 8;
    }
}

void SkipBitsSlow(BitInput& in, uint64_t n) {
    n -= in.count;
    in.bits = 0;
    in.count = 0;
    while (n >= 8) {
        uint64_t inBlock = static_cast<uint64_t>(in.limit - in.next);
        if (inBlock == 0) {
            FetchByte(in);  // the next block, or nothing past the end
            n -= 8;
            continue;
        }
        uint64_t skip = n / 8 < inBlock ? n / 8 : inBlock;
        in.next += skip;
        n -= 8 * skip;
    }
    RefillSlow(in);
    in.bits <<= n;
    in.count -= static_cast<uint32_t>(n);
}
