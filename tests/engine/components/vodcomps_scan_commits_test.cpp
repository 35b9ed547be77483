// A GROUP BY that scans every row of a table in physical order while
// another session or a forked process commits part way: the commit happens
// inside the query's progress event, and the rows the scan reads after it
// show the change.

#include <map>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_scan_commits_test {

// With no progress interval every row read updates the progress, so the
// first event inside the scan comes long before the changed rows.
constexpr int32_t kScanRows = 3000;
// Rows from this ID on are changed by the other writer.
constexpr int32_t kChangedFrom = 2001;

class ScanCommitsTest : public DemoComponentsTest {};

TEST_F(ScanCommitsTest, RowsReadAfterAnotherWritersCommitShowIt) {
    // Town "T" and i mod 3 before; the other writer moves rows from
    // kChangedFrom on to "T7".
    const std::map<std::string, int32_t> expected = {
        {"T0", 666}, {"T1", 667}, {"T2", 667}, {"T7", 1000}};
    TVODDatabase& db = DemoDatabase(0);
    Manager(*sessions.front()).Progress->Interval = 0;
    for (bool forkedProcess : {false, true}) {
        SCOPED_TRACE(forkedProcess ? "forked process" : "second session");
        // A table of its own, so the rows lie in ID order.
        const std::string table = forkedProcess ? "ScanP" : "ScanS";
        db.Execute("CREATE TABLE " + table +
                   " (ID INTEGER NOT NULL, Town VARCHAR(30), Notes CLOB, PRIMARY KEY (ID))");
        for (int32_t first = 1; first <= kScanRows; first += 500) {
            std::string sql = "INSERT INTO " + table + " (ID, Town, Notes) VALUES ";
            for (int32_t id = first; id < first + 500; ++id)
                sql += (id > first ? ", (" : "(") + std::to_string(id) + ", 'T" +
                       std::to_string(id % 3) + "', 'n')";
            db.Execute(sql);
        }
        auto query = DemoQuery("SELECT Town, COUNT(*) FROM " + table + " GROUP BY Town");
        int32_t events = 0;
        int32_t midScanPercent = -1;
        query->OnProgress = [&](TObject*, int32_t percent, bool&) {
            ++events;
            if (midScanPercent < 0 && percent > 0 && percent < 100) {
                midScanPercent = percent;
                RunAsOtherWriter(forkedProcess, "UPDATE " + table +
                                                    " SET Town = 'T7' WHERE ID >= " +
                                                    std::to_string(kChangedFrom));
            }
        };
        query->Open();
        // The commit came before the changed rows were read.
        ASSERT_GT(midScanPercent, 0);
        ASSERT_LT(midScanPercent, kChangedFrom * 100 / kScanRows);
        EXPECT_GE(events, 2);
        EXPECT_LE(events, kScanRows + 2);
        std::map<std::string, int32_t> seen;
        for (query->First(); !query->Eof(); query->Next())
            seen[query->Fields()->Fields(0)->AsString()] = query->Fields()->Fields(1)->AsInteger();
        EXPECT_EQ(seen, expected);
        query->Close();
    }
}

}  // namespace vodcomps_scan_commits_test
}  // namespace comptest
