// BLOB streams of TVODDataSet fields: reads and writes go straight to the
// memory stream of the field's row value in the record's cursor row, which
// loads the contents from the table on first use. A stream that changed
// nothing releases what it loaded when it closes.

#include "engine/catalog/vodcursor.h"
#include "engine/components/vodcomps.h"
#include "engine/components/vodcomps_internal.h"
#include "engine/foundation/vodstream.h"
#include "engine/storage/vodrow.h"
#include "platform/db/dbconsts.h"
#include "platform/db/fields.h"

namespace vodcomps_blob {

// Asked on every BLOB field read: only a TBlobField answers IsBlob, which
// spares a dynamic cast.
bool IsFieldModified(const TField* Field) {
    return Field->IsBlob() && static_cast<const TBlobField*>(Field)->Modified();
}

// Whether the value of Field that dataSet's current state reads holds no
// change of its own (a filter or old-value read, or an unmodified field).
bool ReadsUnchangedValue(const TDataSet& dataSet, const TField* Field) {
    const TDataSetState state = dataSet.State();
    return state == dsFilter || state == dsOldValue || !IsFieldModified(Field);
}

// Lets go of what reading an unchanged value loaded; releasing memory cannot
// fail the read.
void ReleaseUnchanged(const TDataSet& dataSet, const TField* Field, TVODRowValue* value) {
    if (value == nullptr || !ReadsUnchangedValue(dataSet, Field))
        return;
    try {
        value->ReleaseBlob();
    } catch (...) {
        // Releasing is only a saving: the value stays loaded.
    }
}

}  // namespace vodcomps_blob

TVODBlobStream::TVODBlobStream(TField* Field, TBlobStreamMode Mode)
    : TVODBlobStream(dynamic_cast<TVODDataSet*>(Field->DataSet()), Field, Mode) {}

TVODBlobStream::TVODBlobStream(TVODDataSet* dataSet, TField* Field, TBlobStreamMode Mode)
    : field_(Field), dataSet_(dataSet), mode_(Mode) {
    fieldNo_ = Field->FieldNo();
    if (dataSet_ == nullptr || dataSet_->Cursor() == nullptr)
        return;
    buffer_ = dataSet_->GetActiveBuffer();
    if (buffer_ == nullptr)
        return;
    if (vodcomps_blob::ReadsUnchangedValue(*dataSet_, Field)) {
        const TDataSetState state = dataSet_->State();
        if (Mode != bmRead) {
            if (Field->ReadOnly())
                DatabaseErrorFmt(dbmsg::FieldReadOnly, {Field->DisplayName()}, dataSet_);
            if (state != dsEdit && state != dsInsert && state != dsSetKey)
                DatabaseError(vodcomps::kNotEditing, dataSet_);
        }
    }
    try {
        value_ = vodcomps::FieldValue(*dataSet_->Cursor(), dataSet_->BufferRow(buffer_), *Field);
        if (value_ == nullptr)
            return;
        value_->GetBlobStream()->SetPosition(0);
        if (Mode == bmWrite) {
            value_->GetBlobStream()->Clear();
            value_->SetNull(true);
            modified_ = true;
        }
    } catch (const EVODAbortException&) {
        // An abort ends the creation quietly: the stream stays empty.
        value_ = nullptr;
    } catch (const std::exception&) {
        value_ = nullptr;
        VODRaiseConverted();
    }
}

TVODBlobStream::~TVODBlobStream() {
    if (modified_ || mode_ == bmWrite) {
        if (auto* blob = dynamic_cast<TBlobField*>(field_))
            blob->SetModified(true);
    }
    if (dataSet_ != nullptr)
        vodcomps_blob::ReleaseUnchanged(*dataSet_, field_, value_);
    value_ = nullptr;
    if (modified_ && dataSet_ != nullptr) {
        try {
            dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
        } catch (...) {
            dataSet_->InternalHandleException();
        }
    }
}

std::string TVODDataSet::GetBlobText(TField* Field) {
    // Every text read of a BLOB field passes here: it does what a read
    // stream's life does (load the value, copy it whole, let an
    // unchanged value go) without the stream.
    // Every return answers text itself, so that it is built in place.
    std::string text;
    if (Field == nullptr || Field->DataSet() != this) {
        text = TDataSet::GetBlobText(Field);
        return text;
    }
    if (Cursor() == nullptr)
        return text;
    TRecordBuffer buffer = GetActiveBuffer();
    if (buffer == nullptr)
        return text;
    TVODRowValue* value = nullptr;
    try {
        value = RowFieldValue(BufferRow(buffer), *Field);
        if (value == nullptr)
            return text;
        // An unchanged value that the read would load and let go of again
        // is read without loading it.
        if (vodcomps_blob::ReadsUnchangedValue(*this, Field) && value->CopyContentsUnkept(text))
            return text;
        TVODMemoryStream* stream = value->GetBlobStream();
        if (stream == nullptr)
            return text;
        const int64_t size = stream->GetSize();
        if (size > 0)
            text.assign(reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(size));
        // A read stream leaves the position past what it read.
        stream->SetPosition(size);
    } catch (const EVODAbortException&) {
        // An abort ends the read quietly with no contents, as it ends the
        // making of a read stream.
        text.clear();
        return text;
    } catch (const std::exception&) {
        VODRaiseConverted();
    }
    vodcomps_blob::ReleaseUnchanged(*this, Field, value);
    return text;
}

int64_t TVODBlobStream::Read(void* Buffer, int64_t Count) {
    if (value_ == nullptr || Count <= 0)
        return 0;
    TVODMemoryStream& stream = *value_->GetBlobStream();
    const int64_t count = std::min<int64_t>(Count, stream.GetRemaining());
    return count <= 0 ? 0 : stream.ReadData(Buffer, static_cast<int32_t>(count));
}

int64_t TVODBlobStream::Write(const void* Buffer, int64_t Count) {
    if (value_ == nullptr)
        return 0;
    if (mode_ == bmRead)
        DatabaseErrorFmt(dbmsg::FieldReadOnly, {field_->DisplayName()}, dataSet_);
    if (Count <= 0)
        return 0;
    if (Count > INT32_MAX)
        DatabaseError("The contents of a BLOB field cannot grow beyond 2 GB", dataSet_);
    int64_t written = 0;
    VODGuard(
        [&] { written = value_->GetBlobStream()->WriteData(Buffer, static_cast<int32_t>(Count)); },
        TVODAbortRule::Silent);
    modified_ = true;
    return written;
}

int64_t TVODBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (value_ == nullptr)
        return 0;
    if (Origin != soFromBeginning && Origin != soFromCurrent && Origin != soFromEnd)
        return 0;
    return value_->GetBlobStream()->Seek(Offset, static_cast<int32_t>(Origin));
}

void TVODBlobStream::SetSize(int64_t NewSize) {
    if (value_ == nullptr)
        return;
    // A read stream changes nothing, its size included.
    if (mode_ == bmRead)
        DatabaseErrorFmt(dbmsg::FieldReadOnly, {field_->DisplayName()}, dataSet_);
    VODGuard([&] { value_->GetBlobStream()->SetSize(static_cast<int32_t>(NewSize)); },
             TVODAbortRule::Silent);
    modified_ = true;
}
