/*
 * Runs the life cycle of a view's query and opens cursors on its result. OpenObject compiles the
 * view and creates the query; PrepareObject has it make a result and keeps the manager serving
 * that result in base_, which the forwarded storage calls reach through Base(). UnprepareObject
 * and CloseObject undo these two steps, the first keeping the query for reuse.
 */
#include "engine/eval/vodviewmgr.h"

#include "engine/catalog/vodconfig_views.h"
#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodevalservices.h"
#include "engine/foundation/voderror.h"

namespace {

[[noreturn]] void RaiseViewError(const TVODView& view, const std::string& detail) {
    RaiseVODError(voderr::View, voderr::ViewMsg, {view.GetName(), detail});
}

}  // namespace

TVODViewManager::TVODViewManager(TVODEvalDatabaseManager& databaseManager, TVODView& view)
    : TVODVirtualTableManager(databaseManager, view), view_(&view) {}

TVODViewManager::~TVODViewManager() = default;

TVODVirtualTableManager& TVODViewManager::Base() {
    if (!base_)
        RaiseViewError(*view_, "The view is not open");
    return *base_;
}

void TVODViewManager::OpenObject() {
    view_->Compile();
    TVODEvalExecutionServices* execution = Session().GetExecutionServices();
    if (!execution)
        RaiseViewError(*view_, "Query execution is not available");
    TVODContextSwap swap(Evaluator(), &Context());
    query_ = execution->CreateViewQuery(*this);
}

void TVODViewManager::PrepareObject() {
    if (!query_)
        OpenObject();
    TVODContextSwap swap(Evaluator(), &Context());
    query_->PrepareView();
    base_ = query_->GetResultTableManager();
    if (!base_)
        RaiseViewError(*view_, "The view's query has no result");
}

void TVODViewManager::UnprepareObject() {
    // base_ is a borrowed pointer to the manager of the query's result, so it is dropped before
    // that result closes; from here on Base() raises an error until the next PrepareObject.
    base_ = nullptr;
    if (query_)
        query_->CloseResultTable();
}

void TVODViewManager::CloseObject() {
    base_ = nullptr;
    query_.reset();
}

std::unique_ptr<TVODCursor> TVODViewManager::CreateCursor(const std::string& name, bool readOnly,
                                                          bool exclusive, bool indexed) {
    if (!query_ || !base_)
        RaiseViewError(*view_, "The view is not open");
    TVODContextSwap swap(Evaluator(), &Context());
    return query_->OpenViewCursor(name, readOnly || !view_->Updateable() || view_->IsReadOnly(),
                                  indexed);
}

bool TVODViewManager::DetectChanges(bool refresh) {
    // The refresh comes first so that the base manager is asked about the rebuilt result. Its
    // outcome is kept aside because, as the left operand of ||, a rebuild would skip
    // Base().DetectChanges.
    const bool rebuilt = query_ && !query_->IsLive() && query_->RefreshResult();
    return Base().DetectChanges(refresh) || rebuilt;
}

bool TVODViewManager::MayHaveChanged() {
    if (query_ && !query_->IsLive() && query_->SourcesMayHaveChanged())
        return true;
    return Base().MayHaveChanged();
}
