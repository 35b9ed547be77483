#pragma once
// What the statement handlers of modules, text filters, word generators
// and migrators, SET MIGRATOR and MIGRATE DATABASE ask of the session and
// of the current database; the session manager and the database manager
// implement it.
//
// Each CREATE runs Begin (checks, the configuration update, a new object
// not yet in the configuration), the handler fills the object, then End
// (adds it and writes the configuration) or, after any failure, Cancel
// (frees what was never added and cancels the update). ALTER works on the
// existing object the same way.

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TVODExprToken;
class TVODMigrator;
class TVODModule;
class TVODTextFilter;
class TVODWordGenerator;

class TVODModuleStatementSession {
public:
    virtual ~TVODModuleStatementSession() = default;

    virtual std::unique_ptr<TVODModule> BeginCreateModule(const std::string& name) = 0;
    virtual void EndCreateModule(std::unique_ptr<TVODModule>& module) = 0;
    virtual void CancelCreateModule(std::unique_ptr<TVODModule>& module) = 0;
    virtual TVODModule* BeginAlterModule(const std::string& name) = 0;
    virtual void EndAlterModule(TVODModule& module) = 0;
    // module is null when Begin did not find it.
    virtual void CancelAlterModule(TVODModule* module) = 0;
    virtual void DropModule(const std::string& name) = 0;
    virtual void RenameModule(const std::string& name, const std::string& newName) = 0;

    virtual std::unique_ptr<TVODTextFilter> BeginCreateTextFilter(const std::string& name) = 0;
    virtual void EndCreateTextFilter(std::unique_ptr<TVODTextFilter>& filter) = 0;
    virtual void CancelCreateTextFilter(std::unique_ptr<TVODTextFilter>& filter) = 0;
    virtual TVODTextFilter* BeginAlterTextFilter(const std::string& name) = 0;
    virtual void EndAlterTextFilter(TVODTextFilter& filter) = 0;
    virtual void CancelAlterTextFilter(TVODTextFilter* filter) = 0;
    virtual void DropTextFilter(const std::string& name) = 0;
    virtual void RenameTextFilter(const std::string& name, const std::string& newName) = 0;

    virtual std::unique_ptr<TVODWordGenerator> BeginCreateWordGenerator(
        const std::string& name) = 0;
    virtual void EndCreateWordGenerator(std::unique_ptr<TVODWordGenerator>& generator) = 0;
    virtual void CancelCreateWordGenerator(std::unique_ptr<TVODWordGenerator>& generator) = 0;
    virtual TVODWordGenerator* BeginAlterWordGenerator(const std::string& name) = 0;
    virtual void EndAlterWordGenerator(TVODWordGenerator& generator) = 0;
    virtual void CancelAlterWordGenerator(TVODWordGenerator* generator) = 0;
    virtual void DropWordGenerator(const std::string& name) = 0;
    virtual void RenameWordGenerator(const std::string& name, const std::string& newName) = 0;

    virtual std::unique_ptr<TVODMigrator> BeginCreateMigrator(const std::string& name) = 0;
    virtual void EndCreateMigrator(std::unique_ptr<TVODMigrator>& migrator) = 0;
    virtual void CancelCreateMigrator(std::unique_ptr<TVODMigrator>& migrator) = 0;
    virtual TVODMigrator* BeginAlterMigrator(const std::string& name) = 0;
    virtual void EndAlterMigrator(TVODMigrator& migrator) = 0;
    virtual void CancelAlterMigrator(TVODMigrator* migrator) = 0;
    virtual void DropMigrator(const std::string& name) = 0;
    virtual void RenameMigrator(const std::string& name, const std::string& newName) = 0;

    // The session's migrator; an empty name clears it.
    virtual void SetMigrator(const std::string& name) = 0;
};

// MIGRATE DATABASE: the parameters as written (name and value expression,
// evaluated by the operation).
class TVODMigrateStatementDatabase {
public:
    virtual ~TVODMigrateStatementDatabase() = default;
    using TParams = std::vector<std::pair<std::string, TVODExprToken*>>;
    virtual void MigrateDatabase(const std::string& migratorName, const TParams& params,
                                 bool withData) = 0;
};
