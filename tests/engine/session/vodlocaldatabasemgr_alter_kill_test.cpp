// A process killed (SIGKILL) while it alters or renames a table leaves the
// old definition with every old row or the new one with every row
// converted, with indexes that agree with the rows, and no work copy,
// backup or journal left once the database is opened again. A child runs
// one statement and kills itself just before its N-th write, sync,
// truncation, rename or removal; the parent opens what it left.

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/catalog/vodconfig_columns.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

class KilledAlterTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(30);
        sessions.clear();  // no lock of this process may stay in the files
        saved = folder.Path() + "/Saved/";
        std::filesystem::copy(DemoPath(), saved, std::filesystem::copy_options::recursive);
    }

    [[noreturn]] void Alterer(int fd, const std::string& sql, int32_t killAt) {
        try {
            TKilledChild child(folder.Path(), killAt);
            TVODLocalDatabaseManager& database = child.Database("Demo");
            child.Armed = true;
            RunSQL(database, sql);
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

    // Opens what a run left; answers the table's catalog definition as the
    // text of its column and index names (and the table's name).
    std::string Check() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        TVODBaseTables& tables = database.Catalog().DefaultSchema().BaseTables();
        const std::string name = tables.FindByName("Companies", false) ? "Companies" : "Firms";
        TVODBaseTable& table = Table(database, name);
        std::string shape = name;
        for (int32_t i = 0; i < table.Columns().Count(); ++i)
            shape += " " + table.Columns().GetColumn(i)->GetName() + ":" +
                     std::to_string(table.Columns().GetColumn(i)->GetDataType());
        for (int32_t i = 0; i < table.Indexes().Count(); ++i)
            shape += " " + table.Indexes().GetItem(i)->GetName();
        shape += " " + std::to_string(table.GetIndexPageSize());
        const auto rows = PhysicalRows(database, name);
        EXPECT_EQ(rows.size(), 30u);
        for (const auto& row : rows)
            EXPECT_EQ(row[1], "Company " + row[0]);
        EXPECT_FALSE(database.VerifyTable(name, false));
        EXPECT_EQ(PhysicalRows(database, "Sites").size(), 30u);
        sessions.clear();
        for (const auto& entry : std::filesystem::directory_iterator(DemoPath())) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file.rfind("VODDatabase.VODCat", 0) == 0 || file == "VODDatabase.VODLck" ||
                        file.rfind(name + ".VOD", 0) == 0 || file.rfind("Sites.VOD", 0) == 0)
                << file;
            // The catalog keeps its previous version; a table keeps none.
            if (file.rfind("VODDatabase", 0) != 0) {
                EXPECT_EQ(file.find(".Old"), std::string::npos) << file;
            }
            EXPECT_EQ(file.find("Bkp"), std::string::npos) << file;
        }
        return shape;
    }

    std::string saved;
};

TEST_F(KilledAlterTest, EveryKillLeavesTheOldDefinitionOrTheNewOne) {
    // Without a step asked for, a handful of points per statement.
    const bool whole = std::getenv("VOD_CRASH_SWEEP_STEP") != nullptr;
    for (const char* sql : {
             "ALTER TABLE Companies ALTER COLUMN Status AS INTEGER",
             "ALTER TABLE Companies ADD COLUMN x INTEGER DEFAULT 7",
             "ALTER TABLE Companies ADD UNIQUE (Name)",
             "ALTER TABLE Companies RENAME COLUMN Town TO City",
             "ALTER TABLE Companies INDEX PAGE SIZE 8192",
             "RENAME TABLE Companies TO Firms",
             "RENAME INDEX Status ON Companies TO ByStatus",
         }) {
        SCOPED_TRACE(sql);
        Restore();
        const std::string before = Check();
        int32_t points = 0;
        RunReportingChild([&](int fd) { Alterer(fd, sql, 0); },
                          [&](pid_t, int32_t value) { points = -value; });
        ASSERT_GT(points, 3);
        const std::string after = Check();
        ASSERT_NE(before, after);
        const int32_t step = whole ? SweepStep() : std::max(1, points / 5);
        int32_t kept = 0, altered = 0;
        for (int32_t point = 1; point <= points; point += step) {
            Restore();
            SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
            const int status =
                RunReportingChild([&](int fd) { Alterer(fd, sql, point); }, [](pid_t, int32_t) {});
            EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
            const std::string shape = Check();
            EXPECT_TRUE(shape == before || shape == after) << shape;
            (shape == before ? kept : altered) += 1;
            if (HasFailure())
                return;
        }
        std::printf("[   SWEEP  ] %s: %d points, %d kept the old table, %d altered\n", sql, points,
                    kept, altered);
    }
}

// RESTART WITH alone rewrites no file: the catalog and the row file's
// counter must still move together, whatever the kill point.
TEST_F(KilledAlterTest, RestartWithKeepsTheCatalogAndTheCounterTogether) {
    Restore();
    {
        TVODLocalDatabaseManager& demo = OpenDatabase(DiskSession("S"), "Demo");
        RunSQL(demo,
               "CREATE TABLE Counted (n INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, "
               "INCREMENT BY 1), a INTEGER)");
        InsertTexts(demo, "Counted", {{"", "1"}, {"", "2"}});
        sessions.clear();
        std::filesystem::remove_all(saved);
        std::filesystem::copy(DemoPath(), saved, std::filesystem::copy_options::recursive);
    }
    const char* sql = "ALTER TABLE Counted ALTER COLUMN n RESTART WITH 100";
    // The seed the catalog holds and the identity the next row takes.
    auto state = [&] {
        TVODLocalDatabaseManager& demo = OpenDatabase(DiskSession("C"), "Demo");
        const int32_t seed = Table(demo, "Counted").Columns().GetColumn(0)->GetIdentitySeed();
        InsertTexts(demo, "Counted", {{"", "9"}});
        const std::string next = PhysicalRows(demo, "Counted").back()[0];
        EXPECT_FALSE(demo.VerifyTable("Counted", false));
        sessions.clear();
        return std::to_string(seed) + " " + next;
    };
    int32_t points = 0;
    RunReportingChild([&](int fd) { Alterer(fd, sql, 0); },
                      [&](pid_t, int32_t value) { points = -value; });
    ASSERT_GT(points, 2);
    EXPECT_EQ(state(), "0 101");
    for (int32_t point = 1; point <= points; ++point) {
        Restore();
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        const int status =
            RunReportingChild([&](int fd) { Alterer(fd, sql, point); }, [](pid_t, int32_t) {});
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
        const std::string after = state();
        EXPECT_TRUE(after == "0 3" || after == "0 101") << after;
    }
}

}  // namespace
}  // namespace enginetest
