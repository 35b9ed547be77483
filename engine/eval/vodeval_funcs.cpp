// Numeric and trigonometric functions, ROUND and TRUNC, the current date,
// time, timestamp and GUID, EXTRACT, the conditional functions and the final
// steps of AVG, STDDEV and RUNSUM. Numeric functions read their argument as
// a double and store a double unless said otherwise. The guarded functions
// (ACOS, ASIN, COT, EXP, LN, LOG10) give NULL for any failure of their
// routine; the others let it propagate.

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/eval/vodeval.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "platform/rtl/exceptions.h"

namespace {

// A result that is not a number is the run time's invalid-operation error.
double Checked(double value) {
    // The C++ functions report trouble as NaN or infinity in their result. Turning these into
    // exceptions lets the guarded functions catch them as EMathError, while SQRT, SIN and COS pass
    // the error on.
    if (std::isnan(value))
        throw EInvalidOp("Invalid floating point operation");
    if (std::isinf(value))
        throw EOverflow("Floating point overflow");
    return value;
}

// EXP(1000) is infinite as a double; Checked raises the overflow and FnMath turns it into NULL.
double Exponential(double x) {
    return Checked(std::exp(x));
}

double NaturalLog(double x) {
    // std::log(0) is minus infinity, which Checked would report as an overflow. A negative
    // argument gives NaN and becomes an invalid operation.
    if (x == 0.0)
        throw EZeroDivide("Floating point division by zero");
    return Checked(std::log(x));
}

double SquareRoot(double x) {
    return Checked(std::sqrt(x));
}

std::mt19937_64& RandomSource() {
    // Seeded once, on the first call; later draws continue the same sequence.
    static std::mt19937_64 source{std::random_device{}()};
    return source;
}

}  // namespace

void TVODExprEvaluator::FnMath(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    const double x = a.GetAsFloat();
    TVODValue& result = ResultOf(token);
    // The store is inside the try as well, and only EMathError is caught: other exceptions leave
    // the function.
    auto guarded = [&](double (*routine)(double)) {
        try {
            result.SetAsFloat(routine(x));
        } catch (const EMathError&) {
            // Out of the function's domain: NULL, not an error.
            result.SetNull(true);
        }
    };
    switch (token.Code) {
        case efnAcos:
            guarded(&MathArcCos);
            break;
        case efnAsin:
            guarded(&MathArcSin);
            break;
        case efnCot:
            guarded(&MathCotangent);
            break;
        case efnExp:
            guarded(&Exponential);
            break;
        case efnLn:
            guarded(&NaturalLog);
            break;
        case efnLog10:
            guarded(&MathLog10);
            break;
        case efnAtan:
            result.SetAsFloat(Checked(std::atan(x)));
            break;
        case efnCos:
            result.SetAsFloat(Checked(std::cos(x)));
            break;
        case efnSin:
            result.SetAsFloat(Checked(std::sin(x)));
            break;
        case efnTan:
            result.SetAsFloat(MathTangent(x));
            break;
        case efnSqrt:
            result.SetAsFloat(SquareRoot(x));
            break;
        case efnDegrees:
            // The factor is 180 divided by pi: an argument of pi gives 180. RADIANS multiplies by
            // the inverse.
            result.SetAsFloat(x * 57.295779513082320877);
            break;
        case efnRadians:
            result.SetAsFloat(x * 0.017453292519943295769);
            break;
        default:
            break;
    }
}

void TVODExprEvaluator::FnTwoArgMath(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    TVODValue& b = EvaluateItem(token, 1);
    if (NullStops(token, a, b))
        return;
    if (token.Code == efnAtan2)
        ResultOf(token).SetAsFloat(MathArcTan2(a.GetAsFloat(), b.GetAsFloat()));
    else
        ResultOf(token).SetAsFloat(MathPower(a.GetAsFloat(), b.GetAsFloat()));
}

void TVODExprEvaluator::FnAbs(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    TVODValue& result = ResultOf(token);
    // The absolute value of the smallest integer of a width wraps to itself
    // and the result's setter then checks its range.
    switch (token.Item(0)->DataType) {
        case kDataTypeSmallInt:
            // Computed in 32 bits, where the absolute value of -32768 still fits as 32768.
            result.SetAsInteger(std::abs(int32_t{a.GetAsSmallInt()}));
            break;
        case kDataTypeInteger:
            // Widened to 64 bits first: -2147483648 has no positive counterpart in 32 bits.
            result.SetAsBigInt(std::llabs(int64_t{a.GetAsInteger()}));
            break;
        case kDataTypeBigInt: {
            const int64_t v = a.GetAsBigInt();
            // The smallest 64-bit integer has no positive counterpart and std::llabs is undefined
            // for it, so it is refused beforehand.
            if (v == INT64_MIN)
                result.RaiseRangeError(a.GetAsString(), false);
            result.SetAsBigInt(std::llabs(v));
            break;
        }
        case kDataTypeFloat:
            result.SetAsFloat(std::fabs(a.GetAsFloat()));
            break;
        case kDataTypeDecimal: {
            // The raw decimal is a whole number of ten-thousandths, so its absolute value needs no
            // rescaling: -1.5 is -15000 and becomes 15000.
            const int64_t v = a.GetAsDecimal();
            if (v == INT64_MIN)
                result.RaiseRangeError(a.GetAsString(), false);
            result.SetAsDecimal(std::llabs(v));
            break;
        }
        case kDataTypeIntervalYearMonth:
            if (a.GetAsIntervalYearMonth() == INT32_MIN)
                result.RaiseRangeError(a.GetAsString(), false);
            result.SetAsIntervalYearMonth(std::abs(a.GetAsIntervalYearMonth()));
            break;
        case kDataTypeIntervalDayTime: {
            const int64_t v = a.GetAsIntervalDayTime();
            result.SetAsIntervalDayTime(v == INT64_MIN ? v : std::llabs(v));
            break;
        }
        default:
            break;
    }
}

void TVODExprEvaluator::FnCeilFloor(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    // The argument is read as a double and the answer stored as a BIGINT: for -2.5 CEILING gives
    // -2 and FLOOR gives -3.
    const double x = a.GetAsFloat();
    ResultOf(token).SetAsBigInt(token.Code == efnCeiling ? MathCeiling(x) : MathFloor(x));
}

void TVODExprEvaluator::FnRand(TVODExprToken& token) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TVODValue& result = ResultOf(token);
    // No argument or a null one leads to the fraction at the end; a number n asks for a whole
    // number below n.
    if (token.ItemCount() > 0 && token.Item(0)) {
        TVODValue& limit = EvaluateItem(token, 0);
        if (!limit.IsNull()) {
            const int32_t n = limit.GetAsInteger();
            // An empty range (n of 0 or less) gives 0.
            if (n <= 0) {
                result.SetAsFloat(0);
            } else {
                // The distribution includes both ends and needs an upper end no lower than the
                // first, so n of 0 or less must not get here. RAND(10) draws 0 to 9.
                std::uniform_int_distribution<int32_t> range(0, n - 1);
                result.SetAsFloat(range(RandomSource()));
            }
            return;
        }
    }
    result.SetAsFloat(unit(RandomSource()));
}

void TVODExprEvaluator::FnSign(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    const double x = a.GetAsFloat();
    // The middle case is reached with x not above 0, so it catches exactly zero: 2.5 gives 1, 0
    // gives 0 and -2.5 gives -1.
    ResultOf(token).SetAsInteger(x > 0 ? 1 : (x >= 0 ? 0 : -1));
}

void TVODExprEvaluator::FnPi(TVODExprToken& token) {
    ResultOf(token).SetAsFloat(3.141592653589793);
}

void TVODExprEvaluator::FnRoundTrunc(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    int32_t digits = 0;
    if (token.ItemCount() > 1 && token.Item(1))
        digits = EvaluateItem(token, 1).GetAsInteger();
    const bool round = token.Code == efnRound;
    TVODValue& result = ResultOf(token);
    switch (token.Item(0)->DataType) {
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
            // Whole numbers come back unchanged whatever the digit count, so ROUND(1234, -2) stays
            // 1234.
            result.Assign(a);
            break;
        case kDataTypeFloat: {
            const double x = a.GetAsFloat();
            result.SetAsFloat(round ? RoundFloatToDigits(digits, x)
                                    : TruncFloatToDigits(digits, x));
            break;
        }
        case kDataTypeDecimal: {
            // Works on the raw ten-thousandths, so the value is not read as a double here: 1.25 is
            // 12500.
            const int64_t raw = a.GetAsDecimal();
            result.SetAsDecimal(round ? RoundCurrencyToDigits(digits, raw)
                                      : TruncCurrencyToDigits(digits, raw));
            break;
        }
        default:
            break;
    }
}

void TVODExprEvaluator::FnCurrent(TVODExprToken& token) {
    // The argument is not evaluated: its presence alone selects UTC.
    const bool utc = token.ItemCount() > 0 && token.Item(0);
    TVODValue& result = ResultOf(token);
    switch (token.Code) {
        case efnCurrentDate:
            result.SetAsDate(GetCurrentDateValue(utc));
            break;
        case efnCurrentTime:
            result.SetAsTime(GetCurrentTimeValue(utc));
            break;
        case efnCurrentTimestamp:
            result.SetAsTimestamp(GetCurrentTimestampValue(utc));
            break;
        default:
            result.SetAsString(NewGUIDText());
            break;
    }
}

void TVODExprEvaluator::FnExtract(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    const int32_t type = token.Item(0)->DataType;
    const int32_t subType = token.Item(0)->SubType;
    // A Timestamp has both halves, so EXTRACT can take a day as well as an hour from it. Intervals
    // are split further down by their own decoders, which also receive the subtype.
    const bool hasDate = type == kDataTypeDate || type == kDataTypeTimestamp;
    const bool hasTime = type == kDataTypeTime || type == kDataTypeTimestamp;
    TVODValue& result = ResultOf(token);
    TVODDateParts date;
    if (hasDate)
        DecodeDateValue(a.GetAsDate(), date);
    TVODTimeParts time;
    if (hasTime)
        DecodeTimeValue(a.GetAsTime(), time);
    TVODYearMonthParts yearMonth;
    if (type == kDataTypeIntervalYearMonth)
        DecodeYearMonthInterval(a.GetAsIntervalYearMonth(), subType, yearMonth);
    TVODDayTimeParts dayTime;
    const bool isDayTime = type == kDataTypeIntervalDayTime;
    if (isDayTime)
        DecodeDayTimeInterval(subType, a.GetAsIntervalDayTime(), dayTime);
    // Parts of a day-time interval are stored as BIGINT, unlike parts of a date or time, which go
    // out as INTEGER.
    auto set64 = [&](int64_t v) { result.SetAsBigInt(v); };
    switch (token.Code) {
        case efnExtractDay:
            if (hasDate)
                result.SetAsInteger(date.Day);
            else if (isDayTime)
                set64(dayTime.Days);
            break;
        case efnExtractDayOfWeek:
            // The day of week, day of year and week are computed from the date value itself, not
            // from the decoded parts.
            result.SetAsInteger(DayOfWeekNumber(a.GetAsDate()));
            break;
        case efnExtractDayOfYear:
            result.SetAsInteger(DayOfYearNumber(a.GetAsDate()));
            break;
        case efnExtractWeek:
            result.SetAsInteger(WeekOfYearNumber(a.GetAsDate()));
            break;
        case efnExtractHour:
            if (hasTime)
                result.SetAsInteger(time.Hour);
            else if (isDayTime)
                set64(dayTime.Hours);
            break;
        case efnExtractMinute:
            if (hasTime)
                result.SetAsInteger(time.Minute);
            else if (isDayTime)
                set64(dayTime.Minutes);
            break;
        case efnExtractSecond:
            if (hasTime)
                result.SetAsInteger(time.Second);
            else if (isDayTime)
                set64(dayTime.Seconds);
            break;
        case efnExtractMSecond:
            if (hasTime)
                result.SetAsInteger(time.MSecond);
            else if (isDayTime)
                set64(dayTime.MSeconds);
            break;
        case efnExtractMonth:
            if (hasDate)
                result.SetAsInteger(date.Month);
            else if (type == kDataTypeIntervalYearMonth)
                result.SetAsInteger(yearMonth.Months);
            break;
        case efnExtractYear:
            if (hasDate)
                result.SetAsInteger(date.Year);
            else if (type == kDataTypeIntervalYearMonth)
                result.SetAsInteger(yearMonth.Years);
            break;
        default:
            break;
    }
}

void TVODExprEvaluator::FnCase(TVODExprToken& token) {
    // Conditions and results are two lists matched by position: result i belongs to condition i.
    // Evaluation stops at the first condition taken, so later conditions and the results not
    // chosen are not computed.
    TVODExprToken* conditions = token.Item(0);
    TVODExprToken* results = token.Item(1);
    for (int32_t i = 0; conditions && i < conditions->ItemCount(); ++i) {
        TVODExprToken* condition = conditions->Item(i);
        // ELSE is a marker constant in the condition list, taken without evaluation, so conditions
        // placed after it are not reached.
        bool taken = condition->Kind == etkConstant && condition->Code == eclElseCondition;
        if (!taken) {
            TVODValue& value = EvaluateOperand(condition);
            // A null condition counts as not met.
            taken = !value.IsNull() && value.GetAsBoolean();
        }
        if (taken) {
            AssignResult(token, EvaluateItem(*results, i), true);
            return;
        }
    }
    SetResultNull(token);
}

void TVODExprEvaluator::FnIf(TVODExprToken& token) {
    TVODValue& condition = EvaluateItem(token, 0);
    const bool chosen = !condition.IsNull() && condition.GetAsBoolean();
    // Only the chosen branch is evaluated: IF(x = 0, 0, 1 / x) does not divide when x is 0. A null
    // condition takes item 2.
    AssignResult(token, EvaluateItem(token, chosen ? 1 : 2), false);
}

void TVODExprEvaluator::FnIfNull(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    // Item 1 answers for a null value and item 2 otherwise; the tested value itself is not the
    // result.
    AssignResult(token, EvaluateItem(token, value.IsNull() ? 1 : 2), false);
}

void TVODExprEvaluator::FnCoalesce(TVODExprToken& token) {
    // Set first, so it stands when all items are null or there are none. The loop ends at the
    // first value found and leaves later items unevaluated: COALESCE(NULL, 3, 1 / 0) gives 3.
    SetResultNull(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i) {
        TVODValue& value = EvaluateItem(token, i);
        if (!value.IsNull()) {
            ResultOf(token).Assign(value);
            return;
        }
    }
}

void TVODExprEvaluator::FnNullIf(TVODExprToken& token) {
    TVODValue& a = EvaluateItem(token, 0);
    TVODValue& b = EvaluateItem(token, 1);
    // A null equals nothing here, so NULLIF(5, NULL) gives 5 and NULLIF(NULL, 5) assigns the null
    // of its first argument. The comparison uses the first item's collation.
    if (!a.IsNull() && !b.IsNull() &&
        a.Compare(b, token.PartialLength, false, token.Item(0)->Collation) == 0)
        SetResultNull(token);
    else
        ResultOf(token).Assign(a);
}

void TVODExprEvaluator::FnAvg(TVODExprToken& token) {
    // Reads the finished sum and count from items 1 and 2; item 0 is not used. The type of the sum
    // decides the arithmetic, and each typed branch answers 0 for a count of 0 instead of
    // dividing.
    TVODValue& sum = EvaluateItem(token, 1);
    TVODValue& count = EvaluateItem(token, 2);
    if (StopsAtNull(sum)) {
        SetResultNull(token);
        return;
    }
    const int64_t n = count.GetAsBigInt();
    TVODValue& result = ResultOf(token);
    switch (token.Item(1)->DataType) {
        case kDataTypeSmallInt:
            // Integer division cuts toward zero: 7 over 2 gives 3, and -7 over 2 gives -3.
            result.SetAsSmallInt(n == 0 ? 0 : static_cast<int16_t>(sum.GetAsSmallInt() / n));
            break;
        case kDataTypeInteger:
            result.SetAsInteger(n == 0 ? 0 : static_cast<int32_t>(sum.GetAsInteger() / n));
            break;
        case kDataTypeBigInt: {
            const int64_t s = sum.GetAsBigInt();
            // The smallest integer divided by -1 does not fit 64 bits and would be undefined.
            result.SetAsBigInt(n == 0 || (n == -1 && s == INT64_MIN) ? 0 : s / n);
            break;
        }
        case kDataTypeFloat:
            result.SetAsFloat(n == 0 ? 0.0 : sum.GetAsFloat() / static_cast<double>(n));
            break;
        // A raw sum of 5 over 2 rows is 2.5 and becomes 2; a raw sum of 7 is 3.5 and becomes 4.
        case kDataTypeDecimal: {
            // In whole ten-thousandths, ties to even as Decimal division: a
            // double would lose the last digits of a large sum.
            const __int128 q = n == 0 ? 0 : RoundDivideHalfEven(sum.GetAsDecimal(), n);
            // The quotient is kept in 128 bits so that this test can run before it is narrowed.
            if (q > INT64_MAX || q < INT64_MIN)
                result.RaiseRangeError("AVG", false);
            result.SetAsDecimal(static_cast<int64_t>(q));
            break;
        }
        case kDataTypeIntervalYearMonth:
            result.SetAsIntervalYearMonth(
                n == 0 ? 0 : static_cast<int32_t>(sum.GetAsIntervalYearMonth() / n));
            break;
        case kDataTypeIntervalDayTime:
            result.SetAsIntervalDayTime(n == 0 ? 0 : sum.GetAsIntervalDayTime() / n);
            break;
        default:
            break;
    }
}

void TVODExprEvaluator::FnStdDev(TVODExprToken& token) {
    // Sample deviation from three totals, without a second pass over the rows: the root of
    // (squares - sum * sum / n) / (n - 1). For 2, 4 and 6 the sum is 12, the squares 56 and n 3,
    // so b is 48 and the result is the root of 8 / 2, which is 2.
    TVODValue& sum = EvaluateItem(token, 1);
    TVODValue& squares = EvaluateItem(token, 2);
    TVODValue& count = EvaluateItem(token, 3);
    if (StopsAtNull(sum) || StopsAtNull(squares)) {
        SetResultNull(token);
        return;
    }
    const double n = static_cast<double>(count.GetAsBigInt());
    double s = 0;
    bool numeric = true;
    switch (token.Item(1)->DataType) {
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
            s = static_cast<double>(sum.GetAsBigInt());
            break;
        case kDataTypeFloat:
            s = sum.GetAsFloat();
            break;
        case kDataTypeDecimal:
            // The raw sum is in ten-thousandths and is scaled back to match the squares, which are
            // read as a Float: 125000 becomes 12.5.
            s = static_cast<double>(sum.GetAsDecimal()) / 10000;
            break;
        default:
            numeric = false;
            break;
    }
    const double b = numeric && n != 0 ? s * s / n : 0;
    // One value has no spread, and n - 1 would divide by zero.
    if (n == 1 || n == 0)
        ResultOf(token).SetAsFloat(0);
    else
        // Rounding can leave a tiny negative variance for equal values.
        ResultOf(token).SetAsFloat(SquareRoot(std::max(0.0, (squares.GetAsFloat() - b) / (n - 1))));
}

void TVODExprEvaluator::FnRunSum(TVODExprToken& token) {
    // The total lives in the token's own value from one call to the next, so that value must not
    // be cleared or released between rows. A null adds nothing and leaves the total as it is.
    TVODValue& sum = EvaluateItem(token, 1);
    if (sum.IsNull())
        return;
    TVODValue& result = ResultOf(token);
    // The running total never wraps: one that leaves its type raises 1011.
    auto add64 = [&result](int64_t a, int64_t b) {
        int64_t total = 0;
        if (__builtin_add_overflow(a, b, &total))
            result.RaiseRangeError(Int64ToText(a) + " + " + Int64ToText(b), false);
        return total;
    };
    // For SMALLINT, INTEGER and year-month totals: 2147483647 + 1 raises here although 64 bits
    // would hold it.
    auto add32 = [&result](int32_t a, int32_t b) {
        int32_t total = 0;
        if (__builtin_add_overflow(a, b, &total))
            result.RaiseRangeError(IntToText(a) + " + " + IntToText(b), false);
        return total;
    };
    switch (token.Item(1)->DataType) {
        case kDataTypeSmallInt:
        case kDataTypeInteger:
            result.SetAsInteger(add32(result.GetAsInteger(), sum.GetAsInteger()));
            break;
        case kDataTypeBigInt:
            result.SetAsBigInt(add64(result.GetAsBigInt(), sum.GetAsBigInt()));
            break;
        case kDataTypeFloat:
            // A Float total has no check of its own; CheckFloatResult refuses it in EvaluateNode
            // once it turns infinite.
            result.SetAsFloat(result.GetAsFloat() + sum.GetAsFloat());
            break;
        case kDataTypeDecimal:
            result.SetAsDecimal(add64(result.GetAsDecimal(), sum.GetAsDecimal()));
            break;
        case kDataTypeIntervalYearMonth:
            result.SetAsIntervalYearMonth(
                add32(result.GetAsIntervalYearMonth(), sum.GetAsIntervalYearMonth()));
            break;
        case kDataTypeIntervalDayTime:
            result.SetAsIntervalDayTime(
                add64(result.GetAsIntervalDayTime(), sum.GetAsIntervalDayTime()));
            break;
        default:
            break;
    }
}

void TVODExprEvaluator::FnExists(TVODExprToken& token) {
    TVODExprToken* query = token.Item(0);
    if (!query)
        return;
    // The query runs first, with no null rule applied to it; EvaluateExists then works out the
    // token's answer from it.
    Evaluate(query);
    EvaluateExists(*query, token);
}
