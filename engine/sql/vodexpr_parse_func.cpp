// The grammars of the built-in functions. ParsePrimary dispatches on the
// function code of an unquoted name to one handler per code; each makes
// the function node at the name, consumes the name and reads the
// arguments in the function's own grammar.

#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_keywords.h"
#include "engine/sql/vodexpr_parser.h"

namespace {

// One row of the lookup table in ProvisionalType. Rows are found by Code rather than by position,
// so their order carries no meaning.
struct TFunctionInfo {
    uint8_t Code;
    int32_t DataType;  // provisional result type; 0 leaves it to the validater
};

// Scans the table for the code and returns its type. A function whose result type is not fixed has
// no row: efnAbs, efnRound, efnIf, efnCoalesce and the aggregates, for example, fall through to
// kDataTypeUnknown. A new function with a fixed result type needs a row here as well as an entry
// in InitFunctionHandlers, or its node starts out untyped.
int32_t ProvisionalType(uint8_t code) {
    static const TFunctionInfo types[] = {
        {efnAborted, kDataTypeBoolean},
        {efnCurrentComputer, kDataTypeChar},
        {efnCurrentDatabase, kDataTypeChar},
        {efnCurrentGUID, kDataTypeChar},
        {efnCurrentUser, kDataTypeChar},
        {efnCurrentVersion, kDataTypeDecimal},
        {efnErrorCode, kDataTypeInteger},
        {efnErrorMsg, kDataTypeChar},
        {efnLoadingUpdates, kDataTypeBoolean},
        {efnOperation, kDataTypeChar},
        {efnPi, kDataTypeFloat},
        {efnCurrentDate, kDataTypeDate},
        {efnCurrentTime, kDataTypeTime},
        {efnCurrentTimestamp, kDataTypeTimestamp},
        {efnInTransaction, kDataTypeBoolean},
        {efnRand, kDataTypeFloat},
        {efnAcos, kDataTypeFloat},
        {efnAsin, kDataTypeFloat},
        {efnAtan, kDataTypeFloat},
        {efnCos, kDataTypeFloat},
        {efnCot, kDataTypeFloat},
        {efnDegrees, kDataTypeFloat},
        {efnExp, kDataTypeFloat},
        {efnRadians, kDataTypeFloat},
        {efnLn, kDataTypeFloat},
        {efnLog10, kDataTypeFloat},
        {efnSin, kDataTypeFloat},
        {efnSqrt, kDataTypeFloat},
        {efnTan, kDataTypeFloat},
        {efnCeiling, kDataTypeBigInt},
        {efnFloor, kDataTypeBigInt},
        {efnSign, kDataTypeInteger},
        {efnLength, kDataTypeInteger},
        {efnLower, kDataTypeChar},
        {efnUpper, kDataTypeChar},
        {efnAllTrim, kDataTypeChar},
        {efnLTrim, kDataTypeChar},
        {efnRTrim, kDataTypeChar},
        {efnExists, kDataTypeBoolean},
        {efnAtan2, kDataTypeFloat},
        {efnLastIdentity, kDataTypeInteger},
        {efnConcat, kDataTypeChar},
        {efnLeft, kDataTypeChar},
        {efnRight, kDataTypeChar},
        {efnRepeat, kDataTypeChar},
        {efnOccurs, kDataTypeInteger},
        {efnPosition, kDataTypeInteger},
        {efnPower, kDataTypeFloat},
        {efnQuotedStr, kDataTypeChar},
        {efnSubstring, kDataTypeChar},
        {efnReplace, kDataTypeChar},
        {efnBof, kDataTypeBoolean},
        {efnEof, kDataTypeBoolean},
        {efnSensitive, kDataTypeBoolean},
        {efnColumnCount, kDataTypeInteger},
        {efnRowCount, kDataTypeInteger},
        {efnColumnName, kDataTypeChar},
        {efnRowsAffected, kDataTypeInteger},
        {efnStmtResult, kDataTypeBoolean},
        {efnExtract, kDataTypeInteger},
        {efnTrim, kDataTypeChar},
    };
    for (const auto& entry : types)
        if (entry.Code == code)
            return entry.DataType;
    return kDataTypeUnknown;
}

}  // namespace

// Fills functionHandlers_, the table ParsePrimary dispatches through. Slots are indexed by code -
// efnFirst, so a code listed here must not be below efnFirst and the table must reach up to the
// highest one. Many codes share a handler, which is why handlers receive the code as a parameter
// and branch on it where the grammars differ.
void TVODExprParser::InitFunctionHandlers() {
    // Assigns one handler to each code in the list. Listing the same code in two calls would leave
    // the handler of the later call in place.
    auto set = [this](std::initializer_list<uint8_t> codes, FunctionHandler handler) {
        for (uint8_t code : codes)
            functionHandlers_[code - efnFirst] = handler;
    };
    set({efnAborted, efnCurrentComputer, efnCurrentDatabase, efnCurrentGUID, efnCurrentUser,
         efnCurrentVersion, efnErrorCode, efnErrorMsg, efnLoadingUpdates, efnOperation, efnPi},
        &TVODExprParser::ParseNoArgFunction);
    set({efnCurrentDate, efnCurrentTime, efnCurrentTimestamp},
        &TVODExprParser::ParseCurrentDateTime);
    set({efnInTransaction}, &TVODExprParser::ParseInTransaction);
    set({efnRand}, &TVODExprParser::ParseRand);
    set({efnAbs,     efnAcos,    efnAsin, efnAtan,   efnCos,   efnCot,  efnDegrees,
         efnExp,     efnRadians, efnLn,   efnLog10,  efnSin,   efnSqrt, efnTan,
         efnCeiling, efnFloor,   efnSign, efnLength, efnLower, efnUpper},
        &TVODExprParser::ParseOneArgFunction);
    set({efnAllTrim, efnLTrim, efnRTrim}, &TVODExprParser::ParseTrimFunction);
    set({efnCardinality}, &TVODExprParser::ParseCardinality);
    set({efnExists}, &TVODExprParser::ParseExists);
    set({efnAtan2, efnLastIdentity, efnConcat, efnLeft, efnRight, efnRepeat, efnOccurs, efnPosition,
         efnPower},
        &TVODExprParser::ParseTwoArgFunction);
    set({efnQuotedStr, efnRound, efnTrunc}, &TVODExprParser::ParseOptionalSecondArg);
    set({efnSubstring}, &TVODExprParser::ParseSubstring);
    set({efnReplace}, &TVODExprParser::ParseReplace);
    set({efnNullIf}, &TVODExprParser::ParseNullIf);
    set({efnIfNull, efnIf}, &TVODExprParser::ParseConditional);
    set({efnCoalesce}, &TVODExprParser::ParseCoalesce);
    set({efnBof, efnEof, efnSensitive, efnColumnCount, efnRowCount, efnColumnName},
        &TVODExprParser::ParseCursorFunction);
    set({efnRowsAffected, efnStmtResult}, &TVODExprParser::ParseStatementFunction);
    set({efnSum, efnRunSum, efnAvg, efnStdDev, efnMax, efnMin}, &TVODExprParser::ParseAggregate);
    set({efnCount}, &TVODExprParser::ParseCount);
    set({efnList}, &TVODExprParser::ParseListAggregate);
    set({efnExtract}, &TVODExprParser::ParseExtract);
    set({efnTrim}, &TVODExprParser::ParseTrim);
    set({efnCast}, &TVODExprParser::ParseCast);
    set({efnCase}, &TVODExprParser::ParseCase);
}

// Makes the node at the name with its provisional type and consumes the
// name.
PVODExprToken TVODExprParser::NewFunctionNode(uint8_t code, int32_t dataType) {
    // The node has to be made before NextToken below, while the function name is still the current
    // token.
    PVODExprToken node = NewToken(etkFunction, code);
    node->SetDataType(dataType);
    // The GUID is typed as character data like its neighbours in the table; only the subtype tells
    // it apart.
    if (code == efnCurrentGUID)
        node->SetSubType(kSubTypeGUID);
    // The version is a decimal with two digits after the point, and the type table has no column
    // for a scale.
    if (code == efnCurrentVersion)
        node->SetScale(2);
    // From here on the current token is the one after the name, usually the opening parenthesis.
    // Checks that should fail at the name itself must therefore run before NewFunctionNode is
    // called.
    NextToken();
    return node;
}

// The mandatory form of the separator: with neither the keyword nor a comma present it raises an
// error naming both, such as "FROM or ,".
void TVODExprParser::SkipKeywordOrComma(const char* keyword) {
    if (!AcceptKeywordOrComma(keyword))
        RaiseExpected(std::string(keyword) + " or ,");
}

// The optional form, which reports whether a further argument follows. The keyword is tried first
// and the comma only if that fails, so at most one of them is consumed; in "FROM , x" the comma
// would be left for the argument parser to meet.
bool TVODExprParser::AcceptKeywordOrComma(const char* keyword) {
    return AcceptKeyword(keyword) || AcceptTokenKind(',');
}

// The parentheses may be left out altogether, but once the opening one is consumed the closing one
// must follow at once.
void TVODExprParser::SkipEmptyParentheses() {
    if (AcceptTokenKind('('))
        SkipTokenKind(')');
}

// Raises unless the context flags permit aggregates. The aggregate handlers call it before making
// their node, so the name is still the current token when a misplaced aggregate is refused.
void TVODExprParser::CheckAggregateAllowed(uint32_t flags) {
    if (!(flags & ectxAggregates))
        RaiseInvalid("aggregate functions not allowed");
}

PVODExprToken TVODExprParser::ParseNoArgFunction(uint32_t flags, uint8_t code) {
    // Only these two codes of the group depend on context: they are accepted just where the caller
    // has set ectxExceptions. The check comes before the name is consumed.
    if ((code == efnErrorCode || code == efnErrorMsg) && !(flags & ectxExceptions))
        RaiseInvalid("exception handling statements and functions not allowed");
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipEmptyParentheses();
    return node;
}

PVODExprToken TVODExprParser::ParseCurrentDateTime(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    // A bare name and a name with empty parentheses give the same node without items. Only the UTC
    // form adds an item, so the presence of an item is what distinguishes it.
    if (AcceptTokenKind('(')) {
        if (IsKeyword("UTC")) {
            // UTC is kept as a constant holding the word itself. The token is made before
            // NextToken, while UTC is still current.
            PVODExprToken utc = NewToken(etkConstant, 0);
            utc->Text = "UTC";
            node->AddItem(std::move(utc));
            NextToken();
        }
        SkipTokenKind(')');
    }
    return node;
}

PVODExprToken TVODExprParser::ParseInTransaction(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    // The argument list is optional, but unlike ParseRand there is no test for empty parentheses:
    // after the opening one the parser goes straight on to an argument.
    if (AcceptTokenKind('(')) {
        // Clearing ectxWildcard keeps a wildcard permission meant for an enclosing construct, such
        // as the one ParseCount grants, from reaching into this argument. The other handlers clear
        // it for the same reason.
        node->AddItem(ParseAdditive(flags & ~ectxWildcard));
        SkipTokenKind(')');
    }
    return node;
}

PVODExprToken TVODExprParser::ParseRand(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    // Accepts no parentheses, empty ones, a plain argument, or RANGE with an argument. The first
    // two give a node without items; the last two both give one item and differ only in SubCode.
    if (AcceptTokenKind('(')) {
        if (!IsTokenKind(')')) {
            // RANGE asks for a number in the range of the argument rather
            // than seeding; the evaluator reads it from the sub-code.
            if (AcceptKeyword("RANGE"))
                node->SubCode = 1;
            node->AddItem(ParseAdditive(flags & ~ectxWildcard));
        }
        SkipTokenKind(')');
    }
    return node;
}

// Serves twenty functions whose grammar is identical, so only the code and the provisional type
// vary. efnAbs has no row in the type table and stays kDataTypeUnknown.
PVODExprToken TVODExprParser::ParseOneArgFunction(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseAdditive(flags & ~ectxWildcard));
    SkipTokenKind(')');
    return node;
}

// Reads the short trim form, which names no characters to remove, and supplies a blank for them.
// The blank goes in as item 0 and the string as item 1, the same layout ParseTrim builds for these
// three codes, so code working on the tree need not know which syntax was written.
PVODExprToken TVODExprParser::ParseTrimFunction(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    // There is no blank in the source text to point at, and the name is already consumed, so the
    // token is built directly and borrows the position of the function node.
    PVODExprToken blank = std::make_unique<TVODExprToken>(etkConstant, 0);
    blank->CopyPosition(*node);
    blank->SetDataType(kDataTypeChar);
    blank->Text = " ";
    blank->SetLength(1);
    node->AddItem(std::move(blank));
    SkipTokenKind('(');
    node->AddItem(ParseAdditive(flags & ~ectxWildcard));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseCardinality(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseComparison(flags & ~ectxWildcard));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseExists(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    // The opening parenthesis is already consumed, so ParsePrimary starts at the first token
    // inside it.
    node->AddItem(ParsePrimary(flags & ~ectxWildcard));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseTwoArgFunction(uint32_t flags, uint8_t code) {
    // Stays null for efnAtan2 and efnLastIdentity, which then accept only a comma between their
    // arguments. The other codes accept their keyword or a comma.
    const char* keyword = nullptr;
    switch (code) {
        case efnConcat:
            keyword = "WITH";
            break;
        case efnLeft:
        case efnRight:
        case efnRepeat:
            keyword = "FOR";
            break;
        case efnOccurs:
        case efnPosition:
            keyword = "IN";
            break;
        case efnPower:
            keyword = "TO";
            break;
        default:
            break;
    }
    const uint32_t argFlags = flags & ~ectxWildcard;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseAdditive(argFlags));
    // Either separator leads to the same tree: for efnPosition, "a IN b" and "a, b" both give
    // items a and b in written order. The separator used is not recorded.
    if (keyword)
        SkipKeywordOrComma(keyword);
    else
        SkipTokenKind(',');
    node->AddItem(ParseAdditive(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseOptionalSecondArg(uint32_t flags, uint8_t code) {
    const uint32_t argFlags = flags & ~ectxWildcard;
    // Selects between two grammars. efnQuotedStr introduces its second argument with USING and
    // reads it with ParseAdditive; efnRound and efnTrunc use TO and read a single primary. A comma
    // works for both.
    const bool quoted = code == efnQuotedStr;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseAdditive(argFlags));
    // Nothing is added when the second argument is missing, so the node has one or two items and
    // later code must check the count before reading item 1.
    if (AcceptKeywordOrComma(quoted ? "USING" : "TO"))
        node->AddItem(quoted ? ParseAdditive(argFlags) : ParsePrimary(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseSubstring(uint32_t flags, uint8_t code) {
    const uint32_t argFlags = flags & ~ectxWildcard;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseAdditive(argFlags));
    SkipKeywordOrComma("FROM");
    node->AddItem(ParseAdditive(argFlags));
    // The third argument is optional and leaves no placeholder: "s FROM 2" gives two items, "s
    // FROM 2 FOR 3" gives three.
    if (AcceptKeywordOrComma("FOR"))
        node->AddItem(ParseAdditive(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseReplace(uint32_t flags, uint8_t code) {
    const uint32_t argFlags = flags & ~ectxWildcard;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    // The three arguments are stored in written order, so "a WITH b IN c" and "a, b, c" both give
    // items a, b, c. All three are required.
    SkipTokenKind('(');
    node->AddItem(ParseAdditive(argFlags));
    SkipKeywordOrComma("WITH");
    node->AddItem(ParseAdditive(argFlags));
    SkipKeywordOrComma("IN");
    node->AddItem(ParseAdditive(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseNullIf(uint32_t flags, uint8_t code) {
    const uint32_t argFlags = flags & ~ectxWildcard;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseExpression(argFlags));
    // This function has no keyword alternative; only a comma separates its two arguments.
    SkipTokenKind(',');
    node->AddItem(ParseExpression(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseConditional(uint32_t flags, uint8_t code) {
    // efnIf passes the caller's flags on unchanged, so where a wildcard is allowed for the
    // function it stays allowed in its three arguments. efnIfNull clears the flag like the other
    // handlers.
    const uint32_t argFlags = code == efnIf ? flags : flags & ~ectxWildcard;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseExpression(argFlags));
    SkipKeywordOrComma("THEN");
    node->AddItem(ParseExpression(argFlags));
    SkipKeywordOrComma("ELSE");
    node->AddItem(ParseExpression(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseCoalesce(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    // The loop body runs before the comma test, so at least one argument is read and a single one
    // is accepted. After a comma another argument must follow.
    do
        node->AddItem(ParseExpression(flags & ~ectxWildcard));
    while (AcceptTokenKind(','));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseCursorFunction(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    // The first argument is read as a cursor name rather than as an expression. Only efnColumnName
    // goes on to a second argument, which is an ordinary expression.
    node->AddItem(ParseCursorName());
    if (code == efnColumnName) {
        SkipTokenKind(',');
        node->AddItem(ParseAdditive(flags & ~ectxWildcard));
    }
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseStatementFunction(uint32_t flags, uint8_t code) {
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    node->AddItem(ParseStatementName());
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseAggregate(uint32_t flags, uint8_t code) {
    CheckAggregateAllowed(flags);
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    // The code is tested before AcceptKeyword because that call consumes the word. For efnMax and
    // efnMin a DISTINCT is therefore left in the input and goes to the argument parser instead of
    // setting SubCode.
    if (code != efnMax && code != efnMin && AcceptKeyword("DISTINCT"))
        node->SubCode = 1;
    node->AddItem(ParseAdditive(flags & ~ectxWildcard));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseCount(uint32_t flags, uint8_t code) {
    CheckAggregateAllowed(flags);
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    if (AcceptKeyword("DISTINCT")) {
        // SubCode 1 marks DISTINCT here as it does in ParseAggregate. The flags then pass on as
        // received, without the wildcard permission added in the other branch.
        node->SubCode = 1;
        node->AddItem(ParseAdditive(flags));
    } else {
        // The one place among these handlers that switches ectxWildcard on, which lets a plain
        // count take the wildcard as its argument.
        node->AddItem(ParseAdditive(flags | ectxWildcard));
    }
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseListAggregate(uint32_t flags, uint8_t code) {
    CheckAggregateAllowed(flags);
    const uint32_t argFlags = flags & ~ectxWildcard;
    PVODExprToken node = NewFunctionNode(code, ProvisionalType(code));
    SkipTokenKind('(');
    // SubCode is a set of bits here: 1 for DISTINCT, 2 for ORDERED, 3 for both. The words are
    // tested once each in this order, so ORDERED DISTINCT would leave DISTINCT for the argument
    // parser.
    if (AcceptKeyword("DISTINCT"))
        node->SubCode |= 1;
    if (AcceptKeyword("ORDERED"))
        node->SubCode |= 2;
    node->AddItem(ParseAdditive(argFlags));
    // The second argument is optional; without it the node has one item.
    if (AcceptKeywordOrComma("USING"))
        node->AddItem(ParseAdditive(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseExtract(uint32_t flags, uint8_t code) {
    static const TVODKeyword parts[] = {
        {"YEAR", efnExtractYear},           {"MONTH", efnExtractMonth},
        {"WEEK", efnExtractWeek},           {"DAY", efnExtractDay},
        {"DAYOFWEEK", efnExtractDayOfWeek}, {"DAYOFYEAR", efnExtractDayOfYear},
        {"HOUR", efnExtractHour},           {"MINUTE", efnExtractMinute},
        {"SECOND", efnExtractSecond},       {"MSECOND", efnExtractMSecond}};
    // The part is not known until the parenthesis is passed, so the node starts with code 0 and
    // takes the code of the part found below. The efnExtract passed in is not stored. Zero doubles
    // as the sign that no part matched, so no part code may be 0.
    PVODExprToken node = NewFunctionNode(0, kDataTypeInteger);
    SkipTokenKind('(');
    for (const auto& part : parts)
        if (IsKeyword(part.Word)) {
            node->Code = part.Code;
            break;
        }
    // Raised while the unmatched word is still current, since IsKeyword only looks and does not
    // consume. The NextToken after it steps over a matched part.
    if (node->Code == 0)
        RaiseExpected(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND");
    NextToken();
    SkipKeywordOrComma("FROM");
    node->AddItem(ParseAdditive(flags & ~ectxWildcard));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseTrim(uint32_t flags, uint8_t code) {
    const uint32_t argFlags = flags & ~ectxWildcard;
    // The node starts with code 0 and becomes efnLTrim, efnRTrim or efnAllTrim from the keyword
    // below, so efnTrim itself does not reach the tree from here. The type is given directly and
    // holds for all three.
    PVODExprToken node = NewFunctionNode(0, kDataTypeChar);
    SkipTokenKind('(');
    if (IsKeyword("LEADING"))
        node->Code = efnLTrim;
    else if (IsKeyword("TRAILING"))
        node->Code = efnRTrim;
    else if (IsKeyword("BOTH"))
        node->Code = efnAllTrim;
    else
        RaiseExpected("LEADING, TRAILING, BOTH");
    NextToken();
    // The characters to trim are required in this form; no blank is supplied. They become item 0
    // and the string after FROM item 1, matching ParseTrimFunction.
    node->AddItem(ParsePrimary(argFlags));
    SkipKeywordOrComma("FROM");
    node->AddItem(ParseAdditive(argFlags));
    SkipTokenKind(')');
    return node;
}

PVODExprToken TVODExprParser::ParseCast(uint32_t flags, uint8_t code) {
    // The node carries no type of its own yet; the target type is held by the data type token
    // added as item 1.
    PVODExprToken node = NewFunctionNode(code, kDataTypeUnknown);
    SkipTokenKind('(');
    node->AddItem(ParseExpression(flags & ~ectxWildcard));
    SkipKeywordOrComma("AS");
    PVODExprToken type = NewToken(etkDataType, 0);
    ParseDataType(*type, flags, false, false);
    node->AddItem(std::move(type));
    // Adds four more entries whether or not any format is written, so a cast node has a fixed
    // layout: expression, type, date format, time format, decimal character, boolean literals.
    ParseCastFormats(*node);
    SkipTokenKind(')');
    return node;
}

// Reads the optional format clauses, which must come in the order DATE, TIME, DECIMAL, BOOLEAN.
// Each one left out adds a null entry so that the later ones keep their index: with only DECIMAL
// CHAR given, items 2, 3 and 5 are null and item 4 holds the character. Code walking a cast node
// must expect null items.
void TVODExprParser::ParseCastFormats(TVODExprToken& castNode) {
    if (AcceptKeyword("DATE")) {
        SkipKeyword("FORMAT");
        // The literals are read with no context flags set, so neither aggregates nor wildcards are
        // permitted in them.
        castNode.AddItem(ParsePrimary(0));
    } else {
        castNode.AddItem(nullptr);
    }
    if (AcceptKeyword("TIME")) {
        SkipKeyword("FORMAT");
        // AddItem hands back a plain pointer to the token, which the cast node now owns. It is
        // used to hang the AM and PM literals below the time format.
        TVODExprToken* format = castNode.AddItem(ParsePrimary(0));
        // AM and PM come as a pair: once AM is given, PM is required. Without them two null
        // children are added, so a time format token has two entries either way.
        if (AcceptKeyword("AM")) {
            SkipKeyword("LITERAL");
            format->AddItem(ParsePrimary(0));
            SkipKeyword("PM");
            SkipKeyword("LITERAL");
            format->AddItem(ParsePrimary(0));
        } else {
            format->AddItem(nullptr);
            format->AddItem(nullptr);
        }
    } else {
        castNode.AddItem(nullptr);
    }
    if (AcceptKeyword("DECIMAL")) {
        SkipKeyword("CHAR");
        castNode.AddItem(ParsePrimary(0));
    } else {
        castNode.AddItem(nullptr);
    }
    if (AcceptKeyword("BOOLEAN")) {
        // Both literals are required once BOOLEAN is written. They share one list token, the TRUE
        // literal first and the FALSE literal second, so the clause still takes a single slot in
        // the cast node.
        PVODExprToken literals = NewToken(etkClause, eclList);
        SkipKeyword("TRUE");
        SkipKeyword("LITERAL");
        literals->AddItem(ParsePrimary(0));
        SkipKeyword("FALSE");
        SkipKeyword("LITERAL");
        literals->AddItem(ParsePrimary(0));
        castNode.AddItem(std::move(literals));
    } else {
        castNode.AddItem(nullptr);
    }
}

// Turns both CASE forms into two parallel lists, conditions as item 0 and results as item 1, where
// the entries at the same index belong together. "CASE x WHEN 1 THEN 'a' ELSE 'b' END" becomes the
// conditions x = 1, TRUE and the results 'a', 'b'. Any change must keep the two lists the same
// length.
PVODExprToken TVODExprParser::ParseCase(uint32_t flags, uint8_t code) {
    const uint32_t argFlags = flags & ~ectxWildcard;
    // NewToken is called directly instead of NewFunctionNode, which would consume CASE before the
    // two list tokens are made.
    PVODExprToken node = NewToken(etkFunction, code);
    TVODExprToken* conditions = node->AddItem(NewToken(etkFunction, efnCaseConditions));
    TVODExprToken* results = node->AddItem(NewToken(etkFunction, efnCaseResults));
    NextToken();  // CASE
    // Stays empty when WHEN follows CASE directly. Otherwise it serves only as a pattern to copy
    // from: it is not added to the tree itself and is released on return.
    PVODExprToken operand;
    if (!IsKeyword("WHEN"))
        operand = ParseExpression(argFlags);
    // Only checks for the word, leaving it for the loop to consume. This guarantees at least one
    // WHEN branch.
    ExpectKeyword("WHEN");
    while (AcceptKeyword("WHEN")) {
        if (operand) {
            // operand = value, each side in parentheses when it is itself an
            // operation, so the comparison reads back with the same meaning.
            auto enclose = [](PVODExprToken side) {
                if (side->Kind == etkBinaryOp || side->Kind == etkUnaryOp ||
                    side->Kind == etkExtendedOp)
                    side->Parenthesized = true;
                return side;
            };
            PVODExprToken equal = NewToken(etkBinaryOp, eopEqual);
            equal->SetDataType(kDataTypeBoolean);
            // Each comparison owns its left side, so the operand is cloned for every branch;
            // moving it would leave nothing for the second WHEN.
            equal->SetLeft(enclose(CloneExprTokenTree(operand.get())));
            equal->SetRight(enclose(ParseExpression(argFlags)));
            conditions->AddItem(std::move(equal));
        } else {
            conditions->AddItem(ParseExpression(argFlags));
        }
        SkipKeyword("THEN");
        results->AddItem(ParseExpression(argFlags));
    }
    // The closing condition is added whether or not ELSE is written, so the last pair matches when
    // no earlier one does. Its eclElseCondition code sets it apart from a TRUE the user wrote as a
    // condition.
    PVODExprToken elseCondition = NewToken(etkConstant, eclElseCondition);
    elseCondition->SetDataType(kDataTypeBoolean);
    elseCondition->Text = "TRUE";
    conditions->AddItem(std::move(elseCondition));
    if (AcceptKeyword("ELSE")) {
        results->AddItem(ParseExpression(argFlags));
    } else {
        // Without ELSE the result is NULL, added explicitly so that the closing condition has its
        // partner in the results list.
        PVODExprToken null = NewToken(etkConstant, 0);
        null->Text = "NULL";
        results->AddItem(std::move(null));
    }
    SkipKeyword("END");
    return node;
}
