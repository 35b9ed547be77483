#include "platform/db/nativeforms.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/exceptions.h"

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
        case ftBCD:
        case ftDateTime:
            return 8;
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

void WriteBoolean(void* buffer, bool value) {
    Write<uint16_t>(buffer, value ? 0xFFFF : 0);
}
bool ReadBoolean(const void* buffer) {
    return Read<uint16_t>(buffer) != 0;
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

double DateTimeToMSecs(double dateTime) {
    int64_t days, msecs;
    Split(dateTime, days, msecs);
    return static_cast<double>(days + DateDelta) * MSecsPerDay + static_cast<double>(msecs);
}

double DateToDateTime(int32_t dayNumber) {
    return Join(dayNumber, 0);
}

double TimeToDateTime(int32_t msecs) {
    return static_cast<double>(msecs) / MSecsPerDay;
}

double MSecsToDateTime(double msecs) {
    if (!std::isfinite(msecs)) {
        throw ERangeError("Date-time value out of range");
    }
    const double dayNumber = std::floor(msecs / MSecsPerDay);
    return Join(static_cast<int64_t>(dayNumber),
                static_cast<int64_t>(msecs - dayNumber * MSecsPerDay));
}

void WriteText(void* buffer, std::string_view text, size_t size) {
    const size_t n = std::min(text.size(), size);
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string ReadText(const void* buffer, size_t size) {
    const auto* in = static_cast<const char*>(buffer);
    return std::string(in, strnlen(in, size));
}

void WriteVarBytes(void* buffer, const uint8_t* data, size_t length, size_t size) {
    const size_t n = std::min({length, size, size_t{0xFFFF}});
    Write<uint16_t>(buffer, static_cast<uint16_t>(n));
    if (n > 0) {
        std::memcpy(static_cast<uint8_t*>(buffer) + 2, data, n);
    }
}

std::vector<uint8_t> ReadVarBytes(const void* buffer, size_t size) {
    const size_t n = std::min<size_t>(Read<uint16_t>(buffer), size);
    const auto* in = static_cast<const uint8_t*>(buffer) + 2;
    return std::vector<uint8_t>(in, in + n);
}

}  // namespace nativeform
