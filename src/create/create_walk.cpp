#include "create/create_walk.h"

#include <algorithm>
#include <map>

#include "base/platform.h"
#include "base/utf8_text.h"
#include "base/wide_string.h"
#include "create/create_names.h"

namespace {

const WideChar* Units(const std::u16string& text) { return reinterpret_cast<const WideChar*>(text.c_str()); }

// The system's code of the failure just met, on the path.
CreateEvent SystemEvent(CreateIssue issue, const std::u16string& path) {
    CreateEvent event = MakeCreateEvent(issue, path);
    event.systemError = PlatformLastErrorCode();
    return event;
}

// Every level held is one descriptor; a tree deeper than this is no tree
// anyone builds (its paths would pass what systems open by path), and the
// walk stops there instead of running out of descriptors or stack.
const unsigned kMaxDepth = 512;

std::u16string Folded(const std::u16string& name) {
    std::u16string key = name;
    for (char16_t& unit : key) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
    }
    return key;
}

std::u16string Joined(const std::u16string& folder, const std::u16string& name) {
    std::u16string path = folder;
    if (path.back() != u'/' && path.back() != u'\\') path += u'/';
    return path + name;
}

// The folder a path names a file in, and the file's own name.
void SplitPath(const std::u16string& path, std::u16string& folder, std::u16string& name) {
    size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string::npos) {
        folder = u".";
        name = path;
        return;
    }
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
}

// The identity of the folder a path names a file in, its links followed.
bool FolderIdentity(const std::u16string& folder, uint64_t& device, uint64_t& number) {
    FileFacts facts;
    std::u16string self = Joined(folder, u".");
    if (!PlatformFileFacts(Units(self), facts) || facts.kind != kKindFolder) return false;
    device = facts.device;
    number = facts.fileNumber;
    return true;
}

// An output the walk must not take in as a file of the tree.
struct Output {
    uint64_t device = 0, fileNumber = 0;  // the file
    bool whereKnown = false;              // the folder it is in, and its name there
    uint64_t folderDevice = 0, folderNumber = 0;
    std::u16string name;
    bool writing = false;  // being written: no name of it can be read whole
};

struct Listing {
    std::vector<std::u16string> names;
};

void Collect(void* context, const WideChar* name, uint32_t length) {
    static_cast<Listing*>(context)->names.emplace_back(reinterpret_cast<const char16_t*>(name), length);
}

// Walks what the options name and decides every entry before a byte is
// written; every problem is told to the observer.
class Walker {
public:
    Walker(const CreateOptions& options, CreateObserver& observer, CreateSummary& summary, Plan& plan)
        : options_(options), observer_(observer), summary_(summary), plan_(plan) {
        AddOutput(options.writing, true);
        AddOutput(options.replacing, false);
        for (const auto& file : options.writingFiles) {
            Output output;
            output.device = file.first;
            output.fileNumber = file.second;
            output.writing = true;
            outputs_.push_back(output);
        }
    }

    void Operand(const std::u16string& operand);

private:
    void Tell(const CreateEvent& event) { TellObserver(observer_, summary_, event); }
    void AddOutput(const std::u16string& path, bool writing);
    // Whether the file the walk met is an output (said when it is one met
    // under another name that cannot be stored).
    bool IsOutput(const FileFacts& facts, const std::u16string& disk);
    // `level` of `parent` (kNoFolder: `disk` is the operand's path), stored
    // as `name`.
    void Visit(FolderHandle parent, const std::u16string& level, const std::u16string& name,
               const std::u16string& disk, unsigned depth);
    void Walk(FolderHandle folder, const FileFacts& facts, const std::u16string& name, const std::u16string& disk,
              unsigned depth);
    void Add(const std::u16string& name, const FileFacts& facts, bool folder);
    // True when the level is one Windows cannot hold at all (said, and the
    // file or folder is to be left out); names it merely alters are stored
    // with a warning.
    bool RefusedOnWindows(const std::u16string& disk, const std::u16string& level);

    const CreateOptions& options_;
    CreateObserver& observer_;
    CreateSummary& summary_;
    Plan& plan_;
    std::vector<Output> outputs_;
    bool saidLeadingSlash_ = false;
    std::map<std::u16string, std::u16string> topLevels_;  // folded operand names: the paths given
};

void Walker::AddOutput(const std::u16string& path, bool writing) {
    FileFacts facts;
    if (path.empty() || !PlatformFileFacts(Units(path), facts) || facts.kind != kKindFile ||
        !(facts.device || facts.fileNumber)) {
        return;
    }
    Output output;
    output.device = facts.device;
    output.fileNumber = facts.fileNumber;
    output.writing = writing;
    std::u16string folder;
    SplitPath(path, folder, output.name);
    output.whereKnown = FolderIdentity(folder, output.folderDevice, output.folderNumber);
    outputs_.push_back(output);
}

bool Walker::IsOutput(const FileFacts& facts, const std::u16string& disk) {
    for (const Output& output : outputs_) {
        if (facts.device != output.device || facts.fileNumber != output.fileNumber) continue;
        // The same file: under the output's own name, or another (a hard
        // link). Where the system cannot say which folder, the name decides.
        std::u16string folder, name;
        SplitPath(disk, folder, name);
        uint64_t device = 0, number = 0;
        bool sameFolder = !output.whereKnown || !FolderIdentity(folder, device, number) ||
                          (device == output.folderDevice && number == output.folderNumber);
        if (sameFolder && name == output.name) return true;
        // The output to be replaced keeps its bytes under its other names:
        // stored like any file. The one being written is still growing.
        if (!output.writing) return false;
        Tell(MakeCreateEvent(CreateIssue::kOutputLeftOut, disk));
        return true;
    }
    return false;
}

void Walker::Add(const std::u16string& name, const FileFacts& facts, bool folder) {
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

bool Walker::RefusedOnWindows(const std::u16string& disk, const std::u16string& level) {
    WindowsNameProblem problem = FindWindowsNameProblem(level);
    if (problem.issue == WindowsNameIssue::kNone) return false;
    // A setup (and kivosfx on Windows) refuses such an entry: a device name
    // would reach the device, a forbidden character fail late. Names
    // Windows only alters are stored.
    bool refused = IsWindowsReservedName(level);
    CreateEvent event = MakeCreateEvent(refused ? CreateIssue::kWindowsNameLeftOut : CreateIssue::kWindowsName, disk, level);
    event.windowsName = problem;
    Tell(event);
    return refused;
}

void Walker::Operand(const std::u16string& operand) {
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
            Tell(MakeCreateEvent(CreateIssue::kDotDotLevel, operand));
            return;
        }
        if (!level.empty() && level != u".") {
            if (!name.empty()) name += u'/';
            name += level;
        }
        start = end + 1;
    }
    if (stripped && !saidLeadingSlash_) {
        Tell(MakeCreateEvent(CreateIssue::kLeadingSlashRemoved, operand, name));
        saidLeadingSlash_ = true;
    }
    if (HasLoneSurrogate(name)) {
        Tell(MakeCreateEvent(CreateIssue::kOperandNotText, operand));
        return;
    }
    if (!name.empty() && options_.exclude && options_.exclude->Excluded(name)) return;
    if (!name.empty()) {
        // Windows takes names that differ only in case for the same name.
        auto found = topLevels_.emplace(Folded(name), operand);
        if (!found.second && found.first->second != operand && Folded(found.first->second) != Folded(operand)) {
            Tell(MakeCreateEvent(CreateIssue::kSameOnWindows, disk, found.first->second));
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
    Visit(kNoFolder, disk, name, disk, 0);
}

void Walker::Visit(FolderHandle parent, const std::u16string& level, const std::u16string& name,
                   const std::u16string& disk, unsigned depth) {
    FileFacts facts;
    if (!PlatformFileFactsIn(parent, Units(level), Units(disk), facts)) {
        Tell(SystemEvent(CreateIssue::kCannotLookAt, disk));
        return;
    }
    switch (facts.kind) {
    case kKindMissing:
        Tell(MakeCreateEvent(CreateIssue::kMissing, disk));
        return;
    case kKindLink:
        Tell(MakeCreateEvent(CreateIssue::kLinkLeftOut, disk));
        return;
    case kKindSpecial:
        Tell(MakeCreateEvent(CreateIssue::kSpecialLeftOut, disk));
        return;
    case kKindFile:
        if (IsOutput(facts, disk)) return;
        if (name.empty()) {
            Tell(MakeCreateEvent(CreateIssue::kFileNeedsName, disk));
            return;
        }
        // Asked now so that a file that cannot be read fails the run before
        // anything is written.
        if (!PlatformCanReadFileIn(parent, Units(level), Units(disk))) {
            Tell(SystemEvent(CreateIssue::kCannotOpen, disk));
            return;
        }
        Add(name, facts, false);
        return;
    case kKindFolder:
        break;
    }
    if (depth >= kMaxDepth) {
        CreateEvent event = MakeCreateEvent(CreateIssue::kTooDeep, disk);
        event.number = kMaxDepth;
        Tell(event);
        return;
    }
    FileFacts seen = facts;
    FolderHandle folder = PlatformOpenWalkFolder(parent, Units(level), Units(disk), facts);
    if (folder == kNoFolder) {
        uint32_t error = PlatformLastErrorCode();
        FileFacts now;
        if (PlatformFileFactsIn(parent, Units(level), Units(disk), now) && now.kind != kKindFolder) {
            Tell(MakeCreateEvent(CreateIssue::kReplaced, disk));
        } else {
            CreateEvent event = MakeCreateEvent(CreateIssue::kCannotList, disk);
            event.systemError = error;
            Tell(event);
        }
        return;
    }
    // Another folder moved into its place between the look and the open.
    bool known = (seen.device || seen.fileNumber) && (facts.device || facts.fileNumber);
    if (known && (seen.device != facts.device || seen.fileNumber != facts.fileNumber)) {
        Tell(MakeCreateEvent(CreateIssue::kReplaced, disk));
    } else {
        Walk(folder, facts, name, disk, depth);
    }
    PlatformCloseFolder(folder);
}

void Walker::Walk(FolderHandle folder, const FileFacts& facts, const std::u16string& name, const std::u16string& disk,
                  unsigned depth) {
    if (!name.empty()) Add(name, facts, true);
    Listing listing;
    if (!PlatformListHeldFolder(folder, Units(disk), Collect, &listing)) {
        Tell(SystemEvent(CreateIssue::kCannotList, disk));
        return;
    }
    std::sort(listing.names.begin(), listing.names.end());
    std::map<std::u16string, const std::u16string*> folded;
    for (const std::u16string& child : listing.names) {
        std::u16string childName = name.empty() ? child : name + u'/' + child;
        // Before anything is said of it: what is left out is not looked at.
        if (options_.exclude && options_.exclude->Excluded(childName)) continue;
        std::u16string childDisk = Joined(disk, child);
        if (child.find(u'\\') != std::u16string::npos) {
            Tell(MakeCreateEvent(CreateIssue::kBackslashLeftOut, childDisk));
            continue;
        }
        if (child.find(static_cast<char16_t>(0xFFFF)) != std::u16string::npos) {
            Tell(MakeCreateEvent(CreateIssue::kSeparatorLeftOut, childDisk));
            continue;
        }
        if (HasLoneSurrogate(child)) {
            Tell(MakeCreateEvent(CreateIssue::kNameNotText, childDisk));
            continue;
        }
        if (RefusedOnWindows(childDisk, child)) continue;
        auto same = folded.emplace(Folded(child), &child);
        if (!same.second) Tell(MakeCreateEvent(CreateIssue::kSameOnWindows, childDisk, Joined(disk, *same.first->second)));
        Visit(folder, child, childName, childDisk, depth + 1);
    }
}

}  // namespace

std::u16string Plan::Disk(const Record& r) const {
    const OperandBase& base = operands[r.operand];
    if (r.nameLength == base.nameLength) return base.disk;
    std::u16string disk = base.disk;
    size_t from = base.nameLength;
    if (from == 0 && disk.back() != u'/' && disk.back() != u'\\') disk += u'/';
    if (from > 0 && (disk.back() == u'/' || disk.back() == u'\\')) ++from;  // the name's own '/'
    disk.append(pool, r.nameAt + from, r.nameLength - from);
    return disk;
}

CreateEvent MakeCreateEvent(CreateIssue issue, const std::u16string& path, const std::u16string& text) {
    CreateEvent event;
    event.issue = issue;
    event.path = path;
    event.text = text;
    return event;
}

void TellObserver(CreateObserver& observer, CreateSummary& summary, const CreateEvent& event) {
    if (IsWarning(event.issue)) {
        ++summary.warnings;
    } else {
        summary.failed = true;
    }
    observer.Issue(event);
}

void WalkOperands(const CreateOptions& options, CreateObserver& observer, CreateSummary& summary, Plan& plan) {
    Walker walker(options, observer, summary, plan);
    for (const std::u16string& path : options.paths) walker.Operand(path);
}
