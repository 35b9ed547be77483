#pragma once
// The two files every open database has besides its tables:
//   - the lock file (TVODDatabaseLockManager), through which the sessions
//     of all processes lock the database, its catalog, tables, views and
//     routines;
//   - the catalog file (TVODCatalogManager), the database's catalog read
//     and written through TVODConfigObjectManager, the one write path of
//     catalog and configuration files alike. It knows where the file lies,
//     which signature and password it carries and whether it is enciphered
//     (ENCRYPTED CATALOG of the database definition).
//
// Both turn their bare file names ("VODDatabase.VODLck",
// "VODDatabase.VODCat", the backup "VODDatabase.VODCat.Old") into paths by
// one rule:
//   on disk                           <database path>/<file>
//   in memory, "Configuration" and    <process text>/<session ID>/
//   "__Cursor__Cache" (per session)     <session name>/<database>/<file>
//   in memory, any other database     <database>/<file>
// so two sessions of one process never share a per-session database.

#include <cstdint>
#include <string>

#include "engine/catalog/vodobjmgr.h"
#include "engine/storage/vodlockmgr.h"

class TVODCatalog;
class TVODDatabaseContainer;
class TVODEvalDatabaseManager;
class TVODFileManager;

// The path of a database file by the rule above; the file manager decides
// between disk and memory.
std::string GetDatabaseFilePath(TVODEvalDatabaseManager& databaseManager,
                                const TVODFileManager& fileManager, const std::string& fileName);

class TVODDatabaseLockManager : public TVODLockManager {
public:
    // None of the three is owned.
    TVODDatabaseLockManager(TVODDatabaseContainer* database,
                            TVODEvalDatabaseManager* databaseManager, TVODFileManager* fileManager);

    std::string GetFileName() const override;
    // 0: none yet; the lock file then takes a free slot when it opens.
    int32_t GetSessionSlot() const override { return sessionSlot_; }
    void SetSessionSlot(int32_t slot) override { sessionSlot_ = slot; }

    TVODEvalDatabaseManager* DatabaseManager() const { return databaseManager_; }

private:
    TVODEvalDatabaseManager* databaseManager_;
    int32_t sessionSlot_ = 0;
};

class TVODCatalogManager : public TVODConfigObjectManager {
public:
    // None of the four is owned.
    TVODCatalogManager(TVODCatalog* catalog, TVODEvalDatabaseManager* databaseManager,
                       TVODFileManager* fileManager, TVODLockManager* lockManager);

    std::string GetFileName() const override;
    std::string GetBackupFileName() const override;
    // The digests of the session's engine settings.
    TVODDigest GetSignatureDigest() const override;
    bool IsSignatureAccepted(const TVODDigest& digest) const override;
    // The database definition's ENCRYPTED CATALOG flag.
    bool IsEncrypted() const override;
    TVODDigest GetEncryptionDigest() const override;

    TVODEvalDatabaseManager* DatabaseManager() const { return databaseManager_; }
    TVODCatalog* Catalog() const { return catalog_; }

private:
    TVODEvalDatabaseManager* databaseManager_;
    TVODCatalog* catalog_;
};
