#pragma once
// The procedural language on the session evaluator: blocks with their
// declarations, statement lists, FINALLY and EXCEPTION handlers, the control
// statements and the calls of stored routines.
//
// A block binds fresh values to its declarations on entry and puts the
// previous ones back on exit (the evaluator's saved-value stack), so that a
// recursive call gets variables of its own. The control statements LEAVE,
// ITERATE, RETRY and RAISE travel outward as a control result (the
// statement's token) until the block or loop they name consumes them.
//
// Routine calls, trigger firings, dynamic statements and every block or
// control statement entered count against one limit per session; passing
// it raises 901 naming the routine, with "The procedural code is nested too
// deeply", instead of exhausting the stack.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/vodeval_execfactory.h"
#include "engine/eval/vodeval_local.h"
#include "engine/foundation/voderror.h"

class TVODCursor;
class TVODParamValues;
class TVODRoutine;
class TVODEvalDatabaseManager;
class TVODEvalSessionServices;
class TVODSchemaObjectManager;
class TVODSchemaObjectManagers;

inline constexpr int32_t kVODMaxProceduralNesting = 256;

// An engine error that already names the routine it happened in: the
// routines that called it pass it on unchanged.
class EVODRoutineError : public EVODException {
public:
    explicit EVODRoutineError(EVODException error) : EVODException(std::move(error)) {}
};

namespace vodproc {

// Runs a block; answers its control result.
TVODExprToken* ExecuteBlock(TVODLocalExprEvaluator& evaluator, TVODExprToken& block);
// Runs the statements of list, which block owns. reraise is set when a bare
// RAISE asks for the current error again.
TVODExprToken* ExecuteStatementList(TVODLocalExprEvaluator& evaluator, TVODExprToken* list,
                                    TVODExprToken& block, bool& reraise);
// Runs one statement of a list: the control statements and CASE, IF and
// WHILE through their handlers, everything else reported to the context's
// statement hook before it runs and again when it fails.
TVODExprToken* ExecuteBodyStatement(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement);
// The condition's value, reported to the statement hook like a statement.
bool EvaluateCondition(TVODExprToken& condition, TVODLocalExprEvaluator& evaluator);
// Clears the context's control state, retry and aborted flags and runs the
// routine's body block (item 5).
TVODExprToken* ExecuteRoutineBody(TVODLocalExprEvaluator& evaluator, TVODExprToken& routine);
// The current error of the context, raised again with its position.
void ReraiseCurrentError(TVODLocalExprEvaluator& evaluator);

// Installs the handlers of the procedural statements in the evaluator's
// statement table.
void InstallProceduralHandlers(TVODLocalExprEvaluator& evaluator);

// Counts one level of procedural nesting for as long as it lives; raises
// 901 for the routine named when the limit is passed.
class TVODNestingScope {
public:
    TVODNestingScope(TVODLocalExprEvaluator& evaluator, const TVODExprToken& at);
    ~TVODNestingScope() { --evaluator_.ProceduralDepth; }
    TVODNestingScope(const TVODNestingScope&) = delete;
    TVODNestingScope& operator=(const TVODNestingScope&) = delete;

private:
    TVODLocalExprEvaluator& evaluator_;
};

// Runs routine with the argument values (null: none) as its parameters, as
// System; OUT and INOUT parameters are copied into the non-null outputs and
// a function's result into result. An engine error names the routine, at
// the position the error had ("An error occurred with the %s routine ...").
// A result cursor the body leaves open goes to resultCursor (the caller
// owns it) or, without one, is freed.
void RunRoutine(TVODLocalExprEvaluator& evaluator, TVODRoutine& routine, const TVODExprToken& at,
                const std::vector<TVODValue*>& arguments, const std::vector<TVODValue*>& outputs,
                TVODValue* result, TVODCursor** resultCursor = nullptr);

// Runs an external routine through its module: the arguments go in as the
// routine's parameters, as System, and OUT and INOUT parameters come back
// into the non-null outputs, a function's result into result.
void CallExternalRoutine(TVODEvalSessionServices& session, TVODRoutine& routine,
                         const TVODExprToken& at, const std::vector<TVODValue*>& arguments,
                         const std::vector<TVODValue*>& outputs, TVODValue* result);
// The routine's declared parameters (then its result) as a parameter list,
// all NULL.
std::unique_ptr<TVODParamValues> RoutineParamValues(const TVODRoutine& routine);

// The name of the routine a token belongs to ("" outside any routine).
std::string RoutineNameOf(const TVODExprToken& token);

}  // namespace vodproc

// The value of a routine call token (a user function in an expression, or
// the procedure of CALL): finds the routine in the current database, runs
// its body with the call's arguments as the routine's parameters, hands the
// output parameters back to the arguments that can take them, and holds a
// function's result. The body runs as System; the caller's user is current
// again afterwards, also after an error.
class TVODRoutineValue : public TVODContainedValue, public TVODPreparableValue {
public:
    TVODRoutineValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token);
    ~TVODRoutineValue() override;

    bool IsPrepared() const override { return routine_ != nullptr; }
    void Prepare(const std::string& name) override;
    // Runs the routine with the evaluated arguments of the call token.
    void Execute();
    TVODRoutine* Routine() const { return routine_; }

private:
    // The routine's manager is opened at the first run and held until the
    // value is freed (the statement or body that calls it is released):
    // its shared lock keeps other sessions from altering, renaming or
    // dropping the routine while it may run.
    void HoldManager(TVODEvalDatabaseManager& database);
    void ReleaseManager() noexcept;

    TVODLocalExprEvaluator& evaluator_;
    TVODExprToken& token_;
    TVODRoutine* routine_ = nullptr;
    TVODSchemaObjectManager* manager_ = nullptr;
    int32_t managerHandle_ = 0;
    TVODSchemaObjectManagers* managers_ = nullptr;
    std::weak_ptr<const void> managersAlive_;
};
