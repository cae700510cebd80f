// The command line of kivosfx.
#pragma once

#include <string>
#include <vector>

// Runs the tool with its arguments (without the program name); the result is
// the exit status.
int RunKivosfx(const std::vector<std::u16string>& args);
