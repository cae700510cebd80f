/*
 * MacBinarySink holds back an entry's first 128 bytes and asks IsMacBinaryHeader whether they wrap
 * this entry; if so, only the data fork's length of bytes after the header is passed on, otherwise
 * the held bytes and everything after go out unchanged. Finish must follow the last Put, so that
 * an entry shorter than 128 bytes is still written.
 */
#include "extract/mac_binary.h"

#include <string.h>

#include "base/platform.h"
#include "extract/paths.h"

namespace {

const uint32_t kHeaderSize = 128;
// Seconds from 1904-01-01, the Mac's epoch, to 1970-01-01.
const int64_t kMacEpochOffset = 2082844800;

uint32_t BigEndian(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return __builtin_bswap32(value);
}

// The last level of the entry's path.
const WideChar* FileNameOf(const WideString& path) {
    const WideChar* name = path.Text();
    for (const WideChar* p = name; *p; ++p) {
        if (IsSeparator(*p)) name = p + 1;
    }
    return name;
}

}  // namespace

bool IsMacBinaryHeader(const uint8_t* b, const EntryHeader& header, int32_t timezoneSeconds) {
    // Every one of these bytes, and all of 101 to 127, must be zero, or the block is ordinary file
    // data.
    if (b[0] != 0 || b[74] != 0 || b[82] != 0 || b[99] != 0 || b[100] != 0) return false;
    for (uint32_t i = 101; i < kHeaderSize; ++i) {
        if (b[i] != 0) return false;
    }
    uint32_t nameLength = b[1];
    if (nameLength == 0 || nameLength > 63) return false;
    // After a name of nameLength bytes starting at byte 2, the rest of its field up to byte 65
    // must be zero padding.
    for (uint32_t i = 2 + nameLength; i < 65; ++i) {
        if (b[i] != 0) return false;
    }
    WideString name;
    PlatformNarrowToWide(reinterpret_cast<const char*>(b + 2), nameLength, header.nameCodePage, name);
    if (!WideEqual(name.Text(), FileNameOf(header.path))) return false;

    uint64_t data = BigEndian(b + 83);
    uint64_t resource = BigEndian(b + 87);
    // Header plus both forks, rounded up to whole 128-byte blocks: a 100-byte data fork and no
    // resource fork give 355 / 128 = 2 blocks, 256 bytes.
    uint64_t whole = (data + resource + kHeaderSize + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
    if (whole != header.originalSize) return false;

    // The stored time counts from the Mac epoch; it must fall within 86400 seconds of the header's
    // time.
    int64_t macTime = static_cast<int64_t>(BigEndian(b + 95)) - kMacEpochOffset;
    int64_t difference = macTime - header.ModifiedTime(timezoneSeconds);
    return difference >= -86400 && difference <= 86400;
}

MacBinarySink::MacBinarySink(ByteSink& output, const EntryHeader& header, int32_t timezoneSeconds)
    : output_(output),
      header_(header),
      timezoneSeconds_(timezoneSeconds),
      applies_(header.osId == kOsMac && header.originalSize >= kHeaderSize),
      decided_(false),
      heldCount_(0),
      passing_(~static_cast<uint64_t>(0)) {}

bool MacBinarySink::Put(const uint8_t* bytes, uint32_t count) {
    if (!decided_) {
        uint32_t take = kHeaderSize - heldCount_;
        if (take > count) take = count;
        memcpy(held_ + heldCount_, bytes, take);
        heldCount_ += take;
        bytes += take;
        count -= take;
        if (heldCount_ < kHeaderSize) return true;
        decided_ = true;
        if (IsMacBinaryHeader(held_, header_, timezoneSeconds_)) {
            // The data fork follows the header; the resource fork after it goes.
            passing_ = BigEndian(held_ + 83);
        } else if (!output_.Put(held_, heldCount_)) {
            return false;  // an ordinary file after all: what was held goes out as it is
        }
    }
    // Once the data fork is through, the rest is swallowed and Put still reports success.
    if (count > passing_) count = static_cast<uint32_t>(passing_);
    passing_ -= count;
    return count == 0 || output_.Put(bytes, count);
}

bool MacBinarySink::Finish() {
    if (decided_) return true;
    decided_ = true;
    return output_.Put(held_, heldCount_);
}
