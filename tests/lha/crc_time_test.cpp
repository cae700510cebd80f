// CRC-16/ARC in each of its routines, and MS-DOS times, which the format
// library converts with a time zone its caller names (no TZ, no tzset).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lha/crc16.h"
#include "lha/header.h"
#include "lha_fixtures.h"

namespace lha_test {
namespace {

using kivo_test::Bytes;

std::unique_ptr<Crc16> Tables(BulkCrcRoutine bulk) {
    std::unique_ptr<Crc16> crc(new Crc16());
    BuildCrc16(*crc, bulk);
    return crc;
}

// Every way to compute the CRC the library offers, by name, with the
// shortest run each takes (see FastRoutineTakesShortRuns).
struct Routine {
    const char* name;
    uint16_t (*run)(const Crc16& tables, uint16_t value, const uint8_t* bytes, size_t count);
    size_t shortest;
};
const Routine kRoutines[] = {
    {"tables", [](const Crc16& t, uint16_t v, const uint8_t* b, size_t n) { return UpdateCrc(t, v, b, n); }, 0},
    {"slicing", [](const Crc16& t, uint16_t v, const uint8_t* b, size_t n) { return UpdateCrcSlicing(t.tables, v, b, n); }, 0},
    {"bitwise", [](const Crc16&, uint16_t v, const uint8_t* b, size_t n) { return UpdateCrcBitwise(v, b, n); }, 0},
    {"fast", [](const Crc16& t, uint16_t v, const uint8_t* b, size_t n) { return FastCrcRoutine()(t.tables, v, b, n); }, 64},
};

// The one that counts for data: UpdateCrc over tables with the fast routine
// for long runs.
uint16_t Fast(const Crc16& tables, const Bytes& bytes) { return UpdateCrc(tables, 0, bytes.data(), bytes.size()); }

TEST(Crc16, CheckValues) {
    std::unique_ptr<Crc16> plain = Tables(nullptr);
    struct Case {
        std::string text;
        uint16_t crc;
    } cases[] = {{"123456789", 0xBB3D}, {"abc", 0x9738}, {"", 0}, {"A", 0x30C0}};
    for (const Case& c : cases) {
        for (const Routine& r : kRoutines) {
            if (c.text.size() < r.shortest) continue;
            EXPECT_EQ(r.run(*plain, 0, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.crc)
                << r.name << " \"" << c.text << "\"";
        }
    }
}

TEST(Crc16, EveryRoutineMatchesTheBitwiseOneOnAnyLengthSplitAndStart) {
    std::unique_ptr<Crc16> plain = Tables(nullptr);
    std::unique_ptr<Crc16> fast = Tables(FastCrcRoutine());
    std::mt19937 rng(7);
    Bytes bytes = kivo_test::NoiseBytes(70016, 3);
    for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 256u, 257u, 271u, 320u, 1000u, 4099u, 65535u, 69999u}) {
        for (size_t offset : {0u, 1u, 7u}) {
            const uint8_t* start = bytes.data() + offset;
            uint16_t seed = static_cast<uint16_t>(rng());
            uint16_t expected = seed;
            {
                // The polynomial bit by bit, written here again.
                for (size_t i = 0; i < length; ++i) {
                    expected ^= start[i];
                    for (int b = 0; b < 8; ++b) expected = (expected & 1) ? static_cast<uint16_t>((expected >> 1) ^ 0xA001) : expected >> 1;
                }
            }
            for (const Routine& r : kRoutines) {
                if (length < r.shortest) continue;
                EXPECT_EQ(r.run(*plain, seed, start, length), expected) << r.name << " " << length << "+" << offset;
            }
            size_t split = rng() % (length + 1);
            uint16_t twoParts = UpdateCrc(*fast, seed, start, split);
            twoParts = UpdateCrc(*fast, twoParts, start + split, length - split);
            EXPECT_EQ(twoParts, expected) << "split at " << split << " of " << length;
        }
    }
    EXPECT_EQ(Fast(*fast, bytes), kivo_test::Crc16Arc(bytes));
}

// UpdateCrc hands the bulk routine runs of 256 bytes and more only, but
// FastCrcRoutine's result is a routine like the others: called on its own
// with fewer than 64 bytes, the carry-less version reads 64 bytes anyway
// (Crc16Clmul assumes count >= 64) and crashes or reads past the buffer.
TEST(Crc16, FastRoutineTakesShortRuns) {
    std::unique_ptr<Crc16> plain = Tables(nullptr);
    Bytes bytes = kivo_test::NoiseBytes(63, 8);
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(FastCrcRoutine()(plain->tables, 0, exact.data(), exact.size()), kivo_test::Crc16Arc(exact))
            << length;
    }
}

// ---- MS-DOS times ------------------------------------------------------------------

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
    return kivo_test::MakeDosTime(year, month, day, hour, minute, second);
}

TEST(DosTime, ConvertsWithTheTimeZoneGiven) {
    const int32_t zones[] = {0, -9 * 3600, 5 * 3600, -(5 * 3600 + 1800)};  // UTC, Tokyo, New York, India
    for (int32_t west : zones) {
        SCOPED_TRACE(west);
        EXPECT_EQ(DosTimeToUnixTime(0, west), 0) << "0 means no time at all";
        // 2000 is a leap year: March 1st follows February 29th.
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2000, 3, 1, 0, 0, 0), west), 951868800 + west);
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2000, 2, 29, 12, 0, 0), west), 951825600 + west);
        EXPECT_EQ(DosTimeToUnixTime(DosTime(1980, 1, 1, 0, 0, 0), west), 315532800 + west);
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2024, 12, 31, 23, 59, 58), west), 1735689598 + west);
        // 1900 was no leap year, 2100 is none either.
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2100, 3, 1, 0, 0, 0), west), 4107542400LL + west);
        // The seconds field counts 2-second steps.
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2021, 7, 4, 12, 30, 11), west), 1625401810 + west);
    }
}

TEST(DosTime, OddFieldsStayInRange) {
    // Month 0 counts as January.
    EXPECT_EQ(DosTimeToUnixTime(DosTime(2001, 0, 1, 0, 0, 0), 0), DosTimeToUnixTime(DosTime(2001, 1, 1, 0, 0, 0), 0));
    // Months 13 to 15 read no table entry past December.
    for (int month : {13, 14, 15}) {
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2001, month, 1, 0, 0, 0), 0),
                  DosTimeToUnixTime(DosTime(2001, 12, 1, 0, 0, 0), 0));
    }
    // The latest DOS year lies beyond 2038 and must not wrap to a negative time.
    EXPECT_EQ(DosTimeToUnixTime(DosTime(2107, 12, 31, 23, 59, 58), 0), 4354819198LL);
    // Every field at its largest, zone included.
    EXPECT_GT(DosTimeToUnixTime(0xFFFFFFFFu, 14 * 3600), 4354819198LL);
}

TEST(DosTime, HeadersTellTheirTimeByLevel) {
    EntryHeader header;
    header.dosTime = true;
    header.rawTime = DosTime(2000, 3, 1, 0, 0, 0);
    EXPECT_EQ(header.ModifiedTime(3600), 951868800 + 3600);
    header.dosTime = false;
    header.rawTime = 1234567890;
    EXPECT_EQ(header.ModifiedTime(3600), 1234567890) << "Unix times ignore the zone";
    header.rawTime = 0x80000000u;
    EXPECT_EQ(header.ModifiedTime(0), -2147483648LL) << "Unix times are signed";
}

}  // namespace
}  // namespace lha_test
