// What the encoder tests share: running the encoder on bytes in memory,
// the inputs that break encoders, and a level-2 archive around streams so
// that other LHA programs can read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/memory_sink.h"
#include "lha/encode/lh_encoder.h"
#include "lha_fixtures.h"

namespace encode_test {

using Bytes = std::vector<uint8_t>;

struct Encoded {
    Bytes stream;
    LhEncodeResult result;
};

// Encodes with a fresh encoder unless one is given; segmentBytes 0 keeps
// the default.
Encoded Encode(const Bytes& input, int windowBits, int effort,
               uint64_t giveUpAbove = ~uint64_t(0), LhEncoder* encoder = nullptr, uint32_t segmentBytes = 0);

const char* MethodId(int windowBits);

struct NamedInput {
    std::string name;
    Bytes data;
};

// Little-endian records of counters, pointers and flags: the regular,
// wide-alphabet kind of data that executables and tables are made of.
Bytes BinaryLike(size_t n);

// The inputs that have broken encoders, sized for the window of windowBits.
std::vector<NamedInput> HardInputs(int windowBits);

// A level-2 archive with one entry per stream, named NAME.bin; every
// stream must have been made with the given method.
Bytes ArchiveOf(const std::vector<NamedInput>& originals, const std::vector<Bytes>& streams,
                const std::string& methodId);

// Each of the other LHA programs that is installed (lhasa, bsdtar, 7zz,
// jlha) extracts the archive to the inputs' bytes.
void ExpectReadersExtract(const Bytes& archive, const std::vector<NamedInput>& inputs);

}  // namespace encode_test
