// The tool's commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

#include "create/create.h"
#include "create/setup_file.h"
#include "create/version_resource.h"
#include "extract/name_policy.h"
#include "lha/header.h"

enum ExitStatus {
    kExitOk = 0,
    kExitFailed = 1,  // an entry failed, the archive could not be read, build refused
    kExitUsage = 2,
    kExitInterrupted = 130,
};

// What every command that reads an archive takes.
struct ReadOptions {
    NameRules names = {0, GuessNameCodePage};  // --codepage sets names.codePage
    unsigned threads = 1;               // how many threads decode (1: as the stub does)
};

// The choices of `extract`.
struct ExtractChoices {
    std::u16string directory;              // empty: the current folder
    bool verbose = false;                  // -v: each path as written
    bool keepExisting = false;             // -k
    bool keepDamaged = false;              // --keep-damaged: a file whose CRC-16 fails stays
    bool force = false;                    // --force: no check of the free space
    bool exactModes = false;               // -p: permission bits without the umask
    uint32_t stripComponents = 0;          // levels taken off the front of each path
    std::vector<std::u16string> patterns;  // empty: every entry
};

// What `create` and `build PATH...` take besides CreateOptions.
struct CreateExtras {
    std::vector<std::u16string> excludes;  // --exclude, and the lines of --exclude-from files
    bool verbose = false;                  // -v: each entry as it is stored
    bool quiet = false;                    // --quiet: neither those lines nor the summary
    bool toErrors = false;                 // the archive goes to standard output: lines go to standard error
};

// Where `build` takes its archive from, and where the result goes.
struct BuildInput {
    std::u16string output;
    std::u16string stub;     // empty: found beside the tool
    std::u16string archive;  // --archive; empty: made from `create`
    CreateOptions create;    // the files, when there is no --archive
    CreateExtras extras;
    unsigned threads = 1;    // for checking the archive
    bool unchecked = false;  // --unchecked: entries that would fail are no reason to refuse
    VersionTexts version;    // the identity options but --icon; OriginalFilename comes from `output`
    std::u16string icon;     // --icon; empty: the stub's own
};

// `patterns` empty: every entry.
int ListCommand(const std::u16string& archive, const std::vector<std::u16string>& patterns,
                const ReadOptions& options, bool json);
int TestCommand(const std::u16string& archive, const std::vector<std::u16string>& patterns,
                const ReadOptions& options);
int ExtractCommand(const std::u16string& archive, const ExtractChoices& choices, const ReadOptions& options);
int CatCommand(const std::u16string& archive, const std::vector<std::u16string>& paths,
               const ReadOptions& options);
int BuildCommand(const BuildInput& input, const BuildOptions& options);
int CreateCommand(const std::u16string& output, const CreateOptions& options, const CreateExtras& extras);

// Ctrl-C during a command acts like the abort button; so do SIGTERM and
// SIGHUP where there are such signals.
void InstallInterruptHandler();
// A command's status, told apart by the signal that stopped it, as shells
// show a process ended by one: 128 + its number (130 for Ctrl-C).
int InterruptedExitStatus(int status);
