#pragma once
// Variant: a value of one of a few kinds, tagged with the standard variant
// type codes so that code can switch on them. Empty (unassigned) and Null
// are distinct; arrays hold variants with bounds. Conversions between the
// kinds follow the runtime's text routines and FormatSettings; a
// conversion that cannot be made raises EVariantTypeCastError, an integer
// that does not fit raises ERangeError.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numbertext.h"

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;  // UTF-16 text
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;  // element type of arrays of any kind
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;  // Windows-1252 text
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

// A variant that cannot take the kind asked of it.
VOD_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);

// Outcome of comparing two variants.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
public:
    Variant() = default;  // Empty
    Variant(bool value);
    Variant(int8_t value);
    Variant(uint8_t value);
    Variant(int16_t value);
    Variant(uint16_t value);
    Variant(int32_t value);
    Variant(uint32_t value);
    Variant(long value);
    Variant(unsigned long value);
    Variant(long long value);
    Variant(unsigned long long value);
    Variant(float value);
    Variant(double value);
    Variant(Currency value);
    Variant(std::string value);
    Variant(std::string_view value);
    Variant(const char* value);
    Variant(std::u16string value);
    Variant(const char16_t* value);
    Variant(char) = delete;  // a character is not a number; pass a string
    template <typename T>
    Variant(const T*) = delete;  // no pointer may turn into a Boolean

    static Variant Null();
    static Variant FromDateTime(TDateTime value);
    // An array with bounds low..high, every element Empty, or of the kind
    // elementType when that is a numeric kind (zero) or a text kind.
    static Variant Array(int low, int high, TVarType elementType);

    // The type code; arrays carry varArray | element type.
    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsNull() const { return type_ == varNull; }
    bool IsArray() const { return (type_ & varArray) != 0; }

    // Conversions. Empty converts to 0, false, "" or day 0; Null to
    // nothing (it raises).
    bool AsBoolean() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    std::string AsString() const;
    // The variant converted to another kind (an array only to its own type).
    Variant AsType(TVarType type) const;

    // Arrays. Indexes outside the bounds and calls on a variant that is no
    // array raise EVariantError. PutElement converts the value to the
    // element type of a typed array.
    int ArrayLowBound() const;
    int ArrayHighBound() const;
    const Variant& operator[](int index) const;
    void PutElement(int index, const Variant& value);

private:
    friend TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
    static Variant OfType(TVarType type);
    [[noreturn]] void RaiseCast(TVarType target) const;
    size_t CheckedIndex(int index) const;
    int64_t IntegerOf(int64_t low, int64_t high, TVarType target) const;

    TVarType type_ = varEmpty;
    int64_t integer_ = 0;  // integer kinds, Boolean (0/1), Currency scaled
    double real_ = 0;      // Single, Double, Date
    std::string string_;
    std::u16string oleString_;
    int low_ = 0;
    std::vector<Variant> items_;
};

// Compares two variants: Null equals Null and sorts before every other
// value; Empty compares as 0 with numbers and as "" with texts; texts
// compare byte by byte; a text against a number is read as a number (one
// that is no number raises EVariantTypeCastError); Booleans as 0 and -1.
// Arrays are equal when their bounds and elements are; otherwise
// vrNotEqual, as are NaN and anything against an array.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);

// The class library's free forms.
inline Variant Null() {
    return Variant::Null();
}
inline Variant Unassigned() {
    return Variant();
}
inline TVarType VarType(const Variant& v) {
    return v.VarType();
}
inline bool VarIsNull(const Variant& v) {
    return v.IsNull();
}
inline bool VarIsEmpty(const Variant& v) {
    return v.IsEmpty();
}
inline bool VarIsArray(const Variant& v) {
    return v.IsArray();
}
// Text of a variant, "" for Null (and Empty).
std::string VarToStr(const Variant& v);
inline Variant VarFromDateTime(TDateTime value) {
    return Variant::FromDateTime(value);
}
inline TDateTime VarToDateTime(const Variant& v) {
    return v.AsDateTime();
}
inline Variant VarAsType(const Variant& v, TVarType type) {
    return v.AsType(type);
}
// A zero-based array of the given values (element type varVariant).
Variant VarArrayOf(std::initializer_list<Variant> values);
inline Variant VarArrayCreate(int low, int high, TVarType elementType) {
    return Variant::Array(low, high, elementType);
}
inline void VarArrayPut(Variant& array, const Variant& value, int index) {
    array.PutElement(index, value);
}
// Byte strings as zero-based arrays of varByte, and back; an element
// outside 0..255 raises ERangeError.
Variant VarArrayFromBytes(std::string_view bytes);
std::string VarArrayToBytes(const Variant& array);
inline int VarArrayLowBound(const Variant& v, int /*dim*/ = 1) {
    return v.ArrayLowBound();
}
inline int VarArrayHighBound(const Variant& v, int /*dim*/ = 1) {
    return v.ArrayHighBound();
}
