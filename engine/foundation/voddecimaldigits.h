#pragma once
// A number written in decimal digits, read exactly. A double holds 15 to 17
// significant digits, a Decimal up to 19, so a number written for a Decimal
// column ("922337203685477.5807") must reach it without passing through a
// double; these routines read, round and compare such a number in whole
// ten-thousandths, the Decimal's own unit.

#include <cstdint>
#include <string_view>

struct TVODDecimalDigits {
    bool Negative = false;
    // The magnitude in ten-thousandths, the digits after the fourth decimal
    // cut off; capped at a bound far beyond every Decimal.
    unsigned __int128 Units = 0;
    // The digits cut off make half a ten-thousandth or more.
    bool HalfOrMore = false;
    // Some digit cut off is not zero.
    bool MoreDigits = false;
};

// An optional "-", digits with at most one decimalChar, and at least one
// digit: no exponent, no "+", no blanks. False (digits left empty) otherwise.
bool TryTextToDecimalDigits(std::string_view text, char decimalChar, TVODDecimalDigits& digits);
// The number rounded half away from zero to scale decimals (0 to 4), in
// ten-thousandths; False when that is outside the Decimal range.
bool DecimalDigitsToDecimal(const TVODDecimalDigits& digits, int32_t scale, int64_t& value);
// -1, 0 or 1 as the Decimal decimal (ten-thousandths) is below, equal to or
// above the written number, compared exactly.
int CompareDecimalWithDigits(int64_t decimal, const TVODDecimalDigits& digits);
