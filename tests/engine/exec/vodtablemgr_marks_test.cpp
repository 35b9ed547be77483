// A table read again after another session or process changed its files, or
// left the mark of a change cut short (a swap marker, an emptying mark): the
// open skips its looks at the marks' names while the folder's stamp shows
// that no entry came or went since a look that found none, and what a reader
// sees must never depend on it.
//
// The reader runs on an engine of its own, whose file system shows the
// folder's stamps as if every look came 10 s after it did (so that a stamp
// counts as settled at once, without waiting), or with the folder's times
// cut to whole seconds (a file system with a coarse clock).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/vodjournal.h"
#include "platform/os/osfile.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"

namespace tablemgr_marks_test {

using querytest::TRows;

class TStampFileSystem : public TRecordingFileSystem {
public:
    TStampFileSystem() : TRecordingFileSystem(PosixFileSystem()) {}

    int FolderStamp(const std::string& path, TOSFolderStamp& stamp) override {
        if (int error = TRecordingFileSystem::FolderStamp(path, stamp))
            return error;
        stamp.LookedAt += LookLater;
        if (Tick > 0) {
            stamp.ModifyTime -= stamp.ModifyTime % Tick;
            stamp.ChangeTime -= stamp.ChangeTime % Tick;
        }
        if (AfterStamp)
            std::exchange(AfterStamp, nullptr)();
        return 0;
    }

    int64_t StampClock() override { return TRecordingFileSystem::StampClock() + LookLater; }

    int64_t LookLater = 0;  // nanoseconds added to the stamps' clock
    int64_t Tick = 0;       // the folder times' tick; 0: as they are
    // Called once, just after the next stamp is taken.
    std::function<void()> AfterStamp;
};

// What another user does to table T, and the rows a reader of T then sees.
struct TChange {
    const char* Name;
    std::vector<const char*> Statements;
    TRows Rows;
};

const char kCreate[] = "CREATE TABLE T (ID INTEGER NOT NULL, Val VARCHAR(10), PRIMARY KEY (ID))";
const char kRead[] = "SELECT * FROM T ORDER BY ID";

std::vector<TChange> Changes() {
    return {
        {"dropped and made anew",
         {"DROP TABLE T", kCreate, "INSERT INTO T VALUES (7, 'seven')"},
         {{"7", "seven"}}},
        {"renamed, and the name made anew",
         {"RENAME TABLE T TO TMoved", kCreate, "INSERT INTO T VALUES (8, 'eight')"},
         {{"8", "eight"}}},
        {"restructured",
         {"ALTER TABLE T ADD COLUMN Extra INTEGER", "UPDATE T SET Extra = ID * 10"},
         {{"1", "one", "10"}, {"2", "two", "20"}}},
        {"emptied", {"EMPTY TABLE T"}, {}},
        {"optimized (its files swapped) and written",
         {"OPTIMIZE TABLE T", "INSERT INTO T VALUES (3, 'three')"},
         {{"1", "one"}, {"2", "two"}, {"3", "three"}}},
    };
}

const TRows kStartRows = {{"1", "one"}, {"2", "two"}};

class TableMarksTest : public querytest::QueryFixture {
protected:
    void SetUp() override {
        writer = &DemoSession("S1", true);
        readerEngine.Settings().SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
        readerEngine.Settings().SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
        reader = std::make_unique<TVODLocalSessionManager>(&readerEngine, true, &queryServices);
        reader->Settings->SetConfigMemory(false);
        reader->Settings->SetConfigPath(folder.Path());
        reader->Settings->SetTempTablesPath(folder.Path());
        reader->OpenSession("HOST:44", "R", "Reader");
        reader->Login("Administrator", enginetest::kAdminPassword);
        readerDemo = static_cast<TVODLocalDatabaseManager*>(reader->OpenDatabase("Demo", 1));
    }

    // Table T with rows 1 and 2, read by the reader twice: the second open
    // takes the folder's stamp for the marks' looks.
    // Table T with rows 1 and 2, made by the writer.
    void MakeTable() {
        Run(*writer, kCreate);
        Run(*writer, "INSERT INTO T VALUES (1, 'one')");
        Run(*writer, "INSERT INTO T VALUES (2, 'two')");
    }

    void MakeTableAndRead() {
        MakeTable();
        ASSERT_EQ(Query(*readerDemo, kRead), kStartRows);
        stamps.ClearRecords();
        ASSERT_EQ(Query(*readerDemo, kRead), kStartRows);
        EXPECT_EQ(stamps.CountRecords("folderstamp " + DemoPath()), 1);
        EXPECT_EQ(stamps.CountRecords("pathinfo " + Mark(".VODTbl.Swap")), 0);
        EXPECT_EQ(stamps.CountRecords("pathinfo " + Mark(".VODTbl.Empty")), 0);
        EXPECT_EQ(stamps.CountRecords("pathinfo " + Mark(".VODIdx.Old")), 0);
        // The writer's change comes in a clock tick of its own.
        usleep(30'000);
    }

    std::string Mark(const std::string& suffix) const { return DemoPath() + "T" + suffix; }

    // Runs sql on Demo in a forked child process that kills itself just
    // before the first change of the disk after the call that made the mark
    // (its record is the call's name and the mark's path, "open <path>" or
    // "rename <from> <path>"): the mark is there, and nothing after it.
    void KilledAfter(const std::string& sql, const std::string& call, const std::string& mark) {
        const int status = RunReportingChild(
            [&](int) {
                try {
                    TVODLocalExecutionServices childServices;
                    enginetest::TKilledChild child(folder.Path(), 0, &childServices);
                    TVODLocalDatabaseManager& demo = child.Database("Demo");
                    bool marked = false;
                    child.Watch = [&](const std::string& record) {
                        if (marked && enginetest::IsKillPoint(record))
                            raise(SIGKILL);
                        if (record.rfind(call + " ", 0) == 0 && record.size() >= mark.size() &&
                            record.compare(record.size() - mark.size(), mark.size(), mark) == 0)
                            marked = true;
                    };
                    child.Armed = true;
                    Run(demo, sql);
                    _exit(0);
                } catch (...) {
                    _exit(3);
                }
            },
            [](pid_t, int32_t) {});
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
    }

    TVODLocalDatabaseManager* writer = nullptr;
    TStampFileSystem stamps;
    TVODEngineManager readerEngine{&stamps};
    std::unique_ptr<TVODLocalSessionManager> reader;
    TVODLocalDatabaseManager* readerDemo = nullptr;
};

class SettledStampTest : public TableMarksTest {
protected:
    SettledStampTest() { stamps.LookLater = 10'000'000'000; }

    // Each change, made by apply as another user, is seen by the reader's
    // next read of the table.
    template <class Apply>
    void ChangesAreSeenAfter(Apply apply) {
        for (const TChange& change : Changes()) {
            SCOPED_TRACE(change.Name);
            MakeTableAndRead();
            apply(change);
            EXPECT_EQ(Query(*readerDemo, kRead), change.Rows);
            Run(*writer, "DROP TABLE T");
            if (std::string(change.Name).rfind("renamed", 0) == 0)
                Run(*writer, "DROP TABLE TMoved");
        }
    }

    // A reader of a session manager of its own, whose database opens now.
    void OpenLateReader(const char* host, const char* user) {
        late = std::make_unique<TVODLocalSessionManager>(&readerEngine, true, &queryServices);
        late->Settings->SetConfigMemory(false);
        late->Settings->SetConfigPath(folder.Path());
        late->Settings->SetTempTablesPath(folder.Path());
        late->OpenSession(host, user, user);
        late->Login("Administrator", enginetest::kAdminPassword);
        lateDemo = static_cast<TVODLocalDatabaseManager*>(late->OpenDatabase("Demo", 1));
    }

    std::unique_ptr<TVODLocalSessionManager> late;
    TVODLocalDatabaseManager* lateDemo = nullptr;
};

TEST_F(SettledStampTest, AnotherSessionsChangesAreSeen) {
    ChangesAreSeenAfter([&](const TChange& change) {
        TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
        for (const char* statement : change.Statements)
            Run(other, statement);
    });
}

TEST_F(SettledStampTest, AnotherProcesssChangesAreSeen) {
    ChangesAreSeenAfter([&](const TChange& change) {
        InChildProcess([&](TVODLocalDatabaseManager& demo) {
            for (const char* statement : change.Statements)
                Run(demo, statement);
        });
    });
}

// A writer killed just after it made its mark: the reader's next open finds
// the mark and finishes the change before it reads.
TEST_F(SettledStampTest, AnEmptyingCutShortByAKillIsFinishedAtTheNextRead) {
    MakeTableAndRead();
    KilledAfter("EMPTY TABLE T", "open", Mark(".VODTbl.Empty"));
    ASSERT_TRUE(std::filesystem::exists(Mark(".VODTbl.Empty")));
    EXPECT_EQ(Query(*readerDemo, kRead), TRows{});
    EXPECT_FALSE(std::filesystem::exists(Mark(".VODTbl.Empty")));
}

TEST_F(SettledStampTest, ASwapCutShortByAKillIsFinishedAtTheNextRead) {
    MakeTableAndRead();
    KilledAfter("OPTIMIZE TABLE T", "rename", Mark(".VODTbl.Swap"));
    ASSERT_TRUE(std::filesystem::exists(Mark(".VODTbl.Swap")));
    EXPECT_EQ(Query(*readerDemo, kRead), kStartRows);
    EXPECT_FALSE(std::filesystem::exists(Mark(".VODTbl.Swap")));
    // The swapped-in files are the table's: a row written now is read back.
    Run(*writer, "INSERT INTO T VALUES (3, 'three')");
    EXPECT_EQ(Query(*readerDemo, kRead), (TRows{{"1", "one"}, {"2", "two"}, {"3", "three"}}));
}

// The look for dead writers' journals that a table's open makes after it
// read the table's header is answered by the folder's stamp while no entry
// came or went since the listing at the database's open found none. A
// writer of another process killed at its commit point (every clean header
// written, its journal not yet removed) made its journal after that
// listing: the reader's next read, of a table it read before or of one it
// never opened, rolls the journal back first and sees the last commit.
class DeadJournalLookTest : public SettledStampTest {
protected:
    // A second reader, whose database opens once T (rows 1 and 2) and U
    // (empty) exist, and which reads T.
    void MakeTablesAndOpenReader() {
        MakeTable();
        Run(*writer, "CREATE TABLE U (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
        OpenLateReader("HOST:45", "Reader2");
        stamps.ClearRecords();
        ASSERT_EQ(Query(*lateDemo, kRead), kStartRows);
        // The open's look was answered without a listing of the folder.
        EXPECT_EQ(stamps.CountRecords("list "), 0);
    }

    // The body of a child that runs insert on Demo and kills itself at its
    // commit point.
    [[noreturn]] void InsertKilledAtTheCommitPoint(const char* insert) {
        try {
            TVODLocalExecutionServices childServices;
            enginetest::TKilledChild child(folder.Path(), 0, &childServices);
            TVODLocalDatabaseManager& demo = child.Database("Demo");
            child.Watch = [](const std::string& record) {
                if (record.starts_with("remove ") && record.ends_with(kJournalExtension))
                    raise(SIGKILL);
            };
            child.Armed = true;
            Run(demo, insert);
            _exit(0);
        } catch (...) {
            _exit(3);
        }
    }

    void ReadAfterAWriterKilledAtItsCommitPoint(const char* insert, const char* table,
                                                const char* committedCount) {
        MakeTablesAndOpenReader();
        const int status = RunReportingChild([&](int) { InsertKilledAtTheCommitPoint(insert); },
                                             [](pid_t, int32_t) {});
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(Query(*lateDemo, std::string("SELECT COUNT(*) FROM ") + table),
                  TRows{{committedCount}});
        for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
            EXPECT_NE(entry.path().extension(), kJournalExtension) << entry.path();
        EXPECT_EQ(Query(*lateDemo, kRead), kStartRows);
    }
};

TEST_F(DeadJournalLookTest, AKilledWritersRowsAreRolledBackInATableReadBefore) {
    ReadAfterAWriterKilledAtItsCommitPoint("INSERT INTO T VALUES (9, 'nine')", "T", "2");
}

TEST_F(DeadJournalLookTest, AKilledWritersRowsAreRolledBackInATableOpenedFirstNow) {
    ReadAfterAWriterKilledAtItsCommitPoint("INSERT INTO U VALUES (9)", "U", "0");
}

// A table's first open takes one stamp of the folder, under the read lock
// its headers are read under, for the marks' looks and for the look for
// dead writers' journals. A writer of another process that starts just
// after that stamp waits for the read to end: the read sees the last
// commit, and the next read, which finds the stamp moved, rolls back what
// the writer left when it was killed at its commit point.
TEST_F(DeadJournalLookTest, AWriterStartingJustAfterTheFirstOpensStampWaitsForTheRead) {
    MakeTablesAndOpenReader();
    pid_t writer = -1;
    int status = 0;
    bool ended = false;
    stamps.AfterStamp = [&] {
        writer = fork();
        if (writer == 0)
            InsertKilledAtTheCommitPoint("INSERT INTO U VALUES (9)");
        // A writer that is not kept out is done well within this.
        for (int i = 0; i < 150 && !ended; ++i) {
            ended = waitpid(writer, &status, WNOHANG) == writer;
            if (!ended)
                usleep(10'000);
        }
    };
    EXPECT_EQ(Query(*lateDemo, "SELECT COUNT(*) FROM U"), TRows{{"0"}});
    stamps.AfterStamp = nullptr;
    ASSERT_GT(writer, 0);
    EXPECT_FALSE(ended) << "the writer was not kept out by the read";
    if (!ended) {
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(Query(*lateDemo, "SELECT COUNT(*) FROM U"), TRows{{"0"}});
    for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
        EXPECT_NE(entry.path().extension(), kJournalExtension) << entry.path();
}

// A table's first open in a process: the listing of the folder that the
// database's open made answers for the marks while the folder's stamp is the
// one taken before it. A mark made after that listing (by a writer of
// another process killed just after it made it) moves the stamp; one made
// before it is in the listing: either way the open looks at the mark's name,
// finds it and finishes the change before it reads.
class FirstOpenMarksTest : public SettledStampTest {
protected:
    // Table T with rows 1 and 2, and a reader whose database opens now and
    // has not opened T.
    void MakeTableAndOpenReader() {
        MakeTable();
        // The listing comes after the writer's last change, in a tick of
        // its own.
        usleep(30'000);
        OpenLateReader();
    }

    void OpenLateReader() {
        SettledStampTest::OpenLateReader("HOST:46", "Reader3");
        stamps.ClearRecords();
    }

    int32_t MarkLooks() const {
        return stamps.CountRecords("pathinfo " + Mark(".VODTbl.Swap")) +
               stamps.CountRecords("pathinfo " + Mark(".VODTbl.Empty")) +
               stamps.CountRecords("pathinfo " + Mark(".VODIdx.Old"));
    }
};

TEST_F(FirstOpenMarksTest, NoMarkIsLookedForWhileTheFolderIsAsListed) {
    MakeTableAndOpenReader();
    ASSERT_EQ(Query(*lateDemo, kRead), kStartRows);
    EXPECT_EQ(MarkLooks(), 0);
    EXPECT_EQ(stamps.CountRecords("list "), 0);
}

// What a writer killed just after it made a mark leaves, and the rows the
// reader then sees.
struct TCutShort {
    const char* Statement;
    const char* Call;  // the record of the call that made the mark
    const char* Mark;
    TRows Rows;
};

const std::vector<TCutShort> kCutShort = {
    {"EMPTY TABLE T", "open", ".VODTbl.Empty", {}},
    {"OPTIMIZE TABLE T", "rename", ".VODTbl.Swap", kStartRows},
    // The index file's backup, named after the index file rather than the
    // row file, with the engine's backup suffix.
    {"CREATE INDEX TVal ON T (Val)", "rename", ".VODIdx.Old", kStartRows},
};

TEST_F(FirstOpenMarksTest, AMarkMadeAfterTheDatabasesListingIsFound) {
    for (const TCutShort& cut : kCutShort) {
        SCOPED_TRACE(cut.Statement);
        MakeTableAndOpenReader();
        KilledAfter(cut.Statement, cut.Call, Mark(cut.Mark));
        ASSERT_TRUE(std::filesystem::exists(Mark(cut.Mark)));
        EXPECT_EQ(Query(*lateDemo, kRead), cut.Rows);
        EXPECT_FALSE(std::filesystem::exists(Mark(cut.Mark)));
        EXPECT_GT(MarkLooks(), 0);
        late.reset();
        Run(*writer, "DROP TABLE T");
    }
}

TEST_F(FirstOpenMarksTest, AMarkTheDatabasesListingFoundIsFound) {
    for (const TCutShort& cut : kCutShort) {
        SCOPED_TRACE(cut.Statement);
        Run(*writer, kCreate);
        Run(*writer, "INSERT INTO T VALUES (1, 'one')");
        Run(*writer, "INSERT INTO T VALUES (2, 'two')");
        KilledAfter(cut.Statement, cut.Call, Mark(cut.Mark));
        ASSERT_TRUE(std::filesystem::exists(Mark(cut.Mark)));
        usleep(30'000);
        OpenLateReader();
        EXPECT_EQ(Query(*lateDemo, kRead), cut.Rows);
        EXPECT_FALSE(std::filesystem::exists(Mark(cut.Mark)));
        late.reset();
        Run(*writer, "DROP TABLE T");
    }
}

// On a file system whose clock ticks in whole seconds, a mark made in the
// tick of the folder's last look leaves its stamp as it was: a look within
// two seconds of the folder's last change answers for nothing.
TEST_F(TableMarksTest, AStampOfAFolderChangedInTheSameTickIsNotTrusted) {
    stamps.Tick = 1'000'000'000;
    // Start 0.3 s into a second, so that what follows shares one tick and
    // the reader's look comes more than a fine clock's margin after it.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    usleep(static_cast<useconds_t>((1'000'000'000 - now.tv_nsec) / 1000 + 300'000));
    Run(*writer, kCreate);
    Run(*writer, "INSERT INTO T VALUES (1, 'one')");
    ASSERT_EQ(Query(*readerDemo, kRead), (TRows{{"1", "one"}}));
    KilledAfter("EMPTY TABLE T", "open", Mark(".VODTbl.Empty"));
    ASSERT_TRUE(std::filesystem::exists(Mark(".VODTbl.Empty")));
    // The next look comes long after: the folder's times are settled now,
    // but the reader's last look was not, and answers for nothing.
    stamps.LookLater = 10'000'000'000;
    stamps.ClearRecords();
    EXPECT_EQ(Query(*readerDemo, kRead), TRows{});
    EXPECT_EQ(stamps.CountRecords("folderstamp " + DemoPath()), 1);
    EXPECT_GT(stamps.CountRecords("pathinfo " + Mark(".VODTbl.Empty")), 0);
}

}  // namespace tablemgr_marks_test
