// Writing one level-2 entry header: the fields in, the bytes out.
#pragma once

#include "base/types.h"

// The narrow names are written as given (the caller has chosen their code
// page and says which in codePage); the UTF-16 ones, when present, are what
// readers that know them show instead. Directory parts hold their levels
// with a separator after each: 0xFF in the narrow form, U+FFFF in UTF-16.
struct HeaderFields {
    uint8_t method[5];  // "-lh7-", "-lh0-", "-lhd-", ...
    uint64_t compressedSize;
    uint64_t originalSize;
    uint32_t unixTime;
    uint16_t crc;        // CRC-16 of the original data
    uint8_t osId;
    uint8_t attribute;   // MS-DOS attribute byte: 0x20 files, 0x10 folders
    const uint8_t* name;  // 0x01, left out when nameLength is 0
    uint32_t nameLength;
    const uint8_t* directory;  // 0x02, left out when directoryLength is 0
    uint32_t directoryLength;
    const uint16_t* wideName;  // 0x44, left out when wideNameUnits is 0
    uint32_t wideNameUnits;
    const uint16_t* wideDirectory;  // 0x45, left out when wideDirectoryUnits is 0
    uint32_t wideDirectoryUnits;
    uint32_t codePage;  // 0x46 of the narrow names; 0 leaves it out
    uint16_t unixMode;  // 0x50: type and permission bits; 0 leaves it out
    bool hasIds;        // 0x51: group and user id (16 bits each)
    uint16_t groupId;
    uint16_t userId;
    const uint8_t* groupName;  // 0x52, left out when groupNameLength is 0
    uint32_t groupNameLength;
    const uint8_t* userName;   // 0x53, left out when userNameLength is 0
    uint32_t userNameLength;
};

// The largest header a level-2 size field can describe.
static const uint32_t kMaxLevel2HeaderSize = 0xFFFF;

// The header's size in bytes, or 0 when the names make it larger than
// kMaxLevel2HeaderSize.
uint32_t Level2HeaderSize(const HeaderFields& fields);

// Writes the header into out (at least Level2HeaderSize bytes) and returns
// its size, 0 when it does not fit. A header CRC (0x00) is always written:
// some readers refuse level-2 headers without one. Sizes of 4 GiB or more
// go into 0x42 (compressed, then original, 64 bits each); the 32-bit fields
// then hold their low halves.
uint32_t WriteLevel2Header(const HeaderFields& fields, uint8_t* out, uint32_t capacity);
