// Stored functions and procedures as a user meets them: created with SQL
// through the database component, called from queries and from other
// routines, and their procedural bodies (blocks, handlers, loops).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/eval/vodeval_local.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

// Exercises stored routines end to end: each test creates them with SQL on a demo database, then
// runs them through a SELECT or a prepared procedure. Results come back as text or as parameters,
// and failures as error text that must name the routine. Several tests then look at state that
// outlives a call, such as the evaluator's saved values and nesting depth, the session's current
// user and its event log, since a routine that returns or fails must leave these as it found them,
// apart from the log records it adds.
class RoutineTest : public DemoComponentsTest {
protected:
    TVODQuery& NewQuery(const std::string& sql) { return Keep(DemoQuery(sql)); }

    // The single value of a one-row query.
    std::string ValueOf(const std::string& sql) {
        // The column is looked up by name, so every statement passed in must alias its result AS
        // V.
        TVODQuery& query = NewQuery(sql);
        query.Open();
        std::string value = query.FieldByName("V")->AsString();
        query.Close();
        return value;
    }

    // Asks for the first session at every call, so it needs at least one entry in sessions.
    TVODLocalExprEvaluator& Evaluator() { return Manager(*sessions.front()).GetEvaluator(); }
};

TEST_F(RoutineTest, FunctionsAnswerInQueriesAlsoAfterARestart) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("CREATE FUNCTION \"Twice\" (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END");
    TVODQuery& query = NewQuery("SELECT Twice(ID) AS T FROM Companies ORDER BY ID");
    query.Open();
    EXPECT_EQ(Column(query, "T"), (std::vector<std::string>{"2", "4", "6"}));
    query.Close();

    // Objects go before what they were opened on: data sets, then databases, then sessions, and
    // only then is the engine deactivated. From here on the test uses only what it creates anew,
    // so a right answer must come from the stored definition.
    dataSets.clear();
    databases.clear();
    sessions.clear();
    Instance().SetActive(false);
    NewSession();
    NewDatabase("DB", "Demo");
    TVODQuery& again = NewQuery("SELECT Twice(ID) AS T FROM Companies WHERE ID = 3");
    again.Open();
    EXPECT_EQ(Column(again, "T"), (std::vector<std::string>{"6"}));
    again.Close();

    // A query prepared while the function existed finds it gone.
    NewDatabase("DB2", "Demo").Execute("DROP FUNCTION Twice");
    // The query was closed but keeps its statement, so reopening it must notice a drop made
    // through another database object.
    const std::string error = ErrorOf([&] { again.Open(); });
    EXPECT_NE(error.find("Twice"), std::string::npos) << error;
}

TEST_F(RoutineTest, RecursiveCallsKeepTheirOwnVariables) {
    TVODDatabase& db = DemoDatabase(0);
    // r is set only after the inner call returns, so a shared n would spoil the product. At n = 1
    // the IF is skipped and the default 1 ends the recursion.
    db.Execute(
        "CREATE FUNCTION Fact (IN n INTEGER) RETURNS BIGINT BEGIN DECLARE r BIGINT DEFAULT 1; "
        "IF n > 1 THEN SET r = n * Fact(n - 1); END IF; RETURN r; END");
    EXPECT_EQ(ValueOf("SELECT Fact(10) AS V"), "3628800");
    EXPECT_EQ(Evaluator().SavedValueCount(), 0);
}

// Each function's body is the block under test; the function answers what
// the block left in its variables.
TEST_F(RoutineTest, BlocksRunTheirListsHandlersAndLoops) {
    TVODDatabase& db = DemoDatabase(1);
    struct Case {
        const char* name;
        const char* body;
        const char* expected;
    };
    // LeaveOuter sets x to 1, LEAVE skips the assignments of 2 and 3, and FINALLY still adds 10,
    // giving 11. ITERATE goes back to the WHILE test, so n stops at 5. LoopLeave counts 2, 4, 6
    // and leaves at 6. REPEAT runs its body once before testing UNTIL.
    const std::vector<Case> cases = {
        {"LeaveOuter",
         "DECLARE x INTEGER DEFAULT 0; outer: BEGIN BEGIN SET x = 1; LEAVE outer; SET x = 2; "
         "END; SET x = 3; FINALLY SET x = x + 10; END; RETURN CAST(x AS VARCHAR(20));",
         "11"},
        {"Handler",
         "DECLARE t VARCHAR(200) DEFAULT ''; BEGIN "
         "EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (1)'; "
         "EXCEPTION SET t = CAST(ERRORCODE() AS VARCHAR(10)) + ' ' + ERRORMSG(); END; RETURN t;",
         "1004 "},
        {"RepeatOnce",
         "DECLARE n INTEGER DEFAULT 0; REPEAT SET n = n + 1; UNTIL TRUE END REPEAT; "
         "RETURN CAST(n AS VARCHAR(20));",
         "1"},
        {"WhileIterate",
         "DECLARE n INTEGER DEFAULT 0; w: WHILE n < 5 DO SET n = n + 1; ITERATE w; END WHILE w; "
         "RETURN CAST(n AS VARCHAR(20));",
         "5"},
        {"RaiseCode",
         "DECLARE t VARCHAR(200) DEFAULT ''; BEGIN RAISE ERROR CODE 7001 MESSAGE 'mine'; "
         "EXCEPTION SET t = CAST(ERRORCODE() AS VARCHAR(10)) + ' ' + ERRORMSG(); END; RETURN t;",
         "7001 mine"},
        {"LoopLeave",
         "DECLARE n INTEGER DEFAULT 0; l: LOOP SET n = n + 2; IF n >= 6 THEN LEAVE l; END IF; "
         "END LOOP l; RETURN CAST(n AS VARCHAR(20));",
         "6"},
    };
    for (const Case& c : cases) {
        db.Execute(std::string("CREATE FUNCTION ") + c.name + " () RETURNS VARCHAR(200) BEGIN " +
                   c.body + " END");
        const std::string value = ValueOf(std::string("SELECT ") + c.name + "() AS V");
        // Compares only as many characters as expected has, so Handler checks the code 1004 and
        // its space while the message text stays open.
        EXPECT_EQ(value.substr(0, std::string(c.expected).size()), c.expected)
            << c.name << ": " << value;
    }
    EXPECT_EQ(Evaluator().SavedValueCount(), 0);
}

TEST_F(RoutineTest, ProceduresRunAsSystemAndErrorsNameTheRoutine) {
    TVODDatabase& db = DemoDatabase(1);
    db.Execute(
        "CREATE PROCEDURE Fail () BEGIN EXECUTE IMMEDIATE "
        "'INSERT INTO Companies (ID) VALUES (1)'; END");
    db.Execute("CREATE PROCEDURE Caller () BEGIN CALL Fail(); END");
    db.Execute("CREATE PROCEDURE Raises () BEGIN RAISE ERROR CODE 7002 MESSAGE 'no'; END");
    // b is INOUT and passed straight down, so all levels add to one running value. The additions
    // happen on the way back up, after the inner call has run with its own a.
    db.Execute(
        "CREATE PROCEDURE Sum2 (IN a INTEGER, INOUT b INTEGER, OUT who VARCHAR(40)) "
        "BEGIN IF a > 0 THEN CALL Sum2(a - 1, b, who); SET b = b + a; END IF; "
        "SET who = 'done'; END");
    TVODLocalSessionManager& session = Manager(*sessions.front());
    TVODDatabaseManager* opened = session.OpenDatabase("Demo", 1);
    auto* demo = static_cast<TVODLocalDatabaseManager*>(opened);

    std::unique_ptr<TVODProcedureManager> sum(demo->PrepareProcedure("Sum2"));
    // Parameters go by position: a is 0, b is 1 and who is 2, which is left unset because it is
    // OUT. Starting from 100, the levels add 1, 2, 3 and 4, giving 110.
    sum->Params().GetValue(0)->SetAsInteger(4);
    sum->Params().GetValue(1)->SetAsInteger(100);
    sum->Execute();
    // Each level added its own a: the recursive calls kept the caller's.
    EXPECT_EQ(sum->Params().GetValue(1)->GetAsInteger(), 110);
    EXPECT_EQ(sum->Params().GetValue(2)->GetAsString(), "done");
    EXPECT_EQ(session.CurrentUser()->Name(), "Administrator");

    // Both runs expect the same text: an error raised inside Fail keeps that name when it passes
    // through Caller.
    for (const char* name : {"Fail", "Caller"}) {
        // Counted before each run, so only records added by this failure are compared.
        const size_t logged = enginetest::LogEvents(session).size();
        std::unique_ptr<TVODProcedureManager> failing(demo->PrepareProcedure(name));
        const std::string error = sessiontest::ErrorOf([&] { failing->Execute(); });
        EXPECT_EQ(error.substr(0, 55), "1004 An error occurred with the Fail routine at line 1 ")
            << error;
        EXPECT_NE(error.find("Duplicate key"), std::string::npos) << error;
        EXPECT_EQ(session.CurrentUser()->Name(), "Administrator");
        // The failed dynamic statement logged itself.
        EXPECT_EQ(enginetest::LogEvents(session).size(), logged + 2) << name;
    }
    // A failure of the body itself leaves one record, under the
    // procedure's code.
    const size_t logged = enginetest::LogEvents(session).size();
    std::unique_ptr<TVODProcedureManager> raising(demo->PrepareProcedure("Raises"));
    const std::string raised = sessiontest::ErrorOf([&] { raising->Execute(); });
    EXPECT_EQ(raised.substr(0, 57), "7002 An error occurred with the Raises routine at line 1 ")
        << raised;
    EXPECT_NE(raised.find("(no)"), std::string::npos) << raised;
    const auto events = enginetest::LogEvents(session);
    // Must be an ASSERT: it stops the test before back() is called on a list that may be empty.
    ASSERT_EQ(events.size(), logged + 1);
    EXPECT_EQ(events.back().Function, 261);
    EXPECT_EQ(events.back().ErrorCode, 7002);
    session.CloseDatabase(opened);
}

TEST_F(RoutineTest, NestingDeeperThanTheLimitIsRefused) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE FUNCTION Down (IN n INTEGER) RETURNS INTEGER BEGIN DECLARE r INTEGER "
        "DEFAULT 0; IF n > 0 THEN SET r = Down(n - 1); END IF; RETURN r; END");
    EXPECT_EQ(ValueOf("SELECT Down(20) AS V"), "0");
    // The refusal comes with many calls still open, so the zero checks below show that unwinding
    // by error releases saved values and depth just as a normal return does.
    const std::string error = ErrorOf([&] { ValueOf("SELECT Down(100000) AS V"); });
    EXPECT_NE(error.find("901 An error occurred with the Down routine"), std::string::npos)
        << error;
    EXPECT_NE(error.find("The procedural code is nested too deeply"), std::string::npos);
    EXPECT_EQ(Evaluator().SavedValueCount(), 0);
    EXPECT_EQ(Evaluator().ProceduralDepth, 0);
}

}  // namespace
}  // namespace comptest
