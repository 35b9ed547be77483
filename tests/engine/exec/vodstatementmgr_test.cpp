// Prepared statements of a local database and table cursors through the
// database manager: compile errors, statements run by the evaluator's
// handlers, queries and row statements with their parameters, status
// messages and logged failures, and the registration of statements and
// cursors in the session's and the database's handle tables.

#include "engine/exec/vodstatementmgr.h"

#include <algorithm>

#include "engine/catalog/vodconfig_root.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/storage/vodrowfile.h"
#include "tests/engine/exec/query_fixture.h"

namespace enginetest {
namespace {

class StatementManagerTest : public DemoFixture {
protected:
    StatementManagerTest() { services = &execution; }

    TVODLocalExecutionServices execution;
};

TEST_F(StatementManagerTest, CompileErrorsAndUnknownTablesAreLoggedByOperation) {
    EXPECT_EQ(ErrorOf([&] { demo->PrepareStatement("SELEC 1"); }).substr(0, 4), "700 ");
    EXPECT_EQ(LogEvents(*session).back().Function, 250);
    EXPECT_EQ(demo->Statements->FindObject(1), nullptr);  // the failed one is gone
    EXPECT_EQ(session->Statements->FindObject(1), nullptr);

    EXPECT_EQ(ErrorOf([&] { demo->OpenTable("", "Nope", false, false); }),
              "401 The table or view Nope does not exist in the schema Default");
    EXPECT_EQ(LogEvents(*session).back().Function, 123);

    // OPEN TABLE gives an indexed cursor; the plain one is for internal use.
    TVODCursor* indexed = demo->OpenTable("", "Companies", false, false);
    EXPECT_NE(dynamic_cast<TVODIndexedLocalCursor*>(indexed), nullptr);
    TVODCursor* plain = demo->OpenTableCursor("", "Sites", true);
    EXPECT_EQ(dynamic_cast<TVODIndexedLocalCursor*>(plain), nullptr);
    EXPECT_NE(dynamic_cast<TVODLocalCursor*>(plain), nullptr);
    // Both are left to the database, which frees them when it closes.
}

TEST_F(StatementManagerTest, CursorsAreRegisteredWithTheSessionAndTheDatabaseUntilFreed) {
    Seed(3);
    std::unique_ptr<TVODCursor> first(demo->OpenTable("", "Companies", false, false));
    std::unique_ptr<TVODCursor> second(demo->OpenTable("", "Sites", false, false));
    const int32_t handle = first->Handle;
    ASSERT_GT(handle, 0);
    EXPECT_NE(second->Handle, handle);
    for (TVODCursor* cursor : {first.get(), second.get()}) {
        EXPECT_EQ(session->Cursors->FindObject(cursor->Handle), cursor);
        EXPECT_EQ(demo->Cursors->FindObject(cursor->Handle), cursor);
    }

    // Freeing a cursor takes it out of both tables; freeing it twice does
    // nothing more, and its rows are no longer locked.
    std::unique_ptr<TVODCursorRow> row = first->CreateRow();
    first->First();
    first->ReadCurrentRow(*row);
    first->LockRow(*row);
    auto& local = static_cast<TVODLocalCursor&>(*first);
    local.FreeCursor();
    EXPECT_EQ(session->Cursors->FindObject(handle), nullptr);
    EXPECT_EQ(demo->Cursors->FindObject(handle), nullptr);
    EXPECT_NO_THROW(local.FreeCursor());
    first.reset();
    TVODLocalDatabaseManager& otherDemo =
        *static_cast<TVODLocalDatabaseManager*>(SecondSession().OpenDatabase("Demo", 1));
    std::unique_ptr<TVODCursor> other(otherDemo.OpenTable("", "Companies", false, false));
    std::unique_ptr<TVODCursorRow> otherRow = other->CreateRow();
    other->First();
    other->ReadCurrentRow(*otherRow);
    EXPECT_EQ(ErrorOf([&] { other->LockRow(*otherRow); }), "no error");
    // An owner that takes its cursor out of the database's table before
    // freeing it leaves nothing in the session's.
    const int32_t otherHandle = other->Handle;
    otherDemo.Cursors->Remove(other.get(), false);
    other.reset();
    EXPECT_EQ(SecondSession().Cursors->FindObject(otherHandle), nullptr);

    // Closing the database frees the cursors and statements left in it.
    const int32_t left = second.release()->Handle;
    TVODStatementManager* statement = demo->PrepareStatement("SELECT ID FROM Companies");
    const int32_t statementHandle = statement->Handle;
    EXPECT_EQ(session->Statements->FindObject(statementHandle), statement);
    EXPECT_EQ(demo->Statements->FindObject(statementHandle), statement);
    TVODCursor* result = statement->Execute();
    EXPECT_EQ(demo->Cursors->FindObject(result->Handle), result);
    demo->Close(true);
    EXPECT_EQ(session->Cursors->FindObject(left), nullptr);
    EXPECT_EQ(session->Statements->FindObject(statementHandle), nullptr);
    int32_t next = 0;
    TVODHandleObject* object = nullptr;
    EXPECT_FALSE(session->Cursors->FindNextObject(next, object));
}

TEST_F(StatementManagerTest, ClosingTheSessionFreesTheCursorsLeftOpen) {
    TVODCursor* cursor = demo->OpenTable("", "Companies", false, false);
    ASSERT_EQ(session->Cursors->FindObject(cursor->Handle), cursor);
    session->CloseSession();
    int32_t next = 0;
    TVODHandleObject* object = nullptr;
    EXPECT_FALSE(session->Cursors->FindNextObject(next, object));
    EXPECT_FALSE(session->Statements->FindNextObject(next, object));
}

TEST_F(StatementManagerTest, OtherStatementsRunThroughTheHandlers) {
    TVODStatementManager* create = demo->PrepareStatement("CREATE TABLE T (a INTEGER)");
    EXPECT_EQ(create->Execute(), nullptr);
    std::string plan = "x";
    create->GetPlan(plan);
    EXPECT_EQ(plan, "");
    EXPECT_EQ(create->GetRowsAffected(), 0);
    EXPECT_FALSE(create->GetExecutionResult());
    EXPECT_NE(demo->Catalog().DefaultSchema().BaseTables().FindByName("T", false), nullptr);
    // A failure of a handler leaves one record, under the handler's code;
    // one that no handler logged is logged under the execution code.
    const size_t before = LogEvents(*session).size();
    EXPECT_NE(ErrorOf([&] { create->Execute(); }), "no error");
    std::vector<TVODLogEvent> events = LogEvents(*session);
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().Function, vodstmtop::CreateTable);
    TVODStatementManager* failing =
        demo->PrepareStatement("UPDATE Companies SET Status = CAST(Town AS INTEGER)");
    Seed(1);
    EXPECT_NE(ErrorOf([&] { failing->Execute(); }), "no error");
    events = LogEvents(*session);
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events.back().Function, 251);
    demo->ExecuteSQL("DROP TABLE T");
    EXPECT_EQ(demo->Catalog().DefaultSchema().BaseTables().FindByName("T", false), nullptr);

    // The Boolean a handler leaves in the statement's context.
    session->GetEvaluator().SetStatementHandler(
        TVODLocalExprEvaluator::GetStatementEntry(estVerify, 0), [&](TVODExprToken&) {
            session->GetEvaluator().Context()->ExecutionResult = true;
            return nullptr;
        });
    TVODStatementManager* verify = demo->PrepareStatement("VERIFY TABLE Companies");
    EXPECT_FALSE(verify->GetExecutionResult());
    verify->Execute();
    EXPECT_TRUE(verify->GetExecutionResult());
}

TEST_F(StatementManagerTest, AlterDatabaseOnConfigurationMovesDemo) {
    const std::string newPath = folder.Path() + "/Moved/";
    demo->Close(true);
    std::vector<std::string> messages;
    session->OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    TVODStatementManager* alter = session->ConfigurationDatabaseManager()->PrepareStatement(
        "ALTER DATABASE Demo PATH '" + newPath + "'");
    alter->Execute();
    EXPECT_EQ(messages, (std::vector<std::string>{"Altering the database Demo...",
                                                  "The database Demo was altered successfully"}));
    EXPECT_TRUE(std::filesystem::exists(newPath + "VODDatabase.VODCat"));
    TVODLocalSessionManager& fresh = SecondSession();
    EXPECT_EQ(
        static_cast<TVODDatabaseContainer*>(fresh.Config()->Databases().FindByName("Demo", true))
            ->Path(),
        newPath);
}

}  // namespace
}  // namespace enginetest

namespace querytest {
namespace {

class DataStatementTest : public QueryFixture {};

TEST_F(DataStatementTest, ASelectExecutedTwiceGivesACursorEachTimeTheSecondOverTheSameResult) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis')");
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT Name FROM Companies ORDER BY Name"));
    statement->RequestSensitive = false;
    for (int run = 1; run <= 2; ++run) {
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        ASSERT_NE(cursor, nullptr) << run;
        EXPECT_EQ(cursor->Name, "Query");
        EXPECT_EQ(ReadRows(*cursor), (TRows{{"Acme"}, {"Borealis"}}));
        EXPECT_EQ(statement->GetRowsAffected(), 2);
        EXPECT_FALSE(statement->IsSensitive());
        // The second execution writes nothing: it reuses the first result.
        TVODRowsetManager& result =
            *statement->QueryManager()->ResultTableManager()->GetRowsetManager();
        if (run == 2) {
            EXPECT_EQ(result.Statistics().Writes, 0);
        }
        result.ResetStatistics();
    }
    EXPECT_EQ(statement->QueryManager()->ExecutionCount, 2);
}

TEST_F(DataStatementTest, ParametersAreListedInReferenceOrder) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "INSERT INTO Companies (ID, Name, Status) VALUES (1, 'Acme', 1), (2, 'Acme', 2)");
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID FROM Companies WHERE Name = ? AND Status = ?"));
    ASSERT_EQ(statement->Params().Count(), 2);
    EXPECT_EQ(statement->Params().GetValue(0)->DataType(), kDataTypeChar);
    EXPECT_EQ(statement->Params().GetValue(1)->DataType(), kDataTypeSmallInt);
    statement->Params().GetValue(0)->SetAsString("Acme");
    statement->Params().GetValue(1)->SetAsInteger(2);
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}}));
}

TEST_F(DataStatementTest, ASubQueryWithAParameterIsBuiltAgainAtEachExecution) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis'), (3, 'Cobalt')");
    Run(demo, "INSERT INTO Sites (ID, CompanyID, Size) VALUES (1, 1, 10), (2, 3, 10), (3, 2, 20)");
    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(
        demo,
        "SELECT ID FROM Companies WHERE ID IN (SELECT CompanyID FROM Sites WHERE Size = ?) "
        "ORDER BY ID"));
    ASSERT_EQ(statement->Params().Count(), 1);
    for (const auto& [size, ids] :
         {std::pair{10, TRows{{"1"}, {"3"}}}, std::pair{20, TRows{{"2"}}}}) {
        statement->Params().GetValue(0)->SetAsInteger(size);
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        EXPECT_EQ(ReadRows(*cursor), ids) << size;
    }
}

// A prepared query run again reuses its result only while no table it
// reads changed, also a table read only by a sub-query of any part or by
// the query after a set operator: a row another process commits there is
// seen by the next run.
TEST_F(DataStatementTest, ARunAgainSeesCommitsToTheTablesOfItsSubQueries) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis')");
    Run(demo, "INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
    struct TCase {
        const char* Sql;
        const char* Insert;  // run in another process between the two runs
        TRows Before;
        TRows After;
    };
    const TCase cases[] = {
        {"SELECT ID FROM Companies WHERE ID IN (SELECT CompanyID FROM Sites)",
         "INSERT INTO Sites (ID, CompanyID) VALUES (2, 2)",
         {{"1"}},
         {{"1"}, {"2"}}},
        {"SELECT ID, (SELECT COUNT(*) FROM Sites) FROM Companies WHERE ID = 1",
         "INSERT INTO Sites (ID, CompanyID) VALUES (3, 1)",
         {{"1", "2"}},
         {{"1", "3"}}},
        {"SELECT ID FROM Companies WHERE ID = 1 UNION SELECT ID FROM Sites",
         "INSERT INTO Sites (ID, CompanyID) VALUES (4, 1)",
         {{"1"}, {"2"}, {"3"}},
         {{"1"}, {"2"}, {"3"}, {"4"}}},
    };
    for (const TCase& test : cases) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, test.Sql));
        auto rows = [&] {
            std::unique_ptr<TVODCursor> cursor(statement->Execute());
            TRows read = ReadRows(*cursor);
            std::sort(read.begin(), read.end());
            return read;
        };
        EXPECT_EQ(rows(), test.Before) << test.Sql;
        const std::string insert = test.Insert;
        InChildProcess([&](TVODLocalDatabaseManager& child) { Run(child, insert); });
        EXPECT_EQ(rows(), test.After) << test.Sql;
    }
}

// The same holds for a table read under a derived table or a view in FROM,
// alone or joined: a row another process or another session commits to
// Sites between two runs, or between a run and a new Prepare of the same
// statement, is counted by the next run.
TEST_F(DataStatementTest, ARunAgainSeesCommitsUnderItsDerivedTablesAndViews) {
    TVODLocalDatabaseManager& demo = DemoSession();
    TVODLocalDatabaseManager& second = DemoSession("S2", false);
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis')");
    Run(demo,
        "CREATE VIEW SiteCounts AS SELECT CompanyID, COUNT(*) AS n FROM Sites "
        "GROUP BY CompanyID");
    Run(demo, "CREATE VIEW BigSites AS SELECT ID, CompanyID FROM Sites WHERE Size > 5");
    // The rows each query gives with the sites committed so far, all of
    // company 1.
    using TExpected = TRows (*)(int32_t sites);
    const TExpected count = [](int32_t sites) { return TRows{{std::to_string(sites)}}; };
    const TExpected groupCount = [](int32_t sites) {
        return sites == 0 ? TRows{} : TRows{{std::to_string(sites)}};
    };
    const TExpected namedCount = [](int32_t sites) {
        return sites == 0 ? TRows{} : TRows{{"Acme", std::to_string(sites)}};
    };
    const TExpected withSites = [](int32_t sites) {
        return sites == 0 ? TRows{} : TRows{{"Acme"}};
    };
    const std::pair<const char*, TExpected> cases[] = {
        {"SELECT d.n FROM (SELECT COUNT(*) AS n FROM Sites) d", count},
        {"SELECT c.Name, d.n FROM Companies c JOIN (SELECT CompanyID, COUNT(*) AS n FROM Sites "
         "GROUP BY CompanyID) d ON d.CompanyID = c.ID WHERE c.ID = 1",
         namedCount},
        {"SELECT n FROM SiteCounts WHERE CompanyID = 1", groupCount},
        {"SELECT c.Name, v.n FROM Companies c JOIN SiteCounts v ON v.CompanyID = c.ID "
         "WHERE c.ID = 1",
         namedCount},
        {"SELECT COUNT(*) FROM BigSites", count},
        {"SELECT e.n FROM (SELECT n FROM (SELECT COUNT(*) AS n FROM Sites) d) e", count},
        {"SELECT Name FROM Companies WHERE ID IN (SELECT d.CompanyID FROM (SELECT CompanyID "
         "FROM Sites) d)",
         withSites},
    };
    int32_t nextSite = 1;
    auto insert = [&] {
        return "INSERT INTO Sites (ID, CompanyID, Size) VALUES (" + std::to_string(nextSite++) +
               ", 1, 10)";
    };
    const std::vector<std::pair<const char*, std::function<void()>>> writers = {
        {"another process",
         [&] {
             const std::string sql = insert();
             InChildProcess([&](TVODLocalDatabaseManager& child) { Run(child, sql); });
         }},
        {"another session", [&] { Run(second, insert()); }},
        {"this session", [&] { Run(demo, insert()); }},
    };
    // A new statement, and one that ran another query first, then was
    // prepared with this one.
    for (const bool reused : {false, true}) {
        for (const auto& [sql, expected] : cases) {
            const std::string label = std::string(sql) + (reused ? " (reused)" : "");
            Run(demo, "DELETE FROM Sites");
            int32_t sites = 0;
            std::unique_ptr<TVODLocalStatementManager> statement(
                &Prepare(demo, reused ? "SELECT ID FROM Companies" : sql));
            auto rows = [&] {
                std::unique_ptr<TVODCursor> cursor(statement->Execute());
                return ReadRows(*cursor);
            };
            if (reused) {
                EXPECT_EQ(rows().size(), 2U);
                statement->Prepare(sql);
            }
            EXPECT_EQ(rows(), expected(sites)) << label;
            for (const auto& [writer, write] : writers) {
                write();
                ++sites;
                EXPECT_EQ(rows(), expected(sites)) << label << " after " << writer;
            }
            // Prepared again with the same text, the statement counts a
            // commit made since its last run; with nothing changed since,
            // the next run reads the same result without building it.
            writers[0].second();
            ++sites;
            statement->Prepare(sql);
            EXPECT_EQ(rows(), expected(sites)) << label << " prepared again";
            // A live result (the IN query's, on Companies) has no table to
            // build; the others' tables are read again as they are.
            TVODQueryResultTableManager* result = statement->QueryManager()->ResultTableManager();
            if (result)
                result->GetRowsetManager()->ResetStatistics();
            EXPECT_EQ(rows(), expected(sites)) << label << " unchanged";
            if (result) {
                EXPECT_EQ(result->GetRowsetManager()->Statistics().Writes, 0)
                    << label << " built again";
            }
        }
    }
}

TEST_F(DataStatementTest, AStatementForTheEvaluatorGivesNoCursorPlanOrRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::vector<std::string> messages;
    demo.Session().OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "CREATE TABLE Extra (A INTEGER)"));
    statement->RequestPlan = true;
    EXPECT_EQ(statement->Execute(), nullptr);
    std::string plan = "x";
    statement->GetPlan(plan);
    EXPECT_EQ(plan, "");
    EXPECT_EQ(statement->GetRowsAffected(), 0);
    EXPECT_EQ(statement->QueryManager(), nullptr);
    for (const std::string& message : messages)
        EXPECT_EQ(message.find("Executing the statement"), std::string::npos) << message;
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Extra"), (TRows{{"0"}}));
}

TEST_F(DataStatementTest, DataStatementsReportTheirExecution) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::vector<std::string> messages;
    demo.Session().OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme'), (2, 'Borealis')");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), "Executing the statement...");
    EXPECT_EQ(messages.back().rfind("The statement was executed successfully, 2 rows were "
                                    "affected in ",
                                    0),
              0u)
        << messages.back();
    messages.clear();
    EXPECT_EQ(ErrorOf([&] {
                  Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Again')");
              }).substr(0, 5),
              "1004 ");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back().rfind("The execution of the statement did not complete", 0), 0u)
        << messages.back();
    // One record, under the code of the row operation that failed.
    const std::vector<TVODLogEvent> events = enginetest::LogEvents(demo.Session());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().Function, vodcursorop::InsertRow);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const TVODLogEvent& event) { return event.ErrorCode == 1004; }),
              1);
}

TEST_F(DataStatementTest, FreeingTheStatementFreesAResultCursorItsCallerKept) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "INSERT INTO Companies (ID, Name) VALUES (1, 'Acme')");
    auto* statement = &Prepare(demo, "SELECT Name FROM Companies ORDER BY Name");
    TVODCursor* cursor = statement->Execute();
    const int32_t handle = cursor->Handle;
    ASSERT_EQ(demo.Cursors->FindObject(handle), cursor);
    delete statement;
    EXPECT_EQ(demo.Cursors->FindObject(handle), nullptr);
    EXPECT_EQ(demo.Session().Cursors->FindObject(handle), nullptr);
}

}  // namespace
}  // namespace querytest
