// Two sessions of one process on one database, each with its own lock
// manager on the database's lock file: row locks with their retries,
// optimistic updates of rows the other session changed or deleted, rows
// kept locked until the end of a transaction, change detection; and the
// refill of system tables.

#include <chrono>

#include "tests/engine/eval/tablemgr_fixture.h"

namespace evaltest {
namespace vodtablemgr_rows_test {

// Both sessions open their own manager for the same table T, so a change made through one reaches
// the other through the files and its change detection. A test usually inserts a row through
// session a, takes session b's copy of it, lets one side lock or change the row, and then checks
// what the other side is told. The copies carry a version and an update counter, which later lock
// and update calls hand back for comparison. The system table tests further down use one session
// and count the calls recorded by the fakes to see who fills a table and when.
class TwoSessionsTest : public ::testing::Test {
protected:
    TwoSessionsTest() : folder(files.DatabaseFolder("Demo")), a(files, 1, folder) {
        a.Database->Open();
        TVODBaseTable& t = a.Database->NewTable("T");
        CatalogBuild::AddColumn(t, {"ID", kDataTypeInteger});
        CatalogBuild::AddColumn(t, {"Name", kDataTypeChar, 20});
        CatalogBuild::AddKey(t, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        t.Validate();
        t.UpdateStructureChecksum();
        a.Database->SaveCatalog();
        // Session b starts after the catalog is saved: it defines no tables itself, and the tests
        // open T through it by name.
        b = std::make_unique<TableSession>(files, 2, folder);
        b->Database->Open();
    }

    // The row's version and update counter as the manager's files hold them.
    static void Refresh(TVODTableManager& manager, TestRow& row) {
        // Detection comes first, as the manager could otherwise answer from what it knew before
        // the other session's change.
        manager.DetectChanges();
        // The stored row belongs to the manager and has to be given back with ReleaseRow, so its
        // two numbers are copied out first. The values in the caller's row are left alone.
        TVODRowsetRow* stored = manager.ReadRow(row.RowNo, false);
        row.Version = stored->GetVersion();
        row.UpdateCount = stored->GetUpdateCounter();
        manager.ReleaseRow(stored);
    }

    // A row of T as the manager reads it, with its numbers.
    static std::unique_ptr<TestRow> ReadT(TVODTableManager& manager, int32_t rowNo) {
        auto row = std::make_unique<TestRow>(manager);
        manager.DetectChanges();
        EXPECT_TRUE(manager.ReadRowInto(rowNo, row->Values));
        row->RowNo = rowNo;
        Refresh(manager, *row);
        return row;
    }

    // The order of the members matters: folder is made from files, and a from both. Destruction
    // runs the other way, so both sessions are gone before the files they use.
    EvalFiles files;
    std::string folder;
    TableSession a;
    std::unique_ptr<TableSession> b;
};

TEST_F(TwoSessionsTest, ALockedRowIsTriedAgainThenRefused) {
    TVODTableManager& ta = a.Open("T");
    auto row = InsertValues(ta, {{"ID", "1"}});
    ASSERT_TRUE(
        ta.LockRow(nullptr, row->RowNo, row->Version, row->UpdateCount, false, false, false));

    b->Session.RecordLockRetryCount = 2;
    b->Session.RecordLockWaitTime = 10;
    TVODTableManager& tb = b->Open("T");
    auto seen = ReadT(tb, row->RowNo);
    // A steady clock is immune to changes of the system time. Just a lower bound is checked, so a
    // slow machine cannot fail the test.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] {
                  tb.LockRow(nullptr, seen->RowNo, seen->Version, seen->UpdateCount, false, false,
                             false);
              }),
              "1005 Cannot lock the row in the table T");
    // Three attempts: two waits of 10 ms between them.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // An attempt that was refused leaves no entry in the manager's own list of row locks.
    EXPECT_EQ(tb.RowLocks().Count(), 0);

    // The numbers in seen remain good after this, because session a locked the row without
    // changing it.
    ta.UnlockRow(row->RowNo);
    EXPECT_TRUE(
        tb.LockRow(nullptr, seen->RowNo, seen->Version, seen->UpdateCount, false, false, false));
    // A second lock of the same cursor is nothing new.
    EXPECT_FALSE(
        tb.LockRow(nullptr, seen->RowNo, seen->Version, seen->UpdateCount, false, false, false));
    // One unlock is enough after the two lock calls, since the second added nothing. That is why
    // the next unlock finds no lock and fails with 1006.
    tb.UnlockRow(seen->RowNo);
    EXPECT_EQ(ErrorOf([&] { tb.UnlockRow(seen->RowNo); }),
              "1006 Cannot unlock the row in the table T");
}

TEST_F(TwoSessionsTest, OptimisticUpdatesSeeWhatTheOtherSessionDid) {
    TVODTableManager& ta = a.Open("T");
    auto changed = InsertValues(ta, {{"ID", "1"}, {"Name", "one"}});
    auto deleted = InsertValues(ta, {{"ID", "2"}, {"Name", "two"}});
    b->Session.RecordLockProtocol = kRecordLockOptimistic;
    TVODTableManager& tb = b->Open("T");
    // Session b takes its copies before a touches the rows, so their versions and counters are out
    // of date by the time b updates.
    auto changedInB = ReadT(tb, changed->RowNo);
    auto deletedInB = ReadT(tb, deleted->RowNo);

    (*changed)["Name"].SetAsString("uno");
    ASSERT_TRUE(ta.UpdateRow(nullptr, changed->Values, changed->RowNo, changed->Version,
                             changed->UpdateCount));
    ASSERT_TRUE(ta.DeleteRow(nullptr, deleted->Values, deleted->RowNo, deleted->Version,
                             deleted->UpdateCount));

    (*changedInB)["Name"].SetAsString("eins");
    EXPECT_EQ(ErrorOf([&] {
                  tb.UpdateRow(nullptr, changedInB->Values, changedInB->RowNo, changedInB->Version,
                               changedInB->UpdateCount);
              }),
              "1008 The row has been modified since last cached for the table T");
    (*deletedInB)["Name"].SetAsString("zwei");
    // A deleted row is told apart from a modified one: the same stale update gives 1007 here and
    // 1008 above.
    EXPECT_EQ(ErrorOf([&] {
                  tb.UpdateRow(nullptr, deletedInB->Values, deletedInB->RowNo, deletedInB->Version,
                               deletedInB->UpdateCount);
              }),
              "1007 The row has been deleted since last cached for the table T");
    // Refused updates keep no row locked.
    EXPECT_EQ(tb.RowLocks().Count(), 0);

    // Pessimistic locking checks the row unchanged instead.
    b->Session.RecordLockProtocol = kRecordLockPessimistic;
    // The refused update did not renew the numbers in changedInB, so the same call is still stale
    // under the other protocol.
    EXPECT_EQ(ErrorOf([&] {
                  tb.UpdateRow(nullptr, changedInB->Values, changedInB->RowNo, changedInB->Version,
                               changedInB->UpdateCount);
              }).substr(0, 4),
              "1008");
    // Refresh renews the numbers but keeps the value "eins", so the update now passes and replaces
    // the "uno" written by session a.
    Refresh(tb, *changedInB);
    EXPECT_TRUE(tb.UpdateRow(nullptr, changedInB->Values, changedInB->RowNo, changedInB->Version,
                             changedInB->UpdateCount));
}

TEST_F(TwoSessionsTest, RowsChangedInATransactionStayLockedUntilItEnds) {
    // The row of the first pass stays in the table, so the second pass uses ID 2 to keep the
    // primary key unique.
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "COMMIT" : "ROLLBACK");
        a.Session.RecordLockProtocol = kRecordLockOptimistic;
        // With no retries a locked row is refused after a single attempt.
        b->Session.RecordLockRetryCount = 0;
        TVODTableManager& ta = a.Open("T");
        // The insert happens before the transaction starts, so a rollback brings back "before"
        // instead of removing the row.
        auto row = InsertValues(ta, {{"ID", commit ? "1" : "2"}, {"Name", "before"}});
        TVODTableManager& tb = b->Open("T");
        auto seen = ReadT(tb, row->RowNo);

        a.Database->StartTransaction();
        (*row)["Name"].SetAsString("inside");
        ASSERT_TRUE(ta.UpdateRow(nullptr, row->Values, row->RowNo, row->Version, row->UpdateCount));
        // The lock has moved from the ordinary list to the transaction's list, which keeps it
        // beyond the end of UpdateRow.
        EXPECT_EQ(ta.RowLocks().Count(), 0);
        EXPECT_EQ(ta.TransactionRowLocks().Count(), 1);
        EXPECT_EQ(ErrorOf([&] {
                      tb.LockRow(nullptr, seen->RowNo, seen->Version, seen->UpdateCount, true,
                                 false, false);
                  }),
                  "1005 Cannot lock the row in the table T");
        if (commit)
            a.Database->Commit();
        else
            a.Database->Rollback();
        EXPECT_EQ(ta.TransactionRowLocks().Count(), 0);
        // A commit leaves the row with newer numbers than seen holds, so they are renewed before
        // the lock is tried.
        Refresh(tb, *seen);
        EXPECT_TRUE(tb.LockRow(nullptr, seen->RowNo, seen->Version, seen->UpdateCount, false, false,
                               false));
        tb.UnlockRow(seen->RowNo);
        // A fresh row makes sure the name comes from the table and not from the values already
        // held in seen.
        TestRow stored(tb);
        tb.DetectChanges();
        ASSERT_TRUE(tb.ReadRowInto(seen->RowNo, stored.Values));
        EXPECT_EQ(stored["Name"].GetAsString(), commit ? "inside" : "before");
    }
}

TEST_F(TwoSessionsTest, ChangeDetectionReloadsAndKeepsTheReadLock) {
    TVODTableManager& ta = a.Open("T");
    TVODBaseTable& table = a.Table("T");
    // Even when nothing has changed, detection leaves the read lock behind. It is released here
    // because a held read lock would keep the later call from looking for changes.
    EXPECT_FALSE(ta.DetectChanges(false));
    ta.UnlockObject(vodlock::Read);

    TVODTableManager& tb = b->Open("T");
    InsertValues(tb, {{"ID", "1"}});
    // The manager goes on answering with its old count until detection reloads it, although
    // session b's row is already stored.
    EXPECT_EQ(ta.GetRowCount(), 0);
    EXPECT_TRUE(ta.DetectChanges(false));
    EXPECT_EQ(ta.GetRowCount(), 1);
    EXPECT_TRUE(table.HoldsLock(vodlock::Read));
    // Reading under it (the row is not cached yet) keeps it.
    TestRow row(ta);
    ASSERT_TRUE(ta.ReadRowInto(1, row.Values));
    EXPECT_EQ(row["ID"].GetAsInteger(), 1);
    EXPECT_TRUE(table.HoldsLock(vodlock::Read));
    // While it holds the read lock, nothing newer is looked for.
    EXPECT_FALSE(ta.DetectChanges(false));
    ta.UnlockObject(vodlock::Read);
    EXPECT_FALSE(table.HoldsLock(vodlock::Read));

    InsertValues(tb, {{"ID", "2"}});
    ASSERT_TRUE(ta.LockObject(vodlock::Transaction));
    ASSERT_TRUE(ta.LockObject(vodlock::Write));
    // Under the write lock detection reports nothing and takes no read lock. The skipped change is
    // not lost: once both locks are released, the next call finds row 2 and the count goes from 1
    // to 2.
    EXPECT_FALSE(ta.DetectChanges(false));
    EXPECT_FALSE(table.HoldsLock(vodlock::Read));
    ta.UnlockObject(vodlock::Write);
    ta.UnlockObject(vodlock::Transaction);
    EXPECT_TRUE(ta.DetectChanges(false));
    ta.UnlockObject(vodlock::Read);
    EXPECT_EQ(ta.GetRowCount(), 2);
}

// These tests need one session; each makes its own, since one works on a configuration database
// and the other on a database folder.
class SystemTableTest : public ::testing::Test {
protected:
    EvalFiles files;
};

TEST_F(SystemTableTest, ConfigurationTablesAreRefilledByTheSession) {
    TableSession session(files, 1, "");
    FakeDatabase configuration(session.Session, *files.MemoryFiles, "Configuration", "", true);
    configuration.Open();
    TVODBaseTable& users = configuration.NewTable("Users");
    users.SetSystem(true);
    users.Validate();
    TVODTableManager& manager = dynamic_cast<TVODTableManager&>(
        configuration.TableManagers->OpenManager(users, vodlock::Shared));
    // Held by reference, so each count below includes the calls recorded since the last one.
    std::vector<std::string>& calls = session.Session.Calls;
    auto count = [&](const std::string& call) {
        return std::count(calls.begin(), calls.end(), call);
    };

    // The first detection finds the table unfilled, has the session fill it and reports a change.
    EXPECT_TRUE(manager.DetectChanges(false));
    EXPECT_EQ(count("RefreshConfigurationTable Users"), 1);
    // Filled: a refresh only re-reads the configuration when it changed.
    EXPECT_FALSE(manager.DetectChanges(false));
    EXPECT_FALSE(manager.DetectChanges(true));
    EXPECT_EQ(count("RefreshConfigurationTable Users"), 1);
    EXPECT_EQ(count("RefreshConfigurationIfChanged Users"), 1);
    // With this flag set on the fake table, the next refresh fills the table again and reports a
    // change, taking the count from 1 to 2.
    users.RefillOnRefresh = true;
    EXPECT_TRUE(manager.DetectChanges(true));
    EXPECT_EQ(count("RefreshConfigurationTable Users"), 2);
    configuration.CloseDatabase();
}

TEST_F(SystemTableTest, InformationTablesAreFilledByTheDatabaseUntilClosed) {
    TableSession session(files, 1, files.DatabaseFolder("Demo"));
    session.Database->Open();
    TVODBaseTable& tables = session.Database->NewInformationTable("Tables");
    tables.Validate();
    // The manager is fetched through this helper again after the close, so the old pointer is not
    // used for the second round.
    auto open = [&] {
        return &dynamic_cast<TVODTableManager&>(
            session.Database->TableManagers->OpenManager(tables, vodlock::Shared));
    };
    // The calls are read from the database here, not from the session as for configuration tables.
    std::vector<std::string>& calls = session.Database->Calls;
    TVODTableManager* manager = open();
    EXPECT_TRUE(manager->DetectChanges(false));
    EXPECT_FALSE(manager->DetectChanges(false));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FillInformationTable Tables"), 1);
    EXPECT_TRUE(tables.Filled);
    // Passing true makes the database check its catalog for changes. As there are none, the table
    // is not filled again.
    EXPECT_FALSE(manager->DetectChanges(true));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RefreshCatalogIfChanged"), 1);

    manager->Close(false, true);
    // Closing clears the filled mark, so the next manager's first detection fills the table a
    // second time.
    EXPECT_FALSE(tables.Filled);
    manager = open();
    EXPECT_TRUE(manager->DetectChanges(false));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FillInformationTable Tables"), 2);
}

}  // namespace vodtablemgr_rows_test
}  // namespace evaltest
