// The typed setters of TVODValue with the assignment and comparison between
// values of different types. A setter clears the null flag first, then
// stores the incoming value converted into the value's own type; failures
// raise error 1011 naming the incoming value and leave the old data.

#include <cmath>
#include <cstring>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodvalue.h"

namespace {

// Same value as in vodvalue_convert.cpp; each file has its own copy, and CompareMixedNumbers below
// writes 10000 out, so all of them must agree.
constexpr int64_t kDecimalFactor = 10000;

// Gives -1, 0 or 1 by means of < alone. Two floats of which one is NaN fail both tests and come
// out as 0.
template <class T>
int CompareOrdered(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Relies on the order of the type constants: a new type numbered between SmallInt and Decimal
// would count as a number here and in the comparisons.
bool IsNumberType(int32_t dataType) {
    return dataType >= kDataTypeSmallInt && dataType <= kDataTypeDecimal;
}

}  // namespace

// Rounds a count of ten-thousandths to the decimals of this value: with scale 2 the count 12345,
// or 1.2345, becomes 12300. A result out of range names the incoming number, not the data held.
int64_t TVODValue::RoundToScale(int64_t value) const {
    try {
        return RoundCurrencyToDigits(scale_, value);
    } catch (const ERangeError&) {
        RaiseRange(DecimalToText(0, value), true);
    }
}

// Puts the raw memory of a number into the value with no size check of its own; the callers decide
// whether the target may take it.
void TVODValue::StoreBytesImage(const void* image, int32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(image);
    Scratch().Bytes1.assign(p, p + size);
    SetRawBytes(Scratch().Bytes1);
}

// The checked form for Byte targets: IsFixedBytesOf must accept the size, which BytesImageAs asks
// again when the image is read back. The text is for the error alone, yet callers build it on each
// call.
void TVODValue::StoreFixedBytesImage(const void* image, int32_t size, const std::string& text) {
    if (!IsFixedBytesOf(size))
        RaiseConversion(text, true);
    StoreBytesImage(image, size);
}

// The setters here call it for the two interval types, so the else branch takes a day-time
// interval for granted. The number counts units of this value's sub type.
void TVODValue::SetAsNumberInterval(int64_t number, const std::string& text) {
    if (dataType_ == kDataTypeIntervalYearMonth) {
        if (number < INT32_MIN || number > INT32_MAX)
            RaiseRange(text, true);
        SetYearMonthIntervalNumber(static_cast<int32_t>(number));
    } else {
        SetDayTimeIntervalNumber(number);
    }
}

// Stores months: the number as given for Month, twelve times the number for Year. Other sub types
// are refused, as one number cannot fill two fields. GetYearMonthIntervalNumber is the reverse.
void TVODValue::SetYearMonthIntervalNumber(int32_t number) {
    SetRawNull(false);
    if (dataType_ != kDataTypeIntervalYearMonth)
        RaiseConversion(IntToText(number), true);
    if (subType_ == kIntervalMonth) {
        SetRawInteger(number);
    } else if (subType_ == kIntervalYear) {
        int32_t months = 0;
        // The multiplication is checked as it is done: 178956970 years still fit as 2147483640
        // months, one more raises the range error before anything is stored.
        if (__builtin_mul_overflow(number, 12, &months))
            RaiseRange(IntToText(number), true);
        SetRawInteger(months);
    } else {
        RaiseConversion(IntToText(number), true);
    }
}

// Turns a count of the value's own unit into milliseconds: 5 in an Hour interval becomes 18000000.
void TVODValue::SetDayTimeIntervalNumber(int64_t number) {
    SetRawNull(false);
    int64_t unit = DayTimeUnit(subType_);
    // A unit of 0 marks a sub type without a single unit; without this test such a number would be
    // stored as 0.
    if (dataType_ != kDataTypeIntervalDayTime || unit == 0)
        RaiseConversion(Int64ToText(number), true);
    int64_t ms = 0;
    if (__builtin_mul_overflow(number, unit, &ms))
        RaiseRange(Int64ToText(number), true);
    SetRawBigInt(ms);
}

// Each accepting type gets its own form of 1 or 0. Date, Time, Timestamp and the intervals have
// none and refuse the value.
void TVODValue::SetAsBoolean(bool value) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(BooleanToText(value));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte: {
            uint8_t image = value ? 1 : 0;
            StoreFixedBytesImage(&image, sizeof(image), BooleanToText(value));
            break;
        }
        case kDataTypeBoolean:
            SetRawBoolean(value);
            break;
        case kDataTypeSmallInt:
            SetRawSmallInt(value ? 1 : 0);
            break;
        case kDataTypeInteger:
            SetRawInteger(value ? 1 : 0);
            break;
        case kDataTypeBigInt:
            SetRawBigInt(value ? 1 : 0);
            break;
        case kDataTypeFloat:
            SetRawFloat(value ? 1.0 : 0.0);
            break;
        case kDataTypeDecimal:
            SetRawDecimal(value ? kDecimalFactor : 0);
            break;
        default:
            RaiseConversion(BooleanToText(value), true);
    }
}

void TVODValue::SetAsSmallInt(int16_t value) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(IntToText(value));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&value, sizeof(value), IntToText(value));
            break;
        case kDataTypeBoolean:
            // A number has to be at least 1 to store true, so 0 and -1 both store false;
            // GetAsBoolean by contrast reads -1 as true.
            SetRawBoolean(value >= 1);
            break;
        case kDataTypeSmallInt:
            SetRawSmallInt(value);
            break;
        case kDataTypeInteger:
            SetRawInteger(value);
            break;
        case kDataTypeBigInt:
            SetRawBigInt(value);
            break;
        case kDataTypeFloat:
            SetRawFloat(value);
            break;
        case kDataTypeDecimal:
            SetRawDecimal(RoundToScale(value * kDecimalFactor));
            break;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            // The number counts units of the interval: 3 stored in a Year interval becomes 36
            // months.
            SetAsNumberInterval(value, IntToText(value));
            break;
        default:
            RaiseConversion(IntToText(value), true);
    }
}

// Date and Time take the integer directly as their stored number; whether it stands for a real day
// or time is up to the caller.
void TVODValue::SetAsInteger(int32_t value) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(IntToText(value));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&value, sizeof(value), IntToText(value));
            break;
        case kDataTypeBoolean:
            SetRawBoolean(value >= 1);
            break;
        case kDataTypeSmallInt:
            // Narrowing is tested first: 40000 is refused with a range error instead of wrapping
            // to -25536.
            if (value < INT16_MIN || value > INT16_MAX)
                RaiseRange(IntToText(value), true);
            SetRawSmallInt(static_cast<int16_t>(value));
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
            SetRawInteger(value);
            break;
        case kDataTypeBigInt:
            SetRawBigInt(value);
            break;
        case kDataTypeFloat:
            SetRawFloat(value);
            break;
        case kDataTypeDecimal:
            SetRawDecimal(RoundToScale(static_cast<int64_t>(value) * kDecimalFactor));
            break;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            SetAsNumberInterval(value, IntToText(value));
            break;
        default:
            RaiseConversion(IntToText(value), true);
    }
}

// Timestamp takes the number as its stored count, as Date and Time do in SetAsInteger; those two
// refuse a BigInt.
void TVODValue::SetAsBigInt(int64_t value) {
    SetRawNull(false);
    std::string text;
    if (IsTextType()) {
        SetRawString(Int64ToText(value));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&value, sizeof(value), Int64ToText(value));
            break;
        case kDataTypeBoolean:
            SetRawBoolean(value >= 1);
            break;
        case kDataTypeSmallInt:
            if (value < INT16_MIN || value > INT16_MAX)
                RaiseRange(Int64ToText(value), true);
            SetRawSmallInt(static_cast<int16_t>(value));
            break;
        case kDataTypeInteger:
            if (value < INT32_MIN || value > INT32_MAX)
                RaiseRange(Int64ToText(value), true);
            SetRawInteger(static_cast<int32_t>(value));
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
            SetRawBigInt(value);
            break;
        case kDataTypeFloat:
            SetRawFloat(static_cast<double>(value));
            break;
        case kDataTypeDecimal:
            // A number beyond 922337203685477 either way has no count of ten-thousandths in int64,
            // so CheckedDecimalFromInt refuses it before RoundToScale sees it.
            SetRawDecimal(RoundToScale(CheckedDecimalFromInt(value, Int64ToText(value), true)));
            break;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            SetAsNumberInterval(value, Int64ToText(value));
            break;
        default:
            RaiseConversion(Int64ToText(value), true);
    }
}

// The argument is a count of ten-thousandths. Unlike the whole-number setters this one has no
// interval case, so an interval value refuses a Decimal.
void TVODValue::SetAsDecimal(int64_t value) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(DecimalToText(0, value));
        return;
    }
    // Cut toward zero for the integer targets: 29999, or 2.9999, gives 2 and -5000 gives 0. The
    // range tests below use this whole part, so 32767.9999 still fits a SmallInt.
    int64_t whole = value / kDecimalFactor;
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&value, sizeof(value), DecimalToText(0, value));
            break;
        case kDataTypeBoolean:
            // Tests the count rather than the whole part, so 0.5 stores true although it would
            // store 0 in an Integer.
            SetRawBoolean(value > 0);
            break;
        case kDataTypeSmallInt:
            if (whole < INT16_MIN || whole > INT16_MAX)
                RaiseRange(DecimalToText(0, value), true);
            SetRawSmallInt(static_cast<int16_t>(whole));
            break;
        case kDataTypeInteger:
            if (whole < INT32_MIN || whole > INT32_MAX)
                RaiseRange(DecimalToText(0, value), true);
            SetRawInteger(static_cast<int32_t>(whole));
            break;
        case kDataTypeBigInt:
            SetRawBigInt(whole);
            break;
        case kDataTypeFloat:
            SetRawFloat(static_cast<double>(value) / kDecimalFactor);
            break;
        case kDataTypeDecimal:
            SetRawDecimal(RoundToScale(value));
            break;
        default:
            RaiseConversion(DecimalToText(0, value), true);
    }
}

// The integer targets cut the fraction toward zero through FloatToWhole, which also refuses NaN
// and the infinities; a Float target takes these as they are. Interval values refuse a float.
void TVODValue::SetAsFloat(double value) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(DoubleToSQLText(value));
        return;
    }
    int64_t whole = 0;
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&value, sizeof(value), DoubleToSQLText(value));
            break;
        case kDataTypeBoolean:
            SetRawBoolean(value > 0);
            break;
        case kDataTypeSmallInt:
            if (!FloatToWhole(value, INT16_MIN, INT16_MAX, whole))
                RaiseRange(DoubleToSQLText(value), true);
            SetRawSmallInt(static_cast<int16_t>(whole));
            break;
        case kDataTypeInteger:
            if (!FloatToWhole(value, INT32_MIN, INT32_MAX, whole))
                RaiseRange(DoubleToSQLText(value), true);
            SetRawInteger(static_cast<int32_t>(whole));
            break;
        case kDataTypeBigInt:
            if (!FloatToWhole(value, INT64_MIN, INT64_MAX, whole))
                RaiseRange(DoubleToSQLText(value), true);
            SetRawBigInt(whole);
            break;
        case kDataTypeFloat:
            SetRawFloat(value);
            break;
        case kDataTypeDecimal: {
            // The value's text is made only for the error: a literal compared
            // with a Decimal column comes through here on every filter.
            int64_t decimal = 0;
            // The order counts: the finite test comes first, so neither helper is handed a NaN or
            // an infinity, then the rounding to the scale, then the count. With scale 2, 2.718
            // becomes 2.72 and then 27200.
            if (!std::isfinite(value) ||
                !DecimalFromFloat(RoundFloatToDigits(scale_, value), decimal))
                RaiseRange(DoubleToSQLText(value), true);
            // A double too large to carry the scale's decimals comes back
            // with stray ten-thousandths from the scaling: round them off.
            if (scale_ < 4)
                decimal = RoundToScale(decimal);
            SetRawDecimal(decimal);
            break;
        }
        default:
            RaiseConversion(DoubleToSQLText(value), true);
    }
}

// Taken by text, Date, Timestamp and, as a four-byte image, Byte. The number types refuse it, so a
// date does not turn into a number by assignment, although GetAsInteger can read it as one.
void TVODValue::SetAsDate(int32_t date) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(DateToText(date));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&date, sizeof(date), DateToText(date));
            break;
        case kDataTypeDate:
            SetRawInteger(date);
            break;
        case kDataTypeTimestamp:
            SetRawBigInt(DateToTimestamp(date));
            break;
        default:
            RaiseConversion(DateToText(date), true);
    }
}

void TVODValue::SetAsTime(int32_t time) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(TimeToText(time, true));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&time, sizeof(time), TimeToText(time, true));
            break;
        case kDataTypeTime:
            SetRawInteger(time);
            break;
        case kDataTypeTimestamp:
            // A time needs a date to become a timestamp and takes the current one, so the result
            // depends on the day of the call. Both terms are in the same unit and simply add up.
            SetRawBigInt(DateToTimestamp(GetCurrentDateValue(false)) + time);
            break;
        default:
            RaiseConversion(TimeToText(time, true), true);
    }
}

// A Date target keeps the date and a Time target the time of day; the other part is dropped
// without an error.
void TVODValue::SetAsTimestamp(int64_t timestamp) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(TimestampToText(true, timestamp));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&timestamp, sizeof(timestamp), TimestampToText(true, timestamp));
            break;
        case kDataTypeDate:
            SetRawInteger(TimestampToDate(timestamp));
            break;
        case kDataTypeTime:
            SetRawInteger(TimestampToTime(timestamp));
            break;
        case kDataTypeTimestamp:
            SetRawBigInt(timestamp);
            break;
        default:
            RaiseConversion(TimestampToText(true, timestamp), true);
    }
}

// Converts the double to a timestamp and leaves the storing to SetAsTimestamp, so the two accept
// the same types.
void TVODValue::SetAsDateTime(double dateTime) {
    SetRawNull(false);
    int64_t timestamp = 0;
    try {
        timestamp = DateTimeToTimestampValue(dateTime);
    } catch (const ERangeError&) {
        RaiseConversion(DoubleToSQLText(dateTime), true);
    }
    // The list repeats the cases of SetAsTimestamp; a type added there has to be added here as
    // well, or it is refused.
    if (IsTextType() || dataType_ == kDataTypeByte || dataType_ == kDataTypeDate ||
        dataType_ == kDataTypeTime || dataType_ == kDataTypeTimestamp)
        SetAsTimestamp(timestamp);
    else
        RaiseConversion(TimestampToText(true, timestamp), true);
}

// The months are stored as they are, without regard to the value's own sub type. The text is made
// up front because text targets, Byte targets and the error all use it.
void TVODValue::SetAsIntervalYearMonth(int32_t months) {
    SetRawNull(false);
    std::string text = YearMonthIntervalToText(months, kIntervalYearToMonth);
    if (IsTextType()) {
        SetRawString(text);
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&months, sizeof(months), text);
            break;
        case kDataTypeIntervalYearMonth:
            SetRawInteger(months);
            break;
        default:
            RaiseConversion(text, true);
    }
}

// Same pattern as SetAsIntervalYearMonth, in milliseconds. Sub type 248 must match the one with
// which GetAsIntervalDayTime reads text back.
void TVODValue::SetAsIntervalDayTime(int64_t ms) {
    SetRawNull(false);
    std::string text = DayTimeIntervalToText(248, ms);
    if (IsTextType()) {
        SetRawString(text);
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
            StoreFixedBytesImage(&ms, sizeof(ms), text);
            break;
        case kDataTypeIntervalDayTime:
            SetRawBigInt(ms);
            break;
        default:
            RaiseConversion(text, true);
    }
}

// AssignConverted comes here with the source's sub type, which decides how the months are written
// as text or turned into a number. An interval target ignores it and keeps the months.
void TVODValue::SetAsIntervalYearMonthOf(int32_t months, int32_t subType) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(YearMonthIntervalToText(months, subType));
        return;
    }
    switch (dataType_) {
        // Byte and Blob take the four bytes directly, without the fixed-size test made by
        // SetAsIntervalYearMonth.
        case kDataTypeByte:
        case kDataTypeBlob:
            StoreBytesImage(&months, sizeof(months));
            return;
        case kDataTypeIntervalYearMonth:
            SetRawInteger(months);
            return;
        default:
            // A number target gets the count of the sub type's unit: 30 months are 30 from a Month
            // interval and 2 from a Year one. SetAsInteger then applies the target's own range.
            // Other sub types fall through to the error below.
            if (IsNumberType(dataType_)) {
                if (subType == kIntervalMonth) {
                    SetAsInteger(months);
                    return;
                }
                if (subType == kIntervalYear) {
                    SetAsInteger(months / 12);
                    return;
                }
            }
            RaiseConversion(YearMonthIntervalToText(months, subType), true);
    }
}

// The day-time counterpart of SetAsIntervalYearMonthOf. Mind the argument order, which is the
// other way round, with the sub type first.
void TVODValue::SetAsIntervalDayTimeOf(int32_t subType, int64_t ms) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(DayTimeIntervalToText(subType, ms));
        return;
    }
    switch (dataType_) {
        case kDataTypeByte:
        case kDataTypeBlob:
            StoreBytesImage(&ms, sizeof(ms));
            return;
        case kDataTypeIntervalDayTime:
            SetRawBigInt(ms);
            return;
        default: {
            int64_t unit = DayTimeUnit(subType);
            // The unit must be nonzero before the division that follows, which cuts toward zero:
            // 5400000 ms, an hour and a half, give 1 for Hour.
            if (IsNumberType(dataType_) && unit != 0) {
                int64_t number = ms / unit;
                if (subType != kIntervalDay) {
                    SetAsBigInt(number);
                    return;
                }
                // Days are held to int32 whatever the width of the target, as
                // GetAsIntervalDayTimeOf does when it reads them, so even a BigInt target gets no
                // larger count.
                if (number < INT32_MIN || number > INT32_MAX)
                    RaiseRange(Int64ToText(number), true);
                SetAsInteger(static_cast<int32_t>(number));
                return;
            }
            RaiseConversion(DayTimeIntervalToText(subType, ms), true);
        }
    }
}

// Each case parses first and stores only after success, so text that cannot be read leaves the old
// data as it was; the null flag is cleared by then.
void TVODValue::SetAsString(const std::string& text) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(text);
        return;
    }
    auto refuse = [&]() { RaiseConversion(text, true); };
    switch (dataType_) {
        case kDataTypeByte:
        case kDataTypeBlob:
            if (!HexTextToBytes(text, Scratch().Bytes1))
                refuse();
            SetRawBytes(Scratch().Bytes1);
            break;
        case kDataTypeBoolean: {
            bool value = false;
            if (!TryTextToBoolean(text, value))
                refuse();
            SetRawBoolean(value);
            break;
        }
        case kDataTypeSmallInt:
        case kDataTypeInteger: {
            int64_t value = 0;
            if (!TryTextToInt64(text, value))
                refuse();
            // Both widths are parsed as int64, so 70000 in a SmallInt is readable text with a
            // range failure rather than a conversion failure.
            bool small = dataType_ == kDataTypeSmallInt;
            if (value < (small ? INT16_MIN : INT32_MIN) || value > (small ? INT16_MAX : INT32_MAX))
                RaiseRange(TextForMessage(), false);
            if (small)
                SetRawSmallInt(static_cast<int16_t>(value));
            else
                SetRawInteger(static_cast<int32_t>(value));
            break;
        }
        case kDataTypeBigInt: {
            int64_t value = 0;
            if (!TryTextToInt64(text, value))
                refuse();
            SetRawBigInt(value);
            break;
        }
        case kDataTypeFloat: {
            double value = 0;
            if (!TryTextToDouble(text, value))
                refuse();
            SetRawFloat(value);
            break;
        }
        case kDataTypeDecimal: {
            // Read exactly and rounded once to the scale.
            TVODDecimalDigits digits;
            int64_t value = 0;
            if (!TryTextToDecimalDigits(text, '.', digits) ||
                !DecimalDigitsToDecimal(digits, scale_, value))
                refuse();
            SetRawDecimal(value);
            break;
        }
        case kDataTypeDate:
        case kDataTypeTime: {
            int32_t value = 0;
            bool parsed = dataType_ == kDataTypeDate ? TryTextToDate(text, value)
                                                     : TryTextToTime(text, value);
            if (!parsed)
                refuse();
            SetRawInteger(value);
            break;
        }
        case kDataTypeTimestamp: {
            int64_t value = 0;
            if (!TryTextToTimestamp(text, value))
                refuse();
            SetRawBigInt(value);
            break;
        }
        case kDataTypeIntervalYearMonth: {
            int32_t months = 0;
            if (!TryTextToYearMonthInterval(text, subType_, months))
                refuse();
            SetRawInteger(months);
            break;
        }
        case kDataTypeIntervalDayTime: {
            int64_t ms = 0;
            if (!TryTextToDayTimeInterval(text, subType_, ms))
                refuse();
            SetRawBigInt(ms);
            break;
        }
        default:
            refuse();
    }
}

// The reverse of GetAsBytes. Text targets take the bytes as characters and Byte targets take them
// unchanged; no hex is involved, unlike in SetAsString.
void TVODValue::SetAsBytes(const TVODBytes& bytes) {
    SetRawNull(false);
    if (IsTextType()) {
        SetRawString(std::string(bytes.begin(), bytes.end()));
        return;
    }
    if (dataType_ == kDataTypeByte || dataType_ == kDataTypeBlob) {
        SetRawBytes(bytes);
        return;
    }
    // Every other type takes the first bytes as its native image; an array
    // shorter than the image is refused.
    auto take = [&](void* image, size_t size) {
        if (bytes.size() < size)
            RaiseConversion(BytesToHexText(bytes), true);
        std::memcpy(image, bytes.data(), size);
    };
    switch (dataType_) {
        case kDataTypeBoolean: {
            // Read as uint8_t, since copying a byte other than 0 or 1 into a bool would be
            // undefined; any nonzero byte is true.
            uint8_t image = 0;
            take(&image, sizeof(image));
            SetRawBoolean(image != 0);
            break;
        }
        case kDataTypeSmallInt: {
            int16_t image = 0;
            take(&image, sizeof(image));
            SetRawSmallInt(image);
            break;
        }
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth: {
            int32_t image = 0;
            take(&image, sizeof(image));
            SetRawInteger(image);
            break;
        }
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime: {
            int64_t image = 0;
            take(&image, sizeof(image));
            SetRawBigInt(image);
            break;
        }
        case kDataTypeFloat: {
            double image = 0;
            take(&image, sizeof(image));
            SetRawFloat(image);
            break;
        }
        case kDataTypeDecimal: {
            int64_t image = 0;
            take(&image, sizeof(image));
            // An image carries four decimals, so it is rounded to the scale like other incoming
            // Decimals. Reading the bytes back can give another image: the count 12345 comes back
            // as 12300 at scale 2.
            SetRawDecimal(RoundToScale(image));
            break;
        }
        default:
            RaiseConversion(BytesToHexText(bytes), true);
    }
}

// Picks the setter by the source's type and lets that setter deal with this value's type, so the
// rules for a pair of types sit in the setter. The source's null flag is not looked at, and after
// success this value is not null.
void TVODValue::AssignConverted(const TVODValue& source) {
    switch (source.DataType()) {
        case kDataTypeChar: {
            std::string text;
            source.GetRawString(text);
            SetAsString(text);
            break;
        }
        case kDataTypeByte: {
            TVODBytes bytes;
            source.GetRawBytes(bytes);
            SetAsBytes(bytes);
            break;
        }
        case kDataTypeBlob:
            // Characters go through SetAsString, which parses them for the target type. A binary
            // blob going into a Char is read as characters too, not as hex.
            if (source.SubType() == kSubTypeCLOB || dataType_ == kDataTypeChar) {
                std::string text;
                source.GetRawString(text);
                SetAsString(text);
            } else {
                // Cleared here because this branch calls no typed setter.
                SetRawNull(false);
                CopyBlobFrom(source);
            }
            break;
        case kDataTypeBoolean:
            SetAsBoolean(source.GetRawBoolean());
            break;
        case kDataTypeSmallInt:
            SetAsSmallInt(source.GetRawSmallInt());
            break;
        case kDataTypeInteger:
            SetAsInteger(source.GetRawInteger());
            break;
        case kDataTypeBigInt:
            SetAsBigInt(source.GetRawBigInt());
            break;
        case kDataTypeFloat:
            if (const TVODDecimalDigits* digits = source.WrittenDigits();
                digits && dataType_ == kDataTypeDecimal) {
                // Rounded once from the digits as written; the text of the
                // double names the value only in the error.
                int64_t decimal = 0;
                if (!DecimalDigitsToDecimal(*digits, scale_, decimal))
                    RaiseRange(DoubleToSQLText(source.GetRawFloat()), true);
                // Cleared only after the digits have been converted, so a failure leaves flag and
                // data as they were, whereas SetAsFloat clears the flag first.
                SetRawNull(false);
                SetRawDecimal(decimal);
            } else {
                SetAsFloat(source.GetRawFloat());
            }
            break;
        case kDataTypeDecimal:
            SetAsDecimal(source.GetRawDecimal());
            break;
        case kDataTypeDate:
            SetAsDate(source.GetRawInteger());
            break;
        case kDataTypeTime:
            SetAsTime(source.GetRawInteger());
            break;
        case kDataTypeTimestamp:
            SetAsTimestamp(source.GetRawBigInt());
            break;
        case kDataTypeIntervalYearMonth:
            SetAsIntervalYearMonthOf(source.GetRawInteger(), source.SubType());
            break;
        case kDataTypeIntervalDayTime:
            SetAsIntervalDayTimeOf(source.SubType(), source.GetRawBigInt());
            break;
        default:
            RaiseConversion(std::string(), true);
    }
}

namespace {

bool IsWholeNumberType(int32_t type) {
    return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeBigInt;
}

// Two numbers of different types, compared in the wider of the two so that
// nothing is cut off first: a whole number against a Decimal as counts of
// ten-thousandths, anything against a Float as an extended float (which
// holds every 64-bit whole number exactly).
int CompareMixedNumbers(const TVODValue& a, const TVODValue& b) {
    const int32_t at = a.DataType();
    const int32_t bt = b.DataType();
    // A Decimal against a number written in SQL text: exactly, digit by
    // digit, as a double would lose the digits past its precision.
    if (at == kDataTypeDecimal && bt == kDataTypeFloat)
        if (const TVODDecimalDigits* digits = b.WrittenDigits())
            return CompareDecimalWithDigits(a.GetRawDecimal(), *digits);
    // The helper takes the Decimal first, so the operands are swapped and the sign turned back.
    if (bt == kDataTypeDecimal && at == kDataTypeFloat)
        if (const TVODDecimalDigits* digits = a.WrittenDigits())
            return -CompareDecimalWithDigits(b.GetRawDecimal(), *digits);
    if (at == kDataTypeFloat || bt == kDataTypeFloat) {
        auto wide = [](const TVODValue& v) -> long double {
            if (v.DataType() == kDataTypeFloat)
                return v.GetAsFloat();
            if (v.DataType() == kDataTypeDecimal)
                return static_cast<long double>(v.GetAsDecimal()) / 10000;
            return static_cast<long double>(v.GetAsBigInt());
        };
        return CompareOrdered(wide(a), wide(b));
    }
    // Counts in 128 bits, because the factor can push a BigInt past int64: 10^15 becomes 10^19.
    // Reading such a BigInt through GetAsDecimal would raise a range error instead of giving an
    // order.
    auto count = [](const TVODValue& v) -> __int128 {
        if (v.DataType() == kDataTypeDecimal)
            return v.GetAsDecimal();
        // For example Integer 1 against Decimal 1.5 is 10000 against 15000 and gives -1; cut to
        // whole numbers the two would look equal.
        return static_cast<__int128>(v.GetAsBigInt()) * 10000;
    };
    return CompareOrdered(count(a), count(b));
}

}  // namespace

// Apart from mixed numbers, the other value is read in this value's type and compared there, so
// the left side decides the rules and a value that cannot be converted raises an error. Length,
// case and collation matter for text only.
int TVODValue::CompareConverted(const TVODValue& other, int32_t length, bool caseInsensitive,
                                uint32_t collation) const {
    const int32_t otherType = other.DataType();
    // Numbers that are not both whole go to CompareMixedNumbers; two whole ones stay below, where
    // int64 holds both exactly.
    if (IsNumberType(dataType_) && IsNumberType(otherType) &&
        !(IsWholeNumberType(dataType_) && IsWholeNumberType(otherType)))
        return CompareMixedNumbers(*this, other);
    if (IsTextType()) {
        int32_t len1 = 0;
        const char* chars = GetRawStringBuffer(len1);
        // Text2 and Bytes2 hold the other operand here, since its getters work in Text1 and
        // Bytes1.
        Scratch().Text2 = other.GetAsString();
        return CompareCharsCollated(collation, chars, len1, Scratch().Text2.data(),
                                    static_cast<int32_t>(Scratch().Text2.size()), length,
                                    caseInsensitive);
    }
    switch (dataType_) {
        case kDataTypeByte:
        case kDataTypeBlob: {
            int32_t len1 = 0;
            const uint8_t* bytes = GetRawBytesBuffer(len1);
            Scratch().Bytes2 = other.GetAsBytes();
            return CompareByteBuffers(bytes, len1, Scratch().Bytes2.data(),
                                      static_cast<int32_t>(Scratch().Bytes2.size()));
        }
        case kDataTypeBoolean:
            return CompareOrdered(GetRawBoolean(), other.GetAsBoolean());
        // The other value is read as int64 rather than int16, so 70000 is ordered above a SmallInt
        // instead of raising a range error.
        case kDataTypeSmallInt:
            return CompareOrdered<int64_t>(GetRawSmallInt(), other.GetAsBigInt());
        case kDataTypeInteger:
            return CompareOrdered<int64_t>(GetRawInteger(), other.GetAsBigInt());
        case kDataTypeBigInt:
            return CompareOrdered(GetRawBigInt(), other.GetAsBigInt());
        case kDataTypeFloat:
            return CompareOrdered(GetRawFloat(), other.GetAsFloat());
        // Reached only when the other value is of no number type, such as a Char; a Decimal
        // against a number has left above.
        case kDataTypeDecimal:
            return CompareOrdered(GetRawDecimal(), other.GetAsDecimal());
        // A Timestamp loses its time of day here, so a Date equals a Timestamp at any hour of that
        // day. With the Timestamp on the left the Date is widened instead, so swapping the sides
        // can change the result.
        case kDataTypeDate:
            return CompareOrdered(GetRawInteger(), other.GetAsDate());
        case kDataTypeTime:
            return CompareOrdered(GetRawInteger(), other.GetAsTime());
        case kDataTypeTimestamp:
            return CompareOrdered(GetRawBigInt(), other.GetAsTimestamp());
        // The other value is read in this interval's sub type, so a plain 2 against a Year
        // interval counts as 24 months.
        case kDataTypeIntervalYearMonth:
            return CompareOrdered(GetRawInteger(), other.GetAsIntervalYearMonthOf(subType_));
        case kDataTypeIntervalDayTime:
            return CompareOrdered(GetRawBigInt(), other.GetAsIntervalDayTimeOf(subType_));
        // A type without a case has no order and counts as equal.
        default:
            return 0;
    }
}
