// The session evaluator's aggregate accumulators. The query manager owns the
// result value of every group (the aggregate token's value forwards to it,
// NULL when the group starts) and evaluates the aggregate token once per
// row of the group; each accumulator folds the row's argument into the
// result. AVG and STDDEV are finished by the base evaluator from these
// running values.
//
// Flags (the token's sub-code): 1 DISTINCT, 2 ORDERED, 3 both. COUNT, MAX,
// MIN, SUM and the sum of squares with flags ignore an argument that the
// group's value set holds already; LIST keeps its set itself.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "platform/rtl/exceptions.h"

namespace {

constexpr char kListSeparator[] = ",";

bool IsCountStar(const TVODExprToken* argument) {
    return argument && argument->Kind == etkColumnRef && argument->Name == "*";
}

// A sum that leaves its type raises the result's range error (1011); it
// never wraps.
int64_t CheckedSum(const TVODValue& result, int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        result.RaiseRangeError(Int128ToText(static_cast<__int128>(a) + b), false);
    return sum;
}

int32_t CheckedSum32(const TVODValue& result, int32_t a, int32_t b) {
    int32_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        result.RaiseRangeError(Int128ToText(static_cast<__int128>(a) + b), false);
    return sum;
}

double CheckedFloat(const TVODValue& result, long double sum) {
    const auto value = static_cast<double>(sum);
    if (!std::isfinite(value)) {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof(text), sum).ptr;
        result.RaiseRangeError(std::string(text, end), false);
    }
    return value;
}

// The current group's own value that an aggregate's result forwards to,
// when it has the result's type and scale: reading it gives what reading
// the result gives, without a forwarding call for every part of the value.
// Else the result itself.
TVODValue& GroupValueOf(TVODValue& result) {
    if (typeid(result) != typeid(TVODAggregateFunctionReferenceValue))
        return result;
    TVODValue* held =
        static_cast<TVODAggregateFunctionReferenceValue&>(result).GetReferencedValue();
    return held->DataType() == result.DataType() && held->Scale() == result.Scale() ? *held
                                                                                    : result;
}

// The value a column reference passes on, when it has the reference's
// type, subtype, scale and collation: reading or comparing it gives what
// the reference gives, without finding the row's value again for every
// question. Else the value itself.
const TVODValue& ArgumentValueOf(const TVODValue& value) {
    if (typeid(value) != typeid(TVODColumnReferenceValue))
        return value;
    const TVODValue* target =
        static_cast<const TVODColumnReferenceValue&>(value).GetReferencedValue();
    return target && target->DataType() == value.DataType() &&
                   target->SubType() == value.SubType() && target->Scale() == value.Scale() &&
                   target->Collation() == value.Collation()
               ? *target
               : value;
}

// Counts one more row into a group's own count that is not NULL and has
// room for it, as storing the sum would; False leaves the count to the
// general path (a group's first row, the range error).
bool CountedInPlace(TVODValue& held) {
    if (typeid(held) != typeid(TVODContainedValue) || held.IsNull())
        return false;
    if (held.DataType() == kDataTypeInteger) {
        const int32_t count = held.GetRawInteger();
        if (count == INT32_MAX)
            return false;
        held.SetRawInteger(count + 1);
        return true;
    }
    if (held.DataType() == kDataTypeBigInt) {
        const int64_t count = held.GetRawBigInt();
        if (count == INT64_MAX)
            return false;
        held.SetRawBigInt(count + 1);
        return true;
    }
    return false;
}

// Stores a whole-number sum as result's SetAsBigInt does: through held where
// the sum fits held's type, else through result, which raises the range
// error the user sees.
void StoreWholeSum(TVODValue& result, TVODValue& held, int64_t sum) {
    bool fits = false;
    switch (held.DataType()) {
        case kDataTypeSmallInt:
            fits = sum >= INT16_MIN && sum <= INT16_MAX;
            break;
        case kDataTypeInteger:
            fits = sum >= INT32_MIN && sum <= INT32_MAX;
            break;
        case kDataTypeBigInt:
            fits = true;
            break;
        default:
            break;
    }
    (fits ? held : result).SetAsBigInt(sum);
}

// The same for a decimal sum: rounding to the scale cannot fail far from
// the ends of the range.
void StoreDecimalSum(TVODValue& result, TVODValue& held, int64_t sum) {
    constexpr int64_t kSafe = INT64_MAX / 4;
    (sum > -kSafe && sum < kSafe ? held : result).SetAsDecimal(sum);
}

}  // namespace

TVODAggregateFunctionReferenceValue& TVODLocalExprEvaluator::AggregateOf(TVODExprToken& token) {
    auto* aggregate = dynamic_cast<TVODAggregateFunctionReferenceValue*>(token.Value.get());
    if (!aggregate)
        throw Exception("The aggregate " + token.Name + " has no group result");
    return *aggregate;
}

bool TVODLocalExprEvaluator::IsNewGroupValue(TVODExprToken& token, const TVODValue& value) {
    return token.SubCode == 0 || AggregateOf(token).AddGroupValue(value, true);
}

void TVODLocalExprEvaluator::AccumulateCount(TVODExprToken& token) {
    TVODValue& result = ResultOf(token);
    if (!IsCountStar(token.Item(0))) {
        const TVODValue& value = ArgumentValueOf(EvaluateItem(token, 0));
        if (value.IsNull() || !IsNewGroupValue(token, value)) {
            if (result.IsNull())
                result.SetAsInteger(0);
            return;
        }
    }
    TVODValue& held = GroupValueOf(result);
    if (CountedInPlace(held))
        return;
    StoreWholeSum(result, held, CheckedSum(result, held.GetAsBigInt(), 1));
}

void TVODLocalExprEvaluator::AccumulateList(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    if (value.IsNull())
        return;
    const std::string separator = token.ItemCount() == 2 && token.Item(1)
                                      ? EvaluateItem(token, 1).GetAsString()
                                      : kListSeparator;
    TVODValue& result = ResultOf(token);
    const int32_t flags = token.SubCode & 3;
    if (flags <= 1) {
        if (flags == 1 && !AggregateOf(token).AddGroupValue(value, true))
            return;
        const std::string text = value.GetAsString();
        result.SetAsString(result.IsNull() ? text : result.GetAsString() + separator + text);
        return;
    }
    TVODAggregateFunctionReferenceValue& aggregate = AggregateOf(token);
    const bool unique = flags == 3;
    if (aggregate.AddGroupValue(value, unique) || !unique)
        result.SetAsString(aggregate.GetGroupValues().JoinText(separator));
}

void TVODLocalExprEvaluator::AccumulateMax(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    if (value.IsNull() || !IsNewGroupValue(token, value))
        return;
    TVODValue& result = ResultOf(token);
    if (result.IsNull() || value.Compare(result, 0, false, token.Item(0)->Collation) > 0)
        result.Assign(value);
}

void TVODLocalExprEvaluator::AccumulateMin(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    if (value.IsNull() || !IsNewGroupValue(token, value))
        return;
    TVODValue& result = ResultOf(token);
    if (result.IsNull() || value.Compare(result, 0, false, token.Item(0)->Collation) < 0)
        result.Assign(value);
}

void TVODLocalExprEvaluator::AccumulateSum(TVODExprToken& token) {
    const TVODValue& value = ArgumentValueOf(EvaluateItem(token, 0));
    if (value.IsNull() || !IsNewGroupValue(token, value))
        return;
    TVODValue& result = ResultOf(token);
    TVODValue& held = GroupValueOf(result);
    switch (token.DataType) {
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
            // Any integer argument; an Integer or SmallInt result range-checks
            // the 64-bit sum when it is stored.
            StoreWholeSum(result, held,
                          CheckedSum(result, held.GetAsBigInt(), value.GetAsBigInt()));
            break;
        case kDataTypeFloat:
            held.SetAsFloat(CheckedFloat(
                result, static_cast<long double>(held.GetAsFloat()) + value.GetAsFloat()));
            break;
        case kDataTypeDecimal:
            StoreDecimalSum(result, held,
                            CheckedSum(result, held.GetAsDecimal(), value.GetAsDecimal()));
            break;
        case kDataTypeIntervalYearMonth:
            result.SetAsIntervalYearMonth(CheckedSum32(result, result.GetAsIntervalYearMonth(),
                                                       value.GetAsIntervalYearMonth()));
            break;
        case kDataTypeIntervalDayTime:
            result.SetAsIntervalDayTime(
                CheckedSum(result, result.GetAsIntervalDayTime(), value.GetAsIntervalDayTime()));
            break;
        default:
            break;
    }
}

void TVODLocalExprEvaluator::AccumulateSumOfSquares(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    if (value.IsNull() || !IsNewGroupValue(token, value))
        return;
    double x = 0;
    switch (value.DataType()) {
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
            x = static_cast<double>(value.GetAsBigInt());
            break;
        case kDataTypeFloat:
            x = value.GetAsFloat();
            break;
        case kDataTypeDecimal:
            x = static_cast<double>(value.GetAsDecimal()) / 10000;
            break;
        default:
            return;
    }
    TVODValue& result = ResultOf(token);
    result.SetAsFloat(CheckedFloat(result, static_cast<long double>(result.GetAsFloat()) + x * x));
}
