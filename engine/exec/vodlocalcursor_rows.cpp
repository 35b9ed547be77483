// The local cursor: reading the current row for an edit, changing rows,
// row locks, refreshing, BLOBs, and the operations that are not available
// yet.

#include <algorithm>

#include "engine/eval/vodtablemgr.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/foundation/voderror.h"

void TVODLocalCursor::ReloadRow(int32_t rowNo) {
    WithRetry([&](bool& retry) { GoToRowNo(rowNo, retry); });
}

// Gives back the lock GetCurrentRow took for an edit. editLockedRow_ is 0 when there is none, and
// a call for another row does nothing. The table's lock stays when the row is also in RowLocks,
// because that lock was asked for explicitly and ends only with its own unlock.
void TVODLocalCursor::ReleaseEditLock(const TVODCursorRow& row) {
    if (editLockedRow_ == 0 || editLockedRow_ != row.RowNo)
        return;
    // Forgotten before the table is called, so an unlock that throws is not tried again for this
    // row.
    editLockedRow_ = 0;
    if (!RowLocks().IsLocked(row.RowNo))
        TableManager->UnlockRow(row.RowNo);
}

// ---- reading for an edit -------------------------------------------------------------

void TVODLocalCursor::GetCurrentRow(TVODCursorRow& row, bool refresh) {
    // With refresh the row is prepared for an edit: it is checked or locked first and read from
    // the table only then, so that the values handed out are those the check or lock covers.
    // Without refresh the current row is just read.
    Positioning(vodcursorop::GetCurrentRow, [&] {
        if (!refresh) {
            ReadCurrentRow(row);
            return;
        }
        // Optimistic locking takes no lock here, only compares the row's version and update
        // counter. Otherwise the row is locked, unless an explicit lock already holds it.
        if (OptimisticLocking()) {
            TableManager->CheckRowUnchanged(row.RowNo, row.Version, row.UpdateCounter, true, false);
        } else if (!RowLocks().IsLocked(row.RowNo)) {
            // Only a lock this call really obtained is remembered, as ReleaseEditLock later gives
            // back exactly the row noted here.
            if (TableManager->LockRow(this, row.RowNo, row.Version, row.UpdateCounter, false, false,
                                      true))
                editLockedRow_ = row.RowNo;
        }
        if (CheckTableChanged(false))
            RestorePosition();
        // ReadCurrentRow fills row and may change its number, so the number asked for is kept to
        // be compared with the one that was read.
        int32_t asked = row.RowNo;
        ReloadRow(asked);
        ReadCurrentRow(row);
        TableManager->CheckRowVisible(asked, row.RowNo);
    });
    if (refresh)
        RefreshBounds();
    else
        SkipFilteredRows(0);
}

// ---- changing rows ----------------------------------------------------------------

void TVODLocalCursor::InitializeRow(TVODCursorRow& row) {
    Logged(vodcursorop::InitializeRow, [&] {
        CheckReadOnly();
        TVODCursor::InitializeRow(row);
        TableManager->AssignDefaults(*row.RowValues);
    });
}

bool TVODLocalCursor::InsertRow(TVODCursorRow& row) {
    return Logged(vodcursorop::InsertRow, [&] { return InsertRowUnlogged(row); });
}

// The body of InsertRow without the Logged wrapper, so that AppendRow, which already runs inside
// Logged for the same operation, can fall back to it without logging twice.
bool TVODLocalCursor::InsertRowUnlogged(TVODCursorRow& row) {
    TVODReadLockRelease release(*this, vodcursorop::InsertRow);
    CheckReadOnly();
    // Tested before anything is written: a constrained cursor refuses a row its own filters would
    // hide.
    if (Constrained && !RowPassesFilters(*row.RowValues))
        RaiseConstraintViolation();
    int32_t rowNo = 0;
    int32_t version = 0;
    int32_t updateCount = 0;
    bool inserted = TableManager->InsertRow(*row.RowValues, rowNo, version, updateCount, false);
    if (!inserted)
        return false;
    // The counter is taken over after the cursor's own insert, so the value it has seen includes
    // that change.
    SeenChangeCounter = TableManager->GetChangeCounter();
    ReloadRow(rowNo);
    TakeInsertedRow(row, rowNo, version, updateCount);
    RestorePosition();
    return true;
}

// Shared by the plain and the bulk insert: the caller's row gets the identity the table assigned,
// then the filters test its values. The number must be set first for later calls such as UpdateRow
// to find the row.
void TVODLocalCursor::TakeInsertedRow(TVODCursorRow& row, int32_t rowNo, int32_t version,
                                      int32_t updateCount) {
    row.RowNo = rowNo;
    row.Status = kRowLive;
    row.Version = version;
    row.UpdateCounter = updateCount;
    if (!StatementMode)
        filters_->RowChanged(rowNo, *row.RowValues);
}

// Tries the table's bulk append first and uses the ordinary insert when the table declines. A
// constrained cursor goes straight to the ordinary insert, which holds the filter test. After a
// bulk append the cursor is not moved to the new row.
bool TVODLocalCursor::AppendRow(TVODCursorRow& row) {
    return Logged(vodcursorop::InsertRow, [&] {
        if (Constrained)
            return InsertRowUnlogged(row);
        int32_t rowNo = 0;
        int32_t version = 0;
        int32_t updateCount = 0;
        bool appended = false;
        {
            // The inner block ends this release before the fallback below runs, because
            // InsertRowUnlogged makes one of its own.
            TVODReadLockRelease release(*this, vodcursorop::InsertRow);
            CheckReadOnly();
            appended = TableManager->AppendInBulk(*row.RowValues, rowNo, version, updateCount);
        }
        if (!appended)
            return InsertRowUnlogged(row);
        TakeInsertedRow(row, rowNo, version, updateCount);
        return true;
    });
}

bool TVODLocalCursor::UpdateRow(TVODCursorRow& row) {
    return Positioning(vodcursorop::UpdateRow, [&] {
        CheckReadOnly();
        if (Constrained && !RowPassesFilters(*row.RowValues))
            RaiseConstraintViolation();
        // The table works on a copy; the caller's row takes the new counter only once the update
        // has succeeded.
        int32_t updateCount = row.UpdateCounter;
        bool updated = false;
        try {
            updated =
                TableManager->UpdateRow(this, *row.RowValues, row.RowNo, row.Version, updateCount);
        } catch (...) {
            // The edit ends here even on failure, so its lock must not outlive the exception.
            // Under optimistic locking GetCurrentRow took none.
            if (!OptimisticLocking())
                ReleaseEditLock(row);
            throw;
        }
        if (!OptimisticLocking())
            ReleaseEditLock(row);
        if (!updated)
            return false;
        SeenChangeCounter = TableManager->GetChangeCounter();
        ReloadRow(row.RowNo);
        row.UpdateCounter = updateCount;
        if (!StatementMode)
            filters_->RowChanged(row.RowNo, *row.RowValues);
        RestorePosition();
        return true;
    });
}

// Deletes the row, drops its locks, marks the caller's copy as deleted and moves the cursor to a
// row that is shown. When the table throws, only the edit lock is given back; an explicit lock
// stays until it is unlocked.
bool TVODLocalCursor::DeleteRow(TVODCursorRow& row) {
    return Positioning(vodcursorop::DeleteRow, [&] {
        CheckReadOnly();
        int32_t updateCount = row.UpdateCounter;
        bool deleted = false;
        try {
            deleted =
                TableManager->DeleteRow(this, *row.RowValues, row.RowNo, row.Version, updateCount);
        } catch (...) {
            ReleaseEditLock(row);
            throw;
        }
        // The row is gone: an explicit lock and the edit lock on it go too.
        if (RowLocks().IsLocked(row.RowNo)) {
            // The entry leaves the list before ReleaseEditLock runs, which would otherwise see the
            // row as explicitly locked and keep the table's lock.
            RowLocks().RemoveLock(row.RowNo);
            TableManager->UnlockRow(row.RowNo);
        }
        ReleaseEditLock(row);
        if (!deleted)
            return false;
        SeenChangeCounter = TableManager->GetChangeCounter();
        ReloadRow(row.RowNo);
        row.Status = kRowDeleted;
        row.UpdateCounter = updateCount;
        // The row leaves the filters before the position is restored, so the step onto a shown row
        // works with sets that no longer hold it.
        if (!StatementMode)
            filters_->RowRemoved(row.RowNo);
        RestorePosition();
        StepOntoShownRow();
        return true;
    });
}

void TVODLocalCursor::CancelRow(TVODCursorRow& row) {
    Logged(vodcursorop::CancelRow, [&] {
        if (!OptimisticLocking())
            ReleaseEditLock(row);
        // Clearing the marks keeps the abandoned edit from counting as changed columns.
        row.RowValues->SetAllModified(false);
    });
}

void TVODLocalCursor::Flush() {
    Logged(vodcursorop::Flush, [&] { TableManager->FlushToDisk(); });
}

void TVODLocalCursor::Empty() {
    Positioning(vodcursorop::Empty, [&] {
        CheckReadOnly();
        TableManager->EmptyTable(false);
        CheckTableChanged(true);
        RestorePosition();
    });
}

// ---- row locks --------------------------------------------------------------------

void TVODLocalCursor::LockRow(TVODCursorRow& row) {
    // Takes an explicit lock that lasts beyond an edit. A row already listed is left as it is, so
    // locking twice still needs only one unlock.
    Logged(vodcursorop::LockRow, [&] {
        if (RowLocks().IsLocked(row.RowNo))
            return;
        TableManager->LockRow(this, row.RowNo, row.Version, row.UpdateCounter, false, false, false);
        RowLocks().AddLock(this, row.RowNo, 0);
        // An edit lock on the same row becomes the explicit one. Say row 7 is being edited and is
        // then locked: editLockedRow_ goes from 7 to 0, so UpdateRow's ReleaseEditLock returns at
        // its first test and row 7 stays locked until UnlockRow.
        if (editLockedRow_ == row.RowNo)
            editLockedRow_ = 0;
    });
}

void TVODLocalCursor::UnlockRow(TVODCursorRow& row) {
    Logged(vodcursorop::UnlockRow, [&] {
        // Only explicit locks are released here; a row held just for an edit is not in the list
        // and keeps its lock.
        if (!RowLocks().IsLocked(row.RowNo))
            return;
        // The table goes first: if it throws, the entry stays listed and the unlock can be tried
        // again.
        TableManager->UnlockRow(row.RowNo);
        RowLocks().RemoveLock(row.RowNo);
    });
}

void TVODLocalCursor::UnlockAllRows() {
    Logged(vodcursorop::UnlockAllRows, [&] {
        // A cursor holding no row lock of its own (every read cursor) has
        // no list to walk; the table's pass over the cursor's rows still runs.
        if (RowLocks().Count() == 0 && editLockedRow_ == 0) {
            TableManager->UnlockCursorRows(this);
            return;
        }
        // One failing unlock must not leave the other rows locked, so the first exception is kept
        // and thrown after all of them have been tried.
        std::exception_ptr failure;
        int32_t rowNo = 0;
        // The numbers are collected before any is unlocked, since RemoveLock changes the list that
        // NextLockedRow walks.
        std::vector<int32_t> rows;
        while (RowLocks().NextLockedRow(rowNo))
            rows.push_back(rowNo);
        for (int32_t locked : rows) {
            try {
                TableManager->UnlockRow(locked);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
            RowLocks().RemoveLock(locked);
        }
        editLockedRow_ = 0;
        TableManager->UnlockCursorRows(this);
        if (failure)
            std::rethrow_exception(failure);
    });
}

// ---- refreshing and BLOBs ---------------------------------------------------------

void TVODLocalCursor::Refresh() {
    Positioning(vodcursorop::Refresh, [&] {
        // A table's full detection (read lock, headers) runs only after
        // another session's or process's commit moved a change word; a
        // view's may rebuild its result whatever its sources did.
        const bool table = StoredTable() != nullptr;
        // For a stored table the cheap test comes first and DetectChanges is skipped when it says
        // no; for anything else DetectChanges runs every time.
        bool detected =
            (!table || TableManager->MayHaveChanged()) && TableManager->DetectChanges(true);
        if (detected || NeedsRefresh()) {
            CheckTableChanged(true);
            RestorePosition();
        }
    });
}

void TVODLocalCursor::ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed,
                               int32_t version) {
    Positioning(vodcursorop::ReadBlob, [&] {
        // The page read ahead is what the file held at the move; after
        // another writer's commit since, the read goes to the file.
        if (block == std::exchange(blobAhead_, 0)) {
            if (auto* table = StoredTable(); table && table->MayHaveChanged())
                table->ForgetBlobAhead();
        } else if (std::find(blobsAhead_.begin(), blobsAhead_.end(), block) != blobsAhead_.end()) {
            // A block cached ahead stays cached until a detection drops it:
            // the detection runs now, and the read lock it takes covers the
            // read from the file.
            if (auto* table = StoredTable(); table && table->MayHaveChanged())
                table->DetectChanges(false);
        }
        Rowset().TableManager().ReadBlob(version, block, stream, compressed);
        // The column read here is read ahead at the next move. It is
        // mostly the column read on the row before: that one is looked at
        // first.
        TVODCursorRowsetNavigator& navigator = *rowsetNavigator_;
        // Without a current row there is no column to match the block with, so nothing is noted
        // for the next move.
        if (navigator.GetCurrentRowNo() <= 0)
            return;
        const int32_t count = navigator.CurrentColumnCount();
        // blobColumnLast_ outlives a move while ReadBlobAhead resets blobColumnRead_ to -1. If
        // column 2 was read on the last row and holds this block too, one comparison settles it.
        // The range test guards against a row with fewer columns.
        if (blobColumnLast_ >= 0 && blobColumnLast_ < count &&
            navigator.CurrentBlobBlock(blobColumnLast_) == block) {
            blobColumnRead_ = blobColumnLast_;
            return;
        }
        // The caller passes only a block number, so its column is found by comparing the blocks of
        // the current row; if none matches, both fields keep their values.
        for (int32_t i = 0; i < count; ++i)
            if (navigator.CurrentBlobBlock(i) == block) {
                blobColumnRead_ = blobColumnLast_ = i;
                break;
            }
    });
}

TVODTableManager* TVODLocalCursor::StoredTable() const {
    return TableManager ? TableManager->AsStoredTable() : nullptr;
}

// The blocks are remembered only if the table cached at least one, as ReadBlob checks for changes
// before reading a listed block.
void TVODLocalCursor::ReadBlobsAhead(const std::vector<int32_t>& blocks) {
    blobsAhead_.clear();
    auto* table = StoredTable();
    if (table && table->CacheBlobsAhead(blocks) > 0)
        blobsAhead_ = blocks;
}

// Reads ahead one block for the row just reached, from the column ReadBlob noted on the row
// before.
void TVODLocalCursor::ReadBlobAhead(bool readAhead) {
    blobAhead_ = 0;
    // Taken and reset before any early return, so a column noted once serves one move. A row
    // passed without reading its BLOB therefore ends the reading ahead until ReadBlob notes a
    // column again.
    const int32_t column = std::exchange(blobColumnRead_, -1);
    TVODCursorRowsetNavigator& navigator = *rowsetNavigator_;
    if (!readAhead || column < 0 || navigator.GetCurrentRowNo() <= 0)
        return;
    if (column >= navigator.CurrentColumnCount() || navigator.CurrentIsNull(column))
        return;
    const int32_t block = navigator.CurrentBlobBlock(column);
    auto* table = StoredTable();
    // blobAhead_ is set only when the table did read the block; 0 means nothing is held, which is
    // why block must be above 0.
    if (block > 0 && table && table->ReadBlobAhead(block))
        blobAhead_ = block;
}

void TVODLocalCursor::WriteBlob(int32_t target, int32_t& block, int32_t& size,
                                int32_t compressionLevel, TVODMemoryStream& stream) {
    Logged(vodcursorop::WriteBlob, [&] {
        Rowset().TableManager().WriteBlob(target, block, size, compressionLevel, stream);
    });
}
