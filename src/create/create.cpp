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
#include "create/create_walk.h"
#include "lha/method.h"

namespace {

const WideChar* Units(const std::u16string& text) { return reinterpret_cast<const WideChar*>(text.c_str()); }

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
        observer_.Stored(entry.name);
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
        // Read once: both halves at the same time.
        if (pass != 2) passes.first = passBytes;
        if (pass != 1) passes.second = passBytes;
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
    case CreateIssue::kOutputLeftOut:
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
        CreateEvent event = MakeCreateEvent(CreateIssue::kUnknownMethod, u"",
                                  Utf8ToUtf16(options.method.data(), options.method.size()));
        TellObserver(observer, summary, event);
        return false;
    }
    if (options.effort < 1 || options.effort > 9) {
        CreateEvent event = MakeCreateEvent(CreateIssue::kBadEffort, u"");
        event.number = options.effort;
        TellObserver(observer, summary, event);
        return false;
    }
    settings.effort = static_cast<uint8_t>(options.effort);
    settings.threads = options.threads;
    settings.rewriter = options.rewriter;
    if (options.paths.empty()) {
        TellObserver(observer, summary, MakeCreateEvent(CreateIssue::kNothingToArchive, u""));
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
                    CreateEvent event = MakeCreateEvent(CreateIssue::kSameName, plan.Disk(r), plan.Name(r));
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
    summary.original = total;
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
    WalkOperands(options, observer, summary, plan);
    if (summary.failed) return summary;
    std::vector<uint32_t> order = InNameOrder(plan, observer, summary);
    WritePlanned(options, settings, plan, order, output, observer, cancel, summary);
    return summary;
}
