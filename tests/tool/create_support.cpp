/*
 * Builds test trees on disk with fixed modification times, runs CreateArchiveReported into memory
 * with the terminal's messages caught, runs outside programs, and converts UTF-8 names to code
 * page 932 with iconv. MakeTree writes every item first and only then sets the times through
 * SetTime, deepest item first. CreateInMemory hands a copy of the caller's options to the creator
 * with its rewriter pointed at its own RewritableSink, so the writer can go back over bytes it has
 * already put. The archive and the messages both come back in one Created value.
 */
#include "create_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "create_report.h"
#include "terminal.h"

namespace create_test {

// Access and modification time both get the same whole second. AT_SYMLINK_NOFOLLOW sets the times
// of a link itself rather than those of its target. A failure throws, so a tree with wrong times
// never reaches a test's checks.
void SetTime(const fs::path& path, int64_t unixTime) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixTime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + path.string());
    }
}

void MakeTree(const fs::path& root, const std::vector<TreeItem>& items) {
    fs::create_directories(root);
    for (const TreeItem& item : items) {
        // A trailing '/' marks a folder; create_directories also makes any missing parents, so a
        // folder may be listed after its own contents.
        if (!item.path.empty() && item.path.back() == '/') {
            fs::create_directories(root / item.path);
        } else {
            kivo_test::WriteFileBytes(root / item.path, item.data);
        }
    }
    // Deepest first: setting a file's time does not touch its folder's.
    for (auto it = items.rbegin(); it != items.rend(); ++it) SetTime(root / it->path, it->time);
}

// Messages go to an anonymous temporary file; the inner block ends the Terminal, sink and token
// before that file is read back.
Created CreateInMemory(const CreateOptions& options, const CreateExtras& extras) {
    Created out;
    FILE* messages = tmpfile();
    if (!messages) throw std::runtime_error("tmpfile failed");
    {
        Terminal terminal(messages);
        RewritableSink sink;
        CancelToken cancel;
        // The caller's options are copied, so pointing rewriter at this call's own sink leaves
        // them untouched.
        CreateOptions rewritable = options;
        rewritable.rewriter = &sink;
        out.summary = CreateArchiveReported(rewritable, extras, sink, terminal, cancel);
        out.archive = std::move(sink.bytes);
    }
    // Flushed and rewound so that fread starts at the first message written.
    std::fflush(messages);
    std::rewind(messages);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, messages)) > 0) out.messages.append(buffer, got);
    std::fclose(messages);
    return out;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& workDir) {
    return kivo_test::RunCommand(argv, output, workDir);
}

// The output buffer is twice the input plus 4 bytes: a character in code page 932 takes at most
// two bytes and never more than its UTF-8 form, so "ソ" (3 bytes in UTF-8) becomes 2. iconv returns
// -1 for a character with no form there; any other nonzero count is taken as a failure too, and
// both give "". An empty input also comes back as "".
std::string ToShiftJis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // A system whose iconv has no CP932 gives the same "" as a name without a form.
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = &out[0];
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc != 0) return "";
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace create_test
