// What the caller of a prepared procedure sees of its run: the status
// messages at its start and end (with the time taken, or that it did not
// complete), the session's progress from 0 to 100, and the execution time;
// the procedures it calls in turn report nothing of their own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace proceduremgr_status_test {

using enginetest::ErrorOf;
using enginetest::RunSQL;

class ProcedureStatusTest : public querytest::QueryFixture {
protected:
    void SetUp() override {
        demo = &DemoSession();
        session = &demo->Session();
        RunSQL(*demo,
               "CREATE PROCEDURE Bump (INOUT a INTEGER) BEGIN IF a < 0 THEN RAISE ERROR "
               "CODE 7001 MESSAGE 'negative'; END IF; SET a = a + 1; END");
        RunSQL(*demo,
               "CREATE PROCEDURE Outer (INOUT a INTEGER) BEGIN CALL Bump(a); CALL "
               "Bump(a); END");
        session->OnStatusMessage = [this](const std::string& text) { messages.push_back(text); };
        session->OnProgress = [this](int32_t percent, bool&) { percents.push_back(percent); };
    }

    // Runs the prepared procedure with a; answers the error text ("no error" when
    // none) and leaves the parameter's value in result.
    std::string RunWith(TVODProcedureManager& procedure, int32_t a) {
        messages.clear();
        percents.clear();
        procedure.Params().GetValue(0)->SetAsInteger(a);
        const std::string error = ErrorOf([&] { delete procedure.Execute(); });
        result = procedure.Params().GetValue(0)->GetAsInteger();
        return error;
    }

    TVODLocalDatabaseManager* demo = nullptr;
    TVODLocalSessionManager* session = nullptr;
    std::vector<std::string> messages;
    std::vector<int32_t> percents;
    int32_t result = 0;
};

TEST_F(ProcedureStatusTest, ARunReportsItsStartEndProgressAndTime) {
    std::unique_ptr<TVODProcedureManager> outer(demo->PrepareProcedure("Outer"));
    EXPECT_EQ(outer->GetExecutionTime(), 0u);
    EXPECT_EQ(RunWith(*outer, 1), "no error");
    EXPECT_EQ(result, 3);
    // One start and one end: the two nested calls report nothing.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Executing the Outer procedure...");
    const std::string done = "The Outer procedure was executed successfully in ";
    EXPECT_EQ(messages[1].substr(0, done.size()), done) << messages[1];
    EXPECT_EQ(messages[1].substr(messages[1].size() - 8), " seconds") << messages[1];
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);

    // A failure in a nested call: the outer run did not complete.
    const std::string error = RunWith(*outer, -1);
    EXPECT_EQ(error.substr(0, 5), "7001 ") << error;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Executing the Outer procedure...");
    const std::string failed =
        "The execution of the Outer procedure did not complete and was "
        "stopped at ";
    EXPECT_EQ(messages[1].substr(0, failed.size()), failed) << messages[1];
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(session->CurrentUser()->Name(), "Administrator");
}

}  // namespace proceduremgr_status_test
