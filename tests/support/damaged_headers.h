// Entries whose header the reader must refuse, each damaged in one of the
// ways the reader tells apart, with its verdict: the header tests read each
// on its own, the entry loop's tests put each between two good entries.
#pragma once

#include <vector>

#include "archive_shorthands.h"
#include "lha/header.h"
#include "lha_fixtures.h"

namespace kivo_test {

struct DamagedHeader {
    const char* what;
    Bytes entry;
    HeaderStatus status;
};

inline std::vector<DamagedHeader> DamagedHeaders() {
    auto flipped = [](Bytes entry, size_t at) {
        entry[at] ^= 0x5A;
        return entry;
    };
    Bytes level2 = LhaHeaderBuilder().Level(2).Path("bad.txt").StoredData(ToBytes("bad")).HeaderCrcExtension().Entry();
    // A level-0/1 name length byte set to the header's size h plus `past`,
    // the checksum made right again: only the length is wrong. One byte
    // past h is where a bound off by one lets the tail's offset wrap.
    auto nameLength = [](Bytes entry, int past) {
        uint32_t h = entry[0];
        entry[21] = static_cast<uint8_t>(h + past);
        uint8_t sum = 0;
        for (uint32_t i = 2; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + entry[i]);
        entry[1] = sum;
        return entry;
    };
    return {
        {"level-0 name length = header size", nameLength(Stored("bad.txt", "bad", 0), 0), HeaderStatus::kBadLayout},
        {"level-0 name length 1 past the header", nameLength(Stored("bad.txt", "bad", 0), 1),
         HeaderStatus::kBadLayout},
        {"level-1 name length 1 past the header", nameLength(Stored("bad.txt", "bad", 1), 1),
         HeaderStatus::kBadLayout},
        {"level-0 name length 2 past the header", nameLength(Stored("bad.txt", "bad", 0), 2),
         HeaderStatus::kBadLayout},
        {"level-0 checksum", flipped(Stored("bad.txt", "bad", 0), 1), HeaderStatus::kBadChecksum},
        {"level-1 checksum", flipped(Stored("bad.txt", "bad", 1), 1), HeaderStatus::kBadChecksum},
        {"level-0 byte under the checksum", flipped(Stored("bad.txt", "bad", 0), 16), HeaderStatus::kBadChecksum},
        {"level-2 header CRC", flipped(level2, 16), HeaderStatus::kBadCrc},
        {"level-0 tail of 21", LhaHeaderBuilder().Level(0).Path("bad").StoredData({1}).Tail(21).Entry(),
         HeaderStatus::kBadLayout},
        {"extension size 1", LhaHeaderBuilder().Level(2).Extension(0x01, ToBytes("n"), 1).Entry(),
         HeaderStatus::kBadLayout},
        {"level-1 extension size 2", LhaHeaderBuilder().Level(1).Extension(0x01, ToBytes("n"), 2).Entry(),
         HeaderStatus::kBadLayout},
        {"extension past the level-2 header", LhaHeaderBuilder().Level(2).Extension(0x01, ToBytes("n"), 4000).Entry(),
         HeaderStatus::kBadLayout},
        // The last extension ("n": 4 bytes) claiming a byte or two more
        // than the header holds: the room is measured from its type byte.
        {"last extension 1 byte past the level-2 header",
         LhaHeaderBuilder().Level(2).Extension(0x01, ToBytes("n"), 5).Entry(), HeaderStatus::kBadLayout},
        {"last extension 2 bytes past the level-2 header",
         LhaHeaderBuilder().Level(2).Extension(0x01, ToBytes("n"), 6).Entry(), HeaderStatus::kBadLayout},
        {"level-1 extension past the file",
         LhaHeaderBuilder().Level(1).Extension(0x01, Bytes(10, 'a'), 65535).Entry(), HeaderStatus::kTruncated},
        {"level-2 size below the fixed part", LhaHeaderBuilder().Level(2).HeaderLength(25).Entry(),
         HeaderStatus::kBadLayout},
        {"level 4", LhaHeaderBuilder().Level(4).Path("x").Entry(), HeaderStatus::kBadLayout},
        {"level-0 size below the fixed part", LhaHeaderBuilder().Level(0).Path("x").HeaderLength(19).Entry(),
         HeaderStatus::kBadLayout},
    };
}

}  // namespace kivo_test
