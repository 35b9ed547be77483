#pragma once
// Parameters of statements: a named value with a field type and a
// direction. TParams is an ordered list of them, searched by name without
// regard to case.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/dbtypes.h"
#include "platform/rtl/numbertext.h"
#include "platform/rtl/variant.h"

class TField;
class TParams;

enum class TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
using enum TParamType;

class TParam {
public:
    explicit TParam(TParams* Collection = nullptr) : collection_(Collection) {}
    TParam(TParams* Collection, const std::string& Name, TFieldType DataType, TParamType ParamType)
        : Name(Name), DataType(DataType), ParamType(ParamType), collection_(Collection) {}

    std::string Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = ptUnknown;
    int32_t Size = 0;
    // Set when a value was given to the parameter itself (not taken from a
    // master dataset).
    bool Bound = false;

    // Copies name, type, direction, size, value and Bound.
    void Assign(const TParam& Source);
    // Takes Field's type, name and value; Bound is left as it is.
    void AssignField(const TField* Field);
    // Takes Field's type and Value.
    void AssignFieldValue(const TField* Field, const Variant& Value);
    void Clear();
    bool IsNull() const;

    const Variant& Value() const { return value_; }
    void SetValue(const Variant& Value);
    std::string AsString() const;
    void SetAsString(const std::string& Value);
    int32_t AsInteger() const;
    void SetAsInteger(int32_t Value);
    int32_t AsSmallInt() const { return AsInteger(); }
    void SetAsSmallInt(int32_t Value);
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t Value);
    double AsFloat() const;
    void SetAsFloat(double Value);
    Currency AsCurrency() const;
    void SetAsCurrency(Currency Value);
    bool AsBoolean() const;
    void SetAsBoolean(bool Value);
    double AsDateTime() const;
    void SetAsDateTime(double Value);
    void SetAsDate(double Value);
    void SetAsTime(double Value);
    std::string AsMemo() const { return AsString(); }
    void SetAsMemo(const std::string& Value);
    std::string AsBlob() const { return AsString(); }
    void SetAsBlob(const std::string& Value);

private:
    void Store(const Variant& Value, TFieldType Type);
    Variant value_;
    TParams* collection_;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TParam* Items(int32_t Index) const { return items_.at(Index).get(); }
    TParam* operator[](int32_t Index) const { return Items(Index); }
    TParam* Add();
    TParam* CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType);
    void Clear() { items_.clear(); }
    // The parameter named Name (case-insensitive; the first of several), or
    // nullptr.
    TParam* FindParam(const std::string& Name) const;
    // The same, raising "Parameter 'Name' not found".
    TParam* ParamByName(const std::string& Name) const;
    // Replaces the whole list by copies of Source's parameters.
    void Assign(const TParams& Source);
    // For each parameter of Source, the parameter of this list with the same
    // name takes its settings and value; nothing is added or matched by
    // position.
    void AssignValues(const TParams& Source);

private:
    std::vector<std::unique_ptr<TParam>> items_;
};
