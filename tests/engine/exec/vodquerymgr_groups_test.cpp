// Groups found through a hash table and written in the order of the
// result's index: the groups their keys make, in the order the result
// shows them, ties included.

#include "tests/engine/exec/query_fixture.h"

namespace querymgr_groups_test {
namespace {

using querytest::ErrorOf;
using querytest::TRows;

using ResultGroupsTest = querytest::QueryFixture;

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
        // DISTINCT compares the names under their column's collation.
        {"SELECT Status, COUNT(DISTINCT Name), COUNT(Name), MIN(Name) FROM Companies GROUP BY "
         "Status",
         {{"0", "2", "3", "A"}, {"1", "3", "5", "a"}}},
        // A column key beside a computed one, each group showing the
        // spelling of its latest row.
        {"SELECT Status, UPPER(Name), COUNT(*) FROM Companies GROUP BY Status, UPPER(Name)",
         {{"0", "NULL", "1"},
          {"0", "A", "2"},
          {"0", "B", "1"},
          {"1", "A ", "2"},
          {"1", "B", "1"},
          {"1", "C", "2"}}},
    };
    // Held in memory, and found through the result's group index once the
    // groups have no memory budget.
    for (int64_t budget : {kVODDefaultQueryGroupsMemoryBudget, int64_t{0}}) {
        demo.Session().Settings->SetQueryGroupsMemoryBudget(budget);
        for (const Case& c : cases)
            EXPECT_EQ(CopiedQuery(demo, c.sql), c.rows) << budget << ": " << c.sql;
    }
}

// An aggregate that is a whole select item accumulates in that item; the
// same aggregate inside an expression, in HAVING or past its type's range
// answers alike, with NULL keys and decimals, in memory and stored.
TEST_F(ResultGroupsTest, AggregateItemsAnswerAsTheirExpressionsDo) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "INSERT INTO Companies (ID, Town, Amount) VALUES (1, 'x', 1.25), (2, 'x', 2.50), "
        "(3, NULL, NULL), (4, NULL, 0.75), (5, 'y', NULL), (6, 'big', 900000000000000), "
        "(7, 'big', 900000000000000)");
    struct Case {
        const char* sql;
        TRows rows;
    };
    const Case cases[] = {
        {"SELECT Town, SUM(Amount), SUM(Amount) * 2, COUNT(Amount), MAX(Amount) "
         "FROM Companies WHERE ID < 6 GROUP BY Town",
         {{"NULL", "0.75", "1.5", "1", "0.75"},
          {"x", "3.75", "7.5", "2", "2.5"},
          {"y", "NULL", "NULL", "0", "NULL"}}},
        {"SELECT Town, SUM(Amount) FROM Companies WHERE ID < 6 GROUP BY Town "
         "HAVING SUM(Amount) > 1 OR COUNT(*) = 1",
         {{"x", "3.75"}, {"y", "NULL"}}},
    };
    for (int64_t budget : {kVODDefaultQueryGroupsMemoryBudget, int64_t{0}}) {
        demo.Session().Settings->SetQueryGroupsMemoryBudget(budget);
        for (const Case& c : cases)
            EXPECT_EQ(CopiedQuery(demo, c.sql), c.rows) << budget << ": " << c.sql;
        EXPECT_EQ(ErrorOf([&] {
                      CopiedQuery(demo, "SELECT Town, SUM(Amount) FROM Companies GROUP BY Town");
                  }).substr(0, 4),
                  "1011")
            << budget;
    }
    demo.Session().Settings->SetQueryGroupsMemoryBudget(kVODDefaultQueryGroupsMemoryBudget);
}

// Groups that outgrow their memory budget go on in the result table; the
// rows, their order and ties answer as when every group stays in memory,
// whether the budget is passed by the first group or part way through.
TEST_F(ResultGroupsTest, GroupsPastTheirMemoryBudgetAnswerAsInMemory) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 300);
    Run(demo, "UPDATE Companies SET Town = 'T' || CAST(ID MOD 37 AS VARCHAR(5)) WHERE ID > 20");
    Run(demo, "UPDATE Companies SET Name = 'same' WHERE ID MOD 7 = 0");
    const char* queries[] = {
        "SELECT Town, COUNT(*), SUM(Amount), MIN(Name), MAX(ID) FROM Companies GROUP BY Town",
        "SELECT Status, Town, COUNT(*) AS N FROM Companies GROUP BY Status, Town ORDER BY N, "
        "Town DESC",
        "SELECT Name, AVG(Amount), COUNT(Amount) * 2 + 1 FROM Companies GROUP BY Name "
        "HAVING COUNT(*) > 1 OR MAX(ID) < 10 ORDER BY Name",
        "SELECT COUNT(*), SUM(ID), COUNT(DISTINCT Status) FROM Companies GROUP BY Town, Status "
        "HAVING SUM(ID) > 300",
        "SELECT Town, COUNT(DISTINCT Name), SUM(DISTINCT Status) FROM Companies GROUP BY Town",
        "SELECT Amount, COUNT(*) FROM Companies WHERE ID < 120 GROUP BY Amount ORDER BY 2 DESC",
        "SELECT c.Town, COUNT(s.ID), MAX(s.Size) FROM Companies c LEFT OUTER JOIN Sites s ON "
        "s.CompanyID = c.ID GROUP BY c.Town",
    };
    AddSites(demo, 60, 3);
    std::vector<TRows> inMemory;
    for (const char* sql : queries) {
        inMemory.push_back(CopiedQuery(demo, sql));
        ASSERT_GT(inMemory.back().size(), 1u) << sql;
    }
    for (int64_t budget : {int64_t{0}, int64_t{6000}}) {
        demo.Session().Settings->SetQueryGroupsMemoryBudget(budget);
        for (size_t i = 0; i < std::size(queries); ++i)
            EXPECT_EQ(CopiedQuery(demo, queries[i]), inMemory[i]) << budget << ": " << queries[i];
    }
    // A result built again after a change of its table starts its groups
    // anew.
    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, queries[1]));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor>(statement->Execute()).reset();
    Run(demo, "UPDATE Companies SET Status = 9, Town = 'new' WHERE ID < 30");
    const TRows rebuilt = querytest::ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute()));
    demo.Session().Settings->SetQueryGroupsMemoryBudget(kVODDefaultQueryGroupsMemoryBudget);
    EXPECT_EQ(rebuilt, CopiedQuery(demo, queries[1]));
}

// Many groups whose keys are long texts that differ only in case: each
// group keeps the text of its first row and counts every row of any case,
// held in memory or moved to the result table at any point.
TEST_F(ResultGroupsTest, ManyGroupsOfLongCaseOnlyDifferentKeys) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 400);
    Run(demo,
        "UPDATE Companies SET Name = 'A rather long company name ' || CAST(ID MOD 150 AS "
        "VARCHAR(5)) WHERE ID MOD 2 = 0");
    Run(demo,
        "UPDATE Companies SET Name = 'a RATHER long company NAME ' || CAST(ID MOD 150 AS "
        "VARCHAR(5)) WHERE ID MOD 2 = 1");
    // Group k (1..150) holds IDs k, k + 150 and k + 300 up to 400; Amount
    // is NULL for every ID divisible by 5.
    TRows expected;
    for (int32_t k = 1; k <= 150; ++k) {
        int32_t count = 0, amounts = 0, last = 0;
        for (int32_t id = k; id <= 400; id += 150) {
            ++count;
            amounts += id % 5 != 0;
            last = id;
        }
        const std::string name = std::string(k % 2 == 0 ? "A rather long company name "
                                                        : "a RATHER long company NAME ") +
                                 std::to_string(k % 150);
        expected.push_back({name, std::to_string(count), std::to_string(amounts), std::to_string(k),
                            std::to_string(last)});
    }
    const char* sql =
        "SELECT Name, COUNT(*), COUNT(Amount), MIN(ID) AS F, MAX(ID) FROM Companies GROUP BY "
        "Name ORDER BY F";
    for (int64_t budget : {kVODDefaultQueryGroupsMemoryBudget, int64_t{0}, int64_t{40000}}) {
        demo.Session().Settings->SetQueryGroupsMemoryBudget(budget);
        EXPECT_EQ(CopiedQuery(demo, sql), expected) << budget;
    }
    demo.Session().Settings->SetQueryGroupsMemoryBudget(kVODDefaultQueryGroupsMemoryBudget);
}

// Many groups that tie in the ORDER BY, which is all the order of the
// result's index leaves to the order they are written in: each key value's
// groups in the order they first appeared, NULL lowest, whole numbers
// descending as well as ascending.
TEST_F(ResultGroupsTest, ManyTiedGroupsKeepTheOrderTheyFirstAppeared) {
    TVODLocalDatabaseManager& demo = DemoSession();
    constexpr int32_t kCompanies = 300;
    AddCompanies(demo, kCompanies);
    // Group "Company <id>" holds company id alone: MIN(Status) is id mod 4;
    // MIN(Amount) is id * 10, NULL for every fifth id.
    auto expected = [](const std::vector<int32_t>& keyOrder, auto keyOf) {
        TRows rows;
        for (int32_t key : keyOrder)
            for (int32_t id = 1; id <= kCompanies; ++id)
                if (keyOf(id) == key)
                    rows.push_back(
                        {"Company " + std::to_string(id), key < 0 ? "NULL" : std::to_string(key)});
        return rows;
    };
    EXPECT_EQ(CopiedQuery(demo,
                          "SELECT Name, MIN(Status) AS S FROM Companies GROUP BY Name ORDER BY S "
                          "DESC"),
              expected({3, 2, 1, 0}, [](int32_t id) { return id % 4; }));
    EXPECT_EQ(CopiedQuery(demo,
                          "SELECT Name, CAST(MIN(Amount) AS INTEGER) MOD 3 AS K FROM Companies "
                          "GROUP BY Name ORDER BY K"),
              expected({-1, 0, 1, 2}, [](int32_t id) { return id % 5 == 0 ? -1 : id * 10 % 3; }));
}

}  // namespace
}  // namespace querymgr_groups_test
