// The index manager: the index file's header records, page allocation
// through the free list, and whole-index operations. The header layout is
// drawn in vodindexfile.h.

#include "engine/storage/vodindexfile.h"
#include "engine/foundation/vodfreedblocks.h"

#include <algorithm>
#include <new>

#include "engine/foundation/vodcommon.h"
#include "engine/storage/vodtablefilesession.h"

// Gives each catalog index a zeroed record before a header has been read, so Current() finds a
// record for any index of the catalog. With no indexes records_ stays empty and Current() throws
// through at().
TVODIndexManager::TVODIndexManager(TVODTableServices* tableManager)
    : TVODTableFileManager(tableManager) {
    records_.resize(Indexes().Count());
}

TVODIndexManager::~TVODIndexManager() {
    // The cached pages must go while the layouts they point at still live.
    try {
        Close();
    } catch (...) {
        // A destructor cannot report the failure; the cache is freed below.
    }
    // Done here and not left to the base destructor: layouts_ is a member of this class and is
    // gone by the time the base destructor runs.
    DiscardCache(false);
}

std::string TVODIndexManager::GetFileExtension() {
    return TableManager().GetFileExtension(TVODTableFileKind::Index);
}

int32_t TVODIndexManager::GetFirstBlockOffset() {
    return Table().IsSystem() ? kSystemFirstBlockOffset : kIndexFirstBlockOffset;
}

// Sized by the catalog's count, not by records_: 5 indexes give 54 + 100 = 154 bytes, rounded up
// to 160.
int32_t TVODIndexManager::GetHeaderSize() {
    return RoundUpToMultiple(kCommonHeaderSize + kIndexHeaderRecordSize * Indexes().Count(), 8);
}

std::unique_ptr<TVODTableFileBuffer> TVODIndexManager::CreateBuffer() {
    return std::make_unique<TVODIndexPage>(this);
}

TVODTableFileBuffer* TVODIndexManager::PlaceBuffer(void* place) {
    return new (place) TVODIndexPage(this);
}

int32_t TVODIndexManager::GetLeadingBytes(const uint8_t* block, int32_t limit) {
    // CurrentLayout asks the catalog for the index numbered current_, and a table without indexes
    // has none to give.
    if (GetIndexCount() == 0)
        return 0;
    return TVODIndexPage::UsedBytesOf(block, GetBlockSize(), CurrentLayout(), limit);
}

std::unique_ptr<TVODTableFileBuffer> TVODIndexManager::CreateLeadingBuffer() {
    return std::make_unique<TVODIndexPage>(this, TVODTableFileBuffer::TCopyOnly{});
}

// The table's index buffer size in whole pages, with a floor: 65,536 bytes of 8,192-byte pages
// would be 8, so the capacity is 16.
int32_t TVODIndexManager::GetCacheCapacity() {
    return std::max(Table().GetMaxIndexBufferSize() / GetBlockSize(), kIndexMinCacheCapacity);
}

// An eighth of the open cache, so a capacity of 128 keeps 16 pages; from 512 upward the limit of
// 64 holds.
int32_t TVODIndexManager::GetKeptBlockLimit() {
    return std::min(GetCacheCapacity() / 8, kIndexKeptPages);
}

// With 8,192-byte pages the byte limit allows 2,048 pages, less if the open cache holds fewer. The
// inner max keeps a page size of 0 from dividing by zero.
int32_t TVODIndexManager::GetParkedCacheLimit() {
    // A select by key descends the same few upper pages every time and
    // reads leaves all over the index: the next statement finds what the
    // ones before read, as it would in an open table's cache.
    return std::min(GetCacheCapacity(), kIndexParkedCacheBytes / std::max(GetBlockSize(), 1));
}

int32_t TVODIndexManager::GetBlockSize() {
    return Table().GetIndexPageSize();
}

// Layouts are looked up by the definition's address, not by number, because numbers shift when an
// index is added or dropped while cached pages still refer to their layout. The vector may grow,
// but the layouts stay where they are behind their unique_ptr, so references handed out earlier
// remain valid.
const TVODIndexLayout& TVODIndexManager::Layout(int32_t indexNo) {
    const TVODIndexDef* index = &Indexes().Index(indexNo);
    for (auto& [def, layout] : layouts_)
        if (def == index)
            return *layout;
    layouts_.emplace_back(index, std::make_unique<TVODIndexLayout>(*index, Table().GetColumns()));
    return *layouts_.back().second;
}

// The range is that of the catalog. Current() checks against records_ instead, and the two counts
// differ for a while during AddIndex and DropIndex.
void TVODIndexManager::SetCurrentIndexNo(int32_t indexNo) {
    if (indexNo < 0 || indexNo >= Indexes().Count())
        throw Exception("Index number " + std::to_string(indexNo) + " out of range");
    current_ = indexNo;
}

// ---- header --------------------------------------------------------------------------------

void TVODIndexManager::InitHeader() {
    TVODTableFileManager::InitHeader();
    // A page number remembered under the old header means nothing under the new one, so the stamp
    // moves even when the indexes stay the same.
    ++treeStamp_;
    records_.assign(Indexes().Count(), TVODIndexHeaderRecord{});
}

void TVODIndexManager::WriteHeaderFields(bool bumpCounter) {
    TVODTableFileManager::WriteHeaderFields(bumpCounter);
    TVODMemoryStream& header = HeaderBuffer();
    // While an index is being dropped the catalog still counts it; the
    // header keeps its size and the freed last record stays zero.
    size_t count = std::min(records_.size(), static_cast<size_t>(Indexes().Count()));
    for (size_t i = 0; i < count; ++i) {
        const TVODIndexHeaderRecord& record = records_[i];
        // The records carry no tags, so these five fields must stay in the order ReadHeaderFields
        // takes them and must follow directly on what the base class wrote.
        header.WriteInteger(record.RootPage);
        header.WriteInteger(record.InternalPageCount);
        header.WriteInteger(record.InternalKeyCount);
        header.WriteInteger(record.LeafPageCount);
        header.WriteInteger(record.LeafKeyCount);
    }
}

void TVODIndexManager::ReadHeaderFields() {
    TVODTableFileManager::ReadHeaderFields();
    ++treeStamp_;
    TVODMemoryStream& header = HeaderBuffer();
    // Rebuilt from the catalog's count first, so the loop reads one record per index the catalog
    // has now, whatever records_ held before.
    records_.assign(Indexes().Count(), TVODIndexHeaderRecord{});
    for (TVODIndexHeaderRecord& record : records_) {
        record.RootPage = header.ReadInteger();
        record.InternalPageCount = header.ReadInteger();
        record.InternalKeyCount = header.ReadInteger();
        record.LeafPageCount = header.ReadInteger();
        record.LeafKeyCount = header.ReadInteger();
    }
}

void TVODIndexManager::Reset() {
    TVODTableFileManager::Reset();
    ++treeStamp_;
    records_.assign(Indexes().Count(), TVODIndexHeaderRecord{});
}

// An unchanged value leaves the header clean, so setting the same root again or adding 0 causes no
// header write.
void TVODIndexManager::SetField(int32_t& field, int32_t value) {
    if (field == value)
        return;
    field = value;
    MarkHeaderDirty();
}

// The stamp moves even when the page number is the same. Callers that clear a whole record through
// Current() bypass this method and move the stamp themselves.
void TVODIndexManager::SetRootPage(int32_t page) {
    ++treeStamp_;
    SetField(Current().RootPage, page);
}

void TVODIndexManager::IncLeafKeyCount(int32_t n) {
    SetField(Current().LeafKeyCount, Current().LeafKeyCount + n);
}

void TVODIndexManager::IncInternalKeyCount(int32_t n) {
    SetField(Current().InternalKeyCount, Current().InternalKeyCount + n);
}

void TVODIndexManager::IncInternalPageCount(int32_t n) {
    SetField(Current().InternalPageCount, Current().InternalPageCount + n);
}

void TVODIndexManager::IncLeafPageCount(int32_t n) {
    SetField(Current().LeafPageCount, Current().LeafPageCount + n);
}

void TVODIndexManager::SetInternalKeyCount(int32_t count) {
    SetField(Current().InternalKeyCount, count);
}

// Integer division, so 1,000 keys in 3 pages give 333. The result is 0 while the tree has no page
// of type 1, which includes a tree whose root is of type 0.
int32_t TVODIndexManager::AverageInternalKeys() const {
    const TVODIndexHeaderRecord& r = Current();
    return r.InternalPageCount > 0 ? r.InternalKeyCount / r.InternalPageCount : 0;
}

int32_t TVODIndexManager::AverageLeafKeys() const {
    const TVODIndexHeaderRecord& r = Current();
    return r.LeafPageCount > 0 ? r.LeafKeyCount / r.LeafPageCount : 0;
}

// Rounds up to whole leaf pages: with an average of 100 keys, 250 keys need (250 + 99) / 100 = 3
// pages, or 24,576 bytes at 8,192 each. A scan of no keys, or of an index without statistics,
// still costs one page. Upper pages are not counted.
int64_t TVODIndexManager::EstimateScanBytes(int64_t keyCount) {
    int64_t pageSize = GetBlockSize();
    int64_t average = AverageLeafKeys();
    if (average <= 0 || keyCount <= average)
        return pageSize;
    return (keyCount + average - 1) / average * pageSize;
}

// ---- pages ---------------------------------------------------------------------------------

std::unique_ptr<TVODIndexPage> TVODIndexManager::NewBuffer() {
    auto page = std::make_unique<TVODIndexPage>(this, TVODTableFileBuffer::TCopyOnly{});
    page->Initialize();
    return page;
}

TVODIndexPage* TVODIndexManager::ReadBlockEx(int32_t pageNo, bool& retry, int32_t direction) {
    // One page at a time: a walk along an index seldom needs the pages
    // stored after the one it steps to.
    auto* page = static_cast<TVODIndexPage*>(GetBuffer(pageNo, false, kDirectionNone, 1, retry));
    if (page == nullptr)
        return nullptr;
    // The cache is shared by all indexes of the file, so a cached page may still be bound to
    // another index or layout. It must be bound to the current one before its items are read.
    // Comparing layout addresses as well catches a number that now belongs to another definition.
    if (page->GetIndexNo() != current_ || &page->Layout() != &CurrentLayout())
        page->BindIndex(current_);
    if (page->IsCorrupt()) {
        // The pin goes back before the raise, since the caller gets no pointer it could release.
        ReleaseBuffer(page);
        RaiseCorrupt("Invalid " + GetBlockKindName() + " " + std::to_string(pageNo) + " contents");
    }
    return page;
}

TVODIndexPage* TVODIndexManager::PinPageIfStillCached(int32_t pageNo,
                                                      const TVODIndexPage* expected) {
    auto* page = static_cast<TVODIndexPage*>(PinIfStillCached(pageNo, expected));
    if (page == nullptr)
        return nullptr;
    // Unlike ReadBlockEx this does not rebind: a page now bound otherwise no longer matches the
    // position the caller remembers, so it is unpinned and refused.
    if (page->GetIndexNo() != current_ || &page->Layout() != &CurrentLayout() ||
        page->IsCorrupt()) {
        ReleaseBuffer(page);
        return nullptr;
    }
    return page;
}

TVODIndexPage* TVODIndexManager::ReadBlock(int32_t pageNo) {
    bool retry = false;
    return ReadBlockEx(pageNo, retry);
}

// Takes the head of the free list when there is one, and that page's own link becomes the new
// head: with a list 7, 4 the caller gets page 7 and the head becomes 4. The link has to be read
// before Initialize prepares the page for its new use. The page comes back pinned.
TVODIndexPage* TVODIndexManager::AllocateBlock(uint8_t pageType) {
    ++treeStamp_;
    int32_t pageNo = CheckedNextFreeBlock();
    auto* page = static_cast<TVODIndexPage*>(GetBufferForAllocation(pageNo));
    if (GetFreeListHead() != 0) {
        // A link read from the file is followed only when it stays inside it.
        int32_t next = page->GetNextBlock();
        if (next < 0 || next > GetBlockCount()) {
            ReleaseBuffer(page);
            RaiseCorrupt("Invalid next free " + GetBlockKindName() + " pointer (" +
                         std::to_string(next) + ")");
        }
        SetFreeListHead(next);
    }
    page->Initialize();
    page->SetPageType(pageType);
    page->SetModified(true);
    // Asked only after SetPageType, since the type decides which count grows. A root of type 0
    // enters neither count, and FreeBlock mirrors this.
    if (page->IsLeaf())
        IncLeafPageCount(1);
    else if (pageType == kPageInternal)
        IncInternalPageCount(1);
    return page;
}

// The old head goes into the page's link before the page becomes the head: freeing 7 while the
// head is 4 gives the list 7, 4. Only page counts are lowered; key counts and the pin are left to
// the caller.
void TVODIndexManager::FreeBlock(TVODIndexPage* page) {
    ++treeStamp_;
    if (page->IsLeaf())
        IncLeafPageCount(-1);
    else if (page->GetPageType() == kPageInternal)
        IncInternalPageCount(-1);
    page->SetNextBlock(GetFreeListHead());
    page->SetModified(true);
    SetFreeListHead(page->GetBlockNo());
}

// ---- whole indexes --------------------------------------------------------------------------

void TVODIndexManager::AddIndex(int32_t indexNo) {
    // The catalog's list already holds the new index: its record takes its
    // place and the later ones move up.
    ++treeStamp_;
    // With 2 records, 3 catalog indexes and indexNo 1, one empty record goes in at 1 and the old
    // record 1 becomes record 2. When the counts already agree nothing moves, and the record is
    // only cleared below.
    int32_t added = Indexes().Count() - static_cast<int32_t>(records_.size());
    if (added > 0) {
        int32_t at = std::clamp<int32_t>(indexNo, 0, static_cast<int32_t>(records_.size()));
        records_.insert(records_.begin() + at, added, TVODIndexHeaderRecord{});
    } else if (added < 0) {
        records_.resize(Indexes().Count());
    }
    SetCurrentIndexNo(indexNo);
    Current() = TVODIndexHeaderRecord{};
    MarkHeaderDirty();
    SaveHeader(true);
}

void TVODIndexManager::EmptyIndex(int32_t indexNo) {
    ++treeStamp_;
    SetCurrentIndexNo(indexNo);
    if (GetRootPage() != 0) {
        int64_t done = 0;
        FreePages(GetRootPage(), GetLeafKeyCount(), done);
        // FreePages lowers the page counts but not the key counts, so the record is cleared as a
        // whole.
        Current() = TVODIndexHeaderRecord{};
        MarkHeaderDirty();
    }
    SaveHeader(true);
}

bool TVODIndexManager::DropIndex(int32_t indexNo) {
    ++treeStamp_;
    SetCurrentIndexNo(indexNo);
    if (GetRootPage() != 0) {
        int64_t done = 0;
        if (!FreePages(GetRootPage(), GetLeafKeyCount(), done)) {
            // By now some pages are on the free list and some counts are lowered in memory only;
            // reloading takes up the file's state again. The index keeps its record and root.
            ReloadAll();
            return false;
        }
        SetRootPage(0);
    }
    // Later records move down by one: dropping index 1 of 3 makes record 2 the new record 1.
    // WriteHeaderFields copes with the catalog still counting 3.
    records_.erase(records_.begin() + indexNo);
    MarkHeaderDirty();
    SaveHeader(true);
    // The old number may now lie past the end or mean the following index.
    current_ = 0;
    return true;
}

bool TVODIndexManager::FreePages(int32_t pageNo, int64_t total, int64_t& done) {
    // A damaged tree may reach a page twice; freeing it twice would make the
    // free list loop, so each page is freed once at most. The block count is
    // bounded by the file's size, and so is the set.
    std::vector<bool> visited(static_cast<size_t>(std::max(GetBlockCount(), 0)) + 1, false);
    return FreeTree(pageNo, total, done, visited);
}

// Frees children before their parent, because the parent's keys hold the child page numbers.
// Progress counts leaf items against total. False travels up through all levels at once and leaves
// the remaining pages unfreed.
bool TVODIndexManager::FreeTree(int32_t pageNo, int64_t total, int64_t& done,
                                std::vector<bool>& visited) {
    // A page number outside the file or one already reached counts as done, so the rest of the
    // tree is still freed.
    if (pageNo < 1 || pageNo > GetBlockCount() || visited[pageNo])
        return true;
    visited[pageNo] = true;
    TVODIndexPage* page = ReadBlock(pageNo);
    // Gives the pin back on each way out, including an exception from a deeper level.
    struct Release {
        TVODIndexManager* self;
        TVODIndexPage* page;
        ~Release() { self->ReleaseBlock(page); }
    } release{this, page};
    // A page someone else holds is left alone.
    if (page->GetPinCount() != 1)
        return true;
    if (page->IsLeaf()) {
        done += page->GetItemCount();
        FreeBlock(page);
        return true;
    }
    TVODIndexKey key(page);
    // The new cursor already stands on the first item, hence no step before it. Items include
    // duplicates, which Next walks too.
    for (int32_t i = 0; i < page->GetItemCount(); ++i) {
        if (i > 0)
            key.Next();
        if (!FreeTree(key.GetRowPointer(), total, done, visited))
            return false;
        // An index whose key count is 0 reports no progress, which keeps ProgressPercent from a
        // total of zero.
        if (total > 0 && !TableManager().UpdateProgressPercent(ProgressPercent(done, total)))
            return false;
    }
    FreeBlock(page);
    return true;
}

// ---- freed blocks kept for the next object ----------------------------------------------

void* TVODIndexManager::operator new(size_t size) {
    return TVODFreedBlocks<TVODIndexManager, 2>::Take(size);
}

void TVODIndexManager::operator delete(void* block, size_t size) noexcept {
    TVODFreedBlocks<TVODIndexManager, 2>::Give(block, size);
}
