// A process killed (SIGKILL) at any point of a module, text filter or
// migrator statement, an import or a migration leaves what opens as the
// state before it or after it: a child process runs the work on real files
// and kills itself just before its N-th write, sync, truncation, rename or
// removal; the parent then opens the configuration and the database in a
// session of its own. Each object is old or new, never a mix; an imported
// table holds all of the file's rows or none, with indexes that agree; a
// migration leaves every table it made whole.
//
// The suite kills at every point of a short statement and at about ten
// points of a long run; VOD_CRASH_SWEEP_STEP=1 runs them all.

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/exec/vodtextfile.h"
#include "engine/storage/vodindexnav.h"
#include "tests/engine/exec/plugin_control.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace vodmodules_kill_test {

using querytest::PluginPath;

constexpr int32_t kRows = 10;
constexpr int32_t kImported = 200;

// What runs in the child: a configuration statement, a statement on D, or
// the import of kImported rows into D.T.
enum class TWhere { Configuration, Database, Import };

struct TKillCase {
    const char* Name;
    std::string Statement;
    TWhere Where;
};

void PrintTo(const TKillCase& killCase, std::ostream* out) {
    *out << killCase.Name;
}

const std::vector<TKillCase>& Cases() {
    static const std::vector<TKillCase> cases = {
        {"CreateModule", "CREATE MODULE N PATH '" + PluginPath(VOD_TEST_MODULE_FULL) + "'",
         TWhere::Configuration},
        {"AlterModule",
         "ALTER MODULE M PATH '" + PluginPath(VOD_TEST_MODULE_ROUTINES) + "' DESCRIPTION 'new'",
         TWhere::Configuration},
        {"DropModule", "DROP MODULE M", TWhere::Configuration},
        {"CreateTextFilter", "CREATE TEXT FILTER TF2 TYPE 'x' MODULE F", TWhere::Configuration},
        {"DropTextFilter", "DROP TEXT FILTER TF", TWhere::Configuration},
        {"CreateMigrator", "CREATE MIGRATOR G2 MODULE L", TWhere::Configuration},
        {"AlterMigrator", "ALTER MIGRATOR G DESCRIPTION 'new'", TWhere::Configuration},
        {"DropMigrator", "DROP MIGRATOR G", TWhere::Configuration},
        {"Import", "", TWhere::Import},
        {"Migrate", "MIGRATE DATABASE FROM G WITH DATA", TWhere::Database},
    };
    return cases;
}

class ModuleKillTest : public EngineFixture, public ::testing::WithParamInterface<TKillCase> {
protected:
    ModuleKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {
        services = &execution;
    }

    bool Is(const char* name) const { return std::string(GetParam().Name) == name; }

    // The starting state, made once and copied back before each kill.
    void MakeImage() {
        TVODLocalSessionManager& session = DiskSession();
        for (const auto& [name, file] :
             std::vector<std::pair<std::string, std::string>>{{"M", VOD_TEST_MODULE_FULL},
                                                              {"F", VOD_TEST_MODULE_TEXTFILTER},
                                                              {"L", VOD_TEST_MODULE_MIGRATOR}})
            RunConfigSQL(session, "CREATE MODULE " + name + " PATH '" + PluginPath(file) + "'");
        RunConfigSQL(session, "CREATE TEXT FILTER TF TYPE 'x' MODULE F");
        RunConfigSQL(session, "CREATE MIGRATOR G MODULE L");
        RunConfigSQL(session, "CREATE DATABASE D PATH '" + folder.Path() + "/D/'");
        TVODLocalDatabaseManager& db = OpenDatabase(session, "D");
        RunSQL(db, "CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
        RunSQL(db, "CREATE INDEX Name ON T (Name)");
        for (int32_t id = 1; id <= kRows; ++id)
            db.ExecuteSQL("INSERT INTO T VALUES (" + std::to_string(id) + ", 'n" +
                          std::to_string(id) + "')");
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
            const TKillCase& killCase = GetParam();
            if (killCase.Where == TWhere::Configuration) {
                child.Armed = true;
                RunSQL(*child.Session.ConfigurationDatabaseManager(), killCase.Statement);
            } else if (killCase.Where == TWhere::Database) {
                TVODLocalDatabaseManager& db = child.Database("D");
                child.Armed = true;
                RunSQL(db, killCase.Statement);
            } else {
                TVODLocalDatabaseManager& db = child.Database("D");
                std::string text;
                for (int32_t id = kRows + 1; id <= kRows + kImported; ++id)
                    text += std::to_string(id) + ",imported " + std::to_string(id) + "\r\n";
                TVODMemoryStream stream;
                stream.WriteData(text.data(), static_cast<int32_t>(text.size()));
                stream.SetPosition(0);
                std::unique_ptr<TVODCursor> cursor(db.OpenTableCursor("", "T", false));
                TVODTextFileOptions options;
                options.FileName = "t.txt";
                child.Armed = true;
                static_cast<TVODLocalCursor&>(*cursor).ImportFromFile(stream, options);
            }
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
        TVODConfig& config = *check.Config();
        auto module = [&](const char* name) {
            return static_cast<TVODModule*>(config.Modules().FindByName(name, false));
        };
        auto present = [&](TVODConfigObjects& items, const char* name) {
            return items.FindByName(name, false) != nullptr;
        };
        bool isNew = false;
        if (Is("CreateModule")) {
            isNew = module("N") != nullptr;
            if (isNew) {
                EXPECT_EQ(module("N")->Path(), PluginPath(VOD_TEST_MODULE_FULL));
            }
        } else if (Is("AlterModule")) {
            TVODModule* altered = module("M");
            EXPECT_NE(altered, nullptr);
            isNew = altered->Description() == "new";
            EXPECT_EQ(altered->Path(),
                      PluginPath(isNew ? VOD_TEST_MODULE_ROUTINES : VOD_TEST_MODULE_FULL));
        } else if (Is("DropModule")) {
            isNew = module("M") == nullptr;
        } else if (Is("CreateTextFilter")) {
            isNew = present(config.TextFilters(), "TF2");
        } else if (Is("DropTextFilter")) {
            isNew = !present(config.TextFilters(), "TF");
        } else if (Is("CreateMigrator")) {
            isNew = present(config.Migrators(), "G2");
        } else if (Is("AlterMigrator")) {
            isNew = config.Migrators().FindByName("G", true)->Description() == "new";
        } else if (Is("DropMigrator")) {
            isNew = !present(config.Migrators(), "G");
        }
        // What the statement did not touch is all there.
        EXPECT_TRUE(module("F") && module("L"));
        if (!Is("DropModule")) {
            EXPECT_NE(module("M"), nullptr);
        }
        if (!Is("DropTextFilter")) {
            EXPECT_TRUE(present(config.TextFilters(), "TF"));
        }
        if (!Is("DropMigrator")) {
            EXPECT_TRUE(present(config.Migrators(), "G"));
        }

        TVODLocalDatabaseManager& db = OpenDatabase(check, "D");
        TVODBaseTables& tables = db.Catalog().DefaultSchema().BaseTables();
        for (int32_t i = 0; i < tables.Count(); ++i) {
            auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
            SCOPED_TRACE(table.GetName());
            const auto [rows, keys] = Contents(db, table);
            for (int32_t count : keys)
                EXPECT_EQ(count, rows) << "an index disagrees with the rows";
            if (table.GetName() == "T") {
                if (Is("Import")) {
                    isNew = rows == kRows + kImported;
                    EXPECT_TRUE(rows == kRows || isNew) << rows << " rows";
                } else {
                    EXPECT_EQ(rows, kRows);
                }
            }
            if (Is("Migrate") && table.GetName() == "Orders") {
                isNew = rows == 12;
            }
        }
        sessions.clear();
        return isNew;
    }

    TVODLocalExecutionServices execution;
    ScratchFolder scratch;
    std::string image;
};

TEST_P(ModuleKillTest, EveryKillLeavesTheOldStateOrTheNew) {
    MakeImage();
    const int32_t points = RunChild(0);
    ASSERT_GT(points, 0);
    EXPECT_TRUE(CheckState()) << "the work that ran to its end left the old state";
    // Short statements are swept whole; long runs are sampled at about ten
    // points unless a step is asked for.
    int32_t step = points <= 12 ? 1 : std::max(SweepStep(), points / 10);
    if (std::getenv("VOD_CRASH_SWEEP_STEP"))
        step = SweepStep();
    int32_t killed = 0, fresh = 0;
    for (int32_t point = 1; point <= points; point += step) {
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        RestoreImage();
        RunChild(point);
        ++killed;
        if (CheckState())
            ++fresh;
        if (HasFailure())
            return;
    }
    std::printf("[   SWEEP  ] %s: %d kill points of %d: %d old, %d new\n", GetParam().Name, killed,
                points, killed - fresh, fresh);
}

INSTANTIATE_TEST_SUITE_P(Statements, ModuleKillTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TKillCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace vodmodules_kill_test
}  // namespace enginetest
