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
// TVODFilterIndexNavigator walks one index for a filter: it carries the
// search key of a condition and the NULL rule, and answers conditions with
// index scans (vodfilterindex.cpp). Filters read rows themselves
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
#include "engine/foundation/vodfreedblocks.h"
#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodrownav.h"

class TVODLocalCursor;
class TVODLocalFilter;
class TVODFilterLevel;
class TVODExprToken;
class TVODWordList;
class TVODExprRangeFilter;

// Every local cursor makes one and frees it with the cursor: the blocks are
// kept for reuse.
class TVODCursorRowsetNavigator : public TVODRowsetNavigator,
                                  public TVODKeepsFreedBlocks<TVODCursorRowsetNavigator, 32> {
public:
    TVODCursorRowsetNavigator(TVODLocalCursor& cursor, TVODRowsetManager* rowset,
                              TVODTableServices* tableManager);

    int64_t GetRowCount() override;
    bool IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) override;
    void SkipToVisibleRow(int32_t direction, bool& retry) override;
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
    bool IsPastRange(const TVODValues& key, int side) override;
    // While the cursor's key span is pending, each of these moves counts as
    // a walk, and a step that starts inside the range and ends on a shown
    // key keeps the run of hidden keys it crossed, so that a step back, or
    // the same step again, jumps over it (NextShownKey).
    bool First(bool& retry) override;
    bool Last(bool& retry) override;
    bool Next(bool& retry) override;
    bool Prior(bool& retry) override;
    bool IsConstrained() override;
    // 0 inside the cursor's key constraint, else the side key lies on.
    int MatchesConstraint(const TVODValues& key) override;
    // The far end of the kept run of hidden keys when from lies inside it;
    // else from the key span of the cursor's small filter result on this
    // index, derived here once the cursor's walks have passed at least
    // kKeysBeforeSpan hidden keys and a leaf's worth of keys per shown row
    // (SpanWorth).
    const TVODKeyValues* NextShownKey(const TVODIndexKey& from, int32_t direction) override;
    static constexpr int32_t kKeysBeforeSpan = 64;
    // The walks that find a dataset's first row and its neighbour; a later
    // walk derives the span at once when kRowsPerScreen rows, at the
    // average distance of the shown rows in the index, lie further apart
    // than the span costs.
    static constexpr int32_t kWalksBeforeScrolling = 2;
    static constexpr int64_t kRowsPerScreen = 25;
    // The cursor's row set while it is filtered (no other test hides a
    // row), unless a key span on this index bounds the walk.
    TVODSparseBitmap* ShownRows() override;
    // Also counted towards the pending key span of the cursor's filter.
    void KeysPassed(int32_t count) override;
    // The kept keys of the cursor's key span on this index vouch for
    // themselves while the row set and the index are as they were when the
    // span was derived (any change of the row set deactivates the span).
    int32_t VouchedRowOf(const TVODKeyValues& key) override;
    const TVODKeyValues* VouchedKeyAfter(const TVODKeyValues& from, int32_t direction,
                                         int32_t& rowPointer) override;

    TVODLocalCursor& Cursor() const { return cursor_; }

    // Keys the walks of this navigator stood on (each visibility test of a
    // key), for callers that check how far a walk went.
    int64_t KeysVisited = 0;

private:
    // Whether the current key lies beyond the range or the key constraint
    // on the side the walk moves to (direction 2 backward, else forward).
    bool PastFarEnd(int32_t direction);
    // The hidden keys the walks pass before the span is derived for shown
    // rows: deriving reads each shown row, about one read apiece, and a
    // walk reads about one leaf for the keys a leaf holds on average.
    int64_t SpanWorth(int64_t shown);
    // The cursor's last level while runs of hidden keys are kept for this
    // index, else null.
    TVODFilterLevel* RunLevel();
    enum { kMoveFirst, kMoveLast, kMoveNext, kMovePrior };
    bool Move(int32_t kind, bool& retry);
    // The base navigator's move.
    bool MoveBy(int32_t kind, bool& retry);
    void KeepKey(std::unique_ptr<TVODContainedIndexKeyValues>& kept, const TVODKeyValues& key);
    // The span whose kept keys vouch for themselves, or null.
    const TVODExprRangeFilter* VouchingSpan();
    // The end of the kept run the walk leaves from when from lies inside
    // it, else null.
    const TVODKeyValues* HiddenRunEnd(const TVODIndexKey& from, int32_t direction);

    TVODLocalCursor& cursor_;
    // The kept run: every key between runLow_ and runHigh_ (values and row
    // ID) has a hidden row, and so has the end whose flag is set (the
    // first hidden key of the step that kept the run). runStart_ holds the
    // first hidden key of the step under way.
    std::unique_ptr<TVODContainedIndexKeyValues> runLow_;
    std::unique_ptr<TVODContainedIndexKeyValues> runHigh_;
    std::unique_ptr<TVODContainedIndexKeyValues> runStart_;
    bool runLowHidden_ = false;
    bool runHighHidden_ = false;
    // Set while a move of the cursor's walks has not yet passed a hidden
    // key; keepRun_ while the step under way may keep its run, and
    // runStartKept_ once runStart_ holds its first hidden key.
    bool moveStarting_ = false;
    bool keepRun_ = false;
    bool runStartKept_ = false;
};

// A filter's walker over one index. Scans clear the bitmap they fill and
// start again from the beginning when the index changed underneath; none
// reads a row. NULL keys: with StandardNull on only IS NULL finds them;
// with it off a NULL key is the lowest value, as the row test treats it.
class TVODFilterIndexNavigator final : public TVODIndexNavigator {
public:
    TVODFilterIndexNavigator(TVODLocalFilter& filter, int32_t indexNo);
    ~TVODFilterIndexNavigator() override;

    // A filter's scans see every key of the index: no range, constraint or
    // hidden row of a cursor.
    bool ShowsEveryKey() const override { return true; }

    TVODLocalFilter& Filter() const { return filter_; }
    bool StandardNull() const { return standardNull_; }
    TVODContainedIndexKeyValues& SearchKey() { return *searchKey_; }

    // The search key holds the token's value, or each item's value for a
    // row value. False when a value does not fit its key column exactly (a
    // fraction for an integer key, a text longer than the key): the index
    // cannot answer a condition on it.
    bool SetSearchKey(const TVODExprToken& token);
    // True when a scan of this index gives exactly the rows the row test
    // of token would (its value operands evaluated). For a comparison with a
    // value the search key then holds that value.
    bool CanAnswer(const TVODExprToken& token);

    // Keys a scan for the condition visits, estimated from sequence
    // numbers; for words the sum over the words.
    int64_t EstimateConditionKeys(const TVODExprToken& token);
    int64_t EstimateWordKeys(const TVODExprToken& token, const TVODWordList& words);

    // Comparisons, BETWEEN, IN, IS [NOT] NULL and [NOT] LIKE with a prefix.
    // keyHeld: CanAnswer answered True for the comparison just before, so
    // the search key holds its value already when that value is not NULL
    // (an inner join's scan for each outer row fills it once).
    void ScanForCondition(TVODSparseBitmap& bitmap, const TVODExprToken& token,
                          bool keyHeld = false);
    // Every key from start to end inclusive, full length, case-sensitive.
    void ScanForRange(TVODSparseBitmap& bitmap, const TVODValues& start, const TVODValues& end);
    // Word look-ups of a text index: one set of rows per word, intersected
    // for CONTAINS and DOES NOT CONTAIN, united for the ANY forms.
    void ScanForWords(TVODSparseBitmap& bitmap, const TVODExprToken& token,
                      const TVODWordList& words);
    // Every key tested: NOT IN, LIKE and NOT LIKE without a prefix, MIN and
    // MAX (mode 2 narrows for those).
    void ScanKeysForCondition(TVODSparseBitmap& bitmap, int32_t mode, const TVODExprToken& token);
    // Every word key matched against the wildcard words, one set of rows
    // per word, combined as in ScanForWords.
    void ScanWordKeys(TVODSparseBitmap& bitmap, const TVODExprToken& token,
                      const TVODWordList& words);
    // Every row the index references, NULL keys included.
    void ScanAllRows(TVODSparseBitmap& bitmap);
    // A key on the last item of page (its first unless last), for a walk
    // that asks whether a run of keys reaches that end of a leaf: one key
    // object serves every walk (an inner join walks once for each outer row).
    const TVODIndexKey& LeafEdgeKey(TVODIndexPage* page, bool last);

private:
    // The sequence number past the last key (at least the key count).
    int64_t SequenceEnd(bool& retry);

    TVODLocalFilter& filter_;
    bool standardNull_;
    // CanAnswer's answer for a comparison filled the search key from a value
    // that is not NULL.
    bool keyOfValue_ = false;
    // Shaped like the index: its key directions and collations serve the
    // scans, which so need no key values of their own for them.
    std::unique_ptr<TVODContainedIndexKeyValues> searchKey_;
    std::unique_ptr<TVODIndexKey> leafEdge_;
};
