/*
 * Implements the operations of a value that depend on its data type: clearing, assigning,
 * comparing, saving to a stream and exchanging data with record buffers. Each of them settles the
 * null question first and then switches on dataType_, reaching the content through the raw getters
 * and setters, so types with the same storage share a case. Assign and Compare work directly only
 * between equal data types and pass other pairs to AssignConverted and CompareConverted. The
 * stream and buffer forms carry no type, so the reading value must already have the type of the
 * one that wrote. Failures are reported through the Raise methods, which end in an exception.
 */
#include "engine/foundation/vodvalue.h"

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "platform/rtl/recordbuffer.h"

namespace {

constexpr char kValueKind[] = "value";
constexpr char kTruncationDetail[] = "The value would result in truncation";
constexpr char kTruncationValueDetail[] = "The value %s would result in truncation";
constexpr char kRangeDetail[] =
    "The value is out of the range of permissible values for the %s type";
// The first %s is the value and the second the type name, in the order in which RangeDetail passes
// them.
constexpr char kRangeValueDetail[] =
    "The value %s is out of the range of permissible values for the %s type";
constexpr char kConversionDetail[] = "A conversion error occurred with the value";
constexpr char kConversionValueDetail[] = "A conversion error occurred with the value %s";

// Digits of the Decimal a dataset's BCD field holds.
constexpr int32_t kDatasetBcdPrecision = 32;
// The longest text a std::string holds without a heap allocation (15 in
// libstdc++; a smaller figure would only cost a scratch).
constexpr int32_t kShortTextLength = 15;

// Compares instead of subtracting, because the difference of two 64-bit values can overflow. It
// needs only the < operator and returns exactly -1, 0 or 1.
template <class T>
int CompareOrdered(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// --- errors -------------------------------------------------------------

std::string TVODValue::TruncationDetail(const std::string* value) {
    // A null pointer selects the wording that does not quote a value; RangeDetail and
    // ConversionDetail follow the same rule.
    return value ? ComposeMessage(kTruncationValueDetail, {*value}) : kTruncationDetail;
}

std::string TVODValue::RangeDetail(const std::string* value, const std::string& typeName) {
    return value ? ComposeMessage(kRangeValueDetail, {*value, typeName})
                 : ComposeMessage(kRangeDetail, {typeName});
}

std::string TVODValue::ConversionDetail(const std::string* value) {
    return value ? ComposeMessage(kConversionValueDetail, {*value}) : kConversionDetail;
}

void TVODValue::RaiseValueError(const std::string& kind, const std::string& identification,
                                const std::string& detail) const {
    throw EVODException(voderr::Value,
                        ComposeMessage(voderr::ValueMsg, {kind, identification, detail}));
}

// Runs while another error is being put together, so a failure to produce the text must not
// replace the error that is to be reported.
std::string TVODValue::TextForMessage() const {
    try {
        return GetAsString();
    } catch (const EVODException&) {
        // A value without a text form (Unknown) is named by the empty text.
        return std::string();
    }
}

// With withValue, the message is identified by this value's own text and the given text is quoted
// in the detail; without it, the given text is the identification. RaiseValueError always throws,
// so the second call needs no else.
void TVODValue::RaiseTruncationError(const std::string& text, bool withValue) const {
    if (withValue)
        RaiseValueError(kValueKind, TextForMessage(), TruncationDetail(&text));
    RaiseValueError(kValueKind, text, TruncationDetail(nullptr));
}

void TVODValue::RaiseRangeError(const std::string& text, bool withValue) const {
    // The type named in the message is this value's own, the one whose range was exceeded.
    std::string typeName = GetDataTypeDisplayName(dataType_, subType_);
    if (withValue)
        RaiseValueError(kValueKind, TextForMessage(), RangeDetail(&text, typeName));
    RaiseValueError(kValueKind, text, RangeDetail(nullptr, typeName));
}

// Unlike the truncation and range errors, the given text is the identification in both cases;
// withValue only decides whether the detail repeats it.
void TVODValue::RaiseConversionError(const std::string& text, bool withValue) const {
    RaiseValueError(kValueKind, text, ConversionDetail(withValue ? &text : nullptr));
}

// Control never returns from here: RaiseConversionError throws, and the second throw would end the
// call even if it did not. Callers such as CopyFromRecordBuffer rely on this and carry on without
// a return after the call. RaiseRange is built the same way.
void TVODValue::RaiseConversion(const std::string& text, bool withValue) const {
    RaiseConversionError(text, withValue);
    throw Exception("A conversion error was not raised");
}

void TVODValue::RaiseRange(const std::string& text, bool withValue) const {
    RaiseRangeError(text, withValue);
    throw Exception("A range error was not raised");
}

// For a failure that concerns the content of this value itself, so its text identifies the message
// and the detail does not repeat it.
void TVODValue::RaiseOwnConversionError() const {
    RaiseConversion(TextForMessage(), false);
}

void TVODValue::RaiseOwnRangeError() const {
    RaiseRange(TextForMessage(), false);
}

// --- state ----------------------------------------------------------------

bool TVODValue::IsTextType() const {
    return dataType_ == kDataTypeChar || (dataType_ == kDataTypeBlob && subType_ == kSubTypeCLOB);
}

// A variable string or a GUID is refused even if its length is the size asked for.
bool TVODValue::IsFixedBytesOf(int32_t size) const {
    return dataType_ == kDataTypeByte && subType_ == kSubTypeFixed && GetLength() == size;
}

// Created on first use and then kept, so a value that never needs a working buffer does not pay
// for one. A const method can thus change scratch_, and Assign takes its presence as a sign that
// short texts need no special path.
TVODValue::TScratch& TVODValue::Scratch() const {
    if (!scratch_)
        scratch_ = std::make_unique<TScratch>();
    return *scratch_;
}

// sizeof counts only the pointer to the scratch, so the block behind it and the memory of its
// texts are added once it exists.
int64_t TVODValue::GetMemorySize() const {
    int64_t bytes = static_cast<int64_t>(sizeof(TVODValue));
    if (scratch_)
        bytes += static_cast<int64_t>(sizeof(TScratch)) + TextMemorySize(scratch_->Text1) +
                 TextMemorySize(scratch_->Text2);
    return bytes;
}

// ClearData runs first and the flag is written last, so the value ends up null whatever the raw
// setters do to the flag. Leaving the null state does not touch the content, which after an
// earlier SetNull(true) is the empty or zero value of the type.
void TVODValue::SetNull(bool flag) {
    if (IsNull() == flag)
        return;
    if (flag) {
        ClearData();
        SetRawNull(true);
    } else {
        SetRawNull(false);
    }
}

// The cases follow the storage, not the meaning: Date, Time and year-month intervals are held as
// 32-bit integers, Timestamp and day-time intervals as 64-bit ones. A new type needs its case
// here, or its old content would survive SetNull(true).
void TVODValue::ClearData() {
    switch (dataType_) {
        case kDataTypeUnknown:
            break;
        case kDataTypeChar:
            SetRawString(std::string());
            break;
        case kDataTypeByte:
            SetRawBytes(TVODBytes());
            break;
        case kDataTypeBlob:
            if (subType_ == kSubTypeCLOB)
                SetRawString(std::string());
            else
                SetRawBytes(TVODBytes());
            break;
        case kDataTypeBoolean:
            SetRawBoolean(false);
            break;
        case kDataTypeSmallInt:
            SetRawSmallInt(0);
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            SetRawInteger(0);
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
            SetRawBigInt(0);
            break;
        case kDataTypeFloat:
            SetRawFloat(0.0);
            break;
        case kDataTypeDecimal:
            SetRawDecimal(0);
            break;
        default:
            break;
    }
}

// --- assignment and comparison ---------------------------------------------

void TVODValue::CopyBlobFrom(const TVODValue& source) {
    GetAsBlob();  // raises the conversion error unless this value is a large object
    // A source without a stream is an empty object, not a null one; Assign has dealt with null
    // before this point.
    TVODMemoryStream* blob = source.GetRawBlob();
    if (blob == nullptr) {
        SetRawBlob(nullptr, 0);
        return;
    }
    // The copy has to start at the beginning, but the stream belongs to the source, so its
    // position is put back afterwards. A stream of 100 bytes standing at 40 is copied from 0 in
    // full and then stands at 40 again.
    int64_t position = blob->GetPosition();
    blob->SetPosition(0);
    SetRawBlob(blob, blob->GetSize());
    blob->SetPosition(position);
}

void TVODValue::Assign(const TVODValue& source) {
    // Without this check a BLOB assigned to itself would be read from the very stream that is
    // being replaced.
    if (&source == this)
        return;
    // A reference value finds its target for each question: asked once.
    const bool null = source.IsNull();
    // Handles both directions: a null source clears this value and ends the call before the types
    // are compared, so assigning null needs no conversion, and any other source lifts the null
    // state.
    SetNull(null);
    if (null)
        return;
    // Past this point the data types are equal, but the subtype, length and scale may still
    // differ.
    if (dataType_ != source.DataType()) {
        AssignConverted(source);
        return;
    }
    switch (dataType_) {
        case kDataTypeChar:
            if (!scratch_) {
                // A short text passes through a string that needs no heap:
                // a value only ever given short texts makes no scratch.
                int32_t length = 0;
                const char* chars = source.GetRawStringBuffer(length);
                if (length <= kShortTextLength) {
                    SetRawString(std::string(chars, static_cast<size_t>(length)));
                    break;
                }
            }
            // Reached by texts longer than 15 characters and, once the scratch exists, by short
            // ones too.
            source.GetRawString(Scratch().Text2);
            SetRawString(Scratch().Text2);
            break;
        case kDataTypeByte:
            source.GetRawBytes(Scratch().Bytes2);
            SetRawBytes(Scratch().Bytes2);
            break;
        case kDataTypeBlob:
            // The subtype of this value decides, not that of the source: a CLOB takes the content
            // as text, a BLOB copies the stream.
            if (subType_ == kSubTypeCLOB) {
                source.GetRawString(Scratch().Text2);
                SetRawString(Scratch().Text2);
            } else {
                SetRawNull(false);
                CopyBlobFrom(source);
            }
            break;
        case kDataTypeBoolean:
            SetRawBoolean(source.GetRawBoolean());
            break;
        case kDataTypeSmallInt:
            SetRawSmallInt(source.GetRawSmallInt());
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
            SetRawInteger(source.GetRawInteger());
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
            SetRawBigInt(source.GetRawBigInt());
            break;
        case kDataTypeFloat:
            SetRawFloat(source.GetRawFloat());
            break;
        // Two Decimals can have different scales, so the number goes through SetAsDecimal and not
        // through the raw setter.
        case kDataTypeDecimal:
            SetAsDecimal(source.GetRawDecimal());
            break;
        // The count alone does not tell which fields the interval was declared with, so the
        // source's subtype is handed over with it. The day-time case does the same, with the
        // arguments in the other order.
        case kDataTypeIntervalYearMonth:
            SetAsIntervalYearMonthOf(source.GetRawInteger(), source.SubType());
            break;
        case kDataTypeIntervalDayTime:
            SetAsIntervalDayTimeOf(source.SubType(), source.GetRawBigInt());
            break;
        default:
            break;
    }
}

// Returns a negative number, 0 or a positive number. Two nulls are equal and a null comes before
// every other value. The length, case and collation arguments matter only for text and for the
// conversion of unequal types.
int TVODValue::Compare(const TVODValue& other, int32_t length, bool caseInsensitive,
                       uint32_t collation) const {
    bool thisNull = IsNull();
    bool otherNull = other.IsNull();
    if (thisNull || otherNull)
        return thisNull == otherNull ? 0 : (thisNull ? -1 : 1);
    if (dataType_ != other.DataType())
        return CompareConverted(other, length, caseInsensitive, collation);
    switch (dataType_) {
        case kDataTypeChar:
        case kDataTypeBlob:
            // Only a CLOB is compared as text. A BLOB falls through to the byte comparison, where
            // the collation and the case flag play no part.
            if (IsTextType()) {
                int32_t len1 = 0, len2 = 0;
                const char* chars1 = GetRawStringBuffer(len1);
                const char* chars2 = other.GetRawStringBuffer(len2);
                return CompareCharsCollated(collation, chars1, len1, chars2, len2, length,
                                            caseInsensitive);
            }
            [[fallthrough]];
        case kDataTypeByte: {
            int32_t len1 = 0, len2 = 0;
            const uint8_t* bytes1 = GetRawBytesBuffer(len1);
            const uint8_t* bytes2 = other.GetRawBytesBuffer(len2);
            return CompareByteBuffers(bytes1, len1, bytes2, len2);
        }
        case kDataTypeBoolean:
            return CompareOrdered(GetRawBoolean(), other.GetRawBoolean());
        case kDataTypeSmallInt:
            return CompareOrdered(GetRawSmallInt(), other.GetRawSmallInt());
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        // Intervals compare by their count, whatever their subtypes: 1 year and 12 months are both
        // 12 and therefore equal.
        case kDataTypeIntervalYearMonth:
            return CompareOrdered(GetRawInteger(), other.GetRawInteger());
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
            return CompareOrdered(GetRawBigInt(), other.GetRawBigInt());
        case kDataTypeFloat:
            // Not-a-number is neither less nor greater, so it compares equal.
            return CompareOrdered(GetRawFloat(), other.GetRawFloat());
        // Both sides count ten-thousandths, so the integers compare correctly even if the scales
        // differ: 1.5 is 15,000 on either side.
        case kDataTypeDecimal:
            return CompareOrdered(GetRawDecimal(), other.GetRawDecimal());
        default:
            return 0;
    }
}

// --- stream form ------------------------------------------------------------

void TVODValue::SaveToStream(TVODMemoryStream& stream) const {
    bool isNull = IsNull();
    stream.WriteByte(isNull ? 1 : 0);
    if (isNull)
        return;
    switch (dataType_) {
        case kDataTypeChar: {
            int32_t length = 0;
            const char* chars = GetRawStringBuffer(length);
            stream.WriteInteger(length);
            stream.WriteData(chars, length);
            break;
        }
        case kDataTypeByte: {
            int32_t length = 0;
            const uint8_t* bytes = GetRawBytesBuffer(length);
            stream.WriteInteger(length);
            stream.WriteData(bytes, length);
            break;
        }
        case kDataTypeBlob: {
            TVODMemoryStream* blob = GetRawBlob();
            // An object without a stream is saved as size 0, and LoadFromStream turns that size
            // back into an object without a stream.
            int32_t size = blob ? static_cast<int32_t>(blob->GetSize()) : 0;
            stream.WriteInteger(size);
            if (size > 0)
                stream.WriteData(blob->Memory(), size);
            break;
        }
        case kDataTypeBoolean:
            stream.WriteBoolean(GetRawBoolean());
            break;
        case kDataTypeSmallInt:
            stream.WriteSmallInt(GetRawSmallInt());
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            stream.WriteInteger(GetRawInteger());
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
            stream.WriteInt64(GetRawBigInt());
            break;
        case kDataTypeFloat:
            stream.WriteDouble(GetRawFloat());
            break;
        case kDataTypeDecimal:
            stream.WriteCurrency(GetRawDecimal());
            break;
        default:
            break;
    }
}

// The marker is read before anything else, and a null value consumes only that byte. The data type
// must be set beforehand, because it alone decides how the following bytes are read.
void TVODValue::LoadFromStream(TVODMemoryStream& stream) {
    bool isNull = stream.ReadByte() != 0;
    SetNull(isNull);
    if (isNull)
        return;
    switch (dataType_) {
        case kDataTypeChar:
            stream.ReadString(Scratch().Text2, false);
            SetRawString(Scratch().Text2);
            break;
        case kDataTypeByte:
            stream.ReadBytes(Scratch().Bytes2, false);
            SetRawBytes(Scratch().Bytes2);
            break;
        case kDataTypeBlob: {
            // The content is taken from the stream's current position, right after the size. If
            // the size says 100 and 40 bytes remain, the object gets 40.
            int32_t size = stream.ReadInteger();
            // A size that promises more than the stream holds takes what is
            // there; the object is never read from beyond the stream's end.
            if (size <= 0)
                SetRawBlob(nullptr, 0);
            else
                SetRawBlob(&stream, std::min(size, stream.GetRemaining()));
            break;
        }
        case kDataTypeBoolean:
            SetRawBoolean(stream.ReadBoolean());
            break;
        case kDataTypeSmallInt:
            SetRawSmallInt(stream.ReadSmallInt());
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            SetRawInteger(stream.ReadInteger());
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
            SetRawBigInt(stream.ReadInt64());
            break;
        case kDataTypeFloat:
            SetRawFloat(stream.ReadDouble());
            break;
        case kDataTypeDecimal:
            // Goes through SetAsDecimal, as Assign does, since the scale of this value need not be
            // the one it was saved with.
            SetAsDecimal(stream.ReadCurrency());
            break;
        default:
            break;
    }
}

// --- record buffers ---------------------------------------------------------

bool TVODValue::CopyToRecordBuffer(void* buffer, bool datasetFormat) const {
    // The result tells whether there is a value, not whether something was written. A null value
    // returns false and leaves the buffer alone; a null buffer with a non-null value returns true,
    // so a caller can ask for the null state without supplying memory.
    if (IsNull())
        return false;
    if (buffer == nullptr)
        return true;
    namespace rb = recordbuffer;
    switch (dataType_) {
        case kDataTypeChar: {
            int32_t length = 0;
            const char* chars = GetRawStringBuffer(length);
            rb::WriteText(buffer, chars, length);
            break;
        }
        case kDataTypeByte: {
            int32_t length = 0;
            const uint8_t* bytes = GetRawBytesBuffer(length);
            if (length == 0)
                break;
            // Variable strings use a different layout from fixed ones and GUIDs.
            // CopyFromRecordBuffer makes its choice by the same subtype test, so the two must stay
            // in step.
            if (subType_ == kSubTypeVariable)
                rb::WriteVarBytes(buffer, bytes, length);
            else
                rb::WriteFixedBytes(buffer, bytes, length);
            break;
        }
        case kDataTypeBoolean:
            // The flag selects the field layout of a dataset. It changes only Boolean, Timestamp
            // and Decimal; the other types are written alike in both formats.
            if (datasetFormat)
                rb::WriteWordBool(buffer, GetRawBoolean());
            else
                rb::WriteByte(buffer, GetRawBoolean() ? 1 : 0);
            break;
        case kDataTypeSmallInt:
            rb::WriteSmallInt(buffer, GetRawSmallInt());
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            rb::WriteInteger(buffer, GetRawInteger());
            break;
        case kDataTypeBigInt:
        case kDataTypeIntervalDayTime:
            rb::WriteInt64(buffer, GetRawBigInt());
            break;
        case kDataTypeTimestamp:
            // A dataset takes the timestamp as a double, while the engine's own format keeps the
            // 64-bit millisecond count. Day-time intervals stay integers in both.
            if (datasetFormat)
                rb::WriteMillisecondsAsDouble(buffer, GetRawBigInt());
            else
                rb::WriteInt64(buffer, GetRawBigInt());
            break;
        case kDataTypeFloat:
            rb::WriteDouble(buffer, GetRawFloat());
            break;
        case kDataTypeDecimal:
            if (datasetFormat) {
                rb::TBcd bcd;
                // The conversion is given this value's own scale and can fail; the error is raised
                // before the buffer is touched.
                if (!rb::CurrencyToBcd(GetRawDecimal(), kDatasetBcdPrecision, scale_, bcd))
                    RaiseOwnConversionError();
                rb::WriteBcd(buffer, bcd);
            } else {
                rb::WriteInt64(buffer, GetRawDecimal());
            }
            break;
        // Large objects have no case here: nothing is written for them, yet the result still
        // reports a value.
        default:
            break;
    }
    return true;
}

// A null buffer stands for a null value. Otherwise datasetFormat must be the same as when the
// buffer was written, or a Timestamp stored as a double would be read as an integer count.
void TVODValue::CopyFromRecordBuffer(const void* buffer, bool datasetFormat) {
    if (buffer == nullptr) {
        SetNull(true);
        return;
    }
    SetRawNull(false);
    namespace rb = recordbuffer;
    switch (dataType_) {
        case kDataTypeChar:
            SetRawString(rb::ReadText(buffer, 0));
            break;
        case kDataTypeByte:
            if (subType_ == kSubTypeVariable)
                SetRawBytes(rb::ReadVarBytes(buffer, 0));
            else
                SetRawBytes(rb::ReadFixedBytes(buffer, GetLength()));
            break;
        case kDataTypeBoolean:
            // In the engine's own format every byte other than 0 counts as true.
            SetRawBoolean(datasetFormat ? rb::ReadWordBool(buffer) : rb::ReadByte(buffer) != 0);
            break;
        case kDataTypeSmallInt:
            SetRawSmallInt(rb::ReadSmallInt(buffer));
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            SetRawInteger(rb::ReadInteger(buffer));
            break;
        case kDataTypeBigInt:
        case kDataTypeIntervalDayTime:
            SetRawBigInt(rb::ReadInt64(buffer));
            break;
        case kDataTypeTimestamp:
            if (datasetFormat) {
                int64_t ms = 0;
                // The message gets an empty text because there is no converted value to name.
                // RaiseConversion does not return, so the initial 0 in ms is never stored after a
                // failure.
                if (!rb::ReadMillisecondsFromDouble(buffer, ms))
                    RaiseConversion(std::string(), false);
                SetRawBigInt(ms);
            } else {
                SetRawBigInt(rb::ReadInt64(buffer));
            }
            break;
        case kDataTypeFloat:
            SetRawFloat(rb::ReadDouble(buffer));
            break;
        case kDataTypeDecimal:
            if (datasetFormat) {
                int64_t value = 0;
                // A BCD number that does not convert to ten-thousandths raises the conversion
                // error, and SetAsDecimal is then not reached.
                if (!rb::BcdToCurrency(rb::ReadBcd(buffer), value))
                    RaiseConversion(std::string(), false);
                SetAsDecimal(value);
            } else {
                // The engine's own format holds the scaled integer directly: 12,500 stands for
                // 1.25.
                SetAsDecimal(rb::ReadInt64(buffer));
            }
            break;
        default:
            break;
    }
}
