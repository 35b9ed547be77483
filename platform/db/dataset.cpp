/*
 * Drives the life of a dataset: opening and closing its cursor, binding fields to definitions,
 * computing calculated and lookup fields, filtering, and telling data sources about changes.
 * SetActive runs the events around OpenCursor and CloseCursor, which call the descendant's
 * Internal methods and bind or release the fields. The state is shared by nearly all of this;
 * SetState announces a change, while SetTempState swaps it silently and must be paired with
 * RestoreState, also on exceptions. Notifications go through DataEvent, which holds them back
 * while disableCount_ is above zero.
 */
#include "platform/db/dataset.h"

#include <algorithm>

#include "platform/db/datasource.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/fields.h"
#include "platform/db/variantglue.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

VOD_IMPLEMENT_CLASS(TDataSet)

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      fields_(std::make_unique<TFields>(this)),
      fieldDefs_(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
    // Descendants have closed by now; what remains is our own bookkeeping.
    state_ = dsInactive;
    // Walks a copy, because a source that lets go of the dataset may change dataSources_ during
    // the loop.
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) {
        source->SetDataSet(nullptr);
    }
    // Fields go with the dataset, persistent ones too.
    while (!fields_->items_.empty()) {
        TField* field = fields_->items_.back();
        fields_->items_.pop_back();
        // The field is taken off the list and loses its dataset pointer before it is deleted, so
        // its destructor has no way back into a half-destroyed dataset. A field whose owner is
        // itself being destroyed is only detached here, as the owner deletes it.
        field->dataSet_ = nullptr;
        if (field->Owner() == nullptr) {
            delete field;
        } else if (!field->Owner()->ComponentState().Contains(csDestroying)) {
            delete field;  // leaves its owner's list
        }
    }
}

// ---- opening and closing ------------------------------------------------------

void TDataSet::SetActive(bool Value) {
    if (ComponentState().Contains(csLoading)) {
        streamedActive_ = Value;
        return;
    }
    if (Active() == Value) {
        return;
    }
    if (Value) {
        DoBeforeOpen();
        // Assigned directly rather than through SetState, so data sources hear nothing until the
        // cursor is open and the state becomes dsBrowse. A failed opening goes back to dsInactive
        // just as quietly.
        state_ = dsOpening;
        try {
            OpenCursor(false);
        } catch (...) {
            state_ = dsInactive;
            try {
                CloseCursor();
            } catch (...) {
                // The error that stopped the opening is the one to report.
            }
            throw;
        }
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) {
            DoAfterScroll();
        }
    } else {
        const bool destroying = ComponentState().Contains(csDestroying);
        if (!destroying) {
            DoBeforeClose();
        }
        // Inactive before the cursor closes, so a Close re-entered from
        // InternalClose or an event finds nothing to do.
        SetState(dsInactive);
        CloseCursor();
        if (!destroying) {
            DoAfterClose();
        }
    }
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) {
        // Cleared before opening, so a failed opening leaves no pending request.
        streamedActive_ = false;
        SetActive(true);
    }
}

void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery) {
        InternalInitFieldDefs();
        return;
    }
    // Remembers that no persistent fields existed, so that CloseCursor later destroys the fields
    // made here and spares persistent ones.
    defaultFields_ = fields_->Count() == 0;
    fieldsBound_ = false;
    InternalOpen();
    if (defaultFields_ && fields_->Count() == 0) {
        fieldDefs_->Update();
        CreateFields();
    }
    // InternalOpen may already have bound the fields. That binding is kept unless the field list
    // or the definitions changed since; boundDefsChanges_ holds the change count of the
    // definitions at the time of binding.
    if (!fieldsBound_ || boundDefsChanges_ != fieldDefs_->Changes()) {
        BindFields(true);
    }
    fieldsBound_ = false;
    internalOpenComplete_ = true;
    bof_ = true;
    eof_ = true;
    UpdateBufferCount();
    // Set again so that a newly opened dataset reports its beginning, whatever UpdateBufferCount
    // left in bof_.
    bof_ = true;
}

void TDataSet::CloseCursor() {
    blockReadSize_ = 0;
    internalOpenComplete_ = false;
    // Buffers go before InternalClose, while the descendant's cursor still exists, and the fields
    // are released last.
    ClearBuffers();
    SetBufListSize(0);
    bufferCount_ = 0;
    InternalClose();
    BindFields(false);
    if (defaultFields_) {
        DestroyFields();
        defaultFields_ = false;
    }
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen() || state_ == dsOpening) {
        InternalInitFieldDefs();
        return;
    }
    try {
        // A closed dataset opens just far enough to read its definitions, with no fields or
        // buffers set up. CloseCursor follows on both paths, and the state stays as it was.
        OpenCursor(true);
    } catch (...) {
        CloseCursor();
        throw;
    }
    CloseCursor();
}

void TDataSet::CheckActive() {
    if (!Active()) {
        DatabaseError(dbmsg::DataSetClosed, this);
    }
}

void TDataSet::CheckInactive() {
    if (Active()) {
        DatabaseError(dbmsg::DataSetOpen, this);
    }
}

void TDataSet::SetState(TDataSetState Value) {
    if (state_ != Value) {
        state_ = Value;
        modified_ = false;
        DataEvent(deUpdateState, 0);
    }
}

// Lets code read or write fields as if the dataset were in another state. Raising disableCount_
// keeps field changes made meanwhile from reaching data sources, and RestoreState lowers it
// without the catch-up events of EnableControls. The caller must keep the returned state and hand
// it back.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    const TDataSetState old = state_;
    state_ = Value;
    ++disableCount_;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    state_ = Value;
    --disableCount_;
}

void TDataSet::SetBlockReadSize(int32_t Value) {
    if (Value > 0) {
        CheckActive();
        CheckBrowseMode();
        blockReadSize_ = Value;
        // The size is stored first because SetState notifies data sources at once, and they may
        // ask for it. CheckBrowseMode has settled any pending edit by then.
        SetState(dsBlockRead);
    } else {
        blockReadSize_ = 0;
        if (state_ == dsBlockRead) {
            SetState(dsBrowse);
        }
    }
}

// ---- fields -------------------------------------------------------------------

TField* TDataSet::FieldByName(const std::string& FieldName) const {
    return fields_->FieldByName(FieldName);
}

// Appends to List without clearing it. Names are parted by semicolons and trimmed, and empty
// pieces are skipped: "ID; Name;" gives ID and Name, and the empty piece after the last semicolon
// adds nothing.
void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
    size_t start = 0;
    while (start <= FieldNames.size()) {
        size_t end = FieldNames.find(';', start);
        if (end == std::string::npos) {
            end = FieldNames.size();
        }
        const std::string name = Trim(std::string_view(FieldNames).substr(start, end - start));
        if (!name.empty()) {
            List.push_back(FieldByName(name));
        }
        start = end + 1;
    }
}

void TDataSet::CreateFields() {
    for (int32_t i = 0; i < fieldDefs_->Count(); ++i) {
        fieldDefs_->Items(i)->CreateField(this, this);
    }
}

void TDataSet::DestroyFields() {
    while (!fields_->items_.empty()) {
        TField* field = fields_->items_.back();
        fields_->items_.pop_back();
        field->dataSet_ = nullptr;
        delete field;  // owned by its owner, which it leaves
    }
    FieldListChanged();
}

namespace {

// Types whose values share one native form, so a field of one can read a
// column of the other.
int NativeFormFamily(TFieldType type) {
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return 1;
        case ftInteger:
        case ftAutoInc:
            return 2;
        case ftFloat:
        case ftCurrency:
            return 3;
        case ftMemo:
        case ftFmtMemo:
        case ftBlob:
        case ftGraphic:
        case ftTypedBinary:
            return 4;
        default:
            // Every other type forms a family of its own and so matches just itself; the 100 keeps
            // these numbers clear of families 1 to 4. An ftInteger field can thus read an
            // ftAutoInc column, as both give 2, but not an ftString one.
            return 100 + static_cast<int>(type);
    }
}

bool SameNativeForm(TFieldType a, TFieldType b) {
    return NativeFormFamily(a) == NativeFormFamily(b);
}

}  // namespace

// Ties each field to its definition when Binding is true and resets number and offset when it is
// false. Calculated and lookup fields have no definition; they get a place in a separate area
// whose total size ends up in calcFieldsSize_.
void TDataSet::BindFields(bool Binding) {
    fieldsBound_ = false;
    calcFieldsSize_ = 0;
    // While every field so far stood at the position of its definition
    // (as fields made from the definitions do), the definition at the next
    // field's position, when its name matches, is the first that does:
    // each one before it carries the name of an earlier field, and a
    // dataset's named fields differ in name.
    bool inDefinitionOrder = true;
    for (size_t i = 0; i < fields_->items_.size(); ++i) {
        TField* field = fields_->items_[i];
        if (!Binding) {
            field->fieldNo_ = 0;
            field->offset_ = 0;
            continue;
        }
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            field->fieldNo_ = -1;
            // Each field takes its data size plus one byte. Two such fields of 4 and 8 bytes get
            // offsets 0 and 5, and the area is 14 bytes long.
            field->offset_ = calcFieldsSize_;
            calcFieldsSize_ += static_cast<int32_t>(field->DataSize()) + 1;
            inDefinitionOrder = false;
            continue;
        }
        const TFieldDef* def = nullptr;
        if (inDefinitionOrder && !field->FieldName().empty() &&
            i < static_cast<size_t>(fieldDefs_->Count())) {
            const TFieldDef* atPosition = fieldDefs_->Items(static_cast<int32_t>(i));
            if (AnsiSameText(atPosition->Name, field->FieldName()))
                def = atPosition;
        }
        // One miss ends the shortcut for all later fields, because position no longer proves that
        // a definition is the first of its name. From then on each field is searched by name.
        if (def == nullptr) {
            inDefinitionOrder = false;
            def = fieldDefs_->Find(field->FieldName());
        }
        if (!SameNativeForm(def->DataType, field->DataType())) {
            DatabaseErrorFmt(dbmsg::FieldTypeMismatch, {field->DisplayName()}, this);
        }
        // A value of the definition's size must fit the field's buffers.
        field->SetSize(def->Size);
        field->fieldNo_ = def->FieldNo;
    }
    // Recorded during opening only, and after the whole loop, so a binding broken off by an
    // exception does not count as done.
    if (Binding && state_ == dsOpening) {
        fieldsBound_ = true;
        boundDefsChanges_ = fieldDefs_->Changes();
    }
}

void TDataSet::FieldListChanged() {
    fieldsBound_ = false;
    if (Active()) {
        DataEvent(deFieldListChange, 0);
    }
}

void TDataSet::CheckRequiredFields() {
    for (TField* field : fields_->items_) {
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
            field->IsNull()) {
            // Focus moves before the exception is raised, so the user lands on the field the
            // message names. The check ends at the first missing value.
            field->FocusControl();
            DatabaseErrorFmt(dbmsg::FieldRequired, {field->DisplayName()}, this);
        }
    }
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    // The calc buffer names Buffer also when there is nothing to compute:
    // a lookup reads the fields of Buffer in the calc-fields state next.
    calcBuffer_ = Buffer;
    if (calcFieldsSize_ == 0 && !OnCalcFields) {
        return;
    }
    const TDataSetState old = SetTempState(dsCalcFields);
    try {
        // Cleared first so that no value of a previously computed record survives where a lookup
        // is skipped or the event assigns nothing.
        ClearCalcFields(Buffer);
        CalculateFields(Buffer);
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
}

// Lookup fields are filled before the event runs, so its handler can build on them. A field whose
// lookup dataset is missing or closed is passed over and keeps its cleared value.
void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    for (TField* field : fields_->items_) {
        if (field->FieldKind() != fkLookup || field->LookupDataSet == nullptr ||
            !field->LookupDataSet->Active()) {
            continue;
        }
        std::vector<TField*> keys;
        GetFieldList(keys, field->KeyFields);
        Variant keyValues;
        // A single key is passed as a plain value and several as an array in the order of
        // KeyFields, which has to agree with the order of LookupKeyFields.
        if (keys.size() == 1) {
            keyValues = keys[0]->Value();
        } else {
            std::vector<Variant> values;
            for (TField* key : keys) {
                values.push_back(key->Value());
            }
            keyValues = vglue::Array(std::move(values));
        }
        field->SetValue(field->LookupDataSet->Lookup(field->LookupKeyFields, keyValues,
                                                     field->LookupResultField));
    }
    DoOnCalcFields();
}

// The base class finds nothing, so lookup fields that point to a dataset without its own Lookup
// become null.
Variant TDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                         const std::string& ResultFields) {
    return vglue::Null();
}

std::string TDataSet::GetBlobText(TField* Field) {
    std::unique_ptr<TStream> blob = CreateBlobStream(Field, bmRead);
    if (!blob) {
        return std::string();
    }
    std::string text(static_cast<size_t>(std::max<int64_t>(blob->Size(), 0)), '\0');
    blob->SetPosition(0);
    const int64_t read = blob->Read(text.data(), static_cast<int64_t>(text.size()));
    // The text is cut to what was really read: a stream that reports 10 bytes but delivers 6 gives
    // 6 characters. Negative results count as 0.
    text.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
    return text;
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
    const TDataSetState old = SetTempState(State);
    Variant value;
    try {
        value = Field->IsNull() ? vglue::Null() : Field->Value();
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
    return value;
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    const TDataSetState old = SetTempState(State);
    try {
        Field->SetValue(Value);
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
}

bool TDataSet::DoFilterRecord() {
    bool accept = true;
    if (OnFilterRecord) {
        try {
            OnFilterRecord(this, accept);
        } catch (...) {
            // An exception in the handler does not stop the scan for records. The record is then
            // judged by the value accept had at that moment, which is true unless the handler had
            // changed it.
            InternalHandleException();
        }
    }
    return accept;
}

void TDataSet::FreeFieldBuffers() {
    for (TField* field : fields_->items_) {
        auto* blob = dynamic_cast<TBlobField*>(field);
        if (blob != nullptr && blob->Modified()) {
            CloseBlob(blob);
            blob->SetModified(false);
        }
    }
}

void TDataSet::InternalHandleException() {
    ApplicationHandleException(this);
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    SetBookmarkFlag(Buffer, bfInserted);
}

// ---- filtering ----------------------------------------------------------------

void TDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        filtered_ = Value;
        return;
    }
    // Pending changes are settled under the old filter before it is switched, and First then moves
    // to a record that fits the new setting.
    CheckBrowseMode();
    if (filtered_ != Value) {
        filtered_ = Value;
        First();
    }
}

void TDataSet::SetFilterText(const std::string& Value) {
    // With filtering off the text is merely stored, since it has no effect on the visible records
    // yet.
    if (Active() && filtered_) {
        CheckBrowseMode();
        filterText_ = Value;
        First();
    } else {
        filterText_ = Value;
    }
}

// ---- notifications ------------------------------------------------------------

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
    switch (Event) {
        case deFieldChange: {
            auto* field = reinterpret_cast<TField*>(Info);
            if (field == nullptr) {
                break;
            }
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
                modified_ = true;
            }
            // Values written while calculated fields are being computed arrive here in the state
            // dsCalcFields and so do not start another calculation.
            if (state_ != dsSetKey && autoCalcFields_ && calcFieldsSize_ > 0 &&
                (state_ == dsEdit || state_ == dsInsert)) {
                GetCalcFields(ActiveBuffer());
            }
            field->Change();
            break;
        }
        default:
            break;
    }
    if (disableCount_ == 0) {
        NotifyDataSources(Event, Info);
    } else if (Event == deLayoutChange || (Event == deUpdateState && state_ == dsInactive)) {
        // While notifications are held back, a layout change or a close is remembered as one
        // deLayoutChange; other events are dropped, as EnableControls sends at least
        // deDataSetChange for a dataset that stays open.
        enableEvent_ = deLayoutChange;
    }
}

void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) {
        source->DataEvent(Event, Info);
    }
}

void TDataSet::DisableControls() {
    // The outermost call alone records the state, so nested calls do not disturb what
    // EnableControls compares with.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) {
        return;
    }
    if (--disableCount_ > 0) {
        return;
    }
    // The count is already zero here, so these events get through. A dataset closed and reopened
    // in between has the same state as before and skips this one, but the close turned
    // enableEvent_ into deLayoutChange, which is sent below.
    if (disableState_ != state_) {
        DataEvent(deUpdateState, 0);
    }
    if (state_ != dsInactive && disableState_ != dsInactive) {
        DataEvent(enableEvent_, 0);
    }
}

// Tells whether using Source as a master would lead back to this dataset. If A takes its master
// from B and B from C, then for C a source on A gives true after two steps up. A null Source gives
// false.
bool TDataSet::IsLinkedTo(TDataSource* Source) const {
    const TDataSet* dataSet = Source == nullptr ? nullptr : Source->DataSet();
    // Walk up the chain of masters; a bound on the walk keeps a malformed
    // cycle from hanging.
    for (int guard = 0; dataSet != nullptr && guard < 1000; ++guard) {
        if (dataSet == this) {
            return true;
        }
        TDataSource* master = dataSet->DataSource();
        dataSet = master == nullptr ? nullptr : master->DataSet();
    }
    return false;
}
