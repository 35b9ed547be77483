/*
 * These tests fix how numbers, booleans, bytes, dates, times and intervals turn into text and
 * back, independent of the C locale. The Try functions return whether the text was accepted and
 * hand the value over by reference; the numeric ones set it to 0 on failure. Tables of good and
 * bad texts pin the accepted grammar and the limits of each type. Round trips then check that what
 * a writer produces its reader takes back, and fast number parsing is compared bit for bit with
 * std::from_chars.
 */
#include "engine/foundation/vodtextconv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <random>

#include "engine/foundation/voddatetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "tests/support/german_locale.h"

namespace {

// The subtype is a mask of the fields an interval shows: 8 milliseconds, 16 seconds, 32 minutes,
// 64 hours, 128 days. 248 is the sum of all five.
constexpr int32_t kDayToMSecond = 248;

}  // namespace

TEST(NumberText, IntegersHexAndSizes) {
    EXPECT_EQ(IntToText(-42), "-42");
    // The lowest value has no positive counterpart in 64 bits, so a conversion that negates first
    // would overflow here.
    EXPECT_EQ(Int64ToText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(ByteToHex(0xAF), "AF");
    // The width is fixed at eight digits, so the leading zero stays.
    EXPECT_EQ(LongWordToHex(0x04E40409), "04E40409");
    EXPECT_EQ(TextToInt("$1F"), 31);
    EXPECT_EQ(TextToInt("0x10"), 16);
    EXPECT_THROW(TextToInt("12a"), EConvertError);
    EXPECT_EQ(TextToByteCode("255"), 255);
    EXPECT_THROW(TextToByteCode("256"), EConvertError);
    // The unit is chosen before rounding: 1048575 is below one MB, so it is divided by 1024 and
    // rounds to "1024KB". Negative sizes stay in bytes, and TB is the largest unit, so INT64_MAX,
    // just under 2^63, gives 2^63 / 2^40 = 8388608 of them.
    struct Case {
        int64_t size;
        const char* text;
    } sizes[] = {{1023, "1023B"},     {-5, "-5B"},         {1024, "1KB"},
                 {1536, "1.5KB"},     {1048575, "1024KB"}, {1048576, "1MB"},
                 {1101005, "1.05MB"}, {1LL << 40, "1TB"},  {INT64_MAX, "8388608TB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(ByteSizeToText(c.size), c.text) << c.size;
}

TEST(NumberText, IntegerTextTests) {
    int64_t v;
    // The grammar is strict: an optional minus and digits, with no plus sign and no blanks.
    for (const char* bad : {"-", "", "1.0", "1234567890123456789012345", "+1", " 1", "--1"}) {
        EXPECT_FALSE(TryTextToInt64(bad, v)) << bad;
        EXPECT_EQ(v, 0);
    }
    EXPECT_TRUE(TryTextToInt64("-42", v));
    EXPECT_EQ(v, -42);
    EXPECT_TRUE(TryTextToInt64("-9223372036854775808", v));
    // The second argument says whether a minus is allowed. The limits are those of 32 bits, while
    // IsBigIntText below uses those of 64.
    EXPECT_FALSE(IsIntegerText("2147483648", true));
    EXPECT_TRUE(IsIntegerText("-2147483648", true));
    EXPECT_FALSE(IsIntegerText("-2147483648", false));
    EXPECT_TRUE(IsBigIntText("9223372036854775807"));
    EXPECT_FALSE(IsBigIntText("9223372036854775808"));
}

TEST(NumberText, DoubleText) {
    // Digits may be missing on one side of the point but not on both, and an exponent needs digits
    // after at most one sign. A value too large for a double is refused instead of becoming
    // infinity.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5e-3", true, 0.0015}, {".5", true, 0.5},   {"1E5", true, 1e5},  {"-2.", true, -2.0},
        {"1e+5", true, 1e5},      {"1.2.3", false, 0}, {"1e5e6", false, 0}, {"1e+-5", false, 0},
        {"+1", false, 0},         {"-", false, 0},     {".", false, 0},     {"1e", false, 0},
        {"", false, 0},           {"1e999", false, 0}, {" 1", false, 0},    {"1,5", false, 0},
        {"e5", false, 0},         {"1-5", false, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a refused text really writes 0 and does not just leave the
        // variable alone.
        double v = -1;
        EXPECT_EQ(TryTextToDouble(c.text, v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

// Short decimal texts are converted by a multiplication or division of
// exact doubles, the rest by the full conversion: both answer the same
// bits, also at the edges of the short form (2^53, powers of ten 22 either
// way, many digits, leading and trailing zeros) and in a sweep of random
// texts.
TEST(NumberText, DoubleTextMatchesTheFullConversionBitForBit) {
    auto same = [](const std::string& text) {
        double full = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), full);
        // from_chars stops quietly at the first character it cannot use, so the reference counts
        // as accepted just when it has read the whole text.
        const bool fullOk = result.ec == std::errc() && result.ptr == text.data() + text.size();
        double ours = 0;
        const bool oursOk = TryTextToDouble(text, ours);
        EXPECT_EQ(oursOk, fullOk) << text;
        if (oursOk && fullOk) {
            // The bytes are compared because == treats -0.0 and 0.0 as equal and would hide a lost
            // sign.
            EXPECT_EQ(std::memcmp(&ours, &full, sizeof ours), 0)
                << text << ": " << ours << " against " << full;
        }
    };
    // The values sit on both sides of each edge. 9007199254740993 is 2^53 + 1 and has no exact
    // double; 1e22 is the last power of ten that has one, and 1e23 must be rounded.
    for (const char* text : {"7.25",
                             "-7.25",
                             "0",
                             "-0",
                             "-0.0",
                             "0.1",
                             "0.3",
                             "2.675",
                             "9007199254740992",
                             "9007199254740993",
                             "900719925474099.3",
                             "90071992547409.93",
                             "1e22",
                             "1e23",
                             "1e-22",
                             "1e-23",
                             "1.5E22",
                             "123456789012345E-22",
                             "4.35",
                             "0.000725",
                             "7.2500000000000000000",
                             "00000000000000000001.5",
                             "1234567890123456",
                             "12345678901234567",
                             "8.5e+3",
                             "1e+0",
                             "5e-0",
                             "1E400",
                             "1e-400",
                             "1.7976931348623157e308",
                             "0.1e1",
                             "2.2250738585072014e-308"})
        same(text);
    // A fixed seed lets a failing text turn up again when the test is repeated.
    std::mt19937_64 random(20260);
    for (int i = 0; i < 20000; ++i) {
        // The number of bits is drawn first, from 1 to 54, so short numbers are as frequent as
        // long ones and some exceed 2^53.
        const uint64_t mantissa = random() % (uint64_t{1} << (1 + random() % 54));
        std::string text = std::to_string(mantissa);
        const size_t point = random() % (text.size() + 1);
        // The point goes strictly between two digits, so forms such as ".5" or "5." do not occur
        // in the sweep.
        if (point > 0 && point < text.size())
            text.insert(point, ".");
        // About a third of the texts get an exponent from -30 to 30, which goes past 22 in both
        // directions.
        if (random() % 3 == 0)
            text += "E" + std::to_string(static_cast<int>(random() % 61) - 30);
        if (random() % 2 == 0)
            text.insert(0, "-");
        same(text);
    }
}

// The plain form is used from 0.0001 up to below 1e15 and the exponent form outside that, with no
// plus sign or padding zeros. Negative zero is written as "0", so its sign does not survive.
TEST(NumberText, DoubleTextIsShortestAndRoundTrips) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-2.0, "-2"},
        {100.0, "100"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {-1.25e-7, "-1.25E-7"},
        {0.0, "0"},
        {-0.0, "0"},
        {123456.789, "123456.789"},
        {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleToSQLText(c.value), c.text) << c.text;
    // These need up to 17 digits or lie at the ends of the range, such as 5e-324, the smallest
    // double above zero. The comparison is exact, so a digit too few would fail.
    for (double v : {0.1 + 0.2, 1e-300, 5e-324, 1.7976931348623157e308, -123.456e-10, 2.0 / 3}) {
        double back;
        ASSERT_TRUE(TryTextToDouble(DoubleToSQLText(v), back)) << DoubleToSQLText(v);
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(DoubleToTextSep(',', 1.5e20), "1,5E20");
}

TEST(NumberText, DecimalText) {
    int64_t v;
    // A decimal is an integer counting ten-thousandths. -12.34567 is -123456.7 of them and is
    // rounded to -123457, not cut.
    EXPECT_TRUE(TryTextToDecimal("-12.34567", v));
    EXPECT_EQ(v, -123457);
    EXPECT_TRUE(TryTextToDecimal("7", v));
    EXPECT_EQ(v, 70000);
    // The last text has valid digits, but times 10000 it no longer fits in 64 bits.
    for (const char* bad : {"1e5", "1.2.3", "-", "", "+1", "99999999999999999"}) {
        EXPECT_FALSE(TryTextToDecimal(bad, v)) << bad;
        EXPECT_EQ(v, 0);
    }
}

TEST(NumberText, DecimalTextPadsToTheScale) {
    // The first argument is the least number of decimals, not a limit: 15000 is 1.5 and is padded
    // to "1.50", while 12345 with 0 still shows all four digits.
    EXPECT_EQ(DecimalToText(2, 15000), "1.50");
    EXPECT_EQ(DecimalToText(2, 70000), "7.00");
    EXPECT_EQ(DecimalToText(0, 12345), "1.2345");
    EXPECT_EQ(DecimalToText(3, -12345), "-1.2345");
    EXPECT_EQ(DecimalToText(4, INT64_MIN), "-922337203685477.5808");
}

TEST(BooleanText, WordsInAnyCase) {
    bool v;
    EXPECT_TRUE(TryTextToBoolean("true", v));
    EXPECT_TRUE(v);
    // Blanks are accepted after the word but not before it.
    EXPECT_TRUE(TryTextToBoolean("False  ", v));
    EXPECT_FALSE(v);
    EXPECT_FALSE(TryTextToBoolean("yes", v));
    EXPECT_FALSE(TryTextToBoolean(" TRUE", v));
}

TEST(ByteText, HexAndCharCodes) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(HexTextToBytes("0A1f", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0A, 0x1F}));
    EXPECT_EQ(BytesToHexText(bytes), "0A1F");
    EXPECT_FALSE(HexTextToBytes("0G", bytes));
    // Each byte takes two digits, so an odd number of them is refused. An empty text is valid and
    // leaves an empty vector.
    EXPECT_FALSE(HexTextToBytes("ABC", bytes));
    EXPECT_TRUE(HexTextToBytes("", bytes));
    EXPECT_TRUE(bytes.empty());
    uint8_t code;
    EXPECT_TRUE(TryCharCodeToByte("#65", code));
    EXPECT_EQ(code, 65);
    EXPECT_TRUE(TryCharCodeToByte("#321", code));
    // The code is reduced to its low byte, so 321 gives 65. IsCharCodeText is stricter and refuses
    // anything above 255, but it does not need the "#".
    EXPECT_EQ(code, 321 & 0xFF);
    EXPECT_FALSE(TryCharCodeToByte("65", code));
    EXPECT_FALSE(TryCharCodeToByte("#", code));
    EXPECT_TRUE(IsCharCodeText("255"));
    EXPECT_TRUE(IsCharCodeText("#0"));
    EXPECT_FALSE(IsCharCodeText("#256"));
    EXPECT_FALSE(IsCharCodeText("#-1"));
    EXPECT_EQ(BooleanToText(true), "TRUE");
}

TEST(DateText, DatesTimesAndTimestamps) {
    int32_t date;
    ASSERT_TRUE(EncodeDateValue({5, 1, 1}, false, date));
    EXPECT_EQ(DateToText(date), "0005-01-01");
    // The outer blanks are allowed; what fails is the day, as February 2024 has 29.
    EXPECT_FALSE(TryTextToDate("  2024-02-30  ", date));
    EXPECT_TRUE(TryTextToDate(" 2024-2-9 ", date));
    EXPECT_EQ(DateToText(date), "2024-02-09");
    EXPECT_TRUE(TryTextToDate("2024-002-0009", date));
    // Three parts are needed, and the year must lie between 1 and 9999, so both "0-1-1" and
    // "10000-01-01" fail.
    for (const char* bad :
         {"2024-02", "2024", "", "2024-x-01", "10000-01-01", "0-1-1", "2024--1-1"})
        EXPECT_FALSE(IsDateText(bad)) << bad;

    int32_t time;
    // 12 AM is hour 0 and 12 PM stays 12, while other PM hours add 12: 1:05 pm is 13:05, or 47100
    // seconds.
    EXPECT_TRUE(TryTextToTime("12:00 AM", time));
    EXPECT_EQ(time, 0);
    EXPECT_TRUE(TryTextToTime("1:05 pm", time));
    EXPECT_EQ(time, 47100000);
    EXPECT_TRUE(TryTextToTime("12:30 PM", time));
    EXPECT_EQ(time, 45000000);
    EXPECT_TRUE(TryTextToTime("23:59:59.999", time));
    EXPECT_EQ(time, 86399999);
    // The digits after the point are a fraction, so .5 is 500 milliseconds, not 5. At most three
    // are accepted.
    EXPECT_TRUE(TryTextToTime("0:0:1.5", time));
    EXPECT_EQ(time, 1500);
    for (const char* bad :
         {"10:61", "10:30 XM", "24:00", "10", "13:00 PM", "1:2:3.4567", "1:2:3.", "a:00", "-1:00"})
        EXPECT_FALSE(IsTimeText(bad)) << bad;

    // Seconds appear when they or the milliseconds are not zero, and milliseconds when they are
    // not zero. So 45000250 shows ":00.250", because the fraction needs seconds in front of it.
    EXPECT_EQ(TimeToText(45000000, true), "12:30");
    EXPECT_EQ(TimeToText(45005250, true), "12:30:05.250");
    EXPECT_EQ(TimeToText(45000250, true), "12:30:00.250");
    EXPECT_EQ(TimeToText(45005000, true), "12:30:05");
    EXPECT_EQ(TimeToText(300000, false), "12:05 AM");
    EXPECT_EQ(TimeToText(45000000, false), "12:30 PM");
    EXPECT_EQ(TimeToText(82800000, false), "11:00 PM");
    // Midnight, noon (43200000) and the last millisecond of the day are where the 12-hour clock is
    // most easily misread on the way back.
    for (int32_t t : {0, 1, 999, 1000, 45000250, 45005250, 86399999, 43200000, 3600000}) {
        for (bool clock24 : {true, false}) {
            ASSERT_TRUE(TryTextToTime(TimeToText(t, clock24), time)) << TimeToText(t, clock24);
            EXPECT_EQ(time, t) << TimeToText(t, clock24);
        }
    }

    int64_t ts;
    EXPECT_TRUE(TryTextToTimestamp("2024-01-31", ts));
    ASSERT_TRUE(EncodeDateValue({2024, 1, 31}, false, date));
    // A date without a time means midnight, so the timestamp is the day number times the
    // milliseconds in a day.
    EXPECT_EQ(ts, date * kMSecsPerDay);
    EXPECT_TRUE(TryTextToTimestamp(" 2024-01-31 13:05:01.002 ", ts));
    EXPECT_EQ(TimestampToText(true, ts), "2024-01-31 13:05:01.002");
    EXPECT_EQ(TimestampToText(false, ts), "2024-01-31 01:05:01.002 PM");
    EXPECT_FALSE(IsTimestampText(" 10:00"));
    EXPECT_FALSE(IsTimestampText("2024-01-31 25:00"));
}

TEST(IntervalText, TextsOfTheSubtypes) {
    // One minus covers the whole interval and the fields are written from the magnitude: 90061001
    // is 86400000 + 3600000 + 60000 + 1000 + 1.
    EXPECT_EQ(DayTimeIntervalToText(kDayToMSecond, -90061001), "-1 1:01:01.001");
    EXPECT_EQ(DayTimeIntervalToText(kDayToMSecond, 90061001), "1 1:01:01.001");
    // The sign must be written apart from the hours, since those are 0 and could not carry it.
    EXPECT_EQ(DayTimeIntervalToText(96, -1800000), "-0:30");
    EXPECT_EQ(DayTimeIntervalToText(24, 1500), "1.500");
    // The top field is not capped at a day, so one day and one hour make 25 hours; the smaller
    // parts are left out.
    EXPECT_EQ(DayTimeIntervalToText(64, 90061001), "25");
    EXPECT_EQ(DayTimeIntervalToText(8, INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(DayTimeIntervalToText(200, 1), "");  // not a contiguous run
    // Here the value comes first and the subtype second, the reverse of the day-time function.
    // Both are integers, so swapped arguments still compile. 14 months are 1 year and 2 months.
    EXPECT_EQ(YearMonthIntervalToText(14, 6), "1-02");
    EXPECT_EQ(YearMonthIntervalToText(-14, 6), "-1-02");
    EXPECT_EQ(YearMonthIntervalToText(-11, 6), "-0-11");
    EXPECT_EQ(YearMonthIntervalToText(14, 4), "1");
    EXPECT_EQ(YearMonthIntervalToText(-14, 2), "-14");
}

TEST(IntervalText, EveryFormRoundTrips) {
    // These are the 15 unbroken runs that five neighbouring bits can form. Any other mask, such as
    // 200, has a gap and no text form.
    const int32_t dayTime[] = {8, 16, 24, 32, 48, 56, 64, 96, 112, 120, 128, 192, 224, 240, 248};
    const int64_t values[] = {
        0,         1,        -1, 999, 59999, -1800000, 90061001, -90061001, 86400000LL * 400 + 7,
        INT64_MAX, INT64_MIN};
    for (int32_t subType : dayTime) {
        for (int64_t value : values) {
            // The value is first cut to what the subtype can show, because the text cannot bring
            // back the rest: with 64, 90061001 becomes 90000000, which is 25 hours.
            int64_t expected = ReexpressDayTimeInterval(subType, value);
            std::string text = DayTimeIntervalToText(subType, expected);
            int64_t back;
            ASSERT_TRUE(TryTextToDayTimeInterval(text, subType, back)) << subType << " " << text;
            EXPECT_EQ(back, expected) << subType << " " << text;
        }
    }
    for (int32_t subType : {2, 4, 6}) {
        // The outer values are 2147483640 either way, exactly 178956970 years, the most whole
        // years that fit in 32 bits.
        for (int32_t value : {0, 1, -1, 11, -11, 14, -14, 120, INT32_MAX - 7, INT32_MIN + 8}) {
            int32_t expected = ReexpressYearMonthInterval(value, subType);
            std::string text = YearMonthIntervalToText(expected, subType);
            int32_t back;
            ASSERT_TRUE(TryTextToYearMonthInterval(text, subType, back)) << subType << " " << text;
            EXPECT_EQ(back, expected) << subType << " " << text;
        }
    }
}

TEST(IntervalText, ParsingRefusesBadShapes) {
    int64_t ms;
    EXPECT_TRUE(TryTextToDayTimeInterval(" -0:30 ", 96, ms));
    EXPECT_EQ(ms, -1800000);
    EXPECT_TRUE(TryTextToDayTimeInterval("1 25:00", 224, ms));  // later fields are not capped
    EXPECT_EQ(ms, 86400000LL + 25 * 3600000LL);
    // The shape must match the subtype exactly: days, one blank, hours and minutes. A sign inside,
    // a second blank, a missing or extra field and a number too large are all refused.
    for (const char* bad :
         {"", "-", "1:30", "1 1:-30", "1 1:3x", "1  1:30", "1 1:30:00", "9999999999999999999 0:00"})
        EXPECT_FALSE(IsDayTimeIntervalText(bad, 224)) << bad;
    EXPECT_FALSE(IsDayTimeIntervalText("5", 200));
    EXPECT_FALSE(IsDayTimeIntervalText("9223372036854775808", 8));
    // The magnitude is one more than INT64_MAX, so the sign has to be taken into account before
    // the limit is checked.
    EXPECT_TRUE(IsDayTimeIntervalText("-9223372036854775808", 8));
    int32_t months;
    EXPECT_TRUE(TryTextToYearMonthInterval("-1-02", 6, months));
    // The leading minus applies to both fields: -(12 + 2).
    EXPECT_EQ(months, -14);
    EXPECT_TRUE(TryTextToYearMonthInterval("-3", 4, months));
    EXPECT_EQ(months, -36);
    for (const char* bad : {"1", "1--2", "-1-", "a-1", "178956971-0"})
        EXPECT_FALSE(IsYearMonthIntervalText(bad, 6)) << bad;
    EXPECT_FALSE(IsYearMonthIntervalText("1", 3));
    // 178956971 years are 2147483652 months, which is more than 32 bits hold, though the number of
    // years itself would fit.
    EXPECT_FALSE(IsYearMonthIntervalText("178956971", 4));
}

// A German C locale (which writes "1,5") changes none of these texts.
TEST(NumberText, IndependentOfTheCLocale) {
    // The object has to stay alive for the whole test. Where the machine has no such locale, the
    // test is reported as skipped instead of passing without having checked anything.
    GermanLocale german;
    if (!german.Active())
        GTEST_SKIP() << "no German locale available";
    EXPECT_EQ(DoubleToSQLText(1.5), "1.5");
    EXPECT_EQ(DoubleToSQLText(1.5e20), "1.5E20");
    double d;
    EXPECT_TRUE(TryTextToDouble("1.5", d));
    EXPECT_EQ(d, 1.5);
    // The comma stays refused although it is the decimal sign of the active locale.
    EXPECT_FALSE(TryTextToDouble("1,5", d));
    int64_t c;
    EXPECT_TRUE(TryTextToDecimal("2.25", c));
    EXPECT_EQ(c, 22500);
    int32_t t;
    EXPECT_TRUE(TryTextToTime("0:0:1.5", t));
    EXPECT_EQ(t, 1500);
    EXPECT_EQ(DayTimeIntervalToText(24, 1500), "1.500");
}
