// -lh1- and -lh2-: the codes at the edges of their alphabets, the trees
// under long and hostile symbol sequences (the engine's trees must equal the
// reference's and stay well formed), Java-made -lh1- archives, and the real
// -lh2- archive made on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "adaptive_encoder.h"
#include "adaptive_reference.h"
#include "decode_test_support.h"
#include "lha/decode_core.h"
#include "lha/lh_adaptive.h"
#include "lha_fixtures.h"

namespace lha_test {
namespace {

using kivo_reference::AdaptiveTrees;
using kivo_reference::Token;

// The engine's trees in the reference's shape, to use its checks.
std::unique_ptr<AdaptiveTrees> ToReference(const AdaptiveHuffmanState& t) {
    // The `()` value-initialises the struct, so the fields not copied below (maxMatch, escapeCode,
    // positionLimit, highestBlockTop) stay zero. Each memcpy takes its size from the reference's
    // array, so the engine's arrays must be at least that long.
    std::unique_ptr<AdaptiveTrees> r(new AdaptiveTrees());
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

// A full binary tree with charCount leaves has 2 * charCount - 1 nodes, so the character tree
// fills slots 0 to 2 * charCount - 2. For -lh1-, 314 leaves give 627 slots, which ends right below
// kPositionRoot (628). The position tree runs from its root to lastPositionNode, and it is checked
// only when the character tree passed. Check's string is empty when every invariant holds.
std::string CheckTrees(const AdaptiveHuffmanState& t, bool positionTree) {
    std::unique_ptr<AdaptiveTrees> r = ToReference(t);
    std::string problem = r->Check(kCharRoot, 2 * static_cast<int>(t.charCount) - 1);
    if (problem.empty() && positionTree) problem = r->Check(kPositionRoot, t.lastPositionNode + 1);
    return problem;
}

// Everything the decoder keeps of a tree and its blocks, slot by slot.
::testing::AssertionResult SameTrees(const AdaptiveHuffmanState& t, const AdaptiveTrees& r, int start, int end) {
    // Block numbers are compared as stored, and each side's leader is looked up in its own
    // blockLeader table. The parent of slot `start` is not compared.
    for (int s = start; s < end; ++s) {
        if (t.nodeFreq[s] != r.nodeFreq[s] || t.nodeChild[s] != r.nodeChild[s] ||
            t.nodeBlock[s] != r.nodeBlock[s] || (s != start && t.nodeParent[s] != r.nodeParent[s]) ||
            t.blockLeader[t.nodeBlock[s]] != r.blockLeader[r.nodeBlock[s]]) {
            return ::testing::AssertionFailure() << "slot " << s << " differs";
        }
    }
    // The free-block stack height must match too, so both sides have taken and released the same
    // number of blocks.
    if (t.freeBlockTop != r.freeBlockTop) return ::testing::AssertionFailure() << "freeBlockTop differs";
    return ::testing::AssertionSuccess();
}

// The engine's trees as a method's start leaves them.
std::unique_ptr<AdaptiveHuffmanState> StartedTrees(bool lh2) {
    // With the 13-bit window of -lh2-, an 8192-byte window is split into 64-byte spans, which
    // gives 128 possible position codes.
    std::unique_ptr<AdaptiveHuffmanState> t(new AdaptiveHuffmanState());
    t->charCount = lh2 ? 286 : 314;
    t->maxMatch = lh2 ? 256 : 60;
    StartCharTree(*t);
    if (lh2) StartPositionTree(*t, 13);
    return t;
}

// Only the method id decides the -lh2- paths (position tree, window growth) in these tests.
bool IsLh2(const Method& m) { return Id(m) == "lh2"; }

std::vector<const Method*> AdaptiveMethods() { return {&MethodNamed("lh1"), &MethodNamed("lh2")}; }

// What the tokens decode to, spaces before the first byte.
Bytes Replay(const std::vector<Token>& tokens) {
    // A token of length 1 is a literal whose value is the byte. Any longer token copies `length`
    // bytes from `value` back, one byte at a time, so a distance shorter than the length repeats.
    // {1,'A'},{287,1} gives 288 'A's. Reaching back before the first byte yields 0x20.
    Bytes out;
    for (const Token& t : tokens) {
        if (t.length == 1) {
            out.push_back(static_cast<uint8_t>(t.value));
            continue;
        }
        for (uint32_t k = 0; k < t.length; ++k) {
            out.push_back(out.size() >= t.value ? out[out.size() - t.value] : 0x20);
        }
    }
    return out;
}

// ---- codes at the edges -----------------------------------------------------------

TEST(AdaptiveCodes, EdgeSymbolsGiveTheirBytesAllWays) {
    struct Case {
        const char* name;
        const char* method;
        std::vector<Token> tokens;
    };
    // -lh2-'s position tree gains a code for every 64 bytes out: the
    // farthest match needs a window's worth of output before it.
    std::vector<Token> far = {{1, 'D'}};
    // 1 + 41 * 200 = 8201 bytes are out before the far match. That puts 1 + 8200 / 64 = 129 spans
    // behind it, so all 128 position codes exist, and 8201 - 8192 = 9 is a real index, an earlier
    // 'D'.
    for (int i = 0; i < 41; ++i) far.push_back({200, 1});
    far.push_back({3, 8192});
    far.push_back({1, 'w'});
    const Case cases[] = {
        {"-lh2- escape then 0xFF: 287 bytes", "lh2", {{1, 'A'}, {287, 1}, {1, 'z'}}},
        {"-lh2- escape then 0: 32 bytes", "lh2", {{1, 'B'}, {32, 1}, {1, 'y'}}},
        {"-lh2- shortest match before the position tree has a second leaf", "lh2", {{1, 'C'}, {3, 1}, {1, 'x'}}},
        {"-lh2- the farthest match", "lh2", far},
        {"-lh1- symbol 313 is a 60-byte match", "lh1", {{1, 'E'}, {60, 1}, {1, 'v'}}},
        {"-lh1- symbol 0 and 255", "lh1", {{1, 0}, {1, 255}, {1, 0}}},
        {"-lh1- the farthest match", "lh1", {{1, 'F'}, {60, 1}, {3, 4096}, {1, 'u'}}},
    };
    // Each case is packed by the reference encoder and decoded every way. The engine must give
    // Replay's bytes, and all the ways must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Method& m = MethodNamed(c.method);
        Bytes expected = Replay(c.tokens);
        AllWays d = DecodeAllWays(m, kivo_reference::EncodeAdaptive(c.method, c.tokens), expected.size());
        EXPECT_TRUE(SameBytes(expected, d.engine.output));
        ExpectAllWaysAgree(d, expected.size());
    }
}

TEST(AdaptiveTreesTest, Lh2PositionTreeGrowsWithTheOutput) {
    struct Case {
        const char* name;
        uint32_t outputCount;
        int32_t lastPositionNode;
        uint32_t nextLeafAt;
    };
    // The tree starts with one leaf and nextLeafAt = 64. Each new code splits a leaf into two, so
    // lastPositionNode rises by 2 per code. At 129 bytes, codes 1 and 2 exist: 628 + 4 = 632, and
    // nextLeafAt becomes 192. With all 128 codes, the tree holds 2 * 128 - 1 = 255 slots, ending
    // at 628 + 254 = 882. nextLeafAt is then 0xFFFFFFFF, so the tree never grows again.
    const Case cases[] = {
        {"64 bytes out: still one leaf", 64, kPositionRoot, 64},
        {"65 bytes out: code 1 exists", 65, kPositionRoot + 2, 128},
        {"129 bytes out, no match between: codes 1 and 2 at once", 129, kPositionRoot + 4, 192},
        {"past the window: all 128 codes, 255 slots", 100000, 882, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AdaptiveHuffmanState> trees = StartedTrees(true);
        AdaptiveHuffmanState& t = *trees;
        // Growth is asked for only once output has passed nextLeafAt, so the 64-byte case keeps
        // its single leaf.
        if (c.outputCount > t.nextLeafAt) GrowPositionTree(t, c.outputCount);
        EXPECT_EQ(t.lastPositionNode, c.lastPositionNode);
        EXPECT_EQ(t.nextLeafAt, c.nextLeafAt);
        EXPECT_EQ(CheckTrees(t, true), "");
        // (lastPositionNode - kPositionRoot) / 2 + 1 codes exist. Each leaf stores the bitwise
        // complement of its symbol index in nodeChild, so code 0 reads ~314 = -315.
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
    // Kind 1 draws 70% of symbols from 0 to 2, 25% from 0 to 39 and 5% from the whole alphabet, so
    // the alphabet must be at least 40. Kind 3 emits symbol s F(s) times (1, 1, 2, 3, 5, ...)
    // until n are out, then shuffles them. The stop at n ends the walk at about symbol 25, well
    // before the uint64 terms could overflow.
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
        // Every symbol is the last one of the alphabet: 313 for -lh1-, 285 for -lh2-.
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
    for (const Method* m : AdaptiveMethods()) {
        const bool lh2 = IsLh2(*m);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(Id(*m) + " kind " + std::to_string(kind));
            std::unique_ptr<AdaptiveHuffmanState> trees = StartedTrees(lh2);
            AdaptiveHuffmanState& t = *trees;
            // The reference trees are set up from the same charCount and maxMatch, so both start
            // from identical state.
            std::unique_ptr<AdaptiveTrees> r(new AdaptiveTrees());
            r->charCount = t.charCount;
            r->maxMatch = t.maxMatch;
            r->StartCharTree();
            if (lh2) r->StartPositionTree(13);

            // Separate seeds keep the character and position sequences independent of each other.
            std::vector<uint32_t> chars = SymbolSequence(kind, t.charCount, 150000, 7 + kind);
            std::vector<uint32_t> positions = SymbolSequence(kind, 128, 150000, 9 + kind);
            uint32_t outputCount = 0;
            for (size_t i = 0; i < chars.size(); ++i) {
                UpdateCharCode(t, chars[i]);
                r->UpdateCharCode(chars[i]);
                if (lh2) {
                    // Each step stands for a 3-byte match, so the position tree grows by one code
                    // every 64 bytes, about every 21 or 22 steps.
                    outputCount += 3;
                    GrowPositionTree(t, outputCount);
                    r->GrowPositionTree(outputCount);
                    // k is cut to the codes that exist: 1 + (outputCount - 1) / 64, capped at 128.
                    // At 3 bytes out, only code 0 can be sent. At 66 bytes out, codes 0 and 1 can
                    // be.
                    uint32_t k = positions[i] % (1 + (outputCount - 1) / 64 > 128 ? 128 : 1 + (outputCount - 1) / 64);
                    UpdatePositionCode(t, k);
                    r->UpdatePositionCode(k);
                }
                // Slot-by-slot comparison is costly, so it runs at i = 0, every 10007 symbols, and
                // after the last symbol.
                if (i % 10007 == 0 || i + 1 == chars.size()) {
                    ASSERT_TRUE(SameTrees(t, *r, 0, 2 * static_cast<int>(t.charCount) - 1)) << "after " << i;
                    if (lh2) {
                        // The position tree is compared from the slot after its root.
                        ASSERT_TRUE(SameTrees(t, *r, kPositionRoot + 1, t.lastPositionNode + 1));
                    }
                    ASSERT_EQ(CheckTrees(t, lh2), "") << "after " << i;
                }
            }
            // Each live block holds a slot, so the stack of numbers never
            // runs past what the trees have slots for.
            EXPECT_LE(r->highestBlockTop, 1 + 571 + 255);
        }
    }
}

// Every update adds 1 to the root, so the loop stops with the root exactly at 0x8000. The mix of
// common symbols 0 to 4 and rare ones keeps the tree uneven.
TEST(AdaptiveTreesTest, RootAt0x8000RebuildsWithHalvedLeaves) {
    std::unique_ptr<AdaptiveHuffmanState> trees = StartedTrees(false);
    AdaptiveHuffmanState& t = *trees;
    std::mt19937 rng(5);
    while (t.nodeFreq[kCharRoot] < 0x8000) UpdateCharCode(t, rng() % 3 == 0 ? rng() % 314 : rng() % 5);
    ASSERT_EQ(t.nodeFreq[kCharRoot], 0x8000);
    uint16_t before[314];
    for (int s = 0; s < 314; ++s) before[s] = t.nodeFreq[t.symbolNode[s]];

    // The rebuild halves each leaf with rounding up: 5 becomes 3 and 1 stays 1, so no leaf falls
    // to zero. Symbol 7 then gains one more.
    UpdateCharCode(t, 7);  // rebuilds first, then counts symbol 7
    uint32_t sum = 0;
    for (int s = 0; s < 314; ++s) {
        uint16_t expected = static_cast<uint16_t>((before[s] + 1) / 2 + (s == 7));
        EXPECT_EQ(t.nodeFreq[t.symbolNode[s]], expected) << "symbol " << s;
        sum += t.nodeFreq[t.symbolNode[s]];
    }
    // After the rebuild, the root must again equal the sum of all 314 leaves.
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
    // A fill of 0x00 or 0xFF makes every byte of the stream identical.
    const Case cases[] = {{"zero bits", 0x00, false}, {"one bits", 0xFF, false}, {"noise", 0, true}};
    for (const Method* m : AdaptiveMethods()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Id(*m) + " " + c.name);
            Bytes stream(200000, c.fill);
            if (c.noise) stream = kivo_test::NoiseBytes(200000, m->windowBits);
            // The stream is 200000 bytes but 1500000 bytes are asked for. The decoder runs far
            // past the end of the data on zero bits, so the trees go through many updates and
            // rebuilds.
            const uint32_t size = 1500000;
            // Each run gets its own decoder, so the tree state it holds can be read after the run
            // and then freed.
            Decoder* decoder = NewDecoder(nullptr);
            EngineOptions options;
            options.decoder = decoder;
            AllWays d = DecodeAllWays(*m, stream, size, options);
            ExpectAllWaysAgree(d, size);
            EXPECT_EQ(CheckTrees(FamilyState<AdaptiveState>(*decoder).tree, IsLh2(*m)), "");
            DeleteDecoder(decoder);
        }
    }
}

TEST(AdaptiveEntries, DeepTreesDecodeAlikeAllWays) {
    // Literals with Fibonacci counts make codes of 20 bits and more, so the
    // walks go past every look-up table and across refills.
    for (const Method* m : AdaptiveMethods()) {
        SCOPED_TRACE(Id(*m));
        // 24 symbols with Fibonacci counts over 60000 draws. Times 11, they become distinct bytes
        // from 0 to 253.
        std::vector<uint32_t> symbols = SymbolSequence(3, 24, 60000, 3);
        Bytes data;
        std::vector<Token> tokens;
        for (uint32_t s : symbols) {
            data.push_back(static_cast<uint8_t>(s * 11));
            tokens.push_back({1, data.back()});
        }
        Bytes packed = kivo_reference::EncodeAdaptive(Id(*m), tokens);
        AllWays d = DecodeAllWays(*m, packed, data.size());
        EXPECT_TRUE(SameBytes(data, d.engine.output));
        ExpectAllWaysAgree(d, data.size());
    }
}

// Data of the sizes that matter for a window of `window` bytes.
std::vector<std::pair<std::string, Bytes>> RoundTripData(uint32_t window) {
    // Each round adds the 12-byte piece plus 300 'z's, 312 bytes. The loop stops after 97 rounds,
    // at 30264 bytes.
    Bytes repetitive;
    while (repetitive.size() < 30000) {
        const char* piece = "abcabcabcabd";
        repetitive.insert(repetitive.end(), piece, piece + std::strlen(piece));
        repetitive.insert(repetitive.end(), 300, 'z');
    }
    // The sizes one below, at, and one above the window test the point where the ring first wraps.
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

// Levels 0 to 2 are run for the Java-made archives. Pairing expected[i] with got[i] requires the
// archive to list its entries in the order they were written. The size check before the loop
// guards the indexing.
TEST(AdaptiveEntries, JavaArchivesAtEveryLevelExtractAllWays) {
    KIVO_SKIP_WITHOUT_JAVA();
    const char* const methods[] = {"lh1", "lzs", "lz5"};
    for (int level = 0; level <= 2; ++level) {
        std::vector<kivo_test::JavaEntry> entries;
        std::vector<std::pair<std::string, Bytes>> expected;
        for (const char* id : methods) {
            const Method& m = MethodNamed(id);
            for (auto& item : RoundTripData(1u << m.windowBits)) {
                kivo_test::JavaEntry e;
                // Entry names join the method id with the case name, so each name is unique across
                // all three methods.
                e.name = id + item.first;
                e.data = item.second;
                e.method = DashedId(m);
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
            ASSERT_EQ(got[i].header.originalSize, data.size());
            ASSERT_NE(got[i].method, nullptr);
            AllWays d = DecodeAllWays(*got[i].method, got[i].data, data.size());
            EXPECT_TRUE(SameBytes(data, d.engine.output));
            ExpectAllWaysAgree(d, data.size());
            EXPECT_TRUE(got[i].header.hasCrc);
            // The engine's CRC must match the one the header carries.
            EXPECT_EQ(d.engine.result.crc, got[i].header.crc);
        }
    }
}

TEST(AdaptiveEntries, JavaEntriesOfSeveralMiBExtract) {
    KIVO_SKIP_WITHOUT_JAVA();
    // The 3 MiB text gets a 4096-byte noise patch every 97 KiB. The offset i % (noise.size() -
    // 4096) keeps each copy inside the noise buffer.
    Bytes big = kivo_test::TextLikeBytes(3 << 20, 21);
    Bytes noise = kivo_test::NoiseBytes(1 << 20, 22);
    for (size_t i = 0; i < big.size(); i += 97 * 1024) {
        std::memcpy(&big[i], noise.data() + (i % (noise.size() - 4096)), 4096);
    }
    std::vector<kivo_test::JavaEntry> entries;
    for (const char* id : {"lh1", "lzs", "lz5"}) {
        kivo_test::JavaEntry e;
        e.name = std::string("big") + id;
        e.data = big;
        e.method = DashedId(MethodNamed(id));
        entries.push_back(e);
    }
    std::vector<ArchiveEntry> got = ArchiveEntries(kivo_test::JavaArchive(entries));
    ASSERT_EQ(got.size(), 3u);
    for (const ArchiveEntry& e : got) {
        ASSERT_NE(e.method, nullptr);
        SCOPED_TRACE(Id(*e.method));
        // At this size, only the engine and the plain decoder run, not every way.
        EngineRun engine = RunEngine(*e.method, e.data, e.header.originalSize);
        EXPECT_TRUE(SameBytes(big, engine.output));
        EXPECT_EQ(engine.result.crc, e.header.crc);
        EXPECT_TRUE(SameBytes(big, PlainDecode(*e.method, e.data, e.header.originalSize).output));
    }
}

TEST(AdaptiveEntries, WindowsMadeLh2ArchiveExtractsWithItsCrc) {
    const std::filesystem::path fixture = std::filesystem::path(KIVO_TEST_DATA) / "license-lh2.lzh";
    ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
    std::vector<ArchiveEntry> got = ArchiveEntries(kivo_test::ReadFileBytes(fixture));
    ASSERT_EQ(got.size(), 1u);
    const ArchiveEntry& e = got[0];
    ASSERT_EQ(e.method, &MethodNamed("lh2"));
    // The fixture's size, CRC and first words are fixed facts of that file, and the test asserts
    // them.
    ASSERT_EQ(e.header.originalSize, 2853u);
    ASSERT_TRUE(e.header.hasCrc);
    EXPECT_EQ(e.header.crc, 0xD157);
    // The stored path must read back as LICENSE.MIT from the header.
    EXPECT_EQ(PathOf(e.header), u"LICENSE.MIT");
    AllWays d = DecodeAllWays(*e.method, e.data, e.header.originalSize);
    ExpectAllWaysAgree(d, 2853);
    EXPECT_EQ(d.engine.result.status, DecodeStatus::kOk);
    EXPECT_EQ(d.engine.result.crc, 0xD157);
    const std::string start = "The MIT License";
    // Only the first 15 bytes are compared, as a check of content beyond the CRC.
    EXPECT_EQ(std::string(d.engine.output.begin(), d.engine.output.begin() + static_cast<std::ptrdiff_t>(start.size())), start);
}

TEST(AdaptiveEntries, Lh2EntriesDecodeAlikeWhateverCameBefore) {
    // The start clears every block of the position tree: an entry after a
    // long one decodes as it does alone.
    const Method& lh2 = MethodNamed("lh2");
    Bytes a = kivo_test::TextLikeBytes(200000, 31);
    Bytes b = kivo_test::TextLikeBytes(5000, 32);
    Bytes pa = kivo_reference::CompressAdaptive("lh2", a);
    Bytes pb = kivo_reference::CompressAdaptive("lh2", b);
    // One decoder is shared by both runs. The second entry must come out right even though the
    // decoder's trees were last left in the state of a 200000-byte entry.
    Decoder* decoder = NewDecoder(nullptr);
    EngineOptions shared;
    shared.decoder = decoder;
    EngineRun first = RunEngine(lh2, pa, a.size(), shared);
    EngineRun after = RunEngine(lh2, pb, b.size(), shared);
    DeleteDecoder(decoder);
    EXPECT_TRUE(SameBytes(a, first.output));
    EXPECT_TRUE(SameBytes(b, after.output));
}

}  // namespace
}  // namespace lha_test
