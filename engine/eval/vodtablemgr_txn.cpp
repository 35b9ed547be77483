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

#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Runs fn on every file, going on after a failure; the first failure is
// raised once all have run.
template <class Fn>
void ForEachFile(const std::vector<TVODTableFileManager*>& files, Fn fn) {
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
void CancelWrites(const std::vector<TVODTableFileManager*>& files) {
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
void BeginWrites(const std::vector<TVODTableFileManager*>& files) {
    try {
        for (TVODTableFileManager* file : files)
            file->BeginWrite();
    } catch (...) {
        CancelWrites(files);
        throw;
    }
}

// Saves the files as one set: each file about to be written is flagged
// first, then each is saved, so a save cut short anywhere leaves a flag that
// makes the table refuse to open rather than open with the files out of step.
template <class Fn>
void SaveFileSet(const std::vector<TVODTableFileManager*>& files, bool flushToDisk, Fn save) {
    for (TVODTableFileManager* file : files)
        file->BeginSave(flushToDisk);
    ForEachFile(files, save);
}

}  // namespace

// ---- flushing ------------------------------------------------------------------------

void TVODTableManager::FlushChanges(bool toDisk) {
    std::vector<TVODTableFileManager*> files = FileSet();
    try {
        if (InTransaction()) {
            for (TVODTableFileManager* file : files)
                file->BumpChangeCounter();
        } else {
            SaveFileSet(files, toDisk,
                        [toDisk](TVODTableFileManager& file) { file.SaveHeader(toDisk); });
        }
    } catch (...) {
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
    if (openOnly && !Opened)
        return;
    if (!InTransaction() || InBulkUpdate() || !rowsetManager_)
        return;
    // Joined already (opened inside the transaction, then started again).
    if (rowsetManager_->GetCacheMode() == kCacheWrite)
        return;
    SaveKeepOpen();
    std::vector<TVODTableFileManager*> files = FileSet();
    try {
        BeginWrites(files);
    } catch (...) {
        RestoreKeepOpen();
        throw;
    }
    KeepOpen = true;
}

void TVODTableManager::CommitTransaction() {
    if (!Opened || !InTransaction() || InBulkUpdate())
        return;
    bool flush = ForceBufferFlush();
    RunAll(
        [this, flush] {
            SaveFileSet(FileSet(), flush,
                        [flush](TVODTableFileManager& file) { file.EndWrite(flush, false); });
        },
        [this] { UnlockCursorRows(nullptr); }, [this] { RestoreKeepOpen(); });
}

void TVODTableManager::RollbackTransaction() {
    if (!Opened || !InTransaction() || InBulkUpdate())
        return;
    RunAll(
        [this] { ForEachFile(FileSet(), [](TVODTableFileManager& file) { file.CancelWrite(); }); },
        [this] { UnlockCursorRows(nullptr); }, [this] { RestoreKeepOpen(); });
}

// ---- bulk updates ----------------------------------------------------------------------

void TVODTableManager::BeginBulkUpdate() {
    // Inside a database transaction the bulk work simply joins it.
    if (InTransaction())
        return;
    SaveKeepOpen();
    try {
        LockObject(vodlock::Transaction);
    } catch (...) {
        RestoreKeepOpen();
        throw;
    }
    table_->SetTransactionStarted();
    table_->SetInTransaction();
    std::vector<TVODTableFileManager*> files = FileSet();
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
}

void TVODTableManager::FlushBulkUpdate() {
    if (!InBulkUpdate())
        return;
    {
        TVODLockScope write(*this, vodlock::Write);
        bool flush = ForceBufferFlush();
        SaveFileSet(FileSet(), flush, [flush](TVODTableFileManager& file) {
            file.SaveHeader(flush);
            file.TrimCache(false);
        });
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
    if (!InBulkUpdate())
        return;
    RunAll(
        [this] {
            try {
                TVODLockScope write(*this, vodlock::Write);
                bool flush = ForceBufferFlush();
                SaveFileSet(FileSet(), flush,
                            [flush](TVODTableFileManager& file) { file.EndWrite(flush, true); });
            } catch (...) {
                // What was not written is discarded: the table goes back to
                // what is on disk rather than keep changes no commit covers.
                CancelWrites(FileSet());
                throw;
            }
        },
        [this] { EndBulkUpdate(); });
}

void TVODTableManager::RollbackBulkUpdate() {
    if (!InBulkUpdate())
        return;
    RunAll(
        [this] { ForEachFile(FileSet(), [](TVODTableFileManager& file) { file.CancelWrite(); }); },
        [this] { EndBulkUpdate(); });
}
