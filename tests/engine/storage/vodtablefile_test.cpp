// The block-file header and its save protocol, the buffer cache and the row
// file, on memory files and on the recording operating-system layer.

#include "engine/storage/vodtablefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodrowfile.h"
#include "platform/os/osfile.h"
#include "storage_test_util.h"
#include "table_fakes.h"

namespace vodtablefile_test {

// One Integer column after the row ID: rows of 17 + 5 + 5 = 27 -> 32 bytes.
std::vector<FakeColumnSpec> OneInteger() {
    // The row ID column is not listed here, yet it takes part in the sizes: a table built from
    // this has two columns, so its header holds two 4-byte counters.
    return {{kDataTypeInteger, 0, 0}};
}

// Writes a new row whose row ID is id into a fresh slot; answers its number.
int32_t InsertRaw(TVODRowsetManager& rows, int32_t id) {
    // AllocateBlock hands the slot out pinned, and a save refuses a pinned buffer, so the row has
    // to be released here before the caller reaches EndWrite. Only the row ID is filled in; the
    // Integer column is not written. The ID goes in as given, so it need not match the slot
    // number.
    TVODRowsetRow* row = rows.AllocateBlock();
    uint8_t* image = row->Image().Memory();
    // A column is stored as one presence byte followed by its value: the byte sits at the end of
    // the 17-byte row header, the four ID bytes right after it.
    image[kRowHeaderSize] = 1;
    std::memcpy(image + kRowIDOffset, &id, 4);
    // Raising the update counter also marks the buffer as changed, which is what puts it among the
    // blocks waiting for the save. A row inserted once therefore reads back with a counter of 1.
    row->IncUpdateCounter();
    rows.IncRowCount();
    // The number is taken while the row is still pinned; after the release the buffer may be given
    // to another row.
    int32_t number = row->GetBlockNo();
    rows.ReleaseBlock(row);
    return number;
}

// Goes through the file manager rather than a row manager, so it shows the bytes as stored, past
// every cache and still enciphered if the table is encrypted. The result is cut to what was read:
// asking for 200 bytes of an 88-byte file gives 88, and a negative read result gives an empty
// vector.
std::vector<uint8_t> ReadRawFile(TVODFileManager& files, const std::string& name, int32_t count) {
    auto stream = files.OpenFile(name, false, true, false);
    std::vector<uint8_t> bytes(count);
    int32_t got = stream->ReadData(bytes.data(), count);
    bytes.resize(std::max(got, 0));
    return bytes;
}

// Copies the bytes because header integers lie at unaligned offsets such as 41, 45 and 49. The
// caller must make sure that four bytes exist from offset on.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Fixture for row files held in memory. The table and the file manager are shared by every row
// manager a test opens through owner, so setting a field such as table.encrypted or
// table.heldLocks affects managers opened later. They are declared before owner because owner is
// built from them.
class MemoryTableTest : public ::testing::Test {
protected:
    TVODMemoryFileManager files{nullptr};
    FakeTable table{OneInteger()};
    FakeTableManager owner{table, files};

    // Each call makes a new manager with an empty cache of its own over the same file. The first
    // call in a test creates the file; later calls show what really reached it.
    std::unique_ptr<TVODRowsetManager> OpenRows() {
        auto rows = std::make_unique<TVODRowsetManager>(&owner);
        rows->Open();
        return rows;
    }
    // In a new file this gives row n the ID n in slot n, which many tests rely on when they
    // compare the two. NextRowID continues from the last ID, so a second call appends.
    void InsertRows(TVODRowsetManager& rows, int32_t count) {
        rows.BeginWrite();
        for (int32_t i = 1; i <= count; ++i)
            InsertRaw(rows, rows.NextRowID());
        // The first argument asks for syncs, which these tests do not need; true as the second is
        // the form after which the cache is found trimmed to its capacity.
        rows.EndWrite(false, true);
    }
};

// Pins the byte layout of the header of a new file, which other tests patch by offset.
TEST_F(MemoryTableTest, NewPersistentFileHeader) {
    auto rows = OpenRows();
    std::string name = rows->GetFileName();
    EXPECT_EQ(name, "DB/Customers.VODTbl");
    // More is asked for than the header holds, so the size checked next is the real length of the
    // file: no block space is reserved before the first row is saved.
    std::vector<uint8_t> bytes = ReadRawFile(files, name, 200);
    ASSERT_EQ(bytes.size(), 88u);  // 54 + 21 + 4 x 2 = 83, stored in 88
    EXPECT_EQ(static_cast<uint32_t>(IntAt(bytes, 0)), table.checksum);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, owner.signature.Digest().data(), 16));
    EXPECT_EQ(IntAt(bytes, 20), 0);
    EXPECT_EQ(bytes[24], 0);
    for (int i = 25; i < 41; ++i)
        EXPECT_EQ(bytes[i], 0) << "password digest byte " << i;
    // Creating the file already counts as one save, so the first save with rows brings this to 2.
    EXPECT_EQ(IntAt(bytes, 41), 1);  // change counter after the first save
    EXPECT_EQ(IntAt(bytes, 45), 0);
    // The field at 49 holds the block count plus one, so an empty file stores 1 and a file with
    // one row stores 2.
    EXPECT_EQ(IntAt(bytes, 49), 1);
    EXPECT_EQ(bytes[53], 0);
    // The column counters start at 54 + 21 = 75, four bytes each, the row ID column first.
    EXPECT_EQ(IntAt(bytes, 75), 0);  // identity counter of the row ID (its seed)
}

// Rows start at 16384 in an ordinary table and at 1024 in a system table; a transient table keeps
// its change counter at 0 because it takes no part in counting saves.
TEST_F(MemoryTableTest, FirstBlockOffsetAndTransientHeader) {
    struct Case {
        bool system;
        bool transient;
        int64_t firstBlock;
        int32_t counter;
    };
    for (Case c :
         {Case{false, false, 16384, 2}, Case{true, false, 1024, 2}, Case{false, true, 16384, 0}}) {
        // Every case gets a file manager of its own, so each one starts by creating its file
        // instead of opening the file of the case before.
        TVODMemoryFileManager files2(nullptr);
        FakeTable table2(OneInteger());
        table2.system = c.system;
        table2.transient = c.transient;
        FakeTableManager owner2(table2, files2);
        TVODRowsetManager rows(&owner2);
        rows.Open();
        rows.BeginWrite();
        InsertRaw(rows, 1);
        rows.EndWrite(false, false);
        // One 32-byte row directly after the header area: 16384 + 32 = 16416 bytes, or 1024 + 32 =
        // 1056 for the system table.
        EXPECT_EQ(rows.Stream()->GetSize(), c.firstBlock + 32) << c.system << c.transient;
        // The value 2 is one save for the creation and one for the insert.
        EXPECT_EQ(rows.GetChangeCounter(), c.counter) << c.system << c.transient;
    }
}

TEST_F(MemoryTableTest, RowFileHeaderSizeFollowsColumnCount) {
    FakeTable three({{kDataTypeInteger, 0, 0}, {kDataTypeInteger, 0, 0}});
    FakeTableManager owner3(three, files);
    TVODRowsetManager rows(&owner3);
    // The size comes from the column count alone, so the manager need not be open. Two declared
    // columns and the row ID make three counters; 87 rounds up to 88, the same stored size as the
    // 83 bytes of a one-column table.
    EXPECT_EQ(rows.GetHeaderSize(), 88);  // 54 + 21 + 12 = 87
}

// Everything checked after the reopen comes from the file, since the first manager and its cache
// are gone by then.
TEST_F(MemoryTableTest, HeaderCountersSurviveReopen) {
    {
        auto rows = OpenRows();
        InsertRows(*rows, 3);
        // This bracket changes no row, only a header counter; EndWrite must still write the
        // header, or the version would read back as its old value.
        rows->BeginWrite();
        rows->SetLastVersion(7);
        rows->EndWrite(false, false);
    }
    auto rows = OpenRows();
    EXPECT_EQ(rows->GetBlockCount(), 3);
    EXPECT_EQ(rows->GetRowCount(), 3);
    EXPECT_EQ(rows->GetLastRowID(), 3);
    EXPECT_EQ(rows->GetLastVersion(), 7);
    TVODRowsetRow* row = rows->ReadBlock(2, false, kDirectionNone, 1);
    EXPECT_EQ(row->GetRowID(), 2);
    EXPECT_EQ(row->GetUpdateCounter(), 1);
    rows->ReleaseBlock(row);
}

// The repair setters mark the header dirty; the ordinary save writes them.
TEST_F(MemoryTableTest, RepairedCountsAreSavedByTheHeaderWrite) {
    {
        auto rows = OpenRows();
        InsertRows(*rows, 3);
        // No write bracket surrounds these calls: the setter alone has to mark the header dirty,
        // otherwise SaveHeader would have nothing to write and the reopened file would still count
        // 3 blocks.
        rows->SetBlockCount(2);
        rows->SetWriteInProgress(false);
        EXPECT_TRUE(rows->IsHeaderDirty());
        rows->SaveHeader(false);
        EXPECT_FALSE(rows->IsWriteInProgress());
    }
    auto rows = OpenRows();
    EXPECT_EQ(rows->GetBlockCount(), 2);
}

// The free list is a stack threaded through the deleted rows: the header names the row freed last,
// and each freed row points to the one freed before it.
TEST_F(MemoryTableTest, FreeListReusesLastDeletedFirst) {
    auto rows = OpenRows();
    InsertRows(*rows, 10);
    rows->BeginWrite();
    for (int32_t n : {5, 9}) {
        TVODRowsetRow* row = rows->ReadBlock(n, false, kDirectionNone, 1);
        row->SetStatus(kRowDeleted);
        rows->FreeBlock(row);
        // The row count is lowered by the caller next to FreeBlock, as InsertRaw raises it next to
        // AllocateBlock.
        rows->DecRowCount();
        rows->ReleaseBlock(row);
    }
    // Freeing 5 and then 9 leaves the chain 9, 5, end.
    EXPECT_EQ(rows->GetFreeListHead(), 9);
    TVODRowsetRow* nine = rows->ReadBlock(9, false, kDirectionNone, 1);
    EXPECT_EQ(nine->GetNextBlock(), 5);
    rows->ReleaseBlock(nine);
    rows->EndWrite(false, false);

    rows->BeginWrite();
    TVODRowsetRow* first = rows->AllocateBlock();
    EXPECT_EQ(first->GetBlockNo(), 9);
    // A slot taken from the free list is marked as reused rather than as live, and its old version
    // is cleared.
    EXPECT_EQ(first->GetStatus(), kRowReused);
    EXPECT_EQ(first->GetVersion(), 0);
    rows->ReleaseBlock(first);
    // The second allocation takes 5 and empties the list, so the third has to extend the file from
    // 10 rows to slot 11. The IDs 100 and 101 show that a slot number does not depend on the row
    // ID.
    EXPECT_EQ(InsertRaw(*rows, 100), 5);
    EXPECT_EQ(InsertRaw(*rows, 101), 11);
    EXPECT_EQ(rows->GetFreeListHead(), 0);
    rows->EndWrite(false, false);
}

// Counters are signed 32-bit values and must not turn negative at the top of their range.
TEST_F(MemoryTableTest, CountersWrapAndIdentityStepsFromSeed) {
    FakeTable t({{kDataTypeInteger, 0, kFakeIdentity}});
    t.columns.At(1).identitySeed = 10;
    t.columns.At(1).identityIncrement = 5;
    FakeTableManager o(t, files);
    TVODRowsetManager rows(&o);
    rows.Open();
    // The seed is the counter's starting value, not the first number handed out: 10 + 5 = 15.
    EXPECT_EQ(rows.NextIdentity(1), 15);
    rows.SetIdentityCounter(1, INT32_MAX);
    // INT32_MAX + 5 would overflow, so the counter restarts from 0 and the next value is 0 + 5 =
    // 5, not the seed plus the increment.
    EXPECT_EQ(rows.NextIdentity(1), 5);
    rows.SetLastRowID(INT32_MAX);
    // Row IDs wrap to 1, not 0; versions do the same below.
    EXPECT_EQ(rows.NextRowID(), 1);
    rows.SetLastVersion(INT32_MAX);
    EXPECT_EQ(rows.NextVersion(), 1);
}

// Reset empties the table but keeps the last version, so versions given out afterwards go on from
// 12 instead of repeating earlier ones.
TEST_F(MemoryTableTest, ResetKeepsLastVersionAndTruncates) {
    auto rows = OpenRows();
    InsertRows(*rows, 4);
    rows->BeginWrite();
    rows->SetLastVersion(12);
    rows->Reset();
    rows->EndWrite(false, false);
    EXPECT_EQ(rows->GetRowCount(), 0);
    EXPECT_EQ(rows->GetBlockCount(), 0);
    EXPECT_EQ(rows->GetLastVersion(), 12);
    // Only the blocks are cut off; the header area up to the first block offset stays.
    EXPECT_EQ(rows->Stream()->GetSize(), 16384);
    rows->BeginWrite();
    // With no blocks and an empty free list, numbering starts again at slot 1.
    EXPECT_EQ(InsertRaw(*rows, 1), 1);
    rows->EndWrite(false, false);
}

// With three rows the valid numbers are 1 to 3. The case 4 is the first number past the end, and 0
// matters because it serves as the end mark of block chains.
TEST_F(MemoryTableTest, BlockNumbersOutsideTheFileAreRefused) {
    auto rows = OpenRows();
    InsertRows(*rows, 3);
    for (int32_t n : {0, -1, 4, 5})
        EXPECT_VOD_ERROR(rows->ReadBlock(n, false, kDirectionNone, 1), 601,
                         "The table Customers is corrupt (Invalid row number specified for "
                         "retrieval from cache)");
}

TEST_F(MemoryTableTest, ClosedFileRefusesAccess) {
    // The manager is built but not opened; constructing it touches no rows, and both ways in,
    // reading a block and starting a read, must refuse until Open has run.
    TVODRowsetManager rows(&owner);
    EXPECT_VOD_ERROR(rows.ReadBlock(1, false, kDirectionNone, 1), 402,
                     "The table Customers must be open in order to perform this operation "
                     "(DB/Customers)");
    EXPECT_VOD_ERROR(rows.BeginRead(), 402, "");
}

// Takes the ID straight from the stored image instead of through GetRowID, and releases the row
// before returning so that no pin is left to disturb a later save.
int32_t RowIDAt(TVODRowsetManager& rows, int32_t rowNo) {
    TVODRowsetRow* row = rows.ReadBlock(rowNo, false, kDirectionNone, 1);
    int32_t id;
    std::memcpy(&id, row->Image().Memory() + kRowIDOffset, 4);
    rows.ReleaseBlock(row);
    return id;
}

// A write of a temporary table keeps the cache near its capacity: the rows
// it appends go to the file beyond the count of the header there, so a
// rollback still leaves the rows and the file of before, and a commit
// keeps every row. A persistent table's file does not grow before the save.
TEST_F(MemoryTableTest, LongWriteOfTemporaryTableWritesAppendedRowsForRoom) {
    for (bool temporary : {true, false}) {
        SCOPED_TRACE(temporary ? "temporary" : "persistent");
        table.temporary = temporary;
        // Each round needs a name of its own, because both use the same file manager and the
        // second would otherwise open the file the first one left.
        table.name = temporary ? "Scratch" : "Customers";
        auto rows = OpenRows();
        InsertRows(*rows, 5);
        const int64_t committedSize = rows->Stream()->GetSize();
        const int32_t capacity = rows->GetCapacity();
        // Eight times the capacity cannot be held without either growing the cache or writing
        // early; at a capacity of 256 this is 2048 rows.
        const int32_t many = capacity * 8;
        // The rollback runs first, so the commit that follows also proves that the cancelled write
        // left the manager usable and its counters restored.
        for (bool commit : {false, true}) {
            rows->BeginWrite();
            for (int32_t i = 0; i < many; ++i)
                InsertRaw(*rows, rows->NextRowID());
            if (temporary) {
                // The bound leaves some slack above the capacity but lies far below the eight
                // times that were inserted, so rows must have been written out during the bracket.
                EXPECT_LT(rows->GetBufferCount(), capacity * 3);
                EXPECT_GT(rows->Stream()->GetSize(), committedSize);
            } else {
                // Nothing may reach a persistent file before its save, so here every new row has
                // to stay in memory.
                EXPECT_GE(rows->GetBufferCount(), many);
                EXPECT_EQ(rows->Stream()->GetSize(), committedSize);
            }
            if (commit) {
                rows->EndWrite(false, true);
                break;
            }
            rows->CancelWrite();
            EXPECT_EQ(rows->GetRowCount(), 5);
            EXPECT_EQ(rows->GetBlockCount(), 5);
            // The rows written early are cut off again, so the file is back at its committed
            // length.
            EXPECT_EQ(rows->Stream()->GetSize(), committedSize);
            for (int32_t n = 1; n <= 5; ++n)
                EXPECT_EQ(RowIDAt(*rows, n), n);
        }
        ASSERT_EQ(rows->GetBlockCount(), 5 + many);
        // Dropping the cache makes the checks below read the rows from the file.
        rows->DiscardCache(false);
        // The rolled-back rows took no row IDs: the committed ones follow on.
        for (int32_t n = 1; n <= 5 + many; n += 97)
            EXPECT_EQ(RowIDAt(*rows, n), n);
        // The steps of 97 need not land on the last row, so it is checked by itself.
        EXPECT_EQ(RowIDAt(*rows, 5 + many), 5 + many);
    }
}

TEST_F(MemoryTableTest, CorruptFreeListLinkIsRefused) {
    auto rows = OpenRows();
    InsertRows(*rows, 3);
    rows->BeginWrite();
    TVODRowsetRow* row = rows->ReadBlock(2, false, kDirectionNone, 1);
    row->SetStatus(kRowDeleted);
    row->SetNextBlock(77);  // points outside the file
    // The head is set by hand because FreeBlock would write a proper link into the row and
    // overwrite the bad one.
    rows->SetFreeListHead(2);
    rows->ReleaseBlock(row);
    rows->EndWrite(false, false);
    rows->BeginWrite();
    // The allocation takes block 2 from the head and finds 77 as its successor in a file of three
    // blocks. It must stop there; accepting 77 as the new head would only move the failure to a
    // later allocation.
    EXPECT_VOD_ERROR(rows->AllocateBlock(), 601,
                     "The table Customers is corrupt (Invalid next free row pointer (77))");
    rows->CancelWrite();
}

// The file ends at the lock base: the first row that would pass it is refused.
class SmallLockBaseFileManager : public TVODMemoryFileManager {
public:
    using TVODMemoryFileManager::TVODMemoryFileManager;
    // The base lies at 16480, exactly where the third 32-byte row ends.
    int64_t GetLockBaseOffset() const override { return 16384 + 3 * 32; }
};

// Row locks are taken on bytes from the lock base upwards, so stored rows must end at or before
// it.
TEST(RowFileLimit, FileMayNotReachTheLockBase) {
    SmallLockBaseFileManager files(nullptr);
    FakeTable table(OneInteger());
    FakeTableManager owner(table, files);
    TVODRowsetManager rows(&owner);
    rows.Open();
    rows.BeginWrite();
    for (int i = 1; i <= 3; ++i)
        InsertRaw(rows, i);
    // The third row ends exactly at the base and is allowed; a fourth would reach 16512. The
    // refused allocation must leave the write bracket intact, so that the three rows can still be
    // saved.
    EXPECT_VOD_ERROR(rows.AllocateBlock(), 407,
                     "The table Customers is full (DB/Customers.VODTbl)");
    rows.EndWrite(false, false);
    EXPECT_EQ(rows.GetBlockCount(), 3);
}

// ---- the cache ------------------------------------------------------------------

TEST_F(MemoryTableTest, ForwardScanReadsRunsOfAQuarterOfTheCache) {
    {
        auto rows = OpenRows();
        InsertRows(*rows, 1000);
        EXPECT_EQ(rows->GetCapacity(), 256);
        EXPECT_LE(rows->GetBufferCount(), 256);  // trimmed after the write
    }
    auto rows = OpenRows();
    // Clears what opening the file counted, so the figures below belong to the scan alone.
    rows->ResetStatistics();
    int32_t count = rows->GetReadAheadCount();
    // A quarter of the 256-block cache.
    EXPECT_EQ(count, 64);
    for (int32_t n = 1; n <= 1000; ++n) {
        TVODRowsetRow* row = rows->ReadBlock(n, true, kDirectionForward, count);
        ASSERT_EQ(row->GetRowID(), n);
        rows->ReleaseBlock(row);
    }
    // 1000 rows in runs of 64 are 15 full runs (960 rows) and one of 40, so 16 reads. Each run
    // costs one miss on its first row; the other 1000 - 16 = 984 are hits.
    EXPECT_EQ(rows->Statistics().Reads, 16);
    EXPECT_EQ(rows->Statistics().Misses, 16);
    EXPECT_EQ(rows->Statistics().Hits, 984);
    // The last run is cut at the end of the file, so each row is read exactly once.
    EXPECT_EQ(rows->Statistics().BytesRead, 1000 * 32);
    EXPECT_LE(rows->GetBufferCount(), 256);
}

// How many blocks a sparse walk reads from a wanted block, whether the
// sizing looks for the next wanted block itself or is told it. Rows of 32
// bytes in a cache of 256: runs of at most 64 blocks, gaps of up to a page
// (128 blocks) read through.
TEST_F(MemoryTableTest, SparseRunCountTakesNearWantedBlocksAlong) {
    auto rows = OpenRows();
    InsertRows(*rows, 10);
    ASSERT_EQ(rows->GetReadAheadCount(), 64);
    ASSERT_EQ(rows->GetBlockSize(), 32);
    // The count is how many blocks to read starting at blockNo, the wanted block and any gap
    // included.
    struct Case {
        std::vector<int32_t> wanted;
        int32_t blockNo;
        int32_t count;
    };
    // Blocks 10 to 109: 100 in a row, more than one run of 64 may take and enough to make the
    // bitmap leave its thin form.
    std::vector<int32_t> longRun;
    for (int32_t b = 10; b < 110; ++b)
        longRun.push_back(b);
    // A later wanted block joins the run if the distance counted from blockNo, both ends included,
    // is at most 64. From 10, block 73 gives 73 - 10 + 1 = 64 and is taken along; block 74 would
    // need 65, so the read shrinks to block 10 alone. With 50 and 80 wanted, 50 gives 41 and 80
    // would give 71, so the run ends at 50.
    const Case cases[] = {
        {{10}, 10, 1},               // alone, nothing after
        {{10, 500}, 10, 1},          // alone, the next far off
        {{10, 11, 12, 500}, 10, 3},  // a run, then far off
        {{4, 10, 500}, 10, 1},       // a wanted block before does not count
        {{10, 50}, 10, 41},          // the gap read through
        {{10, 50, 80}, 10, 41},      // up to the run limit
        {{10, 73}, 10, 64},          // just within it
        {{10, 74}, 10, 1},           // just past it
        {{11, 12}, 10, 3},           // from a block that is not wanted
        {{11, 500}, 10, 2},
        {longRun, 10, 64},  // a run longer than the limit
    };
    for (const Case& c : cases) {
        // Both forms of the bitmap must give the same counts.
        for (const bool thin : {false, true}) {
            TVODSparseBitmap wanted(true, false);
            // The bitmap covers numbers well beyond the ten rows in the file: only the count is
            // worked out here and nothing is read.
            wanted.Size = 1000;
            if (thin)
                wanted.AllowThin();
            for (int32_t b : c.wanted)
                wanted.SetBit(b);
            // A long dense run goes over to the tree.
            ASSERT_EQ(wanted.IsThin(), thin && c.wanted.size() < 64);
            int32_t next = c.blockNo;
            // FindNextBit moves next on to the block it finds; -1 tells SparseRunCount that no
            // further block is wanted.
            const int32_t known = wanted.FindNextBit(next) ? next : -1;
            EXPECT_EQ(rows->SparseRunCount(wanted, c.blockNo), c.count)
                << "from " << c.blockNo << " of " << c.wanted.size() << " wanted, thin " << thin;
            EXPECT_EQ(rows->SparseRunCount(wanted, c.blockNo, known), c.count)
                << "told " << known << " from " << c.blockNo << ", thin " << thin;
        }
    }
}

TEST_F(MemoryTableTest, BackwardReadAheadStopsAtTheFirstBlock) {
    {
        auto rows = OpenRows();
        InsertRows(*rows, 20);
    }
    auto rows = OpenRows();
    rows->ResetStatistics();
    // Reading backward, the run ends at the requested block: 64 blocks back from 10 would pass the
    // start of the file, so it is cut to blocks 1 to 10, and block 11 stays uncached.
    TVODRowsetRow* row = rows->ReadBlock(10, true, kDirectionBackward, 64);
    EXPECT_EQ(row->GetRowID(), 10);
    rows->ReleaseBlock(row);
    EXPECT_EQ(rows->Statistics().BytesRead, 10 * 32);
    for (int32_t n = 1; n <= 10; ++n)
        EXPECT_NE(rows->FindCached(n), nullptr) << n;
    EXPECT_EQ(rows->FindCached(11), nullptr);
}

TEST_F(MemoryTableTest, WaitingBlocksAreWrittenInRunsOfConsecutiveBlocks) {
    auto rows = OpenRows();
    InsertRows(*rows, 10);
    rows->BeginWrite();
    // Changed in mixed order on purpose: the save has to sort them into the runs 5 to 7 and 9.
    // Block 8 is unchanged and splits them.
    for (int32_t n : {9, 5, 7, 6}) {
        TVODRowsetRow* row = rows->ReadBlock(n, false, kDirectionNone, 1);
        row->IncUpdateCounter();
        rows->ReleaseBlock(row);
    }
    EXPECT_EQ(rows->GetWaitingCount(), 4);
    int64_t writes = rows->Statistics().Writes;
    rows->EndWrite(false, false);
    // Two writes, one per run; the header writes of the save are not part of this statistic.
    EXPECT_EQ(rows->Statistics().Writes - writes, 2);
    EXPECT_EQ(rows->GetWaitingCount(), 0);
    auto again = OpenRows();
    TVODRowsetRow* row = again->ReadBlock(7, false, kDirectionNone, 1);
    // One step from the insert and one from the change above, read by a manager that has only the
    // file to go by.
    EXPECT_EQ(row->GetUpdateCounter(), 2);
    again->ReleaseBlock(row);
}

TEST_F(MemoryTableTest, FlushingAPinnedBufferIsRefused) {
    auto rows = OpenRows();
    InsertRows(*rows, 6);
    rows->BeginWrite();
    TVODRowsetRow* row = rows->ReadBlock(5, false, kDirectionNone, 1);
    row->IncUpdateCounter();
    rows->ReleaseBlock(row);
    // The row was changed and released, so it waits for the save; pinning it again means someone
    // may still be using the buffer while it would be written.
    TVODRowsetRow* pinned = rows->ReadBlock(5, false, kDirectionNone, 1);
    EXPECT_VOD_ERROR(rows->EndWrite(false, false), 601,
                     "The table Customers is corrupt (Attempted to flush a row from the cache "
                     "while it is in use)");
    // The pin has to go before CancelWrite, which throws the changed buffer away.
    rows->ReleaseBlock(pinned);
    rows->CancelWrite();
    EXPECT_EQ(rows->GetWaitingCount(), 0);
    TVODRowsetRow* fresh = rows->ReadBlock(5, false, kDirectionNone, 1);
    EXPECT_EQ(fresh->GetUpdateCounter(), 1);  // the cancelled change is gone
    rows->ReleaseBlock(fresh);
}

// A changed block cannot be evicted inside a persistent table's write bracket, so the cache has to
// exceed its 256 blocks until the save has written them.
TEST_F(MemoryTableTest, SharedCacheGrowsWhileEverythingIsModifiedAndTrimsBack) {
    auto rows = OpenRows();
    rows->BeginWrite();
    for (int32_t i = 1; i <= 300; ++i)
        InsertRaw(*rows, i);
    EXPECT_EQ(rows->GetBufferCount(), 300);
    rows->EndWrite(false, true);
    EXPECT_EQ(rows->GetBufferCount(), 256);
    // The size of the batch is remembered after the trim.
    EXPECT_EQ(rows->GetLargestBatch(), 300);
}

TEST_F(MemoryTableTest, AnotherSessionsSaveEmptiesTheCacheAtBeginRead) {
    auto mine = OpenRows();
    InsertRows(*mine, 5);
    TVODRowsetRow* row = mine->ReadBlock(3, false, kDirectionNone, 1);
    mine->ReleaseBlock(row);
    ASSERT_GT(mine->GetBufferCount(), 0);

    // A second table manager and row manager on the same file manager play the other session, with
    // a cache and header copy of their own.
    FakeTableManager otherOwner(table, files);
    TVODRowsetManager other(&otherOwner);
    other.Open();
    other.BeginAccess();
    other.BeginWrite();
    TVODRowsetRow* changed = other.ReadBlock(3, false, kDirectionNone, 1);
    changed->IncUpdateCounter();
    other.ReleaseBlock(changed);
    InsertRaw(other, 6);
    other.EndWrite(false, false);

    // BeginRead is where the other session's save is noticed: the header is read anew and the
    // cached rows, possibly out of date, are dropped. Without this, row 3 would come from the
    // cache with its old counter of 1.
    mine->BeginRead();
    EXPECT_EQ(mine->GetBufferCount(), 0);
    EXPECT_EQ(mine->GetBlockCount(), 6);
    row = mine->ReadBlock(3, false, kDirectionNone, 1);
    EXPECT_EQ(row->GetUpdateCounter(), 2);
    mine->ReleaseBlock(row);
}

TEST_F(MemoryTableTest, MissAsksForChangesAndAnswersRetry) {
    auto rows = OpenRows();
    InsertRows(*rows, 3);
    // Only a miss asks about changes, so the row must not be cached.
    rows->DiscardCache(false);
    owner.detectChanges = [] { return true; };
    bool retry = false;
    // On a miss with changes detected, no row is handed out: null with retry set means that the
    // caller has to start its read again, and there is nothing to release.
    EXPECT_EQ(rows->ReadBlockEx(2, false, kDirectionNone, 1, retry), nullptr);
    EXPECT_TRUE(retry);
}

TEST_F(MemoryTableTest, ExclusiveModeWritesLazilyAndAtClose) {
    // The held lock is set before the manager is opened; BeginAccess then puts the cache in
    // exclusive mode, where changes need no write bracket.
    table.heldLocks = kHeldLockExclusive;
    {
        auto rows = OpenRows();
        rows->BeginAccess();
        EXPECT_EQ(rows->GetCacheMode(), kCacheExclusive);
        // Changes made in the exclusive mode only count as waiting.
        InsertRaw(*rows, 1);
        InsertRaw(*rows, 2);
        EXPECT_EQ(rows->GetWaitingCount(), 2);
        InsertRaw(*rows, 3);
        // A block still pinned at a save is skipped and stays waiting.
        TVODRowsetRow* pinned = rows->ReadBlock(3, false, kDirectionNone, 1);
        // Saves blocks 1 and 2 only. In a shared write bracket a pinned changed block makes the
        // save fail; here it can wait, because Close writes what is left.
        rows->SaveHeader(false);
        EXPECT_EQ(rows->GetWaitingCount(), 1);
        EXPECT_TRUE(pinned->IsModified());
        // Released before Close, so that block 3 can be written there.
        rows->ReleaseBlock(pinned);
        rows->Close();
    }
    // The lock is given up so that the next manager reads the file in the ordinary shared mode.
    table.heldLocks = 0;
    auto rows = OpenRows();
    EXPECT_EQ(rows->GetBlockCount(), 3);
    TVODRowsetRow* row = rows->ReadBlock(3, false, kDirectionNone, 1);
    EXPECT_EQ(row->GetRowID(), 3);
    rows->ReleaseBlock(row);
}

TEST_F(MemoryTableTest, FlushDuringAReadKeepsTheNewerBlock) {
    {
        auto rows = OpenRows();
        InsertRows(*rows, 600);
    }
    table.heldLocks = kHeldLockExclusive;
    auto rows = OpenRows();
    rows->BeginAccess();
    // Block 120 changed and every cached buffer modified: the read below
    // must make room by saving, which writes block 120 while the read of
    // blocks 100..163 holds its old bytes.
    for (int32_t n : {120}) {
        TVODRowsetRow* row = rows->ReadBlock(n, false, kDirectionNone, 1);
        row->IncUpdateCounter();
        rows->ReleaseBlock(row);
    }
    // 255 rows, which together with block 120 fill all 256 buffers with changed blocks, leaving
    // none that could be evicted without a save.
    for (int32_t n = 300; n < 555; ++n) {
        TVODRowsetRow* row = rows->ReadBlock(n, false, kDirectionNone, 1);
        row->IncUpdateCounter();
        rows->ReleaseBlock(row);
    }
    ASSERT_EQ(rows->GetBufferCount(), 256);
    TVODRowsetRow* row = rows->ReadBlock(100, true, kDirectionForward, 64);
    rows->ReleaseBlock(row);
    row = rows->ReadBlock(120, false, kDirectionNone, 1);
    // A counter of 1 would mean that the old bytes fetched by the read had replaced the newer
    // block 120.
    EXPECT_EQ(row->GetUpdateCounter(), 2);
    rows->ReleaseBlock(row);
    rows->Close();
    table.heldLocks = 0;
    // Checks the file as well as the cache, since Close has written everything by now.
    auto again = OpenRows();
    row = again->ReadBlock(120, false, kDirectionNone, 1);
    EXPECT_EQ(row->GetUpdateCounter(), 2);
    again->ReleaseBlock(row);
}

TEST_F(MemoryTableTest, ChangeCounterWrapsToOne) {
    // The manager lives only for this statement; it is called for the file it creates.
    OpenRows();
    {
        auto stream = files.OpenFile("DB/Customers.VODTbl", false, false, false);
        // Offset 41 is the change counter in an unencrypted header, so it can be patched in place.
        stream->Seek(41, 0);
        stream->PutInteger(INT32_MAX);
    }
    auto rows = OpenRows();
    EXPECT_EQ(rows->GetChangeCounter(), INT32_MAX);
    rows->BeginWrite();
    InsertRaw(*rows, 1);
    rows->EndWrite(false, false);
    // The counter goes back to 1, not to 0 or a negative number.
    EXPECT_EQ(rows->GetChangeCounter(), 1);
}

// Both the header and the rows must be unreadable in the raw file and come back unchanged through
// a new manager.
TEST_F(MemoryTableTest, EncryptedFileRoundTripsAndHidesItsBytes) {
    table.encrypted = true;
    {
        auto rows = OpenRows();
        rows->BeginWrite();
        InsertRaw(*rows, 0x41424344);
        rows->EndWrite(false, false);
    }
    std::vector<uint8_t> bytes = ReadRawFile(files, "DB/Customers.VODTbl", 16384 + 32);
    ASSERT_EQ(bytes.size(), 16384u + 32);
    EXPECT_NE(IntAt(bytes, 16384 + kRowIDOffset), 0x41424344);
    // One stored row would show as 2 here if the header were in the clear.
    EXPECT_NE(IntAt(bytes, 49), 2);
    auto rows = OpenRows();
    EXPECT_TRUE(rows->IsHeaderEncrypted());
    TVODRowsetRow* row = rows->ReadBlock(1, false, kDirectionNone, 1);
    EXPECT_EQ(row->GetRowID(), 0x41424344);
    rows->ReleaseBlock(row);
}

// ---- opening checks ----------------------------------------------------------------

std::string Metadata(const std::string& detail) {
    // Wraps a reason in the full text of error 100, so that the tests need to spell out only the
    // reason.
    return "There is an error in the metadata for the table Customers (" + detail + ")";
}

// Each block spoils one fact and leaves the others matching, so that the error seen belongs to the
// check meant.
TEST_F(MemoryTableTest, CheckHeaderRefusesForeignFiles) {
    OpenRows();
    const std::string name = "DB/Customers.VODTbl";
    {
        FakeTableManager stranger(table, files);
        stranger.signature.DigestText("another engine");
        TVODRowsetManager rows(&stranger);
        EXPECT_VOD_ERROR(rows.Open(), 100,
                         Metadata("The signature does not match the default or current engine "
                                  "signature"));
    }
    {
        table.checksum = 99;
        TVODRowsetManager rows(&owner);
        EXPECT_VOD_ERROR(rows.Open(), 100,
                         Metadata("The internal structure does not match the structure in the "
                                  "catalog"));
        // A table that is being altered may differ from its catalog structure for a time, so in
        // this state the same mismatch must not stop the file from opening.
        table.state = kTableStateAltering;
        TVODRowsetManager altering(&owner);
        EXPECT_NO_THROW(altering.Open());
        table.state = 0;
        // The checksum the header was written with is put back; otherwise the last check would
        // stop at the structure error before showing the character set one.
        table.checksum = 0x12345678;
    }
    {
        auto stream = files.OpenFile(name, false, false, false);
        // Offset 20 holds the character set, stored as 0 by the new file.
        stream->Seek(20, 0);
        stream->PutInteger(1);
    }
    TVODRowsetManager rows(&owner);
    EXPECT_VOD_ERROR(rows.Open(), 100,
                     Metadata("The character set does not match the character set in use by "
                              "the engine"));
}

TEST_F(MemoryTableTest, CheckHeaderRefusesAWrongEncryptionState) {
    OpenRows();  // written unencrypted
    table.encrypted = true;
    TVODRowsetManager rows(&owner);
    // Only the error code is checked here, not which reason is given.
    try {
        rows.Open();
        ADD_FAILURE() << "opened";
    } catch (const EVODException& e) {
        EXPECT_EQ(e.ErrorCode(), 100);
    }
}

TEST_F(MemoryTableTest, CheckHeaderRefusesAnotherPasswordDigest) {
    table.encrypted = true;
    OpenRows();
    // Re-encipher the header with the right key but another stored digest.
    auto stream = files.OpenFile("DB/Customers.VODTbl", false, false, false);
    TVODMemoryStream header;
    // The whole stored header, padding included, is enciphered as one piece, so all 88 bytes have
    // to be deciphered and enciphered together.
    header.SetSize(88);
    stream->Seek(0, 0);
    stream->ReadData(header.Memory(), 88);
    header.SetCipherKey(owner.password);
    // The cipher calls work from the stream position, so it is set back to the start before each
    // of them.
    header.SetPosition(0);
    header.DecryptData(88);
    // Byte 30 lies inside the stored digest, which takes bytes 25 to 40; the rest of the header
    // stays valid.
    header.Memory()[30] ^= 0xFF;
    header.SetPosition(0);
    header.EncryptData(88);
    // Reading moved the file position to 88, so it has to go back before the header is replaced.
    stream->Seek(0, 0);
    stream->WriteData(header.Memory(), 88);
    stream.reset();
    TVODRowsetManager rows(&owner);
    EXPECT_VOD_ERROR(rows.Open(), 100,
                     Metadata("The encryption password does not match the default or current "
                              "engine encryption password, which may be caused by the character "
                              "set not matching the character set in use by the engine"));
}

// A table manager whose session and database facts a test chooses.
class LocatedTableManager : public FakeTableManager {
public:
    using FakeTableManager::FakeTableManager;
    // Set by the test before it asks for the folder; GetFileLocation returns whatever stands here
    // at that moment.
    TVODTableFileLocation where;
    TVODTableFileLocation GetFileLocation() override { return where; }
};

TEST(TableFileFolder, FollowsTableKindAndFileManager) {
    struct Case {
        // Without a disk manager the folder is only a name prefix: it starts from the database
        // name and adds process and session parts as far as the files are private to them. With
        // one, ordinary tables use the database folder and transient or temporary tables the
        // temporary path. Information tables get the per-session name under either manager.
        bool disk, informationSchema, perSession, transient, temporary;
        std::string folder;
    };
    TVODMemoryFileManager memory(nullptr);
    TVODOSFileManager disk(nullptr);
    for (const Case& c : {Case{false, false, false, false, false, "DB/"},
                          Case{false, false, true, false, false, "host:1/7/S1/DB/"},
                          Case{false, true, false, false, false, "host:1/7/S1/DB/Information/"},
                          Case{false, false, false, true, false, "host:1/DB/Temporary/"},
                          Case{true, false, false, false, false, "/data/"},
                          Case{true, true, false, false, false, "host:1/7/S1/DB/Information/"},
                          Case{true, false, false, true, false, "/tmp/vod/"},
                          Case{true, false, false, false, true, "/tmp/vod/"}}) {
        FakeTable table(OneInteger());
        table.transient = c.transient;
        table.temporary = c.temporary;
        // The cast gives both branches of the conditional the common base type; two unrelated
        // derived types would not compile.
        LocatedTableManager owner(table, c.disk ? static_cast<TVODFileManager&>(disk) : memory);
        owner.where.InformationSchema = c.informationSchema;
        owner.where.PerSessionDatabase = c.perSession;
        owner.where.ProcessText = "host:1";
        owner.where.SessionID = "7";
        owner.where.SessionName = "S1";
        owner.where.DatabaseName = "DB";
        owner.where.DatabaseFolder = "/data/";
        owner.where.TempTablesPath = "/tmp/vod/";
        TVODRowsetManager rows(&owner);
        EXPECT_EQ(rows.GetFolder(), c.folder);
    }
}

TEST_F(MemoryTableTest, MissingFileOnDiskIsCreatedAndLogged) {
    ScratchFolder folder;
    TVODOSFileManager disk(nullptr);
    // The folder is put directly in front of the file name, so it needs its closing slash.
    FakeTableManager diskOwner(table, disk, folder.Path() + "/");
    TVODRowsetManager rows(&diskOwner);
    rows.Open();
    // Opening succeeds and leaves exactly one warning, so a lost file does not go unnoticed even
    // though an empty one takes its place.
    ASSERT_EQ(diskOwner.warnings.size(), 1u);
    EXPECT_EQ(diskOwner.warnings[0], "123 The table file " + folder.Path() +
                                         "/Customers.VODTbl was not present on disk and was "
                                         "automatically created");
}

// ---- the save protocol on the recording file system ------------------------------

class RecordedTableTest : public ::testing::Test {
protected:
    // Each test gets a real folder on disk. The recorder stands between the file manager and the
    // operating system, passing calls on while it records them and, through FailWhen, making
    // chosen ones fail. The members are declared in the order in which they depend on each other.
    ScratchFolder folder;
    TRecordingFileSystem recorder{PosixFileSystem()};
    TVODOSFileManager files{nullptr, &recorder};
    FakeTable table{OneInteger()};
    FakeTableManager owner{table, files, folder.Path() + "/"};

    // A table of 4096-byte rows (17 + 5 + 1 + 4073) whose cache holds 400
    // changed blocks: none goes to the spill file.
    FakeTable wide = WideTable();
    // Uses the same folder as owner, and the file names come out the same, so a test should work
    // with only one of the two.
    FakeTableManager wideOwner{wide, files, folder.Path() + "/"};
    static FakeTable WideTable() {
        FakeTable wide({{kDataTypeChar, 4073, 0, kSubTypeFixed}});
        // Room for 400 blocks, above the 300 that the largest test changes.
        wide.maxRowBufferSize = 400 * 4096;
        return wide;
    }

    // Keeps only the calls that alter the file or force it to disk, in order; opens, reads and
    // locks are dropped so that the tests can compare the whole sequence.
    std::vector<std::string> WritesAndSyncs() const {
        std::vector<std::string> out;
        for (const std::string& r : recorder.Records())
            if (r.rfind("write", 0) == 0 || r == "sync" || r.rfind("truncate", 0) == 0)
                out.push_back(r);
        return out;
    }
};

TEST_F(RecordedTableTest, SaveWritesFlaggedHeaderBlocksThenCleanHeader) {
    TVODRowsetManager rows(&owner);
    rows.Open();
    // Creating the file wrote and synced a header too; that is not part of the save under test.
    recorder.ClearRecords();
    rows.BeginWrite();
    InsertRaw(rows, 1);
    InsertRaw(rows, 2);
    rows.EndWrite(true, false);
    // Each step is on disk before the next: no clean header counts blocks
    // that a power loss could still take away.
    EXPECT_EQ(WritesAndSyncs(), (std::vector<std::string>{"write 0 88", "sync", "write 16384 64",
                                                          "sync", "write 0 88", "sync"}));
    recorder.ClearRecords();
    // A bracket in which nothing changed writes no header either, so the file is not flagged for
    // nothing.
    rows.BeginWrite();
    rows.EndWrite(true, false);
    EXPECT_TRUE(WritesAndSyncs().empty());
}

TEST_F(RecordedTableTest, FailedBlockWriteLeavesTheFlagAndRefusesToOpen) {
    {
        TVODRowsetManager rows(&owner);
        rows.Open();
        rows.BeginWrite();
        InsertRaw(rows, 1);
        // The result is the error number the call is to fail with, 0 to let it through. Only the
        // write at the first block offset fails; the flagged header at offset 0 has already gone
        // out.
        recorder.FailWhen = [](const std::string& r) {
            return r.rfind("write 16384", 0) == 0 ? 5 : 0;  // EIO
        };
        // The file's own error, not a corrupt table: the blocks are sound.
        EXPECT_VOD_ERROR(rows.EndWrite(false, false), 600,
                         "File manager error (Cannot write to the file " + folder.Path() +
                             "/Customers.VODTbl (OS Error: Input/output error))");
        // Cleared first, so that the error from CancelWrite comes from the flag found in the file
        // and not from another injected failure.
        recorder.FailWhen = nullptr;
        EXPECT_VOD_ERROR(rows.CancelWrite(), 100,
                         Metadata("A write operation did not complete and a repair is "
                                  "required"));
    }
    TVODRowsetManager again(&owner);
    EXPECT_VOD_ERROR(again.Open(), 100,
                     Metadata("A write operation did not complete and a repair is required"));
    // A table under repair may open a flagged file, and the flag stays visible until the repair
    // clears it.
    table.state = kTableStateRepairing;
    TVODRowsetManager repairing(&owner);
    EXPECT_NO_THROW(repairing.Open());
    EXPECT_TRUE(repairing.IsWriteInProgress());
}

TEST_F(RecordedTableTest, WriteRunsEndPastOneMegabyte) {
    TVODRowsetManager rows(&wideOwner);
    rows.Open();
    ASSERT_EQ(rows.GetBlockSize(), 4096);
    recorder.ClearRecords();
    rows.BeginWrite();
    // 300 blocks of 4096 bytes are more than 1 MB, so the save has to split them.
    for (int32_t i = 1; i <= 300; ++i)
        InsertRaw(rows, i);
    rows.EndWrite(false, false);
    // Runs of 257 and 43 blocks, each written in chunks of 16 blocks
    // (64 KB) through one small buffer.
    std::vector<std::string> expected{"write 0 88"};
    // A run closes with the block that takes it past 1 MB: 256 blocks are exactly 1048576 bytes,
    // so the 257th still belongs to it. That run makes 16 chunks of 16 blocks and one of a single
    // block; the remaining 43 make chunks of 16, 16 and 11.
    for (int32_t runBlocks : {257, 43})
        for (int32_t done = 0; done < runBlocks; done += 16) {
            // The second run goes on at block index 257, directly behind the first.
            const int32_t first = (runBlocks == 257 ? 0 : 257) + done;
            expected.push_back("write " + std::to_string(16384 + first * 4096) + " " +
                               std::to_string(std::min(16, runBlocks - done) * 4096));
        }
    expected.push_back("write 0 88");
    EXPECT_EQ(WritesAndSyncs(), expected);
    // No buffer of the manager ever held a whole run.
    EXPECT_LT(rows.GetIdleBufferBytes(), 257 * 4096);
}

TEST_F(RecordedTableTest, BlocksChangedOutOfOrderGoOutInOneRun) {
    TVODRowsetManager rows(&owner);
    rows.Open();
    rows.BeginWrite();
    for (int32_t i = 1; i <= 4; ++i)
        InsertRaw(rows, i);
    rows.EndWrite(false, false);
    recorder.ClearRecords();
    rows.BeginWrite();
    // The four rows are adjacent, so whatever order they change in, one write of 4 x 32 = 128
    // bytes covers them.
    for (int32_t n : {3, 1, 4, 2}) {
        TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
        row->IncUpdateCounter();
        rows.ReleaseBlock(row);
    }
    rows.EndWrite(false, false);
    EXPECT_EQ(WritesAndSyncs(),
              (std::vector<std::string>{"write 0 88", "write 16384 128", "write 0 88"}));
}

TEST_F(RecordedTableTest, FailedLaterChunkOfARunFailsTheSave) {
    TVODRowsetManager rows(&wideOwner);
    rows.Open();
    rows.BeginWrite();
    for (int32_t i = 1; i <= 40; ++i)
        InsertRaw(rows, i);
    // The run's first chunk reaches the file, its second does not.
    const std::string second = "write " + std::to_string(16384 + 16 * 4096);
    recorder.FailWhen = [second](const std::string& r) { return r.rfind(second, 0) == 0 ? 5 : 0; };
    recorder.ClearRecords();
    // Neither the third chunk nor the clean header may follow the failure: the flag from the first
    // header write has to remain in the file.
    EXPECT_VOD_ERROR(rows.EndWrite(false, false), 600,
                     "File manager error (Cannot write to the file " + folder.Path() +
                         "/Customers.VODTbl (OS Error: Input/output error))");
    recorder.FailWhen = nullptr;
    // Nothing after the failed chunk was written.
    EXPECT_EQ(WritesAndSyncs(),
              (std::vector<std::string>{"write 0 88", "write 16384 65536", second + " 65536"}));
}

TEST_F(RecordedTableTest, RowLockIsOneByteAtTheLockBase) {
    TVODRowsetManager rows(&owner);
    rows.Open();
    int64_t base = files.GetLockBaseOffset();
    recorder.ClearRecords();
    ASSERT_TRUE(rows.LockRow(7));
    // The byte for row n is the lock base plus n, one byte long, so locks on neighbouring rows do
    // not touch.
    EXPECT_EQ(recorder.CountRecords("lock " + std::to_string(base + 7) + " 1"), 1);

    // A probe through a descriptor of its own sees exactly that byte.
    int error = 0;
    TOSOpenRequest request;
    int fd = PosixFileSystem().Open(rows.GetFileName(), request, error);
    ASSERT_GE(fd, 0);
    // LockRange answers 0 when it gets the lock. The probe is refused the byte of row 7 and gets
    // those on either side.
    EXPECT_NE(PosixFileSystem().LockRange(fd, base + 7, 1), 0);
    EXPECT_EQ(PosixFileSystem().LockRange(fd, base + 8, 1), 0);
    EXPECT_EQ(PosixFileSystem().LockRange(fd, base + 6, 1), 0);
    // Closing gives up the probe's own locks; the one on the byte of row 8 would otherwise keep
    // the other session from taking that row below.
    PosixFileSystem().Close(fd);

    // Another session with a file manager of its own cannot take the row.
    TVODOSFileManager otherFiles(nullptr);
    FakeTableManager otherOwner(table, otherFiles, folder.Path() + "/");
    TVODRowsetManager other(&otherOwner);
    other.Open();
    EXPECT_FALSE(other.LockRow(7));
    EXPECT_TRUE(other.LockRow(8));
    // Once the holder lets go, the other session gets the row it was refused before.
    EXPECT_TRUE(rows.UnlockRow(7));
    EXPECT_TRUE(other.LockRow(7));
}

}  // namespace vodtablefile_test

// ---- single blocks read straight into their cached buffers ----------------------

namespace vodtablefile_test {

// Rows numbered 1..count, each row ID its number, in a file of its own.
void FillNumbered(FakeTableManager& owner, int32_t count) {
    // The manager is local, so callers start with a file on disk and a cold cache. In a new file
    // the slots are handed out in order, which puts ID i in slot i.
    TVODRowsetManager rows(&owner);
    rows.Open();
    rows.BeginWrite();
    for (int32_t i = 1; i <= count; ++i)
        InsertRaw(rows, i);
    rows.EndWrite(false, true);
}

// The row ID of row n, read through the cache.
int32_t RowIDOf(TVODRowsetManager& rows, int32_t n) {
    TVODRowsetRow* row = rows.ReadBlock(n, false, kDirectionNone, 1);
    const int32_t id = row->GetRowID();
    rows.ReleaseBlock(row);
    return id;
}

// Reads every row of an 800-row file out of order, twice over, through a
// cache of 256 rows: each miss reads one row into a buffer that an earlier
// row was evicted from, and every row must show its own bytes.
void CheckScatteredMisses(FakeTableManager& owner) {
    // 800 rows against 256 buffers keep the cache full for most of the run, so nearly every read
    // reuses a buffer that held another row.
    FillNumbered(owner, 800);
    TVODRowsetManager rows(&owner);
    rows.Open();
    ASSERT_EQ(rows.GetCapacity(), 256);
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t k = 0; k < 800; ++k) {
            // 37 shares no factor with 800, so each pass visits every row exactly once: k = 0
            // gives row 1, k = 1 row 38, and k = 22 wraps, 814 % 800 + 1 = 15. The second pass
            // starts 11 rows further on.
            const int32_t n = (k * 37 + pass * 11) % 800 + 1;
            ASSERT_EQ(RowIDOf(rows, n), n) << "pass " << pass;
        }
    EXPECT_LE(rows.GetBufferCount(), 256);
    // All 800 reads of the first pass miss. The second can hit only rows still cached from the
    // first, at most 256, which leaves at least 1344 misses.
    EXPECT_GE(rows.Statistics().Misses, 1600 - 256);
}

// A read of row 7 that fails (fail: makes the next read of it fail; heal:
// puts the file right again) must leave no buffer of the row in the cache:
// once the file is right, the row reads as it stands there.
void CheckFailedReadLeavesNoBuffer(FakeTableManager& owner, const std::function<void()>& fail,
                                   const std::function<void()>& heal) {
    FillNumbered(owner, 20);
    TVODRowsetManager rows(&owner);
    rows.Open();
    // Row 3 is cached before the failure, to show that a failed read of another row does not
    // disturb it.
    ASSERT_EQ(RowIDOf(rows, 3), 3);
    const int32_t cached = rows.GetBufferCount();
    // Called only after Open, so that the damage affects the block read and not the header.
    fail();
    bool retry = false;
    try {
        rows.ReadBlockEx(7, false, kDirectionNone, 1, retry);
        ADD_FAILURE() << "the read of row 7 did not fail";
    } catch (const EVODException& error) {
        EXPECT_EQ(error.ErrorCode(), voderr::Corrupt);
        EXPECT_NE(std::string(error.what()).find("Error reading"), std::string::npos)
            << error.what();
    }
    // A buffer left behind would be found by the next read as a hit and hand out bytes that were
    // never properly read.
    EXPECT_EQ(rows.FindCached(7), nullptr);
    EXPECT_EQ(rows.GetBufferCount(), cached);
    heal();
    // With nothing cached for row 7, this has to go back to the file and now finds the whole row.
    EXPECT_EQ(RowIDOf(rows, 7), 7);
    EXPECT_EQ(RowIDOf(rows, 3), 3);
}

TEST_F(MemoryTableTest, ScatteredMissesOnAFullCacheShowEachRowsOwnBytes) {
    vodtablefile_test::CheckScatteredMisses(owner);
}

TEST_F(RecordedTableTest, ScatteredMissesOnAFullCacheShowEachRowsOwnBytes) {
    vodtablefile_test::CheckScatteredMisses(owner);
}

TEST_F(MemoryTableTest, ShortReadOfABlockLeavesNoBufferBehind) {
    // Row 7 is cut in half in the file, then written back whole.
    const std::string name = "DB/Customers.VODTbl";
    // Row 7 is the seventh slot, so six rows precede it: 16384 + 192 = 16576.
    const int64_t rowAt = 16384 + 6 * 32;
    std::vector<uint8_t> saved;
    vodtablefile_test::CheckFailedReadLeavesNoBuffer(
        owner,
        [&] {
            // The whole file, 16384 + 640 = 17024 bytes, is kept before the cut; the second
            // function depends on this one having run first.
            saved = ReadRawFile(files, name, 16384 + 20 * 32);
            files.OpenFile(name, false, false, false)->SetSize(rowAt + 16);
        },
        [&] {
            auto stream = files.OpenFile(name, false, false, false);
            // The stream has just been opened and stands at the start, so this puts the file back
            // from its first byte, the part cut off included.
            stream->WriteData(saved.data(), static_cast<int32_t>(saved.size()));
        });
}

TEST_F(RecordedTableTest, FailedReadOfABlockLeavesNoBufferBehind) {
    // The closing space ends the offset, so an offset that merely begins with the same digits does
    // not match.
    const std::string rowRead = "read " + std::to_string(16384 + 6 * 32) + " ";
    vodtablefile_test::CheckFailedReadLeavesNoBuffer(
        owner,
        [&] {
            recorder.FailWhen = [rowRead](const std::string& r) {
                return r.rfind(rowRead, 0) == 0 ? 5 : 0;  // EIO
            };
        },
        [&] { recorder.FailWhen = nullptr; });
}

TEST_F(RecordedTableTest, AnotherWritersCommitReachesABlockReadAgainAfterEviction) {
    // 600 rows are more than twice the cache, which leaves enough other rows to push row 5 out.
    vodtablefile_test::FillNumbered(owner, 600);
    TVODRowsetManager mine(&owner);
    mine.Open();
    mine.BeginAccess();
    TVODRowsetRow* row = mine.ReadBlock(5, false, kDirectionNone, 1);
    ASSERT_EQ(row->GetUpdateCounter(), 1);
    mine.ReleaseBlock(row);
    // Row 5 leaves the cache before the other writer changes it.
    for (int32_t k = 0; k < 400; ++k)
        vodtablefile_test::RowIDOf(mine, 600 - (k * 7) % 590);
    // The loop read 400 different rows between 11 and 600 (7 shares no factor with 590, and 600 -
    // 589 = 11), more than the cache holds and never row 5. The next read of it therefore has to
    // come from the file.
    ASSERT_EQ(mine.FindCached(5), nullptr);

    // The second manager shares the file manager but has its own cache, so its commit can reach
    // mine only through the file.
    FakeTableManager otherOwner(table, files, folder.Path() + "/");
    TVODRowsetManager other(&otherOwner);
    other.Open();
    other.BeginAccess();
    other.BeginWrite();
    TVODRowsetRow* changed = other.ReadBlock(5, false, kDirectionNone, 1);
    changed->IncUpdateCounter();
    other.ReleaseBlock(changed);
    other.EndWrite(false, false);

    mine.BeginRead();
    row = mine.ReadBlock(5, false, kDirectionNone, 1);
    // Seeing 2 shows that the row was fetched after the other commit; bytes kept from the earlier
    // read would show 1.
    EXPECT_EQ(row->GetUpdateCounter(), 2);
    EXPECT_EQ(row->GetRowID(), 5);
    mine.ReleaseBlock(row);
}

}  // namespace vodtablefile_test
