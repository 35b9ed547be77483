// Joins whose inner table is restricted per outer row through the join
// condition on its index: NULL join keys meet nothing, duplicate inner keys
// each meet their outer row, and a prepared join run again sees what
// another session changed in the inner table in between.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
    // Companies 1..companies, each with one site, Sites indexed on
    // CompanyID, and progress reported for every row.
    TVODLocalDatabaseManager& IndexedSites(int32_t companies) {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo, "CREATE INDEX CompanyID ON Sites (CompanyID)");
        AddCompanies(demo, companies);
        AddSites(demo, companies, 1);
        demo.Session().Progress->Interval = 0;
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

// A join ordered by a case-insensitive name: names equal but for case or
// trailing blanks, and letters whose upper case is another's, are ties that
// keep the order the joined rows came in (driver rows in row order, each
// with its sites in turn); NULL comes first. The same in memory and with
// the sort spilled to runs.
TEST_F(JoinActivationTest, CaseInsensitiveOrderKeepsTiesInJoinOrderInMemoryAndSpilled) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE INDEX CompanyID ON Sites (CompanyID)");
    // Each name and its rank under the collation: equal ranks are ties.
    const struct {
        const char* literal;
        const char* shown;
        int rank;
    } names[] = {{"'beta'", "beta", 3},         {"NULL", "NULL", 0},     {"'ALPHA '", "ALPHA ", 2},
                 {"'\xE4rger'", "\xE4rger", 5}, {"'alpha'", "alpha", 2}, {"'Beta'", "Beta", 3},
                 {"'\xC4rger'", "\xC4rger", 5}, {"'Zulu'", "Zulu", 4},   {"''", "", 1},
                 {"'Alpha'", "Alpha", 2}};
    constexpr int32_t kCompanies = 1000;
    for (int32_t start = 1; start <= kCompanies; start += 200) {
        std::string sql = "INSERT INTO Companies (ID, Name, Status) VALUES ";
        for (int32_t id = start; id < start + 200; ++id)
            sql += (id == start ? "(" : ", (") + std::to_string(id) + ", " +
                   names[id % std::size(names)].literal + ", " + std::to_string(id % 4) + ")";
        Run(demo, sql);
    }
    AddSites(demo, kCompanies, 2);
    // Company id, its rank and its two sites, in the expected order.
    std::vector<std::pair<int, int32_t>> order;
    for (int32_t id = 1; id <= kCompanies; ++id)
        if (id % 4 != 3)
            order.emplace_back(names[id % std::size(names)].rank, id);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    TRows expected;
    for (const auto& [rank, id] : order)
        for (int32_t site : {2 * id - 1, 2 * id})
            expected.push_back(
                {std::to_string(id), names[id % std::size(names)].shown, std::to_string(site)});
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        EXPECT_EQ(Query(demo,
                        "SELECT c.ID, c.Name, s.ID FROM Companies c INNER JOIN Sites s ON "
                        "s.CompanyID = c.ID WHERE c.Status <> 3 ORDER BY c.Name"),
                  expected)
            << "budget " << budget;
    }
}

// The driver's filtered rows are read ahead in runs that span the rows
// between them: a commit by another session during the build, to rows such
// a run already brought in, shows in the rows the build reads after it.
TEST_F(JoinActivationTest, DriverRowsAnotherSessionChangesDuringTheBuildShowTheirNewValues) {
    constexpr int32_t kCompanies = 400;
    TVODLocalDatabaseManager& demo = IndexedSites(kCompanies);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    TVODLocalSessionManager& session = demo.Session();
    // The update comes after the build has read a few driver rows (status
    // 1: ids 1, 5, 9, ...), well before it reaches the rows it changes.
    int32_t reports = 0;
    session.OnProgress = [&](int32_t, bool& go) {
        if (++reports == 10)
            Run(other, "UPDATE Companies SET Name = 'Changed' WHERE ID > 200");
        go = true;
    };
    const TRows rows = Query(demo,
                             "SELECT c.ID, c.Name, s.ID FROM Companies c INNER JOIN Sites s ON "
                             "s.CompanyID = c.ID WHERE c.Status = 1 ORDER BY c.ID");
    session.OnProgress = nullptr;
    ASSERT_GE(reports, 10);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kCompanies / 4));
    for (const auto& row : rows) {
        const int32_t id = std::stoi(row[0]);
        EXPECT_EQ(row[1], id > 200 ? std::string("Changed") : "Company " + row[0]) << row[0];
        EXPECT_EQ(row[2], row[0]);
    }
}

// The inner table is positioned anew for each outer row from blocks its
// cursor has cached: a commit by another process during the build that
// changes only blocks the cursor holds (an inner row deleted, a join key
// moved) shows in the rows of every outer row the build reaches after it,
// whether the outer keys come in key order or not.
TEST_F(JoinActivationTest, InnerRowsAnotherProcessCommitsDuringTheBuildShowForLaterOuterRows) {
    constexpr int32_t kCompanies = 400;
    TVODLocalDatabaseManager& demo = IndexedSites(kCompanies);
    TVODLocalSessionManager& session = demo.Session();
    // The commit comes after the build has positioned the inner table for a
    // few outer rows, well before it reaches the keys it changes.
    int32_t reports = 0;
    bool armed = false;
    session.OnProgress = [&](int32_t, bool& go) {
        if (++reports == 10 && armed)
            InChildProcess([](TVODLocalDatabaseManager& child) {
                Run(child, "DELETE FROM Sites WHERE CompanyID = 305");
                Run(child, "UPDATE Sites SET CompanyID = 309 WHERE CompanyID = 313");
            });
        go = true;
    };
    // The outer rows in ID order, and in descending ID order.
    const char* const joins[] = {
        "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
        "WHERE c.Status = 1",
        "SELECT c.ID, s.ID FROM (SELECT ID FROM Companies WHERE Status = 1 ORDER BY ID DESC) c "
        "INNER JOIN Sites s ON s.CompanyID = c.ID"};
    for (const char* sql : joins) {
        // A first run brings the inner table's blocks into the cache.
        armed = false;
        ASSERT_EQ(Query(demo, sql).size(), static_cast<size_t>(kCompanies / 4)) << sql;
        armed = true;
        reports = 0;
        const TRows rows = Query(demo, sql);
        ASSERT_GE(reports, 10) << sql;
        std::set<std::pair<int32_t, int32_t>> pairs;
        for (const auto& row : rows)
            pairs.emplace(std::stoi(row[0]), std::stoi(row[1]));
        EXPECT_EQ(pairs.size(), rows.size()) << sql;
        EXPECT_TRUE(pairs.count({301, 301})) << sql;
        EXPECT_FALSE(pairs.count({305, 305})) << sql;
        EXPECT_TRUE(pairs.count({309, 313})) << sql;
        EXPECT_FALSE(pairs.count({313, 313})) << sql;
        Run(demo, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (305, 305, 'T1')");
        Run(demo, "UPDATE Sites SET CompanyID = 313 WHERE ID = 313");
    }
    session.OnProgress = nullptr;
}

}  // namespace
}  // namespace join_activation_test
