// A prepared procedure holds its routine manager open: another session can
// neither alter, rename nor drop the procedure meanwhile, and the refusals
// leave the catalog file as it was; once the procedure is freed (or its
// database closed) the definitions go through.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_routines.h"
#include "engine/eval/vodroutinemgr.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

class RoutineLockTest : public DemoFixture {};

TEST_F(RoutineLockTest, APreparedProcedureKeepsOtherSessionsFromChangingIt) {
    RunSQL(*demo, "CREATE PROCEDURE P (INOUT a INTEGER) BEGIN SET a = a + 1; END");
    TVODLocalDatabaseManager& other = OpenDatabase(SecondSession(), "Demo");
    std::unique_ptr<TVODProcedureManager> prepared(demo->PrepareProcedure("P"));
    auto* manager = dynamic_cast<TVODRoutineManager*>(
        demo->GetRoutineManagers().FindManager(*static_cast<TVODRoutine*>(
            demo->Catalog().DefaultSchema().Procedures().FindByName("P", true))));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->OpenCount, 1);
    EXPECT_TRUE(manager->Routine().Definition().IsCompiled());

    const auto catalog = ReadBytes(CatalogFile());
    for (const char* sql : {"ALTER PROCEDURE P (INOUT a INTEGER) BEGIN SET a = a + 2; END",
                            "RENAME PROCEDURE P TO Q", "DROP PROCEDURE P"}) {
        EXPECT_EQ(ErrorOf([&] { RunSQL(other, sql); }).substr(0, 4), "300 ") << sql;
        EXPECT_EQ(ReadBytes(CatalogFile()), catalog) << sql;
    }
    prepared->Params().GetValue(0)->SetAsInteger(1);
    prepared->Execute();
    EXPECT_EQ(prepared->Params().GetValue(0)->GetAsInteger(), 2);

    // Freed, the procedure's manager closes and gives its lock up.
    prepared.reset();
    EXPECT_EQ(manager->OpenCount, 0);
    RunSQL(other, "ALTER PROCEDURE P (INOUT a INTEGER) BEGIN SET a = a + 2; END");
    RunSQL(other, "RENAME PROCEDURE P TO Q");

    // The database's close frees what is still prepared.
    demo->Close(false);
    demo = &OpenDatabase(*session, "Demo");
    demo->PrepareProcedure("Q");
    demo->Close(true);
    RunSQL(other, "DROP PROCEDURE Q");
    EXPECT_EQ(other.Catalog().DefaultSchema().Procedures().Count(), 0);
}

}  // namespace
}  // namespace enginetest
