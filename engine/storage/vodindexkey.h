#pragma once
// Index keys. An index key is the index's columns in index order, each a
// null-flag byte (1 = a value is present, 0 = NULL, the column's bytes then
// zero) followed by the column's storage exactly as in a row (vodrow.h):
//
//   offset in key   size                 field
//   c               1                    null flag of key column c
//   c + 1           storage of column c  fixed string: the declared length,
//                                        blank- or zero-padded; variable
//                                        string: 2-byte length and room for
//                                        the declared length; any other
//                                        type: its raw little-endian form
//
// key size = the sum over the key columns of (storage size + 1). A text
// index has one key column, a variable character value of the index's word
// length: key size = word length + 3.
//
// Keys compare by value with each key column's collation and direction
// (TVODKeyValues), never by bytes; outside the primary key the row ID then
// orders equal keys. A key in a page compares through its layout's
// comparator, which reads the key's bytes directly with the same results.
//
// TVODIndexKey is a cursor on one key of one index page whose values read
// and write the page image in place; TVODContainedIndexKeyValues owns its
// values and serves for search values, bounds and keys built from rows.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodbitmap.h"
#include "engine/foundation/vodfreedblocks.h"
#include "engine/foundation/vodvalues.h"
#include "engine/storage/vodkeyvaluestore.h"
#include "engine/storage/vodtabledef.h"

class TVODIndexPage;

// Bytes of a primary-key entry's pointer, a duplicate count and a
// duplicate item (row ID and pointer).
inline constexpr int32_t kIndexPointerSize = 4;
inline constexpr int32_t kIndexDuplicateCountSize = 2;
inline constexpr int32_t kIndexItemSize = 8;

// How the bytes of a key column compare, decided once per layout.
enum class TVODKeyCompareKind : uint8_t {
    Boolean,
    SmallInt,
    Integer,  // also dates, times and year-month intervals
    BigInt,   // also timestamps and day-time intervals
    Decimal,
    Float,
    Text,
    Bytes,
    Other,  // compared as values
};

// One key column as it lies in a key.
struct TVODIndexKeyColumn {
    int32_t DataType = kDataTypeUnknown;
    int32_t SubType = 0;
    int32_t Length = 0;  // declared length of strings
    int32_t Scale = 0;
    uint32_t Collation = 0;
    bool Descending = false;
    bool Variable = false;  // a variable string with its 2-byte length
    int32_t Offset = 0;     // of the null flag, from the start of the key
    int32_t Storage = 0;    // bytes after the null flag
    TVODKeyCompareKind Kind = TVODKeyCompareKind::Other;
    bool BinaryText = false;  // a string of the binary collation, case-sensitive
};

// The search side of a key comparison, read once from its values so that
// a page search compares many keys without calling the values again.
struct TVODPreparedKey {
    static constexpr int32_t kMaxColumns = 16;
    // Left uninitialised: Prepare sets what each column's kind reads.
    struct Value {
        bool Absent;  // an empty slot of the values: the column is skipped
        bool Null;
        int64_t Integer;
        double Float;
        const uint8_t* Data;
        int32_t Length;
        int32_t Trimmed;  // text: Length without trailing blanks
    };
    int32_t Count = 0;        // columns compared: the smaller of both counts
    int32_t ValuesCount = 0;  // the values' count; a partial length applies to their last
    std::array<Value, kMaxColumns> Values;
};

// Compares the keys of one layout, in their bytes, with search values:
// integers, floats, dates and times and binary-collation strings without a
// call through the values, locale collations through the collator once per
// comparison. The results are those of TVODKeyValues::Compare with the key
// on the left.
class TVODIndexKeyComparator {
public:
    TVODIndexKeyComparator() = default;
    explicit TVODIndexKeyComparator(std::vector<TVODIndexKeyColumn> columns);

    // Reads the values once. False when a value would need a conversion
    // (another type than its column's) or the key is too wide: the caller
    // then compares values.
    bool Prepare(const TVODValues& values, TVODPreparedKey& prepared) const;
    // Prepare for a whole key image of this layout, read in its bytes: what
    // Prepare reads from values viewing that image, without a call through
    // them.
    bool PrepareKey(const uint8_t* key, TVODPreparedKey& prepared) const;
    int Compare(const uint8_t* key, const TVODPreparedKey& prepared, int32_t partialLength,
                bool caseInsensitive) const;

private:
    std::vector<TVODIndexKeyColumn> columns_;
    bool raw_ = false;  // every column has a raw comparison
};

// The shape of one index's keys and entries, derived once from the catalog.
class TVODIndexLayout {
public:
    TVODIndexLayout(const TVODIndexDef& index, const TVODColumnDefs& columns);

    const TVODIndexDef& Index() const { return *index_; }
    bool IsPrimaryKey() const { return primaryKey_; }
    bool IsTextIndex() const { return textIndex_; }
    int32_t KeySize() const { return keySize_; }
    // key + pointer (primary key) or key + duplicate count (others)
    int32_t EntrySize() const { return entrySize_; }
    // 0 (primary key) or 8
    int32_t ItemSize() const { return itemSize_; }
    int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    const TVODIndexKeyColumn& Column(int32_t i) const { return columns_[i]; }
    const TVODIndexKeyComparator& Comparator() const { return comparator_; }
    // Writes value into its column of a key image of this layout, as
    // assigning it to the column's key value would, where the value is of
    // the column's own type and that type a number of fixed size with no
    // conversion on assignment (not decimals, not intervals). False for any
    // other value, which the caller assigns through the key's values.
    bool WriteScalar(uint8_t* key, int32_t column, const TVODValue& value) const;

private:
    const TVODIndexDef* index_;
    bool primaryKey_;
    bool textIndex_;
    int32_t keySize_ = 0;
    int32_t entrySize_ = 0;
    int32_t itemSize_ = 0;
    std::vector<TVODIndexKeyColumn> columns_;
    TVODIndexKeyComparator comparator_;
};

// Bytes of a column's storage after its null flag.
int32_t IndexColumnStorageSize(int32_t dataType, int32_t subType, int32_t length);

class TVODIndexKey;
class TVODKeyImageValues;

// One column of the key a TVODIndexKey is on, read and written in place.
class TVODIndexKeyValue : public TVODValue {
public:
    TVODIndexKeyValue(TVODIndexKey* key, int32_t column);
    TVODIndexKeyValue(TVODKeyImageValues* image, int32_t column);

    bool IsNull() const override;
    void SetRawNull(bool flag) override;
    int32_t GetDataSize() const override;
    void SetDataSize(int32_t size) override {}
    int32_t GetLength() const override;
    void SetLength(int32_t length) override {}
    TVODMemoryStream* GetRawBlob() const override { return nullptr; }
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
    // The column's bytes become zero; the null flag is left alone.
    void ClearData() override;

private:
    const TVODIndexKeyColumn& Shape() const;
    uint8_t* Slot() const;
    const uint8_t* StringData(int32_t& length) const;
    void WriteString(const void* data, int32_t length, uint8_t pad);
    template <class T>
    T ReadScalar() const;
    template <class T>
    void WriteScalar(T value);

    // The owner: a key in its page, or else a key image.
    TVODIndexKey* key_ = nullptr;
    TVODKeyImageValues* image_ = nullptr;
    int32_t column_;
};

// The key values of one index: collation and direction per column from the
// index columns, and the row ID of the key's row.
class TVODIndexKeyValues : public TVODKeyValues {
public:
    explicit TVODIndexKeyValues(const TVODIndexLayout* layout) : layout_(layout) {}

    uint32_t GetCollation(int32_t index) const override;
    bool IsDescending(int32_t index) const override;
    const TVODIndexLayout& Layout() const { return *layout_; }

protected:
    const TVODIndexLayout* layout_;
};

// Key values of one index that refer to a row's values, with a row ID of
// their own.
class TVODRowKeyValues : public TVODIndexKeyValues {
public:
    using TVODIndexKeyValues::TVODIndexKeyValues;
    int32_t GetRowID() const override { return rowID_; }
    void SetRowID(int32_t rowID) override { rowID_ = rowID; }
    // Points the values at another index of the same table.
    void SetLayout(const TVODIndexLayout* layout) { layout_ = layout; }
    // Whether every value is what a key of the layout holds after a copy
    // (null, or of the column's type with nothing converted, rounded or
    // cut), so that a search or an insert by these values meets the same
    // keys as by the copy.
    bool HoldKeyValuesAsIs() const;

private:
    int32_t rowID_ = 0;
};

// A cursor on one key (entry and duplicate item) of an index page. Every
// index navigator makes a few and frees them with it: their blocks are kept
// per thread.
class TVODIndexKey : public TVODIndexKeyValues, public TVODKeepsFreedBlocks<TVODIndexKey, 64> {
public:
    explicit TVODIndexKey(TVODIndexPage* page);
    ~TVODIndexKey() override;

    // Moves onto another page of the same index, at entry 0, duplicate 0.
    void SetPage(TVODIndexPage* page);
    TVODIndexPage* Page() const { return page_; }

    int32_t GetRowID() const override;
    void SetRowID(int32_t rowID) override;
    // Zero-fills the key bytes and, outside the primary key, the row ID.
    void SetAllNull() override;

    int32_t GetRowPointer() const;
    void SetRowPointer(int32_t pointer);
    int32_t GetDuplicateCount() const;
    void SetDuplicateCount(int32_t count);
    void IncDuplicateCount(int32_t n) { SetDuplicateCount(GetDuplicateCount() + n); }
    void DecDuplicateCount(int32_t n) { SetDuplicateCount(GetDuplicateCount() - n); }

    // Positioning. An empty page gives entry 0, duplicate 0.
    void First();
    void Last();
    // One item on; False at the page's end or start, position unchanged.
    bool Next();
    bool Prior();
    void SetEntry(int32_t entry) {
        entry_ = entry;
        duplicate_ = 0;
    }
    void SetDuplicate(int32_t duplicate) { duplicate_ = duplicate; }
    void FirstDuplicate() { duplicate_ = 0; }
    void LastDuplicate();
    // Binary search of the entry's items by row ID: -1, 0 or 1 for the item
    // probed last (its row ID less than, equal to, greater than rowID).
    int FindDuplicate(int32_t rowID);
    // The same; after a last probe below, one item further.
    int FindDuplicateInsertPos(int32_t rowID);
    void CopyPosition(const TVODIndexKey& other);

    // Sets the row pointers from here to the entry's last (first) item in a
    // row bitmap, skipping those beyond its size; ends on that item.
    void AddEntryRowsToBitmap(TVODBitmap& bitmap);
    void AddPriorRowsToBitmap(TVODBitmap& bitmap);
    // The same into a filter's sparse set; rows above its Size stay out.
    void AddEntryRowsToBitmap(TVODSparseBitmap& bitmap);
    void AddPriorRowsToBitmap(TVODSparseBitmap& bitmap);
    // The same from here to the page's last item, every later entry's
    // items too; ends on that item.
    void AddPageRowsToBitmap(TVODSparseBitmap& bitmap);
    // The same from here back to the page's first item; ends on it.
    void AddPageStartRowsToBitmap(TVODSparseBitmap& bitmap);
    // Moves item by item towards the page's last (forward) or first item
    // until an item whose row pointer lies in 1..shown.Size and is set in
    // shown, and answers True on it; else ends on that edge item and
    // answers False. moved receives the items passed.
    bool SkipToShownRow(TVODSparseBitmap& shown, bool forward, int32_t& moved);

    int32_t Entry() const { return entry_; }
    int32_t Duplicate() const { return duplicate_; }
    bool IsFirstItem() const { return entry_ == 0 && duplicate_ == 0; }
    bool IsLastItem() const;
    // Compares key and, when the values carry one, row ID.
    int CompareKeyAndRow(const TVODKeyValues& values) const;
    // The value comparison, through the layout's comparator when it can.
    int Compare(const TVODValues& other, int32_t length, bool caseInsensitive) const override;
    const uint8_t* EncodedKey(const void* layout) const override {
        return layout == layout_ ? KeyBytes() : nullptr;
    }
    // The same with values prepared once for several comparisons.
    int ComparePrepared(const TVODValues& other, const TVODPreparedKey* prepared, int32_t length,
                        bool caseInsensitive) const;

    // The key's bytes in the page image.
    uint8_t* KeyBytes() const;
    uint8_t* ItemBytes() const;
    int32_t EntryOffset() const;
    int32_t ItemOffset() const;

private:
    void BuildValues();
    // Sets the row pointers of count items of the page from item firstItem
    // on (entries of a primary key), rows beyond the set's Size left out.
    void AddItemRowsToBitmap(TVODSparseBitmap& bitmap, int32_t firstItem, int32_t count);

    TVODIndexPage* page_;
    int32_t entry_ = 0;
    int32_t duplicate_ = 0;
    TVODKeyValueStore<TVODIndexKeyValue> values_;
};

// A value of contained key values: it always keeps its declared length.
class TVODContainedIndexKeyValue : public TVODContainedValue {
public:
    bool EnforcesLength() const override { return true; }
};

// Key values that own their values, shaped like the index's columns.
class TVODContainedIndexKeyValues : public TVODIndexKeyValues {
public:
    explicit TVODContainedIndexKeyValues(const TVODIndexLayout* layout);
    ~TVODContainedIndexKeyValues() override;

    int32_t GetRowID() const override { return rowID_; }
    void SetRowID(int32_t rowID) override { rowID_ = rowID; }
    void SetAllNull() override;
    // Resizes to the source's count (at most the index's columns), then
    // copies values and row ID.
    void Assign(const TVODValues& source) override;
    // Uses only the first count columns (partial keys for searches).
    void UseColumns(int32_t count);

private:
    TVODKeyValueStore<TVODContainedIndexKeyValue> values_;
    int32_t rowID_ = 0;
};

// Key values read and written in place in a key image of the layout
// (KeySize bytes, as in a page) that the owner holds and points them at:
// keys kept outside the index, many in one buffer, each seen through one
// view in turn. The row ID is the view's own.
class TVODKeyImageValues : public TVODIndexKeyValues {
public:
    explicit TVODKeyImageValues(const TVODIndexLayout* layout);
    ~TVODKeyImageValues() override;

    void SetImage(uint8_t* image) { image_ = image; }
    uint8_t* Image() const { return image_; }
    int32_t GetRowID() const override { return rowID_; }
    void SetRowID(int32_t rowID) override { rowID_ = rowID; }
    // Zero-fills the image (every column NULL) and the row ID.
    void SetAllNull() override;
    const uint8_t* EncodedKey(const void* layout) const override {
        return layout == layout_ ? image_ : nullptr;
    }

private:
    uint8_t* image_ = nullptr;
    int32_t rowID_ = 0;
    TVODKeyValueStore<TVODIndexKeyValue> values_;
};

// The values' texts joined with "," and no spaces, for messages.
std::string KeyValuesToText(const TVODValues& values);
