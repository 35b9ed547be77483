#pragma once
// TVODCompiledExpr: a piece of SQL text together with its compiled tree,
// the one object through which the engine turns SQL into a validated token
// tree. Compiling runs the owner's Parse hook, then Validate and
// AfterCompile; any failure frees the tree, leaves the expression
// uncompiled and leaves as error 700 with line and column.
//
// The parser, the validater and the builder know no catalogs, cursors or
// tables: whatever they need from outside the tree they ask through the
// hooks below, which the owner of the text answers in its subclass. The
// base answers every hook with "nothing".
//
// Stream form of the text inside catalog object streams:
//
//   offset  size  content
//   0       4     int32 little-endian: number of characters n
//   4       n     the characters of the text (8-bit, no terminator)

#include <cstdint>
#include <set>
#include <string>

#include "engine/sql/vodexpr_tree.h"

// Whether a name can stand unquoted in SQL text: name characters only, not
// starting with a digit, and no reserved word.
bool IsPlainSQLName(const std::string& name);
// The name in double quotes, an inner quote doubled.
std::string QuoteSQLName(const std::string& name);

class TVODCompiledExpr : public TVODExpr {
public:
    TVODCompiledExpr() = default;
    ~TVODCompiledExpr() override;

    const std::string& Text() const { return text_; }
    int32_t TextLen() const { return textLen_; }
    bool Compiled() const { return compiled_; }

    // Index-use estimates carry row counts and costs.
    bool UseCosts = false;
    // False when no plan will show the estimates: OptimizeIndexScans then
    // counts keys only where the counts choose between conditions (an AND
    // among the AND / OR operators) and otherwise turns UseCosts off.
    bool CostsShown = true;
    // The statement terminator the statement parser expects.
    char Terminator = ';';
    // When non-zero, every error reports this line / column instead of the
    // one it was given (statements prepared inside a script or routine).
    int32_t ErrorLine = 0;
    int32_t ErrorColumn = 0;

    // A new text (compared exactly) is stored and uncompiles through
    // TextChanged; the same text again changes nothing.
    void SetText(const std::string& text);
    void SetCompiled(bool value);
    void Compile() { SetCompiled(true); }
    void Uncompile() { SetCompiled(false); }
    // Renames every reference of the token kind named oldName (ignoring
    // case) in the tree and, at the tokens' text offsets, in the text.
    void RenameReferences(uint8_t kind, const std::string& oldName, const std::string& newName);

    // ---- TVODExpr ----
    // Raises EVODException 700 "An error was found in the <description> at
    // line <line> and column <column> (<message>)".
    void RaiseError(const std::string& message, int32_t line, int32_t column) override;
    // Keeps the tree (a copy when owning) and takes the text of the tree's
    // parent; compiled without Parse, Validate or AfterCompile. nil empties.
    void SetTree(TVODExprToken* token) override;
    int64_t GetMemorySize() const override;
    // Calls ReleaseToken for every token (post-order) before freeing.
    void FreeTree() override;
    void Assign(const TVODExpr& source, bool withTree) override;
    bool Equal(const TVODExpr& other) const override;
    void SaveToStream(TVODMemoryStream& stream) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;

    // ---- compile cycle hooks ----
    // The parsed tree of the text (the caller owns it), or nil.
    virtual PVODExprToken Parse() { return nullptr; }
    virtual void Validate() {}
    virtual void AfterCompile() {}
    virtual void AfterUncompile() {}
    virtual void TextChanged() { Uncompile(); }

    // ---- name resolution hooks, answered by the owners of the text ----
    virtual void GetDefaultDatabaseName(const TVODExprToken& token, std::string& name);
    virtual void GetDefaultSchemaName(const TVODExprToken& token, std::string& name);
    virtual void GetDefaultTableName(const TVODExprToken& token, std::string& name);
    virtual void EnterDatabase(TVODExprToken* token) {}
    virtual void LeaveDatabase(TVODExprToken* token) {}
    virtual void ExpandColumnsWildcard(TVODExprToken* queryToken, TVODExprToken* tableToken,
                                       TVODExprToken* wildcardItem, int32_t& position) {}
    virtual void AddTableColumns(TVODExprToken* tableToken, TVODExprToken* listToken) {}
    virtual void OpenReferencedDatabase(TVODExprToken* token) {}
    virtual void CloseReferencedDatabase(TVODExprToken* token) {}
    virtual PVODExprToken GetFunctionParam(const std::string& functionName, int32_t index) {
        return nullptr;
    }
    virtual PVODExprToken GetProcedureParam(const std::string& procedureName, int32_t index) {
        return nullptr;
    }
    virtual bool TableHasColumn(const TVODExprToken& tableToken, const TVODExprToken& columnToken) {
        return false;
    }
    virtual void ResolveName(TVODExprToken& token, uint8_t kind) {}
    virtual void ReleaseToken(TVODExprToken& token) {}
    // False when ReleaseToken has nothing to let go for any token now: the
    // tree is then freed without the walk that calls it.
    virtual bool MayReleaseTokens() const { return true; }
    virtual bool HasTextIndex(const TVODExprToken& columnToken) { return false; }
    // SQL text of token (of the tree when nil), rendered by the owner
    // through the session's builder. Base: empty text.
    virtual void BuildText(const TVODExprToken* token, bool planMode, bool withStatistics,
                           bool substituteParams, std::string& text) {
        text.clear();
    }
    // The optimised conditions as plan text: BuildText of the tree in plan
    // mode, with statistics when UseCosts, parameters substituted.
    void GetPlanText(std::string& text) { BuildText(nullptr, true, UseCosts, true, text); }
    virtual void ResolveRowIdentifier(TVODExprToken& columnToken) { columnToken.Code = 0; }
    virtual void AddTableDependency(const TVODExprToken& token) {}
    virtual void AddColumnDependency(const TVODExprToken& token) {}
    virtual void AddFunctionDependency(const TVODExprToken& token) {}
    virtual void AddProcedureDependency(const TVODExprToken& token) {}
    // Asked by the parser when a column carries a table qualifier where the
    // context does not keep it: True drops the qualifier, False refuses it.
    virtual bool AllowsTableQualifier() { return false; }
    // Releases what validation acquired (databases opened for qualified
    // references); statements, scripts and views call it after use.
    virtual void ReleaseReferences() {}

    // ---- filter conditions ----
    // Prepares a compiled filter condition for evaluation and index use:
    // a constant compared with a column moves to the right, "=" and "<>"
    // with a Char constant take the case-insensitive option, a trailing-"*"
    // constant becomes a partial-length comparison (or IS NOT NULL when
    // only "*" is left), and NOT is pushed down to the leaves.
    void ApplyFilterOptions(bool caseInsensitive, bool noPartialCompare);
    // Columns of tables other than tableToken become outer column
    // references (constants for the other table's current row), and back.
    void MarkOuterColumns(TVODExprToken* tableToken);
    // Estimates how each condition can be answered, moves the cheapest
    // condition of every AND chain to the front and drops index scans that
    // cost more than scanning the rows another condition leaves.
    virtual void OptimizeIndexScans();

    // ---- index-use estimates of filter conditions ----
    virtual int32_t GetRowSize() { return 0; }
    virtual int32_t GetRowCount() { return 0; }
    virtual void GetScanTableName(std::string& name) { name.clear(); }
    // Decides whether an index can answer the condition; here: row scan.
    virtual void EstimateIndexScan(TVODExprToken& token, bool withCosts);

private:
    // After a column rename: the select items named after the renamed
    // column references (not by an alias the text writes) and the
    // references to them take the new name.
    void RenameDerivedItemNames(const std::set<const TVODExprToken*>& renamed,
                                const std::string& oldName, const std::string& newName);
    void PrepareFilterToken(TVODExprToken& token, bool caseInsensitive, bool noPartialCompare);
    void PrepareFilterComparison(TVODExprToken& token, bool caseInsensitive, bool noPartialCompare);
    void EstimateScans(TVODExprToken& token);
    void MergeScanNames(TVODExprToken& token);
    bool ReorderAndConditions(TVODExprToken& token);
    TVODExprToken* CheapestCondition(TVODExprToken& token);
    TVODExprToken* CheaperCondition(TVODExprToken* a, TVODExprToken* b) const;
    void EliminateCostlyIndexScans(TVODExprToken& token);
    // Turns `side` into a row scan over `rows` rows of the table.
    void MakeRowScan(TVODExprToken& side, int32_t rows, int64_t cost);

    std::string text_;
    int32_t textLen_ = 0;
    bool compiled_ = false;
    bool compiling_ = false;
};
