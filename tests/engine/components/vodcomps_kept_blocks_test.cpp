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

INSTANTIATE_TEST_SUITE_P(Writers, KeptBlocksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ForkedProcess" : "SecondSession");
                         });

}  // namespace vodcomps_kept_blocks_test
