// Running kivosfx as users run it, on archives written into a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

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

// Runs kivosfx with standard output and standard error apart.
inline int KivosfxSplit(const std::vector<std::string>& args, std::string* out, std::string* err,
                        const std::string& workDir = "") {
    static int serial = 0;
    std::filesystem::path errors =
        std::filesystem::temp_directory_path() / ("kivo-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$KIVO_STDERR\"", Tool()};
    argv.insert(argv.begin(), {"env", "KIVO_STDERR=" + errors.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    int status = kivo_test::RunCommand(argv, out ? out : &ignored, workDir);
    kivo_test::Bytes bytes = std::filesystem::exists(errors) ? kivo_test::ReadFileBytes(errors) : kivo_test::Bytes{};
    std::filesystem::remove(errors);
    if (err) err->assign(bytes.begin(), bytes.end());
    return status;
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

// A stand-in for the Windows stub: only its size and its two signatures
// matter to the tool, "MZ" at the start and "PE\0\0" where the MS-DOS
// header points. (The real stub's own bytes are checked with the stub
// itself.)
inline Bytes DummyStub(size_t size) {
    Bytes stub(size, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    const size_t pe = 0x80;
    stub[0x3C] = static_cast<uint8_t>(pe);
    stub[0x3D] = stub[0x3E] = stub[0x3F] = 0;
    stub[pe] = 'P';
    stub[pe + 1] = 'E';
    stub[pe + 2] = stub[pe + 3] = 0;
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
