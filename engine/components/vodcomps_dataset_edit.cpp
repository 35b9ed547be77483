// TVODDataSet: field values, new records, editing, posting and deleting.

#include <cstring>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/components/vodcomps.h"
#include "engine/components/vodcomps_internal.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/recordbuffer.h"

namespace rb = recordbuffer;
using namespace vodcomps;

// Field numbers count from 1 and cursor columns from 0, so field 3 is looked up as cursor column
// 2. The row is then indexed by that column's own Position(), which need not be the same number.
// Null comes back for a missing row, a field without a column (FieldNo of zero or less) or a
// number past the last column.
TVODRowValue* vodcomps::FieldValue(TVODCursor& Cursor, TVODCursorRow* Row, const TField& Field) {
    if (Row == nullptr || Field.FieldNo() <= 0 || Field.FieldNo() > Cursor.CursorColumns().Count())
        return nullptr;
    const TVODColumn* column = CursorColumnColumn(Cursor, Field.FieldNo() - 1);
    if (column == nullptr)
        return nullptr;
    return Row->RowValues->RowValue(column->Position());
}

// ---- field values --------------------------------------------------------------------

namespace vodcomps_fieldpos {

// FieldValue for a field whose column's position is not noted yet: notes
// it in positions (sized to the cursor's columns).
[[gnu::noinline]] TVODRowValue* FindAndNote(TVODCursor* Cursor, std::vector<int32_t>& positions,
                                            TVODCursorRow* Row, const TField& Field) {
    const int32_t index = Field.FieldNo() - 1;
    if (Row == nullptr || Cursor == nullptr || index < 0 ||
        index >= Cursor->CursorColumns().Count())
        return nullptr;
    const TVODColumn* column = CursorColumnColumn(*Cursor, index);
    if (column == nullptr)
        return nullptr;
    // A size that differs from the column count means the notes do not fit this cursor, so all are
    // reset to -1, which stands for not noted. With 5 columns, the first lookup makes five entries
    // and fills one.
    if (positions.size() != static_cast<size_t>(Cursor->CursorColumns().Count()))
        positions.assign(static_cast<size_t>(Cursor->CursorColumns().Count()), -1);
    positions[static_cast<size_t>(index)] = column->Position();
    return Row->RowValues->RowValue(column->Position());
}

}  // namespace vodcomps_fieldpos

TVODRowValue* TVODDataSet::RowFieldValue(TVODCursorRow* Row, const TField& Field) const {
    // Every read of a field's value passes here: the column behind it is
    // looked up once.
    const int32_t index = Field.FieldNo() - 1;
    // The fast path needs only the noted position. An index outside the vector, or an entry still
    // at -1, falls through to FindAndNote, which does the full checks and fills the entry for the
    // next read.
    if (Row != nullptr && index >= 0 && index < static_cast<int32_t>(fieldPositions_.size())) {
        const int32_t position = fieldPositions_[static_cast<size_t>(index)];
        if (position >= 0)
            return Row->RowValues->RowValue(position);
    }
    return vodcomps_fieldpos::FindAndNote(cursor_.get(), fieldPositions_, Row, Field);
}

// Data fields, with a positive FieldNo, are read from the row object behind the record. The others
// live in the record buffer itself. False means null, and is also the answer when there is no
// active record, cursor or value.
bool TVODDataSet::GetFieldData(TField* Field, void* Buffer) {
    TRecordBuffer record = GetActiveBuffer();
    if (record == nullptr || cursor_ == nullptr)
        return false;
    if (Field->FieldNo() > 0) {
        TVODRowValue* value = RowFieldValue(BufferRow(record), *Field);
        if (value == nullptr)
            return false;
        const int32_t size = static_cast<int32_t>(Field->DataSize());
        // This starts as false so that a copy ended by a silent abort reads as null.
        bool notNull = false;
        VODGuardInPlace([&] { notNull = CopyValueBounded(*value, Buffer, size, true); },
                        TVODAbortRule::Silent);
        return notNull;
    }
    // A calculated field is stored after the first four bytes of the record, as one flag byte
    // followed by its data. At offset 10, the flag is at byte 14 and the data starts at byte 15. A
    // zero flag means null.
    const uint8_t* place = record + 4 + Field->Offset();
    const bool notNull = place[0] != 0;
    if (notNull && Buffer != nullptr)
        std::memcpy(Buffer, place + 1, Field->DataSize());
    return notNull;
}

// Text and whole numbers are read from the row's value itself. What is
// answered is what the record would read: the characters cut at the field's
// width and at the first zero byte, the number at the field's width, which
// is the value's own (other pairs read the record).
TVODRowValue* TVODDataSet::DirectFieldValue(TField* Field, bool& Answered, bool& IsNull) {
    // There are three outcomes. Answered false sends the caller to the record buffer. Answered
    // true with a null pointer means the field reads as null. A returned pointer leaves the caller
    // to read the value and to clear IsNull when it holds something.
    Answered = false;
    if (Field->FieldNo() <= 0)
        return nullptr;
    Answered = true;
    IsNull = true;
    TRecordBuffer record = GetActiveBuffer();
    if (record == nullptr || cursor_ == nullptr)
        return nullptr;
    return RowFieldValue(BufferRow(record), *Field);
}

bool TVODDataSet::GetFieldText(TField* Field, std::string& Text, bool& IsNull) {
    bool answered = false;
    TVODRowValue* value = DirectFieldValue(Field, answered, IsNull);
    if (value == nullptr)
        return answered;
    // Returning false here means not answered, so a value of another type has to be read through
    // the record.
    if (value->DataType() != kDataTypeChar)
        return false;
    // One byte of DataSize is kept for the closing zero, and a negative Size counts as zero. With
    // DataSize 21 and Size 20 the width is 20; with DataSize 11 and Size 20 it is 10.
    const int32_t width =
        std::min(static_cast<int32_t>(Field->DataSize()) - 1, std::max(Field->Size(), 0));
    VODGuardInPlace(
        [&] {
            if (value->IsNull())
                return;
            int32_t length = 0;
            const char* chars = value->GetRawStringBuffer(length);
            length = std::max(std::min(length, width), 0);
            // The search is skipped for an empty text, and a zero byte ends the text early. Five
            // characters "ab", zero, "cd" at width 20 give length 2 and the text "ab".
            const void* zero = length > 0 ? std::memchr(chars, 0, length) : nullptr;
            if (zero != nullptr)
                length = static_cast<int32_t>(static_cast<const char*>(zero) - chars);
            Text.assign(chars, length);
            IsNull = false;
        },
        TVODAbortRule::Silent);
    return true;
}

bool TVODDataSet::GetFieldInteger(TField* Field, int64_t& Value, bool& IsNull) {
    bool answered = false;
    TVODRowValue* value = DirectFieldValue(Field, answered, IsNull);
    if (value == nullptr)
        return answered;
    const TFieldType type = Field->DataType();
    const int32_t valueType = value->DataType();
    // Only pairs of equal width are read directly, so no conversion or range check is needed. A
    // small integer value behind an ftInteger field, for example, goes through the record.
    const bool sameWidth =
        (valueType == kDataTypeInteger && (type == ftInteger || type == ftAutoInc)) ||
        (valueType == kDataTypeSmallInt && type == ftSmallint) ||
        (valueType == kDataTypeBigInt && type == ftLargeint);
    if (!sameWidth)
        return false;
    // DirectFieldValue has already set IsNull to true. It turns false only once a number was read,
    // so a null value or a silent abort leaves Value untouched and reads as null.
    VODGuardInPlace(
        [&] {
            if (value->IsNull())
                return;
            if (valueType == kDataTypeInteger)
                Value = value->GetRawInteger();
            else if (valueType == kDataTypeSmallInt)
                Value = value->GetRawSmallInt();
            else
                Value = value->GetRawBigInt();
            IsNull = false;
        },
        TVODAbortRule::Silent);
    return true;
}

// A decimal's BCD record holds it rounded to its scale; that rounding is
// made on the scaled number itself. Anything else, and a decimal whose
// rounding would not read back, goes through the record as before.
bool TVODDataSet::GetFieldScaled(TField* Field, int64_t& Scaled, bool& IsNull) {
    TRecordBuffer record = GetActiveBuffer();
    // False always means that the caller should read the record, even when there is no active
    // record, unlike in GetFieldText and GetFieldInteger. The field must also be large enough for
    // a TBcd.
    if (record == nullptr || cursor_ == nullptr || Field->FieldNo() <= 0 ||
        Field->DataSize() < sizeof(rb::TBcd))
        return false;
    TVODRowValue* value = RowFieldValue(BufferRow(record), *Field);
    if (value == nullptr || value->DataType() != kDataTypeDecimal)
        return false;
    bool answered = false;
    const bool done = VODGuardInPlace(
        [&] {
            // A null counts as answered without rounding. If RoundCurrencyToPlaces returns false,
            // the result is false as well and the record is used.
            IsNull = value->IsNull();
            answered =
                IsNull || rb::RoundCurrencyToPlaces(value->GetRawDecimal(), value->Scale(), Scaled);
        },
        TVODAbortRule::Silent);
    if (!done) {
        // A swallowed abort reads as a null, as GetFieldData answers it.
        IsNull = true;
        return true;
    }
    return answered;
}

void TVODDataSet::SetFieldData(TField* Field, const void* Buffer) {
    const TDataSetState state = State();
    // Besides editing and inserting, writes are allowed while setting a key, calculating,
    // filtering or working on new values. GetActiveBuffer must then supply a record to write into.
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
        state != dsFilter && state != dsNewValue && state != dsInternalCalc)
        DatabaseError(kNotEditing, this);
    TRecordBuffer record = GetActiveBuffer();
    if (record == nullptr)
        DatabaseError(kNotEditing, this);
    // Calculated fields use the flag and data layout read by GetFieldData. A null Buffer clears
    // the flag and also zeroes the data, so no earlier value stays behind.
    if (Field->FieldNo() <= 0) {
        uint8_t* place = record + 4 + Field->Offset();
        place[0] = Buffer != nullptr ? 1 : 0;
        if (Buffer != nullptr)
            std::memcpy(place + 1, Buffer, Field->DataSize());
        else
            std::memset(place + 1, 0, Field->DataSize());
    } else {
        // While fields are being calculated only the calculated ones may be written, so a field
        // backed by a column is refused.
        if (state == dsCalcFields)
            DatabaseError(kNotEditing, this);
        if (Field->FieldKind() == fkInternalCalc)
            return;
        // Key and filter values may be set on a read-only field, because they are search values
        // and not changes to the row.
        if (Field->ReadOnly() && state != dsSetKey && state != dsFilter)
            DatabaseErrorFmt(dbmsg::FieldReadOnly, {Field->DisplayName()}, this);
        // Validation runs before the copy, so an exception from it leaves the row value as it was.
        Field->Validate(Buffer);
        TVODRowValue* value = FieldValue(*cursor_, BufferRow(record), *Field);
        if (value != nullptr)
            VODGuard([&] { value->CopyFromRecordBuffer(Buffer, true); }, TVODAbortRule::Silent);
    }
    // Calculating, filtering and new-value writes send no change event. The other states do, with
    // the field passed as the event's argument.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TVODDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    // Old values are a snapshot for reading, so writing one is refused before the base class sees
    // it.
    if (State == dsOldValue)
        DatabaseErrorFmt(dbmsg::FieldReadOnly, {Field->DisplayName()}, this);
    TDataSet::SetStateFieldValue(State, Field, Value);
}

void TVODDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    // Zeroing the area clears every flag byte in it, which makes the calculated fields null. The
    // first four bytes of the record are left out.
    std::memset(Buffer + 4, 0, CalcFieldsSize());
}

std::unique_ptr<TStream> TVODDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // A field that belongs to another dataset gets a stream made from the field alone, without
    // tying it to this dataset.
    if (Field && Field->DataSet() == this)
        return std::make_unique<TVODBlobStream>(this, Field, Mode);
    return std::make_unique<TVODBlobStream>(Field, Mode);
}

void TVODDataSet::CloseBlob(TField* Field) {
    if (cursor_ == nullptr)
        return;
    if (TVODRowValue* value = FieldValue(*cursor_, BufferRow(ActiveBuffer()), *Field))
        value->ReleaseBlob();
}

// ---- new records ------------------------------------------------------------------------

void TVODDataSet::InitRecord(TRecordBuffer Buffer) {
    TDataSet::InitRecord(Buffer);
    // The base class initializes the record first. The record information is then zeroed and the
    // bookmark flag marks the record as inserted.
    rb::WriteInteger(Buffer + recordInfoOffset_, 0);
    SetBookmarkFlag(Buffer, bfInserted);
}

void TVODDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    VODGuard([&] { cursor_->InitializeRow(*BufferRow(Buffer)); }, TVODAbortRule::Silent);
}

void TVODDataSet::DoOnNewRecord() {
    // The current row is copied into the new record, and then both row and remaining bytes go to
    // the old-value buffer, so the copied values count as the starting point. This happens before
    // the base call, so an OnNewRecord handler sees the copied values and can change them.
    if (copyOnAppend_) {
        VODGuard(
            [&] {
                TRecordBuffer active = ActiveBuffer();
                if (active != nullptr) {
                    cursor_->CopyCurrentRow(*BufferRow(active));
                    TRecordBuffer old = OldValueBuffer();
                    BufferRow(old)->Assign(*BufferRow(active));
                    std::memcpy(old + 4, active + 4, recordBufferSize_ - 4);
                } else {
                    BufferRow(OldValueBuffer())->Clear();
                }
            },
            TVODAbortRule::Silent);
    }
    TDataSet::DoOnNewRecord();
}

// ---- editing --------------------------------------------------------------------------------

namespace {

// The row object is copied through Assign, while the bytes after the first four are copied as they
// are. Those four must stay the target's own: for a record of 100 bytes, 96 are copied from offset
// 4. Size must be at least 4.
void CopyRecord(TVODDataSet& DataSet, TRecordBuffer Source, TRecordBuffer Target, int32_t Size) {
    TVODCursorRow* from = DataSet.BufferRow(Source);
    TVODCursorRow* to = DataSet.BufferRow(Target);
    if (from != nullptr && to != nullptr)
        to->Assign(*from);
    std::memcpy(Target + 4, Source + 4, Size - 4);
}

}  // namespace

void TVODDataSet::InternalEdit() {
    VODGuard(
        [&] {
            TRecordBuffer active = ActiveBuffer();
            // The row is fetched again before the snapshot is taken, so the old values match what
            // editing starts from and not an earlier read.
            cursor_->GetCurrentRow(*BufferRow(active), true);
            CopyRecord(*this, active, OldValueBuffer(), recordBufferSize_);
        },
        TVODAbortRule::Silent);
}

void TVODDataSet::InternalCancel() {
    // Only an edit has to be undone in the cursor. An insert reaches the cursor first in
    // InternalPost, so cancelling it needs no call.
    if (State() != dsEdit)
        return;
    VODGuard([&] { cursor_->CancelRow(*BufferRow(ActiveBuffer())); }, TVODAbortRule::Swallow);
}

void TVODDataSet::InternalPost() {
    // Required fields are checked before the cursor is touched, so a missing value raises with
    // nothing written. The state then chooses between update and insert; in another state no row
    // is written.
    CheckRequiredFields();
    VODGuard(
        [&] {
            TVODCursorRow& row = *BufferRow(ActiveBuffer());
            if (State() == dsEdit)
                cursor_->UpdateRow(row);
            else if (State() == dsInsert)
                cursor_->InsertRow(row);
        },
        TVODAbortRule::Silent);
}

// Append is ignored: the row goes to the same InsertRow either way.
void TVODDataSet::InternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) {
    VODGuard([&] { cursor_->InsertRow(*BufferRow(Buffer)); }, TVODAbortRule::Silent);
}

void TVODDataSet::DoBeforeDelete() {
    // Pending changes are settled first, so the snapshot shows the row as it is about to be
    // deleted. An empty dataset has no row to keep. The base call comes last, so a BeforeDelete
    // handler can already read the old values.
    CheckBrowseMode();
    if (TRecordBuffer active = ActiveBuffer(); active != nullptr && !IsEmpty())
        CopyRecord(*this, active, OldValueBuffer(), recordBufferSize_);
    TDataSet::DoBeforeDelete();
}

void TVODDataSet::InternalDelete() {
    VODGuard([&] { cursor_->DeleteRow(*BufferRow(ActiveBuffer())); }, TVODAbortRule::Silent);
}
