// The lock file and the catalog file of an open database, and the rule
// that places them.

#include "engine/eval/vodcatalogmgr.h"

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/eval/vodevalservices.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodfilemgr.h"
#include "platform/rtl/textcase.h"

// Places the files of an open database, on disk or in memory, and answers the catalog's questions
// about signature and encryption. Both managers take the bare file name from their base class and
// pass it through this one function, so lock file, catalog and backup of a database end up in the
// same folder. Nothing is cached: each call asks the database manager, its session or the catalog
// again. The managers only borrow those objects, which must outlive them.
std::string GetDatabaseFilePath(TVODEvalDatabaseManager& databaseManager,
                                const TVODFileManager& fileManager, const std::string& fileName) {
    if (!fileManager.IsMemoryBased())
        return PathInFolder(databaseManager.GetDatabasePath(), fileName);
    const std::string name = databaseManager.GetDatabaseName();
    // The names are compared without regard to case.
    if (AnsiSameText(name, kVODConfigurationDatabaseName) ||
        AnsiSameText(name, kVODCursorCacheDatabaseName)) {
        // One per session: the session's own folder keeps them apart.
        TVODEvalSessionServices& session = databaseManager.GetSessionServices();
        return EnsureTrailingBackslash(session.GetProcessText()) +
               EnsureTrailingBackslash(IntToText(session.GetSessionID())) +
               EnsureTrailingBackslash(session.GetSessionName()) + EnsureTrailingBackslash(name) +
               fileName;
    }
    return EnsureTrailingBackslash(name) + fileName;
}

// ---- TVODDatabaseLockManager ---------------------------------------------------

TVODDatabaseLockManager::TVODDatabaseLockManager(TVODDatabaseContainer* database,
                                                 TVODEvalDatabaseManager* databaseManager,
                                                 TVODFileManager* fileManager)
    : TVODLockManager(database, fileManager), databaseManager_(databaseManager) {}

std::string TVODDatabaseLockManager::GetFileName() const {
    return GetDatabaseFilePath(*databaseManager_, *FileManager(), TVODLockManager::GetFileName());
}

// ---- TVODCatalogManager ----------------------------------------------------------

TVODCatalogManager::TVODCatalogManager(TVODCatalog* catalog,
                                       TVODEvalDatabaseManager* databaseManager,
                                       TVODFileManager* fileManager, TVODLockManager* lockManager)
    : TVODConfigObjectManager(catalog, fileManager, lockManager),
      databaseManager_(databaseManager),
      catalog_(catalog) {}

std::string TVODCatalogManager::GetFileName() const {
    return GetDatabaseFilePath(*databaseManager_, *FileManager(),
                               TVODConfigObjectManager::GetFileName());
}

std::string TVODCatalogManager::GetBackupFileName() const {
    return GetDatabaseFilePath(*databaseManager_, *FileManager(),
                               TVODConfigObjectManager::GetBackupFileName());
}

TVODDigest TVODCatalogManager::GetSignatureDigest() const {
    return databaseManager_->GetSessionServices().GetEngineSettings().GetSignatureDigest();
}

bool TVODCatalogManager::IsSignatureAccepted(const TVODDigest& digest) const {
    return databaseManager_->GetSessionServices().GetEngineSettings().SignatureMatches(digest);
}

// A catalog without a database counts as not encrypted.
bool TVODCatalogManager::IsEncrypted() const {
    const TVODDatabaseContainer* database = catalog_->GetDatabase();
    return database != nullptr && database->EncryptedCatalog();
}

// Answers the digest whether or not the catalog is encrypted; IsEncrypted is the separate
// question.
TVODDigest TVODCatalogManager::GetEncryptionDigest() const {
    return databaseManager_->GetSessionServices().GetEngineSettings().GetEncryptionPasswordDigest();
}
