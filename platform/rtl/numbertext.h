#pragma once
// Floating-point and currency numbers as text. Every routine takes its
// separators from a TFormatSettings (the global FormatSettings unless one
// is passed), never from the C locale, so setlocale cannot change what is
// written or read. Pass TFormatSettings::Invariant() for "." text.
//
// Digits come from the shortest decimal form that reads back to the same
// double, rounded half away from zero to the digits asked for, so 2.675
// with two decimals writes "2.68" as a person expects.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/formatsettings.h"

// A fixed-point amount counting ten-thousandths (4 implied decimals).
struct Currency {
    int64_t Scaled = 0;

    static constexpr int64_t kScale = 10000;
    static constexpr Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
    double ToDouble() const { return static_cast<double>(Scaled) / kScale; }
    friend constexpr auto operator<=>(const Currency&, const Currency&) = default;
};

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// General form: up to 15 significant digits, trailing zeros dropped,
// exponent form ("1E20", "1.5E-7") for very large or small values; "NAN",
// "INF" and "-INF" for the special values.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
// FloatToStr(value.ToDouble(), fs), written from the amount itself where it
// has at most fifteen digits.
std::string CurrToFloatStr(Currency value, const TFormatSettings& fs);

// ffGeneral: `precision` significant digits as FloatToStr (the exponent
//   padded to at least `digits` digits, at most 4).
// ffExponent: "d.dddE+xx" with `precision` digits in all and the exponent
//   padded to at least `digits` (0..4) digits.
// ffFixed: `digits` decimals (0..18); exponent form when the integer part
//   has more than `precision` digits.
// ffNumber: ffFixed with thousands separators.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);

// Reads an optional sign, digits with at most one decimal separator and an
// optional exponent ("E" or "e", optional sign, digits); blanks around are
// allowed, thousands separators are not. StrToFloat raises EConvertError.
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& fs);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs);

// General currency text: up to 4 decimals, trailing zeros dropped.
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& fs);
// Currency in one of the float forms, exactly (no detour through double);
// precision is 19 digits.
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs);
// Reads number text as for StrToFloat, exactly, rounding to the nearest
// ten-thousandth (ties to even). Out-of-range amounts are refused.
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& fs);
bool TryStrToCurr(std::string_view s, Currency& value);
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs);
// The nearest currency amount (ties to even); NaN, infinities and values
// beyond the range raise EConvertError.
Currency FloatToCurr(double value);
bool TryFloatToCurr(double value, Currency& result);
