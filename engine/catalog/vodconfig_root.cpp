/*
 * Builds and tears down the root of the engine configuration and moves its stored state to and
 * from a stream. Construction creates the collections, parents them to the root and adds the
 * built-in objects, which the root also keeps as plain pointers into those collections.
 * LoadFromStream and SaveToStream walk the stored collections in one shared order, and the version
 * comes first because it decides which collections follow. Changes are tracked in modified_, which
 * handing out an ID sets and a finished load or save clears. The notifiers pass events to the
 * owner through hooks that may be unset.
 */
#include "engine/catalog/vodconfig_root.h"

#include "engine/foundation/vodmath.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodenginemgr.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// The two ranges touch but do not overlap: a transaction takes byte 4096 alone and access takes
// 4097 through 8192 (4097 + 4096 - 1). Widening access by one byte would reach 8193, which belongs
// to the log.
constexpr int64_t kTransactionOffset = 4096;
constexpr int64_t kTransactionLength = 1;
constexpr int64_t kAccessOffset = 4097;
constexpr int64_t kAccessLength = 4096;

}  // namespace

// The two cost limits have no initializer in the class, so they would be indeterminate if this
// constructor did not set them.
TVODConfigSettings::TVODConfigSettings()
    : DefaultSignature(kVODDefaultSignature),
      DefaultEncryptionPassword(kVODDefaultEncryptionPassword),
      DefaultAdministratorPassword(kVODDefaultAdministratorPassword),
      PasswordHashOpsLimit(kVODDefaultPasswordHashOpsLimit),
      PasswordHashMemLimit(kVODDefaultPasswordHashMemLimit) {}

// Settings is copied in the initializer list because the body ends in CreateBuiltInObjects, which
// reads the administrator password from it.
TVODConfig::TVODConfig(const TVODConfigSettings& settings)
    : TVODLockableConfigObject(nullptr), Settings(settings) {
    // The root itself takes ID 1. With lastID_ starting at 2, the first call of NextID answers 3.
    StoreID(1);
    auto adopt = [this](TVODConfigObject& list) { list.SetParent(this); };
    dataTypes_ = std::make_unique<TVODDataTypes>(this);
    collations_ = std::make_unique<TVODCollations>(this);
    modules_ = std::make_unique<TVODModules>(this);
    textFilters_ = std::make_unique<TVODTextFilters>(this);
    wordGenerators_ = std::make_unique<TVODWordGenerators>(this);
    migrators_ = std::make_unique<TVODMigrators>(this);
    authorizations_ = std::make_unique<TVODAuthorizations>(this);
    users_ = std::make_unique<TVODUsers>(this);
    roles_ = std::make_unique<TVODRoles>(this);
    databases_ = std::make_unique<TVODDatabaseContainers>(this);
    jobs_ = std::make_unique<TVODJobs>(this);
    stores_ = std::make_unique<TVODStores>(this);
    for (TVODConfigObject* list : std::initializer_list<TVODConfigObject*>{
             dataTypes_.get(), collations_.get(), modules_.get(), textFilters_.get(),
             wordGenerators_.get(), migrators_.get(), authorizations_.get(), users_.get(),
             roles_.get(), databases_.get(), jobs_.get(), stores_.get()})
        adopt(*list);
    // Must stay last: it adds to the word generators, users, roles and databases, so those
    // collections have to exist and have their parent by now.
    CreateBuiltInObjects();
}

// Releases the collections in the reverse of the order the constructor made them. Doing it in the
// body means the root is still a whole TVODConfig meanwhile, so a virtual call such as
// ObjectRemoved still lands here and finds the hooks alive.
TVODConfig::~TVODConfig() {
    stores_.reset();
    jobs_.reset();
    databases_.reset();
    roles_.reset();
    users_.reset();
    authorizations_.reset();
    migrators_.reset();
    wordGenerators_.reset();
    textFilters_.reset();
    modules_.reset();
    collations_.reset();
    dataTypes_.reset();
}

// The unique_ptr holds the new user until Add has returned, so an exception on the way frees it.
// After release the pointer answered is not the caller's to delete.
TVODUser* TVODConfig::AddBuiltInUser(const char* name, const char* description, bool system) {
    std::unique_ptr<TVODConfigObject> made = users_->NewItem();
    auto* user = static_cast<TVODUser*>(made.get());
    user->SetName(name);
    user->SetDescription(description);
    if (system)
        user->SetSystem(true);
    else
        // Hashed when the configuration is first written: a root that is
        // made only to load its file pays for no hash.
        user->SetPasswordUnhashed(Settings.DefaultAdministratorPassword);
    // Asked before Add, so the search covers just the users already listed. The System user finds
    // an empty list and gets slot 1; Administrator then gets slot 2.
    user->SetLockSlot(GetFreeUserSlot());
    users_->Add(user);
    made.release();
    return user;
}

TVODRole* TVODConfig::AddBuiltInRole(const char* name, const char* description) {
    std::unique_ptr<TVODConfigObject> made = roles_->NewItem();
    auto* role = static_cast<TVODRole*>(made.get());
    role->SetName(name);
    role->SetDescription(description);
    role->SetSystem(true);
    roles_->Add(role);
    made.release();
    return role;
}

// Needs systemUser_ to be set already, since the new database is made with it as the owner.
TVODDatabaseContainer* TVODConfig::AddBuiltInDatabase(const char* name, const char* description) {
    std::unique_ptr<TVODConfigObject> made = databases_->NewOwnedItem(systemUser_);
    auto* database = static_cast<TVODDatabaseContainer*>(made.get());
    database->SetName(name);
    database->SetDescription(description);
    database->SetSystem(true);
    database->SetSessionPrivate(true);
    databases_->Add(database);
    made.release();
    // The database belongs to the list by now, so an exception from the grants no longer deletes
    // it through the unique_ptr.
    database->GrantDefaultPrivileges();
    return database;
}

void TVODConfig::CreateBuiltInObjects() {
    // The order fixes the IDs every configuration gives its built-ins.
    std::unique_ptr<TVODConfigObject> made = wordGenerators_->NewItem();
    defaultWordGenerator_ = static_cast<TVODWordGenerator*>(made.get());
    defaultWordGenerator_->SetName("Default");
    defaultWordGenerator_->SetDescription("Default Word Generator");
    defaultWordGenerator_->SetSystem(true);
    wordGenerators_->Add(defaultWordGenerator_);
    made.release();

    // The System user has to come before the rest: the grants and the built-in databases below are
    // made with it.
    systemUser_ = AddBuiltInUser(kVODSystemUserName, "System User", true);
    administratorsRole_ = AddBuiltInRole(kVODAdministratorsRoleName, "Administrators Role");
    publicRole_ = AddBuiltInRole(kVODPublicRoleName, "Public Role");
    administratorUser_ = AddBuiltInUser("Administrator", "Administrator User", false);
    // This role is what makes IsAdministrator answer true for Administrator; the System user is
    // recognised by its address instead.
    administratorUser_->GrantRole(systemUser_, administratorsRole_);

    configurationDatabase_ = AddBuiltInDatabase("Configuration", "Configuration Database");
    configurationDatabase_->SetReadOnly(true);
    configurationDatabase_->GrantPrivilege(systemUser_, publicRole_, vodpriv::Select);

    cursorCacheDatabase_ = AddBuiltInDatabase("__Cursor__Cache", "Cached Cursors Database");
    cursorCacheDatabase_->GrantAllPrivileges(systemUser_, publicRole_);
}

// ---- overrides ----------------------------------------------------------

int64_t TVODConfig::GetMemorySize() const {
    // The base class answers for its own part, so just the difference of the two sizes is added.
    // The collections are held by pointer, which sizeof does not follow, hence the loop.
    int64_t size = TVODLockableConfigObject::GetMemorySize() +
                   static_cast<int64_t>(sizeof(TVODConfig) - sizeof(TVODLockableConfigObject)) +
                   TextMemorySize(ConfigPath);
    for (const TVODConfigObject* list : std::initializer_list<const TVODConfigObject*>{
             users_.get(), roles_.get(), dataTypes_.get(), collations_.get(), modules_.get(),
             textFilters_.get(), wordGenerators_.get(), migrators_.get(), authorizations_.get(),
             databases_.get(), jobs_.get(), stores_.get()})
        size += list->GetMemorySize();
    return size;
}

int32_t TVODConfig::GetObjectCount() const {
    int32_t count = TVODLockableConfigObject::GetObjectCount();
    for (const TVODConfigObject* list : std::initializer_list<const TVODConfigObject*>{
             users_.get(), roles_.get(), dataTypes_.get(), collations_.get(), modules_.get(),
             textFilters_.get(), wordGenerators_.get(), migrators_.get(), authorizations_.get(),
             databases_.get(), jobs_.get(), stores_.get()})
        count += list->GetObjectCount();
    return count;
}

// The data types, collations, migrators and authorizations are not visited.
void TVODConfig::ResetAllReferences() {
    NoteAuthorizationChange();
    TVODLockableConfigObject::ResetAllReferences();
    for (TVODConfigObject* list : std::initializer_list<TVODConfigObject*>{
             textFilters_.get(), wordGenerators_.get(), users_.get(), roles_.get(),
             databases_.get(), jobs_.get(), stores_.get(), modules_.get()})
        list->ResetAllReferences();
}

// A source that is not a TVODConfig contributes its base class part alone.
void TVODConfig::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODLockableConfigObject::Assign(source, copyCompiled);
    // Only the version and the ID counter are copied: the collections stay
    // each root's own.
    if (const auto* other = dynamic_cast<const TVODConfig*>(&source)) {
        version_ = other->version_;
        lastID_ = other->lastID_;
    }
}

// No tags or lengths are written between the collections here, so the order must match
// LoadFromStream exactly. A new collection needs its place in both and a version test on the
// reading side.
void TVODConfig::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    // What is in memory is complete whatever version it was loaded from, so
    // it is saved in the current version's form, nested objects included:
    // what is saved always reads back, stamped by the owner's hook or not.
    version_ = kVODConfigMetadataVersion;
    stream.WriteCurrency(version_);
    stream.WriteInteger(lastID_);
    textFilters_->SaveToStream(stream, brief);
    wordGenerators_->SaveToStream(stream, brief);
    migrators_->SaveToStream(stream, brief);
    users_->SaveToStream(stream, brief);
    roles_->SaveToStream(stream, brief);
    databases_->SaveToStream(stream, brief);
    jobs_->SaveToStream(stream, brief);
    stores_->SaveToStream(stream, brief);
    modules_->SaveToStream(stream, brief);
    // Cleared last, so an exception part way leaves the configuration marked as unsaved.
    modified_ = false;
}

void TVODConfig::LoadFromStream(TVODMemoryStream& stream) {
    int64_t version = stream.ReadCurrency();
    // Checked on a local copy, so a version refused by an exception leaves version_ and the
    // collections untouched.
    CheckVersion(version);
    // Must be set before the collections load, because their items ask the root for the version to
    // choose a layout.
    version_ = version;
    lastID_ = stream.ReadInteger();
    textFilters_->LoadFromStream(stream);
    wordGenerators_->LoadFromStream(stream);
    // This test is strict while the two below include their own version. A stream at 10200
    // therefore has no migrators, stores or modules; one at 20000 has migrators and stores but no
    // modules; one at 20500 has all three. Skipping a collection that is present would make the
    // next one read the wrong bytes.
    if (version_ > kVODMigratorsVersion)
        migrators_->LoadFromStream(stream);
    users_->LoadFromStream(stream);
    roles_->LoadFromStream(stream);
    databases_->LoadFromStream(stream);
    jobs_->LoadFromStream(stream);
    if (version_ >= kVODStoresVersion)
        stores_->LoadFromStream(stream);
    if (version_ >= kVODModulesVersion)
        modules_->LoadFromStream(stream);
    SetLoaded(true);
    // Comes after the collections because any ID drawn from NextID during the load marks the
    // configuration modified.
    modified_ = false;
    NoteAuthorizationChange();
}

void TVODConfig::Validate() {
    TVODLockableConfigObject::Validate();
    users_->Validate();
    roles_->Validate();
    databases_->Validate();
    jobs_->Validate();
    stores_->Validate();
    modules_->Validate();
}

// Read and write share one range so that they can conflict with each other, while a transaction
// locks a separate byte and does not collide with them. Any other kind gets offset 0, paired with
// length 0 from GetLockLength.
int64_t TVODConfig::GetLockOffset(int32_t kind) const {
    if (kind == vodlock::Transaction)
        return kTransactionOffset;
    if (kind == vodlock::Read || kind == vodlock::Write)
        return kAccessOffset;
    return 0;
}

int64_t TVODConfig::GetLockLength(int32_t kind) const {
    if (kind == vodlock::Transaction)
        return kTransactionLength;
    if (kind == vodlock::Read || kind == vodlock::Write)
        return kAccessLength;
    return 0;
}

// ---- operations ---------------------------------------------------------

int32_t TVODConfig::NextID() {
    // The counter is part of the stored state. If the change went unsaved, the same IDs would be
    // handed out again after the next load.
    modified_ = true;
    return StepCounter(lastID_, 1);
}

void TVODConfig::SetVersion(int64_t version) {
    // Setting the version it already has must not mark the configuration modified.
    if (version_ == version)
        return;
    version_ = version;
    modified_ = true;
}

// Gaps are filled first: with slots 1, 2 and 4 in use the answer is 3. Nothing is reserved, so two
// calls with no Add between them answer the same slot; the three methods below work alike.
int32_t TVODConfig::GetFreeUserSlot() const {
    return LowestFreeSlot(users_->Count(),
                          [this](int32_t i) { return users_->GetItem(i)->LockSlot(); });
}

int32_t TVODConfig::GetFreeJobSlot() const {
    return LowestFreeSlot(jobs_->Count(),
                          [this](int32_t i) { return jobs_->GetItem(i)->LockSlot(); });
}

int32_t TVODConfig::GetFreeStoreSlot() const {
    return LowestFreeSlot(stores_->Count(),
                          [this](int32_t i) { return stores_->GetItem(i)->LockSlot(); });
}

int32_t TVODConfig::GetFreeModuleSlot() const {
    return LowestFreeSlot(modules_->Count(),
                          [this](int32_t i) { return modules_->GetItem(i)->LockSlot(); });
}

// The System user is matched by address, so a copy of it does not count. The role is tested for
// null because the System user is made before the role exists.
bool TVODConfig::IsAdministrator(const TVODUser& user) const {
    return &user == systemUser_ || (administratorsRole_ && user.HasRole(*administratorsRole_));
}

void TVODConfig::RebuildAuthorizations() {
    // The constructor makes authorizations before users and roles, and the destructor drops roles
    // and users first, so a call during either can find one missing.
    if (!authorizations_ || !users_ || !roles_)
        return;
    NoteAuthorizationChange();
    // Emptied first so that users and roles from an earlier rebuild are not listed twice.
    authorizations_->Clear();
    for (int32_t i = 0; i < users_->Count(); ++i)
        authorizations_->Add(users_->GetItem(i));
    for (int32_t i = 0; i < roles_->Count(); ++i)
        authorizations_->Add(roles_->GetItem(i));
}

TVODCollations& TVODConfig::Collations() {
    if (OnFillCollations) {
        // The hook is taken out before it runs, so a fill that calls Collations() itself gets the
        // partly filled list instead of starting over. The explicit null is needed because a
        // moved-from std::function is left in an unspecified state.
        std::function<void(TVODCollations&)> fill = std::move(OnFillCollations);
        OnFillCollations = nullptr;
        // Remembered and put back on both ways out, because a first look at the collations is no
        // change worth saving, even if the fill marks one.
        const bool modified = modified_;
        try {
            fill(*collations_);
        } catch (...) {
            // The fill skips what it made already; the next use finishes.
            OnFillCollations = std::move(fill);
            modified_ = modified;
            throw;
        }
        modified_ = modified;
    }
    return *collations_;
}

// The hook answers through its second argument; if it leaves that alone, the result is empty too.
std::string TVODConfig::GetCollationName(int32_t collationID) const {
    std::string name;
    if (OnGetCollationName)
        OnGetCollationName(collationID, name);
    return name;
}

// Like the notifiers below, it catches nothing, so an exception thrown by the hook reaches the
// caller.
void TVODConfig::NotifyModuleLoading(TVODModule& module) {
    if (OnModuleLoading)
        OnModuleLoading(module);
}

void TVODConfig::NotifyModuleLoadError(TVODModule& module, const EVODException& error) {
    if (OnModuleLoadError)
        OnModuleLoadError(module, error);
}

// With no hook set, value keeps what the caller put in it, so the caller should start it with the
// answer it wants by default.
void TVODConfig::NotifyModuleCallback(TVODModule& module, int32_t kind, void* data,
                                      int32_t& value) {
    if (OnModuleCallback)
        OnModuleCallback(module, kind, data, value);
}

void TVODConfig::NotifyModuleUnloaded(TVODModule& module) {
    if (OnModuleUnloaded)
        OnModuleUnloaded(module);
}

// Also reached through ObjectRemoved, the form in which the TVODConfigRoot interface offers it.
void TVODConfig::NotifyObjectRemoved(TVODConfigObject& object) {
    if (OnObjectRemoved)
        OnObjectRemoved(object);
}

void TVODConfig::NotifyOpenDatabase(TVODDatabaseContainer& database) {
    if (OnOpenDatabase)
        OnOpenDatabase(database);
}

void TVODConfig::NotifyCloseDatabase(TVODDatabaseContainer& database) {
    if (OnCloseDatabase)
        OnCloseDatabase(database);
}

void TVODConfig::NotifyBeginCatalogUpdate(TVODDatabaseContainer& database) {
    if (OnBeginCatalogUpdate)
        OnBeginCatalogUpdate(database);
}

void TVODConfig::NotifyCancelCatalogUpdate(TVODDatabaseContainer& database) {
    if (OnCancelCatalogUpdate)
        OnCancelCatalogUpdate(database);
}

void TVODConfig::NotifyEndCatalogUpdate(TVODDatabaseContainer& database) {
    if (OnEndCatalogUpdate)
        OnEndCatalogUpdate(database);
}
