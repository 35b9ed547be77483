#pragma once
// Expression filters: a cursor restricted to the rows for which an SQL
// condition on its own columns is TRUE. The filter compiles its text (or
// borrows a query's condition tree) bound to the cursor's columns, lets the
// index optimiser mark what indexes answer (vodfilterindex.h), and
// evaluates the condition into its bitmap: index-answered conditions
// through index scans, the rest row by row through the session's evaluator
// with the filter's own evaluator context swapped in around every use, the
// partial bitmaps combined with AND and OR.
//
// Evaluation modes (EvaluateIntoBitmap): 2 narrows, the bitmap already
// holds the rows that may pass and only they are tested; any other value
// builds afresh (0 from a filter list, 2 and 14, the operator codes of AND
// and OR, for the right operands of those operators).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_values.h"
#include "engine/exec/vodlocalfilter.h"
#include "engine/exec/vodnavigators.h"
#include "engine/sql/vodexpr_catalog.h"

class TVODExprFilter;

// The compiled condition of an expression filter.
class TVODFilterExpr : public TVODCatalogExpr {
public:
    explicit TVODFilterExpr(TVODExprFilter& filter);

    TVODExprFilter& Filter() const { return filter_; }

    void GetDescription(std::string& text) const override { text = "filter expression"; }
    // The validater in filter mode: a Boolean result, lone Boolean and
    // integer operands turned into tests against TRUE.
    void Validate() override;
    void GetDefaultTableName(const TVODExprToken& token, std::string& name) override;
    // Column references resolve against the cursor's columns; every other
    // name as in any catalog expression.
    void ResolveName(TVODExprToken& token, uint8_t kind) override;
    bool HasTextIndex(const TVODExprToken& columnToken) override;
    int32_t GetRowSize() override;
    int32_t GetRowCount() override;
    void GetScanTableName(std::string& name) override;
    // The shared optimiser; the filter then takes the root's scan kind as
    // its optimization level.
    void OptimizeIndexScans() override;
    // Whether an index answers one condition, which, and at what cost
    // (vodfilterindex.cpp).
    void EstimateIndexScan(TVODExprToken& token, bool withCosts) override;

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;
    void GetExpectedType(int32_t& dataType, int32_t& subType) const override;

private:
    TVODExprFilter& filter_;
};

// The condition of a query filter belongs to the query that handed it over.
class TVODQueryFilterExpr : public TVODFilterExpr {
public:
    using TVODFilterExpr::TVODFilterExpr;
    bool OwnsTree() const override { return false; }
};

// The current row of a filter evaluation, as column references read it.
class TVODFilterRowSource : public TVODRowSource {
public:
    TVODRowValues* Row = nullptr;
    TVODValue* GetRowValue(int32_t column) override;
};

class TVODExprFilter : public TVODLocalFilter {
public:
    // context: the evaluator context whose current database and context
    // table the filter's own context takes (the table manager's, or the
    // query's for query filters). With borrowsTree the expression only
    // refers to a condition tree that someone else owns.
    TVODExprFilter(TVODFilterCursor& cursor, TVODEvaluatorContext& context,
                   bool borrowsTree = false);
    ~TVODExprFilter() override;

    TVODFilterExpr& Expression() const { return *expression_; }
    TVODEvaluatorContext& Context() { return context_; }
    TVODLocalExprEvaluator& Evaluator() const { return evaluator_; }

    void Prepare(int32_t indexNo) override;
    void Unprepare() override;
    void Optimize() override;
    void Evaluate(int32_t mode, int32_t indexNo) override;
    // The condition on one row: NULL does not pass.
    bool RowPasses(TVODRowValues& row) override;
    void RowAdded(int32_t rowNo, TVODRowValues& row) override;

    void EvaluateIntoBitmap(TVODSparseBitmap& bitmap, TVODExprToken* token, int32_t mode);
    // The first index (text index) whose leading columns are the column
    // reference or row value of columns; -1 when none.
    int32_t FindIndexForColumn(const TVODExprToken& token) const;
    int32_t FindTextIndexForColumn(const TVODExprToken& token) const;
    // The navigator of the primary key, else of the first index; null for a
    // table without indexes.
    TVODFilterIndexNavigator* GetScanIndexNavigator();

private:
    // Evaluates token with row as the current row: True only for TRUE.
    bool TestRow(TVODExprToken& token, TVODRowValues& row);
    // Tests the rows of a token row by row: in narrow mode the set rows,
    // else every live row slot. Starts again when the table changed.
    void ScanRows(TVODSparseBitmap& bitmap, int32_t mode, TVODExprToken& token);
    // Sets every live row slot.
    void ScanExistingRows(TVODSparseBitmap& bitmap);
    // MIN or MAX of a column: the row of the lowest or highest value.
    void ScanMinMax(TVODSparseBitmap& bitmap, int32_t mode, TVODExprToken& token);
    void EvaluateAndOr(TVODSparseBitmap& bitmap, TVODExprToken& token, int32_t mode);
    // Answers a condition through its index; False when the index cannot
    // answer it exactly as the row test would (the caller scans the rows).
    bool EvaluateByIndex(TVODSparseBitmap& bitmap, TVODExprToken& token, int32_t mode);
    // The CONTAINS forms through their text index; the two DOES NOT forms
    // keep the existing rows without a matching word.
    void EvaluateTextSearch(TVODSparseBitmap& bitmap, TVODExprToken& token,
                            TVODFilterIndexNavigator& navigator);

    TVODLocalExprEvaluator& evaluator_;
    TVODEvaluatorContext context_;
    TVODFilterRowSource rowSource_;
    std::unique_ptr<TVODFilterExpr> expression_;
};

// The WHERE condition of a sensitive query or of a view.
class TVODQueryFilter : public TVODExprFilter {
public:
    TVODQueryFilter(TVODFilterCursor& cursor, TVODEvaluatorContext& context)
        : TVODExprFilter(cursor, context, true) {}
};

// Index walks of filter conditions. Each starts again from the beginning
// (the bitmap cleared) when the index changed underneath.
//
// Every row the index references, NULL keys included.
void ScanAllIndexRows(TVODIndexNavigator& navigator, TVODSparseBitmap& bitmap);
// The MIN (or MAX) walk: from the low end of the index for MIN on an
// ascending index or MAX on a descending one, else from the high end, to
// the first key that is not NULL. In narrow mode only keys whose row is
// set count, the bitmap keeps only that row and stays as it was when none
// is found; otherwise the bitmap holds that one row, or nothing.
void ScanIndexMinMax(TVODIndexNavigator& navigator, TVODSparseBitmap& bitmap, int32_t mode,
                     bool minimum);
