// The security statements of a local session: users, roles, the roles
// granted to users, and the privileges on database definitions and stores.
// Each runs the session's uniform pattern: the checks with the operation
// text, the configuration update, the start message, the work (users that
// may be logged in elsewhere locked exclusively while they change), then
// the written configuration and the completion message, or the failure
// message and the configuration re-read.

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_stores.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/foundation/vodstring.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "platform/rtl/textcase.h"

namespace {

constexpr int32_t kNoTimeLimit = -1;
constexpr char kDroppedVerb[] = "dropped";

}  // namespace

// The answer is worked out from the two names, ignoring case, and no flag is kept. BeginAlterUser,
// EndAlterUser and CancelAlterUser each ask again, so neither name may change between the begin
// and its end, or a lock would be taken and not released, or the reverse.
bool TVODLocalSessionManager::LocksUserForChange(const TVODUser& user) const {
    return !AnsiSameText(user.GetName(), currentUserName_);
}

// Refuses in two steps. Someone with no access to the object at all is told that the name was not
// found, which does not reveal that the object exists. Someone who can access it but lacks this
// one privilege is told about the privilege.
void TVODLocalSessionManager::RequireObjectPrivilege(TVODPrivilegedConfigObject& object,
                                                     int32_t privilege,
                                                     const std::string& operation) {
    RefreshGrantsOf(object);
    if (!currentUser_ || !object.CanAccess(*currentUser_)) {
        // An object whose parent is no such list, or that has no parent, yields null here, and the
        // refusal then falls to the plain privilege error below.
        if (auto* list = dynamic_cast<TVODConfigObjects*>(object.Parent()))
            list->RaiseNameNotFound(object.GetName());
        RaiseInsufficientPrivileges(operation);
    }
    RequirePrivilege(object, privilege, operation);
}

// ---- CREATE USER and CREATE ROLE -------------------------------------------------------

template <class T>
std::unique_ptr<T> TVODLocalSessionManager::BeginCreateAuthorization(const char* pattern,
                                                                     TVODConfigObjects& list,
                                                                     const std::string& name) {
    // The text comes first because each check quotes it when it refuses: for the name ann, the
    // user pattern gives "CREATE USER ann".
    const std::string operation = ComposeMessage(pattern, {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    // The checks stand before this line, so a refusal leaves no update to undo. From here on, each
    // path must reach exactly one EndUpdate or CancelUpdate.
    configManager_->BeginUpdate();
    try {
        // The list makes its own kind of item and hands it back as the base type. The unchecked
        // cast holds only while T matches the list, which the two callers see to. The item is not
        // in the list yet; that waits for the matching end call.
        std::unique_ptr<T> made(static_cast<T*>(list.NewItem().release()));
        made->SetName(name);
        // Only users get a lock slot. The compile-time test also keeps SetLockSlot from being
        // instantiated for roles.
        if constexpr (std::is_same_v<T, TVODUser>)
            made->SetLockSlot(config_->GetFreeUserSlot());
        ReportCreating(vodphase::Started, *made);
        // The update stays open on return, and the caller owns the item until it calls the
        // matching end or cancel.
        return made;
    } catch (...) {
        // Unwinding has already freed the half-made item, so just the update is left to undo.
        configManager_->CancelUpdate();
        throw;
    }
}

std::unique_ptr<TVODUser> TVODLocalSessionManager::BeginCreateUser(const std::string& name) {
    return BeginCreateAuthorization<TVODUser>("CREATE USER %s", config_->Users(), name);
}

// Needs the update that BeginCreateUser left open. On success the pointer comes back empty and the
// list owns the user.
void TVODLocalSessionManager::EndCreateUser(std::unique_ptr<TVODUser>& user) {
    // Added before it is released: if Add throws, the pointer still holds the user and
    // CancelCreateUser can report and free it.
    config_->Users().Add(user.get());
    TVODUser& added = *user.release();
    // Each new user gets the public role, with the session's user as grantor. It happens inside
    // the update, so user and grant are written together.
    added.GrantRole(currentUser_, config_->PublicRole());
    configManager_->EndUpdate();
    // Comes after EndUpdate, so completion is not announced when writing the configuration throws.
    ReportCreating(vodphase::Completed, added);
}

// Accepts an empty pointer, as after a failure in EndCreateUser past the release. There is then no
// failure message, but the update is still cancelled.
void TVODLocalSessionManager::CancelCreateUser(std::unique_ptr<TVODUser>& user) {
    if (user)
        ReportCreating(vodphase::Failed, *user);
    user.reset();
    configManager_->CancelUpdate();
}

std::unique_ptr<TVODRole> TVODLocalSessionManager::BeginCreateRole(const std::string& name) {
    return BeginCreateAuthorization<TVODRole>("CREATE ROLE %s", config_->Roles(), name);
}

// Follows EndCreateUser's order of add, release and end, but a role is not given the public role.
void TVODLocalSessionManager::EndCreateRole(std::unique_ptr<TVODRole>& role) {
    config_->Roles().Add(role.get());
    TVODRole& added = *role.release();
    configManager_->EndUpdate();
    ReportCreating(vodphase::Completed, added);
}

void TVODLocalSessionManager::CancelCreateRole(std::unique_ptr<TVODRole>& role) {
    if (role)
        ReportCreating(vodphase::Failed, *role);
    role.reset();
    configManager_->CancelUpdate();
}

// ---- ALTER USER and ALTER ROLE ---------------------------------------------------------

TVODUser* TVODLocalSessionManager::BeginAlterUser(const std::string& name) {
    // On success this returns with the update open and, for a user other than the session's own,
    // with the exclusive lock requested. EndAlterUser or CancelAlterUser must follow.
    const std::string operation = ComposeMessage("ALTER USER %s", {name});
    RequireLogin(operation);
    // Every user may alter their own user (their password).
    if (!AnsiSameText(name, currentUserName_))
        RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    // Stays null until the name is found, which tells the handler whether there is a user to
    // report on.
    TVODUser* user = nullptr;
    // Records whether this call got the lock. The handler cannot ask LocksUserForChange instead,
    // because CheckNotSystem may throw before any lock was requested.
    bool locked = false;
    try {
        user = static_cast<TVODUser*>(config_->Users().FindByName(name, true));
        ReportAltering(vodphase::Started, *user, std::string());
        // Applies to every session here, whereas dropping and renaming skip this check when
        // IsSystemUser() holds.
        user->CheckNotSystem();
        // A user logged in elsewhere holds its shared lock: it cannot change.
        if (LocksUserForChange(*user))
            locked = lockManager_->LockObject(*user, vodlock::Exclusive, kNoTimeLimit);
    } catch (...) {
        if (user) {
            if (locked)
                lockManager_->UnlockObject(*user, vodlock::Exclusive);
            ReportAltering(vodphase::Failed, *user, std::string());
        }
        configManager_->CancelUpdate();
        throw;
    }
    return user;
}

void TVODLocalSessionManager::EndAlterUser(TVODUser& user) {
    if (LocksUserForChange(user))
        lockManager_->UnlockObject(user, vodlock::Exclusive);
    configManager_->EndUpdate();
    ReportAltering(vodphase::Completed, user, std::string());
}

// Takes null when no user was begun, and then just cancels the update. Otherwise the unlock and
// the message come first, because both need the user object and cancelling re-reads the
// configuration.
void TVODLocalSessionManager::CancelAlterUser(TVODUser* user) {
    if (user) {
        if (LocksUserForChange(*user))
            lockManager_->UnlockObject(*user, vodlock::Exclusive);
        ReportAltering(vodphase::Failed, *user, std::string());
    }
    configManager_->CancelUpdate();
}

TVODRole* TVODLocalSessionManager::BeginAlterRole(const std::string& name) {
    // Unlike a user altering their own entry, altering a role has no exception to the
    // administrator check, and no lock is involved.
    const std::string operation = ComposeMessage("ALTER ROLE %s", {name});
    RequireLogin(operation);
    RequireAdministrator(operation);
    RequireWritableConfiguration(operation);
    configManager_->BeginUpdate();
    TVODRole* role = nullptr;
    try {
        role = static_cast<TVODRole*>(config_->Roles().FindByName(name, true));
        ReportAltering(vodphase::Started, *role, std::string());
        role->CheckNotSystem();
    } catch (...) {
        // With no lock to keep track of, the ordinary cancel serves here too. If the lookup
        // failed, role is still null and no failure message is sent.
        CancelAlterRole(role);
        throw;
    }
    return role;
}

void TVODLocalSessionManager::EndAlterRole(TVODRole& role) {
    configManager_->EndUpdate();
    ReportAltering(vodphase::Completed, role, std::string());
}

void TVODLocalSessionManager::CancelAlterRole(TVODRole* role) {
    if (role)
        ReportAltering(vodphase::Failed, *role, std::string());
    configManager_->CancelUpdate();
}

// ---- DROP and RENAME -------------------------------------------------------------------

void TVODLocalSessionManager::DropAuthorization(const char* pattern, TVODConfigObjects& list,
                                                const std::string& name, bool lockUser) {
    // Declared outside the update so that the removed object outlives it: the completion message
    // still needs its name. It is freed when the function returns.
    std::unique_ptr<TVODConfigObject> removed;
    RunConfigurationUpdate(ComposeMessage(pattern, {name}), true, [&] {
        // The lookup and the start message precede the try block, so an unknown name ends the
        // statement without a start or failure message.
        TVODConfigObject* object = list.FindByName(name, true);
        auto& lockable = static_cast<TVODLockableConfigObject&>(*object);
        ReportDropping(vodphase::Started, *object);
        bool locked = false;
        try {
            if (!IsSystemUser())
                object->CheckNotSystem();
            if (lockUser)
                locked = lockManager_->LockObject(lockable, vodlock::Exclusive, kNoTimeLimit);
            // Grants of the user or role go from every catalog first, so a
            // drop that stops short leaves catalogs that the rerun completes.
            object->PropagateDrop();
            // Runs after the grants are gone, so it judges only the references that remain.
            object->CheckNotReferenced(kDroppedVerb);
            if (locked) {
                // Cleared before the unlock, so that if UnlockObject throws, the handler does not
                // release the same lock twice. The unlock also has to come before the object
                // leaves the list.
                locked = false;
                lockManager_->UnlockObject(lockable, vodlock::Exclusive);
            }
            removed = list.RemoveObject(*object);
        } catch (...) {
            if (locked)
                lockManager_->UnlockObject(lockable, vodlock::Exclusive);
            // Reports and rethrows, leaving it to RunConfigurationUpdate to deal with the open
            // update.
            ReportDropping(vodphase::Failed, *object);
            throw;
        }
    });
    ReportDropping(vodphase::Completed, *removed);
}

void TVODLocalSessionManager::RenameAuthorization(const char* pattern, TVODConfigObjects& list,
                                                  const std::string& name,
                                                  const std::string& newName, bool lockUser) {
    // The list keeps ownership throughout; this pointer just carries the object out to the
    // completion message.
    TVODConfigObject* object = nullptr;
    RunConfigurationUpdate(ComposeMessage(pattern, {name, newName}), true, [&] {
        object = list.FindByName(name, true);
        auto& lockable = static_cast<TVODLockableConfigObject&>(*object);
        ReportRenaming(vodphase::Started, *object);
        bool locked = false;
        try {
            if (!IsSystemUser())
                object->CheckNotSystem();
            // Tests the new name before locking or changing anything, so a refused name leaves the
            // catalogs untouched.
            list.CheckRename(*object, newName);
            if (lockUser)
                locked = lockManager_->LockObject(lockable, vodlock::Exclusive, kNoTimeLimit);
            // Must precede SetName: the object still carries its old name here while the new one
            // is passed in, so both are available.
            object->PropagateRename(newName);
            object->SetName(newName);
            if (locked) {
                locked = false;
                lockManager_->UnlockObject(lockable, vodlock::Exclusive);
            }
        } catch (...) {
            if (locked)
                lockManager_->UnlockObject(lockable, vodlock::Exclusive);
            ReportRenaming(vodphase::Failed, *object);
            throw;
        }
    });
    // The renamed user may be the session's own. If ann became eve and currentUserName_ stayed
    // ann, LocksUserForChange would take eve for someone else and BeginAlterUser would demand an
    // administrator.
    RefreshCurrentUserName();
    ReportRenaming(vodphase::Completed, *object);
}

void TVODLocalSessionManager::DropUser(const std::string& name) {
    DropAuthorization("DROP USER %s", config_->Users(), name, true);
}

void TVODLocalSessionManager::RenameUser(const std::string& name, const std::string& newName) {
    RenameAuthorization("RENAME USER %s TO %s", config_->Users(), name, newName, true);
}

// Roles pass false for the lock, here and in RenameRole, while both user statements pass true.
void TVODLocalSessionManager::DropRole(const std::string& name) {
    DropAuthorization("DROP ROLE %s", config_->Roles(), name, false);
}

void TVODLocalSessionManager::RenameRole(const std::string& name, const std::string& newName) {
    RenameAuthorization("RENAME ROLE %s TO %s", config_->Roles(), name, newName, false);
}

// ---- roles granted to users -----------------------------------------------------------

void TVODLocalSessionManager::ChangeRoleGrant(bool grant, const std::string& userName,
                                              const std::string& roleName) {
    // The statement names the role first, though the parameters start with the user: user ann and
    // role clerks give "GRANT clerks TO ann" or "REVOKE clerks FROM ann".
    const std::string operation =
        ComposeMessage(grant ? "GRANT %s TO %s" : "REVOKE %s FROM %s", {roleName, userName});
    TVODUser* user = nullptr;
    TVODRole* role = nullptr;
    RunConfigurationUpdate(operation, true, [&] {
        user = static_cast<TVODUser*>(config_->Users().FindByName(userName, true));
        // Only the user is tested, so a system role can still be granted or revoked.
        if (!IsSystemUser())
            user->CheckNotSystem();
        role = static_cast<TVODRole*>(config_->Roles().FindByName(roleName, true));
        auto report = [&](int32_t phase) {
            if (grant)
                ReportGrantingRole(phase, *user, *role);
            else
                ReportRevokingRole(phase, *user, *role);
        };
        report(vodphase::Started);
        try {
            if (grant)
                user->GrantRole(currentUser_, role);
            else
                user->RevokeRole(*role);
        } catch (...) {
            report(vodphase::Failed);
            throw;
        }
    });
    // Spelled out again because the report helper lives inside the update's lambda, and completion
    // may be told only after the update has ended.
    if (grant)
        ReportGrantingRole(vodphase::Completed, *user, *role);
    else
        ReportRevokingRole(vodphase::Completed, *user, *role);
}

void TVODLocalSessionManager::GrantRole(const std::string& userName, const std::string& roleName) {
    ChangeRoleGrant(true, userName, roleName);
}

void TVODLocalSessionManager::RevokeRole(const std::string& userName, const std::string& roleName) {
    ChangeRoleGrant(false, userName, roleName);
}

// ---- privileges on databases and stores ----------------------------------------------

void TVODLocalSessionManager::ChangePrivilege(bool grant, const std::string& granteeName,
                                              const std::string& objectName, int32_t objectKind,
                                              int32_t privilege) {
    const std::string privilegeName = GetPrivilegeName(privilege);
    const std::string operation =
        ComposeMessage(grant ? "GRANT %s ON %s TO %s" : "REVOKE %s ON %s FROM %s",
                       {privilegeName, objectName, granteeName});
    // The report helper below captures this pointer by reference, so it may be called only once
    // the lookup has set it.
    TVODPrivilegedConfigObject* object = nullptr;
    auto report = [&](int32_t phase) {
        if (grant)
            ReportGrantingPrivilege(phase, *object, privilegeName);
        else
            ReportRevokingPrivilege(phase, *object, privilegeName);
    };
    RunConfigurationUpdate(operation, true, [&] {
        auto* grantee = static_cast<TVODAuthorization*>(
            config_->Authorizations().FindByName(granteeName, true));
        // Any kind other than kPrivilegeOnStore selects the databases. The casts give both
        // branches one common type, which the conditional expression needs.
        TVODConfigObjects& objects = objectKind == kPrivilegeOnStore
                                         ? static_cast<TVODConfigObjects&>(config_->Stores())
                                         : static_cast<TVODConfigObjects&>(config_->Databases());
        object = static_cast<TVODPrivilegedConfigObject*>(objects.FindByName(objectName, true));
        report(vodphase::Started);
        try {
            // The check is on the database or store, not on the grantee.
            if (!IsSystemUser())
                object->CheckNotSystem();
            ApplyPrivilegeChange(grant, *object, *grantee, privilege, currentUser_);
        } catch (...) {
            report(vodphase::Failed);
            throw;
        }
    });
    report(vodphase::Completed);
}

// Changes the object's grants and nothing else: checks, messages and the update belong to the
// caller. The grantor matters only when granting; a revoke ignores it.
void ApplyPrivilegeChange(bool grant, TVODPrivilegedConfigObject& object,
                          TVODAuthorization& grantee, int32_t privilege, TVODUser* grantor) {
    if (grant) {
        // The value for all privileges has its own call in both directions, so it is never passed
        // on as a single privilege.
        if (privilege == vodpriv::All)
            object.GrantAllPrivileges(grantor, &grantee);
        else
            object.GrantPrivilege(grantor, &grantee, privilege);
    } else {
        if (privilege == vodpriv::All)
            object.RevokeAllPrivileges(grantee);
        else
            object.RevokePrivilege(grantee, privilege);
    }
}

void TVODLocalSessionManager::GrantPrivilege(const std::string& granteeName,
                                             const std::string& objectName, int32_t objectKind,
                                             int32_t privilege) {
    ChangePrivilege(true, granteeName, objectName, objectKind, privilege);
}

void TVODLocalSessionManager::RevokePrivilege(const std::string& granteeName,
                                              const std::string& objectName, int32_t objectKind,
                                              int32_t privilege) {
    ChangePrivilege(false, granteeName, objectName, objectKind, privilege);
}
