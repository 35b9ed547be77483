// When a table's changes become durable and when they are thrown away:
// per change (FlushChanges), with a database transaction (StartTransaction,
// CommitTransaction, RollbackTransaction), or as a bulk update the table
// runs for itself outside any transaction.
//
//   state                 bits 1/2  entered by                 left by
//   autocommit            0/0
//   database transaction  1/0       START TRANSACTION          COMMIT, ROLLBACK
//   bulk update           1/1       BeginBulkUpdate            CommitBulkUpdate,
//                                                              RollbackBulkUpdate
//
// In the two buffered states the files keep their changes in write mode
// (only change counters advance) and KeepOpen is forced on, so the
// manager and its caches survive until the end.
//
// Every save that ends one of them, and every flush in autocommit, is a
// commit under the database's rollback journal: what the saves overwrite
// is recorded first, and removing the journal is the commit point; a save
// that fails rolls the journal back, so the files stay at the last commit.
// A bulk update begun inside a database transaction (a statement there)
// takes a snapshot of the write-buffered files instead, so that a failing
// statement is taken back alone and the transaction goes on.

#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/storage/vodjournal.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Runs fn on every file, going on after a failure; the first failure is
// raised once all have run.
template <class Fn>
void ForEachFile(const TVODTableFileList& files, Fn fn) {
    std::exception_ptr failure;
    for (TVODTableFileManager* file : files) {
        try {
            fn(*file);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Runs each step in turn, going on after a failure; the first failure is
// raised once all have run.
template <class... Steps>
void RunAll(Steps... steps) {
    std::exception_ptr failure;
    auto run = [&failure](auto& step) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    (run(steps), ...);
    if (failure)
        std::rethrow_exception(failure);
}

// Cancels write buffering on every file, ignoring failures: the caller
// reports its own.
void CancelWrites(const TVODTableFileList& files) {
    for (TVODTableFileManager* file : files) {
        try {
            file->CancelWrite();
        } catch (...) {
            // The failure that made the caller cancel is the one reported.
        }
    }
}

// Starts write buffering on every file; where one fails, buffering is
// cancelled on all of them again and the failure raised.
void BeginWrites(const TVODTableFileList& files) {
    try {
        for (TVODTableFileManager* file : files)
            file->BeginWrite();
    } catch (...) {
        CancelWrites(files);
        throw;
    }
}

// Saves the files as one set: what the saves overwrite goes to the journal
// first (in one write for the set, synced when flushing), then each file
// about to be written is flagged, then each is saved. A save cut short
// anywhere leaves flags and the journal that takes them back.
template <class Fn>
void SaveFileSet(TVODJournal* journal, const TVODTableFileList& files, bool flushToDisk, Fn save) {
    if (journal) {
        journal->Begin();
        for (TVODTableFileManager* file : files)
            file->JournalPendingWrites();
        journal->WriteRecords();
        if (flushToDisk)
            journal->Sync();
    }
    for (TVODTableFileManager* file : files)
        file->BeginSave(flushToDisk);
    ForEachFile(files, save);
}

}  // namespace

// ---- flushing ------------------------------------------------------------------------

// ---- the journal -----------------------------------------------------------------------

bool TVODTableManager::RollbackJournal() noexcept {
    TVODJournal* journal = GetJournal();
    if (!journal || !journal->IsActive()) {
        if (journal)
            journal->Rollback();  // nothing written: only ends the transaction
        return false;
    }
    try {
        journal->Rollback();
    } catch (...) {
        // The journal stays on disk for the next open to finish; the
        // failure that made the caller roll back is the one reported.
    }
    return true;
}

void TVODTableManager::DiscardAllCaches() noexcept {
    for (TVODTableFileManager* file : FileSet()) {
        try {
            file->DiscardCache(false);
            file->LoadHeader(false);
        } catch (...) {
            // The caller reports its own failure.
        }
    }
}

void TVODTableManager::FlushChanges(bool toDisk) {
    // The list on the stack: inside a transaction each row's change comes
    // here just to bump the counters.
    const TVODTableFileList files = FileSet();
    try {
        if (InTransaction()) {
            for (TVODTableFileManager* file : files)
                file->BumpChangeCounter();
        } else {
            TVODJournal* journal = GetJournal();
            SaveFileSet(journal, files, toDisk,
                        [toDisk](TVODTableFileManager& file) { file.SaveHeader(toDisk); });
            if (journal)
                journal->Commit(toDisk);
        }
    } catch (...) {
        if (!InTransaction() && RollbackJournal()) {
            DiscardAllCaches();
            throw;
        }
        for (TVODTableFileManager* file : files) {
            try {
                file->ReloadAll();
            } catch (...) {
                // The failed flush is the error reported.
            }
        }
        throw;
    }
}

void TVODTableManager::FlushToDisk() {
    FlushChanges(true);
}

// ---- database transactions -------------------------------------------------------------

void TVODTableManager::StartTransaction(bool openOnly) {
    if (openOnly && !Opened) {
        // A table whose lock readers of related tables hold stays open
        // with it until the transaction ends, as those readers' opens of it
        // would have.
        if (LockHoldCount > 0 && InTransaction())
            OpenForHolds();
        return;
    }
    if (!InTransaction() || InBulkUpdate() || !rowsetManager_)
        return;
    // Joined already (opened inside the transaction, then started again).
    if (rowsetManager_->GetCacheMode() == kCacheWrite)
        return;
    SaveKeepOpen();
    // The journal must see every BLOB the rows point at.
    if (HasBlobFile())
        SettleBlobFile();
    const TVODTableFileList files = FileSet();
    try {
        BeginWrites(files);
    } catch (...) {
        RestoreKeepOpen();
        throw;
    }
    KeepOpen = true;
}

void TVODTableManager::CommitTransaction() {
    statementSnapshot_.reset();
    if (!Opened || !InTransaction() || InBulkUpdate()) {
        ReleaseHeldParentKeys();
        return;
    }
    bool flush = ForceBufferFlush();
    // The database commits the journal once every table is saved.
    RunAll(
        [this, flush] {
            SaveFileSet(GetJournal(), FileSet(), flush,
                        [flush](TVODTableFileManager& file) { file.EndWrite(flush, false); });
        },
        [this] { UnlockCursorRows(nullptr); }, [this] { ReleaseHeldParentKeys(); },
        [this] { RestoreKeepOpen(); });
}

void TVODTableManager::RollbackTransaction() {
    statementSnapshot_.reset();
    if (!Opened || !InTransaction() || InBulkUpdate()) {
        ReleaseHeldParentKeys();
        return;
    }
    RunAll(
        [this] { ForEachFile(FileSet(), [](TVODTableFileManager& file) { file.CancelWrite(); }); },
        [this] { UnlockCursorRows(nullptr); }, [this] { ReleaseHeldParentKeys(); },
        [this] { RestoreKeepOpen(); });
}

// ---- statement images -------------------------------------------------------------------

std::shared_ptr<const TVODTableManager::TFileImages> TVODTableManager::TakeFileImages() {
    // The images must cover every BLOB the rows point at.
    if (HasBlobFile())
        SettleBlobFile();
    auto images = std::make_shared<TFileImages>();
    for (TVODTableFileManager* file : FileSet())
        images->push_back(file->TakeSnapshot());
    return images;
}

void TVODTableManager::RestoreFileImages(const TFileImages& images) {
    std::vector<TVODTableFileManager*> files = FileSet();
    for (size_t i = 0; i < files.size() && i < images.size(); ++i)
        files[i]->RestoreSnapshot(*images[i]);
}

// ---- bulk updates ----------------------------------------------------------------------

void TVODTableManager::BeginBulkUpdate() {
    if (HasBlobFile() && rowsetManager_)
        SettleBlobFile();
    // Inside a database transaction the bulk work joins it; what the files
    // hold so far is kept, so that the work can be taken back alone.
    if (InTransaction()) {
        if (!InBulkUpdate() && Opened && rowsetManager_) {
            statementSnapshot_ = TakeFileImages();
            // The statements around this one take it back too when they fail.
            DatabaseManager().GetTableManagers().NoteStatementWrite(*this, statementSnapshot_);
        }
        BeginStatementParentKeys();
        return;
    }
    SaveKeepOpen();
    try {
        LockObject(vodlock::Transaction);
    } catch (...) {
        RestoreKeepOpen();
        throw;
    }
    table_->SetTransactionStarted();
    table_->SetInTransaction();
    const TVODTableFileList files = FileSet();
    try {
        BeginWrites(files);
    } catch (...) {
        RestoreKeepOpen();
        table_->ClearInTransaction();
        table_->ClearTransactionStarted();
        try {
            UnlockObject(vodlock::Transaction);
        } catch (...) {
            // The failed start is the error reported.
        }
        throw;
    }
    KeepOpen = true;
    BeginStatementParentKeys();
}

void TVODTableManager::BeginStatementParentKeys() {
    // A trigger of the table may change a parent row in this session, which
    // a parent key still locked for the statement would refuse.
    statementParentKeys_ = !HasTriggers();
    parentKeyHits_.clear();
}

void TVODTableManager::FlushBulkUpdate() {
    if (!InBulkUpdate())
        return;
    {
        TVODLockScope write(*this, vodlock::Write);
        bool flush = ForceBufferFlush();
        TVODJournal* journal = GetJournal();
        try {
            SaveFileSet(journal, FileSet(), flush, [flush](TVODTableFileManager& file) {
                file.SaveHeader(flush);
                file.TrimCache(false);
            });
            if (journal)
                journal->Commit(flush);
        } catch (...) {
            if (RollbackJournal())
                DiscardAllCaches();
            throw;
        }
    }
    UnlockCursorRows(nullptr);
}

void TVODTableManager::EndBulkUpdate() {
    std::exception_ptr failure;
    try {
        UnlockCursorRows(nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    RestoreKeepOpen();
    table_->ClearInTransaction();
    table_->ClearTransactionStarted();
    try {
        UnlockObject(vodlock::Transaction);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TVODTableManager::CommitBulkUpdate() {
    if (!InBulkUpdate()) {
        // The statement's work stays with the transaction, and so do the
        // parent rows it locked.
        try {
            EndStatementParentKeys(true);
        } catch (...) {
            RollbackBulkUpdate();
            throw;
        }
        statementSnapshot_.reset();
        return;
    }
    // The parent rows that the new rows name stay locked until the rows are
    // committed: released sooner, another session could delete a parent
    // while its check of referencing rows cannot see them yet.
    RunAll(
        [this] {
            try {
                TVODLockScope write(*this, vodlock::Write);
                bool flush = ForceBufferFlush();
                TVODJournal* journal = GetJournal();
                SaveFileSet(journal, FileSet(), flush,
                            [flush](TVODTableFileManager& file) { file.EndWrite(flush, true); });
                if (journal)
                    journal->Commit(flush);
            } catch (...) {
                // What was written goes back through the journal and what
                // was not is discarded: the table goes back to its last
                // commit rather than keep changes no commit covers.
                bool restored = RollbackJournal();
                CancelWrites(FileSet());
                if (restored)
                    DiscardAllCaches();
                throw;
            }
        },
        [this] { EndStatementParentKeys(true); }, [this] { EndBulkUpdate(); });
}

void TVODTableManager::RollbackBulkUpdate() {
    if (!InBulkUpdate()) {
        EndStatementParentKeysQuietly();
        // A statement inside a transaction: its files go back to the
        // snapshot its start took, the transaction's earlier work stays.
        if (!statementSnapshot_)
            return;
        std::shared_ptr<const TFileImages> snapshot = std::move(statementSnapshot_);
        statementSnapshot_.reset();
        RestoreFileImages(*snapshot);
        return;
    }
    RunAll(
        [this] {
            bool restored = RollbackJournal();
            ForEachFile(FileSet(), [](TVODTableFileManager& file) { file.CancelWrite(); });
            if (restored)
                DiscardAllCaches();
        },
        [this] { EndStatementParentKeysQuietly(); }, [this] { EndBulkUpdate(); });
}

void TVODTableManager::EndStatementParentKeysQuietly() noexcept {
    try {
        EndStatementParentKeys(false);
    } catch (...) {
        // Taking the statement back is what matters here.
    }
}
