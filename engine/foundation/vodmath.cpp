/*
 * Carries out the engine's arithmetic, with exceptions for calculations that fail. The checked
 * functions test their arguments before the library call, so a NaN or infinity found in a result
 * comes from the calculation itself and tells a domain error from an overflow. Rounding and
 * truncating a double scale it by a power of ten and back, while the Currency forms stay in
 * integers and work in whole steps of ten-thousandths.
 */
#include "engine/foundation/vodmath.h"

#include <cmath>
#include <limits>

#include "engine/foundation/vodthread.h"
#include "platform/rtl/exceptions.h"

namespace {

[[noreturn]] void RaiseInvalidOp() {
    throw EInvalidOp("Invalid floating point operation");
}
[[noreturn]] void RaiseZeroDivide() {
    throw EZeroDivide("Floating point division by zero");
}
[[noreturn]] void RaiseOverflow() {
    throw EOverflow("Floating point overflow");
}

void CheckArgument(double x) {
    if (!std::isfinite(x))
        RaiseInvalidOp();
}

// Callers have checked that their arguments are finite, so a NaN here is a domain error, as from
// -8 to the power 0.5, and an infinity an overflow, as from 10 to the power 400.
double CheckResult(double r) {
    if (std::isnan(r))
        RaiseInvalidOp();
    if (std::isinf(r))
        RaiseOverflow();
    return r;
}

// 10^digits for digits 0..20, exact in a double up to 10^22.
double PowerOfTen(int32_t digits) {
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                    1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
    return powers[digits];
}

// A double this large has no fractional part, so there is nothing to cut.
constexpr double kNoFraction = 4503599627370496.0;  // 2^52

// digits must not exceed 3. Two decimals give 100, the number of ten-thousandths in 0.01.
int64_t CurrencyStep(int32_t digits) {
    static const int64_t steps[] = {10000, 1000, 100, 10};
    return steps[digits <= 0 ? 0 : digits];
}

int64_t ToInt64(double r) {
    // 2^63 is exactly representable; anything from it up does not fit.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        RaiseInvalidOp();
    return static_cast<int64_t>(r);
}

}  // namespace

int32_t MinInt32(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t MaxInt32(int32_t a, int32_t b) {
    return a > b ? a : b;
}
int64_t MinInt64(int64_t a, int64_t b) {
    return a < b ? a : b;
}
int64_t MaxInt64(int64_t a, int64_t b) {
    return a > b ? a : b;
}

int32_t StepCounter(int32_t& counter, int32_t step) {
    if (counter == std::numeric_limits<int32_t>::max()) {
        counter = step;
    } else {
        counter =
            static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(step));
    }
    return counter;
}

int32_t StepCounterLocked(int32_t& counter, int32_t restart) {
    for (;;) {
        int32_t value = std::atomic_ref<int32_t>(counter).load();
        int32_t next = value == std::numeric_limits<int32_t>::max() ? restart : value + 1;
        // The exchange succeeds only if counter still holds the value read; otherwise another
        // thread changed it first and next is computed anew, so no step is lost.
        if (CompareExchangeInt(counter, next, value) == value)
            return next;
        SleepFor(0);
    }
}

double MathArcCos(double x) {
    CheckArgument(x);
    if (x < -1.0 || x > 1.0)
        RaiseInvalidOp();
    return std::acos(x);
}

double MathArcSin(double x) {
    CheckArgument(x);
    if (x < -1.0 || x > 1.0)
        RaiseInvalidOp();
    return std::asin(x);
}

double MathArcTan2(double y, double x) {
    CheckArgument(y);
    CheckArgument(x);
    return std::atan2(y, x);
}

double MathTangent(double x) {
    CheckArgument(x);
    return CheckResult(std::tan(x));
}

double MathCotangent(double x) {
    CheckArgument(x);
    double t = std::tan(x);
    if (t == 0.0)
        RaiseZeroDivide();
    return CheckResult(1.0 / t);
}

double MathLog10(double x) {
    CheckArgument(x);
    if (x < 0.0)
        RaiseInvalidOp();
    if (x == 0.0)
        RaiseZeroDivide();
    return std::log10(x);
}

double MathPower(double base, double exponent) {
    CheckArgument(base);
    CheckArgument(exponent);
    // Tested first because pow would answer infinity here, which CheckResult would report as an
    // overflow.
    if (base == 0.0 && exponent < 0.0)
        RaiseZeroDivide();
    return CheckResult(std::pow(base, exponent));
}

double MathRadiansToDegrees(double x) {
    return x * 57.295779513082320877;
}

double MathDegreesToRadians(double x) {
    return x * 0.017453292519943295769;
}

int64_t MathCeiling(double x) {
    return ToInt64(std::ceil(x));
}

int64_t MathFloor(double x) {
    return ToInt64(std::floor(x));
}

double TruncFloatToDigits(int32_t digits, double x) {
    if (x == 0.0 || !std::isfinite(x))
        return x == 0.0 ? 0.0 : x;
    if (digits > 20)
        digits = 20;
    if (digits <= 0)
        return std::trunc(x);
    double scale = PowerOfTen(digits);
    double scaled = x * scale;
    // A product that overflows to infinity also ends here, so x comes back unchanged.
    if (std::fabs(scaled) >= kNoFraction)
        return x;
    return std::trunc(scaled) / scale;
}

// With 2 digits, 2.125 scales to 212.5, rounds away from zero to 213 and gives 2.13.
double RoundFloatToDigits(int32_t digits, double x) {
    if (x == 0.0 || !std::isfinite(x))
        return x == 0.0 ? 0.0 : x;
    if (digits > 20)
        digits = 20;
    if (digits < 0)
        digits = 0;
    double scale = PowerOfTen(digits);
    double scaled = x * scale;
    if (std::fabs(scaled) >= kNoFraction)
        return x;
    // Half away from zero without the error of adding 0.5.
    return RoundWholeAway(scaled) / scale;
}

// 12399, which is 1.2399, cut to 2 digits gives 123 steps of 100, so 12300. Integer division goes
// toward zero, so -12399 gives -12300.
int64_t TruncCurrencyToDigits(int32_t digits, int64_t c) {
    if (c == 0 || digits > 3)
        return c;
    int64_t step = CurrencyStep(digits);
    return (c / step) * step;
}

int64_t RoundCurrencyToDigits(int32_t digits, int64_t c) {
    if (c == 0 || digits > 3)
        return c;
    int64_t step = CurrencyStep(digits);
    int64_t quotient = c / step;
    int64_t remainder = c % step;
    // The remainder has the sign of c, so at most one of the two tests holds: at step 100, 12350
    // becomes 12400 and -12350 becomes -12400.
    if (remainder >= step / 2)
        ++quotient;
    if (remainder <= -step / 2)
        --quotient;
    int64_t result;
    if (__builtin_mul_overflow(quotient, step, &result))
        throw ERangeError("Range check error");
    return result;
}

__int128 RoundDivideHalfEven(__int128 numerator, __int128 denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    __int128 quotient = numerator / denominator;
    __int128 remainder = numerator % denominator;
    if (remainder < 0)
        remainder = -remainder;
    const __int128 twice = remainder * 2;
    // The direction comes from numerator because a quotient of 0 has lost its sign: -3 / 4 must
    // give -1. On a tie the quotient's parity decides: 5 / 2 stays 2, 7 / 2 becomes 4.
    if (twice > denominator || (twice == denominator && (quotient % 2) != 0))
        quotient += numerator < 0 ? -1 : 1;
    return quotient;
}
