/*
 * Turns an entry's stored path into its header name fields, and judges single path levels against
 * Windows naming rules. EncodeEntryName splits the path at its last '/'. It keeps a plain ASCII
 * path as single bytes. Otherwise it tries Shift_JIS level by level, falls back to UTF-8 for the
 * whole path when any level fails the round trip, and also fills the UTF-16 fields.
 * FindWindowsNameProblem reports the first problem found in one level. IsWindowsReservedName
 * defers to extraction's cleaning and reserved-path check, so creation refuses just what
 * extraction would.
 */
#include "create/create_names.h"

#include "base/platform.h"
#include "base/utf8_text.h"
#include "base/wide_string.h"
#include "extract/paths.h"

namespace {

bool IsAscii(const std::u16string& text) {
    for (char16_t unit : text) {
        if (unit >= 0x80) return false;
    }
    return true;
}

// The text in the code page, only when it converts back to exactly the same
// units: a look-alike would give the reader another name than the file's.
bool ToCodePage(const std::u16string& text, uint32_t codePage, std::vector<uint8_t>& out) {
    out.clear();
    // An empty level, such as the name of the folder path "a/", succeeds with no bytes and no
    // platform call.
    if (text.empty()) return true;
    ByteBuffer bytes;
    if (!PlatformWideToNarrow(reinterpret_cast<const WideChar*>(text.data()), static_cast<uint32_t>(text.size()),
                              codePage, bytes)) {
        return false;
    }
    WideString back;
    PlatformNarrowToWide(reinterpret_cast<const char*>(bytes.data), bytes.length, codePage, back);
    // Only an exact round trip is accepted; if the narrow bytes read back as any other units, the
    // caller falls back to UTF-8.
    if (std::u16string(reinterpret_cast<const char16_t*>(back.Text())) != text) return false;
    out.assign(bytes.data, bytes.data + bytes.length);
    return true;
}

std::vector<uint8_t> Utf8Bytes(const std::u16string& text) {
    std::string utf8 = Utf16ToUtf8(reinterpret_cast<const WideChar*>(text.c_str()));
    return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

// Folds only ASCII a-z, which is enough for the device names compared below.
char16_t Upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit; }

}  // namespace

bool HasLoneSurrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A high surrogate followed by a low one is a pair and both are skipped; a high one at the
        // end, or a low one met on its own, is lone.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
    }
    return false;
}

EncodedName EncodeEntryName(const std::u16string& path) {
    EncodedName out;
    size_t slash = path.rfind(u'/');
    // "dir/sub/file" gives directory "dir/sub/" and name "file"; a folder "dir/" gives directory
    // "dir/" and an empty name.
    std::u16string directory = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // Each unit is below 0x80 here, so the cast keeps it. codePage stays 0 and the wide fields
    // stay empty.
    if (IsAscii(path)) {
        out.name.assign(name.begin(), name.end());
        for (char16_t unit : directory) out.directory.push_back(unit == u'/' ? 0xFF : static_cast<uint8_t>(unit));
        return out;
    }
    // Separators are converted apart from the levels: 0xFF is no character.
    std::vector<uint8_t> narrowName, narrowDirectory;
    auto convert = [&](uint32_t codePage) {
        narrowDirectory.clear();
        if (!ToCodePage(name, codePage, narrowName)) return false;
        size_t start = 0;
        // A non-empty directory always ends in '/', so find never returns npos inside this loop.
        while (start < directory.size()) {
            size_t end = directory.find(u'/', start);
            std::vector<uint8_t> level;
            if (!ToCodePage(directory.substr(start, end - start), codePage, level)) return false;
            narrowDirectory.insert(narrowDirectory.end(), level.begin(), level.end());
            narrowDirectory.push_back(0xFF);
            start = end + 1;
        }
        return true;
    };
    out.codePage = kCodePageShiftJis;
    // In UTF-8 no byte of a multi-byte character equals '/', so only the separators become 0xFF.
    if (!convert(kCodePageShiftJis)) {
        out.codePage = kCodePageUtf8;
        narrowName = Utf8Bytes(name);
        narrowDirectory.clear();
        for (uint8_t byte : Utf8Bytes(directory)) narrowDirectory.push_back(byte == '/' ? 0xFF : byte);
    }
    out.name = narrowName;
    out.directory = narrowDirectory;
    out.wideName = name;
    out.wideDirectory = directory;
    for (char16_t& unit : out.wideDirectory) {
        if (unit == u'/') unit = 0xFFFF;
    }
    return out;
}

WindowsNameProblem FindWindowsNameProblem(const std::u16string& level) {
    WindowsNameProblem problem;
    for (char16_t unit : level) {
        // The first offending unit decides, so a control character is reported even when a
        // forbidden character comes later.
        if (unit < 0x20) {
            problem.issue = WindowsNameIssue::kControlCharacter;
            return problem;
        }
        switch (unit) {
        case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*': case u'\\':
            problem.issue = WindowsNameIssue::kForbiddenCharacter;
            problem.character = unit;
            return problem;
        }
    }
    // The device names are reserved whatever follows a dot, in any case.
    std::u16string stem = level.substr(0, level.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    std::u16string upper;
    for (char16_t unit : stem) upper += Upper(unit);
    static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    bool reserved = false;
    for (const char16_t* device : kDevices) reserved = reserved || upper == device;
    if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0)) {
        char16_t digit = upper[3];
        // Windows also reserves the superscript digits 1, 2 and 3.
        reserved = (digit >= u'1' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    if (reserved) {
        problem.issue = WindowsNameIssue::kDeviceName;
        problem.device = stem;
    } else if (!level.empty() && (level.back() == u'.' || level.back() == u' ')) {
        // After the device names: "nul " is NUL, not a name Windows trims.
        problem.issue = level.back() == u'.' ? WindowsNameIssue::kTrailingDot : WindowsNameIssue::kTrailingSpace;
    }
    return problem;
}

bool IsWindowsReservedName(const std::u16string& level) {
    WideString text;
    text.Assign(reinterpret_cast<const WideChar*>(level.data()), static_cast<uint32_t>(level.size()));
    // As extraction sees it: cleaned first, which turns a ':' into '_'.
    return !SanitiseEntryPath(text, kSlash) || IsWindowsReservedPath(text);
}
