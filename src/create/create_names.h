// How created archives name their entries in the headers, and which names
// Windows cannot hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The name fields of one entry. Plain ASCII paths have only the narrow
// fields. Any other path is stored three ways so that every reader finds a
// form it understands: the narrow name in Shift_JIS (code page 932) when each
// character converts there and back unchanged, which Japanese Windows
// programs, the stub and readers that assume Shift_JIS read; otherwise in
// UTF-8; the code page in codePage; and the whole path again in UTF-16,
// which readers that know it prefer to either.
struct EncodedName {
    std::vector<uint8_t> name;       // the last level of a file's path
    std::vector<uint8_t> directory;  // folder levels, each followed by 0xFF
    std::u16string wideName;
    std::u16string wideDirectory;    // each level followed by U+FFFF
    uint32_t codePage = 0;           // 0 (plain ASCII), 932 or 65001
};

// `path` uses '/' between levels and ends in '/' for a folder; it holds no
// lone surrogate (see HasLoneSurrogate).
EncodedName EncodeEntryName(const std::u16string& path);

// A UTF-16 unit that is half of no pair: on POSIX, a byte of a file name that
// was not UTF-8 (base/utf8_text.h). Such a name has no form in a header.
bool HasLoneSurrogate(const std::u16string& text);

// Why Windows cannot create a file or folder of a name.
enum class WindowsNameIssue : uint8_t {
    kNone,
    kControlCharacter,    // below U+0020
    kForbiddenCharacter,  // one of < > : " | ? * and the backslash: `character`
    kTrailingDot,         // Windows takes it off
    kTrailingSpace,
    kDeviceName,          // CON, NUL, COM1, LPT1, ...: `device` as written
};

struct WindowsNameProblem {
    WindowsNameIssue issue = WindowsNameIssue::kNone;
    char16_t character = 0;
    std::u16string device;
};

// What keeps Windows from holding this name (one level, no separators):
// reserved device names (with or without an extension), a trailing dot or
// space, characters Windows forbids. kNone when it can.
WindowsNameProblem FindWindowsNameProblem(const std::u16string& level);
// Whether the level is one of those that Windows cannot hold at all (a
// device name, a forbidden or control character), as extraction refuses it
// there (IsWindowsReservedPath after cleaning, which makes a ':' a '_'),
// rather than one it only alters (a trailing dot or space, a ':').
bool IsWindowsReservedName(const std::u16string& level);
