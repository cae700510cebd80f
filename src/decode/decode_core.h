// What the method decoders share: the running state of the one decoder, the
// routine table each method fills in, the bit input and the output side of the
// decode loop. Only src/decode/ and its tests include this.
#pragma once

#include <string.h>

#include "common/types.h"
#include "decode/huffman.h"
#include "decode/lh3.h"
#include "decode/lh_adaptive.h"
#include "decode/lh_static.h"
#include "decode/lzss.h"

struct SfxApp;
class DiskFile;
class ByteSink;
struct Decoder;

// ---- method routines ------------------------------------------------------

// Next code: 0..255 a literal byte, 256 and above a match of (code - lengthBias)
// bytes.
typedef uint16_t (*DecodeCodeRoutine)(Decoder& d);
// Called right after a match code: p, the match starting p + 1 bytes back.
// d.outputCount and d.writeIndex describe the output before the match.
typedef uint16_t (*DecodePositionRoutine)(Decoder& d);
// Called once per entry, before the first code.
typedef void (*StartDecodingRoutine)(Decoder& d, DiskFile& archive);
// Optional: decodes the whole entry in one go, producing the same bytes the
// per-code routines would, through the output helpers below. Returns when the
// entry is complete or DecoderCheckpoint said stop.
typedef void (*DecodeRunRoutine)(Decoder& d);

struct MethodRoutines {
    DecodeCodeRoutine decodeCode;
    DecodePositionRoutine decodePosition;
    StartDecodingRoutine startDecoding;
    DecodeRunRoutine decodeRun;  // null: the shared per-code loop runs
};

// ---- bit input ----------------------------------------------------------------

// The entry's compressed bytes come through a bounded block; past the entry's
// compressed size every byte reads as 0. `bits` holds the next `count` bits of
// the stream from the top bit down; the bits below them may already hold the
// byte at `next` (a whole-word refill loads ahead), so bytes are only ever ORed
// in at their own place.
struct BitInput {
    uint64_t bits;
    uint32_t count;        // 0..63
    const uint8_t* next;   // next byte of the block not yet counted in `bits`
    const uint8_t* limit;  // end of this entry's bytes in the block
    uint32_t unread;       // bytes of the entry not yet read into the block
    uint8_t* block;
    uint32_t blockSize;
    uint32_t blockCapacity;  // kept from entry to entry
    DiskFile* archive;
    uint32_t reads;        // block reads so far for this entry (tests look)
    // Zero bytes handed out past the entry's compressed size, and whether a
    // read delivered fewer bytes than the archive should hold: together they
    // tell a stream that ran out of data from one that merely looked ahead.
    uint64_t padBytes;
    bool shortRead;
};

// True once the decoder has consumed bits that the entry does not have. The
// look-ahead may take padding freely; only padding that left the register
// was used as data.
inline bool InputOverrun(const BitInput& in) {
    return in.shortRead || in.padBytes * 8 > in.count;
}

// Upper bound of the input block: memory stays bounded whatever the entry size.
static const uint32_t kInputBlockMax = 512 * 1024;
// The block size used when the preferred one cannot be had.
static const uint32_t kInputBlockFallback = 16384;

void OpenInput(BitInput& in, DiskFile& archive, uint32_t compressedSize);
// Ends the entry's input; the block stays allocated for the next entry.
void CloseInput(BitInput& in);
// Frees the block too.
void ReleaseInput(BitInput& in);
void StartBitInput(BitInput& in, DiskFile& archive);
uint8_t FetchByteSlow(BitInput& in);
void RefillSlow(BitInput& in);
void SkipBitsSlow(BitInput& in, uint32_t n);

// Next compressed byte, or 0 past the entry's end. Used by byte-oriented
// methods; do not mix with the bit reader within one entry.
inline uint8_t FetchByte(BitInput& in) {
    if (in.next < in.limit) return *in.next++;
    return FetchByteSlow(in);
}

// Makes at least 56 bits available.
inline void Refill(BitInput& in) {
    if (in.limit - in.next >= 8) {
        uint64_t word;
        memcpy(&word, in.next, 8);
        in.bits |= __builtin_bswap64(word) >> in.count;
        in.next += (63 - in.count) >> 3;
        in.count |= 56;
    } else {
        RefillSlow(in);
    }
}

// The next 16 bits of the stream, not consumed.
inline uint16_t BitBuffer(BitInput& in) {
    if (in.count < 16) Refill(in);
    return static_cast<uint16_t>(in.bits >> 48);
}

// Consumes n bits; n may be far larger than 16 (damaged streams ask for up to
// a few hundred).
inline void FillBits(BitInput& in, uint32_t n) {
    if (n <= in.count) {
        in.bits <<= n;
        in.count -= n;
    } else {
        SkipBitsSlow(in, n);
    }
}

// The next n bits (0..16) as a number, consumed.
inline uint16_t GetBits(BitInput& in, uint32_t n) {
    if (in.count < n) Refill(in);
    uint16_t x = static_cast<uint16_t>((in.bits >> 1) >> (63 - n));
    in.bits <<= n;
    in.count -= n;
    return x;
}

// ---- the decoder's running state -------------------------------------------

struct Decoder {
    BitInput input;
    HuffmanTables huff;  // shared by the static-Huffman methods
    StaticHuffmanState staticHuffman;  // -lh4- to -lh7-
    Lh3State lh3;                      // -lh3-, and -lh1-'s position code
    AdaptiveHuffmanState adaptive;  // -lh1-, -lh2-
    LzssState lzss;                 // -lzs-, -lz5-

    // Window and output. `buffer` holds the window's worth of history
    // followed by the output not yet written: index windowSize is the first
    // byte produced after the last flush. Before the first code,
    // buffer[0 .. windowSize) is the initial window (spaces, or a method's
    // preset), so `window` points there for the start routines.
    uint8_t* buffer;
    uint32_t bufferCapacity;
    uint8_t* window;
    uint32_t windowSize;
    uint16_t windowBits;
    uint32_t writePos;     // index in buffer of the next byte produced
    uint32_t flushAt;      // flush once writePos reaches this
    uint32_t writeIndex;   // outputCount modulo windowSize
    uint32_t outputCount;  // bytes produced so far (low 32 bits)
    uint64_t produced;     // the same, without wrapping
    uint64_t progressMark; // produced count at which progress must be shown
    uint32_t originalSize;
    uint16_t crcValue;     // over the bytes written
    bool stopped;          // aborted, a write failed, or the data ran out
    bool dataEnded;        // the stream needed more bytes than the entry has
    bool writeFailed;
    uint32_t writeError;

    SfxApp* app;
    ByteSink* output;
};

// The longest match any method can ask for (code 65535 less the bias), so
// that a match never has to wait for a flush halfway.
static const uint32_t kMaxMatch = 65535 - 253;
// Bytes produced between flushes.
static const uint32_t kOutputChunk = 256 * 1024;

// Writes what is pending, shows progress, looks at the abort flag. Called by
// the loops once writePos >= flushAt or produced >= progressMark. False: stop
// (d.stopped is set).
bool DecoderCheckpoint(Decoder& d);

// ---- run loops -------------------------------------------------------------------

// The produced count at which a run loop must next pause: for progress, or
// because the entry is complete.
inline uint64_t RunStopPoint(const Decoder& d) {
    return d.progressMark < d.originalSize ? d.progressMark : d.originalSize;
}

enum class RunPause {
    kGoOn,      // go on decoding; stopAt is updated
    kComplete,  // the entry is complete: leave the loop and store its state
    kEnded,     // the state is stored; return at once (complete, aborted or failed)
};

// For a run loop that reached the flush point (w >= d.flushAt) or its stop
// point: stores its output position and, through saveInput, its copy of the
// input state, then flushes, reports and looks at the abort flag.
template <typename SaveInput>
inline RunPause PauseRun(Decoder& d, uint32_t& w, uint64_t produced, uint64_t& stopAt,
                         SaveInput saveInput) {
    if (produced >= d.originalSize && w < d.flushAt && produced < d.progressMark) {
        return RunPause::kComplete;
    }
    d.writePos = w;
    d.produced = produced;
    d.outputCount = static_cast<uint32_t>(produced);
    saveInput();
    if (!DecoderCheckpoint(d)) return RunPause::kEnded;
    w = d.writePos;
    if (produced >= d.originalSize) return RunPause::kEnded;
    stopAt = RunStopPoint(d);
    return RunPause::kGoOn;
}

// Stores a run loop's output position when it leaves the loop.
inline void EndRun(Decoder& d, uint32_t w, uint64_t produced) {
    d.writePos = w;
    d.produced = produced;
    d.outputCount = static_cast<uint32_t>(produced);
}


struct ExtractionProgress;
// The first produced count after `produced` at which UpdateProgress could
// show a new position, so that the loops need not call it after every code
// and still show the same positions.
uint64_t NextProgressMark(const ExtractionProgress& progress, uint64_t produced);

// Copies a match of `length` bytes from `distance` bytes back (1..window
// size) to `dest`, byte by byte in effect, so that an overlapping match
// repeats what it has just written. May write up to 15 bytes past the end.
inline void CopyMatch(uint8_t* dest, uint32_t distance, uint32_t length) {
    const uint8_t* src = dest - distance;
    if (distance >= 16) {
        for (uint32_t k = 0; k < length; k += 16) memcpy(dest + k, src + k, 16);
    } else if (distance >= 8) {
        for (uint32_t k = 0; k < length; k += 8) memcpy(dest + k, src + k, 8);
    } else if (distance == 1) {
        memset(dest, *src, length);
    } else {
        for (uint32_t k = 0; k < length; ++k) dest[k] = src[k];
    }
}

// ---- hooks for tests -----------------------------------------------------------

// Replaces the routines of method index 1..9 (null restores the built-in
// ones). For tests only: the loop is driven with scripted codes.
void SetMethodRoutinesForTest(uint32_t methodIndex, const MethodRoutines* routines);
// Caps the input block below kInputBlockMax (0 restores it), to see refills.
void SetInputBlockLimitForTest(uint32_t bytes);
// Clears the Huffman tables, which otherwise live on from entry to entry.
void ResetDecoderTablesForTest();
// The decoder state of the entry last decoded (its input is closed).
const Decoder& LastDecoderForTest();
