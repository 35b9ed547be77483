// A process killed (SIGKILL) at a random moment while it creates tables or
// alters a database leaves a configuration and a catalog that open as the
// version before or after the statement it was running, never as a mix and
// never unopenable. The child runs the statements in a loop on its own
// engine; the parent kills it and opens what it left.
//
// VOD_FULL_KILL_SWEEP=1 kills 50 times per statement; otherwise 8 times.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

class KilledStatementTest : public EngineFixture {
protected:
    int Runs() const { return std::getenv("VOD_FULL_KILL_SWEEP") ? 50 : 8; }

    std::string PathFor(int step) const { return folder.Path() + (step % 2 ? "/A/" : "/B/"); }

    // The child: tells the parent it is ready, then runs statements until
    // it is killed (or has run many).
    [[noreturn]] void Child(int fd, bool alter) {
        try {
            TVODEngineManager childEngine;
            childEngine.Settings().SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
            childEngine.Settings().SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
            TVODLocalSessionManager session(&childEngine, true);
            session.Settings->SetConfigMemory(false);
            session.Settings->SetConfigPath(folder.Path());
            session.Settings->SetTempTablesPath(folder.Path());
            session.OpenSession("HOST:43", "K", "");
            session.Login("Administrator", kAdminPassword);
            TVODLocalDatabaseManager* demo = nullptr;
            if (!alter)
                demo = static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
            const int first = alter ? NextStep(session) : TableCount(*demo) + 1;
            const char ready = 1;
            if (write(fd, &ready, 1) != 1)
                _exit(4);
            for (int step = first; step < first + 1000; ++step) {
                if (alter)
                    RunSQL(*session.ConfigurationDatabaseManager(),
                           "ALTER DATABASE Demo PATH '" + PathFor(step) + "' DESCRIPTION 'd" +
                               std::to_string(step) + "'");
                else
                    RunSQL(*demo, "CREATE TABLE T" + std::to_string(step) + " (a INTEGER)");
            }
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    static int TableCount(TVODLocalDatabaseManager& demo) {
        return demo.Catalog().DefaultSchema().BaseTables().Count();
    }

    // The step the configuration shows ("d<step>"), plus one.
    static int NextStep(TVODLocalSessionManager& session) {
        auto* demo = static_cast<TVODDatabaseContainer*>(
            session.Config()->Databases().FindByName("Demo", true));
        return std::stoi(demo->Description().substr(1)) + 1;
    }

    // Forks the child, kills it after a random pause once it is under way.
    void KillChild(bool alter, std::mt19937& random) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            Child(fds[1], alter);
        }
        close(fds[1]);
        char ready = 0;
        ASSERT_EQ(read(fds[0], &ready, 1), 1) << "the child did not start";
        close(fds[0]);
        usleep(static_cast<useconds_t>(random() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    }
};

TEST_F(KilledStatementTest, CreateTableLeavesTheCatalogBeforeOrAfter) {
    {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
        OpenDatabase(session, "Demo");
        sessions.clear();  // no lock of this process may stay in the files
    }
    std::mt19937 random(7u);
    int previous = 0;
    for (int run = 0; run < Runs(); ++run) {
        KillChild(false, random);
        TVODLocalSessionManager& check = DiskSession("C");
        TVODLocalDatabaseManager& demo = OpenDatabase(check, "Demo");
        // T1 .. Tn, each whole: a table is in the catalog with its name or
        // not at all.
        const int count = TableCount(demo);
        EXPECT_GE(count, previous) << "run " << run;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(demo.Catalog().DefaultSchema().BaseTables().GetItem(i)->GetName(),
                      "T" + std::to_string(i + 1))
                << "run " << run;
        previous = count;
        sessions.clear();
    }
}

TEST_F(KilledStatementTest, AlterDatabaseLeavesConfigurationAndCatalogTogether) {
    {
        TVODLocalSessionManager& session = DiskSession();
        RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + PathFor(0) + "' DESCRIPTION 'd0'");
        TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
        RunSQL(demo, "CREATE TABLE Kept (a INTEGER)");
        sessions.clear();
    }
    std::mt19937 random(8u);
    for (int run = 0; run < Runs(); ++run) {
        KillChild(true, random);
        TVODLocalSessionManager& check = DiskSession("C");
        auto& definition = *static_cast<TVODDatabaseContainer*>(
            check.Config()->Databases().FindByName("Demo", true));
        const int step = std::stoi(definition.Description().substr(1));
        // Path and description always come from the same statement, and the
        // catalog at that path opens with its table.
        EXPECT_EQ(definition.Path(), PathFor(step)) << "run " << run;
        TVODLocalDatabaseManager& demo = OpenDatabase(check, "Demo");
        EXPECT_NE(demo.Catalog().DefaultSchema().BaseTables().FindByName("Kept", false), nullptr)
            << "run " << run;
        sessions.clear();
    }
}

}  // namespace
}  // namespace enginetest
