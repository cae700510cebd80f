// What the archive-creation tests share: a tree of files made on disk,
// CreateArchive run into memory with its messages kept, and a reader of
// level-2 headers of the tests' own, independent of the engine's.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory_sink.h"
#include "create/create.h"
#include "lha_fixtures.h"
#include "tool_text.h"

namespace create_test {

using kivo_test::Bytes;
namespace fs = std::filesystem;

// One file or folder of a test tree; a path ending in '/' is a folder.
struct TreeItem {
    std::string path;
    Bytes data;
    int64_t time = 1500000000;
};

// Writes the items below root (folders first, times last so that writing a
// file does not change its folder's time afterwards).
void MakeTree(const fs::path& root, const std::vector<TreeItem>& items);
void SetTime(const fs::path& path, int64_t unixTime);

struct Created {
    CreateSummary summary;
    Bytes archive;
    std::string messages;  // what the terminal was told
};

// CreateArchive with the messages caught; directory/paths as in options.
Created CreateInMemory(const CreateOptions& options);

// One extension of a parsed header.
struct Extension {
    uint8_t type;
    Bytes data;
};

// An entry as the tests read it: the base fields and every extension, in
// order, with the header CRC checked here.
struct ParsedEntry {
    std::string method;
    uint64_t compressedSize = 0;
    uint64_t originalSize = 0;
    uint32_t time = 0;
    uint8_t attribute = 0;
    uint8_t level = 0;
    uint16_t crc = 0;
    uint8_t osId = 0;
    bool headerCrcOk = false;
    std::vector<Extension> extensions;
    Bytes data;  // compressed bytes

    const Extension* Find(uint8_t type) const;
    // The path from the UTF-16 extensions when present, else the narrow ones
    // read as UTF-8 (only meaningful for plain ASCII and UTF-8 names).
    std::string Utf8Path() const;
};

// Parses a whole archive; failures are test failures.
std::vector<ParsedEntry> ParseArchive(const Bytes& archive);

// Runs a program; output and error together.
int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& workDir = "");

// UTF-8 text in code page 932 by iconv, "" when it has no form there.
std::string ToShiftJis(const std::string& utf8);

}  // namespace create_test
