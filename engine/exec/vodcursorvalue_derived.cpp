// The row source of a derived table or a view: its query runs through a
// query manager of its own into a result table laid out like the derived
// table's or view's columns, and a read-only cursor on that result feeds
// the enclosing query.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodexecmgr.h"
#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/sql/vodexpr_catalog_view.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_tree.h"

void TVODCursorValue::OpenQueryCursor(TVODExprToken& query) {
    if (!derived_) {
        auto manager = std::make_unique<TVODQueryManager>(evaluator_, query);
        // An updatable view is a live cursor on its base table, through
        // which rows change at once; any other reads its query's result.
        manager->RequestSensitive = liveView_;
        manager->Constrained = liveView_ && viewWithCheck_;
        manager->Prepare();
        derived_ = std::move(manager);
    }
    TVODCursor* opened = cursor_.get();
    bool changed = false;
    const std::string name = token_.Alias.empty() ? token_.Name : token_.Alias;
    derived_->ExecuteQuery(!cursor_, name, !liveView_, false, opened, changed, false);
    if (!cursor_) {
        cursor_.reset(static_cast<TVODLocalCursor*>(opened));
        // The cursor is this value's alone: the manager must not free it.
        derived_->DetachCursor();
        cursorHandle_ = cursor_->Handle;
        row_ = cursor_->CreateRow();
        // RANGE counts the rows of the derived query's own result: the
        // filters the enclosing query sets on the cursor (its conditions on
        // this table and its joins) narrow the rows RANGE kept from a level
        // of their own, never the rows RANGE counts.
        if (derived_->HasRange)
            cursor_->PushFilterLevel();
    } else {
        cursor_->Refresh();
    }
    // The view's columns are addressed where the live cursor keeps them: a
    // result laid out otherwise cannot stand in for it.
    if (liveView_ && !derived_->Sensitive)
        RaiseVODError(voderr::View, voderr::ViewMsg,
                      {name, "The view cannot be read through its base table"});
    FirstRow();
}

bool TVODCursorValue::PrepareViewQuery() {
    if (viewQuery_)
        return true;
    if (cursor_ || !token_.DatabaseName.empty())
        return false;
    TVODLocalDatabaseManager* current = ContextDatabase(evaluator_.Context());
    if (!current)
        return false;
    TVODCatalog& catalog = current->Catalog();
    TVODSchema* schema = catalog.ResolveSchema(token_.SchemaName, false);
    auto* view = schema ? DynamicCastUnlessExactly<TVODView, TVODBaseTable>(
                              catalog.FindTableOrView(*schema, token_.Name, nullptr, false, false))
                        : nullptr;
    if (!view)
        return false;
    view->Compile();
    if (ViewNestingLevel(catalog, *view) > kMaxReferencedViews)
        RaiseViewNestingLimit(view->GetName(), kMaxReferencedViews);
    liveView_ = ViewReadsLive(*view);
    viewWithCheck_ = view->WithCheck();
    auto query = std::make_unique<TVODCatalogQueryExpr>(catalog, view->GetName() + " view");
    query->SetText(view->DefinitionText());
    query->Compile();
    viewQuery_ = std::move(query);
    return true;
}

void TVODCursorValue::ResetExecutionCount() {
    if (derived_)
        derived_->ExecutionCount = 0;
}
