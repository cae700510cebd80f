// Undoing a run that did not finish: what it made goes again, in the
// reverse order of making, so that a folder is empty by the time its turn
// comes. Only what the engine reported as made by this run is on the list:
// a file that was replaced, or a folder that was there, is never touched.
#include "stub/stub_app.h"  // windows.h before the other system headers

#include <stdlib.h>

#include "base/platform.h"
#include "extract/paths.h"

MadeList::~MadeList() { free(units_); }

void MadeList::Add(const WideChar* path) {
    uint32_t units = WideLength(path) + 1;
    if (capacity_ - length_ < units) {
        // Doubled: tens of thousands of entries cost no more than copying
        // the list a few times.
        uint32_t capacity = capacity_ ? capacity_ : 1024;
        while (capacity - length_ < units) capacity *= 2;
        WideChar* grown = static_cast<WideChar*>(realloc(units_, capacity * sizeof(WideChar)));
        // Out of memory: what cannot be remembered cannot be undone, and
        // the run itself goes on.
        if (!grown) return;
        units_ = grown;
        capacity_ = capacity;
    }
    memcpy(units_ + length_, path, units * sizeof(WideChar));
    length_ += units;
}

namespace {

// A file goes, a folder only when nothing is left in it; a link is removed
// as itself (for a link to a folder, RemoveDirectoryW takes the link).
void RemovePath(const WideString& path) {
    DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(Wide(path));
    } else {
        DeleteFileW(Wide(path));
    }
}

// Cuts `folder` to its parent (trailing separators first); false when
// nothing is left to cut to.
bool ToParent(WideString& folder) {
    uint32_t length = folder.Length();
    while (length > 0 && IsSeparator(folder.text[length - 1])) --length;
    while (length > 0 && !IsSeparator(folder.text[length - 1])) --length;
    while (length > 0 && IsSeparator(folder.text[length - 1])) --length;
    // A drive ("C:") or nothing: no folder to make or remove.
    if (length < 3) return false;
    folder.Resize(length + 1);
    return true;
}

}  // namespace

void MadeList::RemoveAll(const WideString& destination) const {
    uint32_t end = length_;
    while (end > 0) {
        // The last path's start: after the 0 unit that ends the one before.
        uint32_t start = end - 1;
        while (start > 0 && units_[start - 1] != 0) --start;
        WideString relative;
        relative.Assign(units_ + start, end - 1 - start);
        RemovePath(JoinPath(destination, relative));
        end = start;
    }
}

void NoteMissingFolders(StubApp& app) {
    app.madeFrom.Release();
    if (PlatformPathKind(app.extractTo.Text()) != kPathMissing) return;
    WideString folder(app.extractTo);
    app.madeFrom = folder;
    while (ToParent(folder) && PlatformPathKind(folder.Text()) == kPathMissing) app.madeFrom = folder;
}

void UndoRun(StubApp& app) {
    app.made.RemoveAll(app.extractTo);
    if (app.madeFrom.IsEmpty()) return;
    // The destination, then each parent made for it, up to the outermost;
    // one that is not empty (something else was put there meanwhile) stays,
    // and so do the ones above it.
    WideString folder(app.extractTo);
    while (RemoveDirectoryW(Wide(folder)) && folder.Length() > app.madeFrom.Length() && ToParent(folder)) {
    }
}
