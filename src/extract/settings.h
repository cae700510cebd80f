// The settings block that sits between the stub and the archive.
#pragma once

#include "base/byte_io.h"
#include "base/wide_string.h"

// Where the settings block starts in setups whose stub carries no setup
// record (all of them before the record existed): the size the stub was
// padded to.
static const uint64_t kFixedSettingsOffset = 38400;

// The setup record: a small constant in the stub's own image, in a section
// of its own (kSetupRecordSection) that `build` and the readers of a setup
// find through the PE headers. The stub reads it from memory, so it needs
// no search of its file to find its settings; `build` writes it when it lays
// out the setup. Little-endian, kSetupRecordSize bytes:
//   0  magic[8]           kSetupRecordMagic
//   8  settingsOffset u32 where the settings block starts (the stub's end);
//                         0 in a stub that no setup was built from
//   12 digest u32         CRC-32 of the digestSize bytes from settingsOffset
//   16 digestSize u64     the settings block and the archive (a signature
//                         appended later lies behind them)
//   24 language u8        SetupLanguage
//   25 flags u8           kSetupFlag* bits
//   26 reserved[6]        zeros
static const char kSetupRecordSection[8] = {'.', 'k', 'i', 'v', 'o', 0, 0, 0};
static const uint8_t kSetupRecordMagic[8] = {'K', 'i', 'v', 'o', 'S', 'F', 'X', 0x1A};
static const uint32_t kSetupRecordSize = 32;

// Which language the setup speaks: the user's (Japanese for a Japanese UI
// language, English for any other), or the one `build --language` fixed.
enum SetupLanguage : uint8_t { kLanguageAuto = 0, kLanguageJapanese = 1, kLanguageEnglish = 2 };
// Choices made at build time that the settings block has no field for.
static const uint8_t kSetupFlagNoFinishMessage = 1;  // no "installed in <folder>" message at the end
static const uint8_t kSetupFlagUninstall = 2;        // write an uninstaller and its Apps entry

struct SetupRecord {
    uint8_t magic[8];
    uint32_t settingsOffset;
    uint32_t digest;
    uint64_t digestSize;
    uint8_t language;
    uint8_t flags;
    uint8_t reserved[6];
};
static_assert(sizeof(SetupRecord) == kSetupRecordSize, "the record's layout is fixed");

// The record from its stored bytes; false when the magic is not there.
bool ReadSetupRecord(const uint8_t* bytes, SetupRecord& record);
// Its stored bytes (kSetupRecordSize of them).
void WriteSetupRecord(const SetupRecord& record, uint8_t* bytes);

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
