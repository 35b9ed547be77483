// A session keeps the result table of a query of one row at most when the
// query is done with it, emptied, and the next such query of the same
// layout takes it back: what each query answers must be its own, whatever
// the query before it left.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/storage/vodspillfilemgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

class KeptResultTest : public QueryFixture {
protected:
    // The visible columns of a cursor: name, type, length and scale.
    static std::vector<std::string> Layout(TVODCursor& cursor) {
        std::vector<std::string> layout;
        TVODColumns& columns = cursor.Columns();
        for (int32_t position : VisibleColumnPositions(cursor)) {
            const TVODColumn& column = *columns.GetColumn(position);
            layout.push_back(column.GetName() + ":" + std::to_string(column.GetDataType()) + ":" +
                             std::to_string(column.GetLength()) + ":" +
                             std::to_string(column.GetScale()));
        }
        return layout;
    }

    // Per visible column, what its source column belongs to: 'P' a primary
    // key, 'U' a unique key, '-' neither.
    static std::string SourceKeys(TVODCursor& cursor) {
        std::string keys;
        TVODColumns& columns = cursor.Columns();
        for (int32_t position : VisibleColumnPositions(cursor)) {
            const TVODColumn& column = *columns.GetColumn(position);
            keys += column.SourceInPrimaryKey() ? 'P' : column.SourceInUniqueKey() ? 'U' : '-';
        }
        return keys;
    }

    struct TAnswer {
        TRows Rows;
        std::vector<std::string> Layout;
        const TVODBaseTable* Table = nullptr;
        std::string Keys;
    };

    // Runs a query as an insensitive result and frees it.
    static TAnswer Answer(TVODLocalDatabaseManager& demo, const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        TAnswer answer{ReadRows(*cursor), Layout(*cursor), statement->QueryManager()->ResultTable(),
                       SourceKeys(*cursor)};
        return answer;
    }

    static TVODSpillFileManager& Spill(TVODLocalDatabaseManager& demo) {
        return dynamic_cast<TVODSpillFileManager&>(demo.Session().TemporaryFileManager());
    }
};

// Each query answers its own columns and rows, whether the table it gets
// was kept from the query before (same layout) or made anew (another
// one): a name, an order, a type, a size or an expression of its own. The
// columns are those a table made anew for the query has (made in a second
// session after a larger result, which keeps no table).
TEST_F(KeptResultTest, EachQueryAnswersItsOwnColumnsAndRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 20);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    struct TCase {
        const char* Sql;
        TRows Rows;
    };
    const TCase cases[] = {
        {"SELECT ID, Name FROM Companies WHERE ID = 7", {{"7", "Company 7"}}},
        {"SELECT ID, Name FROM Companies WHERE ID = 8", {{"8", "Company 8"}}},
        {"SELECT ID, Name FROM Companies WHERE ID = 99", {}},
        {"SELECT ID, Name FROM Companies WHERE ID = 9", {{"9", "Company 9"}}},
        {"SELECT ID, Town AS Name FROM Companies WHERE ID = 9", {{"9", "NULL"}}},
        {"SELECT ID, ID + 1 AS Name FROM Companies WHERE ID = 4", {{"4", "5"}}},
        {"SELECT ID, ID + 1 AS N FROM Companies WHERE ID = 4", {{"4", "5"}}},
        {"SELECT ID, 'c' || Name AS N FROM Companies WHERE ID = 4", {{"4", "cCompany 4"}}},
        {"SELECT ID, CAST(Name AS VARCHAR(5)) AS N FROM Companies WHERE ID = 4", {{"4", "Compa"}}},
        {"SELECT ID, CAST(Name AS VARCHAR(9)) AS N FROM Companies WHERE ID = 4",
         {{"4", "Company 4"}}},
        {"SELECT ID, CAST(Amount AS DECIMAL(10,1)) AS N FROM Companies WHERE ID = 4",
         {{"4", "40"}}},
        {"SELECT ID, CAST(Amount AS DECIMAL(10,3)) AS N FROM Companies WHERE ID = 4",
         {{"4", "40"}}},
        {"SELECT ID, Status AS Name FROM Companies WHERE ID = 3", {{"3", "3"}}},
        {"SELECT ID, Amount AS Name FROM Companies WHERE ID = 3", {{"3", "30"}}},
        {"SELECT ID, Name AS Title FROM Companies WHERE ID = 3", {{"3", "Company 3"}}},
        {"SELECT Name, ID FROM Companies WHERE ID = 9", {{"Company 9", "9"}}},
        {"SELECT ID FROM Companies WHERE ID = 4", {{"4"}}},
        {"SELECT ID, Name FROM Companies WHERE ID = 12", {{"12", "Company 12"}}},
    };
    std::set<const TVODBaseTable*> tables;
    for (const TCase& c : cases) {
        const TAnswer answer = Answer(demo, c.Sql);
        EXPECT_EQ(answer.Rows, c.Rows) << c.Sql;
        Answer(other, "SELECT ID FROM Companies WHERE ID < 3 ORDER BY ID");
        EXPECT_EQ(answer.Layout, Answer(other, c.Sql).Layout) << c.Sql;
        tables.insert(answer.Table);
    }
    // The same layout one query after another shares one table.
    EXPECT_LT(tables.size(), std::size(cases));
}

// Another session, then a forked process, replaces the queried table
// between two queries of this one: the kept table answers the new rows,
// and its columns follow the new table's keys (same layout) or its new
// column sizes (another layout).
TEST_F(KeptResultTest, AnotherUsersNewTableReachesTheNextQuery) {
    TVODLocalDatabaseManager& demo = DemoSession();
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    const std::string sql = "SELECT ID, Name FROM T WHERE ID = 1";
    Run(other,
        "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(8), CONSTRAINT PK PRIMARY KEY (ID))");
    Run(other, "INSERT INTO T (ID, Name) VALUES (1, 'one')");
    const TAnswer first = Answer(demo, sql);
    EXPECT_EQ(first.Rows, (TRows{{"1", "one"}}));
    EXPECT_EQ(first.Keys, "P-");

    Run(other, "DROP TABLE T");
    Run(other,
        "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(8), CONSTRAINT PK PRIMARY KEY (ID), "
        "CONSTRAINT UQ UNIQUE (Name))");
    Run(other, "INSERT INTO T (ID, Name) VALUES (1, 'uno')");
    const TAnswer second = Answer(demo, sql);
    EXPECT_EQ(second.Table, first.Table);
    EXPECT_EQ(second.Rows, (TRows{{"1", "uno"}}));
    EXPECT_EQ(second.Keys, "PU");

    InChildProcess([](TVODLocalDatabaseManager& child) {
        Run(child, "DROP TABLE T");
        Run(child,
            "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), CONSTRAINT PK PRIMARY KEY "
            "(ID))");
        Run(child, "INSERT INTO T (ID, Name) VALUES (1, 'from another process')");
    });
    const TAnswer third = Answer(demo, sql);
    EXPECT_EQ(third.Rows, (TRows{{"1", "from another process"}}));
    EXPECT_EQ(third.Keys, "P-");
    ASSERT_EQ(third.Layout.size(), 2u);
    EXPECT_NE(third.Layout[1], second.Layout[1]);
    EXPECT_EQ(third.Layout[1].substr(0, 5), "Name:");
    EXPECT_NE(third.Layout[1].find(":20:"), std::string::npos) << third.Layout[1];
}

// The kept table's columns follow their source's keys as they change
// between two queries of the same layout: through another session, a
// forked process and this session, and of a temporary table of this
// session.
TEST_F(KeptResultTest, ChangedSourceKeysReachTheNextQuery) {
    TVODLocalDatabaseManager& demo = DemoSession();
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    const std::string sql = "SELECT ID, Name, Code FROM T WHERE ID = 1";
    Run(other,
        "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(8), Code INTEGER, CONSTRAINT PK "
        "PRIMARY KEY (ID))");
    Run(other, "INSERT INTO T (ID, Name, Code) VALUES (1, 'one', 10)");
    const TAnswer first = Answer(demo, sql);
    EXPECT_EQ(first.Keys, "P--");
    // The same query again keeps its keys.
    EXPECT_EQ(Answer(demo, sql).Keys, "P--");

    struct TStep {
        const char* Where;
        std::function<void()> Change;
        TRows Rows;
        const char* Keys;
    };
    const TStep steps[] = {
        {"another session",
         [&] { Run(other, "ALTER TABLE T ADD CONSTRAINT UQ UNIQUE (Name)"); },
         {{"1", "one", "10"}},
         "PU-"},
        {"a forked process",
         [&] {
             InChildProcess([](TVODLocalDatabaseManager& child) {
                 Run(child, "ALTER TABLE T DROP CONSTRAINT UQ");
                 Run(child, "ALTER TABLE T ADD CONSTRAINT UC UNIQUE (Code)");
                 Run(child, "UPDATE T SET Name = 'forked' WHERE ID = 1");
             });
         },
         {{"1", "forked", "10"}},
         "P-U"},
        {"this session",
         [&] { Run(demo, "ALTER TABLE T ADD CONSTRAINT UQ UNIQUE (Name)"); },
         {{"1", "forked", "10"}},
         "PUU"},
    };
    for (const TStep& step : steps) {
        step.Change();
        const TAnswer answer = Answer(demo, sql);
        EXPECT_EQ(answer.Table, first.Table) << step.Where;
        EXPECT_EQ(answer.Rows, step.Rows) << step.Where;
        EXPECT_EQ(answer.Keys, step.Keys) << step.Where;
    }

    // A temporary table changes in this session's memory alone.
    const std::string temporary = "SELECT ID, Name FROM Tmp WHERE ID = 1";
    Run(demo,
        "CREATE TEMPORARY TABLE Tmp (ID INTEGER NOT NULL, Name VARCHAR(8), CONSTRAINT TmpPK "
        "PRIMARY KEY (ID))");
    Run(demo, "INSERT INTO Tmp (ID, Name) VALUES (1, 'temp')");
    const TAnswer before = Answer(demo, temporary);
    EXPECT_EQ(before.Keys, "P-");
    Run(demo, "ALTER TABLE Tmp ADD CONSTRAINT TmpUQ UNIQUE (Name)");
    const TAnswer after = Answer(demo, temporary);
    EXPECT_EQ(after.Table, before.Table);
    EXPECT_EQ(after.Rows, (TRows{{"1", "temp"}}));
    EXPECT_EQ(after.Keys, "PU");
}

// Two queries open at once each have a result table of their own, also
// when one of them takes the table the session kept.
TEST_F(KeptResultTest, TwoOpenQueriesEachHaveTheirOwnResult) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 20);
    Answer(demo, "SELECT ID, Name FROM Companies WHERE ID = 1");
    std::unique_ptr<TVODLocalStatementManager> first(
        &Prepare(demo, "SELECT ID, Name FROM Companies WHERE ID = 5"));
    std::unique_ptr<TVODLocalStatementManager> second(
        &Prepare(demo, "SELECT ID, Name FROM Companies WHERE ID = 6"));
    first->RequestSensitive = false;
    second->RequestSensitive = false;
    std::unique_ptr<TVODCursor> a(first->Execute());
    std::unique_ptr<TVODCursor> b(second->Execute());
    EXPECT_NE(first->QueryManager()->ResultTable(), second->QueryManager()->ResultTable());
    EXPECT_EQ(ReadRows(*a), (TRows{{"5", "Company 5"}}));
    EXPECT_EQ(ReadRows(*b), (TRows{{"6", "Company 6"}}));
    // Executed again, each builds its own anew.
    a.reset(first->Execute());
    EXPECT_EQ(ReadRows(*b), (TRows{{"6", "Company 6"}}));
    EXPECT_EQ(ReadRows(*a), (TRows{{"5", "Company 5"}}));
    a.reset();
    first.reset();
    EXPECT_EQ(Answer(demo, "SELECT ID, Name FROM Companies WHERE ID = 7").Rows,
              (TRows{{"7", "Company 7"}}));
    EXPECT_EQ(ReadRows(*b), (TRows{{"6", "Company 6"}}));
}

// A row beyond the session's budget goes to a disk file: that table is not
// kept, and the next query of its layout neither writes to the disk nor
// shows the large row. A build that fails leaves nothing to the next one.
TEST_F(KeptResultTest, NoSpilledFileNorFailedBuildReachesTheNextQuery) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 20);
    Run(demo, "UPDATE Companies SET Notes = REPEAT('n', 300000) WHERE ID = 2");
    Run(demo, "UPDATE Companies SET Notes = 'short' WHERE ID = 3");
    demo.Session().Settings->SetTempTablesMemoryBudget(64 * 1024);
    const std::set<std::string> before = ScratchFiles();
    {
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT ID, Notes FROM Companies WHERE ID = 2"));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        const TRows rows = ReadRows(*cursor);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1].size(), 300000u);
        EXPECT_GT(ScratchFiles().size(), before.size());
    }
    EXPECT_EQ(ScratchFiles(), before);
    EXPECT_EQ(Spill(demo).MemoryHeld(), 0);
    for (int32_t round = 0; round < 2; ++round) {
        EXPECT_EQ(Answer(demo, "SELECT ID, Notes FROM Companies WHERE ID = 3").Rows,
                  (TRows{{"3", "short"}}));
        EXPECT_EQ(ScratchFiles(), before);
        EXPECT_LE(Spill(demo).MemoryHeld(), kMaxKeptResultBytes);
    }
    EXPECT_EQ(Answer(demo, "SELECT ID, Notes FROM Companies WHERE ID = 99").Rows, TRows{});

    // An overflow in the row of the build, then the same layout again.
    const char* overflow = "SELECT ID, 2147483647 + ID AS N FROM Companies WHERE ID = 4";
    EXPECT_ANY_THROW(Answer(demo, overflow));
    EXPECT_ANY_THROW(Answer(demo, overflow));
    EXPECT_EQ(Answer(demo, "SELECT ID, 2147483600 + ID AS N FROM Companies WHERE ID = 5").Rows,
              (TRows{{"5", "2147483605"}}));
    EXPECT_EQ(Answer(demo, "SELECT ID, 2147483600 + ID AS N FROM Companies WHERE ID = 99").Rows,
              TRows{});
}

// The writer a kept table keeps for its next build keeps no large object a
// build gave it, and the next build of the layout writes its own row.
TEST_F(KeptResultTest, TheKeptWriterKeepsNoLargeObject) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 20);
    Run(demo, "UPDATE Companies SET Notes = REPEAT('n', 100000) WHERE ID = 2");
    Run(demo, "UPDATE Companies SET Notes = 'short' WHERE ID = 3");
    const TAnswer first = Answer(demo, "SELECT ID, Notes FROM Companies WHERE ID = 3");
    for (int32_t id : {2, 3}) {
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT ID, Notes FROM Companies WHERE ID = " + std::to_string(id)));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        const TRows rows = ReadRows(*cursor);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], id == 2 ? std::string(100000, 'n') : "short");
        EXPECT_EQ(statement->QueryManager()->ResultTable(), first.Table);
        const TVODQueryResultTableManager* manager =
            statement->QueryManager()->ResultTableManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(manager->HoldsWriter());
        EXPECT_LE(manager->WriterCopyBytes(), kMaxKeptWriterCopyBytes) << id;
    }
}

// A result that is not of one row at most lets the kept table go, so that
// its build has the whole budget; closing the database lets it go too.
TEST_F(KeptResultTest, TheKeptTableGoesWithTheNextLargerResultAndTheDatabase) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 20);
    const int32_t fileCount = Spill(demo).FileCount();
    Answer(demo, "SELECT ID, Name FROM Companies WHERE ID = 1");
    EXPECT_GT(Spill(demo).MemoryHeld(), 0);
    EXPECT_EQ(Answer(demo, "SELECT ID FROM Companies WHERE ID < 3 ORDER BY ID").Rows,
              (TRows{{"1"}, {"2"}}));
    EXPECT_EQ(Spill(demo).MemoryHeld(), 0);
    EXPECT_EQ(Spill(demo).FileCount(), fileCount);
    Answer(demo, "SELECT ID, Name FROM Companies WHERE ID = 1");
    EXPECT_GT(Spill(demo).FileCount(), fileCount);
    TVODLocalSessionManager& session = demo.Session();
    demo.Close(true);
    EXPECT_EQ(Spill(demo).MemoryHeld(), 0);
    EXPECT_EQ(Spill(demo).FileCount(), fileCount);
    TVODLocalDatabaseManager& again = OpenDatabase(session, "Demo");
    EXPECT_EQ(Answer(again, "SELECT ID, Name FROM Companies WHERE ID = 2").Rows,
              (TRows{{"2", "Company 2"}}));
}

}  // namespace
}  // namespace querytest
