// Views follow the tables they read: after ALTER TABLE a view shows the new
// column types (also to a session that had the view open before), and after
// RENAME TABLE the view's query names the table by its new name, in its
// FROM clause and where it qualifies a column, also once the database is
// opened again.

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class ViewsOverTablesTest : public DemoComponentsTest {
protected:
    // The size and type of each field of SELECT * FROM View, as "size/type".
    static Strings FieldShapes(const std::string& view) {
        auto query = DemoQuery("SELECT * FROM " + view);
        query->Open();
        Strings shapes;
        for (int32_t i = 0; i < query->FieldCount(); ++i) {
            TField* field = query->Fields()->Fields(i);
            shapes.push_back(field->FieldName() + "/" + std::to_string(field->Size()) + "/" +
                             std::to_string(static_cast<int>(field->DataType())));
        }
        return shapes;
    }
};

TEST_F(ViewsOverTablesTest, AlteredColumnsReachTheViewsThatReadThem) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("CREATE VIEW V AS SELECT ID, Name, Town FROM Companies WHERE ID > 1");
    db.Execute("CREATE VIEW G AS SELECT Name, COUNT(*) AS N FROM Companies GROUP BY Name");
    db.Execute("CREATE VIEW VV AS SELECT Name FROM V");
    db.Execute("CREATE VIEW Other AS SELECT ID FROM Sites");
    const Strings before = FieldShapes("V");
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[1].substr(0, 8), "Name/40/") << before[1];
    EXPECT_EQ(FieldShapes("G")[0].substr(0, 8), "Name/40/");
    EXPECT_EQ(FieldShapes("VV")[0].substr(0, 8), "Name/40/");
    EXPECT_EQ(QueryRows("SELECT * FROM Other"), Strings{});

    // A second session has the view open and a query on it prepared.
    NewSession("S2");
    TVODDatabase& other = NewDatabase("DB2", "Demo", "S2");
    other.Open();
    auto open = std::make_unique<TVODQuery>(nullptr);
    open->SetSessionName("S2");
    open->SetDatabaseName("DB2");
    open->SQL().SetText("SELECT * FROM V");
    open->Prepare();
    TVODQuery& prepared = Keep(std::move(open));

    // The open query holds the view, so the table is shared: the ALTER
    // waits for it.
    EXPECT_NE(
        ErrorOf([&] { db.Execute("ALTER TABLE Companies ALTER COLUMN Name AS VARCHAR(80)"); }),
        "no error");
    prepared.Close();
    prepared.UnPrepare();

    db.Execute("ALTER TABLE Companies ALTER COLUMN Name AS VARCHAR(80)");
    EXPECT_EQ(FieldShapes("V")[1].substr(0, 8), "Name/80/");
    EXPECT_EQ(FieldShapes("G")[0].substr(0, 8), "Name/80/");
    EXPECT_EQ(FieldShapes("VV")[0].substr(0, 8), "Name/80/");
    EXPECT_EQ(SortedQueryRows("SELECT * FROM V"),
              (Strings{"2|Company 2|Town 2", "3|Company 3|Town 3"}));
    EXPECT_EQ(SortedQueryRows("SELECT Origin, \"Length\" FROM Information.ViewColumns "
                              "WHERE ViewName = 'V' AND Name = 'Name'"),
              Strings{"Companies.Name|80"});

    // A type change, seen by the other session's next query on the view.
    db.Execute("ALTER TABLE Companies ALTER COLUMN Town AS VARCHAR(10)");
    const Strings changed = FieldShapes("V");
    EXPECT_EQ(changed[2].substr(0, 8), "Town/10/") << changed[2];
    auto fresh = std::make_unique<TVODQuery>(nullptr);
    fresh->SetSessionName("S2");
    fresh->SetDatabaseName("DB2");
    fresh->SQL().SetText("SELECT * FROM V");
    fresh->Open();
    EXPECT_EQ(fresh->FieldCount(), 3);
    EXPECT_EQ(fresh->Fields()->Fields(2)->Size(), 10);
    EXPECT_EQ(Column(*fresh, "Town"), (Strings{"Town 2", "Town 3"}));
    fresh->Close();
    // The query the other session prepared before the change, opened again.
    prepared.Open();
    EXPECT_EQ(prepared.Fields()->Fields(2)->Size(), 10);
    EXPECT_EQ(Column(prepared, "Town"), (Strings{"Town 2", "Town 3"}));
    prepared.Close();

    // Dropping a column a view reads leaves the view failing when used, and
    // views over other tables untouched.
    db.Execute("ALTER TABLE Companies DROP COLUMN Town");
    const std::string error = ErrorOf([&] { QueryRows("SELECT * FROM V"); });
    EXPECT_EQ(error.substr(0, 13), "EVODError 700") << error;
    EXPECT_EQ(ErrorOf([&] { QueryRows("SELECT * FROM VV"); }).substr(0, 13), "EVODError 700");
    EXPECT_EQ(QueryRows("SELECT * FROM Other"), Strings{});
}

TEST_F(ViewsOverTablesTest, RenamedTablesAreRenamedInTheViewsThatReadThem) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 1");
    db.Execute("CREATE VIEW VV AS SELECT ID FROM V");
    db.Execute("CREATE VIEW Other AS SELECT ID FROM Sites");
    // Columns qualified by the table's name, quoted, spaced, in a join with
    // an alias of the same table, and in a sub-query of its own.
    db.Execute(
        "CREATE VIEW Q AS SELECT Companies.ID, C2.Name FROM Companies INNER JOIN Companies C2 "
        "ON C2.ID = \"Companies\" . ID WHERE Companies.ID > (SELECT MIN(Companies.ID) FROM "
        "Companies)");
    // Qualified columns in GROUP BY stand for the select item's column.
    db.Execute(
        "CREATE VIEW G AS SELECT Companies.Name, COUNT(*) AS N FROM Companies GROUP BY "
        "Companies.Name HAVING MAX(Companies.ID) > 1");
    EXPECT_EQ(SortedQueryRows("SELECT * FROM V"), (Strings{"2|Company 2", "3|Company 3"}));
    EXPECT_EQ(SortedQueryRows("SELECT * FROM Q"), (Strings{"2|Company 2", "3|Company 3"}));
    const Strings grouped = {"Company 2|1", "Company 3|1"};
    EXPECT_EQ(SortedQueryRows("SELECT * FROM G"), grouped);

    db.Execute("RENAME TABLE Companies TO Firms");
    const Strings renamed = {
        "CREATE VIEW \"V\" AS\r\nSELECT ID, Name FROM Firms WHERE ID > 1\r\nVERSION 1.00"};
    const Strings renamedQ = {
        "CREATE VIEW \"Q\" AS\r\nSELECT Firms.ID, C2.Name FROM Firms INNER JOIN Firms C2 ON C2.ID "
        "= \"Firms\" . ID WHERE Firms.ID > (SELECT MIN(Firms.ID) FROM Firms)\r\nVERSION 1.00"};
    EXPECT_EQ(SortedQueryRows("SELECT CreateSQL FROM Information.Views WHERE Name = 'V'"), renamed);
    EXPECT_EQ(SortedQueryRows("SELECT CreateSQL FROM Information.Views WHERE Name = 'Q'"),
              renamedQ);
    EXPECT_EQ(
        SortedQueryRows("SELECT CreateSQL FROM Information.Views WHERE Name = 'G'"),
        Strings{"CREATE VIEW \"G\" AS\r\nSELECT Firms.Name, COUNT(*) AS N FROM Firms GROUP BY "
                "Firms.Name HAVING MAX(Firms.ID) > 1\r\nVERSION 1.00"});
    EXPECT_EQ(SortedQueryRows("SELECT * FROM V"), (Strings{"2|Company 2", "3|Company 3"}));
    EXPECT_EQ(SortedQueryRows("SELECT * FROM Q"), (Strings{"2|Company 2", "3|Company 3"}));
    EXPECT_EQ(SortedQueryRows("SELECT * FROM G"), grouped);
    EXPECT_EQ(SortedQueryRows("SELECT * FROM VV"), (Strings{"2", "3"}));
    EXPECT_EQ(SortedQueryRows("SELECT Origin FROM Information.ViewColumns WHERE ViewName = 'V'"),
              (Strings{"Firms.ID", "Firms.Name"}));
    EXPECT_EQ(QueryRows("SELECT * FROM Other"), Strings{});

    // Every session closed and the database opened again.
    dataSets.clear();
    databases.clear();
    sessions.clear();
    NewSession();
    NewDatabase("DB", "Demo");
    EXPECT_EQ(SortedQueryRows("SELECT CreateSQL FROM Information.Views WHERE Name = 'V'"), renamed);
    EXPECT_EQ(SortedQueryRows("SELECT CreateSQL FROM Information.Views WHERE Name = 'Q'"),
              renamedQ);
    EXPECT_EQ(SortedQueryRows("SELECT * FROM V"), (Strings{"2|Company 2", "3|Company 3"}));
    EXPECT_EQ(SortedQueryRows("SELECT * FROM VV"), (Strings{"2", "3"}));
    EXPECT_EQ(SortedQueryRows("SELECT * FROM Q"), (Strings{"2|Company 2", "3|Company 3"}));
    EXPECT_EQ(SortedQueryRows("SELECT * FROM G"), grouped);
}

}  // namespace
}  // namespace comptest
