// Static row values: read and write their column's slot in the row image
// (the layout is drawn in vodrow.h) and keep string and large-object
// contents in a stream of their own while they are used.

#include <algorithm>
#include <cstring>

#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodrow.h"

namespace {

constexpr int32_t kLengthPrefix = 2;
constexpr int32_t kBlobReferenceSize = 8;

// Bytes of the column's storage after its null flag. Every slot access asks
// for it, so the type is read once rather than through each Is...() helper.
int32_t StorageSize(const TVODColumnDef& column) {
    int32_t type = column.GetDataType();
    if (type == kDataTypeBlob)
        return kBlobReferenceSize;
    if (type == kDataTypeChar || type == kDataTypeByte)
        return column.GetLength() + (column.GetSubType() == kSubTypeVariable ? kLengthPrefix : 0);
    return GetDataTypeStorageSize(type, 0);
}

}  // namespace

namespace vodrow_static {
[[noreturn, gnu::cold]] void RaiseOutsideRowImage(const std::string& column);
}  // namespace vodrow_static

// ---- the large-object stream ---------------------------------------------------------

void TVODStaticRowValueBlobMemoryStream::Notify() {
    if (Loading)
        return;
    value_->MarkModified();
    value_->SetNull(false);
}

void TVODStaticRowValueBlobMemoryStream::SetSize(int64_t size) {
    TVODMemoryStream::SetSize(size);
    Notify();
}

int32_t TVODStaticRowValueBlobMemoryStream::WriteDataFromBytes(const TVODBytes& bytes,
                                                               int32_t offset, int32_t count) {
    int32_t written = TVODMemoryStream::WriteDataFromBytes(bytes, offset, count);
    Notify();
    return written;
}

int32_t TVODStaticRowValueBlobMemoryStream::WriteData(const void* buffer, int32_t count) {
    int32_t written = TVODMemoryStream::WriteData(buffer, count);
    Notify();
    return written;
}

void TVODStaticRowValueBlobMemoryStream::SetSizeQuietly(int64_t size) {
    TVODMemoryStream::SetSize(size);
}

// ---- slot access ------------------------------------------------------------------------

namespace {

// A stored column's slot in an image, checked as TVODStaticRowValue::Slot
// checks it.
const uint8_t* ImageSlot(const TVODMemoryStream& image, const TVODColumnDef& column) {
    const int32_t offset = column.GetRowOffset();
    if (offset < kRowImageHeaderSize || static_cast<int64_t>(offset) + 1 + StorageSize(column) >
                                            image.TVODMemoryStream::GetSize()) [[unlikely]]
        vodrow_static::RaiseOutsideRowImage(column.GetName());
    return image.Memory() + offset;
}

}  // namespace

bool RowImageIsNull(const TVODMemoryStream& image, const TVODColumnDef& column) {
    return ImageSlot(image, column)[0] == 0;
}

int32_t RowImageBlobBlock(const TVODMemoryStream& image, const TVODColumnDef& column) {
    if (column.IsComputed() || !column.IsLargeObject())
        return 0;
    int32_t block;
    std::memcpy(&block, ImageSlot(image, column) + 1, sizeof(block));
    return block;
}

// A row list makes a value for each column of each row it reads: the type
// and subtype the base read from the column are used here again rather
// than asked of the column once more per attribute.
TVODStaticRowValue::TVODStaticRowValue(TVODRowValues* rowValues, const TVODColumnDef* column)
    : TVODRowValue(rowValues, column),
      slotOffset_(column->GetRowOffset()),
      declaredLength_(column->GetLength()),
      variableString_(SubType() == kSubTypeVariable) {
    const int32_t type = DataType();
    const bool string = type == kDataTypeChar || type == kDataTypeByte;
    streamed_ = string || type == kDataTypeBlob;
    int32_t storage;
    if (type == kDataTypeBlob)
        storage = kBlobReferenceSize;
    else if (string)
        storage = declaredLength_ + (variableString_ ? kLengthPrefix : 0);
    else
        storage = GetDataTypeStorageSize(type, 0);
    slotEnd_ = static_cast<int64_t>(slotOffset_) + 1 + storage;
}

TVODStaticRowValue::~TVODStaticRowValue() = default;

TVODStaticRowValueBlobMemoryStream& TVODStaticRowValue::BlobStream() {
    // Made at the first load: most string values of a row are read from
    // the row image and never need a copy of their characters.
    if (!blobStream_)
        blobStream_ = std::make_unique<TVODStaticRowValueBlobMemoryStream>(this);
    return *blobStream_;
}

namespace vodrow_static {
[[noreturn, gnu::cold]] void RaiseOutsideRowImage(const std::string& column) {
    throw Exception("The column " + column + " lies outside the row image");
}
}  // namespace vodrow_static

// Every read and write of a value passes here, several times a value: the
// check is inlined into each, the error kept out of the way.
inline uint8_t* TVODStaticRowValue::Slot() const {
    TVODMemoryStream* image = RowValues()->RowImage();
    // The row image is a plain memory stream: its size is read without a
    // virtual call.
    if (image == nullptr || slotOffset_ < kRowImageHeaderSize ||
        slotEnd_ > image->TVODMemoryStream::GetSize()) [[unlikely]]
        vodrow_static::RaiseOutsideRowImage(Column().GetName());
    return image->Memory() + slotOffset_;
}

const uint8_t* TVODStaticRowValue::StringData(int32_t& length) const {
    const uint8_t* slot = Slot();
    int32_t declared = declaredLength_;
    // Only asked of string columns.
    if (!variableString_) {
        length = declared;
        return slot + 1;
    }
    uint16_t stored;
    std::memcpy(&stored, slot + 1, kLengthPrefix);
    // A damaged file may promise more than the slot holds.
    length = std::min<int32_t>(stored, declared);
    return slot + 1 + kLengthPrefix;
}

void TVODStaticRowValue::WriteString(const void* data, int32_t length, uint8_t pad) {
    uint8_t* slot = Slot();
    int32_t declared = declaredLength_;
    int32_t count = std::min(length, declared);
    if (variableString_) {
        uint16_t stored = static_cast<uint16_t>(count);
        std::memcpy(slot + 1, &stored, kLengthPrefix);
        if (count > 0)
            std::memcpy(slot + 1 + kLengthPrefix, data, count);
    } else {
        if (count > 0)
            std::memcpy(slot + 1, data, count);
        std::fill(slot + 1 + count, slot + 1 + declared, pad);
    }
}

template <class T>
T TVODStaticRowValue::ReadScalar() const {
    T value{};
    std::memcpy(&value, Slot() + 1, sizeof(T));
    return value;
}

template <class T>
void TVODStaticRowValue::WriteScalar(T value) {
    std::memcpy(Slot() + 1, &value, sizeof(T));
    MarkModified();
}

bool TVODStaticRowValue::IsNull() const {
    return Slot()[0] == 0;
}

void TVODStaticRowValue::SetRawNull(bool flag) {
    Slot()[0] = flag ? 0 : 1;
    MarkModified();
}

int32_t TVODStaticRowValue::GetLength() const {
    if (Column().IsLargeObject()) {
        EnsureLoaded();
        return static_cast<int32_t>(blobStream_->GetSize());
    }
    if (!Column().IsString())
        return 0;
    int32_t length;
    StringData(length);
    return length;
}

int32_t TVODStaticRowValue::GetDataSize() const {
    if (Column().IsLargeObject()) {
        EnsureLoaded();
        return static_cast<int32_t>(blobStream_->GetSize());
    }
    return StorageSize(Column());
}

void TVODStaticRowValue::GetRawString(std::string& text) const {
    int32_t length;
    const char* data = GetRawStringBuffer(length);
    text.assign(data, length);
}

const char* TVODStaticRowValue::GetRawStringBuffer(int32_t& length) const {
    const uint8_t* data = GetRawBytesBuffer(length);
    return reinterpret_cast<const char*>(data);
}

void TVODStaticRowValue::GetRawBytes(TVODBytes& bytes) const {
    int32_t length;
    const uint8_t* data = GetRawBytesBuffer(length);
    bytes.assign(data, data + length);
}

const uint8_t* TVODStaticRowValue::GetRawBytesBuffer(int32_t& length) const {
    static const uint8_t kEmpty[1] = {0};
    int32_t type = Column().GetDataType();
    if (type == kDataTypeBlob) {
        EnsureLoaded();
        length = static_cast<int32_t>(blobStream_->GetSize());
        return length > 0 ? blobStream_->Memory() : kEmpty;
    }
    if (type != kDataTypeChar && type != kDataTypeByte) {
        length = 0;
        return kEmpty;
    }
    return StringData(length);
}

bool TVODStaticRowValue::GetRawBoolean() const {
    return ReadScalar<uint8_t>() != 0;
}
int16_t TVODStaticRowValue::GetRawSmallInt() const {
    return ReadScalar<int16_t>();
}
int32_t TVODStaticRowValue::GetRawInteger() const {
    return ReadScalar<int32_t>();
}
int64_t TVODStaticRowValue::GetRawBigInt() const {
    return ReadScalar<int64_t>();
}
int64_t TVODStaticRowValue::GetRawDecimal() const {
    return ReadScalar<int64_t>();
}
double TVODStaticRowValue::GetRawFloat() const {
    return ReadScalar<double>();
}

void TVODStaticRowValue::SetRawBoolean(bool value) {
    WriteScalar<uint8_t>(value ? 1 : 0);
}
void TVODStaticRowValue::SetRawSmallInt(int16_t value) {
    WriteScalar(value);
}
void TVODStaticRowValue::SetRawInteger(int32_t value) {
    WriteScalar(value);
}
void TVODStaticRowValue::SetRawBigInt(int64_t value) {
    WriteScalar(value);
}
void TVODStaticRowValue::SetRawDecimal(int64_t value) {
    WriteScalar(value);
}
void TVODStaticRowValue::SetRawFloat(double value) {
    WriteScalar(value);
}

void TVODStaticRowValue::WriteLargeObject(const void* data, int32_t length) {
    LoadBlob();
    blobStream_->SetSize(length);
    blobStream_->SetPosition(0);
    blobStream_->WriteData(data, length);
    SetBlobSize(length);
}

void TVODStaticRowValue::SetRawString(const std::string& text) {
    int32_t length = static_cast<int32_t>(text.size());
    if (Column().IsLargeObject()) {
        WriteLargeObject(text.data(), length);
    } else if (Column().IsVariableString()) {
        int32_t meaningful = length;
        while (meaningful > 0 && text[meaningful - 1] == ' ')
            --meaningful;
        if (RowValues()->TruncationErrors && meaningful > Column().GetLength())
            RaiseTruncationError(text, true);
        WriteString(text.data(), length, ' ');
        DropLoadedString();
    } else {
        WriteString(text.data(), length, ' ');
        DropLoadedString();
    }
    MarkModified();
}

void TVODStaticRowValue::SetRawBytes(const TVODBytes& bytes) {
    int32_t length = static_cast<int32_t>(bytes.size());
    if (Column().IsLargeObject()) {
        LoadBlob();
        blobStream_->SetSize(length);
        blobStream_->SetPosition(0);
        blobStream_->WriteData(bytes.data(), length);
        SetBlobSize(length);
    } else if (Column().IsVariableString()) {
        if (RowValues()->TruncationErrors && length > Column().GetLength())
            RaiseTruncationError(BytesToHexText(bytes), true);
        WriteString(bytes.data(), length, 0);
        DropLoadedString();
    } else {
        WriteString(bytes.data(), length, 0);
        DropLoadedString();
    }
    MarkModified();
}

void TVODStaticRowValue::SetRawBlob(TVODStream* source, int64_t size) {
    if (!streamed_)
        return;
    LoadBlob();
    blobStream_->SetSize(size);
    if (source && size > 0) {
        blobStream_->SetPosition(0);
        blobStream_->ReadFromStream(*source, static_cast<int32_t>(size));
        blobStream_->SetPosition(0);
        // Reading into the stream does not pass through its writers.
        MarkModified();
    }
    if (Column().IsLargeObject())
        SetBlobSize(static_cast<int32_t>(size));
}

TVODMemoryStream* TVODStaticRowValue::GetRawBlob() const {
    EnsureLoaded();
    return blobStream_.get();
}

TVODMemoryStream* TVODStaticRowValue::GetBlobStream() {
    LoadBlob();
    return blobStream_.get();
}

void TVODStaticRowValue::Assign(const TVODValue& source) {
    // A character large object is copied from the source's contents in
    // place into this value's stream: the general copy would pass them
    // through a text of its own first (one more copy of the whole object,
    // and the scratch that holds it made for a value that is new to each
    // row a result copies).
    if (DataType() == kDataTypeBlob && SubType() == kSubTypeCLOB &&
        source.DataType() == kDataTypeBlob && &source != this) {
        const bool null = source.IsNull();
        SetNull(null);
        if (!null) {
            int32_t length = 0;
            const char* chars = source.GetRawStringBuffer(length);
            // Contents that are this value's own (a reference back to it)
            // are already in place: only the size is written.
            if (blobStream_ != nullptr && length > 0 &&
                reinterpret_cast<const uint8_t*>(chars) == blobStream_->Memory())
                SetBlobSize(length);
            else
                WriteLargeObject(chars, length);
        }
        MarkModified();
        return;
    }
    TVODValue::Assign(source);
    MarkModified();
}

int32_t TVODStaticRowValue::GetBlobBlock() const {
    return Column().IsLargeObject() ? ReadScalar<int32_t>() : 0;
}

void TVODStaticRowValue::SetBlobBlock(int32_t block) {
    if (Column().IsLargeObject())
        std::memcpy(Slot() + 1, &block, 4);
}

int32_t TVODStaticRowValue::GetBlobSize() const {
    if (!Column().IsLargeObject())
        return 0;
    int32_t size;
    std::memcpy(&size, Slot() + 5, 4);
    return size;
}

void TVODStaticRowValue::SetBlobSize(int32_t size) {
    if (Column().IsLargeObject())
        std::memcpy(Slot() + 5, &size, 4);
}

// ---- contents --------------------------------------------------------------------------

void TVODStaticRowValue::EnsureLoaded() const {
    // Loading fills the value's own stream; the row itself does not change.
    const_cast<TVODStaticRowValue*>(this)->LoadBlob();
}

void TVODStaticRowValue::LoadBlob() {
    if (holdsCopy_ || !streamed_)
        return;
    TVODStaticRowValueBlobMemoryStream& stream = BlobStream();
    const uint8_t* slot = Slot();
    if (Column().IsString()) {
        int32_t length = 0;
        const uint8_t* data = StringData(length);
        if (slot[0] == 1) {
            stream.SetSizeQuietly(length);
            if (length > 0)
                std::memcpy(stream.Memory(), data, length);
        } else {
            stream.SetSizeQuietly(0);
        }
    } else {
        ReadChainInto(stream);
    }
    HoldCopy();
    stream.SetPosition(0);
}

void TVODStaticRowValue::ReadChainInto(TVODStaticRowValueBlobMemoryStream& stream) {
    stream.Loading = true;
    struct EndLoading {
        TVODStaticRowValueBlobMemoryStream& stream;
        ~EndLoading() { stream.Loading = false; }
    } endLoading{stream};
    int32_t block = GetBlobBlock();
    int32_t size = GetBlobSize();
    if (Slot()[0] == 1 && block > 0 && size > 0) {
        // The read sizes the stream to what the chain holds.
        RowValues()->ReadBlob(block, stream, Column().GetCompressionLevel() > 0);
    } else {
        stream.SetSize(0);
    }
}

bool TVODStaticRowValue::CopyContentsUnkept(std::string& text) {
    if (holdsCopy_ || IsModified() || !Column().IsLargeObject() || Column().GetID() <= 0)
        return false;
    // The chain passes through the value's own stream, emptied again
    // whatever the read does, as ReleaseBlob empties it.
    TVODStaticRowValueBlobMemoryStream& stream = BlobStream();
    struct EmptyAfter {
        TVODStaticRowValueBlobMemoryStream& stream;
        ~EmptyAfter() { stream.SetSizeQuietly(0); }
    } emptyAfter{stream};
    ReadChainInto(stream);
    // Built anew rather than assigned: the text is mostly empty before.
    const auto* chars = reinterpret_cast<const char*>(stream.Memory());
    text = stream.GetSize() > 0 ? std::string(chars, static_cast<size_t>(stream.GetSize()))
                                : std::string();
    return true;
}

void TVODStaticRowValue::SaveBlob(int32_t target) {
    if (!Column().IsLargeObject() || !holdsCopy_ || !IsModified())
        return;
    int32_t block = GetBlobBlock();
    int32_t size = 0;
    RowValues()->WriteBlob(target, block, size, Column().GetCompressionLevel(), *blobStream_);
    SetBlobBlock(block);
    SetBlobSize(size);
}

void TVODStaticRowValue::DropLoadedString() {
    // The copy of a string's characters no longer matches the row.
    if (!holdsCopy_)
        return;
    holdsCopy_ = false;
    blobStream_->SetSizeQuietly(0);
}

void TVODStaticRowValue::ReleaseBlob() {
    if (!holdsCopy_ || IsModified() || Column().GetID() <= 0)
        return;
    holdsCopy_ = false;
    blobStream_->SetSizeQuietly(0);
}

void TVODStaticRowValue::LoadBlobFromStream(TVODStream& source, int32_t size) {
    if (!streamed_)
        return;
    TVODStaticRowValueBlobMemoryStream& stream = BlobStream();
    stream.SetSizeQuietly(size);
    if (size > 0)
        source.ReadData(stream.Memory(), size);
    stream.SetPosition(0);
    HoldCopy();
}

// ---- whole values ----------------------------------------------------------------------

void TVODStaticRowValue::PutNull() {
    uint8_t* slot = Slot();
    if (slot[0] == 0)
        return;
    slot[0] = 0;
    MarkModified();
}

bool TVODStaticRowValue::PutFixed(const void* data, size_t size) {
    if (streamed_ || static_cast<int64_t>(size) != slotEnd_ - slotOffset_ - 1)
        return false;
    uint8_t* slot = Slot();
    if (slot[0] == 0)
        slot[0] = 1;
    // Copies of the sizes a fixed type has are a move each, not a call.
    switch (size) {
        case 8:
            std::memcpy(slot + 1, data, 8);
            break;
        case 4:
            std::memcpy(slot + 1, data, 4);
            break;
        case 2:
            std::memcpy(slot + 1, data, 2);
            break;
        default:
            std::memcpy(slot + 1, data, size);
            break;
    }
    MarkModified();
    return true;
}

bool TVODStaticRowValue::PutChars(const void* data, int32_t length) {
    const int32_t type = DataType();
    if (!streamed_ || (type != kDataTypeChar && type != kDataTypeByte) || length < 0 ||
        length > declaredLength_)
        return false;
    uint8_t* slot = Slot();
    if (slot[0] == 0)
        slot[0] = 1;
    WriteString(data, length, type == kDataTypeChar ? ' ' : 0);
    DropLoadedString();
    MarkModified();
    return true;
}

bool TVODStaticRowValue::PutLargeObject(const void* data, int32_t length) {
    if (!streamed_ || DataType() != kDataTypeBlob || length < 0)
        return false;
    uint8_t* slot = Slot();
    if (slot[0] == 0)
        slot[0] = 1;
    // The whole contents are replaced: what the slot's chain holds is
    // never read.
    TVODStaticRowValueBlobMemoryStream& stream = BlobStream();
    stream.SetSizeQuietly(length);
    if (length > 0)
        std::memcpy(stream.Memory(), data, static_cast<size_t>(length));
    stream.SetPosition(0);
    HoldCopy();
    std::memcpy(slot + 5, &length, 4);
    MarkModified();
    return true;
}

const uint8_t* TVODStaticRowValue::RawData(int32_t& length) const {
    const uint8_t* slot = Slot();
    if (slot[0] == 0) {
        length = 0;
        return nullptr;
    }
    if (streamed_)
        return DataType() == kDataTypeBlob ? TVODStaticRowValue::GetRawBytesBuffer(length)
                                           : StringData(length);
    length = static_cast<int32_t>(slotEnd_ - slotOffset_ - 1);
    return slot + 1;
}
