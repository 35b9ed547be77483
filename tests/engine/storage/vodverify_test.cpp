// Verification and repair of block files: the structure against the file
// size, the row file's free list and slots, BLOB and published-updates
// chains. Each damage is done on disk; repair must leave a file that a
// second verification finds clean.

#include "engine/storage/vodverify.h"

#include <gtest/gtest.h>

#include "chain_fakes.h"
#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrowfile.h"
#include "storage_test_util.h"

namespace vodverify_test {

const std::string kBlobFile = "DB/Customers.VODBlb";
const std::string kRowFile = "DB/Customers.VODTbl";

// Gives the complete log line for a finding in the BLOB file. ExpectRepaired takes it, or
// RowFinding, as a function pointer, which is why both share one signature.
std::string BlobFinding(const std::string& detail, bool fixed) {
    return "Verification error for the Customers table file " + kBlobFile + " (" + detail + ") - " +
           (fixed ? "Fixed" : "Not Fixed");
}

std::string RowFinding(const std::string& detail, bool fixed) {
    return "Verification error for the Customers table file " + kRowFile + " (" + detail + ") - " +
           (fixed ? "Fixed" : "Not Fixed");
}

// Provides BLOB files in memory and the steps shared by the tests. The usual path is to write with
// one manager inside an inner scope, let it go, patch the raw bytes, and open a second manager
// that reads the damage. The table state decides whether a damaged file may be opened: tests set
// it to 0 for a normal open and back to kTableStateRepairing for a repair. The owner refers to
// table and files, so both are declared before it.
class VerifyTest : public ::testing::Test {
protected:
    TVODMemoryFileManager files{nullptr};
    ChainTable table;
    ChainTableManager owner{table, files};
    FakeFileSession session;

    // Repairing is the default, since a normal open refuses some of the damage made here, such as
    // an interrupted write.
    VerifyTest() { table.state = kTableStateRepairing; }

    std::unique_ptr<TVODBlobManager> OpenBlobs() {
        auto blobs = std::make_unique<TVODBlobManager>(&owner, &session);
        blobs->Open();
        return blobs;
    }
    // Writes one BLOB and answers the number of its start block. A 4096-byte block carries 4079
    // bytes of data, so 5000 or 6000 bytes take two blocks and 9000 take three. Different seeds
    // give different contents, which lets a test tell BLOBs apart.
    int32_t Store(TVODBlobManager& blobs, size_t size, uint32_t seed = 1) {
        TVODMemoryStream stream;
        FillStream(stream, PatternText(size, seed));
        int32_t blockNo = 0;
        blobs.BeginWrite();
        blobs.WriteBlob(1, blockNo, stream);
        blobs.EndWrite(true, false);
        return blockNo;
    }
    // Frees a whole chain from its start block; a start of 0 frees nothing. The block freed last
    // becomes the head of the free list and is handed out first.
    void FreeChain(TVODBlobManager& blobs, int32_t start) {
        blobs.BeginWrite();
        while (start > 0) {
            TVODChainBlock* block = blobs.ReadBlock(start, false, 1);
            // Taken before FreeBlock, because afterwards the block belongs to the free list and no
            // longer to this chain.
            int32_t next = block->GetNextBlock();
            blobs.FreeBlock(block);
            blobs.ReleaseBlock(block);
            start = next;
        }
        blobs.EndWrite(true, false);
    }
    // Verifies (and saves what repair changed); answers the log lines.
    std::vector<std::string> Verify(TVODTableFileManager& file, bool repair,
                                    bool* completed = nullptr) {
        // Each call answers for its own run. The status lines and the progress counters of the
        // session are not reset and add up over calls.
        session.log.clear();
        bool errors = false;
        bool done = CreateTableFileVerifier(file, session)->Verify(errors, repair);
        if (completed)
            *completed = done;
        // The errors flag and the log must tell the same story, also when the walk was stopped
        // early.
        EXPECT_EQ(errors, !session.log.empty());
        if (repair)
            file.SaveHeader(true);
        return session.log;
    }
    // Reports the finding without repair, fixes it with repair, and then
    // finds nothing.
    void ExpectRepaired(TVODTableFileManager& file, const std::vector<std::string>& details,
                        std::string (*line)(const std::string&, bool) = BlobFinding) {
        // The order of details matters, as whole vectors are compared. The same finding is
        // expected in the first two runs, which also shows that verifying without repair leaves
        // the damage in place.
        std::vector<std::string> notFixed, fixed;
        for (const std::string& d : details) {
            notFixed.push_back(line(d, false));
            fixed.push_back(line(d, true));
        }
        EXPECT_EQ(Verify(file, false), notFixed);
        EXPECT_EQ(Verify(file, true), fixed);
        EXPECT_EQ(Verify(file, false), std::vector<std::string>{});
    }
};

TEST_F(VerifyTest, HealthyFilesReportNothing) {
    auto blobs = OpenBlobs();
    int32_t a = Store(*blobs, 100, 1);
    Store(*blobs, 9000, 2);
    // Leaves block 1 free beside a three-block chain, so the walk meets both kinds of block in a
    // sound file.
    FreeChain(*blobs, a);
    EXPECT_EQ(Verify(*blobs, false), std::vector<std::string>{});
    EXPECT_EQ(session.status, std::vector<std::string>{"Verifying BLOBs (structure-only)"});
    // Each progress run that was started must also have been finished.
    EXPECT_EQ(session.progressRuns, session.finishedRuns);
    EXPECT_EQ(session.percents.back(), 100);
}

TEST_F(VerifyTest, PartialBlockAtTheEnd) {
    std::string name;
    {
        auto blobs = OpenBlobs();
        Store(*blobs, 5000);
    }
    std::vector<uint8_t> bytes = ReadWholeFile(files, kBlobFile);
    // A tail of 100 bytes is less than one block and cannot belong to the file.
    bytes.resize(bytes.size() + 100, 0xEE);
    WriteWholeFile(files, kBlobFile, bytes);
    auto blobs = OpenBlobs();
    ExpectRepaired(*blobs, {"Invalid BLOB block boundary detected"});
    // The header takes 4096 bytes and the two blocks 8192, so repair must have cut the 100 extra
    // bytes off.
    EXPECT_EQ(files.GetFileSize(kBlobFile, false), 4096 + 2 * 4096);
    EXPECT_EQ(blobs->GetBlockCount(), 2);
}

TEST_F(VerifyTest, StoredBlockCountAndFreeListHead) {
    struct Case {
        int64_t offset;
        int32_t value;
        std::string detail;
    };
    // The header stores the block count plus one at offset 49, so 6 reads as 5 and 2 reads as 1,
    // while the file holds two blocks. Offset 45 holds the free list head as it is; block 3 does
    // not exist.
    for (const Case& c : {Case{49, 6, "Invalid total BLOB block count (5)"},
                          Case{49, 2, "Invalid total BLOB block count (1)"},
                          Case{45, 3, "Invalid free BLOB block list pointer (3)"}}) {
        SCOPED_TRACE(c.detail);
        {
            auto blobs = OpenBlobs();
            // The in-memory file outlives each pass of the loop. Starting from an empty file puts
            // the BLOB at block 1 again, where ReadBlob below looks for it.
            blobs->Reset();
            blobs->SaveHeader(true);
            Store(*blobs, 5000);
        }
        PatchInt(files, kBlobFile, c.offset, c.value);
        auto blobs = OpenBlobs();
        ExpectRepaired(*blobs, {c.detail});
        EXPECT_EQ(blobs->GetBlockCount(), 2);
        EXPECT_EQ(blobs->GetFreeListHead(), 0);
        TVODMemoryStream stream;
        // The repair concerns the header alone, so the contents must come back whole.
        blobs->ReadBlob(1, 1, stream);
        EXPECT_EQ(StreamText(stream), PatternText(5000));
    }
}

// A stored count the file cannot hold is refused on open, so that no append
// grows the file to it; a table under repair opens and the count is fixed.
TEST_F(VerifyTest, StoredCountBeyondTheFileRefusesToOpenUntilRepaired) {
    struct Case {
        int32_t blocks;  // written before the damage
        int32_t stored;  // block count + 1 written over the header's
    };
    // The counts read as 3 and 5000000 in a file of two blocks, and as 1 in a file with none. The
    // first and last are just one block too many, which tests the limit itself.
    for (const Case& c : {Case{2, 4}, Case{2, 5000001}, Case{0, 2}}) {
        SCOPED_TRACE(c.stored);
        // The previous pass ended with state 0, so the state has to be set again before the file
        // is prepared.
        table.state = kTableStateRepairing;
        {
            auto blobs = OpenBlobs();
            blobs->Reset();
            blobs->SaveHeader(true);
            if (c.blocks > 0)
                Store(*blobs, 5000);
        }
        PatchInt(files, kBlobFile, 49, c.stored);
        // With the table not under repair, Open has to refuse the count before anything is
        // appended.
        table.state = 0;
        TVODBlobManager refused(&owner, &session);
        EXPECT_VOD_ERROR(refused.Open(), 601,
                         "The table Customers is corrupt (Invalid total BLOB block count (" +
                             std::to_string(c.stored - 1) + "))");
        table.state = kTableStateRepairing;
        {
            auto blobs = OpenBlobs();
            Verify(*blobs, true);
        }
        // A normal open, which refused this file before, now checks the repaired header.
        table.state = 0;
        auto blobs = OpenBlobs();
        EXPECT_EQ(blobs->GetBlockCount(), c.blocks);
        // The size equals the header plus the blocks written before the damage, so neither the
        // refused open nor the repair made the file grow.
        EXPECT_EQ(files.GetFileSize(kBlobFile, false), 4096 + c.blocks * 4096);
    }
}

// A count below what the file holds cannot make it grow: it opens, and
// verification reports it.
TEST_F(VerifyTest, StoredCountBelowTheFileOpens) {
    {
        auto blobs = OpenBlobs();
        Store(*blobs, 5000);
    }
    // 2 stands for a count of one, in a file that holds two blocks.
    PatchInt(files, kBlobFile, 49, 2);
    table.state = 0;
    auto blobs = OpenBlobs();
    // The manager goes by the stored count here and does not correct it from the file size.
    EXPECT_EQ(blobs->GetBlockCount(), 1);
    EXPECT_EQ(Verify(*blobs, false),
              std::vector<std::string>{BlobFinding("Invalid total BLOB block count (1)", false)});
}

TEST_F(VerifyTest, CountsOfAFileWithoutBlocks) {
    { auto blobs = OpenBlobs(); }
    // Opening alone created the file, so there is a header to patch. Count 3 and list head 2 are
    // both impossible without blocks, and each gets a finding of its own, the count first.
    PatchInt(files, kBlobFile, 49, 4);
    PatchInt(files, kBlobFile, 45, 2);
    auto blobs = OpenBlobs();
    ExpectRepaired(
        *blobs, {"Invalid total BLOB block count (3)", "Invalid free BLOB block list pointer (2)"});
}

TEST_F(VerifyTest, RepairedHeaderOfAnEncryptedFileStillOpens) {
    table.encrypted = true;
    {
        auto blobs = OpenBlobs();
        Store(*blobs, 5000);
    }
    std::vector<uint8_t> bytes = ReadWholeFile(files, kBlobFile);
    // The BLOB runs from block 1 to block 2, so its second half is gone while block 1 still points
    // to it.
    bytes.resize(bytes.size() - 4096);  // the last block is lost
    WriteWholeFile(files, kBlobFile, bytes);
    {
        // Without repair the blocks are not walked; with it the shortened
        // chain is found too.
        auto blobs = OpenBlobs();
        EXPECT_EQ(Verify(*blobs, false), std::vector<std::string>{BlobFinding(
                                             "Invalid total BLOB block count (2)", false)});
        // One loss gives three findings in a fixed order: the count is 2 with one block left,
        // block 1 points to the missing block 2, and the total of 5000 exceeds what the shortened
        // chain holds.
        EXPECT_EQ(Verify(*blobs, true),
                  (std::vector<std::string>{
                      BlobFinding("Invalid total BLOB block count (2)", true),
                      BlobFinding("Invalid next BLOB block pointer (2)", true),
                      BlobFinding("Invalid total size (5000) for start BLOB block 1", true)}));
        EXPECT_EQ(Verify(*blobs, false), std::vector<std::string>{});
    }
    table.state = 0;
    auto blobs = OpenBlobs();
    EXPECT_EQ(blobs->GetBlockCount(), 1);
    // In a plain header this byte would be 2, the count of one plus one.
    EXPECT_NE(ReadWholeFile(files, kBlobFile)[49], 2) << "the header stays enciphered";
    TVODMemoryStream stream;
    blobs->ReadBlob(1, 1, stream);
    // The first block carries 4079 bytes, and that much of the text survives the repair.
    EXPECT_EQ(StreamText(stream), PatternText(5000).substr(0, 4079));
}

TEST_F(VerifyTest, InterruptedWriteOpensOnlyForRepair) {
    {
        auto blobs = OpenBlobs();
        Store(*blobs, 10);
    }
    // Offset 53 is the mark of a write in progress; setting it imitates a write that never ended.
    PatchByte(files, kBlobFile, 53, 1);
    table.state = 0;
    EXPECT_VOD_ERROR(OpenBlobs(), voderr::Metadata, "");
    table.state = kTableStateRepairing;
    auto blobs = OpenBlobs();
    ExpectRepaired(*blobs, {"Write interrupted"});
    // Repair must clear the mark on disk, not just in the open manager, for the normal open below
    // to succeed.
    EXPECT_EQ(ReadWholeFile(files, kBlobFile)[53], 0);
    table.state = 0;
    EXPECT_NO_THROW(OpenBlobs());
}

TEST_F(VerifyTest, BlobChainPointingBackToItsStart) {
    {
        auto blobs = OpenBlobs();
        Store(*blobs, 6000);
    }
    // Block 2 begins at 8192, after the header and block 1, and its first four bytes are the next
    // pointer. The chain becomes 1 -> 2 -> 1.
    PatchInt(files, kBlobFile, 8192, 1);
    auto blobs = OpenBlobs();
    ExpectRepaired(*blobs, {"Recursive next BLOB block pointer (1)"});
    TVODChainBlock* block = blobs->ReadBlock(2, false, 1);
    // The chain is cut at block 2. Both blocks stay in it, so the total size still fits and no
    // second finding follows.
    EXPECT_EQ(block->GetNextBlock(), 0);
    blobs->ReleaseBlock(block);
}

TEST_F(VerifyTest, BlobBlockFieldsAndTotals) {
    struct Case {
        int64_t offset;
        int32_t value;
        bool byte;
        std::vector<std::string> details;
    };
    const int64_t b1 = 4096, b2 = 8192;
    // Within a block the next pointer is at 0, the type byte at 4, the size at 5 and the total
    // size at 9. The cases break one field each: a next block 9 in a file of two, a size of 5000
    // where 4079 fit, a total of 9000 for 6000 stored bytes, and a wrong type.
    std::vector<Case> cases = {
        {b1, 9, false, {"Invalid next BLOB block pointer (9)"}},
        {b2 + 5, 5000, false, {"Invalid BLOB block 2 size (5000) for start BLOB block 1"}},
        {b1 + 9, 9000, false, {"Invalid total size (9000) for start BLOB block 1"}},
        // A continuation marked as start: reported from its chain, then the
        // total no longer matches what the mended chain holds.
        {b2 + 4,
         1,
         true,
         {"Invalid BLOB block 2 type (1) for start BLOB block 1",
          "Invalid BLOB block 2 size (0) for start BLOB block 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details.front());
        {
            auto blobs = OpenBlobs();
            blobs->Reset();
            blobs->SaveHeader(true);
            Store(*blobs, 6000);
        }
        // The type is one byte directly before the size, so writing four bytes there would damage
        // the size too.
        if (c.byte)
            PatchByte(files, kBlobFile, c.offset, static_cast<uint8_t>(c.value));
        else
            PatchInt(files, kBlobFile, c.offset, c.value);
        auto blobs = OpenBlobs();
        std::vector<std::string> first = Verify(*blobs, false);
        ASSERT_FALSE(first.empty());
        // Just the first finding is compared, because one damaged field can lead to further ones.
        EXPECT_EQ(first.front(), BlobFinding(c.details.front(), false));
        EXPECT_FALSE(Verify(*blobs, true).empty());
        EXPECT_EQ(Verify(*blobs, false), std::vector<std::string>{});
    }
}

TEST_F(VerifyTest, ContinuationBeforeItsStartAndFreeBlocksAreNotFindings) {
    auto blobs = OpenBlobs();
    int32_t x = Store(*blobs, 10, 1);
    int32_t y = Store(*blobs, 10, 2);
    FreeChain(*blobs, x);
    FreeChain(*blobs, y);  // free list 2 -> 1
    // The free list hands out block 2 and then block 1, so the chain runs 2 -> 1 and the
    // continuation has a lower number than its start.
    int32_t z = Store(*blobs, 6000, 3);
    ASSERT_EQ(z, 2);
    TVODChainBlock* start = blobs->ReadBlock(z, false, 1);
    EXPECT_EQ(start->GetNextBlock(), 1);
    blobs->ReleaseBlock(start);
    // Three new blocks are appended and freed again, leaving free blocks behind the live chain.
    int32_t w = Store(*blobs, 9000, 4);
    FreeChain(*blobs, w);
    // Run with repair on purpose: a false finding here could change a healthy chain, which the
    // read below would reveal.
    EXPECT_EQ(Verify(*blobs, true), std::vector<std::string>{});
    TVODMemoryStream stream;
    blobs->ReadBlob(1, z, stream);
    EXPECT_EQ(StreamText(stream), PatternText(6000, 3));
}

TEST_F(VerifyTest, PublishedUpdatesChains) {
    std::string name;
    {
        TVODPublishedUpdatesManager updates(&owner, &session);
        updates.Open();
        TVODMemoryStream stream;
        // 20000 bytes do not fit in one block of 16384, so the update needs a second block that
        // can point back.
        FillStream(stream, PatternText(20000));
        updates.BeginWrite();
        updates.WriteUpdate(stream);
        updates.EndWrite(true, false);
        // The name comes from the manager, so it is kept beyond this scope for patching the file.
        name = updates.GetFileName();
    }
    // The header takes the first 16384 bytes and block 1 the next, so this is the next pointer of
    // block 2, set back to 1.
    PatchInt(files, name, 2 * 16384, 1);
    TVODPublishedUpdatesManager updates(&owner, &session);
    updates.Open();
    std::vector<std::string> lines = Verify(updates, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(Recursive next published updates log block pointer (1)) - Fixed"),
              std::string::npos);
    EXPECT_EQ(session.status.back(), "Verifying published updates (structure-only)");
    EXPECT_EQ(Verify(updates, false), std::vector<std::string>{});
}

TEST_F(VerifyTest, StopFromProgressEndsTheWalk) {
    auto blobs = OpenBlobs();
    for (int i = 0; i < 5; ++i)
        Store(*blobs, 10);
    int32_t calls = 0;
    // The callback answers true once and then false, which asks the verifier to stop at its second
    // report.
    session.onProgress = [&](int32_t) { return ++calls < 2; };
    bool completed = true;
    Verify(*blobs, false, &completed);
    EXPECT_FALSE(completed);
    // No further report may come after the refusal.
    EXPECT_EQ(calls, 2);
    // A stopped walk must still finish the progress run it began.
    EXPECT_EQ(session.progressRuns, session.finishedRuns);
}

// ---- the row file ---------------------------------------------------------------

class RowVerifyTest : public VerifyTest {
protected:
    std::unique_ptr<TVODRowsetManager> OpenRows() {
        auto rows = std::make_unique<TVODRowsetManager>(&owner);
        rows->Open();
        return rows;
    }
    // Inserts count rows with row IDs 1.. and versions 1..
    void Insert(TVODRowsetManager& rows, int32_t count) {
        // The row image is filled directly, without going through the columns. Row ID, version and
        // row count are drawn from the manager by hand, because verification compares the counters
        // in the header with what the slots contain.
        rows.BeginWrite();
        for (int32_t i = 0; i < count; ++i) {
            TVODRowsetRow* row = rows.AllocateBlock();
            int32_t id = rows.NextRowID();
            uint8_t* image = row->Image().Memory();
            image[kRowHeaderSize] = 1;
            std::memcpy(image + kRowIDOffset, &id, 4);
            row->SetVersion(rows.NextVersion());
            row->IncUpdateCounter();
            rows.IncRowCount();
            rows.ReleaseBlock(row);
        }
        rows.EndWrite(true, false);
    }
    // Undoes an insert: the slot is marked as deleted, put on the free list and taken out of the
    // row count. Omitting the last step would leave a row count that no longer fits the slots.
    void Delete(TVODRowsetManager& rows, int32_t slot) {
        rows.BeginWrite();
        TVODRowsetRow* row = rows.ReadBlock(slot, false, 0, 1);
        row->SetStatus(kRowDeleted);
        rows.FreeBlock(row);
        rows.DecRowCount();
        rows.ReleaseBlock(row);
        rows.EndWrite(true, false);
    }
    // Slots are numbered from 1 and follow a 16384-byte header, so slot 3 begins two row sizes
    // after it. The cast comes before the multiplication to keep it in 64 bits.
    int64_t SlotOffset(int32_t slot) const {
        return 16384 + static_cast<int64_t>(slot - 1) * table.columns.GetRowSize();
    }
};

TEST_F(RowVerifyTest, RecursiveFreeListIsCutAndRebuilt) {
    {
        auto rows = OpenRows();
        Insert(*rows, 10);
        Delete(*rows, 5);
        Delete(*rows, 9);  // free list 9 -> 5
    }
    // The next pointer is the first field of a slot. Slot 5 ended the list and now leads back to
    // its head.
    PatchInt(files, kRowFile, SlotOffset(5), 9);  // 9 -> 5 -> 9
    auto rows = OpenRows();
    ExpectRepaired(*rows, {"Recursive next row pointer (9)"}, RowFinding);
    EXPECT_EQ(session.status.back(), "Verifying rows (structure-only)");
    // Each deleted slot is handed out once, then the file grows.
    rows->BeginWrite();
    std::vector<int32_t> slots;
    // Two slots are free and ten exist, so the third allocation has to be slot 11. If the loop had
    // survived, a slot could come up twice.
    for (int i = 0; i < 3; ++i) {
        TVODRowsetRow* row = rows->AllocateBlock();
        slots.push_back(row->GetBlockNo());
        rows->ReleaseBlock(row);
    }
    rows->EndWrite(true, false);
    // The order in the repaired list is left open, so the numbers are sorted before the
    // comparison.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int32_t>{5, 9, 11}));
}

TEST_F(RowVerifyTest, SlotsAndCounters) {
    const int32_t rowSize = table.columns.GetRowSize();
    (void)rowSize;
    struct Case {
        int32_t slot;  // 0 = header
        int64_t offset;
        int32_t value;
        std::string detail;
    };
    // Four rows are stored with IDs and versions 1 to 4. Row ID 2 in slot 3 repeats that of slot
    // 2, and 0 is no valid ID. The header cases give a row count that is too high, and a last ID
    // and a last version below those already in the slots.
    std::vector<Case> cases = {
        {3, 0, 7, "Invalid next row pointer (7)"},
        {3, 5, -4, "Invalid row 3 version (-4)"},
        {3, 9, -1, "Invalid row 3 update counter (-1)"},
        {3, 18, 2, "Invalid row 3 ID (2)"},
        {3, 18, 0, "Invalid row 3 ID (0)"},
        {0, 54, 7, "Invalid row count (7)"},
        {0, 58, 1, "Invalid last row ID (1)"},
        {0, 62, 2, "Invalid last row version (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        {
            auto rows = OpenRows();
            // Also starts the row IDs and versions over, so the numbers in the cases hold in each
            // pass.
            rows->Reset();
            rows->SaveHeader(true);
            Insert(*rows, 4);
        }
        // Slot offsets are relative to the slot, while header offsets count from the start of the
        // file.
        PatchInt(files, kRowFile, c.slot ? SlotOffset(c.slot) + c.offset : c.offset, c.value);
        auto rows = OpenRows();
        std::vector<std::string> lines = Verify(*rows, false);
        ASSERT_FALSE(lines.empty());
        // Later findings may follow from the same damage, so the first alone is compared.
        EXPECT_EQ(lines.front(), RowFinding(c.detail, false));
        Verify(*rows, true);
        EXPECT_EQ(Verify(*rows, false), std::vector<std::string>{});
    }
}

TEST_F(RowVerifyTest, IdentityCounterBelowAStoredValue) {
    // The column is marked before the row file is opened. Insert gives it no value, so the
    // identity counter stays at 0.
    table.columns.At(1).flags |= kFakeIdentity;
    {
        auto rows = OpenRows();
        Insert(*rows, 3);
    }
    const int32_t offset = table.columns.At(1).GetRowOffset();
    // The byte at the column's offset is set to 1 and the value 50 goes into the four bytes after
    // it, so slot 2 now holds an identity value the counter never gave out.
    PatchByte(files, kRowFile, SlotOffset(2) + offset, 1);
    PatchInt(files, kRowFile, SlotOffset(2) + offset + 1, 50);
    auto rows = OpenRows();
    ExpectRepaired(*rows, {"Invalid last row identity value (0)"}, RowFinding);
    // The counter is raised to the highest stored value. Otherwise later identities would climb
    // from 1 and reach 50 a second time.
    EXPECT_EQ(rows->GetIdentityCounter(1), 50);
    EXPECT_EQ(rows->NextIdentity(1), 51);
}

}  // namespace vodverify_test

namespace vodverify_test {

// A file cut short before its header was whole (0 or 30 bytes of an
// 88-byte header) refuses with the repair-required error; repair makes it
// a valid empty file.
TEST_F(VerifyTest, FileShorterThanItsHeaderRepairsToAnEmptyFile) {
    for (size_t size : {0u, 30u}) {
        SCOPED_TRACE(size);
        // Writes the short file directly, without a manager. The filler bytes do not form a
        // header, and size 0 covers a file that exists but is empty.
        WriteWholeFile(files, kRowFile, std::vector<uint8_t>(size, 0x11));
        table.state = 0;
        {
            TVODRowsetManager rows(&owner);
            // A short file is treated like an interrupted write and gives the same error, not a
            // read failure.
            EXPECT_VOD_ERROR(rows.Open(), 100,
                             "There is an error in the metadata for the table Customers (A write "
                             "operation did not complete and a repair is required)");
        }
        table.state = kTableStateRepairing;
        {
            TVODRowsetManager rows(&owner);
            rows.Open();
            // The missing header leads to this one finding. Verify then saves the header, which
            // makes the file whole again.
            EXPECT_EQ(Verify(rows, true),
                      std::vector<std::string>{RowFinding("Write interrupted", true)});
        }
        // The repaired file must pass a normal open and show no blocks and no rows.
        table.state = 0;
        TVODRowsetManager rows(&owner);
        rows.Open();
        EXPECT_EQ(rows.GetBlockCount(), 0);
        EXPECT_EQ(rows.GetRowCount(), 0);
        EXPECT_EQ(Verify(rows, false), std::vector<std::string>{});
    }
}

}  // namespace vodverify_test
