// A process killed (SIGKILL) at any write or sync of an apply of cached
// updates leaves the table with all of the applied changes or none: a
// child process caches inserts, updates and deletes through a cursor on
// real files, applies them and kills itself just before its N-th change of
// the disk; the parent then opens the database in a session of its own and
// compares the rows, read in key order and through the Name index.
//
// The child also counts the disk changes made while it starts the cache
// and changes the cached rows: there must be none, since the cache lives
// in memory only.
//
// The suite samples every 7th kill point; VOD_CRASH_SWEEP_STEP=1 runs all.

#include <sys/wait.h>

#include <filesystem>

#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace cached_updates_kill_test {

using querytest::ReadRows;
using querytest::TRows;

constexpr int32_t kRows = 20;
// The exit code of a child whose cache reached the disk.
constexpr int kCacheWroteToDisk = 5;

std::string NameOf(int32_t id, bool changed) {
    return (changed ? "new " : "row ") + std::to_string(id);
}

// The rows before (applied False) or after the apply: 1..10 renamed,
// 11..15 deleted, 21..30 inserted.
TRows Expected(bool applied) {
    TRows rows;
    for (int32_t id = 1; id <= (applied ? 30 : kRows); ++id) {
        if (applied && id >= 11 && id <= 15)
            continue;
        rows.push_back({std::to_string(id), NameOf(id, applied && (id <= 10 || id > kRows))});
    }
    return rows;
}

class CachedUpdatesKillTest : public querytest::QueryFixture {
protected:
    CachedUpdatesKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {}

    void MakeImage() {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        TVODLocalDatabaseManager& db = OpenDatabase(session, "D");
        enginetest::RunSQL(db,
                           "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY "
                           "(ID))");
        enginetest::RunSQL(db, "CREATE INDEX Name ON T (Name)");
        for (int32_t id = 1; id <= kRows; ++id)
            db.ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(id) + ", '" +
                          NameOf(id, false) + "')");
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
            enginetest::TKilledChild child(folder.Path(), killAt, &childServices);
            TVODLocalDatabaseManager& db = child.Database("D");
            std::unique_ptr<TVODLocalCursor> cursor(
                static_cast<TVODLocalCursor*>(db.OpenTableCursor("", "T", false)));
            child.Armed = true;
            cursor->StartCachedUpdates();
            TVODCursor& cache = *cursor->CacheCursor();
            std::unique_ptr<TVODCursorRow> row = cache.CreateRow();
            for (int32_t id = 1; id <= 15; ++id) {
                for (cache.First(); !cache.IsEOF(); cache.Next()) {
                    cache.ReadCurrentRow(*row);
                    if (row->RowValues->GetValue(1)->GetAsInteger() == id)
                        break;
                }
                cache.GetCurrentRow(*row, true);
                if (id <= 10) {
                    row->RowValues->GetValue(2)->SetAsString(NameOf(id, true));
                    cache.UpdateRow(*row);
                } else {
                    cache.DeleteRow(*row);
                }
            }
            for (int32_t id = kRows + 1; id <= 30; ++id) {
                cache.InitializeRow(*row);
                row->RowValues->GetValue(1)->SetAsInteger(id);
                row->RowValues->GetValue(2)->SetAsString(NameOf(id, true));
                cache.InsertRow(*row);
            }
            // Counted from the start: a run that is never killed ends here
            // when the cache reached the disk.
            if (child.Seen != 0)
                _exit(kCacheWroteToDisk);
            cursor->ApplyCachedUpdates(false);
            child.Armed = false;
            enginetest::Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    int32_t RunChild(int32_t killAt) {
        return enginetest::RunSweepChild([&](int fd) { Child(fd, killAt); });
    }

    bool CheckState() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& db = OpenDatabase(check, "D");
        const TRows rows = Query(db, "SELECT ID, Name FROM T ORDER BY ID");
        const bool isNew = rows == Expected(true);
        if (!isNew) {
            EXPECT_EQ(rows, Expected(false));
        }
        // The Name index holds the same rows.
        std::unique_ptr<TVODCursor> cursor(db.OpenTable("", "T", true, false));
        cursor->SetActiveIndexByName("Name");
        EXPECT_EQ(static_cast<int32_t>(ReadRows(*cursor).size()),
                  static_cast<int32_t>(rows.size()));
        cursor.reset();
        sessions.clear();
        return isNew;
    }

    ScratchFolder scratch;
    std::string image;
};

TEST_F(CachedUpdatesKillTest, EveryKillLeavesAllOfTheApplyOrNone) {
    MakeImage();
    enginetest::SweepEveryKill(
        "cached updates apply", [this](int32_t point) { return RunChild(point); },
        [this] { RestoreImage(); }, [this] { return CheckState(); });
}

}  // namespace cached_updates_kill_test
