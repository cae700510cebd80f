// The entry header reader over an arbitrary archive: every header the input
// holds, read and skipped the way the extraction worker does, after the
// pre-pass that totals the sizes.
#include "lha/header.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivo_fuzz::ArchiveApp a(data, size);
    SfxApp& app = a.app;
    (void)SumOriginalSizes(app);
    EntryHeader header;
    for (int i = 0; i < 256 && ReadEntryHeader(app, header); ++i) {
        int64_t dataStart = app.archiveFile->Tell();
        (void)header.path.Length();
        app.archiveFile->Seek(dataStart + static_cast<int64_t>(header.compressedSize), kSeekBegin);
    }
    return 0;
}
