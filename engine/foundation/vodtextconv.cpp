/*
 * Converts numbers, booleans, character codes, dates, times, timestamps and intervals to text and
 * back. The Try functions return false for text they refuse instead of throwing, and most of the
 * Is functions simply run the matching parser and discard its value. Date, time and interval
 * parsers share a few helpers that cut a text at separators and read the digit runs, and a
 * timestamp is handled as a date and a time joined by a blank. Locale functions take the decimal
 * separator from the current settings, while the SQL and decimal ones use a period.
 */
#include "engine/foundation/vodtextconv.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/voddecimaldigits.h"
#include "engine/foundation/vodstring.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes both cases; -1 marks a character that is not a hexadecimal digit, which HexTextToBytes
// tests for.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A run of decimal digits (at least one, nothing else) as an unsigned
// 64-bit number.
bool ParseDigits(std::string_view text, uint64_t& value) {
    value = 0;
    if (text.empty())
        return false;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
            value = 0;
            return false;
        }
    }
    return true;
}

// The width is a minimum; a longer number is kept whole, so a five-digit year is not cut.
std::string ZeroPadded(int64_t value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Splits text at the first occurrence of separator: head before it, the
// rest after it; false when it does not occur.
bool SplitAt(std::string_view text, char separator, std::string_view& head,
             std::string_view& rest) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return false;
    // The outputs are written just on success. As text is passed by value, rest may be the same
    // variable the caller passed in as text.
    head = text.substr(0, at);
    rest = text.substr(at + 1);
    return true;
}

// A signed integer part of a date or time text: negatives allowed, empty
// refused.
bool ParseInt32Part(std::string_view text, int32_t& value) {
    int64_t v;
    // A leading plus or a blank is refused as well, because TryTextToInt64 takes nothing but
    // digits after an optional minus.
    if (!TryTextToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// One row of kDayTimeFields, with unit in milliseconds. The separator and the width apply just
// when the field is not the first one shown, so both the formatter and the parser can work from
// the same rows.
struct TIntervalField {
    int32_t bit;
    int64_t unit;
    char separatorBefore;  // what stands before this field when it follows another
    size_t width;          // zero-padding when it follows another
};

// The day-time fields from the largest down.
constexpr TIntervalField kDayTimeFields[] = {
    {kIntervalDay, 86400000, 0, 0},   {kIntervalHour, 3600000, ' ', 0},
    {kIntervalMinute, 60000, ':', 2}, {kIntervalSecond, 1000, ':', 2},
    {kIntervalMSecond, 1, '.', 3},
};

// The fields of a valid day-time subtype (a contiguous run of field bits),
// as indexes into kDayTimeFields; false for any other subtype.
bool DayTimeFieldRange(int32_t subType, int& first, int& last) {
    first = -1;
    last = -1;
    for (int i = 0; i < 5; ++i) {
        if (subType & kDayTimeFields[i].bit) {
            if (first < 0)
                first = i;
            // A gap shows up when the previous field found is not the direct neighbour: day and
            // minute without hour fail here, with last at 0 and i at 2.
            if (last >= 0 && last != i - 1)
                return false;
            last = i;
        }
    }
    // Refuses a subtype with no field at all, and one with bits outside the mask.
    return first >= 0 && (subType & ~0xF8) == 0;
}

}  // namespace

std::string IntToText(int32_t value) {
    return IntToStr(value);
}

void AppendIntText(std::string& text, int32_t value) {
    // The longest value, -2147483648, has 11 characters. to_chars writes no terminating zero, so
    // the end comes from result.ptr.
    char buffer[12];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

std::string Int64ToText(int64_t value) {
    return IntToStr(value);
}

std::string Int128ToText(__int128 value) {
    const bool negative = value < 0;
    // Negated as unsigned, because the most negative 128-bit value has no positive counterpart in
    // the signed type.
    unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    std::string digits;
    // The test comes at the end so that 0 still yields one digit.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

std::string ByteToHex(uint8_t value) {
    return std::string{kHexDigits[value >> 4], kHexDigits[value & 15]};
}

// Fills from the last digit backwards and always gives 8 digits: 255 becomes 000000FF.
std::string LongWordToHex(uint32_t value) {
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[i] = kHexDigits[value & 15];
    return text;
}

std::string CurrToLocaleText(int64_t value) {
    return CurrToStr(Currency::FromScaled(value));
}

std::string DoubleToLocaleText(double value) {
    return DoubleToTextSep(FormatSettings.DecimalSeparator, value);
}

int32_t TextToInt(std::string_view text) {
    return StrToInt(text);
}

// Throws for numbers outside 0 to 255 rather than cutting them down, unlike TryCharCodeToByte,
// which keeps the low byte.
uint8_t TextToByteCode(std::string_view text) {
    int32_t value = StrToInt(text);
    if (value < 0 || value > 255)
        throw EConvertError("'" + std::string(text) + "' is not a valid character code");
    return static_cast<uint8_t>(value);
}

int64_t TextToInt64(std::string_view text) {
    return StrToInt64(text);
}

int64_t LocaleTextToCurr(std::string_view text) {
    return StrToCurr(text).Scaled;
}

double LocaleTextToDouble(std::string_view text) {
    return StrToFloat(text);
}

// Sizes below 1024 are given in bytes without a fraction; larger ones get the largest unit they
// fill, up to TB.
std::string ByteSizeToText(int64_t size) {
    if (size < 1024)
        return Int64ToText(size) + "B";
    static const struct {
        int shift;
        const char* unit;
    } units[] = {{10, "KB"}, {20, "MB"}, {30, "GB"}, {40, "TB"}};
    int pick = 0;
    // The unit is chosen before rounding, so 1048575 bytes stay in KB although they round to 1024
    // of them.
    while (pick < 3 && size >= (int64_t{1} << units[pick + 1].shift))
        ++pick;
    // Hundredths of the unit, rounded half away from zero, without overflow.
    __int128 divisor = __int128{1} << units[pick].shift;
    // For 1536 bytes this is (153600 + 512) / 1024 = 150 hundredths, which is 1.5 KB. The 128-bit
    // type leaves room for the multiplication by 100.
    __int128 hundredths = (static_cast<__int128>(size) * 100 + divisor / 2) / divisor;
    // The factor 100 turns hundredths into the ten-thousandths that CurrToLocaleText takes.
    return CurrToLocaleText(static_cast<int64_t>(hundredths * 100)) + units[pick].unit;
}

std::string BytesToHexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes)
        text += ByteToHex(b);
    return text;
}

// An odd length is refused with bytes left empty. After a bad digit bytes already has its full
// size but is not completely filled, so use it just when the result is true.
bool HexTextToBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.size() % 2 != 0)
        return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// Takes the shortest digits that read back as the same double and places the decimal character
// itself, which makes the output independent of the C locale. Exponents from -4 to 14 are written
// out in full, others with an E.
std::string DoubleToTextSep(char decimalChar, double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Negative zero compares equal to 0.0 too, so it is written without a sign.
    if (value == 0.0)
        return "0";
    // The shortest round-trip digits, in scientific form "d.ddde+XX".
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
    bool negative = sci.front() == '-';
    if (negative)
        sci.remove_prefix(1);
    size_t e = sci.find('e');
    std::string digits;
    // Leaves the bare digits; where the point goes is decided below from the exponent alone.
    for (char c : sci.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::string_view expText = sci.substr(e + 1);
    // from_chars accepts a minus but not a plus, so the plus has to go first.
    if (expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    std::string text = negative ? "-" : "";
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            text += "0";
            text += decimalChar;
            // For 0.00012 the digits are 12 and the exponent is -4, so three zeros go between the
            // point and the digits.
            text.append(static_cast<size_t>(-exponent - 1), '0');
            text += digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            text += digits;
            // A whole number: 1500 has the digits 15 and exponent 3, and two zeros fill it up to
            // four places.
            text.append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
        } else {
            // The point falls inside the digits: 12.5 has the digits 125 and exponent 1, so two of
            // them stand before the point.
            text += digits.substr(0, static_cast<size_t>(exponent) + 1);
            text += decimalChar;
            text += digits.substr(static_cast<size_t>(exponent) + 1);
        }
    } else {
        // One digit goes before the point, and the point is left out when there are no more: 1e15
        // gives 1E15, and 0.00000015 gives 1.5E-7.
        text += digits[0];
        if (digits.size() > 1) {
            text += decimalChar;
            text += digits.substr(1);
        }
        text += 'E';
        text += std::to_string(exponent);
    }
    return text;
}

std::string DoubleToSQLText(double value) {
    return DoubleToTextSep('.', value);
}

namespace vodtextconv {

// Powers of ten a double holds exactly.
constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a number text of the form digits[.digits][E[sign]digits]
// (with an optional leading minus) whose digits make an integer of at most
// 2^53 and whose power of ten is at most 22 either way: both are exact
// doubles, so one multiplication or division rounds correctly, as the
// full conversion would. False for any other text, which the full
// conversion takes; a filter's literal then costs no first run of it.
bool TryExactDouble(std::string_view text, double& value) {
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    uint64_t mantissa = 0;
    int32_t digits = 0, fraction = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            // Sixteen digits cannot overflow the 64-bit mantissa, but they can exceed 2^53, so the
            // later test of the mantissa is needed as well. Leading zeros count towards the limit.
            if (++digits > 16)
                return false;
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            // Adds 1 for each digit after the point, since point converts to 0 or 1.
            fraction += point;
        } else if (c == '.' && !point && digits > 0) {
            point = true;
        } else {
            break;
        }
    }
    // Texts such as "5." end here and go to the full conversion, as does ".5", whose point comes
    // before a digit.
    if (digits == 0 || (point && fraction == 0) || mantissa > (uint64_t{1} << 53))
        return false;
    int32_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'E' && text[i] != 'e')
            return false;
        ++i;
        const bool down = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (i == text.size())
            return false;
        for (; i < text.size(); ++i) {
            // Stopping once the exponent is above 100 keeps a long run of digits from overflowing
            // it; such a power is out of range anyway.
            if (!IsDigit(text[i]) || exponent > 100)
                return false;
            exponent = exponent * 10 + (text[i] - '0');
        }
        if (down)
            exponent = -exponent;
    }
    const int32_t power = exponent - fraction;
    if (power < -22 || power > 22)
        return false;
    const double whole = static_cast<double>(mantissa);
    // A negative power divides by the positive one, because 0.1 and its like are not exact doubles
    // and multiplying by them would round twice.
    const double result =
        power < 0 ? whole / kExactPowersOf10[-power] : whole * kExactPowersOf10[power];
    value = negative ? -result : result;
    return true;
}

}  // namespace vodtextconv

// Tries the exact short way first, then checks the form of the text and leaves the value to
// from_chars. The check is needed because from_chars by itself also reads words such as "inf" and
// "nan". On failure value is 0.
bool TryTextToDouble(std::string_view text, double& value) {
    if (vodtextconv::TryExactDouble(text, value))
        return true;
    value = 0;
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    bool point = false, exponent = false, expSign = false;
    int mantissaDigits = 0, exponentDigits = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (IsDigit(c)) {
            (exponent ? exponentDigits : mantissaDigits)++;
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'E' || c == 'e') && !exponent) {
            exponent = true;
        } else if ((c == '+' || c == '-') && exponent && !expSign && exponentDigits == 0 &&
                   (text[i - 1] == 'E' || text[i - 1] == 'e')) {
            expSign = true;
        } else {
            return false;
        }
    }
    // Refuses a text without mantissa digits, such as "E5" or ".", and one that breaks off after
    // the E.
    if (mantissaDigits == 0 || (exponent && exponentDigits == 0))
        return false;
    double parsed;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // A number beyond the range of a double, such as 1E999, is reported through ec and refused.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

// Expects a period whatever the locale. The value counts ten-thousandths, the same scale
// DecimalToText takes.
bool TryTextToDecimal(std::string_view text, int64_t& value) {
    value = 0;
    TVODDecimalDigits digits;
    return TryTextToDecimalDigits(text, '.', digits) && DecimalDigitsToDecimal(digits, 4, value);
}

// A positive scale has PadFraction fill up the fraction; otherwise the text stays as CurrToStr
// gives it.
std::string DecimalToText(int32_t scale, int64_t value) {
    std::string text = CurrToStr(Currency::FromScaled(value), TFormatSettings::Invariant());
    return scale > 0 ? PadFraction(text, scale, '.') : text;
}

// Accepts an optional minus followed by digits and nothing else: "+5", "-" and blanks are refused.
// 9223372036854775807 is read, one more is not. On failure value is 0.
bool TryTextToInt64(std::string_view text, int64_t& value) {
    value = 0;
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty())
        return false;
    for (char c : digits) {
        if (!IsDigit(c))
            return false;
    }
    // from_chars reads the sign itself and refuses what does not fit.
    int64_t parsed;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

// True for what fits in 32 bits; IsBigIntText allows the full 64. The sign is judged by the value,
// so "-0" passes even without allowNegative.
bool IsIntegerText(std::string_view text, bool allowNegative) {
    int64_t v;
    if (!TryTextToInt64(text, v))
        return false;
    if (v < 0 && !allowNegative)
        return false;
    return v >= INT32_MIN && v <= INT32_MAX;
}

bool IsBigIntText(std::string_view text) {
    int64_t v;
    return TryTextToInt64(text, v);
}

bool IsDoubleText(std::string_view text) {
    double v;
    return TryTextToDouble(text, v);
}

std::string BooleanToText(bool value) {
    return value ? "TRUE" : "FALSE";
}

// value is false both for "FALSE" and for text that is no boolean; the return value tells the two
// apart.
bool TryTextToBoolean(std::string_view text, bool& value) {
    value = false;
    if (TextEqualCI(text, "TRUE")) {
        value = true;
        return true;
    }
    return TextEqualCI(text, "FALSE");
}

// Needs the leading # and keeps the low 8 bits of the number, so "#321" gives 65.
bool TryCharCodeToByte(std::string_view text, uint8_t& code) {
    code = 0;
    int64_t v;
    if (text.empty() || text.front() != '#' || !TryTextToInt64(text.substr(1), v))
        return false;
    code = static_cast<uint8_t>(v & 0xFF);
    return true;
}

// Here the # may be missing, and the number has to lie between 0 and 255.
bool IsCharCodeText(std::string_view text) {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    int64_t v;
    return TryTextToInt64(text, v) && v >= 0 && v <= 255;
}

std::string DateToText(int32_t date) {
    TVODDateParts p;
    DecodeDateValue(date, p);
    return ZeroPadded(p.Year, 4) + "-" + ZeroPadded(p.Month, 2) + "-" + ZeroPadded(p.Day, 2);
}

bool TryTextToDate(std::string_view text, int32_t& date) {
    date = 0;
    // Keeps the trimmed text alive in a local variable, because the views below point into it.
    std::string trimmed = Trim(text);
    std::string_view year, month, day, rest;
    // The parts need not be padded, so 2024-1-5 is accepted. A leading minus makes the year empty
    // and a third hyphen ends up in the day; ParseInt32Part refuses both.
    if (!SplitAt(trimmed, '-', year, rest) || !SplitAt(rest, '-', month, day))
        return false;
    TVODDateParts p;
    if (!ParseInt32Part(year, p.Year) || !ParseInt32Part(month, p.Month) ||
        !ParseInt32Part(day, p.Day))
        return false;
    // The parts are just integers so far; whether they form a date is left to EncodeDateValue.
    return EncodeDateValue(p, false, date);
}

std::string TimeToText(int32_t time, bool clock24) {
    TVODTimeParts p;
    DecodeTimeValue(time, p);
    const char* marker = "";
    if (!clock24) {
        // The marker is chosen before the hour is changed. Hour 0 becomes 12 AM, 12 stays 12 PM
        // and 13 becomes 1 PM.
        marker = p.Hour > 11 ? " PM" : " AM";
        if (p.Hour > 12)
            p.Hour -= 12;
        if (p.Hour == 0)
            p.Hour = 12;
    }
    std::string text = ZeroPadded(p.Hour, 2) + ":" + ZeroPadded(p.Minute, 2);
    // Seconds are also written when they are 0 but milliseconds follow, as the fraction needs them
    // in front of it. Without either, the text ends at the minutes.
    if (p.Second != 0 || p.MSecond != 0)
        text += ":" + ZeroPadded(p.Second, 2);
    if (p.MSecond != 0)
        text += "." + ZeroPadded(p.MSecond, 3);
    return text + marker;
}

// Takes hour and minute, then optional seconds with a fraction, then an optional AM or PM after
// the first blank. "10:20:30.5 PM" gives hour 22, minute 20, second 30 and 500 milliseconds. One
// colon is required, but a part left empty counts as 0, so "10:" is ten o'clock.
bool TryTextToTime(std::string_view text, int32_t& time) {
    time = 0;
    std::string trimmed = Trim(text);
    std::string_view clock = trimmed, marker;
    size_t blank = clock.find(' ');
    if (blank != std::string_view::npos) {
        marker = clock.substr(blank + 1);
        clock = clock.substr(0, blank);
    }
    std::string_view hourText, rest, minuteText, secondText, fractionText;
    if (!SplitAt(clock, ':', hourText, rest))
        return false;
    if (!SplitAt(rest, ':', minuteText, secondText)) {
        // Without a second colon, rest holds just the minutes. A fraction is looked for in the
        // seconds alone, so "10:20.5" fails when the minutes are read.
        minuteText = rest;
    } else {
        std::string_view whole;
        if (SplitAt(secondText, '.', whole, fractionText)) {
            // The fraction of a second: ".5" is 500 ms.
            if (fractionText.empty() || fractionText.size() > 3)
                return false;
            secondText = whole;
        }
    }
    auto part = [](std::string_view s, int32_t& v) {
        v = 0;
        return s.empty() || ParseInt32Part(s, v);
    };
    TVODTimeParts p;
    int32_t fraction = 0;
    // ParseInt32Part lets negatives through, so the fraction is tested for a sign here.
    if (!part(hourText, p.Hour) || !part(minuteText, p.Minute) || !part(secondText, p.Second) ||
        !part(fractionText, fraction) || fraction < 0)
        return false;
    // Scales by the number of digits written, not by the value: ".5" becomes 500 and ".05" becomes
    // 50.
    for (size_t n = fractionText.size(); n > 0 && n < 3; ++n)
        fraction *= 10;
    p.MSecond = fraction;
    if (!marker.empty()) {
        // 12 PM is noon and stays 12, while 12 AM is midnight and becomes 0; the other PM hours
        // move up by 12.
        if (TextEqualCI(marker, "PM")) {
            if (p.Hour != 12)
                p.Hour += 12;
        } else if (TextEqualCI(marker, "AM")) {
            if (p.Hour == 12)
                p.Hour = 0;
        } else {
            return false;
        }
    }
    return EncodeTimeValue(p, time);
}

std::string TimestampToText(bool clock24, int64_t timestamp) {
    return DateToText(TimestampToDate(timestamp)) + " " +
           TimeToText(TimestampToTime(timestamp), clock24);
}

bool TryTextToTimestamp(std::string_view text, int64_t& timestamp) {
    timestamp = 0;
    std::string trimmed = Trim(text);
    std::string_view datePart = trimmed, timePart;
    // Splits at the first blank, so that in "2024-01-05 10:00 PM" the marker stays with the time.
    size_t blank = datePart.find(' ');
    if (blank != std::string_view::npos) {
        timePart = datePart.substr(blank + 1);
        datePart = datePart.substr(0, blank);
    }
    // A text with a date alone means midnight, since time keeps its 0.
    int32_t date, time = 0;
    if (datePart.empty() || !TryTextToDate(datePart, date))
        return false;
    if (!timePart.empty() && !TryTextToTime(timePart, time))
        return false;
    // A timestamp is the day number times the milliseconds of a day, plus the time of day in
    // milliseconds.
    timestamp = date * kMSecsPerDay + time;
    return true;
}

bool IsDateText(std::string_view text) {
    int32_t v;
    return TryTextToDate(text, v);
}

bool IsTimeText(std::string_view text) {
    int32_t v;
    return TryTextToTime(text, v);
}

bool IsTimestampText(std::string_view text) {
    int64_t v;
    return TryTextToTimestamp(text, v);
}

// A single field is written as a plain number; year to month is written as years, a hyphen and
// two-digit months. Other subtypes give an empty text.
std::string YearMonthIntervalToText(int32_t months, int32_t subType) {
    TVODYearMonthParts p;
    DecodeYearMonthInterval(months, subType, p);
    switch (subType) {
        case kIntervalMonth:
            return IntToText(p.Months);
        case kIntervalYear:
            return IntToText(p.Years);
        case kIntervalYearToMonth: {
            // The sign comes from the total: minus five months has a year part of 0, which could
            // not carry it. That interval reads -0-05.
            std::string sign = months < 0 ? "-" : "";
            return sign + std::to_string(std::abs(static_cast<int64_t>(p.Years))) + "-" +
                   ZeroPadded(std::abs(p.Months), 2);
        }
        default:
            return {};
    }
}

// A single field is a signed integer. In year to month the sign covers the whole interval: "1-06"
// is 18 months and "-1-06" is -18. Months are not limited to 11, so "1-18" gives 30.
bool TryTextToYearMonthInterval(std::string_view text, int32_t subType, int32_t& months) {
    months = 0;
    std::string trimmed = Trim(text);
    std::string_view t = trimmed;
    int64_t total;
    if (subType == kIntervalMonth || subType == kIntervalYear) {
        int32_t n;
        if (!ParseInt32Part(t, n))
            return false;
        total = subType == kIntervalYear ? int64_t{n} * 12 : n;
    } else if (subType == kIntervalYearToMonth) {
        bool negative = !t.empty() && t.front() == '-';
        // The sign must be removed before the split, which would otherwise stop at it.
        if (negative)
            t.remove_prefix(1);
        std::string_view yearText, monthText;
        uint64_t years, monthPart;
        if (!SplitAt(t, '-', yearText, monthText) || !ParseDigits(yearText, years) ||
            !ParseDigits(monthText, monthPart) || years > INT32_MAX || monthPart > INT32_MAX)
            return false;
        // Both parts were held to the 32-bit range above, so this sum cannot overflow 64 bits.
        total = static_cast<int64_t>(years * 12 + monthPart);
        if (negative)
            total = -total;
    } else {
        return false;
    }
    // The parts can fit while the total does not: 178956970 years are 2147483640 months, and one
    // more year passes the limit.
    if (total < INT32_MIN || total > INT32_MAX)
        return false;
    months = static_cast<int32_t>(total);
    return true;
}

// Writes the fields from first to last, each one after the leading field with its separator and
// padding. Day to second with 1 day, 2 hours, 3 minutes and 4 seconds gives "1 2:03:04". An
// invalid subtype gives an empty text.
std::string DayTimeIntervalToText(int32_t subType, int64_t ms) {
    int first, last;
    if (!DayTimeFieldRange(subType, first, last))
        return {};
    TVODDayTimeParts p;
    DecodeDayTimeInterval(subType, ms, p);
    // The order must match kDayTimeFields, since one index serves both.
    const int64_t values[] = {p.Days, p.Hours, p.Minutes, p.Seconds, p.MSeconds};
    // The magnitude of a field; the leading one may be the most negative
    // 64-bit value, whose magnitude only fits unsigned.
    auto magnitude = [](int64_t v) {
        return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    };
    // The sign is taken from the parts put back together, because the leading field may be 0 while
    // a lower one is negative. The fields themselves are written as magnitudes.
    std::string text = EncodeDayTimeInterval(p) < 0 ? "-" : "";
    for (int i = first; i <= last; ++i) {
        const TIntervalField& field = kDayTimeFields[i];
        std::string digits = std::to_string(magnitude(values[i]));
        if (i > first) {
            text += field.separatorBefore;
            if (digits.size() < field.width)
                digits.insert(0, field.width - digits.size(), '0');
        }
        text += digits;
    }
    return text;
}

// Reads the form DayTimeIntervalToText writes: "1 2:03:04" as day to second gives 86400000 +
// 7200000 + 180000 + 4000 = 93784000. Fields must all be present but need no padding, and lower
// ones may exceed their usual range: "1:90" as hour to minute is 9000000. On failure ms is 0.
bool TryTextToDayTimeInterval(std::string_view text, int32_t subType, int64_t& ms) {
    ms = 0;
    int first, last;
    if (!DayTimeFieldRange(subType, first, last))
        return false;
    std::string trimmed = Trim(text);
    std::string_view t = trimmed;
    bool negative = !t.empty() && t.front() == '-';
    if (negative)
        t.remove_prefix(1);
    // Summed as an unsigned magnitude so that the most negative 64-bit interval can be reached;
    // the sign is applied at the end.
    uint64_t total = 0;
    for (int i = first; i <= last; ++i) {
        std::string_view part = t;
        if (i < last) {
            // A field ends at the separator that stands before the next one; the last field takes
            // all that is left, so surplus text makes ParseDigits fail.
            size_t at = t.find(kDayTimeFields[i + 1].separatorBefore);
            if (at == std::string_view::npos)
                return false;
            part = t.substr(0, at);
            t = t.substr(at + 1);
        }
        uint64_t value, scaled;
        if (!ParseDigits(part, value))
            return false;
        if (__builtin_mul_overflow(value, static_cast<uint64_t>(kDayTimeFields[i].unit), &scaled) ||
            __builtin_add_overflow(total, scaled, &total))
            return false;
    }
    // Up to 2^63 fits when negative, 2^63 - 1 when not.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    if (total > limit)
        return false;
    // Negating while still unsigned keeps a total of 2^63 well defined; it becomes INT64_MIN.
    ms = negative ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
    return true;
}

bool IsYearMonthIntervalText(std::string_view text, int32_t subType) {
    int32_t v;
    return TryTextToYearMonthInterval(text, subType, v);
}

bool IsDayTimeIntervalText(std::string_view text, int32_t subType) {
    int64_t v;
    return TryTextToDayTimeInterval(text, subType, v);
}
