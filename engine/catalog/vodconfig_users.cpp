/*
 * Holds the users and roles of a configuration: their stored form, login check, password changes,
 * role grants and the SQL text that recreates or drops them. A user owns a list of granted-role
 * entries; each entry stores a role ID and a grantor name, and finds the role itself on demand in
 * the configuration's role list. Passwords pass through the Argon2id helpers when they are set,
 * checked at login or saved from an older plain form. The user and role lists check names against
 * each other, so both share one name space, and a change in either rebuilds the configuration's
 * authorizations.
 */
#include "engine/catalog/vodconfig_users.h"

#include <sodium.h>

#include <algorithm>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voddatetime.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

constexpr char kBlankPasswordMsg[] = "The user password cannot be blank";
// What CREATE USER shows in place of the password.
constexpr char kPasswordPlaceholder[] = "<Password>";

// Ties the header's cost constants to libsodium's own values, so a difference between the two
// stops the build instead of quietly changing the hashing cost.
static_assert(kVODDefaultPasswordHashOpsLimit == crypto_pwhash_OPSLIMIT_INTERACTIVE);
static_assert(kVODDefaultPasswordHashMemLimit == crypto_pwhash_MEMLIMIT_INTERACTIVE);
static_assert(kVODMinPasswordHashOpsLimit == crypto_pwhash_OPSLIMIT_MIN);
static_assert(kVODMinPasswordHashMemLimit == crypto_pwhash_MEMLIMIT_MIN);

// Stored login passwords are Argon2id strings; any other stored text is a
// plain password from an older file.
constexpr char kPasswordHashPrefix[] = "$argon2id$";

// Only the prefix decides: sizeof counts the terminating zero, so one is taken off and the first
// 10 characters are compared. Text shorter than that, the empty string included, compares unequal
// and counts as no hash.
bool IsPasswordHash(const std::string& stored) {
    return stored.compare(0, sizeof(kPasswordHashPrefix) - 1, kPasswordHashPrefix) == 0;
}

constexpr char kHashFailedMsg[] = "The user password cannot be hashed";

// False when the hashing library cannot start (it then refuses every call).
bool InitializeHashing() {
    // Safe to call again and from several threads.
    static const bool ready = sodium_init() >= 0;
    // sodium_init gives 0 on the first start and 1 when the library is already running, so both
    // count as ready; only a negative result is a failure.
    return ready;
}

// Whether a login password (trailing blanks already removed) matches the
// stored hash.
bool HashMatches(const std::string& stored, const std::string& password) {
    // The salt and the cost are read out of the stored string itself, so hashes made under earlier
    // settings still verify after the configuration's limits change. A library that cannot start
    // makes every password fail to match.
    return InitializeHashing() &&
           crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

// The settings of the user's configuration, or the engine defaults for a
// user that belongs to none.
TVODConfigSettings SettingsOf(const TVODConfigObject& object) {
    TVODConfig* config = ConfigOf(object);
    return config ? config->Settings : TVODConfigSettings();
}

// Hashes with the configured cost, raised to libsodium's minimum where a setting is lower, since
// the library refuses anything below it. A fresh random salt goes into each result, so hashing the
// same password twice gives two different strings; compare with HashMatches, not by text. Raises a
// metadata error instead of returning an empty hash.
std::string HashPassword(const TVODConfigObject& user, const std::string& password) {
    TVODConfigSettings settings = SettingsOf(user);
    uint64_t ops = std::max<uint64_t>(settings.PasswordHashOpsLimit, crypto_pwhash_OPSLIMIT_MIN);
    uint64_t mem = std::max<uint64_t>(settings.PasswordHashMemLimit, crypto_pwhash_MEMLIMIT_MIN);
    char hash[crypto_pwhash_STRBYTES];
    // Fails only when the memory the cost asks for cannot be had.
    if (!InitializeHashing() || crypto_pwhash_str(hash, password.data(), password.size(), ops,
                                                  static_cast<size_t>(mem)) != 0)
        user.RaiseMetadataError(kHashFailedMsg);
    return hash;
}

std::string QuotedName(const std::string& name) {
    return QuoteText(name, '"');
}

}  // namespace

// Builds the tail shared by CREATE USER and CREATE ROLE. The ATTRIBUTES clause brings its own
// leading CR LF, so it can follow a statement with or without a description; attributes made only
// of blanks add nothing.
std::string DescriptionAndAttributesSQL(const std::string& description,
                                        const std::string& attributes) {
    std::string sql = ConfigDescriptionLine(description);
    std::string text = TrimTrailingBlanks(attributes);
    if (!text.empty())
        sql += "\r\nATTRIBUTES " + QuoteText(text, '\'');
    return sql;
}

// ---- users --------------------------------------------------------------

TVODUser::TVODUser(TVODConfigRoot* root)
    : TVODAuthorization(root), grantedRoles_(std::make_unique<TVODUserRoles>(root)) {
    // Entries find their user by going from entry to list to user, so the list must know its
    // parent before any role is granted.
    grantedRoles_->SetParent(this);
}

TVODUser::~TVODUser() = default;

void TVODUser::ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) {
    TVODAuthorization::ForEachOwnedChild(fn);
    fn(*grantedRoles_);
}

void TVODUser::ResetAllReferences() {
    // The granted roles cache the roles they name; a reload may free them.
    TVODAuthorization::ResetAllReferences();
    grantedRoles_->ResetAllReferences();
}

// A user refers to other objects only through its granted roles; an entry that names the object
// registers this user, not itself, as the dependent.
void TVODUser::RegisterIfReferencing(TVODConfigObject& object) {
    grantedRoles_->RegisterIfReferencing(object);
}

void TVODUser::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    grantedRoles_->UpdateReferenceName(object, newName);
}

void TVODUser::RemoveReference(TVODConfigObject& object) {
    grantedRoles_->RemoveReference(object);
}

int64_t TVODUser::GetMemorySize() const {
    // The base class already counts its own fixed part, so only the bytes this class adds are
    // counted, then the password text and the granted roles.
    return TVODAuthorization::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODUser) - sizeof(TVODAuthorization)) +
           TextMemorySize(password_) + grantedRoles_->GetMemorySize();
}

int32_t TVODUser::GetObjectCount() const {
    return TVODAuthorization::GetObjectCount() + grantedRoles_->GetObjectCount();
}

// The lock slot is not copied: the target keeps its own, so two users do not end up on the same
// slot through a copy. The password is copied as stored, hashed or plain.
void TVODUser::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODAuthorization::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODUser*>(&source)) {
        password_ = other->password_;
        passwordLastChanged_ = other->passwordLastChanged_;
        loginDisabled_ = other->loginDisabled_;
        reserved_ = other->reserved_;
        grantedRoles_->Assign(*other->grantedRoles_, copyCompiled);
    }
}

// The order of the fields is the stream format and must match LoadFromStream. The brief form
// writes the password as it stands, without hashing. In the full form the new hash replaces the
// member, so later saves write the same string rather than one with another salt.
void TVODUser::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODAuthorization::SaveToStream(stream, brief);
    // A plain password from an older file is written as its hash, which
    // from then on is the stored text.
    if (!brief && !password_.empty() && !IsPasswordHash(password_))
        password_ = HashPassword(*this, TrimTrailingBlanks(password_));
    stream.WriteString(password_);
    stream.WriteInt64(passwordLastChanged_);
    stream.WriteBoolean(loginDisabled_);
    stream.WriteInteger(lockSlot_);
    stream.WriteInteger(reserved_);
    grantedRoles_->SaveToStream(stream, brief);
}

void TVODUser::LoadFromStream(TVODMemoryStream& stream) {
    TVODAuthorization::LoadFromStream(stream);
    stream.ReadString(password_, false);
    // Older streams lack this field; reading it anyway would shift every field after it. The
    // member then keeps the value it had.
    if (GetVersion() >= kVODPasswordTimeVersion)
        passwordLastChanged_ = stream.ReadInt64();
    loginDisabled_ = stream.ReadBoolean();
    lockSlot_ = stream.ReadInteger();
    reserved_ = stream.ReadInteger();
    grantedRoles_->LoadFromStream(stream);
}

namespace {

// Slots count from 1, so 0 means no slot. A slot outside the range or a lock kind other than
// shared or exclusive gives offset 0 and length 0 in the two functions below, which must agree on
// this test.
bool LocksSlot(int32_t slot, int32_t kind) {
    return slot >= 1 && slot <= kVODMaxLockSlot &&
           (kind == vodlock::Shared || kind == vodlock::Exclusive);
}

}  // namespace

// Slot 1 lies at base and slot 3 at base + 2 * kVODLockSlotSize, so neighbouring slots never
// overlap. The slot is widened to 64 bits before the multiplication.
int64_t SlotLockOffset(int32_t slot, int32_t kind, int64_t base) {
    return LocksSlot(slot, kind) ? (static_cast<int64_t>(slot) - 1) * kVODLockSlotSize + base : 0;
}

int64_t SlotLockLength(int32_t slot, int32_t kind) {
    return LocksSlot(slot, kind) ? kVODLockSlotSize : 0;
}

int64_t TVODUser::GetLockOffset(int32_t kind) const {
    return SlotLockOffset(lockSlot_, kind, kVODUserLockBase);
}

int64_t TVODUser::GetLockLength(int32_t kind) const {
    return SlotLockLength(lockSlot_, kind);
}

std::string TVODUser::GetCreateSQL(bool, bool) const {
    return "CREATE USER " + QuotedName(Name()) + "\r\nPASSWORD " +
           QuoteText(kPasswordPlaceholder, '\'') +
           DescriptionAndAttributesSQL(Description(), Attributes());
}

std::string TVODUser::GetDropSQL(bool, bool) const {
    return "DROP USER " + QuotedName(Name());
}

// The system user is refused whatever the password. It is known by identity within a
// configuration; a user outside one has only its system flag and name to go by. A disabled login
// or an empty stored password is refused too.
bool TVODUser::IsValidLogin(const std::string& password) const {
    TVODConfig* config = ConfigOf(*this);
    bool isSystem = config ? config->SystemUser() == this
                           : IsSystem() && TextEqualCI(Name(), kVODSystemUserName);
    if (isSystem || loginDisabled_ || password_.empty())
        return false;
    if (!IsPasswordHash(password_))
        return TextEqualCS(password, password_);
    // SetPassword and SaveToStream hash the text without trailing blanks, so the given password
    // must be trimmed the same way or it would not match.
    return HashMatches(password_, TrimTrailingBlanks(password));
}

// Setting the password the user already has changes nothing: neither the change time nor the
// modified state moves. Against a stored hash this takes a verification, because a new hash of the
// same password would differ in its salt.
void TVODUser::SetPassword(const std::string& text) {
    if (text.empty())
        RaiseMetadataError(kBlankPasswordMsg);
    // Trailing blanks never count at login, so they are not hashed.
    std::string password = TrimTrailingBlanks(text);
    if (password.empty())
        RaiseMetadataError(kBlankPasswordMsg);
    if (IsPasswordHash(password_) ? HashMatches(password_, password) : text == password_)
        return;
    password_ = HashPassword(*this, password);
    passwordLastChanged_ = GetCurrentTimestampValue(false);
    SetModified(true);
}

// Stores the text as given, blanks included. Unless it already carries the hash prefix, the next
// full SaveToStream replaces it with its hash.
void TVODUser::SetPasswordUnhashed(const std::string& text) {
    if (TrimTrailingBlanks(text).empty())
        RaiseMetadataError(kBlankPasswordMsg);
    if (text == password_)
        return;
    password_ = text;
    passwordLastChanged_ = GetCurrentTimestampValue(false);
    SetModified(true);
}

void TVODUser::SetLockSlot(int32_t slot) {
    if (lockSlot_ == slot)
        return;
    lockSlot_ = slot;
    SetModified(true);
}

void TVODUser::SetLoginDisabled(bool value) {
    if (loginDisabled_ == value)
        return;
    loginDisabled_ = value;
    SetModified(true);
}

bool TVODUser::HasRole(const TVODAuthorization& role) const {
    // The granted roles' lookup by name, comparing each entry's role name
    // in place rather than the copy its GetName makes.
    for (int32_t i = 0; i < grantedRoles_->Count(); ++i) {
        // An entry whose role is not found has a null role and is compared as an empty name.
        const TVODRole* granted = grantedRoles_->GetItem(i)->GetRole();
        if (TextEqualCI(granted ? std::string_view(granted->Name()) : std::string_view(),
                        role.Name()))
            return true;
    }
    return false;
}

// A null role or one already held is ignored, so a second grant leaves the first grantor in place.
// The role is set before Add so that the entry joins the list with its role ID, which is what
// IsDuplicate compares.
void TVODUser::GrantRole(TVODUser* grantedBy, TVODRole* role) {
    if (!role || HasRole(*role))
        return;
    std::unique_ptr<TVODConfigObject> made = grantedRoles_->NewItem();
    auto* entry = static_cast<TVODUserRole*>(made.get());
    entry->SetRole(role);
    entry->SetGrantor(grantedBy);
    grantedRoles_->Add(entry);  // on failure the entry is freed with made
    // Add has succeeded and the list owns the entry; without this release it would be freed twice.
    made.release();
    NoteAuthorizationChange();
}

// Revoking a role the user does not hold is no error; the authorization change is noted either
// way.
void TVODUser::RevokeRole(const TVODAuthorization& role) {
    TVODConfigObject* entry = grantedRoles_->FindByName(role.Name(), false);
    if (entry)
        grantedRoles_->Delete(entry->Position());
    NoteAuthorizationChange();
}

// ---- the users and roles lists ------------------------------------------

void TVODUsers::CheckDuplicate(const TVODConfigObject& item) const {
    TVODConfigObjects::CheckDuplicate(item);
    // A user may not take a role's name; only the roles' own check runs, so
    // the two lists never call each other back.
    if (TVODConfig* config = ConfigOf(*this))
        config->Roles().TVODConfigObjects::CheckDuplicate(item);
}

// The same name rule as for a new user. The qualified call runs the base check of the role list;
// the virtual one would come back here through TVODRoles::CheckRename and never end.
void TVODUsers::CheckRename(const TVODConfigObject& item, const std::string& newName) const {
    TVODConfigObjects::CheckRename(item, newName);
    if (TVODConfig* config = ConfigOf(*this))
        config->Roles().TVODConfigObjects::CheckRename(item, newName);
}

void TVODUsers::Changed() {
    if (TVODConfig* config = ConfigOf(*this))
        config->RebuildAuthorizations();
}

void TVODUsers::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Password", Kind::Name, 40, false, false},
                                {"PasswordLastChanged", Kind::Timestamp, 0, false, false},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Attributes", Kind::Clob, 0, false, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

std::string TVODRole::GetCreateSQL(bool, bool) const {
    return "CREATE ROLE " + QuotedName(Name()) +
           DescriptionAndAttributesSQL(Description(), Attributes());
}

std::string TVODRole::GetDropSQL(bool, bool) const {
    return "DROP ROLE " + QuotedName(Name());
}

void TVODRoles::CheckRename(const TVODConfigObject& item, const std::string& newName) const {
    TVODConfigObjects::CheckRename(item, newName);
    if (TVODConfig* config = ConfigOf(*this))
        config->Users().TVODConfigObjects::CheckRename(item, newName);
}

// Mirror of the check in TVODUsers: a role may not take a user's name, and the qualified call
// again keeps the two lists from calling each other in turn.
void TVODRoles::CheckDuplicate(const TVODConfigObject& item) const {
    TVODConfigObjects::CheckDuplicate(item);
    if (TVODConfig* config = ConfigOf(*this))
        config->Users().TVODConfigObjects::CheckDuplicate(item);
}

void TVODRoles::Changed() {
    if (TVODConfig* config = ConfigOf(*this))
        config->RebuildAuthorizations();
}

void TVODRoles::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Attributes", Kind::Clob, 0, false, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

// ---- granted roles ------------------------------------------------------

TVODUser* TVODUserRole::OwningUser() const {
    // The entry's parent is the granted-roles list and that list's parent is the user. Null while
    // the entry is in no list.
    return Parent() ? dynamic_cast<TVODUser*>(Parent()->Parent()) : nullptr;
}

std::string TVODUserRole::GetName() const {
    TVODRole* role = GetRole();
    return role ? role->Name() : std::string();
}

// Looks the role up by its ID on first use and keeps the pointer until ResetReferences. A failed
// lookup is not remembered, so the next call tries again; without a configuration the result is
// null.
TVODRole* TVODUserRole::GetRole() const {
    if (!role_) {
        if (TVODConfig* config = ConfigOf(*this))
            role_ = static_cast<TVODRole*>(config->Roles().FindByID(roleID_, true));
    }
    return role_;
}

// Marks the entry modified only when the ID changes. A null role drops just the cached pointer:
// the ID stays, and GetRole will look it up again.
void TVODUserRole::SetRole(TVODRole* role) {
    role_ = role;
    if (role && role->ID() != roleID_) {
        roleID_ = role->ID();
        SetModified(true);
    }
}

// Drops only the resolved pointers. The role ID and the grantor's name remain, so both can be
// found again.
void TVODUserRole::ResetReferences() {
    TVODConfigObject::ResetReferences();
    role_ = nullptr;
    grantor_.Reset();
}

void TVODUserRole::RegisterIfReferencing(TVODConfigObject& object) {
    TVODUser* owner = OwningUser();
    if (!owner)
        return;
    // The type is tested along with the ID, since an object of another kind could carry the same
    // number. Roles are matched by ID, grantors by name.
    bool refers = (dynamic_cast<const TVODRole*>(&object) && object.ID() == roleID_) ||
                  (dynamic_cast<const TVODUser*>(&object) && grantor_.Names(object));
    if (refers)
        object.GetDependents().Add(owner);
}

// Only a user's rename matters here: the grantor is stored by name, while the role is stored by ID
// and keeps it under a new name.
void TVODUserRole::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (dynamic_cast<const TVODUser*>(&object))
        grantor_.Rename(object, newName, *this);
}

void TVODUserRole::RemoveReference(TVODConfigObject& object) {
    if (dynamic_cast<const TVODUser*>(&object))
        grantor_.Remove(object, *this);
}

int64_t TVODUserRole::GetMemorySize() const {
    return TVODConfigObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODUserRole) - sizeof(TVODConfigObject)) +
           TextMemorySize(GrantorName());
}

void TVODUserRole::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODUserRole*>(&source)) {
        roleID_ = other->roleID_;
        grantor_.StoreName(other->GrantorName());
        // The source may belong to another configuration, so its pointers are not taken over, and
        // the old ones here no longer fit the new ID and name.
        role_ = nullptr;
        grantor_.Reset();
    }
}

void TVODUserRole::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    stream.WriteInteger(roleID_);
    stream.WriteString(GrantorName());
}

void TVODUserRole::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    roleID_ = stream.ReadInteger();
    std::string grantorName;
    stream.ReadString(grantorName, false);
    grantor_.StoreName(grantorName);
}

std::string TVODUserRole::GetCreateSQL(bool, bool) const {
    TVODUser* user = OwningUser();
    return "GRANT " + QuotedName(GetName()) + " TO " + QuotedName(user ? user->Name() : "");
}

std::string TVODUserRole::GetDropSQL(bool, bool) const {
    TVODUser* user = OwningUser();
    return "REVOKE " + QuotedName(GetName()) + " FROM " + QuotedName(user ? user->Name() : "");
}

// Two entries are duplicates when they grant the same role, whoever granted it, so a user holds a
// role once even if two grantors give it.
bool TVODUserRoles::IsDuplicate(const TVODConfigObject& item, const TVODConfigObject& other) const {
    const auto* a = dynamic_cast<const TVODUserRole*>(&item);
    const auto* b = dynamic_cast<const TVODUserRole*>(&other);
    if (!a || !b)
        return TVODConfigObjects::IsDuplicate(item, other);
    return a->RoleID() == b->RoleID();
}

void TVODUserRoles::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"GrantedTo", Kind::Name, 40, true, true},
                                {"GrantedBy", Kind::Name, 40, true, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}
