// The local database manager: opening and closing with the database lock,
// the folder, the catalog version of a closed database, transactions and
// the lock list.

#include <fstream>

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

class DatabaseManagerTest : public EngineFixture {
protected:
    TVODLocalDatabaseManager& Demo(TVODLocalSessionManager& session) {
        TVODDatabaseContainer& database = *static_cast<TVODDatabaseContainer*>(
            session.Config()->Databases().FindByName("Demo", true));
        return *session.GetDatabaseManager(database);
    }

    TVODLocalSessionManager& SessionWithDemo(const std::string& path) {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + path + "'");
        return session;
    }

    // Base tables T1..Tn straight into the catalog, with lock slots given
    // in reverse so that slot order differs from list order.
    static void AddTables(TVODLocalDatabaseManager& demo, int count) {
        demo.BeginCatalogUpdate();
        TVODBaseTables& tables = demo.Catalog().DefaultSchema().BaseTables();
        for (int i = 1; i <= count; ++i) {
            std::unique_ptr<TVODConfigObject> made =
                tables.NewOwnedItem(demo.Session().CurrentUser());
            auto* table = static_cast<TVODBaseTable*>(made.get());
            table->SetName("T" + std::to_string(i));
            table->AddRowIDColumn();
            table->EnsurePrimaryKey();
            table->SetLockSlot(count + 1 - i);
            table->GrantDefaultPrivileges();
            tables.Add(table);
            made.release();
        }
        demo.EndCatalogUpdate();
    }
};

TEST_F(DatabaseManagerTest, OpenCreatesAMissingFolderAndItsFiles) {
    const std::string path = folder.Path() + "/New/Sub/";
    TVODLocalSessionManager& session = SessionWithDemo(path);
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    EXPECT_TRUE(demo.IsOpen);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::exists(path + "VODDatabase.VODCat"));
    EXPECT_TRUE(std::filesystem::exists(path + "VODDatabase.VODLck"));
    EXPECT_EQ(demo.Catalog().GetVersion(), 20500);
    TVODDatabaseManager* manager = &demo;
    session.CloseDatabase(manager);
    EXPECT_EQ(manager, nullptr);
    EXPECT_FALSE(demo.IsOpen);
    EXPECT_FALSE(demo.GetCatalogManager().IsOpen());
    EXPECT_FALSE(demo.GetLockManager().IsOpen());
}

TEST_F(DatabaseManagerTest, AFolderThatCannotBeMadeRefusesTheOpenAndLeavesNothingOpen) {
    std::ofstream(folder.File("plain")) << "x";
    const std::string path = folder.Path() + "/plain/Demo/";
    TVODLocalSessionManager& session = SessionWithDemo(path);
    TVODLocalDatabaseManager& demo = Demo(session);
    EXPECT_EQ(ErrorOf([&] { demo.Open(1); }),
              "401 The path specified for the database Demo does not exist (" + path + ")");
    EXPECT_FALSE(demo.IsOpen);
    EXPECT_FALSE(demo.GetCatalogManager().IsOpen());
    EXPECT_FALSE(demo.GetLockManager().IsOpen());
    // Through the session the failure is logged as an open of the database.
    EXPECT_EQ(ErrorOf([&] { session.OpenDatabase("Demo", 1); }).substr(0, 4), "401 ");
    EXPECT_EQ(LogEvents(session).back().Function, 33);
}

TEST_F(DatabaseManagerTest, OpensCountAndTheSessionCannotReopenExclusively) {
    TVODLocalSessionManager& session = SessionWithDemo(DemoPath());
    TVODLocalDatabaseManager& demo = Demo(session);
    demo.Open(1);
    demo.Open(1);
    demo.Close(false);
    EXPECT_TRUE(demo.IsOpen);
    EXPECT_EQ(demo.OpenCount(), 1);
    EXPECT_EQ(ErrorOf([&] { demo.Open(2); }),
              "300 Cannot lock the database Demo for exclusive access");
    EXPECT_EQ(demo.OpenCount(), 1);
    EXPECT_TRUE(demo.IsOpen);
    EXPECT_TRUE(demo.Database().HoldsLock(1));

    // Another session cannot have it exclusively while this one has it
    // shared; after the last close it can.
    TVODLocalSessionManager& other = DiskSession("S2");
    TVODLocalDatabaseManager& otherDemo = Demo(other);
    EXPECT_EQ(ErrorOf([&] { otherDemo.Open(2); }).substr(0, 4), "300 ");
    EXPECT_FALSE(otherDemo.IsOpen);
    demo.Close(false);
    EXPECT_FALSE(demo.IsOpen);
    EXPECT_FALSE(demo.Database().HoldsLock(1));
    otherDemo.Open(2);
    EXPECT_TRUE(otherDemo.IsOpen);
    otherDemo.Close(true);
}

TEST_F(DatabaseManagerTest, CatalogVersionOfAClosedDatabaseNeverCreatesFiles) {
    TVODLocalSessionManager& session = SessionWithDemo(DemoPath());
    TVODLocalDatabaseManager& demo = Demo(session);
    EXPECT_EQ(demo.GetCatalogVersion(), 0);  // no folder
    std::filesystem::create_directory(DemoPath());
    EXPECT_EQ(demo.GetCatalogVersion(), 0);  // no files
    EXPECT_TRUE(std::filesystem::is_empty(DemoPath()));
    demo.Open(1);
    EXPECT_EQ(demo.GetCatalogVersion(), 20500);
    demo.Close(false);
    EXPECT_EQ(demo.GetCatalogVersion(), 20500);
    EXPECT_FALSE(demo.GetCatalogManager().IsOpen());
}

TEST_F(DatabaseManagerTest, TransactionsDoNotNestAndNeedOneToEnd) {
    TVODLocalSessionManager& session = SessionWithDemo(DemoPath());
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    EXPECT_EQ(ErrorOf([&] { demo.Commit(false, false); }),
              "404 Transaction error: This operation cannot be performed without an active "
              "transaction on the database Demo (COMMIT ON Demo)");
    EXPECT_EQ(ErrorOf([&] { demo.Rollback(); }).substr(0, 4), "404 ");
    demo.StartTransaction({}, -1);
    EXPECT_TRUE(demo.IsInTransaction());
    EXPECT_EQ(ErrorOf([&] { demo.StartTransaction({}, -1); }),
              "404 Transaction error: This operation cannot be performed while the database "
              "Demo has an active transaction (START TRANSACTION ON Demo)");
    EXPECT_TRUE(demo.IsInTransaction());  // the first one is untouched
    demo.Commit(false, false);
    EXPECT_FALSE(demo.IsInTransaction());
    EXPECT_FALSE(demo.Database().HoldsLock(5));
    std::vector<TVODLogEvent> events = LogEvents(session);
    std::vector<int32_t> codes;
    for (const TVODLogEvent& event : events)
        if (event.ErrorCode == 404)
            codes.push_back(event.Function);
    EXPECT_EQ(codes, (std::vector<int32_t>{41, 42, 40}));
}

TEST_F(DatabaseManagerTest, TheLockListTakesTheDatabaseOrTheTablesInSlotOrder) {
    TVODLocalSessionManager& session = SessionWithDemo(DemoPath());
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    AddTables(demo, 3);
    auto table = [&](const char* name) {
        return static_cast<TVODBaseTable*>(
            demo.Catalog().DefaultSchema().BaseTables().FindByName(name, true));
    };

    // No list: one lock on the database object covers every table.
    demo.StartTransaction({}, -1);
    EXPECT_TRUE(demo.Database().HoldsLock(5));
    EXPECT_EQ(demo.LockList().size(), 3u);
    EXPECT_TRUE(table("T1")->HoldsLock(5));  // enlisted tables follow
    demo.Rollback();
    EXPECT_FALSE(demo.Database().HoldsLock(5));
    EXPECT_FALSE(table("T1")->HoldsLock(5));

    // A subset: those tables, in lock-slot order, each once.
    demo.StartTransaction({"T1", "T3", "t1"}, -1);
    EXPECT_FALSE(demo.Database().HoldsLock(5));
    ASSERT_EQ(demo.LockList().size(), 2u);
    EXPECT_EQ(demo.LockList()[0], table("T3"));
    EXPECT_EQ(demo.LockList()[1], table("T1"));
    EXPECT_TRUE(table("T1")->HoldsLock(5));
    EXPECT_TRUE(table("T3")->HoldsLock(5));
    EXPECT_FALSE(table("T2")->HoldsLock(5));

    // A second session can have the table left out, not one in the list.
    TVODLocalSessionManager& other = DiskSession("S2");
    TVODLocalDatabaseManager& otherDemo = OpenDatabase(other, "Demo");
    otherDemo.StartTransaction({"T2"}, 0);
    otherDemo.Rollback();
    EXPECT_EQ(ErrorOf([&] { otherDemo.StartTransaction({"T3"}, 0); }).substr(0, 4), "300 ");
    EXPECT_FALSE(otherDemo.IsInTransaction());
    EXPECT_TRUE(otherDemo.LockList().empty());

    // Closing rolls the transaction back and releases its locks.
    demo.Close(true);
    EXPECT_FALSE(demo.IsInTransaction());
    otherDemo.StartTransaction({"T3"}, 0);
    otherDemo.Commit(false, false);
}

TEST_F(DatabaseManagerTest, UnknownTablesAndUnavailableOperations) {
    TVODLocalSessionManager& session = SessionWithDemo(DemoPath());
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    EXPECT_EQ(ErrorOf([&] { demo.StartTransaction({"Nope"}, -1); }).substr(0, 4), "401 ");
    EXPECT_FALSE(demo.IsInTransaction());
    EXPECT_EQ(ErrorOf([&] { demo.PrepareProcedure("P"); }).substr(0, 4), "900 ");
    EXPECT_EQ(ErrorOf([&] { demo.PrepareScript("SELECT 1"); }).substr(0, 4), "900 ");
    demo.Close(true);
    EXPECT_EQ(ErrorOf([&] { demo.StartTransaction({}, -1); }),
              "402 The database Demo must be open in order to perform this operation (START "
              "TRANSACTION ON Demo)");
}

}  // namespace
}  // namespace enginetest
