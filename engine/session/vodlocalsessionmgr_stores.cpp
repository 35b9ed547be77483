// The store side of a local session: the registry of store managers, the
// statements that create, alter, drop and rename stores, SET FILES STORE,
// the file statements (COPY, RENAME and DELETE FILE), and the rows of the
// Stores, StorePrivileges and Files system tables.

#include <algorithm>
#include <exception>
#include <filesystem>

#include "engine/catalog/vodconfig_stores.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodlocalstoremgr.h"
#include "engine/session/vodsystablerows.h"
#include "engine/session/vodsystables_stores.h"
#include "engine/storage/vodfilemgr.h"
#include "platform/rtl/textcase.h"

namespace {

// Keeps one manager object per store in the session's Stores registry, and runs the store
// statements, the file statements and the store system tables on top of it. A store change lives
// inside one configuration update: BeginStoreChange opens it, so a BeginCreateStore or
// BeginAlterStore that returns must be followed by its End or Cancel method. File statements hold
// a store open through TStoreOpen, check a privilege, do the work and report how it went. Store
// and privilege rows are chosen for the user who asked, while file, backup and update rows come
// from the store names set in the session.
constexpr int32_t kNoTimeLimit = -1;
// These are the numbers handed to RequirePrivilege. COPY FILE needs the first on the store that
// receives the copy; RENAME FILE needs the second and DELETE FILE the third on the store that
// holds the file.
constexpr int32_t kCreatePrivilege = 4;
constexpr int32_t kAlterPrivilege = 5;
constexpr int32_t kDropPrivilege = 6;

// Gives null both for a null manager and for one of another class, so code that accepts managers
// of several classes must test the result.
TVODLocalStoreManager* LocalManager(TVODStoreManager* manager) {
    return dynamic_cast<TVODLocalStoreManager*>(manager);
}

// Closes one open of a manager when the scope ends.
class TStoreOpen {
public:
    // Takes over an open that has already been made; nothing is opened here. Pass the result of
    // OpenStore straight in, so that no exception can come between the open and its guard.
    TStoreOpen(TVODLocalSessionManager& session, TVODStoreManager* manager)
        : session_(session), manager_(manager) {}
    // A destructor that lets an exception out ends the program, so a failure of the close has to
    // stop here.
    ~TStoreOpen() {
        try {
            session_.CloseStore(manager_);
        } catch (...) {
            // Logged by the close; the statement's own outcome stands.
        }
    }
    // Works only for a manager that is a TVODLocalStoreManager, since the cast gives null for
    // other classes.
    TVODLocalStoreManager& operator*() const { return *LocalManager(manager_); }
    TVODLocalStoreManager* operator->() const { return LocalManager(manager_); }

private:
    TVODLocalSessionManager& session_;
    TVODStoreManager* manager_;
};

// The same file on disk, however the two paths are written.
bool SamePath(const std::string& a, const std::string& b) {
    // The overload with an error code reports failure without throwing. weakly_canonical also
    // accepts a path whose last parts do not exist yet, which the target of a copy usually does
    // not; "a/../b.txt" and "b.txt" come out equal when a is a plain folder.
    std::error_code error;
    return std::filesystem::weakly_canonical(a, error) ==
           std::filesystem::weakly_canonical(b, error);
}

}  // namespace

// ---- the registry --------------------------------------------------------------------

TVODStoreManager* TVODLocalSessionManager::FindStoreManager(const TVODStore& store) const {
    // The walk starts from handle 0 and FindNextObject moves both variables on. The match is by
    // the address of the store object and not by its name, so a store keeps its manager after
    // RenameStore.
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    while (Stores->FindNextObject(handle, object))
        if (auto* manager = dynamic_cast<TVODLocalStoreManager*>(object);
            manager && &manager->Store() == &store)
            return manager;
    return nullptr;
}

TVODStoreManager* TVODLocalSessionManager::CreateStoreManager(TVODStore& store) {
    // Every store that is not remote gets a local manager, built on the file manager that fits the
    // session's large file setting. The caller owns the new object until it is registered.
    if (store.StoreType() == vodstore::Remote)
        RaiseStoreObjectError(store, "Remote stores cannot be reached from this session");
    return new TVODLocalStoreManager(&store, this,
                                     Engine()->GetOSFileManager(Settings->GetLargeFileSupport()));
}

TVODStoreManager* TVODLocalSessionManager::GetStoreManager(TVODStore& store) {
    if (TVODStoreManager* manager = FindStoreManager(store))
        return manager;
    // The unique_ptr frees the new manager if Add throws. Once it is registered the pointer is
    // released, and from then on the manager ends through ReleaseStoreManager or
    // FreeStoreManagers.
    std::unique_ptr<TVODStoreManager> made(CreateStoreManager(store));
    Stores->Add(made.get(), false);
    return made.release();
}

void TVODLocalSessionManager::ReleaseStoreManager(TVODStore& store) {
    TVODStoreManager* manager = FindStoreManager(store);
    if (!manager)
        return;
    // The manager leaves the registry before it is deleted, so a later walk cannot meet a dangling
    // pointer. A store that never had a manager returns above, which lets DropStore call this for
    // remote stores too.
    Stores->Remove(manager, false);
    delete manager;
}

TVODStoreManager* TVODLocalSessionManager::OpenStoreManager(TVODStore& store, int32_t lockType) {
    TVODStoreManager* manager = GetStoreManager(store);
    // The lock type reaches only a local manager; one of another class is opened without it.
    if (TVODLocalStoreManager* local = LocalManager(manager))
        local->Open(lockType);
    else
        manager->Open();
    return manager;
}

void TVODLocalSessionManager::CloseStore(TVODStoreManager* manager) {
    if (!manager)
        return;
    // False gives back a single open, as TStoreOpen needs, whereas CloseStoreManagers passes true
    // for each manager it closes.
    if (TVODLocalStoreManager* local = LocalManager(manager))
        local->CloseStore(false);
    else
        manager->Close();
}

void TVODLocalSessionManager::CloseStoreManagers() {
    // Holds the first failure until the walk is done, so one store that fails to close does not
    // keep the others from being closed. Later failures are dropped in favour of the first.
    std::exception_ptr failure;
    int32_t handle = 0;
    TVODHandleObject* object = nullptr;
    while (Stores->FindNextObject(handle, object)) {
        try {
            if (auto* manager = dynamic_cast<TVODLocalStoreManager*>(object))
                manager->CloseStore(true);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TVODLocalSessionManager::FreeStoreManagers() {
    Stores->FreeAll();
}

std::string TVODLocalSessionManager::GetDefaultStoreSignature() {
    return kVODDefaultSignature;
}

// ---- CREATE, ALTER, DROP and RENAME STORE ---------------------------------------------

void TVODLocalSessionManager::BeginStoreChange(const std::string& operation) {
    // The checks run before the update begins, so a refused statement leaves no update to cancel.
    // For the same reason callers keep this call outside their try blocks: their handlers cancel
    // an update that must already be open.
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
}

std::unique_ptr<TVODStore> TVODLocalSessionManager::BeginCreateStore(const std::string& name) {
    BeginStoreChange(ComposeMessage("CREATE STORE %s", {name}));
    try {
        // The new store is owned by the current user but is not yet part of the collection. The
        // caller can go on setting it up until EndCreateStore adds it.
        std::unique_ptr<TVODConfigObject> made = config_->Stores().NewOwnedItem(currentUser_);
        // Ownership moves from a pointer of the base type to one of the store type; the release
        // and the static_cast cannot throw in between.
        std::unique_ptr<TVODStore> store(static_cast<TVODStore*>(made.release()));
        store->SetName(name);
        // The slot is chosen while the update is open, and EndCreateStore adds the store within
        // that same update.
        store->SetLockSlot(config_->GetFreeStoreSlot());
        store->GrantDefaultPrivileges();
        ReportCreating(vodphase::Started, *store);
        return store;
    } catch (...) {
        configManager_->CancelUpdate();
        throw;
    }
}

void TVODLocalSessionManager::EndCreateStore(std::unique_ptr<TVODStore>& store) {
    // Add runs while the caller's pointer still owns the store, so if it throws, CancelCreateStore
    // can still report the store and free it. The release comes only after that, and the reference
    // taken from it serves the final report.
    config_->Stores().Add(store.get());
    TVODStore& added = *store.release();
    configManager_->EndUpdate();
    ReportCreating(vodphase::Completed, added);
}

void TVODLocalSessionManager::CancelCreateStore(std::unique_ptr<TVODStore>& store) {
    // The report reads the store, so it comes before the reset. A null pointer, as EndCreateStore
    // leaves behind once it has released the store, skips the report, and the update is cancelled
    // either way.
    if (store)
        ReportCreating(vodphase::Failed, *store);
    store.reset();
    configManager_->CancelUpdate();
}

TVODStore* TVODLocalSessionManager::BeginAlterStore(const std::string& name) {
    BeginStoreChange(ComposeMessage("ALTER STORE %s", {name}));
    // Stays null until the lookup succeeds, which tells CancelAlterStore whether there is a store
    // to unlock and report.
    TVODStore* store = nullptr;
    try {
        store = static_cast<TVODStore*>(config_->Stores().FindByName(name, true));
        ReportAltering(vodphase::Started, *store, std::string());
        // A store another session has open cannot change under it.
        lockManager_->LockObject(*store, vodlock::Exclusive, kNoTimeLimit);
    } catch (...) {
        CancelAlterStore(store);
        throw;
    }
    // The exclusive lock and the open update both outlive this method; EndAlterStore or
    // CancelAlterStore gives them back.
    return store;
}

void TVODLocalSessionManager::EndAlterStore(TVODStore& store) {
    try {
        // The update is finished before the lock is given up, so no other session can open the
        // store between the two. If finishing fails, the cancel has already run by the time the
        // exception leaves here.
        configManager_->EndUpdate();
    } catch (...) {
        CancelAlterStore(&store);
        throw;
    }
    lockManager_->UnlockObject(store, vodlock::Exclusive);
    ReportAltering(vodphase::Completed, store, std::string());
}

void TVODLocalSessionManager::CancelAlterStore(TVODStore* store) {
    if (store) {
        // BeginAlterStore also comes here when the lock was never obtained, so the lock is
        // released only if it is held.
        if (store->HoldsLock(vodlock::Exclusive))
            lockManager_->UnlockObject(*store, vodlock::Exclusive);
        ReportAltering(vodphase::Failed, *store, std::string());
    }
    configManager_->CancelUpdate();
}

void TVODLocalSessionManager::DropStore(const std::string& name, bool keepFiles) {
    BeginStoreChange(ComposeMessage("DROP STORE %s", {name}));
    TVODStore* store = nullptr;
    // Keeps the store alive after it has left the collection, because the completed report at the
    // end still reads it.
    std::unique_ptr<TVODConfigObject> removed;
    try {
        store = static_cast<TVODStore*>(config_->Stores().FindByName(name, true));
        ReportDropping(vodphase::Started, *store);
        if (!IsSystemUser())
            store->CheckNotSystem();
        // A remote store has no folder here to empty.
        if (store->StoreType() == vodstore::Local)
            LocalManager(GetStoreManager(*store))->DeleteStore(keepFiles);
        // The manager was built with a pointer to this store, so it has to go before the store
        // leaves the collection.
        ReleaseStoreManager(*store);
        removed = config_->Stores().RemoveObject(*store);
        configManager_->EndUpdate();
    } catch (...) {
        if (store && !removed)
            ReportDropping(vodphase::Failed, *store);
        configManager_->CancelUpdate();
        throw;
    }
    ReportDropping(vodphase::Completed, *static_cast<TVODStore*>(removed.get()));
}

void TVODLocalSessionManager::RenameStore(const std::string& name, const std::string& newName) {
    BeginStoreChange(ComposeMessage("RENAME STORE %s TO %s", {name, newName}));
    TVODStore* store = nullptr;
    try {
        store = static_cast<TVODStore*>(config_->Stores().FindByName(name, true));
        ReportRenaming(vodphase::Started, *store);
        if (!IsSystemUser())
            store->CheckNotSystem();
        // The new name is checked before any field is touched, so a refused name leaves the store
        // as it was.
        config_->Stores().CheckRename(*store, newName);
        // The folder stays as it is.
        store->SetName(newName);
        store->SetStoredName(newName);
        configManager_->EndUpdate();
    } catch (...) {
        if (store)
            ReportRenaming(vodphase::Failed, *store);
        configManager_->CancelUpdate();
        throw;
    }
    ReportRenaming(vodphase::Completed, *store);
}

// ---- SET FILES STORE ---------------------------------------------------------------------

void TVODLocalSessionManager::SetFilesStore(const std::string& storeName) {
    // The lookup needs a configuration read, which is ended on both ways out. An empty name skips
    // the lookup and clears the setting, after which FillFiles writes no rows.
    configManager_->BeginRead();
    try {
        if (!storeName.empty())
            config_->Stores().FindByNameFor(storeName, currentUser_, true);
    } catch (...) {
        configManager_->EndRead();
        throw;
    }
    configManager_->EndRead();
    // Set only after the lookup has passed, so an unknown store name leaves the earlier setting in
    // force. The rows of Files depend on this name, hence the mark that follows.
    FilesStoreName = storeName;
    InvalidateConfigurationTable("Files");
    ReportSettingSet("files store");
}

// ---- COPY, RENAME and DELETE FILE -----------------------------------------------------------

void TVODLocalSessionManager::CopyStoreFile(const std::string& storeName,
                                            const std::string& fileName,
                                            const std::string& targetFileName,
                                            const std::string& targetStoreName) {
    const std::string operation = ComposeMessage("COPY FILE %s TO %s", {fileName, targetFileName});
    TStoreOpen source(*this, OpenStore(storeName, vodlock::Shared, false));
    TVODStore& sourceStore = source->Store();
    source->CheckFileName(fileName);
    // No target store, or the same name in another case, means a copy within one store. The
    // manager does that itself, without the progress and copy reports made below.
    if (targetStoreName.empty() || AnsiSameText(targetStoreName, storeName)) {
        RequirePrivilege(sourceStore, kCreatePrivilege, operation);
        source->CopyFile(fileName, targetFileName);
        return;
    }
    TStoreOpen target(*this, OpenStore(targetStoreName, vodlock::Shared, true));
    TVODStore& targetStore = target->Store();
    RequirePrivilege(targetStore, kCreatePrivilege, operation);
    target->CheckFileName(targetFileName);
    // Two stores with different names can lead to the same folder, so the full paths are compared.
    // Without this, writing the target could destroy the file being read.
    if (SamePath(source->FilePath(fileName), target->FilePath(targetFileName)))
        RaiseStoreObjectError(
            targetStore, ComposeMessage("The file %s cannot be copied onto itself", {fileName}));
    ReportCopyingFile(vodphase::Started, sourceStore, fileName);
    bool carryOn = true;
    StartProgress();
    // Each of the three nested try blocks undoes only what began before it: the innermost cancels
    // the write, the middle one the read, and the outer one ends the progress and reports the
    // failure. If BeginReadFile throws, neither cancel runs.
    try {
        TVODMemoryStream buffer;
        const int64_t size = source->BeginReadFile(fileName);
        try {
            target->BeginWriteFile(targetFileName);
            try {
                int64_t copied = 0;
                // With a size of 0 the loop is skipped, so an empty file is still finished by
                // EndWriteFile and the division by size below is never reached.
                while (carryOn && copied < size) {
                    buffer.Clear();
                    // The minimum is taken in 64 bits, so a remainder too large for int32_t is cut
                    // to the chunk size before the cast.
                    const int32_t read = source->ReadFile(
                        buffer, static_cast<int32_t>(std::min<int64_t>(
                                    TVODLocalStoreManager::kChunkSize, size - copied)));
                    // A read that yields nothing before the size is reached has to be an error, as
                    // copied would otherwise stand still and the loop would not end.
                    if (read <= 0)
                        RaiseStoreFileReadError(sourceStore, fileName);
                    copied += read;
                    // Multiplying first keeps the integer division useful: 300 of 1200 bytes gives
                    // 30000 / 1200 = 25, where 300 / 1200 would give 0. A false result stops the
                    // loop after the current chunk is written.
                    carryOn = UpdateProgressPercent(static_cast<int32_t>(copied * 100 / size));
                    // The buffer was just filled, so it goes back to its start for WriteFile to
                    // take the same bytes.
                    buffer.SetPosition(0);
                    if (target->WriteFile(buffer, read) != read)
                        RaiseStoreFileWriteError(targetStore, targetFileName);
                }
                // A stopped copy is no exception: the target write is cancelled, the read ends
                // normally, and the statement returns after reporting failed.
                if (carryOn)
                    target->EndWriteFile();
                else
                    target->CancelWriteFile();
            } catch (...) {
                target->CancelWriteFile();
                throw;
            }
            source->EndReadFile();
        } catch (...) {
            source->CancelReadFile();
            throw;
        }
    } catch (...) {
        FinishProgress();
        ReportCopyingFile(vodphase::Failed, sourceStore, fileName);
        throw;
    }
    FinishProgress();
    ReportCopyingFile(carryOn ? vodphase::Completed : vodphase::Failed, sourceStore, fileName);
}

void TVODLocalSessionManager::RenameStoreFile(const std::string& storeName,
                                              const std::string& fileName,
                                              const std::string& newName) {
    const std::string operation =
        ComposeMessage("RENAME FILE %s IN STORE %s TO %s", {fileName, storeName, newName});
    TStoreOpen store(*this, OpenStore(storeName, vodlock::Shared, false));
    // The privilege is checked before the started report, so a refused rename gives neither a
    // started nor a failed report.
    RequirePrivilege(store->Store(), kAlterPrivilege, operation);
    ReportRenamingFile(vodphase::Started, store->Store(), fileName);
    try {
        store->RenameFile(fileName, newName);
    } catch (...) {
        ReportRenamingFile(vodphase::Failed, store->Store(), fileName);
        throw;
    }
    ReportRenamingFile(vodphase::Completed, store->Store(), fileName);
}

void TVODLocalSessionManager::DeleteStoreFile(const std::string& storeName,
                                              const std::string& fileName) {
    const std::string operation = ComposeMessage("DELETE FILE %s", {fileName});
    TStoreOpen store(*this, OpenStore(storeName, vodlock::Shared, false));
    // As with a rename, a refusal comes before the first report. The store stays open to the end
    // of the method, since the last report still reads it.
    RequirePrivilege(store->Store(), kDropPrivilege, operation);
    ReportDeletingFile(vodphase::Started, store->Store(), fileName);
    try {
        store->DeleteFile(fileName);
    } catch (...) {
        ReportDeletingFile(vodphase::Failed, store->Store(), fileName);
        throw;
    }
    ReportDeletingFile(vodphase::Completed, store->Store(), fileName);
}

// ---- system tables ---------------------------------------------------------------------------

namespace {

// Without an asker the answer is false, and the visibility test below then hides every store.
bool IsAdministratorAsker(TVODConfig& config, const TVODUser* asker) {
    return asker && config.IsAdministrator(*asker);
}

template <class Fn>
void ForEachVisibleStore(TVODConfig& config, const TVODUser* asker, Fn fn) {
    TVODStores& stores = config.Stores();
    const bool administrator = IsAdministratorAsker(config, asker);
    for (int32_t i = 0; i < stores.Count(); ++i) {
        TVODStore& store = *stores.GetItem(i);
        // Administrators skip the access test. The asker is tested for null before it is
        // dereferenced, so a missing asker sees no stores.
        if (administrator || (asker && store.CanAccess(*asker)))
            fn(store);
    }
}

}  // namespace

void FillStores(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                const TVODUser* asker) {
    ForEachVisibleStore(*session.Config(), asker, [&](TVODStore& store) {
        rows.Begin();
        rows["Name"].SetAsString(store.GetName());
        rows.SetText("Description", store.Description());
        rows.SetText("Attributes", store.Attributes());
        // The two kinds of store fill different columns, and columns of the other kind are left as
        // Begin made them.
        if (store.StoreType() == vodstore::Remote) {
            rows["Type"].SetAsString("Remote");
            rows.SetText("Address", store.Address());
            rows.SetText("Host", store.Host());
            rows["Port"].SetAsInteger(store.Port());
            rows.SetText("Service", store.Service());
            rows.SetText("UserName", store.UserName());
            // Password, Signature and EncryptionPassword are secrets: NULL.
            rows.SetText("RemoteStore", store.RemoteStore());
            rows["Encrypted"].SetAsBoolean(store.Encrypted());
            rows["Compression"].SetAsInteger(store.Compression());
            rows["Timeout"].SetAsInteger(store.Timeout());
            rows["Ping"].SetAsBoolean(store.Ping());
            rows["PingInterval"].SetAsInteger(store.PingInterval());
        } else {
            rows["Type"].SetAsString("Local");
            // The path of a system store is not shown, whoever asks.
            if (!store.IsSystem())
                rows.SetText("Path", store.Path());
        }
        rows["CreateSQL"].SetAsString(store.GetCreateSQL(false, false));
        rows["DropSQL"].SetAsString(store.GetDropSQL(false, false));
        rows.Post();
    });
}

void FillStorePrivileges(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                         const TVODUser* asker) {
    TVODConfig& config = *session.Config();
    // Worked out here as well as in the visibility walk, because AddPrivileges needs it together
    // with the asker for each store.
    const bool administrator = IsAdministratorAsker(config, asker);
    ForEachVisibleStore(config, asker, [&](TVODStore& store) {
        rows.AddPrivileges(store.GetName(), store.Privileges(), asker, administrator);
    });
}

void FillFiles(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*) {
    if (session.FilesStoreName.empty())
        return;
    TStoreOpen store(session, session.OpenStore(session.FilesStoreName, vodlock::Shared, false));
    // The listing has to run before Files is read. The files belong to the store's manager, so the
    // guard above must stay in scope until the last row is posted.
    store->ListFiles("*.*");
    TVODStoreFilesList& files = *store->Files;
    for (int32_t i = 0; i < files.Count(); ++i) {
        const TVODStoreFile& file = files.Items(i);
        rows.Begin();
        rows["Name"].SetAsString(file.Name);
        rows["CreatedOn"].SetAsTimestamp(file.CreatedOn);
        rows["ModifiedOn"].SetAsTimestamp(file.ModifiedOn);
        rows["Size"].SetAsBigInt(file.Size);
        rows.Post();
    }
}

namespace {

// The backup or update files of a store, named without their extension; a
// file whose header does not hold shows only its name and size.
void FillHeaderFiles(TVODLocalSessionManager& session, TVODSystemTableRows& rows,
                     const std::string& storeName, const std::string& extension, bool backups) {
    if (storeName.empty())
        return;
    TStoreOpen store(session, session.OpenStore(storeName, vodlock::Shared, false));
    store->ListFiles("*" + extension);
    TVODStoreFilesList& files = *store->Files;
    const int32_t kind = backups ? TVODStoreFile::KindBackup : TVODStoreFile::KindUpdate;
    for (int32_t i = 0; i < files.Count(); ++i) {
        const TVODStoreFile& file = files.Items(i);
        rows.Begin();
        rows["Name"].SetAsString(RemoveFileExtension(file.Name, ExtensionOfFileName(file.Name)));
        rows["Size"].SetAsBigInt(file.Size);
        if (file.Kind == kind) {
            rows.SetText("Description", file.Description);
            rows["DatabaseName"].SetAsString(file.DatabaseName);
            rows.SetText("DatabasePath", file.DatabasePath);
            rows["CreatedOn"].SetAsTimestamp(file.CreatedOn);
            rows["CreatedBy"].SetAsString(file.CreatedBy);
            rows["CompressionLevel"].SetAsInteger(file.CompressionLevel);
            // Only backup rows set these two columns; the rest of the header columns are common to
            // backups and updates.
            if (backups) {
                rows["IncludesCatalog"].SetAsBoolean(file.IncludesCatalog);
                rows["CatalogVersion"].SetAsDecimal(file.CatalogVersion);
            }
            rows["NumTables"].SetAsInteger(file.TableCount());
            std::string tables;
            // The line break goes between names and not after the last: "A" and "B" give "A\r\nB",
            // and a single name stays as it is.
            for (const std::string& line : file.Tables)
                tables += (tables.empty() ? "" : "\r\n") + line;
            rows.SetText("Tables", tables);
        }
        // Posted outside the test of the kind, so that a file of another kind still gets its row.
        rows.Post();
    }
}

}  // namespace

void FillBackups(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*) {
    FillHeaderFiles(session, rows, session.BackupsStoreName, session.Settings->GetBackupExtension(),
                    true);
}

void FillUpdates(TVODLocalSessionManager& session, TVODSystemTableRows& rows, const TVODUser*) {
    FillHeaderFiles(session, rows, session.UpdatesStoreName, session.Settings->GetUpdateExtension(),
                    false);
}
