#pragma once
// TVODExprParser: the engine's hand-written SQL parser, one per session,
// parsing one text at a time. It reads the text of the compiled expression
// it is attached to (BeginParse), cuts it into lexical tokens while
// counting lines and columns, and builds the parse tree by recursive
// descent. Every syntax error leaves through the expression's RaiseError
// (error 700 with line and column); the nodes built so far are freed on
// the way out, so a failed parse leaves nothing behind.
//
// Each parse operation takes the context mask (ectx... bits of
// vodexpr_codes.h), which decides which constructs are allowed where, and
// leaves the parser on the first token after its construct.
//
// Files: vodexpr_scan.cpp (scanner, token tests, errors), and the grammars
// in vodexpr_parse_expr.cpp, vodexpr_parse_func.cpp, vodexpr_parse_query.cpp
// and the statement grammars of vodexpr_stmt_grammar.h.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/vodexpr_compiled.h"
#include "engine/sql/vodexpr_tree.h"

struct TVODKeyword;

class TVODExprParser {
public:
    TVODExprParser();
    virtual ~TVODExprParser() = default;
    TVODExprParser(const TVODExprParser&) = delete;
    TVODExprParser& operator=(const TVODExprParser&) = delete;

    // ---- attachment and scanning ----
    // Attaches the expression, resets the position to line 1, column 1 and
    // reads the first token.
    void BeginParse(TVODCompiledExpr& expression);
    // Scans the next lexical token; returns and stores its kind (elx...).
    virtual uint8_t NextToken();
    uint8_t TokenKind() const { return kind_; }
    // The raw characters of the current token, quotes included.
    void GetTokenText(std::string& text) const;
    std::string TokenText() const;
    // Quotes removed from strings, quoted identifiers and X'..'; doubled
    // quotes collapsed.
    void GetTokenValue(std::string& text) const;
    std::string TokenValue() const;
    int32_t TokenLine() const { return tokenLine_; }
    int32_t TokenColumn() const;

    bool IsTokenKind(uint8_t kind) const { return kind_ == kind; }
    bool IsIdentifierToken() const {
        return kind_ == elxIdentifier || kind_ == elxQuotedIdentifier;
    }
    bool IsStringToken() const { return kind_ == elxString; }
    // An unquoted identifier equal to word ignoring case. Inline: each
    // precedence level asks it of the same token again, and nearly every
    // answer follows from the token's kind or length alone. An identifier
    // ends in no blank, so a word of another length that does not either
    // cannot match.
    bool IsKeyword(std::string_view word) const {
        if (kind_ != elxIdentifier)
            return false;
        if (static_cast<size_t>(scanPos_ - tokenStart_) != word.size() &&
            (word.empty() || word.back() != ' '))
            return false;
        return IdentifierEquals(word);
    }
    bool AcceptTokenKind(uint8_t kind);
    bool AcceptKeyword(std::string_view word) {
        if (!IsKeyword(word))
            return false;
        NextToken();
        return true;
    }
    void ExpectTokenKind(uint8_t kind);
    void ExpectKeyword(std::string_view word);
    void SkipTokenKind(uint8_t kind);
    void SkipKeyword(std::string_view word);
    // Look one token past the current one without moving.
    bool PeekTokenKind(uint8_t kind);
    bool PeekKeyword(std::string_view word);
    uint8_t LookupFunctionCode() const;
    uint8_t LookupStatementCode() const;
    uint8_t LookupProceduralCode() const;
    // The code of the current token's value in a sorted keyword table.
    uint8_t LookupKeywordCode(const TVODKeyword* table, int32_t count) const;

    // Source spans: the characters from the span start up to the start of
    // the current token when the span ends (blanks and comments included).
    void BeginSpan();
    void EndSpan(std::string& text);
    void MarkStatementLine() { statementLine_ = currentLine_; }
    // A node positioned at the current token.
    PVODExprToken NewToken(uint8_t kind, uint8_t code) const;

    // ---- errors (each raises error 700 through the expression) ----
    [[noreturn]] void RaiseExpectedChar(char ch);
    [[noreturn]] void RaiseExpected(const std::string& what);
    [[noreturn]] void RaiseInvalid(const std::string& reason);
    [[noreturn]] void RaiseParseError(const std::string& message, int32_t line, int32_t column);

    // ---- expressions ----
    // One expression that must fill the whole text.
    PVODExprToken ParseWholeExpression(uint32_t flags);
    PVODExprToken ParseExpression(uint32_t flags);
    PVODExprToken ParseConjunction(uint32_t flags);
    PVODExprToken ParseNegation(uint32_t flags);
    PVODExprToken ParseComparison(uint32_t flags);
    PVODExprToken ParseAdditive(uint32_t flags);
    PVODExprToken ParseMultiplicative(uint32_t flags);
    PVODExprToken ParseSigned(uint32_t flags);
    PVODExprToken ParsePrimary(uint32_t flags);
    PVODExprToken ParseColumnReference(uint32_t flags);
    PVODExprToken ParseNameReference(uint32_t flags);
    PVODExprToken ParseProcedureCall(uint32_t flags);
    // Reads a data type into typeNode; with optional, False and nothing
    // consumed when no type word stands there.
    bool ParseDataType(TVODExprToken& typeNode, uint32_t flags, bool lengthRequired, bool optional);
    PVODExprToken ParseCollationName();
    // Appends the COLLATE item (or nil) and, with ectxOrdering, the ASC /
    // DESC item (or nil) to node.
    void ParseCollateAndOrdering(TVODExprToken& node, uint32_t flags);
    PVODExprToken ParseCursorName();
    PVODExprToken ParseStatementName();
    // Reads an interval qualifier when one starts here: its data type (13
    // or 14) and unit mask; False and nothing consumed otherwise.
    bool ParseIntervalQualifier(int32_t& dataType, int32_t& subType);
    void CheckNotWildcard(const TVODExprToken* operand);
    // The four format clauses of CAST, appended to castNode.
    void ParseCastFormats(TVODExprToken& castNode);

    // ---- queries ----
    PVODExprToken ParseQueryExpression(uint32_t flags);
    void ParseSelectItem(TVODExprToken& item, uint32_t flags);
    PVODExprToken ParseTableReference(uint32_t flags);
    PVODExprToken ParseTableName(uint32_t flags);
    void ParseCorrelationName(TVODExprToken& table, bool required);
    PVODExprToken ParseJoinCondition(uint32_t flags);
    PVODExprToken ParseWhereCondition(uint32_t flags);
    PVODExprToken ParseHavingCondition(uint32_t flags);
    PVODExprToken ParseGroupByItem();
    PVODExprToken ParseOrderByItem();
    PVODExprToken ParseSetOperation(uint32_t flags);
    PVODExprToken ParseSetOperand(uint32_t flags, uint8_t code);
    PVODExprToken ParseRangeClause(uint32_t flags);

    // ---- statements, blocks and routine definitions ----
    // (vodexpr_parse_stmt*.cpp; the statement grammars behind them are in
    // vodexpr_stmt_grammar.h.) A whole statement text, dispatched on its
    // first word: data definition, manipulation, administration or query.
    PVODExprToken ParseStatement(uint32_t flags);
    // Routine roots with six items: parameter list, row variables, result
    // list, nil, module name, body block.
    PVODExprToken ParseFunctionDefinition(uint32_t flags);
    PVODExprToken ParseProcedureDefinition(uint32_t flags);
    PVODExprToken ParseScriptDefinition(uint32_t flags);
    PVODExprToken ParseJobDefinition(uint32_t flags);
    PVODExprToken ParseTriggerDefinition(uint32_t flags);
    PVODExprToken ParseRoutineBody(uint32_t flags);
    // A BEGIN ... END block (with ectxRequireBegin) or an implicit list.
    PVODExprToken ParseBlock(uint32_t flags, const std::string& label);
    void ParseLabel(std::string& label);
    PVODExprToken ParseProceduralStatement(uint32_t flags, const std::string& label);
    // The statement terminator of the attached expression.
    char Terminator() const { return expression_ ? expression_->Terminator : ';'; }

    // ---- statement clauses (vodexpr_parse_clause.cpp) ----
    PVODExprToken ParseObjectTableName(uint32_t flags, const std::string& defaultDatabase);
    PVODExprToken ParseConstraintDefinition(uint32_t flags);
    PVODExprToken ParseParameterList(uint32_t flags);
    PVODExprToken ParseReturnsClause(uint32_t flags);
    // Appends the table attributes as items 4 to 16.
    void ParseTableAttributes(TVODExprToken& statement);
    PVODExprToken ParseDayList();
    PVODExprToken ParseMonthList();
    PVODExprToken ParseTargetVariable(uint32_t flags);

    // Deepest nesting of blocks, procedural statements, operands (each
    // parenthesis, function call, CASE and sub-query opens a level) and
    // queries, all counted together; deeper text is refused with error 700
    // at the first level past the limit rather than exhausting the stack.
    static constexpr int32_t kMaxNesting = 256;

private:
    using FunctionHandler = PVODExprToken (TVODExprParser::*)(uint32_t flags, uint8_t code);

    struct TScanState {
        uint8_t Kind;
        int32_t ScanPos, TokenStart, TokenLineStart, TokenLine, CurrentLine, CurrentLineStart;
    };

    // Counts one level of nesting for the life of the object.
    class TNestingGuard {
    public:
        explicit TNestingGuard(TVODExprParser& parser);
        ~TNestingGuard() { --parser_.nesting_; }

    private:
        TVODExprParser& parser_;
    };

    void InitFunctionHandlers();
    // IsKeyword's comparison of the current identifier's characters.
    bool IdentifierEquals(std::string_view word) const;
    // PeekTokenKind('(') read off the characters after the current token
    // where no comment may start there. A token that would fail to scan is
    // not scanned: the caller reads it next and meets the same error.
    bool NextIsOpenParenthesis();
    TScanState SaveState() const;
    void RestoreState(const TScanState& state);
    char CharAt(int32_t position) const;
    bool AtEnd() const { return scanPos_ > textLen_; }
    // The current token is a string or number that only blanks separate
    // from a "," or ")": the whole operand of a list or row, which every
    // precedence level would pass up unchanged.
    bool LiteralStandsAlone() const;
    void AdvanceChar();
    void NewLine(int32_t nextLineStart);
    void MarkTokenStart();
    void SkipBlanksAndComments();

    PVODExprToken ParseParenthesized(uint32_t flags);
    PVODExprToken ParseTypedLiteral(uint32_t flags, int32_t dataType, const char* what);
    PVODExprToken MakeBinary(uint8_t code, PVODExprToken left);
    void ReadFunctionArguments(TVODExprToken& node, uint32_t flags);
    // Reads "keyword" or "," between two arguments.
    void SkipKeywordOrComma(const char* keyword);
    bool AcceptKeywordOrComma(const char* keyword);
    void SkipEmptyParentheses();
    PVODExprToken NewFunctionNode(uint8_t code, int32_t dataType);
    void CheckAggregateAllowed(uint32_t flags);

    // Function grammars; each returns the finished function node.
    PVODExprToken ParseNoArgFunction(uint32_t flags, uint8_t code);
    PVODExprToken ParseCurrentDateTime(uint32_t flags, uint8_t code);
    PVODExprToken ParseInTransaction(uint32_t flags, uint8_t code);
    PVODExprToken ParseRand(uint32_t flags, uint8_t code);
    PVODExprToken ParseOneArgFunction(uint32_t flags, uint8_t code);
    PVODExprToken ParseTrimFunction(uint32_t flags, uint8_t code);
    PVODExprToken ParseCardinality(uint32_t flags, uint8_t code);
    PVODExprToken ParseExists(uint32_t flags, uint8_t code);
    PVODExprToken ParseTwoArgFunction(uint32_t flags, uint8_t code);
    PVODExprToken ParseOptionalSecondArg(uint32_t flags, uint8_t code);
    PVODExprToken ParseSubstring(uint32_t flags, uint8_t code);
    PVODExprToken ParseReplace(uint32_t flags, uint8_t code);
    PVODExprToken ParseNullIf(uint32_t flags, uint8_t code);
    PVODExprToken ParseConditional(uint32_t flags, uint8_t code);
    PVODExprToken ParseCoalesce(uint32_t flags, uint8_t code);
    PVODExprToken ParseCursorFunction(uint32_t flags, uint8_t code);
    PVODExprToken ParseStatementFunction(uint32_t flags, uint8_t code);
    PVODExprToken ParseAggregate(uint32_t flags, uint8_t code);
    PVODExprToken ParseCount(uint32_t flags, uint8_t code);
    PVODExprToken ParseListAggregate(uint32_t flags, uint8_t code);
    PVODExprToken ParseExtract(uint32_t flags, uint8_t code);
    PVODExprToken ParseTrim(uint32_t flags, uint8_t code);
    PVODExprToken ParseCast(uint32_t flags, uint8_t code);
    PVODExprToken ParseCase(uint32_t flags, uint8_t code);

    TVODCompiledExpr* expression_ = nullptr;
    const std::string* text_ = nullptr;
    int32_t textLen_ = 0;
    std::array<FunctionHandler, efnLast - efnFirst + 1> functionHandlers_{};

    uint8_t kind_ = elxEnd;
    int32_t scanPos_ = 1;
    int32_t tokenStart_ = 1;
    int32_t tokenLineStart_ = 1;
    int32_t tokenLine_ = 1;
    int32_t spanStart_ = 1;
    int32_t statementLine_ = 1;
    int32_t currentLine_ = 1;
    int32_t currentLineStart_ = 1;
    std::vector<int32_t> spanStack_;
    int32_t nesting_ = 0;
};
