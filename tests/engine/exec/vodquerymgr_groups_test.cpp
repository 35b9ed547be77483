// Groups found through a hash table and written in the order of the
// result's index: the groups their keys make, in the order the result
// shows them, ties included.

#include "tests/engine/exec/query_fixture.h"

namespace querymgr_groups_test {
namespace {

using querytest::TRows;

class ResultGroupsTest : public querytest::QueryFixture {
protected:
    // The rows of sql as an insensitive result.
    static TRows Grouped(TVODLocalDatabaseManager& demo, const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        return querytest::ReadRows(*cursor);
    }
};

// Rows fall into one group when their keys compare equal (case ignored
// under a case-insensitive collation, trailing blanks ignored); groups are
// written in the order of the result's index, and groups that tie in it
// keep the order in which they first appeared.
TEST_F(ResultGroupsTest, GroupsMeetByTheirKeysAndTieInTheOrderTheyFirstAppeared) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "INSERT INTO Companies (ID, Name, Town, Status) VALUES (1, 'b', 'x', 1), "
        "(2, 'A', 'x', 0), (3, 'a', 'y', 1), (4, 'B', 'y', 0), (5, 'c', 'x', 1), "
        "(6, NULL, 'z', 0), (7, 'C', 'z', 1), (8, 'a', 'z', 0), (9, 'a ', 'x  ', 1)");
    struct Case {
        const char* sql;
        TRows rows;
    };
    const Case cases[] = {
        {"SELECT Name, COUNT(*) FROM Companies GROUP BY Name",
         {{"NULL", "1"}, {"a ", "4"}, {"B", "2"}, {"C", "2"}}},
        {"SELECT Name, COUNT(*) AS N FROM Companies GROUP BY Name ORDER BY N DESC",
         {{"a ", "4"}, {"B", "2"}, {"C", "2"}, {"NULL", "1"}}},
        {"SELECT Town, MAX(ID) FROM Companies GROUP BY Town ORDER BY Town DESC",
         {{"z", "8"}, {"y", "4"}, {"x  ", "9"}}},
        {"SELECT Status, COUNT(*), MIN(ID) FROM Companies WHERE ID > 1 GROUP BY Status",
         {{"0", "4", "2"}, {"1", "4", "3"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Grouped(demo, c.sql), c.rows) << c.sql;
}

}  // namespace
}  // namespace querymgr_groups_test
