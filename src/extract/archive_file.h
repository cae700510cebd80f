// Where the archive is in a file the user names: the whole file (a plain
// archive), behind our settings block (our self-extracting programs), or
// somewhere behind another program (other self-extractors).
#pragma once

#include "base/byte_io.h"
#include "extract/settings.h"

enum class ArchiveKind : uint8_t {
    kPlain,               // an LHA archive from the first byte
    kOurs,                // our stub, the settings block (where its record says, or at
                          // kFixedSettingsOffset), then the archive
    kOtherExecutable,     // a Windows program with an archive somewhere behind its image
    kSettingsCutShort,    // our layout, but the file ends inside the settings block
    kNotAnArchive,        // no header anywhere a reader would look
};

struct ArchiveLocation {
    ArchiveKind kind;
    uint64_t start;        // the first header (or the end-of-archive byte)
    SfxSettings settings;  // kOurs: what the block says
    // The program carries a setup record (at recordAt in the file).
    bool hasRecord = false;
    uint64_t recordAt = 0;
    SetupRecord record = {};
    // A signed program's certificate table (0, 0 when there is none): it
    // lies behind the archive, and the archive ends where it starts.
    uint64_t signatureAt = 0;
    uint64_t signatureSize = 0;
};

// Looks at `file` (of `size` bytes) and leaves it on the archive's start
// when there is one. Looking for an archive behind a program reads at most a
// few times the file's size, whatever its bytes, and stops (finding nothing)
// when `cancel` is set.
ArchiveLocation LocateArchive(RandomAccessSource& file, uint64_t size, const CancelToken* cancel = nullptr);

// Where a Windows program's setup record is (the first byte of its section)
// and what it says; false when the program has no such section, or its
// bytes do not start with the record's magic.
bool FindSetupRecord(RandomAccessSource& file, uint64_t size, uint64_t& at, SetupRecord& record);

// Where a Windows program's certificate table is (its security directory),
// when that lies within the file from `from` on; false when there is none.
bool ExecutableSignature(RandomAccessSource& file, uint64_t size, uint64_t from, uint64_t& at, uint64_t& length);

// Where a Windows program's image ends (its last section's raw data), or 0
// when the bytes are not a PE image.
uint64_t ExecutableImageEnd(RandomAccessSource& file, uint64_t size);
