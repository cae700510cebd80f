// The application object and the settings block behind the stub.
#pragma once

#include "app/progress.h"
#include "common/wide_string.h"

class DiskFile;
class ExtractionHost;

// Where the settings block starts: the size the stub is padded to.
static const int64_t SETTINGS_OFFSET = 38400;

// Bits of the three option bytes.
static const uint8_t OPTION_ENABLED = 1;  // the dialog's box may be changed
static const uint8_t OPTION_WANTED = 2;   // the shortcut is wanted

// CSIDL of the Program Files folder, the base of relative default folders.
static const int CSIDL_PROGRAM_FILES_FOLDER = 0x26;

extern const WideChar kDefaultTitle[];  // "Kivo SFX"

struct SfxSettings {
    uint8_t present;  // 1 once a block with a nonzero marker was read whole
    WideString title;
    WideString defaultFolder;  // resolved: absolute, or joined to its base
    WideString shortcutTarget;
    WideString runFile;
    WideString shortcutName;
    uint8_t startMenuOption;
    uint8_t desktopOption;
    uint8_t sendToOption;
    // The folder as stored and the flag that chose its base, for listings.
    uint8_t programFilesBase;
    WideString storedFolder;

    SfxSettings()
        : present(0), startMenuOption(0), desktopOption(0), sendToOption(0), programFilesBase(0) {}
};

struct SfxApp {
    DiskFile* archiveFile;  // the program's own file (or a plain archive)
    ExtractionHost* host;
    // The output file being written; cleared once its data is complete, so an
    // abort never deletes a finished file.
    WideString currentOutput;
    WideString destination;
    SfxSettings settings;
    uint8_t errorFlag;
    // Set when a header could not be read (truncated, or of an unknown
    // layout) as opposed to the archive's regular end.
    uint8_t archiveDamaged;
    ExtractionProgress progress;

    SfxApp();
    ~SfxApp();
    SfxApp(const SfxApp&) = delete;
    SfxApp& operator=(const SfxApp&) = delete;
};

// Opens `programPath`, seeks to SETTINGS_OFFSET and reads the block; the file
// is left on the archive's first byte. Messages go to app.host.
bool LoadSettings(SfxApp& app, const WideChar* programPath);
// Reads a block from the file's current position.
bool ReadSettings(SfxSettings& settings, DiskFile& file);
// Reads n UTF-16 units into `out`; the bytes read, or -1.
int32_t ReadWideString(DiskFile& file, uint32_t units, WideString& out);
