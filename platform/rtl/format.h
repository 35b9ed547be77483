#pragma once
// Format: printf-style composition with the runtime's own rules, reading
// separators from a TFormatSettings rather than the C locale.
//
// A specifier is "%" ["-"] [width] ["." precision] type, where width and
// precision are digits or "*" (taken from the next argument, an integer);
// "-" left-justifies in the width. "%%" writes "%". Types:
//   d  integer; precision is the least number of digits (zero padded)
//   u  integer read as unsigned
//   x  integer in upper-case hexadecimal; precision as for d
//   e  float in exponent form, precision digits in all (default 15)
//   f  float with precision decimals (default 2)
//   g  float in general form, precision significant digits (default 15)
//   n  as f, with thousands separators
//   s  string or character; precision is the most characters written
// A missing argument or one of the wrong kind raises EConvertError.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numbertext.h"

// One argument of Format. It refers to, and does not copy, string
// arguments, which live until the end of the full expression of the call.
class FormatArg {
public:
    enum class Kind { Integer, Float, Currency, String };

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T value)
        : kind_(Kind::Integer),
          integer_(static_cast<int64_t>(value)),
          wide_(sizeof(T) > 4),
          unsigned64_(std::unsigned_integral<T> && sizeof(T) > 4) {}
    FormatArg(double value) : kind_(Kind::Float), float_(value) {}
    FormatArg(Currency value) : kind_(Kind::Currency), currency_(value) {}
    FormatArg(std::string_view value) : kind_(Kind::String), string_(value) {}
    FormatArg(const std::string& value) : kind_(Kind::String), string_(value) {}
    FormatArg(const char* value) : kind_(Kind::String), string_(value) {}
    FormatArg(char value) : kind_(Kind::String), char_(value), string_(&char_, 1) {}
    FormatArg(const FormatArg& other) { *this = other; }
    FormatArg& operator=(const FormatArg& other);
    FormatArg(bool) = delete;

    Kind GetKind() const { return kind_; }
    int64_t Integer() const { return integer_; }
    bool IsWide() const { return wide_; }
    bool IsUnsigned64() const { return unsigned64_; }
    double Float() const { return float_; }
    Currency CurrencyValue() const { return currency_; }
    std::string_view String() const { return string_; }

private:
    Kind kind_ = Kind::Integer;
    int64_t integer_ = 0;
    bool wide_ = false;
    bool unsigned64_ = false;
    double float_ = 0;
    Currency currency_;
    char char_ = 0;
    std::string_view string_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args);
std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs);
