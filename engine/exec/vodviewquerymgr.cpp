/*
 * Runs a view's query in one of two ways, told apart by Sensitive. A live view gives each cursor a
 * query run of its own, while another view fills a result table that its cursors read and
 * RefreshResult brings up to date. The constructor only asks for a live result through
 * RequestSensitive, so the methods go by Sensitive once the query is prepared.
 */
#include "engine/exec/vodviewquerymgr.h"

#include "engine/catalog/vodconfig_views.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodevalservices.h"
#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_catalog_view.h"

TVODViewQueryTree::TVODViewQueryTree(TVODCatalog& catalog, TVODView& view) {
    view.Compile();
    // A level equal to the limit still passes; a deeper view raises before Query is made.
    if (ViewNestingLevel(catalog, view) > kMaxReferencedViews)
        RaiseViewNestingLimit(view.GetName(), kMaxReferencedViews);
    Query = std::make_unique<TVODCatalogQueryExpr>(catalog, view.GetName() + " view");
    Query->SetText(view.DefinitionText());
    Query->Compile();
}

// Defined here because the header only declares TVODCatalogQueryExpr, and freeing Query needs the
// full class.
TVODViewQueryTree::~TVODViewQueryTree() = default;

// The tree is the first base, so Query exists before TVODQueryManager takes its tree and outlives
// that base on destruction. Swapping the bases would hand over a tree not yet built.
TVODViewQueryManager::TVODViewQueryManager(TVODViewManager& viewManager)
    : TVODViewQueryTree(viewManager.DatabaseManager().GetCatalog(), viewManager.View()),
      TVODQueryManager(viewManager.Evaluator(), *Query->Tree()),
      viewManager_(viewManager) {
    TVODView& view = viewManager.View();
    RequestSensitive = ViewReadsLive(view);
    SharesResultTables = false;
    Constrained = RequestSensitive && view.WithCheck();
}

TVODViewQueryManager::~TVODViewQueryManager() = default;

void TVODViewQueryManager::PrepareView() {
    Prepare();
    PrepareResult(true);
}

TVODVirtualTableManager* TVODViewQueryManager::GetResultTableManager() {
    if (Sensitive)
        return SensitiveTableManager();
    return ResultTableManager();
}

std::unique_ptr<TVODCursor> TVODViewQueryManager::OpenViewCursor(const std::string& name,
                                                                 bool readOnly, bool indexed) {
    std::unique_ptr<TVODViewQueryManager> own;
    TVODViewQueryManager* runner = this;
    if (Sensitive) {
        // Each live cursor follows a query of its own.
        own = std::make_unique<TVODViewQueryManager>(viewManager_);
        own->Prepare();
        runner = own.get();
    }
    TVODCursor* opened = nullptr;
    bool changed = false;
    runner->ExecuteQuery(true, name, readOnly, indexed, opened, changed, false);
    // Wraps the raw pointer at once so that the raises below free it. Being declared after own, it
    // is also destroyed before the query manager behind it.
    std::unique_ptr<TVODCursor> cursor(opened);
    auto* local = dynamic_cast<TVODLocalCursor*>(cursor.get());
    if (!local)
        RaiseVODError(voderr::View, voderr::ViewMsg,
                      {viewManager_.View().GetName(), "The view's query has no result"});
    // This manager is live, but own was prepared and run separately, so its own Sensitive is
    // checked before the cursor takes it over.
    if (own) {
        if (!own->Sensitive)
            RaiseVODError(
                voderr::View, voderr::ViewMsg,
                {viewManager_.View().GetName(), "The view cannot be read through its base table"});
        local->OwnQueryManager(std::move(own));
    }
    // The cursor takes over its caller's reference to the view manager.
    local->AddReferencedView(&viewManager_);
    // Filters set on the cursor stay apart from the view's conditions.
    local->PushFilterLevel();
    return cursor;
}

TVODCursor* TVODViewQueryManager::OpenResultCursor(const std::string& name, bool readOnly,
                                                   bool indexed) {
    if (Sensitive)
        return TVODQueryManager::OpenResultCursor(name, readOnly, indexed);
    if (!ResultTableManager())
        return nullptr;
    TVODEvalExecutionServices* execution = Session().GetExecutionServices();
    const bool keyed = indexed || HasRange;
    // Opened before the cursor exists and closed again if creating it fails; on success the view
    // manager stays open.
    viewManager_.Open(true);
    std::unique_ptr<TVODCursor> cursor;
    try {
        cursor = execution->CreateCursor(viewManager_, viewManager_.View().GetName(), true, false,
                                         keyed);
    } catch (...) {
        viewManager_.Close(false, true);
        throw;
    }
    if (keyed && !WorkIndexName().empty())
        cursor->SetActiveIndexByName(WorkIndexName());
    return cursor.release();
}

bool TVODViewQueryManager::RefreshResult() {
    // A live result has no table to rebuild, and a refresh asked for while the query is running is
    // turned away rather than started inside it.
    if (Sensitive || Executing || !ResultTableManager())
        return false;
    TVODContextSwap swap(Evaluator(), &viewManager_.Context());
    TVODCursor* none = nullptr;
    bool changed = false;
    ExecuteQuery(false, std::string(), true, false, none, changed, false);
    return changed;
}

bool TVODViewQueryManager::SourcesMayHaveChanged() {
    // Stops at the first table that reports a possible change; a query with no referenced tables
    // gives false.
    for (TVODVirtualTableManager* table : ReferencedTables())
        if (table->MayHaveChanged())
            return true;
    return false;
}

std::unique_ptr<TVODViewQuery> TVODLocalExecutionServices::CreateViewQuery(TVODViewManager& view) {
    return std::make_unique<TVODViewQueryManager>(view);
}
