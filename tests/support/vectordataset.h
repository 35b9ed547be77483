/*
 * Backs the dataset base with plain vectors. InternalOpen turns Columns into field definitions,
 * GetRecord moves the cursor and copies a row into a record buffer, and InternalPost copies the
 * buffer back into Rows. Field reads and writes go to whichever buffer BufferOfState picks for the
 * current dataset state. Memo texts do not fit the flat buffer, so they travel beside it in a map
 * keyed by the buffer's address. Bookmarks hold a row id instead of an index, so they still find
 * their row after others are inserted or deleted.
 */
#pragma once
// A small dataset over a vector of rows, for the tests of the dataset base.
// Each row keeps its values in native form; a record buffer is
//
//   [data area: each column's native form][not-null byte per column]
//   [calculated-field area][bookmark: int32 row id, padded to BookmarkSize]
//   [bookmark flag byte]
//
// The cursor is a row index: -1 before the first row, Rows.size() after the
// last. Every record-protocol call is written to Log so tests can check
// what the base asked for and in which order.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/nativeforms.h"
#include "platform/rtl/recordbuffer.h"

// The buffer layout is worked out from Columns, BookmarkBytes and the calculated-field size at
// each use, so none of them may change while record buffers exist.
class TVectorDataSet : public TDataSet {
public:
    struct Column {
        std::string Name;
        TFieldType Type;
        int32_t Size = 0;
        bool Required = false;
    };
    struct Row {
        int32_t Id = 0;
        // Laid out like the front of a record buffer, so Load and InternalPost can copy it as one
        // block.
        std::vector<uint8_t> Data;             // data area and not-null bytes
        std::map<int32_t, std::string> Blobs;  // by column
    };

    explicit TVectorDataSet(TComponent* Owner = nullptr) : TDataSet(Owner) {}
    ~TVectorDataSet() override {
        // Both calls belong in this destructor: once the base destructor runs, virtual calls no
        // longer reach the overrides of this class.
        Close();
        SetBufListSize(0);
    }

    // ---- test setup ----
    std::vector<Column> Columns;
    std::vector<Row> Rows;
    bool Modifiable = true;
    // A dataset without record numbers when false (a scroll bar then
    // knows only first, last and between).
    bool Sequenced = true;
    // Handed to the base by InternalOpen. The buffer reserves at least 4 bytes for the row id even
    // when this is smaller.
    int32_t BookmarkBytes = 4;
    std::vector<std::string> Log;
    // The raw bytes last given to InternalGotoBookmark, padding included.
    std::vector<uint8_t> LastGotoBookmark;
    // Runs inside InternalClose while IsCursorOpen still answers true.
    std::function<void()> OnInternalClose;
    // Runs before InternalPost touches Rows, so an exception thrown here leaves the stored rows as
    // they were.
    std::function<void()> OnInternalPost;

    // Appends a row of text values (empty text = null) in column order.
    void AddRow(const std::vector<std::string>& values) {
        Row row;
        row.Id = nextId_++;
        // Zeroed not-null bytes make every column null at first; a value list shorter than Columns
        // leaves the rest that way. Columns must be filled before this, as the image is sized from
        // it.
        row.Data.assign(DataAreaSize() + Columns.size(), 0);
        for (size_t i = 0; i < Columns.size() && i < values.size(); ++i) {
            if (values[i].empty()) {
                continue;
            }
            WriteText(row, static_cast<int32_t>(i), values[i]);
        }
        Rows.push_back(std::move(row));
    }
    // The text of a row's column as stored ("" for null).
    std::string Cell(size_t row, int32_t column) const {
        const Row& r = Rows.at(row);
        // Memo texts live in the map, so the not-null byte is not consulted for them.
        if (IsBlob(column)) {
            auto it = r.Blobs.find(column);
            return it == r.Blobs.end() ? std::string() : it->second;
        }
        if (r.Data[DataAreaSize() + column] == 0) {
            return std::string();
        }
        const uint8_t* p = r.Data.data() + Offset(column);
        switch (Columns[column].Type) {
            case ftInteger:
                return std::to_string(recordbuffer::ReadInteger(p));
            // Every type other than ftInteger and the memo types is taken to be stored as text,
            // matching WriteText.
            default:
                return recordbuffer::ReadText(p, Columns[column].Size);
        }
    }
    int32_t Cursor() const { return cursor_; }
    TBookmarkFlag ActiveFlag() { return GetBookmarkFlag(ActiveBuffer()); }
    int32_t WindowCount() const { return BufferRecordCount(); }
    int32_t WindowActive() const { return ActiveRecord(); }

    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

protected:
    // ---- layout ----
    bool IsBlob(int32_t column) const { return nativeform::IsBlobType(Columns[column].Type); }
    // Adds up the widths of the columns in front of this one. Given the column count, it yields
    // the size of the whole data area, which is how DataAreaSize uses it.
    size_t Offset(int32_t column) const {
        size_t offset = 0;
        for (int32_t i = 0; i < column; ++i) {
            offset += nativeform::DataSize(Columns[i].Type, Columns[i].Size);
        }
        return offset;
    }
    size_t DataAreaSize() const { return Offset(static_cast<int32_t>(Columns.size())); }
    size_t RowImageSize() const { return DataAreaSize() + Columns.size(); }
    size_t CalcStart() const { return RowImageSize(); }
    size_t BookmarkStart() const { return CalcStart() + CalcFieldsSize(); }
    // The id is written as an integer even with bookmarks turned off, hence the minimum:
    // BookmarkBytes of 0 puts the flag 4 bytes after BookmarkStart, and 8 puts it 8 bytes after.
    size_t FlagStart() const { return BookmarkStart() + std::max(BookmarkBytes, 4); }
    int32_t BufferId(TRecordBuffer b) const {
        return recordbuffer::ReadInteger(b + BookmarkStart());
    }
    void WriteText(Row& row, int32_t column, const std::string& text) {
        if (IsBlob(column)) {
            row.Blobs[column] = text;
        } else {
            uint8_t* p = row.Data.data() + Offset(column);
            if (Columns[column].Type == ftInteger) {
                // std::stoi throws on text that does not start with a number, so a bad test value
                // fails at once.
                recordbuffer::WriteInteger(p, std::stoi(text));
            } else {
                // Text longer than the column is cut to fit: with Size 3, only the first three
                // bytes of "abcd" are written.
                const size_t length =
                    std::min(text.size(), static_cast<size_t>(Columns[column].Size));
                recordbuffer::WriteText(p, text.data(), static_cast<int32_t>(length));
            }
        }
        row.Data[DataAreaSize() + column] = 1;
    }
    // Answers -1 for an unknown id, which as a cursor value means before the first row.
    int32_t IndexOfId(int32_t id) const {
        for (size_t i = 0; i < Rows.size(); ++i) {
            if (Rows[i].Id == id) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    TRecordBuffer BufferOfState() {
        switch (State()) {
            case dsBrowse:
            case dsBlockRead:
                // An empty dataset has no current record, so GetFieldData then reports every field
                // as null.
                return IsEmpty() ? nullptr : ActiveBuffer();
            case dsEdit:
            case dsInsert:
            case dsNewValue:
                return ActiveBuffer();
            case dsCalcFields:
                return CalcBuffer();
            case dsFilter:
                // Set by GetRecord just before the filter runs, so the filter reads the candidate
                // row and not the active one.
                return filterBuffer_;
            case dsOldValue:
                // The copy InternalEdit took; without one, as during an insert, old values read as
                // null.
                return oldBuffer_.empty() ? nullptr : oldBuffer_.data();
            default:
                return nullptr;
        }
    }
    // Creates an empty entry for a buffer that has none yet.
    std::map<int32_t, std::string>& BlobsOf(TRecordBuffer b) { return blobs_[b]; }

    // ---- the record protocol ----
    TRecordBuffer AllocRecordBuffer() override {
        // The trailing parentheses on the allocation zero the buffer, so a fresh one has all
        // columns null.
        const size_t size = FlagStart() + 1;
        auto* buffer = new uint8_t[size]();
        return buffer;
    }
    void FreeRecordBuffer(TRecordBuffer& Buffer) override {
        // The entry must go with the buffer: a later allocation may get the same address and would
        // inherit these memos.
        blobs_.erase(Buffer);
        delete[] Buffer;
        Buffer = nullptr;
    }
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        // Indexed by the numeric value of TGetMode, so the order here must match that enum.
        static const char* names[] = {"current", "next", "prior"};
        for (;;) {
            // Logged once per row tried, so each row the filter skips adds another line.
            Log.push_back(std::string("GetRecord ") + names[static_cast<int>(GetMode)]);
            const auto count = static_cast<int32_t>(Rows.size());
            switch (GetMode) {
                case gmNext:
                    // With 3 rows, cursor 2 is the last: the move sets it to 3 and answers grEOF.
                    // From -1 it goes to 0. With no rows, -1 >= -1 ends at once.
                    if (cursor_ >= count - 1) {
                        cursor_ = count;
                        return grEOF;
                    }
                    ++cursor_;
                    break;
                case gmPrior:
                    // The mirror case: 0 and -1 both end at -1, while 3 of 3 rows steps back to
                    // the last row, 2.
                    if (cursor_ <= 0) {
                        cursor_ = -1;
                        return grBOF;
                    }
                    --cursor_;
                    break;
                case gmCurrent:
                    if (cursor_ < 0 || cursor_ >= count) {
                        return grError;
                    }
                    break;
            }
            // The row has to be in the buffer before the filter runs, since the filter reads its
            // fields from there.
            Load(Buffer);
            if (Filtered() && OnFilterRecord) {
                filterBuffer_ = Buffer;
                // The temporary state makes BufferOfState return filterBuffer_; it is put back
                // before the outcome is acted on.
                const TDataSetState old = SetTempState(dsFilter);
                const bool accept = DoFilterRecord();
                RestoreState(old);
                if (!accept) {
                    // Reading the current row may not move the cursor, so a rejected row is an
                    // error. The other modes keep going in their direction until a row passes or
                    // the rows end.
                    if (GetMode == gmCurrent) {
                        return grError;
                    }
                    continue;
                }
            }
            // Comes after the filter, so rejected rows are never calculated.
            GetCalcFields(Buffer);
            return grOK;
        }
    }
    void Load(TRecordBuffer Buffer) {
        // The cursor must be on a row. The calculated-field area is left alone here.
        const Row& row = Rows[cursor_];
        std::memcpy(Buffer, row.Data.data(), RowImageSize());
        BlobsOf(Buffer) = row.Blobs;
        // Clears the padding too: with BookmarkBytes 8, the four bytes after the id are zero and
        // not leftovers from an earlier row.
        std::memset(Buffer + BookmarkStart(), 0, std::max(BookmarkBytes, 4));
        recordbuffer::WriteInteger(Buffer + BookmarkStart(), row.Id);
        Buffer[FlagStart()] = static_cast<uint8_t>(bfCurrent);
    }
    int32_t GetRecordSize() override { return static_cast<int32_t>(FlagStart() + 1); }
    void InternalOpen() override {
        Log.push_back("InternalOpen");
        InternalInitFieldDefs();
        SetBookmarkSize(BookmarkBytes);
        // Load copies RowImageSize() bytes from every row, so an image of another length has to be
        // resized first.
        for (Row& row : Rows) {
            row.Data.resize(RowImageSize());
        }
        cursor_ = -1;
        open_ = true;
    }
    void InternalClose() override {
        Log.push_back(std::string("InternalClose ") +
                      (State() == dsInactive ? "inactive" : "active"));
        if (OnInternalClose) {
            OnInternalClose();
        }
        open_ = false;
    }
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override {
        FieldDefs()->Clear();
        for (const Column& c : Columns) {
            FieldDefs()->Add(c.Name, c.Type, c.Size, c.Required);
        }
    }
    void InternalFirst() override {
        Log.push_back("InternalFirst");
        // Before the first row, not on it, so that the next gmNext lands on row 0. InternalLast
        // likewise stops past the end for gmPrior.
        cursor_ = -1;
    }
    void InternalLast() override {
        Log.push_back("InternalLast");
        cursor_ = static_cast<int32_t>(Rows.size());
    }
    void InternalSetToRecord(TRecordBuffer Buffer) override {
        Log.push_back("InternalSetToRecord");
        // Looks the row up by id because its index may have shifted since the buffer was loaded.
        cursor_ = IndexOfId(BufferId(Buffer));
    }
    void InternalGotoBookmark(const uint8_t* Bookmark) override {
        LastGotoBookmark.assign(Bookmark, Bookmark + BookmarkSize());
        cursor_ = IndexOfId(recordbuffer::ReadInteger(Bookmark));
    }
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override {
        std::memcpy(Data, Buffer + BookmarkStart(), BookmarkSize());
    }
    void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override {
        std::memcpy(Buffer + BookmarkStart(), Data, BookmarkSize());
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override {
        return static_cast<TBookmarkFlag>(Buffer[FlagStart()]);
    }
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
        Buffer[FlagStart()] = static_cast<uint8_t>(Value);
    }
    void InternalInitRecord(TRecordBuffer Buffer) override {
        Log.push_back("InternalInitRecord");
        // Makes all columns null but leaves the calculated fields, bookmark and flag as they are.
        std::memset(Buffer, 0, RowImageSize());
        BlobsOf(Buffer).clear();
    }
    void InternalEdit() override {
        Log.push_back("InternalEdit");
        const size_t size = FlagStart() + 1;
        // Keeps the whole buffer as it was before editing, for dsOldValue; InternalCancel and
        // InternalPost drop it.
        oldBuffer_.assign(ActiveBuffer(), ActiveBuffer() + size);
    }
    void InternalInsert() override { Log.push_back("InternalInsert"); }
    void InternalCancel() override {
        Log.push_back("InternalCancel");
        oldBuffer_.clear();
    }
    void InternalPost() override {
        Log.push_back("InternalPost");
        if (OnInternalPost) {
            OnInternalPost();
        }
        TRecordBuffer buffer = ActiveBuffer();
        if (State() == dsInsert) {
            Row row;
            // Each inserted row gets a fresh id, whatever id the buffer carries.
            row.Id = nextId_++;
            row.Data.assign(buffer, buffer + RowImageSize());
            row.Blobs = BlobsOf(buffer);
            const auto count = static_cast<int32_t>(Rows.size());
            // An appended record, or a cursor off the rows, goes to the end; otherwise the new row
            // goes in front of the cursor row. With 3 rows and cursor 1 it becomes row 1 and the
            // old row 1 moves to 2.
            const int32_t at = GetBookmarkFlag(buffer) == bfEOF || cursor_ < 0 || cursor_ > count
                                   ? count
                                   : cursor_;
            Rows.insert(Rows.begin() + at, std::move(row));
            cursor_ = at;
        } else {
            // Writes at the cursor, not by the buffer's id, so the cursor must be on the edited
            // row. The id stays, and bookmarks to the row keep working.
            Rows[cursor_].Data.assign(buffer, buffer + RowImageSize());
            Rows[cursor_].Blobs = BlobsOf(buffer);
        }
        oldBuffer_.clear();
    }
    void InternalDelete() override {
        Log.push_back("InternalDelete");
        // The cursor keeps its index and so points at the row that followed, or past the end when
        // the last row was deleted.
        Rows.erase(Rows.begin() + cursor_);
    }
    void InternalRefresh() override { Log.push_back("InternalRefresh"); }
    bool GetCanModify() override { return Modifiable; }
    // Counts all stored rows, including those a filter hides.
    int32_t GetRecordCount() override { return static_cast<int32_t>(Rows.size()); }
    bool IsSequenced() override { return Sequenced; }
    int32_t GetRecNo() override {
        Log.push_back("GetRecNo");
        // Counts from 1 and follows the cursor, which need not be on the active record; 0 means
        // before the first row.
        return cursor_ + 1;
    }
    void ClearCalcFields(TRecordBuffer Buffer) override {
        // A zero in the first byte of a calculated field's slot marks it null, so clearing the
        // area clears every value.
        std::memset(Buffer + CalcStart(), 0, CalcFieldsSize());
    }

public:
    // Scans the rows for the first whose KeyFields column has the text of
    // KeyValues (one key field only).
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override {
        int32_t key = -1;
        int32_t result = -1;
        for (size_t i = 0; i < Columns.size(); ++i) {
            if (Columns[i].Name == KeyFields) {
                key = static_cast<int32_t>(i);
            }
            if (Columns[i].Name == ResultFields) {
                result = static_cast<int32_t>(i);
            }
        }
        // An unknown column name leaves its index at -1, so the loop never runs and the answer is
        // Null. The scan ignores the filter and does not move the cursor.
        for (size_t row = 0; row < Rows.size() && key >= 0 && result >= 0; ++row) {
            if (Cell(row, key) == VarToStr(KeyValues)) {
                return Variant(Cell(row, result));
            }
        }
        return Variant::Null();
    }
    bool BookmarkValid(const TBookmark& Bookmark) override {
        // The size is checked before the id is read. A deleted row's bookmark stays invalid
        // because nextId_ only grows.
        return Active() && BookmarkSize() > 0 &&
               Bookmark.size() == static_cast<size_t>(BookmarkSize()) &&
               IndexOfId(recordbuffer::ReadInteger(Bookmark.data())) >= 0;
    }
    int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
        if (A.empty() || B.empty()) {
            return A.empty() && B.empty() ? 0 : (A.empty() ? -1 : 1);
        }
        // Ids follow the order in which rows were created, not their place in Rows.
        const int32_t a = recordbuffer::ReadInteger(A.data());
        const int32_t b = recordbuffer::ReadInteger(B.data());
        return a < b ? -1 : (a > b ? 1 : 0);
    }

public:
    bool GetFieldData(TField* Field, void* Buffer) override {
        TRecordBuffer record = BufferOfState();
        if (record == nullptr) {
            return false;
        }
        // A negative field number marks a calculated field. Its slot is a not-null byte followed
        // by the value.
        if (Field->FieldNo() < 0) {
            uint8_t* slot = record + CalcStart() + Field->Offset();
            if (slot[0] == 0) {
                return false;
            }
            if (Buffer != nullptr) {
                std::memcpy(Buffer, slot + 1, Field->DataSize());
            }
            return true;
        }
        // Field numbers count from 1, columns from 0.
        const int32_t column = Field->FieldNo() - 1;
        if (IsBlob(column)) {
            auto& blobs = BlobsOf(record);
            auto it = blobs.find(column);
            // Tells only whether there is text, an empty memo counting as null; the contents are
            // read through CreateBlobStream.
            return it != blobs.end() && !it->second.empty();
        }
        if (record[DataAreaSize() + column] == 0) {
            return false;
        }
        // A null Buffer only asks whether the field has a value.
        if (Buffer != nullptr) {
            std::memcpy(Buffer, record + Offset(column), Field->DataSize());
        }
        return true;
    }
    void SetFieldData(TField* Field, const void* Buffer) override {
        const TDataSetState state = State();
        if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter) {
            DatabaseError(dbmsg::NotEditing, this);
        }
        TRecordBuffer record = BufferOfState();
        if (record == nullptr) {
            return;
        }
        if (Field->FieldNo() < 0) {
            uint8_t* slot = record + CalcStart() + Field->Offset();
            slot[0] = Buffer != nullptr ? 1 : 0;
            if (Buffer != nullptr) {
                std::memcpy(slot + 1, Buffer, Field->DataSize());
            }
            return;
        }
        // Validation comes before any change, so a rejected value leaves the record untouched.
        Field->Validate(Buffer);
        const int32_t column = Field->FieldNo() - 1;
        record[DataAreaSize() + column] = Buffer != nullptr ? 1 : 0;
        if (Buffer != nullptr) {
            std::memcpy(record + Offset(column), Buffer, Field->DataSize());
        } else {
            std::memset(record + Offset(column), 0, Field->DataSize());
        }
        // Values set while calculating or filtering are not edits, so no field change is
        // announced.
        if (state != dsCalcFields && state != dsFilter) {
            DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
        }
    }

private:
    friend class TVectorBlobStream;
    int32_t cursor_ = -1;
    int32_t nextId_ = 1;
    bool open_ = false;
    TRecordBuffer filterBuffer_ = nullptr;
    std::vector<uint8_t> oldBuffer_;
    std::map<TRecordBuffer, std::map<int32_t, std::string>> blobs_;
};

// The memo contents of the active record as a memory stream; written
// contents go back into the record when the stream is freed.
class TVectorBlobStream : public TMemoryStream {
public:
    TVectorBlobStream(TVectorDataSet* dataSet, TField* field, TBlobStreamMode mode)
        : dataSet_(dataSet), field_(field), mode_(mode) {
        TRecordBuffer record = dataSet_->BufferOfState();
        // In bmWrite the stream starts empty, so what is written replaces the old text; other
        // modes start with the present text.
        if (record != nullptr && mode != bmWrite) {
            const std::string& text = dataSet_->BlobsOf(record)[field->FieldNo() - 1];
            if (!text.empty()) {
                WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
            }
            // Writing left the position at the end; readers expect to start at the beginning.
            SetPosition(0);
        }
    }
    ~TVectorBlobStream() override {
        if (mode_ == bmRead) {
            return;
        }
        // The buffer is looked up again now, so the stream must be freed while the same record is
        // still being edited. Freed after the post, its text would miss the row InternalPost
        // stored.
        TRecordBuffer record = dataSet_->BufferOfState();
        if (record != nullptr) {
            dataSet_->BlobsOf(record)[field_->FieldNo() - 1] =
                std::string(reinterpret_cast<const char*>(Memory()), static_cast<size_t>(Size()));
            try {
                dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
            } catch (...) {
                ApplicationHandleException(dataSet_);  // a destructor must not throw
            }
        }
    }

private:
    // Not owned; the dataset must outlive the stream.
    TVectorDataSet* dataSet_;
    TField* field_;
    TBlobStreamMode mode_;
};

inline std::unique_ptr<TStream> TVectorDataSet::CreateBlobStream(TField* Field,
                                                                 TBlobStreamMode Mode) {
    // Logged before the state check, so a refused call shows up as well. Any mode other than
    // bmWrite is logged as a read.
    Log.push_back(Mode == bmWrite ? "CreateBlobStream write" : "CreateBlobStream read");
    if (Mode != bmRead && State() != dsEdit && State() != dsInsert) {
        DatabaseError(dbmsg::NotEditing, this);
    }
    return std::make_unique<TVectorBlobStream>(this, Field, Mode);
}
