#pragma once
// TVODLocalCursor is the cursor over one open table of a local database: a
// base table, a query's result table, or the base table under a view. It
// walks the table's rows in physical order (TVODIndexedLocalCursor walks an
// index), shows only the rows its filters let through, reads and changes
// rows through the table manager, holds row locks, notices changes made by
// other sessions and finds its place again, and locates rows.
//
// Filters: the cursor's row bitmap is the intersection of the bitmaps of
// every active filter of every filter level (one level per view layer; the
// last level belongs to the cursor's user). The levels and their filters
// (TVODFilterLevels, vodlocalfilter.h) reach the cursor and its table
// through TVODFilterCursor, which the cursor implements; the cursor wraps
// each filter operation with its table-change check, its repositioning,
// its error logging and the release of the read lock.
//
// Every operation with an operation code (kCursorOp*) logs its failure
// through the session with that code and raises it again. Every
// positioning and filter operation ends, also when it fails, by releasing
// the table's read lock, which the storage layer takes while it reads. A
// Retry from storage (the table changed while it was read) never escapes:
// the operation runs the table-change check and repeats.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/catalog/vodcursor.h"
#include "engine/exec/vodlocalfilter.h"
#include "engine/exec/vodnavigators.h"
#include "engine/foundation/vodbitmap.h"
#include "engine/sql/vodexpr_catalog_view.h"

class TVODCachedUpdates;
class TVODEvaluatorContext;
class TVODExprToken;
class TVODLocalExprEvaluator;
class TVODQueryFilter;
class TVODRangeFilter;
class TVODStream;
class TVODTableManager;
struct TVODTextFileOptions;
class TVODVirtualTableManager;

// Log operation codes of cursor operations.
namespace vodcursorop {
inline constexpr int32_t Refresh = 180;
inline constexpr int32_t Flush = 181;
inline constexpr int32_t Empty = 183;
inline constexpr int32_t Free = 184;
inline constexpr int32_t ReadBlob = 190;
inline constexpr int32_t WriteBlob = 191;
inline constexpr int32_t SetActiveIndex = 200;
inline constexpr int32_t First = 210;
inline constexpr int32_t Last = 211;
inline constexpr int32_t Next = 212;
inline constexpr int32_t Prior = 213;
inline constexpr int32_t SetToSequenceNo = 214;
inline constexpr int32_t SetToRowID = 215;
inline constexpr int32_t SetToRowValues = 216;
inline constexpr int32_t SetToBookmark = 217;
inline constexpr int32_t Locate = 218;
inline constexpr int32_t FindKey = 219;
inline constexpr int32_t SetRange = 220;
inline constexpr int32_t CancelRange = 221;
inline constexpr int32_t CreateFilter = 222;
inline constexpr int32_t DropFilter = 223;
inline constexpr int32_t ActivateFilter = 224;
inline constexpr int32_t DeactivateFilter = 225;
inline constexpr int32_t SetSequenceRange = 226;
inline constexpr int32_t CancelSequenceRange = 227;
inline constexpr int32_t LockRow = 230;
inline constexpr int32_t UnlockRow = 231;
inline constexpr int32_t UnlockAllRows = 232;
inline constexpr int32_t InitializeRow = 233;
inline constexpr int32_t GetCurrentRow = 234;
inline constexpr int32_t InsertRow = 235;
inline constexpr int32_t UpdateRow = 236;
inline constexpr int32_t DeleteRow = 237;
inline constexpr int32_t CancelRow = 238;
inline constexpr int32_t LoadFromStream = 240;
inline constexpr int32_t SaveToStream = 241;
inline constexpr int32_t StartCachedUpdates = 242;
inline constexpr int32_t ApplyCachedUpdates = 243;
inline constexpr int32_t CancelCachedUpdates = 244;
}  // namespace vodcursorop

// What a cursor asks of the query whose sensitive result it is; the query
// manager implements it.
class TVODCursorQueryLink {
public:
    virtual ~TVODCursorQueryLink() = default;
    // Whether the query's row sources exist yet.
    virtual bool HasSourcesSetUp() = 0;
    // The row of the query's first source takes the cursor row's values.
    virtual void AssignFirstSourceRow(const TVODCursorRow& row) = 0;
    // Runs the query's refresh step; True when it reports a change.
    virtual bool ExecuteQueryStep() = 0;
    // The cursor goes away or links another query.
    virtual void DetachCursor() = 0;
};

// The key that Locate and FindKey confine the index walk to while they
// search.
struct TVODKeyConstraint {
    bool Active = false;
    int32_t IndexNo = -1;
    std::unique_ptr<TVODContainedIndexKeyValues> KeyValues;
    int32_t PartialLength = 0;
    bool NoCase = false;
};

class TVODLocalCursor : public TVODCursor, public TVODFilterCursor {
public:
    // Who frees the cursor: its session's and database's cursor tables when
    // its owner did not (Session), or the table manager that keeps it for
    // its own use alone (Manager), which is never registered.
    enum class TOwner { Session, Manager };

    // Registers the cursor with the session and the database (a Session
    // cursor), copies the table's columns and indexes, makes the
    // navigators, key values and row bitmap and pushes the first filter
    // level. Holds one open reference to the table manager, given up by
    // FreeCursor (or Suspend).
    TVODLocalCursor(TVODVirtualTableManager* tableManager, bool exclusive, bool readOnly,
                    const std::string& name, TOwner owner = TOwner::Session);
    // Unregisters the cursor and runs FreeCursor (logged with 184).
    ~TVODLocalCursor() override;

    // ---- TVODCursor ---------------------------------------------------------
    int32_t GetActiveIndex() const override { return -1; }
    bool IsRangeSet() const override { return false; }
    TVODKeyValues* GetRangeStartValues() override { return nullptr; }
    TVODKeyValues* GetRangeEndValues() override { return nullptr; }
    bool IsBOF() override;
    bool IsEOF() override;
    void ClearBounds() override;
    // The navigators keep BOF or EOF set while they stand on their first
    // or last row, so the row stood on is judged whatever the flags say. A
    // skip that passed over rejected rows leaves the flags of the rows the
    // cursor shows: a bound the start stood at still holds, and a skip that
    // ran into the end and turned back stands on the last (first) row shown
    // with EOF (BOF) set, as a step past that row would.
    bool SkipFilteredRows(int32_t direction) override;
    bool IsFiltered() const override;
    double GetFilterTime() const override;
    int32_t GetCurrentRowID() override;
    void SetToRowID(int32_t rowID) override;
    // The rows the cursor shows, after the table-change check.
    int32_t GetRowCount() override;
    // The same without the check, for the walks under way.
    int32_t ShownRowCount();
    int32_t GetTotalRowCount() override;
    void ReadCurrentRow(TVODCursorRow& row) override;
    void StepNext() override;
    void StepPrior() override;
    void ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed,
                  int32_t version) override;
    void WriteBlob(int32_t target, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override;
    void EvaluateRowExpression(TVODColumnExpression& expression,
                               TVODCursorRowValues& values) override;
    void First() override;
    void Next() override;
    void Prior() override;
    void Last() override;
    void Refresh() override;
    void LockRow(TVODCursorRow& row) override;
    void UnlockRow(TVODCursorRow& row) override;
    void UnlockAllRows() override;
    void InitializeRow(TVODCursorRow& row) override;
    void GetCurrentRow(TVODCursorRow& row, bool refresh) override;
    bool InsertRow(TVODCursorRow& row) override;
    bool UpdateRow(TVODCursorRow& row) override;
    bool DeleteRow(TVODCursorRow& row) override;
    void CancelRow(TVODCursorRow& row) override;
    void Flush() override;
    bool SetToBookmark(TVODKeyValues& bookmarkValues) override;
    bool SetToSequenceNo(int32_t sequenceNo) override;
    bool Locate(TVODMappedCursorColumns& columns, TVODValues& values, bool caseInsensitive,
                int32_t partialLength) override;
    void SetRange(TVODKeyValues& startKeys, TVODKeyValues& endKeys) override;
    void CancelRange() override;
    void SetSequenceRange(int32_t start, int32_t end) override;
    void CancelSequenceRange() override;
    int32_t CreateFilter(const std::string& text, bool caseInsensitive, bool noPartialCompare,
                         bool withCosts) override;
    void DropFilter(int32_t handle) override;
    void ActivateFilter(int32_t handle) override;
    void DeactivateFilter(int32_t handle) override;
    // The cursor stream (vodcursorstream.cpp).
    void LoadFromStream(TVODMemoryStream& stream, int32_t size) override;
    void SaveToStream(TVODMemoryStream& stream, bool withLength) override;
    void Resync() override;
    void Empty() override;
    // Cached updates (vodlocalcursor_cached.cpp): Start makes the cache on
    // first use and loads it with the cursor's rows; row work then goes
    // through CacheCursor until Apply or Cancel.
    void StartCachedUpdates() override;
    void ApplyCachedUpdates(bool ignoreMissing) override;
    void CancelCachedUpdates() override;
    // The cursor on the cache table; null before StartCachedUpdates.
    TVODCursor* CacheCursor() const;

    // ---- the cursor's own operations ---------------------------------------
    // Whether the row passes every query filter and then every user filter
    // of every level (True when not filtered).
    virtual bool RowPassesFilters(TVODRowValues& row);
    // True when not filtered; else whether rowNo lies within the bitmap's
    // size limit and its bit is set.
    virtual bool IsRowVisible(int64_t rowNo);
    // True when the table changed since the cursor last synchronised, or a
    // linked query reports a change, or the table has generated columns.
    virtual bool NeedsRefresh();
    // Fills the linked query's first source row from row and computes the
    // generated columns that are not stored (NULL when that fails).
    virtual void ReadQueryRow(TVODCursorRow& row);
    // Puts the navigator back on the current row (or the row that now
    // follows its place) after a change.
    virtual void RestorePosition();
    // After the current row was deleted through this cursor and the
    // position restored: a cursor whose restored position may be a row its
    // filter hides moves on to the nearest row it shows.
    virtual void StepOntoShownRow() {}
    // Positions the rowset navigator on rowNo (0 or less clears it).
    virtual void GoToRowNo(int64_t rowNo, bool& retry);
    virtual int32_t ReadAheadCount(int64_t rowNo, int32_t direction, int32_t max);
    virtual TVODQueryFilter* AddQueryFilter(TVODEvaluatorContext* context,
                                            TVODExprToken* conditionTree, bool caseInsensitive,
                                            bool noPartialCompare, bool withCosts,
                                            TVODExprToken* tableToken, bool byOptimization,
                                            bool costsShown = true);
    // The visible row count after intersecting every active filter's
    // bitmap into the cursor's.
    virtual int32_t CombineFilterBitmaps();
    // Re-evaluates every filter of every level and combines.
    virtual int32_t RefreshFilters();
    [[noreturn]] virtual void RaiseStreamError(const std::string& detail);
    [[noreturn]] virtual void RaiseViewNestingError(const std::string& viewName);
    [[noreturn]] virtual void RaiseConstraintViolation();
    [[noreturn]] virtual void RaiseLocateError(const std::string& detail);
    // Releases everything the cursor holds, once; a second call does nothing.
    virtual void FreeCursor();

    // ---- a cursor its table manager keeps between uses ----------------------
    // Only a Manager cursor that appends rows (no filter, no range, no
    // cached updates) is kept so. Suspend gives back its open of the table
    // and its row locks, so that between uses it holds nothing of the
    // table; Resume takes an open again and stands as a cursor just made
    // would: no current row, no bound set, the table's change counter as
    // its last seen.
    void Suspend();
    void Resume();
    bool IsSuspended() const { return suspended_; }
    // 904 and 905 with the file name, the table's type name and name, and
    // (import) the line and column where the failing field began.
    [[noreturn]] virtual void RaiseImportError(const std::string& fileName,
                                               const std::string& message, int32_t column,
                                               int32_t line);
    [[noreturn]] virtual void RaiseExportError(const std::string& fileName,
                                               const std::string& message);
    // Whether the row's key for indexNo lies inside the range filter; False
    // in this class.
    bool IsRowInKeyRange(TVODRangeFilter& rangeFilter, TVODRowValues& row,
                         int32_t indexNo) override;
    // Sequence numbers count the rows the cursor shows at the time (while
    // the filters combine: the query filters' rows, not yet narrowed by
    // the user filters).
    void ScanSequenceRange(TVODSparseBitmap& bitmap, int32_t indexNo, TVODKeyValues& endValues,
                           TVODKeyValues& startValues, int32_t endSeqNo,
                           int32_t startSeqNo) override;
    // Applies size bytes of update records to the table in one bulk
    // update (rolled back on failure); the table needs a primary key.
    virtual void ApplyUpdatesFromStream(TVODMemoryStream& stream, int32_t size, bool ignoreMissing);
    // Rows from and to delimited or XML text (vodimportexport.cpp); False
    // when the user stopped the work through progress.
    bool ImportFromFile(TVODStream& stream, const TVODTextFileOptions& options) override;
    bool ExportToFile(TVODStream& stream, const TVODTextFileOptions& options) override;
    // InsertRow without its own failure record, for the operations that
    // log under their own code.
    bool InsertRowUnlogged(TVODCursorRow& row);
    // InsertRow for a row appended to a table that one bulk update fills
    // and no one else sees meanwhile (see TVODVirtualTableManager::
    // AppendInBulk): the cursor keeps its position and is not moved to the
    // row. Inserts as InsertRow does where the table cannot append so.
    bool AppendRow(TVODCursorRow& row);
    // Positions on the row whose values equal row's, case-sensitive.
    virtual bool SetToRowValues(TVODRowValues& row);

    // Query filter activation and drop on the last level.
    void ActivateQueryFilter(int32_t id);
    // Activates query filter id and moves to the first row the cursor then
    // shows, as ActivateQueryFilter and First do, in one read stretch whose
    // read lock only a read from the files takes: a join positions its
    // table so for every row of the tables before it.
    void ActivateQueryFilterAndFirst(int32_t id);
    // ActivateQueryFilter of each ID in turn, with the filters evaluated
    // and combined once for them all: a long chain of conditions on one
    // table costs linear time.
    void ActivateQueryFilters(const std::vector<int32_t>& ids);
    // ActivateQueryFilter of each ID in the order given, with the same
    // rows and the same first error: a stretch of IDs of inactive filters
    // that stand in the list in the order given is activated as one batch,
    // the others one by one. A chain of conditions that the list keeps in
    // their order (of one kind, say) costs linear time.
    void ActivateQueryFiltersInTurn(const std::vector<int32_t>& ids);
    void DropQueryFilter(int32_t id);
    // DropQueryFilter of each ID, with the filters left evaluated and
    // combined once.
    void DropQueryFilters(const std::vector<int32_t>& ids);
    // Drops query filter id that a statement added for its own run (a
    // join filter of its WHERE or ON, a table condition), as DropQueryFilter
    // does but with the lock-free look for other writers' commits of every
    // positioning: the full detection, and the read lock it takes, only
    // when a change word moved. Reads the drop makes (re-evaluating filters
    // that narrowed over it) run in one read stretch.
    void DropStatementFilter(int32_t id);
    // DropStatementFilter of each ID in turn, with the filters left
    // evaluated and combined once.
    void DropStatementFilters(const std::vector<int32_t>& ids);
    // Key search on the active index; without an active index (this
    // class) nothing is found.
    virtual bool FindKey(const TVODKeyValues& keyValues, bool nearest, bool noCase);

    // ---- levels, views and queries -----------------------------------------
    // Adds a filter level for the current active index.
    void PushFilterLevel();
    TVODFilterLevels& Filters() const { return *filters_; }
    TVODFilterLevel& LastLevel() const { return filters_->LastLevel(); }
    // Links the sensitive result of a query; a previous link is detached.
    void AttachQueryManager(TVODCursorQueryLink* queryManager);
    TVODCursorQueryLink* QueryManager() const { return queryManager_; }
    // Keeps a query whose expression columns the cursor shows (a view's)
    // until the cursor is freed; its rows are read through it too.
    void OwnQueryManager(std::unique_ptr<TVODCursorQueryLink> query);
    // Records a view the rows pass through (null does nothing); a seventh
    // raises error 902.
    void AddReferencedView(TVODVirtualTableManager* viewManager);
    // Closes every referenced view and empties the list.
    void ReleaseReferencedViews();
    int32_t ReferencedViewCount() const { return static_cast<int32_t>(referencedViews_.size()); }
    // Statement mode makes the cursor count as filtered, with every row
    // visible until filters say otherwise, and skips change detection and
    // filter maintenance.
    void SetStatementMode(bool value);

    // ---- keys and constraints ----------------------------------------------
    // Confines the index walk of indexNo to keys matching keyValues while
    // Locate or FindKey searches.
    void SetConstraint(int32_t indexNo, const TVODValues& keyValues, bool noCase,
                       int32_t partialLength);
    void ClearConstraint();
    const TVODKeyConstraint& KeyConstraint() const { return constraint_; }
    // The key of a row for indexNo (-1: the active index), kept in the
    // cursor's key values of that index; the row ID is the row's first
    // value for plain, foreign-key and unique indexes, else 0.
    TVODIndexKeyValues& BuildRowKey(TVODRowValues& row, int32_t indexNo);
    // Copies the key built last for indexNo into keyValues.
    void CopyRowKey(TVODKeyValues& keyValues, int32_t indexNo);

    // ---- table change check and bulk updates -------------------------------
    // Nothing in statement mode. Otherwise runs the table's change
    // detection when another writer may have committed, then, when forced
    // or when the table's change counter moved, re-evaluates every filter;
    // True when it did.
    bool CheckTableChanged(bool force);
    // CheckTableChanged after the change detection: re-evaluates every
    // filter when forced or when the table's change counter moved.
    bool FollowChangeCounter(bool force);
    void BeginBulkUpdate();
    void FlushBulkUpdate();
    void CommitBulkUpdate();
    void RollbackBulkUpdate();

    // ---- TVODFilterCursor ----------------------------------------------------
    TVODColumns& GetFilterColumns() override { return Columns(); }
    // A name the cursor shows (a view's or a query's column) first.
    TVODColumn* FindFilterColumn(const std::string& name) override;
    TVODIndexes& GetFilterIndexes() override { return Indexes(); }
    int32_t GetFilterActiveIndex() override { return GetActiveIndex(); }
    std::string GetFilterTableName() override;
    [[noreturn]] void RaiseFilterFailure(const std::string& text) override;
    bool IsInStatementMode() override { return StatementMode; }
    TVODTableServices& GetTableServices() override;
    // With expression columns of its query the row carries them too.
    TVODRowValues& GetEvaluationRow(TVODRowsetRowValues& row) override;
    int32_t GetBlobColumnReadAhead() override { return blobColumnLast_; }
    // Also remembers the blocks read, whose BLOBs' reads then look for
    // other writers' commits since, as a read of the page ahead does.
    void ReadBlobsAhead(const std::vector<int32_t>& blocks) override;
    TVODRowsetManager& GetRowsetManager() override { return Rowset(); }
    TVODIndexManager& GetIndexManager() override { return IndexManager(); }
    int32_t GetTableRowCount() override;
    int32_t GetRowSlotCount() override;
    TVODLocalExprEvaluator& GetEvaluator() override;
    TVODEvaluatorContext& GetTableContext() override;
    TVODCatalog* GetFilterCatalog() override;
    bool GetStandardNullBehavior() override;
    void BeginFilterProgress() override;
    void EndFilterProgress() override;

    // ---- what navigators use ------------------------------------------------
    TVODVirtualTableManager& Table() const { return *TableManager; }
    TVODRowsetManager& Rowset() const;
    TVODIndexManager& IndexManager() const;
    TVODCursorRowsetNavigator& RowsetNavigator() const { return *rowsetNavigator_; }
    // A navigator already made is found in place: a result cursor asks for
    // its index's navigator several times for every row it shows.
    TVODCursorIndexNavigator& IndexNavigator(int32_t indexNo) const {
        if (static_cast<size_t>(indexNo) < indexNavigators_.size())
            if (TVODCursorIndexNavigator* navigator = indexNavigators_[indexNo].get())
                return *navigator;
        return CreateIndexNavigator(indexNo);
    }
    TVODSparseBitmap& RowBitmap() const { return *rowBitmap_; }
    // The rows that pass while filtered.
    int32_t VisibleCount() const;
    // Logs a failure through the session under an operation code.
    void LogError(const std::exception& error, int32_t operationCode) const;
    // Releases the table's read lock at the end of an operation; a failure
    // to do so is logged under the operation's code, not raised, so that it
    // never hides the operation's own outcome.
    void ReleaseReadLock(int32_t operationCode) noexcept;
    bool IsExclusive() const { return exclusive_; }

    TVODVirtualTableManager* TableManager;
    int32_t SeenChangeCounter = 0;
    bool StatementMode = false;
    bool Freed = false;
    bool Freeing = false;
    // The columns an import or export maps, made by the first of them (most
    // cursors never transfer text): null until then.
    std::unique_ptr<TVODMappedCursorColumns> MappedColumns;
    TVODMappedCursorColumns& TransferColumns();
    // The cache area of cached updates; null without.
    std::unique_ptr<TVODCachedUpdates> CachedUpdates;

protected:
    // Runs a positioning operation: logs a failure under code and raises
    // it again; releases the read lock at the end either way.
    template <class Op>
    auto Positioning(int32_t code, Op op) -> decltype(op());
    // Positioning for an operation that only reads the table and calls
    // nothing outside the engine: one read stretch (the read lock that its
    // first read from the files takes stays until the operation ends).
    template <class Op>
    auto ReadPositioning(int32_t code, Op op) -> decltype(op());
    // Logs a failure under code and raises it again.
    template <class Op>
    auto Logged(int32_t code, Op op) -> decltype(op());
    // Repeats a navigator step after the table-change check while it
    // answers Retry.
    template <class Step>
    void WithRetry(Step step);
    // A filter operation: the table-change check first, the position
    // restored afterwards; logged under code, the read lock released.
    template <class Op>
    auto FilterOperation(int32_t code, Op op) -> decltype(op());
    // A filter operation that mostly walks pages already cached (a filter
    // just made, a join filter activated or dropped per row of the tables
    // before it): logged under code, with the lock-free look for other
    // writers' commits of every positioning and the full detection only
    // when a change word moved; then after, still inside the read stretch.
    // The read lock is taken by the first read from the files, if any, and
    // kept until the stretch ends; a commit that lands after the look is
    // found by that read, which starts the scan again.
    template <class Op, class After>
    void LightFilterOperation(int32_t code, Op op, After after);
    // The look of LightFilterOperation: the table's change detection only
    // when a change word of its files moved, then the change counter
    // followed outside a statement.
    void DetectMovedTableChanges();
    // The table manager's change detection, keeping the read lock it
    // takes until the running operation ends, then CheckTableChanged's
    // re-evaluation when the change counter moved.
    void DetectTableChanges();
    [[noreturn]] void RaiseNotAvailable(const std::string& operation);
    // A positioning operation that moves the rowset navigator: the
    // table-change check (with step, the position restored after a
    // change), then the move.
    void MoveRowset(int32_t code, bool step, bool (TVODRowsetNavigator::*move)(bool&));
    // After a move, under the read lock the move took: when readAhead is
    // set, reads ahead the page of the new row's BLOB in the column whose
    // BLOB the caller read on the row before, so that reading it takes no
    // lock of its own. Every move forgets the column and the page before.
    void ReadBlobAhead(bool readAhead);
    // Positions navigator on the row of sequence number sequenceNo among
    // the rows the cursor shows (GetRowCount), in navigator's order: from
    // the nearer end, a number past the last row giving the last. True
    // when a row is current.
    bool GoToVisibleSequenceNo(TVODNavigator& navigator, int64_t sequenceNo, bool& retry);
    // ApplyUpdatesFromStream without its failure record.
    void ApplyUpdateRecords(TVODMemoryStream& stream, int64_t size, bool ignoreMissing);
    // Sets the BOF and EOF of the navigator that decides the order, and the
    // cursor's last answers with them.
    virtual void SetBounds(bool bof, bool eof);
    // Session record-lock protocol is optimistic.
    bool OptimisticLocking() const;
    // Releases the lock GetCurrentRow took for editing row, unless the row
    // is in the cursor's own lock list.
    void ReleaseEditLock(const TVODCursorRow& row);

private:
    void SetupNavigators();
    // The key buffer of an index, made when first used.
    TVODIndexKeyValues& RowKey(int32_t indexNo);
    bool HasComputedColumns() const;
    bool LocateByScan(TVODMappedCursorColumns& columns, TVODValues& values, bool noCase,
                      int32_t partialLength);
    // Moves the rowset navigator onto rowNo again, reading the slot anew.
    void ReloadRow(int32_t rowNo);
    // Gives row the place and version the table gave it on insert, and
    // tells the filters.
    void TakeInsertedRow(TVODCursorRow& row, int32_t rowNo, int32_t version, int32_t updateCount);
    // Makes the navigator of an index on first use; an index number the
    // cursor does not have raises.
    TVODCursorIndexNavigator& CreateIndexNavigator(int32_t indexNo) const;

    bool exclusive_;
    // One of the session's cursors (registered under a handle).
    bool sessionCursor_;
    // Between Suspend and Resume: no open of the table is held.
    bool suspended_ = false;
    // Held in place (every cursor has them from its making to its freeing);
    // the filter levels refer to the row bitmap, so they go first.
    mutable std::optional<TVODSparseBitmap> rowBitmap_;
    mutable std::optional<TVODFilterLevels> filters_;
    std::unique_ptr<TVODCursorRowsetNavigator> rowsetNavigator_;
    // One per index of the table, null until used.
    mutable std::vector<std::unique_ptr<TVODCursorIndexNavigator>> indexNavigators_;
    std::vector<std::unique_ptr<TVODIndexKeyValues>> rowKeys_;
    std::vector<TVODVirtualTableManager*> referencedViews_;
    TVODCursorQueryLink* queryManager_ = nullptr;
    std::vector<std::unique_ptr<TVODCursorQueryLink>> ownedQueries_;
    // The row filters evaluate on when the cursor has expression columns.
    std::unique_ptr<TVODCursorRow> evaluationRow_;
    TVODKeyConstraint constraint_;
    // The row GetCurrentRow locked for editing (0: none).
    int32_t editLockedRow_ = 0;
    // The column whose BLOB was read on the current row (-1: none), and the
    // BLOB block whose page the last move read ahead (0: none).
    int32_t blobColumnRead_ = -1;
    int32_t blobAhead_ = 0;
    // The column whose BLOB was read last, on any row (-1: none).
    int32_t blobColumnLast_ = -1;
    // The first BLOB blocks a walk's span cached ahead for the rows it
    // shows next (ReadBlobsAhead).
    std::vector<int32_t> blobsAhead_;
    // TableManager as the manager of a stored table, or null (none, a view,
    // a query's result). Every BLOB read and every move of a key span asks.
    TVODTableManager* StoredTable() const;
};

// ---- templates ------------------------------------------------------------------------

template <class Op>
auto TVODLocalCursor::Logged(int32_t code, Op op) -> decltype(op()) {
    try {
        return op();
    } catch (const std::exception& error) {
        LogError(error, code);
        throw;
    }
}

// Releases the cursor's read lock on its table when the scope ends.
class TVODReadLockRelease {
public:
    TVODReadLockRelease(TVODLocalCursor& cursor, int32_t operationCode)
        : cursor_(cursor), operationCode_(operationCode) {}
    ~TVODReadLockRelease() { cursor_.ReleaseReadLock(operationCode_); }
    TVODReadLockRelease(const TVODReadLockRelease&) = delete;
    TVODReadLockRelease& operator=(const TVODReadLockRelease&) = delete;

private:
    TVODLocalCursor& cursor_;
    int32_t operationCode_;
};

// Marks a read stretch of the cursor's table while it lives.
class TVODReadStretch {
public:
    explicit TVODReadStretch(TVODLocalCursor& cursor);
    ~TVODReadStretch();
    TVODReadStretch(const TVODReadStretch&) = delete;
    TVODReadStretch& operator=(const TVODReadStretch&) = delete;

private:
    TVODVirtualTableManager* manager_;
};

template <class Op>
auto TVODLocalCursor::Positioning(int32_t code, Op op) -> decltype(op()) {
    TVODReadLockRelease release(*this, code);
    return Logged(code, op);
}

template <class Op>
auto TVODLocalCursor::ReadPositioning(int32_t code, Op op) -> decltype(op()) {
    // The stretch ends before the release, also on failure.
    TVODReadLockRelease release(*this, code);
    TVODReadStretch stretch(*this);
    return Logged(code, op);
}

template <class Op>
auto TVODLocalCursor::FilterOperation(int32_t code, Op op) -> decltype(op()) {
    return Positioning(code, [&] {
        // A filter operation may read many rows: change detection runs
        // once here and keeps the read lock until the operation ends, so
        // its reads from disk need no look at the files' headers each.
        DetectTableChanges();
        if constexpr (std::is_void_v<decltype(op())>) {
            op();
            RestorePosition();
        } else {
            auto result = op();
            RestorePosition();
            return result;
        }
    });
}

template <class Op, class After>
void TVODLocalCursor::LightFilterOperation(int32_t code, Op op, After after) {
    TVODReadLockRelease release(*this, code);
    TVODReadStretch stretch(*this);
    Logged(code, [&] {
        DetectMovedTableChanges();
        op();
    });
    after();
}

template <class Step>
void TVODLocalCursor::WithRetry(Step step) {
    for (;;) {
        bool retry = false;
        step(retry);
        if (!retry)
            return;
        CheckTableChanged(false);
    }
}
