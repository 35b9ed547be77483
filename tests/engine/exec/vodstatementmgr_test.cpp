// Prepared statements of a local database and table cursors through the
// database manager: compile errors, refused data statements, statements
// run by the evaluator's handlers, and the cursor the execution layer
// makes for OPEN TABLE.

#include "engine/exec/vodstatementmgr.h"

#include "engine/catalog/vodconfig_root.h"
#include "engine/sql/vodexpr_codes.h"
#include "tests/engine/catalog/memory_cursor.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Cursors of a table manager: a memory cursor named after the table,
// each call recorded.
class FakeCursors : public TVODEvalExecutionServices {
public:
    std::unique_ptr<TVODCursor> CreateCursor(TVODVirtualTableManager& manager,
                                             const std::string& name, bool readOnly, bool exclusive,
                                             bool indexed) override {
        Calls.push_back(name + (indexed ? " indexed" : " plain"));
        return std::make_unique<MemoryCursor>(nullptr, nullptr, name, readOnly, exclusive);
    }
    std::unique_ptr<TVODSchemaObjectManager> CreateQueryResultTableManager(
        TVODEvalDatabaseManager&, TVODBaseTable&) override {
        throw Exception("no query results in these tests");
    }
    std::vector<std::string> Calls;
};

class StatementManagerTest : public DemoFixture {
protected:
    StatementManagerTest() : execSession(nullptr, &cursors) { services = &execSession; }

    FakeCursors cursors;
    TVODExecSessionServices execSession;
};

TEST_F(StatementManagerTest, CompileErrorsAndUnknownTablesAreLoggedByOperation) {
    EXPECT_EQ(ErrorOf([&] { demo->PrepareStatement("SELEC 1"); }).substr(0, 4), "700 ");
    EXPECT_EQ(LogEvents(*session).back().Function, 250);
    EXPECT_EQ(demo->Statements->FindObject(1), nullptr);  // the failed one is gone

    EXPECT_EQ(ErrorOf([&] { demo->OpenTable("", "Nope", false, false); }),
              "401 The table or view Nope does not exist in the schema Default");
    EXPECT_EQ(LogEvents(*session).back().Function, 123);

    TVODCursor* cursor = demo->OpenTable("", "Companies", false, false);
    ASSERT_NE(dynamic_cast<MemoryCursor*>(cursor), nullptr);
    EXPECT_EQ(cursors.Calls, (std::vector<std::string>{"Companies indexed"}));
    EXPECT_EQ(demo->Cursors->FindObject(cursor->Handle), cursor);  // the database frees it
    demo->OpenTableCursor("", "Sites", true);
    EXPECT_EQ(cursors.Calls, (std::vector<std::string>{"Companies indexed", "Sites plain"}));
}

TEST_F(StatementManagerTest, DataStatementsAreRefusedAtPreparation) {
    for (const char* sql : {"SELECT * FROM Companies", "INSERT INTO Companies (ID) VALUES (1)",
                            "UPDATE Companies SET Status = 1", "DELETE FROM Companies"}) {
        EXPECT_EQ(ErrorOf([&] { demo->PrepareStatement(sql); }).substr(0, 4), "900 ") << sql;
        EXPECT_EQ(LogEvents(*session).back().Function, 250) << sql;
    }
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
