// Set operations and RANGE over the query fixture's tables.

#include <algorithm>
#include <functional>
#include <set>

#include <type_traits>
#include <utility>

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

// Companies 1..12 (Status = ID mod 4; Amount NULL for 5 and 10); companies
// 1..6 have two sites each.
constexpr int32_t kCompanies = 12;
// The set cases rely on this lying between 3 and 8: they take sites 1 to 3 out of the expected
// values by name, and they intersect the companies up to ID 8 with the sites.
constexpr int32_t kWithSites = 6;

using TValues = std::multiset<std::string>;

// Expected sets are computed in C++ from the same ID formulas the tables are filled by, then
// compared with what the SQL returns, without regard to row order.
class SetOperationTest : public QueryFixture {
protected:
    // The statement type Prepare answers.
    using TStatement = std::remove_reference_t<decltype(Prepare(
        std::declval<TVODLocalDatabaseManager&>(), std::string()))>;
    // Sites always cover companies 1 to 6, two each, however many companies are asked for, so a
    // larger count only adds companies without sites.
    TVODLocalDatabaseManager& Demo(int32_t companies = kCompanies) {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, companies);
        AddSites(demo, kWithSites, 2);
        return demo;
    }
    // The one-column rows of a query as a multiset of texts.
    static TValues Values(TVODLocalDatabaseManager& demo, const std::string& sql) {
        // A multiset ignores the order of the rows but counts duplicates, which is what tells
        // UNION from UNION ALL.
        TValues values;
        for (const auto& row : Query(demo, sql))
            values.insert(row.at(0));
        return values;
    }
    // The company IDs for which keep holds, as texts.
    static TValues Ids(const std::function<bool(int32_t)>& keep) {
        // The range is fixed at kCompanies, so this suits only tests that call Demo with its
        // default count.
        TValues values;
        for (int32_t id = 1; id <= kCompanies; ++id)
            if (keep(id))
                values.insert(std::to_string(id));
        return values;
    }
    static TValues Distinct(const TValues& values) {
        std::set<std::string> once(values.begin(), values.end());
        return TValues(once.begin(), once.end());
    }
};

TEST_F(SetOperationTest, EachOperatorGivesItsSet) {
    TVODLocalDatabaseManager& demo = Demo();
    // Status is ID mod 4, so IDs 1 to 6 give 1, 2, 3, 0, 1, 2 and IDs 10 to 12 give 2, 3, 0.
    auto statuses = [](int32_t from, int32_t to) {
        TValues values;
        for (int32_t id = from; id <= to; ++id)
            values.insert(std::to_string(id % 4));
        return values;
    };
    TValues sites;  // CompanyID of every site
    for (int32_t id = 1; id <= kWithSites; ++id)
        sites.insert({std::to_string(id), std::to_string(id)});
    TValues low = statuses(1, 6);
    TValues high = statuses(10, 12);
    // Together the two sides hold nine values, which UNION ALL must keep and UNION must reduce to
    // 0, 1, 2 and 3.
    TValues both = low;
    both.insert(high.begin(), high.end());
    // Erasing through find removes a single copy, where erasing by key would remove both; 1, 2 and
    // 3 are left once and 4, 5 and 6 twice.
    TValues sitesLessThree = sites;
    for (const char* id : {"1", "2", "3"})
        sitesLessThree.erase(sitesLessThree.find(id));
    const std::string lowSql = "SELECT Status FROM Companies WHERE ID <= 6";
    const std::string highSql = "SELECT Status FROM Companies WHERE ID >= 10";
    // INTERSECT ALL is expected to keep both site rows of companies 1 to 3 although the right side
    // has each ID once. In the chained case B UNION C is 1 to 6, 11 and 12, which leaves 7 to 10;
    // grouping from the left would give 7 to 12.
    const struct {
        std::string Sql;
        TValues Expected;
    } cases[] = {
        {lowSql + " UNION " + highSql, Distinct(both)},
        {lowSql + " UNION ALL " + highSql, both},
        {"SELECT ID FROM Companies WHERE ID <= 8 INTERSECT SELECT CompanyID FROM Sites",
         Ids([](int32_t id) { return id <= kWithSites; })},
        {"SELECT ID FROM Companies WHERE ID <= 8 EXCEPT SELECT CompanyID FROM Sites",
         Ids([](int32_t id) { return id > kWithSites && id <= 8; })},
        // Each row of the right side takes out one equal row of the left.
        {"SELECT CompanyID FROM Sites EXCEPT ALL SELECT ID FROM Companies WHERE ID <= 3",
         sitesLessThree},
        {"SELECT CompanyID FROM Sites INTERSECT ALL SELECT ID FROM Companies WHERE ID <= 3",
         TValues{"1", "1", "2", "2", "3", "3"}},
        // Evaluated from the right: A EXCEPT (B UNION C).
        {"SELECT ID FROM Companies EXCEPT SELECT CompanyID FROM Sites UNION SELECT ID FROM "
         "Companies WHERE ID > 10",
         Ids([](int32_t id) { return id > kWithSites && id <= 10; })},
        // NULL rows pair up like any other value.
        {"SELECT Amount FROM Companies WHERE ID IN (5, 10) UNION SELECT Amount FROM Companies "
         "WHERE ID = 5",
         TValues{"NULL"}},
        {"SELECT Amount FROM Companies WHERE ID IN (1, 5) EXCEPT SELECT Amount FROM Companies "
         "WHERE ID = 10",
         TValues{"10"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Sql);
        EXPECT_EQ(Values(demo, test.Sql), test.Expected);
    }
}

TEST_F(SetOperationTest, TheFollowingQuerysPlanIsMergedIntoThePlan) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TStatement> statement(
        &Prepare(demo, "SELECT ID FROM Companies UNION SELECT CompanyID FROM Sites"));
    // The plan has to be requested before Execute, as GetPlan reads what that execution wrote.
    statement->RequestPlan = true;
    // Only the execution matters here, so the cursor is freed at once.
    std::unique_ptr<TVODCursor>(statement->Execute());
    std::string plan;
    statement->GetPlan(plan);
    const size_t merged = plan.find("Merged Query Plan");
    ASSERT_NE(merged, std::string::npos) << plan;
    // The search starts at the merged heading, so a mention of Sites earlier in the plan does not
    // count.
    EXPECT_NE(plan.find("Sites", merged), std::string::npos) << plan;
}

TEST_F(SetOperationTest, AChangeOnTheRightSideRebuildsTheMergedResult) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TStatement> statement(
        &Prepare(demo, "SELECT ID FROM Companies EXCEPT SELECT CompanyID FROM Sites"));
    // The temporary cursor lives until the end of this statement, so it is closed before the
    // insert below.
    EXPECT_EQ(ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute())).size(),
              static_cast<size_t>(kCompanies - kWithSites));
    // Company 12 had no site, so the same prepared statement must now answer five rows instead of
    // six.
    Run(demo, "INSERT INTO Sites (ID, CompanyID) VALUES (100, 12)");
    EXPECT_EQ(ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute())).size(),
              static_cast<size_t>(kCompanies - kWithSites - 1));
}

TEST_F(SetOperationTest, RangeBuildsOnlyItsRowsAndALaterRangeContinues) {
    TVODLocalDatabaseManager& demo = Demo(30);
    std::unique_ptr<TStatement> statement(&Prepare(demo, "SELECT ID FROM Companies RANGE 1 TO ?"));
    // Built into a result table, not answered by a live cursor.
    statement->RequestSensitive = false;
    TVODQueryManager& query = *statement->QueryManager();
    statement->RequestPlan = true;
    // Each run reuses the one prepared statement and changes only the upper bound, so a result
    // table built earlier can be extended.
    auto run = [&](int32_t end) {
        statement->Params().GetValue(0)->SetAsInteger(end);
        return ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute()));
    };
    EXPECT_EQ(run(10).size(), 10u);
    EXPECT_EQ(query.ResultTableManager()->GetRowCount(), 10);
    EXPECT_EQ(query.VisitedRows(), 10);
    TRows twenty = run(20);
    EXPECT_EQ(twenty.size(), 20u);
    EXPECT_EQ(query.ResultTableManager()->GetRowCount(), 20);
    // Rows 11 to 20 only were visited: the first ten stayed, and so did
    // the plan, behind the cached-plan note.
    EXPECT_EQ(query.VisitedRows(), 10);
    std::string plan;
    statement->GetPlan(plan);
    // With position 0, rfind can match only at the very start, so this checks that the plan begins
    // with the note.
    EXPECT_EQ(plan.rfind(std::string(80, '=') + "\r\nCached Execution Plan:", 0), 0u) << plan;
    // Twenty rows could still include repeats of the first ten; twenty distinct IDs show that the
    // second run continued after them.
    std::set<std::string> ids;
    for (const auto& row : twenty)
        ids.insert(row.at(0));
    EXPECT_EQ(ids.size(), 20u);
    // A smaller range is already covered: nothing is built.
    EXPECT_EQ(run(5).size(), 5u);
    // The cursor shows five rows while the result table keeps all twenty.
    EXPECT_EQ(query.ResultTableManager()->GetRowCount(), 20);
}

TEST_F(SetOperationTest, RangeShowsTheRowsOfItsPositionsInResultOrder) {
    TVODLocalDatabaseManager& demo = Demo(30);
    // Positions count from 1, include both ends and apply after the ordering: 30 is at position 1,
    // so 2 to 4 are 29, 28 and 27.
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies ORDER BY ID DESC RANGE 2 TO 4"),
              (TRows{{"29"}, {"28"}, {"27"}}));
    // Without TO the range runs to the last row.
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies ORDER BY ID RANGE 28"),
              (TRows{{"28"}, {"29"}, {"30"}}));
}

}  // namespace
}  // namespace querytest
