// The table, view and routine registries of a database, and the table
// registry's fan-out of the database transaction.

#include <exception>

#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_tables.h"
#include "engine/catalog/vodconfig_views.h"
#include "engine/eval/vodroutinemgr.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/eval/vodtablemgr.h"
#include "engine/eval/vodviewmgr.h"
#include "engine/foundation/voderror.h"
#include "engine/storage/vodjournal.h"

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

// Every table saves under the database's journal, and removing the journal
// commits them all at once. When one fails, the journal takes back what
// the others saved, every table ends its transaction by a rollback (none
// is left buffering) and re-reads its files, and the failure is raised.
void TVODTableManagers::CommitTransactionAll() {
    TVODJournal* journal = DatabaseManager().GetJournal();
    if (journal)
        journal->Begin();
    try {
        ForEachTableManager(false, [](TVODTableManager& table) { table.CommitTransaction(); });
        if (journal)
            journal->Commit(DatabaseManager().GetSessionServices().GetForceBufferFlush());
    } catch (...) {
        try {
            RollbackTransactionAll();
        } catch (...) {
            // The failed commit is the error reported.
        }
        throw;
    }
}

void TVODTableManagers::RollbackTransactionAll() {
    // Blocks written ahead of the commit to keep a cache within its budget
    // went through the journal: it puts them back and ends with the
    // transaction.
    TVODJournal* journal = DatabaseManager().GetJournal();
    bool restored = false;
    if (journal) {
        restored = journal->IsActive();
        try {
            journal->Rollback();
        } catch (...) {
            // Left on disk for the next open to finish.
        }
    }
    ForEachTableManager(true, [restored](TVODTableManager& table) {
        table.RollbackTransaction();
        if (restored && table.Opened)
            table.DiscardAllCaches();
    });
}

std::unique_ptr<TVODSchemaObjectManager> TVODViewManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    auto* view = dynamic_cast<TVODView*>(&object);
    if (view == nullptr)
        throw EVODException(
            voderr::Metadata,
            ComposeMessage(voderr::MetadataMsg, {object.GetTypeName(), object.GetName(),
                                                 "Only views have view managers"}));
    return std::make_unique<TVODViewManager>(databaseManager, *view);
}

std::unique_ptr<TVODSchemaObjectManager> TVODRoutineManagers::CreateManager(
    TVODEvalDatabaseManager& databaseManager, TVODPrivilegedConfigObject& object) {
    auto* routine = dynamic_cast<TVODRoutine*>(&object);
    if (routine == nullptr)
        throw EVODException(
            voderr::Metadata,
            ComposeMessage(voderr::MetadataMsg, {object.GetTypeName(), object.GetName(),
                                                 "Only routines have routine managers"}));
    return std::make_unique<TVODRoutineManager>(databaseManager, *routine);
}
