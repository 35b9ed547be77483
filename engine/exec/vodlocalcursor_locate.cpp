// The local cursor: locating rows by column values.

#include "engine/exec/vodlocalcursor.h"

// Searches through an index when FindIndexForColumns has one for the columns (0 or above) and
// falls back to LocateByScan on a negative number. The search's own result is not the final
// answer: the row the cursor stands on afterwards is compared once more.
bool TVODLocalCursor::Locate(TVODMappedCursorColumns& columns, TVODValues& values,
                             bool caseInsensitive, int32_t partialLength) {
    return Positioning(vodcursorop::Locate, [&] {
        bool found = false;
        int32_t indexNo = FindIndexForColumns(columns, caseInsensitive);
        if (indexNo >= 0) {
            CheckTableChanged(false);
            TVODCursorIndexNavigator& navigator = IndexNavigator(indexNo);
            WithRetry([&](bool& retry) {
                SetConstraint(indexNo, values, caseInsensitive, partialLength);
                try {
                    found = navigator.Find(values, partialLength, retry, caseInsensitive) == 0;
                    // A pass that asked for a retry leaves the row alone, since the navigator's
                    // row number may not hold; the next pass sets found again.
                    if (!retry)
                        GoToRowNo(navigator.GetCurrentRowNo(), retry);
                } catch (...) {
                    // The constraint serves this one search, so it is cleared when the search
                    // throws as well as after a normal pass.
                    ClearConstraint();
                    throw;
                }
                ClearConstraint();
            });
        } else {
            found = LocateByScan(columns, values, caseInsensitive, partialLength);
        }
        RestorePosition();
        bool accepted = SkipFilteredRows(0);
        if (found || !accepted)
            return CurrentRowMatchesValues(columns, values, partialLength, caseInsensitive);
        return false;
    });
}

// Walks from the first row, wherever the cursor stood, and stops with the navigator on the first
// match. An empty rowset ends the loop before it starts and gives false.
bool TVODLocalCursor::LocateByScan(TVODMappedCursorColumns& columns, TVODValues& values,
                                   bool noCase, int32_t partialLength) {
    // The caller's list may be the cursor's own mapped columns, which a
    // refresh of the filters could rebuild: compare against a copy.
    TVODMappedCursorColumns compared(*this);
    for (int32_t i = 0; i < columns.Count(); ++i)
        compared.Append(*columns.GetItem(i));
    TVODCursorRowsetNavigator& navigator = RowsetNavigator();
    bool onRow = false;
    WithRetry([&](bool& retry) { onRow = navigator.First(retry); });
    while (onRow) {
        RefreshBounds();
        if (CurrentRowMatchesValues(compared, values, partialLength, noCase))
            return true;
        WithRetry([&](bool& retry) { onRow = navigator.Next(retry); });
    }
    return false;
}

bool TVODLocalCursor::SetToRowValues(TVODRowValues& row) {
    bool found = false;
    TVODReadLockRelease release(*this, vodcursorop::SetToRowValues);
    // Find answers 0 for a match; any other result counts as not found.
    WithRetry([&](bool& retry) { found = RowsetNavigator().Find(row, 0, retry, false) == 0; });
    return found;
}
