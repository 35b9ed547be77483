#pragma once
// TField: one column of a dataset as seen by code and controls. A field
// reads and writes its value through the dataset (GetFieldData and
// SetFieldData, in the native forms of nativeforms.h) and converts it to
// text, numbers, dates and variants. The typed subclasses live in fields.h.
// TFields is the dataset's ordered list of its fields.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/dbtypes.h"
#include "platform/rtl/component.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

class TField : public TComponent {
    VOD_CLASS(TField, TComponent)

public:
    explicit TField(TComponent* AOwner);
    ~TField() override;

    // Binding.
    TDataSet* DataSet() const { return dataSet_; }
    // Adds the field to DataSet's field list (removing it from the old one);
    // the dataset must be closed.
    void SetDataSet(TDataSet* Value);
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& Value);
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind Value) { fieldKind_ = Value; }
    TFieldType DataType() const { return dataType_; }
    int32_t Size() const { return size_; }
    virtual void SetSize(int32_t Value) { size_ = Value; }
    // Bytes of the value's native form in a record buffer.
    virtual size_t DataSize() const;
    // 1-based column number in the dataset's records; 0 while unbound, -1
    // for calculated and lookup fields.
    int32_t FieldNo() const { return fieldNo_; }
    // Position in the dataset's field list.
    int32_t Index() const;
    // Calculated and lookup fields: position of the field's flag byte in the
    // calculated-field area (its data follows the flag).
    int32_t Offset() const { return offset_; }
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    virtual bool IsBlob() const { return false; }
    // Whether the field is a column of the dataset's current index.
    bool IsIndexField() const;
    // Where the value comes from ("table.column"), for information.
    std::string Origin;
    // How a data provider uses the field (pfInKey marks the record's key).
    TProviderFlags ProviderFlags{pfInUpdate, pfInWhere};

    // Presentation.
    std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const std::string& Value) { displayLabel_ = Value; }
    std::string DisplayName() const { return DisplayLabel(); }
    int32_t DisplayWidth() const;
    void SetDisplayWidth(int32_t Value) { displayWidth_ = Value; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment Value);
    bool Visible() const { return visible_; }
    void SetVisible(bool Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value) { readOnly_ = Value; }
    bool Required() const { return required_; }
    void SetRequired(bool Value) { required_ = Value; }
    // Not read-only, on an open dataset that can be modified.
    bool CanModify() const;

    // Lookup fields: the value of LookupResultField in the record of
    // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    // Value access.
    bool IsNull() const;
    void Clear() { SetData(nullptr); }
    // Text shown for editing; the setter goes through OnSetText when assigned.
    std::string Text() const;
    void SetText(const std::string& Value);
    // Text shown when not editing.
    std::string DisplayText() const;
    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& Value) { SetAsStringValue(Value); }
    int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(int32_t Value) { SetAsIntegerValue(Value); }
    int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(int64_t Value) { SetAsLargeIntValue(Value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double Value) { SetAsFloatValue(Value); }
    Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(Currency Value) { SetAsCurrencyValue(Value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
    double AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(double Value) { SetAsDateTimeValue(Value); }
    Variant AsVariant() const { return GetAsVariant(); }
    void SetAsVariant(const Variant& Value) { SetAsVariantValue(Value); }
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& Value) { SetAsVariantValue(Value); }
    // The value before the current edit, and the value being written.
    Variant OldValue() const;

    // The value in native form: GetData answers false for null; SetData
    // with nullptr writes null.
    bool GetData(void* Buffer) const;
    // The data set's GetFieldScaled for this field, outside validation
    // (which reads the buffer being validated); False when not answered.
    bool GetScaledData(int64_t& Scaled, bool& IsNull) const;
    // The data set's GetFieldText and GetFieldInteger, as GetScaledData.
    bool GetTextData(std::string& Text, bool& IsNull) const;
    bool GetIntegerData(int64_t& Value, bool& IsNull) const;
    void SetData(const void* Buffer);
    // Runs OnValidate with the value about to be written in Buffer; the
    // handler reads that value through the usual accessors.
    void Validate(const void* Buffer);
    // Raises OnChange; the dataset calls it after a field change.
    void Change();
    void FocusControl();
    // Whether c may be typed into the field.
    virtual bool IsValidChar(char c) const;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    void SetDataType(TFieldType Value) { dataType_ = Value; }
    // The field's text: DisplayText false gives the editing text.
    virtual void GetText(std::string& Text, bool DisplayText) const;
    virtual void SetTextValue(const std::string& Value) { SetAsString(Value); }
    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string& Value);
    virtual int32_t GetAsInteger() const;
    virtual void SetAsIntegerValue(int32_t Value);
    virtual int64_t GetAsLargeInt() const;
    virtual void SetAsLargeIntValue(int64_t Value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double Value);
    virtual Currency GetAsCurrency() const;
    virtual void SetAsCurrencyValue(Currency Value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool Value);
    virtual double GetAsDateTime() const;
    virtual void SetAsDateTimeValue(double Value);
    virtual Variant GetAsVariant() const;
    virtual void SetAsVariantValue(const Variant& Value);
    virtual int32_t DefaultDisplayWidth() const { return 10; }

    // Raises "Cannot access field 'Name' as type TypeName".
    [[noreturn]] void AccessError(const char* TypeName) const;
    // Tells the dataset's links that a presentation property changed.
    void PropertyChanged(bool LayoutAffected);

private:
    friend class TDataSet;
    TDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    TFieldKind fieldKind_ = fkData;
    TFieldType dataType_ = ftUnknown;
    int32_t size_ = 0;
    int32_t fieldNo_ = 0;
    int32_t offset_ = 0;
    std::string displayLabel_;
    int32_t displayWidth_ = 0;
    TAlignment alignment_ = taLeftJustify;
    bool visible_ = true;
    bool readOnly_ = false;
    bool required_ = false;
    // While OnValidate runs, reads come from the buffer being validated.
    bool validating_ = false;
    const void* validateBuffer_ = nullptr;

protected:
    // Derived classes set their default alignment.
    void SetDefaultAlignment(TAlignment Value) { alignment_ = Value; }
};

// The fields of a dataset in order. The list does not own the fields.
class TFields {
public:
    explicit TFields(TDataSet* DataSet) : dataSet_(DataSet) {}
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TField* Fields(int32_t Index) const { return items_.at(Index); }
    TField* operator[](int32_t Index) const { return items_.at(Index); }
    int32_t IndexOf(const TField* Field) const;
    // The field named Name (case-insensitive) or nullptr.
    TField* FindField(const std::string& Name) const;
    // The field named Name, or raises "Field 'Name' not found".
    TField* FieldByName(const std::string& Name) const;
    // The data field whose FieldNo is FieldNo, or nullptr.
    TField* FieldByNumber(int32_t FieldNo) const;
    const std::vector<TField*>& Items() const { return items_; }

private:
    friend class TField;
    friend class TDataSet;
    void Add(TField* Field);
    void Remove(TField* Field);
    TDataSet* dataSet_;
    std::vector<TField*> items_;
};
