// The archive writer's threads: which entry each takes, the budget of
// finished entries waiting for their turn, and the order they go out in.
#include "create/writer_core.h"

#include <chrono>

#include "base/platform.h"

namespace writer_core {

#if KIVO_WRITER_THREADS
// Each worker keeps its own encoder, repeatedly claims the next unclaimed index, reserves room for
// its result, compresses outside the lock, then publishes the job in finished_ for the writer
// thread.
void Writer::Work() {
    EncoderPtr encoder;
    if (settings_.windowBits) {
        encoder.reset(NewLhEncoder());
        if (!encoder) PlatformOutOfMemory();
    }
    for (;;) {
        size_t index;
        uint64_t need = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_ || nextJob_ >= count_) return;
            index = nextJob_++;
        }
        WriterEntry entry = entries_.At(index);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The original and its compressed form, at most.
            if (!entry.folder && entry.size <= settings_.inMemoryLimit) need = 2 * entry.size;
            // The entry next in line never waits: the writer waits for it.
            // The others wait for room, and stay near it, so that a long
            // entry does not let thousands of finished ones pile up.
            auto mayStart = [&] {
                // The entry the writer waits for always starts, even over budget, otherwise a full
                // budget of later entries could never drain; the others also stay fewer than
                // kMaxAhead ahead.
                return stop_ || index == nextToWrite_ ||
                       (pending_ + need <= settings_.pendingBudget && index - nextToWrite_ < kMaxAhead);
            };
            if (!mayStart()) {
                // Counting waiters lets the writer skip notify_all when no worker is waiting for
                // room.
                ++waitingForRoom_;
                room_.wait(lock, mayStart);
                --waitingForRoom_;
            }
            // Stop may have been set while waiting; the reservation is not taken then.
            if (stop_) return;
            pending_ += need;
        }
        Job job;
        job.reserved = need;
        if (cancel_.Cancelled()) {
            job.cancelled = true;
        } else if (!entry.folder) {
            Compress(index, entry, encoder.get(), job);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t holds = job.data.size();
        // The reservation is replaced by the bytes actually held: if 600 KiB was reserved and the
        // job keeps 250 KiB, pending drops by 350 KiB.
        pending_ = pending_ - job.reserved + holds;
        job.reserved = holds;
        finished_[index] = std::move(job);
        // Only the entry next in line can unblock the writer, so other finishes wake nobody.
        if (index == nextToWrite_) ready_.notify_one();
    }
}

#endif

// Entries are counted and progress is reported only for a successful write; cancellation takes
// precedence over a recorded failure.
bool Writer::Deliver(size_t index, Job& job, WriterResult& result, uint64_t& done) {
    bool ok;
    if (job.cancelled || cancel_.Cancelled()) {
        result.cancelled = true;
        ok = false;
    } else if (job.failure != WriterFailure::kNone) {
        Fail(result, index, job.failure, job.systemError);
        ok = false;
    } else {
        ok = WriteEntry(index, entries_.At(index), job, result);
    }
    if (ok) {
        ++result.entries;
        done += job.originalSize;
        if (progress_) progress_->EntryWritten(index, done);
    }
    return ok;
}

// The single zero end-of-archive byte is written and flushed only after a successful run; the byte
// count is reported either way.
bool Writer::Finish(bool ok, WriterResult& result) {
    if (ok) {
        const uint8_t end = 0;
        if (!output_.Put(&end, 1) || !output_.Flush()) {
            WriteFailed(result, output_.Error());
            ok = false;
        }
    }
    result.ok = ok;
    result.bytes = output_.bytes;
    return ok;
}

// Single-threaded path: compresses and delivers each entry in turn and stops at the first one that
// fails.
WriterResult Writer::RunInOrder() {
    WriterResult result;
    EncoderPtr encoder;
    if (settings_.windowBits) {
        encoder.reset(NewLhEncoder());
        if (!encoder) PlatformOutOfMemory();
    }
    uint64_t done = 0;
    bool ok = true;
    for (size_t index = 0; index < count_ && ok; ++index) {
        Job job;
        WriterEntry entry = entries_.At(index);
        if (cancel_.Cancelled()) {
            job.cancelled = true;
        } else if (!entry.folder) {
            Compress(index, entry, encoder.get(), job);
        }
        ok = Deliver(index, job, result, done);
    }
    Finish(ok, result);
    return result;
}

#if KIVO_WRITER_THREADS
// The calling thread is the writer: it takes finished jobs strictly in index order, while the
// workers run ahead within the budget.
WriterResult Writer::RunThreads(unsigned threads) {
    WriterResult result;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });

    uint64_t done = 0;
    bool ok = true;
    for (size_t index = 0; index < count_ && ok; ++index) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Ctrl-C sets the token from a signal handler, which cannot wake
            // a condition variable: look now and then.
            auto found = finished_.find(index);
            while (found == finished_.end() && !cancel_.Cancelled()) {
                ready_.wait_for(lock, std::chrono::milliseconds(100));
                found = finished_.find(index);
            }
            // Reached only when cancellation ended the wait before this entry finished.
            if (found == finished_.end()) {
                result.cancelled = true;
                ok = false;
                break;
            }
            job = std::move(found->second);
            finished_.erase(found);
        }
        ok = Deliver(index, job, result, done);
        std::lock_guard<std::mutex> lock(mutex_);
        // Releasing the reservation and advancing nextToWrite_ lets the new head entry bypass the
        // budget check in Work.
        pending_ -= job.reserved;
        nextToWrite_ = index + 1;
        if (waitingForRoom_ != 0) room_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Workers blocked on room wake, see stop_, and return; idle ones return at their next
        // claim.
        stop_ = true;
        room_.notify_all();
    }
    // All workers are joined before Finish, so none still touches the shared state.
    for (std::thread& worker : workers) worker.join();
    Finish(ok, result);
    return result;
}
#else
WriterResult Writer::RunThreads(unsigned) { return RunInOrder(); }
#endif

WriterResult Writer::Run() {
    // The thread count is clamped to between 1 and kMaxWriterThreads.
    unsigned threads = std::max(1u, std::min(settings_.threads, kMaxWriterThreads));
    // Every large entry, the only one or one of many, is coded on all the
    // threads; its segments share them with the entries around it.
    if (threads > 1 && settings_.windowBits) pool_.reset(new SegmentPool(threads));
    // There are never more workers than entries; an empty list gives one thread and RunInOrder,
    // which writes only the end byte.
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, count_)));
    return threads == 1 ? RunInOrder() : RunThreads(threads);
}

}  // namespace writer_core

WriterResult WriteArchive(const EntryList& entries, EntryOpener& opener, const ArchiveWriterSettings& settings,
                          ByteSink& output, const CancelToken& cancel, WriterProgress* progress) {
    writer_core::Writer writer(entries, opener, settings, output, cancel, progress);
    return writer.Run();
}

namespace {

// Holds a reference, so the vector must outlive the WriteArchive call that uses it.
class VectorList final : public EntryList {
public:
    explicit VectorList(const std::vector<WriterEntry>& entries) : entries_(entries) {}
    size_t Count() const override { return entries_.size(); }
    WriterEntry At(size_t index) const override { return entries_[index]; }

private:
    const std::vector<WriterEntry>& entries_;
};

}  // namespace

WriterResult WriteArchive(const std::vector<WriterEntry>& entries, EntryOpener& opener,
                          const ArchiveWriterSettings& settings, ByteSink& output, const CancelToken& cancel,
                          WriterProgress* progress) {
    VectorList list(entries);
    return WriteArchive(list, opener, settings, output, cancel, progress);
}
