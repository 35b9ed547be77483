// Results that hold one row at most by their table's key are built without
// an ordering index: what they answer, and in which order, is the same as
// for every other result. The rows of Keyed lie against their key order, so
// a result read in the order its rows were added would show it.

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace query_onerow_test {

using enginetest::RunSQL;
using querytest::QueryFixture;
using querytest::TRows;

class OneRowResultTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Keyed() {
        TVODLocalDatabaseManager& demo = DemoSession();
        RunSQL(demo,
               "CREATE TABLE Keyed (ID INTEGER NOT NULL, Other INTEGER, Name VARCHAR(10), "
               "PRIMARY KEY (ID))");
        RunSQL(demo,
               "CREATE TABLE Pairs (A INTEGER NOT NULL, B INTEGER NOT NULL, Name VARCHAR(10), "
               "PRIMARY KEY (A, B))");
        Run(demo,
            "INSERT INTO Keyed (ID, Other, Name) VALUES (5, 5, 'e'), (3, 3, 'c'), (4, 0, 'd'), "
            "(1, 1, 'a')");
        Run(demo,
            "INSERT INTO Pairs (A, B, Name) VALUES (3, 2, 'x'), (1, 2, 'y'), (2, 2, 'z'), "
            "(2, 1, 'w')");
        return demo;
    }

    static std::string PlanOf(TVODLocalDatabaseManager& demo, const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        statement->RequestPlan = true;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        std::string plan;
        statement->GetPlan(plan);
        return plan;
    }

    // The plan's lines on the result's index file: from its title to the
    // closing rule.
    static std::string IndexStatistics(const std::string& plan) {
        const size_t start = plan.find("Index Page buffer manager");
        if (start == std::string::npos)
            return "";
        return plan.substr(start, plan.find("=====", start) - start);
    }
};

// The key pinned whole gives the row or none; a key pinned in part, a key
// compared with another column of the row, or two keys in an OR give rows
// in key order, as any result of the table does.
TEST_F(OneRowResultTest, RowsAndOrderWhetherOrNotTheKeyPinsOneRow) {
    TVODLocalDatabaseManager& demo = Keyed();
    struct TCase {
        const char* sql;
        TRows rows;
    };
    const std::vector<TCase> cases = {
        {"SELECT * FROM Keyed WHERE ID = 3", {{"3", "3", "c"}}},
        {"SELECT Name, ID FROM Keyed WHERE 4 = ID", {{"d", "4"}}},
        {"SELECT ID FROM Keyed WHERE ID = 3 AND Name = 'c' AND Other = 3", {{"3"}}},
        {"SELECT ID FROM Keyed WHERE ID = 3 AND Name = 'e'", {}},
        {"SELECT ID FROM Keyed WHERE ID = 9", {}},
        {"SELECT A, B, Name FROM Pairs WHERE A = 2 AND B = 1", {{"2", "1", "w"}}},
        {"SELECT A, Name FROM Pairs WHERE B = 2", {{"1", "y"}, {"2", "z"}, {"3", "x"}}},
        {"SELECT ID, Name FROM Keyed WHERE ID = Other", {{"1", "a"}, {"3", "c"}, {"5", "e"}}},
        {"SELECT ID FROM Keyed WHERE ID = 5 OR ID = 1", {{"1"}, {"5"}}},
        {"SELECT ID FROM Keyed WHERE ID = 5 OR Name = 'a'", {{"1"}, {"5"}}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CopiedQuery(demo, c.sql), c.rows) << c.sql;
}

// A statement run again keeps answering by its key, each execution with
// the row of its own parameter.
TEST_F(OneRowResultTest, APreparedSelectByKeyAnswersEachParameter) {
    TVODLocalDatabaseManager& demo = Keyed();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID, Name FROM Keyed WHERE ID = ?"));
    statement->RequestSensitive = false;
    ASSERT_EQ(statement->Params().Count(), 1);
    for (const auto& [key, rows] :
         std::vector<std::pair<int32_t, TRows>>{{5, {{"5", "e"}}}, {2, {}}, {1, {{"1", "a"}}}}) {
        statement->Params().GetValue(0)->SetAsInteger(key);
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        EXPECT_EQ(querytest::ReadRows(*cursor), rows) << key;
    }
}

// A plan shows the same work of the result's index file for a row found by
// its key as for a row found by any other condition.
TEST_F(OneRowResultTest, APlanShowsTheIndexFileOfARowFoundByItsKey) {
    TVODLocalDatabaseManager& demo = Keyed();
    const std::string byKey = IndexStatistics(PlanOf(demo, "SELECT * FROM Keyed WHERE ID = 3"));
    const std::string byName =
        IndexStatistics(PlanOf(demo, "SELECT * FROM Keyed WHERE Name = 'c'"));
    ASSERT_NE(byName, "");
    EXPECT_EQ(byKey, byName);
}

}  // namespace query_onerow_test
