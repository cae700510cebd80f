// The stored copy and the sliding-dictionary decode loop shared by every
// compressed method.
#include "decode/decoder.h"

#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"
#include "archive/crc16.h"
#include "archive/disk_file.h"
#include "decode/decode_core.h"
#include "decode/method_routines.h"
#include "platform/platform.h"

const MethodInfo MethodTable[kMethodCount + 1] = {
    {"-lh0-", 0, 0, nullptr},
    {"-lh1-", 12, 253, kLh1Routines},
    {"-lh2-", 13, 253, kLh2Routines},
    {"-lh3-", 13, 253, kLh3Routines},
    {"-lh4-", 12, 253, kStaticHuffmanRoutines},
    {"-lh5-", 13, 253, kStaticHuffmanRoutines},
    {"-lh6-", 15, 253, kStaticHuffmanRoutines},
    {"-lh7-", 16, 253, kStaticHuffmanRoutines},
    {"-lzs-", 11, 254, kLzsRoutines},
    {"-lz5-", 12, 253, kLz5Routines},
    {"-lz4-", 0, 0, nullptr},
    {"-lhd-", 0, 0, nullptr},
    {nullptr, 0, 0, nullptr},
};

int FindMethodIndex(const uint8_t id[5]) {
    for (int i = 0; MethodTable[i].id; ++i) {
        if (memcmp(MethodTable[i].id, id, 5) == 0) return i;
    }
    return -1;
}

namespace {

// One decoder for the process: entries are decoded one at a time.
Decoder decoder;
const MethodRoutines* testRoutines[kMethodCount];

static const uint32_t kStoredChunk = 2048;

class FileSink : public ByteSink {
public:
    explicit FileSink(DiskFile& file) : file_(file) {}
    bool Put(const uint8_t* bytes, uint32_t count) override { return file_.Write(bytes, count); }

private:
    DiskFile& file_;
};

// Sizes are unsigned 32-bit in the headers: entries of 2 GiB and more copy too.
EntryDataResult CopyStored(SfxApp& app, ByteSink& output, uint32_t size) {
    EntryDataResult result = {0, false, 0, false, false};
    if (size == 0) return result;
    uint8_t* chunk = static_cast<uint8_t*>(malloc(kStoredChunk));
    if (!chunk) PlatformOutOfMemory();
    uint32_t copied = 0;
    while (size > 0) {
        uint32_t n = size <= kStoredChunk ? size : kStoredChunk;
        if (app.archiveFile->Read(n, chunk) < static_cast<int32_t>(n)) {
            result.dataEnded = true;
            break;
        }
        if (!output.Put(chunk, n)) {
            result.writeFailed = true;
            result.writeError = PlatformLastErrorCode();
            break;
        }
        result.crc = UpdateCrc(result.crc, chunk, n);
        copied += n;
        size -= n;
        UpdateProgress(app.progress, app.host, copied);
        if (!ContinueRequested(app.progress)) break;
    }
    free(chunk);
    return result;
}

// Writes the bytes produced since the last flush and keeps the last window's
// worth in front of the buffer as history.
bool FlushOutput(Decoder& d) {
    const uint32_t history = d.windowSize;
    uint32_t n = d.writePos - history;
    if (n == 0) return true;
    if (!d.output->Put(d.buffer + history, n)) {
        d.writeError = PlatformLastErrorCode();
        d.writeFailed = true;
        d.stopped = true;
        return false;
    }
    d.crcValue = UpdateCrc(d.crcValue, d.buffer + history, n);
    memmove(d.buffer, d.buffer + n, history);
    d.writePos = history;
    return true;
}

// Asks for one code at a time from the method's routines.
void RunCodeLoop(Decoder& d, const MethodRoutines& m, uint32_t bias) {
    uint8_t* const buffer = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint32_t w = d.writePos;
    uint64_t produced = d.produced;
    for (;;) {
        uint32_t code = m.decodeCode(d);
        if (code < 256) {
            buffer[w++] = static_cast<uint8_t>(code);
            produced += 1;
        } else {
            uint32_t length = code - bias;
            uint32_t p = m.decodePosition(d);
            CopyMatch(buffer + w, (p & mask) + 1, length);
            w += length;
            produced += length;
        }
        d.outputCount = static_cast<uint32_t>(produced);
        d.writeIndex = static_cast<uint32_t>(produced) & mask;
        if (w >= d.flushAt || produced >= d.progressMark) {
            d.writePos = w;
            d.produced = produced;
            if (!DecoderCheckpoint(d)) return;
            w = d.writePos;
        }
        if (produced >= d.originalSize) break;
    }
    d.writePos = w;
    d.produced = produced;
}

void DecodeEntryData(Decoder& d, const MethodInfo& info, const MethodRoutines& m,
                     SfxApp& app, ByteSink& output, uint32_t originalSize,
                     uint32_t compressedSize) {
    d.app = &app;
    d.output = &output;
    d.windowBits = info.windowBits;
    d.windowSize = 1u << info.windowBits;
    d.originalSize = originalSize;
    d.crcValue = 0;
    d.stopped = false;
    d.dataEnded = false;
    d.writeFailed = false;
    d.writeError = 0;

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
    d.writeIndex = 0;
    d.outputCount = 0;
    d.produced = 0;
    d.progressMark = 1;

    // A hostile stream can make a decoder walk tables an earlier entry left
    // behind (a block whose code lengths are all 0 builds nothing). Starting
    // every entry from clear tables makes its bytes depend on its own data
    // only, whichever thread or order decodes it.
    memset(&d.huff, 0, sizeof d.huff);
    OpenInput(d.input, *app.archiveFile, compressedSize);
    m.startDecoding(d, *app.archiveFile);
    if (originalSize != 0) {
        if (m.decodeRun) {
            m.decodeRun(d);
        } else {
            RunCodeLoop(d, m, info.lengthBias);
        }
    }
    if (!d.stopped) FlushOutput(d);
    if (InputOverrun(d.input)) d.dataEnded = true;

    d.window = nullptr;
    CloseInput(d.input);
}

}  // namespace

uint64_t NextProgressMark(const ExtractionProgress& progress, uint64_t produced) {
    // Mirrors the arithmetic of UpdateProgress: the first produced count
    // past `produced` whose position could differ from the one at `produced`.
    if (progress.total == 0) return ~static_cast<uint64_t>(0);
    const uint64_t wrap = 0x100000000ull;
    uint32_t s = progress.done + static_cast<uint32_t>(produced);
    uint64_t nextS;
    if (progress.total > 1000) {
        uint32_t q = progress.total / 100;
        nextS = (static_cast<uint64_t>(s / q) + 1) * q;
    } else {
        uint64_t scaled = static_cast<uint64_t>(s) * 100;
        if (scaled >= wrap) return produced + 1;  // past the wrap: look every time
        uint64_t position = scaled / progress.total;
        nextS = ((position + 1) * progress.total + 99) / 100;
        uint64_t wrapsAt = (wrap + 99) / 100;
        if (nextS > wrapsAt) nextS = wrapsAt;
    }
    if (nextS > wrap) nextS = wrap;
    uint64_t delta = nextS - s;
    return produced + (delta ? delta : 1);
}

bool DecoderCheckpoint(Decoder& d) {
    if (d.writePos >= d.flushAt && !FlushOutput(d)) return false;
    SfxApp& app = *d.app;
    if (d.produced >= d.progressMark) {
        UpdateProgress(app.progress, app.host, static_cast<uint32_t>(d.produced));
        d.progressMark = NextProgressMark(app.progress, d.produced);
    }
    if (!ContinueRequested(app.progress)) {
        d.stopped = true;
        return false;
    }
    // A stream that keeps producing after its data ran out is damaged, or a
    // decompression bomb: a few bytes can claim gigabytes of output.
    if (InputOverrun(d.input)) {
        d.dataEnded = true;
        d.stopped = true;
        return false;
    }
    return true;
}

void SetMethodRoutinesForTest(uint32_t methodIndex, const MethodRoutines* routines) {
    if (methodIndex < kMethodCount) testRoutines[methodIndex] = routines;
}

const Decoder& LastDecoderForTest() { return decoder; }

void ResetDecoderTablesForTest() { memset(&decoder.huff, 0, sizeof decoder.huff); }

Decoder* NewDecoder() {
    Decoder* d = static_cast<Decoder*>(calloc(1, sizeof(Decoder)));
    if (!d) PlatformOutOfMemory();
    return d;
}

void DeleteDecoder(Decoder* d) {
    if (!d) return;
    ReleaseInput(d->input);
    free(d->buffer);
    free(d);
}

EntryDataResult ExtractEntryDataTo(Decoder& d, SfxApp& app, ByteSink& sink, uint32_t originalSize,
                                   uint32_t compressedSize, const WideChar* name,
                                   uint32_t methodIndex) {
    BuildCrcTable();
    app.currentOutput.Assign(name);
    if (methodIndex == kMethodLh0 || methodIndex == kMethodLz4) {
        return CopyStored(app, sink, originalSize);
    }
    EntryDataResult result = {0, false, 0, false, false};
    const MethodRoutines* routines = nullptr;
    if (methodIndex < kMethodCount) {
        routines = testRoutines[methodIndex] ? testRoutines[methodIndex]
                                             : MethodTable[methodIndex].routines;
    }
    if (!routines) {
        result.notAvailable = true;
        return result;
    }
    DecodeEntryData(d, MethodTable[methodIndex], *routines, app, sink, originalSize, compressedSize);
    result.crc = d.crcValue;
    result.writeFailed = d.writeFailed;
    result.writeError = d.writeError;
    result.dataEnded = d.dataEnded;
    return result;
}

EntryDataResult ExtractEntryData(SfxApp& app, DiskFile& output, int32_t originalSize,
                                 uint32_t compressedSize, const WideChar* name,
                                 uint32_t methodIndex) {
    FileSink sink(output);
    return ExtractEntryDataTo(decoder, app, sink, static_cast<uint32_t>(originalSize),
                              compressedSize, name, methodIndex);
}
