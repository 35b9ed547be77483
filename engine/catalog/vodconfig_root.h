#pragma once
// TVODConfig is the root object of the engine configuration: the one object
// the configuration file stores, and the Root of every configuration and
// catalog object. It owns the collections of configuration objects, makes
// the built-in objects every configuration has, hands out object IDs,
// carries the metadata version of the configuration stream, answers the
// byte ranges through which sessions lock the configuration, and holds the
// hooks through which its objects reach the session that owns it.
//
// Stream form (the whole content of a configuration file; none of the base
// object fields; data types, collations and authorizations never stored):
//   Version         int64 Currency  version x 10,000; above 2.05 is refused
//   LastID          int32           the last object ID handed out
//   TextFilters     collection
//   WordGenerators  collection
//   Migrators       collection      versions above 1.02
//   Users           collection
//   Roles           collection
//   Databases       collection
//   Jobs            collection
//   Stores          collection      version 2.00 and later
//   Modules         collection      version 2.04 and later
// Every object read after Version picks its older layouts by asking the
// root's version. System objects are never stored: they are made again by
// the constructor, and loading merges the stored items by ID behind them.
//
// Lock ranges in the configuration lock file:
//   transaction   offset 4096   length 1
//   read, write   offset 4097   length 4096
// The log locks 8193 and 8194.., users from 12290, jobs from 16789506,
// stores from 33566722 and modules from 50343938, 4,096 bytes per slot.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_jobs.h"
#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_privileges.h"
#include "engine/catalog/vodconfig_stores.h"
#include "engine/catalog/vodconfig_textfilters.h"
#include "engine/catalog/vodconfig_users.h"

class TVODExprParser;
class TVODExprValidater;
class TVODExprBuilder;
class TVODStoredSQLCompiler;

inline constexpr int64_t kVODMigratorsVersion = 10200;
inline constexpr int64_t kVODStoresVersion = 20000;
inline constexpr int64_t kVODModulesVersion = 20400;
// The metadata version every configuration this engine writes carries.
inline constexpr int64_t kVODConfigMetadataVersion = 20500;

// The built-in secrets, the login password hash cost and the password
// display switch the configuration uses. The session copies them from the
// engine settings, whose defaults they start with. None of the secrets is
// ever shown or logged.
struct TVODConfigSettings {
    TVODConfigSettings();

    std::string DefaultSignature;
    std::string DefaultEncryptionPassword;
    // The first password of the Administrator user of a configuration made
    // anew; read only while the root makes its built-in objects.
    std::string DefaultAdministratorPassword;
    // The Argon2id cost of the login password hashes written from now on.
    uint64_t PasswordHashOpsLimit;
    uint64_t PasswordHashMemLimit;
    // Whether scripts may show the passwords of store logins.
    bool ShowUserPasswords = false;
};

class TVODConfig : public TVODLockableConfigObject, public TVODConfigRoot, public TVODModuleHost {
public:
    // The settings come first: the built-in objects are made with them.
    explicit TVODConfig(const TVODConfigSettings& settings = TVODConfigSettings());
    ~TVODConfig() override;

    // ---- TVODConfigRoot -------------------------------------------------
    TVODConfigObject& GetRootObject() override { return *this; }
    int32_t NextObjectID() override { return NextID(); }
    void ObjectRemoved(TVODConfigObject& object) override { NotifyObjectRemoved(object); }

    // ---- TVODModuleHost -------------------------------------------------
    std::string GetConfigPath() const override { return ConfigPath; }
    TVODModules* GetModules() override { return modules_.get(); }
    TVODTextFilters* GetTextFilters() override { return textFilters_.get(); }
    TVODWordGenerators* GetWordGenerators() override { return wordGenerators_.get(); }
    TVODMigrators* GetMigrators() override { return migrators_.get(); }
    TVODConfigObjects* GetDatabases() override { return databases_.get(); }
    void NotifyModuleLoading(TVODModule& module) override;
    void NotifyModuleLoadError(TVODModule& module, const EVODException& error) override;
    void NotifyModuleCallback(TVODModule& module, int32_t kind, void* data,
                              int32_t& value) override;
    void NotifyModuleUnloaded(TVODModule& module) override;

    // ---- overrides ------------------------------------------------------
    int64_t GetVersion() const override { return version_; }
    bool IsModified() const override { return modified_; }
    void SetModified(bool value) override { modified_ = value; }
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "configuration"; }
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;

    // ---- operations -----------------------------------------------------
    // Steps LastID (2,147,483,647 wraps to 1), marks modified, answers it.
    int32_t NextID();
    void SetVersion(int64_t version);
    // The smallest positive lock slot no user (job, store) uses.
    int32_t GetFreeUserSlot() const;
    int32_t GetFreeJobSlot() const;
    int32_t GetFreeStoreSlot() const;
    int32_t GetFreeModuleSlot() const;
    // System, or a holder of the role "Administrators".
    bool IsAdministrator(const TVODUser& user) const;
    // Every user, then every role.
    void RebuildAuthorizations();
    // Through OnGetCollationName; empty when unset.
    std::string GetCollationName(int32_t collationID) const;

    // ---- notifiers: each calls its hook when set ------------------------
    void NotifyObjectRemoved(TVODConfigObject& object);
    void NotifyOpenDatabase(TVODDatabaseContainer& database);
    void NotifyCloseDatabase(TVODDatabaseContainer& database);
    void NotifyBeginCatalogUpdate(TVODDatabaseContainer& database);
    void NotifyCancelCatalogUpdate(TVODDatabaseContainer& database);
    void NotifyEndCatalogUpdate(TVODDatabaseContainer& database);

    // ---- hooks the owning session installs ------------------------------
    std::function<void(TVODDatabaseContainer&)> OnOpenDatabase;
    std::function<void(TVODDatabaseContainer&)> OnCloseDatabase;
    std::function<void(TVODDatabaseContainer&)> OnBeginCatalogUpdate;
    std::function<void(TVODDatabaseContainer&)> OnCancelCatalogUpdate;
    std::function<void(TVODDatabaseContainer&)> OnEndCatalogUpdate;
    std::function<void(TVODConfigObject&)> OnObjectRemoved;
    std::function<void(int32_t collationID, std::string& name)> OnGetCollationName;
    // Fills the collations on their first use (Collations()), once; the
    // configuration's modified state stays as it was.
    std::function<void(TVODCollations&)> OnFillCollations;
    std::function<void(TVODModule&)> OnModuleLoading;
    std::function<void(TVODModule&, const EVODException&)> OnModuleLoadError;
    std::function<void(TVODModule&, int32_t kind, void* data, int32_t& value)> OnModuleCallback;
    std::function<void(TVODModule&)> OnModuleUnloaded;

    // ---- what the session hands in (not owned) --------------------------
    TVODExprParser* Parser = nullptr;
    TVODExprValidater* Validater = nullptr;
    TVODExprBuilder* Builder = nullptr;
    TVODRoutineCompiler* RoutineCompiler = nullptr;
    // Compiles the stored SQL of catalog objects (column rules, checks).
    TVODStoredSQLCompiler* StoredSQLCompiler = nullptr;
    TVODConfigSettings Settings;
    // The configuration folder.
    std::string ConfigPath;

    // ---- the collections and built-ins ----------------------------------
    int32_t LastID() const { return lastID_; }
    TVODDataTypes& DataTypes() { return *dataTypes_; }
    // Filled through OnFillCollations first when it is set.
    TVODCollations& Collations();
    TVODModules& Modules() { return *modules_; }
    TVODTextFilters& TextFilters() { return *textFilters_; }
    TVODWordGenerators& WordGenerators() { return *wordGenerators_; }
    TVODMigrators& Migrators() { return *migrators_; }
    TVODAuthorizations& Authorizations() { return *authorizations_; }
    TVODUsers& Users() { return *users_; }
    TVODRoles& Roles() { return *roles_; }
    TVODDatabaseContainers& Databases() { return *databases_; }
    TVODJobs& Jobs() { return *jobs_; }
    TVODStores& Stores() { return *stores_; }
    TVODWordGenerator* DefaultWordGenerator() const { return defaultWordGenerator_; }
    TVODUser* SystemUser() const { return systemUser_; }
    TVODUser* AdministratorUser() const { return administratorUser_; }
    TVODRole* AdministratorsRole() const { return administratorsRole_; }
    TVODRole* PublicRole() const { return publicRole_; }
    TVODDatabaseContainer* ConfigurationDatabase() const { return configurationDatabase_; }
    TVODDatabaseContainer* CursorCacheDatabase() const { return cursorCacheDatabase_; }

private:
    void CreateBuiltInObjects();
    TVODUser* AddBuiltInUser(const char* name, const char* description, bool system);
    TVODRole* AddBuiltInRole(const char* name, const char* description);
    TVODDatabaseContainer* AddBuiltInDatabase(const char* name, const char* description);

    int32_t lastID_ = 2;
    // Mutable: saving stamps the current version (SaveToStream).
    mutable int64_t version_ = 0;
    TVODWordGenerator* defaultWordGenerator_ = nullptr;
    TVODUser* systemUser_ = nullptr;
    TVODUser* administratorUser_ = nullptr;
    TVODRole* administratorsRole_ = nullptr;
    TVODRole* publicRole_ = nullptr;
    TVODDatabaseContainer* configurationDatabase_ = nullptr;
    TVODDatabaseContainer* cursorCacheDatabase_ = nullptr;
    std::unique_ptr<TVODDataTypes> dataTypes_;
    std::unique_ptr<TVODCollations> collations_;
    std::unique_ptr<TVODModules> modules_;
    std::unique_ptr<TVODTextFilters> textFilters_;
    std::unique_ptr<TVODWordGenerators> wordGenerators_;
    std::unique_ptr<TVODMigrators> migrators_;
    std::unique_ptr<TVODAuthorizations> authorizations_;
    std::unique_ptr<TVODUsers> users_;
    std::unique_ptr<TVODRoles> roles_;
    std::unique_ptr<TVODDatabaseContainers> databases_;
    std::unique_ptr<TVODJobs> jobs_;
    std::unique_ptr<TVODStores> stores_;
    mutable bool modified_ = false;
};
