#include "platform/rtl/recordbuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace rb = recordbuffer;

TEST(RecordBuffer, WordBoolTextAndVarBytes) {
    uint8_t buffer[16] = {};
    rb::WriteWordBool(buffer, true);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
    buffer[0] = 0;
    buffer[1] = 0x01;
    EXPECT_TRUE(rb::ReadWordBool(buffer));  // any non-zero word

    rb::WriteText(buffer, "abcdef", 6);
    EXPECT_EQ(buffer[6], 0);
    EXPECT_EQ(rb::ReadText(buffer, 0), "abcdef");
    EXPECT_EQ(rb::ReadText(buffer, 3), "abc");

    const uint8_t bytes[] = {5, 6, 7};
    rb::WriteVarBytes(buffer, bytes, 3);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(rb::ReadVarBytes(buffer, 0), (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_EQ(rb::ReadVarBytes(buffer, 2), (std::vector<uint8_t>{5, 6}));
}

TEST(RecordBuffer, MillisecondsAsDoubleRefuseWhatNoIntegerHolds) {
    uint8_t buffer[8];
    int64_t ms = 0;
    rb::WriteMillisecondsAsDouble(buffer, 63745056000123);
    ASSERT_TRUE(rb::ReadMillisecondsFromDouble(buffer, ms));
    EXPECT_EQ(ms, 63745056000123);
    for (double bad : {std::nan(""), double(INFINITY), 1e19, -1e19}) {
        rb::WriteDouble(buffer, bad);
        EXPECT_FALSE(rb::ReadMillisecondsFromDouble(buffer, ms)) << bad;
    }
}

TEST(RecordBuffer, BcdRoundTripsAndRefusals) {
    struct Case {
        int64_t currency;
        int32_t places;
        int64_t back;
    };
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
    odd.Precision = 5;
    odd.Fraction[2] = 0x70;  // 00007
    ASSERT_TRUE(rb::BcdToCurrency(odd, value));
    EXPECT_EQ(value, 70000);
    odd.Fraction[1] = 0x0B;  // 000B7
    EXPECT_FALSE(rb::BcdToCurrency(odd, value));
}
