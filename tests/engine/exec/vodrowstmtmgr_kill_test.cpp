// A process killed (SIGKILL) at any write or sync of its SQL statements
// leaves tables that open without repair and hold exactly the rows of the
// commits it finished, plus possibly the commit it was in, whole. A child
// process runs autocommit INSERT, UPDATE, DELETE and INSERT ... SELECT and
// an explicit transaction on Companies (primary key, two secondary indexes,
// a text index and a CLOB per row), with ForceBufferFlush, and kills itself
// just before its N-th write or sync reaches the file system; after each
// commit it reports the commit's number. The parent then opens the
// database in a session of its own and compares the rows with a model, and
// the counts answered through each index with a row scan.
//
// The suite samples every 13th kill point; VOD_CRASH_SWEEP_STEP=1 runs all.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodjournal.h"
#include "platform/os/osfile.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/power_loss_filesystem.h"

namespace querytest {
namespace {

// Long enough that each row's CLOB takes more than one BLOB block.
std::string Doc(int32_t id, int32_t version) {
    std::string text;
    while (text.size() < 700)
        text += "note" + std::to_string(id) + " v" + std::to_string(version) + " common ";
    return text;
}

struct TModelRow {
    int32_t status = 0;
    std::string notes;
};
using TModel = std::map<int32_t, TModelRow>;

// One commit: the statements (an explicit transaction when more than one)
// and what they do to the model.
struct TCommit {
    std::vector<std::string> statements;
    std::function<void(TModel&)> apply;
};

std::string InsertSQL(int32_t first, int32_t last, int32_t version) {
    std::string sql = "INSERT INTO Companies (ID, Name, Status, Notes) VALUES ";
    for (int32_t id = first; id <= last; ++id)
        sql += (id == first ? "(" : ", (") + std::to_string(id) + ", 'Company " +
               std::to_string(id) + "', 0, '" + Doc(id, version) + "')";
    return sql;
}

void Insert(TModel& model, int32_t first, int32_t last, int32_t version) {
    for (int32_t id = first; id <= last; ++id)
        model[id] = {0, Doc(id, version)};
}

std::vector<TCommit> Workload() {
    std::vector<TCommit> commits;
    commits.push_back({{InsertSQL(1, 40, 0)}, [](TModel& m) { Insert(m, 1, 40, 0); }});
    commits.push_back(
        {{"UPDATE Companies SET Status = Status + 1, Notes = '" + Doc(0, 1) + "' WHERE ID <= 30"},
         [](TModel& m) {
             for (auto& [id, row] : m)
                 if (id <= 30)
                     row = {row.status + 1, Doc(0, 1)};
         }});
    commits.push_back(
        {{InsertSQL(41, 60, 2), "UPDATE Companies SET Status = Status + 10 WHERE ID > 50",
          "DELETE FROM Companies WHERE ID <= 5"},
         [](TModel& m) {
             Insert(m, 41, 60, 2);
             for (auto& [id, row] : m)
                 if (id > 50)
                     row.status += 10;
             m.erase(m.begin(), m.upper_bound(5));
         }});
    commits.push_back({{"DELETE FROM Companies WHERE ID > 55"},
                       [](TModel& m) { m.erase(m.upper_bound(55), m.end()); }});
    commits.push_back({{"INSERT INTO Companies (ID, Name, Status, Notes) SELECT ID + 100, Name, "
                        "Status, Notes FROM Companies WHERE ID <= 20"},
                       [](TModel& m) {
                           TModel added;
                           for (auto& [id, row] : m)
                               if (id <= 20)
                                   added[id + 100] = row;
                           m.insert(added.begin(), added.end());
                       }});
    return commits;
}

// The model after each number of commits, from 0.
std::vector<TModel> Models(const std::vector<TCommit>& commits) {
    std::vector<TModel> models(1);
    for (const TCommit& commit : commits) {
        TModel next = models.back();
        commit.apply(next);
        models.push_back(next);
    }
    return models;
}

// Reports of the writer at or above this are the write count at the start
// of a commit, plus this.
constexpr int32_t kCommitStartBase = 1000000;

int32_t SweepStep() {
    const char* step = std::getenv("VOD_CRASH_SWEEP_STEP");
    int value = step ? std::atoi(step) : 0;
    return value > 0 ? value : 13;
}

class KilledStatementSweepTest : public QueryFixture {
protected:
    void SetUp() override {
        DemoSession();
        sessions.clear();  // no lock of this process may stay in the files
        pristine = folder.Path() + "/pristine";
        std::filesystem::copy(DemoPath(), pristine, std::filesystem::copy_options::recursive);
    }

    void RestoreDemo() {
        std::filesystem::remove_all(DemoPath());
        std::filesystem::copy(pristine, DemoPath(), std::filesystem::copy_options::recursive);
    }

    // Runs the workload in a session of an engine of its own over the file
    // system, with ForceBufferFlush: onStart before each commit, onCommit
    // (with its number) after it.
    void RunWorkload(TOSFileSystem& fileSystem, const std::function<void()>& onStart,
                     const std::function<void(int32_t)>& onCommit) {
        TVODEngineManager childEngine(&fileSystem);
        childEngine.Settings().SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
        childEngine.Settings().SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
        TVODLocalExecutionServices execution;
        TVODLocalSessionManager session(&childEngine, true, &execution);
        session.Settings->SetConfigMemory(false);
        session.Settings->SetConfigPath(folder.Path());
        session.Settings->SetTempTablesPath(folder.Path());
        session.OpenSession("HOST:43", "K", "");
        session.Login("Administrator", enginetest::kAdminPassword);
        session.ForceBufferFlush = true;
        auto& demo = *static_cast<TVODLocalDatabaseManager*>(session.OpenDatabase("Demo", 1));
        int32_t number = 0;
        for (const TCommit& commit : Workload()) {
            onStart();
            if (commit.statements.size() > 1) {
                demo.StartTransaction({}, -1);
                for (const std::string& sql : commit.statements)
                    Run(demo, sql);
                demo.Commit(true, false);
            } else {
                Run(demo, commit.statements.front());
            }
            onCommit(++number);
        }
    }

    // The child: runs the workload and reports each commit's number; it
    // kills itself before its killAt-th write or sync (0: never) and at the
    // end reports minus the number it made.
    [[noreturn]] void Writer(int fd, int32_t killAt) {
        auto report = [fd](int32_t value) {
            if (write(fd, &value, sizeof value) != sizeof value)
                _exit(4);
        };
        try {
            TRecordingFileSystem recorder(PosixFileSystem());
            bool armed = false;
            int32_t seen = 0;
            recorder.FailWhen = [&](const std::string& record) {
                if (armed && (record.rfind("write", 0) == 0 || record.rfind("sync", 0) == 0) &&
                    ++seen == killAt)
                    raise(SIGKILL);
                return 0;
            };
            RunWorkload(
                recorder,
                [&] {
                    armed = true;
                    // Where the commit starts, for tests that kill inside one.
                    report(kCommitStartBase + seen);
                },
                report);
            armed = false;
            report(-seen);
            _exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
            _exit(3);
        } catch (...) {
            _exit(3);
        }
    }

    // What a new session finds: every table opens, the rows are those of
    // one of the models, and every index answers the same count as a scan.
    // Answers the number of commits the rows show.
    int32_t Check(const std::vector<TModel>& models, int32_t logged) {
        TVODLocalDatabaseManager& demo = DemoSession("C", false);
        TRows rows;
        std::string failure = ErrorOf(
            [&] { rows = Query(demo, "SELECT ID, Status, Notes FROM Companies ORDER BY ID"); });
        EXPECT_EQ(failure, "no error");
        int32_t shown = -1;
        for (int32_t k : {logged, logged + 1}) {
            if (k >= static_cast<int32_t>(models.size()))
                continue;
            TRows expected;
            for (const auto& [id, row] : models[k])
                expected.push_back({std::to_string(id), std::to_string(row.status), row.notes});
            if (rows == expected)
                shown = k;
        }
        EXPECT_GE(shown, 0) << "the rows are those of no commit near " << logged << " ("
                            << rows.size() << " rows)";
        const TRows count = Query(demo, "SELECT COUNT(*) FROM Companies");
        for (const char* where : {"ID >= 0", "Name >= ''", "Status >= 0", "Status + 0 >= 0",
                                  "Notes CONTAINS 'common'", "Notes LIKE '%common%'"})
            EXPECT_EQ(Query(demo, std::string("SELECT COUNT(*) FROM Companies WHERE ") + where),
                      count)
                << where;
        EXPECT_EQ(count, (TRows{{std::to_string(rows.size())}}));
        sessions.clear();
        for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
            EXPECT_NE(entry.path().extension(), kJournalExtension) << "a journal is left";
        return shown;
    }

    std::string pristine;
};

TEST_F(KilledStatementSweepTest, EveryKillLeavesTheLoggedCommitsOrTheOneInFlight) {
    const std::vector<TModel> models = Models(Workload());
    int32_t points = 0, commits = 0;
    RunReportingChild([&](int fd) { Writer(fd, 0); },
                      [&](pid_t, int32_t value) {
                          if (value > 0 && value < kCommitStartBase)
                              commits = value;
                          else if (value <= 0)
                              points = -value;
                      });
    ASSERT_EQ(commits, static_cast<int32_t>(Workload().size()));
    ASSERT_GT(points, 20);
    EXPECT_EQ(Check(models, commits), commits);

    int32_t killed = 0, inFlight = 0;
    for (int32_t point = 1; point <= points; point += SweepStep()) {
        RestoreDemo();
        SCOPED_TRACE("kill point " + std::to_string(point) + " of " + std::to_string(points));
        int32_t logged = 0;
        int status = RunReportingChild([&](int fd) { Writer(fd, point); },
                                       [&](pid_t, int32_t value) {
                                           if (value > 0 && value < kCommitStartBase)
                                               logged = value;
                                       });
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << status;
        ++killed;
        inFlight += Check(models, logged) > logged ? 1 : 0;
        if (HasFailure())
            break;
    }
    std::printf("[   SWEEP  ] %d kill points of %d: %d showed the commit in flight\n", killed,
                points, inFlight);
}

// A power loss after any change of the workload: of each file only what its
// last sync made durable stays, and of the folder only the entries its last
// folder sync did. Every image opens at the last commit that returned (or
// the one in flight), without repair.
TEST_F(KilledStatementSweepTest, APowerLossAtAnyPointOfFlushedCommitsKeepsTheLastCommit) {
    const std::vector<TModel> models = Models(Workload());
    TPowerLossFileSystem recorder;
    RunWorkload(
        recorder, [] {}, [&](int32_t) { recorder.MarkCommit(); });
    const auto& changes = recorder.changes;
    const std::string demoPath = DemoPath();
    auto inDemo = [&](const std::string& path) {
        return path.size() > demoPath.size() && path.compare(0, demoPath.size(), demoPath) == 0;
    };
    auto normal = [](const std::string& path) {
        return (std::filesystem::path(path) / "").lexically_normal();
    };
    struct TFileState {
        bool exists = false, durableExists = false;
        std::string pending, durable;
    };
    int32_t checked = 0;
    for (size_t point = 1; point <= changes.size(); point += SweepStep()) {
        std::map<std::string, TFileState> state;
        for (const auto& entry : std::filesystem::directory_iterator(pristine)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            state[demoPath + entry.path().filename().string()] = {true, true, bytes, bytes};
        }
        int32_t commits = 0;
        for (size_t i = 0; i < point; ++i) {
            const TPowerLossFileSystem::TChange& c = changes[i];
            if (c.kind == TPowerLossFileSystem::TChange::Commit) {
                ++commits;
                continue;
            }
            // The folder is synced through a descriptor of its own.
            if ((c.kind == TPowerLossFileSystem::TChange::Sync ||
                 c.kind == TPowerLossFileSystem::TChange::SyncFolder) &&
                normal(c.path) == normal(demoPath)) {
                for (auto& [path, file] : state)
                    if (inDemo(path))
                        file.durableExists = file.exists;
                continue;
            }
            if (!inDemo(c.path))
                continue;
            TFileState& file = state[c.path];
            switch (c.kind) {
                case TPowerLossFileSystem::TChange::Create:
                    file.exists = true;
                    file.pending.clear();
                    break;
                case TPowerLossFileSystem::TChange::Remove:
                    file.exists = false;
                    break;
                case TPowerLossFileSystem::TChange::Sync:
                    file.durable = file.pending;
                    break;
                case TPowerLossFileSystem::TChange::Truncate:
                    file.pending.resize(static_cast<size_t>(c.offset));
                    break;
                case TPowerLossFileSystem::TChange::Write: {
                    size_t end = static_cast<size_t>(c.offset) + c.bytes.size();
                    if (file.pending.size() < end)
                        file.pending.resize(end);
                    file.pending.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
                    break;
                }
                default:
                    break;
            }
        }
        std::filesystem::remove_all(demoPath);
        std::filesystem::create_directories(demoPath);
        for (const auto& [path, file] : state)
            if (file.durableExists)
                std::ofstream(path, std::ios::binary | std::ios::trunc) << file.durable;
        SCOPED_TRACE("power lost after change " + std::to_string(point) + " of " +
                     std::to_string(changes.size()) + ", " + std::to_string(commits) +
                     " commits returned");
        Check(models, commits);
        ++checked;
        if (HasFailure())
            break;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(KilledStatementSweepTest, ASessionOfAnotherProcessRollsBackAWriterKilledInsideACommit) {
    const std::vector<TModel> models = Models(Workload());
    std::vector<int32_t> starts;
    RunReportingChild([&](int fd) { Writer(fd, 0); },
                      [&](pid_t, int32_t value) {
                          if (value >= kCommitStartBase)
                              starts.push_back(value - kCommitStartBase);
                      });
    ASSERT_EQ(starts.size(), Workload().size());
    RestoreDemo();
    // The reader is open, and has read, before the writer starts.
    TVODLocalDatabaseManager& reader = DemoSession("R", false);
    EXPECT_EQ(Query(reader, "SELECT COUNT(*) FROM Companies"), (TRows{{"0"}}));
    // Killed in the middle of the transaction's commit (the third): its
    // journal holds the blocks the commit had overwritten.
    int32_t logged = 0;
    int status = RunReportingChild([&](int fd) { Writer(fd, (starts[2] + starts[3]) / 2); },
                                   [&](pid_t, int32_t value) {
                                       if (value > 0 && value < kCommitStartBase)
                                           logged = value;
                                   });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(logged, 2);
    bool journalLeft = false;
    for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
        journalLeft = journalLeft || entry.path().extension() == kJournalExtension;
    EXPECT_TRUE(journalLeft) << "the kill fell outside the commit's writes";
    // The reader's next statement rolls the journal back first and sees the
    // second commit, whole.
    TRows expected;
    for (const auto& [id, row] : models[2])
        expected.push_back({std::to_string(id), std::to_string(row.status), row.notes});
    EXPECT_EQ(Query(reader, "SELECT ID, Status, Notes FROM Companies ORDER BY ID"), expected);
    EXPECT_EQ(Query(reader, "SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS 'common'"),
              (TRows{{std::to_string(expected.size())}}));
    for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
        EXPECT_NE(entry.path().extension(), kJournalExtension);
    // And writes on.
    EXPECT_EQ(Run(reader, "DELETE FROM Companies WHERE ID <= 10"), 10);
}

TEST_F(KilledStatementSweepTest, AFullDiskFailsTheStatementWithItsCauseAndKeepsEveryRow) {
    {
        TVODLocalDatabaseManager& demo = DemoSession("P", false);
        Run(demo, InsertSQL(1, 40, 0));
        sessions.clear();
    }
    uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        if (entry.is_regular_file())
            largest = std::max(largest, entry.file_size());
    // Sixty rows of 20 KB notes: past the limit whatever file takes them.
    std::string big = "INSERT INTO Companies (ID, Name, Status, Notes) VALUES ";
    for (int32_t id = 1001; id <= 1060; ++id)
        big += (id == 1001 ? "(" : ", (") + std::to_string(id) + ", 'Big', 1, '" +
               std::string(20000, static_cast<char>('a' + id % 26)) + " common')";
    enum { kCauseNamed, kCode, kRowsAfter, kRowsElsewhere, kRowsAfterMoreRoom, kFields };
    std::vector<int32_t> got;
    int status = RunReportingChild(
        [&](int fd) {
            auto report = [fd](int32_t value) {
                if (write(fd, &value, sizeof value) != sizeof value)
                    _exit(4);
            };
            auto count = [](TVODLocalDatabaseManager& demo) {
                return std::stoi(Query(demo, "SELECT COUNT(*) FROM Companies").at(0).at(0));
            };
            try {
                // Past the limit a write fails with EFBIG instead of a signal.
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(largest + 65536);
                setrlimit(RLIMIT_FSIZE, &limit);
                TVODLocalDatabaseManager& demo = DemoSession("W", false);
                const std::string error = ErrorOf([&] { Run(demo, big); });
                report(error.find("File too large") != std::string::npos ? 1 : 0);
                report(std::atoi(error.c_str()));
                report(count(demo));
                report(count(DemoSession("O", false)));
                limit.rlim_cur = limit.rlim_max;
                setrlimit(RLIMIT_FSIZE, &limit);
                Run(demo, big);
                report(count(demo));
                sessions.clear();
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        },
        [&](pid_t, int32_t value) { got.push_back(value); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got.size(), static_cast<size_t>(kFields));
    EXPECT_EQ(got[kCauseNamed], 1) << "the error does not name the cause";
    EXPECT_EQ(got[kCode], 600);
    EXPECT_EQ(got[kRowsAfter], 40);
    EXPECT_EQ(got[kRowsElsewhere], 40);
    EXPECT_EQ(got[kRowsAfterMoreRoom], 100);
    // A new session of this process reads every row, through every index.
    TVODLocalDatabaseManager& demo = DemoSession("C", false);
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Companies WHERE Notes CONTAINS 'common'"),
              (TRows{{"100"}}));
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Companies WHERE Name >= ''"), (TRows{{"100"}}));
}

}  // namespace
}  // namespace querytest
