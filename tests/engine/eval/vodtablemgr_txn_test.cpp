// When changes become durable: bulk updates of a table's own and database
// transactions, committed and rolled back, over real files.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "engine/storage/vodlockmgr.h"
#include "tests/engine/eval/tablemgr_fixture.h"
#include "tests/support/child_process.h"

namespace evaltest {
namespace vodtablemgr_txn_test {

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

    static void DeleteStoredRow(TVODTableManager& t, int32_t rowNo) {
        TestRow row(t);
        t.DetectChanges();
        ASSERT_TRUE(t.ReadRowInto(rowNo, row.Values));
        TVODRowsetRow* stored = t.ReadRow(rowNo, false);
        int32_t updates = stored->GetUpdateCounter();
        const int32_t version = stored->GetVersion();
        t.ReleaseRow(stored);
        t.DeleteRow(nullptr, row.Values, rowNo, version, updates);
    }

    // What a forked process sees of T: its row count, whether it could
    // change T (then it inserts a row), and for each of the rows asked whether it could lock
    // the row (1), found it locked (2) or found it deleted or missing (3).
    std::map<std::string, int32_t> SeenByAnotherProcess(const std::vector<int32_t>& rows) {
        std::vector<int32_t> reports;
        int status = RunReportingChild(
            [&](int fd) {
                auto report = [fd](int32_t value) {
                    if (write(fd, &value, sizeof value) != sizeof value)
                        _exit(4);
                };
                try {
                    TableSession c(files, 3, folder);
                    c.Session.RecordLockRetryCount = 0;
                    c.Database->Open();
                    TVODTableManager& t = c.Open("T");
                    t.DetectChanges();
                    report(t.GetRowCount());
                    // The lock every change takes, tried once: while it is
                    // refused no other writer can append a row.
                    TVODDatabaseLockManager& locks = c.Database->GetLockManager();
                    bool writable = false;
                    try {
                        writable = locks.LockObject(t.Table(), vodlock::Transaction, 0);
                    } catch (const EVODException&) {
                        writable = false;
                    }
                    if (writable) {
                        locks.UnlockObject(t.Table(), vodlock::Transaction);
                        InsertMany(t, 900000, 1);
                    }
                    report(writable ? 1 : 0);
                    for (int32_t rowNo : rows) {
                        try {
                            TestRow row(t);
                            t.DetectChanges();
                            if (!t.ReadRowInto(rowNo, row.Values)) {
                                report(3);
                                continue;
                            }
                            TVODRowsetRow* stored = t.ReadRow(rowNo, false);
                            const int32_t version = stored->GetVersion();
                            const int32_t updates = stored->GetUpdateCounter();
                            t.ReleaseRow(stored);
                            t.LockRow(nullptr, rowNo, version, updates, true, false, false);
                            t.UnlockRow(rowNo);
                            report(1);
                        } catch (const EVODException& e) {
                            report(e.ErrorCode() == 1005 ? 2 : 3);
                        }
                    }
                    _exit(0);
                } catch (const std::exception& e) {
                    fprintf(stderr, "child: %s\n", e.what());
                    _exit(3);
                } catch (...) {
                    _exit(3);
                }
            },
            [&](pid_t, int32_t value) { reports.push_back(value); });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with " << status;
        std::map<std::string, int32_t> seen;
        if (reports.size() != rows.size() + 2)
            return seen;
        seen["rows"] = reports[0];
        seen["writable"] = reports[1];
        for (size_t i = 0; i < rows.size(); ++i)
            seen["row " + std::to_string(rows[i])] = reports[i + 2];
        return seen;
    }

    EvalFiles files;
    std::string folder;
    TableSession a;
};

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

// Rows a bulk update appends take no row lock: the update's transaction
// lock keeps other writers out until its end, a reused slot stays locked,
// and no lock outlives the update.
TEST_F(TableTransactionTest, AnotherProcessNeitherSeesNorReachesABulkUpdatesRowsUntilItEnds) {
    a.Session.RecordLockRetryCount = 0;
    TVODTableManager& t = a.Open("T");
    InsertMany(t, 1, 3);
    // Row 2's slot is free for the statement to reuse.
    DeleteStoredRow(t, 2);

    t.BeginBulkUpdate();
    InsertMany(t, 10, 500);
    // The first row went into the reused slot 2, which other sessions know
    // as a deleted row: it alone is locked. The others were appended.
    EXPECT_EQ(t.TransactionRowLocks().Count(), 1);
    EXPECT_EQ(t.GetRowSlotCount(), 502);
    auto during = SeenByAnotherProcess({2, 4, 502});
    EXPECT_EQ(during["rows"], 2);
    EXPECT_EQ(during["writable"], 0) << "the statement's transaction lock keeps other writers out";
    EXPECT_EQ(during["row 2"], 2) << "a reused slot stays locked";
    EXPECT_EQ(during["row 4"], 3);
    EXPECT_EQ(during["row 502"], 3);
    t.CommitBulkUpdate();
    EXPECT_EQ(t.TransactionRowLocks().Count(), 0);
    EXPECT_EQ(t.RowLocks().Count(), 0);

    auto after = SeenByAnotherProcess({2, 4, 502});
    EXPECT_EQ(after["rows"], 502);
    EXPECT_EQ(after["writable"], 1);
    EXPECT_EQ(after["row 2"], 1);
    EXPECT_EQ(after["row 4"], 1);
    EXPECT_EQ(after["row 502"], 1);
}

// Rows a database transaction appends take no byte lock either, yet stay
// the transaction's: listed as its row locks, locked by a cursor of its own
// with a byte lock then, never reached by another process before the
// commit, and free for it after.
TEST_F(TableTransactionTest, AnotherProcessNeitherSeesNorReachesATransactionsRowsUntilItEnds) {
    a.Session.RecordLockRetryCount = 0;
    TVODTableManager& t = a.Open("T");
    InsertMany(t, 1, 3);
    DeleteStoredRow(t, 2);

    a.Database->StartTransaction();
    InsertMany(t, 10, 50);
    EXPECT_EQ(t.GetRowSlotCount(), 52);
    EXPECT_EQ(t.TransactionRowLocks().Count(), 50);
    EXPECT_TRUE(t.IsRowLocked(30, true));
    // A cursor of the session locks an appended row and gives it back: the
    // row stays the transaction's.
    {
        TVODRowsetRow* stored = t.ReadRow(30, false);
        const int32_t version = stored->GetVersion();
        const int32_t updates = stored->GetUpdateCounter();
        t.ReleaseRow(stored);
        EXPECT_TRUE(t.LockRow(nullptr, 30, version, updates, true, false, true));
        t.UnlockRow(30);
        EXPECT_TRUE(t.IsRowLocked(30, true));
    }
    auto during = SeenByAnotherProcess({2, 4, 30, 52});
    EXPECT_EQ(during["rows"], 2);
    EXPECT_EQ(during["writable"], 0);
    EXPECT_EQ(during["row 2"], 2) << "a reused slot stays locked";
    EXPECT_EQ(during["row 4"], 3);
    EXPECT_EQ(during["row 30"], 3);
    EXPECT_EQ(during["row 52"], 3);

    a.Database->Commit();
    EXPECT_EQ(t.TransactionRowLocks().Count(), 0);
    EXPECT_EQ(t.RowLocks().Count(), 0);
    auto after = SeenByAnotherProcess({2, 4, 30, 52});
    EXPECT_EQ(after["rows"], 52);
    EXPECT_EQ(after["writable"], 1);
    EXPECT_EQ(after["row 2"], 1);
    EXPECT_EQ(after["row 4"], 1);
    EXPECT_EQ(after["row 30"], 1) << "no byte lock outlives the transaction";
    EXPECT_EQ(after["row 52"], 1);
}

}  // namespace vodtablemgr_txn_test
}  // namespace evaltest
