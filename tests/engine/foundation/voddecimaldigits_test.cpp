// Decimal text read exactly: rounding once to each scale, the range limits
// on both sides, and the exact order against Decimals.

#include <gtest/gtest.h>

#include "engine/foundation/voddecimaldigits.h"

namespace {

// Each text is first read whole and then rounded to the scale, and the result counts
// ten-thousandths whatever the scale: 1.005 at scale 2 becomes 1.01, stored as 10100. Rounding has
// to happen once, from all the digits. 1.00495 at scale 2 gives 10000, whereas going through four
// places first would make it 1.0050 and then 1.01.
TEST(DecimalDigits, RoundsHalfAwayFromZeroOnceToTheScale) {
    struct {
        const char* text;
        int32_t scale;
        bool fits;
        int64_t expected;
    } cases[] = {
        {"922337203685477.5807", 4, true, INT64_MAX},
        {"-922337203685477.5808", 4, true, INT64_MIN},
        {"922337203685477.5808", 4, false, 0},
        {"922337203685477.58075", 4, false, 0},
        {"922337203685477.58074999", 4, true, INT64_MAX},
        {"-922337203685477.58085", 4, false, 0},
        {"922337203685477.58", 2, true, 9223372036854775800},
        {"922337203685477.585", 2, false, 0},
        {"1.00495", 2, true, 10000},
        {"1.005", 2, true, 10100},
        {"-2.675", 2, true, -26800},
        {"0.00005", 4, true, 1},
        {"-0.00004999", 4, true, 0},
        {"12.5", 0, true, 130000},
        {"-12.5", 0, true, -130000},
        {".5", 4, true, 5000},
        {"7.", 4, true, 70000},
        {"000000000000000000000000000001", 4, true, 10000},
        {"99999999999999999999999999999999999999999999", 4, false, 0},
    };
    // Reading succeeds even for the text of 44 nines. Only the conversion knows the 64-bit range,
    // so it alone reports a value that does not fit.
    for (const auto& c : cases) {
        TVODDecimalDigits digits;
        ASSERT_TRUE(TryTextToDecimalDigits(c.text, '.', digits)) << c.text;
        int64_t value = -1;
        EXPECT_EQ(DecimalDigitsToDecimal(digits, c.scale, value), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(value, c.expected) << c.text;
        }
    }
    TVODDecimalDigits digits;
    for (const char* bad : {"", "-", ".", "1e5", "+1", " 1", "1.2.3", "1,5", "--1"})
        EXPECT_FALSE(TryTextToDecimalDigits(bad, '.', digits)) << bad;
    // The comma refused above is accepted here because the caller names the decimal character.
    ASSERT_TRUE(TryTextToDecimalDigits("-1,25", ',', digits));
    int64_t value = 0;
    ASSERT_TRUE(DecimalDigitsToDecimal(digits, 4, value));
    EXPECT_EQ(value, -12500);
}

// The expected number is the order of the decimal relative to the text: -1 when the decimal is
// smaller. Digits past the fourth place still count, so 1000 (0.1) is below 0.10001, and INT64_MIN
// is above a text that lies only 0.00000001 lower.
TEST(DecimalDigits, ComparesWithDecimalsExactly) {
    struct {
        int64_t decimal;
        const char* text;
        int expected;
    } cases[] = {
        {INT64_MAX, "922337203685477.5807", 0},
        {INT64_MAX, "922337203685477.58070001", -1},
        {INT64_MAX - 1, "922337203685477.5807", -1},
        {INT64_MAX, "1000000000000000000000000", -1},
        {INT64_MIN, "-922337203685477.5808", 0},
        {INT64_MIN, "-922337203685477.58080001", 1},
        {INT64_MIN, "-1000000000000000000000000", 1},
        {1000, "0.1", 0},
        {1000, "0.10000", 0},
        {1000, "0.10001", -1},
        {0, "-0.0", 0},
        {0, "-0.00001", 1},
        {0, "0.00001", -1},
        {-1, "-0.00001", -1},
        {-1, "0", -1},
    };
    for (const auto& c : cases) {
        TVODDecimalDigits digits;
        ASSERT_TRUE(TryTextToDecimalDigits(c.text, '.', digits)) << c.text;
        EXPECT_EQ(CompareDecimalWithDigits(c.decimal, digits), c.expected)
            << c.decimal << " " << c.text;
    }
}

}  // namespace
