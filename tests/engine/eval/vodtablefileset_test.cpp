// The table's file set over real storage managers: BLOB compression,
// backup copies, renames, deletes, sizes and header counters, and building
// an index from the row file with progress and bad keys.

#include "engine/eval/vodtablefileset.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/storage/vodblobfile.h"
#include "engine/storage/vodindexfile.h"
#include "engine/storage/vodindexnav.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodpublishfile.h"
#include "engine/storage/vodrownav.h"
#include "tests/engine/storage/chain_fakes.h"
#include "tests/engine/storage/index_fakes.h"
#include "tests/engine/storage/storage_test_util.h"

namespace {

// C1 Integer (indexed by "ByC1"), C2 BLOB.
class FileSetTest : public ::testing::Test {
protected:
    // The index is defined before the navigator for index 0 is made, and the image gets the full
    // row size before the input row is attached to it.
    FileSetTest() {
        indexes.Add("ByC1", kIndexTypeIndex, {{1}});
        table.pageSize = 512;
        navigator = std::make_unique<TVODIndexNavigator>(&index, 0);
        image.SetSize(table.columns.GetRowSize());
        input = std::make_unique<TVODRowsetRowValues>(table.columns, &owner);
        input->SetStream(&image);
    }

    void OpenAll() {
        for (TVODTableFileManager* file : set.All())
            file->Open();
    }
    void CloseAll() {
        for (TVODTableFileManager* file : set.All())
            file->Close();
    }
    // A file of the table's folder.
    std::string Path(const std::string& name) { return rows.GetFolder() + name; }
    bool Exists(const std::string& name) { return files.FileExists(Path(name), false); }
    int64_t Size(const std::string& name) { return files.GetFileSize(Path(name), false); }

    // Inserts rows whose C1 values are given, committing them.
    void InsertRows(const std::vector<int32_t>& values) {
        // Hides the fixture's member of the same name, which walks the index; this one inserts
        // rows.
        TVODRowsetNavigator navigator(&rows, &owner);
        rows.BeginWrite();
        for (int32_t value : values) {
            // The input row is reused, so the values of the previous row are cleared first; the
            // BLOB column then stays null.
            input->SetAllNull();
            // Value 0 is the row ID and the columns start at 1, so C1 is value 1. The ID comes
            // from the row file's own counter, so later calls continue the numbering.
            input->GetValue(0)->SetAsInteger(rows.NextRowID());
            input->GetValue(1)->SetAsInteger(value);
            int32_t counter = 0, rowNo = 0;
            navigator.InsertRow(rows.NextVersion(), *input, counter, rowNo);
        }
        rows.EndWrite(false, false);
    }

    // Inserts the row's C1 key into index 0.
    void InsertKey(TVODRowsetRowValues& values, int32_t rowNo) {
        // The key is built from C1 and the row ID, while the row number goes to the navigator as
        // the place the key leads to.
        auto key = IntKey(index, 0, values.GetValue(1)->GetAsInteger(),
                          values.GetValue(0)->GetAsInteger());
        navigator->InsertKey(*key, rowNo);
    }

    // Walks the index from first to last and collects the C1 part of each key, so the result shows
    // both the order and the number of entries.
    std::vector<int32_t> IndexOrder() {
        std::vector<int32_t> seen;
        bool retry = false;
        for (bool ok = navigator->First(retry); ok; ok = navigator->Next(retry))
            seen.push_back(navigator->CurrentKey().GetValue(0)->GetAsInteger());
        return seen;
    }

    TVODMemoryFileManager files{nullptr};
    FakeIndexDefs indexes;
    FakeIndexedTable table{{{kDataTypeInteger, 0, 0}, {kDataTypeBlob, 0, 0}}, indexes};
    ChainTableManager owner{table, files, ""};
    FakeFileSession session;
    TVODRowsetManager rows{&owner};
    TVODIndexManager index{&owner};
    TVODBlobManager blobs{&owner, &session};
    // The set gets pointers to managers that the fixture owns, declared before it. The null in the
    // last place means that this table has no published-updates file.
    TVODTableFileSet set{&rows, &index, &blobs, nullptr};
    std::unique_ptr<TVODIndexNavigator> navigator;
    TVODMemoryStream image;
    std::unique_ptr<TVODRowsetRowValues> input;
    // Work space handed to the BLOB calls; the tests check that it is empty again after a write, a
    // read and a failed write.
    TVODMemoryStream scratch;
};

// ---- BLOBs -------------------------------------------------------------------------

TEST_F(FileSetTest, CompressedClobStoresLessAndReadsBackIdentical) {
    OpenAll();
    std::string text;
    while (text.size() < 100 * 1024)
        text += "The quick brown fox jumps over the lazy dog. ";
    // The 45-byte sentence is added 2276 times, giving 102420 bytes, and the cut brings that to
    // exactly 102400.
    text.resize(100 * 1024);
    TVODMemoryStream value;
    FillStream(value, text);
    int32_t block = 0, stored = 0;
    // Block 0 means that the row has no chain yet; the call sets block to the start of the new
    // chain and stored to the compressed size. 7 is the row version that owns the chain and 6 the
    // compression level.
    WriteTableBlob(blobs, session.compression, scratch, 7, block, stored, 6, value);
    EXPECT_GT(block, 0);
    EXPECT_LT(stored, static_cast<int32_t>(text.size()));
    EXPECT_EQ(scratch.GetSize(), 0);
    // Stored form: far fewer blocks than the text would need.
    EXPECT_LT(blobs.GetBlockCount(), static_cast<int32_t>(text.size()) / 4096);

    TVODMemoryStream back;
    // The true asks for decompression. It has to match how the value was written, since the caller
    // passes it in with each read.
    ReadTableBlob(blobs, session.compression, scratch, 7, block, true, back);
    EXPECT_EQ(StreamText(back), text);
    EXPECT_EQ(scratch.GetSize(), 0);
    // Read as stored, the chain holds the zlib form of the stored size.
    ReadTableBlob(blobs, session.compression, scratch, 7, block, false, back);
    EXPECT_EQ(back.GetSize(), stored);
    // Another version of the row does not own the chain: empty.
    ReadTableBlob(blobs, session.compression, scratch, 8, block, true, back);
    EXPECT_EQ(back.GetSize(), 0);
}

TEST_F(FileSetTest, EmptyAndUncompressedBlobsAreStoredAsTheyAre) {
    OpenAll();
    struct Case {
        std::string text;
        int32_t level;
    };
    // An empty value stays at 0 bytes even at level 6, where a zlib stream would still have a
    // header, and level -1 stores the text unchanged just as 0 does.
    for (const Case& c : {Case{"", 6}, Case{"", 0}, Case{"plain bytes", 0}, Case{"x", -1}}) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.level));
        TVODMemoryStream value;
        FillStream(value, c.text);
        // Starts at -1 so that a stored size of 0 can only come from the call.
        int32_t block = 0, stored = -1;
        WriteTableBlob(blobs, session.compression, scratch, 1, block, stored, c.level, value);
        EXPECT_EQ(stored, static_cast<int32_t>(c.text.size()));
        TVODMemoryStream back;
        // Old contents are put in first to show that a read replaces them, even when the BLOB is
        // empty.
        FillStream(back, "old contents");
        ReadTableBlob(blobs, session.compression, scratch, 1, block, c.level > 0, back);
        EXPECT_EQ(StreamText(back), c.text);
    }
}

TEST_F(FileSetTest, RewrittenBlobReusesItsChainAndBadLevelRaises) {
    OpenAll();
    TVODMemoryStream value;
    FillStream(value, PatternText(20000));
    int32_t block = 0, stored = 0;
    WriteTableBlob(blobs, session.compression, scratch, 1, block, stored, 0, value);
    int32_t first = block, count = blobs.GetBlockCount();
    // 20000 equal bytes compress to a small fraction of the first value, so the second write needs
    // far fewer blocks than the chain already has.
    FillStream(value, std::string(20000, 'a'));
    WriteTableBlob(blobs, session.compression, scratch, 1, block, stored, 9, value);
    EXPECT_EQ(block, first);
    // The file neither grew nor shrank, although the shorter value fills only part of the old
    // chain.
    EXPECT_EQ(blobs.GetBlockCount(), count);
    // zlib levels end at 9, so 10 is refused. The scratch stream must be empty after this error
    // too, or the next BLOB would start with leftovers.
    EXPECT_VOD_ERROR(
        WriteTableBlob(blobs, session.compression, scratch, 1, block, stored, 10, value), 1200, "");
    EXPECT_EQ(scratch.GetSize(), 0);
}

// ---- the set of files ------------------------------------------------------------------

TEST_F(FileSetTest, SelectionSkipsFilesTheTableHasNot) {
    // Four files are asked for and three come back, because the set has no published-updates
    // manager. The next line shows that the third flag picks the BLOB file.
    EXPECT_EQ(set.Select(true, true, true, true).size(), 3u);
    EXPECT_EQ(set.Select(false, false, true, true), std::vector<TVODTableFileManager*>{&blobs});
    TVODTableFileSet bare(&rows, &index, nullptr, nullptr);
    EXPECT_EQ(bare.Select(false, false, true, true).size(), 0u);
}

TEST_F(FileSetTest, BackupByCopyPutsTheOldContentsBack) {
    OpenAll();
    InsertRows({1, 2, 3});
    CloseAll();
    // Both ways run on the same files, so the second pass also relies on the first having restored
    // the three rows and removed its backups.
    for (bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "by rename" : "by copy");
        set.BackupFiles(session, byRename, true, true, true, false);
        EXPECT_TRUE(Exists("Customers.VODTbl.Old"));
        EXPECT_TRUE(Exists("Customers.VODBlb.Old"));
        EXPECT_EQ(Exists("Customers.VODTbl"), !byRename);
        // After a backup by rename there is no row file left, so opening starts an empty one;
        // after a copy the three rows are still in place.
        rows.Open();
        InsertRows({4});
        // One new row on top of nothing or of three: 1 after a rename, 4 after a copy.
        EXPECT_EQ(rows.GetRowCount(), byRename ? 1 : 4);
        rows.Close();
        set.RestoreFiles(session, byRename, true, true, true, false);
        rows.Open();
        EXPECT_EQ(rows.GetRowCount(), 3);
        rows.Close();
        set.DeleteBackupFiles(session);
        EXPECT_FALSE(Exists("Customers.VODTbl.Old"));
        EXPECT_FALSE(Exists("Customers.VODIdx.Old"));
    }
}

TEST_F(FileSetTest, RenameAndDeleteLeaveMissingFilesAlone) {
    // Opening creates the files and closing lets go of them, so that they can be deleted and
    // renamed.
    OpenAll();
    CloseAll();
    files.DeleteFile(Path("Customers.VODIdx"));
    set.RenameFiles(session, "Moved", true, true, true, true);
    EXPECT_TRUE(Exists("Moved.VODTbl"));
    EXPECT_TRUE(Exists("Moved.VODBlb"));
    EXPECT_FALSE(Exists("Moved.VODIdx"));
    EXPECT_FALSE(Exists("Customers.VODTbl"));

    // Deleting the set of the renamed table: the index file is missing and
    // the BLOB file is held open elsewhere; neither is reported.
    table.name = "Moved";
    // Builds its own managers for the owner's table, so the name has to be changed first for the
    // set to point at the moved files.
    TVODOwnedTableFileSet moved(owner, session, true, true);
    auto held = files.OpenFile(Path("Moved.VODBlb"), false, false, false);
    moved.DeleteFiles();
    EXPECT_FALSE(Exists("Moved.VODTbl"));
    held.reset();
    // The second call finds the row file already gone and the BLOB file free, so it finishes what
    // the first had to leave.
    moved.DeleteFiles();
    EXPECT_FALSE(Exists("Moved.VODBlb"));
}

TEST_F(FileSetTest, FilesSizeCountsOpenAndClosedFiles) {
    OpenAll();
    InsertRows({1, 2});
    int64_t open = set.GetFilesSize(true);
    int64_t expected =
        Size("Customers.VODTbl") + Size("Customers.VODIdx") + Size("Customers.VODBlb");
    EXPECT_EQ(open, expected);
    EXPECT_GT(open, 0);
    CloseAll();
    // These managers are never opened, so the sizes must come from the files on disk and still
    // equal those of the open set.
    TVODOwnedTableFileSet closed(owner, session, true, true);
    // The published-updates file does not exist: it counts nothing.
    EXPECT_EQ(closed.GetFilesSize(true), expected);
    EXPECT_EQ(closed.GetFilesSize(false), expected);
    // Without BLOB and published-updates files only the row and index files are counted, hence the
    // total less the BLOB file.
    TVODOwnedTableFileSet rowsOnly(owner, session, false, false);
    EXPECT_EQ(rowsOnly.GetFilesSize(true), expected - Size("Customers.VODBlb"));
}

TEST_F(FileSetTest, CopyHeaderCountersTakesRowCountersAndMarksEveryHeader) {
    OpenAll();
    InsertRows({1, 2, 3, 4});
    FakeIndexedTable copyTable{{{kDataTypeInteger, 0, 0}, {kDataTypeBlob, 0, 0}}, indexes};
    copyTable.name = "Copy";
    ChainTableManager copyOwner{copyTable, files, ""};
    TVODOwnedTableFileSet copy(copyOwner, session, true, false);
    for (TVODTableFileManager* file : copy.All())
        file->Open();
    copy.CopyHeaderCounters(set);
    for (TVODTableFileManager* file : copy.All())
        EXPECT_TRUE(file->IsHeaderDirty()) << file->GetFileName();
    // Four inserts into a new file used the row IDs 1 to 4, so the copy would go on with 5 and not
    // repeat an ID.
    EXPECT_EQ(copy.Rows()->GetLastRowID(), 4);
    EXPECT_EQ(copy.Rows()->GetLastVersion(), rows.GetLastVersion());
    // The row count is not taken over: it describes the rows in the file, and the copy has none
    // yet.
    EXPECT_EQ(copy.Rows()->GetRowCount(), 0);
}

// ---- building an index -------------------------------------------------------------------

TEST_F(FileSetTest, BuildGivesKeysInOrderAndSkipsDeletedRows) {
    OpenAll();
    std::vector<int32_t> values;
    // 7919 shares no factor with 1000, so the values are 0 to 999, each once, in scattered order:
    // 0, 919, 838 and so on. Sorted output must therefore come from the index and not from the
    // insert order.
    for (int32_t i = 0; i < 1000; ++i)
        values.push_back((i * 7919) % 1000);
    InsertRows(values);
    {
        TVODRowsetNavigator rowNav(&rows, &owner);
        int32_t counter = 0;
        rows.BeginWrite();
        rowNav.DeleteRow(10, counter);
        rows.EndWrite(false, false);
    }
    TVODIndexBuild build;
    TVODRowsetRowValues values2(table.columns, &owner);
    // The build reads the rows and reports progress; the callback does the inserting, so a test
    // can put in its own to count or to fail.
    EXPECT_TRUE(BuildIndexFromRowFile(rows, values2, session, build,
                                      [&](auto& v, int32_t n) { InsertKey(v, n); }));
    std::vector<int32_t> order = IndexOrder();
    // One of the 1000 rows was deleted, and its slot gives no key.
    EXPECT_EQ(order.size(), 999u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(session.progressRuns, 1);
    EXPECT_EQ(session.finishedRuns, 1);
    EXPECT_EQ(session.percents.back(), 100);
}

TEST_F(FileSetTest, BuildStopsOnCancelOnlyWhenAsked) {
    OpenAll();
    InsertRows({5, 4, 3, 2, 1});
    int32_t inserted = 0;
    // Each of the five rows is worth 20 percent: 20 goes on, 40 cancels, so two rows have been
    // passed to the callback when the build stops.
    session.onProgress = [](int32_t percent) { return percent < 40; };
    TVODRowsetRowValues values(table.columns, &owner);
    TVODIndexBuild build;
    EXPECT_FALSE(
        BuildIndexFromRowFile(rows, values, session, build, [&](auto&, int32_t) { ++inserted; }));
    EXPECT_EQ(inserted, 2);
    // The progress callback still answers false from 40 percent on, but the build now ignores it
    // and handles all five rows.
    build.StopOnCancel = false;
    inserted = 0;
    EXPECT_TRUE(
        BuildIndexFromRowFile(rows, values, session, build, [&](auto&, int32_t) { ++inserted; }));
    EXPECT_EQ(inserted, 5);
    // The cancelled run is closed as well, so progress display does not stay open after a cancel.
    EXPECT_EQ(session.finishedRuns, 2);
}

TEST_F(FileSetTest, BuildPassesOverCorruptKeysAndFailsOnOthers) {
    OpenAll();
    InsertRows({1, 2, 3, 4});
    TVODRowsetRowValues values(table.columns, &owner);
    // Makes a callback that raises the given error at one row number and otherwise does nothing;
    // these builds insert no keys.
    auto corruptAt = [](int32_t bad, int32_t code) {
        return [bad, code](TVODRowsetRowValues&, int32_t rowNo) {
            if (rowNo == bad)
                RaiseVODError(code, "%s", {"key"});
        };
    };
    TVODIndexBuild keep;
    EXPECT_TRUE(BuildIndexFromRowFile(rows, values, session, keep, corruptAt(2, 601)));
    // By default an error 601 only skips the row's key: the row stays and KeysInvalid is not set.
    EXPECT_FALSE(keep.KeysInvalid);
    EXPECT_EQ(rows.GetRowCount(), 4);

    TVODIndexBuild text;
    text.TextIndex = true;
    // The same error at the same row ends the build when the index is a text index.
    EXPECT_VOD_ERROR(BuildIndexFromRowFile(rows, values, session, text, corruptAt(2, 601)), 601,
                     "key");
    TVODIndexBuild files;
    // Code 600 is not treated as a bad key, so it reaches the caller even in an ordinary build.
    EXPECT_VOD_ERROR(BuildIndexFromRowFile(rows, values, session, files, corruptAt(3, 600)), 600,
                     "key");
    // Builds that ended with an exception have finished their progress run too.
    EXPECT_EQ(session.finishedRuns, session.progressRuns);

    TVODIndexBuild repair;
    repair.DeleteBadRows = true;
    // This build deletes rows as it goes, so it runs inside a write bracket, unlike the builds
    // above that only read.
    rows.BeginWrite();
    EXPECT_TRUE(BuildIndexFromRowFile(rows, values, session, repair, corruptAt(2, 601)));
    rows.EndWrite(false, false);
    EXPECT_TRUE(repair.KeysInvalid);
    EXPECT_EQ(rows.GetRowCount(), 3);
    // Row 2 is read by its number to show that the slot is still there, marked as deleted; the
    // block has to be released afterwards.
    TVODRowsetRow* row = rows.ReadBlock(2, false, kDirectionNone, 0);
    EXPECT_EQ(row->GetStatus(), kRowDeleted);
    rows.ReleaseBlock(row);
}

}  // namespace
