#include "platform/db/nativeforms.h"

#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/recordbuffer.h"

namespace nativeform {

size_t DataSize(TFieldType type, int32_t size) {
    const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return n + 1;
        case ftSmallint:
        case ftWord:
        case ftBoolean:
            return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            return 4;
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
            return 8;
        case ftBCD:
            return sizeof(recordbuffer::TBcd);
        case ftBytes:
            return n;
        case ftVarBytes:
            return n + 2;
        default:
            return 0;
    }
}

bool IsBlobType(TFieldType type) {
    switch (type) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftTypedBinary:
            return true;
        default:
            return false;
    }
}

namespace {

// A date-time as whole days and milliseconds of the day. The fraction of a
// negative date-time is still the time of day (-1.25 is 06:00 on the day
// before the zero date), so the time is taken from its absolute value.
void Split(double dateTime, int64_t& days, int64_t& msecs) {
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) {
        throw ERangeError("Date-time value out of range");
    }
    const double whole = std::trunc(dateTime);
    days = static_cast<int64_t>(whole);
    msecs = std::llround(std::fabs(dateTime - whole) * MSecsPerDay);
    if (msecs >= static_cast<int64_t>(MSecsPerDay)) {
        // Rounding reached midnight: it belongs to the next day.
        msecs -= static_cast<int64_t>(MSecsPerDay);
        days += dateTime < 0 ? -1 : 1;
    }
}

double Join(int64_t dayNumber, int64_t msecs) {
    const double days = static_cast<double>(dayNumber - DateDelta);
    const double fraction = static_cast<double>(msecs) / MSecsPerDay;
    return days < 0 ? days - fraction : days + fraction;
}

}  // namespace

int32_t DateTimeToDate(double dateTime) {
    int64_t days, msecs;
    Split(dateTime, days, msecs);
    return static_cast<int32_t>(days + DateDelta);
}

int32_t DateTimeToTime(double dateTime) {
    int64_t days, msecs;
    Split(dateTime, days, msecs);
    return static_cast<int32_t>(msecs);
}

int64_t DateTimeToMSecs(double dateTime) {
    int64_t days, msecs;
    Split(dateTime, days, msecs);
    return (days + DateDelta) * static_cast<int64_t>(MSecsPerDay) + msecs;
}

double DateToDateTime(int32_t dayNumber) {
    return Join(dayNumber, 0);
}

double TimeToDateTime(int32_t msecs) {
    return static_cast<double>(msecs) / MSecsPerDay;
}

double MSecsToDateTime(int64_t msecs) {
    // Whole days rounded down, so a negative count still leaves the time of
    // day as a positive remainder.
    constexpr int64_t perDay = static_cast<int64_t>(MSecsPerDay);
    int64_t dayNumber = msecs / perDay;
    int64_t rest = msecs % perDay;
    if (rest < 0) {
        rest += perDay;
        --dayNumber;
    }
    return Join(dayNumber, rest);
}

}  // namespace nativeform
