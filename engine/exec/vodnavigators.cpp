#include "engine/exec/vodnavigators.h"

#include <algorithm>
#include <utility>

#include "engine/exec/vodlocalcursor.h"

namespace {

// Unpins a row block however the scope ends.
class TPinnedRow {
public:
    TPinnedRow(TVODRowsetManager& rowset, TVODRowsetRow* row) : rowset_(rowset), row_(row) {}
    ~TPinnedRow() { rowset_.ReleaseBlock(row_); }
    TPinnedRow(const TPinnedRow&) = delete;
    TPinnedRow& operator=(const TPinnedRow&) = delete;

private:
    TVODRowsetManager& rowset_;
    TVODRowsetRow* row_;
};

bool IsLive(const TVODRowsetRow& row) {
    return row.GetStatus() == kRowLive;
}

}  // namespace

// ---- TVODCursorRowsetNavigator ------------------------------------------------------

TVODCursorRowsetNavigator::TVODCursorRowsetNavigator(TVODLocalCursor& cursor,
                                                     TVODRowsetManager* rowset,
                                                     TVODTableServices* tableManager)
    : TVODRowsetNavigator(rowset, tableManager), cursor_(cursor) {}

bool TVODCursorRowsetNavigator::Filtered() const {
    return cursor_.IsFiltered();
}

int64_t TVODCursorRowsetNavigator::GetRowCount() {
    return Filtered() ? cursor_.ShownRowCount() : TVODRowsetNavigator::GetRowCount();
}

bool TVODCursorRowsetNavigator::IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) {
    if (!TVODRowsetNavigator::IsRowVisible(rowNo, direction, stop))
        return false;
    // The unfiltered walk stands on every slot; only live rows are shown.
    if (rowNo == GetCurrentRowNo() && !IsLive(CurrentRow()))
        return false;
    return cursor_.IsRowVisible(rowNo);
}

void TVODCursorRowsetNavigator::SkipToVisibleRow(int32_t direction, bool& retry) {
    // Asked after every step. An unfiltered cursor shows every live row:
    // standing on one, with rows to show, the walk would find it visible at
    // its first look and leave the position and both ends as they are.
    const bool standing = direction == kDirectionBackward ? !AtBOF : !AtEOF;
    if (standing && !IsSkipping() && !Filtered() && IsLive(CurrentRow()) &&
        TVODRowsetNavigator::GetRowCount() > 0)
        return;
    TVODRowsetNavigator::SkipToVisibleRow(direction, retry);
}

int32_t TVODCursorRowsetNavigator::ReadAheadCount(int32_t direction, int32_t max) {
    return ReadAheadCount(GetCurrentRowNo(), direction, max);
}

int32_t TVODCursorRowsetNavigator::ReadAheadCount(int64_t rowNo, int32_t direction, int32_t max) {
    if (!Filtered())
        return Rowset().GetReadAheadCount();
    if (direction == kDirectionNone)
        return 1;
    int32_t position = static_cast<int32_t>(std::clamp<int64_t>(rowNo, 0, INT32_MAX));
    const TVODSparseBitmap& bitmap = cursor_.RowBitmap();
    return direction == kDirectionBackward ? bitmap.CountRunBefore(position, max)
                                           : bitmap.CountRunAfter(position, max);
}

void TVODCursorRowsetNavigator::ClearBoth() {
    ClearPosition();
    AtBOF = true;
    AtEOF = true;
}

bool TVODCursorRowsetNavigator::ReadFilteredRow(int32_t rowNo, int32_t direction, bool& retry) {
    // The run ahead matters only on a cache miss, and counting it walks the
    // row bitmap: a cached row is read without it. The read starts at rowNo
    // itself, so the run counted is the one rowNo belongs to: counted from
    // the row beside it, as ReadAheadCount counts the rows after (before) a
    // current row. One row short, the next miss would follow the read
    // directly and look like an unannounced scan, which reads ahead ever
    // longer runs of rows the filter does not show.
    // In a sparse walk (SetSparseReads) a forward read also spans the gaps
    // to the shown rows a little further on, which wait in the read buffer
    // for the steps that come to them: one read and one lock round trip
    // serve many rows that lie apart. A join's inner table, whose filter
    // shows one outer row's rows at a time, walks on through the file from
    // one outer row to the next in the same way (WalkRunCount).
    const bool cached = Rowset().FindCached(rowNo) != nullptr;
    const int64_t beside = direction == kDirectionBackward ? int64_t{rowNo} + 1 : rowNo - 1;
    int32_t count = 1;
    if (!cached && direction == kDirectionForward && Rowset().SparseReads() && Filtered())
        count = Rowset().HoldsBlock(rowNo) ? 1 : Rowset().WalkRunCount(cursor_.RowBitmap(), rowNo);
    else if (!cached)
        count = ReadAheadCount(beside, direction, Rowset().GetReadAheadCount());
    TVODRowsetRow* row = Rowset().ReadBlockEx(rowNo, count > 1, direction, count, retry);
    if (retry)
        return false;
    TPinnedRow pin(Rowset(), row);
    if (!IsLive(*row))
        return false;
    SetCurrentRow(row);
    return true;
}

int32_t TVODCursorRowsetNavigator::SeekFiltered(int32_t position, int32_t direction, bool& retry) {
    const TVODSparseBitmap& bitmap = cursor_.RowBitmap();
    int32_t blocks = Rowset().GetBlockCount();
    bool backward = direction == kDirectionBackward;
    for (;;) {
        if (backward ? position < 2 || !bitmap.FindPriorBit(position)
                     : !bitmap.FindNextBit(position))
            return 0;
        if (position > blocks) {
            if (backward)
                continue;
            return 0;
        }
        if (ReadFilteredRow(position, direction, retry))
            return position;
        if (retry)
            return -1;
    }
}

int32_t TVODCursorRowsetNavigator::Find(const TVODValues& values, int32_t partialLength,
                                        bool& retry, bool noCase) {
    if (!Filtered())
        return TVODRowsetNavigator::Find(values, partialLength, retry, noCase);
    retry = false;
    const TVODSparseBitmap& bitmap = cursor_.RowBitmap();
    if (bitmap.Size == 0 || bitmap.CountBits() == 0) {
        ClearBoth();
        return 1;
    }
    int32_t position = 0;
    bool found = false;
    while ((position = SeekFiltered(position, kDirectionForward, retry)) > 0) {
        found = true;
        if (CurrentValues().Compare(values, partialLength, noCase) == 0) {
            AtBOF = false;
            AtEOF = false;
            return 0;
        }
    }
    if (retry)
        return 1;
    if (!found) {
        ClearBoth();
        return 1;
    }
    AtBOF = false;
    AtEOF = true;
    return 1;
}

bool TVODCursorRowsetNavigator::First(bool& retry) {
    if (!Filtered())
        return TVODRowsetNavigator::First(retry);
    retry = false;
    if (cursor_.RowBitmap().Size == 0) {
        ClearBoth();
        return false;
    }
    int32_t found = SeekFiltered(0, kDirectionForward, retry);
    if (found < 0)
        return false;
    if (found == 0) {
        ClearBoth();
        return false;
    }
    AtBOF = true;
    AtEOF = false;
    return true;
}

bool TVODCursorRowsetNavigator::Next(bool& retry) {
    if (!Filtered())
        return TVODRowsetNavigator::Next(retry);
    retry = false;
    if (cursor_.RowBitmap().Size == 0) {
        ClearBoth();
        return false;
    }
    int32_t current = static_cast<int32_t>(GetCurrentRowNo());
    int32_t found = SeekFiltered(current, kDirectionForward, retry);
    if (found < 0)
        return false;
    AtBOF = false;
    AtEOF = found == 0;
    return found > 0;
}

bool TVODCursorRowsetNavigator::Prior(bool& retry) {
    if (!Filtered())
        return TVODRowsetNavigator::Prior(retry);
    retry = false;
    if (cursor_.RowBitmap().Size == 0) {
        ClearBoth();
        return false;
    }
    int32_t current = static_cast<int32_t>(GetCurrentRowNo());
    int32_t found = SeekFiltered(current, kDirectionBackward, retry);
    if (found < 0)
        return false;
    AtBOF = found == 0;
    AtEOF = false;
    return found > 0;
}

bool TVODCursorRowsetNavigator::Last(bool& retry) {
    if (!Filtered())
        return TVODRowsetNavigator::Last(retry);
    retry = false;
    const TVODSparseBitmap& bitmap = cursor_.RowBitmap();
    if (bitmap.Size == 0) {
        ClearBoth();
        return false;
    }
    int32_t start = bitmap.Size == INT32_MAX ? INT32_MAX : bitmap.Size + 1;
    int32_t found = SeekFiltered(start, kDirectionBackward, retry);
    if (found < 0)
        return false;
    if (found == 0) {
        ClearBoth();
        return false;
    }
    AtBOF = false;
    AtEOF = true;
    return true;
}

// ---- TVODCursorIndexNavigator -------------------------------------------------------

TVODCursorIndexNavigator::TVODCursorIndexNavigator(TVODLocalCursor& cursor,
                                                   TVODIndexManager* indexManager, int32_t indexNo)
    : TVODIndexNavigator(indexManager, indexNo), cursor_(cursor) {}

int64_t TVODCursorIndexNavigator::GetRowCount() {
    return cursor_.ShownRowCount();
}

bool TVODCursorIndexNavigator::IsRowVisible(int64_t rowNo, int32_t direction, bool& stop) {
    ++KeysVisited;
    // A filtered walk passes many keys whose rows the bitmap hides; for
    // those only the far end matters (whether the walk has left the range
    // or the key constraint), which one comparison answers where the whole
    // range test takes two.
    const bool stepChecked = TakeForwardStepChecked() && direction != kDirectionBackward;
    // With no filter, range or key constraint every key is shown, as the
    // tests below would find one by one.
    if (!cursor_.IsFiltered() && !cursor_.IsRangeSet() && !IsConstrained()) {
        stop = false;
        return true;
    }
    const bool keyed = HasCurrentKey();
    if (keyed && !cursor_.IsRowVisible(rowNo)) {
        stop = !stepChecked && PastFarEnd(direction);
        return false;
    }
    if (!TVODIndexNavigator::IsRowVisible(rowNo, direction, stop))
        return false;
    // With a key the row set answered above: the range and constraint tests
    // only compare keys and change nothing of it.
    return keyed || cursor_.IsRowVisible(rowNo);
}

bool TVODCursorIndexNavigator::PastFarEnd(int32_t direction) {
    const TVODValues& key = PositionKey();
    const int farEnd = direction == kDirectionBackward ? -1 : 1;
    if (IsConstrained() && MatchesConstraint(key) == farEnd)
        return true;
    return IsRangeSet() && IsPastRange(key, farEnd);
}

bool TVODCursorIndexNavigator::IsPastRange(const TVODValues& key, int side) {
    if (!cursor_.IsRangeSet() || cursor_.GetActiveIndex() != IndexNo())
        return false;
    // CompareWithRange's answer, asked for one side: -1 when the start lies
    // above key, else 1 when the end lies below it.
    if (key.Count() == 0)
        return side < 0;
    const TVODKeyValues* start = cursor_.GetRangeStartValues();
    auto startAbove = [&] {
        return start && start->Count() > 0 && start->Compare(key, 0, false) > 0;
    };
    if (side < 0)
        return startAbove();
    const TVODKeyValues* end = cursor_.GetRangeEndValues();
    return end && end->Count() > 0 && end->Compare(key, 0, false) < 0 && !startAbove();
}

TVODFilterLevel* TVODCursorIndexNavigator::RunLevel() {
    if (!cursor_.IsFiltered() || cursor_.IsInStatementMode() ||
        cursor_.GetActiveIndex() != IndexNo())
        return nullptr;
    TVODFilterLevel& level = cursor_.LastLevel();
    return level.KeySpanPending ? &level : nullptr;
}

bool TVODCursorIndexNavigator::First(bool& retry) {
    return Move(kMoveFirst, retry);
}

bool TVODCursorIndexNavigator::Last(bool& retry) {
    return Move(kMoveLast, retry);
}

bool TVODCursorIndexNavigator::Next(bool& retry) {
    return Move(kMoveNext, retry);
}

bool TVODCursorIndexNavigator::Prior(bool& retry) {
    return Move(kMovePrior, retry);
}

bool TVODCursorIndexNavigator::Move(int32_t kind, bool& retry) {
    // The steps of a walk over hidden keys come here too: only a whole move
    // counts as a walk and keeps its run.
    TVODFilterLevel* level = IsSkipping() ? nullptr : RunLevel();
    if (level == nullptr)
        return MoveBy(kind, retry);
    // A step that starts inside the range, with no key constraint, passes
    // only keys the row set hides, which holds until the row set is
    // combined again. Its first hidden key is kept when the walk meets it
    // (NextShownKey), so a step between neighbouring rows copies no key.
    const bool backward = kind == kMovePrior;
    keepRun_ = (kind == kMoveNext || backward) && HasCurrentKey() && !IsConstrained() &&
               CompareWithRange(PositionKey()) == 0;
    runStartKept_ = false;
    moveStarting_ = true;
    bool moved = false;
    try {
        moved = MoveBy(kind, retry);
    } catch (...) {
        moveStarting_ = keepRun_ = false;
        throw;
    }
    moveStarting_ = keepRun_ = false;
    if (!runStartKept_ || !moved || retry || !HasCurrentKey() ||
        !cursor_.IsRowVisible(GetCurrentRowNo()) || RunLevel() != level)
        return moved;
    // The run reaches from the first hidden key, itself hidden, to the
    // shown key the step ended on.
    std::swap(backward ? runHigh_ : runLow_, runStart_);
    KeepKey(backward ? runLow_ : runHigh_, PositionKey());
    runLowHidden_ = !backward;
    runHighHidden_ = backward;
    level->HiddenRunKnown = true;
    level->HiddenRunIndexNo = IndexNo();
    return moved;
}

bool TVODCursorIndexNavigator::MoveBy(int32_t kind, bool& retry) {
    switch (kind) {
        case kMoveFirst:
            return TVODIndexNavigator::First(retry);
        case kMoveLast:
            return TVODIndexNavigator::Last(retry);
        case kMoveNext:
            return TVODIndexNavigator::Next(retry);
        default:
            return TVODIndexNavigator::Prior(retry);
    }
}

void TVODCursorIndexNavigator::KeepKey(std::unique_ptr<TVODContainedIndexKeyValues>& kept,
                                       const TVODKeyValues& key) {
    if (!kept)
        kept = std::make_unique<TVODContainedIndexKeyValues>(&Manager().Layout(IndexNo()));
    kept->Assign(key);
    kept->SetRowID(key.GetRowID());
}

const TVODKeyValues* TVODCursorIndexNavigator::HiddenRunEnd(const TVODIndexKey& from,
                                                            int32_t direction) {
    const TVODFilterLevel& level = cursor_.LastLevel();
    if (!level.HiddenRunKnown || level.HiddenRunIndexNo != IndexNo() || !runLow_ || !runHigh_)
        return nullptr;
    // The end the walk moves to must lie beyond from, and from inside the
    // run (on an end only where that end is itself hidden).
    const int low = from.CompareKeyAndRow(*runLow_);
    const int high = from.CompareKeyAndRow(*runHigh_);
    if (direction == kDirectionBackward)
        return low > 0 && (high < 0 || (high == 0 && runHighHidden_)) ? runLow_.get() : nullptr;
    return high < 0 && (low > 0 || (low == 0 && runLowHidden_)) ? runHigh_.get() : nullptr;
}

const TVODKeyValues* TVODCursorIndexNavigator::NextShownKey(const TVODIndexKey& from,
                                                            int32_t direction) {
    if (!cursor_.IsFiltered() || cursor_.GetActiveIndex() != IndexNo())
        return nullptr;
    TVODFilterLevel& level = cursor_.LastLevel();
    if (level.KeySpanPending) {
        const bool walkStarts = std::exchange(moveStarting_, false);
        if (walkStarts && keepRun_) {
            KeepKey(runStart_, from);
            runStartKept_ = true;
        }
        if (const TVODKeyValues* end = HiddenRunEnd(from, direction))
            return end;
        // Deriving the span reads every shown row; passing the hidden keys
        // of a leaf costs about one read. The walks pass keys until they
        // have spent about what the span costs, then derive it: never much
        // more than the cheaper of the two. A walk that starts after the
        // first row and its neighbour were found is a reader going through
        // the rows: when a screen of them lies further apart than the span
        // costs, the span comes first, before the walk.
        const int64_t shown = cursor_.VisibleCount();
        const int64_t worth = SpanWorth(shown);
        if (walkStarts)
            ++level.KeySpanWalks;
        const bool scrolling =
            walkStarts && level.KeySpanWalks > kWalksBeforeScrolling &&
            kRowsPerScreen * (Manager().GetLeafKeyCount() / std::max<int64_t>(shown, 1)) > worth;
        if (!scrolling && ++level.KeySpanKeysPassed <= worth)
            return nullptr;
        // A walk forward shows the rows after from next: deriving caches
        // the first screen of them as it reads them.
        cursor_.Filters().DeriveKeySpan(direction == kDirectionBackward ? nullptr : &from,
                                        kRowsPerScreen);
    }
    const TVODExprRangeFilter* span = level.MadeKeySpanFilter();
    if (!span || !span->IsActive() || span->IndexNo() != IndexNo())
        return nullptr;
    return span->ShownKeyAfter(from, direction);
}

int64_t TVODCursorIndexNavigator::SpanWorth(int64_t shown) {
    const int64_t keysPerLeaf =
        Manager().GetLeafKeyCount() / std::max<int64_t>(Manager().GetLeafPageCount(), 1);
    return std::max<int64_t>(kKeysBeforeSpan, std::max<int64_t>(keysPerLeaf, 1) * shown);
}

const TVODExprRangeFilter* TVODCursorIndexNavigator::VouchingSpan() {
    // In statement mode the row set does not follow the statement's own
    // changes: the keys are looked up in the index.
    if (!cursor_.IsFiltered() || cursor_.IsInStatementMode() ||
        cursor_.GetActiveIndex() != IndexNo())
        return nullptr;
    const TVODFilterLevel& level = cursor_.LastLevel();
    const TVODExprRangeFilter* span = level.MadeKeySpanFilter();
    if (level.KeySpanPending || !span || !span->IsActive() || span->IndexNo() != IndexNo())
        return nullptr;
    return span;
}

int32_t TVODCursorIndexNavigator::VouchedRowOf(const TVODKeyValues& key) {
    const TVODExprRangeFilter* span = VouchingSpan();
    return span ? span->ShownRowOf(key, Manager().GetChangeStamp()) : 0;
}

const TVODKeyValues* TVODCursorIndexNavigator::VouchedKeyAfter(const TVODKeyValues& from,
                                                               int32_t direction,
                                                               int32_t& rowPointer) {
    rowPointer = 0;
    const TVODExprRangeFilter* span = VouchingSpan();
    if (!span)
        return nullptr;
    const TVODKeyValues* key = span->ShownKeyAfter(from, direction);
    if (key)
        rowPointer = span->ShownRowOf(*key, Manager().GetChangeStamp());
    return rowPointer > 0 ? key : nullptr;
}

void TVODCursorIndexNavigator::KeysPassed(int32_t count) {
    KeysVisited += count;
    TVODFilterLevel& level = cursor_.LastLevel();
    if (level.KeySpanPending)
        level.KeySpanKeysPassed += count;
}

TVODSparseBitmap* TVODCursorIndexNavigator::ShownRows() {
    if (!cursor_.IsFiltered())
        return nullptr;
    // A walk inside a key span jumps from shown key to shown key instead.
    const TVODExprRangeFilter* span = cursor_.LastLevel().MadeKeySpanFilter();
    if (span && span->IsActive() && span->IndexNo() == IndexNo())
        return nullptr;
    return &cursor_.RowBitmap();
}

bool TVODCursorIndexNavigator::IsRangeSet() {
    return cursor_.IsRangeSet();
}

const TVODValues* TVODCursorIndexNavigator::GetRangeStartValues() {
    return cursor_.GetRangeStartValues();
}

const TVODValues* TVODCursorIndexNavigator::GetRangeEndValues() {
    return cursor_.GetRangeEndValues();
}

int TVODCursorIndexNavigator::CompareWithRange(const TVODValues& key) {
    if (!cursor_.IsRangeSet() || cursor_.GetActiveIndex() != IndexNo())
        return 0;
    if (key.Count() == 0)
        return -1;
    const TVODKeyValues* start = cursor_.GetRangeStartValues();
    if (start && start->Count() > 0 && start->Compare(key, 0, false) > 0)
        return -1;
    const TVODKeyValues* end = cursor_.GetRangeEndValues();
    if (end && end->Count() > 0 && end->Compare(key, 0, false) < 0)
        return 1;
    return 0;
}

bool TVODCursorIndexNavigator::IsConstrained() {
    const TVODKeyConstraint& constraint = cursor_.KeyConstraint();
    return constraint.Active && constraint.IndexNo == IndexNo();
}

int TVODCursorIndexNavigator::MatchesConstraint(const TVODValues& key) {
    if (!IsConstrained())
        return 0;
    if (key.Count() == 0)
        return 1;
    const TVODKeyConstraint& constraint = cursor_.KeyConstraint();
    int answer = key.Compare(*constraint.KeyValues, constraint.PartialLength, constraint.NoCase);
    return answer < 0 ? -1 : (answer > 0 ? 1 : 0);
}
