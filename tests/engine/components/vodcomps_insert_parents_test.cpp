// Multi-row INSERT statements into a table with a foreign key: the parent
// rows the statement checks are locked only while it runs, whether it
// commits or fails part way, and a trigger of the statement may still
// change the parent rows it names. Inside a transaction the parents stay
// locked until it ends, and outside one until the rows naming them are
// committed, so no other session or process can delete a parent of a row
// not yet committed.

#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/demo_child.h"
#include "tests/engine/session/killed_child.h"

namespace insert_parents_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::QueryRows;

class InsertParentsTest : public DemoComponentsTest {
protected:
    // Session S2's database component on Demo.
    TVODDatabase& Other() {
        if (!other_) {
            NewSession("S2");
            other_ = &NewDatabase("DB2", "Demo", "S2");
        }
        return *other_;
    }

    // S1's database component on Demo with Sites open in a table component
    // of S1 as well, so that the tables stay open between its statements.
    TVODDatabase& DemoWithSitesOpen(int count) {
        TVODDatabase& db = DemoDatabase(count);
        Keep(comptest::OpenDemoTable("Sites"));
        return db;
    }

    // What S2 meets changing companies 1 to 3, which the statements under
    // test name as parents.
    std::string OtherChangesParents() {
        return ErrorOf([&] {
            Other().Execute("UPDATE Companies SET Name = 'changed' WHERE ID IN (1, 2, 3)");
        });
    }

    TVODDatabase* other_ = nullptr;
};

// What the foreign key of Sites says of a company ID that no row has.
std::string NoParent(int id) {
    return "EVODError 1004 The foreign key constraint ForeignKey_1 for the table Sites has been "
           "violated (The foreign key " +
           std::to_string(id) +
           " does not match any existing primary or unique key in the table Companies)";
}

TEST_F(InsertParentsTest, ParentRowsAreFreeOnceTheStatementEnds) {
    TVODDatabase& db = DemoWithSitesOpen(4);
    // Rows naming one parent in turn, then another, then the first again.
    db.Execute(
        "INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c'), "
        "(4, 2, 'd'), (5, 1, 'e'), (6, NULL, 'f')");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites WHERE CompanyID = 1"),
              (std::vector<std::string>{"3"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
    // A statement that fails on its last row inserts nothing and leaves no
    // parent locked; so does one whose first row fails.
    EXPECT_EQ(
        ErrorOf([&] {
            db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (7, 3), (8, 3), (9, 2), (10, 99)");
        }),
        NoParent(99));
    EXPECT_EQ(
        ErrorOf([&] { db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (11, 98), (12, 3)"); }),
        NoParent(98));
    // A row whose value fails after the parent of the row before was found.
    EXPECT_EQ(
        ErrorOf([&] {
            db.Execute(
                "INSERT INTO Sites (ID, CompanyID) VALUES (13, 3), (14, CAST('abc' AS INTEGER))");
        }),
        "EVODError 1011 An error occurred with the value abc (A conversion error occurred "
        "with the value abc)");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), (std::vector<std::string>{"6"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Name = 'changed'"),
              (std::vector<std::string>{"3"}));
}

TEST_F(InsertParentsTest, TriggerChangesTheParentItsRowNamed) {
    TVODDatabase& db = DemoDatabase(2);
    db.Execute("UPDATE Companies SET Status = 0");
    db.Execute(
        "CREATE TRIGGER Count AFTER INSERT ON Sites BEGIN EXECUTE IMMEDIATE 'UPDATE Companies SET "
        "Status = Status + 1 WHERE ID = ' || CAST(NewRow.CompanyID AS VARCHAR(9)); END");
    Keep(comptest::OpenDemoTable("Sites"));
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1), (2, 1), (3, 2), (4, 1)");
    EXPECT_EQ(QueryRows("SELECT ID, Status FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"1|3", "2|1"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
}

TEST_F(InsertParentsTest, ParentsOfUncommittedRowsStayLockedUntilTheTransactionEnds) {
    TVODDatabase& db = DemoDatabase(4);
    db.Execute("DELETE FROM Sites");
    const std::string rowLocked = "EVODError 1005 Cannot lock the row in the table Companies";
    // Only Sites is in the transaction: Companies is opened, checked and
    // closed again by each statement.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        db.StartTransaction(std::vector<std::string>{"Sites"});
        db.Execute("INSERT INTO Sites (ID, CompanyID, Town) VALUES (100, 2, 'x')");
        db.Execute("INSERT INTO Sites (ID, CompanyID, Town) VALUES (101, 3, 'y')");
        EXPECT_EQ(ErrorOf([&] { Other().Execute("DELETE FROM Companies WHERE ID = 2"); }),
                  rowLocked);
        EXPECT_EQ(ErrorOf([&] { Other().Execute("DELETE FROM Companies WHERE ID = 3"); }),
                  rowLocked);
        if (commit)
            db.Commit();
        else
            db.Rollback();
        EXPECT_EQ(OtherChangesParents(), "no error");
        EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites s WHERE NOT EXISTS (SELECT * FROM "
                            "Companies c WHERE c.ID = s.CompanyID)"),
                  (std::vector<std::string>{"0"}));
    }
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), (std::vector<std::string>{"2"}));
}

// With both tables in the transaction, its lock on Companies keeps every
// parent found from other sessions: rows naming the parent of the row
// before skip its lookup, yet a row naming a parent that is missing, or
// that the session itself deleted in an earlier statement, fails its
// statement alone.
TEST_F(InsertParentsTest, ParentsOfATransactionHoldingBothTablesStayItsOwn) {
    TVODDatabase& db = DemoDatabase(4);
    db.Execute("DELETE FROM Sites");
    db.StartTransaction(std::vector<std::string>{});
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1), (2, 1), (3, 2), (4, 2), (5, 1)");
    EXPECT_EQ(ErrorOf([&] {
                  db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (6, 3), (7, 3), (8, 99)");
              }),
              NoParent(99));
    db.Execute("DELETE FROM Companies WHERE ID = 3");
    EXPECT_EQ(
        ErrorOf([&] { db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (9, 4), (10, 3)"); }),
        NoParent(3));
    db.Commit();
    EXPECT_EQ(QueryRows("SELECT CompanyID, COUNT(*) FROM Sites GROUP BY CompanyID"),
              (std::vector<std::string>{"1|3", "2|2"}));
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
}

// A writer in another process that stops in its commit, once every row is
// checked and before any is saved: at the first range lock it takes (the
// child table's write lock; the locks before it are one-byte slot and row
// locks). There it reports 1 and waits for the go-ahead; at its end it
// reports 2 when its change went through.
struct TStoppedWriter {
    std::string Name;
    // The change of Sites, made in the child process's Demo.
    std::function<void(TVODLocalDatabaseManager& demo)> Change;
};

void InsertThroughCursor(TVODLocalDatabaseManager& demo) {
    std::unique_ptr<TVODCursor> cursor(demo.OpenTable("", "Sites", false, false));
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->InitializeRow(*row);
    row->RowValues->GetValue(cursor->Columns().FindByName("ID", true)->Position())->SetAsInteger(3);
    row->RowValues->GetValue(cursor->Columns().FindByName("CompanyID", true)->Position())
        ->SetAsInteger(2);
    cursor->InsertRow(*row);
}

bool IsRangeLock(const std::string& record) {
    return record.rfind("lock ", 0) == 0 && record.substr(record.rfind(' ')) != " 1";
}

TEST_F(InsertParentsTest, ParentsStayLockedUntilAnotherProcessCommitsTheRowsNamingThem) {
    TVODDatabase& db = DemoDatabase(0);
    // One attempt at a locked row: the refusal comes at once.
    Manager(*sessions.front()).RecordLockRetryCount = 0;
    const std::string rowLocked = "EVODError 1005 Cannot lock the row in the table Companies";
    const std::vector<TStoppedWriter> writers = {
        {"INSERT statement",
         [](TVODLocalDatabaseManager& demo) {
             demo.ExecuteSQL("INSERT INTO Sites (ID, CompanyID) VALUES (2, 3), (3, 2)");
         }},
        {"UPDATE statement",
         [](TVODLocalDatabaseManager& demo) {
             demo.ExecuteSQL("UPDATE Sites SET CompanyID = 2 WHERE ID = 1");
         }},
        {"row inserted through a cursor", InsertThroughCursor},
    };
    const std::vector<std::string> parentChanges = {"DELETE FROM Companies WHERE ID = 2",
                                                    "UPDATE Companies SET ID = 20 WHERE ID = 2"};
    for (const TStoppedWriter& writer : writers) {
        SCOPED_TRACE(writer.Name);
        db.Execute("DELETE FROM Sites");
        db.Execute("DELETE FROM Companies");
        db.Execute("INSERT INTO Companies (ID) VALUES (1), (2), (3)");
        db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1)");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<std::string> refusals;
        bool changed = false;
        const int status = RunReportingChild(
            [&](int fd) {
                close(go[1]);
                comptest::RunOnDemoInChild(folder.Path(), 0, [&](enginetest::TKilledChild& child) {
                    TVODLocalDatabaseManager& demo = child.Database("Demo");
                    bool stopped = false;
                    child.Watch = [&](const std::string& record) {
                        if (stopped || !IsRangeLock(record))
                            return;
                        stopped = true;
                        enginetest::Report(fd, 1);
                        char ahead = 0;
                        if (read(go[0], &ahead, 1) != 1)
                            _exit(4);
                    };
                    child.Armed = true;
                    writer.Change(demo);
                    child.Armed = false;
                    enginetest::Report(fd, 2);
                });
            },
            [&](pid_t, int32_t value) {
                if (value == 1) {
                    for (const std::string& sql : parentChanges)
                        refusals.push_back(ErrorOf([&] { db.Execute(sql); }));
                    const char ahead = 1;
                    EXPECT_EQ(write(go[1], &ahead, 1), 1);
                }
                changed = changed || value == 2;
            });
        close(go[0]);
        close(go[1]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the writer ended with " << status;
        EXPECT_TRUE(changed);
        EXPECT_EQ(refusals, (std::vector<std::string>{rowLocked, rowLocked}))
            << "the writer never stopped in its commit";
        EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites s WHERE NOT EXISTS (SELECT * FROM "
                            "Companies c WHERE c.ID = s.CompanyID)"),
                  (std::vector<std::string>{"0"}));
        EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites WHERE CompanyID = 2"),
                  (std::vector<std::string>{"1"}));
    }
}

// The parents one statement checks are looked up under one read lock of
// Companies whose byte stays taken from one check to the next; the
// statement's end gives it back. Another writer, in this process or
// another, then changes parents at once (its commit would otherwise wait
// for the byte), and the next statement sees what it committed.
TEST_F(InsertParentsTest, ParentsChangedElsewhereBetweenStatementsAreSeenByTheNext) {
    TVODDatabase& db = DemoWithSitesOpen(6);
    db.Execute("DELETE FROM Sites");
    for (bool forked : {true, false}) {
        SCOPED_TRACE(forked ? "forked process" : "second session");
        const std::string base = forked ? "10" : "20";
        const int gone = forked ? 2 : 4;
        const int moved = forked ? 3 : 5;
        db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (" + base + "1, 1), (" + base +
                   "2, 6), (" + base + "3, " + std::to_string(gone) + ")");
        RunAsOtherWriter(forked, "DELETE FROM Sites WHERE CompanyID = " + std::to_string(gone));
        RunAsOtherWriter(forked, "DELETE FROM Companies WHERE ID = " + std::to_string(gone));
        RunAsOtherWriter(forked, "UPDATE Companies SET ID = " + std::to_string(moved * 10) +
                                     " WHERE ID = " + std::to_string(moved));
        EXPECT_EQ(ErrorOf([&] {
                      db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (" + base + "4, 1), (" +
                                 base + "5, " + std::to_string(gone) + ")");
                  }),
                  NoParent(gone));
        EXPECT_EQ(ErrorOf([&] {
                      db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (" + base + "6, " +
                                 std::to_string(moved) + ")");
                  }),
                  NoParent(moved));
        db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (" + base + "7, " +
                   std::to_string(moved * 10) + "), (" + base + "8, 1)");
    }
    EXPECT_EQ(QueryRows("SELECT CompanyID, COUNT(*) FROM Sites GROUP BY CompanyID"),
              (std::vector<std::string>{"1|4", "6|2", "30|1", "50|1"}));
}

// A 1-byte lock far past the lock file's ranges: a row lock in a table file.
bool IsRowLock(const std::string& record) {
    if (record.rfind("lock ", 0) != 0 || record.substr(record.rfind(' ')) != " 1")
        return false;
    return std::stoll(record.substr(5, record.rfind(' ') - 5)) >= 1000000000LL;
}

// Outcomes of the inserting statement, as its process reports them.
constexpr int32_t kInserted = 11;
constexpr int32_t kParentLocked = 12;
constexpr int32_t kParentMissing = 13;
constexpr int32_t kOtherError = 14;

// A statement of another process stops in its second parent check, with
// the parent table's read lock held; this process then starts deleting the
// third parent in a third process. The delete locks that row, and its
// commit waits for the read lock. The statement fails, finding the third
// parent locked (the read byte stayed taken since the pause) or, where the
// pause outlasted how long one byte may stay taken, already deleted; the
// delete commits. No row ever names a deleted parent.
TEST_F(InsertParentsTest, ADeleteOfAParentNotYetCheckedCommitsAfterTheStatement) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute("DELETE FROM Sites");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    int32_t outcome = 0;
    bool deleted = false;
    int deleterStatus = -1;
    const int status = RunReportingChild(
        [&](int fd) {
            close(go[1]);
            comptest::RunOnDemoInChild(folder.Path(), 0, [&](enginetest::TKilledChild& child) {
                // One attempt at a locked row: the refusal comes at once.
                child.Session.RecordLockRetryCount = 0;
                TVODLocalDatabaseManager& demo = child.Database("Demo");
                int32_t rowLocks = 0;
                child.Watch = [&](const std::string& record) {
                    if (!IsRowLock(record) || ++rowLocks != 2)
                        return;
                    enginetest::Report(fd, 1);
                    char ahead = 0;
                    if (read(go[0], &ahead, 1) != 1)
                        _exit(4);
                };
                int32_t result = kInserted;
                child.Armed = true;
                try {
                    demo.ExecuteSQL(
                        "INSERT INTO Sites (ID, CompanyID) VALUES (1, 1), (2, 2), (3, 3)");
                } catch (const EVODException& e) {
                    result = e.ErrorCode() == voderr::RowLock      ? kParentLocked
                             : e.ErrorCode() == voderr::Constraint ? kParentMissing
                                                                   : kOtherError;
                }
                child.Armed = false;
                enginetest::Report(fd, result);
            });
        },
        [&](pid_t, int32_t value) {
            if (value != 1) {
                outcome = value;
                return;
            }
            // The deleter goes on from its first commit lock attempt: the
            // statement may go on once the delete waits to commit.
            deleterStatus = RunReportingChild(
                [&](int fd) {
                    close(go[0]);
                    comptest::RunOnDemoInChild(
                        folder.Path(), 0, [&](enginetest::TKilledChild& child) {
                            TVODLocalDatabaseManager& demo = child.Database("Demo");
                            bool told = false;
                            child.Watch = [&](const std::string& record) {
                                if (told || !IsRangeLock(record))
                                    return;
                                told = true;
                                enginetest::Report(fd, 1);
                            };
                            child.Armed = true;
                            demo.ExecuteSQL("DELETE FROM Companies WHERE ID = 3");
                            child.Armed = false;
                            enginetest::Report(fd, 2);
                        });
                },
                [&](pid_t, int32_t reported) {
                    if (reported == 1) {
                        const char ahead = 1;
                        EXPECT_EQ(write(go[1], &ahead, 1), 1);
                    }
                    deleted = deleted || reported == 2;
                });
        });
    close(go[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the insert ended with " << status;
    ASSERT_TRUE(WIFEXITED(deleterStatus) && WEXITSTATUS(deleterStatus) == 0)
        << "the delete ended with " << deleterStatus;
    EXPECT_TRUE(outcome == kParentLocked || outcome == kParentMissing) << outcome;
    EXPECT_TRUE(deleted);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(QueryRows("SELECT ID FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"1", "2"}));
}

}  // namespace insert_parents_test
