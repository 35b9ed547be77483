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

TVODCursor* TVODLocalProcedureManager::Execute() {
    TVODLocalSessionManager& session = database_.Session();
    try {
        TVODEvaluatorContext context;
        context.SetDatabase(&database_);
        TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
        TVODContextSwap swap(evaluator, &context);
        TVODParamValues& params = Params();
        std::vector<TVODValue*> values;
        for (int32_t i = 0; i < params.Count(); ++i)
            values.push_back(params.GetValue(i));
        TVODExprToken at(etkProcedureName, 0);
        at.Name = procedure_.Name();
        TVODCursor* cursor = nullptr;
        vodproc::RunRoutine(evaluator, procedure_, at, values, values, nullptr, &cursor);
        return cursor;
    } catch (const std::exception& error) {
        session.LogErrorOnce(error, kVODExecuteProcedureLogCode);
        throw;
    }
}
