/*
 * Gives statement executors their shared base: a context bound to the database current at
 * construction, a plan text built line by line, and the parameter binding that precedes a run.
 * Derived executors override the virtual steps, and Execute resets the counters before it calls
 * BindParameters. Parameters are evaluated under the executor's own context, not the one the
 * evaluator held.
 */
#include "engine/exec/vodexecmgr.h"

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/voderror.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_tree.h"

namespace {

constexpr int32_t kPlanCapacity = 2048;

}  // namespace

// Null also when the current database is of another type, since the cast is checked at run time.
TVODLocalDatabaseManager* ContextDatabase(const TVODEvaluatorContext* context) {
    return context ? dynamic_cast<TVODLocalDatabaseManager*>(context->CurrentDatabase) : nullptr;
}

TVODExecutionManager::TVODExecutionManager(TVODLocalExprEvaluator& evaluator, TVODExprToken& token)
    : evaluator_(evaluator), token_(token) {
    TVODLocalDatabaseManager* database = ContextDatabase(evaluator.Context());
    if (!database)
        throw Exception("A data statement needs a current database");
    context_.SetDatabase(database);
    // The callbacks are copied here, so handlers assigned to the evaluator's context later do not
    // reach this executor.
    context_.OnProgress = evaluator.Context()->OnProgress;
    context_.OnStatusMessage = evaluator.Context()->OnStatusMessage;
    context_.OnLogMessage = evaluator.Context()->OnLogMessage;
}

TVODExecutionManager::~TVODExecutionManager() = default;

TVODLocalDatabaseManager& TVODExecutionManager::Database() const {
    // The unchecked cast relies on the constructor having refused anything but a local database.
    return *static_cast<TVODLocalDatabaseManager*>(context_.HomeDatabase);
}

TVODLocalSessionManager& TVODExecutionManager::Session() const {
    return Database().Session();
}

void TVODExecutionManager::AddPlanLine(const std::string& text, bool wrap) {
    if (plan_.GetCapacity() == 0)
        plan_.SetCapacity(kPlanCapacity);
    // The break goes before the new line, so the text gets no trailing break.
    if (plan_.Length() > 0)
        plan_.Append("\r\n");
    if (!wrap) {
        plan_.Append(text);
        return;
    }
    TVODCharSet breaks;
    breaks.Include(' ');
    breaks.Include(',');
    plan_.Append(WrapTextLines(text, "\r\n", breaks, kPlanLineWidth, false));
}

void TVODExecutionManager::ClearPlan() {
    plan_.SetLength(0);
}

void TVODExecutionManager::SetPlanText(const std::string& text) {
    plan_.SetLength(0);
    plan_.Append(text);
}

void TVODExecutionManager::AddPlanTitle(const std::string& title) {
    AddPlanLine(title);
    // The title "Joins" gets five dashes, one per byte.
    AddPlanRule('-', static_cast<int32_t>(title.size()));
    AddPlanLine("");
}

bool TVODExecutionManager::Execute() {
    RowsAffected = 0;
    ExecutionTime = 0;
    BindParameters();
    return false;
}

void TVODExecutionManager::BindParameterList(TVODExprToken* list) {
    if (!list)
        return;
    // The swap must stay in scope for the whole loop.
    TVODContextSwap swap(evaluator_, &context_);
    for (int32_t i = 0; i < list->ItemCount(); ++i)
        if (TVODExprToken* parameter = list->Item(i))
            evaluator_.Evaluate(parameter);
}
