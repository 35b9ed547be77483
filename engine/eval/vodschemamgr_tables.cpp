// The table, view and routine registries of a database.

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/foundation/voderror.h"

namespace {

[[noreturn]] void RaiseNotAvailable(int32_t code, const std::string& message) {
    throw EVODException(code, message);
}

}  // namespace

TVODTableManagers::TVODTableManagers(TVODEvalDatabaseManager& databaseManager)
    : TVODSchemaObjectManagers(databaseManager, kCapacity) {}

std::unique_ptr<TVODSchemaObjectManager> TVODTableManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    auto* table = dynamic_cast<TVODBaseTable*>(&object);
    if (table == nullptr)
        RaiseNotAvailable(
            voderr::Metadata,
            ComposeMessage(voderr::MetadataMsg, {object.GetTypeName(), object.GetName(),
                                                 "Only base tables have table managers"}));
    if (table->QueryResult) {
        TVODEvalExecutionServices* execution =
            databaseManager.GetSessionServices().GetExecutionServices();
        if (execution == nullptr)
            RaiseNotAvailable(voderr::Statement,
                              ComposeMessage(voderr::StatementMsg,
                                             {"0", "0", "Query execution is not available"}));
        return execution->CreateQueryResultTableManager(databaseManager, *table);
    }
    RaiseNotAvailable(
        voderr::Statement,
        ComposeMessage(voderr::StatementMsg, {"0", "0", "Opening tables is not available yet"}));
}

void TVODTableManagers::StartTransactionAll() {}

void TVODTableManagers::CommitTransactionAll() {}

void TVODTableManagers::RollbackTransactionAll() {}

std::unique_ptr<TVODSchemaObjectManager> TVODViewManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    RaiseNotAvailable(
        voderr::View,
        ComposeMessage(voderr::ViewMsg, {object.GetName(), "Opening views is not available yet"}));
}

std::unique_ptr<TVODSchemaObjectManager> TVODRoutineManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    RaiseNotAvailable(voderr::Routine, ComposeMessage(voderr::RoutineMsg,
                                                      {object.GetName(), "0", "0",
                                                       "Opening routines is not available yet"}));
}
