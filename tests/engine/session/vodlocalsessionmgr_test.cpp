// The local session: its configuration files and settings, login and
// logout, the user stack and rights checks, status messages and logging.

#include "engine/session/vodmixed.h"
#include "tests/engine/session/session_fixture.h"

namespace sessiontest {
namespace {

// ---- files and settings ------------------------------------------------------------

TEST_F(SessionTest, DiskConfigurationFilesAndTheirEncipheredHeader) {
    ScratchFolder folder;
    TVODLocalSessionManager& session = NewSession();
    // The settings have to be made before OpenSession: once the session is open they refuse
    // changes with error 408.
    session.Settings->SetConfigMemory(false);
    session.Settings->SetConfigPath(folder.Path());
    session.OpenSession("HOST:42", "S1", "");
    const std::string config = folder.File("VODConfig.VODCfg");
    EXPECT_EQ(session.ConfigManager()->GetFileName(), config);
    EXPECT_EQ(session.ConfigManager()->GetBackupFileName(), config + ".Old");
    // The lock and log files share the folder and base name of the configuration and differ only
    // in extension, while the backup name is the full configuration name with ".Old" added behind
    // ".VODCfg".
    EXPECT_EQ(session.ConfigLockManager()->GetFileName(), folder.File("VODConfig.VODLck"));
    EXPECT_EQ(session.LogManager()->GetFileName(), folder.File("VODConfig.VODLog"));
    EXPECT_TRUE(std::filesystem::exists(config));
    EXPECT_TRUE(std::filesystem::exists(folder.File("VODConfig.VODLck")));

    std::vector<uint8_t> bytes = ReadBytes(config);
    ASSERT_GE(bytes.size(), static_cast<size_t>(kConfigFileHeaderSize));
    // The header is enciphered: the plain counter is not there before.
    TVODDigest key;
    key.DigestText(kVODDefaultEncryptionPassword);
    // No password was set here, so the settings must hold the digest of the default one. This
    // check comes before Decipher, so that a wrong key is reported as such and not as odd header
    // bytes.
    EXPECT_TRUE(key.SameDigest(session.Settings->GetEncryptionPasswordDigest()));
    // Decipher changes the bytes in place, and only the header range is covered, so just the
    // header fields may be read afterwards. A newly made file has its change counter at 1.
    Decipher(bytes, 0, kConfigFileHeaderSize, key);
    EXPECT_EQ(bytes[vodcfghdr::Encrypted], 1);
    EXPECT_EQ(IntAt(bytes, vodcfghdr::ChangeCounter), 1);

    // A disk configuration stays when the session closes.
    session.CloseSession();
    EXPECT_TRUE(std::filesystem::exists(config));
}

// Both sessions have the same process and session name, so only the session ID keeps their files
// apart: ID 7 would give "HOST:42/7/S1/VODConfig.VODCfg".
TEST_F(SessionTest, PrivateInMemoryConfigurationsBelongToTheirSessions) {
    TVODLocalSessionManager& first = OpenSession("S1");
    TVODLocalSessionManager& second = OpenSession("S1");
    const std::string firstFile = first.ConfigManager()->GetFileName();
    EXPECT_EQ(firstFile, "HOST:42/" + IntToText(first.SessionID()) + "/S1/VODConfig.VODCfg");
    EXPECT_NE(firstFile, second.ConfigManager()->GetFileName());

    TVODFileManager& files = engine.ConfigFileManager();
    // The names are copied while the session is open, so that the same three files can be looked
    // up again after CloseSession.
    const std::vector<std::string> names = {firstFile, first.ConfigLockManager()->GetFileName(),
                                            first.LogManager()->GetFileName()};
    for (const std::string& name : names)
        EXPECT_TRUE(files.FileExists(name, false)) << name;
    first.CloseSession();
    for (const std::string& name : names)
        EXPECT_FALSE(files.FileExists(name, false)) << name;
    // The backup is checked apart from the loop because nothing above requires it to have existed;
    // it only must not be left behind.
    EXPECT_FALSE(files.FileExists(firstFile + ".Old", false));
    // Closing one session must remove its own files only, although the other session has the same
    // name.
    EXPECT_TRUE(files.FileExists(second.ConfigManager()->GetFileName(), false));
    EXPECT_FALSE(first.IsOpen);
    EXPECT_EQ(first.Config(), nullptr);

    // A closed session opens again.
    first.OpenSession("HOST:42", "S1", "");
    EXPECT_TRUE(first.IsOpen);
}

TEST_F(SessionTest, AnEmptyDiskPathLeavesTheSessionClosedAndEmpty) {
    TVODLocalSessionManager& session = NewSession();
    session.Settings->SetConfigMemory(false);
    // Two blanks, not a zero-length text: a path of nothing but blanks counts as empty too.
    session.Settings->SetConfigPath("  ");
    EXPECT_EQ(ErrorOf([&] { session.OpenSession("HOST:42", "S1", ""); }),
              "409 The configuration path is empty");
    EXPECT_FALSE(session.IsOpen);
    // The failed open must undo whatever it had begun. The session is neither open nor started,
    // and both the configuration and the evaluator are null, so callers have to check IsOpen
    // before they use either.
    EXPECT_FALSE(session.IsStarted());
    EXPECT_EQ(session.Config(), nullptr);
    EXPECT_EQ(session.Evaluator(), nullptr);
}

TEST_F(SessionTest, AConfigurationThatFailsToOpenLeavesTheSessionClosed) {
    ScratchFolder folder;
    {
        // The inner block ends the stream's life, which writes the text out and closes the file
        // before the session tries to read it.
        std::ofstream damaged(folder.File("VODConfig.VODCfg"), std::ios::binary);
        damaged << "not a configuration";
    }
    TVODLocalSessionManager& session = NewSession();
    session.Settings->SetConfigMemory(false);
    session.Settings->SetConfigPath(folder.Path());
    // Any error will do here; what matters is the state left behind, which must match that of a
    // session never opened.
    EXPECT_NE(ErrorOf([&] { session.OpenSession("HOST:42", "S1", ""); }), "no error");
    EXPECT_FALSE(session.IsOpen);
    EXPECT_FALSE(session.IsStarted());
    EXPECT_EQ(session.Config(), nullptr);

    // Its session slot was given back: the next open of a sound file works.
    std::filesystem::remove(folder.File("VODConfig.VODCfg"));
    // The same session object is used again. With the damaged file gone, the open makes a new
    // configuration, and the login proves that it is usable and not merely open.
    session.OpenSession("HOST:42", "S1", "");
    session.Login("Administrator", kAdminPassword);
    EXPECT_TRUE(session.IsLoggedIn());
}

TEST_F(SessionTest, SettingsRefuseChangesOnlyWhileTheSessionIsOpen) {
    // The engine is started explicitly so that the last step can tell the two conditions apart: it
    // still runs when the setting is accepted, so it is the open session that blocks the change.
    engine.Start();
    TVODLocalSessionManager& session = OpenSession("S1");
    // The message speaks of the engine, but the state that decides is that of the session owning
    // these settings.
    EXPECT_EQ(ErrorOf([&] { session.Settings->SetConfigPath("/srv/other"); }),
              "408 The VadorirOR engine cannot be open when performing this operation "
              "(MODIFY ENGINE)");
    session.CloseSession();
    session.Settings->SetConfigPath("/srv/other");  // the engine still runs
    EXPECT_EQ(session.Settings->GetConfigPath(), "/srv/other");
}

// ---- login -------------------------------------------------------------------------

TEST_F(SessionTest, LoginWritesOneInformationRecord) {
    TVODLocalSessionManager& session = OpenSession("S1");
    session.Login("Administrator", kAdminPassword);
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_EQ(session.GetCurrentUserName(), "Administrator");
    std::vector<TVODLogEvent> events = LogEvents(session);
    ASSERT_EQ(events.size(), 1u);
    const TVODLogEvent& event = events[0];
    // The categories seen in these tests are 0 for a login that succeeds, 1 for error 1008 and 2
    // for a refused login. Function 3 marks a login whether it succeeds or fails, so the two are
    // told apart by category and error code.
    EXPECT_EQ(event.Category, 0);
    EXPECT_EQ(event.Function, 3);
    EXPECT_EQ(event.ErrorCode, 0);
    EXPECT_EQ(event.User, "Administrator");
    EXPECT_EQ(event.Version, 21300);
    EXPECT_EQ(event.Build, 3);
    EXPECT_EQ(event.ProductType, "RADARA");
    EXPECT_EQ(event.Process, "HOST:42");
    EXPECT_EQ(event.SessionName, "S1");
    EXPECT_EQ(event.SessionID, session.SessionID());

    // Logging in again changes nothing; logging out is recorded.
    session.Login("Administrator", "wrong");
    // The wrong password raised no error and added no record: a Login on a session that is already
    // logged in does nothing. To change users, Logout has to come first.
    EXPECT_EQ(LogEvents(session).size(), 1u);
    session.Logout();
    EXPECT_FALSE(session.IsLoggedIn());
    events = LogEvents(session);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Function, 4);
    // The logout record still names the user although nobody is logged in any more when it is
    // read, so the name must be taken before the current user is cleared.
    EXPECT_EQ(events[1].User, "Administrator");
}

TEST_F(SessionTest, FailedLoginsAreRefusedAndLogged) {
    TVODLocalSessionManager& session = OpenSession("S1");
    // The password is an unlikely word, so finding it in a description further down could only
    // mean that the credentials leaked into the log.
    EXPECT_EQ(ErrorOf([&] { session.Login("Administrator", "qrvlantern"); }),
              "501 Login failed (The user name or password is incorrect)");
    EXPECT_FALSE(session.IsLoggedIn());
    std::vector<TVODLogEvent> events = LogEvents(session);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Category, 2);
    EXPECT_EQ(events[0].Function, 3);
    EXPECT_EQ(events[0].ErrorCode, 501);
    EXPECT_EQ(events[0].Description, "Login failed (The user name or password is incorrect)");
    // Nobody is logged in when the failure is recorded, so the user field stays empty; the name
    // that was tried is not put there.
    EXPECT_EQ(events[0].User, "");
    // Nothing of the credentials reaches the log.
    for (const TVODLogEvent& event : events)
        EXPECT_EQ(event.Description.find("qrvlantern"), std::string::npos);

    // "System" never logs in, whatever password.
    for (const char* password : {"", kAdminPassword, "System"})
        EXPECT_EQ(ErrorOf([&] { session.Login("System", password); }).substr(0, 4), "501 ");
    EXPECT_FALSE(session.IsLoggedIn());
    // The read access is released after every failure.
    EXPECT_EQ(session.ConfigManager()->ReadCount(), 0);
}

TEST_F(SessionTest, TheLoginEventGetsThreeAttemptsAndMayAbort) {
    TVODLocalSessionManager& session = OpenSession("S1");
    int calls = 0;
    // The handler gets the user and password by reference and replaces them. Setting the last
    // argument to true marks its answer as given; the unnamed one before it tells whether to go on
    // with the login.
    session.OnLogin = [&](std::string& user, std::string& password, bool&, bool& result) {
        ++calls;
        user = "Administrator";
        // Gives guess1, guess2 and guess3, all wrong. The third failure ends the login with its
        // own text instead of the usual one about an incorrect name or password.
        password = "guess" + IntToText(calls);
        result = true;
    };
    EXPECT_EQ(ErrorOf([&] { session.Login("", ""); }),
              "501 Login failed (The maximum number of login attempts has been exceeded)");
    EXPECT_EQ(calls, 3);

    // The result is true here as well, so the abort comes from continueLogin alone, and it has a
    // message different from that of used-up attempts.
    session.OnLogin = [&](std::string&, std::string&, bool& continueLogin, bool& result) {
        continueLogin = false;
        result = true;
    };
    EXPECT_EQ(ErrorOf([&] { session.Login("Administrator", ""); }),
              "501 Login failed (Login aborted)");

    // The event may supply the right credentials on a later attempt.
    calls = 0;
    session.OnLogin = [&](std::string& user, std::string& password, bool&, bool& result) {
        user = "Administrator";
        // The counter is raised before the comparison: the first call makes it 1 and answers
        // "wrong", the second makes it 2 and answers with the right password. No third call
        // follows, so it stays at 2.
        password = ++calls == 2 ? kAdminPassword : "wrong";
        result = true;
    };
    session.Login("Administrator", "");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(session.IsLoggedIn());
}

TEST_F(SessionTest, AnotherSessionsUpdateCompletesWhileTheLoginEventWaits) {
    // The second argument lets both sessions work on one configuration; with private ones the
    // update made through B could neither collide with A nor be seen by it.
    TVODLocalSessionManager& waiting = OpenSession("A", true);
    TVODLocalSessionManager& other = OpenSession("B", true);
    bool updated = false;
    waiting.OnLogin = [&](std::string& user, std::string& password, bool&, bool& result) {
        // Stands for a dialog: meanwhile another session changes the
        // configuration. Were the read access still held, the update would
        // wait for the lock until it gives up.
        EXPECT_EQ(waiting.ConfigManager()->ReadCount(), 0);
        // EXPECT_EQ only records a failure and goes on. Returning here keeps the handler from
        // starting an update that would wait for a lock held by its own caller; the flag then
        // stays false and the test fails at once.
        if (waiting.ConfigManager()->ReadCount() != 0)
            return;
        // The change lies between BeginUpdate and EndUpdate. Only after EndUpdate does the handler
        // hand over the credentials, so the login goes on with a configuration that has changed
        // since it began.
        other.ConfigManager()->BeginUpdate();
        other.Config()->AdministratorUser()->SetDescription("Changed meanwhile");
        other.ConfigManager()->EndUpdate();
        updated = true;
        user = "Administrator";
        password = kAdminPassword;
        result = true;
    };
    waiting.Login("", "");
    EXPECT_TRUE(updated);
    EXPECT_TRUE(waiting.IsLoggedIn());
    // The description was written through B and is read through A, within A's own read access.
    waiting.ConfigManager()->BeginRead();
    EXPECT_EQ(waiting.Config()->AdministratorUser()->Description(), "Changed meanwhile");
    waiting.ConfigManager()->EndRead();
}

TEST_F(SessionTest, AUserHeldExclusivelyElsewhereCannotLogIn) {
    TVODLocalSessionManager& holder = OpenSession("A", true);
    TVODLocalSessionManager& session = OpenSession("B", true);
    TVODUser& admin = *holder.Config()->AdministratorUser();
    // Everything below depends on this lock being held, hence ASSERT: without it the login would
    // succeed and the failures would mislead.
    ASSERT_TRUE(holder.ConfigLockManager()->LockObject(admin, vodlock::Exclusive, -1));
    // The password is right, so the refusal must be the lock error 300 and not the login error
    // 501.
    EXPECT_EQ(ErrorOf([&] { session.Login("Administrator", kAdminPassword); }).substr(0, 4),
              "300 ");
    EXPECT_FALSE(session.IsLoggedIn());
    // The failed lock must leave no half-made login behind, not even the user's name.
    EXPECT_EQ(session.GetCurrentUserName(), "");

    // The unlock names the same object and the same mode as the lock. The login that follows is
    // the one refused before, so only the lock can have made the difference.
    holder.ConfigLockManager()->UnlockObject(admin, vodlock::Exclusive);
    session.Login("Administrator", kAdminPassword);
    EXPECT_TRUE(session.IsLoggedIn());
    // Now the logged-in user's shared lock keeps the other session out.
    EXPECT_EQ(ErrorOf([&] {
                  holder.ConfigLockManager()->LockObject(admin, vodlock::Exclusive, -1);
              }).substr(0, 4),
              "300 ");
}

TEST_F(SessionTest, TheAdministratorPasswordSettingMakesANewConfiguration) {
    ScratchFolder folder;
    TVODLocalSessionManager& session = NewSession();
    session.Settings->SetConfigMemory(false);
    session.Settings->SetConfigPath(folder.Path());
    // This password is used when a configuration is created, so it has to be set before the first
    // open of the empty folder.
    session.Settings->SetAdministratorPassword("another");
    session.OpenSession("HOST:42", "S1", "");
    EXPECT_EQ(ErrorOf([&] { session.Login("Administrator", kAdminPassword); }),
              "501 Login failed (The user name or password is incorrect)");
    session.Login("Administrator", "another");
    EXPECT_TRUE(session.IsLoggedIn());
    // Adds a second user's password to the secrets searched for below, so the check covers users
    // created later as well as the built-in one.
    AddUser(session, "Clerk", "ClerkSecret");

    // The deciphered file holds hashes, never a password.
    std::vector<uint8_t> bytes = ReadBytes(folder.File("VODConfig.VODCfg"));
    ASSERT_GE(bytes.size(), static_cast<size_t>(kConfigFileHeaderSize));
    const TVODDigest& key = session.Settings->GetEncryptionPasswordDigest();
    // The header has to be deciphered first, since the length of the content is stored in it. The
    // content follows directly behind the header and is deciphered in a step of its own with the
    // same key.
    Decipher(bytes, 0, kConfigFileHeaderSize, key);
    const int32_t length = IntAt(bytes, vodcfghdr::ContentLength);
    // Makes sure that the file really holds the stated number of bytes before they are deciphered
    // and copied; a wrong length would reach past the end of the vector.
    ASSERT_GE(bytes.size(), static_cast<size_t>(kConfigFileHeaderSize + length));
    Decipher(bytes, kConfigFileHeaderSize, length, key);
    const std::string content(bytes.begin() + kConfigFileHeaderSize,
                              bytes.begin() + kConfigFileHeaderSize + length);
    // Finding the hash prefix proves that the content was deciphered properly. Without this check,
    // the searches for passwords below would also pass on garbled bytes.
    EXPECT_NE(content.find("$argon2id$"), std::string::npos);
    for (const char* secret : {"another", kAdminPassword, "ClerkSecret"})
        EXPECT_EQ(content.find(secret), std::string::npos) << secret;
    for (const TVODLogEvent& event : LogEvents(session))
        for (const char* secret : {"another", kAdminPassword, "ClerkSecret"})
            EXPECT_EQ(event.Description.find(secret), std::string::npos) << secret;

    // An existing configuration keeps its own password.
    session.CloseSession();
    // Set after the close, as an open session would refuse it. The file already exists, so "third"
    // has no effect: logging in with it gives 501, and "another" still works.
    session.Settings->SetAdministratorPassword("third");
    session.OpenSession("HOST:42", "S1", "");
    EXPECT_EQ(ErrorOf([&] { session.Login("Administrator", "third"); }).substr(0, 4), "501 ");
    session.Login("Administrator", "another");
}

// ---- checks and users --------------------------------------------------------------

TEST_F(SessionTest, ChecksQuoteTheOperation) {
    TVODLocalSessionManager& session = OpenSession("S1");
    const std::string operation = "CREATE DATABASE Sales";
    EXPECT_EQ(ErrorOf([&] { session.RequireLogin(operation); }),
              "500 A user must be logged in in order to perform this operation (CREATE "
              "DATABASE Sales)");
    AddUser(session, "Clerk", "ClerkPassword");
    session.Login("Clerk", "ClerkPassword");
    // The checks report by throwing, so a bare call is the test for success: an exception would
    // fail it.
    session.RequireLogin(operation);
    EXPECT_FALSE(session.IsAdministrator());
    EXPECT_EQ(ErrorOf([&] { session.RequireAdministrator(operation); }),
              "502 Administrator privileges are required to perform this operation (CREATE "
              "DATABASE Sales)");
    // The clerk was given no privileges on this database, so asking for Drop is refused with 503.
    // The quoted operation is just the text passed in and need not name the container that is
    // checked.
    TVODDatabaseContainer& cache = *session.Config()->CursorCacheDatabase();
    EXPECT_EQ(ErrorOf([&] { session.RequirePrivilege(cache, vodpriv::Drop, "DROP DATABASE X"); }),
              "503 The current user does not have the proper privileges to perform this "
              "operation (DROP DATABASE X)");
    // Passes for the clerk too, who is no administrator: this check looks at the configuration and
    // not at the rights of the user.
    session.RequireWritableConfiguration(operation);

    // The logout is needed, since a login while the clerk is still logged in would change nothing.
    session.Logout();
    session.Login("Administrator", kAdminPassword);
    session.RequireAdministrator(operation);
    EXPECT_TRUE(session.IsAdministrator());
}

TEST_F(SessionTest, SystemPushedStillReportsTheUserWhoLoggedIn) {
    TVODLocalSessionManager& session = AdminSession();
    TVODUser* admin = session.CurrentUser();
    // PushUser saves the current user and SetCurrentUser then replaces it. Rights checks see
    // System from here on, while the name reported outside stays that of the stacked user.
    session.PushUser();
    session.SetCurrentUser(session.Config()->SystemUser());
    EXPECT_TRUE(session.IsSystemUser());
    EXPECT_EQ(session.GetStackedUser(), admin);
    EXPECT_EQ(session.GetCurrentUserName(), "Administrator");

    // The token for the current-user function is built by hand, with the type and length of its
    // result set before it is evaluated. Its answer must agree with GetCurrentUserName.
    TVODExprToken currentUser(etkFunction, efnCurrentUser);
    currentUser.SetDataType(kDataTypeChar);
    currentUser.SetLength(30);
    session.Evaluator()->Evaluate(&currentUser);
    EXPECT_EQ(currentUser.Value->GetAsString(), "Administrator");

    // The stack now holds the administrator with System above. The first PopUser brings back
    // System and the second the administrator, so each push needs its own pop.
    session.PushUser();  // nested
    session.PopUser();
    session.PopUser();
    EXPECT_EQ(session.CurrentUser(), admin);
    EXPECT_FALSE(session.IsSystemUser());
    session.PopUser();  // empty: nothing changes
    EXPECT_EQ(session.CurrentUser(), admin);
    EXPECT_EQ(session.GetStackedUser(), nullptr);
}

TEST_F(SessionTest, DatabasesAndStoresNeedALogin) {
    TVODLocalSessionManager& session = OpenSession("S1");
    EXPECT_EQ(ErrorOf([&] { session.OpenDatabase("Sales", 1); }),
              "500 A user must be logged in in order to perform this operation (OPEN DATABASE "
              "Sales)");
    EXPECT_EQ(ErrorOf([&] { session.OpenStore("Backups"); }).substr(0, 4), "500 ");
    session.Login("Administrator", kAdminPassword);
    // With a user logged in, the same call gets past the login check and fails with 401 instead,
    // as no database of that name was created.
    EXPECT_EQ(ErrorOf([&] { session.OpenDatabase("Sales", 1); }).substr(0, 4), "401 ");
    std::vector<TVODLogEvent> events = LogEvents(session);
    // The four records are the refused OpenDatabase (33), the refused OpenStore (38), the
    // successful login and the second OpenDatabase (33 with error 401). Failed opens are thus
    // logged without the caller doing anything.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].Function, 33);
    EXPECT_EQ(events[1].Function, 38);
    EXPECT_EQ(events[3].Function, 33);
    EXPECT_EQ(events[3].ErrorCode, 401);
}

// ---- messages and logging ----------------------------------------------------------

class TNamedObject : public TVODConfigObject {
public:
    // A stand-alone object without a parent, whose type name can be chosen freely, so the
    // reporters can be tried without creating real tables, users or stores.
    TNamedObject(const std::string& type, const std::string& name)
        : TVODConfigObject(nullptr), type_(type) {
        SetName(name);
    }
    // The reporters put this text before the name: type "table" and name "Orders" give "the table
    // Orders".
    std::string GetTypeName() const override { return type_; }

private:
    std::string type_;
};

TEST_F(SessionTest, ReportersComposeTheirMessages) {
    TVODLocalSessionManager& session = OpenSession("S1");
    std::vector<std::string> messages;
    session.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    const TNamedObject table("table", "Orders");
    const TNamedObject view("view", "Totals");
    const TNamedObject user("user", "Clerk");
    const TNamedObject role("role", "Sales");
    const TNamedObject store("store", "Backups");
    // Pairs one reporter call with the exact text it must send. The calls capture the session and
    // the objects by reference, so they have to run within this test.
    struct TReport {
        std::function<void()> Send;
        const char* Expected;
    };
    // The first argument of the staged reporters selects the wording: 0 for the start, 1 for an
    // end without completion, 2 for success. Setting and enabling have only the success text. The
    // last case shows that a statement is masked before it is reported, not only before it is
    // logged.
    const TReport cases[] = {
        {[&] { session.ReportCreating(0, table); }, "Creating the table Orders..."},
        {[&] { session.ReportCreating(1, table); },
         "The creation of the table Orders did not complete"},
        {[&] { session.ReportCreating(2, table); }, "The table Orders was created successfully"},
        {[&] { session.ReportAltering(0, table, "Column 3"); },
         "Altering the table Orders - Column 3..."},
        {[&] { session.ReportBackingUp(1, table); },
         "The back up of the table Orders did not complete"},
        {[&] { session.ReportSavingUpdates(0, table); }, "Saving updates for the table Orders..."},
        {[&] { session.ReportComparing(2, table, view); },
         "The table Orders was compared successfully to the view Totals"},
        {[&] { session.ReportGrantingPrivilege(0, table, "Select"); },
         "Granting the privilege Select on the table Orders..."},
        {[&] { session.ReportRevokingRole(2, user, role); },
         "The role Sales was revoked successfully on the user Clerk"},
        {[&] { session.ReportDeletingFile(1, store, "a.VODBkp"); },
         "The deletion of the file a.VODBkp in the store Backups did not complete"},
        {[&] { session.ReportSettingSet("backups store"); },
         "The backups store setting was set successfully"},
        {[&] { session.ReportEnabled(table); }, "The table Orders was enabled successfully"},
        {[&] { session.ReportExecution(0, "statement", 0, false, 0, false); },
         "Executing the statement..."},
        {[&] { session.ReportExecution(2, "statement", 0, false, 0, false); },
         "The statement was executed successfully"},
        {[&] { session.ReportExecution(1, "ALTER USER Bob PASSWORD 'x'", 0, false, 0, false); },
         "The execution of the ALTER USER Bob PASSWORD '<Password>' did not complete"},
    };
    // Clearing the list before each call makes the count exact: a reporter that sends nothing, or
    // sends twice, fails at its own case.
    for (const TReport& c : cases) {
        messages.clear();
        c.Send();
        ASSERT_EQ(messages.size(), 1u) << c.Expected;
        EXPECT_EQ(messages[0], c.Expected);
    }
    EXPECT_EQ(TVODLocalSessionManager::GetFixedText(false), "Not Fixed");
}

TEST_F(SessionTest, ErrorsAreLoggedByCategoryWithoutPrefixOrPasswords) {
    TVODLocalSessionManager& session = OpenSession("S1");
    session.LogError(EVODException(1008, "The row was changed"), 60);
    // A plain exception carries no engine error number, so it is recorded under 9999.
    session.LogError(Exception("Out of paper"), 61);
    EXPECT_EQ(ErrorOf([&] { session.RequireLogin("CREATE USER Bob PASSWORD 'p'"); }),
              "500 A user must be logged in in order to perform this operation (CREATE USER "
              "Bob PASSWORD '<Password>')");
    // The doubled quote belongs to the literal, so the mask has to replace all of 'it''s'.
    // Stopping at the first inner quote would leave part of the password in the log.
    session.LogError(EVODException(500, "CREATE USER Bob PASSWORD 'it''s'"), 62);
    std::vector<TVODLogEvent> events = LogEvents(session);
    // Three records for three LogError calls: the error thrown by RequireLogin in between is not
    // logged by the check itself.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Category, 1);
    EXPECT_EQ(events[0].ErrorCode, 1008);
    EXPECT_EQ(events[0].Description, "The row was changed");
    EXPECT_EQ(events[1].ErrorCode, 9999);
    EXPECT_EQ(events[1].Description, "Out of paper");
    EXPECT_EQ(events[2].Description, "CREATE USER Bob PASSWORD '<Password>'");
    for (const TVODLogEvent& event : events)
        EXPECT_EQ(event.Description.find("VadorirOR Error #"), std::string::npos);

    // Without the warning category, 1008 is not written at all.
    TVODLocalSessionManager& quiet = NewSession();
    // The mask has one bit for each category. Category 1, which 1008 got above, would need 1u << 1
    // = 2, and that bit is left out. The mask is set before the open, like the other settings.
    quiet.Settings->SetLogCategories(1u << vodlogcat::Information | 1u << vodlogcat::Error);
    quiet.OpenSession("HOST:42", "S2", "");
    quiet.LogError(EVODException(1008, "The row was changed"), 60);
    // 1010 is filtered along with 1008, so it falls under the same switched-off category.
    quiet.LogError(EVODException(1010, "The row is no longer visible"), 60);
    EXPECT_TRUE(LogEvents(quiet).empty());
}

TEST(SessionPasswordMask, PasswordLiteralsAreHidden) {
    struct TCase {
        const char* Text;
        const char* Expected;
    };
    // The keyword matches in any case but only as a whole word, so NEWPASSWORD and PASSWORDS keep
    // their literals. The literal may follow after blanks or directly, and the spacing is kept. In
    // 'a''b' the doubled quote does not end it, and an unterminated literal is masked to the end
    // of the text and gets a closing quote.
    const TCase cases[] = {
        {"CREATE USER Bob PASSWORD 'p'", "CREATE USER Bob PASSWORD '<Password>'"},
        {"alter user Bob password  'a''b' DESCRIPTION 'x'",
         "alter user Bob password  '<Password>' DESCRIPTION 'x'"},
        {"PASSWORD 'unterminated", "PASSWORD '<Password>'"},
        {"The password is wrong", "The password is wrong"},
        {"NEWPASSWORD 'kept' PASSWORDS 'kept'", "NEWPASSWORD 'kept' PASSWORDS 'kept'"},
        {"PASSWORD PASSWORD 'a'; x Password'b' end",
         "PASSWORD PASSWORD '<Password>'; x Password'<Password>' end"},
        {"PASSWORD", "PASSWORD"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MaskPasswordClauses(c.Text), c.Expected) << c.Text;
}

TEST_F(SessionTest, ModuleCallbackAnswersPathsAndMessages) {
    TVODLocalSessionManager& session = OpenSession("S1");
    session.Settings->GetTempTablesPath();
    std::vector<std::string> messages;
    session.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    int32_t size = 0;
    // Paths are fetched in two calls: a null buffer only asks for the size, and the second call
    // fills a buffer of that size. The size counts no terminator, as it equals the length of the
    // path.
    session.ModuleCallback(2, nullptr, size);
    const std::string temp = session.Settings->GetTempTablesPath();
    EXPECT_EQ(size, static_cast<int32_t>(temp.size()));
    std::string buffer(temp.size(), '\0');
    session.ModuleCallback(2, buffer.data(), size);
    EXPECT_EQ(buffer, temp);
    // Code 3 takes a pointer to a percentage. The answer starts at -1, so the 1 expected below
    // must have been written by the callback.
    int32_t percent = 50;
    int32_t answer = -1;
    session.ModuleCallback(3, &percent, answer);
    EXPECT_EQ(answer, 1);
    // An array and not a pointer to a literal, because the callback takes its data through a
    // non-const pointer. Code 4 passes the text on to OnStatusMessage.
    char text[] = "Filtering";
    session.ModuleCallback(4, text, answer);
    // Comparing the whole list also shows that the calls with codes 2 and 3 sent no message.
    EXPECT_EQ(messages, std::vector<std::string>{"Filtering"});
}

TEST_F(SessionTest, MixedSessionsRefuseStoresThroughTheStoreError) {
    // This session is made here and not by the fixture, so the test chooses its settings, opens it
    // and closes it on its own.
    TVODMixedSessionManager session(&engine, true);
    session.Settings->SetConfigMemory(true);
    session.Settings->SetConfigFlag(true);
    session.OpenSession("HOST:42", "M", "");
    session.Login("Administrator", kAdminPassword);
    // The user is logged in, so the error must be 401 for the store and not the 500 that a missing
    // login would give.
    EXPECT_EQ(ErrorOf([&] { session.OpenStore("Nowhere"); }).substr(0, 4), "401 ");
    session.CloseSession();
    EXPECT_FALSE(session.IsOpen);
}

}  // namespace
}  // namespace sessiontest
