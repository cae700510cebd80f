/*
 * Tests the engine's checksum, DOS time conversion and extraction progress helpers. The Crc16
 * tests compare the table-driven UpdateCrc, and the optional fast routine, with a bit-at-a-time
 * reference, including checksums fed in two pieces. The DosTime tests pack calendar fields into
 * the DOS date and time layout. They check the Unix seconds that DosTimeToUnixTime returns under
 * several TZ values set through ScopedTimeZone. The Progress tests drive UpdateProgress on an
 * ExtractionProgress and read the positions a RecordingHost received.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "extract/progress.h"
#include "lha/crc16.h"
#include "lha/header.h"
#include "recording_host.h"

namespace {

// The table is built before each use, then the checksum runs from a start value of 0.
uint16_t Crc(const std::string& text) {
    BuildCrcTable();
    return UpdateCrc(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Bit by bit, straight from the polynomial, to check the table-driven code.
uint16_t SlowCrc(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        // Reflected CRC-16: 0xA001 is the bit-reversed form of the polynomial 0x8005, and each
        // byte is shifted out lowest bit first.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Runs DosTimeToUnixTime under a fixed time zone.
class ScopedTimeZone {
public:
    // TZ is saved if it is set, so the destructor can put back the same value or remove it. tzset
    // makes the C library reread the variable after each change.
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_;
    std::string old_;
};

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
    // The date goes in the high 16 bits: years since 1980 from bit 9, the month from bit 5, the
    // day in the low 5 bits. For example, 1980-01-01 gives date (1 << 5) | 1 = 33, so the whole
    // value is 0x00210000.
    uint32_t date = ((year - 1980) << 9) | (month << 5) | day;
    // Seconds are stored in 2-second steps, so 58 becomes 29 and an odd second is lost.
    uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
    return (date << 16) | time;
}

}  // namespace

TEST(Crc16, CheckValues) {
    // 0xBB3D is the usual check value of this reflected CRC-16 over the nine digits. Empty input
    // leaves the start value 0.
    EXPECT_EQ(Crc("123456789"), 0xBB3D);
    EXPECT_EQ(Crc("abc"), 0x9738);
    EXPECT_EQ(Crc(""), 0);
}

TEST(Crc16, TableMatchesBitwiseOnAnyLengthAndSplit) {
    BuildCrcTable();
    std::mt19937 rng(7);
    for (int length : {1, 7, 8, 9, 15, 16, 17, 1000, 4099}) {
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // split ranges over 0 to length inclusive, so either part may be empty.
        size_t split = rng() % (bytes.size() + 1);
        uint16_t crc = UpdateCrc(0, bytes.data(), split);
        crc = UpdateCrc(crc, bytes.data() + split, bytes.size() - split);
        EXPECT_EQ(crc, SlowCrc(bytes)) << "length " << length;
    }
}

TEST(Crc16, FastRoutineMatchesBitwise) {
    // The test is skipped when EnableFastCrc reports that carry-less multiplication is not
    // available.
    if (!EnableFastCrc()) GTEST_SKIP() << "no carry-less multiplication on this processor";
    std::mt19937 rng(11);
    // 70016 bytes cover the longest slice plus the largest offset: 69999 + 7 = 70006.
    std::vector<uint8_t> bytes(70016);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Lengths at and just past 256 up to almost 70000, each at offsets 0, 1 and 7, and each
    // checked from a random nonzero start value.
    for (size_t length : {256u, 257u, 271u, 320u, 1000u, 4096u, 65535u, 69999u}) {
        for (size_t offset : {0u, 1u, 7u}) {
            std::vector<uint8_t> slice(bytes.begin() + offset, bytes.begin() + offset + length);
            uint16_t start = static_cast<uint16_t>(rng());
            uint16_t expected = start;
            for (uint8_t b : slice) {
                expected ^= b;
                for (int i = 0; i < 8; ++i) expected = (expected & 1) ? (expected >> 1) ^ 0xA001 : expected >> 1;
            }
            EXPECT_EQ(UpdateCrc(start, bytes.data() + offset, length), expected) << length << "+" << offset;
        }
    }
    std::string digits(300, '1');
    EXPECT_EQ(UpdateCrc(0, reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
              SlowCrc(std::vector<uint8_t>(digits.begin(), digits.end())));
    SetBulkCrcRoutine(nullptr);
}

TEST(DosTime, ConvertsWithTheStandardTimeOffset) {
    struct Case {
        const char* tz;
        int32_t west;  // seconds west of UTC
    } zones[] = {{"UTC0", 0}, {"JST-9", -9 * 3600}, {"EST5EDT", 5 * 3600}};
    for (const Case& zone : zones) {
        ScopedTimeZone scoped(zone.tz);
        SCOPED_TRACE(zone.tz);
        // A raw value of 0 gives 0 in every zone, with no offset added.
        EXPECT_EQ(DosTimeToUnixTime(0), 0);
        // 2000 is a leap year: March 1st follows February 29th.
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2000, 3, 1, 0, 0, 0)), 951868800 + zone.west);
        // 315532800 is 1980-01-01 00:00 UTC. The zone's standard offset west is added, so JST-9
        // gives 9 hours less.
        EXPECT_EQ(DosTimeToUnixTime(DosTime(1980, 1, 1, 0, 0, 0)), 315532800 + zone.west);
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2024, 12, 31, 23, 59, 58)), 1735689598 + zone.west);
        // Daylight saving is not taken into account, even in summer.
        EXPECT_EQ(DosTimeToUnixTime(DosTime(2021, 7, 4, 12, 30, 10)), 1625401810 + zone.west);
    }
}

TEST(DosTime, OddFieldsStayInRange) {
    ScopedTimeZone scoped("UTC0");
    // Month 0 counts as January.
    EXPECT_EQ(DosTimeToUnixTime(DosTime(2001, 0, 1, 0, 0, 0)),
              DosTimeToUnixTime(DosTime(2001, 1, 1, 0, 0, 0)));
    // Months 13 to 15 read no table entry past December.
    EXPECT_EQ(DosTimeToUnixTime(DosTime(2001, 15, 1, 0, 0, 0)),
              DosTimeToUnixTime(DosTime(2001, 12, 1, 0, 0, 0)));
    // The latest DOS year lies beyond 2038 and must not wrap to a negative time.
    EXPECT_EQ(DosTimeToUnixTime(DosTime(2107, 12, 31, 23, 59, 58)), 4354819198LL);
}

TEST(Progress, PositionRules) {
    struct Case {
        uint32_t total, done, produced, expected;
    } cases[] = {
        {1000, 0, 500, 50},      // 1000 takes the small-archive rule
        {5000, 2000, 500, 50},   // 2500 / (5000 / 100)
        {1099, 0, 1099, 109},    // the truncated divisor lets it pass 100
        {1, 0, 1, 100},
        {4294967295u, 0, 42949671, 0},
    };
    // Traces: 1099 / 100 truncates to 10, and 1099 / 10 gives 109. 4294967295 / 100 truncates to
    // 42949672, and 42949671 produced is one short of it, so the position stays 0.
    for (const Case& c : cases) {
        ExtractionProgress progress;
        ResetProgress(progress);
        progress.total = c.total;
        progress.done = c.done;
        progress.shown = 0xFFFFFFFF;  // force a report
        RecordingHost host;
        UpdateProgress(progress, &host, c.produced);
        // Each call must make exactly one report, since shown cannot equal any real position.
        ASSERT_EQ(host.positions.size(), 1u);
        EXPECT_EQ(host.positions[0], c.expected) << c.total << " " << c.done << " " << c.produced;
    }
}

TEST(Progress, ReportsOnlyChangesAndNothingWithoutTotal) {
    ExtractionProgress progress;
    ResetProgress(progress);
    RecordingHost host;
    // Before total is set, nothing is reported.
    UpdateProgress(progress, &host, 123);
    EXPECT_TRUE(host.positions.empty());

    progress.total = 200;
    // Repeated values bring no new report; only a changed position reaches the host.
    for (uint32_t n : {1u, 1u, 2u, 3u, 4u, 4u, 200u, 200u}) UpdateProgress(progress, &host, n);
    EXPECT_EQ(host.positions, (std::vector<uint32_t>{1, 2, 100}));
}

TEST(Progress, AbortFlagGoesDownOnce) {
    ExtractionProgress progress;
    ResetProgress(progress);
    // After ResetProgress, continuing is allowed; one RequestAbort turns it off for good.
    EXPECT_TRUE(ContinueRequested(progress));
    RequestAbort(progress);
    EXPECT_FALSE(ContinueRequested(progress));
}
