// The tool's commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

#include "sfx_builder.h"

enum ExitStatus {
    kExitOk = 0,
    kExitFailed = 1,       // an entry failed, or the archive could not be read
    kExitUsage = 2,
    kExitInterrupted = 130,
};

int ListCommand(const std::u16string& archive);
// `threads`: how many threads decode (1: everything on one, like the stub).
int TestCommand(const std::u16string& archive, unsigned threads);
int ExtractCommand(const std::u16string& archive, const std::u16string& directory, bool verbose,
                   unsigned threads);
int BuildCommand(const std::u16string& output, const std::u16string& stub,
                 const std::u16string& archive, const BuildOptions& options);

// Ctrl-C during test and extract acts like the abort button.
void InstallInterruptHandler();
