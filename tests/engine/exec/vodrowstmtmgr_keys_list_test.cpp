// Keys checked row by row in a many-row INSERT through a real session: a
// duplicate primary or unique key, inside the list or against a stored row,
// and a foreign key without a parent part way through the list fail the
// whole statement with the constraint's own error and store nothing.

#include "tests/engine/exec/query_fixture.h"

namespace vodrowstmtmgr_keys_list_test {

using querytest::QueryFixture;
using querytest::RunSQL;
using querytest::TRows;

// Rows (first, last) of the child table P: its parent C is the row's
// number, its code "c<n>".
std::string ChildRows(int32_t first, int32_t last, const std::string& extra = "") {
    std::string sql = "INSERT INTO P (ID, Code, CompanyID) VALUES ";
    for (int32_t i = first; i <= last; ++i)
        sql += (i > first ? ", (" : "(") + std::to_string(i) + ", 'c" + std::to_string(i) + "', " +
               std::to_string(i) + ")";
    return sql + extra;
}

class KeysListTest : public QueryFixture {};

TEST_F(KeysListTest, DuplicateAndMissingKeysFailTheWholeList) {
    TVODLocalDatabaseManager& demo = DemoSession();
    RunSQL(demo, "CREATE TABLE C (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
    std::string parents = "INSERT INTO C (ID) VALUES (1)";
    for (int32_t i = 2; i <= 60; ++i)
        parents += ", (" + std::to_string(i) + ")";
    Run(demo, parents);
    RunSQL(demo,
           "CREATE TABLE P (ID INTEGER NOT NULL, Code VARCHAR(10) COLLATE ANSI_CI, "
           "CompanyID INTEGER, CONSTRAINT PK PRIMARY KEY (ID), CONSTRAINT UQ UNIQUE (Code), "
           "CONSTRAINT FK FOREIGN KEY (CompanyID) REFERENCES C (ID))");
    Run(demo, ChildRows(1, 10));

    struct TCase {
        const char* what;
        std::string sql;
        std::string expected;  // the code and message
    };
    const std::vector<TCase> failures = {
        {"primary key twice in the list", ChildRows(11, 40, ", (25, 'x', 1)"),
         "1004 The primary key constraint PK for the table P has been violated (Duplicate key 25 "
         "found)"},
        {"primary key of a stored row", ChildRows(11, 40, ", (3, 'x', 1)"),
         "1004 The primary key constraint PK for the table P has been violated (Duplicate key 3 "
         "found)"},
        {"unique key in another letter case", ChildRows(11, 40, ", (41, 'C30', 1)"),
         "1004 The unique constraint UQ for the table P has been violated (Duplicate key C30 "
         "found)"},
        {"unique key of a stored row", ChildRows(11, 40, ", (41, 'C5', 1)"),
         "1004 The unique constraint UQ for the table P has been violated (Duplicate key C5 "
         "found)"},
        {"no parent in the middle", ChildRows(11, 20, ", (21, 'x', 999)") + ", (22, 'y', 2)",
         "1004 The foreign key constraint FK for the table P has been violated (The foreign key "
         "999 does not "
         "match any existing primary or unique key in the table C)"},
    };
    for (const TCase& failure : failures) {
        const std::string error = querytest::ErrorOf([&] { Run(demo, failure.sql); });
        EXPECT_EQ(error, failure.expected) << failure.what;
        EXPECT_EQ(Query(demo, "SELECT COUNT(*), MAX(ID) FROM P"), (TRows{{"10", "10"}}))
            << failure.what;
    }

    // NULL unique and foreign keys may repeat, and the same list without its
    // faulty row stores every row.
    Run(demo, ChildRows(11, 40, ", (41, NULL, NULL), (42, NULL, NULL)"));
    EXPECT_EQ(Query(demo, "SELECT COUNT(*), COUNT(Code), COUNT(CompanyID) FROM P"),
              (TRows{{"42", "40", "40"}}));
    EXPECT_EQ(Query(demo, "SELECT ID FROM P WHERE Code = 'C33'"), (TRows{{"33"}}));
}

}  // namespace vodrowstmtmgr_keys_list_test
