#pragma once
// TDataSet: the record-buffer dataset every data-aware part of the system
// works with. It keeps a window of record buffers (one per row a control
// shows, plus a spare), moves through records, edits and posts, hands out
// bookmarks, and tells its data sources what changed. How records are
// stored, fetched and written is left to descendants, which override the
// protected virtual operations (AllocRecordBuffer, GetRecord, InternalOpen,
// InternalPost, GetFieldData, ...).
//
// The buffer window: buffers_ holds BufferCount + 1 buffers. The first
// recordCount_ of them hold fetched records, activeRecord_ indexes the
// current one, and buffers_[recordCount_] is the spare (TempBuffer) into
// which the next record is fetched. currentRecord_ names the buffer the
// descendant's cursor stands on (-1 when unknown); UpdateCursorPos puts the
// cursor back on the active buffer before anything that depends on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/db/fielddefs.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

class TDataSource;
class TDataSet;
class TParams;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

class TDataSet : public TComponent {
    VOD_CLASS(TDataSet, TComponent)

public:
    explicit TDataSet(TComponent* AOwner);
    // Descendants close the dataset in their own destructor (their virtual
    // operations are gone by the time this one runs); this one frees the
    // buffers, the fields and detaches the data sources.
    ~TDataSet() override;

    // ---- opening and state ----
    bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    bool CanModify() { return GetCanModify(); }
    void Loaded() override;

    // ---- fields ----
    TFields* Fields() const { return fields_.get(); }
    int32_t FieldCount() const { return fields_->Count(); }
    TFieldDefs* FieldDefs() const { return fieldDefs_.get(); }
    TField* FindField(const std::string& FieldName) const { return fields_->FindField(FieldName); }
    TField* FieldByName(const std::string& FieldName) const;
    // The fields named in FieldNames, separated by ";"; raises for a
    // missing one.
    void GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const;
    // True while the fields were created from the definitions on opening.
    bool DefaultFields() const { return defaultFields_; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool Value) { autoCalcFields_ = Value; }
    // Fills the field definitions, opening the cursor briefly when closed.
    virtual void InitFieldDefs();
    // Fills index definitions (datasets with indexes override it).
    virtual void UpdateIndexDefs() {}

    // ---- navigation ----
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves Distance records and answers how many were moved.
    int32_t MoveBy(int32_t Distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return activeRecord_ >= recordCount_; }
    // Record number of the active record (the cursor is put on it first).
    int32_t RecNo();
    virtual void SetRecNo(int32_t Value) {}
    int32_t RecordCount();
    void Refresh();
    virtual void Resync(TResyncMode Mode);
    void UpdateCursorPos();
    void CursorPosChanged() { currentRecord_ = -1; }

    // ---- editing ----
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void CheckBrowseMode();
    // Appends or inserts a record with the values given in field order and
    // posts it; a Null or Empty value leaves its field unset.
    void AppendRecord(const std::vector<Variant>& Values);
    void InsertRecord(const std::vector<Variant>& Values);
    // Asks the links to write pending edits into the record.
    void UpdateRecord();

    // ---- bookmarks ----
    // The active record's bookmark bytes; empty when there is none (no
    // record, an inserted record, or a dataset without bookmarks).
    TBookmark GetBookmark();
    // Makes the bookmarked record active; an empty bookmark does nothing and
    // one of the wrong size is refused as "Record not found".
    void GotoBookmark(const TBookmark& Bookmark);
    TBookmark Bookmark() { return GetBookmark(); }
    void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
    virtual bool BookmarkValid(const TBookmark& Bookmark) { return false; }
    // <0, 0, >0; an absent bookmark (empty) sorts first.
    virtual int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) { return 0; }
    int32_t BookmarkSize() const { return bookmarkSize_; }

    // ---- controls ----
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- filtering and searching ----
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& Value) { SetFilterText(Value); }
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool Value);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions Value) { filterOptions_ = Value; }
    virtual void SetFilterText(const std::string& Value);
    virtual void SetOnFilterRecord(TFilterRecordEvent Value) { OnFilterRecord = std::move(Value); }
    virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                        TLocateOptions Options) {
        return false;
    }
    virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                           const std::string& ResultFields);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    virtual bool FindRecord(bool Restart, bool GoForward) { return false; }
    // Whether RecNo and RecordCount give true positions (scroll bars use them).
    virtual bool IsSequenced() { return true; }
    bool Found() const { return found_; }

    // ---- temporary states and block reads ----
    // Switches the state without notifying anyone and answers the old one;
    // RestoreState puts it back.
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    int32_t BlockReadSize() const { return blockReadSize_; }
    virtual void SetBlockReadSize(int32_t Value);

    // ---- record buffers, as links and fields see them ----
    int32_t BufferCount() const { return bufferCount_; }
    TRecordBuffer ActiveBuffer() const;
    TRecordBuffer TempBuffer() const;
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    int32_t CalcFieldsSize() const { return calcFieldsSize_; }
    virtual bool GetCurrentRecord(TRecordBuffer Buffer) { return false; }

    // ---- what fields call ----
    // Copies the field's value in native form into Buffer and answers
    // whether it is not null; Buffer nullptr only tests for null.
    virtual bool GetFieldData(TField* Field, void* Buffer) { return false; }
    // A BCD field's value as ten-thousandths, exactly as its BCD record
    // would read, from a data set that holds decimals as scaled whole
    // numbers; IsNull tells a null. False when the data set does not answer
    // so: the field then reads the record through GetFieldData.
    virtual bool GetFieldScaled(TField* Field, int64_t& Scaled, bool& IsNull) { return false; }
    // A string field's text, and an integer field's value, exactly as its
    // record would read, from a data set that holds them in its own rows:
    // the field's value is read without the copy into a record. False when
    // the data set does not answer so: the field then reads its record.
    virtual bool GetFieldText(TField* Field, std::string& Text, bool& IsNull) { return false; }
    virtual bool GetFieldInteger(TField* Field, int64_t& Value, bool& IsNull) { return false; }
    // Writes the field's value from native form; nullptr writes null.
    virtual void SetFieldData(TField* Field, const void* Buffer) {}
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
        return nullptr;
    }
    // The whole contents of a BLOB or memo field as bytes, as a read
    // stream from CreateBlobStream gives them. A dataset that holds the
    // contents in memory answers without making a stream.
    virtual std::string GetBlobText(TField* Field);
    // Releases what a blob field loaded for editing (after post or cancel).
    virtual void CloseBlob(TField* Field) {}
    virtual bool GetIsIndexField(TField* Field) { return false; }
    virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
    virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);
    // Sends Event to the data sources (Info is a field or a distance).
    virtual void DataEvent(TDataEvent Event, intptr_t Info);

    // ---- master-detail ----
    // The data source this dataset follows as a detail, if any.
    virtual TDataSource* DataSource() const { return nullptr; }
    // True when this dataset is, directly or through masters, fed by Source.
    bool IsLinkedTo(TDataSource* Source) const;
    virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                     std::vector<TField*>& DetailFields) {}

    // ---- provider support ----
    // What a data provider asks of the dataset it reads and updates. A plain
    // dataset knows no SQL, no table, no key, no order and no transactions;
    // datasets over a database override what they can answer.

    // The update error a provider reports for E, raised while applying one
    // update; Prev is the update error before it (nullptr for none). An
    // update error keeps its own code; any other error gets code 0.
    virtual EUpdateError PSGetUpdateException(const std::exception& E, const EUpdateError* Prev);
    virtual bool PSIsSQLSupported() { return false; }
    virtual bool PSIsSQLBased() { return false; }
    // The character that quotes identifiers in the dataset's SQL; "" for none.
    virtual std::string PSGetQuoteChar() { return std::string(); }
    // Brings the dataset back in line with its data before a provider reads
    // it: an open dataset in browse state re-reads its records.
    virtual void PSReset();
    virtual bool PSInTransaction() { return false; }
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool Commit) {}
    // Runs SQL with Params (nullptr for none) and answers the rows affected;
    // when ResultSet is given, the dataset of the statement's result is
    // handed out there. A plain dataset raises.
    virtual int32_t PSExecuteStatement(const std::string& SQL, TParams* Params,
                                       std::unique_ptr<TDataSet>* ResultSet = nullptr);
    // Applies one update itself; false leaves it to the provider.
    virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) { return false; }
    // The table updates go to; "" when unknown.
    virtual std::string PSGetTableName() { return std::string(); }
    virtual void PSSetCommandText(const std::string& CommandText) {}
    // The order the records come in, as an index definition; nullptr when
    // the dataset has none.
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    // Copies of the dataset's index definitions having any of IndexTypes
    // (all of them for an empty set).
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes);
    // The names of the fields marked pfInKey, joined by ";".
    virtual std::string PSGetKeyFields();
    virtual TParams* PSGetParams() { return nullptr; }
    // A plain dataset takes no parameters: a non-empty list raises.
    virtual void PSSetParams(const TParams* Params);
    // Runs the dataset's command; a plain dataset raises.
    virtual void PSExecute();

    // ---- events ----
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;
    TFilterRecordEvent OnFilterRecord;

protected:
    // ---- the record protocol descendants implement ----
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual int32_t GetRecordSize() { return 0; }
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalSetToRecord(TRecordBuffer Buffer) {}
    virtual void InternalGotoBookmark(const uint8_t* Bookmark) {}
    virtual void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {}
    virtual void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {}
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) { return bfCurrent; }
    virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {}
    virtual void InternalInitRecord(TRecordBuffer Buffer) {}
    // Prepares a buffer for a new record: InternalInitRecord, then the
    // inserted bookmark flag.
    virtual void InitRecord(TRecordBuffer Buffer);
    virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) {}
    virtual void InternalPost() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    virtual void InternalDelete() {}
    virtual void InternalRefresh() {}
    virtual void InternalHandleException();
    virtual bool GetCanModify() { return true; }
    virtual int32_t GetRecordCount() { return -1; }
    virtual int32_t GetRecNo() { return -1; }
    virtual void ClearCalcFields(TRecordBuffer Buffer) {}
    virtual void CheckActive();
    void CheckInactive();

    // Opening and closing the cursor. OpenCursor(true) only fills the field
    // definitions (InitFieldDefs on a closed dataset).
    virtual void OpenCursor(bool InfoQuery);
    virtual void CloseCursor();

    // Fetching into the window.
    virtual bool GetNextRecord();
    virtual bool GetPriorRecord();
    virtual int32_t GetNextRecords();
    virtual int32_t GetPriorRecords();
    void ClearBuffers();
    void ActivateBuffers();
    void SetCurrentRecord(int32_t Index);
    void SetBufListSize(int32_t Value);
    void SetBufferCount(int32_t Value);
    void UpdateBufferCount();
    TRecordBuffer Buffers(int32_t Index) const { return buffers_.at(Index); }
    int32_t BufferRecordCount() const { return recordCount_; }
    int32_t ActiveRecord() const { return activeRecord_; }
    int32_t CurrentRecord() const { return currentRecord_; }
    void SetBookmarkSize(int32_t Value) { bookmarkSize_ = Value; }

    // Fields.
    void CreateFields();
    void DestroyFields();
    void BindFields(bool Binding);
    void CheckRequiredFields();
    // Computes the calculated fields of Buffer in the calc-fields state.
    void GetCalcFields(TRecordBuffer Buffer);
    virtual void CalculateFields(TRecordBuffer Buffer);

    // Copies of the definitions of IndexDefs having any of IndexTypes (all of
    // them for an empty set), after bringing IndexDefs up to date.
    std::unique_ptr<TIndexDefs> GetIndexDefs(TIndexDefs& IndexDefs, TIndexOptions IndexTypes);

    // Runs OnFilterRecord for the record in the active buffer of the filter
    // state; an exception there is handed to the exception handler and the
    // record keeps the Accept value it had.
    bool DoFilterRecord();

    void SetState(TDataSetState Value);
    // Ends the edit of every modified blob field (CloseBlob).
    void FreeFieldBuffers();
    void SetModified(bool Value) { modified_ = Value; }
    void SetFound(bool Value) { found_ = Value; }

    // Event raisers, overridable.
    virtual void DoBeforeOpen() { Raise(BeforeOpen); }
    virtual void DoAfterOpen() { Raise(AfterOpen); }
    virtual void DoBeforeClose() { Raise(BeforeClose); }
    virtual void DoAfterClose() { Raise(AfterClose); }
    virtual void DoBeforeInsert() { Raise(BeforeInsert); }
    virtual void DoAfterInsert() { Raise(AfterInsert); }
    virtual void DoBeforeEdit() { Raise(BeforeEdit); }
    virtual void DoAfterEdit() { Raise(AfterEdit); }
    virtual void DoBeforePost() { Raise(BeforePost); }
    virtual void DoAfterPost() { Raise(AfterPost); }
    virtual void DoBeforeCancel() { Raise(BeforeCancel); }
    virtual void DoAfterCancel() { Raise(AfterCancel); }
    virtual void DoBeforeDelete() { Raise(BeforeDelete); }
    virtual void DoAfterDelete() { Raise(AfterDelete); }
    virtual void DoBeforeScroll() { Raise(BeforeScroll); }
    virtual void DoAfterScroll() { Raise(AfterScroll); }
    virtual void DoBeforeRefresh() { Raise(BeforeRefresh); }
    virtual void DoAfterRefresh() { Raise(AfterRefresh); }
    virtual void DoOnNewRecord() { Raise(OnNewRecord); }
    virtual void DoOnCalcFields() { Raise(OnCalcFields); }

private:
    friend class TField;
    friend class TDataSource;
    friend class TDataLink;

    void Raise(const TDataSetNotifyEvent& Event) {
        if (Event) {
            Event(this);
        }
    }
    void MoveBuffer(int32_t CurIndex, int32_t NewIndex);
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckCanModify();
    void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& Event);
    void SetRecordValues(const std::vector<Variant>& Values);
    void FieldListChanged();
    void NotifyDataSources(TDataEvent Event, intptr_t Info);
    void SetActiveRecord(int32_t Value);

    std::unique_ptr<TFields> fields_;
    std::unique_ptr<TFieldDefs> fieldDefs_;
    std::vector<TDataSource*> dataSources_;
    std::vector<TRecordBuffer> buffers_;
    int32_t bufferCount_ = 0;
    int32_t recordCount_ = 0;
    int32_t activeRecord_ = 0;
    int32_t currentRecord_ = -1;
    TRecordBuffer calcBuffer_ = nullptr;
    int32_t calcFieldsSize_ = 0;
    int32_t bookmarkSize_ = 0;
    int32_t blockReadSize_ = 0;
    int32_t disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;
    TDataSetState state_ = dsInactive;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool found_ = false;
    bool defaultFields_ = false;
    bool autoCalcFields_ = true;
    bool internalOpenComplete_ = false;
    bool streamedActive_ = false;
    // The fields were bound by the opening under way (a descendant binds
    // them in InternalOpen to lay out its buffers), with the definitions
    // at boundDefsChanges_: the opening's own bind after InternalOpen
    // would only repeat it. A change of the field list clears it.
    bool fieldsBound_ = false;
    uint32_t boundDefsChanges_ = 0;

protected:
    // The filter settings as stored; descendants that apply filters their
    // own way store them here directly.
    bool filtered_ = false;
    std::string filterText_;
    TFilterOptions filterOptions_;
};
