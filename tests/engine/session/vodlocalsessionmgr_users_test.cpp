// The session's security statements through SQL on real files: users,
// roles, role grants, privileges on databases, the slowed logins, and what
// each leaves in the configuration file and the log.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_users.h"
#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

// Runs security statements as SQL through sessions opened on real files, then looks at their
// effect from several sides: the system tables, the bytes of the configuration file and the log,
// and what a second session sees or may do. Refusals are checked by taking the configuration
// file's bytes first and comparing them afterwards, so the snapshot has to follow the last change
// that succeeded. The tests on slowed logins derive from the same fixture, shorten the engine's
// delays and compare the throttle's figures with measured time.
class UserStatementTest : public EngineFixture {
protected:
    std::string ConfigFile() const { return folder.File("VODConfig.VODCfg"); }
    std::string LogFile() const { return folder.File("VODConfig.VODLog"); }

    // Asks the session's configuration database anew on each call and hands the rows back by
    // value. Rows fetched earlier do not follow later statements, so a test must call it again
    // after a change.
    static std::vector<TSystemTableRow> ConfigRows(TVODLocalSessionManager& session,
                                                   const std::string& table) {
        return SystemTableRows(*session.ConfigurationDatabaseManager(), "", table);
    }

    // The rows of table whose column equals value.
    static std::vector<TSystemTableRow> RowsWhere(const std::vector<TSystemTableRow>& rows,
                                                  const std::string& column,
                                                  const std::string& value) {
        std::vector<TSystemTableRow> found;
        // A row may lack a column altogether, as the Users row lacks Password, so count comes
        // first; at on a missing column would throw.
        for (const TSystemTableRow& row : rows)
            if (row.count(column) && row.at(column) == value)
                found.push_back(row);
        return found;
    }

    // Dereferences the result without a null check, so the user has to exist. Tests that expect a
    // user to be gone call FindByName with false instead and compare with nullptr.
    static TVODUser& User(TVODLocalSessionManager& session, const std::string& name) {
        return *static_cast<TVODUser*>(session.Config()->Users().FindByName(name, true));
    }

    static bool FileHolds(const std::string& path, const std::string& text) {
        // Compares raw bytes, so the text is found only where it is stored as it stands, one byte
        // per character. An empty text would match any file that is not empty.
        const std::vector<uint8_t> bytes = ReadBytes(path);
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    }
};

TEST_F(UserStatementTest, CreateUserGrantsPublicAndTheUserLogsIn) {
    TVODLocalSessionManager& a = DiskSession();
    std::vector<std::string> messages;
    // The callback holds messages by reference, so the list can be cleared below and from then on
    // shows only what the later statements send.
    a.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'sekrit99' DESCRIPTION 'Bob the builder'");
    EXPECT_EQ(messages, (std::vector<std::string>{"Creating the user Bob...",
                                                  "The user Bob was created successfully"}));

    std::vector<TSystemTableRow> bob = RowsWhere(ConfigRows(a, "Users"), "Name", "Bob");
    ASSERT_EQ(bob.size(), 1u);
    // The column is missing from the row, not merely blank, and CreateSQL shows a fixed
    // placeholder where the password would stand.
    EXPECT_EQ(bob[0].count("Password"), 0u);
    EXPECT_EQ(bob[0]["CreateSQL"],
              "CREATE USER \"Bob\"\r\nPASSWORD '<Password>'\r\nDESCRIPTION 'Bob the builder'");
    // No GRANT has run, so this one row comes from CREATE USER itself, with the creating user as
    // the one who granted it.
    std::vector<TSystemTableRow> roles = RowsWhere(ConfigRows(a, "UserRoles"), "GrantedTo", "Bob");
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0]["Name"], "Public");
    EXPECT_EQ(roles[0]["GrantedBy"], "Administrator");

    TVODLocalSessionManager& b = DiskSession("S2", "Bob", "sekrit99");
    EXPECT_EQ(b.GetCurrentUserName(), "Bob");

    // Refusals: the configuration file stays as it was, each logged once
    // under the statement's code, and the password is nowhere.
    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    // Five refusals follow: the duplicate Bob, Blank twice (once for the code, once for the text),
    // the name of 41 letters, and Eve. Adding or removing a refused statement here means changing
    // the 5 below as well.
    const size_t logged = LogEvents(a).size();
    messages.clear();
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(a, "CREATE USER Bob PASSWORD 'other77'"); }),
              "400 The user Bob already exists in the configuration VODConfig");
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(a, "CREATE USER Blank PASSWORD ''"); }).substr(0, 4),
              "100 ");
    EXPECT_NE(ErrorOf([&] {
                  RunConfigSQL(a, "CREATE USER Blank PASSWORD ''");
              }).find("The user password cannot be blank"),
              std::string::npos);
    EXPECT_EQ(ErrorOf([&] {
                  RunConfigSQL(a, "CREATE USER " + std::string(41, 'N') + " PASSWORD 'x1'");
              }).substr(0, 4),
              "406 ");
    // This one runs in Bob's session, yet its event is counted among those read through a, so both
    // sessions must write to the same log.
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(b, "CREATE USER Eve PASSWORD 'eve12345'"); }),
              "502 Administrator privileges are required to perform this operation "
              "(CREATE USER Eve)");
    EXPECT_EQ(ReadBytes(ConfigFile()), before);
    std::vector<TVODLogEvent> events = LogEvents(a);
    ASSERT_EQ(events.size(), logged + 5);
    for (size_t i = logged; i < events.size(); ++i)
        EXPECT_EQ(events[i].Function, 60) << i;
    EXPECT_EQ(a.Config()->Users().FindByName("Blank", false), nullptr);
    // One password was accepted and two stood in refused statements; none may appear in either
    // file or in any column of LogEvents. The words are long enough that a chance match in binary
    // data is unlikely, which would not hold for one like 'x1'.
    for (const char* password : {"sekrit99", "other77", "eve12345"}) {
        EXPECT_FALSE(FileHolds(LogFile(), password)) << password;
        EXPECT_FALSE(FileHolds(ConfigFile(), password)) << password;
        for (const TSystemTableRow& row : ConfigRows(a, "LogEvents"))
            for (const auto& [column, value] : row)
                EXPECT_EQ(value.find(password), std::string::npos) << column;
    }
    for (const std::string& message : messages)
        EXPECT_EQ(message.find("other77"), std::string::npos) << message;
}

// Carl is created before Bob is dropped, so that a slot above Bob's is in use. If Bob had slot 3
// and Carl slot 4, Dan must get 3 again and not 5.
TEST_F(UserStatementTest, ADroppedUsersLockSlotIsTakenAgain) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'b1'");
    RunConfigSQL(a, "CREATE USER Carl PASSWORD 'c1'");
    // The number is copied out now, because once Bob is dropped there is no user left to ask for
    // it.
    const int32_t bobSlot = User(a, "Bob").LockSlot();
    EXPECT_NE(User(a, "Carl").LockSlot(), bobSlot);
    RunConfigSQL(a, "DROP USER Bob");
    EXPECT_EQ(a.Config()->Users().FindByName("Bob", false), nullptr);
    RunConfigSQL(a, "CREATE USER Dan PASSWORD 'd1'");
    EXPECT_EQ(User(a, "Dan").LockSlot(), bobSlot);
}

// Follows one password through its change: Bob alters it himself without administrator rights, is
// shielded from others while logged in, and after logging out gets in with the new password only.
TEST_F(UserStatementTest, AlterUserOwnPasswordOthersNeedAdministratorRights) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'sekrit99'");
    TVODLocalSessionManager& b = DiskSession("S2", "Bob", "sekrit99");
    RunConfigSQL(b, "ALTER USER Bob PASSWORD 'q2'");
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(b, "ALTER USER Administrator PASSWORD 'x'"); }),
              "502 Administrator privileges are required to perform this operation "
              "(ALTER USER Administrator)");
    EXPECT_EQ(LogEvents(b).back().Function, 61);

    // While Bob is logged in, nobody else may change him.
    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    for (const char* sql :
         {"ALTER USER Bob PASSWORD 'z9'", "RENAME USER Bob TO Robert", "DROP USER Bob"})
        EXPECT_EQ(ErrorOf([&] { RunConfigSQL(a, sql); }).substr(0, 4), "300 ") << sql;
    EXPECT_EQ(ReadBytes(ConfigFile()), before);
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(a, "ALTER USER System PASSWORD 'x'"); }).substr(0, 4),
              "200 ");

    b.Logout();
    // The old password must fail first; a login with 'q2' alone would not show that 'sekrit99' had
    // stopped working. The failed attempt leaves b open, and the next Login runs on the same
    // session.
    EXPECT_EQ(ErrorOf([&] { b.Login("Bob", "sekrit99"); }),
              "501 Login failed (The user name or password is incorrect)");
    b.Login("Bob", "q2");
    EXPECT_EQ(b.GetCurrentUserName(), "Bob");
}

TEST_F(UserStatementTest, ATableReadBeforeAChangeShowsTheChange) {
    TVODLocalSessionManager& a = DiskSession();
    // This first read matters although it finds nothing: it makes the session go through Users
    // before the change, so rows kept from then would show up as a wrong count below.
    EXPECT_TRUE(RowsWhere(ConfigRows(a, "Users"), "Name", "Bob").empty());
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'b1'");
    EXPECT_EQ(RowsWhere(ConfigRows(a, "Users"), "Name", "Bob").size(), 1u);
    RunConfigSQL(a, "DROP USER Bob");
    EXPECT_TRUE(RowsWhere(ConfigRows(a, "Users"), "Name", "Bob").empty());
}

TEST_F(UserStatementTest, RolesAndDatabasePrivileges) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'b1'");
    RunConfigSQL(a, "CREATE ROLE R DESCRIPTION 'Readers'");
    std::vector<std::string> messages;
    a.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    // Granting a role the user already holds is no error. The second run sends the same two
    // messages, four in all, but UserRoles still has a single row for R.
    RunConfigSQL(a, "GRANT R TO Bob");
    RunConfigSQL(a, "GRANT R TO Bob");
    const std::vector<std::string> granted{"Granting the role R on the user Bob...",
                                           "The role R was granted successfully on the user Bob"};
    EXPECT_EQ(messages, (std::vector<std::string>{granted[0], granted[1], granted[0], granted[1]}));
    EXPECT_EQ(RowsWhere(ConfigRows(a, "UserRoles"), "Name", "R").size(), 1u);

    RunConfigSQL(a, "GRANT ALL PRIVILEGES ON DATABASE Demo TO R");
    std::vector<std::string> names;
    for (const TSystemTableRow& row :
         RowsWhere(ConfigRows(a, "DatabasePrivileges"), "GrantedTo", "R"))
        names.push_back(row.at("Privilege"));
    // The rows' order is not part of what is tested, so the names are sorted before they are
    // compared with the seven that ALL PRIVILEGES stands for on a database.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Alter", "Backup", "Create", "Drop", "Maintain",
                                               "Restore", "Select"}));
    RunConfigSQL(a, "REVOKE ALL PRIVILEGES ON DATABASE Demo FROM R");
    EXPECT_TRUE(RowsWhere(ConfigRows(a, "DatabasePrivileges"), "GrantedTo", "R").empty());

    RunConfigSQL(a, "REVOKE R FROM Bob");
    EXPECT_TRUE(RowsWhere(ConfigRows(a, "UserRoles"), "Name", "R").empty());

    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    // Code is the function number the refusal is logged under. A null Error means that the
    // statement must fail but its text is not compared.
    struct TCase {
        const char* Sql;
        const char* Error;
        int32_t Code;
    };
    // Users and roles share one set of names, which is why creating or renaming a role to Bob is
    // refused on account of the user Bob.
    const TCase cases[] = {
        {"DROP ROLE Public",
         "200 This operation cannot be performed on the system role Public in the configuration "
         "VODConfig or any privileges granted to it",
         72},
        {"ALTER ROLE Public DESCRIPTION 'x'", nullptr, 71},
        {"GRANT Nope TO Bob", "401 The role Nope does not exist in the configuration VODConfig",
         82},
        {"REVOKE R FROM Nobody",
         "401 The user Nobody does not exist in the configuration VODConfig", 83},
        {"GRANT SELECT ON DATABASE Nowhere TO Bob", "401 The database Nowhere does not exist", 80},
        {"REVOKE SELECT ON DATABASE Demo FROM Nobody", nullptr, 81},
        {"CREATE ROLE Bob", "400 The user Bob already exists in the configuration VODConfig", 70},
        {"RENAME ROLE R TO Bob", "400 The user Bob already exists in the configuration VODConfig",
         73},
        {"DROP USER Nobody", "401 The user Nobody does not exist in the configuration VODConfig",
         62},
        {"RENAME USER Bob TO Administrator", nullptr, 63},
    };
    for (const TCase& c : cases) {
        const std::string error = ErrorOf([&] { RunConfigSQL(a, c.Sql); });
        if (c.Error)
            EXPECT_EQ(error, c.Error) << c.Sql;
        else
            EXPECT_EQ(error.find("no error"), std::string::npos) << c.Sql;
        // The ten codes all differ, so a refusal that wrote no event would leave the previous
        // case's code at the end of the log and fail here.
        EXPECT_EQ(LogEvents(a).back().Function, c.Code) << c.Sql;
    }
    EXPECT_EQ(ReadBytes(ConfigFile()), before);

    // R survived the refused cases and has no grants left, so it can be dropped at the end. The
    // order counts: the later statements find the role only under its new name.
    RunConfigSQL(a, "RENAME ROLE R TO Readers");
    RunConfigSQL(a, "ALTER ROLE Readers DESCRIPTION 'All readers'");
    RunConfigSQL(a, "DROP ROLE Readers");
    EXPECT_EQ(a.Config()->Roles().FindByName("Readers", false), nullptr);
}

// Gives the user and the role one database privilege each and ties them by a role grant, so that
// each rename has to change entries in two places: the database's privileges and the user's roles.
TEST_F(UserStatementTest, RenameAndDropReachEveryGrant) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'b1'");
    RunConfigSQL(a, "CREATE ROLE R");
    RunConfigSQL(a, "GRANT R TO Bob");
    RunConfigSQL(a, "GRANT BACKUP ON DATABASE Demo TO Bob");
    RunConfigSQL(a, "GRANT MAINTAIN ON DATABASE Demo TO R");
    RunConfigSQL(a, "RENAME USER Bob TO Robert");
    RunConfigSQL(a, "RENAME ROLE R TO Readers");

    // Reading through a second session shows that the renames reached more than the view of the
    // session that ran them.
    TVODLocalSessionManager& fresh = DiskSession("S2");
    std::vector<TSystemTableRow> privileges = ConfigRows(fresh, "DatabasePrivileges");
    EXPECT_EQ(RowsWhere(privileges, "GrantedTo", "Robert").size(), 1u);
    EXPECT_EQ(RowsWhere(privileges, "GrantedTo", "Readers").size(), 1u);
    EXPECT_TRUE(RowsWhere(privileges, "GrantedTo", "Bob").empty());
    std::vector<TSystemTableRow> roles =
        RowsWhere(ConfigRows(fresh, "UserRoles"), "Name", "Readers");
    ASSERT_EQ(roles.size(), 1u);
    // This single row carries both renames, the role's in Name and the user's in GrantedTo.
    EXPECT_EQ(roles[0]["GrantedTo"], "Robert");

    // A role still granted to a user is still referenced.
    EXPECT_EQ(ErrorOf([&] { RunConfigSQL(fresh, "DROP ROLE Readers"); }).substr(0, 4), "201 ");
    // Only the grant of the role to a user stands in the way of the drop. The MAINTAIN that
    // Readers holds on Demo and the BACKUP of Robert are never revoked; the drops themselves
    // remove them.
    RunConfigSQL(fresh, "REVOKE Readers FROM Robert");
    RunConfigSQL(fresh, "DROP ROLE Readers");
    RunConfigSQL(fresh, "DROP USER Robert");
    privileges = ConfigRows(fresh, "DatabasePrivileges");
    EXPECT_TRUE(RowsWhere(privileges, "GrantedTo", "Robert").empty());
    EXPECT_TRUE(RowsWhere(privileges, "GrantedTo", "Readers").empty());
}

TEST_F(UserStatementTest, AnObjectTheUserMayNotSeeIsMissingOneHeSeesNeedsThePrivilege) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE DATABASE Demo PATH '" + DemoPath() + "'");
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'b1'");
    TVODLocalSessionManager& b = DiskSession("S2", "Bob", "b1");
    auto& demo =
        *static_cast<TVODDatabaseContainer*>(b.Config()->Databases().FindByName("Demo", true));
    // Passes by not raising. Bob has no grant of his own yet and sees Demo through the SELECT that
    // Public holds, which is revoked further down.
    b.RequireObjectPrivilege(demo, vodpriv::Select, "OPEN DATABASE Demo");
    EXPECT_EQ(ErrorOf([&] { b.RequireObjectPrivilege(demo, vodpriv::Drop, "DROP DATABASE Demo"); }),
              "503 The current user does not have the proper privileges to perform this "
              "operation (DROP DATABASE Demo)");
    // Another session's grant and revoke count at the next check.
    RunConfigSQL(a, "GRANT DROP ON DATABASE Demo TO Bob");
    // Passes the reference taken before the grant and needs no new login: the check itself picks
    // up what a changed.
    b.RequireObjectPrivilege(demo, vodpriv::Drop, "DROP DATABASE Demo");
    // Bob still holds DROP, but without SELECT the database is no longer visible to him. The same
    // call that just passed now answers 401 as for a missing database, and not 503.
    RunConfigSQL(a, "REVOKE SELECT ON DATABASE Demo FROM Public");
    EXPECT_EQ(ErrorOf([&] { b.RequireObjectPrivilege(demo, vodpriv::Drop, "DROP DATABASE Demo"); }),
              "401 The database Demo does not exist");
}

// ---- slowed logins --------------------------------------------------------------

class LoginDelayTest : public UserStatementTest {
protected:
    // Keeps the waits short enough for a test. The figures are the 20 and 80 that the test below
    // hands to GetDelay, so they have to be changed together.
    void SetUp() override {
        engine.Settings().SetLoginFailureDelay(20);
        engine.Settings().SetLoginFailureMaxDelay(80);
    }

    // Milliseconds a failing login of name took.
    static int64_t FailedLoginMs(TVODLocalSessionManager& session, const std::string& name) {
        // A steady clock does not jump when the system time is set. The result includes the
        // login's own work and is cut down to whole milliseconds, so it serves as a lower bound
        // for the wait only.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOf([&] { session.Login(name, "wrong"); }).substr(0, 4), "501 ");
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }
};

TEST_F(LoginDelayTest, TheFourthFailureWaitsAndTheDelayDoublesToItsCap) {
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'sekrit99'");
    // Built by hand because this session must be open with nobody logged in; the settings are made
    // before OpenSession, and no Login follows until the loop below.
    TVODLocalSessionManager& b = NewSession();
    b.Settings->SetConfigMemory(false);
    b.Settings->SetConfigPath(folder.Path());
    b.OpenSession("HOST:42", "S2", "Session S2");

    TVODLoginThrottle& throttle = engine.LoginThrottle();
    // Indexed by the failures so far: none to two cost nothing, the third brings 20, then 40 and
    // 80, and the next doubling to 160 is held at the cap of 80.
    const uint32_t expected[] = {0, 0, 0, 20, 40, 80, 80};
    for (uint32_t attempt = 0; attempt < 7; ++attempt) {
        // Names count without regard to case.
        EXPECT_EQ(throttle.GetDelay(attempt % 2 ? "BOB" : "bob", 20, 80), expected[attempt])
            << attempt;
        // The delay is asked for before the attempt, when exactly attempt failures are on record.
        // Only a lower bound is tested, since a busy machine may take longer.
        EXPECT_GE(FailedLoginMs(b, "Bob"), static_cast<int64_t>(expected[attempt])) << attempt;
    }
    // Other names, known or not, are not slowed by Bob's failures.
    EXPECT_EQ(throttle.GetDelay("Administrator", 20, 80), 0u);
    EXPECT_EQ(throttle.GetDelay("Nobody", 20, 80), 0u);
    for (int i = 0; i < 3; ++i)
        FailedLoginMs(b, "Nobody");
    // A name that belongs to no user is counted like any other: three failures, and the fourth
    // attempt would wait 20 ms.
    EXPECT_EQ(throttle.GetDelay("nobody", 20, 80), 20u);

    b.Login("Bob", "sekrit99");
    EXPECT_EQ(b.GetCurrentUserName(), "Bob");
    // One good login wipes all seven failures, so the next mistake starts again without a delay.
    EXPECT_EQ(throttle.FailureCount("Bob"), 0u);
    EXPECT_EQ(throttle.GetDelay("Bob", 20, 80), 0u);
}

TEST_F(LoginDelayTest, TheWaitHoldsNoConfigurationAccess) {
    // A minute for the engine against 300 ms set on session b below: the wait has to follow the
    // session's own settings.
    engine.Settings().SetLoginFailureDelay(60000);
    engine.Settings().SetLoginFailureMaxDelay(60000);
    TVODLocalSessionManager& a = DiskSession();
    RunConfigSQL(a, "CREATE USER Bob PASSWORD 'sekrit99'");
    // Recorded directly on the throttle, so the three failures cost no login attempts and the next
    // one is the first to wait.
    for (int i = 0; i < 3; ++i)
        engine.LoginThrottle().RecordFailure("Bob");
    TVODLocalSessionManager& b = NewSession();
    b.Settings->SetConfigMemory(false);
    b.Settings->SetConfigPath(folder.Path());
    b.Settings->SetLoginFailureDelay(300);
    b.Settings->SetLoginFailureMaxDelay(300);
    b.OpenSession("HOST:42", "S2", "Session S2");

    // Bob's fourth attempt waits 300 ms; meanwhile A changes the
    // configuration, which needs the write access Bob's check would hold.
    std::atomic<bool> done{false};
    std::thread login([&] {
        b.Login("Bob", "sekrit99");
        done = true;
    });
    // Gives the thread time to reach its wait. It has to stay well under the 300 ms, because the
    // CREATE ROLE must also finish before the wait is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RunConfigSQL(a, "CREATE ROLE Meanwhile");
    // Still false means that the statement got its write access while the login was waiting. Had
    // the login held the access, CREATE ROLE could have returned only after it, with done already
    // true.
    EXPECT_FALSE(done.load());
    // Must come before b is used again, since the thread is working on it, and before login goes
    // out of scope, because destroying a joinable thread ends the process.
    login.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(b.GetCurrentUserName(), "Bob");
    EXPECT_EQ(engine.LoginThrottle().FailureCount("Bob"), 0u);
}

}  // namespace
}  // namespace enginetest
