// The engine's host for a terminal: messages on standard error, a progress bar
// when standard error is a terminal.
#pragma once

#include <cstdio>
#include <string>

#include "app/host.h"

class TerminalHost : public ExtractionHost {
public:
    // `listNames`: print each entry's name on standard output.
    TerminalHost(bool listNames, FILE* errors = stderr);
    ~TerminalHost();

    void ShowEntryName(const WideChar* path) override;
    void SetProgressPosition(uint32_t position) override;
    void ShowLastError() override;
    void ShowWarning(const WideChar* text) override;
    void ShowError(const WideChar* text, const WideChar* caption) override;
    void ReportEnd(bool aborted) override;

    bool ended() const { return ended_; }
    bool aborted() const { return aborted_; }
    int messages() const { return messages_; }
    // Prints a message of the tool's own on standard error.
    void Message(const std::string& text);
    // Takes the progress bar off the line before other output.
    void ClearBar();

private:
    void DrawBar();

    bool listNames_;
    FILE* errors_;
    bool showBar_;
    bool barDrawn_ = false;
    uint32_t position_ = 0;
    std::string name_;
    bool ended_ = false;
    bool aborted_ = false;
    int messages_ = 0;
};
