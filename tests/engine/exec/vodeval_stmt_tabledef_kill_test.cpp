// A process killed (SIGKILL) at any point of CREATE TABLE ... LIKE or
// CREATE TABLE ... AS SELECT ... WITH DATA never leaves a table that
// refuses to open: the new table is absent, or present and opening with its
// indexes agreeing with its rows (an AS table filled whole or, killed while
// it filled, empty), and the source table keeps every row. A child process
// runs the statement through SQL on real files and kills itself just before
// its N-th write, sync, truncation, rename or removal; the parent then
// opens the database in a session of its own.
//
// The suite samples every 7th kill point; VOD_CRASH_SWEEP_STEP=1 runs them
// all.

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "engine/catalog/vodconfig_triggers.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace tabledef_kill_test {

constexpr int32_t kRows = 5;

struct TCopyKillCase {
    const char* Name;
    const char* Statement;
    // Whether the new table takes the source's rows.
    bool WithData;
};

void PrintTo(const TCopyKillCase& copy, std::ostream* out) {
    *out << copy.Name;
}

const TCopyKillCase kCases[] = {
    {"Like", "CREATE TABLE N (LIKE T INCLUDING CONSTRAINTS INCLUDING INDEXES INCLUDING TRIGGERS)",
     false},
    {"AsWithData", "CREATE TABLE N AS SELECT ID, Name FROM T WITH DATA", true},
};

class TableCopyKillTest : public EngineFixture,
                          public ::testing::WithParamInterface<TCopyKillCase> {
protected:
    TableCopyKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {
        services = &execution;
    }

    void MakeImage() {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        TVODLocalDatabaseManager& db = OpenDatabase(session, "D");
        RunSQL(db, "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
        RunSQL(db, "CREATE INDEX ByName ON T (Name)");
        RunSQL(db,
               "CREATE TRIGGER Named BEFORE UPDATE OF Name ON T WHEN NewRow.Name > '' BEGIN END");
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

    int32_t RunChild(int32_t killAt) {
        return RunSweepChild([&](int fd) {
            try {
                TVODLocalExecutionServices childServices;
                TKilledChild child(folder.Path(), killAt, &childServices);
                TVODLocalDatabaseManager& db = child.Database("D");
                child.Armed = true;
                RunSQL(db, GetParam().Statement);
                child.Armed = false;
                Report(fd, -child.Seen);
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        });
    }

    // Opens what the child left; answers whether the new table is there.
    bool CheckState() {
        TVODLocalDatabaseManager& db = OpenDatabase(DiskSession("C"), "D");
        const auto source = Contents(db, Table(db, "T"));
        EXPECT_EQ(source.first, kRows);
        for (int32_t keys : source.second)
            EXPECT_EQ(keys, kRows) << "an index of T disagrees with its rows";
        const bool isNew =
            db.Catalog().DefaultSchema().BaseTables().FindByName("N", false) != nullptr;
        if (isNew) {
            TVODBaseTable& copy = Table(db, "N");
            const auto rows = Contents(db, copy);
            EXPECT_TRUE(rows.first == 0 || (GetParam().WithData && rows.first == kRows))
                << rows.first;
            for (int32_t keys : rows.second)
                EXPECT_EQ(keys, rows.first) << "an index of N disagrees with its rows";
            for (int32_t i = 0; i < copy.Triggers().Count(); ++i)
                EXPECT_NO_THROW(copy.Triggers().GetTrigger(i)->Compile());
        }
        sessions.clear();
        return isNew;
    }

    TVODLocalExecutionServices execution;
    ScratchFolder scratch;
    std::string image;
};

TEST_P(TableCopyKillTest, EveryKillLeavesNoTableThatRefusesToOpen) {
    MakeImage();
    SweepEveryKill(
        GetParam().Name, [this](int32_t point) { return RunChild(point); },
        [this] { RestoreImage(); }, [this] { return CheckState(); });
    // The statement that ran to its end made the whole copy.
    RestoreImage();
    ASSERT_GT(RunChild(0), 0);
    TVODLocalDatabaseManager& db = OpenDatabase(DiskSession("C"), "D");
    TVODBaseTable& copy = Table(db, "N");
    EXPECT_EQ(Contents(db, copy).first, GetParam().WithData ? kRows : 0);
    EXPECT_EQ(copy.Triggers().Count(), GetParam().WithData ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Statements, TableCopyKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCopyKillCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace tabledef_kill_test
}  // namespace enginetest
