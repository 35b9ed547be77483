#pragma once
// Row values: a row of a table, a cursor or a result is one memory stream,
// the row image, read and written column by column through one
// TVODRowValue per column, collected in a TVODRowValues list.
//
// Row image:
//   offset        size      field
//   0             17        the row header of the row file (vodrowfile.h)
//   row offset    1         per stored column at its row offset: 1 when the
//                           column holds a value, 0 when it is NULL (an
//                           all-zero image is a row of NULLs)
//   row offset+1  ...       the column's storage:
//                             fixed character or byte string: exactly the
//                               declared length (blank- or zero-padded)
//                             variable character or byte string: a 2-byte
//                               length, then room for the declared length
//                             BLOB or CLOB: the 4-byte first block of the
//                               contents in the BLOB file, then the 4-byte
//                               contents size
//                             every other type: its raw little-endian form
// Computed columns take no slot: they are evaluated from the row.
//
// A stored length above the declared length (a damaged file) is read as the
// declared length.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/vodvalue.h"
#include "engine/foundation/vodvalues.h"
#include "engine/storage/vodtabledef.h"

class TVODRowValues;
class TVODStaticRowValue;

inline constexpr int32_t kRowImageHeaderSize = 17;

// A value bound to one column of a row list.
class TVODRowValue : public TVODValue {
public:
    TVODRowValue(TVODRowValues* rowValues, const TVODColumnDef* column);

    // Error 1011 naming the column.
    [[noreturn]] void RaiseTruncationError(const std::string& text, bool withValue) const override;
    [[noreturn]] void RaiseRangeError(const std::string& text, bool withValue) const override;
    [[noreturn]] void RaiseConversionError(const std::string& text, bool withValue) const override;

    // The memory stream with the large-object (or string) contents.
    virtual TVODMemoryStream* GetBlobStream() = 0;
    // Records a change and passes it on to the computed columns that
    // depend on this one.
    virtual void SetModified(bool flag);
    // SetModified(true), inlined for a column that surely has no
    // dependents, as most have: only the flags are set.
    void MarkModified();
    virtual int32_t GetBlobBlock() const { return 0; }
    virtual void SetBlobBlock(int32_t block) {}
    virtual int32_t GetBlobSize() const { return 0; }
    virtual void SetBlobSize(int32_t size) {}
    virtual void ResetModified();
    // ResetModified without its virtual call for a value that holds
    // nothing but its flag, as most values of a row do: a row's flags are
    // cleared each time it is read, copied or written.
    // Answers whether the value still holds a copy afterwards.
    bool ClearModifiedFlag() {
        if (!holdsCopy_) {
            modified_ = false;
            return false;
        }
        ResetModified();
        return holdsCopy_;
    }
    virtual void LoadBlob() {}
    virtual void SaveBlob(int32_t target) {}
    virtual void ReleaseBlob() {}
    // A large object's contents into text, leaving the value as a load and
    // then ReleaseBlob would, for a value that holds no copy and that
    // ReleaseBlob would let go of: read without the value (or its row)
    // taking the copy. Answers False, with nothing done, for any other.
    virtual bool CopyContentsUnkept(std::string& text) { return false; }
    // The heap the value keeps for copies of its contents, in use or not.
    virtual int64_t CopyCapacity() const { return 0; }

    TVODRowValues* RowValues() const { return rowValues_; }
    const TVODColumnDef& Column() const { return *column_; }
    bool IsModified() const { return modified_; }

protected:
    // Marks the value as holding a copy (see holdsCopy_), which its row's
    // ClearModified then lets go of.
    void HoldCopy();

    // The value holds something that ResetModified lets go of: a loaded
    // copy of a string's or BLOB's contents, or a computed result.
    bool holdsCopy_ = false;

private:
    [[noreturn]] void RaiseColumnError(const std::string& detail) const;

    TVODRowValues* rowValues_;
    const TVODColumnDef* column_;
    uint32_t collationCopy_;
    bool modified_ = false;
    bool propagating_ = false;
};

// The large-object stream of a static value: writing through it marks the
// value changed and not NULL, except while the value loads its contents.
class TVODStaticRowValueBlobMemoryStream : public TVODMemoryStream {
public:
    explicit TVODStaticRowValueBlobMemoryStream(TVODStaticRowValue* value) : value_(value) {}

    void SetSize(int64_t size) override;
    int32_t WriteDataFromBytes(const TVODBytes& bytes, int32_t offset, int32_t count) override;
    int32_t WriteData(const void* buffer, int32_t count) override;
    // Resizes without telling the value.
    void SetSizeQuietly(int64_t size);

    bool Loading = false;

private:
    void Notify();

    TVODStaticRowValue* value_;
};

// A value stored in its column's slot of the row image.
// Final: its setters mark changes with MarkModified, which no override of
// SetModified could see.
class TVODStaticRowValue final : public TVODRowValue {
public:
    TVODStaticRowValue(TVODRowValues* rowValues, const TVODColumnDef* column);
    ~TVODStaticRowValue() override;

    bool IsNull() const override;
    void SetRawNull(bool flag) override;
    int32_t GetDataSize() const override;
    void SetDataSize(int32_t size) override {}
    int32_t GetLength() const override;
    void SetLength(int32_t length) override {}
    TVODMemoryStream* GetRawBlob() const override;
    void GetRawString(std::string& text) const override;
    const char* GetRawStringBuffer(int32_t& length) const override;
    void GetRawBytes(TVODBytes& bytes) const override;
    const uint8_t* GetRawBytesBuffer(int32_t& length) const override;
    bool GetRawBoolean() const override;
    int16_t GetRawSmallInt() const override;
    int32_t GetRawInteger() const override;
    int64_t GetRawBigInt() const override;
    int64_t GetRawDecimal() const override;
    double GetRawFloat() const override;
    void SetRawString(const std::string& text) override;
    void SetRawBytes(const TVODBytes& bytes) override;
    void SetRawBlob(TVODStream* source, int64_t size) override;
    void SetRawBoolean(bool value) override;
    void SetRawSmallInt(int16_t value) override;
    void SetRawInteger(int32_t value) override;
    void SetRawBigInt(int64_t value) override;
    void SetRawDecimal(int64_t value) override;
    void SetRawFloat(double value) override;
    void Assign(const TVODValue& source) override;
    // NULL is the flag byte alone: the slot keeps its bytes, and a BLOB its
    // chain, which the row's next value reuses.
    void ClearData() override {}

    TVODMemoryStream* GetBlobStream() override;
    int32_t GetBlobBlock() const override;
    void SetBlobBlock(int32_t block) override;
    int32_t GetBlobSize() const override;
    void SetBlobSize(int32_t size) override;
    void LoadBlob() override;
    void SaveBlob(int32_t target) override;
    void ReleaseBlob() override;
    bool CopyContentsUnkept(std::string& text) override;
    int64_t CopyCapacity() const override {
        return blobStream_ ? blobStream_->GetHeapCapacity() : 0;
    }

    bool IsLoaded() const { return holdsCopy_; }
    // Takes size bytes from source as the loaded contents (a BLOB carried
    // in a row stream), leaving the modified flag as it is.
    void LoadBlobFromStream(TVODStream& source, int32_t size);

    // A whole value in one step, for a caller that holds values of the
    // column's own type as raw bytes (the rows of a sorted result): each
    // leaves the value, its NULL flag and its modified flag as SetNull and
    // the type's raw setter would, without their virtual calls. Each
    // answers False, with nothing changed, where those setters have more
    // to do: a size that is not the slot's, a string longer than the
    // column's declared length (cut or refused there), another type.
    void PutNull();
    // The size bytes of a value of a type of fixed size.
    bool PutFixed(const void* data, size_t size);
    // The characters of a string or the bytes of a byte string.
    bool PutChars(const void* data, int32_t length);
    // The contents of a large object.
    bool PutLargeObject(const void* data, int32_t length);
    // The value's raw bytes and their count, null for NULL: a fixed-size
    // value's bytes and a string's characters where they lie in the row
    // image, a large object's loaded contents.
    const uint8_t* RawData(int32_t& length) const;

private:
    // The column's slot in the row image (its null flag), checked to lie
    // inside the image.
    uint8_t* Slot() const;
    // The characters or bytes of a string in the image and their count.
    const uint8_t* StringData(int32_t& length) const;
    void WriteString(const void* data, int32_t length, uint8_t pad);
    // A large object's whole contents, given as length bytes at data.
    void WriteLargeObject(const void* data, int32_t length);
    template <class T>
    T ReadScalar() const;
    template <class T>
    void WriteScalar(T value);
    void EnsureLoaded() const;
    // A large object's chain (or nothing, for NULL or no chain) into
    // stream, which is sized to it; the value is not marked changed.
    void ReadChainInto(TVODStaticRowValueBlobMemoryStream& stream);
    void DropLoadedString();
    // The copy of a string's or BLOB's contents, made when first needed.
    TVODStaticRowValueBlobMemoryStream& BlobStream();

    // The slot's place in the row image and the column's string layout,
    // taken from the column once, as the value's type is: the slot is
    // found for every read and write of the value.
    int32_t slotOffset_;      // of the null flag
    int64_t slotEnd_;         // the first byte after the slot
    int32_t declaredLength_;  // of a string column
    bool variableString_;     // a string column with a length prefix
    bool streamed_;           // a string or BLOB column: has a blobStream_ once loaded
    std::unique_ptr<TVODStaticRowValueBlobMemoryStream> blobStream_;
};

// The result holder of a computed value: it keeps its declared length.
class TVODContainedRowExprValue : public TVODContainedValue {
public:
    bool EnforcesLength() const override { return true; }
};

// A value evaluated from its column's expression on first read after each
// change of the row; it cannot be written.
class TVODComputedRowValue : public TVODRowValue {
public:
    TVODComputedRowValue(TVODRowValues* rowValues, const TVODColumnDef* column);
    ~TVODComputedRowValue() override;

    bool IsNull() const override;
    void SetRawNull(bool flag) override {}
    int32_t GetDataSize() const override;
    void SetDataSize(int32_t size) override {}
    int32_t GetLength() const override;
    void SetLength(int32_t length) override {}
    TVODMemoryStream* GetRawBlob() const override;
    void GetRawString(std::string& text) const override;
    const char* GetRawStringBuffer(int32_t& length) const override;
    void GetRawBytes(TVODBytes& bytes) const override;
    const uint8_t* GetRawBytesBuffer(int32_t& length) const override;
    bool GetRawBoolean() const override;
    int16_t GetRawSmallInt() const override;
    int32_t GetRawInteger() const override;
    int64_t GetRawBigInt() const override;
    int64_t GetRawDecimal() const override;
    double GetRawFloat() const override;
    void SetRawString(const std::string& text) override {}
    void SetRawBytes(const TVODBytes& bytes) override {}
    void SetRawBlob(TVODStream* source, int64_t size) override {}
    void SetRawBoolean(bool value) override {}
    void SetRawSmallInt(int16_t value) override {}
    void SetRawInteger(int32_t value) override {}
    void SetRawBigInt(int64_t value) override {}
    void SetRawDecimal(int64_t value) override {}
    void SetRawFloat(double value) override {}
    void Assign(const TVODValue& source) override {}
    void SaveToStream(TVODMemoryStream& stream) const override {}
    void LoadFromStream(TVODMemoryStream& stream) override {}
    void ClearData() override {}

    TVODMemoryStream* GetBlobStream() override;
    void SetModified(bool flag) override;
    void ResetModified() override;

    bool IsEvaluated() const { return evaluated_; }

private:
    void Evaluate() const;

    // The row's copy of the column's expression, taken when the value is
    // first evaluated: the definition may be compiled after the row values
    // were made.
    mutable std::unique_ptr<TVODColumnExpression> expression_;
    std::unique_ptr<TVODContainedRowExprValue> result_;
    mutable bool evaluating_ = false;
    mutable bool evaluated_ = false;
    mutable bool resultStreamReset_ = false;
};

// Reads of one column straight from a row image, answering as a value of
// the column bound to that image would, for a caller that holds an image
// but no values over it. RowImageIsNull is for a stored column (a computed
// one has no slot: ask its value); RowImageBlobBlock answers 0 for a
// column that is computed or no large object, as the values do.
bool RowImageIsNull(const TVODMemoryStream& image, const TVODColumnDef& column);
int32_t RowImageBlobBlock(const TVODMemoryStream& image, const TVODColumnDef& column);

// The values of a row, made in one block in column order. A row's values
// live exactly as long as the row and are made all at once, for every row
// set a cursor or statement builds, so they take one allocation rather than
// one a value; each value keeps its address until the block is freed.
class TVODRowValueBlock {
public:
    TVODRowValueBlock() = default;
    ~TVODRowValueBlock();
    TVODRowValueBlock(const TVODRowValueBlock&) = delete;
    TVODRowValueBlock& operator=(const TVODRowValueBlock&) = delete;

    // Room for count values; called once, before the first Make.
    void Reserve(int32_t count);
    // Makes the next value, of class T (a static or a computed value).
    template <class T>
    T* Make(TVODRowValues* rowValues, const TVODColumnDef* column);

private:
    static constexpr size_t kValueSize = sizeof(TVODStaticRowValue) > sizeof(TVODComputedRowValue)
                                             ? sizeof(TVODStaticRowValue)
                                             : sizeof(TVODComputedRowValue);
    // One value and the pointer it is freed through.
    struct alignas(TVODStaticRowValue) alignas(TVODComputedRowValue) TSlot {
        std::byte bytes[kValueSize];
        TVODRowValue* value;
    };

    std::unique_ptr<TSlot[]> slots_;
    int32_t capacity_ = 0;
    int32_t made_ = 0;
};

template <class T>
T* TVODRowValueBlock::Make(TVODRowValues* rowValues, const TVODColumnDef* column) {
    static_assert(sizeof(T) <= kValueSize && alignof(T) <= alignof(TSlot));
    assert(made_ < capacity_);
    TSlot& slot = slots_[static_cast<size_t>(made_)];
    T* value = new (slot.bytes) T(rowValues, column);
    slot.value = value;
    ++made_;
    return value;
}

// The values of one row, bound to a row image: one per column in column
// order, made with the list and freed with it (the list holds them in a
// block of its own, not as an owning value list).
class TVODRowValues : public TVODValues {
public:
    explicit TVODRowValues(const TVODColumnDefs& columns);

    bool OwnsValues() const override { return false; }
    // Binds another row image; a different one starts change tracking anew.
    void SetStream(TVODMemoryStream* rowImage);
    TVODMemoryStream* RowImage() const { return rowImage_; }
    const TVODColumnDefs& Columns() const { return columns_; }
    TVODRowValue* RowValue(int32_t index) const {
        return static_cast<TVODRowValue*>(GetValue(index));
    }

    void SetAllModified(bool flag);
    // Zero-fills the whole image.
    void SetAllNull() override;
    // From another row list: the image behind the row header; otherwise
    // value by value over the smaller count.
    void Assign(const TVODValues& source) override;
    // The same copy for a source known to be a row list, without asking its
    // type at run time.
    void Assign(const TVODRowValues& source);
    // The same copy from a bare row image, for a caller that holds the
    // image but no values bound to it.
    void AssignImage(const TVODMemoryStream& image);
    // Internal columns take no part.
    int Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const override;
    // Compares the values of the index columns with the key values in key
    // order; descending columns are not negated here.
    int CompareIndexColumns(const TVODValues& keyValues, int32_t partialLength,
                            bool caseInsensitive, const TVODIndexColumnDefs& indexColumns) const;

    // The image behind the row header and, with withModified, one byte per
    // value with its modified flag.
    using TVODValues::LoadFromStream;
    using TVODValues::SaveToStream;
    void SaveToStream(TVODStream& stream, bool withModified) const;
    void LoadFromStream(TVODStream& stream, bool withModified);

    void LoadBlobs();
    void SaveBlobs(int32_t target);
    void ReleaseBlobs();
    void ClearModified();
    // The heap the values keep beside the image for copies of their
    // contents (strings' and large objects'): a list kept for rows to come
    // keeps the largest contents it was given until it goes.
    int64_t CopyCapacity() const;
    void CopyBlobReferences(const TVODRowValues& source);
    void ClearBlobReferences();

    // BLOB contents of this row: read the chain starting at block, or write
    // the stream and answer the new first block and size.
    virtual void ReadBlob(int32_t block, TVODMemoryStream& stream, bool compressed) = 0;
    virtual void WriteBlob(int32_t target, int32_t& block, int32_t& size, int32_t compressionLevel,
                           TVODMemoryStream& stream) = 0;
    // Evaluates a computed column's expression against this row.
    virtual void EvaluateExpression(TVODColumnExpression& expression) = 0;

    // Static values raise the truncation error instead of cutting.
    bool TruncationErrors = true;
    bool Modified = false;

    // A value of the row was marked changed or took a copy: the next
    // ClearModified has flags to clear.
    void NoteValueFlagged() { valuesFlagged_ = true; }

private:
    void CreateValues();
    void AddLargeObject(int32_t index);
    std::span<const int32_t> LargeObjects() const;

    const TVODColumnDefs& columns_;
    TVODRowValueBlock values_;
    TVODMemoryStream* rowImage_ = nullptr;
    // The large-object columns, found as the values are made for the
    // columns; and whether one is stored (not computed), so that the row
    // has BLOB chains to load and save. Rows mostly have a few: those are
    // held in place, so that a row's list costs no allocation of its own;
    // beyond them the vector holds them all.
    static constexpr int32_t kInlineLargeObjects = 4;
    int32_t inlineLargeObjects_[kInlineLargeObjects];
    int32_t largeObjectCount_ = 0;
    std::vector<int32_t> moreLargeObjects_;
    bool storesBlobs_ = false;
    // False only while no value is marked changed or holds a copy: a row is
    // cleared each time it is read, copied or written, mostly when nothing
    // is left to clear, and then the walk over its values is spared. Fresh
    // static values hold neither; a computed one sets it as it is made.
    bool valuesFlagged_ = false;
};

inline void TVODRowValue::MarkModified() {
    if (column_->MayHaveDependents()) [[unlikely]] {
        SetModified(true);
        return;
    }
    modified_ = true;
    rowValues_->Modified = true;
    rowValues_->NoteValueFlagged();
}
