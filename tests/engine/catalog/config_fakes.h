#pragma once
// Helpers of the configuration tests: a configuration at the current
// metadata version, user and role makers, dates as day numbers, a fake
// database catalog, and a hook recorder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "engine/catalog/vodconfig.h"
#include "engine/foundation/voddatetime.h"
#include "engine/storage/vodenginemgr.h"
#include "objmgr_fakes.h"

// Configuration settings of the tests: the cheapest password hash the
// library accepts, so that making users stays fast.
inline TVODConfigSettings TestConfigSettings() {
    TVODConfigSettings settings;
    settings.PasswordHashOpsLimit = kVODMinPasswordHashOpsLimit;
    settings.PasswordHashMemLimit = kVODMinPasswordHashMemLimit;
    return settings;
}

// A configuration as the session has it before a write: stamped 2.05.
inline std::unique_ptr<TVODConfig> MakeConfig() {
    auto config = std::make_unique<TVODConfig>(TestConfigSettings());
    config->SetName("VODConfig");
    config->SetVersion(kVODConfigMetadataVersion);
    return config;
}

// One session's configuration file: root, lock manager and file manager.
// No version stamp is set before a write: the root's stream carries its own.
struct ConfigFileSession {
    ConfigFileSession(TVODFileManager& files, const std::string& path,
                      const TVODEngineManagerSettings& settings, bool encrypted)
        : locks(&root, &files), manager(root, files, locks, settings, encrypted) {
        root.SetName("VODConfig");
        locks.SetFileName(path + ".VODLck");
        locks.Open();
        manager.InitializeHeader();
        manager.SetFileName(path);
        manager.SetBackupFileName(path + ".Old");
    }
    TVODConfig root{TestConfigSettings()};
    SlotLocks locks;
    TestConfigManager manager;
};

inline TVODUser* AddUser(TVODConfig& config, const std::string& name,
                         const std::string& password = "secret") {
    std::unique_ptr<TVODConfigObject> made = config.Users().NewItem();
    auto* user = static_cast<TVODUser*>(made.get());
    user->SetName(name);
    user->SetPassword(password);
    user->SetLockSlot(config.GetFreeUserSlot());
    config.Users().Add(user);
    made.release();
    return user;
}

inline TVODRole* AddRole(TVODConfig& config, const std::string& name) {
    std::unique_ptr<TVODConfigObject> made = config.Roles().NewItem();
    auto* role = static_cast<TVODRole*>(made.get());
    role->SetName(name);
    config.Roles().Add(role);
    made.release();
    return role;
}

inline TVODDatabaseContainer* AddDatabase(TVODConfig& config, const std::string& name,
                                          TVODUser* owner) {
    std::unique_ptr<TVODConfigObject> made = config.Databases().NewOwnedItem(owner);
    auto* database = static_cast<TVODDatabaseContainer*>(made.get());
    database->SetName(name);
    config.Databases().Add(database);
    made.release();
    return database;
}

inline TVODStore* AddStore(TVODConfig& config, const std::string& name, TVODUser* owner) {
    std::unique_ptr<TVODConfigObject> made = config.Stores().NewOwnedItem(owner);
    auto* store = static_cast<TVODStore*>(made.get());
    store->SetName(name);
    store->SetLockSlot(config.GetFreeStoreSlot());
    config.Stores().Add(store);
    made.release();
    return store;
}

inline TVODJob* AddJob(TVODConfig& config, const std::string& name) {
    std::unique_ptr<TVODConfigObject> made = config.Jobs().NewItem();
    auto* job = static_cast<TVODJob*>(made.get());
    job->SetName(name);
    job->SetLockSlot(config.GetFreeJobSlot());
    config.Jobs().Add(job);
    made.release();
    return job;
}

// The day number of a calendar date.
inline int32_t Day(int32_t year, int32_t month, int32_t day) {
    TVODDateParts parts;
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    int32_t date = 0;
    EncodeDateValue(parts, false, date);
    return date;
}

// Milliseconds since midnight.
inline int32_t Clock(int32_t hour, int32_t minute, int32_t second = 0) {
    return ((hour * 60 + minute) * 60 + second) * 1000;
}

inline int64_t At(int32_t date, int32_t time) {
    return static_cast<int64_t>(date) * 86400000 + time;
}

// The catalog of an open database: the lists whose objects name users and
// roles, and the tables of its transaction.
class FakeCatalog : public TVODDatabaseCatalog {
public:
    explicit FakeCatalog(TVODConfig* config) : Tables(config) {}
    bool IsCatalogLoaded() const override { return Loaded; }
    std::vector<TVODConfigObjects*> GetAuthorizationLists() override { return {&Tables}; }
    std::vector<TVODPrivilegedConfigObject*> GetEnlistedTables() override { return Enlisted; }
    bool EnlistTable(TVODPrivilegedConfigObject& table) override {
        Enlisted.push_back(&table);
        return true;
    }
    int64_t GetCatalogMemorySize() const override { return 1000; }
    int32_t GetCatalogObjectCount() const override { return 7; }

    bool Loaded = true;
    TVODStores Tables;  // privileged objects standing for the schema's tables
    std::vector<TVODPrivilegedConfigObject*> Enlisted;
};
