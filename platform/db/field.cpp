/*
 * Ties a field to its dataset and passes values between the two. The dataset's list holds plain
 * pointers, so binding, rebinding and destruction each update that list together with the field's
 * own dataset pointer. Raw values go through GetData and SetData, which defer to the dataset,
 * except that reads made while OnValidate runs come from the pending buffer. The typed accessors
 * here mostly raise an access error, and a subclass overrides those its type supports. Text for
 * controls comes from the event handlers when assigned, otherwise from those accessors.
 */
#include "platform/db/field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/nativeforms.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/textcase.h"

VOD_IMPLEMENT_CLASS(TField)

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// The dataset's list does not own its fields, so a field must take itself out before it dies or
// the list would keep a dangling pointer.
TField::~TField() {
    if (dataSet_ != nullptr) {
        dataSet_->fields_->Remove(this);
        dataSet_->FieldListChanged();
    }
}

// Every check runs before the first change, so a refused move leaves the field bound where it was.
// A field without a name skips the duplicate check; SetFieldName makes that check once a name is
// given.
void TField::SetDataSet(TDataSet* Value) {
    if (Value == dataSet_) {
        return;
    }
    if (dataSet_ != nullptr) {
        dataSet_->CheckInactive();
    }
    if (Value != nullptr) {
        Value->CheckInactive();
        if (!fieldName_.empty() && Value->fields_->FindField(fieldName_) != nullptr) {
            DatabaseErrorFmt(dbmsg::DuplicateFieldName, {fieldName_}, Value);
        }
    }
    if (dataSet_ != nullptr) {
        dataSet_->fields_->Remove(this);
        dataSet_->FieldListChanged();
    }
    dataSet_ = Value;
    if (dataSet_ != nullptr) {
        dataSet_->fields_->Add(this);
        dataSet_->FieldListChanged();
    }
}

void TField::SetFieldName(const std::string& Value) {
    if (dataSet_ != nullptr) {
        TField* other = dataSet_->fields_->FindField(Value);
        // The lookup ignores case, so it can find this very field; excluding it allows a change of
        // case only, such as "name" to "Name".
        if (other != nullptr && other != this) {
            DatabaseErrorFmt(dbmsg::DuplicateFieldName, {Value}, dataSet_);
        }
    }
    fieldName_ = Value;
}

size_t TField::DataSize() const {
    return nativeform::DataSize(dataType_, size_);
}

bool TField::IsIndexField() const {
    return dataSet_ != nullptr && dataSet_->GetIsIndexField(const_cast<TField*>(this));
}

int32_t TField::Index() const {
    return dataSet_ == nullptr ? -1 : dataSet_->fields_->IndexOf(this);
}

int32_t TField::DisplayWidth() const {
    // Zero or a negative width means "not set": the base class then answers 10.
    return displayWidth_ > 0 ? displayWidth_ : DefaultDisplayWidth();
}

void TField::SetAlignment(TAlignment Value) {
    if (alignment_ != Value) {
        alignment_ = Value;
        PropertyChanged(false);
    }
}

void TField::SetVisible(bool Value) {
    if (visible_ != Value) {
        visible_ = Value;
        PropertyChanged(true);
    }
}

// A closed dataset gets no event. Visibility counts as a layout change, alignment only as a change
// of the dataset.
void TField::PropertyChanged(bool LayoutAffected) {
    if (dataSet_ != nullptr && dataSet_->Active()) {
        dataSet_->DataEvent(LayoutAffected ? deLayoutChange : deDataSetChange, 0);
    }
}

bool TField::CanModify() const {
    if (readOnly_ || dataSet_ == nullptr || !dataSet_->Active()) {
        return false;
    }
    // Calculated and lookup fields are never modifiable by the user, whereas an internally
    // calculated field follows the dataset's answer like a data field.
    return fieldKind_ == fkCalculated || fieldKind_ == fkLookup ? false : dataSet_->CanModify();
}

bool TField::IsNull() const {
    // A null buffer asks only whether a value exists, without copying it.
    return !GetData(nullptr);
}

// Buffer must have room for DataSize() bytes, since the validation path copies that many whatever
// the value's length.
bool TField::GetData(void* Buffer) const {
    if (dataSet_ == nullptr) {
        DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
    }
    if (validating_) {
        // A null pending buffer means that null is about to be written, which is why validating_
        // is a separate flag.
        if (validateBuffer_ == nullptr) {
            return false;
        }
        if (Buffer != nullptr) {
            std::memcpy(Buffer, validateBuffer_, DataSize());
        }
        return true;
    }
    return dataSet_->GetFieldData(const_cast<TField*>(this), Buffer);
}

bool TField::GetScaledData(int64_t& Scaled, bool& IsNull) const {
    // During validation the dataset could only offer its own value, not the pending one, so this
    // shortcut declines and leaves the read to GetData. The two accessors below do the same.
    // Unlike GetData, they answer false rather than raise when there is no dataset.
    if (dataSet_ == nullptr || validating_)
        return false;
    return dataSet_->GetFieldScaled(const_cast<TField*>(this), Scaled, IsNull);
}

bool TField::GetTextData(std::string& Text, bool& IsNull) const {
    if (dataSet_ == nullptr || validating_)
        return false;
    return dataSet_->GetFieldText(const_cast<TField*>(this), Text, IsNull);
}

bool TField::GetIntegerData(int64_t& Value, bool& IsNull) const {
    if (dataSet_ == nullptr || validating_)
        return false;
    return dataSet_->GetFieldInteger(const_cast<TField*>(this), Value, IsNull);
}

void TField::SetData(const void* Buffer) {
    if (dataSet_ == nullptr) {
        DatabaseErrorFmt(dbmsg::FieldNoDataSet, {DisplayName()});
    }
    const TDataSetState state = dataSet_->State();
    // Read-only blocks ordinary edits, but not search keys, filter values or the calculation of
    // fields. For example, a read-only data field raises in dsEdit and is accepted in dsSetKey.
    if (readOnly_ && fieldKind_ != fkCalculated && fieldKind_ != fkLookup && state != dsSetKey &&
        state != dsFilter && state != dsCalcFields) {
        DatabaseErrorFmt(dbmsg::FieldReadOnly, {DisplayName()}, dataSet_);
    }
    dataSet_->SetFieldData(this, Buffer);
}

// The handler rejects a value by throwing, and the exception goes on to the caller. Both exits
// reset the flag and the pointer; otherwise later reads would still come from a buffer the caller
// may have released.
void TField::Validate(const void* Buffer) {
    if (!OnValidate) {
        return;
    }
    validating_ = true;
    validateBuffer_ = Buffer;
    try {
        OnValidate(this);
    } catch (...) {
        validating_ = false;
        validateBuffer_ = nullptr;
        throw;
    }
    validating_ = false;
    validateBuffer_ = nullptr;
}

void TField::Change() {
    if (OnChange) {
        OnChange(this);
    }
}

void TField::FocusControl() {
    if (dataSet_ != nullptr && dataSet_->Active()) {
        dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
    }
}

bool TField::IsValidChar(char c) const {
    return true;
}

std::string TField::Text() const {
    std::string text;
    if (OnGetText) {
        // The handler replaces GetText altogether and starts with an empty string, so a handler
        // that assigns nothing yields empty text.
        OnGetText(const_cast<TField*>(this), text, false);
    } else {
        GetText(text, false);
    }
    return text;
}

void TField::SetText(const std::string& Value) {
    if (OnSetText) {
        // An assigned handler takes over the write: nothing is stored unless it sets the value
        // itself.
        OnSetText(this, Value);
    } else {
        SetTextValue(Value);
    }
}

std::string TField::DisplayText() const {
    std::string text;
    if (OnGetText) {
        OnGetText(const_cast<TField*>(this), text, true);
    } else {
        GetText(text, true);
    }
    return text;
}

void TField::GetText(std::string& Text, bool DisplayText) const {
    Text = GetAsString();
}

Variant TField::OldValue() const {
    if (dataSet_ == nullptr) {
        return Variant::Null();
    }
    return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt(dbmsg::FieldAccessError, {DisplayName(), TypeName});
}

std::string TField::GetAsString() const {
    // AccessError does not return, so these bodies need no return value.
    AccessError("String");
}
void TField::SetAsStringValue(const std::string&) {
    AccessError("String");
}
int32_t TField::GetAsInteger() const {
    AccessError("Integer");
}
void TField::SetAsIntegerValue(int32_t) {
    AccessError("Integer");
}
int64_t TField::GetAsLargeInt() const {
    return GetAsInteger();
}
void TField::SetAsLargeIntValue(int64_t Value) {
    // Narrowing would silently change the number, so 2147483647 passes and 2147483648 raises.
    // Subclasses with 64-bit values need their own override.
    if (Value < INT32_MIN || Value > INT32_MAX) {
        AccessError("LargeInt");
    }
    SetAsIntegerValue(static_cast<int32_t>(Value));
}
double TField::GetAsFloat() const {
    AccessError("Float");
}
void TField::SetAsFloatValue(double) {
    AccessError("Float");
}
Currency TField::GetAsCurrency() const {
    // Currency passes through double by default, so a subclass that supports floats gets both
    // currency accessors without more code.
    return FloatToCurr(GetAsFloat());
}
void TField::SetAsCurrencyValue(Currency Value) {
    SetAsFloatValue(Value.ToDouble());
}
bool TField::GetAsBoolean() const {
    AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
    AccessError("Boolean");
}
double TField::GetAsDateTime() const {
    AccessError("DateTime");
}
void TField::SetAsDateTimeValue(double) {
    AccessError("DateTime");
}
Variant TField::GetAsVariant() const {
    AccessError("Variant");
}
void TField::SetAsVariantValue(const Variant&) {
    AccessError("Variant");
}

int32_t TFields::IndexOf(const TField* Field) const {
    auto it = std::find(items_.begin(), items_.end(), Field);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

TField* TFields::FindField(const std::string& Name) const {
    for (TField* field : items_) {
        if (AnsiSameText(field->FieldName(), Name)) {
            return field;
        }
    }
    return nullptr;
}

TField* TFields::FieldByName(const std::string& Name) const {
    TField* field = FindField(Name);
    if (field == nullptr) {
        DatabaseErrorFmt(dbmsg::FieldNotFound, {Name}, dataSet_);
    }
    return field;
}

TField* TFields::FieldByNumber(int32_t FieldNo) const {
    for (TField* field : items_) {
        // Unbound fields have number 0 and calculated or lookup fields -1, so asking for either
        // must not return whichever comes first.
        if (field->FieldNo() == FieldNo && FieldNo > 0) {
            return field;
        }
    }
    return nullptr;
}

void TFields::Add(TField* Field) {
    items_.push_back(Field);
}

void TFields::Remove(TField* Field) {
    // The remaining fields keep their order but move up, which changes their Index. Removing a
    // field that is not listed does nothing.
    items_.erase(std::remove(items_.begin(), items_.end(), Field), items_.end());
}
