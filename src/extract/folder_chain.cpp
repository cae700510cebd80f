#include "extract/folder_chain.h"

#include <string.h>

#include "extract/paths.h"

FolderChain::~FolderChain() { Drop(); }

void FolderChain::Drop() {
    while (count_ > 0) PlatformCloseFolder(levels_[--count_]);
    held_ = 0;
}

EntryOutcome FolderChain::Enter(const WideChar* relative, uint32_t length, bool create) {
    madeLast_ = false;
    if (count_ == 0) {
        FolderHandle root = PlatformOpenFolder(destination_.Text());
        if (root == kNoFolder) return EntryOutcome::kCreateFailed;
        levels_[count_++] = root;
        path_ = destination_;
        path_.EnsureTrailing(kPathSeparator);
        base_ = path_.Length();
    } else if (held_ == length && memcmp(path_.text + base_, relative, length * sizeof(WideChar)) == 0) {
        // Archives hold many files per folder: the same one again needs nothing.
        return EntryOutcome::kOk;
    }
    // Another folder: its levels from the destination on, each opened
    // relative to the one above. (A level the last folder shared is opened
    // again: it may have been swapped since.)
    while (count_ > 1) PlatformCloseFolder(levels_[--count_]);
    held_ = 0;
    path_.text[base_] = 0;
    uint32_t at = 0;
    while (at < length) {
        uint32_t end = at;
        while (end < length && !IsSeparator(relative[end])) ++end;
        if (end > at) {
            // Never reached by a path the system takes, which callers check.
            if (count_ > kMaxFolderLevels) return EntryOutcome::kCreateFailed;
            path_.Resize(base_ + end + 1);
            memcpy(path_.text + base_ + held_, relative + held_, (end - held_) * sizeof(WideChar));
            FolderOpenResult result;
            FolderHandle level = PlatformOpenFolderIn(levels_[count_ - 1], path_.text + base_ + at, path_.text,
                                                      create, result);
            if (level == kNoFolder) {
                path_.text[base_ + held_] = 0;
                return result == kFolderIsLink ? EntryOutcome::kThroughLink : EntryOutcome::kCreateFailed;
            }
            // Where files are made relative to their folder, the deepest
            // level (and the destination) alone are held.
            if (!kHoldEveryFolderLevel && count_ > 1) PlatformCloseFolder(levels_[--count_]);
            levels_[count_++] = level;
            held_ = end;
            madeLast_ = result == kFolderMade;
            if (madeLast_ && listener_) listener_->FolderMade(path_.text + base_);
        }
        at = end + 1;
    }
    return EntryOutcome::kOk;
}
