#include "engine/exec/vodexecservices.h"

#include <typeinfo>

#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodprocexec.h"
#include "engine/eval/vodvirtualtablemgr.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodindexedlocalcursor.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodqueryvalues.h"
#include "engine/exec/vodstatementmgr.h"
#include "engine/exec/vodstatementvalue.h"
#include "engine/foundation/vodcast.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"

// ---- statements ------------------------------------------------------------------------

TVODStatementManager* TVODLocalExecutionServices::PrepareStatement(
    TVODLocalDatabaseManager& database, const std::string& sql, int32_t line, int32_t column) {
    auto statement = std::make_unique<TVODLocalStatementManager>(database);
    statement->Statement().ErrorLine = line;
    statement->Statement().ErrorColumn = column;
    statement->Prepare(sql);
    return statement.release();
}

// ---- cursors and result tables ------------------------------------------------------------

std::unique_ptr<TVODCursor> TVODLocalExecutionServices::CreateCursor(
    TVODVirtualTableManager& manager, const std::string& name, bool readOnly, bool exclusive,
    bool indexed) {
    std::unique_ptr<TVODLocalCursor> cursor;
    if (indexed)
        cursor = std::make_unique<TVODIndexedLocalCursor>(&manager, exclusive, readOnly, name);
    else
        cursor = std::make_unique<TVODLocalCursor>(&manager, exclusive, readOnly, name);
    try {
        if (indexed) {
            int32_t key = cursor->Indexes().FindIndexByType(kIndexTypePrimaryKey);
            if (key < 0 && cursor->Indexes().Count() > 0)
                key = 0;
            if (key >= 0)
                cursor->SetActiveIndex(key);
        }
        // A query's writer on its own result table appends rows by
        // position: it needs no named columns. A stored table that lends
        // its definitions to a query's row source is exactly a table
        // manager, which no result table is: that answers without walking
        // the class tree.
        const TVODQueryResultTableManager* result = nullptr;
        if (manager.LendsDefinitions() && typeid(manager) != typeid(TVODTableManager))
            result = ExactOrDynamicCast<TVODQueryResultTableManager>(&manager);
        if (!result || !result->LendsBareCursor())
            cursor->BuildCursorColumnsWhenRead();
    } catch (...) {
        // The half-made cursor goes, but the reference to the manager stays
        // with the caller, whose open failed.
        UnregisterCursor(*cursor, manager);
        cursor->TableManager = nullptr;
        throw;
    }
    return cursor;
}

std::unique_ptr<TVODSchemaObjectManager> TVODLocalExecutionServices::CreateQueryResultTableManager(
    TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table) {
    return std::make_unique<TVODQueryResultTableManager>(databaseManager, table);
}

// ---- execution values ------------------------------------------------------------------------

std::unique_ptr<TVODValue> TVODLocalExecutionServices::CreateExecValue(
    TVODExecValueKind kind, TVODLocalExprEvaluator& evaluator, TVODExprToken& token) {
    switch (kind) {
        case TVODExecValueKind::TableCursor:
            return std::make_unique<TVODCursorValue>(evaluator, token);
        case TVODExecValueKind::Query:
            return std::make_unique<TVODQueryValue>(evaluator, token);
        case TVODExecValueKind::QueryManager:
            return std::make_unique<TVODQueryManagerValue>(evaluator, token);
        case TVODExecValueKind::RoutineCall:
            return std::make_unique<TVODRoutineValue>(evaluator, token);
        case TVODExecValueKind::Statement:
            return std::make_unique<TVODStatementValue>(evaluator, token);
    }
    RaiseNotAvailable(token, "This value");
}

// ---- registration ------------------------------------------------------------------------

void RegisterSessionHandle(TVODHandleObject& object, TVODHandleObjects& sessionTable,
                           TVODHandleObjects& databaseTable) {
    sessionTable.Add(&object, false);
    if (databaseTable.AddAtHandle(&object))
        return;
    // The session's handles outnumber the database's table.
    sessionTable.Remove(&object, false);
    throw Exception(ComposeMessage("Handle objects container capacity (%s) exceeded",
                                   {IntToText(databaseTable.Capacity())}));
}

void UnregisterSessionHandle(TVODHandleObject& object, TVODHandleObjects& sessionTable,
                             TVODHandleObjects& databaseTable) {
    if (object.Handle == 0) {
        // An owner that took the object out of the database's table alone
        // cleared its handle: the session's table must not keep it.
        int32_t handle = 0;
        TVODHandleObject* registered = nullptr;
        while (sessionTable.FindNextObject(handle, registered))
            if (registered == &object) {
                object.Handle = handle;
                break;
            }
        if (object.Handle == 0)
            return;
    }
    databaseTable.RemoveAtHandle(&object);
    // The session's table clears the handle, whether or not it still held
    // the object (a table that frees its objects lets go of each first).
    sessionTable.Remove(&object, false);
    object.Handle = 0;
}

namespace {

TVODLocalDatabaseManager* SessionDatabase(TVODVirtualTableManager& manager) {
    return ExactOrDynamicCast<TVODLocalDatabaseManager>(&manager.DatabaseManager());
}

}  // namespace

void RegisterCursor(TVODCursor& cursor, TVODVirtualTableManager& manager) {
    if (TVODLocalDatabaseManager* database = SessionDatabase(manager))
        RegisterSessionHandle(cursor, *database->Session().Cursors, *database->Cursors);
}

void UnregisterCursor(TVODCursor& cursor, TVODVirtualTableManager& manager) {
    if (TVODLocalDatabaseManager* database = SessionDatabase(manager))
        UnregisterSessionHandle(cursor, *database->Session().Cursors, *database->Cursors);
}
