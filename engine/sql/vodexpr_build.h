#pragma once
// TVODExprBuilder: turns a token tree back into SQL text in the dialect's
// normal form: keywords in upper case, object names and aliases between
// double quotes, explicit SELECT ALL, one blank between words, and the
// "," forms that the parser accepts in place of AS, FROM and FOR inside
// function calls. The text parses back into an equivalent tree.
//
// In plan mode every condition of an optimised filter is followed by a
// note on how it is answered (row scan, index scan, partial match) and by
// hints naming the columns an index would help (vodexpr_plan.cpp).
//
// Usage: set the fields, call one or more build operations, GetText, Clear.

#include <cstdint>
#include <string>

#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_tree.h"

class TVODExprBuilder {
public:
    TVODExprBuilder() = default;
    virtual ~TVODExprBuilder() = default;
    TVODExprBuilder(const TVODExprBuilder&) = delete;
    TVODExprBuilder& operator=(const TVODExprBuilder&) = delete;

    // A dynamic parameter with a bound value is written as that value's
    // literal instead of "?".
    bool SubstituteParams = false;
    // Conditions are followed by their scan notes.
    bool PlanMode = false;
    // Scan notes carry rows or keys and the estimated cost.
    bool WithStatistics = false;
    // -1: no indentation; n >= 0: every line break is followed by n + 1
    // groups of three blanks.
    int32_t IndentLevel = -1;
    // A line break is CR LF; otherwise one blank.
    bool MultiLine = false;

    // Appends the SQL of any expression or query; nil appends nothing.
    void BuildExpression(const TVODExprToken* token);
    // Appends a query expression (a query node).
    void BuildQuery(const TVODExprToken& token, bool singleLine);
    // DELETE, INSERT and UPDATE statement nodes render as statements; other
    // statement codes render as nothing; any other node as an expression.
    void BuildStatement(const TVODExprToken* token);

    void GetText(std::string& s) const { builder_.GetText(s); }
    std::string Text() const { return builder_.Text(); }
    void Clear() { builder_.SetLength(0); }

private:
    void Append(std::string_view s) { builder_.Append(s); }
    void AppendChar(char ch) { builder_.AppendChar(ch); }
    void AppendLineBreak();
    void AppendIndent();
    void AppendQuotedName(const std::string& name);
    void AppendLiteral(const std::string& text, int32_t dataType, int32_t subType);
    void AppendTokenWord(const TVODExprToken& token);
    void AppendNameWord(const TVODExprToken& token);
    void AppendCollation(const TVODExprToken* collateItem);
    void AppendDataType(const TVODExprToken& typeNode);
    void AppendItems(const TVODExprToken& token, int32_t from, const char* separator);
    void AppendFunctionWord(const TVODExprToken& token);

    void BuildBinaryOperator(const TVODExprToken& token);
    bool ContinuesChain(const TVODExprToken& token) const;
    void BuildOperatorChain(const TVODExprToken& token);
    void BuildExtendedOperator(const TVODExprToken& token);
    void BuildFunction(const TVODExprToken& token);
    void BuildCastArguments(const TVODExprToken& token);
    void BuildCaseArguments(const TVODExprToken& token);
    void CloseParenthesis(const TVODExprToken& token);

    // Clause steps of BuildQuery.
    void AppendSelectList(const TVODExprToken& query);
    void AppendInto(const TVODExprToken& query);
    void AppendFrom(const TVODExprToken& query);
    void AppendWhere(const TVODExprToken* fromList, const TVODExprToken* conditions);
    void AppendOrderList(const TVODExprToken* list, const char* heading);
    void AppendOptions(const TVODExprToken& query);
    void BuildInsert(const TVODExprToken& body);
    void BuildUpdate(const TVODExprToken& body);
    void BuildDelete(const TVODExprToken& body);

    // Plan mode (vodexpr_plan.cpp).
    void BuildPlanCondition(const TVODExprToken& token);
    void AppendScanNote(const TVODExprToken& token);
    void AppendScanHint(const TVODExprToken& token);

    TVODStringBuilder builder_;
};

// Renders token the way owners of SQL text do for their BuildText hook:
// no indentation, single line, the three flags; statements through the
// statement entry, everything else through the expression entry. The
// builder is cleared afterwards.
void BuildTokenText(TVODExprBuilder& builder, const TVODExprToken* token, bool planMode,
                    bool withStatistics, bool substituteParams, std::string& text);
