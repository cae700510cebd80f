// What the method families share: the bit input, the one bit reader their
// run loops keep in registers, the decoder's running state and the output
// side of the decode loop. Only the format library and its tests include it.
#pragma once

#include <string.h>

#include "base/byte_io.h"
#include "lha/crc16.h"
#include "lha/decoder.h"
#include "lha/huffman.h"

struct Decoder;

// ---- a family's decoder ----------------------------------------------------

// Each method family has one of these, declared in its own header beside
// the struct that holds its state (see DecoderOf in lha/methods.cpp).
// `start` sets that state up for an entry (the bit input is open, the window
// holds spaces, the state's `stateSize` bytes are zero); `run` decodes the
// whole entry through the output helpers below and returns when it is
// complete or DecoderCheckpoint said stop. A family reaches its state with
// FamilyState<ItsState>(d).
struct MethodDecoder {
    void (*start)(Decoder& d);
    void (*run)(Decoder& d);
    uint32_t stateSize;  // sizeof the family's state
};

// ---- bit input ----------------------------------------------------------------

// The entry's compressed bytes come through a bounded block; past the entry's
// compressed size every byte reads as 0. The bit state itself lives in a
// BitReader while a loop runs and is stored here between runs.
struct BitInput {
    uint64_t bits;
    uint32_t count;        // 0..63
    bool shortRead;        // a read delivered fewer bytes than the archive should hold
    const uint8_t* next;   // next byte of the block not yet counted in `bits`
    const uint8_t* limit;  // end of this entry's bytes in the block
    // Zero bytes handed out past the entry's compressed size: with
    // shortRead, what tells a stream that ran out of data from one that
    // merely looked ahead.
    uint64_t padBytes;
    uint64_t unread;       // bytes of the entry not yet read into the block
    uint8_t* block;
    ByteSource* source;
    uint32_t blockSize;
    uint32_t blockCapacity;  // kept from entry to entry
    uint32_t reads;          // block reads so far for this entry (tests look)
};

// Upper bound of the input block: memory stays bounded whatever the entry size.
static const uint32_t kInputBlockMax = 512 * 1024;
// The block size used when the preferred one cannot be had.
static const uint32_t kInputBlockFallback = 16384;

// `blockLimit` caps the block below kInputBlockMax (0: no cap); tests use it
// to see refills.
void OpenInput(BitInput& in, ByteSource& source, uint64_t compressedSize, uint32_t blockLimit);
// Ends the entry's input; the block stays allocated for the next entry.
void CloseInput(BitInput& in);
// Frees the block too.
void ReleaseInput(BitInput& in);
// Next compressed byte once the block is used up, or 0 past the entry's end.
uint8_t FetchByteSlow(BitInput& in);
void RefillSlow(BitInput& in);
// Consumes n bits, n larger than what the register holds.
void SkipBitsSlow(BitInput& in, uint64_t n);

// True once the decoder has consumed bits that the entry does not have. The
// look-ahead may take padding freely; only padding that left the register
// was used as data.
inline bool InputOverrun(const BitInput& in) {
    return in.shortRead || in.padBytes * 8 > in.count;
}

// The hot part of the bit input, copied into a local value so that a run
// loop keeps it in registers. Construct it from the BitInput, use it, and
// Save() it back before anything else (a slow refill, a checkpoint) touches
// the input. `bits` holds the next `count` bits of the stream from the top
// bit down; the bits below them may already hold the byte at `next` (a
// whole-word refill loads ahead), so bytes are only ever ORed in at their own
// place. The members a run loop calls for every code are always inlined:
// the stub is built for size, and there a call would take the reader out of
// the registers it is made to stay in, in every family's loop.
#define KIVO_RUN_LOOP_INLINE inline __attribute__((always_inline))
struct BitReader {
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;
    const uint8_t* limit;
    BitInput* in;

    explicit BitReader(BitInput& input)
        : bits(input.bits), count(input.count), next(input.next), limit(input.limit), in(&input) {}
    KIVO_RUN_LOOP_INLINE void Save() const {
        in->bits = bits;
        in->count = count;
        in->next = next;
    }
    KIVO_RUN_LOOP_INLINE void Load() {
        bits = in->bits;
        count = in->count;
        next = in->next;
        limit = in->limit;
    }

    // At least 56 bits available afterwards; past the entry's end they are 0.
    KIVO_RUN_LOOP_INLINE void Refill() {
        if (__builtin_expect(limit - next >= 8, 1)) {
            uint64_t word;
            memcpy(&word, next, 8);
            bits |= __builtin_bswap64(word) >> count;
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            Save();
            RefillSlow(*in);
            Load();
        }
    }

    // The next 16 bits, not consumed.
    uint32_t Peek16() {
        if (count < 16) Refill();
        return static_cast<uint32_t>(bits >> 48);
    }

    // The next bit, consumed.
    uint32_t Bit() {
        if (__builtin_expect(count == 0, 0)) Refill();
        uint32_t bit = static_cast<uint32_t>(bits >> 63);
        bits <<= 1;
        --count;
        return bit;
    }

    // The next n bits (0..16), consumed.
    uint32_t Get(uint32_t n) {
        if (count < n) Refill();
        uint32_t x = static_cast<uint32_t>((bits >> 1) >> (63 - n));
        bits <<= n;
        count -= n;
        return x;
    }

    // Consumes n bits, n <= count.
    KIVO_RUN_LOOP_INLINE void Skip(uint32_t n) {
        bits <<= n;
        count -= n;
    }

    // Consumes n bits, however many; damaged streams ask for hundreds.
    void Drop(uint32_t n) {
        if (n <= count) {
            Skip(n);
            return;
        }
        Save();
        SkipBitsSlow(*in, n);
        Load();
    }
};

// Next compressed byte, or 0 past the entry's end, for byte-oriented methods
// (never mixed with a BitReader within one entry).
inline uint8_t FetchByte(BitInput& in) {
    if (in.next < in.limit) return *in.next++;
    return FetchByteSlow(in);
}

// ---- the decoder's running state -------------------------------------------

// The hot scalars come first: within 128 bytes of the start a field's
// offset takes one byte in every instruction that reaches it, and the loops
// reach these all the time. The large tables follow.
struct Decoder {
    // Window and output. `buffer` holds the window's worth of history
    // followed by the output not yet written: index windowSize is the first
    // byte produced after the last flush. Before the first code,
    // buffer[0 .. windowSize) is the initial window (spaces, or a method's
    // preset), so `window` points there for the start routines.
    uint32_t writePos;      // index in buffer of the next byte produced
    uint32_t flushAt;       // flush once writePos reaches this
    uint64_t produced;      // bytes produced so far, the last match whole
    uint64_t progressMark;  // produced count at which progress is due
    uint64_t originalSize;
    uint8_t* buffer;
    uint32_t windowSize;
    uint16_t windowBits;
    uint16_t crcValue;      // over the bytes written
    DecodeStatus status;    // kOk while running; why the loop stopped
    uint32_t writeError;
    uint64_t written;       // bytes handed to the output: never past originalSize
    uint8_t* window;
    ByteSink* output;
    const CancelToken* cancel;
    ProgressListener* progress;
    uint32_t bufferCapacity;
    uint32_t blockLimitForTest;
    BitInput input;
    Crc16 crc;
    // The running family's state follows the Decoder in the same allocation
    // (FamilyState), as large as the largest family's (kFamilyStateRoom).
};

// Bytes behind a Decoder for the largest family's state: methods.cpp, which
// knows every family, works it out, so that NewDecoder makes one allocation
// and no family's state takes room while another runs.
extern const uint32_t kFamilyStateRoom;

// The running family's own state, behind the Decoder.
template <typename State>
inline State& FamilyState(Decoder& d) {
    static_assert(alignof(State) <= alignof(Decoder), "the room behind the Decoder is aligned as it is");
    return *reinterpret_cast<State*>(&d + 1);
}

// The longest match any method can ask for (code 65535 less the bias), so
// that a match never has to wait for a flush halfway.
static const uint32_t kMaxMatch = 65535 - 253;
// Bytes produced between flushes.
static const uint32_t kOutputChunk = 256 * 1024;

// Writes what is pending, reports progress, looks at the cancel token and at
// the input's end. Called by the loops once writePos >= flushAt or produced
// >= progressMark. False: stop (d.status says why).
bool DecoderCheckpoint(Decoder& d);

// The produced count at which a run loop must next pause: for progress, or
// because the entry is complete.
inline uint64_t RunStopPoint(const Decoder& d) {
    return d.progressMark < d.originalSize ? d.progressMark : d.originalSize;
}

enum class RunPause {
    kGoOn,      // go on decoding; stopAt is updated
    kComplete,  // the entry is complete: leave the loop and store its state
    kEnded,     // the state is stored; return at once (complete or stopped)
};

// For a run loop that reached the flush point (w >= d.flushAt) or its stop
// point: stores its output position and, through saveInput, its copy of the
// input state, then flushes, reports and looks at the cancel token.
template <typename SaveInput>
inline RunPause PauseRun(Decoder& d, uint32_t& w, uint64_t produced, uint64_t& stopAt,
                         SaveInput saveInput) {
    if (produced >= d.originalSize && w < d.flushAt && produced < d.progressMark) {
        return RunPause::kComplete;
    }
    d.writePos = w;
    d.produced = produced;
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
}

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
