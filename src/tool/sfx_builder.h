// Writing a self-extracting program: stub, settings block, archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

// The settings block's bytes; empty with `error` set when a string is longer
// than its one-byte length can say.
std::vector<uint8_t> EncodeSettingsBlock(const BuildOptions& options, std::string& error);

// Stub padded with zeros to SETTINGS_OFFSET, the block, the archive.
// Empty with `error` set when the stub is too large.
std::vector<uint8_t> ComposeImage(const std::vector<uint8_t>& stub,
                                  const std::vector<uint8_t>& settingsBlock,
                                  const std::vector<uint8_t>& archive, std::string& error);
