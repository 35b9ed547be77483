// TVODContainedValue, the value that keeps its data in a memory stream of
// its own, and TVODReferenceValue, the value that forwards to another.

#include <algorithm>
#include <cstring>

#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodvalue.h"

namespace {

// What an empty string or byte string points at.
const uint8_t kNoData[1] = {0};

}  // namespace

TVODContainedValue::TVODContainedValue() = default;

TVODContainedValue::~TVODContainedValue() = default;

// Caches the subclass's answer in lengthEnforced_, where -1 means not asked yet. The first call
// fixes it for the life of the value, so an EnforcesLength override must not depend on state that
// changes later.
bool TVODContainedValue::LengthEnforced() const {
    // Read on first use: a constructor cannot ask a subclass.
    if (lengthEnforced_ < 0)
        lengthEnforced_ = EnforcesLength() ? 1 : 0;
    return lengthEnforced_ != 0;
}

// A result of 0 means no limit, whether the length is not enforced or no length was declared.
int32_t TVODContainedValue::GetLengthLimit() const {
    return LengthEnforced() ? length_ : 0;
}

// Any character or byte subtype other than the variable one counts as fixed, so this and
// IsVariableString split those types between them with no gap.
bool TVODContainedValue::IsFixedString() const {
    return (DataType() == kDataTypeChar || DataType() == kDataTypeByte) &&
           SubType() != kSubTypeVariable;
}

bool TVODContainedValue::IsVariableString() const {
    return (DataType() == kDataTypeChar || DataType() == kDataTypeByte) &&
           SubType() == kSubTypeVariable;
}

bool TVODContainedValue::IsLargeObject() const {
    return DataType() == kDataTypeBlob;
}

// When the length moved, SetLength works out the data size itself and the size passed in is
// ignored; that size counts only when the length stayed the same.
void TVODContainedValue::ApplyAttributeChange(int32_t oldLength, int32_t length, int32_t oldSize,
                                              int32_t size) {
    if (length != oldLength)
        SetLength(length);
    else if (size != oldSize)
        SetDataSize(size);
}

// Works on local copies and stores them through the base setters. This class's own overrides would
// run the adjustment again for each attribute, against a half-updated set. Setting the type it
// already has leaves the data and length as they are.
void TVODContainedValue::SetDataType(int32_t dataType) {
    if (dataType == DataType())
        return;
    int32_t type = DataType(), subType = SubType(), length = length_, scale = Scale();
    int32_t size = GetDataSize();
    uint32_t collation = Collation();
    AdjustAttributesForDataType(dataType, type, subType, length, size, scale, collation);
    TVODValue::SetDataType(type);
    TVODValue::SetSubType(subType);
    TVODValue::SetScale(scale);
    TVODValue::SetCollation(collation);
    // Must follow the base setters: SetLength looks at the new type and subtype to choose the
    // layout. length_ still holds the old length here, because only SetLength writes it.
    ApplyAttributeChange(length_, length, GetDataSize(), size);
}

void TVODContainedValue::SetSubType(int32_t subType) {
    if (subType == SubType())
        return;
    int32_t newSubType = SubType(), length = length_, scale = Scale();
    int32_t size = GetDataSize();
    uint32_t collation = Collation();
    AdjustAttributesForSubType(DataType(), subType, newSubType, length, size, scale, collation);
    TVODValue::SetSubType(newSubType);
    TVODValue::SetScale(scale);
    TVODValue::SetCollation(collation);
    ApplyAttributeChange(length_, length, GetDataSize(), size);
}

void TVODContainedValue::SetScale(int32_t scale) {
    if (scale == Scale())
        return;
    int32_t newScale = Scale();
    AdjustScaleForType(DataType(), SubType(), scale, newScale);
    TVODValue::SetScale(newScale);
}

void TVODContainedValue::SetCollation(uint32_t collation) {
    if (collation == Collation())
        return;
    uint32_t newCollation = Collation();
    AdjustCollationForType(DataType(), SubType(), collation, newCollation);
    TVODValue::SetCollation(newCollation);
}

int32_t TVODContainedValue::GetDataSize() const {
    return static_cast<int32_t>(data_.GetSize());
}

void TVODContainedValue::SetDataSize(int32_t size) {
    data_.SetSize(std::max(size, 0));
}

// A fixed string answers its declared length, while a variable string or large object answers what
// is stored now. Scalars answer 0.
int32_t TVODContainedValue::GetLength() const {
    if (IsFixedString())
        return length_;
    if (IsVariableString() || IsLargeObject()) {
        int32_t length = 0;
        DataBuffer(length);
        return length;
    }
    return 0;
}

void TVODContainedValue::SetLength(int32_t length) {
    // The data size adds a length prefix, which must not overflow: a longer
    // declaration means "as long as a value can be".
    length = std::min(length, INT32_MAX - kLongLengthPrefix);
    int32_t newLength = length_;
    int32_t size = GetDataSize();
    AdjustAttributesForLength(DataType(), SubType(), std::max(length, 0), newLength, size, false);
    // Stored even when the early return below skips resizing, so that the new limit applies to
    // later writes.
    length_ = newLength;
    // A variable string or large object holds what was stored in it: a
    // declared length only ever shrinks it, never allocates.
    if ((IsVariableString() || IsLargeObject()) && size > GetDataSize())
        return;
    if (size != GetDataSize())
        SetDataSize(size);
}

// The one place that decodes the string layouts; every string and byte getter goes through it. It
// returns a usable pointer even when there is no data, with length 0. The pointer leads into the
// stream's own memory, so it must not be kept across a write or resize.
const uint8_t* TVODContainedValue::DataBuffer(int32_t& length) const {
    const uint8_t* memory = data_.Memory();
    int32_t size = GetDataSize();
    length = 0;
    if (memory == nullptr)
        return kNoData;
    if (IsFixedString()) {
        // The stream can be shorter than the declared length, and a reader must not run past its
        // end.
        length = std::min(length_, size);
        return memory;
    }
    if (IsVariableString()) {
        if (size < 4)
            return kNoData;
        int32_t stored = 0;
        std::memcpy(&stored, memory, sizeof(stored));
        // A stored length never reaches past the stream.
        length = std::clamp(stored, 0, size - 4);
        return memory + 4;
    }
    if (IsLargeObject()) {
        length = size;
        return memory;
    }
    return kNoData;
}

void TVODContainedValue::GetRawString(std::string& text) const {
    int32_t length = 0;
    const uint8_t* chars = DataBuffer(length);
    text.assign(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
}

const char* TVODContainedValue::GetRawStringBuffer(int32_t& length) const {
    return reinterpret_cast<const char*>(DataBuffer(length));
}

void TVODContainedValue::GetRawBytes(TVODBytes& bytes) const {
    int32_t length = 0;
    const uint8_t* data = DataBuffer(length);
    bytes.assign(data, data + length);
}

const uint8_t* TVODContainedValue::GetRawBytesBuffer(int32_t& length) const {
    return DataBuffer(length);
}

// Like the other scalar getters, it rewinds first because every read and write shares one stream
// position.
bool TVODContainedValue::GetRawBoolean() const {
    data_.SetPosition(0);
    return data_.ReadBoolean();
}

int16_t TVODContainedValue::GetRawSmallInt() const {
    data_.SetPosition(0);
    return data_.ReadSmallInt();
}

int32_t TVODContainedValue::GetRawInteger() const {
    data_.SetPosition(0);
    return data_.ReadInteger();
}

int64_t TVODContainedValue::GetRawBigInt() const {
    data_.SetPosition(0);
    return data_.ReadInt64();
}

int64_t TVODContainedValue::GetRawDecimal() const {
    data_.SetPosition(0);
    return data_.ReadCurrency();
}

double TVODContainedValue::GetRawFloat() const {
    data_.SetPosition(0);
    return data_.ReadDouble();
}

// Stores by layout and leaves the null flag alone. For a scalar type no branch applies and nothing
// is written.
void TVODContainedValue::SetRawString(const std::string& text) {
    int32_t count = static_cast<int32_t>(text.size());
    if (IsFixedString()) {
        data_.SetPosition(0);
        data_.WriteFixedString(text, length_);
    } else if (IsVariableString()) {
        if (LengthEnforced() && length_ > 0) {
            // The check uses the trimmed length, so with a limit of 5, a text of 7 characters that
            // trims to 5 raises nothing and is cut to 5 below. The error comes before any write,
            // so the old text survives it.
            if (TruncationErrors && TrimmedTextLength(text) > length_)
                RaiseTruncationError(text, true);
            count = std::min(count, length_);
        }
        // The stream is not shrunk first: the prefix, not the stream size, tells where the text
        // ends.
        data_.SetPosition(0);
        data_.WriteInteger(count);
        data_.WriteData(text.data(), count);
    } else if (IsLargeObject()) {
        // A large object has no prefix and its size is its length, so without this a shorter text
        // would keep the tail of the old one.
        data_.SetSize(count);
        data_.SetPosition(0);
        data_.WriteData(text.data(), count);
    }
}

void TVODContainedValue::SetRawBytes(const TVODBytes& bytes) {
    int32_t count = static_cast<int32_t>(bytes.size());
    if (IsFixedString()) {
        data_.SetPosition(0);
        data_.WriteFixedBytes(bytes, length_);
    } else if (IsVariableString()) {
        if (LengthEnforced() && TruncationErrors && length_ > 0 && count > length_)
            RaiseTruncationError(BytesToHexText(bytes), true);
        data_.SetPosition(0);
        data_.WriteInteger(count);
        data_.WriteData(bytes.data(), count);
    } else if (IsLargeObject()) {
        data_.SetSize(count);
        data_.SetPosition(0);
        data_.WriteData(bytes.data(), count);
    }
}

// A negative size counts as 0 and one above INT32_MAX as INT32_MAX. The bytes are read straight
// into the stream's memory, which is why it is sized beforehand. If 100 bytes are asked for and 40
// arrive, the object ends up 40 long.
void TVODContainedValue::SetRawBlob(TVODStream* source, int64_t size) {
    int32_t count = static_cast<int32_t>(std::clamp<int64_t>(size, 0, INT32_MAX));
    data_.SetSize(count);
    if (source == nullptr || count == 0)
        return;
    int32_t read = source->ReadData(data_.Memory(), count);
    // A source that runs short leaves the object at what arrived.
    if (read < count)
        data_.SetSize(std::max(read, 0));
}

// The scalar setters check neither type nor null flag: the caller picks the one matching the
// type's width and clears the flag itself.
void TVODContainedValue::SetRawBoolean(bool value) {
    data_.SetPosition(0);
    data_.WriteBoolean(value);
}

void TVODContainedValue::SetRawSmallInt(int16_t value) {
    data_.SetPosition(0);
    data_.WriteSmallInt(value);
}

void TVODContainedValue::SetRawInteger(int32_t value) {
    data_.SetPosition(0);
    data_.WriteInteger(value);
}

void TVODContainedValue::SetRawBigInt(int64_t value) {
    data_.SetPosition(0);
    data_.WriteInt64(value);
}

// The value is a count of ten-thousandths, so 1.5 is passed as 15000.
void TVODContainedValue::SetRawDecimal(int64_t value) {
    data_.SetPosition(0);
    data_.WriteCurrency(value);
}

void TVODContainedValue::SetRawFloat(double value) {
    data_.SetPosition(0);
    data_.WriteDouble(value);
}

// Adds only what this class has beyond TVODValue, then the heap the stream has reserved, which can
// exceed the data it holds. Fields of a further subclass are not counted.
int64_t TVODContainedValue::GetMemorySize() const {
    return TVODValue::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODContainedValue) - sizeof(TVODValue)) +
           data_.GetHeapCapacity();
}

// Asks GetReferencedValue on every access and keeps nothing, so a reference that is pointed
// elsewhere takes effect at once. It is const yet returns a modifiable value, which lets getters
// and setters share it.
TVODValue& TVODReferenceValue::Target() const {
    TVODValue* target = GetReferencedValue();
    if (target == nullptr)
        throw Exception("The reference value refers to no value");
    return *target;
}
