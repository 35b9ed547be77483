#pragma once
// TVODMigrator: a configuration object naming a migrator module, one that
// describes another database: its parameters (connection settings and the
// like), its objects, the CREATE statements that rebuild them in this
// engine's SQL and the INSERT statements that copy their rows. The MIGRATE
// statement opens the migrator, hands it the statement's parameter values
// and executes what the module answers. Five further collections only lay
// out the information tables that list a migrator's parameters, tables,
// views, functions and procedures.
//
// Stream form: the module-backed form (vodconfig_modulebacked.h) with no
// further fields.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/vodconfig_collection.h"
#include "engine/catalog/vodconfig_modulebacked.h"

class TVODParamValues;
class TVODStringsList;

class TVODMigrator : public TVODModuleBackedObject {
public:
    explicit TVODMigrator(TVODConfigRoot* root);
    ~TVODMigrator() override;

    std::string GetTypeName() const override { return "migrator"; }
    // The module name comes from GetModule, so a missing module raises 401.
    std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const override;
    std::string GetDropSQL(bool includeReferences, bool referencesOnly) const override;

    // Params from the module (the previous ones freed first), and back.
    void ReadParams();
    void WriteParams();

    // The operations below open the migrator when it is closed. Name lists
    // are refilled from the module's comma text; the lists that take no
    // table name are emptied before the module is asked, the others change
    // only on a successful answer. Object names come as name=type items.
    void GetObjectNames(TVODStringsList& list);
    void GetTableNames(TVODStringsList& list);
    void GetIndexNames(const std::string& tableName, TVODStringsList& list);
    void GetTriggerNames(const std::string& tableName, TVODStringsList& list);
    void GetViewNames(TVODStringsList& list);
    void GetFunctionNames(TVODStringsList& list);
    void GetProcedureNames(TVODStringsList& list);
    std::string GetCreateObjectStatement(const std::string& objectName,
                                         const std::string& objectType);
    std::string GetCreateTableStatement(const std::string& tableName);
    std::string GetCreateIndexStatement(const std::string& tableName, const std::string& indexName);
    std::string GetCreateTriggerStatement(const std::string& tableName,
                                          const std::string& triggerName);
    std::string GetCreateViewStatement(const std::string& viewName);
    std::string GetCreateFunctionStatement(const std::string& functionName);
    std::string GetCreateProcedureStatement(const std::string& procedureName);
    std::string GetInsertStatement(const std::string& tableName);
    void GetRowsToInsert(const std::string& tableName, int32_t& rowCount);
    // Whether the module lists objects of every kind (else it is walked
    // table by table).
    bool SupportsObjectNames();

    TVODParamValues& Params() { return *params_; }

private:
    std::unique_ptr<TVODParamValues> params_;
};

class TVODMigrators : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;

    std::string GetTypeName() const override { return "migrator"; }
    std::unique_ptr<TVODConfigObject> CreateItem() override {
        return std::make_unique<TVODMigrator>(Root());
    }
    std::string GetSystemTableName() const override { return "Migrators"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
    TVODMigrator* GetItem(int32_t index) const {
        return static_cast<TVODMigrator*>(TVODConfigObjects::GetItem(index));
    }
};

// The layouts of the tables that list one migrator's parameters and the
// objects of its source database.
class TVODMigratorParams : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "MigratorParams"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODMigratorTables : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "MigratorTables"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODMigratorViews : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "MigratorViews"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODMigratorFunctions : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "MigratorFunctions"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};

class TVODMigratorProcedures : public TVODConfigObjects {
public:
    using TVODConfigObjects::TVODConfigObjects;
    std::string GetSystemTableName() const override { return "MigratorProcedures"; }
    void DefineSystemTable(TVODSystemTableDefinition& table) const override;
};
