#pragma once
// Helpers shared by the two date parsers of the controls layer.

#include <cstdint>
#include <string_view>

#include "platform/rtl/datetime.h"

// A count written in decimal digits only (no sign, blanks or hexadecimal),
// at most nine digits.
bool ParseCountDigits(std::string_view digits, int64_t& number);

// True when every character is a digit, a or b.
bool OnlyDigitsAnd(std::string_view text, char a, char b);

// True when value lies in the calendar's years 1..9999.
bool InCalendar(TDateTime value);

// a / b rounded down (toward minus infinity), for carrying negative
// fields over.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
