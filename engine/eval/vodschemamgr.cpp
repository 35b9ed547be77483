// The schema object manager's open and close cycle, its object locks, and
// the registries that find, open and drop managers.

#include "engine/eval/vodschemamgr.h"

#include <exception>

#include "engine/catalog/vodconfig_privileges.h"
#include "engine/eval/vodcatalogmgr.h"
#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodcommon.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// Runs a clean-up step after a failure; the clean-up's own failure is
// dropped so that the first error is the one that propagates.
template <class Fn>
void CleanUpAfterFailure(Fn step) {
    try {
        step();
    } catch (...) {
        // Intentionally swallowed: the original failure is reported.
    }
}

}  // namespace

// ---- TVODSchemaObjectManager -----------------------------------------------------

TVODSchemaObjectManager::TVODSchemaObjectManager(TVODEvalDatabaseManager& databaseManager,
                                                 TVODPrivilegedConfigObject& catalogObject)
    : databaseManager_(&databaseManager),
      catalogObject_(&catalogObject),
      evaluator_(&databaseManager.GetSessionServices().GetEvaluator()),
      context_(std::make_unique<TVODEvaluatorContext>()) {
    context_->SetDatabase(&databaseManager);
}

TVODSchemaObjectManager::~TVODSchemaObjectManager() {
    // Holds left on a manager that goes (its database closing) release the
    // lock they kept, as closing the open they stand for would have.
    if (LockHoldCount > 0 && !Opened) {
        LockHoldCount = 0;
        CleanUpAfterFailure([this] { ReleaseObjectLock(); });
    }
}

bool TVODSchemaObjectManager::IsKeepOpen() {
    return false;
}

void TVODSchemaObjectManager::ForceClose() {
    KeepOpen = false;
    Close(true, true);
}

void TVODSchemaObjectManager::PrepareOrUndo() {
    try {
        PrepareObject();
        Prepared = true;
    } catch (...) {
        CleanUpAfterFailure([this] { UnprepareObject(); });
        Prepared = false;
        throw;
    }
}

void TVODSchemaObjectManager::OpenFirstTime() {
    KeepOpen = IsKeepOpen();
    try {
        OpenObject();
        Opened = true;
        PrepareOrUndo();
    } catch (...) {
        CleanUpAfterFailure([this] { CloseObject(); });
        Opened = false;
        throw;
    }
}

void TVODSchemaObjectManager::ReuseIdle() {
    if (OpenCount == 0) {
        // A table inside the database transaction already sees the
        // transaction's state; refreshing would discard it.
        if ((catalogObject_->StateBits() & vodstate::InTransaction) == 0)
            RefreshObject();
        KeepOpen = KeepOpen && !catalogObject_->HoldsLock(vodlock::Exclusive);
    }
    if (!Prepared)
        PrepareOrUndo();
}

void TVODSchemaObjectManager::Open(bool withDependencies, TVODDependencyUse use) {
    if (!Opening) {
        TVODFlagScope opening(Opening);
        if (!Opened)
            OpenFirstTime();
        else
            ReuseIdle();
        if (withDependencies) {
            if (use == TVODDependencyUse::LockOnly) {
                LockDependencies();
                ++DependencyLockCount;
            } else {
                OpenDependencies();
                ++DependencyCount;
            }
        }
    }
    if (Opened)
        ++OpenCount;
}

void TVODSchemaObjectManager::ReleaseObjectLock() {
    if (catalogObject_->HoldsLock(vodlock::Exclusive))
        UnlockObject(vodlock::Exclusive);
    else
        UnlockObject(vodlock::Shared);
}

void TVODSchemaObjectManager::CloseAndUnlock() {
    std::exception_ptr failure;
    try {
        CloseObject();
    } catch (...) {
        failure = std::current_exception();
    }
    // Holds keep the lock past the close; a manager being removed keeps
    // nothing.
    if (LockHoldCount == 0 || Removing) {
        LockHoldCount = 0;
        OpenedForHolds = false;
        try {
            ReleaseObjectLock();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    OpenCount = 0;
    Opened = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TVODSchemaObjectManager::CloseDependencyLevel(TVODDependencyUse use) {
    // Opens and closes of one use pair up; a close that finds none of its
    // use left (a forced close took it) gives back one of the other.
    const bool lockLevel =
        use == TVODDependencyUse::LockOnly ? DependencyLockCount > 0 : DependencyCount == 0;
    if (lockLevel && DependencyLockCount > 0) {
        --DependencyLockCount;
        UnlockDependencies();
    } else if (DependencyCount > 0) {
        --DependencyCount;
        CloseDependencies();
    }
}

void TVODSchemaObjectManager::Close(bool force, bool withDependencies, TVODDependencyUse use) {
    if (!Opened)
        return;
    if (OpenCount > 0)
        --OpenCount;
    if (Closing)
        return;
    TVODFlagScope closing(Closing);
    std::exception_ptr failure;
    try {
        if (withDependencies)
            CloseDependencyLevel(use);
    } catch (...) {
        failure = std::current_exception();
    }
    // The later stages run even when the dependencies failed to close, so
    // the object itself never stays half closed.
    if (force || OpenCount == 0) {
        try {
            UnprepareObject();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        Prepared = false;
    }
    if (force || (OpenCount == 0 && !KeepOpen)) {
        try {
            CloseAndUnlock();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool TVODSchemaObjectManager::LockObject(int32_t lockType) {
    if (lockType == 0)
        return false;
    // The session's own idle shared lock would block its exclusive request;
    // a lock a hold keeps is in use.
    if (lockType == vodlock::Exclusive && KeepOpen && OpenCount == 0 && LockHoldCount == 0 &&
        catalogObject_->HoldsLock(vodlock::Shared))
        UnlockObject(vodlock::Shared);
    return databaseManager_->GetLockManager().LockObject(*catalogObject_, lockType, -1);
}

void TVODSchemaObjectManager::HoldLock(int32_t lockType) {
    LockObject(lockType);
    ++LockHoldCount;
}

void TVODSchemaObjectManager::ReleaseHold() {
    if (LockHoldCount == 0)
        return;
    if (--LockHoldCount > 0)
        return;
    if (OpenedForHolds) {
        OpenedForHolds = false;
        Close(false, false);
    }
    if (!Opened)
        ReleaseObjectLock();
}

void TVODSchemaObjectManager::OpenForHolds() {
    if (OpenedForHolds || LockHoldCount == 0)
        return;
    Open(false);
    OpenedForHolds = true;
}

void TVODSchemaObjectManager::UnlockObject(int32_t lockType) {
    // A lock not held has nothing to release, which the held bits tell
    // without asking the lock manager (most reads hold no read lock of their
    // own). A transaction lock is counted per use, and always goes there.
    if (lockType == 0 || (lockType != vodlock::Transaction && !catalogObject_->HoldsLock(lockType)))
        return;
    databaseManager_->GetLockManager().UnlockObject(*catalogObject_, lockType);
}

void TVODSchemaObjectManager::UnlockObjectLingering(int32_t lockType) {
    if (lockType == 0)
        return;
    databaseManager_->GetLockManager().UnlockObjectLingering(*catalogObject_, lockType);
}

void TVODSchemaObjectManager::ReleaseReadLock() {
    // Most reads hold no read lock of their own to release (a private or
    // read-only table, a lock already lingering or held exclusively): both
    // ways of releasing then do nothing, which one test of the held bits
    // tells without asking the lock manager.
    if (!catalogObject_->HoldsLock(vodlock::Read))
        return;
    if (databaseManager_->GetTableManagers().LingeringReads())
        UnlockObjectLingering(vodlock::Read);
    else
        UnlockObject(vodlock::Read);
}

void TVODSchemaObjectManager::CheckPrivilege(int32_t privilege, const std::string& operation) {
    Session().RequirePrivilege(*catalogObject_, privilege, operation);
}

// ---- TVODSchemaObjectManagers ----------------------------------------------------

TVODSchemaObjectManagers::TVODSchemaObjectManagers(TVODEvalDatabaseManager& databaseManager,
                                                   int32_t capacity)
    : databaseManager_(&databaseManager),
      managers_(std::make_unique<TVODHandleObjects>(capacity, false)) {}

TVODSchemaObjectManagers::~TVODSchemaObjectManagers() {
    Clear();
}

TVODSchemaObjectManager* TVODSchemaObjectManagers::FindByHandle(int32_t handle) const {
    if (handle == 0 || !managers_->IsValidHandle(handle))
        return nullptr;
    return static_cast<TVODSchemaObjectManager*>(managers_->FindObject(handle));
}

TVODSchemaObjectManager* TVODSchemaObjectManagers::FindManager(
    const TVODPrivilegedConfigObject& object) const {
    const int32_t handle = object.ManagerHandle;
    if (handle == 0 || !managers_->IsValidHandle(handle))
        return nullptr;
    auto* manager = static_cast<TVODSchemaObjectManager*>(managers_->FindObject(handle));
    // A handle left behind by another registry never finds a stranger.
    if (manager == nullptr || &manager->CatalogObject() != &object)
        return nullptr;
    return manager;
}

TVODSchemaObjectManager& TVODSchemaObjectManagers::GetManager(TVODPrivilegedConfigObject& object) {
    if (TVODSchemaObjectManager* manager = FindManager(object))
        return *manager;
    std::unique_ptr<TVODSchemaObjectManager> created = CreateManager(*databaseManager_, object);
    TVODSchemaObjectManager* manager = created.get();
    managers_->Add(manager, false);
    created.release();  // the handle table owns it now
    object.ManagerHandle = manager->Handle;
    return *manager;
}

TVODSchemaObjectManager& TVODSchemaObjectManagers::OpenManager(TVODPrivilegedConfigObject& object,
                                                               int32_t lockType,
                                                               TVODDependencyUse use) {
    TVODSchemaObjectManager& manager = GetManager(object);
    try {
        if (manager.Opening) {
            manager.Open(true, use);
        } else {
            const bool locked = manager.LockObject(lockType);
            try {
                manager.Open(true, use);
            } catch (...) {
                // Only a lock taken here is given back: a lock an earlier
                // open holds stays with it.
                if (locked)
                    CleanUpAfterFailure([&] { manager.UnlockObject(lockType); });
                throw;
            }
        }
    } catch (...) {
        // A manager whose lock holds keep the lock stays for them.
        if (manager.OpenCount == 0 && manager.LockHoldCount == 0)
            CleanUpAfterFailure([&] { RemoveManager(object); });
        throw;
    }
    return manager;
}

void TVODSchemaObjectManagers::RemoveManager(TVODPrivilegedConfigObject& object) {
    // A handle this registry did not give out is another registry's (every
    // database manager of the session is asked in turn): it stays, so that
    // the registry holding the manager still finds and frees it.
    TVODSchemaObjectManager* found = FindManager(object);
    if (found == nullptr)
        return;
    object.ManagerHandle = 0;
    managers_->Remove(found, false);
    std::unique_ptr<TVODSchemaObjectManager> manager(found);
    manager->Removing = true;
    manager->ForceClose();
}

void TVODSchemaObjectManagers::CloseManagers(bool idleOnly) {
    // Every manager gets its close; the first failure is raised afterwards.
    std::exception_ptr failure;
    int32_t handle = 0;
    TVODSchemaObjectManager* manager = nullptr;
    while (NextManager(handle, manager)) {
        if (idleOnly && manager->OpenCount != 0)
            continue;
        if (!idleOnly)
            manager->KeepOpen = false;
        try {
            manager->Close(false, true);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TVODSchemaObjectManagers::CloseIdleManagers() {
    CloseManagers(true);
}

void TVODSchemaObjectManagers::CloseAllManagers() {
    CloseManagers(false);
}

bool TVODSchemaObjectManagers::NextManager(int32_t& handle,
                                           TVODSchemaObjectManager*& manager) const {
    TVODHandleObject* object = nullptr;
    if (!managers_->FindNextObject(handle, object)) {
        manager = nullptr;
        return false;
    }
    manager = static_cast<TVODSchemaObjectManager*>(object);
    return true;
}

void TVODSchemaObjectManagers::Clear() {
    // The catalog objects outlive the registry (the database frees its
    // registries before its catalog), so their handles are reset here.
    int32_t handle = 0;
    TVODSchemaObjectManager* manager = nullptr;
    while (NextManager(handle, manager))
        manager->CatalogObject().ManagerHandle = 0;
    managers_->FreeAll();
}

int32_t TVODSchemaObjectManagers::Count() const {
    int32_t count = 0;
    int32_t handle = 0;
    TVODSchemaObjectManager* manager = nullptr;
    while (NextManager(handle, manager))
        ++count;
    return count;
}

// ---- TVODLingeringReads ----------------------------------------------------------

TVODLingeringReads::TVODLingeringReads(TVODTableManagers& tables, bool on)
    : tables_(on ? &tables : nullptr) {
    if (tables_)
        ++tables_->lingeringReads_;
}

TVODLingeringReads::~TVODLingeringReads() {
    CleanUpAfterFailure([this] { Finish(); });
}

void TVODLingeringReads::Finish() {
    if (!tables_)
        return;
    TVODTableManagers& tables = *tables_;
    tables_ = nullptr;
    if (--tables.lingeringReads_ == 0)
        tables.DatabaseManager().GetLockManager().ReleaseLingeringRead();
}
