// What the archive-creation tests share: a tree of files made on disk,
// CreateArchive run into memory with its messages kept, and the tests' own
// reader of level-2 headers.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory_sink.h"
#include "create/archive_writer.h"
#include "create/create.h"
#include "header_parser.h"
#include "lha_fixtures.h"
#include "commands.h"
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

// Memory that can go back, as a file can: the writer then reads a large
// entry once and puts its header right afterwards.
class RewritableSink final : public ByteSink, public ArchiveRewriter {
public:
    bool Put(const uint8_t* data, uint32_t count) override {
        size_t over = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - at_));
        std::copy(data, data + over, bytes.begin() + static_cast<std::ptrdiff_t>(at_));
        bytes.insert(bytes.end(), data + over, data + count);
        at_ += count;
        return true;
    }
    bool MoveTo(uint64_t at) override {
        if (at > bytes.size()) return false;
        at_ = at;
        return true;
    }
    Bytes bytes;

private:
    uint64_t at_ = 0;
};

// CreateArchive with the messages caught; directory/paths as in options.
// Written as `kivosfx create -o FILE` writes, into memory that can go back
// (options.rewriter is set to it).
// Quiet unless extras say otherwise: the summary would go to stdout.
inline CreateExtras QuietExtras() {
    CreateExtras extras;
    extras.quiet = true;
    return extras;
}
Created CreateInMemory(const CreateOptions& options, const CreateExtras& extras = QuietExtras());

// The tests' one header parser (tests/support/header_parser.h).
using kivo_test::Extension;
using kivo_test::ParseArchive;
using kivo_test::ParsedEntry;

// Runs a program; output and error together.
int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& workDir = "");

// UTF-8 text in code page 932 by iconv, "" when it has no form there.
std::string ToShiftJis(const std::string& utf8);

}  // namespace create_test
