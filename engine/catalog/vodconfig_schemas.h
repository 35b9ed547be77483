#pragma once
// TVODSchema holds the objects of one database catalog: the stored lists of
// base tables, views, procedures and functions, the unstored lists of
// temporary tables, derived tables and referenced tables, and two derived
// lists that name resolution walks (every table then every view; every
// function then every procedure), rebuilt whenever a list they follow
// changes. A catalog has two schemas: the system schema "Information" and
// "Default", which holds every user object.
//
// Stream form (after the privileged object's form; the brief form alike):
//   BaseTables   collection
//   Views        collection   refused while it counts any view
//   Procedures   collection
//   Functions    collection
// Views are not built yet: a stream that holds one is refused (error 100
// naming the kind) rather than misread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_tables.h"

// The functions then the procedures of a schema; owns nothing.
class TVODRoutines : public TVODPrivilegedCatalogObjects {
public:
    TVODRoutines(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODPrivilegedCatalogObjects(config, catalog, false) {}
    std::string GetTypeName() const override { return "routine"; }
};

class TVODSchema : public TVODPrivilegedCatalogObject {
public:
    TVODSchema(TVODConfigRoot* config, TVODConfigRoot* catalog, TVODUser* owner);
    TVODSchema(TVODConfigRoot* config, TVODConfigRoot* catalog);
    ~TVODSchema() override;

    void SetSystem(bool value) override;
    void SetTransient(bool value) override;
    void SetTemporary(bool value) override;
    std::string GetTypeName() const override { return "schema"; }
    TVODSchema* AsSchema() override { return this; }
    void ResetReferences() override;
    int64_t GetMemorySize() const override;
    int32_t GetObjectCount() const override;
    void ResetAllReferences() override;
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void Validate() override;
    void Uncompile() override;

    // Every base table then every view; error 405 when they reach 4096.
    void RebuildVirtualTables();
    // Error 405 when one more base table or view would make them reach
    // 4096; the lists check it before they add one.
    void CheckRoomForTableOrView() const;
    // Every function then every procedure.
    void RebuildRoutines();
    // The name check of a table list: a table's name is unique among the
    // base tables, temporary tables, views and derived tables. A work copy
    // added to the temporary tables is not checked.
    void CheckTableName(const TVODConfigObjects& list, const TVODConfigObject& item) const;

    // Tables a higher layer adds when someone first looks at the schema's
    // tables (the Information tables of a database): make runs before
    // BaseTables or VirtualTables first answers. Until then the lists do
    // not hold them. A run that raises is kept for the next look, so make
    // must skip the tables an earlier run added.
    void SetPendingTables(std::function<void()> make) { pendingTables_ = std::move(make); }
    bool HasPendingTables() const { return static_cast<bool>(pendingTables_); }

    TVODBaseTables& BaseTables() {
        MakePendingTables();
        return *baseTables_;
    }
    TVODTemporaryTables& TemporaryTables() { return *temporaryTables_; }
    TVODTemporaryViews& TemporaryViews() { return *temporaryViews_; }
    TVODReferencedTables& ReferencedTables(int32_t which) { return *referencedTables_[which]; }
    TVODViews& Views() { return *views_; }
    TVODVirtualTables& VirtualTables() {
        MakePendingTables();
        return *virtualTables_;
    }
    const TVODVirtualTables& VirtualTables() const {
        MakePendingTables();
        return *virtualTables_;
    }
    TVODProcedures& Procedures() { return *procedures_; }
    TVODFunctions& Functions() { return *functions_; }
    TVODRoutines& Routines() { return *routines_; }
    const TVODRoutines& Routines() const { return *routines_; }
    TVODSchemaObjects& Objects() { return *objects_; }
    TVODSchemaDifference& Difference() { return *difference_; }

private:
    void CreateLists();
    void MakePendingTables() const {
        if (pendingTables_)
            RunPendingTables();
    }
    void RunPendingTables() const;
    // The four stored lists in stream order.
    std::array<TVODConfigObjects*, 4> StoredLists() const;

    std::unique_ptr<TVODBaseTables> baseTables_;
    std::unique_ptr<TVODTemporaryTables> temporaryTables_;
    std::unique_ptr<TVODTemporaryViews> temporaryViews_;
    std::array<std::unique_ptr<TVODReferencedTables>, 2> referencedTables_;
    std::unique_ptr<TVODViews> views_;
    std::unique_ptr<TVODVirtualTables> virtualTables_;
    std::unique_ptr<TVODProcedures> procedures_;
    std::unique_ptr<TVODFunctions> functions_;
    std::unique_ptr<TVODRoutines> routines_;
    std::unique_ptr<TVODSchemaObjects> objects_;
    std::unique_ptr<TVODSchemaDifference> difference_;
    // Cleared while it runs, so that the tables it adds see the lists;
    // restored when it raises.
    mutable std::function<void()> pendingTables_;
};

class TVODSchemas : public TVODPrivilegedCatalogObjects {
public:
    TVODSchemas(TVODConfigRoot* config, TVODConfigRoot* catalog)
        : TVODPrivilegedCatalogObjects(config, catalog) {}

    std::string GetTypeName() const override { return "schema"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override;
    std::string GetSystemTableName() const override { return "Schema"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODSchema* GetSchema(int32_t index) const { return static_cast<TVODSchema*>(GetItem(index)); }
};

// The schema whose list holds object (through its table and lists); null
// when none.
TVODSchema* OwningSchema(const TVODConfigObject& object);
