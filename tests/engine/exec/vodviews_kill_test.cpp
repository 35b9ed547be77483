// A process killed (SIGKILL) at any point of CREATE, ALTER, DROP or RENAME
// VIEW leaves the old catalog or the new one: a child process runs the
// statement on real files and kills itself just before its N-th write,
// sync, truncation, rename or removal; the parent then opens the database
// in a session of its own. Every view the catalog lists reads its rows, and
// the table under the views keeps every row.
//
// A catalog change has a handful of kill points (the new file written and
// synced, renamed over the old one, the folder synced): each runs.

#include <sys/wait.h>

#include <filesystem>

#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_views.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace vodviews_kill_test {

using querytest::ReadRows;
using querytest::TRows;

constexpr int32_t kRows = 12;

struct TViewKillCase {
    const char* Name;
    const char* Statement;
};

void PrintTo(const TViewKillCase& killCase, std::ostream* out) {
    *out << killCase.Name;
}

// Over T (IDs 1..kRows) with V (IDs above 4) and G (a grouped view).
const TViewKillCase kCases[] = {
    {"CreateView", "CREATE VIEW N AS SELECT ID, ID * 2 AS D FROM T WHERE ID < 4"},
    {"AlterView", "ALTER VIEW V AS SELECT ID FROM T WHERE ID > 8 WITH CHECK OPTION"},
    {"DropView", "DROP VIEW G"},
    {"RenameView", "RENAME VIEW V TO V2"},
};

class ViewKillTest : public EngineFixture, public ::testing::WithParamInterface<TViewKillCase> {
protected:
    ViewKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {
        services = &execution;
    }

    bool Is(const char* name) const { return std::string(GetParam().Name) == name; }

    void MakeImage() {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        TVODLocalDatabaseManager& db = OpenDatabase(session, "D");
        RunSQL(db, "CREATE TABLE T (ID INTEGER NOT NULL, Kind INTEGER, PRIMARY KEY (ID))");
        for (int32_t id = 1; id <= kRows; ++id)
            db.ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(id) + ", " +
                          std::to_string(id % 2) + ")");
        RunSQL(db, "CREATE VIEW V AS SELECT ID FROM T WHERE ID > 4");
        RunSQL(db, "CREATE VIEW G AS SELECT Kind, COUNT(*) AS N FROM T GROUP BY Kind");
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

    // The rows of view name opened by name, as a table component opens it.
    static TRows ViewRows(TVODLocalDatabaseManager& db, const std::string& name) {
        std::unique_ptr<TVODCursor> cursor(db.OpenTable("", name, true, false));
        return ReadRows(*cursor);
    }

    static TRows Ids(int32_t first, int32_t last) {
        TRows rows;
        for (int32_t id = first; id <= last; ++id)
            rows.push_back({std::to_string(id)});
        return rows;
    }

    bool CheckState() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& db = OpenDatabase(check, "D");
        TVODViews& views = db.Catalog().DefaultSchema().Views();
        auto listed = [&](const char* name) { return views.FindByName(name, false) != nullptr; };
        bool isNew = false;
        if (Is("CreateView")) {
            isNew = listed("N");
            if (isNew) {
                EXPECT_EQ(ViewRows(db, "N"), (TRows{{"1", "2"}, {"2", "4"}, {"3", "6"}}));
            }
        } else if (Is("AlterView")) {
            isNew = static_cast<TVODView*>(views.FindByName("V", true))->WithCheck();
        } else if (Is("DropView")) {
            isNew = !listed("G");
        } else if (Is("RenameView")) {
            isNew = listed("V2");
            EXPECT_NE(isNew, listed("V"));
        }
        // Every view listed reads what its definition says.
        const char* v = Is("RenameView") && isNew ? "V2" : "V";
        EXPECT_EQ(ViewRows(db, v), Is("AlterView") && isNew ? Ids(9, kRows) : Ids(5, kRows));
        if (listed("G")) {
            EXPECT_EQ(ViewRows(db, "G"), (TRows{{"0", "6"}, {"1", "6"}}));
        }
        EXPECT_EQ(RowCount(db, "T"), kRows);
        sessions.clear();
        return isNew;
    }

    TVODLocalExecutionServices execution;
    ScratchFolder scratch;
    std::string image;
};

TEST_P(ViewKillTest, EveryKillLeavesTheOldCatalogOrTheNew) {
    MakeImage();
    SweepEveryKill(
        GetParam().Name, [this](int32_t point) { return RunChild(point); },
        [this] { RestoreImage(); }, [this] { return CheckState(); }, 1);
}

INSTANTIATE_TEST_SUITE_P(Statements, ViewKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TViewKillCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace vodviews_kill_test
}  // namespace enginetest
