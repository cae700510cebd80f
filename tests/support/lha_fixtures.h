// Helpers that make test inputs: LHA entries built byte by byte, archives
// written by the independent Java encoder, settings blocks and whole SFX
// images, plus the file and process chores the tests share.
//
// Everything here is written for tests: failures of the environment (a file
// that cannot be written, a generator that fails) throw std::runtime_error, so
// that GoogleTest reports them with their reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivo_test {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- utilities

// The bytes of a string, without a terminator.
Bytes ToBytes(const std::string& text);
// a followed by b, c, ...
Bytes Concat(std::initializer_list<Bytes> parts);
// The first n bytes of data (all of it when n is larger).
Bytes Truncated(const Bytes& data, size_t n);
// n bytes of a fixed pseudo-random sequence chosen by seed: poorly
// compressible data that is the same on every run.
Bytes NoiseBytes(size_t n, uint32_t seed = 1);
// n bytes of text-like data with many repeats, so that every method finds
// matches and long runs of literals alike.
Bytes TextLikeBytes(size_t n, uint32_t seed = 1);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0), computed bit by
// bit here so that it checks the engine's table-driven one rather than
// repeating it.
uint16_t Crc16Arc(const uint8_t* data, size_t size);
uint16_t Crc16Arc(const Bytes& data);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

Bytes ReadFileBytes(const std::filesystem::path& file);
// Creates the parent folders as needed and replaces an existing file.
void WriteFileBytes(const std::filesystem::path& file, const Bytes& data);

// Regular files below root, keyed by their path relative to root with '/'
// separators.
std::map<std::string, Bytes> ReadTreeFiles(const std::filesystem::path& root);
// Every file and folder below root, relative, sorted; folders end in '/'.
std::vector<std::string> ListTree(const std::filesystem::path& root);

// Runs argv[0] (looked up in PATH) with the given arguments, standard input
// from /dev/null and standard output and error collected into *output when
// it is given. workDir, when not empty, is the child's current directory.
// Returns the exit status, 128 + signal number for a killed child, or 127
// when the program could not be started.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::string& workDir = "");
// True when name is an executable file in one of PATH's folders.
bool ToolAvailable(const std::string& name);

// Whether the build was configured with KIVO_REQUIRE_ALL_TESTS=ON, as CI is:
// then a test that cannot run because a tool or a system facility is
// missing fails, naming it, where it would otherwise be skipped, so that a
// machine without a reader cannot pass for one where everything was tried.
bool AllTestsRequired();
// For tests that try every reader that is installed: whether `tool` is.
// A missing one is passed over in silence, or, when all tests are required,
// recorded as a failure of the running test (which goes on with the rest).
bool PeerAvailable(const std::string& tool);

// Skips the running test for the reason given (streamed, like GTEST_SKIP),
// or fails it when all tests are required. Only for something missing from
// the machine; a test that is off on purpose (opt-in, sanitizer limits) uses
// GTEST_SKIP itself.
#define KIVO_SKIP_MISSING(why)                                                                    \
    do {                                                                                          \
        if (::kivo_test::AllTestsRequired()) GTEST_FAIL() << why << " (KIVO_REQUIRE_ALL_TESTS is on)"; \
        GTEST_SKIP() << why;                                                                      \
    } while (0)

// ------------------------------------------------- the Java reference encoder

// One entry for JavaArchive. Names use '/' between folders. The method must
// be one that libjlha-java encodes: -lh0- -lh1- -lh4- -lh5- -lh6- -lh7- -lzs-
// -lz5- -lz4- (lhasa agrees with it on these); it also writes -lh2- and -lh3-,
// but other LHA programs do not read those the same way. Levels 0 to 3.
// Levels 0 and 1 store the time as MS-DOS local time (2-second steps, in the
// time zone of the test process, which the generator inherits through TZ);
// level 2 stores it as it is.
struct JavaEntry {
    std::string name;
    Bytes data;
    std::string method = "-lh5-";
    int level = 2;
    int64_t time = 1000000000;  // seconds since 1970-01-01 UTC
    bool directory = false;     // a -lhd- entry; data and method are unused
};
JavaEntry JavaDirectory(const std::string& name, int level = 2, int64_t time = 1000000000);

// Whether LhaGen can run; when not, *why says what is missing.
bool JavaGeneratorAvailable(std::string* why = nullptr);
// The same for a test that adds Java-made archives to cases it runs anyway:
// like PeerAvailable, a failure of the running test when all are required.
bool JavaGeneratorPresent();
// The archive that LhaGen writes for the entries, in order, ended by the
// end-of-archive byte. nameEncoding is a Java charset for the stored names
// (e.g. "MS932"); empty keeps the library's ISO8859_1. Throws when the
// generator is unavailable or fails.
Bytes JavaArchive(const std::vector<JavaEntry>& entries, const std::string& nameEncoding = "");

// Use at the top of a test that needs the generator or lhasa.
#define KIVO_SKIP_WITHOUT_JAVA()                                                       \
    do {                                                                               \
        std::string kivoWhy_;                                                          \
        if (!::kivo_test::JavaGeneratorAvailable(&kivoWhy_))                           \
            KIVO_SKIP_MISSING("Java archive generator unavailable: " << kivoWhy_);     \
    } while (0)
#define KIVO_SKIP_WITHOUT_LHASA()                                                      \
    do {                                                                               \
        if (!::kivo_test::ToolAvailable("lhasa"))                                      \
            KIVO_SKIP_MISSING("lhasa is not installed (Debian package lhasa)");        \
    } while (0)

// ------------------------------------------------- hand-made entry headers

// MS-DOS date and time as stored in level 0 and 1 headers (time in the low
// 16 bits, date in the high 16 bits; seconds in 2-second steps).
uint32_t MakeDosTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// One extended header of a level 1 or 2 entry. The size written in front of
// it is data.size() + 3 unless declaredSize says otherwise.
struct LhaExtension {
    uint8_t type = 0;
    Bytes data;
    std::optional<uint16_t> declaredSize;
};

// Builds one LHA entry (header and the bytes after it) field by field. Every
// field has a sensible default; Build() fills in whatever was not forced:
// the header length, the level 0/1 checksum, the level-1 size that includes
// the extended headers, the level-2 header length and the header CRC of a
// 0x00 extension.
//
// Default: level 2, method -lh0-, no data, OS id 'M', attribute 0x20, time
// 2001-09-09 01:46:40 (Unix 1000000000 for level 2, that wall-clock time as
// MS-DOS time for levels 0 and 1), level 0 tail length 22, level 1 tail 25.
// The builder is a value: copy it to make variants of one entry.
//
// lhasa 0.3.1 accepts what this builds at levels 0, 1 and 2, and checks the
// level 0/1 checksum, the 0x00 header CRC and the data CRC. It does not take
// level-0 tails of 20 or 21, and it ignores 0x44/0x45 names (an entry named
// only by them has no name for lhasa).
class LhaHeaderBuilder {
public:
    // 0 and 2 have their own layouts; any other value is written with the
    // level-1 layout (as a reader that knows only 0, 1 and 2 takes it).
    LhaHeaderBuilder& Level(uint8_t level);
    LhaHeaderBuilder& Method(const std::string& id);  // exactly 5 characters

    // A file path with '/' between folders, stored the way LHA programs do:
    // level 0: the whole path in the base name with '\' separators; level 1:
    // the file name in the base name and the folders in a 0x02 extension;
    // level 2: 0x02 and 0x01 extensions. The 0x02 data ends with 0xFF and
    // uses 0xFF between folders. A path ending in '/' has no file name.
    // These extensions come before those added with Extension().
    LhaHeaderBuilder& Path(const std::string& path);
    // The name bytes of a level 0/1 base header, stored exactly (overrides
    // what Path puts there).
    LhaHeaderBuilder& BaseName(const std::string& bytes);

    // Stored data: the bytes follow the header as they are; originalSize and
    // the CRC are taken from them. Sets the method to -lh0- (Method() after
    // it may choose -lz4-).
    LhaHeaderBuilder& StoredData(const Bytes& original);
    // A directory entry: method -lhd-, no data, attribute 0x10; with
    // Path("dir/") for its name.
    LhaHeaderBuilder& Directory();
    // The bytes that follow the header (compressed data), as they are. Set
    // OriginalSize and Crc with it: by default they describe these bytes.
    LhaHeaderBuilder& Data(const Bytes& packed);

    // Forced field values; without them the builder computes them.
    LhaHeaderBuilder& OriginalSize(uint32_t size);
    // The compressed-size field as written (for level 1 it normally also
    // counts the extended headers).
    LhaHeaderBuilder& CompressedSizeField(uint32_t size);
    LhaHeaderBuilder& Crc(uint16_t crc);
    LhaHeaderBuilder& RawTime(uint32_t value);  // MS-DOS time (levels 0/1) or Unix seconds (level 2)
    LhaHeaderBuilder& Attribute(uint8_t attribute);
    LhaHeaderBuilder& OsId(uint8_t osId);
    LhaHeaderBuilder& Checksum(uint8_t checksum);      // levels 0/1: a wrong one on purpose
    LhaHeaderBuilder& HeaderLength(uint16_t length);   // the length field as written

    // Tail length r = h - n of a level 0 or 1 header: the bytes after the
    // name are the CRC, the OS id and zeros, cut to r - 20 bytes (level 0)
    // or r - 22 bytes (level 1, whose chain start follows). 20: no CRC, 22:
    // CRC only, 24 and more: CRC and OS id; 21 and 23 are malformed.
    LhaHeaderBuilder& Tail(int r);
    // Zero bytes after the extension chain inside a level-2 header.
    LhaHeaderBuilder& Padding(size_t bytes);

    // Extended headers, in chain order (levels 1 and 2).
    LhaHeaderBuilder& Extension(uint8_t type, const Bytes& data,
                                std::optional<uint16_t> declaredSize = std::nullopt);
    LhaHeaderBuilder& HeaderCrcExtension();                        // 0x00, filled in by Build
    LhaHeaderBuilder& NameExtension(const std::string& bytes);     // 0x01
    LhaHeaderBuilder& DirExtension(const std::string& bytes);      // 0x02, bytes as given
    LhaHeaderBuilder& AttributeExtension(uint16_t attribute);      // 0x40
    LhaHeaderBuilder& WindowsTimesExtension(uint64_t created, uint64_t modified,
                                            uint64_t accessed);    // 0x41, FILETIME units
    LhaHeaderBuilder& Utf16NameExtension(const std::u16string& name);  // 0x44
    LhaHeaderBuilder& Utf16DirExtension(const std::u16string& dir);    // 0x45
    LhaHeaderBuilder& CodePageExtension(uint32_t codePage);            // 0x46

    Bytes Header() const;  // the header alone (level 1: with its extensions)
    Bytes Entry() const;   // the header followed by the data

private:
    void SplitPath(std::string* baseName, std::vector<LhaExtension>* chain) const;

    uint8_t level_ = 2;
    std::string method_ = "-lh0-";
    std::optional<std::string> path_;
    std::optional<std::string> baseName_;
    Bytes data_;
    std::optional<uint32_t> originalSize_;
    std::optional<uint32_t> compressedSizeField_;
    std::optional<uint16_t> crc_;
    std::optional<uint32_t> rawTime_;
    uint8_t attribute_ = 0x20;
    uint8_t osId_ = 'M';
    std::optional<uint8_t> checksum_;
    std::optional<uint16_t> headerLength_;
    std::optional<int> tail_;
    size_t padding_ = 0;
    std::vector<LhaExtension> extensions_;
    std::vector<size_t> headerCrcIndexes_;  // into extensions_
};

// The byte that ends an archive.
Bytes EndOfArchive();
// The entries one after another, then the end-of-archive byte.
Bytes LhaArchive(std::initializer_list<Bytes> entries);

// ------------------------------------------------- settings block and image

// The size of the stub, where the settings block begins.
constexpr size_t kSettingsOffset = 38400;

// OPTION_ENABLED = 1, OPTION_WANTED = 2 in each option byte.
class SettingsBlockBuilder {
public:
    SettingsBlockBuilder& Marker(uint8_t marker);  // default 1; 0 makes the one-byte block
    SettingsBlockBuilder& Title(const std::u16string& title);
    SettingsBlockBuilder& ProgramFilesBase(uint8_t value);
    SettingsBlockBuilder& DefaultFolder(const std::u16string& folder);
    SettingsBlockBuilder& ShortcutTarget(const std::u16string& target);
    SettingsBlockBuilder& Options(uint8_t startMenu, uint8_t desktop, uint8_t sendTo);
    SettingsBlockBuilder& RunFile(const std::u16string& file);
    SettingsBlockBuilder& ShortcutName(const std::u16string& name);

    // Strings longer than 255 code units throw: the length byte cannot say so.
    Bytes Build() const;

private:
    uint8_t marker_ = 1;
    std::u16string title_;
    uint8_t programFilesBase_ = 0;
    std::u16string defaultFolder_;
    std::u16string shortcutTarget_;
    uint8_t startMenu_ = 0, desktop_ = 0, sendTo_ = 0;
    std::u16string runFile_;
    std::u16string shortcutName_;
};

// stub padded with zeros to kSettingsOffset, then settings, then archive.
// Throws when the stub is larger than kSettingsOffset.
Bytes MakeSfxImage(const Bytes& stub, const Bytes& settings, const Bytes& archive);
// A stub that carries a setup record (a .kivo section), its record pointing
// at `settingsAt` (0: right behind the stub, at a multiple of 8), then the
// settings and the archive. Throws when the stub has no record.
Bytes MakeRecordSfxImage(const Bytes& stub, const Bytes& settings, const Bytes& archive, uint32_t settingsAt = 0);

}  // namespace kivo_test
