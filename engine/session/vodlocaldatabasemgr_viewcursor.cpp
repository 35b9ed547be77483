// Opening a view by name, as a table component does: an updatable view that
// shows only base columns is a cursor on its base table that shows the
// view's columns, is restricted by the view's condition and, WITH CHECK
// OPTION, refuses rows outside it. Rows changed through it change the base
// table at once. Any other view opens through its view manager.

#include <utility>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/catalog/vodcursor.h"
#include "engine/foundation/vodcast.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_build.h"
#include "engine/sql/vodexpr_catalog_view.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

// What a cursor on a view read live needs of the catalog, taken while the
// catalog is held for reading.
struct TLiveViewPlan {
    std::string name;
    std::string baseSchema;
    std::string baseName;
    bool withCheck = false;
    std::vector<std::string> conditions;
    // Each visible column's name and where the base table's rows keep it.
    std::vector<std::pair<std::string, int32_t>> columns;
};

bool PlanLiveView(TVODCatalog& catalog, TVODUser* user, const std::string& schema,
                  const std::string& viewName, TLiveViewPlan& plan) {
    TVODSchema* owner = catalog.ResolveSchema(schema, false);
    auto* view = owner ? DynamicCastUnlessExactly<TVODView, TVODBaseTable>(
                             catalog.FindTableOrView(*owner, viewName, user, false, false))
                       : nullptr;
    if (!view)
        return false;
    view->Compile();
    if (ViewNestingLevel(catalog, *view) > kMaxReferencedViews)
        RaiseViewNestingLimit(view->GetName(), kMaxReferencedViews);
    // Any other view is opened by its view manager, which computes
    // expression columns or builds the view's result.
    const TVODExprToken* query =
        ViewShowsBaseColumnsOnly(*view) ? CompiledViewQuery(*view) : nullptr;
    TVODVirtualTable* base = query ? FindQuerySourceTable(catalog, *query, false) : nullptr;
    TVODSchema* baseSchema = base ? OwningSchema(*base) : nullptr;
    if (!baseSchema)
        return false;
    plan.name = view->GetName();
    plan.baseSchema = baseSchema->Name();
    plan.baseName = base->Name();
    plan.withCheck = view->WithCheck();
    auto add = [&plan](const TVODExprToken& condition) {
        TVODExprBuilder builder;
        builder.BuildExpression(&condition);
        plan.conditions.push_back(builder.Text());
    };
    // The view's condition, which compiling moved to its table, and what
    // stayed in the WHERE clause.
    const TVODExprToken* from = query->Item(eqiFrom);
    const TVODExprToken* conditions = from && from->ItemCount() > 0 && from->Item(0)
                                          ? from->Item(0)->Item(etiConditions)
                                          : nullptr;
    for (int32_t k = 0; conditions && k < conditions->ItemCount(); ++k)
        if (conditions->Item(k))
            add(*conditions->Item(k));
    const TVODExprToken* where = query->Item(eqiWhere);
    if (where && !(where->Kind == etkClause && where->Code == eclList && where->ItemCount() == 0))
        add(*where);
    for (int32_t i = 0; i < view->Columns().Count(); ++i) {
        auto* column = static_cast<TVODColumn*>(view->Columns().GetItem(i));
        if (!column->IsInternal())
            plan.columns.emplace_back(column->Name(),
                                      ViewColumnRowPosition(catalog, *view, *column));
    }
    return true;
}

}  // namespace

TVODCursor* TVODLocalDatabaseManager::OpenViewCursor(const std::string& schema,
                                                     const std::string& viewName, bool readOnly,
                                                     bool exclusive, bool indexed,
                                                     TVODDependencyUse related) {
    TLiveViewPlan plan;
    BeginCatalogRead();
    try {
        const bool found = PlanLiveView(*catalog_, session_->CurrentUser(), schema, viewName, plan);
        EndCatalogRead();
        if (!found)
            return nullptr;
    } catch (...) {
        EndCatalogRead();
        throw;
    }
    std::unique_ptr<TVODCursor> made(
        OpenCursor(plan.baseSchema, plan.baseName, readOnly, exclusive, indexed, related));
    TVODCursor& cursor = *made;
    cursor.Name = plan.name;
    for (const std::string& condition : plan.conditions)
        cursor.ActivateFilter(cursor.CreateFilter(condition, false, false, false));
    cursor.Constrained = plan.withCheck;

    TVODColumns& columns = cursor.Columns();
    TVODCursorColumns& visible = cursor.CursorColumns();
    visible.Clear();
    for (const auto& [name, position] : plan.columns) {
        TVODColumn* source = columns.GetColumn(position);
        std::unique_ptr<TVODConfigObject> item = visible.NewItem();
        auto* added = static_cast<TVODCursorColumn*>(item.get());
        added->SetName(name);
        added->SetDescription(source->Description());
        added->SetReadOnly(source->IsReadOnly());
        added->SetColumn(source);
        visible.Add(added);
        item.release();
    }
    return made.release();
}
