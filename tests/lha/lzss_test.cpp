// -lzs- and -lz5-: the codes' edge cases, each an entry built field by field
// and decoded all three ways, with the bytes it must give.
#include <gtest/gtest.h>

#include <string>

#include "adaptive_encoder.h"
#include "adaptive_test_support.h"

namespace kivo_decode_test {
namespace {

using kivo_reference::BitWriter;

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// -lzs- fields, most significant bit first.
struct LzsStream {
    BitWriter w;
    LzsStream& Literal(uint8_t byte) {
        w.Put(1, 1);
        w.Put(byte, 8);
        return *this;
    }
    LzsStream& Match(uint32_t position, uint32_t length) {
        w.Put(0, 1);
        w.Put(position, 11);
        w.Put(length - 2, 4);
        return *this;
    }
    Bytes Finish() { return w.Finish(); }
};

// -lz5- codes; flag bytes are filled in as codes are added.
struct Lz5Stream {
    Bytes out;
    size_t flagAt = 0;
    int used = 8;
    void Next(bool literal) {
        if (used == 8) {
            flagAt = out.size();
            out.push_back(0);
            used = 0;
        }
        if (literal) out[flagAt] = static_cast<uint8_t>(out[flagAt] | 1u << used);
        ++used;
    }
    Lz5Stream& Literal(uint8_t byte) {
        Next(true);
        out.push_back(byte);
        return *this;
    }
    Lz5Stream& MatchBytes(uint8_t b1, uint8_t b2) {
        Next(false);
        out.push_back(b1);
        out.push_back(b2);
        return *this;
    }
    Lz5Stream& Match(uint32_t position, uint32_t length) {
        return MatchBytes(static_cast<uint8_t>(position), static_cast<uint8_t>((position >> 4 & 0xF0) | (length - 3)));
    }
};

struct EdgeCase {
    const char* name;
    uint32_t method;
    Bytes stream;
    uint32_t size;
    Bytes expected;
};

TEST(LzssEdgeCases, CodesGiveTheirBytes) {
    Bytes eightLiterals = {'l', 'i', 't', 'e', 'r', 'a', 'l', 's'};
    Lz5Stream flagFF;
    for (uint8_t b : eightLiterals) flagFF.Literal(b);
    flagFF.Literal('!');
    Lz5Stream flag00;
    flag00.Literal('x');  // flag byte 0x01: one literal, then seven matches
    for (int i = 0; i < 7; ++i) flag00.Match((i * 3 - 18) & 0xFFF, 3);  // each copies "xxx" from 1 back
    Lz5Stream eightMatches;
    for (int i = 0; i < 8; ++i) eightMatches.Match(0, 3);  // flag byte 0x00
    Bytes presetRuns;  // thirteen of each value from window index 18
    for (int v = 0; v < 256; ++v) presetRuns.insert(presetRuns.end(), 13, static_cast<uint8_t>(v));

    const EdgeCase cases[] = {
        // -lzs-: a literal is 9 bits, a match 16; "AB" after the match
        // shows that exactly 25 bits went before.
        {"lzs literal then 2-byte match", kMethodLzs,
         LzsStream().Literal('A').Match((0 - 17) & 0x7FF, 2).Literal('B').Finish(), 4, Bytes{'A', 'A', 'A', 'B'}},
        {"lzs position 2031 at the start copies spaces", kMethodLzs, LzsStream().Match(2031, 17).Literal('.').Finish(),
         18, Join({Repeat(' ', 17), Bytes{'.'}})},
        {"lzs longest match, overlapping", kMethodLzs, LzsStream().Literal('a').Literal('b').Match((0 - 17) & 0x7FF, 17).Finish(),
         19, Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
        {"lz5 flag byte 0xFF: eight literals", kMethodLz5, flagFF.out, 9, Join({eightLiterals, Bytes{'!'}})},
        {"lz5 one literal then seven matches", kMethodLz5, flag00.out, 22, Repeat('x', 22)},
        {"lz5 flag byte 0x00: eight matches", kMethodLz5, eightMatches.out, 24, Repeat(0x00, 24)},
        {"lz5 position 0 length 18 at the start", kMethodLz5, Lz5Stream().MatchBytes(0x00, 0x0F).out, 18,
         Join({Repeat(0x00, 13), Repeat(0x01, 5)})},
        {"lz5 bytes 0x34 0x5F: position 0x534, 18 bytes", kMethodLz5, Lz5Stream().MatchBytes(0x34, 0x5F).out, 18,
         Bytes(presetRuns.begin() + (0x534 + 18 - 18), presetRuns.begin() + (0x534 + 18 - 18) + 18)},
        {"lz5 position 4078 at the start copies the leading spaces", kMethodLz5, Lz5Stream().Match(4078, 18).out, 18,
         Repeat(' ', 18)},
        {"lz5 ascending and descending runs", kMethodLz5, Lz5Stream().Match(3346 - 18, 18).Match(3602 - 18, 18).out, 36,
         Join({Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
               Bytes{255, 254, 253, 252, 251, 250, 249, 248, 247, 246, 245, 244, 243, 242, 241, 240, 239, 238}})},
        {"lz5 zeros then spaces at the window's end", kMethodLz5, Lz5Stream().Match(3858 - 18 + 120, 18).out, 18,
         Join({Repeat(0x00, 8), Repeat(' ', 10)})},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedAllWays d = DecodeAllWays(c.method, c.stream, c.size);
        EXPECT_TRUE(SameBytes(c.expected, d.fast.output));
        ExpectAllWaysAgree(d);
        EXPECT_EQ(d.fast.result.crc, Crc16(c.expected));
    }
}

TEST(LzssEdgeCases, CodesPastTheDataAreDamage) {
    // Every bit pattern is a valid code, zeros past the end too: without a
    // look at the data's end, a few bytes would claim any amount of output.
    for (uint32_t method : {uint32_t(kMethodLzs), uint32_t(kMethodLz5)}) {
        SCOPED_TRACE(MethodTable[method].id);
        DecodedAllWays d = DecodeAllWays(method, Bytes{}, 10);
        EXPECT_TRUE(d.reference.overran);
        ExpectAllWaysAgree(d);
        EntryRun bomb = RunEntry(method, Bytes(4, 0), 64u << 20);
        EXPECT_TRUE(bomb.result.dataEnded);
        EXPECT_LT(bomb.output.size(), 1u << 20);
    }
}

TEST(LzssEdgeCases, MatchesReachAcrossTheRingAfterManyWindows) {
    // Past several windows a match's absolute position must wrap with the
    // write index: copy the byte one window back at each step.
    for (uint32_t method : {kMethodLzs, kMethodLz5}) {
        SCOPED_TRACE(MethodTable[method].id);
        const uint32_t window = 1u << MethodTable[method].windowBits;
        const uint32_t offset = method == kMethodLzs ? 17 : 18;
        Bytes expected;
        LzsStream lzs;
        Lz5Stream lz5;
        for (uint32_t i = 0; i < window; ++i) {
            uint8_t b = static_cast<uint8_t>(i * 7 + i / 251);
            expected.push_back(b);
            if (method == kMethodLzs) lzs.Literal(b);
            else lz5.Literal(b);
        }
        uint32_t written = window;
        while (written < 5 * window + 3) {
            uint32_t length = method == kMethodLzs ? 17 : 18;
            uint32_t source = (written - window) & (window - 1);  // a whole window back
            uint32_t position = (source - offset) & (window - 1);
            if (method == kMethodLzs) lzs.Match(position, length);
            else lz5.Match(position, length);
            for (uint32_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - window]);
            written += length;
        }
        Bytes stream = method == kMethodLzs ? lzs.Finish() : lz5.out;
        DecodedAllWays d = DecodeAllWays(method, stream, written);
        EXPECT_TRUE(SameBytes(expected, d.fast.output));
        ExpectAllWaysAgree(d);
    }
}

}  // namespace
}  // namespace kivo_decode_test
