// A writer killed at any point of a statement, however far it got: the
// rows it was adding are all there or not at all, and the journal it left
// never takes back what later writers committed. A look for dead writers'
// journals never takes a live writer's commit for a dead one's, and one that
// cannot see the whole folder stops rather than read half-written tables.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/vodenv.h"
#include "engine/storage/vodjournal.h"
#include "platform/os/osfile.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/demo_child.h"
#include "tests/engine/session/killed_child.h"

namespace vodcomps_dead_journal_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::QueryRows;

// A word of letters only that names i: its digits spelt as "a".."j".
std::string WordOf(int i) {
    std::string word = "w";
    for (char digit : std::to_string(i))
        word += static_cast<char>('a' + (digit - '0'));
    return word;
}

// One INSERT of companies first..last (Name "C<i>", Status i mod 3, Notes
// the text given, or WordOf(i) when empty).
std::string InsertCompanies(int first, int last, const std::string& notes = "") {
    std::string sql = "INSERT INTO Companies (ID, Name, Status, Notes) VALUES ";
    for (int i = first; i <= last; ++i) {
        const std::string n = std::to_string(i);
        sql += (i == first ? "(" : ", (") + n + ", 'C" + n + "', " + std::to_string(i % 3) + ", '" +
               (notes.empty() ? WordOf(i) : notes) + "')";
    }
    return sql;
}

bool Refused(const std::string& error) {
    return error.rfind("EVODError ", 0) == 0;
}

// Runs sql on Demo in a forked process that kills itself just before its
// killAt-th change of the disk (0: never); answers the changes of a whole
// run.
int32_t RunKilledInsert(const std::string& folder, int32_t killAt, const std::string& sql) {
    return enginetest::RunSweepChild([&](int fd) {
        comptest::RunOnDemoInChild(folder, killAt, [&](enginetest::TKilledChild& child) {
            TVODLocalDatabaseManager& demo = child.Database("Demo");
            child.Armed = true;
            demo.ExecuteSQL(sql);
            child.Armed = false;
            enginetest::Report(fd, -child.Seen);
        });
    });
}

bool IsJournalRemoval(const std::string& record) {
    return record.starts_with("remove ") && record.ends_with(kJournalExtension);
}

// Every file of the folder and its bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::string& path) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = sessiontest::ReadBytes(entry.path().string());
    return files;
}

int32_t JournalCount(const std::map<std::string, std::vector<uint8_t>>& files) {
    int32_t count = 0;
    for (const auto& [name, bytes] : files)
        count += name.ends_with(kJournalExtension) ? 1 : 0;
    return count;
}

// A writer killed at each point of a one-row INSERT, between two of our
// statements: our next statement finds its row (it committed) or not at
// all (it was rolled back), the same through every index, and our own
// inserts go on from there. Killed once its journal is written and before
// any table file changed, no file shows an interrupted write: the journal
// must then never be rolled back over the commits that come after it.
// With heldOpen, a table component of ours keeps Companies open throughout
// and reads it first after each kill: what it shows must be what our
// statements then find, though its files were open when the writer died.
class KilledInsertSweep : public DemoComponentsTest {
protected:
    void SweepKilledInserts(bool heldOpen);
};

void KilledInsertSweep::SweepKilledInserts(bool heldOpen) {
    TVODDatabase& db = DemoDatabase(0);
    TVODTable* held = heldOpen ? &Keep(comptest::OpenDemoTable("Companies")) : nullptr;
    db.Execute(InsertCompanies(1, 60));
    const int32_t points = RunKilledInsert(folder.Path(), 0, InsertCompanies(1000, 1000, "killed"));
    ASSERT_GT(points, 0);
    db.Execute("DELETE FROM Companies WHERE ID = 1000");
    int32_t killedRows = 0;
    for (int32_t point = 1; point <= points; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        const int id = 1000 + point;
        const std::string n = std::to_string(id);
        db.Execute(InsertCompanies(100 + point, 100 + point));
        RunKilledInsert(folder.Path(), point, InsertCompanies(id, id, "killed"));
        std::vector<std::string> seenOpen;
        if (held)
            seenOpen = comptest::Column(*held, "ID");
        const std::vector<std::string> byName =
            QueryRows("SELECT ID FROM Companies WHERE Name = 'C" + n + "'");
        const bool present = !byName.empty();
        if (held) {
            EXPECT_EQ(std::find(seenOpen.begin(), seenOpen.end(), n) != seenOpen.end(), present);
        }
        killedRows += present ? 1 : 0;
        EXPECT_EQ(QueryRows("SELECT ID FROM Companies WHERE ID = " + n),
                  present ? std::vector<std::string>{n} : std::vector<std::string>{});
        EXPECT_EQ(Refused(ErrorOf([&] { db.Execute(InsertCompanies(id, id)); })), present);
        // Where the killed row is not there, ours took its key.
        EXPECT_EQ(
            QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS '" + WordOf(id) + "'"),
            std::vector<std::string>{present ? "0" : "1"});
        // The first read after the kill, of the table held open or of one
        // opened again, rolled the dead writer's journal back, if any was
        // left.
        EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
        if (HasFailure())
            return;
    }
    // Every row of ours since the first kill is still there.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"),
              std::vector<std::string>{std::to_string(60 + 2 * points)});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS 'killed'"),
              std::vector<std::string>{std::to_string(killedRows)});
}

TEST_F(KilledInsertSweep, AWriterKilledBetweenTwoStatementsLeavesTheOldStateOrTheNew) {
    SweepKilledInserts(false);
}

TEST_F(KilledInsertSweep, AReaderHoldingTheTableOpenSeesTheOldStateOrTheNewAtEveryKill) {
    SweepKilledInserts(true);
}

// A writer of another process stopped in each of its commits just before
// its journal's name goes (the commit point), while a session here looks
// for dead writers' journals: on opening the database, and before a
// statement's first write. Each must find the journal held by its writer
// and leave it; a journal closed before its removal would be taken for a
// dead writer's and its committed rows undone.
TEST_F(DemoComponentsTest, ALookForDeadJournalsNeverUndoesACommitInProgressInAnotherProcess) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute("CREATE TABLE Marks (ID INTEGER)");
    db.Execute(InsertCompanies(1, 10));
    const std::vector<std::pair<std::string, std::function<void()>>> looks = {
        {"another session opens the database and writes",
         [&] { RunAsOtherWriter(false, "INSERT INTO Marks (ID) VALUES (1)"); }},
        {"an open session writes", [&] { db.Execute("INSERT INTO Marks (ID) VALUES (2)"); }},
    };
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    size_t stops = 0;
    bool finished = false;
    const int status = RunReportingChild(
        [&](int fd) {
            close(go[1]);
            comptest::RunOnDemoInChild(folder.Path(), 0, [&](enginetest::TKilledChild& child) {
                TVODLocalDatabaseManager& demo = child.Database("Demo");
                child.Watch = [&](const std::string& record) {
                    if (!IsJournalRemoval(record))
                        return;
                    enginetest::Report(fd, 1);
                    char ahead = 0;
                    if (read(go[0], &ahead, 1) != 1)
                        _exit(4);
                };
                child.Armed = true;
                for (size_t i = 0; i < looks.size(); ++i)
                    demo.ExecuteSQL(InsertCompanies(100 + 10 * static_cast<int>(i),
                                                    104 + 10 * static_cast<int>(i)));
                child.Armed = false;
                enginetest::Report(fd, 2);
            });
        },
        [&](pid_t, int32_t value) {
            finished = finished || value == 2;
            if (value != 1)
                return;
            if (stops < looks.size()) {
                SCOPED_TRACE(looks[stops].first);
                EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 1);
                EXPECT_EQ(ErrorOf(looks[stops].second), "no error");
                EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 1)
                    << "the commit in progress was taken for a dead writer's";
            }
            ++stops;
            const char ahead = 1;
            EXPECT_EQ(write(go[1], &ahead, 1), 1);
        });
    close(go[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the writer ended with " << status;
    EXPECT_TRUE(finished);
    EXPECT_EQ(stops, looks.size());
    // Through the row file and through the text index.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"), std::vector<std::string>{"20"});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE ID >= 100 AND Notes CONTAINS 'wbaa'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(QueryRows("SELECT ID FROM Marks ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
}

// A writer of another process killed part way through saving its rows (its
// journal written, every file it saves flagged, the first block written)
// and a session here whose listing of the database folder fails: its
// statements on the tables stop with the file manager's error rather than
// read or write them, and leave the journal and every table byte as the
// writer left them; once the folder can be listed, the journal is rolled
// back and the tables read as at their last commit.
TEST_F(DemoComponentsTest, AFolderThatCannotBeListedStopsStatementsOnADeadWritersTables) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(InsertCompanies(1, 10));
    int listingError = 0;
    TRecordingFileSystem files(PosixFileSystem());
    const std::string demoFolder = folder.Path() + "/Demo";
    files.FailWhen = [&](const std::string& record) {
        return record == "list " + demoFolder ? listingError : 0;
    };
    // Open, with its tables read once, before the writer dies: what stops
    // later is the statement, not the database's open.
    TChildEngine other(folder.Path(), &files);
    auto& demo = *static_cast<TVODLocalDatabaseManager*>(other.Session->OpenDatabase("Demo", 1));
    demo.ExecuteSQL("SELECT COUNT(*) FROM Companies");
    enginetest::RunSweepChild([&](int fd) {
        comptest::RunOnDemoInChild(folder.Path(), 0, [&](enginetest::TKilledChild& child) {
            TVODLocalDatabaseManager& writer = child.Database("Demo");
            int32_t blockWrites = 0;
            child.Watch = [&](const std::string& record) {
                if (record.starts_with("write ") && !record.starts_with("write 0 ") &&
                    ++blockWrites == 2)
                    raise(SIGKILL);
            };
            child.Armed = true;
            writer.ExecuteSQL(InsertCompanies(11, 30, "killed"));
        });
    });
    const std::map<std::string, std::vector<uint8_t>> left = FolderBytes(DemoPath());
    ASSERT_EQ(JournalCount(left), 1);
    listingError = EACCES;
    const std::string refused = "600 File manager error (Cannot list the folder " + demoFolder +
                                " (OS Error: " + TVODEnvironment::OSErrorText(EACCES) + "))";
    for (const char* sql :
         {"SELECT COUNT(*) FROM Companies", "INSERT INTO Companies (ID) VALUES (99)"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(sessiontest::ErrorOf([&] { demo.ExecuteSQL(sql); }), refused);
        EXPECT_EQ(FolderBytes(DemoPath()), left);
    }
    listingError = 0;
    EXPECT_EQ(
        sessiontest::ErrorOf([&] { demo.ExecuteSQL("INSERT INTO Companies (ID) VALUES (99)"); }),
        "no error");
    EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"), std::vector<std::string>{"11"});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS 'killed'"),
              std::vector<std::string>{"0"});
}

// Runs sql on Demo in a forked process killed just as it was to remove its
// journal: every block and every clean header of its commit written, its
// commit point not reached.
void RunInsertKilledAtCommitPoint(const std::string& folder, const std::string& sql) {
    enginetest::RunSweepChild([&](int) {
        comptest::RunOnDemoInChild(folder, 0, [&](enginetest::TKilledChild& child) {
            TVODLocalDatabaseManager& writer = child.Database("Demo");
            child.Watch = [](const std::string& record) {
                if (IsJournalRemoval(record))
                    raise(SIGKILL);
            };
            child.Armed = true;
            writer.ExecuteSQL(sql);
        });
    });
}

// A writer of another process killed at its commit point, while a session
// here has the table open and then only reads it: every header the writer
// left is clean, yet its commit never happened. The read finds the table as
// at its last commit, through the row file and the text index, and the
// dead writer's journal is rolled back by then, so no later look takes rows
// the reader saw away from it.
TEST_F(DemoComponentsTest, AReaderNeverSeesTheRowsOfAWriterKilledAtItsCommitPoint) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(InsertCompanies(1, 3));
    TVODTable& table = Keep(comptest::OpenDemoTable("Companies"));
    ASSERT_EQ(comptest::Column(table, "ID"), (std::vector<std::string>{"1", "2", "3"}));
    const std::vector<std::pair<std::string, std::function<std::vector<std::string>()>>> reads = {
        {"First and Next of an open table", [&] { return comptest::Column(table, "ID"); }},
        {"a SELECT", [&] { return QueryRows("SELECT ID FROM Companies ORDER BY ID"); }},
        {"a SELECT through the text index",
         [&] { return QueryRows("SELECT ID FROM Companies WHERE Notes CONTAINS 'killed'"); }},
    };
    std::vector<std::string> committed = {"1", "2", "3"};
    for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(reads[i].first);
        const int first = 100 + 10 * static_cast<int>(i);
        RunInsertKilledAtCommitPoint(folder.Path(), InsertCompanies(first, first + 4, "killed"));
        ASSERT_EQ(JournalCount(FolderBytes(DemoPath())), 1);
        const std::vector<std::string> read = reads[i].second();
        EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
        if (i + 1 < reads.size())
            EXPECT_EQ(read, committed);
        else
            EXPECT_EQ(read, std::vector<std::string>{});
        // A commit of ours after the read stays.
        db.Execute(InsertCompanies(10 + static_cast<int>(i), 10 + static_cast<int>(i)));
        committed.push_back(std::to_string(10 + i));
    }
    EXPECT_EQ(comptest::Column(table, "ID"), committed);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS 'killed'"),
              std::vector<std::string>{"0"});
}

// The same writer killed at its commit point, then a session of an engine
// that never had the table open reads it: its first open of the files rolls
// the dead writer's journal back before the rows are read, for a table
// whose files it opens anew as for one another statement of it opened
// before the writer died.
TEST_F(DemoComponentsTest, AFirstOpenRollsBackTheJournalOfAWriterKilledAtItsCommitPoint) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(InsertCompanies(1, 3));
    TChildEngine other(folder.Path());
    auto& demo = *static_cast<TVODLocalDatabaseManager*>(other.Session->OpenDatabase("Demo", 1));
    demo.ExecuteSQL("SELECT COUNT(*) FROM Sites");
    for (const char* table : {"Companies", "Sites"}) {
        SCOPED_TRACE(table);
        RunInsertKilledAtCommitPoint(folder.Path(), std::string(table) == "Companies"
                                                        ? InsertCompanies(100, 104, "killed")
                                                        : "INSERT INTO Sites (ID) VALUES (7)");
        ASSERT_EQ(JournalCount(FolderBytes(DemoPath())), 1);
        demo.ExecuteSQL(std::string("SELECT COUNT(*) FROM ") + table);
        EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
    }
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"), std::vector<std::string>{"3"});
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), std::vector<std::string>{"0"});
}

// The roll-back a query's open of the table finds is reported to the log
// handlers that listen at the time, as the query is prepared: the session's
// own, or those of a query whose execution is running (one of whose
// handlers prepares the next query here). The rows read are the committed
// ones either way.
TEST_F(DemoComponentsTest, ARollBackFoundAsAQueryIsPreparedReachesTheLogHandlersOfTheTime) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(InsertCompanies(1, 3));
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
    TVODSession& session = *db.Session();
    auto rolledBack = [](const std::vector<std::string>& log) {
        return std::count_if(log.begin(), log.end(), [](const std::string& text) {
            return text.find("interrupted write") != std::string::npos;
        });
    };

    // The session's handler.
    std::vector<std::string> sessionLog;
    session.OnLogMessage = [&](TObject*, const std::string& text) { sessionLog.push_back(text); };
    RunInsertKilledAtCommitPoint(folder.Path(), InsertCompanies(100, 104, "killed"));
    ASSERT_EQ(JournalCount(FolderBytes(DemoPath())), 1);
    std::unique_ptr<TVODQuery> first = comptest::DemoQuery("SELECT COUNT(*) AS N FROM Companies");
    first->Prepare();
    EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
    EXPECT_EQ(rolledBack(sessionLog), 1);
    first->Open();
    EXPECT_EQ(first->FieldByName("N")->AsString(), "3");
    first->Close();
    session.OnLogMessage = nullptr;

    // The handler of a query running, lent to the session meanwhile: the
    // query prepared from its progress report is the one that finds the
    // journal.
    session.GetSessionManager()->SetProgressInterval(0);
    std::vector<std::string> outerLog;
    std::unique_ptr<TVODQuery> outer = comptest::DemoQuery("SELECT ID FROM Sites WHERE ID > 0");
    outer->OnLogMessage = [&](TObject*, const std::string& text) { outerLog.push_back(text); };
    std::unique_ptr<TVODQuery> inner = comptest::DemoQuery("SELECT COUNT(*) AS N FROM Companies");
    bool prepared = false;
    outer->OnProgress = [&](TObject*, int32_t, bool&) {
        if (prepared)
            return;
        prepared = true;
        RunInsertKilledAtCommitPoint(folder.Path(), InsertCompanies(200, 204, "killed"));
        inner->Prepare();
    };
    outer->Open();
    ASSERT_TRUE(prepared);
    EXPECT_EQ(JournalCount(FolderBytes(DemoPath())), 0);
    EXPECT_EQ(rolledBack(outerLog), 1);
    EXPECT_EQ(rolledBack(sessionLog), 1);
    outer->Close();
    inner->Open();
    EXPECT_EQ(inner->FieldByName("N")->AsString(), "3");
    inner->Close();

    // The session's handler, set again after the running query's handlers
    // were lent and given back, hears the next roll-back.
    session.OnLogMessage = [&](TObject*, const std::string& text) { sessionLog.push_back(text); };
    RunInsertKilledAtCommitPoint(folder.Path(), InsertCompanies(300, 304, "killed"));
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"), std::vector<std::string>{"3"});
    EXPECT_EQ(rolledBack(sessionLog), 2);
}

}  // namespace vodcomps_dead_journal_test
