/*
 * Checks date and time format strings from parsing to use. A format is parsed into a layout, and
 * the same layout then drives both reading and writing, so most tests build a layout and compare
 * text with day numbers or milliseconds. Invalid formats have to raise error 1400 with a reason,
 * while text that does not match a valid layout only makes the reading function return false. A
 * seeded random test ties both directions together by reading back what was written.
 */
#include "engine/foundation/vodformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voderror.h"
#include "platform/os/clock.h"
#include "tests/support/german_locale.h"

namespace vodformat_test {

// Gives the day number that the other tests compare with. Nothing here checks the encoding, so
// pass only dates that exist.
int32_t D(int32_t y, int32_t m, int32_t d) {
    int32_t date;
    EncodeDateValue({y, m, d}, false, date);
    return date;
}

TVODDateLayout DateLayout(const char* format) {
    TVODDateLayout layout;
    ParseDateFormat(format, layout);
    return layout;
}

TVODTimeLayout TimeLayout(const char* format) {
    TVODTimeLayout layout;
    ParseTimeFormat(format, "AM", "PM", layout);
    return layout;
}

// Returns the full error text, or "no error" when the format was accepted, so that a format
// wrongly let through shows up as a text mismatch in the caller.
std::string FormatError(void (*parse)(const char*), const char* format) {
    try {
        parse(format);
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 1400);
        return e.what();
    }
    return "no error";
}

// Drops the layout, so that the date and time parsers share one function type and can stand in the
// same table of cases.
void ParseDate(const char* format) {
    DateLayout(format);
}
void ParseTime(const char* format) {
    TimeLayout(format);
}

TEST(FormatStrings, LayoutsOfValidFormats) {
    TVODDateLayout iso = DateLayout("YYYY-MM-DD");
    EXPECT_EQ(iso.Parts, (std::array<std::string, 3>{"YYYY", "MM", "DD"}));
    // The template keeps the order of parts and the separators, with one placeholder per part. How
    // many letters a part has is kept in Parts, as the two-digit year below also becomes %Y.
    EXPECT_EQ(iso.Template, "%Y-%M-%D");
    EXPECT_TRUE(iso.HasSeparators);
    EXPECT_EQ(DateLayout("dd.mm.yy").Template, "%D.%M.%Y");
    TVODTimeLayout compact = TimeLayout("HHMM");
    EXPECT_EQ(compact.Parts[0], "HH");
    EXPECT_EQ(compact.Parts[1], "MM");
    EXPECT_EQ(compact.Template, "%H%M");
    EXPECT_FALSE(compact.HasSeparators);
    EXPECT_EQ(TimeLayout("HH:MM:SS.ZZZ N").Template, "%H:%M:%S.%Z %N");
}

TEST(FormatStrings, InvalidFormatsRaise1400) {
    struct Case {
        void (*parse)(const char*);
        const char* format;
        const char* reason;
    } cases[] = {
        {ParseDate, "YYYY-MM", "Missing year (y), month (m), or day (d) component"},
        {ParseDate, "YYYY-MMM-DD", "Invalid month (m) component"},
        {ParseDate, "D-M-Y-D", "Too many date components"},
        {ParseDate, "DDD-MM-YY", "Invalid day (d) component"},
        {ParseDate, "D-M-YYYYY", "Invalid year (y) component"},
        {ParseDate, "YYYY-YY-DD", "Missing year (y), month (m), or day (d) component"},
        {ParseDate, "Yy-MM-DD", "Too many date components"},  // Y and y are two runs
        {ParseTime, "HH", "Missing hour (h) or minute (m) component"},
        {ParseTime, "HH:MM:SS:ZZ", "Invalid millisecond (z) component"},
        {ParseTime, "HHH:MM", "Invalid hour (h) component"},
        {ParseTime, "HH:MM NN", "Invalid 12-hour (a) component"},
        {ParseTime, "H:M:S:Z N:H", "Too many time components"},
    };
    // Two rows are easy to misread. YYYY-YY-DD has three components, but two of them are years, so
    // the month is missing. Yy-MM-DD counts four, because a run ends where the letter case
    // changes.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatError(c.parse, c.format), std::string("VadorirOR Error #1400 Error in the "
                                                              "format string ") +
                                                      c.format + " (" + c.reason + ")")
            << c.format;
    }
}

TEST(FormatStrings, ReadingDatesByLayout) {
    int32_t date;
    // Without separators the parts are cut by their width in the format. With separators, as in
    // the next case, a part may have fewer digits than letters.
    EXPECT_TRUE(TryFormattedTextToDate("20240131", DateLayout("YYYYMMDD"), date));
    EXPECT_EQ(date, D(2024, 1, 31));
    EXPECT_TRUE(TryFormattedTextToDate("2024-1-31", DateLayout("YYYY-MM-DD"), date));
    EXPECT_EQ(date, D(2024, 1, 31));
    // Text after the last part is ignored.
    EXPECT_TRUE(TryFormattedTextToDate("31.01.2024 extra", DateLayout("DD.MM.YYYY"), date));
    EXPECT_EQ(date, D(2024, 1, 31));
    for (const char* bad : {"2024/01/31", "2024-02-30", "2024-01", "-01-31", "x"})
        EXPECT_FALSE(TryFormattedTextToDate(bad, DateLayout("YYYY-MM-DD"), date)) << bad;

    // The century of a two-digit year depends on the current year, so the clock is fixed at 2030.
    // The years then run from 1980 to 2079: 79 is read as 2079 and 80 as 1980.
    TManualClock clock;
    clock.Time.Year = 2030;
    TClock* previous = SetClock(&clock);
    TVODDateLayout yy = DateLayout("YY-MM-DD");
    EXPECT_TRUE(TryFormattedTextToDate("79-06-01", yy, date));
    EXPECT_EQ(date, D(2079, 6, 1));
    EXPECT_TRUE(TryFormattedTextToDate("81-06-01", yy, date));
    EXPECT_EQ(date, D(1981, 6, 1));
    EXPECT_TRUE(TryFormattedTextToDate("80-06-01", yy, date));
    EXPECT_EQ(date, D(1980, 6, 1));
    // The manual clock is a local object, so the previous clock has to be back before the test
    // returns.
    SetClock(previous);
}

TEST(FormatStrings, ReadingTimesAndTimestamps) {
    TVODTimeLayout twelve = TimeLayout("HH:MM N");
    int32_t time;
    // 12 am is hour 0, which leaves only the five minutes. The marker is matched without regard to
    // case.
    EXPECT_TRUE(TryFormattedTextToTime("12:05 am", twelve, time));
    EXPECT_EQ(time, 5 * 60000);
    EXPECT_TRUE(TryFormattedTextToTime("01:30 PM", twelve, time));
    EXPECT_EQ(time, 13 * 3600000 + 30 * 60000);
    EXPECT_FALSE(TryFormattedTextToTime("01:30 XM", twelve, time));
    EXPECT_TRUE(TryFormattedTextToTime("235959999", TimeLayout("HHMMSSZZZ"), time));
    EXPECT_EQ(time, 86399999);
    EXPECT_FALSE(TryFormattedTextToTime("24:00", TimeLayout("HH:MM"), time));
    int64_t ts;
    EXPECT_TRUE(TryFormattedTextToTimestamp("31/01/2024 10:15", DateLayout("DD/MM/YYYY"),
                                            TimeLayout("HH:MM"), ts));
    // A timestamp is the day number times the milliseconds of a day, plus the time: 10:15 adds
    // 36,900,000.
    EXPECT_EQ(ts, D(2024, 1, 31) * kMSecsPerDay + 10 * 3600000 + 15 * 60000);
    // A date alone is refused, since the time layout still needs its hour and minute.
    EXPECT_FALSE(TryFormattedTextToTimestamp("31/01/2024", DateLayout("DD/MM/YYYY"),
                                             TimeLayout("HH:MM"), ts));
}

TEST(FormatStrings, WritingByLayout) {
    TVODTimeLayout twelve = TimeLayout("HH:MM N");
    // Hour 0 is written as 12 on the 12-hour clock, the reverse of the reading test.
    EXPECT_EQ(FormatTimeByLayout(5 * 60000, twelve), "12:05 AM");
    EXPECT_EQ(FormatTimeByLayout(12 * 3600000 + 30 * 60000, twelve), "12:30 PM");
    EXPECT_EQ(FormatTimeByLayout(23 * 3600000, twelve), "11:00 PM");
    // A one-letter part is written without leading zeros. The 8 after the point is therefore a
    // count of milliseconds, not eight tenths of a second.
    EXPECT_EQ(FormatTimeByLayout(9 * 3600000 + 5 * 60000 + 7 * 1000 + 8, TimeLayout("H:M:S.Z")),
              "9:5:7.8");
    EXPECT_EQ(FormatTimeByLayout(8, TimeLayout("HH:MM:SS.ZZZ")), "00:00:00.008");
    EXPECT_EQ(FormatDateByLayout(D(2024, 1, 5), DateLayout("D.M.YY")), "5.1.24");
    // The year is filled up to four digits. Without the zero, a reader that cuts by width would
    // take the first month digit into the year.
    EXPECT_EQ(FormatDateByLayout(D(999, 12, 31), DateLayout("YYYYMMDD")), "09991231");
    EXPECT_EQ(FormatTimestampByLayout(D(2024, 1, 31) * kMSecsPerDay + 3600000,
                                      DateLayout("YYYY-MM-DD"), TimeLayout("HH:MM")),
              "2024-01-31 01:00");
    // Every date written without separators reads back.
    TVODDateLayout compact = DateLayout("YYYYMMDD");
    for (int32_t day : {1, 365, 738945, kMaxDateValue}) {
        int32_t back;
        ASSERT_TRUE(TryFormattedTextToDate(FormatDateByLayout(day, compact), compact, back));
        EXPECT_EQ(back, day);
    }
}

// '%' is a separator like any other: the layout keeps it apart from the
// placeholders.
TEST(FormatStrings, PercentSignIsASeparator) {
    TVODDateLayout date = DateLayout("YYYY%MM%DD");
    // A percent sign from the format is doubled in the template, so this reads as %Y, %%, %M, %%,
    // %D.
    EXPECT_EQ(date.Template, "%Y%%%M%%%D");
    EXPECT_EQ(FormatDateByLayout(D(2024, 1, 31), date), "2024%01%31");
    int32_t back;
    ASSERT_TRUE(TryFormattedTextToDate("2024%01%31", date, back));
    EXPECT_EQ(back, D(2024, 1, 31));
    EXPECT_FALSE(TryFormattedTextToDate("2024-01-31", date, back));
    int32_t halfPastTwelve = 12 * 3600000 + 30 * 60000;
    EXPECT_EQ(FormatTimeByLayout(halfPastTwelve, TimeLayout("HH%MM")), "12%30");
    // %H in a format is a percent sign followed by a one-letter hour part, although it looks like
    // a template placeholder.
    EXPECT_EQ(FormatTimeByLayout(halfPastTwelve, TimeLayout("%H:%M")), "%12:%30");
    int32_t time;
    ASSERT_TRUE(TryFormattedTextToTime("%12:%30", TimeLayout("%H:%M"), time));
    EXPECT_EQ(time, halfPastTwelve);
}

// Seeded fuzz: formats of double-letter parts in any order with separators
// of punctuation, blanks and '%' read back every value they write.
TEST(FormatStrings, RandomFormatsReadBackWhatTheyWrite) {
    // The fixed seed makes a failing round come up again when the test is repeated.
    std::mt19937 random(20261212);
    // The percent sign stands in the list twice, so it is drawn twice as often as the others.
    const std::string separators = "-/.:,;%_ #()[]'+%";
    auto separator = [&] {
        std::string text(1 + random() % 2, ' ');
        for (char& c : text)
            c = separators[random() % separators.size()];
        return text;
    };
    auto shuffled = [&](std::vector<std::string> parts) {
        std::shuffle(parts.begin(), parts.end(), random);
        std::string format = random() % 2 ? separator() : "";
        for (size_t i = 0; i < parts.size(); ++i)
            format += parts[i] + (i + 1 < parts.size() || random() % 2 ? separator() : "");
        return format;
    };
    for (int round = 0; round < 300; ++round) {
        // These parts lose nothing: a four-digit year needs no guess at the century, and ZZZ keeps
        // the milliseconds, so the value read back can be compared exactly.
        std::string dateFormat = shuffled({"YYYY", "MM", "DD"});
        std::string timeFormat = shuffled({"HH", "MM", "SS", "ZZZ"});
        SCOPED_TRACE(dateFormat + " / " + timeFormat);
        TVODDateLayout date = DateLayout(dateFormat.c_str());
        TVODTimeLayout time = TimeLayout(timeFormat.c_str());
        // The remainder runs from 0 to kMaxDateValue - 1, so adding 1 covers the days from 1 to
        // kMaxDateValue.
        int32_t day = 1 + static_cast<int32_t>(random() % kMaxDateValue);
        int32_t ms = static_cast<int32_t>(random() % kMSecsPerDay);
        int32_t dayBack, msBack;
        ASSERT_TRUE(TryFormattedTextToDate(FormatDateByLayout(day, date), date, dayBack));
        EXPECT_EQ(dayBack, day);
        ASSERT_TRUE(TryFormattedTextToTime(FormatTimeByLayout(ms, time), time, msBack));
        EXPECT_EQ(msBack, ms);
    }
}

TEST(FormatStrings, NumbersWithADecimalCharacterAndBooleanWords) {
    // The conversions have to follow the decimal character they are given, not the one of the C
    // locale.
    GermanLocale german;  // when available, the C locale writes "1,5"
    double d;
    EXPECT_TRUE(TryTextToDoubleSep("1,5", ',', d));
    EXPECT_EQ(d, 1.5);
    EXPECT_TRUE(TryTextToDoubleSep("1.5", '.', d));
    EXPECT_FALSE(TryTextToDoubleSep("1.5.1", '.', d));
    // A failed conversion sets the result to 0 and does not leave the 1.5 read before.
    EXPECT_EQ(d, 0);
    int64_t c;
    EXPECT_TRUE(TryTextToDecimalSep("-2,25", ',', c));
    // Decimals count ten-thousandths: -2.25 is -22500.
    EXPECT_EQ(c, -22500);
    EXPECT_FALSE(TryTextToDecimalSep("abc", ',', c));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(DecimalToTextSep(',', 22500), "2,25");
    EXPECT_EQ(DecimalToTextSep('.', 22500), "2.25");
    bool b;
    EXPECT_TRUE(TryTextToBooleanWords("JA", "Ja", "Nein", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(TryTextToBooleanWords("nein", "Ja", "Nein", b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(TryTextToBooleanWords("vielleicht", "Ja", "Nein", b));
}

}  // namespace vodformat_test
