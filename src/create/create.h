// Making LHA archives from files and folders: `kivosfx create`, and the
// archive inside a setup file that `kivosfx build` makes from files in one
// step. What happens is told to an observer as typed events; the words are
// the front end's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "create/create_names.h"

// Leaves out what the walk meets (`--exclude`), by its name as it would be
// stored (no trailing '/'); a folder left out takes what is below it.
class ArchiveRewriter;

class CreateExclusion {
public:
    virtual ~CreateExclusion() {}
    virtual bool Excluded(const std::u16string& name) const = 0;
};

struct CreateOptions {
    std::u16string directory;           // -C DIR: paths are taken relative to it (empty: as given)
    std::vector<std::u16string> paths;  // files and folders; folders go in whole
    std::string method = "-lh7-";       // -lh5-, -lh6-, -lh7- or -lh0-
    int effort = 6;                     // 1 (fastest) .. 9 (smallest)
    unsigned threads = 1;               // entries compressed at once (at most 6 are used)
    // An upper bound on stored times (SOURCE_DATE_EPOCH), when capTimes.
    bool capTimes = false;
    int64_t timeCap = 0;
    // Store each entry's owner (user and group ids and names): off by
    // default, as a reproducible build wants the same bytes on any machine.
    bool owner = false;
    // The outputs, should the walk meet them (`kivosfx create -o x.lzh .`).
    // The file being written (its temporary name; standard output by
    // device and file number) is left out under any name, with a warning
    // under another than its own. The output it is to replace is left out
    // under its own name only: another name of that file (a hard link)
    // keeps its bytes when the output is replaced, and is stored like any
    // other file. Matched by identity, and by folder and name.
    std::u16string writing;
    std::u16string replacing;
    std::vector<std::pair<uint64_t, uint64_t>> writingFiles;
    const CreateExclusion* exclude = nullptr;  // null: nothing left out by name
    // The output can go back (a file): large files are then compressed once
    // (see ArchiveWriterSettings::rewriter). Null: twice, as for a pipe.
    ArchiveRewriter* rewriter = nullptr;
};

// SOURCE_DATE_EPOCH's value: unset or empty (no cap), or a number of
// seconds. False for anything else.
bool ParseTimeCap(const char* value, bool& capTimes, int64_t& timeCap);

// What a run met. Errors fail the run; warnings (IsWarning) leave something
// out or store it as it is, and the run goes on.
enum class CreateIssue : uint8_t {
    // The options themselves: nothing is looked at.
    kUnknownMethod,     // text: the method
    kBadEffort,         // number: the effort
    kNothingToArchive,
    // Found by the walk, before anything is written.
    kDotDotLevel,       // path: the operand
    kOperandNotText,    // path: the operand, not valid text in the system's character set
    kCannotLookAt,      // path, systemError
    kMissing,           // path
    kFileNeedsName,     // path: a file given as the top with nothing to call it
    kCannotOpen,        // path, systemError (found again by the writer when it changed)
    kCannotList,        // path, systemError
    kNameNotText,       // path: a name in a folder, not valid UTF-8
    kTooDeep,           // path: a folder; number: the levels walked down to it
    kReplaced,          // path: a link, a pipe or another file took its place after it was looked at
    // Warnings.
    kLeadingSlashRemoved,  // path: the operand; text: its stored name (empty: its contents go at the top)
    kLinkLeftOut,          // path
    kSpecialLeftOut,       // path: a device, pipe or socket
    kBackslashLeftOut,     // path: its name holds a backslash
    kSeparatorLeftOut,     // path: its name holds U+FFFF
    kWindowsName,          // path: stored; text: the level; windowsName: why
    kWindowsNameLeftOut,   // path: a name Windows cannot hold at all (IsWindowsReservedName); as kWindowsName
    kSameOnWindows,        // path; text: what Windows takes for the same name
    kSameName,             // path: left out; text: its stored name; kept: the one that stays
    kOutputLeftOut,        // path: another name of the archive being written
    // Writing, with bytes already written.
    kReadFailed,       // path, systemError
    kGrew,             // path: it grew while being read
    kChanged,          // path: it changed while being read
    kEncoderFailed,    // path
    kNameTooLong,      // path: its name does not fit in a header
};

bool IsWarning(CreateIssue issue);

struct CreateEvent {
    CreateIssue issue = CreateIssue::kNothingToArchive;
    std::u16string path;  // the file or folder as found on disk (or as given)
    std::u16string text;  // see the issue
    std::u16string kept;
    uint32_t systemError = 0;
    int64_t number = 0;
    WindowsNameProblem windowsName;
};

class CreateObserver {
public:
    virtual ~CreateObserver() {}
    virtual void Issue(const CreateEvent& event) = 0;
    // As the run goes: the original bytes compressed so far of `total`
    // (within a large file about every MiB, and after each entry), and the
    // stored name of the file being compressed (of the last one, between
    // files; folders are never named). Called from the threads that
    // compress, one call at a time.
    virtual void Progress(const std::u16string& file, uint64_t done, uint64_t total) = 0;
    // Each entry once it is in the archive, in the archive's order, by its
    // stored name (a folder's with its trailing '/'); one call at a time.
    virtual void Stored(const std::u16string& name) { (void)name; }
};

// What a run made: how many entries, and whether anything was left out with
// a warning (special files, links) or failed (unreadable files).
struct CreateSummary {
    uint64_t entries = 0;
    uint64_t bytes = 0;     // archive bytes written
    uint64_t original = 0;  // the files' bytes put in
    uint64_t warnings = 0;  // things left out or names Windows cannot hold
    bool failed = false;    // an error was reported; the output is no archive
    bool writeFailed = false;  // `output` refused bytes: failed is set, but the
                               // caller, who knows the output's name, says so
    bool cancelled = false; // stopped by `cancel`; the output is no archive
};

// Writes the archive for `options` to `output`, in a stable order, one
// entry per file and folder, and tells `observer` what it met. The same
// input gives the same bytes on every run. Cancelled (Ctrl-C) by `cancel`.
//
// Everything is looked at before the first byte is written: a missing or
// unreadable file or folder, a ".." level or a name that is not valid text
// fails the run with nothing written. A file that fails or changes while it
// is being read, or a refused write, fails it later with bytes already
// written. Whenever `failed` or `cancelled` is set the caller deletes the
// output. A write that `output` refuses is the one failure not told to the
// observer (writeFailed). Links and special files are left out with a
// warning; so are names holding a backslash or U+FFFF, which readers take
// for folder separators, and names that Windows cannot hold at all, which a
// setup would refuse.
CreateSummary CreateArchive(const CreateOptions& options, ByteSink& output, CreateObserver& observer,
                            const CancelToken& cancel);
