// Running kivosfx as users run it, on archives written into a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_shorthands.h"
#include "foreign_files.h"
#include "lha_fixtures.h"

namespace tool_test {

using kivo_test::Bytes;

// The program under test: the one built with the tests, or another build
// named by KIVO_TOOL_UNDER_TEST (an older one, to see which tests catch what).
inline const std::string& Tool() {
    static const std::string path = std::getenv("KIVO_TOOL_UNDER_TEST") ? std::getenv("KIVO_TOOL_UNDER_TEST")
                                                                        : KIVOSFX_BINARY;
    return path;
}

// Runs kivosfx; standard output and error together in *output.
inline int Kivosfx(const std::vector<std::string>& args, std::string* output = nullptr,
                   const std::string& workDir = "") {
    std::vector<std::string> argv = {Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return kivo_test::RunCommand(argv, output ? output : &ignored, workDir);
}

// Runs kivosfx under `sh -c` so that the shell can set limits first, e.g.
// "ulimit -f 8".
inline int KivosfxAfter(const std::string& shellSetup, const std::vector<std::string>& args, std::string* output) {
    std::string script = shellSetup + "; exec \"$0\" \"$@\"";
    std::vector<std::string> argv = {"sh", "-c", script, Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kivo_test::RunCommand(argv, output);
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How many lines contain `part`.
inline int CountLines(const std::string& text, const std::string& part) {
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

// A stand-in for the Windows stub: only its size and first bytes matter to
// the tool. (The real stub's own bytes are checked with the stub itself.)
inline Bytes DummyStub(size_t size) {
    Bytes stub(size, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

class ToolTest : public ::testing::Test {
protected:
    kivo_test::TempDir dir;
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Writes the bytes as `name` in the work folder and returns its path.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        kivo_test::WriteFileBytes(dir / name, bytes);
        return Path(name);
    }
    void SetUp() override { setenv("TZ", "UTC0", 1); }
};

}  // namespace tool_test
