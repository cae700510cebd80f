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
};

enum class LhEncodeStatus {
    kOk,
    kDidNotShrink,  // output passed giveUpAbove; what reached the sink is unusable
    kReadFailed,    // the source returned -1
    kWriteFailed,   // the sink refused bytes; LhEncodeResult::error says why
    kCancelled,
    kBadSettings,   // windowBits is not 13, 15 or 16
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
