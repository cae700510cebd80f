#include "extract/settings.h"

#include "base/folder_helpers.h"
#include "extract/paths.h"

const WideChar kDefaultTitle[] = u"Kivo SFX";

namespace {

bool ReadExactly(ByteSource& source, uint8_t* into, uint32_t count) {
    while (count > 0) {
        int32_t got = source.Read(into, count);
        if (got <= 0) return false;
        into += got;
        count -= static_cast<uint32_t>(got);
    }
    return true;
}

bool ReadExactByte(ByteSource& file, uint8_t& value) { return ReadExactly(file, &value, 1); }

// A length byte followed by that many UTF-16 units, little-endian like the
// hosts this runs on, so they go straight into the string.
bool ReadField(ByteSource& file, WideString& out) {
    uint8_t length;
    if (!ReadExactByte(file, length)) return false;
    out.Resize(length + 1u);
    return ReadExactly(file, reinterpret_cast<uint8_t*>(out.text), 2u * length);
}

uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe(uint8_t* p, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool ReadSetupRecord(const uint8_t* bytes, SetupRecord& record) {
    for (uint32_t i = 0; i < sizeof record.magic; ++i) {
        if (bytes[i] != kSetupRecordMagic[i]) return false;
        record.magic[i] = bytes[i];
    }
    record.settingsOffset = Le32(bytes + 8);
    record.digest = Le32(bytes + 12);
    record.digestSize = Le32(bytes + 16) | static_cast<uint64_t>(Le32(bytes + 20)) << 32;
    record.language = bytes[24];
    record.flags = bytes[25];
    for (uint32_t i = 0; i < sizeof record.reserved; ++i) record.reserved[i] = bytes[26 + i];
    return true;
}

void WriteSetupRecord(const SetupRecord& record, uint8_t* bytes) {
    for (uint32_t i = 0; i < sizeof record.magic; ++i) bytes[i] = record.magic[i];
    PutLe(bytes + 8, record.settingsOffset, 4);
    PutLe(bytes + 12, record.digest, 4);
    PutLe(bytes + 16, record.digestSize, 8);
    bytes[24] = record.language;
    bytes[25] = record.flags;
    for (uint32_t i = 0; i < sizeof record.reserved; ++i) bytes[26 + i] = record.reserved[i];
}

bool ReadSettings(SfxSettings& settings, ByteSource& file) {
    uint8_t marker;
    if (!ReadExactByte(file, marker)) return false;
    WideString& folder = settings.storedFolder;
    if (marker != 0) {
        uint8_t options[3];
        if (!ReadField(file, settings.title) || !ReadExactByte(file, settings.programFilesBase) ||
            !ReadField(file, folder) || !ReadField(file, settings.shortcutTarget) ||
            !ReadExactly(file, options, 3) || !ReadField(file, settings.runFile) ||
            !ReadField(file, settings.shortcutName)) {
            return false;
        }
        settings.startMenuOption = options[0];
        settings.desktopOption = options[1];
        settings.sendToOption = options[2];
        settings.present = 1;
    }
    if (settings.title.IsEmpty()) settings.title.Assign(kDefaultTitle);
    // Absolute when it names a drive; otherwise below Program Files or the
    // current directory, as the flag says. No folder: the current directory.
    if (folder.Length() >= 2 && folder.text[1] == u':') {
        settings.defaultFolder = folder;
        return true;
    }
    bool programFiles = settings.programFilesBase && !folder.IsEmpty();
    settings.defaultFolder = programFiles ? SpecialFolderPath(CSIDL_PROGRAM_FILES_FOLDER) : CurrentDirectoryPath();
    if (!folder.IsEmpty()) {
        // Below Program Files means below it: cleaned as an entry's name is,
        // a folder that climbs or starts at a root stays inside.
        WideString inside(folder);
        if (programFiles) SanitiseEntryPath(inside, kBackslash);
        settings.defaultFolder.EnsureTrailing(kBackslash);
        settings.defaultFolder.Append(inside);
    }
    return true;
}
