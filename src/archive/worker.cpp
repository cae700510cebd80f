#include "archive/worker.h"

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/crc16.h"
#include "archive/disk_file.h"
#include "archive/entry_header.h"
#include "archive/extract_entry.h"
#include "archive/paths.h"
#include "common/folder_helpers.h"
#include "platform/platform.h"

namespace {

// Tells the shell about a new file under the destination.
void NotifyCreated(SfxApp& app, const WideString& path) {
    WideString full = app.destination.IsEmpty() ? CurrentDirectoryPath() : app.destination;
    full.EnsureTrailing(kBackslash);
    full.Append(path);
    ReplaceSeparators(full, kBackslash);
    PlatformNotifyShell(kShellCreated, full.Text());
}

}  // namespace

void RunExtraction(SfxApp& app) {
    EntryHeader header;
    BuildCrcTable();
    app.progress.total = SumOriginalSizes(app);

    // Stopping between entries too: after an abort nothing more is created.
    while (ContinueRequested(app.progress) && ReadEntryHeader(app, header)) {
        int64_t dataStart = app.archiveFile->Tell();
        WideString shown(header.path);
        if (app.host) app.host->ShowEntryName(shown.Text());
        if (!ExtractEntry(app, header)) {
            app.errorFlag = 1;
            break;
        }
        NotifyCreated(app, header.path);
        // The decoder reads ahead in blocks; the next header is where the
        // header says the data ends, wherever the file position is now.
        app.archiveFile->Seek(dataStart + static_cast<int64_t>(header.compressedSize), kSeekBegin);
        app.progress.done += header.originalSize;
    }
    if (app.host) app.host->ReportEnd(!ContinueRequested(app.progress));
}
