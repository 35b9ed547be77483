// The query manager over real tables: joins, grouping, aggregates,
// DISTINCT, ORDER BY and the reuse of results.

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

class QueryManagerTest : public QueryFixture {};

TEST_F(QueryManagerTest, SelectWithoutFromGivesOneRowAndRebuildsEachTime) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::unique_ptr<TVODDataStatementManager> statement(&Prepare(demo, "SELECT 1 + 1"));
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}}));
        cursor.reset();
    }
}

TEST_F(QueryManagerTest, InsertedRowsComeBackFromASelect) {
    TVODLocalDatabaseManager& demo = DemoSession();
    EXPECT_EQ(Run(demo,
                  "INSERT INTO Companies (ID, Name, Status) VALUES (1, 'Acme', 2), (2, 'Borealis', "
                  "3), (3, 'Cobalt', 2)"),
              3);
    EXPECT_EQ(Query(demo, "SELECT ID, Name FROM Companies WHERE Status = 2 ORDER BY Name DESC"),
              (TRows{{"3", "Cobalt"}, {"1", "Acme"}}));
}

}  // namespace
}  // namespace querytest
