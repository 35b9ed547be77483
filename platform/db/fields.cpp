/*
 * Converts field values between the native bytes a dataset keeps and text, numbers, dates and
 * variants. Outside the blobs, a read ends in GetData, whose false result is taken as null, and a
 * write checks and packs the value before SetData. Some text, integer and BCD reads first ask the
 * base class for a ready value and unpack bytes only when it has none. DataType(), set by the
 * constructors, selects the byte layout in the shared code, so readers and writers must switch on
 * it alike. Blobs go through dataset streams instead, and NewFieldOfType creates the object for a
 * field type.
 */
#include "platform/db/fields.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/nativeforms.h"
#include "platform/db/variantglue.h"
#include "platform/rtl/datetimetext.h"
#include "platform/rtl/recordbuffer.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/textcase.h"

namespace {

namespace rb = recordbuffer;

// A zeroed buffer large enough for the field's native form; integer
// readers get at least 8 bytes so a narrower form reads back zero-extended.
// Numbers and short strings, read once per field per record shown, use
// bytes of its own rather than the heap.
class TNativeBuffer {
public:
    explicit TNativeBuffer(const TField& field) {
        // The extra byte keeps one zero behind the native form. A 63-byte form needs 64 bytes and
        // still fits local_, while a 64-byte form needs 65 and goes to the heap.
        const size_t size = std::max<size_t>(field.DataSize(), 8) + 1;
        if (size > sizeof local_) {
            // make_unique value-initialises the array, so this branch is zeroed too, without a
            // memset.
            heap_ = std::make_unique<uint8_t[]>(size);
            data_ = heap_.get();
        } else {
            std::memset(local_, 0, size);
        }
    }
    // data_ may point into the object's own local_, so a memberwise copy would keep pointing at
    // the bytes of the source object.
    TNativeBuffer(const TNativeBuffer&) = delete;
    TNativeBuffer& operator=(const TNativeBuffer&) = delete;
    uint8_t* data() { return data_; }

private:
    uint8_t local_[64];
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* data_ = local_;
};

// The text of a string field's native form; a size of 0 or less leaves room
// for no character (recordbuffer reads such a length as unbounded).
std::string FieldText(const uint8_t* buffer, int32_t size) {
    return size > 0 ? rb::ReadText(buffer, size) : std::string();
}

// Raises a conversion error that names the field. Callers carry on after the call as if the value
// were good, so this must never return.
[[noreturn]] void InvalidValue(const std::string& text, const TField& field) {
    throw EConvertError(FormatDbMessage(dbmsg::FieldValueError, {text, field.DisplayName()}));
}

// Text typed into a number field that is no number: a database error, which
// the code that edits records catches, rather than the runtime's.
[[noreturn]] void InvalidNumberText(const std::string& text, const TField& field) {
    throw EDatabaseError(FormatDbMessage(dbmsg::FieldValueError, {text, field.DisplayName()}));
}

}  // namespace

// ---- text -------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    // Defaults for a field created without a definition: the size bounds both reading and writing,
    // so text longer than 20 bytes needs SetSize first.
    SetDataType(ftString);
    SetSize(20);
}

// Null comes out as empty text on both paths, so callers that must tell null from an empty string
// use GetAsVariant, which keeps them apart.
std::string TStringField::GetAsString() const {
    std::string text;
    bool isNull = false;
    // True means the base class supplied the text or found a null, and only false leads to
    // unpacking the native bytes.
    if (GetTextData(text, isNull)) {
        if (isNull)
            text.clear();
    } else {
        TNativeBuffer buffer(*this);
        if (GetData(buffer.data()))
            text = FieldText(buffer.data(), Size());
    }
    return text;
}

void TStringField::SetAsStringValue(const std::string& Value) {
    TNativeBuffer buffer(*this);
    // Text over the field's size is cut without an error: "abcdef" in a field of size 4 is stored
    // as "abcd". The inner max turns a negative size into 0 before the cast, which would otherwise
    // make it a huge unsigned limit.
    const size_t length = std::min(Value.size(), static_cast<size_t>(std::max(Size(), 0)));
    rb::WriteText(buffer.data(), Value.data(), static_cast<int32_t>(length));
    SetData(buffer.data());
}

int32_t TStringField::GetAsInteger() const {
    // A null field passes empty text to StrToInt here, unlike TIntegerField, where null reads as
    // 0. The other numeric and date readers of this class do the same with their own parsers.
    return StrToInt(GetAsString());
}
void TStringField::SetAsIntegerValue(int32_t Value) {
    SetAsString(IntToStr(Value));
}
int64_t TStringField::GetAsLargeInt() const {
    return StrToInt64(GetAsString());
}
void TStringField::SetAsLargeIntValue(int64_t Value) {
    SetAsString(IntToStr(Value));
}
double TStringField::GetAsFloat() const {
    return StrToFloat(GetAsString());
}
void TStringField::SetAsFloatValue(double Value) {
    SetAsString(FloatToStr(Value));
}

bool TStringField::GetAsBoolean() const {
    const std::string s = GetAsString();
    // Only the first letter counts, in either case: "Yes" and "t" are true, while "1", "No" and
    // the empty text of a null are false.
    return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void TStringField::SetAsBooleanValue(bool Value) {
    SetAsString(Value ? "T" : "F");
}
double TStringField::GetAsDateTime() const {
    return StrToDateTime(GetAsString());
}
void TStringField::SetAsDateTimeValue(double Value) {
    SetAsString(DateTimeToStr(Value));
}

Variant TStringField::GetAsVariant() const {
    TNativeBuffer buffer(*this);
    // Asks GetData directly, because GetAsString would turn a null into an empty string and lose
    // the difference.
    if (!GetData(buffer.data())) {
        return vglue::Null();
    }
    return vglue::FromString(FieldText(buffer.data(), Size()));
}

void TStringField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else {
        SetAsString(vglue::ToString(Value));
    }
}

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
    // The base constructor has already set ftString and size 20, and both are replaced here. The
    // reading and writing code is inherited unchanged.
    SetDataType(ftGuid);
    SetSize(38);
}

// ---- integers -----------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftInteger);
    SetDefaultAlignment(taRightJustify);
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
    // The width classes differ only in this type: GetValue and SetValue64 switch on it for the
    // range and the byte layout, so no overrides are needed.
    SetDataType(ftSmallint);
}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftWord);
}
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftAutoInc);
}
TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftLargeint);
}

bool TIntegerField::IsValidChar(char c) const {
    // Filters single characters only, so "+-3" passes here and is left for SetAsStringValue to
    // parse.
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

bool TIntegerField::GetValue(int64_t& Value) const {
    bool isNull = false;
    // When the base class has the number ready, Value is already filled and no native bytes are
    // read.
    if (GetIntegerData(Value, isNull))
        return !isNull;
    TNativeBuffer buffer(*this);
    if (!GetData(buffer.data())) {
        return false;
    }
    switch (DataType()) {
        case ftSmallint:
            Value = rb::ReadSmallInt(buffer.data());
            break;
        case ftWord:
            // The two bytes are read as signed, then reinterpreted: FF FF reads as -1 and the cast
            // makes it 65535. Without the cast, words above 32767 would come out negative.
            Value = static_cast<uint16_t>(rb::ReadSmallInt(buffer.data()));
            break;
        case ftLargeint:
            Value = rb::ReadInt64(buffer.data());
            break;
        // Covers ftInteger and ftAutoInc, both four bytes wide.
        default:
            Value = rb::ReadInteger(buffer.data());
            break;
    }
    return true;
}

// All integer writes that carry a value end here. The range is checked before anything is packed,
// because the narrowing casts below would silently wrap: 70000 in a smallint would become 4464.
void TIntegerField::SetValue64(int64_t Value) {
    int64_t low = INT32_MIN;
    int64_t high = INT32_MAX;
    switch (DataType()) {
        case ftSmallint:
            low = INT16_MIN, high = INT16_MAX;
            break;
        case ftWord:
            low = 0, high = UINT16_MAX;
            break;
        case ftLargeint:
            low = INT64_MIN, high = INT64_MAX;
            break;
        default:
            break;
    }
    if (Value < low || Value > high) {
        InvalidValue(IntToStr(Value), *this);
    }
    // Eight bytes hold the widest form, and narrower forms fill only the front.
    uint8_t buffer[8] = {};
    switch (DataType()) {
        case ftSmallint:
            rb::WriteSmallInt(buffer, static_cast<int16_t>(Value));
            break;
        case ftWord:
            // A word has the bytes of a small integer read as unsigned.
            rb::WriteSmallInt(buffer, static_cast<int16_t>(static_cast<uint16_t>(Value)));
            break;
        case ftLargeint:
            rb::WriteInt64(buffer, Value);
            break;
        default:
            rb::WriteInteger(buffer, static_cast<int32_t>(Value));
            break;
    }
    SetData(buffer);
}

std::string TIntegerField::GetAsString() const {
    int64_t value;
    return GetValue(value) ? IntToStr(value) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& Value) {
    // Blank text means null rather than zero. Text that is no number raises a database error,
    // while a number too wide for the field, such as "70000" in a smallint, parses here and then
    // raises the conversion error of SetValue64.
    const std::string text = Trim(Value);
    if (text.empty()) {
        Clear();
        return;
    }
    int64_t value;
    if (!TryStrToInt64(text, value)) {
        InvalidNumberText(Value, *this);
    }
    SetValue64(value);
}

int32_t TIntegerField::GetAsInteger() const {
    // Starts at 0 because GetValue's own code assigns nothing when GetData reports null, and its
    // result is ignored here. Null therefore reads as 0.
    int64_t value = 0;
    GetValue(value);
    // Matters for large integers, which may exceed 32 bits; without the check the cast would drop
    // the high half.
    if (value < INT32_MIN || value > INT32_MAX) {
        throw ERangeError(
            FormatDbMessage(dbmsg::FieldValueError, {IntToStr(value), DisplayName()}));
    }
    return static_cast<int32_t>(value);
}

void TIntegerField::SetAsIntegerValue(int32_t Value) {
    SetValue64(Value);
}

int64_t TIntegerField::GetAsLargeInt() const {
    int64_t value = 0;
    GetValue(value);
    return value;
}

void TIntegerField::SetAsLargeIntValue(int64_t Value) {
    SetValue64(Value);
}

double TIntegerField::GetAsFloat() const {
    // A double holds integers exactly only up to 2^53, so larger values may be rounded:
    // 9007199254740993 becomes 9007199254740992.
    return static_cast<double>(GetAsLargeInt());
}

void TIntegerField::SetAsFloatValue(double Value) {
    // std::round takes halves away from zero: 2.5 is stored as 3 and -2.5 as -3.
    const double rounded = std::round(Value);
    // Converting a double outside the int64_t range is undefined, so this must precede the cast.
    // The limit is 2^63, which is one more than INT64_MAX, so the upper test excludes equality
    // while -2^63 itself is allowed. NaN and infinity fail isfinite.
    if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 ||
        rounded >= 9.2233720368547758e18) {
        InvalidValue(FloatToStr(Value), *this);
    }
    SetValue64(static_cast<int64_t>(rounded));
}

Variant TIntegerField::GetAsVariant() const {
    int64_t value;
    if (!GetValue(value)) {
        return vglue::Null();
    }
    // Only ftLargeint needs the 64-bit variant; the other types, words up to 65535 included, fit
    // in 32 bits.
    return DataType() == ftLargeint ? vglue::FromInt64(value)
                                    : vglue::FromInt(static_cast<int32_t>(value));
}

void TIntegerField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else {
        SetValue64(vglue::ToInt64(Value));
    }
}

// ---- floating point and money ---------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftFloat);
    SetDefaultAlignment(taRightJustify);
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftCurrency);
    Currency = true;
}

TBCDField::TBCDField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftBCD);
    SetSize(4);  // the decimal places; a currency has four
}

bool TFloatField::IsValidChar(char c) const {
    // The decimal separator comes from the current format settings, so the accepted character
    // changes with them. As with integers this checks no order: "e-e" passes and is left to the
    // parser.
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' ||
           c == FormatSettings.DecimalSeparator;
}

// Virtual, because the shared readers GetText, GetAsFloat, GetAsInteger and GetAsLargeInt all rely
// on it. A subclass with another native form, such as TBCDField, replaces it and inherits the
// rest.
bool TFloatField::GetValue(double& Value) const {
    uint8_t buffer[8] = {};
    if (!GetData(buffer)) {
        return false;
    }
    Value = rb::ReadDouble(buffer);
    return true;
}

void TFloatField::SetValueDouble(double Value) {
    // NaN is refused before the buffer is written, so the stored value stays as it was.
    if (std::isnan(Value)) {
        InvalidValue("NAN", *this);
    }
    uint8_t buffer[8];
    rb::WriteDouble(buffer, Value);
    SetData(buffer);
}

// Common source of all BCD reads. The amount is an integer of ten-thousandths, so 12.5 is 125000
// and no binary fraction is involved. Null returns false, while a record that cannot be held as a
// currency raises, so the two are not confused.
bool TBCDField::GetCurrency(int64_t& Scaled) const {
    bool isNull = false;
    // A scaled amount supplied by the base class saves decoding the BCD record.
    if (GetScaledData(Scaled, isNull))
        return !isNull;
    uint8_t buffer[sizeof(rb::TBcd)] = {};
    if (!GetData(buffer)) {
        return false;
    }
    if (!rb::BcdToCurrency(rb::ReadBcd(buffer), Scaled)) {
        throw EConvertError(FormatDbMessage(dbmsg::BcdNotCurrency, {DisplayName()}));
    }
    return true;
}

bool TBCDField::GetValue(double& Value) const {
    // Brings the amount to the inherited readers; without this override they would interpret the
    // BCD record as a plain double.
    int64_t scaled = 0;
    if (!GetCurrency(scaled)) {
        return false;
    }
    Value = Currency::FromScaled(scaled).ToDouble();
    return true;
}

std::string TBCDField::GetAsString() const {
    int64_t scaled = 0;
    return GetCurrency(scaled) ? CurrToFloatStr(::Currency::FromScaled(scaled), FormatSettings)
                               : std::string();
}

::Currency TBCDField::GetAsCurrency() const {
    // Null leaves the amount at its initial 0 on the path that reads the record.
    int64_t scaled = 0;
    GetCurrency(scaled);
    return ::Currency::FromScaled(scaled);
}

Variant TBCDField::GetAsVariant() const {
    int64_t scaled = 0;
    if (!GetCurrency(scaled)) {
        return vglue::Null();
    }
    return vglue::FromCurrency(::Currency::FromScaled(scaled));
}

void TBCDField::SetAsCurrencyValue(::Currency Value) {
    rb::TBcd bcd;
    // Size() is passed as the number of decimal places, not as a byte length. An amount that
    // cannot be expressed with this precision and scale raises before SetData, leaving the field
    // unchanged.
    if (!rb::CurrencyToBcd(Value.Scaled, nativeform::BcdPrecision, Size(), bcd)) {
        InvalidValue(CurrToStr(Value), *this);
    }
    uint8_t buffer[sizeof(rb::TBcd)];
    rb::WriteBcd(buffer, bcd);
    SetData(buffer);
}

void TBCDField::SetValueDouble(double Value) {
    ::Currency amount;
    // The inherited setters for text, integers and floats arrive here through the virtual call, so
    // their values become a currency first and are then packed as BCD.
    if (!TryFloatToCurr(Value, amount)) {
        InvalidValue(FloatToStr(Value), *this);
    }
    SetAsCurrencyValue(amount);
}

void TFloatField::GetText(std::string& Text, bool DisplayText) const {
    double value;
    if (!GetValue(value)) {
        Text.clear();
    } else if (Currency && DisplayText) {
        // Two decimals are for display only. The editing text below keeps the digits FloatToStr
        // gives, so opening an editor on 1.2345 does not offer 1.23 to be written back.
        Text = FloatToStrF(value, ffNumber, 15, 2);
    } else {
        Text = FloatToStr(value);
    }
}

std::string TFloatField::GetAsString() const {
    double value;
    return GetValue(value) ? FloatToStr(value) : std::string();
}

void TFloatField::SetAsStringValue(const std::string& Value) {
    // Blank text clears the field to null; it is not stored as zero.
    const std::string text = Trim(Value);
    if (text.empty()) {
        Clear();
        return;
    }
    double value;
    if (!TryStrToFloat(text, value)) {
        InvalidNumberText(Value, *this);
    }
    SetValueDouble(value);
}

int32_t TFloatField::GetAsInteger() const {
    // Rounding comes before the range check, so 2147483647.4 becomes 2147483647 and is accepted,
    // while 2147483647.5 rounds up out of range and raises.
    const double value = std::round(GetAsFloat());
    // Written as a negated "in range" test so that NaN, for which every comparison is false, also
    // raises instead of reaching the cast.
    if (!(value >= INT32_MIN && value <= INT32_MAX)) {
        throw ERangeError(FormatDbMessage(dbmsg::FieldValueError, {GetAsString(), DisplayName()}));
    }
    return static_cast<int32_t>(value);
}

void TFloatField::SetAsIntegerValue(int32_t Value) {
    SetValueDouble(Value);
}

int64_t TFloatField::GetAsLargeInt() const {
    const double value = std::round(GetAsFloat());
    // The upper bound is 2^63, which int64_t cannot hold, hence the strict comparison there and
    // the inclusive one at -2^63.
    if (!(value >= -9.2233720368547758e18 && value < 9.2233720368547758e18)) {
        throw ERangeError(FormatDbMessage(dbmsg::FieldValueError, {GetAsString(), DisplayName()}));
    }
    return static_cast<int64_t>(value);
}

void TFloatField::SetAsLargeIntValue(int64_t Value) {
    SetValueDouble(static_cast<double>(Value));
}

double TFloatField::GetAsFloat() const {
    double value = 0;
    GetValue(value);
    return value;
}

void TFloatField::SetAsFloatValue(double Value) {
    SetValueDouble(Value);
}

Variant TFloatField::GetAsVariant() const {
    double value;
    if (!GetValue(value)) {
        return vglue::Null();
    }
    // Any type but ftFloat becomes a currency variant, which is how ftCurrency fields keep their
    // money type. TBCDField has its own version that avoids the double.
    return DataType() == ftFloat ? vglue::FromDouble(value)
                                 : vglue::FromCurrency(FloatToCurr(value));
}

void TFloatField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else {
        SetValueDouble(vglue::ToDouble(Value));
    }
}

// ---- Boolean ----------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftBoolean);
    SetDisplayValues("True;False");
}

void TBooleanField::SetDisplayValues(const std::string& Value) {
    const size_t semicolon = Value.find(';');
    // Both texts must be non-empty: ";No", "Yes;" and "Yes" are refused. The check precedes the
    // assignments, so a refused value leaves the old texts in force. Only the first semicolon
    // splits, so "A;B;C" gives "A" and "B;C".
    if (semicolon == std::string::npos || semicolon == 0 || semicolon + 1 == Value.size()) {
        InvalidValue(Value, *this);
    }
    displayValues_ = Value;
    trueText_ = Value.substr(0, semicolon);
    falseText_ = Value.substr(semicolon + 1);
    // Called last, so whatever reacts to the change already finds the new texts.
    PropertyChanged(false);
}

bool TBooleanField::GetAsBoolean() const {
    uint8_t buffer[2] = {};
    // Null reads as false here; GetAsString and GetAsVariant keep the two apart.
    return GetData(buffer) && rb::ReadWordBool(buffer);
}

void TBooleanField::SetAsBooleanValue(bool Value) {
    uint8_t buffer[2];
    rb::WriteWordBool(buffer, Value);
    SetData(buffer);
}

std::string TBooleanField::GetAsString() const {
    uint8_t buffer[2] = {};
    if (!GetData(buffer)) {
        return std::string();
    }
    return rb::ReadWordBool(buffer) ? trueText_ : falseText_;
}

void TBooleanField::SetAsStringValue(const std::string& Value) {
    // Any leading part of a display text is accepted, ignoring case: with "True;False", "t" and
    // "TR" both mean true. The false text is tried first, so a shared beginning means false: with
    // "On;Off", "O" stores false. Text longer than the display text never matches.
    const std::string text = Trim(Value);
    if (text.empty()) {
        Clear();
    } else if (AnsiSameText(text, falseText_.substr(0, text.size()))) {
        SetAsBooleanValue(false);
    } else if (AnsiSameText(text, trueText_.substr(0, text.size()))) {
        SetAsBooleanValue(true);
    } else {
        InvalidValue(Value, *this);
    }
}

int32_t TBooleanField::GetAsInteger() const {
    return GetAsBoolean() ? 1 : 0;
}
void TBooleanField::SetAsIntegerValue(int32_t Value) {
    SetAsBooleanValue(Value != 0);
}

Variant TBooleanField::GetAsVariant() const {
    uint8_t buffer[2] = {};
    if (!GetData(buffer)) {
        return vglue::Null();
    }
    return vglue::FromBool(rb::ReadWordBool(buffer));
}

void TBooleanField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else {
        SetAsBooleanValue(vglue::ToBool(Value));
    }
}

// ---- dates and times ---------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftDateTime);
}
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) {
    SetDataType(ftDate);
}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) {
    SetDataType(ftTime);
}

bool TDateTimeField::GetValue(double& Value) const {
    uint8_t buffer[8] = {};
    if (!GetData(buffer)) {
        return false;
    }
    // Dates and times are 32-bit integers in the front of the buffer, while a date-time is a
    // double counting milliseconds. SetAsDateTimeValue must use the same layout for each type.
    switch (DataType()) {
        case ftDate:
            Value = nativeform::DateToDateTime(rb::ReadInteger(buffer));
            break;
        case ftTime:
            Value = nativeform::TimeToDateTime(rb::ReadInteger(buffer));
            break;
        default: {
            int64_t msecs = 0;
            // A stored double that cannot be read as milliseconds raises with its raw value, so it
            // is not mistaken for null.
            if (!rb::ReadMillisecondsFromDouble(buffer, msecs)) {
                InvalidValue(FloatToStr(rb::ReadDouble(buffer)), *this);
            }
            Value = nativeform::MSecsToDateTime(msecs);
            break;
        }
    }
    return true;
}

void TDateTimeField::SetAsDateTimeValue(double Value) {
    uint8_t buffer[8] = {};
    switch (DataType()) {
        case ftDate:
            rb::WriteInteger(buffer, nativeform::DateTimeToDate(Value));
            break;
        case ftTime:
            rb::WriteInteger(buffer, nativeform::DateTimeToTime(Value));
            break;
        default:
            rb::WriteMillisecondsAsDouble(buffer, nativeform::DateTimeToMSecs(Value));
            break;
    }
    SetData(buffer);
}

double TDateTimeField::GetAsDateTime() const {
    // Null reads as 0, which is also a possible date-time value; GetAsVariant tells them apart.
    double value = 0;
    GetValue(value);
    return value;
}

std::string TDateTimeField::GetAsString() const {
    double value;
    if (!GetValue(value)) {
        return std::string();
    }
    switch (DataType()) {
        case ftDate:
            return DateToStr(value);
        case ftTime:
            return TimeToStr(value);
        default:
            return DateTimeToStr(value);
    }
}

void TDateTimeField::SetAsStringValue(const std::string& Value) {
    const std::string text = Trim(Value);
    if (text.empty()) {
        Clear();
        return;
    }
    double value = 0;
    bool ok;
    // The parser follows the field type, so a date field does not go through the date-time parser.
    // Each one reports failure by its result, which lets the error below name the field and show
    // the text as typed, untrimmed.
    switch (DataType()) {
        case ftDate:
            ok = TryStrToDate(text, value);
            break;
        case ftTime:
            ok = TryStrToTime(text, value);
            break;
        default:
            ok = TryStrToDateTime(text, value);
            break;
    }
    if (!ok) {
        InvalidValue(Value, *this);
    }
    SetAsDateTimeValue(value);
}

Variant TDateTimeField::GetAsVariant() const {
    double value;
    if (!GetValue(value)) {
        return vglue::Null();
    }
    return vglue::FromDateTime(value);
}

void TDateTimeField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else if (vglue::IsString(Value)) {
        SetAsStringValue(vglue::ToString(Value));
    } else {
        SetAsDateTimeValue(vglue::ToDateTime(Value));
    }
}

// ---- byte strings -------------------------------------------------------------

TBinaryField::TBinaryField(TComponent* AOwner) : TField(AOwner) {}
TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
    // TBinaryField sets no type of its own, so each subclass must. Shared code tests for
    // ftVarBytes and treats anything else as fixed length.
    SetDataType(ftBytes);
    SetSize(16);
}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
    SetDataType(ftVarBytes);
    SetSize(16);
}

std::string TBinaryField::GetAsString() const {
    TNativeBuffer buffer(*this);
    if (!GetData(buffer.data())) {
        return std::string();
    }
    const int32_t size = Size();
    if (size <= 0) {
        return std::string();  // no room for any byte (and a length of 0 reads unbounded)
    }
    const auto bytes = DataType() == ftVarBytes ? rb::ReadVarBytes(buffer.data(), size)
                                                : rb::ReadFixedBytes(buffer.data(), size);
    return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsStringValue(const std::string& Value) {
    TNativeBuffer buffer(*this);
    const auto* bytes = reinterpret_cast<const uint8_t*>(Value.data());
    // Bytes beyond the field's size are dropped without an error, and a negative size counts as 0.
    // An empty string writes zero bytes through SetData rather than calling Clear.
    const auto count =
        static_cast<int32_t>(std::min(Value.size(), static_cast<size_t>(std::max(Size(), 0))));
    if (DataType() == ftVarBytes) {
        rb::WriteVarBytes(buffer.data(), bytes, count);
    } else {
        rb::WriteFixedBytes(buffer.data(), bytes, count);
    }
    SetData(buffer.data());
}

void TBinaryField::GetText(std::string& Text, bool DisplayText) const {
    // The placeholder is returned for display and editing alike, so the bytes themselves are
    // reached through GetAsString or GetAsVariant.
    Text = IsNull() ? std::string() : std::string("(BYTES)");
}

Variant TBinaryField::GetAsVariant() const {
    return IsNull() ? vglue::Null() : vglue::FromString(GetAsString());
}

void TBinaryField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else {
        SetAsStringValue(vglue::ToString(Value));
    }
}

// ---- blobs ---------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftBlob);
}
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) {
    SetDataType(ftMemo);
}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) {
    SetDataType(ftGraphic);
}

int64_t TBlobField::BlobSize() const {
    // Reading from a field without a dataset, or without a stream, counts as empty; the writing
    // methods raise in the same cases.
    if (DataSet() == nullptr) {
        return 0;
    }
    // The stream lives only for this call. The const_cast is needed because CreateBlobStream takes
    // a non-const field even for reading.
    std::unique_ptr<TStream> stream =
        DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return stream ? stream->Size() : 0;
}

void TBlobField::SaveToStream(TStream* Stream) const {
    if (DataSet() == nullptr) {
        return;
    }
    std::unique_ptr<TStream> blob =
        DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    if (blob) {
        Stream->CopyFrom(*blob, 0);
    }
}

void TBlobField::LoadFromStream(TStream* Stream) {
    if (DataSet() == nullptr) {
        // AccessError must leave by an exception, since the code below it uses the dataset, and
        // later the stream, without another test.
        AccessError("Blob");
    }
    std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
    if (!blob) {
        AccessError("Blob");
    }
    blob->CopyFrom(*Stream, 0);
    // Set only once the copy has succeeded, and before the stream is destroyed on return. An
    // exception during the copy leaves the flag as it was.
    modified_ = true;
}

std::string TBlobField::GetAsString() const {
    if (DataSet() == nullptr) {
        return std::string();
    }
    return DataSet()->GetBlobText(const_cast<TBlobField*>(this));
}

void TBlobField::SetAsStringValue(const std::string& Value) {
    if (DataSet() == nullptr) {
        AccessError("String");
    }
    // The write stream is opened even for empty text, and only the write itself is skipped. The
    // field is then marked modified like after any other write.
    std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
    if (!blob) {
        AccessError("String");
    }
    if (!Value.empty()) {
        blob->WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
    }
    modified_ = true;
}

void TBlobField::GetText(std::string& Text, bool DisplayText) const {
    if (!DisplayText) {
        Text = GetAsString();
        return;
    }
    // Display text names the kind of contents instead of loading them: a memo shows "(Memo)" when
    // null and "(MEMO)" otherwise. Types without a case show as "Blob".
    const char* name = "Blob";
    switch (DataType()) {
        case ftMemo:
            name = "Memo";
            break;
        case ftFmtMemo:
            name = "FmtMemo";
            break;
        case ftGraphic:
            name = "Graphic";
            break;
        case ftTypedBinary:
            name = "TypedBinary";
            break;
        default:
            break;
    }
    // Upper case tells the user the field has contents.
    Text = "(" + (IsNull() ? std::string(name) : UpperCase(name)) + ")";
}

Variant TBlobField::GetAsVariant() const {
    // Null is tested first because GetAsString gives empty text for a field without contents,
    // which would become an empty string variant.
    return IsNull() ? vglue::Null() : vglue::FromString(GetAsString());
}

void TBlobField::SetAsVariantValue(const Variant& Value) {
    if (vglue::IsNull(Value)) {
        Clear();
    } else {
        SetAsStringValue(vglue::ToString(Value));
    }
}

TField* NewFieldOfType(TFieldType Type, TComponent* Owner) {
    // Stays null for a type without a case below, so callers must test the result before using it.
    TField* field = nullptr;
    switch (Type) {
        case ftString:
            field = new TStringField(Owner);
            break;
        case ftFixedChar: {
            auto* text = new TStringField(Owner);
            // The constructor always sets ftString, so the fixed-length type has to be put in
            // afterwards; SetFixedChar changes only the type, not the size.
            text->SetFixedChar(true);
            field = text;
            break;
        }
        case ftGuid:
            field = new TGuidField(Owner);
            break;
        case ftSmallint:
            field = new TSmallintField(Owner);
            break;
        case ftInteger:
            field = new TIntegerField(Owner);
            break;
        case ftWord:
            field = new TWordField(Owner);
            break;
        case ftAutoInc:
            field = new TAutoIncField(Owner);
            break;
        case ftLargeint:
            field = new TLargeintField(Owner);
            break;
        case ftBoolean:
            field = new TBooleanField(Owner);
            break;
        case ftFloat:
            field = new TFloatField(Owner);
            break;
        case ftCurrency:
            field = new TCurrencyField(Owner);
            break;
        case ftBCD:
            field = new TBCDField(Owner);
            break;
        case ftDate:
            field = new TDateField(Owner);
            break;
        case ftTime:
            field = new TTimeField(Owner);
            break;
        case ftDateTime:
            field = new TDateTimeField(Owner);
            break;
        case ftBytes:
            field = new TBytesField(Owner);
            break;
        case ftVarBytes:
            field = new TVarBytesField(Owner);
            break;
        case ftMemo:
            field = new TMemoField(Owner);
            break;
        case ftFmtMemo: {
            TBlobField* memo = new TMemoField(Owner);
            // Formatted memos have no class of their own: the object is a TMemoField whose ftMemo
            // is replaced, which also makes GetText show "FmtMemo".
            memo->SetDataType(ftFmtMemo);
            field = memo;
            break;
        }
        case ftGraphic:
            field = new TGraphicField(Owner);
            break;
        case ftBlob:
            field = new TBlobField(Owner);
            break;
        case ftTypedBinary: {
            auto* blob = new TBlobField(Owner);
            blob->SetDataType(ftTypedBinary);
            field = blob;
            break;
        }
        default:
            break;
    }
    return field;
}
