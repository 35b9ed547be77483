// Publishing and update files as an application uses them: PUBLISH, SAVE
// UPDATES, LOAD UPDATES into a copy restored from a backup, and CREATE
// TABLE ... FROM UPDATES, through the session and database components on
// real folders, with the refusals that leave every table as it was and
// damaged update files.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

namespace fs = std::filesystem;

class PublishTest : public DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        db = &DemoDatabase(3);
        session = sessions.back().get();
        session->OnStatusMessage = [this](TObject*, const std::string& text) {
            messages.push_back(text);
        };
        session->Execute("CREATE STORE S AS LOCAL PATH " + Quoted(StoreDir()));
    }

    std::string StoreDir() const { return folder.Path() + "/store"; }
    std::string UpdateFile(const std::string& name) const {
        return StoreDir() + "/" + name + ".VODUpd";
    }
    std::string Run(const std::string& sql) {
        return ErrorOf([&] { session->Execute(sql); });
    }
    void Demo(const std::string& sql) { db->Execute(sql); }
    // The rows of a query on a database component, fields joined by "|".
    std::vector<std::string> Rows(const std::string& database, const std::string& sql) {
        TVODQuery query(nullptr);
        query.SetSessionName("S1");
        query.SetDatabaseName(database);
        query.SQL().SetText(sql);
        query.Open();
        std::vector<std::string> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (int32_t i = 0; i < query.FieldCount(); ++i) {
                TField* field = query.Fields()->Fields(i);
                row += (i ? "|" : "") + (field->IsNull() ? std::string("NULL") : field->AsString());
            }
            rows.push_back(row);
        }
        query.Close();
        return rows;
    }
    std::vector<std::string> Companies(const std::string& database) {
        return Rows(database, "SELECT ID, Name, Town, Notes FROM Companies ORDER BY ID");
    }
    std::vector<std::string> Sites(const std::string& database) {
        return Rows(database, "SELECT ID, CompanyID, Size FROM Sites ORDER BY ID");
    }
    // Copy: Demo as a backup taken now holds it, restored with its catalog.
    TVODDatabase& MakeCopy(bool reset) {
        EXPECT_EQ(Run("BACKUP DATABASE Demo AS b1 TO STORE S INCLUDE CATALOG"), "no error");
        session->Execute("CREATE DATABASE Copy PATH " + Quoted(folder.Path() + "/Copy/"));
        EXPECT_EQ(Run(std::string("RESTORE DATABASE Copy FROM b1 IN STORE S INCLUDE CATALOG") +
                      (reset ? " RESET PUBLISHED TABLES" : "")),
                  "no error");
        return NewDatabase("CP", "Copy");
    }
    // Changes of every kind to both tables, in an order where a site's
    // company comes first.
    void ChangeDemo() {
        Demo("INSERT INTO Companies (ID, Name, Notes) VALUES (5, 'Acme', 'new one')");
        Demo("INSERT INTO Sites (ID, CompanyID, Size) VALUES (50, 5, 7)");
        Demo("UPDATE Companies SET Name = 'Second' WHERE ID = 2");
        Demo("DELETE FROM Companies WHERE ID = 3");
        Demo("UPDATE Sites SET Size = 8 WHERE ID = 50");
    }
    std::vector<std::string> Events(int32_t code) {
        std::vector<std::string> texts;
        for (const TVODLogEvent& event : enginetest::LogEvents(Manager(*session)))
            if (event.Function == code)
                texts.push_back(std::to_string(event.ErrorCode) + " " + event.Description);
        return texts;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // A trigger body statement that writes text (an SQL expression) to the
    // table AuditLog.
    static std::string AuditNote(const std::string& text) {
        return "EXECUTE IMMEDIATE 'INSERT INTO AuditLog VALUES (''' || " + text + " || ''')';";
    }
    int64_t PublishedSize(const std::string& table) { return PublishedSize(*db, table); }
    static int64_t PublishedSize(TVODDatabase& component, const std::string& table) {
        auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*component.DatabaseManager());
        auto& manager =
            dynamic_cast<TVODTableManager&>(database.OpenSchemaObjectManager("", table, false));
        const int64_t size = manager.GetPublishedSize();
        manager.Close(false, true);
        return size;
    }

    TVODDatabase* db = nullptr;
    TVODSession* session = nullptr;
    std::vector<std::string> messages;
};

// The whole road: changes published in Demo reach a copy restored from a
// backup taken after PUBLISH, in timestamp order across both tables.
TEST_F(PublishTest, SavedUpdatesLoadedIntoARestoredCopyMakeItEqual) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo"), "no error");
    EXPECT_EQ(Events(55), std::vector<std::string>{"0 Database: Demo Tables: All Tables"});
    TVODDatabase& copy = MakeCopy(true);
    ChangeDemo();
    ASSERT_GT(PublishedSize("Companies"), 0);

    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S"), "no error");
    EXPECT_EQ(messages.back(), "The database Demo was saved successfully");
    EXPECT_TRUE(fs::exists(UpdateFile("u1")));
    EXPECT_FALSE(fs::exists(UpdateFile("u1") + ".Tmp"));
    EXPECT_EQ(PublishedSize("Companies"), 0);
    EXPECT_EQ(PublishedSize("Sites"), 0);
    EXPECT_EQ(Events(57), std::vector<std::string>{
                              "0 Database: Demo Updates Name: u1 Destination: S Tables: All "
                              "Tables Description:  Compression: 6"});
    // Nothing recorded since: IF NOT EMPTY writes no file.
    EXPECT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u2 TO STORE S IF NOT EMPTY"), "no error");
    EXPECT_FALSE(fs::exists(UpdateFile("u2")));

    const std::vector<std::string> companies = Companies("DB");
    const std::vector<std::string> sites = Sites("DB");
    ASSERT_NE(Companies("CP"), companies);
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    EXPECT_EQ(Companies("CP"), companies);
    EXPECT_EQ(Sites("CP"), sites);
    EXPECT_EQ(Events(59), std::vector<std::string>{
                              "0 Database: Copy Updates Name: u1 Destination: S Tables: All "
                              "Tables"});
    // The copy is published too: what it loaded it logged again, so that
    // a further database could receive it.
    EXPECT_GT(PublishedSize(copy, "Companies"), 0);
}

// BY COLUMN: an update record names only the columns the update set, so
// loading it leaves the copy's other columns alone; a record whose key is
// missing fails the whole load unless missing updates are ignored.
TEST_F(PublishTest, ColumnUpdatesChangeOnlyTheirColumnsAndAMissingKeyUndoesTheLoad) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo BY COLUMN"), "no error");
    MakeCopy(true);
    Demo("INSERT INTO Companies (ID, Name) VALUES (7, 'Seven')");
    Demo("UPDATE Companies SET Name = 'First' WHERE ID = 1");
    Demo("UPDATE Companies SET Name = 'Gone' WHERE ID = 2");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S COMPRESSION 0"), "no error");

    TVODDatabase& copy = *databases.back();
    copy.Execute("UPDATE Companies SET Town = 'Copy town' WHERE ID = 1");
    copy.Execute("DELETE FROM Companies WHERE ID = 2");
    const std::vector<std::string> before = Companies("CP");
    EXPECT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"),
              "EVODError 1305 Error loading the updates for the database Copy (No row found in "
              "the table Companies with the primary key values of 2)");
    EXPECT_EQ(Companies("CP"), before);
    // The failure is logged once, and no information event is.
    const std::vector<std::string> logged = Events(59);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].substr(0, 5), "1305 ");

    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S IGNORE MISSING UPDATES"),
              "no error");
    const std::vector<std::string> after = Companies("CP");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], "1|First|Copy town|note 1 alpha");
    EXPECT_EQ(after[2], "7|Seven|NULL|NULL");
}

// Without RESET the copy keeps Demo's PublishIDs: Demo's records come
// back to a table they passed through and change nothing.
TEST_F(PublishTest, ACopyThatKeptThePublishIDsIgnoresTheRecords) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo BY ROW"), "no error");
    MakeCopy(false);
    ChangeDemo();
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S"), "no error");
    const std::vector<std::string> before = Companies("CP");
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    EXPECT_EQ(Companies("CP"), before);
}

TEST_F(PublishTest, RefusalsChangeNothing) {
    // A temporary table among those named: nothing is published.
    Demo("CREATE TEMPORARY TABLE T (ID INTEGER)");
    EXPECT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies, T"),
              "EVODError 1302 Error publishing the database Demo (Cannot publish the temporary "
              "table T)");
    EXPECT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"),
              "EVODError 1304 Error saving updates for the database Demo (The table Companies is "
              "not published)");
    EXPECT_FALSE(fs::exists(StoreDir() + "/u1.VODUpd"));

    ASSERT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies"), "no error");
    EXPECT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S"),
              "EVODError 1304 Error saving updates for the database Demo (The table Sites is not "
              "published)");
    MakeCopy(true);
    Demo("INSERT INTO Companies (ID, Name) VALUES (9, 'Nine')");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"), "no error");
    const std::string good = Bytes(UpdateFile("u1"));
    const std::vector<std::string> before = Companies("CP");

    // Another engine's signature.
    std::string foreign = good;
    foreign[4] = static_cast<char>(foreign[4] ^ 0x5A);
    Put(UpdateFile("f"), foreign);
    EXPECT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM f IN STORE S"),
              "EVODError 1305 Error loading the updates for the database Copy (Invalid update "
              "file header signature)");
    // Stopped from the progress event: False, nothing applied.
    session->OnProgress = [](TObject*, int32_t, bool& go) { go = false; };
    Manager(*session).Progress->Interval = 0;
    EXPECT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    session->OnProgress = nullptr;
    EXPECT_EQ(messages.back(), "The updates load of the database Copy did not complete");
    EXPECT_EQ(Companies("CP"), before);
    // A bad name stays out of the folder.
    EXPECT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM \"../u1\" IN STORE S").substr(0, 14),
              "EVODError 1306");

    ASSERT_EQ(Run("UNPUBLISH DATABASE Demo"), "no error");
    EXPECT_EQ(Events(56), std::vector<std::string>{"0 Database: Demo Tables: All Tables"});
    EXPECT_EQ(PublishedSize("Companies"), 0);
}

// CREATE TABLE ... FROM UPDATES: one row per record with the table, the
// kind, the timestamp, the origins and the columns as text.
TEST_F(PublishTest, ATableFromUpdatesDescribesEveryRecord) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies"), "no error");
    Demo("INSERT INTO Companies (ID, Name) VALUES (5, 'Acme')");
    Demo("UPDATE Companies SET Name = 'Acme 2' WHERE ID = 5");
    Demo("DELETE FROM Companies WHERE ID = 1");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"), "no error");
    Demo("CREATE TABLE U FROM UPDATES u1 IN STORE S");
    EXPECT_EQ(Rows("DB",
                   "SELECT TableName, UpdateType, KeyData, RowData FROM U ORDER BY "
                   "UpdateTimeStamp"),
              (std::vector<std::string>{"Companies|Insert|NULL|ID: 5\r\nName: Acme\r\n",
                                        "Companies|Update|ID: 5\r\n|Name: Acme 2\r\n",
                                        "Companies|Delete|ID: 1\r\n|NULL"}));
    const std::vector<std::string> manifest = Rows("DB", "SELECT Manifest FROM U");
    ASSERT_EQ(manifest.size(), 3u);
    EXPECT_EQ(manifest[0].size(), 38u);  // one origin: the table's PublishID
    EXPECT_EQ(Rows("DB", "SELECT COUNT(*) FROM U WHERE UpdateTimeStamp IS NOT NULL"),
              std::vector<std::string>{"3"});
}

// Damaged update files: a load either applies the file or fails with the
// copy unchanged; nothing crashes, hangs or reads beyond the file.
TEST_F(PublishTest, DamagedUpdateFilesNeverHarmTheTables) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo"), "no error");
    MakeCopy(true);
    ChangeDemo();
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S"), "no error");
    const std::string good = Bytes(UpdateFile("u1"));
    const std::vector<std::string> before = Companies("CP");
    const std::vector<std::string> sitesBefore = Sites("CP");
    const std::vector<std::string> loaded = Companies("DB");
    const char* rounds = std::getenv("VOD_FUZZ_ROUNDS");
    const int count = rounds ? std::atoi(rounds) : 200;
    std::mt19937 random(461);
    int failed = 0;
    for (int round = 0; round < count; ++round) {
        std::string damaged = good;
        const size_t at = random() % damaged.size();
        switch (round % 3) {
            case 0:
                damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
                break;
            case 1:
                damaged.resize(at);
                break;
            default:
                for (size_t i = at; i < std::min(damaged.size(), at + 4); ++i)
                    damaged[i] = static_cast<char>(0xFF);
        }
        Put(UpdateFile("d"), damaged);
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string error = Run("LOAD UPDATES FOR DATABASE Copy FROM d IN STORE S");
        if (error == "no error") {
            // What loaded must still be a whole load; undone for the next
            // round by loading nothing but a fresh copy is too slow, so
            // the rows are put back by hand.
            const std::vector<std::string> now = Companies("CP");
            EXPECT_TRUE(now == loaded || now == before) << error;
            databases.back()->Execute("DELETE FROM Sites");
            databases.back()->Execute("DELETE FROM Companies");
            for (int i = 1; i <= 3; ++i) {
                const std::string n = std::to_string(i);
                databases.back()->Execute(
                    "INSERT INTO Companies (ID, Name, Status, Amount, Town, "
                    "Notes) VALUES (" +
                    n + ", 'Company " + n + "', " + std::to_string(i % 3) + ", " + n +
                    ".25, 'Town " + std::to_string(i % 5) + "', 'note " + n + " alpha')");
            }
        } else {
            ++failed;
            EXPECT_EQ(error.substr(0, 14), "EVODError 1305") << error;
        }
        EXPECT_EQ(Companies("CP"), before) << error;
        EXPECT_EQ(Sites("CP"), sitesBefore) << error;
        if (HasFailure())
            return;
    }
    EXPECT_GT(failed, count / 2);
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// An altered or optimized published table keeps the records it logged.
TEST_F(PublishTest, AlteringAPublishedTableKeepsItsRecords) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies"), "no error");
    Demo("INSERT INTO Companies (ID, Name) VALUES (5, 'Acme')");
    Demo("ALTER TABLE Companies ADD COLUMN Extra INTEGER");
    Demo("INSERT INTO Companies (ID, Name, Extra) VALUES (6, 'Beta', 1)");
    Demo("OPTIMIZE TABLE Companies");
    Demo("DELETE FROM Companies WHERE ID = 5");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"), "no error");
    Demo("CREATE TABLE U FROM UPDATES u1 IN STORE S");
    EXPECT_EQ(Rows("DB", "SELECT UpdateType, KeyData, RowData FROM U ORDER BY UpdateTimeStamp"),
              (std::vector<std::string>{"Insert|NULL|ID: 5\r\nName: Acme\r\n",
                                        "Insert|NULL|ID: 6\r\nName: Beta\r\nExtra: 1\r\n",
                                        "Delete|ID: 5\r\n|NULL"}));
}

// Loading a record fires the LOAD UPDATE triggers of its table around the
// change, with the ordinary triggers inside it seeing LOADINGUPDATES; a
// record skipped for its missing row fires nothing.
TEST_F(PublishTest, LoadUpdateTriggersFireForEachAppliedRecord) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies"), "no error");
    TVODDatabase& copy = MakeCopy(true);
    copy.Execute("CREATE TABLE AuditLog (Note VARCHAR(60))");
    copy.Execute("CREATE TRIGGER B BEFORE LOAD UPDATE ON Companies BEGIN " +
                 AuditNote("'before ' || CAST(COALESCE(OldRow.ID, NewRow.ID) AS VARCHAR(9))") +
                 " END");
    copy.Execute("CREATE TRIGGER I AFTER INSERT ON Companies WHEN LOADINGUPDATES BEGIN " +
                 AuditNote("'insert ' || NewRow.Name") + " END");
    copy.Execute("CREATE TRIGGER A AFTER LOAD UPDATE ON Companies BEGIN " +
                 AuditNote("'after ' || NewRow.Name") + " END");
    copy.Execute("INSERT INTO Companies (ID, Name) VALUES (9, 'Nine')");
    copy.Execute("DELETE FROM Companies WHERE ID = 1");
    Demo("INSERT INTO Companies (ID, Name) VALUES (5, 'Acme')");
    Demo("UPDATE Companies SET Name = 'First' WHERE ID = 1");
    Demo("UPDATE Companies SET Name = 'Second' WHERE ID = 2");
    Demo("DELETE FROM Companies WHERE ID = 3");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"), "no error");

    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S IGNORE MISSING UPDATES"),
              "no error");
    EXPECT_EQ(Rows("CP", "SELECT Note FROM AuditLog"),
              (std::vector<std::string>{"before 5", "insert Acme", "after Acme", "before 2",
                                        "after Second", "before 3", "after Company 3"}));
    EXPECT_EQ(Rows("CP", "SELECT ID, Name FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"2|Second", "5|Acme", "9|Nine"}));
}

// LOAD UPDATES is one commit: a trigger that raises undoes every record
// loaded before it, the notes its triggers wrote included. An ERROR LOAD
// UPDATE trigger whose condition holds takes an error over (here the
// missing row of an update) and the load goes on.
TEST_F(PublishTest, ARaisingLoadUpdateTriggerUndoesTheWholeLoad) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies"), "no error");
    TVODDatabase& copy = MakeCopy(true);
    copy.Execute("CREATE TABLE AuditLog (Note VARCHAR(60))");
    copy.Execute("DELETE FROM Companies WHERE ID = 1");
    copy.Execute("CREATE TRIGGER A AFTER LOAD UPDATE ON Companies BEGIN " +
                 AuditNote("'after ' || CAST(NewRow.ID AS VARCHAR(9))") + " END");
    copy.Execute("CREATE TRIGGER E ERROR LOAD UPDATE ON Companies WHEN OldRow.ID = 1 BEGIN " +
                 AuditNote("'missing ' || CAST(OldRow.ID AS VARCHAR(9))") + " END");
    copy.Execute(
        "CREATE TRIGGER R BEFORE LOAD UPDATE ON Companies WHEN OldRow.ID = 2 BEGIN "
        "RAISE ERROR CODE 7003 MESSAGE 'refused'; END");
    Demo("INSERT INTO Companies (ID, Name) VALUES (5, 'Acme')");
    Demo("UPDATE Companies SET Name = 'First' WHERE ID = 1");
    Demo("UPDATE Companies SET Name = 'Second' WHERE ID = 2");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"), "no error");
    const std::vector<std::string> before = Companies("CP");

    EXPECT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"),
              "EVODError 1305 Error loading the updates for the database Copy (Unknown error "
              "occurred with the table Companies (refused))");
    EXPECT_EQ(Companies("CP"), before);
    EXPECT_EQ(Rows("CP", "SELECT Note FROM AuditLog"), std::vector<std::string>{});

    copy.Execute("DROP TRIGGER R FROM Companies");
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    EXPECT_EQ(Rows("CP", "SELECT Note FROM AuditLog"),
              (std::vector<std::string>{"after 5", "missing 1", "after 2"}));
    EXPECT_EQ(Rows("CP", "SELECT ID, Name FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"2|Second", "3|Company 3", "5|Acme"}));
}

// EMPTY TABLE of a published table logs each row as deleted and keeps the
// records not saved yet: a copy that loads the updates ends as the table.
TEST_F(PublishTest, EmptyingAPublishedTableReachesTheCopy) {
    ASSERT_EQ(Run("PUBLISH DATABASE Demo TABLES Companies"), "no error");
    MakeCopy(true);
    Demo("INSERT INTO Companies (ID, Name) VALUES (5, 'Acme')");
    Demo("EMPTY TABLE Companies");
    Demo("INSERT INTO Companies (ID, Name) VALUES (7, 'Seven')");
    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Companies"), "no error");
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    EXPECT_EQ(Companies("DB"), std::vector<std::string>{"7|Seven|NULL|NULL"});
    EXPECT_EQ(Companies("CP"), Companies("DB"));
}

// Tables read before their database is published keep their managers
// for the next open, without a published-updates one: the changes made
// after PUBLISH, through a table component and by statements, are recorded
// all the same and reach a copy. A table open in a component meanwhile
// refuses the PUBLISH.
TEST_F(PublishTest, TablesReadBeforePublishingRecordTheirChanges) {
    ASSERT_FALSE(Companies("DB").empty());
    const std::vector<std::string> sites = Sites("DB");
    auto open = OpenDemoTable("Companies");
    EXPECT_EQ(Run("PUBLISH DATABASE Demo"),
              "EVODError 300 Cannot lock the table Companies in the schema Default for exclusive "
              "access");
    open->Close();
    ASSERT_EQ(Run("PUBLISH DATABASE Demo"), "no error");
    MakeCopy(true);
    open->Open();
    open->Append();
    open->FieldByName("ID")->SetAsInteger(9);
    open->FieldByName("Name")->SetAsString("Nine");
    open->Post();
    Demo("INSERT INTO Sites (ID, CompanyID, Size) VALUES (90, 9, 11)");
    ASSERT_EQ(Sites("DB").size(), sites.size() + 1);
    open->Close();
    EXPECT_GT(PublishedSize("Companies"), 0);
    EXPECT_GT(PublishedSize("Sites"), 0);

    ASSERT_EQ(Run("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S"), "no error");
    ASSERT_EQ(Run("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S"), "no error");
    const std::vector<std::string> companies = Companies("CP");
    EXPECT_EQ(companies, Companies("DB"));
    EXPECT_EQ(Sites("CP"), Sites("DB"));
    EXPECT_NE(std::find(companies.begin(), companies.end(), "9|Nine|NULL|NULL"), companies.end());
}

}  // namespace
}  // namespace comptest
