#pragma once
// The stored and ad-hoc SQL of a database catalog. TVODCatalogExpr parses
// with the configuration's parser, validates with its validater, renders
// with its builder, and answers the validater's name hooks against the
// catalog (switching to, and opening, other databases the SQL names). Its
// subclasses fix the grammar entry and context of each kind of text:
// statements, column rules (GENERATED, COMPUTED, DEFAULT) and check
// conditions. TVODCatalogSQLCompiler makes the column and check holders
// that catalog objects keep; the session installs it on the configuration.
//
// Name resolution works on parse-tree tokens, so it lives here as
// functions over the catalog: which table a column-like token belongs to,
// resolving a token as the kind of name the validater expects, the
// table-has-column and text-index tests, and the expansion of "*".
//
// Views, derived tables and user routines are not built yet: a derived
// table or a routine call raises 700 at its position.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_constraints.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/sql/vodexpr_parser.h"
#include "engine/storage/vodtabledef.h"

class TVODConfig;
class TVODUser;

// ---- name resolution over a catalog --------------------------------------

// The table or view a column-like token belongs to: its bound FROM item's
// table; else contextTable when the token has no qualifier; else the table
// its qualifier names (an empty qualifier and "OldRow"/"NewRow" use
// defaultTableName) in defaultSchemaName's schema or the default schema.
TVODVirtualTable* ResolveColumnTable(TVODCatalog& catalog, const TVODExprToken& token,
                                     const TVODUser* user, bool includeTemporary,
                                     const std::string& defaultTableName,
                                     const std::string& defaultSchemaName,
                                     TVODVirtualTable* contextTable);
// Resolves token as a name of kind (collation, column, row column, table
// reference) and writes the result into it; other kinds change nothing.
// Missing objects raise their collection's not-found error.
// The two parts of it that a bound column and a FROM item take: the column
// of token's name in table (laid out first), and the table or view a FROM
// item that is not a derived table names, for user. A column of table found
// for token's name just before is passed as column, else it is looked up.
void ResolveCatalogColumn(TVODCatalog& catalog, TVODExprToken& token, TVODVirtualTable& table,
                          TVODColumn* column = nullptr);
TVODVirtualTable* ResolveCatalogTable(TVODCatalog& catalog, TVODExprToken& token,
                                      const TVODUser* user);
void ResolveCatalogName(TVODCatalog& catalog, TVODExprToken& token, uint8_t kind,
                        const std::string& defaultTableName, const std::string& defaultSchemaName,
                        TVODVirtualTable* contextTable, const TVODUser* user);
bool CatalogTableHasColumn(TVODCatalog& catalog, const TVODExprToken& tableToken,
                           const TVODExprToken& columnToken, const TVODUser* user);
bool CatalogHasTextIndex(TVODCatalog& catalog, const TVODExprToken& token, const TVODUser* user,
                         const std::string& defaultTableName, const std::string& defaultSchemaName,
                         TVODVirtualTable* contextTable);
// Resolves a user function call (kind 26) or procedure call (kind 38)
// against the catalog's default schema: the routine must exist; a function
// call takes the function's result type.
void ResolveCatalogRoutine(TVODCatalog& catalog, TVODExprToken& token, uint8_t kind);
// Inserts a select item for each non-internal column of table at position
// (advancing it), copied from wildcardItem, qualified by the FROM item's
// alias (else its name) and resolved.
void ExpandCatalogColumnsWildcard(TVODCatalog& catalog, TVODVirtualTable& table, int32_t& position,
                                  TVODExprToken& wildcardItem, TVODExprToken& tableReference);
// Appends a resolved column reference for each non-internal column.
void AddCatalogTableColumns(TVODCatalog& catalog, TVODVirtualTable& table,
                            TVODExprToken& tableReference, TVODExprToken& list);

// Makes the transient view of a derived table (once: the token's execution
// value then holds the view's ID and its name the view's unique name) and
// lets it go again.
void MakeDerivedTableView(TVODCatalog& catalog, TVODExprToken& token, const TVODUser* user);
// False when the catalog holds no view of the token.
bool ReleaseDerivedTableView(TVODCatalog& catalog, TVODExprToken& token);

// ---- the expressions ------------------------------------------------------

class TVODCatalogExpr : public TVODCompiledExpr {
public:
    explicit TVODCatalogExpr(TVODConfigObject* owner) : owner_(owner) {}
    ~TVODCatalogExpr() override;

    TVODCatalog* Catalog() const { return catalog_; }
    TVODCatalog* HomeCatalog() const { return homeCatalog_; }
    TVODConfigObject* Owner() const { return owner_; }
    // Whose visibility applies to table lookups; null: no restriction.
    TVODUser* User = nullptr;

    void SetCatalog(TVODCatalog* catalog) {
        catalog_ = catalog;
        homeCatalog_ = catalog;
    }
    void RestoreHomeCatalog() { catalog_ = homeCatalog_; }
    // The catalog a name token belongs to: its database qualifier's, its
    // FROM item's, the default database's, else the current one.
    TVODCatalog& ResolveCatalog(const TVODExprToken& token);

    // ---- hooks ----------------------------------------------------------
    void GetDescription(std::string& text) const override { text = "expression"; }
    PVODExprToken Parse() override;
    void Validate() override;
    void EnterDatabase(TVODExprToken* token) override;
    void LeaveDatabase(TVODExprToken* token) override;
    void ExpandColumnsWildcard(TVODExprToken* queryToken, TVODExprToken* tableToken,
                               TVODExprToken* wildcardItem, int32_t& position) override;
    void AddTableColumns(TVODExprToken* tableToken, TVODExprToken* listToken) override;
    void OpenReferencedDatabase(TVODExprToken* token) override;
    void CloseReferencedDatabase(TVODExprToken* token) override;
    PVODExprToken GetFunctionParam(const std::string& functionName, int32_t index) override;
    PVODExprToken GetProcedureParam(const std::string& procedureName, int32_t index) override;
    bool TableHasColumn(const TVODExprToken& tableToken, const TVODExprToken& columnToken) override;
    void ResolveName(TVODExprToken& token, uint8_t kind) override;
    bool HasTextIndex(const TVODExprToken& columnToken) override;
    // Lets go of a derived table's transient view.
    void ReleaseToken(TVODExprToken& token) override;
    bool MayReleaseTokens() const override { return derivedTables_; }
    void SetTree(TVODExprToken* token) override;
    void FreeTree() override;
    void TextChanged() override;
    void BuildText(const TVODExprToken* token, bool planMode, bool withStatistics,
                   bool substituteParams, std::string& text) override;
    void ReleaseReferences() override;
    // The table or view whose columns unqualified names resolve against.
    virtual TVODVirtualTable* GetContextTable() { return nullptr; }
    // Inside a CREATE or ALTER TRIGGER statement, OldRow and NewRow bind to
    // the rows of the trigger being defined (vodexpr_trigger.cpp).
    void ResolveRowIdentifier(TVODExprToken& columnToken) override;

protected:
    TVODConfig& Config() const;
    // The grammar entry of the text.
    virtual PVODExprToken ParseText(TVODExprParser& parser) {
        return parser.ParseWholeExpression(ectxSchemaQualifier | ectxColumnQualifier);
    }
    // Expected result type of the text (0: any).
    virtual void GetExpectedType(int32_t& dataType, int32_t& subType) const {
        dataType = 0;
        subType = 0;
    }
    virtual bool StatementText() const { return false; }
    // Validates the text against the expected type; in a condition context
    // lone Boolean and integer operands become tests against TRUE.
    void RunValidater(bool conditionContext);
    // Runs fn and re-raises any engine failure as error 700 at token.
    template <class Fn>
    void AtToken(const TVODExprToken* token, Fn fn);

private:
    TVODDatabaseContainer& FindDatabase(const std::string& name);
    TVODCatalog& CatalogOfDatabase(TVODDatabaseContainer& database);

    TVODCatalog* catalog_ = nullptr;
    TVODCatalog* homeCatalog_ = nullptr;
    TVODConfigObject* owner_;
    // Tokens whose database the hooks opened and must close.
    std::set<const TVODExprToken*> opened_;
    // Set once a reference qualified by a database was opened: only then
    // can the tree hold a reference that releasing must close.
    bool namedDatabase_ = false;
    // Set once a derived table of the tree was resolved (its view made), or
    // the tree came from elsewhere; cleared with the tree. Only then can a
    // token hold a view that freeing the tree must let go.
    bool derivedTables_ = false;
    // The tables the FROM items resolved to during one validation, for the
    // column references bound to those items: such a column takes the table
    // its item found instead of looking it up again by the same names for
    // the same user. Not used once a derived table of this validation made
    // its view in the catalog (derivedViewMade_), which a look-up by name
    // could then find.
    struct TResolvedTable {
        const TVODExprToken* item;
        const TVODCatalog* catalog;
        const TVODUser* user;
        std::string schemaName;
        std::string name;
        TVODVirtualTable* table;
    };
    std::vector<TResolvedTable> resolvedTables_;
    bool derivedViewMade_ = false;
    // The column of a base table that TableHasColumn last found for a
    // column reference through its item's resolved table: the reference's
    // resolution, which follows at once and binds it to that item, takes
    // it instead of finding it by name again. A view is left out, since
    // laying out its columns anew frees them.
    struct TFoundColumn {
        const TVODExprToken* columnToken = nullptr;
        const TVODExprToken* item = nullptr;
        const TVODVirtualTable* table = nullptr;
        TVODColumn* column = nullptr;
    };
    TFoundColumn foundColumn_;
    // The column of found when it was found for token in table, else null.
    static TVODColumn* FoundColumnOf(const TFoundColumn& found, const TVODExprToken& token,
                                     const TVODVirtualTable& table);
    // The table item resolved to in catalog during this validation; null
    // when it must be looked up.
    TVODVirtualTable* ResolvedTableOf(const TVODExprToken& item, const TVODCatalog& catalog) const;
};

class TVODCatalogStatement : public TVODCatalogExpr {
public:
    using TVODCatalogExpr::TVODCatalogExpr;
    void GetDescription(std::string& text) const override { text = "statement"; }

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override {
        return parser.ParseStatement(ectxQueries | ectxSchemaQualifier | ectxColumnQualifier);
    }
    bool StatementText() const override { return true; }
};

// A column rule. Its compiled form is what the column keeps; a computed
// column's is also the expression storage evaluates.
class TVODColumnExpr : public TVODCatalogExpr, public TVODCompiledSQL, public TVODColumnExpression {
public:
    explicit TVODColumnExpr(TVODColumn& column);

    void GetDescription(std::string& text) const override;
    void GetDefaultSchemaName(const TVODExprToken& token, std::string& name) override;
    void GetDefaultTableName(const TVODExprToken& token, std::string& name) override;
    TVODVirtualTable* GetContextTable() override;

    // ---- TVODCompiledSQL ------------------------------------------------
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }

    // ---- TVODColumnExpression -------------------------------------------
    std::unique_ptr<TVODColumnExpression> Copy() const override;
    const TVODValue* ResultValue() const override;
    std::string GetDescription() const override;

    TVODColumn& Column() const { return column_; }

protected:
    // The rule's result must be of the column's type.
    void GetExpectedType(int32_t& dataType, int32_t& subType) const override;
    virtual const char* KindName() const { return "column expression"; }
    virtual std::unique_ptr<TVODColumnExpr> MakeEmpty() const {
        return std::make_unique<TVODColumnExpr>(column_);
    }
    PVODExprToken ParseText(TVODExprParser& parser) override {
        return parser.ParseWholeExpression(ectxNoUserFunctions);
    }
    // The column of the same list a column token names; null for a column
    // of another table or of a FROM item.
    TVODColumn* ReferencedColumn(const TVODExprToken& token) const;
    TVODConfigObject* ReferencedFunction(const TVODExprToken& token) const;

private:
    TVODColumn& column_;
};

class TVODGeneratedColumnExpr : public TVODColumnExpr {
public:
    using TVODColumnExpr::TVODColumnExpr;
    void AddColumnDependency(const TVODExprToken& token) override;
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AfterCompile() override { Column().PrepareReferenceLists(); }
    void AfterUncompile() override { Column().ClearReferenceLists(); }

protected:
    const char* KindName() const override { return "generated column expression"; }
    std::unique_ptr<TVODColumnExpr> MakeEmpty() const override {
        return std::make_unique<TVODGeneratedColumnExpr>(Column());
    }
    PVODExprToken ParseText(TVODExprParser& parser) override {
        return parser.ParseWholeExpression(0);
    }
};

class TVODComputedColumnExpr : public TVODGeneratedColumnExpr {
public:
    using TVODGeneratedColumnExpr::TVODGeneratedColumnExpr;
    const TVODColumnExpression* GetColumnExpression() const override { return this; }

protected:
    const char* KindName() const override { return "computed column expression"; }
    std::unique_ptr<TVODColumnExpr> MakeEmpty() const override {
        return std::make_unique<TVODComputedColumnExpr>(Column());
    }
    PVODExprToken ParseText(TVODExprParser& parser) override {
        return parser.ParseWholeExpression(ectxNoUserFunctions);
    }
};

class TVODColumnDefaultExpr : public TVODColumnExpr {
public:
    using TVODColumnExpr::TVODColumnExpr;
    void AddColumnDependency(const TVODExprToken& token) override;
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AfterCompile() override { Column().PrepareDefaultReferenceLists(); }
    void AfterUncompile() override { Column().ClearDefaultReferenceLists(); }

protected:
    const char* KindName() const override { return "column default expression"; }
    std::unique_ptr<TVODColumnExpr> MakeEmpty() const override {
        return std::make_unique<TVODColumnDefaultExpr>(Column());
    }
    PVODExprToken ParseText(TVODExprParser& parser) override {
        return parser.ParseWholeExpression(0);
    }
};

// The condition of a check constraint.
class TVODCheckExpr : public TVODCatalogExpr, public TVODCompiledSQL {
public:
    explicit TVODCheckExpr(TVODConstraint& constraint)
        : TVODCatalogExpr(&constraint), constraint_(constraint) {}

    void GetDescription(std::string& text) const override;
    void GetDefaultSchemaName(const TVODExprToken& token, std::string& name) override;
    void GetDefaultTableName(const TVODExprToken& token, std::string& name) override;
    void AddColumnDependency(const TVODExprToken& token) override;
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AfterCompile() override { constraint_.PrepareReferenceLists(); }
    void AfterUncompile() override { constraint_.ClearReferenceLists(); }
    TVODVirtualTable* GetContextTable() override;
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }

private:
    TVODConstraint& constraint_;
};

// Compiles the stored SQL of columns and check constraints.
class TVODCatalogSQLCompiler : public TVODStoredSQLCompiler {
public:
    std::unique_ptr<TVODCompiledSQL> Compile(TVODConfigObject& owner, TVODStoredSQLKind kind,
                                             const std::string& text) override;
};

// ---- query shapes (query node layout of the parser) ------------------------

// The table or view of the query's first FROM element (in its database's
// catalog); null without FROM. With followViews an updatable view is
// followed to its source.
TVODVirtualTable* FindQuerySourceTable(TVODCatalog& catalog, const TVODExprToken& query,
                                       bool followViews);
// Whether list (select, ordering or grouping items) names the leading
// columns of index in order, with their collations and directions.
bool IndexMatchesList(const TVODExprToken& query, TVODColumns& tableColumns,
                      const TVODExprToken& list, const TVODIndex& index);
// Whether the query can run as a live cursor on its one table; indexNo is
// the index that orders its rows (-1 none).
bool CanQueryTableDirectly(TVODCatalog& catalog, const TVODExprToken& query, int32_t& indexNo);
// Lays out a query's result table: "__RowID", a column per select item,
// and the internal indexes "__GroupBy", "__Distinct" and "__OrderBy". The
// table is validated unless the caller adds it to a list next, which
// validates it: that validation alone checks the columns. Without ordered,
// a query with neither GROUP BY nor ORDER BY gets no "__OrderBy": its
// rows are read in the order they were added (a result of one row at most
// has no other).
void DefineResultTable(TVODCatalog& catalog, const TVODExprToken& query, TVODVirtualTable& table,
                       bool setColumnSources, bool addPrimaryKey, bool validate = true,
                       bool ordered = true);
// Whether the query reads at most one row of its one table: its conditions
// on that base table (no join, no view) hold every column of the primary
// key, each of a whole-number type, equal to a literal or a parameter.
bool QueryReadsOneRowByKey(TVODCatalog& catalog, const TVODExprToken& query);

bool QueryHasNoFrom(const TVODExprToken& query);
bool QueryHasInto(const TVODExprToken& query);
bool QueryHasGroupBy(const TVODExprToken& query);
bool QueryHasOrderBy(const TVODExprToken& query);
bool QueryNeedsDistinct(const TVODExprToken& query);
bool QueryHasNextSetQuery(const TVODExprToken& query);
bool QueryHasSetOperation(const TVODExprToken& query);
bool QueryIsAggregateOnly(const TVODExprToken& query);
bool QueryCanAnswerFromIndex(TVODCatalog& catalog, const TVODExprToken& query);
bool QueryHasRangeOption(const TVODExprToken& query);
