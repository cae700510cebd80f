/*
 * Writes the output of `list`, as aligned text or as one JSON object, through a Listing called in
 * order: Head once, Entry for each header, End once. Head prints the settings block, signature and
 * column titles, or in JSON opens the object and its "entries" array. Entry adds each entry as a
 * line or an array element and keeps the running entry count and byte totals. End prints those
 * totals, and in JSON closes the array and the object and says whether the listing was complete.
 * Head's title row and Line pad their columns to the same widths.
 */
#include "listing.h"

#include <cstdio>
#include <ctime>

#include "json_text.h"
#include "terminal.h"
#include "tool_observer.h"
#include "tool_text.h"

namespace {

// UTC in ISO form with a trailing Z for JSON, local time for text. A time the C library cannot
// break down gives a fixed text instead of failing the listing.
std::string TimeText(int64_t unixTime, bool utc) {
    const char* unknown = "(time out of range)";
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm parts{};
#ifdef _WIN32
    if ((utc ? gmtime_s(&parts, &t) : localtime_s(&parts, &t)) != 0) return unknown;
#else
    if (!(utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts))) return unknown;
#endif
    char buffer[32];
    std::strftime(buffer, sizeof buffer, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

// Six characters for the RATIO column: 1000 bytes packed to 557 give " 55.7%", and packing larger
// than the original goes past 100%. An empty file has no ratio and shows "  ----" at the same
// width.
std::string RatioText(uint64_t original, uint64_t compressed) {
    if (original == 0) return "  ----";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%5.1f%%", 100.0 * static_cast<double>(compressed) / original);
    return buffer;
}

// An empty WideString gives an empty string without its Text() being read.
std::u16string Text16(const WideString& text) {
    return text.IsEmpty() ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(text.Text()));
}

// The words `build` takes for a shortcut's check box, by its byte.
const char* const kOptionWords[] = {"fixed-no", "no", "fixed-yes", "yes"};

// The name the stub gives shortcuts when the settings name none: the
// target's file name without its folder and extension (the extension from
// the last dot on), as the stub splits it.
std::u16string DefaultShortcutName(std::u16string target) {
    // A leading drive such as "C:" is never part of the name.
    size_t name = target.size() >= 2 && target[1] == u':' ? 2 : 0;
    size_t slash = target.find_last_of(u"\\/");
    if (slash != std::u16string::npos && slash >= name) name = slash + 1;
    size_t dot = target.rfind(u'.');
    // A dot counts only when it falls inside the file name. "C:apps\tool.v2\setup.exe" gives
    // "setup", "docs.d/readme" gives "readme" and "a.tar.gz" gives "a.tar".
    size_t end = dot != std::u16string::npos && dot >= name ? dot : target.size();
    return target.substr(name, end - name);
}

void PrintSettings(const SfxSettings& s) {
    // A byte build writes is said in build's words; another is the stub's
    // reading of its bits.
    auto option = [](uint8_t value) {
        // Bytes 0 to 3 are named by kOptionWords at their own index. A larger byte shows its
        // number and what its OPTION_WANTED and OPTION_ENABLED bits read as.
        if (value < 4) return std::string(kOptionWords[value]);
        std::string text = std::to_string(value) + " (";
        text += (value & OPTION_WANTED) ? "wanted" : "not wanted";
        text += (value & OPTION_ENABLED) ? ", changeable)" : ", fixed)";
        return text;
    };
    auto line = [](const char* label, const std::string& value) {
        // Labels padded to 17 columns after a two-space indent keep every value in one column.
        std::printf("  %-17s%s\n", label, value.c_str());
    };
    std::printf("Settings:\n");
    line("title:", Printable(s.title));
    line("folder:", Printable(s.storedFolder) + (s.programFilesBase ? " (under Program Files)" : ""));
    line("shortcut target:", Printable(s.shortcutTarget));
    std::string name = Printable(s.shortcutName);
    // With no name stored but a target present, shows the name derived from the target, marked so
    // it is not taken for a stored one.
    if (s.shortcutName.IsEmpty() && !s.shortcutTarget.IsEmpty()) {
        std::u16string shown = DefaultShortcutName(Text16(s.shortcutTarget));
        name = Printable(WideString(reinterpret_cast<const WideChar*>(shown.c_str()))) +
               " (none stored: the target's file name)";
    }
    line("shortcut name:", name);
    line("start menu:", option(s.startMenuOption));
    line("desktop:", option(s.desktopOption));
    line("send to:", option(s.sendToOption));
    line("run file:", Printable(s.runFile));
}

// "word" is written only for bytes 0 to 3; "wanted" and "changeable" come from the bits of any
// byte.
std::string JsonOption(uint8_t value) {
    std::string text = "{\"value\": " + std::to_string(value);
    if (value < 4) text += std::string(", \"word\": \"") + kOptionWords[value] + "\"";
    text += std::string(", \"wanted\": ") + ((value & OPTION_WANTED) ? "true" : "false");
    text += std::string(", \"changeable\": ") + ((value & OPTION_ENABLED) ? "true" : "false") + "}";
    return text;
}

std::string JsonSettings(const ArchiveLocation& where) {
    // null for a plain archive, another program, or a setup without a settings block; Head prints
    // the result as the value of "settings".
    if (where.kind != ArchiveKind::kOurs || !where.settings.present) return "null";
    const SfxSettings& s = where.settings;
    std::string out = "{\n";
    out += "    \"title\": " + JsonString(Text16(s.title)) + ",\n";
    out += "    \"folder\": " + JsonString(Text16(s.storedFolder)) + ",\n";
    out += std::string("    \"programFiles\": ") + (s.programFilesBase ? "true" : "false") + ",\n";
    out += "    \"target\": " + JsonString(Text16(s.shortcutTarget)) + ",\n";
    out += "    \"shortcutName\": " + JsonString(Text16(s.shortcutName)) + ",\n";
    out += "    \"startMenu\": " + JsonOption(s.startMenuOption) + ",\n";
    out += "    \"desktop\": " + JsonOption(s.desktopOption) + ",\n";
    out += "    \"sendTo\": " + JsonOption(s.sendToOption) + ",\n";
    // Indented to sit inside the top-level object Head prints, so the closing brace gets two
    // spaces.
    out += "    \"run\": " + JsonString(Text16(s.runFile)) + "\n  }";
    return out;
}

std::string JsonSignature(const ArchiveLocation& where) {
    // A size of 0 means no signature, written as null.
    if (where.signatureSize == 0) return "null";
    return "{\"offset\": " + std::to_string(where.signatureAt) + ", \"size\": " + std::to_string(where.signatureSize) +
           "}";
}

const char* KindName(ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::kOurs: return "kivosfx";
    case ArchiveKind::kOtherExecutable: return "other-executable";
    // Every other kind lists as a plain LHA archive.
    default: return "lha";
    }
}

// A stored Unix mode as `ls -l` shows it ("-rw-r--r--", "drwxr-xr-x"), or
// "[none]" when the header holds none.
std::string ModeText(uint16_t mode) {
    // Any mode of 0 shows as "[none]".
    if (mode == 0) return "[none]";
    char text[11];
    // The file type comes from the bits under 0170000: 0100644 gives "-rw-r--r--" and 040755 gives
    // "drwxr-xr-x".
    switch (mode & 0170000) {
    case 0040000: text[0] = 'd'; break;
    case 0120000: text[0] = 'l'; break;
    case 0020000: text[0] = 'c'; break;
    case 0060000: text[0] = 'b'; break;
    case 0010000: text[0] = 'p'; break;
    case 0140000: text[0] = 's'; break;
    default: text[0] = '-'; break;
    }
    static const char kLetters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) text[1 + i] = (mode & (0400 >> i)) ? kLetters[i] : '-';
    // Set-id and sticky bits take the place of the x they go with, as ls shows them.
    const struct {
        uint16_t bit;
        int at;
        char withX, withoutX;
    } specials[] = {{04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
    for (const auto& special : specials) {
        // Positions 3, 6 and 9 are the owner, group and other x. So 04755 gives "-rwsr-xr-x",
        // 04644 gives "-rwSr--r--" and 041777 gives "drwxrwxrwt".
        if (mode & special.bit) text[special.at] = text[special.at] == 'x' ? special.withX : special.withoutX;
    }
    text[10] = 0;
    return text;
}

// Puts `text` in a column of `width`, on the left or the right, as printf's
// "%-*s" and "%*s" would (a longer text is not cut).
void PutColumn(std::string& line, const char* text, size_t length, size_t width, bool left) {
    if (!left && length < width) line.append(width - length, ' ');
    line.append(text, length);
    if (left && length < width) line.append(width - length, ' ');
}

void PutNumber(std::string& line, uint64_t value, size_t width) {
    char digits[24];
    size_t at = sizeof digits;
    // Digits fill the buffer from its end backwards. The do-while makes 0 print as "0", and 24
    // bytes hold the 20 digits of the largest 64-bit value.
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    PutColumn(line, digits + at, sizeof digits - at, width, false);
}

}  // namespace

// The archive, and a setup's settings and signature.
void Listing::Head(const std::u16string& archivePath, const ArchiveLocation& where) {
    // The JSON leaves the "entries" array open; Object appends its elements and End closes it.
    if (json_) {
        std::printf("{\n  \"archive\": %s,\n  \"kind\": \"%s\",\n  \"archiveOffset\": %llu,\n  \"settings\": %s,\n"
                    "  \"signature\": %s,\n  \"entries\": [",
                    JsonString(archivePath).c_str(), KindName(where.kind), static_cast<unsigned long long>(where.start),
                    JsonSettings(where).c_str(), JsonSignature(where).c_str());
        return;
    }
    if (where.kind == ArchiveKind::kOurs) {
        if (where.settings.present) {
            PrintSettings(where.settings);
        } else {
            std::printf("Settings: none\n");
        }
        std::printf("\n");
    }
    if (where.signatureSize != 0) {
        // Signing appends a certificate table behind the archive; it is
        // no part of it. Whether it is valid is for a signing tool to say.
        std::printf("Signature: %llu bytes at byte %llu (not verified here)\n\n",
                    static_cast<unsigned long long>(where.signatureSize),
                    static_cast<unsigned long long>(where.signatureAt));
    }
    // Titles print at the widths Line pads to, so each sits over its column.
    std::printf("%-10s %-5s %2s %10s %10s %6s %4s  %-19s  %s\n", "MODE", "METHOD", "LV", "ORIGINAL", "PACKED", "RATIO", "CRC",
                "TIME", "PATH");
}

void Listing::Line(const EntryHeader& header, int64_t modified) {
    // line_ is reused across entries so a line needs no new buffer once it has grown, and each
    // line goes out in one fwrite.
    line_.clear();
    std::string mode = ModeText(header.unixMode);
    PutColumn(line_, mode.data(), mode.size(), 10, true);
    line_ += ' ';
    std::string method = MethodText(header.method);
    PutColumn(line_, method.data(), method.size(), 6, true);
    line_ += ' ';
    PutNumber(line_, header.level, 2);
    line_ += ' ';
    PutNumber(line_, header.originalSize, 10);
    line_ += ' ';
    PutNumber(line_, header.compressedSize, 10);
    line_ += ' ';
    std::string ratio = RatioText(header.originalSize, header.compressedSize);
    PutColumn(line_, ratio.data(), ratio.size(), 6, false);
    line_ += ' ';
    if (header.hasCrc) {
        static const char kHex[] = "0123456789ABCDEF";
        // Four uppercase hex digits, high nibble first: a CRC of 0x1A2B gives "1A2B".
        for (int shift = 12; shift >= 0; shift -= 4) line_ += kHex[(header.crc >> shift) & 15];
    } else {
        line_ += "----";
    }
    line_ += "  ";
    // Entries of one archive often share their time to the second.
    if (!timeKnown_ || modified != timeShown_) {
        timeText_ = TimeText(modified, false);
        timeShown_ = modified;
        timeKnown_ = true;
    }
    PutColumn(line_, timeText_.data(), timeText_.size(), 19, true);
    line_ += "  ";
    line_ += Printable(header.path);
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stdout);
}

void Listing::Object(const EntryHeader& header, const EntryPlan& plan, bool folder, bool written, int64_t modified) {
    // Without a CRC the text stays "----" here, but the JSON below writes null instead.
    char crc[8] = "----";
    if (header.hasCrc) std::snprintf(crc, sizeof crc, "%04X", header.crc);
    // Where the entry was written, or null when it was not.
    std::string path = written ? JsonString(Text16(plan.path)) : "null";
    // A name that is no valid text shows U+FFFD; its bytes say what it is.
    std::u16string stored = Text16(header.path);
    std::string bytes;
    // "pathBytes" appears only when storedPath lost text to U+FFFD.
    if (HoldsLoneSurrogate(stored)) {
        bytes = ", \"pathBytes\": \"" + StoredNameHex(stored, header.nameCodePage) + "\"";
    }
    std::string mode = "null", modeText = "null";
    if (header.unixMode != 0) {
        char octal[8];
        // Type bits are dropped, so 0100644 gives "0644"; modeText keeps the type.
        std::snprintf(octal, sizeof octal, "%04o", header.unixMode & 07777);
        mode = std::string("\"") + octal + "\"";
        modeText = "\"" + ModeText(header.unixMode) + "\"";
    }
    // Every element after the first starts with a comma. The test uses entries_, which Entry
    // raises only after this call.
    std::printf("%s\n    {\"path\": %s, \"storedPath\": %s%s, \"folder\": %s, \"mode\": %s, \"modeText\": %s, "
                "\"method\": %s, \"level\": %u, \"size\": %llu, \"packed\": %llu, \"crc\": %s, \"mtime\": %lld, "
                "\"time\": \"%s\"}",
                entries_ == 0 ? "" : ",", path.c_str(), JsonString(stored).c_str(), bytes.c_str(),
                folder ? "true" : "false", mode.c_str(), modeText.c_str(),
                JsonString(FromUtf8(MethodText(header.method))).c_str(),
                header.level, static_cast<unsigned long long>(header.originalSize),
                static_cast<unsigned long long>(header.compressedSize),
                header.hasCrc ? (std::string("\"") + crc + "\"").c_str() : "null",
                static_cast<long long>(modified), TimeText(modified, true).c_str());
}

void Listing::Entry(const EntryHeader& header, const EntryPlan& plan, bool folder, bool written) {
    // The header's time with timezone_ applied, shared by the text and JSON forms.
    int64_t modified = header.ModifiedTime(timezone_);
    if (json_) {
        Object(header, plan, folder, written, modified);
    } else {
        Line(header, modified);
    }
    // Totals count every listed entry, whatever its kind; End prints them.
    ++entries_;
    original_ += header.originalSize;
    packed_ += header.compressedSize;
}

void Listing::End(const std::string& problem) {
    if (json_) {
        // The newline before ']' is written only after an entry, so an empty list closes as "[]".
        // "complete" is true and "error" is null when problem is empty; otherwise "error" holds
        // the problem after "damaged archive: ".
        std::printf("%s],\n  \"totals\": {\"entries\": %llu, \"size\": %llu, \"packed\": %llu},\n"
                    "  \"complete\": %s,\n  \"error\": %s\n}\n",
                    entries_ ? "\n  " : "", static_cast<unsigned long long>(entries_),
                    static_cast<unsigned long long>(original_), static_cast<unsigned long long>(packed_),
                    problem.empty() ? "true" : "false",
                    problem.empty() ? "null" : JsonString(FromUtf8("damaged archive: " + problem)).c_str());
    } else {
        // "1 entry", but "0 entries" and "2 entries".
        std::printf("%llu entr%s, %llu bytes, %llu packed\n", static_cast<unsigned long long>(entries_),
                    entries_ == 1 ? "y" : "ies", static_cast<unsigned long long>(original_),
                    static_cast<unsigned long long>(packed_));
    }
}

