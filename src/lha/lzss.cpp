// -lzs- and -lz5-: run loops that decode a whole entry with the input state
// in registers.
#include "lha/lzss.h"

#include "lha/decode_core.h"

namespace {

// A match's source is an absolute window position, this many places before
// the window index of its first byte; as a distance value (distance - 1):
// (writeIndex - position - offset - 1) masked.
static const uint32_t kLzsOffset = 17;
static const uint32_t kLz5Offset = 18;

// ---- -lzs- ---------------------------------------------------------------------

void StartLzs(Decoder&) {}

void RunLzs(Decoder& d) {
    uint8_t* const buffer = d.buffer;
    const uint32_t mask = d.windowSize - 1;
    uint32_t w = d.writePos;
    uint64_t produced = d.produced;
    BitReader br(d.input);
    uint64_t stopAt = RunStopPoint(d);
    for (;;) {
        // A code is at most 16 bits.
        if (br.count < 16) br.Refill();
        if (static_cast<int64_t>(br.bits) < 0) {
            buffer[w++] = static_cast<uint8_t>(br.bits >> 55);
            br.Skip(9);
            produced += 1;
        } else {
            const uint32_t position = static_cast<uint32_t>(br.bits >> 52) & 0x7FF;
            const uint32_t length = (static_cast<uint32_t>(br.bits >> 48) & 0xF) + 2;
            br.Skip(16);
            const uint32_t p = (static_cast<uint32_t>(produced) - position - kLzsOffset - 1) & mask;
            CopyMatch(buffer + w, p + 1, length);
            w += length;
            produced += length;
        }
        if (__builtin_expect(w >= d.flushAt || produced >= stopAt, 0)) {
            RunPause pause = PauseRun(d, w, produced, stopAt, [&] { br.Save(); });
            if (pause == RunPause::kComplete) break;
            if (pause == RunPause::kEnded) return;
        }
    }
    br.Save();
    EndRun(d, w, produced);
}

// ---- -lz5- ---------------------------------------------------------------------

void StartLz5(Decoder& d) {
    FamilyState<LzssState>(d).flagCount = 0;
    // Zeros, runs of 13 of every byte value, the values up, the values down
    // and zeros again, so that the first matches of a file find common
    // patterns; the last 110 bytes keep their spaces. The first 18 are zeros
    // too: LArc's own archives reach them, and only zeros give their bytes.
    uint8_t* window = d.window;
    uint32_t i = 0;
    for (; i < 18; ++i) window[i] = 0;
    for (uint32_t v = 0; v < 256; ++v) {
        for (uint32_t k = 0; k < 13; ++k) window[i++] = static_cast<uint8_t>(v);
    }
    for (uint32_t v = 0; v < 256; ++v) window[i++] = static_cast<uint8_t>(v);
    for (uint32_t v = 256; v-- > 0;) window[i++] = static_cast<uint8_t>(v);
    for (uint32_t k = 0; k < 128; ++k) window[i++] = 0;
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
    const LzssState& st = FamilyState<LzssState>(d);
    if (st.flagCount != 0) flags = static_cast<uint32_t>(st.flagByte) | 1u << st.flagCount;

    // Whole bytes, no bit register: the one place bytes come straight from
    // the block.
    auto fetch = [&]() -> uint32_t {
        if (__builtin_expect(next < limit, 1)) return *next++;
        in.next = next;
        uint32_t byte = FetchByteSlow(in);
        next = in.next;
        limit = in.limit;
        return byte;
    };

    uint64_t stopAt = RunStopPoint(d);
    for (;;) {
        if (flags == 1) flags = fetch() | 0x100;
        uint32_t v = fetch();
        if (flags & 1) {
            buffer[w++] = static_cast<uint8_t>(v);
            produced += 1;
        } else {
            uint32_t second = fetch();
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
    in.next = next;
    in.limit = limit;
    EndRun(d, w, produced);
}

}  // namespace

const MethodDecoder kLzsDecoder = {StartLzs, RunLzs, sizeof(LzssState)};
const MethodDecoder kLz5Decoder = {StartLz5, RunLz5, sizeof(LzssState)};
