#include "commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "ahead_decoder.h"
#include "base/platform.h"
#include "command_support.h"
#include "extract/destination.h"
#include "extract/entry_plan.h"
#include "extract/extraction.h"
#include "extract/mac_binary.h"
#include "extract/paths.h"
#include "listing.h"
#include "patterns.h"
#include "terminal.h"
#include "tool_observer.h"
#include "tool_text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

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

// Which entries a run takes, and under what path: the patterns choose by
// the cleaned path as stored; then --strip-components takes its levels off
// the front, and an entry with nothing left is skipped and counted (as
// bsdtar does, a folder of those levels included).
class EntryChoice final : public EntryFilter {
public:
    EntryChoice(const std::vector<std::u16string>& patterns, uint32_t strip)
        : patterns_(patterns.empty() ? nullptr : new PatternFilter(patterns)), strip_(strip) {}
    bool Wanted(WideString& path) override {
        if (patterns_ && !patterns_->Wanted(path)) return false;
        if (strip_ == 0) return true;
        const WideChar* text = path.Text();
        uint32_t at = 0;
        for (uint32_t levels = 0; levels < strip_ && text[at] != 0; ++at) {
            if (text[at] == u'/') ++levels;
        }
        // A folder's cleaned path may end in '/': nothing after it is no level.
        if (text[at] == 0) {
            ++stripped_;
            return false;
        }
        WideString rest(text + at);
        path.Swap(rest);
        return true;
    }
    // Null without patterns.
    const PatternFilter* patterns() const { return patterns_.get(); }
    uint64_t stripped() const { return stripped_; }
    uint32_t strip() const { return strip_; }

private:
    std::unique_ptr<PatternFilter> patterns_;
    uint32_t strip_;
    uint64_t stripped_ = 0;
};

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
            bool verbose, ToolObserver::Mode mode, EntryChoice& choice, FolderTimes* folders = nullptr) {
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
    if (choice.stripped() && !stopped) {
        uint64_t skipped = choice.stripped();
        terminal.Message("skipped " + std::to_string(skipped) + (skipped == 1 ? " entry" : " entries") + " of " +
                         std::to_string(choice.strip()) + (choice.strip() == 1 ? " level" : " levels") +
                         " or fewer (--strip-components)");
    }
    int status = Finish(summary, terminal, Shown(archivePath));
    if (ReportUnmatched(choice.patterns(), summary.end == ArchiveEnd::kEnd, archivePath, terminal) &&
        status == kExitOk) {
        status = kExitFailed;
    }
    return status;
}

}  // namespace

int ListCommand(const std::u16string& archivePath, const std::vector<std::u16string>& patterns,
                const ReadOptions& options, bool json) {
    Terminal terminal;
    std::unique_ptr<PatternFilter> filter;
    if (!patterns.empty()) filter.reset(new PatternFilter(patterns));
    OpenArchive archive;
    if (!OpenNamedArchive(archive, archivePath, terminal)) return OpenFailedStatus();
    Listing listing(json, PlatformTimezoneSeconds());
    listing.Head(archivePath, archive.where);
    HeaderReader reader;
    EntryHeader header;
    HeaderStatus status;
    EntryPlan plan;
    while ((status = reader.Read(archive.source, &options.names, header)) == HeaderStatus::kEntry) {
        if (Interrupted()) {
            std::fflush(stdout);
            terminal.Message("interrupted");
            return kExitInterrupted;
        }
        bool forward = PlanEntry(header, archive.source.Position(), archive.source.Size(), plan);
        bool folder = IsFolderEntry(header, FindMethod(header.method));
        bool written = WrittenSomewhere(plan.path, plan.safe, folder);
        if (!filter || (written && filter->Wanted(plan.path))) listing.Entry(header, plan, folder, written);
        if (!forward || !archive.source.SeekTo(plan.next)) {
            status = forward ? HeaderStatus::kTruncated : HeaderStatus::kPastEnd;
            break;
        }
    }
    std::string problem;
    if (status != HeaderStatus::kEnd) {
        problem = DescribeHeaderStatus(status) + " after entry " + std::to_string(listing.entries());
    }
    listing.End(problem);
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
    EntryChoice choice(patterns, 0);
    extraction.filter = &choice;
    return RunLoop(archive, extraction, options, false, ToolObserver::Mode::kTest, choice);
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
// patterns and --strip-components leave.
uint64_t DeclaredSize(OpenArchive& archive, const ReadOptions& options, const ExtractChoices& choices) {
    CancelToken cancel;
    InterruptScope scope(cancel);
    HeaderReader reader;
    archive.source.SeekTo(archive.where.start);
    if (choices.patterns.empty() && choices.stripComponents == 0) {
        return SumOriginalSizes(archive.source, reader, cancel);
    }
    // Its own choice: the one of the run says afterwards which patterns
    // matched and how many entries it skipped.
    EntryChoice choice(choices.patterns, choices.stripComponents);
    uint64_t total = 0;
    uint64_t end = archive.source.Size();
    EntryHeader header;
    EntryPlan plan;
    while (!cancel.Cancelled() && reader.Read(archive.source, &options.names, header) == HeaderStatus::kEntry) {
        if (!PlanEntry(header, archive.source.Position(), end, plan)) break;
        if (plan.safe && choice.Wanted(plan.path)) {
            total += header.originalSize;
            if (total < header.originalSize) total = ~static_cast<uint64_t>(0);
        }
        if (!archive.source.SeekTo(plan.next)) break;
    }
    return total;
}

// A destination that is not there yet was measured on the folder above it,
// which may be no volume at all (/proc) or a volume it can never go on: it
// is made, measured itself, and removed again, levels and all, so that a
// folder that cannot be made is said to be just that, and nothing is left
// when the entries will not fit. False (said) when it cannot be made.
bool FreeSpaceOfNewFolder(const WideString& destination, uint64_t& free, Terminal& terminal) {
    if (PlatformPathKind(destination.Text()) != kPathMissing) return true;
    namespace fs = std::filesystem;
    std::vector<fs::path> made;
    std::error_code error;
    for (fs::path level(reinterpret_cast<const char16_t*>(destination.Text()));
         !level.empty() && !fs::exists(fs::symlink_status(level, error)); level = level.parent_path()) {
        made.push_back(level);
        if (level == level.parent_path()) break;
    }
    if (!PrepareDestination(destination)) {
        std::string reason = LastErrorText();
        terminal.Message(Printable(destination) + ": cannot create the folder: " + reason);
        return false;
    }
    DestinationFreeSpace(destination, free);
    // Deepest first; an empty folder only, never what may have taken its place.
    for (const fs::path& level : made) {
        if (fs::is_directory(fs::symlink_status(level, error))) fs::remove(level, error);
    }
    return true;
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
            uint64_t needed = DeclaredSize(probe, options, choices);
            if (Interrupted()) {
                terminal.Message("interrupted");
                return kExitInterrupted;
            }
            if (needed > free && !FreeSpaceOfNewFolder(extraction.destination, free, terminal)) return kExitFailed;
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
    EntryChoice choice(choices.patterns, choices.stripComponents);
    extraction.filter = &choice;
    return RunLoop(archive, extraction, options, choices.verbose, ToolObserver::Mode::kExtract, choice, &folders);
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
    EntryChoice choice(paths, 0);
    StandardOutputSink out;
    ExtractionOptions extraction;
    extraction.timezoneSeconds = PlatformTimezoneSeconds();
    extraction.names = options.names;
    extraction.filter = &choice;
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
    if (ReportUnmatched(choice.patterns(), summary.end == ArchiveEnd::kEnd, archivePath, terminal) &&
        status == kExitOk) {
        status = kExitFailed;
    }
    return status;
}
