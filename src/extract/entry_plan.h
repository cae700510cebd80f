// What one entry of an archive is, as every reader of it must agree: the
// entry loop, the threads that decode ahead of it, `list` and the check
// `build` makes. Each rule is here once.
#pragma once

#include "base/byte_io.h"
#include "base/wide_string.h"
#include "extract/paths.h"
#include "lha/header.h"
#include "lha/method.h"

// Where the next header starts: the entry's data start plus its compressed
// size, whatever a decoder read. False when that would pass `archiveEnd`,
// which also catches a size that wraps 64-bit arithmetic back onto or before
// the entry: the archive is damaged there, and following such a size could
// go round the same headers for ever.
inline bool NextHeaderAt(uint64_t dataStart, const EntryHeader& header, uint64_t archiveEnd, uint64_t& next) {
    if (dataStart > archiveEnd || header.compressedSize > archiveEnd - dataStart) return false;
    next = dataStart + header.compressedSize;
    return true;
}

// From the entry's data to the next header.
inline bool SkipEntryData(RandomAccessSource& archive, const EntryHeader& header) {
    uint64_t next;
    return NextHeaderAt(archive.Position(), header, archive.Size(), next) && archive.SeekTo(next);
}

// Whether the entry makes a folder: "-lhd-", or Amiga LhA's empty stored
// entry named "dir/". `method` is FindMethod's row for the header (or null).
bool IsFolderEntry(const EntryHeader& header, const Method* method);

struct EntryPlan {
    // The path the entry is written under, cleaned and relative to the
    // destination (empty: the destination itself); `safe` is false when it
    // cannot be cleaned, and the entry is then written nowhere.
    WideString path;
    bool safe;
    uint64_t next;  // where the next header starts
};

// The plan of the entry whose header was just read, the source standing on
// its data at dataStart in an archive of `archiveEnd` bytes. False when the
// next header has no position (NextHeaderAt); path and safe are set all the
// same, since the entry itself may still be tried: a cut-short archive names
// its last file as damaged before it ends as damaged.
// Inline: the stub's loop is its one caller there, and every byte counts.
inline bool PlanEntry(const EntryHeader& header, uint64_t dataStart, uint64_t archiveEnd, EntryPlan& plan) {
    plan.path = header.path;
    plan.safe = SanitiseEntryPath(plan.path, kSlash);
    return NextHeaderAt(dataStart, header, archiveEnd, plan.next);
}

// Whether the entry is written anywhere: its path could be cleaned (`safe`),
// and a file whose path cleans to nothing would have to be the destination
// itself.
inline bool WrittenSomewhere(const WideString& path, bool safe, bool folder) {
    return safe && (folder || !path.IsEmpty());
}
