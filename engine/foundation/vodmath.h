#pragma once
// Numeric routines shared by the engine: integer minimum and maximum,
// wrap-around counters, the mathematical functions behind the SQL built-ins
// and rounding or truncating a Float or a Decimal (a 64-bit count of
// ten-thousandths) to a number of decimals.

#include <cmath>
#include <cstdint>

int32_t MinInt32(int32_t a, int32_t b);
int32_t MaxInt32(int32_t a, int32_t b);
int64_t MinInt64(int64_t a, int64_t b);
int64_t MaxInt64(int64_t a, int64_t b);

// counter becomes step when it holds 2147483647, else counter + step; the
// new value is answered. Not atomic.
int32_t StepCounter(int32_t& counter, int32_t step);
// The same step by 1 (to restart after 2147483647), done atomically on a
// counter shared between threads.
int32_t StepCounterLocked(int32_t& counter, int32_t restart);

// The mathematical functions. A domain error raises EInvalidOp (acos(2),
// log10(-1), a NaN or infinite argument), a pole EZeroDivide (log10(0),
// cot(0), 0 to a negative power) and a result too large for a double
// EOverflow; none answers NaN or infinity.
double MathArcCos(double x);
double MathArcSin(double x);
double MathArcTan2(double y, double x);
double MathTangent(double x);
double MathCotangent(double x);
double MathLog10(double x);
double MathPower(double base, double exponent);
double MathRadiansToDegrees(double x);
double MathDegreesToRadians(double x);
// numerator / denominator rounded to the nearest integer, ties to even;
// denominator is not 0.
__int128 RoundDivideHalfEven(__int128 numerator, __int128 denominator);

// Ceiling and floor as 64-bit integers; EInvalidOp when x is not finite or
// the result does not fit.
int64_t MathCeiling(double x);
int64_t MathFloor(double x);

// x rounded to a whole number as std::nearbyint (in the current rounding
// mode: ties to even) and std::round (ties away from zero) round it, sign
// of zero, infinities and NaN included, in a few instructions: without
// SSE4.1 those are calls into the maths library, whose first call in a
// process costs a symbol lookup and maps pages of that library, as much as
// a small statement's own data.
inline double RoundWholeEven(double x) {
    constexpr double kWhole = 4503599627370496.0;  // 2^52: from here on every double is whole
    if (!(std::fabs(x) < kWhole))
        return x;
    // Added to x, 2^52 leaves no bits for a fraction: the sum rounds to a
    // whole number in the current mode, and taking 2^52 off again is exact.
    const double big = std::copysign(kWhole, x);
    return std::copysign((x + big) - big, x);
}
inline double RoundWholeAway(double x) {
    constexpr double kWhole = 4503599627370496.0;
    if (!(std::fabs(x) < kWhole))
        return x;
    const double toward0 = static_cast<double>(static_cast<int64_t>(x));
    // The fraction x - toward0 is exact.
    return std::copysign(std::fabs(x - toward0) >= 0.5 ? toward0 + std::copysign(1.0, x) : toward0,
                         x);
}

// Digits above 20 count as 20; 0 or less means no decimals. Rounding is
// half away from zero; truncation goes toward zero.
double TruncFloatToDigits(int32_t digits, double x);
double RoundFloatToDigits(int32_t digits, double x);
// On a Decimal's scaled count: digits above 3 leave it unchanged. A result
// that would pass the 64-bit range raises ERangeError.
int64_t TruncCurrencyToDigits(int32_t digits, int64_t c);
int64_t RoundCurrencyToDigits(int32_t digits, int64_t c);
