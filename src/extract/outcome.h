// What became of an entry and of an archive: typed, for each front end to
// put into its own words.
#pragma once

#include "base/types.h"

enum class EntryOutcome : uint8_t {
    kOk,                 // written (or, when only testing, checked) whole
    kCrcMismatch,        // the data's CRC-16 differs from the header's: damaged
    kDataEnded,          // the data ran out before the entry was complete: damaged
    kUnsafePath,         // no cleaning made the name safe to write: hostile
    kUnsupportedMethod,  // a method no decoder here knows
    kThroughLink,        // the path goes through a link below the destination
    kBlockedByFolder,    // a file entry where a folder of that name exists
    kBlockedByFile,      // a folder entry where a file of that name exists
    kCreateFailed,       // the file or a folder could not be made (systemError)
    kWriteFailed,        // writing failed (systemError)
    kKeptExisting,       // left alone: a file of that name exists and was to be kept
    kCancelled,          // the user stopped the run during this entry
    kReservedName,       // Windows would take a level of the name for a device
                         // or cannot hold it (ExtractionOptions::refuseWindowsNames)
};

struct EntryResult {
    EntryOutcome outcome;
    uint32_t systemError;  // the system's code for kCreateFailed and kWriteFailed,
                           // and for kCrcMismatch when removing the file failed
    uint16_t crc;          // of the data produced, when there was any
    // The entry's own file or folder is there now and nothing of its name
    // was before this entry: what undoing the run would remove. (A file
    // that replaced another is not: it keeps its new content.)
    bool made;
    // A damaged file kept (ExtractionOptions::removeDamaged off) where a
    // file was already there: that one is left as it was, and the damaged
    // bytes are beside it, named as the entry with kDamagedSuffix added.
    bool keptAside;
};

extern const WideChar kDamagedSuffix[];

// Whether an outcome counts against the run (its exit status, the stub's
// shortcuts and run step).
inline bool IsFailure(EntryOutcome outcome) {
    return outcome != EntryOutcome::kOk && outcome != EntryOutcome::kKeptExisting;
}
