#pragma once
// The engine's calendar arithmetic. Dates, times, timestamps and intervals
// are plain integers:
//   Date        int32  day number; day 1 is 0001-01-01 (proleptic
//                      Gregorian, a Monday); 0 or less is no valid date
//   Time        int32  milliseconds since midnight, 0 .. 86,399,999
//   Timestamp   int64  day number * 86,400,000 + time
//   year-month  int32  signed count of months
//   day-time    int64  signed count of milliseconds
// An interval's subtype says which fields it has: year-month 2 Month,
// 4 Year, 6 Year To Month; day-time a contiguous run of the field bits
// 128 Day, 64 Hour, 32 Minute, 16 Second, 8 MSecond. The leading field of a
// subtype takes the whole quotient of its unit; fields below the last one
// are dropped. All routines are free functions without state.

#include <cstdint>

inline constexpr int32_t kIntervalMonth = 2;
inline constexpr int32_t kIntervalYear = 4;
inline constexpr int32_t kIntervalYearToMonth = kIntervalYear | kIntervalMonth;
inline constexpr int32_t kIntervalMSecond = 8;
inline constexpr int32_t kIntervalSecond = 16;
inline constexpr int32_t kIntervalMinute = 32;
inline constexpr int32_t kIntervalHour = 64;
inline constexpr int32_t kIntervalDay = 128;

inline constexpr int64_t kMSecsPerDay = 86400000;
// The day number of 1899-12-30, the zero of the class library's date-time.
inline constexpr int32_t kDateTimeZeroDay = 693594;
// The last valid day number, 9999-12-31.
inline constexpr int32_t kMaxDateValue = 3652059;

struct TVODDateParts {
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
};

struct TVODTimeParts {
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
    int32_t MSecond = 0;
};

struct TVODTimestampParts {
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
    int32_t MSecond = 0;
};

struct TVODYearMonthParts {
    int32_t Years = 0;
    int32_t Months = 0;
};

// Days is 64-bit like the other fields: a Day interval of the largest
// millisecond count holds more days than 32 bits can.
struct TVODDayTimeParts {
    int64_t Days = 0;
    int64_t Hours = 0;
    int64_t Minutes = 0;
    int64_t Seconds = 0;
    int64_t MSeconds = 0;
};

bool YearIsLeap(int32_t year);

int64_t DateToTimestamp(int32_t date);
int64_t TimeToTimestamp(int32_t time);
// The date part (div) and time part (mod) of a timestamp.
int32_t TimestampToDate(int64_t timestamp);
int32_t TimestampToTime(int64_t timestamp);

// Decoding a date of 0 or less gives all zeros. Encoding fails (false, 0)
// unless Year is 1..9999, Month 1..12 and Day at least 1; a Day past the
// month's end fails unless clamp is set, which makes it the last day.
void DecodeDateValue(int32_t date, TVODDateParts& parts);
bool EncodeDateValue(const TVODDateParts& parts, bool clamp, int32_t& date);
void DecodeTimeValue(int32_t time, TVODTimeParts& parts);
bool EncodeTimeValue(const TVODTimeParts& parts, int32_t& time);
void DecodeTimestampValue(int64_t timestamp, TVODTimestampParts& parts);
bool EncodeTimestampValue(const TVODTimestampParts& parts, bool clamp, int64_t& timestamp);

void DecodeYearMonthInterval(int32_t months, int32_t subType, TVODYearMonthParts& parts);
int32_t EncodeYearMonthInterval(const TVODYearMonthParts& parts);
void DecodeDayTimeInterval(int32_t subType, int64_t ms, TVODDayTimeParts& parts);
int64_t EncodeDayTimeInterval(const TVODDayTimeParts& parts);

// Borrows and carries parts into their ranges. Date: months into years,
// days into months (with clamp a day past the month's end becomes its last
// day). Time: milliseconds, seconds and minutes; hours are never carried.
// Timestamp: the time fields, hours into days, then the date rules.
void NormalizeDateParts(TVODDateParts& parts, bool clamp);
void NormalizeTimeParts(TVODTimeParts& parts);
void NormalizeTimestampParts(TVODTimestampParts& parts, bool clamp);

// Adding years and months keeps the day where the target month has it and
// otherwise takes the month's last day; a timestamp keeps its time. The
// plain forms answer 0 when the result leaves years 1..9999 (or the input
// is no valid date); the Try forms answer false instead.
int32_t DateAddYearMonthInterval(int32_t date, int32_t months, int32_t subType);
int32_t DateSubtractYearMonthInterval(int32_t date, int32_t months, int32_t subType);
int64_t TimestampAddYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp);
int64_t TimestampSubtractYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp);
bool TryDateAddYearMonthInterval(int32_t date, int32_t months, int32_t subType, int32_t& result);
bool TryDateSubtractYearMonthInterval(int32_t date, int32_t months, int32_t subType,
                                      int32_t& result);
bool TryTimestampAddYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp,
                                      int64_t& result);
bool TryTimestampSubtractYearMonthInterval(int32_t months, int32_t subType, int64_t timestamp,
                                           int64_t& result);

// A time plus or minus the hours, minutes, seconds and milliseconds of an
// interval (its days take no part), wrapping around midnight.
int32_t TimeAddDayTimeInterval(int32_t time, int32_t subType, int64_t ms);
int32_t TimeSubtractDayTimeInterval(int32_t time, int32_t subType, int64_t ms);

// A timestamp plus or minus every field of an interval, carrying into days,
// months and years. The plain forms answer 0 when the result leaves years
// 1..9999; the Try forms answer false.
int64_t TimestampAddDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp);
int64_t TimestampSubtractDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp);
bool TryTimestampAddDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp,
                                    int64_t& result);
bool TryTimestampSubtractDayTimeInterval(int32_t subType, int64_t ms, int64_t timestamp,
                                         int64_t& result);

// Re-expresses a count in a subtype's fields (what lies below its last
// field is dropped).
int32_t ReexpressYearMonthInterval(int32_t months, int32_t subType);
int64_t ReexpressDayTimeInterval(int32_t subType, int64_t ms);

// First minus second, expressed in the fields of subType. The year-month
// difference counts month numbers; the days of the month do not count.
int64_t DateDiffAsDayTimeInterval(int32_t date1, int32_t date2, int32_t subType);
int32_t DateDiffAsYearMonthInterval(int32_t date1, int32_t date2, int32_t subType);
int64_t TimeDiffAsDayTimeInterval(int32_t time1, int32_t time2, int32_t subType);
int64_t TimestampDiffAsDayTimeInterval(int32_t subType, int64_t timestamp1, int64_t timestamp2);

// An interval scaled as a whole: the count re-expressed in its subtype,
// multiplied or divided (integer division toward zero), re-expressed.
// Division by 0 raises EDivByZero; a result out of the interval's range
// raises EIntOverflow.
int32_t MultiplyYearMonthInterval(int32_t months, int32_t subType, int32_t factor);
int32_t DivideYearMonthInterval(int32_t months, int32_t subType, int32_t divisor);
int64_t MultiplyDayTimeInterval(int32_t subType, int64_t ms, int64_t factor);
int64_t DivideDayTimeInterval(int32_t subType, int64_t ms, int64_t divisor);

// Year * 12 + Month - 1.
int32_t DateToMonthNumber(int32_t date);
int32_t LastDayOfMonthValue(int32_t date);
// 1 Monday .. 7 Sunday.
int32_t DayOfWeekNumber(int32_t date);
int32_t DayOfYearNumber(int32_t date);
// Week 1 is the Monday-to-Sunday week that holds 4 January.
int32_t WeekOfYearNumber(int32_t date);
int32_t FirstWeekMonday(int32_t year);
// Whether date is the occurrence-th (1..4) day of its month that falls on
// weekday (1 Monday .. 7 Sunday), or the last such day for occurrence 5.
bool FindWeekdayOccurrenceInMonth(int32_t date, int32_t occurrence, int32_t weekday);

// Now, from the process clock (platform/os/clock.h), in UTC or local time.
int32_t GetCurrentDateValue(bool utc);
int32_t GetCurrentTimeValue(bool utc);
int64_t GetCurrentTimestampValue(bool utc);
int32_t GetCurrentYearNumber();
// (timestamp1 - timestamp2) div 1,000.
int64_t TimestampDiffSeconds(int64_t timestamp1, int64_t timestamp2);

// Conversions to and from the class library's date-time (a double of days
// since 1899-12-30, the fraction the time of day). A time, or a timestamp
// whose date part is 0, lies on 1899-12-30. A date-time that is not finite
// or out of range raises ERangeError.
int64_t DateTimeToTimestampValue(double dateTime);
int32_t DateTimeToDateValue(double dateTime);
int32_t DateTimeToTimeValue(double dateTime);
double TimestampValueToDateTime(int64_t timestamp);
double DateValueToDateTime(int32_t date);
double TimeValueToDateTime(int32_t time);
