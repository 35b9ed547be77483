// A session takes every lock of its database's lock file through one open,
// whose locks merge and split in the kernel: a lock or an unlock of bytes
// inside a range the open holds changes that range. The database's ranges
// cover its tables' (the transaction range, which a transaction over every
// table holds, covers each table's transaction byte; the write range, which
// its commit holds, covers each table's read bytes and write range). What
// another process must see: every range the session took stays held whole
// until the session gives that range back, whatever the session takes and
// gives back inside it or around it meanwhile.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "tests/engine/components/components_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/lock_range.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

// The database's transaction range and its read and write range.
constexpr int64_t kTransactionOffset = 16789505;
constexpr int64_t kTransactionLength = 4096;
constexpr int64_t kAccessOffset = 16793601;
constexpr int64_t kAccessLength = 16777216;

// A forked process that looks at the lock file as another user of the
// database would (through an open of its own, taking nothing): at every
// millisecond and whenever the parent asks, every range the parent says is
// held must be found held whole.
class TRangeWatch {
public:
    struct TFound {
        int64_t Looks = 0;
        int64_t FreeLooks = 0;
        // The first byte found free and the held range it lies in.
        int64_t FirstFree = -1;
        int64_t InOffset = -1;
        int64_t InLength = 0;
    };

    explicit TRangeWatch(const std::string& lockFile) {
        int toChild[2];
        int toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            Watch(lockFile, toChild[0], toParent[1]);
        }
        close(toChild[0]);
        close(toParent[1]);
        toChild_ = toChild[1];
        fromChild_ = toParent[0];
    }
    ~TRangeWatch() { Finish(); }
    TRangeWatch(const TRangeWatch&) = delete;
    TRangeWatch& operator=(const TRangeWatch&) = delete;

    bool Started() const { return child_ > 0; }
    // Each returns once the watching process has taken it in.
    void Held(int64_t offset, int64_t length) { Ask('H', offset, length); }
    void GivenBack(int64_t offset, int64_t length) { Ask('G', offset, length); }
    void LookNow() { Ask('L', 0, 0); }
    // Ends the looks and answers what they found.
    TFound Finish() {
        TFound found;
        if (child_ <= 0)
            return found;
        const TCommand end{'E', 0, 0};
        EXPECT_EQ(write(toChild_, &end, sizeof end), static_cast<ssize_t>(sizeof end));
        EXPECT_EQ(read(fromChild_, &found, sizeof found), static_cast<ssize_t>(sizeof found));
        int status = 0;
        waitpid(child_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        child_ = -1;
        close(toChild_);
        close(fromChild_);
        return found;
    }

private:
    struct TCommand {
        char Op;
        int64_t Offset;
        int64_t Length;
    };

    void Ask(char op, int64_t offset, int64_t length) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (child_ <= 0)
            return;
        const TCommand command{op, offset, length};
        char done = 0;
        if (write(toChild_, &command, sizeof command) != sizeof command ||
            read(fromChild_, &done, 1) != 1)
            ADD_FAILURE() << "the watching process does not answer";
    }

    [[noreturn]] static void Watch(const std::string& lockFile, int commands, int answers) {
        const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            _exit(3);
        // The ranges held now, in a fixed table: nothing is allocated after
        // the fork.
        constexpr int kMaxHeld = 256;
        int64_t held[kMaxHeld][2];
        int count = 0;
        TFound found;
        auto look = [&] {
            if (count == 0)
                return;
            ++found.Looks;
            for (int i = 0; i < count; ++i) {
                const int64_t free = FirstFreeByte(fd, held[i][0], held[i][1]);
                if (free < 0)
                    continue;
                if (found.FreeLooks++ == 0) {
                    found.FirstFree = free;
                    found.InOffset = held[i][0];
                    found.InLength = held[i][1];
                }
                return;
            }
        };
        for (;;) {
            pollfd ready = {commands, POLLIN, 0};
            if (poll(&ready, 1, 1) <= 0) {
                look();
                continue;
            }
            TCommand command{};
            if (read(commands, &command, sizeof command) != sizeof command)
                _exit(4);
            if (command.Op == 'E')
                break;
            if (command.Op == 'H' && count < kMaxHeld) {
                held[count][0] = command.Offset;
                held[count][1] = command.Length;
                ++count;
            } else if (command.Op == 'G') {
                for (int i = 0; i < count; ++i)
                    if (held[i][0] == command.Offset && held[i][1] == command.Length) {
                        held[i][0] = held[count - 1][0];
                        held[i][1] = held[count - 1][1];
                        --count;
                        break;
                    }
            }
            look();
            if (write(answers, &command.Op, 1) != 1)
                _exit(5);
        }
        if (write(answers, &found, sizeof found) != sizeof found)
            _exit(6);
        _exit(0);
    }

    std::mutex mutex_;
    pid_t child_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

// The real file system, with every range lock of the database's lock file
// told to a TRangeWatch as it is taken and before it is given back, and a
// look asked for before every other call: the kernel's view of the session's
// locks is checked at each step of its work.
class TWatchedFileSystem : public TRecordingFileSystem {
public:
    TWatchedFileSystem(const std::string& lockFile, TRangeWatch& watch)
        : TRecordingFileSystem(PosixFileSystem()), lockFile_(lockFile), watch_(watch) {
        FailWhen = [this](const std::string&) {
            watch_.LookNow();
            ClearRecords();
            return 0;
        };
    }

    int Open(const std::string& path, const TOSOpenRequest& request, int& error) override {
        const int fd = TRecordingFileSystem::Open(path, request, error);
        std::lock_guard<std::mutex> guard(mutex_);
        if (fd >= 0 && path == lockFile_)
            held_[fd];
        return fd;
    }
    int Close(int fd) override {
        std::unique_lock<std::mutex> guard(mutex_);
        auto file = held_.find(fd);
        if (file != held_.end()) {
            for (const auto& [offset, length] : file->second)
                watch_.GivenBack(offset, length);
            held_.erase(file);
        }
        guard.unlock();
        return TRecordingFileSystem::Close(fd);
    }
    int LockRange(int fd, int64_t offset, int64_t length) override {
        std::unique_lock<std::mutex> guard(mutex_);
        auto file = held_.find(fd);
        // A lock of bytes the open holds already would merge with their
        // range, and its unlock split it.
        if (file != held_.end()) {
            for (const auto& [heldOffset, heldLength] : file->second) {
                EXPECT_FALSE(offset < heldOffset + heldLength && heldOffset < offset + length)
                    << "lock " << offset << " " << length << " overlaps the range " << heldOffset
                    << " " << heldLength << " the open holds";
            }
        }
        guard.unlock();
        const int answer = TRecordingFileSystem::LockRange(fd, offset, length);
        guard.lock();
        file = held_.find(fd);
        if (answer == 0 && file != held_.end()) {
            file->second[offset] = length;
            watch_.Held(offset, length);
            ++taken_[{offset, length}];
        }
        return answer;
    }
    int UnlockRange(int fd, int64_t offset, int64_t length) override {
        std::unique_lock<std::mutex> guard(mutex_);
        auto file = held_.find(fd);
        if (file != held_.end()) {
            // Only a range taken as it is may be given back: anything else
            // splits a range the open holds.
            auto range = file->second.find(offset);
            EXPECT_TRUE(range != file->second.end() && range->second == length)
                << "unlock " << offset << " " << length << " gives back no range taken";
            if (range != file->second.end() && range->second == length) {
                watch_.GivenBack(offset, length);
                file->second.erase(range);
            }
        }
        guard.unlock();
        return TRecordingFileSystem::UnlockRange(fd, offset, length);
    }

    // How many times the range was taken.
    int32_t Taken(int64_t offset, int64_t length) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = taken_.find({offset, length});
        return found == taken_.end() ? 0 : found->second;
    }

    // How many times a range lying inside the one given (and not the range
    // itself) was taken.
    int32_t TakenInside(int64_t offset, int64_t length) {
        std::lock_guard<std::mutex> guard(mutex_);
        int32_t count = 0;
        for (const auto& [range, times] : taken_)
            if (range.first >= offset && range.first + range.second <= offset + length &&
                range != std::make_pair(offset, length))
                count += times;
        return count;
    }

private:
    std::string lockFile_;
    TRangeWatch& watch_;
    std::mutex mutex_;
    // The ranges each open of the lock file holds: offset to length.
    std::map<int, std::map<int64_t, int64_t>> held_;
    std::map<std::pair<int64_t, int64_t>, int32_t> taken_;
};

// Runs each statement through the session, expecting no error.
void RunEach(TVODLocalDatabaseManager& demo, const Strings& statements) {
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(ErrorOf([&] { demo.ExecuteSQL(sql); }), "no error");
    }
}

// Stops the watcher and expects it never found a byte of a range the
// session held free; answers what it found.
// The demo database's lock file under a watcher in another process, and
// the file system a session's engine calls through, which lets the watcher
// look before each call.
struct TWatchedLockFile {
    explicit TWatchedLockFile(const std::string& lockFile)
        : watch(lockFile), files(lockFile, watch) {}
    TRangeWatch watch;
    TWatchedFileSystem files;
};

// The demo database, opened by session.
TVODLocalDatabaseManager& OpenDemo(TVODLocalSessionManager& session) {
    return *static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
}

TRangeWatch::TFound ExpectEveryHeldRangeWhole(TRangeWatch& watch) {
    const TRangeWatch::TFound found = watch.Finish();
    EXPECT_EQ(found.FreeLooks, 0) << "byte " << found.FirstFree << " of the range "
                                  << found.InOffset << " + " << found.InLength << " found free ("
                                  << found.FreeLooks << " of " << found.Looks << " looks)";
    return found;
}

TEST_F(DemoComponentsTest, EveryLockFileRangeASessionTookStaysWholeUntilGivenBack) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
    TWatchedLockFile lock(DemoPath() + "VODDatabase.VODLck");
    ASSERT_TRUE(lock.watch.Started());
    {
        // A session of its own engine on the same folder, whose calls of the
        // operating system the watched file system sees.
        TChildEngine engine(folder.Path(), &lock.files);
        TVODLocalDatabaseManager& demo = OpenDemo(*engine.Session);
        // Each statement on its own: the tables' own bytes and ranges, and a
        // query that reads one table twice (its read byte may stay taken
        // between the reads).
        const std::vector<std::string> statements = {
            "SELECT Name FROM Companies WHERE ID = 2",
            "UPDATE Companies SET Name = 'Changed' WHERE ID = 2",
            "INSERT INTO Sites (ID, CompanyID) VALUES (2, 2)",
            "SELECT c.Name FROM Companies c WHERE c.ID IN (SELECT ID FROM Companies "
            "WHERE Status > 0)",
            "DELETE FROM Sites WHERE ID = 2",
        };
        RunEach(demo, statements);
        // The same inside a transaction over every table (the database's
        // transaction range, and its write range at the commit), one taken
        // back, and one over one table (that table's own bytes).
        demo.StartTransaction({}, -1);
        RunEach(demo, statements);
        demo.Commit(false, false);
        demo.StartTransaction({}, -1);
        RunEach(demo, statements);
        demo.Rollback();
        demo.StartTransaction({"Sites"}, -1);
        RunEach(demo,
                {"INSERT INTO Sites (ID, CompanyID) VALUES (3, 3)", "SELECT COUNT(*) FROM Sites"});
        demo.Commit(false, false);
        // A trigger: every row statement then runs in a transaction over
        // every table of its own, and the trigger writes another table.
        db.Execute(
            "CREATE TRIGGER Count AFTER INSERT ON Sites BEGIN EXECUTE IMMEDIATE 'UPDATE "
            "Companies SET Status = Status + 1 WHERE ID = ' || CAST(NewRow.CompanyID AS "
            "VARCHAR(9)); END");
        RunEach(demo, {"INSERT INTO Sites (ID, CompanyID) VALUES (4, 1)",
                       "SELECT Status FROM Companies", "UPDATE Sites SET Town = 'T' WHERE ID = 4"});
        // A backup holds every table (the database's transaction range)
        // while it reads them.
        TVODLocalDatabaseManager& config = *engine.Session->ConfigurationDatabaseManager();
        config.ExecuteSQL("CREATE STORE S AS LOCAL PATH " + Quoted(folder.Path() + "/store"));
        config.ExecuteSQL("BACKUP DATABASE Demo AS b1 TO STORE S INCLUDE CATALOG");
    }
    EXPECT_GT(ExpectEveryHeldRangeWhole(lock.watch).Looks, 100);
    // The database's ranges were held under the session's work: the
    // transaction range by the two transactions over every table, the two
    // row statements under the trigger and the backup; the write range by
    // the commits among them.
    EXPECT_EQ(lock.files.Taken(kTransactionOffset, kTransactionLength), 5);
    EXPECT_EQ(lock.files.Taken(kAccessOffset, kAccessLength), 3);
    EXPECT_EQ(QueryRows("SELECT Status FROM Companies WHERE ID = 1"), Strings{"2"});
}

// A table another session makes after a transaction over every table
// began lies in the database's ranges the transaction holds: its rows are
// written and committed under them, as the other tables' are, and none of
// its own bytes or ranges in them is asked for (the same open's request
// would be refused, and its unlock would split the database's range).
TEST_F(DemoComponentsTest, ATableMadeDuringATransactionOverEveryTableCommitsUnderItsRanges) {
    TVODDatabase& db = DemoDatabase(1);
    TWatchedLockFile lock(DemoPath() + "VODDatabase.VODLck");
    ASSERT_TRUE(lock.watch.Started());
    {
        TChildEngine engine(folder.Path(), &lock.files);
        TVODLocalDatabaseManager& demo = OpenDemo(*engine.Session);
        demo.StartTransaction({}, -1);
        db.Execute("CREATE TABLE Later (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
        RunEach(demo, {"INSERT INTO Later (ID, Name) VALUES (1, 'one')",
                       "UPDATE Later SET Name = 'first' WHERE ID = 1",
                       "UPDATE Companies SET Status = 5 WHERE ID = 1"});
        demo.Commit(false, false);
    }
    ExpectEveryHeldRangeWhole(lock.watch);
    EXPECT_EQ(lock.files.Taken(kTransactionOffset, kTransactionLength), 1);
    EXPECT_EQ(lock.files.Taken(kAccessOffset, kAccessLength), 1);
    EXPECT_EQ(lock.files.TakenInside(kTransactionOffset, kTransactionLength), 0);
    EXPECT_EQ(lock.files.TakenInside(kAccessOffset, kAccessLength), 0);
    EXPECT_EQ(QueryRows("SELECT Name FROM Later"), Strings{"first"});
    EXPECT_EQ(QueryRows("SELECT Status FROM Companies WHERE ID = 1"), Strings{"5"});
}

// A writer of another process killed just after it made the mark of its
// EMPTY TABLE leaves the change to the next open. An open inside a
// transaction over every table finishes it under the database's write range,
// which covers the table's own (not taken inside the transaction): readers
// that hold the table's files open wait for the finish.
TEST_F(DemoComponentsTest, AChangeCutShortIsFinishedUnderTheDatabasesWriteRangeInATransaction) {
    TVODDatabase& db = DemoDatabase(3);
    const std::string mark = DemoPath() + "Companies.VODTbl.Empty";
    const int status = RunReportingChild(
        [&](int) {
            try {
                TVODLocalExecutionServices services;
                enginetest::TKilledChild child(folder.Path(), 0, &services);
                TVODLocalDatabaseManager& demo = child.Database("Demo");
                bool marked = false;
                child.Watch = [&](const std::string& record) {
                    if (marked && enginetest::IsKillPoint(record))
                        raise(SIGKILL);
                    if (record == "open " + mark)
                        marked = true;
                };
                child.Armed = true;
                demo.ExecuteSQL("EMPTY TABLE Companies");
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        },
        [](pid_t, int32_t) {});
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_TRUE(std::filesystem::exists(mark));
    db.Close();
    TWatchedLockFile lock(DemoPath() + "VODDatabase.VODLck");
    ASSERT_TRUE(lock.watch.Started());
    {
        TChildEngine engine(folder.Path(), &lock.files);
        TVODLocalDatabaseManager& demo = OpenDemo(*engine.Session);
        demo.StartTransaction({}, -1);
        RunEach(demo, {"SELECT COUNT(*) FROM Companies"});
        EXPECT_FALSE(std::filesystem::exists(mark));
        EXPECT_EQ(lock.files.Taken(kAccessOffset, kAccessLength), 1);
        EXPECT_EQ(lock.files.TakenInside(kAccessOffset, kAccessLength), 0);
        demo.Commit(false, false);
    }
    ExpectEveryHeldRangeWhole(lock.watch);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"), Strings{"0"});
}

}  // namespace
}  // namespace comptest
