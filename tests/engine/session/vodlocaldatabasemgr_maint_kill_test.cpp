// A process killed (SIGKILL) while it runs OPTIMIZE TABLE leaves the table
// as it was or as the optimization made it, opening with every row either
// way. A child runs the statement and kills itself just before its N-th
// write, sync, truncation, rename or removal reaches the file system; the
// parent then opens the table in a session of its own.

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/storage/vodenginemgr.h"
#include "platform/os/osfile.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

using TRows = std::vector<std::vector<std::string>>;

class KilledOptimizeTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(30);
        original = PhysicalRows(*demo, "Companies");
        sessions.clear();  // no lock of this process may stay in the files
        saved = folder.Path() + "/Saved/";
        std::filesystem::copy(DemoPath(), saved, std::filesystem::copy_options::recursive);
    }

    // The child: OPTIMIZE TABLE Companies USING Name, killed before the
    // killAt-th file-system change (0: never); reports how many it made.
    [[noreturn]] void Optimizer(int fd, int32_t killAt) {
        try {
            TKilledChild child(folder.Path(), killAt);
            TVODLocalDatabaseManager& database = child.Database("Demo");
            child.Armed = true;
            RunSQL(database, "OPTIMIZE TABLE Companies USING Name");
            child.Armed = false;
            Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    void Restore() {
        std::filesystem::remove_all(DemoPath());
        std::filesystem::copy(saved, DemoPath(), std::filesystem::copy_options::recursive);
    }

    // Opens what a run left: the old rows in the old order or in Name order,
    // and a table that verifies clean. Answers whether it was optimized.
    bool Check() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        const TRows rows = PhysicalRows(database, "Companies");
        EXPECT_EQ(ByID(rows), ByID(original));
        const bool optimized = rows != original;
        if (optimized) {
            std::vector<std::string> names;
            for (const auto& row : rows)
                names.push_back(row[1]);
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        }
        EXPECT_FALSE(database.VerifyTable("Companies", false));
        EXPECT_EQ(PhysicalRows(database, "Sites").size(), 30u);
        sessions.clear();
        return optimized;
    }

    TRows original;
    std::string saved;
};

TEST_F(KilledOptimizeTest, EveryKillLeavesTheOldTableOrTheOptimizedOne) {
    int32_t points = 0;
    RunReportingChild([&](int fd) { Optimizer(fd, 0); },
                      [&](pid_t, int32_t value) { points = -value; });
    ASSERT_GT(points, 10);
    EXPECT_TRUE(Check());

    int32_t killed = 0, kept = 0, optimized = 0;
    for (int32_t point = 1; point <= points; point += SweepStep()) {
        Restore();
        SCOPED_TRACE("kill point " + std::to_string(point));
        int status =
            RunReportingChild([&](int fd) { Optimizer(fd, point); }, [](pid_t, int32_t) {});
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
        ++killed;
        if (Check())
            ++optimized;
        else
            ++kept;
        if (HasFailure())
            return;
    }
    std::printf("[   SWEEP  ] %d kill points of %d: %d kept the old table, %d optimized\n", killed,
                points, kept, optimized);
}

}  // namespace
}  // namespace enginetest
