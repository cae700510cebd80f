// The tool's commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

#include "extract/name_policy.h"
#include "lha/header.h"
#include "sfx_builder.h"

enum ExitStatus {
    kExitOk = 0,
    kExitFailed = 1,  // an entry failed, or the archive could not be read
    kExitUsage = 2,
    kExitInterrupted = 130,
};

// What every command that reads an archive takes.
struct ReadOptions {
    NameRules names = {0, GuessNameCodePage};  // --codepage sets names.codePage
    unsigned threads = 1;               // how many threads decode (1: as the stub does)
};

int ListCommand(const std::u16string& archive, const ReadOptions& options);
int TestCommand(const std::u16string& archive, const ReadOptions& options);
int ExtractCommand(const std::u16string& archive, const std::u16string& directory, bool verbose,
                   const ReadOptions& options);
int BuildCommand(const std::u16string& output, const std::u16string& stub,
                 const std::u16string& archive, const BuildOptions& options);

// Ctrl-C during test and extract acts like the abort button.
void InstallInterruptHandler();
