#include "create/create.h"

#include <algorithm>
#include <map>
#include <memory>

// MinGW's win32 thread model has no std::mutex, and there the writer uses
// no threads either (see archive_writer.cpp).
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KIVO_CREATE_THREADS 0
#else
#define KIVO_CREATE_THREADS 1
#include <mutex>
#endif

#include "base/platform.h"
#include "base/wide_string.h"
#include "base/utf8_text.h"
#include "create/archive_writer.h"
#include "create/create_names.h"
#include "lha/method.h"

namespace {

const WideChar* Units(const std::u16string& text) { return reinterpret_cast<const WideChar*>(text.c_str()); }

CreateEvent Event(CreateIssue issue, const std::u16string& path, const std::u16string& text = std::u16string()) {
    CreateEvent event;
    event.issue = issue;
    event.path = path;
    event.text = text;
    return event;
}

// The system's code of the failure just met, on the path.
CreateEvent SystemEvent(CreateIssue issue, const std::u16string& path) {
    CreateEvent event = Event(issue, path);
    event.systemError = PlatformLastErrorCode();
    return event;
}

// Counts what the observer is told into the summary.
void TellObserver(CreateObserver& observer, CreateSummary& summary, const CreateEvent& event) {
    if (IsWarning(event.issue)) {
        ++summary.warnings;
    } else {
        summary.failed = true;
    }
    observer.Issue(event);
}

// Orders by level, each level by code point: a folder comes right before what
// it holds, and the order is the same on every system. '/' sorts below every
// character; surrogates go above U+E000..U+FFFF as their code points do.
int CompareNames(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    auto rank = [](char16_t unit) -> uint32_t {
        if (unit == u'/') return 0;
        if (unit >= 0xD800) return unit >= 0xE000 ? unit - 0x800u : unit + 0x2000u;
        return unit;
    };
    size_t n = std::min(aLength, bLength);
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = rank(a[i]), y = rank(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// One entry found by the walk. Trees of a hundred thousand files are
// common: names live in one shared pool, and the path on disk is made again
// from the operand when it is needed.
struct Record {
    uint64_t size;
    int64_t modified;
    uint64_t device;      // with fileNumber: the file the walk found, which
    uint64_t fileNumber;  // is the one read (0 and 0: not known)
    uint32_t userId;
    uint32_t groupId;
    uint16_t mode;        // as FileFacts has it
    bool hasOwner;
    uint32_t nameAt;      // in the pool; without a trailing '/'
    uint32_t nameLength;
    uint32_t operand;
    bool folder;
};

struct OperandBase {
    std::u16string disk;  // the operand as opened
    uint32_t nameLength;  // of its own name in the archive (0: its contents go at the top)
};

struct Plan {
    std::u16string pool;
    std::vector<Record> records;
    std::vector<OperandBase> operands;

    std::u16string Name(const Record& r) const { return pool.substr(r.nameAt, r.nameLength); }
    std::u16string Disk(const Record& r) const {
        const OperandBase& base = operands[r.operand];
        if (r.nameLength == base.nameLength) return base.disk;
        std::u16string disk = base.disk;
        size_t from = base.nameLength;
        if (from == 0 && disk.back() != u'/' && disk.back() != u'\\') disk += u'/';
        if (from > 0 && (disk.back() == u'/' || disk.back() == u'\\')) ++from;  // the name's own '/'
        disk.append(pool, r.nameAt + from, r.nameLength - from);
        return disk;
    }
};

// Walks what the options name and decides every entry before a byte is
// written; every problem is told to the observer.
class Planner {
public:
    Planner(const CreateOptions& options, CreateObserver& observer, CreateSummary& summary, Plan& plan)
        : options_(options), observer_(observer), summary_(summary), plan_(plan) {
        for (const std::u16string& path : options.leaveOut) {
            FileFacts facts;
            if (!path.empty() && PlatformFileFacts(Units(path), facts) && facts.kind == kKindFile &&
                (facts.device || facts.fileNumber)) {
                skip_.emplace_back(facts.device, facts.fileNumber);
            }
        }
        skip_.insert(skip_.end(), options.leaveOutFiles.begin(), options.leaveOutFiles.end());
    }

    void Operand(const std::u16string& operand);

private:
    void Tell(const CreateEvent& event) { TellObserver(observer_, summary_, event); }
    void Visit(const std::u16string& name, const std::u16string& disk);
    void Add(const std::u16string& name, const FileFacts& facts, bool folder);
    // True when the level is one Windows cannot hold at all (said, and the
    // file or folder is to be left out); names it merely alters are stored
    // with a warning.
    bool RefusedOnWindows(const std::u16string& disk, const std::u16string& level);

    const CreateOptions& options_;
    CreateObserver& observer_;
    CreateSummary& summary_;
    Plan& plan_;
    std::vector<std::pair<uint64_t, uint64_t>> skip_;  // device, file number
    bool saidLeadingSlash_ = false;
    std::map<std::u16string, std::u16string> topLevels_;  // folded operand names: the paths given
};

std::u16string Folded(const std::u16string& name) {
    std::u16string key = name;
    for (char16_t& unit : key) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
    }
    return key;
}

void Planner::Add(const std::u16string& name, const FileFacts& facts, bool folder) {
    Record r;
    r.size = folder ? 0 : facts.size;
    r.modified = facts.modified;
    r.device = facts.device;
    r.fileNumber = facts.fileNumber;
    r.userId = facts.userId;
    r.groupId = facts.groupId;
    r.mode = facts.mode;
    r.hasOwner = facts.hasOwner;
    r.nameAt = static_cast<uint32_t>(plan_.pool.size());
    r.nameLength = static_cast<uint32_t>(name.size());
    r.operand = static_cast<uint32_t>(plan_.operands.size() - 1);
    r.folder = folder;
    plan_.pool += name;
    plan_.records.push_back(r);
}

bool Planner::RefusedOnWindows(const std::u16string& disk, const std::u16string& level) {
    WindowsNameProblem problem = FindWindowsNameProblem(level);
    if (problem.issue == WindowsNameIssue::kNone) return false;
    // A setup (and kivosfx on Windows) refuses such an entry: a device name
    // would reach the device, a forbidden character fail late. Names
    // Windows only alters are stored.
    bool refused = IsWindowsReservedName(level);
    CreateEvent event = Event(refused ? CreateIssue::kWindowsNameLeftOut : CreateIssue::kWindowsName, disk, level);
    event.windowsName = problem;
    Tell(event);
    return refused;
}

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
    std::replace(text.begin(), text.end(), u'\\', u'/');
    bool stripped = false;
    if (text.size() > 1 && text[1] == u':') {
        text.erase(0, 2);
        stripped = true;
    }
    if (!text.empty() && text[0] == u'/') stripped = true;
    std::u16string name;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'/', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string level = text.substr(start, end - start);
        if (level == u"..") {
            Tell(Event(CreateIssue::kDotDotLevel, operand));
            return;
        }
        if (!level.empty() && level != u".") {
            if (!name.empty()) name += u'/';
            name += level;
        }
        start = end + 1;
    }
    if (stripped && !saidLeadingSlash_) {
        Tell(Event(CreateIssue::kLeadingSlashRemoved, operand, name));
        saidLeadingSlash_ = true;
    }
    if (HasLoneSurrogate(name)) {
        Tell(Event(CreateIssue::kOperandNotText, operand));
        return;
    }
    if (!name.empty()) {
        // Windows takes names that differ only in case for the same name.
        auto found = topLevels_.emplace(Folded(name), operand);
        if (!found.second && found.first->second != operand && Folded(found.first->second) != Folded(operand)) {
            Tell(Event(CreateIssue::kSameOnWindows, disk, found.first->second));
        }
    }
    size_t levelStart = 0;
    while (levelStart < name.size()) {
        size_t end = name.find(u'/', levelStart);
        if (end == std::u16string::npos) end = name.size();
        if (RefusedOnWindows(disk, name.substr(levelStart, end - levelStart))) return;
        levelStart = end + 1;
    }
    plan_.operands.push_back(OperandBase{disk, static_cast<uint32_t>(name.size())});
    Visit(name, disk);
}

struct Listing {
    std::vector<std::u16string> names;
};

void Collect(void* context, const WideChar* name, uint32_t length) {
    static_cast<Listing*>(context)->names.emplace_back(reinterpret_cast<const char16_t*>(name), length);
}

void Planner::Visit(const std::u16string& name, const std::u16string& disk) {
    FileFacts facts;
    if (!PlatformFileFacts(Units(disk), facts)) {
        Tell(SystemEvent(CreateIssue::kCannotLookAt, disk));
        return;
    }
    switch (facts.kind) {
    case kKindMissing:
        Tell(Event(CreateIssue::kMissing, disk));
        return;
    case kKindLink:
        Tell(Event(CreateIssue::kLinkLeftOut, disk));
        return;
    case kKindSpecial:
        Tell(Event(CreateIssue::kSpecialLeftOut, disk));
        return;
    case kKindFile: {
        if (std::find(skip_.begin(), skip_.end(), std::make_pair(facts.device, facts.fileNumber)) != skip_.end()) {
            return;
        }
        if (name.empty()) {
            Tell(Event(CreateIssue::kFileNeedsName, disk));
            return;
        }
        // Opened now so that a file that cannot be read fails the run before
        // anything is written.
        if (!PlatformCanReadFile(Units(disk))) {
            Tell(SystemEvent(CreateIssue::kCannotOpen, disk));
            return;
        }
        Add(name, facts, false);
        return;
    }
    case kKindFolder:
        break;
    }
    if (!name.empty()) Add(name, facts, true);
    Listing listing;
    if (!PlatformListFolder(Units(disk), Collect, &listing)) {
        Tell(SystemEvent(CreateIssue::kCannotList, disk));
        return;
    }
    std::sort(listing.names.begin(), listing.names.end());
    std::map<std::u16string, const std::u16string*> folded;
    for (const std::u16string& child : listing.names) {
        std::u16string childDisk = disk;
        if (childDisk.back() != u'/' && childDisk.back() != u'\\') childDisk += u'/';
        childDisk += child;
        if (child.find(u'\\') != std::u16string::npos) {
            Tell(Event(CreateIssue::kBackslashLeftOut, childDisk));
            continue;
        }
        if (child.find(static_cast<char16_t>(0xFFFF)) != std::u16string::npos) {
            Tell(Event(CreateIssue::kSeparatorLeftOut, childDisk));
            continue;
        }
        if (HasLoneSurrogate(child)) {
            Tell(Event(CreateIssue::kNameNotText, childDisk));
            continue;
        }
        if (RefusedOnWindows(childDisk, child)) continue;
        auto same = folded.emplace(Folded(child), &child);
        if (!same.second) {
            std::u16string other = disk;
            if (other.back() != u'/' && other.back() != u'\\') other += u'/';
            Tell(Event(CreateIssue::kSameOnWindows, childDisk, other + *same.first->second));
        }
        Visit(name.empty() ? child : name + u'/' + child, childDisk);
    }
}

bool ParseMethod(const std::string& method, uint8_t& windowBits) {
    if (method.size() != 5) return false;
    const Method* row = FindMethod(reinterpret_cast<const uint8_t*>(method.data()));
    if (!row || !EncodesFiles(*row)) return false;
    windowBits = row->windowBits;
    return true;
}

// Entries are read in large pieces, front to back: the bare handle does,
// without DiskFile's read buffer and size query (thousands of small files
// make each system call count).
class DiskEntryData final : public EntryData {
public:
    explicit DiskEntryData(FileHandle file) : file_(file) {}
    ~DiskEntryData() override { PlatformCloseFile(file_); }
    DiskEntryData(const DiskEntryData&) = delete;
    DiskEntryData& operator=(const DiskEntryData&) = delete;
    int32_t Read(uint8_t* into, uint32_t count) override {
        if (ended_) return 0;
        int32_t got = PlatformRead(file_, into, count);
        // PlatformRead comes back short only at the end: the read that
        // would say so again is spared.
        ended_ = got >= 0 && static_cast<uint32_t>(got) < count;
        // The reason is asked for later, after other calls may have set another.
        if (got < 0) error_ = PlatformLastErrorCode();
        return got;
    }
    uint32_t ReadError() const override { return error_; }

private:
    FileHandle file_;
    bool ended_ = false;
    uint32_t error_ = 0;
};

// The planned records in archive order, as the writer sees them.
// The names of the owners met, looked up once each before the threads that
// write headers start (which only read them).
struct OwnerNames {
    std::map<uint32_t, std::string> users;
    std::map<uint32_t, std::string> groups;

    void Find(const Plan& plan, const std::vector<uint32_t>& order) {
        for (uint32_t index : order) {
            const Record& r = plan.records[index];
            if (!r.hasOwner) continue;
            if (users.find(r.userId) == users.end()) users[r.userId] = Name(r.userId, PlatformUserName);
            if (groups.find(r.groupId) == groups.end()) groups[r.groupId] = Name(r.groupId, PlatformGroupName);
        }
    }
    static std::string Name(uint32_t id, bool (*look)(uint32_t, ByteBuffer&)) {
        ByteBuffer bytes;
        if (!look(id, bytes) || bytes.length == 0) return "";
        return std::string(reinterpret_cast<const char*>(bytes.data), bytes.length);
    }
};

class PlannedList final : public EntryList {
public:
    PlannedList(const Plan& plan, const std::vector<uint32_t>& order, bool clamp, int64_t epoch,
                const OwnerNames* owners)
        : plan_(plan), order_(order), clamp_(clamp), epoch_(epoch), owners_(owners) {}
    size_t Count() const override { return order_.size(); }
    WriterEntry At(size_t index) const override {
        const Record& r = plan_.records[order_[index]];
        WriterEntry entry;
        entry.name = plan_.Name(r);
        if (r.folder) entry.name += u'/';
        entry.folder = r.folder;
        entry.size = r.size;
        int64_t time = r.modified;
        if (clamp_ && time > epoch_) time = epoch_;
        // Level-2 times are 32 bits, read as signed by many programs.
        entry.time = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(time, 0), 0x7FFFFFFF));
        entry.mode = r.mode;
        if (owners_ && r.hasOwner) {
            // The id fields are 16 bits: larger ids go by their names alone.
            entry.hasIds = r.userId <= 0xFFFF && r.groupId <= 0xFFFF;
            entry.userId = static_cast<uint16_t>(r.userId);
            entry.groupId = static_cast<uint16_t>(r.groupId);
            entry.userName = owners_->users.at(r.userId);
            entry.groupName = owners_->groups.at(r.groupId);
        }
        return entry;
    }
    std::u16string Disk(size_t index) const { return plan_.Disk(plan_.records[order_[index]]); }
    FileFacts Facts(size_t index) const {
        const Record& r = plan_.records[order_[index]];
        return FileFacts{kKindFile, r.size, r.modified, r.device, r.fileNumber, r.mode, r.hasOwner, r.userId, r.groupId};
    }

private:
    const Plan& plan_;
    const std::vector<uint32_t>& order_;
    bool clamp_;
    int64_t epoch_;
    const OwnerNames* owners_;  // null: owners are not stored
};

class DiskOpener final : public EntryOpener {
public:
    explicit DiskOpener(const PlannedList& list) : list_(list) {}
    std::unique_ptr<EntryData> Open(size_t index, uint32_t& error) override {
        // The file the walk found, or nothing: a link or a pipe put in its
        // place since is neither followed nor waited on.
        FileFacts found = list_.Facts(index);
        bool same = true;
        FileHandle file = PlatformOpenFileAsFound(Units(list_.Disk(index)), found, same);
        if (file == kInvalidFile || file == 0) {
            error = same ? PlatformLastErrorCode() : 0;
            return nullptr;
        }
        return std::unique_ptr<EntryData>(new DiskEntryData(file));
    }

private:
    const PlannedList& list_;
};

// The writer's progress as one figure for the whole run, and the file it
// is at. An entry read in two passes counts half its bytes for each, so
// that the figure moves evenly through both; entries that are only in
// memory count once written. The writer calls from several threads:
// the observer is told one call at a time.
class ObservedProgress final : public WriterProgress {
public:
    ObservedProgress(CreateObserver& observer, const EntryList& entries, uint64_t total)
        : observer_(observer), entries_(entries), total_(total) {}
    void EntryWritten(size_t index, uint64_t done) override {
        Lock lock(mutex_);
        inFlight_.erase(index);
        written_ = done;
        WriterEntry entry = entries_.At(index);
        if (!entry.folder) lastFile_ = entry.name;
        Tell();
    }
    void EntryProgress(size_t index, int pass, uint64_t passBytes) override {
        Lock lock(mutex_);
        Passes& passes = inFlight_[index];
        if (passes.size == 0 && passes.name.empty()) {
            WriterEntry entry = entries_.At(index);
            passes.size = entry.size;
            passes.name = entry.name;
        }
        (pass == 1 ? passes.first : passes.second) = passBytes;
        Tell();
    }

private:
    struct Passes {
        uint64_t size = 0;
        uint64_t first = 0, second = 0;
        std::u16string name;
    };
    void Tell() {
        uint64_t done = written_;
        for (const auto& entry : inFlight_) {
            const Passes& passes = entry.second;
            done += std::min(passes.size, (std::min(passes.first, passes.size) + passes.second) / 2);
        }
        // The earliest entry under way is the one the archive waits for.
        const std::u16string& file = inFlight_.empty() ? lastFile_ : inFlight_.begin()->second.name;
        observer_.Progress(file, done, total_);
    }

#if KIVO_CREATE_THREADS
    std::mutex mutex_;
    using Lock = std::lock_guard<std::mutex>;
#else
    struct NoMutex {};
    struct Lock {
        explicit Lock(NoMutex&) {}
    };
    NoMutex mutex_;
#endif
    CreateObserver& observer_;
    const EntryList& entries_;
    uint64_t total_;
    uint64_t written_ = 0;
    std::map<size_t, Passes> inFlight_;
    std::u16string lastFile_;
};

// The writer's reasons, as the walk's.
CreateIssue IssueOf(WriterFailure failure) {
    switch (failure) {
    case WriterFailure::kCannotOpen: return CreateIssue::kCannotOpen;
    case WriterFailure::kReplaced: return CreateIssue::kReplaced;
    case WriterFailure::kReadFailed: return CreateIssue::kReadFailed;
    case WriterFailure::kGrew: return CreateIssue::kGrew;
    case WriterFailure::kChanged: return CreateIssue::kChanged;
    case WriterFailure::kNameTooLong: return CreateIssue::kNameTooLong;
    default: return CreateIssue::kEncoderFailed;
    }
}

}  // namespace

bool IsWarning(CreateIssue issue) {
    switch (issue) {
    case CreateIssue::kLeadingSlashRemoved:
    case CreateIssue::kLinkLeftOut:
    case CreateIssue::kSpecialLeftOut:
    case CreateIssue::kBackslashLeftOut:
    case CreateIssue::kSeparatorLeftOut:
    case CreateIssue::kWindowsName:
    case CreateIssue::kWindowsNameLeftOut:
    case CreateIssue::kSameOnWindows:
    case CreateIssue::kSameName:
        return true;
    default:
        return false;
    }
}

bool ParseTimeCap(const char* value, bool& capTimes, int64_t& timeCap) {
    capTimes = false;
    if (!value || !*value) return true;
    int64_t seconds = 0;
    size_t digits = 0;
    for (const char* c = value; *c; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits == 18) return false;
        seconds = seconds * 10 + (*c - '0');
    }
    capTimes = true;
    timeCap = seconds;
    return true;
}

namespace {

// The writer's settings from the options; false, said, when one is wrong.
bool WriterSettingsOf(const CreateOptions& options, CreateObserver& observer, CreateSummary& summary,
                      ArchiveWriterSettings& settings) {
    if (!ParseMethod(options.method, settings.windowBits)) {
        CreateEvent event = Event(CreateIssue::kUnknownMethod, u"",
                                  Utf8ToUtf16(options.method.data(), options.method.size()));
        TellObserver(observer, summary, event);
        return false;
    }
    if (options.effort < 1 || options.effort > 9) {
        CreateEvent event = Event(CreateIssue::kBadEffort, u"");
        event.number = options.effort;
        TellObserver(observer, summary, event);
        return false;
    }
    settings.effort = static_cast<uint8_t>(options.effort);
    settings.threads = options.threads;
    if (options.paths.empty()) {
        TellObserver(observer, summary, Event(CreateIssue::kNothingToArchive, u""));
        return false;
    }
    return true;
}

// The planned records in the archive's order of names, each name once.
std::vector<uint32_t> InNameOrder(const Plan& plan, CreateObserver& observer, CreateSummary& summary) {
    std::vector<uint32_t> order(plan.records.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const char16_t* pool = plan.pool.data();
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Record& x = plan.records[a];
        const Record& y = plan.records[b];
        return CompareNames(pool + x.nameAt, x.nameLength, pool + y.nameAt, y.nameLength) < 0;
    });
    // The same name twice (given twice, or through -C and an absolute path):
    // the first one given stays.
    std::vector<uint32_t> unique;
    unique.reserve(order.size());
    for (uint32_t index : order) {
        if (!unique.empty()) {
            const Record& last = plan.records[unique.back()];
            const Record& r = plan.records[index];
            if (CompareNames(pool + last.nameAt, last.nameLength, pool + r.nameAt, r.nameLength) == 0) {
                if (plan.Disk(last) != plan.Disk(r)) {
                    CreateEvent event = Event(CreateIssue::kSameName, plan.Disk(r), plan.Name(r));
                    event.kept = plan.Disk(last);
                    TellObserver(observer, summary, event);
                }
                continue;
            }
        }
        unique.push_back(index);
    }
    return unique;
}

// Writes the records in the given order, and says what stopped the writer.
void WritePlanned(const CreateOptions& options, const ArchiveWriterSettings& settings, const Plan& plan,
                  const std::vector<uint32_t>& order, ByteSink& output, CreateObserver& observer,
                  const CancelToken& cancel, CreateSummary& summary) {
    uint64_t total = 0;
    for (uint32_t index : order) total += plan.records[index].size;
    OwnerNames owners;
    if (options.owner) owners.Find(plan, order);
    PlannedList entries(plan, order, options.capTimes, options.timeCap, options.owner ? &owners : nullptr);
    DiskOpener opener(entries);
    ObservedProgress progress(observer, entries, total);
    WriterResult result = WriteArchive(entries, opener, settings, output, cancel, &progress);
    summary.entries = result.entries;
    summary.bytes = result.bytes;
    summary.cancelled = result.cancelled;
    summary.writeFailed = result.failure == WriterFailure::kWriteFailed;
    if (summary.writeFailed) {
        summary.failed = true;
    } else if (!result.ok && !result.cancelled) {
        CreateEvent event;
        event.issue = IssueOf(result.failure);
        if (result.failedEntry < order.size()) event.path = entries.Disk(result.failedEntry);
        event.systemError = result.systemError;
        TellObserver(observer, summary, event);
    }
}

}  // namespace

CreateSummary CreateArchive(const CreateOptions& options, ByteSink& output, CreateObserver& observer,
                            const CancelToken& cancel) {
    CreateSummary summary;
    ArchiveWriterSettings settings;
    if (!WriterSettingsOf(options, observer, summary, settings)) return summary;
    Plan plan;
    {
        Planner planner(options, observer, summary, plan);
        for (const std::u16string& path : options.paths) planner.Operand(path);
    }
    if (summary.failed) return summary;
    std::vector<uint32_t> order = InNameOrder(plan, observer, summary);
    WritePlanned(options, settings, plan, order, output, observer, cancel, summary);
    return summary;
}
