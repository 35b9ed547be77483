// What the buffer cache costs in memory and allocations, counted by a
// replacement of the global allocation functions that this test program
// uses throughout (counting only while a Counter is alive).

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "storage_test_util.h"
#include "table_fakes.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> liveBytes{0};

// The heap's real cost of a block: its usable size and the allocator's
// word of bookkeeping in front of it.
int64_t Footprint(void* p) {
    return static_cast<int64_t>(malloc_usable_size(p) + sizeof(size_t));
}

void* Allocate(size_t size, size_t alignment = 0) {
    if (size == 0)
        size = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : malloc(size);
    if (!p)
        throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        liveBytes.fetch_add(Footprint(p), std::memory_order_relaxed);
    }
    return p;
}

void Release(void* p) {
    if (!p)
        return;
    if (counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(Footprint(p), std::memory_order_relaxed);
    free(p);
}

// Counts allocations and the heap bytes they hold from its construction on.
class Counter {
public:
    Counter() {
        allocations = 0;
        liveBytes = 0;
        counting = true;
    }
    ~Counter() { counting = false; }
    int64_t Allocations() const { return allocations; }
    int64_t LiveBytes() const { return liveBytes; }
};

// Row ID, Integer, VARCHAR(40): 17 + 5 + 5 + 43 = 70 -> rows of 72 bytes.
std::vector<FakeColumnSpec> KeyAndName() {
    return {{kDataTypeInteger, 0, 0}, {kDataTypeChar, 40, 0, kSubTypeVariable}};
}

void InsertRows(TVODRowsetManager& rows, int32_t count) {
    rows.BeginWrite();
    for (int32_t i = 0; i < count; ++i) {
        TVODRowsetRow* row = rows.AllocateBlock();
        row->Image().Memory()[kRowHeaderSize] = 1;
        row->IncUpdateCounter();
        rows.IncRowCount();
        rows.ReleaseBlock(row);
    }
    rows.EndWrite(false, true);
}

// Rows whose first data bytes hold their number, so that two buffers that
// shared their bytes would show.
void InsertNumberedRows(TVODRowsetManager& rows, int32_t count) {
    rows.BeginWrite();
    for (int32_t i = 1; i <= count; ++i) {
        TVODRowsetRow* row = rows.AllocateBlock();
        memcpy(row->Image().Memory() + kRowHeaderSize, &i, sizeof i);
        row->IncUpdateCounter();
        rows.IncRowCount();
        rows.ReleaseBlock(row);
    }
}

// A row file of count numbered rows, written and closed, for a reader to
// open afresh.
void WriteNumberedRowFile(FakeTableManager& owner, int32_t count) {
    TVODRowsetManager rows(&owner);
    rows.Open();
    InsertNumberedRows(rows, count);
    rows.EndWrite(false, true);
}

int32_t NumberOf(TVODRowsetRow* row) {
    int32_t n;
    memcpy(&n, row->Image().Memory() + kRowHeaderSize, sizeof n);
    return n;
}

void ReadRange(TVODRowsetManager& rows, int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n)
        rows.ReleaseBlock(rows.ReadBlock(n, false, kDirectionNone, 1));
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    Release(p);
}

namespace {

// Everything a full cache of clean 72-byte rows holds on the heap, from the
// opening of the file on: buffer objects, images, hash slots and the
// manager's own fixed share.
TEST(BufferCacheCost, CachedRowsCostLittleBeyondTheirBytes) {
    constexpr int32_t kRows = 10000;
    ScratchFolder folder;
    TVODOSFileManager files{nullptr};
    FakeTable table{KeyAndName()};
    // The budget pays for each row's image and buffer object.
    table.maxRowBufferSize = (72 + static_cast<int32_t>(sizeof(TVODRowsetRow))) * kRows;
    FakeTableManager owner{table, files, folder.Path() + "/"};
    {
        TVODRowsetManager rows(&owner);
        rows.Open();
        ASSERT_EQ(rows.GetBlockSize(), 72);
        InsertRows(rows, kRows);
    }
    Counter counter;
    {
        TVODRowsetManager rows(&owner);
        rows.Open();
        ReadRange(rows, 1, kRows);
        ASSERT_EQ(rows.GetBufferCount(), kRows);
        // A walk in block order reads ahead after its second miss.
        ASSERT_LT(rows.Statistics().Misses, kRows / 100);
        int64_t perRow = counter.LiveBytes() / kRows;
        // Beyond what the budget pays for, a hash slot and a share of the
        // slabs and the manager.
        EXPECT_LE(perRow, 72 + static_cast<int64_t>(sizeof(TVODRowsetRow)) + 96);
        // Buffers are built in slabs of many rows: a row read into the
        // cache makes no allocation of its own.
        EXPECT_LT(counter.Allocations(), kRows / 20);
        // The block's own bytes are most of it.
        EXPECT_GE(perRow, 72);
        RecordProperty("BytesPerCachedRow", static_cast<int>(perRow));
    }
    EXPECT_LT(counter.LiveBytes(), 4096) << "the cache's memory goes back when it closes";
}

// A file of a few blocks, read whole into the cache, holds about what its
// blocks cost, not a slab sized for a large file's cache.
TEST(BufferCacheCost, SmallFileCostsAboutItsBlocks) {
    constexpr int32_t kRows = 3;
    ScratchFolder folder;
    TVODOSFileManager files{nullptr};
    FakeTable table{KeyAndName()};
    FakeTableManager owner{table, files, folder.Path() + "/"};
    {
        TVODRowsetManager rows(&owner);
        rows.Open();
        InsertRows(rows, kRows);
    }
    TVODRowsetManager rows(&owner);
    rows.Open();
    Counter counter;
    ReadRange(rows, 1, kRows);
    ASSERT_EQ(rows.GetBufferCount(), kRows);
    const int64_t blocks = kRows * (72 + static_cast<int64_t>(sizeof(TVODRowsetRow)));
    // The blocks, their hash slots and the read buffer of one page.
    EXPECT_LE(counter.LiveBytes(), blocks + 8192);
    RecordProperty("BytesForThreeRows", static_cast<int>(counter.LiveBytes()));
}

// A file of 4,000 numbered rows in small blocks, open through a rowset
// whose budget caches every one of them.
struct SmallBlocksFile {
    static constexpr int32_t kRows = 4000;
    ScratchFolder folder;
    TVODOSFileManager files{nullptr};
    FakeTable table{KeyAndName()};
    std::unique_ptr<FakeTableManager> owner;
    std::unique_ptr<TVODRowsetManager> rows;

    SmallBlocksFile() {
        table.maxRowBufferSize = 1024 * 1024;
        owner = std::make_unique<FakeTableManager>(table, files, folder.Path() + "/");
        WriteNumberedRowFile(*owner, kRows);
        rows = std::make_unique<TVODRowsetManager>(owner.get());
        rows->Open();
    }
};

// Reads rows 1 to count one after the other, each checked and let go.
void ReadEveryRow(TVODRowsetManager& rows, int32_t count) {
    for (int32_t n = 1; n <= count; ++n) {
        TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
        ASSERT_EQ(NumberOf(row), n);
        rows.ReleaseBlock(row);
    }
}

// A few rows read by key from a large file of small blocks (a select of one
// row) hold a small first slab, not one sized for every block of the file;
// the slabs then grow as a walk reads on, each row still in a place of its
// own.
TEST(BufferCacheCost, FewRowsOfALargeFileCostASmallSlab) {
    SmallBlocksFile file;
    TVODRowsetManager& rows = *file.rows;
    constexpr int32_t kRows = SmallBlocksFile::kRows;
    const int64_t place = 72 + static_cast<int64_t>(sizeof(TVODRowsetRow));
    {
        Counter counter;
        for (int32_t n : {2500, 17}) {
            TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
            EXPECT_EQ(NumberOf(row), n);
            rows.ReleaseBlock(row);
        }
        // The first slab, its hash slots and the read buffer of one page.
        EXPECT_LE(counter.LiveBytes(), 8 * 1024 + 4096 + 4096);
        EXPECT_LT(counter.LiveBytes(), kRows * place / 4);
        RecordProperty("BytesForTwoRowsOfALargeFile", static_cast<int>(counter.LiveBytes()));
    }
    ASSERT_NO_FATAL_FAILURE(ReadEveryRow(rows, kRows));
    EXPECT_EQ(rows.GetBufferCount(), kRows);
}

// The slabs of a cache that grows are its only allocations for buffers:
// a walk over every block of a file of small blocks allocates once per
// slab, plus its read buffer's growth.
TEST(BufferCacheCost, SlabsAreTheOnlyAllocationsOfAGrowingCache) {
    SmallBlocksFile file;
    TVODRowsetManager& rows = *file.rows;
    constexpr int32_t kRows = SmallBlocksFile::kRows;
    int64_t walk = 0;
    {
        Counter counter;
        ASSERT_NO_FATAL_FAILURE(ReadEveryRow(rows, kRows));
        walk = counter.Allocations();
    }
    ASSERT_EQ(rows.GetBufferCount(), kRows);
    // 13 slabs (34 places, doubling to 400), 9 doublings of the hash slots
    // and the read buffer's steps; nothing per slab beyond the slab.
    EXPECT_LE(walk, 32);
    RecordProperty("AllocationsOfAWalk", static_cast<int>(walk));
}

// Blocks of a memory page or more are placed from a slab of one place up:
// one block read from a file of several holds about that block, not a
// place for every block of the file; the slabs grow as more are read, each
// block in a place of its own.
TEST(BufferCacheCost, OnePageSizedBlockReadCostsOnePlace) {
    constexpr int32_t kRows = 8;
    ScratchFolder folder;
    TVODOSFileManager files{nullptr};
    FakeTable table{{{kDataTypeInteger, 0, 0}, {kDataTypeChar, 4200, 0, kSubTypeVariable}}};
    table.maxRowBufferSize = 64 * 1024;
    FakeTableManager owner{table, files, folder.Path() + "/"};
    WriteNumberedRowFile(owner, kRows);
    TVODRowsetManager rows(&owner);
    rows.Open();
    const int64_t block = rows.GetBlockSize();
    ASSERT_GE(block, 4096);
    {
        Counter counter;
        TVODRowsetRow* row = rows.ReadBlock(5, false, kDirectionNone, 1);
        EXPECT_EQ(NumberOf(row), 5);
        rows.ReleaseBlock(row);
        EXPECT_LT(counter.LiveBytes(), 2 * block);
        RecordProperty("BytesForOneLargeRow", static_cast<int>(counter.LiveBytes()));
    }
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t n = 1; n <= kRows; ++n) {
            TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
            EXPECT_EQ(NumberOf(row), n);
            rows.ReleaseBlock(row);
        }
    EXPECT_EQ(rows.GetBufferCount(), kRows);
}

// A file that grows from empty caches each appended block in a place of
// its own while its slabs grow, and gives the places back for reuse.
TEST(BufferCacheCost, AppendedBlocksKeepPlacesOfTheirOwn) {
    TVODMemoryFileManager files{nullptr};
    FakeTable table{KeyAndName()};
    FakeTableManager owner{table, files};
    TVODRowsetManager rows(&owner);
    rows.Open();
    const int32_t count = rows.GetCapacity() - 6;
    InsertNumberedRows(rows, count);
    ASSERT_EQ(rows.GetBufferCount(), count);
    for (int32_t n = 1; n <= count; ++n) {
        TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
        EXPECT_EQ(NumberOf(row), n);
        rows.ReleaseBlock(row);
    }
    rows.EndWrite(false, true);
    // Dropped and read again: the freed places serve the new buffers.
    rows.DiscardCache(false);
    for (int32_t n = count; n >= 1; --n) {
        TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
        EXPECT_EQ(NumberOf(row), n);
        rows.ReleaseBlock(row);
    }
}

// Hits never allocate; nor do misses once the cache holds its capacity and
// recycles its least recently used buffers.
TEST(BufferCacheCost, HitsAndMissesOnAFullCacheAllocateNothing) {
    TVODMemoryFileManager files{nullptr};
    FakeTable table{KeyAndName()};
    FakeTableManager owner{table, files};
    {
        TVODRowsetManager rows(&owner);
        rows.Open();
        InsertRows(rows, 1000);
    }
    TVODRowsetManager rows(&owner);
    rows.Open();
    int32_t capacity = rows.GetCapacity();
    ASSERT_EQ(capacity, 256);
    ReadRange(rows, 1, 1000);  // fills the cache and its read buffer
    ASSERT_EQ(rows.GetBufferCount(), capacity);
    rows.ResetStatistics();
    {
        Counter counter;
        for (int32_t pass = 0; pass < 10000 / capacity + 1; ++pass)
            ReadRange(rows, 1000 - capacity + 1, 1000);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_GE(rows.Statistics().Hits, 10000);
    EXPECT_EQ(rows.Statistics().Misses, 0);
    {
        Counter counter;
        for (int32_t pass = 0; pass < 10; ++pass)
            ReadRange(rows, 1, 1000);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    // Each pass misses again (the file is four times the cache), in runs.
    EXPECT_GE(rows.Statistics().Misses, 10 * (1000 / (capacity / 4)));
    EXPECT_LT(rows.Statistics().Misses, 10000);
    EXPECT_EQ(rows.GetBufferCount(), capacity);
}

}  // namespace
