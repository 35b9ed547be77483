#pragma once
// The engine's security model. Users and roles are authorizations (the
// grantees); a privilege entry records which privilege was granted to which
// authorization by which user. Every privileged object (database
// definitions and stores here, schemas, tables, views and routines in a
// catalog) has an owner and a list of such entries, grants the default
// privileges of a new object, and works out a user's effective privileges
// through the roles the user holds. Renames and drops of users and roles
// reach every object that names them.
//
// Stream form of a privilege entry (after the unnamed base form: ID int32,
// Internal byte, ReadOnly byte):
//   Privilege    int32  number 0..11
//   GranteeName  text   the user or role it is granted to
//   GrantorName  text   the user who granted it
//
// Stream form of a privileged object (after the lockable form, full form
// only; the brief form stops after the lockable part):
//   OwnerName    text   version 2.00 and later
//   OwnerID      int32  instead of the name below version 2.00
//   Privileges   the collection form of its entries

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/vodconfig_lockable.h"

class TVODConfig;
class TVODUser;
namespace vodconfig_privileges {
class TEffectivePrivileges;
}  // namespace vodconfig_privileges

// Privilege numbers; a set of privileges is an int32 whose bit n stands for
// privilege n. All names the GRANT ALL form: grants are stored per privilege
// Select..Execute.
namespace vodpriv {
inline constexpr int32_t Select = 0;
inline constexpr int32_t Insert = 1;
inline constexpr int32_t Update = 2;
inline constexpr int32_t Delete = 3;
inline constexpr int32_t Create = 4;
inline constexpr int32_t Alter = 5;
inline constexpr int32_t Drop = 6;
inline constexpr int32_t Maintain = 7;
inline constexpr int32_t Backup = 8;
inline constexpr int32_t Restore = 9;
inline constexpr int32_t Execute = 10;
inline constexpr int32_t All = 11;
}  // namespace vodpriv

// Names of the built-in authorizations every configuration has.
inline constexpr char kVODSystemUserName[] = "System";
inline constexpr char kVODAdministratorsRoleName[] = "Administrators";
inline constexpr char kVODPublicRoleName[] = "Public";

// The first version whose privileged objects store the owner by name.
inline constexpr int64_t kVODOwnerNameVersion = 20000;

// "Select" .. "All"; empty outside 0..11.
std::string GetPrivilegeName(int32_t number);
// The number whose name equals name ignoring case; -1 when none does.
int32_t FindPrivilegeNumber(std::string_view name);
void SetPrivilegeBit(int32_t& set, int32_t number);
bool TestPrivilegeBit(int32_t set, int32_t number);

// The layout of the grant tables of databases and stores: Name,
// Privilege, GrantedTo and GrantedBy, indexed on Name and GrantedTo.
void DefinePrivilegeTable(TVODSystemTableDefinition& table);

// The configuration root an object belongs to; null when it has none.
TVODConfig* ConfigOf(const TVODConfigObject& object);

// A count of the changes that can alter whom a grant reaches: a user's roles
// granted or revoked, and a configuration's users and roles loaded, rebuilt
// or reset after an update. Effective privileges worked out before the count
// moved are worked out again. One count serves every configuration of the
// process: a change in one makes the others work theirs out again too.
uint32_t AuthorizationChangeCount();
void NoteAuthorizationChange();

// The common base of users and roles. Renaming or dropping one reaches the
// users (their granted roles), roles, database definitions, jobs and
// stores of the configuration, in that order.
class TVODAuthorization : public TVODLockableConfigObject {
public:
    using TVODLockableConfigObject::TVODLockableConfigObject;

    std::string GetTypeName() const override { return "authorization"; }
    bool HasAttributes() const override { return true; }
    void FindDependents() override;
    void NotifyRename(const std::string& newName) override;
    void NotifyDrop() override;
};

// Every user followed by every role, rebuilt by the configuration whenever
// either list changes; it owns nothing and is never streamed.
class TVODAuthorizations : public TVODConfigObjects {
public:
    explicit TVODAuthorizations(TVODConfigRoot* root) : TVODConfigObjects(root, false) {}

    std::string GetTypeName() const override { return "authorization"; }
    std::string GetSystemTableName() const override { return "Authorizations"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

// The grantor of a grant entry (a privilege or a granted role): the user's
// name as stored and the user found by that name, cached until reset. The
// entry that holds it is passed in where its configuration or its modified
// mark is needed.
class TVODGrantor {
public:
    const std::string& Name() const { return name_; }
    // Stores the name without further effect (streams, copies).
    void StoreName(const std::string& name) { name_ = name; }
    void Reset() { user_ = nullptr; }
    // True when object's name is the grantor's (without regard to case).
    bool Names(const TVODConfigObject& object) const;
    // The user of the name; the System user when no user has it.
    TVODUser* Get(const TVODConfigObject& entry) const;
    // Caches user and takes its name, with no modified mark (a new entry).
    void Store(TVODUser* user);
    // Caches user and takes its name, marking entry modified when the name
    // differs without regard to case.
    void Set(TVODUser* user, TVODConfigObject& entry);
    // The name follows a rename of the object it names.
    void Rename(const TVODConfigObject& object, const std::string& newName,
                TVODConfigObject& entry);
    // The grant of a removed grantor falls to the System user; the cached
    // user is dropped in any case.
    void Remove(const TVODConfigObject& object, TVODConfigObject& entry);

private:
    mutable TVODUser* user_ = nullptr;
    std::string name_;
};

// One grant: privilege Privilege to GranteeName, by GrantorName. It is
// named after its privilege; grantee and grantor are looked up by name and
// cached.
class TVODPrivilege : public TVODConfigObject {
public:
    using TVODConfigObject::TVODConfigObject;

    std::string GetName() const override { return GetPrivilegeName(privilege_); }
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "privilege"; }
    // Goes through the list, which marks its owner.
    void SetModified(bool value) override;
    void ResetReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    int64_t GetMemorySize() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;

    void SetPrivilege(int32_t number);
    void SetGrantee(TVODAuthorization* grantee);
    void SetGrantor(TVODUser* grantor) { grantor_.Set(grantor, *this); }
    // Fills a new entry that its list has not yet taken: no modified mark,
    // which the caller sets once for all the entries it adds.
    void StoreGrant(int32_t number, TVODAuthorization* grantee, TVODUser* grantor);
    // The grantee, or null when no user or role has its name.
    TVODAuthorization* GetGrantee() const;
    // GetGrantee, taking previous's grantee when it has the same name.
    TVODAuthorization* GetGranteeAfter(const TVODPrivilege* previous) const;
    // The grantor; the System user when no user has its name.
    TVODUser* GetGrantor() const { return grantor_.Get(*this); }

    int32_t Privilege() const { return privilege_; }
    const std::string& GranteeName() const { return granteeName_; }
    const std::string& GrantorName() const { return grantor_.Name(); }

private:
    // The privileged object whose list holds this entry.
    TVODConfigObject* OwningObject() const;

    int32_t privilege_ = 0;
    mutable TVODAuthorization* grantee_ = nullptr;
    std::string granteeName_;
    TVODGrantor grantor_;
};

// The grant list of one privileged object, which is its parent. Two entries
// are duplicates when they grant the same privilege to the same grantee.
class TVODPrivileges : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "privilege"; }
    bool IsModified() const override;
    // Marks the owner modified, whatever value is given.
    void SetModified(bool value) override;
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODPrivilege>(Root());
    }
    void CheckDuplicate(const TVODConfigObject& item) const override;
    bool IsDuplicate(const TVODConfigObject& item, const TVODConfigObject& other) const override;
    void CheckAllDuplicates() const override;
    TVODPrivilege* GetItem(int32_t index) const {
        return static_cast<TVODPrivilege*>(TVODConfigObjects::GetItem(index));
    }
    // Adds an entry that the caller has just looked for and not found (its
    // grantee and privilege): the list is not searched a second time.
    void AddMissing(TVODPrivilege* entry);

private:
    bool knownMissing_ = false;  // set while AddMissing adds
};

// State bits of a privileged object; never streamed.
namespace vodstate {
inline constexpr uint8_t InTransaction = 1;
inline constexpr uint8_t TransactionStarted = 2;
inline constexpr uint8_t Repairing = 4;
inline constexpr uint8_t Altering = 8;
}  // namespace vodstate

// An object with an owner and its own grants.
class TVODPrivilegedConfigObject : public TVODLockableConfigObject {
public:
    // Owned by System; the grants come from the stream.
    explicit TVODPrivilegedConfigObject(TVODConfigRoot* root);
    // Owned by owner (System when owner is null or unnamed).
    TVODPrivilegedConfigObject(TVODConfigRoot* root, TVODUser* owner);
    ~TVODPrivilegedConfigObject() override;

    // ---- overrides ------------------------------------------------------
    std::string GetTypeName() const override { return "privileged object"; }
    void ResetReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    bool HasAttributes() const override { return true; }

    // ---- new virtual operations -----------------------------------------
    virtual void Initialize() { initialized_ = true; }
    // The privileges GRANT ALL and the public grant cover for this kind;
    // the base grants 0..10 and 0..3.
    virtual void GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo);
    virtual void GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo);
    virtual void SetInTransaction() { stateBits_ |= vodstate::InTransaction; }
    virtual void ClearInTransaction() { stateBits_ &= ~vodstate::InTransaction; }
    virtual void SetTransactionStarted() { stateBits_ |= vodstate::TransactionStarted; }
    virtual void ClearTransactionStarted() { stateBits_ &= ~vodstate::TransactionStarted; }
    virtual void SetRepairing() { stateBits_ |= vodstate::Repairing; }
    virtual void ClearRepairing() { stateBits_ &= ~vodstate::Repairing; }
    virtual void SetAltering() { stateBits_ |= vodstate::Altering; }
    virtual void ClearAltering() { stateBits_ &= ~vodstate::Altering; }

    // ---- grants ---------------------------------------------------------
    void EnsureInitialized();
    // The owning user: by name, or by ID for streams before 2.00; raises
    // the users' not-found error when no user has it.
    TVODUser* GetOwner() const;
    // System's, the administrators' and the owner's grants, then Public's.
    void GrantDefaultPrivileges();
    // GrantDefaultPrivileges for a transient object whose grants are seldom
    // looked at (a query's result table): the grants are made when anything
    // first reads or changes the list, as they would have been made now.
    void DeferDefaultPrivileges();
    void GrantOwnerPrivileges();
    // The position of the entry granting privilege to grantedTo, or -1.
    int32_t FindPrivilege(const TVODAuthorization& grantedTo, int32_t privilege) const;
    void GrantPrivilege(TVODUser* grantedBy, TVODAuthorization* grantedTo, int32_t privilege);
    void RevokePrivilege(const TVODAuthorization& grantedTo, int32_t privilege);
    void RevokeAllPrivileges(const TVODAuthorization& grantedTo);
    void ClearPrivilegeCache();
    // The set of privileges user has here through its own grants and the
    // roles it holds; cached per user ID until the authorizations change.
    int32_t ComputeEffectivePrivileges(const TVODUser& user);
    bool HasPrivilege(const TVODUser& user, int32_t privilege);
    // Select or Execute.
    bool CanAccess(const TVODUser& user);

    void SetOwnerName(const std::string& name);
    void SetNeedsInitialize(bool value) { needsInitialize_ = value; }
    bool NeedsInitialize() const { return needsInitialize_; }
    bool IsInitialized() const { return initialized_; }
    const std::string& OwnerName() const { return ownerName_; }
    int32_t OwnerID() const { return ownerID_; }
    TVODPrivileges& Privileges() {
        EnsureDefaultGrants();
        return *privileges_;
    }
    const TVODPrivileges& Privileges() const {
        EnsureDefaultGrants();
        return *privileges_;
    }
    bool DefaultGrantsDeferred() const { return defaultGrantsDeferred_; }
    uint8_t StateBits() const { return stateBits_; }

    // The handle of the object's run-time manager in its database's
    // registry (tables, views, routines); 0 while it has none. Never
    // streamed.
    int32_t ManagerHandle = 0;

protected:
    // The grants. The flags passed down reach deferred grants, and the
    // entries of a kept stream form, when they are made (the list hands its
    // flags to new entries), so the list is not filled for them.
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override {
        fn(*privileges_);
    }

private:
    struct TGrantBatch;
    void GrantDefaultsOf(TVODConfig& config);
    void EndGrantBatch();
    void EnsureDefaultGrants() const {
        if (grantsStored_)
            const_cast<TVODPrivilegedConfigObject*>(this)->MakeStoredGrants();
        if (defaultGrantsDeferred_)
            const_cast<TVODPrivilegedConfigObject*>(this)->GrantDeferredDefaults();
    }
    void GrantDeferredDefaults();
    // Loading: keeps the stream form of a list loaded into an empty one
    // (storedGrants_) instead of its entries; false when the form does not
    // read whole, for the list's own load to meet the damage.
    bool KeepStoredGrants(TVODMemoryStream& stream);
    // Builds the entries of the kept stream form.
    void MakeStoredGrants();
    // ComputeEffectivePrivileges over the kept stream form.
    void AddStoredGrants(vodconfig_privileges::TEffectivePrivileges& set) const;

    bool needsInitialize_ = false;
    bool initialized_ = false;
    mutable TVODUser* owner_ = nullptr;
    int32_t ownerID_ = 0;
    mutable std::string ownerName_;
    std::unique_ptr<TVODPrivileges> privileges_;
    int32_t cachedUserID_ = 0;
    // AuthorizationChangeCount when the cached set was worked out.
    uint32_t cachedAuthorizationChanges_ = 0;
    bool cacheValid_ = false;
    int32_t effectivePrivileges_ = 0;
    uint8_t stateBits_ = 0;
    // The grants of GrantDefaultPrivileges into an empty list, while it runs.
    TGrantBatch* grantBatch_ = nullptr;
    // DeferDefaultPrivileges left the list empty; the first use fills it.
    bool defaultGrantsDeferred_ = false;
    // A loaded list as it was streamed, while grantsStored_: most objects
    // of a catalog are only ever asked for a user's effective privileges,
    // which the stream form answers; any other use builds the entries. The
    // count of entries, and whether one pass found no duplicate grant
    // (else validating builds the entries, for the list to report it).
    std::string storedGrants_;
    // Of a plain kept form, each grantee once, in storedGrants_ after the
    // stream form (which is storedGrantsSize_ bytes): where the name of its
    // first entry stands, and the privileges its entries grant. The same
    // allocation holds both.
    struct TStoredGrantee {
        uint32_t NameAt;
        uint32_t NameLength;
        uint32_t Granted;
    };
    int32_t storedGrantsSize_ = 0;
    int32_t storedGranteeCount_ = 0;
    int32_t storedGrantCount_ = 0;
    bool grantsStored_ = false;
    bool storedGrantsPlain_ = false;
};

// A collection of privileged objects whose lookups can act for a user:
// what the user may not see is reported as missing.
class TVODPrivilegedConfigObjects : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    // A new item owned by owner (the base: CreateItem).
    virtual std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) {
        return CreateItem();
    }
    // CreateOwnedItem with this collection as parent and its flags.
    virtual std::unique_ptr<TVODConfigObject> NewOwnedItem(TVODUser* owner);
    // The object must exist; with a user and mustExist, one the user cannot
    // access raises the same not-found error.
    virtual TVODPrivilegedConfigObject* FindByIDFor(int32_t id, const TVODUser* user,
                                                    bool mustExist);
    virtual TVODPrivilegedConfigObject* FindByNameFor(const std::string& name, const TVODUser* user,
                                                      bool mustExist);
    virtual TVODPrivilegedConfigObject* FindByStoredNameFor(const std::string& name,
                                                            const TVODUser* user, bool mustExist);

private:
    // The item a name lookup found, initialized; with a user and
    // mustExist, one the user cannot access raises not-found for name.
    TVODPrivilegedConfigObject* FoundByNameFor(TVODConfigObject* found, const std::string& name,
                                               const TVODUser* user, bool mustExist);
};
