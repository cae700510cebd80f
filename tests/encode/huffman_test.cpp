// Code lengths: never longer than 16 bits, always a complete code (LHA
// readers refuse a table whose codes do not fill the code space), and no
// worse than a plain Huffman code when the limit does not bite.
#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "lha/encode/huffman.h"

namespace {

using lh_encode::BuildCodeLengths;
using lh_encode::MakeCanonicalCodes;

uint64_t CodeSpace(const std::vector<uint8_t>& lengths, int maxLength) {
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l) sum += uint64_t(1) << (maxLength - l);
    return sum;
}

uint64_t Cost(const std::vector<uint32_t>& freq, const std::vector<uint8_t>& lengths) {
    uint64_t c = 0;
    for (size_t i = 0; i < freq.size(); i++) c += uint64_t(freq[i]) * lengths[i];
    return c;
}

// Total bits of the best code no longer than maxLength, by package-merge:
// the cost is the weight of the 2n - 2 lightest items at the top level.
uint64_t OptimalLimitedCost(const std::vector<uint32_t>& freq, int maxLength) {
    std::vector<uint64_t> leaves;
    for (uint32_t f : freq)
        if (f) leaves.push_back(f);
    if (leaves.size() < 2) return 0;
    std::sort(leaves.begin(), leaves.end());
    std::vector<uint64_t> items = leaves;
    for (int level = 1; level < maxLength; level++) {
        std::vector<uint64_t> packages;
        for (size_t i = 0; i + 1 < items.size(); i += 2) packages.push_back(items[i] + items[i + 1]);
        items.clear();
        std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(), std::back_inserter(items));
    }
    uint64_t cost = 0;
    for (size_t i = 0; i < 2 * leaves.size() - 2; i++) cost += items[i];
    return cost;
}

struct Case {
    const char* name;
    std::vector<uint32_t> freq;
    int maxLength;
};

std::vector<uint32_t> Fibonacci(int n, uint32_t scale = 1) {
    std::vector<uint32_t> f = {scale, scale};
    while (int(f.size()) < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    return f;
}

std::vector<uint32_t> Scattered(int n, uint32_t seed) {
    std::vector<uint32_t> f(n);
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        f[i] = (seed >> 16) % 7 == 0 ? 0 : 1u << ((seed >> 8) % 17);
    }
    return f;
}

std::vector<Case> Cases() {
    std::vector<uint32_t> fib510 = Fibonacci(30);
    fib510.resize(510, 1);  // deep spine plus a flat tail of rare symbols
    std::vector<uint32_t> twoSkewed(19, 0);
    twoSkewed[4] = 1;
    twoSkewed[18] = 1000000;
    return {
        {"fibonacci_30_symbols", Fibonacci(30), 16},
        {"fibonacci_spine_with_510_symbols", fib510, 16},
        {"fibonacci_reversed", [] { auto f = Fibonacci(25, 3); std::reverse(f.begin(), f.end()); return f; }(), 16},
        {"fibonacci_17_slots", Fibonacci(17), 16},
        // Unlimited, these take a 17-bit code: one over the limit.
        {"fibonacci_18_one_over_the_limit", Fibonacci(18), 16},
        {"tight_limit", Fibonacci(19), 5},
        {"two_symbols_far_apart", twoSkewed, 16},
        {"all_equal_510", std::vector<uint32_t>(510, 5), 16},
        {"scattered_1", Scattered(510, 1), 16},
        {"scattered_2", Scattered(510, 2), 16},
        {"scattered_19", Scattered(19, 3), 16},
    };
}

TEST(CodeLengths, LimitedCompleteAndCloseToTheBestLimitedCode) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> lengths(c.freq.size());
        int used = BuildCodeLengths(c.freq.data(), int(c.freq.size()), c.maxLength, lengths.data());
        EXPECT_EQ(used, std::count_if(c.freq.begin(), c.freq.end(), [](uint32_t f) { return f != 0; }));
        for (size_t i = 0; i < c.freq.size(); i++) {
            EXPECT_EQ(lengths[i] != 0, c.freq[i] != 0) << i;
            EXPECT_LE(lengths[i], c.maxLength) << i;
        }
        EXPECT_EQ(CodeSpace(lengths, c.maxLength), uint64_t(1) << c.maxLength);
        // More frequent symbols never get longer codes.
        for (size_t i = 0; i < c.freq.size(); i++) {
            for (size_t j = 0; j < c.freq.size(); j++) {
                if (c.freq[i] > c.freq[j] && c.freq[j] != 0) {
                    EXPECT_LE(lengths[i], lengths[j]);
                }
            }
        }
        uint64_t best = OptimalLimitedCost(c.freq, c.maxLength);
        uint64_t cost = Cost(c.freq, lengths);
        EXPECT_GE(cost, best);
        // At the 16-bit limit the encoder uses, within 1% of the best code;
        // a far tighter limit moves many leaves and costs more.
        uint64_t slack = c.maxLength == 16 ? best / 100 : best / 12;
        EXPECT_LE(cost, best + slack) << "best " << best;
    }
}

TEST(CodeLengths, NoneOrOneUsedSymbolAsksForTheOneSymbolForm) {
    std::vector<uint32_t> none(19, 0), one(510, 0);
    one[300] = 42;
    std::vector<uint8_t> lengths(510, 9);
    EXPECT_EQ(BuildCodeLengths(none.data(), 19, 16, lengths.data()), 0);
    EXPECT_EQ(BuildCodeLengths(one.data(), 510, 16, lengths.data()), 1);
    EXPECT_TRUE(std::all_of(lengths.begin(), lengths.end(), [](uint8_t l) { return l == 0; }));
}

TEST(CanonicalCodes, ShorterFirstThenBySymbol) {
    // Lengths 2,1,3,3 for symbols a..d: b=0, a=10, c=110, d=111.
    std::vector<uint8_t> lengths = {2, 1, 3, 3, 0};
    std::vector<uint16_t> codes(5);
    MakeCanonicalCodes(lengths.data(), 5, codes.data());
    EXPECT_EQ(codes[1], 0b0);
    EXPECT_EQ(codes[0], 0b10);
    EXPECT_EQ(codes[2], 0b110);
    EXPECT_EQ(codes[3], 0b111);
}

}  // namespace
