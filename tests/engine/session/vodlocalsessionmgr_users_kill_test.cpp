// A process killed (SIGKILL) at any point of a security statement leaves a
// configuration and a catalog that open as they were before it or after
// it; a rename that was cut short completes when it runs again, with every
// grant under the new name. A child process runs the statement through
// SQL on real files and kills itself just before its N-th change of the
// disk; the parent then opens what it left.
//
// The suite samples every 7th kill point; VOD_CRASH_SWEEP_STEP=1 runs them
// all.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_users.h"
#include "tests/engine/session/engine_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace vodlocalsessionmgr_users_kill_test {

struct TSecurityCase {
    const char* Name;
    const char* Statement;
    // Run on Demo rather than on "Configuration".
    bool OnDemo;
};

void PrintTo(const TSecurityCase& security, std::ostream* out) {
    *out << security.Name;
}

// Over Demo, with Bob holding Select on Demo and Insert on Companies.
const TSecurityCase kCases[] = {
    {"CreateUser", "CREATE USER Carl PASSWORD 'c1'", false},
    {"AlterUser", "ALTER USER Bob PASSWORD 'b2' DESCRIPTION 'altered'", false},
    {"GrantOnDatabase", "GRANT BACKUP ON DATABASE Demo TO Bob", false},
    {"GrantOnTable", "GRANT UPDATE ON TABLE Companies TO Bob", true},
    {"DropUser", "DROP USER Bob", false},
    {"RenameUser", "RENAME USER Bob TO Robert", false},
};

class SecurityKillTest : public DemoFixture, public ::testing::WithParamInterface<TSecurityCase> {
protected:
    SecurityKillTest() : scratch("/dev/shm"), image(scratch.Path() + "/image") {}

    bool Is(const char* name) const { return std::string(GetParam().Name) == name; }

    void MakeImage() {
        RunConfigSQL(*session, "CREATE USER Bob PASSWORD 'b1'");
        RunConfigSQL(*session, "GRANT SELECT ON DATABASE Demo TO Bob");
        RunSQL(*demo, "GRANT INSERT ON TABLE Companies TO Bob");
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
            TKilledChild child(folder.Path(), killAt);
            TVODLocalDatabaseManager* target = child.Session.ConfigurationDatabaseManager();
            if (GetParam().OnDemo)
                target = &child.Database("Demo");
            child.Armed = true;
            RunSQL(*target, GetParam().Statement);
            child.Armed = false;
            Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    int32_t Run(int32_t killAt) {
        int32_t points = -1;
        int status = RunReportingChild([&](int fd) { Child(fd, killAt); },
                                       [&](pid_t, int32_t value) { points = -value; });
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the child ended with " << status;
        return points;
    }

    // The grantee names of Companies' grants and of Demo's.
    static std::vector<std::string> Grantees(TVODPrivilegedConfigObject& object) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < object.Privileges().Count(); ++i)
            names.push_back(object.Privileges().GetItem(i)->GranteeName());
        return names;
    }

    static bool Holds(TVODPrivilegedConfigObject& object, const std::string& grantee,
                      int32_t privilege) {
        for (int32_t i = 0; i < object.Privileges().Count(); ++i) {
            TVODPrivilege& entry = *object.Privileges().GetItem(i);
            if (entry.GranteeName() == grantee && entry.Privilege() == privilege)
                return true;
        }
        return false;
    }

    // Opens what the child left and answers whether it is the new state.
    bool CheckState() {
        TVODLocalSessionManager& check = DiskSession("C");
        TVODConfig& config = *check.Config();
        TVODLocalDatabaseManager& open = OpenDatabase(check, "Demo");
        auto& database =
            *static_cast<TVODDatabaseContainer*>(config.Databases().FindByName("Demo", true));
        TVODBaseTable& companies = Table(open, "Companies");
        auto* bob = static_cast<TVODUser*>(config.Users().FindByName("Bob", false));
        bool isNew = false;
        if (Is("CreateUser")) {
            auto* carl = static_cast<TVODUser*>(config.Users().FindByName("Carl", false));
            isNew = carl != nullptr;
            if (carl) {
                EXPECT_TRUE(carl->HasRole(*config.PublicRole()));
                EXPECT_TRUE(carl->IsValidLogin("c1"));
            }
        } else if (Is("AlterUser")) {
            isNew = bob->Description() == "altered";
            EXPECT_TRUE(bob->IsValidLogin(isNew ? "b2" : "b1"));
        } else if (Is("GrantOnDatabase")) {
            isNew = Holds(database, "Bob", vodpriv::Backup);
        } else if (Is("GrantOnTable")) {
            isNew = Holds(companies, "Bob", vodpriv::Update);
        } else if (Is("DropUser")) {
            isNew = bob == nullptr;
        } else if (Is("RenameUser")) {
            isNew = config.Users().FindByName("Robert", false) != nullptr;
            EXPECT_NE(isNew, bob != nullptr);
        }
        // The grants the statement does not touch are all there, under
        // the user's name of the configuration.
        if (!Is("DropUser") && !Is("RenameUser")) {
            EXPECT_TRUE(Holds(database, "Bob", vodpriv::Select));
            EXPECT_TRUE(Holds(companies, "Bob", vodpriv::Insert));
        }
        if (Is("DropUser") && isNew) {
            for (const std::string& name : Grantees(database))
                EXPECT_NE(name, "Bob");
            for (const std::string& name : Grantees(companies))
                EXPECT_NE(name, "Bob");
        }
        sessions.clear();
        if (Is("RenameUser") && !isNew) {
            // Running the rename again completes it everywhere.
            TVODLocalSessionManager& again = DiskSession("R");
            RunConfigSQL(again, GetParam().Statement);
            sessions.clear();
            TVODLocalSessionManager& after = DiskSession("A");
            TVODLocalDatabaseManager& demoAfter = OpenDatabase(after, "Demo");
            auto& databaseAfter = *static_cast<TVODDatabaseContainer*>(
                after.Config()->Databases().FindByName("Demo", true));
            EXPECT_TRUE(Holds(databaseAfter, "Robert", vodpriv::Select));
            EXPECT_TRUE(Holds(Table(demoAfter, "Companies"), "Robert", vodpriv::Insert));
            for (const std::string& name : Grantees(Table(demoAfter, "Companies")))
                EXPECT_NE(name, "Bob");
            sessions.clear();
        }
        return isNew;
    }

    ScratchFolder scratch;
    std::string image;
};

TEST_P(SecurityKillTest, EveryKillLeavesTheOldStateOrTheNew) {
    MakeImage();
    SweepEveryKill(
        GetParam().Name, [this](int32_t point) { return Run(point); },
        [this] { RestoreImage(); }, [this] { return CheckState(); });
}

INSTANTIATE_TEST_SUITE_P(Statements, SecurityKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TSecurityCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace vodlocalsessionmgr_users_kill_test
}  // namespace enginetest
