/*
 * Turns calendar dates and clock times into day-count doubles and back, and supplies the current
 * date and time. Encoding runs through TryEncodeDate and TryEncodeTime, which check their parts;
 * decoding runs through Split, which checks the range, rounds to milliseconds and separates the
 * day from the time of day. Now asks the test source first, then the system source, and falls back
 * to SystemNow when both are empty; Date and Time are cut from its result. The two sources are
 * shared state, guarded by clockMutex.
 */
#include "platform/rtl/datetime.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/rtl/exceptions.h"

namespace {

// 1899-12-30 lies 693594 days after day 1 (0001-01-01); 9999-12-31 is
// 2958465 days after 1899-12-30.
constexpr double kMinDateTime = -693593.0;  // 0001-01-01
constexpr double kMaxDateTime = 2958466.0;  // 10000-01-01, exclusive

// Days in the full years before this one, for year 1 or later: year 1 gives 0, and 1900 gives
// 693135 + 474 - 18 + 4 = 693595.
int DaysBeforeYear(int year) {
    const int y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// Splits a date-time into whole days since 1899-12-30 and milliseconds of
// the day, rounding to the millisecond.
void Split(TDateTime value, int64_t& days, int64_t& msecs) {
    if (!std::isfinite(value) || value < kMinDateTime || value >= kMaxDateTime)
        throw EConvertError("Invalid date/time value");
    // Rounding works on the magnitude because the fraction adds time on both sides of day 0: -1.25
    // becomes 108000000 ms, so day 1 and 21600000 ms (06:00), and the sign then goes back on the
    // day alone.
    const int64_t total = std::llround(std::fabs(value) * MSecsPerDay);
    days = total / MSecsPerDay;
    msecs = total % MSecsPerDay;
    if (value < 0)
        days = -days;
    // Rounding can carry a value just below the limit into 10000-01-01, so the range is tested
    // again.
    if (days >= static_cast<int64_t>(kMaxDateTime))
        throw EConvertError("Invalid date/time value");
}

std::mutex clockMutex;

// Function-local, so that the operating-system layer may install its source
// during static initialisation, whatever the order of the files.
TNowSource& SystemSource() {
    static TNowSource source;
    return source;
}

TNowSource& TestSource() {
    static TNowSource source;
    return source;
}

TDateTime SystemNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const time_t seconds = system_clock::to_time_t(now);
    const auto msec = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    tm local{};
    localtime_r(&seconds, &local);
    TDateTime date = 0;
    TDateTime time = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    // A leap second (60) is written as 59, because TryEncodeTime refuses more and would leave the
    // time at 0.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  static_cast<int>(msec < 0 ? 0 : msec), time);
    return date + time;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DaysInMonth(TDateTime value) {
    uint16_t year, month, day;
    DecodeDate(value, year, month, day);
    return DaysInAMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInAMonth(year, month))
        return false;
    // For 2000-03-01: 730119 days before the year, 31 + 29 for the earlier months and 1 for the
    // day give 730180, less DateDelta 36586.
    int days = DaysBeforeYear(year);
    for (int m = 1; m < month; ++m)
        days += DaysInAMonth(year, m);
    days += day;
    value = static_cast<TDateTime>(days - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value))
        throw EConvertError("Invalid argument to date encode");
    return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    value = ((hour * 60 + minute) * 60 + second) * 1000.0 + msec;
    value /= MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, msec, value))
        throw EConvertError("Invalid argument to time encode");
    return value;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Both arguments may be full date-times, as IncMonth relies on: the date loses its fraction,
    // the time its whole part and sign. Date -1 with time 0.25 gives -1.25.
    const double whole = std::trunc(date);
    const double fraction = std::fabs(time - std::trunc(time));
    return whole < 0 ? whole - fraction : whole + fraction;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
    int64_t days = 0;
    int64_t msecs = 0;
    Split(value, days, msecs);
    // Day number counted from 0001-01-01 = 0.
    int64_t n = days + DateDelta - 1;
    int y = 1;
    const int64_t d400 = 146097, d100 = 36524, d4 = 1461;
    y += static_cast<int>(n / d400) * 400;
    n %= d400;
    int64_t centuries = n / d100;
    // The last day of a 400-year cycle would count as a fifth century: for 2000-12-31 n is 146096,
    // and n / d100 is 4. The cap keeps it in the fourth; the cap on years below does the same for
    // the last day of a leap year.
    if (centuries == 4)
        centuries = 3;
    y += static_cast<int>(centuries) * 100;
    n -= centuries * d100;
    y += static_cast<int>(n / d4) * 4;
    n %= d4;
    int64_t years = n / 365;
    if (years == 4)
        years = 3;
    y += static_cast<int>(years);
    n -= years * 365;
    int m = 1;
    while (n >= DaysInAMonth(y, m)) {
        n -= DaysInAMonth(y, m);
        ++m;
    }
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(n + 1);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec) {
    int64_t days = 0;
    int64_t msecs = 0;
    Split(value, days, msecs);
    hour = static_cast<uint16_t>(msecs / 3600000);
    minute = static_cast<uint16_t>(msecs / 60000 % 60);
    second = static_cast<uint16_t>(msecs / 1000 % 60);
    msec = static_cast<uint16_t>(msecs % 1000);
}

int DayOfWeek(TDateTime value) {
    int64_t days = 0;
    int64_t msecs = 0;
    Split(value, days, msecs);
    // 1899-12-30 was a Saturday (7).
    const int64_t r = ((days + 6) % 7 + 7) % 7;
    return static_cast<int>(r) + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
    uint16_t year, month, day;
    DecodeDate(value, year, month, day);
    // Months are counted in 64 bits, so a large step cannot overflow. 2020-01-31 plus 1 gives
    // 24241: year 2020, month 2, day clamped to 29. A total below 12 lies before year 1.
    int64_t total = int64_t{year} * 12 + (month - 1) + months;
    const int64_t newYear = total / 12;
    const int newMonth = static_cast<int>(total % 12) + 1;
    if (total < 12 || newYear > 9999)
        throw EConvertError("Invalid argument to date encode");
    const int newDay = std::min<int>(day, DaysInAMonth(static_cast<int>(newYear), newMonth));
    return ComposeDateTime(EncodeDate(static_cast<int>(newYear), newMonth, newDay), value);
}

void InstallSystemNowSource(TNowSource source) {
    std::lock_guard<std::mutex> lock(clockMutex);
    SystemSource() = std::move(source);
}

void SetNowSource(TNowSource source) {
    std::lock_guard<std::mutex> lock(clockMutex);
    TestSource() = std::move(source);
}

TDateTime Now() {
    TNowSource source;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        // The source is copied under the lock but called outside it, so a source that itself calls
        // Now or SetNowSource does not deadlock on clockMutex.
        source = TestSource() ? TestSource() : SystemSource();
    }
    return source ? source() : SystemNow();
}

TDateTime Date() {
    return std::trunc(Now());
}

TDateTime Time() {
    const TDateTime now = Now();
    return std::fabs(now - std::trunc(now));
}
