// A process killed (SIGKILL) at any point of a definition statement leaves
// the old schema with its files or the new one: a child process runs the
// statement through SQL on real files and kills itself just before its
// N-th write, sync, truncation, rename or removal; the parent then opens
// the database in a session of its own. Every table the catalog names
// opens, with every row, and each of its indexes holds one key per row; a
// dropped table is never present and empty.
//
// The suite samples every 7th kill point; VOD_CRASH_SWEEP_STEP=1 runs them
// all.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "engine/storage/vodindexnav.h"
#include "platform/os/osfile.h"
#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace vodlocaldatabasemgr_tables_kill_test {

constexpr int32_t kRows = 30;

// What the parent finds of a table: its live rows (by scanning the row
// slots), the keys of each index that is not a text index, and the keys of
// its text indexes together.
struct TTableContents {
    int32_t Rows = 0;
    std::vector<int32_t> Keys;
    int32_t TextIndexes = 0;
    int32_t TextKeys = 0;
};

TTableContents ReadContents(TVODLocalDatabaseManager& database, TVODBaseTable& table) {
    TTableContents contents;
    auto& manager =
        dynamic_cast<TVODTableManager&>(database.GetTableManagers().OpenManager(table, 1));
    for (int32_t rowNo = 1; rowNo <= manager.GetRowSlotCount(); ++rowNo) {
        TVODRowsetRow* row = manager.ReadRow(rowNo, true);
        if (row->GetStatus() != kRowDeleted)
            ++contents.Rows;
        manager.ReleaseRow(row);
    }
    EXPECT_EQ(manager.GetRowCount(), contents.Rows) << table.GetName();
    for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
        TVODIndexNavigator nav(manager.GetIndexManager(), i);
        bool retry = false;
        int32_t keys = 0;
        for (bool more = nav.First(retry); more; more = nav.Next(retry))
            ++keys;
        if (static_cast<TVODIndex*>(table.Indexes().GetItem(i))->IsTextIndex()) {
            ++contents.TextIndexes;
            contents.TextKeys += keys;
        } else {
            contents.Keys.push_back(keys);
        }
    }
    manager.Close(false, true);
    return contents;
}

// One killed statement; CheckState knows its old and new states.
struct TDefinitionCase {
    const char* Name;
    const char* Statement;
    // Run on "Configuration" rather than on Demo.
    bool Configuration;
};

void PrintTo(const TDefinitionCase& definition, std::ostream* out) {
    *out << definition.Name;
}

// Over Demo with kRows companies and sites (see DemoFixture).
const TDefinitionCase kCases[] = {
    {"CreateTable", "CREATE TABLE N (a INTEGER NOT NULL, b CLOB, PRIMARY KEY (a))", false},
    {"DropTable", "DROP TABLE Sites", false},
    {"EmptyTable", "EMPTY TABLE Sites", false},
    {"CreateIndex", "CREATE INDEX TownSize ON Sites (Town, Size)", false},
    {"CreateTextIndex", "CREATE TEXT INDEX TownWords ON Companies (Town)", false},
    {"DropIndex", "DROP INDEX Name FROM Companies", false},
    {"AlterIndex", "ALTER INDEX Name ON Companies (Town DESC, Name)", false},
    {"AlterDatabase", nullptr, true},
};

class DefinitionKillTest : public DemoFixture,
                           public ::testing::WithParamInterface<TDefinitionCase> {
protected:
    DefinitionKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {}

    std::string MovedPath() const { return folder.Path() + "/Moved/"; }
    bool Is(const char* name) const { return std::string(GetParam().Name) == name; }

    std::string Statement() const {
        if (GetParam().Configuration)
            return "ALTER DATABASE Demo PATH '" + MovedPath() + "' DESCRIPTION 'moved'";
        return GetParam().Statement;
    }

    // The starting state, made once and copied back before each kill.
    void MakeImage() {
        Seed(kRows);
        sessions.clear();
        std::filesystem::create_directories(MovedPath());
        std::filesystem::copy(folder.Path(), image, std::filesystem::copy_options::recursive);
    }

    void RestoreImage() {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(image, folder.Path(), std::filesystem::copy_options::recursive);
    }

    // Runs the child, which kills itself just before the killAt-th change
    // of the disk (0: never); answers the kill points of a whole run.
    int32_t Run(int32_t killAt) {
        return RunSweepChild([&](int fd) {
            RunKilledStatement(fd, folder.Path(), killAt, GetParam().Configuration ? "" : "Demo",
                               Statement());
        });
    }

    // Opens what the child left and answers whether it is the new state
    // (False: the old one); anything else fails the test.
    bool CheckState() {
        TVODLocalSessionManager& check = DiskSession("C");
        bool isNew = false;
        if (GetParam().Configuration) {
            auto& definition = *static_cast<TVODDatabaseContainer*>(
                check.Config()->Databases().FindByName("Demo", true));
            isNew = definition.Description() == "moved";
            EXPECT_EQ(definition.Path(), isNew ? MovedPath() : DemoPath());
        }
        TVODLocalDatabaseManager& demo = OpenDatabase(check, "Demo");
        TVODBaseTables& tables = demo.Catalog().DefaultSchema().BaseTables();
        auto index = [&](const char* table, const char* name) {
            return Table(demo, table).Indexes().FindByName(name, false) != nullptr;
        };
        if (Is("CreateTable"))
            isNew = tables.FindByName("N", false) != nullptr;
        else if (Is("DropTable"))
            isNew = tables.FindByName("Sites", false) == nullptr;
        else if (Is("EmptyTable"))
            isNew = RowCount(demo, "Sites") == 0;
        else if (Is("CreateIndex"))
            isNew = index("Sites", "TownSize");
        else if (Is("CreateTextIndex"))
            isNew = index("Companies", "TownWords");
        else if (Is("DropIndex"))
            isNew = !index("Companies", "Name");
        else if (Is("AlterIndex"))
            isNew =
                static_cast<TVODIndex*>(Table(demo, "Companies").Indexes().FindByName("Name", true))
                    ->Columns()
                    .GetIndexColumn(0)
                    ->Descending();
        if (Is("DropTable") && isNew) {
            EXPECT_FALSE(std::filesystem::exists(DemoPath() + "Sites.VODTbl"))
                << "the dropped table's row file is still there";
        }
        // The table files stay behind when the catalog moves.
        if (!(Is("AlterDatabase") && isNew)) {
            for (int32_t i = 0; i < tables.Count(); ++i) {
                auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
                const std::string name = table.GetName();
                SCOPED_TRACE(name);
                const int32_t rows =
                    name == "N" || (name == "Sites" && Is("EmptyTable") && isNew) ? 0 : kRows;
                TTableContents contents = ReadContents(demo, table);
                EXPECT_EQ(contents.Rows, rows);
                for (int32_t keys : contents.Keys)
                    EXPECT_EQ(keys, rows) << "an index disagrees with the rows";
                // Every text holds at least one word per row.
                if (contents.TextIndexes > 0) {
                    EXPECT_GE(contents.TextKeys, contents.TextIndexes * rows);
                }
            }
        }
        sessions.clear();
        return isNew;
    }

    ScratchFolder scratch;
    std::string image;
};

TEST_P(DefinitionKillTest, EveryKillLeavesTheOldStateOrTheNew) {
    MakeImage();
    SweepEveryKill(
        GetParam().Name, [this](int32_t point) { return Run(point); },
        [this] { RestoreImage(); }, [this] { return CheckState(); });
}

INSTANTIATE_TEST_SUITE_P(Statements, DefinitionKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TDefinitionCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace vodlocaldatabasemgr_tables_kill_test
}  // namespace enginetest
