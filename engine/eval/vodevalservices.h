#pragma once
// What the schema object managers (tables, views, routines) and the
// catalog and lock managers of an open database ask of the layers above
// evaluation. The session implements TVODEvalSessionServices, the database
// manager of a session implements TVODEvalDatabaseManager, and statement
// execution implements TVODEvalExecutionServices (the cursors and the
// managers of query-result tables); each hands itself down, so no include
// runs upward. Tests implement all three with recording fakes over real
// files.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodeval_values.h"

class TVODBaseTable;
class TVODCatalog;
class TVODCatalogManager;
class TVODCompressionManager;
class TVODConfigObject;
class TVODDatabaseContainer;
class TVODDatabaseLockManager;
class TVODEngineManagerSettings;
class TVODEvalDatabaseManager;
class TVODEvalExecutionServices;
class TVODFileManager;
class TVODJournal;
struct TJournalFolderLook;
struct TJournalFolderStamp;
class TVODLocalExprEvaluator;
class TVODPrivilegedConfigObject;
class TVODProgress;
class TVODSchemaObjectManager;
class TVODSchemaObjectManagers;
class TVODTableManagers;
class TVODUser;
class TVODVirtualTableManager;
class TVODViewManager;
class TVODViewQuery;

// The built-in databases that exist once per session, in the memory file
// system under the session's own folder.
inline constexpr char kVODConfigurationDatabaseName[] = "Configuration";
inline constexpr char kVODCursorCacheDatabaseName[] = "__Cursor__Cache";

// The session as the managers see it: its evaluator, its users, its checks,
// messages, progress and the settings that drive table access.
class TVODEvalSessionServices {
public:
    virtual ~TVODEvalSessionServices() = default;

    // ---- evaluation ------------------------------------------------------
    // The session's one evaluator; borrowers swap their own context in
    // (TVODContextSwap) and restore the previous one.
    virtual TVODLocalExprEvaluator& GetEvaluator() = 0;

    // ---- users -----------------------------------------------------------
    // The user stack: code that runs with full rights pushes the current
    // user, makes System current and pops afterwards (TVODSystemUserScope).
    virtual void PushUser() = 0;
    // Nothing on an empty stack.
    virtual void PopUser() = 0;
    virtual void SetCurrentUser(TVODUser* user) = 0;
    // The configuration's user "System".
    virtual TVODUser* GetSystemUser() = 0;
    virtual TVODUser* GetCurrentUser() = 0;
    // Error 503 naming the operation when the current user lacks the
    // privilege (vodpriv numbers) on the object.
    virtual void RequirePrivilege(TVODPrivilegedConfigObject& object, int32_t privilege,
                                  const std::string& operation) = 0;

    // ---- messages ----------------------------------------------------------
    // Status messages; phase 0 started, 1 did not complete, 2 completed.
    virtual void ReportAltering(int32_t phase, const TVODConfigObject& object,
                                const std::string& detail) = 0;
    virtual void ReportVerifying(int32_t phase, const TVODConfigObject& object,
                                 const std::string& detail) = 0;
    virtual void ReportEmptying(int32_t phase, const TVODConfigObject& object) = 0;
    virtual void ReportOptimizing(int32_t phase, const TVODConfigObject& object) = 0;
    virtual void StatusMessage(const std::string& text, bool force) = 0;
    // An engine error under its own code and message, any other with 9999,
    // logged under the operation code.
    virtual void LogError(const std::exception& error, int32_t operationCode) = 0;
    virtual void LogMessage(const std::string& text) = 0;

    // ---- progress ----------------------------------------------------------
    virtual void StartProgress() = 0;
    // Sets the percentage and reports; answers whether to go on.
    virtual bool UpdateProgressPercent(int32_t percent) = 0;
    virtual void FinishProgress() = 0;
    // The session's progress object, for storage operations that take one.
    virtual TVODProgress* GetProgress() = 0;

    // ---- settings ----------------------------------------------------------
    virtual bool GetKeepTablesOpen() = 0;
    // 0 pessimistic, 1 optimistic.
    virtual uint8_t GetRecordLockProtocol() = 0;
    virtual uint32_t GetRecordLockRetryCount() = 0;
    // Milliseconds between attempts.
    virtual uint32_t GetRecordLockWaitTime() = 0;
    virtual bool GetRecordChangeDetection() = 0;
    virtual bool GetForceBufferFlush() = 0;
    // The session's copy of the engine settings: file names and extensions,
    // the signature and encryption digests.
    virtual const TVODEngineManagerSettings& GetEngineSettings() = 0;
    virtual TVODCompressionManager& GetCompressionManager() = 0;

    // ---- identity (names in the memory file system) ------------------------
    // The computer name, ":" and the process identifier.
    virtual std::string GetProcessText() = 0;
    virtual int32_t GetSessionID() = 0;
    virtual std::string GetSessionName() = 0;
    // The slot the session holds in the configuration's lock file, which
    // every database lock file of the session reuses; 0 when the
    // configuration lives in memory shared by the process's sessions.
    virtual int32_t GetConfigurationLockSlot() = 0;

    // ---- system tables of the configuration --------------------------------
    // Fills the rows of a table of the "Configuration" database.
    virtual void RefreshConfigurationTable(TVODBaseTable& table) = 0;
    // Re-reads the configuration (for the log-events table, the log) when
    // its file changed; the table is not refilled.
    virtual void RefreshConfigurationIfChanged(TVODBaseTable& table) = 0;

    // ---- execution -----------------------------------------------------------
    // The factory of cursors and query-result table managers; null when the
    // session runs without statement execution.
    virtual TVODEvalExecutionServices* GetExecutionServices() = 0;
};

// The open database that owns the managers: its catalog, files, locks and
// registries. The session's database manager implements it.
class TVODEvalDatabaseManager : public TVODEvalDatabase {
public:
    virtual TVODEvalSessionServices& GetSessionServices() = 0;
    // The database's definition in the configuration.
    virtual TVODDatabaseContainer& GetDatabase() = 0;
    virtual TVODCatalog& GetCatalog() = 0;
    virtual TVODCatalogManager& GetCatalogManager() = 0;
    virtual TVODDatabaseLockManager& GetLockManager() = 0;
    // The file manager of the database's own files.
    virtual TVODFileManager* GetFileManager() = 0;
    virtual std::string GetDatabaseName() = 0;
    virtual bool IsInMemory() = 0;
    // The database's folder: a relative path is taken below the
    // configuration path; no trailing "/" is added.
    virtual std::string GetDatabasePath() = 0;
    // "" or "Default": the database's file manager; "Information": the
    // configuration's in-memory file manager; any other name: null.
    virtual TVODFileManager* GetSchemaFileManager(const std::string& schemaName) = 0;
    // The files of the session's temporary and result tables, held in
    // memory up to the session's budget; null where they use the
    // database's own file manager.
    virtual TVODFileManager* GetTemporaryFileManager() { return nullptr; }
    // Lock kind 0 does nothing; no time limit.
    virtual void LockDatabase(int32_t lockType) = 0;
    virtual void UnlockDatabase(int32_t lockType) = 0;
    // The database's in-transaction flag.
    virtual bool IsInTransaction() = 0;
    virtual TVODTableManagers& GetTableManagers() = 0;
    virtual TVODSchemaObjectManagers& GetViewManagers() = 0;
    virtual TVODSchemaObjectManagers& GetRoutineManagers() = 0;
    // Fills the rows of a table of the database's Information schema.
    virtual void FillInformationTable(TVODBaseTable& table) = 0;
    // Re-reads the catalog when its file changed.
    virtual void RefreshCatalogIfChanged() = 0;
    // The rollback journal of the session's writing transaction on the
    // database (null for a database in memory): every save of a table keeps
    // what it overwrites there until its commit point.
    virtual TVODJournal* GetJournal() { return nullptr; }
    // Rolls back the journals that writers which died left beside the
    // catalog; answers whether any was rolled back.
    virtual bool RecoverInterruptedWrites() { return false; }
    // The same in one look at the folder, leaving the journals of writers
    // that live; answers whether any was rolled back. Given taken, a stamp
    // of the folder (see TJournalFolderStamp), the look takes it.
    virtual bool RecoverDeadWriters(const TJournalFolderStamp* taken = nullptr) { return false; }
    // The last of those looks that listed the catalog's folder and found no
    // journal, with the stamp it was taken at and the names it found; null
    // while none is remembered.
    virtual const TJournalFolderLook* GetDeadJournalLook() const { return nullptr; }
};

// What the managers ask of statement execution, which sits above them.
class TVODEvalExecutionServices {
public:
    virtual ~TVODEvalExecutionServices() = default;
    // A cursor on the table or view of the manager: with indexed, an
    // indexed cursor whose active index is the primary key. readOnly is
    // already or-ed with the table's own read-only flag. Never null.
    virtual std::unique_ptr<TVODCursor> CreateCursor(TVODVirtualTableManager& manager,
                                                     const std::string& name, bool readOnly,
                                                     bool exclusive, bool indexed) = 0;
    // The manager of a temporary query-result table. Never null.
    virtual std::unique_ptr<TVODSchemaObjectManager> CreateQueryResultTableManager(
        TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table) = 0;
    // The prepared query of a view's manager. Never null.
    virtual std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& view) = 0;
};

// Runs a scope as the configuration's System user; the previous user is
// current again however the scope ends.
class TVODSystemUserScope {
public:
    explicit TVODSystemUserScope(TVODEvalSessionServices& session) : session_(session) {
        session_.PushUser();
        try {
            session_.SetCurrentUser(session_.GetSystemUser());
        } catch (...) {
            session_.PopUser();
            throw;
        }
    }
    ~TVODSystemUserScope() { session_.PopUser(); }
    TVODSystemUserScope(const TVODSystemUserScope&) = delete;
    TVODSystemUserScope& operator=(const TVODSystemUserScope&) = delete;

private:
    TVODEvalSessionServices& session_;
};
