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

// An empty table T on two indexes (the key and Name), with an index cache
// large enough to hold both whole once filled.
void CreateTwoIndexTable(TVODDatabase& db) {
    db.Execute(
        "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(60), PRIMARY KEY (ID)) "
        "MAX INDEX BUFFER SIZE 1048576");
    db.Execute("CREATE INDEX Name ON T (Name)");
}

// What pads each name, so that the indexes span many pages.
const std::string kNamePad(50, 'x');

// INSERT statements of 500 rows each for IDs 1 to 2000, named prefix, the
// ID and the pad.
std::vector<std::string> FillStatements(const std::string& prefix) {
    std::vector<std::string> inserts;
    for (int first = 1; first <= 2000; first += 500) {
        std::string sql = "INSERT INTO T (ID, Name) VALUES ";
        for (int i = first; i < first + 500; ++i)
            sql += (i == first ? "(" : ", (") + std::to_string(i) + ", '" + prefix +
                   std::to_string(i) + kNamePad + "')";
        inserts.push_back(sql);
    }
    return inserts;
}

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
    CreateTwoIndexTable(db);
    const std::string pad = kNamePad;
    for (const std::string& insert : FillStatements("N"))
        db.Execute(insert);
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

// A closed table's index keeps its whole cache when nothing in it differs
// from the file, which counters of the cache tell. Each change below comes
// between statements that read pages all over both indexes, and every page
// an earlier statement read must then show the file as it is now: our own
// change taken back and our own change written, then another writer's
// emptying and refill, and its shrinking of the files into new ones.
TEST_P(KeptBlocksTest, EarlierPagesFollowWritesEmptyingAndShrinking) {
    TVODDatabase& db = DemoDatabase(0);
    CreateTwoIndexTable(db);
    const std::string pad = kNamePad;
    for (const std::string& insert : FillStatements("N"))
        db.Execute(insert);
    using Rows = std::vector<std::string>;
    const auto nameOf = [](int id) {
        return QueryRows("SELECT Name FROM T WHERE ID = " + std::to_string(id));
    };
    const auto idOf = [&pad](const std::string& name) {
        return QueryRows("SELECT ID FROM T WHERE Name = '" + name + pad + "'");
    };
    // Leaves at both ends of both indexes, a statement each.
    const auto readAround = [&] {
        ASSERT_EQ(nameOf(10).size(), 1u);
        ASSERT_EQ(idOf("N11").size() + idOf("M11").size(), 1u);
        ASSERT_EQ(nameOf(1990).size(), 1u);
    };

    readAround();
    // Pages changed by a transaction that is taken back.
    db.StartTransaction(std::vector<std::string>{});
    db.Execute("UPDATE T SET Name = 'R' || Name WHERE ID <= 40 OR ID >= 1960");
    db.Execute("DELETE FROM T WHERE ID = 1000");
    db.Rollback();
    EXPECT_EQ(nameOf(10), Rows{"N10" + pad});
    EXPECT_EQ(idOf("RN11"), Rows{});
    EXPECT_EQ(idOf("N1990"), Rows{"1990"});
    EXPECT_EQ(nameOf(1000), Rows{"N1000" + pad});

    // Pages changed and written by us, then changed again by the other
    // writer: the pages our commit left are as stale as any.
    readAround();
    db.Execute("UPDATE T SET Name = 'W' || Name WHERE ID IN (10, 1990)");
    EXPECT_EQ(idOf("WN1990"), Rows{"1990"});
    RunAsOtherWriter(GetParam(), "UPDATE T SET Name = 'V' || Name WHERE ID IN (10, 1990)");
    EXPECT_EQ(idOf("WN10"), Rows{});
    EXPECT_EQ(idOf("VWN10"), Rows{"10"});
    EXPECT_EQ(nameOf(1990), Rows{"VWN1990" + pad});

    // Emptied and filled again with as many rows: the files are as long
    // as before, and their pages hold other keys.
    readAround();
    RunAsOtherWriter(GetParam(), "EMPTY TABLE T");
    for (const std::string& insert : FillStatements("M"))
        RunAsOtherWriter(GetParam(), insert);
    EXPECT_EQ(nameOf(10), Rows{"M10" + pad});
    EXPECT_EQ(idOf("N11"), Rows{});
    EXPECT_EQ(idOf("M11"), Rows{"11"});
    EXPECT_EQ(nameOf(1990), Rows{"M1990" + pad});

    // Most rows deleted and the files packed into shorter new ones.
    readAround();
    RunAsOtherWriter(GetParam(), "DELETE FROM T WHERE ID > 20 AND ID <> 1990");
    RunAsOtherWriter(GetParam(), "OPTIMIZE TABLE T");
    EXPECT_EQ(nameOf(1000), Rows{});
    EXPECT_EQ(idOf("M11"), Rows{"11"});
    EXPECT_EQ(nameOf(1990), Rows{"M1990" + pad});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM T WHERE Name >= 'M'"), Rows{"21"});
    // Our writes into the packed files are read back.
    db.Execute("INSERT INTO T (ID, Name) VALUES (1000, 'B')");
    EXPECT_EQ(idOf("M1990"), Rows{"1990"});
    EXPECT_EQ(QueryRows("SELECT ID FROM T WHERE Name = 'B'"), Rows{"1000"});
}

INSTANTIATE_TEST_SUITE_P(Writers, KeptBlocksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ForkedProcess" : "SecondSession");
                         });

}  // namespace vodcomps_kept_blocks_test
