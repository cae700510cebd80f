// LHA entry headers, levels 0 to 3, with their extended headers.
#pragma once

#include "base/byte_io.h"
#include "base/wide_string.h"

// Operating-system ids that change how a header is read.
static const uint8_t kOsGeneric = 0;
static const uint8_t kOsMsDos = 'M';
static const uint8_t kOsWindows = 'w';
static const uint8_t kOsWindowsNt = 'W';
static const uint8_t kOsHuman68k = 'H';
static const uint8_t kOsOs9_68k = 'K';
static const uint8_t kOsMac = 'm';

struct EntryHeader {
    uint8_t method[5];  // e.g. "-lh5-", not terminated
    uint8_t level;
    uint8_t attribute;
    uint8_t osId;  // 0 when the header has none
    bool hasCrc;
    uint16_t crc;  // CRC-16 of the original data
    // Levels 0 and 1 store MS-DOS local time, levels 2 and 3 Unix time.
    bool dosTime;
    uint32_t rawTime;
    uint64_t compressedSize;  // bytes of data behind the header
    uint64_t originalSize;
    uint32_t codePage;    // of the narrow names (extension 0x46); 0: not said
    uint32_t nameCodePage;  // the one their conversion used (0: the system's)
    uint32_t headerSize;  // bytes from the header's first byte to its data
    uint16_t unixMode;    // extension 0x50: type and permission bits; 0: not given
    WideString path;      // the directory part, then the name

    EntryHeader() { Clear(); }
    void Clear();
    // Seconds since 1970 UTC; local times are taken in the zone given
    // (seconds west of UTC).
    int64_t ModifiedTime(int32_t timezoneSeconds) const;
};

enum class HeaderStatus : uint8_t {
    kEntry,        // a header was read; the source stands on its data
    kEnd,          // the end-of-archive byte, or the end of the file
    kTruncated,    // the file ends (or reading fails) inside a header
    kBadLayout,    // fields that no header can have: sizes, levels, lengths
    kBadChecksum,  // level 0/1: the header's checksum byte does not match
    kBadCrc,       // level 2/3: the header CRC extension does not match
    kTooLarge,     // more header than any archive writer makes
    kPastEnd,      // the entry's data would end past the archive (never
                   // from Read: the walks over entries say it)
};

// Chooses the code page of a header's narrow names (name and directory
// bytes, either possibly absent) when neither the caller nor the header
// says; the names are known not to be plain ASCII.
typedef uint32_t (*CodePageChooser)(const uint8_t* name, uint32_t nameLength, const uint8_t* directory,
                                    uint32_t directoryLength, uint8_t osId);

// How narrow (not UTF-16) names become text. A code page given here wins;
// otherwise the header's own (extension 0x46); otherwise the chooser's;
// otherwise the system's.
struct NameRules {
    uint32_t codePage;
    CodePageChooser choose;
};

// Reads headers one after another; keeps a buffer that grows with the
// largest header met (never past the bound that makes kTooLarge).
class HeaderReader {
public:
    HeaderReader();
    ~HeaderReader();
    HeaderReader(const HeaderReader&) = delete;
    HeaderReader& operator=(const HeaderReader&) = delete;

    // Reads the header at the source's position. With `names` null the
    // names are not converted (the path stays empty): enough for sizes.
    HeaderStatus Read(ByteSource& input, const NameRules* names, EntryHeader& header);

private:
    struct Steps;  // Read's steps, in header.cpp
    bool Fill(ByteSource& input, uint32_t from, uint32_t to);
    bool Reserve(uint32_t size);

    uint8_t* buffer_;
    uint32_t capacity_;
};

// MS-DOS local date and time (date in the high 16 bits) to Unix time.
int64_t DosTimeToUnixTime(uint32_t dosTime, int32_t timezoneSeconds);
