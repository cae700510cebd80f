// A host that remembers what the engine told it, for assertions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "extract/host.h"
#include "base/wide_string.h"
#include "base/platform.h"

struct RecordingHost : ExtractionHost {
    std::vector<std::u16string> names;
    std::vector<uint32_t> positions;
    std::vector<std::u16string> warnings;
    std::vector<std::u16string> errors;     // text of ShowError
    std::vector<std::u16string> captions;   // caption of ShowError
    std::vector<std::u16string> lastErrors; // system texts shown
    int ends = 0;
    bool aborted = false;
    // Called on every progress position, e.g. to press "abort" mid-entry.
    std::function<void(uint32_t)> onProgress;

    void ShowEntryName(const WideChar* path) override { names.push_back(path); }
    void SetProgressPosition(uint32_t position) override {
        positions.push_back(position);
        if (onProgress) onProgress(position);
    }
    void ShowLastError() override {
        WideString text;
        PlatformLastErrorText(text);
        lastErrors.push_back(text.Text());
    }
    void ShowWarning(const WideChar* text) override { warnings.push_back(text); }
    void ShowError(const WideChar* text, const WideChar* caption) override {
        errors.push_back(text);
        captions.push_back(caption);
    }
    void ReportEnd(bool wasAborted) override {
        ++ends;
        aborted = wasAborted;
    }
};
