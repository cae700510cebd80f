// Runs one entry's data through ExtractEntryData from a real archive file
// into a real output file, and hands back what was written and shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lha/decoder.h"

namespace kivo_decode_test {

using Bytes = std::vector<uint8_t>;

struct EntryOptions {
    // progress.total and progress.done; total 0 shows no progress at all.
    uint32_t progressTotal = 0;
    uint32_t progressDone = 0;
    // Clears the abort flag when the host is shown this position.
    int64_t abortAtPosition = -1;
    // Writes to /dev/full, where every write fails with ENOSPC.
    bool failingOutput = false;
    // Bytes of the archive file after the entry's compressed data: they
    // belong to the next entry and must never be decoded.
    Bytes trailing;
};

struct EntryRun {
    Bytes output;  // what reached the output file
    EntryDataResult result;
    std::vector<uint32_t> positions;  // progress positions shown, in order
    bool currentOutputSet = false;    // app.currentOutput named the file
};

EntryRun RunEntry(uint32_t methodIndex, const Bytes& compressed, uint32_t originalSize,
                  const EntryOptions& options = EntryOptions());

// The CRC-16 that ExtractEntryData must report for these bytes.
uint16_t Crc16(const Bytes& bytes);

}  // namespace kivo_decode_test
