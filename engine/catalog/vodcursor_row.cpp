// Cursor rows: the row image with its header, its values and its stream
// form (drawn in vodcursor.h).

#include <algorithm>

#include "engine/catalog/vodcursor.h"
#include "engine/foundation/voderror.h"

namespace {

[[noreturn]] void RaiseStreamError(const char* detail) {
    RaiseVODError(voderr::CursorStream, voderr::CursorStreamMsg, {detail});
}

// Called before a read to make sure that count bytes are left: at position 8 of a 10-byte stream,
// a need of 4 raises. A negative count raises too, which matters for sizes that come from the
// stream itself.
void Need(const TVODMemoryStream& stream, int64_t count, const char* detail) {
    if (count < 0 || stream.GetSize() - stream.GetPosition() < count)
        RaiseStreamError(detail);
}

// Size of the header as SaveToStreamEx writes it, 17 bytes: row number, status byte, version,
// update counter and reserved field. It must change with that list.
constexpr int32_t kHeaderStreamSize = 4 + 1 + 4 + 4 + 4;

}  // namespace

// ---- TVODCursorRowValues -----------------------------------------------------

TVODCursorRowValues::TVODCursorRowValues(TVODCursorRow& row)
    : TVODRowValues(row.Cursor().Columns()), row_(row) {
    // The values work on the row's own image through a plain pointer, so the image must exist
    // before them and outlive them.
    SetStream(row.Image.get());
}

void TVODCursorRowValues::ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed) {
    row_.Cursor().ReadBlob(block, stream, compressed, row_.Version);
}

void TVODCursorRowValues::WriteBlob(int32_t target, int32_t& block, int32_t& size,
                                    int32_t compressionLevel, TVODMemoryStream& stream) {
    row_.Cursor().WriteBlob(target, block, size, compressionLevel, stream);
}

void TVODCursorRowValues::EvaluateExpression(TVODColumnExpression& expression) {
    row_.Cursor().EvaluateRowExpression(expression, *this);
}

// ---- TVODCursorRow ---------------------------------------------------------------

TVODCursorRow::TVODCursorRow(TVODCursor& cursor) : cursor_(cursor) {
    Image = std::make_unique<TVODMemoryStream>();
    // The image has room for the header at least, even if the columns report a smaller row size.
    // It must be ready before RowValues is made, whose constructor binds to it.
    Image->SetSize(std::max(cursor.Columns().GetRowSize(), kRowImageHeaderSize));
    std::fill_n(Image->Memory(), Image->GetSize(), uint8_t{0});
    RowValues = std::make_unique<TVODCursorRowValues>(*this);
}

TVODCursorRow::~TVODCursorRow() {
    // The key lists point into the values, which are bound to the image.
    keyValues_.reset();
    bookmarkValues_.reset();
    RowValues.reset();
}

void TVODCursorRow::Assign(const TVODCursorRow& other) {
    RowNo = other.RowNo;
    Status = other.Status;
    Version = other.Version;
    UpdateCounter = other.UpdateCounter;
    Reserved = other.Reserved;
    RowValues->Assign(*other.RowValues);
}

void TVODCursorRow::BindBookmarkValues() {
    const uint32_t binding = cursor_.BookmarkBinding();
    // The list is rebuilt only when the cursor's binding number differs from the one it was built
    // for.
    if (bookmarkBound_ && bookmarkBinding_ == binding)
        return;
    TVODBookmarkValues& values = BookmarkValues();
    values.Clear();
    // The flag stays false during the rebuild, so if a step raises, the next call starts over
    // instead of using a half-filled list.
    bookmarkBound_ = false;
    TVODBookmarkColumns& columns = cursor_.BookmarkColumns();
    for (int32_t i = 0; i < columns.Count(); ++i)
        values.Add(RowValues->GetValue(columns.ColumnIndex(i)));
    bookmarkBound_ = true;
    bookmarkBinding_ = binding;
}

void TVODCursorRow::SaveToStream(TVODMemoryStream& stream) const {
    SaveToStreamEx(stream, false, false);
}

void TVODCursorRow::LoadFromStream(TVODMemoryStream& stream) {
    LoadFromStreamEx(stream, false, false);
}

// The stream does not record the two flags, so LoadFromStreamEx must be given the same ones.
void TVODCursorRow::SaveToStreamEx(TVODMemoryStream& stream, bool withModified,
                                   bool withBlobs) const {
    stream.WriteInteger(RowNo);
    stream.WriteByte(Status);
    stream.WriteInteger(Version);
    stream.WriteInteger(UpdateCounter);
    stream.WriteInteger(Reserved);
    RowValues->SaveToStream(stream, withModified);
    if (!withBlobs)
        return;
    const TVODColumns& columns = cursor_.Columns();
    // The count stands before the entries, so the columns are gone through twice. Both loops must
    // pick the same ones: large object columns whose value is modified.
    int32_t count = 0;
    for (int32_t i = 0; i < RowValues->Count(); ++i)
        if (columns.GetColumn(i)->IsLargeObject() && RowValues->RowValue(i)->IsModified())
            ++count;
    stream.WriteInteger(count);
    for (int32_t i = 0; i < RowValues->Count(); ++i) {
        TVODRowValue& value = *RowValues->RowValue(i);
        if (!columns.GetColumn(i)->IsLargeObject() || !value.IsModified())
            continue;
        TVODMemoryStream& blob = *value.GetBlobStream();
        // An entry is column index, size and bytes: 10 bytes in column 3 give 3, 10 and the data,
        // 18 bytes in all. An empty BLOB still has an entry, with size 0.
        stream.WriteInteger(i);
        stream.WriteInteger(static_cast<int32_t>(blob.GetSize()));
        if (blob.GetSize() > 0)
            stream.WriteData(blob.Memory(), static_cast<int32_t>(blob.GetSize()));
    }
}

void TVODCursorRow::LoadFromStreamEx(TVODMemoryStream& stream, bool withModified, bool withBlobs) {
    // The header goes into local variables first, so a stream too short for the header or the
    // values raises before the row is changed.
    Need(stream, kHeaderStreamSize, "The row header is incomplete");
    int32_t rowNo = stream.ReadInteger();
    uint8_t status = stream.ReadByte();
    int32_t version = stream.ReadInteger();
    int32_t updateCounter = stream.ReadInteger();
    int32_t reserved = stream.ReadInteger();
    // The image's own header is not part of the streamed values. With 40 bytes after it and 5
    // values, 40 bytes are needed, or 45 with the modified flags, one byte for each value.
    int64_t imageBytes = Image->GetSize() - kRowImageHeaderSize;
    Need(stream, imageBytes + (withModified ? RowValues->Count() : 0),
         "The row values are incomplete");
    RowNo = rowNo;
    Status = status;
    Version = version;
    UpdateCounter = updateCounter;
    Reserved = reserved;
    RowValues->LoadFromStream(stream, withModified);
    if (!withBlobs)
        return;
    const TVODColumns& columns = cursor_.Columns();
    // Upper limit for the entry count: large object columns that are not computed.
    int32_t blobColumns = 0;
    for (int32_t i = 0; i < columns.Count(); ++i)
        if (columns.GetColumn(i)->IsLargeObject() && !columns.GetColumn(i)->IsComputed())
            ++blobColumns;
    Need(stream, 4, "The BLOB count is missing");
    int32_t count = stream.ReadInteger();
    if (count < 0 || count > blobColumns)
        RaiseStreamError("The BLOB count is not valid");
    for (int32_t entry = 0; entry < count; ++entry) {
        Need(stream, 8, "A BLOB entry is incomplete");
        int32_t number = stream.ReadInteger();
        int32_t size = stream.ReadInteger();
        // The range is tested first because the number is then used as a column index.
        if (number < 0 || number >= RowValues->Count() ||
            !columns.GetColumn(number)->IsLargeObject())
            RaiseStreamError("A BLOB column number is not valid");
        auto* value = dynamic_cast<TVODStaticRowValue*>(RowValues->RowValue(number));
        if (!value)
            RaiseStreamError("A BLOB column number is not valid");
        // The size comes from the stream, so a negative one or one beyond the remaining bytes is
        // refused before the value loads it. BLOBs of earlier entries are already in the row by
        // then.
        Need(stream, size, "A BLOB is incomplete");
        value->LoadBlobFromStream(stream, size);
    }
}
