// What the engine asks of the program around it. The Windows stub answers with
// message boxes and window messages; the command-line tool with the terminal.
#pragma once

#include "common/types.h"

class ExtractionHost {
public:
    // The entry about to be extracted (its path as the header gives it).
    virtual void ShowEntryName(const WideChar* path) = 0;
    // A new progress position in percent (it may pass 100 near the end).
    virtual void SetProgressPosition(uint32_t position) = 0;
    // The system's text for the calling thread's last error; exclamation icon,
    // no caption.
    virtual void ShowLastError() = 0;
    // A fixed warning text; exclamation icon, no caption.
    virtual void ShowWarning(const WideChar* text) = 0;
    // An error text with a caption; error icon.
    virtual void ShowError(const WideChar* text, const WideChar* caption) = 0;
    // The worker has ended, by abort or not; called once, last.
    virtual void ReportEnd(bool aborted) = 0;

protected:
    ~ExtractionHost() {}
};
