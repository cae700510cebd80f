// What `test` and `extract` tell the user about each entry, in plain
// English, from the engine's typed outcomes: both say the same about the
// same entry.
#pragma once

#include <string>

#include "extract/extraction.h"
#include "folder_times.h"
#include "terminal.h"

// Why an entry failed (or was left alone), naming the file; empty for kOk.
std::string DescribeOutcome(const EntryHeader& header, const WideString& path, const EntryResult& result);
// Why a header could not be read.
std::string DescribeHeaderStatus(HeaderStatus status);
// The method id as it stands in the header, unprintable bytes as '?'.
std::string MethodText(const uint8_t method[5]);

// What `test` and `extract` say as entries go by: a failure names the entry
// and the reason; a good entry says nothing (with -v, extract prints its
// path); the counts are for the line at the end.
class ToolObserver final : public ExtractionObserver {
public:
    enum class Mode { kTest, kExtract };
    ToolObserver(Terminal& terminal, Mode mode, bool verbose) : terminal_(terminal), mode_(mode), verbose_(verbose) {}
    // Extract: whether the engine removes a file whose CRC-16 does not match
    // (ExtractionOptions::removeDamaged) or keeps it (--keep-damaged); the
    // message says which, and why a removal failed.
    void DamagedFilesRemoved(bool removed) { removeDamaged_ = removed; }

    void EntryStarting(const EntryHeader& header, const WideString& path) override;
    uint64_t Progress(uint64_t done, uint64_t total) override;
    void EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& result) override;

    uint64_t handled() const { return handled_; }
    uint64_t kept() const { return kept_; }          // left as they were (-k)
    uint64_t unchecked() const { return unchecked_; }  // whole, but with no CRC-16 to check them by
    // Folders made (or found) are remembered there, to have their times
    // and modes set at the end.
    void RememberFolders(FolderTimes* folders) { folders_ = folders; }

private:
    Terminal& terminal_;
    Mode mode_;
    bool verbose_;
    bool removeDamaged_ = false;
    std::string name_;
    uint64_t handled_ = 0;
    uint64_t kept_ = 0;
    uint64_t unchecked_ = 0;
    FolderTimes* folders_ = nullptr;
};
