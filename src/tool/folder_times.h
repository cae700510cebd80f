// Folder times and permission bits for `extract`, set once what each folder
// holds is in place, as lhasa and bsdtar do: writing a file into a folder
// changes the folder's time, and a folder without write permission could
// hold nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/extraction.h"

class FolderTimes {
public:
    // `modeMask`: the permission bits a folder may get (the complement of
    // the umask, or 0777 with -p); 0 sets times only.
    FolderTimes(const WideString& destination, int32_t timezoneSeconds, uint32_t modeMask);

    // A folder entry the run made (or found) at `path` (cleaned, relative).
    void Remember(const EntryHeader& header, const WideString& path);
    // Sets every folder remembered, deepest first, each reached level by
    // level from the destination and never through a link. The paths of
    // those that could not be set, with the system's reason.
    std::vector<std::pair<std::u16string, uint32_t>> Finish();

private:
    struct Folder {
        std::u16string path;
        int64_t time;
        uint32_t mode;  // 0: leave the permission bits alone
    };
    WideString destination_;
    int32_t timezoneSeconds_;
    uint32_t modeMask_;
    std::vector<Folder> folders_;
    std::vector<std::pair<std::u16string, uint32_t>> failed_;
};
