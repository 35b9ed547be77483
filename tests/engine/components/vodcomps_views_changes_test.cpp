// Changing rows through a view, through a real session: an updatable view
// writes its base table at once, WITH CHECK OPTION keeps rows inside the
// view, a read-only view changes nothing, and views nest six deep at most.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

// Runs view statements against a demo database whose Companies rows are numbered from 1, then
// reads the base table back to see what each change did. Changes go in by three paths: SQL text, a
// table component opened on the view's name, and a sensitive query. Each test builds its own
// database and states the row count, and the expected IDs follow from that count. Steps within a
// test build on the rows left by earlier steps, so their order matters.
class ViewChangesTest : public DemoComponentsTest {
protected:
    // Rows come back sorted as text with fields joined by '|', so an expected list follows text
    // order, not the order of the table.
    static Strings Rows(const std::string& sql) { return SortedQueryRows(sql); }
};

TEST_F(ViewChangesTest, ChangesThroughAnUpdatableViewReachTheBaseTable) {
    TVODDatabase& db = DemoDatabase(20);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 10");
    db.Execute("INSERT INTO V (ID, Name) VALUES (30, 'Thirty')");
    EXPECT_EQ(Rows("SELECT Name FROM Companies WHERE ID = 30"), Strings{"Thirty"});
    // Only the view's rows change.
    db.Execute("UPDATE V SET Name = 'Changed'");
    // V starts with the ten rows 11 to 20, and the inserted row 30 makes eleven.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies WHERE Name = 'Changed'"), Strings{"11"});
    EXPECT_EQ(Rows("SELECT Name FROM Companies WHERE ID = 10"), Strings{"Company 10"});
    db.Execute("DELETE FROM V WHERE ID = 12");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies WHERE ID = 12"), Strings{"0"});
    db.Execute("DELETE FROM V");
    // Emptying V removes what is left above 10, so the base table keeps exactly rows 1 to 10.
    EXPECT_EQ(Rows("SELECT MIN(ID), MAX(ID), COUNT(*) FROM Companies"), (Strings{"1|10|10"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM V"), Strings{"0"});

    // A view that leaves columns out and puts them in another order: each
    // column reaches its own base column.
    db.Execute("CREATE VIEW N AS SELECT Town, Name FROM Companies WHERE ID IN (1, 2)");
    // Town is both tested and assigned here: the row must be picked by its old value 'Town 2'
    // before 'Here' replaces it.
    db.Execute("UPDATE N SET Name = 'Renamed', Town = 'Here' WHERE Town = 'Town 2'");
    EXPECT_EQ(Rows("SELECT ID, Name, Town FROM Companies WHERE ID < 4"),
              (Strings{"1|Company 1|Town 1", "2|Renamed|Here", "3|Company 3|Town 3"}));
    EXPECT_EQ(Rows("SELECT * FROM N"), (Strings{"Here|Renamed", "Town 1|Company 1"}));
    EXPECT_EQ(Rows("SELECT N.Name FROM N WHERE N.Town = 'Here'"), Strings{"Renamed"});

    // Without the check option a row outside the view goes into the table.
    db.Execute("INSERT INTO V (ID, Name) VALUES (40, 'Outside'), (0, 'Also outside')");
    // The pattern is in lower case and must also match 'Outside', so both rows are found only if
    // LIKE ignores case.
    EXPECT_EQ(Rows("SELECT ID FROM Companies WHERE Name LIKE '%outside'"), (Strings{"0", "40"}));
}

TEST_F(ViewChangesTest, CheckOptionRefusesRowsOutsideTheView) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 10 WITH CHECK OPTION");
    const std::string refused =
        "EVODError 1009 The cursor is constrained and this row violates the current cursor "
        "constraint condition(s)";
    EXPECT_EQ(ErrorOf([&] { db.Execute("INSERT INTO V (ID, Name) VALUES (5, 'Five')"); }), refused);
    // A statement's rows go in together or not at all.
    EXPECT_EQ(
        ErrorOf([&] { db.Execute("INSERT INTO V (ID, Name) VALUES (15, 'Fifteen'), (6, 'Six')"); }),
        refused);
    // Row 15 satisfies the view and row 6 does not; had the first been kept, 15 would show up
    // here.
    EXPECT_EQ(Rows("SELECT ID FROM Companies"), (Strings{"1", "2", "3"}));
    db.Execute("INSERT INTO V (ID, Name) VALUES (15, 'Fifteen')");
    // The one row in V has ID 15; moving it to 7 would take it out of the view, so an update is
    // checked on its new values.
    EXPECT_EQ(ErrorOf([&] { db.Execute("UPDATE V SET ID = 7"); }), refused);
    EXPECT_EQ(Rows("SELECT * FROM V"), Strings{"15|Fifteen"});
}

TEST_F(ViewChangesTest, ReadOnlyViewsChangeNothing) {
    TVODDatabase& db = DemoDatabase(6);
    db.Execute("CREATE VIEW G AS SELECT Status, COUNT(*) AS N FROM Companies GROUP BY Status");
    db.Execute(
        "CREATE VIEW J AS SELECT C.ID, C.Name FROM Companies C JOIN Companies D ON D.ID = C.ID");
    // The INSERT gives two values for G's two columns, so it is refused for the view's kind and
    // not for a wrong value count.
    for (const char* change : {"INSERT INTO G VALUES (5, 5)", "UPDATE G SET N = 1", "DELETE FROM G",
                               "UPDATE J SET Name = 'x'", "DELETE FROM J"}) {
        const std::string error = ErrorOf([&] { db.Execute(change); });
        EXPECT_NE(error.find("read-only"), std::string::npos) << change << ": " << error;
    }
    // Had the UPDATE through J reached every company, the smallest name would be 'x'.
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(Name) FROM Companies"), (Strings{"6|Company 1"}));
}

TEST_F(ViewChangesTest, TableComponentOnAViewEditsTheBaseTable) {
    TVODDatabase& db = DemoDatabase(12);
    db.Execute("CREATE VIEW V AS SELECT Name, ID FROM Companies WHERE ID > 10 WITH CHECK OPTION");
    auto table = OpenDemoTable("V");
    EXPECT_EQ(table->FieldCount(), 2);
    // Fields follow the view's select list, which puts Name before ID.
    EXPECT_EQ(table->Fields()->Fields(0)->FieldName(), "Name");
    EXPECT_EQ(Column(*table, "ID"), (Strings{"11", "12"}));
    table->First();
    table->Edit();
    table->FieldByName("Name")->SetAsString("Edited");
    table->Post();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(20);
    table->FieldByName("Name")->SetAsString("Added");
    table->Post();
    // The last row is the one just added, ID 20. Deleting it leaves 11 and 12, which the next
    // check relies on.
    table->Last();
    table->Delete();
    EXPECT_EQ(Rows("SELECT ID, Name FROM Companies WHERE ID > 10"),
              (Strings{"11|Edited", "12|Company 12"}));
    // A view another session makes opens here too.
    NewSession("S2");
    // The first session opened its database before Late existed, so it has to pick up the other
    // session's catalog change to open the view by name.
    NewDatabase("DB2", "Demo", "S2").Execute("CREATE VIEW Late AS SELECT ID FROM Companies");
    EXPECT_EQ(Column(*OpenDemoTable("Late"), "ID").size(), 12u);
    // The check option holds for the component too.
    table->Append();
    table->FieldByName("ID")->SetAsInteger(5);
    EXPECT_NE(ErrorOf([&] { table->Post(); }).find("1009"), std::string::npos);
    // The refused Post leaves the appended row pending; Cancel drops it before the table is
    // refreshed below.
    table->Cancel();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Companies"), Strings{"12"});
    // A row another statement adds shows on the next read.
    db.Execute("INSERT INTO Companies (ID, Name) VALUES (15, 'Later')");
    table->Refresh();
    // These names are in row order, IDs 11, 12 and 15, not sorted as Rows would give them.
    EXPECT_EQ(Column(*table, "Name"), (Strings{"Edited", "Company 12", "Later"}));
}

TEST_F(ViewChangesTest, ASensitiveQueryOnViewsOverViewsIsLive) {
    TVODDatabase& db = DemoDatabase(12);
    db.Execute("CREATE VIEW V AS SELECT ID, Name FROM Companies WHERE ID > 10");
    db.Execute("CREATE VIEW V2 AS SELECT ID, Name FROM V WHERE ID < 12");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'V2'"), Strings{"True"});
    auto query = DemoQuery("SELECT * FROM V2");
    // Asked for before Open; whether a live result was really granted is tested on the statement
    // below.
    query->SetRequestSensitive(true);
    query->Open();
    EXPECT_TRUE(query->StatementManager()->IsSensitive());
    EXPECT_EQ(Column(*query, "ID"), Strings{"11"});
    query->First();
    query->Edit();
    query->FieldByName("Name")->SetAsString("Live");
    query->Post();
    EXPECT_EQ(Rows("SELECT Name FROM Companies WHERE ID = 11"), Strings{"Live"});
    db.Execute("UPDATE Companies SET ID = 30 WHERE ID = 11");
    query->Refresh();
    // ID 30 still satisfies V but fails V2's ID < 12, so the live result is now empty.
    EXPECT_EQ(Column(*query, "ID"), Strings{});
    // A change through the outer view reaches the base table too.
    db.Execute("UPDATE V2 SET Name = 'None'");
    db.Execute("INSERT INTO V2 (ID, Name) VALUES (11, 'Again')");
    EXPECT_EQ(Rows("SELECT ID, Name FROM Companies WHERE ID > 10"),
              (Strings{"11|Again", "12|Company 12", "30|Live"}));
}

TEST_F(ViewChangesTest, ViewsNestSixLevelsDeep) {
    TVODDatabase& db = DemoDatabase(8);
    db.Execute("CREATE VIEW V1 AS SELECT ID, Name FROM Companies WHERE ID > 1");
    // Each level adds ID > level, so V6 keeps IDs above 6: of eight companies, 7 and 8. Creating
    // V7 succeeds too; the depth limit is met only when the view is read or opened.
    for (int level = 2; level <= 7; ++level)
        db.Execute("CREATE VIEW V" + std::to_string(level) + " AS SELECT ID, Name FROM V" +
                   std::to_string(level - 1) + " WHERE ID > " + std::to_string(level));
    EXPECT_EQ(Rows("SELECT * FROM V6"), (Strings{"7|Company 7", "8|Company 8"}));
    EXPECT_EQ(Rows("SELECT ID FROM V3"), (Strings{"4", "5", "6", "7", "8"}));
    EXPECT_EQ(ErrorOf([&] { Rows("SELECT * FROM V7"); }),
              "EVODError 902 An error occurred with the view V7 (Views cannot be nested more "
              "than 6 levels deep)");
    EXPECT_EQ(ErrorOf([&] { OpenDemoTable("V7"); }),
              "EVODError 902 An error occurred with the view V7 (Views cannot be nested more "
              "than 6 levels deep)");
    // A view reading the seventh level fails the same way.
    db.Execute("CREATE VIEW V8 AS SELECT ID FROM V7");
    EXPECT_NE(ErrorOf([&] { Rows("SELECT * FROM V8"); }).find("Views cannot be nested"),
              std::string::npos);
}

}  // namespace
}  // namespace comptest
