#pragma once
// A store is a named place for backup and update files: a local folder, or
// a store on a remote engine reached over the network. TVODStore is its
// definition: the kind, the folder or the remote endpoint and login, and
// the transport settings.
//
// Stream form (after the privileged-object form; no version gate):
//   StoreType           int32  1 local, 2 remote
//   Path                text
//   ReservedFlag        byte
//   Address             text
//   Host                text
//   Port                int32
//   Service             text
//   Signature           text
//   Encrypted           byte
//   EncryptionPassword  text   as given: the configuration file is enciphered
//   Compression         int32  0..9
//   Timeout             int32  seconds
//   Ping                byte
//   PingInterval        int32  seconds
//   UserName            text
//   Password            text   as given
//   RemoteStore         text
//   LockSlot            int32
//
// Lock ranges in the configuration lock file: shared and exclusive take
// 4,096 bytes at (LockSlot - 1) x 4096 + 33566722; a slot outside 1..4096
// locks nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_privileges.h"

inline constexpr int64_t kVODStoreLockBase = 33566722;
inline constexpr int32_t kVODMaxStores = 4096;

namespace vodstore {
inline constexpr int32_t Local = 1;
inline constexpr int32_t Remote = 2;
inline constexpr int32_t DefaultPort = 12010;
inline constexpr int32_t DefaultCompression = 6;
inline constexpr int32_t DefaultTimeout = 180;
inline constexpr int32_t DefaultPingInterval = 60;
}  // namespace vodstore

class TVODStore : public TVODPrivilegedConfigObject {
public:
    // A store being read from a file: everything empty until the stream is
    // read.
    explicit TVODStore(TVODConfigRoot* root);
    // A new store with the transport defaults.
    TVODStore(TVODConfigRoot* root, TVODUser* owner);

    std::string GetTypeName() const override { return "store"; }
    int64_t GetMemorySize() const override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;
    void GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;
    void GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;
    // The remote login password and a signature or encryption password that
    // is not exactly the default show as "<Password>" unless the root's
    // ShowUserPasswords is set.
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // ---- setters: each marks the store modified only on a change; the
    // path, the signature and the passwords compare exactly, the other texts
    // (names) ignoring case -------------------------------------------------
    void SetStoreType(int32_t value);
    void SetPath(const std::string& value);
    void SetReservedFlag(bool value);
    void SetAddress(const std::string& value);
    void SetHost(const std::string& value);
    void SetPort(int32_t value);
    void SetService(const std::string& value);
    void SetSignature(const std::string& value);
    void SetEncrypted(bool value);
    void SetEncryptionPassword(const std::string& value);
    void SetCompression(int32_t value);
    void SetTimeout(int32_t value);
    void SetPing(bool value);
    void SetPingInterval(int32_t value);
    void SetUserName(const std::string& value);
    void SetPassword(const std::string& value);
    void SetRemoteStore(const std::string& value);
    void SetLockSlot(int32_t value);

    int32_t StoreType() const { return storeType_; }
    const std::string& Path() const { return path_; }
    bool ReservedFlag() const { return reservedFlag_; }
    const std::string& Address() const { return address_; }
    const std::string& Host() const { return host_; }
    int32_t Port() const { return port_; }
    const std::string& Service() const { return service_; }
    const std::string& Signature() const { return signature_; }
    bool Encrypted() const { return encrypted_; }
    const std::string& EncryptionPassword() const { return encryptionPassword_; }
    int32_t Compression() const { return compression_; }
    int32_t Timeout() const { return timeout_; }
    bool Ping() const { return ping_; }
    int32_t PingInterval() const { return pingInterval_; }
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    const std::string& RemoteStore() const { return remoteStore_; }
    int32_t LockSlot() const { return lockSlot_; }

private:
    void ChangeText(std::string& field, const std::string& value);
    template <class T>
    void ChangeValue(T& field, T value);

    int32_t storeType_ = 0;
    std::string path_;
    bool reservedFlag_ = false;
    std::string address_;
    std::string host_;
    int32_t port_ = 0;
    std::string service_;
    std::string signature_;
    bool encrypted_ = false;
    std::string encryptionPassword_;
    int32_t compression_ = 0;
    int32_t timeout_ = 0;
    bool ping_ = false;
    int32_t pingInterval_ = 0;
    std::string userName_;
    std::string password_;
    std::string remoteStore_;
    int32_t lockSlot_ = 0;
};

class TVODStores : public TVODPrivilegedConfigObjects {
public:
    using TVODPrivilegedConfigObjects::TVODPrivilegedConfigObjects;

    std::string GetTypeName() const override { return "store"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODStore>(Root());
    }
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override {
        return std::make_unique<TVODStore>(Root(), owner);
    }
    int32_t GetMaxCount() const override { return kVODMaxStores; }
    std::string GetSystemTableName() const override { return "Stores"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODStore* GetItem(int32_t index) const {
        return static_cast<TVODStore*>(TVODConfigObjects::GetItem(index));
    }
};

class TVODStorePrivileges : public TVODPrivileges {
public:
    using TVODPrivileges::TVODPrivileges;
    std::string GetSystemTableName() const override { return "StorePrivileges"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

// Holds no objects; lays out the "Files" table of a store's files.
class TVODStoreFiles : public TVODPrivilegedConfigObjects {
public:
    using TVODPrivilegedConfigObjects::TVODPrivilegedConfigObjects;
    std::string GetSystemTableName() const override { return "Files"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};
