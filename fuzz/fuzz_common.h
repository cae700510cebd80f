// What the fuzz targets share: the input read from memory, output collected
// in memory, and a CRC-16 of their own. No files: every input runs on the
// bytes libFuzzer hands over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/memory_sink.h"
#include "lha/method.h"

namespace kivo_fuzz {

// CRC-16/ARC one bit at a time, independent of the engine's tables.
inline uint16_t BitwiseCrc16(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// The row of the method table with this id ("lh5"); aborts when there is none.
inline const Method& MethodNamed(const char* id) {
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (std::memcmp(m->name, id, 3) == 0) return *m;
    }
    fprintf(stderr, "no method %s in the table\n", id);
    abort();
}

// The ids of a decoder family's methods, by the family number the build
// gives each decoder fuzzer (see CMakeLists.txt), and the fuzzer's folder.
struct Family {
    const char* folder;
    const char* ids[4];
    int count;
};
inline const Family* Families() {
    static const Family families[] = {
        {"static_huffman", {"lh4", "lh5", "lh6", "lh7"}, 4},
        {"lh3", {"lh3"}, 1},
        {"adaptive", {"lh1", "lh2"}, 2},
        {"lzss", {"lzs", "lz5"}, 2},
    };
    return families;
}
static const int kFuzzFamilyCount = 4;

}  // namespace kivo_fuzz
