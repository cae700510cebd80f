// What `kivosfx --help`, `kivosfx help CMD` and `kivosfx CMD --help` print.
// A page is its own words around the options the option table gives it
// (tool/cli.cpp), so that a page cannot list an option the program does
// not take; docs/kivosfx.1 and the bash completion are held to the pages
// by a test.
#pragma once

#include <string>
#include <vector>

// One option as a page lists it.
struct OptionHelp {
    std::string label;  // "-j, --jobs=N", "    --json", "-1 ... -9"
    const char* text;   // one paragraph: the page wraps it
    int section;        // which of the page's option lists it goes under
};

// The overview: the commands and the options that stand before them.
const char* OverviewHelp();
bool IsCommand(const std::string& name);
// Every command's name, in the overview's order.
std::vector<std::string> CommandNames();
// A command's page with `options` laid out under its headings, in the
// order given; "" when there is no such command.
std::string CommandHelp(const std::string& command, const std::vector<OptionHelp>& options);
// "kivosfx 1.0.0" and the licence.
std::string VersionText();
