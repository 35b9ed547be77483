// The local cursor: its filter operations around the filter levels, and
// what the filters ask of the cursor and its table.

#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/storage/vodenginemgr.h"

// ---- filter operations ------------------------------------------------------------

bool TVODLocalCursor::IsFiltered() const {
    return filters_ && filters_->IsFiltered();
}

double TVODLocalCursor::GetFilterTime() const {
    return filters_->FilterTime();
}

int32_t TVODLocalCursor::VisibleCount() const {
    return filters_->VisibleCount();
}

int32_t TVODLocalCursor::CreateFilter(const std::string& text, bool caseInsensitive,
                                      bool noPartialCompare, bool withCosts) {
    // Choosing among indexes by their key counts reads index pages.
    return ReadPositioning(vodcursorop::CreateFilter, [&] {
        CheckTableChanged(false);
        return filters_->CreateFilter(text, caseInsensitive, noPartialCompare, withCosts);
    });
}

void TVODLocalCursor::DetectMovedTableChanges() {
    if (TableManager->MayHaveChanged())
        TableManager->DetectChanges(false);
    if (!StatementMode)
        FollowChangeCounter(false);
}

void TVODLocalCursor::ActivateFilter(int32_t handle) {
    // Activating a filter mostly walks index pages that making it has just
    // read.
    LightFilterOperation(
        vodcursorop::ActivateFilter,
        [&] {
            filters_->ActivateFilter(handle);
            RestorePosition();
        },
        [] {});
}

void TVODLocalCursor::DeactivateFilter(int32_t handle) {
    FilterOperation(vodcursorop::DeactivateFilter, [&] { filters_->DeactivateFilter(handle); });
}

void TVODLocalCursor::DropFilter(int32_t handle) {
    FilterOperation(vodcursorop::DropFilter, [&] { filters_->DropFilter(handle); });
}

TVODQueryFilter* TVODLocalCursor::AddQueryFilter(TVODEvaluatorContext* context,
                                                 TVODExprToken* conditionTree, bool caseInsensitive,
                                                 bool noPartialCompare, bool withCosts,
                                                 TVODExprToken* tableToken, bool byOptimization,
                                                 bool costsShown) {
    return &filters_->AddQueryFilter(*context, conditionTree, caseInsensitive, noPartialCompare,
                                     withCosts, tableToken, byOptimization, costsShown);
}

void TVODLocalCursor::ActivateQueryFilter(int32_t id) {
    FilterOperation(vodcursorop::ActivateFilter, [&] { filters_->ActivateQueryFilter(id); });
}

void TVODLocalCursor::ActivateQueryFilters(const std::vector<int32_t>& ids) {
    FilterOperation(vodcursorop::ActivateFilter, [&] { filters_->ActivateQueryFilters(ids); });
}

void TVODLocalCursor::ActivateQueryFilterAndFirst(int32_t id) {
    // The activation as FilterOperation runs it, but for the position it
    // would restore, which First replaces anyway, and for the look for
    // other writers' commits. A join activates its table's filter once per
    // row of the tables before it, and most activations find their keys
    // and rows cached or waiting in the read buffer: the read lock stays
    // until First ends.
    LightFilterOperation(
        vodcursorop::ActivateFilter, [&] { filters_->ActivateQueryFilter(id); }, [&] { First(); });
}

void TVODLocalCursor::DropQueryFilter(int32_t id) {
    FilterOperation(vodcursorop::DropFilter, [&] { filters_->DropQueryFilter(id); });
}

void TVODLocalCursor::DropStatementFilter(int32_t id) {
    LightFilterOperation(
        vodcursorop::DropFilter,
        [&] {
            filters_->DropQueryFilter(id);
            RestorePosition();
        },
        [] {});
}

void TVODLocalCursor::DropStatementFilters(const std::vector<int32_t>& ids) {
    LightFilterOperation(
        vodcursorop::DropFilter,
        [&] {
            filters_->DropQueryFilters(ids);
            RestorePosition();
        },
        [] {});
}

int32_t TVODLocalCursor::CombineFilterBitmaps() {
    return filters_->CombineFilterBitmaps();
}

int32_t TVODLocalCursor::RefreshFilters() {
    return filters_->RefreshFilters();
}

void TVODLocalCursor::ScanSequenceRange(TVODSparseBitmap& bitmap, int32_t indexNo,
                                        TVODKeyValues& endValues, TVODKeyValues& startValues,
                                        int32_t endSeqNo, int32_t startSeqNo) {
    // A navigator of its own, so that the cursor keeps its position.
    TVODCursorIndexNavigator navigator(*this, &IndexManager(), indexNo);
    ScanIndexSequence(navigator, bitmap, endValues, startValues, endSeqNo, startSeqNo);
}

bool TVODLocalCursor::RowPassesFilters(TVODRowValues& row) {
    return filters_->RowPassesFilters(row);
}

// ---- TVODFilterCursor -------------------------------------------------------------

std::string TVODLocalCursor::GetFilterTableName() {
    return TableManager->CatalogObject().Name();
}

void TVODLocalCursor::RaiseFilterFailure(const std::string& text) {
    TVODCursor::RaiseFilterError(text);
}

TVODColumn* TVODLocalCursor::FindFilterColumn(const std::string& name) {
    if (auto* shown = static_cast<TVODCursorColumn*>(CursorColumns().FindByName(name, false)))
        if (TVODColumn* column = shown->GetColumn())
            return column;
    return TVODFilterCursor::FindFilterColumn(name);
}

TVODTableServices& TVODLocalCursor::GetTableServices() {
    return Rowset().TableManager();
}

int32_t TVODLocalCursor::GetTableRowCount() {
    return TableManager->GetRowCount();
}

int32_t TVODLocalCursor::GetRowSlotCount() {
    return TableManager->GetRowSlotCount();
}

TVODLocalExprEvaluator& TVODLocalCursor::GetEvaluator() {
    return TableManager->Evaluator();
}

TVODEvaluatorContext& TVODLocalCursor::GetTableContext() {
    return TableManager->Context();
}

TVODCatalog* TVODLocalCursor::GetFilterCatalog() {
    return &TableManager->DatabaseManager().GetCatalog();
}

bool TVODLocalCursor::GetStandardNullBehavior() {
    return TableManager->Session().GetEngineSettings().GetStandardNullBehavior();
}

void TVODLocalCursor::BeginFilterProgress() {
    TableManager->Session().StartProgress();
}

void TVODLocalCursor::EndFilterProgress() {
    TableManager->Session().FinishProgress();
}
