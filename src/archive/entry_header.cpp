#include "archive/entry_header.h"

#include <string.h>

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/disk_file.h"
#include "archive/paths.h"
#include "platform/platform.h"

namespace {

// Level-2 headers carry a 16-bit length; level-1 chains are read into the same
// buffer, so it holds the largest header any level can have, plus the two
// bytes that follow a level-0/1 base header.
const uint32_t kHeaderBufferSize = 65536 + 2;
uint8_t headerBuffer[kHeaderBufferSize];
// Bytes of headerBuffer that may be nonzero: each header starts from a clear
// buffer, and clearing only what the last one filled keeps archives of many
// small entries cheap.
uint32_t headerBufferDirty = kHeaderBufferSize;

const uint8_t kExtHeaderCrc = 0x00;
const uint8_t kExtFileName = 0x01;
const uint8_t kExtDirectoryName = 0x02;
const uint8_t kExtAttribute = 0x40;
const uint8_t kExtUnicodeFileName = 0x44;
const uint8_t kExtUnicodeDirectoryName = 0x45;

// Reads fields little-endian from headerBuffer.
struct Cursor {
    uint32_t at;

    uint8_t Byte() { return headerBuffer[at++]; }
    uint16_t Word() {
        uint16_t value = static_cast<uint16_t>(headerBuffer[at] | (headerBuffer[at + 1] << 8));
        at += 2;
        return value;
    }
    uint32_t Long() {
        uint32_t value = headerBuffer[at] | (headerBuffer[at + 1] << 8) |
                         (headerBuffer[at + 2] << 16) | (static_cast<uint32_t>(headerBuffer[at + 3]) << 24);
        at += 4;
        return value;
    }
};

bool ReadExactly(DiskFile& file, uint32_t count, uint8_t* into) {
    return count == 0 || file.Read(count, into) == static_cast<int32_t>(count);
}

// Reads into headerBuffer at `offset`, keeping track of what to clear next time.
bool ReadHeaderBytes(DiskFile& file, uint32_t offset, uint32_t count) {
    if (offset + count > headerBufferDirty) headerBufferDirty = offset + count;
    return ReadExactly(file, count, headerBuffer + offset);
}

// Bytes of an ANSI name field up to its first zero byte.
void ConvertNarrow(const uint8_t* data, uint32_t count, bool directory, WideString& out) {
    ByteBuffer bytes;
    uint32_t length = 0;
    while (length < count && data[length]) ++length;
    bytes.AppendBytes(data, length);
    // 0xFF separates directory levels in LHA directory names. It is never part
    // of a character in the code pages archives are written in, so it becomes
    // a separator before the conversion can turn it into a letter.
    if (directory) {
        for (uint32_t i = 0; i < bytes.length; ++i) {
            if (bytes.data[i] == 0xFF) bytes.data[i] = '/';
        }
    }
    bytes.AppendByte(0);
    out.AssignMultibyte(reinterpret_cast<const char*>(bytes.data));
}

// UTF-16LE name field up to its first zero unit; an odd last byte is dropped.
void ConvertUnicode(const uint8_t* data, uint32_t count, WideString& out) {
    uint32_t units = count / 2;
    WideString text;
    text.Resize(units + 1);
    uint32_t length = 0;
    while (length < units) {
        WideChar unit = static_cast<WideChar>(data[2 * length] | (data[2 * length + 1] << 8));
        if (unit == 0) break;
        text.text[length++] = unit;
    }
    text.text[length] = 0;
    out = text;
}

const int32_t kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

void EntryHeader::Clear() {
    headerLength = 0;
    memset(method, 0, sizeof method);
    compressedSize = 0;
    originalSize = 0;
    rawTime = 0;
    attribute = 0;
    level = 0;
    path.Assign(u"");
    crc = 0;
    hasCrc = 0;
    osId = 0;
    modifiedTime = 0;
}

int64_t DosTimeToUnixTime(uint32_t t) {
    if (t == 0) return 0;
    int32_t seconds = (t & 0x1F) * 2;
    int32_t minutes = (t >> 5) & 0x3F;
    int32_t hours = (t >> 11) & 0x1F;
    int32_t day = (t >> 16) & 0x1F;
    int32_t month = (t >> 21) & 0x0F;
    int32_t year = 1980 + ((t >> 25) & 0x7F);
    // Month 0 counts as January; 13 to 15 have no meaning and count as December.
    if (month > 12) month = 12;

    int64_t days = 0;
    for (int32_t y = 1970; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
    days += kDaysBeforeMonth[month];
    if (IsLeapYear(year) && month >= 3) days += 1;
    days += day - 1;
    // 64-bit throughout: DOS dates run to 2107, past the 32-bit range.
    return ((days * 24 + hours) * 60 + minutes) * 60 + seconds + PlatformTimezoneSeconds();
}

bool ReadEntryHeader(SfxApp& app, EntryHeader& header) {
    DiskFile& file = *app.archiveFile;
    header.Clear();
    WideString directory, name;
    directory.Assign(u"");
    name.Assign(u"");

    uint8_t first;
    if (file.ReadByte(&first) != 1 || first == 0) return false;
    // From here on a false result means a header that could not be read.
    app.archiveDamaged = 1;
    memset(headerBuffer, 0, headerBufferDirty);
    headerBufferDirty = 1;
    headerBuffer[0] = first;
    uint32_t h = first;
    if (!ReadHeaderBytes(file, 1, h - 1)) return false;

    if (headerBuffer[20] == 2) {
        // Level 2 counts its length in 16 bits; read whatever lies past the
        // low byte's worth, so long names and many extensions still fit.
        uint32_t full = headerBuffer[0] | (headerBuffer[1] << 8);
        if (full > h && !ReadHeaderBytes(file, h, full - h)) return false;
        h = full;
    } else {
        if (!ReadHeaderBytes(file, h, 2)) return false;
    }

    header.headerLength = h;
    memcpy(header.method, headerBuffer + 2, 5);
    Cursor cursor = {7};
    header.compressedSize = cursor.Long();
    header.originalSize = cursor.Long();
    header.rawTime = cursor.Long();
    header.attribute = cursor.Byte();
    header.level = cursor.Byte();

    int32_t n = 0;
    if (header.level != 2) {
        n = cursor.Byte();
        ConvertNarrow(headerBuffer + cursor.at, static_cast<uint32_t>(n), false, name);
        cursor.at += static_cast<uint32_t>(n);
    } else {
        header.modifiedTime = static_cast<int32_t>(header.rawTime);
    }

    int32_t r = static_cast<int32_t>(h) - n;
    if (r >= 24) {
        header.crc = cursor.Word();
        header.osId = cursor.Byte();
        header.hasCrc = 1;
    } else if (r == 22) {
        header.crc = cursor.Word();
        header.hasCrc = 1;
    } else if (r != 20) {
        if (app.host) app.host->ShowError(u"Unknown header", kDefaultTitle);
        return false;
    }

    if (header.level != 0) {
        if (header.level != 2) cursor.at = h;
        // Level 2 extensions lie inside the header; level 1 ones follow it
        // in the file and are read as the chain is walked.
        uint32_t limit = header.level == 2 ? h : kHeaderBufferSize;
        uint32_t chainStart = cursor.at;
        bool haveUnicodeName = false;
        bool haveUnicodeDirectory = false;
        for (;;) {
            // A level-2 header too short for a size field has no extensions.
            if (cursor.at + 2 > limit) {
                if (header.level == 2) break;
                return false;
            }
            uint32_t size = cursor.Word();
            if (size == 0) break;
            if (size < 3 || size > limit - cursor.at) return false;
            if (header.level != 2 && !ReadHeaderBytes(file, cursor.at, size)) return false;
            uint32_t typeAt = cursor.at;
            uint8_t type = headerBuffer[typeAt];
            const uint8_t* data = headerBuffer + typeAt + 1;
            uint32_t dataLength = size - 3;
            switch (type) {
            case kExtFileName:
                if (!haveUnicodeName) ConvertNarrow(data, dataLength, false, name);
                break;
            case kExtDirectoryName:
                if (!haveUnicodeDirectory) {
                    ConvertNarrow(data, dataLength, true, directory);
                    ReplaceSeparators(directory, kSlash);
                }
                break;
            case kExtAttribute:
                if (header.osId == 'M' || header.osId == 'H' || header.osId == 0) {
                    header.attribute = data[0];
                }
                break;
            case kExtUnicodeFileName:
                ConvertUnicode(data, dataLength, name);
                haveUnicodeName = true;
                break;
            case kExtUnicodeDirectoryName:
                ConvertUnicode(data, dataLength, directory);
                ReplaceSeparators(directory, kSlash);
                haveUnicodeDirectory = true;
                break;
            case kExtHeaderCrc:
            default:
                break;
            }
            // Whatever the type, the next size follows this extension's data.
            cursor.at = typeAt + size - 2;
        }
        if (header.level != 2) {
            uint32_t extensions = cursor.at - chainStart;
            if (extensions != 2) header.compressedSize -= extensions - 2;
        }
    }

    header.path = directory;
    header.path.Append(name);
    if (header.level != 2) header.modifiedTime = DosTimeToUnixTime(header.rawTime);
    app.archiveDamaged = 0;
    return true;
}

uint32_t SumOriginalSizes(SfxApp& app) {
    DiskFile& file = *app.archiveFile;
    int64_t start = file.Tell();
    uint32_t total = 0;
    for (;;) {
        uint8_t base[21];
        if (file.ReadByte(base) != 1 || base[0] == 0) break;
        if (!ReadExactly(file, 20, base + 1)) break;
        uint32_t compressed = base[7] | (base[8] << 8) | (base[9] << 16) |
                              (static_cast<uint32_t>(base[10]) << 24);
        uint32_t original = base[11] | (base[12] << 8) | (base[13] << 16) |
                            (static_cast<uint32_t>(base[14]) << 24);
        total += original;
        uint8_t level = base[20];
        // From here (offset 21) to the next header: level 2 headers are
        // `h` bytes long in all, the others h + 2 plus their extensions, which
        // the level-1 compressed size already includes.
        int64_t headerEnd = level == 2 ? (base[0] | (base[1] << 8)) : base[0] + 2;
        int64_t skip = headerEnd - 21 + static_cast<int64_t>(compressed);
        if (skip < 0 || !file.Seek(skip, kSeekCurrent)) break;
    }
    file.Seek(start, kSeekBegin);
    return total;
}
