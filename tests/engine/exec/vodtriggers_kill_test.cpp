// A process killed (SIGKILL) at any point of a trigger definition, or of
// an INSERT whose AFTER trigger writes an audit table (alone, or in a
// transaction beside a statement that fails), leaves the old state
// or the new one: the catalog opens, every trigger is whole and compiles,
// and the table and its audit table hold the rows of the same committed
// statements. A child process runs the statement through SQL on real files
// and kills itself just before its N-th write, sync, truncation, rename or
// removal; the parent then opens the database in a session of its own.
//
// The suite samples every 7th kill point; VOD_CRASH_SWEEP_STEP=1 runs them
// all.

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_triggers.h"
#include "engine/storage/vodindexnav.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace vodtriggers_kill_test {

constexpr int32_t kRows = 5;

constexpr const char* kAudit =
    "CREATE TRIGGER A AFTER INSERT ON T BEGIN EXECUTE IMMEDIATE 'INSERT INTO Audit VALUES (' || "
    "CAST(NewRow.ID AS VARCHAR(9)) || ')'; END";

struct TTriggerKillCase {
    const char* Name;
    const char* Statement;
    // Run as a prepared statement (row statements) rather than a handler.
    bool Prepared;
};

void PrintTo(const TTriggerKillCase& kill, std::ostream* out) {
    *out << kill.Name;
}

const TTriggerKillCase kCases[] = {
    {"CreateTrigger", "CREATE TRIGGER N AFTER DELETE ON T WHEN OldRow.ID > 0 BEGIN END", false},
    {"AlterTrigger",
     "ALTER TRIGGER A AFTER INSERT ON T BEGIN EXECUTE IMMEDIATE 'INSERT INTO Audit VALUES (' || "
     "CAST(NewRow.ID + 1000 AS VARCHAR(9)) || ')'; END",
     false},
    {"DropTrigger", "DROP TRIGGER A FROM T", false},
    {"RenameTrigger", "RENAME TRIGGER A ON T TO B", false},
    {"InsertAudited", "INSERT INTO T VALUES (99, 'new')", true},
    // Inside a transaction: the audited insert, then one whose second row
    // fails after the first row's audit row was written, then the commit.
    {"TransactionAudited", "INSERT INTO T VALUES (99, 'new')", true},
};

class TriggerKillTest : public EngineFixture,
                        public ::testing::WithParamInterface<TTriggerKillCase> {
protected:
    TriggerKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {
        services = &execution;
    }

    bool Is(const char* name) const { return std::string(GetParam().Name) == name; }

    void MakeImage() {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        TVODLocalDatabaseManager& db = OpenDatabase(session, "D");
        RunSQL(db, "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
        RunSQL(db, "CREATE TABLE Audit (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
        RunSQL(db, kAudit);
        for (int32_t id = 1; id <= kRows; ++id)
            db.ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(id) + ", 'n')");
        sessions.clear();
        std::filesystem::copy(folder.Path(), image, std::filesystem::copy_options::recursive);
    }

    void RestoreImage() {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(image, folder.Path(), std::filesystem::copy_options::recursive);
    }

    [[noreturn]] void Child(int fd, int32_t killAt) {
        try {
            TVODLocalExecutionServices childServices;
            TKilledChild child(folder.Path(), killAt, &childServices);
            TVODLocalDatabaseManager& db = child.Database("D");
            child.Armed = true;
            if (Is("TransactionAudited")) {
                db.StartTransaction({}, -1);
                db.ExecuteSQL(GetParam().Statement);
                try {
                    db.ExecuteSQL("INSERT INTO T VALUES (100, 'x'), (1, 'duplicate')");
                    _exit(4);
                } catch (const EVODException&) {
                    // Refused: the transaction goes on without it.
                }
                db.Commit(false, false);
            } else if (GetParam().Prepared)
                db.ExecuteSQL(GetParam().Statement);
            else
                RunSQL(db, GetParam().Statement);
            child.Armed = false;
            Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    int32_t RunChild(int32_t killAt) {
        return RunSweepChild([&](int fd) { Child(fd, killAt); });
    }

    // Opens what the child left; answers whether it is the new state.
    bool CheckState() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& db = OpenDatabase(check, "D");
        TVODTriggers& triggers = Table(db, "T").Triggers();
        for (int32_t i = 0; i < triggers.Count(); ++i) {
            TVODTrigger& trigger = *triggers.GetTrigger(i);
            EXPECT_NO_THROW(trigger.Compile()) << trigger.GetCreateSQL(true, false);
        }
        auto named = [&](const char* name) { return triggers.FindByName(name, false) != nullptr; };
        bool isNew = false;
        if (Is("CreateTrigger")) {
            isNew = named("N");
        } else if (Is("AlterTrigger")) {
            isNew = triggers.GetTrigger(0)->Body().Text().find("1000") != std::string::npos;
        } else if (Is("DropTrigger")) {
            isNew = !named("A");
        } else if (Is("RenameTrigger")) {
            isNew = named("B");
            EXPECT_NE(named("A"), isNew);
        }
        const auto rows = Contents(db, Table(db, "T"));
        const auto audit = Contents(db, Table(db, "Audit"));
        const bool inserts = Is("InsertAudited") || Is("TransactionAudited");
        if (inserts)
            isNew = rows.first == kRows + 1;
        EXPECT_EQ(rows.first, isNew && inserts ? kRows + 1 : kRows);
        // Every committed row of T has its audit row, and no other.
        EXPECT_EQ(audit.first, rows.first);
        for (int32_t keys : rows.second)
            EXPECT_EQ(keys, rows.first);
        for (int32_t keys : audit.second)
            EXPECT_EQ(keys, audit.first);
        sessions.clear();
        return isNew;
    }

    TVODLocalExecutionServices execution;
    ScratchFolder scratch;
    std::string image;
};

TEST_P(TriggerKillTest, EveryKillLeavesTheOldStateOrTheNew) {
    MakeImage();
    SweepEveryKill(
        GetParam().Name, [this](int32_t point) { return RunChild(point); },
        [this] { RestoreImage(); }, [this] { return CheckState(); });
}

INSTANTIATE_TEST_SUITE_P(Statements, TriggerKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TTriggerKillCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace vodtriggers_kill_test
}  // namespace enginetest
