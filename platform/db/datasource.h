#pragma once
// TDataSource connects a dataset to the data links of controls and detail
// datasets; TDataLink is what a control holds to follow a dataset: it is
// told when the dataset opens, scrolls, changes state or changes a field,
// and sees a window of BufferCount records of the dataset's buffers.
// TDetailDataLink and TMasterDataLink let a dataset follow a master.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/rtl/component.h"

class TDataLink;
class TDataSource;

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
    VOD_CLASS(TDataSource, TComponent)

public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Raises "Circular datalinks are not allowed" when Value is fed by this
    // source.
    void SetDataSet(TDataSet* Value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    // Whether controls may put the dataset into edit state by themselves.
    bool AutoEdit = true;
    // The dataset's state, inactive when disabled or without a dataset.
    TDataSetState State() const { return state_; }
    // Puts the dataset in edit state when AutoEdit allows and it browses.
    void Edit();
    bool IsLinkedTo(TDataSet* Value) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent Event, intptr_t Info);
    void AddDataLink(TDataLink* Link);
    void RemoveDataLink(TDataLink* Link);
    void NotifyDataLinks(TDataEvent Event, intptr_t Info);
    void UpdateState();
    int32_t MaxBufferCount() const;

    TDataSet* dataSet_ = nullptr;
    std::vector<TDataLink*> dataLinks_;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    // The active record's position in this link's window.
    int32_t ActiveRecord() const;
    void SetActiveRecord(int32_t Value);
    int32_t BufferCount() const { return bufferCount_; }
    void SetBufferCount(int32_t Value);
    // Records in this link's window.
    int32_t RecordCount() const;
    // Asks the data source to edit; answers whether the link is editing.
    bool Edit();
    // Writes the control's pending edit into the record.
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int32_t Distance) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* Field) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* Field) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent Event, intptr_t Info);
    void UpdateState();
    void SetActive(bool Value);
    void SetEditing(bool Value);
    void UpdateRange();

    TDataSource* dataSource_ = nullptr;
    int32_t firstRecord_ = 0;
    int32_t bufferCount_ = 1;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
};

// A link through which a dataset follows its master.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// Follows the master's key fields (FieldNames, ";"-separated) and raises
// OnMasterChange when the master moves or one of those fields changes, and
// OnMasterDisable when the master closes.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet* DataSet) : detail_(DataSet) {}
    TDataSet* DetailDataSet() const override { return detail_; }
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& Value);
    // The master's fields named by FieldNames, while the link is active.
    const std::vector<TField*>& Fields() const { return fields_; }

    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* Field) override;

private:
    TDataSet* detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};
