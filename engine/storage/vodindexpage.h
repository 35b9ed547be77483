#pragma once
// One page of an index B+-tree: a block of the index file (vodindexfile.h).
// The page size is the table's index page size (default 4,096, a multiple of
// 8). All integers little-endian.
//
// Page header:
//   offset size field
//   0      4    next page: leaves, the next leaf in key order (0 = last);
//               free pages, the free-list link; internal pages, 0
//   4      1    page type: 0 root (internal), 1 internal, 2 leaf, 3 root
//               that is also the only leaf
//   5      4    prior page: types 2 and 3 only, the previous leaf in key
//               order (0 = first)
//   5 or 9 2    entry count (unsigned)
// The header is 11 bytes for types 2 and 3 and 7 bytes for types 0 and 1.
//
// Then, by index type:
//   primary key   entry count x (key, 4-byte pointer); keys unique
//   other index   entry count x (key, 2-byte duplicate count), one entry per
//                 distinct key, followed by all duplicate items, 8 bytes
//                 each: 4-byte row ID, 4-byte pointer. The items of entry i
//                 start at item prefix(i) = the sum of the duplicate counts
//                 of entries 0 .. i - 1, in ascending row ID.
// The pointer is the row number in leaves and the child page in internal
// pages. An entry of an internal page holds the first key (and row ID) of
// the child it points to.
//
// used bytes = header + entries x entry size + items x 8 (0 for the primary
// key); the rest of the page is unused. During an insert a page may exceed
// the page size until it is split.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/vodindexkey.h"
#include "engine/storage/vodtablefile.h"

class TVODIndexManager;

inline constexpr uint8_t kPageRoot = 0;
inline constexpr uint8_t kPageInternal = 1;
inline constexpr uint8_t kPageLeaf = 2;
inline constexpr uint8_t kPageRootLeaf = 3;
inline constexpr int32_t kLeafPageHeaderSize = 11;     // next 4, type 1, prior 4, count 2
inline constexpr int32_t kInternalPageHeaderSize = 7;  // next 4, type 1, count 2

// The searches inside a page.
enum class TVODPageSearch {
    LowerBound,
    Exact,
    UpperBound,
    ExactLast,
    FirstKey,
    LastKey,
    KeyAndRow,
};

class TVODIndexPage : public TVODTableFileBuffer {
public:
    explicit TVODIndexPage(TVODIndexManager* manager);
    // A navigator's copy of a cached page (AssignPage), or a small page
    // cached short: its image holds the page's used bytes only.
    TVODIndexPage(TVODIndexManager* manager, TCopyOnly);

    int32_t GetHeaderSize() const override { return headerSize_; }
    void WriteHeaderFields(TVODMemoryStream& stream) override;
    // Reads the header, then derives sizes, prefix array and used bytes.
    // A header or duplicate counts that do not fit the page mark it corrupt
    // (the manager raises when it hands such a page out).
    void ReadHeaderFields(TVODMemoryStream& stream) override;
    // The manager's current index, type 3, no entries.
    void Initialize() override;
    // The used bytes of a page as the file holds it (size bytes at block),
    // for layout, when the header and duplicate counts are sound and they
    // come to at most limit; else 0.
    static int32_t UsedBytesOf(const uint8_t* block, int32_t size, const TVODIndexLayout& layout,
                               int32_t limit);
    // Copies other's header fields and used bytes (a copy-only page).
    void AssignPage(const TVODIndexPage& other);
    bool IsSamePage(const TVODIndexPage& other) const;
    // Takes the index's layout when the page is used for another index than
    // the one it was parsed for.
    void BindIndex(int32_t indexNo);

    int32_t GetIndexNo() const { return indexNo_; }
    const TVODIndexLayout& Layout() const { return *layout_; }
    uint8_t GetPageType() const { return pageType_; }
    void SetPageType(uint8_t type);
    bool IsLeaf() const { return pageType_ == kPageLeaf || pageType_ == kPageRootLeaf; }
    bool IsRoot() const { return pageType_ == kPageRoot || pageType_ == kPageRootLeaf; }
    int32_t GetPriorPage() const { return priorPage_; }
    void SetPriorPage(int32_t page);
    int32_t GetEntryCount() const { return entryCount_; }
    int32_t GetItemCount() const { return itemCount_; }
    int32_t GetEntrySize() const { return entrySize_; }
    int32_t GetItemSize() const { return itemSize_; }
    int32_t GetUsedBytes() const { return usedBytes_; }
    bool IsCorrupt() const { return corrupt_; }
    // The first item of entry i; i = entry count gives the item count.
    int32_t Prefix(int32_t entry) const { return itemSize_ == 0 ? entry : prefix_[entry]; }

    // Capacity.
    int32_t PageSize() const { return pageSize_; }
    int32_t MaxItems() const;
    int32_t MinFill() const { return MaxItems() / 2; }
    bool IsUnderfull() const { return itemCount_ < MinFill(); }
    bool IsOverfull() const { return usedBytes_ > PageSize(); }
    // Whether other's used bytes fit into this page's free bytes.
    bool CanHold(const TVODIndexPage& other) const {
        return PageSize() - usedBytes_ >= other.usedBytes_;
    }

    // Positions the key and answers the last comparison (0 = exact match).
    // The key-and-row search takes the row ID from key values.
    // Searching an empty page raises 601. Values the caller prepared for
    // this page's layout are not prepared again.
    int Search(TVODPageSearch kind, TVODIndexKey& position, const TVODValues& values,
               int32_t partialLength = 0, bool linear = false, bool noCase = false,
               const TVODPreparedKey* prepared = nullptr);
    // With atEnd the last entry is compared first: keys inserted in index
    // order then take one comparison instead of a search.
    // A prepared key given is the key's, prepared for this page's layout.
    int FindInsertPosition(TVODIndexKey& position, const TVODKeyValues& key, bool atEnd = false,
                           const TVODPreparedKey* prepared = nullptr);

    // The position's rank among the page's items.
    int32_t GetItemIndex(const TVODIndexKey& position) const;
    // Steps from the position while the row pointer stays the one at the
    // start, at most count - 1 times; answers the number of keys (>= 1).
    int32_t CountSameRowPointer(const TVODIndexKey& position, int32_t direction,
                                int32_t count) const;

    // Adds a key (values and, outside the primary key, row ID) with its
    // pointer; position is left on it. Duplicates raise 601, except that a
    // text index ignores a repeated word of the same row (answers False).
    // atEnd says the key likely goes after the page's last entry.
    bool InsertKey(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position,
                   bool atEnd = false);
    // The search of InsertKey alone, on a page that has entries (an empty
    // one raises 601 as Search does): a descent for an insert finds the
    // leaf's place with it and hands the answer to InsertKeyAt, so the leaf
    // is searched once.
    int FindInsertPlace(TVODIndexKey& position, const TVODKeyValues& key,
                        const TVODPreparedKey* prepared = nullptr);
    // InsertKey at the place FindInsertPlace left position on and answered,
    // with the page unchanged since.
    bool InsertKeyAt(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position, int place);
    // Adds the key after the page's last one when it goes there (its key,
    // then its row ID, after the last item's), with one comparison; else
    // answers False and changes nothing.
    bool AppendKey(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position);
    void DeleteKey(TVODIndexKey& position);
    // Moves the upper part of this overfull page to an empty page.
    void SplitInto(TVODIndexPage& newPage);
    // Appends the whole page to its left neighbour; with joinFirst (the
    // first key equals target's last) the first entry's items join target's
    // last entry, whose duplicate count grows by theirs.
    void MergeInto(TVODIndexPage& target, bool joinFirst);

    // Entry and item byte offsets.
    int32_t EntryOffset(int32_t entry) const { return headerSize_ + entry * entrySize_; }
    int32_t ItemsOffset() const { return headerSize_ + entryCount_ * entrySize_; }
    uint8_t* Bytes() { return Image().Memory(); }
    const uint8_t* Bytes() const { return Image().Memory(); }
    uint16_t StoredDuplicateCount(int32_t entry) const;
    void StoreDuplicateCount(int32_t entry, uint16_t count);
    // Adjusts the prefix array after entry's duplicate count moved by delta.
    void ShiftPrefix(int32_t entry, int32_t delta);

private:
    friend class TVODIndexKey;

    // The page size and the layout of the manager's current index.
    void TakeCurrentIndex();

    void DeriveSizes();
    // Re-derives the prefix array, item count and used bytes from the image.
    void DeriveContents();
    // Grows the image to size bytes at least, keeping its contents.
    void EnsureImage(int32_t size);
    // A grown page whose contents fit its slab's place again goes back
    // there, so that a cached page holds one image.
    void ReturnToPlace();
    void CountKeys(int32_t delta);
    // Compares the entry's key with values.
    // Moves the position to the entry and compares its key with the values,
    // prepared (or null: compared as values).
    int CompareEntry(TVODIndexKey& position, int32_t entry, const TVODValues& values,
                     const TVODPreparedKey* prepared, int32_t partialLength, bool noCase);
    // Writes key with its pointer at the position: a new entry, or with
    // duplicate an item of the position's entry at its duplicate. A new
    // entry's key is written from prepared (the same values as read for the
    // comparison) where given.
    void PutKey(const TVODKeyValues& key, int32_t pointer, TVODIndexKey& position, bool duplicate,
                const TVODPreparedKey* prepared = nullptr);
    // Writes the image from a list of whole entries and items.
    void Rebuild(const std::vector<uint8_t>& entries, const std::vector<uint8_t>& items);

    TVODIndexManager* indexManager_;
    int32_t indexNo_ = 0;
    const TVODIndexLayout* layout_ = nullptr;
    uint8_t pageType_ = kPageRootLeaf;
    int32_t headerSize_ = kLeafPageHeaderSize;
    int32_t entrySize_ = 0;
    int32_t itemSize_ = 0;
    int32_t priorPage_ = 0;
    int32_t entryCount_ = 0;
    int32_t itemCount_ = 0;
    std::vector<int32_t> prefix_;  // entry count + 1 starts (non-primary)
    int32_t usedBytes_ = kLeafPageHeaderSize;
    int32_t pageSize_ = 0;
    bool corrupt_ = false;
    // A page built in the cache's slab: its place's image bytes, and the
    // image of its own once it grew past them (an insert before the split),
    // null while it fits its place.
    uint8_t* place_ = nullptr;
    int32_t placeSize_ = 0;
    std::unique_ptr<uint8_t[]> grown_;
};
