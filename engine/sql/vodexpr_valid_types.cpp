// The type rules of operators, predicates, assignments, alternatives and
// CAST: which operand types each admits (as type sets, so that a
// violation names the admitted types) and which type the result gets.
// The evaluator performs an operation only for the combinations that pass
// here and gives the result the type computed here.

#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_valid.h"
#include "engine/sql/vodexpr_valid_util.h"

using namespace vodvalid;

namespace {

// Shared by the checks that meet a ? whose type no neighbouring operand settles.
constexpr char kCannotInfer[] = "dynamic parameter type cannot be inferred";

// ---- type words ----

bool IsIntegerType(int32_t t) {
    // A range test, so the three whole-number types must stay adjacent in the type numbering (5 to
    // 7). IsNumberType relies in the same way on Float and Decimal following them as 8 and 9.
    return t >= kDataTypeSmallInt && t <= kDataTypeBigInt;
}
bool IsNumberType(int32_t t) {
    return t >= kDataTypeSmallInt && t <= kDataTypeDecimal;
}
bool IsIntervalType(int32_t t) {
    return t == kDataTypeIntervalYearMonth || t == kDataTypeIntervalDayTime;
}
bool IsClob(const TVODExprToken& t) {
    return t.DataType == kDataTypeBlob && t.SubType == kSubTypeCLOB;
}
bool IsOrdering(uint8_t code) {
    // Relies on the codes of >=, >, <= and < being consecutive; an operator code placed between
    // them would count as an ordering too.
    return code >= eopGreaterOrEqual && code <= eopLess;
}

// ---- type sets ----

constexpr TVODTypeSet Set(std::initializer_list<int32_t> kinds,
                          std::initializer_list<int32_t> subTypes,
                          std::span<const int32_t> more = {}) {
    // Being constexpr, this can build the fixed sets of GetAssignableTypes at compile time. The
    // last argument adds a prepared sub-type list, such as all intervals, to the ones written out.
    TVODTypeSet set(kinds, subTypes);
    set.AddSubTypes(more);
    return set;
}

TVODTypeSet Number() {
    return Set({5, 6, 7, 8, 9}, {0});
}
TVODTypeSet Integer() {
    return Set({5, 6, 7}, {0});
}
// text, or CLOB when the operand is of BLOB type.
TVODTypeSet TextOrClob(const TVODExprToken& operand) {
    // The operand chooses the set mainly for the message: a BLOB of bytes is told that a CLOB is
    // expected, a number that Char, GUID or VarChar is.
    return operand.DataType == kDataTypeBlob ? Set({3}, {150}) : Set({1}, {0, 130, 140});
}
// bytes, or BLOB when the operand is of BLOB type.
TVODTypeSet BytesOrBlob(const TVODExprToken& operand) {
    return operand.DataType == kDataTypeBlob ? Set({3}, {0}) : Set({2}, {0, 130, 140});
}
TVODTypeSet MakeAnyKnown(bool withBoolean) {
    // Type 0 is in neither variant, so a value whose type is still unknown is not part of "any
    // known".
    TVODTypeSet set = withBoolean ? Set({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {})
                                  : Set({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {});
    set.AddSubTypes({0, 130, 140, 150});
    set.AddSubTypes(vodsub::AllIntervals());
    return set;
}
// Every comparison and most operators ask for one of these two sets: each
// is made once.
TVODTypeSet AnyKnown(bool withBoolean) {
    // Static locals are made at the first call and only copied afterwards.
    static const TVODTypeSet withBooleanSet = MakeAnyKnown(true);
    static const TVODTypeSet withoutBooleanSet = MakeAnyKnown(false);
    return withBoolean ? withBooleanSet : withoutBooleanSet;
}

// The first half of the operand rules: what may stand on the left, whatever the right side is.
// Multiplication and division take only intervals of a single field, MOD takes no Float or
// Decimal, and the ordering comparisons leave out Boolean, which = and <> accept.
TVODTypeSet LeftSet(uint8_t code) {
    switch (code) {
        case eopAdd:
            return Set({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {0, 130, 140, 150},
                       vodsub::AllIntervals());
        case eopSubtract:
            return Set({5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {0}, vodsub::AllIntervals());
        case eopMultiply:
        case eopDivide:
            return Set({5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::SingleField());
        case eopModulus:
            return Set({5, 6, 7, 13, 14}, {0}, vodsub::SingleField());
        case eopAnd:
        case eopOr:
            return Set({4}, {0});
        case eopEqual:
        case eopNotEqual:
            return AnyKnown(true);
        default:
            return AnyKnown(false);
    }
}

// The set the right operand must belong to, chosen by the left operand's
// type; False when the left type imposes nothing.
bool RightSet(uint8_t code, const TVODExprToken& left, const TVODExprToken& right,
              TVODTypeSet& set) {
    // The second half of the operand rules. CheckOperandTypes calls this after the left operand
    // has passed LeftSet, so the branches need not deal with left types the operator refuses. A
    // new operator needs entries in LeftSet, here and in ResultDataType.
    const int32_t lt = left.DataType;
    const int32_t ls = left.SubType;
    // Single-field intervals are set apart because a plain integer can stand in for them: next to
    // an Interval Day, 3 can only count days. For a range such as Day To Hour no unit would be
    // evident.
    const bool ymMonthOrYear = lt == kDataTypeIntervalYearMonth && (ls == 2 || ls == 4);
    const bool dtSingle = lt == kDataTypeIntervalDayTime && vodsub::IsSingleField(ls);
    if (code == eopAnd || code == eopOr) {
        set = Set({4}, {0});
        return true;
    }
    if (code == eopAdd) {
        // CLOB is tested before BLOB because both share one data type. Once the text branch has
        // taken the CLOBs, a BLOB left over holds bytes.
        if (lt == kDataTypeChar || IsClob(left))
            set = TextOrClob(right);
        else if (lt == kDataTypeByte || lt == kDataTypeBlob)
            set = BytesOrBlob(right);
        else if (IsIntegerType(lt))
            set = Set({5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::SingleField());
        else if (lt == kDataTypeFloat || lt == kDataTypeDecimal)
            set = Number();
        else if (lt == kDataTypeDate || lt == kDataTypeTimestamp)
            set = Set({13, 14}, {}, vodsub::AllIntervals());
        else if (lt == kDataTypeTime)
            set = Set({14}, {}, vodsub::TimeOnly());
        // Months and years do not move a time of day; a day-time interval
        // moves one only when it has no day field, as TIME + interval.
        else if (ymMonthOrYear)
            set = Set({5, 6, 7, 10, 12, 13}, {0, 2, 4, 6});
        else if (lt == kDataTypeIntervalYearMonth)
            set = Set({10, 12, 13}, {0, 2, 4, 6});
        else if (dtSingle)
            set = vodsub::IsTimeOnly(ls) ? Set({5, 6, 7, 10, 11, 12, 14}, {0}, vodsub::DayTime())
                                         : Set({5, 6, 7, 10, 12, 14}, {0}, vodsub::DayTime());
        else if (lt == kDataTypeIntervalDayTime)
            set = vodsub::IsTimeOnly(ls) ? Set({10, 11, 12, 14}, {0}, vodsub::DayTime())
                                         : Set({10, 12, 14}, {0}, vodsub::DayTime());
        else
            return false;
        return true;
    }
    if (code == eopSubtract) {
        // Subtraction is narrower than addition for a Date: the only day-time interval it admits
        // is a plain Day (128), whereas Date + Interval Hour is allowed and becomes a Timestamp. A
        // Time again takes only intervals without a day field.
        if (IsNumberType(lt))
            set = Number();
        else if (lt == kDataTypeDate)
            set = Set({10, 13, 14}, {0, 2, 4, 6, 128});
        else if (lt == kDataTypeTime)
            set = Set({11, 14}, {0}, vodsub::TimeOnly());
        else if (lt == kDataTypeTimestamp)
            set = Set({10, 12, 13, 14}, {0}, vodsub::AllIntervals());
        else if (ymMonthOrYear)
            set = Set({5, 6, 7, 13}, {0, 2, 4, 6});
        else if (lt == kDataTypeIntervalYearMonth)
            set = Set({13}, {2, 4, 6});
        else if (dtSingle)
            set = Set({5, 6, 7, 14}, {0}, vodsub::DayTime());
        else if (lt == kDataTypeIntervalDayTime)
            set = Set({14}, {}, vodsub::DayTime());
        else
            return false;
        return true;
    }
    if (code == eopMultiply || code == eopDivide || code == eopModulus) {
        // An integer may be multiplied by a single-field interval, as in 3 * Interval Day, but
        // cannot be divided by one. MOD stays within whole numbers.
        if (IsIntegerType(lt)) {
            if (code == eopMultiply)
                set = Set({5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::SingleField());
            else if (code == eopDivide)
                set = Number();
            else
                set = Integer();
        } else if (lt == kDataTypeFloat || lt == kDataTypeDecimal) {
            set = Number();
        } else if (ymMonthOrYear) {
            // Interval by interval passes this set for all three operators. MOD has a result type
            // for it; for * and / there is none, and CompleteBinaryOp refuses the pair afterwards.
            set = Set({5, 6, 7, 13}, {0, 2, 4});
        } else if (dtSingle) {
            set = Set({5, 6, 7, 14}, {0, 8, 16, 32, 64, 128});
        } else {
            return false;
        }
        return true;
    }
    // Whatever is neither arithmetic, logical nor a comparison puts no demand on its right
    // operand.
    if (!IsComparisonCode(code))
        return false;
    // For comparisons the left type mostly asks for its own family. A Date can be ordered against
    // a Timestamp but not tested for equality with one, and a BLOB of bytes equals Byte or BLOB
    // values but not a CLOB. An interval compares with its own sub-type, and a single-field one
    // with an integer as well.
    if (lt == kDataTypeChar || IsClob(left))
        set = TextOrClob(right);
    else if (lt == kDataTypeByte)
        set = BytesOrBlob(right);
    else if (lt == kDataTypeBlob)
        set = IsOrdering(code) ? BytesOrBlob(right) : Set({2, 3}, {0, 130, 140});
    else if (lt == kDataTypeBoolean)
        set = Set({4, 5, 6, 7}, {0});
    else if (IsIntegerType(lt))
        set = Set({4, 5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::SingleField());
    else if (lt == kDataTypeFloat || lt == kDataTypeDecimal)
        set = Number();
    else if (lt == kDataTypeDate)
        set = IsOrdering(code) ? Set({10, 12}, {0}) : Set({10}, {0});
    else if (lt == kDataTypeTime)
        set = Set({11}, {0});
    else if (lt == kDataTypeTimestamp)
        set = Set({10, 12}, {0});
    else if (lt == kDataTypeIntervalYearMonth && ls != 6)
        set = Set({5, 6, 7, 13}, {0, ls});
    else if (lt == kDataTypeIntervalYearMonth)
        set = Set({13}, {6});
    else if (dtSingle)
        set = Set({5, 6, 7, 14}, {0, ls});
    else if (lt == kDataTypeIntervalDayTime)
        set = Set({14}, {ls});
    else
        return false;
    return true;
}

// ---- result types ----

int32_t ResultDataType(uint8_t code, int32_t lt, int32_t rt, int32_t ls, int32_t rs) {
    // Computes the type from the two operand types and, for dates and times, the interval fields.
    // A pair without a result gets the unknown type and raises nothing here. CompleteBinaryOp acts
    // on that only for an interval that is multiplied or divided.
    if (IsComparisonCode(code) || code == eopAnd || code == eopOr)
        return kDataTypeBoolean;
    const bool smallOrInt = lt == kDataTypeSmallInt || lt == kDataTypeInteger;
    const bool rSmallOrInt = rt == kDataTypeSmallInt || rt == kDataTypeInteger;
    // Integer, BigInt, Float and Decimal arithmetic shared by + - * and MOD.
    auto integerArith = [&](bool intervals) -> int32_t {
        // SmallInt and Integer together always give Integer, so even SmallInt + SmallInt is
        // widened. Any other number type on the right decides the result: Integer + BigInt is
        // BigInt, Integer + Float is Float. With BigInt on the left, whole numbers give BigInt.
        if (smallOrInt) {
            if (rSmallOrInt)
                return kDataTypeInteger;
            if (rt == kDataTypeBigInt || rt == kDataTypeFloat || rt == kDataTypeDecimal)
                return rt;
        } else if (IsIntegerType(rt) || rt == kDataTypeFloat || rt == kDataTypeDecimal) {
            return IsIntegerType(rt) ? kDataTypeBigInt : rt;
        }
        // Only + and * pass true here, for an integer before an interval: 2 * Interval Day is an
        // interval. Subtracting an interval from a number has no result type.
        if (intervals && IsIntervalType(rt))
            return rt;
        return kDataTypeUnknown;
    };
    auto floatDecimal = [&]() -> int32_t {
        // Float wins over the other number types from either side, while Decimal keeps its type
        // next to whole numbers: Decimal + Integer is Decimal, Decimal + Float is Float.
        if (lt == kDataTypeFloat)
            return IsNumberType(rt) ? kDataTypeFloat : kDataTypeUnknown;
        if (IsIntegerType(rt) || rt == kDataTypeDecimal)
            return kDataTypeDecimal;
        return rt == kDataTypeFloat ? kDataTypeFloat : kDataTypeUnknown;
    };
    switch (code) {
        case eopAdd:
            if (lt == kDataTypeChar)
                return rt == kDataTypeChar ? kDataTypeChar
                                           : (rt == kDataTypeBlob ? kDataTypeBlob : 0);
            if (lt == kDataTypeByte)
                return rt == kDataTypeByte ? kDataTypeByte
                                           : (rt == kDataTypeBlob ? kDataTypeBlob : 0);
            if (lt == kDataTypeBlob)
                return rt >= kDataTypeChar && rt <= kDataTypeBlob ? kDataTypeBlob : 0;
            if (IsIntegerType(lt))
                return integerArith(true);
            if (lt == kDataTypeFloat || lt == kDataTypeDecimal)
                return floatDecimal();
            if (lt == kDataTypeDate) {
                // Whole days, months and years keep a Date a Date. An interval with any smaller
                // field adds a time of day, so Date + Interval Hour (64) is a Timestamp. The
                // mirrored case, interval + Date, follows the same rule further down through the
                // left sub-type.
                if (rt == kDataTypeIntervalYearMonth ||
                    (rt == kDataTypeIntervalDayTime && rs == 128))
                    return kDataTypeDate;
                return rt == kDataTypeIntervalDayTime ? kDataTypeTimestamp : 0;
            }
            if (lt == kDataTypeTime)
                return rt == kDataTypeIntervalDayTime && vodsub::IsTimeOnly(rs) ? kDataTypeTime : 0;
            if (lt == kDataTypeTimestamp)
                return IsIntervalType(rt) ? kDataTypeTimestamp : 0;
            if (lt == kDataTypeIntervalYearMonth) {
                if (IsIntegerType(rt) || rt == lt)
                    return lt;
                if (rt == kDataTypeDate)
                    return kDataTypeDate;
                return rt == kDataTypeTimestamp ? kDataTypeTimestamp : 0;
            }
            if (lt == kDataTypeIntervalDayTime) {
                if (IsIntegerType(rt) || rt == lt)
                    return lt;
                if (rt == kDataTypeDate)
                    return ls == 128 ? kDataTypeDate : kDataTypeTimestamp;
                if (rt == kDataTypeTime)
                    return vodsub::IsTimeOnly(ls) ? kDataTypeTime : 0;
                return rt == kDataTypeTimestamp ? kDataTypeTimestamp : 0;
            }
            return 0;
        case eopSubtract:
            if (IsIntegerType(lt))
                return integerArith(false);
            if (lt == kDataTypeFloat || lt == kDataTypeDecimal)
                return floatDecimal();
            if (lt == kDataTypeDate) {
                // Two dates give a day-time interval, for which ResultSubType picks the field Day.
                // A Date less an interval stays a Date, which holds because RightSet lets no
                // smaller field than Day through.
                if (rt == kDataTypeDate)
                    return kDataTypeIntervalDayTime;
                return rt == kDataTypeIntervalYearMonth ||
                               (rt == kDataTypeIntervalDayTime && rs == 128)
                           ? kDataTypeDate
                           : 0;
            }
            if (lt == kDataTypeTime) {
                if (rt == kDataTypeTime)
                    return kDataTypeIntervalDayTime;
                return rt == kDataTypeIntervalDayTime ? kDataTypeTime : 0;
            }
            if (lt == kDataTypeTimestamp) {
                if (rt == kDataTypeDate || rt == kDataTypeTimestamp)
                    return kDataTypeIntervalDayTime;
                return IsIntervalType(rt) ? kDataTypeTimestamp : 0;
            }
            if (IsIntervalType(lt))
                return IsIntegerType(rt) || rt == lt ? lt : 0;
            return 0;
        case eopMultiply:
            if (IsIntegerType(lt))
                return integerArith(true);
            if (lt == kDataTypeFloat || lt == kDataTypeDecimal)
                return floatDecimal();
            return IsIntervalType(lt) && IsIntegerType(rt) ? lt : 0;
        case eopDivide:
            if (IsIntegerType(lt)) {
                // Dividing two whole numbers gives a Float, so the quotient of 7 / 2 is not typed
                // as an integer.
                if (IsIntegerType(rt) || rt == kDataTypeFloat)
                    return kDataTypeFloat;
                return rt == kDataTypeDecimal ? kDataTypeDecimal : 0;
            }
            if (lt == kDataTypeFloat || lt == kDataTypeDecimal)
                return floatDecimal();
            return IsIntervalType(lt) && IsIntegerType(rt) ? lt : 0;
        case eopModulus:
            // SmallInt and Integer share one result as in the other arithmetic: SmallInt MOD
            // SmallInt is Integer, and a BigInt on either side gives BigInt.
            if (smallOrInt)
                return rSmallOrInt ? kDataTypeInteger : (rt == kDataTypeBigInt ? rt : 0);
            if (lt == kDataTypeBigInt)
                return IsIntegerType(rt) ? kDataTypeBigInt : 0;
            // The remainder of an interval by a count or by an interval of
            // its own kind is an interval.
            return IsIntervalType(lt) && (IsIntegerType(rt) || rt == lt) ? lt : 0;
        default:
            return 0;
    }
}

// Fills the gaps of a day-time unit mask, so that the union of two
// intervals (Day with Second) is a valid qualifier (Day To Second).
int32_t NormalizeIntervalSubType(int32_t dataType, int32_t subType) {
    // Year is 4 and Month 2, so their union 6 is already the valid Year To Month and nothing has
    // to be filled; other bits are dropped.
    if (dataType == kDataTypeIntervalYearMonth)
        return subType & 6;
    // Finds the highest and the lowest field that is set and then sets each bit between them. Day
    // with Second is 128 | 16 = 144: high is 128, low is 16, and the result is 16 + 32 + 64 + 128
    // = 240, Day To Second. With no field set, high ends at 0, the filling loop does not run and
    // the result is 0.
    int32_t high = 128;
    while (high && !(subType & high))
        high >>= 1;
    int32_t low = 8;
    while (low <= 128 && !(subType & low))
        low <<= 1;
    int32_t result = 0;
    for (int32_t bit = low; bit <= high && bit; bit <<= 1)
        result |= bit;
    return result;
}

int32_t ResultSubType(uint8_t code, const TVODExprToken& left, const TVODExprToken& right,
                      int32_t resultType) {
    // Runs after ResultDataType, whose answer decides in the final switch how the collected
    // sub-type is read. A sub-type gathered here that does not fit the result type is dropped
    // there.
    const int32_t lt = left.DataType;
    const int32_t rt = right.DataType;
    int32_t sub = 0;
    // The AND keeps a sub-type both texts share and clears it otherwise: Char with Char is 130,
    // Char with VarChar is 130 & 0 = 0. Two intervals are united with OR, to be filled up later.
    // The differences have fixed fields: 128 is Day for dates, 120 is Hour To MSecond for times,
    // and 248 is Day To MSecond once a Timestamp is involved.
    if (code == eopAdd && (lt == kDataTypeChar || lt == kDataTypeByte))
        sub = rt == kDataTypeBlob ? right.SubType : (left.SubType & right.SubType);
    else if (code == eopAdd && lt == kDataTypeBlob)
        sub = left.SubType;
    else if ((code == eopAdd || code == eopMultiply) && IsIntegerType(lt))
        sub = IsIntervalType(rt) ? right.SubType : 0;
    else if ((code == eopAdd || code == eopSubtract || code == eopMultiply || code == eopDivide ||
              code == eopModulus) &&
             IsIntervalType(lt))
        sub = IsIntervalType(rt) ? (left.SubType | right.SubType) : left.SubType;
    else if (code == eopSubtract && lt == kDataTypeDate && rt == kDataTypeDate)
        sub = 128;
    else if (code == eopSubtract && lt == kDataTypeTime && rt == kDataTypeTime)
        sub = 120;
    else if (code == eopSubtract && lt == kDataTypeTimestamp &&
             (rt == kDataTypeDate || rt == kDataTypeTimestamp))
        sub = 248;
    // Only the sub-types that the result type can have survive.
    switch (resultType) {
        case kDataTypeChar:
        case kDataTypeByte:
            // Concatenating two GUIDs gives no GUID; fixed stays fixed.
            return sub == kSubTypeFixed ? kSubTypeFixed : kSubTypeVariable;
        case kDataTypeBlob:
            return sub == kSubTypeCLOB ? kSubTypeCLOB : kSubTypeBLOB;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            return NormalizeIntervalSubType(resultType, sub);
        default:
            return 0;
    }
}

// Gives a NULL constant operand the other operand's type for the operand
// checks and takes it back afterwards, also when a check raises.
class TNullBorrow {
public:
    // The pointers are set only for operands that are NULL constants, and only while borrowing is
    // active. If both are NULL there is no type to lend, so neither copies from the other.
    TNullBorrow(bool active, TVODExprToken& left, TVODExprToken& right)
        : left_(active && left.IsNullConstant() ? &left : nullptr),
          right_(active && right.IsNullConstant() ? &right : nullptr) {
        if (left_ && !right_)
            left_->CopyDataType(right);
        else if (right_ && !left_)
            right_->CopyDataType(left);
    }
    // Runs on each way out of the scope, an exception included, so the lent type does not stay in
    // the token tree. Data type and sub-type go back to unknown and 0.
    ~TNullBorrow() {
        for (TVODExprToken* token : {left_, right_})
            if (token) {
                token->DataType = kDataTypeUnknown;
                token->SubType = 0;
            }
    }

private:
    // Not owned: the tokens belong to the expression and must outlive this object, which is why it
    // is used as a local of CheckOperandPair.
    TVODExprToken* left_;
    TVODExprToken* right_;
};

}  // namespace

// ---- fixed checks --------------------------------------------------------------------------

void TVODExprValidater::CheckCharOrClob(const TVODExprToken& token) {
    CheckType(token, TextOrClob(token));
}

void TVODExprValidater::CheckTextOrLob(const TVODExprToken& token) {
    CheckType(token, Set({1, 3}, {0, 130, 140, 150}));
}

void TVODExprValidater::CheckBooleanOrInteger(const TVODExprToken& token) {
    CheckType(token, Set({4, 5, 6, 7}, {0}));
}

void TVODExprValidater::CheckNumeric(const TVODExprToken& token) {
    CheckType(token, Number());
}

void TVODExprValidater::CheckNumericOrInterval(const TVODExprToken& token) {
    CheckType(token, Set({5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::AllIntervals()));
}

void TVODExprValidater::CheckNumericTemporal(const TVODExprToken& token) {
    CheckType(token, Set({5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {0}, vodsub::AllIntervals()));
}

void TVODExprValidater::CheckInteger(const TVODExprToken& token) {
    CheckType(token, Integer());
}

void TVODExprValidater::CheckDate(const TVODExprToken& token) {
    CheckType(token, Set({10}, {0}));
}

void TVODExprValidater::CheckTime(const TVODExprToken& token) {
    CheckType(token, Set({11}, {0}));
}

// ---- binary operators ---------------------------------------------------------------------------

void TVODExprValidater::ValidateBinaryOp(TVODExprToken& token) {
    // An operator whose left operand is no binary operator (a column
    // compared with a value) is a chain of one, with no list to make. Its
    // shape is read before its operands are validated, as the chain's is
    // below: validating an operand may put a new node in its place.
    if (const TVODExprToken* left = token.Left(); !left || left->Kind != etkBinaryOp) {
        ValidateToken(token.Left());
        ValidateToken(token.Right());
        CompleteBinaryOp(token);
        return;
    }
    // A left-leaning chain (a + b + c + ...) is validated from its deepest
    // operator up, in a loop, so the stack does not grow with the chain.
    const std::vector<TVODExprToken*> spine = BinaryOperatorSpine(&token);
    // For a + b + c the spine holds the outer + first and a + b last. The order of work is a, b, a
    // + b, c and then the whole, so each operator finds its left operand already typed. The right
    // operands still go through ValidateToken and may recurse.
    ValidateToken(spine.back()->Left());
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        ValidateToken((*it)->Right());
        CompleteBinaryOp(**it);
    }
}

// Finishes one operator whose operands are validated. The operands are read from the token again
// here, because validation may have replaced their nodes.
void TVODExprValidater::CompleteBinaryOp(TVODExprToken& token) {
    TVODExprToken* left = token.Left();
    TVODExprToken* right = token.Right();
    if (!left || !right)
        return;
    CheckNotArray(*left);
    CheckNotArray(*right);
    // This operator already carries the interval type it was declared with. It returns before
    // SetOperatorResult, which would overwrite that type.
    if (token.Code == eopIntervalDifference) {
        CheckIntervalDifference(token);
        return;
    }
    // The borrowed type of a NULL operand is gone again once this call returns. SetOperatorResult
    // therefore sees NULL with the unknown type, although the operand check treated it like its
    // neighbour.
    CheckOperandPair(token.Code, *left, *right);
    SetOperatorResult(token, token.Code, *left, *right);
    // A pair the operator has no result type for cannot be computed: an
    // interval is multiplied and divided by whole numbers only.
    const bool arithmetic = token.Code == eopMultiply || token.Code == eopDivide;
    // Catches for example Interval Day * Interval Day, which RightSet lets pass but which has no
    // result type. Checking the right operand against the whole numbers alone makes the message
    // name them.
    if (arithmetic && token.DataType == kDataTypeUnknown && IsIntervalType(left->DataType))
        CheckType(*right, TVODTypeSet({kDataTypeSmallInt, kDataTypeInteger, kDataTypeBigInt}, {0}));
}

// Checks one pair of operands without setting a result, so BETWEEN and IN can use it too for each
// of their items. Operands must be validated before the call. Row values are taken apart and each
// pair of members comes back here, where it gets its own NULL borrowing and parameter typing.
void TVODExprValidater::CheckOperandPair(uint8_t code, TVODExprToken& left, TVODExprToken& right) {
    TNullBorrow borrow(!StandardNullBehavior, left, right);
    if (IsComparisonCode(code) && (IsRowValue(left) || IsRowValue(right))) {
        if (!IsRowValue(left))
            RaiseExpected(left, "row value");
        if (!IsRowValue(right))
            RaiseExpected(right, "row value");
        // The comparison reads members of two row values; a sub-query's row
        // is not one of them, so the form is refused rather than answered
        // wrongly.
        if (left.Kind == etkQuery)
            RaiseInvalidExpression(left, "a row value cannot be compared with a sub-query");
        if (right.Kind == etkQuery)
            RaiseInvalidExpression(right, "a row value cannot be compared with a sub-query");
        // Members are compared by position and their numbers must agree: (a, b) = (1, 2, 3) is
        // refused before a single member is checked. A missing member on either side is passed
        // over.
        const std::vector<TVODExprToken*> a = RowMembers(left);
        const std::vector<TVODExprToken*> b = RowMembers(right);
        if (a.size() != b.size())
            RaiseInvalidExpression(right, "invalid number of row value members specified");
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] && b[i])
                CheckOperandPair(code, *a[i], *b[i]);
        return;
    }
    CheckNotRowValue(left);
    CheckNotRowValue(right);
    // From here on each operand has to be a single value, so a sub-query may show only one column.
    // Hidden select items are not counted.
    if (left.Kind == etkQuery && VisibleSelectCount(left) > 1)
        RaiseInvalidExpression(left, "row values not allowed");
    if (right.Kind == etkQuery && VisibleSelectCount(right) > 1)
        RaiseInvalidExpression(right, "row values not allowed");
    if (code != eopModulus) {
        // A parameter takes its type from the operand opposite, so a = ? gives it the type of a.
        // This has to happen before CheckOperandTypes, which reads that type. With a parameter on
        // both sides neither can supply one.
        const bool leftParam = IsDynamicParam(&left);
        const bool rightParam = IsDynamicParam(&right);
        if (leftParam && rightParam)
            RaiseInvalidExpression(left, kCannotInfer);
        if (leftParam)
            TypeDynamicParam(left, right);
        else if (rightParam)
            TypeDynamicParam(right, left);
    }
    CheckOperandTypes(code, left, right);
}

void TVODExprValidater::CheckOperandTypes(uint8_t code, TVODExprToken& left, TVODExprToken& right) {
    // The left operand is checked first because RightSet reads its type to choose the right-hand
    // set. For a pair wrong on both sides the message is therefore about the left one.
    CheckType(left, LeftSet(code));
    TVODTypeSet set;
    if (RightSet(code, left, right, set))
        CheckType(right, set);
}

void TVODExprValidater::CheckIntervalDifference(const TVODExprToken& token) {
    const int32_t declared = token.DataType;
    // Without a declared interval type there is nothing to hold the operands against.
    if (!IsIntervalType(declared))
        return;
    const TVODExprToken& left = *token.Left();
    const TVODExprToken& right = *token.Right();
    // Tells whether the declared interval counts years, months or days. Such a difference needs
    // calendar dates, so the branch below admits Date and Timestamp but no Time. A Date on the
    // left then asks for a Date on the right.
    const bool withDay =
        declared == kDataTypeIntervalYearMonth || !vodsub::IsTimeOnly(token.SubType);
    if (withDay) {
        CheckType(left, Set({10, 12}, {0}));
        CheckType(right, left.DataType == kDataTypeDate ? Set({10}, {0}) : Set({10, 12}, {0}));
        return;
    }
    CheckType(left, Set({10, 11, 12}, {0}));
    // With only time fields declared, a Time may be subtracted from a Time. The right side follows
    // the left, so Date pairs with Date and Time with Time.
    if (left.DataType == kDataTypeDate)
        CheckType(right, Set({10}, {0}));
    else if (left.DataType == kDataTypeTime)
        CheckType(right, Set({11}, {0}));
    else
        CheckType(right, Set({10, 11, 12}, {0}));
}

void TVODExprValidater::SetOperatorResult(TVODExprToken& token, uint8_t code,
                                          const TVODExprToken& left, const TVODExprToken& right) {
    // The type comes first, since the sub-type, length, scale and collation that follow all depend
    // on it.
    const int32_t type =
        ResultDataType(code, left.DataType, right.DataType, left.SubType, right.SubType);
    const int32_t sub = ResultSubType(code, left, right, type);
    uint32_t collation = 0;
    // Joined text takes the collation of its left operand. The final call drops it again unless
    // the result really is Char or CLOB.
    if (code == eopAdd && (left.DataType == kDataTypeChar || IsClob(left)))
        collation = left.Collation;
    int32_t length = 0;
    int32_t scale = 0;
    const auto stringLike = [](const TVODExprToken& t) {
        return t.DataType == kDataTypeChar || t.DataType == kDataTypeByte ||
               t.DataType == kDataTypeBlob;
    };
    // Concatenation adds the lengths, so VarChar(10) + VarChar(20) gets 30. A Decimal result takes
    // the larger of the two scales, whichever operator made it: scales 2 and 4 give 4.
    if (code == eopAdd && stringLike(left) && stringLike(right))
        length = left.Length + right.Length;
    else if (type == kDataTypeChar)
        length = std::max(left.Length, right.Length);
    else if (type == kDataTypeDecimal)
        scale = std::max(left.Scale, right.Scale);
    // Clears the sum made above: a result of BLOB type carries no declared length.
    if (type == kDataTypeBlob)
        length = 0;
    SetType(
        token, type, sub, length, scale,
        type == kDataTypeChar || (type == kDataTypeBlob && sub == kSubTypeCLOB) ? collation : 0);
}

// ---- unary operators --------------------------------------------------------------------------

void TVODExprValidater::ValidateUnaryOp(TVODExprToken& token) {
    ValidateToken(token.Left());
    // Read after the validation, which may have put a new node in the operand's place.
    TVODExprToken* operand = token.Left();
    if (!operand)
        return;
    CheckNotRowValue(*operand);
    CheckNotArray(*operand);
    if (token.Code == eopMinus) {
        // A minus fits numbers and intervals alike, so it cannot settle the type of a parameter.
        // NOT below can, because it takes nothing but a Boolean.
        if (IsDynamicParam(operand))
            RaiseInvalidExpression(*operand, kCannotInfer);
        CheckType(*operand, Set({5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::AllIntervals()));
        // Negation keeps the operand's type, sub-type, length and scale unchanged.
        SetType(token, operand->DataType, operand->SubType, operand->Length, operand->Scale, 0);
        return;
    }
    if (IsDynamicParam(operand))
        TypeDynamicParam(*operand, kDataTypeBoolean);
    CheckType(*operand, Set({4}, {0}));
    SetType(token, kDataTypeBoolean, 0, operand->Length, operand->Scale, 0);
}

// ---- predicates ---------------------------------------------------------------------------------

void TVODExprValidater::ValidateExtendedOp(TVODExprToken& token) {
    switch (token.Code) {
        case exoBetween:
        case exoNotBetween:
        case exoIn:
        case exoNotIn: {
            // All items are validated before a type is looked for, since an item is only useful as
            // a model once its own type is known.
            for (int32_t i = 0; i < token.ItemCount(); ++i) {
                ValidateToken(token.Item(i));
                if (token.Item(i))
                    CheckNotArray(*token.Item(i));
            }
            // The first item that is no parameter lends its type to the parameters, wherever they
            // stand. In ? BETWEEN 1 AND 5 the constant 1 types the tested operand. If every item
            // is a parameter, the first of them is reported.
            TVODExprToken* typed = nullptr;
            for (int32_t i = 0; i < token.ItemCount() && !typed; ++i)
                if (token.Item(i) && !IsDynamicParam(token.Item(i)))
                    typed = token.Item(i);
            for (int32_t i = 0; i < token.ItemCount(); ++i) {
                TVODExprToken* item = token.Item(i);
                if (!item || !IsDynamicParam(item))
                    continue;
                if (!typed)
                    RaiseInvalidExpression(*item, kCannotInfer);
                TypeDynamicParam(*item, *typed);
            }
            TVODExprToken* first = token.Item(0);
            // Each further item is checked against item 0 under the rules for =, and this holds
            // for the bounds of BETWEEN as well. Because CheckOperandPair handles rows, (a, b) IN
            // ((1, 2), (3, 4)) is checked member by member.
            for (int32_t i = 1; first && i < token.ItemCount(); ++i)
                if (TVODExprToken* item = token.Item(i))
                    CheckOperandPair(eopEqual, *first, *item);
            break;
        }
        case exoLike:
        case exoNotLike: {
            TVODExprToken* value = token.Item(0);
            TVODExprToken* pattern = token.Item(1);
            if (!value || !pattern)
                return;
            for (TVODExprToken* operand : {value, pattern}) {
                ValidateToken(operand);
                CheckNotRowValue(*operand);
                CheckNotArray(*operand);
            }
            const bool valueParam = IsDynamicParam(value);
            const bool patternParam = IsDynamicParam(pattern);
            if (valueParam && patternParam)
                RaiseInvalidExpression(*value, kCannotInfer);
            // A pattern parameter takes the type of the value, while a value parameter becomes
            // Char whatever the pattern is. Both have to be typed before the text checks below.
            if (patternParam)
                TypeDynamicParam(*pattern, *value);
            if (valueParam)
                TypeDynamicParam(*value, kDataTypeChar);
            CheckCharOrClob(*value);
            CheckCharOrClob(*pattern);
            // The escape must be a constant of at most one character. An empty one passes this
            // test.
            if (TVODExprToken* escape = token.Item(2)) {
                CheckKind(*escape, {etkConstant});
                CheckCharOrClob(*escape);
                if (TextLength(escape->Text) > 1)
                    RaiseInvalidExpression(*escape, "only a single character allowed");
            }
            break;
        }
        case exoIsNull:
        case exoIsNotNull:
            ValidateToken(token.Item(0));
            if (token.Item(0))
                CheckNotArray(*token.Item(0));
            return;
        case exoContains:
        case exoContainsAny:
        case exoNotContains:
        case exoNotContainsAny: {
            TVODExprToken* column = token.Item(0);
            TVODExprToken* search = token.Item(1);
            if (!column || !search)
                return;
            for (TVODExprToken* operand : {column, search}) {
                ValidateToken(operand);
                CheckNotRowValue(*operand);
                CheckNotArray(*operand);
            }
            // Only the search side can be a parameter and becomes Char; the other side has to be a
            // column, as the kind check after this demands.
            if (IsDynamicParam(search))
                TypeDynamicParam(*search, kDataTypeChar);
            CheckKind(*column, {etkColumnRef});
            CheckCharOrClob(*column);
            CheckCharOrClob(*search);
            SetType(token, kDataTypeBoolean, 0, 0, 0, 0);
            // The last condition, reached only once the operand is known to be a text column.
            if (!HasTextIndex(*column))
                RaiseInvalidExpression(*column,
                                       "CONTAINS or DOES NOT CONTAIN can only be used with a "
                                       "text-indexed column with a matching collation");
            return;
        }
        default:
            return;
    }
    SetType(token, kDataTypeBoolean, 0, 0, 0, 0);
}

// ---- assignment
// ----------------------------------------------------------------------------------

TVODTypeSet TVODExprValidater::GetAssignableTypes(int32_t dataType, int32_t subType,
                                                  const TVODExprToken& value) {
    // The sets of the plain types are fixed: constants of the program, not
    // built for every value a statement assigns (a VALUES list of many rows
    // checks each) nor at the first.
    static constexpr TVODTypeSet kAll = [] {
        // Admits all types and sub-types. It is returned for a target of unknown type, which thus
        // accepts whatever it is given.
        TVODTypeSet all;
        all.Kinds.set();
        all.SubTypes.set();
        return all;
    }();
    static constexpr TVODTypeSet kTextBlob = Set({0, 3}, {150});
    static constexpr TVODTypeSet kText = Set({0, 1}, {0, 130, 140});
    static constexpr TVODTypeSet kBytesBlob = Set({0, 3}, {0});
    static constexpr TVODTypeSet kBytes = Set({0, 2}, {0, 130, 140});
    static constexpr TVODTypeSet kBoolean = Set({0, 4, 5, 6, 7}, {0});
    static constexpr TVODTypeSet kWhole =
        Set({0, 5, 6, 7, 8, 9, 13, 14}, {0}, vodsub::SingleField());
    static constexpr TVODTypeSet kFraction = Set({0, 5, 6, 7, 8, 9}, {0});
    static constexpr TVODTypeSet kDate = Set({0, 10}, {0});
    static constexpr TVODTypeSet kTime = Set({0, 11}, {0});
    static constexpr TVODTypeSet kTimestamp = Set({0, 10, 12}, {0});
    static constexpr TVODTypeSet kNone = Set({0}, {0});
    // A BLOB value is held against the BLOB set with the target's kind of content, so that a
    // message names CLOB for text targets and BLOB for byte targets. Type 0 is part of every set
    // below, which lets NULL be assigned to a target of any type.
    const bool blobValue = value.DataType == kDataTypeBlob;
    // Some rules work in one direction only. A whole-number target takes Float and Decimal values,
    // a Boolean takes integers but no integer takes a Boolean, and a Timestamp takes a Date but a
    // Date takes no Timestamp.
    switch (dataType) {
        case kDataTypeUnknown:
            return kAll;
        case kDataTypeChar:
            return blobValue ? kTextBlob : kText;
        case kDataTypeByte:
            return blobValue ? kBytesBlob : kBytes;
        case kDataTypeBlob:
            if (subType == kSubTypeCLOB)
                return blobValue ? kTextBlob : kText;
            return blobValue ? kBytesBlob : kBytes;
        case kDataTypeBoolean:
            return kBoolean;
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
            return kWhole;
        case kDataTypeFloat:
        case kDataTypeDecimal:
            return kFraction;
        case kDataTypeDate:
            return kDate;
        case kDataTypeTime:
            return kTime;
        case kDataTypeTimestamp:
            return kTimestamp;
        case kDataTypeIntervalYearMonth:
            // Year To Month takes each interval of its family but no plain integer, because the
            // unit would be unclear. A single Year or Month takes an integer or an interval of the
            // same field.
            if (subType == 6)
                return Set({0, 13}, {0, 2, 4, 6});
            return Set({0, 5, 6, 7, 13}, {0, subType});
        case kDataTypeIntervalDayTime:
            if (vodsub::IsSingleField(subType))
                return Set({0, 5, 6, 7, 14}, {0, subType});
            // An interval range accepts intervals that begin with the same highest field. The
            // tests must run from the highest bit down: Day To Second is 240 and contains the bits
            // 64 and 32 too, so testing 64 first would treat it as a range starting at the hour.
            if (subType & 128)
                return Set({0, 14}, {0}, vodsub::WithDay());
            if (subType & 64)
                return Set({0, 14}, {0, 64, 96, 112, 120});
            if (subType & 32)
                return Set({0, 14}, {0, 32, 48, 56});
            return Set({0, 14}, {0, 16, 24});
        default:
            return kNone;
    }
}

void TVODExprValidater::CheckAssignable(TVODExprToken& value, const TVODExprToken& target) {
    // Checks that the value may be stored in the target, for INSERT, UPDATE and the alternatives
    // of an expression. A row fits only a row with as many members, which are then checked one by
    // one in order, so (a, b) = (1, 2) checks 1 for a and 2 for b.
    const bool targetRow = IsRowValue(target);
    const bool valueRow = IsRowValue(value);
    if (targetRow || valueRow) {
        if (!valueRow)
            RaiseExpected(value, "row value");
        if (!targetRow)
            RaiseExpected(value, "expression");
        const std::vector<TVODExprToken*> values = RowMembers(value);
        const std::vector<TVODExprToken*> targets = RowMembers(target);
        if (values.size() != targets.size())
            RaiseInvalidExpression(value, "invalid number of row value members specified");
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] && targets[i])
                CheckAssignable(*values[i], *targets[i]);
        return;
    }
    // A parameter first takes the type of its target, because the check after it needs a typed
    // value.
    if (IsDynamicParam(&value))
        TypeDynamicParam(value, target);
    CheckType(value, GetAssignableTypes(target.DataType, target.SubType, value));
}

// ---- alternatives
// ----------------------------------------------------------------------------------

void TVODExprValidater::CommonResultType(TVODExprToken& token, int32_t first) {
    // The first item that is neither NULL nor a parameter sets the type the others must fit. The
    // order of the items therefore matters: a Timestamp followed by a Date is accepted, a Date
    // followed by a Timestamp is not. Items before "first" are ignored throughout.
    TVODExprToken* picked = nullptr;
    for (int32_t i = first; i < token.ItemCount() && !picked; ++i) {
        TVODExprToken* item = token.Item(i);
        if (item && !item->IsNullConstant() && !IsDynamicParam(item))
            picked = item;
    }
    if (!picked) {
        // With nothing but NULLs and parameters no type can be found. A parameter is reported
        // first if there is one, otherwise the missing non-NULL result.
        for (int32_t i = first; i < token.ItemCount(); ++i)
            if (IsDynamicParam(token.Item(i)))
                RaiseInvalidExpression(*token.Item(i), kCannotInfer);
        const TVODExprToken* at = token.Item(first) ? token.Item(first) : &token;
        RaiseInvalidExpression(*at, "at least one of the result expressions must be non-NULL");
    }
    for (int32_t i = first; i < token.ItemCount(); ++i)
        if (TVODExprToken* item = token.Item(i); item && IsDynamicParam(item))
            TypeDynamicParam(*item, *picked);
    for (int32_t i = first; i < token.ItemCount(); ++i)
        if (TVODExprToken* item = token.Item(i))
            CheckAssignable(*item, *picked);
    SetType(token, picked->DataType, picked->SubType, picked->Length, picked->Scale,
            picked->Collation);
    // Widening comes last, when the items are known to fit. With a SmallInt, a Decimal and a Float
    // the result starts as SmallInt, becomes Decimal at the second item and Float at the third.
    for (int32_t i = first; i < token.ItemCount(); ++i)
        if (const TVODExprToken* item = token.Item(i))
            WidenResultType(token, *item);
}

void TVODExprValidater::WidenResultType(TVODExprToken& result, const TVODExprToken& other) {
    // Adjusts the result so that it can hold the other item as well, and never narrows it. It
    // expects a pair that CheckAssignable has passed; combinations without a rule here leave the
    // result as it is.
    const int32_t rt = result.DataType;
    const int32_t ot = other.DataType;
    auto takeOther = [&]() {
        SetType(result, other.DataType, other.SubType, other.Length, other.Scale, other.Collation);
    };
    switch (rt) {
        case kDataTypeChar:
            if (ot == kDataTypeChar) {
                // Mixing fixed and variable text gives variable text, and the longer length is
                // kept: Char(5) with VarChar(20) becomes VarChar(20). A CLOB among the items
                // replaces the type altogether.
                if (result.SubType != kSubTypeVariable && other.SubType == kSubTypeVariable)
                    result.SubType = kSubTypeVariable;
                result.Length = std::max(result.Length, other.Length);
            } else if (IsClob(other)) {
                takeOther();
            }
            break;
        case kDataTypeByte:
            if (ot == kDataTypeByte)
                result.Length = std::max(result.Length, other.Length);
            else if (ot == kDataTypeBlob)
                takeOther();
            break;
        case kDataTypeSmallInt:
            // A range test on the type order, so each number type gives way to the ones above it
            // up to Decimal. An interval lies beyond that bound: a SmallInt next to an Interval
            // Day stays SmallInt.
            if (ot >= kDataTypeInteger && ot <= kDataTypeDecimal)
                takeOther();
            break;
        case kDataTypeInteger:
            if (ot >= kDataTypeBigInt && ot <= kDataTypeDecimal)
                takeOther();
            break;
        case kDataTypeBigInt:
            if (ot == kDataTypeFloat || ot == kDataTypeDecimal)
                takeOther();
            break;
        case kDataTypeDecimal:
            // Float outranks Decimal although its type number is lower, so this case is written
            // out. The scale is dropped with the Decimal type; otherwise the larger scale is kept.
            if (ot == kDataTypeFloat)
                SetType(result, kDataTypeFloat, 0, 0, 0, 0);
            else
                result.Scale = std::max(result.Scale, other.Scale);
            break;
        default:
            break;
    }
}

// ---- CAST and type declarations -----------------------------------------------------------------

void TVODExprValidater::CheckCast(const TVODExprToken& source, const TVODExprToken& target) {
    // Applies to each target and refuses a source whose type is unknown. Targets without a case
    // below, such as text, bytes and BLOB, need no more than this. In the narrower sets the
    // sub-types 0 and 130 admit variable and fixed text or bytes but no GUID (140).
    CheckType(source, AnyKnown(true));
    const int32_t sub = target.SubType;
    switch (target.DataType) {
        case kDataTypeBoolean:
        case kDataTypeFloat:
        case kDataTypeDecimal:
            CheckType(source, Set({1, 2, 4, 5, 6, 7, 8, 9}, {0, 130}));
            break;
        case kDataTypeSmallInt:
        case kDataTypeInteger:
        case kDataTypeBigInt:
            CheckType(source,
                      Set({1, 2, 4, 5, 6, 7, 8, 9, 13, 14}, {0, 130}, vodsub::SingleField()));
            break;
        case kDataTypeDate:
            CheckType(source, Set({1, 2, 10, 12}, {0, 130}));
            break;
        case kDataTypeTime:
            CheckType(source, Set({1, 2, 11, 12}, {0, 130}));
            break;
        case kDataTypeTimestamp:
            CheckType(source, Set({1, 2, 10, 11, 12}, {0, 130}));
            break;
        case kDataTypeIntervalYearMonth:
            // As in assignments, an integer converts to an interval of one field only, where its
            // unit is clear. Intervals of the same family convert to each other whatever their
            // fields.
            if (sub == 6)
                CheckType(source, Set({1, 2, 13}, {0, 130, 2, 4, 6}));
            else
                CheckType(source, Set({1, 2, 5, 6, 7, 13}, {0, 130, 2, 4, 6}));
            break;
        case kDataTypeIntervalDayTime:
            if (vodsub::IsSingleField(sub))
                CheckType(source, Set({1, 2, 5, 6, 7, 14}, {0, 130}, vodsub::DayTime()));
            else
                CheckType(source, Set({1, 2, 14}, {0, 130}, vodsub::DayTime()));
            break;
        default:
            break;
    }
}

namespace {
// The longest declared length of a string type: what a value's length and
// its length prefix can count. Values allocate only what they hold, so a
// long declaration costs nothing by itself.
constexpr int32_t kMaxDeclaredLength = INT32_MAX - kLongLengthPrefix;
}  // namespace

void TVODExprValidater::CheckTypeDeclaration(TVODExprToken& typeToken) {
    // Checks a written type and also completes it: length, scale and collation are stored in the
    // type token itself. CheckColumnDefinition copies the type afterwards and depends on that.
    const int32_t dataType = typeToken.DataType;
    if (dataType <= kDataTypeUnknown || dataType > kDataTypeIntervalDayTime)
        RaiseInvalidExpression(typeToken, "an invalid or unknown data type was specified");
    // A number item (length or scale): an integer constant; -1 for one
    // beyond 32 bits.
    auto numberItem = [this](TVODExprToken& item) {
        CheckKind(item, {etkConstant});
        CheckInteger(item);
        int64_t number = 0;
        // Returning -1 lets the callers use their normal range test for a number that does not
        // fit: both the length and the scale refuse negative values.
        if (!TryTextToInt64(item.Text, number) || number < INT32_MIN || number > INT32_MAX)
            return -1;
        return static_cast<int32_t>(number);
    };
    auto lengthItem = [&]() {
        TVODExprToken* item = typeToken.Item(0);
        if (!item)
            return;
        const int32_t length = numberItem(*item);
        // A written length must be at least 1. A length that was left out does not get this far,
        // and the token keeps the one it has.
        if (length <= 0 || length > kMaxDeclaredLength)
            RaiseInvalidExpression(*item, "an invalid length was specified");
        typeToken.SetLength(length);
    };
    auto collationItem = [&]() {
        // The collation name is nested in a clause, and either may be absent. ResolveObjectName
        // runs first because the Collation read from the name afterwards is its result.
        TVODExprToken* clause = typeToken.Item(1);
        TVODExprToken* name = clause ? clause->Item(0) : nullptr;
        if (!name)
            return;
        ResolveObjectName(*name, etkCollationName);
        typeToken.Collation = name->Collation;
    };
    switch (dataType) {
        case kDataTypeChar:
            // A GUID has a fixed length, so a length item is not even looked at. The collation
            // still applies to the text form.
            if (typeToken.SubType == kSubTypeGUID)
                typeToken.SetLength(kCharGUIDLength);
            else
                lengthItem();
            collationItem();
            break;
        case kDataTypeByte:
            if (typeToken.SubType == kSubTypeGUID)
                typeToken.SetLength(kByteGUIDLength);
            else
                lengthItem();
            break;
        case kDataTypeBlob:
            if (typeToken.SubType == kSubTypeCLOB)
                collationItem();
            break;
        case kDataTypeDecimal:
            // The scale is item 1 of a Decimal, the position that holds the collation clause of a
            // text type. Scales 0 to 4 pass, 5 is refused.
            if (TVODExprToken* item = typeToken.Item(1)) {
                const int32_t scale = numberItem(*item);
                if (scale < 0)
                    RaiseInvalidExpression(*item, "an invalid scale was specified");
                // The scale setter would leave a larger scale unset (0):
                // refuse it rather than drop the decimals it asks for.
                if (scale > kMaxDecimalScale)
                    RaiseInvalidExpression(*item, "the scale is above the maximum of 4");
                typeToken.SetScale(scale);
            }
            break;
        default:
            break;
    }
}
