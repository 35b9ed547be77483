/*
 * Checks the text helpers, the calendar arithmetic and the two parsers that turn typed text into
 * dates. The parsers take a value by reference as the base for relative entries, overwrite it with
 * the result and report trouble through an error text beside their return value. ParseDateText
 * carries overflowing days and months and can skip weekends, while ParseDateEntry refuses a month
 * or day that does not exist. Results depend on the global format settings and on the current
 * time, so the parser tests run in a fixture that fixes both and puts them back.
 */
#include "controls/kwmroutines.h"

#include <gtest/gtest.h>

#include "controls/pickutils.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/formatsettings.h"

namespace kwmroutines_test {

// A TDateTime counts days, with the time of day as the fraction, so adding the two parts gives the
// full moment.
TDateTime DT(int y, int m, int d, int h = 0, int n = 0) {
    return EncodeDate(y, m, d) + EncodeTime(h, n, 0, 0);
}

// Day-first settings and a clock fixed on Thursday 2024-06-13 10:30.
class DateEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // FormatSettings is global and one test changes it, so it is saved here and restored in
        // TearDown.
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        SetNowSource([] { return DT(2024, 6, 13, 10, 30); });
    }
    void TearDown() override {
        SetNowSource(nullptr);
        FormatSettings = saved_;
    }
    TFormatSettings saved_;
};

TEST(DelimitedField, FieldsCountFromOne) {
    EXPECT_EQ(ExtractDelimitedField("Companies\\_Name", '\\', 1), "Companies");
    EXPECT_EQ(ExtractDelimitedField("Companies\\_Name", '\\', 2), "_Name");
    EXPECT_EQ(ExtractDelimitedField("Companies\\_Name", '\\', 3), "");
    // Field 0 is read as the first field, the same as 1.
    EXPECT_EQ(ExtractDelimitedField("Companies\\_Name", '\\', 0), "Companies");
    // The literal is split because a hex escape takes in as many hex digits as follow, and c is
    // one. The text is a, an empty field and c.
    EXPECT_EQ(ExtractDelimitedField("a\xA7\xA7"
                                    "c",
                                    '\xA7', 2),
              "");
    EXPECT_EQ(ExtractDelimitedField("a\xA7\xA7"
                                    "c",
                                    '\xA7', 3),
              "c");
    EXPECT_EQ(ExtractDelimitedField("", '\\', 1), "");
    EXPECT_EQ(CountCharInText("a;b;;c", ';'), 3);
}

TEST(AffirmativeText, YesTrueAndSingleLetters) {
    // The whole text must match, whatever its case. Nothing is trimmed, so "yes " with a blank
    // fails, and so does the partial "tr".
    for (const char* yes : {"YES", "yes", "True", "1", "t", "T", "y"})
        EXPECT_TRUE(IsAffirmativeText(yes)) << yes;
    for (const char* no : {"", "no", "false", "yes ", "0", "ja", "tr"})
        EXPECT_FALSE(IsAffirmativeText(no)) << no;
}

TEST(CalendarParts, MonthLengthsAndCarrying) {
    EXPECT_EQ(DaysInMonthOf(2020, 2), 29);
    EXPECT_EQ(DaysInMonthOf(2021, 2), 28);
    EXPECT_EQ(DaysInMonthOf(1900, 2), 28);  // not a leap year, though divisible by 4
    EXPECT_EQ(DaysInMonthOf(2021, 4), 30);
    // A month outside the year gives 28.
    EXPECT_EQ(DaysInMonthOf(2021, 13), 28);

    // 62 less the 31 days of January leaves 31, and less the 28 of February 2023 leaves 3 March.
    int32_t y = 2023, m = 1, d = 31 + 31;  // 62 January = 3 March
    ASSERT_TRUE(NormalizeDateParts(y, m, d, false));
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{2023, 3, 3}));
    // Day 0 is the last of the month before, 29 February in 2020, so day -1 is the 28th.
    y = 2020, m = 3, d = -1;  // two days before the 1st of March
    ASSERT_TRUE(NormalizeDateParts(y, m, d, false));
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{2020, 2, 28}));
    y = 2024, m = 14, d = 1;
    ASSERT_TRUE(NormalizeDateParts(y, m, d, false));
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{2025, 2, 1}));
    y = 2024, m = 6, d = 15;  // Saturday moves to Monday
    ASSERT_TRUE(NormalizeDateParts(y, m, d, true));
    EXPECT_EQ(d, 17);
    // The carry would lead into the year 10000, so the call fails.
    y = 9999, m = 12, d = 32;
    EXPECT_FALSE(NormalizeDateParts(y, m, d, false));
}

TEST_F(DateEntry, RelativeExpressionsSkipWeekendsExceptWithI) {
    struct Case {
        TkwmDateTimeKind kind;
        const char* text;
        TDateTime base;
        TDateTime expected;
    };
    const TDateTime thursday = DT(2024, 6, 13, 10, 30);
    // A sign moves a result that falls on a weekend to Monday, while i leaves it there: "+2d" from
    // Thursday the 13th gives Monday the 17th, "i2d" Saturday the 15th. Plain numbers are days for
    // dates and minutes for the other kinds. "+1m" from 31 January 2023 reaches 31 February, which
    // carries to 3 March. The time kind keeps just the time of day, so 23:00 and three hours is
    // 02:00.
    const Case cases[] = {
        {kwmkDate, "+1d", thursday, DT(2024, 6, 14)},
        {kwmkDate, "+2d", thursday, DT(2024, 6, 17)},  // Saturday moved on two days
        {kwmkDate, "i2d", thursday, DT(2024, 6, 15)},
        {kwmkDate, "+1", thursday, DT(2024, 6, 14)},  // days by default for dates
        {kwmkDate, "-3d", DT(2024, 3, 2), DT(2024, 2, 28)},
        {kwmkDate, "-3d", DT(2020, 3, 3), DT(2020, 3, 2)},  // Saturday 29th moves to Monday
        {kwmkDate, "+1m", DT(2023, 1, 31), DT(2023, 3, 3)},
        {kwmkDate, "+2W", thursday, DT(2024, 6, 27)},
        {kwmkDate, "-1y", DT(2024, 6, 12), DT(2023, 6, 12)},
        {kwmkTime, "+90", DT(2024, 6, 13, 10, 0), EncodeTime(11, 30, 0, 0)},
        {kwmkTime, "+3h", DT(2024, 6, 13, 23, 0), EncodeTime(2, 0, 0, 0)},
        {kwmkDateTime, "+90", DT(2024, 6, 14, 23, 0), DT(2024, 6, 17, 0, 30)},
        {kwmkDateTime, "i90", DT(2024, 6, 14, 23, 0), DT(2024, 6, 15, 0, 30)},
    };
    for (const Case& c : cases) {
        TDateTime value = c.base;
        // Starts with a leftover text to show that a success clears it.
        std::string error = "stale";
        EXPECT_TRUE(ParseDateText(c.kind, c.text, value, error)) << c.text;
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
}

TEST_F(DateEntry, DigitsAreCompletedDayFirst) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    // Missing parts come from the fixed clock, so "12" is 12 June 2024. Where the digits can be
    // split in two ways, a one-digit day with a two-digit month wins if that month exists: "11211"
    // is 1 December 2011, but "12511" can't be month 25 and becomes 12 May.
    const Case cases[] = {
        {"1205", DT(2024, 5, 12)},     {"120511", DT(2011, 5, 12)},   {"12052011", DT(2011, 5, 12)},
        {"152011", DT(2011, 5, 1)},    {"12511", DT(2011, 5, 12)},    {"11211", DT(2011, 12, 1)},
        {"1252011", DT(2011, 5, 12)},  {"12", DT(2024, 6, 12)},       {"1/5", DT(2024, 5, 1)},
        {"12/511", DT(2011, 5, 12)},   {"1/122011", DT(2011, 12, 1)}, {"125/11", DT(2011, 5, 12)},
        {"112/2011", DT(2011, 12, 1)}, {"1205/11", DT(2011, 5, 12)},
    };
    for (const Case& c : cases) {
        TDateTime value = 0;
        std::string error;
        EXPECT_TRUE(ParseDateText(kwmkDate, c.text, value, error)) << c.text;
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
}

TEST_F(DateEntry, TimesAndFailures) {
    FormatSettings.DateSeparator = '.';
    FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    TDateTime value = 0;
    std::string error;
    EXPECT_TRUE(ParseDateText(kwmkTime, "14.", value, error));
    EXPECT_DOUBLE_EQ(value, EncodeTime(14, 0, 0, 0));
    EXPECT_TRUE(ParseDateText(kwmkTime, "14:5", value, error));
    EXPECT_DOUBLE_EQ(value, EncodeTime(14, 5, 0, 0));
    EXPECT_FALSE(ParseDateText(kwmkTime, "7", value, error));  // one character
    EXPECT_EQ(error, "");

    EXPECT_FALSE(ParseDateText(kwmkTime, "99", value, error));
    EXPECT_EQ(error, "TIME ERROR");
    // After this error the value is the current time, and after the date error below the current
    // date without a time.
    EXPECT_DOUBLE_EQ(value, EncodeTime(10, 30, 0, 0));

    EXPECT_FALSE(ParseDateText(kwmkDate, "3102", value, error));  // 31 February
    EXPECT_EQ(error, "DATE ERROR");
    EXPECT_DOUBLE_EQ(value, DT(2024, 6, 13));

    // The first message is for an entry with no number after the sign, the second for one whose
    // number or result is no good.
    EXPECT_FALSE(ParseDateText(kwmkDate, "+xd", value, error));
    EXPECT_EQ(error, "+ or - ERROR");
    EXPECT_FALSE(ParseDateText(kwmkDate, "+1x2d", value, error));
    EXPECT_EQ(error, "+ or - ERROR (i)");
    value = DT(9999, 12, 30);
    EXPECT_FALSE(ParseDateText(kwmkDate, "+5d", value, error));
    EXPECT_EQ(error, "+ or - ERROR (i)");
    EXPECT_FALSE(ParseDateText(kwmkDate, "abc", value, error));
    EXPECT_EQ(error, "");

    EXPECT_TRUE(ParseDateText(kwmkDate, "", value, error));
    EXPECT_EQ(value, 0);
    // A zero means now and keeps the time of day, even for the date kind, whereas an empty text
    // gives the value 0.
    EXPECT_TRUE(ParseDateText(kwmkDate, "0", value, error));
    EXPECT_DOUBLE_EQ(value, DT(2024, 6, 13, 10, 30));
}

TEST_F(DateEntry, ShortEntryParser) {
    struct Case {
        const char* text;
        TDateTime base;
        bool ok;
        TDateTime expected;
        const char* error;
    };
    const TDateTime base = DT(2024, 1, 31, 9, 0);
    const Case cases[] = {
        {"+2d", base, true, DT(2024, 2, 2, 9, 0), ""},  // the time is kept
        {"-1w", base, true, DT(2024, 1, 24, 9, 0), ""},
        {"+1y", base, true, DT(2025, 1, 31), ""},  // re-encoded: time dropped
        {"+1m", base, false, DT(2024, 6, 13, 10, 30), "+ or - ERROR (i)"},  // 31 February
        {"+12m", DT(2024, 1, 5), false, 0, "+ or - ERROR (i)"},             // month 13: no carrying
        {"+q", base, false, 0, "+ or - ERROR"},
        {"1511", base, true, DT(2011, 5, 1), ""},
        {"12052011", base, true, DT(2011, 5, 12), ""},
        {"125", base, false, DT(2024, 6, 13, 10, 30), "ERROR"},
        {"0", base, true, DT(2024, 6, 13, 10, 30), ""},
        {"1", base, false, base, ""},
        {"1a", base, false, base, ""},
    };
    for (const Case& c : cases) {
        TDateTime value = c.base;
        std::string error;
        EXPECT_EQ(ParseDateEntry(c.text, value, error), c.ok) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // After the two "+ or -" messages the value is not compared, so the expected column of
        // those rows has no effect. A plain "ERROR" gives the current moment, and a failure
        // without a message leaves the base as it was.
        if (c.ok || std::string(c.error) == "ERROR" || std::string(c.error).empty()) {
            EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
        }
    }
}

}  // namespace kwmroutines_test
