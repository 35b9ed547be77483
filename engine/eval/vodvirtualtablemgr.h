#pragma once
// TVODVirtualTableManager is the common base of the run-time managers of
// base tables and views. It fixes the protocol by which cursors, statements
// and update loads change rows:
//   - the read-only check (403) and the privilege check of the session;
//   - securing the row: under optimistic record locking the row is locked
//     for the change and released afterwards, under pessimistic locking (the
//     cursor locked it when editing began) the row is checked unchanged;
//   - the trigger lists of the operation around the storage-level change
//     (PerformInsert, PerformUpdate, PerformDelete), with the retry and
//     abort controls of trigger bodies;
// and it creates the cursors that datasets and statements open on the
// object, through the execution factory of the session.
//
// Trigger bodies run as the System user under a context of their own; the
// firing lives in vodtriggerfire.cpp.
//
// Rows are addressed by three numbers that every change passes along: the
// physical row number (1-based slot of the row file), the Version stamped
// at insert (a reused slot gets another) and the UpdateCount the storage
// layer advances at every change of the slot.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/eval/vodschemamgr.h"
#include "engine/foundation/vodcommon.h"

class TVODBlobManager;
class TVODColumns;
class TVODCursor;
class TVODIndexManager;
class TVODIndexes;
class TVODMemoryStream;
class TVODPublishedUpdatesManager;
class TVODRowValues;
class TVODRowsetManager;
class TVODRowsetRow;
class TVODRowsetRowValues;
class TVODTableManager;
class TVODTrigger;
class TVODVirtualTable;
class EVODException;
class TVODVirtualTableManager;

// The row operations whose trigger lists a change walks.
namespace vodrowop {
inline constexpr int32_t Insert = 0;
inline constexpr int32_t Update = 1;
inline constexpr int32_t Delete = 2;
inline constexpr int32_t LoadUpdate = 3;
}  // namespace vodrowop

// Record-lock protocols of a session.
inline constexpr int32_t kRecordLockPessimistic = 0;
inline constexpr int32_t kRecordLockOptimistic = 1;

// The row image the triggers of an update or delete see as OldRow.
class TVODTriggerState {
public:
    TVODTriggerState(TVODVirtualTableManager& manager);
    ~TVODTriggerState();
    TVODTriggerState(const TVODTriggerState&) = delete;
    TVODTriggerState& operator=(const TVODTriggerState&) = delete;

    TVODVirtualTableManager& Manager;
    std::unique_ptr<TVODRowsetRow> OldRowBuffer;
    std::unique_ptr<TVODRowsetRowValues> OldRow;
    TVODRowsetRow* CurrentRowBuffer = nullptr;
    std::unique_ptr<TVODRowsetRowValues> CurrentRow;
};

// Holds an object lock of a manager for a scope: the lock is released at
// the end only when the scope took it (a lock the session held already
// stays; a transaction lock, which is counted, is always counted down). A
// failing release is reported unless the scope ends by an error.
class TVODLockScope {
public:
    TVODLockScope(TVODSchemaObjectManager& manager, int32_t lockType);
    ~TVODLockScope() noexcept(false);
    TVODLockScope(const TVODLockScope&) = delete;
    TVODLockScope& operator=(const TVODLockScope&) = delete;

    bool Taken() const { return taken_; }
    // Releases now (when taken) instead of at the end.
    void Release();
    // Hands a lock taken to the caller: the end of the scope leaves it held.
    void Keep() { taken_ = false; }

private:
    TVODSchemaObjectManager& manager_;
    int32_t lockType_;
    bool taken_;
    int uncaught_;
};

class TVODLockManager;
class TVODLockableObject;

// The write lock a change of the object's files made at once needs
// (TVODLockManager::LockWriteForChange), for the scope's life.
class TVODChangeWriteScope {
public:
    explicit TVODChangeWriteScope(TVODSchemaObjectManager& manager);
    ~TVODChangeWriteScope() noexcept(false);
    TVODChangeWriteScope(const TVODChangeWriteScope&) = delete;
    TVODChangeWriteScope& operator=(const TVODChangeWriteScope&) = delete;

private:
    TVODLockManager& locks_;
    TVODLockableObject* held_;
    int uncaught_;
};

class TVODVirtualTableManager : public TVODSchemaObjectManager {
public:
    TVODVirtualTableManager(TVODEvalDatabaseManager& databaseManager,
                            TVODVirtualTable& virtualTable);
    ~TVODVirtualTableManager() override;

    // ---- cursors ---------------------------------------------------------
    // A new cursor on the object through the session's execution factory:
    // indexed, its active index is the primary key; read-only when asked or
    // when the table is. A failure leaves nothing behind.
    virtual std::unique_ptr<TVODCursor> CreateCursor(const std::string& name, bool readOnly,
                                                     bool exclusive, bool indexed);
    // CreateCursor for a statement's own row source on a stored table (a
    // FROM item of a query): the cursor shares the table's column and index
    // definitions instead of copying them. It changes neither, and while it
    // lives the table stays open under the session's shared lock, which
    // keeps every ALTER, index change and DROP of the table (this
    // session's or another's) away from them. Any other manager (a view's)
    // makes a cursor of copies as CreateCursor does.
    std::unique_ptr<TVODCursor> CreateSourceCursor(const std::string& name, bool readOnly,
                                                   bool exclusive, bool indexed);

    // ---- storage (implemented by the table manager) ------------------------
    virtual TVODRowsetManager* GetRowsetManager() = 0;
    virtual TVODIndexManager* GetIndexManager() = 0;
    virtual TVODBlobManager* GetBlobManager() = 0;
    virtual TVODPublishedUpdatesManager* GetPublishedUpdatesManager() = 0;
    virtual int32_t GetRowCount() = 0;
    virtual int32_t GetRowSlotCount() = 0;
    virtual int32_t GetRowSize() = 0;
    virtual int32_t GetChangeCounter() = 0;
    virtual int32_t GetRowCacheCapacity() = 0;
    virtual bool IsEncrypted() = 0;
    virtual TVODColumns& GetColumns() = 0;
    virtual TVODIndexes& GetIndexes() = 0;
    // Whether the cursor being made may share GetColumns and GetIndexes
    // instead of copying them (TVODCursor::ShareDefinitions says when).
    virtual bool LendsDefinitions() const { return lendingToSource_; }
    // The manager as a stored table's, or null (a view, a query's result):
    // hot paths ask this instead of casting.
    virtual TVODTableManager* AsStoredTable() { return nullptr; }

    // ---- triggers ----------------------------------------------------------
    virtual void PrepareTriggers();
    virtual void UnprepareTriggers();

    // ---- errors ------------------------------------------------------------
    // 1005 "Cannot lock the row in the %s %s" and the rest; the object's
    // type name and name fill the placeholders.
    [[noreturn]] virtual void RaiseCannotLockRow();
    [[noreturn]] virtual void RaiseCannotUnlockRow();
    [[noreturn]] virtual void RaiseRowDeleted();
    [[noreturn]] virtual void RaiseRowModified();
    [[noreturn]] virtual void RaiseRowNotVisible();
    // 403 "The %s %s is read-only and this operation cannot be performed (%s)".
    [[noreturn]] virtual void RaiseReadOnly(const std::string& operation);

    // ---- row changes at the storage level ----------------------------------
    virtual void AssignDefaults(TVODRowValues& row) {}
    virtual void PerformInsert(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                               int32_t& updateCount, bool copying) = 0;
    // An insert's arguments, which its change's function object reaches
    // through one pointer: kept in place, with no allocation per row.
    struct TInsertArgs {
        TVODRowValues& Row;
        int32_t& RowNo;
        int32_t& Version;
        int32_t& UpdateCount;
        bool Copying;
    };
    virtual void PerformUpdate(TVODRowValues& newRow, int32_t rowNo, int32_t version,
                               int32_t& updateCount) = 0;
    virtual void PerformDelete(TVODRowValues& row, int32_t rowNo, int32_t version,
                               int32_t& updateCount) = 0;

    // ---- change detection, bulk updates, flushing --------------------------
    virtual bool DetectChanges(bool refresh) = 0;
    // A look for another session's or process's commit that takes no lock
    // and no system call: False only when the table's files certainly did
    // not change since this session last read their headers, so that the
    // full DetectChanges runs only after something moved.
    virtual bool MayHaveChanged() = 0;
    // A read stretch is an operation that only reads and gives the read
    // lock back when it ends, however it ends: while one runs, the read
    // lock that a read from the table's files takes on a cache miss, with
    // its look for other writers' commits, stays held for the reads after
    // it instead of a lock round trip per read. No commit
    // of another session or process falls inside the stretch, as commits
    // wait for the read lock; the first read of the next operation looks
    // for them again.
    void BeginReadStretch() { ++readStretches_; }
    void EndReadStretch() { --readStretches_; }
    bool InReadStretch() const { return readStretches_ > 0; }
    virtual void BeginBulkUpdate() = 0;
    virtual void FlushBulkUpdate() = 0;
    virtual void CommitBulkUpdate() = 0;
    virtual void RollbackBulkUpdate() = 0;
    virtual void FlushToDisk() = 0;

    // ---- row locks ---------------------------------------------------------
    virtual void CheckRowUnchanged(int32_t rowNo, int32_t version, int32_t updateCount,
                                   bool skipModified, bool forceModified) = 0;
    // True when the row was locked now (False: this cursor held it already).
    virtual bool LockRow(TVODCursor* cursor, int32_t rowNo, int32_t version, int32_t updateCount,
                         bool skipModified, bool forceModified, bool keepInTransaction) = 0;
    virtual void CheckRowVisible(int32_t rowNo, int32_t foundRowNo) = 0;
    virtual void UnlockRow(int32_t rowNo) = 0;
    // Null: every cursor.
    virtual void UnlockCursorRows(TVODCursor* cursor) = 0;

    // ---- row buffers -------------------------------------------------------
    virtual std::unique_ptr<TVODRowsetRow> NewRowBuffer() = 0;
    // The pinned buffer of a stored row; ReleaseRow unpins it.
    virtual TVODRowsetRow* ReadRow(int32_t rowNo, bool readAhead) = 0;
    virtual void ReleaseRow(TVODRowsetRow* buffer) = 0;

    // ---- indexes in place --------------------------------------------------
    virtual bool AddIndex(int32_t indexNo, bool empty) = 0;
    virtual void RemoveIndexForAlter(int32_t indexNo) = 0;
    virtual bool RebuildIndex(int32_t indexNo, bool deleteBadRows) = 0;
    virtual void RestoreIndexes() = 0;
    virtual bool DropIndex(int32_t indexNo, bool withBackup) = 0;
    // Answers the progress continue flag; True in the base.
    virtual bool EmptyTable(bool ignoreConstraints) { return true; }

    // ---- BLOBs -------------------------------------------------------------
    // The contents of the chain starting at block (of the row stamped with
    // rowVersion) into stream, inflated when compressed.
    virtual void ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                          bool compressed) = 0;
    // Writes stream as the row's BLOB, deflated at compressionLevel when
    // above 0, reusing the chain starting at block; answers the chain's new
    // first block and the stored size.
    virtual void WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size,
                           int32_t compressionLevel, TVODMemoryStream& stream) = 0;

    // ---- the change protocol -----------------------------------------------
    // 403 for a read-only table that is no system object.
    void CheckNotReadOnly(const std::string& operation);
    // Each answers True when the storage operation ran (False for an update
    // without modified values).
    bool InsertRow(TVODRowValues& newRow, int32_t& rowNo, int32_t& version, int32_t& updateCount,
                   bool copying);
    // Appends newRow at the end of a table that one bulk update fills and
    // that no other session reads while it fills (a query's result): the
    // row and its keys are written as InsertRow writes them, without the
    // per-row protocol such a table does not need (triggers, checks,
    // defaults, locks, the flush of each row). False, with nothing done,
    // for a table that needs that protocol: the caller inserts instead.
    virtual bool AppendInBulk(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                              int32_t& updateCount) {
        (void)newRow, (void)rowNo, (void)version, (void)updateCount;
        return false;
    }
    bool UpdateRow(TVODCursor* cursor, TVODRowValues& newRow, int32_t rowNo, int32_t version,
                   int32_t& updateCount);
    bool DeleteRow(TVODCursor* cursor, TVODRowValues& row, int32_t rowNo, int32_t version,
                   int32_t& updateCount);
    // The old-row image of the innermost update or delete: the stored row's
    // values of the columns some trigger reads through OldRow or names in
    // UPDATE OF, NULL elsewhere; nothing for a table without triggers.
    void PushTriggerState(int32_t rowNo);
    void PopTriggerState();

    // ---- trigger firing (operation: vodrowop) -------------------------------
    // Each runs the enabled triggers of its list in order as System; BEFORE
    // and AFTER stop at the first that aborts, ERROR at the first that
    // aborts or retries and answers whether any body ran.
    void FireBeforeTriggers(TVODRowValues* oldRow, TVODRowValues* newRow, bool& abort,
                            int32_t operation, int32_t kind);
    void FireAfterTriggers(TVODRowValues* oldRow, TVODRowValues* newRow, bool& abort,
                           int32_t operation, int32_t kind);
    bool FireErrorTriggers(const EVODException& error, TVODRowValues* oldRow, bool& abort,
                           bool& retry, int32_t operation, int32_t kind, TVODRowValues* newRow);
    // Answers whether the trigger's condition held and its body ran.
    bool FireTrigger(TVODTrigger& trigger, int32_t operation, bool& abort, bool& retry,
                     const EVODException* error, TVODRowValues* newRow, TVODRowValues* oldRow);

    TVODVirtualTable& VirtualTable() const { return *virtualTable_; }
    TVODTriggerState* CurrentTriggerState() const { return currentTriggerState_.get(); }

protected:
    // The storage change of InsertRow, UpdateRow or DeleteRow (kind, a
    // vodrowop) inside the trigger protocol: BEFORE triggers, the change,
    // AFTER triggers, and ERROR triggers that may take an engine error over
    // and ask for another round. Answers whether the change ran.
    bool RunChange(int32_t kind, TVODRowValues* newRow, const std::function<void()>& perform);
    // RunChange for the existing row rowNo, with its trigger state pushed;
    // the row is unlocked afterwards where locked.
    bool RunRowChange(int32_t kind, int32_t rowNo, bool locked, TVODRowValues* newRow,
                      const std::function<void()>& perform);
    // The session settings the change protocol and the table read.
    bool KeepTablesOpenSetting();
    int32_t RecordLockProtocol();
    int32_t RecordLockRetryCount();
    int32_t RecordLockWaitTime();
    bool RecordChangeDetection();
    bool ForceBufferFlush();
    // Whether the object has any trigger (the lists of every kind).
    bool HasTriggers() const;
    // The type name and name of the object, for messages.
    std::string ObjectTypeName() const;
    std::string ObjectName() const;

    // Created by the subclass when the object opens, freed when it closes.
    std::unique_ptr<TVODObjectStack<TVODTriggerState>> TriggerStateStack;

private:
    TVODVirtualTable* virtualTable_;
    std::unique_ptr<TVODTriggerState> currentTriggerState_;
    // Read stretches running (they nest).
    int32_t readStretches_ = 0;
    // True only while CreateSourceCursor makes a cursor.
    bool lendingToSource_ = false;
};
