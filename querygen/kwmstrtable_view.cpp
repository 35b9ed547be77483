// TkwmStrTable: applying the filter language to the view.

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "querygen/kwmstrtable.h"

// The platform's filter setters go to the first record; the record that
// was current is remembered so the new view can stay on it.
int32_t TkwmStrTable::CurrentRowBeforeReset() {
    // An open table first has to leave any edit and bring its cursor in line with the active
    // record, or currentRow_ could name a different row.
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    return currentRow_;
}

void TkwmStrTable::SetFilterText(const std::string& Value) {
    if (Value == Filter()) {
        return;
    }
    const int32_t current = CurrentRowBeforeReset();
    TGXBaseDataset::SetFilterText(Value);
    // Put back before either call below, because both translate currentRow_ into a physical row to
    // stay on.
    currentRow_ = current;
    if (!Active()) {
        return;
    }
    if (Filtered() && !Value.empty()) {
        ApplyFilter();
    } else {
        ShowAllRows();
    }
}

void TkwmStrTable::SetFiltered(bool Value) {
    const int32_t current = CurrentRowBeforeReset();
    TGXBaseDataset::SetFiltered(Value);
    currentRow_ = current;
    if (!Active()) {
        return;
    }
    if (Filtered()) {
        ApplyFilter();
    } else {
        ShowAllRows();
    }
}

void TkwmStrTable::ShowAllRows() {
    // Translated through the old index, so this must come before FillRowIndex replaces it. The
    // clamp then turns a negative result into row 0 and keeps a large one within the refilled
    // index.
    const int32_t physical = PhysicalRowOf(currentRow_);
    FillRowIndex();
    currentRow_ = std::clamp(physical, 0, std::max(rowIndex_.Count() - 1, 0));
    SyncView();
}

void TkwmStrTable::SetFilterOptions(TFilterOptions Value) {
    TGXBaseDataset::SetFilterOptions(Value);
    if (Active() && Filtered()) {
        ApplyFilter();
    }
}

void TkwmStrTable::ApplyFilter() {
    // With an empty filter the index stays as it was, so switching filtering on without a text
    // hides no rows.
    if ((!Active() && !IsDataOpen()) || Filter().empty()) {
        return;
    }
    // Taken before the index is emptied, since a view position means nothing afterwards; a missing
    // current row counts as physical row 0.
    const int32_t remembered = std::max(PhysicalRowOf(currentRow_), 0);
    rowIndex_.SetCount(0);
    filter_.Compile(Filter(), *this, CaseInsensitive(),
                    FilterOptions().Contains(foNoPartialCompare));
    const int32_t rows = GetStoredRowCount();
    // Stops early once the index is at its capacity, so matches beyond that are left out of the
    // view.
    for (int32_t row = 0; row < rows && rowIndex_.Count() < rowIndex_.MaxCapacity(); ++row) {
        if (RowMatchesFilter(row)) {
            rowIndex_.Add(row);
        }
    }
    currentRow_ = rowIndex_.Count() > 0 ? 0 : -1;
    if (sorted_) {
        MoveToNearestEntry(remembered);
    } else {
        MoveToPhysicalRow(remembered);
    }
    SyncView();
}

bool TkwmStrTable::RowMatchesFilter(int32_t PhysicalRow) const {
    return filter_.RowMatches(PhysicalRow, *this);
}
