#pragma once
// A database definition is the configuration's record of one database:
// where its files live (a folder, or memory), whether its catalog file is
// encrypted, its owner and the privileges granted on it, and, while the
// database is open, its catalog. Renames and drops of users and roles (and
// of the modules and word generators that catalog objects name) are
// carried from the definition into its catalog.
//
// Stream form (after the privileged-object form; the brief form writes the
// same fields after the brief privileged form):
//   Path              text   database folder; empty in memory
//   InMemory          byte
//   EncryptedCatalog  byte   versions above 1.06 only
//   Reserved          int32  kept, copied and streamed as found
//   DefaultCollation  int32  version 2.04 and later
//
// Lock ranges in the database's own lock file:
//   shared, exclusive   offset 4096       length 4096
//   read, write         offset 16793601   length 16777216
//   transaction         offset 16789505   length 4096

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_privileges.h"

// The first version whose database streams hold the encrypted-catalog flag
// is the one above this.
inline constexpr int64_t kVODEncryptedCatalogVersion = 10600;
inline constexpr int64_t kVODDefaultCollationVersion = 20400;
inline constexpr int32_t kVODMaxDatabases = 4096;

// What a database definition asks of the catalog of the open database. The
// catalog root implements it.
class TVODDatabaseCatalog {
public:
    virtual ~TVODDatabaseCatalog() = default;
    // The catalog has been read from its file.
    virtual bool IsCatalogLoaded() const = 0;
    // The default schema's base tables, views, procedures and functions, in
    // this order: the lists whose objects may name users and roles (owners,
    // grants), modules and word generators.
    virtual std::vector<TVODConfigObjects*> GetAuthorizationLists() = 0;
    // The tables enlisted in the database's current transaction.
    virtual std::vector<TVODPrivilegedConfigObject*> GetEnlistedTables() = 0;
    // Adds a table to them (once) for the rest of the transaction; false
    // for an object that is not one of the catalog's base tables.
    virtual bool EnlistTable(TVODPrivilegedConfigObject& table) = 0;
    virtual int64_t GetCatalogMemorySize() const = 0;
    virtual int32_t GetCatalogObjectCount() const = 0;
};

class TVODDatabaseContainer : public TVODPrivilegedConfigObject {
public:
    // A definition being read from a file: Reserved and DefaultCollation 0
    // until the stream is read.
    explicit TVODDatabaseContainer(TVODConfigRoot* root);
    TVODDatabaseContainer(TVODConfigRoot* root, TVODUser* owner);

    std::string GetTypeName() const override { return "database"; }
    std::string GetParentName() const override { return {}; }
    std::string GetParentTypeName() const override { return {}; }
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
    void AddHeldLock(int32_t kind) override;
    void RemoveHeldLock(int32_t kind) override;
    void IncUseCount() override;
    void DecUseCount() override;
    // A base table of the open catalog that a range the database holds
    // covers (one made after its transaction over every table began).
    bool Enlist(TVODLockableObject& object) override;
    void GrantAllPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;
    void GrantPublicPrivileges(TVODUser* grantedBy, TVODAuthorization* grantedTo) override;
    void SetInTransaction() override;
    void ClearInTransaction() override;
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // Error 100 "The catalog was not read properly".
    [[noreturn]] virtual void RaiseCatalogReadError() const;

    // Each marks the definition modified only on a change (the path
    // compares exactly, as file names do).
    void SetPath(const std::string& path);
    void SetInMemory(bool value);
    void SetEncryptedCatalog(bool value);
    void SetDefaultCollation(int32_t collation);
    // Set by the database manager while the database is open.
    void SetCatalog(TVODDatabaseCatalog* catalog) { catalog_ = catalog; }
    void SetSessionPrivate(bool value) { sessionPrivate_ = value; }

    const std::string& Path() const { return path_; }
    bool InMemory() const { return inMemory_; }
    bool EncryptedCatalog() const { return encryptedCatalog_; }
    int32_t DefaultCollation() const { return defaultCollation_; }
    int32_t Reserved() const { return reserved_; }
    TVODDatabaseCatalog* Catalog() const { return catalog_; }
    bool SessionPrivate() const { return sessionPrivate_; }

private:
    // The loaded catalog, or error 100.
    TVODDatabaseCatalog& LoadedCatalog() const;
    // Passes a rename or drop into the catalog inside a catalog update; a
    // failure cancels the update and goes no further.
    template <class Fn>
    void ChangeCatalogReferences(Fn change);
    template <class Fn>
    void ForEachEnlistedTable(Fn fn);

    std::string path_;
    bool inMemory_ = false;
    bool encryptedCatalog_ = false;
    int32_t defaultCollation_ = 0;
    int32_t reserved_ = 0;
    TVODDatabaseCatalog* catalog_ = nullptr;
    bool sessionPrivate_ = false;
};

class TVODDatabaseContainers : public TVODPrivilegedConfigObjects {
public:
    using TVODPrivilegedConfigObjects::TVODPrivilegedConfigObjects;

    std::string GetTypeName() const override { return "database"; }
    std::string GetParentName() const override { return {}; }
    std::string GetParentTypeName() const override { return {}; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODDatabaseContainer>(Root());
    }
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override {
        return std::make_unique<TVODDatabaseContainer>(Root(), owner);
    }
    int32_t GetMaxCount() const override { return kVODMaxDatabases; }
    std::string GetSystemTableName() const override { return "Databases"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODDatabaseContainer* GetItem(int32_t index) const {
        return static_cast<TVODDatabaseContainer*>(TVODConfigObjects::GetItem(index));
    }
};

class TVODDatabasePrivileges : public TVODPrivileges {
public:
    using TVODPrivileges::TVODPrivileges;
    std::string GetSystemTableName() const override { return "DatabasePrivileges"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};
