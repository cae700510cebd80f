#include "folder_times.h"

#include <algorithm>

#include "extract/folder_chain.h"
#include "extract/paths.h"

namespace {

// Past this many, the folders remembered so far are set at once: an archive
// of millions of folder entries must not hold them all. A folder filled
// again later then gets that later time, as if it had no entry of its own.
const size_t kMostRemembered = 65536;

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
    if (folders_.size() >= kMostRemembered) {
        std::vector<std::pair<std::u16string, uint32_t>> failed = Finish();
        failed_.insert(failed_.end(), failed.begin(), failed.end());
    }
}

std::vector<std::pair<std::u16string, uint32_t>> FolderTimes::Finish() {
    std::vector<std::pair<std::u16string, uint32_t>> failed;
    failed.swap(failed_);
    // Deepest first: a folder's own mode may forbid reaching those below it.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const Folder& a, const Folder& b) { return Depth(a.path) > Depth(b.path); });
    FolderChain chain;
    chain.SetDestination(destination_);
    for (const Folder& folder : folders_) {
        const WideChar* text = reinterpret_cast<const WideChar*>(folder.path.c_str());
        size_t name = folder.path.size();
        while (name > 0 && !IsSeparator(folder.path[name - 1])) --name;
        bool ok = chain.Enter(text, static_cast<uint32_t>(name ? name - 1 : 0), false) == EntryOutcome::kOk;
        if (ok) {
            WideString place = JoinPath(chain.HeldPath(), WideString(text + name));
            ok = PlatformFinishFolderIn(chain.Held(), text + name, place.Text(), folder.time, folder.mode);
        }
        if (!ok) failed.emplace_back(folder.path, PlatformLastErrorCode());
    }
    folders_.clear();
    return failed;
}
