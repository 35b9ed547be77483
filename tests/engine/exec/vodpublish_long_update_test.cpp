// A published table changed by statements that each log far more records
// than its published-updates cache holds (the file's blocks go to disk
// beyond its header's count as the statement runs): every change is
// logged, another session sees the records only once they are committed, a
// failing statement logs nothing, SAVE and LOAD UPDATES carry every record,
// and a process killed at any write or sync of such an UPDATE leaves the
// rows and their records all old or all new.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodjournal.h"
#include "platform/os/osfile.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace publish_long_update_test {
namespace {

using querytest::TRows;

// Several times the fewest blocks a published-updates cache holds (128).
constexpr int32_t kItems = 600;
// Refused at the last item, after a record for every other was written.
constexpr char kFailingUpdate[] =
    "UPDATE Items SET Amount = CASE WHEN ID = 600 THEN NULL ELSE 5 END";

class PublishLongUpdateTest : public querytest::QueryFixture {
protected:
    void SetUp() override {
        demo = &DemoSession();
        enginetest::RunSQL(
            *demo,
            "CREATE TABLE Items (ID INTEGER NOT NULL, Amount INTEGER NOT NULL, PRIMARY "
            "KEY (ID)) MAX PUBLISH BUFFER SIZE 4096");
        for (int32_t start = 1; start <= kItems; start += 200) {
            std::string sql = "INSERT INTO Items (ID, Amount) VALUES ";
            for (int32_t id = start; id < start + 200 && id <= kItems; ++id)
                sql += (id == start ? "(" : ", (") + std::to_string(id) + ", 0)";
            Run(*demo, sql);
        }
        TVODLocalSessionManager& session = *sessions.front();
        RunConfigSQL(session, "CREATE STORE S AS LOCAL PATH '" + folder.Path() + "/store'");
        RunConfigSQL(session, "PUBLISH DATABASE Demo TABLES Items");
        RunConfigSQL(session, "BACKUP DATABASE Demo AS b1 TO STORE S INCLUDE CATALOG");
    }

    // The records in the published-updates file of Items.
    static int32_t Records(TVODLocalDatabaseManager& database) {
        auto& manager =
            dynamic_cast<TVODTableManager&>(database.OpenSchemaObjectManager("", "Items", false));
        TVODMemoryStream stream;
        manager.SaveAllUpdatesToStream(stream, false);
        manager.Close(false, true);
        int32_t count = 0;
        stream.SetPosition(0);
        while (stream.GetRemaining() >= 4) {
            stream.SetPosition(stream.GetPosition() + 4 + stream.ReadInteger());
            ++count;
        }
        return count;
    }

    // How many items hold each amount, as "amount:count" rows.
    static TRows Amounts(TVODLocalDatabaseManager& database) {
        return Query(database,
                     "SELECT Amount, COUNT(*) FROM Items GROUP BY Amount ORDER BY Amount");
    }

    TVODLocalDatabaseManager* demo = nullptr;
};

TEST_F(PublishLongUpdateTest, EveryChangeIsLoggedCommittedOrNotAtAllAndCarriedToACopy) {
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    demo->StartTransaction({}, -1);
    EXPECT_EQ(Run(*demo, "UPDATE Items SET Amount = 1"), kItems);
    EXPECT_EQ(Records(other), 0) << "records are seen before their commit";
    // Fails at the last item, after hundreds of records were written: the
    // statement is taken back alone, its records with it.
    EXPECT_NE(enginetest::ErrorOf([&] { Run(*demo, kFailingUpdate); }), "no error");
    EXPECT_EQ(Run(*demo, "UPDATE Items SET Amount = 2 WHERE ID <= 200"), 200);
    demo->Commit(true, false);
    EXPECT_EQ(Records(other), kItems + 200);
    EXPECT_EQ(Amounts(other), (TRows{{"1", "400"}, {"2", "200"}}));

    // A failing statement outside a transaction logs nothing either.
    EXPECT_NE(enginetest::ErrorOf([&] { Run(*demo, kFailingUpdate); }), "no error");
    EXPECT_EQ(Records(other), kItems + 200);
    EXPECT_FALSE(demo->VerifyTable("Items", false));

    TVODLocalSessionManager& session = *sessions.front();
    RunConfigSQL(session, "SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE S TABLES Items");
    EXPECT_EQ(Records(*demo), 0);
    RunConfigSQL(session, "CREATE DATABASE Copy PATH '" + folder.Path() + "/Copy/'");
    RunConfigSQL(session,
                 "RESTORE DATABASE Copy FROM b1 IN STORE S INCLUDE CATALOG RESET PUBLISHED TABLES");
    RunConfigSQL(session, "LOAD UPDATES FOR DATABASE Copy FROM u1 IN STORE S");
    TVODLocalDatabaseManager& copy = OpenDatabase(session, "Copy");
    EXPECT_EQ(Query(copy, "SELECT ID, Amount FROM Items ORDER BY ID"),
              Query(*demo, "SELECT ID, Amount FROM Items ORDER BY ID"));
    // The copy logged what it loaded, as a change of its own.
    EXPECT_EQ(Records(copy), kItems + 200);
}

class KilledLongUpdateTest : public PublishLongUpdateTest {
protected:
    void SetUp() override {
        PublishLongUpdateTest::SetUp();
        sessions.clear();  // no lock of this process may stay in the files
        pristine = folder.Path() + "/pristine";
        std::filesystem::copy(DemoPath(), pristine, std::filesystem::copy_options::recursive);
    }

    // Runs the UPDATE with ForceBufferFlush in an engine of its own, killed
    // before its killAt-th write or sync (0: never); reports minus the
    // count it made.
    [[noreturn]] void Writer(int fd, int32_t killAt) {
        try {
            TRecordingFileSystem recorder(PosixFileSystem());
            bool armed = false;
            int32_t seen = 0;
            recorder.FailWhen = [&](const std::string& record) {
                if (armed && (record.rfind("write", 0) == 0 || record.rfind("sync", 0) == 0) &&
                    ++seen == killAt)
                    raise(SIGKILL);
                return 0;
            };
            TVODEngineManager engine(&recorder);
            TVODLocalExecutionServices execution;
            TVODLocalSessionManager session(&engine, true, &execution);
            session.Settings->SetConfigMemory(false);
            session.Settings->SetConfigPath(folder.Path());
            session.Settings->SetTempTablesPath(folder.Path());
            session.OpenSession("HOST:43", "K", "");
            session.Login("Administrator", enginetest::kAdminPassword);
            session.ForceBufferFlush = true;
            auto& database =
                *static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
            armed = true;
            Run(database, "UPDATE Items SET Amount = 1");
            armed = false;
            enginetest::Report(fd, -seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    // What a new session finds; answers whether the update is there.
    bool Check() {
        TVODLocalDatabaseManager& database = DemoSession("C", false);
        const TRows amounts = Amounts(database);
        const bool updated = amounts == TRows{{"1", std::to_string(kItems)}};
        if (!updated) {
            EXPECT_EQ(amounts, (TRows{{"0", std::to_string(kItems)}}));
        }
        EXPECT_EQ(Records(database), updated ? kItems : 0);
        EXPECT_FALSE(database.VerifyTable("Items", false));
        sessions.clear();
        for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
            EXPECT_NE(entry.path().extension(), kJournalExtension) << "a journal is left";
        return updated;
    }

    std::string pristine;
};

TEST_F(KilledLongUpdateTest, EveryKillLeavesTheRowsAndTheirRecordsAllOldOrAllNew) {
    enginetest::SweepEveryKill(
        "UPDATE of a published table",
        [&](int32_t point) {
            int32_t points = 0;
            const int status = RunReportingChild([&](int fd) { Writer(fd, point); },
                                                 [&](pid_t, int32_t value) { points = -value; });
            if (point > 0) {
                EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << status;
            }
            return points;
        },
        [&] {
            std::filesystem::remove_all(DemoPath());
            std::filesystem::copy(pristine, DemoPath(), std::filesystem::copy_options::recursive);
        },
        [&] { return Check(); });
}

}  // namespace
}  // namespace publish_long_update_test
