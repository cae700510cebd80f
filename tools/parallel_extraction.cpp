#include "parallel_extraction.h"

#include <algorithm>

#include "ahead_decoder.h"
#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/crc16.h"
#include "archive/disk_file.h"
#include "archive/extract_entry.h"
#include "archive/worker.h"
#include "platform/platform.h"

namespace {

// Entries up to this size are decoded ahead, into memory; at most kBudget
// bytes are held at once, so memory stays bounded whatever the archive.
const uint32_t kAheadLimit = 2u << 20;
const uint64_t kBudget = 4u << 20;
// Written in pieces, with progress and the abort flag seen after each.
const uint32_t kWriteChunk = 256u << 10;

// Writes bytes a helper decoded, as the decoder would have: progress after
// each piece, a stop at an abort or a failed write.
class DecodedBytes : public EntryDataProducer {
public:
    explicit DecodedBytes(const AheadJob& job) : job_(job) {}

    EntryDataResult Produce(SfxApp& app, DiskFile& output, const EntryHeader&, const WideString& path,
                            uint32_t) override {
        app.currentOutput = path;
        // The helper's CRC covers every byte; it stands for what is written
        // unless a write fails or the user aborts, and either ends the entry
        // before its CRC is looked at.
        EntryDataResult result = job_.result;
        size_t done = 0;
        while (done < job_.length) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(job_.length - done, kWriteChunk));
            if (!output.Write(job_.bytes + done, n)) {
                result.writeFailed = true;
                result.writeError = PlatformLastErrorCode();
                return result;
            }
            done += n;
            UpdateProgress(app.progress, app.host, static_cast<uint32_t>(done));
            if (!ContinueRequested(app.progress)) break;
        }
        return result;
    }

private:
    const AheadJob& job_;
};

}  // namespace

void RunParallelExtraction(SfxApp& app, const std::u16string& archivePath, unsigned threads) {
    if (threads <= 1) {
        RunExtraction(app);
        return;
    }
    BuildCrcTable();
    app.progress.total = SumOriginalSizes(app);
    ScannedArchive scan = ScanEntries(app);
    AheadDecoder ahead(archivePath, scan.jobs, threads - 1, true, kAheadLimit, kBudget, app);

    bool stopped = false;
    for (size_t k = 0; k < scan.jobs.size(); ++k) {
        if (!ContinueRequested(app.progress)) {
            stopped = true;
            break;
        }
        AheadJob& job = scan.jobs[k];
        WideString shown(job.header.path);
        if (app.host) app.host->ShowEntryName(shown.Text());
        bool ok;
        if (ahead.Take(k)) {
            DecodedBytes producer(job);
            ok = ExtractEntry(app, job.header, &producer);
            ahead.Release(k);
        } else {
            app.archiveFile->Seek(job.dataStart, kSeekBegin);
            ok = ExtractEntry(app, job.header);
        }
        if (!ok) {
            app.errorFlag = 1;
            stopped = true;
            break;
        }
        app.progress.done += job.header.originalSize;
    }
    ahead.Stop();
    // The header reader stopped where the single worker would have met its
    // message: after the last entry it could read.
    if (!stopped && scan.unknownHeader && app.host) app.host->ShowError(u"Unknown header", kDefaultTitle);
    app.archiveDamaged = scan.damaged ? 1 : 0;
    if (app.host) app.host->ReportEnd(!ContinueRequested(app.progress));
}
