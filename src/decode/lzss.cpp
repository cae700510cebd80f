// -lzs- and -lz5-: the per-code routines and the run loops that decode a
// whole entry with the input state in registers.
#include "decode/lzss.h"

#include "decode/decode_core.h"
#include "decode/local_bits.h"

namespace {

// A match's source is an absolute window position, this many places before
// the window index of its first byte; as a distance value (distance - 1):
// (writeIndex - position - offset - 1) masked.
static const uint32_t kLzsOffset = 17;
static const uint32_t kLz5Offset = 18;

}  // namespace

// ---- -lzs- ---------------------------------------------------------------------

void StartLzs(Decoder& d, DiskFile& archive) { StartBitInput(d.input, archive); }

uint16_t DecodeCodeLzs(Decoder& d) {
    if (GetBits(d.input, 1) != 0) return GetBits(d.input, 8);
    d.lzss.matchPosition = GetBits(d.input, 11);
    return static_cast<uint16_t>(GetBits(d.input, 4) + 256);
}

uint16_t DecodePositionLzs(Decoder& d) {
    return static_cast<uint16_t>((d.writeIndex - static_cast<uint32_t>(d.lzss.matchPosition) - kLzsOffset - 1) &
                                 0x7FF);
}

void RunLzs(Decoder& d) {
    BitInput& in = d.input;
    uint8_t* const buffer = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint32_t w = d.writePos;
    uint64_t produced = d.produced;
    LocalBits lb;
    lb.Load(in);
    uint64_t stopAt = RunStopPoint(d);
    for (;;) {
        // A code is at most 16 bits.
        if (lb.count < 16) lb.Refill(in);
        if (static_cast<int64_t>(lb.bits) < 0) {
            buffer[w++] = static_cast<uint8_t>(lb.bits >> 55);
            lb.Skip(9);
            produced += 1;
        } else {
            const uint32_t position = static_cast<uint32_t>(lb.bits >> 52) & 0x7FF;
            const uint32_t length = (static_cast<uint32_t>(lb.bits >> 48) & 0xF) + 2;
            lb.Skip(16);
            const uint32_t p = (static_cast<uint32_t>(produced) - position - kLzsOffset - 1) & mask;
            CopyMatch(buffer + w, p + 1, length);
            w += length;
            produced += length;
        }
        if (__builtin_expect(w >= d.flushAt || produced >= stopAt, 0)) {
            RunPause pause = PauseRun(d, w, produced, stopAt, [&] { lb.Save(in); });
            if (pause == RunPause::kComplete) break;
            if (pause == RunPause::kEnded) return;
        }
    }
    lb.Save(in);
    EndRun(d, w, produced);
}

// ---- -lz5- ---------------------------------------------------------------------

void StartLz5(Decoder& d, DiskFile&) {
    d.lzss.flagCount = 0;
    // Runs of 13 of every byte value, the values up, the values down and
    // zeros, so that the first matches of a file find common patterns. The
    // first 18 and the last 110 bytes keep their spaces.
    uint8_t* window = d.window;
    uint32_t i = 18;
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t k = 0; k < 13; ++k) window[i++] = static_cast<uint8_t>(v);
    }
    for (uint32_t v = 0; v < 256; ++v) window[i++] = static_cast<uint8_t>(v);
    for (uint32_t v = 256; v-- > 0;) window[i++] = static_cast<uint8_t>(v);
    for (uint32_t k = 0; k < 128; ++k) window[i++] = 0;
}

uint16_t DecodeCodeLz5(Decoder& d) {
    LzssState& s = d.lzss;
    if (s.flagCount == 0) {
        s.flagByte = FetchByte(d.input);
        s.flagCount = 8;
    }
    --s.flagCount;
    int32_t v = FetchByte(d.input);
    if ((s.flagByte & 1) == 0) {
        const int32_t second = FetchByte(d.input);
        s.matchPosition = v + ((second & 0xF0) << 4);
        v = (second & 0x0F) + 256;
    }
    s.flagByte >>= 1;
    return static_cast<uint16_t>(v);
}

uint16_t DecodePositionLz5(Decoder& d) {
    return static_cast<uint16_t>((d.writeIndex - static_cast<uint32_t>(d.lzss.matchPosition) - kLz5Offset - 1) &
                                 0xFFF);
}

void RunLz5(Decoder& d) {
    BitInput& in = d.input;
    uint8_t* const buffer = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint32_t w = d.writePos;
    uint64_t produced = d.produced;
    const uint8_t* next = in.next;
    const uint8_t* limit = in.limit;
    // The flag byte with a marker bit above its unused bits: when only the
    // marker is left, the next flag byte is due.
    uint32_t flags = 1;
    if (d.lzss.flagCount != 0) flags = static_cast<uint32_t>(d.lzss.flagByte) | 1u << d.lzss.flagCount;

#define KIVO_FETCH(out)                      \
    do {                                     \
        if (__builtin_expect(next < limit, 1)) { \
            out = *next++;                   \
        } else {                             \
            in.next = next;                  \
            out = FetchByteSlow(in);         \
            next = in.next;                  \
            limit = in.limit;                \
        }                                    \
    } while (0)

    uint64_t stopAt = RunStopPoint(d);
    for (;;) {
        if (flags == 1) {
            uint32_t f;
            KIVO_FETCH(f);
            flags = f | 0x100;
        }
        uint32_t v;
        KIVO_FETCH(v);
        if (flags & 1) {
            buffer[w++] = static_cast<uint8_t>(v);
            produced += 1;
        } else {
            uint32_t second;
            KIVO_FETCH(second);
            const uint32_t position = v | (second & 0xF0) << 4;
            const uint32_t length = (second & 0x0F) + 3;
            const uint32_t p = (static_cast<uint32_t>(produced) - position - kLz5Offset - 1) & mask;
            CopyMatch(buffer + w, p + 1, length);
            w += length;
            produced += length;
        }
        flags >>= 1;
        if (__builtin_expect(w >= d.flushAt || produced >= stopAt, 0)) {
            RunPause pause = PauseRun(d, w, produced, stopAt, [&] {
                in.next = next;
                in.limit = limit;
            });
            if (pause == RunPause::kComplete) break;
            if (pause == RunPause::kEnded) return;
        }
    }
#undef KIVO_FETCH
    in.next = next;
    in.limit = limit;
    EndRun(d, w, produced);
}

const MethodRoutines kLzsMethod = {DecodeCodeLzs, DecodePositionLzs, StartLzs, RunLzs};
const MethodRoutines kLz5Method = {DecodeCodeLz5, DecodePositionLz5, StartLz5, RunLz5};
