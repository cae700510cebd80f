// The settings block that sits between the stub and the archive.
#pragma once

#include "base/byte_io.h"
#include "base/wide_string.h"

// Where the settings block starts: the size the stub is padded to.
static const uint64_t SETTINGS_OFFSET = 38400;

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

// Reads a block from the source's position, which is left on the archive's
// first byte. False when the source ends inside the block; the fields read
// so far stay filled.
bool ReadSettings(SfxSettings& settings, ByteSource& source);
