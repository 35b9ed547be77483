#pragma once
// TVODRoutineManager is the run-time manager of one stored procedure or
// function of an open database: while the routine is in use it keeps the
// routine's body compiled and prepared in the session's evaluator, and its
// shared lock in the database's lock file keeps other sessions from
// altering, renaming or dropping the routine meanwhile. The body is
// compiled with full rights, as System, whoever opens it.

#include "engine/eval/vodschemamgr.h"

class TVODExprToken;
class TVODRoutine;

class TVODRoutineManager : public TVODSchemaObjectManager {
public:
    TVODRoutineManager(TVODEvalDatabaseManager& databaseManager, TVODRoutine& routine);

    TVODRoutine& Routine() const { return routine_; }

    // An SQL routine is compiled and its body tree prepared under the
    // manager's context; the caller's user is current again afterwards.
    void OpenObject() override;
    // Releases what the body tree bound and drops the compiled body.
    void CloseObject() override;

private:
    // The compiled routine's tree, or null.
    TVODExprToken* Tree() const;

    TVODRoutine& routine_;
};
