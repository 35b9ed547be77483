/*
 * Checks the engine's calendar, interval and clock functions. Dates are day numbers with 1 January
 * of year 1 as day 1, times are milliseconds since midnight, and a timestamp is the day number
 * times 86400000 plus the time. D and TS build such values from calendar parts, and most tests
 * compare results with them, so a fault in encoding shows up in many tests at once. The tests that
 * set the process clock put the former one back before they end.
 */
#include "engine/foundation/voddatetime.h"

#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

namespace {

// Encodes without clamping, so a date that does not exist is reported as a failure of the calling
// test. EXPECT is needed here, as the ASSERT macros can't be used in a function that returns a
// value.
int32_t D(int32_t y, int32_t m, int32_t d) {
    int32_t date;
    EXPECT_TRUE(EncodeDateValue({y, m, d}, false, date)) << y << "-" << m << "-" << d;
    return date;
}

int64_t TS(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s = 0, int32_t ms = 0) {
    int64_t ts;
    EXPECT_TRUE(EncodeTimestampValue({y, m, d, h, mi, s, ms}, false, ts));
    return ts;
}

constexpr int32_t kHourMs = 3600000;

}  // namespace

TEST(Calendar, DayNumbersOfKnownDates) {
    struct Case {
        int32_t y, m, d, day;
    } cases[] = {{1, 1, 1, 1},          {1899, 12, 30, 693594}, {1970, 1, 1, 719163},
                 {2000, 1, 1, 730120},  {2024, 2, 29, 738945},  {9999, 12, 31, 3652059},
                 {1600, 2, 29, 584082}, {1, 12, 31, 365}};
    // Each row is checked in both directions. Day 365 for 31 December of year 1 follows from day 1
    // being 1 January in a year that is no leap year.
    for (const auto& c : cases) {
        EXPECT_EQ(D(c.y, c.m, c.d), c.day);
        TVODDateParts p;
        DecodeDateValue(c.day, p);
        EXPECT_EQ(p.Year, c.y);
        EXPECT_EQ(p.Month, c.m);
        EXPECT_EQ(p.Day, c.d);
    }
    EXPECT_EQ(DayOfWeekNumber(1), 1);  // a Monday
    TVODDateParts none;
    // Day 0 is no date and decodes to zero in each part.
    DecodeDateValue(0, none);
    EXPECT_EQ(none.Year + none.Month + none.Day, 0);
}

TEST(Calendar, EveryDayRoundTrips) {
    TVODDateParts prev;
    DecodeDateValue(1, prev);
    // Day 1 seeds the previous value, so the loop starts at 2. Besides the round trip, the day of
    // the month must rise by one or restart at 1, which catches a decoder that skips days. ASSERT
    // stops at the first error instead of reporting millions.
    for (int32_t day = 2; day <= kMaxDateValue; ++day) {
        TVODDateParts p;
        DecodeDateValue(day, p);
        int32_t back;
        ASSERT_TRUE(EncodeDateValue(p, false, back));
        ASSERT_EQ(back, day);
        ASSERT_TRUE(p.Day == prev.Day + 1 || p.Day == 1);
        prev = p;
    }
}

TEST(Calendar, LeapYearsAndValidation) {
    EXPECT_FALSE(YearIsLeap(1900));
    EXPECT_TRUE(YearIsLeap(2000));
    EXPECT_TRUE(YearIsLeap(2024));
    int32_t date;
    // 1900 can be divided by 100 but not by 400, so it has no 29 February; the refused date also
    // sets the result to 0.
    EXPECT_FALSE(EncodeDateValue({1900, 2, 29}, false, date));
    EXPECT_EQ(date, 0);
    EXPECT_FALSE(EncodeDateValue({2023, 2, 30}, false, date));
    // With the flag set, a day past the end of its month is cut to the last day, here from 30 to
    // 28.
    EXPECT_TRUE(EncodeDateValue({2023, 2, 30}, true, date));
    EXPECT_EQ(date, D(2023, 2, 28));
    // The flag mends only a day that is too high. A year outside 1 to 9999, a month outside 1 to
    // 12 or a day of 0 is still refused.
    for (TVODDateParts bad :
         {TVODDateParts{0, 1, 1}, {10000, 1, 1}, {2023, 13, 1}, {2023, 0, 1}, {2023, 1, 0}}) {
        EXPECT_FALSE(EncodeDateValue(bad, true, date));
    }
    int32_t time;
    EXPECT_TRUE(EncodeTimeValue({23, 59, 59, 999}, time));
    EXPECT_EQ(time, 86399999);
    EXPECT_FALSE(EncodeTimeValue({24, 0, 0, 0}, time));
    EXPECT_FALSE(EncodeTimeValue({1, 60, 0, 0}, time));
}

TEST(Calendar, NormalizeBorrowsAndCarries) {
    // Day 0 of March borrows from February, which has 28 days in 2023.
    TVODDateParts d{2023, 3, 0};
    NormalizeDateParts(d, false);
    EXPECT_EQ(d.Month, 2);
    EXPECT_EQ(d.Day, 28);
    // Month 14 of 2023 carries to February 2024 first, and only then is day 31 cut to the 29 days
    // of that month. Without the flag, as in the next case, surplus days run on into the following
    // month.
    d = {2023, 14, 31};
    NormalizeDateParts(d, true);
    EXPECT_EQ(d.Year, 2024);
    EXPECT_EQ(d.Month, 2);
    EXPECT_EQ(d.Day, 29);
    d = {2023, 1, 32};
    NormalizeDateParts(d, false);
    EXPECT_EQ(d.Month, 2);
    EXPECT_EQ(d.Day, 1);
    // One millisecond below 1:00 borrows through seconds, minutes and hours, giving 0:59:59.999.
    TVODTimeParts t{1, 0, 0, -1};
    NormalizeTimeParts(t);
    EXPECT_EQ(t.Hour, 0);
    EXPECT_EQ(t.Minute, 59);
    EXPECT_EQ(t.Second, 59);
    EXPECT_EQ(t.MSecond, 999);
    t = {23, 59, 59, 1000};
    NormalizeTimeParts(t);
    EXPECT_EQ(t.Hour, 24);  // hours are not carried into days
    // In a timestamp the hours do carry into the date, so one millisecond past the year's last
    // moves each date part.
    TVODTimestampParts ts{2023, 12, 31, 23, 59, 59, 1000};
    NormalizeTimestampParts(ts, false);
    EXPECT_EQ(ts.Year, 2024);
    EXPECT_EQ(ts.Month, 1);
    EXPECT_EQ(ts.Day, 1);
    EXPECT_EQ(ts.Hour, 0);
}

// The rows show the subtype as a set of bits: 128 for days, 64 hours, 32 minutes, 16 seconds and 8
// milliseconds. The largest field present takes up what the absent larger ones would hold, so 1
// day 1 hour reads as 25 hours under 64, and 1501 minutes under 56 are 25 * 60 + 1. Fields below
// the smallest one present are dropped.
TEST(Intervals, DecodeFieldsBySubtype) {
    struct Case {
        int32_t subType;
        int64_t days, hours, minutes, seconds, mseconds;
    } cases[] = {
        {248, 1, 1, 1, 1, 1},   {240, 1, 1, 1, 1, 0},    {192, 1, 1, 0, 0, 0},
        {128, 1, 0, 0, 0, 0},   {120, 0, 25, 1, 1, 1},   {64, 0, 25, 0, 0, 0},
        {56, 0, 0, 1501, 1, 1}, {24, 0, 0, 0, 90061, 1}, {8, 0, 0, 0, 0, 90061001},
    };
    const int64_t ms = 90061001;  // 1 day 1:01:01.001
    for (const auto& c : cases) {
        TVODDayTimeParts p;
        DecodeDayTimeInterval(c.subType, ms, p);
        EXPECT_EQ(p.Days, c.days) << c.subType;
        EXPECT_EQ(p.Hours, c.hours) << c.subType;
        EXPECT_EQ(p.Minutes, c.minutes) << c.subType;
        EXPECT_EQ(p.Seconds, c.seconds) << c.subType;
        EXPECT_EQ(p.MSeconds, c.mseconds) << c.subType;
    }
    TVODYearMonthParts ym;
    // The sign goes to both parts: -14 months are -1 year and -2 months, which encode back to -14.
    DecodeYearMonthInterval(-14, kIntervalYearToMonth, ym);
    EXPECT_EQ(ym.Years, -1);
    EXPECT_EQ(ym.Months, -2);
    EXPECT_EQ(EncodeYearMonthInterval(ym), -14);
}

TEST(Intervals, DateAndTimestampArithmetic) {
    // February has no 31st, so the result is cut to the month's last day rather than running on
    // into March.
    EXPECT_EQ(DateAddYearMonthInterval(D(2023, 3, 31), -1, kIntervalMonth), D(2023, 2, 28));
    EXPECT_EQ(DateSubtractYearMonthInterval(D(2023, 3, 31), 1, kIntervalMonth), D(2023, 2, 28));
    EXPECT_EQ(DateAddYearMonthInterval(D(2023, 1, 31), 1, kIntervalMonth), D(2023, 2, 28));
    // Under the year subtype 18 months count as 12, and 29 February 2024 then becomes 28 February
    // 2025.
    EXPECT_EQ(DateAddYearMonthInterval(D(2024, 2, 29), 18, kIntervalYear), D(2025, 2, 28));
    EXPECT_EQ(TimestampAddYearMonthInterval(1, kIntervalMonth, TS(2024, 1, 31, 13, 5)),
              TS(2024, 2, 29, 13, 5));
    EXPECT_EQ(TimestampAddDayTimeInterval(kIntervalMSecond, 1, TS(2023, 12, 31, 23, 59, 59, 999)),
              TS(2024, 1, 1, 0, 0));
    EXPECT_EQ(TimestampSubtractDayTimeInterval(kIntervalDay, 2 * 86400000LL, TS(2024, 3, 1, 6, 0)),
              TS(2024, 2, 28, 6, 0));
    // Fields below the subtype's last one take no part.
    EXPECT_EQ(TimestampAddDayTimeInterval(kIntervalDay, 86400000LL + 5, TS(2024, 1, 1, 0, 0)),
              TS(2024, 1, 2, 0, 0));
}

// The Try functions report a failure by returning false, while the plain date function returns 0,
// the value for no date. An input date of 0 fails as well.
TEST(Intervals, OutOfRangeResultsAreFailures) {
    int32_t date;
    EXPECT_FALSE(TryDateAddYearMonthInterval(kMaxDateValue, 1, kIntervalMonth, date));
    EXPECT_EQ(DateAddYearMonthInterval(kMaxDateValue, 1, kIntervalMonth), 0);
    EXPECT_FALSE(TryDateSubtractYearMonthInterval(1, 1, kIntervalMonth, date));
    EXPECT_FALSE(TryDateAddYearMonthInterval(0, 1, kIntervalMonth, date));
    int64_t ts;
    EXPECT_FALSE(
        TryTimestampAddDayTimeInterval(kIntervalMSecond, 1, TS(9999, 12, 31, 23, 59, 59, 999), ts));
    // The extreme intervals would overflow a 64-bit sum. INT64_MIN also has no positive
    // counterpart, so subtracting it can't be done by negating it and adding.
    EXPECT_FALSE(
        TryTimestampAddDayTimeInterval(kIntervalMSecond, INT64_MAX, TS(2024, 1, 1, 0, 0), ts));
    EXPECT_FALSE(
        TryTimestampSubtractDayTimeInterval(kIntervalMSecond, INT64_MIN, TS(2024, 1, 1, 0, 0), ts));
    // A negative interval is fine as long as the result stays in the calendar: year 2 less 12
    // months is year 1.
    EXPECT_TRUE(TryTimestampAddYearMonthInterval(-12, kIntervalYear, TS(2, 6, 1, 1, 0), ts));
    EXPECT_EQ(ts, TS(1, 6, 1, 1, 0));
}

TEST(Intervals, TimeArithmeticWrapsAroundMidnight) {
    // Whole days leave the time of day unchanged. The cases below go past midnight both ways: 23 +
    // 2 hours is 1 o'clock, 1 - 2 is 23 o'clock, and 50 hours leave 2.
    EXPECT_EQ(TimeAddDayTimeInterval(13 * kHourMs, kIntervalDay, 2 * 86400000LL), 13 * kHourMs);
    EXPECT_EQ(TimeAddDayTimeInterval(23 * kHourMs, kIntervalHour, 2LL * kHourMs), 1 * kHourMs);
    EXPECT_EQ(TimeSubtractDayTimeInterval(1 * kHourMs, kIntervalHour, 2LL * kHourMs), 23 * kHourMs);
    EXPECT_EQ(TimeAddDayTimeInterval(0, kIntervalHour, 50LL * kHourMs), 2 * kHourMs);
    EXPECT_EQ(TimeAddDayTimeInterval(0, 248, -1), 86399999);
    // Dropping whole days from the interval beforehand must not change the answer, even for the
    // lowest 64-bit value.
    EXPECT_EQ(TimeAddDayTimeInterval(0, kIntervalMSecond, INT64_MIN),
              TimeAddDayTimeInterval(0, kIntervalMSecond, INT64_MIN % 86400000));
}

TEST(Intervals, DifferencesAndScaling) {
    // Only the months are subtracted and the days are ignored, so 31 March less 1 January is 2
    // months.
    EXPECT_EQ(DateDiffAsYearMonthInterval(D(2024, 3, 31), D(2024, 1, 1), kIntervalMonth), 2);
    // The dates are 14 months apart, and the year subtype keeps 12 of them.
    EXPECT_EQ(DateDiffAsYearMonthInterval(D(2025, 3, 1), D(2024, 1, 1), kIntervalYear), 12);
    EXPECT_EQ(DateDiffAsDayTimeInterval(D(2024, 1, 2), D(2024, 1, 1), kIntervalHour), 86400000);
    EXPECT_EQ(TimeDiffAsDayTimeInterval(1500, 0, kIntervalSecond), 1000);
    EXPECT_EQ(TimestampDiffAsDayTimeInterval(248, TS(2024, 1, 1, 0, 0), TS(2024, 1, 2, 1, 0)),
              -25LL * kHourMs);
    // The interval is cut to its subtype before multiplying: 1500 becomes 1000 and then 2000,
    // whereas cutting afterwards would give 3000.
    EXPECT_EQ(MultiplyDayTimeInterval(kIntervalSecond, 1500, 2), 2000);
    EXPECT_EQ(MultiplyYearMonthInterval(18, kIntervalYear, 1), 12);
    EXPECT_EQ(MultiplyYearMonthInterval(14, kIntervalYearToMonth, 3), 42);
    EXPECT_EQ(MultiplyDayTimeInterval(192, 90061001, 2), 2 * 90000000LL);
    EXPECT_EQ(DivideYearMonthInterval(14, kIntervalYearToMonth, 4), 3);
    // The operand is cut to 90061000, the quotient is -45030500, and the result is cut again
    // towards zero.
    EXPECT_EQ(DivideDayTimeInterval(240, 90061001, -2),
              -45030000);  // the 500 ms fall below seconds
    EXPECT_THROW(DivideYearMonthInterval(14, kIntervalMonth, 0), EDivByZero);
    EXPECT_THROW(DivideDayTimeInterval(kIntervalSecond, 1000, 0), EDivByZero);
    // A product too large for the interval's integer type raises an error instead of wrapping
    // around.
    EXPECT_THROW(MultiplyDayTimeInterval(kIntervalMSecond, INT64_MAX / 2, 3), EIntOverflow);
    EXPECT_THROW(MultiplyYearMonthInterval(INT32_MAX / 2, kIntervalMonth, 3), EIntOverflow);
}

TEST(Calendar, WeeksAndWeekdays) {
    // Weeks follow ISO 8601, starting on Monday and belonging to the year that holds their
    // Thursday. So 29 December 2014 is already in week 1 of 2015, and 3 January 2021 is still in
    // week 53 of 2020.
    EXPECT_EQ(WeekOfYearNumber(D(2014, 12, 29)), 1);
    EXPECT_EQ(WeekOfYearNumber(D(2021, 1, 3)), 53);
    EXPECT_EQ(WeekOfYearNumber(D(2020, 12, 31)), 53);
    // 4 January lies in week 1 by the ISO rule, which makes it a check for each year of the
    // calendar.
    for (int32_t year = 1; year <= 9999; ++year) {
        ASSERT_EQ(WeekOfYearNumber(D(year, 1, 4)), 1) << year;
    }
    EXPECT_EQ(WeekOfYearNumber(1), 1);
    EXPECT_EQ(WeekOfYearNumber(kMaxDateValue), 52);
    // The month after this one lies outside the calendar, so the answer can't depend on encoding
    // its first day.
    EXPECT_EQ(LastDayOfMonthValue(D(9999, 12, 15)), 3652059);
    EXPECT_EQ(LastDayOfMonthValue(D(2024, 2, 1)), D(2024, 2, 29));
    EXPECT_EQ(DayOfYearNumber(D(2024, 12, 31)), 366);
    EXPECT_EQ(DayOfYearNumber(1), 1);
    // Months count from zero within the year, so March adds 2.
    EXPECT_EQ(DateToMonthNumber(D(2024, 3, 5)), 2024 * 12 + 2);
    // March 2024: Fridays are the 1st, 8th, 15th, 22nd and 29th.
    const int32_t friday = 5;
    EXPECT_TRUE(FindWeekdayOccurrenceInMonth(D(2024, 3, 1), 1, friday));
    EXPECT_FALSE(FindWeekdayOccurrenceInMonth(D(2024, 3, 8), 1, friday));
    EXPECT_TRUE(FindWeekdayOccurrenceInMonth(D(2024, 3, 8), 2, friday));
    EXPECT_TRUE(FindWeekdayOccurrenceInMonth(D(2024, 3, 29), 5, friday));
    EXPECT_FALSE(FindWeekdayOccurrenceInMonth(D(2024, 3, 22), 5, friday));
    EXPECT_FALSE(FindWeekdayOccurrenceInMonth(D(2024, 3, 29), 6, friday));
}

// A raw day number outside the calendar (a corrupt row) gets a defined
// answer; the sanitized build checks that nothing overflows on the way.
TEST(Calendar, QueriesOfDayNumbersOutsideTheCalendar) {
    std::vector<int64_t> days = {INT32_MIN,         INT32_MIN + 1, -1,       0,
                                 kMaxDateValue + 1, INT32_MAX - 1, INT32_MAX};
    // The counter has 64 bits so that it can step past INT32_MAX and end the loop. The step of
    // 65536 also hits 55 days inside the calendar, from 65536 to 3604480, so both branches below
    // are exercised.
    for (int64_t d = INT32_MIN; d <= INT32_MAX; d += 65536)
        days.push_back(d);
    for (int64_t wide : days) {
        int32_t d = static_cast<int32_t>(wide);
        bool inside = d >= 1 && d <= kMaxDateValue;
        int32_t week = WeekOfYearNumber(d);
        int32_t dayOfYear = DayOfYearNumber(d);
        int32_t last = LastDayOfMonthValue(d);
        // For a day inside the calendar the answer depends on its place in the month, so it is
        // only checked outside, where it must be false.
        bool found = FindWeekdayOccurrenceInMonth(d, 1, DayOfWeekNumber(d));
        if (!inside) {
            EXPECT_EQ(week, 0) << d;
            EXPECT_EQ(dayOfYear, 0) << d;
            EXPECT_EQ(last, 0) << d;
            EXPECT_FALSE(found) << d;
        } else {
            EXPECT_TRUE(week >= 1 && week <= 53) << d;
            EXPECT_TRUE(dayOfYear >= 1 && dayOfYear <= 366) << d;
            EXPECT_TRUE(last >= d && last - d < 31) << d;
        }
        // The weekday stays within 1 to 7 even for a day number that is no date.
        EXPECT_TRUE(DayOfWeekNumber(d) >= 1 && DayOfWeekNumber(d) <= 7) << d;
    }
    EXPECT_EQ(WeekOfYearNumber(2147483647), 0);
}

TEST(Calendar, CurrentValuesComeFromTheProcessClock) {
    TManualClock clock;
    clock.Time = {2030, 6, 15, 12, 30, 45, 250};
    // The clock is a local object, so the previous one must be set again before the test returns.
    // The checks use EXPECT, which lets the test reach that line after a failed comparison.
    TClock* previous = SetClock(&clock);
    EXPECT_EQ(GetCurrentDateValue(false), D(2030, 6, 15));
    EXPECT_EQ(GetCurrentTimeValue(true), 12 * kHourMs + 30 * 60000 + 45250);
    EXPECT_EQ(GetCurrentTimestampValue(false), TS(2030, 6, 15, 12, 30, 45, 250));
    EXPECT_EQ(GetCurrentYearNumber(), 2030);
    SetClock(previous);
}

// One process clock: the runtime's Now() and the engine's current values
// read the same test clock (and the runtime's and the operating system's
// headers live together).
TEST(Calendar, OneTestClockFixesTheRuntimeAndTheEngine) {
    TManualClock clock;
    clock.Time = {2031, 2, 3, 4, 5, 6, 7};
    TClock* previous = SetClock(&clock);
    EXPECT_EQ(GetCurrentDateValue(false), D(2031, 2, 3));
    // Both sides are compared exactly, without a tolerance, and the value must also pass through a
    // Variant unchanged.
    EXPECT_EQ(Now(), EncodeDate(2031, 2, 3) + EncodeTime(4, 5, 6, 7));
    Variant now = Now();
    EXPECT_EQ(now.AsDouble(), EncodeDate(2031, 2, 3) + EncodeTime(4, 5, 6, 7));
    SetClock(previous);
}

TEST(Calendar, ClassLibraryDateTimeConversions) {
    // A runtime date-time counts days from 30 December 1899, day 693594 here, with the time as the
    // fraction of a day.
    EXPECT_EQ(DateTimeToDateValue(0.0), kDateTimeZeroDay);
    EXPECT_EQ(DateTimeToTimestampValue(1.5), (kDateTimeZeroDay + 1) * 86400000LL + 12 * kHourMs);
    // Before the zero day the fraction is still the time of that day.
    EXPECT_EQ(DateTimeToTimestampValue(-1.25), (kDateTimeZeroDay - 1) * 86400000LL + 6 * kHourMs);
    // The way back must apply the same rule: the day before the zero day at 6:00 is -1.25, not
    // -0.75.
    EXPECT_DOUBLE_EQ(TimestampValueToDateTime((kDateTimeZeroDay - 1) * 86400000LL + 6 * kHourMs),
                     -1.25);
    // A timestamp shorter than one day has day number 0, so it converts to the fraction alone and
    // the zero day is not subtracted.
    EXPECT_DOUBLE_EQ(TimestampValueToDateTime(6 * kHourMs), 0.25);  // a bare time
    EXPECT_DOUBLE_EQ(DateValueToDateTime(D(2020, 2, 1)), 43862.0);
    EXPECT_EQ(DateTimeToTimeValue(43862.75), 18 * kHourMs);
    // Neither NaN nor 1e300 has a matching integer timestamp, so the conversion must raise a range
    // error instead of casting.
    EXPECT_THROW(DateTimeToTimestampValue(std::numeric_limits<double>::quiet_NaN()), ERangeError);
    EXPECT_THROW(DateTimeToTimestampValue(1e300), ERangeError);
}
