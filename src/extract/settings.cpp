#include "extract/settings.h"

#include "base/folder_helpers.h"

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

// A length byte followed by that many UTF-16 units, little-endian whatever
// the host's order.
bool ReadField(ByteSource& file, WideString& out) {
    uint8_t length;
    if (!ReadExactByte(file, length)) return false;
    uint8_t bytes[2 * 255];
    if (!ReadExactly(file, bytes, 2u * length)) return false;
    out.Resize(length + 1u);
    for (uint32_t i = 0; i < length; ++i) {
        out.text[i] = static_cast<WideChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return true;
}

}  // namespace


bool ReadSettings(SfxSettings& settings, ByteSource& file) {
    uint8_t marker;
    if (!ReadExactByte(file, marker)) return false;
    if (marker == 0) {
        settings.title.Assign(kDefaultTitle);
        settings.defaultFolder = CurrentDirectoryPath();
        return true;
    }

    if (!ReadField(file, settings.title)) return false;
    if (settings.title.IsEmpty()) settings.title.Assign(kDefaultTitle);

    uint8_t programFilesBase;
    if (!ReadExactByte(file, programFilesBase)) return false;
    settings.programFilesBase = programFilesBase;

    WideString folder;
    if (!ReadField(file, folder)) return false;
    settings.storedFolder = folder;
    if (folder.IsEmpty()) {
        settings.defaultFolder = CurrentDirectoryPath();
    } else if (folder.Length() >= 2 && folder.text[1] == u':') {
        settings.defaultFolder = folder;
    } else {
        WideString base = programFilesBase ? SpecialFolderPath(CSIDL_PROGRAM_FILES_FOLDER)
                                           : CurrentDirectoryPath();
        base.EnsureTrailing(kBackslash);
        base.Append(folder);
        settings.defaultFolder = base;
    }

    if (!ReadField(file, settings.shortcutTarget)) return false;
    if (!ReadExactByte(file, settings.startMenuOption)) return false;
    if (!ReadExactByte(file, settings.desktopOption)) return false;
    if (!ReadExactByte(file, settings.sendToOption)) return false;
    if (!ReadField(file, settings.runFile)) return false;
    if (!ReadField(file, settings.shortcutName)) return false;
    settings.present = 1;
    return true;
}
