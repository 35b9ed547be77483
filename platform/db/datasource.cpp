/*
 * Carries dataset events out to data links and edit requests back. An event enters
 * TDataSource::DataEvent(), goes to the links and then to the source's own handlers; each link
 * adjusts its record window and calls its virtual hooks, through which TMasterDataLink drives a
 * detail dataset. Source and link each keep a copy of the state and react only when it differs.
 * Connections are non-owning pointers registered on both sides, so they must be changed through
 * SetDataSet() and SetDataSource(), which keep both ends in step.
 */
#include "platform/db/datasource.h"

#include <algorithm>

#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TDataSource)

// ---- TDataSource ------------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
    // Iterates over a copy because each detached link erases itself from dataLinks_ through
    // RemoveDataLink().
    for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) {
        link->SetDataSource(nullptr);
    }
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
    if (Value == dataSet_) {
        return;
    }
    // Tested before anything changes, so a refused dataset leaves the old connection intact.
    if (Value != nullptr && IsLinkedTo(Value)) {
        DatabaseError(dbmsg::CircularDataLink, this);
    }
    if (dataSet_ != nullptr) {
        auto& sources = dataSet_->dataSources_;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    }
    dataSet_ = Value;
    if (dataSet_ != nullptr) {
        // Registered first, so this source is already in the dataset's list when the buffer count
        // is recalculated.
        dataSet_->dataSources_.push_back(this);
        dataSet_->UpdateBufferCount();
    }
    UpdateState();
}

bool TDataSource::IsLinkedTo(TDataSet* Value) const {
    return Value != nullptr && Value->IsLinkedTo(const_cast<TDataSource*>(this));
}

void TDataSource::SetEnabled(bool Value) {
    enabled_ = Value;
    UpdateState();
}

void TDataSource::Edit() {
    if (AutoEdit && state_ == dsBrowse && dataSet_ != nullptr) {
        dataSet_->Edit();
    }
}

void TDataSource::UpdateState() {
    const TDataSetState state = enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive;
    if (state != state_) {
        // Stored before notifying, because links read State() while handling the event.
        state_ = state;
        NotifyDataLinks(deUpdateState, 0);
        if (OnStateChange) {
            OnStateChange(this);
        }
    }
}

// The largest window among the links, so windows of 1 and 10 give 10; without links it is 0.
int32_t TDataSource::MaxBufferCount() const {
    int32_t result = 0;
    for (const TDataLink* link : dataLinks_) {
        result = std::max(result, link->BufferCount());
    }
    return result;
}

void TDataSource::AddDataLink(TDataLink* Link) {
    dataLinks_.push_back(Link);
    // The back pointer must be set before Link->UpdateState(), which reads the source's state
    // through it. The buffer count is recalculated before the link becomes active.
    Link->dataSource_ = this;
    if (dataSet_ != nullptr) {
        dataSet_->UpdateBufferCount();
    }
    Link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
    // Removed from the list before the buffer count is recalculated, so this link's window no
    // longer counts.
    dataLinks_.erase(std::remove(dataLinks_.begin(), dataLinks_.end(), Link), dataLinks_.end());
    Link->dataSource_ = nullptr;
    Link->UpdateState();
    if (dataSet_ != nullptr) {
        dataSet_->UpdateBufferCount();
    }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
    // Handlers may add or remove links during the loop, so it walks a copy; a link added meanwhile
    // does not get this event.
    for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) {
        // A link removed by an earlier link's handler is no longer told.
        if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) {
            link->DataEvent(Event, Info);
        }
    }
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
    // Handled before the inactive test below, since this is the event that can bring the source
    // out of dsInactive.
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive) {
        return;
    }
    // Outside the try block, so an error a link lets through reaches the caller for every event
    // type.
    NotifyDataLinks(Event, Info);
    try {
        switch (Event) {
            case deFieldChange:
            case deRecordChange:
            case deDataSetChange:
            case deDataSetScroll:
            case deLayoutChange:
                if (OnDataChange) {
                    // Info is a field pointer only for deFieldChange; for a scroll it is a
                    // distance, so the handler gets null instead.
                    OnDataChange(
                        this, Event == deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr);
                }
                break;
            case deUpdateRecord:
                if (OnUpdateData) {
                    OnUpdateData(this);
                }
                break;
            default:
                break;
        }
    } catch (...) {
        if (Event == deUpdateRecord) {
            throw;  // writing pending edits is part of the operation
        }
        ApplicationHandleException(this);
    }
}

// ---- TDataLink ------------------------------------------------------------------

TDataLink::~TDataLink() {
    SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* Value) {
    if (Value == dataSource_) {
        return;
    }
    // Detaching comes first, so a link is never in two sources' lists.
    if (dataSource_ != nullptr) {
        dataSource_->RemoveDataLink(this);
    }
    if (Value != nullptr) {
        Value->AddDataLink(this);
    }
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ == nullptr ? nullptr : dataSource_->DataSet();
}

void TDataLink::SetReadOnly(bool Value) {
    if (readOnly_ != Value) {
        readOnly_ = Value;
        UpdateState();
    }
}

int32_t TDataLink::ActiveRecord() const {
    if (dataSource_ == nullptr || DataSet() == nullptr || dataSource_->State() == dsSetKey) {
        return 0;
    }
    // Converts a dataset buffer index into a window position: active record 7 with firstRecord_ 5
    // gives 2. SetActiveRecord() adds the offset back.
    return DataSet()->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int32_t Value) {
    if (dataSource_ != nullptr && DataSet() != nullptr && dataSource_->State() != dsSetKey) {
        DataSet()->SetActiveRecord(Value + firstRecord_);
    }
}

void TDataLink::SetBufferCount(int32_t Value) {
    Value = std::max(Value, 1);
    if (bufferCount_ == Value) {
        return;
    }
    bufferCount_ = Value;
    if (active_) {
        // The window is fitted before the dataset recalculates its buffers and again afterwards,
        // since the limits may have moved.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int32_t TDataLink::RecordCount() const {
    TDataSet* dataSet = DataSet();
    if (!active_ || dataSet == nullptr) {
        return 0;
    }
    // With 8 records and firstRecord_ 5, a window of 10 holds 3 and a window of 2 holds 2.
    return std::clamp(dataSet->recordCount_ - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_ != nullptr) {
        dataSource_->Edit();
    }
    // The answer is the link's own flag, so a read-only link returns false even while the dataset
    // is being edited.
    return editing_;
}

void TDataLink::UpdateRecord() {
    // While set, DataEvent() holds back field and record changes, so a control is not refreshed by
    // its own write. It is cleared on failure too.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::UpdateRange() {
    TDataSet* dataSet = DataSet();
    if (dataSet == nullptr) {
        firstRecord_ = 0;
        return;
    }
    // The window must hold the active record and stay inside the buffers.
    const int32_t active = dataSet->activeRecord_;
    const int32_t low = std::max(0, active - bufferCount_ + 1);
    // With a window of 5, 20 buffers and active record 12, low is 8 and high is 12, so a
    // firstRecord_ of 3 becomes 8. The outer max keeps high from dropping below low when the
    // dataset has fewer buffers than the window, as std::clamp requires.
    const int32_t high = std::max(low, std::min(active, dataSet->bufferCount_ - bufferCount_));
    firstRecord_ = std::clamp(firstRecord_, low, high);
}

void TDataLink::SetActive(bool Value) {
    if (active_ == Value) {
        return;
    }
    active_ = Value;
    if (Value) {
        UpdateRange();
    } else {
        firstRecord_ = 0;
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
    if (editing_ != Value) {
        editing_ = Value;
        EditingChanged();
    }
}

void TDataLink::UpdateState() {
    const TDataSetState state = dataSource_ == nullptr ? dsInactive : dataSource_->State();
    try {
        // Activity is settled before editing, so ActiveChanged() runs ahead of EditingChanged()
        // when a link opens straight into an edit. Hook errors are handled here and do not keep
        // other links from being told.
        SetActive(state != dsInactive);
        SetEditing((state == dsEdit || state == dsInsert || state == dsSetKey) && !readOnly_);
    } catch (...) {
        ApplicationHandleException(DataSet());
    }
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) {
        return;
    }
    // Writing pending edits and the browse-mode check belong to the
    // operation that asked for them: their errors stop it.
    if (Event == deUpdateRecord) {
        UpdateRecord();
        return;
    }
    if (Event == deCheckBrowseMode) {
        CheckBrowseMode();
        return;
    }
    // Everything else is news to the control; its errors go to the
    // application's exception handler and the dataset carries on.
    try {
        switch (Event) {
            case deFieldChange:
            case deRecordChange:
                if (!updating_) {
                    // A null Field stands for the whole record, as when TDataSet::Edit() sends
                    // deRecordChange with 0.
                    RecordChanged(reinterpret_cast<TField*>(Info));
                }
                break;
            case deDataSetChange:
            case deDataSetScroll:
            case deLayoutChange: {
                int32_t first = firstRecord_;
                if (Event == deDataSetScroll) {
                    // The window first moves along with the records; distance is what
                    // UpdateRange() then had to correct. With a window of 5, 20 buffers,
                    // firstRecord_ 4, active record 8 and Info -1, first is 3, the window returns
                    // to 4 and the distance is 1.
                    first += static_cast<int32_t>(Info);
                }
                firstRecord_ = first;
                UpdateRange();
                const int32_t distance = firstRecord_ - first;
                if (Event == deDataSetChange) {
                    DataSetChanged();
                } else if (Event == deDataSetScroll) {
                    DataSetScrolled(distance);
                } else {
                    LayoutChanged();
                }
                break;
            }
            case deFocusControl:
                FocusControl(reinterpret_cast<TField*>(Info));
                break;
            default:
                break;
        }
    } catch (...) {
        ApplicationHandleException(DataSet());
    }
}

// ---- TMasterDataLink ----------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& Value) {
    if (fieldNames_ != Value) {
        fieldNames_ = Value;
        ActiveChanged();
    }
}

void TMasterDataLink::ActiveChanged() {
    fields_.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(fields_, fieldNames_);
        } catch (...) {
            // Discards names resolved before the failure, so no partial list remains.
            fields_.clear();
            throw;
        }
    }
    // A detail dataset under destruction gets no more callbacks.
    if (detail_ != nullptr && detail_->ComponentState().Contains(csDestroying)) {
        return;
    }
    // An active link without resolved fields counts as disabled.
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) {
            OnMasterChange(detail_);
        }
    } else if (OnMasterDisable) {
        OnMasterDisable(detail_);
    }
}

void TMasterDataLink::CheckBrowseMode() {
    // Makes the detail finish its own edit first; an error there stops the master's operation.
    if (detail_ != nullptr && detail_->Active()) {
        detail_->CheckBrowseMode();
    }
}

void TMasterDataLink::RecordChanged(TField* Field) {
    if (fields_.empty() || !OnMasterChange) {
        return;
    }
    // Changes to fields outside the link leave the detail alone.
    if (Field == nullptr || std::find(fields_.begin(), fields_.end(), Field) != fields_.end()) {
        OnMasterChange(detail_);
    }
}
