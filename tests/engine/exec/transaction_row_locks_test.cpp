// The rows a transaction writes stay locked, against another session and
// another process, until it ends, however the locks are kept: rows taken
// in runs, a row released alone out of a run, a lock refused in the middle
// of a run and a failing statement inside the transaction each leave
// exactly the rows locked that they did one at a time.

#include <unistd.h>

#include <map>

#include "engine/exec/vodlocalcursor.h"
#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace transaction_row_locks_test {

using enginetest::ErrorOf;
using querytest::QueryFixture;

constexpr int32_t kCompanies = 40;
constexpr int32_t kLocked = 1005;

// Tries to lock, then unlocks, the row of each company (row n holds ID n)
// through a cursor of database: 0 where it could, else the error code.
std::map<int32_t, int32_t> TryRowLocks(TVODLocalDatabaseManager& database,
                                       const std::vector<int32_t>& ids) {
    std::map<int32_t, int32_t> codes;
    std::unique_ptr<TVODCursor> cursor(database.OpenTableCursor("", "Companies", false));
    for (int32_t id : ids) {
        try {
            cursor->SetToRowID(id);
            std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
            cursor->GetCurrentRow(*row, false);
            cursor->LockRow(*row);
            cursor->UnlockRow(*row);
            codes[id] = 0;
        } catch (const EVODException& e) {
            codes[id] = e.ErrorCode();
        }
    }
    return codes;
}

class TransactionRowLocksTest : public QueryFixture {
protected:
    void SetUp() override {
        demo = &DemoSession("S1");
        AddCompanies(*demo, kCompanies);
        other = &DemoSession("S2", false);
        demo->Session().RecordLockRetryCount = 0;
        other->Session().RecordLockRetryCount = 0;
    }

    // TryRowLocks in a forked process of its own.
    std::map<int32_t, int32_t> TryRowLocksInAnotherProcess(const std::vector<int32_t>& ids) {
        std::vector<int32_t> reports;
        const int status = RunReportingChild(
            [&](int fd) {
                try {
                    TVODLocalExecutionServices execution;
                    enginetest::TKilledChild child(folder.Path(), 0, &execution);
                    child.Session.RecordLockRetryCount = 0;
                    for (auto [id, code] : TryRowLocks(child.Database("Demo"), ids))
                        enginetest::Report(fd, code);
                    _exit(0);
                } catch (...) {
                    _exit(3);
                }
            },
            [&](pid_t, int32_t value) { reports.push_back(value); });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::map<int32_t, int32_t> codes;
        for (size_t i = 0; i < ids.size() && i < reports.size(); ++i)
            codes[ids[i]] = reports[i];
        return codes;
    }

    // The ids of the probe whose rows another session and another process
    // both find locked; a disagreement between the two fails the test.
    std::vector<int32_t> LockedElsewhere(const std::vector<int32_t>& ids) {
        std::map<int32_t, int32_t> session = TryRowLocks(*other, ids);
        std::map<int32_t, int32_t> process = TryRowLocksInAnotherProcess(ids);
        EXPECT_EQ(session, process);
        std::vector<int32_t> locked;
        for (auto [id, code] : session) {
            EXPECT_TRUE(code == 0 || code == kLocked) << id << ": " << code;
            if (code == kLocked)
                locked.push_back(id);
        }
        return locked;
    }

    TVODLocalDatabaseManager* demo = nullptr;
    TVODLocalDatabaseManager* other = nullptr;
};

const std::vector<int32_t> kProbe = {8, 9, 10, 11, 13, 15, 16, 17, 19, 20, 21, 22, 30};

// Ended by a commit (true) or a rollback.
class TransactionEndTest : public TransactionRowLocksTest,
                           public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Ends, TransactionEndTest, ::testing::Bool());

TEST_P(TransactionEndTest, WrittenRowsStayLockedUntilTheTransactionEnds) {
    const bool commit = GetParam();
    {
        demo->StartTransaction({}, -1);
        // Rows 9..16 in three statements, one run; 20 apart; and new rows
        // appended past every row the others see.
        Run(*demo, "UPDATE Companies SET Status = 9 WHERE ID BETWEEN 11 AND 15");
        Run(*demo, "DELETE FROM Companies WHERE ID = 16");
        Run(*demo, "UPDATE Companies SET Amount = 5 WHERE ID IN (9, 10, 20)");
        AddCompanies(*demo, 30, 1000);
        EXPECT_EQ(LockedElsewhere(kProbe), (std::vector<int32_t>{9, 10, 11, 13, 15, 16, 20}));

        // A failing statement inside the transaction is taken back alone.
        // The rows written before it keep their locks, and the row it had
        // locked for the transaction stays locked with them until the end.
        EXPECT_EQ(
            ErrorOf([&] { Run(*demo, "UPDATE Companies SET ID = 21 WHERE ID = 22"); }).substr(0, 4),
            "1004");
        EXPECT_EQ(LockedElsewhere(kProbe), (std::vector<int32_t>{9, 10, 11, 13, 15, 16, 20, 22}));
        if (commit)
            demo->Commit(false, false);
        else
            demo->Rollback();
        EXPECT_EQ(LockedElsewhere(kProbe), std::vector<int32_t>{});
        EXPECT_EQ(Query(*other, "SELECT COUNT(*) FROM Companies").at(0).at(0),
                  commit ? "69" : "40");
    }
}

// A cursor's own lock inside a transaction: released alone, out of the
// middle of the rows the transaction holds, it frees that row only; on a
// row the transaction wrote it leaves the transaction's lock in place.
TEST_F(TransactionRowLocksTest, ACursorLockReleasedAloneLeavesTheTransactionsRows) {
    demo->StartTransaction({}, -1);
    Run(*demo, "UPDATE Companies SET Status = 9 WHERE ID BETWEEN 11 AND 15");
    std::unique_ptr<TVODCursor> cursor(demo->OpenTableCursor("", "Companies", false));
    auto rowOf = [&](int32_t id) {
        cursor->SetToRowID(id);
        std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
        cursor->GetCurrentRow(*row, false);
        return row;
    };
    std::unique_ptr<TVODCursorRow> sixteen = rowOf(16), thirteen = rowOf(13);
    cursor->LockRow(*sixteen);
    cursor->LockRow(*thirteen);
    Run(*demo, "UPDATE Companies SET Status = 9 WHERE ID = 17");
    const std::vector<int32_t> probe = {10, 11, 13, 15, 16, 17, 18};
    EXPECT_EQ(LockedElsewhere(probe), (std::vector<int32_t>{11, 13, 15, 16, 17}));

    cursor->UnlockRow(*sixteen);
    cursor->UnlockRow(*thirteen);
    EXPECT_EQ(LockedElsewhere(probe), (std::vector<int32_t>{11, 13, 15, 17}));
    cursor.reset();
    demo->Commit(false, false);
    EXPECT_EQ(LockedElsewhere(probe), std::vector<int32_t>{});
}

// A cursor freed inside a transaction with its own row locks still held
// gives them up with it, while a row the transaction wrote stays locked
// until the end. The table manager's own pass at the free keeps a
// transaction's locks, so the cursor's list is what frees the others.
TEST_F(TransactionRowLocksTest, ACursorFreedInsideATransactionGivesUpItsOwnRowLocks) {
    demo->StartTransaction({}, -1);
    Run(*demo, "UPDATE Companies SET Status = 9 WHERE ID = 13");
    std::unique_ptr<TVODCursor> cursor(demo->OpenTableCursor("", "Companies", false));
    for (int32_t id : {13, 16, 18}) {
        cursor->SetToRowID(id);
        std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
        cursor->GetCurrentRow(*row, false);
        cursor->LockRow(*row);
    }
    const std::vector<int32_t> probe = {12, 13, 16, 18};
    EXPECT_EQ(LockedElsewhere(probe), (std::vector<int32_t>{13, 16, 18}));
    cursor.reset();
    EXPECT_EQ(LockedElsewhere(probe), std::vector<int32_t>{13});
    demo->Commit(false, false);
    EXPECT_EQ(LockedElsewhere(probe), std::vector<int32_t>{});
}

// The parent rows a statement's foreign keys looked up are held while it
// runs, and a statement of its own frees them all when it ends, runs of
// adjacent rows and single rows alike.
TEST_F(TransactionRowLocksTest, ParentRowsOfAStatementAreFreedWhenItEnds) {
    // Companies stays open in the session, so its file (and any lock left
    // on it) outlives the statement.
    std::unique_ptr<TVODCursor> open(demo->OpenTableCursor("", "Companies", false));
    Run(*demo,
        "INSERT INTO Sites (ID, CompanyID) VALUES (1, 3), (2, 4), (3, 5), (4, 5), (5, 6), "
        "(6, 7), (7, 8), (8, 20)");
    EXPECT_EQ(LockedElsewhere({2, 3, 5, 8, 9, 20}), std::vector<int32_t>{});
}

}  // namespace transaction_row_locks_test
