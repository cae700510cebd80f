// The walk of `CreateArchive`: what the operands name, found folder by
// folder and decided before a byte is written. Each folder is held open
// while what it holds is looked at, relative to it, so that a level
// exchanged for a link after it was seen is never followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "create/create.h"

// One entry found by the walk. Trees of a hundred thousand files are
// common: names live in one shared pool, and the path on disk is made again
// from the operand when it is needed.
struct Record {
    uint64_t size;
    int64_t modified;
    uint64_t device;      // with fileNumber: the file the walk found, which
    uint64_t fileNumber;  // is the one read (0 and 0: not known)
    uint32_t userId;
    uint32_t groupId;
    uint16_t mode;        // as FileFacts has it
    bool hasOwner;
    uint32_t nameAt;      // in the pool; without a trailing '/'
    uint32_t nameLength;
    uint32_t operand;
    bool folder;
};

struct OperandBase {
    std::u16string disk;  // the operand as opened
    uint32_t nameLength;  // of its own name in the archive (0: its contents go at the top)
};

struct Plan {
    std::u16string pool;
    std::vector<Record> records;
    std::vector<OperandBase> operands;

    std::u16string Name(const Record& r) const { return pool.substr(r.nameAt, r.nameLength); }
    std::u16string Disk(const Record& r) const;
};

// Walks every operand of `options` into `plan`; every problem is told to
// the observer and counted in `summary`.
void WalkOperands(const CreateOptions& options, CreateObserver& observer, CreateSummary& summary, Plan& plan);

// An event of the issue on the path.
CreateEvent MakeCreateEvent(CreateIssue issue, const std::u16string& path, const std::u16string& text = std::u16string());
// Tells the observer and counts the event into the summary.
void TellObserver(CreateObserver& observer, CreateSummary& summary, const CreateEvent& event);
