// Views through a real session: what the information tables show of them,
// their texts, the refusals of the view statements (each leaving the
// catalog file as it was), renaming and dropping, persistence, and reading
// rows through a view.

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

// Creates, alters, renames and drops views through SQL, then checks the outcome from several
// sides: the Information tables, the bytes of the catalog file, the session's log and the engine's
// own catalog objects. The refusal tests take a copy of the catalog file first and compare it
// after each refused statement, so a partial write would show. The later tests reach through the
// database component to the engine's TVODView, to test its saving, its ALTER text and its
// recompiling directly.
class ViewsTest : public DemoComponentsTest {
protected:
    static Strings Rows(const std::string& sql) { return SortedQueryRows(sql); }

    // Reads the file from disk, not the catalog in memory. Binary mode keeps line ends as they
    // are, and an unopened file gives an empty string.
    std::string CatalogBytes() const {
        std::ifstream in(DemoPath() + "VODDatabase.VODCat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(ViewsTest, InformationTablesShowTheViewAndItsColumns) {
    TVODDatabase& db = DemoDatabase(20);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 10");
    // The stored text is rebuilt, not echoed: the name gains quotes, clauses are split by CRLF,
    // and VERSION 1.00 appears though the statement gave none.
    EXPECT_EQ(Rows("SELECT Name, Updateable, WithCheck, Version, CreateSQL, DropSQL "
                   "FROM Information.Views"),
              (Strings{"V|True|False|1|CREATE VIEW \"V\" AS\r\nSELECT ID, Name FROM Companies "
                       "WHERE ID > 10\r\nVERSION 1.00|DROP VIEW \"V\""}));
    EXPECT_EQ(Rows("SELECT Name, Origin, OrdinalPos FROM Information.ViewColumns "
                   "WHERE ViewName = 'V'"),
              (Strings{"ID|Companies.ID|1", "Name|Companies.Name|2"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM V"), Strings{"10"});
    EXPECT_EQ(Rows("SELECT V.ID FROM V WHERE V.Name = 'Company 12'"), Strings{"12"});

    // Grouped, aggregated or joined: read-only, with the result's columns.
    db.Execute("CREATE VIEW G AS SELECT Status, COUNT(*) AS N FROM Companies GROUP BY Status");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'G'"), Strings{"False"});
    // COUNT(*) comes from no single column, so N has an empty Origin, while Status names its base
    // column.
    EXPECT_EQ(Rows("SELECT Name, Origin FROM Information.ViewColumns WHERE ViewName = 'G'"),
              (Strings{"N|", "Status|Companies.Status"}));
    // The 20 companies fall into groups of 6, 7 and 7; the same list after the refused changes
    // shows that nothing moved.
    EXPECT_EQ(Rows("SELECT * FROM G"), (Strings{"0|6", "1|7", "2|7"}));
    for (const char* change :
         {"INSERT INTO G VALUES (5, 5)", "UPDATE G SET N = 1", "DELETE FROM G"})
        EXPECT_NE(ErrorOf([&] { db.Execute(change); }), "no error") << change;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies"), Strings{"20"});
    EXPECT_EQ(Rows("SELECT * FROM G"), (Strings{"0|6", "1|7", "2|7"}));
    db.Execute(
        "CREATE VIEW J AS SELECT C.ID, S.Town FROM Companies C JOIN Sites S "
        "ON S.CompanyID = C.ID");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'J'"), Strings{"False"});

    // ALTER switches the kind with the query.
    db.Execute("ALTER VIEW G AS SELECT ID, Status FROM Companies");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'G'"), Strings{"True"});
    // The switch the other way: V was updatable and becomes read-only once its query groups.
    db.Execute("ALTER VIEW V AS SELECT Status, MAX(ID) AS M FROM Companies GROUP BY Status");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'V'"), Strings{"False"});
    EXPECT_EQ(Rows("SELECT * FROM V"), (Strings{"0|18", "1|19", "2|20"}));

    // A computed column reads its expression; the view stays updatable.
    db.Execute("CREATE VIEW W AS SELECT ID, ID * 2 AS D FROM Companies");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'W'"), Strings{"True"});
    EXPECT_EQ(Rows("SELECT W.D FROM W WHERE W.ID < 3"), (Strings{"2", "4"}));
    // Views over views.
    db.Execute("CREATE VIEW W2 AS SELECT D FROM W WHERE D > 36");
    EXPECT_EQ(Rows("SELECT * FROM W2"), (Strings{"38", "40"}));
}

TEST_F(ViewsTest, RefusalsLeaveTheCatalogAsItWas) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies");
    db.Execute("CREATE VIEW V2 AS SELECT ID FROM V");
    db.Execute("CREATE TABLE Plain (ID INTEGER)");
    db.Execute("CREATE VIEW P AS SELECT ID FROM Plain");
    // Each refusal logs one record, under its statement's operation code; a
    // query that does not compile fails while the statement is prepared.
    constexpr int32_t kCreateView = 130, kAlterView = 131, kDropView = 132, kDropTable = 122;
    constexpr int32_t kPrepare = 250;
    // One refused statement, the start of its error text, and the function and error code its log
    // record must carry.
    struct Case {
        const char* sql;
        const char* error;
        int32_t operation;
        int32_t code;
    };
    // Views and tables share one set of names, so a view can't take the name Companies. The two
    // 201 cases are objects still read by a view: Plain by P, and V by V2. ALTER VIEW Nowhere has
    // a query that compiles, so it gets past preparing and is refused as an alter, with 401.
    const Case cases[] = {
        {"CREATE VIEW Companies AS SELECT ID FROM Sites", "EVODError 400", kCreateView, 400},
        {"CREATE VIEW V AS SELECT ID FROM Sites", "EVODError 400", kCreateView, 400},
        {"DROP TABLE Plain", "EVODError 201", kDropTable, 201},
        {"DROP VIEW V", "EVODError 201", kDropView, 201},
        {"CREATE VIEW X AS SELECT ID FROM Nowhere", "EVODError 700", kPrepare, 700},
        {"CREATE VIEW X AS SELECT Nothing FROM Companies", "EVODError 700", kPrepare, 700},
        {"ALTER VIEW V AS SELECT Nothing FROM Companies", "EVODError 700", kPrepare, 700},
        {"DROP VIEW Nowhere", "EVODError 401", kDropView, 401},
        {"ALTER VIEW Nowhere AS SELECT ID FROM Companies", "EVODError 401", kAlterView, 401},
    };
    // Taken after the setup statements, since those do change the file; it also serves the
    // transaction check at the end.
    const std::string before = CatalogBytes();
    TVODLocalSessionManager& session = Manager(*sessions[0]);
    for (const Case& c : cases) {
        // The log already holds earlier events, so only its growth by exactly one is tested.
        const size_t logged = enginetest::LogEvents(session).size();
        const std::string error = ErrorOf([&] { db.Execute(c.sql); });
        // Only the leading code is compared, as the rest of the text names the objects involved.
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.sql << ": " << error;
        EXPECT_EQ(CatalogBytes(), before) << c.sql;
        const auto events = enginetest::LogEvents(session);
        // Stops the test here on a mismatch, so events.back() is not called on an empty list.
        ASSERT_EQ(events.size(), logged + 1) << c.sql;
        EXPECT_EQ(events.back().Function, c.operation) << c.sql;
        EXPECT_EQ(events.back().ErrorCode, c.code) << c.sql;
    }
    // Run again for its full text, which has to name the view that holds the table.
    const std::string dropError = ErrorOf([&] { db.Execute("DROP TABLE Plain"); });
    EXPECT_NE(dropError.find("still referenced by the view P"), std::string::npos) << dropError;
    EXPECT_EQ(Rows("SELECT Name FROM Information.Views"), (Strings{"P", "V", "V2"}));

    // Inside a transaction.
    db.StartTransaction(std::vector<std::string>{}, -1);
    EXPECT_EQ(
        ErrorOf([&] { db.Execute("CREATE VIEW T AS SELECT ID FROM Companies"); }).substr(0, 13),
        "EVODError 404");
    db.Rollback();
    // The view refused inside the transaction must not reach the file through the rollback either.
    EXPECT_EQ(CatalogBytes(), before);
}

// A user without Create on the database, and a schema already holding
// 4,095 tables (made in memory only: the check counts catalog objects).
TEST_F(ViewsTest, PrivilegeAndTableLimitRefusals) {
    TVODDatabase& db = DemoDatabase(1);
    TVODSession& admin = *sessions[0];
    admin.Execute("CREATE USER Bob PASSWORD 'sekrit99'");
    TVODSession& bob = NewSession("S2");
    bob.SetLoginUser("Bob");
    bob.SetLoginPassword("sekrit99");
    TVODDatabase& bobDb = NewDatabase("DB2", "Demo", "S2");
    // Taken once Bob exists and before the first refusal; both refusals below are compared with
    // it.
    const std::string before = CatalogBytes();
    TVODLocalSessionManager& bobSession = Manager(bob);
    const size_t bobLogged = enginetest::LogEvents(bobSession).size();
    EXPECT_EQ(ErrorOf([&] { bobDb.Execute("CREATE VIEW B AS SELECT ID FROM Companies"); }),
              "EVODError 503 The current user does not have the proper privileges to perform "
              "this operation (CREATE VIEW B)");
    const auto bobEvents = enginetest::LogEvents(bobSession);
    ASSERT_EQ(bobEvents.size(), bobLogged + 1);
    // 130 is the function logged for CREATE VIEW, here in Bob's own session log and below in the
    // administrator's.
    EXPECT_EQ(bobEvents.back().Function, 130);
    EXPECT_EQ(CatalogBytes(), before);

    auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    TVODSchema& schema = database.Catalog().DefaultSchema();
    auto& tables = schema.BaseTables();
    // Starts at the current count, so the total comes to 4,095 however many tables the demo
    // database already has.
    for (int32_t i = tables.Count(); i < 4095; ++i) {
        std::unique_ptr<TVODConfigObject> made = tables.NewItem();
        made->SetName("Filler" + std::to_string(i));
        tables.Add(made.get());
        // The collection owns the table once Add has returned. Released any earlier, the object
        // would leak if Add threw.
        made.release();
    }
    ASSERT_EQ(tables.Count(), 4095);
    TVODLocalSessionManager& session = Manager(admin);
    const size_t logged = enginetest::LogEvents(session).size();
    // With 4,095 tables present the view would be object 4,096, and that one is already refused.
    EXPECT_EQ(ErrorOf([&] { db.Execute("CREATE VIEW V AS SELECT ID FROM Companies"); }),
              "EVODError 405 The maximum number of table or views in the schema Default has been "
              "reached (4096)");
    const auto events = enginetest::LogEvents(session);
    ASSERT_EQ(events.size(), logged + 1);
    EXPECT_EQ(events.back().Function, 130);
    EXPECT_EQ(schema.Views().Count(), 0);
    // The filler tables exist only in memory, so any save of the catalog during the refusal would
    // write them and change the file.
    EXPECT_EQ(CatalogBytes(), before);
}

TEST_F(ViewsTest, RenameDropAndPersistence) {
    TVODDatabase& db = DemoDatabase(4);
    db.Execute(
        "CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 1 WITH CHECK OPTION "
        "DESCRIPTION 'big ones'");
    // Kept to compare with the text read back after the database is reopened. The check option and
    // description come before the version.
    const Strings created = Rows("SELECT CreateSQL FROM Information.Views");
    EXPECT_EQ(created,
              (Strings{"CREATE VIEW \"V\" AS\r\nSELECT ID, Name FROM Companies WHERE ID > "
                       "1\r\nWITH CHECK OPTION\r\nDESCRIPTION 'big ones'\r\nVERSION 1.00"}));

    // Every session closed and the database opened again.
    dataSets.clear();
    // Data sets go first, then databases, then sessions, so nothing outlives what it works
    // through. The reference db is dead after this line, which is why a new one is taken below.
    databases.clear();
    sessions.clear();
    NewSession();
    NewDatabase("DB", "Demo");
    EXPECT_EQ(Rows("SELECT CreateSQL FROM Information.Views"), created);
    EXPECT_EQ(Rows("SELECT ID FROM V"), (Strings{"2", "3", "4"}));

    TVODDatabase& again = *databases.back();
    again.Execute("RENAME VIEW V TO V2");
    EXPECT_EQ(Rows("SELECT Name FROM Information.Views"), Strings{"V2"});
    // The old name fails as an unknown source while the query is compiled, hence 700 and not the
    // 401 that DROP VIEW gives.
    const std::string error = ErrorOf([&] { Rows("SELECT * FROM V"); });
    EXPECT_EQ(error.substr(0, 13), "EVODError 700") << error;
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_EQ(Rows("SELECT ID FROM V2"), (Strings{"2", "3", "4"}));
    again.Execute("DROP VIEW V2");
    EXPECT_EQ(Rows("SELECT Name FROM Information.Views"), Strings{});
}

// A view written by a catalog at 2.03 carries no version of its own (the
// field came with 2.04): read back, it is version 1.0000 with its query and
// columns as they were.
TEST_F(ViewsTest, AViewOfA203CatalogReadsVersionOne) {
    TVODDatabase& db = DemoDatabase(3);
    // A version other than the default is needed: with 1.00, a lost version would look the same as
    // a kept one.
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 1 VERSION 3.25");
    auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    TVODCatalog& catalog = database.Catalog();
    auto& view = *static_cast<TVODView*>(catalog.DefaultSchema().Views().FindByName("V", true));
    view.Compile();
    // Versions are held as whole numbers scaled by 10,000, so 3.25 is 32500 and 1.00 is 10000.
    ASSERT_EQ(view.ObjectVersion(), 32500);
    const int64_t current = catalog.GetVersion();

    // Saving and loading both follow the catalog's version, so it stays at 20300 until the view
    // has been read back and is restored only then.
    catalog.SetVersion(20300);
    TVODMemoryStream stream;
    view.SaveToStream(stream, false);
    const int64_t marker = 32500;
    const uint8_t* bytes = stream.Memory();
    // Compares the eight bytes of the version at every offset, as its place in the stream isn't
    // assumed; the bound keeps the last comparison inside the buffer.
    for (int64_t i = 0; i + 8 <= stream.GetSize(); ++i)
        ASSERT_NE(std::memcmp(bytes + i, &marker, 8), 0) << "a 2.03 stream holds the version";
    stream.SetPosition(0);
    TVODView read(view.Root(), &catalog);
    read.LoadFromStream(stream);
    catalog.SetVersion(current);
    // Reading must end exactly where writing did; a field expected by one side only would leave
    // the position off.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(read.ObjectVersion(), 10000);
    EXPECT_EQ(read.Name(), "V");
    EXPECT_EQ(read.DefinitionText(), view.DefinitionText());
    EXPECT_TRUE(read.Updateable());
    ASSERT_EQ(read.Columns().Count(), view.Columns().Count());
    for (int32_t i = 0; i < read.Columns().Count(); ++i)
        EXPECT_EQ(read.Columns().GetItem(i)->Name(), view.Columns().GetItem(i)->Name());
}

TEST_F(ViewsTest, AlterTextsAndRecompiling) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WITH CHECK OPTION");
    auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    TVODCatalog& catalog = database.Catalog();
    auto& view = *static_cast<TVODView*>(catalog.DefaultSchema().Views().FindByName("V", true));

    TVODView other(view.Root(), &catalog);
    other.Assign(view, false);
    // PrepareSQL writes the statement that turns view into other. The two are still equal here, so
    // the ALTER text is empty.
    view.PrepareSQL(vodsql::Alter, &other, ';');
    EXPECT_EQ(view.GetAlterSQL(), "");
    other.SetWithCheck(false);
    view.PrepareSQL(vodsql::Alter, &other, ';');
    // Only the check option differs, yet the query is written out too, because ALTER VIEW restates
    // it.
    EXPECT_EQ(view.GetAlterSQL(),
              "ALTER VIEW \"V\" AS\r\nSELECT ID, Name FROM Companies\r\n"
              "WITHOUT CHECK OPTION");

    // An unchanged query keeps the columns and marks nothing.
    std::vector<TVODConfigObject*> columns;
    for (int32_t i = 0; i < view.Columns().Count(); ++i)
        columns.push_back(view.Columns().GetItem(i));
    view.Uncompile();
    // Cleared after Uncompile, so that a set flag below can come only from Compile.
    catalog.SetModified(false);
    view.Compile();
    EXPECT_FALSE(catalog.IsModified());
    ASSERT_EQ(view.Columns().Count(), static_cast<int32_t>(columns.size()));
    // Compares addresses, not names: compiling an unchanged query must keep the same column
    // objects, and equal new ones would fail.
    for (int32_t i = 0; i < view.Columns().Count(); ++i)
        EXPECT_EQ(view.Columns().GetItem(i), columns[i]) << i;
}

}  // namespace
}  // namespace comptest
