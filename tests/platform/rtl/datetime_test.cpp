/*
 * Exercises the conversions between calendar parts and TDateTime, a double whose whole part counts
 * days from 1899-12-30 and whose fraction is the time of day. The first test pins the day numbers
 * with literals. Later ones build their expected values with EncodeDate and EncodeTime, so a
 * failure there can start in those two. The last test replaces the shared clock source and then
 * puts the system clock back.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"

TEST(DateTimeCalendar, EncodesAgainstTheEpochAndDecodesBack) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2020, 2, 1), 43862.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
    EXPECT_EQ(EncodeDate(1900, 3, 1), 61.0);
    // Every day of a few centuries, including the 1900 and 2000 rules.
    for (double d = EncodeDate(1895, 1, 1); d <= EncodeDate(2105, 1, 1); d += 1) {
        uint16_t y, m, day;
        DecodeDate(d, y, m, day);
        ASSERT_EQ(EncodeDate(y, m, day), d);
    }
    uint16_t y, m, d;
    // Before the epoch the fraction still counts forward from midnight: -1.25 is day -1,
    // 1899-12-29, at 0.25 of a day, 06:00. It is not six hours before that day.
    DecodeDate(-1.25, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    uint16_t h, n, s, ms;
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
    EXPECT_EQ(ComposeDateTime(43862, 0.25), 43862.25);
}

TEST(DateTimeCalendar, RefusesPartsOutsideTheCalendar) {
    struct Case {
        int y, m, d;
        bool ok;
    } cases[] = {{2020, 2, 29, true},  {2019, 2, 29, false}, {1900, 2, 29, false},
                 {2000, 2, 29, true},  {2020, 2, 31, false}, {2020, 4, 31, false},
                 {2020, 13, 1, false}, {2020, 0, 1, false},  {2020, 1, 0, false},
                 {0, 1, 1, false},     {10000, 1, 1, false}, {9999, 12, 31, true}};
    for (const Case& c : cases) {
        // The -7 is a marker: a refused date must leave the output as it was.
        TDateTime value = -7;
        EXPECT_EQ(TryEncodeDate(c.y, c.m, c.d, value), c.ok) << c.y << "-" << c.m << "-" << c.d;
        if (!c.ok) {
            EXPECT_EQ(value, -7);
        }
    }
    EXPECT_THROW(EncodeDate(2020, 2, 30), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    TDateTime t = 0;
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
    EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, t));
    uint16_t y, m, d;
    EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), EConvertError);
    // 3e6 lies past 2958465, the last day of year 9999, and -7e5 in the next check lies before
    // -693593, the first day of year 1.
    EXPECT_THROW(DecodeDate(3e6, y, m, d), EConvertError);
    EXPECT_THROW(DecodeDate(-7e5, y, m, d), EConvertError);
}

TEST(DateTimeCalendar, TimeRoundsToTheMillisecond) {
    uint16_t h, n, s, ms;
    DecodeTime(43862 + 14.5 / 24, h, n, s, ms);
    EXPECT_EQ(h * 100 + n, 1430);
    EXPECT_EQ(s + ms, 0);
    const TDateTime t = EncodeTime(12, 34, 56, 789);
    DecodeTime(t, h, n, s, ms);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(n, 34);
    EXPECT_EQ(s, 56);
    EXPECT_EQ(ms, 789);
    // A value a hair before midnight is the next day at 00:00.
    uint16_t y, m, d;
    // The value is 8.64 microseconds short of midnight, so it rounds up to a full day. DecodeDate
    // and DecodeTime must both carry it, or the pair would read as 1 February 00:00, a day too
    // early.
    DecodeDate(43862.9999999999, y, m, d);
    DecodeTime(43862.9999999999, h, n, s, ms);
    EXPECT_EQ(d * 100 + h, 200);
}

TEST(DateTimeCalendar, WeekdaysLeapYearsAndMonthLengths) {
    EXPECT_EQ(DayOfWeek(EncodeDate(2020, 2, 1)), 7);  // a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 6, 16)), 1);
    // This is day -5, so the weekday must stay within 1 (Sunday) to 7 (Saturday) for negative day
    // numbers too.
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 25)), 2);
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);  // a Monday
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
    EXPECT_EQ(DaysInMonth(EncodeDate(2023, 4, 10)), 30);
}

TEST(DateTimeCalendar, IncMonthClampsTheDayAndKeepsTheTime) {
    const TDateTime jan31 = EncodeDate(2023, 1, 31) + EncodeTime(8, 0, 0, 0);
    EXPECT_EQ(IncMonth(jan31, 1), EncodeDate(2023, 2, 28) + EncodeTime(8, 0, 0, 0));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), -3), EncodeDate(2023, 12, 15));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 15), 24), EncodeDate(2026, 3, 15));
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
    EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), EConvertError);
}

TEST(DateTimeClock, NowDateAndTimeReadTheInjectedClock) {
    const TDateTime fixed = EncodeDate(2024, 6, 15) + EncodeTime(10, 30, 0, 0);
    SetNowSource([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDate(2024, 6, 15));
    EXPECT_DOUBLE_EQ(Time(), EncodeTime(10, 30, 0, 0));
    // A null source brings back the system clock. The source outlives the test, so a fixed one
    // would freeze Now() for later tests in the same process.
    SetNowSource(nullptr);
    // The system clock is back: some time after this code was written.
    EXPECT_GT(Now(), EncodeDate(2024, 1, 1));
}
