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
// size, whatever a decoder read. False when there is no such position (the
// archive is then damaged).
inline bool NextHeaderAt(uint64_t dataStart, const EntryHeader& header, uint64_t& next) {
    next = dataStart + header.compressedSize;
    return true;
}

// From the entry's data to the next header.
inline bool SkipEntryData(RandomAccessSource& archive, const EntryHeader& header) {
    uint64_t next;
    return NextHeaderAt(archive.Position(), header, next) && archive.SeekTo(next);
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
// its data at dataStart. False when the next header has no position.
// Inline: the stub's loop is its one caller there, and every byte counts.
inline bool PlanEntry(const EntryHeader& header, uint64_t dataStart, EntryPlan& plan) {
    plan.path = header.path;
    plan.safe = SanitiseEntryPath(plan.path, kSlash);
    return NextHeaderAt(dataStart, header, plan.next);
}

// Whether the entry is written anywhere: its path could be cleaned (`safe`),
// and a file whose path cleans to nothing would have to be the destination
// itself.
inline bool WrittenSomewhere(const WideString& path, bool safe, bool folder) {
    return safe && (folder || !path.IsEmpty());
}
