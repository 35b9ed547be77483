// TVODDataSet: opening and closing over an engine cursor, the row pool,
// record buffers, bookmarks and reading records.

#include <algorithm>
#include <cstring>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/components/vodcomps.h"
#include "engine/components/vodcomps_internal.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtype.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/properties.h"
#include "platform/rtl/recordbuffer.h"

VOD_IMPLEMENT_CLASS(TVODDataSetUpdateObject)
VOD_IMPLEMENT_CLASS(TVODDataSet)
VOD_IMPLEMENT_CLASS(TVODBlobStream)

namespace rb = recordbuffer;

// ---- type mapping -------------------------------------------------------------

TFieldType VODFieldTypeOf(int32_t DataType, int32_t SubType, bool Identity) {
    // The subtype decides between field types for text, bytes and blobs, and Identity matters for
    // kDataTypeInteger alone: an identity BigInt column is still ftLargeint.
    switch (DataType) {
        case kDataTypeChar:
            if (SubType == kSubTypeFixed)
                return ftFixedChar;
            if (SubType == kSubTypeGUID)
                return ftGuid;
            return ftString;
        case kDataTypeByte:
            if (SubType == kSubTypeFixed)
                return ftBytes;
            if (SubType == kSubTypeGUID)
                return ftGuid;
            return ftVarBytes;
        case kDataTypeBlob:
            return SubType == kSubTypeCLOB ? ftMemo : ftBlob;
        case kDataTypeBoolean:
            return ftBoolean;
        case kDataTypeSmallInt:
            return ftSmallint;
        case kDataTypeInteger:
            return Identity ? ftAutoInc : ftInteger;
        case kDataTypeBigInt:
            return ftLargeint;
        case kDataTypeFloat:
            return ftFloat;
        case kDataTypeDecimal:
            return ftBCD;
        case kDataTypeDate:
            return ftDate;
        case kDataTypeTime:
            return ftTime;
        case kDataTypeTimestamp:
            return ftDateTime;
        // Intervals surface as plain whole numbers. VODEngineTypeOf maps those back to Integer and
        // BigInt, so the interval type does not survive a round trip.
        case kDataTypeIntervalYearMonth:
            return ftInteger;
        case kDataTypeIntervalDayTime:
            return ftLargeint;
        default:
            return ftUnknown;
    }
}

// Not an exact inverse of VODFieldTypeOf: ftWord and ftAutoInc both become Integer, ftCurrency
// becomes Float, and ftGuid comes back as Char even if the column held bytes. SubType stays 0
// unless a case sets it.
void VODEngineTypeOf(TFieldType FieldType, int32_t& DataType, int32_t& SubType) {
    SubType = 0;
    switch (FieldType) {
        case ftString:
            DataType = kDataTypeChar;
            break;
        case ftFixedChar:
            DataType = kDataTypeChar;
            SubType = kSubTypeFixed;
            break;
        case ftGuid:
            DataType = kDataTypeChar;
            SubType = kSubTypeGUID;
            break;
        case ftSmallint:
            DataType = kDataTypeSmallInt;
            break;
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            DataType = kDataTypeInteger;
            break;
        case ftBoolean:
            DataType = kDataTypeBoolean;
            break;
        case ftFloat:
        case ftCurrency:
            DataType = kDataTypeFloat;
            break;
        case ftBCD:
            DataType = kDataTypeDecimal;
            break;
        case ftDate:
            DataType = kDataTypeDate;
            break;
        case ftTime:
            DataType = kDataTypeTime;
            break;
        case ftDateTime:
            DataType = kDataTypeTimestamp;
            break;
        case ftBytes:
            DataType = kDataTypeByte;
            SubType = kSubTypeFixed;
            break;
        case ftVarBytes:
            DataType = kDataTypeByte;
            break;
        case ftBlob:
        case ftGraphic:
        case ftTypedBinary:
            DataType = kDataTypeBlob;
            break;
        case ftMemo:
            DataType = kDataTypeBlob;
            SubType = kSubTypeCLOB;
            break;
        case ftLargeint:
            DataType = kDataTypeBigInt;
            break;
        default:
            DataType = kDataTypeUnknown;
            break;
    }
}

TParamType VODParamTypeOf(int32_t Mode) {
    switch (Mode) {
        case kParamModeIn:
            return ptInput;
        case kParamModeOut:
            return ptOutput;
        case kParamModeInOut:
            return ptInputOutput;
        case kParamModeResult:
            return ptResult;
        default:
            return ptUnknown;
    }
}

// Reverses VODParamTypeOf for the four known modes; any other parameter type gives 0.
int32_t VODParamModeOf(TParamType ParamType) {
    switch (ParamType) {
        case ptInput:
            return kParamModeIn;
        case ptOutput:
            return kParamModeOut;
        case ptInputOutput:
            return kParamModeInOut;
        case ptResult:
            return kParamModeResult;
        default:
            return 0;
    }
}

// ---- bounded copies -------------------------------------------------------------

namespace vodcomps {

// Writes at most DestSize bytes of the value. False means null and nothing else: with no
// destination, or with a blob, the answer is true although nothing is written, so callers can use
// it as a pure null test.
bool CopyValueBounded(const TVODValue& Value, void* Dest, int32_t DestSize, bool DatasetFormat) {
    if (Value.IsNull())
        return false;
    if (Dest == nullptr || DestSize <= 0)
        return true;
    switch (Value.DataType()) {
        case kDataTypeChar: {
            int32_t length = 0;
            const char* chars = Value.GetRawStringBuffer(length);
            // One byte is kept for the terminator: ten characters going into a DestSize of 6 are
            // cut to five.
            rb::WriteText(Dest, chars, std::min(length, DestSize - 1));
            return true;
        }
        case kDataTypeByte: {
            int32_t length = 0;
            const uint8_t* bytes = Value.GetRawBytesBuffer(length);
            // Variable bytes carry a two-byte length in front, so 20 bytes going into a DestSize
            // of 12 are cut to 10. With less than two bytes of room nothing is written.
            if (Value.SubType() == kSubTypeVariable) {
                if (DestSize >= 2)
                    rb::WriteVarBytes(Dest, bytes, std::min(length, DestSize - 2));
            } else if (length > 0) {
                rb::WriteFixedBytes(Dest, bytes, std::min(length, DestSize));
            }
            return true;
        }
        case kDataTypeBlob:
            return true;
        default: {
            // Scalars take at most a BCD's 34 bytes.
            uint8_t scratch[64] = {};
            // The value is written to the zeroed scratch area first because CopyToRecordBuffer
            // takes no size limit. A DestSize of 4 then receives just the first 4 bytes, and one
            // of 100 receives 64.
            Value.CopyToRecordBuffer(scratch, DatasetFormat);
            std::memcpy(Dest, scratch, std::min<size_t>(sizeof(scratch), DestSize));
            return true;
        }
    }
}

// Bytes a key value takes in a bookmark, matching what CopyValueBounded writes: a 20-character
// column needs 21 with its terminator, variable bytes of 20 need 22 with their length, and a blob
// needs none. Other types take at least one byte.
int32_t KeyWidth(const TVODColumnDef& Column) {
    const int32_t length = std::max(Column.GetLength(), 0);
    switch (Column.GetDataType()) {
        case kDataTypeChar:
            return length + 1;
        case kDataTypeByte:
            return Column.GetSubType() == kSubTypeVariable ? length + 2 : std::max(length, 1);
        case kDataTypeBlob:
            return 0;
        default:
            return std::max(GetDataTypeStorageSize(Column.GetDataType(), length), 1);
    }
}

const TVODColumn* CursorColumnColumn(TVODCursor& Cursor, int32_t Position) {
    return Cursor.CursorColumns().GetItem(Position)->GetColumn();
}

}  // namespace vodcomps

using namespace vodcomps;

// ---- construction ------------------------------------------------------------------

TVODDataSet::TVODDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TVODDataSet::~TVODDataSet() {
    // An exception leaving a destructor would end the program, so the two steps that may throw are
    // each caught, and a failure in the first does not skip the second.
    try {
        Close();
    } catch (...) {
    }
    try {
        SetUpdateObject(nullptr);
    } catch (...) {
    }
    // FreeRecordBuffer looks up the slot in rows_ and rowWanted_, so the buffers must go before
    // those lists are cleared.
    FreeExtraBuffers();
    FreeBookmarkValues();
    rows_.clear();
    rowWanted_.clear();
}

void TVODDataSet::SetUpdateObject(TVODDataSetUpdateObject* Value) {
    if (Value == updateObject_)
        return;
    if (updateObject_ != nullptr) {
        // The back link is cleared only while it still points here; the update object may have
        // been given to another dataset meanwhile.
        if (updateObject_->GetDataSet() == this)
            updateObject_->SetDataSet(nullptr);
        RemoveFreeNotification(updateObject_);
    }
    updateObject_ = Value;
    if (updateObject_ != nullptr) {
        // Freed first, the update object tells this dataset to forget it.
        FreeNotification(updateObject_);
        // An update object serves one dataset at a time, so the dataset that held it before loses
        // its pointer.
        if (auto* other = dynamic_cast<TVODDataSet*>(updateObject_->GetDataSet());
            other != nullptr && other != this && other->updateObject_ == updateObject_)
            other->updateObject_ = nullptr;
        updateObject_->SetDataSet(this);
    }
}

void TVODDataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TDataSet::Notification(AComponent, Operation);
    // Only the pointer is dropped. Going through SetUpdateObject would call into an object that is
    // being removed.
    if (Operation == opRemove && AComponent == updateObject_)
        updateObject_ = nullptr;
}

// ---- opening and closing ----------------------------------------------------------

void TVODDataSet::OpenCursor(bool InfoQuery) {
    // An information query reuses a cursor that is already there; a real open asks CreateHandle
    // for one each time.
    if (!InfoQuery || cursor_ == nullptr) {
        TVODCursor* made = CreateHandle();
        if (made == nullptr)
            DatabaseError("Error creating table handle", this);
        // CreateHandle may return the cursor already held, and resetting to that same pointer
        // would free it while in use. A different cursor also makes the remembered field positions
        // stale.
        if (made != cursor_.get()) {
            fieldPositions_.clear();
            cursor_.reset(made);
        }
    }
    TDataSet::OpenCursor(InfoQuery);
}

void TVODDataSet::CloseCursor() {
    TDataSet::CloseCursor();
    // Comes last because the closing work, InternalClose included, still uses the cursor.
    DestroyHandle();
}

void TVODDataSet::DestroyHandle() {
    // Bookmark values and rows were made from the cursor, so they are released before it.
    FreeBookmarkValues();
    FreeAllRows();
    fieldPositions_.clear();
    cursor_.reset();
}

// The order matters. Field definitions come from the cursor's columns, fields are created and
// bound from the definitions, the buffer layout needs the size of the calculated fields, and the
// record buffers need the finished layout.
void TVODDataSet::InternalOpen() {
    VODGuard(
        [&] {
            CreateBookmarkValues();
            canModify_ = !cursor_->ReadOnly;
            FieldDefs()->SetUpdated(false);
            FieldDefs()->Update();
            if (DefaultFields())
                CreateFields();
            BindFields(true);
            SetFieldOrigins();
            ComputeBufferLayout();
            AllocateExtraBuffers();
            // Carries over a count that SetCursorReadAhead may have stored before there was a
            // cursor.
            cursor_->RowsReadAhead = readAheadCount_;
            AfterOpenCursor();
            // Filters are switched on before First, so the opening move already respects them.
            if (Filtered())
                ActivateFilters();
            cursor_->First();
        },
        TVODAbortRule::Silent);
}

void TVODDataSet::InternalClose() {
    if (cursor_ != nullptr) {
        try {
            DeactivateFilters();
            SwapFilter(0);
        } catch (...) {
            // The cursor goes away with its filters.
        }
    }
    filterHandle_ = 0;
    BeforeCloseCursor();
    FreeExtraBuffers();
    BindFields(false);
    if (DefaultFields())
        DestroyFields();
    canModify_ = false;
    // Record buffers may still exist at this point. Their slots are now empty and unwanted, so
    // freeing them later does not lower liveRows_ a second time.
    FreeAllRows();
}

void TVODDataSet::InternalInitFieldDefs() {
    FieldDefs()->Clear();
    // Without a cursor the definitions are left empty, not stale.
    if (cursor_ == nullptr)
        return;
    for (int32_t i = 0; i < cursor_->CursorColumns().Count(); ++i)
        AddFieldDef(*FieldDefs(), *cursor_, i);
}

namespace {

// An identity column, or a result column taken straight from one.
bool IsIdentityColumn(const TVODColumn& Column) {
    if (Column.IsIdentity())
        return true;
    if (Column.SourcePath().empty())
        return false;
    try {
        return const_cast<TVODColumn&>(Column).SourceIsIdentity();
    } catch (const std::exception&) {
        // A source that cannot be followed any more is no identity column.
        return false;
    }
}

}  // namespace

void TVODDataSet::AddFieldDef(TFieldDefs& Defs, TVODCursor& Cursor, int32_t Position) {
    TVODCursorColumn& item = *Cursor.CursorColumns().GetItem(Position);
    const TVODColumn& column = *item.GetColumn();
    const TFieldType type =
        VODFieldTypeOf(column.GetDataType(), column.GetSubType(), IsIdentityColumn(column));
    // Size means something different by type: the length for text and bytes, the scale for
    // decimals, and 0 for the rest. A decimal column with scale 2 gets size 2.
    int32_t size = 0;
    switch (column.GetDataType()) {
        case kDataTypeChar:
        case kDataTypeByte:
            size = column.GetLength();
            break;
        case kDataTypeDecimal:
            size = column.GetScale();
            break;
        default:
            break;
    }
    TFieldDef* def = Defs.Add(item.Name(), type, size, false);
    // Field numbers start at 1 and cursor positions at 0; SetFieldOrigins takes the 1 off again.
    def->FieldNo = Position + 1;
    def->InternalCalcField = column.IsComputed();
    def->ReadOnly = item.IsReadOnly() || column.IsReadOnly();
}

void TVODDataSet::SetFieldOrigins() {
    for (int32_t i = 0; i < FieldCount(); ++i) {
        TField* field = Fields()->Fields(i);
        // Calculated and lookup fields have no cursor column, and a field number outside the
        // column list would index past its end.
        if (field->FieldKind() != fkData || field->FieldNo() <= 0 ||
            field->FieldNo() > cursor_->CursorColumns().Count())
            continue;
        // A result column names the column it was taken from; a table's own
        // column is the table's.
        const TVODColumn* column = CursorColumnColumn(*cursor_, field->FieldNo() - 1);
        field->Origin = column != nullptr ? column->SourcePath() : std::string();
        // Without a source path the cursor's own name is used: column Total of a cursor named
        // Orders gets the origin "Orders.Total".
        if (field->Origin.empty())
            field->Origin = cursor_->Name + "." +
                            cursor_->CursorColumns().GetItem(field->FieldNo() - 1)->Name();
    }
}

void TVODDataSet::AddParam(const std::string& Name, int32_t Mode, TParams& Collection) {
    Collection.CreateParam(ftUnknown, Name, VODParamTypeOf(Mode));
}

void TVODDataSet::CreateBookmarkValues() {
    // Made for the cursor's active index when first used: a dataset that
    // never compares or goes to a bookmark makes none.
    bookmarkValues1_.reset();
    bookmarkValues2_.reset();
    // CompareBookmarks answers 0 for two set bookmarks while this flag is off.
    bookmarkValuesWanted_ = true;
}

void TVODDataSet::FreeBookmarkValues() {
    bookmarkValues1_.reset();
    bookmarkValues2_.reset();
    bookmarkValuesWanted_ = false;
}

// Returns one of two scratch objects. The first is shared by BookmarkValid, InternalGotoBookmark
// and GetRecord, so its contents last only until the next of these calls; the second exists so
// that CompareBookmarks can hold two decoded bookmarks at once.
TVODContainedBookmarkValues& TVODDataSet::BookmarkValues(bool first) {
    std::unique_ptr<TVODContainedBookmarkValues>& values =
        first ? bookmarkValues1_ : bookmarkValues2_;
    if (values == nullptr)
        values = std::make_unique<TVODContainedBookmarkValues>(*cursor_);
    return *values;
}

// A record buffer holds a 4-byte row slot, the calculated fields, a 4-byte record number, a
// bookmark flag byte and the bookmark. With 10 bytes of calculated fields, one 20-character key
// and a row ID, the bookmark takes 1 + 21 + 4 = 26 bytes, the record information starts at 14, the
// bookmark at 19, and the buffer is 45 bytes long.
void TVODDataSet::ComputeBufferLayout() {
    bookmarkWidths_.clear();
    int32_t size = 0;
    TVODBookmarkColumns& columns = cursor_->BookmarkColumns();
    for (int32_t i = 0; i < columns.Count(); ++i) {
        const int32_t width = KeyWidth(cursor_->Columns().Column(columns.ColumnIndex(i)));
        bookmarkWidths_.push_back(width);
        // The extra byte in front of each key value is its null flag.
        size += 1 + width;
    }
    if (cursor_->BookmarkHasRowID)
        size += 4;
    SetBookmarkSize(size);
    recordInfoOffset_ = 4 + CalcFieldsSize();
    bookmarkOffset_ = recordInfoOffset_ + 5;
    recordBufferSize_ = bookmarkOffset_ + size;
}

void TVODDataSet::AllocateExtraBuffers() {
    FreeExtraBuffers();
    // Allocates nothing yet: ExtraBuffer makes each buffer when it is first asked for.
    extraBuffersAllowed_ = true;
}

void TVODDataSet::FreeExtraBuffers() {
    // Turned off first, so ExtraBuffer returns null from here on and does not make a new buffer
    // for a closed dataset.
    extraBuffersAllowed_ = false;
    if (filterBuffer_ != nullptr)
        FreeRecordBuffer(filterBuffer_);
    if (oldValueBuffer_ != nullptr)
        FreeRecordBuffer(oldValueBuffer_);
}

TRecordBuffer TVODDataSet::ExtraBuffer(TRecordBuffer& Buffer) {
    if (Buffer == nullptr && extraBuffersAllowed_)
        Buffer = AllocRecordBuffer();
    return Buffer;
}

// ---- the row pool ----------------------------------------------------------------------

TRecordBuffer TVODDataSet::AllocRecordBuffer() {
    // Nine bytes is the smallest layout, 4 for the slot and 5 for the record information, and
    // covers a call made before any layout was computed. The parentheses zero the buffer.
    auto* buffer = new uint8_t[static_cast<size_t>(std::max(recordBufferSize_, 9))]();
    int32_t slot = -1;
    // The search is worth its time only if a slot is free: with 20 slots and 20 live rows it is
    // skipped and a new slot is appended.
    if (liveRows_ < static_cast<int32_t>(rows_.size())) {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i] == nullptr && !rowWanted_[i]) {
                slot = static_cast<int32_t>(i);
                break;
            }
    }
    if (slot < 0) {
        // Both lists grow by 16 entries together, so the two appends below need no allocation and
        // the lists keep equal length.
        if (rows_.size() == rows_.capacity()) {
            rows_.reserve(rows_.size() + 16);
            rowWanted_.reserve(rows_.capacity());
        }
        rows_.emplace_back();
        rowWanted_.push_back(0);
        slot = static_cast<int32_t>(rows_.size()) - 1;
    }
    // The row comes with the buffer's first use: a buffer that is never
    // filled (the spare one of a browse) costs no row.
    if (cursor_ != nullptr) {
        rowWanted_[slot] = 1;
        ++liveRows_;
    }
    // The slot number is the buffer's only link to its row; overwriting these four bytes would
    // detach it.
    rb::WriteInteger(buffer, slot);
    return buffer;
}

void TVODDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    if (Buffer == nullptr)
        return;
    const int32_t slot = rb::ReadInteger(Buffer);
    // A slot counts as live while its row exists or is still wanted, the same condition under
    // which AllocRecordBuffer counted it. A buffer made without a cursor was never counted.
    if (slot >= 0 && slot < static_cast<int32_t>(rows_.size()) &&
        (rows_[slot] != nullptr || rowWanted_[slot])) {
        rows_[slot].reset();
        rowWanted_[slot] = 0;
        --liveRows_;
    }
    delete[] Buffer;
    Buffer = nullptr;
}

// Empties the slots but keeps the lists at their length, so slot numbers in surviving buffers stay
// in range and BufferRow answers null for them.
void TVODDataSet::FreeAllRows() {
    for (auto& row : rows_)
        row.reset();
    std::fill(rowWanted_.begin(), rowWanted_.end(), 0);
    liveRows_ = 0;
}

// Replaces only rows that already exist. Slots merely marked as wanted get their row from the
// current cursor when BufferRow first needs it.
void TVODDataSet::RecreateRows() {
    for (auto& row : rows_)
        if (row != nullptr)
            row = cursor_->CreateRow();
}

TVODCursorRow* TVODDataSet::BufferRow(TRecordBuffer Buffer) const {
    if (Buffer == nullptr)
        return nullptr;
    // The slot number that opens the record, read in place: every field
    // read asks for its row.
    int32_t slot;
    std::memcpy(&slot, Buffer, sizeof slot);
    if (slot < 0 || slot >= static_cast<int32_t>(rows_.size()))
        return nullptr;
    std::unique_ptr<TVODCursorRow>& row = rows_[slot];
    // The row is created here on first use, although the method is const. It stays owned by the
    // pool, so callers must not delete it or keep it past FreeRecordBuffer.
    if (row == nullptr && rowWanted_[slot] && cursor_ != nullptr)
        row = cursor_->CreateRow();
    return row.get();
}

int32_t TVODDataSet::GetRecordSize() {
    return cursor_ != nullptr ? cursor_->Columns().GetRowSize() : 0;
}

TRecordBuffer TVODDataSet::GetActiveBuffer() {
    switch (State()) {
        case dsBrowse:
        case dsBlockRead:
            // An empty dataset has no record to read while browsing. The editing states below skip
            // this test, because a first insert takes place in an empty dataset.
            return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            return ActiveBuffer();
        case dsCalcFields:
        case dsInternalCalc:
            return CalcBuffer();
        case dsFilter:
            return FilterBuffer();
        case dsOldValue:
            return OldValueBuffer();
        default:
            return nullptr;
    }
}

// ---- record information and bookmarks ---------------------------------------------------

TBookmarkFlag TVODDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    // The flag byte follows the 4-byte record number at the start of the record information.
    return static_cast<TBookmarkFlag>(Buffer[recordInfoOffset_ + 4]);
}

void TVODDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    Buffer[recordInfoOffset_ + 4] = static_cast<uint8_t>(Value);
}

// Data must have room for BookmarkSize bytes, which is fixed when the dataset opens.
void TVODDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
    std::memcpy(Data, Buffer + bookmarkOffset_, BookmarkSize());
}

void TVODDataSet::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
    std::memcpy(Buffer + bookmarkOffset_, Data, BookmarkSize());
}

void TVODDataSet::EncodeBookmark(TVODKeyValues& Values, uint8_t* Data) const {
    // Bytes that a short value leaves unused stay zero. In a 10-character column "AB" is stored as
    // flag 0, the two letters and zeros, 12 bytes in all.
    std::memset(Data, 0, BookmarkSize());
    uint8_t* at = Data;
    for (size_t i = 0; i < bookmarkWidths_.size(); ++i) {
        // A key with fewer values than the bookmark has columns is filled up with nulls.
        const TVODValue* value = static_cast<int32_t>(i) < Values.Count()
                                     ? Values.GetValue(static_cast<int32_t>(i))
                                     : nullptr;
        const bool isNull = value == nullptr || value->IsNull();
        *at = isNull ? 1 : 0;
        if (!isNull)
            CopyValueBounded(*value, at + 1, bookmarkWidths_[i], false);
        // Advances by the full width even after a null, so each value has a fixed place that
        // DecodeBookmark can find.
        at += 1 + bookmarkWidths_[i];
    }
    if (cursor_->BookmarkHasRowID)
        rb::WriteInteger(at, Values.GetRowID());
}

// Reads back what EncodeBookmark wrote, walking the same widths. A null Data gives all-null values
// and row ID 0.
void TVODDataSet::DecodeBookmark(const uint8_t* Data, TVODKeyValues& Values) const {
    if (Data == nullptr) {
        Values.SetAllNull();
        Values.SetRowID(0);
        return;
    }
    const uint8_t* at = Data;
    for (size_t i = 0; i < bookmarkWidths_.size(); ++i) {
        if (static_cast<int32_t>(i) < Values.Count()) {
            TVODValue& value = *Values.GetValue(static_cast<int32_t>(i));
            // A width of 0 belongs to a blob, for which no bytes were stored, so it is read as
            // null.
            if (*at == 1 || bookmarkWidths_[i] == 0) {
                value.SetNull(true);
            } else if (value.DataType() == kDataTypeChar) {
                // Never read past the column's width, whatever the bytes hold.
                value.SetAsString(rb::ReadText(at + 1, bookmarkWidths_[i] - 1));
            } else {
                value.CopyFromRecordBuffer(at + 1, false);
            }
        }
        at += 1 + bookmarkWidths_[i];
    }
    if (cursor_->BookmarkHasRowID)
        Values.SetRowID(rb::ReadInteger(at));
}

// Returns -1, 0 or 1. An empty bookmark sorts after a set one and two empty ones are equal; 0 is
// also the answer when there is no cursor or a bookmark is shorter than BookmarkSize.
int32_t TVODDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
    const bool hasA = !A.empty();
    const bool hasB = !B.empty();
    if (hasA && hasB) {
        if (cursor_ == nullptr || !bookmarkValuesWanted_ ||
            static_cast<int32_t>(A.size()) < BookmarkSize() ||
            static_cast<int32_t>(B.size()) < BookmarkSize())
            return 0;
        TVODContainedBookmarkValues& valuesA = BookmarkValues(true);
        TVODContainedBookmarkValues& valuesB = BookmarkValues(false);
        DecodeBookmark(A.data(), valuesA);
        DecodeBookmark(B.data(), valuesB);
        int32_t result = valuesA.Count() > 0 ? valuesA.Compare(valuesB, 0, false) : 0;
        // The row ID separates rows with equal keys: IDs 7 and 9 under the same key give -1. The
        // IDs are compared, not subtracted, so the result cannot overflow.
        if (result == 0 && cursor_->BookmarkHasRowID) {
            const int32_t a = valuesA.GetRowID();
            const int32_t b = valuesB.GetRowID();
            result = a < b ? -1 : (a > b ? 1 : 0);
        }
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    if (hasA)
        return -1;
    if (hasB)
        return 1;
    return 0;
}

bool TVODDataSet::BookmarkValid(const TBookmark& Bookmark) {
    if (cursor_ == nullptr || Bookmark.empty() ||
        static_cast<int32_t>(Bookmark.size()) < BookmarkSize())
        return false;
    bool found = false;
    // An error during the lookup counts as an invalid bookmark. The lookup itself positions the
    // cursor, so a check can move it.
    if (!VODGuard(
            [&] {
                TVODContainedBookmarkValues& values = BookmarkValues(true);
                DecodeBookmark(Bookmark.data(), values);
                found = cursor_->SetToBookmark(values);
            },
            TVODAbortRule::Swallow))
        return false;
    return found;
}

void TVODDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
    VODGuard(
        [&] {
            TVODContainedBookmarkValues& values = BookmarkValues(true);
            DecodeBookmark(Bookmark, values);
            cursor_->SetToBookmark(values);
        },
        TVODAbortRule::Swallow);
}

void TVODDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    // Relies on the bookmark stored inside the buffer, so the buffer must have been filled by
    // ReadRow or SetBookmarkData first.
    InternalGotoBookmark(Buffer + bookmarkOffset_);
}

// ---- reading records ----------------------------------------------------------------------

void TVODDataSet::ReadRow(TRecordBuffer Buffer) {
    // Fills a buffer from the row the cursor stands on: first the row's values, then the record
    // information, then the calculated fields, which may read the row, and last the bookmark.
    TVODCursorRow* row = BufferRow(Buffer);
    cursor_->GetCurrentRow(*row, false);
    row->BindBookmarkValues();
    // No sequence number is worked out here, so GetRecNo reads 0 from a buffer filled this way.
    rb::WriteInteger(Buffer + recordInfoOffset_, 0);
    SetBookmarkFlag(Buffer, bfCurrent);
    GetCalcFields(Buffer);
    // The bookmark is written from the row's own values: a copy of them is
    // made only where a caller goes back to the row (GetRecord's first row
    // under a row filter).
    EncodeBookmark(row->BookmarkValues(), Buffer + bookmarkOffset_);
}

void TVODDataSet::HandleReadFailure() {
    try {
        InternalHandleException();
    } catch (...) {
        // A handler that raises must not turn a read answer into a throw.
    }
}

// Moves the cursor as GetMode asks and fills Buffer by ReadRow. An exception is passed to
// HandleReadFailure and comes back as grError.
TGetResult TVODDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) {
    try {
        TVODCursor& cursor = *cursor_;
        auto atBof = [&] { return cursor.IsBOF(); };
        auto atEof = [&] { return cursor.IsEOF(); };
        switch (GetMode) {
            case gmCurrent: {
                const bool bof = atBof();
                const bool eof = atEof();
                if (!bof && !eof) {
                    ReadRow(Buffer);
                    return grOK;
                }
                // Both flags set at once means there are no rows at all, which is reported as an
                // error and not as either end.
                if (bof && eof)
                    return grError;
                return bof ? grBOF : grEOF;
            }
            case gmNext:
            case gmPrior: {
                // Prior is the mirror image of Next.
                const bool forward = GetMode == gmNext;
                auto atStart = [&] { return forward ? atBof() : atEof(); };
                auto atEnd = [&] { return forward ? atEof() : atBof(); };
                auto move = [&](bool ahead) { ahead ? cursor.Next() : cursor.Prior(); };
                const TGetResult past = forward ? grEOF : grBOF;
                // The usual case: step, then test the end again, since the step may have run off
                // it. Over three rows after First, the first gmNext skips this branch and reads
                // row 1 in place, the next two step to rows 2 and 3, and the fourth returns grEOF.
                if (!atStart() || atEnd()) {
                    if (atEnd())
                        return past;
                    move(forward);
                    if (atEnd())
                        return past;
                    ReadRow(Buffer);
                    return grOK;
                }
                // On the first row with the start flag still set: read it
                // and leave the cursor on it. With no row filter the flag
                // is cleared where the cursor stands; a row filter's
                // handler sees every row the cursor steps on, so there the
                // step ahead and back settles the cursor, as it always has.
                ReadRow(Buffer);
                if (!cursor.OnRowFilter) {
                    cursor.ClearBounds();
                    return grOK;
                }
                TVODContainedBookmarkValues& values = BookmarkValues(true);
                // The copy is needed because the cursor is about to leave this row.
                values.Assign(BufferRow(Buffer)->BookmarkValues());
                move(forward);
                // When no further row passes the filter, the step has run into the end and the
                // bookmark brings the cursor back; otherwise one step the other way does.
                if (atEnd())
                    cursor.SetToBookmark(values);
                else
                    move(!forward);
                return grOK;
            }
        }
    } catch (...) {
        HandleReadFailure();
    }
    return grError;
}

bool TVODDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
    try {
        // Only a record that was really read has a row in the cursor; one being inserted does not
        // carry bfCurrent.
        if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
            return false;
        // The cursor may stand on another row than the active record, because filling the buffers
        // moves it, so it is brought back first. Only the row is then filled, not the record
        // information or the bookmark.
        UpdateCursorPos();
        cursor_->GetCurrentRow(*BufferRow(Buffer), false);
        return true;
    } catch (...) {
        HandleReadFailure();
    }
    return false;
}

int32_t TVODDataSet::WithReadAhead(const std::function<int32_t()>& Fill) {
    // While the buffers fill, the cursor reads at least as many rows ahead
    // as there are buffers.
    const int32_t saved = readAheadCount_;
    // With 20 buffers a count of 1 is raised to 20, while a count of 100 stays. The saved count is
    // put back on both ways out.
    SetCursorReadAhead(std::max(BufferCount(), saved));
    try {
        const int32_t result = Fill();
        SetCursorReadAhead(saved);
        return result;
    } catch (...) {
        SetCursorReadAhead(saved);
        throw;
    }
}

void TVODDataSet::SetCursorReadAhead(int32_t Count) {
    // Kept even without a cursor, so that InternalOpen can hand it to the next one.
    readAheadCount_ = Count;
    if (cursor_)
        cursor_->RowsReadAhead = Count;
}

int32_t TVODDataSet::GetNextRecords() {
    return WithReadAhead([this] { return TDataSet::GetNextRecords(); });
}

int32_t TVODDataSet::GetPriorRecords() {
    return WithReadAhead([this] { return TDataSet::GetPriorRecords(); });
}

int32_t TVODDataSet::GetRecordCount() {
    CheckActive();
    int32_t count = 0;
    VODGuard([&] { count = cursor_->GetRowCount(); }, TVODAbortRule::Silent);
    return count;
}

int32_t TVODDataSet::GetRecNo() {
    // While fields are being calculated, the record in question is the one in the calculation
    // buffer, which need not be the active one.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return buffer != nullptr ? rb::ReadInteger(buffer + recordInfoOffset_) : 0;
}

void TVODDataSet::SetRecNo(int32_t Value) {
    CheckBrowseMode();
    // Asking for the present number does nothing, so no scroll events fire.
    if (Value == GetRecNo())
        return;
    DoBeforeScroll();
    bool found = false;
    VODGuard([&] { found = cursor_->SetToSequenceNo(Value); }, TVODAbortRule::Swallow);
    // Refills the buffers around wherever the cursor now stands.
    Resync({});
    DoAfterScroll();
}

bool TVODDataSet::IsSequenced() {
    return false;
}

void TVODDataSet::SetBlockReadSize(int32_t Value) {
    TDataSet::SetBlockReadSize(Value);
    // Changes the lasting count, so later WithReadAhead calls read at least this far ahead.
    if (Value > 0)
        SetCursorReadAhead(Value);
}

void TVODDataSet::InternalFirst() {
    // Reads no record: the cursor is left with its start flag set, and the next gmNext in
    // GetRecord returns the first row without stepping.
    VODGuard([&] { cursor_->First(); }, TVODAbortRule::Swallow);
}

void TVODDataSet::InternalLast() {
    VODGuard([&] { cursor_->Last(); }, TVODAbortRule::Swallow);
}

void TVODDataSet::InternalRefresh() {
    VODGuard([&] { cursor_->Refresh(); }, TVODAbortRule::Swallow);
}

void TVODDataSet::InternalHandleException() {
    ApplicationHandleException(this);
}
