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
const uint8_t kExtUnixMode = 0x50;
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
    // The texts move into the header rather than being copied: this runs
    // for every entry, and archives may hold millions.
    uint32_t length = directory.Length();
    if (length == 0) {
        header.path.Swap(name);
        if (!header.path.IsSet()) header.path.Assign(u"");
        return;
    }
    header.path.Swap(directory);
    // Amiga LhA and others store "dir/sub" without a closing separator: the
    // name still goes below it, not beside it.
    if (header.path.text[length - 1] != kSlash && !name.IsEmpty()) header.path.Append(kSlash);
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
    unixMode = 0;
    // Unset reads as empty; a read with names sets it again.
    path.Release();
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

namespace {

// What a header's steps hand on to the next: where its parts lie in the
// buffer and what its extensions said.
struct Walk {
    Names names;
    uint32_t size;            // the header's bytes in the buffer
    uint32_t chain;           // where the first extension's size field is; 0: none
    uint32_t sizeField;       // width of the extensions' size fields
    uint32_t crcAt;           // where the header CRC's two bytes are; 0: none
    uint32_t extensionBytes;  // level 1: the extensions' bytes behind the base header
    bool unicodeName, unicodeDirectory;
};

// The stub pays for every call, and the steps below are each called once:
// they are one function to the compiler.
#define KIVO_STEP inline __attribute__((always_inline))

// What one extension says: the one place a new kind of extension goes.
// `data` is where its bytes start in the buffer, `length` how many.
KIVO_STEP void ApplyExtension(uint8_t type, const uint8_t* b, uint32_t data, uint32_t length, EntryHeader& header,
                              Walk& walk) {
    switch (type) {
    case kExtHeaderCrc:
        // Levels 0 and 1 carry a checksum byte instead.
        if (length >= 2 && header.level >= 2) walk.crcAt = data;
        break;
    case kExtFileName:
        if (!walk.unicodeName) walk.names.narrowName = NarrowField(b, data, length);
        break;
    case kExtDirectoryName:
        if (!walk.unicodeDirectory) walk.names.narrowDirectory = NarrowField(b, data, length);
        break;
    case kExtAttribute:
        if (length >= 1 && (header.osId == kOsMsDos || header.osId == kOsHuman68k || header.osId == kOsGeneric)) {
            header.attribute = b[data];
        }
        break;
    case kExtLargeSizes:
        if (length >= 16) {
            header.compressedSize = Quad(b + data);
            header.originalSize = Quad(b + data + 8);
        }
        break;
    case kExtUnicodeFileName:
        walk.names.wideName = WideField(b, data, length);
        walk.names.narrowName.present = false;
        walk.unicodeName = true;
        break;
    case kExtUnicodeDirectoryName:
        walk.names.wideDirectory = WideField(b, data, length);
        walk.names.narrowDirectory.present = false;
        walk.unicodeDirectory = true;
        break;
    case kExtCodePage:
        if (length >= 4) header.codePage = Long(b + data);
        break;
    default:
        // Past the others' range: as a case it would widen the jump table.
        if (type == kExtUnixMode && length >= 2) header.unixMode = Word(b + data);
        break;
    }
}

}  // namespace

// Read's steps: the base header of each level, the extension walk, the
// checks that need the whole header. Members, so that they may grow the
// buffer as they go.
struct HeaderReader::Steps {
    // Levels 0 and 1: the size in one byte, a checksum byte, the name inside
    // the base header; level 1 has extensions behind it.
    KIVO_STEP static HeaderStatus Level0Or1(HeaderReader& r, ByteSource& input, EntryHeader& header, Walk& walk) {
        uint32_t h = r.buffer_[0];
        walk.size = h + 2;
        if (walk.size < 22 || !r.Fill(input, 21, walk.size)) {
            return walk.size < 22 ? HeaderStatus::kBadLayout : HeaderStatus::kTruncated;
        }
        const uint8_t* b = r.buffer_;
        uint8_t sum = 0;
        for (uint32_t i = 2; i < walk.size; ++i) sum = static_cast<uint8_t>(sum + b[i]);
        if (sum != b[1]) return HeaderStatus::kBadChecksum;
        uint32_t n = b[21];
        if (n > h) return HeaderStatus::kBadLayout;
        walk.names.narrowName = NarrowField(b, 22, n);
        uint32_t rest = h - n;
        if (rest >= 24) {
            header.crc = Word(b + 22 + n);
            header.osId = b[24 + n];
            header.hasCrc = true;
        } else if (rest == 22) {
            header.crc = Word(b + 22 + n);
            header.hasCrc = true;
        } else if (rest != 20) {
            return HeaderStatus::kBadLayout;
        }
        header.dosTime = true;
        if (header.level == 1) {
            if (rest < 25) return HeaderStatus::kBadLayout;
            walk.chain = h;
        }
        return HeaderStatus::kEntry;
    }

    // Level 2: a 16-bit size, the extensions inside it.
    KIVO_STEP static HeaderStatus Level2(HeaderReader& r, ByteSource& input, EntryHeader& header, Walk& walk) {
        if (!r.Fill(input, 21, 26)) return HeaderStatus::kTruncated;
        walk.size = Word(r.buffer_);
        // OS-9/68k's LHA leaves its own two size bytes out of the count.
        if (r.buffer_[23] == kOsOs9_68k) walk.size += 2;
        if (walk.size < 26) return HeaderStatus::kBadLayout;
        if (!r.Fill(input, 26, walk.size)) return HeaderStatus::kTruncated;
        header.crc = Word(r.buffer_ + 21);
        header.osId = r.buffer_[23];
        header.hasCrc = true;
        walk.chain = 24;
        return HeaderStatus::kEntry;
    }

    // Level 3: a 32-bit size, extensions with 32-bit size fields.
    KIVO_STEP static HeaderStatus Level3(HeaderReader& r, ByteSource& input, EntryHeader& header, Walk& walk) {
        if (Word(r.buffer_) != 4) return HeaderStatus::kBadLayout;
        if (!r.Fill(input, 21, 32)) return HeaderStatus::kTruncated;
        uint32_t total = Long(r.buffer_ + 24);
        if (total > kMaxHeaderSize) return HeaderStatus::kTooLarge;
        if (total < 32) return HeaderStatus::kBadLayout;
        walk.size = total;
        if (!r.Fill(input, 32, walk.size)) return HeaderStatus::kTruncated;
        header.crc = Word(r.buffer_ + 21);
        header.osId = r.buffer_[23];
        header.hasCrc = true;
        walk.chain = 28;
        walk.sizeField = 4;
        return HeaderStatus::kEntry;
    }

    // The extension chain: each is [type, data, size of the next], its own
    // size counting all of that. Level 1 extensions follow the header in the
    // file and are read as the chain is walked; the others lie inside it.
    KIVO_STEP static HeaderStatus Extensions(HeaderReader& r, ByteSource& input, EntryHeader& header, Walk& walk) {
        uint32_t at = walk.chain;
        if (at == 0) return HeaderStatus::kEntry;
        for (;;) {
            // A header too short for another size field has no more extensions.
            if (header.level >= 2 && at + walk.sizeField > walk.size) break;
            uint32_t next = walk.sizeField == 4 ? Long(r.buffer_ + at) : Word(r.buffer_ + at);
            if (next == 0) break;
            if (next < 1 + walk.sizeField) return HeaderStatus::kBadLayout;
            uint32_t start = at + walk.sizeField;
            if (header.level == 1) {
                if (next > kMaxHeaderSize - walk.size) return HeaderStatus::kTooLarge;
                if (!r.Fill(input, walk.size, walk.size + next)) return HeaderStatus::kTruncated;
                walk.size += next;
                walk.extensionBytes += next;
            } else if (next > walk.size - start) {
                return HeaderStatus::kBadLayout;
            }
            ApplyExtension(r.buffer_[start], r.buffer_, start + 1, next - 1 - walk.sizeField, header, walk);
            // Whatever the type, the next size follows this extension's data.
            at = start + next - walk.sizeField;
        }
        return HeaderStatus::kEntry;
    }

    // What needs the whole header: level 1's sizes, the header CRC, the path.
    KIVO_STEP static HeaderStatus Finish(HeaderReader& r, const NameRules* rules, EntryHeader& header, Walk& walk) {
        if (header.level == 1) {
            // Level 1 counts its extensions in the compressed size.
            if (walk.extensionBytes > header.compressedSize) return HeaderStatus::kBadLayout;
            header.compressedSize -= walk.extensionBytes;
        }
        if (walk.crcAt) {
            // The CRC covers the whole header with its own two bytes as zeros.
            uint16_t stored = Word(r.buffer_ + walk.crcAt);
            r.buffer_[walk.crcAt] = r.buffer_[walk.crcAt + 1] = 0;
            if (UpdateCrcBitwise(0, r.buffer_, walk.size) != stored) return HeaderStatus::kBadCrc;
        }
        header.headerSize = walk.size;
        if (rules) BuildPath(r.buffer_, walk.names, header, *rules);
        return HeaderStatus::kEntry;
    }
};

HeaderStatus HeaderReader::Read(ByteSource& input, const NameRules* rules, EntryHeader& header) {
    header.Clear();
    Reserve(64);
    int32_t got = input.Read(buffer_, 1);
    if (got == 0 || (got == 1 && buffer_[0] == 0)) return HeaderStatus::kEnd;
    if (got < 0) return HeaderStatus::kTruncated;
    // Every level has its level byte at offset 20.
    if (!Fill(input, 1, 21)) return HeaderStatus::kTruncated;
    const uint8_t* b = buffer_;
    memcpy(header.method, b + 2, 5);
    header.compressedSize = Long(b + 7);
    header.originalSize = Long(b + 11);
    header.rawTime = Long(b + 15);
    header.attribute = b[19];
    header.level = b[20];

    Walk walk = {};
    walk.sizeField = 2;
    HeaderStatus status;
    switch (header.level) {
    case 0:
    case 1: status = Steps::Level0Or1(*this, input, header, walk); break;
    case 2: status = Steps::Level2(*this, input, header, walk); break;
    case 3: status = Steps::Level3(*this, input, header, walk); break;
    default: return HeaderStatus::kBadLayout;
    }
    if (status == HeaderStatus::kEntry) status = Steps::Extensions(*this, input, header, walk);
    if (status == HeaderStatus::kEntry) status = Steps::Finish(*this, rules, header, walk);
    return status;
}
