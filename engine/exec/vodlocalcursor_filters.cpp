// The local cursor: its filter operations around the filter levels, and
// what the filters ask of the cursor and its table.

#include <unordered_map>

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

void TVODLocalCursor::ActivateQueryFiltersInTurn(const std::vector<int32_t>& ids) {
    // Activated alone, a filter is tested on the rows the active filters in
    // front of it let through; activated in one batch, on those all of the
    // batch's filters in front of it let through. The two agree for a
    // stretch of IDs whose filters were inactive and stand in the list in
    // the order given. Active filters after them that narrow again see
    // fewer rows than at their own activation either way, so they raise
    // nothing new and end with the same rows.
    if (ids.size() == 1) {
        ActivateQueryFilter(ids.front());
        return;
    }
    FilterOperation(vodcursorop::ActivateFilter, [&] {
        const TVODLocalFilters& list = filters_->LastLevel().QueryFilters;
        std::unordered_map<int32_t, int32_t> positions;
        positions.reserve(static_cast<size_t>(list.Count()));
        for (int32_t i = 0; i < list.Count(); ++i)
            positions.emplace(list.Item(i).ID(), i);
        // The place of the inactive filter of the ID, or -1 (an unknown ID
        // raises when activated alone).
        auto inactiveAt = [&](int32_t id) {
            const auto found = positions.find(id);
            return found == positions.end() || list.Item(found->second).IsActive() ? -1
                                                                                   : found->second;
        };
        std::vector<int32_t> stretch;
        for (size_t next = 0; next < ids.size();) {
            stretch.assign(1, ids[next]);
            int32_t at = inactiveAt(ids[next]);
            for (++next; at >= 0 && next < ids.size(); ++next) {
                const int32_t following = inactiveAt(ids[next]);
                if (following <= at)
                    break;
                stretch.push_back(ids[next]);
                at = following;
            }
            if (stretch.size() == 1)
                filters_->ActivateQueryFilter(stretch.front());
            else
                filters_->ActivateQueryFilters(stretch);
        }
    });
}

void TVODLocalCursor::DropQueryFilter(int32_t id) {
    FilterOperation(vodcursorop::DropFilter, [&] { filters_->DropQueryFilter(id); });
}

void TVODLocalCursor::DropQueryFilters(const std::vector<int32_t>& ids) {
    FilterOperation(vodcursorop::DropFilter, [&] { filters_->DropQueryFilters(ids); });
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
