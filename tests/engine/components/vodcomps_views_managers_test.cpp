// Views opened by name through their view managers: a view that is not
// updatable opens read-only over its query's result, and an updatable view
// with expression or renamed columns is read and changed live on its base
// table, by SQL and by a table component.

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class ViewManagersTest : public DemoComponentsTest {
protected:
    static Strings Rows(const std::string& sql) { return SortedQueryRows(sql); }
    static TVODLocalDatabaseManager& Engine(TVODDatabase& db) {
        return dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    }
};

TEST_F(ViewManagersTest, AGroupedViewOpensReadOnlyOverItsResult) {
    TVODDatabase& db = DemoDatabase(20);
    db.Execute("CREATE VIEW G AS SELECT Status, COUNT(*) AS N FROM Companies GROUP BY Status");
    auto table = OpenDemoTable("G");
    EXPECT_FALSE(table->CanModify());
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(Column(*table, "N"), (Strings{"6", "7", "7"}));
    EXPECT_EQ(Column(*table, "Status"), (Strings{"0", "1", "2"}));

    // The engine's cursor refuses every change itself.
    std::unique_ptr<TVODCursor> cursor(Engine(db).OpenTable("", "G", false, false));
    EXPECT_EQ(cursor->GetRowCount(), 3);
    cursor->First();
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->GetCurrentRow(*row, false);
    const std::string readOnly =
        "other VadorirOR Error #1000 An error occurred with the cursor G (An attempt was made to "
        "update a "
        "read-only cursor)";
    for (auto change : {&TVODCursor::InsertRow, &TVODCursor::UpdateRow, &TVODCursor::DeleteRow})
        EXPECT_EQ(ErrorOf([&] { ((*cursor).*change)(*row); }), readOnly);
    cursor.reset();
    EXPECT_EQ(Rows("SELECT COUNT(*), SUM(Status) FROM Companies"), (Strings{"20|21"}));

    // The result follows the table it reads.
    db.Execute("DELETE FROM Companies WHERE Status = 0");
    table->Refresh();
    EXPECT_EQ(Column(*table, "N"), (Strings{"7", "7"}));
    EXPECT_EQ(table->RecordCount(), 2);
    // A joined view alike.
    db.Execute(
        "CREATE VIEW J AS SELECT C.ID, S.Town FROM Companies C JOIN Sites S ON S.CompanyID = C.ID");
    db.Execute("INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 1, 'A'), (2, 2, 'B')");
    auto joined = OpenDemoTable("J");
    EXPECT_FALSE(joined->CanModify());
    EXPECT_EQ(Column(*joined, "Town"), (Strings{"A", "B"}));
}

// The base table of the issue's fixture: two columns besides "__RowID".
TEST_F(ViewManagersTest, AnExpressionColumnIsComputedAndTheViewStaysUpdatable) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE Firms (ID INTEGER PRIMARY KEY, Name VARCHAR(40))");
    for (int i = 1; i <= 20; ++i)
        db.Execute("INSERT INTO Firms VALUES (" + std::to_string(i) + ", 'F" + std::to_string(i) +
                   "')");
    db.Execute("CREATE VIEW W AS SELECT ID, ID * 2 AS D FROM Firms");
    TVODCatalog& catalog = Engine(db).Catalog();
    auto& view = *static_cast<TVODView*>(catalog.DefaultSchema().Views().FindByName("W", true));
    view.Compile();
    EXPECT_TRUE(view.Updateable());
    EXPECT_EQ(static_cast<TVODColumn*>(view.Columns().FindByName("D", true))->ExprColumnNo(), 3);

    EXPECT_EQ(Rows("SELECT D FROM W WHERE ID IN (1, 7)"), (Strings{"14", "2"}));
    // A condition on the expression column, in SELECT and in a change.
    EXPECT_EQ(Rows("SELECT ID FROM W WHERE D > 36"), (Strings{"19", "20"}));
    db.Execute("UPDATE W SET ID = 100 WHERE D = 2");
    db.Execute("DELETE FROM W WHERE D BETWEEN 5 AND 8");
    db.Execute("INSERT INTO W (ID) VALUES (50)");
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(ID), MAX(ID) FROM Firms"), (Strings{"19|2|100"}));
    EXPECT_EQ(Rows("SELECT D FROM W WHERE ID IN (50, 100)"), (Strings{"100", "200"}));

    // The table component shows and edits the view's rows live.
    auto table = OpenDemoTable("W");
    EXPECT_TRUE(table->CanModify());
    EXPECT_EQ(table->RecordCount(), 19);
    table->First();
    EXPECT_EQ(table->FieldByName("ID")->AsString(), "2");
    EXPECT_EQ(table->FieldByName("D")->AsString(), "4");
    table->Edit();
    table->FieldByName("ID")->SetAsInteger(60);
    table->Post();
    EXPECT_EQ(Rows("SELECT Name FROM Firms WHERE ID = 60"), Strings{"F2"});
    table->Refresh();
    EXPECT_EQ(table->Lookup("ID", 60, "D").AsString(), "120");
    table->Last();
    table->Delete();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Firms"), Strings{"18"});
    // A filter on the view's cursor tests the computed value.
    table->SetFilter("D < 14");
    table->SetFiltered(true);
    EXPECT_EQ(Column(*table, "ID"), (Strings{"5", "6"}));
}

TEST_F(ViewManagersTest, RenamedColumnsAndViewsOverExpressionViews) {
    TVODDatabase& db = DemoDatabase(6);
    db.Execute("CREATE VIEW R AS SELECT ID AS K, Name AS Title FROM Companies WHERE ID < 5");
    EXPECT_EQ(Rows("SELECT Updateable FROM Information.Views WHERE Name = 'R'"), Strings{"True"});
    db.Execute("UPDATE R SET Title = 'Renamed' WHERE K = 2");
    EXPECT_EQ(Rows("SELECT ID FROM Companies WHERE Name = 'Renamed'"), Strings{"2"});
    auto table = OpenDemoTable("R");
    EXPECT_EQ(Column(*table, "K"), (Strings{"1", "2", "3", "4"}));
    table->First();
    table->Edit();
    table->FieldByName("Title")->SetAsString("First");
    table->Post();
    EXPECT_EQ(Rows("SELECT Name FROM Companies WHERE ID = 1"), Strings{"First"});

    // A view over a view with an expression column adds its own.
    db.Execute("CREATE VIEW W AS SELECT ID, Name, ID * 2 AS D FROM Companies");
    db.Execute("CREATE VIEW W2 AS SELECT ID, D, D + 1 AS E FROM W WHERE D > 6");
    EXPECT_EQ(Rows("SELECT * FROM W2"), (Strings{"4|8|9", "5|10|11", "6|12|13"}));
    EXPECT_EQ(Rows("SELECT ID FROM W2 WHERE E = 11"), Strings{"5"});
    auto nested = OpenDemoTable("W2");
    EXPECT_EQ(Column(*nested, "E"), (Strings{"9", "11", "13"}));
    db.Execute("UPDATE W2 SET ID = 7 WHERE ID = 6");
    EXPECT_EQ(Rows("SELECT ID FROM Companies WHERE ID > 5"), Strings{"7"});
}

// A cursor reading through a view holds its manager, which must outlive it.
TEST_F(ViewManagersTest, AViewInUseIsNotDropped) {
    TVODDatabase& db = DemoDatabase(5);
    db.Execute("CREATE VIEW G AS SELECT Status, COUNT(*) AS N FROM Companies GROUP BY Status");
    db.Execute("CREATE VIEW W AS SELECT ID, ID * 2 AS D FROM Companies");
    for (const char* name : {"G", "W"}) {
        auto table = OpenDemoTable(name);
        const std::string refused = ErrorOf([&] { db.Execute(std::string("DROP VIEW ") + name); });
        EXPECT_EQ(refused.substr(0, 13), "EVODError 300") << refused;
        EXPECT_EQ(table->RecordCount(), std::string(name) == "G" ? 3 : 5);
        table.reset();
        db.Execute(std::string("DROP VIEW ") + name);
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Information.Views"), Strings{"0"});
}

}  // namespace
}  // namespace comptest
