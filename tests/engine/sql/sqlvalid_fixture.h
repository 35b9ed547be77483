/*
 * Compiles SQL text through the real parser and validater and lets tests check the resulting tree,
 * types or error text. The fixture owns one parser and one validater, and its expressions keep
 * references to them, so an expression must not outlive the test that made it. Compiling parses in
 * the grammar selected by the mode, then validates; the validater's questions about names come
 * back to the expression's hooks, which look them up in a static catalog and write type, collation
 * and object number into the token. Failed lookups are raised with the token's position, and the
 * fixture turns the exception into a test failure or a message to compare.
 */
#pragma once
// Test support for the validater: a compiled expression that answers the
// name-resolution hooks from a small fake catalog (the demonstration
// tables Companies and Sites, a few collations and two user functions),
// and a fixture that compiles filters and queries through the parser and
// the validater.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_parser.h"
#include "engine/sql/vodexpr_valid.h"

namespace validtest {

// The catalog rows are aggregate initializers, so the order of these fields is part of their
// meaning: {"_Amount", kDataTypeDecimal, 0, 0, 2, 0} is subtype 0, length 0, scale 2, collation 0.
struct TFakeColumn {
    std::string Name;
    int32_t DataType;
    int32_t SubType;
    int32_t Length;
    int32_t Scale;
    uint32_t Collation;
};

using TFakeTable = std::vector<TFakeColumn>;

// Serves both as the collation of Companies._Name and as the value of ANSI_CI, so the column and
// an explicit COLLATE ANSI_CI agree. The other collations here, 0 and 1031, do not have this bit
// set.
inline constexpr uint32_t kCaseInsensitive = 1u << 20;

// Keys must be upper case, because FindFakeTable converts the wanted name before the lookup.
// Column order matters too: a column's index becomes its ObjectID and sets the order of wildcard
// expansion, so inserting one in the middle renumbers those after it. The two _Name columns differ
// in collation, which makes the choice of table visible in the result.
inline const std::map<std::string, TFakeTable>& FakeTables() {
    static const std::map<std::string, TFakeTable> tables = {
        {"COMPANIES",
         {{"_ID", kDataTypeInteger, 0, 0, 0, 0},
          {"_Name", kDataTypeChar, 0, 40, 0, kCaseInsensitive},
          {"_Status", kDataTypeSmallInt, 0, 0, 0, 0},
          {"_Website", kDataTypeChar, 0, 100, 0, 0},
          {"_Created", kDataTypeTimestamp, 0, 0, 0, 0},
          {"_Notes", kDataTypeBlob, kSubTypeCLOB, 0, 0, 0},
          {"_Active", kDataTypeBoolean, 0, 0, 0, 0},
          {"_Amount", kDataTypeDecimal, 0, 0, 2, 0},
          {"_Founded", kDataTypeDate, 0, 0, 0, 0},
          {"_Code", kDataTypeChar, kSubTypeFixed, 20, 0, 0},
          {"_Memo", kDataTypeChar, kSubTypeFixed, 2000, 0, 0},
          {"_Logo", kDataTypeBlob, 0, 0, 0, 0}}},
        {"SITES",
         {{"_ID", kDataTypeInteger, 0, 0, 0, 0},
          {"_Name", kDataTypeChar, 0, 40, 0, 0},
          {"_Town", kDataTypeChar, 0, 30, 0, 0},
          {"_fkCompanies", kDataTypeInteger, 0, 0, 0, 0}}},
    };
    return tables;
}

// Returns a pointer into the static map, valid for the whole run, or null for an unknown name. The
// cast to unsigned char is needed because toupper is undefined for negative char values.
inline const TFakeTable* FindFakeTable(const std::string& name) {
    std::string upper;
    for (char ch : name)
        upper += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    auto it = FakeTables().find(upper);
    return it == FakeTables().end() ? nullptr : &it->second;
}

inline const TFakeColumn* FindFakeColumn(const TFakeTable& table, const std::string& name) {
    for (const auto& column : table)
        if (TextEqualCI(column.Name, name))
            return &column;
    return nullptr;
}

// A compiled expression over the fake catalog. Mode Filter parses one
// expression that names columns of FilterTable; mode Query parses a SELECT
// statement; mode Statement parses any statement, and an INSERT without a
// column list gets the table's columns from AddTableColumns.
class TFakeCatalogExpr : public TVODCompiledExpr {
public:
    enum class TMode { Filter, Query, Statement };

    TFakeCatalogExpr(TVODExprParser& parser, TVODExprValidater& validater, TMode mode)
        : parser_(parser), validater_(validater), mode_(mode) {}
    // Frees the tree while this class is still intact; once the base destructor runs, a virtual
    // call made during freeing would no longer reach the overrides below.
    ~TFakeCatalogExpr() override { FreeTree(); }

    std::string FilterTable = "Companies";
    int32_t ExpectedType = 0;
    int32_t ExpectedSubType = 0;
    bool Condition = false;
    // Counts of the open and close hook calls, which a test can compare to see whether they
    // balance.
    int OpenCount = 0;
    int CloseCount = 0;

    void GetDescription(std::string& text) const override { text = "expression"; }

    PVODExprToken Parse() override {
        parser_.BeginParse(*this);
        if (mode_ == TMode::Filter)
            return parser_.ParseWholeExpression(ectxFilterExpr | ectxQueries | ectxColumnQualifier |
                                                ectxRowValues);
        if (mode_ == TMode::Statement)
            return parser_.ParseStatement(ectxDynamicParams | ectxQueries | ectxSchemaQualifier |
                                          ectxColumnQualifier);
        PVODExprToken query =
            parser_.ParseQueryExpression(ectxDynamicParams | ectxQueries | ectxSchemaQualifier |
                                         ectxColumnQualifier | ectxInto | ectxRowValues);
        // The query entry is followed by an explicit end check, so that text left over after a
        // complete query is reported instead of ignored.
        if (!parser_.IsTokenKind(elxEnd))
            parser_.RaiseExpected("end of statement");
        return query;
    }

    // The validater is shared by the expressions of a test, so each run writes its own expected
    // type and condition setting before validating. On failure the references are released before
    // the exception goes on to the caller.
    void Validate() override {
        validater_.BeginValidate(*this);
        validater_.ExpectedType = ExpectedType;
        validater_.ExpectedSubType = ExpectedSubType;
        validater_.ConditionContext = Condition;
        try {
            validater_.Validate();
        } catch (...) {
            validater_.ReleaseReferences();
            throw;
        }
    }

    // The base class answers first; FilterTable only fills an empty answer, and only in Filter
    // mode. In the other modes an unqualified column depends on what the base class finds.
    void GetDefaultTableName(const TVODExprToken& token, std::string& name) override {
        TVODCompiledExpr::GetDefaultTableName(token, name);
        if (name.empty() && mode_ == TMode::Filter)
            name = FilterTable;
    }

    // A derived table has no catalog entry, so its columns are searched in the select list of its
    // query.
    bool TableHasColumn(const TVODExprToken& tableToken, const TVODExprToken& column) override {
        if (tableToken.Code == eclDerivedTable)
            return DerivedItem(tableToken, column.Name) != nullptr;
        const TFakeTable* table = FindFakeTable(tableToken.Name);
        return table && FindFakeColumn(*table, column.Name);
    }

    void ResolveName(TVODExprToken& token, uint8_t kind) override {
        switch (kind) {
            case etkTableRef:
                // Derived tables skip the catalog lookup but get the same ObjectID as catalog
                // tables.
                if (token.Code != eclDerivedTable && !FindFakeTable(token.Name))
                    Fail(token, "The table " + token.Name + " does not exist");
                token.ObjectID = 1;
                break;
            case etkColumnRef: {
                std::string tableName;
                // The table comes from the token's Reference if it is set, otherwise from the
                // default table name. An unknown or empty table name ends in the same "column does
                // not exist" error as an unknown column.
                if (token.Reference) {
                    if (token.Reference->Code == eclDerivedTable) {
                        const TVODExprToken* item = DerivedItem(*token.Reference, token.Name);
                        if (!item)
                            Fail(token, "The column " + token.Name + " does not exist");
                        // A column of a derived table takes type and ObjectID from the select item
                        // behind it, and returns before the catalog code below.
                        token.CopyDataType(*item);
                        token.ObjectID = item->ObjectID;
                        return;
                    }
                    tableName = token.Reference->Name;
                } else {
                    GetDefaultTableName(token, tableName);
                }
                const TFakeTable* table = FindFakeTable(tableName);
                const TFakeColumn* column = table ? FindFakeColumn(*table, token.Name) : nullptr;
                if (!column)
                    Fail(token, "The column " + token.Name + " does not exist");
                token.SetDataType(column->DataType);
                token.SetSubType(column->SubType);
                token.SetLength(column->Length);
                token.SetScale(column->Scale);
                token.Collation = column->Collation;
                // The index of the column within its table, counted from 0: _Status of Companies
                // gets 2. The subtraction is valid only because column points into this same
                // vector.
                token.ObjectID = static_cast<int32_t>(column - table->data());
                break;
            }
            case etkCollationName:
                if (TextEqualCI(token.Name, "ANSI"))
                    token.Collation = 0;
                else if (TextEqualCI(token.Name, "ANSI_CI"))
                    token.Collation = kCaseInsensitive;
                else if (TextEqualCI(token.Name, "DEU"))
                    token.Collation = 1031;
                else
                    Fail(token, "The collation " + token.Name + " does not exist");
                break;
            case etkFunction:
                if (TextEqualCI(token.Name, "Twice")) {
                    token.SetDataType(kDataTypeInteger);
                } else if (TextEqualCI(token.Name, "IsBig")) {
                    token.SetDataType(kDataTypeBoolean);
                } else {
                    Fail(token, "The function " + token.Name + " does not exist");
                }
                token.ObjectID = 7;
                break;
            default:
                break;
        }
    }

    // Both functions take exactly one parameter: index 0 yields a new token owned by the caller,
    // any other index yields null. Every name but Twice gets a Char parameter.
    PVODExprToken GetFunctionParam(const std::string& name, int32_t index) override {
        if (index != 0)
            return nullptr;
        auto param = std::make_unique<TVODExprToken>(etkRoutineParam, 0);
        param->SetDataType(TextEqualCI(name, "Twice") ? kDataTypeInteger : kDataTypeChar);
        return param;
    }

    // Decided by column name alone, whatever table the column belongs to.
    bool HasTextIndex(const TVODExprToken& column) override {
        return TextEqualCI(column.Name, "_Notes") || TextEqualCI(column.Name, "_Website");
    }

    // Replaces the item at position by one item per column and leaves position just after the last
    // one. With the wildcard at 1 and only Sites in FROM, the four columns land at 1 to 4 and
    // position ends at 5. A null tableToken expands all tables of the FROM list; otherwise only
    // the table with that same address is taken. Tables without a catalog entry add nothing.
    void ExpandColumnsWildcard(TVODExprToken* query, TVODExprToken* tableToken,
                               TVODExprToken* wildcardItem, int32_t& position) override {
        TVODExprToken* list = query->Item(eqiSelectList);
        list->DeleteItem(position);
        const TVODExprToken* from = query->Item(eqiFrom);
        for (int32_t t = 0; t < from->ItemCount(); ++t) {
            TVODExprToken* table = from->Item(t);
            if (tableToken && table != tableToken)
                continue;
            const TFakeTable* fake = FindFakeTable(table->Name);
            for (size_t c = 0; fake && c < fake->size(); ++c) {
                auto item = std::make_unique<TVODExprToken>(etkSelectItem, 0);
                auto column = std::make_unique<TVODExprToken>(etkColumnRef, 0);
                column->Name = (*fake)[c].Name;
                column->Reference = table;
                column->SetItemCount(2);
                // The list takes ownership of the item, so the raw pointer is kept to resolve the
                // column afterwards. Reference must already be set by then, because ResolveName
                // finds the table through it.
                TVODExprToken* added = item->AddItem(std::move(column));
                list->InsertItem(position, std::move(item));
                ResolveName(*added, etkColumnRef);
                ++position;
            }
        }
    }

    // Appends the columns in catalog order, each tied to tableToken before it is resolved. An
    // unknown table leaves the list unchanged.
    void AddTableColumns(TVODExprToken* tableToken, TVODExprToken* listToken) override {
        const TFakeTable* table = FindFakeTable(tableToken->Name);
        for (size_t c = 0; table && c < table->size(); ++c) {
            auto column = std::make_unique<TVODExprToken>(etkColumnRef, 0);
            column->Name = (*table)[c].Name;
            column->Reference = tableToken;
            column->SetItemCount(2);
            ResolveName(*listToken->AddItem(std::move(column)), etkColumnRef);
        }
    }

    void OpenReferencedDatabase(TVODExprToken* token) override { ++OpenCount; }
    void CloseReferencedDatabase(TVODExprToken* token) override { ++CloseCount; }

private:
    [[noreturn]] void Fail(const TVODExprToken& token, const std::string& message) {
        RaiseError(message, token.Line, token.Column);
        // Keeps the [[noreturn]] promise on every path. Callers rely on it: they dereference the
        // looked-up pointer right after the null check that calls Fail.
        throw EVODException(0, message);
    }

    // Compares the name with Alias only, ignoring case, so an item whose Alias is empty is not
    // found by its column name. The first match wins if an alias occurs twice.
    static const TVODExprToken* DerivedItem(const TVODExprToken& table, const std::string& name) {
        const TVODExprToken* query = table.Item(etiQuery);
        const TVODExprToken* list = query ? query->Item(eqiSelectList) : nullptr;
        for (int32_t i = 0; list && i < list->ItemCount(); ++i)
            if (list->Item(i) && TextEqualCI(list->Item(i)->Alias, name))
                return list->Item(i);
        return nullptr;
    }

    TVODExprParser& parser_;
    TVODExprValidater& validater_;
    TMode mode_;
};

class ValidaterTest : public ::testing::Test {
protected:
    using TMode = TFakeCatalogExpr::TMode;

    // Only prepares the expression; the caller sets its options and then compiles it.
    std::unique_ptr<TFakeCatalogExpr> Make(const std::string& text, TMode mode) {
        auto expr = std::make_unique<TFakeCatalogExpr>(parser, validater, mode);
        expr->SetText(text);
        return expr;
    }

    // A filter over Companies, compiled; fails the test on an error.
    std::unique_ptr<TFakeCatalogExpr> Filter(const std::string& text, bool condition = false,
                                             int32_t expectedType = 0) {
        auto expr = Make(text, TMode::Filter);
        expr->Condition = condition;
        expr->ExpectedType = expectedType;
        Compile(*expr, text);
        return expr;
    }

    std::unique_ptr<TFakeCatalogExpr> Query(const std::string& text) {
        auto expr = Make(text, TMode::Query);
        Compile(*expr, text);
        return expr;
    }

    // The message of compiling the text; "no error" when it compiles.
    std::string Error(const std::string& text, TMode mode = TMode::Filter, bool condition = false,
                      int32_t expectedType = 0) {
        auto expr = Make(text, mode);
        expr->Condition = condition;
        expr->ExpectedType = expectedType;
        try {
            expr->Compile();
        } catch (const EVODException& e) {
            // The position is stored only on failure, so after "no error" these fields still hold
            // the values of an earlier error.
            lastLine = e.Line();
            lastColumn = e.Column();
            return e.ErrorMsg();
        }
        return "no error";
    }

    std::string QueryError(const std::string& text) { return Error(text, TMode::Query); }

    // The inner message of error 700 at a position.
    static std::string At(const std::string& inner, int32_t line, int32_t column) {
        // The word "expression" must match the text from GetDescription, or the composed message
        // will not equal the one raised.
        return ComposeMessage(voderr::CompileMsg,
                              {"expression", IntToText(line), IntToText(column), inner});
    }

    TVODExprParser parser;
    TVODExprValidater validater;
    int32_t lastLine = 0;
    int32_t lastColumn = 0;

private:
    // ADD_FAILURE records the error without ending the test, so Filter and Query still return the
    // expression after a failed compile.
    static void Compile(TFakeCatalogExpr& expr, const std::string& text) {
        try {
            expr.Compile();
        } catch (const EVODException& e) {
            ADD_FAILURE() << text << ": " << e.ErrorMsg();
        }
    }
};

// Type of a compiled tree's root as "Type/sub len scale".
inline std::string TypeOf(const TVODExprToken* token) {
    // A missing root gives "nil" instead of a crash. A token with subtype 0, length 40 and scale 0
    // gives its type's display name followed by "/0 40 0".
    if (!token)
        return "nil";
    return GetDataTypeDisplayName(token->DataType, token->SubType) + "/" +
           IntToText(token->SubType) + " " + IntToText(token->Length) + " " +
           IntToText(token->Scale);
}

}  // namespace validtest
