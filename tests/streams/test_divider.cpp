// The division by multiplication that the page lookups and the block
// arithmetic of single-sample reads use: the same quotient and remainder as
// the division instruction, at the edges of the 32-bit range and for the
// divisors page and block sizes take.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/Divider.h"

using qxcommon::Divider32;

namespace {

TEST(Divider32, SameQuotientAndRemainderAsTheDivision) {
    const std::vector<uint32_t> divisors = {1,      2,         3,          7,          100,        1000,
                                            4096,   65536,     1048576,    1000003,    0x7FFFFFFF, 0x80000000,
                                            0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    std::vector<uint32_t> numerators = {0, 1, 2, 999, 1000, 1001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        numerators.push_back(uint32_t(x >> (i % 32)));
    }
    for (uint32_t d : divisors) {
        const Divider32 div(d);
        ASSERT_EQ(div.Divisor(), d);
        // Around every multiple of d near the numerators, and the numerators.
        for (uint32_t n : numerators)
            for (uint32_t m : {n, n / d * d, n / d * d - 1, n / d * d + d - 1}) {
                ASSERT_EQ(div.Div(m), m / d) << m << " / " << d;
                ASSERT_EQ(div.Mod(m), m % d) << m << " % " << d;
            }
    }
}

TEST(Divider32, ADividerSetAgainTakesTheNewDivisor) {
    Divider32 div(1000);
    EXPECT_EQ(div.Div(123456), 123u);
    div.Set(1);
    EXPECT_EQ(div.Div(123456), 123456u);
    EXPECT_EQ(div.Mod(123456), 0u);
    div.Set(4096);
    EXPECT_EQ(div.Div(123456), 30u);
    EXPECT_EQ(div.Mod(123456), 576u);
}

}  // namespace
