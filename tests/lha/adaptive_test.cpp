// -lh1- and -lh2-: the routines' edge cases, the trees under long and
// hostile symbol sequences (the engine's trees must equal the reference's
// and stay well formed), Java-made -lh1- archives, and the real -lh2-
// archive made on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "adaptive_encoder.h"
#include "adaptive_test_support.h"
#include "lha_fixtures.h"
#include "lzss_encoder.h"

namespace kivo_decode_test {
namespace {

using kivo_reference::AdaptiveTrees;
using kivo_reference::BitWriter;

// The engine's trees in the reference's shape, to use its checks.
AdaptiveTrees* ToReference(const AdaptiveHuffmanState& t) {
    AdaptiveTrees* r = new AdaptiveTrees();
    std::memcpy(r->nodeFreq, t.nodeFreq, sizeof r->nodeFreq);
    std::memcpy(r->nodeChild, t.nodeChild, sizeof r->nodeChild);
    std::memcpy(r->nodeParent, t.nodeParent, sizeof r->nodeParent);
    std::memcpy(r->nodeBlock, t.nodeBlock, sizeof r->nodeBlock);
    std::memcpy(r->blockLeader, t.blockLeader, sizeof r->blockLeader);
    std::memcpy(r->freeBlocks, t.freeBlocks, sizeof r->freeBlocks);
    std::memcpy(r->symbolNode, t.symbolNode, sizeof r->symbolNode);
    r->freeBlockTop = t.freeBlockTop;
    r->charCount = t.charCount;
    r->lastPositionNode = t.lastPositionNode;
    r->positionTotal = t.positionTotal;
    r->nextLeafAt = t.nextLeafAt;
    return r;
}

std::string CheckTrees(const AdaptiveHuffmanState& t, bool positionTree) {
    std::unique_ptr<AdaptiveTrees> r(ToReference(t));
    std::string problem = r->Check(kCharRoot, 2 * static_cast<int>(t.charCount) - 1);
    if (problem.empty() && positionTree) problem = r->Check(kPositionRoot, t.lastPositionNode + 1);
    return problem;
}

// Everything the decoder keeps of a tree and its blocks, slot by slot.
::testing::AssertionResult SameTrees(const AdaptiveHuffmanState& t, const AdaptiveTrees& r, int start, int end) {
    for (int s = start; s < end; ++s) {
        if (t.nodeFreq[s] != r.nodeFreq[s] || t.nodeChild[s] != r.nodeChild[s] ||
            t.nodeBlock[s] != r.nodeBlock[s] || (s != start && t.nodeParent[s] != r.nodeParent[s]) ||
            t.blockLeader[t.nodeBlock[s]] != r.blockLeader[r.nodeBlock[s]]) {
            return ::testing::AssertionFailure() << "slot " << s << " differs";
        }
    }
    if (t.freeBlockTop != r.freeBlockTop) return ::testing::AssertionFailure() << "freeBlockTop differs";
    return ::testing::AssertionSuccess();
}

// The bits of a symbol's code in the current tree, root first.
std::vector<uint32_t> CodeOf(const AdaptiveHuffmanState& t, int root, int symbolIndex) {
    std::vector<uint32_t> bits;
    int s = t.symbolNode[symbolIndex];
    while (s != root) {
        int p = t.nodeParent[s];
        bits.insert(bits.begin(), t.nodeChild[p] == s ? 0u : 1u);
        s = p;
    }
    return bits;
}

Bytes Stream(const std::vector<uint32_t>& bits, std::initializer_list<std::pair<uint32_t, uint32_t>> more = {}) {
    BitWriter w;
    for (uint32_t b : bits) w.Put(b, 1);
    for (auto& field : more) w.Put(field.first, field.second);
    w.Put(0x5A5, 11);  // a marker after what the routine should read
    return w.Finish();
}

void StartMethod(RoutineBench& bench, uint32_t method) {
    if (method == kMethodLh1) {
        StartLh1(bench.d(), bench.archive());
    } else {
        StartLh2(bench.d(), bench.archive());
    }
}

// ---- the routines' edge cases -----------------------------------------------------

TEST(AdaptiveRoutines, SymbolsDecodeToTheirCodesAndTheTreeCountsTheSymbol) {
    struct Case {
        const char* name;
        uint32_t method;
        int symbol;
        uint32_t extra;      // value of the bits after the code
        uint32_t extraBits;  // how many the routine must read
        uint16_t code;
    };
    const Case cases[] = {
        {"-lh2- literal", kMethodLh2, 'A', 0, 0, 'A'},
        {"-lh2- shortest match", kMethodLh2, 256, 0, 0, 256},
        {"-lh2- escape then 0xFF is code 540, 287 bytes", kMethodLh2, 285, 0xFF, 8, 540},
        {"-lh2- escape then 0 is code 285, 32 bytes", kMethodLh2, 285, 0, 8, 285},
        {"-lh1- symbol 313 is a 60-byte match with no more bits", kMethodLh1, 313, 0, 0, 313},
        {"-lh1- symbol 0", kMethodLh1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> code;
        {
            RoutineBench probe(Bytes{}, MethodTable[c.method].windowBits);
            StartMethod(probe, c.method);
            code = CodeOf(probe.d().adaptive, kCharRoot, c.symbol);
        }
        RoutineBench bench(Stream(code, {{c.extra, c.extraBits}}), MethodTable[c.method].windowBits);
        StartMethod(bench, c.method);
        const AdaptiveHuffmanState& t = bench.d().adaptive;
        EXPECT_EQ(DecodeCodeDynamic(bench.d()), c.code);
        EXPECT_EQ(bench.BitsTaken(), code.size() + c.extraBits);
        EXPECT_EQ(t.nodeFreq[t.symbolNode[c.symbol]], 2) << "the symbol's leaf was not counted";
        EXPECT_EQ(t.nodeFreq[kCharRoot], t.charCount + 1);
        EXPECT_EQ(GetBits(bench.d().input, 11), 0x5A5);
        EXPECT_EQ(CheckTrees(t, false), "");
    }
}

TEST(AdaptiveRoutines, Lh2PositionTreeGrowsWithTheOutput) {
    struct Case {
        const char* name;
        uint32_t outputCount;
        int32_t lastPositionNode;  // after the look-up
        uint32_t nextLeafAt;
    };
    const Case cases[] = {
        {"64 bytes out: still one leaf", 64, kPositionRoot, 64},
        {"65 bytes out: code 1 exists", 65, kPositionRoot + 2, 128},
        {"129 bytes out, no match between: codes 1 and 2 at once", 129, kPositionRoot + 4, 192},
        {"past the window: all 128 codes, 255 slots", 100000, 882, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutineBench bench(Stream({}, {{0x2A, 6}}), 13);
        StartLh2(bench.d(), bench.archive());
        bench.d().outputCount = c.outputCount;
        uint16_t p = DecodePositionDynamic(bench.d());
        const AdaptiveHuffmanState& t = bench.d().adaptive;
        EXPECT_EQ(t.lastPositionNode, c.lastPositionNode);
        EXPECT_EQ(t.nextLeafAt, c.nextLeafAt);
        EXPECT_EQ(CheckTrees(t, true), "");
        if (c.lastPositionNode == kPositionRoot) {
            // A one-leaf tree takes no bits: the value is the 6 bits alone.
            EXPECT_EQ(p, 0x2A);
            EXPECT_EQ(bench.BitsTaken(), 6u);
        }
        for (int k = 0; k <= (c.lastPositionNode - kPositionRoot) / 2; ++k) {
            int slot = t.symbolNode[kPositionSymbols + k];
            EXPECT_GE(slot, kPositionRoot);
            EXPECT_LE(slot, c.lastPositionNode);
            EXPECT_EQ(t.nodeChild[slot], ~static_cast<int>(kPositionSymbols + k));
        }
    }
}

// ---- the trees under long symbol sequences -------------------------------------------

// Symbol sequences that stress the update: uniform, skewed, one symbol only
// (the root reaches 0x8000 and the tree is rebuilt again and again), and
// Fibonacci counts (the deepest trees the weights allow).
std::vector<uint32_t> SymbolSequence(int kind, uint32_t alphabet, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> out;
    switch (kind) {
    case 0:
        for (size_t i = 0; i < n; ++i) out.push_back(rng() % alphabet);
        break;
    case 1:
        for (size_t i = 0; i < n; ++i) {
            uint32_t r = rng() % 1000;
            out.push_back(r < 700 ? r % 3 : r < 950 ? r % 40 : r % alphabet);
        }
        break;
    case 2:
        out.assign(n, alphabet - 1);
        break;
    default: {
        uint64_t a = 1, b = 1;
        for (uint32_t s = 0; s < alphabet && out.size() < n; ++s) {
            for (uint64_t k = 0; k < a && out.size() < n; ++k) out.push_back(s);
            uint64_t c = a + b;
            a = b;
            b = c;
        }
        std::shuffle(out.begin(), out.end(), rng);
        break;
    }
    }
    return out;
}

TEST(AdaptiveTreesTest, EngineTreesEqualTheReferenceAndStayWellFormed) {
    for (uint32_t method : {kMethodLh1, kMethodLh2}) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(MethodTable[method].id) + " kind " + std::to_string(kind));
            RoutineBench bench(Bytes{}, MethodTable[method].windowBits);
            StartMethod(bench, method);
            AdaptiveHuffmanState& t = bench.d().adaptive;
            std::unique_ptr<AdaptiveTrees> r(new AdaptiveTrees());
            r->charCount = t.charCount;
            r->maxMatch = t.maxMatch;
            r->StartCharTree();
            if (method == kMethodLh2) r->StartPositionTree(13);

            std::vector<uint32_t> chars = SymbolSequence(kind, t.charCount, 150000, 7 + kind);
            std::vector<uint32_t> positions = SymbolSequence(kind, 128, 150000, 9 + kind);
            uint32_t outputCount = 0;
            for (size_t i = 0; i < chars.size(); ++i) {
                UpdateCharCode(t, chars[i]);
                r->UpdateCharCode(chars[i]);
                if (method == kMethodLh2) {
                    outputCount += 3;
                    GrowPositionTree(t, outputCount);
                    r->GrowPositionTree(outputCount);
                    uint32_t k = positions[i] % (1 + (outputCount - 1) / 64 > 128 ? 128 : 1 + (outputCount - 1) / 64);
                    UpdatePositionCode(t, k);
                    r->UpdatePositionCode(k);
                }
                if (i % 10007 == 0 || i + 1 == chars.size()) {
                    ASSERT_TRUE(SameTrees(t, *r, 0, 2 * static_cast<int>(t.charCount) - 1)) << "after " << i;
                    if (method == kMethodLh2) {
                        ASSERT_TRUE(SameTrees(t, *r, kPositionRoot + 1, t.lastPositionNode + 1));
                    }
                    ASSERT_EQ(CheckTrees(t, method == kMethodLh2), "") << "after " << i;
                }
            }
            // Each live block holds a slot, so the stack of numbers never
            // runs past what the trees have slots for.
            EXPECT_LE(r->highestBlockTop, 1 + 571 + 255);
        }
    }
}

TEST(AdaptiveTreesTest, RootAt0x8000RebuildsWithHalvedLeaves) {
    RoutineBench bench(Bytes{}, 12);
    StartLh1(bench.d(), bench.archive());
    AdaptiveHuffmanState& t = bench.d().adaptive;
    std::mt19937 rng(5);
    while (t.nodeFreq[kCharRoot] < 0x8000) UpdateCharCode(t, rng() % 3 == 0 ? rng() % 314 : rng() % 5);
    ASSERT_EQ(t.nodeFreq[kCharRoot], 0x8000);
    uint16_t before[314];
    for (int s = 0; s < 314; ++s) before[s] = t.nodeFreq[t.symbolNode[s]];

    UpdateCharCode(t, 7);  // rebuilds first, then counts symbol 7
    uint32_t sum = 0;
    for (int s = 0; s < 314; ++s) {
        uint16_t expected = static_cast<uint16_t>((before[s] + 1) / 2 + (s == 7));
        EXPECT_EQ(t.nodeFreq[t.symbolNode[s]], expected) << "symbol " << s;
        sum += t.nodeFreq[t.symbolNode[s]];
    }
    EXPECT_EQ(t.nodeFreq[kCharRoot], sum);
    EXPECT_EQ(CheckTrees(t, false), "");
}

// ---- whole entries --------------------------------------------------------------------

TEST(AdaptiveEntries, HostileStreamsKeepTheTreesWellFormed) {
    // Endless zero or one bits reach one leaf over and over (constant
    // rebuilds); noise reaches every leaf, escapes included.
    struct Case {
        const char* name;
        uint8_t fill;
        bool noise;
    };
    const Case cases[] = {{"zero bits", 0x00, false}, {"one bits", 0xFF, false}, {"noise", 0, true}};
    for (uint32_t method : {kMethodLh1, kMethodLh2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(MethodTable[method].id) + " " + c.name);
            Bytes stream(200000, c.fill);
            if (c.noise) stream = kivo_test::NoiseBytes(200000, method);
            const uint32_t size = 1500000;
            DecodedAllWays d = DecodeAllWays(method, stream, size);
            ExpectAllWaysAgree(d);
            if (!d.reference.overran) {
                EXPECT_GE(d.fast.output.size(), size);
            }
            EXPECT_EQ(CheckTrees(LastDecoderForTest().adaptive, method == kMethodLh2), "");
        }
    }
}

TEST(AdaptiveEntries, DeepTreesDecodeAlikeAllWays) {
    // Literals with Fibonacci counts make codes of 20 bits and more, so the
    // walks go past every look-up table and across refills.
    for (uint32_t method : {kMethodLh1, kMethodLh2}) {
        SCOPED_TRACE(MethodTable[method].id);
        std::vector<uint32_t> symbols = SymbolSequence(3, 24, 60000, 3);
        Bytes data;
        std::vector<kivo_reference::Token> tokens;
        for (uint32_t s : symbols) {
            data.push_back(static_cast<uint8_t>(s * 11));
            tokens.push_back({1, data.back()});
        }
        Bytes packed = kivo_reference::EncodeAdaptive(method, tokens);
        DecodedAllWays d = DecodeAllWays(method, packed, static_cast<uint32_t>(data.size()));
        EXPECT_TRUE(SameBytes(data, d.fast.output));
        ExpectAllWaysAgree(d);
    }
}

// Data of the sizes that matter for a window of `window` bytes.
std::vector<std::pair<std::string, Bytes>> RoundTripData(uint32_t window) {
    Bytes repetitive;
    while (repetitive.size() < 30000) {
        const char* piece = "abcabcabcabd";
        repetitive.insert(repetitive.end(), piece, piece + std::strlen(piece));
        repetitive.insert(repetitive.end(), 300, 'z');
    }
    return {
        {"empty", Bytes{}},
        {"one byte", Bytes{'q'}},
        {"window - 1", kivo_test::TextLikeBytes(window - 1, 11)},
        {"window", kivo_test::TextLikeBytes(window, 12)},
        {"window + 1", kivo_test::TextLikeBytes(window + 1, 13)},
        {"text", kivo_test::TextLikeBytes(90000, 14)},
        {"random", kivo_test::NoiseBytes(20000, 15)},
        {"highly repetitive", repetitive},
    };
}

TEST(AdaptiveEntries, JavaArchivesAtEveryLevelExtractAllWays) {
    KIVO_SKIP_WITHOUT_JAVA();
    const uint32_t methods[] = {kMethodLh1, kMethodLzs, kMethodLz5};
    for (int level = 0; level <= 2; ++level) {
        std::vector<kivo_test::JavaEntry> entries;
        std::vector<std::pair<std::string, Bytes>> expected;
        for (uint32_t method : methods) {
            for (auto& item : RoundTripData(1u << MethodTable[method].windowBits)) {
                kivo_test::JavaEntry e;
                e.name = std::string(MethodTable[method].id) + item.first;
                e.data = item.second;
                e.method = MethodTable[method].id;
                e.level = level;
                entries.push_back(e);
                expected.push_back({e.name, item.second});
            }
        }
        std::vector<ArchiveEntry> got = ArchiveEntries(kivo_test::JavaArchive(entries));
        ASSERT_EQ(got.size(), entries.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("level " + std::to_string(level) + " " + expected[i].first);
            const Bytes& data = expected[i].second;
            ASSERT_EQ(got[i].originalSize, data.size());
            DecodedAllWays d = DecodeAllWays(static_cast<uint32_t>(got[i].method), got[i].data, got[i].originalSize);
            EXPECT_TRUE(SameBytes(data, d.fast.output));
            ExpectAllWaysAgree(d);
            if (got[i].hasCrc) {
                EXPECT_EQ(d.fast.result.crc, got[i].crc);
            }
        }
    }
}

TEST(AdaptiveEntries, JavaEntriesOfSeveralMiBExtract) {
    KIVO_SKIP_WITHOUT_JAVA();
    Bytes big = kivo_test::TextLikeBytes(3 << 20, 21);
    Bytes noise = kivo_test::NoiseBytes(1 << 20, 22);
    for (size_t i = 0; i < big.size(); i += 97 * 1024) {
        std::memcpy(&big[i], noise.data() + (i % (noise.size() - 4096)), 4096);
    }
    std::vector<kivo_test::JavaEntry> entries;
    for (uint32_t method : {kMethodLh1, kMethodLzs, kMethodLz5}) {
        kivo_test::JavaEntry e;
        e.name = std::string("big") + MethodTable[method].id;
        e.data = big;
        e.method = MethodTable[method].id;
        entries.push_back(e);
    }
    std::vector<ArchiveEntry> got = ArchiveEntries(kivo_test::JavaArchive(entries));
    ASSERT_EQ(got.size(), 3u);
    for (const ArchiveEntry& e : got) {
        SCOPED_TRACE(MethodTable[e.method].id);
        EntryRun fast = RunEntry(static_cast<uint32_t>(e.method), e.data, e.originalSize);
        EXPECT_TRUE(SameBytes(big, fast.output));
        EXPECT_EQ(fast.result.crc, e.crc);
        EXPECT_TRUE(SameBytes(big, kivo_reference::ReferenceDecode(e.method, e.data, e.originalSize).output));
    }
}

TEST(AdaptiveEntries, WindowsMadeLh2ArchiveExtractsWithItsCrc) {
    const std::filesystem::path fixture = std::filesystem::path(KIVO_SHARED_FIXTURES) / "lh2" / "license-lh2.lzh";
    ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
    std::vector<ArchiveEntry> got = ArchiveEntries(kivo_test::ReadFileBytes(fixture));
    ASSERT_EQ(got.size(), 1u);
    const ArchiveEntry& e = got[0];
    ASSERT_EQ(e.method, kMethodLh2);
    ASSERT_EQ(e.originalSize, 2853u);
    ASSERT_TRUE(e.hasCrc);
    EXPECT_EQ(e.crc, 0xD157);
    DecodedAllWays d = DecodeAllWays(kMethodLh2, e.data, e.originalSize);
    ExpectAllWaysAgree(d);
    EXPECT_EQ(d.fast.output.size(), 2853u);
    EXPECT_EQ(d.fast.result.crc, 0xD157);
    const std::string start = "The MIT License";
    EXPECT_EQ(std::string(d.fast.output.begin(), d.fast.output.begin() + start.size()), start);
}

TEST(AdaptiveEntries, OurLh2StreamsAreConsistentAcrossEntries) {
    // Two -lh2- entries in a row decode alike whatever came before: the
    // start clears every block of the position tree.
    Bytes a = kivo_test::TextLikeBytes(200000, 31);
    Bytes b = kivo_test::TextLikeBytes(5000, 32);
    Bytes pa = kivo_reference::CompressAdaptive(kMethodLh2, a);
    Bytes pb = kivo_reference::CompressAdaptive(kMethodLh2, b);
    EntryRun alone = RunEntry(kMethodLh2, pb, static_cast<uint32_t>(b.size()));
    EntryRun first = RunEntry(kMethodLh2, pa, static_cast<uint32_t>(a.size()));
    EntryRun after = RunEntry(kMethodLh2, pb, static_cast<uint32_t>(b.size()));
    EXPECT_TRUE(SameBytes(a, first.output));
    EXPECT_TRUE(SameBytes(b, alone.output));
    EXPECT_TRUE(SameBytes(b, after.output));
}

}  // namespace
}  // namespace kivo_decode_test
