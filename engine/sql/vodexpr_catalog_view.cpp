/*
 * Compiles a view's query and keeps the view's column layout in step with it. While a definition
 * compiles, the tables and functions it reads are recorded on the view by ID; AfterCompile then
 * decides whether the query can read its table directly, lays the columns out again if they no
 * longer fit, and numbers the computed ones. The Updateable flag set there steers the reading
 * functions below: an updatable view maps its columns to positions in the base table's row, any
 * other view to positions in its own column list. Those functions get the tree through
 * CompiledViewQuery, which compiles the view first.
 */
#include "engine/sql/vodexpr_catalog_view.h"

#include <algorithm>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodsqltext.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_parser.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

// Shared by both ParseText methods, so a query compiled on its own for a reader is parsed under
// the same rules as the view's definition.
constexpr uint32_t kViewQueryContext = ectxQueries | ectxSchemaQualifier | ectxColumnQualifier;

// The visible select items of query, in order.
std::vector<const TVODExprToken*> VisibleItems(const TVODExprToken& query) {
    std::vector<const TVODExprToken*> items;
    const TVODExprToken* list = query.Item(eqiSelectList);
    for (int32_t i = 0; list && i < list->ItemCount(); ++i)
        if (const TVODExprToken* item = list->Item(i); item && !item->Hidden)
            items.push_back(item);
    return items;
}

// Whether the view's columns after "__RowID" still match the visible
// select items in name and type.
bool ColumnsMatch(const TVODExprToken& query, TVODView& view) {
    const std::vector<const TVODExprToken*> items = VisibleItems(query);
    std::vector<TVODColumn*> columns;
    // Internal columns are left out of the count, so a view holding "__RowID", A and B is compared
    // with two select items.
    for (int32_t i = 0; i < view.Columns().Count(); ++i) {
        auto* column = static_cast<TVODColumn*>(view.Columns().GetItem(i));
        if (!column->IsInternal())
            columns.push_back(column);
    }
    if (columns.size() != items.size())
        return false;
    for (size_t i = 0; i < items.size(); ++i) {
        const TVODExprToken& item = *items[i];
        const TVODColumn& column = *columns[i];
        // Names are compared without regard to case. An item length of 0 means the expression
        // states no length, so a column of length 20 still matches it.
        if (!TextEqualCI(column.Name(), item.Alias) || column.GetDataType() != item.DataType ||
            column.GetSubType() != item.SubType || column.GetScale() != item.Scale ||
            column.GetCollation() != item.Collation ||
            (item.Length != 0 && column.GetLength() != item.Length))
            return false;
    }
    return true;
}

TVODColumn* NewViewColumn(TVODView& view, const std::string& name) {
    // The name is set while the unique_ptr still owns the column, so an exception there frees it.
    // After release() the caller holds a bare pointer and must pass it to view.Columns().Add.
    std::unique_ptr<TVODConfigObject> made = view.Columns().NewItem();
    auto* column = static_cast<TVODColumn*>(made.get());
    column->SetName(name);
    made.release();
    return column;
}

}  // namespace

// ---- the view's query ------------------------------------------------------------

TVODViewDefinitionExpr::TVODViewDefinitionExpr(TVODView& view)
    : TVODCatalogExpr(&view), view_(view) {
    SetCatalog(CatalogOf(view));
}

void TVODViewDefinitionExpr::GetDescription(std::string& text) const {
    text = view_.GetName() + " view";
}

void TVODViewDefinitionExpr::AddTableDependency(const TVODExprToken& token) {
    if (token.Kind != etkTableRef || token.Code == eclDerivedTable || !token.DatabaseName.empty())
        return;
    TVODCatalog& catalog = *HomeCatalog();
    // A schema or table that is not found adds nothing to the reference list.
    TVODSchema* schema = catalog.ResolveSchema(token.SchemaName, false);
    if (TVODVirtualTable* table =
            schema ? catalog.FindTableOrView(*schema, token.Name, nullptr, false, false) : nullptr)
        view_.AddReferencedTable(table->ID());
}

void TVODViewDefinitionExpr::AddFunctionDependency(const TVODExprToken& token) {
    if (token.Code != efnUserFunction || !token.DatabaseName.empty())
        return;
    // Functions are looked up in the default schema whatever the token says, unlike tables, which
    // resolve their own schema name.
    if (TVODConfigObject* function =
            HomeCatalog()->DefaultSchema().Functions().FindByName(token.Name, false))
        view_.AddReferencedFunction(function->ID());
}

std::string TVODViewDefinitionExpr::TextWithRenamedTables(const std::string& oldName,
                                                          const std::string& newName) {
    // The references must be renamed before Text() is read, so that the returned text carries the
    // new name.
    RenameReferences(etkTableRef, oldName, newName);
    return Text();
}

// The lists filled by the two Add...Dependency methods belong to one compilation. Without clearing
// them, a table the query no longer reads would stay listed after the next compile.
void TVODViewDefinitionExpr::AfterUncompile() {
    view_.ClearReferenceLists();
}

PVODExprToken TVODViewDefinitionExpr::ParseText(TVODExprParser& parser) {
    return parser.ParseQueryExpression(kViewQueryContext);
}

void TVODViewDefinitionExpr::AfterCompile() {
    TVODCatalog& catalog = *Catalog();
    TVODExprToken& query = *Tree();
    int32_t indexNo = -1;
    const bool direct = CanQueryTableDirectly(catalog, query, indexNo);
    if (direct != view_.Updateable() || !ColumnsMatch(query, view_)) {
        // A layout made again is no change the catalog must save.
        const bool modified = catalog.IsModified();
        // DefineViewColumns appends to the column list, so old columns left here would stand
        // beside the new ones.
        view_.Indexes().FreeAll();
        view_.Columns().FreeAll();
        if (direct)
            DefineViewColumns(catalog, query, view_);
        else
            DefineResultTable(catalog, query, view_, true, false);
        view_.SetUpdateable(direct);
        catalog.SetModified(modified);
    }
    // Numbering runs on every compile, even when the layout was kept, because the base table's
    // column count may have changed. It needs the Updateable flag already set, and takes this tree
    // directly rather than asking CompiledViewQuery, which would call Compile() on a view still
    // being compiled.
    if (view_.Updateable()) {
        int32_t count = 0;
        NumberViewComputedColumns(catalog, view_, &query, count);
    }
}

TVODCatalogQueryExpr::TVODCatalogQueryExpr(TVODCatalog& catalog, const std::string& description)
    : TVODCatalogExpr(nullptr), description_(description) {
    SetCatalog(&catalog);
}

PVODExprToken TVODCatalogQueryExpr::ParseText(TVODExprParser& parser) {
    return parser.ParseQueryExpression(kViewQueryContext);
}

TVODExprToken* CompiledViewQuery(TVODView& view) {
    if (view.IsTransient())
        return nullptr;
    view.Compile();
    const auto* definition = dynamic_cast<const TVODViewDefinitionExpr*>(view.CompiledDefinition());
    return definition ? definition->Tree() : nullptr;
}

// ---- layouts -------------------------------------------------------------------------

void DefineViewColumns(TVODCatalog& catalog, const TVODExprToken& query, TVODView& view) {
    // The row ID column must come first: NumberViewComputedColumns relies on select item 0 being
    // view column 1.
    view.AddRowIDColumn();
    TVODVirtualTable* source = FindQuerySourceTable(catalog, query, false);
    TVODSchema* schema = source ? OwningSchema(*source) : nullptr;
    const bool inDefault = schema == &catalog.DefaultSchema();
    TVODSourcePathCache sources;  // every column follows the same source table
    for (const TVODExprToken* item : VisibleItems(query)) {
        const TVODExprToken* expr = item->Item(0);
        // An expression has no base column to copy from, so its type comes from the compiled
        // select item and it gets no source path.
        if (!expr || expr->Kind != etkColumnRef || !source) {
            TVODColumn* column = NewViewColumn(view, item->Alias);
            column->SetDataType(item->DataType);
            column->SetDataSubType(item->SubType);
            if (item->Length != 0)
                column->SetLength(item->Length);
            column->SetScale(item->Scale);
            column->SetCollation(item->Collation);
            view.Columns().Add(column);
            continue;
        }
        auto* base = static_cast<TVODColumn*>(source->Columns().FindByName(expr->Name, true));
        if (base->IsInternal())
            continue;
        TVODColumn* column = NewViewColumn(view, item->Alias);
        column->SetDataType(base->GetDataType());
        column->SetDataSubType(base->GetSubType());
        if (base->GetLength() != 0)
            column->SetLength(base->GetLength());
        column->SetScale(base->GetScale());
        column->SetCollation(base->GetCollation());
        // A table in the default schema gives a path such as "Orders.ID"; one in a schema named
        // Sales gives "Sales.Orders.ID".
        column->SetSourcePath(inDefault ? source->Name() + "." + base->Name()
                                        : (schema ? schema->Name() + "." : std::string()) +
                                              source->Name() + "." + base->Name());
        view.Columns().Add(column);
        // The source path must be set before this call, which works out the key flags from the
        // column's source.
        column->UpdateSourceKeyFlags(false, &sources);
    }
    view.Validate();
}

void NumberViewComputedColumns(TVODCatalog& catalog, TVODView& view, const TVODExprToken* query,
                               int32_t& count) {
    if (!view.Updateable() || !query || !query->Item(eqiFrom))
        return;
    TVODVirtualTable* source = FindQuerySourceTable(catalog, *query, false);
    // An updatable inner view is numbered first and count carries on from it. Over a table of 5
    // columns, an inner view with two computed columns numbers them 5 and 6, and the outer view's
    // first computed column gets 7.
    if (auto* inner = dynamic_cast<TVODView*>(source); inner && inner->Updateable())
        NumberViewComputedColumns(catalog, *inner, CompiledViewQuery(*inner), count);
    else
        count = source ? source->Columns().Count() : 0;
    const TVODExprToken* list = query->Item(eqiSelectList);
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        // Plain column references take no number, since their value already has a place in the
        // base row.
        const TVODExprToken* item = list->Item(i);
        if (!item || item->Hidden || (item->Item(0) && item->Item(0)->Kind == etkColumnRef))
            continue;
        if (i + 1 < view.Columns().Count())
            static_cast<TVODColumn*>(view.Columns().GetItem(i + 1))->SetExprColumnNo(count++);
    }
}

// ---- reading a view ----------------------------------------------------------------

bool ViewReadsLive(TVODView& view) {
    // Requiring a tree as well as the flag lets callers dereference CompiledViewQuery once this
    // returns true.
    return !view.IsTransient() && view.Updateable() && CompiledViewQuery(view) != nullptr;
}

bool ViewShowsBaseColumnsOnly(TVODView& view) {
    if (!ViewReadsLive(view))
        return false;
    for (const TVODExprToken* item : VisibleItems(*CompiledViewQuery(view))) {
        const TVODExprToken* expr = item->Item(0);
        // One expression or one renamed column is enough to answer false; a difference in letter
        // case alone is not.
        if (!expr || expr->Kind != etkColumnRef || !TextEqualCI(item->Alias, expr->Name))
            return false;
    }
    return true;
}

int32_t ViewColumnRowPosition(TVODCatalog& catalog, TVODView& view, const TVODColumn& column) {
    if (column.IsInternal() || !ViewReadsLive(view))
        return column.Position();
    // A computed column comes after the base table's columns; any other is
    // its base column, under whatever name the view gives it.
    if (column.ExprColumnNo() != 0)
        return column.ExprColumnNo();
    const TVODExprToken* query = CompiledViewQuery(view);
    // The view's column name is matched against the alias, not the base name. For "Name AS Title",
    // column Title finds that item and returns the ObjectID of the reference to Name.
    for (const TVODExprToken* item : VisibleItems(*query)) {
        const TVODExprToken* expr = item->Item(0);
        if (expr && expr->Kind == etkColumnRef && TextEqualCI(item->Alias, column.Name()))
            return expr->ObjectID;
    }
    return column.Position();
}

int32_t ViewNestingLevel(TVODCatalog& catalog, TVODView& view) {
    int32_t deepest = 0;
    TVODExprToken* query = CompiledViewQuery(view);
    ForEachExprToken(query, [&](TVODExprToken& token) {
        if (token.Kind != etkTableRef || token.Code == eclDerivedTable ||
            !token.DatabaseName.empty())
            return;
        TVODSchema* schema = catalog.ResolveSchema(token.SchemaName, false);
        // Plain tables fail the cast and add no depth. A view over one table gives 1; a view
        // joining that view with a table gives 2.
        auto* inner = schema ? dynamic_cast<TVODView*>(catalog.FindTableOrView(
                                   *schema, token.Name, nullptr, false, false))
                             : nullptr;
        // Skipping the view itself keeps a query that names its own view from recursing without
        // end.
        if (inner && inner != &view)
            deepest = std::max(deepest, ViewNestingLevel(catalog, *inner));
    });
    return deepest + 1;
}

// Only reports the error: levels goes into the message, and comparing the depth with the limit is
// left to the caller.
void RaiseViewNestingLimit(const std::string& viewName, int32_t levels) {
    RaiseVODError(
        voderr::View, voderr::ViewMsg,
        {viewName, "Views cannot be nested more than " + IntToText(levels) + " levels deep"});
}
