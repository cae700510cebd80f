/*
 * Turns bytes in memory into encoder streams and checks them with other LHA programs. The inputs,
 * which are hand-built edge cases sized to a window or record-like binary, go through the encoder;
 * the streams are wrapped one entry each into a level-2 archive, and each installed external
 * reader extracts that archive so that its files can be compared byte for byte with the inputs. An
 * encoder is made per call unless the caller lends one, which the caller keeps and deletes.
 */
#include "encode_support.h"

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace encode_test {

Encoded Encode(const Bytes& input, int windowBits, int effort, uint64_t giveUpAbove,
               LhEncoder* encoder, uint32_t segmentBytes) {
    // own is null when an encoder is lent; only one made here is deleted below.
    LhEncoder* own = encoder ? nullptr : NewLhEncoder();
    if (!encoder && !own) throw std::runtime_error("NewLhEncoder failed");
    // An empty vector's data() may be null, which MemorySource hands to
    // memcpy (with a count of 0, but the sanitizer still objects).
    static const uint8_t kNothing = 0;
    MemorySource source(input.empty() ? &kNothing : input.data(), input.size());
    MemorySink sink;
    LhEncodeSettings settings;
    settings.windowBits = static_cast<uint8_t>(windowBits);
    settings.effort = static_cast<uint8_t>(effort);
    settings.giveUpAbove = giveUpAbove;
    // 0 keeps the default in LhEncodeSettings.
    if (segmentBytes != 0) settings.segmentBytes = segmentBytes;
    Encoded out;
    // The stream is returned together with the result even when the status is a failure, so
    // callers can see what was written before it.
    out.result = EncodeLh(encoder ? *encoder : *own, source, sink, settings, nullptr);
    out.stream = std::move(sink.bytes);
    DeleteLhEncoder(own);
    return out;
}

// Any width other than 13 and 15 maps to -lh7-, whereas DecodeWithKivo refuses such widths.
const char* MethodId(int windowBits) {
    return windowBits == 13 ? "-lh5-" : windowBits == 15 ? "-lh6-" : "-lh7-";
}

namespace {

// Cycles through unit up to exactly total bytes, for example {1, 2} to 5 gives 1, 2, 1, 2, 1; unit
// must not be empty.
Bytes Repeat(const Bytes& unit, size_t total) {
    Bytes out;
    out.reserve(total);
    while (out.size() < total) out.push_back(unit[out.size() % unit.size()]);
    return out;
}


// Literals with Fibonacci counts, spread over the input: an unlimited
// Huffman code for them is deeper than 16.
Bytes FibonacciLiterals() {
    // 25 counts, 1, 1, 2, … up to 75025, which come to 196417 bytes in all.
    std::vector<uint32_t> counts = {1, 1};
    while (counts.size() < 25) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    Bytes out;
    std::vector<uint32_t> left = counts;
    // A fixed seed, so every run produces the same bytes.
    uint32_t x = 7;
    bool any = true;
    while (any) {
        any = false;
        for (size_t s = 0; s < left.size(); s++) {
            if (left[s] == 0) continue;
            any = true;
            // Take a few at a time, in an order that avoids long repeats.
            x = x * 1664525u + 1013904223u;
            // The top three bits give between 1 and 8 bytes, no more than what is left of that
            // symbol.
            uint32_t take = 1 + (x >> 29);
            if (take > left[s]) take = left[s];
            // Symbol s is written as byte s*7+1, so the 25 symbols are the distinct bytes 1, 8, …
            // up to 169.
            for (uint32_t k = 0; k < take; k++) out.push_back(static_cast<uint8_t>(s * 7 + 1));
            left[s] -= take;
        }
    }
    return out;
}

}  // namespace

// Each round appends one 16-byte record of four little-endian 32-bit fields; ptr grows by a
// multiple of 4 between 0 and 252 each time.
Bytes BinaryLike(size_t n) {
    Bytes out;
    uint32_t x = 0x12345, ptr = 0x400000;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        ptr += (x >> 20) & 0xFC;
        uint32_t fields[4] = {ptr, (x >> 8) & 0xFF, 0xE8000000u | (x & 0xFFF), ptr - 0x1000};
        for (uint32_t f : fields)
            for (int b = 0; b < 4; b++) out.push_back(static_cast<uint8_t>(f >> (8 * b)));
    }
    // Cuts the last record short, so that any n is possible.
    out.resize(n);
    return out;
}

std::vector<NamedInput> HardInputs(int windowBits) {
    const size_t w = size_t(1) << windowBits;
    Bytes noiseW = kivo_test::NoiseBytes(w, 11);
    Bytes twice = noiseW;
    twice.insert(twice.end(), noiseW.begin(), noiseW.end());
    Bytes atMaxLength = kivo_test::NoiseBytes(1000, 12);
    // Each pass appends the first 256 bytes again, so the input ends with five copies of a stretch
    // seen before: 1000 + 5 × 256 = 2280 bytes.
    for (int i = 0; i < 5; i++) atMaxLength.insert(atMaxLength.end(), atMaxLength.begin(), atMaxLength.begin() + 256);
    return {
        {"empty", {}},
        {"one_byte", {0x41}},
        {"two_bytes", {0x00, 0xFF}},
        {"three_same", {7, 7, 7}},
        // Four literals of equal count and no match: every code length is 2,
        // so the code-length code has a single symbol.
        {"one_code_length", {0, 1, 2, 3, 0, 2, 1, 3}},
        {"window_minus_1", kivo_test::TextLikeBytes(w - 1, 2)},
        {"window", kivo_test::TextLikeBytes(w, 3)},
        {"window_plus_1", kivo_test::TextLikeBytes(w + 1, 4)},
        {"many_codes", kivo_test::NoiseBytes(150000, 5)},   // > 65535 literals: several blocks
        {"noise", kivo_test::NoiseBytes(70000, 6)},
        {"run_of_one_byte", Bytes(600000, 0x61)},
        {"run_of_zero_then_text", kivo_test::Concat({Bytes(70000, 0), kivo_test::TextLikeBytes(9000, 7)})},
        {"pattern_2", Repeat({1, 2}, 200000)},
        {"pattern_3", Repeat({'a', 'b', 'c'}, 200001)},
        {"pattern_255", Repeat(kivo_test::NoiseBytes(255, 8), 300000)},
        {"pattern_257", Repeat(kivo_test::NoiseBytes(257, 9), 300000)},
        {"max_distance", twice},        // the second half matches exactly one window back
        {"max_length", atMaxLength},
        {"text", kivo_test::TextLikeBytes(400000, 10)},
        {"binary", BinaryLike(300000)},
        {"fibonacci_literals", FibonacciLiterals()},
        {"all_byte_values", Repeat([] { Bytes b(256); for (int i = 0; i < 256; i++) b[i] = uint8_t(i); return b; }(), 256 * 3 + 5)},
    };
}

// streams[i] belongs to originals[i]; the sizes are narrowed to 32 bits, and each entry's CRC-16
// is taken over the original bytes, not over the stream.
Bytes ArchiveOf(const std::vector<NamedInput>& originals, const std::vector<Bytes>& streams,
                const std::string& methodId) {
    Bytes archive;
    for (size_t i = 0; i < originals.size(); i++) {
        Bytes entry = kivo_test::LhaHeaderBuilder()
                          .Level(2)
                          .Method(methodId)
                          .Path(originals[i].name + ".bin")
                          .HeaderCrcExtension()
                          .OsId('U')
                          .Data(streams[i])
                          .OriginalSize(static_cast<uint32_t>(originals[i].data.size()))
                          .Crc(kivo_test::Crc16Arc(originals[i].data))
                          .Entry();
        archive.insert(archive.end(), entry.begin(), entry.end());
    }
    // A single zero byte after the entries marks the end of the archive.
    archive.push_back(0);
    return archive;
}

namespace {

struct Reader {
    const char* tool;
    std::vector<std::string> args;  // the archive's path is appended
};

const Reader kReaders[] = {
    {"lhasa", {"lhasa", "xq"}},
    {"bsdtar", {"bsdtar", "-xf"}},
    {"7zz", {"7zz", "x", "-y", "-bd"}},
    {"jlha", {"jlha", "x"}},
};

}  // namespace

void ExpectReadersExtract(const Bytes& archive, const std::vector<NamedInput>& inputs) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.tool);
        // Readers that are not installed are skipped without a failure.
        if (!kivo_test::PeerAvailable(reader.tool)) continue;
        kivo_test::TempDir dir;
        kivo_test::WriteFileBytes(dir / "test.lzh", archive);
        std::vector<std::string> argv = reader.args;
        argv.push_back((dir / "test.lzh").string());
        // Writing a placeholder file creates the out directory, which the reader then runs in.
        kivo_test::WriteFileBytes(dir / "out" / ".keep", {});
        std::string output;
        int status = kivo_test::RunCommand(argv, &output, (dir / "out").string());
        // A non-zero exit is reported, but the files the reader did extract are still compared.
        EXPECT_EQ(status, 0) << output;
        std::map<std::string, Bytes> files = kivo_test::ReadTreeFiles(dir / "out");
        for (const NamedInput& in : inputs) {
            auto it = files.find(in.name + ".bin");
            if (it == files.end()) {
                ADD_FAILURE() << reader.tool << " did not extract " << in.name;
                continue;
            }
            EXPECT_TRUE(it->second == in.data) << reader.tool << " extracted other bytes for " << in.name;
        }
    }
}

}  // namespace encode_test
