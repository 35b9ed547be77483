// Filters and record search of TVODDataSet: not built yet. Operations that
// would need them raise a clear error; closing and unfiltered use work.

#include "engine/components/vodcomps.h"

namespace {

[[noreturn]] void NotAvailable(const char* What, const TComponent* Component) {
    DatabaseErrorFmt("%s is not available yet", {What}, Component);
}

}  // namespace

void TVODDataSet::SetFilterText(const std::string& Value) {
    if (Active() && Filtered())
        NotAvailable("Filtering", this);
    filterText_ = Value;
}

void TVODDataSet::SetFilterOptions(TFilterOptions Value) {
    if (Active() && Filtered())
        NotAvailable("Filtering", this);
    filterOptions_ = Value;
}

void TVODDataSet::SetFiltered(bool Value) {
    if (Active() && Value)
        NotAvailable("Filtering", this);
    filtered_ = Value;
}

void TVODDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
    if (Active() && Filtered())
        NotAvailable("Filtering", this);
    OnFilterRecord = std::move(Value);
}

bool TVODDataSet::FindRecord(bool, bool) {
    NotAvailable("Record search", this);
}

bool TVODDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
    NotAvailable("Record search", this);
}

Variant TVODDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
    NotAvailable("Record search", this);
}

int32_t TVODDataSet::CreateEngineFilter(const std::string&, TFilterOptions) {
    NotAvailable("Filtering", this);
}

void TVODDataSet::SwapFilter(int32_t NewHandle) {
    if (NewHandle != 0 || filterHandle_ != 0)
        NotAvailable("Filtering", this);
}

void TVODDataSet::ActivateFilters() {
    if (!Filter().empty() || OnFilterRecord)
        NotAvailable("Filtering", this);
}

void TVODDataSet::DeactivateFilters() {}

void TVODDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
    if (Active() && Filtered())
        NotAvailable("Filtering", this);
    filterText_ = Text;
    filterOptions_ = Options;
}

void TVODDataSet::SetFindFilter(bool) {
    NotAvailable("Record search", this);
}

void TVODDataSet::InstallRowFilter() {
    NotAvailable("Filtering", this);
}

void TVODDataSet::ClearRowFilter() {}

void TVODDataSet::FilterRecordCallback(bool& Accept) {
    Accept = true;
}

bool TVODDataSet::LocateRecord(const std::string&, const Variant&, TLocateOptions) {
    NotAvailable("Record search", this);
}

void TVODDataSet::SaveFilterState() {
    NotAvailable("Filtering", this);
}

void TVODDataSet::ClearFilterState() {
    NotAvailable("Filtering", this);
}

void TVODDataSet::RestoreFilterState() {
    NotAvailable("Filtering", this);
}
