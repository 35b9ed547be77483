#pragma once
// Test support for the SQL parser: a compiled expression whose Parse hook
// runs one grammar entry with a chosen mask, and a compact text form of a
// tree so that grammar tests can compare whole shapes in one line.
//
// Shape form: operators and predicates as (OP operands...), constants as
// 'text' for Char and Type:text otherwise, column references as their
// (qualified) name, or (col name subscript collate direction) when they
// carry items, built-in functions as (NAME:code items), user functions as
// (udf:Name args), rows as (ROW ...), queries as (QUERY), ? as ?, empty
// item slots as nil.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_keywords.h"
#include "engine/sql/vodexpr_parser.h"

namespace sqltest {

inline std::string FunctionLabel(uint8_t code) {
    for (const auto& entry : FunctionNames)
        if (entry.Code == code)
            return entry.Word;
    return "F";
}

inline std::string Shape(const TVODExprToken* t);

inline std::string ItemsShape(const TVODExprToken* t, int32_t from = 0) {
    std::string s;
    for (int32_t i = from; i < t->ItemCount(); ++i)
        s += " " + Shape(t->Item(i));
    return s;
}

inline std::string Shape(const TVODExprToken* t) {
    if (!t)
        return "nil";
    static const char* const binary[] = {"",    "+", "AND", "/", "=", ">=", ">", "<=",   "<",
                                         "MOD", "*", "<>",  "",  "",  "OR", "-", "IDIFF"};
    static const char* const extended[] = {
        "BETWEEN",      "CONTAINS",         "CONTAINS-ANY", "IN",
        "IS-NOT-NULL",  "IS-NULL",          "LIKE",         "NOT-BETWEEN",
        "NOT-CONTAINS", "NOT-CONTAINS-ANY", "NOT-IN",       "NOT-LIKE"};
    switch (t->Kind) {
        case etkBinaryOp:
            return std::string("(") + (t->Code <= 16 ? binary[t->Code] : "?") + " " +
                   Shape(t->Left()) + " " + Shape(t->Right()) + ")";
        case etkUnaryOp:
            return std::string(t->Code == eopNot ? "(NOT " : "(NEG ") + Shape(t->Left()) + ")";
        case etkExtendedOp:
            return std::string("(") +
                   (t->Code >= 110 && t->Code <= 121 ? extended[t->Code - 110] : "?") +
                   ItemsShape(t) + ")";
        case etkConstant:
            if (t->DataType == kDataTypeChar)
                return "'" + t->Text + "'";
            return GetDataTypeDisplayName(t->DataType, t->SubType) + ":" + t->Text;
        case etkColumnRef: {
            std::string name = t->SchemaName.empty() ? t->Name : t->SchemaName + "." + t->Name;
            bool any = false;
            for (int32_t i = 0; i < t->ItemCount(); ++i)
                any = any || t->Item(i);
            return any ? "(col " + name + ItemsShape(t) + ")" : name;
        }
        case etkFunction:
            if (t->Code == efnUserFunction)
                return "(udf:" + t->Name + ItemsShape(t) + ")";
            return "(" + FunctionLabel(t->Code) + ":" + IntToText(t->Code) +
                   (t->SubCode ? "/" + IntToText(t->SubCode) : "") + ItemsShape(t) + ")";
        case etkRowValue:
            return "(ROW" + ItemsShape(t) + ")";
        case etkQuery:
            return "(QUERY)";
        case etkDynamicParam:
            return "?";
        case etkCollationName:
            return t->Name;
        case etkCursorName:
        case etkStatementName:
            return "@" + t->Name;
        case etkDataType:
            return "(TYPE " + IntToText(t->DataType) + "/" + IntToText(t->SubType) + ItemsShape(t) +
                   ")";
        case etkClause:
            return "(L" + IntToText(t->Code) + ItemsShape(t) + ")";
        default:
            return "(K" + IntToText(t->Kind) + ItemsShape(t) + ")";
    }
}

// An expression whose text is parsed by one grammar entry.
class TTestExpr : public TVODCompiledExpr {
public:
    using TEntry = std::function<PVODExprToken(TVODExprParser&)>;

    TTestExpr(TVODExprParser& parser, TEntry entry, std::string description)
        : parser_(parser), entry_(std::move(entry)), description_(std::move(description)) {}

    void GetDescription(std::string& text) const override { text = description_; }
    PVODExprToken Parse() override {
        ++ParseCount;
        parser_.BeginParse(*this);
        return entry_(parser_);
    }
    bool AllowsTableQualifier() override { return AllowQualifier; }

    int ParseCount = 0;
    bool AllowQualifier = false;

private:
    TVODExprParser& parser_;
    TEntry entry_;
    std::string description_;
};

// Parses whole expressions with a mask.
class ParserTest : public ::testing::Test {
protected:
    std::unique_ptr<TTestExpr> MakeExpr(uint32_t flags, const std::string& text,
                                        const std::string& description = "expression") {
        auto expr = std::make_unique<TTestExpr>(
            parser, [flags](TVODExprParser& p) { return p.ParseWholeExpression(flags); },
            description);
        expr->SetText(text);
        return expr;
    }

    // Shape of the compiled tree; "ERROR: <message>" when compiling fails.
    std::string Parse(uint32_t flags, const std::string& text) {
        auto expr = MakeExpr(flags, text);
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
        return Shape(expr->Tree());
    }

    // The error of compiling text; fails the test when it compiles.
    EVODException ParseError(uint32_t flags, const std::string& text) {
        auto expr = MakeExpr(flags, text);
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            return e;
        }
        ADD_FAILURE() << "no error for: " << text;
        return EVODException(0, "");
    }

    TVODExprParser parser;
};

// The message of error 700 for an expression of that description.
inline std::string Error700(const std::string& inner, int32_t line, int32_t column,
                            const std::string& description = "expression") {
    return ComposeMessage(voderr::CompileMsg,
                          {description, IntToText(line), IntToText(column), inner});
}

}  // namespace sqltest
