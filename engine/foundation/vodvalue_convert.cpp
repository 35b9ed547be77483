// The typed getters of TVODValue: the value's own data read in another
// type. A getter never looks at the null flag; failures raise error 1011
// naming the value's own text.

#include <cmath>
#include <cstring>

#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodvalue.h"

namespace {

// A Decimal is held as an int64 count of ten-thousandths: 12.5 is stored as 125000.
constexpr int64_t kDecimalFactor = 10000;
// The largest whole number a Decimal holds.
constexpr int64_t kMaxDecimalWhole = INT64_MAX / kDecimalFactor;

constexpr int64_t kMSecsPerSecond = 1000;
constexpr int64_t kMSecsPerMinute = 60 * kMSecsPerSecond;
constexpr int64_t kMSecsPerHour = 60 * kMSecsPerMinute;

}  // namespace

// Milliseconds in one unit of a single-field sub type. Sub types not listed give 0, as a plain
// number has no unit there; callers test for 0 before they rely on the product or quotient.
int64_t TVODValue::DayTimeUnit(int32_t subType) {
    switch (subType) {
        case kIntervalMSecond:
            return 1;
        case kIntervalSecond:
            return kMSecsPerSecond;
        case kIntervalMinute:
            return kMSecsPerMinute;
        case kIntervalHour:
            return kMSecsPerHour;
        case kIntervalDay:
            return kMSecsPerDay;
        default:
            return 0;
    }
}

// Cuts the fraction toward zero before the range check, so 32767.9 still fits a SmallInt as 32767.
// NaN and the infinities fail, and on false the result is left as the caller had it.
bool TVODValue::FloatToWhole(double value, int64_t min, int64_t max, int64_t& result) {
    double whole = std::trunc(value);
    // The test happens in double, before any conversion, so that a value out
    // of range is never converted.
    if (!std::isfinite(whole) || whole < static_cast<double>(min) ||
        whole >= static_cast<double>(max) + 1.0)
        return false;
    // The upper test is strict against max + 1 because INT64_MAX has no double of its own: it
    // becomes 2^63, which adding 1.0 does not change, and 2^63 itself must be refused.
    result = static_cast<int64_t>(whole);
    return true;
}

// Reads a Byte value as the native memory image of T, the reverse of the images that
// StoreFixedBytesImage writes.
template <class T>
T TVODValue::BytesImageAs() const {
    if (!IsFixedBytesOf(sizeof(T)))
        RaiseOwnConversionError();
    int32_t length = 0;
    const uint8_t* bytes = GetRawBytesBuffer(length);
    // The length held is tested as well, since the copy below reads sizeof(T) bytes whatever the
    // buffer holds.
    if (length < static_cast<int32_t>(sizeof(T)))
        RaiseOwnConversionError();
    T image{};
    std::memcpy(&image, bytes, sizeof(T));
    return image;
}

// Serves getters and setters: with incoming true the error names the text passed in, otherwise
// this value's own data, and the text goes unused.
int64_t TVODValue::CheckedDecimalFromInt(int64_t value, const std::string& text,
                                         bool incoming) const {
    // Tested before the multiplication, as a signed overflow is undefined. The limit is
    // 922337203685477, and INT64_MIN / 10000 cuts to the same figure, so it holds for both signs.
    if (value > kMaxDecimalWhole || value < -kMaxDecimalWhole) {
        if (incoming)
            RaiseRange(text, true);
        RaiseOwnRangeError();
    }
    return value * kDecimalFactor;
}

// For example 1.23456 scales to 12345.6 and is rounded to 12346, which is 1.2346.
bool TVODValue::DecimalFromFloat(double value, int64_t& result) {
    // Scaling rounds to the nearest ten-thousandth, ties to even (the default
    // rounding mode).
    double scaled = RoundWholeEven(value * static_cast<double>(kDecimalFactor));
    // The value is whole already, so the cut in FloatToWhole removes nothing and the call serves
    // as the range check.
    return FloatToWhole(scaled, INT64_MIN, INT64_MAX, result);
}

int64_t TVODValue::CheckedDecimalFromFloat(double value, const std::string& text,
                                           bool incoming) const {
    int64_t result = 0;
    if (!DecimalFromFloat(value, result)) {
        if (incoming)
            RaiseRange(text, true);
        RaiseOwnRangeError();
    }
    return result;
}

// Text comes back as it stands and binary data as hex. Intervals also pass subType_, since the
// stored count alone does not say which fields to write.
std::string TVODValue::GetAsString() const {
    std::string text;
    switch (dataType_) {
        case kDataTypeChar:
            GetRawString(text);
            return text;
        case kDataTypeByte:
            // Scratch().Bytes1 is a work buffer the setters use too, so its earlier content is
            // lost here.
            GetRawBytes(Scratch().Bytes1);
            return BytesToHexText(Scratch().Bytes1);
        case kDataTypeBlob:
            if (subType_ == kSubTypeCLOB) {
                GetRawString(text);
                return text;
            }
            GetRawBytes(Scratch().Bytes1);
            return BytesToHexText(Scratch().Bytes1);
        case kDataTypeBoolean:
            return BooleanToText(GetRawBoolean());
        case kDataTypeSmallInt:
            return IntToText(GetRawSmallInt());
        case kDataTypeInteger:
            return IntToText(GetRawInteger());
        case kDataTypeBigInt:
            return Int64ToText(GetRawBigInt());
        case kDataTypeFloat:
            return DoubleToSQLText(GetRawFloat());
        case kDataTypeDecimal:
            return DecimalToText(0, GetRawDecimal());
        case kDataTypeDate:
            return DateToText(GetRawInteger());
        case kDataTypeTime:
            return TimeToText(GetRawInteger(), true);
        case kDataTypeTimestamp:
            return TimestampToText(true, GetRawBigInt());
        case kDataTypeIntervalYearMonth:
            return YearMonthIntervalToText(GetRawInteger(), subType_);
        case kDataTypeIntervalDayTime:
            return DayTimeIntervalToText(subType_, GetRawBigInt());
        default:
            RaiseConversion(std::string(), false);
    }
}

// Numbers give their memory image in the machine's byte order: Integer 1 is 01 00 00 00 on a
// little-endian machine. SetAsBytes reads the same images back, so the two must change together.
TVODBytes TVODValue::GetAsBytes() const {
    TVODBytes bytes;
    // The argument's static type sets the image length, so a cast at the call changes how many
    // bytes come out.
    auto image = [&bytes](const auto& value) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.assign(p, p + sizeof(value));
    };
    switch (dataType_) {
        case kDataTypeChar:
        case kDataTypeByte:
        case kDataTypeBlob:
            GetRawBytes(bytes);
            break;
        case kDataTypeBoolean:
            // The cast fixes the image at one byte, as the language leaves the size of bool open.
            image(static_cast<uint8_t>(GetRawBoolean() ? 1 : 0));
            break;
        case kDataTypeSmallInt:
            image(GetRawSmallInt());
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            image(GetRawInteger());
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
            image(GetRawBigInt());
            break;
        case kDataTypeFloat:
            image(GetRawFloat());
            break;
        case kDataTypeDecimal:
            image(GetRawDecimal());
            break;
        default:
            RaiseConversion(std::string(), false);
    }
    return bytes;
}

TVODMemoryStream* TVODValue::GetAsBlob() const {
    if (dataType_ != kDataTypeBlob)
        RaiseOwnConversionError();
    return GetRawBlob();
}

// Any nonzero number is true, negative ones included, whereas the number setters store true only
// for positive values.
bool TVODValue::GetAsBoolean() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        bool value = false;
        if (!TryTextToBoolean(Scratch().Text1, value))
            RaiseOwnConversionError();
        return value;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<uint8_t>() != 0;
        case kDataTypeBoolean:
            return GetRawBoolean();
        case kDataTypeSmallInt:
            return GetRawSmallInt() != 0;
        case kDataTypeInteger:
            return GetRawInteger() != 0;
        case kDataTypeBigInt:
            return GetRawBigInt() != 0;
        case kDataTypeFloat:
            return GetRawFloat() != 0.0;
        // Tested on the count of ten-thousandths, so 0.0001 is true.
        case kDataTypeDecimal:
            return GetRawDecimal() != 0;
        default:
            RaiseOwnConversionError();
    }
}

// The value as a whole number for the integer getters, range-checked
// against min..max. Types without a plain number form are refused.
int64_t TVODValue::WholeNumber(int64_t min, int64_t max) const {
    int64_t number = 0;
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        if (!TryTextToInt64(Scratch().Text1, number))
            RaiseOwnConversionError();
    } else {
        switch (dataType_) {
            case kDataTypeBoolean:
                number = GetRawBoolean() ? 1 : 0;
                break;
            case kDataTypeSmallInt:
                number = GetRawSmallInt();
                break;
            case kDataTypeInteger:
                number = GetRawInteger();
                break;
            case kDataTypeBigInt:
                number = GetRawBigInt();
                break;
            case kDataTypeFloat:
                // Checked against the caller's bounds before it becomes an integer, so 1e300
                // raises the range error here.
                if (!FloatToWhole(GetRawFloat(), min, max, number))
                    RaiseOwnRangeError();
                break;
            case kDataTypeDecimal:
                // Integer division cuts toward zero: a count of 19999, or 1.9999, gives 1 and
                // -19999 gives -1.
                number = GetRawDecimal() / kDecimalFactor;
                break;
            // Intervals count in their own single unit: a Year interval of 30 months gives 2. Sub
            // types that span several fields are refused by the helper.
            case kDataTypeIntervalYearMonth:
                number = GetYearMonthIntervalNumber();
                break;
            case kDataTypeIntervalDayTime:
                number = GetDayTimeIntervalNumber();
                break;
            // Byte, Date, Time and Timestamp land here; the integer getters that accept one of
            // them handle it before calling this method.
            default:
                RaiseOwnConversionError();
        }
    }
    // Covers the types read without a bound; with the int64 limits that GetAsBigInt passes it
    // cannot fail.
    if (number < min || number > max)
        RaiseOwnRangeError();
    return number;
}

int16_t TVODValue::GetAsSmallInt() const {
    if (dataType_ == kDataTypeByte)
        return BytesImageAs<int16_t>();
    return static_cast<int16_t>(WholeNumber(INT16_MIN, INT16_MAX));
}

// A Date or Time yields its stored number as it is, the counterpart of SetAsInteger.
int32_t TVODValue::GetAsInteger() const {
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int32_t>();
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
            return GetRawInteger();
        default:
            return static_cast<int32_t>(WholeNumber(INT32_MIN, INT32_MAX));
    }
}

// A Timestamp yields its stored count, the counterpart of SetAsBigInt, while Date and Time are
// refused in WholeNumber.
int64_t TVODValue::GetAsBigInt() const {
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int64_t>();
        case kDataTypeTimestamp:
            return GetRawBigInt();
        default:
            return WholeNumber(INT64_MIN, INT64_MAX);
    }
}

// The result is a count of ten-thousandths, and scale_ is not applied to it here.
int64_t TVODValue::GetAsDecimal() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int64_t value = 0;
        if (!TryTextToDecimal(Scratch().Text1, value))
            RaiseOwnConversionError();
        return value;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int64_t>();
        case kDataTypeBoolean:
            return GetRawBoolean() ? kDecimalFactor : 0;
        case kDataTypeSmallInt:
            return GetRawSmallInt() * kDecimalFactor;
        case kDataTypeInteger:
            return static_cast<int64_t>(GetRawInteger()) * kDecimalFactor;
        case kDataTypeBigInt:
            return CheckedDecimalFromInt(GetRawBigInt(), std::string(), false);
        case kDataTypeFloat:
            // A Float that has its written digits is converted from them, rounding once to four
            // decimals; the double in between would be a second rounding.
            if (const TVODDecimalDigits* digits = WrittenDigits()) {
                int64_t value = 0;
                if (!DecimalDigitsToDecimal(*digits, 4, value))
                    RaiseOwnRangeError();
                return value;
            }
            return CheckedDecimalFromFloat(GetRawFloat(), std::string(), false);
        case kDataTypeDecimal:
            return GetRawDecimal();
        default:
            RaiseOwnConversionError();
    }
}

// A BigInt or Decimal count beyond 2^53 may not have an exact double and is then rounded.
double TVODValue::GetAsFloat() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        double value = 0;
        if (!TryTextToDouble(Scratch().Text1, value))
            RaiseOwnConversionError();
        return value;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<double>();
        case kDataTypeBoolean:
            return GetRawBoolean() ? 1.0 : 0.0;
        case kDataTypeSmallInt:
            return GetRawSmallInt();
        case kDataTypeInteger:
            return GetRawInteger();
        case kDataTypeBigInt:
            return static_cast<double>(GetRawBigInt());
        case kDataTypeFloat:
            return GetRawFloat();
        case kDataTypeDecimal:
            return static_cast<double>(GetRawDecimal()) / kDecimalFactor;
        default:
            RaiseOwnConversionError();
    }
}

// A Timestamp gives its date and drops the time of day. Plain numbers are refused, although
// SetAsInteger can store one in a Date.
int32_t TVODValue::GetAsDate() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int32_t value = 0;
        if (!TryTextToDate(Scratch().Text1, value))
            RaiseOwnConversionError();
        return value;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int32_t>();
        case kDataTypeDate:
            return GetRawInteger();
        case kDataTypeTimestamp:
            return TimestampToDate(GetRawBigInt());
        default:
            RaiseOwnConversionError();
    }
}

int32_t TVODValue::GetAsTime() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int32_t value = 0;
        if (!TryTextToTime(Scratch().Text1, value))
            RaiseOwnConversionError();
        return value;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int32_t>();
        case kDataTypeTime:
            return GetRawInteger();
        case kDataTypeTimestamp:
            return TimestampToTime(GetRawBigInt());
        default:
            RaiseOwnConversionError();
    }
}

int64_t TVODValue::GetAsTimestamp() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int64_t value = 0;
        if (!TryTextToTimestamp(Scratch().Text1, value))
            RaiseOwnConversionError();
        return value;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int64_t>();
        case kDataTypeDate:
            return DateToTimestamp(GetRawInteger());
        // The time of day is returned with no date added, whereas SetAsTime on a Timestamp adds
        // the current date.
        case kDataTypeTime:
            return GetRawInteger();
        case kDataTypeTimestamp:
            return GetRawBigInt();
        default:
            RaiseOwnConversionError();
    }
}

// Date and Time have helpers of their own; the other types are first read as a timestamp, so what
// GetAsTimestamp refuses is refused here too.
double TVODValue::GetAsDateTime() const {
    try {
        switch (dataType_) {
            case kDataTypeDate:
                return DateValueToDateTime(GetRawInteger());
            case kDataTypeTime:
                return TimeValueToDateTime(GetRawInteger());
            default:
                return TimestampValueToDateTime(GetAsTimestamp());
        }
    } catch (const ERangeError&) {
        // ERangeError from the date helpers is turned into this class's own range error, which
        // names the value.
        RaiseOwnRangeError();
    }
}

// A plain number counts months, so a Decimal of 14.9 gives 14. An interval returns its months
// whatever its own sub type.
int32_t TVODValue::GetAsIntervalYearMonth() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int32_t months = 0;
        if (!TryTextToYearMonthInterval(Scratch().Text1, kIntervalYearToMonth, months))
            RaiseOwnConversionError();
        return months;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int32_t>();
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
        case kDataTypeFloat:
        case kDataTypeDecimal:
            return GetAsInteger();
        case kDataTypeIntervalYearMonth:
            return GetRawInteger();
        default:
            RaiseOwnConversionError();
    }
}

int64_t TVODValue::GetAsIntervalDayTime() const {
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int64_t ms = 0;
        // SetAsIntervalDayTime writes its text with this same sub type 248, so the two calls have
        // to stay in step.
        if (!TryTextToDayTimeInterval(Scratch().Text1, 248, ms))
            RaiseOwnConversionError();
        return ms;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return BytesImageAs<int64_t>();
        // A plain number counts days. GetAsInteger holds it to int32 first, which keeps the
        // product in milliseconds well inside int64.
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
        case kDataTypeFloat:
        case kDataTypeDecimal:
            return static_cast<int64_t>(GetAsInteger()) * kMSecsPerDay;
        case kDataTypeIntervalDayTime:
            return GetRawBigInt();
        default:
            RaiseOwnConversionError();
    }
}

// Unlike GetAsIntervalYearMonth, reads a number in the unit of the requested sub type: 2 is two
// months for Month and 24 months for Year. An invalid sub type is refused before the value is
// looked at.
int32_t TVODValue::GetAsIntervalYearMonthOf(int32_t subType) const {
    if (!IsValidYearMonthSubType(subType))
        RaiseOwnConversionError();
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int32_t months = 0;
        if (!TryTextToYearMonthInterval(Scratch().Text1, subType, months))
            RaiseOwnConversionError();
        return months;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return ReexpressYearMonthInterval(BytesImageAs<int32_t>(), subType);
        case kDataTypeIntervalYearMonth:
            return ReexpressYearMonthInterval(GetRawInteger(), subType);
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
        case kDataTypeFloat:
        case kDataTypeDecimal: {
            if (subType == kIntervalMonth)
                return GetAsInteger();
            // Year-to-month has no single unit in which a plain number could be read.
            if (subType != kIntervalYear)
                RaiseOwnConversionError();
            // Widened to int64 before the multiplication so that the result can be tested:
            // 178956970 years give 2147483640 months and fit, one year more does not.
            int64_t months = static_cast<int64_t>(GetAsInteger()) * 12;
            if (months < INT32_MIN || months > INT32_MAX)
                RaiseOwnRangeError();
            return static_cast<int32_t>(months);
        }
        default:
            RaiseOwnConversionError();
    }
}

// The day-time counterpart of GetAsIntervalYearMonthOf, with a result in milliseconds: the number
// 2 read as Hour gives 7200000.
int64_t TVODValue::GetAsIntervalDayTimeOf(int32_t subType) const {
    if (!IsValidDayTimeSubType(subType))
        RaiseOwnConversionError();
    if (IsTextType()) {
        GetRawString(Scratch().Text1);
        int64_t ms = 0;
        if (!TryTextToDayTimeInterval(Scratch().Text1, subType, ms))
            RaiseOwnConversionError();
        return ms;
    }
    switch (dataType_) {
        case kDataTypeByte:
            return ReexpressDayTimeInterval(subType, BytesImageAs<int64_t>());
        case kDataTypeIntervalDayTime:
            return ReexpressDayTimeInterval(subType, GetRawBigInt());
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
        case kDataTypeFloat:
        case kDataTypeDecimal: {
            int64_t unit = DayTimeUnit(subType);
            if (unit == 0)
                RaiseOwnConversionError();
            // Days are held to int32, while the smaller units may use the whole int64 range and
            // need the overflow test below: 2562047788015 hours fit, one more does not.
            int64_t number = subType == kIntervalDay ? GetAsInteger() : GetAsBigInt();
            int64_t ms = 0;
            if (__builtin_mul_overflow(number, unit, &ms))
                RaiseOwnRangeError();
            return ms;
        }
        default:
            RaiseOwnConversionError();
    }
}

// The stored months in the unit of the value's own sub type, cut toward zero: 30 months are 2
// years and -30 months are -2.
int32_t TVODValue::GetYearMonthIntervalNumber() const {
    if (dataType_ == kDataTypeIntervalYearMonth) {
        if (subType_ == kIntervalMonth)
            return GetRawInteger();
        if (subType_ == kIntervalYear)
            return GetRawInteger() / 12;
    }
    RaiseOwnConversionError();
}

int64_t TVODValue::GetDayTimeIntervalNumber() const {
    int64_t unit = DayTimeUnit(subType_);
    // A unit of 0 is caught here, ahead of the division that would fail on it.
    if (dataType_ != kDataTypeIntervalDayTime || unit == 0)
        RaiseOwnConversionError();
    return GetRawBigInt() / unit;
}
