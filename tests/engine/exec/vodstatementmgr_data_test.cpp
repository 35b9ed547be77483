// The data statement manager: repeated executions, parameters, statements
// left to the evaluator, status messages and the logging of failures.

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

// Runs SQL through a data statement manager and checks what the caller gets back: cursors,
// parameters, row counts, status messages or errors. The tests start from DemoSession, and those
// that need rows insert them into Companies first. Prepare returns a reference whose address goes
// into a unique_ptr, so the test owns the statement, and likewise the cursor that Execute returns.
class DataStatementTest : public QueryFixture {};

TEST_F(DataStatementTest, ASelectExecutedTwiceGivesACursorEachTime) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis')");
    std::unique_ptr<TVODDataStatementManager> statement(
        &Prepare(demo, "SELECT Name FROM Companies ORDER BY Name"));
    // The cursor lives for one pass only, so the first is freed before the second Execute, while
    // the statement outlives both.
    for (int run = 1; run <= 2; ++run) {
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        ASSERT_NE(cursor, nullptr) << run;
        EXPECT_EQ(cursor->Name, "Query");
        EXPECT_EQ(ReadRows(*cursor), (TRows{{"Acme"}, {"Borealis"}}));
        EXPECT_EQ(statement->GetRowsAffected(), 2);
        EXPECT_FALSE(statement->IsSensitive());
    }
    // The count reaches 2 only if both runs went through the same query manager.
    EXPECT_EQ(statement->QueryManager()->ExecutionCount, 2);
}

TEST_F(DataStatementTest, ParametersAreListedInReferenceOrder) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "INSERT INTO Companies (ID, Name, Status) VALUES (1, 'Acme', 1), (2, 'Acme', 2)");
    std::unique_ptr<TVODDataStatementManager> statement(
        &Prepare(demo, "SELECT ID FROM Companies WHERE Name = ? AND Status = ?"));
    ASSERT_EQ(statement->Params().Count(), 2);
    // The types are known before any value is set: each parameter takes that of the column it is
    // compared with, Name and then Status.
    EXPECT_EQ(statement->Params().GetValue(0)->DataType(), kDataTypeChar);
    EXPECT_EQ(statement->Params().GetValue(1)->DataType(), kDataTypeSmallInt);
    statement->Params().GetValue(0)->SetAsString("Acme");
    // Both rows are named Acme, so only the second parameter can single out ID 2.
    statement->Params().GetValue(1)->SetAsInteger(2);
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}}));
}

TEST_F(DataStatementTest, AStatementForTheEvaluatorGivesNoCursorPlanOrRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::vector<std::string> messages;
    demo.Session().OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    std::unique_ptr<TVODDataStatementManager> statement(
        &Prepare(demo, "CREATE TABLE Extra (A INTEGER)"));
    statement->RequestPlan = true;
    EXPECT_EQ(statement->Execute(), nullptr);
    // Starting from a non-empty text shows that GetPlan clears it and does not just leave it
    // alone.
    std::string plan = "x";
    statement->GetPlan(plan);
    EXPECT_EQ(plan, "");
    EXPECT_EQ(statement->GetRowsAffected(), 0);
    EXPECT_EQ(statement->QueryManager(), nullptr);
    for (const std::string& message : messages)
        EXPECT_EQ(message.find("Executing the statement"), std::string::npos) << message;
    // A count of 0 instead of an error shows that the table was created, although Execute gave no
    // cursor.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Extra"), (TRows{{"0"}}));
}

TEST_F(DataStatementTest, DataStatementsReportTheirExecution) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::vector<std::string> messages;
    demo.Session().OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis')");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), "Executing the statement...");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the text after it is left open.
    EXPECT_EQ(messages.back().rfind("The statement was executed successfully, 2 rows were "
                                    "affected in ",
                                    0),
              0u)
        << messages.back();
    // Without this, the size check below could pass on messages of the first insert.
    messages.clear();
    // ID 1 is already stored, so the insert fails; five characters cover the code and the space
    // after it.
    EXPECT_EQ(ErrorOf([&] {
                  Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Again')");
              }).substr(0, 5),
              "1004 ");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back().rfind("The execution of the statement did not complete", 0), 0u)
        << messages.back();
    EXPECT_EQ(enginetest::LogEvents(demo.Session()).back().Function, 251);
}

TEST_F(DataStatementTest, RangeAndSetOperationsAreRefusedAtPreparation) {
    TVODLocalDatabaseManager& demo = DemoSession();
    for (const char* sql : {"SELECT ID FROM Companies UNION SELECT ID FROM Sites",
                            "SELECT ID FROM Companies RANGE 1 TO 5"}) {
        // The error must come from Prepare itself, so there is no statement to own or execute.
        const std::string error = ErrorOf([&] { Prepare(demo, sql); });
        EXPECT_EQ(error.substr(0, 4), "900 ") << sql;
        EXPECT_NE(error.find("not available yet"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace querytest
