// A writer killed at any point of a statement, however far it got: the
// rows it was adding are all there or not at all, and the journal it left
// never takes back what later writers committed.

#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"
#include "tests/engine/session/killed_child.h"

namespace vodcomps_dead_journal_test {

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

// One INSERT of companies first..last (Name "C<i>", Status i mod 3, Notes
// the text given, or WordOf(i) when empty).
std::string InsertCompanies(int first, int last, const std::string& notes = "") {
    std::string sql = "INSERT INTO Companies (ID, Name, Status, Notes) VALUES ";
    for (int i = first; i <= last; ++i) {
        const std::string n = std::to_string(i);
        sql += (i == first ? "(" : ", (") + n + ", 'C" + n + "', " + std::to_string(i % 3) +
               ", '" + (notes.empty() ? WordOf(i) : notes) + "')";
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

// A writer killed at each point of a one-row INSERT, between two of our
// statements: our next statement finds its row (it committed) or not at
// all (it was rolled back), the same through every index, and our own
// inserts go on from there. Killed once its journal is written and before
// any table file changed, no file shows an interrupted write: the journal
// must then never be rolled back over the commits that come after it.
TEST_F(DemoComponentsTest, AWriterKilledBetweenTwoStatementsLeavesTheOldStateOrTheNew) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(InsertCompanies(1, 60));
    const int32_t points = RunKilledInsert(folder.Path(), 0, InsertCompanies(1000, 1000, "killed"));
    ASSERT_GT(points, 0);
    db.Execute("DELETE FROM Companies WHERE ID = 1000");
    int32_t killedRows = 0;
    for (int32_t point = 1; point <= points; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        const int id = 1000 + point;
        const std::string n = std::to_string(id);
        db.Execute(InsertCompanies(100 + point, 100 + point));
        RunKilledInsert(folder.Path(), point, InsertCompanies(id, id, "killed"));
        const std::vector<std::string> byName =
            QueryRows("SELECT ID FROM Companies WHERE Name = 'C" + n + "'");
        const bool present = !byName.empty();
        killedRows += present ? 1 : 0;
        EXPECT_EQ(QueryRows("SELECT ID FROM Companies WHERE ID = " + n),
                  present ? std::vector<std::string>{n} : std::vector<std::string>{});
        EXPECT_EQ(Refused(ErrorOf([&] { db.Execute(InsertCompanies(id, id)); })), present);
        // Where the killed row is not there, ours took its key.
        EXPECT_EQ(
            QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS '" + WordOf(id) + "'"),
            std::vector<std::string>{present ? "0" : "1"});
        if (HasFailure())
            return;
    }
    // Every row of ours since the first kill is still there.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"),
              std::vector<std::string>{std::to_string(60 + 2 * points)});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS 'killed'"),
              std::vector<std::string>{std::to_string(killedRows)});
}

}  // namespace vodcomps_dead_journal_test
