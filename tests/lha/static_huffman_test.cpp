// -lh3- to -lh7-: the engine's decoders against the plain reference
// transcription, on valid streams from our test encoder and from the Java
// library, and on random, truncated, bit-flipped and hand-made hostile
// streams. Fast run, per-code routines and reference must give the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decode_test_support.h"
#include "huffman_stream_builder.h"
#include "lha/huffman.h"
#include "lha_fixtures.h"

namespace lha_test {
namespace {

uint32_t WindowBits(const Method& m) { return m.windowBits; }

bool IsLh3(const Method& m) { return Id(m) == "lh3"; }

// The methods of the static-Huffman families, -lh3- first, from the table.
std::vector<const Method*> StaticMethods() {
    std::vector<const Method*> out;
    for (const Method* m : DecodedMethods()) {
        std::string id = Id(*m);
        if (id >= "lh3" && id <= "lh7") out.push_back(m);
    }
    return out;
}

#define EXPECT_SAME_BYTES(a, b) EXPECT_TRUE(SameBytes((a), (b)))

Bytes Mixed(size_t n, uint32_t seed) {
    Bytes text = kivo_test::TextLikeBytes(n / 2, seed);
    Bytes noise = kivo_test::NoiseBytes(n / 4, seed);
    Bytes out = text;
    out.insert(out.end(), noise.begin(), noise.end());
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n / 4));
    out.resize(n, 0);
    return out;
}

// Data whose symbol frequencies fall off steeply, so that rare symbols get
// codes of 13 to 16 bits and are decoded through the tree.
Bytes Skewed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) {
        uint32_t r = rng();
        int level = __builtin_ctz(r | 0x40000);  // 0..18, geometric
        b = static_cast<uint8_t>(level * 13 + (r >> 28));
    }
    return out;
}

std::vector<huffman_stream::Token> AllLiterals(uint8_t byte, size_t n) {
    return std::vector<huffman_stream::Token>(n, huffman_stream::Token{0, byte, 0});
}

// ---- valid streams from our encoder ----------------------------------------------

Bytes EncodeFor(const Method& m, const std::vector<huffman_stream::Token>& tokens,
                const huffman_stream::Options& options = huffman_stream::Options()) {
    return IsLh3(m) ? huffman_stream::EncodeLh3(tokens, options) : huffman_stream::EncodeStatic(tokens, WindowBits(m), options);
}

std::vector<huffman_stream::Token> TokensFor(const Method& m, const Bytes& data) {
    return huffman_stream::Tokenize(data, 1u << WindowBits(m), IsLh3(m) ? 287 : 256);
}

struct OwnCase {
    const char* name;
    const char* method;
    Bytes data;
    huffman_stream::Options options;
    std::vector<huffman_stream::Token> tokens;  // used instead of data when set
};

TEST(StaticHuffman, OwnEncoderStreamsDecodeToTheirDataAllWays) {
    auto opts = [](uint32_t blockCodes, uint32_t maxLen, bool readyMade = false) {
        huffman_stream::Options o;
        o.blockCodes = blockCodes;
        o.maxCodeLength = maxLen;
        o.readyMadePositions = readyMade;
        return o;
    };
    // Matches at every distance slot, the longest lengths, escapes of -lh3-.
    std::vector<huffman_stream::Token> spread;
    for (int i = 0; i < 300; ++i) spread.push_back({0, static_cast<uint8_t>(i * 37), 0});
    for (uint32_t d = 1; d <= 299; d = d * 2 + 1) spread.push_back({256, 0, d});
    for (uint32_t len = 3; len <= 256; len += 11) spread.push_back({static_cast<uint16_t>(len), 0, 7});
    std::vector<huffman_stream::Token> escapes = spread;
    escapes.push_back({287, 0, 1});
    escapes.push_back({32, 0, 8192});
    escapes.push_back({100, 0, 5000});

    std::vector<OwnCase> cases = {
        {"lh5 text, several blocks", "lh5", Mixed(100000, 1), opts(5000, 16), {}},
        {"lh4 mixed", "lh4", Mixed(60000, 2), opts(20000, 16), {}},
        {"lh6 mixed", "lh6", Mixed(150000, 3), opts(30000, 16), {}},
        {"lh7 mixed, past one output chunk", "lh7", Mixed(400000, 4), opts(65535, 16), {}},
        {"lh5 block of 65536 codes (size field 0)", "lh5", Mixed(200000, 5), opts(65536, 16), {}},
        {"lh5 one code per block", "lh5", Mixed(3000, 6), opts(1, 16), {}},
        {"lh5 codes longer than 12 bits", "lh5", Skewed(300000, 7), opts(20000, 16), {}},
        {"lh6 short codes only", "lh6", Mixed(50000, 8), opts(8000, 9), {}},
        {"lh5 single literal symbol, no positions", "lh5", {}, opts(1000, 16), AllLiterals('x', 2500)},
        {"lh7 matches of every slot", "lh7", {}, opts(500, 16), spread},
        {"lh3 text, several blocks", "lh3", Mixed(100000, 9), opts(7000, 16), {}},
        {"lh3 built-in positions", "lh3", Mixed(80000, 10), opts(20000, 16, true), {}},
        {"lh3 codes longer than 12 bits", "lh3", Skewed(200000, 11), opts(30000, 16), {}},
        {"lh3 single character", "lh3", {}, opts(700, 16), AllLiterals('q', 2000)},
        {"lh3 escapes and far matches", "lh3", {}, opts(100, 16), escapes},
        {"lh3 block of 65536 codes", "lh3", Mixed(150000, 12), opts(65536, 16), {}},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Method& m = MethodNamed(c.method);
        std::vector<huffman_stream::Token> tokens = c.tokens.empty() ? TokensFor(m, c.data) : c.tokens;
        Bytes data = c.tokens.empty() ? c.data : huffman_stream::Replay(tokens);
        AllWays d = DecodeAllWays(m, EncodeFor(m, tokens, c.options), data.size());
        EXPECT_SAME_BYTES(data, d.plain.output);
        EXPECT_SAME_BYTES(data, d.engine.output);
        ExpectAllWaysAgree(d, data.size());
    }
}

// Refills of the input block between any two codes and inside block
// headers: the run loop and the per-code routines read through blocks of a
// few bytes just as through one.
TEST(StaticHuffman, SmallInputBlocksGiveTheSameBytes) {
    for (const Method* m : StaticMethods()) {
        SCOPED_TRACE(Id(*m));
        Bytes data = Mixed(30000, 40);
        Bytes stream = EncodeFor(*m, TokensFor(*m, data));
        for (uint32_t limit : {1u, 7u, 8u, 9u, 1000u}) {
            SCOPED_TRACE(limit);
            EngineOptions options;
            options.blockLimit = limit;
            AllWays d = DecodeAllWays(*m, stream, data.size(), options);
            EXPECT_SAME_BYTES(data, d.engine.output);
            ExpectAllWaysAgree(d, data.size());
            EXPECT_EQ(d.engine.blockReads, (stream.size() + limit - 1) / limit);
        }
    }
}

// ---- valid streams from the Java library ------------------------------------------------

struct JavaStreams {
    std::vector<Bytes> originals;
    std::vector<ArchiveEntry> entries;  // original k % originals.size()
};

const JavaStreams& JavaStreamSet() {
    static JavaStreams set = [] {
        JavaStreams s;
        s.originals = {kivo_test::TextLikeBytes(70000, 3), Mixed(120000, 4), Skewed(90000, 5),
                       Bytes(40000, 0), kivo_test::NoiseBytes(5000, 6), Bytes{'a'}};
        std::vector<kivo_test::JavaEntry> entries;
        for (const Method* m : StaticMethods()) {
            if (IsLh3(*m)) continue;  // lh3_test.cpp has the Java library's -lh3-
            for (size_t i = 0; i < s.originals.size(); ++i) {
                kivo_test::JavaEntry e;
                e.name = "f" + Id(*m) + "_" + std::to_string(i);
                e.data = s.originals[i];
                e.method = DashedId(*m);
                entries.push_back(e);
            }
        }
        s.entries = ArchiveEntries(kivo_test::JavaArchive(entries));
        return s;
    }();
    return set;
}

TEST(StaticHuffman, JavaLibraryStreamsDecodeToTheirDataAllWays) {
    KIVO_SKIP_WITHOUT_JAVA();
    const JavaStreams& set = JavaStreamSet();
    ASSERT_EQ(set.entries.size(), 4 * set.originals.size());
    for (size_t k = 0; k < set.entries.size(); ++k) {
        const ArchiveEntry& e = set.entries[k];
        const Bytes& data = set.originals[k % set.originals.size()];
        ASSERT_NE(e.method, nullptr);
        SCOPED_TRACE(Id(*e.method) + " original " + std::to_string(k % set.originals.size()));
        AllWays d = DecodeAllWays(*e.method, e.data, e.header.originalSize);
        EXPECT_SAME_BYTES(data, d.engine.output);
        EXPECT_EQ(d.engine.result.crc, e.header.crc);
        ExpectAllWaysAgree(d, data.size());
    }
}

// ---- damaged and random streams ------------------------------------------------------------

std::vector<std::pair<const Method*, Bytes>> ValidStreams() {
    std::vector<std::pair<const Method*, Bytes>> out;
    uint32_t seed = 100;
    for (const Method* m : StaticMethods()) {
        for (size_t n : {3000u, 40000u}) {
            huffman_stream::Options o;
            o.blockCodes = 1500;
            out.push_back({m, EncodeFor(*m, TokensFor(*m, Mixed(n, seed++)), o)});
        }
    }
    return out;
}

TEST(StaticHuffman, DamagedStreamsDecodeAlikeAllWays) {
    std::vector<std::pair<const Method*, Bytes>> streams = ValidStreams();
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 240; ++trial) {
        const auto& [method, valid] = streams[trial % streams.size()];
        Bytes damaged = valid;
        std::string what;
        if (trial % 3 == 0) {
            damaged.resize(rng() % (valid.size() + 1));
            what = "truncated to " + std::to_string(damaged.size());
        } else {
            int flips = 1 + trial % 4;
            for (int f = 0; f < flips; ++f) {
                size_t bit = rng() % (damaged.size() * 8);
                damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
            what = std::to_string(flips) + " bits flipped";
        }
        uint32_t size = 1 + rng() % 60000;
        SCOPED_TRACE("trial " + std::to_string(trial) + " " + Id(*method) + " " + what);
        AllWays d = DecodeAllWays(*method, damaged, size);
        ExpectAllWaysAgree(d, size);
    }
}

TEST(StaticHuffman, RandomStreamsDecodeAlikeAllWays) {
    std::vector<const Method*> methods = StaticMethods();
    std::mt19937 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        const Method& m = *methods[rng() % methods.size()];
        Bytes stream(rng() % 2000);
        for (auto& b : stream) b = static_cast<uint8_t>(rng());
        // Now and then a stream full of ones or zeros after a random start.
        if (trial % 7 == 0) std::fill(stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 4), stream.end(), 0xFF);
        uint32_t size = rng() % 30000;
        SCOPED_TRACE("trial " + std::to_string(trial) + " " + Id(m));
        AllWays d = DecodeAllWays(m, stream, size);
        ExpectAllWaysAgree(d, size);
    }
}

// ---- hand-made hostile block headers -------------------------------------------------------

struct HostileCase {
    const char* name;
    const char* method;
    Bytes stream;
};

std::vector<HostileCase> HostileCases() {
    std::mt19937 rng(7);
    Bytes noise(4000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    auto withNoise = [&](Bits b) {
        Bytes s = b.Finish(0);
        s.insert(s.end(), noise.begin(), noise.end());
        return s;
    };
    // Code-length code of 19 lengths of 20 bits: nothing gets a code.
    Bits longLengths;
    longLengths.Put(500, 16).Put(19, 5);
    for (int i = 0; i < 19; ++i) {
        longLengths.Put(7, 3).Repeat(1, 1, 13);  // 3-bit 7 then thirteen ones: 20
        if (i == 2) longLengths.Put(0, 2);
    }
    // Code-length code where every symbol has length 1: over-subscribed.
    Bits overSubscribed;
    overSubscribed.Put(500, 16).Put(19, 5);
    for (int i = 0; i < 19; ++i) {
        overSubscribed.Put(1, 3);
        if (i == 2) overSubscribed.Put(0, 2);
    }
    // Literal lengths: a count of 511 and zero runs of 531 past the 510.
    Bits pastTheEnd;
    pastTheEnd.Put(300, 16).Put(0, 5).Put(2, 5).Put(511, 9);  // code-length code: always symbol 2
    pastTheEnd.Repeat(511, 9, 3);                             // three runs of 531 zeros
    // A single literal/length symbol outside the alphabet (511): a tree walk
    // from a node the build did not make.
    Bits outsideSymbol;
    outsideSymbol.Put(300, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(511, 9).Put(0, 4).Put(3, 4);
    // 16-bit literal codes for many symbols: more nodes than the arrays hold.
    Bits manyNodes;
    manyNodes.Put(300, 16).Put(0, 5).Put(18, 5).Put(510, 9);  // every length 16 (symbol 18)
    manyNodes.Put(0, 4).Put(0, 4);
    // -lh3-: one character outside the alphabet, one position code of 127.
    Bits lh3Outside;
    lh3Outside.Put(200, 16).Repeat(0x10, 5, 3).Put(500, 9).Put(1, 1).Repeat(1, 4, 3).Put(127, 7);
    // -lh3-: character lengths all 16 (over-subscribed beyond the tree).
    Bits lh3Long;
    lh3Long.Put(200, 16).Repeat(0x1F, 5, 286).Put(1, 1).Repeat(15, 4, 128);
    // A block whose literal lengths are all 0 builds nothing: it decodes
    // from whatever the tables hold.
    Bits allZeroLengths;
    allZeroLengths.Put(300, 16).Put(0, 5).Put(0, 5).Put(510, 9);  // code-length code: always symbol 0, 0 bits
    allZeroLengths.Put(0, 4).Put(0, 4);
    Bits lh3AllZero;
    lh3AllZero.Put(300, 16).Repeat(0, 1, 286).Put(1, 1).Repeat(0, 4, 128);

    return {
        {"aux lengths of 20", "lh5", withNoise(longLengths)},
        {"over-subscribed code-length code", "lh6", withNoise(overSubscribed)},
        {"zero runs past 510 lengths", "lh5", withNoise(pastTheEnd)},
        {"single symbol outside the alphabet", "lh7", withNoise(outsideSymbol)},
        {"more tree nodes than the arrays", "lh5", withNoise(manyNodes)},
        {"all literal lengths 0", "lh4", withNoise(allZeroLengths)},
        {"-lh3- symbols outside the alphabets", "lh3", withNoise(lh3Outside)},
        {"-lh3- over-subscribed long codes", "lh3", withNoise(lh3Long)},
        {"-lh3- all lengths 0", "lh3", withNoise(lh3AllZero)},
    };
}

TEST(StaticHuffman, HostileCodesStayInsideTheirTablesAndAgree) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        AllWays d = DecodeAllWays(MethodNamed(c.method), c.stream, 20000);
        ExpectAllWaysAgree(d, 20000);
    }
}

// ---- the tables ------------------------------------------------------------------------------

TEST(MakeDecodeTable, ShortCodesFillTheirTableRangesWithoutNodes) {
    static HuffmanTables h;
    const uint8_t lengths[4] = {1, 2, 3, 3};
    EXPECT_TRUE(MakeDecodeTable(h, 4, lengths, 8, h.auxTable));
    for (int i = 0; i < 256; ++i) {
        uint16_t expected = i < 128 ? 0 : i < 192 ? 1 : i < 224 ? 2 : 3;
        ASSERT_EQ(h.auxTable[i], expected) << i;
    }
}

TEST(MakeDecodeTable, LongCodesGoThroughTheTree) {
    static HuffmanTables h;
    // Symbol 0 has a 1-bit code, symbols 1..15 ever longer ones, 16 and 17
    // the two 16-bit codes 1111111111111110 and ...1111.
    uint8_t lengths[18];
    for (int i = 0; i < 16; ++i) lengths[i] = static_cast<uint8_t>(i + 1);
    lengths[16] = 16;
    lengths[17] = 0;
    uint32_t fast[4096];
    MakeDecodeTable(h, 17, lengths, 12, h.codeTable, fast);
    EXPECT_EQ(h.codeTable[0x000], 0);
    EXPECT_EQ(fast[0x000], 0u | 1u << 16);
    EXPECT_EQ(h.codeTable[0xFFE], 11);  // 111111111110
    EXPECT_EQ(fast[0xFFE], 11u | 12u << 16);
    uint16_t node = h.codeTable[0xFFF];
    ASSERT_GE(node, 17);
    EXPECT_EQ(fast[0xFFF], kFastWalk | node);
    // After the 12 table bits, the next four decide: 0 -> 12, 10 -> 13, ...
    EXPECT_EQ(WalkTree(h, node, 0x0000, 0x8000, 17), 12u);
    EXPECT_EQ(WalkTree(h, node, 0x8000, 0x8000, 17), 13u);
    EXPECT_EQ(WalkTree(h, node, 0xC000, 0x8000, 17), 14u);
    EXPECT_EQ(WalkTree(h, node, 0xE000, 0x8000, 17), 15u);
    EXPECT_EQ(WalkTree(h, node, 0xF000, 0x8000, 17), 16u);
}

TEST(MakeDecodeTable, SaysWhetherEveryEntryWasWritten) {
    static HuffmanTables h;
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        bool whole;
    };
    const Case cases[] = {
        {"complete", {1, 2, 2}, true},
        {"incomplete", {2, 2}, true},
        {"over-subscribed", {1, 1, 1}, false},
        {"all zero", {0, 0, 0}, false},
        {"only codes longer than the table", {9, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint16_t& v : h.auxTable) v = 0x1234;
        bool whole = MakeDecodeTable(h, static_cast<uint32_t>(c.lengths.size()), c.lengths.data(), 8, h.auxTable);
        EXPECT_EQ(whole, c.whole);
        if (whole) {
            for (int i = 0; i < 256; ++i) ASSERT_NE(h.auxTable[i], 0x1234) << i;
        }
    }
}

// ---- block decoding details -----------------------------------------------------------------

TEST(StaticHuffman, PositionSlotsAndWidthsFollowTheWindow) {
    // One match per method at the largest distance its slots reach, after
    // literals: the stream only decodes right with the method's slot count
    // and count width.
    for (const Method* m : StaticMethods()) {
        if (IsLh3(*m)) continue;
        SCOPED_TRACE(Id(*m));
        uint32_t window = 1u << WindowBits(*m);
        Bytes data = kivo_test::NoiseBytes(window + 100, m->windowBits);
        std::vector<huffman_stream::Token> tokens;
        for (uint8_t b : data) tokens.push_back({0, b, 0});
        tokens.push_back({200, 0, window});
        tokens.push_back({5, 0, 1});
        Bytes expected = huffman_stream::Replay(tokens);
        AllWays d = DecodeAllWays(*m, EncodeFor(*m, tokens), expected.size());
        EXPECT_SAME_BYTES(expected, d.engine.output);
        ExpectAllWaysAgree(d, expected.size());
    }
}

}  // namespace
}  // namespace lha_test
