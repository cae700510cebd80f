// The bit input's hot fields copied into a local value, so that a decoder's
// run loop keeps them in registers instead of going through the Decoder for
// every bit. Load it from the BitInput, use it, Save it back before anything
// else (a slow refill, a checkpoint, a per-code routine) touches the input.
#pragma once

#include <string.h>

#include "decode/decode_core.h"

struct LocalBits {
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;
    const uint8_t* limit;

    void Load(const BitInput& in) {
        bits = in.bits;
        count = in.count;
        next = in.next;
        limit = in.limit;
    }
    void Save(BitInput& in) const {
        in.bits = bits;
        in.count = count;
        in.next = next;
        in.limit = limit;
    }

    // At least 56 bits available afterwards; past the entry's end they are 0.
    void Refill(BitInput& in) {
        if (__builtin_expect(limit - next >= 8, 1)) {
            uint64_t word;
            memcpy(&word, next, 8);
            bits |= __builtin_bswap64(word) >> count;
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            Save(in);
            RefillSlow(in);
            Load(in);
        }
    }

    // The next bit, consumed.
    uint32_t Bit(BitInput& in) {
        if (__builtin_expect(count == 0, 0)) Refill(in);
        uint32_t bit = static_cast<uint32_t>(bits >> 63);
        bits <<= 1;
        --count;
        return bit;
    }

    // The next n bits (0..16), consumed.
    uint32_t Get(BitInput& in, uint32_t n) {
        if (count < n) Refill(in);
        uint32_t x = static_cast<uint32_t>((bits >> 1) >> (63 - n));
        bits <<= n;
        count -= n;
        return x;
    }

    // Consumes n bits, n <= count.
    void Skip(uint32_t n) {
        bits <<= n;
        count -= n;
    }
};
