// The table registry over real table managers: open counts, kept-open
// tables and their locks, dropping, and the database transaction's fan-out.

#include "tests/engine/eval/tablemgr_fixture.h"

namespace evaltest {
namespace vodschemamgr_tables_test {

class TableRegistryTest : public ::testing::Test {
protected:
    // The order matters: the column comes before the key that uses it, the checksum is taken once
    // the structure is complete, and the catalog is saved last so that it holds the finished
    // table.
    TableRegistryTest() {
        database.Open();
        table = &database.NewTable("T");
        CatalogBuild::AddColumn(*table, {"ID", kDataTypeInteger});
        CatalogBuild::AddKey(*table, "PrimaryKey", vodconstraint::PrimaryKey, {"ID"});
        table->Validate();
        table->UpdateStructureChecksum();
        database.SaveCatalog();
    }

    // Creating missing files first lets a test call this repeatedly, for the first open and for
    // later ones. The cast to a reference throws if the registry returns another kind of manager.
    TVODTableManager& Open(int32_t lockType = vodlock::Shared) {
        CreateMissingTableFiles(database);
        return dynamic_cast<TVODTableManager&>(
            database.TableManagers->OpenManager(*table, lockType));
    }
    // The files the shared file manager has open.
    int32_t OpenFiles() const { return files.OSFiles->FileCount(); }

    EvalFiles files;
    std::string folder = files.DatabaseFolder("Demo");
    FakeSession session;
    // Built from session, files and folder, so it must stay declared after them: members are
    // constructed in declaration order.
    FakeDatabase database{session, *files.OSFiles, "Demo", folder};
    TVODBaseTable* table = nullptr;
};

TEST_F(TableRegistryTest, SecondCloseReleasesFilesAndSharedLock) {
    // The file manager may already have files open, so the test compares with this count and not
    // with zero.
    const int32_t before = OpenFiles();
    TVODTableManager& manager = Open();
    // A second open shares the manager and raises its OpenCount to 2, which is why one close
    // leaves it at 1 with the files still open.
    Open();
    manager.Close(false, true);
    EXPECT_EQ(manager.OpenCount, 1);
    EXPECT_GT(OpenFiles(), before);
    manager.Close(false, true);
    EXPECT_FALSE(manager.Opened);
    EXPECT_EQ(table->GetHeldLocks(), 0);
    EXPECT_EQ(OpenFiles(), before);
}

TEST_F(TableRegistryTest, KeptOpenTableYieldsToTheSessionsOwnExclusiveRequest) {
    session.KeepTablesOpen = true;
    const int32_t before = OpenFiles();
    Open().Close(false, true);
    // With KeepTablesOpen the close leaves the table idle but open, still holding its shared lock.
    EXPECT_EQ(table->GetHeldLocks(), vodlock::HeldBit(vodlock::Shared));
    EXPECT_GT(OpenFiles(), before);

    TVODTableManager& manager = Open(vodlock::Exclusive);
    // The held locks are exactly the exclusive one: the idle shared lock was given up, not kept
    // beside it, where it would have blocked the session's own request.
    EXPECT_EQ(table->GetHeldLocks(), vodlock::HeldBit(vodlock::Exclusive));
    manager.Close(false, true);
    // A table opened exclusively is not kept after its close, even though KeepTablesOpen is still
    // set.
    EXPECT_EQ(table->GetHeldLocks(), 0);

    // Dropping the idle kept-open table closes its files and frees it.
    Open().Close(false, true);
    database.TableManagers->RemoveManager(*table);
    EXPECT_EQ(table->ManagerHandle, 0);
    EXPECT_EQ(database.TableManagers->Count(), 0);
    EXPECT_EQ(table->GetHeldLocks(), 0);
    EXPECT_EQ(OpenFiles(), before);
}

TEST_F(TableRegistryTest, TransactionStepsReachEveryOpenTable) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        TVODTableManager& manager = Open();
        database.StartTransaction();
        EXPECT_TRUE(manager.KeepOpen) << "a table in a transaction stays open";
        // The rollback pass inserts ID 1 and the commit pass ID 2, so the rows of the two passes
        // can be told apart.
        InsertValues(manager, {{"ID", commit ? "2" : "1"}});
        manager.Close(false, true);
        // The caller's close is the last one, but the transaction still needs the table for its
        // commit or rollback, so it must not really close yet.
        EXPECT_TRUE(manager.Opened);
        if (commit)
            database.Commit();
        else
            database.Rollback();
        // Idle again after the transaction: closed.
        EXPECT_FALSE(manager.Opened);
        EXPECT_EQ(table->GetHeldLocks(), 0);
    }
    TVODTableManager& manager = Open();
    manager.DetectChanges();
    EXPECT_EQ(manager.GetRowCount(), 1) << "only the committed row";
    // The index must agree with the row count. The committed row has ID 2, so the 1 returned by
    // the walk is not its key value.
    EXPECT_EQ(IndexWalk(manager, 0), std::vector<int32_t>{1});
}

}  // namespace vodschemamgr_tables_test
}  // namespace evaltest
