#pragma once
// Recording fakes of what the schema object managers ask of the layers
// above evaluation: a session (its evaluator, users, checks, messages,
// progress and settings), a database over real files (its catalog, lock
// file, catalog file and registries) and an execution layer that makes
// cursors and query-result table managers. Two fake sessions that share a
// file manager and a folder behave like two sessions of one process on one
// database.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig.h"
#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodcatalogmgr.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/eval/vodviewmgr.h"
#include "engine/foundation/vodenv.h"
#include "engine/storage/vodcompressmgr.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodmemfilemgr.h"
#include "engine/storage/vodosfilemgr.h"
#include "engine/storage/vodprogress.h"
#include "tests/engine/eval/evaltest_fixture.h"
#include "tests/engine/storage/storage_test_util.h"

namespace evaltest {

// A progress that reports every update and answers False (stop) from the
// StopAfter-th report on (0: never stops).
class FakeProgress : public TVODProgress {
public:
    FakeProgress() { Interval = 0; }
    uint32_t GetTickCount() override { return ++ticks_; }
    uint32_t GetElapsedTicks(uint32_t start, uint32_t now) override { return now - start; }
    bool DoProgress() override;
    void DoStatusMessage(const std::string& text) override { StatusMessages.push_back(text); }
    void DoLogMessage(const std::string& text) override { LogMessages.push_back(text); }

    int32_t StopAfter = 0;
    int32_t Reports = 0;
    std::vector<int32_t> Percents;
    std::vector<std::string> StatusMessages;
    std::vector<std::string> LogMessages;

private:
    uint32_t ticks_ = 0;
};

// One logged error: the engine code (9999 for other exceptions), the
// message and the operation code it was logged under.
struct LoggedError {
    int32_t Code = 0;
    std::string Message;
    int32_t Operation = 0;
};

class FakeExecution;

// The session. Every call the managers make is recorded in Calls as a short
// text ("PushUser", "RequirePrivilege 1 INSERT T", "ReportEmptying 0 T",
// "RefreshConfigurationTable T"), so tests can check order and presence.
class FakeSession : public TVODEvalSessionServices {
public:
    explicit FakeSession(std::string processText = "HOST:1234", int32_t sessionID = 1,
                         std::string sessionName = "S1");
    ~FakeSession() override;

    TVODLocalExprEvaluator& GetEvaluator() override { return *Evaluator; }
    void PushUser() override;
    void PopUser() override;
    void SetCurrentUser(TVODUser* user) override;
    TVODUser* GetSystemUser() override { return Config->SystemUser(); }
    TVODUser* GetCurrentUser() override { return CurrentUser; }
    // Raises 503 for the privileges listed in Denied (by privilege number).
    void RequirePrivilege(TVODPrivilegedConfigObject& object, int32_t privilege,
                          const std::string& operation) override;
    void ReportAltering(int32_t phase, const TVODConfigObject& object,
                        const std::string& detail) override;
    void ReportVerifying(int32_t phase, const TVODConfigObject& object,
                         const std::string& detail) override;
    void ReportEmptying(int32_t phase, const TVODConfigObject& object) override;
    void ReportOptimizing(int32_t phase, const TVODConfigObject& object) override;
    void StatusMessage(const std::string& text, bool force) override;
    void LogError(const std::exception& error, int32_t operationCode) override;
    void LogMessage(const std::string& text) override;
    void StartProgress() override;
    bool UpdateProgressPercent(int32_t percent) override;
    void FinishProgress() override;
    TVODProgress* GetProgress() override { return &Progress; }
    bool GetKeepTablesOpen() override { return KeepTablesOpen; }
    uint8_t GetRecordLockProtocol() override { return RecordLockProtocol; }
    uint32_t GetRecordLockRetryCount() override { return RecordLockRetryCount; }
    uint32_t GetRecordLockWaitTime() override { return RecordLockWaitTime; }
    bool GetRecordChangeDetection() override { return RecordChangeDetection; }
    bool GetForceBufferFlush() override { return ForceBufferFlush; }
    const TVODEngineManagerSettings& GetEngineSettings() override { return Settings; }
    TVODCompressionManager& GetCompressionManager() override { return Compression; }
    std::string GetProcessText() override { return ProcessText; }
    int32_t GetSessionID() override { return SessionID; }
    std::string GetSessionName() override { return SessionName; }
    int32_t GetConfigurationLockSlot() override { return ConfigurationLockSlot; }
    void RefreshConfigurationTable(TVODBaseTable& table) override;
    void RefreshConfigurationIfChanged(TVODBaseTable& table) override;
    TVODEvalExecutionServices* GetExecutionServices() override;

    // The calls whose text starts with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

    std::string ProcessText;
    int32_t SessionID;
    std::string SessionName;
    int32_t ConfigurationLockSlot = 0;
    bool KeepTablesOpen = false;
    uint8_t RecordLockProtocol = 0;
    uint32_t RecordLockRetryCount = 15;
    uint32_t RecordLockWaitTime = 100;
    bool RecordChangeDetection = false;
    bool ForceBufferFlush = false;
    std::set<int32_t> Denied;

    TVODEngineManagerSettings Settings{nullptr};
    std::unique_ptr<TVODConfig> Config;
    std::unique_ptr<TVODLocalExprEvaluator> Evaluator;
    TVODCompressionManager Compression;
    FakeProgress Progress;
    TVODUser* CurrentUser = nullptr;
    std::vector<TVODUser*> UserStack;
    // The execution layer; the default one makes no cursors (see
    // FakeExecution) until a test gives it factories. Null: none at all.
    TVODEvalExecutionServices* Execution = nullptr;
    std::unique_ptr<FakeExecution> DefaultExecution;
    // Called by RefreshConfigurationTable after it is recorded (fills rows).
    std::function<void(TVODBaseTable&)> OnRefreshConfigurationTable;

    std::vector<std::string> Calls;
    std::vector<std::string> LogMessages;
    std::vector<std::string> StatusMessages;
    std::vector<LoggedError> Errors;
};

// The execution layer: cursors and query-result table managers come from
// the factories a test installs; without one the call raises 900.
class FakeExecution : public TVODEvalExecutionServices {
public:
    using TCursorFactory = std::function<std::unique_ptr<TVODCursor>(
        TVODVirtualTableManager&, const std::string&, bool, bool, bool)>;
    using TResultFactory = std::function<std::unique_ptr<TVODSchemaObjectManager>(
        TVODEvalDatabaseManager&, TVODBaseTable&)>;

    std::unique_ptr<TVODCursor> CreateCursor(TVODVirtualTableManager& manager,
                                             const std::string& name, bool readOnly, bool exclusive,
                                             bool indexed) override;
    std::unique_ptr<TVODSchemaObjectManager> CreateQueryResultTableManager(
        TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table) override;
    // Views need statement execution: opening one raises.
    std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& view) override {
        throw Exception("Views are not run by the fake execution");
    }

    TCursorFactory CursorFactory;
    TResultFactory ResultFactory;
    // "CreateCursor <name> ro=<0|1> ex=<0|1> ix=<0|1>", "CreateQueryResult <table>".
    std::vector<std::string> Calls;
};

// A database of a fake session over a file manager: the definition is
// added to the session's configuration; its catalog, lock file, catalog
// file and registries are real. Path is the database folder ("" for an
// in-memory database).
class FakeDatabase : public TVODEvalDatabaseManager {
public:
    FakeDatabase(FakeSession& session, TVODFileManager& files, const std::string& name,
                 const std::string& path, bool inMemory = false);
    ~FakeDatabase() override;

    // TVODEvalDatabase
    void Close() override {}
    std::string GetName() const override { return Database->GetName(); }

    TVODEvalSessionServices& GetSessionServices() override { return *Session; }
    TVODDatabaseContainer& GetDatabase() override { return *Database; }
    TVODCatalog& GetCatalog() override { return *Catalog; }
    TVODCatalogManager& GetCatalogManager() override { return *CatalogManager; }
    TVODDatabaseLockManager& GetLockManager() override { return *LockManager; }
    TVODFileManager* GetFileManager() override { return Files; }
    std::string GetDatabaseName() override { return Database->GetName(); }
    bool IsInMemory() override { return Database->InMemory(); }
    std::string GetDatabasePath() override { return Database->Path(); }
    TVODFileManager* GetSchemaFileManager(const std::string& schemaName) override;
    void LockDatabase(int32_t lockType) override;
    void UnlockDatabase(int32_t lockType) override;
    bool IsInTransaction() override;
    TVODTableManagers& GetTableManagers() override { return *TableManagers; }
    TVODSchemaObjectManagers& GetViewManagers() override { return *ViewManagers; }
    TVODSchemaObjectManagers& GetRoutineManagers() override { return *RoutineManagers; }
    void FillInformationTable(TVODBaseTable& table) override;
    void RefreshCatalogIfChanged() override;

    // Opens the lock file and the catalog file (made when missing) and
    // takes the database lock (1 shared, 2 exclusive, 0 none).
    void Open(int32_t lockType = 1);
    // Closes every manager, releases the database lock and closes both
    // files; nothing when not open.
    void CloseDatabase();
    // Writes the catalog file now (under a catalog update).
    void SaveCatalog();

    // A new base table of the default schema with its "__RowID" column and
    // a free lock slot; the caller adds columns, keys and indexes.
    TVODBaseTable& NewTable(const std::string& name);
    // A table of the Information schema (a system table the database fills).
    TVODBaseTable& NewInformationTable(const std::string& name);

    // The database's transaction: the in-transaction flag and the table
    // registry's fan-out, as START TRANSACTION, COMMIT and ROLLBACK run them.
    void StartTransaction();
    void Commit();
    void Rollback();

    FakeSession* Session;
    TVODFileManager* Files;
    // Not owned: the definition belongs to the session's configuration.
    TVODDatabaseContainer* Database = nullptr;
    std::unique_ptr<TVODCatalog> Catalog;
    std::unique_ptr<TVODDatabaseLockManager> LockManager;
    std::unique_ptr<TVODCatalogManager> CatalogManager;
    std::unique_ptr<TVODTableManagers> TableManagers;
    std::unique_ptr<TVODViewManagers> ViewManagers;
    std::unique_ptr<TVODRoutineManagers> RoutineManagers;
    bool IsOpen = false;
    int32_t HeldDatabaseLock = 0;
    // Called by FillInformationTable after it is recorded (fills rows).
    std::function<void(TVODBaseTable&)> OnFillInformationTable;
    // "FillInformationTable T", "RefreshCatalogIfChanged".
    std::vector<std::string> Calls;
    // The configuration's in-memory file manager ("Information" tables).
    TVODMemoryFileManager InformationFiles{nullptr};
};

// A scratch folder on disk with one operating-system file manager that the
// sessions of a test share (so their locks meet in one process), and an
// in-memory file manager for in-memory databases.
class EvalFiles {
public:
    EvalFiles();
    ~EvalFiles();
    const std::string& Path() const { return folder.Path(); }
    // "<scratch>/<name>/", the folder made.
    std::string DatabaseFolder(const std::string& name) const;

    ScratchFolder folder;
    std::unique_ptr<TVODEnvironment> Environment;
    std::unique_ptr<TVODOSFileManager> OSFiles;
    std::unique_ptr<TVODMemoryFileManager> MemoryFiles;
};

}  // namespace evaltest
