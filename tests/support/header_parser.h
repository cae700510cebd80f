// The tests' own reader of level-2 headers, written apart from the engine's
// (src/lha/header.cpp) so that what the writer puts in a header is checked
// by something that does not share its mistakes, and so that tests can see
// every extension, which the engine's reader keeps to itself. The one header
// parser of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lha_fixtures.h"

namespace kivo_test {

// One extension of a parsed header.
struct Extension {
    uint8_t type;
    Bytes data;
};

// An entry as the tests read it: the base fields and every extension, in
// order, with the header CRC checked here.
struct ParsedEntry {
    std::string method;
    uint64_t compressedSize = 0;
    uint64_t originalSize = 0;
    uint32_t time = 0;
    uint8_t attribute = 0;
    uint8_t level = 0;
    uint16_t crc = 0;
    uint8_t osId = 0;
    bool headerCrcOk = false;
    std::vector<Extension> extensions;
    Bytes data;  // compressed bytes

    const Extension* Find(uint8_t type) const;
    // The path from the UTF-16 extensions when present, else the narrow ones
    // read as UTF-8 (only meaningful for plain ASCII and UTF-8 names).
    std::string Utf8Path() const;
};

// Reads the level-2 header at `header` (`available` bytes from there on):
// its size, or 0 when it is cut short or malformed (a test failure).
size_t ParseLevel2Header(const uint8_t* header, size_t available, ParsedEntry& entry);

// Parses a whole archive of level-2 headers; failures are test failures.
std::vector<ParsedEntry> ParseArchive(const Bytes& archive);

}  // namespace kivo_test
