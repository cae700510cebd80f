// What `kivosfx --help`, `kivosfx help CMD` and `kivosfx CMD --help` print.
// Every option a command takes is explained on its page; docs/kivosfx.1
// says the same (a test compares the two).
#pragma once

#include <string>

// The overview: the commands and the options that stand before them.
const char* OverviewHelp();
// A command's page, or null when there is no such command.
const char* CommandHelp(const std::string& command);
// "kivosfx 1.0.0" and the licence.
std::string VersionText();
