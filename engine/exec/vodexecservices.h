#pragma once
// What statement execution offers the layers below it, in one object that
// a session is created with: to the session, the preparation of statements
// (TVODSessionServices); to the schema object managers, the cursors on
// tables and views and the managers of query-result tables
// (TVODEvalExecutionServices); to the session's evaluator, the execution
// values it binds to table references, sub-queries, routine calls and
// declared statements (TVODEvalExecutionFactory).
//
// Every local cursor on a table of a session's database registers itself
// under one handle in the session's cursor table and in the database's, so
// that closing the database or the session frees what its owner left; the
// cursor leaves both tables when it is freed.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/vodeval_execfactory.h"
#include "engine/eval/vodevalservices.h"
#include "engine/session/vodsessionservices.h"

class TVODHandleObject;
class TVODHandleObjects;

class TVODLocalExecutionServices : public TVODSessionServices,
                                   public TVODEvalExecutionServices,
                                   public TVODEvalExecutionFactory {
public:
    TVODEvalExecutionFactory* GetEvalExecutionFactory() override { return this; }
    TVODEvalExecutionServices* GetExecutionServices() override { return this; }
    // A TVODLocalStatementManager of the database, prepared with sql.
    TVODStatementManager* PrepareStatement(TVODLocalDatabaseManager& database,
                                           const std::string& sql, int32_t line,
                                           int32_t column) override;

    // A TVODLocalCursor, or with indexed a TVODIndexedLocalCursor whose
    // active index is the table's primary key (its first index when it has
    // none), with its cursor columns built. The cursor takes
    // over the open reference to the manager that its caller holds.
    std::unique_ptr<TVODCursor> CreateCursor(TVODVirtualTableManager& manager,
                                             const std::string& name, bool readOnly, bool exclusive,
                                             bool indexed) override;
    std::unique_ptr<TVODSchemaObjectManager> CreateQueryResultTableManager(
        TVODEvalDatabaseManager& databaseManager, TVODBaseTable& table) override;
    // A TVODViewQueryManager.
    std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& view) override;

    // Table references get their row source and sub-queries their query
    // value; a query in a table reference (a derived table), routine calls
    // and declared statements raise error 900 until they are available.
    std::unique_ptr<TVODValue> CreateExecValue(TVODExecValueKind kind,
                                               TVODLocalExprEvaluator& evaluator,
                                               TVODExprToken& token) override;
};

// Registers object in the session's table (which gives the handle) and
// under the same handle in the database's table; a full table raises and
// leaves object unregistered.
void RegisterSessionHandle(TVODHandleObject& object, TVODHandleObjects& sessionTable,
                           TVODHandleObjects& databaseTable);
// Takes object out of both tables; nothing for an object not registered.
void UnregisterSessionHandle(TVODHandleObject& object, TVODHandleObjects& sessionTable,
                             TVODHandleObjects& databaseTable);

// The cursor's registration in the cursor tables of the session and the
// database its table manager belongs to; nothing for a table manager of a
// database that is not a session's.
void RegisterCursor(TVODCursor& cursor, TVODVirtualTableManager& manager);
void UnregisterCursor(TVODCursor& cursor, TVODVirtualTableManager& manager);
