/*
 * Checks the conversions between numbers and text for doubles and for Currency, a 64-bit count of
 * ten-thousandths. Besides tables of fixed cases it generates thousands of values from constant
 * seeds and compares two routes to the same result, such as FloatToStr against the general form or
 * an amount's text against that of its double. The final tests set the C locale against the
 * settings: text must follow TFormatSettings alone, and only FromLocale takes anything from a
 * locale.
 */
#include "platform/rtl/numbertext.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>
#include "tests/support/german_locale.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace {

TFormatSettings Dot() {
    return TFormatSettings::Invariant();
}

// Swaps the roles of dot and comma, so code that ignores the settings passed in gives a visibly
// different text.
TFormatSettings Comma() {
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    return fs;
}

}  // namespace

// Values are cut to 15 significant digits, which turns 0.1 + 0.2 (0.30000000000000004) into "0.3".
// Plain notation ends where the whole part needs more than 15 digits: 123456789012345 stays as it
// is and 1e15 becomes "1E15". At the small end 0.0001 is still plain and 0.00001 is "1E-5".
TEST(FloatText, GeneralFormKeepsFifteenDigitsAndSwitchesToExponents) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {0, "0"},
        {-2.25, "-2.25"},
        {100, "100"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {9.9999999999999999e22, "1E23"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value, Dot()), c.text) << c.text;
}

// Short decimals (money amounts, typed numbers) and their neighbouring
// doubles, which differ from them in the last bit: every text reads back as
// its value and has no more significant digits than the shortest text that
// does.
TEST(FloatText, GeneralFormIsTheShortestTextThatReadsBack) {
    // Counts the digits that carry value, whatever the notation. "-0.0250E3" loses its exponent,
    // sign and point and becomes "00250", then its outer zeros go and "25" counts as 2. Without an
    // exponent find_first_of returns npos, and substr then keeps the whole text.
    auto significantDigits = [](const std::string& text) {
        std::string mantissa = text.substr(0, text.find_first_of("eE"));
        std::string digits;
        for (char c : mantissa)
            if (c >= '0' && c <= '9')
                digits += c;
        // For a zero there is no other digit to find and the search returns npos. The min turns
        // that into the string's length, so everything is erased and the count is 0.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        return digits.size();
    };
    std::vector<double> values = {
        0.25, 2.25, 999.25, 0.0001, 0.1, 12345678901234.5, 99999999999999.99, 123456789012.3456,
        1e14, 5e-4, 7.0};
    // A linear congruential generator with a fixed seed gives the same values on every run, so a
    // failure can be repeated. The unsigned product wraps by definition. Results are taken from
    // shifted-down bits because the lowest bits of such a generator repeat after short periods.
    uint64_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top four bits modulo 5 give 0 to 4 decimals. With a whole number below 10^15 that
        // makes values such as 1234567 / 10^2 = 12345.67.
        const int decimals = static_cast<int>((state >> 60) % 5);
        const int64_t whole = static_cast<int64_t>((state >> 11) % 1000000000000000ULL);
        values.push_back((i % 2 ? -1.0 : 1.0) * static_cast<double>(whole) /
                         std::pow(10.0, decimals));
    }
    // The size is read once, before the loop grows the vector. Testing against values.size()
    // instead would add neighbours of neighbours without end.
    for (size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(std::nextafter(values[i], 1e300));
        values.push_back(std::nextafter(values[i], -1e300));
    }
    for (double value : values) {
        // Asks for 18 digits, more than the 17 that suffice to tell any two doubles apart, so the
        // precision is not what shortens the text.
        const std::string text = FloatToStrF(value, ffGeneral, 18, 0, Dot());
        char shortest[64];
        // Without a format or precision, to_chars writes the shortest text that reads back
        // exactly. It adds no terminating zero, hence the strings built from the range up to end.
        const auto [end, ec] = std::to_chars(shortest, shortest + sizeof shortest, value);
        ASSERT_EQ(StrToFloat(text, Dot()), value) << text;
        ASSERT_LE(significantDigits(text), significantDigits(std::string(shortest, end)))
            << text << " for " << std::string(shortest, end);
    }
}

// FloatToStr writes short decimals straight from their scaled whole
// number; its text must equal the general form's for every double, with
// either separator and through the global settings.
TEST(FloatText, FloatToStrMatchesTheGeneralFormByteForByte) {
    // The fixed values sit where the shortcut could go wrong: zeros of both signs, four decimals
    // against five, both sides of the 15-digit limit at 1e15, and the extremes of the type.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is stored as a neighbour.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  7.0,
                                  10.0,
                                  100.0,
                                  1000.0,
                                  120.5,
                                  0.1,
                                  0.01,
                                  0.001,
                                  0.0001,
                                  0.00001,
                                  0.00015,
                                  -0.0001,
                                  0.5,
                                  0.05,
                                  0.0005,
                                  0.99995,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  12.3456,
                                  12.34565,
                                  1234567890.1234,
                                  12345678901.2345,
                                  123456789012.3456,
                                  99999999999.9999,
                                  999999999999999.0,
                                  1e15,
                                  1e15 - 1,
                                  1e15 + 1,
                                  -999999999999999.0,
                                  99999999999999.9,
                                  999999999999.999,
                                  1e16,
                                  1e21,
                                  1e-300,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  1e100,
                                  9007199254740993.0,
                                  0.1 + 0.2,
                                  2147483647.0,
                                  -2147483648.0,
                                  4.35,
                                  0.285,
                                  1.005,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN()};
    uint64_t state = 987654321;
    for (int i = 0; i < 5000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int decimals = static_cast<int>((state >> 58) % 7);
        // The number starts below 10^16 and is shifted right by 0 to 49 bits. The longest shift
        // leaves 17 at most, so short and long numbers both turn up.
        const int64_t whole =
            static_cast<int64_t>((state >> 7) % 10000000000000000ULL) >> ((state >> 20) % 50);
        values.push_back((i % 2 ? -1.0 : 1.0) * static_cast<double>(whole) /
                         std::pow(10.0, decimals));
        double bits;
        // Reads the same 64 bits as a double, which reaches exponents the division above never
        // gives, and possibly NaN. Copying the bytes is the defined way to do this, while a
        // pointer cast would break the aliasing rules.
        std::memcpy(&bits, &state, sizeof bits);
        values.push_back(bits);
    }
    for (size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(std::nextafter(values[i], inf));
        values.push_back(std::nextafter(values[i], -inf));
    }
    const TFormatSettings saved = FormatSettings;
    for (const TFormatSettings& fs : {Dot(), Comma()}) {
        // The overload without settings reads the global ones, so they must equal fs for both
        // calls to be held to the same text.
        FormatSettings = fs;
        for (double value : values) {
            const std::string general = FloatToStrF(value, ffGeneral, 15, 0, fs);
            // Comparing texts rather than values lets NaN take part, since NaN does not equal
            // itself.
            ASSERT_EQ(FloatToStr(value, fs), general) << general;
            ASSERT_EQ(FloatToStr(value), general) << general;
        }
    }
    FormatSettings = saved;
    EXPECT_EQ(FloatToStr(-0.0005, Comma()), "-0,0005");
    EXPECT_EQ(FloatToStr(120.5, Comma()), "120,5");
}

// The nearest double to 2.675 lies slightly below it, and so does the one to 1.005, yet both round
// up. Rounding therefore has to work on the decimal digits, not on the exact binary value, which
// would give 2.67 and 1.00.
TEST(FloatText, FixedAndNumberFormsRoundHalfAwayFromZero) {
    EXPECT_EQ(FloatToStrF(2.675, ffFixed, 15, 2, Dot()), "2.68");
    EXPECT_EQ(FloatToStrF(1.005, ffFixed, 15, 2, Dot()), "1.01");
    EXPECT_EQ(FloatToStrF(-2.5, ffFixed, 15, 0, Dot()), "-3");
    // The carry runs through all the nines and adds a digit in front.
    EXPECT_EQ(FloatToStrF(999.995, ffFixed, 15, 2, Dot()), "1000.00");
    // A result that rounds to zero loses its minus sign.
    EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2, Dot()), "0.00");
    EXPECT_EQ(FloatToStrF(0.25, ffFixed, 15, 4, Dot()), "0.2500");
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, Dot()), "1,234,567.89");
    // The dot here is the thousands mark: -1234.5 rounds to -1235 and is then grouped.
    EXPECT_EQ(FloatToStrF(-1234.5, ffNumber, 15, 0, Comma()), "-1.235");
    EXPECT_EQ(FloatToStrF(123.0, ffNumber, 15, 1, Comma()), "123,0");
    // More integer digits than the precision: exponent form.
    EXPECT_EQ(FloatToStrF(123456.0, ffFixed, 3, 2, Dot()), "1.23E5");
    // In the exponent form the third argument counts significant digits and the fourth is the
    // least number of exponent digits: 5 and 3 give 1.0000 and +020.
    EXPECT_EQ(FloatToStrF(1e20, ffExponent, 5, 3, Dot()), "1.0000E+020");
    EXPECT_EQ(FloatToStrF(-0.000123, ffExponent, 3, 2, Dot()), "-1.23E-04");
}

// Blanks around the number are allowed, and so is a missing digit on one side of the point, but
// not on both. The rest of the text must belong to the number, so "1.5x" fails. "nan" and "0x10",
// which strtod would take, are refused, and "1e999" fails instead of becoming infinity.
TEST(FloatText, ReadingAcceptsTheSettingsSeparatorOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},  {" -2.5e3 ", true, -2500}, {"+.5E-1", true, 0.05},
        {"1.", true, 1},     {"007", true, 7},          {"", false, 0},
        {".", false, 0},     {"-", false, 0},           {"1e", false, 0},
        {"1e+", false, 0},   {"1.2.3", false, 0},       {"1,5", false, 0},
        {"1 000", false, 0}, {"1e999", false, 0},       {"0x10", false, 0},
        {"nan", false, 0},   {"1.5x", false, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(TryStrToFloat(c.text, value, Dot()), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
    double value = 0;
    EXPECT_TRUE(TryStrToFloat("1,5", value, Comma()));
    EXPECT_EQ(value, 1.5);
    // The dot is the thousands separator here, and reading does not skip it. Dropping it would
    // turn "1.5" into 15.
    EXPECT_FALSE(TryStrToFloat("1.5", value, Comma()));
    try {
        StrToFloat("abc", Dot());
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

// The fifth decimal decides the rounding: 12.34565 is 123456.5 ten-thousandths and goes to the
// even 123456, 12.34575 is 123457.5 and goes to 123458, while 12.345651 is past the tie and goes
// up. The limits have 19 digits, more than a double can hold, so the text cannot be read by way of
// one. The negative limit reaches one unit further than the positive.
TEST(CurrencyText, ReadsExactlyWithTiesToEvenAndRefusesOverflow) {
    struct Case {
        const char* text;
        bool ok;
        int64_t scaled;
    } cases[] = {
        {"12.34", true, 123400},
        {"12.34565", true, 123456},
        {"12.34575", true, 123458},
        {"12.345651", true, 123457},
        {"-0.00005", true, 0},
        {"0.00015", true, 2},
        {"1.5e2", true, 1500000},
        {"922337203685477.5807", true, std::numeric_limits<int64_t>::max()},
        {"-922337203685477.5808", true, std::numeric_limits<int64_t>::min()},
        {"922337203685477.5808", false, 0},
        {"1e30", false, 0},
        {"1e-30", true, 0},
        {"", false, 0},
        {"1,5", false, 0},
    };
    for (const Case& c : cases) {
        Currency value;
        EXPECT_EQ(TryStrToCurr(c.text, value, Dot()), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value.Scaled, c.scaled) << c.text;
        }
    }
    EXPECT_THROW(StrToCurr("x", Dot()), EConvertError);
}

TEST(CurrencyText, WritesUpToFourDecimals) {
    EXPECT_EQ(CurrToStr(Currency::FromScaled(125000), Dot()), "12.5");
    EXPECT_EQ(CurrToStr(Currency::FromScaled(30000), Dot()), "3");
    EXPECT_EQ(CurrToStr(Currency::FromScaled(-1), Comma()), "-0,0001");
    // The magnitude of the lowest amount does not fit int64_t, so simply negating it before
    // writing would overflow.
    EXPECT_EQ(CurrToStr(Currency::FromScaled(std::numeric_limits<int64_t>::min()), Dot()),
              "-922337203685477.5808");
    EXPECT_EQ(
        CurrToStrF(Currency::FromScaled(std::numeric_limits<int64_t>::max()), ffNumber, 4, Dot()),
        "922,337,203,685,477.5807");
    // 125 is 0.0125, which two decimals cut to 0.01.
    EXPECT_EQ(CurrToStrF(Currency::FromScaled(125), ffFixed, 2, Dot()), "0.01");
}

// A currency amount's float text is written from the amount itself where
// it has at most fifteen digits; it must be the text of its double, byte
// for byte, on both sides of that limit, for either separator.
TEST(CurrencyText, FloatTextOfAnAmountIsTheTextOfItsDouble) {
    // 10^15 is the first scaled amount with sixteen digits, so limit - 1 and limit fall on
    // different sides of the change from one way of writing to the other.
    const int64_t limit = 1'000'000'000'000'000;
    std::vector<int64_t> amounts = {0,
                                    1,
                                    -1,
                                    5,
                                    10,
                                    100,
                                    1000,
                                    9999,
                                    10000,
                                    10001,
                                    12500,
                                    -12500,
                                    1234567,
                                    20000000,
                                    limit - 1,
                                    limit,
                                    limit + 1,
                                    -limit + 1,
                                    -limit,
                                    limit * 10 + 5,
                                    std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<int64_t>::min()};
    uint64_t state = 123456789;
    for (int i = 0; i < 5000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Whole numbers of every length, many with trailing zeros.
        const auto whole = static_cast<int64_t>((state >> 7) % 1000000000000000000ULL);
        // A number below 10^18 shifted by 0 to 63 bits gives lengths from eighteen digits down to
        // a plain 0.
        const int64_t amount = whole >> ((state >> 20) % 64);
        const int64_t zeros[] = {1, 10, 100, 1000, 10000};
        // Dividing and multiplying by the same power of ten clears up to four final digits:
        // 1234567 with 100 becomes 1234500. Both lookups must use the same index, or the amount
        // would be rescaled instead.
        amounts.push_back((i % 2 ? -1 : 1) * (amount / zeros[(state >> 40) % 5]) *
                          zeros[(state >> 40) % 5]);
    }
    for (const TFormatSettings& fs : {Dot(), Comma()})
        for (int64_t scaled : amounts) {
            const Currency amount = Currency::FromScaled(scaled);
            ASSERT_EQ(CurrToFloatStr(amount, fs), FloatToStr(amount.ToDouble(), fs)) << scaled;
        }
    // The loop only shows that two functions agree. These literals pin the text itself.
    EXPECT_EQ(CurrToFloatStr(Currency::FromScaled(-12500), Comma()), "-1,25");
    EXPECT_EQ(CurrToFloatStr(Currency::FromScaled(3), Dot()), "0.0003");
    EXPECT_EQ(CurrToFloatStr(Currency::FromScaled(limit - 1), Dot()), "99999999999.9999");
}

TEST(CurrencyText, FloatToCurrRoundsAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(FloatToCurr(1.5).Scaled, 15000);
    // Ties go to the even neighbour as in reading, unlike the fixed form: -1234.5 becomes -1234,
    // and 2.5 in the next check becomes 2.
    EXPECT_EQ(FloatToCurr(-0.12345).Scaled, -1234);
    EXPECT_EQ(FloatToCurr(0.00025).Scaled, 2);
    EXPECT_THROW(FloatToCurr(std::nan("")), EConvertError);
    EXPECT_THROW(FloatToCurr(1e300), EConvertError);
    EXPECT_THROW(FloatToCurr(-std::numeric_limits<double>::infinity()), EConvertError);
}

TEST(FloatText, NumbersFollowTheSettingsAndNeverTheCLocale) {
    GermanLocale german;
    // Without the locale the checks below would pass or fail for the wrong reason, so the test is
    // skipped rather than failed.
    if (!german.Active())
        GTEST_SKIP() << "no German locale can be set on this machine";
    char printed[32];
    // Proves the premise first: if the C library still wrote a dot, the checks below could not
    // tell whether the locale is ignored.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    ASSERT_STREQ(printed, "1,5");  // the C library now writes a comma

    const TFormatSettings saved = FormatSettings;
    // A semicolon is neither the locale's comma nor the usual dot, so it can reach the text only
    // through the settings.
    FormatSettings.DecimalSeparator = ';';
    EXPECT_EQ(FloatToStr(1.5), "1;5");
    EXPECT_EQ(Format("%.2f", {1.5}), "1;50");
    EXPECT_EQ(StrToFloat("2;25"), 2.25);
    FormatSettings = saved;

    // Settings passed as an argument must win as well, giving a dot while the C library writes a
    // comma.
    EXPECT_EQ(FloatToStr(1.5, TFormatSettings::Invariant()), "1.5");
    EXPECT_EQ(Format("%.2f", {1.5}, TFormatSettings::Invariant()), "1.50");
    EXPECT_EQ(StrToFloat("2.25", TFormatSettings::Invariant()), 2.25);
    EXPECT_EQ(CurrToStr(Currency::FromScaled(15000), TFormatSettings::Invariant()), "1.5");

    // The locale's own conventions are what FromLocale reads.
    const TFormatSettings de = TFormatSettings::FromLocale(setlocale(LC_ALL, nullptr));
    // Calling setlocale with a null locale changes nothing and returns the name of the current
    // one, so these values come from the German locale that is still set.
    EXPECT_EQ(de.DecimalSeparator, ',');
    EXPECT_EQ(de.DateSeparator, '.');
    EXPECT_EQ(de.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(de.LongTimeFormat, "hh:nn:ss");
    // Month names count from 0, so index 2 is March. The umlaut must be the single byte 0xE4, not
    // the two bytes UTF-8 uses for it.
    EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");
}

// French and Russian group digits with a narrow or a no-break space, which
// Windows-1252 lacks or has as 0xA0: the separator is 0xA0, never "?".
// (scripts/setup generates both locales.)
TEST(FormatSettingsDefaults, SpaceLikeSeparatorsBecomeTheNoBreakSpace) {
    for (const char* name : {"fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        // Adds the locale's name to a failure message, since both passes run the same checks.
        SCOPED_TRACE(name);
        const TFormatSettings fs = TFormatSettings::FromLocale(name);
        EXPECT_EQ(fs.ThousandSeparator, '\xA0');
        EXPECT_EQ(fs.DecimalSeparator, ',');
        // The expected text is split after each 0xA0 because a hex escape takes in every hex digit
        // that follows: "\xA0234" would be read as one oversized character.
        EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, fs),
                  "1\xA0"
                  "234\xA0"
                  "567,89");
    }
}

TEST(FormatSettingsDefaults, TheCLocaleGivesTheDayFirstFallback) {
    const TFormatSettings fs = TFormatSettings::FromLocale("C");
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(fs.DateSeparator, '/');
    EXPECT_EQ(fs.TimeSeparator, ':');
    EXPECT_EQ(fs.DecimalSeparator, '.');
    // A name the system does not know gives the same day-first date format instead of an error.
    EXPECT_EQ(TFormatSettings::FromLocale("no_SUCH.locale").ShortDateFormat, "dd/mm/yyyy");
}
