// Type sets, the names of types and token kinds in validation messages,
// and the compact SQL rendering of an offending token.

#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_keywords.h"
#include "engine/sql/vodexpr_valid.h"

// ---- type sets ---------------------------------------------------------------------

bool TVODTypeSet::Contains(int32_t dataType, int32_t subType) const {
    // The bounds are tested first because both numbers are used as indexes. The type and the
    // sub-type are then looked up independently, so a set admits every combination of its two
    // lists: types {1, 3} with sub-types {0, 130, 140, 150} admit 3 with 150, but also 1 with 150.
    return dataType >= 0 && dataType < 256 && subType >= 0 && subType < 256 && Kinds[dataType] &&
           SubTypes[subType];
}

namespace vodsub {

bool IsSingleField(int32_t subType) {
    for (int32_t s : SingleField())
        if (s == subType)
            return true;
    return false;
}

bool IsTimeOnly(int32_t subType) {
    for (int32_t s : TimeOnly())
        if (s == subType)
            return true;
    return false;
}

}  // namespace vodsub

// ---- names ---------------------------------------------------------------------------

namespace {

// Builds the list that ends a message: one name gives "Date expression", two give "Date or
// Timestamp expression", and three give "SmallInt, Integer, or BigInt expression". An empty list
// leaves just " expression".
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (i + 1 == names.size())
                text += names.size() == 2 ? " or " : ", or ";
            else
                text += ", ";
        }
        text += names[i];
    }
    return text + " expression";
}

}  // namespace

// Turns a set back into words by testing each table row against it, so the names appear in table
// order and not in the order the set was built. Types {1, 3} with sub-types {0, 130, 140, 150}
// read "Char, GUID, VarChar, CLOB, or BLOB expression".
std::string DescribeTypeSet(const TVODTypeSet& types) {
    struct TRow {
        const char* Name;
        int32_t Kind;
        int32_t SubType;  // -1: any
    };
    // Interval sub-types are bit masks with one bit per field: Year 4, Month 2, and Day 128, Hour
    // 64, Minute 32, Second 16, MSecond 8. A range sets the bits of all fields it spans, so Day To
    // Second is 128 + 64 + 32 + 16 = 240. The operator rules in vodexpr_valid_types.cpp rely on
    // these values.
    static const TRow rows[] = {
        {"NULL", 0, -1},
        {"Char", 1, 130},
        {"GUID", 1, 140},
        {"VarChar", 1, 0},
        {"Byte", 2, 130},
        {"GUID", 2, 140},
        {"VarByte", 2, 0},
        {"CLOB", 3, 150},
        {"BLOB", 3, 0},
        {"Boolean", 4, -1},
        {"SmallInt", 5, -1},
        {"Integer", 6, -1},
        {"BigInt", 7, -1},
        {"Float", 8, -1},
        {"Decimal", 9, -1},
        {"Date", 10, -1},
        {"Time", 11, -1},
        {"Timestamp", 12, -1},
        {"Interval Year", 13, 4},
        {"Interval Year To Month", 13, 6},
        {"Interval Month", 13, 2},
        {"Interval Day", 14, 128},
        {"Interval Day To Hour", 14, 192},
        {"Interval Day To Minute", 14, 224},
        {"Interval Day To Second", 14, 240},
        {"Interval Day To MSecond", 14, 248},
        {"Interval Hour", 14, 64},
        {"Interval Hour To Minute", 14, 96},
        {"Interval Hour To Second", 14, 112},
        {"Interval Hour To MSecond", 14, 120},
        {"Interval Minute", 14, 32},
        {"Interval Minute To Second", 14, 48},
        {"Interval Minute To MSecond", 14, 56},
        {"Interval Second", 14, 16},
        {"Interval Second To MSecond", 14, 24},
        {"Interval MSecond", 14, 8},
    };
    std::vector<std::string> names;
    // A row with sub-type -1 is named as soon as its type is in the set. The others need their
    // sub-type as well, which is what tells CLOB from BLOB and one interval from another.
    for (const TRow& row : rows)
        if (types.Kinds[static_cast<size_t>(row.Kind)] &&
            (row.SubType < 0 || types.SubTypes[static_cast<size_t>(row.SubType)]))
            names.emplace_back(row.Name);
    return JoinNames(names);
}

// The counterpart of DescribeTypeSet for token kinds, in the order the caller lists them:
// {etkColumnRef, etkRowValue} reads "column name or row value expression". A kind without a name
// here is left out of the message.
std::string DescribeKindSet(std::initializer_list<uint8_t> kinds) {
    std::vector<std::string> names;
    for (uint8_t kind : kinds) {
        const char* name = nullptr;
        switch (kind) {
            case etkArrayVariableRef:
                name = "array variable name";
                break;
            case etkArrayElementRef:
                name = "array variable element name";
                break;
            case etkBinaryOp:
                name = "binary operator";
                break;
            case etkColumnRef:
            case etkOuterColumnRef:
            case etkTriggerColumn:
                name = "column name";
                break;
            case etkConstant:
                name = "constant value";
                break;
            case etkCursorName:
                name = "cursor name";
                break;
            case etkExtendedOp:
                name = "extended binary operator";
                break;
            case etkFunction:
                name = "function name";
                break;
            case etkParamRef:
                name = "parameter name";
                break;
            case etkQuery:
                name = "query";
                break;
            case etkRowValue:
                name = "row value";
                break;
            case etkStatementName:
                name = "statement name";
                break;
            case etkTableRef:
                name = "table name";
                break;
            case etkUnaryOp:
                name = "unary operator";
                break;
            case etkVariableRef:
                name = "variable name";
                break;
            default:
                break;
        }
        if (name)
            names.emplace_back(name);
    }
    return JoinNames(names);
}

// ---- token text ------------------------------------------------------------------------

namespace {

// Gives the word to show for a function code. The extraction codes share one word, because the
// field is part of the code and not of the name.
std::string FunctionWord(uint8_t code) {
    switch (code) {
        case efnExtractDay:
        case efnExtractDayOfWeek:
        case efnExtractDayOfYear:
        case efnExtractHour:
        case efnExtractMinute:
        case efnExtractMonth:
        case efnExtractMSecond:
        case efnExtractSecond:
        case efnExtractWeek:
        case efnExtractYear:
            return "EXTRACT";
        // Codes with several names show their standard one.
        case efnCeiling:
            return "CEILING";
        case efnLength:
            return "LENGTH";
        case efnLower:
            return "LOWER";
        case efnPosition:
            return "POSITION";
        case efnSubstring:
            return "SUBSTRING";
        case efnTrunc:
            return "TRUNCATE";
        case efnUpper:
            return "UPPER";
        default:
            break;
    }
    // The first entry with the code wins. Codes that have several names are answered in the switch
    // above, so their word does not depend on the order of this table. A code found in neither
    // place shows as FUNCTION.
    for (const auto& entry : FunctionNames)
        if (entry.Code == code)
            return entry.Word;
    return "FUNCTION";
}

// Renders the items from "from" up to but not including "to", and stops at the last item if "to"
// lies beyond it. Null items leave no gap: a, null, b gives "a, b".
std::string ItemsText(const TVODExprToken& token, int32_t from, int32_t to) {
    std::string text;
    for (int32_t i = from; i < to && i < token.ItemCount(); ++i) {
        if (!token.Item(i))
            continue;
        if (!text.empty())
            text += ", ";
        text += RenderTokenText(token.Item(i));
    }
    return text;
}

std::string ConstantText(const TVODExprToken& token) {
    // Writes the constant as a literal of its type, so the message shows '5' for text and 5 for a
    // number. Types without a literal prefix or quotes fall to the default and show their stored
    // text.
    switch (token.DataType) {
        case kDataTypeChar:
            return QuoteText(token.Text, '\'');
        case kDataTypeByte:
            return "X'" + token.Text + "'";
        case kDataTypeDate:
            return "DATE " + QuoteText(token.Text, '\'');
        case kDataTypeTime:
            return "TIME " + QuoteText(token.Text, '\'');
        case kDataTypeTimestamp:
            return "TIMESTAMP " + QuoteText(token.Text, '\'');
        case kDataTypeIntervalYearMonth:
        case kDataTypeIntervalDayTime:
            return "INTERVAL " + QuoteText(token.Text, '\'') + " " +
                   GetIntervalQualifier(token.DataType, token.SubType);
        default:
            return token.Text;
    }
}

const char* BinaryWord(uint8_t code) {
    // Indexed by operator code, so the order of the words must follow the numbering of the
    // operator codes: code 4 shows "=", code 10 shows "*". Codes without a word have an empty
    // entry, and a code past the end gives an empty word instead of reading outside the array.
    static const char* const words[] = {"",    "+", "AND", "/", "=", ">=", ">", "<=", "<",
                                        "MOD", "*", "<>",  "-", "",  "OR", "-", "-"};
    return code < sizeof(words) / sizeof(words[0]) ? words[code] : "";
}

std::string ExtendedText(const TVODExprToken& token) {
    // Item 0 is the tested operand in each form and comes first in the text. A code without its
    // own form shows just that operand.
    const std::string first = RenderTokenText(token.Item(0));
    auto item = [&](int32_t i) { return RenderTokenText(token.Item(i)); };
    switch (token.Code) {
        case exoBetween:
        case exoNotBetween:
            return first + (token.Code == exoNotBetween ? " NOT" : "") + " BETWEEN " + item(1) +
                   " AND " + item(2);
        case exoIn:
        case exoNotIn: {
            const TVODExprToken* list = token.Item(1);
            // A sub-query already comes back from RenderTokenText in parentheses. Sending it
            // through the list form below would show them twice, as in a IN ((SELECT ...)).
            if (list && list->Kind == etkQuery && token.ItemCount() == 2)
                return first + (token.Code == exoNotIn ? " NOT" : "") + " IN " + item(1);
            return first + (token.Code == exoNotIn ? " NOT" : "") + " IN (" +
                   ItemsText(token, 1, token.ItemCount()) + ")";
        }
        case exoLike:
        case exoNotLike:
            return first + (token.Code == exoNotLike ? " NOT" : "") + " LIKE " + item(1) +
                   (token.Item(2) ? " ESCAPE " + item(2) : "");
        case exoIsNull:
            return first + " IS NULL";
        case exoIsNotNull:
            return first + " IS NOT NULL";
        case exoContains:
            return first + " CONTAINS " + item(1);
        case exoContainsAny:
            return first + " CONTAINS ANY " + item(1);
        case exoNotContains:
            return first + " DOES NOT CONTAIN " + item(1);
        case exoNotContainsAny:
            return first + " DOES NOT CONTAIN ANY " + item(1);
        default:
            return first;
    }
}

std::string FunctionText(const TVODExprToken& token) {
    switch (token.Code) {
        case efnUserFunction:
            return token.Name + "(" + ItemsText(token, 0, token.ItemCount()) + ")";
        // A CASE is cut down to its keyword in messages; its conditions and results are separate
        // nodes and show as plain lists when they are the offending token themselves.
        case efnCase:
            return "CASE";
        case efnCaseConditions:
        case efnCaseResults:
            return ItemsText(token, 0, token.ItemCount());
        case efnCast: {
            const TVODExprToken* type = token.Item(1);
            return "CAST(" + RenderTokenText(token.Item(0)) + " AS " +
                   (type ? RenderTokenText(type) : std::string()) + ")";
        }
        default:
            break;
    }
    // Without arguments the word stands alone, with no empty parentheses after it.
    if (token.ItemCount() == 0)
        return FunctionWord(token.Code);
    return FunctionWord(token.Code) + "(" + ItemsText(token, 0, token.ItemCount()) + ")";
}

}  // namespace

// The text is meant for messages: it is rebuilt from the token tree, so spacing and keyword case
// are those of this code and not of the statement. Null gives an empty text. Kinds that leave the
// switch with break get their parentheses at the end, while those that return inside it are
// complete as they are.
std::string RenderTokenText(const TVODExprToken* token) {
    if (!token)
        return std::string();
    std::string text;
    switch (token->Kind) {
        case etkConstant:
            text = ConstantText(*token);
            break;
        case etkColumnRef:
        case etkTriggerColumn:
        case etkOuterColumnRef:
            text = token->SchemaName.empty() ? token->Name : token->SchemaName + "." + token->Name;
            break;
        case etkBinaryOp: {
            // A chain of operators is rendered in a loop from its deepest
            // operator up, so neither the stack nor the copying grows with
            // its length.
            const std::vector<TVODExprToken*> spine =
                BinaryOperatorSpine(const_cast<TVODExprToken*>(token));
            // For (a + b) * c the spine runs from * down to +. The text starts as "a", grows to "a
            // + b", is wrapped as "(a + b)" and ends as "(a + b) * c".
            text = RenderTokenText(spine.back()->Left());
            for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
                text += std::string(" ") + BinaryWord((*it)->Code) + " " +
                        RenderTokenText((*it)->Right());
                // The outermost operator is left out because the common code at the end of the
                // function adds its parentheses; wrapping it here too would double them.
                if ((*it)->Parenthesized && *it != token)
                    text = "(" + text + ")";
            }
            break;
        }
        case etkUnaryOp:
            text = (token->Code == eopNot ? "NOT " : "-") + RenderTokenText(token->Left());
            break;
        case etkExtendedOp:
            text = ExtendedText(*token);
            break;
        case etkFunction:
            text = FunctionText(*token);
            break;
        // Returns at once, since a row value brings its own parentheses and the common ending
        // could add a second pair.
        case etkRowValue:
            return "(" + ItemsText(*token, 0, token->ItemCount()) + ")";
        case etkDynamicParam:
            text = "?";
            break;
        case etkQuery:
            // The stored text of the query is shown when there is one, otherwise a fixed
            // placeholder. Either way the parentheses are already included.
            return token->Text.empty() ? std::string("(SELECT ...)") : "(" + token->Text + ")";
        case etkSelectItem:
        case etkOrderItem:
            // An item with an expression shows that expression; the alias, or failing that the
            // name, is used only when there is none.
            if (token->Item(0))
                return RenderTokenText(token->Item(0));
            return token->Alias.empty() ? token->Name : token->Alias;
        case etkDataType: {
            int32_t length = token->Length;
            int32_t scale = token->Scale;
            return GetDataTypeDeclaration(token->DataType, token->SubType, length, scale);
        }
        case etkTableRef:
            // Qualifiers are put in front from the inside out, giving database.schema.table, and
            // the alias follows. A derived table does not get its alias added.
            text = token->Name;
            if (!token->SchemaName.empty())
                text = token->SchemaName + "." + text;
            if (!token->DatabaseName.empty())
                text = token->DatabaseName + "." + text;
            if (!token->Alias.empty() && token->Code != eclDerivedTable)
                text += " " + token->Alias;
            return text;
        default:
            text = token->Name.empty() ? token->Text : token->Name;
            break;
    }
    if (token->Parenthesized)
        return "(" + text + ")";
    return text;
}
