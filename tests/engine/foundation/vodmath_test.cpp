/*
 * Checks counters, mathematical functions that raise exceptions on bad arguments, and the rounding
 * of doubles and currency amounts. Currency travels as a 64-bit integer in units of 1/10000, so
 * 12345 means 1.2345 and its roundings are integer results that can be compared exactly. Rounding
 * to digits takes ties away from zero and truncation cuts towards zero, while the whole-number
 * roundings come in a ties-to-even and a ties-away form.
 */
#include "engine/foundation/vodmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

TEST(Counters, StepAndWrap) {
    int32_t counter = 2147483647;
    // From the largest 32-bit value the counter restarts at 1 instead of turning negative.
    EXPECT_EQ(StepCounter(counter, 1), 1);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(StepCounter(counter, 5), 6);
    counter = 2147483647;
    // The second argument differs in meaning between the two routines. StepCounter adds it, so 1
    // and 5 give 6. StepCounterLocked uses it as the value to restart from at the limit: the first
    // call gives 100, and the next adds just one, giving 101.
    EXPECT_EQ(StepCounterLocked(counter, 100), 100);
    EXPECT_EQ(StepCounterLocked(counter, 100), 101);
}

TEST(Counters, LockedStepsFromManyThreadsAreExact) {
    int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                StepCounterLocked(counter, 1);
        });
    }
    // Joining comes before the check, as the counter may still be changing until then, and
    // destroying a thread that is still joinable ends the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(MathFunctions, ResultsAndDomainErrors) {
    EXPECT_NEAR(MathCotangent(1.0), 0.642093, 1e-6);
    EXPECT_DOUBLE_EQ(MathArcCos(1.0), 0.0);
    EXPECT_DOUBLE_EQ(MathLog10(1000.0), 3.0);
    EXPECT_DOUBLE_EQ(MathPower(2.0, 10.0), 1024.0);
    EXPECT_DOUBLE_EQ(MathRadiansToDegrees(M_PI), 180.0);
    EXPECT_DOUBLE_EQ(MathDegreesToRadians(180.0), M_PI);
    EXPECT_THROW(MathArcCos(2.0), EInvalidOp);
    EXPECT_THROW(MathArcSin(-1.5), EInvalidOp);
    // Zero and negative arguments raise different exceptions: a pole counts as a division by zero,
    // a value outside the domain as an invalid operation.
    EXPECT_THROW(MathLog10(0.0), EZeroDivide);
    EXPECT_THROW(MathLog10(-1.0), EInvalidOp);
    EXPECT_THROW(MathCotangent(0.0), EZeroDivide);
    // A negative base with a fractional exponent has no real result here, even though -8 has the
    // real cube root -2.
    EXPECT_THROW(MathPower(-8.0, 1.0 / 3.0), EInvalidOp);
    EXPECT_THROW(MathPower(0.0, -1.0), EZeroDivide);
    EXPECT_THROW(MathPower(10.0, 400.0), EOverflow);
    EXPECT_THROW(MathTangent(std::numeric_limits<double>::infinity()), EInvalidOp);
    EXPECT_THROW(MathArcTan2(std::nan(""), 1.0), EInvalidOp);
}

TEST(MathFunctions, CeilingAndFloorAre64Bit) {
    EXPECT_EQ(MathCeiling(2.1), 3);
    EXPECT_EQ(MathCeiling(-2.1), -2);
    EXPECT_EQ(MathFloor(-2.1), -3);
    EXPECT_EQ(MathFloor(5e12), 5000000000000LL);
    EXPECT_EQ(MathFloor(-9223372036854775808.0), INT64_MIN);
    // The limits are not symmetric: -2^63 fits a 64-bit integer and is accepted above, while 2^63
    // is one past the largest and raises.
    EXPECT_THROW(MathCeiling(9223372036854775808.0), EInvalidOp);
    EXPECT_THROW(MathFloor(std::nan("")), EInvalidOp);
    EXPECT_THROW(MathFloor(-std::numeric_limits<double>::infinity()), EInvalidOp);
}

// Digit counts below 0 act as 0, so -3 turns 1234.5 into 1235 or 1234, and very large counts leave
// the value alone. The row 0.49999999999999994 catches rounding done by adding 0.5, since that sum
// rounds up to 1.0 in a double.
TEST(Rounding, FloatDigits) {
    struct Case {
        int32_t digits;
        double x, rounded, truncated;
    } cases[] = {
        {2, 2.125, 2.13, 2.12},
        {2, -2.125, -2.13, -2.12},
        {0, 2.5, 3.0, 2.0},
        {0, -2.5, -3.0, -2.0},
        {2, 2.349, 2.35, 2.34},
        {0, -2.9, -3.0, -2.0},
        {-3, 1234.5, 1235, 1234},
        {25, 0.1, 0.1, 0.1},
        {0, 0.49999999999999994, 0.0, 0.0},
        {3, 1e300, 1e300, 1e300},
        {20, 1e10, 1e10, 1e10},
        {0, 0.0, 0.0, 0.0},
        {2, 9.2233720368547758e18, 9.2233720368547758e18, 9.2233720368547758e18},
    };
    for (const auto& c : cases) {
        // This comparison allows a few units in the last place, as results such as 2.35 have no
        // exact binary form.
        EXPECT_DOUBLE_EQ(RoundFloatToDigits(c.digits, c.x), c.rounded) << c.digits << " " << c.x;
        EXPECT_DOUBLE_EQ(TruncFloatToDigits(c.digits, c.x), c.truncated) << c.digits << " " << c.x;
    }
}

// The inline roundings answer what the maths library's would, bit for bit:
// ties both ways, the largest fractions, the edge where doubles stop having
// fractions, signed zeros, tiny values, infinities and NaN.
TEST(Rounding, WholeNumbersAsTheLibraryRounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             -0.5,
                             -1.5,
                             -2.5,
                             0.49999999999999994,
                             -0.49999999999999994,
                             0.3,
                             -0.3,
                             2.4999999999999996,
                             72500.00000000001,
                             -72499.5,
                             4503599627370495.5,
                             -4503599627370495.5,
                             4503599627370496.0,
                             9007199254740993.0,
                             -1e300,
                             4.9e-324,
                             -4.9e-324,
                             inf,
                             -inf};
    for (double x : values) {
        const double even = RoundWholeEven(x), away = RoundWholeAway(x);
        EXPECT_EQ(even, std::nearbyint(x)) << x;
        // The sign is checked apart because -0.0 equals 0.0: -0.3 must round to -0.0, which the
        // comparison above cannot see.
        EXPECT_EQ(std::signbit(even), std::signbit(std::nearbyint(x))) << x;
        EXPECT_EQ(away, std::round(x)) << x;
        EXPECT_EQ(std::signbit(away), std::signbit(std::round(x))) << x;
    }
    // NaN is unequal to itself, so it cannot go through the loop.
    EXPECT_TRUE(std::isnan(RoundWholeEven(std::nan(""))));
    EXPECT_TRUE(std::isnan(RoundWholeAway(std::nan(""))));
}

TEST(Rounding, CurrencyDigits) {
    EXPECT_EQ(RoundCurrencyToDigits(2, 12345), 12300);
    EXPECT_EQ(RoundCurrencyToDigits(2, 12350), 12400);
    EXPECT_EQ(RoundCurrencyToDigits(0, -15000), -20000);
    EXPECT_EQ(RoundCurrencyToDigits(-1, 14999), 10000);
    EXPECT_EQ(RoundCurrencyToDigits(4, 12345), 12345);
    EXPECT_EQ(TruncCurrencyToDigits(1, 12399), 12000);
    EXPECT_EQ(TruncCurrencyToDigits(2, 12399), 12300);
    EXPECT_EQ(TruncCurrencyToDigits(5, 12399), 12399);
    EXPECT_EQ(TruncCurrencyToDigits(0, -19999), -10000);
    // Near the limits: rounding down stays exact, rounding up past them raises.
    EXPECT_EQ(RoundCurrencyToDigits(0, INT64_MAX - 5807 + 1000), INT64_MAX - 5807);
    // INT64_MAX ends in 5807, over half of the 10000 that make one whole unit, so it would round
    // up past the limit.
    EXPECT_THROW(RoundCurrencyToDigits(0, INT64_MAX), ERangeError);
    EXPECT_THROW(RoundCurrencyToDigits(0, INT64_MIN), ERangeError);
    EXPECT_EQ(TruncCurrencyToDigits(0, INT64_MIN), INT64_MIN + 5808);
}
