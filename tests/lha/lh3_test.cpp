// -lh3- blocks with a single position code, whose value takes 7 bits (the
// 13 bits of the window less the 6 sent after every code), checked on a
// hand-made block and on archives the Java library writes, which are the
// independent reference for -lh3- (lhasa refuses the method); and round
// trips of data that makes single-code blocks, for every method the Java
// library writes and every method our test encoders write.
#include <gtest/gtest.h>

#include <string>

#include "decode_test_support.h"
#include "lha/decode_core.h"
#include "lha_fixtures.h"
#include "huffman_stream_builder.h"

namespace lha_test {
namespace {

TEST(Lh3, ASinglePositionCodeTakesSevenBits) {
    // Characters: 'a' and 'b' of 2 bits (10, 11), symbol 259 (a 6-byte
    // match) of 1 bit (0). Positions: lengths 1, 1, 1 and then the one code.
    std::vector<huffman_stream::Token> tokens;
    uint32_t state = 12345;
    for (int i = 0; i < 200; ++i) {
        state = state * 1103515245u + 12345u;
        tokens.push_back({0, static_cast<uint8_t>((state >> 16) & 1 ? 'b' : 'a'), 0});
    }
    for (uint32_t k : {1u, 0u, 1u}) {
        for (uint32_t low : {0u, 36u, 63u}) tokens.push_back({6, 0, k * 64 + low + 1});
    }
    tokens.push_back({0, 'b', 0});
    for (uint32_t k : {0u, 1u, 127u}) {
        SCOPED_TRACE(k);
        std::vector<huffman_stream::Token> block = tokens;
        for (auto& t : block) {
            if (t.length) t.distance = k * 64 + ((t.distance - 1) & 63) + 1;
        }
        Bits bits;
        bits.Put(static_cast<uint32_t>(block.size()), 16);
        for (uint32_t i = 0; i < 286; ++i) {
            if (i == 'a' || i == 'b') {
                bits.Put(1, 1).Put(1, 4);  // length 2
            } else if (i == 259) {
                bits.Put(1, 1).Put(0, 4);  // length 1
            } else {
                bits.Put(0, 1);
            }
        }
        bits.Put(1, 1).Repeat(1, 4, 3).Put(k, 7);
        for (const auto& t : block) {
            if (t.length == 0) {
                bits.Put(t.literal == 'a' ? 2 : 3, 2);
            } else {
                bits.Put(0, 1).Put((t.distance - 1) & 63, 6);
            }
        }
        Bytes expected = huffman_stream::Replay(block);
        AllWays d = DecodeAllWays(MethodNamed("lh3"), bits.Finish(), expected.size());
        EXPECT_TRUE(SameBytes(expected, d.engine.output));
        EXPECT_EQ(d.engine.result.status, DecodeStatus::kOk);
        ExpectAllWaysAgree(d, expected.size());
    }
}

// Data whose blocks need one code only: runs of one byte (one distance)
// and runs of a short pattern.
std::vector<std::pair<std::string, Bytes>> RunData() {
    auto pattern = [](const std::string& p, size_t n) {
        Bytes out;
        while (out.size() < n) out.insert(out.end(), p.begin(), p.end());
        out.resize(n);
        return out;
    };
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 1000 + 37 * i, static_cast<uint8_t>("xy\0 "[i % 4]));
    return {
        {"20000 identical bytes", Bytes(20000, 'x')},
        {"300000 zeros", Bytes(300000, 0)},
        {"ab repeated", pattern("ab", 20000)},
        {"abc repeated", pattern("abc", 21000)},
        {"a short sentence repeated", pattern("to be or not to be, ", 50000)},
        {"runs of a few bytes", runs},
    };
}

struct JavaRuns {
    std::vector<std::pair<std::string, Bytes>> data;
    Bytes archive;
    std::vector<std::string> methods;  // dashed ids, one per entry group
};

// Every method the Java library writes, but -lh2-: its -lh2- is no
// reference (it misreads an archive made on Windows).
const JavaRuns& JavaRunArchive() {
    static JavaRuns set = [] {
        JavaRuns s;
        s.data = RunData();
        std::vector<kivo_test::JavaEntry> entries;
        for (const Method* m = kMethods; m->name[0]; ++m) {
            if (m->kind == kMethodDirectory || Id(*m) == "lh2") continue;
            s.methods.push_back(DashedId(*m));
            for (size_t i = 0; i < s.data.size(); ++i) {
                kivo_test::JavaEntry e;
                e.name = Id(*m) + "_" + std::to_string(i);
                e.data = s.data[i].second;
                e.method = DashedId(*m);
                entries.push_back(e);
            }
        }
        s.archive = kivo_test::JavaArchive(entries);
        return s;
    }();
    return set;
}

TEST(Lh3, JavaArchivesOfRunsDecodeToTheirData) {
    KIVO_SKIP_WITHOUT_JAVA();
    const JavaRuns& set = JavaRunArchive();
    std::vector<ArchiveEntry> entries = ArchiveEntries(set.archive);
    ASSERT_EQ(entries.size(), set.methods.size() * set.data.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        const ArchiveEntry& e = entries[k];
        const auto& [name, data] = set.data[k % set.data.size()];
        SCOPED_TRACE(set.methods[k / set.data.size()] + " " + name);
        ASSERT_NE(e.method, nullptr);
        ASSERT_EQ(DashedId(*e.method), set.methods[k / set.data.size()]);
        ASSERT_EQ(e.header.originalSize, data.size());
        if (e.method->kind == kMethodDecoded) {
            AllWays d = DecodeAllWays(*e.method, e.data, data.size());
            ExpectAllWaysAgree(d, data.size());
        }
        EngineRun run = RunEngine(*e.method, e.data, data.size());
        EXPECT_EQ(run.result.status, DecodeStatus::kOk);
        EXPECT_TRUE(SameBytes(data, run.output));
        EXPECT_EQ(run.result.crc, e.header.crc);
    }
}

// The Java library's own reader on its -lh3- archive, as a second opinion
// on the data: jlha (Debian jlha-utils) extracts what we extract.
TEST(Lh3, JlhaExtractsWhatWeExtract) {
    KIVO_SKIP_WITHOUT_JAVA();
    if (!kivo_test::ToolAvailable("jlha")) KIVO_SKIP_MISSING("jlha is not installed (Debian package jlha-utils)");
    std::vector<kivo_test::JavaEntry> entries;
    for (const auto& [name, data] : RunData()) {
        kivo_test::JavaEntry e;
        e.name = "run" + std::to_string(entries.size()) + ".bin";
        e.data = data;
        e.method = "-lh3-";
        entries.push_back(e);
    }
    Bytes archive = kivo_test::JavaArchive(entries);
    kivo_test::TempDir dir;
    kivo_test::WriteFileBytes(dir / "runs.lzh", archive);
    std::string log;
    kivo_test::WriteFileBytes(dir / "out" / ".keep", Bytes{});
    ASSERT_EQ(kivo_test::RunCommand({"jlha", "xq", (dir / "runs.lzh").string()}, &log, (dir / "out").string()), 0) << log;
    std::vector<ArchiveEntry> ours = ArchiveEntries(archive);
    ASSERT_EQ(ours.size(), entries.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EngineRun run = RunEngine(*ours[i].method, ours[i].data, ours[i].header.originalSize);
        EXPECT_EQ(run.result.status, DecodeStatus::kOk);
        EXPECT_TRUE(SameBytes(kivo_test::ReadFileBytes(dir / "out" / entries[i].name), run.output));
        EXPECT_TRUE(SameBytes(entries[i].data, run.output));
    }
}

TEST(SingleCodeBlocks, RunsRoundTripThroughOurEncoders) {
    for (const Method* m : DecodedMethods()) {
        for (const auto& [name, data] : RunData()) {
            SCOPED_TRACE(DashedId(*m) + " " + name);
            AllWays d = DecodeAllWays(*m, Compress(*m, data), data.size());
            EXPECT_TRUE(SameBytes(data, d.engine.output));
            ExpectAllWaysAgree(d, data.size());
        }
    }
}

}  // namespace
}  // namespace lha_test
