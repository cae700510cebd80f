#include "commands.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "ahead_decoder.h"
#include "base/platform.h"
#include "command_support.h"
#include "extract/destination.h"
#include "extract/entry_plan.h"
#include "extract/extraction.h"
#include "extract/mac_binary.h"
#include "extract/paths.h"
#include "json_text.h"
#include "patterns.h"
#include "terminal.h"
#include "tool_observer.h"
#include "tool_text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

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

std::string RatioText(uint64_t original, uint64_t compressed) {
    if (original == 0) return "  ----";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%5.1f%%", 100.0 * static_cast<double>(compressed) / original);
    return buffer;
}

std::u16string Text16(const WideString& text) {
    return text.IsEmpty() ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(text.Text()));
}

void PrintSettings(const SfxSettings& s) {
    auto option = [](uint8_t value) {
        std::string text = std::to_string(value) + " (";
        text += (value & OPTION_WANTED) ? "wanted" : "not wanted";
        text += (value & OPTION_ENABLED) ? ", changeable)" : ", fixed)";
        return text;
    };
    auto line = [](const char* label, const std::string& value) {
        std::printf("  %-17s%s\n", label, value.c_str());
    };
    std::printf("Settings:\n");
    line("title:", Printable(s.title));
    line("folder:", Printable(s.storedFolder) + (s.programFilesBase ? " (under Program Files)" : ""));
    line("shortcut target:", Printable(s.shortcutTarget));
    line("shortcut name:", Printable(s.shortcutName));
    line("start menu:", option(s.startMenuOption));
    line("desktop:", option(s.desktopOption));
    line("send to:", option(s.sendToOption));
    line("run file:", Printable(s.runFile));
}

std::string JsonOption(uint8_t value) {
    static const char* const words[] = {"fixed-no", "no", "fixed-yes", "yes"};
    std::string text = "{\"value\": " + std::to_string(value);
    if (value < 4) text += std::string(", \"word\": \"") + words[value] + "\"";
    text += std::string(", \"wanted\": ") + ((value & OPTION_WANTED) ? "true" : "false");
    text += std::string(", \"changeable\": ") + ((value & OPTION_ENABLED) ? "true" : "false") + "}";
    return text;
}

std::string JsonSettings(const ArchiveLocation& where) {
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
    out += "    \"run\": " + JsonString(Text16(s.runFile)) + "\n  }";
    return out;
}

std::string JsonSignature(const ArchiveLocation& where) {
    if (where.signatureSize == 0) return "null";
    return "{\"offset\": " + std::to_string(where.signatureAt) + ", \"size\": " + std::to_string(where.signatureSize) +
           "}";
}

const char* KindName(ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::kOurs: return "kivosfx";
    case ArchiveKind::kOtherExecutable: return "other-executable";
    default: return "lha";
    }
}

// What a run of the entry loop means for the exit status, said once.
int Finish(const ExtractionSummary& summary, Terminal& terminal, const std::string& archiveName) {
    if (Interrupted() || summary.end == ArchiveEnd::kCancelled) {
        terminal.EndBarLine();
        terminal.Message("interrupted");
        return kExitInterrupted;
    }
    terminal.ClearBar();
    if (summary.end == ArchiveEnd::kDamaged) {
        terminal.Message(archiveName + ": damaged archive: " + DescribeHeaderStatus(summary.headerStatus) +
                         " after entry " + std::to_string(summary.entries));
        return kExitFailed;
    }
    return summary.failed ? kExitFailed : kExitOk;
}

// Patterns that chose nothing are errors, as with tar, but only once the
// whole archive was read: after a stop, the rest was never looked at. Each
// names the closest name when one is near, or how to see them all.
bool ReportUnmatched(const PatternFilter* filter, bool readToEnd, const std::u16string& archivePath,
                     Terminal& terminal) {
    if (!filter || !readToEnd) return false;
    std::vector<PatternFilter::Miss> unmatched = filter->Unmatched();
    for (const PatternFilter::Miss& miss : unmatched) {
        std::string text = Shown(miss.pattern) + ": not found in archive";
        if (!miss.closest.empty()) {
            text += " (did you mean '" + Shown(miss.closest) + "'?)";
        } else {
            text += " ('kivosfx list " + Shown(archivePath) + "' shows what it holds)";
        }
        terminal.Message(text);
    }
    return !unmatched.empty();
}

int RunLoop(const std::u16string& archivePath, const ExtractionOptions& extraction, const ReadOptions& options,
            bool verbose, ToolObserver::Mode mode, PatternFilter* filter, FolderTimes* folders = nullptr) {
    Terminal terminal;
    OpenArchive archive;
    if (!OpenNamedArchive(archive, archivePath, terminal)) return OpenFailedStatus();
    CancelToken cancel;
    InterruptScope scope(cancel);
    ToolObserver observer(terminal, mode, verbose);
    observer.DamagedFilesRemoved(extraction.removeDamaged);
    observer.RememberFolders(folders);
    ExtractionSummary summary = {ArchiveEnd::kEnd, HeaderStatus::kEnd, 0, 0};
    bool keepBytes = mode != ToolObserver::Mode::kTest;
    if (!ExtractWithThreads(archive.source, AbsolutePath(archivePath), archive.where.start, options.threads, keepBytes,
                            extraction, observer, cancel, summary)) {
        terminal.Message("out of memory");
        return kExitFailed;
    }
    bool stopped = Interrupted() || summary.end == ArchiveEnd::kCancelled;
    if (!stopped) terminal.ClearBar();
    if (folders && !stopped) {
        // As with tar, a folder whose time cannot be set is no failed entry.
        for (const auto& failure : folders->Finish()) {
            terminal.Warning(Shown(failure.first) + ": cannot set the folder's time: " + SystemErrorText(failure.second));
        }
    }
    if (mode == ToolObserver::Mode::kTest && !stopped) {
        // Failures were named as they came; one line sums up.
        uint64_t tested = observer.handled();
        std::string line = std::to_string(tested) + (tested == 1 ? " entry" : " entries") + " tested, " +
                           std::to_string(summary.failed) + " failed";
        if (observer.unchecked()) {
            line += ", " + std::to_string(observer.unchecked()) + " with no CRC-16 to check " +
                    (observer.unchecked() == 1 ? "it" : "them") + " by";
        }
        terminal.Line(line);
    }
    if (observer.kept() && !stopped) {
        uint64_t kept = observer.kept();
        terminal.Message("kept " + std::to_string(kept) + (kept == 1 ? " file that was" : " files that were") +
                         " already there (-k)");
    }
    int status = Finish(summary, terminal, Shown(archivePath));
    if (ReportUnmatched(filter, summary.end == ArchiveEnd::kEnd, archivePath, terminal) && status == kExitOk) {
        status = kExitFailed;
    }
    return status;
}

// What list shows before the entries: the archive, and a setup's settings
// and signature.
void PrintListHead(const std::u16string& archivePath, const ArchiveLocation& where, bool json) {
    if (json) {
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
    std::printf("%-5s %2s %10s %10s %6s %4s  %-19s  %s\n", "METHOD", "LV", "ORIGINAL", "PACKED", "RATIO", "CRC",
                "TIME", "PATH");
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
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    PutColumn(line, digits + at, sizeof digits - at, width, false);
}

// The lines of `list`, put together by hand and written in one piece each:
// printf's formatting and a local time for every entry were most of the time
// of listing millions of entries. The columns are those PrintListHead names.
class ListLines {
public:
    void Print(const EntryHeader& header, int64_t modified) {
        line_.clear();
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

private:
    std::string line_;
    std::string timeText_;
    int64_t timeShown_ = 0;
    bool timeKnown_ = false;
};

// One entry's line, or its object in list --json (`first`: no comma before
// it). `written` false: extract would write it nowhere.
void PrintListEntry(const EntryHeader& header, const EntryPlan& plan, bool folder, bool written, bool json,
                    bool first, int32_t timezone, ListLines& lines) {
    int64_t modified = header.ModifiedTime(timezone);
    if (!json) {
        lines.Print(header, modified);
        return;
    }
    char crc[8] = "----";
    if (header.hasCrc) std::snprintf(crc, sizeof crc, "%04X", header.crc);
    {
        std::string path = written ? JsonString(Text16(plan.path)) : "null";
        // A name that is no valid text shows U+FFFD; its bytes say what it is.
        std::u16string stored = Text16(header.path);
        std::string bytes;
        if (HoldsLoneSurrogate(stored)) {
            bytes = ", \"pathBytes\": \"" + StoredNameHex(stored, header.nameCodePage) + "\"";
        }
        std::printf("%s\n    {\"path\": %s, \"storedPath\": %s%s, \"folder\": %s, \"method\": %s, "
                    "\"level\": %u, \"size\": %llu, \"packed\": %llu, \"crc\": %s, \"mtime\": %lld, "
                    "\"time\": \"%s\"}",
                    first ? "" : ",", path.c_str(), JsonString(stored).c_str(), bytes.c_str(),
                    folder ? "true" : "false", JsonString(FromUtf8(MethodText(header.method))).c_str(),
                    header.level, static_cast<unsigned long long>(header.originalSize),
                    static_cast<unsigned long long>(header.compressedSize),
                    header.hasCrc ? (std::string("\"") + crc + "\"").c_str() : "null",
                    static_cast<long long>(modified), TimeText(modified, true).c_str());
    }
}

struct ListTotals {
    uint64_t entries = 0, original = 0, packed = 0;
};

// What list shows after the entries: the totals, and in list --json whether
// the archive was read to its end (`problem` empty) or what stopped it.
void PrintListTotals(const ListTotals& totals, const std::string& problem, bool json) {
    if (json) {
        std::printf("%s],\n  \"totals\": {\"entries\": %llu, \"size\": %llu, \"packed\": %llu},\n"
                    "  \"complete\": %s,\n  \"error\": %s\n}\n",
                    totals.entries ? "\n  " : "", static_cast<unsigned long long>(totals.entries),
                    static_cast<unsigned long long>(totals.original), static_cast<unsigned long long>(totals.packed),
                    problem.empty() ? "true" : "false",
                    problem.empty() ? "null" : JsonString(FromUtf8("damaged archive: " + problem)).c_str());
    } else {
        std::printf("%llu entr%s, %llu bytes, %llu packed\n", static_cast<unsigned long long>(totals.entries),
                    totals.entries == 1 ? "y" : "ies", static_cast<unsigned long long>(totals.original),
                    static_cast<unsigned long long>(totals.packed));
    }
}

}  // namespace

int ListCommand(const std::u16string& archivePath, const std::vector<std::u16string>& patterns,
                const ReadOptions& options, bool json) {
    Terminal terminal;
    std::unique_ptr<PatternFilter> filter;
    if (!patterns.empty()) filter.reset(new PatternFilter(patterns));
    OpenArchive archive;
    if (!OpenNamedArchive(archive, archivePath, terminal)) return OpenFailedStatus();
    PrintListHead(archivePath, archive.where, json);
    HeaderReader reader;
    EntryHeader header;
    ListTotals totals;
    int32_t timezone = PlatformTimezoneSeconds();
    HeaderStatus status;
    EntryPlan plan;
    ListLines lines;
    while ((status = reader.Read(archive.source, &options.names, header)) == HeaderStatus::kEntry) {
        if (Interrupted()) {
            std::fflush(stdout);
            terminal.Message("interrupted");
            return kExitInterrupted;
        }
        bool forward = PlanEntry(header, archive.source.Position(), archive.source.Size(), plan);
        bool folder = IsFolderEntry(header, FindMethod(header.method));
        bool written = WrittenSomewhere(plan.path, plan.safe, folder);
        if (!filter || (written && filter->Wanted(plan.path))) {
            PrintListEntry(header, plan, folder, written, json, totals.entries == 0, timezone, lines);
            ++totals.entries;
            totals.original += header.originalSize;
            totals.packed += header.compressedSize;
        }
        if (!forward || !archive.source.SeekTo(plan.next)) {
            status = forward ? HeaderStatus::kTruncated : HeaderStatus::kPastEnd;
            break;
        }
    }
    std::string problem;
    if (status != HeaderStatus::kEnd) {
        problem = DescribeHeaderStatus(status) + " after entry " + std::to_string(totals.entries);
    }
    PrintListTotals(totals, problem, json);
    std::fflush(stdout);
    if (!problem.empty()) {
        terminal.Message(Shown(archivePath) + ": damaged archive: " + problem);
        return kExitFailed;
    }
    return ReportUnmatched(filter.get(), true, archivePath, terminal) ? kExitFailed : kExitOk;
}

int TestCommand(const std::u16string& archive, const std::vector<std::u16string>& patterns,
                const ReadOptions& options) {
    ExtractionOptions extraction;
    extraction.timezoneSeconds = PlatformTimezoneSeconds();
    extraction.names = options.names;
    DiscardSink discard;
    extraction.stream = &discard;
    extraction.stopAtFailure = false;
    // Checking makes no file, so no name is a hazard.
    extraction.refuseWindowsNames = false;
    std::unique_ptr<PatternFilter> filter;
    if (!patterns.empty()) {
        filter.reset(new PatternFilter(patterns));
        extraction.filter = filter.get();
    }
    return RunLoop(archive, extraction, options, false, ToolObserver::Mode::kTest, filter.get());
}

namespace {

std::string SizeText(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::string text = std::to_string(bytes) + " bytes";
    if (bytes < 1024) return text;
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, " (%.1f %s)", value, kUnits[unit]);
    return text + shown;
}

// What extracting the chosen entries would write, as their headers declare
// it (never wrapping): every entry's original size, or only those the
// patterns choose.
uint64_t DeclaredSize(OpenArchive& archive, const ReadOptions& options, const std::vector<std::u16string>& patterns) {
    CancelToken cancel;
    InterruptScope scope(cancel);
    HeaderReader reader;
    archive.source.SeekTo(archive.where.start);
    if (patterns.empty()) return SumOriginalSizes(archive.source, reader, cancel);
    // Its own filter: the one of the run says afterwards which patterns matched.
    PatternFilter filter(patterns);
    uint64_t total = 0;
    uint64_t end = archive.source.Size();
    EntryHeader header;
    EntryPlan plan;
    while (!cancel.Cancelled() && reader.Read(archive.source, &options.names, header) == HeaderStatus::kEntry) {
        if (!PlanEntry(header, archive.source.Position(), end, plan)) break;
        if (plan.safe && filter.Wanted(plan.path)) {
            total += header.originalSize;
            if (total < header.originalSize) total = ~static_cast<uint64_t>(0);
        }
        if (!archive.source.SeekTo(plan.next)) break;
    }
    return total;
}

}  // namespace

int ExtractCommand(const std::u16string& archive, const ExtractChoices& choices, const ReadOptions& options) {
    ExtractionOptions extraction;
    if (choices.directory.empty()) {
        PlatformCurrentDirectory(extraction.destination);
    } else {
        extraction.destination.Assign(Wide(choices.directory));
    }
    {
        // An archive that cannot be read makes no folder, nor one that
        // cannot fit where it is to go.
        Terminal terminal;
        OpenArchive probe;
        if (!OpenNamedArchive(probe, archive, terminal)) return OpenFailedStatus();
        uint64_t free = 0;
        if (!choices.force && DestinationFreeSpace(extraction.destination, free)) {
            uint64_t needed = DeclaredSize(probe, options, choices.patterns);
            if (Interrupted()) {
                terminal.Message("interrupted");
                return kExitInterrupted;
            }
            if (needed > free) {
                terminal.Message(Printable(extraction.destination) + ": not enough free space: the archive declares " +
                                 SizeText(needed) + ", the volume has " + SizeText(free) +
                                 " free (--force extracts all the same)");
                return kExitFailed;
            }
        }
    }
    if (!PrepareDestination(extraction.destination)) {
        std::string reason = LastErrorText();
        Terminal terminal;
        terminal.Message(Printable(extraction.destination) + ": cannot create the folder: " + reason);
        return kExitFailed;
    }
    // Making a folder where a file is finds "already there": said once here,
    // not once for every entry.
    if (PlatformPathKind(extraction.destination.Text()) == kPathFile) {
        Terminal terminal;
        terminal.Message(Printable(extraction.destination) + ": cannot extract into it: it is a file, not a folder");
        return kExitFailed;
    }
    extraction.timezoneSeconds = PlatformTimezoneSeconds();
    extraction.names = options.names;
    extraction.keepExisting = choices.keepExisting;
    // An entry that fails leaves the next one readable: only a header that
    // cannot be read (the archive's thread lost) ends the run.
    extraction.stopAtFailure = false;
    extraction.exactModes = choices.exactModes;
    extraction.removeDamaged = !choices.keepDamaged;
#ifdef _WIN32
    uint32_t modeMask = 0;  // folders have no permission bits
#else
    // The umask, read before any thread that could make a file is started.
    mode_t umaskBits = umask(0);
    umask(umaskBits);
    uint32_t modeMask = choices.exactModes ? 0777 : 0777 & ~static_cast<uint32_t>(umaskBits);
#endif
    FolderTimes folders(extraction.destination, extraction.timezoneSeconds, modeMask);
    std::unique_ptr<PatternFilter> filter;
    if (!choices.patterns.empty()) {
        filter.reset(new PatternFilter(choices.patterns));
        extraction.filter = filter.get();
    }
    return RunLoop(archive, extraction, options, choices.verbose, ToolObserver::Mode::kExtract, filter.get(),
                   &folders);
}

// What `cat` says: nothing while entries go out, the reason when one does
// not, and a failed write to standard output once, as that (not the entry)
// is what went wrong.
class CatObserver final : public ExtractionObserver {
public:
    explicit CatObserver(Terminal& terminal) : terminal_(terminal) {}
    void EntryStarting(const EntryHeader&, const WideString&) override {}
    uint64_t Progress(uint64_t, uint64_t) override { return ~uint64_t(0); }
    void EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& result) override {
        if (result.outcome == EntryOutcome::kOk || result.outcome == EntryOutcome::kCancelled) return;
        if (result.outcome == EntryOutcome::kWriteFailed) {
            OutputFailed(result.systemError);
            return;
        }
        terminal_.Message(DescribeOutcome(header, path, result));
    }
    void OutputFailed(uint32_t code) {
        terminal_.Message("standard output: cannot write: " + SystemErrorText(code));
        outputFailed_ = true;
    }
    bool outputFailed() const { return outputFailed_; }

private:
    Terminal& terminal_;
    bool outputFailed_ = false;
};

int CatCommand(const std::u16string& archivePath, const std::vector<std::u16string>& paths,
               const ReadOptions& options) {
    Terminal terminal;
    OpenArchive archive;
    if (!OpenNamedArchive(archive, archivePath, terminal)) return OpenFailedStatus();
    CancelToken cancel;
    InterruptScope scope(cancel);
    PatternFilter filter(paths);
    StandardOutputSink out;
    ExtractionOptions extraction;
    extraction.timezoneSeconds = PlatformTimezoneSeconds();
    extraction.names = options.names;
    extraction.filter = &filter;
    extraction.stream = &out;
    extraction.refuseWindowsNames = false;
    CatObserver observer(terminal);
    ExtractionSummary summary = {ArchiveEnd::kEnd, HeaderStatus::kEnd, 0, 0};
    // One thread: the few entries wanted are not worth decoding the others ahead.
    if (!ExtractWithThreads(archive.source, AbsolutePath(archivePath), archive.where.start, 1, true, extraction,
                            observer, cancel, summary)) {
        terminal.Message("out of memory");
        return kExitFailed;
    }
    if (!observer.outputFailed() && !out.Flush()) observer.OutputFailed(out.Error());
    if (observer.outputFailed()) return kExitFailed;
    int status = Finish(summary, terminal, Shown(archivePath));
    if (ReportUnmatched(&filter, summary.end == ArchiveEnd::kEnd, archivePath, terminal) && status == kExitOk) {
        status = kExitFailed;
    }
    return status;
}
