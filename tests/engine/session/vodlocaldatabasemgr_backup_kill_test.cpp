// A process killed (SIGKILL) while it runs BACKUP DATABASE leaves the old
// backup file or the new one, whole; killed while it runs RESTORE DATABASE
// it leaves each table as it was or as backed up, opening without repair,
// and with its catalog, the old catalog and tables or the restored ones.
// A child runs the statement and kills itself just before its N-th write,
// sync, truncation, rename or removal; the parent then looks at what it
// left in a session of its own.

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using TRows = std::vector<std::vector<std::string>>;

class KilledBackupTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(30);
        RunConfigSQL(*session, "CREATE STORE S AS LOCAL PATH '" + StoreDir() + "'");
        RunConfigSQL(*session, "BACKUP DATABASE Demo AS b1 TO STORE S");
        backedUp = {PhysicalRows(*demo, "Companies"), PhysicalRows(*demo, "Sites")};
        RunSQL(*demo, "EMPTY TABLE Sites");
        RunSQL(*demo, "EMPTY TABLE Companies");
        Seed(5);
        changed = {PhysicalRows(*demo, "Companies"), PhysicalRows(*demo, "Sites")};
        oldBackup = Read(BackupFile());
        sessions.clear();  // no lock of this process may stay in the files
        saved = folder.Path() + "/Saved/";
        fs::copy(DemoPath(), saved, fs::copy_options::recursive);
    }

    std::string StoreDir() const { return folder.Path() + "/store"; }
    std::string BackupFile() const { return StoreDir() + "/b1.VODBkp"; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void PutBack() {
        fs::remove_all(DemoPath());
        fs::copy(saved, DemoPath(), fs::copy_options::recursive);
        std::ofstream(BackupFile(), std::ios::binary | std::ios::trunc) << oldBackup;
        fs::remove(BackupFile() + ".Tmp");
    }

    // The child runs sql on "Configuration", killed before the killAt-th
    // file-system change (0: never); reports how many it made.
    [[noreturn]] void Child(int fd, const std::string& sql, int32_t killAt) {
        try {
            TKilledChild child(folder.Path(), killAt);
            child.Armed = true;
            RunSQL(*child.Session.ConfigurationDatabaseManager(), sql);
            child.Armed = false;
            Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    // Each table as before or as backed up; answers how many were restored.
    int Tables() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        int restored = 0;
        const char* names[] = {"Companies", "Sites"};
        for (int i = 0; i < 2; ++i) {
            const TRows rows = PhysicalRows(database, names[i]);
            EXPECT_TRUE(rows == changed[i] || rows == backedUp[i]) << names[i];
            restored += rows == backedUp[i] ? 1 : 0;
            EXPECT_FALSE(database.VerifyTable(names[i], false)) << names[i];
        }
        sessions.clear();
        return restored;
    }

    template <class Check>
    void Sweep(const std::string& sql, Check check) {
        int32_t points = 0;
        RunReportingChild([&](int fd) { Child(fd, sql, 0); },
                          [&](pid_t, int32_t value) { points = -value; });
        ASSERT_GT(points, 3);
        check(true);
        for (int32_t point = 1; point <= points; point += SweepStep()) {
            PutBack();
            SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
            int status =
                RunReportingChild([&](int fd) { Child(fd, sql, point); }, [](pid_t, int32_t) {});
            EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
            check(false);
            if (HasFailure())
                return;
        }
        std::printf("[   SWEEP  ] %s: %d kill points\n", sql.c_str(), points);
    }

    std::vector<TRows> backedUp;
    std::vector<TRows> changed;
    std::string oldBackup;
    std::string saved;
};

TEST_F(KilledBackupTest, EveryKillLeavesTheOldBackupOrTheNewOne) {
    Sweep("BACKUP DATABASE Demo AS b1 TO STORE S COMPRESSION 0", [&](bool whole) {
        const std::string now = Read(BackupFile());
        if (whole) {
            EXPECT_NE(now, oldBackup);
            return;
        }
        if (now == oldBackup)
            return;
        // The new backup: restoring it gives the changed rows.
        TVODLocalSessionManager& check = DiskSession("C");
        RunConfigSQL(check, "RESTORE DATABASE Demo FROM b1 IN STORE S");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        EXPECT_EQ(PhysicalRows(database, "Companies"), changed[0]);
        sessions.clear();
    });
}

TEST_F(KilledBackupTest, EveryKillLeavesEachTableAsItWasOrAsBackedUp) {
    Sweep("RESTORE DATABASE Demo FROM b1 IN STORE S", [&](bool whole) {
        const int restored = Tables();
        if (whole) {
            EXPECT_EQ(restored, 2);
        }
    });
}

// With its catalog, RESTORE replaces the catalog and every table through
// one commit: a kill leaves the catalog of the time (a table Later, a
// column Extra) with the rows of the time, or the backed-up catalog with
// the backed-up rows, never one with the other's files.
class KilledCatalogRestoreTest : public KilledBackupTest {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        Seed(30);
        RunConfigSQL(*session, "CREATE STORE S AS LOCAL PATH '" + StoreDir() + "'");
        RunConfigSQL(*session, "BACKUP DATABASE Demo AS b1 TO STORE S INCLUDE CATALOG");
        backedUp = {PhysicalRows(*demo, "Companies"), PhysicalRows(*demo, "Sites")};
        RunSQL(*demo, "EMPTY TABLE Sites");
        RunSQL(*demo, "EMPTY TABLE Companies");
        Seed(5);
        RunSQL(*demo, "ALTER TABLE Companies ADD COLUMN Extra INTEGER");
        RunSQL(*demo, "CREATE TABLE Later (ID INTEGER)");
        changed = {PhysicalRows(*demo, "Companies"), PhysicalRows(*demo, "Sites")};
        oldBackup = Read(BackupFile());
        sessions.clear();
        saved = folder.Path() + "/Saved/";
        fs::copy(DemoPath(), saved, fs::copy_options::recursive);
    }

    // Answers whether the backed-up catalog and rows are in place.
    bool Restored() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        const bool restored =
            database.Catalog().DefaultSchema().BaseTables().FindByName("Later", false) == nullptr;
        const std::vector<TRows>& expected = restored ? backedUp : changed;
        const char* names[] = {"Companies", "Sites"};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(PhysicalRows(database, names[i]), expected[i]) << names[i];
            EXPECT_FALSE(database.VerifyTable(names[i], false)) << names[i];
        }
        sessions.clear();
        return restored;
    }
};

TEST_F(KilledCatalogRestoreTest, EveryKillLeavesTheOldCatalogAndTablesOrTheRestoredOnes) {
    Sweep("RESTORE DATABASE Demo FROM b1 IN STORE S INCLUDE CATALOG", [&](bool whole) {
        const bool restored = Restored();
        if (whole) {
            EXPECT_TRUE(restored);
        }
    });
}

}  // namespace
}  // namespace enginetest
