// The local database manager: construction, opening and closing, the
// catalog's access, transactions and the lock list.

#include "engine/session/vodlocaldatabasemgr.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocalproceduremgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/session/vodsessionservices.h"
#include "engine/storage/vodfilemgr.h"
#include "platform/rtl/textcase.h"

namespace {

constexpr int32_t kNoTimeLimit = -1;
constexpr char kInTransactionText[] =
    "This operation cannot be performed while the %s %s has an active transaction (%s)";
constexpr char kNoTransactionText[] =
    "This operation cannot be performed without an active transaction on the %s %s (%s)";

// Runs each step whatever the earlier ones did and raises the first
// failure at the end.
class TFirstFailure {
public:
    template <class Fn>
    void Run(Fn fn) {
        try {
            fn();
        } catch (...) {
            if (!failure_)
                failure_ = std::current_exception();
        }
    }
    void Raise() {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;
};

}  // namespace

// ---- construction ---------------------------------------------------------------

TVODLocalDatabaseManager::TVODLocalDatabaseManager(TVODDatabaseContainer* database,
                                                   TVODFileManager* fileManager,
                                                   TVODLocalSessionManager* session,
                                                   bool informationTablesWanted)
    : session_(session),
      database_(database),
      fileManager_(fileManager),
      informationTablesWanted_(informationTablesWanted) {
    const TVODEngineManagerSettings& settings = *session->Settings;
    catalog_ = std::make_unique<TVODCatalog>(session->Config());
    catalog_->SetParent(database);
    catalog_->SetName(database->GetName());
    catalog_->SetSystem(database->IsSystem());
    catalog_->SetTransient(database->IsTransient());
    database->SetCatalog(catalog_.get());
    WatchTemporaryViews();

    lockManager_ = std::make_unique<TVODDatabaseLockManager>(database, this, fileManager);
    lockManager_->SetFileName(settings.GetCatalogName() + settings.GetLockExtension());
    // One slot number per session in every lock file, unless the
    // configuration lives in memory shared by the process's sessions.
    lockManager_->SetSessionSlot(session->GetConfigurationLockSlot());

    catalogManager_ =
        std::make_unique<TVODCatalogManager>(catalog_.get(), this, fileManager, lockManager_.get());
    catalogManager_->InitializeHeader();
    const std::string catalogFile = settings.GetCatalogName() + settings.GetCatalogExtension();
    catalogManager_->SetFileName(catalogFile);
    catalogManager_->SetBackupFileName(catalogFile + settings.GetOldFileSuffix());
    // Every write carries the metadata version of this engine.
    catalogManager_->OnBeforeSave = [this](TVODConfigObject&) {
        catalog_->SetVersion(TVODEngineManager::MetadataVersion);
    };
    // What the Information tables show changes with every load and write.
    catalogManager_->OnAfterLoadOrSave = [this](TVODConfigObject&) {
        ++catalogChanges_;
        MarkInformationTablesUnfilled();
    };
    catalogManager_->OnLogWarning = [this](const std::string& text) {
        session_->LogRestoredFile(vodlogop::OpenDatabase, text);
    };

    tableManagers_ = std::make_unique<TVODTableManagers>(*this);
    viewManagers_ = std::make_unique<TVODViewManagers>(*this);
    routineManagers_ = std::make_unique<TVODRoutineManagers>(*this);
}

TVODLocalDatabaseManager::~TVODLocalDatabaseManager() {
    try {
        Close(true);
    } catch (...) {
        // A destructor cannot report; the files are released all the same.
    }
    routineManagers_.reset();
    viewManagers_.reset();
    tableManagers_.reset();
    catalogManager_.reset();
    lockManager_.reset();
    if (database_->Catalog() == catalog_.get())
        database_->SetCatalog(nullptr);
    catalog_.reset();
}

std::string TVODLocalDatabaseManager::GetName() const {
    return database_->GetName();
}

std::string TVODLocalDatabaseManager::GetDatabaseName() {
    return database_->GetName();
}

bool TVODLocalDatabaseManager::IsInMemory() {
    return database_->InMemory() || fileManager_->IsMemoryBased();
}

TVODEvalSessionServices& TVODLocalDatabaseManager::GetSessionServices() {
    return *session_;
}

// ---- paths and files ----------------------------------------------------------

std::string TVODLocalDatabaseManager::GetDatabasePath() {
    const std::string& path = database_->Path();
    if (fileManager_->IsMemoryBased() || (!path.empty() && path[0] == '/'))
        return path;
    std::string folder = session_->Settings->GetConfigPath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + path;
}

bool TVODLocalDatabaseManager::FolderExists(const std::string& path) {
    return fileManager_->DirectoryExists(path);
}

TVODFileManager* TVODLocalDatabaseManager::GetSchemaFileManager(const std::string& schemaName) {
    if (schemaName.empty() || AnsiSameText(schemaName, "Default"))
        return fileManager_;
    if (AnsiSameText(schemaName, "Information"))
        return &session_->Engine()->ConfigFileManager();
    return nullptr;
}

TVODFileManager* TVODLocalDatabaseManager::GetTemporaryFileManager() {
    if (fileManager_->IsMemoryBased() || database_->IsTransient())
        return nullptr;
    return &session_->TemporaryFileManager();
}

void TVODLocalDatabaseManager::OpenFiles() {
    lockManager_->Open();
    catalogManager_->Open();
    catalog_->SetCatalogLoaded(true);
}

void TVODLocalDatabaseManager::CloseFiles() {
    TFirstFailure failure;
    failure.Run([&] { catalogManager_->Close(); });
    failure.Run([&] { lockManager_->Close(); });
    failure.Raise();
}

// ---- state checks ---------------------------------------------------------------

void TVODLocalDatabaseManager::RequireOpen(const std::string& operation) {
    if (!IsOpen)
        RaiseNotOpen(operation);
}

void TVODLocalDatabaseManager::RequireOpen(const char* pattern, const std::string& name) {
    if (!IsOpen)
        RaiseNotOpen(OperationText(pattern, name));
}

void TVODLocalDatabaseManager::RequireWritable(const std::string& operation) {
    if (database_->IsReadOnly())
        RaiseReadOnly(operation);
}

void TVODLocalDatabaseManager::RequireNoTransaction(const std::string& operation) {
    if (IsInTransaction())
        RaiseInTransaction(operation);
}

void TVODLocalDatabaseManager::RequireTransaction(const std::string& operation) {
    if (!IsInTransaction())
        RaiseNoTransaction(operation);
}

void TVODLocalDatabaseManager::RaiseNotOpen(const std::string& operation) {
    RaiseVODError(voderr::NotOpen, voderr::NotOpenMsg,
                  {database_->GetTypeName(), database_->GetName(), operation});
}

void TVODLocalDatabaseManager::RaiseReadOnly(const std::string& operation) {
    RaiseVODError(403, "The %s %s is read-only and this operation cannot be performed (%s)",
                  {database_->GetTypeName(), database_->GetName(), operation});
}

void TVODLocalDatabaseManager::RaisePathNotFound(const std::string& path) {
    RaiseVODError(401, "The path specified for the %s %s does not exist (%s)",
                  {database_->GetTypeName(), database_->GetName(), path});
}

void TVODLocalDatabaseManager::RaiseTransactionError(const std::string& detail) {
    RaiseVODError(404, "Transaction error: %s", {detail});
}

void TVODLocalDatabaseManager::RaiseInTransaction(const std::string& operation) {
    RaiseTransactionError(ComposeMessage(
        kInTransactionText, {database_->GetTypeName(), database_->GetName(), operation}));
    // RaiseTransactionError never returns, but the compiler cannot know that of a
    // virtual call.
    std::abort();
}

void TVODLocalDatabaseManager::RaiseNoTransaction(const std::string& operation) {
    RaiseTransactionError(ComposeMessage(
        kNoTransactionText, {database_->GetTypeName(), database_->GetName(), operation}));
    std::abort();
}

std::string TVODLocalDatabaseManager::OperationText(const char* pattern) const {
    return ComposeMessage(pattern, {database_->GetName()});
}

std::string TVODLocalDatabaseManager::OperationText(const char* pattern,
                                                    const std::string& name) const {
    return ComposeMessage(pattern, {name});
}

// ---- opening and closing ------------------------------------------------------

void TVODLocalDatabaseManager::LockDatabase(int32_t lockType) {
    if (lockType != 0)
        lockManager_->LockObject(*database_, lockType, kNoTimeLimit);
}

void TVODLocalDatabaseManager::UnlockDatabase(int32_t lockType) {
    if (lockType == vodlock::Shared || lockType == vodlock::Exclusive)
        folderHeld_.clear();
    if (lockType != 0)
        lockManager_->UnlockObject(*database_, lockType);
}

bool TVODLocalDatabaseManager::HoldsDatabaseOpen() const {
    return database_->HoldsLock(vodlock::Shared) || database_->HoldsLock(vodlock::Exclusive);
}

void TVODLocalDatabaseManager::Open(int32_t lockType) {
    const std::string path = GetDatabasePath();
    // Dropping, moving or renaming the database holds it exclusively, so
    // while the session has held it open since an open found its folder,
    // that folder stands: a later open under the same path looks no more.
    // The first open looks once: a folder found may hold a drop marker, one
    // made here cannot.
    const bool folderStands = IsOpen && openCount_ > 0 && !folderHeld_.empty() &&
                              folderHeld_ == path && HoldsDatabaseOpen();
    if (!folderStands) {
        if (FolderExists(path)) {
            if (!IsOpen)
                ResolveDropMarker(path);
        } else if (!fileManager_->CreateDirectory(path)) {
            RaisePathNotFound(path);
        }
    }
    OpenFiles();
    try {
        LockDatabase(lockType);
        try {
            if (!IsOpen) {
                // A writer that died part way through a save left its
                // journal: its files go back to their last commit before
                // anything reads them.
                // Its stamp serves the looks of the tables' opens while the
                // folder stays as it is.
                int32_t busy = 0;
                deadJournalLook_.StampNext = true;
                RecoverJournals(busy, &deadJournalLook_);
                if (!database_->IsReadOnly() && catalog_->IsReadOnly())
                    database_->SetReadOnly(true);
                if (!informationTablesRegistered_ && informationTablesWanted_) {
                    RegisterInformationTables();
                    informationTablesRegistered_ = true;
                }
                TVODDatabaseManager::Open(lockType);
            }
        } catch (...) {
            if (lockType != 0 && database_->HoldsLock(lockType))
                UnlockDatabase(lockType);
            throw;
        }
    } catch (...) {
        if (openCount_ == 0) {
            try {
                CloseFiles();
            } catch (...) {
                // The failure to open is what the caller must see.
            }
        }
        throw;
    }
    ++openCount_;
    ++checksMade_;
    if (HoldsDatabaseOpen())
        folderHeld_ = path;
}

void TVODLocalDatabaseManager::OpenAgain(int32_t lockType) {
    if (!IsOpen || openCount_ == 0) {
        Open(lockType);
        return;
    }
    LockDatabase(lockType);
    ++openCount_;
}

// ---- the rollback journal ------------------------------------------------------------

TVODJournal* TVODLocalDatabaseManager::GetJournal() {
    if (fileManager_->IsMemoryBased() || database_->IsTransient())
        return nullptr;
    const TVODEngineManagerSettings& settings = *session_->Settings;
    const std::string name = EnsureTrailingBackslash(GetDatabasePath()) +
                             settings.GetCatalogName() + "-" +
                             std::to_string(TVODEnvironment::ProcessIdentifier()) + "-" +
                             std::to_string(session_->GetSessionID()) + kJournalExtension;
    // A moved database gets a journal in its new folder once the old one
    // has nothing left to commit.
    if (!journal_ || (journal_->FileName() != name && !journal_->IsActive())) {
        journal_ = std::make_unique<TVODJournal>(*fileManager_, name);
        journal_->SetDeadJournalRecovery([this](const std::string& own) {
            // Each file a transaction records is covered by a lock of this
            // session that every other writer of the file must hold to
            // record it too. When no lock was taken since the last look at
            // the folder, those locks were all held then: no writer has
            // journaled any of the files since, and a dead one's journal
            // was rolled back at that look. The folder is listed again only
            // after a lock was taken.
            const uint64_t locksTaken = lockManager_->GetLocksTaken();
            if (deadJournalsChecked_ && locksTaken == deadJournalsCheckedAt_)
                return;
            int32_t busy = 0;
            RecoverJournalsBesides(own, busy);
            deadJournalsChecked_ = true;
            deadJournalsCheckedAt_ = locksTaken;
        });
    }
    return journal_.get();
}

int32_t TVODLocalDatabaseManager::RecoverJournals(int32_t& busy, TJournalFolderLook* look,
                                                  const TJournalFolderStamp* taken) {
    busy = 0;
    if (fileManager_->IsMemoryBased())
        return 0;
    // Only a journal this session is writing is its own: one not made yet or
    // idle is left to GetJournal, whose name is not formed for every look.
    return RecoverJournalsBesides(
        journal_ && journal_->IsActive() ? journal_->FileName() : std::string(), busy, look, taken);
}

int32_t TVODLocalDatabaseManager::RecoverJournalsBesides(const std::string& own, int32_t& busy,
                                                         TJournalFolderLook* look,
                                                         const TJournalFolderStamp* taken) {
    const int32_t recovered = TVODJournal::RecoverFolder(
        *fileManager_, GetDatabasePath(), own, busy,
        [this](const std::string& record) { ResolveAlteration(record); }, look, taken);
    if (recovered > 0)
        session_->LogMessage(ComposeMessage(
            "The database %s held %s interrupted write(s) of a session that ended; its tables "
            "were rolled back to their last commit",
            {database_->GetName(), std::to_string(recovered)}));
    return recovered;
}

bool TVODLocalDatabaseManager::RecoverInterruptedWrites() {
    // A journal still held is a writer that lives (its commit holds the
    // write lock, so only an exclusive table's save gets here) or another
    // session rolling it back: give it a moment to finish.
    // Answers True once something may have changed: a journal rolled back
    // here or by the session that held it.
    bool any = false;
    for (int attempt = 0; attempt < 250; ++attempt) {
        int32_t busy = 0;
        any = RecoverJournals(busy) > 0 || any;
        if (busy == 0)
            break;
        any = true;
        // No lingering read byte waits with the session: the journal's
        // writer may be waiting to write that table.
        lockManager_->ReleaseLingeringRead();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return any;
}

bool TVODLocalDatabaseManager::RecoverDeadWriters(const TJournalFolderStamp* taken) {
    // A dead writer's journal that matters here was made before the header
    // just read was written, so it is in the folder now: while the folder's
    // stamp shows no entry came or went since a listing that found none,
    // there is none to roll back.
    int32_t busy = 0;
    return RecoverJournals(busy, &deadJournalLook_, taken) > 0;
}

void TVODLocalDatabaseManager::Close(bool force) {
    if (closing_ || !IsOpen)
        return;
    if (openCount_ > 0)
        --openCount_;
    if (freeingHandles_ || (!force && openCount_ > 0))
        return;
    closing_ = true;
    TFirstFailure failure;
    if (IsInTransaction())
        failure.Run([&] { Rollback(); });
    failure.Run([&] { FreeHandles(); });
    failure.Run([&] { routineManagers_->CloseAllManagers(); });
    failure.Run([&] { viewManagers_->CloseAllManagers(); });
    failure.Run([&] { tableManagers_->CloseAllManagers(); });
    failure.Run([&] { TVODDatabaseManager::Close(); });
    failure.Run([&] { DropTemporaryTables(); });
    failure.Run([&] { DropTemporaryViews(); });
    failure.Run([&] {
        if (!lockManager_->IsOpen())
            return;
        if (database_->HoldsLock(vodlock::Exclusive))
            UnlockDatabase(vodlock::Exclusive);
        else if (database_->HoldsLock(vodlock::Shared))
            UnlockDatabase(vodlock::Shared);
    });
    failure.Run([&] { CloseFiles(); });
    folderHeld_.clear();
    openCount_ = 0;
    closing_ = false;
    try {
        failure.Raise();
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::CloseDatabase);
        throw;
    }
}

void TVODLocalDatabaseManager::FreeHandles() {
    if (freeingHandles_)
        return;
    freeingHandles_ = true;
    try {
        Scripts->FreeAll();
        Procedures->FreeAll();
        Statements->FreeAll();
        Cursors->FreeAll();
    } catch (...) {
        freeingHandles_ = false;
        throw;
    }
    freeingHandles_ = false;
}

void TVODLocalDatabaseManager::DeleteDatabaseFiles() {
    Close(true);
    // Every table's files go with the database; each failure is kept until
    // the catalog and lock files are gone too.
    TFirstFailure failure;
    TVODBaseTables& tables = catalog_->DefaultSchema().BaseTables();
    for (int32_t i = tables.Count() - 1; i >= 0; --i) {
        auto& table = *static_cast<TVODBaseTable*>(tables.GetItem(i));
        failure.Run([&] {
            dynamic_cast<TVODTableManager&>(tableManagers_->GetManager(table)).DeleteFiles();
        });
        tableManagers_->RemoveManager(table);
    }
    catalogManager_->DeleteFile();
    lockManager_->DeleteLockFile();
    failure.Raise();
}

// ---- the catalog ----------------------------------------------------------------

void TVODLocalDatabaseManager::RunBeforeFirstCatalogUse() {
    if (!BeforeFirstCatalogUse)
        return;
    std::function<void()> run = std::move(BeforeFirstCatalogUse);
    BeforeFirstCatalogUse = nullptr;
    try {
        run();
    } catch (...) {
        BeforeFirstCatalogUse = std::move(run);
        throw;
    }
}

void TVODLocalDatabaseManager::BeginCatalogRead() {
    RunBeforeFirstCatalogUse();
    catalogManager_->BeginRead();
}

void TVODLocalDatabaseManager::EndCatalogRead() {
    catalogManager_->EndRead();
}

void TVODLocalDatabaseManager::BeginCatalogUpdate() {
    RunBeforeFirstCatalogUse();
    ++catalogChanges_;
    catalogManager_->BeginUpdate();
}

void TVODLocalDatabaseManager::EndCatalogUpdate() {
    ++catalogChanges_;
    try {
        catalogManager_->EndUpdate();
    } catch (...) {
        // Saving clears the modified mark even when the file could not be
        // written: the cancel that follows must read the file again.
        catalog_->SetModified(true);
        throw;
    }
}

void TVODLocalDatabaseManager::CancelCatalogUpdate() {
    ++catalogChanges_;
    catalogManager_->CancelUpdate();
}

void TVODLocalDatabaseManager::RewriteCatalog() {
    ++catalogChanges_;
    catalog_->SetModified(true);
    catalogManager_->InitializeHeader();
    catalogManager_->EndUpdate();
}

void TVODLocalDatabaseManager::CopyCatalogFrom(TVODCatalog& source) {
    ++catalogChanges_;
    catalog_->Assign(source, false);
    catalog_->SetName(database_->GetName());
}

void TVODLocalDatabaseManager::RefreshCatalogIfChanged() {
    RunBeforeFirstCatalogUse();
    catalogManager_->RefreshIfChanged();
}

int64_t TVODLocalDatabaseManager::GetCatalogVersion() {
    try {
        if (IsOpen) {
            BeginCatalogRead();
            const int64_t version = catalog_->GetVersion();
            EndCatalogRead();
            return version;
        }
        const std::string path = GetDatabasePath();
        if (!FolderExists(path) ||
            !fileManager_->FileExists(catalogManager_->GetFileName(), false) ||
            !fileManager_->FileExists(lockManager_->GetFileName(), false))
            return 0;
        OpenFiles();
        int64_t version = 0;
        try {
            version = catalog_->GetVersion();
        } catch (...) {
            CloseFiles();
            throw;
        }
        CloseFiles();
        return version;
    } catch (const std::exception&) {
        // Anything unreadable shows as version 0.
        return 0;
    }
}

void TVODLocalDatabaseManager::ReleaseSchemaObjectManager(TVODConfigObject& object) {
    auto* privileged = dynamic_cast<TVODPrivilegedConfigObject*>(&object);
    if (!privileged)
        return;
    tableManagers_->RemoveManager(*privileged);
    viewManagers_->RemoveManager(*privileged);
    routineManagers_->RemoveManager(*privileged);
}

TVODSchema& TVODLocalDatabaseManager::GetSchema(const std::string& name) {
    if (name.empty())
        return catalog_->DefaultSchema();
    return *catalog_->ResolveSchema(name, true);
}

// ---- transactions -----------------------------------------------------------------

bool TVODLocalDatabaseManager::IsInTransaction() {
    return (database_->StateBits() & vodstate::InTransaction) != 0;
}

void TVODLocalDatabaseManager::PrepareLockList(const std::vector<std::string>& tables) {
    ClearLockList();
    TVODSchema& schema = catalog_->DefaultSchema();
    TVODBaseTables& all = schema.BaseTables();
    if (tables.empty()) {
        for (int32_t i = 0; i < all.Count(); ++i)
            lockList_.push_back(static_cast<TVODBaseTable*>(all.GetItem(i)));
    } else {
        for (const std::string& name : tables)
            lockList_.push_back(
                catalog_->FindBaseTable(schema, name, session_->CurrentUser(), true, false));
    }
    // Every session locks in the same order.
    std::stable_sort(lockList_.begin(), lockList_.end(),
                     [](const TVODBaseTable* a, const TVODBaseTable* b) {
                         return a->LockSlot() < b->LockSlot();
                     });
    lockList_.erase(std::unique(lockList_.begin(), lockList_.end(),
                                [](const TVODBaseTable* a, const TVODBaseTable* b) {
                                    return a->ID() == b->ID();
                                }),
                    lockList_.end());
    // The enlisted tables follow the database object's transaction state
    // and locks.
    catalog_->EnlistedTables.assign(lockList_.begin(), lockList_.end());
}

void TVODLocalDatabaseManager::ClearLockList() {
    lockList_.clear();
    lockListIsDatabase_ = false;
    catalog_->EnlistedTables.clear();
}

void TVODLocalDatabaseManager::WithTablesHeld(const std::vector<std::string>& tables,
                                              const std::function<void()>& body) {
    Open(vodlock::Shared);
    bool locked = false;
    bool reading = false;
    try {
        BeginCatalogRead();
        reading = true;
        PrepareLockList(tables);
        LockTables(vodlock::Transaction, -1);
        locked = true;
        body();
    } catch (...) {
        if (locked)
            Quietly([&] { UnlockTables(vodlock::Transaction); });
        ClearLockList();
        if (reading)
            EndCatalogRead();
        Close(false);
        throw;
    }
    UnlockTables(vodlock::Transaction);
    ClearLockList();
    EndCatalogRead();
    Close(false);
}

void TVODLocalDatabaseManager::LockTables(int32_t lockType, int32_t timeout) {
    // A commit's write locks follow what its transaction took, whatever
    // tables were made or dropped meanwhile: the tables made since a
    // transaction over the whole database began follow the database
    // (TVODLockManager::EnlistIfCovered).
    const bool wholeDatabase = lockType == vodlock::Write
                                   ? lockListIsDatabase_
                                   : static_cast<int32_t>(lockList_.size()) ==
                                         catalog_->DefaultSchema().BaseTables().Count();
    if (wholeDatabase) {
        lockManager_->LockObject(*database_, lockType, timeout);
        lockListIsDatabase_ = true;
        return;
    }
    lockListIsDatabase_ = false;
    size_t locked = 0;
    try {
        for (; locked < lockList_.size(); ++locked)
            lockManager_->LockObject(*lockList_[locked], lockType, timeout);
    } catch (...) {
        while (locked > 0) {
            --locked;
            try {
                lockManager_->UnlockObject(*lockList_[locked], lockType);
            } catch (...) {
                // The lock failure is what the caller must see.
            }
        }
        throw;
    }
}

void TVODLocalDatabaseManager::UnlockTables(int32_t lockType) {
    if (lockListIsDatabase_ || database_->HoldsLock(lockType)) {
        if (database_->HoldsLock(lockType))
            lockManager_->UnlockObject(*database_, lockType);
        return;
    }
    for (auto it = lockList_.rbegin(); it != lockList_.rend(); ++it)
        if ((*it)->HoldsLock(lockType))
            lockManager_->UnlockObject(**it, lockType);
}

void TVODLocalDatabaseManager::StartTransaction(const std::vector<std::string>& tables,
                                                int32_t timeout) {
    const std::string operation = OperationText("START TRANSACTION ON %s");
    try {
        RequireOpen(operation);
        RequireNoTransaction(operation);
        BeginCatalogRead();
        bool locked = false;
        try {
            PrepareLockList(tables);
            LockTables(vodlock::Transaction, timeout);
            locked = true;
            database_->SetInTransaction();
            tableManagers_->StartTransactionAll();
        } catch (...) {
            // Nothing of the transaction may stay: the started table
            // managers roll back, the flag and the locks go.
            if (IsInTransaction()) {
                try {
                    tableManagers_->RollbackTransactionAll();
                } catch (...) {
                    // The start failure is what the caller must see.
                }
                database_->ClearInTransaction();
            }
            if (locked) {
                try {
                    UnlockTables(vodlock::Transaction);
                } catch (...) {
                    // As above.
                }
            }
            ClearLockList();
            EndCatalogRead();
            throw;
        }
        EndCatalogRead();
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::StartTransaction);
        throw;
    }
}

void TVODLocalDatabaseManager::Commit(bool forceFlush, bool keepTransaction) {
    const std::string operation = OperationText("COMMIT ON %s");
    try {
        RequireTransaction(operation);
        LockTables(vodlock::Write, kNoTimeLimit);
        TFirstFailure failure;
        failure.Run([&] { tableManagers_->CommitTransactionAll(); });
        failure.Run([&] { UnlockTables(vodlock::Write); });
        failure.Raise();
        if (!keepTransaction) {
            database_->ClearInTransaction();
            UnlockTables(vodlock::Transaction);
            tableManagers_->CloseIdleManagers();
            ClearLockList();
        }
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::Commit);
        throw;
    }
}

void TVODLocalDatabaseManager::Rollback() {
    const std::string operation = OperationText("ROLLBACK ON %s");
    try {
        RequireTransaction(operation);
        TFirstFailure failure;
        failure.Run([&] { tableManagers_->RollbackTransactionAll(); });
        database_->ClearInTransaction();
        failure.Run([&] { UnlockTables(vodlock::Transaction); });
        failure.Run([&] { tableManagers_->CloseIdleManagers(); });
        ClearLockList();
        failure.Raise();
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::Rollback);
        throw;
    }
}

// ---- statements -------------------------------------------------------------------

TVODStatementManager* TVODLocalDatabaseManager::PrepareStatement(const std::string& sql) {
    return PrepareStatementAt(sql, 0, 0);
}

TVODStatementManager* TVODLocalDatabaseManager::PrepareStatementAt(const std::string& sql,
                                                                   int32_t line, int32_t column) {
    try {
        RequireOpen("PREPARE STATEMENT %s", sql);
        TVODSessionServices* services = session_->Services();
        TVODStatementManager* statement =
            services ? services->PrepareStatement(*this, sql, line, column) : nullptr;
        if (!statement)
            RaiseVODError(voderr::Statement, voderr::StatementMsg,
                          {"0", "0", "PREPARE STATEMENT is not available in this session"});
        return statement;
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::PrepareStatement);
        throw;
    }
}

void TVODLocalDatabaseManager::BeginCarriedReads() {
    // Brackets nest: only the outermost one carries.
    if (carriedDepth_++ > 0)
        return;
    carriedReads_.emplace(*tableManagers_, true);
}

void TVODLocalDatabaseManager::EndCarriedReads() {
    if (carriedDepth_ == 0 || --carriedDepth_ > 0 || !carriedReads_)
        return;
    // Ended whether or not the byte can be given back: a failure is the
    // lock's unlock error, and nothing is carried any more.
    struct TReset {
        std::optional<TVODLingeringReads>& reads;
        ~TReset() { reads.reset(); }
    } reset{carriedReads_};
    carriedReads_->Finish();
}

void TVODLocalDatabaseManager::ExecuteSQL(const std::string& sql) {
    std::unique_ptr<TVODStatementManager> statement(PrepareStatement(sql));
    statement->PreparedInSameCall = true;
    statement->Execute();
}

// ---- not available yet ------------------------------------------------------------

TVODProcedureManager* TVODLocalDatabaseManager::PrepareProcedure(const std::string& name) {
    const std::string operation = OperationText("PREPARE PROCEDURE %s", name);
    try {
        RequireOpen(operation);
        BeginCatalogRead();
        TVODRoutine* procedure = nullptr;
        try {
            procedure =
                static_cast<TVODRoutine*>(catalog_->DefaultSchema().Procedures().FindByNameFor(
                    name, session_->CurrentUser(), true));
        } catch (...) {
            EndCatalogRead();
            throw;
        }
        EndCatalogRead();
        TVODSchemaObjectManager& manager = OpenRoutineManager(std::string(), name);
        try {
            return new TVODLocalProcedureManager(*this, *procedure, manager);
        } catch (...) {
            manager.Close(false, true);
            throw;
        }
    } catch (const std::exception& error) {
        session_->LogError(error, vodlogop::PrepareProcedure);
        throw;
    }
}
