/*
 * Holds a statement parameter's value as one variant, with a field type and a Bound flag beside
 * it. The typed setters go through Store, which sets all three together, while SetValue leaves the
 * type alone and derives Bound from the value. The typed getters test IsNull first, so a parameter
 * without a value reads as an empty string, zero or false instead of reaching a conversion. The
 * list owns its parameters and finds them by a linear search that ignores case.
 */
#include "platform/db/params.h"

#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/variantglue.h"
#include "platform/rtl/textcase.h"

void TParam::Assign(const TParam& Source) {
    if (&Source == this) {
        return;
    }
    // collection_ is not copied: the parameter stays with the list it was created for.
    Name = Source.Name;
    DataType = Source.DataType;
    ParamType = Source.ParamType;
    Size = Source.Size;
    Bound = Source.Bound;
    value_ = Source.value_;
}

void TParam::AssignField(const TField* Field) {
    if (Field == nullptr) {
        return;
    }
    DataType = Field->DataType();
    Size = Field->Size();
    Name = Field->FieldName();
    // A null field is stored as the Null variant without asking the field for its value.
    value_ = Field->IsNull() ? vglue::Null() : Field->Value();
}

void TParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (Field != nullptr) {
        DataType = Field->DataType();
        Size = Field->Size();
    }
    // Without a field the parameter keeps its type and size but still takes the value. Bound
    // follows from SetValue.
    SetValue(Value);
}

void TParam::Clear() {
    // Bound and DataType stay as they were, so a parameter that was bound remains bound, now to
    // Null.
    value_ = vglue::Null();
}

bool TParam::IsNull() const {
    return vglue::IsNull(value_);
}

void TParam::Store(const Variant& Value, TFieldType Type) {
    value_ = Value;
    DataType = Type;
    Bound = true;
}

void TParam::SetValue(const Variant& Value) {
    value_ = Value;
    // An Empty variant takes the binding away again; DataType is not adapted to the new value.
    Bound = !VarIsEmpty(Value);
}

std::string TParam::AsString() const {
    return IsNull() ? std::string() : vglue::ToString(value_);
}
void TParam::SetAsString(const std::string& Value) {
    Store(vglue::FromString(Value), ftString);
}
int32_t TParam::AsInteger() const {
    // The value is read as 64 bits first so that the range can be tested: 3000000000 raises an
    // error here, where a plain cast would give -1294967296.
    const int64_t value = IsNull() ? 0 : vglue::ToInt64(value_);
    if (value < INT32_MIN || value > INT32_MAX) {
        throw ERangeError("Parameter value out of range: " + Name);
    }
    return static_cast<int32_t>(value);
}
void TParam::SetAsInteger(int32_t Value) {
    Store(vglue::FromInt(Value), ftInteger);
}
void TParam::SetAsSmallInt(int32_t Value) {
    Store(vglue::FromInt(Value), ftSmallint);
}
int64_t TParam::AsLargeInt() const {
    return IsNull() ? 0 : vglue::ToInt64(value_);
}
void TParam::SetAsLargeInt(int64_t Value) {
    Store(vglue::FromInt64(Value), ftLargeint);
}
double TParam::AsFloat() const {
    return IsNull() ? 0.0 : vglue::ToDouble(value_);
}
void TParam::SetAsFloat(double Value) {
    Store(vglue::FromDouble(Value), ftFloat);
}
Currency TParam::AsCurrency() const {
    return IsNull() ? Currency{} : vglue::ToCurrency(value_);
}
void TParam::SetAsCurrency(Currency Value) {
    Store(vglue::FromCurrency(Value), ftCurrency);
}
bool TParam::AsBoolean() const {
    return !IsNull() && vglue::ToBool(value_);
}
void TParam::SetAsBoolean(bool Value) {
    Store(vglue::FromBool(Value), ftBoolean);
}
double TParam::AsDateTime() const {
    return IsNull() ? 0.0 : vglue::ToDateTime(value_);
}
void TParam::SetAsDateTime(double Value) {
    Store(vglue::FromDateTime(Value), ftDateTime);
}
void TParam::SetAsDate(double Value) {
    // The double is kept whole, as for a date-time; only DataType marks it as a date.
    Store(vglue::FromDateTime(Value), ftDate);
}
void TParam::SetAsTime(double Value) {
    Store(vglue::FromDateTime(Value), ftTime);
}
void TParam::SetAsMemo(const std::string& Value) {
    Store(vglue::FromString(Value), ftMemo);
}
void TParam::SetAsBlob(const std::string& Value) {
    Store(vglue::FromString(Value), ftBlob);
}

TParam* TParams::Add() {
    // The list holds pointers, so the returned parameter keeps its address as the list grows;
    // Clear and Assign destroy it.
    items_.push_back(std::make_unique<TParam>(this));
    return items_.back().get();
}

TParam* TParams::CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType) {
    items_.push_back(std::make_unique<TParam>(this, Name, DataType, ParamType));
    return items_.back().get();
}

TParam* TParams::FindParam(const std::string& Name) const {
    for (const auto& param : items_) {
        if (AnsiSameText(param->Name, Name)) {
            return param.get();
        }
    }
    return nullptr;
}

TParam* TParams::ParamByName(const std::string& Name) const {
    TParam* param = FindParam(Name);
    if (param == nullptr) {
        DatabaseErrorFmt(dbmsg::ParameterNotFound, {Name});
    }
    return param;
}

void TParams::Assign(const TParams& Source) {
    // Without this test, clearing the list would destroy the very parameters about to be copied.
    if (&Source == this) {
        return;
    }
    items_.clear();
    for (const auto& param : Source.items_) {
        Add()->Assign(*param);
    }
}

void TParams::AssignValues(const TParams& Source) {
    for (const auto& param : Source.items_) {
        TParam* target = FindParam(param->Name);
        // Assign also copies Bound and the type, so an unbound source parameter unbinds its
        // target. If Source repeats a name, the last one wins.
        if (target != nullptr && target != param.get()) {
            target->Assign(*param);
        }
    }
}
