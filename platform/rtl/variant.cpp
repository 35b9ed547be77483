/*
 * Holds one value of a changing type: type_ tells which of integer_, real_, string_, oleString_ or
 * the array pair low_ and items_ carries it, so code must look at type_ before reading a field.
 * The As methods convert on reading, with integer targets narrowed through IntegerOf, and AsType
 * picks among them and wraps the result in a new Variant. Arrays are lists of Variants, and
 * PutElement converts to the element type on writing. VarCompareValue chooses a common ground for
 * two values, which the comparison operators then use. A conversion that makes no sense raises
 * EVariantTypeCastError, one that does not fit raises ERangeError.
 */
#include "platform/rtl/variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/rtl/datetimetext.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"
#include "platform/rtl/win1252.h"

namespace {

// Boolean and Currency are left out although they also live in integer_, because their raw content
// is not their number: True is stored as 1 but converts to -1, and Currency is stored scaled.
bool IsIntegerKind(TVarType t) {
    switch (t) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
        case varUInt64:
            return true;
        default:
            return false;
    }
}

bool IsTextKind(TVarType t) {
    return t == varString || t == varOleStr;
}

std::string TypeName(TVarType t) {
    // The array mark is a flag combined with the element type, so an array of bytes is named
    // "Array of Byte".
    if ((t & varArray) != 0)
        return "Array of " + TypeName(t & varTypeMask);
    switch (t) {
        case varEmpty:
            return "Empty";
        case varNull:
            return "Null";
        case varSmallint:
            return "Smallint";
        case varInteger:
            return "Integer";
        case varSingle:
            return "Single";
        case varDouble:
            return "Double";
        case varCurrency:
            return "Currency";
        case varDate:
            return "Date";
        case varOleStr:
            return "OleStr";
        case varBoolean:
            return "Boolean";
        case varVariant:
            return "Variant";
        case varShortInt:
            return "ShortInt";
        case varByte:
            return "Byte";
        case varWord:
            return "Word";
        case varLongWord:
            return "LongWord";
        case varInt64:
            return "Int64";
        case varUInt64:
            return "UInt64";
        case varString:
            return "String";
        default:
            return "Unknown";
    }
}

std::string FromUtf16(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair and consumes its second half: D83D DE00 becomes 0x1F600.
            // Without this a character outside the code page would leave two question marks
            // instead of one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        const int byte = win1252::FromUnicode(cp);
        // A character for which FromUnicode answers a negative number turns into "?", so the way
        // back to UTF-16 does not restore it.
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    for (char c : text)
        out += static_cast<char16_t>(win1252::ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

[[noreturn]] void RaiseRange() {
    throw ERangeError("Range check error");
}

// Rounds to the nearest integer, ties to even, refusing what int64 cannot
// hold (NaN and infinities included).
int64_t RoundToInt64(double value) {
    if (!std::isfinite(value))
        RaiseRange();
    const double rounded = std::nearbyint(value);
    // The upper bound is excluded because 2^63 is exact as a double but one too large for int64;
    // INT64_MAX itself has no exact double. The lower bound, -2^63, fits and is included.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        RaiseRange();
    return static_cast<int64_t>(rounded);
}

int Sign(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

TVariantRelationship FromSign(int sign) {
    return sign < 0 ? vrLessThan : (sign > 0 ? vrGreaterThan : vrEqual);
}

template <typename T>
int Compare3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

Variant::Variant(bool value) : type_(varBoolean), integer_(value ? 1 : 0) {}
Variant::Variant(int8_t value) : type_(varShortInt), integer_(value) {}
Variant::Variant(uint8_t value) : type_(varByte), integer_(value) {}
Variant::Variant(int16_t value) : type_(varSmallint), integer_(value) {}
Variant::Variant(uint16_t value) : type_(varWord), integer_(value) {}
Variant::Variant(int32_t value) : type_(varInteger), integer_(value) {}
Variant::Variant(uint32_t value) : type_(varLongWord), integer_(value) {}
Variant::Variant(long value) : type_(varInt64), integer_(value) {}
// Values above INT64_MAX keep their bits and appear as a negative integer_. Code reading a
// varUInt64 must therefore cast back to unsigned or treat a negative as too large.
Variant::Variant(unsigned long value) : type_(varUInt64), integer_(static_cast<int64_t>(value)) {}
Variant::Variant(long long value) : type_(varInt64), integer_(value) {}
Variant::Variant(unsigned long long value)
    : type_(varUInt64), integer_(static_cast<int64_t>(value)) {}
Variant::Variant(float value) : type_(varSingle), real_(value) {}
Variant::Variant(double value) : type_(varDouble), real_(value) {}
// Stores the scaled count, not whole units, so reading it as a number has to divide by kScale.
Variant::Variant(Currency value) : type_(varCurrency), integer_(value.Scaled) {}
Variant::Variant(std::string value) : type_(varString), string_(std::move(value)) {}
Variant::Variant(std::string_view value) : type_(varString), string_(value) {}
// A null pointer counts as empty text; building a std::string from null would be undefined.
Variant::Variant(const char* value) : type_(varString), string_(value == nullptr ? "" : value) {}
Variant::Variant(std::u16string value) : type_(varOleStr), oleString_(std::move(value)) {}
Variant::Variant(const char16_t* value)
    : type_(varOleStr), oleString_(value == nullptr ? u"" : value) {}

// Sets only the type. The caller has to fill the field that belongs to it.
Variant Variant::OfType(TVarType type) {
    Variant v;
    v.type_ = type;
    return v;
}

Variant Variant::Null() {
    return OfType(varNull);
}

Variant Variant::FromDateTime(TDateTime value) {
    Variant v = OfType(varDate);
    v.real_ = value;
    return v;
}

Variant Variant::Array(int low, int high, TVarType elementType) {
    // Counted in 64 bits so that extreme bounds cannot overflow int. A high bound of low - 1 gives
    // a count of 0, which is a valid empty array; anything lower is refused.
    const int64_t count = int64_t{high} - low + 1;
    if (count < 0 || (elementType & varArray) != 0 || elementType == varNull)
        throw EVariantError("Invalid variant array bounds or element type");
    Variant element;
    // Elements start as Empty converted to the element type, such as 0, False or empty text. An
    // array of varVariant keeps Empty itself. An element type that AsType cannot produce raises
    // the cast error here.
    if (elementType != varVariant && elementType != varEmpty)
        element = Variant().AsType(elementType);
    Variant v = OfType(static_cast<TVarType>(varArray | elementType));
    v.low_ = low;
    v.items_.assign(static_cast<size_t>(count), element);
    return v;
}

void Variant::RaiseCast(TVarType target) const {
    throw EVariantTypeCastError("Could not convert variant of type (" + TypeName(type_) +
                                ") into type (" + TypeName(target) + ")");
}

// Common path to the integer types: brings the value to int64 by its own rules, then checks it
// against low and high. The target serves only for the error message.
int64_t Variant::IntegerOf(int64_t low, int64_t high, TVarType target) const {
    int64_t value = 0;
    switch (type_) {
        case varEmpty:
            value = 0;
            break;
        case varBoolean:
            // True counts as -1 in numeric conversions, although it is stored as 1.
            value = integer_ != 0 ? -1 : 0;
            break;
        case varUInt64:
            if (integer_ < 0)
                RaiseRange();  // above the signed range
            value = integer_;
            break;
        case varSingle:
        case varDouble:
        case varDate:
            value = RoundToInt64(real_);
            break;
        case varCurrency: {
            // Ties to even, as for floating-point values.
            int64_t whole = integer_ / Currency::kScale;
            // Division truncates toward zero, so rest has the sign of the value and both
            // directions need a test. With a scale of 10000, 2.5 is 25000: whole 2 is even and
            // stays. 3.5 goes to 4, and -3.5 has whole -3 and rest -5000 and goes to -4.
            const int64_t rest = integer_ % Currency::kScale;
            const int64_t half = Currency::kScale / 2;
            if (rest > half || (rest == half && (whole & 1) != 0))
                ++whole;
            if (rest < -half || (rest == -half && (whole & 1) != 0))
                --whole;
            value = whole;
            break;
        }
        case varString:
        case varOleStr: {
            const std::string text = AsString();
            double real = 0;
            // Integer text is tried first because a double would lose digits: "9007199254740993"
            // would come back ending in 2. It also admits the hexadecimal forms. Other numeric
            // text is read as a real number and rounded.
            if (TryStrToInt64(text, value))
                break;
            if (!TryStrToFloat(text, real))
                RaiseCast(target);
            value = RoundToInt64(real);
            break;
        }
        default:
            // Null and arrays end here, as they have no number to give.
            if (!IsIntegerKind(type_))
                RaiseCast(target);
            value = integer_;
            break;
    }
    // Checked after rounding: 255.4 still fits a Byte, while 255.5 rounds to 256 and is refused.
    if (value < low || value > high)
        RaiseRange();
    return value;
}

bool Variant::AsBoolean() const {
    switch (type_) {
        case varEmpty:
            return false;
        case varBoolean:
            return integer_ != 0;
        case varSingle:
        case varDouble:
        case varDate:
            // Tested without rounding, so 0.3 is true although it would become 0 as an integer.
            return real_ != 0;
        case varCurrency:
            return integer_ != 0;
        case varString:
        case varOleStr: {
            const std::string text = AsString();
            // The words are matched in any ASCII case before the text is tried as a number, where
            // nonzero means true.
            if (SameText(text, "True"))
                return true;
            if (SameText(text, "False"))
                return false;
            double real = 0;
            if (TryStrToFloat(text, real))
                return real != 0;
            RaiseCast(varBoolean);
        }
        default:
            if (!IsIntegerKind(type_))
                RaiseCast(varBoolean);
            return integer_ != 0;
    }
}

int32_t Variant::AsInteger() const {
    return static_cast<int32_t>(IntegerOf(INT32_MIN, INT32_MAX, varInteger));
}

int64_t Variant::AsInt64() const {
    return IntegerOf(INT64_MIN, INT64_MAX, varInt64);
}

double Variant::AsDouble() const {
    switch (type_) {
        case varEmpty:
            return 0;
        case varBoolean:
            return integer_ != 0 ? -1 : 0;
        case varSingle:
        case varDouble:
        case varDate:
            return real_;
        case varCurrency:
            return Currency::FromScaled(integer_).ToDouble();
        case varUInt64:
            // Cast to unsigned first, since a value above INT64_MAX would otherwise come out
            // negative.
            return static_cast<double>(static_cast<uint64_t>(integer_));
        case varString:
        case varOleStr: {
            double real = 0;
            if (!TryStrToFloat(AsString(), real))
                RaiseCast(varDouble);
            return real;
        }
        default:
            if (!IsIntegerKind(type_))
                RaiseCast(varDouble);
            return static_cast<double>(integer_);
    }
}

Currency Variant::AsCurrency() const {
    Currency result;
    switch (type_) {
        case varEmpty:
            return result;
        case varCurrency:
            return Currency::FromScaled(integer_);
        case varSingle:
        case varDouble:
        case varDate:
            // A number that does not convert is a range error; text that does not convert, further
            // down, is a cast error.
            if (!TryFloatToCurr(real_, result))
                RaiseRange();
            return result;
        case varString:
        case varOleStr:
            if (!TryStrToCurr(AsString(), result))
                RaiseCast(varCurrency);
            return result;
        default: {
            if (type_ != varBoolean && !IsIntegerKind(type_))
                RaiseCast(varCurrency);
            const int64_t whole = IntegerOf(INT64_MIN, INT64_MAX, varCurrency);
            // Tested before multiplying, because signed overflow would be undefined. With a scale
            // of 10000 the largest whole amount is 922337203685477.
            if (whole > INT64_MAX / Currency::kScale || whole < INT64_MIN / Currency::kScale)
                RaiseRange();
            return Currency::FromScaled(whole * Currency::kScale);
        }
    }
}

TDateTime Variant::AsDateTime() const {
    if (IsTextKind(type_)) {
        TDateTime value = 0;
        if (!TryStrToDateTime(AsString(), value))
            RaiseCast(varDate);
        return value;
    }
    // Boolean must be stopped here, as AsDouble would accept it. Null and arrays would fail there
    // too, but with Double named as the target instead of Date. Empty passes and gives 0.
    if (type_ == varNull || type_ == varBoolean || IsArray())
        RaiseCast(varDate);
    return AsDouble();
}

std::string Variant::AsString() const {
    switch (type_) {
        case varEmpty:
            return {};
        case varBoolean:
            return integer_ != 0 ? "True" : "False";
        case varSingle:
            // Seven digits are about what a float can hold. Printed at full double precision, 0.1
            // stored as a float would show digits such as 0.10000000149.
            return FloatToStrF(real_, ffGeneral, 7, 0);
        case varDouble:
            return FloatToStr(real_);
        case varDate:
            return DateTimeToStr(real_);
        case varCurrency:
            return CurrToStr(Currency::FromScaled(integer_));
        case varUInt64:
            // Needs its own branch because IntToStr takes signed values and would show large ones
            // as negative.
            return std::to_string(static_cast<uint64_t>(integer_));
        case varString:
            return string_;
        case varOleStr:
            return FromUtf16(oleString_);
        default:
            // Null is refused here; VarToStr is the form that turns it into empty text.
            if (!IsIntegerKind(type_))
                RaiseCast(varString);
            return IntToStr(integer_);
    }
}

Variant Variant::AsType(TVarType type) const {
    // Comes first so that Null and arrays can be copied to their own type, which the checks below
    // would refuse.
    if (type == type_)
        return *this;
    if (IsArray() || (type & varArray) != 0)
        RaiseCast(type);
    // Null converts to nothing but Empty, so a missing value does not quietly become 0 or empty
    // text.
    if (type_ == varNull && type != varEmpty)
        RaiseCast(type);
    switch (type) {
        case varEmpty:
            return Variant();
        case varNull:
            return Null();
        case varSmallint:
            return Variant(static_cast<int16_t>(IntegerOf(INT16_MIN, INT16_MAX, type)));
        case varInteger:
            return Variant(static_cast<int32_t>(IntegerOf(INT32_MIN, INT32_MAX, type)));
        case varShortInt:
            return Variant(static_cast<int8_t>(IntegerOf(INT8_MIN, INT8_MAX, type)));
        case varByte:
            return Variant(static_cast<uint8_t>(IntegerOf(0, UINT8_MAX, type)));
        case varWord:
            return Variant(static_cast<uint16_t>(IntegerOf(0, UINT16_MAX, type)));
        case varLongWord:
            return Variant(static_cast<uint32_t>(IntegerOf(0, UINT32_MAX, type)));
        case varInt64:
            return Variant(static_cast<long long>(AsInt64()));
        case varUInt64: {
            if (type_ == varUInt64)
                return *this;
            // IntegerOf answers in int64, so the upper limit of this conversion is INT64_MAX.
            return Variant(static_cast<unsigned long long>(IntegerOf(0, INT64_MAX, type)));
        }
        case varSingle: {
            const double d = AsDouble();
            // A finite value beyond the float range is refused, while infinities and NaN pass
            // through because float can represent them.
            if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
                RaiseRange();
            return Variant(static_cast<float>(d));
        }
        case varDouble:
            return Variant(AsDouble());
        case varCurrency:
            return Variant(AsCurrency());
        case varDate:
            return FromDateTime(AsDateTime());
        case varBoolean:
            return Variant(AsBoolean());
        case varString:
            return Variant(AsString());
        case varOleStr:
            // Goes through AsString, so a number becomes its text and an unconvertible value is
            // reported with String as the target.
            return Variant(ToUtf16(AsString()));
        default:
            RaiseCast(type);
    }
}

size_t Variant::CheckedIndex(int index) const {
    if (!IsArray())
        throw EVariantError("Variant is not an array");
    // The difference of two ints may not fit an int, hence 64 bits. The result is 0-based: in an
    // array starting at 1, index 3 gives 2.
    const int64_t offset = int64_t{index} - low_;
    if (offset < 0 || offset >= static_cast<int64_t>(items_.size()))
        throw EVariantError("Variant array index out of bounds");
    return static_cast<size_t>(offset);
}

int Variant::ArrayLowBound() const {
    if (!IsArray())
        throw EVariantError("Variant is not an array");
    return low_;
}

int Variant::ArrayHighBound() const {
    if (!IsArray())
        throw EVariantError("Variant is not an array");
    // An empty array answers low_ - 1, so a loop from the low to the high bound does not run.
    return static_cast<int>(low_ + static_cast<int64_t>(items_.size()) - 1);
}

const Variant& Variant::operator[](int index) const {
    // The reference points into the array's own storage, so a later PutElement at the same index
    // changes what it shows.
    return items_[CheckedIndex(index)];
}

void Variant::PutElement(int index, const Variant& value) {
    const size_t at = CheckedIndex(index);
    const TVarType element = type_ & varTypeMask;
    // The conversion finishes before the assignment, so a value that cannot be converted raises
    // and leaves the old element in place. Elements of a varVariant array keep the type they
    // arrive with.
    items_[at] = element == varVariant || element == varEmpty ? value : value.AsType(element);
}

namespace {

// Numbers of integer kinds and Currency as exact counts of ten-thousandths.
bool ExactScaled(TVarType type, int64_t raw, __int128& scaled) {
    // 128 bits are needed because a 64-bit integer times the scale no longer fits 64 bits.
    // Currency is already in this unit and is taken as it is.
    if (type == varCurrency) {
        scaled = raw;
        return true;
    }
    // Must precede the general integer test, which also accepts varUInt64 but would read large
    // values as negative.
    if (type == varUInt64) {
        scaled = static_cast<__int128>(static_cast<uint64_t>(raw)) * Currency::kScale;
        return true;
    }
    if (IsIntegerKind(type)) {
        scaled = static_cast<__int128>(raw) * Currency::kScale;
        return true;
    }
    return false;
}

}  // namespace

// The order of the tests sets the meaning: arrays, then Null, then text with text, Boolean with
// Boolean, dates, exact numbers and finally doubles. Mixed pairs convert on the way, so comparing
// a number with text that is not numeric raises the cast error.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    if (a.IsArray() || b.IsArray()) {
        // Arrays are only equal or not equal, without an order. Their bounds must agree, not just
        // their lengths, so 0..2 and 1..3 differ even with the same elements.
        if (!a.IsArray() || !b.IsArray() || a.ArrayLowBound() != b.ArrayLowBound() ||
            a.ArrayHighBound() != b.ArrayHighBound())
            return vrNotEqual;
        for (int i = a.ArrayLowBound(); i <= a.ArrayHighBound(); ++i)
            if (VarCompareValue(a[i], b[i]) != vrEqual)
                return vrNotEqual;
        return vrEqual;
    }
    if (a.IsNull() || b.IsNull()) {
        if (a.IsNull() && b.IsNull())
            return vrEqual;
        // Null sorts below other single values, Empty included.
        return a.IsNull() ? vrLessThan : vrGreaterThan;
    }
    if (a.IsEmpty() && b.IsEmpty())
        return vrEqual;
    const TVarType ta = a.VarType();
    const TVarType tb = b.VarType();
    // Empty takes the nature of its partner: beside text it acts as empty text, beside a number it
    // falls through to the numeric part and acts as 0.
    const bool textA = IsTextKind(ta) || (ta == varEmpty && IsTextKind(tb));
    const bool textB = IsTextKind(tb) || (tb == varEmpty && IsTextKind(ta));
    // Two texts compare by bytes even when both look numeric, so "10" is less than "9". Text "10"
    // against the integer 9 is compared as numbers and is greater.
    if (textA && textB)
        return FromSign(Compare3(CompareStr(a.AsString(), b.AsString()), 0));
    // Handled apart because the numeric path reads True as -1 and would put it below False.
    if (ta == varBoolean && tb == varBoolean)
        return FromSign(Compare3(a.AsBoolean(), b.AsBoolean()));
    // One date is enough to bring both sides to dates, so text on the other side is parsed as a
    // date rather than as a number.
    if (ta == varDate || tb == varDate)
        return FromSign(Sign(a.AsDateTime() - b.AsDateTime()));
    __int128 sa = 0;
    __int128 sb = 0;
    // Avoids rounding: as doubles, 9007199254740993 and 9007199254740992 would be equal. Currency
    // 1.5 against the integer 1 becomes 15000 against 10000.
    if (ExactScaled(ta, a.integer_, sa) && ExactScaled(tb, b.integer_, sb))
        return FromSign(Compare3(sa, sb));
    const double da = a.AsDouble();
    const double db = b.AsDouble();
    // Compare3 uses only "less than" and would call NaN equal to everything, so it is singled out
    // first. NaN is thus not equal even to itself.
    if (std::isnan(da) || std::isnan(db))
        return vrNotEqual;
    return FromSign(Compare3(da, db));
}

bool operator==(const Variant& a, const Variant& b) {
    return VarCompareValue(a, b) == vrEqual;
}

bool operator<(const Variant& a, const Variant& b) {
    // False also for vrNotEqual, so of two different arrays or with NaN neither side is less.
    return VarCompareValue(a, b) == vrLessThan;
}

std::string VarToStr(const Variant& v) {
    return v.IsNull() ? std::string() : v.AsString();
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    // An empty list gives the bounds 0 and -1, which Array accepts as an empty array. The
    // varVariant element type lets values of different types stand side by side.
    Variant array = Variant::Array(0, static_cast<int>(values.size()) - 1, varVariant);
    int i = 0;
    for (const Variant& value : values)
        array.PutElement(i++, value);
    return array;
}

Variant VarArrayFromBytes(std::string_view bytes) {
    Variant array = Variant::Array(0, static_cast<int>(bytes.size()) - 1, varByte);
    // The cast to uint8_t keeps bytes from 0x80 up as 128 to 255. As negative numbers they would
    // fail the Byte range check.
    for (size_t i = 0; i < bytes.size(); ++i)
        array.PutElement(static_cast<int>(i), Variant(static_cast<uint8_t>(bytes[i])));
    return array;
}

std::string VarArrayToBytes(const Variant& array) {
    std::string bytes;
    for (int i = array.ArrayLowBound(); i <= array.ArrayHighBound(); ++i) {
        const Variant& element = array[i];
        // Converts through Byte, so arrays of other element types work as long as their values fit
        // 0 to 255; others raise. A value that is not an array is already refused by
        // ArrayLowBound.
        bytes += static_cast<char>(element.AsType(varByte).AsInteger());
    }
    return bytes;
}
