#pragma once
// TVODLocalDatabaseManager is the engine object behind one database of one
// local session. The session makes it on the first use of the database and
// keeps it in its database handle table. It owns the database's catalog,
// the catalog file (TVODCatalogManager), the lock file
// (TVODDatabaseLockManager) and the registries of table, view and routine
// managers, and every database operation of the session passes through it:
// opening and closing, table cursors, prepared statements, transactions and
// the table and index definitions.
//
// Every operation composes its operation text ("OPEN TABLE %s"), checks the
// database state with it, checks privileges through the session, takes the
// catalog read or update access, does the work and reports status through
// the session; a failure is logged once under the operation's code and
// raised again.
//
// Files, in the database folder (or the memory file system):
//   <CatalogName><CatalogExtension>          the catalog  (VODDatabase.VODCat)
//   <CatalogName><CatalogExtension>.Old      its previous version
//   <CatalogName><LockExtension>             the lock file (VODDatabase.VODLck)
//
// Opening counts: every Open asks for the database lock (1 shared, 2
// exclusive, 0 none); a database the session has open can be opened again
// only shared. Close(False) counts down and closes at the last close;
// Close(True) closes at once. Closing rolls back an active transaction,
// frees prepared statements and cursors, closes every schema object
// manager, drops the session's temporary tables and releases lock file and
// catalog file whatever fails on the way.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/eval/vodcatalogmgr.h"
#include "engine/eval/vodeval_stmt_publish.h"
#include "engine/eval/vodeval_stmtservices.h"
#include "engine/eval/vodeval_stmtservices_modules.h"
#include "engine/eval/vodeval_stmtservices_routines.h"
#include "engine/eval/vodeval_stmtservices_transfer.h"
#include "engine/eval/vodeval_stmtservices_triggers.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/session/vodinfotables.h"
#include "engine/storage/vodjournal.h"
#include "engine/storage/vodsessionmgr.h"

class TVODBaseTable;
class TVODDatabaseContainer;
class TVODFileManager;
class TVODIndex;
class TVODFileStream;
class TVODLocalSessionManager;
class TVODSchema;
class TVODTableManager;
struct TVODInformationTableLayout;

// Log operation codes of the database operations.
namespace vodlogop {
inline constexpr int32_t CloseDatabase = 34;
inline constexpr int32_t StartTransaction = 40;
inline constexpr int32_t Commit = 41;
inline constexpr int32_t Rollback = 42;
inline constexpr int32_t OpenTable = 123;
inline constexpr int32_t PrepareStatement = 250;
inline constexpr int32_t ExecuteStatement = 251;
inline constexpr int32_t FreeStatement = 252;
inline constexpr int32_t PrepareProcedure = 260;
inline constexpr int32_t PrepareScript = 360;
}  // namespace vodlogop

// Runs fn and swallows its failure: used on the way out of a failure that
// the caller must see.
template <class Fn>
void Quietly(Fn fn) {
    try {
        fn();
    } catch (...) {
        // The first failure is what the caller must see.
    }
}

class TVODLocalDatabaseManager : public TVODDatabaseManager,
                                 public TVODEvalDatabaseManager,
                                 public TVODStatementDatabase,
                                 public TVODMigrateStatementDatabase,
                                 public TVODRoutineStatementDatabase,
                                 public TVODTransferStatementDatabase,
                                 public TVODPublishStatementDatabase,
                                 public TVODTriggerStatementDatabase {
public:
    // None of database, fileManager and session is owned. The catalog is
    // made for the database and registered in its definition.
    TVODLocalDatabaseManager(TVODDatabaseContainer* database, TVODFileManager* fileManager,
                             TVODLocalSessionManager* session, bool informationTablesWanted);
    // Closes at once, then frees registries, files and catalog.
    ~TVODLocalDatabaseManager() override;

    // ---- opening and closing ------------------------------------------------
    void Open(int32_t lockType) override;
    // Counts down (USE leaving a database, the session's CloseDatabase).
    void Close() override { Close(false); }
    void Close(bool force);
    // Frees every prepared script, procedure and statement and every open
    // cursor; nothing when already running.
    void FreeHandles();
    int32_t OpenCount() const { return openCount_; }
    // Opens once more without looking again at the folder and the catalog
    // file: for a caller whose call has just had an open of this manager
    // check them. A manager not open opens in full.
    void OpenAgain(int32_t lockType);
    // How many opens have checked the folder and the catalog file, for a
    // caller to tell whether one happened during its work.
    uint64_t ChecksMade() const { return checksMade_; }

    // ---- TVODDatabaseManager ------------------------------------------------
    TVODCursor* OpenTable(const std::string& schema, const std::string& tableName, bool readOnly,
                          bool exclusive) override;
    // A plain (not indexed, not exclusive) cursor on a table or view, for
    // import, export and the cursor values of statements; related says how
    // the table's related tables are taken (by their locks alone for a
    // cursor that never changes the table, as a read-only one). A query's
    // row source on a stored table asks for a source cursor, which shares
    // the table's definitions (TVODVirtualTableManager::CreateSourceCursor).
    TVODCursor* OpenTableCursor(const std::string& schema, const std::string& tableName,
                                bool readOnly, TVODDependencyUse related, bool source = false);
    TVODCursor* OpenTableCursor(const std::string& schema, const std::string& tableName,
                                bool readOnly) {
        return OpenTableCursor(schema, tableName, readOnly,
                               readOnly ? TVODDependencyUse::LockOnly : TVODDependencyUse::Open);
    }
    TVODStatementManager* PrepareStatement(const std::string& sql) override;
    // Prepares, executes and frees a statement.
    void ExecuteSQL(const std::string& sql) override;
    // MIGRATE DATABASE (vodlocaldatabasemgr_migrate.cpp).
    void MigrateDatabase(const std::string& migratorName, const TParams& params,
                         bool withData) override;
    // IMPORT and EXPORT TABLE (vodlocaldatabasemgr_transfer.cpp).
    bool ImportTable(const std::string& schema, const std::string& tableName,
                     const std::string& fileName, const std::string& storeName,
                     const TVODTextFileOptions& options) override;
    bool ExportTable(const std::string& schema, const std::string& tableName,
                     const std::string& fileName, const std::string& storeName,
                     const TVODTextFileOptions& options) override;
    TVODStatementManager* PrepareStatementAt(const std::string& sql, int32_t line, int32_t column);
    void BeginCarriedReads() override;
    void EndCarriedReads() override;
    // Not available yet: error 900.
    TVODProcedureManager* PrepareProcedure(const std::string& name) override;
    // The manager of a procedure or function visible to the current user,
    // opened shared; the caller closes it.
    TVODSchemaObjectManager& OpenRoutineManager(const std::string& schema,
                                                const std::string& routineName);
    TVODScriptManager* PrepareScript(const std::string& script) override;
    void StartTransaction(const std::vector<std::string>& tables, int32_t timeout) override;
    void Commit(bool forceFlush, bool keepTransaction) override;
    void Rollback() override;

    // ---- checks and raisers ---------------------------------------------------
    void RequireOpen(const std::string& operation);
    // The same check where the operation's text names an object: the text is
    // composed only for the error, not on every call.
    void RequireOpen(const char* pattern, const std::string& name);
    void RequireWritable(const std::string& operation);
    void RequireNoTransaction(const std::string& operation);
    void RequireTransaction(const std::string& operation);
    [[noreturn]] virtual void RaiseNotOpen(const std::string& operation);
    [[noreturn]] virtual void RaiseReadOnly(const std::string& operation);
    [[noreturn]] virtual void RaisePathNotFound(const std::string& path);
    [[noreturn]] virtual void RaiseTransactionError(const std::string& detail);
    [[noreturn]] virtual void RaiseInTransaction(const std::string& operation);
    [[noreturn]] virtual void RaiseNoTransaction(const std::string& operation);

    // ---- the catalog ----------------------------------------------------------
    // The catalog's version as a fixed-point value (2.05 = 20500): read
    // under catalog read access when open; when closed, the existing lock
    // and catalog files are opened just for the read; 0 when the folder or
    // the files are missing or anything fails. Never creates a file.
    int64_t GetCatalogVersion();
    // The catalog manager's read and update access. The first of them (or
    // of RefreshCatalogIfChanged) runs BeforeFirstCatalogUse.
    void BeginCatalogRead();
    void EndCatalogRead();
    void BeginCatalogUpdate();
    void EndCatalogUpdate();
    void CancelCatalogUpdate();
    // Inside a catalog update: the catalog is marked modified and the file
    // header set again from the settings (a new encryption state), so that
    // EndCatalogUpdate writes it whole.
    void RewriteCatalog();
    // Inside a catalog update: this catalog takes the content of source.
    void CopyCatalogFrom(TVODCatalog& source);
    // The database moved to another folder while closed: the next open
    // reads the catalog found there.
    void CatalogMoved() { catalogManager_->ForgetLoadedContent(); }
    // The database folder exists (through the database's own file manager).
    bool FolderExists(const std::string& path);
    // Closes the database and deletes its tables' files and its catalog,
    // backup and lock files (the session's in-memory "Configuration"
    // database when the session closes).
    void DeleteDatabaseFiles();
    // The schema object manager of a dropped table, view or routine goes.
    void ReleaseSchemaObjectManager(TVODConfigObject& object);

    // ---- schema objects ---------------------------------------------------------
    // An empty name gives the "Default" schema, else the catalog's schema of
    // that name (must exist).
    TVODSchema& GetSchema(const std::string& name);
    // Finds the table or view for the current user under catalog read
    // access and opens its manager shared (exclusive when asked), its
    // dependencies taken as related says.
    TVODSchemaObjectManager& OpenSchemaObjectManager(
        const std::string& schema, const std::string& name, bool exclusive,
        TVODDependencyUse related = TVODDependencyUse::Open);

    // ---- transactions -----------------------------------------------------------
    // The lock list: the named base tables (all when none are named), in
    // lock-slot order without repeats.
    void PrepareLockList(const std::vector<std::string>& tables);
    void ClearLockList();
    // The whole database object when the list holds every base table, else
    // each table in list order; a failure unlocks what was taken.
    void LockTables(int32_t lockType, int32_t timeout);
    void UnlockTables(int32_t lockType);
    const std::vector<TVODBaseTable*>& LockList() const { return lockList_; }
    // Runs body with the database open shared, its catalog read and the
    // named tables (all when none are named) locked against commits, and
    // gives all of it back after, also when body fails.
    void WithTablesHeld(const std::vector<std::string>& tables, const std::function<void()>& body);

    // ---- table definitions ------------------------------------------------------
    TVODBaseTable* BeginCreateTable(const std::string& name) override;
    void EndCreateTable(TVODBaseTable* table) override;
    void CancelCreateTable(TVODBaseTable* table) override;
    // byStatement: CREATE TEMPORARY TABLE (checks, the temporary flag, the
    // name as given); otherwise an engine-made table (no checks, the
    // transient flag, the name made unique from name followed by 1, 2, ...).
    TVODBaseTable* BeginCreateTemporaryTable(const std::string& name, bool byStatement) override;
    void EndCreateTemporaryTable(TVODBaseTable* table) override;
    void CancelCreateTemporaryTable(TVODBaseTable* table) override;
    void DiscardTemporaryTable(TVODBaseTable*& table);
    void DropTemporaryTables();
    // A query's result table that its query gave back emptied, with its
    // manager and files still open, kept for the next query whose result
    // has the same layout (TVODQueryManager): one at most, a new one
    // discards the one kept before. Take answers it and forgets it; it
    // answers null when none is kept, or when the session's user is no
    // longer the one it was made for (that one is discarded). The database's
    // close drops it with the other temporary tables.
    void ParkResultTable(TVODBaseTable* table);
    TVODBaseTable* TakeParkedResultTable();
    void DiscardParkedResultTable();
    // Moves with every load, save and update of the catalog: while it
    // stands, a name of the catalog's base tables leads to the table it led
    // to, as that table stood. (Temporary tables and derived tables' views
    // change in this session's memory alone: ask them, not this.)
    uint64_t CatalogChanges() const { return catalogChanges_; }
    // ---- derived tables' views (vodlocaldatabasemgr_views.cpp) -------------------
    // Follows the catalog's derived tables: the TemporaryViews information
    // table is filled again after each change.
    void WatchTemporaryViews();
    void TemporaryViewsChanged();
    // Frees every derived table's view left in the catalog.
    void DropTemporaryViews();
    TVODView* BeginCreateView(const std::string& name) override;
    void EndCreateView(TVODView* view) override;
    void CancelCreateView(TVODView* view) override;
    TVODView* BeginAlterView(const std::string& name) override;
    void EndAlterView(TVODView* view) override;
    void CancelAlterView(TVODView* view) override;
    void DropView(const std::string& name) override;
    void RenameView(const std::string& name, const std::string& newName) override;
    void DropTable(const std::string& name) override;
    void EmptyTable(const std::string& name, bool ignoreConstraints) override;
    TVODBaseTable* LastCreatedTable() const { return lastCreatedTable_; }

    // ---- table maintenance (vodlocaldatabasemgr_maint.cpp) ---------------------
    // Verify (and repair) a stored table of the current user; True when the
    // verification found errors.
    bool RepairTable(const std::string& name, bool structureOnly) override;
    bool VerifyTable(const std::string& name, bool structureOnly) override;
    // Rewrites the table's files with the rows in the order of the index
    // (the primary key when indexName is empty), through a work copy that
    // takes the table's place only once it is complete.
    void OptimizeTable(const std::string& name, const std::string& indexName) override;
    // A copy of the table's definition in the temporary tables, under a
    // stored name of its own, whose files are made anew.
    TVODBaseTable* CreateTableWorkCopy(TVODBaseTable& table) override;

    // ---- ALTER TABLE, RENAME TABLE, RENAME INDEX (vodlocaldatabasemgr_alter.cpp) --
    TVODBaseTable* BeginAlterTable(const std::string& name) override;
    void EndAlterTable(TVODBaseTable* table, TVODBaseTable*& workCopy) override;
    void CancelAlterTable(TVODBaseTable* table, TVODBaseTable*& workCopy) override;
    void RenameTable(const std::string& name, const std::string& newName) override;
    void RenameIndex(const std::string& tableName, const std::string& indexName,
                     const std::string& newName) override;
    // DROP DATABASE (vodlocaldatabasemgr_drop.cpp): with the database held
    // exclusively, removeDefinition takes it out of the configuration (the
    // commit point); unless keepContents the database's own files go after
    // it, and its folder when that is left empty.
    void DropDatabase(bool keepContents, const std::function<void()>& removeDefinition);
    // RENAME DATABASE: rename runs with the database held exclusively.
    void RenameDatabase(const std::function<void()>& rename);
    // A drop marker in the folder (which the caller found): the drop of this
    // very database that never committed goes; one that committed is
    // finished.
    void ResolveDropMarker(const std::string& path);
    // Finishes or undoes the file change of a definition statement whose
    // process died, as its record in a journal describes it.
    void ResolveAlteration(const std::string& record);

    // COMPARE DATABASE (vodlocaldatabasemgr_compare.cpp): the default
    // schema's difference from this database's objects to other's, for the
    // SchemaDifference table; separator ends the statements of an alter.
    void CompareDatabase(TVODLocalDatabaseManager& other, char separator);

    // ---- backup and restore (vodlocaldatabasemgr_backup.cpp) --------------------
    // Writes the tables (all for an empty list) and, when asked, the
    // catalog into "<backupName><BackupExtension>" of the store; True when
    // written, False when stopped from the progress event (the old backup
    // of that name then stays as it was).
    bool BackupDatabase(const std::string& backupName, const std::string& storeName,
                        const std::vector<std::string>& tables, const std::string& description,
                        int32_t compression, bool includeCatalog, bool catalogOnly,
                        bool includePublished);
    // Puts the tables (and, when asked, the catalog) back from a backup;
    // each table's files change only once its section is read whole.
    bool RestoreDatabase(const std::string& backupName, const std::string& storeName,
                         const std::vector<std::string>& tables, bool restoreCatalog,
                         bool catalogOnly, bool resetPublished);
    // ---- publishing and update files (vodlocaldatabasemgr_publish.cpp) ----------
    // PUBLISH and UNPUBLISH DATABASE: the tables (all for an empty list),
    // each held exclusively until the catalog records the change.
    bool PublishDatabase(const std::vector<std::string>& tables, int32_t publishMode);
    bool UnpublishDatabase(const std::vector<std::string>& tables);
    // Writes the published tables' records into "<updatesName><extension>"
    // of the store and then empties them; False when stopped (the records
    // stay, the old file of that name too).
    bool SaveUpdates(const std::string& updatesName, const std::string& storeName,
                     const std::vector<std::string>& tables, const std::string& description,
                     int32_t compression, bool ifNotEmpty);
    // Applies an update file's records in one transaction; False when
    // stopped (nothing applied).
    bool LoadUpdates(const std::string& updatesName, const std::string& storeName,
                     const std::vector<std::string>& tables, bool ignoreMissingUpdates);
    // Fills the new table tableName with rows describing the records of the
    // update file's sections of tables (all tables for an empty list).
    void LoadTableFromUpdates(const std::string& updatesName, const std::string& storeName,
                              const std::vector<std::string>& tables,
                              const std::string& tableName) override;

    // ---- index definitions ------------------------------------------------------
    TVODIndex* BeginCreateIndex(const std::string& tableName, TVODBaseTable*& table,
                                const std::string& indexName) override;
    void EndCreateIndex(TVODBaseTable* table, TVODIndex* index) override;
    void CancelCreateIndex(TVODBaseTable* table, TVODIndex* index) override;
    TVODIndex* BeginAlterIndex(const std::string& tableName, TVODBaseTable*& table,
                               const std::string& indexName) override;
    void EndAlterIndex(TVODBaseTable* table, TVODIndex* index) override;
    void CancelAlterIndex(TVODBaseTable* table, TVODIndex* index) override;
    void DropIndex(const std::string& tableName, const std::string& indexName) override;

    // ---- privileges on schema objects (vodlocaldatabasemgr_grants.cpp) ----------
    // Administrators only; objectKind 0 a table, 1 a view, 2 a procedure, 3 a
    // function; privilege 11 grants every privilege of the object's kind and
    // revokes Select to Execute.
    void GrantObjectPrivilege(const std::string& granteeName, const std::string& objectName,
                              int32_t objectKind, int32_t privilege) override;
    void RevokeObjectPrivilege(const std::string& granteeName, const std::string& objectName,
                               int32_t objectKind, int32_t privilege) override;

    // ---- function and procedure definitions (vodlocaldatabasemgr_routines.cpp) --
    TVODRoutine* BeginCreateRoutine(bool function, const std::string& name) override;
    void EndCreateRoutine(TVODRoutine* routine) override;
    void CancelCreateRoutine(TVODRoutine* routine) override;
    TVODRoutine* BeginAlterRoutine(bool function, const std::string& name) override;
    void EndAlterRoutine(TVODRoutine* routine) override;
    void CancelAlterRoutine(TVODRoutine* routine) override;
    void DropRoutine(bool function, const std::string& name) override;
    void RenameRoutine(bool function, const std::string& name, const std::string& newName) override;

    // ---- trigger definitions (vodlocaldatabasemgr_triggers.cpp) ---------------
    TVODTrigger* BeginCreateTrigger(const std::string& tableName, TVODBaseTable*& table,
                                    const std::string& triggerName) override;
    void EndCreateTrigger(TVODBaseTable* table, TVODTrigger* trigger) override;
    void CancelCreateTrigger(TVODBaseTable* table, TVODTrigger* trigger) override;
    TVODTrigger* BeginAlterTrigger(const std::string& tableName, TVODBaseTable*& table,
                                   const std::string& triggerName) override;
    void EndAlterTrigger(TVODBaseTable* table, TVODTrigger* trigger) override;
    void CancelAlterTrigger(TVODBaseTable* table, TVODTrigger* trigger) override;
    void DropTrigger(const std::string& tableName, const std::string& triggerName) override;
    void RenameTrigger(const std::string& tableName, const std::string& triggerName,
                       const std::string& newName) override;
    void EnableTrigger(const std::string& tableName, const std::string& triggerName,
                       bool enable) override;
    // Whether any table of the default schema has a trigger.
    bool AnyTriggers();

    // ---- information tables (vodinfotables.cpp) -------------------------------
    // The 23 tables, in their fixed order, when information tables are
    // wanted; once per manager, at its first open, which leaves them to be
    // made at the first look at the Information schema's tables.
    void RegisterInformationTables();
    // The Information table of that name once the tables were made; null
    // before (a table not made yet needs no refill mark).
    TVODBaseTable* MadeInformationTable(const char* name);
    // One table of the "Information" schema laid out by layout and filled
    // by fill (none: the table opens empty).
    void RegisterInformationTable(const TVODInformationTableLayout& layout, bool alwaysRefill,
                                  TVODInformationFillRoutine fill);
    // Every Information table is filled again when next opened.
    void MarkInformationTablesUnfilled();
    // TemporaryTables is filled again when next opened.
    void MarkTemporaryTablesUnfilled();
    // The table manager of the Information table being filled; null
    // outside a fill.
    TVODTableManager* FillingTable() const { return fillingTable_; }

    // ---- TVODEvalDatabase -------------------------------------------------------
    std::string GetName() const override;

    // ---- TVODEvalDatabaseManager ------------------------------------------------
    TVODEvalSessionServices& GetSessionServices() override;
    TVODDatabaseContainer& GetDatabase() override { return *database_; }
    TVODCatalog& GetCatalog() override { return *catalog_; }
    TVODCatalogManager& GetCatalogManager() override { return *catalogManager_; }
    TVODDatabaseLockManager& GetLockManager() override { return *lockManager_; }
    TVODFileManager* GetFileManager() override { return fileManager_; }
    std::string GetDatabaseName() override;
    bool IsInMemory() override;
    std::string GetDatabasePath() override;
    TVODFileManager* GetSchemaFileManager(const std::string& schemaName) override;
    TVODFileManager* GetTemporaryFileManager() override;
    void LockDatabase(int32_t lockType) override;
    void UnlockDatabase(int32_t lockType) override;
    bool IsInTransaction() override;
    TVODTableManagers& GetTableManagers() override { return *tableManagers_; }
    TVODSchemaObjectManagers& GetViewManagers() override { return *viewManagers_; }
    TVODSchemaObjectManagers& GetRoutineManagers() override { return *routineManagers_; }
    // Empties the Information table and fills it again for the user who
    // opened it (see vodinfotables.h); on a failure the table stays
    // unfilled and the user stack is as it was.
    void FillInformationTable(TVODBaseTable& table) override;
    void RefreshCatalogIfChanged() override;
    // Made on first use, beside the catalog, for a database on disk.
    TVODJournal* GetJournal() override;
    // Waits a little for journals held by a writer that is still rolling
    // back or saving, then answers whether any was rolled back.
    bool RecoverInterruptedWrites() override;
    bool RecoverDeadWriters(const TJournalFolderStamp* taken = nullptr) override;
    const TJournalFolderLook* GetDeadJournalLook() const override {
        return deadJournalLook_.NoneFound ? &deadJournalLook_ : nullptr;
    }

    TVODLocalSessionManager& Session() const { return *session_; }
    TVODDatabaseContainer& Database() const { return *database_; }
    TVODCatalog& Catalog() const { return *catalog_; }
    bool InformationTablesWanted() const { return informationTablesWanted_; }
    // Runs once, before the catalog is first read or updated through this
    // manager: the session's "Configuration" database registers its system
    // tables there, so a session that never looks at them never builds
    // them. A failure leaves it to run again at the next use.
    std::function<void()> BeforeFirstCatalogUse;

protected:
    // The files of the database are open (lock file first).
    void OpenFiles();
    // Closes the catalog file and the lock file, each whatever the other
    // does.
    void CloseFiles();

private:
    void RunBeforeFirstCatalogUse();
    // The session holds the database open: its shared or exclusive lock.
    bool HoldsDatabaseOpen() const;
    void ChangeObjectPrivilege(bool grant, const std::string& granteeName,
                               const std::string& objectName, int32_t objectKind,
                               int32_t privilege);
    // The operation text of a database-level operation.
    std::string OperationText(const char* pattern) const;
    std::string OperationText(const char* pattern, const std::string& name) const;
    // The table of the default schema as the current user sees it (must
    // exist); with includeTemporary the temporary tables answer first.
    TVODBaseTable& FindTable(const std::string& name, bool includeTemporary);
    // A new object of a definition, kept here until End adds it to its list.
    template <class T>
    T* KeepPending(std::unique_ptr<TVODConfigObject> object);
    // The kept object, handed out (null when it is not kept).
    std::unique_ptr<TVODConfigObject> TakePending(const TVODConfigObject* object);
    // Unless the session runs as System, the object must not be a system
    // object.
    void CheckNotSystemUnlessSystemUser(const TVODConfigObject& object);
    // The table's manager (registered on first use) opened with lockType.
    TVODSchemaObjectManager& OpenTableManager(TVODBaseTable& table, int32_t lockType);
    // Closes an open of OpenSchemaObjectManager whose dependencies were
    // taken as related says.
    void CloseTableManager(TVODSchemaObjectManager& manager,
                           TVODDependencyUse related = TVODDependencyUse::Open);
    // A cursor of the execution layer on the opened table or view, whose
    // related tables are taken as related says; the cursor gives them back
    // the same way when it is freed.
    TVODCursor* OpenCursor(const std::string& schema, const std::string& tableName, bool readOnly,
                           bool exclusive, bool indexed, TVODDependencyUse related,
                           bool source = false);
    // OpenCursor for an operation that logs its own failure.
    TVODCursor* OpenCursorUnlogged(const std::string& schema, const std::string& tableName,
                                   bool readOnly, bool exclusive, bool indexed,
                                   TVODDependencyUse related, bool source = false);
    // A cursor on the base table of a view read live, showing the view's
    // columns and rows; null when the name is no such view.
    TVODCursor* OpenViewCursor(const std::string& schema, const std::string& viewName,
                               bool readOnly, bool exclusive, bool indexed,
                               TVODDependencyUse related);
    std::string MakeTemporaryStorageBase() const;
    // One table's section of an update file while it is read.
    struct TUpdateSection;
    // The update file's header read and checked (1305 on any fault); the
    // sections of the listed tables that have records, managers not open.
    std::vector<TUpdateSection> ReadUpdateFileHeader(TVODFileStream& file, int64_t fileSize,
                                                     const std::vector<std::string>& tables,
                                                     int64_t& lastTimestamp, int32_t& compression);
    // Opens each section's manager shared and reads its first record.
    void PrepareUpdateSections(std::vector<TUpdateSection>& sections, TVODFileStream& file,
                               int32_t compression, bool requireKey);
    // Hands every record to apply in (timestamp, foreign-key rank, ID)
    // order; False when stopped from the progress event.
    bool MergeUpdateSections(std::vector<TUpdateSection>& sections, TVODFileStream& file,
                             int32_t compression,
                             const std::function<void(TVODTableManager&)>& apply);
    // Clears the buffers and closes the managers (by ID), ignoring failures.
    void CloseUpdateSections(std::vector<TUpdateSection>& sections) noexcept;
    // Restores one table's section (at offset of file) into a work copy
    // that takes the table's place once whole; False when stopped.
    // With keptCopy the whole copy is handed back instead, its files not
    // yet swapped in.
    bool RestoreTableSection(TVODBaseTable& table, TVODFileStream& file, int64_t offset,
                             int32_t compression, int64_t& bytesDone, int64_t total,
                             TVODBaseTable** keptCopy = nullptr);
    // RESTORE with the catalog (vodlocaldatabasemgr_restore.cpp): the
    // sections of the tables of the catalog once it is in place, restored
    // into work copies that take the tables' places at the catalog's commit.
    struct TRestoreSections {
        std::vector<std::pair<TVODBaseTable*, int64_t>> Tables;  // table, offset
        int64_t Total = 0;
        int32_t Compression = 0;
        TVODFileStream* File = nullptr;
    };
    bool RestoreWithCatalog(TVODCatalog& loaded, bool resetPublished,
                            const std::function<TRestoreSections()>& sections);
    // Swaps each work copy's files (stored name, copy's stored name) in.
    void FinishCatalogRestore(const std::vector<std::pair<std::string, std::string>>& swaps);
    // Deletes the copies' files, and the files made new (an empty copy name).
    void DeleteRestoredLeftovers(const std::vector<std::pair<std::string, std::string>>& swaps);
    // Finishes or undoes a catalog restore that a journal record describes;
    // False for a record of another kind.
    bool ResolveCatalogRestore(const std::string& payload);
    // The steps of the maintenance operations: the stored table with the
    // Maintain privilege and the system-object check; its manager opened
    // with lockType (fresh: opened here, under the repairing mark, and
    // force-closed again by CloseAfterMaintenance); the verification with or
    // without repair. Only a repairing open is marked. BeginMaintenance
    // makes the database checks and takes the catalog read access.
    void BeginMaintenance(const std::string& operation);
    TVODBaseTable& FindTableToMaintain(const char* pattern, const std::string& name);
    TVODTableManager& OpenForMaintenance(TVODBaseTable& table, int32_t lockType, bool& fresh,
                                         bool repairing);
    void CloseAfterMaintenance(TVODTableManager& manager, TVODBaseTable& table, bool fresh);
    bool VerifyOrRepair(const char* pattern, const std::string& name, bool repair,
                        bool structureOnly);
    // The table of an index change inside the catalog update begun for it: a
    // temporary or transient table is changed outside the catalog, so the
    // update is dropped; with checkSystemTable a system table is refused to
    // other users; a stored table needs no running transaction and privilege.
    TVODBaseTable& FindTableForIndexChange(const std::string& tableName, int32_t privilege,
                                           const std::string& operation, bool checkSystemTable);
    // After an index was built or rebuilt: the structure checksum, and the
    // catalog written (the index file put back when it cannot be).
    void EndIndexChange(TVODBaseTable& table, TVODTableManager& files);
    // Rolls back the journals of dead writers beside the catalog (logging
    // a warning when it did); busy counts those whose writer lives.
    // With look, a folder unchanged since a look that found no journal is
    // not listed again.
    int32_t RecoverJournals(int32_t& busy, TJournalFolderLook* look = nullptr,
                            const TJournalFolderStamp* taken = nullptr);
    // The same, leaving the journal named own (a live transaction's).
    int32_t RecoverJournalsBesides(const std::string& own, int32_t& busy,
                                   TJournalFolderLook* look = nullptr,
                                   const TJournalFolderStamp* taken = nullptr);
    // Writes the record of a file change ahead of it in the journal.
    void RecordAlteration(const std::string& record);
    void EndAlterationRecord() noexcept;

    TVODLocalSessionManager* session_;
    TVODDatabaseContainer* database_;
    TVODFileManager* fileManager_;
    std::unique_ptr<TVODCatalog> catalog_;
    int32_t openCount_ = 0;
    uint64_t checksMade_ = 0;
    // The folder an open found while the session held the database open
    // (shared or exclusive), kept until that hold ends; empty when none.
    std::string folderHeld_;
    bool closing_ = false;
    bool freeingHandles_ = false;
    bool informationTablesWanted_;
    std::unique_ptr<TVODDatabaseLockManager> lockManager_;
    // The lock manager's count of locks taken when a transaction last
    // looked for dead writers' journals (see GetJournal).
    uint64_t deadJournalsCheckedAt_ = 0;
    bool deadJournalsChecked_ = false;
    // The last look for dead writers' journals before reads.
    TJournalFolderLook deadJournalLook_;
    std::unique_ptr<TVODCatalogManager> catalogManager_;
    std::unique_ptr<TVODTableManagers> tableManagers_;
    // The stretch of lingering reads between BeginCarriedReads and
    // EndCarriedReads.
    std::optional<TVODLingeringReads> carriedReads_;
    int32_t carriedDepth_ = 0;
    std::unique_ptr<TVODViewManagers> viewManagers_;
    std::unique_ptr<TVODRoutineManagers> routineManagers_;
    bool informationTablesRegistered_ = false;
    TVODTableManager* fillingTable_ = nullptr;
    TVODInformationFill* filling_ = nullptr;
    TVODBaseTable* lastCreatedTable_ = nullptr;
    // The result table kept by ParkResultTable.
    TVODBaseTable* parkedResult_ = nullptr;
    // See CatalogChanges.
    uint64_t catalogChanges_ = 1;
    // The tables of the transaction, sorted by lock slot; whether the
    // database object itself holds the lock.
    std::vector<TVODBaseTable*> lockList_;
    bool lockListIsDatabase_ = false;
    std::vector<std::unique_ptr<TVODConfigObject>> pending_;
    // An index definition holds the catalog update (not for temporary
    // tables).
    bool indexUpdating_ = false;
    // ALTER TABLE holds the catalog update (not for temporary tables).
    bool alterUpdating_ = false;
    std::unique_ptr<TVODJournal> journal_;
};
