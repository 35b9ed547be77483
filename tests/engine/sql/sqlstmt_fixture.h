#pragma once
// Test support for the statement grammars: a one-line shape of statement
// trees, and a fixture that compiles a text through one statement entry.
//
// Shape form (expressions as in sqlparse_fixture.h):
//   ST<code>[/<sub-code>]   statement node        P<code>[:label]  procedural
//   BLOCK<code>[:label]     block                 LIST[/sub-code]  statement list
//   L<code>[/<sub-code>]    clause node           Q                SELECT query
//   T:<db.schema.name>      table reference       TN:<...>         table name
//   K<kind>:<name>[#code][/sub-code]              any other named node
// A node with items is written (head items...), with " L=" and " R=" for
// its left and right child; a node without children is its head alone.
// The query node of INSERT, UPDATE and DELETE (no DISTINCT or ALL select
// list) is written with its items; a SELECT query, whose shape the query
// tests cover, as Q.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sqlparse_fixture.h"

namespace sqltest {

inline std::string StmtShape(const TVODExprToken* t);

inline std::string StmtItems(const TVODExprToken* t) {
    std::string s;
    for (int32_t i = 0; i < t->ItemCount(); ++i)
        s += " " + StmtShape(t->Item(i));
    if (t->Left())
        s += " L=" + StmtShape(t->Left());
    if (t->Right())
        s += " R=" + StmtShape(t->Right());
    return s;
}

inline std::string QualifiedName(const TVODExprToken* t) {
    std::string name;
    if (!t->DatabaseName.empty())
        name += t->DatabaseName + ".";
    if (!t->SchemaName.empty())
        name += t->SchemaName + ".";
    return name + t->Name + (t->Alias.empty() ? "" : " " + t->Alias);
}

inline std::string StmtShape(const TVODExprToken* t) {
    if (!t)
        return "nil";
    const std::string code = IntToText(t->Code);
    const std::string sub = t->SubCode ? "/" + IntToText(t->SubCode) : "";
    std::string head;
    switch (t->Kind) {
        case etkBinaryOp:
        case etkUnaryOp:
        case etkExtendedOp:
        case etkColumnRef:
        case etkFunction:
        case etkRowValue:
        case etkDynamicParam:
        case etkCollationName:
        case etkCursorName:
        case etkStatementName:
        case etkDataType:
            return Shape(t);
        case etkConstant:
            head = Shape(t);
            break;
        case etkStatement:
            head = "ST" + code + sub;
            break;
        case etkProcedural:
            head = "P" + code + (t->Name.empty() ? "" : ":" + t->Name);
            break;
        case etkBlock:
            head = "BLOCK" + code + (t->Name.empty() ? "" : ":" + t->Name);
            break;
        case etkStatementList:
            head = "LIST" + sub;
            break;
        case etkClause:
            head = "L" + code + sub;
            break;
        case etkQuery:
            if (t->Item(eqiSelectList) && t->Item(eqiSelectList)->Code != eclList)
                return "Q";
            head = "Q";
            break;
        case etkTableRef:
            head = "T:" + QualifiedName(t);
            break;
        case etkTableName:
            head = "TN:" + QualifiedName(t) + sub;
            break;
        default:
            head = "K" + IntToText(t->Kind) + (t->Name.empty() ? "" : ":" + t->Name) +
                   (t->Code ? "#" + code : "") + sub;
            break;
    }
    const std::string items = StmtItems(t);
    return items.empty() ? head : "(" + head + items + ")";
}

// Masks with which the owners of statement texts parse them.
inline constexpr uint32_t kSessionStatement = ectxDynamicParams | ectxQueries |
                                              ectxDatabaseQualifier | ectxSchemaQualifier |
                                              ectxColumnQualifier | ectxInto;
inline constexpr uint32_t kCatalogStatement =
    ectxQueries | ectxSchemaQualifier | ectxColumnQualifier;
inline constexpr uint32_t kStoredFunction = ectxNothingAfterEnd;
inline constexpr uint32_t kStoredProcedure = ectxResultCursors | ectxNothingAfterEnd;
inline constexpr uint32_t kJob = ectxNoParamList | ectxDatabaseOps | ectxSchemaQualifier |
                                 ectxColumnQualifier | ectxNothingAfterEnd;
inline constexpr uint32_t kTrigger =
    ectxNoParamList | ectxSchemaQualifier | ectxColumnQualifier | ectxNothingAfterEnd;
inline constexpr uint32_t kScript = ectxDatabaseOps | ectxSchemaQualifier | ectxColumnQualifier |
                                    ectxResultCursors | ectxNothingAfterEnd;

class StatementTest : public ::testing::Test {
protected:
    using TEntry = TTestExpr::TEntry;

    // Compiles text through entry; throws the compile error.
    std::unique_ptr<TTestExpr> CompileWith(TEntry entry, const std::string& text,
                                           const std::string& description = "statement") {
        auto expr = std::make_unique<TTestExpr>(parser, std::move(entry), description);
        expr->SetText(text);
        expr->Compile();
        return expr;
    }

    static TEntry StatementEntry(uint32_t flags) {
        return [flags](TVODExprParser& p) { return p.ParseStatement(flags); };
    }

    std::unique_ptr<TTestExpr> Statement(const std::string& text,
                                         uint32_t flags = kSessionStatement) {
        return CompileWith(StatementEntry(flags), text);
    }

    // The shape of text compiled through entry, or "ERROR: <message>".
    std::string ShapeOf(TEntry entry, const std::string& text) {
        try {
            auto expr = CompileWith(std::move(entry), text);
            return StmtShape(expr->Tree());
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
    }

    std::string StatementShape(const std::string& text, uint32_t flags = kSessionStatement) {
        return ShapeOf(StatementEntry(flags), text);
    }

    // The message of the compile error; "no error" when text compiles.
    std::string ErrorOf(TEntry entry, const std::string& text) {
        try {
            CompileWith(std::move(entry), text);
        } catch (const EVODException& e) {
            return e.ErrorMsg();
        }
        return "no error";
    }

    std::string StatementError(const std::string& text, uint32_t flags = kSessionStatement) {
        return ErrorOf(StatementEntry(flags), text);
    }

    TVODExprParser parser;
};

}  // namespace sqltest
