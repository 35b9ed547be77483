// The transient views that stand for derived tables (queries in FROM)
// while a statement is compiled: their columns are the derived query's
// result columns, so that the rest of the statement resolves names against
// them like against any table.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/foundation/voderror.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

bool IsDerivedTable(const TVODExprToken& token) {
    return token.Kind == etkTableRef && token.Code == eclDerivedTable;
}

// Keeps the catalog's modified flag as it was: derived tables never mark it.
class TModifiedGuard {
public:
    explicit TModifiedGuard(TVODCatalog& catalog)
        : catalog_(catalog), modified_(catalog.IsModified()) {}
    ~TModifiedGuard() { catalog_.SetModified(modified_); }
    TModifiedGuard(const TModifiedGuard&) = delete;
    TModifiedGuard& operator=(const TModifiedGuard&) = delete;

private:
    TVODCatalog& catalog_;
    bool modified_;
};

// The name followed by 1, 2, 3 ... until no table, view or derived table of
// the schema has it: a derived table never hides a table of the same name.
std::string UniqueViewName(TVODCatalog& catalog, TVODSchema& schema, const std::string& base) {
    for (int32_t i = 1;; ++i) {
        std::string name = base + std::to_string(i);
        if (!catalog.FindTableOrView(schema, name, nullptr, false, true))
            return name;
    }
}

}  // namespace

void MakeDerivedTableView(TVODCatalog& catalog, TVODExprToken& token, const TVODUser* user) {
    // The token's execution value holds the view's ID once made.
    if (!IsDerivedTable(token) || token.ExecValue != 0)
        return;
    const TVODExprToken* query = token.Item(etiQuery);
    if (!query)
        throw EVODException(voderr::Compile, "The derived table " + token.Name + " has no query");
    TVODSchema* schema = catalog.ResolveSchema(token.SchemaName, true);
    TVODTemporaryViews& views = schema->TemporaryViews();
    TModifiedGuard keep(catalog);
    std::unique_ptr<TVODConfigObject> made = views.NewOwnedItem(const_cast<TVODUser*>(user));
    auto* view = static_cast<TVODView*>(made.get());
    view->SetTransient(true);
    view->SetName(UniqueViewName(catalog, *schema, token.Name));
    view->SetStoredName(token.Name);
    view->GrantOwnerPrivileges();
    view->SetDefinitionText(token.Text);
    DefineResultTable(catalog, *query, *view, true, false);
    views.Add(view);
    made.release();
    token.ExecValue = view->ID();
    token.Name = view->Name();
    if (catalog.OnDerivedTableAdded)
        catalog.OnDerivedTableAdded(*view);
}

bool ReleaseDerivedTableView(TVODCatalog& catalog, TVODExprToken& token) {
    if (!IsDerivedTable(token) || token.ExecValue == 0)
        return false;
    TVODSchema* schema = catalog.ResolveSchema(token.SchemaName, false);
    if (!schema)
        return false;
    TVODTemporaryViews& views = schema->TemporaryViews();
    TVODConfigObject* view = views.FindByID(token.ExecValue, false);
    if (!view)
        return false;
    token.ExecValue = 0;
    TModifiedGuard keep(catalog);
    if (catalog.OnDerivedTableReleased) {
        // The receiver may take the view out itself and clear the reference.
        catalog.OnDerivedTableReleased(view);
        if (!view)
            return true;
    }
    views.RemoveObject(*view).reset();
    return true;
}
