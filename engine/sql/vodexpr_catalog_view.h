#pragma once
// The compiled query of a view, and the layouts the catalog gives views:
// the columns of an updatable view (taken from its base table) and the
// numbers of its computed columns.

#include <cstdint>

#include "engine/sql/vodexpr_catalog.h"

class TVODColumn;
class TVODView;

class TVODViewDefinitionExpr : public TVODCatalogExpr, public TVODCompiledSQL {
public:
    explicit TVODViewDefinitionExpr(TVODView& view);

    void GetDescription(std::string& text) const override;
    // Records each table or view the query reads (this catalog's only).
    void AddTableDependency(const TVODExprToken& token) override;
    std::string TextWithRenamedTables(const std::string& oldName,
                                      const std::string& newName) override;
    // Records each user function the query calls.
    void AddFunctionDependency(const TVODExprToken& token) override;
    void AfterUncompile() override;
    // The view keeps the text: compiling it changes nothing to save.
    void TextChanged() override { TVODCompiledExpr::TextChanged(); }
    // Decides whether the view is updatable and lays out its columns.
    void AfterCompile() override;
    int64_t GetMemorySize() const override { return TVODCompiledExpr::GetMemorySize(); }

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;

private:
    TVODView& view_;
};

// A query text compiled on its own against a catalog: what a cursor on a
// view runs, so that each reader has a tree (and values) of its own.
class TVODCatalogQueryExpr : public TVODCatalogExpr {
public:
    TVODCatalogQueryExpr(TVODCatalog& catalog, const std::string& description);
    void GetDescription(std::string& text) const override { text = description_; }

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;

private:
    std::string description_;
};

// The compiled query of a view (compiling it first); null for a derived
// table or a view whose query has no tree.
TVODExprToken* CompiledViewQuery(TVODView& view);
// An updatable view's columns: "__RowID", then one per select item, a
// column reference taking its base column's type and origin.
void DefineViewColumns(TVODCatalog& catalog, const TVODExprToken& query, TVODView& view);
// Numbers the computed columns of an updatable view (whose compiled query
// is query) after its base table's columns; count ends as the next free
// number.
void NumberViewComputedColumns(TVODCatalog& catalog, TVODView& view, const TVODExprToken* query,
                               int32_t& count);
// Whether the view is read (and changed) through a live cursor on its base
// table: an updatable view. Its expression columns are computed for each
// row after the base table's columns (at their ExprColumnNo).
bool ViewReadsLive(TVODView& view);
// Whether such a view shows only base columns, each under its own name.
bool ViewShowsBaseColumnsOnly(TVODView& view);
// Where a cursor on the view keeps the column's value: for a view read
// live, where its base table keeps it (an expression column at its
// ExprColumnNo); otherwise at its place in the view's columns, as the
// query's result lays them out.
int32_t ViewColumnRowPosition(TVODCatalog& catalog, TVODView& view, const TVODColumn& column);
// How many views deep the view reads: 1 for a view over base tables only.
int32_t ViewNestingLevel(TVODCatalog& catalog, TVODView& view);
// 902: the view reads views nested deeper than levels.
// How many views a cursor's rows may pass through.
inline constexpr int32_t kMaxReferencedViews = 6;

[[noreturn]] void RaiseViewNestingLimit(const std::string& viewName, int32_t levels);
