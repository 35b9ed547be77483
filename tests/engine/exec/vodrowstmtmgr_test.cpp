// INSERT, UPDATE and DELETE through the statement manager: counts,
// copies of a table into itself, filtered changes, a failure part way and
// the plan text.

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

class RowStatementTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& SeededDemo(const std::string& name = "S1") {
        TVODLocalDatabaseManager& demo = DemoSession(name);
        EXPECT_EQ(
            Run(demo,
                "INSERT INTO Companies (ID, Name, Status, Amount) VALUES (1, 'Acme', 1, 100), "
                "(2, 'Borealis', 1, 200), (3, 'Cobalt', 2, 300), (4, 'Delta', 1, 400), "
                "(5, 'Ember', 2, 500)"),
            5);
        return demo;
    }
};

TEST_F(RowStatementTest, InsertFromAnEmptySourceCompletesWithNoRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "INSERT INTO Sites (ID, CompanyID) SELECT ID, ID FROM Companies"));
    EXPECT_EQ(statement->Execute(), nullptr);
    EXPECT_EQ(statement->GetRowsAffected(), 0);
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Sites"), (TRows{{"0"}}));
}

TEST_F(RowStatementTest, CopyingATableIntoItselfDoublesItOnce) {
    TVODLocalDatabaseManager& demo = SeededDemo();
    RunSQL(demo, "CREATE TABLE Copies (N INTEGER, Label VARCHAR(20))");
    EXPECT_EQ(Run(demo, "INSERT INTO Copies SELECT ID, Name FROM Companies"), 5);
    EXPECT_EQ(Run(demo, "INSERT INTO Copies SELECT * FROM Copies"), 5);
    EXPECT_EQ(Query(demo, "SELECT N, COUNT(*) FROM Copies GROUP BY N ORDER BY N"),
              (TRows{{"1", "2"}, {"2", "2"}, {"3", "2"}, {"4", "2"}, {"5", "2"}}));
}

TEST_F(RowStatementTest, UpdateWithoutWhereChangesEveryRow) {
    TVODLocalDatabaseManager& demo = SeededDemo();
    EXPECT_EQ(Run(demo, "UPDATE Companies SET Amount = Amount + 1"), 5);
    EXPECT_EQ(Query(demo, "SELECT ID, Amount FROM Companies ORDER BY ID"),
              (TRows{{"1", "101"}, {"2", "201"}, {"3", "301"}, {"4", "401"}, {"5", "501"}}));
}

TEST_F(RowStatementTest, UpdateAndDeleteChangeOnlyRowsWhereEveryConditionHolds) {
    TVODLocalDatabaseManager& demo = SeededDemo();
    EXPECT_EQ(Run(demo, "UPDATE Companies SET Name = 'Changed' WHERE Status = 1 AND Amount > 150"),
              2);
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies WHERE Name = 'Changed' ORDER BY ID"),
              (TRows{{"2"}, {"4"}}));
    EXPECT_EQ(Run(demo, "DELETE FROM Companies WHERE Status = 2 OR ID = 1"), 3);
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies ORDER BY ID"), (TRows{{"2"}, {"4"}}));
    EXPECT_EQ(Run(demo, "DELETE FROM Companies"), 2);
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Companies"), (TRows{{"0"}}));
}

TEST_F(RowStatementTest, AnUpdateFailingPartWayRaisesTheTableErrorAndReleasesTheRow) {
    TVODLocalDatabaseManager& demo = SeededDemo("S1");
    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(
        demo, "UPDATE Companies SET Name = 'X', ID = CASE WHEN ID = 3 THEN NULL ELSE ID END"));
    const std::string error = ErrorOf([&] { statement->Execute(); });
    EXPECT_EQ(error.substr(0, 5), "1004 ") << error;
    // Logged once, under the row operation that failed.
    EXPECT_EQ(enginetest::LogEvents(demo.Session()).back().Function, vodcursorop::UpdateRow);
    // The rows changed before the failure are rolled back with the bulk update.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Companies WHERE Name = 'X'"), (TRows{{"0"}}));

    // Session B can lock the row the update failed on.
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    std::unique_ptr<TVODCursor> cursor(other.OpenTable("", "Companies", false, false));
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->First();
    for (; !cursor->IsEOF(); cursor->Next()) {
        cursor->ReadCurrentRow(*row);
        if (row->RowValues->GetValue(1)->GetAsInteger() == 3)
            break;
    }
    ASSERT_FALSE(cursor->IsEOF());
    EXPECT_EQ(ErrorOf([&] { cursor->LockRow(*row); }), "no error");
    cursor->UnlockRow(*row);
}

TEST_F(RowStatementTest, ThePlanIsWrittenOnlyWhenAskedAndClearedOtherwise) {
    TVODLocalDatabaseManager& demo = SeededDemo();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "UPDATE Companies SET Amount = 0 WHERE Status = 2"));
    statement->RequestPlan = true;
    statement->Execute();
    std::string plan;
    statement->GetPlan(plan);
    EXPECT_NE(plan.find("SQL Update (Executed by VadorirOR 2.13 Build 3)"), std::string::npos);
    EXPECT_NE(plan.find("Companies: 5 rows"), std::string::npos);
    EXPECT_NE(plan.find("The following filter condition was applied to the Companies table:"),
              std::string::npos);
    EXPECT_NE(plan.find("2 row(s) updated in "), std::string::npos);
    statement->RequestPlan = false;
    statement->Execute();
    statement->GetPlan(plan);
    EXPECT_EQ(plan, "");
}

}  // namespace
}  // namespace querytest
