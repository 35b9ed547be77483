// What one session's statements leave to another, in this process and in
// another one: temporary tables of one name stay private to their sessions,
// a table dropped elsewhere is gone here without a trace in memory, and a
// foreign key added elsewhere is checked here.

#include <unistd.h>

#include <filesystem>

#include "tests/engine/exec/query_fixture.h"
#include "tests/support/child_process.h"

namespace querytest {
namespace {

class SessionsTest : public QueryFixture {
protected:
    static int32_t Count(TVODLocalDatabaseManager& demo, const std::string& table) {
        return std::stoi(Query(demo, "SELECT COUNT(*) FROM " + table).at(0).at(0));
    }

    // The files in the temporary tables' folder whose name starts with
    // prefix.
    std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    // Creates the temporary table T in the session's Demo with rows 1..rows.
    static void MakeTemporary(TVODLocalDatabaseManager& demo, int rows) {
        RunSQL(demo, "CREATE TEMPORARY TABLE T (ID INTEGER)");
        for (int i = 1; i <= rows; ++i)
            Run(demo, "INSERT INTO T VALUES (" + std::to_string(i) + ")");
    }
};

TEST_F(SessionsTest, TemporaryTablesOfOneNameAreEachSessionsOwn) {
    TVODLocalDatabaseManager& first = DemoSession("S1");
    TVODLocalDatabaseManager& second = DemoSession("S2", false);
    MakeTemporary(first, 2);
    MakeTemporary(second, 3);
    EXPECT_EQ(Count(first, "T"), 2);
    EXPECT_EQ(Count(second, "T"), 3);
    // Stored under unique names, never under the table's own.
    EXPECT_TRUE(FilesStartingWith("T.").empty());
    RunSQL(first, "DROP TABLE T");
    EXPECT_EQ(Count(second, "T"), 3);
    Run(second, "INSERT INTO T VALUES (4)");
    EXPECT_EQ(Count(second, "T"), 4);
}

TEST_F(SessionsTest, TemporaryTablesOfOneNameAreEachProcesssOwn) {
    TVODLocalDatabaseManager& mine = DemoSession("S1");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<int32_t> reported;
    const int status = RunReportingChild(
        [&](int fd) {
            close(go[1]);
            try {
                TVODEngineManager engine;
                TVODLocalExecutionServices execution;
                TVODLocalSessionManager session(&engine, true, &execution);
                TVODLocalDatabaseManager& demo = ChildDemo(session);
                MakeTemporary(demo, 3);
                int32_t value = Count(demo, "T");
                write(fd, &value, sizeof value);
                char byte = 0;
                // The parent made its own T meanwhile.
                if (read(go[0], &byte, 1) != 1)
                    _exit(4);
                value = Count(demo, "T");
                write(fd, &value, sizeof value);
                RunSQL(demo, "DROP TABLE T");
                session.CloseSession();
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        },
        [&](pid_t, int32_t value) {
            reported.push_back(value);
            if (reported.size() == 1) {
                MakeTemporary(mine, 2);
                EXPECT_EQ(Count(mine, "T"), 2);
                const char byte = 1;
                EXPECT_EQ(write(go[1], &byte, 1), 1);
            }
        });
    close(go[0]);
    close(go[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(reported, (std::vector<int32_t>{3, 3}));
    // The other process dropped its table; this one keeps its rows.
    EXPECT_EQ(Count(mine, "T"), 2);
    Run(mine, "INSERT INTO T VALUES (3)");
    EXPECT_EQ(Count(mine, "T"), 3);
}

// A table another session dropped is gone for this one too: its next
// statement on it is refused as for any unknown table, and what it held of
// the table is released without touching freed memory.
TEST_F(SessionsTest, ATableDroppedByAnotherSessionIsGoneHereToo) {
    TVODLocalDatabaseManager& first = DemoSession("S1");
    RunSQL(first, "CREATE TABLE U (ID INTEGER)");
    Run(first, "INSERT INTO U VALUES (1)");
    EXPECT_EQ(Count(first, "U"), 1);
    TVODLocalDatabaseManager& second = DemoSession("S2", false);
    RunSQL(second, "DROP TABLE U");
    const std::string error = ErrorOf([&] { Count(first, "U"); });
    EXPECT_EQ(error.substr(0, 4), "700 ") << error;
    EXPECT_NE(error.find("The table or view U does not exist"), std::string::npos) << error;
    EXPECT_EQ(Count(first, "Companies"), 0);
    first.Close(true);
}

TEST_F(SessionsTest, ATableDroppedByAnotherProcessIsGoneHereToo) {
    TVODLocalDatabaseManager& demo = DemoSession("S1");
    RunSQL(demo, "CREATE TABLE U (ID INTEGER)");
    Run(demo, "INSERT INTO U VALUES (1)");
    EXPECT_EQ(Count(demo, "U"), 1);
    InChildProcess([](TVODLocalDatabaseManager& child) { RunSQL(child, "DROP TABLE U"); });
    const std::string error = ErrorOf([&] { Count(demo, "U"); });
    EXPECT_NE(error.find("The table or view U does not exist"), std::string::npos) << error;
    RunSQL(demo, "CREATE TABLE U (Name VARCHAR(10))");
    Run(demo, "INSERT INTO U VALUES ('again')");
    EXPECT_EQ(Query(demo, "SELECT Name FROM U"), (TRows{{"again"}}));
    demo.Close(true);
}

// A foreign key another session added while this one had the parent open
// is checked here as well: unreferenced rows delete, referenced ones are
// refused by the key, and a child row needs its parent.
TEST_F(SessionsTest, AForeignKeyAddedByAnotherSessionIsCheckedHere) {
    TVODLocalDatabaseManager& first = DemoSession("S1");
    RunSQL(first, "CREATE TABLE P (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
    Run(first, "INSERT INTO P VALUES (1), (2), (3)");
    TVODLocalDatabaseManager& second = DemoSession("S2", false);
    std::unique_ptr<TVODCursor> keptOpen(second.OpenTable("", "P", false, false));
    RunSQL(first, "CREATE TABLE C (ID INTEGER, PID INTEGER, FOREIGN KEY (PID) REFERENCES P (ID))");
    Run(first, "INSERT INTO C VALUES (1, 1)");

    EXPECT_EQ(Run(second, "DELETE FROM P WHERE ID = 2"), 1);
    const std::string refused = ErrorOf([&] { Run(second, "DELETE FROM P WHERE ID = 1"); });
    EXPECT_EQ(refused.substr(0, 5), "1004 ") << refused;
    EXPECT_NE(refused.find("Foreign keys exist which refer"), std::string::npos) << refused;
    EXPECT_EQ(Count(second, "P"), 2);
    keptOpen.reset();
    EXPECT_EQ(Count(first, "P"), 2);
}

// A database moved by another session, and then by another process, while
// this session had it closed opens here from its new folder: the catalog
// read and written is the one there, and a table made here gets its files
// there, not in a folder this session found before. (A move writes the
// catalog in the new folder; the table files stay where they were.)
TEST_F(SessionsTest, ADatabaseMovedElsewhereOpensHereFromItsNewFolder) {
    TVODLocalSessionManager& session = DiskSession("S1");
    RunConfigSQL(session, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    TVODLocalDatabaseManager& demo = OpenDatabase(session, "Demo");
    RunSQL(demo, "CREATE TABLE U (ID INTEGER)");
    Run(demo, "INSERT INTO U VALUES (1)");
    EXPECT_EQ(Count(demo, "U"), 1);
    demo.Close(true);

    const std::string moved = folder.Path() + "/Moved/";
    RunConfigSQL(DiskSession("S2"), "ALTER DATABASE Demo PATH '" + moved + "'");
    ASSERT_TRUE(std::filesystem::exists(moved + "VODDatabase.VODCat"));
    TVODLocalDatabaseManager& reopened = OpenDatabase(session, "Demo");
    RunSQL(reopened, "CREATE TABLE V (ID INTEGER)");
    Run(reopened, "INSERT INTO V VALUES (2)");
    EXPECT_EQ(Count(reopened, "V"), 1);
    EXPECT_TRUE(std::filesystem::exists(moved + "V.VODTbl"));
    EXPECT_FALSE(std::filesystem::exists(DemoPath() + "V.VODTbl"));
    reopened.Close(true);

    const std::string back = folder.Path() + "/Back/";
    const int status = RunReportingChild(
        [&](int) {
            try {
                TVODEngineManager engine;
                TVODLocalExecutionServices execution;
                TVODLocalSessionManager child(&engine, true, &execution);
                child.Settings->SetConfigMemory(false);
                child.Settings->SetConfigPath(folder.Path());
                child.Settings->SetTempTablesPath(folder.Path());
                child.OpenSession("HOST:43", "C", "");
                child.Login("Administrator", enginetest::kAdminPassword);
                RunConfigSQL(child, "ALTER DATABASE Demo PATH '" + back + "'");
                child.CloseSession();
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        },
        [](pid_t, int32_t) {});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    TVODLocalDatabaseManager& again = OpenDatabase(session, "Demo");
    RunSQL(again, "CREATE TABLE W (ID INTEGER)");
    Run(again, "INSERT INTO W VALUES (3)");
    EXPECT_EQ(Query(again, "SELECT ID FROM W"), (TRows{{"3"}}));
    EXPECT_TRUE(std::filesystem::exists(back + "W.VODTbl"));
    EXPECT_FALSE(std::filesystem::exists(moved + "W.VODTbl"));
    // The catalog written here is the one in the new folder: a session
    // that opens the database afresh finds all three tables there.
    TVODLocalDatabaseManager& fresh = OpenDatabase(DiskSession("S3"), "Demo");
    for (const char* name : {"U", "V", "W"})
        EXPECT_NE(fresh.Catalog().DefaultSchema().BaseTables().FindByName(name, false), nullptr)
            << name;
    again.Close(true);
    fresh.Close(true);
}

}  // namespace
}  // namespace querytest
