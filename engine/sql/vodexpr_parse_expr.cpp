// The expression grammar: one operation per precedence level (lowest
// first: OR, AND, NOT, one comparison or predicate, + - ||, * / MOD, prefix
// signs, primaries), literals, parameters, names, parenthesised
// expressions and row values, interval qualifiers and data types.

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_parser.h"

namespace {

// Turns tokens into an expression tree by recursive descent: each precedence level calls the next
// tighter one for its operands, and the binary levels loop so that equal operators group to the
// left. A parsing method starts on the first token of its construct and leaves the parser on the
// token after it. The flags travel down as a set of permissions, and levels withdraw those that do
// not hold for their operands, above all the wildcard. A new node takes the position of the
// current token, so the order of NewToken and NextToken decides where it points.
constexpr char kWildcardNotAllowed[] = "columns wildcard (*) not allowed";

// Accepts null. A qualified wildcard such as t.* matches too, because ParseColumnReference stores
// the same Name for it.
bool IsWildcard(const TVODExprToken* token) {
    return token && token->Kind == etkColumnRef && token->Name == "*";
}

// For constants that have no token of their own in the text. The position is borrowed from a
// related node instead of the current token.
PVODExprToken MakeConstant(const TVODExprToken& at, int32_t dataType, const std::string& text) {
    auto token = std::make_unique<TVODExprToken>(etkConstant, 0);
    token->CopyPosition(at);
    token->SetDataType(dataType);
    token->Text = text;
    return token;
}

}  // namespace

// An arithmetic node at the current token, typed like its left operand.
PVODExprToken TVODExprParser::MakeBinary(uint8_t code, PVODExprToken left) {
    PVODExprToken node = NewToken(etkBinaryOp, code);
    // Must come before the move, which leaves left empty. The right operand has no say: an integer
    // plus a float is typed integer at this stage.
    node->SetDataType(left->DataType);
    node->SetLeft(std::move(left));
    return node;
}

// Needed for left operands, which are parsed before an operator is seen and may still be a lone *.
// Right operands are parsed with the wildcard flag removed, so a * there already fails in
// ParsePrimary.
void TVODExprParser::CheckNotWildcard(const TVODExprToken* operand) {
    if (IsWildcard(operand))
        RaiseInvalid(kWildcardNotAllowed);
}

// For text that must be one expression and nothing more. The other methods stop quietly at the
// first token they cannot use, so a leftover such as the b in "a b" is caught here.
PVODExprToken TVODExprParser::ParseWholeExpression(uint32_t flags) {
    PVODExprToken tree = ParseExpression(flags);
    if (!IsTokenKind(elxEnd))
        RaiseExpected("end of expression");  // frees the tree on the way out
    return tree;
}

// Loops over OR, so a OR b OR c becomes (a OR b) OR c. The first operand keeps the wildcard
// permission because * may be the whole expression, and it is withdrawn once an operator has been
// read.
PVODExprToken TVODExprParser::ParseExpression(uint32_t flags) {
    // The values of a long VALUES list or IN list skip the descent.
    if (LiteralStandsAlone())
        return ParsePrimary(flags);
    PVODExprToken a = ParseConjunction(flags);
    while (IsKeyword("OR")) {
        CheckNotWildcard(a.get());
        NextToken();
        PVODExprToken node = NewToken(etkBinaryOp, eopOr);
        node->SetDataType(kDataTypeBoolean);
        node->SetLeft(std::move(a));
        node->SetRight(ParseConjunction(flags & ~ectxWildcard));
        a = std::move(node);
    }
    return a;
}

// Being one level below OR makes AND bind tighter: a OR b AND c gives an OR with a on the left and
// the AND of b and c on the right.
PVODExprToken TVODExprParser::ParseConjunction(uint32_t flags) {
    PVODExprToken a = ParseNegation(flags);
    while (IsKeyword("AND")) {
        CheckNotWildcard(a.get());
        NextToken();
        PVODExprToken node = NewToken(etkBinaryOp, eopAnd);
        node->SetDataType(kDataTypeBoolean);
        node->SetLeft(std::move(a));
        node->SetRight(ParseNegation(flags & ~ectxWildcard));
        a = std::move(node);
    }
    return a;
}

// NOT covers a whole comparison but no more: NOT a = b AND c is read as (NOT (a = b)) AND c.
PVODExprToken TVODExprParser::ParseNegation(uint32_t flags) {
    if (!IsKeyword("NOT"))
        return ParseComparison(flags);
    NextToken();
    PVODExprToken node = NewToken(etkUnaryOp, eopNot);
    node->SetDataType(kDataTypeBoolean);
    node->SetLeft(ParseComparison(flags & ~ectxWildcard));
    return node;
}

// Reads one additive operand and then at most one comparison or predicate, so in a = b = c the
// second sign is left unread. Without an operator the operand is returned as it is. The helpers
// below move it into the new node, so anything that inspects it must run first.
PVODExprToken TVODExprParser::ParseComparison(uint32_t flags) {
    PVODExprToken a = ParseAdditive(flags);
    const uint32_t operandFlags = flags & ~ectxWildcard;
    PVODExprToken node;

    auto predicate = [&](uint8_t code) {
        node = NewToken(etkExtendedOp, code);
        node->SetDataType(kDataTypeBoolean);
        node->AddItem(std::move(a));
    };
    // The bounds are read at the additive level so that the AND between them is not taken for the
    // logical one. In x BETWEEN 1 AND 5 AND y the items are x, 1 and 5, and the second AND is left
    // to ParseConjunction.
    auto between = [&](uint8_t code) {
        predicate(code);
        node->AddItem(ParseAdditive(operandFlags));
        SkipKeyword("AND");
        node->AddItem(ParseAdditive(operandFlags));
    };
    // Two items, or three when ESCAPE is given, so the item count shows whether there is an escape
    // character.
    auto like = [&](uint8_t code) {
        predicate(code);
        node->AddItem(ParseAdditive(operandFlags));
        if (AcceptKeyword("ESCAPE"))
            node->AddItem(ParsePrimary(operandFlags));
    };
    // An empty list is accepted: x IN () gives a node whose single item is x. Otherwise the list
    // members follow x from item 1.
    auto in = [&](uint8_t code) {
        predicate(code);
        SkipTokenKind('(');
        if (!AcceptTokenKind(')')) {
            do
                node->AddItem(ParseAdditive(operandFlags));
            while (AcceptTokenKind(','));
            SkipTokenKind(')');
        }
    };
    auto comparison = [&](uint8_t code) {
        node = NewToken(etkBinaryOp, code);
        node->SetDataType(kDataTypeBoolean);
        node->SetLeft(std::move(a));
    };

    switch (TokenKind()) {
        case '=':
            CheckNotWildcard(a.get());
            NextToken();
            comparison(eopEqual);
            break;
        case '<':
            CheckNotWildcard(a.get());
            NextToken();
            // Two-character operators arrive as two tokens. The node starts as the one-character
            // operator and its code is changed if a second sign follows: a <= b starts as eopLess
            // and ends as eopLessOrEqual.
            comparison(eopLess);  // placed at the token after "<"
            if (AcceptTokenKind('>'))
                node->Code = eopNotEqual;
            else if (AcceptTokenKind('='))
                node->Code = eopLessOrEqual;
            break;
        case '>':
            CheckNotWildcard(a.get());
            NextToken();
            comparison(eopGreater);
            // Both >< and <> mean not equal.
            if (AcceptTokenKind('<'))
                node->Code = eopNotEqual;
            else if (AcceptTokenKind('='))
                node->Code = eopGreaterOrEqual;
            break;
        default:
            break;
    }
    // The right side of every sign operator is read here, after a possible second sign has been
    // consumed.
    if (node) {
        node->SetRight(ParseAdditive(operandFlags));
        return node;
    }
    // The predicates below start with an unquoted word, so any other token ends the operand.
    if (TokenKind() != elxIdentifier)
        return a;

    if (IsKeyword("NOT")) {
        // With this flag a following NOT NULL belongs to the caller. In 0 NOT NULL the operand 0
        // is returned and the parser still stands on NOT, which is why the next word is peeked at
        // and not read.
        if ((flags & ectxNotNullToCaller) && PeekKeyword("NULL"))
            return a;
        CheckNotWildcard(a.get());
        NextToken();
        if (AcceptKeyword("BETWEEN"))
            between(exoNotBetween);
        else if (AcceptKeyword("LIKE"))
            like(exoNotLike);
        else if (AcceptKeyword("IN"))
            in(exoNotIn);
        else
            RaiseExpected("BETWEEN, LIKE, IN");
    } else if (IsKeyword("LIKE")) {
        CheckNotWildcard(a.get());
        NextToken();
        like(exoLike);
    } else if (IsKeyword("BETWEEN")) {
        CheckNotWildcard(a.get());
        NextToken();
        between(exoBetween);
    } else if (IsKeyword("IN")) {
        CheckNotWildcard(a.get());
        NextToken();
        in(exoIn);
    } else if (IsKeyword("IS")) {
        CheckNotWildcard(a.get());
        NextToken();
        uint8_t code = exoIsNull;
        if (AcceptKeyword("NOT")) {
            code = exoIsNotNull;
            // Checks without moving on. Both forms therefore reach the shared code below with NULL
            // as the current token, and the node is placed there before NextToken steps over it.
            ExpectKeyword("NULL");
        } else if (!IsKeyword("NULL")) {
            RaiseExpected("NULL, NOT");
        }
        predicate(code);
        // The node must exist by now, since the constant takes its position. IS NULL thus has two
        // items, like other predicates with one right operand.
        node->AddItem(MakeConstant(*node, kDataTypeUnknown, "NULL"));
        NextToken();
    } else if (IsKeyword("CONTAINS")) {
        if (!(flags & ectxContains))
            RaiseInvalid("CONTAINS and DOES NOT CONTAIN operators not allowed");
        CheckNotWildcard(a.get());
        NextToken();
        // ANY is consumed first and changes the code, not the items. The search text is a single
        // primary, so an operator after it is not part of it.
        predicate(AcceptKeyword("ANY") ? exoContainsAny : exoContains);
        node->AddItem(ParsePrimary(operandFlags));
    } else if (IsKeyword("DOES")) {
        if (!(flags & ectxContains))
            RaiseInvalid("CONTAINS and DOES NOT CONTAIN operators not allowed");
        CheckNotWildcard(a.get());
        NextToken();
        SkipKeyword("NOT");
        SkipKeyword("CONTAIN");
        predicate(AcceptKeyword("ANY") ? exoNotContainsAny : exoNotContains);
        node->AddItem(ParsePrimary(operandFlags));
    } else {
        // Any other word, such as AND or FROM, belongs to a level further up.
        return a;
    }
    return node;
}

// Subtraction depends on the grouping to the left: 10 - 4 - 3 becomes (10 - 4) - 3, which is 3,
// where grouping to the right would give 9.
PVODExprToken TVODExprParser::ParseAdditive(uint32_t flags) {
    PVODExprToken a = ParseMultiplicative(flags);
    for (;;) {
        const bool concatenation = IsTokenKind('|');
        if (!concatenation && !IsTokenKind('+') && !IsTokenKind('-'))
            return a;
        CheckNotWildcard(a.get());
        const uint8_t code = IsTokenKind('-') ? eopSubtract : eopAdd;
        NextToken();
        // The bars are separate tokens. This confirms the second one and stays on it, and it is
        // stepped over after the node has been made.
        if (concatenation)
            ExpectTokenKind('|');
        // || is an addition, placed at its second bar.
        PVODExprToken node = MakeBinary(code, std::move(a));
        if (concatenation)
            NextToken();
        node->SetRight(ParseMultiplicative(flags & ~ectxWildcard));
        a = std::move(node);
    }
}

// Called for both operands of an addition, so 2 + 3 * 4 becomes an addition of 2 and the product.
// A * seen here follows a complete operand and means multiplication, whereas one at the start of
// an operand reaches ParsePrimary as the wildcard.
PVODExprToken TVODExprParser::ParseMultiplicative(uint32_t flags) {
    PVODExprToken a = ParseSigned(flags);
    for (;;) {
        uint8_t code = 0;
        if (IsTokenKind('*'))
            code = eopMultiply;
        else if (IsTokenKind('/'))
            code = eopDivide;
        else if (IsKeyword("MOD"))
            code = eopModulus;
        else
            return a;
        CheckNotWildcard(a.get());
        NextToken();
        PVODExprToken node = MakeBinary(code, std::move(a));
        node->SetRight(ParseSigned(flags & ~ectxWildcard));
        a = std::move(node);
    }
}

// A plus sign leaves no node, so +5 equals 5 in the tree. A minus becomes a unary node over the
// operand and is not folded into a constant. One sign is taken per operand: 2 * -3 is fine, but a
// second sign in a row has no reading as a primary.
PVODExprToken TVODExprParser::ParseSigned(uint32_t flags) {
    if (AcceptTokenKind('+'))
        return ParsePrimary(flags & ~ectxWildcard);
    if (!IsTokenKind('-'))
        return ParsePrimary(flags);
    NextToken();
    PVODExprToken node = NewToken(etkUnaryOp, eopMinus);
    PVODExprToken operand = ParsePrimary(flags & ~ectxWildcard);
    node->SetDataType(operand->DataType);
    node->SetLeft(std::move(operand));
    return node;
}

PVODExprToken TVODExprParser::ParseTypedLiteral(uint32_t flags, int32_t dataType,
                                                const char* what) {
    // After one of these type words a string must follow at once, so an unquoted DATE cannot serve
    // as a column name here. The string is stored without checking that it forms a valid date or
    // time.
    NextToken();
    if (!IsStringToken())
        RaiseExpected(what);
    PVODExprToken node = NewToken(etkConstant, 0);
    node->SetDataType(dataType);
    GetTokenValue(node->Text);
    node->SetLength(TextLength(node->Text));
    NextToken();
    return node;
}

PVODExprToken TVODExprParser::ParsePrimary(uint32_t flags) {
    // Parentheses, arguments and nested queries all come back through this method, so a guard that
    // lives until the return spans the nested calls too.
    TNestingGuard nesting(*this);
    switch (TokenKind()) {
        case elxIdentifier: {
            if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
                PVODExprToken node = NewToken(etkConstant, 0);
                node->SetDataType(kDataTypeBoolean);
                GetTokenValue(node->Text);
                NextToken();
                return node;
            }
            // Unlike the other constants, NULL gets no data type here.
            if (IsKeyword("NULL")) {
                PVODExprToken node = NewToken(etkConstant, 0);
                GetTokenValue(node->Text);
                NextToken();
                return node;
            }
            if (IsKeyword("DATE"))
                return ParseTypedLiteral(flags, kDataTypeDate, "date constant");
            if (IsKeyword("TIME"))
                return ParseTypedLiteral(flags, kDataTypeTime, "time constant");
            if (IsKeyword("TIMESTAMP"))
                return ParseTypedLiteral(flags, kDataTypeTimestamp, "timestamp constant");
            if (IsKeyword("INTERVAL")) {
                NextToken();
                if (!IsStringToken())
                    RaiseExpected("interval constant");
                // The type is not known until the qualifier after the string has been read, so the
                // node is made at the string and typed afterwards.
                PVODExprToken node = NewToken(etkConstant, 0);
                GetTokenValue(node->Text);
                NextToken();
                int32_t dataType = 0;
                int32_t subType = 0;
                if (!ParseIntervalQualifier(dataType, subType))
                    RaiseExpected("YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
                node->SetDataType(dataType);
                node->SetSubType(subType);
                return node;
            }
            if (IsKeyword("SELECT") || IsKeyword("TABLE")) {
                if (!(flags & ectxQueries))
                    RaiseInvalid("query expression not allowed");
                // A nested query cannot have INTO. Inside a select item it may hold dynamic
                // parameters even where the surrounding expression may not.
                uint32_t queryFlags = flags & ~ectxInto;
                if (flags & ectxSelectItem)
                    queryFlags |= ectxDynamicParams;
                // The span must open on the first word of the query, so that its Text covers the
                // whole of it.
                BeginSpan();
                PVODExprToken query = ParseQueryExpression(queryFlags);
                EndSpan(query->Text);
                return query;
            }
            // Zero means the word is no function name, and this test also keeps the index below
            // from going negative. A function word without a handler falls through and is treated
            // as an ordinary name.
            if (const uint8_t code = LookupFunctionCode()) {
                const FunctionHandler handler = functionHandlers_[code - efnFirst];
                if (handler)
                    return (this->*handler)(flags, code);
            }
            return ParseNameReference(flags);
        }
        case elxQuotedIdentifier:
            // A quoted name followed by "(" calls a user function.
            return ParseNameReference(flags);
        case elxString: {
            PVODExprToken node = NewToken(etkConstant, 0);
            node->SetDataType(kDataTypeChar);
            GetTokenValue(node->Text);
            node->SetLength(TextLength(node->Text));
            NextToken();
            return node;
        }
        case elxCharCode: {
            // The text must begin with # and its value must fit in one byte. The node stores the
            // character itself, not its code, and a code of zero gives a string of length 1 and
            // not an empty one.
            const std::string text = TokenText();
            uint8_t code = 0;
            if (text.empty() || text[0] != '#' || !IsCharCodeText(text) ||
                !TryCharCodeToByte(text, code))
                RaiseExpected("character constant");
            PVODExprToken node = NewToken(etkConstant, 0);
            node->SetDataType(kDataTypeChar);
            node->Text = std::string(1, static_cast<char>(code));
            node->SetLength(1);
            NextToken();
            return node;
        }
        case elxInteger:
        case elxNumber: {
            PVODExprToken node = NewToken(etkConstant, 0);
            GetTokenText(node->Text);
            const std::string& text = node->Text;
            int32_t dataType = 0;
            // An integer token is digits only: up to nine always fit.
            if (IsTokenKind(elxInteger) && (text.size() <= 9 || IsIntegerText(text, false)))
                dataType = kDataTypeInteger;
            else if (IsTokenKind(elxInteger) && IsBigIntText(text))
                dataType = kDataTypeBigInt;
            else if (IsDoubleText(text))
                dataType = kDataTypeFloat;
            else
                RaiseExpected("numeric constant");
            node->SetDataType(dataType);
            NextToken();
            return node;
        }
        case elxHexBytes: {
            PVODExprToken node = NewToken(etkConstant, 0);
            node->SetDataType(kDataTypeByte);
            GetTokenValue(node->Text);
            // Two hexadecimal digits make one byte, so four digits give length 2.
            node->SetLength(TextLength(node->Text) / 2);
            NextToken();
            return node;
        }
        case '(':
            return ParseParenthesized(flags);
        case '*': {
            if (!(flags & ectxWildcard))
                RaiseInvalid(kWildcardNotAllowed);
            PVODExprToken node = NewToken(etkColumnRef, 0);
            node->Name = "*";
            // Gives the wildcard the same two slots, subscript and collation, as a named column,
            // so both can be read alike.
            node->SetItemCount(2);
            NextToken();
            return node;
        }
        case '?': {
            if (!(flags & ectxDynamicParams))
                RaiseInvalid("dynamic parameter references not allowed");
            PVODExprToken node = NewToken(etkDynamicParam, 0);
            NextToken();
            return node;
        }
        default:
            RaiseExpected("expression");
    }
}

// Decides after the first member whether the parentheses enclose a plain expression or a row
// value. A comma makes a row, and so does ectxRowValueAlways, under which (5) is a row with one
// item.
PVODExprToken TVODExprParser::ParseParenthesized(uint32_t flags) {
    NextToken();  // (
    uint32_t memberFlags = flags & ~(ectxWildcard | ectxRowValueAlways);
    // The first member may be a row itself just when another parenthesis follows directly, as in
    // ((a, b)). The always flag is dropped for it, so ((5)) makes a single row around 5 and not
    // one for each pair.
    if (!IsTokenKind('('))
        memberFlags &= ~ectxRowValues;
    PVODExprToken first = ParseExpression(memberFlags);
    first->Parenthesized = true;
    PVODExprToken result;
    if (IsTokenKind(',') || (flags & ectxRowValueAlways)) {
        if (!(flags & ectxRowValues))
            RaiseInvalid("row values not allowed");
        // The row is recognised too late to be placed at its own start, so it borrows the position
        // of its first member.
        PVODExprToken row = std::make_unique<TVODExprToken>(etkRowValue, 0);
        row->CopyPosition(*first);
        // The parentheses turned out to belong to the row, so the mark set above is taken back.
        first->Parenthesized = false;
        row->AddItem(std::move(first));
        const uint32_t restFlags = flags & ~(ectxWildcard | ectxRowValues | ectxRowValueAlways);
        while (AcceptTokenKind(','))
            row->AddItem(ParseExpression(restFlags));
        result = std::move(row);
    } else {
        result = std::move(first);
    }
    SkipTokenKind(')');
    // A unit after a parenthesised difference turns it into an interval, as in (a - b) DAY. The
    // subtraction must be the outermost operator inside: with (a - b + c) that is an addition, and
    // the unit stays unread.
    if (result->Kind == etkBinaryOp && result->Code == eopSubtract) {
        int32_t dataType = 0;
        int32_t subType = 0;
        if (ParseIntervalQualifier(dataType, subType)) {
            result->Code = eopIntervalDifference;
            result->SetDataType(dataType);
            result->SetSubType(subType);
        }
    }
    return result;
}

// Returns false with no token consumed and both outputs untouched when no unit word is found, so
// callers may simply try it. On success subType is a sum of unit bits: YEAR is 4, MONTH 2, and
// YEAR TO MONTH 6.
bool TVODExprParser::ParseIntervalQualifier(int32_t& dataType, int32_t& subType) {
    struct TUnit {
        const char* Word;
        int32_t Bit;
    };
    // Ordered from the largest unit to the smallest, which the search for the end of a range
    // relies on. The lists of expected words go by the same index and have no entry for MSECOND,
    // as nothing smaller can follow it.
    static const TUnit dayUnits[] = {
        {"DAY", 128}, {"HOUR", 64}, {"MINUTE", 32}, {"SECOND", 16}, {"MSECOND", 8}};
    static const char* const toLists[] = {"HOUR, MINUTE, SECOND, MSECOND",
                                          "MINUTE, SECOND, MSECOND", "SECOND, MSECOND", "MSECOND"};
    if (IsKeyword("YEAR")) {
        NextToken();
        dataType = kDataTypeIntervalYearMonth;
        subType = 4;
        if (AcceptKeyword("TO")) {
            SkipKeyword("MONTH");
            subType = 6;
        }
        return true;
    }
    if (IsKeyword("MONTH")) {
        NextToken();
        dataType = kDataTypeIntervalYearMonth;
        subType = 2;
        return true;
    }
    for (int32_t first = 0; first < 5; ++first) {
        if (!IsKeyword(dayUnits[first].Word))
            continue;
        NextToken();
        dataType = kDataTypeIntervalDayTime;
        subType = dayUnits[first].Bit;
        // The limit also keeps the index into toLists within its four entries.
        if (first < 4 && AcceptKeyword("TO")) {
            int32_t last = -1;
            // Starts behind the first unit, so a range must run downwards: DAY TO HOUR is found,
            // HOUR TO DAY is an error.
            for (int32_t i = first + 1; i < 5; ++i)
                if (IsKeyword(dayUnits[i].Word))
                    last = i;
            if (last < 0)
                RaiseExpected(toLists[first]);
            NextToken();
            // Sets the bits of the units in between as well. DAY TO SECOND gives 128 + 64 + 32 +
            // 16 = 240.
            for (int32_t i = first + 1; i <= last; ++i)
                subType |= dayUnits[i].Bit;
        }
        return true;
    }
    return false;
}

// ---- names ----------------------------------------------------------------------------

PVODExprToken TVODExprParser::ParseNameReference(uint32_t flags) {
    // Looks ahead without consuming the name, because both branches still have to read it into
    // their own node.
    if (!NextIsOpenParenthesis())
        return ParseColumnReference(flags);
    if (flags & ectxNoUserFunctions)
        RaiseInvalid("user-defined function references not allowed");
    PVODExprToken node = NewToken(etkFunction, efnUserFunction);
    GetTokenValue(node->Name);
    NextToken();
    ReadFunctionArguments(*node, flags);
    return node;
}

// Shared by user functions and procedure calls. Empty parentheses add no items, and arguments
// inherit the caller's permissions except for the wildcard.
void TVODExprParser::ReadFunctionArguments(TVODExprToken& node, uint32_t flags) {
    SkipTokenKind('(');
    if (AcceptTokenKind(')'))
        return;
    do
        node.AddItem(ParseExpression(flags & ~ectxWildcard));
    while (AcceptTokenKind(','));
    SkipTokenKind(')');
}

PVODExprToken TVODExprParser::ParseProcedureCall(uint32_t flags) {
    if (!IsIdentifierToken())
        RaiseExpected("procedure name");
    PVODExprToken node = NewToken(etkProcedureCall, 0);
    GetTokenValue(node->Name);
    NextToken();
    // The argument list is optional, so a call without parentheses gives the same node as one with
    // empty ones.
    if (IsTokenKind('('))
        ReadFunctionArguments(*node, flags);
    return node;
}

// The first name is taken as the column until a dot shows it to be a qualifier. The node always
// gets a subscript item and a collation item, nil if absent, and a third for the sort direction
// when ordering is permitted.
PVODExprToken TVODExprParser::ParseColumnReference(uint32_t flags) {
    PVODExprToken node = NewToken(etkColumnRef, 0);
    GetTokenValue(node->Name);
    NextToken();
    if (IsTokenKind('.')) {
        // With ectxColumnQualifier t.c is stored as SchemaName t and Name c. Otherwise the
        // expression must allow a table qualifier, and the name after the dot then replaces it in
        // Name.
        if (flags & ectxColumnQualifier)
            node->SchemaName = node->Name;
        else if (!expression_ || !expression_->AllowsTableQualifier())
            RaiseInvalid("table qualifier not allowed");
        NextToken();
        if (IsIdentifierToken()) {
            GetTokenValue(node->Name);
            NextToken();
        } else if (IsTokenKind('*')) {
            // A wildcard stands for whole columns and cannot be subscripted, so an opening bracket
            // after it is refused even where * is permitted.
            if (!(flags & ectxWildcard) || PeekTokenKind('['))
                RaiseInvalid(kWildcardNotAllowed);
            node->Name = "*";
            NextToken();
        } else {
            RaiseExpected("column name");
        }
    }
    if (AcceptTokenKind('[')) {
        PVODExprToken subscript = NewToken(etkClause, eclList);
        subscript->AddItem(ParseAdditive(flags & ~ectxWildcard));
        SkipTokenKind(']');
        node->AddItem(std::move(subscript));
    } else {
        node->AddItem(nullptr);
    }
    ParseCollateAndOrdering(*node, flags);
    return node;
}

// Appends to the items already on the node, so callers must fill the subscript slot first. The
// collation slot is added even when COLLATE is not permitted, in which case the word is left for
// the caller.
void TVODExprParser::ParseCollateAndOrdering(TVODExprToken& node, uint32_t flags) {
    if (!(flags & ectxNoCollate) && IsKeyword("COLLATE")) {
        PVODExprToken collate = NewToken(etkClause, eclCollate);
        NextToken();
        collate->AddItem(ParseCollationName());
        node.AddItem(std::move(collate));
    } else {
        node.AddItem(nullptr);
    }
    if (!(flags & ectxOrdering))
        return;
    if (IsKeyword("ASC") || IsKeyword("ASCENDING")) {
        // ASC gets a node of its own, so a direction that was written can be told from none, which
        // is nil.
        node.AddItem(NewToken(etkClause, eclAsc));
        NextToken();
    } else if (IsKeyword("DESC") || IsKeyword("DESCENDING")) {
        node.AddItem(NewToken(etkClause, eclDesc));
        NextToken();
    } else {
        node.AddItem(nullptr);
    }
}

// Takes any identifier and does not look it up, so an unknown collation is not noticed here.
PVODExprToken TVODExprParser::ParseCollationName() {
    if (!IsIdentifierToken())
        RaiseExpected("collation name");
    PVODExprToken node = NewToken(etkCollationName, 0);
    GetTokenValue(node->Name);
    NextToken();
    return node;
}

PVODExprToken TVODExprParser::ParseCursorName() {
    if (!IsIdentifierToken())
        RaiseExpected("cursor name");
    PVODExprToken node = NewToken(etkCursorName, 0);
    GetTokenValue(node->Name);
    NextToken();
    return node;
}

PVODExprToken TVODExprParser::ParseStatementName() {
    if (!IsIdentifierToken())
        RaiseExpected("statement name");
    PVODExprToken node = NewToken(etkStatementName, 0);
    GetTokenValue(node->Name);
    NextToken();
    return node;
}

// ---- data types -----------------------------------------------------------------------

bool TVODExprParser::ParseDataType(TVODExprToken& typeNode, uint32_t flags, bool lengthRequired,
                                   bool optional) {
    // Lengths, precisions and scales are read as a primary without permissions, which rules out
    // queries, wildcards and dynamic parameters. They are added to the type node: length and
    // collation for character types, precision and scale for numbers, nothing for most others.
    auto number = [this]() { return ParsePrimary(0); };
    // ( length ) for character and byte strings; nil when absent.
    auto length = [&](bool variable) {
        // When a length is required for a variable type, the branch is entered even without a
        // parenthesis, so that its absence is reported as an error.
        if (IsTokenKind('(') || (variable && lengthRequired)) {
            SkipTokenKind('(');
            typeNode.AddItem(number());
            SkipTokenKind(')');
        } else {
            typeNode.AddItem(nullptr);
        }
    };
    auto fixedLength = [&]() {
        if (IsTokenKind('(')) {
            NextToken();
            typeNode.AddItem(number());
            SkipTokenKind(')');
        } else {
            // A fixed-length type without a length means length 1, so CHAR is the same as CHAR(1).
            // The constant has no token of its own and is placed at the type node.
            auto one = std::make_unique<TVODExprToken>(etkConstant, 0);
            one->CopyPosition(typeNode);
            one->SetDataType(kDataTypeInteger);
            one->Text = "1";
            typeNode.AddItem(std::move(one));
        }
    };
    auto collate = [&]() {
        if (IsKeyword("COLLATE")) {
            PVODExprToken clause = NewToken(etkClause, eclCollate);
            NextToken();
            clause->AddItem(ParseCollationName());
            typeNode.AddItem(std::move(clause));
        } else {
            typeNode.AddItem(nullptr);
        }
    };
    auto precisionAndScale = [&]() {
        NextToken();  // (
        typeNode.AddItem(number());
        // DECIMAL(10, 2) adds two items and DECIMAL(10) just one, while DECIMAL alone gets two
        // nils. Parenthesized is what shows that a precision was written.
        if (AcceptTokenKind(','))
            typeNode.AddItem(number());
        SkipTokenKind(')');
        typeNode.Parenthesized = true;
    };
    auto set = [&](int32_t dataType, int32_t subType) {
        typeNode.SetDataType(dataType);
        typeNode.SetSubType(subType);
    };

    // Each branch consumes its word after the match and not before, so a token that matches none
    // of them is still current at the end of the chain.
    if (IsKeyword("BOOLEAN") || IsKeyword("BOOL")) {
        NextToken();
        set(kDataTypeBoolean, 0);
    } else if (IsKeyword("SMALLINT")) {
        NextToken();
        set(kDataTypeSmallInt, 0);
    } else if (IsKeyword("INTEGER") || IsKeyword("INT")) {
        NextToken();
        set(kDataTypeInteger, 0);
    } else if (IsKeyword("BIGINT")) {
        NextToken();
        set(kDataTypeBigInt, 0);
    } else if (IsKeyword("DECIMAL") || IsKeyword("NUMERIC")) {
        NextToken();
        set(kDataTypeDecimal, 0);
        if (IsTokenKind('(')) {
            precisionAndScale();
        } else {
            typeNode.AddItem(nullptr);
            typeNode.AddItem(nullptr);
        }
    } else if (IsKeyword("FLOAT")) {
        NextToken();
        set(kDataTypeFloat, 0);
        if (IsTokenKind('('))
            precisionAndScale();
    } else if (IsKeyword("DOUBLE")) {
        NextToken();
        SkipKeyword("PRECISION");
        set(kDataTypeFloat, 0);
    } else if (IsKeyword("CHARACTER") || IsKeyword("CHAR")) {
        NextToken();
        // CHAR covers three types by its second word: VARYING is treated like VARCHAR, LARGE
        // OBJECT like CLOB, and otherwise the type has a fixed length.
        if (AcceptKeyword("VARYING")) {
            set(kDataTypeChar, kSubTypeVariable);
            length(true);
        } else if (AcceptKeyword("LARGE")) {
            SkipKeyword("OBJECT");
            set(kDataTypeBlob, kSubTypeCLOB);
            // No length can be given for this type, but the nil keeps the collation, added below
            // for all three forms, at the second place.
            typeNode.AddItem(nullptr);
        } else {
            set(kDataTypeChar, kSubTypeFixed);
            fixedLength();
        }
        collate();
    } else if (IsKeyword("VARCHAR")) {
        NextToken();
        set(kDataTypeChar, kSubTypeVariable);
        length(true);
        collate();
    } else if (IsKeyword("CLOB")) {
        NextToken();
        set(kDataTypeBlob, kSubTypeCLOB);
        typeNode.AddItem(nullptr);
        collate();
    } else if (IsKeyword("GUID")) {
        NextToken();
        set(kDataTypeChar, kSubTypeGUID);
        typeNode.AddItem(nullptr);
        collate();
    } else if (IsKeyword("BYTE")) {
        // Byte types follow the length rules of the character types but take no collation, so
        // their node has one item.
        NextToken();
        if (AcceptKeyword("VARYING")) {
            set(kDataTypeByte, kSubTypeVariable);
            length(true);
        } else {
            set(kDataTypeByte, kSubTypeFixed);
            fixedLength();
        }
    } else if (IsKeyword("VARBYTE")) {
        NextToken();
        set(kDataTypeByte, kSubTypeVariable);
        length(true);
    } else if (IsKeyword("BINARY")) {
        NextToken();
        SkipKeyword("LARGE");
        SkipKeyword("OBJECT");
        set(kDataTypeBlob, kSubTypeBLOB);
    } else if (IsKeyword("BLOB")) {
        NextToken();
        set(kDataTypeBlob, kSubTypeBLOB);
    } else if (IsKeyword("DATE")) {
        NextToken();
        set(kDataTypeDate, 0);
    } else if (IsKeyword("TIME")) {
        NextToken();
        set(kDataTypeTime, 0);
    } else if (IsKeyword("TIMESTAMP")) {
        NextToken();
        set(kDataTypeTimestamp, 0);
    } else if (IsKeyword("INTERVAL")) {
        NextToken();
        int32_t dataType = 0;
        int32_t subType = 0;
        // The qualifier supplies both values: INTERVAL HOUR TO MINUTE gets the day-time type with
        // subtype 64 + 32 = 96.
        if (!ParseIntervalQualifier(dataType, subType))
            RaiseExpected("YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
        set(dataType, subType);
    } else {
        // Nothing has been consumed or written to the node at this point, so a caller for whom the
        // type is optional can go on from the same token.
        if (optional)
            return false;
        RaiseExpected("data type");
    }
    return true;
}
