// TkwmStrTable: applying the filter language to the view.

#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "querygen/kwmstrtable.h"

void TkwmStrTable::SetFilterText(const std::string& Value) {
    if (Value == Filter()) {
        return;
    }
    TGXBaseDataset::SetFilterText(Value);
    if (!Active()) {
        return;
    }
    if (Filtered() && !Value.empty()) {
        ApplyFilter();
    } else {
        FillRowIndex();
        currentRow_ = 0;
        SyncView();
    }
}

void TkwmStrTable::SetFiltered(bool Value) {
    TGXBaseDataset::SetFiltered(Value);
    if (!Active()) {
        return;
    }
    if (Filtered()) {
        ApplyFilter();
    } else {
        FillRowIndex();
        currentRow_ = 0;
        SyncView();
    }
}

void TkwmStrTable::SetFilterOptions(TFilterOptions Value) {
    TGXBaseDataset::SetFilterOptions(Value);
    if (Active() && Filtered()) {
        ApplyFilter();
    }
}

void TkwmStrTable::ApplyFilter() {
    if ((!Active() && !IsDataOpen()) || Filter().empty()) {
        return;
    }
    const int32_t remembered = std::max(PhysicalRowOf(currentRow_), 0);
    rowIndex_.SetCount(0);
    filter_.Compile(Filter(), *this, CaseInsensitive(),
                    FilterOptions().Contains(foNoPartialCompare));
    const int32_t rows = GetStoredRowCount();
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
