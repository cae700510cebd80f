/*
 * Reads the settings block that follows the padded stub and turns it into SfxSettings: a marker
 * byte, then length-prefixed UTF-16 fields and single option bytes, in a fixed order. LoadSettings
 * opens the program's own file, seeks to the block and hands it to ReadSettings, leaving the file
 * positioned after the block. Any short read makes the whole block fail.
 */
#include <stdlib.h>

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/disk_file.h"
#include "common/folder_helpers.h"

const WideChar kDefaultTitle[] = u"Kivo SFX";

SfxApp::SfxApp() : archiveFile(nullptr), host(nullptr), errorFlag(0), archiveDamaged(0) {
    ResetProgress(progress);
}

SfxApp::~SfxApp() { delete archiveFile; }

namespace {

// Any result other than one byte, including -1 for a failed read, counts as failure.
bool ReadExactByte(DiskFile& file, uint8_t& value) { return file.ReadByte(&value) == 1; }

// A length byte followed by that many UTF-16 units.
bool ReadField(DiskFile& file, WideString& out) {
    uint8_t length;
    if (!ReadExactByte(file, length)) return false;
    if (length == 0) {
        out.Assign(u"");
        return true;
    }
    // Compares bytes, not units, so a field cut off by the end of the file fails.
    return ReadWideString(file, length, out) == 2 * length;
}

}  // namespace

int32_t ReadWideString(DiskFile& file, uint32_t units, WideString& out) {
    if (!file.IsOpen()) return -1;
    // One unit more than asked for holds the terminator.
    out.Resize(units + 1);
    uint8_t raw[2 * 255];
    // A length byte never asks for more than 255 units, so those fit on the stack; only larger
    // callers allocate.
    uint8_t* bytes = units <= 255 ? raw : static_cast<uint8_t*>(malloc(2 * units));
    if (!bytes) return -1;
    int32_t got = file.Read(2 * units, bytes);
    if (got > 0) {
        // The block stores UTF-16 little-endian whatever the host's order.
        for (int32_t i = 0; i + 1 < got; i += 2) {
            out.text[i / 2] = static_cast<WideChar>(bytes[i] | (bytes[i + 1] << 8));
        }
    }
    *out.UnitAt(units) = 0;
    if (bytes != raw) free(bytes);
    return got;
}

bool ReadSettings(SfxSettings& settings, DiskFile& file) {
    uint8_t marker;
    if (!ReadExactByte(file, marker)) return false;
    // A zero marker means no block: defaults are set and present stays 0, so the dialog and
    // shortcuts are skipped.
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
    // Set only here, after every field has been read.
    settings.present = 1;
    return true;
}

bool LoadSettings(SfxApp& app, const WideChar* programPath) {
    // A second call drops the earlier file rather than leaking it.
    delete app.archiveFile;
    app.archiveFile = new DiskFile;
    app.archiveFile->Open(programPath, kOpenReadExisting);
    if (!app.archiveFile->IsOpen()) {
        if (app.host) app.host->ShowLastError();
        return false;
    }
    if (app.archiveFile->SeekTo(SETTINGS_OFFSET, kSeekBegin) < 0) {
        if (app.host) app.host->ShowLastError();
        return false;
    }
    // A damaged block fails without a message of its own.
    if (!ReadSettings(app.settings, *app.archiveFile)) return false;
    app.destination = app.settings.defaultFolder;
    return true;
}
