#pragma once
// The description of one published property: its name, its kind and the
// accessors bound to the class that publishes it. Each class keeps a small
// static table of these (see object.h); platform/rtl/properties.h builds
// them and reads and writes properties by name.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TObject;
class TClassInfo;

enum class TPropKind {
    pkInteger,      // any integer width; read and written as an ordinal
    pkChar,         // one Windows-1252 character; an ordinal
    pkEnumeration,  // an ordinal named by the values of its TEnumInfo
    pkBoolean,      // False/True; an ordinal
    pkSet,          // a TSet bit mask named by the elements of its TEnumInfo
    pkColor,        // a TColor; an ordinal written with its colour name
    pkFloat,        // double
    pkString,       // std::string
    pkClass,        // a TObject* (an owned sub-object or a reference)
};

// The value names of an enumeration, in value order from 0.
struct TEnumInfo {
    std::string TypeName;
    std::vector<std::string> Names;
};

struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::pkInteger;
    const TEnumInfo* Enum = nullptr;          // enumeration, Boolean and set kinds
    const TClassInfo* ObjectClass = nullptr;  // class kind: the class the setter accepts
    int64_t MinValue = INT64_MIN;             // ordinal kinds: the range the setter takes
    int64_t MaxValue = INT64_MAX;

    // The accessors of the property's kind; a missing setter makes it read-only.
    std::function<int64_t(const TObject&)> GetOrd;
    std::function<void(TObject&, int64_t)> SetOrd;
    std::function<double(const TObject&)> GetFloat;
    std::function<void(TObject&, double)> SetFloat;
    std::function<std::string(const TObject&)> GetStr;
    std::function<void(TObject&, const std::string&)> SetStr;
    std::function<TObject*(const TObject&)> GetObject;
    std::function<void(TObject&, TObject*)> SetObject;

    // Whether the value is written with its form; none means always.
    std::function<bool(const TObject&)> Stored;
    // The ordinal default a writer leaves out.
    std::optional<int64_t> Default;

    bool IsWritable() const { return SetOrd || SetFloat || SetStr || SetObject; }

    TPropInfo WithDefault(int64_t value) const {
        TPropInfo p = *this;
        p.Default = value;
        return p;
    }
    TPropInfo StoredIf(std::function<bool(const TObject&)> stored) const {
        TPropInfo p = *this;
        p.Stored = std::move(stored);
        return p;
    }
    TPropInfo StoredIf(bool stored) const {
        return StoredIf([stored](const TObject&) { return stored; });
    }
};
