// A GROUP BY that scans every row of a table in physical order while
// another session or a forked process commits part way: the commit happens
// inside the query's progress event, and the rows the scan reads after it
// show the change. The table is freshly filled, or filled, emptied with
// DELETE and filled again, so that its rows sit in slots the free list gave
// back: the slot freed last is taken first, so the refilled rows lie in
// descending ID order, and the rows the scan reads last are the lowest IDs.

#include <map>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_scan_commits_test {

// With no progress interval every row read updates the progress, so the
// first event inside the scan comes long before the changed rows.
constexpr int32_t kScanRows = 3000;

struct TScanCase {
    const char* name;
    bool refilled;
    bool forkedProcess;
};

// The other writer moves the third of the rows that lie last to "T7": IDs
// 2001 on in a fresh table, up to 1000 in a refilled one.
std::string ChangedRows(const TScanCase& c) {
    return c.refilled ? "ID <= 1000" : "ID >= 2001";
}

class ScanCommitsTest : public DemoComponentsTest, public ::testing::WithParamInterface<TScanCase> {
protected:
    // Rows 1..kScanRows with Town "T" and ID mod 3, 500 to a statement.
    static void Fill(TVODDatabase& db, const std::string& table) {
        for (int32_t first = 1; first <= kScanRows; first += 500) {
            std::string sql = "INSERT INTO " + table + " (ID, Town, Notes) VALUES ";
            for (int32_t id = first; id < first + 500; ++id)
                sql += (id > first ? ", (" : "(") + std::to_string(id) + ", 'T" +
                       std::to_string(id % 3) + "', 'n')";
            db.Execute(sql);
        }
    }
};

TEST_P(ScanCommitsTest, RowsReadAfterAnotherWritersCommitShowIt) {
    const TScanCase& c = GetParam();
    // Town "T" and ID mod 3 before.
    const std::map<std::string, int32_t> expected =
        c.refilled
            ? std::map<std::string, int32_t>{{"T0", 667}, {"T1", 666}, {"T2", 667}, {"T7", 1000}}
            : std::map<std::string, int32_t>{{"T0", 666}, {"T1", 667}, {"T2", 667}, {"T7", 1000}};
    TVODDatabase& db = DemoDatabase(0);
    Manager(*sessions.front()).Progress->Interval = 0;
    const std::string table = "Scan";
    db.Execute("CREATE TABLE " + table +
               " (ID INTEGER NOT NULL, Town VARCHAR(30), Notes CLOB, PRIMARY KEY (ID))");
    Fill(db, table);
    if (c.refilled) {
        db.Execute("DELETE FROM " + table);
        Fill(db, table);
    }
    auto query = DemoQuery("SELECT Town, COUNT(*) FROM " + table + " GROUP BY Town");
    int32_t events = 0;
    int32_t midScanPercent = -1;
    query->OnProgress = [&](TObject*, int32_t percent, bool&) {
        ++events;
        if (midScanPercent < 0 && percent > 0 && percent < 100) {
            midScanPercent = percent;
            RunAsOtherWriter(c.forkedProcess,
                             "UPDATE " + table + " SET Town = 'T7' WHERE " + ChangedRows(c));
        }
    };
    query->Open();
    // The commit came before the changed rows were read.
    ASSERT_GT(midScanPercent, 0);
    ASSERT_LT(midScanPercent, 66);
    EXPECT_GE(events, 2);
    EXPECT_LE(events, kScanRows + 2);
    std::map<std::string, int32_t> seen;
    for (query->First(); !query->Eof(); query->Next())
        seen[query->Fields()->Fields(0)->AsString()] = query->Fields()->Fields(1)->AsInteger();
    EXPECT_EQ(seen, expected);
    query->Close();
}

INSTANTIATE_TEST_SUITE_P(Tables, ScanCommitsTest,
                         ::testing::Values(TScanCase{"FreshSecondSession", false, false},
                                           TScanCase{"FreshForkedProcess", false, true},
                                           TScanCase{"RefilledSecondSession", true, false},
                                           TScanCase{"RefilledForkedProcess", true, true}),
                         [](const ::testing::TestParamInfo<TScanCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace vodcomps_scan_commits_test
}  // namespace comptest
