#include "extract/paths.h"

#include "base/platform.h"

namespace {

bool IsSeparatorOr(WideChar unit, WideChar separator) {
    return unit == separator || IsSeparator(unit);
}

// Removes units [from, to) of the text.
void Erase(WideString& path, uint32_t from, uint32_t to) {
    WideChar* text = path.text;
    uint32_t length = path.Length();
    for (uint32_t i = to; i <= length; ++i) text[from + (i - to)] = text[i];
}

bool OnlyDotsAndSpaces(const WideChar* begin, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (begin[i] != u'.' && begin[i] != u' ') return false;
    }
    return true;
}

// A level that a file system could read as a parent or as nothing: ".."
// and, because Windows drops trailing dots and spaces, ".. ", "..." and the
// like. A lone "." is harmless and stays.
bool EscapingLevel(const WideChar* begin, uint32_t count) {
    bool single = count == 1 && begin[0] == u'.';
    return count > 0 && !single && OnlyDotsAndSpaces(begin, count);
}

// Rebuilds the path from its levels, each with the separator that followed
// it, leaving out empty levels (so no separator can lead or double up) and
// escaping ones. Dropping a level never joins two separators, which is what
// made paths such as "....//....//x" absolute when levels were cut in place.
void KeepSafeLevels(WideString& path) {
    WideChar* text = path.text;
    uint32_t out = 0;
    uint32_t at = 0;
    while (text[at]) {
        uint32_t end = at;
        while (text[end] && !IsSeparator(text[end])) ++end;
        uint32_t length = end - at;
        bool keep = length > 0 && !EscapingLevel(text + at, length);
        uint32_t next = text[end] ? end + 1 : end;
        if (keep) {
            for (uint32_t i = at; i < next; ++i) text[out++] = text[i];
        }
        at = next;
    }
    text[out] = 0;
}

// The classic cleaning pass: a leading run of separators and dots, runs of
// two dots and a separator after a separator or colon, a drive at the start,
// and colons (which become '_').
void CleanOnce(WideString& path, WideChar sep) {
    WideChar* text = path.text;
    bool skipping = IsSeparatorOr(text[0], sep) ||
                    (path.Length() >= 3 && text[0] == u'.' && text[1] == u'.' &&
                     IsSeparatorOr(text[2], sep));
    uint32_t at = 0;
    while (text[at]) {
        WideChar unit = text[at];
        if (skipping) {
            if (IsSeparatorOr(unit, sep) || unit == u'.') {
                Erase(path, at, at + 1);
                continue;
            }
            skipping = false;
        } else if (IsSeparatorOr(unit, sep) || unit == u':') {
            if (text[at + 1] == u'.' && text[at + 2] == u'.' && IsSeparatorOr(text[at + 3], sep)) {
                skipping = true;
            }
        }
        ++at;
    }

    // A drive ("C:") at the start goes, and then a separator that followed it.
    if (text[0] && text[1] == u':') Erase(path, 0, 2);
    if (IsSeparatorOr(text[0], sep)) Erase(path, 0, 1);

    for (WideChar* unit = text; *unit; ++unit) {
        if (*unit == u':') *unit = u'_';
    }
    KeepSafeLevels(path);
}

}  // namespace

bool IsContainedPath(const WideString& path) {
    const WideChar* text = path.Text();
    if (IsSeparator(text[0])) return false;
    uint32_t at = 0;
    while (text[at]) {
        uint32_t end = at;
        while (text[end] && !IsSeparator(text[end])) {
            if (text[end] == u':') return false;  // a drive, a stream or a device
            ++end;
        }
        if (EscapingLevel(text + at, end - at)) return false;
        // An empty level inside the path ("a//b") may be read as a root on
        // some systems; only a trailing separator (a folder entry) is fine.
        if (end == at && text[end]) return false;
        at = text[end] ? end + 1 : end;
    }
    return true;
}

namespace {

// Device names, as ASCII upper-case letters packed one byte each; 1 (a
// control character, refused before it gets here) for the digit of COM1-COM9
// and LPT1-LPT9.
constexpr uint64_t Packed(const char* name, uint64_t key = 0) {
    return *name ? Packed(name + 1, key << 8 | static_cast<uint8_t>(*name)) : key;
}
const uint64_t kDevices[] = {Packed("CON"),    Packed("PRN"),     Packed("AUX"),  Packed("NUL"),
                             Packed("CONIN$"), Packed("CONOUT$"), Packed("COM\x01"), Packed("LPT\x01")};

bool ReservedLevel(const WideChar* level, uint32_t count) {
    uint32_t stem = count;
    for (uint32_t i = 0; i < count; ++i) {
        WideChar unit = level[i];
        // Control characters, and " * : < > ? (a bit each from 0x20) and |.
        if (unit < 0x20 || unit == u'|' || (unit < 0x40 && ((0xD4000404u >> (unit - 0x20)) & 1))) return true;
        if (unit == u'.' && stem == count) stem = i;
    }
    // The device part: up to the first dot, without the spaces before it.
    while (stem > 0 && level[stem - 1] == u' ') --stem;
    if (stem > 7) return false;
    uint64_t key = 0;
    for (uint32_t i = 0; i < stem; ++i) {
        uint32_t unit = level[i];
        if (unit > 0xFF) return false;
        if (unit - u'a' < 26u) unit -= 32;
        // Windows takes the superscript digits 1, 2 and 3 for digits too.
        if (unit - u'1' < 9u || unit == 0xB9 || unit - 0xB2 < 2u) unit = 1;
        key = key << 8 | unit;
    }
    for (uint64_t device : kDevices) {
        if (key == device) return true;
    }
    return false;
}

}  // namespace

bool IsWindowsReservedPath(const WideString& path) {
    const WideChar* text = path.Text();
    uint32_t at = 0;
    for (;;) {
        uint32_t end = at;
        while (text[end] && !IsSeparator(text[end])) ++end;
        if (end > at && ReservedLevel(text + at, end - at)) return true;
        if (!text[end]) return false;
        at = end + 1;
    }
}

bool SanitiseEntryPath(WideString& path, WideChar sep) {
    if (!path.text) return true;
    // Each pass can uncover what an earlier one would have taken out, so
    // clean until nothing changes. A pass only ever shortens the path or
    // turns colons into '_' (which uncovers nothing): one that leaves the
    // length as it was leaves nothing for the next, and no copy is needed
    // to see that.
    for (;;) {
        uint32_t before = path.Length();
        CleanOnce(path, sep);
        if (path.Length() == before) break;
    }
    return IsContainedPath(path);
}

SettingPathProblem CleanSettingPath(WideString& path, bool singleName) {
    const WideChar* text = path.Text();
    if (IsSeparator(text[0])) return SettingPathProblem::kRooted;
    // Level by level: what cleaning would take away silently (a climbing
    // level, a drive) means another place than the one the setting names.
    uint32_t at = 0;
    while (text[at]) {
        uint32_t end = at;
        while (text[end] && !IsSeparator(text[end])) {
            if (text[end] == u':') return SettingPathProblem::kColon;
            ++end;
        }
        if (EscapingLevel(text + at, end - at)) return SettingPathProblem::kClimbs;
        if (text[end] && singleName) return SettingPathProblem::kSeparator;
        at = text[end] ? end + 1 : end;
    }
    WideString cleaned(path);
    if (!SanitiseEntryPath(cleaned, kSlash)) return SettingPathProblem::kRooted;
    // "NUL" or "com1.txt" as the run file would open a device, never a file
    // of the archive (the setup refuses to extract such an entry anyway).
    if (IsWindowsReservedPath(cleaned)) return SettingPathProblem::kWindowsName;
    path = cleaned;
    return SettingPathProblem::kNone;
}


void ReplaceSeparators(WideString& text, WideChar separator) {
    if (!text.text) return;
    for (WideChar* unit = text.text; *unit; ++unit) {
        if (*unit == kBackslash || *unit == kSlash || *unit == 0xFFFF) *unit = separator;
    }
}

bool CutAtLastBackslash(WideString& path) {
    uint32_t length = path.Length();
    for (uint32_t i = length; i-- > 0;) {
        if (IsSeparator(path.text[i])) {
            path.text[i] = 0;
            return true;
        }
    }
    return false;
}

bool ParentFolder(WideString& path) {
    uint32_t length = path.Length();
    if (length == 0) return false;
    if (IsSeparator(path.text[length - 1])) --length;
    for (uint32_t i = length; i-- > 1;) {
        if (!IsSeparator(path.text[i])) continue;
        if (path.text[i - 1] == u':') return false;
        WideString parent;
        parent.Assign(path.text, i);
        path = parent;
        return true;
    }
    return false;
}

namespace {

// Where ParentFolder would cut `text` (its first `length` units): the index
// of the separator, or 0 when there is no parent to make.
uint32_t ParentCut(const WideChar* text, uint32_t length) {
    if (length == 0) return 0;
    if (IsSeparator(text[length - 1])) --length;
    for (uint32_t i = length; i-- > 1;) {
        if (!IsSeparator(text[i])) continue;
        return text[i - 1] == u':' ? 0 : i;
    }
    return 0;
}

}  // namespace

bool CreateFolderTree(const WideString& path, bool notify) {
    if (PlatformPathTooLong(path.Text())) return false;
    CreateFolderResult result = PlatformCreateFolder(path.Text());
    if (result == kFolderExists) return true;
    if (result == kFolderFailed) {
        // Up to the deepest parent that exists or can be made, then down
        // again one level at a time. One copy of the path whatever its depth:
        // archives can name folders tens of thousands of levels deep, and
        // neither the stack nor the memory may grow with that.
        WideString work(path);
        WideChar* text = work.text;
        uint32_t length = work.Length();
        uint32_t cut = length;
        for (;;) {
            uint32_t error = PlatformLastErrorCode();
            uint32_t parent = ParentCut(text, cut);
            if (parent == 0) {
                PlatformSetLastErrorCode(error);
                return false;
            }
            // Separators stay in `path`; the copy is cut with zeros.
            text[parent] = 0;
            cut = parent;
            result = PlatformCreateFolder(text);
            if (result != kFolderFailed) break;
        }
        while (cut < length) {
            text[cut] = path.text[cut];
            uint32_t next = cut + 1;
            while (next < length && text[next] != 0) ++next;
            if (PlatformCreateFolder(text) == kFolderFailed) return false;
            cut = next;
        }
        result = kFolderCreated;
    }
    if (notify) PlatformNotifyShell(kShellFolderCreated, path.Text());
    return true;
}

WideString JoinPath(const WideString& folder, const WideString& relative) {
    WideString joined(folder);
    if (!relative.IsEmpty()) {
        joined.EnsureTrailing(kPathSeparator);
        joined.Append(relative);
    }
    return joined;
}
