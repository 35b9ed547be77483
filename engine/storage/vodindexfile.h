#pragma once
// The index file of a table: every index of the table (primary key, unique,
// foreign-key, plain and text indexes, in the catalog's order) as its own
// B+-tree of pages (vodindexpage.h) in one block file, with the root and
// the statistics of each tree in the header.
//
// Header extension, right after the 54-byte common header (vodtablefile.h),
// one 20-byte record per index in index order; record i starts at
// 54 + 20 x i and the whole header is rounded up to a multiple of 8 (3
// indexes: 114 bytes stored in 120):
//   offset in record size field
//   0                4    root page: 0 = the index is empty
//   4                4    internal page count: pages of type 1
//   8                4    internal key count: items in pages of type 1
//   12               4    leaf page count: pages of types 2 and 3
//   16               4    leaf key count: items in leaves, i.e. the rows
// A root of type 0 is counted in neither internal count; a root of type 3
// counts as a leaf. The counts feed the optimiser's estimates.
//
// Keys are stored in collator order, so an index written under another
// version of the collation library may need a rebuild; the header keeps no
// collator version.
//
// Pages start at 8,192 (1,024 for System tables); page size = the table's
// index page size. Free pages are chained through their next-page link.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/vodindexpage.h"
#include "engine/storage/vodtablefile.h"

inline constexpr int32_t kIndexFirstBlockOffset = 8192;
inline constexpr int32_t kIndexHeaderRecordSize = 20;
inline constexpr int32_t kIndexMinCacheCapacity = 16;
// The most pages an index file keeps for its next open after a close.
inline constexpr int32_t kIndexKeptPages = 64;
// The most page bytes a closed index file whose manager is kept for the
// next open keeps of its cache (no more than its open cache may hold). The
// closed tables of a database together keep at most
// TVODTableManagers::kMaxParkedCacheBytes.
inline constexpr int32_t kIndexParkedCacheBytes = 16 * 1024 * 1024;

// The header record of one index.
struct TVODIndexHeaderRecord {
    int32_t RootPage = 0;
    int32_t InternalPageCount = 0;
    int32_t InternalKeyCount = 0;
    int32_t LeafPageCount = 0;
    int32_t LeafKeyCount = 0;
};

// Kept when freed as the row file manager is (vodrowfile.h).
class TVODIndexManager : public TVODTableFileManager {
public:
    // Over the class's own list of freed blocks (vodfreedblocks.h), in the
    // library's code only, where the address sanitizer sees every use.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    // The indexes are the table definition's (TVODTableDef::GetIndexes).
    explicit TVODIndexManager(TVODTableServices* tableManager);
    ~TVODIndexManager() override;

    std::string GetFileExtension() override;
    int32_t GetFirstBlockOffset() override;
    int32_t GetHeaderSize() override;
    std::string GetBlockKindName() const override { return "index page"; }
    std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
    // Cached pages lie in the manager's slabs, so a page read into the
    // cache costs no allocation of its own; a page that outgrows its block
    // before a split moves its image out (TVODIndexPage::EnsureImage).
    size_t GetPlacedBufferSize() const override { return sizeof(TVODIndexPage); }
    TVODTableFileBuffer* PlaceBuffer(void* place) override;
    // A page of few keys (a small table's whole index) is cached as its
    // used bytes (TVODIndexPage::UsedBytesOf), read for the current index.
    int32_t GetLeadingBytes(const uint8_t* block, int32_t limit) override;
    bool CachesLeadingBytes() const override { return true; }
    std::unique_ptr<TVODTableFileBuffer> CreateLeadingBuffer() override;
    int32_t GetCacheCapacity() override;
    // The pages of the paths the last statement took through the indexes
    // (root, branches, the leaves it ended on) are what the next statement
    // reads first.
    int32_t GetKeptBlockLimit() override;
    int32_t GetParkedCacheLimit() override;
    int32_t GetBlockSize() override;
    void InitHeader() override;
    void ReadHeaderFields() override;
    void WriteHeaderFields(bool bumpCounter) override;
    void Reset() override;

    // A free-standing copy-only page with the current index's layout (not
    // cached): a navigator's copy of a leaf.
    std::unique_ptr<TVODIndexPage> NewBuffer();
    TVODIndexPage* ReadBlock(int32_t pageNo);
    // One page through the cache; null with retry set when the table
    // changed underneath. A page whose contents do not fit raises 601.
    // Direction other than none reads ahead that way, up to the cache's
    // read-ahead count, when the page is not cached.
    TVODIndexPage* ReadBlockEx(int32_t pageNo, bool& retry, int32_t direction = kDirectionNone);
    // A pinned, empty page of the given type for the current index.
    TVODIndexPage* AllocateBlock(uint8_t pageType);
    // Puts the page at the head of the free list.
    void FreeBlock(TVODIndexPage* page);
    void ReleaseBlock(TVODIndexPage* page) { ReleaseBuffer(page); }
    // The page expected pinned, bound to the current index, while the cache
    // still holds it as pageNo's; null otherwise (see PinIfStillCached).
    TVODIndexPage* PinPageIfStillCached(int32_t pageNo, const TVODIndexPage* expected);

    // The current index: every user selects it before use.
    int32_t GetCurrentIndexNo() const { return current_; }
    void SetCurrentIndexNo(int32_t indexNo);
    int32_t GetIndexCount() const { return Indexes().Count(); }
    const TVODIndexDef& GetCurrentIndex() const { return Indexes().Index(current_); }
    const TVODIndexLayout& Layout(int32_t indexNo);
    const TVODIndexLayout& CurrentLayout() { return Layout(current_); }
    const TVODIndexHeaderRecord& Record(int32_t indexNo) const { return records_.at(indexNo); }

    int32_t GetRootPage() const { return Current().RootPage; }
    void SetRootPage(int32_t page);
    int32_t GetInternalPageCount() const { return Current().InternalPageCount; }
    int32_t GetInternalKeyCount() const { return Current().InternalKeyCount; }
    int32_t GetLeafPageCount() const { return Current().LeafPageCount; }
    int32_t GetLeafKeyCount() const { return Current().LeafKeyCount; }
    void IncLeafKeyCount(int32_t n = 1);
    void DecLeafKeyCount(int32_t n = 1) { IncLeafKeyCount(-n); }
    void IncInternalKeyCount(int32_t n = 1);
    void DecInternalKeyCount(int32_t n = 1) { IncInternalKeyCount(-n); }
    void IncInternalPageCount(int32_t n = 1);
    void DecInternalPageCount(int32_t n = 1) { IncInternalPageCount(-n); }
    void IncLeafPageCount(int32_t n = 1);
    void SetInternalKeyCount(int32_t count);

    int32_t AverageInternalKeys() const;
    int32_t AverageLeafKeys() const;
    // Bytes an index scan of keyCount keys reads, for the optimiser.
    int64_t EstimateScanBytes(int64_t keyCount);

    // Whole indexes, called by the table manager as the catalog changes.
    void AddIndex(int32_t indexNo);
    void EmptyIndex(int32_t indexNo);
    // False when stopped by progress (the header and pages are reloaded).
    bool DropIndex(int32_t indexNo);
    // Frees the tree below pageNo, reporting the share of total keys done
    // to the table services' progress; False when stopped by progress.
    bool FreePages(int32_t pageNo, int64_t total, int64_t& done);

    // Moves with every change of a tree's shape or of what the manager
    // holds of the file: a page allocated or freed, a root set, the header
    // read, made or reset, an index added, emptied or dropped. A navigator
    // may go straight to a page it remembers while the stamp stays.
    uint64_t GetTreeStamp() const { return treeStamp_; }

private:
    const TVODIndexDefs& Indexes() const { return Table().GetIndexes(); }
    TVODIndexHeaderRecord& Current() { return records_.at(current_); }
    const TVODIndexHeaderRecord& Current() const { return records_.at(current_); }
    void SetField(int32_t& field, int32_t value);
    // FreePages below one page; visited holds the pages already reached.
    bool FreeTree(int32_t pageNo, int64_t total, int64_t& done, std::vector<bool>& visited);

    int32_t current_ = 0;
    uint64_t treeStamp_ = 0;
    std::vector<TVODIndexHeaderRecord> records_;
    // Layouts by catalog index, kept for the manager's life so that pages
    // in the cache may point at them.
    std::vector<std::pair<const TVODIndexDef*, std::unique_ptr<TVODIndexLayout>>> layouts_;
};
