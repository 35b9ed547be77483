#pragma once
// What a local session asks of statement execution, which sits above it:
// execution implements this interface and hands it to the session when the
// session is created. Tests hand in fakes; a session without services
// evaluates expressions but cannot run queries, routines or statements.

#include "engine/eval/vodeval_execfactory.h"

class TVODSessionServices {
public:
    virtual ~TVODSessionServices() = default;
    // The factory of cursor, query, routine and statement values that the
    // session's evaluator binds; not owned, lives as long as the services.
    virtual TVODEvalExecutionFactory* GetEvalExecutionFactory() = 0;
};
