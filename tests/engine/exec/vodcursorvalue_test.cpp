// A query's row source on a stored table reads through the table's own
// column and index definitions while the query holds the table open: no
// change of the table's definition reaches it meanwhile, from this session
// or another, and a catalog that other sessions change around it leaves
// its answers as they were.

#include <memory>
#include <string>

#include "tests/engine/exec/query_fixture.h"

namespace cursorvalue_test {

using querytest::QueryFixture;
using querytest::ReadRows;
using querytest::TRows;
using sessiontest::ErrorOf;

constexpr int32_t kCompanies = 40;
constexpr char kLocked[] =
    "300 Cannot lock the table Companies in the schema Default for exclusive access";

class SourceDefinitionsTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Demo() {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, kCompanies);
        return demo;
    }
};

// While a query on Companies is open, its session and a second one can
// change neither the table's columns nor its indexes; another table made
// meanwhile changes the catalog, and the open query, run again, answers the
// same rows. Once it is closed the table changes and the next query shows
// the new column.
TEST_F(SourceDefinitionsTest, AnOpenQueryKeepsItsTablesDefinitionsAsTheyWere) {
    TVODLocalDatabaseManager& demo = Demo();
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    const std::string sql = "SELECT ID, Name, Status FROM Companies WHERE Status = 3 AND ID < 20";
    const TRows expected = {{"3", "Company 3", "3"},
                            {"7", "Company 7", "3"},
                            {"11", "Company 11", "3"},
                            {"15", "Company 15", "3"},
                            {"19", "Company 19", "3"}};

    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), expected);

    for (TVODLocalDatabaseManager* database : {&demo, &other}) {
        for (const char* change :
             {"ALTER TABLE Companies ADD COLUMN Extra INTEGER",
              "ALTER TABLE Companies DROP COLUMN Town", "CREATE INDEX Town ON Companies (Town)",
              "DROP INDEX Status FROM Companies"}) {
            SCOPED_TRACE(change);
            EXPECT_EQ(ErrorOf([&] { Run(*database, change); }), kLocked);
        }
    }
    Run(other, "CREATE TABLE Later (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Later"), (TRows{{"0"}}));

    cursor.reset();
    cursor.reset(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), expected);
    cursor.reset();
    statement.reset();

    Run(other, "ALTER TABLE Companies ADD COLUMN Extra INTEGER");
    Run(demo, "UPDATE Companies SET Extra = ID * 2 WHERE ID = 7");
    EXPECT_EQ(CopiedQuery(demo, "SELECT * FROM Companies WHERE ID = 7").at(0).back(), "14");
    EXPECT_EQ(Query(demo, sql), expected);
}

// A temporary table read by an open query is not dropped under it; the
// drop goes through once the query is closed.
TEST_F(SourceDefinitionsTest, AnOpenQueryKeepsItsTemporaryTable) {
    TVODLocalDatabaseManager& demo = Demo();
    Run(demo,
        "CREATE TEMPORARY TABLE Picked (ID INTEGER NOT NULL, Label VARCHAR(20), "
        "PRIMARY KEY (ID))");
    Run(demo, "INSERT INTO Picked (ID, Label) VALUES (1, 'one'), (2, 'two'), (3, 'three')");

    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT Label FROM Picked WHERE ID = 2"));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"two"}}));
    EXPECT_NE(ErrorOf([&] { Run(demo, "DROP TABLE Picked"); }), "no error");
    EXPECT_NE(ErrorOf([&] { Run(demo, "ALTER TABLE Picked ADD COLUMN Extra INTEGER"); }),
              "no error");
    cursor.reset(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"two"}}));
    cursor.reset();
    statement.reset();

    Run(demo, "DROP TABLE Picked");
    EXPECT_NE(ErrorOf([&] { Query(demo, "SELECT Label FROM Picked"); }), "no error");
}

}  // namespace cursorvalue_test
