/*
 * Keeps the settings of a store, which is either a local path or a connection to a store on a
 * remote server, and turns them into stream form, SQL text and lock ranges. The setters write a
 * field and mark the object modified only when the value really changes, while Assign and
 * LoadFromStream write the fields directly. Which settings matter depends on the store type, and
 * GetCreateSQL shows how they take precedence over one another. The layouts of the information
 * tables for stores, their privileges and their files close the code.
 */
#include "engine/catalog/vodconfig_stores.h"

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_users.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodlockmgr.h"

namespace {

// What scripts show in place of a store's passwords unless the
// configuration allows showing them.
constexpr char kPasswordPlaceholder[] = "<Password>";
// The loopback address a new remote store points at.
constexpr char kLoopbackAddress[] = "127.0.0.1";

// Falls back to one shared set of defaults when the object has no configuration, so callers get a
// usable reference and need no null check.
const TVODConfigSettings& SettingsOf(const TVODConfigObject& object) {
    static const TVODConfigSettings defaults;
    TVODConfig* config = ConfigOf(object);
    return config ? config->Settings : defaults;
}

}  // namespace

TVODStore::TVODStore(TVODConfigRoot* root) : TVODPrivilegedConfigObject(root) {}

TVODStore::TVODStore(TVODConfigRoot* root, TVODUser* owner)
    : TVODPrivilegedConfigObject(root, owner),
      address_(kLoopbackAddress),
      port_(vodstore::DefaultPort),
      compression_(vodstore::DefaultCompression),
      timeout_(vodstore::DefaultTimeout),
      ping_(true),
      pingInterval_(vodstore::DefaultPingInterval) {
    // These are copies, so a later change of the configuration's defaults does not reach this
    // store. GetCreateSQL compares with the defaults of the moment and would then start to write
    // the clauses for a signature or encryption password that is not empty.
    const TVODConfigSettings& settings = SettingsOf(*this);
    signature_ = settings.DefaultSignature;
    encryptionPassword_ = settings.DefaultEncryptionPassword;
}

int64_t TVODStore::GetMemorySize() const {
    // The subtraction leaves just the bytes this class adds to its base, which reports its own
    // share.
    return TVODPrivilegedConfigObject::GetMemorySize() +
           static_cast<int64_t>(sizeof(TVODStore) - sizeof(TVODPrivilegedConfigObject)) +
           TextMemorySize(path_);
}

void TVODStore::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODPrivilegedConfigObject::Assign(source, copyCompiled);
    // A source of another kind hands over only what the base class copies.
    const auto* other = dynamic_cast<const TVODStore*>(&source);
    if (!other)
        return;
    storeType_ = other->storeType_;
    path_ = other->path_;
    reservedFlag_ = other->reservedFlag_;
    address_ = other->address_;
    host_ = other->host_;
    port_ = other->port_;
    service_ = other->service_;
    signature_ = other->signature_;
    encrypted_ = other->encrypted_;
    encryptionPassword_ = other->encryptionPassword_;
    compression_ = other->compression_;
    timeout_ = other->timeout_;
    ping_ = other->ping_;
    pingInterval_ = other->pingInterval_;
    userName_ = other->userName_;
    password_ = other->password_;
    // lockSlot_ is not copied: it decides the range GetLockOffset returns, so the copy keeps its
    // own slot rather than share the locks of the source.
    remoteStore_ = other->remoteStore_;
}

// The order of the writes is the format, and LoadFromStream must read the same fields in the same
// order; a field added to one side alone would shift everything after it. The brief flag matters
// only to the base, since this class writes the same fields either way.
void TVODStore::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODPrivilegedConfigObject::SaveToStream(stream, brief);
    stream.WriteInteger(storeType_);
    stream.WriteString(path_);
    stream.WriteBoolean(reservedFlag_);
    stream.WriteString(address_);
    stream.WriteString(host_);
    stream.WriteInteger(port_);
    stream.WriteString(service_);
    stream.WriteString(signature_);
    stream.WriteBoolean(encrypted_);
    stream.WriteString(encryptionPassword_);
    stream.WriteInteger(compression_);
    stream.WriteInteger(timeout_);
    stream.WriteBoolean(ping_);
    stream.WriteInteger(pingInterval_);
    stream.WriteString(userName_);
    stream.WriteString(password_);
    stream.WriteString(remoteStore_);
    // Saved although Assign skips it, so that a reloaded store returns to the same lock range.
    stream.WriteInteger(lockSlot_);
}

// Strings are read into the members in place, so a raise partway leaves the store partly loaded.
void TVODStore::LoadFromStream(TVODMemoryStream& stream) {
    TVODPrivilegedConfigObject::LoadFromStream(stream);
    storeType_ = stream.ReadInteger();
    stream.ReadString(path_, false);
    reservedFlag_ = stream.ReadBoolean();
    stream.ReadString(address_, false);
    stream.ReadString(host_, false);
    port_ = stream.ReadInteger();
    stream.ReadString(service_, false);
    stream.ReadString(signature_, false);
    encrypted_ = stream.ReadBoolean();
    stream.ReadString(encryptionPassword_, false);
    compression_ = stream.ReadInteger();
    timeout_ = stream.ReadInteger();
    ping_ = stream.ReadBoolean();
    pingInterval_ = stream.ReadInteger();
    stream.ReadString(userName_, false);
    stream.ReadString(password_, false);
    stream.ReadString(remoteStore_, false);
    lockSlot_ = stream.ReadInteger();
}

// The slot and the kind pick the place, and kVODStoreLockBase is where the slots of stores are
// counted from. The length below needs no base because it does not depend on position.
int64_t TVODStore::GetLockOffset(int32_t kind) const {
    return SlotLockOffset(lockSlot_, kind, kVODStoreLockBase);
}

int64_t TVODStore::GetLockLength(int32_t kind) const {
    return SlotLockLength(lockSlot_, kind);
}

void TVODStore::GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    for (int32_t p : {vodpriv::Select, vodpriv::Create, vodpriv::Alter, vodpriv::Drop})
        GrantPrivilege(grantedBy, grantedTo, p);
}

// The public gets Select alone; Create, Alter and Drop come only with GrantAllPrivileges.
void TVODStore::GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) {
    GrantPrivilege(grantedBy, grantedTo, vodpriv::Select);
}

// Ignores both flags. A store type that is neither local nor remote yields just the opening line,
// the description and the attributes.
std::string TVODStore::GetCreateSQL(bool, bool) const {
    const TVODConfigSettings& settings = SettingsOf(*this);
    // While passwords are hidden the text holds the placeholder as a literal, so such a script
    // does not carry the real secrets and needs them filled in before it can recreate the store.
    auto secret = [&settings](const std::string& text) {
        return QuoteText(settings.ShowUserPasswords ? text : kPasswordPlaceholder, '\'');
    };
    std::string sql = "CREATE STORE " + QuoteText(Name(), '"') + " AS";
    if (storeType_ == vodstore::Local) {
        sql += "\r\nLOCAL PATH " + QuoteText(path_, '\'');
    } else if (storeType_ == vodstore::Remote) {
        // An address wins over a host, and a port other than 0 wins over a service. With an empty
        // address, host "alpha", port 0 and service "beta", the text has REMOTE HOST 'alpha' and
        // SERVICE 'beta'.
        if (!address_.empty())
            sql += "\r\nREMOTE ADDRESS " + QuoteText(address_, '\'');
        else
            sql += "\r\nREMOTE HOST " + QuoteText(host_, '\'');
        if (port_ != 0)
            sql += "\r\nPORT " + IntToText(port_);
        else
            sql += "\r\nSERVICE " + QuoteText(service_, '\'');
        sql += "\r\nUSER " + QuoteText(userName_, '\'');
        sql += "\r\nPASSWORD " + secret(password_);
        // The remote store is an identifier, hence double quotes where the values around it are
        // literals.
        sql += "\r\nSTORE " + QuoteText(remoteStore_, '"');
        // Secrets compare exactly: one that differs only in case is another.
        if (!signature_.empty() && signature_ != settings.DefaultSignature)
            sql += "\r\nSIGNATURE " + secret(signature_);
        if (!encryptionPassword_.empty() &&
            encryptionPassword_ != settings.DefaultEncryptionPassword)
            sql += "\r\nENCRYPTED WITH PASSWORD " + secret(encryptionPassword_);
        // Settings equal to their defaults are left out from SIGNATURE on, so a store made with an
        // owner and not changed since writes none of these clauses while the configuration's
        // defaults stay the same.
        if (compression_ != vodstore::DefaultCompression)
            sql += "\r\nCOMPRESSION " + IntToText(compression_);
        if (timeout_ != vodstore::DefaultTimeout)
            sql += "\r\nTIMEOUT " + IntToText(timeout_);
        if (ping_ && pingInterval_ != vodstore::DefaultPingInterval)
            sql += "\r\nPING " + IntToText(pingInterval_);
    }
    return sql + DescriptionAndAttributesSQL(Description(), Attributes());
}

std::string TVODStore::GetDropSQL(bool, bool) const {
    return "DROP STORE " + QuoteText(Name(), '"');
}

// ---- setters ------------------------------------------------------------

// Names compare without regard to case; paths and secrets use ChangeValue.
void TVODStore::ChangeText(std::string& field, const std::string& value) {
    // A change of case alone is dropped: setting "MAIN" over "Main" keeps "Main" and does not mark
    // the store modified.
    if (TextEqualCI(field, value))
        return;
    field = value;
    SetModified(true);
}

// Compares exactly, so for a string a change of case counts. The template is defined here rather
// than in the header, which works as long as its callers are in this file too.
template <class T>
void TVODStore::ChangeValue(T& field, T value) {
    if (field == value)
        return;
    field = value;
    SetModified(true);
}

// Switching the type leaves the settings of the other type in place; GetCreateSQL passes over
// them.
void TVODStore::SetStoreType(int32_t value) {
    ChangeValue(storeType_, value);
}
void TVODStore::SetPath(const std::string& value) {
    ChangeValue(path_, value);
}
void TVODStore::SetReservedFlag(bool value) {
    ChangeValue(reservedFlag_, value);
}
// Does not clear the host. A store made with an owner starts with the loopback address, so a host
// shows in the CREATE text only after the address is set to empty.
void TVODStore::SetAddress(const std::string& value) {
    ChangeText(address_, value);
}
void TVODStore::SetHost(const std::string& value) {
    ChangeText(host_, value);
}
// Setting 0 makes GetCreateSQL name the service instead.
void TVODStore::SetPort(int32_t value) {
    ChangeValue(port_, value);
}
void TVODStore::SetService(const std::string& value) {
    ChangeText(service_, value);
}
void TVODStore::SetSignature(const std::string& value) {
    ChangeValue(signature_, value);
}
void TVODStore::SetEncrypted(bool value) {
    ChangeValue(encrypted_, value);
}
void TVODStore::SetEncryptionPassword(const std::string& value) {
    ChangeValue(encryptionPassword_, value);
}
void TVODStore::SetCompression(int32_t value) {
    ChangeValue(compression_, value);
}
void TVODStore::SetTimeout(int32_t value) {
    ChangeValue(timeout_, value);
}
void TVODStore::SetPing(bool value) {
    ChangeValue(ping_, value);
}
void TVODStore::SetPingInterval(int32_t value) {
    ChangeValue(pingInterval_, value);
}
void TVODStore::SetUserName(const std::string& value) {
    ChangeText(userName_, value);
}
void TVODStore::SetPassword(const std::string& value) {
    ChangeValue(password_, value);
}
void TVODStore::SetRemoteStore(const std::string& value) {
    ChangeText(remoteStore_, value);
}
// Moves the ranges that GetLockOffset and GetLockLength return, so a lock taken under the old slot
// must be released before the change.
void TVODStore::SetLockSlot(int32_t value) {
    ChangeValue(lockSlot_, value);
}

// ---- layouts ------------------------------------------------------------

void TVODStores::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // One layout serves local and remote stores alike. The reserved flag and the lock slot have no
    // column, so they do not show in this table.
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"Attributes", Kind::Clob, 0, false, false},
                                {"Type", Kind::Name, 15, true, false},
                                {"Path", Kind::Name, 255, true, false},
                                {"Address", Kind::Name, 16, true, false},
                                {"Host", Kind::Name, 60, true, false},
                                {"Port", Kind::Integer, 0, false, false},
                                {"Service", Kind::Name, 60, true, false},
                                {"UserName", Kind::Name, 40, true, false},
                                {"Password", Kind::Name, 60, false, false},
                                {"RemoteStore", Kind::Name, 40, true, false},
                                {"Signature", Kind::Name, 60, false, false},
                                {"Encrypted", Kind::Boolean, 0, false, false},
                                {"EncryptionPassword", Kind::Name, 60, false, false},
                                {"Compression", Kind::Integer, 0, false, false},
                                {"Timeout", Kind::Integer, 0, false, false},
                                {"Ping", Kind::Boolean, 0, false, false},
                                {"PingInterval", Kind::Integer, 0, false, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

void TVODStorePrivileges::DefineSystemTable(TVODSystemTableDefinition& table) const {
    // The layout comes from the shared helper, so a change there reaches this table too.
    DefinePrivilegeTable(table);
}

void TVODStoreFiles::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // Rows describe files, not configuration objects. BigInt leaves room for sizes beyond 32 bits.
    DefineSystemColumns(table, {{"Name", Kind::Name, 255, true, true},
                                {"CreatedOn", Kind::Timestamp, 0, false, true},
                                {"ModifiedOn", Kind::Timestamp, 0, false, true},
                                {"Size", Kind::BigInt, 0, false, false}});
}
