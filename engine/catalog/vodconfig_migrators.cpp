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

TVODMigrator::TVODMigrator(TVODConfigRoot* root)
    : TVODConfigObject(root),
      link_(*this, vodmodule::Migrator),
      params_(std::make_unique<TVODParamValues>()) {}

TVODMigrator::~TVODMigrator() {
    // The migrator goes whatever the module answers.
    try {
        Close();
    } catch (...) {
    }
}

void TVODMigrator::ResetReferences() {
    TVODConfigObject::ResetReferences();
    link_.ResetModule();
}

void TVODMigrator::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    if (const auto* other = dynamic_cast<const TVODMigrator*>(&source))
        link_.StoreModuleName(other->ModuleName());
}

bool TVODMigrator::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    const auto* migrator = dynamic_cast<const TVODMigrator*>(&other);
    return !migrator || TextEqualCI(ModuleName(), migrator->ModuleName());
}

void TVODMigrator::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    stream.WriteString(ModuleName());
}

void TVODMigrator::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    std::string moduleName;
    stream.ReadString(moduleName, false);
    link_.StoreModuleName(moduleName);
}

void TVODMigrator::RegisterIfReferencing(TVODConfigObject& object) {
    if (link_.Names(object))
        object.GetDependents().Add(this);
}

void TVODMigrator::UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {
    if (!link_.Names(object))
        return;
    link_.StoreModuleName(newName);
    SetModified(true);
}

int64_t TVODMigrator::GetMemorySize() const {
    return TVODConfigObject::GetMemorySize() + TextMemorySize(ModuleName());
}

std::string TVODMigrator::GetCreateSQL(bool includeReferences, bool referencesOnly) const {
    return "CREATE MIGRATOR " + ConfigSQLName(Name()) + "\r\nMODULE " +
           ConfigSQLName(GetModule()->Name()) + ConfigDescriptionLine(Description());
}

std::string TVODMigrator::GetDropSQL(bool includeReferences, bool referencesOnly) const {
    return "DROP MIGRATOR " + ConfigSQLName(Name());
}

void TVODMigrator::ReadParams() {
    TVODModule& module = link_.Open();
    params_->FreeOwnedParams();
    module.ReadModuleParams(link_.Instance(), *params_);
}

void TVODMigrator::WriteParams() {
    TVODModule& module = link_.Open();
    module.WriteModuleParams(link_.Instance(), *params_);
}

void TVODMigrator::GetObjectNames(TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.Clear();
    list.SetCommaText(module.GetObjectNames(link_.Instance()));
}

void TVODMigrator::GetTableNames(TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.Clear();
    list.SetCommaText(module.GetTableNames(link_.Instance()));
}

void TVODMigrator::GetIndexNames(const std::string& tableName, TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.SetCommaText(module.GetIndexNames(link_.Instance(), tableName));
}

void TVODMigrator::GetTriggerNames(const std::string& tableName, TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.SetCommaText(module.GetTriggerNames(link_.Instance(), tableName));
}

void TVODMigrator::GetViewNames(TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.Clear();
    list.SetCommaText(module.GetViewNames(link_.Instance()));
}

void TVODMigrator::GetFunctionNames(TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.Clear();
    list.SetCommaText(module.GetFunctionNames(link_.Instance()));
}

void TVODMigrator::GetProcedureNames(TVODStringsList& list) {
    TVODModule& module = link_.Open();
    list.Clear();
    list.SetCommaText(module.GetProcedureNames(link_.Instance()));
}

std::string TVODMigrator::GetCreateObjectStatement(const std::string& objectName,
                                                   const std::string& objectType) {
    TVODModule& module = link_.Open();
    return module.GetCreateObjectStatement(link_.Instance(), objectName, objectType);
}

std::string TVODMigrator::GetCreateTableStatement(const std::string& tableName) {
    TVODModule& module = link_.Open();
    return module.GetCreateTableStatement(link_.Instance(), tableName);
}

std::string TVODMigrator::GetCreateIndexStatement(const std::string& tableName,
                                                  const std::string& indexName) {
    TVODModule& module = link_.Open();
    return module.GetCreateIndexStatement(link_.Instance(), tableName, indexName);
}

std::string TVODMigrator::GetCreateTriggerStatement(const std::string& tableName,
                                                    const std::string& triggerName) {
    TVODModule& module = link_.Open();
    return module.GetCreateTriggerStatement(link_.Instance(), tableName, triggerName);
}

std::string TVODMigrator::GetCreateViewStatement(const std::string& viewName) {
    TVODModule& module = link_.Open();
    return module.GetCreateViewStatement(link_.Instance(), viewName);
}

std::string TVODMigrator::GetCreateFunctionStatement(const std::string& functionName) {
    TVODModule& module = link_.Open();
    return module.GetCreateFunctionStatement(link_.Instance(), functionName);
}

std::string TVODMigrator::GetCreateProcedureStatement(const std::string& procedureName) {
    TVODModule& module = link_.Open();
    return module.GetCreateProcedureStatement(link_.Instance(), procedureName);
}

std::string TVODMigrator::GetInsertStatement(const std::string& tableName) {
    TVODModule& module = link_.Open();
    return module.GetInsertStatement(link_.Instance(), tableName);
}

void TVODMigrator::GetRowsToInsert(const std::string& tableName, int32_t& rowCount) {
    TVODModule& module = link_.Open();
    rowCount = module.GetRowsToInsert(link_.Instance(), tableName);
}

bool TVODMigrator::SupportsObjectNames() {
    return link_.Open().SupportsObjectNames();
}

// ---- collections --------------------------------------------------------

void TVODMigrators::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
    DefineSystemColumns(table, {{"Name", Kind::Name, 40, true, true},
                                {"Description", Kind::Clob, 0, false, false},
                                {"ModuleName", Kind::Name, 255, true, false},
                                {"CreateSQL", Kind::Clob, 0, true, false},
                                {"DropSQL", Kind::Clob, 0, true, false}});
}

void TVODMigratorParams::DefineSystemTable(TVODSystemTableDefinition& table) const {
    using Kind = TVODSystemColumn::Kind;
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
