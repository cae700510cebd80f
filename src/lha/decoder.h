// Turning one entry's data into its bytes: a stored copy or the decoder of
// the entry's method family, with the CRC-16 of everything written.
#pragma once

#include "base/byte_io.h"
#include "lha/crc16.h"
#include "lha/method.h"

enum class DecodeStatus : uint8_t {
    kOk,           // every byte of the entry was written; compare the CRC
    kDataEnded,    // the data ran out before the entry was complete: damaged
    kWriteFailed,  // the sink refused bytes; writeError says why
    kCancelled,    // the cancel token was set
};

struct DecodeResult {
    DecodeStatus status;
    uint16_t crc;         // CRC-16 of the bytes written
    uint32_t writeError;  // the sink's Error() when a write failed
    uint64_t written;     // never more than the entry's original size
};

// Told how far an entry has got. Returns the count at which it wants to hear
// next (above `produced`), so that decoders need not call it for every code.
class ProgressListener {
public:
    virtual uint64_t Produced(uint64_t produced) = 0;

protected:
    ~ProgressListener() {}
};

// Tables, window and input block of one decoder: the caller's, reused from
// entry to entry, one entry at a time. Threads decode with decoders of their
// own. `bulkCrc` may be null (see lha/crc16.h).
struct Decoder;
Decoder* NewDecoder(BulkCrcRoutine bulkCrc);
void DeleteDecoder(Decoder* decoder);

// Reads `compressedSize` bytes of `input` (a source standing on the entry's
// data; it is left right behind them unless the data ran out, a write failed
// or the caller cancelled) and writes exactly `originalSize` bytes to
// `output`, or fewer when the entry fails. A stream that needs more data than
// it has is damaged: it stops at the next checkpoint, however much output it
// claims. Method must be stored or decoded (not a folder).
DecodeResult DecodeEntry(Decoder& decoder, const Method& method, ByteSource& input,
                         uint64_t compressedSize, uint64_t originalSize, ByteSink& output,
                         const CancelToken* cancel, ProgressListener* progress);
