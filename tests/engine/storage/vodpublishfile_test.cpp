// The published-updates file: its header with the last-update timestamp,
// records stored in block order and read back one after the other, and the
// engine's timestamps staying above the logged ones.

#include "engine/storage/vodpublishfile.h"

#include <gtest/gtest.h>

#include "chain_fakes.h"
#include "engine/foundation/voddatetime.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodmemfilemgr.h"
#include "storage_test_util.h"

namespace {

class PublishFileTest : public ::testing::Test {
protected:
    // The declaration order matters: owner is built from table and files, so both must exist
    // before it and outlive it.
    TVODMemoryFileManager files{nullptr};
    ChainTable table;
    ChainTableManager owner{table, files};
    FakeFileSession session;

    // The manager keeps working through the addresses of owner and session. Both belong to the
    // fixture, so they outlive a manager held by a test body.
    std::unique_ptr<TVODPublishedUpdatesManager> OpenUpdates() {
        auto updates = std::make_unique<TVODPublishedUpdatesManager>(&owner, &session);
        updates->Open();
        return updates;
    }
    // Appends one record inside its own write bracket. Records logged by successive calls
    // therefore take successive blocks.
    void Log(TVODPublishedUpdatesManager& updates, const std::string& record) {
        TVODMemoryStream stream;
        FillStream(stream, record);
        updates.BeginWrite();
        updates.WriteUpdate(stream);
        updates.EndWrite(true, false);
    }
};

TEST_F(PublishFileTest, NewFileHeaderAndEmptyRead) {
    auto updates = OpenUpdates();
    EXPECT_EQ(updates->GetFileName(), "DB/Customers.VODPbl");
    EXPECT_EQ(updates->GetHeaderSize(), 64);
    std::vector<uint8_t> bytes = ReadWholeFile(files, updates->GetFileName());
    ASSERT_EQ(bytes.size(), 64u);
    // The last-update timestamp takes the eight bytes from 54 to 61; both halves are zero in a new
    // file.
    EXPECT_EQ(IntAt(bytes, 54), 0);
    EXPECT_EQ(IntAt(bytes, 58), 0);
    TVODMemoryStream stream;
    int32_t blockNo = 1;
    // Reading at block 1 of an empty file is no error: the stream comes back empty and blockNo
    // does not move, which is how a reader sees the end of the log.
    updates->ReadUpdate(blockNo, stream);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(blockNo, 1);
}

TEST_F(PublishFileTest, RecordsFollowEachOtherInBlockOrder) {
    auto updates = OpenUpdates();
    std::vector<std::string> records = {PatternText(10, 1), PatternText(20000, 2),
                                        PatternText(5, 3)};
    for (const std::string& record : records)
        Log(*updates, record);
    updates->SetLastUpdateTimestamp(0x0102030405060708LL);
    updates->SaveHeader(true);
    // The 10-byte and 5-byte records take one block each and the 20,000-byte one takes two.
    EXPECT_EQ(updates->GetBlockCount(), 4);

    std::vector<uint8_t> bytes = ReadWholeFile(files, updates->GetFileName());
    // Once blocks exist the 64-byte header stands in an area of a full block, so block n starts at
    // n * 16384.
    ASSERT_EQ(bytes.size(), 16384u + 4 * 16384u);
    int64_t stamp;
    std::memcpy(&stamp, bytes.data() + 54, 8);
    EXPECT_EQ(stamp, 0x0102030405060708LL);
    // A block opens with 13 bytes: the next block number at 0, the start mark at 4, the length
    // still to come from this block on at 5, and the length held in this block at 9. Block 2 thus
    // holds 16371 bytes and block 3 states the remaining 3629.
    const size_t b2 = 16384 + 16384, b3 = b2 + 16384;
    EXPECT_EQ(IntAt(bytes, b2), 3);  // the 20,000-byte record: blocks 2 and 3
    EXPECT_EQ(bytes[b2 + 4], 1);
    EXPECT_EQ(IntAt(bytes, b2 + 5), 20000);
    EXPECT_EQ(IntAt(bytes, b2 + 9), 16384 - 13);
    EXPECT_EQ(bytes[b3 + 4], 0);
    EXPECT_EQ(IntAt(bytes, b3 + 5), 20000 - (16384 - 13));

    int32_t blockNo = 1;
    TVODMemoryStream stream;
    std::vector<int32_t> after;
    for (const std::string& record : records) {
        // ReadUpdate moves blockNo past the whole record, not just by one: the second record
        // starts at block 2 and leaves 4. The same stream serves for all records, so each read
        // must replace the earlier contents.
        updates->ReadUpdate(blockNo, stream);
        EXPECT_EQ(StreamText(stream), record);
        after.push_back(blockNo);
    }
    EXPECT_EQ(after, (std::vector<int32_t>{2, 4, 5}));
    updates->ReadUpdate(blockNo, stream);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(blockNo, 5);
}

TEST_F(PublishFileTest, RecordOfOneBlockPayloadFitsOneBlock) {
    auto updates = OpenUpdates();
    Log(*updates, PatternText(16384 - 13));
    EXPECT_EQ(updates->GetBlockCount(), 1);
    // One byte more than the payload of 16371 needs a second block, which brings the count from 1
    // to 3.
    Log(*updates, PatternText(16384 - 12));
    EXPECT_EQ(updates->GetBlockCount(), 3);
}

TEST_F(PublishFileTest, TimestampsStayAboveTheLoggedOneAfterReopening) {
    // The last update was logged while the clock stood a day ahead.
    int64_t logged;
    {
        TVODEngineManager engine;
        logged = engine.NewTimestamp() + 86400000;
        auto updates = OpenUpdates();
        updates->SetLastUpdateTimestamp(logged);
        updates->SaveHeader(true);
    }
    TVODEngineManager engine;
    // The callback must be in place before the file is opened, because opening is what passes the
    // logged timestamp on to this new engine, whose own clock stands a day behind it.
    session.onFloor = [&](int64_t value) { engine.RaiseTimestampFloor(value); };
    auto updates = OpenUpdates();
    EXPECT_EQ(updates->GetLastUpdateTimestamp(), logged);
    EXPECT_GT(engine.NewTimestamp(), logged);
}

TEST_F(PublishFileTest, DamagedRecordsRaiseCorruptFileError) {
    std::string name;
    {
        auto updates = OpenUpdates();
        Log(*updates, PatternText(20000));
        name = updates->GetFileName();
    }
    // This is the start mark of block 2, the second block of the record. The first manager is gone
    // by now, so the next one reads the patched byte.
    PatchByte(files, name, 16384 + 16384 + 4, 1);  // continuation marked as start
    auto updates = OpenUpdates();
    int32_t blockNo = 1;
    TVODMemoryStream stream;
    EXPECT_VOD_ERROR(updates->ReadUpdate(blockNo, stream), voderr::Corrupt,
                     "The table Customers is corrupt (Invalid published updates log block type "
                     "found)");
    // A failed read leaves blockNo at the record's start, so the same variable serves for the next
    // attempt.
    EXPECT_EQ(blockNo, 1);
    // The first damage is undone so that only the broken link can cause the second error. Block 1
    // still states 20000 bytes but no longer names a block that holds the rest.
    PatchByte(files, name, 16384 + 16384 + 4, 0);
    PatchInt(files, name, 16384, 0);  // the record's chain ends after its start
    updates = OpenUpdates();
    EXPECT_VOD_ERROR(updates->ReadUpdate(blockNo, stream), voderr::Corrupt,
                     "The table Customers is corrupt (Cannot find published updates log block "
                     "during retrieval from cache)");
}

}  // namespace
