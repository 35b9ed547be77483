// TVODExprBuilder: literals, node words and expressions.

#include "engine/sql/vodexpr_build.h"

#include <charconv>

#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/sql/vodexpr_keywords.h"

namespace {

// Gives the SQL spelling of a binary operator. An ordinary subtraction and an interval difference
// share the minus sign; what sets them apart is the qualifier that BuildBinaryOperator adds. An
// unlisted code gives an empty word, not an error.
const char* BinaryWord(uint8_t code) {
    switch (code) {
        case eopAdd:
            return "+";
        case eopAnd:
            return "AND";
        case eopDivide:
            return "/";
        case eopEqual:
            return "=";
        case eopGreaterOrEqual:
            return ">=";
        case eopGreater:
            return ">";
        case eopLessOrEqual:
            return "<=";
        case eopLess:
            return "<";
        case eopModulus:
            return "MOD";
        case eopMultiply:
            return "*";
        case eopNotEqual:
            return "<>";
        case eopOr:
            return "OR";
        case eopSubtract:
        case eopIntervalDifference:
            return "-";
        default:
            return "";
    }
}

const char* ExtendedWord(uint8_t code) {
    // The words stand in the order of the codes from exoBetween to exoNotLike, and the code's
    // distance from exoBetween is the index. A code added or moved in that range needs the same
    // change here.
    static const char* const words[] = {"BETWEEN",
                                        "CONTAINS",
                                        "CONTAINS ANY",
                                        "IN",
                                        "IS NOT NULL",
                                        "IS NULL",
                                        "LIKE",
                                        "NOT BETWEEN",
                                        "DOES NOT CONTAIN",
                                        "DOES NOT CONTAIN ANY",
                                        "NOT IN",
                                        "NOT LIKE"};
    if (code < exoBetween || code > exoNotLike)
        return "";
    return words[code - exoBetween];
}

// The subtype is a sum of field bits, 2 for MONTH and 4 for YEAR, so 6 covers both and reads YEAR
// TO MONTH. Other values give an empty text, and AppendLiteral then writes no qualifier.
const char* YearMonthQualifier(int32_t subType) {
    switch (subType) {
        case 2:
            return "MONTH";
        case 4:
            return "YEAR";
        case 6:
            return "YEAR TO MONTH";
        default:
            return "";
    }
}

// Here the bits run from 8 for MSECOND through 16, 32 and 64 up to 128 for DAY, and a qualifier
// names the outer fields of an unbroken run: 112 is 64 + 32 + 16, so HOUR TO SECOND. A sum with a
// gap, such as 136, has no spelling and gives an empty text.
const char* DayTimeQualifier(int32_t subType) {
    switch (subType) {
        case 8:
            return "MSECOND";
        case 16:
            return "SECOND";
        case 24:
            return "SECOND TO MSECOND";
        case 32:
            return "MINUTE";
        case 48:
            return "MINUTE TO SECOND";
        case 56:
            return "MINUTE TO MSECOND";
        case 64:
            return "HOUR";
        case 96:
            return "HOUR TO MINUTE";
        case 112:
            return "HOUR TO SECOND";
        case 120:
            return "HOUR TO MSECOND";
        case 128:
            return "DAY";
        case 192:
            return "DAY TO HOUR";
        case 224:
            return "DAY TO MINUTE";
        case 240:
            return "DAY TO SECOND";
        case 248:
            return "DAY TO MSECOND";
        default:
            return "";
    }
}

// Precondition: code lies between efnExtractDay and efnExtractYear. It is not checked here;
// BuildFunction tests the range before it calls. The words follow the order of the codes.
const char* ExtractPartWord(uint8_t code) {
    static const char* const parts[] = {"DAY",   "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                                        "MONTH", "MSECOND",   "SECOND",    "WEEK", "YEAR"};
    return parts[code - efnExtractDay];
}

// The written name of a built-in function code; nullptr when it has none.
const char* FunctionWord(uint8_t code) {
    // The switch goes first because its spellings take precedence over the FunctionNames table
    // searched at the end; the code efnLn, for example, is written LOG whatever the table holds.
    switch (code) {
        case efnCeiling:
            return "CEILING";
        case efnLength:
            return "LENGTH";
        case efnLn:
            return "LOG";
        case efnLower:
            return "LOWER";
        case efnPosition:
            return "POS";
        case efnSubstring:
            return "SUBSTRING";
        case efnTrunc:
            return "TRUNCATE";
        case efnUpper:
            return "UPPER";
        case efnCase:
            return "CASE";
        case efnIf:
            return "IF";
        case efnSumOfSquares:
            return "SUMSQUARE";
        case efnCardinality:
            return "CARDINALITY";
        // These codes have no written name of their own. The condition and result lists are
        // written by BuildCaseArguments, and the specific extract and trim codes get their word
        // from the ranges below.
        case efnCaseConditions:
        case efnCaseResults:
        case efnExtract:
        case efnTrim:
            return nullptr;
        default:
            break;
    }
    if (code >= efnExtractDay && code <= efnExtractYear)
        return "EXTRACT";
    if (code >= efnAllTrim && code <= efnRTrim)
        return "TRIM";
    for (const auto& entry : FunctionNames)
        if (entry.Code == code)
            return entry.Word;
    return nullptr;
}

// Reads a length or scale out of a constant's text: "10" gives 10. A missing token, one that is
// not a constant, text without leading digits and a number too large for 32 bits all give 0, which
// AppendDataType treats as not given.
int32_t ConstantNumber(const TVODExprToken* token) {
    if (!token || token->Kind != etkConstant)
        return 0;
    int32_t value = 0;
    const std::string& text = token->Text;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

// The Boolean and null words are keywords and are written in upper case.
std::string UpperWord(const std::string& text) {
    std::string upper = text;
    // Only a to z are changed, byte by byte, so the result does not depend on the locale.
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return upper;
}

}  // namespace

// ---- small steps -------------------------------------------------------------------

void TVODExprBuilder::AppendLineBreak() {
    // On a single line the break shrinks to one space, so the words on both sides of it stay
    // separate.
    if (MultiLine)
        Append("\r\n");
    else
        AppendChar(' ');
    AppendIndent();
}

void TVODExprBuilder::AppendIndent() {
    // The bound is inclusive: level 0 writes one step of three spaces, level 1 writes two, and
    // level -1 writes none. That is why nested queries and BuildTokenText start at -1.
    for (int32_t i = 0; i <= IndentLevel; ++i)
        Append("   ");
}

// A double quote inside the name is doubled, so that no name can end the
// identifier early and change the statement's shape.
void TVODExprBuilder::AppendQuotedName(const std::string& name) {
    AppendChar('"');
    for (char ch : name) {
        if (ch == '"')
            AppendChar('"');
        AppendChar(ch);
    }
    AppendChar('"');
}

// Chooses the spelling from the data type, so that the text keeps its type when parsed again.
// Numbers and other types not listed are written bare; the rest are quoted, most with a prefix. An
// interval '5:30' of subtype 48 becomes INTERVAL '5:30' MINUTE TO SECOND.
void TVODExprBuilder::AppendLiteral(const std::string& text, int32_t dataType, int32_t subType) {
    // Every quoted literal doubles a quote inside it, so that it reads back.
    auto quoted = [this, &text](const char* prefix) {
        Append(prefix);
        AppendChar('\'');
        for (char ch : text) {
            if (ch == '\'')
                AppendChar('\'');
            AppendChar(ch);
        }
        AppendChar('\'');
    };
    switch (dataType) {
        case kDataTypeChar:
            break;
        case kDataTypeBlob:
            // A CLOB is text and leaves the switch for the plain quoted form at the end, as Char
            // does. A BLOB takes the X prefix, and any other subtype is written as it stands.
            if (subType == kSubTypeCLOB)
                break;
            if (subType == kSubTypeBLOB)
                quoted("X");
            else
                Append(text);
            return;
        case kDataTypeByte:
            quoted("X");
            return;
        case kDataTypeDate:
            quoted("DATE ");
            return;
        case kDataTypeTime:
            quoted("TIME ");
            return;
        case kDataTypeTimestamp:
            quoted("TIMESTAMP ");
            return;
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime: {
            quoted("INTERVAL ");
            const char* qualifier = dataType == kDataTypeIntervalYearMonth
                                        ? YearMonthQualifier(subType)
                                        : DayTimeQualifier(subType);
            if (*qualifier) {
                AppendChar(' ');
                Append(qualifier);
            }
            return;
        }
        case kDataTypeUnknown:
        case kDataTypeBoolean:
            // A null constant can carry the unknown type, so it shares the keyword form with the
            // Booleans and must not be quoted, or it would read back as a string.
            Append(UpperWord(text));
            return;
        default:
            Append(text);
            return;
    }
    // Char and CLOB: the quote is doubled.
    AppendChar('\'');
    for (char ch : text) {
        if (ch == '\'')
            AppendChar('\'');
        AppendChar(ch);
    }
    AppendChar('\'');
}

void TVODExprBuilder::AppendCollation(const TVODExprToken* collateItem) {
    if (!collateItem)
        return;
    // The collation may come wrapped in a clause or as the name itself. Both forms are reduced to
    // the name here, so callers pass the item as they find it.
    const TVODExprToken* name = collateItem->Kind == etkClause ? collateItem->Item(0) : collateItem;
    if (!name)
        return;
    Append(" COLLATE ");
    if (name->Kind == etkCollationName)
        AppendQuotedName(name->Name);
    else
        BuildExpression(name);
}

void TVODExprBuilder::AppendNameWord(const TVODExprToken& token) {
    if (token.Kind == etkTableRef && token.Code == eclDerivedTable) {
        // A derived table has no name to write, so its query stands in parentheses in place of
        // one. The level of -1 keeps the enclosing indentation out of the nested query's start.
        AppendChar('(');
        if (const TVODExprToken* query = token.Item(etiQuery)) {
            IndentLevel = -1;
            BuildQuery(*query, true);
        }
        AppendChar(')');
    } else {
        // Each qualifier brings its own dot and an empty one is skipped with it, so a name without
        // a schema gets no doubled or leading dot.
        for (const std::string* part : {&token.DatabaseName, &token.SchemaName}) {
            if (part->empty())
                continue;
            AppendQuotedName(*part);
            AppendChar('.');
        }
        // The columns wildcard stays a wildcard: quoted it would name a
        // column called "*".
        if (token.Name == "*")
            AppendChar('*');
        else
            AppendQuotedName(token.Name);
    }
    // Only a table reference carries an alias in this form, and it ends here: the items of a table
    // reference are not a subscript or a collation.
    if (token.Kind == etkTableRef) {
        if (!token.Alias.empty()) {
            Append(" AS ");
            AppendQuotedName(token.Alias);
        }
        return;
    }
    // For a column reference item 0 is the array subscript and item 1 the collation, each
    // optional. Outer column references and trigger columns end after the name.
    if (token.Kind == etkColumnRef) {
        if (const TVODExprToken* subscript = token.Item(0)) {
            Append(" [");
            BuildExpression(subscript->Kind == etkClause ? subscript->Item(0) : subscript);
            AppendChar(']');
        }
        AppendCollation(token.Item(1));
    }
}

void TVODExprBuilder::AppendDataType(const TVODExprToken& typeNode) {
    const bool textual = typeNode.DataType == kDataTypeChar ||
                         (typeNode.DataType == kDataTypeBlob && typeNode.SubType == kSubTypeCLOB);
    // Before validation the length (or precision) and the scale are still
    // the constants the grammar read into the first items.
    int32_t length = typeNode.Length;
    int32_t scale = typeNode.Scale;
    // A zero means that the node holds no value yet, so the grammar's constant is tried. If that
    // is missing too, the zero goes on to GetDataTypeDeclaration.
    if (length == 0)
        length = ConstantNumber(typeNode.Item(0));
    // Item 1 is the scale only for types that are not text; for Char and CLOB the same place holds
    // the collation, which is written after the declaration.
    if (scale == 0 && !textual)
        scale = ConstantNumber(typeNode.Item(1));
    Append(GetDataTypeDeclaration(typeNode.DataType, typeNode.SubType, length, scale));
    if (textual)
        AppendCollation(typeNode.Item(1));
}

void TVODExprBuilder::AppendItems(const TVODExprToken& token, int32_t from, const char* separator) {
    // The separator depends on whether something was written before, not on the index. Null items
    // therefore leave no stray comma: a, null, b gives "a, b", also when the null comes first.
    bool first = true;
    for (int32_t i = from; i < token.ItemCount(); ++i) {
        if (!token.Item(i))
            continue;
        if (!first)
            Append(separator);
        first = false;
        BuildExpression(token.Item(i));
    }
}

void TVODExprBuilder::AppendFunctionWord(const TVODExprToken& token) {
    // A user function is known by its name, not its code. The name is quoted only when it could
    // not stand as a plain SQL name, so ordinary calls stay readable.
    if (token.Code == efnUserFunction) {
        Append(IsPlainSQLName(token.Name) ? token.Name : QuoteSQLName(token.Name));
        return;
    }
    if (const char* word = FunctionWord(token.Code))
        Append(word);
}

void TVODExprBuilder::AppendTokenWord(const TVODExprToken& token) {
    // Writes the token's own word: for operators and functions just the word, without operands,
    // which the Build methods place around it. Names and references are written complete, with
    // subscript and collation where they have them. A kind without a word writes nothing.
    switch (token.Kind) {
        case 0:
        case etkColumnRef:
        case etkOuterColumnRef:
        case etkTriggerColumn:
        case etkTableRef:
            AppendNameWord(token);
            return;
        // The declared array shows its size, which is its number of items: five items give [5].
        case etkArrayVariable:
            Append(token.Name);
            Append(" [");
            Append(IntToText(token.ItemCount()));
            AppendChar(']');
            return;
        // Item 1 is the collation here too. Item 0, the subscript of an element reference, is not
        // written for these kinds.
        case etkArrayVariableRef:
        case etkParamRef:
        case etkVariableRef:
            Append(token.Name);
            AppendCollation(token.Item(1));
            return;
        case etkArrayElementRef:
            Append(token.Name);
            Append(" [");
            // The subscript is unwrapped from its clause when it has one, as for a column
            // reference.
            if (const TVODExprToken* subscript = token.Item(0))
                BuildExpression(subscript->Kind == etkClause ? subscript->Item(0) : subscript);
            AppendChar(']');
            AppendCollation(token.Item(1));
            return;
        case etkGrantee:
        case etkBackupName:
        case 10:
        case etkCollationName:
        case etkColumnName:
        case etkConstraint:
        case etkDatabaseName:
        case etkFunctionName:
        case etkIndexName:
        case etkJobName:
        case etkMigratorName:
        case etkModuleName:
        case etkProcedureName:
        case etkRoleName:
        case etkTableName:
        case etkTextFilterName:
        case etkUserName:
        case etkWordGeneratorName:
            AppendQuotedName(token.Name);
            return;
        // These names are written without quotes, unlike the catalog names above.
        case etkCursorDecl:
        case etkCursorName:
        case etkRoutineParam:
        case etkProcedureCall:
        case etkStatementDecl:
        case etkStatementName:
        case etkVariable:
            Append(token.Name);
            return;
        case etkBinaryOp:
            Append(BinaryWord(token.Code));
            return;
        case etkConstant:
            AppendLiteral(token.Text, token.DataType, token.SubType);
            return;
        case etkDynamicParam:
            // The value replaces the placeholder only when the caller asked for it and a value is
            // attached; otherwise the text keeps the question mark.
            if (SubstituteParams && token.Value) {
                // NULL is tested first because it has to appear as the bare keyword. Other values
                // go through AppendLiteral with the type of the parameter token, which quotes them
                // and doubles the quotes inside.
                if (token.Value->IsNull())
                    Append("NULL");
                else
                    AppendLiteral(token.Value->GetAsString(), token.DataType, token.SubType);
            } else {
                AppendChar('?');
            }
            return;
        case etkExtendedOp:
            Append(ExtendedWord(token.Code));
            return;
        case etkFunction:
            AppendFunctionWord(token);
            return;
        // As a word, a query stands for its first select item: the item's stored text if it has
        // one, else its expression. The whole query is written by BuildExpression, which handles
        // this kind before it gets here.
        case etkQuery: {
            const TVODExprToken* list = token.Item(eqiSelectList);
            const TVODExprToken* item = list ? list->Item(0) : nullptr;
            if (!item)
                return;
            if (!item->Text.empty())
                Append(item->Text);
            else
                BuildExpression(item->Item(0));
            return;
        }
        case etkSelectItem:
            AppendQuotedName(token.Alias);
            return;
        case etkOrderItem:
            // An order item points at another item and is written as that item's expression;
            // without a reference it writes nothing.
            if (token.Reference)
                BuildExpression(token.Reference->Item(0));
            return;
        case etkUnaryOp:
            Append(token.Code == eopMinus ? "-" : token.Code == eopNot ? "NOT" : "");
            return;
        default:
            return;
    }
}

// ---- expressions ---------------------------------------------------------------------

void TVODExprBuilder::CloseParenthesis(const TVODExprToken& token) {
    // Writes the partner of the opening parenthesis that BuildExpression, or the loop in
    // BuildOperatorChain, wrote for the same token. Each opened token must reach this once, on
    // whatever path its builder returns.
    if (token.Parenthesized)
        AppendChar(')');
}

void TVODExprBuilder::BuildExpression(const TVODExprToken* token) {
    if (!token)
        return;
    // A query leaves before the parenthesis test, so its Parenthesized flag has no effect here;
    // how it is enclosed is left to BuildQuery.
    if (token->Kind == etkQuery) {
        IndentLevel = -1;
        BuildQuery(*token, true);
        return;
    }
    if (token->Parenthesized)
        AppendChar('(');
    // The operator and function builders return directly because they write their own closing
    // parenthesis; falling through to the common close would write it twice. The other kinds break
    // out of the switch to reach it.
    switch (token->Kind) {
        case etkBinaryOp:
            BuildBinaryOperator(*token);
            return;
        case etkExtendedOp:
            BuildExtendedOperator(*token);
            return;
        case etkFunction:
            BuildFunction(*token);
            return;
        case etkRowValue:
            // These parentheses belong to the row value itself and come in addition to a pair
            // asked for by Parenthesized.
            AppendChar('(');
            AppendItems(*token, 0, ", ");
            AppendChar(')');
            break;
        case etkUnaryOp:
            AppendTokenWord(*token);
            // The space is needed for NOT, and it also keeps a minus before a negative operand
            // from forming two adjacent minus signs, which start a comment in SQL: the result is
            // "- -5".
            AppendChar(' ');
            BuildExpression(token->Left());
            break;
        default:
            AppendTokenWord(*token);
            break;
    }
    CloseParenthesis(*token);
}

void TVODExprBuilder::BuildBinaryOperator(const TVODExprToken& token) {
    if (token.Code == eopIntervalDifference) {
        // The parentheses belong to the syntax: (a - b) DAY TO SECOND.
        if (!token.Parenthesized)
            AppendChar('(');
        BuildExpression(token.Left());
        Append(" - ");
        BuildExpression(token.Right());
        // Closes the one parenthesis that is open either way, whether written above or by
        // BuildExpression. CloseParenthesis is not called as well, since the qualifier has to
        // follow outside the pair.
        AppendChar(')');
        AppendChar(' ');
        Append(GetIntervalQualifier(token.DataType, token.SubType));
        return;
    }
    if (PlanMode) {
        BuildPlanCondition(token);
        return;
    }
    BuildOperatorChain(token);
}

// Whether the operator is written by the loop of the chain it stands in:
// in plan mode only the AND and OR lists that have no scan of their own.
bool TVODExprBuilder::ContinuesChain(const TVODExprToken& token) const {
    // An interval difference ends the chain because it needs its own parentheses and a trailing
    // qualifier, which the loop does not write.
    if (token.Kind != etkBinaryOp || token.Code == eopIntervalDifference)
        return false;
    // In plan mode a comparison, or a list with a scan name, also ends the chain. It then becomes
    // the innermost left operand and reaches BuildPlanCondition through BuildExpression.
    return !PlanMode || ((token.Code == eopAnd || token.Code == eopOr) && token.ScanName.empty());
}

// A left-leaning chain (a + b + c + ...) is written in a loop from its
// deepest operator up, so the stack does not grow with its length.
void TVODExprBuilder::BuildOperatorChain(const TVODExprToken& token) {
    // The list runs from the top operator down its left operands. For a + b + c it holds the
    // second plus, then the first, and the innermost left operand is a.
    std::vector<const TVODExprToken*> spine{&token};
    while (spine.back()->Left() && ContinuesChain(*spine.back()->Left()))
        spine.push_back(spine.back()->Left());
    // Every operator on the left path opens before the first operand, so their parentheses are
    // written together. The loop starts at 1 because BuildExpression already opened the top one.
    // For ((a + b) * c) + d it writes "((", and the loop below closes each pair after b and after
    // c.
    for (size_t i = 1; i < spine.size(); ++i)
        if (spine[i]->Parenthesized)
            AppendChar('(');
    BuildExpression(spine.back()->Left());
    // Walking the list backwards gives the operators in reading order. Each step adds one operator
    // and its right operand; right operands still recurse, so only nesting on the right uses
    // stack.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const TVODExprToken& node = **it;
        // In a plan the AND or OR stands between blank lines, made by two breaks on each side,
        // which sets the conditions apart.
        if (PlanMode) {
            AppendLineBreak();
            AppendLineBreak();
            AppendTokenWord(node);
            AppendLineBreak();
            AppendLineBreak();
        } else {
            AppendChar(' ');
            AppendTokenWord(node);
            AppendChar(' ');
        }
        BuildExpression(node.Right());
        CloseParenthesis(node);
    }
}

void TVODExprBuilder::BuildExtendedOperator(const TVODExprToken& token) {
    if (PlanMode) {
        BuildPlanCondition(token);
        return;
    }
    // Item 0 is the operand being tested and is written before the operator for each code; the
    // cases below write only what follows the word.
    BuildExpression(token.Item(0));
    AppendChar(' ');
    AppendTokenWord(token);
    switch (token.Code) {
        case exoBetween:
        case exoNotBetween:
            AppendChar(' ');
            BuildExpression(token.Item(1));
            // The bounds are items 1 and 2, giving x BETWEEN a AND b.
            for (int32_t i = 2; i < token.ItemCount(); ++i) {
                Append(" AND ");
                BuildExpression(token.Item(i));
            }
            break;
        case exoIn:
        case exoNotIn:
            Append(" (");
            // The list starts at item 1, as item 0 already stands before the operator: x IN (1,
            // 2).
            AppendItems(token, 1, ", ");
            AppendChar(')');
            break;
        case exoIsNull:
        case exoIsNotNull:
            break;
        case exoLike:
        case exoNotLike:
            AppendChar(' ');
            BuildExpression(token.Item(1));
            // The escape character is optional and is written only when the third item exists.
            if (token.Item(2)) {
                Append(" ESCAPE ");
                BuildExpression(token.Item(2));
            }
            break;
        // The CONTAINS forms end up here: one operand after the word, with no further syntax.
        default:
            AppendChar(' ');
            BuildExpression(token.Item(1));
            break;
    }
    CloseParenthesis(token);
}

void TVODExprBuilder::BuildFunction(const TVODExprToken& token) {
    const uint8_t code = token.Code;
    AppendTokenWord(token);
    // EXISTS is set off from its parenthesis by a space; for other functions the parenthesis
    // follows the word directly.
    if (code == efnExists)
        AppendChar(' ');
    // CASE takes no argument parentheses and ends with END, so it leaves before they are opened
    // and closes only the pair around the whole expression.
    if (code == efnCase) {
        // The line break that opens the branches separates CASE from WHEN.
        BuildCaseArguments(token);
        CloseParenthesis(token);
        return;
    }
    AppendChar('(');
    if (IsAggregateFunctionCode(code) && token.Code != efnUserFunction) {
        // The two low bits of SubCode are independent, so a value of 3 writes DISTINCT ORDERED
        // before the arguments.
        if (token.SubCode & 1)
            Append("DISTINCT ");
        if (token.SubCode & 2)
            Append("ORDERED ");
        // AVG, RUNSUM and STDDEV carry the parts the validater added for
        // them (SUM, COUNT, ...) behind their one argument: not SQL text.
        if (code == efnAvg || code == efnRunSum || code == efnStdDev)
            BuildExpression(token.Item(0));
        else
            AppendItems(token, 0, ", ");
    } else if (code == efnCast) {
        // CAST needs its own writer because a type and optional format clauses follow the operand.
        BuildCastArguments(token);
    } else if (code >= efnExtractDay && code <= efnExtractYear) {
        // The part is encoded in the function code, not in an argument, so it is put back as the
        // first word: EXTRACT(YEAR, x).
        Append(ExtractPartWord(code));
        Append(", ");
        BuildExpression(token.Item(0));
    } else if (code >= efnAllTrim && code <= efnRTrim) {
        // The side to trim is likewise part of the code. For efnLTrim with items a and b the text
        // is TRIM(LEADING a, b); what is neither efnAllTrim nor efnLTrim in this range is
        // TRAILING.
        Append(code == efnAllTrim ? "BOTH" : code == efnLTrim ? "LEADING" : "TRAILING");
        AppendChar(' ');
        BuildExpression(token.Item(0));
        Append(", ");
        BuildExpression(token.Item(1));
    } else {
        AppendItems(token, 0, ", ");
    }
    AppendChar(')');
    CloseParenthesis(token);
}

void TVODExprBuilder::BuildCastArguments(const TVODExprToken& token) {
    // The items have fixed places: operand, type, date format, time format, decimal character and
    // Boolean texts. An absent option is a null item, so later ones keep their index and are
    // tested one by one.
    BuildExpression(token.Item(0));
    Append(", ");
    if (const TVODExprToken* type = token.Item(1))
        AppendDataType(*type);
    if (const TVODExprToken* date = token.Item(2)) {
        Append(" DATE FORMAT ");
        BuildExpression(date);
    }
    if (const TVODExprToken* time = token.Item(3)) {
        Append(" TIME FORMAT ");
        BuildExpression(time);
        // The AM and PM texts hang below the time format item and are written only as a pair; with
        // one of them missing neither appears.
        if (time->Item(0) && time->Item(1)) {
            Append(" AM LITERAL ");
            BuildExpression(time->Item(0));
            Append(" PM LITERAL ");
            BuildExpression(time->Item(1));
        }
    }
    if (const TVODExprToken* decimal = token.Item(4)) {
        Append(" DECIMAL CHAR ");
        BuildExpression(decimal);
    }
    // The item's presence alone writes BOOLEAN. It is a holder for the two texts and is not
    // written as an expression itself.
    if (const TVODExprToken* boolean = token.Item(5)) {
        Append(" BOOLEAN");
        // The list holds the TRUE text first, in the order the grammar
        // reads them back.
        if (boolean->Item(0) && boolean->Item(1)) {
            Append(" TRUE LITERAL ");
            BuildExpression(boolean->Item(0));
            Append(" FALSE LITERAL ");
            BuildExpression(boolean->Item(1));
        }
    }
}

void TVODExprBuilder::BuildCaseArguments(const TVODExprToken& token) {
    // Conditions and results are parallel lists: the result at index i belongs to the condition at
    // index i. With one condition and an ELSE, the single-line text is CASE WHEN a THEN b ELSE c
    // END.
    const TVODExprToken* conditions = token.Item(0);
    const TVODExprToken* results = token.Item(1);
    AppendLineBreak();
    const int32_t count = conditions ? conditions->ItemCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const TVODExprToken* condition = conditions->Item(i);
        // ELSE is stored as a marker constant in the condition list, so its result keeps the
        // matching index. The marker itself is never written as an expression, and no THEN follows
        // it.
        if (condition && condition->Kind == etkConstant && condition->Code == eclElseCondition) {
            Append("ELSE");
        } else {
            Append("WHEN ");
            BuildExpression(condition);
            Append(" THEN");
        }
        AppendChar(' ');
        BuildExpression(results ? results->Item(i) : nullptr);
        // This break separates a branch from the next one and the last branch from END.
        AppendLineBreak();
    }
    Append("END");
}

void BuildTokenText(TVODExprBuilder& builder, const TVODExprToken* token, bool planMode,
                    bool withStatistics, bool substituteParams, std::string& text) {
    // The builder is reused between calls, so its text and each setting are put in place before
    // building, and nothing set by an earlier call carries over. MultiLine off with level -1 gives
    // one line without indentation. The text is copied out before the final Clear empties the
    // builder again.
    builder.Clear();
    builder.IndentLevel = -1;
    builder.MultiLine = false;
    builder.PlanMode = planMode;
    builder.WithStatistics = withStatistics;
    builder.SubstituteParams = substituteParams;
    builder.BuildStatement(token);
    builder.GetText(text);
    builder.Clear();
}
