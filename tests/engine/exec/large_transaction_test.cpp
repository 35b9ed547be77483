// A transaction whose changes far outgrow the table's cache: its changed
// blocks wait in the writer's spill file, so the commit still brings every
// row, a rollback and a failing statement still take back exactly their
// own work, other sessions and processes see only the last commit while it
// runs, and a process killed at any write of the transaction or its
// commit leaves the last commit or the whole transaction.

#include <unistd.h>

#include <filesystem>

#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace large_transaction_test {

using enginetest::ErrorOf;
using enginetest::RunSQL;
using querytest::QueryFixture;

// Caches of a few blocks each, for rows of about 300 bytes with a CLOB.
const char kBigColumns[] =
    "CREATE TABLE Big (ID INTEGER NOT NULL, Name VARCHAR(40), Pad VARCHAR(200), Notes CLOB, "
    "PRIMARY KEY (ID))";
const char kSmallCaches[] =
    " MAX ROW BUFFER SIZE 8192 MAX INDEX BUFFER SIZE 8192 MAX BLOB BUFFER SIZE 8192";
constexpr int32_t kCommitted = 100;
constexpr int32_t kPerStatement = 100;

std::string PadOf(int32_t id) {
    return std::string(150, static_cast<char>('a' + id % 26)) + std::to_string(id);
}
std::string NotesOf(int32_t id) {
    return "note " + std::to_string(id) + " " + std::string(80, 'n');
}

class LargeTransactionTest : public QueryFixture {
protected:
    virtual std::string Attributes() const { return ""; }

    // Rows first..last of Big, in statements of kPerStatement rows.
    static void InsertRows(TVODLocalDatabaseManager& demo, int32_t first, int32_t last) {
        for (int32_t start = first; start <= last; start += kPerStatement) {
            std::string sql = "INSERT INTO Big (ID, Name, Pad, Notes) VALUES ";
            for (int32_t id = start; id <= std::min(last, start + kPerStatement - 1); ++id)
                sql += (id == start ? "(" : ", (") + std::to_string(id) + ", 'Name " +
                       std::to_string(id) + "', '" + PadOf(id) + "', '" + NotesOf(id) + "')";
            Run(demo, sql);
        }
    }

    void SetUp() override {
        demo = &DemoSession("S1");
        RunSQL(*demo, std::string(kBigColumns) + Attributes() + kSmallCaches);
        RunSQL(*demo, "CREATE INDEX Name ON Big (Name)");
        InsertRows(*demo, 1, kCommitted);
    }

    // Count, sum of IDs and the number of rows whose Pad or Notes is not
    // the one their ID was inserted with, as one text.
    static std::string Summary(TVODLocalDatabaseManager& database) {
        int64_t count = 0, sum = 0, changed = 0;
        for (const auto& row : Query(database, "SELECT ID, Pad, Notes FROM Big")) {
            const int32_t id = std::stoi(row.at(0));
            ++count;
            sum += id;
            changed += row.at(1) != PadOf(id) || row.at(2) != NotesOf(id);
        }
        return std::to_string(count) + " " + std::to_string(sum) + " " + std::to_string(changed);
    }

    static std::string SummaryOf(int64_t count, int64_t sum) {
        return std::to_string(count) + " " + std::to_string(sum) + " 0";
    }

    // What another process sees of Big.
    std::string SummaryInAnotherProcess() {
        std::string seen;
        const int status = RunReportingChild(
            [&](int fd) {
                try {
                    TVODEngineManager engine;
                    TVODLocalExecutionServices execution;
                    TVODLocalSessionManager session(&engine, true, &execution);
                    const std::string text = Summary(ChildDemo(session));
                    for (char c : text) {
                        const int32_t value = static_cast<unsigned char>(c);
                        if (write(fd, &value, sizeof value) != sizeof value)
                            _exit(4);
                    }
                    session.CloseSession();
                    _exit(0);
                } catch (...) {
                    _exit(3);
                }
            },
            [&](pid_t, int32_t value) { seen += static_cast<char>(value); });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return seen;
    }

    // The spill files left in the database's folder.
    std::vector<std::string> SpillFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(DemoPath()))
            if (entry.path().extension() == ".Spill")
                names.push_back(entry.path().filename().string());
        return names;
    }

    TVODLocalDatabaseManager* demo = nullptr;
};

// Plain and enciphered: spilled blocks are enciphered as the table's are.
class LargeTransactionCommitTest : public LargeTransactionTest,
                                   public ::testing::WithParamInterface<bool> {
protected:
    std::string Attributes() const override { return GetParam() ? " ENCRYPTED" : ""; }
};

INSTANTIATE_TEST_SUITE_P(Tables, LargeTransactionCommitTest, ::testing::Bool());

TEST_P(LargeTransactionCommitTest, BringsEveryRowAndOthersSeeOnlyTheLastCommitMeanwhile) {
    const int32_t last = 3000;
    const std::string before = SummaryOf(kCommitted, kCommitted * (kCommitted + 1) / 2);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    demo->StartTransaction({}, -1);
    InsertRows(*demo, kCommitted + 1, last);
    // A statement that fails after changing rows all over the table (its
    // last new key is taken) goes back alone, and so does an INSERT that
    // fails after adding rows.
    InsertRows(*demo, 100000 + last, 100000 + last);
    EXPECT_EQ(ErrorOf([&] {
                  Run(*demo, "UPDATE Big SET ID = ID + 100000 WHERE ID <= " + std::to_string(last));
              }).substr(0, 4),
              "1004");
    std::string failing = "INSERT INTO Big (ID, Name) VALUES ";
    for (int32_t id = last + 1; id < last + kPerStatement; ++id)
        failing += "(" + std::to_string(id) + ", 'x'), ";
    EXPECT_EQ(ErrorOf([&] { Run(*demo, failing + "(5, 'x')"); }).substr(0, 4), "1004");
    // A statement that succeeds after the failures keeps its work.
    Run(*demo, "DELETE FROM Big WHERE ID = " + std::to_string(100000 + last));
    InsertRows(*demo, last + 1, last + 50);
    const int64_t count = last + 50;
    const std::string after = SummaryOf(count, count * (count + 1) / 2);
    EXPECT_EQ(Summary(*demo), after);
    EXPECT_EQ(Summary(other), before);
    EXPECT_EQ(SummaryInAnotherProcess(), before);
    EXPECT_FALSE(SpillFiles().empty());

    demo->Commit(false, false);
    EXPECT_TRUE(SpillFiles().empty());
    EXPECT_EQ(Summary(*demo), after);
    EXPECT_EQ(Summary(other), after);
    EXPECT_EQ(SummaryInAnotherProcess(), after);
    // The name index holds every row too.
    int32_t named = 0;
    for (int32_t id = 1; id <= count; ++id)
        named += "Name " + std::to_string(id) >= "Name 2999";
    EXPECT_EQ(Query(*demo, "SELECT COUNT(*) FROM Big WHERE Name >= 'Name 2999'").at(0).at(0),
              std::to_string(named));
}

TEST_F(LargeTransactionTest, RollbackLeavesTheLastCommit) {
    const std::string before = SummaryOf(kCommitted, kCommitted * (kCommitted + 1) / 2);
    demo->StartTransaction({}, -1);
    InsertRows(*demo, kCommitted + 1, 3000);
    Run(*demo, "UPDATE Big SET Pad = 'changed', Notes = 'changed'");
    Run(*demo, "DELETE FROM Big WHERE ID <= 50");
    EXPECT_EQ(Summary(*demo), "2950 " + std::to_string(3000 * 3001 / 2 - 50 * 51 / 2) + " 2950");
    demo->Rollback();
    EXPECT_TRUE(SpillFiles().empty());
    EXPECT_EQ(Summary(*demo), before);
    EXPECT_EQ(SummaryInAnotherProcess(), before);
    // The table goes on as before.
    InsertRows(*demo, kCommitted + 1, kCommitted + 10);
    EXPECT_EQ(Summary(*demo), SummaryOf(kCommitted + 10, 110 * 111 / 2));
}

// The sweep samples a few kill points; VOD_CRASH_SWEEP_STEP=1 runs all.
TEST_F(LargeTransactionTest, AKilledTransactionLeavesTheLastCommitOrAllOfIt) {
    const int32_t last = 1500;
    const std::string before = SummaryOf(kCommitted, kCommitted * (kCommitted + 1) / 2);
    // The committed rows get another Pad.
    const std::string after = std::to_string(last) + " " + std::to_string(last * (last + 1) / 2) +
                              " " + std::to_string(kCommitted);
    sessions.clear();  // no lock of this process may stay in the files
    const std::string pristine = folder.Path() + "/pristine";
    std::filesystem::copy(DemoPath(), pristine, std::filesystem::copy_options::recursive);
    auto run = [&](int32_t killAt) {
        return enginetest::RunSweepChild([&](int fd) {
            try {
                TVODLocalExecutionServices execution;
                enginetest::TKilledChild child(folder.Path(), killAt, &execution);
                child.Session.ForceBufferFlush = true;
                TVODLocalDatabaseManager& database = child.Database("Demo");
                child.Armed = true;
                database.StartTransaction({}, -1);
                InsertRows(database, kCommitted + 1, last);
                Run(database,
                    "UPDATE Big SET Pad = 'changed' WHERE ID <= " + std::to_string(kCommitted));
                database.Commit(true, false);
                child.Armed = false;
                enginetest::Report(fd, -child.Seen);
                _exit(0);
            } catch (...) {
                _exit(3);
            }
        });
    };
    auto restore = [&] {
        std::filesystem::remove_all(DemoPath());
        std::filesystem::copy(pristine, DemoPath(), std::filesystem::copy_options::recursive);
    };
    auto check = [&] {
        TVODLocalDatabaseManager& database = DemoSession("C", false);
        const std::string found = Summary(database);
        EXPECT_TRUE(found == before || found == after) << found;
        EXPECT_EQ(Query(database, "SELECT COUNT(*) FROM Big WHERE Name >= ''").at(0).at(0),
                  found.substr(0, found.find(' ')));
        sessions.clear();
        return found == after;
    };
    const bool sampled = std::getenv("VOD_CRASH_SWEEP_STEP") == nullptr;
    enginetest::SweepEveryKill("large transaction", run, restore, check,
                               sampled ? 13 : enginetest::SweepStep());
}

}  // namespace large_transaction_test
