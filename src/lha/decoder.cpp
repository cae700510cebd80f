// The stored copy and the decode loop's output side: flushing, progress,
// cancelling and the check for data that ran out, shared by every family.
#include "lha/decoder.h"

#include <stdlib.h>
#include <string.h>

#include "base/platform.h"
#include "lha/decode_core.h"

namespace {

static const uint32_t kStoredChunk = 64 * 1024;

// Hands `n` bytes to the output, never past the entry's original size: the
// last match of a damaged stream may run past it, and the window may take
// that, but the file never does.
bool Emit(Decoder& d, const uint8_t* bytes, uint32_t n) {
    uint64_t room = d.originalSize - d.written;
    if (n > room) n = static_cast<uint32_t>(room);
    if (n == 0) return true;
    if (!d.output->Put(bytes, n)) {
        d.writeError = d.output->Error();
        d.status = DecodeStatus::kWriteFailed;
        return false;
    }
    d.crcValue = UpdateCrc(d.crc, d.crcValue, bytes, n);
    d.written += n;
    return true;
}

bool Cancelled(const Decoder& d) { return d.cancel && d.cancel->Cancelled(); }

void ReportProgress(Decoder& d, uint64_t produced) {
    uint64_t shown = produced < d.originalSize ? produced : d.originalSize;
    d.progressMark = d.progress ? d.progress->Produced(shown) : ~static_cast<uint64_t>(0);
    if (d.progressMark <= produced) d.progressMark = produced + 1;
}

void CopyStored(Decoder& d, ByteSource& input) {
    // The decoder's buffer serves as the chunk, so nothing is allocated per entry.
    if (d.bufferCapacity < kStoredChunk) {
        free(d.buffer);
        d.buffer = static_cast<uint8_t*>(malloc(kStoredChunk));
        if (!d.buffer) PlatformExit(12);
        d.bufferCapacity = kStoredChunk;
    }
    uint64_t left = d.originalSize;
    while (left > 0) {
        uint32_t n = left < kStoredChunk ? static_cast<uint32_t>(left) : kStoredChunk;
        uint32_t got = 0;
        while (got < n) {
            int32_t r = input.Read(d.buffer + got, n - got);
            if (r <= 0) break;
            got += static_cast<uint32_t>(r);
        }
        if (!Emit(d, d.buffer, got)) return;
        if (got < n) {
            d.status = DecodeStatus::kDataEnded;
            return;
        }
        left -= n;
        d.produced += n;
        if (d.produced >= d.progressMark) ReportProgress(d, d.produced);
        if (Cancelled(d)) {
            d.status = DecodeStatus::kCancelled;
            return;
        }
    }
}

// Writes the bytes produced since the last flush and keeps the last window's
// worth in front of the buffer as history.
bool FlushOutput(Decoder& d) {
    const uint32_t history = d.windowSize;
    uint32_t n = d.writePos - history;
    if (n == 0) return true;
    if (!Emit(d, d.buffer + history, n)) return false;
    memmove(d.buffer, d.buffer + n, history);
    d.writePos = history;
    return true;
}

void Decode(Decoder& d, const Method& method, ByteSource& input, uint64_t compressedSize) {
    d.windowBits = method.windowBits;
    d.windowSize = 1u << method.windowBits;

    // History, a chunk of output, and room for a whole match behind it. The
    // largest buffer so far is kept for the next entry: archives hold
    // thousands of small files, and fresh pages for each cost more than
    // decoding them.
    uint32_t bufferSize = d.windowSize + kOutputChunk + kMaxMatch + 64;
    if (d.bufferCapacity < bufferSize) {
        free(d.buffer);
        d.buffer = static_cast<uint8_t*>(malloc(bufferSize));
        if (!d.buffer) PlatformExit(12);
        d.bufferCapacity = bufferSize;
    }
    memset(d.buffer, 0x20, d.windowSize);
    d.window = d.buffer;
    d.writePos = d.windowSize;
    d.flushAt = d.windowSize + kOutputChunk;
    d.progressMark = 1;

    // A hostile stream can make a decoder walk tables an earlier entry left
    // behind (a block whose code lengths are all 0 builds nothing). Starting
    // every entry from a clear state makes its bytes depend on its own data
    // only, whichever thread or order decodes it.
    const MethodDecoder& decoder = DecoderOf(method);
    memset(&FamilyState<uint8_t>(d), 0, decoder.stateSize);
    OpenInput(d.input, input, compressedSize, d.blockLimitForTest);
    decoder.start(d);
    if (d.originalSize != 0) decoder.run(d);
    if (d.status == DecodeStatus::kOk) FlushOutput(d);
    if (d.status == DecodeStatus::kOk && InputOverrun(d.input)) d.status = DecodeStatus::kDataEnded;
    d.window = nullptr;
    CloseInput(d.input);
}

}  // namespace

bool DecoderCheckpoint(Decoder& d) {
    if (d.writePos >= d.flushAt && !FlushOutput(d)) return false;
    if (d.produced >= d.progressMark) ReportProgress(d, d.produced);
    if (Cancelled(d)) {
        d.status = DecodeStatus::kCancelled;
        return false;
    }
    // A stream that keeps producing after its data ran out is damaged, or a
    // decompression bomb: a few bytes can claim gigabytes of output.
    if (InputOverrun(d.input)) {
        d.status = DecodeStatus::kDataEnded;
        return false;
    }
    return true;
}

Decoder* NewDecoder(BulkCrcRoutine bulkCrc) {
    Decoder* d = static_cast<Decoder*>(calloc(1, sizeof(Decoder) + kFamilyStateRoom));
    if (!d) return nullptr;
    BuildCrc16(d->crc, bulkCrc);
    return d;
}

void DeleteDecoder(Decoder* d) {
    if (!d) return;
    ReleaseInput(d->input);
    free(d->buffer);
    free(d);
}

DecodeResult DecodeEntry(Decoder& d, const Method& method, ByteSource& input, uint64_t compressedSize,
                         uint64_t originalSize, ByteSink& output, const CancelToken* cancel,
                         ProgressListener* progress) {
    d.output = &output;
    d.cancel = cancel;
    d.progress = progress;
    d.originalSize = originalSize;
    d.produced = 0;
    d.written = 0;
    d.crcValue = 0;
    d.status = DecodeStatus::kOk;
    d.writeError = 0;
    d.progressMark = 1;
    if (method.kind == kMethodStored) {
        CopyStored(d, input);
    } else if (method.kind == kMethodDecoded) {
        Decode(d, method, input, compressedSize);
    }
    DecodeResult result = {d.status, d.crcValue, d.writeError, d.written};
    d.output = nullptr;
    d.cancel = nullptr;
    d.progress = nullptr;
    return result;
}
