// -lh3- to -lh7-: the engine's decoders against the plain reference
// transcription, on valid streams from our test encoder and from the Java
// library, and on random, truncated, bit-flipped and hand-made hostile
// streams. Fast run, per-code routines and reference must give the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive_entries.h"
#include "lha/decode_core.h"
#include "lha/lh3.h"
#include "lha/lh_static.h"
#include "decode_harness.h"
#include "lh_encoder.h"
#include "lha_fixtures.h"
#include "reference_decoder.h"

namespace kivo_decode_test {
namespace {

const MethodRoutines kPerCodeStatic = {DecodeCodeBlock, DecodePositionBlock, StartBlockDecoding,
                                       nullptr};

uint32_t WindowBits(uint32_t method) { return MethodTable[method].windowBits; }

// Decodes with the reference and with the engine twice (the fast run and
// the per-code routines).
struct Decoded {
    Bytes reference, fast, perCode;
    EntryDataResult fastResult, perCodeResult;
    bool overran = false;  // the reference used bits past the data
};

bool IsPrefixOf(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}
Decoded DecodeAllWays(uint32_t method, const Bytes& compressed, uint32_t size) {
    Decoded d;
    d.reference = reference::Decode(method, compressed, size);
    d.overran = reference::LastDecodeOverran();
    EntryRun fast = RunEntry(method, compressed, size);
    d.fast = fast.output;
    d.fastResult = fast.result;
    Bytes again = reference::Decode(method, compressed, size);
    bool againOverran = reference::LastDecodeOverran();
    if (method != kMethodLh3) SetMethodRoutinesForTest(method, &kPerCodeStatic);
    EntryRun perCode = RunEntry(method, compressed, size);
    d.perCode = perCode.output;
    d.perCodeResult = perCode.result;
    SetMethodRoutinesForTest(method, nullptr);
    // A stream that needs more than its data is damaged everywhere; the
    // engine stops early with what the reference made up to there.
    EXPECT_EQ(d.fastResult.dataEnded, d.overran);
    EXPECT_EQ(d.perCodeResult.dataEnded, againOverran);
    if (againOverran) {
        EXPECT_TRUE(IsPrefixOf(d.perCode, again)) << "per-code routines differ from the reference";
    } else {
        EXPECT_TRUE(again == d.perCode) << "per-code routines differ from the reference";
    }
    return d;
}

// The fast run gives the reference's bytes, or a prefix of them when the
// stream ran out of data.
void ExpectAlike(const Decoded& d, uint32_t size) {
    if (d.overran) {
        EXPECT_TRUE(IsPrefixOf(d.fast, d.reference))
            << d.fast.size() << " " << d.reference.size() << " at "
            << (std::mismatch(d.fast.begin(), d.fast.end(), d.reference.begin()).first - d.fast.begin());
        return;
    }
    EXPECT_GE(d.fast.size(), size);
    EXPECT_TRUE(d.fast == d.reference);
}

#define EXPECT_SAME_BYTES(a, b)                                              \
    do {                                                                     \
        ASSERT_EQ((a).size(), (b).size());                                   \
        EXPECT_TRUE((a) == (b)) << "first difference at "                    \
                                << (std::mismatch((a).begin(), (a).end(),    \
                                                  (b).begin()).first -       \
                                    (a).begin());                            \
    } while (0)

class StaticHuffmanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDecoderTablesForTest();
        reference::ResetTables();
    }
    void TearDown() override {
        for (uint32_t m = 1; m <= 9; ++m) SetMethodRoutinesForTest(m, nullptr);
        SetInputBlockLimitForTest(0);
    }
};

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

std::vector<lh_encoder::Token> AllLiterals(uint8_t byte, size_t n) {
    return std::vector<lh_encoder::Token>(n, lh_encoder::Token{0, byte, 0});
}

Bytes Replay(const std::vector<lh_encoder::Token>& tokens) {
    Bytes out;
    for (const auto& t : tokens) {
        if (t.length == 0) {
            out.push_back(t.literal);
            continue;
        }
        for (uint32_t k = 0; k < t.length; ++k) {
            size_t from = out.size() - t.distance;
            out.push_back(out.size() >= t.distance ? out[from] : 0x20);
        }
    }
    return out;
}

// ---- valid streams from our encoder ----------------------------------------------

struct OwnCase {
    const char* name;
    uint32_t method;
    Bytes data;
    lh_encoder::Options options;
    std::vector<lh_encoder::Token> tokens;  // used instead of data when set
};

TEST_F(StaticHuffmanTest, OwnEncoderStreamsDecodeToTheirData) {
    auto opts = [](uint32_t blockCodes, uint32_t maxLen, bool readyMade = false) {
        lh_encoder::Options o;
        o.blockCodes = blockCodes;
        o.maxCodeLength = maxLen;
        o.readyMadePositions = readyMade;
        return o;
    };
    // Matches at every distance slot, the longest lengths, escapes of -lh3-.
    std::vector<lh_encoder::Token> spread;
    for (int i = 0; i < 300; ++i) spread.push_back({0, static_cast<uint8_t>(i * 37), 0});
    for (uint32_t d = 1; d <= 299; d = d * 2 + 1) spread.push_back({256, 0, d});
    for (uint32_t len = 3; len <= 256; len += 11) spread.push_back({static_cast<uint16_t>(len), 0, 7});
    std::vector<lh_encoder::Token> escapes = spread;
    escapes.push_back({287, 0, 1});
    escapes.push_back({32, 0, 8192});
    escapes.push_back({100, 0, 5000});

    std::vector<OwnCase> cases = {
        {"lh5 text, several blocks", kMethodLh5, Mixed(100000, 1), opts(5000, 16), {}},
        {"lh4 mixed", kMethodLh4, Mixed(60000, 2), opts(20000, 16), {}},
        {"lh6 mixed", kMethodLh6, Mixed(150000, 3), opts(30000, 16), {}},
        {"lh7 mixed", kMethodLh7, Mixed(200000, 4), opts(65535, 16), {}},
        {"lh5 block of 65536 codes (size field 0)", kMethodLh5, Mixed(200000, 5), opts(65536, 16), {}},
        {"lh5 one code per block", kMethodLh5, Mixed(3000, 6), opts(1, 16), {}},
        {"lh5 codes longer than 12 bits", kMethodLh5, Skewed(300000, 7), opts(20000, 16), {}},
        {"lh6 short codes only", kMethodLh6, Mixed(50000, 8), opts(8000, 9), {}},
        {"lh5 single literal symbol, no positions", kMethodLh5, {}, opts(1000, 16), AllLiterals('x', 2500)},
        {"lh7 matches of every slot", kMethodLh7, {}, opts(500, 16), spread},
        {"lh3 text, several blocks", kMethodLh3, Mixed(100000, 9), opts(7000, 16), {}},
        {"lh3 built-in positions", kMethodLh3, Mixed(80000, 10), opts(20000, 16, true), {}},
        {"lh3 codes longer than 12 bits", kMethodLh3, Skewed(200000, 11), opts(30000, 16), {}},
        {"lh3 single character", kMethodLh3, {}, opts(700, 16), AllLiterals('q', 2000)},
        {"lh3 escapes and far matches", kMethodLh3, {}, opts(100, 16), escapes},
        {"lh3 block of 65536 codes", kMethodLh3, Mixed(150000, 12), opts(65536, 16), {}},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<lh_encoder::Token> tokens = c.tokens;
        if (tokens.empty()) {
            uint32_t window = 1u << WindowBits(c.method);
            tokens = lh_encoder::Tokenize(c.data, window, c.method == kMethodLh3 ? 287 : 256);
        }
        Bytes data = c.tokens.empty() ? c.data : Replay(tokens);
        Bytes stream = c.method == kMethodLh3
                           ? lh_encoder::EncodeLh3(tokens, c.options)
                           : lh_encoder::EncodeStatic(tokens, WindowBits(c.method), c.options);
        Decoded d = DecodeAllWays(c.method, stream, static_cast<uint32_t>(data.size()));
        EXPECT_SAME_BYTES(d.reference, data);
        EXPECT_SAME_BYTES(d.fast, data);
        EXPECT_EQ(d.fastResult.crc, Crc16(data));
    }
}

// ---- valid streams from the Java library ------------------------------------------------


struct JavaStreams {
    std::vector<Bytes> originals;
    std::vector<std::pair<uint32_t, Bytes>> streams;  // method, compressed data
};

const JavaStreams& JavaStreamSet() {
    static JavaStreams set = [] {
        JavaStreams s;
        s.originals = {kivo_test::TextLikeBytes(70000, 3), Mixed(120000, 4), Skewed(90000, 5),
                       Bytes(40000, 0), kivo_test::NoiseBytes(5000, 6), Bytes{'a'}};
        std::vector<kivo_test::JavaEntry> entries;
        for (uint32_t m = kMethodLh4; m <= kMethodLh7; ++m) {
            for (size_t i = 0; i < s.originals.size(); ++i) {
                kivo_test::JavaEntry e;
                e.name = "f" + std::to_string(m) + "_" + std::to_string(i);
                e.data = s.originals[i];
                e.method = MethodTable[m].id;
                entries.push_back(e);
            }
        }
        std::vector<ArchiveEntry> payloads = ArchiveEntries(kivo_test::JavaArchive(entries));
        for (size_t k = 0; k < payloads.size(); ++k) {
            s.streams.push_back({kMethodLh4 + static_cast<uint32_t>(k / s.originals.size()), payloads[k].data});
        }
        return s;
    }();
    return set;
}

TEST_F(StaticHuffmanTest, JavaLibraryStreamsDecodeToTheirData) {
    KIVO_SKIP_WITHOUT_JAVA();
    const JavaStreams& set = JavaStreamSet();
    ASSERT_EQ(set.streams.size(), 4 * set.originals.size());
    for (size_t k = 0; k < set.streams.size(); ++k) {
        const Bytes& data = set.originals[k % set.originals.size()];
        SCOPED_TRACE(std::string(MethodTable[set.streams[k].first].id) + " original " +
                     std::to_string(k % set.originals.size()));
        Decoded d = DecodeAllWays(set.streams[k].first, set.streams[k].second,
                                  static_cast<uint32_t>(data.size()));
        EXPECT_SAME_BYTES(d.fast, data);
        EXPECT_SAME_BYTES(d.reference, data);
        EXPECT_EQ(d.fastResult.crc, Crc16(data));
    }
}

// ---- damaged and random streams ------------------------------------------------------------

std::vector<std::pair<uint32_t, Bytes>> ValidStreams() {
    std::vector<std::pair<uint32_t, Bytes>> out;
    uint32_t seed = 100;
    for (uint32_t m : {kMethodLh3, kMethodLh4, kMethodLh5, kMethodLh6, kMethodLh7}) {
        for (size_t n : {3000u, 40000u}) {
            Bytes data = Mixed(n, seed++);
            lh_encoder::Options o;
            o.blockCodes = 1500;
            auto tokens = lh_encoder::Tokenize(data, 1u << WindowBits(m), m == kMethodLh3 ? 287 : 256);
            out.push_back({m, m == kMethodLh3 ? lh_encoder::EncodeLh3(tokens, o)
                                              : lh_encoder::EncodeStatic(tokens, WindowBits(m), o)});
        }
    }
    return out;
}

TEST_F(StaticHuffmanTest, DamagedStreamsDecodeAlikeEverywhere) {
    std::vector<std::pair<uint32_t, Bytes>> streams = ValidStreams();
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
        SCOPED_TRACE("trial " + std::to_string(trial) + " " + MethodTable[method].id + " " + what);
        Decoded d = DecodeAllWays(method, damaged, size);
        ExpectAlike(d, size);
    }
}

TEST_F(StaticHuffmanTest, RandomStreamsDecodeAlikeEverywhere) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        uint32_t method = kMethodLh3 + rng() % 5;
        Bytes stream(rng() % 2000);
        for (auto& b : stream) b = static_cast<uint8_t>(rng());
        // Now and then a stream full of ones or zeros after a random start.
        if (trial % 7 == 0) std::fill(stream.begin() + stream.size() / 4, stream.end(), 0xFF);
        uint32_t size = rng() % 30000;
        SCOPED_TRACE("trial " + std::to_string(trial) + " " + MethodTable[method].id);
        Decoded d = DecodeAllWays(method, stream, size);
        ExpectAlike(d, size);
    }
}

// ---- hand-made hostile block headers -------------------------------------------------------

class Bits {
public:
    Bits& Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) bits_.push_back((value >> i) & 1);
        return *this;
    }
    Bits& Repeat(uint32_t value, uint32_t n, uint32_t times) {
        for (uint32_t t = 0; t < times; ++t) Put(value, n);
        return *this;
    }
    Bytes Finish(size_t padding = 64) const {
        Bytes out((bits_.size() + 7) / 8 + padding, 0);
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return out;
    }

private:
    std::vector<int> bits_;
};

struct HostileCase {
    const char* name;
    uint32_t method;
    Bytes stream;
};

TEST_F(StaticHuffmanTest, HostileCodesStayInsideTheirTablesAndAgree) {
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
    // -lh3-: one character outside the alphabet, one position code of 1023.
    Bits lh3Outside;
    lh3Outside.Put(200, 16).Repeat(0x10, 5, 3).Put(500, 9).Put(1, 1).Repeat(1, 4, 3).Put(1023, 10);
    // -lh3-: character lengths all 16 (over-subscribed beyond the tree).
    Bits lh3Long;
    lh3Long.Put(200, 16).Repeat(0x1F, 5, 286).Put(1, 1).Repeat(15, 4, 128);

    const HostileCase cases[] = {
        {"aux lengths of 20", kMethodLh5, withNoise(longLengths)},
        {"over-subscribed code-length code", kMethodLh6, withNoise(overSubscribed)},
        {"zero runs past 510 lengths", kMethodLh5, withNoise(pastTheEnd)},
        {"single symbol outside the alphabet", kMethodLh7, withNoise(outsideSymbol)},
        {"more tree nodes than the arrays", kMethodLh5, withNoise(manyNodes)},
        {"-lh3- symbols outside the alphabets", kMethodLh3, withNoise(lh3Outside)},
        {"-lh3- over-subscribed long codes", kMethodLh3, withNoise(lh3Long)},
    };
    // Twice over: what one hostile entry leaves in the tables must not change
    // how the next decodes, or the bytes would depend on the thread or order.
    std::vector<Bytes> first;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const HostileCase& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            Decoded d = DecodeAllWays(c.method, c.stream, 20000);
            ExpectAlike(d, 20000);
            if (round == 0) {
                first.push_back(d.fast);
            } else {
                EXPECT_TRUE(d.fast == first[i]);
            }
        }
    }
}

// ---- the tables ------------------------------------------------------------------------------

TEST(MakeDecodeTable, ShortCodesFillTheirTableRangesWithoutNodes) {
    static HuffmanTables h;
    const uint8_t lengths[4] = {1, 2, 3, 3};
    MakeDecodeTable(h, 4, lengths, 8, h.auxTable);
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
    MakeDecodeTable(h, 17, lengths, 12, h.codeTable);
    EXPECT_EQ(h.codeTable[0x000], 0);
    EXPECT_EQ(h.codeTable[0xFFE], 11);  // 111111111110
    uint16_t node = h.codeTable[0xFFF];
    ASSERT_GE(node, 17);
    // After the 12 table bits, the next four decide: 0 -> 12, 10 -> 13, ...
    EXPECT_EQ(WalkTree(h, node, 0x0000, 0x8000, 17), 12u);
    EXPECT_EQ(WalkTree(h, node, 0x8000, 0x8000, 17), 13u);
    EXPECT_EQ(WalkTree(h, node, 0xC000, 0x8000, 17), 14u);
    EXPECT_EQ(WalkTree(h, node, 0xE000, 0x8000, 17), 15u);
    EXPECT_EQ(WalkTree(h, node, 0xF000, 0x8000, 17), 16u);
}

// ---- block decoding details through the engine -------------------------------------------

TEST_F(StaticHuffmanTest, PositionSlotsAndWidthsFollowTheWindow) {
    // One match per method at the largest distance its slots reach, after
    // literals: the stream only decodes right with the method's slot count
    // and count width.
    for (uint32_t m : {kMethodLh4, kMethodLh5, kMethodLh6, kMethodLh7}) {
        SCOPED_TRACE(MethodTable[m].id);
        uint32_t window = 1u << WindowBits(m);
        Bytes data = kivo_test::NoiseBytes(window + 100, m);
        std::vector<lh_encoder::Token> tokens;
        for (uint8_t b : data) tokens.push_back({0, b, 0});
        tokens.push_back({200, 0, window});
        tokens.push_back({5, 0, 1});
        Bytes expected = Replay(tokens);
        Bytes stream = lh_encoder::EncodeStatic(tokens, WindowBits(m));
        Decoded d = DecodeAllWays(m, stream, static_cast<uint32_t>(expected.size()));
        EXPECT_SAME_BYTES(d.fast, expected);
    }
}

}  // namespace
}  // namespace kivo_decode_test
