// Results written in the order of their ordering index: in one sorted run,
// in many runs past a small memory budget, or row by row, a query answers
// the same rows in the same order, ties included.

#include <set>

#include "engine/foundation/vodcollate.h"
#include "tests/engine/exec/query_fixture.h"

namespace querymgr_order_test {
namespace {

using querytest::TRows;

class ResultOrderTest : public querytest::QueryFixture {
protected:
    // Words of mixed case under a case-insensitive collation, many of them
    // equal, some NULL; Tag breaks no tie in Word.
    TVODLocalDatabaseManager& WordsSession() {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo,
            "CREATE TABLE Words (ID INTEGER NOT NULL, Word VARCHAR(20) COLLATE ANSI_CI, "
            "Tag INTEGER, Notes CLOB, PRIMARY KEY (ID))");
        const char* words[] = {"pear", "Apple", "PEAR", "apple", "fig", "Fig", "APPLE", "Pear"};
        for (int32_t start = 1; start <= 600; start += 100) {
            std::string sql = "INSERT INTO Words (ID, Word, Tag, Notes) VALUES ";
            for (int32_t id = start; id < start + 100; ++id) {
                const std::string word =
                    id % 11 == 0 ? "NULL" : std::string("'") + words[id * 7 % 8] + "'";
                sql += (id == start ? "(" : ", (") + std::to_string(id) + ", " + word + ", " +
                       std::to_string(id % 3) + ", 'note " + std::to_string(id) + "')";
            }
            Run(demo, sql);
        }
        return demo;
    }

    // The rows of sql as an insensitive result, with the session's
    // temporary-tables budget set to budget.
    static TRows Ordered(TVODLocalDatabaseManager& demo, const std::string& sql, int64_t budget) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        return querytest::ReadRows(*cursor);
    }
};

TEST_F(ResultOrderTest, RunsPastTheBudgetAnswerTheRowsOfARowByRowBuild) {
    TVODLocalDatabaseManager& demo = WordsSession();
    struct Case {
        const char* sql;
        size_t id;   // the column of the row's ID
        size_t key;  // the first ordering column
        bool descending;
    };
    const Case cases[] = {
        {"SELECT ID, Word, Notes FROM Words ORDER BY Word", 0, 1, false},
        {"SELECT ID, Word, Tag FROM Words ORDER BY Word DESC, Tag", 0, 1, true},
        {"SELECT Word, Tag, ID FROM Words WHERE ID > 50 ORDER BY Tag DESC", 2, 1, true},
    };
    // The words compare without case; Tag as a number.
    auto compare = [](const std::string& a, const std::string& b, size_t key) {
        if (key == 1 && !a.empty() && a[0] >= '0' && a[0] <= '9')
            return std::stoi(a) - std::stoi(b);
        return CompareCharsCollated(0, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size()), 0, true);
    };
    for (const Case& c : cases) {
        // Budget 0 writes each row as it comes: the order the ordering
        // index alone gives, ties in the order the rows were generated.
        const TRows byRow = Ordered(demo, c.sql, 0);
        ASSERT_GT(byRow.size(), 500u) << c.sql;
        EXPECT_EQ(Ordered(demo, c.sql, 8 * 1024), byRow) << c.sql;
        EXPECT_EQ(Ordered(demo, c.sql, 64 * 1024 * 1024), byRow) << c.sql;
        std::set<std::string> ids;
        for (const auto& row : byRow)
            ids.insert(row[c.id]);
        EXPECT_EQ(ids.size(), byRow.size()) << c.sql;
        for (size_t i = 1; i < byRow.size(); ++i) {
            const std::string& a = byRow[i - 1][c.key];
            const std::string& b = byRow[i][c.key];
            if (a == "NULL" || b == "NULL")
                continue;
            const int result = compare(a, b, c.key);
            EXPECT_TRUE(c.descending ? result >= 0 : result <= 0) << c.sql << " at " << i;
        }
    }
}

// Rows fall into one group when their keys compare equal (case ignored
// under a case-insensitive collation, trailing blanks ignored); groups are
// written in the order of the result's index, and groups that tie in it
// keep the order in which they first appeared.
TEST_F(ResultOrderTest, GroupsMeetByTheirKeysAndTieInTheOrderTheyFirstAppeared) {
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
        EXPECT_EQ(Ordered(demo, c.sql, 0), c.rows) << c.sql;
}

}  // namespace
}  // namespace querymgr_order_test
