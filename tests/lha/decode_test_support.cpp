/*
 * Helpers for the decoder tests, working wholly in memory. Method rows are looked up in kMethods,
 * whose end is the first row with an empty name. A stream made by Compress is checked by
 * DecodeAllWays, which runs the engine's DecodeEntry, the per-code reference and the plain
 * transcription on it; ExpectAllWaysAgree then compares the three. A Decoder passed in
 * EngineOptions is only borrowed, so one decoder can carry state from entry to entry.
 * ArchiveEntries walks a whole archive with a HeaderReader, taking each entry's data from right
 * behind its header.
 */
#include "decode_test_support.h"

#include <algorithm>
#include <stdexcept>

#include "adaptive_encoder.h"
#include "adaptive_reference.h"
#include "huffman_stream_builder.h"
#include "lzss_encoder.h"
#include "base/memory_sink.h"
#include "base/platform.h"
#include "lha/decode_core.h"
#include "per_code_reference.h"
#include "reference_decoder.h"

namespace lha_test {

// Scans kMethods in table order. ADD_FAILURE records the failure first; the throw then stops the
// caller, which would otherwise go on with a bad reference.
const Method& MethodNamed(const std::string& id) {
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (Id(*m) == id) return *m;
    }
    ADD_FAILURE() << "no method " << id << " in kMethods";
    throw std::invalid_argument("no method " + id);
}

// Takes the first three characters of the name, whatever follows them.
std::string Id(const Method& method) { return std::string(method.name, 3); }

std::string DashedId(const Method& method) { return "-" + Id(method) + "-"; }

std::vector<const Method*> DecodedMethods() {
    std::vector<const Method*> out;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (m->kind == kMethodDecoded) out.push_back(m);
    }
    return out;
}

// The trailing bytes go into the source, but the entry size passed to DecodeEntry is
// compressed.size() alone. A decoder that reads past its data would therefore see the next entry's
// bytes, and sourcePosition would show it.
EngineRun RunEngine(const Method& method, const Bytes& compressed, uint64_t originalSize,
                    const EngineOptions& options) {
    Bytes file = compressed;
    file.insert(file.end(), options.trailing.begin(), options.trailing.end());
    MemorySource source(Start(file), file.size());
    // A decoder made here is deleted on return. A caller's decoder is left alive for the next
    // entry.
    Decoder* decoder = options.decoder ? options.decoder : NewDecoder(nullptr);
    if (!decoder) throw std::bad_alloc();
    decoder->blockLimitForTest = options.blockLimit;
    MemorySink own;
    ByteSink& sink = options.sink ? *options.sink : own;
    EngineRun run;
    run.result = DecodeEntry(*decoder, method, source, compressed.size(), originalSize, sink, options.cancel,
                             options.progress);
    run.blockReads = decoder->input.reads;
    run.sourcePosition = source.Position();
    // Only the internal sink is copied out. When options.sink is set, output stays empty, and the
    // caller reads the bytes from its own sink.
    run.output = own.bytes;
    if (!options.decoder) DeleteDecoder(decoder);
    return run;
}

// Chooses the encoder by family. Static Huffman rows get a window of 1 << windowBits, so 8192 for
// windowBits 13. lh3 always gets 8192.
Bytes Compress(const Method& method, const Bytes& data) {
    const std::string id = Id(method);
    if (method.family == kFamilyStaticHuffman) {
        return huffman_stream::EncodeStatic(huffman_stream::Tokenize(data, 1u << method.windowBits, 256), method.windowBits);
    }
    if (method.family == kFamilyLh3) return huffman_stream::EncodeLh3(huffman_stream::Tokenize(data, 8192, 287));
    if (method.family == kFamilyLh1 || method.family == kFamilyLh2) {
        return kivo_reference::CompressAdaptive(id, data);
    }
    if (method.family == kFamilyLzs || method.family == kFamilyLz5) return kivo_reference::CompressLzss(id, data);
    throw std::invalid_argument("no test encoder for " + id);
}

Plain PlainDecode(const Method& method, const Bytes& compressed, uint64_t originalSize, uint64_t limit) {
    Plain p;
    const std::string id = Id(method);
    if (method.family == kFamilyStaticHuffman || method.family == kFamilyLh3) {
        // LastDecodeOverran is read right after Decode, so it reports this call's overrun.
        p.output = reference::Decode(id, compressed, originalSize, limit);
        p.overran = reference::LastDecodeOverran();
    } else {
        kivo_reference::ReferenceResult r = kivo_reference::ReferenceDecode(id, compressed, originalSize, limit);
        p.output = r.output;
        p.overran = r.overran;
    }
    return p;
}

AllWays DecodeAllWays(const Method& method, const Bytes& compressed, uint64_t originalSize,
                      const EngineOptions& options) {
    AllWays d;
    d.engine = RunEngine(method, compressed, originalSize, options);
    // The per-code reference runs with no output limit and with the engine's block limit. The
    // plain transcription runs with its default limit.
    per_code::Result r = per_code::Decode(method, compressed, originalSize, UINT64_MAX, options.blockLimit);
    d.perCode.output = r.output;
    d.perCode.overran = r.overran;
    d.countsAfterCode = r.countsAfterCode;
    d.plain = PlainDecode(method, compressed, originalSize);
    return d;
}

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    // The four-iterator mismatch stops at the shorter end. For {1,2,3} against {1,2}, at is 2.
    size_t at = static_cast<size_t>(
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                         << ", first difference at " << at;
}

::testing::AssertionResult IsPrefix(const Bytes& whole, const Bytes& part) {
    // The size check comes first, so std::equal never reads past the end of whole.
    if (part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin())) {
        return ::testing::AssertionSuccess();
    }
    size_t at = static_cast<size_t>(
        std::mismatch(part.begin(), part.end(), whole.begin(), whole.end()).first - part.begin());
    return ::testing::AssertionFailure() << part.size() << " bytes are not a prefix of " << whole.size()
                                         << ", first difference at " << at;
}

// The two references must agree with each other before the engine is judged. Their output keeps
// the last match whole and can run past originalSize. So the engine is held to a prefix when the
// stream overran, and otherwise to exactly originalSize bytes of that output.
void ExpectAllWaysAgree(const AllWays& d, uint64_t originalSize) {
    EXPECT_TRUE(SameBytes(d.plain.output, d.perCode.output)) << "per-code reference and plain transcription";
    EXPECT_EQ(d.plain.overran, d.perCode.overran) << "per-code reference and plain transcription";
    const EngineRun& e = d.engine;
    EXPECT_EQ(e.result.written, e.output.size());
    EXPECT_EQ(e.result.crc, kivo_test::Crc16Arc(e.output));
    EXPECT_LE(e.output.size(), originalSize);
    if (d.plain.overran) {
        EXPECT_EQ(e.result.status, DecodeStatus::kDataEnded) << "run loop";
        EXPECT_TRUE(IsPrefix(d.plain.output, e.output)) << "run loop";
        return;
    }
    EXPECT_EQ(e.result.status, DecodeStatus::kOk) << "run loop";
    Bytes expected = kivo_test::Truncated(d.plain.output, static_cast<size_t>(originalSize));
    EXPECT_EQ(e.output.size(), originalSize);
    EXPECT_TRUE(SameBytes(expected, e.output)) << "run loop";
}

std::vector<ArchiveEntry> ArchiveEntries(const Bytes& archive) {
    std::vector<ArchiveEntry> entries;
    MemorySource source(Start(archive), archive.size());
    HeaderReader reader;
    NameRules rules = {kCodePageUtf8, nullptr};
    for (;;) {
        ArchiveEntry e;
        // Each header is read from where the previous entry's data ended.
        HeaderStatus status = reader.Read(source, &rules, e.header);
        if (status == HeaderStatus::kEnd) break;
        if (status != HeaderStatus::kEntry) {
            ADD_FAILURE() << "header " << entries.size() << " does not read: status " << static_cast<int>(status);
            break;
        }
        // FindMethod gives null for an id kMethods does not list. The entry is still collected.
        e.method = FindMethod(e.header.method);
        e.data.resize(static_cast<size_t>(e.header.compressedSize));
        size_t got = 0;
        // Read may deliver fewer bytes than asked, so the loop keeps reading until the data is
        // full. It stops early when Read returns 0 or less.
        while (got < e.data.size()) {
            int32_t n = source.Read(e.data.data() + got, static_cast<uint32_t>(e.data.size() - got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // A short entry is recorded as a failure but still kept, holding as many bytes as arrived.
        if (got != e.data.size()) ADD_FAILURE() << "entry " << entries.size() << " has less data than it says";
        entries.push_back(e);
    }
    return entries;
}

std::u16string PathOf(const EntryHeader& header) { return std::u16string(header.path.Text()); }

}  // namespace lha_test
