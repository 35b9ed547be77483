// Index keys: the layout of an index's keys, the in-place key values of a
// page cursor and the contained key values of searches and bounds.

#include "engine/storage/vodindexkey.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodenv.h"
#include "engine/storage/vodindexpage.h"

namespace {

// Bytes of the 16-bit length stored in front of a variable string's data.
constexpr int32_t kLengthPrefix = 2;
constexpr int32_t kBlobReferenceSize = 8;

// Goes through memcpy because keys are packed without padding: a number may start at any byte of
// the page, where a direct int32_t access would be undefined.
int32_t ReadInt32(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void WriteInt32(uint8_t* p, int32_t value) {
    std::memcpy(p, &value, 4);
}

// Groups the data types by how their stored bytes compare: dates, times and year-month intervals
// as 4-byte integers, timestamps and day-time intervals as 8-byte ones. Other makes the comparator
// refuse raw comparison for the whole index. A new type needs a case here, in Prepare, in
// PrepareKey and in Compare.
TVODKeyCompareKind CompareKindOf(int32_t dataType) {
    switch (dataType) {
        case kDataTypeBoolean:
            return TVODKeyCompareKind::Boolean;
        case kDataTypeSmallInt:
            return TVODKeyCompareKind::SmallInt;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
        case kDataTypeIntervalYearMonth:
            return TVODKeyCompareKind::Integer;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
        case kDataTypeIntervalDayTime:
            return TVODKeyCompareKind::BigInt;
        case kDataTypeDecimal:
            return TVODKeyCompareKind::Decimal;
        case kDataTypeFloat:
            return TVODKeyCompareKind::Float;
        case kDataTypeChar:
            return TVODKeyCompareKind::Text;
        case kDataTypeByte:
            return TVODKeyCompareKind::Bytes;
        default:
            return TVODKeyCompareKind::Other;
    }
}

// Uses only less-than and no subtraction, so values at opposite ends of the range cannot overflow.
template <class T>
int CompareOrdered(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

template <class T>
T ReadAt(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The characters or bytes of a string column in a key: a fixed column its
// whole declared length, a variable one its stored length (never more than
// the declared one, whatever a damaged page says).
const uint8_t* KeyStringData(const TVODIndexKeyColumn& shape, const uint8_t* slot,
                             int32_t& length) {
    // slot points at the null flag, so a fixed string starts at slot + 1 and a variable one at
    // slot + 3. A stored length of 35 in a column declared as 20 is read as 20, which keeps the
    // reader inside the column.
    if (!shape.Variable) {
        length = shape.Length;
        return slot + 1;
    }
    uint16_t stored;
    std::memcpy(&stored, slot + 1, kLengthPrefix);
    length = std::min<int32_t>(stored, shape.Length);
    return slot + 1 + kLengthPrefix;
}

}  // namespace

// The size without the null flag: a fixed string of 20 takes 20 bytes, a variable one 22.
int32_t IndexColumnStorageSize(int32_t dataType, int32_t subType, int32_t length) {
    if (dataType == kDataTypeBlob)
        return kBlobReferenceSize;
    if (dataType == kDataTypeChar || dataType == kDataTypeByte)
        return length + (subType == kSubTypeVariable ? kLengthPrefix : 0);
    return GetDataTypeStorageSize(dataType, 0);
}

// ---- layout -------------------------------------------------------------------------------

TVODIndexLayout::TVODIndexLayout(const TVODIndexDef& index, const TVODColumnDefs& columns)
    : index_(&index), primaryKey_(index.IsPrimaryKey()), textIndex_(index.IsTextIndex()) {
    // The layout keeps the address of index, so the definition must outlive it.
    const TVODIndexColumnDefs& keyColumns = index.GetIndexColumns();
    int32_t offset = 0;
    // Fills in what follows from the column's type and places it behind the columns before it. An
    // integer followed by a variable string of 20 gives offsets 0 and 5, since the integer takes 1
    // + 4 bytes; the string takes 1 + 22, and the key is 28 bytes long.
    auto add = [&](TVODIndexKeyColumn shape) {
        shape.Variable = (shape.DataType == kDataTypeChar || shape.DataType == kDataTypeByte) &&
                         shape.SubType == kSubTypeVariable;
        shape.Storage = IndexColumnStorageSize(shape.DataType, shape.SubType, shape.Length);
        // The offset is that of the null flag; the data starts one byte later.
        shape.Offset = offset;
        shape.Kind = CompareKindOf(shape.DataType);
        // Text without a locale and with case respected sorts by its bytes, so Compare can use
        // memcmp for it and spare the collator.
        shape.BinaryText = shape.Kind == TVODKeyCompareKind::Text &&
                           (shape.Collation & kCollationLocaleMask) == 0 &&
                           !CollationHasFlag(shape.Collation, kCollationCaseInsensitiveBit);
        offset += shape.Storage + 1;
        columns_.push_back(shape);
    };
    // A text index has one key column, a word, however many columns the catalog lists. Only the
    // collation and direction come from the first of them.
    if (textIndex_) {
        TVODIndexKeyColumn word;
        word.DataType = kDataTypeChar;
        word.SubType = kSubTypeVariable;
        word.Length = index.GetWordLength();
        if (keyColumns.Count() > 0) {
            word.Collation = keyColumns.GetCollation(0);
            word.Descending = keyColumns.IsDescending(0);
        }
        add(word);
    } else {
        for (int32_t i = 0; i < keyColumns.Count(); ++i) {
            const TVODColumnDef& column = columns.Column(keyColumns.ColumnIndex(i));
            TVODIndexKeyColumn shape;
            shape.DataType = column.GetDataType();
            shape.SubType = column.GetSubType();
            // Zero for types other than strings; their storage size comes from the type alone.
            shape.Length = column.IsString() ? column.GetLength() : 0;
            shape.Scale = column.GetScale();
            shape.Collation = keyColumns.GetCollation(i);
            shape.Descending = keyColumns.IsDescending(i);
            add(shape);
        }
    }
    keySize_ = offset;
    // A primary key entry ends with its pointer. In the other indexes equal keys share one entry,
    // which ends with the count of its duplicates, and their row IDs and pointers lie in a
    // separate array of items.
    entrySize_ = keySize_ + (primaryKey_ ? kIndexPointerSize : kIndexDuplicateCountSize);
    // An item size of 0 is the mark by which the cursor methods recognise a primary key page.
    itemSize_ = primaryKey_ ? 0 : kIndexItemSize;
    // The comparator gets its own copy of the columns, so it has to be made after the last add.
    comparator_ = TVODIndexKeyComparator(columns_);
}

// The direct way to put a value into a key image. False means the value has another type or the
// type has no case here, as strings and decimals have none; the key is then unchanged and the
// caller must write the column by other means. A NULL of the column's type is written for all
// types.
bool TVODIndexLayout::WriteScalar(uint8_t* key, int32_t column, const TVODValue& value) const {
    const TVODIndexKeyColumn& shape = columns_[column];
    const int32_t dataType = shape.DataType;
    if (value.DataType() != dataType)
        return false;
    uint8_t* slot = key + shape.Offset;
    if (value.IsNull()) {
        // A NULL key column is all zeros, its flag and its data.
        std::fill_n(slot, 1 + shape.Storage, 0);
        return true;
    }
    uint8_t* data = slot + 1;
    // Copies as many bytes as its argument has, so the casts in the cases below decide the stored
    // width. It must agree with the column's storage size and with what Compare reads.
    auto put = [data](auto number) { std::memcpy(data, &number, sizeof number); };
    switch (dataType) {
        case kDataTypeBoolean:
            put(static_cast<uint8_t>(value.GetRawBoolean() ? 1 : 0));
            break;
        case kDataTypeSmallInt:
            put(static_cast<int16_t>(value.GetRawSmallInt()));
            break;
        case kDataTypeInteger:
        case kDataTypeDate:
        case kDataTypeTime:
            put(static_cast<int32_t>(value.GetRawInteger()));
            break;
        case kDataTypeBigInt:
        case kDataTypeTimestamp:
            put(static_cast<int64_t>(value.GetRawBigInt()));
            break;
        case kDataTypeFloat:
            put(static_cast<double>(value.GetRawFloat()));
            break;
        default:
            return false;
    }
    // The flag is set last, once a case has written the data; the default case leaves before it.
    slot[0] = 1;
    return true;
}

// ---- the comparator ----------------------------------------------------------------------

namespace {

// The binary, case-sensitive text comparison (CompareCharsANSI) with the
// search side's trailing blanks trimmed once: whole trimmed texts compare
// byte by byte, then by length; a partial length compares that many
// characters at most, untrimmed.
int CompareBinaryText(const char* chars, int32_t length, const char* theirs,
                      const TVODPreparedKey::Value& v, int32_t partial) {
    int32_t other = v.Length;
    // A whole comparison ignores trailing blanks on both sides: a stored "AB  " equals a sought
    // "AB". The search side was trimmed in PrepareTextValue, so only the key's end is walked here.
    if (partial <= 0) {
        while (length > 0 && chars[length - 1] == ' ')
            --length;
        other = v.Trimmed;
    }
    int32_t common = std::min(length, other);
    if (partial > 0)
        common = std::min(common, partial);
    int result = std::memcmp(chars, theirs, static_cast<size_t>(common));
    // memcmp promises only the sign, so the result is brought to -1 or 1, which Compare may negate
    // for a descending column.
    if (result != 0)
        return result < 0 ? -1 : 1;
    // With partial 2, "ABCD" against "AB" agrees in 2 characters and is equal. "A" against "AB"
    // has only 1 in common, falls short of the partial length and sorts first by its length.
    if ((partial > 0 && common == partial) || length == other)
        return 0;
    return length < other ? -1 : 1;
}

// A text key value's bytes, its length (never negative) and its length
// without trailing blanks, found once for every comparison of the search.
void PrepareTextValue(TVODPreparedKey::Value& v, const uint8_t* data, int32_t length) {
    // The bytes are borrowed, not copied: the value or key they belong to must outlive the
    // prepared key and stay unchanged.
    v.Data = data;
    v.Length = std::max(length, 0);
    v.Trimmed = v.Length;
    while (v.Trimmed > 0 && v.Data[v.Trimmed - 1] == ' ')
        --v.Trimmed;
}

}  // namespace

// Raw comparison needs two things: the columns fit the fixed array of a prepared key, and each has
// a kind that compares from its bytes. One unsuitable column rules it out for the whole index,
// since a comparison runs through all columns in order.
TVODIndexKeyComparator::TVODIndexKeyComparator(std::vector<TVODIndexKeyColumn> columns)
    : columns_(std::move(columns)) {
    raw_ = static_cast<int32_t>(columns_.size()) <= TVODPreparedKey::kMaxColumns;
    for (const TVODIndexKeyColumn& column : columns_)
        if (column.Kind == TVODKeyCompareKind::Other)
            raw_ = false;
}

// Reads the search values once so that the many comparisons of a page search need not ask them
// again. False sends the caller to the general comparison of TVODKeyValues, and what is in
// prepared by then must not be used. Texts and bytes stay borrowed from values.
bool TVODIndexKeyComparator::Prepare(const TVODValues& values, TVODPreparedKey& prepared) const {
    if (!raw_)
        return false;
    // Kept apart from Count because a partial length belongs to the last value given. With 4
    // values and 3 columns Count is 3, and no compared column takes the partial length.
    prepared.ValuesCount = values.Count();
    // Fewer values than columns make a search by the leading columns; the rest of the key is not
    // looked at.
    prepared.Count = std::min(static_cast<int32_t>(columns_.size()), values.Count());
    for (int32_t i = 0; i < prepared.Count; ++i) {
        const TVODIndexKeyColumn& column = columns_[i];
        TVODPreparedKey::Value& v = prepared.Values[i];
        const TVODValue* value = values.GetValue(i);
        // A missing value and a NULL differ: Compare skips the column of the first but orders the
        // second below non-null values.
        v.Absent = value == nullptr;
        v.Null = v.Absent || value->IsNull();
        if (v.Null)
            continue;
        // A value of another type compares converted: that is the values' work.
        if (value->DataType() != column.DataType)
            return false;
        switch (column.Kind) {
            case TVODKeyCompareKind::Boolean:
                v.Integer = value->GetRawBoolean() ? 1 : 0;
                break;
            case TVODKeyCompareKind::SmallInt:
                v.Integer = value->GetRawSmallInt();
                break;
            case TVODKeyCompareKind::Integer:
                v.Integer = value->GetRawInteger();
                break;
            case TVODKeyCompareKind::BigInt:
                v.Integer = value->GetRawBigInt();
                break;
            case TVODKeyCompareKind::Decimal:
                v.Integer = value->GetRawDecimal();
                break;
            case TVODKeyCompareKind::Float:
                v.Float = value->GetRawFloat();
                break;
            case TVODKeyCompareKind::Text: {
                int32_t length;
                const char* chars = value->GetRawStringBuffer(length);
                PrepareTextValue(v, reinterpret_cast<const uint8_t*>(chars), length);
                break;
            }
            case TVODKeyCompareKind::Bytes:
                v.Data = value->GetRawBytesBuffer(v.Length);
                break;
            case TVODKeyCompareKind::Other:
                return false;
        }
    }
    return true;
}

// Makes a stored key the search side, for comparing one key image with another. All columns are
// present, so nothing is Absent. Text and bytes point into key, which must stay in place and
// unchanged while prepared is used.
bool TVODIndexKeyComparator::PrepareKey(const uint8_t* key, TVODPreparedKey& prepared) const {
    if (!raw_)
        return false;
    prepared.Count = prepared.ValuesCount = static_cast<int32_t>(columns_.size());
    for (int32_t i = 0; i < prepared.Count; ++i) {
        const TVODIndexKeyColumn& column = columns_[i];
        TVODPreparedKey::Value& v = prepared.Values[i];
        const uint8_t* slot = key + column.Offset;
        v.Absent = false;
        v.Null = slot[0] == 0;
        if (v.Null)
            continue;
        const uint8_t* data = slot + 1;
        switch (column.Kind) {
            case TVODKeyCompareKind::Boolean:
                // Any non-zero byte counts as true, here and in Compare, so both sides hold 0 or
                // 1.
                v.Integer = data[0] != 0 ? 1 : 0;
                break;
            case TVODKeyCompareKind::SmallInt:
                v.Integer = ReadAt<int16_t>(data);
                break;
            case TVODKeyCompareKind::Integer:
                v.Integer = ReadAt<int32_t>(data);
                break;
            case TVODKeyCompareKind::BigInt:
            case TVODKeyCompareKind::Decimal:
                v.Integer = ReadAt<int64_t>(data);
                break;
            case TVODKeyCompareKind::Float:
                v.Float = ReadAt<double>(data);
                break;
            case TVODKeyCompareKind::Text: {
                int32_t length;
                const uint8_t* bytes = KeyStringData(column, slot, length);
                PrepareTextValue(v, bytes, length);
                break;
            }
            case TVODKeyCompareKind::Bytes:
                v.Data = KeyStringData(column, slot, v.Length);
                break;
            case TVODKeyCompareKind::Other:
                return false;
        }
    }
    return true;
}

// Negative when the key comes before the prepared values in index order, positive when after, 0
// when all compared columns agree. The first column that differs decides. The prepared key must
// come from a comparator with the same columns, as the values are matched by position.
int TVODIndexKeyComparator::Compare(const uint8_t* key, const TVODPreparedKey& prepared,
                                    int32_t partialLength, bool caseInsensitive) const {
    // Without values there is nothing to match, and the key counts as lying before them.
    if (prepared.Count == 0)
        return -1;
    for (int32_t i = 0; i < prepared.Count; ++i) {
        const TVODPreparedKey::Value& v = prepared.Values[i];
        if (v.Absent)
            continue;
        const TVODIndexKeyColumn& column = columns_[i];
        const uint8_t* slot = key + column.Offset;
        bool keyNull = slot[0] == 0;
        int result;
        if (keyNull || v.Null) {
            // Two NULLs are equal and a NULL sorts below other values; in a descending column the
            // sign change below puts it after them.
            result = keyNull == v.Null ? 0 : (keyNull ? -1 : 1);
        } else {
            const uint8_t* data = slot + 1;
            switch (column.Kind) {
                case TVODKeyCompareKind::Boolean:
                    result = CompareOrdered<int64_t>(data[0] != 0, v.Integer);
                    break;
                case TVODKeyCompareKind::SmallInt:
                    result = CompareOrdered<int64_t>(ReadAt<int16_t>(data), v.Integer);
                    break;
                case TVODKeyCompareKind::Integer:
                    result = CompareOrdered<int64_t>(ReadAt<int32_t>(data), v.Integer);
                    break;
                case TVODKeyCompareKind::BigInt:
                case TVODKeyCompareKind::Decimal:
                    result = CompareOrdered(ReadAt<int64_t>(data), v.Integer);
                    break;
                case TVODKeyCompareKind::Float:
                    // Not-a-number is neither less nor greater: equal.
                    result = CompareOrdered(ReadAt<double>(data), v.Float);
                    break;
                case TVODKeyCompareKind::Text: {
                    int32_t length;
                    const char* chars =
                        reinterpret_cast<const char*>(KeyStringData(column, slot, length));
                    const char* theirs = reinterpret_cast<const char*>(v.Data);
                    // A partial length applies to the last given value only. Searching for "NY"
                    // and "Sm" with partialLength 2 compares the first column whole and the second
                    // on 2 characters.
                    int32_t partial = i == prepared.ValuesCount - 1 ? partialLength : 0;
                    // A byte comparison cannot ignore case, so a case-insensitive search goes to
                    // the collator even for binary text.
                    if (column.BinaryText && !caseInsensitive)
                        result = CompareBinaryText(chars, length, theirs, v, partial);
                    else
                        result = CompareCharsCollated(column.Collation, chars, length, theirs,
                                                      v.Length, partial, caseInsensitive);
                    break;
                }
                case TVODKeyCompareKind::Bytes: {
                    int32_t length;
                    const uint8_t* bytes = KeyStringData(column, slot, length);
                    result = CompareByteBuffers(bytes, length, v.Data, v.Length);
                    break;
                }
                default:
                    result = 0;
                    break;
            }
        }
        // Column results are in ascending order up to here; a descending column only turns the
        // sign.
        if (result != 0)
            return column.Descending ? -result : result;
    }
    return 0;
}

// ---- in-place key values ---------------------------------------------------------------

namespace {

// A key value takes the type of its column.
void TakeShape(TVODValue& value, const TVODIndexKeyColumn& shape) {
    // No length is set, because GetLength takes it from the key bytes.
    value.SetDataType(shape.DataType);
    value.SetSubType(shape.SubType);
    value.SetScale(shape.Scale);
    value.SetCollation(shape.Collation);
}

}  // namespace

// Reads the column's shape from the key at once, so the key must have its layout before its values
// are made. BuildValues and SetPage keep to that order.
TVODIndexKeyValue::TVODIndexKeyValue(TVODIndexKey* key, int32_t column)
    : key_(key), column_(column) {
    TakeShape(*this, Shape());
}

TVODIndexKeyValue::TVODIndexKeyValue(TVODKeyImageValues* image, int32_t column)
    : image_(image), column_(column) {
    TakeShape(*this, Shape());
}

const TVODIndexKeyColumn& TVODIndexKeyValue::Shape() const {
    // A value belongs either to a page cursor or to a key image; key_ is null for an image.
    return (key_ ? key_->Layout() : image_->Layout()).Column(column_);
}

// Worked out anew at each call, which is why moving the cursor changes what the value shows
// without touching the value itself. A pointer taken from here is good only until the cursor moves
// or the page changes.
uint8_t* TVODIndexKeyValue::Slot() const {
    return (key_ ? key_->KeyBytes() : image_->Image()) + Shape().Offset;
}

const uint8_t* TVODIndexKeyValue::StringData(int32_t& length) const {
    return KeyStringData(Shape(), Slot(), length);
}

// Writes the data and leaves the null flag alone. Longer input is cut to the declared length. With
// a declared length of 4, "AB" becomes "AB" and two pad bytes in a fixed column, and the length 2,
// "AB" and two zero bytes in a variable one.
void TVODIndexKeyValue::WriteString(const void* data, int32_t length, uint8_t pad) {
    uint8_t* slot = Slot();
    const TVODIndexKeyColumn& shape = Shape();
    int32_t count = std::clamp(length, 0, shape.Length);
    if (shape.Variable) {
        uint16_t stored = static_cast<uint16_t>(count);
        std::memcpy(slot + 1, &stored, kLengthPrefix);
        // An empty source may come with a null pointer, which memcpy must not get even for 0
        // bytes.
        if (count > 0)
            std::memcpy(slot + 1 + kLengthPrefix, data, count);
        // Clears the rest of the slot, so no bytes of an earlier, longer key remain and equal
        // strings give equal key images.
        std::fill(slot + 1 + kLengthPrefix + count, slot + 1 + kLengthPrefix + shape.Length, 0);
    } else {
        if (count > 0)
            std::memcpy(slot + 1, data, count);
        std::fill(slot + 1 + count, slot + 1 + shape.Length, pad);
    }
}

// T must have the width the column is stored in. A NULL column reads as zero, since its data bytes
// were cleared with its flag.
template <class T>
T TVODIndexKeyValue::ReadScalar() const {
    T value{};
    std::memcpy(&value, Slot() + 1, sizeof(T));
    return value;
}

// Writes the data bytes only; the null flag is SetRawNull's to set. T decides how many bytes are
// written, so it must not be wider than the column's storage.
template <class T>
void TVODIndexKeyValue::WriteScalar(T value) {
    std::memcpy(Slot() + 1, &value, sizeof(T));
}

bool TVODIndexKeyValue::IsNull() const {
    return Slot()[0] == 0;
}

// Setting NULL also clears the data, so a NULL column has a single image, the same one
// TVODIndexLayout::WriteScalar makes. Taking NULL away leaves the data as it was.
void TVODIndexKeyValue::SetRawNull(bool flag) {
    uint8_t* slot = Slot();
    slot[0] = flag ? 0 : 1;
    if (flag)
        std::fill(slot + 1, slot + 1 + Shape().Storage, 0);
}

void TVODIndexKeyValue::ClearData() {
    uint8_t* slot = Slot();
    std::fill(slot + 1, slot + 1 + Shape().Storage, 0);
}

int32_t TVODIndexKeyValue::GetDataSize() const {
    return Shape().Storage;
}

// For a fixed string this is the declared length, padding included; for a variable one the stored
// length, cut to the declared one.
int32_t TVODIndexKeyValue::GetLength() const {
    if (Shape().DataType != kDataTypeChar && Shape().DataType != kDataTypeByte)
        return 0;
    int32_t length;
    StringData(length);
    return length;
}

void TVODIndexKeyValue::GetRawString(std::string& text) const {
    int32_t length;
    const char* data = GetRawStringBuffer(length);
    text.assign(data, length);
}

const char* TVODIndexKeyValue::GetRawStringBuffer(int32_t& length) const {
    return reinterpret_cast<const char*>(GetRawBytesBuffer(length));
}

void TVODIndexKeyValue::GetRawBytes(TVODBytes& bytes) const {
    int32_t length;
    const uint8_t* data = GetRawBytesBuffer(length);
    bytes.assign(data, data + length);
}

// Hands out a pointer into the key itself, without a copy; GetRawString and GetRawBytes copy from
// it. It follows the same lifetime as Slot.
const uint8_t* TVODIndexKeyValue::GetRawBytesBuffer(int32_t& length) const {
    // A column that is no string yields a real address with length 0, so callers can build an
    // empty string or vector from it without a null check.
    static const uint8_t kEmpty[1] = {0};
    if (Shape().DataType != kDataTypeChar && Shape().DataType != kDataTypeByte) {
        length = 0;
        return kEmpty;
    }
    return StringData(length);
}

bool TVODIndexKeyValue::GetRawBoolean() const {
    return ReadScalar<uint8_t>() != 0;
}
int16_t TVODIndexKeyValue::GetRawSmallInt() const {
    return ReadScalar<int16_t>();
}
int32_t TVODIndexKeyValue::GetRawInteger() const {
    return ReadScalar<int32_t>();
}
int64_t TVODIndexKeyValue::GetRawBigInt() const {
    return ReadScalar<int64_t>();
}
// The scale is not in the key bytes; the value took it from the column's shape when it was made.
int64_t TVODIndexKeyValue::GetRawDecimal() const {
    return ReadScalar<int64_t>();
}
double TVODIndexKeyValue::GetRawFloat() const {
    return ReadScalar<double>();
}

// Blanks fill up a fixed text, and comparisons of whole binary texts ignore them again.
// SetRawBytes fills with zeros instead.
void TVODIndexKeyValue::SetRawString(const std::string& text) {
    WriteString(text.data(), static_cast<int32_t>(text.size()), ' ');
}

void TVODIndexKeyValue::SetRawBytes(const TVODBytes& bytes) {
    WriteString(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
}

void TVODIndexKeyValue::SetRawBlob(TVODStream* source, int64_t size) {
    throw Exception("Large objects cannot be index keys");
}

void TVODIndexKeyValue::SetRawBoolean(bool value) {
    WriteScalar<uint8_t>(value ? 1 : 0);
}
void TVODIndexKeyValue::SetRawSmallInt(int16_t value) {
    WriteScalar(value);
}
void TVODIndexKeyValue::SetRawInteger(int32_t value) {
    WriteScalar(value);
}
void TVODIndexKeyValue::SetRawBigInt(int64_t value) {
    WriteScalar(value);
}
void TVODIndexKeyValue::SetRawDecimal(int64_t value) {
    WriteScalar(value);
}
void TVODIndexKeyValue::SetRawFloat(double value) {
    WriteScalar(value);
}

// ---- key values of an index --------------------------------------------------------------

uint32_t TVODIndexKeyValues::GetCollation(int32_t index) const {
    return layout_->Column(index).Collation;
}

bool TVODIndexKeyValues::IsDescending(int32_t index) const {
    return layout_->Column(index).Descending;
}

// Tells whether a row's values can be used as key values directly, without first copying them into
// contained ones. That holds only if the copy would come out the same, so the test is strict: one
// unsuitable value gives false for the whole key.
bool TVODRowKeyValues::HoldKeyValuesAsIs() const {
    // More values than key columns would leave some without a column to check against.
    if (Count() > layout_->ColumnCount())
        return false;
    for (int32_t i = 0; i < Count(); ++i) {
        const TVODValue* value = GetValue(i);
        if (value == nullptr)
            return false;
        // A NULL fits a column of any type.
        if (value->IsNull())
            continue;
        const TVODIndexKeyColumn& column = layout_->Column(i);
        if (value->DataType() != column.DataType || value->SubType() != column.SubType)
            return false;
        switch (column.Kind) {
            case TVODKeyCompareKind::Boolean:
            case TVODKeyCompareKind::SmallInt:
            case TVODKeyCompareKind::Integer:
            case TVODKeyCompareKind::BigInt:
            case TVODKeyCompareKind::Float:
                break;
            case TVODKeyCompareKind::Text: {
                // A copy pads a fixed string and cuts a variable one to the
                // declared length.
                int32_t length = 0;
                value->GetRawStringBuffer(length);
                // A fixed column is refused outright because of the padding; a variable one is
                // accepted up to its length, so 20 characters fit a column of 20 and 21 do not.
                if (!column.Variable || length > column.Length)
                    return false;
                break;
            }
            // Decimals, byte strings and types without a raw comparison go through the copy.
            default:
                return false;
        }
    }
    return true;
}

// ---- the page cursor -----------------------------------------------------------------------

TVODIndexKey::TVODIndexKey(TVODIndexPage* page) : TVODIndexKeyValues(&page->Layout()), page_(page) {
    BuildValues();
}

// values_ is destroyed before the base class, so the base's list must first let go of its pointers
// to them.
TVODIndexKey::~TVODIndexKey() {
    Clear();
}

// Clear comes before Reset, because the list still points at the values Reset is about to replace.
// The values are tied to the cursor, not to a page or position, and so are made once for a layout.
void TVODIndexKey::BuildValues() {
    Clear();
    const int32_t count = layout_->ColumnCount();
    values_.Reset(static_cast<size_t>(count));
    SetCapacity(count);
    for (int32_t i = 0; i < count; ++i)
        Add(&values_.Emplace(this, i));
}

// Puts the cursor on the first item of another page. Pages of the same index share a layout, so a
// walk from leaf to leaf keeps the value objects; only another layout rebuilds them, and layout_
// must be set before that.
void TVODIndexKey::SetPage(TVODIndexPage* page) {
    page_ = page;
    entry_ = 0;
    duplicate_ = 0;
    if (&page->Layout() != layout_) {
        layout_ = &page->Layout();
        BuildValues();
    }
}

int32_t TVODIndexKey::EntryOffset() const {
    return page_->EntryOffset(entry_);
}

int32_t TVODIndexKey::ItemOffset() const {
    if (page_->itemSize_ == 0)
        return 0;
    // Items of all entries lie in one array in entry order, and Prefix gives the number before
    // this entry. With entries of 3, 1 and 2 duplicates, duplicate 1 of entry 2 is item 4 + 1 = 5.
    return page_->ItemsOffset() + (page_->Prefix(entry_) + duplicate_) * kIndexItemSize;
}

uint8_t* TVODIndexKey::KeyBytes() const {
    return page_->Bytes() + EntryOffset();
}

uint8_t* TVODIndexKey::ItemBytes() const {
    return page_->Bytes() + ItemOffset();
}

// Zero for a primary key, whose entries store no row ID, and on an empty page, where there is no
// item to read.
int32_t TVODIndexKey::GetRowID() const {
    if (page_->itemSize_ == 0 || page_->entryCount_ == 0)
        return 0;
    return ReadInt32(ItemBytes());
}

// Without effect on a primary key page.
void TVODIndexKey::SetRowID(int32_t rowID) {
    if (page_->itemSize_ == 0)
        return;
    WriteInt32(ItemBytes(), rowID);
    page_->MarkModified();
}

// Clears the key columns and the row ID. The pointer and the duplicate count behind the key stay
// as they are.
void TVODIndexKey::SetAllNull() {
    std::fill_n(KeyBytes(), layout_->KeySize(), 0);
    if (page_->itemSize_ != 0)
        WriteInt32(ItemBytes(), 0);
    page_->MarkModified();
}

// In a primary key page the pointer follows the key; elsewhere it is the second half of the item,
// after the row ID. FreeTree reads the child page number from it in pages that are not leaves.
int32_t TVODIndexKey::GetRowPointer() const {
    if (page_->entryCount_ == 0)
        return 0;
    if (page_->itemSize_ == 0)
        return ReadInt32(KeyBytes() + layout_->KeySize());
    return ReadInt32(ItemBytes() + 4);
}

void TVODIndexKey::SetRowPointer(int32_t pointer) {
    if (page_->itemSize_ == 0)
        WriteInt32(KeyBytes() + layout_->KeySize(), pointer);
    else
        WriteInt32(ItemBytes() + 4, pointer);
    page_->MarkModified();
}

int32_t TVODIndexKey::GetDuplicateCount() const {
    // An entry of a primary key counts as a single item, which lets Next, Prior and IsLastItem
    // work without a case of their own.
    if (page_->itemSize_ == 0)
        return 1;
    return page_->StoredDuplicateCount(entry_);
}

void TVODIndexKey::SetDuplicateCount(int32_t count) {
    if (page_->itemSize_ == 0)
        return;
    // The count is stored in 16 bits, so it must not exceed 65,535.
    page_->StoreDuplicateCount(entry_, static_cast<uint16_t>(count));
}

void TVODIndexKey::First() {
    entry_ = 0;
    duplicate_ = 0;
}

void TVODIndexKey::Last() {
    if (page_->entryCount_ == 0) {
        First();
        return;
    }
    entry_ = page_->entryCount_ - 1;
    LastDuplicate();
}

void TVODIndexKey::LastDuplicate() {
    // The floor keeps the position at 0 even if the stored count is 0.
    duplicate_ = std::max(GetDuplicateCount() - 1, 0);
}

// An empty page answers true, so a loop that runs to the last item ends there at once.
bool TVODIndexKey::IsLastItem() const {
    return page_->entryCount_ == 0 ||
           (entry_ == page_->entryCount_ - 1 && duplicate_ >= GetDuplicateCount() - 1);
}

// Goes through the duplicates of an entry before the next entry: counts of 2 and 1 give the
// positions (0,0), (0,1), (1,0). At the end it returns false and stays on the last item.
bool TVODIndexKey::Next() {
    if (page_->entryCount_ == 0)
        return false;
    if (duplicate_ < GetDuplicateCount() - 1) {
        ++duplicate_;
        return true;
    }
    if (entry_ >= page_->entryCount_ - 1)
        return false;
    ++entry_;
    duplicate_ = 0;
    return true;
}

bool TVODIndexKey::Prior() {
    if (page_->entryCount_ == 0)
        return false;
    if (duplicate_ > 0) {
        --duplicate_;
        return true;
    }
    if (entry_ == 0)
        return false;
    --entry_;
    // The entry must have changed first, because LastDuplicate reads the count of the entry the
    // cursor stands on.
    LastDuplicate();
    return true;
}

// Binary search among the duplicates of the current entry, whose row IDs must be in ascending
// order. It moves the cursor and returns 0 when it stands on rowID, -1 when on a smaller ID and 1
// when on a greater one. In a primary key there is nothing to search, and it returns 0.
int TVODIndexKey::FindDuplicate(int32_t rowID) {
    if (page_->itemSize_ == 0)
        return 0;
    int32_t low = 0;
    int32_t high = GetDuplicateCount() - 1;
    int result = 1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        duplicate_ = mid;
        int32_t at = GetRowID();
        if (at == rowID)
            return 0;
        if (at < rowID) {
            result = -1;
            low = mid + 1;
        } else {
            result = 1;
            high = mid - 1;
        }
    }
    return result;
}

int TVODIndexKey::FindDuplicateInsertPos(int32_t rowID) {
    int result = FindDuplicate(rowID);
    // The search ends next to the gap, on either side of it. With IDs 10, 20, 30 a search for 25
    // ends on 30 and that is the place; one for 15 ends on 10 and moves on to position 1. For 35
    // the position becomes 3, one past the last, fit for an insertion but not for reading.
    if (result < 0)
        ++duplicate_;
    return result;
}

// Copies the numbers only, not the page, so the two cursors should stand on the same page or on
// copies of it.
void TVODIndexKey::CopyPosition(const TVODIndexKey& other) {
    entry_ = other.entry_;
    duplicate_ = other.duplicate_;
}

// Adds the rows from the current duplicate to the end of the entry and leaves the cursor on the
// last one. To take the whole entry the caller must start at duplicate 0.
void TVODIndexKey::AddEntryRowsToBitmap(TVODBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    for (;;) {
        int32_t row = GetRowPointer();
        // Rows are numbered from 1; a pointer outside the bitmap is passed over and the walk goes
        // on.
        if (row >= 1 && row <= bitmap.GetSize())
            bitmap.SetBit(row);
        if (duplicate_ >= GetDuplicateCount() - 1)
            break;
        ++duplicate_;
    }
}

// The counterpart of AddEntryRowsToBitmap: from the current duplicate back to the first, where the
// cursor stays.
void TVODIndexKey::AddPriorRowsToBitmap(TVODBitmap& bitmap) {
    if (page_->entryCount_ == 0)
        return;
    for (;;) {
        int32_t row = GetRowPointer();
        if (row >= 1 && row <= bitmap.GetSize())
            bitmap.SetBit(row);
        if (duplicate_ == 0)
            break;
        --duplicate_;
    }
}

// Prepares the other side anew at each call, so a loop over many keys does better to prepare once
// and call ComparePrepared.
int TVODIndexKey::Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const {
    TVODPreparedKey prepared;
    const TVODIndexKeyComparator& comparator = layout_->Comparator();
    // An empty page has no entry whose bytes could be compared, so it takes the general
    // comparison, as do values Prepare refuses.
    if (page_->entryCount_ > 0 && comparator.Prepare(other, prepared))
        return comparator.Compare(KeyBytes(), prepared, length, caseInsensitive);
    return TVODKeyValues::Compare(other, length, caseInsensitive);
}

// prepared must have been made from other by a comparator with this layout's columns. Null stands
// for values that could not be prepared and selects the general comparison, so the caller needs no
// second path.
int TVODIndexKey::ComparePrepared(const TVODValues& other, const TVODPreparedKey* prepared,
                                  int32_t length, bool caseInsensitive) const {
    if (prepared)
        return layout_->Comparator().Compare(KeyBytes(), *prepared, length, caseInsensitive);
    return TVODKeyValues::Compare(other, length, caseInsensitive);
}

// Equal keys are ordered by row ID, so each item of an index with duplicates has one definite
// place: key "A" of row 7 comes before "A" of row 9. In a primary key the key alone decides.
int TVODIndexKey::CompareKeyAndRow(const TVODKeyValues& values) const {
    int result = Compare(values, 0, false);
    if (result != 0 || layout_->IsPrimaryKey())
        return result;
    int32_t mine = GetRowID();
    int32_t theirs = values.GetRowID();
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

// ---- contained key values -------------------------------------------------------------------

TVODContainedIndexKeyValues::TVODContainedIndexKeyValues(const TVODIndexLayout* layout)
    : TVODIndexKeyValues(layout) {
    const int32_t count = layout->ColumnCount();
    values_.Reset(static_cast<size_t>(count));
    SetCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        const TVODIndexKeyColumn& shape = layout->Column(i);
        TVODContainedIndexKeyValue& value = values_.Emplace();
        value.SetDataType(shape.DataType);
        value.SetSubType(shape.SubType);
        // Only strings carry a length in the shape; for other types it is 0 and stays unset.
        if (shape.Length > 0)
            value.SetLength(shape.Length);
        value.SetScale(shape.Scale);
        value.SetCollation(shape.Collation);
        Add(&value);
    }
}

TVODContainedIndexKeyValues::~TVODContainedIndexKeyValues() {
    Clear();
}

// Limits the key to its first count values, such as 2 of 3 columns for a search by a prefix. The
// values themselves stay and keep their contents, so widening the key again brings old ones back
// until they are set. A count beyond the layout's columns is cut.
void TVODContainedIndexKeyValues::UseColumns(int32_t count) {
    count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(values_.size()));
    // A key built row after row keeps its shape: nothing to redo.
    if (Count() == count) {
        int32_t same = 0;
        // The same count is not enough: the list must also point at this object's own values, in
        // order.
        while (same < count && GetValue(same) == &values_[same])
            ++same;
        if (same == count)
            return;
    }
    Clear();
    for (int32_t i = 0; i < count; ++i)
        Add(&values_[i]);
}

// Covers the values UseColumns left out as well, so a later, wider key finds them NULL.
void TVODContainedIndexKeyValues::SetAllNull() {
    for (size_t i = 0; i < values_.size(); ++i)
        values_[i].SetNull(true);
    rowID_ = 0;
}

// The key takes as many columns as the source has, up to the layout's count; further source values
// are dropped.
void TVODContainedIndexKeyValues::Assign(const TVODValues& source) {
    UseColumns(source.Count());
    for (int32_t i = 0; i < Count(); ++i) {
        const TVODValue* from = source.GetValue(i);
        // A missing source value becomes NULL here, whereas a comparison would skip its column.
        if (from == nullptr || from->IsNull())
            values_[i].SetNull(true);
        else
            values_[i].Assign(*from);
    }
    // A source that is no key has no row ID to give, and the old one stays; the caller sets it if
    // it matters.
    if (const TVODKeyValues* keys = source.AsKeyValues())
        rowID_ = keys->GetRowID();
}

// ---- key images ---------------------------------------------------------------------------

TVODKeyImageValues::TVODKeyImageValues(const TVODIndexLayout* layout) : TVODIndexKeyValues(layout) {
    // The values reach the key bytes through Image() at each access, so one set of them serves for
    // one image after another.
    const int32_t count = layout->ColumnCount();
    values_.Reset(static_cast<size_t>(count));
    SetCapacity(count);
    for (int32_t i = 0; i < count; ++i)
        Add(&values_.Emplace(this, i));
}

TVODKeyImageValues::~TVODKeyImageValues() {
    Clear();
}

void TVODKeyImageValues::SetAllNull() {
    // image_ must already point at a buffer of at least KeySize bytes. Zero bytes are the NULL
    // form of each column, flag and data alike.
    std::fill_n(image_, layout_->KeySize(), 0);
    rowID_ = 0;
}

std::string KeyValuesToText(const TVODValues& values) {
    std::string text;
    KeyValuesToCommaText(values, text);
    return text;
}
