// One large entry compressed on several threads: its input is cut into the
// encoder's segments (see EncodeLhSegment), which threads of a pool code at
// once, and their bits are written in order. The bytes are those EncodeLh
// makes on one thread, whatever the number of threads.
#pragma once

#include <memory>

#include "lha/encode/lh_encoder.h"

class SegmentPool {
public:
    // threads >= 1; each holds an encoder of its own, made when the first
    // stream comes.
    explicit SegmentPool(unsigned threads);
    ~SegmentPool();
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // As EncodeLh: reads input to its end and writes the stream to output,
    // stopping early with kDidNotShrink once the output passes
    // settings.giveUpAbove. progress hears of each segment written, on the
    // calling thread. Any number of threads may call at once: their
    // segments share the pool's threads and its memory (a few segments in
    // flight per thread).
    LhEncodeResult Encode(ByteSource& input, ByteSink& output, const LhEncodeSettings& settings,
                          const CancelToken* cancel, LhEncodeListener* progress);

    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};
