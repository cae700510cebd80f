// Extracting one entry: a folder, or a verified file with its time restored.
#pragma once

#include "common/wide_string.h"
#include "decode/decoder.h"

struct SfxApp;
struct EntryHeader;
class DiskFile;

// Makes an entry's bytes in its output file. Without one, ExtractEntry reads
// and decodes them from the archive, where the file stands.
class EntryDataProducer {
public:
    virtual EntryDataResult Produce(SfxApp& app, DiskFile& output, const EntryHeader& header,
                                    const WideString& path, uint32_t methodIndex) = 0;

protected:
    ~EntryDataProducer() {}
};

// Removes what could lead outside the destination: leading separators and
// dots, runs of two dots after a separator or colon, a drive, colons (which
// become '_'), empty folder levels and any level made only of dots and spaces
// other than ".". Both '/' and '\' count as separators, whatever `separator`
// says. False when the result still fails IsContainedPath, which no input is
// known to do: the entry must then not be written.
bool SanitiseEntryPath(WideString& path, WideChar separator);
// True when the path is relative, without drive, UNC or device prefix, and
// without a level that could climb out of the folder it is joined to.
bool IsContainedPath(const WideString& path);

// True: go on with the next entry (also for a skipped unknown method).
// False: stop the extraction; the host has shown why.
bool ExtractEntry(SfxApp& app, const EntryHeader& header, EntryDataProducer* producer = nullptr);

// 2 (after the same-name warning) when `path` names an existing folder,
// otherwise 0.
uint32_t CheckFolderClash(SfxApp& app, const WideString& path);

// Creates the parent folders of `path` and opens it for writing; null when a
// parent folder could not be created.
DiskFile* OpenOutputFile(const WideString& path);

void SetEntryTime(const WideString& path, const EntryHeader& header);
