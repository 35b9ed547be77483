#pragma once
// TVODIndexedLocalCursor shows a table's rows in the order of its active
// index. The active index's navigator decides the order; the rowset
// navigator follows it onto each row and holds the row buffer, so reading,
// locking and filtering work as in the plain cursor. After a change by
// another session RestorePosition goes the other way: it rebuilds the key
// of the row in the buffer and finds the nearest key, so the cursor stands
// on the same row, or on the row that now follows its key.
//
// The range of index navigation is the last filter level's range
// accumulator: the key range set on the active index, the span of a
// sequence range, or a key span the filters derived, merged into the
// smallest start and the largest end.

#include "engine/exec/vodlocalcursor.h"

class TVODIndexedLocalCursor : public TVODLocalCursor {
public:
    using TVODLocalCursor::TVODLocalCursor;

    int32_t GetActiveIndex() const override { return TVODCursor::GetActiveIndex(); }
    // Another index ends a range on the old one and recombines the filters.
    void SetActiveIndex(int32_t indexNo) override;
    bool IsRangeSet() const override;
    TVODKeyValues* GetRangeStartValues() override;
    TVODKeyValues* GetRangeEndValues() override;
    bool IsBOF() override;
    bool IsEOF() override;
    int32_t GetCurrentRowID() override;
    int32_t ReadAheadCount(int64_t rowNo, int32_t direction, int32_t max) override;
    void RestorePosition() override;
    // The restored key is the one after the deleted row's, whose row the
    // filter may hide.
    void StepOntoShownRow() override;
    void First() override;
    void Last() override;
    void StepNext() override;
    void StepPrior() override;
    // True when the key found equals the bookmark.
    // Positions on the row and the active index on its key.
    void SetToRowID(int32_t rowID) override;
    bool SetToBookmark(TVODKeyValues& bookmarkValues) override;
    bool SetToSequenceNo(int32_t sequenceNo) override;
    bool SetToRowValues(TVODRowValues& row) override;
    // With nearest, a character key compares on the length of its last
    // given value; without, only an equal key is found.
    bool FindKey(const TVODKeyValues& keyValues, bool nearest, bool noCase) override;
    void SetRange(TVODKeyValues& startKeys, TVODKeyValues& endKeys) override;
    void CancelRange() override;
    void SetSequenceRange(int32_t start, int32_t end) override;
    void CancelSequenceRange() override;
    bool IsRowInKeyRange(TVODRangeFilter& rangeFilter, TVODRowValues& row,
                         int32_t indexNo) override;

protected:
    void SetBounds(bool bof, bool eof) override;

private:
    bool HasActiveIndex() const;
    // Raises the filter error when no index is active.
    void RequireActiveIndex();
    TVODCursorIndexNavigator& ActiveNavigator() const;
    // The rowset navigator follows the index navigator onto its row.
    void FollowIndex(bool& retry);
    // Moves the index navigator by step, then the rowset navigator after
    // it, each repeated on Retry.
    template <class Move>
    void MoveIndex(Move move);
    // A positioning operation that moves the index navigator: the
    // table-change check (with step, the position restored after a
    // change), then the move.
    void MoveIndexed(int32_t code, bool step, bool (TVODIndexNavigator::*move)(bool&));
};
