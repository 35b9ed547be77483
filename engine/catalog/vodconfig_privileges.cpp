#include "engine/catalog/vodconfig_privileges.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <typeinfo>

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

const char* const kPrivilegeNames[] = {"Select", "Insert",  "Update",  "Delete",
                                       "Create", "Alter",   "Drop",    "Maintain",
                                       "Backup", "Restore", "Execute", "All"};
constexpr int32_t kPrivilegeCount = 12;

// The authorization object is a user or a role; anything else is ignored
// by the reference walks of privileged objects.
const TVODAuthorization* AsAuthorization(const TVODConfigObject& object) {
    return dynamic_cast<const TVODAuthorization*>(&object);
}

std::string SystemUserName(const TVODConfigObject& object) {
    TVODConfig* config = ConfigOf(object);
    return config && config->SystemUser() ? config->SystemUser()->Name() : kVODSystemUserName;
}

}  // namespace

std::string GetPrivilegeName(int32_t number) {
    return number >= 0 && number < kPrivilegeCount ? kPrivilegeNames[number] : "";
}

int32_t FindPrivilegeNumber(std::string_view name) {
    for (int32_t i = 0; i < kPrivilegeCount; ++i) {
        if (TextEqualCI(name, kPrivilegeNames[i]))
            return i;
    }
    return -1;
}

void SetPrivilegeBit(int32_t& set, int32_t number) {
    set = static_cast<int32_t>(static_cast<uint32_t>(set) | (1u << (number & 31)));
}

bool TestPrivilegeBit(int32_t set, int32_t number) {
    return (static_cast<uint32_t>(set) & (1u << (number & 31))) != 0;
}

TVODConfig* ConfigOf(const TVODConfigObject& object) {
    return dynamic_cast<TVODConfig*>(object.Root());
}

namespace {
std::atomic<uint32_t> authorizationChangeCount{0};
}  // namespace

uint32_t AuthorizationChangeCount() {
    return authorizationChangeCount.load(std::memory_order_acquire);
}

void NoteAuthorizationChange() {
    authorizationChangeCount.fetch_add(1, std::memory_order_acq_rel);
}

// ---- authorizations -----------------------------------------------------

namespace {

// The five collections whose items may name a user or role, in the order
// renames and drops reach them.
template <class Fn>
void ForEachAuthorizationReferrer(TVODConfig* config, Fn fn) {
    if (!config)
        return;
    fn(static_cast<TVODConfigObjects&>(config->Users()));
    fn(static_cast<TVODConfigObjects&>(config->Roles()));
    fn(static_cast<TVODConfigObjects&>(config->Databases()));
    fn(static_cast<TVODConfigObjects&>(config->Jobs()));
    fn(static_cast<TVODConfigObjects&>(config->Stores()));
}

}  // namespace

void TVODAuthorization::FindDependents() {
    ForEachAuthorizationReferrer(
        ConfigOf(*this), [this](TVODConfigObjects& list) { list.RegisterIfReferencing(*this); });
}

void TVODAuthorization::NotifyRename(const std::string& newName) {
    NoteAuthorizationChange();
    ForEachAuthorizationReferrer(ConfigOf(*this), [&](TVODConfigObjects& list) {
        list.UpdateReferenceName(*this, newName);
    });
}

void TVODAuthorization::NotifyDrop() {
    NoteAuthorizationChange();
    ForEachAuthorizationReferrer(ConfigOf(*this),
                                 [this](TVODConfigObjects& list) { list.RemoveReference(*this); });
}

void TVODAuthorizations::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Attributes", Kind::Clob, 0, false, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

void DefinePrivilegeTable(TVODSystemTableDefinition& table) {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Privilege", Kind::Name, 15, true, false},
                                {"GrantedTo", Kind::Name, 40, true, true},
                                {"GrantedBy", Kind::Name, 40, true, false}});
}

// ---- grantors -----------------------------------------------------------

bool TVODGrantor::Names(const TVODConfigObject& object) const {
    return TextEqualCI(name_, object.Name());
}

TVODUser* TVODGrantor::Get(const TVODConfigObject& entry) const {
    if (!user_) {
        if (TVODConfig* config = ConfigOf(entry)) {
            user_ = static_cast<TVODUser*>(config->Users().FindByName(name_, false));
            if (!user_)
                user_ = config->SystemUser();
        }
    }
    return user_;
}

void TVODGrantor::Store(TVODUser* user) {
    user_ = user;
    if (user)
        name_ = user->Name();
}

void TVODGrantor::Set(TVODUser* user, TVODConfigObject& entry) {
    user_ = user;
    if (user && !TextEqualCI(name_, user->Name())) {
        name_ = user->Name();
        entry.SetModified(true);
    }
}

void TVODGrantor::Rename(const TVODConfigObject& object, const std::string& newName,
                         TVODConfigObject& entry) {
    if (!Names(object))
        return;
    name_ = newName;
    entry.SetModified(true);
}

void TVODGrantor::Remove(const TVODConfigObject& object, TVODConfigObject& entry) {
    if (Names(object)) {
        name_ = SystemUserName(entry);
        entry.SetModified(true);
    }
    user_ = nullptr;
}

// ---- privilege entries --------------------------------------------------

void TVODPrivilege::SetModified(bool value) {
    if (Parent())
        Parent()->SetModified(value);
    else
        TVODConfigObject::SetModified(value);
}

void TVODPrivilege::ResetReferences() {
    TVODConfigObject::ResetReferences();
    grantee_ = nullptr;
    grantor_.Reset();
}

TVODConfigObject* TVODPrivilege::OwningObject() const {
    return Parent() ? Parent()->Parent() : nullptr;
}

void TVODPrivilege::RegisterIfReferencing(TVODConfigObject& object) {
    if (!AsAuthorization(object))
        return;
    TVODConfigObject* owner = OwningObject();
    if (!owner)
        return;
    if (TextEqualCI(granteeName_, object.Name()) || grantor_.Names(object))
        object.GetDependents().Add(owner);
}

void TVODPrivilege::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (!AsAuthorization(object))
        return;
    if (TextEqualCI(granteeName_, object.Name())) {
        granteeName_ = newName;
        SetModified(true);
    }
    grantor_.Rename(object, newName, *this);
}

void TVODPrivilege::RemoveReference(TVODConfigObject& object) {
    if (AsAuthorization(object))
        grantor_.Remove(object, *this);
}

int64_t TVODPrivilege::GetMemorySize() const {
    return TVODConfigObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODPrivilege) - sizeof(TVODConfigObject)) +
           TextMemorySize(granteeName_) + TextMemorySize(grantor_.Name());
}

void TVODPrivilege::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODPrivilege*>(&source)) {
        privilege_ = other->privilege_;
        granteeName_ = other->granteeName_;
        grantor_.StoreName(other->GrantorName());
    }
}

bool TVODPrivilege::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    const auto* entry = dynamic_cast<const TVODPrivilege*>(&other);
    return !entry ||
           (privilege_ == entry->privilege_ && TextEqualCI(granteeName_, entry->granteeName_) &&
            TextEqualCI(GrantorName(), entry->GrantorName()));
}

void TVODPrivilege::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    stream.WriteInteger(privilege_);
    stream.WriteString(granteeName_);
    stream.WriteString(GrantorName());
}

void TVODPrivilege::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    privilege_ = stream.ReadInteger();
    stream.ReadString(granteeName_, false);
    std::string grantorName;
    stream.ReadString(grantorName, false);
    grantor_.StoreName(grantorName);
    grantee_ = nullptr;
    grantor_.Reset();
}

void TVODPrivilege::SetPrivilege(int32_t number) {
    if (privilege_ == number)
        return;
    privilege_ = number;
    SetModified(true);
}

void TVODPrivilege::SetGrantee(TVODAuthorization* grantee) {
    grantee_ = grantee;
    if (grantee && !TextEqualCI(granteeName_, grantee->Name())) {
        granteeName_ = grantee->Name();
        SetModified(true);
    }
}

TVODAuthorization* TVODPrivilege::GetGranteeAfter(const TVODPrivilege* previous) const {
    // The same stored name finds the same user or role.
    if (!grantee_ && previous && previous->granteeName_ == granteeName_)
        grantee_ = previous->GetGrantee();
    return GetGrantee();
}

void TVODPrivilege::StoreGrant(int32_t number, TVODAuthorization* grantee, TVODUser* grantor) {
    privilege_ = number;
    grantee_ = grantee;
    if (grantee)
        granteeName_ = grantee->Name();
    grantor_.Store(grantor);
}

TVODAuthorization* TVODPrivilege::GetGrantee() const {
    if (!grantee_) {
        if (TVODConfig* config = ConfigOf(*this)) {
            grantee_ = static_cast<TVODAuthorization*>(
                config->Authorizations().FindByName(granteeName_, false));
        }
    }
    return grantee_;
}

// ---- privilege lists ----------------------------------------------------

bool TVODPrivileges::IsModified() const {
    return Parent() ? Parent()->IsModified() : TVODConfigObjects::IsModified();
}

void TVODPrivileges::SetModified(bool value) {
    if (Parent())
        Parent()->SetModified(true);
}

namespace {

// One grantee holds a privilege once: the numbers are compared before the
// names, since most pairs differ in number.
bool SameGrant(const TVODPrivilege& a, const TVODPrivilege& b) {
    return a.Privilege() == b.Privilege() && TextEqualCI(a.GranteeName(), b.GranteeName());
}

}  // namespace

bool TVODPrivileges::IsDuplicate(const TVODConfigObject& item,
                                 const TVODConfigObject& other) const {
    // The entries are all made by CreateItem: a test of the exact type costs
    // less than two casts, and a validation compares many pairs.
    if (typeid(item) != typeid(TVODPrivilege) || typeid(other) != typeid(TVODPrivilege))
        return TVODConfigObjects::IsDuplicate(item, other);
    return SameGrant(static_cast<const TVODPrivilege&>(item),
                     static_cast<const TVODPrivilege&>(other));
}

// Every grant adds an entry to a list that every new table, result tables
// included, fills: the entry is cast once, and the entries are all made by
// CreateItem.
void TVODPrivileges::AddMissing(TVODPrivilege* entry) {
    knownMissing_ = true;
    try {
        Add(entry);
    } catch (...) {
        knownMissing_ = false;
        throw;
    }
    knownMissing_ = false;
}

void TVODPrivileges::CheckDuplicate(const TVODConfigObject& item) const {
    if (knownMissing_)
        return;
    const auto* entry = dynamic_cast<const TVODPrivilege*>(&item);
    if (!entry) {
        TVODConfigObjects::CheckDuplicate(item);
        return;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        const TVODPrivilege* other = GetItem(i);
        if (SameGrant(*entry, *other))
            RaiseAlreadyExists(*other);
    }
}

namespace vodconfig_privileges {

// A grantee's name as SameGrant compares it; the names of one grantee's
// entries are mostly spelt alike, which is the quick test.
bool SameGranteeName(std::string_view a, std::string_view b) {
    return a == b || TextEqualCI(a, b);
}

// The quick test alone, written out so that the call per entry is only the
// compare of a few bytes.
inline bool SpeltAlike(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The privileges seen per grantee of a list gone through in order, the
// grantees told apart as SameGrant does: one pass tells whether a list may
// hold the same grant twice.
class TGranteeSets {
public:
    // False when the grant was seen before, or the list is one the sets
    // cannot follow (many grantees, a privilege number beyond a set's bits).
    bool Add(int32_t privilege, std::string_view grantee) {
        if (privilege < 0 || privilege >= 32)
            return false;
        // A grantee's entries mostly stand together.
        int32_t found = -1;
        if (last_ >= 0 &&
            (SpeltAlike(grantees_[last_], grantee) || TextEqualCI(grantees_[last_], grantee))) {
            found = last_;
        } else {
            for (int32_t g = 0; g < count_ && found < 0; ++g)
                if (g != last_ && SameGranteeName(grantees_[g], grantee))
                    found = g;
            if (found < 0) {
                if (count_ == kGranteeLimit)
                    return false;
                grantees_[count_] = grantee;
                granted_[count_] = 0;
                found = count_++;
            }
        }
        last_ = found;
        const uint32_t bit = uint32_t{1} << privilege;
        if (granted_[found] & bit)
            return false;
        granted_[found] |= bit;
        return true;
    }

    // The grantees told apart, in the order first met: the name of each
    // one's first entry and the privileges of all its entries.
    int32_t Count() const { return count_; }
    std::string_view Grantee(int32_t g) const { return grantees_[g]; }
    uint32_t Granted(int32_t g) const { return granted_[g]; }

private:
    static constexpr int32_t kGranteeLimit = 8;
    // Views of the names the caller's entries or stream hold for the whole
    // pass: nothing is copied.
    std::string_view grantees_[kGranteeLimit];
    uint32_t granted_[kGranteeLimit] = {};
    int32_t count_ = 0;
    int32_t last_ = -1;
};

// Whether entries holds the same grant twice; a list the sets cannot follow
// answers true, for the pairwise scan to decide.
bool MayHoldDuplicateGrant(const TVODPrivilege* const* entries, int32_t count) {
    TGranteeSets sets;
    for (int32_t i = 0; i < count; ++i)
        if (!sets.Add(entries[i]->Privilege(), entries[i]->GranteeName()))
            return true;
    return false;
}

// The least a grant takes in a stream (ID, Internal and ReadOnly), as the
// list's own load checks its count against.
constexpr int32_t kMinGrantStreamSize = 4 + 1 + 1;

// Reads the entries of a grant list's stream form in place, as the memory
// stream reads them for TVODPrivilege's load: a number past the end reads
// as 0 and takes nothing, a text takes its length or what is left.
class TStoredGrantReader {
public:
    TStoredGrantReader(const uint8_t* bytes, int64_t size)
        : bytes_(bytes), size_(std::max<int64_t>(size, 0)) {}

    int64_t Position() const { return at_; }
    int32_t Integer() {
        int32_t value = 0;
        if (size_ - at_ < 4)
            return value;
        std::memcpy(&value, bytes_ + at_, 4);
        at_ += 4;
        return value;
    }
    // One entry (ID, Internal, ReadOnly, Privilege, GranteeName and
    // GrantorName): its privilege number and grantee.
    void Entry(int32_t& privilege, std::string_view& grantee) {
        // ID (4), Internal and ReadOnly (2), Privilege (4), the grantee's
        // length (4): an entry whole in the stream reads them unchecked.
        // The short path stays small enough to be inlined in the loop over
        // a list's entries; an entry cut off by the end reads apart.
        constexpr int64_t kFixedPart = 4 + 2 + 4 + 4;
        if (size_ - at_ < kFixedPart) {
            EntryAtEnd(privilege, grantee);
            return;
        }
        std::memcpy(&privilege, bytes_ + at_ + 6, 4);
        int32_t stored = 0;
        std::memcpy(&stored, bytes_ + at_ + 10, 4);
        at_ += kFixedPart;
        grantee = TextOf(stored);
        SkipText();
    }

private:
    void EntryAtEnd(int32_t& privilege, std::string_view& grantee);
    std::string_view Text() { return TextOf(Integer()); }
    // Text() without the view: the grantor's name is not looked at.
    void SkipText() {
        if (size_ - at_ < 4)
            return;
        int32_t stored = 0;
        std::memcpy(&stored, bytes_ + at_, 4);
        at_ += 4;
        if (stored > 0)
            at_ += std::min<int64_t>(stored, size_ - at_);
    }
    // The text of a stored length already read.
    std::string_view TextOf(int32_t stored) {
        const int64_t length = std::clamp<int64_t>(stored, 0, size_ - at_);
        const std::string_view text(reinterpret_cast<const char*>(bytes_) + at_,
                                    static_cast<size_t>(length));
        at_ += length;
        return text;
    }

    const uint8_t* bytes_;
    int64_t size_;
    int64_t at_ = 0;
};

void TStoredGrantReader::EntryAtEnd(int32_t& privilege, std::string_view& grantee) {
    Integer();
    at_ = std::min(at_ + 2, size_);
    privilege = Integer();
    grantee = Text();
    Text();
}

// The user or role named name, as the authorizations' FindByName finds it,
// without making a string of the name; null when none is.
const TVODAuthorization* FindAuthorization(TVODConfig& config, std::string_view name) {
    const TVODAuthorizations& all = config.Authorizations();
    for (int32_t i = 0; i < all.Count(); ++i) {
        const TVODConfigObject* item = all.GetItem(i);
        if (item->IsNamed() ? TextEqualCI(item->Name(), name) : TextEqualCI(item->GetName(), name))
            return static_cast<const TVODAuthorization*>(item);
    }
    return nullptr;
}

// The privileges a list's entries give one user, added entry by entry. The
// entries of one grantee mostly stand together: whether a grantee counts for
// the user is worked out once for its run.
class TEffectivePrivileges {
public:
    explicit TEffectivePrivileges(const TVODUser& user) : user_(user) {}

    void Add(const TVODAuthorization* grantee, int32_t privilege) {
        if (Counts(grantee))
            SetPrivilegeBit(bits_, privilege);
    }
    // Every privilege of the set granted, granted to a grantee known to count.
    void AddGranted(uint32_t granted) {
        bits_ = static_cast<int32_t>(static_cast<uint32_t>(bits_) | granted);
    }
    int32_t Bits() const { return bits_; }
    const TVODUser& User() const { return user_; }

    // Whether grants to grantee are the user's.
    bool Counts(const TVODAuthorization* grantee) {
        if (!grantee || grantee != lastGrantee_) {
            lastGrantee_ = grantee;
            lastCounts_ = false;
            // Users and roles are made as exactly those types: the exact
            // type is the cheap test, the casts serve anything else.
            const std::type_info* type = grantee ? &typeid(*grantee) : nullptr;
            if (type == &typeid(TVODUser))
                lastCounts_ = static_cast<const TVODUser*>(grantee)->ID() == user_.ID();
            else if (type == &typeid(TVODRole))
                lastCounts_ = user_.HasRole(*grantee);
            else if (const auto* granteeUser = dynamic_cast<const TVODUser*>(grantee))
                lastCounts_ = granteeUser->ID() == user_.ID();
            else if (dynamic_cast<const TVODRole*>(grantee))
                lastCounts_ = user_.HasRole(*grantee);
        }
        return lastCounts_;
    }

private:
    const TVODUser& user_;
    const TVODAuthorization* lastGrantee_ = nullptr;
    bool lastCounts_ = false;
    int32_t bits_ = 0;
};

// Whether the grantee of a name counts for one user of one configuration,
// kept per thread for the grantees of kept grant lists while the
// authorizations stay as they are (AuthorizationChangeCount). The tables of
// a catalog mostly share their few grantees (System, Administrators, the
// owner, Public): a statement over many tables looks each name up and tests
// the user's roles once, not once per table. Names are kept as spelled, so
// another spelling of a name is only looked up again. At most kNames names
// of kTextSize bytes in all are kept, in place: the answers are constant-
// initialised thread-local data that need no set-up and no release; a name
// beyond them is looked up each time.
class TGranteeAnswers {
public:
    // The answers for user of config, emptied when they were for another
    // user or configuration or the authorizations changed since.
    static TGranteeAnswers& For(const TVODConfig& config, const TVODUser& user) {
        const uint32_t changes = AuthorizationChangeCount();
        if (answers.config_ != &config || answers.user_ != &user || answers.userID_ != user.ID() ||
            answers.changes_ != changes) {
            answers.config_ = &config;
            answers.user_ = &user;
            answers.userID_ = user.ID();
            answers.changes_ = changes;
            answers.count_ = 0;
            answers.textUsed_ = 0;
        }
        return answers;
    }

    // Whether the grantee of name counts, as Counts answers it for the
    // grantee the configuration's look-up finds.
    bool Counts(TVODConfig& config, std::string_view name, TEffectivePrivileges& set) {
        for (int32_t i = 0; i < count_; ++i)
            if (std::string_view(text_ + names_[i].At, names_[i].Length) == name)
                return names_[i].Counts;
        const bool counts = set.Counts(FindAuthorization(config, name));
        if (count_ < kNames && name.size() <= kTextSize - textUsed_) {
            std::memcpy(text_ + textUsed_, name.data(), name.size());
            names_[count_] = {static_cast<uint16_t>(textUsed_), static_cast<uint16_t>(name.size()),
                              counts};
            textUsed_ += static_cast<uint32_t>(name.size());
            ++count_;
        }
        return counts;
    }

private:
    static constexpr int32_t kNames = 16;
    static constexpr uint32_t kTextSize = 512;
    struct TName {
        uint16_t At;
        uint16_t Length;
        bool Counts;
    };
    static thread_local TGranteeAnswers answers;

    const TVODConfig* config_ = nullptr;
    const TVODUser* user_ = nullptr;
    int32_t userID_ = 0;
    uint32_t changes_ = 0;
    int32_t count_ = 0;
    uint32_t textUsed_ = 0;
    TName names_[kNames] = {};
    char text_[kTextSize] = {};
};

constinit thread_local TGranteeAnswers TGranteeAnswers::answers;

}  // namespace vodconfig_privileges

// Every table of a loaded catalog, and every new table, result tables
// included, validates a list of some 25 default grants. One pass finds
// that the list holds no duplicate; a list that does is scanned pair by
// pair, which reports the first pair in order, as it always has. The
// numbers are compared first, as most pairs differ in number.
void TVODPrivileges::CheckAllDuplicates() const {
    constexpr int32_t kPairwiseLimit = 64;
    const int32_t count = Count();
    const TVODPrivilege* entries[kPairwiseLimit];
    bool pairwise = count <= kPairwiseLimit;
    for (int32_t i = 0; pairwise && i < count; ++i) {
        // The entries are made by CreateItem: the exact type is the cheap test.
        const TVODConfigObject* item = TVODConfigObjects::GetItem(i);
        entries[i] = typeid(*item) == typeid(TVODPrivilege)
                         ? static_cast<const TVODPrivilege*>(item)
                         : dynamic_cast<const TVODPrivilege*>(item);
        pairwise = entries[i] != nullptr;
    }
    if (!pairwise) {
        TVODConfigObjects::CheckAllDuplicates();
        return;
    }
    if (!vodconfig_privileges::MayHoldDuplicateGrant(entries, count))
        return;
    // The same grant is symmetric: a pair is looked at once, and the first
    // found is still the first of the scan over every ordered pair.
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            if (SameGrant(*entries[i], *entries[j]))
                RaiseAlreadyExists(*entries[j]);
        }
    }
}

// ---- privileged objects -------------------------------------------------

TVODPrivilegedConfigObject::TVODPrivilegedConfigObject(TVODConfigRoot* root)
    : TVODLockableConfigObject(root), privileges_(std::make_unique<TVODPrivileges>(root)) {
    ownerName_ = SystemUserName(*this);
    privileges_->SetParent(this);
}

TVODPrivilegedConfigObject::TVODPrivilegedConfigObject(TVODConfigRoot* root, TVODUser* owner)
    : TVODLockableConfigObject(root),
      owner_(owner),
      privileges_(std::make_unique<TVODPrivileges>(root)) {
    ownerName_ = owner && !owner->Name().empty() ? owner->Name() : SystemUserName(*this);
    privileges_->SetParent(this);
}

TVODPrivilegedConfigObject::~TVODPrivilegedConfigObject() = default;

void TVODPrivilegedConfigObject::ResetReferences() {
    TVODLockableConfigObject::ResetReferences();
    ClearPrivilegeCache();
    owner_ = nullptr;
}

void TVODPrivilegedConfigObject::RegisterIfReferencing(TVODConfigObject& object) {
    if (!AsAuthorization(object))
        return;
    EnsureDefaultGrants();
    if (TextEqualCI(ownerName_, object.Name()))
        object.GetDependents().Add(this);
    privileges_->RegisterIfReferencing(object);
}

void TVODPrivilegedConfigObject::UpdateReferenceName(TVODConfigObject& object,
                                                     const std::string& newName) {
    if (!AsAuthorization(object))
        return;
    EnsureDefaultGrants();
    if (TextEqualCI(ownerName_, object.Name())) {
        ownerName_ = newName;
        SetModified(true);
    }
    privileges_->UpdateReferenceName(object, newName);
}

void TVODPrivilegedConfigObject::RemoveReference(TVODConfigObject& object) {
    if (!AsAuthorization(object))
        return;
    // The owner's grants are made while the owner is still the owner.
    EnsureDefaultGrants();
    if (TextEqualCI(ownerName_, object.Name())) {
        ownerName_ = SystemUserName(*this);
        owner_ = nullptr;
        SetModified(true);
    }
    for (int32_t i = privileges_->Count() - 1; i >= 0; --i) {
        TVODPrivilege* entry = privileges_->GetItem(i);
        if (TextEqualCI(entry->GranteeName(), object.Name()))
            privileges_->Delete(i);  // the answered owner frees the entry
        else
            entry->RemoveReference(object);
    }
    ClearPrivilegeCache();
}

int64_t TVODPrivilegedConfigObject::GetMemorySize() const {
    EnsureDefaultGrants();
    return TVODLockableConfigObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODPrivilegedConfigObject) -
                                sizeof(TVODLockableConfigObject)) +
           TextMemorySize(ownerName_) + privileges_->GetMemorySize();
}

int32_t TVODPrivilegedConfigObject::GetObjectCount() const {
    EnsureDefaultGrants();
    return TVODLockableConfigObject::GetObjectCount() + privileges_->GetObjectCount();
}

void TVODPrivilegedConfigObject::ResetAllReferences() {
    TVODLockableConfigObject::ResetAllReferences();
    EnsureDefaultGrants();
    privileges_->ResetAllReferences();
}

void TVODPrivilegedConfigObject::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODLockableConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODPrivilegedConfigObject*>(&source)) {
        ownerName_ = other->ownerName_;
        owner_ = nullptr;
        if (grantsStored_)
            MakeStoredGrants();
        other->EnsureDefaultGrants();
        defaultGrantsDeferred_ = false;
        privileges_->Assign(*other->privileges_, copyCompiled);
    }
}

void TVODPrivilegedConfigObject::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODLockableConfigObject::SaveToStream(stream, brief);
    if (brief)
        return;
    if (GetVersion() >= kVODOwnerNameVersion) {
        if (ownerName_.empty()) {
            if (TVODUser* owner = GetOwner())
                ownerName_ = owner->Name();
        }
        stream.WriteString(ownerName_);
    } else {
        TVODUser* owner = GetOwner();
        stream.WriteInteger(owner ? owner->ID() : ownerID_);
    }
    EnsureDefaultGrants();
    privileges_->SaveToStream(stream, false);
}

void TVODPrivilegedConfigObject::LoadFromStream(TVODMemoryStream& stream) {
    TVODLockableConfigObject::LoadFromStream(stream);
    owner_ = nullptr;
    if (GetVersion() >= kVODOwnerNameVersion) {
        stream.ReadString(ownerName_, false);
    } else {
        ownerName_.clear();
        ownerID_ = stream.ReadInteger();
        if (TVODUser* owner = GetOwner())
            ownerName_ = owner->Name();
    }
    defaultGrantsDeferred_ = false;
    if (!KeepStoredGrants(stream))
        privileges_->LoadFromStream(stream);
    ClearPrivilegeCache();
}

bool TVODPrivilegedConfigObject::KeepStoredGrants(TVODMemoryStream& stream) {
    // A form kept from an earlier load is replaced by this one.
    grantsStored_ = false;
    storedGrants_ = std::string();
    storedGrantsSize_ = 0;
    storedGranteeCount_ = 0;
    // A list that holds entries merges the stream into them by ID.
    if (privileges_->Count() > 0 || grantBatch_ || stream.GetRemaining() <= 0)
        return false;
    const int64_t start = stream.GetPosition();
    vodconfig_privileges::TStoredGrantReader reader(stream.Memory() + start, stream.GetRemaining());
    const int32_t count = reader.Integer();
    if (count <= 0 || count > (stream.GetRemaining() - reader.Position()) /
                                  vodconfig_privileges::kMinGrantStreamSize)
        return false;
    vodconfig_privileges::TGranteeSets sets;
    bool plain = true;
    int32_t privilege = 0;
    std::string_view grantee;
    for (int32_t i = 0; i < count; ++i) {
        reader.Entry(privilege, grantee);
        plain = sets.Add(privilege, grantee) && plain;
    }
    const auto streamSize = static_cast<size_t>(reader.Position());
    const int32_t grantees = plain ? sets.Count() : 0;
    storedGrants_.reserve(streamSize + static_cast<size_t>(grantees) * sizeof(TStoredGrantee));
    storedGrants_.assign(reinterpret_cast<const char*>(stream.Memory()) + start, streamSize);
    for (int32_t g = 0; g < grantees; ++g) {
        const std::string_view name = sets.Grantee(g);
        const TStoredGrantee grantee{
            static_cast<uint32_t>(name.data() -
                                  reinterpret_cast<const char*>(stream.Memory() + start)),
            static_cast<uint32_t>(name.size()), sets.Granted(g)};
        storedGrants_.append(reinterpret_cast<const char*>(&grantee), sizeof grantee);
    }
    storedGrantsSize_ = static_cast<int32_t>(streamSize);
    storedGranteeCount_ = grantees;
    stream.SetPosition(start + reader.Position());
    storedGrantCount_ = count;
    storedGrantsPlain_ = plain;
    grantsStored_ = true;
    return true;
}

void TVODPrivilegedConfigObject::MakeStoredGrants() {
    TVODMemoryStream stream;
    stream.SetMemory(reinterpret_cast<uint8_t*>(storedGrants_.data()), storedGrantsSize_);
    grantsStored_ = false;
    try {
        privileges_->LoadFromStream(stream);
    } catch (...) {
        // Whatever was made is dropped; the next use tries again.
        privileges_->ResizeTo(0);
        grantsStored_ = true;
        throw;
    }
    storedGrants_ = std::string();
    storedGrantsSize_ = 0;
    storedGranteeCount_ = 0;
}

void TVODPrivilegedConfigObject::Validate() {
    TVODLockableConfigObject::Validate();
    // Deferred grants are the defaults, valid as they will be made. A kept
    // stream form that one pass found plain passes every check of the list
    // (its entries are unnamed); any other is built and checked.
    if (grantsStored_ && storedGrantsPlain_ && storedGrantCount_ < privileges_->GetMaxCount()) {
        privileges_->TVODConfigObject::Validate();
        return;
    }
    if (grantsStored_)
        MakeStoredGrants();
    if (!defaultGrantsDeferred_)
        privileges_->Validate();
}

void TVODPrivilegedConfigObject::GrantAllPrivileges(TVODUser* grantedBy,
                                                    TVODAuthorization* grantedTo) {
    for (int32_t p = vodpriv::Select; p <= vodpriv::Execute; ++p)
        GrantPrivilege(grantedBy, grantedTo, p);
}

void TVODPrivilegedConfigObject::GrantPublicPrivileges(TVODUser* grantedBy,
                                                       TVODAuthorization* grantedTo) {
    for (int32_t p = vodpriv::Select; p <= vodpriv::Delete; ++p)
        GrantPrivilege(grantedBy, grantedTo, p);
}

void TVODPrivilegedConfigObject::EnsureInitialized() {
    if (needsInitialize_ && !initialized_)
        Initialize();
}

TVODUser* TVODPrivilegedConfigObject::GetOwner() const {
    if (owner_)
        return owner_;
    TVODConfig* config = ConfigOf(*this);
    if (!config)
        return nullptr;
    if (!ownerName_.empty()) {
        owner_ = static_cast<TVODUser*>(config->Users().FindByName(ownerName_, true));
    } else {
        owner_ = static_cast<TVODUser*>(config->Users().FindByID(ownerID_, true));
        ownerName_ = owner_->Name();
    }
    return owner_;
}

// Every new object, result tables included, grants its defaults into an
// empty list: some 25 entries to three or four grantees. What the list
// holds is then what the batch has granted, so whether a grant is there is
// a bit of its grantee's set, instead of a search of the list. Grantees are
// told apart by name without regard to case, as FindPrivilege does.
struct TVODPrivilegedConfigObject::TGrantBatch {
    static constexpr int32_t kGranteeLimit = 8;
    const TVODAuthorization* grantees[kGranteeLimit];
    int32_t granted[kGranteeLimit];
    int32_t count = 0;
    bool added = false;

    // The privilege set of grantee; null when the batch has no room left
    // for another grantee.
    int32_t* SetOf(const TVODAuthorization& grantee) {
        for (int32_t i = 0; i < count; ++i) {
            if (grantees[i] == &grantee || TextEqualCI(grantees[i]->Name(), grantee.Name()))
                return &granted[i];
        }
        if (count == kGranteeLimit)
            return nullptr;
        grantees[count] = &grantee;
        granted[count] = 0;
        return &granted[count++];
    }
};

void TVODPrivilegedConfigObject::GrantDefaultPrivileges() {
    if (grantsStored_)
        MakeStoredGrants();
    defaultGrantsDeferred_ = false;
    TVODConfig* config = ConfigOf(*this);
    if (!config)
        return;
    TGrantBatch batch;
    const bool batched = privileges_->Count() == 0 && !grantBatch_;
    if (batched)
        grantBatch_ = &batch;
    try {
        GrantDefaultsOf(*config);
    } catch (...) {
        if (batched)
            EndGrantBatch();
        throw;
    }
    if (batched)
        EndGrantBatch();
}

void TVODPrivilegedConfigObject::DeferDefaultPrivileges() {
    // Only an empty list of an object that no catalog saves can wait: the
    // grants made later are then the same, and nothing is marked modified.
    if (grantsStored_)
        MakeStoredGrants();
    if (privileges_->Count() == 0 && !grantBatch_ && (IsTransient() || IsTemporary()) &&
        ConfigOf(*this)) {
        defaultGrantsDeferred_ = true;
        ClearPrivilegeCache();
        return;
    }
    GrantDefaultPrivileges();
}

void TVODPrivilegedConfigObject::GrantDeferredDefaults() {
    try {
        GrantDefaultPrivileges();
    } catch (...) {
        // Whatever was made is dropped; the next use tries again.
        privileges_->Clear();
        defaultGrantsDeferred_ = true;
        ClearPrivilegeCache();
        throw;
    }
}

void TVODPrivilegedConfigObject::EndGrantBatch() {
    const bool added = grantBatch_->added;
    grantBatch_ = nullptr;
    // Each entry the batch added would have marked the owner modified.
    if (added)
        privileges_->SetModified(true);
    ClearPrivilegeCache();
}

void TVODPrivilegedConfigObject::GrantDefaultsOf(TVODConfig& config) {
    TVODUser* system = config.SystemUser();
    if (IsSystem()) {
        GrantAllPrivileges(system, system);
        GrantPublicPrivileges(system, config.AdministratorsRole());
    } else {
        TVODUser* owner = GetOwner();
        if (owner != system)
            GrantAllPrivileges(system, system);
        GrantAllPrivileges(system, config.AdministratorsRole());
        GrantAllPrivileges(system, owner);
    }
    GrantPublicPrivileges(system, config.PublicRole());
}

void TVODPrivilegedConfigObject::GrantOwnerPrivileges() {
    TVODConfig* config = ConfigOf(*this);
    GrantAllPrivileges(config ? config->SystemUser() : nullptr, GetOwner());
}

int32_t TVODPrivilegedConfigObject::FindPrivilege(const TVODAuthorization& grantedTo,
                                                  int32_t privilege) const {
    EnsureDefaultGrants();
    for (int32_t i = 0; i < privileges_->Count(); ++i) {
        const TVODPrivilege* entry = privileges_->GetItem(i);
        if (entry->Privilege() == privilege && TextEqualCI(entry->GranteeName(), grantedTo.Name()))
            return i;
    }
    return -1;
}

void TVODPrivilegedConfigObject::GrantPrivilege(TVODUser* grantedBy, TVODAuthorization* grantedTo,
                                                int32_t privilege) {
    if (!grantedTo)
        return;
    EnsureDefaultGrants();
    if (int32_t* granted = grantBatch_ ? grantBatch_->SetOf(*grantedTo) : nullptr) {
        if (TestPrivilegeBit(*granted, privilege))
            return;
        std::unique_ptr<TVODConfigObject> made = privileges_->NewItem();
        auto* entry = static_cast<TVODPrivilege*>(made.get());
        entry->StoreGrant(privilege, grantedTo, grantedBy);
        privileges_->AddMissing(entry);  // on failure the entry is freed with made
        made.release();
        SetPrivilegeBit(*granted, privilege);
        grantBatch_->added = true;
        return;
    }
    if (FindPrivilege(*grantedTo, privilege) >= 0)
        return;
    std::unique_ptr<TVODConfigObject> made = privileges_->NewItem();
    auto* entry = static_cast<TVODPrivilege*>(made.get());
    entry->SetPrivilege(privilege);
    entry->SetGrantee(grantedTo);
    entry->SetGrantor(grantedBy);
    privileges_->AddMissing(entry);  // on failure the entry is freed with made
    made.release();
    ClearPrivilegeCache();
}

void TVODPrivilegedConfigObject::RevokePrivilege(const TVODAuthorization& grantedTo,
                                                 int32_t privilege) {
    int32_t index = FindPrivilege(grantedTo, privilege);
    if (index >= 0)
        privileges_->Delete(index);
    ClearPrivilegeCache();
}

void TVODPrivilegedConfigObject::RevokeAllPrivileges(const TVODAuthorization& grantedTo) {
    for (int32_t p = vodpriv::Select; p <= vodpriv::Execute; ++p)
        RevokePrivilege(grantedTo, p);
}

void TVODPrivilegedConfigObject::ClearPrivilegeCache() {
    cachedUserID_ = 0;
    cacheValid_ = false;
    effectivePrivileges_ = 0;
}

int32_t TVODPrivilegedConfigObject::ComputeEffectivePrivileges(const TVODUser& user) {
    const uint32_t authorizationChanges = AuthorizationChangeCount();
    if (cacheValid_ && cachedUserID_ == user.ID() &&
        cachedAuthorizationChanges_ == authorizationChanges)
        return effectivePrivileges_;
    // Making deferred grants clears the cache: they are made first.
    if (!grantsStored_)
        EnsureDefaultGrants();
    vodconfig_privileges::TEffectivePrivileges set(user);
    if (grantsStored_) {
        AddStoredGrants(set);
    } else {
        const TVODPrivilege* previous = nullptr;
        for (int32_t i = 0; i < privileges_->Count(); ++i) {
            const TVODPrivilege* entry = privileges_->GetItem(i);
            set.Add(entry->GetGranteeAfter(previous), entry->Privilege());
            previous = entry;
        }
    }
    effectivePrivileges_ = set.Bits();
    cacheValid_ = true;
    cachedUserID_ = user.ID();
    cachedAuthorizationChanges_ = authorizationChanges;
    return effectivePrivileges_;
}

void TVODPrivilegedConfigObject::AddStoredGrants(
    vodconfig_privileges::TEffectivePrivileges& set) const {
    TVODConfig* config = ConfigOf(*this);
    // A plain form's grantees were told apart at its load, as the
    // authorizations' names are (without regard to case and trailing
    // blanks): one look-up per grantee answers for all its entries.
    // Their answers are shared with the other kept lists naming them.
    if (storedGrantsPlain_) {
        if (!config)
            return;
        auto& answers = vodconfig_privileges::TGranteeAnswers::For(*config, set.User());
        for (int32_t g = 0; g < storedGranteeCount_; ++g) {
            TStoredGrantee grantee;
            std::memcpy(&grantee, storedGrants_.data() + storedGrantsSize_ + g * sizeof grantee,
                        sizeof grantee);
            const std::string_view name(storedGrants_.data() + grantee.NameAt, grantee.NameLength);
            if (answers.Counts(*config, name, set))
                set.AddGranted(grantee.Granted);
        }
        return;
    }
    vodconfig_privileges::TStoredGrantReader reader(
        reinterpret_cast<const uint8_t*>(storedGrants_.data()), storedGrantsSize_);
    const int32_t count = reader.Integer();
    int32_t privilege = 0;
    std::string_view grantee;
    // The lookup of the last name read serves the entries that store the
    // same name, as GetGranteeAfter has it.
    std::string_view lookedUp;
    const TVODAuthorization* found = nullptr;
    bool anyLookedUp = false;
    for (int32_t i = 0; i < count; ++i) {
        reader.Entry(privilege, grantee);
        if (!anyLookedUp || grantee != lookedUp) {
            found = config ? vodconfig_privileges::FindAuthorization(*config, grantee) : nullptr;
            lookedUp = grantee;
            anyLookedUp = true;
        }
        set.Add(found, privilege);
    }
}

bool TVODPrivilegedConfigObject::HasPrivilege(const TVODUser& user, int32_t privilege) {
    return TestPrivilegeBit(ComputeEffectivePrivileges(user), privilege);
}

bool TVODPrivilegedConfigObject::CanAccess(const TVODUser& user) {
    int32_t set = ComputeEffectivePrivileges(user);
    return TestPrivilegeBit(set, vodpriv::Select) || TestPrivilegeBit(set, vodpriv::Execute);
}

void TVODPrivilegedConfigObject::SetOwnerName(const std::string& name) {
    if (ownerName_ == name)
        return;
    ownerName_ = name;
    owner_ = nullptr;
    SetModified(true);
}

// ---- privileged collections ---------------------------------------------

std::unique_ptr<TVODConfigObject> TVODPrivilegedConfigObjects::NewOwnedItem(TVODUser* owner) {
    return PrepareNewItem(CreateOwnedItem(owner));
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FindByIDFor(int32_t id,
                                                                     const TVODUser* user,
                                                                     bool mustExist) {
    auto* item = static_cast<TVODPrivilegedConfigObject*>(FindByID(id, true));
    item->EnsureInitialized();
    if (user && mustExist && !item->CanAccess(*user))
        RaiseIDNotFound(id);
    return item;
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FindByNameFor(const std::string& name,
                                                                       const TVODUser* user,
                                                                       bool mustExist) {
    return FoundByNameFor(FindByName(name, mustExist), name, user, mustExist);
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FindByStoredNameFor(
    const std::string& name, const TVODUser* user, bool mustExist) {
    return FoundByNameFor(FindByStoredName(name, mustExist), name, user, mustExist);
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FoundByNameFor(TVODConfigObject* found,
                                                                        const std::string& name,
                                                                        const TVODUser* user,
                                                                        bool mustExist) {
    auto* item = static_cast<TVODPrivilegedConfigObject*>(found);
    if (!item)
        return nullptr;
    item->EnsureInitialized();
    if (user && mustExist && !item->CanAccess(*user))
        RaiseNameNotFound(name);
    return item;
}
