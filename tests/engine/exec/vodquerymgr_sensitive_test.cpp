// Sensitive results: a query over one table that needs no result table
// answers a live cursor on the table, and statements that write a table
// never read it through such a cursor.

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "engine/exec/vodrowstmtmgr.h"
#include "engine/storage/vodverify.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

// T: ID 1..10, X = ID, Label "L<ID>", with a plain index on X.
constexpr char kTable[] =
    "CREATE TABLE T (ID INTEGER NOT NULL, X INTEGER, Label VARCHAR(20), PRIMARY KEY (ID))";

class SensitiveQueryTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Seeded(const std::string& create = kTable, int32_t rows = 10) {
        TVODLocalDatabaseManager& demo = DemoSession();
        RunSQL(demo, create);
        RunSQL(demo, "CREATE INDEX X ON T (X)");
        std::string sql = "INSERT INTO T (ID, X, Label) VALUES ";
        for (int32_t id = 1; id <= rows; ++id)
            sql += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id) +
                   ", 'L" + std::to_string(id) + "')";
        Run(demo, sql);
        return demo;
    }

    // A prepared statement that asks for a sensitive result (or not).
    static std::unique_ptr<TVODLocalStatementManager> Statement(TVODLocalDatabaseManager& demo,
                                                                const std::string& sql,
                                                                bool sensitive = true) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = sensitive;
        return statement;
    }

    // Sets the visible column at position of the cursor's current row.
    static bool UpdateCurrent(TVODCursor& cursor, int32_t column, const std::string& text) {
        std::unique_ptr<TVODCursorRow> row = cursor.CreateRow();
        cursor.GetCurrentRow(*row, false);
        cursor.GetCurrentRow(*row, true);
        row->RowValues->GetValue(VisibleColumnPositions(cursor).at(column))->SetAsString(text);
        return cursor.UpdateRow(*row);
    }

    // Whether the index and row files of the table verify without a
    // finding.
    static bool VerifiesClean(TVODLocalDatabaseManager& demo, const std::string& name) {
        auto& manager = dynamic_cast<TVODTableManager&>(
            demo.GetTableManagers().OpenManager(Table(demo, name), 1));
        bool clean = true;
        for (TVODTableFileManager* file :
             {static_cast<TVODTableFileManager*>(manager.GetRowsetManager()),
              static_cast<TVODTableFileManager*>(manager.GetIndexManager())}) {
            bool errors = false;
            CreateTableFileVerifier(*file, manager)->Verify(errors, false);
            clean = clean && !errors;
        }
        manager.Close(false, true);
        return clean;
    }
};

TEST_F(SensitiveQueryTest, AFilteredQueryGivesAnUpdatableLiveCursorOnTheTable) {
    TVODLocalDatabaseManager& demo = Seeded();
    auto statement = Statement(demo, "SELECT * FROM T WHERE X > 5");
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(statement->IsSensitive());
    EXPECT_FALSE(cursor->ReadOnly);
    EXPECT_EQ(cursor->Name, "Query");
    EXPECT_EQ(statement->GetRowsAffected(), 5);
    EXPECT_EQ(ReadRows(*cursor).front(), (std::vector<std::string>{"6", "6", "L6"}));
    // Each column names the table column it shows, and its key membership.
    const TVODColumn& id = *cursor->CursorColumns().GetItem(0)->GetColumn();
    EXPECT_EQ(id.SourcePath(), "T.ID");
    EXPECT_TRUE(id.SourceInPrimaryKey());
    EXPECT_FALSE(cursor->CursorColumns().GetItem(1)->GetColumn()->SourceInPrimaryKey());

    // An update through the cursor is in the table at once, for another
    // statement and for a plain cursor on the table.
    cursor->First();
    ASSERT_TRUE(UpdateCurrent(*cursor, 2, "Changed"));
    EXPECT_EQ(Query(demo, "SELECT Label FROM T WHERE ID = 6"), (TRows{{"Changed"}}));
    std::unique_ptr<TVODCursor> plain(demo.OpenTable("", "T", true, false));
    EXPECT_EQ(ReadRows(*plain).at(5), (std::vector<std::string>{"6", "6", "Changed"}));

    // A row moved out of the condition by another statement leaves the
    // cursor when it refreshes; a row moved in joins it.
    Run(demo, "UPDATE T SET X = 1 WHERE ID = 7");
    Run(demo, "UPDATE T SET X = 50 WHERE ID = 2");
    cursor->Refresh();
    EXPECT_EQ(cursor->GetRowCount(), 5);
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"2", "50", "L2"},
                                        {"6", "6", "Changed"},
                                        {"8", "8", "L8"},
                                        {"9", "9", "L9"},
                                        {"10", "10", "L10"}}));
}

TEST_F(SensitiveQueryTest, AConstrainedCursorRefusesRowsOutsideItsCondition) {
    TVODLocalDatabaseManager& demo = Seeded();
    auto statement = Statement(demo, "SELECT ID, X FROM T WHERE X > 5");
    statement->Constrained = true;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_TRUE(statement->IsSensitive());
    cursor->First();
    EXPECT_EQ(ErrorOf([&] { UpdateCurrent(*cursor, 1, "2"); }).substr(0, 4), "1009");
    EXPECT_TRUE(UpdateCurrent(*cursor, 1, "60"));
    EXPECT_EQ(Query(demo, "SELECT X FROM T WHERE ID = 6"), (TRows{{"60"}}));
}

TEST_F(SensitiveQueryTest, ExpressionsBecomeColumnsComputedForEachRow) {
    TVODLocalDatabaseManager& demo = Seeded();
    auto statement = Statement(demo, "SELECT ID, X * 2 AS Twice, Label || '!' FROM T WHERE X > 8");
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_TRUE(statement->IsSensitive());
    TVODColumns& columns = cursor->Columns();
    ASSERT_GE(columns.Count(), 2);
    const TVODColumn& first = *columns.GetColumn(columns.Count() - 2);
    const TVODColumn& second = *columns.GetColumn(columns.Count() - 1);
    EXPECT_EQ(first.Name(), "__Column-1");
    EXPECT_EQ(first.ID(), -1);
    EXPECT_EQ(second.Name(), "__Column-2");
    EXPECT_EQ(second.ID(), -2);
    // The visible columns are the select items, named after them.
    TVODCursorColumns& visible = cursor->CursorColumns();
    ASSERT_EQ(visible.Count(), 3);
    EXPECT_EQ(visible.GetItem(0)->Name(), "ID");
    EXPECT_EQ(visible.GetItem(1)->Name(), "Twice");
    EXPECT_EQ(visible.GetItem(1)->GetColumn(), &first);
    EXPECT_TRUE(visible.GetItem(1)->IsReadOnly());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"9", "18", "L9!"}, {"10", "20", "L10!"}}));

    // The values follow the table.
    Run(demo, "UPDATE T SET X = 100 WHERE ID = 10");
    cursor->Refresh();
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"9", "18", "L9!"}, {"10", "200", "L10!"}}));
}

TEST_F(SensitiveQueryTest, AnOrderOnlyAnIndexGivesIsFollowedAndOtherShapesAreBuilt) {
    TVODLocalDatabaseManager& demo = Seeded();
    {
        auto statement = Statement(demo, "SELECT ID FROM T WHERE ID > 7 ORDER BY X DESC");
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        EXPECT_FALSE(statement->IsSensitive()) << "no index orders X descending";
        auto ordered = Statement(demo, "SELECT Label FROM T WHERE ID > 7 ORDER BY X");
        std::unique_ptr<TVODCursor> live(ordered->Execute());
        EXPECT_TRUE(ordered->IsSensitive());
        EXPECT_EQ(live->ActiveIndexName, "X");
        EXPECT_EQ(ReadRows(*live), (TRows{{"L8"}, {"L9"}, {"L10"}}));
    }
    {
        // RANGE counts the rows the live cursor shows.
        auto ranged = Statement(demo, "SELECT ID FROM T WHERE X > 2 RANGE 2 TO 4");
        std::unique_ptr<TVODCursor> cursor(ranged->Execute());
        EXPECT_TRUE(ranged->IsSensitive());
        EXPECT_EQ(ReadRows(*cursor), (TRows{{"4"}, {"5"}, {"6"}}));
    }
    RunSQL(demo, "CREATE TABLE U (ID INTEGER, X INTEGER)");
    Run(demo, "INSERT INTO U (ID, X) VALUES (1, 1), (2, 9)");
    // Query, whether sensitive is asked for, whether the result is.
    for (const auto& [sql, requested, sensitive] : {
             std::tuple{"SELECT ID FROM T WHERE X < 3", true, true},
             std::tuple{"SELECT DISTINCT ID FROM T", true, true},
             std::tuple{"SELECT ID FROM T WHERE X IN (SELECT X FROM U)", true, true},
             std::tuple{"SELECT ID FROM T", false, false},
             std::tuple{"SELECT T.ID FROM T, U WHERE T.X = U.X", true, false},
             std::tuple{"SELECT X FROM T GROUP BY X", true, false},
             std::tuple{"SELECT COUNT(*) FROM T", true, false},
             std::tuple{"SELECT DISTINCT X FROM T", true, false},
             std::tuple{"SELECT ID FROM T ORDER BY Label", true, false},
             std::tuple{"SELECT ID FROM T UNION SELECT ID FROM U", true, false},
         }) {
        auto statement = Statement(demo, sql, requested);
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        EXPECT_EQ(statement->IsSensitive(), sensitive) << sql;
        EXPECT_EQ(cursor->ReadOnly, !sensitive) << sql;
        // Either way the rows are the query's.
        EXPECT_EQ(ReadRows(*cursor), Query(demo, sql)) << sql;
    }
}

TEST_F(SensitiveQueryTest, ThePlanOfASensitiveResultNamesItsOrderAndFilter) {
    TVODLocalDatabaseManager& demo = Seeded();
    auto statement = Statement(demo, "SELECT ID FROM T WHERE X > 5");
    statement->RequestPlan = true;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    std::string plan;
    statement->GetPlan(plan);
    for (const char* text :
         {"T: 10 rows\r\n\r\nResult Set\r\n----------\r\n\r\nThe result set was sensitive\r\n",
          "The result set was ordered using the index PrimaryKey\r\n\r\nFiltering\r\n",
          "The following filter condition was applied to the T table:\r\n\r\n",
          "5 row(s) returned in "})
        EXPECT_NE(plan.find(text), std::string::npos) << text << "\n" << plan;
    EXPECT_EQ(plan.find("insensitive"), std::string::npos) << plan;
}

// A later execution opens a new cursor; only a change of the table counts
// as a new result (and writes a new plan).
TEST_F(SensitiveQueryTest, ALaterExecutionReportsAChangeOnlyWhenTheTableChanged) {
    TVODLocalDatabaseManager& demo = Seeded();
    auto statement = Statement(demo, "SELECT ID FROM T WHERE X > 5");
    TVODQueryManager& query = *statement->QueryManager();
    query.RequestSensitive = true;
    auto run = [&] {
        TVODCursor* opened = nullptr;
        bool changed = false;
        query.ExecuteQuery(true, "Query", false, true, opened, changed, false);
        std::unique_ptr<TVODCursor> cursor(opened);
        return std::pair{changed, ReadRows(*cursor).size()};
    };
    EXPECT_EQ(run(), (std::pair{true, size_t{5}}));
    EXPECT_TRUE(query.Sensitive);
    EXPECT_EQ(run(), (std::pair{false, size_t{5}}));
    EXPECT_TRUE(query.PlanFromCache);
    Run(demo, "UPDATE T SET X = 1 WHERE ID = 6");
    EXPECT_EQ(run(), (std::pair{true, size_t{4}}));
    EXPECT_EQ(run(), (std::pair{false, size_t{4}}));
}

// A refresh asks the query too: a change of a table that only a
// sub-query reads re-evaluates the live cursor's condition.
TEST_F(SensitiveQueryTest, ARefreshFollowsTheTablesOfTheQuerysSubqueries) {
    TVODLocalDatabaseManager& demo = Seeded();
    RunSQL(demo, "CREATE TABLE U (X INTEGER)");
    Run(demo, "INSERT INTO U (X) VALUES (2), (4)");
    auto statement = Statement(demo, "SELECT ID FROM T WHERE X IN (SELECT X FROM U)");
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_TRUE(statement->IsSensitive());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}, {"4"}}));
    Run(demo, "INSERT INTO U (X) VALUES (7)");
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}, {"4"}})) << "not refreshed yet";
    cursor->Refresh();
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}, {"4"}, {"7"}}));
}

// A statement that writes T reads T through a stable copy: it never sees
// its own changes.
TEST_F(SensitiveQueryTest, StatementsWritingATableReadItAsItWasBefore) {
    TVODLocalDatabaseManager& demo =
        Seeded("CREATE TABLE T (ID INTEGER, X INTEGER, Label VARCHAR(20))", 300);
    auto doubling = Statement(demo, "INSERT INTO T SELECT * FROM T");
    doubling->Execute();
    EXPECT_EQ(doubling->GetRowsAffected(), 300);
    EXPECT_FALSE(dynamic_cast<TVODInsertManager&>(*doubling->RowManager()).SourceQuery->Sensitive);
    EXPECT_EQ(Run(demo, "INSERT INTO T SELECT * FROM T WHERE X > 290"), 20);
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T"), (TRows{{"620"}}));
    // The index holds every row once: its walk and a row scan agree.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T WHERE X >= 1"), (TRows{{"620"}}));
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T WHERE X = 295"), (TRows{{"4"}}));
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T WHERE Label = 'L295'"), (TRows{{"4"}}));
    EXPECT_TRUE(VerifiesClean(demo, "T"));

    // A sub-query over the table being changed answers as before the
    // statement: X in {2, 3, 0} deletes the rows with X 2 and 3, although
    // deleting X 2 takes 3 out of the live set of Y.
    RunSQL(demo, "CREATE TABLE P (X INTEGER, Y INTEGER)");
    for (const auto& [sql, left] :
         {std::tuple{"DELETE FROM P WHERE X IN (SELECT Y FROM P)", TRows{{"1", "2"}}},
          std::tuple{"UPDATE P SET Y = 9 WHERE X IN (SELECT Y FROM P)",
                     TRows{{"1", "2"}, {"2", "9"}, {"3", "9"}}}}) {
        Run(demo, "DELETE FROM P");
        Run(demo, "INSERT INTO P (X, Y) VALUES (1, 2), (2, 3), (3, 0)");
        Run(demo, sql);
        EXPECT_EQ(Query(demo, "SELECT X, Y FROM P ORDER BY X"), left) << sql;
    }
    // Reading another table stays live.
    auto copy = Statement(demo, "INSERT INTO P (X, Y) SELECT ID, X * 3 FROM T WHERE ID = 1");
    copy->Execute();
    EXPECT_EQ(copy->GetRowsAffected(), 2);
    EXPECT_TRUE(dynamic_cast<TVODInsertManager&>(*copy->RowManager()).SourceQuery->Sensitive);
    EXPECT_EQ(Query(demo, "SELECT Y FROM P WHERE X = 1 ORDER BY Y"), (TRows{{"2"}, {"3"}, {"3"}}));
}

}  // namespace
}  // namespace querytest
