// Compresses one entry's data into an -lh5-, -lh6- or -lh7- stream: LZ77
// matches coded with static Huffman tables chosen block by block.
//
// The encoder only makes the compressed bytes. The archive writer around it
// makes the header (sizes, CRC-16 of the original data, method id) and falls
// back to storing the entry as -lh0- when the result is kDidNotShrink.
#pragma once

#include <stdint.h>

#include "base/byte_io.h"

struct LhEncodeSettings {
    // 13: -lh5- (8 KiB window), 15: -lh6- (32 KiB), 16: -lh7- (64 KiB): the
    // encodable static-Huffman rows of the method table (lha/method.h).
    // Anything else is refused with kBadSettings.
    uint8_t windowBits = 16;
    // 1 (fastest) .. 9 (smallest); 0 means the default, 6. Values above 9
    // act as 9.
    uint8_t effort = 6;
    // Stop with kDidNotShrink once the output would be larger than this many
    // bytes. Pass the input size to learn early that storing the entry is
    // better; ~0 never stops. The output is measured as each block is
    // written: on data that does not shrink that is every 128 KiB of input
    // or so.
    uint64_t giveUpAbove = ~static_cast<uint64_t>(0);
    // Input longer than this is coded in segments of this many bytes (see
    // EncodeLhSegment); at least kLhHistoryBytes, else kBadSettings. Every
    // pass over the same input must use the same value. A segment costs a
    // block end and fresh statistics: 100 to 400 bytes, 0.01% to 0.02% of
    // a MiB's output.
    uint32_t segmentBytes = 1u << 20;
};

// The input before a segment that it may match: the largest window.
const uint32_t kLhHistoryBytes = 64u << 10;

// False for the settings every entry point refuses with kBadSettings.
bool LhEncodeSettingsUsable(const LhEncodeSettings& settings);

enum class LhEncodeStatus {
    kOk,
    kDidNotShrink,  // output passed giveUpAbove; what reached the sink is unusable
    kReadFailed,    // the source returned -1
    kWriteFailed,   // the sink refused bytes; LhEncodeResult::error says why
    kCancelled,
    kBadSettings,   // windowBits is not 13, 15 or 16, or segments too short
};

struct LhEncodeResult {
    LhEncodeStatus status;
    uint64_t inputBytes;   // bytes read from the source
    uint64_t outputBytes;  // bytes handed to the sink
    uint32_t error;        // the sink's Error() after a failed write, else 0
};

// Told how far an encoder has got through its input, so that a caller can
// show progress within one large entry. Called on the thread that runs
// EncodeLh each time about kLhProgressStep more bytes of input are
// compressed (never more than an eighth more apart), and once more at the
// end of a stream that was compressed whole, with the count of input bytes
// compressed so far: it only grows and never passes what was read.
class LhEncodeListener {
public:
    virtual void InputDone(uint64_t bytes) = 0;

protected:
    ~LhEncodeListener() {}
};

const uint64_t kLhProgressStep = 1u << 20;

// Every bit of state of one encoder: tables, buffers, statistics. Made once
// and reused for any number of entries, one at a time; encoders on different
// threads share nothing. All its memory (about 4 MiB) is taken by
// NewLhEncoder, whatever the input and the settings used later.
struct LhEncoder;

// nullptr when memory is short.
LhEncoder* NewLhEncoder();
void DeleteLhEncoder(LhEncoder* encoder);

// The bytes an encoder holds.
uint64_t EncoderMemoryBytes(const LhEncoder& encoder);

// Reads input to its end and writes the whole compressed stream to output.
// cancel and progress may be nullptr; cancel is looked at every 128 KiB of
// input or less.
// On anything but kOk the bytes already written to output are not a valid
// stream. The same input and settings always give the same bytes, however
// the source cuts its reads and whatever the encoder did before.
//
// Empty input gives an empty stream (kOk, unless giveUpAbove says
// otherwise), which every reader tried takes as an empty entry; archive
// programs store empty files as -lh0- all the same.
LhEncodeResult EncodeLh(LhEncoder& encoder, ByteSource& input, ByteSink& output,
                        const LhEncodeSettings& settings, const CancelToken* cancel,
                        LhEncodeListener* progress = nullptr);

// ---- one stream, coded on several threads
//
// A stream is made of segments: segment k codes the input bytes
// [k * segmentBytes, (k + 1) * segmentBytes) the way a stream of its own
// would be coded (its own blocks, its own statistics), except that it may
// match the window's worth of input just before it; the stream is the bits
// of its segments, one after another. EncodeLh codes the segments in turn;
// threads that each code some of them with EncodeLhSegment, joined in order
// by an LhBitJoiner, make the same stream, bit for bit.

struct LhSegmentInput {
    const uint8_t* history;  // the kLhHistoryBytes just before data (none in the first segment)
    uint32_t historyBytes;
    const uint8_t* data;     // segmentBytes of input, fewer (but at least 1) in the last segment
    uint32_t dataBytes;
    bool last;               // the input ends with this segment
};

// Codes one segment into output: whole bytes, the last of which is padded
// with zero bits; *bits says how many bits are the segment's own. The last
// segment of a stream ends in a way that depends on where in a byte it
// starts, which is known only once the segments before it are: it comes
// back with *bits 0 and kOk, and FinishLhSegment writes its end. giveUpAbove
// is not looked at.
LhEncodeResult EncodeLhSegment(LhEncoder& encoder, const LhSegmentInput& input, ByteSink& output,
                               const LhEncodeSettings& settings, const CancelToken* cancel,
                               LhEncodeListener* progress, uint64_t* bits);

// Ends the last segment, which EncodeLhSegment left open, now that the bits
// before it are known to end startBit bits into a byte (0..7); the same
// output as before. *bits: the segment's own, as EncodeLhSegment gives.
LhEncodeResult FinishLhSegment(LhEncoder& encoder, uint32_t startBit, uint64_t* bits);

// Puts bit strings (most significant bit first) one after another into a
// sink, in large writes.
class LhBitJoiner {
public:
    explicit LhBitJoiner(ByteSink& output) : output_(output) {}
    // The first `bits` bits of bytes; false when the sink refused bytes.
    bool Append(const uint8_t* bytes, uint64_t bits);
    // Pads the last byte with zero bits and writes what is left.
    bool Finish();
    uint64_t Bits() const { return bits_; }

private:
    bool Put(uint8_t byte) {
        buffer_[used_++] = byte;
        return used_ < sizeof buffer_ || Drain();
    }
    bool Drain();

    ByteSink& output_;
    uint64_t bits_ = 0;
    uint8_t partial_ = 0;  // the bits_ % 8 bits not yet written, at the top
    uint32_t used_ = 0;
    uint8_t buffer_[64 * 1024];
};
