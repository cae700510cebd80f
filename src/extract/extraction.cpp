#include "extract/extraction.h"

#include "extract/entry.h"
#include "extract/entry_plan.h"

namespace {

// The decoder's progress within an entry, as progress of the whole run.
class RunProgress final : public ProgressListener {
public:
    RunProgress(ExtractionObserver& observer, uint64_t total) : observer_(observer), total_(total), base_(0), next_(0) {
        next_ = observer_.Progress(0, total_);
    }
    void StartEntry(uint64_t done) { base_ = done; }
    // The whole run has got to `done`.
    void Reached(uint64_t done) {
        if (done >= next_) next_ = observer_.Progress(done, total_);
    }
    uint64_t Produced(uint64_t produced) override {
        uint64_t done = base_ + produced;
        if (done >= next_) next_ = observer_.Progress(done, total_);
        return next_ > base_ ? next_ - base_ : produced + 1;
    }

private:
    ExtractionObserver& observer_;
    uint64_t total_;
    uint64_t base_;
    uint64_t next_;
};

}  // namespace

uint64_t SumOriginalSizes(RandomAccessSource& archive, HeaderReader& reader, const CancelToken& cancel) {
    uint64_t start = archive.Position();
    uint64_t total = 0;
    EntryHeader header;
    while (!cancel.Cancelled() && reader.Read(archive, nullptr, header) == HeaderStatus::kEntry) {
        total += header.originalSize;
        if (total < header.originalSize) total = ~static_cast<uint64_t>(0);
        if (!SkipEntryData(archive, header)) break;
    }
    archive.SeekTo(start);
    return total;
}

ExtractionSummary ExtractArchive(RandomAccessSource& archive, const ExtractionOptions& options,
                                 ExtractionObserver& observer, const CancelToken& cancel,
                                 Decoder& decoder, EntryDataProducer* producer) {
    HeaderReader reader;
    RunProgress progress(observer, SumOriginalSizes(archive, reader, cancel));
    const uint64_t end = archive.Size();
    EntryJob job(options, decoder, cancel, archive);
    job.progress = &progress;
    job.producer = producer;
    job.folders.SetListener(&observer);

    ExtractionSummary summary = {ArchiveEnd::kEnd, HeaderStatus::kEnd, 0, 0};
    EntryHeader header;
    EntryPlan plan;
    uint64_t done = 0;
    for (uint64_t index = 0;; ++index) {
        // Between entries too: after a stop nothing more is made.
        if (cancel.Cancelled()) {
            summary.end = ArchiveEnd::kCancelled;
            break;
        }
        HeaderStatus status = reader.Read(archive, &options.names, header);
        if (status == HeaderStatus::kEnd) break;
        if (status != HeaderStatus::kEntry) {
            summary.end = ArchiveEnd::kDamaged;
            summary.headerStatus = status;
            break;
        }
        ++summary.entries;
        // Decoders may stop anywhere in the data; the next header is where
        // the header says the data ends. The entry itself is still tried
        // when that is past the end: a cut-short archive names its last
        // file as damaged, and only then ends as damaged.
        bool forward = PlanEntry(header, archive.Position(), end, plan);
        bool wanted = !options.filter || (plan.safe && options.filter->Wanted(plan.path));
        if (wanted) {
            observer.EntryStarting(header, plan.path);
            EntryResult result = {EntryOutcome::kUnsafePath, 0, 0, false, false};
            if (plan.safe && options.refuseWindowsNames && IsWindowsReservedPath(plan.path)) {
                result.outcome = EntryOutcome::kReservedName;
            } else if (plan.safe) {
                job.index = index;
                progress.StartEntry(done);
                result = ExtractEntry(job, header, plan.path);
            }
            observer.EntryEnded(header, plan.path, result);
            if (IsFailure(result.outcome)) ++summary.failed;
            if (result.outcome == EntryOutcome::kCancelled) {
                summary.end = ArchiveEnd::kCancelled;
                break;
            }
            // An entry of a method nobody here knows, or with a name this
            // system cannot hold, says nothing about the others: they are
            // extracted, and the run still counts as failed.
            if (IsFailure(result.outcome) && options.stopAtFailure &&
                result.outcome != EntryOutcome::kUnsupportedMethod && result.outcome != EntryOutcome::kReservedName) {
                summary.end = ArchiveEnd::kStopped;
                break;
            }
        }
        done += header.originalSize;
        if (wanted) progress.Reached(done);
        if (!forward || !archive.SeekTo(plan.next)) {
            summary.end = ArchiveEnd::kDamaged;
            summary.headerStatus = forward ? HeaderStatus::kTruncated : HeaderStatus::kPastEnd;
            break;
        }
    }
    return summary;
}
