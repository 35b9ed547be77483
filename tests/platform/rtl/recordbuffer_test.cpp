/*
 * Checks the helpers that put typed values into raw record bytes and take them out again: word
 * booleans, text, length-prefixed bytes, milliseconds held in a double, and currency held as
 * packed decimal digits. Currency is an int64_t counting ten-thousandths, so 12345 means 1.2345.
 * The decimal tests work out the expected digits and rounding on their own in 128-bit arithmetic
 * and compare them with the conversions. Values that do not fit are reported by a false result,
 * not by an exception.
 */
#include "platform/rtl/recordbuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace rb = recordbuffer;

TEST(RecordBuffer, WordBoolTextAndVarBytes) {
    uint8_t buffer[16] = {};
    rb::WriteWordBool(buffer, true);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
    // Written by hand, since WriteWordBool stores true as all ones and would not produce this
    // word.
    buffer[0] = 0;
    buffer[1] = 0x01;
    EXPECT_TRUE(rb::ReadWordBool(buffer));  // any non-zero word

    rb::WriteText(buffer, "abcdef", 6);
    EXPECT_EQ(buffer[6], 0);
    // A limit of 0 means no limit, so reading runs to the terminating zero at index 6. A limit of
    // 3 cuts the text short.
    EXPECT_EQ(rb::ReadText(buffer, 0), "abcdef");
    EXPECT_EQ(rb::ReadText(buffer, 3), "abc");

    const uint8_t bytes[] = {5, 6, 7};
    // The bytes follow a two-byte length, low byte first, so 3 is stored as 3, 0. When reading, 0
    // again means no limit.
    rb::WriteVarBytes(buffer, bytes, 3);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(rb::ReadVarBytes(buffer, 0), (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_EQ(rb::ReadVarBytes(buffer, 2), (std::vector<uint8_t>{5, 6}));
}

TEST(RecordBuffer, MillisecondsAsDoubleRefuseWhatNoIntegerHolds) {
    uint8_t buffer[8];
    int64_t ms = 0;
    // Below 2^53, so the double holds it exactly and the round trip can be compared for equality.
    rb::WriteMillisecondsAsDouble(buffer, 63745056000123);
    ASSERT_TRUE(rb::ReadMillisecondsFromDouble(buffer, ms));
    EXPECT_EQ(ms, 63745056000123);
    // NaN and infinity have no integer value, and 1e19 lies beyond the int64_t limit of about
    // 9.22e18 in both directions.
    for (double bad : {std::nan(""), double(INFINITY), 1e19, -1e19}) {
        rb::WriteDouble(buffer, bad);
        EXPECT_FALSE(rb::ReadMillisecondsFromDouble(buffer, ms)) << bad;
    }
}

// Every precision parity and number of places against a decimal text: the
// digits stand right-aligned, two to a byte, and read back as the amount
// rounded half away from zero to the places, as the rounding made without a
// BCD gives it; too many digits are refused.
TEST(RecordBuffer, BcdDigitsStandWhereTheirTextSays) {
    // The last two amounts sit near the ends of the range but still round inward at zero places,
    // while INT64_MAX and INT64_MIN round outward there and no longer fit a currency.
    const int64_t amounts[] = {0,
                               1,
                               -1,
                               5,
                               -5,
                               49,
                               50,
                               -150,
                               12345,
                               99995,
                               -1234567,
                               999999999,
                               123456789012345678,
                               -99999999999999999,
                               INT64_MAX,
                               INT64_MIN,
                               INT64_MAX - 4999,
                               INT64_MIN + 5000};
    for (int32_t precision : {1, 2, 5, 6, 17, 18, 19, 20, 21, 32, 33, 64}) {
        for (int32_t places = 0; places <= 4 && places <= precision; ++places) {
            for (int64_t amount : amounts) {
                SCOPED_TRACE(std::to_string(amount) + " in " + std::to_string(precision) + "," +
                             std::to_string(places));
                const bool negative = amount < 0;
                // Negating as unsigned gives 2^63 for INT64_MIN, which a signed negation could not
                // hold. The 128-bit type leaves room for the rounding and the multiplication
                // below.
                const unsigned __int128 magnitude =
                    negative ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
                unsigned __int128 unit = 1;
                for (int32_t i = places; i < 4; ++i)
                    unit *= 10;
                // Adding half a unit rounds half away from zero on the magnitude. For -150 at two
                // places unit is 100 and (150 + 50) / 100 gives 2, which reads back as -200.
                const unsigned __int128 kept = (magnitude + unit / 2) / unit;
                std::string digits;
                for (unsigned __int128 rest = kept; rest != 0; rest /= 10)
                    digits.insert(digits.begin(), static_cast<char>('0' + rest % 10));
                rb::TBcd bcd;
                // The count is taken after rounding, which can add a digit: 99995 at three places
                // becomes 10000 and needs a precision of 5. Zero yields an empty text, which fits
                // and is padded below.
                if (static_cast<int32_t>(digits.size()) > precision) {
                    EXPECT_FALSE(rb::CurrencyToBcd(amount, precision, places, bcd));
                    continue;
                }
                ASSERT_TRUE(rb::CurrencyToBcd(amount, precision, places, bcd));
                digits.insert(0, precision - digits.size(), '0');
                std::string written;
                for (int32_t i = 0; i < precision; ++i) {
                    // The digit with the even index is in the high half of the byte, the one after
                    // it in the low half.
                    const uint8_t pair = bcd.Fraction[i / 2];
                    written += static_cast<char>('0' + (i % 2 == 0 ? pair >> 4 : pair & 0x0F));
                }
                EXPECT_EQ(written, digits);
                for (int32_t i = (precision + 1) / 2; i < 32; ++i)
                    EXPECT_EQ(bcd.Fraction[i], 0) << i;
                EXPECT_EQ(bcd.Precision, precision);
                // The sign follows the amount, not the rounded digits: -1 at zero places has only
                // zero digits but still carries 0x80.
                EXPECT_EQ(bcd.SignSpecialPlaces, places | (negative ? 0x80 : 0));
                const unsigned __int128 back = kept * unit;
                int64_t value = 0;
                int64_t rounded = 0;
                // The negative side reaches one further, to 2^63, so that INT64_MIN itself is
                // accepted.
                if (back > (negative ? static_cast<unsigned __int128>(INT64_MAX) + 1
                                     : static_cast<unsigned __int128>(INT64_MAX))) {
                    EXPECT_FALSE(rb::BcdToCurrency(bcd, value));
                    EXPECT_FALSE(rb::RoundCurrencyToPlaces(amount, places, rounded));
                    continue;
                }
                ASSERT_TRUE(rb::BcdToCurrency(bcd, value));
                EXPECT_EQ(value, negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(back))
                                          : static_cast<int64_t>(back));
                // The round trip made without the BCD.
                ASSERT_TRUE(rb::RoundCurrencyToPlaces(amount, places, rounded));
                EXPECT_EQ(rounded, value);
            }
        }
    }
    int64_t rounded = 0;
    // A currency has four decimals, so only 0 to 4 places are accepted.
    EXPECT_FALSE(rb::RoundCurrencyToPlaces(15000, 5, rounded));
    EXPECT_FALSE(rb::RoundCurrencyToPlaces(15000, -1, rounded));

    // Past eighteen digits the range is checked: nineteen ones fit, twenty
    // (below 2^64 but above the largest currency) do not. A bad digit deep
    // in a long BCD, kept or only rounding, is refused as one up front.
    rb::TBcd wide{};
    // Twenty-four digits fill twelve bytes. With four places each digit counts toward the currency
    // and none is rounded off.
    wide.Precision = 24;
    wide.SignSpecialPlaces = 4;
    for (int32_t i = 0; i < 12; ++i)
        wide.Fraction[i] = 0x11;
    int64_t value = 0;
    EXPECT_FALSE(rb::BcdToCurrency(wide, value));
    rb::TBcd nines = wide;
    for (int32_t i = 0; i < 12; ++i)
        nines.Fraction[i] =
            i < 2 ? 0x00 : 0x99;  // twenty nines pass 2^64 (as 9999999999999999.9999)
    EXPECT_FALSE(rb::BcdToCurrency(nines, value));
    wide.Fraction[0] = wide.Fraction[1] = 0x00;  // 1111111111111111.1111
    EXPECT_FALSE(rb::BcdToCurrency(wide, value));
    wide.Fraction[2] = 0x01;  // 111111111111111.1111
    ASSERT_TRUE(rb::BcdToCurrency(wide, value));
    EXPECT_EQ(value, 1111111111111111111);
    wide.Fraction[2] = 0x00;  // 11111111111111.1111
    ASSERT_TRUE(rb::BcdToCurrency(wide, value));
    EXPECT_EQ(value, 111111111111111111);
    // Puts the invalid digit C among those that are kept.
    wide.Fraction[10] = 0x1C;
    EXPECT_FALSE(rb::BcdToCurrency(wide, value));
    wide.Fraction[10] = 0x11;
    // With six places the last byte holds the fifth and sixth decimals, which serve only for
    // rounding. An F there is still refused.
    wide.Fraction[11] = 0x1F;
    wide.SignSpecialPlaces = 6;
    EXPECT_FALSE(rb::BcdToCurrency(wide, value));
    wide.Fraction[11] = 0x51;  // the fifth decimal rounds up
    ASSERT_TRUE(rb::BcdToCurrency(wide, value));
    EXPECT_EQ(value, 1111111111111112);
}

TEST(RecordBuffer, BcdRoundTripsAndRefusals) {
    struct Case {
        int64_t currency;
        int32_t places;
        int64_t back;
    };
    // Rounding to fewer places shows in the value read back: -1234567 at two places becomes 12346
    // hundredths, hence -1234600.
    const Case cases[] = {
        {15000, 2, 15000},         {-1234567, 2, -1234600},  {5, 3, 10}, {-5, 3, -10}, {0, 0, 0},
        {INT64_MAX, 4, INT64_MAX}, {INT64_MIN, 4, INT64_MIN}};
    for (const auto& c : cases) {
        rb::TBcd bcd;
        ASSERT_TRUE(rb::CurrencyToBcd(c.currency, 32, c.places, bcd)) << c.currency;
        int64_t value = 0;
        ASSERT_TRUE(rb::BcdToCurrency(bcd, value));
        EXPECT_EQ(value, c.back) << c.currency;
    }
    rb::TBcd bcd;
    ASSERT_TRUE(rb::CurrencyToBcd(12345, 32, 2, bcd));  // 1.2345 to two places: 1.23
    // Thirty-two digits take sixteen bytes, so the final digits 0123 end up in bytes 14 and 15.
    EXPECT_EQ(bcd.Fraction[15], 0x23);
    EXPECT_EQ(bcd.Fraction[14], 0x01);
    EXPECT_FALSE(rb::CurrencyToBcd(1000000, 2, 0, bcd));  // 100 needs 3 digits

    rb::TBcd wide{};
    wide.Precision = 40;
    wide.Fraction[0] = 0x90;  // 9 followed by 39 zeros: beyond the currency range
    int64_t value = 0;
    EXPECT_FALSE(rb::BcdToCurrency(wide, value));
    rb::TBcd badDigit{};
    badDigit.Precision = 2;
    badDigit.Fraction[0] = 0x1A;
    EXPECT_FALSE(rb::BcdToCurrency(badDigit, value));
    rb::TBcd fine{};
    // As many places as digits means there is no integer part. 0.123456 is 1234.56 ten-thousandths
    // and rounds to 1235.
    fine.Precision = 6;
    fine.SignSpecialPlaces = 6;  // 0.123456
    fine.Fraction[0] = 0x12;
    fine.Fraction[1] = 0x34;
    fine.Fraction[2] = 0x56;
    ASSERT_TRUE(rb::BcdToCurrency(fine, value));
    EXPECT_EQ(value, 1235);
    // Leading zero digits before an odd last digit, and a bad digit after
    // leading zeros, are read as any other digits.
    rb::TBcd odd{};
    // The fifth digit is the high half of the third byte. With no places a 7 means seven whole
    // units, or 70000.
    odd.Precision = 5;
    odd.Fraction[2] = 0x70;  // 00007
    ASSERT_TRUE(rb::BcdToCurrency(odd, value));
    EXPECT_EQ(value, 70000);
    odd.Fraction[1] = 0x0B;  // 000B7
    EXPECT_FALSE(rb::BcdToCurrency(odd, value));
}
