// The tool's side of a terminal: messages on standard error, and a progress
// bar there when it is a terminal.
#pragma once

#include <cstdio>
#include <string>

#include "base/wide_string.h"

// A name as it may be shown: control characters (which could move the
// cursor, clear the line or hide the rest) become visible escapes.
std::string Printable(const std::string& utf8);
std::string Printable(const WideString& text);

class Terminal {
public:
    explicit Terminal(FILE* errors = stderr);
    ~Terminal();

    // "kivosfx: " and the text, on its own line.
    void Message(const std::string& text);
    // A line on standard output.
    void Line(const std::string& text);
    // The bar for `done` of `total` bytes with the current entry's name.
    void Bar(uint64_t done, uint64_t total, const std::string& name);
    // Takes the bar off the line before other output.
    void ClearBar();
    int messages() const { return messages_; }

private:
    FILE* errors_;
    bool showBar_;
    bool barDrawn_ = false;
    int messages_ = 0;
};
