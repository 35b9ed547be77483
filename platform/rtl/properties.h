#pragma once
// Published properties read and written by name. A class declares what it
// publishes once, in its VOD_IMPLEMENT_CLASS line, with the builders of
// TPublish<Class>; the tables of its ancestors are inherited. Lookups by
// name ignore letter case.
//
// An unknown name is not an error: GetPropInfo answers nullptr,
// GetPropValue answers no value and SetPropValue answers false. A value the
// property cannot take raises EPropertyError (an unknown enumeration or set
// element, text of the wrong form, an object of the wrong class, writing a
// read-only property) or ERangeError (an ordinal out of range).

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/color.h"
#include "platform/rtl/object.h"

// The names of False and True, the enumeration of Boolean properties.
const TEnumInfo& BooleanIdents();

// The name of value, or "" when the enumeration has no such value.
std::string GetEnumName(const TEnumInfo& info, int64_t value);
// The value of name (letter case ignored), or -1 when it names none.
int64_t GetEnumValue(const TEnumInfo& info, std::string_view name);
// Sets as text: element names joined by ",", optionally in brackets.
std::string SetToString(const TEnumInfo& info, uint64_t bits, bool brackets = false);
// Reads "a,b" or "[a, b]"; raises EPropertyError for an unknown element.
uint64_t StringToSet(const TEnumInfo& info, std::string_view text);

// Lookups.
const TPropInfo* GetPropInfo(const TObject& instance, std::string_view name);
bool IsPublishedProp(const TObject& instance, std::string_view name);
std::vector<const TPropInfo*> GetPropList(const TObject& instance);

// Typed access through a property's description. Each raises
// EPropertyError when the property is not of a fitting kind.
int64_t GetOrdProp(const TObject& instance, const TPropInfo& prop);
void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value);
std::string GetEnumProp(const TObject& instance, const TPropInfo& prop);
void SetEnumProp(TObject& instance, const TPropInfo& prop, std::string_view valueName);
std::string GetSetProp(const TObject& instance, const TPropInfo& prop, bool brackets = false);
void SetSetProp(TObject& instance, const TPropInfo& prop, std::string_view text);
std::string GetStrProp(const TObject& instance, const TPropInfo& prop);
void SetStrProp(TObject& instance, const TPropInfo& prop, const std::string& value);
double GetFloatProp(const TObject& instance, const TPropInfo& prop);
void SetFloatProp(TObject& instance, const TPropInfo& prop, double value);
TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop);
void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value);
// Whether the property's value is written with its form.
bool IsStoredProp(const TObject& instance, const TPropInfo& prop);

// Any non-object property as text: integers in decimal, characters as
// themselves, enumerations and Booleans by value name, sets as element
// names joined by ",", colours by name or "$" and eight hex digits, floats
// in the shortest form that reads back, with "." as decimal point.
std::string GetPropText(const TObject& instance, const TPropInfo& prop);
void SetPropText(TObject& instance, const TPropInfo& prop, std::string_view text);

// By name: no value / false when the name is not published.
std::optional<std::string> GetPropValue(const TObject& instance, std::string_view name);
bool SetPropValue(TObject& instance, std::string_view name, std::string_view text);

// Builders of a class's property table. Getters and setters are member
// functions of Class (or any callable taking const Class& / Class&); the
// value type follows from the getter's result.
template <class Class>
struct TPublish {
    template <class Get>
    using ValueOf = std::remove_cvref_t<std::invoke_result_t<Get, const Class&>>;

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Integer(std::string name, Get get, Setter set = nullptr) {
        using T = ValueOf<Get>;
        static_assert(std::is_integral_v<T>, "an integer property needs an integer getter");
        TPropInfo p = Ordinal(std::move(name), TPropKind::pkInteger, get, set);
        if constexpr (std::is_signed_v<T>) {
            p.MinValue = std::numeric_limits<T>::min();
            p.MaxValue = std::numeric_limits<T>::max();
        } else {
            p.MinValue = 0;
            p.MaxValue = sizeof(T) < sizeof(int64_t)
                             ? static_cast<int64_t>(std::numeric_limits<T>::max())
                             : INT64_MAX;
        }
        return p;
    }

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Char(std::string name, Get get, Setter set = nullptr) {
        TPropInfo p = Ordinal(std::move(name), TPropKind::pkChar, get, set);
        p.MinValue = 0;
        p.MaxValue = 255;
        return p;
    }

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Boolean(std::string name, Get get, Setter set = nullptr) {
        TPropInfo p = Ordinal(std::move(name), TPropKind::pkBoolean, get, set);
        p.Enum = &BooleanIdents();
        p.MinValue = 0;
        p.MaxValue = 1;
        return p;
    }

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Enum(std::string name, const TEnumInfo& info, Get get, Setter set = nullptr) {
        TPropInfo p = Ordinal(std::move(name), TPropKind::pkEnumeration, get, set);
        p.Enum = &info;
        p.MinValue = 0;
        p.MaxValue = static_cast<int64_t>(info.Names.size()) - 1;
        return p;
    }

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Color(std::string name, Get get, Setter set = nullptr) {
        return Ordinal(std::move(name), TPropKind::pkColor, get, set);
    }

    // A TSet<E> property; its ordinal is the set's bit mask.
    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Set(std::string name, const TEnumInfo& info, Get get, Setter set = nullptr) {
        using T = ValueOf<Get>;
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = TPropKind::pkSet;
        p.Enum = &info;
        p.GetOrd = [get](const TObject& o) {
            return static_cast<int64_t>(std::invoke(get, static_cast<const Class&>(o)).Bits());
        };
        if constexpr (!std::is_null_pointer_v<Setter>) {
            p.SetOrd = [set](TObject& o, int64_t v) {
                std::invoke(set, static_cast<Class&>(o), T::FromBits(static_cast<uint64_t>(v)));
            };
        }
        return p;
    }

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Float(std::string name, Get get, Setter set = nullptr) {
        using T = ValueOf<Get>;
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = TPropKind::pkFloat;
        p.GetFloat = [get](const TObject& o) {
            return static_cast<double>(std::invoke(get, static_cast<const Class&>(o)));
        };
        if constexpr (!std::is_null_pointer_v<Setter>) {
            p.SetFloat = [set](TObject& o, double v) {
                std::invoke(set, static_cast<Class&>(o), static_cast<T>(v));
            };
        }
        return p;
    }

    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo String(std::string name, Get get, Setter set = nullptr) {
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = TPropKind::pkString;
        p.GetStr = [get](const TObject& o) {
            return std::string(std::invoke(get, static_cast<const Class&>(o)));
        };
        if constexpr (!std::is_null_pointer_v<Setter>) {
            p.SetStr = [set](TObject& o, const std::string& v) {
                std::invoke(set, static_cast<Class&>(o), v);
            };
        }
        return p;
    }

    // An object property: the getter answers a pointer to a class of the
    // model; the setter receives one of that class (or nullptr).
    template <class Get, class Setter = std::nullptr_t>
    static TPropInfo Object(std::string name, Get get, Setter set = nullptr) {
        using P = ValueOf<Get>;
        using T = std::remove_cv_t<std::remove_pointer_t<P>>;
        static_assert(std::is_pointer_v<P>, "an object property needs a pointer getter");
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = TPropKind::pkClass;
        p.ObjectClass = &T::StaticClass();
        p.GetObject = [get](const TObject& o) -> TObject* {
            return const_cast<T*>(std::invoke(get, static_cast<const Class&>(o)));
        };
        if constexpr (!std::is_null_pointer_v<Setter>) {
            p.SetObject = [set](TObject& o, TObject* v) {
                std::invoke(set, static_cast<Class&>(o), static_cast<T*>(v));
            };
        }
        return p;
    }

    // The stored condition of a property as a member function of Class.
    template <class Pred>
    static std::function<bool(const TObject&)> When(Pred pred) {
        return [pred](const TObject& o) {
            return static_cast<bool>(std::invoke(pred, static_cast<const Class&>(o)));
        };
    }

private:
    template <class Get, class Setter>
    static TPropInfo Ordinal(std::string name, TPropKind kind, Get get, Setter set) {
        using T = ValueOf<Get>;
        TPropInfo p;
        p.Name = std::move(name);
        p.Kind = kind;
        p.GetOrd = [get](const TObject& o) {
            return static_cast<int64_t>(std::invoke(get, static_cast<const Class&>(o)));
        };
        if constexpr (!std::is_null_pointer_v<Setter>) {
            p.SetOrd = [set](TObject& o, int64_t v) {
                std::invoke(set, static_cast<Class&>(o), static_cast<T>(v));
            };
        }
        return p;
    }
};
