#pragma once
// TVODLocalSessionManager is the engine side of one session inside the
// application's process. It keeps a private copy of the engine settings,
// reads the configuration from its file and keeps it current, owns the
// session's parser, validater, builder and evaluator, logs users in and
// out, keeps the current user and a stack of users for code that runs with
// full rights, checks login, administrator rights and privileges for every
// operation, reports status messages and writes errors and events to the
// configuration's log.
//
// The configuration's three files belong to the session through three
// small managers that turn the bare file names into paths:
//   on disk                  <ConfigPath>/<name>
//   in memory, private       <process text>/<session ID>/<session name>/<name>
//   in memory, shared        <name>
// The configuration file is always enciphered with the digest of the
// session's EncryptionPassword setting.
//
// The database side ("Configuration" and the other databases, their
// catalogs, the configuration system tables, data types and collations)
// and the stores are reached through the virtual hooks below, which the
// database layer of the session fills. Stores are local folders, each with
// a local store manager (engine/session/vodlocalstoremgr.h); a remote store
// is refused, since no server can be reached from here.
//
// Passwords: a login password is checked against the user object and kept
// nowhere; any PASSWORD '...' clause in an operation, status or log text
// is shown as PASSWORD '<Password>'.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_systables.h"
#include "engine/catalog/vodobjmgr.h"
#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_stmt_publish.h"
#include "engine/eval/vodeval_stmt_store.h"
#include "engine/eval/vodeval_stmtservices.h"
#include "engine/eval/vodeval_stmtservices_modules.h"
#include "engine/eval/vodeval_stmtservices_transfer.h"
#include "engine/eval/vodevalservices.h"
#include "engine/session/vodsessionlocks.h"
#include "engine/storage/vodcompressmgr.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodlogmgr.h"
#include "engine/storage/vodspillfilemgr.h"

class TVODCachedUpdatesManager;
class TVODCatalogSQLCompiler;
class TVODExprBuilder;
class TVODExprParser;
class TVODExprValidater;
class TVODLocalDatabaseManager;
class TVODLocalSessionManager;
class TVODSessionServices;

// Log operation codes of the session's own operations.
namespace vodlogop {
inline constexpr int32_t OpenSession = 1;
inline constexpr int32_t Login = 3;
inline constexpr int32_t Logout = 4;
inline constexpr int32_t OpenDatabase = 33;
inline constexpr int32_t OpenStore = 38;
inline constexpr int32_t CloseStore = 39;
}  // namespace vodlogop

// Status-message phases.
namespace vodphase {
inline constexpr int32_t Started = 0;
inline constexpr int32_t Failed = 1;
inline constexpr int32_t Completed = 2;
}  // namespace vodphase

// The object kinds of GRANT and REVOKE on configuration objects.
inline constexpr int32_t kPrivilegeOnDatabase = 0;
inline constexpr int32_t kPrivilegeOnStore = 1;

// Grants privilege (All: every privilege of the object's kind) of object to
// grantee from grantor, or revokes it (All: Select to Execute).
void ApplyPrivilegeChange(bool grant, TVODPrivilegedConfigObject& object,
                          TVODAuthorization& grantee, int32_t privilege, TVODUser* grantor);

// Replaces the literal of every PASSWORD '...' clause of a text (any case,
// quotes doubled inside) by '<Password>'.
std::string MaskPasswordClauses(const std::string& text);

// The compiler of job bodies that the session installs on its configuration
// (vodlocalsessionmgr_jobrun.cpp).
std::unique_ptr<TVODRoutineCompiler> NewJobCompiler(TVODLocalSessionManager& session);

// ---- the configuration's file managers --------------------------------------------

class TVODConfigManager : public TVODConfigObjectManager {
public:
    TVODConfigManager(TVODConfig* config, TVODLocalSessionManager* session,
                      TVODFileManager* fileManager, TVODLockManager* lockManager);
    std::string GetFileName() const override;
    std::string GetBackupFileName() const override;
    TVODDigest GetSignatureDigest() const override;
    bool IsSignatureAccepted(const TVODDigest& digest) const override;
    // Always: the configuration file is always enciphered.
    bool IsEncrypted() const override { return true; }
    TVODDigest GetEncryptionDigest() const override;

private:
    TVODLocalSessionManager* session_;
};

class TVODConfigLockManager : public TVODLockManager {
public:
    TVODConfigLockManager(TVODConfig* config, TVODLocalSessionManager* session,
                          TVODFileManager* fileManager);
    std::string GetFileName() const override;
    int32_t GetSessionSlot() const override { return slot_; }
    void SetSessionSlot(int32_t slot) override { slot_ = slot; }

private:
    TVODLocalSessionManager* session_;
    int32_t slot_ = 0;
};

class TVODLocalLogManager : public TVODLogManager {
public:
    TVODLocalLogManager(TVODLog* log, TVODLocalSessionManager* session,
                        TVODFileManager* fileManager, TVODLockManager* lockManager);
    std::string GetFileName() const override;

private:
    TVODLocalSessionManager* session_;
};

// ---- the session ----------------------------------------------------------------------

class TVODLocalSessionManager : public TVODEngineSessionManager,
                                public TVODEvalSession,
                                public TVODEvalSessionServices,
                                public TVODStatementSession,
                                public TVODModuleStatementSession,
                                public TVODStatementStoreSession,
                                public TVODTransferStatementSession,
                                public TVODStatementPublishSession {
public:
    // services (not owned) may be null: no query, routine or statement
    // values can then be bound.
    TVODLocalSessionManager(TVODEngineManager* engine, bool withConfigurationTables,
                            TVODSessionServices* services = nullptr);
    // Closes the session.
    ~TVODLocalSessionManager() override;

    // ---- lifecycle -------------------------------------------------------
    void OpenSession(const std::string& processText, const std::string& sessionName,
                     const std::string& sessionDescription) override;
    void CloseSession() override;
    bool IsStarted() const { return started_; }
    // Error 409 "The configuration path is empty" for an on-disk
    // configuration without a path.
    virtual void CheckConfigurationPath();
    // A bare configuration file name as the path the session uses.
    std::string GetConfigFilePath(const std::string& name) const;

    // ---- users and rights ------------------------------------------------
    void Login(const std::string& user, const std::string& password) override;
    void Logout() override;
    virtual bool IsLoggedIn() const { return currentUser_ != nullptr; }
    virtual void RequireLogin(const std::string& operation);
    void RequireAdministrator(const std::string& operation);
    void RequireWritableConfiguration(const std::string& operation);
    void RequirePrivilege(TVODPrivilegedConfigObject& object, int32_t privilege,
                          const std::string& operation) override;
    // The check of the current user's right on a privileged object for
    // every operation that names one: an object the user may not see
    // (neither Select nor Execute) raises the not-found error of a missing
    // object of its list; one the user sees without privilege raises 503
    // with operation.
    void RequireObjectPrivilege(TVODPrivilegedConfigObject& object, int32_t privilege,
                                const std::string& operation);
    // The user who logged in, also while "System" is pushed.
    std::string GetCurrentUserName() override { return currentUserName_; }
    TVODUser* CurrentUser() const { return currentUser_; }
    void PushUser() override;
    // Nothing on an empty stack.
    void PopUser() override;
    void SetCurrentUser(TVODUser* user) override;
    // The user pushed last; null on an empty stack.
    TVODUser* GetStackedUser() const;
    // The given user, or the current one for null, is "System".
    bool IsSystemUser(const TVODUser* user = nullptr) const;
    // The given user, or the current one for null, is "System" or holds
    // "Administrators".
    bool IsAdministrator(const TVODUser* user = nullptr) const;

    // ---- databases and stores --------------------------------------------
    TVODDatabaseManager* OpenDatabase(const std::string& name, int32_t mode) override;
    // Opens a database of this session once more in a call that has just
    // checked its configuration, folder and catalog (see OpenAgain).
    void OpenDatabaseAgain(TVODLocalDatabaseManager& database, int32_t mode);
    TVODStoreManager* OpenStore(const std::string& name) override {
        return OpenStore(name, 1, false);
    }
    TVODStoreManager* OpenStore(const std::string& name, int32_t lockType, bool rejectRemote);
    // OpenStore for an operation that logs its own failure.
    TVODStoreManager* OpenStoreUnlogged(const std::string& name, int32_t lockType,
                                        bool rejectRemote);
    // The store's manager: the registered one, else a new one registered in
    // the store handle table; Find answers null when none is registered.
    TVODStoreManager* GetStoreManager(TVODStore& store);
    TVODStoreManager* FindStoreManager(const TVODStore& store) const;
    // Unregisters and frees the store's manager; nothing when it has none.
    void ReleaseStoreManager(TVODStore& store);
    // Every store manager closed with force; then all freed.
    void CloseStoreManagers();
    void FreeStoreManagers();

    // ---- store statements (engine/session/vodlocalsessionmgr_stores.cpp) ----
    std::unique_ptr<TVODStore> BeginCreateStore(const std::string& name) override;
    void EndCreateStore(std::unique_ptr<TVODStore>& store) override;
    void CancelCreateStore(std::unique_ptr<TVODStore>& store) override;
    TVODStore* BeginAlterStore(const std::string& name) override;
    void EndAlterStore(TVODStore& store) override;
    void CancelAlterStore(TVODStore* store) override;
    void DropStore(const std::string& name, bool keepFiles) override;
    void RenameStore(const std::string& name, const std::string& newName) override;
    void SetFilesStore(const std::string& storeName) override;
    void CopyStoreFile(const std::string& storeName, const std::string& fileName,
                       const std::string& targetFileName,
                       const std::string& targetStoreName) override;
    void RenameStoreFile(const std::string& storeName, const std::string& fileName,
                         const std::string& newName) override;
    void DeleteStoreFile(const std::string& storeName, const std::string& fileName) override;
    // The checks of a statement that changes a store (login, administrator,
    // writable configuration), then the configuration update.
    void BeginStoreChange(const std::string& operation);
    std::string GetDefaultStoreSignature() override;
    // ---- backup and restore (engine/session/vodlocalsessionmgr_backup.cpp) ----
    bool BackupDatabase(const std::string& name, const std::string& backupName,
                        const std::string& storeName, const std::vector<std::string>& tables,
                        const std::string& description, int32_t compression, bool includeCatalog,
                        bool catalogOnly, bool includePublished) override;
    bool RestoreDatabase(const std::string& name, const std::string& backupName,
                         const std::string& storeName, const std::vector<std::string>& tables,
                         bool restoreCatalog, bool catalogOnly, bool resetPublished) override;
    void LogInformation(int32_t operationCode, const std::string& text) override {
        LogEvent(0, operationCode, text, 0);
    }
    // ---- publishing and update files (vodlocalsessionmgr_publish.cpp) ----
    bool PublishDatabase(const std::string& name, const std::vector<std::string>& tables,
                         int32_t publishMode) override;
    bool UnpublishDatabase(const std::string& name,
                           const std::vector<std::string>& tables) override;
    bool SaveDatabaseUpdates(const std::string& name, const std::string& updatesName,
                             const std::string& storeName, const std::vector<std::string>& tables,
                             const std::string& description, int32_t compression,
                             bool ifNotEmpty) override;
    bool LoadDatabaseUpdates(const std::string& name, const std::string& updatesName,
                             const std::string& storeName, const std::vector<std::string>& tables,
                             bool ignoreMissingUpdates) override;
    // Closes a store manager OpenStore answered (one open of it).
    void CloseStore(TVODStoreManager* manager);

    // Server sessions exist only in a server engine: nothing here.
    void DisconnectServerSession(int32_t sessionID) override {}
    void RemoveServerSession(int32_t sessionID) override {}
    std::string GetCollationName(uint32_t collation) override;
    uint32_t GetTickCount() override;
    uint32_t GetElapsedTicks(uint32_t start, uint32_t stop) override { return stop - start; }
    // The module callback: configuration and temporary-tables paths,
    // progress, status and log messages.
    void ModuleCallback(int32_t kind, void* data, int32_t& value);
    // Take or release a shared lock on a lockable configuration object,
    // unless this session holds it exclusively.
    void LockConfigObject(TVODLockableConfigObject& object);
    void UnlockConfigObject(TVODLockableConfigObject& object);
    void ConfigObjectLoadFailed(TVODLockableConfigObject& object, const std::exception& error);

    // The database's manager: the registered one, else a new one registered
    // in the database handle table.
    TVODLocalDatabaseManager* GetDatabaseManager(TVODDatabaseContainer& database);
    // The registered manager, or null.
    TVODLocalDatabaseManager* FindDatabaseManager(const TVODDatabaseContainer& database) const;
    // Unregisters and frees the database's manager; nothing when it has none.
    void ReleaseDatabaseManager(TVODDatabaseContainer& database);
    // The manager of the built-in "Configuration" database, open shared while
    // the session is open.
    TVODLocalDatabaseManager* ConfigurationDatabaseManager() const { return configDatabase_; }

    // ---- database statements ------------------------------------------------
    // CREATE DATABASE: Begin answers a new definition owned by the current
    // user, not yet in the configuration, under the configuration update;
    // End adds it (the duplicate check) and writes the configuration; Cancel
    // frees what was never added and re-reads the configuration.
    std::unique_ptr<TVODDatabaseContainer> BeginCreateDatabase(const std::string& name) override;
    void EndCreateDatabase(std::unique_ptr<TVODDatabaseContainer>& database) override;
    void CancelCreateDatabase(std::unique_ptr<TVODDatabaseContainer>& database) override;
    // ALTER DATABASE: Begin answers the existing definition; the caller
    // edits a copy (NewAlteredDatabase) and End moves the catalog when the
    // location changed, then writes the configuration. Cancel frees the copy.
    TVODDatabaseContainer* BeginAlterDatabase(const std::string& name) override;
    std::unique_ptr<TVODDatabaseContainer> NewAlteredDatabase(
        const TVODDatabaseContainer& database) override;
    void EndAlterDatabase(TVODDatabaseContainer& database,
                          std::unique_ptr<TVODDatabaseContainer>& altered) override;
    void CancelAlterDatabase(TVODDatabaseContainer* database,
                             std::unique_ptr<TVODDatabaseContainer>& altered) override;
    void RenameDatabase(const std::string& name, const std::string& newName) override;
    void CompareDatabase(const std::string& name, const std::string& otherName,
                         char separator) override;
    void DropDatabase(const std::string& name, bool keepContents) override;
    TVODStatementDatabase& OpenDatabaseForRead(const std::string& name) override;
    TVODEvalDatabase& OpenStatementDatabase(const std::string& name) override;
    void CloseDatabaseForRead(TVODStatementDatabase& database) override;
    // The folder of a database on disk as its files see it (relative paths
    // under the configuration folder, "." and ".." resolved, one trailing
    // delimiter); empty for one in memory.
    std::string DatabaseFolder(const TVODDatabaseContainer& database) const;
    // Refuses (202) a definition whose folder is that of another database of
    // the configuration (other than self and any of the same name, which is
    // the duplicate): two databases never share one catalog.
    void CheckDatabaseFolder(const TVODDatabaseContainer& database,
                             const TVODDatabaseContainer* self);
    // The session's backups and updates stores; an empty name clears them.
    void SetBackupsStore(const std::string& storeName) override;
    void SetUpdatesStore(const std::string& storeName) override;

    // ---- modules, text filters, word generators, migrators -------------------
    // (vodlocalsessionmgr_modules.cpp)
    std::unique_ptr<TVODModule> BeginCreateModule(const std::string& name) override;
    void EndCreateModule(std::unique_ptr<TVODModule>& module) override;
    void CancelCreateModule(std::unique_ptr<TVODModule>& module) override;
    TVODModule* BeginAlterModule(const std::string& name) override;
    void EndAlterModule(TVODModule& module) override;
    void CancelAlterModule(TVODModule* module) override;
    void DropModule(const std::string& name) override;
    void RenameModule(const std::string& name, const std::string& newName) override;
    std::unique_ptr<TVODTextFilter> BeginCreateTextFilter(const std::string& name) override;
    void EndCreateTextFilter(std::unique_ptr<TVODTextFilter>& filter) override;
    void CancelCreateTextFilter(std::unique_ptr<TVODTextFilter>& filter) override;
    TVODTextFilter* BeginAlterTextFilter(const std::string& name) override;
    void EndAlterTextFilter(TVODTextFilter& filter) override;
    void CancelAlterTextFilter(TVODTextFilter* filter) override;
    void DropTextFilter(const std::string& name) override;
    void RenameTextFilter(const std::string& name, const std::string& newName) override;
    std::unique_ptr<TVODWordGenerator> BeginCreateWordGenerator(const std::string& name) override;
    void EndCreateWordGenerator(std::unique_ptr<TVODWordGenerator>& generator) override;
    void CancelCreateWordGenerator(std::unique_ptr<TVODWordGenerator>& generator) override;
    TVODWordGenerator* BeginAlterWordGenerator(const std::string& name) override;
    void EndAlterWordGenerator(TVODWordGenerator& generator) override;
    void CancelAlterWordGenerator(TVODWordGenerator* generator) override;
    void DropWordGenerator(const std::string& name) override;
    void RenameWordGenerator(const std::string& name, const std::string& newName) override;
    std::unique_ptr<TVODMigrator> BeginCreateMigrator(const std::string& name) override;
    void EndCreateMigrator(std::unique_ptr<TVODMigrator>& migrator) override;
    void CancelCreateMigrator(std::unique_ptr<TVODMigrator>& migrator) override;
    TVODMigrator* BeginAlterMigrator(const std::string& name) override;
    void EndAlterMigrator(TVODMigrator& migrator) override;
    void CancelAlterMigrator(TVODMigrator* migrator) override;
    void DropMigrator(const std::string& name) override;
    void RenameMigrator(const std::string& name, const std::string& newName) override;
    void SetMigrator(const std::string& name) override;

    // ---- users, roles and grants ------------------------------------------
    // CREATE USER and CREATE ROLE: Begin answers a new object, not yet in the
    // configuration, under the configuration update (a user with the
    // smallest free lock slot); End adds it (a user then holds "Public",
    // granted by the current user) and writes the configuration; Cancel
    // frees what was never added and re-reads the configuration.
    std::unique_ptr<TVODUser> BeginCreateUser(const std::string& name) override;
    void EndCreateUser(std::unique_ptr<TVODUser>& user) override;
    void CancelCreateUser(std::unique_ptr<TVODUser>& user) override;
    std::unique_ptr<TVODRole> BeginCreateRole(const std::string& name) override;
    void EndCreateRole(std::unique_ptr<TVODRole>& role) override;
    void CancelCreateRole(std::unique_ptr<TVODRole>& role) override;
    // ALTER USER: any user may alter their own; another user is locked
    // exclusively from Begin to End or Cancel, which fails while that user
    // is logged in. "System" is never altered.
    TVODUser* BeginAlterUser(const std::string& name) override;
    void EndAlterUser(TVODUser& user) override;
    void CancelAlterUser(TVODUser* user) override;
    TVODRole* BeginAlterRole(const std::string& name) override;
    void EndAlterRole(TVODRole& role) override;
    void CancelAlterRole(TVODRole* role) override;
    // Drops and renames reach every grant that names the user or role, in
    // the catalogs first and the configuration last.
    void DropUser(const std::string& name) override;
    void RenameUser(const std::string& name, const std::string& newName) override;
    void DropRole(const std::string& name) override;
    void RenameRole(const std::string& name, const std::string& newName) override;
    // Granting a role held already changes nothing.
    void GrantRole(const std::string& userName, const std::string& roleName) override;
    void RevokeRole(const std::string& userName, const std::string& roleName) override;
    // objectKind: kPrivilegeOnDatabase or kPrivilegeOnStore.
    void GrantPrivilege(const std::string& granteeName, const std::string& objectName,
                        int32_t objectKind, int32_t privilege) override;
    void RevokePrivilege(const std::string& granteeName, const std::string& objectName,
                         int32_t objectKind, int32_t privilege) override;

    // ---- jobs (vodlocalsessionmgr_jobs.cpp) ----------------------------------
    // CREATE JOB: a new job with the smallest free job lock slot; ALTER,
    // DROP, RENAME and RESET lock the job exclusively while it changes.
    std::unique_ptr<TVODJob> BeginCreateJob(const std::string& name) override;
    void EndCreateJob(std::unique_ptr<TVODJob>& job) override;
    void CancelCreateJob(std::unique_ptr<TVODJob>& job) override;
    TVODJob* BeginAlterJob(const std::string& name) override;
    void EndAlterJob(TVODJob& job) override;
    void CancelAlterJob(TVODJob* job) override;
    void DropJob(const std::string& name) override;
    // The body's first line takes the new name too.
    void RenameJob(const std::string& name, const std::string& newName) override;
    // The job's last run is forgotten.
    void ResetJob(const std::string& name) override;
    // ENABLE and DISABLE JOB (every job for an empty name): the engine's
    // switch, then the Jobs table is rebuilt at its next use.
    void EnableJob(const std::string& name, bool enable) override;
    void ResetJobsTable();
    // What a job scheduler calls (vodlocalsessionmgr_jobrun.cpp). PrepareJob
    // compiles the job's body against the "Configuration" database and
    // answers the job, or nil (the failure logged) when that fails;
    // ExecuteJob runs the body and records the run, logging a failure
    // instead of raising it. Both need an administrator.
    TVODJob* PrepareJob(const std::string& name);
    void ExecuteJob(TVODJob& job);

    // ---- held locks and buffer statistics (vodlocalsessionmgr_locks.cpp) ----
    // Lists the locks the session holds on the objects and rows of its open
    // databases into Locks, each database's catalog, database, tables,
    // temporary tables and routines in turn, then its tables' row locks.
    void CollectLocks();
    void ClearLocks();
    // Lists the buffer counters of every open table into Statistics.
    void CollectStatistics();
    void ClearStatistics();
    // Zeroes the buffer counters of the session's open tables.
    void ResetStatistics() override;
    std::vector<TVODLock> Locks;
    std::vector<TVODStatistics> Statistics;

    // ---- messages and logging --------------------------------------------
    void StatusMessage(const std::string& text, bool force) override;
    void LogMessage(const std::string& text) override;
    void ReportCreating(int32_t phase, const TVODConfigObject& object);
    void ReportAltering(int32_t phase, const TVODConfigObject& object,
                        const std::string& detail) override;
    void ReportDropping(int32_t phase, const TVODConfigObject& object);
    void ReportRenaming(int32_t phase, const TVODConfigObject& object);
    void ReportEmptying(int32_t phase, const TVODConfigObject& object) override;
    void ReportVerifying(int32_t phase, const TVODConfigObject& object,
                         const std::string& detail) override;
    void ReportOptimizing(int32_t phase, const TVODConfigObject& object) override;
    void ReportImporting(int32_t phase, const TVODConfigObject& object);
    void ReportExporting(int32_t phase, const TVODConfigObject& object);
    void ReportBackingUp(int32_t phase, const TVODConfigObject& object);
    void ReportRestoring(int32_t phase, const TVODConfigObject& object);
    void ReportMigrating(int32_t phase, const TVODConfigObject& object);
    void ReportPublishing(int32_t phase, const TVODConfigObject& object);
    void ReportUnpublishing(int32_t phase, const TVODConfigObject& object);
    void ReportSavingUpdates(int32_t phase, const TVODConfigObject& object);
    void ReportLoadingUpdates(int32_t phase, const TVODConfigObject& object);
    void ReportComparing(int32_t phase, const TVODConfigObject& object,
                         const TVODConfigObject& other);
    void ReportGrantingPrivilege(int32_t phase, const TVODConfigObject& object,
                                 const std::string& privilege);
    void ReportRevokingPrivilege(int32_t phase, const TVODConfigObject& object,
                                 const std::string& privilege);
    void ReportGrantingRole(int32_t phase, const TVODConfigObject& user,
                            const TVODConfigObject& role);
    void ReportRevokingRole(int32_t phase, const TVODConfigObject& user,
                            const TVODConfigObject& role);
    void ReportCopyingFile(int32_t phase, const TVODConfigObject& store,
                           const std::string& fileName);
    void ReportRenamingFile(int32_t phase, const TVODConfigObject& store,
                            const std::string& fileName);
    void ReportDeletingFile(int32_t phase, const TVODConfigObject& store,
                            const std::string& fileName);
    // What is "backups store", "files store", "updates store" or "migrator".
    void ReportSettingSet(const std::string& what);
    void ReportReset(const TVODConfigObject& object);
    void ReportEnabled(const TVODConfigObject& object);
    void ReportDisabled(const TVODConfigObject& object);
    static std::string GetFixedText(bool fixed) { return fixed ? "Fixed" : "Not Fixed"; }
    // statement: the statement's description.
    void ReportExecution(int32_t phase, const std::string& statement, int32_t rowsAffected,
                         bool hasRows, uint32_t elapsedMs, bool timed);
    // An engine error under its code and message, any other with 9999.
    // Called while handling the error, it marks that exception as logged.
    void LogError(const std::exception& error, int32_t operationCode) override;
    // Logs the exception being handled under operationCode unless an inner
    // operation logged it already, so that a failure leaves one record;
    // forgets the mark.
    void LogErrorOnce(const std::exception& error, int32_t operationCode);
    // Category 0 information, 1 warning, 2 error; 1008 and 1010 are always
    // warnings; nothing is written for a category LogCategories leaves out.
    void LogEvent(int32_t category, int32_t operationCode, const std::string& message,
                  int32_t errorCode);
    // A configuration or catalog file restored from its backup: a warning
    // record in the log and the message to the session's listener. A
    // restore found while the configuration opens, before the log is open,
    // is written when it opens.
    void LogRestoredFile(int32_t operationCode, const std::string& text);
    virtual void FillLogEventSession(TVODLogEvent& event);

    // ---- raisers -------------------------------------------------------------
    [[noreturn]] virtual void RaiseConfigurationError(const std::string& text);
    [[noreturn]] virtual void RaiseNotLoggedIn(const std::string& operation);
    [[noreturn]] virtual void RaiseLoginFailed(const std::string& reason);
    [[noreturn]] virtual void RaiseAdministratorRequired(const std::string& operation);
    [[noreturn]] virtual void RaiseConfigurationReadOnly(const std::string& operation);
    [[noreturn]] virtual void RaiseInsufficientPrivileges(const std::string& operation);
    [[noreturn]] void RaiseObjectError(const TVODConfigObject& object, const std::string& detail);
    [[noreturn]] virtual void RaiseStoreObjectError(const TVODConfigObject& store,
                                                    const std::string& detail);
    [[noreturn]] virtual void RaiseRemoteStoreTarget(const TVODConfigObject& store);
    [[noreturn]] virtual void RaiseStoreFileReadError(const TVODConfigObject& store,
                                                      const std::string& fileName);
    [[noreturn]] virtual void RaiseStoreFileWriteError(const TVODConfigObject& store,
                                                       const std::string& fileName);

    // ---- what the schema object managers ask of the session ----------------
    TVODLocalExprEvaluator& GetEvaluator() override { return *evaluator_; }
    TVODUser* GetSystemUser() override { return config_->SystemUser(); }
    TVODUser* GetCurrentUser() override { return currentUser_; }
    TVODConfig& GetConfiguration() override { return *config_; }
    void StartProgress() override { TVODEngineSessionManager::StartProgress(); }
    bool UpdateProgressPercent(int32_t percent) override {
        return TVODEngineSessionManager::UpdateProgressPercent(percent);
    }
    void FinishProgress() override { TVODEngineSessionManager::FinishProgress(); }
    TVODProgress* GetProgress() override;
    bool GetKeepTablesOpen() override { return KeepTablesOpen; }
    uint8_t GetRecordLockProtocol() override { return RecordLockProtocol; }
    uint32_t GetRecordLockRetryCount() override { return RecordLockRetryCount; }
    uint32_t GetRecordLockWaitTime() override { return RecordLockWaitTime; }
    bool GetRecordChangeDetection() override { return RecordChangeDetection; }
    bool GetForceBufferFlush() override { return ForceBufferFlush; }
    const TVODEngineManagerSettings& GetEngineSettings() override { return *Settings; }
    TVODCompressionManager& GetCompressionManager() override { return *compression_; }
    std::string GetProcessText() override { return ProcessText; }
    int32_t GetSessionID() override { return SessionID(); }
    std::string GetSessionName() override { return SessionName; }
    int32_t GetConfigurationLockSlot() override;
    // Rebuilds a configuration system table in one bulk update; the rows
    // are those the user who asked may see.
    void RefreshConfigurationTable(TVODBaseTable& table) override;
    void RefreshConfigurationIfChanged(TVODBaseTable& table) override;
    TVODEvalExecutionServices* GetExecutionServices() override;

    // ---- what the session owns ---------------------------------------------
    TVODEngineManager* Engine() const { return EngineManager(); }
    TVODConfig* Config() const { return config_.get(); }
    TVODConfigManager* ConfigManager() const { return configManager_.get(); }
    TVODConfigLockManager* ConfigLockManager() const { return lockManager_.get(); }
    TVODLocalLogManager* LogManager() const { return logManager_.get(); }
    TVODFileManager* ConfigFileManager() const { return fileManager_; }
    // The files of the session's temporary and result tables (made on
    // first use; the budget follows the session's setting).
    TVODFileManager& TemporaryFileManager();
    TVODLocalExprEvaluator* Evaluator() const { return evaluator_.get(); }
    TVODEvaluatorContext* EvaluatorContext() const { return context_.get(); }
    TVODExprParser* Parser() const { return parser_.get(); }
    TVODExprValidater* Validater() const { return validater_.get(); }
    TVODExprBuilder* Builder() const { return builder_.get(); }
    TVODCompressionManager* CompressionManager() const { return compression_.get(); }
    bool WithConfigurationTables() const { return withConfigurationTables_; }
    // Null for a session without statement execution.
    TVODSessionServices* Services() const { return services_; }
    // The session's cached-updates manager, made on first use; its private
    // session runs while this session is open (vodcachedupdatesmgr.cpp).
    TVODCachedUpdatesManager* GetCachedUpdatesManager();

    // The session's choices of the SET statements.
    std::string BackupsStoreName;
    std::string FilesStoreName;
    std::string UpdatesStoreName;
    std::string MigratorName;

protected:
    // ---- the database side -------------------------------------------------
    // Runs last when the configuration opens: the "Configuration" database
    // gets its per-session path and is opened shared.
    virtual void OpenConfigurationDatabase();
    // Registers the 26 configuration system tables in the "Configuration"
    // database's default schema.
    virtual void AddConfigurationTables();
    // The built-in data type and collation entries.
    virtual void AddDataTypesAndCollations();
    // Closing, in this order: statements and cursors of every database,
    // every database manager, the "Configuration" database (dropped), and
    // the registered managers freed.
    virtual void CloseDatabaseStatements();
    virtual void CloseDatabaseManagers();
    virtual void CloseConfigurationDatabase();
    virtual void DropConfigurationDatabase();
    virtual void FreeDatabaseManagers();
    // The database's manager (registered on first use), opened in mode (1
    // shared, 2 exclusive).
    virtual TVODDatabaseManager* OpenDatabaseManager(TVODDatabaseContainer& database, int32_t mode);
    // A dropped configuration or catalog object: its manager goes.
    virtual void ReleaseObjectManager(TVODConfigObject& object);
    virtual void BeginDatabaseCatalogRead(TVODDatabaseContainer& database);
    virtual void EndDatabaseCatalogRead(TVODDatabaseContainer& database);
    virtual void BeginDatabaseCatalogUpdate(TVODDatabaseContainer& database);
    virtual void CancelDatabaseCatalogUpdate(TVODDatabaseContainer& database);
    virtual void EndDatabaseCatalogUpdate(TVODDatabaseContainer& database);
    // Configuration system tables go stale after every load and save of
    // the configuration and every change of the log.
    virtual void InvalidateConfigurationTables();
    virtual void InvalidateLogEventsTable() { InvalidateConfigurationTable("LogEvents"); }
    // Marks one configuration system table stale.
    virtual void InvalidateConfigurationTable(const std::string& tableName);
    // The manager of a store: a local store manager; a remote store is
    // refused with 1306, since no server can be reached from here.
    virtual TVODStoreManager* CreateStoreManager(TVODStore& store);
    // The store's manager (registered on first use), opened with lockType.
    virtual TVODStoreManager* OpenStoreManager(TVODStore& store, int32_t lockType);

    virtual std::unique_ptr<TVODConfigLockManager> CreateConfigLockManager();
    // A new manager for this session; the private session of a manager
    // answers null.
    virtual std::unique_ptr<TVODCachedUpdatesManager> CreateCachedUpdatesManager();
    virtual void OpenConfiguration();
    virtual void CloseConfiguration();

private:
    // Checks (administrator rights when asked), then work under the
    // configuration update, cancelled when work raises.
    template <class Fn>
    void RunConfigurationUpdate(const std::string& operation, bool administrator, Fn work) {
        RequireLogin(operation);
        if (administrator)
            RequireAdministrator(operation);
        RequireWritableConfiguration(operation);
        configManager_->BeginUpdate();
        try {
            work();
        } catch (...) {
            configManager_->CancelUpdate();
            throw;
        }
        configManager_->EndUpdate();
    }
    template <class T>
    std::unique_ptr<T> BeginCreateAuthorization(const char* pattern, TVODConfigObjects& list,
                                                const std::string& name);
    void DropAuthorization(const char* pattern, TVODConfigObjects& list, const std::string& name,
                           bool lockUser);
    void RenameAuthorization(const char* pattern, TVODConfigObjects& list, const std::string& name,
                             const std::string& newName, bool lockUser);
    void ChangeRoleGrant(bool grant, const std::string& userName, const std::string& roleName);
    void ChangePrivilege(bool grant, const std::string& granteeName, const std::string& objectName,
                         int32_t objectKind, int32_t privilege);
    // Reads the configuration again when another session changed it and
    // object's grants are kept there.
    void RefreshGrantsOf(const TVODPrivilegedConfigObject& object);
    template <class Fn>
    void ForEachOpenDatabase(Fn fn);
    // Finds the job, locks it exclusively and runs work under the
    // configuration update; work answers the job when it removed it.
    template <class Fn>
    void ChangeJob(const std::string& operation, const std::string& name,
                   void (TVODLocalSessionManager::*report)(int32_t, const TVODConfigObject&),
                   Fn work);
    // Another user than the one logged in: locked while it changes.
    bool LocksUserForChange(const TVODUser& user) const;
    void CreateSessionObjects();
    void FreeSessionObjects();
    void InstallConfigurationHooks();
    void RefreshCurrentUserName();
    // The user's shared lock, taken before the user becomes current.
    void LockLoginUser(TVODUser& user);
    // Reporter patterns: "<verb> the <type> <name>...", "The <noun> of the
    // <type> <name> did not complete", "The <type> <name> was <done>
    // successfully".
    void ReportObject(int32_t phase, const char* verb, const char* noun, const char* done,
                      const TVODConfigObject& object, const std::string& detail = std::string());
    void ReportPrivilege(int32_t phase, const char* verb, const char* noun, const char* done,
                         const std::string& type, const std::string& name,
                         const TVODConfigObject& target);
    void ReportFile(int32_t phase, const char* verb, const char* noun, const char* done,
                    const TVODConfigObject& store, const std::string& fileName);

    // Declared first: the tables using it are gone before it goes.
    std::unique_ptr<TVODSpillFileManager> temporaryFiles_;
    bool started_ = false;
    bool withConfigurationTables_;
    TVODSessionServices* services_;
    std::unique_ptr<TVODLocalExprEvaluator> evaluator_;
    std::unique_ptr<TVODEvaluatorContext> context_;
    std::unique_ptr<TVODCompressionManager> compression_;
    std::unique_ptr<TVODExprParser> parser_;
    std::unique_ptr<TVODExprValidater> validater_;
    std::unique_ptr<TVODExprBuilder> builder_;
    std::unique_ptr<TVODCatalogSQLCompiler> sqlCompiler_;
    std::unique_ptr<TVODRoutineCompiler> jobCompiler_;
    std::unique_ptr<TVODConfig> config_;
    TVODFileManager* fileManager_ = nullptr;
    std::unique_ptr<TVODConfigLockManager> lockManager_;
    std::unique_ptr<TVODConfigManager> configManager_;
    std::unique_ptr<TVODLog> log_;
    std::unique_ptr<TVODLocalLogManager> logManager_;
    std::unique_ptr<TVODLogEvent> logEvent_;
    // Warnings (operation code, text) waiting for the log to open.
    std::vector<std::pair<int32_t, std::string>> pendingWarnings_;
    // The exception LogError last logged, held so that its identity stays
    // unique until LogErrorOnce compares it.
    std::exception_ptr loggedError_;
    std::string currentUserName_;
    TVODUser* currentUser_ = nullptr;
    std::vector<TVODUser*> userStack_;
    int32_t userCount_ = 0;
    TVODLocalDatabaseManager* configDatabase_ = nullptr;
    bool droppingConfigDatabase_ = false;
    bool registeringTables_ = false;
    bool refreshingTable_ = false;
    std::unique_ptr<TVODCachedUpdatesManager> cachedUpdates_;
};
