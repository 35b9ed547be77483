/*
 * Drives the engine, session and database components through their setters, open and close calls
 * and events, and compares returned values, stored settings and error texts. ErrorOf turns a
 * thrown exception into its class name and message, or "no error", so a refusal can be checked as
 * a string. Opening a session starts the shared engine, and databases find their session by name,
 * so tests on the Demo database call DemoSession before they create a database component. Later
 * tests place components on a common owner, through which an auto-session hands its name to the
 * tables, queries and databases beside it.
 */
#include <filesystem>

#include "engine/catalog/vodconfig_databases.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/support/vectordataset.h"

namespace comptest {
namespace {

using ModuleTest = ComponentsTest;

TEST_F(ModuleTest, StartUpMakesTheDefaultSession) {
    // An empty name stands for the default session. The lookup also ignores letter case, as
    // "default" below shows, and an unknown name throws from SessionByName.
    TVODSession* session = Instance().FindSession("");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session, DefaultSession());
    EXPECT_EQ(session->SessionName(), "Default");
    EXPECT_EQ(session->SessionDescription(), "Auto-Created Default Session");
    EXPECT_EQ(Instance().FindSession("default"), session);
    EXPECT_NE(DefaultEngine(), nullptr);
    EXPECT_EQ(ErrorOf([] { Instance().SessionByName("Nope"); }),
              "EDatabaseError Session name 'Nope' is not valid");
}

TEST_F(ModuleTest, EngineSettersClampAndNormalise) {
    TVODEngineInstance& engine = Instance();
    EXPECT_FALSE(engine.Values().ShowUserPasswords);
    // The missing leading dot is added when the value is stored, so "Xyz" becomes ".Xyz".
    engine.SetConfigExtension("Xyz");
    EXPECT_EQ(engine.Values().ConfigExtension, ".Xyz");
    // File names are case-sensitive: a spelling differing only in case is
    // another file, and is stored.
    engine.SetConfigExtension(".XYZ");
    EXPECT_EQ(engine.Values().ConfigExtension, ".XYZ");
    // Values below the minimum are raised to it instead of being refused: 1000 becomes 262144
    // here, and 5 becomes 10 below.
    engine.SetMaxLogFileSize(1000);
    EXPECT_EQ(engine.Values().MaxLogFileSize, 262144);
    engine.SetServerDeadSessionExpiration(5);
    EXPECT_EQ(engine.Server().ServerDeadSessionExpiration, 10);
    engine.ResetDefaults();
    EXPECT_EQ(engine.Values().ConfigExtension, ".VODCfg");
}

TEST_F(ModuleTest, SettingsAreRefusedOnlyWhenChangedWhileStarted) {
    TVODEngineInstance& engine = Instance();
    // Set while the engine is stopped, so that the first assignment after the start repeats the
    // stored value and passes.
    engine.SetSignature("Another signature");
    engine.SetActive(true);
    EXPECT_EQ(ErrorOf([&] { engine.SetSignature("Another signature"); }), "no error");
    // The comparison is exact: a different first letter counts as a change, and the refused call
    // leaves the stored signature as it was.
    EXPECT_EQ(ErrorOf([&] { engine.SetSignature("another signature"); }),
              "EDatabaseError Cannot perform this operation when the engine has been started");
    EXPECT_EQ(engine.Values().Signature, "Another signature");
    // The address lists are refused even when equal.
    EXPECT_NE(ErrorOf([&] { engine.SetServerAuthorizedAddresses({"*"}); }), "no error");
    engine.SetActive(false);
    EXPECT_EQ(ErrorOf([&] { engine.SetSignature("Third"); }), "no error");
}

// Checks both the order of the events and their sender. The handlers are assigned through a
// component of the test's own, and that component has to be the sender they receive.
TEST_F(ModuleTest, EngineEventsFireWithTheAssigningComponent) {
    TVODEngine engine(nullptr);
    std::vector<std::string> fired;
    auto record = [&](const char* name) {
        // A foreign sender adds "?" to the recorded name, so the one list comparison at the end
        // also fails on a wrong sender.
        return [&fired, name, &engine](TObject* sender) {
            fired.push_back(std::string(name) + (sender == &engine ? "" : "?"));
        };
    };
    engine.SetBeforeStart(record("BeforeStart"));
    engine.SetAfterStart(record("AfterStart"));
    engine.SetBeforeStop(record("BeforeStop"));
    engine.SetAfterStop(record("AfterStop"));
    engine.SetActive(true);
    // Starting an engine that already runs must fire nothing; a repeated event would make the list
    // longer than four entries.
    engine.SetActive(true);
    engine.SetActive(false);
    EXPECT_EQ(fired,
              (std::vector<std::string>{"BeforeStart", "AfterStart", "BeforeStop", "AfterStop"}));
}

TEST_F(ModuleTest, NoServerEngineAndNoRemoteSessions) {
    Instance().SetEngineType(etServer);
    EXPECT_EQ(ErrorOf([] { Instance().SetActive(true); }),
              "EDatabaseError The server engine cannot be started: this system runs no "
              "database server");
    EXPECT_FALSE(Instance().Active());
    // Back to the client type first, so that the refusal below comes from the session's remote
    // type and not from the engine's server type.
    Instance().SetEngineType(etClient);
    TVODSession& session = NewSession();
    session.SetSessionType(stRemote);
    EXPECT_EQ(ErrorOf([&] { session.Open(); }),
              "EDatabaseError A remote session cannot be connected: this system reaches no "
              "database server");
    EXPECT_FALSE(session.Connected());
}

using SessionTest = ComponentsTest;

// Out-of-range values move to the nearest limit: -5 retries become 0, an interval of 10 becomes
// 100, and compression 12 becomes 9.
TEST_F(SessionTest, SettersClampAndRefuseWhileConnected) {
    TVODSession& session = NewSession();
    session.SetRecordLockRetryCount(-5);
    EXPECT_EQ(session.RecordLockRetryCount(), 0);
    session.SetProgressTimeInterval(10);
    EXPECT_EQ(session.ProgressTimeInterval(), 100);
    session.SetRemoteCompression(12);
    EXPECT_EQ(session.Remote().RemoteCompression, 9);
    // The local session is destroyed as the exception leaves the lambda, so it plays no part in
    // the checks that follow.
    EXPECT_EQ(ErrorOf([] {
                  TVODSession other(nullptr);
                  other.SetSessionName("s1");
              }),
              "EDatabaseError Session name 's1' already exists");
    // Opening the session starts the engine by itself; no SetActive call comes before it.
    session.Open();
    EXPECT_TRUE(Instance().Active());
    EXPECT_EQ(ErrorOf([&] { session.SetRecordLockWaitTime(5); }),
              "EDatabaseError Cannot perform this operation on an open session");
    // Unchanged values and the immediate remote settings pass.
    EXPECT_EQ(ErrorOf([&] { session.SetRecordLockRetryCount(0); }), "no error");
    // This setter is accepted on an open session, but the value is still limited: 10 reads back as
    // 60.
    EXPECT_EQ(ErrorOf([&] { session.SetRemoteTimeout(10); }), "no error");
    EXPECT_EQ(session.Remote().RemoteTimeout, 60);
    // Stopping the engine disconnects every session.
    Instance().SetActive(false);
    EXPECT_FALSE(session.Connected());
}

// Folders, names and extensions are file names, which differ in letter case:
// a new spelling is another folder, refused while connected and stored when
// not.
TEST_F(SessionTest, FileSettingsCompareExactly) {
    TVODSession& session = NewSession();
    // Swaps the case of every letter and leaves other characters alone, so "Ab/1" becomes "aB/1".
    // The cast to unsigned char is needed because the character functions are undefined for
    // negative values, which a plain char can hold.
    auto flipped = [](std::string text) {
        for (char& c : text) {
            const auto u = static_cast<unsigned char>(c);
            c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
        }
        return text;
    };
    using TSetter = void (TVODSession::*)(const std::string&);
    // Pairs a copy of the current value with the setter that stores it. A value without letters
    // would be unchanged by flipped, and the setter would then have no reason to refuse it.
    const std::vector<std::pair<std::string, TSetter>> settings{
        {session.Local().ConfigPath, &TVODSession::SetLocalConfigPath},
        {session.Local().TempTablesPath, &TVODSession::SetLocalTempTablesPath},
        {session.Local().ConfigName, &TVODSession::SetLocalConfigName},
        {session.Local().CatalogName, &TVODSession::SetLocalCatalogName},
        {session.Local().TableExtension, &TVODSession::SetLocalTableExtension},
    };
    session.Open();
    for (const auto& [held, set] : settings) {
        SCOPED_TRACE(held);
        EXPECT_EQ(ErrorOf([&] { (session.*set)(held); }), "no error");
        EXPECT_EQ(ErrorOf([&] { (session.*set)(flipped(held)); }),
                  "EDatabaseError Cannot perform this operation on an open session");
    }
    session.Close();
    const std::string otherFolder = flipped(session.Local().ConfigPath);
    session.SetLocalConfigPath(otherFolder);
    EXPECT_EQ(session.Local().ConfigPath, otherFolder);
}

TEST_F(SessionTest, ExecuteRunsConfigurationStatementsWithoutLeftovers) {
    TVODSession& session = DemoSession();
    // The apostrophe makes the path depend on correct quoting: it must survive inside the SQL
    // string literal and come back unchanged from the configuration.
    const std::string moved = folder.Path() + "/Bob's data/";
    std::filesystem::create_directories(moved);
    EXPECT_EQ(session.Execute("ALTER DATABASE Demo PATH " + Quoted(moved)), 0);
    auto* demo = static_cast<TVODDatabaseContainer*>(
        Manager(session).Config()->Databases().FindByName("Demo", true));
    EXPECT_EQ(demo->Path(), moved);

    // Execute works through a temporary database component named "Configuration", which stays with
    // the session afterwards. Its statement list and use count show whether a call left something
    // behind.
    TVODDatabase* configuration = session.FindDatabase("Configuration");
    ASSERT_NE(configuration, nullptr);
    EXPECT_TRUE(configuration->Temporary());
    auto statementsLeft = [&] {
        return HoldsObjects(*configuration->DatabaseManager()->Statements);
    };
    EXPECT_FALSE(statementsLeft());
    // The failing path matters most here: the statement must be freed and the database released
    // even though an exception leaves Execute.
    EXPECT_EQ(
        ErrorOf([&] { session.Execute("ALTER DATABASE Nowhere PATH 'x'"); }).rfind("EVODError ", 0),
        0u);
    EXPECT_FALSE(statementsLeft());
    EXPECT_EQ(configuration->UseCount(), 0);
    // Disconnecting frees the temporary database.
    session.Close();
    EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST_F(SessionTest, WrongPasswordLeavesTheSessionDisconnected) {
    TVODSession& session = NewSession();
    session.SetLoginPassword(AdminPassword() + "x");
    int connected = 0;
    session.AfterConnect = [&](TObject*) { ++connected; };
    // Caught by hand because the code, the message and the full text are checked separately. FAIL
    // returns from the test rather than throwing, so a login that passes cannot end up in the
    // handler.
    try {
        session.Open();
        FAIL() << "the login passed";
    } catch (const EVODError& e) {
        EXPECT_EQ(e.ErrorCode(), 501);
        EXPECT_EQ(e.ErrorMsg(), "Login failed (The user name or password is incorrect)");
        EXPECT_EQ(std::string(e.what()).rfind("VadorirOR Error #501 ", 0), 0u);
    }
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(connected, 0);
    // The login event can supply the right password.
    session.SetLoginPassword("");
    // The handler answers through its reference parameters: it fills in the password and sets
    // continueLogin, and leaves the user name as it came.
    session.OnLogin = [](TObject*, std::string&, std::string& password, bool& continueLogin) {
        password = AdminPassword();
        continueLogin = true;
    };
    session.Open();
    EXPECT_TRUE(session.Connected());
    // Still one in total: the failed attempt above did not reach AfterConnect.
    EXPECT_EQ(connected, 1);
}

using DatabaseTest = ComponentsTest;

TEST_F(DatabaseTest, TransactionsAndExecute) {
    DemoSession();
    TVODDatabase& db = NewDatabase("DB", "Demo");
    EXPECT_EQ(ErrorOf([&] { db.Commit(); }),
              "EDatabaseError Cannot perform this operation on a closed database");
    db.Open();
    // Execute returns the number of rows affected, 0 for CREATE TABLE. After the next two
    // statements V holds 5, 5, 5, 2 for IDs 1 to 4.
    EXPECT_EQ(db.Execute("CREATE TABLE T (ID INTEGER, V INTEGER)"), 0);
    EXPECT_EQ(db.Execute("INSERT INTO T VALUES (1, 1), (2, 1), (3, 1), (4, 2)"), 4);
    EXPECT_EQ(db.Execute("UPDATE T SET V = 5 WHERE V = 1"), 3);

    EXPECT_EQ(ErrorOf([&] { db.Commit(); }),
              "EDatabaseError Database 'DB' has no active transaction");
    EXPECT_EQ(ErrorOf([&] { db.Rollback(); }),
              "EDatabaseError Database 'DB' has no active transaction");
    // The vector type is written out because StartTransaction also takes a list of Variants, used
    // further down.
    db.StartTransaction(std::vector<std::string>{}, -1);
    EXPECT_EQ(ErrorOf([&] { db.StartTransaction(std::vector<std::string>{}, -1); }),
              "EDatabaseError Database 'DB' already has an active transaction");
    // Inside the transaction all four rows become 6. The rollback brings back 5, 5, 5, 2, which is
    // why the UPDATE after it finds exactly three rows with V = 5.
    EXPECT_EQ(db.Execute("UPDATE T SET V = 6"), 4);
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.Execute("UPDATE T SET V = 7 WHERE V = 5"), 3);

    // Positions count from zero, so the number 3, the second element, is reported as position 1.
    // The refused call begins no transaction, or the next StartTransaction would fail as already
    // active.
    EXPECT_EQ(ErrorOf([&] {
                  db.StartTransaction(std::vector<Variant>{Variant("T"), Variant(3)}, -1);
              }),
              "EDatabaseError Invalid table name passed to StartTransaction in position 1");
    db.StartTransaction(std::vector<Variant>{Variant("T")}, -1);
    EXPECT_EQ(db.TransactionTables(), std::vector<std::string>{"T"});
    db.Commit();
    EXPECT_FALSE(db.InTransaction());
}

TEST_F(DatabaseTest, NamesAndSessions) {
    DemoSession();
    TVODDatabase& first = NewDatabase("DB", "Demo");
    TVODDatabase& second = NewDatabase("Other", "Demo");
    EXPECT_EQ(first.Session(), sessions[0].get());
    // Database names clash regardless of letter case, and the refused rename leaves the old name
    // in place.
    EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("db"); }),
              "EDatabaseError Database name 'db' already exists");
    EXPECT_EQ(second.DatabaseName(), "Other");
    first.Open();
    EXPECT_EQ(ErrorOf([&] { first.SetDatabase("Elsewhere"); }),
              "EDatabaseError Cannot perform this operation on an open database");
    EXPECT_EQ(ErrorOf([&] { NewDatabase("", "Demo").Open(); }),
              "EDatabaseError Database name is missing");
    EXPECT_EQ(ErrorOf([&] { NewDatabase("X", "Demo", "Nope").Open(); }),
              "EDatabaseError Session name 'Nope' is not valid");
    EXPECT_EQ(ErrorOf([&] { NewDatabase("Y", "Missing").Open(); }).rfind("EVODError ", 0), 0u);

    // A dataset naming a database for which only a temporary component
    // exists: a placed one given that name replaces the unused temporary.
    TVODSession& session = *sessions[0];
    // Opening by name creates the temporary component, and releasing it at once leaves it without
    // users; only then can the placed database take over its name.
    session.ReleaseDatabase(session.OpenDatabase("Demo"));
    ASSERT_NE(session.FindDatabase("Demo"), nullptr);
    EXPECT_TRUE(session.FindDatabase("Demo")->Temporary());
    second.SetDatabaseName("Demo");
    EXPECT_EQ(session.FindDatabase("Demo"), &second);

    // Closing the session closes the placed databases and keeps them bound.
    session.Close();
    EXPECT_FALSE(first.Connected());
    EXPECT_EQ(first.Session(), &session);
}

TEST_F(DatabaseTest, ClosingCancelsEditsAndClosesEveryDataSet) {
    DemoSession();
    TVODDatabase& db = NewDatabase("DB", "Demo");
    db.Open();
    // Two in-memory data sets, registered as clients so that closing the database reaches them:
    // one is left in the middle of an edit, the other only browses.
    TVectorDataSet editing, browsing;
    for (TVectorDataSet* dataSet : {&editing, &browsing}) {
        dataSet->Columns = {{"Name", ftString, 10}};
        dataSet->AddRow({"a"});
        dataSet->Open();
        db.RegisterClient(dataSet);
    }
    editing.Edit();
    editing.FieldByName("Name")->SetAsString("changed");
    db.Close();
    EXPECT_FALSE(editing.Active());
    EXPECT_FALSE(browsing.Active());
    // The log must show a cancel and no post: the pending change is dropped, not written, when the
    // database closes.
    EXPECT_NE(std::find(editing.Log.begin(), editing.Log.end(), "InternalCancel"),
              editing.Log.end());
    EXPECT_EQ(std::find(editing.Log.begin(), editing.Log.end(), "InternalPost"), editing.Log.end());
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseTest, FreeingTheSessionRebindsToTheDefault) {
    DemoSession();
    TVODDatabase& db = NewDatabase("DB", "Demo");
    db.Open();
    // Destroys the session while the database is still open. The database component outlives it,
    // so it must be closed and bound to another session instead of keeping a dangling pointer.
    sessions.clear();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Session(), DefaultSession());
    EXPECT_EQ(db.SessionName(), "");
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

TEST_F(SessionTest, AutoSessionsNumberThemselvesAndTakeTheirDatabases) {
    TComponent form(nullptr);
    // Components made with new belong to the owner passed to the constructor, which frees them;
    // that is why the test deletes none.
    auto* session = new TVODSession(&form);
    session->SetName("Sess");
    auto* table = new TVODTable(&form);
    // The name is the component's name, an underscore and a number. Switching it on also renames
    // the table already on the form, while the database created further down takes the name on
    // construction.
    session->SetAutoSessionName(true);
    EXPECT_EQ(session->SessionName(), "Sess_1");
    EXPECT_EQ(table->SessionName(), "Sess_1");
    EXPECT_EQ(Instance().FindSession("sess_1"), session);
    EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Mine"); }),
              "EDatabaseError Cannot perform this operation on the open auto-session");
    // An owner holding an active auto-session accepts no second session, and the refusal comes
    // from the constructor itself.
    EXPECT_EQ(ErrorOf([&] { new TVODSession(&form); }),
              "EDatabaseError This auto-session already exists");
    auto* database = new TVODDatabase(&form);
    EXPECT_EQ(database->Session(), session);
    EXPECT_EQ(database->SessionName(), "Sess_1");

    // A released number is taken again by the next auto-session.
    TComponent other(nullptr);
    auto* second = new TVODSession(&other);
    second->SetName("Other");
    // Has to come before the second session is switched on: it gives number 1 back, so that
    // session becomes "Other_1".
    session->SetAutoSessionName(false);
    second->SetAutoSessionName(true);
    EXPECT_EQ(second->SessionName(), "Other_1");

    TComponent crowded(nullptr);
    new TVODSession(&crowded);
    auto* third = new TVODSession(&crowded);
    // The reverse order is refused too: with another session already on the owner, the flag cannot
    // be turned on and stays false.
    EXPECT_EQ(ErrorOf([&] { third->SetAutoSessionName(true); }),
              "EDatabaseError The open auto-session can be the only open session");
    EXPECT_FALSE(third->AutoSessionName());
}

TEST_F(SessionTest, AnAutoSessionNameFollowsRenamesAndReachesLaterComponents) {
    TComponent form(nullptr);
    auto* session = new TVODSession(&form);
    session->SetName("Sess");
    auto* early = new TVODTable(&form);
    session->SetAutoSessionName(true);
    ASSERT_EQ(early->SessionName(), "Sess_1");

    // Placed after the name was made.
    auto* query = new TVODQuery(&form);
    EXPECT_EQ(query->SessionName(), "Sess_1");
    // Moved onto the owner from elsewhere.
    TComponent elsewhere(nullptr);
    auto* moved = new TVODTable(&elsewhere);
    auto* movedDatabase = new TVODDatabase(&elsewhere);
    // Both were created under an owner without an auto-session; inserting them into the form is
    // what gives them the name and binds the database.
    form.InsertComponent(moved);
    form.InsertComponent(movedDatabase);
    EXPECT_EQ(moved->SessionName(), "Sess_1");
    EXPECT_EQ(movedDatabase->Session(), session);

    // A rename replaces the first part and keeps the number: "Sess_1" becomes "Renamed_1". The old
    // name must no longer be found, and every component that took it has to follow, or it would
    // point to a session that no longer exists under that name.
    session->SetName("Renamed");
    EXPECT_EQ(session->SessionName(), "Renamed_1");
    EXPECT_EQ(Instance().FindSession("Renamed_1"), session);
    EXPECT_EQ(Instance().FindSession("Sess_1"), nullptr);
    for (TVODDBDataSet* dataSet : std::vector<TVODDBDataSet*>{early, query, moved})
        EXPECT_EQ(dataSet->SessionName(), "Renamed_1");
    EXPECT_EQ(movedDatabase->SessionName(), "Renamed_1");

    // A session that names itself keeps its name through a rename.
    TComponent plain(nullptr);
    auto* named = new TVODSession(&plain);
    named->SetSessionName("Fixed");
    named->SetName("Whatever");
    EXPECT_EQ(named->SessionName(), "Fixed");
}

}  // namespace
}  // namespace comptest
