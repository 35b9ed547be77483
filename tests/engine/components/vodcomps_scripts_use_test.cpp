// USE in scripts prepared through the database manager, on real files: the
// statements after USE work in the named database, and the script's home
// database is current again when it ends, also after a failure, with the
// database USE opened let go.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/foundation/vodparam.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalscriptmgr.h"
#include "engine/storage/vodlockmgr.h"
#include "tests/engine/components/components_fixture.h"

namespace scripts_use_test {

class ScriptUseTest : public comptest::DemoComponentsTest {
protected:
    void SetUp() override {
        DemoComponentsTest::SetUp();
        DemoDatabase(0);
        sessions.front()->Execute("CREATE DATABASE Other PATH " +
                                  Quoted(folder.Path() + "/Other/"));
        TVODDatabase& other = NewDatabase("OD", "Other");
        other.Execute("CREATE TABLE OnlyOther (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
        other.Close();
        session = &Manager(*sessions.front());
        demo = static_cast<TVODLocalDatabaseManager*>(session->OpenDatabase("Demo", 1));
    }

    void TearDown() override {
        script.reset();
        TVODDatabaseManager* opened = demo;
        session->CloseDatabase(opened);
        DemoComponentsTest::TearDown();
    }

    TVODScriptManager& Prepare(const std::string& sql) {
        script.reset(demo->PrepareScript(sql));
        return *script;
    }

    // Whether another session can take Other exclusively, which it cannot
    // while the first one still holds it open.
    bool OtherIsFree() {
        if (!second) {
            second = &NewSession("S2");
            second->Open();
        }
        TVODLocalSessionManager& manager = Manager(*second);
        try {
            TVODDatabaseManager* other = manager.OpenDatabase("Other", vodlock::Exclusive);
            manager.CloseDatabase(other);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    static std::vector<std::string> Rows(const std::string& sql) {
        return comptest::QueryRows(sql);
    }

    TVODLocalSessionManager* session = nullptr;
    TVODLocalDatabaseManager* demo = nullptr;
    TVODSession* second = nullptr;
    std::unique_ptr<TVODScriptManager> script;
};

TEST_F(ScriptUseTest, StatementsAfterUseWorkInTheNamedDatabaseUntilTheScriptEnds) {
    // Companies exists only in Demo, OnlyOther only in Other; "USE demo"
    // goes back to the home database within the script.
    TVODScriptManager& use = Prepare(
        "SCRIPT (IN first INTEGER, OUT seen INTEGER)\n"
        "BEGIN\n"
        "  DECLARE c CURSOR FOR s;\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (?)' USING first;\n"
        "  USE Other;\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO OnlyOther (ID) VALUES (?)' USING first;\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO OnlyOther (ID) VALUES (?)' USING first + 1;\n"
        "  PREPARE s FROM 'SELECT COUNT(*) AS N FROM OnlyOther';\n"
        "  OPEN c;\n"
        "  FETCH FROM c INTO seen;\n"
        "  CLOSE c;\n"
        "  UNPREPARE s;\n"
        "  USE demo;\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (?)' USING first + 1;\n"
        "END");
    ASSERT_EQ(use.Params().Count(), 2);
    EXPECT_TRUE(OtherIsFree());
    // The second run starts in Demo again: its first INSERT finds Companies.
    for (int32_t first : {1, 10}) {
        use.Params().GetValue(0)->SetAsInteger(first);
        use.Execute();
        EXPECT_EQ(use.Params().GetValue(1)->GetAsInteger(), first == 1 ? 2 : 4);
        EXPECT_TRUE(OtherIsFree());
    }
    EXPECT_EQ(Rows("SELECT ID FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"1", "2", "10", "11"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Other.OnlyOther"), std::vector<std::string>{"4"});
}

TEST_F(ScriptUseTest, AFailureAfterUseLeavesTheHomeDatabaseCurrent) {
    TVODScriptManager& use = Prepare(
        "SCRIPT (IN id INTEGER)\n"
        "BEGIN\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (?)' USING id;\n"
        "  USE Other;\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO OnlyOther (ID) VALUES (1)';\n"
        "END");
    use.Params().GetValue(0)->SetAsInteger(1);
    use.Execute();
    // The second and third runs fail in Other on the duplicate; were Other
    // still current afterwards, the next run would not find Companies.
    for (int32_t id : {2, 3}) {
        use.Params().GetValue(0)->SetAsInteger(id);
        EXPECT_EQ(enginetest::ErrorOf([&] { use.Execute(); }).substr(0, 5), "1004 ");
        EXPECT_TRUE(OtherIsFree());
    }
    EXPECT_EQ(Rows("SELECT ID FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Other.OnlyOther"), std::vector<std::string>{"1"});
}

TEST_F(ScriptUseTest, AJobWorksInTheDatabaseItUses) {
    sessions.front()->Execute(
        "CREATE JOB Nightly RUN AS Administrator FROM DATE '2024-01-01' TO DATE '2024-12-31' "
        "DAILY BETWEEN TIME '08:00:00' AND TIME '09:00:00' BEGIN\r\n"
        "  USE Other;\r\n"
        "  EXECUTE IMMEDIATE 'INSERT INTO OnlyOther (ID) VALUES (5)';\r\n"
        "END");
    TVODJob* job = session->PrepareJob("Nightly");
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(OtherIsFree());
    session->ExecuteJob(*job);
    EXPECT_TRUE(OtherIsFree());
    EXPECT_EQ(Rows("SELECT ID FROM Other.OnlyOther"), std::vector<std::string>{"5"});
}

TEST_F(ScriptUseTest, UseIsRefusedWhereItCannotRun) {
    // The name is checked when the script is prepared.
    EXPECT_EQ(enginetest::ErrorOf([&] { Prepare("SCRIPT BEGIN USE Nowhere; END"); }),
              "700 An error was found in the script at line 1 and column 18 (The "
              "database Nowhere does not exist)");
    TVODDatabase& db = *databases.front();
    for (const char* definition :
         {"CREATE PROCEDURE P () BEGIN USE Other; END",
          "CREATE FUNCTION F () RETURNS INTEGER BEGIN USE Other; RETURN 1; END"})
        EXPECT_EQ(comptest::ErrorOf([&] { db.Execute(definition); }).substr(0, 14),
                  "EVODError 700 ")
            << definition;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Information.Procedures"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Information.Functions"), std::vector<std::string>{"0"});
    EXPECT_TRUE(OtherIsFree());
}

}  // namespace scripts_use_test
