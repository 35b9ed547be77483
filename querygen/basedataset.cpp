/*
 * Keeps dataset records in flat byte buffers and translates field values between three forms: the
 * packed slots of a buffer, the platform's field buffers, and the variants and streams handed to
 * the data hooks. GetRecord steps through the data, applies the filter and has LoadBuffer fill a
 * buffer; GetFieldData and SetFieldData then work on whichever buffer GetActiveBuffer picks for
 * the current state. Posting runs the other way, with StoreBuffer writing the slots back between
 * StartWriteRecord and EndWriteRecord. Memo and graphic slots hold pointers to streams owned by
 * the buffer, and TGXBlobStream works on a copy that it stores when destroyed. The offsets rest on
 * the field list, which must not change while buffers exist.
 */
#include "querygen/basedataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/nativeforms.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/recordbuffer.h"

VOD_IMPLEMENT_CLASS(TGXBlobStream)
VOD_IMPLEMENT_CLASS(TGXBaseDataset)

namespace {

namespace rb = recordbuffer;

// Blob streams and bookmark blocks are stored in the buffer as raw pointers, so the layout depends
// on the pointer width.
constexpr int32_t kPointerSize = static_cast<int32_t>(sizeof(void*));
// Record id, bookmark pointer, bookmark flag.
constexpr int32_t kFlagsOffset = 4 + kPointerSize + 1;
// Lower bound for the number of flag bytes, whatever the field count. With 8-byte pointers the
// flags start at 13, so 10 fields give an info block of 13 + 67 = 80 bytes and 70 fields give 13 +
// 70 = 83.
constexpr int32_t kMinFlagCount = 67;

bool IsTextType(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftGuid;
}

// Slots of these types hold an owning TMemoryStream pointer rather than a value. Code that zeroes
// or copies slots has to treat them apart, or a stream is lost or shared.
bool IsBlobSlot(TFieldType type) {
    return type == ftMemo || type == ftGraphic;
}

// Calculated and lookup fields are neither read from nor written to the data; their values live in
// the area behind the info block.
bool IsDataField(const TField* field) {
    return field->FieldKind() != fkCalculated && field->FieldKind() != fkLookup;
}

// Slots are packed without padding, so a 4-byte integer after an 11-byte text slot starts at
// offset 11. Copying the bytes avoids the misaligned access that a pointer cast would make.
template <typename T>
T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T>
void Put(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

// Text cut to the field's size, zero-terminated.
void PutText(uint8_t* p, const std::string& text, int32_t size) {
    // A negative size counts as zero here, because cast to size_t it would become huge and switch
    // the cut off. With size 5, "keyboard" is stored as "keybo" plus the terminator, which fills
    // the 6-byte slot exactly.
    const size_t length = std::min(text.size(), static_cast<size_t>(std::max(size, 0)));
    rb::WriteText(p, text.data(), static_cast<int32_t>(length));
}

std::string LoadText(const uint8_t* p, int32_t size) {
    return size > 0 ? rb::ReadText(p, size) : std::string();
}

}  // namespace

// Bytes a field takes in the record. Text needs one more than its size for the terminator; a type
// not listed takes none, so the next field begins at the same offset. The widths must agree with
// the Load and Put types used by LoadBuffer, StoreBuffer, GetFieldData and SetFieldData.
int32_t GXSlotSize(TFieldType Type, int32_t Size) {
    switch (Type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return Size + 1;
        case ftBoolean:
            return 2;
        case ftSmallint:
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            return 4;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDateTime:
            return 8;
        case ftMemo:
        case ftGraphic:
            return kPointerSize;
        default:
            return 0;
    }
}

// ---- blob stream --------------------------------------------------------------

TGXBlobStream::TGXBlobStream(TField* Field, TBlobStreamMode Mode)
    : field_(Field), mode_(Mode), dataSet_(dynamic_cast<TGXBaseDataset*>(Field->DataSet())) {
    if (dataSet_ == nullptr) {
        throw EDatabaseError("Blob stream needs a field of a record-buffer dataset");
    }
    // Opening for writing counts as a change by itself, so a stream opened with bmWrite and closed
    // without a single Write still stores empty contents.
    modified_ = Mode == bmWrite || Mode == bmReadWrite;
    // A stream opened for writing starts empty: it replaces the contents,
    // so a shorter new text never leaves the tail of the old one behind.
    if (Mode == bmWrite) {
        return;
    }
    // With no active record the stream simply stays empty.
    TRecordBuffer buffer = dataSet_->GetActiveBuffer();
    if (buffer != nullptr) {
        Clear();
        TMemoryStream* source = dataSet_->BlobStreamOf(buffer, field_);
        // Loading is no write: the base class's Write keeps the modified
        // flag as the mode set it, so a mere read announces no change.
        if (source != nullptr && source->Size() > 0) {
            TMemoryStream::Write(source->Memory(), source->Size());
        }
        *dataSet_->NotNullFlag(buffer, field_) = 1;
    }
    // The copy above left the position at the end; readers expect to start at the first byte.
    SetPosition(0);
}

// Stores the contents back into the record. The buffer is looked up afresh instead of being
// remembered from the constructor, so the stream has to be destroyed while the dataset still
// exists and the same record is active.
TGXBlobStream::~TGXBlobStream() {
    if (!modified_) {
        return;
    }
    TRecordBuffer buffer = dataSet_->GetActiveBuffer();
    if (buffer != nullptr) {
        TMemoryStream* target = dataSet_->BlobStreamOf(buffer, field_);
        if (target != nullptr) {
            // The record's own stream is refilled rather than replaced, so the pointer in the
            // slot, and any copy of that pointer, stays valid.
            target->Clear();
            if (Size() > 0) {
                target->WriteBuffer(Memory(), Size());
            }
            target->SetPosition(0);
            *dataSet_->NotNullFlag(buffer, field_) = 1;
            // The record changed like any field write, so a pending edit
            // that touched only this field is posted, not cancelled.
            const TDataSetState state = dataSet_->State();
            if (state == dsEdit || state == dsInsert) {
                try {
                    dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
                } catch (...) {
                    // A destructor must not throw; the contents are stored.
                }
            }
        }
    }
    modified_ = false;
}

int64_t TGXBlobStream::Write(const void* Buffer, int64_t Count) {
    // Set whatever the mode, so writing to a stream opened with bmRead also stores it back on
    // destruction.
    modified_ = true;
    return TMemoryStream::Write(Buffer, Count);
}

// ---- dataset ------------------------------------------------------------------

TGXBaseDataset::TGXBaseDataset(TComponent* AOwner) : TDataSet(AOwner) {}

TGXBaseDataset::~TGXBaseDataset() = default;

// Rebuilds the slot offsets from the field list. The result is kept only while the dataset is
// open; when closed, each call computes it again, since the fields may still change. A text field
// of size 10, an integer, a boolean and a memo get the offsets 0, 11, 15 and 17, 25 bytes in total
// with 8-byte pointers.
void TGXBaseDataset::ComputeLayout() {
    if (open_ && fieldDataSize_ >= 0) {
        return;
    }
    slotOffsets_.clear();
    int32_t offset = 0;
    for (int32_t i = 0; i < FieldCount(); ++i) {
        TField* field = Fields()->Fields(i);
        // Calculated fields get an entry too, though their values are kept elsewhere, because the
        // offsets are looked up by Field->Index() and must not shift.
        slotOffsets_.push_back(offset);
        offset += GXSlotSize(field->DataType(), field->Size());
    }
    fieldDataSize_ = offset;
}

int32_t TGXBaseDataset::GetFieldDataSize() {
    ComputeLayout();
    return fieldDataSize_;
}

int32_t TGXBaseDataset::GetFieldBufferOffset(TField* Field) {
    ComputeLayout();
    return slotOffsets_.at(static_cast<size_t>(Field->Index()));
}

int32_t TGXBaseDataset::InfoOffset() {
    return GetFieldDataSize();
}

int32_t TGXBaseDataset::InfoSize() {
    return kFlagsOffset + std::max(kMinFlagCount, FieldCount());
}

// The buffer consists of the field slots, the info block and the calculated fields, in that order.
// GetFieldDataSize() + InfoSize() is therefore where the calculated area starts.
int32_t TGXBaseDataset::GetRecordSize() {
    return GetFieldDataSize() + InfoSize() + CalcFieldsSize();
}

// One byte per field, indexed like the slots: 1 for a value, 0 for null. With 25 bytes of field
// data and 8-byte pointers, the flag of field 3 is at 25 + 13 + 3 = 41.
uint8_t* TGXBaseDataset::NotNullFlag(TRecordBuffer Buffer, TField* Field) {
    return Buffer + InfoOffset() + kFlagsOffset + Field->Index();
}

TMemoryStream* TGXBaseDataset::BlobStreamOf(TRecordBuffer Buffer, TField* Field) {
    return Load<TMemoryStream*>(Buffer + GetFieldBufferOffset(Field));
}

// The block is a separate heap array owned by the buffer, null until LoadBuffer or SetBookmarkData
// first needs it.
uint8_t* TGXBaseDataset::BookmarkBlock(TRecordBuffer Buffer) {
    return Load<uint8_t*>(Buffer + InfoOffset() + 4);
}

void TGXBaseDataset::SetBookmarkBlock(TRecordBuffer Buffer, uint8_t* Block) {
    Put(Buffer + InfoOffset() + 4, Block);
}

int32_t TGXBaseDataset::RecordIdOf(TRecordBuffer Buffer) {
    return Load<int32_t>(Buffer + InfoOffset());
}

void TGXBaseDataset::DropOldValues() {
    oldValues_.reset();
}

// ---- buffers ------------------------------------------------------------------

TRecordBuffer TGXBaseDataset::AllocRecordBuffer() {
    // The trailing parentheses zero the memory, so a new buffer starts with null pointers, record
    // id 0 and cleared flags. ReleaseBuffer and LoadBuffer rely on that when they test or delete
    // the pointers.
    auto* buffer = new uint8_t[static_cast<size_t>(GetRecordSize())]();
    CreateBlobStreams(buffer);
    return buffer;
}

void TGXBaseDataset::FreeRecordBuffer(TRecordBuffer& Buffer) {
    if (Buffer == nullptr) {
        return;
    }
    ReleaseBuffer(Buffer);
    delete[] Buffer;
    Buffer = nullptr;
}

void TGXBaseDataset::InternalInitRecord(TRecordBuffer Buffer) {
    // The owned streams and bookmark block must go before the memset, which would otherwise
    // overwrite the last pointers to them.
    ReleaseBuffer(Buffer);
    std::memset(Buffer, 0, static_cast<size_t>(GetRecordSize()));
    CreateBlobStreams(Buffer);
}

void TGXBaseDataset::CreateBlobStreams(TRecordBuffer Buffer) {
    for (TField* field : Fields()->Items()) {
        if (!IsBlobSlot(field->DataType()) || !IsDataField(field)) {
            continue;
        }
        // Display text never changes a memo; only blob streams do.
        if (!field->OnSetText) {
            // Runs for each buffer created, but a handler that is already assigned is kept.
            field->OnSetText = [](TField*, const std::string&) {};
        }
        Put(Buffer + GetFieldBufferOffset(field), new TMemoryStream());
    }
}

void TGXBaseDataset::FreeBlobStreams(TRecordBuffer Buffer) {
    for (TField* field : Fields()->Items()) {
        if (!IsBlobSlot(field->DataType()) || !IsDataField(field)) {
            continue;
        }
        uint8_t* slot = Buffer + GetFieldBufferOffset(field);
        delete Load<TMemoryStream*>(slot);
        Put<TMemoryStream*>(slot, nullptr);
    }
}

// Gives up what the buffer owns but not the buffer itself. Slots are found through the current
// layout, so the fields must be the same as when the buffer was allocated. The pointers are nulled
// afterwards, so a later release does not delete them twice.
void TGXBaseDataset::ReleaseBuffer(TRecordBuffer Buffer) {
    FreeBlobStreams(Buffer);
    ReleaseRecordId(RecordIdOf(Buffer));
    delete[] BookmarkBlock(Buffer);
    SetBookmarkBlock(Buffer, nullptr);
}

void TGXBaseDataset::ClearCalcFields(TRecordBuffer Buffer) {
    // Each calculated value is preceded by a byte that tells whether it is set, so zeroing the
    // area makes these fields null.
    std::memset(Buffer + GetFieldDataSize() + InfoSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

// Chooses the record that field access works on, by dataset state. The result is null for an empty
// dataset in browse mode, for old values when no edit has taken a snapshot, and for states not
// listed; callers have to test it.
TRecordBuffer TGXBaseDataset::GetActiveBuffer() {
    switch (State()) {
        case dsBrowse:
            return Bof() && Eof() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
        case dsNewValue:
        case dsCurValue:
        case dsBlockRead:
            return ActiveBuffer();
        case dsFilter:
            return TempBuffer();
        case dsCalcFields:
            return CalcBuffer();
        case dsOldValue:
            return oldValues_.get();
        default:
            return nullptr;
    }
}

// ---- loading and storing records ----------------------------------------------

void TGXBaseDataset::LoadBuffer(TRecordBuffer Buffer) {
    uint8_t* info = Buffer + InfoOffset();
    Put<int32_t>(info, GetCurrentRecordId());
    info[4 + kPointerSize] = static_cast<uint8_t>(bfCurrent);
    if (State() == dsInsert) {
        SetBookmarkBlock(Buffer, nullptr);
    } else if (const int32_t size = GetBookmarkDataSize(); size > 0) {
        if (BookmarkBlock(Buffer) == nullptr) {
            SetBookmarkBlock(Buffer, new uint8_t[static_cast<size_t>(size)]());
        }
        FillBookmarkData(RecordIdOf(Buffer), BookmarkBlock(Buffer));
    }
    StartReadRecord();
    for (TField* field : Fields()->Items()) {
        if (!IsDataField(field)) {
            continue;
        }
        const TFieldType type = field->DataType();
        uint8_t* slot = Buffer + GetFieldBufferOffset(field);
        uint8_t* flag = NotNullFlag(Buffer, field);
        if (IsBlobSlot(type)) {
            *flag = 1;
            TMemoryStream* stream = Load<TMemoryStream*>(slot);
            if (stream != nullptr) {
                // Buffers are reused for other records, so the previous contents are dropped
                // before the hook fills the stream.
                stream->Clear();
                stream->SetPosition(0);
                ReadBlobField(field, *stream);
            }
            continue;
        }
        Variant value;
        ReadFieldValue(field, value);
        const bool isNull = value.IsNull() || value.IsEmpty();
        // Null text is not flagged as null but stored as an empty string with its flag set.
        // Whether that counts as null is decided later in GetFieldData by emptyStringIsNull_. Null
        // numbers, dates and booleans get a zeroed slot and a cleared flag.
        if (isNull && !IsTextType(type)) {
            *flag = 0;
            std::memset(slot, 0, static_cast<size_t>(GXSlotSize(type, field->Size())));
            continue;
        }
        *flag = 1;
        switch (type) {
            case ftString:
            case ftFixedChar:
            case ftGuid:
                PutText(slot, isNull ? std::string() : VarToStr(value), field->Size());
                break;
            case ftSmallint:
            case ftInteger:
            case ftAutoInc:
            case ftDate:
            case ftTime:
                Put<int32_t>(slot, value.AsInteger());
                break;
            case ftBoolean:
                Put<int16_t>(slot, value.AsBoolean() ? 1 : 0);
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                Put<double>(slot, value.AsDouble());
                break;
            case ftDateTime:
                Put<double>(slot, value.AsDateTime());
                break;
            default:
                break;
        }
    }
    EndReadRecord();
}

// Counterpart of LoadBuffer: turns slots back into variants and passes them to the write hooks. It
// expects StartWriteRecord to have been called, and a type without a case is skipped rather than
// written as null.
void TGXBaseDataset::StoreBuffer(TRecordBuffer Buffer) {
    for (TField* field : Fields()->Items()) {
        if (!IsDataField(field)) {
            continue;
        }
        const TFieldType type = field->DataType();
        const uint8_t* slot = Buffer + GetFieldBufferOffset(field);
        if (IsBlobSlot(type)) {
            TMemoryStream* stream = Load<TMemoryStream*>(slot);
            if (stream != nullptr) {
                // Earlier reads may have left the position at the end, so the hook is given the
                // stream from its start.
                stream->SetPosition(0);
                WriteBlobField(field, *stream);
            }
            continue;
        }
        if (*NotNullFlag(Buffer, field) == 0) {
            WriteFieldValue(field, Variant::Null());
            continue;
        }
        Variant value;
        switch (type) {
            case ftString:
            case ftFixedChar:
            case ftGuid:
                value = Variant(LoadText(slot, field->Size()));
                break;
            case ftSmallint:
            case ftInteger:
            case ftAutoInc:
            case ftDate:
            case ftTime:
                value = Variant(Load<int32_t>(slot));
                break;
            case ftBoolean:
                value = Variant(Load<int16_t>(slot) != 0);
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                value = Variant(Load<double>(slot));
                break;
            case ftDateTime:
                value = Variant::FromDateTime(Load<double>(slot));
                break;
            default:
                continue;
        }
        WriteFieldValue(field, value);
    }
}

// ---- opening, fetching, moving ------------------------------------------------

void TGXBaseDataset::InternalOpen() {
    // Data that cannot be opened leaves the dataset closed: the silent
    // abort unwinds the platform's opening, which then closes again.
    if (!OpenData()) {
        Abort();
    }
    // From here the order matters: field definitions come from the opened data, default fields are
    // created from the definitions, and the layout needs the finished, bound field list.
    SetBookmarkSize(GetBookmarkDataSize());
    InternalInitFieldDefs();
    if (DefaultFields()) {
        CreateFields();
    }
    BindFields(true);
    open_ = true;
    // Discards a layout computed while the dataset was closed; with open_ already set,
    // ComputeLayout would otherwise keep it.
    fieldDataSize_ = -1;
    ComputeLayout();
}

void TGXBaseDataset::InternalClose() {
    DropOldValues();
    BindFields(false);
    if (DefaultFields()) {
        DestroyFields();
    }
    // When OpenData refused, open_ was never set, so CloseData is not called for data that did not
    // open.
    if (open_) {
        CloseData();
    }
    open_ = false;
    fieldDataSize_ = -1;
}

void TGXBaseDataset::InternalInitFieldDefs() {
    DefineFieldDefs();
}

// Loads the candidate into the temporary buffer and asks the filter handler about it. The dsFilter
// state makes GetActiveBuffer return that buffer, so fields read in the handler show the candidate
// and not the displayed record. The old state is restored on an exception too, or field access
// would stay on the wrong buffer.
bool TGXBaseDataset::FilterHook() {
    if (!OnFilterRecord) {
        return true;
    }
    const TDataSetState old = SetTempState(dsFilter);
    bool accept = true;
    try {
        LoadBuffer(TempBuffer());
        accept = DoFilterRecord();
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
    return accept;
}

// Steps until a record passes the filter or the data reports an end or an error. A rejected record
// is followed by another step in the same direction. If record 5 is asked for with gmCurrent and
// rejected, the search goes on with gmNext at the record after it. Buffer is filled only for an
// accepted record.
TGetResult TGXBaseDataset::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    TGetResult result;
    bool accepted;
    do {
        result = StepRecord(GetMode);
        accepted = true;
        if (result == grOK) {
            if (Filtered() && !FilterHook()) {
                accepted = false;
                // Asking again for the current record would give the same
                // rejected one: look further on instead.
                if (GetMode == gmCurrent) {
                    GetMode = gmNext;
                }
            } else {
                LoadBuffer(Buffer);
                // Has to follow LoadBuffer, since calculations read the data fields just loaded.
                GetCalcFields(Buffer);
            }
        } else if (result == grError && DoCheck) {
            DatabaseError("No Records");
        }
    } while (!accepted && result != grBOF && result != grEOF && result != grError);
    return result;
}

void TGXBaseDataset::InternalSetToRecord(TRecordBuffer Buffer) {
    GotoRecordId(RecordIdOf(Buffer));
}

void TGXBaseDataset::InternalGotoBookmark(const uint8_t* Bookmark) {
    GotoBookmarkData(Bookmark);
}

// ---- bookmarks ----------------------------------------------------------------

void TGXBaseDataset::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
    if (GetBookmarkDataSize() > 0) {
        // Built anew from the record id, not copied from the buffer's bookmark block.
        FillBookmarkData(RecordIdOf(Buffer), Data);
    }
}

void TGXBaseDataset::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
    const int32_t size = GetBookmarkDataSize();
    if (size <= 0) {
        return;
    }
    if (BookmarkBlock(Buffer) == nullptr) {
        SetBookmarkBlock(Buffer, new uint8_t[static_cast<size_t>(size)]());
    }
    std::memcpy(BookmarkBlock(Buffer), Data, static_cast<size_t>(size));
}

TBookmarkFlag TGXBaseDataset::GetBookmarkFlag(TRecordBuffer Buffer) {
    return static_cast<TBookmarkFlag>(Buffer[InfoOffset() + 4 + kPointerSize]);
}

void TGXBaseDataset::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    Buffer[InfoOffset() + 4 + kPointerSize] = static_cast<uint8_t>(Value);
}

bool TGXBaseDataset::BookmarkValid(const TBookmark& Bookmark) {
    // The length is tested before IsBookmarkKnown sees the data, so that hook gets at least
    // GetBookmarkDataSize() bytes, and never fewer than one.
    return open_ && !Bookmark.empty() &&
           Bookmark.size() >= static_cast<size_t>(std::max(GetBookmarkDataSize(), 1)) &&
           IsBookmarkKnown(Bookmark.data());
}

// Orders by the first four bytes read as a signed integer: 7 against 9 gives -1. An empty bookmark
// sorts before a non-empty one, and one shorter than four bytes counts as 0. Comparing instead of
// subtracting avoids overflow.
int32_t TGXBaseDataset::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
    if (A.empty() && B.empty()) {
        return 0;
    }
    if (B.empty()) {
        return 1;
    }
    if (A.empty()) {
        return -1;
    }
    const int32_t a = A.size() >= 4 ? Load<int32_t>(A.data()) : 0;
    const int32_t b = B.size() >= 4 ? Load<int32_t>(B.data()) : 0;
    return a > b ? 1 : (a < b ? -1 : 0);
}

// ---- field data ---------------------------------------------------------------

bool TGXBaseDataset::GetFieldData(TField* Field, void* Buffer) {
    if (!open_) {
        return false;
    }
    TRecordBuffer record = GetActiveBuffer();
    if (record == nullptr) {
        return false;
    }
    const TFieldType type = Field->DataType();
    if (!IsDataField(Field)) {
        const uint8_t* calc = record + GetFieldDataSize() + InfoSize() + Field->Offset();
        if (calc[0] == 0) {
            return false;
        }
        if (Buffer != nullptr) {
            std::memcpy(Buffer, calc + 1, Field->DataSize());
        }
        return true;
    }
    if (*NotNullFlag(record, Field) == 0) {
        return false;
    }
    const uint8_t* slot = record + GetFieldBufferOffset(Field);
    if (Buffer == nullptr) {
        if (emptyStringIsNull_) {
            if (IsTextType(type)) {
                return slot[0] != 0;
            }
            if (IsBlobSlot(type)) {
                TMemoryStream* stream = Load<TMemoryStream*>(slot);
                return stream != nullptr && stream->Size() > 0;
            }
        }
        return true;
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            // Copies the whole slot with its terminator, so the caller needs Size + 1 bytes: 11
            // for a field of size 10.
            std::memcpy(out, slot, static_cast<size_t>(Field->Size()) + 1);
            break;
        case ftSmallint:
            // Small integers take four bytes in the slot but two in the platform's field buffer;
            // SetFieldData widens them again.
            Put<int16_t>(out, static_cast<int16_t>(Load<int32_t>(slot)));
            break;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            std::memcpy(out, slot, 4);
            break;
        case ftBoolean:
            rb::WriteWordBool(out, Load<int16_t>(slot) != 0);
            break;
        case ftFloat:
        case ftCurrency:
            std::memcpy(out, slot, 8);
            break;
        case ftBCD: {
            // The slot keeps a double; the field takes the BCD record at its
            // own scale.
            const double value = Load<double>(slot);
            rb::TBcd bcd;
            if (!rb::CurrencyToBcd(FloatToCurr(value).Scaled, nativeform::BcdPrecision,
                                   Field->Size(), bcd)) {
                throw EConvertError(FormatDbMessage(dbmsg::FieldValueError,
                                                    {FloatToStr(value), Field->DisplayName()}));
            }
            rb::WriteBcd(out, bcd);
            break;
        }
        case ftDateTime:
            // The slot holds a date-time value, while the field buffer carries milliseconds in a
            // double. SetFieldData converts in the opposite direction.
            rb::WriteMillisecondsAsDouble(out, nativeform::DateTimeToMSecs(Load<double>(slot)));
            break;
        default:
            break;
    }
    return true;
}

void TGXBaseDataset::SetFieldData(TField* Field, const void* Buffer) {
    if (!open_) {
        return;
    }
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsCalcFields) {
        DatabaseError("Table is not in edit mode");
    }
    TRecordBuffer record = GetActiveBuffer();
    if (record == nullptr) {
        return;
    }
    const TFieldType type = Field->DataType();
    if (!IsDataField(Field)) {
        uint8_t* calc = record + GetFieldDataSize() + InfoSize() + Field->Offset();
        calc[0] = Buffer != nullptr ? 1 : 0;
        if (Buffer != nullptr) {
            std::memcpy(calc + 1, Buffer, Field->DataSize());
        } else {
            std::memset(calc + 1, 0, Field->DataSize());
        }
    } else {
        uint8_t* slot = record + GetFieldBufferOffset(Field);
        uint8_t* flag = NotNullFlag(record, Field);
        if (Buffer == nullptr) {
            *flag = 0;
            // A blob slot keeps its pointer, because zeroing it would lose the stream the buffer
            // owns.
            if (!IsBlobSlot(type)) {
                std::memset(slot, 0, static_cast<size_t>(GXSlotSize(type, Field->Size())));
            }
        } else {
            // Runs before the flag and slot are touched, so a value rejected by an exception
            // leaves the record as it was.
            Field->Validate(Buffer);
            *flag = 1;
            const auto* in = static_cast<const uint8_t*>(Buffer);
            switch (type) {
                case ftString:
                case ftFixedChar:
                case ftGuid:
                    PutText(slot, LoadText(in, Field->Size()), Field->Size());
                    break;
                case ftSmallint:
                    Put<int32_t>(slot, Load<int16_t>(in));
                    break;
                case ftInteger:
                case ftAutoInc:
                case ftDate:
                case ftTime:
                    std::memcpy(slot, in, 4);
                    break;
                case ftBoolean:
                    Put<int16_t>(slot, rb::ReadWordBool(in) ? 1 : 0);
                    break;
                case ftFloat:
                case ftCurrency:
                    std::memcpy(slot, in, 8);
                    break;
                case ftBCD: {
                    int64_t scaled = 0;
                    if (!rb::BcdToCurrency(rb::ReadBcd(in), scaled)) {
                        throw EConvertError(
                            FormatDbMessage(dbmsg::BcdNotCurrency, {Field->DisplayName()}));
                    }
                    Put<double>(slot, Currency::FromScaled(scaled).ToDouble());
                    break;
                }
                case ftDateTime: {
                    int64_t msecs = 0;
                    if (!rb::ReadMillisecondsFromDouble(in, msecs)) {
                        throw ERangeError("Date-time value out of range");
                    }
                    Put<double>(slot, nativeform::MSecsToDateTime(msecs));
                    break;
                }
                default:
                    break;
            }
        }
    }
    // DataEvent marks the dataset as modified. Computing calculated fields must not do that, or
    // merely browsing would look like an edit.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
    }
}

std::unique_ptr<TStream> TGXBaseDataset::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    return std::make_unique<TGXBlobStream>(Field, Mode);
}

void TGXBaseDataset::DataEvent(TDataEvent Event, intptr_t Info) {
    if ((Event == deFieldChange || Event == deRecordChange) && !Modified()) {
        // Set before the event is passed on, so whoever reacts to it already finds the dataset
        // modified.
        SetModified(true);
    }
    TDataSet::DataEvent(Event, Info);
}

// ---- editing ------------------------------------------------------------------

void TGXBaseDataset::CheckRequiredText() {
    for (TField* field : Fields()->Items()) {
        if (field->Required() && IsDataField(field) && field->AsString().empty()) {
            DatabaseError("Required field: " + field->FieldName() + " is empty");
        }
    }
}

void TGXBaseDataset::Post() {
    // The empty-text test runs before the platform's own null test, so a
    // required field left empty is reported in this dataset's words.
    if (State() == dsEdit || State() == dsInsert) {
        // Brings edits still pending in attached controls into the record first, so the test sees
        // the final values.
        UpdateRecord();
        CheckRequiredText();
    }
    TDataSet::Post();
}

void TGXBaseDataset::InternalEdit() {
    TRecordBuffer buffer = ActiveBuffer();
    if (buffer == nullptr) {
        return;
    }
    // Fetching other records may have moved the data away, so it is set back to the record being
    // edited.
    GotoRecordId(RecordIdOf(buffer));
    const auto size = static_cast<size_t>(GetRecordSize());
    oldValues_ = std::make_unique<uint8_t[]>(size);
    // A plain byte copy: its blob and bookmark pointers are the same as those in the active
    // buffer, which remains their owner. DropOldValues therefore frees just the bytes, and this
    // snapshot must never go through FreeRecordBuffer.
    std::memcpy(oldValues_.get(), buffer, size);
}

void TGXBaseDataset::InternalInsert() {
    TDataSet::InternalInsert();
    // A new record has no earlier values; with the snapshot gone, reading old values yields null.
    DropOldValues();
}

void TGXBaseDataset::InternalCancel() {
    TDataSet::InternalCancel();
    DropOldValues();
}

void TGXBaseDataset::InternalPost() {
    DropOldValues();
    if (!open_) {
        return;
    }
    // Tested again because the inherited Post runs between the first test and this point, and
    // values may have changed meanwhile.
    CheckRequiredText();
    const bool inserting = State() == dsInsert;
    // Cleared before StartWriteRecord so that a true value afterwards can only stem from that
    // call. A cancelled write returns without an error, and neither StoreBuffer nor EndWriteRecord
    // runs.
    writeCancelled_ = false;
    StartWriteRecord(inserting);
    if (writeCancelled_) {
        writeCancelled_ = false;
        return;
    }
    StoreBuffer(GetActiveBuffer());
    EndWriteRecord(inserting);
}

// Writes the buffer it is given rather than the active one, with the same cancel rule as
// InternalPost. For an append the data has to move behind its last record before the write starts.
void TGXBaseDataset::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
    if (Append) {
        MoveAfterLast();
    }
    writeCancelled_ = false;
    StartWriteRecord(true);
    if (writeCancelled_) {
        writeCancelled_ = false;
        return;
    }
    StoreBuffer(Buffer);
    EndWriteRecord(true);
}

void TGXBaseDataset::InternalDelete() {
    // The snapshot belongs to the record about to go, so it is dropped first.
    DropOldValues();
    DeleteCurrentRecord();
}

void TGXBaseDataset::DeleteCurrentRecord() {
    DropOldValues();
}
