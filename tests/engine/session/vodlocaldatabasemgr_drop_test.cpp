// DROP DATABASE and RENAME DATABASE through SQL: what a drop removes and
// keeps on disk, the refusals, and a drop killed at any point leaving the
// database defined and whole, or gone.

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/catalog/vodconfig_root.h"
#include "tests/engine/session/killed_child.h"
#include "tests/engine/session/physical_rows.h"
#include "tests/support/child_process.h"

namespace enginetest {
namespace {

// Makes a database X on disk, runs DROP or RENAME DATABASE on it, and then checks the folder, the
// configuration and the log. The plain tests do this in one process. The sweep does it in a child
// process that is killed at a chosen point, after which the parent opens a new session on what is
// left and restores a saved copy before the next point. X must be closed before it is dropped or
// renamed, and the parent's sessions must be closed before files are copied or a child starts.
class DropDatabaseTest : public EngineFixture {
protected:
    // Ends with a slash, so file names are appended directly.
    std::string XPath() const { return folder.Path() + "/X/"; }
    std::string ConfigFile() const { return folder.File("VODConfig.VODCfg"); }

    // Database X with a table of three rows, closed again.
    TVODLocalSessionManager& MakeX() {
        TVODLocalSessionManager& admin = DiskSession();
        RunConfigSQL(admin, "CREATE DATABASE X PATH '" + XPath() + "'");
        TVODDatabaseManager* x = admin.OpenDatabase("X", 1);
        RunSQL(*static_cast<TVODLocalDatabaseManager*>(x),
               "CREATE TABLE T (a INTEGER, b CLOB, PRIMARY KEY (a))");
        // X must not stay open here, since DROP and RENAME answer with error 300 while a session
        // holds it.
        admin.CloseDatabase(x);
        return admin;
    }

    // Answers from the configuration as the given session sees it; passing false makes a name that
    // is not found come back as null.
    static bool Defined(TVODLocalSessionManager& session, const std::string& name) {
        return session.Config()->Databases().FindByName(name, false) != nullptr;
    }
};

TEST_F(DropDatabaseTest, DropRemovesTheFilesAndKeepsWhatIsNotItsOwn) {
    TVODLocalSessionManager& admin = MakeX();
    std::vector<std::string> messages;
    admin.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    RunConfigSQL(admin, "DROP DATABASE X");
    EXPECT_EQ(messages, (std::vector<std::string>{"Dropping the database X...",
                                                  "The database X was dropped successfully"}));
    EXPECT_FALSE(std::filesystem::exists(XPath()));
    EXPECT_FALSE(Defined(admin, "X"));
    // A second session has to learn of the drop from the disk, so this shows that it was stored
    // and not just applied in the first session.
    EXPECT_FALSE(Defined(DiskSession("S2"), "X"));

    // A file that is not the database's keeps the folder (and itself).
    MakeX();
    std::FILE* foreign = std::fopen((XPath() + "notes.txt").c_str(), "w");
    // Stops the test here, as fclose must not be given a null pointer.
    ASSERT_NE(foreign, nullptr);
    std::fclose(foreign);
    RunConfigSQL(admin, "DROP DATABASE X");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(XPath()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.txt"}));
    // Clears the folder that notes.txt kept alive, so that the next X starts without it.
    std::filesystem::remove_all(XPath());

    // KEEP CONTENTS leaves every file.
    MakeX();
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(XPath()))
        before.push_back(entry.path().filename().string());
    RunConfigSQL(admin, "DROP DATABASE X KEEP CONTENTS");
    EXPECT_FALSE(Defined(admin, "X"));
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(XPath()))
        after.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

TEST_F(DropDatabaseTest, RefusalsLeaveTheConfigurationAsItWas) {
    TVODLocalSessionManager& admin = MakeX();
    AddUser(admin, "Ann", "AnnPassword1");
    TVODLocalSessionManager& ann = DiskSession("A", "Ann", "AnnPassword1");
    TVODLocalSessionManager& other = DiskSession("S2");
    TVODDatabaseManager* held = nullptr;
    // The expected error is only a prefix: "200 " checks the code and leaves the message open. The
    // function is the code of the logged event, 32 for DROP and 35 for RENAME.
    struct Case {
        TVODLocalSessionManager* session;
        std::string sql;
        std::string error;  // its start
        int32_t function;
    };
    // Read after the user was added and the sessions were opened, so that any later difference
    // comes from the statements under test.
    const std::vector<uint8_t> config = ReadBytes(ConfigFile());
    for (const Case& c : std::vector<Case>{
             {&admin, "DROP DATABASE Nope", "401 The database Nope does not exist", 32},
             {&admin, "DROP DATABASE Configuration", "200 ", 32},
             {&ann, "DROP DATABASE X",
              "502 Administrator privileges are required to perform this operation (DROP "
              "DATABASE X)",
              32},
             {&admin, "DROP DATABASE X", "300 ", 32},
             {&admin, "RENAME DATABASE X TO Y", "300 ", 35},
         }) {
        SCOPED_TRACE(c.sql);
        // X is held only for the cases that expect 300. In the others it stays closed, so that
        // they are refused for their own reason.
        if (c.error == "300 ")
            held = other.OpenDatabase("X", 1);
        const std::string error = ErrorOf([&] { RunConfigSQL(*c.session, c.sql); });
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(LogEvents(*c.session).back().Function, c.function);
        EXPECT_TRUE(ReadBytes(ConfigFile()) == config);
        if (held)
            other.CloseDatabase(held);
        // Without this reset, a following case that holds nothing would close the same database a
        // second time.
        held = nullptr;
    }
    EXPECT_TRUE(std::filesystem::exists(XPath() + "T.VODTbl"));
    // Once nobody holds it, the rename goes through.
    RunConfigSQL(admin, "RENAME DATABASE X TO Y");
    EXPECT_TRUE(Defined(admin, "Y"));
}

// A child drops X and kills itself just before its N-th change of the disk.
class KilledDropTest : public DropDatabaseTest {
protected:
    // Runs in the child and leaves through _exit, so the child never returns into the test code it
    // shares with the parent and runs no exit handlers. A killAt of 0 lets the drop finish and
    // reports the number of changes as a negative value.
    [[noreturn]] void Dropper(int fd, int32_t killAt) {
        try {
            TKilledChild child(folder.Path(), killAt);
            // Armed only around the statement, so the changes made while the session opens are
            // neither counted nor used as kill points.
            child.Armed = true;
            RunSQL(*child.Session.ConfigurationDatabaseManager(), "DROP DATABASE X");
            child.Armed = false;
            Report(fd, -child.Seen);
            _exit(0);
        } catch (...) {
            // Differs from 0 and from death by a signal, so the parent can tell a failed child
            // from a killed one.
            _exit(3);
        }
    }
};

TEST_F(KilledDropTest, EveryKillLeavesTheDatabaseWholeOrGone) {
    MakeX();
    // Closes the parent's sessions before the files are copied and before a child works on them.
    sessions.clear();
    const std::string saved = folder.Path() + "/Saved/";
    std::filesystem::create_directories(saved);
    std::filesystem::copy(XPath(), saved + "X", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(ConfigFile(), saved + "VODConfig.VODCfg");
    // Puts back the folder and the configuration together, since a drop changes both. The folder
    // is removed first because a plain recursive copy fails on files that exist, and the ".Old"
    // file goes so that no point starts with leftovers of the one before.
    auto restore = [&] {
        std::filesystem::remove_all(XPath());
        std::filesystem::copy(saved + "X", XPath(), std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(saved + "VODConfig.VODCfg", ConfigFile(),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(ConfigFile() + ".Old");
    };
    int32_t points = 0;
    // A complete drop that counts the kill points: a child that saw 12 changes reports -12, and
    // points becomes 12. X is gone afterwards, which is why the loop begins with restore.
    RunReportingChild([&](int fd) { Dropper(fd, 0); },
                      [&](pid_t, int32_t value) { points = -value; });
    ASSERT_GT(points, 3);
    int32_t kept = 0, dropped = 0;
    // A few points in a plain run; VOD_CRASH_SWEEP_STEP=1 runs them all.
    const int32_t step = std::getenv("VOD_CRASH_SWEEP_STEP") ? SweepStep() : 3;
    for (int32_t point = 1; point <= points; point += step) {
        restore();
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        const int status =
            RunReportingChild([&](int fd) { Dropper(fd, point); }, [](pid_t, int32_t) {});
        // A child that ended by itself either failed or never reached its point, so the state it
        // left says nothing about a kill.
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
        TVODLocalSessionManager& check = DiskSession("C");
        if (Defined(check, "X")) {
            ++kept;
            TVODLocalDatabaseManager& x = OpenDatabase(check, "X");
            EXPECT_FALSE(x.VerifyTable("T", false));
            EXPECT_TRUE(x.Catalog().DefaultSchema().BaseTables().FindByName("T", false));
        } else {
            ++dropped;
            // A database made in the folder finishes the drop first.
            RunConfigSQL(check, "CREATE DATABASE Z PATH '" + XPath() + "'");
            TVODLocalDatabaseManager& z = OpenDatabase(check, "Z");
            EXPECT_EQ(z.Catalog().DefaultSchema().BaseTables().Count(), 0);
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. A file of X such as T.VODTbl would fail it.
            for (const auto& entry : std::filesystem::directory_iterator(XPath()))
                EXPECT_EQ(entry.path().filename().string().rfind("VODDatabase.VOD", 0), 0u)
                    << entry.path();
        }
        // Closes the checking session before restore replaces the files under it and the next
        // child opens them.
        sessions.clear();
        if (HasFailure())
            return;
    }
    // Both outcomes must occur, or the sweep has not covered the moment at which the drop takes
    // effect.
    EXPECT_GT(kept, 0);
    EXPECT_GT(dropped, 0);
    std::printf("[   SWEEP  ] %d kill points: %d kept the database, %d dropped it\n", points, kept,
                dropped);
}

}  // namespace
}  // namespace enginetest
