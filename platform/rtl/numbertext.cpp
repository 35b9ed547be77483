#include "platform/rtl/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "platform/rtl/exceptions.h"

namespace {

// A finite number as decimal digits: value = 0.Digits x 10^Exponent, so
// Exponent counts the digits before the decimal point. Zero has no digits.
struct DecimalDigits {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// Whether value is the double nearest to a decimal of at most 15
// significant digits and four decimals (money amounts, most typed
// numbers), and that decimal as a whole number scaled by 10^decimals, the
// fewest decimals first (so a fraction never ends in zero). Decimals of 15
// digits or fewer round to distinct doubles, so that decimal is the only
// one of so few digits that rounds to value: the shortest text that reads
// back as value, which the general path finds too, at the cost of its
// large tables, whose first use in a process costs page faults.
bool FindShortDecimal(double value, int64_t& whole, int& decimals) {
    constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    constexpr double kLimit = 1e15;
    const double magnitude = std::fabs(value);
    if (!(magnitude > 0.0) || magnitude >= kLimit)
        return false;
    for (int scale = 0; scale < static_cast<int>(std::size(kScales)); ++scale) {
        const double scaled = magnitude * kScales[scale];
        if (scaled >= kLimit)
            return false;
        // Only a candidate, rounded by plain arithmetic (a call into the
        // maths library would cost its first page fault). Division rounds
        // correctly: equality means the decimal candidate / 10^scale rounds
        // to the magnitude itself.
        const double candidate = static_cast<double>(static_cast<int64_t>(scaled + 0.5));
        if (candidate < 1.0 || candidate / kScales[scale] != magnitude)
            continue;
        whole = static_cast<int64_t>(candidate);
        decimals = scale;
        return true;
    }
    return false;
}

// Value's digits when FindShortDecimal finds its decimal; False otherwise.
bool DecomposeShortDecimal(double value, DecimalDigits& d) {
    int64_t whole = 0;
    int decimals = 0;
    if (!FindShortDecimal(value, whole, decimals))
        return false;
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, whole);
    d.Negative = value < 0;
    d.Digits.assign(buffer, end);
    d.Exponent = static_cast<int>(d.Digits.size()) - decimals;
    while (d.Digits.back() == '0')
        d.Digits.pop_back();
    return true;
}

// Writes the general text of the decimal whole / 10^decimals (a whole
// number of at most fifteen digits, at most four decimals, negative when
// asked) into out, which has room for 24 bytes, and answers its length:
// the general form neither rounds nor switches to an exponent, and the text
// is the digits with the separator placed `decimals` from the right.
int WriteShortDecimal(bool negative, int64_t whole, int decimals, char separator, char* out) {
    // Sign, up to four leading zeros of a fraction, fifteen digits and the
    // separator fit in 24 bytes.
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, whole);
    const int count = static_cast<int>(end - digits);
    const int integerDigits = count - decimals;
    char* p = out;
    if (negative)
        *p++ = '-';
    if (integerDigits <= 0) {
        *p++ = '0';
        *p++ = separator;
        for (int i = integerDigits; i < 0; ++i)
            *p++ = '0';
        for (int i = 0; i < count; ++i)
            *p++ = digits[i];
    } else {
        for (int i = 0; i < integerDigits; ++i)
            *p++ = digits[i];
        if (count > integerDigits) {
            *p++ = separator;
            for (int i = integerDigits; i < count; ++i)
                *p++ = digits[i];
        }
    }
    return static_cast<int>(p - out);
}

DecimalDigits Decompose(double value) {
    DecimalDigits d;
    if (DecomposeShortDecimal(value, d))
        return d;
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, end - buffer);
    if (!text.empty() && text[0] == '-') {
        d.Negative = true;
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.')
            d.Digits += c;
    int exponent = 0;
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText[0] == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    d.Exponent = exponent + 1;
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exponent = 0;
    return d;
}

// Keeps the first `count` digits, rounding half away from zero.
void RoundToDigits(DecimalDigits& d, int count) {
    if (count >= static_cast<int>(d.Digits.size()))
        return;
    if (count < 0) {
        d.Digits.clear();
        d.Exponent = 0;
        return;
    }
    const bool up = d.Digits[count] >= '5';
    d.Digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.Digits[i] == '9')
            d.Digits[i--] = '0';
        if (i >= 0) {
            ++d.Digits[i];
        } else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exponent = 0;
}

char DigitAt(const DecimalDigits& d, int index) {
    return index >= 0 && index < static_cast<int>(d.Digits.size()) ? d.Digits[index] : '0';
}

std::string ExponentText(int exponent, int minDigits, bool alwaysSign) {
    std::string out = "E";
    if (exponent < 0)
        out += '-';
    else if (alwaysSign)
        out += '+';
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, minDigits - digits.size(), '0');
    return out + digits;
}

// "d.ddd" with `fractionDigits` digits after the point (trailing zeros of
// the general form dropped by the caller) followed by the exponent.
std::string ScientificText(const DecimalDigits& d, int fractionDigits, int minExponentDigits,
                           bool alwaysSign, char decimalSeparator) {
    std::string out;
    if (d.Negative)
        out += '-';
    out += DigitAt(d, 0);
    if (fractionDigits > 0) {
        out += decimalSeparator;
        for (int i = 1; i <= fractionDigits; ++i)
            out += DigitAt(d, i);
    }
    return out + ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, minExponentDigits, alwaysSign);
}

std::string GroupThousands(const std::string& integerPart, char separator) {
    if (separator == 0)
        return integerPart;
    std::string out;
    const int n = static_cast<int>(integerPart.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += integerPart[i];
    }
    return out;
}

std::string FixedText(const DecimalDigits& d, int decimals, bool grouped,
                      const TFormatSettings& fs) {
    std::string integerPart;
    for (int i = 0; i < d.Exponent; ++i)
        integerPart += DigitAt(d, i);
    if (integerPart.empty())
        integerPart = "0";
    std::string out;
    if (d.Negative && !d.Digits.empty())
        out += '-';
    out += grouped ? GroupThousands(integerPart, fs.ThousandSeparator) : integerPart;
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        for (int i = 0; i < decimals; ++i)
            out += DigitAt(d, d.Exponent + i);
    }
    return out;
}

std::string GeneralText(DecimalDigits d, int precision, int minExponentDigits, char separator) {
    RoundToDigits(d, precision);
    if (d.Digits.empty())
        return "0";
    const int count = static_cast<int>(d.Digits.size());
    if (d.Exponent > precision || d.Exponent < -3)
        return ScientificText(d, count - 1, minExponentDigits, false, separator);
    std::string out;
    if (d.Negative)
        out += '-';
    if (d.Exponent <= 0) {
        out += '0';
        out += separator;
        out.append(static_cast<size_t>(-d.Exponent), '0');
        out += d.Digits;
        return out;
    }
    for (int i = 0; i < d.Exponent; ++i)
        out += DigitAt(d, i);
    if (count > d.Exponent) {
        out += separator;
        out += d.Digits.substr(d.Exponent);
    }
    return out;
}

std::string SpecialText(double value) {
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The parts of number text in the settings' form: sign, digits with at
// most one separator, optional exponent. `mantissa` receives the digits
// without the separator, `pointShift` the count of digits after it.
struct NumberParts {
    bool Negative = false;
    std::string Mantissa;
    int FractionDigits = 0;
    int64_t Exponent = 0;
};

bool SplitNumber(std::string_view s, char decimalSeparator, NumberParts& parts) {
    size_t first = 0;
    size_t last = s.size();
    while (first < last && s[first] == ' ')
        ++first;
    while (last > first && s[last - 1] == ' ')
        --last;
    s = s.substr(first, last - first);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        parts.Negative = s[i++] == '-';
    bool seenSeparator = false;
    bool anyDigit = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            parts.Mantissa += c;
            if (seenSeparator)
                ++parts.FractionDigits;
            anyDigit = true;
        } else if (c == decimalSeparator && !seenSeparator) {
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    if (i < s.size()) {
        if (s[i] != 'E' && s[i] != 'e')
            return false;
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negativeExponent = s[i++] == '-';
        if (i >= s.size())
            return false;
        int64_t exponent = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            if (exponent < 100000)
                exponent = exponent * 10 + (s[i] - '0');
        }
        parts.Exponent = negativeExponent ? -exponent : exponent;
    }
    return true;
}

// value = Mantissa x 10^(Exponent - FractionDigits), scaled by 10^4 and
// rounded to the nearest integer with ties to even.
bool PartsToCurrency(const NumberParts& parts, Currency& value) {
    std::string digits = parts.Mantissa;
    const size_t nonZero = digits.find_first_not_of('0');
    if (nonZero == std::string::npos) {
        value = Currency{};
        return true;
    }
    digits.erase(0, nonZero);
    const int64_t shift = parts.Exponent - parts.FractionDigits + 4;
    const int64_t integerDigits = static_cast<int64_t>(digits.size()) + shift;
    if (integerDigits > 19)
        return false;
    unsigned __int128 magnitude = 0;
    for (int64_t i = 0; i < integerDigits; ++i)
        magnitude =
            magnitude * 10 + (i < static_cast<int64_t>(digits.size()) ? digits[i] - '0' : 0);
    if (integerDigits < static_cast<int64_t>(digits.size())) {
        const int64_t firstDropped = std::max<int64_t>(integerDigits, 0);
        const int64_t beforeFirst = integerDigits < 0 ? -integerDigits : 0;
        // Digits dropped: leading zeros (when the value is below 1/2 of a
        // unit) followed by digits[firstDropped..].
        int roundDigit = 0;
        bool restNonZero = false;
        if (beforeFirst > 0) {
            roundDigit = 0;
            restNonZero = true;
        } else {
            roundDigit = digits[firstDropped] - '0';
            restNonZero = digits.find_first_not_of('0', firstDropped + 1) != std::string::npos;
        }
        const bool odd = (magnitude & 1) != 0;
        if (roundDigit > 5 || (roundDigit == 5 && (restNonZero || odd)))
            ++magnitude;
    }
    const unsigned __int128 limit =
        static_cast<unsigned __int128>(INT64_MAX) + (parts.Negative ? 1 : 0);
    if (magnitude > limit)
        return false;
    const int64_t scaled = parts.Negative
                               ? static_cast<int64_t>(0 - static_cast<uint64_t>(magnitude))
                               : static_cast<int64_t>(magnitude);
    value = Currency::FromScaled(scaled);
    return true;
}

std::string DigitsToText(DecimalDigits d, TFloatFormat format, int precision, int digits,
                         const TFormatSettings& fs);

[[noreturn]] void RaiseNotFloat(std::string_view s) {
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

}  // namespace

std::string FloatToStr(double value) {
    return FloatToStr(value, FormatSettings);
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
    // Each number field of a result read as text comes through here: most
    // are short decimals, written straight from their scaled whole number.
    int64_t whole = 0;
    int decimals = 0;
    if (FindShortDecimal(value, whole, decimals)) {
        char out[24];
        return std::string(out,
                           WriteShortDecimal(value < 0, whole, decimals, fs.DecimalSeparator, out));
    }
    return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

std::string CurrToFloatStr(Currency value, const TFormatSettings& fs) {
    // Amounts of fifteen digits or fewer: their double is the one nearest to
    // them, and no other decimal of so few digits rounds to it, so its text
    // is the amount's own, trailing zeros of the fraction dropped.
    constexpr int64_t kLimit = 1'000'000'000'000'000;
    if (value.Scaled == 0 || value.Scaled <= -kLimit || value.Scaled >= kLimit)
        return FloatToStr(value.ToDouble(), fs);
    int64_t whole = value.Scaled < 0 ? -value.Scaled : value.Scaled;
    int decimals = 4;
    while (decimals > 0 && whole % 10 == 0) {
        whole /= 10;
        --decimals;
    }
    char out[24];
    return std::string(
        out, WriteShortDecimal(value.Scaled < 0, whole, decimals, fs.DecimalSeparator, out));
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
    if (!std::isfinite(value))
        return SpecialText(value);
    return DigitsToText(Decompose(value), format, std::clamp(precision, 1, 18), digits, fs);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
    return CurrToStrF(value, format, digits, FormatSettings);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
    DecimalDigits d;
    d.Negative = value.Scaled < 0;
    const uint64_t magnitude =
        d.Negative ? 0 - static_cast<uint64_t>(value.Scaled) : static_cast<uint64_t>(value.Scaled);
    d.Digits = std::to_string(magnitude);
    d.Exponent = static_cast<int>(d.Digits.size()) - 4;
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d = DecimalDigits{};
    return DigitsToText(d, format, 19, digits, fs);
}

namespace {

std::string DigitsToText(DecimalDigits d, TFloatFormat format, int precision, int digits,
                         const TFormatSettings& fs) {
    switch (format) {
        case ffGeneral:
            return GeneralText(d, precision, std::clamp(digits, 0, 4), fs.DecimalSeparator);
        case ffExponent:
            RoundToDigits(d, precision);
            if (d.Digits.empty())
                d.Negative = false;
            return ScientificText(d, precision - 1, std::clamp(digits, 0, 4), true,
                                  fs.DecimalSeparator);
        case ffFixed:
        case ffNumber: {
            digits = std::clamp(digits, 0, 18);
            if (d.Exponent > precision)
                return GeneralText(d, precision, 0, fs.DecimalSeparator);
            RoundToDigits(d, std::min(precision, d.Exponent + digits));
            return FixedText(d, digits, format == ffNumber, fs);
        }
    }
    return {};
}

}  // namespace

double StrToFloat(std::string_view s) {
    return StrToFloat(s, FormatSettings);
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
    double value = 0;
    if (!TryStrToFloat(s, value, fs))
        RaiseNotFloat(s);
    return value;
}

bool TryStrToFloat(std::string_view s, double& value) {
    return TryStrToFloat(s, value, FormatSettings);
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
    NumberParts parts;
    if (!SplitNumber(s, fs.DecimalSeparator, parts))
        return false;
    std::string text = parts.Negative ? "-" : "";
    text += parts.Mantissa;
    text += 'e';
    text += std::to_string(parts.Exponent - parts.FractionDigits);
    double result = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

std::string CurrToStr(Currency value) {
    return CurrToStr(value, FormatSettings);
}

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
    const bool negative = value.Scaled < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value.Scaled) : static_cast<uint64_t>(value.Scaled);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / Currency::kScale);
    uint64_t fraction = magnitude % Currency::kScale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        out += fs.DecimalSeparator;
        out += digits;
    }
    return out;
}

Currency StrToCurr(std::string_view s) {
    return StrToCurr(s, FormatSettings);
}

Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
    Currency value;
    if (!TryStrToCurr(s, value, fs))
        RaiseNotFloat(s);
    return value;
}

bool TryStrToCurr(std::string_view s, Currency& value) {
    return TryStrToCurr(s, value, FormatSettings);
}

bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs) {
    NumberParts parts;
    return SplitNumber(s, fs.DecimalSeparator, parts) && PartsToCurrency(parts, value);
}

bool TryFloatToCurr(double value, Currency& result) {
    if (!std::isfinite(value))
        return false;
    const DecimalDigits d = Decompose(value);
    NumberParts parts;
    parts.Negative = d.Negative;
    parts.Mantissa = d.Digits.empty() ? "0" : d.Digits;
    parts.FractionDigits = static_cast<int>(parts.Mantissa.size());
    parts.Exponent = d.Exponent;
    return PartsToCurrency(parts, result);
}

Currency FloatToCurr(double value) {
    Currency result;
    if (!TryFloatToCurr(value, result))
        throw EConvertError(FloatToStr(value, TFormatSettings::Invariant()) +
                            " is not a valid currency value");
    return result;
}
