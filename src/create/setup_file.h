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

// A shortcut option as the user may give it: "no" (1: unchecked, may be
// checked), "yes" (3: checked, may be unchecked), "fixed-no" (0: unchecked,
// greyed out), "fixed-yes" (2: checked, greyed out), or the byte 0-3
// itself. False for anything else: the stub would read other bits as noise.
bool ParseShortcutOption(const std::string& text, uint8_t& value);

// The settings block's bytes; empty with `error` set when a string is longer
// than its one-byte length can say.
std::vector<uint8_t> EncodeSettingsBlock(const BuildOptions& options, std::string& error);

// Why these bytes cannot start a self-extracting program, or "" when they
// can: larger than SETTINGS_OFFSET, or not a Windows program (no "MZ", or no
// "PE\0\0" where the MS-DOS header points). `size` is the whole file's; the
// bytes are its start (at least as far as the PE signature when it fits).
std::string StubProblem(const std::vector<uint8_t>& bytes, uint64_t size);
