// The table, view and routine registries of a database, and the table
// registry's fan-out of the database transaction.

#include <exception>

#include "engine/catalog/vodconfig_tables.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/foundation/voderror.h"

TVODTableManagers::TVODTableManagers(TVODEvalDatabaseManager& databaseManager)
    : TVODSchemaObjectManagers(databaseManager, kCapacity) {}

std::unique_ptr<TVODSchemaObjectManager> TVODTableManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    auto* table = dynamic_cast<TVODBaseTable*>(&object);
    if (table == nullptr)
        throw EVODException(
            voderr::Metadata,
            ComposeMessage(voderr::MetadataMsg, {object.GetTypeName(), object.GetName(),
                                                 "Only base tables have table managers"}));
    if (!table->QueryResult)
        return std::make_unique<TVODTableManager>(databaseManager, *table);
    TVODEvalExecutionServices* execution =
        databaseManager.GetSessionServices().GetExecutionServices();
    if (execution == nullptr)
        throw EVODException(
            voderr::Statement,
            ComposeMessage(voderr::StatementMsg, {"0", "0", "Query execution is not available"}));
    return execution->CreateQueryResultTableManager(databaseManager, *table);
}

void TVODTableManagers::ForEachTableManager(bool goOnAfterFailure,
                                            const std::function<void(TVODTableManager&)>& step) {
    std::exception_ptr failure;
    int32_t handle = 0;
    TVODSchemaObjectManager* manager = nullptr;
    while (NextManager(handle, manager)) {
        auto* tableManager = dynamic_cast<TVODTableManager*>(manager);
        if (tableManager == nullptr)
            continue;
        try {
            step(*tableManager);
        } catch (...) {
            if (!goOnAfterFailure)
                throw;
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// A failed start stops at once: the database rolls back what started.
void TVODTableManagers::StartTransactionAll() {
    ForEachTableManager(false, [](TVODTableManager& table) { table.StartTransaction(true); });
}

// Every table ends its transaction even when another one fails, so none is
// left buffering; the first failure is raised afterwards.
void TVODTableManagers::CommitTransactionAll() {
    ForEachTableManager(true, [](TVODTableManager& table) { table.CommitTransaction(); });
}

void TVODTableManagers::RollbackTransactionAll() {
    ForEachTableManager(true, [](TVODTableManager& table) { table.RollbackTransaction(); });
}

// Views and routines get their managers with the statements that define
// them.
std::unique_ptr<TVODSchemaObjectManager> TVODViewManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    throw EVODException(
        voderr::View,
        ComposeMessage(voderr::ViewMsg, {object.GetName(), "Opening views is not available yet"}));
}

std::unique_ptr<TVODSchemaObjectManager> TVODRoutineManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    throw EVODException(voderr::Routine, ComposeMessage(voderr::RoutineMsg,
                                                        {object.GetName(), "0", "0",
                                                         "Opening routines is not available yet"}));
}
