// TVODValue to and from the runtime's Variant.

#include <string_view>

#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodvalue.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/win1252.h"

// Null is answered first, then text, so the switch sees only values that hold something and that
// IsTextType rejects; a blob counted as text leaves as a string, not as a byte array.
Variant TVODValue::GetAsVariant() const {
    if (IsNull())
        return Variant::Null();
    if (IsTextType()) {
        std::string text;
        GetRawString(text);
        return Variant(std::move(text));
    }
    switch (dataType_) {
        case kDataTypeByte:
        case kDataTypeBlob: {
            // GetRawBytesBuffer fills length. The cast to char only satisfies string_view; the
            // bytes are not converted.
            int32_t length = 0;
            const uint8_t* bytes = GetRawBytesBuffer(length);
            return VarArrayFromBytes(std::string_view(reinterpret_cast<const char*>(bytes),
                                                      static_cast<size_t>(length)));
        }
        case kDataTypeBoolean:
            return Variant(GetRawBoolean());
        case kDataTypeSmallInt:
            return Variant(GetRawSmallInt());
        case kDataTypeInteger:
        case kDataTypeIntervalYearMonth:
            return Variant(GetRawInteger());
        case kDataTypeBigInt:
        case kDataTypeIntervalDayTime:
            return Variant(static_cast<long long>(GetRawBigInt()));
        case kDataTypeFloat:
            return Variant(GetRawFloat());
        case kDataTypeDecimal:
            // The decimal crosses as its scaled integer, and SetAsVariant takes it back through
            // Scaled, so neither direction rounds through a double.
            return Variant(Currency::FromScaled(GetRawDecimal()));
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeTimestamp:
            return Variant::FromDateTime(GetAsDateTime());
        // A type not listed above reads as Null without an error, while SetAsVariant raises for a
        // variant type it does not list.
        default:
            return Variant::Null();
    }
}

void TVODValue::SetAsVariant(const Variant& value) {
    if (value.IsEmpty() || value.IsNull()) {
        SetNull(true);
        return;
    }
    // Decides how arrays and both kinds of string are stored below. A CLOB is a blob by data type
    // but takes text, so it is left out.
    bool bytesTarget =
        dataType_ == kDataTypeByte || (dataType_ == kDataTypeBlob && subType_ != kSubTypeCLOB);
    if (value.IsArray()) {
        std::string bytes;
        try {
            bytes = VarArrayToBytes(value);
        } catch (const Exception&) {
            // An array whose elements are no bytes cannot become a value.
            RaiseConversion(std::string(), true);
        }
        TVODBytes array(bytes.begin(), bytes.end());
        // Only a binary target takes an array; for others the bytes go into the conversion error
        // as hex text.
        if (!bytesTarget)
            RaiseConversion(BytesToHexText(array), true);
        SetAsBytes(array);
        return;
    }
    switch (value.VarType()) {
        case varSmallint:
        case varByte:
            // A byte's 0..255 fits a signed 16-bit value. A varWord can be 40000, which does not,
            // so it goes with the integers below.
            SetAsSmallInt(static_cast<int16_t>(value.AsInteger()));
            break;
        case varInteger:
        case varWord:
            SetAsInteger(value.AsInteger());
            break;
        case varSingle:
        case varDouble:
            SetAsFloat(value.AsDouble());
            break;
        case varCurrency:
            SetAsDecimal(value.AsCurrency().Scaled);
            break;
        case varDate:
            SetAsDateTime(value.AsDateTime());
            break;
        case varOleStr:
        case 72: {  // a class identifier, held as wide text
            std::string text = value.AsString();
            if (!bytesTarget) {
                SetAsString(text);
                break;
            }
            // The UTF-16 code units of the text, little-endian.
            TVODBytes units;
            // The unsigned loop variable keeps characters from 0x80 up from turning negative.
            // Windows-1252 maps to code points below 0x10000, so two bytes per character are
            // enough: "A" gives 41 00, and the euro sign, 0x80, gives AC 20.
            for (unsigned char ch : text) {
                char32_t code = win1252::ToUnicode(ch);
                units.push_back(static_cast<uint8_t>(code & 0xFF));
                units.push_back(static_cast<uint8_t>((code >> 8) & 0xFF));
            }
            SetAsBytes(units);
            break;
        }
        case varBoolean:
            SetAsBoolean(value.AsBoolean());
            break;
        case varLongWord:
        case varInt64:
            // An unsigned 32-bit value can reach 4294967295, beyond a signed 32-bit integer, so it
            // shares the 64-bit path.
            SetAsBigInt(value.AsInt64());
            break;
        case varString: {
            std::string text = value.AsString();
            // Narrow text goes into a binary target byte for byte, so "A" is the single byte 41
            // here but two bytes in the wide case.
            if (bytesTarget)
                SetAsBytes(TVODBytes(text.begin(), text.end()));
            else
                SetAsString(text);
            break;
        }
        default:
            RaiseConversion(std::string(), true);
    }
}
