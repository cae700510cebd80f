// Making LHA archives from files and folders: `kivosfx create`, and the
// archive inside a setup file that `kivosfx build` makes from files in one
// step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "terminal.h"

struct CreateOptions {
    std::u16string directory;           // -C DIR: paths are taken relative to it (empty: as given)
    std::vector<std::u16string> paths;  // files and folders; folders go in whole
    std::string method = "-lh7-";       // -lh5-, -lh6-, -lh7- or -lh0-
    int effort = 6;                     // 1 (fastest) .. 9 (smallest)
    unsigned threads = 1;               // entries compressed at once (at most 6 are used)
    // Files left out should the walk meet them (`kivosfx create -o x.lzh .`):
    // the file being written (under its temporary name, if it has one) and
    // the output it is to replace. Matched by identity, not by name.
    std::vector<std::u16string> leaveOut;
};

// What a run made: how many entries, and whether anything was left out with
// a warning (special files, links) or failed (unreadable files).
struct CreateSummary {
    uint64_t entries = 0;
    uint64_t bytes = 0;  // archive bytes written
    uint64_t warnings = 0;  // things left out or names Windows cannot hold
    bool failed = false;    // an error was reported; the output is no archive
    bool writeFailed = false;  // `output` refused bytes: failed is set, but the
                               // caller, who knows the output's name, says so
    bool cancelled = false; // stopped by `cancel`; the output is no archive
};

// Writes the archive for `options` to `output`, in a stable order, one
// entry per file and folder, messages (warnings, errors naming the file
// and the reason) to `terminal`. The same input gives the same bytes on
// every run; SOURCE_DATE_EPOCH, when set, is an upper bound on stored times.
// Cancelled (Ctrl-C) by `cancel`.
//
// Everything is looked at before the first byte is written: a missing or
// unreadable file or folder, a ".." level, a name that is not valid text or
// a bad SOURCE_DATE_EPOCH fails the run with nothing written. A file that
// fails or changes while it is being read, or a refused write, fails it
// later with bytes already written. Whenever `failed` or `cancelled` is set
// the caller deletes the output. A write that `output` refuses is the one
// failure left for the caller to report (writeFailed). Links and special
// files are left out with a warning; so are names holding a backslash or
// U+FFFF, which readers take for folder separators.
CreateSummary CreateArchive(const CreateOptions& options, ByteSink& output, Terminal& terminal,
                            const CancelToken& cancel);
