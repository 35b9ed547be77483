#pragma once
// The compiled query of a view, and the layouts the catalog gives views:
// the columns of an updatable view (taken from its base table) and the
// numbers of its computed columns.

#include <cstdint>

#include "engine/sql/vodexpr_catalog.h"

class TVODView;

class TVODViewDefinitionExpr : public TVODCatalogExpr, public TVODCompiledSQL {
public:
    explicit TVODViewDefinitionExpr(TVODView& view);

    void GetDescription(std::string& text) const override;
    // Records each table or view the query reads (this catalog's only).
    void AddTableDependency(const TVODExprToken& token) override;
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
