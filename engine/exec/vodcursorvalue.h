#pragma once
// TVODCursorValue is the row source of one FROM table reference (and of the
// target of INSERT, UPDATE and DELETE): the evaluator binds it to the table
// reference token, and column references of that table read its current
// row. It opens the table's cursor in the table's database, steps through
// the rows that the cursor's filters let through, and drives the nested
// loop of the joins held in the table reference's join list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodeval_values.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/foundation/vodvalue.h"

class TVODEvaluatorContext;
class TVODExprToken;
class TVODLocalCursor;
class TVODLocalDatabaseManager;
class TVODLocalExprEvaluator;
class TVODCatalogExpr;
class TVODQueryManager;

// The database that the first table of a FROM list opened with the full
// check (the configuration reread, the user's right to the database, its
// folder): the list's later tables naming the same database open it again
// without repeating the check, which one statement needs only once.
struct TVODCheckedDatabase {
    std::string name;
    TVODLocalDatabaseManager* manager = nullptr;
};

class TVODCursorValue : public TVODReferenceValue, public TVODRowSource {
public:
    TVODCursorValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token);
    ~TVODCursorValue() override;

    // The first cursor column's value of the current row; error 1000
    // without an open cursor.
    TVODValue* GetReferencedValue() const override;
    TVODValue* GetRowValue(int32_t column) override;
    // The row is made once, with the cursor, and each row is read into it.
    bool KeepsRowValues() const override { return row_ != nullptr; }

    // Opens the table's cursor (refreshes it when open), then reads the
    // first row. With checked, a database it names was opened with its
    // check by an earlier table of the same list is opened again without
    // one, and a database opened with the check is noted there. A source
    // that the statement only reads (a query's FROM table) takes its
    // table's related tables by their locks alone (TVODDependencyUse) and
    // shares a stored table's column and index definitions instead of
    // copying them; a statement's target opens the related tables for its
    // checks and cascades, and copies the definitions.
    void OpenCursor(TVODDependencyUse related, TVODCheckedDatabase* checked = nullptr);
    void FirstRow();
    void NextRow();
    bool AtEnd() const { return atEnd_; }
    // The current row was deleted through the cursor, which may already
    // stand on the row that followed it: the next step then reads that row
    // instead of moving past it.
    void RowDeleted() { deletedRowNo_ = row_ ? row_->RowNo : 0; }
    // The first (next) combination of this source's row with rows of its
    // joins; False when none is left.
    bool FirstJoinedRow(bool withProgress, bool& go);
    bool NextJoinedRow(bool withProgress, bool& go);
    [[noreturn]] void RaiseCursorClosed(const std::string& name, int32_t line,
                                        int32_t column) const;

    TVODLocalCursor* Cursor() const { return cursor_.get(); }
    TVODCursorRow* Row() const { return row_.get(); }
    TVODExprToken& Token() const { return token_; }
    // The query manager of a derived table's or view's query once the
    // cursor was opened; null for a stored table.
    TVODQueryManager* DerivedQuery() const { return derived_.get(); }
    // The value bound to a table reference token, or null.
    static TVODCursorValue* Of(const TVODExprToken* tableToken);
    // A derived table's query is built again at its next opening when it
    // must be built once per statement execution.
    void ResetExecutionCount();

    // Each WHERE comparison of a column of a joined source with a column
    // of a source the row loop positions before it becomes a query filter
    // of the joined source's cursor, activated whenever its join positions
    // it: the source then reaches only the rows that can meet the
    // comparison, through an index on its column where it has one, instead
    // of visiting every combination. WHERE still tests each generated row
    // (but see WhereHeldByJoinFilters), so the rows generated are those of
    // the plain nested loop. Left alone where the query holds an outer join.
    static void AddWhereJoinFilters(TVODExprToken& query, TVODEvaluatorContext& context,
                                    bool withCosts);
    // True when every condition of the query's WHERE is an equality of two
    // columns of one whole-number type that a filter of AddWhereJoinFilters
    // holds: every row the joins then generate meets WHERE, and testing it
    // again could only answer True. A comparison of other types, another
    // operator or any condition without such a filter leaves WHERE to the
    // row test, whole.
    static bool WhereHeldByJoinFilters(TVODExprToken& query);
    // The values of the query's FROM tables in the order the row loop
    // positions them: the driver, then depth first through each table's
    // joins in list order.
    static std::vector<TVODCursorValue*> PositionedSources(TVODExprToken& query);
    // Drops the filters AddWhereJoinFilters made on the query's sources and
    // gives their comparisons back the operand order they were written in.
    static void DropWhereJoinFilters(TVODExprToken& query);

private:
    // Reads the current row, stepping over rows whose status is not 0; at
    // the end the row reads as NULL.
    void ReadRow();
    bool HasJoins() const;
    bool IsFirstSource() const;
    bool PositionJoin(TVODExprToken& join, bool withProgress, bool& go);
    // FirstJoinedRow once the source stands on its first row.
    bool JoinedRowFromFirst(bool withProgress, bool& go);
    bool PositionJoins(bool withProgress, bool& go);
    bool StepProgress(bool withProgress);
    // A derived table or a view: builds the query's result and opens (or
    // rereads) a read-only cursor on it.
    void OpenQueryCursor(TVODExprToken& query);
    // Whether the token names a view of the current database; compiles the
    // view's query for this value alone the first time.
    bool PrepareViewQuery();

    TVODLocalExprEvaluator& evaluator_;
    TVODExprToken& token_;
    TVODLocalDatabaseManager* database_ = nullptr;
    std::unique_ptr<TVODLocalCursor> cursor_;
    // The cursor's handle in its database's cursor table.
    int32_t cursorHandle_ = 0;
    std::unique_ptr<TVODCursorRow> row_;
    // The query filters of WHERE comparisons activated with the join that
    // positions this source.
    // What making a filter writes into a token of its condition (the scan
    // estimate, which the query's plan rendering shows), kept to be put
    // back: the comparison stays a WHERE condition of the query.
    struct TScanMarks {
        TVODExprToken* Token = nullptr;
        int32_t PartialLength = 0;
        int32_t ScanPrefix = 0;
        int32_t ScanKind = 0;
        int32_t EliminatedScanKind = 0;
        int32_t ScanRows = 0;
        int64_t ScanCost = 0;
        std::string ScanName;
        std::string ScanColumns;
        int32_t ScanIndex = 0;
        int32_t ReorderDepth = 0;
    };
    struct TWhereFilter {
        int32_t ID;
        TVODExprToken* Condition;
        // The left operand as written: making the filter may mirror the
        // comparison so that this source's column leads.
        TVODExprToken* Left;
        // The comparison's and its two operands' marks as written.
        std::vector<TScanMarks> Marks;
    };
    std::vector<TWhereFilter> whereFilters_;
    bool atEnd_ = true;
    int32_t deletedRowNo_ = 0;
    // A view's query, compiled for this value; freed after its manager.
    std::unique_ptr<TVODCatalogExpr> viewQuery_;
    // The query manager of a derived table's or view's query (its result
    // table is what the cursor reads); freed after the cursor.
    std::unique_ptr<TVODQueryManager> derived_;
    // The token names an updatable view (read and changed through a live
    // cursor on its base table), and whether it is WITH CHECK OPTION.
    bool liveView_ = false;
    bool viewWithCheck_ = false;
};
