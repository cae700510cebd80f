/*
 * Builds what goes before the archive in a self-extracting program, then copies the archive after
 * it. EncodeSettingsBlock turns BuildOptions into a marker byte, flag bytes and length-prefixed
 * UTF-16LE strings, and first checks the paths with CleanSettingPath. CheckStub tests a stub's
 * size and its MZ and PE signatures. LayOutSetup joins the stub, zero padding and the block, and
 * fills in the stub's setup record when StubRecordAt finds one. CopyArchive then streams the
 * archive to the output.
 */
#include "create/setup_file.h"

#include "base/platform.h"
#include "base/wide_string.h"
#include "create/le_bytes.h"
#include "extract/archive_file.h"

namespace {

// Writes one length byte, then each UTF-16 unit low byte first, so "ab" becomes 02 61 00 62 00. A
// string longer than kMaxSettingsText units leaves out untouched and puts its field and length in
// error.
bool PutField(std::vector<uint8_t>& out, const std::u16string& text, SettingsField field, SettingsBlockError& error) {
    if (text.size() > kMaxSettingsText) {
        error.field = field;
        error.length = text.size();
        return false;
    }
    out.push_back(static_cast<uint8_t>(text.size()));
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return true;
}

// The setup takes these paths only when they stay where they belong; a
// program that would skip its run step or shortcuts is not built.
bool InsidePath(const std::u16string& text, SettingsField field, bool singleName, SettingsBlockError& error) {
    WideString path;
    path.Assign(reinterpret_cast<const WideChar*>(text.c_str()), static_cast<uint32_t>(text.size()));
    // error.path and error.field are set on every call, success included, so after a failed chain
    // they name the check that failed.
    error.path = CleanSettingPath(path, singleName);
    error.field = field;
    return error.path == SettingPathProblem::kNone;
}

}  // namespace

std::vector<uint8_t> EncodeSettingsBlock(const BuildOptions& options, SettingsBlockError& error) {
    std::vector<uint8_t> out;
    if (!options.settings) {
        out.push_back(0);
        return out;
    }
    // A folder with a drive is absolute and used as it is; any other one is
    // joined to Program Files, and must stay below it.
    bool drive = options.folder.size() >= 2 && options.folder[1] == u':';
    // The checks run in order and stop at the first failure, which leaves error on that field. The
    // folder is checked only when it goes below Program Files without a drive: "C:\Tools" skips
    // the check, while "Tools" must pass it.
    if ((options.programFiles && !drive && !InsidePath(options.folder, SettingsField::kFolder, false, error)) ||
        !InsidePath(options.target, SettingsField::kTarget, false, error) ||
        !InsidePath(options.run, SettingsField::kRun, false, error) ||
        !InsidePath(options.shortcutName, SettingsField::kShortcutName, true, error)) {
        return {};
    }
    // Marker 1 means settings follow, as 0 above means none. The order of the pushes below is the
    // block's layout: title, Program Files flag, folder, target, three shortcut bytes, run,
    // shortcut name.
    out.push_back(1);
    // A failure returns an empty vector and throws away the bytes already pushed, so a caller
    // never sees part of a block.
    if (!PutField(out, options.title, SettingsField::kTitle, error)) return {};
    out.push_back(options.programFiles ? 1 : 0);
    if (!PutField(out, options.folder, SettingsField::kFolder, error)) return {};
    if (!PutField(out, options.target, SettingsField::kTarget, error)) return {};
    out.push_back(options.startMenu);
    out.push_back(options.desktop);
    out.push_back(options.sendTo);
    if (!PutField(out, options.run, SettingsField::kRun, error)) return {};
    if (!PutField(out, options.shortcutName, SettingsField::kShortcutName, error)) return {};
    return out;
}

// Searches the stub's own bytes through a MemorySource. The record that is found is thrown away
// and only its offset is kept.
bool StubRecordAt(const std::vector<uint8_t>& stub, size_t& at) {
    MemorySource source(stub.data(), stub.size());
    uint64_t found = 0;
    SetupRecord record;
    if (!FindSetupRecord(source, stub.size(), found, record)) return false;
    at = static_cast<size_t>(found);
    return true;
}

StubProblem CheckStub(const std::vector<uint8_t>& bytes, uint64_t size) {
    size_t recordAt = 0;
    // A stub larger than kFixedSettingsOffset must have been read in whole (size equals
    // bytes.size()) and carry a setup record. Without a record the block is placed at that fixed
    // offset, which such a stub would overlap.
    if (size > kMaxStubBytes ||
        (size > kFixedSettingsOffset && (size != bytes.size() || !StubRecordAt(bytes, recordAt)))) {
        return StubProblem::kTooLarge;
    }
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return StubProblem::kNoMz;
    // The MS-DOS header's last field says where the PE header is.
    if (bytes.size() < 0x40) return StubProblem::kShortDosHeader;
    // Reads the 32-bit little-endian offset at 0x3C: the bytes 80 00 00 00 point at 0x80.
    uint32_t at = static_cast<uint32_t>(bytes[0x3C]) | static_cast<uint32_t>(bytes[0x3D]) << 8 |
                  static_cast<uint32_t>(bytes[0x3E]) << 16 | static_cast<uint32_t>(bytes[0x3F]) << 24;
    // Widening to 64 bits keeps at + 4 from wrapping when the offset is near 0xFFFFFFFF.
    if (static_cast<uint64_t>(at) + 4 > bytes.size() || bytes[at] != 'P' || bytes[at + 1] != 'E' ||
        bytes[at + 2] != 0 || bytes[at + 3] != 0) {
        return StubProblem::kNoPe;
    }
    return StubProblem::kNone;
}

SetupHead LayOutSetup(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& block,
                      const BuildOptions& options) {
    SetupHead head;
    head.bytes = stub;
    if (StubRecordAt(stub, head.recordAt)) {
        // With a record, the block starts at the stub's end rounded up to 8: a 1001-byte stub puts
        // it at 1008.
        head.settingsAt = AlignUp(stub.size(), 8);
        SetupRecord record = {};
        for (uint32_t i = 0; i < sizeof record.magic; ++i) record.magic[i] = kSetupRecordMagic[i];
        record.settingsOffset = static_cast<uint32_t>(head.settingsAt);
        record.language = options.language;
        record.flags = options.flags;
        // The record is written into the copy in head.bytes at recordAt, so the caller's stub is
        // left as it was.
        WriteSetupRecord(record, head.bytes.data() + head.recordAt);
    } else {
        head.settingsAt = kFixedSettingsOffset;
    }
    // Pads with zeros up to settingsAt.
    head.bytes.resize(static_cast<size_t>(head.settingsAt), 0);
    size_t checksum = PeChecksumOffset(head.bytes);
    // The checksum field is zeroed before the block is appended. The checksum over the whole file
    // is worked out later, with this field zero.
    if (checksum != 0) SetLe32(head.bytes, checksum, 0);
    head.bytes.insert(head.bytes.end(), block.begin(), block.end());
    return head;
}

// Checks cancel before each piece, then reads up to 1 MiB and writes what came. A zero-byte read
// ends with kOk. A failed read stores the platform's last error code.
CopyResult CopyArchive(ByteSource& archive, ByteSink& output, const CancelToken& cancel, uint32_t& readError) {
    const uint32_t kPiece = 1u << 20;
    std::vector<uint8_t> piece(kPiece);
    for (;;) {
        if (cancel.Cancelled()) return CopyResult::kCancelled;
        int32_t got = archive.Read(piece.data(), kPiece);
        if (got < 0) {
            readError = PlatformLastErrorCode();
            return CopyResult::kReadFailed;
        }
        if (got == 0) return CopyResult::kOk;
        if (!output.Put(piece.data(), static_cast<uint32_t>(got))) return CopyResult::kWriteFailed;
    }
}
