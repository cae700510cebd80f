// DecodeEntry as a whole, over every row of the method table: the stored
// copy, sizes of 0, write failures, progress, cancelling inside each
// family's run loop, streams that run out of data or claim more output than
// their data holds, output that never passes the header's size, and tables
// that start clear for every entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decode_test_support.h"
#include "lha/decode_core.h"
#include "lha/lh3.h"
#include "lha/lh_adaptive.h"
#include "lha/lh_static.h"
#include "lha/lzss.h"
#include "lha/encode/lh_encoder.h"
#include "lha_fixtures.h"

namespace lha_test {
namespace {

std::vector<const Method*> StoredMethods() {
    std::vector<const Method*> out;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (m->kind == kMethodStored) out.push_back(m);
    }
    return out;
}

std::vector<const Method*> DataMethods() {
    std::vector<const Method*> out = StoredMethods();
    for (const Method* m : DecodedMethods()) out.push_back(m);
    return out;
}

// The compressed form of data for any stored or decoded row.
Bytes Pack(const Method& m, const Bytes& data) { return m.kind == kMethodStored ? data : Compress(m, data); }

const MethodDecoder* FamilyDecoder(MethodFamily family) {
    switch (family) {
    case kFamilyStaticHuffman: return &kStaticHuffmanDecoder;
    case kFamilyLh3: return &kLh3Decoder;
    case kFamilyLh1: return &kLh1Decoder;
    case kFamilyLh2: return &kLh2Decoder;
    case kFamilyLzs: return &kLzsDecoder;
    case kFamilyLz5: return &kLz5Decoder;
    case kFamilyNone:
    case kFamilyCount: break;
    }
    return nullptr;
}

// ---- the table -------------------------------------------------------------------

TEST(MethodTable, EveryRowIsFoundByItsIdAndDecodesWhatItSays) {
    int rows = 0;
    for (const Method* m = kMethods; m->name[0]; ++m, ++rows) {
        SCOPED_TRACE(DashedId(*m));
        std::string id = DashedId(*m);
        EXPECT_EQ(FindMethod(reinterpret_cast<const uint8_t*>(id.data())), m);
        switch (m->kind) {
        case kMethodDecoded:
            EXPECT_NE(m->family, kFamilyNone);
            EXPECT_EQ(&DecoderOf(*m), FamilyDecoder(m->family));
            EXPECT_GE(m->windowBits, 11);
            EXPECT_LE(m->windowBits, 16);
            break;
        case kMethodStored:
        case kMethodDirectory:
            EXPECT_EQ(m->family, kFamilyNone);
            EXPECT_EQ(m->windowBits, 0);
            break;
        }
    }
    EXPECT_EQ(rows, 12);
    // The windows the formats define.
    const std::pair<const char*, int> windows[] = {{"lh1", 12}, {"lh2", 13}, {"lh3", 13}, {"lh4", 12}, {"lh5", 13},
                                                   {"lh6", 15}, {"lh7", 16}, {"lzs", 11}, {"lz5", 12}};
    for (const auto& [id, bits] : windows) EXPECT_EQ(MethodNamed(id).windowBits, bits) << id;
    EXPECT_EQ(MethodNamed("lh0").kind, kMethodStored);
    EXPECT_EQ(MethodNamed("lz4").kind, kMethodStored);
    EXPECT_EQ(MethodNamed("lhd").kind, kMethodDirectory);
}

// The writing side reads the same rows: what the encoder takes, what the
// writer names, what `create -m` offers.
TEST(MethodTable, TheEncoderTakesExactlyTheEncodableWindows) {
    LhEncoder* encoder = NewLhEncoder();
    ASSERT_NE(encoder, nullptr);
    std::vector<std::string> encodable;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        SCOPED_TRACE(DashedId(*m));
        EXPECT_TRUE(m->use & kDecodable);
        if (m->use & kEncodable) {
            encodable.push_back(DashedId(*m));
            EXPECT_EQ(EncodableMethod(m->kind, m->windowBits), m);
            uint8_t id[5];
            MethodId(*m, id);
            EXPECT_EQ(std::string(id, id + 5), DashedId(*m));
        }
    }
    EXPECT_EQ(encodable, (std::vector<std::string>{"-lh0-", "-lh5-", "-lh6-", "-lh7-", "-lhd-"}));
    for (int bits = 0; bits <= 17; ++bits) {
        SCOPED_TRACE(bits);
        const Method* row = EncodableMethod(kMethodDecoded, static_cast<uint8_t>(bits));
        const uint8_t data[] = {'a', 'b', 'a', 'b', 'a', 'b'};
        MemorySource source(data, sizeof data);
        DiscardSink sink;
        LhEncodeSettings settings;
        settings.windowBits = static_cast<uint8_t>(bits);
        LhEncodeResult r = EncodeLh(*encoder, source, sink, settings, nullptr);
        EXPECT_EQ(r.status == LhEncodeStatus::kBadSettings, row == nullptr);
    }
    DeleteLhEncoder(encoder);
}

TEST(MethodTable, OtherIdsAreNotFound) {
    for (const char* id : {"-lh8-", "-LH5-", "lh5--", "-lh5 ", " lh5-", "-lh5", "-lhx-", "\0lh5-", "-lz6-"}) {
        uint8_t bytes[5] = {0, 0, 0, 0, 0};
        std::memcpy(bytes, id, std::min<size_t>(5, std::strlen(id) ? std::strlen(id) : 5));
        if (id[0] == '\0') std::memcpy(bytes, "\0lh5-", 5);
        EXPECT_EQ(FindMethod(bytes), nullptr) << id;
    }
}

// ---- stored data ------------------------------------------------------------------

TEST(StoredCopy, CopiesTheDataAndLeavesTheSourceBehindIt) {
    for (const Method* m : StoredMethods()) {
        for (size_t size : {1u, 65535u, 65536u, 65537u, 300000u}) {
            SCOPED_TRACE(DashedId(*m) + " " + std::to_string(size));
            Bytes data = kivo_test::NoiseBytes(size, static_cast<uint32_t>(size));
            EngineOptions options;
            options.trailing = kivo_test::ToBytes("next entry's header");
            EngineRun run = RunEngine(*m, data, size, options);
            EXPECT_EQ(run.result.status, DecodeStatus::kOk);
            EXPECT_TRUE(SameBytes(data, run.output));
            EXPECT_EQ(run.result.crc, kivo_test::Crc16Arc(data));
            EXPECT_EQ(run.result.written, size);
            EXPECT_EQ(run.sourcePosition, size);
        }
    }
}

TEST(StoredCopy, ShortDataWritesWhatArrivedAndEndsDamaged) {
    for (const Method* m : StoredMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::NoiseBytes(70000, 3);
        EngineRun run = RunEngine(*m, data, 100000);
        EXPECT_EQ(run.result.status, DecodeStatus::kDataEnded);
        EXPECT_TRUE(SameBytes(data, run.output));
        EXPECT_EQ(run.result.written, data.size());
        EXPECT_EQ(run.result.crc, kivo_test::Crc16Arc(data));
    }
}

// ---- sizes of 0 -------------------------------------------------------------------

TEST(DecodeEntry, OriginalSizeZeroWritesNothing) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        RecordingListener listener;
        EngineOptions options;
        options.progress = &listener;
        EngineRun run = RunEngine(*m, kivo_test::ToBytes("compressed"), 0, options);
        EXPECT_EQ(run.result.status, DecodeStatus::kOk);
        EXPECT_TRUE(run.output.empty());
        EXPECT_EQ(run.result.written, 0u);
        EXPECT_EQ(run.result.crc, 0);
        EXPECT_TRUE(listener.calls.empty());
    }
}

// ---- write failures ----------------------------------------------------------------

TEST(DecodeEntry, AFailedWriteStopsWithTheSinksError) {
    for (const Method* m : DataMethods()) {
        for (size_t size : {100u, 2 * kOutputChunk + 100u}) {
            SCOPED_TRACE(DashedId(*m) + " " + std::to_string(size));
            Bytes data = kivo_test::TextLikeBytes(size, 5);
            FailingSink sink(28);  // ENOSPC
            EngineOptions options;
            options.sink = &sink;
            EngineRun run = RunEngine(*m, Pack(*m, data), size, options);
            EXPECT_EQ(run.result.status, DecodeStatus::kWriteFailed);
            EXPECT_EQ(run.result.writeError, 28u);
            EXPECT_EQ(run.result.written, 0u);
            EXPECT_EQ(run.result.crc, 0);
            EXPECT_EQ(sink.puts, 1u) << "nothing is written after the failure";
        }
    }
}

// ---- progress -----------------------------------------------------------------------

// Asking to hear after every byte, a listener hears of every code: the
// counts the per-code reference reaches after each, the last one cut at the
// entry's size.
TEST(DecodeEntry, ProgressComesAtTheCountsAskedFor) {
    for (const Method* m : DecodedMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::TextLikeBytes(20000, 9);
        Bytes stream = Compress(*m, data);
        RecordingListener listener;
        EngineOptions options;
        options.progress = &listener;
        AllWays d = DecodeAllWays(*m, stream, data.size(), options);
        ExpectAllWaysAgree(d, data.size());
        std::vector<uint64_t> expected = d.countsAfterCode;
        for (uint64_t& count : expected) count = std::min<uint64_t>(count, data.size());
        EXPECT_EQ(listener.calls, expected);
    }
    for (const Method* m : StoredMethods()) {
        SCOPED_TRACE(DashedId(*m));
        RecordingListener listener;
        EngineOptions options;
        options.progress = &listener;
        RunEngine(*m, Bytes(150000, 1), 150000, options);
        EXPECT_EQ(listener.calls, (std::vector<uint64_t>{65536, 131072, 150000}));
    }
}

// A listener that asks to hear again much later is not called before.
TEST(DecodeEntry, ProgressWaitsForTheCountTheListenerNamed) {
    for (const Method* m : DecodedMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::TextLikeBytes(700000, 10);
        RecordingListener listener;
        listener.step = 100000;
        EngineOptions options;
        options.progress = &listener;
        EngineRun run = RunEngine(*m, Compress(*m, data), data.size(), options);
        EXPECT_TRUE(SameBytes(data, run.output));
        ASSERT_GE(listener.calls.size(), 6u);
        EXPECT_LE(listener.calls[0], kMaxMatch);
        for (size_t i = 1; i < listener.calls.size(); ++i) {
            EXPECT_GE(listener.calls[i], listener.calls[i - 1] + listener.step);
            // A match may carry the count past the mark, never by more than
            // the longest match.
            EXPECT_LE(listener.calls[i], listener.calls[i - 1] + listener.step + kMaxMatch);
        }
    }
}

// ---- cancelling -------------------------------------------------------------------

// The token set from the first progress report stops each family's run loop
// (and the stored copy) at its next checkpoint: within one output chunk,
// with nothing decoded after it.
TEST(DecodeEntry, CancelStopsEveryFamilyWithinOneChunk) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        const size_t size = 3 * kOutputChunk;
        Bytes data = kivo_test::TextLikeBytes(size, 11);
        CancelToken token;
        RecordingListener listener;
        listener.token = &token;
        listener.cancelAt = 1;
        listener.step = 1;
        EngineOptions options;
        options.progress = &listener;
        options.cancel = &token;
        EngineRun run = RunEngine(*m, Pack(*m, data), size, options);
        EXPECT_EQ(run.result.status, DecodeStatus::kCancelled);
        EXPECT_EQ(listener.calls.size(), 1u) << "decoding went on after the token was set";
        EXPECT_LE(run.result.written, kOutputChunk);
        EXPECT_TRUE(IsPrefix(data, run.output));
        EXPECT_EQ(run.result.crc, kivo_test::Crc16Arc(run.output));
    }
}

// Cancelled later, after whole chunks went out: those stay written.
TEST(DecodeEntry, CancelAfterSomeChunksKeepsWhatWasWritten) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        const size_t size = 4 * kOutputChunk;
        Bytes data = kivo_test::TextLikeBytes(size, 12);
        CancelToken token;
        RecordingListener listener;
        listener.token = &token;
        listener.cancelAt = 2;
        listener.step = kOutputChunk + 1000;
        EngineOptions options;
        options.progress = &listener;
        options.cancel = &token;
        EngineRun run = RunEngine(*m, Pack(*m, data), size, options);
        EXPECT_EQ(run.result.status, DecodeStatus::kCancelled);
        ASSERT_EQ(listener.calls.size(), 2u);
        EXPECT_GT(run.result.written, 0u);
        EXPECT_LE(run.result.written, listener.calls[1]);
        EXPECT_GE(run.result.written + kOutputChunk, listener.calls[1]);
        EXPECT_TRUE(IsPrefix(data, run.output));
    }
}

TEST(DecodeEntry, ATokenSetBeforehandStopsAtTheFirstCheckpoint) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::TextLikeBytes(2 * kOutputChunk, 13);
        CancelToken token;
        token.Cancel();
        EngineOptions options;
        options.cancel = &token;
        EngineRun run = RunEngine(*m, Pack(*m, data), data.size(), options);
        EXPECT_EQ(run.result.status, DecodeStatus::kCancelled);
        EXPECT_LE(run.result.written, kOutputChunk);
    }
}

// ---- data that runs out -------------------------------------------------------------

// A few bytes that claim gigabytes: once the codes use bits the entry does
// not have, the loop stops at its next checkpoint, however much output is
// claimed. The plain transcriptions see the same overrun.
TEST(DecodeEntry, StreamsThatClaimMoreThanTheirDataStopEarly) {
    struct Claim {
        const char* name;
        uint64_t size;
    };
    const Claim claims[] = {{"4 GiB", 0xFFFFFFFFull}, {"1 TiB", 1ull << 40}};
    for (const Method* m : DecodedMethods()) {
        for (const Claim& claim : claims) {
            for (bool empty : {false, true}) {
                SCOPED_TRACE(DashedId(*m) + " claiming " + claim.name + (empty ? ", no data" : ", a short text"));
                Bytes data = kivo_test::TextLikeBytes(60, 14);
                Bytes stream = empty ? Bytes{} : Compress(*m, data);
                EXPECT_LE(stream.size(), 80u);
                EngineRun run = RunEngine(*m, stream, claim.size);
                EXPECT_EQ(run.result.status, DecodeStatus::kDataEnded);
                EXPECT_LT(run.result.written, 1u << 20);
                EXPECT_EQ(run.result.written, run.output.size());
                if (!empty) {
                    EXPECT_TRUE(IsPrefix(run.output, data));
                }
                Plain plain = PlainDecode(*m, stream, claim.size, 2u << 20);
                EXPECT_TRUE(plain.overran);
                EXPECT_TRUE(IsPrefix(plain.output, run.output));
            }
        }
    }
}

// The same for a bomb made by hand: a -lh5- block of 65536 codes that cost
// no bits each (a single 256-byte match symbol, a single position slot),
// blocks that keep coming from the zeros past the data's end.
TEST(DecodeEntry, ABombOfZeroBitCodesStopsEarly) {
    const Method& lh5 = MethodNamed("lh5");
    // One code in the first block: a 256-byte match (the only literal/length
    // symbol, 509; the only position slot, 0). The blocks after it come
    // from zero bits: 65536 literals of 0 bits each for 52 bits of header.
    Bits w;
    w.Put(1, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(509, 9).Put(0, 4).Put(0, 4);
    Bytes stream = w.Finish();
    stream.resize(28, 0);
    EngineRun run = RunEngine(lh5, stream, 0xFFFFFFFFull);
    EXPECT_EQ(run.result.status, DecodeStatus::kDataEnded);
    EXPECT_LT(run.result.written, 1u << 20);
}

// Truncated streams of every family end damaged, never complete.
TEST(DecodeEntry, TruncatedStreamsEndDamaged) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::NoiseBytes(5000, 15);
        Bytes stream = Pack(*m, data);
        for (size_t keep : {size_t(0), stream.size() / 3, stream.size() * 3 / 4}) {
            EngineRun run = RunEngine(*m, kivo_test::Truncated(stream, keep), data.size());
            EXPECT_EQ(run.result.status, DecodeStatus::kDataEnded) << "kept " << keep;
            EXPECT_LE(run.result.written, data.size());
        }
    }
}

// ---- never more than the header says -------------------------------------------------

// The last match of a stream may run past the entry's size (a damaged
// stream, or a size field that is too small): the window takes it, the
// output stops at the size.
TEST(DecodeEntry, OutputStopsAtTheOriginalSizeInsideTheLastMatch) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::TextLikeBytes(5000, 16);
        data.insert(data.end(), 400, 'r');  // the stream ends with long matches
        Bytes stream = Pack(*m, data);
        const uint64_t size = data.size() - 7;
        AllWays d;
        if (m->kind == kMethodDecoded) {
            d = DecodeAllWays(*m, stream, size);
            ExpectAllWaysAgree(d, size);
            EXPECT_GT(d.plain.output.size(), size) << "the last match goes past the size";
        } else {
            d.engine = RunEngine(*m, stream, size);
        }
        EXPECT_EQ(d.engine.result.status, DecodeStatus::kOk);
        EXPECT_EQ(d.engine.result.written, size);
        EXPECT_TRUE(SameBytes(kivo_test::Truncated(data, size), d.engine.output));
        EXPECT_EQ(d.engine.result.crc, kivo_test::Crc16Arc(d.engine.output));
    }
}

// A decoded entry leaves the source right behind its data, so that the next
// header reads from there, whatever the decoder looked ahead at.
TEST(DecodeEntry, TheSourceStandsBehindTheData) {
    for (const Method* m : DataMethods()) {
        SCOPED_TRACE(DashedId(*m));
        Bytes data = kivo_test::TextLikeBytes(3000, 17);
        Bytes stream = Pack(*m, data);
        for (uint32_t limit : {0u, 5u}) {
            EngineOptions options;
            options.blockLimit = limit;
            options.trailing = Bytes(100, 0xEE);
            EngineRun run = RunEngine(*m, stream, data.size(), options);
            EXPECT_EQ(run.result.status, DecodeStatus::kOk);
            EXPECT_TRUE(SameBytes(data, run.output));
            EXPECT_EQ(run.sourcePosition, stream.size());
        }
    }
}

// ---- entries start clear ---------------------------------------------------------------

// Whatever one entry leaves in the decoder, the next decodes as it does
// with a fresh decoder: its bytes depend on its own data only, whichever
// thread or order decodes it.
TEST(DecodeEntry, EveryEntryStartsFromClearTables) {
    // A block whose literal lengths are all 0 builds no table and decodes
    // with whatever the tables hold.
    Bits staticZero;
    staticZero.Put(300, 16).Put(0, 5).Put(0, 5).Put(510, 9).Put(0, 4).Put(0, 4);
    Bits lh3Zero;
    lh3Zero.Put(300, 16).Repeat(0, 1, 286).Put(1, 1).Repeat(0, 4, 128);
    for (const Method* m : DecodedMethods()) {
        SCOPED_TRACE(DashedId(*m));
        const bool lh3 = Id(*m) == "lh3";
        const bool staticFamily = m->family == kFamilyStaticHuffman;
        Bytes text = kivo_test::TextLikeBytes(30000, 18);
        std::vector<std::pair<std::string, Bytes>> before = {
            {"a valid entry", Compress(*m, text)},
            {"noise", kivo_test::NoiseBytes(3000, 19)},
        };
        std::vector<std::pair<std::string, Bytes>> after = {
            {"a valid entry", Compress(*m, kivo_test::TextLikeBytes(4000, 20))},
            {"noise", kivo_test::NoiseBytes(2000, 21)},
        };
        if (staticFamily) after.push_back({"a block of zero lengths", staticZero.Finish()});
        if (lh3) after.push_back({"a block of zero lengths", lh3Zero.Finish()});
        for (const auto& [afterName, second] : after) {
            EngineRun alone = RunEngine(*m, second, 20000);
            for (const auto& [beforeName, first] : before) {
                SCOPED_TRACE(afterName + " after " + beforeName);
                Decoder* decoder = NewDecoder(nullptr);
                EngineOptions shared;
                shared.decoder = decoder;
                RunEngine(*m, first, 30000, shared);
                EngineRun next = RunEngine(*m, second, 20000, shared);
                DeleteDecoder(decoder);
                EXPECT_TRUE(SameBytes(alone.output, next.output));
                EXPECT_EQ(alone.result.status, next.result.status);
            }
        }
    }
}

}  // namespace
}  // namespace lha_test
