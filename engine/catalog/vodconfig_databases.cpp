/*
 * Links a database's configuration record to the catalog of the open database. Lock, use-count and
 * transaction changes are applied to the definition and repeated on the tables enlisted in the
 * current transaction; a table enlisted later is first brought up to the same state. Renames and
 * drops run through the definition's own privileges first and then through the catalog's
 * authorization lists, bracketed by notifications to the configuration. The catalog pointer is
 * borrowed and may be null, and each path that uses it tests for that. The rest streams, copies,
 * scripts and measures the definition.
 */
#include "engine/catalog/vodconfig_databases.h"

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/storage/vodlockmgr.h"

namespace {

constexpr char kCatalogReadMsg[] = "The catalog was not read properly";

constexpr int64_t kSharedOffset = 4096;
constexpr int64_t kSharedLength = 4096;
// The three ranges do not overlap: the transaction range starts at 16789505 and ends after 4096
// bytes, exactly where this one begins (16789505 + 4096 = 16793601). Moving or resizing one means
// checking the others.
constexpr int64_t kAccessOffset = 16793601;
constexpr int64_t kAccessLength = 16777216;
constexpr int64_t kTransactionOffset = 16789505;
constexpr int64_t kTransactionLength = 4096;

}  // namespace

TVODDatabaseContainer::TVODDatabaseContainer(TVODConfigRoot* root)
    : TVODPrivilegedConfigObject(root) {}

// A newly made definition starts with Reserved at 4096; one read from a file starts at 0 and takes
// the value from its stream.
TVODDatabaseContainer::TVODDatabaseContainer(TVODConfigRoot* root, TVODUser* owner)
    : TVODPrivilegedConfigObject(root, owner), reserved_(4096) {}

TVODDatabaseCatalog& TVODDatabaseContainer::LoadedCatalog() const {
    // A missing catalog and one not yet read raise the same error, so callers can use the returned
    // reference without a test of their own.
    if (!catalog_ || !catalog_->IsCatalogLoaded())
        RaiseCatalogReadError();
    return *catalog_;
}

void TVODDatabaseContainer::RaiseCatalogReadError() const {
    RaiseMetadataError(kCatalogReadMsg);
}

void TVODDatabaseContainer::RegisterIfReferencing(TVODConfigObject& object) {
    TVODPrivilegedConfigObject::RegisterIfReferencing(object);
    TVODConfig* config = ConfigOf(*this);
    // The open request comes before LoadedCatalog, which needs the catalog pointer that is set
    // only while the database is open. It also stands outside the try block, so an open that fails
    // is not answered by a close.
    if (config)
        config->NotifyOpenDatabase(*this);
    try {
        for (TVODConfigObjects* list : LoadedCatalog().GetAuthorizationLists())
            list->RegisterIfReferencing(object);
    } catch (...) {
        if (config)
            config->NotifyCloseDatabase(*this);
        // Rethrown after the close, so the search's own error reaches the caller, unlike in
        // ChangeCatalogReferences, which keeps errors to itself.
        throw;
    }
    if (config)
        config->NotifyCloseDatabase(*this);
}

template <class Fn>
void TVODDatabaseContainer::ChangeCatalogReferences(Fn change) {
    TVODConfig* config = ConfigOf(*this);
    try {
        // Begin lies inside the try block, so a begin that fails is cancelled too, as is a catalog
        // that turns out not to be loaded. End is reached only after each list has taken the
        // change; an error in the second of four lists skips the other two and goes straight to
        // the cancel.
        if (config)
            config->NotifyBeginCatalogUpdate(*this);
        for (TVODConfigObjects* list : LoadedCatalog().GetAuthorizationLists())
            change(*list);
        if (config)
            config->NotifyEndCatalogUpdate(*this);
    } catch (...) {
        // The configuration-level change stays; the catalog keeps its state
        // and the error goes no further.
        try {
            if (config)
                config->NotifyCancelCatalogUpdate(*this);
        } catch (...) {
            // A failing cancel is swallowed as well: the catalog is
            // reloaded from its file at its next use.
        }
    }
}

void TVODDatabaseContainer::UpdateReferenceName(TVODConfigObject& object,
                                                const std::string& newName) {
    // The base class runs outside the guarded part: an error here reaches the caller before the
    // catalog has been touched.
    TVODPrivilegedConfigObject::UpdateReferenceName(object, newName);
    ChangeCatalogReferences(
        [&](TVODConfigObjects& list) { list.UpdateReferenceName(object, newName); });
}

void TVODDatabaseContainer::RemoveReference(TVODConfigObject& object) {
    TVODPrivilegedConfigObject::RemoveReference(object);
    ChangeCatalogReferences([&](TVODConfigObjects& list) { list.RemoveReference(object); });
}

int64_t TVODDatabaseContainer::GetMemorySize() const {
    // The base size already covers the inherited part of the object, so only the difference of the
    // two sizeof values is added, plus the text of the path. The catalog counts only while one is
    // attached.
    int64_t size =
        TVODPrivilegedConfigObject::GetMemorySize() +
        static_cast<int64_t>(sizeof(TVODDatabaseContainer) - sizeof(TVODPrivilegedConfigObject)) +
        TextMemorySize(path_);
    if (catalog_)
        size += catalog_->GetCatalogMemorySize();
    return size;
}

int32_t TVODDatabaseContainer::GetObjectCount() const {
    int32_t count = TVODPrivilegedConfigObject::GetObjectCount();
    if (catalog_)
        count += catalog_->GetCatalogObjectCount();
    return count;
}

void TVODDatabaseContainer::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODPrivilegedConfigObject::Assign(source, copyCompiled);
    // A source of another class gives only its base part. The catalog pointer and the
    // session-private flag are not copied, since they belong to the open state of this object and
    // not to the definition.
    if (const auto* other = dynamic_cast<const TVODDatabaseContainer*>(&source)) {
        path_ = other->path_;
        inMemory_ = other->inMemory_;
        encryptedCatalog_ = other->encryptedCatalog_;
        reserved_ = other->reserved_;
        defaultCollation_ = other->defaultCollation_;
    }
}

// The field order must match LoadFromStream, because the fields carry no tags. The flag and the
// collation are written without a version test.
void TVODDatabaseContainer::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODPrivilegedConfigObject::SaveToStream(stream, brief);
    stream.WriteString(path_);
    stream.WriteBoolean(inMemory_);
    stream.WriteBoolean(encryptedCatalog_);
    stream.WriteInteger(reserved_);
    stream.WriteInteger(defaultCollation_);
}

void TVODDatabaseContainer::LoadFromStream(TVODMemoryStream& stream) {
    TVODPrivilegedConfigObject::LoadFromStream(stream);
    stream.ReadString(path_, false);
    inMemory_ = stream.ReadBoolean();
    // The two version tests differ at their limits: 10600 itself has no flag byte and 10601 has
    // one, while 20400 already holds the collation. Reading a byte too many or too few would shift
    // the fields after it. An older stream sets the flag to false and leaves the collation as it
    // was, 0 on a fresh definition.
    if (GetVersion() > kVODEncryptedCatalogVersion)
        encryptedCatalog_ = stream.ReadBoolean();
    else
        encryptedCatalog_ = false;
    reserved_ = stream.ReadInteger();
    if (GetVersion() >= kVODDefaultCollationVersion)
        defaultCollation_ = stream.ReadInteger();
}

int64_t TVODDatabaseContainer::GetLockOffset(int32_t kind) const {
    switch (kind) {
        // Shared and exclusive use the same bytes, as do read and write, so that the two kinds of
        // a pair meet on one range. GetLockLength must group the kinds in the same way; an unknown
        // kind gives 0 in both.
        case vodlock::Shared:
        case vodlock::Exclusive:
            return kSharedOffset;
        case vodlock::Read:
        case vodlock::Write:
            return kAccessOffset;
        case vodlock::Transaction:
            return kTransactionOffset;
        default:
            return 0;
    }
}

int64_t TVODDatabaseContainer::GetLockLength(int32_t kind) const {
    switch (kind) {
        case vodlock::Shared:
        case vodlock::Exclusive:
            return kSharedLength;
        case vodlock::Read:
        case vodlock::Write:
            return kAccessLength;
        case vodlock::Transaction:
            return kTransactionLength;
        default:
            return 0;
    }
}

template <class Fn>
void TVODDatabaseContainer::ForEachEnlistedTable(Fn fn) {
    // With no catalog attached there are no tables to follow, and only the database's own state
    // changes.
    if (!catalog_)
        return;
    for (TVODPrivilegedConfigObject* table : catalog_->GetEnlistedTables())
        fn(*table);
}

void TVODDatabaseContainer::AddHeldLock(int32_t kind) {
    TVODPrivilegedConfigObject::AddHeldLock(kind);
    // Only write and transaction locks are passed on; a read, shared or exclusive lock is recorded
    // on the database alone. RemoveHeldLock has to test the same kinds, or tables would keep or
    // lose locks out of step with the database.
    if (kind == vodlock::Write || kind == vodlock::Transaction)
        ForEachEnlistedTable(
            [kind](TVODPrivilegedConfigObject& table) { table.AddHeldLock(kind); });
}

void TVODDatabaseContainer::RemoveHeldLock(int32_t kind) {
    TVODPrivilegedConfigObject::RemoveHeldLock(kind);
    if (kind == vodlock::Write || kind == vodlock::Transaction)
        ForEachEnlistedTable(
            [kind](TVODPrivilegedConfigObject& table) { table.RemoveHeldLock(kind); });
}

void TVODDatabaseContainer::IncUseCount() {
    TVODPrivilegedConfigObject::IncUseCount();
    ForEachEnlistedTable([](TVODPrivilegedConfigObject& table) { table.IncUseCount(); });
}

void TVODDatabaseContainer::DecUseCount() {
    TVODPrivilegedConfigObject::DecUseCount();
    ForEachEnlistedTable([](TVODPrivilegedConfigObject& table) { table.DecUseCount(); });
}

bool TVODDatabaseContainer::Enlist(TVODLockableObject& object) {
    auto* table = dynamic_cast<TVODPrivilegedConfigObject*>(&object);
    // The order matters: the catalog is asked only for an object of the right class, and a refusal
    // returns before the table's state is touched.
    if (!catalog_ || !table || !catalog_->EnlistTable(*table))
        return false;
    // From here on the table follows the database as the tables enlisted
    // at the transaction's start do: it is given what they hold now.
    for (const int32_t kind : {vodlock::Write, vodlock::Transaction})
        if (HoldsLock(kind))
            table->AddHeldLock(kind);
    // Later DecUseCount calls reach this table too, so it needs the uses counted before it joined.
    // With a write lock held and a use count of 2, it gets one AddHeldLock and two IncUseCount
    // calls, which the database's next two decrements take back.
    for (int32_t use = 0; use < GetUseCount(); ++use)
        table->IncUseCount();
    if ((StateBits() & vodstate::InTransaction) != 0)
        table->SetInTransaction();
    return true;
}

void TVODDatabaseContainer::GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    GrantPrivilege(grantedBy, grantedTo, vodpriv::Select);
    // The loop grants each number from Create to Restore, so a privilege numbered outside that
    // range needs its own call, as Select has.
    for (int32_t p = vodpriv::Create; p <= vodpriv::Restore; ++p)
        GrantPrivilege(grantedBy, grantedTo, p);
}

void TVODDatabaseContainer::GrantPublicPrivileges(TVODUser* grantedBy,
                                                  TVODAuthorization* grantedTo) {
    GrantPrivilege(grantedBy, grantedTo, vodpriv::Select);
}

void TVODDatabaseContainer::SetInTransaction() {
    TVODPrivilegedConfigObject::SetInTransaction();
    ForEachEnlistedTable([](TVODPrivilegedConfigObject& table) { table.SetInTransaction(); });
}

void TVODDatabaseContainer::ClearInTransaction() {
    // Reverse of SetInTransaction: the tables are cleared while the database still carries its own
    // mark.
    ForEachEnlistedTable([](TVODPrivilegedConfigObject& table) { table.ClearInTransaction(); });
    TVODPrivilegedConfigObject::ClearInTransaction();
}

std::string TVODDatabaseContainer::GetCreateSQL(bool, bool) const {
    std::string sql = "CREATE DATABASE " + QuoteText(Name(), '"');
    // An in-memory database is scripted without its path, even if one is set. A stored one named
    // Sales in folder data gives CREATE DATABASE "Sales", PATH 'data' and UNENCRYPTED CATALOG on
    // separate lines, then the description and attributes. Both parameters are ignored.
    sql += inMemory_ ? "\r\nIN MEMORY" : "\r\nPATH " + QuoteText(path_, '\'');
    sql += encryptedCatalog_ ? "\r\nENCRYPTED CATALOG" : "\r\nUNENCRYPTED CATALOG";
    return sql + DescriptionAndAttributesSQL(Description(), Attributes());
}

std::string TVODDatabaseContainer::GetDropSQL(bool, bool) const {
    return "DROP DATABASE " + QuoteText(Name(), '"');
}

void TVODDatabaseContainer::SetPath(const std::string& path) {
    // File names are case-sensitive: a case-only change is another folder.
    if (path_ == path)
        return;
    path_ = path;
    SetModified(true);
}

void TVODDatabaseContainer::SetInMemory(bool value) {
    if (inMemory_ == value)
        return;
    inMemory_ = value;
    SetModified(true);
}

void TVODDatabaseContainer::SetEncryptedCatalog(bool value) {
    if (encryptedCatalog_ == value)
        return;
    encryptedCatalog_ = value;
    SetModified(true);
}

void TVODDatabaseContainer::SetDefaultCollation(int32_t collation) {
    if (defaultCollation_ == collation)
        return;
    defaultCollation_ = collation;
    SetModified(true);
}

void TVODDatabaseContainers::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // The columns are not the fields one for one: Reserved is left out, and CatalogVersion,
    // CreateSQL and DropSQL have no field in the definition. DefaultCollation is a name column
    // although the definition holds a number.
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Attributes", Kind::Clob, 0, false, false},
                                {"Path", Kind::Name, 255, true, false},
                                {"InMemory", Kind::Boolean, 0, false, false},
                                {"EncryptedCatalog", Kind::Boolean, 0, false, false},
                                {"DefaultCollation", Kind::Name, 40, true, false},
                                {"CatalogVersion", Kind::Decimal, 2, false, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

void TVODDatabasePrivileges::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefinePrivilegeTable(table);
}
