/*
 * Reads and writes published properties through the accessor functions held in their TPropInfo,
 * either as typed values or as text. The text functions pick a typed function by property kind,
 * and the typed ones check the kind before they call the accessor. Ordinal kinds, from integers to
 * sets and colors, all pass through GetOrdProp and SetOrdProp, so the range check sits in one
 * place. Bad text, a wrong kind and a missing setter raise EPropertyError, while an ordinal
 * outside its limits raises ERangeError.
 */
#include "platform/rtl/properties.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/textcase.h"

namespace {

std::string_view TrimBlanks(std::string_view s) {
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // trimmed as blanks, cutting into UTF-8 text.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void InvalidType(const TPropInfo& prop) {
    throw EPropertyError("Invalid property type: " + prop.Name);
}

[[noreturn]] void ReadOnly(const TPropInfo& prop) {
    throw EPropertyError("Property " + prop.Name + " is read-only");
}

[[noreturn]] void InvalidValue(const TPropInfo& prop, std::string_view text) {
    throw EPropertyError("Invalid property value " + std::string(text) + " for " + prop.Name);
}

bool IsOrdinal(const TPropInfo& prop) {
    switch (prop.Kind) {
        case TPropKind::pkInteger:
        case TPropKind::pkChar:
        case TPropKind::pkEnumeration:
        case TPropKind::pkBoolean:
        case TPropKind::pkSet:
        case TPropKind::pkColor:
            return true;
        default:
            return false;
    }
}

bool IsNamed(const TPropInfo& prop) {
    return prop.Kind == TPropKind::pkEnumeration || prop.Kind == TPropKind::pkBoolean;
}

uint64_t SetMask(const TEnumInfo& info) {
    // Three names give (1 << 3) - 1 = 7, one bit for each name. Shifting a 64-bit value by 64 is
    // undefined, so 64 or more names take the all-ones branch instead.
    return info.Names.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << info.Names.size()) - 1;
}

}  // namespace

const TEnumInfo& BooleanIdents() {
    // The order counts: a name's index is its ordinal, so False must stay at 0 and True at 1.
    static const TEnumInfo info{"Boolean", {"False", "True"}};
    return info;
}

std::string GetEnumName(const TEnumInfo& info, int64_t value) {
    if (value < 0 || value >= static_cast<int64_t>(info.Names.size()))
        return {};
    return info.Names[static_cast<size_t>(value)];
}

int64_t GetEnumValue(const TEnumInfo& info, std::string_view name) {
    for (size_t i = 0; i < info.Names.size(); ++i) {
        if (SameText(info.Names[i], name))
            return static_cast<int64_t>(i);
    }
    return -1;
}

// With names A, B, C, bits 5 gives "[A,C]", or "A,C" without brackets. Bits that have no name are
// left out without an error.
std::string SetToString(const TEnumInfo& info, uint64_t bits, bool brackets) {
    std::string text;
    for (size_t i = 0; i < info.Names.size() && i < 64; ++i) {
        if ((bits >> i) & 1) {
            if (!text.empty())
                text += ',';
            text += info.Names[i];
        }
    }
    return brackets ? "[" + text + "]" : text;
}

// The reverse of SetToString: "[A, C]" over names A, B, C gives 1 | 4 = 5. Brackets are optional,
// blanks around names are ignored, a repeated name changes nothing, and empty text or "[]" gives
// 0.
uint64_t StringToSet(const TEnumInfo& info, std::string_view text) {
    std::string_view rest = TrimBlanks(text);
    if (!rest.empty() && rest.front() == '[') {
        // A lone "[" fails here because its last character is not "]", so the size is at least 2
        // when the next step subtracts 2.
        if (rest.back() != ']') {
            throw EPropertyError("Invalid property element: " + std::string(text));
        }
        rest = TrimBlanks(rest.substr(1, rest.size() - 2));
    }
    uint64_t bits = 0;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view name = TrimBlanks(rest.substr(0, comma));
        const int64_t value = GetEnumValue(info, name);
        // A value of 64 or more has no bit in the result, and shifting by it would be undefined,
        // so it is refused like an unknown name.
        if (value < 0 || value >= 64) {
            throw EPropertyError("Invalid property element: " + std::string(name));
        }
        bits |= uint64_t{1} << value;
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return bits;
}

// The lookup uses the object's run-time class, so properties a descendant publishes are found
// through a TObject reference.
const TPropInfo* GetPropInfo(const TObject& instance, std::string_view name) {
    return instance.ClassType().FindProperty(name);
}

bool IsPublishedProp(const TObject& instance, std::string_view name) {
    return GetPropInfo(instance, name) != nullptr;
}

std::vector<const TPropInfo*> GetPropList(const TObject& instance) {
    return instance.ClassType().Properties();
}

int64_t GetOrdProp(const TObject& instance, const TPropInfo& prop) {
    if (!IsOrdinal(prop) || !prop.GetOrd)
        InvalidType(prop);
    return prop.GetOrd(instance);
}

void SetOrdProp(TObject& instance, const TPropInfo& prop, int64_t value) {
    if (!IsOrdinal(prop))
        InvalidType(prop);
    if (!prop.SetOrd)
        ReadOnly(prop);
    if (prop.Kind == TPropKind::pkSet) {
        // Sets are checked by mask, not by MinValue and MaxValue: with three names 7 passes and 8
        // raises. The unsigned cast keeps bit 63 from being treated as a sign. A set without an
        // Enum table takes any bits.
        if (prop.Enum && (static_cast<uint64_t>(value) & ~SetMask(*prop.Enum)) != 0) {
            throw ERangeError("Range check error");
        }
    } else if (value < prop.MinValue || value > prop.MaxValue) {
        throw ERangeError("Range check error");
    }
    prop.SetOrd(instance, value);
}

std::string GetEnumProp(const TObject& instance, const TPropInfo& prop) {
    if (!IsNamed(prop))
        InvalidType(prop);
    return GetEnumName(*prop.Enum, GetOrdProp(instance, prop));
}

void SetEnumProp(TObject& instance, const TPropInfo& prop, std::string_view valueName) {
    if (!IsNamed(prop))
        InvalidType(prop);
    const int64_t value = GetEnumValue(*prop.Enum, TrimBlanks(valueName));
    if (value < 0) {
        throw EPropertyError("Invalid property element: " + std::string(valueName));
    }
    // Going through SetOrdProp keeps the property's own limits in force, so a name the enumeration
    // knows can still raise ERangeError if its index is outside MinValue..MaxValue.
    SetOrdProp(instance, prop, value);
}

std::string GetSetProp(const TObject& instance, const TPropInfo& prop, bool brackets) {
    if (prop.Kind != TPropKind::pkSet)
        InvalidType(prop);
    return SetToString(*prop.Enum, static_cast<uint64_t>(GetOrdProp(instance, prop)), brackets);
}

void SetSetProp(TObject& instance, const TPropInfo& prop, std::string_view text) {
    if (prop.Kind != TPropKind::pkSet)
        InvalidType(prop);
    // The text is parsed before SetOrdProp looks for a setter, so an unknown name is reported
    // first even on a read-only property.
    SetOrdProp(instance, prop, static_cast<int64_t>(StringToSet(*prop.Enum, text)));
}

std::string GetStrProp(const TObject& instance, const TPropInfo& prop) {
    if (prop.Kind != TPropKind::pkString || !prop.GetStr)
        InvalidType(prop);
    return prop.GetStr(instance);
}

void SetStrProp(TObject& instance, const TPropInfo& prop, const std::string& value) {
    if (prop.Kind != TPropKind::pkString)
        InvalidType(prop);
    if (!prop.SetStr)
        ReadOnly(prop);
    prop.SetStr(instance, value);
}

double GetFloatProp(const TObject& instance, const TPropInfo& prop) {
    if (prop.Kind != TPropKind::pkFloat || !prop.GetFloat)
        InvalidType(prop);
    return prop.GetFloat(instance);
}

void SetFloatProp(TObject& instance, const TPropInfo& prop, double value) {
    if (prop.Kind != TPropKind::pkFloat)
        InvalidType(prop);
    if (!prop.SetFloat)
        ReadOnly(prop);
    prop.SetFloat(instance, value);
}

TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop) {
    if (prop.Kind != TPropKind::pkClass || !prop.GetObject)
        InvalidType(prop);
    return prop.GetObject(instance);
}

void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value) {
    if (prop.Kind != TPropKind::pkClass)
        InvalidType(prop);
    if (!prop.SetObject)
        ReadOnly(prop);
    // Null skips the class check and reaches the setter. Otherwise the object must be of
    // ObjectClass or a descendant; a property with no ObjectClass accepts an object of any class.
    if (value != nullptr && prop.ObjectClass && !value->InheritsFrom(*prop.ObjectClass)) {
        throw EPropertyError("Invalid property value " + value->ClassName() + " for " + prop.Name);
    }
    prop.SetObject(instance, value);
}

bool IsStoredProp(const TObject& instance, const TPropInfo& prop) {
    // A property without a Stored function counts as stored.
    return prop.Stored ? prop.Stored(instance) : true;
}

std::string GetPropText(const TObject& instance, const TPropInfo& prop) {
    switch (prop.Kind) {
        case TPropKind::pkInteger:
            return std::to_string(GetOrdProp(instance, prop));
        case TPropKind::pkChar:
            return std::string(1, static_cast<char>(GetOrdProp(instance, prop)));
        case TPropKind::pkEnumeration:
        case TPropKind::pkBoolean:
            return GetEnumProp(instance, prop);
        case TPropKind::pkSet:
            return GetSetProp(instance, prop);
        case TPropKind::pkColor:
            return ColorToString(static_cast<TColor>(GetOrdProp(instance, prop)));
        case TPropKind::pkFloat: {
            // The shortest form of a double needs at most 24 characters, as in
            // "-2.2250738585072014e-308", so the buffer cannot overflow and ec needs no test.
            // to_chars ignores the locale, and SetPropText reads finite values back to the same
            // double.
            char buffer[32];
            auto [end, ec] =
                std::to_chars(buffer, buffer + sizeof buffer, GetFloatProp(instance, prop));
            return std::string(buffer, end);
        }
        case TPropKind::pkString:
            return GetStrProp(instance, prop);
        case TPropKind::pkClass:
            break;
    }
    // Object properties have no text form and end here. The call never returns, so the function
    // needs no final return value.
    InvalidType(prop);
}

void SetPropText(TObject& instance, const TPropInfo& prop, std::string_view text) {
    switch (prop.Kind) {
        case TPropKind::pkInteger: {
            std::string_view digits = TrimBlanks(text);
            // from_chars takes a leading minus but not a plus, so the plus is dropped first: "+12"
            // is read as 12.
            if (!digits.empty() && digits.front() == '+')
                digits.remove_prefix(1);
            int64_t value = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // from_chars stops at the first character it cannot use, so "12x" yields 12 with end
            // at the x; comparing end refuses such leftovers. ec catches text without digits and
            // numbers beyond int64_t.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
                InvalidValue(prop, text);
            }
            SetOrdProp(instance, prop, value);
            return;
        }
        case TPropKind::pkChar:
            // The text is not trimmed here, because a single blank is a valid character value.
            if (text.size() != 1)
                InvalidValue(prop, text);
            // Through unsigned char, byte 0xE9 becomes 233 rather than a negative number, which
            // matters for the range check in SetOrdProp.
            SetOrdProp(instance, prop, static_cast<unsigned char>(text[0]));
            return;
        case TPropKind::pkEnumeration:
        case TPropKind::pkBoolean:
            SetEnumProp(instance, prop, text);
            return;
        case TPropKind::pkSet:
            SetSetProp(instance, prop, text);
            return;
        case TPropKind::pkColor:
            SetOrdProp(instance, prop, StringToColor(TrimBlanks(text)));
            return;
        case TPropKind::pkFloat: {
            std::string_view digits = TrimBlanks(text);
            double value = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // from_chars also accepts "inf" and "nan", so the isfinite test is what keeps them out
            // of the property.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                !std::isfinite(value)) {
                InvalidValue(prop, text);
            }
            SetFloatProp(instance, prop, value);
            return;
        }
        case TPropKind::pkString:
            SetStrProp(instance, prop, std::string(text));
            return;
        case TPropKind::pkClass:
            break;
    }
    InvalidType(prop);
}

// An empty result means only that no property has this name; one that cannot be given as text,
// such as an object property, still raises EPropertyError.
std::optional<std::string> GetPropValue(const TObject& instance, std::string_view name) {
    const TPropInfo* prop = GetPropInfo(instance, name);
    if (prop == nullptr)
        return std::nullopt;
    return GetPropText(instance, *prop);
}

// False means only that the name is unknown, and nothing is changed then. Unsuitable text or a
// read-only property raises instead of returning false.
bool SetPropValue(TObject& instance, std::string_view name, std::string_view text) {
    const TPropInfo* prop = GetPropInfo(instance, name);
    if (prop == nullptr)
        return false;
    SetPropText(instance, *prop, text);
    return true;
}
