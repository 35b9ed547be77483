// A query's result table is filled by appending its rows in the order the
// build makes them. What a reader does afterwards must work as on any
// table: record numbers, bookmarks and Locate over an ordered result,
// whether it stayed in memory or went to disk; a build that fails half-way
// leaves no result behind; group sums and counts stop at the edge of their
// type.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace result_append_test {

using comptest::Column;
using comptest::DemoComponentsTest;
using comptest::DemoQuery;
using comptest::QueryRows;

class ResultAppendTest : public DemoComponentsTest {
protected:
    std::set<std::string> TempFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
        return names;
    }
};

// Rows 1..40 ordered by Town ("Town <ID mod 5>"): equal towns keep the ID
// order they were read in. Each budget: the result in memory, and on disk
// from its first row.
TEST_F(ResultAppendTest, OrderedResultIsReadByRecordNumberBookmarkAndLocate) {
    DemoDatabase(40);
    std::vector<std::string> expected;
    for (int town = 0; town < 5; ++town)
        for (int id = 1; id <= 40; ++id)
            if (id % 5 == town)
                expected.push_back(std::to_string(id));
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        Manager(*sessions[0]).Settings->SetTempTablesMemoryBudget(budget);
        auto query = DemoQuery("SELECT ID, Town, Notes FROM Companies ORDER BY Town");
        query->Open();
        ASSERT_EQ(Column(*query, "ID"), expected) << budget;
        for (int recNo : {1, 9, 23, 40}) {
            query->SetRecNo(recNo);
            EXPECT_EQ(query->FieldByName("ID")->AsString(), expected[recNo - 1]) << budget;
        }
        ASSERT_TRUE(query->Locate("ID", Variant(17), TLocateOptions{}));
        EXPECT_EQ(query->FieldByName("Notes")->AsString(), "note 17 alpha");
        const TBookmark mark = query->GetBookmark();
        query->First();
        ASSERT_TRUE(query->Locate("Town", Variant("Town 3"), TLocateOptions{}));
        EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 3) << budget;
        query->GotoBookmark(mark);
        EXPECT_EQ(query->FieldByName("ID")->AsInteger(), 17) << budget;
        EXPECT_EQ(query->FieldByName("Town")->AsString(), "Town 2");
        query->Close();
    }
}

// 1,500 rows ordered by Town, ascending and descending: the result's index
// spans several leaves and each town's 300 ties cross leaf boundaries while
// its keys are appended in order. In memory and on disk, the rows read
// forward, backward and by record number in the index order with ties in
// ID order, and Locate and a bookmark reach rows of the last leaves.
TEST_F(ResultAppendTest, OrderedResultOverSeveralIndexLeavesKeepsTiesInOrder) {
    constexpr int kRows = 1500;
    DemoDatabase(kRows);
    for (const bool descending : {false, true}) {
        std::vector<std::string> expected;
        for (int k = 0; k < 5; ++k)
            for (int id = 1; id <= kRows; ++id)
                if (id % 5 == (descending ? 4 - k : k))
                    expected.push_back(std::to_string(id));
        const std::string sql = std::string("SELECT ID, Town FROM Companies ORDER BY Town") +
                                (descending ? " DESC" : "");
        for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
            SCOPED_TRACE(sql + " at " + std::to_string(budget));
            Manager(*sessions[0]).Settings->SetTempTablesMemoryBudget(budget);
            auto query = DemoQuery(sql);
            query->Open();
            ASSERT_EQ(Column(*query, "ID"), expected);
            std::vector<std::string> backward;
            for (query->Last(); !query->Bof(); query->Prior())
                backward.push_back(query->FieldByName("ID")->AsString());
            ASSERT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), expected);
            for (int recNo : {1, 301, 700, 1201, kRows}) {
                query->SetRecNo(recNo);
                EXPECT_EQ(query->FieldByName("ID")->AsString(), expected[recNo - 1]) << recNo;
            }
            const std::string& late = expected[kRows - 7];
            ASSERT_TRUE(query->Locate("ID", Variant(std::stoi(late)), TLocateOptions{}));
            EXPECT_EQ(query->FieldByName("Town")->AsString(),
                      "Town " + std::to_string(std::stoi(late) % 5));
            const TBookmark mark = query->GetBookmark();
            query->First();
            query->GotoBookmark(mark);
            EXPECT_EQ(query->FieldByName("ID")->AsString(), late);
            query->Close();
        }
    }
}

// Row 20 fails after 19 rows went to the result, unordered (rows appended
// as they come) and ordered (rows appended after the sort): the error
// reaches the user, no result file stays, and the next query answers.
TEST_F(ResultAppendTest, BuildThatFailsHalfWayLeavesNoResult) {
    DemoDatabase(40);
    const std::set<std::string> before = TempFiles();
    const std::string failing = "CAST(CASE WHEN ID = 20 THEN 'x' ELSE '1' END AS INTEGER) AS Q";
    for (const std::string& sql : {"SELECT ID, " + failing + " FROM Companies",
                                   "SELECT ID, Notes, " + failing + " FROM Companies ORDER BY Q"}) {
        auto query = DemoQuery(sql);
        EXPECT_THROW(query->Open(), EVODError) << sql;
        EXPECT_FALSE(query->Active()) << sql;
        EXPECT_EQ(TempFiles(), before) << sql;
    }
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE ID <> 20"),
              std::vector<std::string>{"39"});
}

// An unordered result of plain rows: each value reaches its column as its
// item types it, whether the value has the item's type (copied as it is) or
// another one (converted): a CASE whose branches differ in scale or type,
// COALESCE over a fixed and a variable string, and NULLs among values.
TEST_F(ResultAppendTest, PlainRowsTakeEachValueAsItsItemTypesIt) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE P (I INTEGER, B BIGINT, S SMALLINT, L BOOLEAN, F FLOAT, "
        "D DECIMAL(10,2), T DATE, V VARCHAR(6), C CHAR(4))");
    db.Execute(
        "INSERT INTO P VALUES (1, 9000000000, 7, TRUE, 2.5, 12.34, DATE '2024-02-29', 'ab ', "
        "'xy'), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), (3, -1, -2, FALSE, "
        "-0.25, -0.05, DATE '1999-12-31', 'abcdef', 'wxyz')");
    EXPECT_EQ(QueryRows("SELECT I, B, S, L, F, D, T, V, C FROM P"),
              (std::vector<std::string>{"1|9000000000|7|True|2.5|12.34|29/02/2024|ab |xy  ",
                                        "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                                        "3|-1|-2|False|-0.25|-0.05|31/12/1999|abcdef|wxyz"}));
    EXPECT_EQ(QueryRows("SELECT I, CASE WHEN I = 1 THEN 1.5 ELSE D END, "
                        "CASE WHEN I = 3 THEN I ELSE F END, COALESCE(C, V) FROM P"),
              (std::vector<std::string>{"1|1.5|2.5|xy  ", "2|NULL|NULL|NULL", "3|-0.05|3|wxyz"}));
}

// Sums and counts of each group held in the group's own value: exact up to
// the last value of the result's type, the engine's range error past it,
// and a group that starts from NULL.
TEST_F(ResultAppendTest, GroupSumsAndCountsStopAtTheEdgeOfTheirType) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE G (K INTEGER, B BIGINT, D DECIMAL(19,2), F FLOAT)");
    db.Execute(
        "INSERT INTO G (K, B, D, F) VALUES (1, 9223372036854775806, 1.25, 1.5), "
        "(1, 1, 2.50, 2.25), (2, NULL, NULL, NULL), (2, 5, -0.75, -1), "
        "(3, 9223372036854775807, 0.01, 1), (3, 1, 0.01, 1)");
    EXPECT_EQ(QueryRows("SELECT K, COUNT(*), COUNT(B), SUM(D), SUM(F) FROM G GROUP BY K"),
              (std::vector<std::string>{"1|2|2|3.75|3.75", "2|2|1|-0.75|-1", "3|2|2|0.02|2"}));
    EXPECT_EQ(QueryRows("SELECT K, SUM(B) FROM G WHERE K < 3 GROUP BY K"),
              (std::vector<std::string>{"1|9223372036854775807", "2|5"}));
    auto overflow = DemoQuery("SELECT K, SUM(B) FROM G GROUP BY K");
    try {
        overflow->Open();
        ADD_FAILURE() << "a sum past the largest BIGINT opened";
    } catch (const EVODError& error) {
        EXPECT_EQ(error.ErrorCode(), 1011) << error.what();
    }
}

}  // namespace result_append_test
