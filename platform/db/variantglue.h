/*
 * Wraps the construction, testing and conversion of variants in small inline functions that keep
 * no state. The From functions fix which variant type a C++ value becomes, and the To functions
 * hand the conversion to the variant itself. Those do not test for a missing value, so callers
 * that want a default check IsNull first, as the parameter getters do.
 */
#pragma once
// The few Variant operations the data-access layer needs, named once, so
// fields, parameters and searches read and build values the same way.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/numbertext.h"
#include "platform/rtl/variant.h"

namespace vglue {

inline Variant Null() {
    return Variant::Null();
}
inline Variant FromString(const std::string& v) {
    return Variant(v);
}
inline Variant FromInt(int32_t v) {
    return Variant(v);
}
inline Variant FromInt64(int64_t v) {
    // int64_t is long on some platforms and long long on others; the cast gives the constructor
    // the same argument type on each.
    return Variant(static_cast<long long>(v));
}
inline Variant FromDouble(double v) {
    return Variant(v);
}
inline Variant FromBool(bool v) {
    return Variant(v);
}
inline Variant FromDateTime(double v) {
    return Variant::FromDateTime(v);
}
inline Variant FromCurrency(Currency v) {
    return Variant(v);
}

// Null and Empty both mean "no value" to a field or parameter.
inline bool IsNull(const Variant& v) {
    return v.IsNull() || v.IsEmpty();
}
inline bool IsArray(const Variant& v) {
    return v.IsArray();
}
inline bool IsString(const Variant& v) {
    // The mask removes the flag bits, leaving the base type to compare with both string types.
    return (v.VarType() & varTypeMask) == varString || (v.VarType() & varTypeMask) == varOleStr;
}
inline int32_t ArrayCount(const Variant& v) {
    return v.ArrayHighBound() - v.ArrayLowBound() + 1;
}
inline const Variant& ArrayItem(const Variant& v, int32_t i) {
    // i counts from 0 whatever the array's own bounds are: with a low bound of 1, item 0 is v[1].
    return v[v.ArrayLowBound() + i];
}
inline Variant Array(const std::vector<Variant>& items) {
    // The subtraction is done in int, so an empty list gives the bounds 0 to -1, which ArrayCount
    // counts as 0.
    Variant array = Variant::Array(0, static_cast<int>(items.size()) - 1, varVariant);
    for (size_t i = 0; i < items.size(); ++i) {
        array.PutElement(static_cast<int>(i), items[i]);
    }
    return array;
}

inline std::string ToString(const Variant& v) {
    return VarToStr(v);
}
inline int64_t ToInt64(const Variant& v) {
    return v.AsInt64();
}
inline double ToDouble(const Variant& v) {
    return v.AsDouble();
}
inline bool ToBool(const Variant& v) {
    return v.AsBoolean();
}
inline double ToDateTime(const Variant& v) {
    return v.AsDateTime();
}
inline Currency ToCurrency(const Variant& v) {
    return v.AsCurrency();
}

}  // namespace vglue
