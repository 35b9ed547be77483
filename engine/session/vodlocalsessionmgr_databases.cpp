// The database side of a local session: the registry of database managers,
// the built-in "Configuration" database, the catalog callbacks of the
// configuration, and the statements that create, alter and rename database
// definitions or choose the session's stores.

#include <exception>
#include <filesystem>

#include "engine/foundation/vodcast.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/storage/vodfilemgr.h"
#include "platform/rtl/textcase.h"

namespace {

constexpr int32_t kSharedMode = 1;
constexpr int32_t kExclusiveMode = 2;
// Compared without regard to case in GetDatabaseManager, where a database of this name gets false
// as the last constructor argument of its manager and other names get true.
constexpr char kCursorCacheName[] = "__Cursor__Cache";

}  // namespace

// ---- the registry ------------------------------------------------------------------

TVODLocalDatabaseManager* TVODLocalSessionManager::FindDatabaseManager(
    const TVODDatabaseContainer& database) const {
    // Zero starts the walk, and each call moves the handle on to the next registered object.
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    while (Databases->FindNextObject(handle, object))
        if (auto* manager = ExactOrDynamicCast<TVODLocalDatabaseManager>(object);
            manager && &manager->Database() == &database)
            return manager;
    // Null means that no manager is registered for this very definition object. The match is by
    // address, not by name, so a rename keeps the manager findable, and a copy with the same name
    // does not match.
    return nullptr;
}

// Finds the manager or makes and registers one; a new one is not opened here. A caller that must
// undo the registration has to ask FindDatabaseManager first, as EndAlterDatabase and
// RenameDatabase do, because afterwards the two cases look the same.
TVODLocalDatabaseManager* TVODLocalSessionManager::GetDatabaseManager(
    TVODDatabaseContainer& database) {
    if (TVODLocalDatabaseManager* manager = FindDatabaseManager(database))
        return manager;
    TVODFileManager* files = Engine()->GetDatabaseFileManager(
        database.GetName(), database.InMemory(), Settings->GetLargeFileSupport());
    auto manager = std::make_unique<TVODLocalDatabaseManager>(
        &database, files, this, !AnsiSameText(database.GetName(), kCursorCacheName));
    // Registered while the unique_ptr still owns it, so a failing Add destroys the manager instead
    // of leaking it. After that the registry entry keeps it until ReleaseDatabaseManager or
    // FreeDatabaseManagers.
    Databases->Add(manager.get(), false);
    return manager.release();
}

void TVODLocalSessionManager::ReleaseDatabaseManager(TVODDatabaseContainer& database) {
    TVODLocalDatabaseManager* manager = FindDatabaseManager(database);
    if (!manager)
        return;
    // The shortcut pointer must go before the object does, or CloseConfigurationDatabase would
    // call into a deleted manager.
    if (manager == configDatabase_)
        configDatabase_ = nullptr;
    // Taken out of the registry before it is deleted, so no later walk over Databases can meet a
    // dead object.
    Databases->Remove(manager, false);
    delete manager;
}

// The caller owes the matching Close. If Open raises, the manager remains registered, since it may
// have been there before.
TVODDatabaseManager* TVODLocalSessionManager::OpenDatabaseManager(TVODDatabaseContainer& database,
                                                                  int32_t mode) {
    TVODLocalDatabaseManager* manager = GetDatabaseManager(database);
    manager->Open(mode);
    return manager;
}

// ---- the "Configuration" database ------------------------------------------------

void TVODLocalSessionManager::OpenConfigurationDatabase() {
    // For session 7 named Main the path is the process text followed by 7, Main and the database's
    // own name, each as one folder level.
    TVODDatabaseContainer& database = *config_->ConfigurationDatabase();
    // Each session has its own: the path names the session.
    database.SetPath(EnsureTrailingBackslash(ProcessText) +
                     EnsureTrailingBackslash(IntToText(SessionID())) +
                     EnsureTrailingBackslash(SessionName) + database.GetName());
    // Both flags are cleared after the path is set, so this per-session path does not count as a
    // change to the configuration.
    database.SetModified(false);
    config_->SetModified(false);
    // A second pointer to a manager that the registry also holds; it must be cleared wherever that
    // manager is destroyed.
    configDatabase_ = GetDatabaseManager(database);
    configDatabase_->Open(kSharedMode);
}

// Reaches the manager of the Configuration database too, which CloseDatabaseManagers leaves out.
void TVODLocalSessionManager::CloseDatabaseStatements() {
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    while (Databases->FindNextObject(handle, object))
        if (auto* manager = dynamic_cast<TVODLocalDatabaseManager*>(object))
            manager->FreeHandles();
}

void TVODLocalSessionManager::CloseDatabaseManagers() {
    // Every failure is kept until all are closed; the first one is raised.
    std::exception_ptr failure;
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    while (Databases->FindNextObject(handle, object)) {
        auto* manager = dynamic_cast<TVODLocalDatabaseManager*>(object);
        // The Configuration database stays open through this pass and is closed by its own method,
        // CloseConfigurationDatabase.
        if (!manager || manager == configDatabase_)
            continue;
        // One try block for each manager, so a failing Close does not keep the remaining ones
        // open.
        try {
            manager->Close(true);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Closes only: the manager stays registered and configDatabase_ stays set. Does nothing when the
// database was not opened.
void TVODLocalSessionManager::CloseConfigurationDatabase() {
    if (configDatabase_)
        configDatabase_->Close(true);
}

void TVODLocalSessionManager::DropConfigurationDatabase() {
    if (!configDatabase_)
        return;
    // True only while the files are being deleted, so it has to be put back on the failing path as
    // well as on the normal one.
    droppingConfigDatabase_ = true;
    try {
        configDatabase_->DeleteDatabaseFiles();
    } catch (...) {
        droppingConfigDatabase_ = false;
        throw;
    }
    droppingConfigDatabase_ = false;
}

void TVODLocalSessionManager::FreeDatabaseManagers() {
    configDatabase_ = nullptr;
    Databases->FreeAll();
}

// ---- configuration callbacks ------------------------------------------------------

void TVODLocalSessionManager::ReleaseObjectManager(TVODConfigObject& object) {
    // Databases and stores have managers of their own in the session. Other objects belong to some
    // database's manager, and as it is not known here which one, each registered manager is asked
    // to let go.
    if (auto* database = dynamic_cast<TVODDatabaseContainer*>(&object)) {
        ReleaseDatabaseManager(*database);
        return;
    }
    if (auto* store = dynamic_cast<TVODStore*>(&object)) {
        ReleaseStoreManager(*store);
        return;
    }
    int32_t handle = 0;
    TVODHandleObject* registered = nullptr;
    while (Databases->FindNextObject(handle, registered))
        if (auto* manager = dynamic_cast<TVODLocalDatabaseManager*>(registered))
            manager->ReleaseSchemaObjectManager(object);
}

namespace {

// Opens the database's manager shared and starts an access on it; the
// manager closes again when the access cannot start.
template <class Fn>
void OpenForCatalogAccess(TVODLocalDatabaseManager& manager, Fn begin) {
    // Outside the try block, because an Open that raises leaves nothing to close. Once this helper
    // has raised, the caller must not call the matching End method, as the manager is already
    // closed again.
    manager.Open(kSharedMode);
    try {
        begin(manager);
    } catch (...) {
        manager.Close(false);
        throw;
    }
}

// Ends an access on the database's manager, which closes in every case.
template <class Fn>
void EndCatalogAccess(TVODLocalDatabaseManager* manager, Fn end) {
    // The End and Cancel callbacks look the manager up without creating it, so ending an access on
    // a database whose manager is already gone does nothing.
    if (!manager)
        return;
    try {
        end(*manager);
    } catch (...) {
        manager->Close(false);
        throw;
    }
    // Kept out of the try block so that a failing Close is not followed by a second one in the
    // handler.
    manager->Close(false);
}

}  // namespace

void TVODLocalSessionManager::BeginDatabaseCatalogRead(TVODDatabaseContainer& database) {
    OpenForCatalogAccess(*GetDatabaseManager(database),
                         [](TVODLocalDatabaseManager& m) { m.BeginCatalogRead(); });
}

void TVODLocalSessionManager::EndDatabaseCatalogRead(TVODDatabaseContainer& database) {
    EndCatalogAccess(FindDatabaseManager(database),
                     [](TVODLocalDatabaseManager& m) { m.EndCatalogRead(); });
}

// Must be followed by either CancelDatabaseCatalogUpdate or EndDatabaseCatalogUpdate; whichever
// runs also closes the Open made here.
void TVODLocalSessionManager::BeginDatabaseCatalogUpdate(TVODDatabaseContainer& database) {
    OpenForCatalogAccess(*GetDatabaseManager(database),
                         [](TVODLocalDatabaseManager& m) { m.BeginCatalogUpdate(); });
}

void TVODLocalSessionManager::CancelDatabaseCatalogUpdate(TVODDatabaseContainer& database) {
    EndCatalogAccess(FindDatabaseManager(database),
                     [](TVODLocalDatabaseManager& m) { m.CancelCatalogUpdate(); });
}

void TVODLocalSessionManager::EndDatabaseCatalogUpdate(TVODDatabaseContainer& database) {
    EndCatalogAccess(FindDatabaseManager(database),
                     [](TVODLocalDatabaseManager& m) { m.EndCatalogUpdate(); });
}

// ---- database folders ----------------------------------------------------------------

std::string TVODLocalSessionManager::DatabaseFolder(const TVODDatabaseContainer& database) const {
    // An empty result stands for having no folder, and CheckDatabaseFolder relies on that.
    if (database.InMemory())
        return std::string();
    std::string path = database.Path();
    // A relative or empty path is taken from the configuration folder. With /srv/vod/ as that
    // folder, data/../sales becomes /srv/vod/data/../sales and is normalized to /srv/vod/sales.
    if (path.empty() || path[0] != '/')
        path = EnsureTrailingBackslash(Settings->GetConfigPath()) + path;
    // The normal form and the trailing separator let two folders be compared as plain text. The
    // normalizing works on the text alone: the folder need not exist, and symbolic links are not
    // followed.
    return EnsureTrailingBackslash(std::filesystem::path(path).lexically_normal().string());
}

// Raises when another database already uses the folder. The self argument is the listed definition
// that an altered copy stands for; without it, altering a database in place would collide with
// itself. It is null for a new database.
void TVODLocalSessionManager::CheckDatabaseFolder(const TVODDatabaseContainer& database,
                                                  const TVODDatabaseContainer* self) {
    const std::string folder = DatabaseFolder(database);
    if (folder.empty())
        return;
    TVODConfigObjects& databases = config_->Databases();
    for (int32_t i = 0; i < databases.Count(); ++i) {
        const auto* other = static_cast<const TVODDatabaseContainer*>(databases.GetItem(i));
        // The built-in databases keep no catalog of their own in a folder.
        if (other == self || other == &database || other->IsSystem() ||
            AnsiSameText(other->GetName(), database.GetName()))
            continue;
        // An in-memory database yields an empty folder here and cannot match, since an empty
        // folder has already returned above.
        if (DatabaseFolder(*other) == folder)
            RaiseVODError(
                voderr::ConfigObject, voderr::ConfigObjectMsg,
                {database.GetTypeName(), database.GetName(),
                 "The folder " + folder + " is the folder of the database " + other->GetName()});
    }
}

// ---- CREATE DATABASE ---------------------------------------------------------------

std::unique_ptr<TVODDatabaseContainer> TVODLocalSessionManager::BeginCreateDatabase(
    const std::string& name) {
    // All three checks come before BeginUpdate, so a refusal leaves no update to cancel. On
    // success the update stays open until EndCreateDatabase or CancelCreateDatabase.
    const std::string operation = ComposeMessage("CREATE DATABASE %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    try {
        // The new item belongs to the caller and is not yet in the list of databases;
        // EndCreateDatabase adds it.
        std::unique_ptr<TVODConfigObject> made = config_->Databases().NewOwnedItem(currentUser_);
        std::unique_ptr<TVODDatabaseContainer> database(
            static_cast<TVODDatabaseContainer*>(made.release()));
        database->SetName(name);
        database->GrantDefaultPrivileges();
        ReportCreating(vodphase::Started, *database);
        return database;
    } catch (...) {
        // A failure here cancels the update itself, so the caller must not call
        // CancelCreateDatabase after an exception from this method.
        configManager_->CancelUpdate();
        throw;
    }
}

void TVODLocalSessionManager::EndCreateDatabase(std::unique_ptr<TVODDatabaseContainer>& database) {
    // Raises while the caller still owns the definition and the update is open, which is the state
    // CancelCreateDatabase expects.
    CheckDatabaseFolder(*database, nullptr);
    // Ownership is given up only after Add has succeeded; if Add raises, the caller's pointer
    // still holds the definition.
    config_->Databases().Add(database.get());
    TVODDatabaseContainer& added = *database.release();
    configManager_->EndUpdate();
    ReportCreating(vodphase::Completed, added);
}

void TVODLocalSessionManager::CancelCreateDatabase(
    std::unique_ptr<TVODDatabaseContainer>& database) {
    // Null once EndCreateDatabase has passed the definition to the list; then only the update is
    // cancelled.
    if (database)
        ReportCreating(vodphase::Failed, *database);
    database.reset();
    configManager_->CancelUpdate();
}

// ---- ALTER DATABASE ----------------------------------------------------------------

TVODDatabaseContainer* TVODLocalSessionManager::BeginAlterDatabase(const std::string& name) {
    const std::string operation = ComposeMessage("ALTER DATABASE %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    TVODDatabaseContainer* database = nullptr;
    try {
        database = static_cast<TVODDatabaseContainer*>(config_->Databases().FindByName(name, true));
        ReportAltering(vodphase::Started, *database, std::string());
        database->CheckNotSystem();
    } catch (...) {
        std::unique_ptr<TVODDatabaseContainer> none;
        // No altered copy exists yet, so an empty one is passed. This reports the failure if the
        // database was found and cancels the update, which the caller must not do again.
        CancelAlterDatabase(database, none);
        throw;
    }
    return database;
}

// The statement changes this copy, not the listed definition, so an abandoned ALTER only has to
// drop it. EndAlterDatabase assigns it back.
std::unique_ptr<TVODDatabaseContainer> TVODLocalSessionManager::NewAlteredDatabase(
    const TVODDatabaseContainer& database) {
    std::unique_ptr<TVODConfigObject> made = config_->Databases().NewOwnedItem(currentUser_);
    std::unique_ptr<TVODDatabaseContainer> altered(
        static_cast<TVODDatabaseContainer*>(made.release()));
    altered->Assign(database, true);
    altered->SetTransient(true);
    return altered;
}

// The listed object is kept and assigned to, not replaced, so pointers to it, including its
// manager's, stay valid. On failure the update is left open and nothing is reported; both are the
// work of CancelAlterDatabase.
void TVODLocalSessionManager::EndAlterDatabase(TVODDatabaseContainer& database,
                                               std::unique_ptr<TVODDatabaseContainer>& altered) {
    // The statement releases the manager only when it made it: one the
    // session held before stays registered for its users, and reads its
    // catalog again at the next open when the folder changed.
    const bool held = FindDatabaseManager(database) != nullptr;
    TVODLocalDatabaseManager* manager = GetDatabaseManager(database);
    // Worked out before Assign, after which both definitions would give the same folder.
    const bool moved = DatabaseFolder(*altered) != DatabaseFolder(database);
    // Runs on each way out of the statement. When the manager was made here it is deleted by this
    // call, so nothing may use it afterwards.
    auto letGoOfManager = [&] {
        if (!held)
            ReleaseDatabaseManager(database);
        else if (moved)
            manager->CatalogMoved();
    };
    const std::string path = manager->GetDatabasePath();
    // Refused before any file changes.
    try {
        CheckDatabaseFolder(*altered, &database);
    } catch (...) {
        letGoOfManager();
        throw;
    }
    // Tests the folder of the current definition, not that of the altered one.
    if (!manager->FolderExists(path)) {
        // Nothing on disk yet: only the definition changes.
        letGoOfManager();
        database.Assign(*altered, true);
        altered.reset();
    } else {
        try {
            manager->Open(kExclusiveMode);
        } catch (...) {
            letGoOfManager();
            throw;
        }
        // From here on the manager is open, so failures must close it before letting go of it; the
        // handlers above had nothing to close.
        try {
            const bool sameLocation =
                altered->InMemory() == database.InMemory() && altered->Path() == database.Path();
            // Location and encryption are unchanged, so the catalog on disk needs no rewriting.
            if (sameLocation && altered->EncryptedCatalog() == database.EncryptedCatalog()) {
                database.Assign(*altered, true);
            } else if (sameLocation) {
                // Only the catalog's encryption changes: the catalog is
                // written again with the new header.
                manager->BeginCatalogUpdate();
                try {
                    // Assigned before the rewrite, so the catalog is written from a definition
                    // that already has the new encryption setting.
                    database.Assign(*altered, true);
                    manager->RewriteCatalog();
                } catch (...) {
                    manager->CancelCatalogUpdate();
                    throw;
                }
            } else {
                // A new location: the catalog is written there by a second
                // manager; the table files stay where they are.
                // The copy stands for the database at its new place: as a
                // transient object its files would never be written.
                altered->SetTransient(false);
                TVODFileManager* files = Engine()->GetDatabaseFileManager(
                    altered->GetName(), altered->InMemory(), Settings->GetLargeFileSupport());
                // This manager is not registered in Databases. It works on the altered copy
                // through a plain pointer, so it must be destroyed before that copy.
                auto target =
                    std::make_unique<TVODLocalDatabaseManager>(altered.get(), files, this, false);
                target->Open(kExclusiveMode);
                try {
                    target->BeginCatalogUpdate();
                    try {
                        // Reads from the old manager's catalog, which is why that manager stays
                        // open until the new catalog is written.
                        target->CopyCatalogFrom(manager->Catalog());
                        target->RewriteCatalog();
                    } catch (...) {
                        target->CancelCatalogUpdate();
                        throw;
                    }
                } catch (...) {
                    target->Close(true);
                    throw;
                }
                target->Close(true);
                target.reset();
                // Assigned last: if writing at the new place fails, the listed definition still
                // describes the old one.
                database.Assign(*altered, true);
            }
        } catch (...) {
            manager->Close(true);
            letGoOfManager();
            throw;
        }
        altered.reset();
        manager->Close(true);
        letGoOfManager();
    }
    configManager_->EndUpdate();
    ReportAltering(vodphase::Completed, database, std::string());
}

void TVODLocalSessionManager::CancelAlterDatabase(TVODDatabaseContainer* database,
                                                  std::unique_ptr<TVODDatabaseContainer>& altered) {
    // Null when BeginAlterDatabase did not find the name; there is then nothing to report, but the
    // update is still cancelled.
    if (database) {
        altered.reset();
        ReportAltering(vodphase::Failed, *database, std::string());
    }
    configManager_->CancelUpdate();
}

// ---- RENAME DATABASE ---------------------------------------------------------------

void TVODLocalSessionManager::RenameDatabase(const std::string& name, const std::string& newName) {
    const std::string operation = ComposeMessage("RENAME DATABASE %s TO %s", {name, newName});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    TVODDatabaseContainer* database = nullptr;
    try {
        database = static_cast<TVODDatabaseContainer*>(config_->Databases().FindByName(name, true));
        ReportRenaming(vodphase::Started, *database);
        // The system user may rename system databases, an exemption that BeginAlterDatabase does
        // not give.
        if (!IsSystemUser())
            database->CheckNotSystem();
        // Two databases never share a name.
        config_->Databases().CheckRename(*database, newName);
        // Held exclusively meanwhile: a database open elsewhere keeps its name.
        const bool held = FindDatabaseManager(*database) != nullptr;
        TVODLocalDatabaseManager* manager = GetDatabaseManager(*database);
        try {
            // The new name and the end of the configuration update are handed over as one
            // callback, so both happen inside the manager's own rename and an error in either
            // comes back through it.
            manager->RenameDatabase([&] {
                database->SetName(newName);
                configManager_->EndUpdate();
            });
        } catch (...) {
            // Only a manager made for this statement is released; one that the session held before
            // stays registered.
            if (!held)
                ReleaseDatabaseManager(*database);
            throw;
        }
        if (!held)
            ReleaseDatabaseManager(*database);
    } catch (...) {
        if (database)
            ReportRenaming(vodphase::Failed, *database);
        configManager_->CancelUpdate();
        throw;
    }
    // The definition carries the new name by now, while the Started message was given under the
    // old one.
    ReportRenaming(vodphase::Completed, *database);
}

// ---- SET BACKUPS STORE, SET UPDATES STORE --------------------------------------

namespace {

// The store name checked against the stores the user may use; empty stays
// empty.
void CheckStoreName(TVODConfig& config, TVODConfigManager& manager, const TVODUser* user,
                    const std::string& storeName) {
    manager.BeginRead();
    try {
        // The lookup is made only for the exception it can raise; the store it finds is not used.
        // An empty name skips it and so clears the setting.
        if (!storeName.empty())
            config.Stores().FindByNameFor(storeName, user, true);
    } catch (...) {
        manager.EndRead();
        throw;
    }
    manager.EndRead();
}

}  // namespace

void TVODLocalSessionManager::SetBackupsStore(const std::string& storeName) {
    // Checked before anything is stored, so a refused name leaves the previous store in force.
    CheckStoreName(*config_, *configManager_, currentUser_, storeName);
    BackupsStoreName = storeName;
    // Comes after the new name is stored, so a table filled again from here on sees the new store.
    InvalidateConfigurationTable("Backups");
    ReportSettingSet("backups store");
}

// Independent of the backups store: it has its own name and drops only the Updates table, with the
// same order of check, store and invalidate.
void TVODLocalSessionManager::SetUpdatesStore(const std::string& storeName) {
    CheckStoreName(*config_, *configManager_, currentUser_, storeName);
    UpdatesStoreName = storeName;
    InvalidateConfigurationTable("Updates");
    ReportSettingSet("updates store");
}
