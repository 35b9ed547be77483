// The rowset navigator: physical order with its end flags, sequential
// search, and insert, update and delete through the free list.

#include "engine/storage/vodrownav.h"

#include <gtest/gtest.h>

#include "engine/storage/vodmemfilemgr.h"
#include "storage_test_util.h"
#include "table_fakes.h"

namespace {

// __RowID, VARCHAR(10), identity Integer, BLOB.
class RowsetNavigatorTest : public ::testing::Test {
protected:
    RowsetNavigatorTest() {
        table.columns.At(2).identitySeed = 100;
        rows.Open();
        navigator = std::make_unique<TVODRowsetNavigator>(&rows, &owner);
        image.SetSize(table.columns.GetRowSize());
        input = std::make_unique<TVODRowsetRowValues>(table.columns, &owner);
        input->SetStream(&image);
    }

    // Inserts a row with the next row ID and the text; answers its slot.
    int32_t Insert(const std::string& text, const std::string& blob = "") {
        input->SetAllNull();
        input->GetValue(0)->SetAsInteger(rows.NextRowID());
        input->GetValue(1)->SetAsString(text);
        input->GetValue(2)->SetAsInteger(rows.NextIdentity(2));
        if (!blob.empty())
            input->RowValue(3)->GetBlobStream()->WriteData(blob.data(),
                                                           static_cast<int32_t>(blob.size()));
        int32_t updateCounter = 0, rowNo = 0;
        navigator->InsertRow(rows.NextVersion(), *input, updateCounter, rowNo);
        EXPECT_EQ(updateCounter, 1);
        return rowNo;
    }
    // Rows "row1" to "row<count>", in one write.
    void InsertRows(int32_t count) {
        rows.BeginWrite();
        for (int32_t i = 1; i <= count; ++i)
            Insert("row" + std::to_string(i));
        rows.EndWrite(false, false);
    }
    std::string CurrentText() { return navigator->CurrentValues().GetValue(1)->GetAsString(); }

    TVODMemoryFileManager files{nullptr};
    FakeTable table{
        {{kDataTypeChar, 10, 0}, {kDataTypeInteger, 0, kFakeIdentity}, {kDataTypeBlob, 0, 0}}};
    FakeTableManager owner{table, files};
    TVODRowsetManager rows{&owner};
    std::unique_ptr<TVODRowsetNavigator> navigator;
    TVODMemoryStream image;
    std::unique_ptr<TVODRowsetRowValues> input;
    bool retry = false;
};

TEST_F(RowsetNavigatorTest, EmptyFileSetsBothEnds) {
    EXPECT_FALSE(navigator->First(retry));
    EXPECT_TRUE(navigator->AtBOF);
    EXPECT_TRUE(navigator->AtEOF);
    EXPECT_EQ(navigator->GetCurrentRowNo(), 0);
    EXPECT_FALSE(navigator->GoToRowNo(1, retry));
}

TEST_F(RowsetNavigatorTest, InsertFillsSlotsAndHeaderCounters) {
    InsertRows(10);
    EXPECT_EQ(rows.GetRowCount(), 10);
    EXPECT_EQ(rows.GetBlockCount(), 10);
    EXPECT_EQ(rows.GetLastRowID(), 10);
    EXPECT_EQ(rows.GetLastVersion(), 10);
    EXPECT_EQ(rows.GetIdentityCounter(2), 110);
    std::vector<std::string> seen;
    for (bool ok = navigator->First(retry); ok; ok = navigator->Next(retry))
        seen.push_back(CurrentText());
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.front(), "row1");
    EXPECT_EQ(seen.back(), "row10");
}

TEST_F(RowsetNavigatorTest, EndsKeepThePosition) {
    InsertRows(10);
    ASSERT_TRUE(navigator->Last(retry));
    EXPECT_EQ(navigator->GetCurrentRowNo(), 10);
    EXPECT_FALSE(navigator->Next(retry));
    EXPECT_TRUE(navigator->AtEOF);
    EXPECT_FALSE(navigator->AtBOF);
    EXPECT_EQ(navigator->GetCurrentRowNo(), 10);
    EXPECT_EQ(CurrentText(), "row10");

    ASSERT_TRUE(navigator->GoToRowNo(1, retry));
    EXPECT_FALSE(navigator->Prior(retry));
    EXPECT_TRUE(navigator->AtBOF);
    EXPECT_EQ(navigator->GetCurrentRowNo(), 1);
    ASSERT_TRUE(navigator->GoToRowNo(4, retry));
    EXPECT_TRUE(navigator->Prior(retry));
    EXPECT_EQ(CurrentText(), "row3");
}

TEST_F(RowsetNavigatorTest, GoToRowNoClampsToTheFile) {
    InsertRows(10);
    struct Case {
        int64_t rowNo;
        int64_t slot;
        bool bof;
        bool eof;
    };
    for (Case c : {Case{0, 1, true, false}, Case{-5, 1, true, false}, Case{1000, 10, false, true},
                   Case{7, 7, false, false}}) {
        EXPECT_TRUE(navigator->GoToRowNo(c.rowNo, retry)) << c.rowNo;
        EXPECT_EQ(navigator->GetCurrentRowNo(), c.slot) << c.rowNo;
        EXPECT_EQ(navigator->AtBOF, c.bof) << c.rowNo;
        EXPECT_EQ(navigator->AtEOF, c.eof) << c.rowNo;
    }
}

TEST_F(RowsetNavigatorTest, FindSkipsDeletedSlots) {
    rows.BeginWrite();
    Insert("apple");
    Insert("pear");
    Insert("apple");
    Insert("plum");
    rows.EndWrite(false, false);
    // Search values: every column but the row ID and identity left NULL
    // would not match, so search on a copy of a row.
    TVODMemoryStream keyImage;
    keyImage.SetSize(table.columns.GetRowSize());
    TVODRowsetRowValues key(table.columns, &owner);
    key.SetStream(&keyImage);
    ASSERT_TRUE(navigator->GoToRowNo(3, retry));
    key.Assign(navigator->CurrentValues());
    key.GetValue(2)->SetAsInteger(101);  // the identity of slot 1
    EXPECT_EQ(navigator->Find(key, 0, retry, false), 0);
    EXPECT_EQ(navigator->GetCurrentRowNo(), 1);

    rows.BeginWrite();
    int32_t counter = 0;
    navigator->DeleteRow(1, counter);
    rows.EndWrite(false, false);
    EXPECT_EQ(navigator->Find(key, 0, retry, false), 1);
    // No match: the last live slot with EOF.
    EXPECT_EQ(navigator->GetCurrentRowNo(), 4);
    EXPECT_TRUE(navigator->AtEOF);
}

TEST_F(RowsetNavigatorTest, DeletedSlotIsReusedWithFreshCounters) {
    InsertRows(10);
    rows.BeginWrite();
    int32_t counter = 0;
    navigator->DeleteRow(3, counter);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(rows.GetRowCount(), 9);
    EXPECT_EQ(rows.GetFreeListHead(), 3);
    EXPECT_VOD_ERROR(navigator->DeleteRow(3, counter), 1007,
                     "The row has been deleted since last cached for the table Customers");
    EXPECT_EQ(Insert("again"), 3);  // update counter 1 checked inside
    rows.EndWrite(false, false);
    ASSERT_TRUE(navigator->GoToRowNo(3, retry));
    EXPECT_EQ(CurrentText(), "again");
    EXPECT_EQ(navigator->CurrentRow().GetStatus(), kRowLive);
    EXPECT_EQ(navigator->CurrentRow().GetVersion(), 11);
    EXPECT_EQ(rows.GetRowCount(), 10);
}

TEST_F(RowsetNavigatorTest, UpdateRewritesInPlaceAndKeepsTheVersion) {
    InsertRows(10);
    ASSERT_TRUE(navigator->GoToRowNo(5, retry));
    TVODMemoryStream changedImage;
    changedImage.SetSize(table.columns.GetRowSize());
    TVODRowsetRowValues changed(table.columns, &owner);
    changed.SetStream(&changedImage);
    changed.Assign(navigator->CurrentValues());
    changed.GetValue(1)->SetAsString("changed");
    rows.BeginWrite();
    int32_t counter = 0;
    navigator->UpdateRow(changed, 5, counter);
    rows.EndWrite(false, false);
    EXPECT_EQ(counter, 2);
    ASSERT_TRUE(navigator->GoToRowNo(5, retry));
    EXPECT_EQ(CurrentText(), "changed");
    EXPECT_EQ(navigator->CurrentRow().GetVersion(), 5);
}

TEST_F(RowsetNavigatorTest, SameRowKeepsModifiedFlags) {
    InsertRows(10);
    ASSERT_TRUE(navigator->GoToRowNo(2, retry));
    navigator->CurrentValues().GetValue(1)->SetAsString("edited");
    ASSERT_TRUE(navigator->CurrentValues().RowValue(1)->IsModified());
    ASSERT_TRUE(navigator->GoToRowNo(2, retry));
    EXPECT_TRUE(navigator->CurrentValues().RowValue(1)->IsModified());
    ASSERT_TRUE(navigator->GoToRowNo(3, retry));
    EXPECT_FALSE(navigator->CurrentValues().RowValue(1)->IsModified());
}

// The current values are made on first use: made after a move they read
// the row moved to, and made after the position was cleared they read NULLs,
// not the row the navigator stood on before.
TEST_F(RowsetNavigatorTest, CurrentValuesMadeLateReadTheCurrentRow) {
    InsertRows(10);
    TVODRowsetNavigator moved(&rows, &owner);
    ASSERT_TRUE(moved.GoToRowNo(4, retry));
    EXPECT_EQ(moved.CurrentValues().GetValue(1)->GetAsString(), "row4");
    ASSERT_TRUE(moved.Next(retry));
    EXPECT_EQ(moved.CurrentValues().GetValue(1)->GetAsString(), "row5");

    TVODRowsetNavigator cleared(&rows, &owner);
    ASSERT_TRUE(cleared.GoToRowNo(7, retry));
    cleared.ClearPosition();
    EXPECT_EQ(cleared.GetCurrentRowNo(), 0);
    for (int32_t i = 0; i < cleared.CurrentValues().Count(); ++i)
        EXPECT_TRUE(cleared.CurrentValues().GetValue(i)->IsNull()) << i;
}

TEST_F(RowsetNavigatorTest, ReusedSlotHandsItsBlobChainToTheNewRow) {
    rows.BeginWrite();
    Insert("one", "first contents");
    rows.EndWrite(false, false);
    EXPECT_EQ(owner.blobWrites, 1);
    rows.BeginWrite();
    int32_t counter = 0;
    navigator->DeleteRow(1, counter);
    Insert("two", "second contents");
    rows.EndWrite(false, false);
    EXPECT_EQ(owner.blobWrites, 2);
    EXPECT_EQ(owner.nextBlob, 2);  // the chain of block 1 was reused
    ASSERT_TRUE(navigator->GoToRowNo(1, retry));
    EXPECT_EQ(navigator->CurrentValues().RowValue(3)->GetBlobBlock(), 1);
    EXPECT_EQ(owner.blobs[1], "second contents");
}

TEST_F(RowsetNavigatorTest, RetryLeavesThePosition) {
    InsertRows(10);
    ASSERT_TRUE(navigator->GoToRowNo(4, retry));
    rows.DiscardCache(false);
    owner.detectChanges = [] { return true; };
    EXPECT_FALSE(navigator->Next(retry));
    EXPECT_TRUE(retry);
    EXPECT_EQ(navigator->GetCurrentRowNo(), 4);
}

// A scan reads a short run at its first miss and doubles the run while it
// goes on: opening a table to read one row reads a few rows, not a quarter
// of the cache, and a long scan still reads every row once in few reads.
TEST_F(RowsetNavigatorTest, AScanStartsWithAShortRunAndDoublesIt) {
    constexpr int32_t kRows = 600;
    InsertRows(kRows);
    const int32_t most = rows.GetReadAheadCount();
    ASSERT_GE(most, 32);
    ASSERT_LT(most, kRows / 2);
    rows.DiscardCache(false);
    rows.ResetStatistics();
    ASSERT_TRUE(navigator->First(retry));
    EXPECT_EQ(rows.Statistics().Reads, 1);
    EXPECT_LE(rows.Statistics().BytesRead, 16 * rows.GetBlockSize());
    int32_t seen = 1;
    while (navigator->Next(retry))
        ++seen;
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(rows.Statistics().BytesRead, int64_t{kRows} * rows.GetBlockSize());
    // Doubling reaches full runs within a few reads.
    int32_t doublings = 0;
    for (int32_t run = 16; run < most; run *= 2)
        ++doublings;
    EXPECT_LE(rows.Statistics().Reads, doublings + (kRows + most - 1) / most);
}

// Rows visited one by one in block order (a walk of an index whose keys
// follow the rows) read a memory page of small rows at the second miss,
// not two rows: each read costs a system call and a lock, whatever its size.
TEST_F(RowsetNavigatorTest, RowsVisitedInBlockOrderReadAPageAtATime) {
    constexpr int32_t kRows = 300;
    InsertRows(kRows);
    // A run never exceeds what an announced scan reads.
    const int32_t pageRows = std::min(4096 / rows.GetBlockSize(), rows.GetReadAheadCount());
    ASSERT_GE(pageRows, 8);
    rows.DiscardCache(false);
    rows.ResetStatistics();
    for (int32_t rowNo = 1; rowNo <= pageRows + 1; ++rowNo) {
        ASSERT_TRUE(navigator->GoToRowNo(rowNo, retry));
        EXPECT_EQ(CurrentText(), "row" + std::to_string(rowNo));
    }
    EXPECT_LE(rows.Statistics().Reads, 2);
    EXPECT_LE(rows.Statistics().BytesRead, int64_t{pageRows + 1} * rows.GetBlockSize());
}

}  // namespace
