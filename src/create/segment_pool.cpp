#include "create/segment_pool.h"

#include <string.h>

#include <chrono>
#include <deque>
#include <vector>

// MinGW's win32 thread model has no std::thread: there a stream is coded
// on the calling thread, segment after segment, by EncodeLh.
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KIVO_POOL_THREADS 0
#else
#define KIVO_POOL_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "base/platform.h"

namespace {

struct EncoderDeleter {
    void operator()(LhEncoder* encoder) const { DeleteLhEncoder(encoder); }
};
using EncoderPtr = std::unique_ptr<LhEncoder, EncoderDeleter>;

LhEncoder* NewEncoderOrDie() {
    LhEncoder* encoder = NewLhEncoder();
    if (encoder == nullptr) PlatformOutOfMemory();
    return encoder;
}

}  // namespace

#if KIVO_POOL_THREADS

namespace {

class BufferSink final : public ByteSink {
public:
    bool Put(const uint8_t* bytes, uint32_t count) override {
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    std::vector<uint8_t> data;
};

struct Stream;

// One segment: its input (the history, then its own bytes) and, once a
// pool thread is done with it, its bits.
struct Task {
    Stream* stream = nullptr;
    std::vector<uint8_t> input;
    uint32_t historyBytes = 0;
    bool last = false;
    BufferSink output;
    uint64_t bits = 0;
    LhEncodeStatus status = LhEncodeStatus::kOk;
    bool done = false;
};

struct Stream {
    LhEncodeSettings settings;
    CancelToken stop;            // the caller gave up, failed or was cancelled
    unsigned started = 0;        // tasks handed to the pool
    unsigned finished = 0;       // of them, done, in any order
    uint64_t bitsFinished = 0;   // the bits of those, the last segment's aside
};

}  // namespace

struct SegmentPool::Shared {
    unsigned threads = 1;
    // Segments made and not yet written, over all streams: each holds up to
    // a segment and a history in and about as much out.
    unsigned inFlight = 0;
    unsigned maxInFlight = 4;
    std::mutex mutex;
    std::condition_variable work;     // pool threads wait here for tasks
    std::condition_variable changed;  // a task is done, or room was made
    std::deque<Task*> queue;
    bool quit = false;
    std::vector<std::thread> workers;

    void Run();
};

// Tasks are taken in the order they came, so when the last segment of a
// stream waits for the ones before it, those are already being coded (or
// done), never waiting in the queue behind it.
void SegmentPool::Shared::Run() {
    EncoderPtr encoder(NewEncoderOrDie());
    for (;;) {
        Task* task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            work.wait(lock, [this] { return quit || !queue.empty(); });
            if (queue.empty()) return;
            task = queue.front();
            queue.pop_front();
        }
        Stream& stream = *task->stream;
        LhSegmentInput in;
        in.history = task->input.data();
        in.historyBytes = task->historyBytes;
        in.data = task->input.data() + task->historyBytes;
        in.dataBytes = static_cast<uint32_t>(task->input.size() - task->historyBytes);
        in.last = task->last;
        LhEncodeResult r = EncodeLhSegment(*encoder, in, task->output, stream.settings, &stream.stop, nullptr, &task->bits);
        if (r.status == LhEncodeStatus::kOk && task->last) {
            uint64_t before;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stream.finished + 1 == stream.started; });
                before = stream.bitsFinished;
            }
            r = FinishLhSegment(*encoder, static_cast<uint32_t>(before % 8), &task->bits);
        }
        std::lock_guard<std::mutex> lock(mutex);
        task->status = r.status;
        task->done = true;
        stream.finished++;
        if (!task->last) stream.bitsFinished += task->bits;
        changed.notify_all();
    }
}

SegmentPool::SegmentPool(unsigned threads) : shared_(new Shared) {
    shared_->threads = threads < 1 ? 1 : threads;
    shared_->maxInFlight = 2 * shared_->threads + 2;
}

SegmentPool::~SegmentPool() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->work.notify_all();
    for (std::thread& worker : shared_->workers) worker.join();
}

namespace {

// Reads up to `count` bytes; fewer only at the end. -1 when reading failed.
int64_t ReadFull(ByteSource& input, uint8_t* into, uint32_t count) {
    uint32_t have = 0;
    while (have < count) {
        int32_t got = input.Read(into + have, count - have);
        if (got < 0) return -1;
        if (got == 0) break;
        have += static_cast<uint32_t>(got);
    }
    return have;
}

}  // namespace

LhEncodeResult SegmentPool::Encode(ByteSource& input, ByteSink& output, const LhEncodeSettings& settings,
                                   const CancelToken* cancel, LhEncodeListener* progress) {
    LhEncodeResult result = {LhEncodeStatus::kOk, 0, 0, 0};
    if (!LhEncodeSettingsUsable(settings)) {
        result.status = LhEncodeStatus::kBadSettings;
        return result;
    }
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        while (s.workers.size() < s.threads) s.workers.emplace_back([&s] { s.Run(); });
    }
    Stream stream;
    stream.settings = settings;
    std::unique_ptr<LhBitJoiner> joiner(new LhBitJoiner(output));
    std::deque<std::unique_ptr<Task>> pending;  // in stream order, not yet written
    std::vector<uint8_t> history;
    bool more = true;
    bool peeked = false;
    uint8_t peek = 0;
    uint64_t written = 0;  // input bytes of the segments written
    LhEncodeStatus status = LhEncodeStatus::kOk;

    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        // Whatever is done at the head goes out, in order.
        while (!pending.empty() && pending.front()->done && status == LhEncodeStatus::kOk) {
            std::unique_ptr<Task> task = std::move(pending.front());
            pending.pop_front();
            s.inFlight--;
            s.changed.notify_all();
            lock.unlock();
            if (task->status != LhEncodeStatus::kOk) {
                status = task->status;
            } else if (!joiner->Append(task->output.data.data(), task->bits)) {
                status = LhEncodeStatus::kWriteFailed;
                result.error = output.Error();
            } else if ((joiner->Bits() + 7) / 8 > settings.giveUpAbove) {
                status = LhEncodeStatus::kDidNotShrink;
            } else {
                written += task->input.size() - task->historyBytes;
                if (progress != nullptr) progress->InputDone(written);
            }
            task.reset();
            lock.lock();
        }
        if (status != LhEncodeStatus::kOk) break;
        if (!more) {
            if (pending.empty()) break;
            s.changed.wait(lock);
            continue;
        }
        if (cancel != nullptr && cancel->Cancelled()) {
            status = LhEncodeStatus::kCancelled;
            break;
        }
        if (pending.size() > s.threads || s.inFlight >= s.maxInFlight) {
            // Now and then, for a cancel token set by a signal handler.
            s.changed.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }
        s.inFlight++;
        lock.unlock();

        // The next segment: its history, then up to segmentBytes of input,
        // and a byte more to learn whether it is the last.
        std::unique_ptr<Task> task(new Task);
        task->stream = &stream;
        task->historyBytes = static_cast<uint32_t>(history.size());
        task->input.resize(history.size() + settings.segmentBytes);
        task->output.data.reserve(settings.segmentBytes + settings.segmentBytes / 16 + 1024);
        // The first segment has no history (and an empty vector may hold no buffer).
        if (!history.empty()) memcpy(task->input.data(), history.data(), history.size());
        uint8_t* data = task->input.data() + history.size();
        uint32_t have = 0;
        if (peeked) {
            data[have++] = peek;
            peeked = false;
        }
        int64_t got = ReadFull(input, data + have, settings.segmentBytes - have);
        if (got >= 0) {
            have += static_cast<uint32_t>(got);
            result.inputBytes += static_cast<uint64_t>(got);
            if (have == settings.segmentBytes) {
                got = ReadFull(input, &peek, 1);
                peeked = got == 1;
                if (peeked) result.inputBytes++;
            }
        }
        lock.lock();
        if (got < 0) {
            s.inFlight--;
            s.changed.notify_all();
            status = LhEncodeStatus::kReadFailed;
            break;
        }
        more = peeked;
        if (have == 0) {  // an empty input: an empty stream
            s.inFlight--;
            s.changed.notify_all();
            continue;
        }
        task->input.resize(history.size() + have);
        task->last = !more;
        size_t keep = have < kLhHistoryBytes ? have : kLhHistoryBytes;
        history.assign(data + have - keep, data + have);
        stream.started++;
        s.queue.push_back(task.get());
        pending.push_back(std::move(task));
        s.work.notify_one();
    }

    if (status != LhEncodeStatus::kOk) {
        // The pool's threads may still hold segments of this stream.
        stream.stop.Cancel();
        s.changed.wait(lock, [&] { return stream.finished == stream.started; });
        s.inFlight -= static_cast<unsigned>(pending.size());
        s.changed.notify_all();
        lock.unlock();
        pending.clear();
        result.status = status;
        result.outputBytes = joiner->Bits() / 8;
        return result;
    }
    lock.unlock();
    if (!joiner->Finish()) {
        result.status = LhEncodeStatus::kWriteFailed;
        result.error = output.Error();
    }
    result.outputBytes = joiner->Bits() / 8;
    if (result.status == LhEncodeStatus::kOk && result.outputBytes > settings.giveUpAbove) {
        result.status = LhEncodeStatus::kDidNotShrink;
    }
    if (progress != nullptr && result.status == LhEncodeStatus::kOk) progress->InputDone(result.inputBytes);
    return result;
}

#else  // !KIVO_POOL_THREADS

struct SegmentPool::Shared {
    EncoderPtr encoder;
};

SegmentPool::SegmentPool(unsigned) : shared_(new Shared) {}
SegmentPool::~SegmentPool() {}

LhEncodeResult SegmentPool::Encode(ByteSource& input, ByteSink& output, const LhEncodeSettings& settings,
                                   const CancelToken* cancel, LhEncodeListener* progress) {
    if (!shared_->encoder) shared_->encoder.reset(NewEncoderOrDie());
    return EncodeLh(*shared_->encoder, input, output, settings, cancel, progress);
}

#endif
