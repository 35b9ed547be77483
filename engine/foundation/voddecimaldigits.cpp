#include "engine/foundation/voddecimaldigits.h"

namespace {

// Any magnitude from here on lies beyond every Decimal; the cap keeps the
// reading of a long run of digits from overflowing.
constexpr unsigned __int128 kDigitsUnitsCap = static_cast<unsigned __int128>(1) << 100;

constexpr int32_t kDigitsDecimals = 4;

}  // namespace

bool TryTextToDecimalDigits(std::string_view text, char decimalChar, TVODDecimalDigits& digits) {
    digits = TVODDecimalDigits();
    TVODDecimalDigits read;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        read.Negative = true;
        ++i;
    }
    bool point = false;
    bool anyDigit = false;
    int32_t decimals = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == decimalChar && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        anyDigit = true;
        const int digit = c - '0';
        if (point && decimals >= kDigitsDecimals) {
            // Cut off: the first decides half a unit, any decides "more".
            if (decimals == kDigitsDecimals)
                read.HalfOrMore = digit >= 5;
            read.MoreDigits = read.MoreDigits || digit != 0;
            ++decimals;
            continue;
        }
        if (point)
            ++decimals;
        if (read.Units < kDigitsUnitsCap)
            read.Units = read.Units * 10 + static_cast<unsigned>(digit);
    }
    if (!anyDigit)
        return false;
    // Scale what was read to ten-thousandths.
    for (int32_t k = point ? decimals : 0; k < kDigitsDecimals; ++k)
        if (read.Units < kDigitsUnitsCap)
            read.Units *= 10;
    if (read.Units > kDigitsUnitsCap)
        read.Units = kDigitsUnitsCap;
    digits = read;
    return true;
}

bool DecimalDigitsToDecimal(const TVODDecimalDigits& digits, int32_t scale, int64_t& value) {
    value = 0;
    if (scale < 0)
        scale = 0;
    unsigned __int128 step = 1;
    for (int32_t k = scale; k < kDigitsDecimals; ++k)
        step *= 10;
    unsigned __int128 units = digits.Units;
    // The step is at most 10^4: units that fit in 64 bits (every value in
    // range does) take a machine division, not the 128-bit routine of the
    // compiler's library, which a first literal would also page in.
    const unsigned __int128 remainder =
        (units >> 64) == 0 ? static_cast<uint64_t>(units) % static_cast<uint64_t>(step)
                           : units % step;
    units -= remainder;
    // Half away from zero: a remainder of half a step or more rounds up, and
    // at the fourth decimal the digits cut off say whether that is so.
    const bool up = step == 1 ? digits.HalfOrMore : remainder * 2 >= step;
    if (up)
        units += step;
    const unsigned __int128 limit =
        static_cast<unsigned __int128>(INT64_MAX) + (digits.Negative ? 1 : 0);
    if (units > limit)
        return false;
    value = digits.Negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(units))
                            : static_cast<int64_t>(units);
    return true;
}

int CompareDecimalWithDigits(int64_t decimal, const TVODDecimalDigits& digits) {
    const bool zero = digits.Units == 0 && !digits.MoreDigits;
    if (zero)
        return decimal < 0 ? -1 : (decimal > 0 ? 1 : 0);
    if (digits.Negative != (decimal < 0))
        return digits.Negative ? 1 : -1;
    // Same sign: compare magnitudes, then flip for negatives.
    const unsigned __int128 magnitude =
        decimal < 0 ? static_cast<unsigned __int128>(0 - static_cast<uint64_t>(decimal))
                    : static_cast<unsigned __int128>(decimal);
    int compared = 0;
    if (magnitude != digits.Units)
        compared = magnitude < digits.Units ? -1 : 1;
    else if (digits.MoreDigits)
        compared = -1;
    return digits.Negative ? -compared : compared;
}
