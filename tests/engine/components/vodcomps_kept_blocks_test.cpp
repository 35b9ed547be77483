// Statements that each open and close a table, with another writer between
// them: the blocks a closed table's file keeps for its next open must never
// hide what the other writer committed.

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace vodcomps_kept_blocks_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::QueryRows;

bool Refused(const std::string& error) {
    return error.rfind("EVODError ", 0) == 0;
}

class KeptBlocksTest : public DemoComponentsTest, public ::testing::WithParamInterface<bool> {};

// Between two of our statements another writer adds, removes and renames
// keys of both indexes of a table whose index cache keeps pages over a
// close; our next statements must find the index pages as the writer left
// them.
TEST_P(KeptBlocksTest, AnotherWritersCommitBetweenTwoStatementsIsSeen) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID)) "
        "MAX INDEX BUFFER SIZE 1048576");
    db.Execute("CREATE INDEX Name ON T (Name)");
    auto insert = [](int first, int last) {
        std::string sql = "INSERT INTO T (ID, Name) VALUES ";
        for (int i = first; i <= last; ++i)
            sql +=
                (i == first ? "(" : ", (") + std::to_string(i) + ", 'N" + std::to_string(i) + "')";
        return sql;
    };
    db.Execute(insert(1, 300));
    db.Execute(insert(301, 600));
    RunAsOtherWriter(GetParam(), insert(601, 601));
    RunAsOtherWriter(GetParam(), "DELETE FROM T WHERE ID = 5");
    RunAsOtherWriter(GetParam(), "UPDATE T SET Name = 'Renamed' WHERE ID = 7");
    // The primary key holds the other writer's new key and lacks its
    // deleted one.
    EXPECT_TRUE(Refused(ErrorOf([&] { db.Execute(insert(601, 601)); })));
    EXPECT_EQ(ErrorOf([&] { db.Execute(insert(5, 5)); }), "no error");
    EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE Name = 'Renamed'"), std::vector<std::string>{"7"});
    EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE Name = 'N7'"), std::vector<std::string>{});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM T"), std::vector<std::string>{"601"});
}

// A closed table's index keeps every page its cache holds, not only the
// last statement's: pages an earlier statement read and the last one did
// not must follow another writer's commit as well.
TEST_P(KeptBlocksTest, PagesOfEarlierStatementsFollowAnotherWritersCommit) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(60), PRIMARY KEY (ID)) "
        "MAX INDEX BUFFER SIZE 1048576");
    db.Execute("CREATE INDEX Name ON T (Name)");
    const std::string pad(50, 'x');
    for (int first = 1; first <= 2000; first += 500) {
        std::string sql = "INSERT INTO T (ID, Name) VALUES ";
        for (int i = first; i < first + 500; ++i)
            sql += (i == first ? "(" : ", (") + std::to_string(i) + ", 'N" + std::to_string(i) +
                   pad + "')";
        db.Execute(sql);
    }
    const auto nameOf = [](int id) {
        return QueryRows("SELECT Name FROM T WHERE ID = " + std::to_string(id));
    };
    const auto idOf = [](const std::string& name) {
        return QueryRows("SELECT ID FROM T WHERE Name = '" + name + "'");
    };
    // Pages at both ends of both indexes, each read by a statement of its
    // own, the last one far from the others.
    ASSERT_EQ(nameOf(10), std::vector<std::string>{"N10" + pad});
    ASSERT_EQ(idOf("N11" + pad), std::vector<std::string>{"11"});
    ASSERT_EQ(nameOf(1990), std::vector<std::string>{"N1990" + pad});
    RunAsOtherWriter(GetParam(), "DELETE FROM T WHERE ID = 10");
    RunAsOtherWriter(GetParam(), "UPDATE T SET Name = 'A' WHERE ID = 11");
    EXPECT_EQ(nameOf(10), std::vector<std::string>{});
    EXPECT_EQ(idOf("N11" + pad), std::vector<std::string>{});
    EXPECT_EQ(idOf("A"), std::vector<std::string>{"11"});
    // And our own change, made through the cache, is read back from it.
    db.Execute("INSERT INTO T (ID, Name) VALUES (10, 'B')");
    EXPECT_EQ(nameOf(10), std::vector<std::string>{"B"});
    EXPECT_EQ(idOf("B"), std::vector<std::string>{"10"});
}

INSTANTIATE_TEST_SUITE_P(Writers, KeptBlocksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ForkedProcess" : "SecondSession");
                         });

}  // namespace vodcomps_kept_blocks_test
