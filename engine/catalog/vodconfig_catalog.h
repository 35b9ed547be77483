#pragma once
// TVODCatalog is the root of one database's catalog: it owns the schemas
// ("Information", the system schema, then "Default", which holds every
// user object), hands out the IDs of the objects made in the catalog,
// carries the metadata version its stream was written with, and answers
// the byte ranges through which sessions lock the catalog. It is the one
// object the catalog file stores. Catalog objects reach it as their
// Catalog(); the database definition reaches it as its TVODDatabaseCatalog.
// Name resolution and the query-shape operations take parse-tree tokens and
// live with the SQL language, as functions over this object.
//
// Stream form (the whole catalog file content; no name, ID or flags of its
// own):
//   Version   int64 Currency   version x 10,000; above 2.05 is refused
//   LastID    int32            the last object ID handed out
//   Schemas   collection       each schema in its own form
//
// Lock ranges in the database's lock file:
//   transaction   offset 8192   length 1
//   read, write   offset 8193   length 4096
//   shared, exclusive and any other kind: none

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_databases.h"
#include "engine/catalog/vodconfig_schemas.h"

class TVODConfig;

// The metadata version every catalog this engine writes carries.
inline constexpr int64_t kVODCatalogMetadataVersion = 20500;

class TVODCatalog : public TVODLockableConfigObject,
                    public TVODConfigRoot,
                    public TVODDatabaseCatalog {
public:
    explicit TVODCatalog(TVODConfig* config);
    ~TVODCatalog() override;

    // ---- TVODConfigRoot -------------------------------------------------
    TVODConfigObject& GetRootObject() override { return *this; }
    int32_t NextObjectID() override { return NextID(); }
    void ObjectRemoved(TVODConfigObject& object) override;

    // ---- TVODDatabaseCatalog --------------------------------------------
    bool IsCatalogLoaded() const override { return catalogLoaded_; }
    std::vector<TVODConfigObjects*> GetAuthorizationLists() override;
    std::vector<TVODPrivilegedConfigObject*> GetEnlistedTables() override;
    bool EnlistTable(TVODPrivilegedConfigObject& table) override;
    int64_t GetCatalogMemorySize() const override { return GetMemorySize(); }
    int32_t GetCatalogObjectCount() const override { return GetObjectCount(); }

    // ---- overrides ------------------------------------------------------
    int64_t GetVersion() const override { return version_; }
    bool IsModified() const override { return modified_; }
    void SetModified(bool value) override { modified_ = value; }
    void SetTransient(bool value) override;
    void SetTemporary(bool value) override;
    bool IsNamed() const override { return false; }
    std::string GetTypeName() const override { return "catalog"; }
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    // Reads Version first (objects read after it pick their layouts by it)
    // and refuses one above 2.05; the caller discards a partly read catalog.
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    int64_t GetLockOffset(int32_t kind) const override;
    int64_t GetLockLength(int32_t kind) const override;

    // ---- root bookkeeping -----------------------------------------------
    // The database definition the catalog belongs to (its parent).
    TVODDatabaseContainer* GetDatabase() const;
    TVODConfig* GetConfig() const { return config_; }
    // Steps LastID (2,147,483,647 wraps to 1), marks modified, answers it.
    int32_t NextID();
    // Marks modified only when the version changes.
    void SetVersion(int64_t version);
    // The smallest positive lock slot no table or view of the default
    // schema uses.
    int32_t GetFreeTableSlot() const;
    // The lowest lock slot no function or procedure of the default schema
    // holds.
    int32_t GetFreeRoutineSlot() const;
    // The database manager says when the catalog has been read from its
    // file (or made anew) and may be asked about its objects.
    void SetCatalogLoaded(bool value) { catalogLoaded_ = value; }
    // The database manager keeps the tables enlisted in the database's
    // current transaction here.
    std::vector<TVODPrivilegedConfigObject*> EnlistedTables;

    // ---- lookups --------------------------------------------------------
    // The default schema for an empty name, else the schema of that name
    // (error 401 when it must exist and does not).
    TVODSchema* ResolveSchema(const std::string& schemaName, bool mustExist) const;
    // With includeTemporary the schema's temporary tables and then its
    // derived tables answer first (by name, never raising); otherwise
    // every table and view, as user sees them.
    TVODVirtualTable* FindTableOrView(TVODSchema& schema, const std::string& name,
                                      const TVODUser* user, bool mustExist,
                                      bool includeTemporary) const;
    // The same over the temporary tables and then the base tables.
    TVODBaseTable* FindBaseTable(TVODSchema& schema, const std::string& name, const TVODUser* user,
                                 bool mustExist, bool includeTemporary) const;
    // The layout of a table describing update records: the row ID and its
    // primary key, TableName, UpdateType, UpdateTimeStamp, Manifest,
    // KeyData and RowData, with an index on each of the first three.
    void DefinePublishedUpdatesTable(TVODBaseTable& table) const;

    int32_t LastID() const { return lastID_; }
    TVODSchemas& Schemas() { return *schemas_; }
    const TVODSchemas& Schemas() const { return *schemas_; }
    TVODSchema& InformationSchema() const { return *informationSchema_; }
    TVODSchema& DefaultSchema() const { return *defaultSchema_; }

    // Called after a derived table's temporary view was made, and when a
    // derived table is let go.
    std::function<void(TVODConfigObject&)> OnDerivedTableAdded;
    std::function<void(TVODConfigObject*&)> OnDerivedTableReleased;

private:
    TVODSchema* AddBuiltInSchema(const char* name, const char* description);
    // Points DefaultSchema at the list's schema named "Default" after the
    // list was read: a damaged stream may give it another ID, and the list
    // then replaces the object. When the list has none, an empty one is
    // made, as for a new catalog.
    void FindDefaultSchema();

    TVODConfig* config_;
    int32_t lastID_ = 2;
    int64_t version_ = 0;
    bool modified_ = false;
    bool catalogLoaded_ = false;
    std::unique_ptr<TVODSchemas> schemas_;
    TVODSchema* informationSchema_ = nullptr;
    TVODSchema* defaultSchema_ = nullptr;
};

// The catalog an object belongs to; null when it has none.
TVODCatalog* CatalogOf(const TVODConfigObject& object);
