#include "folder_times.h"

#include <algorithm>

#include "extract/folder_chain.h"
#include "extract/paths.h"

namespace {

// Past this many, the folders remembered so far are set at once: an archive
// of millions of folder entries must not hold them all. A folder filled
// again later then gets that later time, as if it had no entry of its own.
// Its mode is set then only when it leaves the owner write and search
// permission: anything else waits for the end.
const size_t kMostRemembered = 65536;

const uint32_t kOwnerWriteAndSearch = 0300;

size_t Depth(const std::u16string& path) {
    return static_cast<size_t>(std::count_if(path.begin(), path.end(), [](char16_t unit) { return IsSeparator(unit); }));
}

}  // namespace

FolderTimes::FolderTimes(const WideString& destination, int32_t timezoneSeconds, uint32_t modeMask)
    : destination_(destination), timezoneSeconds_(timezoneSeconds), modeMask_(modeMask) {}

void FolderTimes::Remember(const EntryHeader& header, const WideString& path) {
    if (path.IsEmpty()) return;  // the destination itself is the user's
    std::u16string text(reinterpret_cast<const char16_t*>(path.Text()));
    while (!text.empty() && IsSeparator(text.back())) text.pop_back();
    // Never set-id or sticky bits, whatever the header says.
    uint32_t mode = header.unixMode & 0777 & modeMask_;
    folders_.push_back(Folder{text, header.ModifiedTime(timezoneSeconds_), mode});
    if (folders_.size() >= kMostRemembered) SetRemembered();
}

bool FolderTimes::SetOne(FolderChain& chain, const std::u16string& path, int64_t time, uint32_t mode) {
    const WideChar* text = reinterpret_cast<const WideChar*>(path.c_str());
    size_t name = path.size();
    while (name > 0 && !IsSeparator(path[name - 1])) --name;
    bool ok = chain.Enter(text, static_cast<uint32_t>(name ? name - 1 : 0), false) == EntryOutcome::kOk;
    if (ok) {
        WideString place = JoinPath(chain.HeldPath(), WideString(text + name));
        ok = PlatformFinishFolderIn(chain.Held(), text + name, place.Text(), time, mode);
    }
    if (!ok) failed_.emplace_back(path, PlatformLastErrorCode());
    return ok;
}

void FolderTimes::SetRemembered() {
    // Deepest first: a folder's own mode may forbid reaching those below it.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const Folder& a, const Folder& b) { return Depth(a.path) > Depth(b.path); });
    FolderChain chain;
    chain.SetDestination(destination_);
    for (const Folder& folder : folders_) {
        if (folder.mode && (folder.mode & kOwnerWriteAndSearch) != kOwnerWriteAndSearch) {
            deferred_.push_back(Deferred{folder.path, folder.time, static_cast<uint16_t>(folder.mode),
                                        static_cast<uint16_t>(std::min<size_t>(Depth(folder.path), 0xFFFF))});
        } else {
            SetOne(chain, folder.path, folder.time, folder.mode);
        }
    }
    folders_.clear();
}

std::vector<std::pair<std::u16string, uint32_t>> FolderTimes::Finish() {
    SetRemembered();
    std::stable_sort(deferred_.begin(), deferred_.end(),
                     [](const Deferred& a, const Deferred& b) { return a.depth > b.depth; });
    FolderChain chain;
    chain.SetDestination(destination_);
    for (const Deferred& folder : deferred_) SetOne(chain, folder.path, folder.time, folder.mode);
    deferred_.clear();
    std::vector<std::pair<std::u16string, uint32_t>> failed;
    failed.swap(failed_);
    return failed;
}
