#pragma once
// TVODViewManager is the run-time manager of one view of an open database.
// It keeps the view's query prepared (a TVODViewQuery that statement
// execution provides) and forwards every storage operation to the table
// manager that serves the query's result: for an updatable view the base
// table's own manager, so a change through the view changes the base
// table; for any other view the manager of the query's temporary result
// table, whose cursors are read-only.
//
// A cursor opened through the view holds one reference to the view
// manager, given up when the cursor is freed; the view's rows are computed
// when a cursor opens, and a read-only result is built again when a table
// it reads has changed.

#include <memory>
#include <string>

#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/storage/vodrowfile.h"

class TVODView;
class TVODViewManager;

// The prepared query of a view, as the view manager drives it. Statement
// execution implements it (its view query manager).
class TVODViewQuery {
public:
    virtual ~TVODViewQuery() = default;
    // Prepares the query and makes its result: a live one on the base
    // table for an updatable view, else a result table.
    virtual void PrepareView() = 0;
    // The table manager that serves the result; null before PrepareView.
    virtual TVODVirtualTableManager* GetResultTableManager() = 0;
    // Whether the result is live on the base table.
    virtual bool IsLive() const = 0;
    // Runs the query (building a result table where it must) and opens a
    // cursor on its result that holds a reference to the view manager: the
    // one its caller holds, which the cursor takes over.
    virtual std::unique_ptr<TVODCursor> OpenViewCursor(const std::string& name, bool readOnly,
                                                       bool indexed) = 0;
    // Closes the result table (kept for the next open).
    virtual void CloseResultTable() = 0;
    // A result table is built again when a table the query reads changed;
    // True when it was.
    virtual bool RefreshResult() = 0;
    // False only when no table the query reads can have changed.
    virtual bool SourcesMayHaveChanged() = 0;
};

class TVODViewManager : public TVODVirtualTableManager {
public:
    TVODViewManager(TVODEvalDatabaseManager& databaseManager, TVODView& view);
    ~TVODViewManager() override;

    TVODView& View() const { return *view_; }
    TVODViewQuery* QueryManager() const { return query_.get(); }
    // The manager that serves the view's rows; null while unprepared.
    TVODVirtualTableManager* BaseTableManager() const { return base_; }

    // ---- schema object manager -------------------------------------------
    void OpenObject() override;
    void PrepareObject() override;
    void UnprepareObject() override;
    void CloseObject() override;

    // ---- cursors -----------------------------------------------------------
    // Exclusive does not apply to a view. A view that is not updatable
    // answers read-only cursors.
    std::unique_ptr<TVODCursor> CreateCursor(const std::string& name, bool readOnly, bool exclusive,
                                             bool indexed) override;

    // ---- forwarded to the base table manager -------------------------------
    TVODRowsetManager* GetRowsetManager() override { return Base().GetRowsetManager(); }
    TVODIndexManager* GetIndexManager() override { return Base().GetIndexManager(); }
    TVODBlobManager* GetBlobManager() override { return Base().GetBlobManager(); }
    TVODPublishedUpdatesManager* GetPublishedUpdatesManager() override {
        return Base().GetPublishedUpdatesManager();
    }
    int32_t GetRowCount() override { return Base().GetRowCount(); }
    int32_t GetRowSlotCount() override { return Base().GetRowSlotCount(); }
    int32_t GetRowSize() override { return Base().GetRowSize(); }
    int32_t GetChangeCounter() override { return Base().GetChangeCounter(); }
    int32_t GetRowCacheCapacity() override { return Base().GetRowCacheCapacity(); }
    bool IsEncrypted() override { return Base().IsEncrypted(); }
    // The columns and indexes of the table that serves the rows, not the
    // view's own column list.
    TVODColumns& GetColumns() override { return Base().GetColumns(); }
    TVODIndexes& GetIndexes() override { return Base().GetIndexes(); }
    void PerformInsert(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                       int32_t& updateCount, bool copying) override {
        Base().PerformInsert(newRow, rowNo, version, updateCount, copying);
    }
    void PerformUpdate(TVODRowValues& newRow, int32_t rowNo, int32_t version,
                       int32_t& updateCount) override {
        Base().PerformUpdate(newRow, rowNo, version, updateCount);
    }
    void PerformDelete(TVODRowValues& row, int32_t rowNo, int32_t version,
                       int32_t& updateCount) override {
        Base().PerformDelete(row, rowNo, version, updateCount);
    }
    // A result table is built again first when its sources changed.
    bool DetectChanges(bool refresh) override;
    bool MayHaveChanged() override;
    void BeginBulkUpdate() override { Base().BeginBulkUpdate(); }
    void FlushBulkUpdate() override { Base().FlushBulkUpdate(); }
    void CommitBulkUpdate() override { Base().CommitBulkUpdate(); }
    void RollbackBulkUpdate() override { Base().RollbackBulkUpdate(); }
    void FlushToDisk() override { Base().FlushToDisk(); }
    void CheckRowUnchanged(int32_t rowNo, int32_t version, int32_t updateCount, bool skipModified,
                           bool forceModified) override {
        Base().CheckRowUnchanged(rowNo, version, updateCount, skipModified, forceModified);
    }
    bool LockRow(TVODCursor* cursor, int32_t rowNo, int32_t version, int32_t updateCount,
                 bool skipModified, bool forceModified, bool keepInTransaction) override {
        return Base().LockRow(cursor, rowNo, version, updateCount, skipModified, forceModified,
                              keepInTransaction);
    }
    void CheckRowVisible(int32_t rowNo, int32_t foundRowNo) override {
        Base().CheckRowVisible(rowNo, foundRowNo);
    }
    void UnlockRow(int32_t rowNo) override { Base().UnlockRow(rowNo); }
    void UnlockCursorRows(TVODCursor* cursor) override { Base().UnlockCursorRows(cursor); }
    std::unique_ptr<TVODRowsetRow> NewRowBuffer() override { return Base().NewRowBuffer(); }
    TVODRowsetRow* ReadRow(int32_t rowNo, bool readAhead) override {
        return Base().ReadRow(rowNo, readAhead);
    }
    void ReleaseRow(TVODRowsetRow* buffer) override { Base().ReleaseRow(buffer); }
    bool AddIndex(int32_t indexNo, bool empty) override { return Base().AddIndex(indexNo, empty); }
    void RemoveIndexForAlter(int32_t indexNo) override { Base().RemoveIndexForAlter(indexNo); }
    bool RebuildIndex(int32_t indexNo, bool deleteBadRows) override {
        return Base().RebuildIndex(indexNo, deleteBadRows);
    }
    void RestoreIndexes() override { Base().RestoreIndexes(); }
    bool DropIndex(int32_t indexNo, bool withBackup) override {
        return Base().DropIndex(indexNo, withBackup);
    }
    bool EmptyTable(bool ignoreConstraints) override {
        return TVODVirtualTableManager::EmptyTable(ignoreConstraints) &&
               Base().EmptyTable(ignoreConstraints);
    }
    void ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                  bool compressed) override {
        Base().ReadBlob(rowVersion, block, stream, compressed);
    }
    void WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override {
        Base().WriteBlob(rowVersion, block, size, compressionLevel, stream);
    }

private:
    // The base table manager; 902 while the view is not prepared.
    TVODVirtualTableManager& Base();

    TVODView* view_;
    std::unique_ptr<TVODViewQuery> query_;
    TVODVirtualTableManager* base_ = nullptr;
};
