// The names of a statement resolve each against its own FROM item: a
// wildcard expands every item's own columns, an unqualified column binds to
// the first item that has it (or fails as unknown), and a derived
// table made during the same validation does not confuse the items named
// before it. Between statements the next statement sees what another
// session or process changed: a new column, and a table replaced by a view
// of the same name and back.

#include <string>

#include "tests/engine/exec/query_fixture.h"

namespace statement_names_test {

using querytest::QueryFixture;
using querytest::TRows;
using sessiontest::ErrorOf;

class StatementNamesTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Demo() {
        TVODLocalDatabaseManager& demo = DemoSession();
        RunScript(demo,
                  "CREATE TABLE A (ID INTEGER NOT NULL, AOnly VARCHAR(5), PRIMARY KEY (ID))\n"
                  "CREATE TABLE B (ID INTEGER NOT NULL, BOnly INTEGER, Extra VARCHAR(5), "
                  "PRIMARY KEY (ID))");
        Run(demo, "INSERT INTO A (ID, AOnly) VALUES (1, 'a1'), (2, 'a2')");
        Run(demo, "INSERT INTO B (ID, BOnly, Extra) VALUES (10, 1, 'x'), (20, 2, 'y')");
        return demo;
    }
};

TEST_F(StatementNamesTest, EachNameResolvesAgainstItsOwnFromItem) {
    TVODLocalDatabaseManager& demo = Demo();
    struct TCase {
        const char* sql;
        TRows rows;
    };
    const TCase cases[] = {
        {"SELECT * FROM A, B WHERE BOnly = 2 ORDER BY A.ID",
         {{"1", "a1", "20", "2", "y"}, {"2", "a2", "20", "2", "y"}}},
        {"SELECT * FROM B, A WHERE AOnly = 'a2' ORDER BY B.ID",
         {{"10", "1", "x", "2", "a2"}, {"20", "2", "y", "2", "a2"}}},
        {"SELECT B.*, A.ID FROM A, B WHERE Extra = 'x' AND AOnly = 'a1'", {{"10", "1", "x", "1"}}},
        {"SELECT * FROM A x, A y WHERE x.ID = 1 AND y.ID = 2", {{"1", "a1", "2", "a2"}}},
        {"SELECT * FROM A, (SELECT BOnly, Extra FROM B) AS D WHERE BOnly = ID ORDER BY A.ID",
         {{"1", "a1", "1", "x"}, {"2", "a2", "2", "y"}}},
        {"SELECT * FROM (SELECT ID AS K FROM B) AS D, A WHERE AOnly = 'a1' ORDER BY K",
         {{"10", "1", "a1"}, {"20", "1", "a1"}}},
        // A name that two items hold binds to the first of them.
        {"SELECT * FROM A, B WHERE ID = 1 ORDER BY B.ID",
         {{"1", "a1", "10", "1", "x"}, {"1", "a1", "20", "2", "y"}}},
        {"SELECT * FROM B, A WHERE ID = 10 ORDER BY A.ID",
         {{"10", "1", "x", "1", "a1"}, {"10", "1", "x", "2", "a2"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Query(demo, c.sql), c.rows);
        EXPECT_EQ(CopiedQuery(demo, c.sql), c.rows);
    }
    EXPECT_EQ(ErrorOf([&] { Query(demo, "SELECT * FROM A WHERE BOnly = 1"); }),
              "700 An error was found in the statement at line 1 and column 23 (The column "
              "BOnly does not exist in the table A)");
}

// Another session changes the table between two statements of this one:
// each next statement reads the catalog as it now is, for a table replaced
// by a view of the same name and back; a forked process's change too.
TEST_F(StatementNamesTest, TheNextStatementSeesAnotherSessionsChangeOfTheName) {
    TVODLocalDatabaseManager& demo = Demo();
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    const std::string sql = "SELECT * FROM T WHERE ID = 1";
    Run(other, "CREATE TABLE T (ID INTEGER NOT NULL, V INTEGER, PRIMARY KEY (ID))");
    Run(other, "INSERT INTO T (ID, V) VALUES (1, 5)");
    EXPECT_EQ(Query(demo, sql), (TRows{{"1", "5"}}));

    Run(other, "ALTER TABLE T ADD COLUMN W INTEGER");
    EXPECT_EQ(Query(demo, sql), (TRows{{"1", "5", "NULL"}}));

    Run(other, "DROP TABLE T");
    Run(other, "CREATE VIEW T AS SELECT ID, AOnly, ID * 3 AS Tripled FROM A");
    EXPECT_EQ(Query(demo, sql), (TRows{{"1", "a1", "3"}}));
    EXPECT_EQ(CopiedQuery(demo, sql), (TRows{{"1", "a1", "3"}}));

    Run(other, "DROP VIEW T");
    Run(other, "CREATE VIEW T AS SELECT ID, Extra FROM B");
    EXPECT_EQ(Query(demo, "SELECT * FROM T WHERE ID = 20"), (TRows{{"20", "y"}}));

    Run(other, "DROP VIEW T");
    Run(other, "CREATE TABLE T (ID INTEGER NOT NULL, Z VARCHAR(3), PRIMARY KEY (ID))");
    Run(other, "INSERT INTO T (ID, Z) VALUES (1, 'z')");
    EXPECT_EQ(Query(demo, sql), (TRows{{"1", "z"}}));

    InChildProcess([](TVODLocalDatabaseManager& child) {
        Run(child, "ALTER TABLE T ADD COLUMN Q INTEGER");
        Run(child, "UPDATE T SET Q = 9");
    });
    EXPECT_EQ(Query(demo, sql), (TRows{{"1", "z", "9"}}));
}

// Each select item is named after its column, numbered past the names the
// items before it took: a wildcard's columns of one table keep their own
// names among themselves, and are numbered against the other items, the
// same table expanded twice, and a column renamed before them.
TEST_F(StatementNamesTest, WildcardColumnsAreNamedAgainstTheOtherItems) {
    TVODLocalDatabaseManager& demo = Demo();
    Run(demo, "CREATE TABLE C (K INTEGER, K1 INTEGER, k2 INTEGER)");
    // A result copied into a table has columns named as its items.
    auto names = [&](const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        std::string text;
        TVODCursorColumns& columns = cursor->CursorColumns();
        for (int32_t i = 0; i < columns.Count(); ++i)
            text += (i ? "," : "") + columns.GetItem(i)->Name();
        return text;
    };
    struct TCase {
        const char* sql;
        const char* names;
    };
    const TCase cases[] = {
        {"SELECT * FROM C", "K,K1,k2"},
        {"SELECT *, ID FROM A", "ID,AOnly,ID1"},
        {"SELECT A.*, B.* FROM A, B", "ID,AOnly,ID1,BOnly,Extra"},
        {"SELECT *, * FROM A", "ID,AOnly,ID1,AOnly1"},
        {"SELECT A.*, A.* FROM A", "ID,AOnly,ID1,AOnly1"},
        {"SELECT ID AS AOnly, * FROM A", "AOnly,ID,AOnly1"},
        {"SELECT K, * FROM C", "K,K1,K11,k2"},
        {"SELECT k2 AS K1, * FROM C", "K1,K,K11,k2"},
        {"SELECT * FROM C, C AS D", "K,K1,k2,K3,K11,k21"},
        {"SELECT AOnly AS __RowID, * FROM A", "__RowID1,ID,AOnly"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(names(c.sql), c.names) << c.sql;
}

}  // namespace statement_names_test
