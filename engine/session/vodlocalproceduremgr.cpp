/*
 * Runs one prepared stored procedure on the session's evaluator. The caller fills the parameter
 * list, Execute puts status, progress and timing around the run, and RunBody gives the evaluator
 * pointers to the list's values together with a context made for that run alone. The object is
 * listed in the database's Procedures from construction to destruction, where it also closes the
 * routine manager it was given.
 */
#include "engine/session/vodlocalproceduremgr.h"

#include <vector>

#include "engine/catalog/vodconfig_routines.h"
#include "engine/eval/vodprocexec.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/foundation/vodparam.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_codes.h"

TVODLocalProcedureManager::TVODLocalProcedureManager(TVODLocalDatabaseManager& database,
                                                     TVODRoutine& procedure,
                                                     TVODSchemaObjectManager& routineManager)
    : database_(database), procedure_(procedure), routineManager_(routineManager) {
    database.Procedures->Add(this, false);
}

TVODLocalProcedureManager::~TVODLocalProcedureManager() {
    // Leaves the table first, so that the database no longer lists a manager whose routine is
    // being closed.
    database_.Procedures->Remove(this, false);
    // A destructor cannot raise: the failure is logged.
    try {
        routineManager_.Close(false, true);
    } catch (const std::exception& error) {
        database_.Session().LogError(error, kVODFreeProcedureLogCode);
    }
}

std::unique_ptr<TVODParamValues> TVODLocalProcedureManager::CreateParams() {
    return vodproc::RoutineParamValues(procedure_);
}

std::string TVODLocalProcedureManager::GetProcedureName() {
    return procedure_.Name();
}

void TVODLocalProcedureManager::RunBody(TVODCursor*& cursor) {
    TVODEvaluatorContext context;
    context.SetDatabase(&database_);
    TVODLocalExprEvaluator& evaluator = database_.Session().GetEvaluator();
    // Declared after context and so destroyed before it: the evaluator has let go of this context
    // by the time it ends.
    TVODContextSwap swap(evaluator, &context);
    TVODParamValues& params = Params();
    std::vector<TVODValue*> values;
    // The same pointers are passed twice to RunRoutine, so what it reads and what it writes back
    // are the same value objects.
    for (int32_t i = 0; i < params.Count(); ++i)
        values.push_back(params.GetValue(i));
    TVODExprToken at(etkProcedureName, 0);
    at.Name = procedure_.Name();
    vodproc::RunRoutine(evaluator, procedure_, at, values, values, nullptr,
                        DiscardResult ? nullptr : &cursor);
}

TVODCursor* TVODLocalProcedureManager::Execute() {
    TVODLocalSessionManager& session = database_.Session();
    const std::string description = procedure_.Name() + " procedure";
    executionTime_ = 0;
    if (!Nested) {
        session.ReportExecution(vodphase::Started, description, 0, false, 0, false);
        session.StartProgress();
    }
    TVODCursor* cursor = nullptr;
    try {
        RunBody(cursor);
    } catch (const std::exception& error) {
        if (!Nested) {
            session.FinishProgress();
            executionTime_ = session.GetLastElapsedTime();
            session.ReportExecution(vodphase::Failed, description, 0, false, executionTime_, true);
        }
        // Runs for nested calls too. An error that climbs through several Execute calls reaches
        // this line in each of them, hence the "once".
        session.LogErrorOnce(error, kVODExecuteProcedureLogCode);
        throw;
    }
    if (!Nested) {
        session.FinishProgress();
        executionTime_ = session.GetLastElapsedTime();
        session.ReportExecution(vodphase::Completed, description, 0, false, executionTime_, true);
    }
    return cursor;
}
