// A statement or body that calls a function or procedure holds the
// routine's manager, and with it the routine's shared lock, from its first
// run until it is freed: another session's ALTER, RENAME or DROP of the
// routine gets 300 meanwhile and leaves the catalog file alone, and goes
// through once the caller is freed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/engine/exec/query_fixture.h"

namespace routinevalue_locks_test {

class RoutineCallLockTest : public querytest::QueryFixture {
protected:
    void SetUp() override {
        db = &DemoSession();
        AddCompanies(*db, 3);
        Run(*db, "CREATE FUNCTION Twice (x INTEGER) RETURNS INTEGER BEGIN RETURN x * 2; END");
        Run(*db, "CREATE PROCEDURE Bump (INOUT a INTEGER) BEGIN SET a = a + 1; END");
        Run(*db, "CREATE PROCEDURE Outer (INOUT a INTEGER) BEGIN CALL Bump(a); END");
        other = &OpenDatabase(DiskSession("S2"), "Demo");
    }

    // Each statement gets 300 in the other session and leaves the catalog
    // file as it was.
    void ExpectRefused(const std::vector<std::string>& statements) {
        const auto catalog = enginetest::ReadBytes(CatalogFile());
        for (const std::string& sql : statements) {
            EXPECT_EQ(querytest::ErrorOf([&] { Run(*other, sql); }).substr(0, 4), "300 ") << sql;
            EXPECT_EQ(enginetest::ReadBytes(CatalogFile()), catalog) << sql;
        }
    }

    TVODLocalDatabaseManager* db = nullptr;
    TVODLocalDatabaseManager* other = nullptr;
};

TEST_F(RoutineCallLockTest, AFunctionInAPreparedQueryIsHeldUntilTheQueryIsFreed) {
    std::unique_ptr<TVODLocalStatementManager> query(
        &Prepare(*db, "SELECT Twice(ID) AS T FROM Companies ORDER BY ID"));
    std::unique_ptr<TVODCursor> cursor(query->Execute());
    EXPECT_EQ(querytest::ReadRows(*cursor), (querytest::TRows{{"2"}, {"4"}, {"6"}}));
    ExpectRefused({"ALTER FUNCTION Twice (x INTEGER) RETURNS INTEGER BEGIN RETURN x * 3; END",
                   "RENAME FUNCTION Twice TO Thrice", "DROP FUNCTION Twice"});
    // The query runs again on what it holds; freed, it lets the change in.
    cursor.reset(query->Execute());
    EXPECT_EQ(querytest::ReadRows(*cursor), (querytest::TRows{{"2"}, {"4"}, {"6"}}));
    cursor.reset();
    query.reset();
    Run(*other, "ALTER FUNCTION Twice (x INTEGER) RETURNS INTEGER BEGIN RETURN x * 3; END");
    EXPECT_EQ(Query(*db, "SELECT Twice(ID) AS T FROM Companies WHERE ID = 1"),
              (querytest::TRows{{"3"}}));
}

TEST_F(RoutineCallLockTest, ACallInAPreparedProcedureHoldsTheCalledProcedure) {
    std::unique_ptr<TVODProcedureManager> outer(db->PrepareProcedure("Outer"));
    outer->Params().GetValue(0)->SetAsInteger(1);
    outer->Execute();
    EXPECT_EQ(outer->Params().GetValue(0)->GetAsInteger(), 2);
    ExpectRefused({"ALTER PROCEDURE Bump (INOUT a INTEGER) BEGIN SET a = a + 5; END"});
    outer.reset();
    Run(*other, "ALTER PROCEDURE Bump (INOUT a INTEGER) BEGIN SET a = a + 2; END");
    outer.reset(db->PrepareProcedure("Outer"));
    outer->Params().GetValue(0)->SetAsInteger(1);
    outer->Execute();
    EXPECT_EQ(outer->Params().GetValue(0)->GetAsInteger(), 3);
}

}  // namespace routinevalue_locks_test
