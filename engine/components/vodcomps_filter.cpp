// Filters and record search of TVODDataSet. The dataset's Filter becomes an
// engine filter on its cursor, created inactive and then activated while the
// dataset is filtered (or while a record search needs it); switching
// Filtered off only deactivates it, so the rows come back without
// recompiling. OnFilterRecord runs inside the cursor's row scan, with the
// dataset in the filter state reading the row the cursor put in the filter
// buffer. Locate and Lookup search through the cursor.

#include "engine/catalog/vodconfig_columns.h"
#include "engine/components/vodcomps.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr char kNoLocateFields[] = "No fields specified for locate";

}  // namespace

// ---- the class library's filter settings ---------------------------------------

void TVODDataSet::SetFilterText(const std::string& Value) {
    SetFilterData(Value, FilterOptions());
}

void TVODDataSet::SetFilterOptions(TFilterOptions Value) {
    SetFilterData(Filter(), Value);
}

void TVODDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        filtered_ = Value;
        return;
    }
    CheckBrowseMode();
    if (filtered_ != Value) {
        filtered_ = Value;
        try {
            if (Value)
                ActivateFilters();
            else
                DeactivateFilters();
        } catch (...) {
            // A filter that does not compile leaves the dataset as it was.
            filtered_ = !Value;
            throw;
        }
    }
    First();
}

void TVODDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
    if (!Active() || !Filtered()) {
        OnFilterRecord = std::move(Value);
        return;
    }
    CheckBrowseMode();
    OnFilterRecord = std::move(Value);
    if (OnFilterRecord)
        InstallRowFilter();
    else
        ClearRowFilter();
    First();
}

void TVODDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
    const bool applied = Active() && Filtered();
    if (applied) {
        CheckBrowseMode();
        // The new engine filter is made before the old one goes, so a text
        // that does not compile keeps the old one.
        if (Text != Filter() || !(Options == FilterOptions())) {
            SwapFilter(Text.empty() ? 0 : CreateEngineFilter(Text, Options));
            filterHandleText_ = Text;
            filterHandleOptions_ = Options;
        }
    }
    filterText_ = Text;
    filterOptions_ = Options;
    if (applied)
        First();
}

// ---- engine filters ---------------------------------------------------------------

int32_t TVODDataSet::CreateEngineFilter(const std::string& Text, TFilterOptions Options) {
    int32_t handle = 0;
    VODGuard(
        [&] {
            handle = cursor_->CreateFilter(Text, Options.Contains(foCaseInsensitive),
                                           Options.Contains(foNoPartialCompare), true);
        },
        TVODAbortRule::Swallow);
    return handle;
}

void TVODDataSet::SwapFilter(int32_t NewHandle) {
    const bool apply = Filtered() || findFilter_;
    // Keeping the filter in place on a dataset that applies none (every
    // close of an unfiltered dataset) has nothing to drop, activate or
    // reposition.
    if (!apply && NewHandle == filterHandle_)
        return;
    VODGuard(
        [&] {
            if (apply)
                CursorPosChanged();
            if (filterHandle_ != 0 && filterHandle_ != NewHandle) {
                const int32_t held = filterHandle_;
                filterHandle_ = 0;
                cursor_->DropFilter(held);
            }
            filterHandle_ = NewHandle;
            if (apply && NewHandle != 0)
                cursor_->ActivateFilter(NewHandle);
        },
        NewHandle == 0 ? TVODAbortRule::Swallow : TVODAbortRule::Silent);
}

void TVODDataSet::ActivateFilters() {
    // The filter compiled from the same text and options is activated again,
    // which evaluates it afresh, instead of being compiled anew.
    if (filterHandle_ != 0 && Filter() == filterHandleText_ &&
        FilterOptions() == filterHandleOptions_) {
        SwapFilter(filterHandle_);
    } else {
        SwapFilter(Filter().empty() ? 0 : CreateEngineFilter(Filter(), FilterOptions()));
        filterHandleText_ = Filter();
        filterHandleOptions_ = FilterOptions();
    }
    if (OnFilterRecord)
        InstallRowFilter();
}

void TVODDataSet::DeactivateFilters() {
    ClearRowFilter();
    if (filterHandle_ != 0 && cursor_)
        VODGuard([&] { cursor_->DeactivateFilter(filterHandle_); }, TVODAbortRule::Swallow);
}

void TVODDataSet::SetFindFilter(bool Value) {
    if (!Active())
        return;
    CheckBrowseMode();
    if (Value == findFilter_)
        return;
    findFilter_ = Value;
    if (Value)
        ActivateFilters();
    else
        DeactivateFilters();
}

void TVODDataSet::InstallRowFilter() {
    if (!cursor_)
        return;
    cursor_->OnRowFilter = [this](bool& Accept) { FilterRecordCallback(Accept); };
    cursor_->CurrentRow = BufferRow(FilterBuffer());
}

void TVODDataSet::ClearRowFilter() {
    if (!cursor_)
        return;
    cursor_->OnRowFilter = nullptr;
    cursor_->CurrentRow = nullptr;
}

void TVODDataSet::FilterRecordCallback(bool& Accept) {
    const TDataSetState old = SetTempState(dsFilter);
    // The handler's exceptions go to the application's handler and never
    // leave the cursor's scan.
    Accept = DoFilterRecord();
    RestoreState(old);
}

// ---- record search ----------------------------------------------------------------

bool TVODDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    CursorPosChanged();
    UpdateCursorPos();
    const bool switchedOn = !Filtered();
    if (switchedOn)
        SetFindFilter(true);
    bool found = false;
    try {
        VODGuard(
            [&] {
                if (GoForward) {
                    if (Restart)
                        cursor_->First();
                    else
                        cursor_->Next();
                    found = !cursor_->IsEOF();
                } else {
                    if (Restart)
                        cursor_->Last();
                    else
                        cursor_->Prior();
                    found = !cursor_->IsBOF();
                }
            },
            TVODAbortRule::Swallow);
    } catch (...) {
        if (switchedOn)
            SetFindFilter(false);
        throw;
    }
    if (switchedOn)
        SetFindFilter(false);
    if (found) {
        Resync(TResyncMode{rmExact, rmCenter});
        SetFound(true);
        DoAfterScroll();
    }
    return found;
}

bool TVODDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                               TLocateOptions Options) {
    CheckBrowseMode();
    CursorPosChanged();
    if (Trim(KeyFields).empty())
        DatabaseError(kNoLocateFields, this);
    bool found = false;
    VODGuard(
        [&] {
            std::unique_ptr<TVODMappedCursorColumns> named = cursor_->ParseColumnList(KeyFields);
            if (named->Count() == 0)
                DatabaseError(kNoLocateFields, this);
            int32_t count = 1;
            if (VarIsArray(KeyValues))
                count = std::min(VarArrayHighBound(KeyValues) + 1, named->Count());
            // Only the columns that have a value take part: "Name;Town"
            // with one value compares Name alone.
            TVODMappedCursorColumns columns(*cursor_);
            for (int32_t i = 0; i < count && i < named->Count(); ++i)
                columns.Append(*named->GetItem(i));
            TVODContainedCursorColumnValues values(columns);
            if (VarIsArray(KeyValues)) {
                for (int32_t i = 0; i < columns.Count(); ++i)
                    values.GetValue(i)->SetAsVariant(KeyValues[VarArrayLowBound(KeyValues) + i]);
            } else if (columns.Count() > 0) {
                values.GetValue(0)->SetAsVariant(KeyValues);
            }
            int32_t partialLength = 0;
            if (Options.Contains(loPartialKey) && columns.Count() > 0) {
                const TVODColumn& last = *columns.GetItem(columns.Count() - 1)->GetColumn();
                if (last.IsCharOrClob()) {
                    TVODValue& value = *values.GetValue(columns.Count() - 1);
                    partialLength =
                        value.IsNull() ? 0 : static_cast<int32_t>(value.GetAsString().size());
                }
            }
            found = cursor_->Locate(columns, values, Options.Contains(loCaseInsensitive),
                                    partialLength);
        },
        TVODAbortRule::Swallow);
    return found;
}

bool TVODDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues,
                         TLocateOptions Options) {
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options);
    if (found) {
        Resync(TResyncMode{rmExact, rmCenter});
        DoAfterScroll();
    }
    return found;
}

Variant TVODDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                            const std::string& ResultFields) {
    Variant result = Null();
    if (!LocateRecord(KeyFields, KeyValues, TLocateOptions{}))
        return result;
    // The found row is read into the spare buffer; the active record stays.
    TRecordBuffer buffer = TempBuffer();
    VODGuard([&] { cursor_->GetCurrentRow(*BufferRow(buffer), false); }, TVODAbortRule::Silent);
    GetCalcFields(buffer);
    std::vector<TField*> fields;
    GetFieldList(fields, ResultFields);
    const TDataSetState old = SetTempState(dsCalcFields);
    try {
        auto valueOf = [](TField* Field) { return Field->IsNull() ? Null() : Field->Value(); };
        if (fields.size() == 1) {
            result = valueOf(fields[0]);
        } else if (!fields.empty()) {
            result = VarArrayCreate(0, static_cast<int>(fields.size()) - 1, varVariant);
            for (size_t i = 0; i < fields.size(); ++i)
                result.PutElement(static_cast<int>(i), valueOf(fields[i]));
        }
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
    return result;
}

// ---- the saved filter state ----------------------------------------------------------

void TVODDataSet::SaveFilterState() {
    savedFilterState_.Filtered = filtered_;
    savedFilterState_.FindFilter = findFilter_;
    savedFilterState_.Filter = filterText_;
    savedFilterState_.FilterOptions = filterOptions_;
    savedFilterState_.Handle = filterHandle_;
    savedFilterState_.HandleText = filterHandleText_;
    savedFilterState_.HandleOptions = filterHandleOptions_;
    savedFilterState_.OnFilterRecord = OnFilterRecord;
    // Cleared in the dataset only: the cursor keeps its filter.
    filtered_ = false;
    findFilter_ = false;
    filterText_.clear();
    filterOptions_ = TFilterOptions{};
    filterHandle_ = 0;
    OnFilterRecord = nullptr;
}

void TVODDataSet::ClearFilterState() {
    SetFiltered(false);
    SetFindFilter(false);
    SetOnFilterRecord(nullptr);
    SetFilterText(std::string());
    SetFilterOptions(TFilterOptions{});
}

void TVODDataSet::RestoreFilterState() {
    filterHandle_ = savedFilterState_.Handle;
    filterHandleText_ = savedFilterState_.HandleText;
    filterHandleOptions_ = savedFilterState_.HandleOptions;
    OnFilterRecord = savedFilterState_.OnFilterRecord;
    filterText_ = savedFilterState_.Filter;
    filterOptions_ = savedFilterState_.FilterOptions;
    filtered_ = savedFilterState_.Filtered;
    findFilter_ = savedFilterState_.FindFilter;
}
