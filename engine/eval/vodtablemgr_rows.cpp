// Rows of a table: change detection between sessions, row locks, the
// values of identity, generated and default columns, and the storage-level
// insert, update and delete with the maintenance of every index.

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodcatalogmgr.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// A navigator read repeated while the files change underneath; a table
// that keeps changing past the bound is reported as corrupt rather than
// read for ever.
inline constexpr int32_t kMaxReadRetries = 1000;

// The kind of a transaction row-lock entry for a row the transaction
// appended, which holds no byte lock in the row file (entries of rows it
// wrote otherwise are of kind 1).
inline constexpr int32_t kAppendedRowLockKind = 2;

template <class Fn>
auto Retrying(TVODTableFileManager& file, Fn fn) {
    for (int32_t attempt = 0;; ++attempt) {
        bool retry = false;
        auto result = fn(retry);
        if (!retry)
            return result;
        if (attempt >= kMaxReadRetries)
            file.RaiseCorrupt("The table keeps changing while it is read");
    }
}

}  // namespace

// ---- reading rows ---------------------------------------------------------------------

std::unique_ptr<TVODRowsetRow> TVODTableManager::NewRowBuffer() {
    return rowsetManager_->NewBuffer();
}

TVODRowsetRow* TVODTableManager::ReadRow(int32_t rowNo, bool readAhead) {
    int32_t direction = readAhead ? kDirectionForward : kDirectionNone;
    int32_t count = readAhead ? rowsetManager_->GetReadAheadCount() : 1;
    return Retrying(*rowsetManager_, [&](bool& retry) {
        return rowsetManager_->ReadBlockEx(rowNo, readAhead, direction, count, retry);
    });
}

void TVODTableManager::ReleaseRow(TVODRowsetRow* buffer) {
    rowsetManager_->ReleaseBlock(buffer);
}

void TVODTableManager::GotoRow(int32_t rowNo) {
    bool found = Retrying(*rowsetManager_,
                          [&](bool& retry) { return RowNavigator()->GoToRowNo(rowNo, retry); });
    if (!found || RowNavigator()->CurrentRow().GetStatus() == kRowDeleted)
        RaiseRowDeleted();
}

bool TVODTableManager::ReadRowInto(int32_t rowNo, TVODRowValues& row) {
    if (rowNo < 1 || rowNo > GetRowSlotCount())
        return false;
    bool found = Retrying(*rowsetManager_,
                          [&](bool& retry) { return RowNavigator()->GoToRowNo(rowNo, retry); });
    if (!found)
        return false;
    row.Assign(RowNavigator()->CurrentValues());
    // A copy into a row buffer of its own takes the row's numbers too: its
    // BLOB values are read back under the row's version.
    auto* copy = dynamic_cast<TVODRowsetRowValues*>(&row);
    const TVODRowsetRow& current = RowNavigator()->CurrentRow();
    if (copy && copy->Row() && copy->Row() != &current) {
        copy->Row()->SetStatus(current.GetStatus());
        copy->Row()->SetVersion(current.GetVersion());
        copy->Row()->SetUpdateCounter(current.GetUpdateCounter());
    }
    return true;
}

bool TVODTableManager::FirstIndexRow(TVODRowValues& buffer, int32_t indexNo) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    if (!Retrying(*indexManager_, [&](bool& retry) { return nav.First(retry); }) || nav.AtEOF ||
        !nav.HasCurrentKey())
        return false;
    return ReadIndexRow(buffer, indexNo);
}

bool TVODTableManager::NextIndexRow(TVODRowValues& buffer, int32_t indexNo) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    if (!Retrying(*indexManager_, [&](bool& retry) { return nav.Next(retry); }) || nav.AtEOF)
        return false;
    return ReadIndexRow(buffer, indexNo);
}

bool TVODTableManager::ReadIndexRow(TVODRowValues& buffer, int32_t indexNo) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    if (!nav.HasCurrentKey())
        return false;
    return ReadRowInto(static_cast<int32_t>(nav.GetCurrentRowNo()), buffer);
}

bool TVODTableManager::FindIndexRow(TVODRowValues& buffer, const TVODValues& values, bool readRow,
                                    int32_t indexNo) {
    TVODContainedIndexKeyValues& key = GetKeyBuffer(indexNo);
    key.UseColumns(
        std::min(values.Count(), table_->GetIndexes().Index(indexNo).GetIndexColumns().Count()));
    key.SetAllNull();
    for (int32_t i = 0; i < key.Count(); ++i)
        key.GetValue(i)->Assign(*values.GetValue(i));
    key.SetRowID(0);
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    int answer =
        Retrying(*indexManager_, [&](bool& retry) { return nav.Find(key, 0, retry, false); });
    if (answer != 0)
        return false;
    return !readRow || ReadIndexRow(buffer, indexNo);
}

// ---- change detection ---------------------------------------------------------------

TVODReadScope::TVODReadScope(TVODTableManager& manager, bool lingering)
    : manager_(manager),
      heldBefore_(manager.Table().HoldsLock(vodlock::Read)),
      lingering_(lingering),
      uncaught_(std::uncaught_exceptions()) {
    manager_.DetectChanges(false);
}

TVODReadScope::~TVODReadScope() noexcept(false) {
    if (heldBefore_)
        return;
    if (std::uncaught_exceptions() > uncaught_) {
        try {
            manager_.UnlockObject(vodlock::Read);
        } catch (...) {
            // The error that ends the stretch is the one reported.
        }
        return;
    }
    if (lingering_)
        manager_.UnlockObjectLingering(vodlock::Read);
    else
        manager_.UnlockObject(vodlock::Read);
}

// ---- detecting changes ------------------------------------------------------------

bool TVODTableManager::ReloadChangedHeaders() {
    bool changed = false;
    for (TVODTableFileManager* file : FileSet()) {
        // A file that buffers this session's writes is never reloaded.
        if (file->IsOpen() && file->GetCacheMode() == kCacheShared && file->ReloadHeaderIfChanged())
            changed = true;
    }
    return changed;
}

void TVODTableManager::BeginReadFiles() {
    if (!InTransaction())
        ReloadChangedHeaders();
}

bool TVODTableManager::DetectSystemTableChanges(bool refresh) {
    bool configuration = IsSystemTableOfConfiguration();
    uint8_t& guard = configuration ? configRefreshing_ : infoRefreshing_;
    if (guard)
        return false;
    guard = 1;
    struct Reset {
        uint8_t& flag;
        ~Reset() { flag = 0; }
    } reset{guard};
    if (!table_->Filled || (refresh && table_->RefillOnRefresh)) {
        RefillSystemTable(configuration);
        return true;
    }
    if (refresh) {
        ReloadSystemTableSource(configuration);
        // A source that changed since the fill left the table stale.
        if (!table_->Filled) {
            RefillSystemTable(configuration);
            return true;
        }
    }
    return false;
}

bool TVODTableManager::IsSharedReadFile(const TVODTableFileManager* file) const {
    // Rows, indexes and BLOBs tell whether anything a reader sees changed.
    return file != publishedUpdatesManager_.get() && file->IsOpen() &&
           file->GetCacheMode() == kCacheShared;
}

bool TVODTableManager::ReloadReadFiles() {
    bool changed = false;
    for (TVODTableFileManager* file : FileSet()) {
        if (IsSharedReadFile(file) && file->ReloadHeaderIfChanged())
            changed = true;
    }
    return changed;
}

bool TVODTableManager::MayHaveChanged() {
    if (SystemKind() != TSystemKind::Ordinary)
        return true;
    // Asked on every row a cursor reads: the files of FileSet() that
    // IsSharedReadFile() keeps, looked at in place without building the set.
    auto moved = [this](const TVODTableFileManager* file) {
        return file && IsSharedReadFile(file) && file->HeaderMayHaveMoved();
    };
    return (blobManager_ && HasBlobFile() && moved(blobManager_.get())) ||
           moved(rowsetManager_.get()) || moved(indexManager_.get());
}

bool TVODTableManager::DetectChanges(bool refresh) {
    if (SystemKind() != TSystemKind::Ordinary)
        return DetectSystemTableChanges(refresh);
    if (!LockObject(vodlock::Read))
        return false;
    return ReloadReadFiles();
}

bool TVODTableManager::DetectChanges() {
    bool locked = false;
    const bool changed = BeginFileRead(locked);
    EndFileRead(locked);
    return changed;
}

bool TVODTableManager::BeginFileRead(bool& locked) {
    locked = false;
    // Information and configuration tables are filled again, never locked.
    if (SystemKind() != TSystemKind::Ordinary)
        return DetectSystemTableChanges(false);
    // A read lock the caller holds already (or a lock that covers reads)
    // stays with the caller, who detected changes when taking it: told by
    // the held-locks byte, without asking the lock manager.
    if (table_->ReadIsCovered())
        return false;
    TVODLockScope read(*this, vodlock::Read);
    if (!read.Taken())
        return false;
    // A change found gives the lock back: the caller starts again.
    if (ReloadReadFiles())
        return true;
    // Nothing moved: the lock stays for the read that follows, and in a
    // read stretch for the rest of the stretch, whose holder gives it back.
    read.Keep();
    locked = !InReadStretch();
    return false;
}

void TVODTableManager::EndFileRead(bool locked) {
    if (locked)
        ReleaseReadLock();
}

int32_t TVODTableManager::CheckRowState(int32_t rowNo, int32_t version, int32_t updateCount,
                                        bool skipModified, bool forceModified) {
    TVODReadScope read(*this);
    bool found = rowNo >= 1 && rowNo <= GetRowSlotCount() &&
                 Retrying(*rowsetManager_,
                          [&](bool& retry) { return RowNavigator()->GoToRowNo(rowNo, retry); });
    const TVODRowsetRow* row = found ? &RowNavigator()->CurrentRow() : nullptr;
    if (!row || row->GetStatus() == kRowDeleted || row->GetVersion() != version)
        return vodrowstate::Deleted;
    if ((!skipModified || forceModified || RecordChangeDetection()) &&
        row->GetUpdateCounter() != updateCount)
        return vodrowstate::Modified;
    return vodrowstate::Unchanged;
}

void TVODTableManager::CheckRowUnchanged(int32_t rowNo, int32_t version, int32_t updateCount,
                                         bool skipModified, bool forceModified) {
    int32_t state = CheckRowState(rowNo, version, updateCount, skipModified, forceModified);
    if (state == vodrowstate::Deleted)
        RaiseRowDeleted();
    if (state == vodrowstate::Modified)
        RaiseRowModified();
}

// ---- row locks -----------------------------------------------------------------------

bool TVODTableManager::TryLockRow(void* owner, int32_t rowNo, bool keepInTransaction) {
    if (HoldsExclusiveLock())
        return true;
    if (InTransaction()) {
        if (std::optional<TVODRowLock> held = transactionRowLocks_->ExtractLock(rowNo)) {
            // A row the transaction appended takes its byte lock now: it goes
            // back to the transaction's list as a row the transaction wrote.
            if (held->LockKind == kAppendedRowLockKind && !rowsetManager_->LockRow(rowNo)) {
                transactionRowLocks_->InsertLock(rowNo, *held);
                return false;
            }
            // A row the transaction wrote stays locked until it ends,
            // whatever the new holder asks for.
            rowLocks_->InsertLock(rowNo, TVODRowLock{owner, 1});
            return true;
        }
    }
    int64_t attempts = static_cast<int64_t>(std::max(RecordLockRetryCount(), 0)) + 1;
    for (int64_t attempt = 1;; ++attempt) {
        if (rowsetManager_->LockRow(rowNo)) {
            rowLocks_->AddLock(owner, rowNo, keepInTransaction ? 1 : 0);
            return true;
        }
        if (attempt >= attempts)
            return false;
        // No lingering read byte waits with the session: the row's holder
        // may be waiting to write that table.
        DatabaseManager().GetLockManager().ReleaseLingeringRead();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(RecordLockWaitTime(), 0)));
    }
}

bool TVODTableManager::ReleaseRowLock(int32_t rowNo) {
    if (HoldsExclusiveLock())
        return true;
    std::optional<TVODRowLock> lock = rowLocks_->ExtractLock(rowNo);
    if (!lock)
        return false;
    if (InTransaction() && lock->LockKind != 0) {
        // Kept until the transaction ends. Every entry of the transaction's
        // list is the same, so that adjacent rows share one.
        transactionRowLocks_->InsertLock(rowNo, TVODRowLock{this, 1});
        return true;
    }
    return rowsetManager_->UnlockRow(rowNo);
}

bool TVODTableManager::IsRowLocked(int32_t rowNo, bool includeTransaction) {
    return rowLocks_->IsLocked(rowNo) ||
           (includeTransaction && InTransaction() && transactionRowLocks_->IsLocked(rowNo));
}

bool TVODTableManager::LockRow(TVODCursor* cursor, int32_t rowNo, int32_t version,
                               int32_t updateCount, bool skipModified, bool forceModified,
                               bool keepInTransaction) {
    if (std::optional<TVODRowLock> lock = rowLocks_->FindLock(rowNo)) {
        if (lock->Owner != cursor)
            RaiseCannotLockRow();
        return false;
    }
    const bool heldByTransaction = InTransaction() && transactionRowLocks_->IsLocked(rowNo);
    if (!TryLockRow(cursor, rowNo, keepInTransaction))
        RaiseCannotLockRow();
    int32_t state;
    try {
        state = CheckRowState(rowNo, version, updateCount, skipModified, forceModified);
    } catch (...) {
        ReleaseRowLock(rowNo);
        throw;
    }
    if (state != vodrowstate::Unchanged) {
        // Given up in any case: the row is not the one the caller saw. A row
        // the transaction holds goes back to it.
        if (heldByTransaction) {
            ReleaseRowLock(rowNo);
        } else if (rowLocks_->IsLocked(rowNo)) {
            rowLocks_->RemoveLock(rowNo);
            rowsetManager_->UnlockRow(rowNo);
        }
        if (state == vodrowstate::Deleted)
            RaiseRowDeleted();
        RaiseRowModified();
    }
    return true;
}

void TVODTableManager::CheckRowVisible(int32_t rowNo, int32_t foundRowNo) {
    if (rowNo == foundRowNo)
        return;
    ReleaseRowLock(rowNo);
    RaiseRowNotVisible();
}

void TVODTableManager::UnlockRow(int32_t rowNo) {
    if (!ReleaseRowLock(rowNo))
        RaiseCannotUnlockRow();
}

void TVODTableManager::UnlockCursorRows(TVODCursor* cursor) {
    bool failed = false;
    if (InTransaction()) {
        if (cursor)
            return;
        // A run at a time: one release covers every row of a run. Rows the
        // transaction appended hold no byte lock to release.
        int32_t first = 0, last = 0;
        std::vector<std::pair<int32_t, int32_t>> runs;
        while (transactionRowLocks_->NextRun(last, first, last)) {
            std::optional<TVODRowLock> lock = transactionRowLocks_->FindLock(first);
            if (!lock || lock->LockKind != kAppendedRowLockKind)
                runs.emplace_back(first, last);
        }
        transactionRowLocks_->Clear();
        for (auto [runFirst, runLast] : runs) {
            if (!HoldsExclusiveLock() && !rowsetManager_->UnlockRows(runFirst, runLast))
                failed = true;
        }
    } else {
        int32_t rowNo = 0;
        TVODRowLock lock;
        std::vector<int32_t> rows;
        while (rowLocks_->NextLock(rowNo, lock)) {
            if (!cursor || lock.Owner == cursor)
                rows.push_back(rowNo);
        }
        for (int32_t row : rows) {
            if (!ReleaseRowLock(row))
                failed = true;
        }
    }
    if (failed)
        RaiseCannotUnlockRow();
}

bool TVODTableManager::LockParentKeyRow(int32_t indexNo) {
    if (HoldsExclusiveLock() || table_->HoldsLock(vodlock::Transaction))
        return true;
    int32_t rowNo = static_cast<int32_t>(IndexNavigator(indexNo).GetCurrentRowNo());
    if (IsRowLocked(rowNo, true))
        return true;
    if (!TryLockRow(this, rowNo, true))
        return false;
    parentKeyLocks_->AddLock(this, rowNo, 1);
    return true;
}

bool TVODTableManager::ReleaseParentKeyLocks(const std::vector<int32_t>& keep) {
    // A closed table's row locks went with its close.
    if (!parentKeyLocks_)
        return true;
    bool released = true;
    int32_t rowNo = 0;
    std::vector<int32_t> rows;
    while (parentKeyLocks_->NextLockedRow(rowNo))
        if (std::find(keep.begin(), keep.end(), rowNo) == keep.end())
            rows.push_back(rowNo);
    if (keep.empty())
        parentKeyLocks_->Clear();
    else
        for (int32_t row : rows)
            parentKeyLocks_->RemoveLock(row);
    // Outside a transaction each run of adjacent rows held here goes in one
    // release, as ReleaseRowLock would release them one by one.
    const bool byRuns = !InTransaction() && !HoldsExclusiveLock();
    for (size_t i = 0; i < rows.size();) {
        if (!byRuns) {
            if (!ReleaseRowLock(rows[i]))
                released = false;
            ++i;
            continue;
        }
        if (!rowLocks_->RemoveLock(rows[i])) {
            released = false;
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1 &&
               rowLocks_->RemoveLock(rows[end]))
            ++end;
        if (!rowsetManager_->UnlockRows(rows[i], rows[end - 1]))
            released = false;
        i = end;
    }
    return released;
}

// ---- column values -------------------------------------------------------------------

namespace {

// The current row of the evaluator: the values of a row list by position.
class TVODRowValuesSource : public TVODRowSource {
public:
    explicit TVODRowValuesSource(TVODRowValues& row) : row_(row) {}
    TVODValue* GetRowValue(int32_t column) override {
        return column >= 0 && column < row_.Count() ? row_.GetValue(column) : nullptr;
    }

private:
    TVODRowValues& row_;
};

}  // namespace

void TVODTableManager::WithRow(TVODRowValues* row, const std::function<void()>& fn) {
    std::unique_ptr<TVODRowValuesSource> source;
    if (row)
        source = std::make_unique<TVODRowValuesSource>(*row);
    TVODContextSwap swap(Evaluator(), &Context());
    TVODRowSource* previous = Context().RowSource;
    Context().RowSource = source.get();
    try {
        fn();
    } catch (...) {
        Context().RowSource = previous;
        throw;
    }
    Context().RowSource = previous;
}

bool TVODTableManager::TakesComputedValue(const TVODColumn& column) const {
    // A work copy made for an alteration computes values only for the
    // columns the alteration added, and only when its rows are rewritten
    // slot by slot.
    if (!table_->IsWorkCopy())
        return true;
    return (table_->AlterFlags() & kAlterRewritesRows) != 0 && column.GetOldPosition() < 0;
}

void TVODTableManager::AssignIdentityValues(TVODRowValues& row) {
    if (table_->CachedUpdates && table_->LoadingCache)
        return;
    TVODColumns& columns = table_->Columns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TVODColumn* column = columns.GetColumn(i);
        if (!column->Identity() || !TakesComputedValue(*column))
            continue;
        TVODValue* value = row.GetValue(i);
        if (!column->IdentityByDefault() || value->IsNull())
            value->SetAsInteger(rowsetManager_->NextIdentity(i));
    }
}

namespace {

// The positions of the columns a generated column's expression reads.
std::vector<int32_t> ReadColumnPositions(const TVODColumns& columns, const TVODColumn& column) {
    std::vector<int32_t> positions;
    if (TVODSelectedConfigObjects* used = column.ReferencedColumns())
        for (int32_t k = 0; k < used->Count(); ++k)
            if (TVODColumn* read = columns.FindColumnByID(used->GetItem(k)->ID(), false))
                positions.push_back(read->Position());
    return positions;
}

// The generated columns in an order where each comes after the generated
// columns it reads; columns of a cycle (which validation should never let
// through) follow in table order.
std::vector<TVODColumn*> GeneratedColumnsInDependencyOrder(TVODColumns& columns) {
    std::vector<TVODColumn*> pending;
    for (int32_t i = 0; i < columns.Count(); ++i)
        if (columns.GetColumn(i)->IsGenerated())
            pending.push_back(columns.GetColumn(i));
    std::vector<bool> waiting(columns.Count(), false);
    for (TVODColumn* column : pending)
        waiting[column->Position()] = true;
    std::vector<TVODColumn*> ordered;
    while (!pending.empty()) {
        auto ready = std::stable_partition(pending.begin(), pending.end(), [&](TVODColumn* column) {
            for (int32_t read : ReadColumnPositions(columns, *column))
                if (read != column->Position() && waiting[read])
                    return false;
            return true;
        });
        if (ready == pending.begin())
            ready = pending.end();
        for (auto it = pending.begin(); it != ready; ++it) {
            ordered.push_back(*it);
            waiting[(*it)->Position()] = false;
        }
        pending.erase(pending.begin(), ready);
    }
    return ordered;
}

}  // namespace

void TVODTableManager::ComputeGeneratedColumns(TVODRowValues& row, bool all) {
    TVODColumns& columns = table_->Columns();
    if (columns.GetGeneratedColumns().Count() == 0)
        return;
    // A column changed when the statement set it or when it was recomputed
    // here; a generated column is recomputed when it reads a changed one.
    std::vector<bool> changed(columns.Count(), all);
    for (int32_t i = 0; i < columns.Count() && !all; ++i)
        changed[i] = row.RowValue(i)->IsModified();
    for (TVODColumn* column : GeneratedColumnsInDependencyOrder(columns)) {
        TVODExprToken* tree = CompiledTree(column->GenerateExpr());
        if (!tree || !TakesComputedValue(*column))
            continue;
        const int32_t i = column->Position();
        if (!changed[i] && !column->CallsFunction()) {
            std::vector<int32_t> reads = ReadColumnPositions(columns, *column);
            if (std::none_of(reads.begin(), reads.end(),
                             [&](int32_t read) { return changed[read]; }))
                continue;
        }
        TVODRowValue* value = row.RowValue(i);
        WithRow(&row, [&] {
            Evaluator().EvaluateExpression(tree);
            value->Assign(*tree->Value);
        });
        changed[i] = true;
    }
}

void TVODTableManager::AssignDefaults(TVODRowValues& row) {
    if (table_->CachedUpdates)
        return;
    TVODColumns& columns = table_->Columns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        TVODColumn* column = columns.GetColumn(i);
        TVODExprToken* tree = CompiledTree(column->DefaultExpr());
        if (!tree || !TakesComputedValue(*column) || !row.GetValue(i)->IsNull())
            continue;
        WithRow(&row, [&] {
            Evaluator().EvaluateExpression(tree);
            row.GetValue(i)->Assign(*tree->Value);
        });
    }
}

void TVODTableManager::EvaluateExpression(TVODRowValues& row, TVODColumnExpression& expression) {
    auto* compiled = dynamic_cast<TVODCompiledExpr*>(&expression);
    if (!compiled || !compiled->Tree())
        RaiseMetadataError("The expression " + expression.GetDescription() + " is not compiled");
    WithRow(&row, [&] { Evaluator().EvaluateExpression(compiled->Tree()); });
}

// ---- index keys of rows ----------------------------------------------------------------

std::vector<std::string> TVODTableManager::BuildWords(const TVODRowValues& row, int32_t indexNo) {
    TVODIndex* index = table_->Indexes().GetIndex(indexNo);
    std::vector<std::string> words;
    if (index->Columns().Count() == 0)
        return words;
    const TVODValue* value = row.GetValue(index->Columns().ColumnIndex(0));
    if (value->IsNull())
        return words;
    std::string text = value->GetAsString();
    if (TVODColumn* filterColumn = index->GetFilterTypeColumn()) {
        const TVODValue* filterType = row.GetValue(filterColumn->Position());
        if (!filterType->IsNull()) {
            std::string filtered;
            index->FilterText(filterType->GetAsString(), text, filtered);
            text = std::move(filtered);
        }
    }
    std::unique_ptr<TVODWordList> list = index->BuildWordList(text, false);
    for (int32_t i = 0; i < list->Count(); ++i)
        words.push_back(list->Items(i).Text);
    return words;
}

void TVODTableManager::InsertRowKeys(const TVODRowValues& row, int32_t rowNo, int32_t indexNo) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    const TVODIndexDef& index = table_->GetIndexes().Index(indexNo);
    if (index.IsTextIndex()) {
        int32_t rowID = row.GetValue(0)->GetAsInteger();
        TVODContainedIndexKeyValues& key = GetKeyBuffer(indexNo);
        for (const std::string& word : BuildWords(row, indexNo)) {
            key.SetAllNull();
            key.GetValue(0)->SetAsString(word);
            key.SetRowID(rowID);
            nav.InsertKey(key, rowNo);
        }
        return;
    }
    nav.InsertKey(KeyForInsert(row, indexNo, !index.IsPrimaryKey()), rowNo);
}

void TVODTableManager::DeleteRowKeys(const TVODRowValues& row, int32_t indexNo) {
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    const TVODIndexDef& index = table_->GetIndexes().Index(indexNo);
    if (index.IsTextIndex()) {
        int32_t rowID = row.GetValue(0)->GetAsInteger();
        TVODContainedIndexKeyValues& key = GetKeyBuffer(indexNo);
        for (const std::string& word : BuildWords(row, indexNo)) {
            key.SetAllNull();
            key.GetValue(0)->SetAsString(word);
            key.SetRowID(rowID);
            nav.DeleteKey(key);
        }
        return;
    }
    nav.DeleteKey(BuildKey(row, indexNo, !index.IsPrimaryKey()));
}

bool TVODTableManager::KeyColumnsChanged(const TVODRowValues& row, int32_t indexNo) {
    const TVODIndexColumnDefs& columns = table_->GetIndexes().Index(indexNo).GetIndexColumns();
    const TVODRowValues& stored = RowNavigator()->CurrentValues();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        int32_t column = columns.ColumnIndex(i);
        uint32_t collation = columns.GetCollation(i);
        if (row.GetValue(column)->Compare(*stored.GetValue(column), 0,
                                          CollationHasFlag(collation, kCollationCaseInsensitiveBit),
                                          collation) != 0)
            return true;
    }
    return false;
}

// ---- the storage-level changes ----------------------------------------------------------

void TVODTableManager::AfterFailedChange() {
    // Outside a transaction the files go back to what is on disk, so a
    // change cut short is never flushed by a later one; inside one the
    // rollback discards it.
    if (InTransaction())
        return;
    for (TVODTableFileManager* file : FileSet()) {
        try {
            file->ReloadAll();
        } catch (...) {
            // The failure of the change is the one reported.
        }
    }
}

void TVODTableManager::FlushAfterChange() {
    // A table held exclusively takes no write lock (the lock manager skips
    // it) but flushes all the same, so no change waits for the close.
    TVODLockScope write(*this, vodlock::Write);
    FlushChanges(ForceBufferFlush());
}

void TVODTableManager::ChangeCheckedRow(TVODRowValues& row, int32_t rowNo, int32_t operation,
                                        const std::function<void()>& change) {
    // Outside a transaction the parent rows the check locked are released
    // once the change is flushed (committed) or taken back: released
    // sooner, another session could delete a parent while its check of
    // referencing rows cannot see this row yet.
    const bool releaseParents = !HoldsParentKeysToTransactionEnd();
    bool changing = false;
    try {
        CheckRow(row, rowNo, operation, false);
        changing = true;
        change();
    } catch (...) {
        if (changing)
            AfterFailedChange();
        if (releaseParents)
            ReleaseReferencedParentKeyLocks(false);
        throw;
    }
    row.ClearModified();
    try {
        FlushAfterChange();
    } catch (...) {
        if (releaseParents)
            ReleaseReferencedParentKeyLocks(false);
        throw;
    }
    if (releaseParents)
        ReleaseReferencedParentKeyLocks(true, true);
}

void TVODTableManager::PerformInsert(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                                     int32_t& updateCount, bool copying) {
    TVODLockScope transaction(*this, vodlock::Transaction);
    BeginReadFiles();
    const int32_t slotsBefore = rowsetManager_->GetBlockCount();
    version = rowsetManager_->NextVersion();
    if (!copying)
        newRow.GetValue(0)->SetAsInteger(rowsetManager_->NextRowID());
    AssignIdentityValues(newRow);
    ComputeGeneratedColumns(newRow, true);
    AssignDefaults(newRow);
    TInsertArgs insert{newRow, rowNo, version, updateCount, copying};
    ChangeCheckedRow(newRow, 0, vodcheck::Insert, [this, a = &insert] {
        if (table_->Published() && !a->Copying)
            WritePublishedUpdateRecord(0, &a->Row, vodrowop::Insert);
        RowNavigator()->InsertRow(a->Version, a->Row, a->UpdateCount, a->RowNo);
        for (int32_t i = 0; i < IndexNavigatorCount(); ++i)
            InsertRowKeys(a->Row, a->RowNo, i);
    });
    // A row inserted in a transaction stays locked until it ends. A statement
    // of its own, like a database transaction, holds the table's transaction
    // lock until its rows are saved and their locks released together: a row
    // it appends lies past every slot the files show another session until
    // then, so no other session can reach it, and it takes no byte lock. A
    // database transaction still lists the row as its own, so that its
    // session sees it locked and a cursor of its own that locks the row
    // takes the byte lock then.
    if (!InTransaction() || HoldsExclusiveLock() || transactionRowLocks_->IsLocked(rowNo))
        return;
    const bool appended = rowNo > slotsBefore;
    if (appended && InBulkUpdate())
        return;
    if (appended)
        transactionRowLocks_->InsertLock(rowNo, TVODRowLock{this, kAppendedRowLockKind});
    else if (TryLockRow(this, rowNo, true))
        ReleaseRowLock(rowNo);
}

bool TVODTableManager::TakesPlainRows() const {
    if (HasTriggers() || table_->Published() || table_->CachedUpdates ||
        table_->Constraints().Count() > 0)
        return false;
    TVODColumns& columns = table_->Columns();
    if (columns.GetGeneratedColumns().Count() > 0)
        return false;
    for (int32_t i = 0; i < columns.Count(); ++i) {
        const TVODColumn* column = columns.GetColumn(i);
        if (column->NotNull() || column->Identity() || column->DefaultExpr())
            return false;
    }
    return true;
}

void TVODTableManager::AppendPlainRow(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                                      int32_t& updateCount) {
    version = rowsetManager_->NextVersion();
    newRow.GetValue(0)->SetAsInteger(rowsetManager_->NextRowID());
    try {
        // A table of plain rows has no identity column to count.
        RowNavigator()->InsertRow(version, newRow, updateCount, rowNo, false);
        for (int32_t i = 0; i < IndexNavigatorCount(); ++i)
            InsertRowKeys(newRow, rowNo, i);
    } catch (...) {
        AfterFailedChange();
        throw;
    }
    newRow.ClearModified();
    // What the flush of an insert in a transaction does: the session's
    // other cursors on the table see that it changed.
    rowsetManager_->BumpChangeCounter();
    if (indexManager_)
        indexManager_->BumpChangeCounter();
    if (HasBlobFile() && blobManager_)
        blobManager_->BumpChangeCounter();
}

void TVODTableManager::PerformUpdate(TVODRowValues& newRow, int32_t rowNo, int32_t version,
                                     int32_t& updateCount) {
    TVODLockScope transaction(*this, vodlock::Transaction);
    BeginReadFiles();
    GotoRow(rowNo);
    ComputeGeneratedColumns(newRow, false);
    ChangeCheckedRow(newRow, rowNo, vodcheck::Update, [&] {
        if (table_->Published())
            WritePublishedUpdateRecord(rowNo, &newRow, vodrowop::Update);
        const TVODRowValues& stored = RowNavigator()->CurrentValues();
        for (int32_t i = 0; i < IndexNavigatorCount(); ++i) {
            const TVODIndexDef& index = table_->GetIndexes().Index(i);
            if (index.IsTextIndex()) {
                UpdateTextKeys(stored, newRow, rowNo, i);
            } else if (KeyColumnsChanged(newRow, i)) {
                DeleteRowKeys(stored, i);
                InsertRowKeys(newRow, rowNo, i);
            }
        }
        RowNavigator()->UpdateRow(newRow, rowNo, updateCount);
    });
}

void TVODTableManager::UpdateTextKeys(const TVODRowValues& stored, const TVODRowValues& newRow,
                                      int32_t rowNo, int32_t indexNo) {
    TVODIndex* index = table_->Indexes().GetIndex(indexNo);
    if (index->Columns().Count() == 0)
        return;
    int32_t column = index->Columns().ColumnIndex(0);
    TVODColumn* filterColumn = index->GetFilterTypeColumn();
    if (!newRow.RowValue(column)->IsModified() &&
        !(filterColumn && newRow.RowValue(filterColumn->Position())->IsModified()))
        return;
    std::vector<std::string> oldWords = BuildWords(stored, indexNo);
    std::vector<std::string> newWords = BuildWords(newRow, indexNo);
    uint32_t collation = index->Columns().GetCollation(0);
    auto contains = [collation](const std::vector<std::string>& words, const std::string& word) {
        for (const std::string& w : words) {
            if (CompareTextCollated(collation, w, word, -1, false) == 0)
                return true;
        }
        return false;
    };
    int32_t rowID = stored.GetValue(0)->GetAsInteger();
    TVODIndexNavigator& nav = IndexNavigator(indexNo);
    TVODContainedIndexKeyValues& key = GetKeyBuffer(indexNo);
    for (const std::string& word : oldWords) {
        if (contains(newWords, word))
            continue;
        key.SetAllNull();
        key.GetValue(0)->SetAsString(word);
        key.SetRowID(rowID);
        nav.DeleteKey(key);
    }
    for (const std::string& word : newWords) {
        if (contains(oldWords, word))
            continue;
        key.SetAllNull();
        key.GetValue(0)->SetAsString(word);
        key.SetRowID(rowID);
        nav.InsertKey(key, rowNo);
    }
}

void TVODTableManager::PerformDelete(TVODRowValues& row, int32_t rowNo, int32_t version,
                                     int32_t& updateCount) {
    TVODLockScope transaction(*this, vodlock::Transaction);
    BeginReadFiles();
    GotoRow(rowNo);
    ChangeCheckedRow(row, rowNo, vodcheck::Delete, [&] {
        if (table_->Published())
            WritePublishedUpdateRecord(rowNo, nullptr, vodrowop::Delete);
        const TVODRowValues& stored = RowNavigator()->CurrentValues();
        for (int32_t i = 0; i < IndexNavigatorCount(); ++i)
            DeleteRowKeys(stored, i);
        RowNavigator()->DeleteRow(rowNo, updateCount);
    });
}
