#pragma once
// TVODQueryManager executes one prepared SELECT of a local session. A
// query over one base table that needs no result table of its own, asked
// for a sensitive result, answers a live cursor on that table restricted by
// the query's conditions (the sensitive road). Otherwise it builds the
// query's result into a temporary result table (the insensitive road): the FROM sources are the
// table references' row sources, the conditions pushed to a table become query filters of its
// cursor, the joins run as a nested loop through the row sources, and each generated row that
// passes the remaining WHERE conditions is grouped, aggregated, made distinct or simply inserted;
// ORDER BY comes from the result's
// "__OrderBy" index, which the result cursor follows. A later execution
// reuses the result unless the query's rebuild class or a change of a
// referenced table asks for a new build.
//
// TVODQueryResultTableManager is the table manager of such a result table;
// its change counter is the sum of the referenced tables' counters while
// no build runs, so that a cursor on the result sees the sources change.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/eval/vodeval_execfactory.h"
#include "engine/eval/vodeval_values.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/exec/vodexecmgr.h"
#include "engine/exec/vodlocalcursor.h"
#include "engine/exec/vodresultblobs.h"
#include "engine/sql/vodexpr_resultlayout.h"

class TVODBaseTable;
class TVODCursor;
class TVODCursorValue;
class TVODLocalCursor;
class TVODQueryManager;
class TVODSpillFileManager;
class TVODVirtualTableManager;

// Result table buffers, and the visited-row interval of the flushes.
inline constexpr int32_t kResultRowBufferSize = 1048576;
inline constexpr int32_t kResultIndexBufferSize = 2097152;
inline constexpr int32_t kResultBlobBufferSize = 2097152;
inline constexpr int32_t kResultFlushInterval = 65536;
// The memory an emptied result table may hold while it waits for the next
// query of the same layout.
inline constexpr int64_t kMaxKeptResultBytes = 256 * 1024;
// The heap a result table's kept writer row may keep for copies of the
// contents it was given (its largest string or large object so far).
inline constexpr int64_t kMaxKeptWriterCopyBytes = 16 * 1024;

// Made and freed by every statement with a result table; kept when freed
// as its row file manager is (vodrowfile.h), two at most for two results
// open at once.
class TVODQueryResultTableManager : public TVODTableManager {
public:
    // Over the class's own list of freed blocks (vodfreedblocks.h), in the
    // library's code only, where the address sanitizer sees every use.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    using TVODTableManager::TVODTableManager;
    ~TVODQueryResultTableManager() override;

    // While the query builds: the table's own counter; otherwise the sum of
    // the counters of the query's referenced tables.
    int32_t GetChangeCounter() override;
    // A result is private to its session: no other session or process
    // writes its files, so a block missing from its cache needs no look
    // for their changes.
    using TVODTableManager::DetectChanges;
    bool DetectChanges() override { return false; }
    // Nor can their headers move under a cursor's step: the look at them is
    // saved on every row read.
    bool MayHaveChanged() override { return false; }
    // The rows the query writes while it builds the result are the
    // engine's own, into a table the session just made with its default
    // privileges; every other write is checked.
    void CheckPrivilege(int32_t privilege, const std::string& operation) override;
    // The rows of a build reach the result in the order they are read, into
    // files no one else writes or reads before the build ends.
    bool AppendInBulk(TVODRowValues& newRow, int32_t& rowNo, int32_t& version,
                      int32_t& updateCount) override;
    // A row a build appends to a table whose rows are plain has no default
    // to take; other rows take theirs.
    void AssignDefaults(TVODRowValues& row) override;
    // Called as a build starts: the table's definition is settled before
    // and stays as it is while the build appends, so whether its rows are
    // plain (TakesPlainRows) is asked once per build, not once per row.
    // The BLOBs the build writes are kept in memory while the memory the
    // session's temporary files hold, with them, stays within those files'
    // budget (without such files: none are kept).
    void StartBuild(TVODSpillFileManager* temporaryFiles);

    // ---- BLOBs kept in memory (vodquerymgr_blobs.cpp) ----------------------
    // A new BLOB of the running build, not compressed, while the BLOB file
    // has no free blocks, is kept in memory under the block number the
    // file would have given it; every other write goes to the file after
    // the kept BLOBs. Emptying the result drops them.
    void ReadBlob(int32_t rowVersion, int32_t block, TVODMemoryStream& stream,
                  bool compressed) override;
    void WriteBlob(int32_t rowVersion, int32_t& block, int32_t& size, int32_t compressionLevel,
                   TVODMemoryStream& stream) override;
    bool EmptyTable(bool ignoreConstraints) override;
    // Writes the kept BLOBs into the BLOB file, in order, as the chains its
    // writer would have made for them, and forgets them.
    void WriteStoredBlobs();

    // A cursor of the query's own (a work cursor, the result cursor) on the
    // result table. It shares the table's column and index definitions
    // instead of copying them: the query changes neither once the table is
    // made, and frees its own cursors before it discards the table. Every
    // other cursor on the table copies them. Without withColumns the cursor
    // gets no cursor columns (the named columns its readers see): a build's
    // writer only appends rows by position.
    std::unique_ptr<TVODCursor> CreateQueryCursor(const std::string& name, bool readOnly,
                                                  bool indexed, bool withColumns = true);
    bool LendsDefinitions() const override { return lendingDefinitions_; }
    // True while CreateQueryCursor makes a cursor that needs no cursor
    // columns.
    bool LendsBareCursor() const { return lendingBare_; }
    // ---- the build's writer (vodquerymgr_writer.cpp) --------------------------
    // The cursor a build appends its rows through, by position, with the
    // row it fills for each. A table that may be kept for another query
    // (Layout taken) keeps its writer from one build to the next: a bare
    // cursor of the manager's own, never one of the session's, suspended
    // between builds (it then holds no open of the table, and the keep
    // check sees the query's open alone). Its row stays while the copies it
    // keeps fit kMaxKeptWriterCopyBytes. Every other table's writer is made
    // and freed with its build. The writer goes before the table's files
    // close, and with the manager.
    class TLentWriter {
    public:
        explicit TLentWriter(TVODQueryResultTableManager& manager);
        // Suspends and keeps the writer, or frees it; never raises (a
        // failure to give back the open is logged and frees the writer).
        ~TLentWriter();
        TLentWriter(const TLentWriter&) = delete;
        TLentWriter& operator=(const TLentWriter&) = delete;
        TVODLocalCursor& Cursor() const { return *cursor_; }
        TVODCursorRow& Row() const { return *row_; }

    private:
        void GiveBack() noexcept;

        TVODQueryResultTableManager& manager_;
        // A writer of this build alone (not kept), or null.
        std::unique_ptr<TVODCursor> own_;
        std::unique_ptr<TVODCursorRow> ownRow_;
        TVODLocalCursor* cursor_ = nullptr;
        TVODCursorRow* row_ = nullptr;
    };
    // Whether a writer is kept between builds (tests look).
    bool HoldsWriter() const { return writer_ != nullptr; }
    // The heap the kept writer's row keeps for copies (tests look).
    int64_t WriterCopyBytes() const;
    void CloseObject() override;

    // A result's row header is read back only for its counters, never for
    // the time of its last write (the table lives and goes with its query):
    // its saves stamp none, which spares the clock and its lock.
    int64_t NewTimestamp() override { return 0; }

    TVODQueryManager* QueryManager = nullptr;
    // What the table was laid out from, taken only for a table that may be
    // kept for another query once its own query is done with it.
    TVODResultLayout Layout;
    // The query's SourceKeysStamp when the columns' source key flags were
    // last taken.
    uint64_t SourceKeysTaken = 0;
    // Whether the table, once emptied, may wait for another query: open for
    // its one user alone, outside any transaction or bulk update, its files
    // in memory holding no more than kMaxKeptResultBytes, no BLOB spilled.
    bool MayBeKept() const;
    // Whether no BLOB is kept beside the files (none after an emptying).
    bool KeepsNoBlobs() const { return blobs_.Empty(); }

protected:
    void SettleBlobFile() override;
    bool KeepsBlobOutsideFile(int32_t block) const override;

private:
    // Whether the rows of the running build are plain.
    bool BuildRowsArePlain();
    // Whether a new BLOB may be kept in memory.
    bool MayKeepBlob() const;
    // The kept BLOBs' chains, oldest first, into the file being written;
    // with dropWritten each is forgotten once written.
    void WriteOutChains(TVODBlobManager& file, bool dropWritten);

    // True only while CreateQueryCursor makes a cursor.
    bool lendingDefinitions_ = false;
    bool lendingBare_ = false;
    TVODResultBlobStore blobs_;
    // The temporary files whose budget the running build's kept BLOBs share.
    TVODSpillFileManager* temporaryFiles_ = nullptr;
    // The running build may keep BLOBs; cleared for the rest of the build
    // once one did not fit.
    bool keepBlobs_ = false;
    // WriteStoredBlobs is under way (the write session it opens settles
    // the BLOB file too).
    bool writingOut_ = false;

    bool plainRowsKnown_ = false;
    bool plainRows_ = false;
    // Each file as the last fast emptying left it, in FileSet order: the
    // file and its change stamp right after its reset was saved. An index
    // or BLOB file whose stamp still stands there, whose header waits for
    // no save and counts no block, holds nothing a reset would drop: the
    // next emptying passes it by. The rows file is always reset (its
    // header keeps counters, as identity values, that a failed build may
    // move without a block).
    struct TEmptiedFile {
        const TVODTableFileManager* File = nullptr;
        uint64_t Stamp = 0;
    };
    std::array<TEmptiedFile, 4> emptied_{};

    // Frees the kept writer unless a build has it; then it goes when the
    // build gives it back.
    void DropWriter() noexcept;
    // The kept writer and its row (see TLentWriter); the writer is a
    // TVODLocalCursor of the manager's own.
    std::unique_ptr<TVODLocalCursor> writer_;
    std::unique_ptr<TVODCursorRow> writerRow_;
    bool writerLent_ = false;
    bool dropWriterOnReturn_ = false;
};

// The position in the row values of each of a cursor's visible columns, in
// column order.
std::vector<int32_t> VisibleColumnPositions(TVODCursor& cursor);

// Drops the filters a table's conditions (its etiConditions item) made on
// an earlier run, all in one call of drop (given the IDs), so that none is
// evaluated again over the rows the others let through; the conditions
// forget the IDs once the drop has succeeded.
void DropConditionFilters(TVODExprToken* conditions,
                          const std::function<void(const std::vector<int32_t>&)>& drop);

class TVODQueryManager : public TVODExecutionManager,
                         public TVODQueryState,
                         public TVODCursorQueryLink {
public:
    TVODQueryManager(TVODLocalExprEvaluator& evaluator, TVODExprToken& queryToken);
    ~TVODQueryManager() override;

    // Prepares the query's trees, opens its sources and collects the
    // tables it reads. RANGE and set operations raise error 900.
    void Prepare() override;
    void BindParameters() override;
    // True when the build ran to its end, False when progress reporting
    // stopped it. With openResult, cursor receives a new read-only cursor
    // on the result (the caller owns it); changed tells whether a build ran.
    bool ExecuteQuery(bool openResult, const std::string& name, bool readOnly, bool indexed,
                      TVODCursor*& cursor, bool& changed, bool withProgress);
    // A new cursor on the result, or null when there is none.
    virtual TVODCursor* OpenResultCursor(const std::string& name, bool readOnly, bool indexed);
    // Whether a build must run; makes the result table on the first call.
    bool PrepareResult(bool openResult);
    // Discards the result table and closes the database held for it.
    void ReleaseResult();
    void CloseResultTable();
    // Frees the linked result cursor when it is still registered.
    void DetachResultCursor();
    // The tables read: each table's manager once.
    void AddReferencedTable(TVODQueryManager* sender, TVODVirtualTableManager* table);
    // The wrapping sum of the referenced tables' change counters.
    uint32_t SumChangeCounters();
    // Detects changes of the referenced tables; True when one changed or
    // the sum of their counters moved (which is then stored).
    bool ChangeTest();

    // Merges the result of the query after a set operator into this
    // result: EXCEPT deletes the rows found there, INTERSECT those not
    // found, UNION adds the rows new here, UNION ALL adds every row.
    void MergeSetOperation(uint8_t operation, TVODQueryManager& other);

    // Makes the inner-joined source with the fewest filtered rows the
    // driver when the joins allow it; True when the order changed.
    bool ReorderJoins();

    // ---- TVODCursorQueryLink (the cursor of a sensitive result) ---------------
    bool HasSourcesSetUp() override;
    // Also computes the cursor's expression columns for the row.
    void AssignFirstSourceRow(const TVODCursorRow& row) override;
    // Runs the query without opening a result; True when it reports a change.
    bool ExecuteQueryStep() override;
    void DetachCursor() override;

    // ---- TVODQueryState ------------------------------------------------------
    TVODValue* GetResultValue(int32_t position) override;
    int32_t GetCurrentGroupRow() const override { return currentGroup_; }
    int32_t GetResultRowCount() const override;

    bool RequestSensitive = false;
    bool Constrained = false;
    // A result table of one row at most is taken from the one the session
    // kept from an earlier query of the same layout, and kept when this
    // query is done with it. A view's query keeps its own.
    bool SharesResultTables = true;
    // The statement's database was checked in full in the call that runs
    // this execution: the result's open of it need not look again.
    bool DatabaseChecked = false;
    int32_t RangeStart = 1;
    int32_t RangeEnd = -1;
    int32_t LastRangeEnd = -1;
    bool Sensitive = false;
    bool SensitiveOrdered = false;
    // The index a sensitive result's cursor follows.
    int32_t ResultIndexNo = 0;
    bool RebuildAlways = false;
    bool RebuildFirstRun = false;
    bool RebuildWhenOpened = false;
    int32_t ExecutionCount = 0;
    bool NoFrom = false;
    bool HasInto = false;
    bool HasGroupBy = false;
    bool HasOrderBy = false;
    bool NeedsDistinct = false;
    bool SingleRowAggregate = false;
    bool AggregateShortcut = false;
    // A set operation follows; this query follows one.
    bool HasNextQuery = false;
    bool IsSetOperand = false;
    bool HasRange = false;
    // The next build continues the last one where RANGE stopped it.
    bool ResumeRange = false;
    bool EncryptResult = false;
    bool Executing = false;
    bool Executed = false;
    bool PlanWanted = false;
    bool PlanFromCache = false;
    uint32_t ChangeSum = 0;
    std::function<void(TVODQueryManager*, TVODVirtualTableManager*)> OnTableReferenced;

    const std::vector<TVODVirtualTableManager*>& ReferencedTables() const {
        return referencedTables_;
    }
    // The temporary result table's manager; null for a sensitive result.
    TVODQueryResultTableManager* ResultTableManager() const { return resultManager_; }
    // The base table's manager of a sensitive result; null otherwise.
    TVODVirtualTableManager* SensitiveTableManager() const { return sensitiveManager_; }
    TVODBaseTable* ResultTable() const { return resultTable_; }
    const std::string& WorkIndexName() const { return workIndexName_; }
    // Rows visited by the last build.
    int64_t VisitedRows() const { return visitedRows_; }

private:
    // The optimisation level (2 fully answered by indexes, 1 partly, 0 by
    // row scans) and the estimated rows of a join tree.
    struct TJoinEstimate {
        int32_t Level = 2;
        int64_t Rows = 0;
    };
    struct TResultRow;
    struct TRowLess;
    struct TIndexOrder;
    struct TRowHash;
    struct TGroupTable;
    class TStoredGroups;
    class TRowSorter;

    void SetRebuildClass();
    void PrepareSources();
    TVODCursorValue& Source(int32_t index) const;
    int32_t SourceCount() const;
    void EmptyResult();
    bool BuildResult(bool openResult);
    void AddPlanHeader();
    void AddPlanClosing(bool completed);
    void CheckScalar(TVODCursor& cursor);
    // RangeStart and RangeEnd from the RANGE values.
    void EvaluateRange();
    // Whether the result to be made holds one row at most, so that no index
    // need order it (with the shape flags of PrepareResult set).
    bool HoldsOneRowAtMost();
    // Takes the result table the session kept when its layout is this
    // query's, emptied as a new one would be; False (the kept one
    // discarded) otherwise.
    bool TakeKeptResult();
    // The database's CatalogChanges when every source of the query reads a
    // base table of the result table's own catalog that is neither
    // temporary nor transient (no view, derived table or table of another
    // database); 0 otherwise. The result columns' source key flags, taken
    // under one such answer, stand while the answer stays the same.
    uint64_t SourceKeysStamp() const;
    // Empties the result table and leaves it with the session for the next
    // query of its layout; False, with the table as it was, when it may not
    // be kept.
    bool KeepResult();
    // Runs the query after the set operator and merges its result; False
    // when progress reporting stopped it.
    bool RunNextQuery();
    // Whether the query may answer a live cursor on its one base table:
    // asked for, shaped for it, and not reading a table that the statement
    // around it writes.
    bool CanRunSensitive();
    bool ReadsTableItsStatementWrites();
    // Opens the database of the FROM table and its manager's first cursor
    // user; the result table manager of a sensitive result.
    void PrepareSensitiveResult();
    // A live cursor on the base table with the select list's columns and
    // the query's conditions as its query filters (active).
    TVODCursor* OpenSensitiveCursor(const std::string& name, bool readOnly, bool indexed);
    // Cursor columns for the select items: the table's columns, and a
    // "__Column" column for each expression.
    void BuildSensitiveColumns(TVODLocalCursor& cursor);
    // Evaluates the conditions of a sensitive result's cursor again.
    void ReactivateSensitiveFilters(TVODCursor& cursor);
    // A cursor of the manager's own on the result table (with indexed, one
    // that can walk an active index; without withColumns, a writer only).
    std::unique_ptr<TVODCursor> CreateWorkCursor(bool readOnly, bool indexed = false,
                                                 bool withColumns = true);
    void AssignInto(TVODCursor& cursor);
    // Gives every aggregate of the select list, HAVING and ORDER BY the
    // result-row position it accumulates in, and notes the sub-queries of
    // every part (subQueries_) in the same walk.
    void BindAggregateSlots();
    // A result row typed for the select items and aggregate slots, over
    // values of its own or, given them, over values their owner keeps.
    std::unique_ptr<TResultRow> NewResultRow(TVODContainedValue* values = nullptr) const;
    TJoinEstimate EstimateJoins(TVODExprToken& table, bool costs);

    TVODLocalDatabaseManager* database_ = nullptr;
    TVODQueryResultTableManager* resultManager_ = nullptr;
    TVODBaseTable* resultTable_ = nullptr;
    TVODCursor* resultCursor_ = nullptr;
    int32_t resultCursorHandle_ = 0;
    std::string workIndexName_;
    std::vector<TVODVirtualTableManager*> referencedTables_;
    // The aggregate tokens, each with the row position it accumulates in
    // (its select item's, or a slot behind the select items).
    std::vector<TVODExprToken*> aggregates_;
    std::vector<int32_t> aggregateSlots_;
    int32_t extraAggregateSlots_ = 0;  // the slots behind the select items
    // The sub-queries and the query after a set operator, met in the parts
    // of the query (not those nested in them), found once with the
    // aggregates: the tree keeps its nodes for the manager's whole life.
    std::vector<TVODExprToken*> subQueries_;
    // What select-item and aggregate references read.
    TResultRow* currentRow_ = nullptr;
    int32_t currentGroup_ = 0;
    int32_t groupCount_ = 0;
    int64_t visitedRows_ = 0;
    // The evaluator context pointer the aggregate slots read through.
    TVODEvaluatorContext* slotContext_ = nullptr;
    bool prepared_ = false;
    // A sensitive result: the base table's manager (not owned), the query
    // filters of the linked cursor, and the expression columns the cursor
    // computes per row (row position and select expression).
    TVODVirtualTableManager* sensitiveManager_ = nullptr;
    std::vector<int32_t> sensitiveFilters_;
    std::vector<std::pair<int32_t, TVODExprToken*>> expressionColumns_;
    // The last build stopped at RANGE's end before a row it did not take.
    bool rangeStopped_ = false;
};
