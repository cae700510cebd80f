#include "lha/header.h"

#include <stdlib.h>
#include <string.h>

#include "base/platform.h"
#include "lha/crc16.h"

namespace {

// No archive writer makes headers anywhere near this; a level-3 size field or
// a level-1 chain claiming more is hostile or damaged.
const uint32_t kMaxHeaderSize = 1u << 20;

const uint8_t kExtHeaderCrc = 0x00;
const uint8_t kExtFileName = 0x01;
const uint8_t kExtDirectoryName = 0x02;
const uint8_t kExtAttribute = 0x40;
const uint8_t kExtLargeSizes = 0x42;
const uint8_t kExtUnicodeFileName = 0x44;
const uint8_t kExtUnicodeDirectoryName = 0x45;
const uint8_t kExtCodePage = 0x46;

// Header numbers are little-endian, as are the hosts this runs on: a plain
// load each (the one instruction the stub can afford per field).
uint16_t Word(const uint8_t* p) {
    uint16_t value;
    memcpy(&value, p, sizeof value);
    return value;
}
uint32_t Long(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return value;
}
uint64_t Quad(const uint8_t* p) {
    uint64_t value;
    memcpy(&value, p, sizeof value);
    return value;
}

// A name field: where its bytes are in the buffer, and whether it is UTF-16.
struct NameField {
    uint32_t at;
    uint32_t length;  // bytes, up to the first zero byte (UTF-16: zero unit)
    bool present;
};

// The parts of a header's names, collected while its fields are read and
// turned into text once the code page is known.
struct Names {
    NameField narrowName, narrowDirectory, wideName, wideDirectory;
};

NameField NarrowField(const uint8_t* buffer, uint32_t at, uint32_t count) {
    uint32_t length = 0;
    while (length < count && buffer[at + length]) ++length;
    return NameField{at, length, true};
}

NameField WideField(const uint8_t* buffer, uint32_t at, uint32_t count) {
    uint32_t units = 0;
    while (units < count / 2 && (buffer[at + 2 * units] | buffer[at + 2 * units + 1])) ++units;
    return NameField{at, 2 * units, true};
}

// UTF-16LE, the hosts' own order.
void ConvertWide(const uint8_t* bytes, uint32_t length, WideString& out) {
    out.Resize(length / 2 + 1);
    memcpy(out.text, bytes, length & ~1u);
}

bool IsAscii(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] >= 0x80) return false;
    }
    return true;
}

uint32_t ChooseCodePage(const uint8_t* buffer, const Names& names, const EntryHeader& header,
                        const NameRules& rules) {
    if (rules.codePage) return rules.codePage;
    if (header.codePage) return header.codePage;
    const NameField& name = names.narrowName;
    const NameField& directory = names.narrowDirectory;
    uint32_t nameLength = name.present ? name.length : 0;
    uint32_t directoryLength = directory.present ? directory.length : 0;
    bool ascii = IsAscii(buffer + name.at, nameLength) && IsAscii(buffer + directory.at, directoryLength);
    if (ascii || !rules.choose) return kCodePageSystem;
    return rules.choose(buffer + name.at, nameLength, buffer + directory.at, directoryLength, header.osId);
}

void BuildPath(uint8_t* buffer, const Names& names, EntryHeader& header, const NameRules& rules) {
    // 0xFF separates directory levels. It is never part of a character in
    // the code pages archives are written in, so it becomes a separator
    // before the code page is chosen (a UTF-8 name is no UTF-8 with it) and
    // before the conversion could turn it into a letter.
    if (names.narrowDirectory.present) {
        uint8_t* bytes = buffer + names.narrowDirectory.at;
        for (uint32_t i = 0; i < names.narrowDirectory.length; ++i) {
            if (bytes[i] == 0xFF) bytes[i] = '/';
        }
    }
    uint32_t codePage = ChooseCodePage(buffer, names, header, rules);
    header.nameCodePage = codePage;
    WideString directory, name;
    if (names.wideDirectory.present) {
        ConvertWide(buffer + names.wideDirectory.at, names.wideDirectory.length, directory);
    } else if (names.narrowDirectory.present) {
        uint8_t* bytes = buffer + names.narrowDirectory.at;
        PlatformNarrowToWide(reinterpret_cast<const char*>(bytes), names.narrowDirectory.length, codePage,
                             directory);
    }
    if (names.wideName.present) {
        ConvertWide(buffer + names.wideName.at, names.wideName.length, name);
    } else if (names.narrowName.present) {
        PlatformNarrowToWide(reinterpret_cast<const char*>(buffer + names.narrowName.at),
                             names.narrowName.length, codePage, name);
    }
    // Directory parts use 0xFF (U+FFFF) or either slash between levels.
    for (WideChar* unit = directory.text; unit && *unit; ++unit) {
        if (*unit == 0xFFFF || *unit == kBackslash) *unit = kSlash;
    }
    header.path = directory;
    // Amiga LhA and others store "dir/sub" without a closing separator: the
    // name still goes below it, not beside it.
    uint32_t length = header.path.Length();
    if (length && header.path.text[length - 1] != kSlash && !name.IsEmpty()) header.path.Append(kSlash);
    header.path.Append(name);
}

const int32_t kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

void EntryHeader::Clear() {
    memset(method, 0, sizeof method);
    level = 0;
    attribute = 0;
    osId = 0;
    hasCrc = false;
    crc = 0;
    dosTime = false;
    rawTime = 0;
    compressedSize = 0;
    originalSize = 0;
    codePage = 0;
    nameCodePage = 0;
    headerSize = 0;
    path.Assign(u"");
}

int64_t EntryHeader::ModifiedTime(int32_t timezoneSeconds) const {
    if (dosTime) return DosTimeToUnixTime(rawTime, timezoneSeconds);
    return static_cast<int32_t>(rawTime);
}

int64_t DosTimeToUnixTime(uint32_t t, int32_t timezoneSeconds) {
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
    return ((days * 24 + hours) * 60 + minutes) * 60 + seconds + timezoneSeconds;
}

HeaderReader::HeaderReader() : buffer_(nullptr), capacity_(0) {}

HeaderReader::~HeaderReader() { free(buffer_); }

bool HeaderReader::Reserve(uint32_t size) {
    if (size <= capacity_) return true;
    uint32_t capacity = capacity_ ? capacity_ : 1024;
    while (capacity < size) capacity *= 2;
    uint8_t* grown = static_cast<uint8_t*>(realloc(buffer_, capacity));
    if (!grown) PlatformOutOfMemory();
    buffer_ = grown;
    capacity_ = capacity;
    return true;
}

// Reads buffer bytes [from, to); false when the source ends or fails first.
bool HeaderReader::Fill(ByteSource& input, uint32_t from, uint32_t to) {
    Reserve(to);
    while (from < to) {
        int32_t got = input.Read(buffer_ + from, to - from);
        if (got <= 0) return false;
        from += static_cast<uint32_t>(got);
    }
    return true;
}

HeaderStatus HeaderReader::Read(ByteSource& input, const NameRules* rules, EntryHeader& header) {
    header.Clear();
    Reserve(64);
    int32_t got = input.Read(buffer_, 1);
    if (got == 0 || (got == 1 && buffer_[0] == 0)) return HeaderStatus::kEnd;
    if (got < 0) return HeaderStatus::kTruncated;
    // Every level has its level byte at offset 20.
    if (!Fill(input, 1, 21)) return HeaderStatus::kTruncated;
    uint8_t* b = buffer_;
    memcpy(header.method, b + 2, 5);
    header.compressedSize = Long(b + 7);
    header.originalSize = Long(b + 11);
    header.rawTime = Long(b + 15);
    header.attribute = b[19];
    header.level = b[20];

    Names names = {};
    uint32_t size = 0;      // the header's bytes in the buffer
    uint32_t chain = 0;     // where the first extension's size field is
    uint32_t sizeField = 2; // width of the extensions' size fields
    switch (header.level) {
    case 0:
    case 1: {
        uint32_t h = b[0];
        size = h + 2;
        if (size < 22 || !Fill(input, 21, size)) {
            return size < 22 ? HeaderStatus::kBadLayout : HeaderStatus::kTruncated;
        }
        b = buffer_;
        uint8_t sum = 0;
        for (uint32_t i = 2; i < size; ++i) sum = static_cast<uint8_t>(sum + b[i]);
        if (sum != b[1]) return HeaderStatus::kBadChecksum;
        uint32_t n = b[21];
        if (n > h) return HeaderStatus::kBadLayout;
        names.narrowName = NarrowField(b, 22, n);
        uint32_t r = h - n;
        if (r >= 24) {
            header.crc = Word(b + 22 + n);
            header.osId = b[24 + n];
            header.hasCrc = true;
        } else if (r == 22) {
            header.crc = Word(b + 22 + n);
            header.hasCrc = true;
        } else if (r != 20) {
            return HeaderStatus::kBadLayout;
        }
        header.dosTime = true;
        if (header.level == 1) {
            if (r < 25) return HeaderStatus::kBadLayout;
            chain = h;
        }
        break;
    }
    case 2: {
        if (!Fill(input, 21, 26)) return HeaderStatus::kTruncated;
        b = buffer_;
        size = Word(b);
        // OS-9/68k's LHA leaves its own two size bytes out of the count.
        if (b[23] == kOsOs9_68k) size += 2;
        if (size < 26) return HeaderStatus::kBadLayout;
        if (!Fill(input, 26, size)) return HeaderStatus::kTruncated;
        b = buffer_;
        header.crc = Word(b + 21);
        header.osId = b[23];
        header.hasCrc = true;
        chain = 24;
        break;
    }
    case 3: {
        if (Word(b) != 4) return HeaderStatus::kBadLayout;
        if (!Fill(input, 21, 32)) return HeaderStatus::kTruncated;
        b = buffer_;
        uint32_t total = Long(b + 24);
        if (total > kMaxHeaderSize) return HeaderStatus::kTooLarge;
        if (total < 32) return HeaderStatus::kBadLayout;
        size = total;
        if (!Fill(input, 32, size)) return HeaderStatus::kTruncated;
        b = buffer_;
        header.crc = Word(b + 21);
        header.osId = b[23];
        header.hasCrc = true;
        chain = 28;
        sizeField = 4;
        break;
    }
    default:
        return HeaderStatus::kBadLayout;
    }

    // The extension chain: each is [type, data, size of the next], its own
    // size counting all of that. Level 1 extensions follow the header in the
    // file and are read as the chain is walked; the others lie inside it.
    bool unicodeName = false, unicodeDirectory = false;
    uint32_t headerCrcAt = 0;
    bool headerCrc = false;
    uint64_t extensionBytes = 0;
    uint32_t at = chain;
    for (;;) {
        if (header.level == 0) break;
        // A header too short for another size field has no more extensions.
        if (header.level >= 2 && at + sizeField > size) break;
        uint32_t next = sizeField == 4 ? Long(buffer_ + at) : Word(buffer_ + at);
        if (next == 0) break;
        if (next < 1 + sizeField) return HeaderStatus::kBadLayout;
        uint32_t start = at + sizeField;
        if (header.level == 1) {
            if (next > kMaxHeaderSize - size) return HeaderStatus::kTooLarge;
            if (!Fill(input, size, size + next)) return HeaderStatus::kTruncated;
            size += next;
            extensionBytes += next;
        } else if (next > size - start) {
            return HeaderStatus::kBadLayout;
        }
        b = buffer_;
        uint8_t type = b[start];
        uint32_t data = start + 1;
        uint32_t dataLength = next - 1 - sizeField;
        switch (type) {
        case kExtHeaderCrc:
            if (dataLength >= 2 && header.level >= 2) {
                headerCrc = true;
                headerCrcAt = data;
            }
            break;
        case kExtFileName:
            if (!unicodeName) names.narrowName = NarrowField(b, data, dataLength);
            break;
        case kExtDirectoryName:
            if (!unicodeDirectory) names.narrowDirectory = NarrowField(b, data, dataLength);
            break;
        case kExtAttribute:
            if (dataLength >= 1 &&
                (header.osId == kOsMsDos || header.osId == kOsHuman68k || header.osId == kOsGeneric)) {
                header.attribute = b[data];
            }
            break;
        case kExtLargeSizes:
            if (dataLength >= 16) {
                header.compressedSize = Quad(b + data);
                header.originalSize = Quad(b + data + 8);
            }
            break;
        case kExtUnicodeFileName:
            names.wideName = WideField(b, data, dataLength);
            names.narrowName.present = false;
            unicodeName = true;
            break;
        case kExtUnicodeDirectoryName:
            names.wideDirectory = WideField(b, data, dataLength);
            names.narrowDirectory.present = false;
            unicodeDirectory = true;
            break;
        case kExtCodePage:
            if (dataLength >= 4) header.codePage = Long(b + data);
            break;
        default:
            break;
        }
        // Whatever the type, the next size follows this extension's data.
        at = start + next - sizeField;
    }
    if (header.level == 1) {
        // Level 1 counts its extensions in the compressed size.
        if (extensionBytes > header.compressedSize) return HeaderStatus::kBadLayout;
        header.compressedSize -= extensionBytes;
    }
    if (headerCrc) {
        // The CRC covers the whole header with its own two bytes as zeros.
        uint16_t stored = Word(buffer_ + headerCrcAt);
        buffer_[headerCrcAt] = buffer_[headerCrcAt + 1] = 0;
        uint16_t computed = UpdateCrcBitwise(0, buffer_, size);
        if (computed != stored) return HeaderStatus::kBadCrc;
    }
    header.headerSize = size;
    if (rules) BuildPath(buffer_, names, header, *rules);
    return HeaderStatus::kEntry;
}
