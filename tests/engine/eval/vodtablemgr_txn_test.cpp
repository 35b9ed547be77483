// When changes become durable: bulk updates of a table's own and database
// transactions, committed and rolled back, over real files.

#include "tests/engine/eval/tablemgr_fixture.h"

using namespace evaltest;

namespace {

class TableTransactionTest : public ::testing::Test {
protected:
    TableTransactionTest() : folder(files.DatabaseFolder("Demo")), a(files, 1, folder) {
        a.Database->Open();
        TVODBaseTable& t = a.Database->NewTable("T");
        CatalogBuild::AddColumn(t, {"ID", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"Name", kDataTypeChar, 20});
        CatalogBuild::AddKey(t, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        CatalogBuild::AddIndex(t, "ByName", kIndexTypeIndex, {"Name"});
        t.Validate();
        t.UpdateStructureChecksum();
        a.Database->SaveCatalog();
    }

    // Rows and index entries as a fresh session sees them.
    std::vector<size_t> SeenByAnotherSession() {
        TableSession other(files, 2, folder);
        other.Database->Open();
        TVODTableManager& t = other.Open("T");
        t.DetectChanges();
        return {static_cast<size_t>(t.GetRowCount()), IndexWalk(t, 0).size(),
                IndexWalk(t, 1).size()};
    }

    static void InsertMany(TVODTableManager& t, int32_t first, int32_t count) {
        TestRow row(t);
        for (int32_t id = first; id < first + count; ++id) {
            row.Values.SetAllNull();
            row["ID"].SetAsInteger(id);
            row["Name"].SetAsString("n" + std::to_string(id % 97));
            t.InsertRow(row.Values, row.RowNo, row.Version, row.UpdateCount, false);
        }
    }

    EvalFiles files;
    std::string folder;
    TableSession a;
};

}  // namespace

TEST_F(TableTransactionTest, BulkUpdatesCommitOrLeaveTheTableAsItWas) {
    TVODTableManager& t = a.Open("T");
    InsertMany(t, 1, 3);
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        t.BeginBulkUpdate();
        EXPECT_TRUE(t.InBulkUpdate());
        InsertMany(t, 1000, 10000);
        EXPECT_EQ(t.GetRowCount(), 10003);
        // Nothing reaches the files before the end.
        EXPECT_EQ(SeenByAnotherSession(), (std::vector<size_t>{3, 3, 3}));
        if (commit)
            t.CommitBulkUpdate();
        else
            t.RollbackBulkUpdate();
        EXPECT_FALSE(t.InTransaction());
        EXPECT_EQ(t.RowLocks().Count(), 0);
        EXPECT_EQ(t.TransactionRowLocks().Count(), 0);
        size_t rows = commit ? 10003 : 3;
        EXPECT_EQ(t.GetRowCount(), static_cast<int32_t>(rows));
        EXPECT_EQ(IndexWalk(t, 0).size(), rows);
        EXPECT_EQ(IndexWalk(t, 1).size(), rows);
        EXPECT_EQ(SeenByAnotherSession(), (std::vector<size_t>{rows, rows, rows}));
    }
}

TEST_F(TableTransactionTest, ABulkUpdateInsideATransactionJoinsIt) {
    TVODTableManager& t = a.Open("T");
    InsertMany(t, 1, 2);
    a.Database->StartTransaction();
    t.BeginBulkUpdate();
    EXPECT_FALSE(t.InBulkUpdate());
    InsertMany(t, 10, 5);
    t.CommitBulkUpdate();
    EXPECT_TRUE(t.InTransaction());
    EXPECT_EQ(t.TransactionRowLocks().Count(), 5);
    EXPECT_EQ(SeenByAnotherSession(), (std::vector<size_t>{2, 2, 2}));
    a.Database->Rollback();
    EXPECT_EQ(t.TransactionRowLocks().Count(), 0);
    EXPECT_EQ(t.GetRowCount(), 2);
    EXPECT_EQ(IndexWalk(t, 1).size(), 2u);
    EXPECT_EQ(SeenByAnotherSession(), (std::vector<size_t>{2, 2, 2}));
}

TEST_F(TableTransactionTest, ATableOpenedInsideATransactionJoinsIt) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        a.Database->StartTransaction();
        TVODTableManager& t = a.Open("T");
        EXPECT_TRUE(t.KeepOpen);
        InsertMany(t, 1, 4);
        EXPECT_EQ(SeenByAnotherSession(), (std::vector<size_t>{0, 0, 0}));
        if (commit)
            a.Database->Commit();
        else
            a.Database->Rollback();
        size_t rows = commit ? 4 : 0;
        EXPECT_EQ(SeenByAnotherSession(), (std::vector<size_t>{rows, rows, rows}));
        a.Database->TableManagers->CloseAllManagers();
    }
}
