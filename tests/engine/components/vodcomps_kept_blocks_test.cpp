// Statements that each open and close a table, with another writer between
// them: the blocks a closed table's file keeps for its next open must never
// hide what the other writer committed, nor what a writer killed midway
// left to be rolled back.

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"
#include "tests/engine/session/killed_child.h"

namespace vodcomps_kept_blocks_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::QueryRows;

// A word of letters only that names i: its digits spelt as "a".."j".
std::string WordOf(int i) {
    std::string word = "w";
    for (char digit : std::to_string(i))
        word += static_cast<char>('a' + (digit - '0'));
    return word;
}

// One INSERT of companies first..last (Name "C<i>", Status i mod 3, and
// with notes, Notes WordOf(i)).
std::string InsertCompanies(int first, int last, bool notes = true) {
    std::string sql = "INSERT INTO Companies (ID, Name, Status, Notes) VALUES ";
    for (int i = first; i <= last; ++i) {
        const std::string n = std::to_string(i);
        sql += (i == first ? "(" : ", (") + n + ", 'C" + n + "', " + std::to_string(i % 3) +
               (notes ? ", '" + WordOf(i) + "')" : ", NULL)");
    }
    return sql;
}

bool Refused(const std::string& error) {
    return error.rfind("EVODError ", 0) == 0;
}

// Runs sql on Demo in a forked process that kills itself just before its
// killAt-th change of the disk (0: never); answers the changes of a whole
// run.
int32_t RunKilledInsert(const std::string& folder, int32_t killAt, const std::string& sql) {
    return enginetest::RunSweepChild([&](int fd) {
        try {
            TVODLocalExecutionServices services;
            enginetest::TKilledChild child(folder, killAt, &services);
            TVODLocalDatabaseManager& demo = child.Database("Demo");
            child.Armed = true;
            demo.ExecuteSQL(sql);
            child.Armed = false;
            enginetest::Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    });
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

// A writer killed at each point of an INSERT between two of our
// statements: our next statement finds its row (it committed) or not at
// all (it was rolled back), the same through every index, and our own
// inserts go on from there. (The killed row has no notes: its BLOB file is
// not the concern here.)
// Disabled until a writer killed just before its third change of the disk
// (the journal written, no table file yet) no longer leaves the table
// refusing to open ("Invalid total row count"); it fails so without kept
// blocks too.
TEST_F(DemoComponentsTest, DISABLED_AWriterKilledBetweenTwoStatementsLeavesTheOldStateOrTheNew) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(InsertCompanies(1, 60));
    const int32_t points = RunKilledInsert(folder.Path(), 0, InsertCompanies(1000, 1000, false));
    ASSERT_GT(points, 0);
    db.Execute("DELETE FROM Companies WHERE ID = 1000");
    for (int32_t point = 1; point <= points; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        const int id = 1000 + point;
        const std::string n = std::to_string(id);
        db.Execute(InsertCompanies(100 + point, 100 + point));
        RunKilledInsert(folder.Path(), point, InsertCompanies(id, id, false));
        const std::vector<std::string> byName =
            QueryRows("SELECT ID FROM Companies WHERE Name = 'C" + n + "'");
        const bool present = !byName.empty();
        EXPECT_EQ(QueryRows("SELECT ID FROM Companies WHERE ID = " + n),
                  present ? std::vector<std::string>{n} : std::vector<std::string>{});
        EXPECT_EQ(Refused(ErrorOf([&] { db.Execute(InsertCompanies(id, id)); })), present);
        // Our row, when the killed one is not there, is the one with notes.
        EXPECT_EQ(
            QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS '" + WordOf(id) + "'"),
            std::vector<std::string>{present ? "0" : "1"});
        if (HasFailure())
            return;
    }
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"),
              std::vector<std::string>{std::to_string(60 + 2 * points)});
}

}  // namespace vodcomps_kept_blocks_test
