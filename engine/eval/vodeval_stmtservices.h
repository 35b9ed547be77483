#pragma once
// What the statement handlers of the session evaluator ask of the layers
// above evaluation: the session runs the configuration statements (database
// definitions, the session's stores) and logs failures; the current
// database runs the catalog statements (tables, temporary tables, indexes).
// The session implements TVODStatementSession and installs the handlers
// with itself (InstallStatementHandlers); the database a statement runs in
// is the evaluator context's current database, which implements
// TVODStatementDatabase.
//
// Definitions are split in three: Begin checks, opens the configuration or
// catalog update and answers the object; the handler fills it from the
// evaluated clauses; End stores it, or Cancel undoes everything. A handler
// calls exactly one of End and Cancel.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class TVODBaseTable;
class TVODCatalog;
class TVODConfig;
class TVODDatabaseContainer;
class TVODIndex;
class TVODStatementDatabase;
class TVODJob;
class TVODRole;
class TVODUser;
class TVODView;

class TVODStatementSession {
public:
    virtual ~TVODStatementSession() = default;

    virtual TVODConfig& GetConfiguration() = 0;
    virtual TVODUser* GetCurrentUser() = 0;
    // An engine error under its own code and message, any other with 9999,
    // logged under the statement's operation code.
    virtual void LogError(const std::exception& error, int32_t operationCode) = 0;

    // ---- databases -----------------------------------------------------------
    virtual std::unique_ptr<TVODDatabaseContainer> BeginCreateDatabase(const std::string& name) = 0;
    virtual void EndCreateDatabase(std::unique_ptr<TVODDatabaseContainer>& database) = 0;
    virtual void CancelCreateDatabase(std::unique_ptr<TVODDatabaseContainer>& database) = 0;
    virtual TVODDatabaseContainer* BeginAlterDatabase(const std::string& name) = 0;
    // A transient copy of the definition that ALTER DATABASE edits.
    virtual std::unique_ptr<TVODDatabaseContainer> NewAlteredDatabase(
        const TVODDatabaseContainer& database) = 0;
    virtual void EndAlterDatabase(TVODDatabaseContainer& database,
                                  std::unique_ptr<TVODDatabaseContainer>& altered) = 0;
    virtual void CancelAlterDatabase(TVODDatabaseContainer* database,
                                     std::unique_ptr<TVODDatabaseContainer>& altered) = 0;
    virtual void RenameDatabase(const std::string& name, const std::string& newName) = 0;
    virtual void DropDatabase(const std::string& name, bool keepContents) = 0;
    // COMPARE DATABASE name TO otherName; separator ends the statements of
    // an alteration's text.
    virtual void CompareDatabase(const std::string& name, const std::string& otherName,
                                 char separator) = 0;
    // Another database, open in the session with its catalog read-locked
    // until the matching close.
    virtual TVODStatementDatabase& OpenDatabaseForRead(const std::string& name) = 0;
    virtual void CloseDatabaseForRead(TVODStatementDatabase& database) = 0;
    virtual void SetBackupsStore(const std::string& storeName) = 0;
    virtual void SetUpdatesStore(const std::string& storeName) = 0;

    // ---- users, roles and grants -----------------------------------------------
    virtual std::unique_ptr<TVODUser> BeginCreateUser(const std::string& name) = 0;
    virtual void EndCreateUser(std::unique_ptr<TVODUser>& user) = 0;
    virtual void CancelCreateUser(std::unique_ptr<TVODUser>& user) = 0;
    virtual TVODUser* BeginAlterUser(const std::string& name) = 0;
    virtual void EndAlterUser(TVODUser& user) = 0;
    virtual void CancelAlterUser(TVODUser* user) = 0;
    virtual void DropUser(const std::string& name) = 0;
    virtual void RenameUser(const std::string& name, const std::string& newName) = 0;
    virtual std::unique_ptr<TVODRole> BeginCreateRole(const std::string& name) = 0;
    virtual void EndCreateRole(std::unique_ptr<TVODRole>& role) = 0;
    virtual void CancelCreateRole(std::unique_ptr<TVODRole>& role) = 0;
    virtual TVODRole* BeginAlterRole(const std::string& name) = 0;
    virtual void EndAlterRole(TVODRole& role) = 0;
    virtual void CancelAlterRole(TVODRole* role) = 0;
    virtual void DropRole(const std::string& name) = 0;
    virtual void RenameRole(const std::string& name, const std::string& newName) = 0;
    virtual void GrantRole(const std::string& userName, const std::string& roleName) = 0;
    virtual void RevokeRole(const std::string& userName, const std::string& roleName) = 0;
    // objectKind 0 a database, 1 a store.
    virtual void GrantPrivilege(const std::string& granteeName, const std::string& objectName,
                                int32_t objectKind, int32_t privilege) = 0;
    virtual void RevokePrivilege(const std::string& granteeName, const std::string& objectName,
                                 int32_t objectKind, int32_t privilege) = 0;

    // ---- jobs ---------------------------------------------------------------------
    virtual std::unique_ptr<TVODJob> BeginCreateJob(const std::string& name) = 0;
    virtual void EndCreateJob(std::unique_ptr<TVODJob>& job) = 0;
    virtual void CancelCreateJob(std::unique_ptr<TVODJob>& job) = 0;
    virtual TVODJob* BeginAlterJob(const std::string& name) = 0;
    virtual void EndAlterJob(TVODJob& job) = 0;
    virtual void CancelAlterJob(TVODJob* job) = 0;
    virtual void DropJob(const std::string& name) = 0;
    virtual void RenameJob(const std::string& name, const std::string& newName) = 0;
    virtual void ResetJob(const std::string& name) = 0;
    // An empty name: every job.
    virtual void EnableJob(const std::string& name, bool enable) = 0;

    // ---- server sessions ---------------------------------------------------------
    // Nothing happens in a local session.
    virtual void DisconnectServerSession(int32_t sessionID) = 0;
    virtual void RemoveServerSession(int32_t sessionID) = 0;
    // Zeroes the buffer counters of the session's own open tables.
    virtual void ResetStatistics() = 0;
};

class TVODStatementDatabase {
public:
    virtual ~TVODStatementDatabase() = default;

    virtual TVODCatalog& GetCatalog() = 0;
    virtual std::string GetName() const = 0;
    // Prepares, runs and frees one statement in this database.
    virtual void ExecuteSQL(const std::string& sql) = 0;

    // ---- tables --------------------------------------------------------------
    virtual TVODBaseTable* BeginCreateTable(const std::string& name) = 0;
    virtual void EndCreateTable(TVODBaseTable* table) = 0;
    virtual void CancelCreateTable(TVODBaseTable* table) = 0;
    virtual TVODBaseTable* BeginCreateTemporaryTable(const std::string& name, bool byStatement) = 0;
    virtual void EndCreateTemporaryTable(TVODBaseTable* table) = 0;
    virtual void CancelCreateTemporaryTable(TVODBaseTable* table) = 0;
    virtual void DropTable(const std::string& name) = 0;
    virtual void EmptyTable(const std::string& name, bool ignoreConstraints) = 0;
    // True when the verification found errors.
    virtual bool RepairTable(const std::string& name, bool structureOnly) = 0;
    virtual bool VerifyTable(const std::string& name, bool structureOnly) = 0;
    virtual void OptimizeTable(const std::string& name, const std::string& indexName) = 0;
    // ALTER TABLE: Begin answers the table, the handler edits the work copy
    // and sets its alteration flags; End or Cancel frees the work copy.
    virtual TVODBaseTable* BeginAlterTable(const std::string& name) = 0;
    virtual TVODBaseTable* CreateTableWorkCopy(TVODBaseTable& table) = 0;
    virtual void EndAlterTable(TVODBaseTable* table, TVODBaseTable*& workCopy) = 0;
    virtual void CancelAlterTable(TVODBaseTable* table, TVODBaseTable*& workCopy) = 0;
    virtual void RenameTable(const std::string& name, const std::string& newName) = 0;

    // ---- indexes -------------------------------------------------------------
    virtual TVODIndex* BeginCreateIndex(const std::string& tableName, TVODBaseTable*& table,
                                        const std::string& indexName) = 0;
    virtual void EndCreateIndex(TVODBaseTable* table, TVODIndex* index) = 0;
    virtual void CancelCreateIndex(TVODBaseTable* table, TVODIndex* index) = 0;
    virtual TVODIndex* BeginAlterIndex(const std::string& tableName, TVODBaseTable*& table,
                                       const std::string& indexName) = 0;
    virtual void EndAlterIndex(TVODBaseTable* table, TVODIndex* index) = 0;
    virtual void CancelAlterIndex(TVODBaseTable* table, TVODIndex* index) = 0;
    virtual void DropIndex(const std::string& tableName, const std::string& indexName) = 0;
    virtual void RenameIndex(const std::string& tableName, const std::string& indexName,
                             const std::string& newName) = 0;

    // ---- views -----------------------------------------------------------------
    // ALTER answers the existing view to fill again.
    virtual TVODView* BeginCreateView(const std::string& name) = 0;
    virtual void EndCreateView(TVODView* view) = 0;
    virtual void CancelCreateView(TVODView* view) = 0;
    virtual TVODView* BeginAlterView(const std::string& name) = 0;
    virtual void EndAlterView(TVODView* view) = 0;
    virtual void CancelAlterView(TVODView* view) = 0;
    virtual void DropView(const std::string& name) = 0;
    virtual void RenameView(const std::string& name, const std::string& newName) = 0;

    // ---- privileges on schema objects ----------------------------------------
    // objectKind 0 a table, 1 a view, 2 a procedure, 3 a function.
    virtual void GrantObjectPrivilege(const std::string& granteeName, const std::string& objectName,
                                      int32_t objectKind, int32_t privilege) = 0;
    virtual void RevokeObjectPrivilege(const std::string& granteeName,
                                       const std::string& objectName, int32_t objectKind,
                                       int32_t privilege) = 0;

    // ---- session functions ---------------------------------------------------
    // The database's in-transaction flag.
    virtual bool IsInTransaction() = 0;
};
