// The checks of the built-in functions, one handler per function code:
// each validates the arguments, gives "?" arguments their default type,
// checks the argument types and sets the result type of the call. Codes
// that the parser types completely have no handler.

#include <limits>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_valid.h"
#include "engine/sql/vodexpr_valid_util.h"

using namespace vodvalid;

namespace {

// Sets only type and subtype and zeroes length, scale and collation, so nothing of the arguments
// carries over. Handlers whose result has a fixed type use it; those whose result follows an
// argument use SetResultOf.
void SetResult(TVODExprToken& token, int32_t dataType, int32_t subType = 0) {
    SetType(token, dataType, subType, 0, 0, 0);
}

// Copies all five type attributes, so it overwrites any length or subtype set before it.
// Adjustments such as FixedToVariable or a computed Length have to come after this call.
void SetResultOf(TVODExprToken& token, const TVODExprToken& source) {
    SetType(token, source.DataType, source.SubType, source.Length, source.Scale, source.Collation);
}

// A string function can yield fewer or more characters than its source, so a fixed CHAR result is
// turned into the variable subtype. Other types, a CLOB among them, pass unchanged.
void FixedToVariable(TVODExprToken& token) {
    if (token.DataType == kDataTypeChar && token.SubType != kSubTypeVariable)
        token.SubType = kSubTypeVariable;
}

// Brings a 64-bit length into the range of the 32-bit Length field: -3 becomes 0, and 3000000000
// becomes 2147483647.
int32_t ClampLength(int64_t value) {
    if (value < 0)
        return 0;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// The value of an integer constant argument, or -1 when the argument is
// no constant.
int64_t ConstantCount(const TVODExprToken* token) {
    // A null token is allowed, so a handler can pass an optional argument without testing it
    // first. Constant text that does not parse as an integer also gives -1. Callers use the result
    // only when it is 0 or more, which puts a negative constant on the same path as an unknown
    // count.
    if (!token || token->Kind != etkConstant)
        return -1;
    int64_t value = 0;
    if (!TryTextToInt64(token->Text, value))
        return -1;
    return value;
}

// Gives the argument types that each EXTRACT code accepts: the first list holds data types, the
// second the subtypes allowed with them. FnExtract checks its argument against the result.
TVODTypeSet ExtractSet(uint8_t code) {
    TVODTypeSet set;
    switch (code) {
        case efnExtractDay:
            set = TVODTypeSet({10, 12, 14}, {0});
            // The day subtypes come from the shared WithDay list and are added to subtype 0, where
            // the other cases spell their subtypes out.
            set.AddSubTypes(vodsub::WithDay());
            break;
        case efnExtractDayOfWeek:
        case efnExtractDayOfYear:
        case efnExtractWeek:
            set = TVODTypeSet({10, 12}, {0});
            break;
        case efnExtractHour:
            set = TVODTypeSet({11, 12, 14}, {0, 64, 96, 112, 120, 192, 224, 240, 248});
            break;
        case efnExtractMinute:
            set = TVODTypeSet({11, 12, 14}, {0, 32, 48, 56, 96, 112, 120, 224, 240, 248});
            break;
        case efnExtractMonth:
            set = TVODTypeSet({10, 12, 13}, {0, 2, 6});
            break;
        case efnExtractMSecond:
            set = TVODTypeSet({11, 12, 14}, {0, 8, 24, 56, 120, 248});
            break;
        case efnExtractSecond:
            set = TVODTypeSet({11, 12, 14}, {0, 16, 24, 48, 56, 112, 120, 240, 248});
            break;
        // Any code without a case of its own lands here too, so a new extract code needs its own
        // case or it is checked against the YEAR types.
        default:  // YEAR
            set = TVODTypeSet({10, 12, 13}, {0, 4, 6});
            break;
    }
    return set;
}

}  // namespace

// Fills the dispatch table that maps a function code to its handler. The index is the code minus
// efnFirst, so a code below efnFirst must not be listed. If a code is listed twice, the later call
// replaces the earlier handler.
void TVODExprValidater::InitFunctionHandlers() {
    auto set = [this](std::initializer_list<uint8_t> codes, FunctionHandler handler) {
        for (uint8_t code : codes)
            functionHandlers_[code - efnFirst] = handler;
    };
    set({efnAborted, efnLoadingUpdates}, &TVODExprValidater::FnNoArgBoolean);
    set({efnAbs}, &TVODExprValidater::FnAbs);
    set({efnAcos, efnAsin, efnAtan, efnCos, efnCot, efnDegrees, efnExp, efnLn, efnLog10, efnRadians,
         efnSin, efnSqrt, efnTan},
        &TVODExprValidater::FnFloatOfNumber);
    set({efnAtan2, efnPower}, &TVODExprValidater::FnTwoNumbers);
    set({efnAvg}, &TVODExprValidater::FnAvg);
    set({efnBof, efnColumnCount, efnEof, efnRowCount, efnSensitive}, &TVODExprValidater::FnCursor);
    set({efnCardinality}, &TVODExprValidater::FnCardinality);
    set({efnCaseConditions}, &TVODExprValidater::FnCaseConditions);
    set({efnCaseResults}, &TVODExprValidater::FnCaseResults);
    set({efnCast}, &TVODExprValidater::FnCast);
    set({efnCeiling, efnFloor}, &TVODExprValidater::FnCeilingFloor);
    set({efnCoalesce}, &TVODExprValidater::FnCoalesce);
    set({efnColumnName}, &TVODExprValidater::FnColumnName);
    set({efnConcat}, &TVODExprValidater::FnConcat);
    set({efnCount}, &TVODExprValidater::FnCount);
    set({efnExtractDay, efnExtractDayOfWeek, efnExtractDayOfYear, efnExtractHour, efnExtractMinute,
         efnExtractMonth, efnExtractMSecond, efnExtractSecond, efnExtractWeek, efnExtractYear},
        &TVODExprValidater::FnExtract);
    set({efnExists}, &TVODExprValidater::FnExists);
    set({efnCase}, &TVODExprValidater::FnCase);
    set({efnIfNull}, &TVODExprValidater::FnIfNull);
    set({efnIf}, &TVODExprValidater::FnIf);
    set({efnInTransaction}, &TVODExprValidater::FnInTransaction);
    set({efnLastIdentity}, &TVODExprValidater::FnLastIdentity);
    set({efnLeft, efnRight, efnRepeat}, &TVODExprValidater::FnLeftRightRepeat);
    set({efnLength}, &TVODExprValidater::FnLength);
    set({efnList}, &TVODExprValidater::FnList);
    set({efnLower, efnUpper}, &TVODExprValidater::FnLowerUpper);
    set({efnMax, efnMin}, &TVODExprValidater::FnMinMax);
    set({efnNullIf}, &TVODExprValidater::FnNullIf);
    set({efnOccurs, efnPosition}, &TVODExprValidater::FnOccursPosition);
    set({efnPi}, &TVODExprValidater::FnPi);
    set({efnQuotedStr}, &TVODExprValidater::FnQuotedStr);
    set({efnRand}, &TVODExprValidater::FnRand);
    set({efnReplace}, &TVODExprValidater::FnReplace);
    set({efnRound, efnTrunc}, &TVODExprValidater::FnRoundTrunc);
    set({efnRowsAffected, efnStmtResult}, &TVODExprValidater::FnStatement);
    set({efnSign}, &TVODExprValidater::FnSign);
    set({efnStdDev}, &TVODExprValidater::FnStdDev);
    set({efnSubstring}, &TVODExprValidater::FnSubstring);
    set({efnSum, efnRunSum}, &TVODExprValidater::FnSum);
    set({efnSumOfSquares}, &TVODExprValidater::FnSumOfSquares);
    set({efnTrim, efnAllTrim, efnLTrim, efnRTrim}, &TVODExprValidater::FnTrim);
    set({efnUserFunction}, &TVODExprValidater::FnUserFunction);
}

// Validates the arguments from left to right. Handlers call this before their own checks, because
// those checks and the result type read the type, length and collation of each argument.
void TVODExprValidater::ValidateArguments(TVODExprToken& token) {
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        ValidateToken(token.Item(i));
}

// Does nothing unless the argument is a "?". Call it after the argument is validated and before
// its type check, so that the check and any copy of the type into the result see the default.
void TVODExprValidater::DefaultParam(TVODExprToken* argument, int32_t dataType) {
    if (IsDynamicParam(argument))
        TypeDynamicParam(*argument, dataType);
}

// An argument that must be a constant (a "?" passes) of one character.
void TVODExprValidater::CheckSingleCharConstant(TVODExprToken& token) {
    // Noted once, before the parameter gets its type, because it governs two checks: a "?" has
    // neither constant text nor a length to test while the expression is being validated.
    const bool param = IsDynamicParam(&token);
    if (!param)
        CheckKind(token, {etkConstant});
    DefaultParam(&token, kDataTypeChar);
    CheckCharOrClob(token);
    // Empty text is refused as well as longer text, since the length must be exactly 1.
    if (!param && TextLength(token.Text) != 1)
        RaiseInvalidExpression(token, "only a single character allowed");
}

// There are no arguments to validate, and the token keeps the type it came with. Only a call
// standing as a condition needs work here, and that is handed to WrapBooleanTest.
void TVODExprValidater::FnNoArgBoolean(TVODExprToken& token) {
    if (ConditionContext)
        WrapBooleanTest(token);
}

// The result has the argument's own type, intervals included. A "?" becomes FLOAT before the copy,
// so the call is then FLOAT as well.
void TVODExprValidater::FnAbs(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* arg = token.Item(0);
    if (!arg)
        return;
    DefaultParam(arg, kDataTypeFloat);
    CheckNumericOrInterval(*arg);
    SetResultOf(token, *arg);
}

// The result is FLOAT whatever numeric type goes in, so an INTEGER argument still gives a FLOAT
// call.
void TVODExprValidater::FnFloatOfNumber(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        DefaultParam(arg, kDataTypeFloat);
        CheckNumeric(*arg);
    }
    SetResult(token, kDataTypeFloat);
}

void TVODExprValidater::FnTwoNumbers(TVODExprToken& token) {
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* arg = token.Item(i)) {
            DefaultParam(arg, kDataTypeFloat);
            CheckNumeric(*arg);
        }
    SetResult(token, kDataTypeFloat);
}

// The result keeps the argument's type, so the average of an INTEGER expression is typed INTEGER.
// Row values and arrays are refused before the type itself is checked.
void TVODExprValidater::FnAvg(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* arg = token.Item(0);
    if (!arg)
        return;
    CheckNotRowValue(*arg);
    CheckNotArray(*arg);
    CheckNumericTemporal(*arg);
    SetResultOf(token, *arg);
}

// Checks only that the first argument names a cursor. The result type is not touched, so the token
// keeps the one it had on entry.
void TVODExprValidater::FnCursor(TVODExprToken& token) {
    ValidateArguments(token);
    if (token.Item(0))
        CheckKind(*token.Item(0), {etkCursorName});
}

void TVODExprValidater::FnCardinality(TVODExprToken& token) {
    ValidateArguments(token);
    if (token.Item(0))
        CheckKind(*token.Item(0), {etkArrayVariableRef});
    SetResult(token, kDataTypeInteger);
}

// Handles the list of conditions inside a CASE. Each item may be boolean or integer, and the list
// itself gets no type, because FnCase takes its result from the other list.
void TVODExprValidater::FnCaseConditions(TVODExprToken& token) {
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* item = token.Item(i)) {
            DefaultParam(item, kDataTypeBoolean);
            CheckBooleanOrInteger(*item);
        }
}

// Settles one common type for all the result expressions and stores it on the list token, where
// FnCase picks it up.
void TVODExprValidater::FnCaseResults(TVODExprToken& token) {
    ValidateArguments(token);
    CommonResultType(token, 0);
}

// The items have fixed positions: 0 is the value, 1 the target type, and 2 to 5 optional format
// settings. Only the value goes through ValidateToken; the type has its own declaration check and
// the settings must be character constants, which is why ValidateArguments is not used.
void TVODExprValidater::FnCast(TVODExprToken& token) {
    TVODExprToken* value = token.Item(0);
    TVODExprToken* type = token.Item(1);
    if (!value || !type)
        return;
    ValidateToken(value);
    CheckTypeDeclaration(*type);
    SetResultOf(token, *type);
    // A NULL constant or a "?" has no source type that could be compared with the target, so both
    // skip the conversion check.
    if (!value->IsNullConstant() && !IsDynamicParam(value))
        CheckCast(*value, *type);
    // Accepts a null pointer, so each optional setting can be passed on without a test at the
    // call.
    auto literal = [this](TVODExprToken* format) {
        if (!format)
            return;
        CheckKind(*format, {etkConstant});
        CheckCharOrClob(*format);
    };
    literal(token.Item(2));
    // The time setting is a literal itself and can carry two more literals as its own items;
    // either may be absent.
    if (TVODExprToken* time = token.Item(3)) {
        literal(time);
        literal(time->Item(0));
        literal(time->Item(1));
    }
    if (TVODExprToken* decimal = token.Item(4)) {
        literal(decimal);
        // Tested after literal() has confirmed a character constant, so Text is known to hold the
        // setting's value here.
        if (decimal->Text.empty())
            RaiseInvalidExpression(*decimal, "the decimal character cannot be empty");
    }
    // Unlike the time setting, this token is only a holder: its two items are checked, not the
    // token itself.
    if (TVODExprToken* booleans = token.Item(5)) {
        literal(booleans->Item(0));
        literal(booleans->Item(1));
    }
}

void TVODExprValidater::FnCeilingFloor(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        DefaultParam(arg, kDataTypeFloat);
        CheckNumeric(*arg);
    }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnCoalesce(TVODExprToken& token) {
    // Refused before any argument is validated, so COALESCE(a) reports the missing argument rather
    // than an error inside a.
    if (token.ItemCount() == 1)
        RaiseInvalidExpression(token, "the COALESCE function must contain more than one argument");
    ValidateArguments(token);
    CommonResultType(token, 0);
    if (ConditionContext)
        WrapBooleanTest(token);
}

void TVODExprValidater::FnColumnName(TVODExprToken& token) {
    ValidateArguments(token);
    if (token.Item(0))
        CheckKind(*token.Item(0), {etkCursorName});
    if (token.Item(1))
        CheckInteger(*token.Item(1));
}

// Concatenation is typed like the + operator. Both sides are required to be character data first,
// so the shared operator rules cannot turn the call into a numeric addition.
void TVODExprValidater::FnConcat(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* a = token.Item(0);
    TVODExprToken* b = token.Item(1);
    if (!a || !b)
        return;
    for (TVODExprToken* arg : {a, b}) {
        DefaultParam(arg, kDataTypeChar);
        CheckCharOrClob(*arg);
    }
    SetOperatorResult(token, eopAdd, *a, *b);
    // The joined text needs room for both parts: lengths 10 and 5 give 15. This follows
    // SetOperatorResult so that the sum is what remains. A BLOB result keeps the length that call
    // gave it.
    if (token.DataType != kDataTypeBlob)
        token.Length = a->Length + b->Length;
}

// Any scalar type can be counted, so only row values and arrays are refused. A call without an
// argument is accepted, and the result is INTEGER either way.
void TVODExprValidater::FnCount(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        CheckNotRowValue(*arg);
        CheckNotArray(*arg);
    }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnExtract(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        // The default is applied before the set is built for this code, so a "?" passes through
        // the same check as a typed argument.
        DefaultParam(arg, kDataTypeTimestamp);
        CheckType(*arg, ExtractSet(token.Code));
    }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnExists(TVODExprToken& token) {
    ValidateArguments(token);
    if (token.Item(0))
        CheckKind(*token.Item(0), {etkQuery});
    SetResult(token, kDataTypeBoolean);
    if (ConditionContext)
        WrapBooleanTest(token);
}

// Item 1 is the list of results. ValidateArguments has to run first, because that is when
// FnCaseResults gives the list the common type copied here.
void TVODExprValidater::FnCase(TVODExprToken& token) {
    ValidateArguments(token);
    if (const TVODExprToken* results = token.Item(1))
        SetResultOf(token, *results);
    if (ConditionContext)
        WrapBooleanTest(token);
}

void TVODExprValidater::FnIfNull(TVODExprToken& token) {
    ValidateArguments(token);
    CommonResultType(token, 1);
    if (ConditionContext)
        WrapBooleanTest(token);
}

// Item 0 is the condition and may be boolean or integer. It is no candidate for the result, so
// CommonResultType is called with 1 here, where the CASE result list passes 0.
void TVODExprValidater::FnIf(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* condition = token.Item(0)) {
        DefaultParam(condition, kDataTypeBoolean);
        CheckBooleanOrInteger(*condition);
    }
    CommonResultType(token, 1);
    if (ConditionContext)
        WrapBooleanTest(token);
}

void TVODExprValidater::FnInTransaction(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0))
        CheckCharOrClob(*arg);
}

void TVODExprValidater::FnLastIdentity(TVODExprToken& token) {
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* arg = token.Item(i)) {
            DefaultParam(arg, kDataTypeChar);
            CheckCharOrClob(*arg);
        }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnLeftRightRepeat(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* text = token.Item(0);
    TVODExprToken* count = token.Item(1);
    if (!text || !count)
        return;
    DefaultParam(text, kDataTypeChar);
    DefaultParam(count, kDataTypeInteger);
    CheckCharOrClob(*text);
    CheckInteger(*count);
    SetResultOf(token, *text);
    FixedToVariable(token);
    // The declared length can be narrowed only when the count is a constant. LEFT(s, 5) gives
    // length 5, and REPEAT(s, 3) with s of length 10 gives 30. With a column, a "?" or a negative
    // count the length copied from the text stays.
    const int64_t constant = ConstantCount(count);
    if (constant >= 0)
        token.Length = ClampLength(token.Code == efnRepeat ? constant * text->Length : constant);
}

void TVODExprValidater::FnLength(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        DefaultParam(arg, kDataTypeChar);
        // Wider than the CheckCharOrClob used by the other string functions, since a length can be
        // taken of LOBs in general.
        CheckTextOrLob(*arg);
    }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnList(TVODExprToken& token) {
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* arg = token.Item(i)) {
            CheckNotRowValue(*arg);
            CheckNotArray(*arg);
            CheckCharOrClob(*arg);
        }
    // The result is a CLOB however short the listed values are, as their number is not known
    // during validation. The collation comes from the first argument, or is 0 without one.
    SetType(token, kDataTypeBlob, kSubTypeCLOB, 0, 0, token.Item(0) ? token.Item(0)->Collation : 0);
}

void TVODExprValidater::FnLowerUpper(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* arg = token.Item(0);
    if (!arg)
        return;
    DefaultParam(arg, kDataTypeChar);
    CheckCharOrClob(*arg);
    SetResultOf(token, *arg);
}

// Returns one of the argument's own values, so type, length, scale and collation are all copied.
// BLOBs are refused in addition to row values and arrays.
void TVODExprValidater::FnMinMax(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* arg = token.Item(0);
    if (!arg)
        return;
    CheckNotRowValue(*arg);
    CheckNotArray(*arg);
    CheckNotBlob(*arg);
    SetResultOf(token, *arg);
}

void TVODExprValidater::FnNullIf(TVODExprToken& token) {
    ValidateArguments(token);
    CommonResultType(token, 0);
}

void TVODExprValidater::FnOccursPosition(TVODExprToken& token) {
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* arg = token.Item(i)) {
            DefaultParam(arg, kDataTypeChar);
            CheckCharOrClob(*arg);
        }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnPi(TVODExprToken& token) {
    SetResult(token, kDataTypeFloat);
}

void TVODExprValidater::FnQuotedStr(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* text = token.Item(0);
    if (!text)
        return;
    DefaultParam(text, kDataTypeChar);
    CheckCharOrClob(*text);
    if (TVODExprToken* quote = token.Item(1))
        CheckSingleCharConstant(*quote);
    SetResultOf(token, *text);
    FixedToVariable(token);
}

// The result depends on the argument: without one the call is FLOAT, with one it takes the integer
// type of that argument. A "?" counts as INTEGER.
void TVODExprValidater::FnRand(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* arg = token.Item(0);
    if (!arg) {
        SetResult(token, kDataTypeFloat);
        return;
    }
    DefaultParam(arg, kDataTypeInteger);
    CheckInteger(*arg);
    SetResultOf(token, *arg);
}

void TVODExprValidater::FnReplace(TVODExprToken& token) {
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* arg = token.Item(i)) {
            DefaultParam(arg, kDataTypeChar);
            CheckCharOrClob(*arg);
        }
    // The result follows the third argument, not the first: its type, length and collation are
    // copied, and a fixed CHAR becomes variable.
    if (const TVODExprToken* target = token.Item(2)) {
        SetResultOf(token, *target);
        FixedToVariable(token);
    }
}

// The number alone decides the result type, its scale included. The optional digits argument is
// checked to be an integer but does not alter the scale.
void TVODExprValidater::FnRoundTrunc(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* number = token.Item(0);
    if (!number)
        return;
    DefaultParam(number, kDataTypeFloat);
    CheckNumeric(*number);
    if (TVODExprToken* digits = token.Item(1)) {
        DefaultParam(digits, kDataTypeInteger);
        CheckInteger(*digits);
    }
    SetResultOf(token, *number);
}

void TVODExprValidater::FnStatement(TVODExprToken& token) {
    ValidateArguments(token);
    if (token.Item(0))
        CheckKind(*token.Item(0), {etkStatementName});
}

void TVODExprValidater::FnSign(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        DefaultParam(arg, kDataTypeFloat);
        CheckNumeric(*arg);
    }
    SetResult(token, kDataTypeInteger);
}

void TVODExprValidater::FnStdDev(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        CheckNotRowValue(*arg);
        CheckNotArray(*arg);
        CheckNumeric(*arg);
    }
    SetResult(token, kDataTypeFloat);
}

// The length argument is optional, but a call without text or start returns early and gets no
// result type here.
void TVODExprValidater::FnSubstring(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* text = token.Item(0);
    TVODExprToken* start = token.Item(1);
    TVODExprToken* length = token.Item(2);
    if (!text || !start)
        return;
    DefaultParam(text, kDataTypeChar);
    DefaultParam(start, kDataTypeInteger);
    CheckCharOrClob(*text);
    CheckInteger(*start);
    if (length) {
        DefaultParam(length, kDataTypeInteger);
        CheckInteger(*length);
    }
    SetResultOf(token, *text);
    FixedToVariable(token);
    // A missing length yields -1, which keeps the length of the source text. SUBSTRING(s, 2, 5)
    // gives 5; the start position plays no part.
    const int64_t constant = ConstantCount(length);
    if (constant >= 0)
        token.Length = ClampLength(constant);
}

void TVODExprValidater::FnSum(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* arg = token.Item(0);
    if (!arg)
        return;
    CheckNotRowValue(*arg);
    CheckNotArray(*arg);
    CheckNumericOrInterval(*arg);
    SetResultOf(token, *arg);
    // Totals outgrow the type of their values, so the two smaller integer types go one step up:
    // SMALLINT to INTEGER, INTEGER to BIGINT. This replaces the copy made above; other types,
    // intervals included, keep it.
    if (arg->DataType == kDataTypeSmallInt)
        SetResult(token, kDataTypeInteger);
    else if (arg->DataType == kDataTypeInteger)
        SetResult(token, kDataTypeBigInt);
}

void TVODExprValidater::FnSumOfSquares(TVODExprToken& token) {
    ValidateArguments(token);
    if (TVODExprToken* arg = token.Item(0)) {
        CheckNotRowValue(*arg);
        CheckNotArray(*arg);
    }
    SetResult(token, kDataTypeFloat);
}

// The character to strip is the first item and the text the second, so the result is copied from
// item 1. The character must be a one-character constant or a "?".
void TVODExprValidater::FnTrim(TVODExprToken& token) {
    ValidateArguments(token);
    TVODExprToken* character = token.Item(0);
    TVODExprToken* text = token.Item(1);
    if (!character || !text)
        return;
    CheckSingleCharConstant(*character);
    DefaultParam(text, kDataTypeChar);
    CheckCharOrClob(*text);
    SetResultOf(token, *text);
    FixedToVariable(token);
}

// Types a call either from the definition that encloses it, when a function calls itself, or from
// the stored function of that name. The arguments are then checked one by one against the
// parameters of whichever was found.
void TVODExprValidater::FnUserFunction(TVODExprToken& token) {
    // A call of the function being defined takes the definition's result.
    TVODExprToken* definition = token.FindEnclosingRoutine();
    // An enclosing routine counts only if it is a function with the same name, ignoring case.
    // Otherwise the pointer is cleared, and from here on a non-null definition means a recursive
    // call.
    if (definition &&
        (definition->Kind != etkFunctionName || !TextEqualCI(definition->Name, token.Name)))
        definition = nullptr;
    if (definition) {
        // Item 2 of the definition holds the declared result as its first child, and item 0 holds
        // the parameters. Either may be missing, hence the null tests.
        const TVODExprToken* results = definition->Item(2);
        if (const TVODExprToken* result = results ? results->Item(0) : nullptr)
            SetResultOf(token, *result);
        // A recursive call skips the name lookup, so it is given no object ID.
        token.ObjectID = 0;
    } else {
        // A name qualified with a database needs that reference opened before the function can be
        // resolved in it.
        if (!token.DatabaseName.empty())
            OpenReference(token);
        ResolveObjectName(token, etkFunction);
    }
    ValidateArguments(token);
    for (int32_t i = 0; i < token.ItemCount(); ++i) {
        TVODExprToken* arg = token.Item(i);
        if (!arg)
            continue;
        // Holds the parameter fetched from Expression for this pass of the loop, because param is
        // only a borrowed pointer. Parameters of an enclosing definition belong to that definition
        // and need no owner here.
        PVODExprToken owned;
        const TVODExprToken* param = nullptr;
        if (definition) {
            const TVODExprToken* params = definition->Item(0);
            param = params ? params->Item(i) : nullptr;
        } else {
            owned = Expression->GetFunctionParam(token.Name, i);
            param = owned.get();
        }
        // No parameter at this position means too many arguments: for a function with two
        // parameters the error is raised at i = 2, on the third argument.
        if (!param)
            RaiseInvalidExpression(*arg, "invalid number of parameters specified");
        // A "?" takes the declared type of its parameter instead of a general default. This comes
        // before the assignment check, which needs a typed argument.
        if (IsDynamicParam(arg))
            TypeDynamicParam(*arg, *param);
        CheckAssignable(*arg, *param);
    }
    if (ConditionContext)
        WrapBooleanTest(token);
}
