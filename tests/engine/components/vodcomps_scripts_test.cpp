// Scripts prepared through the database manager: running them, their
// failures in the log, breakpoints, and the line debugger, whose thread the
// test follows through the session's pause and finish events, always with a
// time limit so that a fault can never hang the run.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalscriptmgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

// Counts to n, one row of Companies per pass.
//   line 1  SCRIPT ...
//   line 3  DECLARE i
//   line 4  DECLARE a ... ARRAY
//   line 6  SET a[1]
//   line 8  WHILE condition
//   line 9  SET i
//   line 10 EXECUTE IMMEDIATE INSERT
const char kCounting[] =
    "SCRIPT (IN n INTEGER)\n"
    "BEGIN\n"
    "  DECLARE i INTEGER DEFAULT 0;\n"
    "  DECLARE a INTEGER ARRAY[3];\n"
    "\n"
    "  SET a[1] = 1;\n"
    "  SET a[3] = 3;\n"
    "  WHILE i < n DO\n"
    "    SET i = i + 1;\n"
    "    EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (?)' USING i;\n"
    "  END WHILE;\n"
    "END";

constexpr auto kEventWait = std::chrono::seconds(20);

// What the session's script events reported, filled on the debugger's
// thread and awaited on the test's.
class TScriptEvents {
public:
    explicit TScriptEvents(TVODLocalSessionManager& session) {
        session.OnScriptPause = [this](int32_t line, const std::string& error, bool& paused) {
            std::lock_guard lock(mutex_);
            pauses_.push_back({line, error, paused});
            changed_.notify_all();
        };
        session.OnScriptFinish = [this](bool stopped) {
            std::lock_guard lock(mutex_);
            finished_ = stopped;
            changed_.notify_all();
        };
    }

    struct TPause {
        int32_t Line;
        std::string Error;
        bool Paused;
    };

    // The next pause; fails the test after the time limit.
    std::optional<TPause> NextPause() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kEventWait,
                               [&] { return pauses_.size() > taken_ || finished_; }) ||
            pauses_.size() <= taken_) {
            ADD_FAILURE() << "the script did not pause";
            return std::nullopt;
        }
        return pauses_[taken_++];
    }

    // Stopped of the finish event; fails the test after the time limit.
    std::optional<bool> Finished() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kEventWait, [&] { return finished_.has_value(); })) {
            ADD_FAILURE() << "the script did not finish";
            return std::nullopt;
        }
        return finished_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TPause> pauses_;
    size_t taken_ = 0;
    std::optional<bool> finished_;
};

class ScriptTest : public DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        DemoDatabase(0);
        session = &Manager(*sessions.front());
        demo = static_cast<TVODLocalDatabaseManager*>(session->OpenDatabase("Demo", 1));
    }

    void TearDown() override {
        script.reset();
        TVODDatabaseManager* opened = demo;
        session->CloseDatabase(opened);
        DemoComponentsTest::TearDown();
    }

    TVODLocalScriptManager& Prepare(const std::string& sql) {
        script.reset(static_cast<TVODLocalScriptManager*>(demo->PrepareScript(sql)));
        return *script;
    }

    int32_t Rows() {
        auto query = DemoQuery("SELECT COUNT(*) AS C FROM Companies");
        query->Open();
        const int32_t count = query->FieldByName("C")->AsInteger();
        query->Close();
        return count;
    }

    TVODScriptVariableData Variable(const std::string& name) {
        TVODScriptVariableData data;
        script->GetVariableData(name, data);
        return data;
    }

    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* demo = nullptr;
    std::unique_ptr<TVODLocalScriptManager> script;
};

TEST_F(ScriptTest, ScriptsRunAndTheirFailuresAreLoggedOnce) {
    TVODLocalScriptManager& counting = Prepare(kCounting);
    ASSERT_EQ(counting.Params().Count(), 1);
    counting.Params().GetValue(0)->SetAsInteger(3);
    EXPECT_EQ(counting.Execute(), nullptr);
    EXPECT_EQ(Rows(), 3);

    struct Case {
        const char* name;
        const char* sql;
        bool prepares;
        int32_t code;
        int32_t logCode;
        // A failed dynamic statement logs itself too.
        size_t records;
    };
    const std::vector<Case> cases = {
        {"bad text", "SCRIPT BEGIN SET x = ; END", false, 700, 360, 1},
        {"not a script", "SELECT 1", false, 700, 360, 1},
        {"duplicate key",
         "SCRIPT BEGIN EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (2)'; END", true, 1004,
         361, 2},
        {"raised", "SCRIPT BEGIN RAISE ERROR CODE 7003 MESSAGE 'mine'; END", true, 7003, 361, 1},
    };
    for (const Case& c : cases) {
        const size_t logged = enginetest::LogEvents(*session).size();
        int32_t code = 0;
        try {
            Prepare(c.sql);
            EXPECT_TRUE(c.prepares) << c.name;
            script->Execute();
        } catch (const EVODException& error) {
            code = error.ErrorCode();
        }
        EXPECT_EQ(code, c.code) << c.name;
        const auto events = enginetest::LogEvents(*session);
        ASSERT_EQ(events.size(), logged + c.records) << c.name;
        EXPECT_EQ(events.back().Function, c.logCode) << c.name;
        EXPECT_EQ(events.back().ErrorCode, c.code) << c.name;
    }
    EXPECT_EQ(Rows(), 3);
}

TEST_F(ScriptTest, BreakpointsAndControlsOutsideADebuggingRun) {
    TVODLocalScriptManager& counting = Prepare(kCounting);
    struct Case {
        int32_t line;
        bool statement;
    };
    // The WHILE condition, statements inside and outside the loop, a
    // declaration, an empty line, END WHILE, a line past the end.
    for (const Case& c : std::vector<Case>{
             {8, true}, {9, true}, {6, true}, {3, false}, {5, false}, {11, false}, {40, false}}) {
        EXPECT_EQ(counting.SetBreakpoint(c.line), c.statement) << c.line;
        EXPECT_EQ(counting.IsBreakpoint(c.line), c.statement) << c.line;
    }
    EXPECT_TRUE(counting.RemoveBreakpoint(8));
    EXPECT_FALSE(counting.IsBreakpoint(8));
    EXPECT_TRUE(counting.IsBreakpoint(9));

    const std::string inactive = "701 Debugger error (Debugger not active)";
    auto errorOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const EVODException& error) {
            return std::to_string(error.ErrorCode()) + " " + error.ErrorMsg();
        }
        return std::string("no error");
    };
    std::vector<std::string> names;
    EXPECT_EQ(errorOf([&] { counting.Pause(); }), inactive);
    EXPECT_EQ(errorOf([&] { counting.StepOver(); }), inactive);
    EXPECT_EQ(errorOf([&] { counting.StepInto(); }), inactive);
    EXPECT_EQ(errorOf([&] { counting.Resume(); }), inactive);
    EXPECT_EQ(errorOf([&] { counting.Stop(); }), inactive);
    EXPECT_EQ(errorOf([&] { counting.GetVariableNames(names); }), inactive);
    // Outside a pause nothing is known of the variables.
    EXPECT_EQ(Variable("i").Kind, -1);
}

TEST_F(ScriptTest, DebuggerPausesAtABreakpointStepsAndStops) {
    TScriptEvents events(*session);
    TVODLocalScriptManager& counting = Prepare(kCounting);
    counting.Params().GetValue(0)->SetAsInteger(1000);
    ASSERT_TRUE(counting.SetBreakpoint(10));
    counting.Debug();

    auto pause = events.NextPause();
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->Line, 10);
    EXPECT_TRUE(pause->Paused);
    EXPECT_EQ(pause->Error, "");
    std::vector<std::string> names;
    counting.GetVariableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"i", "a"}));
    const TVODScriptVariableData i = Variable("I");
    EXPECT_EQ(i.Kind, 0);
    EXPECT_EQ(i.Name, "i");
    EXPECT_EQ(i.Line, 3);
    EXPECT_EQ(i.TypeText, "INTEGER");
    EXPECT_EQ(i.ValueText, "1");
    const TVODScriptVariableData a = Variable("a");
    EXPECT_EQ(a.Kind, 1);
    EXPECT_EQ(a.Count, 3);
    EXPECT_EQ(a.ValueText, "[1, NULL, 3]");
    // The paused run has given the session lock up.
    ASSERT_TRUE(session->TryLockSession(1, 0));
    session->UnlockSession();
    const TVODScriptVariableData unknown = Variable("nothing");
    EXPECT_EQ(unknown.Kind, -1);
    EXPECT_EQ(unknown.ValueText, "");

    // One statement a step: the insert, the condition, the SET, the
    // insert again (at the breakpoint or not).
    for (int32_t expected : {8, 9, 10}) {
        counting.StepOver();
        pause = events.NextPause();
        ASSERT_TRUE(pause);
        EXPECT_EQ(pause->Line, expected);
    }
    EXPECT_EQ(Variable("i").ValueText, "2");
    counting.StepInto();
    pause = events.NextPause();
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->Line, 8);

    counting.Stop();
    const auto stopped = events.Finished();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(*stopped);
    EXPECT_FALSE(counting.Debugging());
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ScriptTest, DebuggingRunsEndOnTheirOwnAndReportErrors) {
    TScriptEvents events(*session);
    TVODLocalScriptManager& counting = Prepare(kCounting);
    counting.Params().GetValue(0)->SetAsInteger(5);
    counting.Debug();
    const auto completed = events.Finished();
    ASSERT_TRUE(completed);
    EXPECT_FALSE(*completed);
    EXPECT_EQ(Rows(), 5);

    // The deepest nesting the procedural code allows runs on the
    // debugger's thread; passing it ends the run, and the error reaches
    // the pause event without pausing.
    TVODDatabase& db = *databases.front();
    db.Execute(
        "CREATE FUNCTION Down (IN n INTEGER) RETURNS INTEGER BEGIN DECLARE r INTEGER "
        "DEFAULT 0; IF n > 0 THEN SET r = Down(n - 1); END IF; RETURN r; END");
    TScriptEvents deep(*session);
    TVODLocalScriptManager& nested =
        Prepare("SCRIPT BEGIN\nDECLARE r INTEGER;\nSET r = Down(100000);\nEND");
    nested.Debug();
    const auto failed = deep.Finished();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(*failed);
    const auto told = deep.NextPause();
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->Paused);
    EXPECT_NE(told->Error.find("The procedural code is nested too deeply"), std::string::npos)
        << told->Error;
}

TEST_F(ScriptTest, ClosingTheDatabaseStopsAPausedRun) {
    TScriptEvents events(*session);
    TVODLocalScriptManager& counting = Prepare(kCounting);
    counting.Params().GetValue(0)->SetAsInteger(10);
    ASSERT_TRUE(counting.SetBreakpoint(9));
    counting.Debug();
    ASSERT_TRUE(events.NextPause());
    // The database frees its prepared scripts, which stop their runs.
    script.release();
    demo->Close(true);
    const auto stopped = events.Finished();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(*stopped);
    EXPECT_FALSE(HoldsObjects(*demo->Scripts));
    demo->Open(1);
    EXPECT_EQ(Rows(), 0);
}

}  // namespace
}  // namespace comptest
