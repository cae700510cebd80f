/*
 * Builds an LHA archive from the paths in `CreateOptions` in two phases. First, a `Planner` walks
 * every operand and folder on disk, turning each into a relative stored name and recording its
 * size and time; every problem goes to the terminal. Next, the planned entries are sorted by a
 * level-aware key, duplicate names are dropped and names Windows would merge are flagged. If
 * planning recorded any error, nothing is written. Otherwise the entries become `WriterEntry`
 * values and go to `WriteArchive`, which reads each file again through `DiskOpener` and reports
 * progress through `BarProgress`.
 */
#include "create.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "archive_writer.h"
#include "base/disk_file.h"
#include "base/platform.h"
#include "create_names.h"
#include "tool_text.h"

namespace {

// Reads the platform's last error as wide text and converts it to UTF-8, so it must be called
// right after the failing call, before anything else can change that error.
std::string LastErrorText() {
    WideString text;
    PlatformLastErrorText(text);
    return ToUtf8(text.Text());
}

// Reinterprets the UTF-16 units as the platform's `WideChar` without copying; the pointer is only
// valid while `text` lives.
const WideChar* Units(const std::u16string& text) { return reinterpret_cast<const WideChar*>(text.c_str()); }

std::string Shown(const std::u16string& path) { return Printable(ToUtf8(path)); }

// Orders by level, each level by code point: a folder comes right before what
// it holds, and the order is the same on every system.
std::string SortKey(const std::u16string& name) {
    // Swapping '/' for a byte below every printable character makes a folder's contents sort right
    // after it. For "a", "a.txt" and "a/b" the keys order as a, a/b, a.txt. With a plain '/'
    // (0x2F, above '.'), "a.txt" would fall between "a" and "a/b". UTF-8 byte order matches code
    // point order, so a plain string compare suffices.
    std::string key = ToUtf8(name);
    for (char& c : key) {
        if (c == '/') c = '\x01';
    }
    return key;
}

// One decided entry: the stored name, the path used to read it, and the facts taken when it was
// looked at; `key` is filled in only after planning.
struct Planned {
    std::u16string name;  // without a trailing '/'
    std::u16string disk;
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;
    std::string key;
};

// Walks what the options name and decides every entry before a byte is
// written; every problem is said on the terminal.
class Planner {
public:
    // Records the identity (device, file number) of each existing regular file in `leaveOut`, so
    // the walk can skip the archive being written even when it is reached under another name.
    // Identities where both numbers are zero are not recorded.
    Planner(const CreateOptions& options, Terminal& terminal, CreateSummary& summary)
        : options_(options), terminal_(terminal), summary_(summary) {
        for (const std::u16string& path : options.leaveOut) {
            FileFacts facts;
            if (!path.empty() && PlatformFileFacts(Units(path), facts) && facts.kind == kKindFile &&
                (facts.device || facts.fileNumber)) {
                skip_.emplace_back(facts.device, facts.fileNumber);
            }
        }
    }

    void Operand(const std::u16string& operand);
    std::vector<Planned>& entries() { return entries_; }

private:
    // An error does not stop planning; it only marks the run failed, so every problem is reported
    // before `CreateArchive` gives up.
    void Error(const std::string& text) {
        terminal_.Message(text);
        summary_.failed = true;
    }
    void Warn(const std::string& text) {
        terminal_.Message("warning: " + text);
        ++summary_.warnings;
    }
    void Visit(const std::u16string& name, const std::u16string& disk);
    void CheckWindowsName(const std::u16string& disk, const std::u16string& level);

    const CreateOptions& options_;
    Terminal& terminal_;
    CreateSummary& summary_;
    std::vector<Planned> entries_;
    std::vector<std::pair<uint64_t, uint64_t>> skip_;  // device, file number
    // Makes the leading-separator warning appear once per run, not once per operand.
    bool saidLeadingSlash_ = false;
};

void Planner::CheckWindowsName(const std::u16string& disk, const std::u16string& level) {
    std::string problem = WindowsNameProblem(level);
    if (!problem.empty()) {
        Warn(Shown(disk) + ": stored as it is, but the name \"" + Shown(level) + "\" " + problem);
    }
}

// Works out where to read an operand (prefixed by -C unless absolute) and what to store it as.
// Absolute means it starts with a separator or has a drive colon in its second unit. With -C
// "src", the operand "lib" is read from "src/lib", while "/etc" is read as given.
void Planner::Operand(const std::u16string& operand) {
    bool absolute = !operand.empty() && (operand[0] == u'/' || operand[0] == u'\\' ||
                                         (operand.size() > 1 && operand[1] == u':'));
    std::u16string disk = operand;
    if (!options_.directory.empty() && !absolute) {
        disk = options_.directory;
        // "." is the folder itself: no "DIR/./" in front of every name shown.
        if (operand != u"." && operand != u"./") {
            if (disk.back() != u'/' && disk.back() != u'\\') disk += u'/';
            disk += operand;
        }
    }
    // The stored name: relative, like tar's: no drive, no leading separator,
    // no "." levels, and no ".." level, which could climb out of the folder
    // the archive is extracted into.
    std::u16string text = operand;
    // Backslashes count as separators here, so "C:\\x\\y" and "C:/x/y" both become "x/y".
    std::replace(text.begin(), text.end(), u'\\', u'/');
    bool stripped = false;
    if (text.size() > 1 && text[1] == u':') {
        text.erase(0, 2);
        stripped = true;
    }
    if (!text.empty() && text[0] == u'/') stripped = true;
    std::u16string name;
    size_t start = 0;
    // Using `<=` lets the text after the last '/' be handled as a level, and empty or "." levels
    // are dropped. For example, "./a//b/." becomes "a/b" and "/" becomes the empty name.
    while (start <= text.size()) {
        size_t end = text.find(u'/', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string level = text.substr(start, end - start);
        // A ".." anywhere refuses the whole operand, even "a/../b", rather than resolving it.
        if (level == u"..") {
            Error(Shown(operand) + ": refusing a path with a \"..\" level (give it with -C instead)");
            return;
        }
        if (!level.empty() && level != u".") {
            if (!name.empty()) name += u'/';
            name += level;
        }
        start = end + 1;
    }
    // The empty name means a folder operand such as "/" is stored only through its contents.
    if (stripped && !saidLeadingSlash_) {
        Warn("removing the leading '/' or drive from names (" + Shown(operand) + " is stored as " +
             (name.empty() ? std::string("its contents") : Shown(name)) + ")");
        saidLeadingSlash_ = true;
    }
    if (HasLoneSurrogate(name)) {
        Error(Shown(operand) + ": the name is not valid text in the system's character set and cannot be stored");
        return;
    }
    size_t levelStart = 0;
    // Each level is checked separately so the warning can name the exact level Windows would
    // reject.
    while (levelStart < name.size()) {
        size_t end = name.find(u'/', levelStart);
        if (end == std::u16string::npos) end = name.size();
        CheckWindowsName(disk, name.substr(levelStart, end - levelStart));
        levelStart = end + 1;
    }
    Visit(name, disk);
}

struct Listing {
    std::vector<std::u16string> names;
};

// Callback for `PlatformListFolder`; each child name is copied into the `Listing` passed as the
// context.
void Collect(void* context, const WideChar* name, uint32_t length) {
    static_cast<Listing*>(context)->names.emplace_back(reinterpret_cast<const char16_t*>(name), length);
}

// Records the entry for one path, then, for a folder, recurses into its children in sorted order.
// Each recursion extends `name`, so child names are built as "folder/child", or just "child" under
// an empty name.
void Planner::Visit(const std::u16string& name, const std::u16string& disk) {
    FileFacts facts;
    if (!PlatformFileFacts(Units(disk), facts)) {
        Error(Shown(disk) + ": cannot look at it: " + LastErrorText());
        return;
    }
    switch (facts.kind) {
    case kKindMissing:
        Error(Shown(disk) + ": no such file or folder");
        return;
    case kKindLink:
        Warn(Shown(disk) + ": left out: a symbolic link (links are not stored; give what it points to instead)");
        return;
    case kKindSpecial:
        Warn(Shown(disk) + ": left out: not a regular file or folder (a device, pipe or socket)");
        return;
    case kKindFile: {
        // A file whose identity is in the leave-out list is skipped silently, with no warning.
        if (std::find(skip_.begin(), skip_.end(), std::make_pair(facts.device, facts.fileNumber)) != skip_.end()) {
            return;
        }
        // Reached when a regular file arrives with an empty stored name, since files, unlike
        // folders, cannot be stored through contents alone.
        if (name.empty()) {
            Error(Shown(disk) + ": a file needs a name in the archive");
            return;
        }
        // Opened now so that a file that cannot be read fails the run before
        // anything is written.
        DiskFile file;
        // The file is local to this block, so the handle opened here is not kept; `DiskOpener`
        // opens the file again by path when it is written.
        file.Open(Units(disk), kOpenReadExisting);
        if (!file.IsOpen()) {
            Error(Shown(disk) + ": cannot open: " + LastErrorText());
            return;
        }
        Planned entry;
        entry.name = name;
        entry.disk = disk;
        entry.size = facts.size;
        entry.modified = facts.modified;
        entries_.push_back(std::move(entry));
        return;
    }
    case kKindFolder:
        break;
    }
    // A folder with an empty name (such as "." or "/") gets no entry of its own; only its contents
    // are stored.
    if (!name.empty()) {
        Planned entry;
        entry.name = name;
        entry.disk = disk;
        entry.folder = true;
        entry.modified = facts.modified;
        entries_.push_back(std::move(entry));
    }
    Listing listing;
    if (!PlatformListFolder(Units(disk), Collect, &listing)) {
        Error(Shown(disk) + ": cannot list the folder: " + LastErrorText());
        return;
    }
    // The sort order of UTF-16 units makes the walk independent of the order the system lists
    // folders in.
    std::sort(listing.names.begin(), listing.names.end());
    for (const std::u16string& child : listing.names) {
        std::u16string childDisk = disk;
        // Adds a separator only if the folder path lacks one, so "src/" and "src" both give
        // "src/child".
        if (childDisk.back() != u'/' && childDisk.back() != u'\\') childDisk += u'/';
        childDisk += child;
        // Left-out children are skipped with `continue`, so their own subtrees are never walked.
        if (child.find(u'\\') != std::u16string::npos) {
            Warn(Shown(childDisk) + ": left out: LHA readers take the backslash in its name for a folder separator");
            continue;
        }
        if (child.find(static_cast<char16_t>(0xFFFF)) != std::u16string::npos) {
            Warn(Shown(childDisk) + ": left out: LHA readers take the character U+FFFF in its name for a folder "
                                    "separator");
            continue;
        }
        if (HasLoneSurrogate(child)) {
            Error(Shown(childDisk) + ": the name is not valid text in the system's character set (UTF-8) and "
                                     "cannot be stored");
            continue;
        }
        CheckWindowsName(childDisk, child);
        Visit(name.empty() ? child : name + u'/' + child, childDisk);
    }
}

// SOURCE_DATE_EPOCH: unset or empty, or a number of seconds.
bool SourceDateEpoch(int64_t& epoch, bool& present, std::string& error) {
    // `present` is reset first, so callers can rely on it being false whenever the variable is
    // unset or empty.
    present = false;
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value) return true;
    std::string text = value;
    // At most 18 digits are accepted, so `stoll` cannot overflow; 18 nines is still below the
    // largest `int64_t`. Signs, spaces and a leading '+' are refused.
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        error = "SOURCE_DATE_EPOCH is not a number of seconds since 1970: \"" + Printable(text) + "\"";
        return false;
    }
    epoch = std::stoll(text);
    present = true;
    return true;
}

// Accepts only the four method spellings exactly, dashes included, and sets the writer's window
// bits for each; "-lh0-" gives 0.
bool ParseMethod(const std::string& method, uint8_t& windowBits) {
    if (method == "-lh0-") windowBits = 0;
    else if (method == "-lh5-") windowBits = 13;
    else if (method == "-lh6-") windowBits = 15;
    else if (method == "-lh7-") windowBits = 16;
    else return false;
    return true;
}

// The writer's view of one file's bytes: reads and failure text come straight from the open
// `DiskFile`.
class DiskEntryData final : public EntryData {
public:
    int32_t Read(uint8_t* into, uint32_t count) override { return file.Read(count, into); }
    std::string Failure() override { return LastErrorText(); }
    DiskFile file;
};

class DiskOpener final : public EntryOpener {
public:
    explicit DiskOpener(const std::vector<Planned>& entries) : entries_(entries) {}
    // Opens entry `index` by its disk path at write time. On failure it returns null with the
    // system's error text in `reason`.
    std::unique_ptr<EntryData> Open(size_t index, std::string& reason) override {
        std::unique_ptr<DiskEntryData> data(new DiskEntryData);
        data->file.Open(Units(entries_[index].disk), kOpenReadExisting);
        if (!data->file.IsOpen()) {
            reason = LastErrorText();
            return nullptr;
        }
        return data;
    }

private:
    // Holds a reference, so the planned vector must outlive the opener; in `CreateArchive` both
    // are locals of the same call.
    const std::vector<Planned>& entries_;
};

class BarProgress final : public WriterProgress {
public:
    BarProgress(Terminal& terminal, const std::vector<WriterEntry>& entries, uint64_t total)
        : terminal_(terminal), entries_(entries), total_(total) {}
    // Draws the bar with the writer's progress count against the total of all planned file sizes,
    // labelled with the current entry's name.
    void EntryWritten(size_t index, uint64_t done) override {
        terminal_.Bar(done, total_, Printable(ToUtf8(entries_[index].name)));
    }

private:
    Terminal& terminal_;
    const std::vector<WriterEntry>& entries_;
    uint64_t total_;
};

}  // namespace

// Checks the method, effort, SOURCE_DATE_EPOCH and operands, each failure returning before
// anything is planned. It then plans, orders and filters the entries, and writes only if planning
// marked no error.
CreateSummary CreateArchive(const CreateOptions& options, ByteSink& output, Terminal& terminal,
                            const CancelToken& cancel) {
    CreateSummary summary;
    ArchiveWriterSettings settings;
    if (!ParseMethod(options.method, settings.windowBits)) {
        terminal.Message("unknown method " + Printable(options.method) + ": -lh0-, -lh5-, -lh6- or -lh7-");
        summary.failed = true;
        return summary;
    }
    if (options.effort < 1 || options.effort > 9) {
        terminal.Message("the effort goes from 1 (fastest) to 9 (smallest), not " + std::to_string(options.effort));
        summary.failed = true;
        return summary;
    }
    settings.effort = static_cast<uint8_t>(options.effort);
    settings.threads = options.threads;
    int64_t epoch = 0;
    bool clamp = false;
    std::string error;
    if (!SourceDateEpoch(epoch, clamp, error)) {
        terminal.Message(error);
        summary.failed = true;
        return summary;
    }
    if (options.paths.empty()) {
        terminal.Message("nothing to archive: name files or folders");
        summary.failed = true;
        return summary;
    }

    Planner planner(options, terminal, summary);
    for (const std::u16string& path : options.paths) planner.Operand(path);
    std::vector<Planned>& planned = planner.entries();
    // The key is computed once per entry so the sort's comparisons don't convert names again.
    for (Planned& entry : planned) entry.key = SortKey(entry.name);
    // The sort is stable, so among equal keys the order operands were given in survives, which is
    // what makes the first one the one that stays.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const Planned& a, const Planned& b) { return a.key < b.key; });
    // The same name twice (given twice, or through -C and an absolute path):
    // the first one given stays.
    std::vector<Planned> unique;
    for (Planned& entry : planned) {
        if (!unique.empty() && unique.back().key == entry.key) {
            // The same name from the same disk path (an operand given twice) is dropped silently;
            // only a clash between different sources is warned about.
            if (unique.back().disk != entry.disk) {
                terminal.Message("warning: " + Shown(entry.disk) + ": left out: its name in the archive, " +
                                 Shown(entry.name) + ", is " + Shown(unique.back().disk) + "'s");
                ++summary.warnings;
            }
            continue;
        }
        unique.push_back(std::move(entry));
    }
    // Windows takes names that differ only in case for the same name.
    std::map<std::u16string, size_t> folded;
    for (size_t i = 0; i < unique.size(); ++i) {
        std::u16string key = unique[i].name;
        // Folds only ASCII a–z to upper case; names that differ only in other letters are not
        // flagged.
        for (char16_t& unit : key) {
            if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
        }
        // `emplace` keeps the first index for a folded name, so each later clash is reported
        // against that first entry.
        auto found = folded.emplace(key, i);
        if (!found.second) {
            terminal.Message("warning: " + Shown(unique[i].disk) + ": stored as it is, but on Windows its name is " +
                             "the same as " + Shown(unique[found.first->second].disk) + "'s");
            ++summary.warnings;
        }
    }
    // Returns only here, after duplicate and case warnings, so a failing run still reports every
    // problem it found.
    if (summary.failed) return summary;

    std::vector<WriterEntry> entries(unique.size());
    uint64_t total = 0;
    for (size_t i = 0; i < unique.size(); ++i) {
        WriterEntry& entry = entries[i];
        // Folders are stored with a trailing '/', which planned names never carry.
        entry.name = unique[i].name + (unique[i].folder ? u"/" : u"");
        entry.folder = unique[i].folder;
        entry.size = unique[i].size;
        int64_t time = unique[i].modified;
        if (clamp && time > epoch) time = epoch;
        // Level-2 times are 32 bits, read as signed by many programs.
        entry.time = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(time, 0), 0x7FFFFFFF));
        total += entry.size;
    }
    DiskOpener opener(unique);
    BarProgress progress(terminal, entries, total);
    WriterResult result = WriteArchive(entries, opener, settings, output, cancel, &progress);
    // The bar is cleared before any error message, so that message isn't drawn over it.
    terminal.ClearBar();
    summary.entries = result.entries;
    summary.bytes = result.bytes;
    summary.cancelled = result.cancelled;
    summary.writeFailed = result.writeFailed;
    // A refused write sets only the flags; the message is left to the caller.
    if (result.writeFailed) {
        summary.failed = true;
    } else if (!result.ok && !result.cancelled) {
        std::string text = result.error;
        // The error is prefixed with the entry's disk path when `failedEntry` indexes a planned
        // entry; otherwise the bare error is shown.
        if (result.failedEntry < unique.size()) text = Shown(unique[result.failedEntry].disk) + ": " + text;
        terminal.Message(text);
        summary.failed = true;
    }
    return summary;
}
