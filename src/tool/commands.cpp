#include "commands.h"

#include <cstdio>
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
