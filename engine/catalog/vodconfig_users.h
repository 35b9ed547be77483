#pragma once
// Users log in to sessions and own objects; roles collect privileges that
// users receive by being granted the role. Both are authorizations held by
// the configuration root. A user keeps its login password as an Argon2id
// hash string (never the password, never shown: its CREATE text carries a
// placeholder), the time it last changed, a
// login-disabled flag, its slot in the configuration lock file and the
// roles granted to it.
//
// Stream form of a user (after the lockable form with its attributes):
//   Password             text   "$argon2id$..." hash of the password without
//                               trailing blanks; older files hold the plain
//                               password, hashed at the next full write
//   PasswordLastChanged  int64  version 2.04 and later; ms timestamp, local
//   LoginDisabled        byte
//   LockSlot             int32  1-based slot in the configuration lock file
//   Reserved             int32  kept, copied and streamed as found
//   GrantedRoles         the collection form of its granted roles
//
// Stream form of a granted role (after the unnamed base form):
//   RoleID       int32
//   GrantorName  text
//
// Lock ranges of a user in the configuration lock file: shared and
// exclusive take 4,096 bytes at (LockSlot - 1) x 4096 + 12290; a slot
// outside 1..4096 locks nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_privileges.h"

class TVODRole;
class TVODUserRoles;

// The first version whose user streams hold the password change time.
inline constexpr int64_t kVODPasswordTimeVersion = 20400;
inline constexpr int64_t kVODUserLockBase = 12290;
inline constexpr int64_t kVODLockSlotSize = 4096;
inline constexpr int32_t kVODMaxUsers = 4096;
// Users, jobs and stores each have slots 1 to 4,096 in the lock file.
inline constexpr int32_t kVODMaxLockSlot = 4096;

// The shared and exclusive lock range of a user, job or store slot in the
// area that starts at base: (slot - 1) x 4096 + base, 4,096 bytes. A slot
// outside 1..4096 (one never given) locks nothing, rather than bytes of
// another kind's area.
int64_t SlotLockOffset(int32_t slot, int32_t kind, int64_t base);
int64_t SlotLockLength(int32_t slot, int32_t kind);

class TVODUser : public TVODAuthorization {
public:
    explicit TVODUser(TVODConfigRoot* root);
    ~TVODUser() override;

    std::string GetTypeName() const override { return "user"; }
    void ResetAllReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // False for the System user and a disabled login; otherwise whether
    // password, trailing blanks removed, matches the stored hash (a plain
    // stored password compares case-sensitively, trailing blanks ignored).
    virtual bool IsValidLogin(const std::string& password) const;

    // A blank password raises error 100; one the stored hash does not
    // match is hashed at the configuration's cost and stored with the
    // current local time.
    void SetPassword(const std::string& text);
    // As SetPassword, but the text is kept as it is until the user is first
    // written whole, when its hash is stored (as for a plain password of an
    // older file).
    void SetPasswordUnhashed(const std::string& text);
    void SetLockSlot(int32_t slot);
    void SetLoginDisabled(bool value);
    // Whether a granted role is named like role.
    bool HasRole(const TVODAuthorization& role) const;
    void GrantRole(TVODUser* grantedBy, TVODRole* role);
    void RevokeRole(const TVODAuthorization& role);

    // The stored password hash; only login checks and the configuration
    // file read it.
    const std::string& Password() const { return password_; }
    int64_t PasswordLastChanged() const { return passwordLastChanged_; }
    bool LoginDisabled() const { return loginDisabled_; }
    int32_t LockSlot() const { return lockSlot_; }
    int32_t Reserved() const { return reserved_; }
    TVODUserRoles& GrantedRoles() { return *grantedRoles_; }
    const TVODUserRoles& GrantedRoles() const { return *grantedRoles_; }

protected:
    // The granted roles.
    void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) override;

private:
    // Mutable: a plain password from an older file becomes its hash when
    // the user is first written whole.
    mutable std::string password_;
    int64_t passwordLastChanged_ = 0;
    bool loginDisabled_ = false;
    int32_t lockSlot_ = 0;
    int32_t reserved_ = 4096;
    std::unique_ptr<TVODUserRoles> grantedRoles_;
};

// The configuration's users (at most 4,096); a user may not take a role's
// name.
class TVODUsers : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "user"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODUser>(Root());
    }
    void CheckDuplicate(const TVODConfigObject& item) const override;
    // A new name may be neither another user's nor a role's.
    void CheckRename(const TVODConfigObject& item, const std::string& newName) const override;
    int32_t GetMaxCount() const override { return kVODMaxUsers; }
    void Changed() override;
    std::string GetSystemTableName() const override { return "Users"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODUser* GetItem(int32_t index) const {
        return static_cast<TVODUser*>(TVODConfigObjects::GetItem(index));
    }
};

class TVODRole : public TVODAuthorization {
public:
    using TVODAuthorization::TVODAuthorization;

    std::string GetTypeName() const override { return "role"; }
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;
};

// The configuration's roles; a role may not take a user's name.
class TVODRoles : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "role"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODRole>(Root());
    }
    void CheckDuplicate(const TVODConfigObject& item) const override;
    // A new name may be neither another role's nor a user's.
    void CheckRename(const TVODConfigObject& item, const std::string& newName) const override;
    void Changed() override;
    std::string GetSystemTableName() const override { return "Roles"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODRole* GetItem(int32_t index) const {
        return static_cast<TVODRole*>(TVODConfigObjects::GetItem(index));
    }
};

// One role granted to the user that owns its list; it is named after the
// role, which it refers to by ID.
class TVODUserRole : public TVODConfigObject {
public:
    using TVODConfigObject::TVODConfigObject;

    // The role's name; raises the roles' not-found error when RoleID is
    // no role's.
    std::string GetName() const override;
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "granted role"; }
    void ResetReferences() override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    void RemoveReference(TVODConfigObject& object) override;
    int64_t GetMemorySize() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    TVODRole* GetRole() const;
    void SetRole(TVODRole* role);
    // The grantor; the System user when no user has its name.
    TVODUser* GetGrantor() const { return grantor_.Get(*this); }
    void SetGrantor(TVODUser* user) { grantor_.Set(user, *this); }

    int32_t RoleID() const { return roleID_; }
    const std::string& GrantorName() const { return grantor_.Name(); }

private:
    // The user whose list holds this entry.
    TVODUser* OwningUser() const;

    mutable TVODRole* role_ = nullptr;
    int32_t roleID_ = 0;
    TVODGrantor grantor_;
};

// The roles granted to one user; two entries for one role are duplicates.
class TVODUserRoles : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "granted role"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODUserRole>(Root());
    }
    bool IsDuplicate(const TVODConfigObject& item, const TVODConfigObject& other) const override;
    std::string GetSystemTableName() const override { return "UserRoles"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODUserRole* GetItem(int32_t index) const {
        return static_cast<TVODUserRole*>(TVODConfigObjects::GetItem(index));
    }
};

// The "DESCRIPTION" and "ATTRIBUTES" lines of CREATE texts: each, when its
// text is not empty, CR LF, the keyword, a blank and the quoted text without
// its trailing blanks.
std::string DescriptionAndAttributesSQL(const std::string& description,
                                        const std::string& attributes);
