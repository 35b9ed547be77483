// Long INSERT ... VALUES lists through a real session, one statement after
// another so each parse reuses what the last one freed: every kind of
// value stores as written, a failure part way stores nothing and names its
// place in the text, and a prepared list runs twice.

#include "tests/engine/exec/query_fixture.h"

namespace vodrowstmtmgr_values_test {

using querytest::QueryFixture;
using querytest::RunSQL;
using querytest::TRows;

constexpr int32_t kRows = 300;

// Row i: an integer, a string with a quote, a decimal, a date, NULL or
// an expression by turns, and an expression over constants.
std::string RowValues(int32_t i) {
    const std::string n = std::to_string(i);
    std::string row = "(" + n + ", 'it''s " + n + "', " + n + ".25, ";
    row += i % 3 == 0 ? "NULL" : "DATE '2024-01-" + std::to_string(1 + i % 28) + "'";
    row += ", " + n + " * 2 + 1)";
    return row;
}

std::string InsertOf(int32_t rows, const std::string& last = "") {
    std::string sql = "INSERT INTO V (N, T, D, W, E) VALUES ";
    for (int32_t i = 1; i <= rows; ++i)
        sql += (i > 1 ? ", " : "") + RowValues(i);
    return sql + last;
}

class ValuesListTest : public QueryFixture {};

TEST_F(ValuesListTest, LongListsStoreEveryValueAndFailWhole) {
    TVODLocalDatabaseManager& demo = DemoSession();
    RunSQL(demo,
           "CREATE TABLE V (N INTEGER NOT NULL, T VARCHAR(20), D DECIMAL(10,2), W DATE, "
           "E INTEGER, PRIMARY KEY (N))");
    // A query of many names and aliases first, so the next parse is built
    // from nodes that held them.
    Query(demo, "SELECT c.ID AS a, c.Name AS b, c.Amount + 1 AS d FROM Companies c WHERE c.ID > 0");

    struct TCase {
        const char* what;
        std::string last;      // appended after the good rows
        std::string expected;  // part of the error
    };
    const std::string good = InsertOf(kRows);
    const std::vector<TCase> failures = {
        {"syntax at the end", ", (1, 'x', 1, NULL, 1 +)",
         "column " + std::to_string(good.size() + 24)},
        {"value that does not convert", ", (3000000000, 'x', 1, NULL, 1)", ""},
        {"duplicate key in the list", ", (7, 'x', 1, NULL, 1)", ""},
        {"text too long", ", (999, 'abcdefghijklmnopqrstuvwxyz', 1, NULL, 1)", ""},
    };
    for (const TCase& failure : failures) {
        const std::string error =
            querytest::ErrorOf([&] { Run(demo, InsertOf(kRows, failure.last)); });
        EXPECT_NE(error, "no error") << failure.what;
        EXPECT_NE(error.find(failure.expected), std::string::npos) << failure.what << ": " << error;
        EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM V"), (TRows{{"0"}})) << failure.what;
    }

    std::unique_ptr<TVODLocalStatementManager> insert(&Prepare(demo, good));
    std::unique_ptr<TVODCursor> none(insert->Execute());
    EXPECT_EQ(insert->GetRowsAffected(), kRows);
    EXPECT_EQ(
        Query(demo, "SELECT COUNT(*), COUNT(W), SUM(E), SUM(D), MIN(T), MAX(W) FROM V"),
        (TRows{{std::to_string(kRows), std::to_string(kRows - kRows / 3),
                std::to_string(kRows * (kRows + 1) + kRows),
                std::to_string(kRows * (kRows + 1) / 2 + kRows / 4), "it's 1", "2024-01-28"}}));
    // Run again, the prepared list fails on its first row's key and stores
    // nothing more.
    EXPECT_NE(querytest::ErrorOf([&] { std::unique_ptr<TVODCursor> again(insert->Execute()); }),
              "no error");
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM V"), (TRows{{std::to_string(kRows)}}));
    EXPECT_EQ(Query(demo, "SELECT N, T, D, W, E FROM V WHERE N IN (3, 250) ORDER BY N"),
              (TRows{{"3", "it's 3", "3.25", "NULL", "7"},
                     {"250", "it's 250", "250.25", "2024-01-27", "501"}}));
}

}  // namespace vodrowstmtmgr_values_test
