#pragma once
// The statements on stores and their files: CREATE, ALTER, DROP and RENAME
// STORE, SET FILES STORE, and COPY, RENAME and DELETE FILE. The session
// runs them through TVODStatementStoreSession; the handlers evaluate the
// clauses and fill the store between Begin and End.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVODLocalExprEvaluator;
class TVODStatementSession;
class TVODStore;

// Operation codes under which the store handlers log their failures.
namespace vodstmtop {
inline constexpr int32_t BackupDatabase = 51;
inline constexpr int32_t RestoreDatabase = 53;
inline constexpr int32_t SetFilesStore = 400;
inline constexpr int32_t CopyStoreFile = 410;
inline constexpr int32_t RenameStoreFile = 411;
inline constexpr int32_t DeleteStoreFile = 412;
inline constexpr int32_t CreateStore = 420;
inline constexpr int32_t AlterStore = 421;
inline constexpr int32_t DropStore = 422;
inline constexpr int32_t RenameStore = 423;
}  // namespace vodstmtop

class TVODStatementStoreSession {
public:
    virtual ~TVODStatementStoreSession() = default;

    // CREATE STORE: Begin answers a new store, not yet in the
    // configuration, under the configuration update; End adds it and
    // writes the configuration; Cancel frees what was never added.
    virtual std::unique_ptr<TVODStore> BeginCreateStore(const std::string& name) = 0;
    virtual void EndCreateStore(std::unique_ptr<TVODStore>& store) = 0;
    virtual void CancelCreateStore(std::unique_ptr<TVODStore>& store) = 0;
    // ALTER STORE: Begin answers the store, locked exclusively; the handler
    // edits it; End writes the configuration, Cancel reads it back.
    virtual TVODStore* BeginAlterStore(const std::string& name) = 0;
    virtual void EndAlterStore(TVODStore& store) = 0;
    virtual void CancelAlterStore(TVODStore* store) = 0;
    virtual void DropStore(const std::string& name, bool keepFiles) = 0;
    virtual void RenameStore(const std::string& name, const std::string& newName) = 0;
    virtual void SetFilesStore(const std::string& storeName) = 0;
    // An empty targetStoreName copies inside the store.
    virtual void CopyStoreFile(const std::string& storeName, const std::string& fileName,
                               const std::string& targetFileName,
                               const std::string& targetStoreName) = 0;
    virtual void RenameStoreFile(const std::string& storeName, const std::string& fileName,
                                 const std::string& newName) = 0;
    virtual void DeleteStoreFile(const std::string& storeName, const std::string& fileName) = 0;
    // BACKUP and RESTORE DATABASE: True when finished, False when stopped
    // from the progress event.
    virtual bool BackupDatabase(const std::string& name, const std::string& backupName,
                                const std::string& storeName,
                                const std::vector<std::string>& tables,
                                const std::string& description, int32_t compression,
                                bool includeCatalog, bool catalogOnly, bool includePublished) = 0;
    virtual bool RestoreDatabase(const std::string& name, const std::string& backupName,
                                 const std::string& storeName,
                                 const std::vector<std::string>& tables, bool restoreCatalog,
                                 bool catalogOnly, bool resetPublished) = 0;
    // An information event of the log.
    virtual void LogInformation(int32_t operationCode, const std::string& text) = 0;
    // The signature a remote store takes when none is written.
    virtual std::string GetDefaultStoreSignature() = 0;
};

namespace vodstmthandler {
// Installed by InstallStatementHandlers when the session runs store
// statements.
void InstallStoreHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
}  // namespace vodstmthandler
