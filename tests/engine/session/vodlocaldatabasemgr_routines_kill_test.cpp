// A process killed (SIGKILL) at any point of a function or procedure
// definition leaves the catalog with the old routines or the new ones: a
// child process runs the statement through SQL and kills itself just before
// its N-th write, sync, truncation, rename or removal; the parent then
// opens the database in a session of its own. The catalog opens, each
// routine is there whole, and every routine's text compiles, so the calls
// between bodies still resolve.
//
// The suite samples every 7th kill point; VOD_CRASH_SWEEP_STEP=1 runs them
// all.

#include <filesystem>
#include <string>

#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/killed_child.h"

namespace enginetest {
namespace {

// F is called by P; H and Q stand alone.
const char kRoutines[] =
    "CREATE FUNCTION F (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END\n"
    "CREATE FUNCTION H (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n - 1; END\n"
    "CREATE PROCEDURE P (INOUT a INTEGER) BEGIN SET a = F(a); END\n"
    "CREATE PROCEDURE Q (INOUT a INTEGER) BEGIN SET a = a + 1; END";

struct TRoutineCase {
    const char* Name;
    const char* Statement;
    // Whether the routine named is a function, and the name that tells the
    // new state: present after CREATE and RENAME, absent after DROP; after
    // ALTER, a text the new definition holds.
    bool Function;
    const char* Routine;
    const char* NewText;
};

void PrintTo(const TRoutineCase& routine, std::ostream* out) {
    *out << routine.Name;
}

const TRoutineCase kCases[] = {
    {"CreateFunction", "CREATE FUNCTION G (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n; END", true,
     "G", nullptr},
    {"AlterFunction", "ALTER FUNCTION F (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 3; END",
     true, "F", "n * 3"},
    {"DropFunction", "DROP FUNCTION H", true, "H", nullptr},
    {"RenameFunction", "RENAME FUNCTION F TO \"My Func\"", true, "My Func", nullptr},
    {"CreateProcedure", "CREATE PROCEDURE R () BEGIN CALL Q(1); END", false, "R", nullptr},
    {"AlterProcedure", "ALTER PROCEDURE P (INOUT a INTEGER) BEGIN SET a = F(F(a)); END", false, "P",
     "F(F(a))"},
    {"DropProcedure", "DROP PROCEDURE Q", false, "Q", nullptr},
    {"RenameProcedure", "RENAME PROCEDURE P TO P2", false, "P2", nullptr},
};

class RoutineKillTest : public DemoFixture, public ::testing::WithParamInterface<TRoutineCase> {
protected:
    RoutineKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {}

    bool Drops() const { return std::string(GetParam().Statement).rfind("DROP", 0) == 0; }

    void MakeImage() {
        RunScript(*demo, kRoutines);
        sessions.clear();
        std::filesystem::copy(folder.Path(), image, std::filesystem::copy_options::recursive);
    }

    void RestoreImage() {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::copy(image, folder.Path(), std::filesystem::copy_options::recursive);
    }

    int32_t Run(int32_t killAt) {
        return RunSweepChild([&](int fd) {
            RunKilledStatement(fd, folder.Path(), killAt, "Demo", GetParam().Statement);
        });
    }

    // Opens what the child left; answers whether it holds the new routine
    // (False: the old one). Every routine must compile, and exactly the
    // routines of the old or of the new state must be there.
    bool CheckState() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& database = OpenDatabase(check, "Demo");
        TVODSchema& schema = database.Catalog().DefaultSchema();
        const TRoutineCase& c = GetParam();
        TVODPrivilegedCatalogObjects& list =
            c.Function ? static_cast<TVODPrivilegedCatalogObjects&>(schema.Functions())
                       : static_cast<TVODPrivilegedCatalogObjects&>(schema.Procedures());
        auto* named = static_cast<TVODRoutine*>(list.FindByName(c.Routine, false));
        bool isNew = false;
        if (c.NewText)
            isNew = named->GetCreateSQL(true, false).find(c.NewText) != std::string::npos;
        else
            isNew = Drops() ? named == nullptr : named != nullptr;

        int32_t functions = 2, procedures = 2;
        if (isNew && std::string(c.Name) == "CreateFunction")
            ++functions;
        if (isNew && std::string(c.Name) == "CreateProcedure")
            ++procedures;
        if (isNew && std::string(c.Name) == "DropFunction")
            --functions;
        if (isNew && std::string(c.Name) == "DropProcedure")
            --procedures;
        EXPECT_EQ(schema.Functions().Count(), functions);
        EXPECT_EQ(schema.Procedures().Count(), procedures);
        for (TVODPrivilegedCatalogObjects* routines :
             {static_cast<TVODPrivilegedCatalogObjects*>(&schema.Functions()),
              static_cast<TVODPrivilegedCatalogObjects*>(&schema.Procedures())}) {
            for (int32_t i = 0; i < routines->Count(); ++i) {
                auto& routine = *static_cast<TVODRoutine*>(routines->GetItem(i));
                SCOPED_TRACE(routine.Name());
                // A body compiles only when every routine it calls exists.
                routine.Uncompile();
                EXPECT_NO_THROW(routine.Compile());
            }
        }
        sessions.clear();
        return isNew;
    }

    ScratchFolder scratch;
    std::string image;
};

TEST_P(RoutineKillTest, EveryKillLeavesTheOldRoutinesOrTheNew) {
    MakeImage();
    SweepEveryKill(
        GetParam().Name, [this](int32_t point) { return Run(point); }, [this] { RestoreImage(); },
        [this] { return CheckState(); });
}

INSTANTIATE_TEST_SUITE_P(Statements, RoutineKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TRoutineCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace enginetest
