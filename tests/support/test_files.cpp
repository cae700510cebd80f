// File, process and checksum chores shared by the tests.
#include "lha_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kivo_test {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Appends the parts in the order given; an empty list gives empty bytes.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Clamps n to the data's size, so a cut past the end copies everything: with 10 bytes and n = 9999
// all 10 come back.
Bytes Truncated(const Bytes& data, size_t n) {
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(n, data.size())));
}

namespace {
// xorshift32: tiny, and the same sequence on every platform.
uint32_t NextRandom(uint32_t& state) {
    // A zero state stays zero forever, which is why callers turn a zero seed into 1.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
}  // namespace

Bytes NoiseBytes(size_t n, uint32_t seed) {
    uint32_t state = seed ? seed : 1;
    Bytes out(n);
    // Keeps the top 8 bits of each draw as the byte.
    for (uint8_t& b : out) b = static_cast<uint8_t>(NextRandom(state) >> 24);
    return out;
}

Bytes TextLikeBytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {
        "the ", "archive ", "entry ", "header ", "data ", "of ", "and ", "window ",
        "match ", "length ", "position ", "table ", "\n", "code ", "LHA ", "0123456789 ",
    };
    uint32_t state = seed ? seed : 1;
    Bytes out;
    out.reserve(n + 16);
    // The last word may run past n by up to 10 bytes (the longest word is 11); the reserve of n +
    // 16 covers that, and the resize below trims to exactly n.
    while (out.size() < n) {
        uint32_t r = NextRandom(state);
        // About one draw in eight (low three bits zero) adds a single byte from the top bits
        // instead of a word.
        if ((r & 7) == 0) {
            out.push_back(static_cast<uint8_t>(r >> 24));  // an odd byte now and then
        } else {
            // Bits 8 and up pick one of the 16 words.
            const char* word = kWords[(r >> 8) % (sizeof kWords / sizeof kWords[0])];
            out.insert(out.end(), word, word + std::strlen(word));
        }
    }
    out.resize(n);
    return out;
}

// CRC-16/ARC: start 0, reflected polynomial 0xA001, no final xor; "123456789" gives 0xBB3D.
uint16_t Crc16Arc(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

uint16_t Crc16Arc(const Bytes& data) { return Crc16Arc(data.data(), data.size()); }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kivo-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, nul-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary directory from " + pattern + ": " + std::strerror(errno));
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // Every error is swallowed so the destructor never throws.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so that
    // everything can go.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Each directory is made writable before the iterator descends into it, so its children
        // can be removed; symlinks are skipped so nothing outside the tree is touched.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

Bytes ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return data;
}

void WriteFileBytes(const fs::path& file, const Bytes& data) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing first makes a failed final flush show in the stream state checked next.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::map<std::string, Bytes> ReadTreeFiles(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // Keys are paths relative to root with forward slashes, such as "sub/a.txt".
        if (item.is_regular_file()) files[item.path().lexically_relative(root).generic_string()] = ReadFileBytes(item.path());
    }
    return files;
}

std::vector<std::string> ListTree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = item.path().lexically_relative(root).generic_string();
        // A trailing slash marks directories, e.g. "d/"; after sorting, "d/" comes before "sub/"
        // and "sub/a.txt".
        if (item.is_directory()) name += '/';
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output, const std::string& workDir) {
    if (argv.empty()) throw std::invalid_argument("RunCommand needs a program");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program; the copies dup2 makes on 1 and 2
    // do not carry the flag, so they survive exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on: the test may have threads.
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        // 127 reports both a failed chdir and a failed exec.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file.
    close(pipeFds[1]);
    std::string collected;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            collected.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = collected;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal is returned as 128 plus its number, as shells do: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

bool ToolAvailable(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to this default list.
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last element, after a trailing colon, still be checked.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // An empty element means the current folder: in "/bin::/usr/bin" the middle one tests
        // "./name".
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

#ifndef KIVO_REQUIRE_ALL_TESTS
#define KIVO_REQUIRE_ALL_TESTS 0
#endif

bool AllTestsRequired() { return KIVO_REQUIRE_ALL_TESTS != 0; }

bool PeerAvailable(const std::string& tool) {
    if (ToolAvailable(tool)) return true;
    // The test is marked failed, yet false is still returned so the caller skips its work.
    if (AllTestsRequired()) ADD_FAILURE() << tool << " is not installed (KIVO_REQUIRE_ALL_TESTS is on)";
    return false;
}

}  // namespace kivo_test
