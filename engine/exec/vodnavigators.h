#pragma once
// The row walkers of a local cursor and of its filters.
//
// TVODCursorRowsetNavigator walks the cursor's table in physical order.
// While the cursor is filtered it visits only the rows whose bit is set in
// the cursor's row bitmap, reading ahead along runs of set bits; otherwise
// it walks every slot and skips those that hold no live row.
// TVODCursorIndexNavigator walks one index of the table in key order and
// asks the cursor for its row count, the rows it shows, its key range and
// its key constraint (Locate and FindKey).
// The filters read rows and walk indexes for their own evaluation
// (vodlocalfilter.h, vodexprfilter.h).
//
// Row slots: status 0 is a live row; any other status (1 deleted, 4 a slot
// being reused) is never shown, counted or evaluated.
//
// Every read that answers Retry (the table's files changed underneath while
// this session held no lock) stops the operation with the navigator as it
// was; the cursor repeats it after its table-change check.

#include <cstdint>
#include <memory>

#include "engine/foundation/vodbitmap.h"
#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodrownav.h"

class TVODLocalCursor;

// Key values of one index that refer to a row's values, with a row ID of
// their own.
class TVODRowKeyValues : public TVODIndexKeyValues {
public:
    using TVODIndexKeyValues::TVODIndexKeyValues;
    int32_t GetRowID() const override { return rowID_; }
    void SetRowID(int32_t rowID) override { rowID_ = rowID; }

private:
    int32_t rowID_ = 0;
};

class TVODCursorRowsetNavigator : public TVODRowsetNavigator {
public:
    TVODCursorRowsetNavigator(TVODLocalCursor& cursor, TVODRowsetManager* rowset,
                              TVODTableServices* tableManager);

    int64_t GetRowCount() override;
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override;
    // Rows to read ahead from the current row.
    int32_t ReadAheadCount(int32_t direction, int32_t max) override;
    // Unfiltered: the table's read-ahead count. Filtered: 1 for direction
    // 0, else the set bits that follow (1) or precede (2) rowNo, at most max.
    int32_t ReadAheadCount(int64_t rowNo, int32_t direction, int32_t max);
    int32_t Find(const TVODValues& values, int32_t partialLength, bool& retry,
                 bool noCase) override;
    bool First(bool& retry) override;
    bool Next(bool& retry) override;
    bool Prior(bool& retry) override;
    bool Last(bool& retry) override;

    TVODLocalCursor& Cursor() const { return cursor_; }

private:
    bool Filtered() const;
    // Reads a row for a filtered move and makes it current; False on Retry.
    bool ReadFilteredRow(int32_t rowNo, int32_t direction, bool& retry);
    // The next (prior) set bit after (before) position whose row is live,
    // reading each candidate; 0 when none, -1 on Retry.
    int32_t SeekFiltered(int32_t position, int32_t direction, bool& retry);
    void ClearBoth();

    TVODLocalCursor& cursor_;
};

class TVODCursorIndexNavigator : public TVODIndexNavigator {
public:
    TVODCursorIndexNavigator(TVODLocalCursor& cursor, TVODIndexManager* indexManager,
                             int32_t indexNo);

    int64_t GetRowCount() override;
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override;
    bool IsRangeSet() override;
    const TVODValues* GetRangeStartValues() override;
    const TVODValues* GetRangeEndValues() override;
    // 0 when the cursor has no range or another index is active; -1 when
    // the range start lies above key, 1 when the range end lies below it.
    int CompareWithRange(const TVODValues& key) override;
    bool IsConstrained() override;
    // 0 inside the cursor's key constraint, else the side key lies on.
    int MatchesConstraint(const TVODValues& key) override;

    TVODLocalCursor& Cursor() const { return cursor_; }

private:
    TVODLocalCursor& cursor_;
};
