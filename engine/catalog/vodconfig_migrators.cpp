/*
 * Lets a migrator object run its module and lays out the tables that list migrators and their
 * contents. Every operation on the source database starts with OpenModule, which loads the library
 * and opens an instance on first use, and then passes that instance to the matching TVODModule
 * call. Names come back as one comma text and are split into the caller's list, while statements
 * are returned as the module wrote them. Parameter values stay in params_ between calls, and
 * ReadParams and WriteParams move them from and to the module.
 */
#include "engine/catalog/vodconfig_migrators.h"

#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

namespace {

// The one-column layout of the migrator's object lists.
void DefineNameTable(TVODSystemTableDefinition& table) {
    DefineSystemColumns(table, {{"Name", TVODSystemColumn::Kind::Name, 40, true, true}});
}

}  // namespace

// The kind given to the base class decides which entry points are looked up when the module is
// loaded, so a library that does not accept the migrator kind is refused at the first operation,
// not here.
TVODMigrator::TVODMigrator(TVODConfigRoot* root)
    : TVODModuleBackedObject(root, vodmodule::Migrator),
      params_(std::make_unique<TVODParamValues>()) {}

// Defined here, where the parameter values are a complete type.
TVODMigrator::~TVODMigrator() = default;

// The parts are joined without separators because ModuleClause starts with its own line break. The
// parameter values held in params_ are not part of the statement.
std::string TVODMigrator::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    return "CREATE MIGRATOR " + ConfigSQLName(Name()) + ModuleClause() +
           ConfigDescriptionLine(Description());
}

std::string TVODMigrator::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP MIGRATOR " + ConfigSQLName(Name());
}

// The module is opened before the old values are freed, so a failure to open leaves them in place.
// When the reading itself fails they are already gone.
void TVODMigrator::ReadParams() {
    TVODModule& module = OpenModule();
    params_->FreeOwnedParams();
    module.ReadModuleParams(Instance(), *params_);
}

// Sends the whole set in params_ as one block, not only the values changed since ReadParams.
void TVODMigrator::WriteParams() {
    TVODModule& module = OpenModule();
    module.WriteModuleParams(Instance(), *params_);
}

// Opening comes before Clear: a module that cannot be opened leaves the list as it was, while a
// failed call after that leaves it empty. The other lists without a table name follow the same
// order.
void TVODMigrator::GetObjectNames(TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.Clear();
    list.SetCommaText(module.GetObjectNames(Instance()));
}

void TVODMigrator::GetTableNames(TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.Clear();
    list.SetCommaText(module.GetTableNames(Instance()));
}

// There is no Clear here. The module's answer is fetched as the argument, before SetCommaText
// runs, so an exception from the module leaves the earlier names in the list.
void TVODMigrator::GetIndexNames(const std::string& tableName, TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.SetCommaText(module.GetIndexNames(Instance(), tableName));
}

void TVODMigrator::GetTriggerNames(const std::string& tableName, TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.SetCommaText(module.GetTriggerNames(Instance(), tableName));
}

void TVODMigrator::GetViewNames(TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.Clear();
    list.SetCommaText(module.GetViewNames(Instance()));
}

void TVODMigrator::GetFunctionNames(TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.Clear();
    list.SetCommaText(module.GetFunctionNames(Instance()));
}

void TVODMigrator::GetProcedureNames(TVODStringsList& list) {
    TVODModule& module = OpenModule();
    list.Clear();
    list.SetCommaText(module.GetProcedureNames(Instance()));
}

// The statement is passed on unchanged. A module that answers success with no text gives an empty
// string, not an error, and this holds for the other statement methods too.
std::string TVODMigrator::GetCreateObjectStatement(const std::string& objectName,
                                                   const std::string& objectType) {
    TVODModule& module = OpenModule();
    return module.GetCreateObjectStatement(Instance(), objectName, objectType);
}

std::string TVODMigrator::GetCreateTableStatement(const std::string& tableName) {
    TVODModule& module = OpenModule();
    return module.GetCreateTableStatement(Instance(), tableName);
}

// Both names are plain strings, so the compiler cannot notice a swap: the table comes first, then
// the index. GetCreateTriggerStatement has the same order.
std::string TVODMigrator::GetCreateIndexStatement(const std::string& tableName,
                                                  const std::string& indexName) {
    TVODModule& module = OpenModule();
    return module.GetCreateIndexStatement(Instance(), tableName, indexName);
}

std::string TVODMigrator::GetCreateTriggerStatement(const std::string& tableName,
                                                    const std::string& triggerName) {
    TVODModule& module = OpenModule();
    return module.GetCreateTriggerStatement(Instance(), tableName, triggerName);
}

std::string TVODMigrator::GetCreateViewStatement(const std::string& viewName) {
    TVODModule& module = OpenModule();
    return module.GetCreateViewStatement(Instance(), viewName);
}

std::string TVODMigrator::GetCreateFunctionStatement(const std::string& functionName) {
    TVODModule& module = OpenModule();
    return module.GetCreateFunctionStatement(Instance(), functionName);
}

std::string TVODMigrator::GetCreateProcedureStatement(const std::string& procedureName) {
    TVODModule& module = OpenModule();
    return module.GetCreateProcedureStatement(Instance(), procedureName);
}

std::string TVODMigrator::GetInsertStatement(const std::string& tableName) {
    TVODModule& module = OpenModule();
    return module.GetInsertStatement(Instance(), tableName);
}

// rowCount is assigned only after the call has succeeded, so it keeps the caller's value when the
// module raises an error.
void TVODMigrator::GetRowsToInsert(const std::string& tableName, int32_t& rowCount) {
    TVODModule& module = OpenModule();
    rowCount = module.GetRowsToInsert(Instance(), tableName);
}

// Opening loads the library for the migrator kind first, which looks up the optional entry point
// along with the others. A library without it gives false here, whereas GetObjectNames would raise
// an error.
bool TVODMigrator::SupportsObjectNames() {
    return OpenModule().SupportsObjectNames();
}

// ---- collections --------------------------------------------------------

void TVODMigrators::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // Only the columns are set here, no rows. The Clob columns carry 0 as their length, the Name
    // columns a real one.
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"ModuleName", Kind::Name, 255, true, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

void TVODMigratorParams::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    // DefaultValue is a text column of 60 whatever the parameter's Type, so numbers and other
    // values have to be shown in text form.
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Mode", Kind::Name, 15, true, false},
                                {"Type", Kind::Name, 30, true, false},
                                {"Collation", Kind::Name, 40, true, false},
                                {"Length", Kind::Integer, 0, false, false},
                                {"Precision", Kind::Integer, 0, false, false},
                                {"Scale", Kind::Integer, 0, false, false},
                                {"DefaultValue", Kind::Name, 60, false, false},
                                {"OrdinalPos", Kind::Integer, 0, false, false}});
}

// Tables, views, functions and procedures share DefineNameTable, so a column added there appears
// in all four lists.
void TVODMigratorTables::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineNameTable(table);
}

void TVODMigratorViews::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineNameTable(table);
}

void TVODMigratorFunctions::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineNameTable(table);
}

void TVODMigratorProcedures::DefineSystemTable(TVODSystemTableDefinition& table) const {
    DefineNameTable(table);
}
