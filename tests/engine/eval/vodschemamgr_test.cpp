// The open and close cycle of schema object managers, their object locks
// and the registries, over a manager whose object is one real file.

#include "eval_services_fakes.h"

namespace evaltest {
namespace vodschemamgr_test {

// What the test managers did, and what they are told to fail.
struct ManagerScript {
    // Each hook adds its name here before it does anything else, so a hook that is told to fail
    // still appears. IsKeepOpen leaves no entry.
    std::vector<std::string> Calls;
    // OpenObject throws after recording its call and before creating the file, so the manager is
    // left with no file to close.
    bool FailOpen = false;
    bool FailPrepare = false;
    // Counted up by the manager's destructor; assigning a fresh ManagerScript sets it back to 0.
    int32_t Destroyed = 0;
    // Runs inside OpenDependencies, after the call is recorded. It may throw, or call back into
    // the registry while the open is still under way.
    std::function<void()> OnOpenDependencies;
};

// A manager whose object is a file in the database folder: opened by
// OpenObject, closed by CloseObject; it stays open while the session keeps
// tables open.
class FileObjectManager : public TVODSchemaObjectManager {
public:
    // The script is kept by reference: a test that assigns a new ManagerScript changes what
    // existing managers record and obey, and the script must outlive them because the destructor
    // writes to it.
    FileObjectManager(TVODEvalDatabaseManager& database, TVODPrivilegedConfigObject& object,
                      ManagerScript& script)
        : TVODSchemaObjectManager(database, object), script_(script) {}
    ~FileObjectManager() override { ++script_.Destroyed; }

    // Asks the session on each call, so a test can switch KeepTablesOpen on after the fixture is
    // built.
    bool IsKeepOpen() override { return Session().GetKeepTablesOpen(); }
    void OpenObject() override {
        script_.Calls.push_back("OpenObject");
        if (script_.FailOpen)
            throw EVODException(600, "File manager error (cannot open)");
        TVODFileManager& files = *DatabaseManager().GetFileManager();
        // The path is joined without a separator, so the database path has to bring its own.
        // Holding the stream is what makes an open manager visible in the file manager's
        // FileCount.
        file_ = files.CreateFile(
            DatabaseManager().GetDatabasePath() + CatalogObject().GetName() + ".dat", false, false,
            false);
    }
    void RefreshObject() override { script_.Calls.push_back("RefreshObject"); }
    void OpenDependencies() override {
        script_.Calls.push_back("OpenDependencies");
        if (script_.OnOpenDependencies)
            script_.OnOpenDependencies();
    }
    void PrepareObject() override {
        script_.Calls.push_back("PrepareObject");
        // By now OpenObject has succeeded, so unlike FailOpen this failure leaves a real file that
        // the cleanup has to close.
        if (script_.FailPrepare)
            throw EVODException(700, "An error was found in the check expression");
    }
    void UnprepareObject() override { script_.Calls.push_back("UnprepareObject"); }
    void CloseDependencies() override { script_.Calls.push_back("CloseDependencies"); }
    void CloseObject() override {
        script_.Calls.push_back("CloseObject");
        // Also reached after OpenObject has failed, when file_ is still null; resetting an empty
        // unique_ptr does nothing.
        file_.reset();
    }
    bool FileOpen() const { return file_ != nullptr; }

private:
    ManagerScript& script_;
    std::unique_ptr<TVODFileStream> file_;
};

// The registry under test, reduced to one decision: which manager to create. Its managers share
// one script, so the calls for two tables would mix in the same list.
class FileObjectManagers : public TVODSchemaObjectManagers {
public:
    FileObjectManagers(TVODEvalDatabaseManager& database, ManagerScript& script)
        : TVODSchemaObjectManagers(database, 16), script_(script) {}
    std::unique_ptr<TVODSchemaObjectManager> CreateManager(
        TVODEvalDatabaseManager& database, TVODPrivilegedConfigObject& object) override {
        return std::make_unique<FileObjectManager>(database, object, script_);
    }
    int32_t GetCapacity() const override { return 16; }

private:
    ManagerScript& script_;
};

// Member order matters: the database is built from the session and folder, the registry from the
// database and script. Destruction runs backwards, so the script is still there when the registry
// goes.
class SchemaManagerTest : public ::testing::Test {
protected:
    SchemaManagerTest() {
        database.Open();
        table = &database.NewTable("T");
    }

    // The static_cast holds because this registry's CreateManager makes nothing but
    // FileObjectManager. Repeated calls count as further opens of the same table, each needing its
    // own Close.
    FileObjectManager& Open(int32_t lockType = vodlock::Shared) {
        return static_cast<FileObjectManager&>(registry.OpenManager(*table, lockType));
    }
    // Read from this fixture's own table object; a lock that another session holds on the same
    // table does not show up here.
    uint8_t HeldLocks() const { return table->GetHeldLocks(); }

    EvalFiles files;
    std::string folder = files.DatabaseFolder("Demo");
    FakeSession session;
    FakeDatabase database{session, *files.OSFiles, "Demo", folder};
    ManagerScript script;
    FileObjectManagers registry{database, script};
    TVODBaseTable* table = nullptr;
};

TEST_F(SchemaManagerTest, TwoOpensOneCloseStayOpenTheSecondCloseReleasesEverything) {
    FileObjectManager& manager = Open();
    EXPECT_EQ(&Open(), &manager);
    EXPECT_EQ(manager.OpenCount, 2);
    // Dependencies are opened once per open, not once per object, so this count rises along with
    // OpenCount.
    EXPECT_EQ(manager.DependencyCount, 2);
    EXPECT_EQ(HeldLocks(), vodlock::HeldBit(vodlock::Shared));

    manager.Close(false, true);
    EXPECT_EQ(manager.OpenCount, 1);
    EXPECT_TRUE(manager.FileOpen());

    manager.Close(false, true);
    EXPECT_EQ(manager.OpenCount, 0);
    EXPECT_FALSE(manager.Opened);
    EXPECT_FALSE(manager.Prepared);
    EXPECT_FALSE(manager.FileOpen());
    EXPECT_EQ(HeldLocks(), 0);
    // Two opens give one OpenObject and one PrepareObject but two OpenDependencies. The closing
    // half mirrors it: dependencies go once per close, and the last close then unprepares before
    // it closes the file.
    EXPECT_EQ(script.Calls,
              (std::vector<std::string>{"OpenObject", "PrepareObject", "OpenDependencies",
                                        "OpenDependencies", "CloseDependencies",
                                        "CloseDependencies", "UnprepareObject", "CloseObject"}));
}

TEST_F(SchemaManagerTest, KeptOpenTableKeepsItsLockAndFilesUntilItsOwnExclusiveRequest) {
    session.KeepTablesOpen = true;
    FileObjectManager& manager = Open();
    manager.Close(false, true);
    EXPECT_TRUE(manager.Opened);
    EXPECT_TRUE(manager.FileOpen());
    // Keeping a table open covers its file and lock only; the last close still unprepares it,
    // which is why the next open has to prepare again.
    EXPECT_FALSE(manager.Prepared);
    EXPECT_EQ(HeldLocks(), vodlock::HeldBit(vodlock::Shared));

    // The idle object is reused: refreshed and prepared again, not reopened.
    script.Calls.clear();
    EXPECT_EQ(&Open(), &manager);
    EXPECT_EQ(script.Calls,
              (std::vector<std::string>{"RefreshObject", "PrepareObject", "OpenDependencies"}));
    manager.Close(false, true);

    // Its own exclusive request drops the idle shared lock first.
    EXPECT_EQ(&Open(vodlock::Exclusive), &manager);
    // Equality with the single bit shows that the shared lock was replaced, not held next to the
    // exclusive one.
    EXPECT_EQ(HeldLocks(), vodlock::HeldBit(vodlock::Exclusive));
    EXPECT_FALSE(manager.KeepOpen) << "an exclusively held object does not stay open";
    manager.Close(false, true);
    // KeepTablesOpen is still on, yet this close releases everything, because the exclusive open
    // had cleared KeepOpen.
    EXPECT_EQ(HeldLocks(), 0);
    EXPECT_FALSE(manager.FileOpen());
}

TEST_F(SchemaManagerTest, ExclusiveRequestFailsWhileAnotherSessionHoldsTheTableShared) {
    FakeSession otherSession;
    // The same file manager, database name and folder make both sessions compete for the same
    // locks.
    FakeDatabase other(otherSession, *files.OSFiles, "Demo", folder);
    other.Open();
    TVODBaseTable& otherTable = other.NewTable("T");
    // Locked directly through the lock manager, so the other session needs no manager of its own
    // to be in the way.
    other.LockManager->LockObject(otherTable, vodlock::Shared, -1);

    session.KeepTablesOpen = true;
    // Succeeds next to the other session's lock because both are shared, and leaves an idle
    // manager that still holds its own.
    Open().Close(false, true);
    EXPECT_EQ(ErrorOf([&] { Open(vodlock::Exclusive); }),
              "300 Cannot lock the table T in the schema Default for exclusive access");
    // The idle manager gave up its shared lock for the request; it is
    // dropped with its files rather than left open without a lock.
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(HeldLocks(), 0);
    EXPECT_EQ(script.Calls.back(), "CloseObject");
}

TEST_F(SchemaManagerTest, FailedOpenLeavesNoLockNoManagerAndNoHandle) {
    for (bool failOpen : {true, false}) {
        SCOPED_TRACE(failOpen ? "OpenObject fails" : "PrepareObject fails");
        // Also clears Destroyed and Calls, so the expectations below count one pass at a time.
        script = ManagerScript();
        script.FailOpen = failOpen;
        script.FailPrepare = !failOpen;
        const std::string error = ErrorOf([&] { Open(); });
        EXPECT_EQ(error.substr(0, 3), failOpen ? "600" : "700") << error;
        EXPECT_EQ(HeldLocks(), 0);
        EXPECT_EQ(registry.Count(), 0);
        EXPECT_EQ(table->ManagerHandle, 0);
        // The failed manager is destroyed, not kept for a retry, so the second pass starts with a
        // new one.
        EXPECT_EQ(script.Destroyed, 1);
        // What was opened is closed again.
        EXPECT_EQ(script.Calls.back(), "CloseObject");
    }
    // A table another session holds exclusively: the lock error, nothing left.
    FakeSession otherSession;
    FakeDatabase other(otherSession, *files.OSFiles, "Demo", folder);
    other.Open();
    TVODBaseTable& otherTable = other.NewTable("T");
    other.LockManager->LockObject(otherTable, vodlock::Exclusive, -1);
    script = ManagerScript();
    EXPECT_EQ(ErrorOf([&] { Open(); }).substr(0, 3), "300");
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(table->ManagerHandle, 0);
    // The lock comes before OpenObject: when it is refused, no hook runs at all.
    EXPECT_TRUE(script.Calls.empty());
}

TEST_F(SchemaManagerTest, FailedOpenKeepsTheLockOfAnEarlierOpen) {
    FileObjectManager& manager = Open();
    // Set only after the first open, so the failure hits an object that is already open and in
    // use.
    script.OnOpenDependencies = [] { throw EVODException(402, "The table P must be open"); };
    EXPECT_EQ(ErrorOf([&] { Open(); }).substr(0, 3), "402");
    // The failed second open takes back its own count and nothing else; the first opener can still
    // use the manager and close it as usual.
    EXPECT_EQ(manager.OpenCount, 1);
    EXPECT_EQ(HeldLocks(), vodlock::HeldBit(vodlock::Shared));
    EXPECT_EQ(registry.Count(), 1);
}

TEST_F(SchemaManagerTest, OpenReenteredWhileOpeningOnlyCounts) {
    // A dependency that leads back to the object (a cycle of foreign keys).
    script.OnOpenDependencies = [this] {
        script.OnOpenDependencies = nullptr;
        registry.OpenManager(*table, vodlock::Shared);
    };
    FileObjectManager& manager = Open();
    EXPECT_EQ(manager.OpenCount, 2);
    // The nested open raised OpenCount to 2 but did not open dependencies again, otherwise a cycle
    // would never end.
    EXPECT_EQ(manager.DependencyCount, 1);
    EXPECT_EQ(script.Calls,
              (std::vector<std::string>{"OpenObject", "PrepareObject", "OpenDependencies"}));
}

TEST_F(SchemaManagerTest, DroppingAnIdleKeptOpenTableClosesItsFilesAndFreesTheManager) {
    session.KeepTablesOpen = true;
    // A baseline, so that the test depends only on the one file the manager adds and not on what
    // the database has open.
    const int32_t filesBefore = files.OSFiles->FileCount();
    Open().Close(false, true);
    EXPECT_EQ(files.OSFiles->FileCount(), filesBefore + 1);

    // Removal overrides the keep-open rule: the idle manager closes its file, gives up its lock
    // and is destroyed.
    registry.RemoveManager(*table);
    EXPECT_EQ(script.Destroyed, 1);
    EXPECT_EQ(script.Calls.back(), "CloseObject");
    EXPECT_EQ(files.OSFiles->FileCount(), filesBefore);
    EXPECT_EQ(HeldLocks(), 0);
    EXPECT_EQ(table->ManagerHandle, 0);
    EXPECT_EQ(registry.Count(), 0);
    registry.RemoveManager(*table);  // nothing left to remove
}

TEST_F(SchemaManagerTest, ClosingAllManagersClosesKeptOpenOnes) {
    session.KeepTablesOpen = true;
    TVODBaseTable& second = database.NewTable("U");
    Open().Close(false, true);
    auto& other = static_cast<FileObjectManager&>(registry.OpenManager(second, vodlock::Shared));
    other.Close(false, true);

    registry.CloseIdleManagers();  // kept open: they stay
    EXPECT_TRUE(other.FileOpen());
    registry.CloseAllManagers();
    EXPECT_FALSE(other.FileOpen());
    EXPECT_EQ(HeldLocks(), 0);
    EXPECT_EQ(second.GetHeldLocks(), 0);
    // The managers stay registered, closed.
    int32_t handle = 0;
    TVODSchemaObjectManager* manager = nullptr;
    int32_t count = 0;
    // The handle starts at 0 and is carried from call to call as the position of the walk.
    while (registry.NextManager(handle, manager)) {
        EXPECT_FALSE(manager->Opened);
        ++count;
    }
    // Tables T and U: closing them all does not unregister them, unlike RemoveManager.
    EXPECT_EQ(count, 2);
}

TEST_F(SchemaManagerTest, QueryResultTablesGetTheExecutionLayersManager) {
    table->QueryResult = true;
    // Stands in for the execution layer, which supplies the manager when a table is marked
    // QueryResult.
    session.DefaultExecution->ResultFactory = [this](TVODEvalDatabaseManager& owner,
                                                     TVODBaseTable& result) {
        return std::make_unique<FileObjectManager>(owner, result, script);
    };
    // Goes through the database's own table registry, because the fixture's registry overrides
    // CreateManager and would never ask the execution layer.
    TVODSchemaObjectManager& manager = database.TableManagers->OpenManager(*table, vodlock::Shared);
    EXPECT_NE(dynamic_cast<FileObjectManager*>(&manager), nullptr);
    EXPECT_EQ(session.DefaultExecution->Calls, (std::vector<std::string>{"CreateQueryResult T"}));
    EXPECT_EQ(table->ManagerHandle, manager.Handle);
    // Removed so that the next open has to request a new manager and cannot reuse this one.
    database.TableManagers->RemoveManager(*table);

    // With no execution layer a result table has nobody to create its manager: the open fails with
    // 900 and leaves neither lock nor registration.
    session.Execution = nullptr;
    EXPECT_EQ(
        ErrorOf([&] { database.TableManagers->OpenManager(*table, vodlock::Shared); }).substr(0, 3),
        "900");
    EXPECT_EQ(HeldLocks(), 0);
    EXPECT_EQ(database.TableManagers->Count(), 0);
}

}  // namespace vodschemamgr_test
}  // namespace evaltest
