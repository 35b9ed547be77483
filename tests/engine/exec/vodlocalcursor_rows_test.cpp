// Rows read through a cursor's current row: the row is copied from its
// navigator's row image and its BLOBs are followed from there, statement
// after statement of other shapes (other columns, types, NULLs, BLOBs and
// computed columns), and after another session or process changed the
// table in between.

#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace localcursor_rows_test {
namespace {

using querytest::TRows;

class LocalCursorRowsTest : public querytest::QueryFixture {};

// One session runs statements of other shapes one after another; each
// answers its own row, with none of another statement's values, NULL flags
// or BLOB contents.
TEST_F(LocalCursorRowsTest, StatementsOfOtherShapesEachAnswerTheirOwnRow) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "INSERT INTO Companies (ID, Name, Status, Amount, Founded, Town, Notes) VALUES "
        "(1, 'One', 1, 10.5, DATE '2001-02-03', 'Here', 'note of one'), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL), "
        "(3, 'Three', 3, 30, DATE '2003-04-05', 'There', '')");
    Run(demo,
        "CREATE TABLE W (K INTEGER NOT NULL, B BLOB, D INTEGER COMPUTED ALWAYS AS K * 2, "
        "C VARCHAR(5), PRIMARY KEY (K))");
    Run(demo, "INSERT INTO W (K, B, C) VALUES (1, NULL, 'a'), (2, X'0102', NULL)");
    struct Case {
        const char* sql;
        TRows rows;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM Companies WHERE ID = 1",
         {{"1", "One", "1", "10.5", "2001-02-03", "Here", "note of one"}}},
        {"SELECT * FROM Companies WHERE ID = 2",
         {{"2", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}}},
        {"SELECT * FROM W WHERE K = 2", {{"2", "0102", "4", "NULL"}}},
        {"SELECT Notes, ID FROM Companies WHERE ID = 3", {{"", "3"}}},
        {"SELECT * FROM W WHERE K = 1", {{"1", "NULL", "2", "a"}}},
        {"SELECT * FROM Companies WHERE ID = 1",
         {{"1", "One", "1", "10.5", "2001-02-03", "Here", "note of one"}}},
        {"SELECT K, D FROM W", {{"1", "2"}, {"2", "4"}}},
        {"SELECT ID, Notes FROM Companies", {{"1", "note of one"}, {"2", "NULL"}, {"3", ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(demo, c.sql), c.rows) << c.sql;
}

// A table altered by a second session, and its row changed by a forked
// process, between two statements of one session: the next statement reads
// the new layout and the new values, BLOB contents among them.
TEST_F(LocalCursorRowsTest, RowsChangedOrAlteredElsewhereShowInTheNextStatement) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE TABLE A (K INTEGER NOT NULL, N CLOB, V INTEGER, PRIMARY KEY (K))");
    Run(demo, "INSERT INTO A (K, N, V) VALUES (1, 'first note', 10), (2, NULL, 20)");
    EXPECT_EQ(Query(demo, "SELECT * FROM A WHERE K = 1"), (TRows{{"1", "first note", "10"}}));

    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    Run(other, "ALTER TABLE A ADD COLUMN S VARCHAR(8)");
    Run(other, "ALTER TABLE A DROP COLUMN V");
    Run(other, "UPDATE A SET S = 'x' WHERE K = 2");
    EXPECT_EQ(Query(demo, "SELECT * FROM A WHERE K = 1"), (TRows{{"1", "first note", "NULL"}}));
    EXPECT_EQ(Query(demo, "SELECT * FROM A WHERE K = 2"), (TRows{{"2", "NULL", "x"}}));

    InChildProcess([](TVODLocalDatabaseManager& child) {
        Run(child, "UPDATE A SET N = 'note from elsewhere', S = 'y' WHERE K = 2");
        Run(child, "ALTER TABLE A ADD COLUMN M SMALLINT");
        Run(child, "UPDATE A SET M = 7, N = NULL WHERE K = 1");
    });
    EXPECT_EQ(Query(demo, "SELECT * FROM A WHERE K = 2"),
              (TRows{{"2", "note from elsewhere", "y", "NULL"}}));
    EXPECT_EQ(Query(demo, "SELECT * FROM A WHERE K = 1"), (TRows{{"1", "NULL", "NULL", "7"}}));
    EXPECT_EQ(Query(demo, "SELECT K, N FROM A"),
              (TRows{{"1", "NULL"}, {"2", "note from elsewhere"}}));
}

}  // namespace
}  // namespace localcursor_rows_test
