/*
 * Date, time and interval arithmetic on plain integers: a date is a day number with 1 on
 * 0001-01-01, a time is milliseconds since midnight, and a timestamp is the day number times the
 * milliseconds of a day plus the time. Intervals are a count of months or of milliseconds, and a
 * sub-type names the fields they carry. Calendar work goes through DayNumberOf and
 * CivilFromDayNumber, which are inverses; interval work first cuts the interval to its sub-type by
 * decoding and encoding it again. The Try routines report failure and set the result to 0, which
 * the forms without Try simply return. Only the GetCurrent routines read anything from outside,
 * the system clock.
 */
#include "engine/foundation/voddatetime.h"

#include <cmath>
#include <limits>

#include "platform/os/clock.h"
#include "platform/rtl/exceptions.h"

namespace {

constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;
constexpr int64_t kMSecsPerSecond = 1000;

// Row 0 holds common years and row 1 leap years, so the bool from IsLeap serves as the row index.
constexpr int32_t kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Division rounded down instead of toward zero, so values below zero fall in the right block: -1
// by 7 gives -1, and FloorMod then gives 6. With a positive divisor the remainder lies in 0..b-1.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1..12, since it indexes the table unchecked; callers validate or normalize it
// first.
int32_t DaysInMonth(int64_t year, int32_t month) {
    return kMonthDays[IsLeap(year)][month - 1];
}

// The day number of a calendar date of any year (month 1..12, day any),
// without validation: the proleptic Gregorian count with day 1 on 0001-01-01.
int64_t DayNumberOf(int64_t year, int32_t month, int64_t day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end. The day of the year then needs no leap test.
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    // Gives the days before the month in a March-based year: March 0, April 31, May 61. For
    // 0001-01-01 it is (153 * 10 + 2) / 5 = 306, and 306 - 305 makes day 1.
    int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 0000-03-01 is day -305 of our count.
    return era * 146097 + doe - 305 + (day - 1);
}

// The calendar date of any day number.
void CivilFromDayNumber(int64_t dayNumber, int64_t& year, int32_t& month, int64_t& day) {
    int64_t z = dayNumber + 305;  // days since 0000-03-01
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    // Takes the leap days out of the day within the 400-year era before dividing by 365. The last
    // term keeps the era's final day, 146096, in year 399 rather than a year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of DayNumberOf: month 0 is March and 10 is January. Day number 1
    // gives doy 306, mp 10 and day 1, so January, and the year moves on by one.
    int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool DateInRange(int64_t dayNumber) {
    return dayNumber >= 1 && dayNumber <= kMaxDateValue;
}

// Adds a (possibly negative) count of months to a valid date, taking the
// month's last day where the day does not exist in the target month.
bool AddMonths(int32_t date, int64_t months, int32_t& result) {
    result = 0;
    if (!DateInRange(date))
        return false;
    TVODDateParts p;
    DecodeDateValue(date, p);
    // Months are counted from January of year 0, which makes the carry into years a plain
    // division. 31 January 2023 plus one month gives 24277, so year 2023, month 2, and the day is
    // cut to 28. Going back from January 2024 by one gives 24287, December 2023.
    int64_t total = static_cast<int64_t>(p.Year) * 12 + (p.Month - 1) + months;
    int64_t year = FloorDiv(total, 12);
    int32_t month = static_cast<int32_t>(FloorMod(total, 12)) + 1;
    if (year < 1 || year > 9999)
        return false;
    int32_t day = p.Day;
    int32_t last = DaysInMonth(year, month);
    if (day > last)
        day = last;
    result = static_cast<int32_t>(DayNumberOf(year, month, day));
    return true;
}

// Months outside the sub-type's fields are dropped before the sign is applied. The delta is 64
// bits wide so that negating the smallest int32 cannot overflow.
int64_t SignedYearMonthDelta(int32_t months, int32_t subType, bool subtract) {
    int64_t delta = ReexpressYearMonthInterval(months, subType);
    return subtract ? -delta : delta;
}

bool AddMonthsToTimestamp(int64_t timestamp, int64_t months, int64_t& result) {
    result = 0;
    int64_t date = FloorDiv(timestamp, kMSecsPerDay);
    if (!DateInRange(date))
        return false;
    int32_t newDate;
    if (!AddMonths(static_cast<int32_t>(date), months, newDate))
        return false;
    // Only the day number moves; the time of day is carried over unchanged.
    result = newDate * kMSecsPerDay + FloorMod(timestamp, kMSecsPerDay);
    return true;
}

bool AddMsToTimestamp(int64_t timestamp, int64_t delta, int64_t& result) {
    result = 0;
    if (!DateInRange(FloorDiv(timestamp, kMSecsPerDay)))
        return false;
    int64_t sum;
    // The overflow test must come before the range test, which would otherwise judge a sum that is
    // already undefined.
    if (__builtin_add_overflow(timestamp, delta, &sum))
        return false;
    if (!DateInRange(FloorDiv(sum, kMSecsPerDay)))
        return false;
    result = sum;
    return true;
}

// The time-of-day part of an interval (its days dropped), modulo one day.
int64_t TimeOfDayDelta(int32_t subType, int64_t ms) {
    TVODDayTimeParts p;
    DecodeDayTimeInterval(subType, ms, p);
    // Clearing the days is not enough without the modulo: an interval whose leading field is hours
    // may hold 25 of them, of which one hour counts. The result keeps the interval's sign.
    p.Days = 0;
    return EncodeDayTimeInterval(p) % kMSecsPerDay;
}

int32_t CheckedInt32(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw EIntOverflow("Integer overflow");
    return static_cast<int32_t>(value);
}

[[noreturn]] void RaiseDivisionByZero() {
    throw EDivByZero("Division by zero");
}

}  // namespace

bool YearIsLeap(int32_t year) {
    return IsLeap(year);
}

int64_t DateToTimestamp(int32_t date) {
    return date * kMSecsPerDay;
}

int64_t TimeToTimestamp(int32_t time) {
    return time;
}

int32_t TimestampToDate(int64_t timestamp) {
    // This and TimestampToTime truncate toward zero, so for a negative timestamp both parts are
    // zero or negative and still add up to it.
    return static_cast<int32_t>(timestamp / kMSecsPerDay);
}

int32_t TimestampToTime(int64_t timestamp) {
    return static_cast<int32_t>(timestamp % kMSecsPerDay);
}

// A date of 0 or less leaves every field 0, so a caller can tell it by Month == 0. There is no
// upper limit here; range checks are up to the caller.
void DecodeDateValue(int32_t date, TVODDateParts& parts) {
    parts = {};
    if (date <= 0)
        return;
    int64_t year, day;
    int32_t month;
    CivilFromDayNumber(date, year, month, day);
    parts.Year = static_cast<int32_t>(year);
    parts.Month = month;
    parts.Day = static_cast<int32_t>(day);
}

bool EncodeDateValue(const TVODDateParts& parts, bool clamp, int32_t& date) {
    date = 0;
    if (parts.Year < 1 || parts.Year > 9999 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1)
        return false;
    int32_t day = parts.Day;
    int32_t last = DaysInMonth(parts.Year, parts.Month);
    // With clamp a day past the end becomes the month's last, so 30 February 2023 is stored as the
    // 28th; without it the date is refused. A day below 1 is refused either way.
    if (day > last) {
        if (!clamp)
            return false;
        day = last;
    }
    date = static_cast<int32_t>(DayNumberOf(parts.Year, parts.Month, day));
    return true;
}

// The hour is not reduced to a day, so an input of 24 hours or more shows up as Hour 24 and above.
// 3661001 decodes to 1 hour, 1 minute, 1 second and 1 millisecond.
void DecodeTimeValue(int32_t time, TVODTimeParts& parts) {
    parts.Hour = static_cast<int32_t>(time / kMSecsPerHour);
    parts.Minute = static_cast<int32_t>((time / kMSecsPerMinute) % 60);
    parts.Second = static_cast<int32_t>((time % kMSecsPerMinute) / kMSecsPerSecond);
    parts.MSecond = time % 1000;
}

bool EncodeTimeValue(const TVODTimeParts& parts, int32_t& time) {
    time = 0;
    // The largest time accepted is 23:59:59.999; neither 24:00 nor a second 60 passes.
    if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 ||
        parts.Second < 0 || parts.Second > 59 || parts.MSecond < 0 || parts.MSecond > 999)
        return false;
    time = static_cast<int32_t>(parts.Hour * kMSecsPerHour + parts.Minute * kMSecsPerMinute +
                                parts.Second * kMSecsPerSecond + parts.MSecond);
    return true;
}

void DecodeTimestampValue(int64_t timestamp, TVODTimestampParts& parts) {
    TVODDateParts d;
    TVODTimeParts t;
    DecodeDateValue(TimestampToDate(timestamp), d);
    DecodeTimeValue(TimestampToTime(timestamp), t);
    parts = {d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.MSecond};
}

bool EncodeTimestampValue(const TVODTimestampParts& parts, bool clamp, int64_t& timestamp) {
    timestamp = 0;
    int32_t date, time;
    // Clamping applies to the day alone; a time field out of range still fails, and timestamp then
    // stays 0.
    if (!EncodeDateValue({parts.Year, parts.Month, parts.Day}, clamp, date))
        return false;
    if (!EncodeTimeValue({parts.Hour, parts.Minute, parts.Second, parts.MSecond}, time))
        return false;
    timestamp = date * kMSecsPerDay + time;
    return true;
}

void DecodeYearMonthInterval(int32_t months, int32_t subType, TVODYearMonthParts& parts) {
    parts = {};
    // For 14 months the month form keeps 14, the year form keeps 1 year and loses 2 months, and
    // the year-to-month form gives 1 and 2. Division truncates toward zero, so -14 gives -1 and
    // -2. An unknown sub-type leaves both fields 0.
    switch (subType) {
        case kIntervalMonth:
            parts.Months = months;
            break;
        case kIntervalYear:
            parts.Years = months / 12;
            break;
        case kIntervalYearToMonth:
            parts.Years = months / 12;
            parts.Months = months % 12;
            break;
        default:
            break;
    }
}

int32_t EncodeYearMonthInterval(const TVODYearMonthParts& parts) {
    return static_cast<int32_t>(static_cast<int64_t>(parts.Years) * 12 + parts.Months);
}

// The sub-type is a set of bit flags, one per field. With hour and minute set, 90061001 ms gives
// 25 hours and 1 minute, and the remaining 1001 ms are dropped. Every field of a negative interval
// is zero or negative.
void DecodeDayTimeInterval(int32_t subType, int64_t ms, TVODDayTimeParts& parts) {
    parts = {};
    const bool day = subType & kIntervalDay, hour = subType & kIntervalHour,
               minute = subType & kIntervalMinute, second = subType & kIntervalSecond,
               msecond = subType & kIntervalMSecond;
    // Each field takes the whole quotient when it leads, else the remainder
    // below the unit of the field before it.
    if (day)
        parts.Days = ms / kMSecsPerDay;
    if (hour)
        parts.Hours = (day ? ms % kMSecsPerDay : ms) / kMSecsPerHour;
    if (minute)
        parts.Minutes = (day || hour ? ms % kMSecsPerHour : ms) / kMSecsPerMinute;
    if (second)
        parts.Seconds = (day || hour || minute ? ms % kMSecsPerMinute : ms) / kMSecsPerSecond;
    if (msecond)
        parts.MSeconds = (day || hour || minute || second ? ms % kMSecsPerSecond : ms);
}

int64_t EncodeDayTimeInterval(const TVODDayTimeParts& parts) {
    // Wraps like the 64-bit arithmetic it stands for rather than overflowing.
    auto mul = [](int64_t a, int64_t b) {
        // The low 64 bits of a product are the same for signed and unsigned operands, so negative
        // fields come out right too.
        return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
    };
    uint64_t sum = static_cast<uint64_t>(mul(parts.Days, kMSecsPerDay)) +
                   static_cast<uint64_t>(mul(parts.Hours, kMSecsPerHour)) +
                   static_cast<uint64_t>(mul(parts.Minutes, kMSecsPerMinute)) +
                   static_cast<uint64_t>(mul(parts.Seconds, kMSecsPerSecond)) +
                   static_cast<uint64_t>(parts.MSeconds);
    return static_cast<int64_t>(sum);
}

void NormalizeDateParts(TVODDateParts& parts, bool clamp) {
    // Months are settled first, because the length of the month decides whether the day fits:
    // month 14 of 2023 becomes February 2024.
    int64_t total = static_cast<int64_t>(parts.Year) * 12 + (parts.Month - 1);
    int64_t year = FloorDiv(total, 12);
    int32_t month = static_cast<int32_t>(FloorMod(total, 12)) + 1;
    int64_t day = parts.Day;
    if (day >= 1 && day > DaysInMonth(year, month) && clamp)
        day = DaysInMonth(year, month);
    // Remaining excess days run into the neighbouring months: 32 January becomes 1 February, and
    // day 0 the last day of the month before. Clamping never touches days below 1, so they come
    // here in both modes. The resulting year is not checked.
    if (day < 1 || day > DaysInMonth(year, month))
        CivilFromDayNumber(DayNumberOf(year, month, day), year, month, day);
    parts.Year = static_cast<int32_t>(year);
    parts.Month = month;
    parts.Day = static_cast<int32_t>(day);
}

void NormalizeTimeParts(TVODTimeParts& parts) {
    int64_t total = static_cast<int64_t>(parts.Hour) * kMSecsPerHour +
                    static_cast<int64_t>(parts.Minute) * kMSecsPerMinute +
                    static_cast<int64_t>(parts.Second) * kMSecsPerSecond + parts.MSecond;
    // The hour absorbs all overflow and may be negative or above 23, while the floor division
    // keeps the smaller fields in range: minute -1 becomes hour -1, minute 59.
    parts.Hour = static_cast<int32_t>(FloorDiv(total, kMSecsPerHour));
    int64_t rest = FloorMod(total, kMSecsPerHour);
    parts.Minute = static_cast<int32_t>(rest / kMSecsPerMinute);
    parts.Second = static_cast<int32_t>((rest % kMSecsPerMinute) / kMSecsPerSecond);
    parts.MSecond = static_cast<int32_t>(rest % kMSecsPerSecond);
}

void NormalizeTimestampParts(TVODTimestampParts& parts, bool clamp) {
    TVODTimeParts t{parts.Hour, parts.Minute, parts.Second, parts.MSecond};
    NormalizeTimeParts(t);
    // Whole days in the hour go to the day before the date is normalized, so they can carry on
    // into month and year. Unclamped, 31 December 2023 at hour 25 becomes 1 January 2024 at 01:00.
    int64_t day = parts.Day + FloorDiv(t.Hour, 24);
    t.Hour = static_cast<int32_t>(FloorMod(t.Hour, 24));
    TVODDateParts d{parts.Year, parts.Month, static_cast<int32_t>(day)};
    NormalizeDateParts(d, clamp);
    parts = {d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.MSecond};
}

bool TryDateAddYearMonthInterval(int32_t date, int32_t months, int32_t subType, int32_t& result) {
    return AddMonths(date, SignedYearMonthDelta(months, subType, false), result);
}

bool TryDateSubtractYearMonthInterval(int32_t date, int32_t months, int32_t subType,
                                      int32_t& result) {
    return AddMonths(date, SignedYearMonthDelta(months, subType, true), result);
}

bool TryTimestampAddYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp,
                                      int64_t& result) {
    return AddMonthsToTimestamp(timestamp, SignedYearMonthDelta(months, subType, false), result);
}

bool TryTimestampSubtractYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp,
                                           int64_t& result) {
    return AddMonthsToTimestamp(timestamp, SignedYearMonthDelta(months, subType, true), result);
}

int32_t DateAddYearMonthInterval(int32_t date, int32_t months, int32_t subType) {
    int32_t result;
    // The return value can be ignored because the Try routine sets result on every path, to 0 on
    // failure. The three forms below rely on the same.
    TryDateAddYearMonthInterval(date, months, subType, result);
    return result;
}

int32_t DateSubtractYearMonthInterval(int32_t date, int32_t months, int32_t subType) {
    int32_t result;
    TryDateSubtractYearMonthInterval(date, months, subType, result);
    return result;
}

int64_t TimestampAddYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp) {
    int64_t result;
    TryTimestampAddYearMonthInterval(months, subType, timestamp, result);
    return result;
}

int64_t TimestampSubtractYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp) {
    int64_t result;
    TryTimestampSubtractYearMonthInterval(months, subType, timestamp, result);
    return result;
}

int32_t TimeAddDayTimeInterval(int32_t time, int32_t subType, int64_t ms) {
    // Wraps at midnight without reporting the day change: 23:00 plus 2 hours is 01:00. In the
    // subtraction below, FloorMod turns 01:00 minus 2 hours into 23:00.
    return static_cast<int32_t>(FloorMod(time + TimeOfDayDelta(subType, ms), kMSecsPerDay));
}

int32_t TimeSubtractDayTimeInterval(int32_t time, int32_t subType, int64_t ms) {
    return static_cast<int32_t>(FloorMod(time - TimeOfDayDelta(subType, ms), kMSecsPerDay));
}

bool TryTimestampAddDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp,
                                    int64_t& result) {
    return AddMsToTimestamp(timestamp, ReexpressDayTimeInterval(subType, ms), result);
}

bool TryTimestampSubtractDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp,
                                         int64_t& result) {
    int64_t delta = ReexpressDayTimeInterval(subType, ms);
    // The smallest int64 has no positive counterpart, so negating it would overflow; it counts as
    // out of range instead.
    if (delta == std::numeric_limits<int64_t>::min()) {
        result = 0;
        return false;
    }
    return AddMsToTimestamp(timestamp, -delta, result);
}

int64_t TimestampAddDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp) {
    int64_t result;
    TryTimestampAddDayTimeInterval(subType, ms, timestamp, result);
    return result;
}

int64_t TimestampSubtractDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp) {
    int64_t result;
    TryTimestampSubtractDayTimeInterval(subType, ms, timestamp, result);
    return result;
}

int32_t ReexpressYearMonthInterval(int32_t months, int32_t subType) {
    TVODYearMonthParts p;
    DecodeYearMonthInterval(months, subType, p);
    return EncodeYearMonthInterval(p);
}

// Cuts an interval to whole units of its sub-type, toward zero: as hours, 5400000 ms becomes
// 3600000 and -5400000 becomes -3600000.
int64_t ReexpressDayTimeInterval(int32_t subType, int64_t ms) {
    TVODDayTimeParts p;
    DecodeDayTimeInterval(subType, ms, p);
    return EncodeDayTimeInterval(p);
}

int64_t DateDiffAsDayTimeInterval(int32_t date1, int32_t date2, int32_t subType) {
    return ReexpressDayTimeInterval(subType, (static_cast<int64_t>(date1) - date2) * kMSecsPerDay);
}

int32_t DateDiffAsYearMonthInterval(int32_t date1, int32_t date2, int32_t subType) {
    // Only year and month count, the days are ignored: from 31 January to 1 February is one month.
    return ReexpressYearMonthInterval(DateToMonthNumber(date1) - DateToMonthNumber(date2), subType);
}

int64_t TimeDiffAsDayTimeInterval(int32_t time1, int32_t time2, int32_t subType) {
    return ReexpressDayTimeInterval(subType, static_cast<int64_t>(time1) - time2);
}

int64_t TimestampDiffAsDayTimeInterval(int32_t subType, int64_t timestamp1, int64_t timestamp2) {
    int64_t diff;
    if (__builtin_sub_overflow(timestamp1, timestamp2, &diff))
        throw EIntOverflow("Integer overflow");
    return ReexpressDayTimeInterval(subType, diff);
}

int32_t MultiplyYearMonthInterval(int32_t months, int32_t subType, int32_t factor) {
    // The interval is cut to its sub-type before the product as well as after it: as years, 18
    // months times 2 is 12 * 2 = 24, not 36. Two int32 factors fit in 64 bits, and CheckedInt32
    // raises before anything is lost in narrowing.
    int64_t scaled = static_cast<int64_t>(ReexpressYearMonthInterval(months, subType)) * factor;
    return ReexpressYearMonthInterval(CheckedInt32(scaled), subType);
}

int32_t DivideYearMonthInterval(int32_t months, int32_t subType, int32_t divisor) {
    if (divisor == 0)
        RaiseDivisionByZero();
    // Divided in 64 bits, since the smallest int32 by -1 does not fit 32. The quotient is cut
    // again: 36 months by 2 is 18, which as years is 12.
    int64_t scaled = static_cast<int64_t>(ReexpressYearMonthInterval(months, subType)) / divisor;
    return ReexpressYearMonthInterval(CheckedInt32(scaled), subType);
}

int64_t MultiplyDayTimeInterval(int32_t subType, int64_t ms, int64_t factor) {
    int64_t scaled;
    if (__builtin_mul_overflow(ReexpressDayTimeInterval(subType, ms), factor, &scaled))
        throw EIntOverflow("Integer overflow");
    return ReexpressDayTimeInterval(subType, scaled);
}

int64_t DivideDayTimeInterval(int32_t subType, int64_t ms, int64_t divisor) {
    if (divisor == 0)
        RaiseDivisionByZero();
    int64_t value = ReexpressDayTimeInterval(subType, ms);
    // The one quotient that does not fit in 64 bits; the division itself would be undefined.
    if (divisor == -1 && value == std::numeric_limits<int64_t>::min())
        throw EIntOverflow("Integer overflow");
    return ReexpressDayTimeInterval(subType, value / divisor);
}

int32_t DateToMonthNumber(int32_t date) {
    TVODDateParts p;
    DecodeDateValue(date, p);
    // Months counted from January of year 0, so January of year 1 is 12. A date of 0 or less
    // decodes to zero fields and gives -1.
    return p.Year * 12 + p.Month - 1;
}

// The calendar queries answer 0 (or False) for a raw day number outside the
// calendar, as a corrupt row may hold, instead of computing past its end.
int32_t LastDayOfMonthValue(int32_t date) {
    if (!DateInRange(date))
        return 0;
    TVODDateParts p;
    DecodeDateValue(date, p);
    if (p.Month == 0)
        return 0;
    return static_cast<int32_t>(DayNumberOf(p.Year, p.Month, DaysInMonth(p.Year, p.Month)));
}

int32_t DayOfWeekNumber(int32_t date) {
    // Monday is 1 and Sunday 7, as day number 1 is a Monday. Any day number is accepted, and day 0
    // gives 7.
    return static_cast<int32_t>(FloorMod(static_cast<int64_t>(date) - 1, 7)) + 1;
}

int32_t DayOfYearNumber(int32_t date) {
    if (!DateInRange(date))
        return 0;
    TVODDateParts p;
    DecodeDateValue(date, p);
    if (p.Month == 0)
        return 0;
    return static_cast<int32_t>(date - DayNumberOf(p.Year, 1, 1) + 1);
}

// The Monday that starts week 1, by the ISO 8601 rule that this week contains 4 January; it may
// fall in the December before.
int32_t FirstWeekMonday(int32_t year) {
    int64_t first = DayNumberOf(year, 1, 1);
    // The first Monday on or after 1 January. In 2021, which began on a Friday, it is the 4th and
    // stands; in 2020, begun on a Wednesday, it is the 6th, so the week starts on 30 December
    // 2019.
    int64_t monday = first + FloorMod(8 - (FloorMod(first - 1, 7) + 1), 7);
    if (monday - first > 3)
        monday -= 7;  // after 4 January
    return static_cast<int32_t>(monday);
}

int32_t WeekOfYearNumber(int32_t date) {
    if (!DateInRange(date))
        return 0;
    TVODDateParts p;
    DecodeDateValue(date, p);
    if (p.Month == 0)
        return 0;
    int32_t thisYear = FirstWeekMonday(p.Year);
    // For the calendar's last year this asks about year 10000, which DayNumberOf accepts.
    int32_t nextYear = FirstWeekMonday(p.Year + 1);
    int32_t base = thisYear;
    // Days around New Year may belong to the neighbouring year's weeks: 30 December 2019 is
    // already in week 1 of 2020.
    if (date >= nextYear) {
        base = nextYear;
    } else if (date < thisYear) {
        base = FirstWeekMonday(p.Year - 1);
    }
    // The day's position from 1 within its week-numbering year; dividing by 7 and rounding up
    // gives the week. 1 January 2021 counts from 30 December 2019, so it is day 369 and in week
    // 53.
    int32_t f = date - base + 1;
    return f / 7 + (f % 7 != 0 ? 1 : 0);
}

// Tells whether date is the given occurrence of a weekday (Monday 1 to Sunday 7) in its own month.
// Occurrence 5 stands for the last one, even where the month has only four.
bool FindWeekdayOccurrenceInMonth(int32_t date, int32_t occurrence, int32_t weekday) {
    if (occurrence < 1 || occurrence > 5 || weekday < 1 || weekday > 7 || !DateInRange(date))
        return false;
    TVODDateParts p;
    DecodeDateValue(date, p);
    if (p.Month == 0)
        return false;
    int32_t first = static_cast<int32_t>(DayNumberOf(p.Year, p.Month, 1));
    int32_t last = LastDayOfMonthValue(date);
    int32_t match;
    if (occurrence == 5) {
        // Steps back from the month's end to the weekday: 31 May 2024 is a Friday, so the last
        // Monday is 4 days earlier, the 27th.
        match = last - static_cast<int32_t>(FloorMod(DayOfWeekNumber(last) - weekday, 7));
    } else {
        // Steps forward from the 1st, then by whole weeks. 1 May 2024 is a Wednesday, so the first
        // Tuesday is 6 days on, the 7th, and the second is the 14th.
        match = first + static_cast<int32_t>(FloorMod(weekday - DayOfWeekNumber(first), 7)) +
                7 * (occurrence - 1);
        if (match > last)
            return false;
    }
    return match == date;
}

int32_t GetCurrentDateValue(bool utc) {
    TSystemTime now = SystemTimeNow(utc);
    int32_t date;
    EncodeDateValue({now.Year, now.Month, now.Day}, false, date);
    return date;
}

int32_t GetCurrentTimeValue(bool utc) {
    TSystemTime now = SystemTimeNow(utc);
    int32_t time;
    EncodeTimeValue({now.Hour, now.Minute, now.Second, now.Millisecond}, time);
    return time;
}

int64_t GetCurrentTimestampValue(bool utc) {
    // Date and time come from one reading of the clock, so they cannot straddle midnight as two
    // separate calls could.
    TSystemTime now = SystemTimeNow(utc);
    int64_t timestamp;
    EncodeTimestampValue(
        {now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second, now.Millisecond}, false,
        timestamp);
    return timestamp;
}

int32_t GetCurrentYearNumber() {
    return SystemTimeNow(false).Year;
}

int64_t TimestampDiffSeconds(int64_t timestamp1, int64_t timestamp2) {
    // Part seconds are dropped toward zero: 1999 ms apart is 1 second, and -1999 is -1.
    return (timestamp1 - timestamp2) / 1000;
}

int64_t DateTimeToTimestampValue(double dateTime) {
    // The day limit keeps every later step inside 64 bits.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1e11)
        throw ERangeError("Range check error");
    double whole = std::trunc(dateTime);
    int64_t date = static_cast<int64_t>(whole) + kDateTimeZeroDay;
    // The fraction is a time of day going forward even before the zero day: -1.25 is the day
    // before it at 06:00. A fraction that rounds to a full day carries into the next date through
    // the sum below.
    int64_t time = std::llround(std::fabs(dateTime - whole) * kMSecsPerDay);
    return date * kMSecsPerDay + time;
}

int32_t DateTimeToDateValue(double dateTime) {
    // Going through the timestamp keeps that carry, so the date and time halves of one value
    // agree.
    int64_t date = FloorDiv(DateTimeToTimestampValue(dateTime), kMSecsPerDay);
    if (date < std::numeric_limits<int32_t>::min() || date > std::numeric_limits<int32_t>::max())
        throw ERangeError("Range check error");
    return static_cast<int32_t>(date);
}

int32_t DateTimeToTimeValue(double dateTime) {
    return static_cast<int32_t>(FloorMod(DateTimeToTimestampValue(dateTime), kMSecsPerDay));
}

double TimestampValueToDateTime(int64_t timestamp) {
    int64_t date = timestamp / kMSecsPerDay;
    int64_t time = timestamp % kMSecsPerDay;
    // A timestamp below one day is a bare time, so it is placed on the zero day: 06:00 alone gives
    // 0.25.
    if (date == 0)
        date = kDateTimeZeroDay;
    double days = static_cast<double>(date - kDateTimeZeroDay);
    double fraction = static_cast<double>(time) / kMSecsPerDay;
    // Before the zero day the fraction counts away from zero.
    return days < 0 ? days - fraction : days + fraction;
}

double DateValueToDateTime(int32_t date) {
    return static_cast<double>(date) - kDateTimeZeroDay;
}

double TimeValueToDateTime(int32_t time) {
    return static_cast<double>(time) / kMSecsPerDay;
}
