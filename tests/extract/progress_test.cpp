// The stub's percentage against a model that counts instead of dividing,
// with totals past what 32 bits hold.
#include <gtest/gtest.h>

#include <vector>

#include "extract/progress.h"
#include "wide_text.h"

namespace {

typedef unsigned __int128 Wide;

// The position by counting whole hundredths (or, for small totals, whole
// hundredfolds) that fit in `done`.
uint64_t ModelPosition(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    // Count in strides so that large positions do not take long, then one by one.
    uint64_t position = 0;
    if (total > 1000) {
        Wide step = total / 100;
        for (uint64_t stride = uint64_t(1) << 62; stride > 0; stride >>= 1) {
            while (Wide(position + stride) * step <= done) position += stride;
        }
    } else {
        for (uint64_t stride = uint64_t(1) << 62; stride > 0; stride >>= 1) {
            while (Wide(position + stride) * total <= Wide(done) * 100) position += stride;
        }
    }
    return position;
}

// The smallest count above `done` whose position differs, by searching.
uint64_t ModelNext(uint64_t done, uint64_t total) {
    uint64_t here = ModelPosition(done, total);
    uint64_t low = done + 1;
    uint64_t high = done + total + 1;  // a whole total further on, the position has moved
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (ModelPosition(middle, total) != here) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

void Check(uint64_t done, uint64_t total) {
    uint64_t position = ModelPosition(done, total);
    ASSERT_EQ(PercentPosition(done, total), position) << done << " of " << total;
    ASSERT_EQ(NextPercentChange(done, total), ModelNext(done, total)) << done << " of " << total;
}

}  // namespace

TEST(Progress, SmallTotalsEveryCount) {
    for (uint64_t total = 1; total <= 1001; total += (total < 120 ? 1 : 97)) {
        for (uint64_t done = 0; done <= total + total / 10 + 2; ++done) {
            Check(done, total);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(PercentPosition(total, total), total > 1000 ? total / (total / 100) : 100u) << total;
    }
}

TEST(Progress, LargeTotalsAroundEveryStepAndPast4GiB) {
    const uint64_t k4G = uint64_t(1) << 32;
    const uint64_t totals[] = {1001, 1099, 123457, k4G - 1, k4G, k4G + 1, 5 * (k4G + 7), 4700000000ull,
                               (uint64_t(1) << 40) + 12345, uint64_t(1) << 62};
    uint32_t seed = 99;
    for (uint64_t total : totals) {
        uint64_t step = total / 100;
        std::vector<uint64_t> dones = {0, 1, total - 1, total, total + 1, k4G - 1, k4G, k4G + 1};
        for (uint64_t k = 1; k <= 101; k += 10) {
            dones.push_back(k * step - 1);
            dones.push_back(k * step);
            dones.push_back(k * step + 1);
        }
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1664525u + 1013904223u;
            dones.push_back(static_cast<uint64_t>(static_cast<Wide>(total) * seed >> 32));
        }
        for (uint64_t done : dones) {
            if (done > total + step) continue;
            Check(done, total);
            if (HasFatalFailure()) return;
        }
        EXPECT_GE(PercentPosition(total, total), 100u) << total;
    }
}

TEST(Progress, NothingToCountStaysAtZero) {
    EXPECT_EQ(PercentPosition(0, 0), 0u);
    EXPECT_EQ(PercentPosition(12345, 0), 0u);
    // Nobody need ask again.
    EXPECT_EQ(NextPercentChange(0, 0), ~uint64_t(0));
}

TEST(Progress, HalfOfFiveGiBIsFifty) {
    // What a 32-bit count would get wrong: both numbers past 4 GiB.
    const uint64_t total = 5ull << 30;
    EXPECT_EQ(PercentPosition(total / 2, total), 50u);
    EXPECT_EQ(PercentPosition(total - total / 100, total), 99u);
}

// The stub's sizes: three digits at most, the unit changing at 1000 of the
// one below, cut and never rounded up (a free space must not read as more
// than there is), and the largest counts still in a unit.
TEST(Progress, SizesReadInTheirUnitWithThreeDigits) {
    const struct {
        uint64_t bytes;
        const char16_t* shown;
    } kCases[] = {
        {0, u"0 B"},
        {999, u"999 B"},
        {1000, u"0.97 KB"},
        {1024, u"1.00 KB"},
        {1535, u"1.49 KB"},
        {10 * 1024 + 1023, u"10.9 KB"},
        {999 * 1024 + 1023, u"999 KB"},
        {1000 * 1024, u"0.97 MB"},
        {6199634, u"5.91 MB"},
        {(1ull << 50) + 5, u"1.00 PB"},
        {5ull << 30, u"5.00 GB"},
        {~0ull, u"16383 PB"},
    };
    for (const auto& c : kCases) {
        WideString shown;
        FormatByteSize(c.bytes, shown);
        EXPECT_EQ(Str(shown), c.shown) << c.bytes;
    }
}
