#pragma once
// The typed fields: one class per family of field types, each converting
// its native form (nativeforms.h) to and from text, numbers, dates and
// variants. NewFieldOfType picks the class for a field type.

#include <memory>
#include <string>
#include <vector>

#include "platform/db/field.h"

class TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner);
    // Fixed-length text keeps its trailing blanks; variable text does not
    // have any to lose.
    bool FixedChar() const { return DataType() == ftFixedChar; }
    void SetFixedChar(bool Value) { SetDataType(Value ? ftFixedChar : ftString); }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t Value) override;
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(int64_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override;
    double GetAsDateTime() const override;
    void SetAsDateTimeValue(double Value) override;
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    int32_t DefaultDisplayWidth() const override { return Size(); }
    friend TField* NewFieldOfType(TFieldType, TComponent*);
};

class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* AOwner);
};

// Integer fields of every width share one implementation: the native form
// is read and written by width (smallint and word 2 bytes, integer and
// auto-increment 4, large integer 8).
class TIntegerField : public TField {
public:
    explicit TIntegerField(TComponent* AOwner);
    bool IsValidChar(char c) const override;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t Value) override;
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(int64_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    // The value, false for null.
    bool GetValue(int64_t& Value) const;
    // Writes Value, raising when it does not fit the width.
    void SetValue64(int64_t Value);
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner);
};
class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* AOwner);
};
class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* AOwner);
};
class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* AOwner);
};

class TFloatField : public TField {
public:
    explicit TFloatField(TComponent* AOwner);
    bool IsValidChar(char c) const override;
    // Shown and edited as money (ftCurrency fields start with it set).
    bool Currency = false;

protected:
    void GetText(std::string& Text, bool DisplayText) const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t Value) override;
    int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(int64_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    virtual bool GetValue(double& Value) const;
    virtual void SetValueDouble(double Value);
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* AOwner);
};

// BCD values: the native form is the BCD record with the field's size as
// its decimal places (default 4); values convert exactly as a Currency.
class TBCDField : public TFloatField {
public:
    explicit TBCDField(TComponent* AOwner);

protected:
    ::Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(::Currency Value) override;
    // The float text of the value, made from the amount without the double.
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
    bool GetValue(double& Value) const override;
    void SetValueDouble(double Value) override;

private:
    // The value as ten-thousandths, false for null; raises EConvertError
    // when the record holds no currency.
    bool GetCurrency(int64_t& Scaled) const;
};

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner);
    // "TrueText;FalseText" used for text; default "True;False".
    const std::string& DisplayValues() const { return displayValues_; }
    void SetDisplayValues(const std::string& Value);

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override;
    int32_t GetAsInteger() const override;
    void SetAsIntegerValue(int32_t Value) override;
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    int32_t DefaultDisplayWidth() const override { return 5; }

private:
    std::string displayValues_;
    std::string trueText_ = "True";
    std::string falseText_ = "False";
};

// Date, time and date-time fields; the native form depends on DataType.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner);

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    double GetAsDateTime() const override;
    void SetAsDateTimeValue(double Value) override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    void SetAsFloatValue(double Value) override { SetAsDateTimeValue(Value); }
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    int32_t DefaultDisplayWidth() const override { return 18; }
    bool GetValue(double& Value) const;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* AOwner);
};
class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* AOwner);
};

// Fixed and variable byte strings; AsString holds the bytes as they are.
class TBinaryField : public TField {
public:
    explicit TBinaryField(TComponent* AOwner);

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};
class TBytesField : public TBinaryField {
public:
    explicit TBytesField(TComponent* AOwner);
};
class TVarBytesField : public TBinaryField {
public:
    explicit TVarBytesField(TComponent* AOwner);
};

// Contents of any length, read and written through the dataset's blob
// streams.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner);
    bool IsBlob() const override { return true; }
    // Size of the contents in bytes (0 for null).
    int64_t BlobSize() const;
    // Set while the contents were written in the current edit; the dataset
    // clears it (CloseBlob) when the edit ends.
    bool Modified() const { return modified_; }
    void SetModified(bool Value) { modified_ = Value; }
    void LoadFromStream(TStream* Stream);
    void SaveToStream(TStream* Stream) const;

protected:
    void GetText(std::string& Text, bool DisplayText) const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    Variant GetAsVariant() const override;
    void SetAsVariantValue(const Variant& Value) override;
    friend TField* NewFieldOfType(TFieldType, TComponent*);

private:
    bool modified_ = false;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner);

protected:
    // Display text written without an OnSetText handler is ignored: a memo's
    // contents change only through AsString and blob streams.
    void SetTextValue(const std::string& Value) override {}
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner);
};

// A new field of the class that fits Type, owned by Owner (by the caller
// when Owner is nullptr); nullptr for ftUnknown.
TField* NewFieldOfType(TFieldType Type, TComponent* Owner);
