// A self-extracting program's bytes: the stub, the settings block right
// behind it (where the stub's setup record says), then the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "create/pe_image.h"
#include "extract/paths.h"
#include "extract/settings.h"

struct BuildOptions {
    bool settings = true;  // false: the block is the single marker byte 0
    std::u16string title;
    bool programFiles = false;
    std::u16string folder;
    std::u16string target;
    uint8_t startMenu = 0;
    uint8_t desktop = 0;
    uint8_t sendTo = 0;
    std::u16string run;
    std::u16string shortcutName;
    // Not in the settings block: written into the stub's setup record.
    uint8_t language = kLanguageAuto;  // SetupLanguage
    uint8_t flags = 0;                 // kSetupFlag* bits
};

// The block's strings, each with a one-byte length.
enum class SettingsField : uint8_t { kTitle, kFolder, kTarget, kRun, kShortcutName };

struct SettingsBlockError {
    SettingsField field = SettingsField::kTitle;
    size_t length = 0;  // its UTF-16 units; at most kMaxSettingsText fit
    // Not kNone: the run file, the shortcuts' target or name, or a folder
    // below Program Files, would lead out of where it belongs.
    SettingPathProblem path = SettingPathProblem::kNone;
};

static const size_t kMaxSettingsText = 255;

// The settings block's bytes; empty with `error` set when a string is longer
// than its length byte can say, or a path in it is not inside the
// destination (CleanSettingPath; the folder only below Program Files).
std::vector<uint8_t> EncodeSettingsBlock(const BuildOptions& options, SettingsBlockError& error);

// Why bytes cannot start a self-extracting program.
enum class StubProblem : uint8_t {
    kNone,
    kTooLarge,         // larger than kMaxStubBytes, or larger than kFixedSettingsOffset with no
                       // setup record
    kNoMz,             // does not start with "MZ"
    kShortDosHeader,   // ends inside its MS-DOS header
    kNoPe,             // no "PE\0\0" where the MS-DOS header points
};

// Far more than a stub with any identity takes; a larger file was named by
// mistake and is not read into memory.
static const uint64_t kMaxStubBytes = 16u << 20;

// `size` is the whole file's; the bytes are its start (at least as far as
// the PE signature when it fits).
StubProblem CheckStub(const std::vector<uint8_t>& bytes, uint64_t size);

// Where the setup record is in a stub's bytes (its section's first byte);
// false when the stub carries none.
bool StubRecordAt(const std::vector<uint8_t>& stub, size_t& at);

// What goes before the archive. A stub with a setup record: the stub, zeros
// to the next multiple of 8, the settings block, and the record filled in
// (where the block starts, the language and flags of `options`). One
// without: the stub, zeros up to kFixedSettingsOffset (CheckStub refused a
// larger one), the block. A real image's checksum field is zero in it: the
// checksum covers the whole file and is put in at the end
// (SetupChecksumOffset).
struct SetupHead {
    std::vector<uint8_t> bytes;
    uint64_t settingsAt = 0;
    size_t recordAt = 0;  // 0: the stub has no record
};
SetupHead LayOutSetup(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& block, const BuildOptions& options);

// Where the head's checksum goes, or 0 when the stub is no image that has one.
inline size_t SetupChecksumOffset(const std::vector<uint8_t>& head) { return PeChecksumOffset(head); }

// Passes bytes on, adding up the image checksum of everything that went
// through: with the head first, that of the whole setup file.
class ChecksumSink final : public ByteSink {
public:
    explicit ChecksumSink(ByteSink& next) : next_(next) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        if (!next_.Put(bytes, count)) return false;
        sum_.Add(bytes, count);
        return true;
    }
    uint32_t Error() const override { return next_.Error(); }
    uint32_t Checksum() const { return sum_.Finish(); }

private:
    ByteSink& next_;
    PeChecksum sum_;
};

enum class CopyResult : uint8_t { kOk, kReadFailed, kWriteFailed, kCancelled };

// An archive's bytes as they are, in pieces (a multi-gigabyte archive goes
// through too). After kReadFailed, readError holds the system's code; after
// kWriteFailed the sink's Error() says why.
CopyResult CopyArchive(ByteSource& archive, ByteSink& output, const CancelToken& cancel, uint32_t& readError);
