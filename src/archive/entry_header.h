// LHA entry headers, levels 0, 1 and 2.
#pragma once

#include "common/wide_string.h"

struct SfxApp;

struct EntryHeader {
    uint32_t headerLength;  // h: the first byte, or the whole 16-bit length at level 2
    uint8_t method[5];      // e.g. "-lh5-", not terminated
    uint32_t compressedSize;
    uint32_t originalSize;
    uint32_t rawTime;
    uint8_t attribute;
    uint8_t level;
    WideString path;  // directory part followed by the name part
    uint16_t crc;
    uint8_t hasCrc;
    uint8_t osId;
    int64_t modifiedTime;  // seconds since 1970-01-01 UTC

    EntryHeader() { Clear(); }
    void Clear();
};

// Reads the header at the archive file's position. True: the file now stands
// on the entry's compressed data. False: the archive ended, or the header
// could not be read (an unknown tail layout is reported to the host).
bool ReadEntryHeader(SfxApp& app, EntryHeader& header);

// Sum of the original sizes of all headers from the current position on
// (wrapping at 32 bits); the position is restored afterwards.
uint32_t SumOriginalSizes(SfxApp& app);

// MS-DOS local date and time (date in the high 16 bits) to Unix time, using
// the C runtime's standard-time zone offset.
int64_t DosTimeToUnixTime(uint32_t dosTime);
