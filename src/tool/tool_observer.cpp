/*
 * Turns extraction events into what the user reads. EntryStarting stores the entry's printable
 * name, which Progress then shows in the bar. EntryEnded counts handled, kept and unchecked
 * entries and sends failures to the Terminal as messages. DescribeOutcome, DescribeHeaderStatus
 * and MethodText build those sentences, passing names through Printable so that no raw control
 * character reaches the terminal.
 */
#include "tool_observer.h"

#include <cstdio>

#include "base/platform.h"
#include "command_support.h"
#include "create/create_names.h"
#include "create_report.h"
#include "extract/entry_plan.h"
#include "extract/paths.h"
#include "tool_text.h"

namespace {

// Four uppercase hex digits, zero-padded; for example 0x1A2 gives "01A2".
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Which level of the path Windows cannot hold, and why.
std::string ReservedNameReason(const WideString& path) {
    // Splits the path on either separator and checks each level in order, naming the first one
    // FindWindowsNameProblem objects to. Because the loop also runs when start equals the size, an
    // empty path or a trailing separator also checks an empty level.
    std::u16string text = path.IsEmpty() ? u"" : reinterpret_cast<const char16_t*>(path.Text());
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(u"/\\", start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string level = text.substr(start, end - start);
        std::string problem = WindowsNameText(FindWindowsNameProblem(level));
        if (!problem.empty()) return "\"" + Printable(ToUtf8(level)) + "\" " + problem;
        start = end + 1;
    }
    // Reached when no level yields a problem text.
    return "Windows cannot hold the name";
}

}  // namespace

// Any of the five bytes outside printable ASCII becomes '?', so a damaged header cannot put
// control bytes into a message.
std::string MethodText(const uint8_t method[5]) {
    std::string text;
    for (int i = 0; i < 5; ++i) {
        unsigned char c = method[i];
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

std::string DescribeOutcome(const EntryHeader& header, const WideString& path, const EntryResult& result) {
    // Uses the cleaned path when there is one, otherwise the header's own path.
    std::string name = Printable(path.IsEmpty() ? header.path : path);
    switch (result.outcome) {
    case EntryOutcome::kOk:
        return "";
    case EntryOutcome::kCrcMismatch:
        return name + ": damaged: its data's CRC-16 is " + Hex4(result.crc) + ", the header says " +
               Hex4(header.crc);
    case EntryOutcome::kDataEnded:
        return name + ": damaged: its compressed data ends before the file is complete";
    case EntryOutcome::kUnsafePath:
        return name + ": refused: the name cannot be made safe to write";
    case EntryOutcome::kUnsupportedMethod:
        return name + ": cannot be extracted: unsupported compression method " + MethodText(header.method);
    case EntryOutcome::kThroughLink:
        return name + ": refused: cannot extract through a symbolic link in the destination";
    case EntryOutcome::kBlockedByFolder:
        return name + ": not extracted: a folder of that name is in the way";
    case EntryOutcome::kBlockedByFile:
        return name + ": folder not made: a file of that name is in the way";
    case EntryOutcome::kCreateFailed:
        return name + ": cannot create: " + SystemErrorText(result.systemError);
    case EntryOutcome::kWriteFailed:
        return name + ": cannot write: " + SystemErrorText(result.systemError);
    case EntryOutcome::kKeptExisting:
        return name + ": kept the existing file";
    case EntryOutcome::kCancelled:
        return name + ": interrupted";
    case EntryOutcome::kReservedName:
        return name + ": refused: " + ReservedNameReason(path);
    }
    // Reached only for a value outside the listed outcomes.
    return name;
}

std::string DescribeHeaderStatus(HeaderStatus status) {
    switch (status) {
    case HeaderStatus::kTruncated: return "a header is cut short";
    case HeaderStatus::kBadLayout: return "a header has a layout no LHA header can have";
    case HeaderStatus::kBadChecksum: return "a header's checksum does not match";
    case HeaderStatus::kBadCrc: return "a header's CRC-16 does not match";
    case HeaderStatus::kTooLarge: return "a header is larger than any archive writer makes";
    case HeaderStatus::kPastEnd: return "an entry's data would end past the end of the file";
    case HeaderStatus::kEntry:
    case HeaderStatus::kEnd: break;
    }
    // kEntry and kEnd are not failures; they, and any unlisted value, get this generic text.
    return "a header cannot be read";
}

void ToolObserver::EntryStarting(const EntryHeader& header, const WideString& path) {
    name_ = Printable(path.IsEmpty() ? header.path : path);
}

// Returns the done count at which the next call is wanted. For a total of 100,000,000 the step is
// 100,000, but for 1,000,000 it would be 1,000, so the 65,536 floor applies instead.
uint64_t ToolObserver::Progress(uint64_t done, uint64_t total) {
    terminal_.Bar(done, total, name_);
    // About every thousandth of the way, and at least every 64 KiB: a bar
    // that moves, without a line drawn for every code.
    uint64_t step = total / 1000;
    if (step < (64u << 10)) step = 64u << 10;
    return done + step;
}

void ToolObserver::EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& given) {
    ++handled_;
    // Works on a copy so the outcome can be changed without touching the caller's result.
    EntryResult result = given;
    // A file whose name cleans to nothing would have to be the destination
    // itself: the engine finds "a folder in the way", but it is the name.
    if (result.outcome == EntryOutcome::kBlockedByFolder && path.IsEmpty()) result.outcome = EntryOutcome::kUnsafePath;
    // A cancelled entry prints nothing and is counted only in handled_.
    switch (result.outcome) {
    case EntryOutcome::kCancelled:
        return;
    case EntryOutcome::kOk: {
        const Method* method = FindMethod(header.method);
        // Only a file entry without a CRC counts as unchecked; a folder entry is handed to
        // folders_ when one is set.
        bool file = method && !IsFolderEntry(header, method);
        if (file && !header.hasCrc) ++unchecked_;
        if (method && !file && folders_) folders_->Remember(header, path);
        if (verbose_ && mode_ == Mode::kExtract) terminal_.Line(name_);
        return;
    }
    case EntryOutcome::kKeptExisting:
        ++kept_;
        if (verbose_) terminal_.Message(DescribeOutcome(header, path, result));
        return;
    case EntryOutcome::kCrcMismatch:
        // In extract mode the note says what became of the damaged file. The checks run in order:
        // set aside under kDamagedSuffix, could not be kept, then removed or not removable;
        // otherwise it stays as written.
        if (mode_ == Mode::kExtract) {
            std::string what = "; kept as written (--keep-damaged)";
            if (result.keptAside) {
                what = "; kept as " + Printable(ToUtf8(path.Text()) + ToUtf8(kDamagedSuffix)) +
                       " (--keep-damaged), the file already there left as it was";
            } else if (!removeDamaged_ && result.systemError != 0) {
                what = "; could not be kept: " + SystemErrorText(result.systemError);
            } else if (removeDamaged_) {
                what = result.systemError == 0 ? "; removed (--keep-damaged keeps such files)"
                                               : "; could not be removed: " + SystemErrorText(result.systemError);
            }
            terminal_.Message(DescribeOutcome(header, path, result) + what);
            return;
        }
        // Outside extract mode, this falls through to the plain description below.
        break;
    case EntryOutcome::kDataEnded:
        // Cut short, what was written is of no use and never kept.
        if (mode_ == Mode::kExtract) {
            terminal_.Message(DescribeOutcome(header, path, result) + "; removed");
            return;
        }
        break;
    default:
        break;
    }
    // Every outcome not answered above gets its plain description.
    terminal_.Message(DescribeOutcome(header, path, result));
}
