// A process killed (SIGKILL) while it runs SAVE UPDATES leaves every
// update record in the new file or still in its table; killed while it runs
// LOAD UPDATES it leaves all of the load or none; killed while it runs
// PUBLISH DATABASE it leaves tables that open, published or not. A child
// runs the statement and kills itself just before its N-th write, sync,
// truncation, rename or removal; the parent then looks at what it left.

#include <sys/wait.h>

#include <filesystem>

#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;
using TRows = std::vector<std::vector<std::string>>;

constexpr int kChanges = 5;

class KilledPublishTest : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        RunConfigSQL(*session, "CREATE STORE S AS LOCAL PATH '" + StoreDir() + "'");
    }

    std::string StoreDir() const { return folder.Path() + "/store"; }
    std::string UpdateFile() const { return StoreDir() + "/u1.VODUpd"; }

    // The records in a published table's published-updates file.
    static int Records(TVODLocalDatabaseManager& database, const std::string& table) {
        auto& manager =
            dynamic_cast<TVODTableManager&>(database.OpenSchemaObjectManager("", table, false));
        TVODMemoryStream stream;
        manager.SaveAllUpdatesToStream(stream, false);
        manager.Close(false, true);
        int count = 0;
        stream.SetPosition(0);
        while (stream.GetRemaining() >= 4) {
            const int32_t length = stream.ReadInteger();
            stream.SetPosition(stream.GetPosition() + length);
            ++count;
        }
        return count;
    }

    // Saves the folders the sweep puts back before each kill.
    void Keep() {
        sessions.clear();  // no lock of this process may stay in the files
        kept = folder.Path() + "/Kept/";
        fs::create_directories(kept);
        for (const char* name : {"Demo", "Copy", "store"})
            if (fs::exists(folder.Path() + "/" + name))
                fs::copy(folder.Path() + "/" + name, kept + name, fs::copy_options::recursive);
        fs::copy_file(folder.Path() + "/VODConfig.VODCfg", kept + "VODConfig.VODCfg");
    }
    void PutBack() {
        for (const char* name : {"Demo", "Copy", "store"}) {
            fs::remove_all(folder.Path() + "/" + name);
            if (fs::exists(kept + name))
                fs::copy(kept + name, folder.Path() + "/" + name, fs::copy_options::recursive);
        }
        fs::copy_file(kept + "VODConfig.VODCfg", folder.Path() + "/VODConfig.VODCfg",
                      fs::copy_options::overwrite_existing);
    }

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

    template <class Check>
    void Sweep(const std::string& sql, Check check) {
        SweepEveryKill(
            sql.c_str(),
            [&](int32_t point) {
                int32_t points = 0;
                const int status =
                    RunReportingChild([&](int fd) { Child(fd, sql, point); },
                                      [&](pid_t, int32_t value) { points = -value; });
                if (point > 0) {
                    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
                }
                return points;
            },
            [&] { PutBack(); }, check);
    }

    std::string kept;
};

TEST_F(KilledPublishTest, EveryRecordIsInTheFileOrStillInItsTable) {
    RunConfigSQL(*session, "PUBLISH DATABASE Demo");
    Seed(kChanges);
    Keep();
    Sweep("SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S", [&] {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        int inFile = 0;
        if (fs::exists(UpdateFile())) {
            RunSQL(database, "CREATE TABLE U FROM UPDATES u1 IN STORE S");
            inFile = RowCount(database, "U");
            RunSQL(database, "DROP TABLE U");
            EXPECT_EQ(inFile, 2 * kChanges);
        }
        // Each table keeps all its records or, once the file holds them,
        // none (the tables are emptied one after the other).
        for (const char* table : {"Companies", "Sites"}) {
            const int kept = Records(database, table);
            EXPECT_TRUE(kept == kChanges || (inFile > 0 && kept == 0)) << table << " " << kept;
        }
        EXPECT_FALSE(database.VerifyTable("Companies", false));
        sessions.clear();
        return inFile > 0;
    });
}

TEST_F(KilledPublishTest, EveryKillLeavesAllOfTheLoadOrNone) {
    RunConfigSQL(*session, "PUBLISH DATABASE Demo");
    RunConfigSQL(*session, "BACKUP DATABASE Demo AS b1 TO STORE S INCLUDE CATALOG");
    Seed(kChanges);
    RunConfigSQL(*session, "SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S COMPRESSION 0");
    const TRows companies = PhysicalRows(*demo, "Companies");
    const TRows sites = PhysicalRows(*demo, "Sites");
    RunConfigSQL(*session, "CREATE DATABASE Copy PATH '" + folder.Path() + "/Copy/'");
    RunConfigSQL(*session,
                 "RESTORE DATABASE Copy FROM b1 IN STORE S INCLUDE CATALOG RESET PUBLISHED TABLES");
    Keep();
    Sweep("LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S", [&] {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& copy = OpenDatabase(check, "Copy");
        const TRows loadedCompanies = PhysicalRows(copy, "Companies");
        const TRows loadedSites = PhysicalRows(copy, "Sites");
        const bool loaded = !loadedCompanies.empty();
        EXPECT_EQ(loadedCompanies, loaded ? companies : TRows{});
        EXPECT_EQ(loadedSites, loaded ? sites : TRows{});
        EXPECT_FALSE(copy.VerifyTable("Sites", false));
        sessions.clear();
        return loaded;
    });
}

TEST_F(KilledPublishTest, EveryKillLeavesTablesThatOpen) {
    Seed(kChanges);
    const TRows companies = PhysicalRows(*demo, "Companies");
    Keep();
    Sweep("PUBLISH DATABASE Demo", [&] {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        EXPECT_EQ(PhysicalRows(database, "Companies"), companies);
        EXPECT_FALSE(database.VerifyTable("Companies", false));
        const bool published = Table(database, "Companies").Published();
        if (published) {
            EXPECT_EQ(Records(database, "Companies"), 0);
        }
        sessions.clear();
        return published;
    });
}

}  // namespace
}  // namespace enginetest
