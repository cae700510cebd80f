// What `test` and `extract` tell the user about each entry, in plain
// English, from the engine's typed outcomes: both say the same about the
// same entry.
#pragma once

#include <string>

#include "extract/extraction.h"
#include "terminal.h"

// Why an entry failed (or was left alone), naming the file; empty for kOk.
std::string DescribeOutcome(const EntryHeader& header, const WideString& path, const EntryResult& result);
// Why a header could not be read.
std::string DescribeHeaderStatus(HeaderStatus status);
// The method id as it stands in the header, unprintable bytes as '?'.
std::string MethodText(const uint8_t method[5]);

class ToolObserver final : public ExtractionObserver {
public:
    enum class Mode { kTest, kExtract };
    ToolObserver(Terminal& terminal, Mode mode, bool verbose) : terminal_(terminal), mode_(mode), verbose_(verbose) {}

    void EntryStarting(const EntryHeader& header, const WideString& path) override;
    uint64_t Progress(uint64_t done, uint64_t total) override;
    void EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& result) override;

    uint64_t handled() const { return handled_; }

private:
    Terminal& terminal_;
    Mode mode_;
    bool verbose_;
    std::string name_;
    uint64_t handled_ = 0;
};
