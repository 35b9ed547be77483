// Groups held in memory are found through a flat table of slots that grows
// as groups start: many groups, keys whose hashes share their low bits,
// NULL keys and keys that differ only in case under a case-insensitive
// collation answer alike in memory and past the groups' memory budget.

#include <cctype>
#include <map>
#include <set>

#include "tests/engine/exec/query_fixture.h"

namespace querymgr_grouptable_test {
namespace {

using querytest::TRows;

using GroupTableTest = querytest::QueryFixture;

constexpr int32_t kRows = 1500;

// Row i: K is (i mod 700) times 2^32, so every key's low 32 bits are 0,
// and NULL for every i divisible by 97; Name is "name <i mod 450>",
// upper-case and lower-case in turn for each run of 450 rows.
bool KeyIsNull(int32_t i) {
    return i % 97 == 0;
}

TEST_F(GroupTableTest, ManyGroupsAnswerAlikeInMemoryAndPastTheBudget) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE TABLE Keyed (K BIGINT, Name VARCHAR(20) COLLATE ANSI_CI, V INTEGER)");
    for (int32_t start = 0; start < kRows; start += 250) {
        std::string sql = "INSERT INTO Keyed (K, Name, V) VALUES ";
        for (int32_t i = start; i < start + 250; ++i) {
            sql += i == start ? "(" : ", (";
            sql += KeyIsNull(i) ? std::string("NULL")
                                : std::to_string(int64_t{i % 700} * 4294967296LL);
            sql += std::string((i / 450) % 2 ? ", 'name " : ", 'NAME ") + std::to_string(i % 450) +
                   "', " + std::to_string(i) + ")";
        }
        Run(demo, sql);
    }
    std::set<int64_t> keys;
    int32_t nullRows = 0;
    for (int32_t i = 0; i < kRows; ++i) {
        if (KeyIsNull(i))
            ++nullRows;
        else
            keys.insert(i % 700);
    }
    struct Case {
        const char* sql;
        size_t groups;
    };
    const Case cases[] = {
        {"SELECT K, COUNT(*), SUM(V), MIN(V), MAX(V), AVG(V) FROM Keyed GROUP BY K",
         keys.size() + 1},
        {"SELECT Name, COUNT(*), SUM(V), MIN(V), MAX(V), AVG(V) FROM Keyed GROUP BY Name", 450},
        {"SELECT K, Name, COUNT(*), SUM(V) FROM Keyed GROUP BY K, Name", 0},
    };
    std::vector<TRows> inMemory;
    for (const Case& c : cases) {
        inMemory.push_back(CopiedQuery(demo, c.sql));
        const TRows& rows = inMemory.back();
        if (c.groups != 0) {
            EXPECT_EQ(rows.size(), c.groups) << c.sql;
        }
        // Every row is counted in exactly one group.
        int64_t counted = 0;
        for (const auto& row : rows)
            counted += std::stoll(row[c.groups != 0 ? 1 : 2]);
        EXPECT_EQ(counted, kRows) << c.sql;
    }
    // The NULL keys make one group, first in the key's order.
    ASSERT_FALSE(inMemory[0].empty());
    EXPECT_EQ(inMemory[0][0][0], "NULL");
    EXPECT_EQ(inMemory[0][0][1], std::to_string(nullRows));
    // Case-differing names meet in one group of the rows of either case.
    std::map<std::string, int32_t> byName;
    for (const auto& row : inMemory[1]) {
        std::string upper = row[0];
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(byName.emplace(upper, std::stoi(row[1])).second) << row[0];
    }
    EXPECT_EQ(byName["NAME 0"], 4);  // i = 0, 450, 900, 1350 in either case
    for (int64_t budget : {int64_t{0}, int64_t{30000}}) {
        demo.Session().Settings->SetQueryGroupsMemoryBudget(budget);
        for (size_t c = 0; c < std::size(cases); ++c)
            EXPECT_EQ(CopiedQuery(demo, cases[c].sql), inMemory[c])
                << budget << ": " << cases[c].sql;
    }
    demo.Session().Settings->SetQueryGroupsMemoryBudget(kVODDefaultQueryGroupsMemoryBudget);
}

}  // namespace
}  // namespace querymgr_grouptable_test
