// Building one index of a table from its rows, and the in-place index
// operations of the table manager: adding, emptying, rebuilding and
// dropping one index, each guarded by a backup copy of the index file.

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablefileset.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodbackup.h"
#include "engine/storage/vodrowfile.h"
#include "engine/storage/vodtablefilesession.h"

namespace {

// A read that finds the table changed underneath reloads and is repeated;
// a file that keeps changing under a build that holds the table's locks is
// not sound.
constexpr int32_t kMaxReadRetries = 16;

TVODRowsetRow* ReadSlot(TVODRowsetManager& rows, int32_t rowNo) {
    for (int32_t attempt = 1;; ++attempt) {
        bool retry = false;
        TVODRowsetRow* row =
            rows.ReadBlockEx(rowNo, true, kDirectionForward, rows.GetReadAheadCount(), retry);
        if (row)
            return row;
        if (attempt == kMaxReadRetries)
            rows.RaiseCorrupt("The row " + std::to_string(rowNo) +
                              " changed while the index was built");
    }
}

// Unbinds the values and unpins the row however the row's turn ends.
class TSlotScope {
public:
    TSlotScope(TVODRowsetManager& rows, TVODRowsetRowValues& values, TVODRowsetRow* row)
        : rows_(rows), values_(values), row_(row) {
        values_.SetRow(row_);
    }
    ~TSlotScope() {
        values_.SetRow(nullptr);
        rows_.ReleaseBlock(row_);
    }
    TSlotScope(const TSlotScope&) = delete;
    TSlotScope& operator=(const TSlotScope&) = delete;

private:
    TVODRowsetManager& rows_;
    TVODRowsetRowValues& values_;
    TVODRowsetRow* row_;
};

}  // namespace

bool BuildIndexFromRowFile(TVODRowsetManager& rows, TVODRowsetRowValues& values,
                           TVODTableFileSession& session, TVODIndexBuild& build,
                           const TVODInsertRowKeys& insertKeys) {
    TVODProgressRun progress(session);
    bool going = true;
    int32_t slots = rows.GetBlockCount();
    for (int32_t rowNo = 1; rowNo <= slots && going; ++rowNo) {
        TVODRowsetRow* row = ReadSlot(rows, rowNo);
        TSlotScope scope(rows, values, row);
        if (row->GetStatus() != kRowDeleted) {
            try {
                insertKeys(values, rowNo);
            } catch (const EVODException& e) {
                // A key the index finds corrupt is passed over so that the
                // rest of the index is built; any other failure (files,
                // memory) ends the build, whose caller restores the index
                // file. Text indexes take every word or fail.
                if (build.TextIndex || e.ErrorCode() != voderr::Corrupt)
                    throw;
                if (build.DeleteBadRows) {
                    DeleteRowSlot(rows, row);
                    build.KeysInvalid = true;
                }
            }
        }
        bool answer = session.UpdateProgressPercent(ProgressPercent(rowNo, slots));
        if (build.StopOnCancel)
            going = answer;
    }
    return going;
}

// ---- in-place index operations ---------------------------------------------------------
//
// Each operation first copies the index file to its backup ("restoring"
// puts that copy back, deletes it and reloads every file's header).

namespace {

// Copies the index file to its backup and holds the index file's write
// flag until the change is saved (SaveIndexChange) or undone: a crash in
// between leaves an index file that reads as unfinished, which the next
// open replaces by the backup. A change already under way (a rebuild after
// RemoveIndexForAlter) keeps the backup of its start. A session holding the
// table exclusively keeps its changes in the cache until it saves: they are
// put on disk first, so that the copy is what the session sees.
void BackupIndexFile(TVODTableManager& manager) {
    TVODIndexManager& index = *manager.GetIndexManager();
    if (index.IsWriteFlagHeld())
        return;
    if (index.GetCacheMode() == kCacheExclusive)
        index.SaveHeader(false);
    TVODTableFileBackup(index, manager).MakeBackupFile(false);
    index.HoldWriteFlag(true);
}

// Runs a change of the index file made after its backup (none when not
// backedUp): a change that raises or answers False puts the file back; one
// that answers True marks every header dirty. Answers the change's answer.
template <class Fn>
bool GuardedIndexChange(TVODTableManager& manager, bool backedUp, Fn change) {
    bool done;
    try {
        done = change();
    } catch (...) {
        if (backedUp) {
            try {
                manager.RestoreIndexes();
            } catch (...) {
                // The failure that made the restore necessary propagates.
            }
        }
        throw;
    }
    if (done)
        manager.MarkHeadersDirty();
    else if (backedUp)
        manager.RestoreIndexes();
    return done;
}

// The navigators and key buffers by index number.
using TNavigators = std::vector<std::unique_ptr<TVODIndexNavigator>>;
using TKeyBuffers = std::vector<std::unique_ptr<TVODContainedIndexKeyValues>>;

void EraseIndexStructures(TNavigators& navigators, TKeyBuffers& keys, int32_t indexNo) {
    navigators.erase(navigators.begin() + indexNo);
    keys.erase(keys.begin() + indexNo);
}

// After an index was added or dropped, every navigator follows its index
// to its position.
void RenumberNavigators(TNavigators& navigators) {
    for (size_t i = 0; i < navigators.size(); ++i)
        if (navigators[i])
            navigators[i]->SetIndexNo(static_cast<int32_t>(i));
}

}  // namespace

bool TVODTableManager::BuildIndex(int32_t indexNo, bool stopOnCancel, bool deleteBadRows) {
    TVODIndexBuild build;
    build.StopOnCancel = stopOnCancel;
    build.DeleteBadRows = deleteBadRows;
    build.TextIndex = table_->GetIndexes().Index(indexNo).IsTextIndex();
    TVODRowsetRowValues values(table_->GetColumns(), this);
    bool going = BuildIndexFromRowFile(
        *rowsetManager_, values, *this, build,
        [&](TVODRowsetRowValues& row, int32_t rowNo) { InsertRowKeys(row, rowNo, indexNo); });
    if (build.KeysInvalid)
        KeysInvalid = 1;
    return going;
}

bool TVODTableManager::AddIndex(int32_t indexNo, bool empty) {
    BackupIndexFile(*this);
    return GuardedIndexChange(*this, true, [&] {
        CreateIndexStructures(indexNo);
        RenumberNavigators(indexNavigators_);
        indexManager_->AddIndex(indexNo);
        return empty || BuildIndex(indexNo, true, false);
    });
}

void TVODTableManager::RemoveIndexForAlter(int32_t indexNo) {
    BackupIndexFile(*this);
    GuardedIndexChange(*this, true, [&] {
        indexManager_->EmptyIndex(indexNo);
        // Fresh ones stand in for the freed navigator and key buffer, so
        // that every index keeps its entry until the rebuild.
        EraseIndexStructures(indexNavigators_, keyBuffers_, indexNo);
        CreateIndexStructures(indexNo);
        return true;
    });
}

bool TVODTableManager::RebuildIndex(int32_t indexNo, bool deleteBadRows) {
    BackupIndexFile(*this);
    return GuardedIndexChange(*this, true, [&] {
        EraseIndexStructures(indexNavigators_, keyBuffers_, indexNo);
        CreateIndexStructures(indexNo);
        return BuildIndex(indexNo, false, deleteBadRows);
    });
}

void TVODTableManager::RestoreIndexes() {
    indexChangeSuspended_ = false;
    indexManager_->HoldWriteFlag(false);
    TVODTableFileBackup backup(*indexManager_, *this);
    backup.RestoreBackupFile(false);
    backup.DeleteBackupFile();
    ReloadHeaders();
}

void TVODTableManager::SaveIndexChange() {
    indexChangeSuspended_ = false;
    indexManager_->HoldWriteFlag(false);
    indexManager_->SaveHeader(true);
}

void TVODTableManager::FinishIndexChange() {
    // Only the structure checksum changed in these headers.
    for (TVODTableFileManager* file : FileSet())
        if (file != indexManager_.get())
            file->SaveHeader(true);
    TVODTableFileBackup(*indexManager_, *this).DeleteBackupFile();
}

bool TVODTableManager::DropIndex(int32_t indexNo, bool withBackup) {
    if (withBackup)
        BackupIndexFile(*this);
    return GuardedIndexChange(*this, withBackup, [&] {
        if (!indexManager_->DropIndex(indexNo))
            return false;
        EraseIndexStructures(indexNavigators_, keyBuffers_, indexNo);
        RenumberNavigators(indexNavigators_);
        return true;
    });
}
