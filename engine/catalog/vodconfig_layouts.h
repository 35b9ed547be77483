#pragma once
// The information tables of the views, procedures and functions of a
// catalog and the two script tables of a schema: each class names its table
// and lays it out. Also the order in which a database registers its 23
// information tables.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_schemaobj.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_triggers.h"

class TVODViews : public TVODPrivilegedCatalogObjects {
public:
    using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
    std::string GetTypeName() const override { return "view"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override;
    // A view's name is unique among the schema's tables and views.
    void CheckDuplicate(const TVODConfigObject& item) const override;
    // The owning schema's tables and views together stay below their limit.
    void CheckRoomForAdd() const override;
    // Rebuilds the owning schema's derived list.
    void Changed() override;
    std::string GetSystemTableName() const override { return "Views"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

// The derived tables of a schema (views of their own, vodconfig_views.h);
// they never mark the catalog modified.
class TVODTemporaryViews : public TVODPrivilegedCatalogObjects {
public:
    using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
    std::string GetTypeName() const override { return "derived table"; }
    void SetModified(bool value) override {}
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override;
    // Names the derived table as the query wrote it.
    [[noreturn]] void RaiseAlreadyExists(const TVODConfigObject& item) const override;
    std::string GetSystemTableName() const override { return "TemporaryViews"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODViewPrivileges : public TVODPrivileges {
public:
    using TVODPrivileges::TVODPrivileges;
    std::string GetSystemTableName() const override { return "ViewPrivileges"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override {
        DefinePrivilegeTable(table);
    }
};

class TVODViewColumns : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;
    std::string GetTypeName() const override { return "column"; }
    std::string GetSystemTableName() const override { return "ViewColumns"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODProcedures : public TVODPrivilegedCatalogObjects {
public:
    using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
    std::string GetTypeName() const override { return "procedure"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override;
    int32_t GetMaxCount() const override { return 4096; }
    // A procedure and a function of one schema never share a name.
    void CheckDuplicate(const TVODConfigObject& item) const override;
    // Rebuilds the owning schema's derived list.
    void Changed() override;
    std::string GetSystemTableName() const override { return "Procedures"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODFunctions : public TVODPrivilegedCatalogObjects {
public:
    using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
    std::string GetTypeName() const override { return "function"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override;
    std::unique_ptr<TVODConfigObject> CreateOwnedItem(TVODUser* owner) override;
    int32_t GetMaxCount() const override { return 4096; }
    // A procedure and a function of one schema never share a name.
    void CheckDuplicate(const TVODConfigObject& item) const override;
    // Rebuilds the owning schema's derived list.
    void Changed() override;
    std::string GetSystemTableName() const override { return "Functions"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODProcedurePrivileges : public TVODPrivileges {
public:
    using TVODPrivileges::TVODPrivileges;
    std::string GetSystemTableName() const override { return "ProcedurePrivileges"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override {
        DefinePrivilegeTable(table);
    }
};

class TVODFunctionPrivileges : public TVODPrivileges {
public:
    using TVODPrivileges::TVODPrivileges;
    std::string GetSystemTableName() const override { return "FunctionPrivileges"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override {
        DefinePrivilegeTable(table);
    }
};

class TVODProcedureParams : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;
    std::string GetTypeName() const override { return "routine parameter"; }
    std::string GetSystemTableName() const override { return "ProcedureParams"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODFunctionParams : public TVODCatalogObjects {
public:
    using TVODCatalogObjects::TVODCatalogObjects;
    std::string GetTypeName() const override { return "routine parameter"; }
    std::string GetSystemTableName() const override { return "FunctionParams"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

// The schema's object selection and difference, as "SchemaObjects" and
// "SchemaDifference" (the layouts of the configuration's selections).
class TVODSchemaObjects : public TVODSelectedConfigObjects {
public:
    using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
    std::string GetSystemTableName() const override { return "SchemaObjects"; }
    // The schema's base tables, views, functions and procedures (its
    // parent's lists), internal ones left out.
    void SelectObjects() override;
    // A new table, view, procedure or function of the schema owned by
    // object's owner; null for other kinds.
    std::unique_ptr<TVODConfigObject> NewObjectLike(const TVODConfigObject& object) override;
};

class TVODSchemaDifference : public TVODConfigObjectsDifference {
public:
    using TVODConfigObjectsDifference::TVODConfigObjectsDifference;
    std::string GetSystemTableName() const override { return "SchemaDifference"; }
};

// One information table of a database: its layout class's table name and
// layout.
struct TVODInformationTableLayout {
    std::string Name;
    std::function<void(TVODSystemTableDefinition&)> Define;
};

// The 23 information tables of a database in registration order.
std::vector<TVODInformationTableLayout> InformationTableLayouts();
