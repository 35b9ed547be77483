// A GROUP BY that scans every row of Companies while another session
// commits part way: the commit happens inside the query's progress event,
// and the rows the scan reads after it show the change.

#include <map>

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_scan_commits_test {

// With no progress interval every row read updates the progress, so the
// first event inside the scan comes long before the changed rows.
constexpr int32_t kScanRows = 3000;
// Rows past this ID are changed by the other writer.
constexpr int32_t kChangedFrom = 2001;

class ScanCommitsTest : public DemoComponentsTest {};

TEST_F(ScanCommitsTest, RowsReadAfterAnotherSessionsCommitShowIt) {
    // Status i mod 3 before; the other session moves rows from
    // kChangedFrom on to Status 7.
    const std::map<std::string, int32_t> expected = {
        {"0", 666}, {"1", 667}, {"2", 667}, {"7", 1000}};
    TVODDatabase& db = DemoDatabase(0);
    Manager(*sessions.front()).Progress->Interval = 0;
    // A second round finds the table's cached blocks and headers from the
    // first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        db.Execute("DELETE FROM Companies");
        for (int32_t first = 1; first <= kScanRows; first += 500) {
            std::string sql = "INSERT INTO Companies (ID, Name, Status, Amount, Notes) VALUES ";
            for (int32_t id = first; id < first + 500; ++id)
                sql += (id > first ? ", (" : "(") + std::to_string(id) + ", 'C" +
                       std::to_string(id) + "', " + std::to_string(id % 3) + ", " +
                       std::to_string(id) + ", 'n')";
            db.Execute(sql);
        }
        auto query = DemoQuery("SELECT Status, COUNT(*) FROM Companies GROUP BY Status");
        int32_t events = 0;
        int32_t midScanPercent = -1;
        query->OnProgress = [&](TObject*, int32_t percent, bool&) {
            ++events;
            if (midScanPercent < 0 && percent > 0 && percent < 100) {
                midScanPercent = percent;
                RunAsOtherWriter(false, "UPDATE Companies SET Status = 7 WHERE ID >= " +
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
