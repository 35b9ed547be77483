#pragma once
// What a local session asks of statement execution, which sits above it:
// execution implements this interface and hands it to the session when the
// session is created. Tests hand in fakes; a session without services
// evaluates expressions but cannot run queries, routines or statements.

#include <cstdint>
#include <string>

#include "engine/eval/vodeval_execfactory.h"

class TVODEvalExecutionServices;
class TVODLocalDatabaseManager;
class TVODStatementManager;

class TVODSessionServices {
public:
    virtual ~TVODSessionServices() = default;
    // The factory of cursor, query, routine and statement values that the
    // session's evaluator binds; not owned, lives as long as the services.
    virtual TVODEvalExecutionFactory* GetEvalExecutionFactory() = 0;
    // The cursors and query-result table managers of the schema object
    // managers; null when execution offers none.
    virtual TVODEvalExecutionServices* GetExecutionServices() { return nullptr; }
    // A new statement manager of the database, registered in its statement
    // table (which owns it) and prepared with sql; positions of compile
    // errors are offset by line and column. A failed preparation frees it
    // and raises. Null when execution prepares no statements.
    virtual TVODStatementManager* PrepareStatement(TVODLocalDatabaseManager& database,
                                                   const std::string& sql, int32_t line,
                                                   int32_t column) {
        return nullptr;
    }
};
