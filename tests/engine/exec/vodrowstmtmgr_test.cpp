// INSERT, UPDATE and DELETE through the statement manager: counts,
// copies of a table into itself, filtered changes, a failure part way and
// the plan text; each statement whole or not at all, alone and inside a
// transaction.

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

// The rows of one INSERT ... VALUES, whose constants differ in type from
// row to row in the same column, store and fail as the same rows inserted
// one statement each; a prepared INSERT run twice stores its rows twice.
TEST_F(RowStatementTest, ConstantsOfManyRowsConvertAsOneRowStatementsDo) {
    TVODLocalDatabaseManager& demo = DemoSession();
    const std::vector<std::string> rows = {"(1, 1.5, 'a', 2.5)",   "(2, 2, 'bb', NULL)",
                                           "(NULL, 1E1, NULL, 4)", "(4, NULL, 'longer', 5.25)",
                                           "(5, 6.125, '', 1E3)",  "(6, 7.5, 'c', -1)"};
    std::string many;
    for (const std::string& row : rows)
        many += (many.empty() ? "" : ", ") + row;
    for (const char* table : {"One", "Many"})
        RunSQL(demo, std::string("CREATE TABLE ") + table +
                         " (N INTEGER, D DECIMAL(10,2), T VARCHAR(10), F FLOAT)");
    for (const std::string& row : rows)
        Run(demo, "INSERT INTO One VALUES " + row);
    std::unique_ptr<TVODLocalStatementManager> insert(
        &Prepare(demo, "INSERT INTO Many VALUES " + many));
    for (int32_t run = 1; run <= 2; ++run) {
        std::unique_ptr<TVODCursor> none(insert->Execute());
        EXPECT_EQ(insert->GetRowsAffected(), 6);
    }
    const std::string columns = "SELECT N, D, T, F FROM ";
    TRows once = Query(demo, columns + "One ORDER BY N, D");
    TRows twice = Query(demo, columns + "Many ORDER BY N, D");
    ASSERT_EQ(twice.size(), 12u);
    for (size_t i = 0; i < once.size(); ++i) {
        EXPECT_EQ(twice[2 * i], once[i]) << i;
        EXPECT_EQ(twice[2 * i + 1], once[i]) << i;
    }

    // A constant that does not convert fails its statement with the error
    // it raises alone, after rows of other types in its column.
    const std::string alone =
        ErrorOf([&] { Run(demo, "INSERT INTO One VALUES (3000000000, 1, 'a', 1)"); });
    EXPECT_NE(alone, "no error");
    EXPECT_EQ(ErrorOf([&] {
                  Run(demo, "INSERT INTO Many VALUES " + many + ", (3000000000, 1, 'a', 1)");
              }),
              alone);
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Many"), (TRows{{"12"}}));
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

// T (ID primary key, X, a secondary index on X) with rows 1..count, X = ID.
class StatementAtomicityTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Seeded(int32_t count) {
        TVODLocalDatabaseManager& demo = DemoSession();
        RunSQL(demo,
               "CREATE TABLE T (ID INTEGER NOT NULL, X INTEGER, PRIMARY KEY (ID), "
               "CHECK (X < 100000))");
        RunSQL(demo, "CREATE INDEX X ON T (X)");
        for (int32_t start = 1; start <= count; start += 250) {
            std::string sql = "INSERT INTO T (ID, X) VALUES ";
            for (int32_t id = start; id < std::min(count + 1, start + 250); ++id)
                sql += (id == start ? "(" : ", (") + std::to_string(id) + ", " +
                       std::to_string(id) + ")";
            Run(demo, sql);
        }
        return demo;
    }

    // Rows whose X is no longer their ID, counted by a scan and through the
    // index on X.
    static std::string Changed(TVODLocalDatabaseManager& demo) {
        TRows scanned = Query(demo, "SELECT COUNT(*) FROM T WHERE X + 0 <> ID");
        TRows indexed = Query(demo, "SELECT COUNT(*) FROM T WHERE X >= 0");
        TRows all = Query(demo, "SELECT COUNT(*) FROM T");
        EXPECT_EQ(indexed, all) << "the index on X and the rows disagree";
        return scanned.at(0).at(0);
    }
};

TEST_F(StatementAtomicityTest, AFailingStatementOutsideATransactionChangesNoRow) {
    TVODLocalDatabaseManager& demo = Seeded(2000);
    RunSQL(demo,
           "CREATE TABLE R (ID INTEGER NOT NULL, TID INTEGER, PRIMARY KEY (ID), "
           "FOREIGN KEY (TID) REFERENCES T (ID))");
    Run(demo, "INSERT INTO R (ID, TID) VALUES (1, 1500)");
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    struct TCase {
        const char* sql;
        const char* code;
    };
    // Each fails at a row well past the row cache's capacity.
    for (const TCase& c : {
             TCase{"UPDATE T SET X = X + 98500", "1004"},  // the CHECK, from ID 1500 on
             TCase{"UPDATE T SET X = CASE WHEN ID = 1500 THEN 2147483647 + ID ELSE X + 1 END",
                   "1011"},                   // an overflow
             TCase{"DELETE FROM T", "1004"},  // a row of R refers to ID 1500
             TCase{"INSERT INTO T (ID, X) SELECT ID + 10000, CASE WHEN ID = 1700 THEN 100000 "
                   "ELSE ID + 10000 END FROM T",
                   "1004"},
         }) {
        SCOPED_TRACE(c.sql);
        const std::string error = ErrorOf([&] { Run(demo, c.sql); });
        EXPECT_EQ(error.substr(0, 5), std::string(c.code) + " ") << error;
        EXPECT_EQ(Changed(demo), "0");
        EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T"), (TRows{{"2000"}}));
        EXPECT_EQ(Changed(other), "0");
        EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM T"), (TRows{{"2000"}}));
    }
    // A VALUES list with a duplicate key in its middle inserts none of its rows.
    const std::string duplicate =
        ErrorOf([&] { Run(demo, "INSERT INTO T (ID, X) VALUES (3001, 1), (3002, 2), (5, 3)"); });
    EXPECT_EQ(duplicate.substr(0, 5), "1004 ") << duplicate;
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM T WHERE ID > 3000"), (TRows{{"0"}}));
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T WHERE ID > 3000"), (TRows{{"0"}}));
    // And the table goes on taking statements.
    EXPECT_EQ(Run(demo, "UPDATE T SET X = X + 1 WHERE ID <= 10"), 10);
    EXPECT_EQ(Changed(other), "10");
}

TEST_F(StatementAtomicityTest, AFailingStatementInsideATransactionIsTakenBackAlone) {
    TVODLocalDatabaseManager& demo = Seeded(1000);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    demo.StartTransaction({}, -1);
    EXPECT_EQ(Run(demo, "UPDATE T SET X = X + 1 WHERE ID <= 300"), 300);
    EXPECT_EQ(Run(demo, "INSERT INTO T (ID, X) VALUES (5001, 5001), (5002, 5002)"), 2);
    EXPECT_EQ(Run(demo, "DELETE FROM T WHERE ID > 990 AND ID <= 1000"), 10);
    // Fails at its 500th row, after it changed rows the first statement
    // changed too.
    const std::string error =
        ErrorOf([&] { Run(demo, "UPDATE T SET X = CASE WHEN ID = 500 THEN 100000 ELSE 0 END"); });
    EXPECT_EQ(error.substr(0, 5), "1004 ") << error;
    EXPECT_TRUE(demo.IsInTransaction());
    EXPECT_EQ(Changed(demo), "300");
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM T"), (TRows{{"992"}}));
    EXPECT_EQ(Query(demo, "SELECT X FROM T WHERE ID IN (1, 300, 301, 5002) ORDER BY ID"),
              (TRows{{"2"}, {"301"}, {"301"}, {"5002"}}));
    // Nothing of the transaction is seen elsewhere before its commit.
    EXPECT_EQ(Changed(other), "0");
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM T"), (TRows{{"1000"}}));
    // The transaction goes on, and its commit keeps every statement but the
    // failed one.
    EXPECT_EQ(Run(demo, "UPDATE T SET X = X + 1 WHERE ID = 1"), 1);
    demo.Commit(false, false);
    EXPECT_EQ(Changed(other), "300");
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM T"), (TRows{{"992"}}));
    EXPECT_EQ(Query(other, "SELECT X FROM T WHERE ID IN (1, 2, 5001) ORDER BY ID"),
              (TRows{{"3"}, {"3"}, {"5001"}}));
}

}  // namespace
}  // namespace querytest
