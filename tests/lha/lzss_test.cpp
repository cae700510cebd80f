// -lzs- and -lz5-: the codes' edge cases, each an entry built field by field
// and decoded all three ways, with the bytes it must give; the -lz5- window
// preset checked against lhasa.
#include <gtest/gtest.h>

#include <string>

#include "adaptive_encoder.h"
#include "decode_test_support.h"

namespace lha_test {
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
    const char* method;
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
        {"lzs literal then 2-byte match", "lzs",
         LzsStream().Literal('A').Match((0 - 17) & 0x7FF, 2).Literal('B').Finish(), 4, Bytes{'A', 'A', 'A', 'B'}},
        {"lzs position 2031 at the start copies spaces", "lzs", LzsStream().Match(2031, 17).Literal('.').Finish(),
         18, Join({Repeat(' ', 17), Bytes{'.'}})},
        {"lzs longest match, overlapping", "lzs", LzsStream().Literal('a').Literal('b').Match((0 - 17) & 0x7FF, 17).Finish(),
         19, Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
        {"lz5 flag byte 0xFF: eight literals", "lz5", flagFF.out, 9, Join({eightLiterals, Bytes{'!'}})},
        {"lz5 one literal then seven matches", "lz5", flag00.out, 22, Repeat('x', 22)},
        {"lz5 flag byte 0x00: eight matches", "lz5", eightMatches.out, 24, Repeat(0x00, 24)},
        {"lz5 position 0 length 18 at the start", "lz5", Lz5Stream().MatchBytes(0x00, 0x0F).out, 18,
         Join({Repeat(0x00, 13), Repeat(0x01, 5)})},
        {"lz5 bytes 0x34 0x5F: position 0x534, 18 bytes", "lz5", Lz5Stream().MatchBytes(0x34, 0x5F).out, 18,
         Bytes(presetRuns.begin() + (0x534 + 18 - 18), presetRuns.begin() + (0x534 + 18 - 18) + 18)},
        {"lz5 position 4078 at the start copies the 18 zeros before the pattern", "lz5", Lz5Stream().Match(4078, 18).out,
         18, Repeat(0x00, 18)},
        {"lz5 position 4060 at the start copies the spaces at the window's end", "lz5", Lz5Stream().Match(4060, 18).out,
         18, Repeat(' ', 18)},
        {"lz5 ascending and descending runs", "lz5", Lz5Stream().Match(3346 - 18, 18).Match(3602 - 18, 18).out, 36,
         Join({Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
               Bytes{255, 254, 253, 252, 251, 250, 249, 248, 247, 246, 245, 244, 243, 242, 241, 240, 239, 238}})},
        {"lz5 zeros then spaces at the window's end", "lz5", Lz5Stream().Match(3858 - 18 + 120, 18).out, 18,
         Join({Repeat(0x00, 8), Repeat(' ', 10)})},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        AllWays d = DecodeAllWays(MethodNamed(c.method), c.stream, c.size);
        EXPECT_TRUE(SameBytes(c.expected, d.engine.output));
        ExpectAllWaysAgree(d, c.size);
    }
}

TEST(LzssEdgeCases, MatchesReachAcrossTheRingAfterManyWindows) {
    // Past several windows a match's absolute position must wrap with the
    // write index: copy the byte one window back at each step.
    for (const char* id : {"lzs", "lz5"}) {
        SCOPED_TRACE(id);
        const Method& method = MethodNamed(id);
        const bool isLzs = Id(method) == "lzs";
        const uint32_t window = 1u << method.windowBits;
        const uint32_t offset = isLzs ? 17 : 18;
        Bytes expected;
        LzsStream lzs;
        Lz5Stream lz5;
        for (uint32_t i = 0; i < window; ++i) {
            uint8_t b = static_cast<uint8_t>(i * 7 + i / 251);
            expected.push_back(b);
            if (isLzs) lzs.Literal(b);
            else lz5.Literal(b);
        }
        uint32_t written = window;
        while (written < 5 * window + 3) {
            uint32_t length = isLzs ? 17 : 18;
            uint32_t source = (written - window) & (window - 1);  // a whole window back
            uint32_t position = (source - offset) & (window - 1);
            if (isLzs) lzs.Match(position, length);
            else lz5.Match(position, length);
            for (uint32_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - window]);
            written += length;
        }
        Bytes stream = isLzs ? lzs.Finish() : lz5.out;
        AllWays d = DecodeAllWays(method, stream, written);
        EXPECT_TRUE(SameBytes(expected, d.engine.output));
        ExpectAllWaysAgree(d, written);
    }
}

// The bytes before the -lz5- pattern, as another LHA reader sees them:
// lhasa extracts an archive whose first match copies window bytes 0 to 17
// (position 4078: the window index less the offset 18), then, after a
// literal, the start of the pattern.
TEST(Lz5Preset, LhasaReadsZerosBeforeThePattern) {
    KIVO_SKIP_WITHOUT_LHASA();
    Bytes stream = Lz5Stream().Match(4078, 18).Literal('>').Match(1, 18).out;
    const uint32_t size = 37;
    const Method& lz5 = MethodNamed("lz5");
    EngineRun ours = RunEngine(lz5, stream, size);
    ASSERT_EQ(ours.result.status, DecodeStatus::kOk);
    Bytes expected = Join({Repeat(0x00, 18), Bytes{'>'}, Repeat(0x00, 12), Repeat(0x01, 6)});
    EXPECT_TRUE(SameBytes(expected, ours.output));

    Bytes archive = kivo_test::LhaArchive({kivo_test::LhaHeaderBuilder()
                                               .Level(2)
                                               .Method("-lz5-")
                                               .Path("preset.bin")
                                               .Data(stream)
                                               .OriginalSize(size)
                                               .Crc(kivo_test::Crc16Arc(ours.output))
                                               .Entry()});
    kivo_test::TempDir dir;
    kivo_test::WriteFileBytes(dir / "preset.lzh", archive);
    std::string log;
    ASSERT_EQ(kivo_test::RunCommand({"lhasa", "xq", "preset.lzh"}, &log, dir.path().string()), 0) << log;
    EXPECT_TRUE(SameBytes(ours.output, kivo_test::ReadFileBytes(dir / "preset.bin")));
}

}  // namespace
}  // namespace lha_test
