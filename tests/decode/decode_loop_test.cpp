// The stored copy and the shared decode loop, driven by a scripted test
// method: window, matches, flushing, CRC, progress, abort and write failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "extract/host.h"
#include "extract/progress.h"
#include "lha/decode_core.h"
#include "lha/decoder.h"
#include "decode_harness.h"

namespace kivo_decode_test {
namespace {

// ---- the scripted method ----------------------------------------------------

struct Script {
    std::vector<uint16_t> codes;      // what DecodeCode answers, in turn
    std::vector<uint16_t> positions;  // what DecodePosition answers, in turn
    // Any code past the end of codes is this literal, so the loop always has a code to decode.
    uint16_t afterEnd = 'z';          // answered once the codes run out
    size_t nextCode = 0;
    size_t nextPosition = 0;
    int starts = 0;
    // These two record the decoder's state at each position request, before the match's bytes are
    // added.
    std::vector<uint32_t> countsSeen;   // outputCount seen by DecodePosition
    std::vector<uint32_t> indexesSeen;  // writeIndex seen by DecodePosition
};
// A global, because the routines are plain functions that get only the Decoder; SetUp and the
// tests reset it before each use.
Script script;

uint16_t ScriptCode(Decoder&) {
    return script.nextCode < script.codes.size() ? script.codes[script.nextCode++] : script.afterEnd;
}
uint16_t ScriptPosition(Decoder& d) {
    script.countsSeen.push_back(d.outputCount);
    script.indexesSeen.push_back(d.writeIndex);
    // After the listed positions run out the answer is 0, which the model reads as distance 1.
    return script.nextPosition < script.positions.size() ? script.positions[script.nextPosition++] : 0;
}
// Counting starts lets the tests check that the start routine runs once per entry.
void ScriptStart(Decoder& d, DiskFile& archive) {
    ++script.starts;
    StartBitInput(d.input, archive);
}
// The fourth member is nullptr, as in the per-code routines, so the shared loop calls these one
// code at a time.
const MethodRoutines kScriptRoutines = {ScriptCode, ScriptPosition, ScriptStart, nullptr};

// A method whose every code is the next 8 bits of the stream: a literal.
uint16_t BitLiteralCode(Decoder& d) { return GetBits(d.input, 8); }
// The 8 bits come from the entry's real bit input, so tests with this method see what the stream
// reader delivers.
const MethodRoutines kBitLiteralRoutines = {BitLiteralCode, ScriptPosition, ScriptStart, nullptr};

// The loop as a plain ring of windowSize bytes, one byte at a time.
struct ModelResult {
    Bytes output;
    std::vector<uint32_t> countsAfterCode;  // outputCount after each code
};
// Codes below 256 are literals; any other code copies code - bias bytes from (w - p - 1) & mask,
// so p = 0 means distance 1. For example, after 'a' at w = 0, code 263 with bias 253 copies 10
// bytes starting from index 0, giving eleven 'a'. The window starts as spaces, and the size is
// checked only after a whole code, so the last match may run past size.
ModelResult ModelDecode(uint32_t windowBits, uint32_t bias, const Script& s, uint32_t size) {
    ModelResult r;
    const uint32_t mask = (1u << windowBits) - 1;
    std::vector<uint8_t> window(mask + 1, 0x20);
    uint32_t w = 0;
    uint64_t count = 0;
    size_t ci = 0, pi = 0;
    // Without this the do-while would decode one code for an empty entry.
    if (size == 0) return r;
    do {
        uint16_t code = ci < s.codes.size() ? s.codes[ci++] : s.afterEnd;
        if (code < 256) {
            window[w] = static_cast<uint8_t>(code);
            r.output.push_back(window[w]);
            w = (w + 1) & mask;
            count += 1;
        } else {
            uint32_t length = code - bias;
            uint32_t p = pi < s.positions.size() ? s.positions[pi++] : 0;
            count += length;
            uint32_t from = (w - p - 1) & mask;
            for (uint32_t k = 0; k < length; ++k) {
                window[w] = window[(from + k) & mask];
                r.output.push_back(window[w]);
                w = (w + 1) & mask;
            }
        }
        // The count after each code, overshoot included, is what the progress test feeds
        // UpdateProgress.
        r.countsAfterCode.push_back(static_cast<uint32_t>(count));
    } while (count < size);
    return r;
}

// Random literals and matches, distances across the whole 16-bit range (so
// past -lh4-'s window too), now and then a very long match.
Script RandomScript(uint32_t seed, uint32_t size, uint32_t bias) {
    // About 45% of the entries are literals; kind 99 (1%) picks any code up to 65535 for a very
    // long match, and the rest give codes 256 to 509. A third of the distances are below 16, the
    // rest cover 0 to 65535. The script stops once size is reached, so it holds just as many codes
    // as the loop will use.
    std::mt19937 rng(seed);
    Script s;
    uint64_t count = 0;
    while (count < size) {
        uint32_t kind = rng() % 100;
        if (kind < 45) {
            s.codes.push_back(static_cast<uint16_t>(rng() % 256));
            count += 1;
        } else {
            uint32_t code = kind == 99 ? 256 + rng() % (65536 - 256) : 256 + rng() % 254;
            s.codes.push_back(static_cast<uint16_t>(code));
            uint32_t near = rng() % 3 == 0 ? rng() % 16 : rng() % 65536;
            s.positions.push_back(static_cast<uint16_t>(near));
            count += code - bias;
        }
    }
    return s;
}

class DecodeLoopTest : public ::testing::Test {
protected:
    // Every method index from 1 to 9 is pointed at the scripted routines, so compressed bytes are
    // never interpreted by the engine.
    void SetUp() override {
        script = Script();
        for (uint32_t m = 1; m <= 9; ++m) SetMethodRoutinesForTest(m, &kScriptRoutines);
    }
    void TearDown() override {
        // Passing nullptr and 0 back undoes both test hooks for the tests that follow.
        for (uint32_t m = 1; m <= 9; ++m) SetMethodRoutinesForTest(m, nullptr);
        SetInputBlockLimitForTest(0);
    }
};

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- literals and matches ----------------------------------------------------

struct MatchCase {
    const char* name;
    uint32_t method;
    std::vector<uint16_t> codes;
    std::vector<uint16_t> positions;
    uint32_t size;
    Bytes expected;
};

TEST_F(DecodeLoopTest, LiteralsAndMatchesGiveTheWindowBytes) {
    Bytes distinct;
    std::vector<uint16_t> distinctCodes;
    for (int i = 0; i < 1000; ++i) {
        // i * 7 repeats every 256 values; adding i / 256 keeps one 256-byte stretch from equalling
        // the next, so the copied bytes show where a match began.
        distinct.push_back(static_cast<uint8_t>(i * 7 + i / 256));
        distinctCodes.push_back(distinct.back());
    }
    std::vector<uint16_t> wrapCodes = distinctCodes;
    wrapCodes.push_back(256);  // a 3-byte -lh4- match with p = 5000
    Bytes wrapExpected = distinct;
    // 5000 masked to the 4096-byte window is 904: the match starts 905 back.
    for (int k = 0; k < 3; ++k) wrapExpected.push_back(distinct[1000 - 905 + k]);

    // The lengths show each method's bias: 253 + 10 is 10 bytes for -lh5-, code 256 is 2 bytes for
    // -lzs- and 3 for -lh7-. A match before any output reads the initial spaces.
    const MatchCase cases[] = {
        {"distance 1 length 10 after 0x61", kMethodLh5, {0x61, 253 + 10}, {0}, 11, Repeat(0x61, 11)},
        {"match at the start copies spaces", kMethodLh5, {253 + 100}, {99}, 100, Repeat(0x20, 100)},
        {"overlap repeats what it wrote", kMethodLh6, {'a', 'b', 'c', 253 + 10}, {2}, 13,
         Text("abcabcabcabca")},
        {"-lzs- code 256 is two bytes", kMethodLzs, {'x', 256, 'y'}, {0}, 4, Text("xxxy")},
        {"code 256 is three bytes", kMethodLh7, {'x', 256, 'y'}, {0}, 5, Text("xxxxy")},
        {"code 509 is 256 bytes", kMethodLh5, {'q', 509}, {0}, 257, Repeat('q', 257)},
        {"-lh4- distance wraps the ring", kMethodLh4, wrapCodes, {5000}, 1003, wrapExpected},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script();
        script.codes = c.codes;
        script.positions = c.positions;
        // The bytes {1, 2, 3} are only there to fill the archive file; the scripted routines never
        // read them.
        EntryRun run = RunEntry(c.method, Bytes{1, 2, 3}, c.size);
        EXPECT_EQ(run.output, c.expected);
        EXPECT_EQ(run.result.crc, Crc16(c.expected));
        EXPECT_FALSE(run.result.writeFailed);
        EXPECT_FALSE(run.result.notAvailable);
        EXPECT_EQ(script.starts, 1);
    }
}

TEST_F(DecodeLoopTest, RandomScriptsMatchThePlainRingLoop) {
    // Sizes around the window and the output chunk, where flushes happen.
    const uint32_t sizes[] = {1, 4096, 8192, 8193, 65536, 3 * 8192, kOutputChunk, kOutputChunk + 1,
                              kOutputChunk + 65536, 700000};
    const uint32_t methods[] = {kMethodLh4, kMethodLh5, kMethodLh6, kMethodLh7, kMethodLzs};
    // Each method and size gets its own seed, so no two runs share a script.
    uint32_t seed = 1;
    for (uint32_t method : methods) {
        for (uint32_t size : sizes) {
            SCOPED_TRACE("method " + std::to_string(method) + " size " + std::to_string(size));
            uint32_t bias = MethodTable[method].lengthBias;
            Script s = RandomScript(seed++, size, bias);
            ModelResult model = ModelDecode(MethodTable[method].windowBits, bias, s, size);
            script = s;
            EntryRun run = RunEntry(method, Bytes{0}, size);
            // Stops this case at once when the lengths differ, before comparing bytes.
            ASSERT_EQ(run.output.size(), model.output.size());
            EXPECT_TRUE(run.output == model.output);
            EXPECT_EQ(run.result.crc, Crc16(model.output));
        }
    }
}

TEST_F(DecodeLoopTest, PositionRoutineSeesTheOutputBeforeTheMatch) {
    // 'a', 'b', then a 5-byte match at distance 2 (p = 1) gives "ababa", 7 bytes; 'c' makes 8, and
    // a 4-byte match at distance 1 makes 12.
    script.codes = {'a', 'b', 253 + 5, 'c', 253 + 4};
    script.positions = {1, 0};
    EntryRun run = RunEntry(kMethodLh5, Bytes{}, 12);
    EXPECT_EQ(run.output, Text("abababa" "ccccc"));
    EXPECT_EQ(script.countsSeen, (std::vector<uint32_t>{2, 8}));
    EXPECT_EQ(script.indexesSeen, (std::vector<uint32_t>{2, 8}));

    // writeIndex is the count modulo the window (2048 for -lzs-).
    script = Script();
    // 2050 literals overrun the 2048-byte -lzs- window, so writeIndex is 2050 - 2048 = 2; the code
    // 253 + 3 is 2 bytes with the -lzs- bias, making 2052.
    for (int i = 0; i < 2050; ++i) script.codes.push_back('k');
    script.codes.push_back(253 + 3);
    EntryRun wrapped = RunEntry(kMethodLzs, Bytes{}, 2052);
    EXPECT_EQ(script.countsSeen, (std::vector<uint32_t>{2050}));
    EXPECT_EQ(script.indexesSeen, (std::vector<uint32_t>{2}));
}

TEST_F(DecodeLoopTest, LastMatchRunsPastTheOriginalSizeAndIsWritten) {
    script.codes = {'a', 253 + 10, 'b'};
    script.positions = {0};
    // The 10-byte match brings the count from 1 to 11, past 5, so the loop stops there and never
    // asks for 'b'.
    EntryRun run = RunEntry(kMethodLh5, Bytes{}, 5);
    EXPECT_EQ(run.output, Repeat('a', 11));
    EXPECT_EQ(run.result.crc, Crc16(Repeat('a', 11)));
    EXPECT_EQ(script.nextCode, 2u);  // nothing decoded after the size was reached
}

// ---- size 0 ---------------------------------------------------------------------

TEST_F(DecodeLoopTest, OriginalSizeZeroWritesNothingForStoredAndDecoded) {
    // Stored methods (-lh0-, -lz4-) and decoded ones alike: with size 0, nothing is written and no
    // progress is shown even though the total is 100, yet the output is still named.
    for (uint32_t method : {kMethodLh0, kMethodLz4, kMethodLh5, kMethodLzs}) {
        SCOPED_TRACE(MethodTable[method].id);
        script = Script();
        EntryOptions options;
        options.progressTotal = 100;
        EntryRun run = RunEntry(method, Text("compressed"), 0, options);
        EXPECT_TRUE(run.output.empty());
        EXPECT_EQ(run.result.crc, 0);
        EXPECT_FALSE(run.result.writeFailed);
        EXPECT_EQ(script.nextCode, 0u);
        EXPECT_TRUE(run.positions.empty());
        EXPECT_TRUE(run.currentOutputSet);
    }
}

// ---- stored copy -----------------------------------------------------------------

TEST_F(DecodeLoopTest, StoredCopyGoesIn2048BytePiecesWithProgressAfterEach) {
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    for (uint32_t method : {kMethodLh0, kMethodLz4}) {
        EntryOptions options;
        options.progressTotal = 5000;
        // The copy must stop at 5000 bytes, leaving these bytes out of the output.
        options.trailing = Text("next entry's header");
        EntryRun run = RunEntry(method, data, 5000, options);
        EXPECT_EQ(run.output, data);
        EXPECT_EQ(run.result.crc, Crc16(data));
        // 2048, 4096 and 5000 bytes of 5000 (one percent is 50 bytes).
        EXPECT_EQ(run.positions, (std::vector<uint32_t>{40, 81, 100}));
        EXPECT_TRUE(run.currentOutputSet);
    }
}

TEST_F(DecodeLoopTest, StoredCopyStopsAtAShortRead) {
    Bytes data(3000, 0x5A);
    // The header promises 5000 bytes but the archive ends after 3000.
    EntryOptions options;
    EntryRun run = RunEntry(kMethodLh0, data, 5000, options);
    // The first piece arrives whole; the second is short and is not written.
    EXPECT_EQ(run.output, Bytes(data.begin(), data.begin() + 2048));
    EXPECT_EQ(run.result.crc, Crc16(run.output));
}

// ---- abort -------------------------------------------------------------------------

TEST_F(DecodeLoopTest, AbortStopsTheStoredCopyAfterThePiece) {
    Bytes data(10000, 0x11);
    EntryOptions options;
    options.progressTotal = 10000;
    options.abortAtPosition = 40;  // 4096 bytes copied
    EntryRun run = RunEntry(kMethodLh0, data, 10000, options);
    // The piece whose position triggered the abort has already been written, so the copy stops
    // with two pieces and no third.
    EXPECT_EQ(run.output.size(), 4096u);
    EXPECT_EQ(run.positions.back(), 40u);
}

TEST_F(DecodeLoopTest, AbortStopsTheDecodeLoopAndPendingBytesAreNotWritten) {
    const uint32_t size = 3 * kOutputChunk;
    // Literals cycle through 251 values, so a byte written at a wrong offset shows as a wrong
    // value.
    for (uint32_t i = 0; i < size; ++i) script.codes.push_back(static_cast<uint16_t>(i % 251));
    EntryOptions options;
    options.progressTotal = size;
    options.abortAtPosition = 50;
    EntryRun run = RunEntry(kMethodLh5, Bytes{}, size, options);
    EXPECT_EQ(run.positions.back(), 50u);
    // One chunk went out before the position reached 50; what was produced
    // after the last flush stays unwritten, and decoding stopped right away.
    EXPECT_EQ(run.output.size(), kOutputChunk);
    for (uint32_t i = 0; i < run.output.size(); ++i) ASSERT_EQ(run.output[i], i % 251);
    // With one byte per code, the codes asked for equal the bytes produced when 50 was first
    // shown, so nothing more was decoded after the abort.
    EXPECT_EQ(script.nextCode, 50 * (size / 100));
}

// ---- progress ------------------------------------------------------------------------

struct CountingHost : ExtractionHost {
    std::vector<uint32_t> positions;
    void ShowEntryName(const WideChar*) override {}
    void SetProgressPosition(uint32_t p) override { positions.push_back(p); }
    void ShowLastError() override {}
    void ShowWarning(const WideChar*) override {}
    void ShowError(const WideChar*, const WideChar*) override {}
    void ReportEnd(bool) override {}
};

// The expected positions come from calling UpdateProgress after every code of the model; the
// engine may call it less often, but it must show the same positions in the same order.
TEST_F(DecodeLoopTest, ProgressShowsTheSamePositionsAsAfterEveryCode) {
    struct Totals {
        uint32_t total, done;
    };
    const uint32_t size = 300000;
    // The totals cover values below 1000, just above it, and a starting done, plus values where
    // done + 300000 passes 2^32 (0xFFFFFF00) or where a hundred times that sum does (42949000 and
    // 42949600).
    const Totals totals[] = {{size, 0},          {999, 0},        {1000, 500},
                             {1001, 0},           {size * 7, size}, {0xFFFFFFF0u, 0xFFFFFF00u},
                             {50000000, 42949000}, {700, 42949600}};
    Script s = RandomScript(77, size, 253);
    // countsAfterCode depends only on the codes and the bias, not on the window size passed here.
    ModelResult model = ModelDecode(13, 253, s, size);
    for (const Totals& t : totals) {
        SCOPED_TRACE("total " + std::to_string(t.total) + " done " + std::to_string(t.done));
        CountingHost expectedHost;
        ExtractionProgress expected;
        ResetProgress(expected);
        expected.total = t.total;
        expected.done = t.done;
        for (uint32_t count : model.countsAfterCode) UpdateProgress(expected, &expectedHost, count);

        script = s;
        EntryOptions options;
        options.progressTotal = t.total;
        options.progressDone = t.done;
        EntryRun run = RunEntry(kMethodLh5, Bytes{}, size, options);
        EXPECT_EQ(run.positions, expectedHost.positions);
    }
}

// Each trial picks a total up to 1000, a little above it, or any 32-bit value, and a done either
// within the total or arbitrary. It then checks that every produced count from the current one up
// to the mark returned by NextProgressMark (at most 5000 steps) leaves the shown position
// unchanged.
TEST(ProgressMark, NoPositionChangesBeforeTheMark) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; ++trial) {
        ExtractionProgress p;
        ResetProgress(p);
        uint32_t pick = rng() % 4;
        p.total = pick == 0 ? rng() % 1001 : pick == 1 ? 1001 + rng() % 100000 : rng();
        p.done = rng() % 2 ? rng() % (p.total + 1) : rng();
        uint64_t produced = rng() % 200000;
        uint64_t mark = NextProgressMark(p, produced);
        // With total 0 no progress is shown, so the mark is not checked.
        if (p.total == 0) continue;
        ASSERT_GT(mark, produced);
        CountingHost host;
        UpdateProgress(p, &host, static_cast<uint32_t>(produced));
        uint32_t shown = p.shown;
        for (uint64_t q = produced + 1; q < mark && q < produced + 5000; ++q) {
            UpdateProgress(p, &host, static_cast<uint32_t>(q));
            ASSERT_EQ(p.shown, shown) << "total " << p.total << " done " << p.done
                                      << " produced " << produced << " at " << q;
        }
    }
}

// ---- write failures ----------------------------------------------------------------

TEST_F(DecodeLoopTest, FailedWriteStopsAtOnceWithTheSystemError) {
    Bytes data(5000, 0x42);
    EntryOptions options;
    options.failingOutput = true;
    EntryRun stored = RunEntry(kMethodLh0, data, 5000, options);
    EXPECT_TRUE(stored.result.writeFailed);
    EXPECT_EQ(stored.result.writeError, static_cast<uint32_t>(ENOSPC));
    // The 5000 bytes are copied in 2048-byte pieces, and the first write fails, so nothing counts
    // toward the CRC.
    EXPECT_EQ(stored.result.crc, 0);  // nothing was written

    const uint32_t size = 2 * kOutputChunk + 100;
    for (uint32_t i = 0; i < size; ++i) script.codes.push_back('w');
    EntryRun decoded = RunEntry(kMethodLh6, Bytes{}, size, options);
    EXPECT_TRUE(decoded.result.writeFailed);
    EXPECT_EQ(decoded.result.writeError, static_cast<uint32_t>(ENOSPC));
    EXPECT_EQ(decoded.result.crc, 0);
    // The flush starts as soon as kOutputChunk bytes are produced; the failure stops the loop
    // before it asks for the next code.
    EXPECT_EQ(script.nextCode, kOutputChunk);  // no code decoded after the failed flush

    // A small entry fails on its final flush just the same.
    script = Script();
    // Two bytes never fill a chunk, so the only write is the final flush.
    script.codes = {'a', 'b'};
    EntryRun small = RunEntry(kMethodLh5, Bytes{}, 2, options);
    EXPECT_TRUE(small.result.writeFailed);
}

// ---- the loop over the bit input ----------------------------------------------------

TEST_F(DecodeLoopTest, ReadsPastTheCompressedSizeGiveZeroBits) {
    SetMethodRoutinesForTest(kMethodLh5, &kBitLiteralRoutines);
    EntryOptions options;
    options.trailing = Text("NEXT");
    // Three literals use up the 3-byte entry; the next three read zero bits instead of the bytes
    // of "NEXT".
    EntryRun run = RunEntry(kMethodLh5, Text("abc"), 6, options);
    EXPECT_EQ(run.output, (Bytes{'a', 'b', 'c', 0, 0, 0}));
}

TEST_F(DecodeLoopTest, LargeEntriesComeThroughSmallInputBlocks) {
    SetMethodRoutinesForTest(kMethodLh5, &kBitLiteralRoutines);
    Bytes data(100000);
    // A scrambled byte pattern, so a byte read twice or skipped changes the output.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (uint32_t limit : {5u, 8u, 9u, 4096u, 0u}) {
        SCOPED_TRACE(limit);
        SetInputBlockLimitForTest(limit);
        EntryRun run = RunEntry(kMethodLh5, data, 100000);
        EXPECT_TRUE(run.output == data);
        if (limit) {
            // With a limit, each read brings at most limit bytes, so 100000 bytes take exactly
            // ceil(100000 / limit) reads; limit 0 sets no limit, and its reads are not checked.
            EXPECT_EQ(LastDecoderForTest().input.reads, (100000 + limit - 1) / limit);
        }
    }
}

TEST_F(DecodeLoopTest, MethodsWithoutADecoderAnswerNotAvailable) {
    // With every hook cleared, each method uses the routines in MethodTable; only methods whose
    // table entry has none are checked for notAvailable with empty output.
    for (uint32_t m = 1; m <= 9; ++m) SetMethodRoutinesForTest(m, nullptr);
    for (uint32_t m = 1; m <= 9; ++m) {
        if (MethodTable[m].routines) continue;
        SCOPED_TRACE(MethodTable[m].id);
        EntryRun run = RunEntry(m, Text("data"), 10);
        EXPECT_TRUE(run.result.notAvailable);
        EXPECT_TRUE(run.output.empty());
    }
}

}  // namespace
}  // namespace kivo_decode_test
