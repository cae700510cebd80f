#include "lha/header_writer.h"

#include <string.h>

#include "lha/crc16.h"

namespace {

const uint32_t kBaseSize = 26;  // through the first extension's size field

bool NeedsLargeSizes(const HeaderFields& f) {
    return f.compressedSize > 0xFFFFFFFFull || f.originalSize > 0xFFFFFFFFull;
}

void Put16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(uint8_t* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// An extension costs its type byte, its data and the next one's size field.
uint64_t Unpadded(const HeaderFields& f) {
    uint64_t size = kBaseSize + 3 + 2;  // the header CRC
    if (f.nameLength) size += 3 + static_cast<uint64_t>(f.nameLength);
    if (f.directoryLength) size += 3 + static_cast<uint64_t>(f.directoryLength);
    if (NeedsLargeSizes(f)) size += 3 + 16;
    if (f.wideNameUnits) size += 3 + 2 * static_cast<uint64_t>(f.wideNameUnits);
    if (f.wideDirectoryUnits) size += 3 + 2 * static_cast<uint64_t>(f.wideDirectoryUnits);
    if (f.codePage) size += 3 + 4;
    if (f.unixMode) size += 3 + 2;
    if (f.hasIds) size += 3 + 4;
    if (f.groupNameLength) size += 3 + static_cast<uint64_t>(f.groupNameLength);
    if (f.userNameLength) size += 3 + static_cast<uint64_t>(f.userNameLength);
    return size;
}

// Appends one extension at `at` and returns where the next begins; the size
// field in front of it (at - 2) is filled in here.
uint32_t Extension(uint8_t* out, uint32_t at, uint8_t type, const void* data, uint32_t length) {
    Put16(out + at - 2, 3 + length);
    out[at] = type;
    if (length) memcpy(out + at + 1, data, length);
    return at + 1 + length + 2;
}

}  // namespace

uint32_t Level2HeaderSize(const HeaderFields& fields) {
    uint64_t size = Unpadded(fields);
    // A header whose first byte (its size's low byte) is 0 reads as the end
    // of the archive: one byte of padding after the chain avoids that.
    if ((size & 0xFF) == 0) ++size;
    return size > kMaxLevel2HeaderSize ? 0 : static_cast<uint32_t>(size);
}

uint32_t WriteLevel2Header(const HeaderFields& f, uint8_t* out, uint32_t capacity) {
    uint32_t size = Level2HeaderSize(f);
    if (size == 0 || size > capacity) return 0;
    memset(out, 0, size);
    Put16(out, size);
    memcpy(out + 2, f.method, 5);
    Put32(out + 7, static_cast<uint32_t>(f.compressedSize));
    Put32(out + 11, static_cast<uint32_t>(f.originalSize));
    Put32(out + 15, f.unixTime);
    out[19] = f.attribute;
    out[20] = 2;
    Put16(out + 21, f.crc);
    out[23] = f.osId;

    uint32_t at = kBaseSize;
    const uint8_t zeroCrc[2] = {0, 0};
    uint32_t crcAt = at + 1;
    at = Extension(out, at, 0x00, zeroCrc, 2);
    // The code page before the names: bsdtar applies the last one it met,
    // of this and of the UTF-16 names, to every name it then reads.
    if (f.codePage) {
        uint8_t page[4];
        Put32(page, f.codePage);
        at = Extension(out, at, 0x46, page, 4);
    }
    if (f.nameLength) at = Extension(out, at, 0x01, f.name, f.nameLength);
    if (f.directoryLength) at = Extension(out, at, 0x02, f.directory, f.directoryLength);
    if (NeedsLargeSizes(f)) {
        uint8_t sizes[16];
        Put64(sizes, f.compressedSize);
        Put64(sizes + 8, f.originalSize);
        at = Extension(out, at, 0x42, sizes, 16);
    }
    // UTF-16LE, the host's own order (the engine assumes a little-endian host).
    if (f.wideNameUnits) at = Extension(out, at, 0x44, f.wideName, 2 * f.wideNameUnits);
    if (f.wideDirectoryUnits) at = Extension(out, at, 0x45, f.wideDirectory, 2 * f.wideDirectoryUnits);
    // LHa for UNIX's: the mode, then gid before uid, then the names.
    if (f.unixMode) {
        uint8_t mode[2];
        Put16(mode, f.unixMode);
        at = Extension(out, at, 0x50, mode, 2);
    }
    if (f.hasIds) {
        uint8_t ids[4];
        Put16(ids, f.groupId);
        Put16(ids + 2, f.userId);
        at = Extension(out, at, 0x51, ids, 4);
    }
    if (f.groupNameLength) at = Extension(out, at, 0x52, f.groupName, f.groupNameLength);
    if (f.userNameLength) at = Extension(out, at, 0x53, f.userName, f.userNameLength);
    // The chain ends with a zero size, already there; so is the padding.
    Put16(out + crcAt, UpdateCrcBitwise(0, out, size));
    return size;
}
