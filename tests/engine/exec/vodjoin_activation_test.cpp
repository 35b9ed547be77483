// Joins whose inner table is restricted per outer row through the join
// condition on its index: NULL join keys meet nothing, duplicate inner keys
// each meet their outer row, and a prepared join run again sees what
// another session changed in the inner table in between.

#include "tests/engine/exec/query_fixture.h"

namespace join_activation_test {
namespace {

using querytest::TRows;

class JoinActivationTest : public querytest::QueryFixture {
protected:
    // Companies 1..6 (Status id mod 4) and sites: two for company 1, one
    // with no company, one each for companies 3 and 6.
    TVODLocalDatabaseManager& Fixture() {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, 6);
        Run(demo, "CREATE INDEX CompanyID ON Sites (CompanyID)");
        Run(demo,
            "INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 1, 'a'), (2, 1, 'b'), "
            "(3, NULL, 'n'), (4, 3, 'c'), (5, 6, 'd')");
        return demo;
    }
};

TEST_F(JoinActivationTest, NullKeysMeetNothingAndDuplicateKeysEachMeetTheirRow) {
    TVODLocalDatabaseManager& demo = Fixture();
    struct Case {
        const char* sql;
        TRows rows;
    };
    const Case cases[] = {
        {"SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
         "ORDER BY c.ID, s.ID",
         {{"1", "1"}, {"1", "2"}, {"3", "4"}, {"6", "5"}}},
        {"SELECT c.ID, s.ID FROM Companies c LEFT OUTER JOIN Sites s ON s.CompanyID = c.ID "
         "ORDER BY c.ID, s.ID",
         {{"1", "1"},
          {"1", "2"},
          {"2", "NULL"},
          {"3", "4"},
          {"4", "NULL"},
          {"5", "NULL"},
          {"6", "5"}}},
        {"SELECT c.ID, s.Town FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
         "WHERE c.Status = 1 ORDER BY s.Town DESC",
         {{"1", "b"}, {"1", "a"}}},
        {"SELECT s.ID, c.ID FROM Sites s INNER JOIN Companies c ON c.ID = s.CompanyID "
         "ORDER BY s.ID",
         {{"1", "1"}, {"2", "1"}, {"4", "3"}, {"5", "6"}}},
        {"SELECT s.ID, c.ID FROM Sites s LEFT OUTER JOIN Companies c ON c.ID = s.CompanyID "
         "ORDER BY s.ID",
         {{"1", "1"}, {"2", "1"}, {"3", "NULL"}, {"4", "3"}, {"5", "6"}}},
        {"SELECT c.ID, COUNT(s.ID) FROM Companies c, Sites s WHERE s.CompanyID = c.ID "
         "GROUP BY c.ID",
         {{"1", "2"}, {"3", "1"}, {"6", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(demo, c.sql), c.rows) << c.sql;
}

// The inner table's rows are found anew for every run: an insert, a NULL
// key given a value and a delete by another session all show in the next
// run of the same prepared statement.
TEST_F(JoinActivationTest, PreparedJoinRunAgainSeesAnotherSessionsInnerChanges) {
    TVODLocalDatabaseManager& demo = Fixture();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo,
                 "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
                 "WHERE c.ID < 5 ORDER BY c.ID, s.ID"));
    auto run = [&] {
        return querytest::ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute()));
    };
    EXPECT_EQ(run(), (TRows{{"1", "1"}, {"1", "2"}, {"3", "4"}}));
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    Run(other, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (6, 2, 'e'), (7, 1, 'f')");
    Run(other, "UPDATE Sites SET CompanyID = 4 WHERE ID = 3");
    Run(other, "DELETE FROM Sites WHERE ID = 2");
    EXPECT_EQ(run(), (TRows{{"1", "1"}, {"1", "7"}, {"2", "6"}, {"3", "4"}, {"4", "3"}}));
    Run(other, "UPDATE Sites SET CompanyID = NULL WHERE CompanyID = 1");
    EXPECT_EQ(run(), (TRows{{"2", "6"}, {"3", "4"}, {"4", "3"}}));
}

}  // namespace
}  // namespace join_activation_test
