/*
 * Turns the creation code's events and results into terminal text. It also reads list files,
 * matches exclude patterns, and wraps `CreateArchive` with a time cap from SOURCE_DATE_EPOCH, a
 * progress timer and a closing summary line. `CreateReport` sits between the creator and the
 * `Terminal`: `Issue` prints the text `CreateIssueText` builds, marking warnings; `Stored` lists
 * names in verbose mode; `Progress` drives the bar. `CreateArchiveReported` needs
 * SOURCE_DATE_EPOCH read before creation and the timer stopped before the bar is cleared.
 */
#include "create_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/platform.h"
#include "base/utf8_text.h"
#include "command_support.h"
#include "extract/settings.h"
#include "lha/method.h"
#include "tool_text.h"

// Walks `kMethods` up to the entry whose name is empty, keeping the first three characters of each
// method that can encode files. `largestFirst` only reverses the table's order. For "lh5", "lh6"
// and "lh7" the result is "lh5, lh6 or lh7". A single name stands alone; no names give "".
std::string EncodableMethodNames(bool dashed, bool largestFirst) {
    std::vector<std::string> names;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (!EncodesFiles(*m)) continue;
        std::string name(m->name, 3);
        names.push_back(dashed ? "-" + name + "-" : name);
    }
    if (largestFirst) std::reverse(names.begin(), names.end());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Returns the phrase that follows a quoted name in a message; `kNone` gives "". A forbidden
// character is shown as a single byte, and a device name as UTF-8.
std::string WindowsNameText(const WindowsNameProblem& problem) {
    switch (problem.issue) {
    case WindowsNameIssue::kNone: return "";
    case WindowsNameIssue::kControlCharacter:
        return "holds a control character, which Windows does not allow in names";
    case WindowsNameIssue::kForbiddenCharacter:
        return std::string("holds '") + static_cast<char>(problem.character) + "', which Windows does not allow in names";
    case WindowsNameIssue::kTrailingDot: return "ends in a dot, which Windows removes from names";
    case WindowsNameIssue::kTrailingSpace: return "ends in a space, which Windows removes from names";
    case WindowsNameIssue::kDeviceName:
        return "is a device name that Windows reserves (" + ToUtf8(problem.device) + ")";
    }
    return "";
}

// The first switch returns fixed text for problems tied to a path. `kCannotOpen` and the
// entry-byte problems fall through to the second switch, which builds only a reason. Any issue
// named in neither switch reads "the encoder failed".
std::string CreateIssueText(const CreateEvent& event) {
    std::string path = Shown(event.path);
    switch (event.issue) {
    case CreateIssue::kUnknownMethod:
        return "unknown method " + Printable(ToUtf8(event.text)) + ": " + EncodableMethodNames(true, false);
    case CreateIssue::kBadEffort:
        return "the effort goes from 1 (fastest) to 9 (smallest), not " + std::to_string(event.number);
    case CreateIssue::kNothingToArchive: return "nothing to archive: name files or folders";
    case CreateIssue::kDotDotLevel:
        return path + ": refusing a path with a \"..\" level (give it with -C instead)";
    case CreateIssue::kOperandNotText:
        return path + ": the name is not valid text in the system's character set and cannot be stored";
    case CreateIssue::kCannotLookAt: return path + ": cannot look at it: " + SystemErrorText(event.systemError);
    case CreateIssue::kMissing: return path + ": no such file or folder";
    case CreateIssue::kFileNeedsName: return path + ": a file needs a name in the archive";
    case CreateIssue::kCannotOpen: break;
    case CreateIssue::kCannotList: return path + ": cannot list the folder: " + SystemErrorText(event.systemError);
    case CreateIssue::kNameNotText:
        return path + ": the name is not valid text in the system's character set (UTF-8) and cannot be stored";
    case CreateIssue::kTooDeep:
        return path + ": not walked: more than " + std::to_string(event.number) + " folder levels deep";
    case CreateIssue::kLeadingSlashRemoved:
        return "removing the leading '/' or drive from names (" + path + " is stored as " +
               (event.text.empty() ? std::string("its contents") : Shown(event.text)) + ")";
    case CreateIssue::kLinkLeftOut:
        return path + ": left out: a symbolic link (links are not stored; give what it points to instead)";
    case CreateIssue::kSpecialLeftOut:
        return path + ": left out: not a regular file or folder (a device, pipe or socket)";
    case CreateIssue::kBackslashLeftOut:
        return path + ": left out: LHA readers take the backslash in its name for a folder separator";
    case CreateIssue::kSeparatorLeftOut:
        return path + ": left out: LHA readers take the character U+FFFF in its name for a folder separator";
    case CreateIssue::kWindowsName:
        return path + ": stored as it is, but the name \"" + Shown(event.text) + "\" " +
               WindowsNameText(event.windowsName);
    case CreateIssue::kWindowsNameLeftOut:
        return path + ": left out: the name \"" + Shown(event.text) + "\" " + WindowsNameText(event.windowsName);
    case CreateIssue::kSameOnWindows:
        return path + ": stored as it is, but on Windows its name is the same as " + Shown(event.text) + "'s";
    case CreateIssue::kSameName:
        return path + ": left out: its name in the archive, " + Shown(event.text) + ", is " + Shown(event.kept) +
               "'s";
    case CreateIssue::kOutputLeftOut:
        return path + ": left out: it is another name of the archive being written";
    default: break;
    }
    // What can go wrong with an entry's bytes, said of the entry when it is known.
    std::string reason;
    switch (event.issue) {
    case CreateIssue::kCannotOpen: reason = "cannot open: " + SystemErrorText(event.systemError); break;
    case CreateIssue::kReadFailed: reason = "read failed: " + SystemErrorText(event.systemError); break;
    case CreateIssue::kGrew: reason = "changed while being read (it grew)"; break;
    case CreateIssue::kChanged: reason = "changed while being read"; break;
    case CreateIssue::kReplaced:
        reason = "replaced since it was looked at (by a link, a pipe or another file): not read";
        break;
    case CreateIssue::kNameTooLong: reason = "the name is too long for an LHA header"; break;
    default: reason = "the encoder failed"; break;
    }
    // An empty path means the failure is not tied to a known entry, so the bare reason is
    // returned, without a stray ": " in front.
    return event.path.empty() ? reason : path + ": " + reason;
}

// Describes a settings-block problem: a bad path in one field, or else a text too long.
// `error.field` indexes both `kOption` and `kValue`, so the arrays must list fields in
// `SettingsField`'s order. For a title of 300 units the result is "the title is 300 UTF-16 units
// long; at most" followed by `kMaxSettingsText` and "fit".
std::string SettingsBlockErrorText(const SettingsBlockError& error, const BuildOptions& options) {
    if (error.path != SettingPathProblem::kNone) {
        static const char* const kOption[] = {"--title", "--folder", "--target", "--run", "--shortcut-name"};
        const std::u16string* const kValue[] = {&options.title, &options.folder, &options.target, &options.run,
                                                &options.shortcutName};
        int field = static_cast<int>(error.field);
        // Only the folder field is placed inside Program Files; every other path field is placed
        // inside the installation folder.
        std::string where = error.field == SettingsField::kFolder ? "Program Files" : "the installation folder";
        std::string said = std::string(kOption[field]) + " '" + Shown(*kValue[field]) + "' ";
        switch (error.path) {
        case SettingPathProblem::kClimbs: return said + "climbs out of " + where + " (a '..' level)";
        case SettingPathProblem::kRooted:
            return said + "is not a path inside " + where + " (it starts with a separator: absolute, UNC or device)";
        case SettingPathProblem::kColon:
            return said + "is not a path inside " + where + " (':' names a drive, a stream or a device)";
        case SettingPathProblem::kSeparator:
            return said + "holds a folder separator: shortcuts are made directly in the Start menu, on the "
                          "desktop and in Send To";
        case SettingPathProblem::kWindowsName:
            return said + "is a name Windows cannot hold: a device (CON, NUL, COM1 ...) or one of < > \" | ? * or "
                          "a control character";
        case SettingPathProblem::kNone: break;
        }
    }
    // Reached both when there is no path problem and when the path switch breaks on `kNone`; this
    // array follows the same field order.
    static const char* const kWhat[] = {"the title", "the folder", "the shortcut target", "the run file",
                                        "the shortcut name"};
    return std::string(kWhat[static_cast<int>(error.field)]) + " is " + std::to_string(error.length) +
           " UTF-16 units long; at most " + std::to_string(kMaxSettingsText) + " fit";
}

// `kTooLarge` has two meanings, told apart by `size`: above `kMaxStubBytes` it is simply too big.
// Otherwise the stub has no setup record and must fit before `kFixedSettingsOffset`.
std::string StubProblemText(StubProblem problem, uint64_t size) {
    switch (problem) {
    case StubProblem::kNone: return "";
    case StubProblem::kTooLarge:
        if (size > kMaxStubBytes) {
            return "the stub is " + std::to_string(size) + " bytes; at most " + std::to_string(kMaxStubBytes) +
                   " are taken";
        }
        return "the stub is " + std::to_string(size) + " bytes and has no setup record; at most " +
               std::to_string(kFixedSettingsOffset) + " fit before the settings block";
    case StubProblem::kNoMz: return "not a Windows program: it does not start with \"MZ\"";
    case StubProblem::kShortDosHeader: return "not a Windows program: it ends inside its MS-DOS header";
    case StubProblem::kNoPe: return "not a Windows program: no \"PE\" signature where its MS-DOS header points";
    }
    return "";
}

void CreateReport::Issue(const CreateEvent& event) {
    std::string text = CreateIssueText(event);
    // `IsWarning` alone decides the "warning: " prefix; the text itself is the same for warnings
    // and errors.
    terminal_.Message(IsWarning(event.issue) ? "warning: " + text : text);
}

void CreateReport::Stored(const std::u16string& name) {
    // Quiet wins over verbose: with both set, nothing is listed.
    if (!extras_.verbose || extras_.quiet) return;
    if (extras_.toErrors) {
        terminal_.Message(Printable(ToUtf8(name)));
    } else {
        terminal_.Line(Printable(ToUtf8(name)));
    }
}

// Each pattern text is compiled once here, so `Excluded` only matches.
ExcludePatterns::ExcludePatterns(const std::vector<std::u16string>& patterns) {
    for (const std::u16string& text : patterns) patterns_.emplace_back(text);
}

// Tries every pattern against the whole name, then against the part after each '/'. For
// "src/a/b.o" it tries "src/a/b.o", then "a/b.o", then "b.o". This lets a pattern match at any
// level. With no patterns every attempt fails and it returns false.
bool ExcludePatterns::Excluded(const std::u16string& name) const {
    for (size_t from = 0;;) {
        for (const Pattern& pattern : patterns_) {
            if (pattern.Matches(name.data() + from, name.size() - from)) return true;
        }
        size_t slash = name.find(u'/', from);
        if (slash == std::u16string::npos) return false;
        from = slash + 1;
    }
}

bool ReadListFile(const std::u16string& path, bool nulSeparated, std::vector<std::u16string>& items,
                  std::string& problem) {
    // A list names paths; more than this is no list anyone writes, and
    // reading on would only take memory.
    const size_t kMaxListBytes = 64u << 20;
    // "-" names standard input, which is read with `fread` and never closed.
    bool standardInput = path == u"-";
    std::string bytes;
    FileHandle file = kInvalidFile;
    if (!standardInput) {
        file = PlatformOpenFile(reinterpret_cast<const WideChar*>(path.c_str()), kOpenReadExisting);
        if (file == kInvalidFile) {
            problem = Shown(path) + ": cannot read: " + LastErrorText();
            return false;
        }
    }
    // Reads 64 KiB at a time; the size cap is checked before each append, so memory never holds
    // more than `kMaxListBytes`.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        size_t got = 0;
        if (standardInput) {
            got = std::fread(buffer.data(), 1, buffer.size(), stdin);
            // `fread` returns 0 both at end of input and on error, so `ferror` is what tells them
            // apart.
            if (got == 0 && std::ferror(stdin)) {
                problem = "standard input: cannot read: " + LastErrorText();
                return false;
            }
        } else {
            int32_t read = PlatformRead(file, buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (read < 0) {
                problem = Shown(path) + ": cannot read: " + LastErrorText();
                PlatformCloseFile(file);
                return false;
            }
            got = static_cast<size_t>(read);
        }
        if (got == 0) break;
        // Every early return after a successful open closes the file first; standard input has no
        // handle to close.
        if (bytes.size() + got > kMaxListBytes) {
            problem = (standardInput ? std::string("standard input") : Shown(path)) + ": a list of more than 64 MiB";
            if (!standardInput) PlatformCloseFile(file);
            return false;
        }
        bytes.append(buffer.data(), got);
    }
    if (!standardInput) PlatformCloseFile(file);
    char separator = nulSeparated ? '\0' : '\n';
    // Splits on the separator and converts each item from UTF-8. Items are appended after whatever
    // `items` already holds. In newline mode one trailing '\r' is dropped, so "a\r\n\nb" gives "a"
    // and "b". Empty items are skipped in both modes.
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find(separator, start);
        if (end == std::string::npos) end = bytes.size();
        size_t length = end - start;
        if (!nulSeparated && length > 0 && bytes[end - 1] == '\r') --length;
        if (length > 0) items.push_back(Utf8ToUtf16(bytes.data() + start, length));
        start = end + 1;
    }
    return true;
}

namespace {

// 3854 as "3,854".
std::string Grouped(uint64_t number) {
    // Inserts a comma every three digits, working from the right. For 1234567 commas go in at 4,
    // then at 1: "1234,567", then "1,234,567". Going right to left keeps the earlier insert
    // positions valid.
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

// Reads like "3 entries, <original> → <bytes> (25.0%) in 1.2 s". The percentage is left out when
// nothing went in, so there is no division by zero.
std::string CreateSummaryText(const CreateSummary& summary, double seconds) {
    std::string text = Grouped(summary.entries) + (summary.entries == 1 ? " entry, " : " entries, ") +
                       ByteCountText(summary.original) + " \u2192 " + ByteCountText(summary.bytes);
    if (summary.original > 0) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, " (%.1f%%)", 100.0 * static_cast<double>(summary.bytes) /
                                                           static_cast<double>(summary.original));
        text += ratio;
    }
    char time[32];
    std::snprintf(time, sizeof time, " in %.1f s", seconds);
    return text + time;
}

// Labels the bar with the file's name as printable UTF-8; `done` and `total` pass through as
// given.
void CreateReport::Progress(const std::u16string& file, uint64_t done, uint64_t total) {
    terminal_.Bar(done, total, Printable(ToUtf8(file)));
}

// `ParseTimeCap` sets the cap flag and time on `options`. On refusal the raw value is quoted in
// the message and false tells the caller to stop.
bool ReadSourceDateEpoch(CreateOptions& options, Terminal& terminal) {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (ParseTimeCap(value, options.capTimes, options.timeCap)) return true;
    terminal.Message("SOURCE_DATE_EPOCH is not a number of seconds since 1970: \"" + Printable(std::string(value)) + "\"");
    return false;
}

// Works on a copy of the options so it can attach the excludes and time cap without changing the
// caller's. `timed.exclude` points at the local `excludes`, so both must not outlive this call.
// The summary line is printed only on success with at least one entry and not in quiet mode.
CreateSummary CreateArchiveReported(const CreateOptions& options, const CreateExtras& extras, ByteSink& output,
                                    Terminal& terminal, const CancelToken& cancel) {
    auto started = std::chrono::steady_clock::now();
    CreateOptions timed = options;
    ExcludePatterns excludes(extras.excludes);
    if (!extras.excludes.empty()) timed.exclude = &excludes;
    if (!ReadSourceDateEpoch(timed, terminal)) {
        CreateSummary refused;
        refused.failed = true;
        return refused;
    }
    CreateReport report(terminal, extras);
    // A large file's reports may come seconds apart on a busy machine; the
    // timer keeps the bar moving between them.
    terminal.StartTimer();
    CreateSummary summary = CreateArchive(timed, output, report, cancel);
    // The timer is stopped before the bar is cleared, so nothing redraws the bar after it is gone.
    terminal.StopTimer();
    terminal.ClearBar();
    if (!summary.failed && !summary.cancelled && summary.entries > 0 && !extras.quiet) {
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::string line = CreateSummaryText(summary, took.count());
        if (extras.toErrors) {
            terminal.Message(line);
        } else {
            terminal.Line(line);
        }
    }
    return summary;
}
