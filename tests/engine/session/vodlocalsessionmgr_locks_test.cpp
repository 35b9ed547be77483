// What a session shows of itself: the log as LogEvents, its temporary
// tables, the locks it holds and the buffer statistics of its open tables.

#include "engine/catalog/vodconfig_root.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Session state is read here in two ways: as rows of system tables, and from the Locks and
// Statistics lists, which the session fills when asked to collect them.
class SessionStateTest : public DemoFixture {
protected:
    static std::vector<TSystemTableRow> ConfigRows(TVODLocalSessionManager& session,
                                                   const std::string& table) {
        return SystemTableRows(*session.ConfigurationDatabaseManager(), "", table);
    }

    // Keeps the order of the rows, so comparing the result checks the order too.
    static std::vector<std::string> Names(const std::vector<TSystemTableRow>& rows) {
        std::vector<std::string> names;
        for (const TSystemTableRow& row : rows)
            names.push_back(row.at("Name"));
        return names;
    }

    // Opens a session of the scratch folder and fails to log in to it.
    void FailLogin(const std::string& user) {
        // The new session is pointed at the configuration in the scratch folder, so its failed
        // login lands in the log that the fixture's own session reads.
        TVODLocalSessionManager& other = NewSession();
        other.Settings->SetConfigMemory(false);
        other.Settings->SetConfigPath(folder.Path());
        other.OpenSession("HOST:42", "Guesser", "Guessing");
        // The error text starts with its number and a space, hence the four characters.
        EXPECT_EQ(ErrorOf([&] { other.Login(user, "wrong"); }).substr(0, 4), "501 ");
    }
};

TEST_F(SessionStateTest, LogEventsShowEveryRecordToAdministratorsOnly) {
    FailLogin("Administrator");
    // Records come oldest first: the failure just caused is the last row, and an information
    // record is the first.
    std::vector<TSystemTableRow> rows = ConfigRows(*session, "LogEvents");
    ASSERT_FALSE(rows.empty());
    TSystemTableRow failure = rows.back();
    EXPECT_EQ(failure["Category"], "Error");
    EXPECT_EQ(failure["Function"], "Login to Session");
    EXPECT_EQ(failure["ErrorCode"], "501");
    EXPECT_EQ(failure["Description"], "Login failed (The user name or password is incorrect)");
    EXPECT_EQ(failure["Version"], "2.13");
    EXPECT_EQ(failure["Build"], "3");
    EXPECT_EQ(failure["ProductType"], "RADARA");
    EXPECT_EQ(failure["SessionName"], "Guesser");
    EXPECT_EQ(rows.front()["Category"], "Information");
    // A record without an error has no ErrorCode entry at all, rather than a zero.
    EXPECT_EQ(rows.front().count("ErrorCode"), 0u);

    RunConfigSQL(*session, "CREATE USER Bob PASSWORD 'b1'");
    TVODLocalSessionManager& bob = DiskSession("S3", "Bob", "b1");
    // Never a row for anyone else, however the table is reached.
    EXPECT_TRUE(ConfigRows(bob, "LogEvents").empty());
}

TEST_F(SessionStateTest, TemporaryTablesAreTheSessionsOwn) {
    RunSQL(*demo, "CREATE TEMPORARY TABLE T (A INTEGER)");
    EXPECT_EQ(Names(SystemTableRows(*demo, "Information", "TemporaryTables")),
              std::vector<std::string>{"T"});
    // The second session opens the same database while T still exists, so an empty list shows that
    // T is hidden from it, not that it was dropped.
    TVODLocalDatabaseManager& other = OpenDatabase(SecondSession(), "Demo");
    EXPECT_TRUE(SystemTableRows(other, "Information", "TemporaryTables").empty());
    RunSQL(*demo, "DROP TABLE T");
    EXPECT_TRUE(SystemTableRows(*demo, "Information", "TemporaryTables").empty());
}

TEST_F(SessionStateTest, LocksAndStatisticsOfTheOpenTables) {
    Seed(3);
    TVODBaseTable& companies = Table(*demo, "Companies");
    // The cast to a reference throws if the manager is of another type, which ends the test here.
    auto& manager =
        dynamic_cast<TVODTableManager&>(demo->GetTableManagers().OpenManager(companies, 1));
    // Row 2 is locked and row 1 only read. The lock list must later show the first and not the
    // second, and the read also gives the row buffer a lookup to count.
    ASSERT_TRUE(manager.TryLockRow(this, 2, false));
    ASSERT_NE(manager.ReadRow(1, false), nullptr);

    session->CollectLocks();
    // All five fields must match one lock. Database and table locks carry row number 0, and the
    // database lock has the database's own name as its object.
    auto holds = [&](const std::string& object, const std::string& type, int32_t lockType,
                     int32_t rowNo) {
        for (const TVODLock& lock : session->Locks)
            if (lock.DatabaseName == "Demo" && lock.ObjectName == object &&
                lock.ObjectType == type && lock.LockType == lockType && lock.RowNo == rowNo)
                return true;
        return false;
    };
    EXPECT_TRUE(holds("Demo", "Database", vodlocktype::Shared, 0));
    EXPECT_TRUE(holds("Companies", "Table", vodlocktype::Shared, 0));
    EXPECT_TRUE(holds("Companies", "Row", vodlocktype::Row, 2));
    EXPECT_FALSE(holds("Companies", "Row", vodlocktype::Row, 1));
    session->ClearLocks();
    EXPECT_TRUE(session->Locks.empty());

    session->CollectStatistics();
    std::vector<std::string> kinds;
    for (const TVODStatistics& entry : session->Statistics)
        if (entry.TableName == "Companies") {
            kinds.push_back(entry.BufferMgr);
            EXPECT_GE(entry.MaxBufferSize, entry.CurrentBufferSize);
            // The ratio is held in ten-thousandths, so 10000 is a full 1.00. Two decimals leave
            // multiples of 100: 7500 passes, 7512 would not.
            EXPECT_EQ(entry.HitRatio % 100, 0) << "two decimals";
            EXPECT_LE(entry.HitRatio, 10000);
        }
    // One entry for each kind of buffer, in this order.
    EXPECT_EQ(kinds, (std::vector<std::string>{"Row", "Index", "BLOB"}));
    int64_t rowLookups = 0;
    for (const TVODStatistics& entry : session->Statistics)
        if (entry.TableName == "Companies" && entry.BufferMgr == "Row")
            rowLookups = entry.Hits + entry.Misses;
    // Also fails if no Row entry was found, since the sum then stays 0.
    EXPECT_GT(rowLookups, 0);

    RunConfigSQL(*session, "RESET SERVER SESSION STATISTICS 0");
    // Collected again, because the list still has to be filled with the counters as they are after
    // the reset.
    session->CollectStatistics();
    // Covers the entries of all open tables, not just Companies.
    for (const TVODStatistics& entry : session->Statistics)
        EXPECT_EQ(entry.Hits + entry.Misses + entry.Reads + entry.BytesRead + entry.Writes +
                      entry.BytesWritten,
                  0)
            << entry.TableName << " " << entry.BufferMgr;
    // The table stays open until the last statistics are read, as the figures come from its
    // buffers.
    manager.Close(false, true);

    // The server-session statements change nothing and log nothing here.
    const size_t logged = LogEvents(*session).size();
    RunConfigSQL(*session, "DISCONNECT SERVER SESSION 5");
    RunConfigSQL(*session, "REMOVE SERVER SESSION 5");
    EXPECT_EQ(LogEvents(*session).size(), logged);
    // DISCONNECT must not have logged out the session that ran it.
    EXPECT_TRUE(session->IsLoggedIn());
}

}  // namespace
}  // namespace enginetest
