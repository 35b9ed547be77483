#pragma once
// TGXBaseDataset: an abstract dataset that implements the platform's
// record-buffer protocol once and asks a descendant only for simple hooks
// over its own storage: open and close the data, step between records, read
// and write one field value or one blob, identify records and bookmarks.
// TGXBlobStream is the memory stream it hands out for memo and graphic
// fields.
//
// Record buffer layout (GetRecordSize bytes, zero-filled on allocation):
//
//   OFFSET            SIZE              DESCRIPTION
//   0                 field-data size   one slot per field, in field order
//   F                 4                 record id (GetCurrentRecordId)
//   F + 4             P                 bookmark block: pointer to a block of
//                                       GetBookmarkDataSize bytes, or null
//   F + 4 + P         1                 bookmark flag (TBookmarkFlag)
//   F + 5 + P         max(67, fields)   not-null flag per field index (1 = value)
//   F + info size     calc size         calculated-field area: per calculated
//                                       or lookup field a present byte, then
//                                       its data at the field's Offset
//
// P is the size of a pointer: references kept in buffers are pointers and
// their slots are as wide as a pointer. The flag area grows past 67 bytes
// when there are more fields, so a wide table never writes past its block.
//
// Field slots:
//   string                 size + 1  zero-terminated text, cut to size
//   Boolean                2         16-bit, zero false
//   smallint, integer,     4         32-bit signed integer
//   auto-increment
//   date                   4         day number: date + 693594
//   time                   4         milliseconds since midnight
//   float, currency, BCD   8         double
//   date-time              8         double TDateTime
//   memo, graphic          P         pointer to the buffer's own TMemoryStream
//   word, anything else    0         none
//
// Values travel between the hooks and the buffer as Variants: text, 32-bit
// integers (also the day number of a date and the milliseconds of a
// time), Booleans, doubles and date-times; Null for no value.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/dataset.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

class TGXBaseDataset;

class TGXBlobStream : public TMemoryStream {
    VOD_CLASS(TGXBlobStream, TMemoryStream)

public:
    TGXBlobStream(TField* Field, TBlobStreamMode Mode);
    // Writes the contents back into the field's stream of the active buffer
    // when it was written to.
    ~TGXBlobStream() override;

    int64_t Write(const void* Buffer, int64_t Count) override;

private:
    TField* field_;
    TBlobStreamMode mode_;
    TGXBaseDataset* dataSet_;
    bool modified_ = false;
};

class TGXBaseDataset : public TDataSet {
    VOD_CLASS(TGXBaseDataset, TDataSet)

public:
    explicit TGXBaseDataset(TComponent* AOwner);
    ~TGXBaseDataset() override;

    // A string, memo or graphic field whose text is empty counts as null.
    bool EmptyStringIsNull() const { return emptyStringIsNull_; }
    void SetEmptyStringIsNull(bool Value) { emptyStringIsNull_ = Value; }

    void Post() override;
    bool GetFieldData(TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) override;
    void DataEvent(TDataEvent Event, intptr_t Info) override;

    // Bytes of the field-data area, and a field's slot offset in it.
    virtual int32_t GetFieldDataSize();
    virtual int32_t GetFieldBufferOffset(TField* Field);

protected:
    // ---- hooks over the descendant's storage ----
    virtual bool OpenData() = 0;
    virtual void CloseData() = 0;
    virtual void DeleteCurrentRecord();
    virtual void DefineFieldDefs() = 0;
    virtual void ReadFieldValue(TField* Field, Variant& Value) = 0;
    virtual void WriteFieldValue(TField* Field, const Variant& Value) = 0;
    virtual void ReadBlobField(TField* Field, TStream& Stream) = 0;
    virtual void WriteBlobField(TField* Field, TStream& Stream) = 0;
    virtual void StartReadRecord() {}
    virtual void EndReadRecord() {}
    virtual void StartWriteRecord(bool Appending) {}
    virtual void EndWriteRecord(bool Appending) {}
    virtual int32_t GetCurrentRecordId() = 0;
    virtual void ReleaseRecordId(int32_t Id) = 0;
    virtual void GotoRecordId(int32_t Id) = 0;
    virtual int32_t GetBookmarkDataSize() { return 0; }
    virtual void GotoBookmarkData(const uint8_t* Bookmark) = 0;
    virtual void FillBookmarkData(int32_t RecordId, uint8_t* Bookmark) = 0;
    virtual void MoveBeforeFirst() = 0;
    virtual void MoveAfterLast() = 0;
    virtual TGetResult StepRecord(TGetMode GetMode) = 0;
    virtual void CreateBlobStreams(TRecordBuffer Buffer);
    virtual void FreeBlobStreams(TRecordBuffer Buffer);
    virtual void ReleaseBuffer(TRecordBuffer Buffer);
    virtual void StoreBuffer(TRecordBuffer Buffer);
    virtual void LoadBuffer(TRecordBuffer Buffer);
    virtual TRecordBuffer GetActiveBuffer();
    virtual bool IsBookmarkKnown(const uint8_t* Bookmark) { return false; }

    // A StartWriteRecord that refuses the record calls this: the record
    // is then not stored and the post ends as a cancel would.
    void CancelWrite() { writeCancelled_ = true; }
    bool IsDataOpen() const { return open_; }

    // ---- the platform's record protocol ----
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int32_t GetRecordSize() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override { MoveBeforeFirst(); }
    void InternalLast() override { MoveAfterLast(); }
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalGotoBookmark(const uint8_t* Bookmark) override;
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalPost() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalDelete() override;
    bool GetCanModify() override { return false; }
    void ClearCalcFields(TRecordBuffer Buffer) override;

private:
    friend class TGXBlobStream;

    void ComputeLayout();
    int32_t InfoOffset();
    int32_t InfoSize();
    uint8_t* NotNullFlag(TRecordBuffer Buffer, TField* Field);
    TMemoryStream* BlobStreamOf(TRecordBuffer Buffer, TField* Field);
    uint8_t* BookmarkBlock(TRecordBuffer Buffer);
    void SetBookmarkBlock(TRecordBuffer Buffer, uint8_t* Block);
    int32_t RecordIdOf(TRecordBuffer Buffer);
    void DropOldValues();
    void CheckRequiredText();
    bool FilterHook();

    bool emptyStringIsNull_ = true;
    bool open_ = false;
    bool writeCancelled_ = false;
    int32_t fieldDataSize_ = -1;        // -1 until computed
    std::vector<int32_t> slotOffsets_;  // by field index
    std::unique_ptr<uint8_t[]> oldValues_;
};

// Slot bytes of a field type in a record buffer.
int32_t GXSlotSize(TFieldType Type, int32_t Size);
