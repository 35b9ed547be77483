// Arithmetic operators: addition and concatenation, subtraction, the
// interval difference, multiplication, division, MOD and negation on every
// numeric, date, time and interval type. Integer arithmetic is exact (32
// bits for SmallInt and Integer pairs, 64 bits with a BigInt) and a result
// that does not fit raises the range error;
// Decimal arithmetic works on the count of ten-thousandths, rounding ties to
// even. A pair of operand types not listed leaves the result as it was.

#include <cmath>
#include <limits>
#include <string>

#include "engine/eval/vodeval.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodtextconv.h"

namespace {

// A Decimal is held as a 64-bit count of these units, so 1.5 is 15000. The product of two counts
// therefore carries the factor twice and must be divided by it once, while the quotient of two
// counts has lost it and needs it put back.
constexpr int64_t kDecimalUnit = 10000;

bool IsInt(int32_t type) {
    return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeBigInt;
}
bool IsInt32(int32_t type) {
    return type == kDataTypeSmallInt || type == kDataTypeInteger;
}
bool IsFloatOrInt(int32_t type) {
    return IsInt(type) || type == kDataTypeFloat;
}
bool IsNumeric(int32_t type) {
    return IsFloatOrInt(type) || type == kDataTypeDecimal;
}
// Together with IsBytesLike this splits blobs by subtype: a CLOB joins as text, any other blob as
// bytes, and no operand passes both tests.
bool IsTextLike(const TVODExprToken& t) {
    return t.DataType == kDataTypeChar ||
           (t.DataType == kDataTypeBlob && t.SubType == kSubTypeCLOB);
}
bool IsBytesLike(const TVODExprToken& t) {
    return t.DataType == kDataTypeByte ||
           (t.DataType == kDataTypeBlob && t.SubType != kSubTypeCLOB);
}

// An exact result that does not fit the result's type raises that type's
// range error (1011): integer arithmetic never wraps.
int32_t Fit32(const TVODValue& result, int64_t value) {
    // Callers compute in 64 bits before coming here, so the true result is still known and can be
    // reported. For example, 2147483647 + 1 arrives as 2147483648 and raises instead of being cut
    // down by the cast.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        result.RaiseRangeError(Int128ToText(value), false);
    return static_cast<int32_t>(value);
}
// The argument must be computed in 128 bits from the start. The largest product of two 64-bit
// values is 2 to the 126th, so it arrives exact and the test is reliable.
int64_t Fit64(const TVODValue& result, __int128 value) {
    if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max())
        result.RaiseRangeError(Int128ToText(value), false);
    return static_cast<int64_t>(value);
}

// How a pair of numeric operands is computed: one classification of the
// pair serves every arithmetic operator.
enum class TNumberPair {
    None,          // not two numbers
    Int32,         // SmallInt and Integer: exact in 32 bits
    Int64,         // whole numbers with a BigInt: exact in 64 bits
    Float,         // Float with Float or a whole number
    IntDecimal,    // whole number, Decimal
    DecimalInt,    // Decimal, whole number
    FloatDecimal,  // Float, Decimal
    DecimalFloat,  // Decimal, Float
    Decimal,       // two Decimals
};

// The tests run from the narrowest class to the widest, and the order matters: a SmallInt pair
// would also pass IsInt and IsFloatOrInt, and so would come out as BigInt or Float if a later test
// ran first. SmallInt with BigInt fails IsInt32 and becomes Int64.
TNumberPair ClassifyNumbers(int32_t lt, int32_t rt) {
    if (!IsNumeric(lt) || !IsNumeric(rt))
        return TNumberPair::None;
    if (IsInt32(lt) && IsInt32(rt))
        return TNumberPair::Int32;
    if (IsInt(lt) && IsInt(rt))
        return TNumberPair::Int64;
    if (IsFloatOrInt(lt) && IsFloatOrInt(rt))
        return TNumberPair::Float;
    if (lt == kDataTypeDecimal && rt == kDataTypeDecimal)
        return TNumberPair::Decimal;
    // At least one side is a Decimal from here on, since pairs without one have returned. When the
    // left is not a Decimal, the right must be, which is why the last line looks at the left type
    // alone.
    if (lt == kDataTypeDecimal)
        return rt == kDataTypeFloat ? TNumberPair::DecimalFloat : TNumberPair::DecimalInt;
    return lt == kDataTypeFloat ? TNumberPair::FloatDecimal : TNumberPair::IntDecimal;
}

bool IsInterval(int32_t type) {
    return type == kDataTypeIntervalYearMonth || type == kDataTypeIntervalDayTime;
}
bool IsDateTime(int32_t type) {
    return type == kDataTypeDate || type == kDataTypeTime || type == kDataTypeTimestamp;
}

// One unit of an interval's last field in the interval's stored unit
// (months, or milliseconds).
int64_t IntervalFieldUnit(int32_t type, int32_t subType) {
    // The subtype bits are tested from the finest field to the coarsest, so an interval spanning
    // several fields gets the unit of its last one. Hour to second gives 1000, day to minute gives
    // 60000, and with none of the finer bits set the unit is a day.
    if (type == kDataTypeIntervalYearMonth)
        return (subType & kIntervalMonth) ? 1 : 12;
    if (subType & kIntervalMSecond)
        return 1;
    if (subType & kIntervalSecond)
        return 1000;
    if (subType & kIntervalMinute)
        return 60 * 1000;
    if (subType & kIntervalHour)
        return 60 * 60 * 1000;
    return int64_t{24} * 60 * 60 * 1000;
}

// Reads the interval in its stored unit, months or milliseconds, widened to 64 bits so that both
// kinds go through the same arithmetic.
int64_t IntervalStored(const TVODValue& value, int32_t type) {
    return type == kDataTypeIntervalYearMonth ? value.GetAsIntervalYearMonth()
                                              : value.GetAsIntervalDayTime();
}

void StoreInterval(TVODValue& result, int32_t type, __int128 stored) {
    // Narrowing takes two steps: the exact 128-bit amount must fit 64 bits, and a count of months
    // must then fit 32 bits as well. Both steps raise the result's own range error.
    const int64_t exact = Fit64(result, stored);
    if (type == kDataTypeIntervalYearMonth)
        result.SetAsIntervalYearMonth(Fit32(result, exact));
    else
        result.SetAsIntervalDayTime(exact);
}

// interval + count units of its last field.
void SetIntervalCount(TVODValue& result, const TVODExprToken& interval, const TVODValue& value,
                      __int128 count) {
    // The count is turned into stored units before it is added. An interval of 2 years is stored
    // as 24 months with a unit of 12, so adding 3 gives 24 + 3 * 12 = 60 months, or 5 years. Even
    // the largest BigInt count times the milliseconds of a day stays far inside 128 bits.
    StoreInterval(result, interval.DataType,
                  __int128{IntervalStored(value, interval.DataType)} +
                      count * IntervalFieldUnit(interval.DataType, interval.SubType));
}

// Scales the stored amount directly, with no field unit involved: 90 minutes times 2 is 5400000 *
// 2 = 10800000 milliseconds, whatever fields the interval shows.
void SetIntervalProduct(TVODValue& result, const TVODExprToken& interval, const TVODValue& value,
                        int64_t factor) {
    StoreInterval(result, interval.DataType,
                  __int128{IntervalStored(value, interval.DataType)} * factor);
}

// Stores a Decimal count of ten-thousandths. A count beyond 64 bits goes in
// as the number it stands for, so the result's own setter decides: a Float
// result takes it, any other raises its range error.
void SetDecimalCount(TVODValue& result, __int128 raw) {
    // The largest count that fits stands for 922337203685477.5807. Beyond it the value passes
    // through a double, so a Float result gets an approximation instead of an exact count.
    if (raw >= std::numeric_limits<int64_t>::min() && raw <= std::numeric_limits<int64_t>::max())
        result.SetAsDecimal(static_cast<int64_t>(raw));
    else
        result.SetAsFloat(static_cast<double>(raw) / kDecimalUnit);
}

// a + b, or a - b with sign -1, for a numeric pair.
void AddNumbers(TNumberPair pair, const TVODValue& a, const TVODValue& b, TVODValue& result,
                int sign) {
    // Wide enough that negating the smallest operand cannot overflow.
    const __int128 wide = sign;
    // OpAdd and OpSubtract share this switch and differ in sign alone. Each case scales its
    // operands to a common unit before adding, and picks a result setter that matches the pair.
    switch (pair) {
        case TNumberPair::Int32:
            result.SetAsInteger(
                Fit32(result, int64_t{a.GetAsInteger()} + int64_t{sign} * b.GetAsInteger()));
            break;
        case TNumberPair::Int64:
            // Both terms are widened first, so subtracting the smallest BigInt is computed exactly
            // and Fit64 then judges the final sum, not an intermediate value.
            result.SetAsBigInt(Fit64(result, __int128{a.GetAsBigInt()} + wide * b.GetAsBigInt()));
            break;
        case TNumberPair::Float:
            result.SetAsFloat(a.GetAsFloat() + sign * b.GetAsFloat());
            break;
        case TNumberPair::IntDecimal:
            // The whole number is raised to ten-thousandths to match the Decimal's count: 3 + 1.25
            // is 30000 + 12500 = 42500, which stands for 4.25.
            SetDecimalCount(result,
                            __int128{a.GetAsBigInt()} * kDecimalUnit + wide * b.GetAsDecimal());
            break;
        case TNumberPair::DecimalInt:
            SetDecimalCount(result,
                            __int128{a.GetAsDecimal()} + wide * b.GetAsBigInt() * kDecimalUnit);
            break;
        case TNumberPair::FloatDecimal:
            // The sum is made in ten-thousandths and divided once at the end: 2.5 + 1.25 is (25000
            // + 12500) / 10000 = 3.75. The next case does the same with the sides exchanged, and
            // there the sign goes with the Float.
            result.SetAsFloat(
                (a.GetAsFloat() * kDecimalUnit + sign * static_cast<double>(b.GetAsDecimal())) /
                kDecimalUnit);
            break;
        case TNumberPair::DecimalFloat:
            result.SetAsFloat((a.GetAsDecimal() + sign * b.GetAsFloat() * kDecimalUnit) /
                              kDecimalUnit);
            break;
        case TNumberPair::Decimal:
            SetDecimalCount(result, __int128{a.GetAsDecimal()} + wide * b.GetAsDecimal());
            break;
        // Both callers test for None before calling, so this case just completes the switch.
        case TNumberPair::None:
            break;
    }
}

}  // namespace

// Evaluates both operands in written order, lets NullStops settle nulls, and then picks a branch
// by the operand types. Interval plus whole number must be tested ahead of the two interval
// branches at the end, because those look at the left type alone and would read the number as an
// interval.
void TVODExprEvaluator::OpAdd(TVODExprToken& token) {
    TVODValue& first = EvaluateOperand(token.Left());
    TVODValue& second = EvaluateOperand(token.Right());
    if (NullStops(token, first, second))
        return;
    // Addition of an interval commutes: the interval goes right of a
    // datetime and left of a number, so one branch serves each pair.
    const bool swap = (IsInterval(token.Left()->DataType) && IsDateTime(token.Right()->DataType)) ||
                      (IsInt(token.Left()->DataType) && IsInterval(token.Right()->DataType));
    // Tokens and values are exchanged together, so l keeps describing a and r keeps describing b.
    // For 5 + an interval, l and a become the interval, r and b the 5. Text and bytes meet neither
    // swap condition, which keeps concatenation in written order.
    TVODExprToken& l = swap ? *token.Right() : *token.Left();
    TVODExprToken& r = swap ? *token.Left() : *token.Right();
    TVODValue& a = swap ? second : first;
    TVODValue& b = swap ? first : second;
    TVODValue& result = ResultOf(token);
    const int32_t lt = l.DataType;
    const int32_t rt = r.DataType;
    if (IsInterval(lt) && IsInt(rt)) {
        SetIntervalCount(result, l, a, __int128{b.GetAsBigInt()});
    } else if (IsTextLike(l)) {
        // The left operand alone decides on concatenation, and the right one is read as text
        // whatever its type. Each side has its own buffer so that reading the second does not
        // disturb the first.
        result.SetAsString(ReadText(a, text1_).append(ReadText(b, text2_)));
    } else if (IsBytesLike(l)) {
        TVODBytes bytes = a.GetAsBytes();
        TVODBytes more = b.GetAsBytes();
        bytes.insert(bytes.end(), more.begin(), more.end());
        result.SetAsBytes(bytes);
    } else if (const TNumberPair pair = ClassifyNumbers(lt, rt); pair != TNumberPair::None) {
        AddNumbers(pair, a, b, result, 1);
    } else if (lt == kDataTypeDate && rt == kDataTypeIntervalYearMonth) {
        // A year-month interval moves whole months, so the result stays a Date. The next branch
        // returns a Timestamp, because a day-time interval can carry hours and smaller fields that
        // a Date cannot hold.
        result.SetAsDate(
            DateAddYearMonthInterval(a.GetAsDate(), b.GetAsIntervalYearMonth(), r.SubType));
    } else if (lt == kDataTypeDate && rt == kDataTypeIntervalDayTime) {
        result.SetAsTimestamp(TimestampAddDayTimeInterval(r.SubType, b.GetAsIntervalDayTime(),
                                                          DateToTimestamp(a.GetAsDate())));
    } else if (lt == kDataTypeTime && rt == kDataTypeIntervalDayTime) {
        result.SetAsTime(
            TimeAddDayTimeInterval(a.GetAsTime(), r.SubType, b.GetAsIntervalDayTime()));
    } else if (lt == kDataTypeTimestamp && rt == kDataTypeIntervalYearMonth) {
        result.SetAsTimestamp(TimestampAddYearMonthInterval(b.GetAsIntervalYearMonth(), r.SubType,
                                                            a.GetAsTimestamp()));
    } else if (lt == kDataTypeTimestamp && rt == kDataTypeIntervalDayTime) {
        result.SetAsTimestamp(
            TimestampAddDayTimeInterval(r.SubType, b.GetAsIntervalDayTime(), a.GetAsTimestamp()));
    } else if (lt == kDataTypeIntervalYearMonth) {
        // This branch and the next expect the right operand to be an interval of the same kind.
        // Months are added in 64 bits and milliseconds in 128, so the range check sees the exact
        // sum.
        result.SetAsIntervalYearMonth(
            Fit32(result, int64_t{a.GetAsIntervalYearMonth()} + b.GetAsIntervalYearMonth()));
    } else if (lt == kDataTypeIntervalDayTime) {
        result.SetAsIntervalDayTime(
            Fit64(result, __int128{a.GetAsIntervalDayTime()} + b.GetAsIntervalDayTime()));
    }
}

// Follows the branch order of OpAdd but without the swap, since subtraction does not commute: an
// interval is accepted on the right of a datetime or on the left of a whole number.
void TVODExprEvaluator::OpSubtract(TVODExprToken& token) {
    TVODExprToken& l = *token.Left();
    TVODExprToken& r = *token.Right();
    TVODValue& a = EvaluateOperand(&l);
    TVODValue& b = EvaluateOperand(&r);
    if (NullStops(token, a, b))
        return;
    TVODValue& result = ResultOf(token);
    const int32_t lt = l.DataType;
    const int32_t rt = r.DataType;
    if (IsInterval(lt) && IsInt(rt)) {
        // Widening comes before the minus, because the smallest BigInt has no 64-bit negative.
        // From there on the subtraction is the addition of a negative count.
        SetIntervalCount(result, l, a, -__int128{b.GetAsBigInt()});
    } else if (const TNumberPair pair = ClassifyNumbers(lt, rt); pair != TNumberPair::None) {
        AddNumbers(pair, a, b, result, -1);
    } else if (lt == kDataTypeDate && rt == kDataTypeDate) {
        // Differences of two datetimes take their fields from token.SubType, the subtype of the
        // result. The branches that subtract an interval pass r.SubType instead, which describes
        // that operand.
        result.SetAsIntervalDayTime(
            DateDiffAsDayTimeInterval(a.GetAsDate(), b.GetAsDate(), token.SubType));
    } else if (lt == kDataTypeDate && rt == kDataTypeIntervalYearMonth) {
        result.SetAsDate(
            DateSubtractYearMonthInterval(a.GetAsDate(), b.GetAsIntervalYearMonth(), r.SubType));
    } else if (lt == kDataTypeDate && rt == kDataTypeIntervalDayTime) {
        result.SetAsTimestamp(TimestampSubtractDayTimeInterval(r.SubType, b.GetAsIntervalDayTime(),
                                                               DateToTimestamp(a.GetAsDate())));
    } else if (lt == kDataTypeTime && rt == kDataTypeTime) {
        result.SetAsIntervalDayTime(
            TimeDiffAsDayTimeInterval(a.GetAsTime(), b.GetAsTime(), token.SubType));
    } else if (lt == kDataTypeTime && rt == kDataTypeIntervalDayTime) {
        result.SetAsTime(
            TimeSubtractDayTimeInterval(a.GetAsTime(), r.SubType, b.GetAsIntervalDayTime()));
    } else if (lt == kDataTypeTimestamp && (rt == kDataTypeTimestamp || rt == kDataTypeDate)) {
        // The two names stand for left and right, not for a checked order. A Date on the right is
        // first raised to a Timestamp, so that both sides are in the same unit.
        const int64_t later = a.GetAsTimestamp();
        const int64_t earlier =
            rt == kDataTypeDate ? DateToTimestamp(b.GetAsDate()) : b.GetAsTimestamp();
        result.SetAsIntervalDayTime(TimestampDiffAsDayTimeInterval(token.SubType, later, earlier));
    } else if (lt == kDataTypeTimestamp && rt == kDataTypeIntervalYearMonth) {
        result.SetAsTimestamp(TimestampSubtractYearMonthInterval(b.GetAsIntervalYearMonth(),
                                                                 r.SubType, a.GetAsTimestamp()));
    } else if (lt == kDataTypeTimestamp && rt == kDataTypeIntervalDayTime) {
        result.SetAsTimestamp(TimestampSubtractDayTimeInterval(r.SubType, b.GetAsIntervalDayTime(),
                                                               a.GetAsTimestamp()));
    } else if (lt == kDataTypeIntervalYearMonth) {
        result.SetAsIntervalYearMonth(
            Fit32(result, int64_t{a.GetAsIntervalYearMonth()} - b.GetAsIntervalYearMonth()));
    } else if (lt == kDataTypeIntervalDayTime) {
        result.SetAsIntervalDayTime(
            Fit64(result, __int128{a.GetAsIntervalDayTime()} - b.GetAsIntervalDayTime()));
    }
}

// Subtracts two datetimes where the token's own type says which kind of interval is wanted.
// OpSubtract differs in that it answers every such difference as a day-time interval.
void TVODExprEvaluator::OpIntervalDifference(TVODExprToken& token) {
    TVODExprToken& l = *token.Left();
    TVODExprToken& r = *token.Right();
    TVODValue& a = EvaluateOperand(&l);
    TVODValue& b = EvaluateOperand(&r);
    if (NullStops(token, a, b))
        return;
    TVODValue& result = ResultOf(token);
    const bool yearMonth = token.DataType == kDataTypeIntervalYearMonth;
    const int32_t lt = l.DataType;
    const int32_t rt = r.DataType;
    if (lt == kDataTypeDate && rt == kDataTypeDate) {
        if (yearMonth)
            result.SetAsIntervalYearMonth(
                DateDiffAsYearMonthInterval(a.GetAsDate(), b.GetAsDate(), token.SubType));
        else
            result.SetAsIntervalDayTime(
                DateDiffAsDayTimeInterval(a.GetAsDate(), b.GetAsDate(), token.SubType));
    } else if (lt == kDataTypeTime && rt == kDataTypeTime) {
        // The yearMonth flag is not consulted here, as two times of day differ by less than a day
        // and have no months to count.
        result.SetAsIntervalDayTime(
            TimeDiffAsDayTimeInterval(a.GetAsTime(), b.GetAsTime(), token.SubType));
    } else if (lt == kDataTypeTimestamp && (rt == kDataTypeDate || rt == kDataTypeTimestamp) &&
               yearMonth) {
        // Both sides are read as dates, so the time of day plays no part in the months counted.
        // This test must precede the two Timestamp branches below, which match the same operand
        // types and store a day-time result.
        result.SetAsIntervalYearMonth(
            DateDiffAsYearMonthInterval(a.GetAsDate(), b.GetAsDate(), token.SubType));
    } else if (lt == kDataTypeTimestamp && rt == kDataTypeDate) {
        result.SetAsIntervalDayTime(
            DateDiffAsDayTimeInterval(a.GetAsDate(), b.GetAsDate(), token.SubType));
    } else if (lt == kDataTypeTimestamp && rt == kDataTypeTimestamp) {
        result.SetAsIntervalDayTime(
            TimestampDiffAsDayTimeInterval(token.SubType, a.GetAsTimestamp(), b.GetAsTimestamp()));
    }
}

// Number pairs return from inside the switch; what falls out of it is an interval with a whole
// number, or a pair that has no product here.
void TVODExprEvaluator::OpMultiply(TVODExprToken& token) {
    TVODExprToken& l = *token.Left();
    TVODExprToken& r = *token.Right();
    TVODValue& a = EvaluateOperand(&l);
    TVODValue& b = EvaluateOperand(&r);
    if (NullStops(token, a, b))
        return;
    TVODValue& result = ResultOf(token);
    const int32_t lt = l.DataType;
    const int32_t rt = r.DataType;
    switch (ClassifyNumbers(lt, rt)) {
        case TNumberPair::Int32:
            // The product is formed in 64 bits, where two 32-bit factors cannot overflow: 50000 *
            // 50000 gives 2500000000, which Fit32 then rejects as beyond 2147483647.
            result.SetAsInteger(Fit32(result, int64_t{a.GetAsInteger()} * b.GetAsInteger()));
            return;
        case TNumberPair::Int64:
            result.SetAsBigInt(Fit64(result, __int128{a.GetAsBigInt()} * b.GetAsBigInt()));
            return;
        case TNumberPair::Float:
            result.SetAsFloat(a.GetAsFloat() * b.GetAsFloat());
            return;
        case TNumberPair::FloatDecimal:
            // The Decimal enters as its count, so one division by the unit restores the scale: 2.0
            // * 12500 / 10000 = 2.5.
            result.SetAsFloat(a.GetAsFloat() * b.GetAsDecimal() / kDecimalUnit);
            return;
        case TNumberPair::DecimalFloat:
            result.SetAsFloat(b.GetAsFloat() * a.GetAsDecimal() / kDecimalUnit);
            return;
        case TNumberPair::IntDecimal:
            // A whole number times a count is already a count, so no scaling or rounding is
            // needed: 3 * 12500 = 37500, or 3.75.
            SetDecimalCount(result, __int128{a.GetAsBigInt()} * b.GetAsDecimal());
            return;
        case TNumberPair::DecimalInt:
            SetDecimalCount(result, __int128{a.GetAsDecimal()} * b.GetAsBigInt());
            return;
        case TNumberPair::Decimal:
            // Two counts multiply to units of one hundred-millionth, hence the division: 1.5 * 2.5
            // is 15000 * 25000 / 10000 = 37500, or 3.75. Ties go to the even count: 0.0001 * 0.5
            // gives 5000 / 10000 and rounds to 0, while 0.0003 * 0.5 gives 15000 / 10000 and
            // rounds to 0.0002.
            SetDecimalCount(
                result,
                RoundDivideHalfEven(__int128{a.GetAsDecimal()} * b.GetAsDecimal(), kDecimalUnit));
            return;
        case TNumberPair::None:
            break;
    }
    if (IsInterval(lt) && IsInt(rt)) {
        // The interval may stand on either side, and its token and value must be passed as a pair,
        // because the token supplies the type that the value is read by.
        SetIntervalProduct(result, l, a, b.GetAsBigInt());
    } else if (IsInt(lt) && IsInterval(rt)) {
        SetIntervalProduct(result, r, b, a.GetAsBigInt());
    }
}

// Answers a Float for two whole numbers or when a Float takes part, and a rounded Decimal count
// when a Decimal meets a whole number or another Decimal. The scaling in each case makes up for
// the factor that the division adds or cancels.
void TVODExprEvaluator::OpDivide(TVODExprToken& token) {
    TVODExprToken& l = *token.Left();
    TVODExprToken& r = *token.Right();
    TVODValue& a = EvaluateOperand(&l);
    TVODValue& b = EvaluateOperand(&r);
    if (NullStops(token, a, b))
        return;
    TVODValue& result = ResultOf(token);
    const int32_t lt = l.DataType;
    const int32_t rt = r.DataType;
    // A numeric zero divisor gives NULL whatever the NULL rule; an interval
    // divided by zero fails in the interval routine.
    if (IsNumeric(lt) && IsNumeric(rt) && b.GetAsFloat() == 0.0) {
        // Leaving here also keeps a zero away from RoundDivideHalfEven in the Decimal cases below.
        // Reading the divisor as Float lets one test serve every numeric type.
        SetResultNull(token);
        return;
    }
    switch (ClassifyNumbers(lt, rt)) {
        case TNumberPair::Int32:
        case TNumberPair::Int64:
        case TNumberPair::Float:
            // Whole numbers are divided as Floats, so nothing is truncated: 7 / 2 gives 3.5.
            result.SetAsFloat(a.GetAsFloat() / b.GetAsFloat());
            return;
        case TNumberPair::IntDecimal:
            // The factor is the unit squared: once to turn the whole number into a count, once to
            // replace the scale that dividing by a count removes. So 1 / 0.25 is 100000000 / 2500
            // = 40000, or 4.
            SetDecimalCount(result, RoundDivideHalfEven(__int128{a.GetAsBigInt()} * 100000000,
                                                        b.GetAsDecimal()));
            return;
        case TNumberPair::FloatDecimal:
            // Dividing by the count makes the quotient 10000 times too small, and the
            // multiplication corrects that: 5.0 / 25000 * 10000 = 2 for 5.0 / 2.5.
            result.SetAsFloat(a.GetAsFloat() / b.GetAsDecimal() * kDecimalUnit);
            return;
        case TNumberPair::DecimalInt:
            // The divisor carries no scale, so the quotient is already a count: 10 / 3 is 100000 /
            // 3, rounded to 33333, or 3.3333.
            SetDecimalCount(result, RoundDivideHalfEven(a.GetAsDecimal(), b.GetAsBigInt()));
            return;
        case TNumberPair::DecimalFloat:
            result.SetAsFloat(a.GetAsDecimal() / b.GetAsFloat() / kDecimalUnit);
            return;
        case TNumberPair::Decimal:
            // The scales of two counts cancel out, so the dividend is raised by one unit
            // beforehand: 1.5 / 0.5 is 15000 * 10000 / 5000 = 30000, or 3.
            SetDecimalCount(result, RoundDivideHalfEven(__int128{a.GetAsDecimal()} * kDecimalUnit,
                                                        b.GetAsDecimal()));
            return;
        case TNumberPair::None:
            break;
    }
    if (lt == kDataTypeIntervalYearMonth && IsInt(rt)) {
        result.SetAsIntervalYearMonth(
            DivideYearMonthInterval(a.GetAsIntervalYearMonth(), l.SubType, b.GetAsInteger()));
    } else if (lt == kDataTypeIntervalDayTime && IsInt(rt)) {
        result.SetAsIntervalDayTime(
            DivideDayTimeInterval(l.SubType, a.GetAsIntervalDayTime(), b.GetAsBigInt()));
    }
}

// Each branch tests its divisor for zero before the remainder is taken, because x % 0 is undefined
// in C++; a zero gives NULL, as in OpDivide.
void TVODExprEvaluator::OpModulus(TVODExprToken& token) {
    TVODExprToken& l = *token.Left();
    TVODExprToken& r = *token.Right();
    TVODValue& a = EvaluateOperand(&l);
    TVODValue& b = EvaluateOperand(&r);
    if (NullStops(token, a, b))
        return;
    TVODValue& result = ResultOf(token);
    const int32_t lt = l.DataType;
    const int32_t rt = r.DataType;
    // The remainder has the sign of the dividend; dividing the smallest
    // integer by -1 leaves no remainder.
    auto remainder = [](int64_t x, int64_t y) { return y == -1 ? 0 : x % y; };
    // Tested ahead of the general whole-number branch, which would accept this pair too and store
    // a BigInt. The cast back to 32 bits loses nothing, since a remainder is smaller in size than
    // its divisor. The sign follows the left side: -7 MOD 3 is -1.
    if (IsInt32(lt) && IsInt32(rt)) {
        const int32_t divisor = b.GetAsInteger();
        if (divisor == 0)
            SetResultNull(token);
        else
            result.SetAsInteger(static_cast<int32_t>(remainder(a.GetAsInteger(), divisor)));
    } else if (IsInt(lt) && IsInt(rt)) {
        const int64_t divisor = b.GetAsBigInt();
        if (divisor == 0)
            SetResultNull(token);
        else
            result.SetAsBigInt(remainder(a.GetAsBigInt(), divisor));
    } else if (lt == kDataTypeIntervalYearMonth && rt == kDataTypeIntervalYearMonth) {
        // Intervals of the same kind are compared in stored units, so the fields they show do not
        // matter: 14 months MOD 1 year is 14 % 12 = 2 months.
        const int32_t divisor = b.GetAsIntervalYearMonth();
        if (divisor == 0)
            SetResultNull(token);
        else
            result.SetAsIntervalYearMonth(
                static_cast<int32_t>(remainder(a.GetAsIntervalYearMonth(), divisor)));
    } else if (lt == kDataTypeIntervalDayTime && rt == kDataTypeIntervalDayTime) {
        const int64_t divisor = b.GetAsIntervalDayTime();
        if (divisor == 0)
            SetResultNull(token);
        else
            result.SetAsIntervalDayTime(remainder(a.GetAsIntervalDayTime(), divisor));
    } else if (IsInterval(lt) && IsInt(rt)) {
        // The remainder of the count in the interval's last field.
        const int64_t divisor = b.GetAsBigInt();
        // The stored amount is turned into a count of the last field, reduced, and turned back.
        // For 90 minutes MOD 60, 5400000 / 60000 gives 90, the remainder is 30, and 30 * 60000
        // stores 1800000 milliseconds. The division drops whatever lies below the last field.
        const int64_t unit = IntervalFieldUnit(lt, l.SubType);
        const int64_t count = (lt == kDataTypeIntervalYearMonth ? a.GetAsIntervalYearMonth()
                                                                : a.GetAsIntervalDayTime()) /
                              unit;
        if (divisor == 0)
            SetResultNull(token);
        else
            StoreInterval(result, lt, __int128{remainder(count, divisor)} * unit);
    } else if (IsNumeric(lt) && IsNumeric(rt) && b.GetAsFloat() == 0.0) {
        // Whole-number pairs have been handled above, so this concerns pairs in which a Float or a
        // Decimal takes part.
        SetResultNull(token);
    }
}

void TVODExprEvaluator::OpNegate(TVODExprToken& token) {
    // The operand may hang on either side of the token, with the left preferred. One of the two
    // must be present, as the right is dereferenced without a test.
    TVODExprToken& operand = token.Left() ? *token.Left() : *token.Right();
    TVODValue& a = EvaluateOperand(&operand);
    // With a single operand the two-sided NullStops does not apply, so the null result is set here
    // explicitly.
    if (StopsAtNull(a)) {
        SetResultNull(token);
        return;
    }
    TVODValue& result = ResultOf(token);
    switch (operand.DataType) {
        case kDataTypeSmallInt:
            // The smallest SmallInt, -32768, is the one value whose negative, 32768, does not fit.
            // It is widened before the minus so that the error shows the true number.
            if (a.GetAsSmallInt() == std::numeric_limits<int16_t>::min())
                result.RaiseRangeError(IntToText(-int32_t{a.GetAsSmallInt()}), false);
            result.SetAsSmallInt(static_cast<int16_t>(-a.GetAsSmallInt()));
            break;
        case kDataTypeInteger:
            // Widening before the minus matters here and in the cases below: negating the smallest
            // value in its own width would overflow before Fit32 or Fit64 could see it.
            result.SetAsInteger(Fit32(result, -int64_t{a.GetAsInteger()}));
            break;
        case kDataTypeBigInt:
            result.SetAsBigInt(Fit64(result, -__int128{a.GetAsBigInt()}));
            break;
        // The class of the result, not that of the operand, decides the path. A written number
        // receives the operand value itself and not its Float reading, which might not preserve
        // the digits.
        case kDataTypeFloat:
            // A negative number written in SQL keeps its digits.
            if (auto* written = dynamic_cast<TVODWrittenNumberValue*>(&result))
                written->SetAsNegatedNumber(a);
            else
                result.SetAsFloat(-a.GetAsFloat());
            break;
        case kDataTypeDecimal:
            // The count is negated as it stands, since a change of sign leaves the scale alone.
            result.SetAsDecimal(Fit64(result, -__int128{a.GetAsDecimal()}));
            break;
        case kDataTypeIntervalYearMonth:
            result.SetAsIntervalYearMonth(Fit32(result, -int64_t{a.GetAsIntervalYearMonth()}));
            break;
        case kDataTypeIntervalDayTime:
            result.SetAsIntervalDayTime(Fit64(result, -__int128{a.GetAsIntervalDayTime()}));
            break;
        default:
            break;
    }
}
