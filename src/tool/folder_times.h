// Folder times and permission bits for `extract`, set once what each folder
// holds is in place, as lhasa and bsdtar do: writing a file into a folder
// changes the folder's time, and a folder without write permission could
// hold nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "extract/folder_chain.h"

class FolderTimes {
public:
    // `modeMask`: the permission bits a folder may get (the complement of
    // the umask, or 0777 with -p); 0 sets times only.
    FolderTimes(const WideString& destination, int32_t timezoneSeconds, uint32_t modeMask);

    // A folder entry the run made (or found) at `path` (cleaned, relative).
    void Remember(const EntryHeader& header, const WideString& path);
    // Sets every folder remembered, deepest first, each reached level by
    // level from the destination and never through a link; the modes that
    // would keep the owner out last of all. The paths of those that could
    // not be set, with the system's reason.
    std::vector<std::pair<std::u16string, uint32_t>> Finish();

private:
    struct Folder {
        std::u16string path;
        int64_t time;
        uint32_t mode;  // 0: leave the permission bits alone
    };
    // A folder whose mode would take the owner's write or search permission
    // away, kept for the very end of the run: entries still to come may go
    // into it, or below it. Such trees are ordinary (a Go module cache is
    // read-only throughout), so every such folder is kept until then.
    struct Deferred {
        std::u16string path;
        int64_t time;
        uint16_t mode;
        uint16_t depth;
    };
    // Sets the folders remembered so far, deepest first, but for those
    // whose mode is deferred.
    void SetRemembered();
    bool SetOne(FolderChain& chain, const std::u16string& path, int64_t time, uint32_t mode);

    WideString destination_;
    int32_t timezoneSeconds_;
    uint32_t modeMask_;
    std::vector<Folder> folders_;
    std::vector<Deferred> deferred_;
    std::vector<std::pair<std::u16string, uint32_t>> failed_;
};
