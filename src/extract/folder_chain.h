// The folders an entry is made in, held open from the destination down, so
// that a level swapped for a link while it is being filled is never
// followed (see FolderHandle in base/platform.h).
#pragma once

#include "base/platform.h"
#include "base/wide_string.h"
#include "extract/outcome.h"

// Hears of every folder level that FolderChain::Enter makes.
class FolderMadeListener {
public:
    // `path`: the level, relative to the destination as the caller spelled
    // it (ended by a 0 unit); levels come in the order they were made.
    virtual void FolderMade(const WideChar* path) = 0;

protected:
    ~FolderMadeListener() {}
};

// No path the system takes holds more levels (MAX_PATH, PATH_MAX units).
#ifdef _WIN32
static const uint32_t kMaxFolderLevels = 130;
#else
static const uint32_t kMaxFolderLevels = 2048;
#endif

class FolderChain {
public:
    FolderChain() : listener_(nullptr), base_(0), held_(0), count_(0), madeLast_(false) {}
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The folder everything is below; opened at the first Enter.
    void SetDestination(const WideString& destination) { destination_ = destination; }
    // Told of every level made from now on (null: nobody).
    void SetListener(FolderMadeListener* listener) { listener_ = listener; }

    // Makes the folder named by the first `length` units of `relative` (a
    // cleaned relative path, either separator; none: the destination) the
    // held one: its levels opened one after another from the destination,
    // each made when it is missing and `create` says so, never through a
    // link. kOk; kThroughLink when a level is a link; kCreateFailed
    // otherwise, with the system's error as the failed call left it.
    EntryOutcome Enter(const WideChar* relative, uint32_t length, bool create);
    FolderHandle Held() const { return levels_[count_ - 1]; }
    // Whether the last Enter made the held folder itself (it was missing).
    bool MadeLast() const { return madeLast_; }
    // The held folder as a whole path: the destination, a separator, then
    // its levels as `relative` spelled them.
    const WideString& HeldPath() const { return path_; }

private:
    void Drop();

    WideString destination_;
    FolderMadeListener* listener_;
    WideString path_;
    uint32_t base_;   // units of the destination and a separator in path_
    uint32_t held_;   // units of `relative` that path_ holds after them
    // The destination, then the levels held below it: all of them where
    // files are made by path, the deepest alone where they are made
    // relative to their folder.
    FolderHandle levels_[kMaxFolderLevels + 1];
    uint32_t count_;
    bool madeLast_;
};
