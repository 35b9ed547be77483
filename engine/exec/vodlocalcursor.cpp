// The local cursor: construction and release, positioning, reading, keys,
// levels, views and the table-change check. Row changes and locks live in
// vodlocalcursor_rows.cpp, Locate in vodlocalcursor_locate.cpp.

#include "engine/exec/vodlocalcursor.h"

#include <algorithm>

#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodexecservices.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodcachedupdatesmgr.h"
#include "engine/sql/vodexpr_catalog_view.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodindexfile.h"

namespace {

constexpr char kCursorMsg[] = "An error occurred with the cursor %s (%s)";

// The slot of an index in one of a cursor's per-index lists. The list is
// sized on first use, and never again once the cursor is being freed: an
// index number out of range fails as it always did.
template <class T>
std::unique_ptr<T>& LocalCursorIndexSlot(const TVODLocalCursor& cursor,
                                         std::vector<std::unique_ptr<T>>& slots, int32_t indexNo) {
    if (slots.empty() && !cursor.Freed && !cursor.Freeing)
        slots.resize(static_cast<size_t>(cursor.Indexes().Count()));
    return slots.at(static_cast<size_t>(indexNo));
}

}  // namespace

// ---- construction and release --------------------------------------------------------

TVODLocalCursor::TVODLocalCursor(TVODVirtualTableManager* tableManager, bool exclusive,
                                 bool readOnly, const std::string& name, TOwner owner)
    : TVODCursor(tableManager->GetColumns().Root(), tableManager->GetColumns().Catalog(), name,
                 readOnly, exclusive, tableManager->LendsDefinitions()),
      TableManager(tableManager),
      exclusive_(exclusive),
      sessionCursor_(owner == TOwner::Session) {
    if (tableManager->LendsDefinitions())
        ShareDefinitions(tableManager->GetColumns(), tableManager->GetIndexes());
    else
        CopyDefinitions(tableManager->GetColumns(), tableManager->GetIndexes());
    SetupNavigators();
    rowBitmap_.emplace(true, false);
    rowBitmap_->AllowThin();
    filters_.emplace(*this, *rowBitmap_, GetActiveIndex());
    SeenChangeCounter = tableManager->GetChangeCounter();
    if (sessionCursor_)
        RegisterCursor(*this, *tableManager);
}

TVODLocalCursor::~TVODLocalCursor() {
    try {
        FreeCursor();
    } catch (const std::exception& error) {
        // A destructor cannot raise: the failure is logged and the rest of
        // the cursor is freed with it.
        LogError(error, vodcursorop::Free);
    }
}

TVODMappedCursorColumns& TVODLocalCursor::TransferColumns() {
    if (!MappedColumns)
        MappedColumns = std::make_unique<TVODMappedCursorColumns>(*this);
    return *MappedColumns;
}

void TVODLocalCursor::SetupNavigators() {
    TVODRowsetManager* rowset = TableManager->GetRowsetManager();
    rowsetNavigator_ =
        std::make_unique<TVODCursorRowsetNavigator>(*this, rowset, &rowset->TableManager());
    // A navigator and a key buffer for each index are made when first used
    // (LocalCursorIndexSlot): a statement usually walks one index of a table with many,
    // and a statement's source cursor none through the cursor.
}

void TVODLocalCursor::FreeCursor() {
    if (Freed || Freeing)
        return;
    Freeing = true;
    // A freed cursor is no longer one of its session's cursors.
    if (TableManager && sessionCursor_)
        UnregisterCursor(*this, *TableManager);
    try {
        MappedColumns.reset();
        CachedUpdates.reset();
        if (TableManager)
            UnlockAllRows();
        if (filters_)
            filters_->Clear();
        filters_.reset();
        rowBitmap_.reset();
        indexNavigators_.clear();
        rowKeys_.clear();
        rowsetNavigator_.reset();
        AttachQueryManager(nullptr);
        evaluationRow_.reset();
        ownedQueries_.clear();
        ReleaseReferencedViews();
        if (TableManager) {
            TVODVirtualTableManager* table = TableManager;
            TableManager = nullptr;
            if (!suspended_)
                table->Close(
                    false, true,
                    RelatedLocksOnly ? TVODDependencyUse::LockOnly : TVODDependencyUse::Open);
        }
    } catch (...) {
        Freeing = false;
        throw;
    }
    Freeing = false;
    Freed = true;
}

void TVODLocalCursor::Suspend() {
    if (suspended_ || !TableManager)
        return;
    UnlockAllRows();
    editLockedRow_ = 0;
    // The open goes whatever the close raises: the count falls first.
    suspended_ = true;
    TableManager->Close(false, true,
                        RelatedLocksOnly ? TVODDependencyUse::LockOnly : TVODDependencyUse::Open);
}

void TVODLocalCursor::Resume() {
    if (!suspended_ || !TableManager)
        return;
    TableManager->Open(true,
                       RelatedLocksOnly ? TVODDependencyUse::LockOnly : TVODDependencyUse::Open);
    suspended_ = false;
    // What its last use left of a place in the table goes: the rows it
    // stood on may be gone with an emptying since.
    rowsetNavigator_->ClearPosition();
    SetBounds(false, false);
    blobColumnRead_ = -1;
    blobAhead_ = 0;
    blobColumnLast_ = -1;
    blobsAhead_.clear();
    SeenChangeCounter = TableManager->GetChangeCounter();
}

void TVODLocalCursor::PushFilterLevel() {
    filters_->PushLevel(GetActiveIndex());
}

void TVODLocalCursor::AttachQueryManager(TVODCursorQueryLink* queryManager) {
    if (queryManager_ && queryManager_ != queryManager)
        queryManager_->DetachCursor();
    queryManager_ = queryManager;
}

void TVODLocalCursor::OwnQueryManager(std::unique_ptr<TVODCursorQueryLink> query) {
    if (!query)
        return;
    AttachQueryManager(query.get());
    ownedQueries_.push_back(std::move(query));
}

void TVODLocalCursor::AddReferencedView(TVODVirtualTableManager* viewManager) {
    if (!viewManager)
        return;
    if (ReferencedViewCount() >= kMaxReferencedViews)
        RaiseViewNestingError(viewManager->CatalogObject().Name());
    referencedViews_.push_back(viewManager);
}

void TVODLocalCursor::ReleaseReferencedViews() {
    std::vector<TVODVirtualTableManager*> views;
    views.swap(referencedViews_);
    for (TVODVirtualTableManager* view : views)
        view->Close(false, true);
}

void TVODLocalCursor::SetStatementMode(bool value) {
    StatementMode = value;
    if (value && !filters_->Filtered()) {
        filters_->ResetBitmapSize();
        filters_->SetVisibleCount(rowBitmap_->Size);
        rowBitmap_->SetAll();
    }
}

// ---- what filters and navigators use ----------------------------------------------

TVODRowsetManager& TVODLocalCursor::Rowset() const {
    return *TableManager->GetRowsetManager();
}

TVODIndexManager& TVODLocalCursor::IndexManager() const {
    return *TableManager->GetIndexManager();
}

TVODCursorIndexNavigator& TVODLocalCursor::CreateIndexNavigator(int32_t indexNo) const {
    std::unique_ptr<TVODCursorIndexNavigator>& navigator =
        LocalCursorIndexSlot(*this, indexNavigators_, indexNo);
    if (!navigator) {
        TVODIndexManager& indexManager = IndexManager();
        navigator = MakeIndexNavigator<TVODCursorIndexNavigator>(
            indexManager, const_cast<TVODLocalCursor&>(*this), &indexManager, indexNo);
    }
    return *navigator;
}

TVODIndexKeyValues& TVODLocalCursor::RowKey(int32_t indexNo) {
    std::unique_ptr<TVODIndexKeyValues>& key = LocalCursorIndexSlot(*this, rowKeys_, indexNo);
    if (!key)
        key = std::make_unique<TVODRowKeyValues>(&IndexManager().Layout(indexNo));
    return *key;
}

void TVODLocalCursor::LogError(const std::exception& error, int32_t operationCode) const {
    if (TableManager)
        TableManager->Session().LogError(error, operationCode);
}

void TVODLocalCursor::ReleaseReadLock(int32_t operationCode) noexcept {
    if (!TableManager)
        return;
    try {
        TableManager->ReleaseReadLock();
    } catch (const std::exception& error) {
        // The operation's own result or error stands; the unlock failure is
        // only recorded.
        LogError(error, operationCode);
    }
}

TVODReadStretch::TVODReadStretch(TVODLocalCursor& cursor) : manager_(cursor.TableManager) {
    if (manager_)
        manager_->BeginReadStretch();
}

TVODReadStretch::~TVODReadStretch() {
    if (manager_)
        manager_->EndReadStretch();
}

bool TVODLocalCursor::OptimisticLocking() const {
    return TableManager->Session().GetRecordLockProtocol() == kRecordLockOptimistic;
}

// ---- raise operations -------------------------------------------------------------

void TVODLocalCursor::RaiseStreamError(const std::string& detail) {
    RaiseVODError(voderr::CursorStream, voderr::CursorStreamMsg, {detail});
}

void TVODLocalCursor::RaiseViewNestingError(const std::string& viewName) {
    RaiseViewNestingLimit(viewName, kMaxReferencedViews);
}

void TVODLocalCursor::RaiseConstraintViolation() {
    RaiseVODError(voderr::CursorConstraint, voderr::CursorConstraintMsg);
}

void TVODLocalCursor::RaiseLocateError(const std::string& detail) {
    RaiseVODError(voderr::Locate, voderr::LocateMsg, {detail});
}

void TVODLocalCursor::RaiseImportError(const std::string& fileName, const std::string& message,
                                       int32_t column, int32_t line) {
    const TVODVirtualTable& table = TableManager->VirtualTable();
    RaiseVODError(voderr::Import, voderr::ImportMsg,
                  {fileName, table.GetTypeName(), table.GetName(), IntToText(line),
                   IntToText(column), message});
}

void TVODLocalCursor::RaiseExportError(const std::string& fileName, const std::string& message) {
    const TVODVirtualTable& table = TableManager->VirtualTable();
    RaiseVODError(voderr::Export, voderr::ExportMsg,
                  {table.GetTypeName(), table.GetName(), fileName, message});
}

void TVODLocalCursor::RaiseNotAvailable(const std::string& operation) {
    RaiseVODError(voderr::Cursor, kCursorMsg, {Name, operation + " is not available"});
}

// ---- table-change check -----------------------------------------------------------

bool TVODLocalCursor::CheckTableChanged(bool force) {
    if (StatementMode)
        return false;
    // Another session's or process's commit moves the change word in the
    // headers of the table's files, which the table compares without a lock
    // or a system call; only then does the full detection run (read lock,
    // headers reloaded, stale cached blocks dropped), and the read lock it
    // takes stays until the running operation ends.
    if (TableManager->MayHaveChanged())
        TableManager->DetectChanges(false);
    return FollowChangeCounter(force);
}

bool TVODLocalCursor::FollowChangeCounter(bool force) {
    int32_t counter = TableManager->GetChangeCounter();
    if (!force && counter == SeenChangeCounter)
        return false;
    SeenChangeCounter = counter;
    RefreshFilters();
    return true;
}

void TVODLocalCursor::DetectTableChanges() {
    // The detection reads the change words under the read lock, which no
    // writer commits past: looking at them again, as CheckTableChanged
    // does first, would only read what it has just read.
    TableManager->DetectChanges(false);
    if (!StatementMode)
        FollowChangeCounter(false);
}

bool TVODLocalCursor::NeedsRefresh() {
    if (TableManager->GetChangeCounter() != SeenChangeCounter)
        return true;
    if (queryManager_) {
        if (queryManager_->ExecuteQueryStep())
            return true;
        return HasComputedColumns();
    }
    return false;
}

// ---- positioning ------------------------------------------------------------------

bool TVODLocalCursor::IsBOF() {
    return rowsetNavigator_->AtBOF;
}

bool TVODLocalCursor::IsEOF() {
    return rowsetNavigator_->AtEOF;
}

void TVODLocalCursor::ClearBounds() {
    if (GetCurrentRowID() > 0)
        SetBounds(false, false);
}

void TVODLocalCursor::SetBounds(bool bof, bool eof) {
    rowsetNavigator_->AtBOF = Bof = bof;
    rowsetNavigator_->AtEOF = Eof = eof;
}

bool TVODLocalCursor::SkipFilteredRows(int32_t direction) {
    RefreshBounds();
    if (!OnRowFilter || ShownRowCount() < 1)
        return true;
    if (GetCurrentRowID() > 0 && CurrentRowAccepted())
        return true;
    const bool forward = direction != kDirectionBackward;
    const bool wasBof = Bof;
    const bool wasEof = Eof;
    // One step towards the end; False when no row lies beyond: a step that
    // meets the end leaves the navigator on the row it stood on.
    auto step = [&](bool ahead) {
        if (ahead ? IsEOF() : IsBOF())
            return false;
        if (ahead)
            StepNext();
        else
            StepPrior();
        return !(ahead ? IsEOF() : IsBOF());
    };
    // First the way the move went, then back the other way.
    for (bool ahead : {forward, !forward}) {
        bool found = false;
        while (!found && step(ahead))
            found = CurrentRowAccepted();
        if (!found)
            continue;
        if (ahead == forward)
            SetBounds(forward && wasBof, !forward && wasEof);
        else
            SetBounds(!forward, forward);
        return false;
    }
    SetBounds(true, true);
    return false;
}

int32_t TVODLocalCursor::GetCurrentRowID() {
    return static_cast<int32_t>(rowsetNavigator_->GetCurrentRowNo());
}

bool TVODLocalCursor::IsRowVisible(int64_t rowNo) {
    if (!IsFiltered())
        return true;
    if (rowNo < 1 || rowNo > rowBitmap_->Size)
        return false;
    return rowBitmap_->IsBitSetNearLast(static_cast<int32_t>(rowNo));
}

int32_t TVODLocalCursor::ReadAheadCount(int64_t rowNo, int32_t direction, int32_t max) {
    return rowsetNavigator_->ReadAheadCount(rowNo, direction, max);
}

void TVODLocalCursor::GoToRowNo(int64_t rowNo, bool& retry) {
    retry = false;
    if (rowNo <= 0) {
        rowsetNavigator_->ClearPosition();
        return;
    }
    rowsetNavigator_->GoToRowNo(rowNo, retry);
    if (retry)
        CheckTableChanged(false);
}

void TVODLocalCursor::RestorePosition() {
    WithRetry([&](bool& retry) { GoToRowNo(rowsetNavigator_->GetCurrentRowNo(), retry); });
}

void TVODLocalCursor::MoveRowset(int32_t code, bool step,
                                 bool (TVODRowsetNavigator::*move)(bool&)) {
    ReadPositioning(code, [&] {
        // A step goes on from where the current row now stands.
        if (CheckTableChanged(false) && step)
            RestorePosition();
        WithRetry([&](bool& retry) { ((*rowsetNavigator_).*move)(retry); });
        ReadBlobAhead(false);
    });
}

void TVODLocalCursor::First() {
    MoveRowset(vodcursorop::First, false, &TVODRowsetNavigator::First);
    SkipFilteredRows(1);
}

void TVODLocalCursor::Last() {
    MoveRowset(vodcursorop::Last, false, &TVODRowsetNavigator::Last);
    SkipFilteredRows(2);
}

void TVODLocalCursor::StepNext() {
    MoveRowset(vodcursorop::Next, true, &TVODRowsetNavigator::Next);
}

void TVODLocalCursor::StepPrior() {
    MoveRowset(vodcursorop::Prior, true, &TVODRowsetNavigator::Prior);
}

void TVODLocalCursor::Next() {
    StepNext();
    SkipFilteredRows(1);
}

void TVODLocalCursor::Prior() {
    StepPrior();
    SkipFilteredRows(2);
}

void TVODLocalCursor::SetToRowID(int32_t rowID) {
    Positioning(vodcursorop::SetToRowID, [&] {
        CheckTableChanged(false);
        WithRetry([&](bool& retry) { rowsetNavigator_->GoToRowNo(rowID, retry); });
    });
    SkipFilteredRows(0);
}

bool TVODLocalCursor::GoToVisibleSequenceNo(TVODNavigator& navigator, int64_t sequenceNo,
                                            bool& retry) {
    // The storage walk counts every key of an index, and the table's rows
    // have no sequence order of their own; a filter or a range shows fewer.
    const int64_t count = ShownRowCount();
    if (sequenceNo > count / 2) {
        navigator.Last(retry);
        for (int64_t i = 0; !retry && !navigator.AtBOF && i < count - sequenceNo; ++i)
            navigator.Prior(retry);
    } else {
        navigator.First(retry);
        for (int64_t i = 0; !retry && !navigator.AtEOF && i < sequenceNo - 1; ++i)
            navigator.Next(retry);
    }
    return !retry && navigator.GetCurrentRowNo() > 0;
}

bool TVODLocalCursor::SetToSequenceNo(int32_t sequenceNo) {
    bool found = Positioning(vodcursorop::SetToSequenceNo, [&] {
        CheckTableChanged(false);
        bool answer = false;
        WithRetry([&](bool& retry) {
            answer = GoToVisibleSequenceNo(*rowsetNavigator_, sequenceNo, retry);
        });
        return answer;
    });
    SkipFilteredRows(0);
    return found;
}

bool TVODLocalCursor::SetToBookmark(TVODKeyValues&) {
    SkipFilteredRows(0);
    return false;
}

void TVODLocalCursor::SetRange(TVODKeyValues&, TVODKeyValues&) {
    SkipFilteredRows(0);
}

void TVODLocalCursor::CancelRange() {
    SkipFilteredRows(0);
}

void TVODLocalCursor::SetSequenceRange(int32_t, int32_t) {
    SkipFilteredRows(0);
}

void TVODLocalCursor::CancelSequenceRange() {
    SkipFilteredRows(0);
}

void TVODLocalCursor::Resync() {
    SkipFilteredRows(0);
}

bool TVODLocalCursor::IsRowInKeyRange(TVODRangeFilter&, TVODRowValues&, int32_t) {
    return false;
}

bool TVODLocalCursor::FindKey(const TVODKeyValues&, bool, bool) {
    SkipFilteredRows(0);
    return false;
}

// ---- reading ----------------------------------------------------------------------

int32_t TVODLocalCursor::GetRowCount() {
    // Asked from outside, the count follows what other sessions committed,
    // as a move would.
    TVODReadLockRelease release(*this, vodcursorop::Refresh);
    if (CheckTableChanged(false))
        RestorePosition();
    return ShownRowCount();
}

int32_t TVODLocalCursor::ShownRowCount() {
    return IsFiltered() ? filters_->VisibleCount() : TableManager->GetRowCount();
}

int32_t TVODLocalCursor::GetTotalRowCount() {
    return TableManager->GetRowCount();
}

void TVODLocalCursor::ReadCurrentRow(TVODCursorRow& row) {
    TVODCursorRowsetNavigator& navigator = *rowsetNavigator_;
    if (navigator.GetCurrentRowNo() > 0) {
        const TVODRowsetRow& current = navigator.CurrentRow();
        row.RowNo = static_cast<int32_t>(navigator.GetCurrentRowNo());
        row.Status = current.GetStatus();
        row.Version = current.GetVersion();
        row.UpdateCounter = current.GetUpdateCounter();
        row.Reserved = current.GetReserved();
        row.RowValues->AssignImage(current.Image());
    } else {
        row.Clear();
        row.RowNo = 0;
        row.Status = 0;
        row.Version = 0;
        row.UpdateCounter = 0;
        row.Reserved = 0;
    }
    ReadQueryRow(row);
}

void TVODLocalCursor::ReadQueryRow(TVODCursorRow& row) {
    // Computed columns need nothing here: the row's computed values
    // evaluate themselves on first read through EvaluateRowExpression.
    // The queries of the views the rows pass through come first, inner
    // view first: an outer view's expressions read the inner one's.
    for (const std::unique_ptr<TVODCursorQueryLink>& query : ownedQueries_)
        if (query.get() != queryManager_ && query->HasSourcesSetUp())
            query->AssignFirstSourceRow(row);
    if (queryManager_ && queryManager_->HasSourcesSetUp())
        queryManager_->AssignFirstSourceRow(row);
}

TVODRowValues& TVODLocalCursor::GetEvaluationRow(TVODRowsetRowValues& row) {
    // Only a cursor whose query added columns to the table's has anything
    // to compute.
    if (!TableManager || Columns().Count() <= TableManager->GetColumns().Count() ||
        (!queryManager_ && ownedQueries_.empty()))
        return row;
    if (!evaluationRow_)
        evaluationRow_ = CreateRow();
    evaluationRow_->RowValues->Assign(row);
    evaluationRow_->RowNo = 1;
    ReadQueryRow(*evaluationRow_);
    return *evaluationRow_->RowValues;
}

bool TVODLocalCursor::HasComputedColumns() const {
    TVODColumns& columns = Columns();
    for (int32_t i = 0; i < columns.Count(); ++i)
        if (columns.GetColumn(i)->GetComputedExpression())
            return true;
    return false;
}

void TVODLocalCursor::EvaluateRowExpression(TVODColumnExpression& expression,
                                            TVODCursorRowValues& values) {
    Rowset().TableManager().EvaluateExpression(values, expression);
}

// ---- keys and constraints ---------------------------------------------------------

TVODIndexKeyValues& TVODLocalCursor::BuildRowKey(TVODRowValues& row, int32_t indexNo) {
    if (indexNo == -1)
        indexNo = GetActiveIndex();
    TVODIndexKeyValues& key = RowKey(indexNo);
    TVODIndex& index = *Indexes().GetIndex(indexNo);
    key.Clear();
    TVODIndexColumns& columns = index.Columns();
    for (int32_t i = 0; i < columns.Count(); ++i)
        key.Add(row.GetValue(columns.ColumnIndex(i)));
    int32_t type = index.IndexType();
    bool withRowID =
        type == kIndexTypeIndex || type == kIndexTypeForeignKey || type == kIndexTypeUnique;
    key.SetRowID(withRowID && row.Count() > 0 ? row.GetValue(0)->GetAsInteger() : 0);
    return key;
}

void TVODLocalCursor::CopyRowKey(TVODKeyValues& keyValues, int32_t indexNo) {
    if (indexNo == -1)
        indexNo = GetActiveIndex();
    TVODIndexKeyValues& key = RowKey(indexNo);
    keyValues.Assign(key);
    keyValues.SetRowID(key.GetRowID());
}

void TVODLocalCursor::SetConstraint(int32_t indexNo, const TVODValues& keyValues, bool noCase,
                                    int32_t partialLength) {
    constraint_.IndexNo = indexNo;
    constraint_.KeyValues =
        std::make_unique<TVODContainedIndexKeyValues>(&IndexManager().Layout(indexNo));
    constraint_.KeyValues->Assign(keyValues);
    constraint_.NoCase = noCase;
    constraint_.PartialLength = partialLength;
    constraint_.Active = true;
}

void TVODLocalCursor::ClearConstraint() {
    constraint_.Active = false;
    constraint_.IndexNo = -1;
    constraint_.KeyValues.reset();
    constraint_.PartialLength = 0;
    constraint_.NoCase = false;
}

// ---- bulk updates -----------------------------------------------------------------

void TVODLocalCursor::BeginBulkUpdate() {
    CheckReadOnly();
    TableManager->BeginBulkUpdate();
    TVODReadLockRelease release(*this, vodcursorop::LoadFromStream);
    CheckTableChanged(false);
}

void TVODLocalCursor::FlushBulkUpdate() {
    TableManager->FlushBulkUpdate();
}

void TVODLocalCursor::CommitBulkUpdate() {
    TableManager->CommitBulkUpdate();
}

void TVODLocalCursor::RollbackBulkUpdate() {
    TableManager->RollbackBulkUpdate();
    TVODReadLockRelease release(*this, vodcursorop::LoadFromStream);
    CheckTableChanged(false);
}
