// The local database manager: opening and closing with the database lock,
// the folder, the catalog version of a closed database, transactions and
// the lock list.

#include <cstring>
#include <fstream>

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodobjmgr.h"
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
    EXPECT_EQ(ErrorOf([&] { demo.PrepareProcedure("P"); }).substr(0, 4), "401 ");
    EXPECT_EQ(ErrorOf([&] { demo.PrepareScript("SELECT 1"); }).substr(0, 4), "700 ");
    demo.Close(true);
    EXPECT_EQ(ErrorOf([&] { demo.StartTransaction({}, -1); }),
              "402 The database Demo must be open in order to perform this operation (START "
              "TRANSACTION ON Demo)");
    // The refusal names the operation with its statement or table.
    const std::string closed =
        "402 The database Demo must be open in order to perform this "
        "operation (";
    EXPECT_EQ(ErrorOf([&] { demo.PrepareStatement("SELECT * FROM T1"); }),
              closed + "PREPARE STATEMENT SELECT * FROM T1)");
    EXPECT_EQ(ErrorOf([&] { demo.OpenTableCursor({}, "T1", true); }), closed + "OPEN TABLE T1)");
}

// A catalog written by an older engine carries no checksum (0), so damage
// to its content is found only by loading it. Such a file raises 601 or
// loads whole: the Default schema the database works in is always one of
// the catalog's schemas, and closing (which drops the session's temporary
// tables from it) never touches a freed object.
TEST_F(DatabaseManagerTest, ACatalogWithoutChecksumLoadsWholeOrRaises601) {
    TVODLocalSessionManager& session = SessionWithDemo(DemoPath());
    {
        TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
        RunScript(demo, kDemoTables);
        TVODDatabaseManager* manager = &demo;
        session.CloseDatabase(manager);
    }
    const std::vector<uint8_t> intact = ReadBytes(CatalogFile());
    ASSERT_GT(intact.size(), 200u);
    // Header, then the content: version (8 bytes), last ID, the schema
    // count and the first stored schema, "Default", whose ID comes first.
    ASSERT_EQ(sessiontest::IntAt(intact, 56 + 12), 1);
    ASSERT_EQ(sessiontest::IntAt(intact, 56 + 16), 2);
    // Each write steps the change counter, so that the session reads the
    // file again as it would after another process wrote it.
    int32_t counter = 1000;
    auto write = [&](std::vector<uint8_t> bytes) {
        std::fill_n(bytes.begin() + vodcfghdr::Checksum, 4, uint8_t{0});
        ++counter;
        std::memcpy(bytes.data() + vodcfghdr::ChangeCounter, &counter, 4);
        std::ofstream(CatalogFile(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::filesystem::remove(CatalogFile() + ".Old");
    };
    // Opens Demo in the second session, makes a temporary table in it and
    // closes it: answers the error code of the open, 0 when it opened.
    TVODLocalSessionManager& other = DiskSession("S2");
    auto openAndClose = [&](const std::string& label) {
        int32_t code = 0;
        try {
            TVODLocalDatabaseManager& demo = OpenDatabase(other, "Demo");
            TVODCatalog& catalog = demo.Catalog();
            bool listed = false;
            for (int32_t i = 0; i < catalog.Schemas().Count(); ++i)
                listed = listed || catalog.Schemas().GetItem(i) == &catalog.DefaultSchema();
            EXPECT_TRUE(listed) << label;
            EXPECT_EQ(catalog.DefaultSchema().Name(), "Default") << label;
            try {
                RunSQL(demo, "CREATE TEMPORARY TABLE Scratch (ID INTEGER)");
            } catch (const EVODException&) {
                // A damaged catalog may refuse the statement; closing must
                // still work.
            }
            TVODDatabaseManager* manager = &demo;
            other.CloseDatabase(manager);
        } catch (const EVODException& e) {
            code = e.ErrorCode();
        }
        return code;
    };

    std::vector<uint8_t> otherID = intact;
    otherID[56 + 16] = 77;
    write(otherID);
    const int32_t code = openAndClose("OtherID");
    EXPECT_TRUE(code == 0 || code == voderr::Corrupt) << code;

    // Damage anywhere in the content: every open raises an engine error
    // or loads, and never crashes.
    const size_t contentLength = intact.size() - kConfigFileHeaderSize;
    int32_t refused = 0;
    for (int32_t i = 0; i < 600; ++i) {
        std::vector<uint8_t> damaged = intact;
        const size_t at = kConfigFileHeaderSize + (static_cast<size_t>(i) * 7919) % contentLength;
        damaged[at] ^= static_cast<uint8_t>(1 + i % 255);
        write(damaged);
        refused += openAndClose("D" + std::to_string(i)) != 0;
    }
    EXPECT_GT(refused, 0);
    write(intact);
    EXPECT_EQ(openAndClose("Intact"), 0);
}

}  // namespace
}  // namespace enginetest
