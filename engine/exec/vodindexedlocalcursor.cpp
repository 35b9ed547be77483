/*
 * Walks a local table in the order of its active index; with no active index, the navigation
 * methods hand over to TVODLocalCursor. An index move has two stages: the index navigator finds a
 * key, then FollowIndex takes the row navigator to the row that key names. RestorePosition goes
 * the other way, from the current row back to its key, when the row is what must be kept. Moves
 * run inside Positioning or ReadPositioning, and where SkipFilteredRows is called, it comes after
 * that block has ended. Ranges are held by Filters() and changed inside FilterOperation.
 */
#include "engine/exec/vodindexedlocalcursor.h"

bool TVODIndexedLocalCursor::HasActiveIndex() const {
    int32_t active = GetActiveIndex();
    // With three indexes, 0 to 2 pass; -1 and 3 both count as no active index and send callers
    // down the base class path.
    return active >= 0 && active < Indexes().Count();
}

// Makes no check of its own: callers must have made sure of HasActiveIndex first.
TVODCursorIndexNavigator& TVODIndexedLocalCursor::ActiveNavigator() const {
    return IndexNavigator(GetActiveIndex());
}

void TVODIndexedLocalCursor::FollowIndex(bool& retry) {
    GoToRowNo(ActiveNavigator().GetCurrentRowNo(), retry);
}

// The key move and the row move are retried apart. If reading the row asks for a retry, only
// FollowIndex runs again; in one shared loop a Next would step twice and pass over a row.
template <class Move>
void TVODIndexedLocalCursor::MoveIndex(Move move) {
    WithRetry([&](bool& retry) { move(ActiveNavigator(), retry); });
    WithRetry([&](bool& retry) { FollowIndex(retry); });
}

void TVODIndexedLocalCursor::SetActiveIndex(int32_t indexNo) {
    // The returns inside the block leave only the lambda, so SkipFilteredRows below still runs
    // when the index stays the same.
    Positioning(vodcursorop::SetActiveIndex, [&] {
        if (indexNo == GetActiveIndex())
            return;
        TVODCursor::SetActiveIndex(indexNo);
        // An index number the cursor does not have changes nothing.
        if (GetActiveIndex() != indexNo)
            return;
        // A range on the old index ends; key spans are derived again for
        // the new one.
        Filters().ChangeIndex(GetActiveIndex());
        // Looks up the current row's key in the new index, so that the cursor keeps its row while
        // the order around it changes.
        RestorePosition();
    });
    SkipFilteredRows(0);
}

bool TVODIndexedLocalCursor::IsRangeSet() const {
    // The accumulator may be null, which counts as no range, just as an inactive one does.
    const TVODRangeFilter* accumulator = LastLevel().MadeRangeAccumulator();
    return accumulator && accumulator->IsActive();
}

namespace {

// A bound without values leaves its side of the range open: the index walk
// then starts at the first key or ends at the last, as without a bound.
TVODKeyValues* BoundOrNone(TVODKeyValues* bound) {
    return bound && bound->Count() > 0 ? bound : nullptr;
}

}  // namespace

// Null means either no active range or a range open at its start; callers that must tell these
// apart need IsRangeSet.
TVODKeyValues* TVODIndexedLocalCursor::GetRangeStartValues() {
    return IsRangeSet() ? BoundOrNone(LastLevel().MadeRangeAccumulator()->StartValues()) : nullptr;
}

TVODKeyValues* TVODIndexedLocalCursor::GetRangeEndValues() {
    return IsRangeSet() ? BoundOrNone(LastLevel().MadeRangeAccumulator()->EndValues()) : nullptr;
}

// The bounds are asked for several times per row shown: the active index
// is read once for its check and its navigator.
bool TVODIndexedLocalCursor::IsBOF() {
    const int32_t active = GetActiveIndex();
    return active >= 0 && active < Indexes().Count() ? IndexNavigator(active).AtBOF
                                                     : TVODLocalCursor::IsBOF();
}

bool TVODIndexedLocalCursor::IsEOF() {
    const int32_t active = GetActiveIndex();
    return active >= 0 && active < Indexes().Count() ? IndexNavigator(active).AtEOF
                                                     : TVODLocalCursor::IsEOF();
}

void TVODIndexedLocalCursor::SetBounds(bool bof, bool eof) {
    if (!HasActiveIndex()) {
        TVODLocalCursor::SetBounds(bof, eof);
        return;
    }
    // IsBOF and IsEOF read the navigator's flags while an index is active, so setting only Bof and
    // Eof would not show there.
    ActiveNavigator().AtBOF = Bof = bof;
    ActiveNavigator().AtEOF = Eof = eof;
}

int32_t TVODIndexedLocalCursor::GetCurrentRowID() {
    if (!HasActiveIndex())
        return TVODLocalCursor::GetCurrentRowID();
    return static_cast<int32_t>(ActiveNavigator().GetCurrentRowNo());
}

int32_t TVODIndexedLocalCursor::ReadAheadCount(int64_t rowNo, int32_t direction, int32_t max) {
    if (!HasActiveIndex())
        return TVODLocalCursor::ReadAheadCount(rowNo, direction, max);
    // The index navigator counts from its own position, so rowNo matters only to the fallback
    // above.
    return ActiveNavigator().ReadAheadCount(direction, max);
}

void TVODIndexedLocalCursor::RestorePosition() {
    if (!HasActiveIndex()) {
        TVODLocalCursor::RestorePosition();
        return;
    }
    WithRetry([&](bool& retry) {
        TVODCursorRowsetNavigator& rows = RowsetNavigator();
        // Without a current row there is no key to look up, and the row is taken from wherever the
        // index navigator stands.
        if (rows.GetCurrentRowNo() > 0) {
            TVODIndexKeyValues& key = BuildRowKey(rows.CurrentValues(), -1);
            // The result is not tested: if the row's key is no longer in the index, the navigator
            // stands at a near one and FollowIndex moves the cursor to that key's row.
            ActiveNavigator().GoToNearestKey(key, retry);
            if (retry)
                return;
        }
        FollowIndex(retry);
    });
}

void TVODIndexedLocalCursor::StepOntoShownRow() {
    if (!HasActiveIndex() || !IsFiltered() || IsInStatementMode())
        return;
    WithRetry([&](bool& retry) {
        TVODCursorIndexNavigator& index = ActiveNavigator();
        // A row that passes the filter is left alone, as is a navigator without a current key.
        if (!index.HasCurrentKey() || IsRowVisible(index.GetCurrentRowNo()))
            return;
        index.SkipToVisibleRow(kDirectionForward, retry);
        if (!retry)
            FollowIndex(retry);
    });
}

void TVODIndexedLocalCursor::SetToRowID(int32_t rowID) {
    if (!HasActiveIndex()) {
        TVODLocalCursor::SetToRowID(rowID);
        return;
    }
    Positioning(vodcursorop::SetToRowID, [&] {
        CheckTableChanged(false);
        // The row must be reached first, since RestorePosition builds its key from the current
        // row's values.
        WithRetry([&](bool& retry) { RowsetNavigator().GoToRowNo(rowID, retry); });
        // The index walk goes on from the row's key, not from where the
        // index navigator stood before.
        RestorePosition();
    });
    SkipFilteredRows(0);
}

void TVODIndexedLocalCursor::MoveIndexed(int32_t code, bool step,
                                         bool (TVODIndexNavigator::*move)(bool&)) {
    // CheckTableChanged stands left of && so that First and Last make the check too, though they
    // need no restored position. For a step it matters: on key 20 of 10, 20, 30, if 25 has since
    // been added, Next must start again from 20 to reach 25.
    ReadPositioning(code, [&] {
        // A step goes on from where the current row now stands.
        if (CheckTableChanged(false) && step)
            RestorePosition();
        MoveIndex([&](TVODCursorIndexNavigator& index, bool& retry) { (index.*move)(retry); });
        // A filter's shown rows may lie far apart, and so do their BLOBs:
        // a read of each would take a read lock of its own. A move that
        // read from the file holds the lock for the BLOB's page too.
        ReadBlobAhead(IsFiltered());
    });
}

void TVODIndexedLocalCursor::First() {
    if (!HasActiveIndex()) {
        TVODLocalCursor::First();
        return;
    }
    MoveIndexed(vodcursorop::First, false, &TVODIndexNavigator::First);
    SkipFilteredRows(1);
}

void TVODIndexedLocalCursor::Last() {
    if (!HasActiveIndex()) {
        TVODLocalCursor::Last();
        return;
    }
    MoveIndexed(vodcursorop::Last, false, &TVODIndexNavigator::Last);
    SkipFilteredRows(2);
}

// Unlike First and Last, a step does not call SkipFilteredRows itself.
void TVODIndexedLocalCursor::StepNext() {
    if (HasActiveIndex())
        MoveIndexed(vodcursorop::Next, true, &TVODIndexNavigator::Next);
    else
        TVODLocalCursor::StepNext();
}

void TVODIndexedLocalCursor::StepPrior() {
    if (HasActiveIndex())
        MoveIndexed(vodcursorop::Prior, true, &TVODIndexNavigator::Prior);
    else
        TVODLocalCursor::StepPrior();
}

bool TVODIndexedLocalCursor::SetToBookmark(TVODKeyValues& bookmarkValues) {
    if (!HasActiveIndex())
        return TVODLocalCursor::SetToBookmark(bookmarkValues);
    bool found = Positioning(vodcursorop::SetToBookmark, [&] {
        CheckTableChanged(false);
        bool exact = false;
        MoveIndex([&](TVODCursorIndexNavigator& index, bool& retry) {
            // Each retry overwrites the answer, so the last pass decides. When it is false the
            // cursor has still moved, to the near key.
            exact = index.GoToNearestKey(bookmarkValues, retry) == 0 && index.HasCurrentKey();
        });
        return exact;
    });
    SkipFilteredRows(0);
    return found;
}

bool TVODIndexedLocalCursor::SetToSequenceNo(int32_t sequenceNo) {
    if (!HasActiveIndex())
        return TVODLocalCursor::SetToSequenceNo(sequenceNo);
    bool found = Positioning(vodcursorop::SetToSequenceNo, [&] {
        CheckTableChanged(false);
        bool answer = false;
        MoveIndex([&](TVODCursorIndexNavigator& index, bool& retry) {
            answer = GoToVisibleSequenceNo(index, sequenceNo, retry);
        });
        return answer;
    });
    SkipFilteredRows(0);
    return found;
}

// Searches by the index key built from the row's values. No SkipFilteredRows follows, so the
// cursor stays on the row of the key found.
bool TVODIndexedLocalCursor::SetToRowValues(TVODRowValues& row) {
    if (!HasActiveIndex())
        return TVODLocalCursor::SetToRowValues(row);
    return Positioning(vodcursorop::SetToRowValues, [&] {
        CheckTableChanged(false);
        bool exact = false;
        MoveIndex([&](TVODCursorIndexNavigator& index, bool& retry) {
            exact = index.GoToNearestKey(BuildRowKey(row, -1), retry) == 0 && index.HasCurrentKey();
        });
        return exact;
    });
}

// An empty key goes to the base class even with an active index. A nearest search returns true
// only for a match, yet leaves the cursor where the search ended.
bool TVODIndexedLocalCursor::FindKey(const TVODKeyValues& keyValues, bool nearest, bool noCase) {
    if (!HasActiveIndex() || keyValues.Count() == 0)
        return TVODLocalCursor::FindKey(keyValues, nearest, noCase);
    bool found = Positioning(vodcursorop::FindKey, [&] {
        CheckTableChanged(false);
        TVODCursorIndexNavigator& index = ActiveNavigator();
        index.SelectIndex();
        bool exact = false;
        if (nearest) {
            int32_t partial = GetPartialKeyLength(keyValues);
            MoveIndex([&](TVODCursorIndexNavigator& navigator, bool& retry) {
                exact = navigator.Find(keyValues, partial, retry, noCase) == 0;
            });
            return exact;
        }
        MoveIndex([&](TVODCursorIndexNavigator& navigator, bool& retry) {
            // Set and cleared within a single pass: a retry sets it afresh, and the row move that
            // follows runs without it.
            SetConstraint(GetActiveIndex(), keyValues, noCase, 0);
            try {
                exact = navigator.Find(keyValues, 0, retry, noCase) == 0;
            } catch (...) {
                // A failed search must not leave the constraint behind to narrow later moves.
                ClearConstraint();
                throw;
            }
            ClearConstraint();
        });
        return exact;
    });
    if (SkipFilteredRows(0))
        return found;
    // The row filter moved the cursor on: does the row it stands on now
    // still carry the key?
    std::unique_ptr<TVODMappedCursorColumns> columns = GetIndexColumns();
    TVODMappedCursorColumns keyColumns(*this);
    // Compares only as many leading columns as there are values: two values on a three-column
    // index check two columns. If 20 was found but hidden, the answer is true when the next shown
    // row also has 20, and false when it has 30.
    for (int32_t i = 0; i < columns->Count() && i < keyValues.Count(); ++i)
        keyColumns.Append(*columns->GetItem(i));
    return CurrentRowMatchesValues(keyColumns, keyValues, 0, noCase);
}

void TVODIndexedLocalCursor::RequireActiveIndex() {
    if (!HasActiveIndex())
        FilterError("A range needs an active index");
}

void TVODIndexedLocalCursor::SetRange(TVODKeyValues& startKeys, TVODKeyValues& endKeys) {
    FilterOperation(vodcursorop::SetRange, [&] {
        RequireActiveIndex();
        // The key range is tied to the index active now, which is why SetActiveIndex has to call
        // ChangeIndex.
        Filters().SetKeyRange(startKeys, endKeys, GetActiveIndex());
    });
    SkipFilteredRows(0);
}

void TVODIndexedLocalCursor::CancelRange() {
    // Cancelling asks for no active index, so a range can also be dropped after the index has been
    // switched off.
    FilterOperation(vodcursorop::CancelRange, [&] { Filters().CancelKeyRange(); });
    SkipFilteredRows(0);
}

void TVODIndexedLocalCursor::SetSequenceRange(int32_t start, int32_t end) {
    FilterOperation(vodcursorop::SetSequenceRange, [&] {
        RequireActiveIndex();
        Filters().SetSequenceRange(start, end);
    });
    SkipFilteredRows(0);
}

void TVODIndexedLocalCursor::CancelSequenceRange() {
    FilterOperation(vodcursorop::CancelSequenceRange, [&] { Filters().CancelSequenceRange(); });
    SkipFilteredRows(0);
}

bool TVODIndexedLocalCursor::IsRowInKeyRange(TVODRangeFilter& rangeFilter, TVODRowValues& row,
                                             int32_t indexNo) {
    if (!rangeFilter.IsActive())
        return true;
    // The key is built for the index the caller names, which need not be the active one.
    TVODIndexKeyValues& key = BuildRowKey(row, indexNo);
    const TVODKeyValues* start = rangeFilter.StartValues();
    const TVODKeyValues* end = rangeFilter.EndValues();
    // The bound is on the left of Compare, so a positive result means the row lies before the
    // start. Both ends are inclusive: for 10 to 20, keys 10 and 20 compare as 0 and pass, while 25
    // makes the end compare negative and fails. A null or empty bound leaves its side open.
    if (start && start->Count() > 0 && start->Compare(key, 0, false) > 0)
        return false;
    return !(end && end->Count() > 0 && end->Compare(key, 0, false) < 0);
}
