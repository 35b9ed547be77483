/*
 * Runs procedural SQL by walking the token tree of a compiled routine. A statement handler returns
 * null when it ends normally, or the control token that ended it, and that token travels up
 * through statement lists, blocks and loops until one matches its Reference. Blocks and routine
 * calls put the values of their declared names and parameters aside and give them back afterwards,
 * because the tree itself holds the live values and a recursive call runs the same tree. The
 * context carries what the levels share: a stop request, the last caught error and the current
 * database. InstallProceduralHandlers must register the handlers before statements can be
 * dispatched to them.
 */
#include "engine/eval/vodprocexec.h"

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/catalog/vodcursor.h"
#include "engine/eval/vodevalservices.h"
#include "engine/eval/vodprocexec_cursor.h"
#include "engine/eval/vodschemamgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_codes.h"
#include "engine/sql/vodexpr_compiled.h"
#include "engine/storage/vodlockmgr.h"
#include "engine/storage/vodsessionmgr.h"

namespace vodproc {

namespace {

// The BlockControl value that ends execution. It is tested after each notification or nested run,
// since a stopped step returns an ordinary looking null or false.
constexpr uint8_t kStopRequested = 3;
constexpr uint8_t kInsensitiveCursor = 2;
constexpr int32_t kRoutineResultCursor = 3;
// Child positions in the tree. The first four belong to a block token; the Routine ones, like
// kRoutineResultCursor above, belong to the routine token that encloses it, so 0 and 3 mean
// different things on the two kinds of token.
constexpr int32_t kDeclarationsItem = 0;
constexpr int32_t kStatementsItem = 1;
constexpr int32_t kReturnItem = 2;
constexpr int32_t kHandlersItem = 3;
constexpr int32_t kRoutineParamsItem = 0;
constexpr int32_t kRoutineResultItem = 2;
constexpr int32_t kRoutineBodyItem = 5;

TVODEvaluatorContext& ContextOf(TVODLocalExprEvaluator& evaluator) {
    TVODEvaluatorContext* context = evaluator.Context();
    if (!context)
        throw Exception("Procedural code needs an evaluation context");
    return *context;
}

// SQL NULL counts as not true, as does a token without a value, so an unknown condition skips its
// branch or ends a WHILE.
bool ValueIsTrue(const TVODExprToken& token) {
    const TVODValue* value = token.Value.get();
    return value && !value->IsNull() && value->GetAsBoolean();
}

// Whether a control result aims at target.
bool Aims(const TVODExprToken* result, const TVODExprToken& target) {
    return result && result->Reference == &target;
}

// ---- declarations -------------------------------------------------------------------------

void BindDeclared(TVODLocalExprEvaluator& evaluator, TVODExprToken& names,
                  TVODExprToken* defaultValue) {
    // The default is evaluated once, before the first name is bound, and then assigned to each
    // name. With names a and b and a default of 5, the 5 is computed once and both start from it.
    if (defaultValue)
        evaluator.Evaluate(defaultValue);
    for (int32_t i = 0; i < names.ItemCount(); ++i) {
        TVODExprToken* name = names.Item(i);
        // Saving comes before Evaluate, so the value bound next is this run's own and an outer run
        // of the same block finds its value again after ReleaseDeclarations.
        evaluator.SaveTokenValue(*name);
        evaluator.Evaluate(name);
        // Without a default, plain variables start as NULL; other kinds keep whatever Evaluate
        // bound to them.
        if (defaultValue)
            name->Value->Assign(*defaultValue->Value);
        else if (name->Kind == etkVariable)
            name->Value->SetNull(true);
    }
}

void InitDeclarations(TVODLocalExprEvaluator& evaluator, TVODExprToken* list) {
    if (!list)
        return;
    for (int32_t d = 0; d < list->ItemCount(); ++d) {
        TVODExprToken& declaration = *list->Item(d);
        TVODExprToken* names = declaration.Item(0);
        if (!names || names->ItemCount() == 0)
            continue;
        TVODExprToken& first = *names->Item(0);
        // A cursor keeps its value on its statement, child 1, and not on the name. That is why the
        // save here and the restore in ReleaseDeclarations both go to that child.
        if (first.Kind == etkCursorDecl) {
            TVODExprToken* statement = first.Item(1);
            evaluator.SaveTokenValue(*statement);
            evaluator.Evaluate(statement);
            // An INSENSITIVE cursor asks its statement for a result copy.
            StatementValueOf(*statement).SetSensitive(first.SubCode != kInsensitiveCursor);
            continue;
        }
        // The array's child 2 has to have its value before BindDeclared evaluates the array name
        // itself.
        if (first.Kind == etkArrayVariable && declaration.Item(2))
            evaluator.Evaluate(declaration.Item(2));
        // Statement declarations are bound without looking at child 3, so they get neither a
        // default nor a NULL.
        BindDeclared(evaluator, *names,
                     first.Kind == etkStatementDecl ? nullptr : declaration.Item(3));
    }
}

// A cursor that returns its result to the caller leaves its statement value
// on the routine's result-cursor item, for the caller to take at once; the
// declaration gets back the value put aside on entry, so that a recursive
// call leaves its caller's cursor in place.
void KeepResultStatement(TVODLocalExprEvaluator& evaluator, TVODExprToken& cursor) {
    TVODExprToken& statement = *cursor.Item(1);
    TVODExprToken* routine = cursor.FindEnclosingRoutine();
    // The move has to come before the restore below, which replaces the statement's value. Outside
    // a routine there is no item to keep it on, and the value is simply replaced.
    if (TVODExprToken* result = routine ? routine->Item(kRoutineResultCursor) : nullptr)
        result->Value = std::move(statement.Value);
    evaluator.RestoreTokenValue(statement);
}

// Undoes InitDeclarations from the last declaration and name to the first, so the saved values
// come back in the opposite order to that in which they were put aside.
void ReleaseDeclarations(TVODLocalExprEvaluator& evaluator, TVODExprToken* list) {
    if (!list)
        return;
    for (int32_t d = list->ItemCount() - 1; d >= 0; --d) {
        TVODExprToken* names = list->Item(d)->Item(0);
        if (!names)
            continue;
        for (int32_t i = names->ItemCount() - 1; i >= 0; --i) {
            TVODExprToken* name = names->Item(i);
            // Child 0 marks a cursor that returns its result to the caller.
            if (name->Kind == etkCursorDecl && name->Item(0))
                KeepResultStatement(evaluator, *name);
            else if (name->Kind == etkCursorDecl)
                evaluator.RestoreTokenValue(*name->Item(1));
            else
                evaluator.RestoreTokenValue(*name);
        }
    }
}

// Runs fn; whatever it raises, cleanup runs too.
template <class Fn, class Cleanup>
auto WithCleanup(Fn fn, Cleanup cleanup) {
    try {
        // The result is held before cleanup runs, so fn may compute it from values that cleanup
        // takes away. It also means that fn must return something; a void fn would not compile
        // here.
        auto result = fn();
        cleanup();
        return result;
    } catch (...) {
        cleanup();
        throw;
    }
}

// ---- handlers -----------------------------------------------------------------------------

// IF and CASE: the first branch whose condition holds, else the ELSE branch.
TVODExprToken* ExecuteConditional(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODNestingScope nesting(evaluator, statement);
    TVODExprToken* conditions = statement.Item(0);
    TVODExprToken* branches = statement.Item(1);
    for (int32_t i = 0; conditions && i < conditions->ItemCount(); ++i) {
        TVODExprToken* condition = conditions->Item(i);
        // A missing condition is the ELSE entry, and its branch is taken untested. With conditions
        // c0, c1 and an empty third entry, where c0 is false and c1 is NULL, the loop reaches i =
        // 2 and runs branch 2.
        if (condition) {
            const bool holds = EvaluateCondition(*condition, evaluator);
            // EvaluateCondition answers false when stopped, which would otherwise read as "try the
            // next branch" and could end in running ELSE.
            if (ContextOf(evaluator).BlockControl == kStopRequested)
                return nullptr;
            if (!holds)
                continue;
        }
        return ExecuteBlock(evaluator, *branches->Item(i));
    }
    return nullptr;
}

// What a loop does with the result of one pass: true ends the loop, with
// result the loop's own result.
bool EndsLoop(TVODLocalExprEvaluator& evaluator, TVODExprToken& loop, TVODExprToken*& result) {
    // This comes before the null test, because a stopped pass usually has no control token and
    // would look like a normal end, starting the loop again.
    if (ContextOf(evaluator).BlockControl == kStopRequested)
        return true;
    if (!result)
        return false;
    // A token aimed at an outer loop or block, or a RAISE, ends this loop and stays in result for
    // the caller to pass on.
    if (!Aims(result, loop))
        return true;
    // ITERATE ends the pass as a normal end does; LEAVE ends the loop.
    const bool leave = result->Code != eprIterate;
    // The token has reached its target and must not travel further; otherwise a LEAVE of this loop
    // would end the enclosing statement lists as well.
    result = nullptr;
    return leave;
}

// Has no condition of its own, so it ends on a LEAVE, a stop request, an exception or a control
// token meant for something further out. The body block takes its nesting level anew for each
// pass, so the depth does not grow with the number of passes.
TVODExprToken* ExecuteLoop(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODNestingScope nesting(evaluator, statement);
    for (;;) {
        TVODExprToken* result = ExecuteBlock(evaluator, *statement.Item(0));
        if (EndsLoop(evaluator, statement, result))
            return result;
    }
}

TVODExprToken* ExecuteWhile(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODNestingScope nesting(evaluator, statement);
    for (;;) {
        const bool holds = EvaluateCondition(*statement.Item(0), evaluator);
        // A stop and a false condition both give null here. The enclosing statement list tells
        // them apart by reading BlockControl itself.
        if (ContextOf(evaluator).BlockControl == kStopRequested || !holds)
            return nullptr;
        TVODExprToken* result = ExecuteBlock(evaluator, *statement.Item(1));
        if (EndsLoop(evaluator, statement, result))
            return result;
    }
}

TVODExprToken* ExecuteRepeat(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODNestingScope nesting(evaluator, statement);
    for (;;) {
        TVODExprToken* result = ExecuteBlock(evaluator, *statement.Item(0));
        // After an ITERATE, EndsLoop answers false, so control still reaches the condition below
        // and the loop can finish on that pass.
        if (EndsLoop(evaluator, statement, result))
            return result;
        const bool done = EvaluateCondition(*statement.Item(1), evaluator);
        // The stop test is needed in its own right: EvaluateCondition returns false when stopped,
        // and false here means another pass.
        if (ContextOf(evaluator).BlockControl == kStopRequested || done)
            return nullptr;
    }
}

TVODExprToken* ExecuteAssign(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    for (int32_t i = 0; i < statement.ItemCount(); ++i) {
        TVODExprToken* assignment = statement.Item(i);
        if (!assignment || !assignment->Left() || !assignment->Right())
            continue;
        // The target is evaluated first so that it has a value object to assign into. Pairs run
        // one after the other, each stored before the next is evaluated; a pair with a missing
        // side is skipped.
        evaluator.Evaluate(assignment->Left());
        evaluator.Evaluate(assignment->Right());
        assignment->Left()->Value->Assign(*assignment->Right()->Value);
    }
    return nullptr;
}

TVODExprToken* ExecuteMessage(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODExprToken* item = statement.Item(0);
    // Evaluated even when no callback is set, so an error in the expression shows up regardless of
    // who is listening.
    evaluator.Evaluate(item);
    TVODEvaluatorContext& context = ContextOf(evaluator);
    const TVODValue& value = *item->Value;
    switch (statement.Code) {
        case eprSetLogMessage:
            if (context.OnLogMessage)
                context.OnLogMessage(value.GetAsString());
            break;
        case eprSetStatusMessage:
            if (context.OnStatusMessage)
                context.OnStatusMessage(value.GetAsString());
            break;
        default:
            // The progress callback returns whether to go on; false sets Aborted.
            if (context.OnProgress)
                context.Aborted = !context.OnProgress(std::string(), value.GetAsInteger());
            break;
    }
    return nullptr;
}

TVODExprToken* ExecuteCall(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODExprToken* call = statement.Item(0);
    // Arguments get their values first, because Execute collects pointers to them from the call
    // token's children. Empty children are omitted arguments and are passed on as null.
    for (int32_t i = 0; i < call->ItemCount(); ++i)
        if (TVODExprToken* argument = call->Item(i))
            evaluator.Evaluate(argument);
    // Binding gives the call token a value object, and the cast below accepts it if it can run a
    // routine.
    evaluator.BindTokenValue(*call);
    auto* routine = dynamic_cast<TVODRoutineValue*>(call->Value.get());
    if (!routine)
        RaiseNotAvailable(*call, "Procedure calls");
    routine->Execute();
    return nullptr;
}

// EXECUTE IMMEDIATE: the text is prepared in the current database and run
// with the USING values as its parameters; a failure of the run is reported
// at the position of the text.
TVODExprToken* ExecuteImmediate(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    TVODNestingScope nesting(evaluator, statement);
    TVODExprToken* text = statement.Item(0);
    // The position is worked out up front, from the first source token of the text expression or,
    // failing that, from the statement.
    const TVODExprToken* first = GetFirstSourceToken(text);
    const int32_t line = first ? first->Line : statement.Line;
    const int32_t column = first ? first->Column : statement.Column;
    evaluator.Evaluate(text);
    TVODExprToken* values = statement.Item(1);
    for (int32_t i = 0; values && i < values->ItemCount(); ++i)
        evaluator.Evaluate(values->Item(i));
    auto* database = dynamic_cast<TVODDatabaseManager*>(ContextOf(evaluator).CurrentDatabase);
    if (!database)
        RaiseStatementError(statement, "EXECUTE IMMEDIATE needs an open database");
    // Declared outside the try so that the prepared statement outlives the cursor it returns. A
    // failure to prepare is also raised from here, and so does not pass through the repositioning
    // below.
    std::unique_ptr<TVODStatementManager> prepared(
        database->PrepareStatement(text->Value->GetAsString()));
    try {
        TVODParamValues& params = prepared->Params();
        AssignUsingParams(evaluator, values, params);
        std::unique_ptr<TVODCursor> result(prepared->Execute());
        // Values are handed back to the USING list only after a successful run; if Execute throws,
        // this step is skipped.
        ReturnUsingParams(evaluator, values, params);
    } catch (const EVODException& error) {
        // The engine's own error keeps its code and gets a new position, while other exceptions
        // are reported under the general statement code. The position inside the prepared text is
        // dropped, since it would not match the source of the surrounding routine.
        throw StatementErrorAt(error.ErrorCode(), error.ErrorMsg(), line, column);
    } catch (const std::exception& error) {
        throw StatementErrorAt(voderr::Statement, error.what(), line, column);
    }
    return nullptr;
}

}  // namespace

// ---- nesting -------------------------------------------------------------------------------

std::string RoutineNameOf(const TVODExprToken& token) {
    // A routine name token is its own answer; other tokens look to their enclosing routine, then
    // to the nearest trigger name above them. With neither, the result is empty.
    const TVODExprToken* routine = token.Kind == etkFunctionName || token.Kind == etkProcedureName
                                       ? &token
                                       : token.FindEnclosingRoutine();
    // A trigger body names its trigger.
    for (const TVODExprToken* node = &token; !routine && node; node = node->Parent)
        if (node->Kind == etkTriggerName)
            routine = node;
    return routine ? routine->Name : std::string();
}

TVODNestingScope::TVODNestingScope(TVODLocalExprEvaluator& evaluator, const TVODExprToken& at)
    : evaluator_(evaluator) {
    // Thrown before the counter is raised. The destructor does not run for an object whose
    // constructor throws, so a refused level leaves the depth balanced. Blocks, conditionals,
    // loops and routine calls share the counter: a routine calling itself from inside an IF uses
    // at least four levels a call, for RunRoutine, the body block, the IF and the branch block.
    if (evaluator_.ProceduralDepth >= kVODMaxProceduralNesting)
        throw EVODRoutineError(EVODException::CreateAtPosition(
            voderr::Routine,
            ComposeMessage(voderr::RoutineMsg,
                           {RoutineNameOf(at), IntToText(at.Line), IntToText(at.Column),
                            "The procedural code is nested too deeply"}),
            at.Line, at.Column));
    ++evaluator_.ProceduralDepth;
}

// ---- blocks --------------------------------------------------------------------------------

void ReraiseCurrentError(TVODLocalExprEvaluator& evaluator) {
    // Builds a new exception from the stored error, because the caller may be outside any catch
    // clause, where a bare throw would terminate the program. Does nothing when no error is
    // stored.
    const EVODException* error = ContextOf(evaluator).CurrentError;
    if (!error)
        return;
    throw EVODException::CreateAtPosition(error->ErrorCode(), error->ErrorMsg(), error->Line(),
                                          error->Column());
}

// Runs the statements until one yields a control token or a stop is requested. A token aimed at
// block is used up here and null is returned, so the block ends normally; others go back to the
// caller. reraise tells the caller that a RAISE without a code asks for the current error again.
TVODExprToken* ExecuteStatementList(TVODLocalExprEvaluator& evaluator, TVODExprToken* list,
                                    TVODExprToken& block, bool& reraise) {
    reraise = false;
    TVODExprToken* result = nullptr;
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        TVODExprToken& item = *list->Item(i);
        result = item.Kind == etkBlock ? ExecuteBlock(evaluator, item)
                                       : ExecuteBodyStatement(evaluator, item);
        TVODEvaluatorContext& context = ContextOf(evaluator);
        // On a stop the result is handed back as it is, without acting on a RAISE or RETRY it may
        // hold.
        if (context.BlockControl == kStopRequested)
            return result;
        if (!result)
            continue;
        if (Aims(result, block)) {
            if (result->Code == eprRetry)
                context.Retry = true;
            return nullptr;
        }
        break;
    }
    if (result && result->Kind == etkProcedural && result->Code == eprRaise) {
        // A RAISE with a code becomes an exception placed at the RAISE itself. Thrown from a
        // block's main statements, it can be caught by that same block's EXCEPTION list; thrown
        // from the EXCEPTION list, it leaves the block.
        if (TVODExprToken* code = result->Item(0)) {
            evaluator.Evaluate(code);
            TVODExprToken* message = result->Item(1);
            std::string text;
            if (message) {
                evaluator.Evaluate(message);
                text = message->Value->GetAsString();
            }
            throw EVODException::CreateAtPosition(code->Value->GetAsInteger(), text, result->Line,
                                                  result->Column);
        }
        // Without a code there must be an error to repeat. If none is stored, reraise stays false
        // and the RAISE token itself goes up as the result.
        reraise = ContextOf(evaluator).CurrentError != nullptr;
    }
    return result;
}

// Sets up the declarations, runs the statements with their FINALLY or EXCEPTION list, then
// releases the declarations. The handler list therefore still sees the block's variables, and the
// result is settled before their values are put back.
TVODExprToken* ExecuteBlock(TVODLocalExprEvaluator& evaluator, TVODExprToken& block) {
    TVODNestingScope nesting(evaluator, block);
    TVODExprToken* declarations = block.Item(kDeclarationsItem);
    InitDeclarations(evaluator, declarations);
    return WithCleanup(
        [&]() -> TVODExprToken* {
            TVODExprToken* handlers = block.Item(kHandlersItem);
            // SubCode tells which kind of list the handlers item holds, so one block has either a
            // FINALLY or an EXCEPTION list, and a block needing both has to nest one in another.
            const bool finallyList = handlers && handlers->SubCode == 0;
            const bool exceptionList = handlers && handlers->SubCode == 1;
            TVODExprToken* result = nullptr;
            try {
                auto runFinally = [&] {
                    if (!finallyList)
                        return;
                    bool ignored = false;
                    result = ExecuteStatementList(evaluator, handlers, block, ignored);
                };
                try {
                    bool reraise = false;
                    result = ExecuteStatementList(evaluator, block.Item(kStatementsItem), block,
                                                  reraise);
                    if (reraise)
                        ReraiseCurrentError(evaluator);
                    TVODExprToken* returned = block.Item(kReturnItem);
                    // A return value is computed only when the statements ended without a control
                    // token. It is stored on the enclosing routine's result parameter, from which
                    // RunRoutine copies it after the body ends.
                    if (!result && returned && returned->Item(0)) {
                        evaluator.Evaluate(returned->Item(0));
                        TVODExprToken* routine = block.FindEnclosingRoutine();
                        TVODExprToken* results =
                            routine ? routine->Item(kRoutineResultItem) : nullptr;
                        TVODExprToken* resultParam = results ? results->Item(0) : nullptr;
                        if (resultParam) {
                            evaluator.Evaluate(resultParam);
                            resultParam->Value->Assign(*returned->Item(0)->Value);
                        }
                    }
                } catch (...) {
                    // Catches everything, so FINALLY also runs for exceptions that are not
                    // EVODException. If the FINALLY list itself throws, its error replaces the one
                    // in flight.
                    runFinally();
                    throw;
                }
                runFinally();
            } catch (const EVODException& error) {
                TVODEvaluatorContext& context = ContextOf(evaluator);
                // The copy is owned by the context because CurrentError is a plain pointer and is
                // read after this catch clause has ended, when the exception object may be gone.
                // It is recorded even in a block without an EXCEPTION list, before the error moves
                // outward.
                context.CaughtError = std::make_shared<const EVODException>(error);
                context.CurrentError = context.CaughtError.get();
                if (!exceptionList)
                    throw;
                bool reraise = false;
                result = ExecuteStatementList(evaluator, handlers, block, reraise);
                // Inside the catch clause a bare throw passes on the original exception object,
                // keeping its derived type. RunRoutine relies on that type to recognise errors
                // that already name their routine.
                if (reraise)
                    throw;
            }
            return result;
        },
        [&] { ReleaseDeclarations(evaluator, declarations); });
}

TVODExprToken* ExecuteBodyStatement(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement) {
    // These three report through EvaluateCondition, once for each condition they test, so a
    // notification here would be an extra one.
    if (statement.Kind == etkProcedural &&
        (statement.Code == eprCase || statement.Code == eprIf || statement.Code == eprWhile))
        return evaluator.ExecuteStatement(statement);
    evaluator.NotifyStatement(&statement, nullptr);
    // Read straight after the notification, so a stop set during it keeps the statement from
    // running.
    if (ContextOf(evaluator).BlockControl == kStopRequested)
        return nullptr;
    try {
        return evaluator.ExecuteStatement(statement);
    } catch (const std::exception& error) {
        // The error is reported and then passed on, so a failing statement inside a LOOP is
        // reported for itself and again for the LOOP around it.
        evaluator.NotifyStatement(&statement, &error);
        throw;
    }
}

bool EvaluateCondition(TVODExprToken& condition, TVODLocalExprEvaluator& evaluator) {
    evaluator.NotifyStatement(&condition, nullptr);
    // False here does not mean that the condition failed; callers must look at BlockControl before
    // acting on the answer.
    if (ContextOf(evaluator).BlockControl == kStopRequested)
        return false;
    try {
        evaluator.Evaluate(&condition);
    } catch (const std::exception& error) {
        evaluator.NotifyStatement(&condition, &error);
        throw;
    }
    return ValueIsTrue(condition);
}

TVODExprToken* ExecuteRoutineBody(TVODLocalExprEvaluator& evaluator, TVODExprToken& routine) {
    TVODEvaluatorContext& context = ContextOf(evaluator);
    // Reset for each run: a stop left over from an earlier run would keep the first statement from
    // executing.
    context.BlockControl = 0;
    context.Retry = false;
    context.Aborted = false;
    TVODExprToken* body = routine.Item(kRoutineBodyItem);
    if (!body)
        return nullptr;
    TVODExprToken* result = ExecuteBlock(evaluator, *body);
    context.RestoreHomeDatabase();
    return result;
}

void InstallProceduralHandlers(TVODLocalExprEvaluator& evaluator) {
    InstallCursorHandlers(evaluator);
    auto set = [&](uint8_t code, auto handler) {
        SetBodyStatementHandler(evaluator, code, handler);
    };
    set(eprIf, ExecuteConditional);
    set(eprCase, ExecuteConditional);
    set(eprLoop, ExecuteLoop);
    set(eprWhile, ExecuteWhile);
    set(eprRepeat, ExecuteRepeat);
    set(eprAssign, ExecuteAssign);
    set(eprSetLogMessage, ExecuteMessage);
    set(eprSetProgress, ExecuteMessage);
    set(eprSetStatusMessage, ExecuteMessage);
    set(eprCall, ExecuteCall);
    set(eprExecuteImmediate, ExecuteImmediate);
    // These statements do nothing themselves. Each returns its own token, and the enclosing lists
    // and loops read its Code and Reference to decide where control goes.
    for (uint8_t code : {eprIterate, eprLeave, eprRetry, eprRaise})
        set(code, [](TVODLocalExprEvaluator&, TVODExprToken& statement) { return &statement; });
    set(eprAbort, [](TVODLocalExprEvaluator& evaluator, TVODExprToken&) -> TVODExprToken* {
        ContextOf(evaluator).Aborted = true;
        return nullptr;
    });
}

}  // namespace vodproc

// ---- routine calls ------------------------------------------------------------------------------

namespace {

constexpr int32_t kRoutineParamsItem = 0;
constexpr int32_t kRoutineResultItem = 2;
constexpr int32_t kRoutineResultCursorItem = 3;

TVODEvalDatabaseManager& CallDatabase(TVODLocalExprEvaluator& evaluator,
                                      const TVODExprToken& token) {
    TVODEvaluatorContext* context = evaluator.Context();
    auto* database =
        context ? dynamic_cast<TVODEvalDatabaseManager*>(context->CurrentDatabase) : nullptr;
    // A missing context, a missing database and a database of another type all end in the same
    // error, placed at the calling token.
    if (!database)
        RaiseStatementError(token, "a routine call needs an open database");
    return *database;
}

bool IsFunctionCall(const TVODExprToken& token) {
    return token.Kind == etkFunction;
}

// A new value of source's type holding source's value.
std::unique_ptr<TVODValue> CopyOf(const TVODValue& source) {
    auto copy = std::make_unique<TVODContainedValue>();
    copy->SetDataType(source.DataType());
    copy->SetSubType(source.SubType());
    copy->SetScale(source.Scale());
    copy->SetCollation(source.Collation());
    copy->Assign(source);
    return copy;
}

// Puts a token's value aside and binds a fresh one; Restore gives the old
// ones back in reverse order.
class TFreshValues {
public:
    explicit TFreshValues(TVODLocalExprEvaluator& evaluator) : evaluator_(evaluator) {}
    ~TFreshValues() {
        for (auto it = tokens_.rbegin(); it != tokens_.rend(); ++it)
            evaluator_.RestoreTokenValue(**it);
    }
    TVODValue& Bind(TVODExprToken& token) {
        evaluator_.SaveTokenValue(token);
        // Recorded before Evaluate, so if that throws, the destructor still gives back the value
        // just put aside.
        tokens_.push_back(&token);
        evaluator_.Evaluate(&token);
        return *token.Value;
    }

private:
    TVODLocalExprEvaluator& evaluator_;
    std::vector<TVODExprToken*> tokens_;
};

}  // namespace

// Takes its type from the call token, since RunRoutine assigns the function's result straight into
// this object.
TVODRoutineValue::TVODRoutineValue(TVODLocalExprEvaluator& evaluator, TVODExprToken& token)
    : evaluator_(evaluator), token_(token) {
    SetDataType(token.DataType);
    SetSubType(token.SubType);
    SetScale(token.Scale);
    SetCollation(token.Collation);
}

// Looks the name up in the default schema of the current database, among functions or procedures
// according to the token's kind, for the session's current user. The casts give both lists their
// common base type so that one lookup serves either.
void TVODRoutineValue::Prepare(const std::string& name) {
    TVODEvalDatabaseManager& database = CallDatabase(evaluator_, token_);
    TVODSchema& schema = database.GetCatalog().DefaultSchema();
    TVODPrivilegedCatalogObjects& list =
        IsFunctionCall(token_) ? static_cast<TVODPrivilegedCatalogObjects&>(schema.Functions())
                               : static_cast<TVODPrivilegedCatalogObjects&>(schema.Procedures());
    routine_ = static_cast<TVODRoutine*>(
        list.FindByNameFor(name, database.GetSessionServices().GetCurrentUser(), true));
}

TVODRoutineValue::~TVODRoutineValue() {
    ReleaseManager();
}

// Opens a shared manager for routine_ and keeps it between runs, so repeated calls reuse it.
// Prepare must have set routine_ first.
void TVODRoutineValue::HoldManager(TVODEvalDatabaseManager& database) {
    TVODSchemaObjectManagers& managers = database.GetRoutineManagers();
    // The held manager serves while it is still the routine's: a routine
    // this session dropped and made again, or a call now in another
    // database, takes the manager of the routine found.
    if (manager_ && (&managers != managers_ || managers.FindManager(*routine_) != manager_))
        ReleaseManager();
    if (manager_)
        return;
    manager_ = &managers.OpenManager(*routine_, vodlock::Shared);
    // The handle and the life token are kept beside the pointers so that ReleaseManager can tell
    // whether the manager still exists without dereferencing it.
    managerHandle_ = manager_->Handle;
    managers_ = &managers;
    managersAlive_ = managers.LifeToken();
}

void TVODRoutineValue::ReleaseManager() noexcept {
    TVODSchemaObjectManager* manager = manager_;
    manager_ = nullptr;
    // A manager whose database closed, or that a DROP of this session
    // freed, is gone already: only one still registered is closed.
    if (manager && !managersAlive_.expired() &&
        managers_->FindByHandle(managerHandle_) == manager) {
        try {
            // The function is noexcept and is called from the destructor, so an exception escaping
            // from Close would end the program.
            manager->Close(false, true);
        } catch (...) {
            // Nothing to report to: the value is being freed or replaced,
            // and closing a routine's manager only releases what it holds.
        }
    }
    managers_ = nullptr;
    managerHandle_ = 0;
    managersAlive_.reset();
}

void TVODRoutineValue::Execute() {
    // Found again for every run: the routine may have been dropped or
    // altered since the last one.
    Prepare(token_.Name);
    HoldManager(CallDatabase(evaluator_, token_));
    // Both vectors run parallel to the call's arguments and point at the live token values. For a
    // call with a variable x and the literal 5, arguments holds both values while outputs holds x
    // and null, so nothing is written back to the literal.
    std::vector<TVODValue*> arguments;
    std::vector<TVODValue*> outputs;
    for (int32_t i = 0; i < token_.ItemCount(); ++i) {
        TVODExprToken* argument = token_.Item(i);
        arguments.push_back(argument ? argument->Value.get() : nullptr);
        // Only what can hold a value takes an output back.
        const bool writable =
            argument && (argument->Kind == etkVariableRef || argument->Kind == etkParamRef ||
                         argument->Kind == etkDynamicParam);
        outputs.push_back(writable ? argument->Value.get() : nullptr);
    }
    vodproc::RunRoutine(evaluator_, *routine_, token_, arguments, outputs, this);
}

namespace vodproc {

// Runs one call from copying the arguments in to handing the outputs back. Missing arguments and
// OUT parameters start as NULL. The result and resultCursor pointers may be null when the caller
// does not want them.
void RunRoutine(TVODLocalExprEvaluator& evaluator, TVODRoutine& routine, const TVODExprToken& at,
                const std::vector<TVODValue*>& arguments, const std::vector<TVODValue*>& outputs,
                TVODValue* result, TVODCursor** resultCursor) {
    TVODNestingScope nesting(evaluator, at);
    TVODEvalDatabaseManager& database = CallDatabase(evaluator, at);
    // An external routine gets the caller's values directly; it has no token tree whose parameters
    // would need fresh values.
    if (routine.Implementation() != 0) {
        CallExternalRoutine(database.GetSessionServices(), routine, at, arguments, outputs, result);
        return;
    }
    routine.Compile();
    const auto* body = dynamic_cast<const TVODCompiledExpr*>(routine.Definition().Compiled());
    TVODExprToken* tree = body ? body->Tree() : nullptr;
    if (!tree)
        RaiseNotAvailable(at, "This routine");

    // The arguments may name this routine's own parameters (a recursive
    // call): they are read before the parameters get their fresh values.
    TVODExprToken* params = tree->Item(kRoutineParamsItem);
    const int32_t count = params ? params->ItemCount() : 0;
    TVODValues inputs;
    for (int32_t i = 0; i < count; ++i) {
        // A call may pass fewer arguments than there are parameters. The null entries added for
        // those keep inputs in step with the parameter index.
        TVODValue* argument = static_cast<size_t>(i) < arguments.size() ? arguments[i] : nullptr;
        if (argument && params->Item(i)->Code != eprmOut)
            inputs.AddOwned(CopyOf(*argument));
        else
            inputs.Add(nullptr);
    }
    // What goes back to the caller, taken before the caller's values are
    // back in place.
    TVODValues taken;
    std::unique_ptr<TVODValue> resultCopy;
    TVODExprToken* results = tree->Item(kRoutineResultItem);
    TVODExprToken* resultParam = results ? results->Item(0) : nullptr;
    TVODExprToken* resultCursorItem = tree->Item(kRoutineResultCursorItem);
    std::unique_ptr<TVODCursor> kept;
    {
        // From here to the end of this scope the parameters belong to this call. If f runs with n
        // = 3 and calls f(n - 1), the 2 is already in inputs; n's 3 is put aside, the inner n
        // becomes 2, and 3 is back when the scope closes.
        TFreshValues fresh(evaluator);
        for (int32_t i = 0; i < count; ++i) {
            TVODValue& param = fresh.Bind(*params->Item(i));
            if (const TVODValue* input = inputs.GetValue(i))
                param.Assign(*input);
            else
                param.SetNull(true);
        }
        if (resultParam)
            fresh.Bind(*resultParam).SetNull(true);
        try {
            // Limited to the try block, so the scope has ended before either catch clause below
            // builds or passes on an error.
            TVODSystemUserScope system(database.GetSessionServices());
            try {
                ExecuteRoutineBody(evaluator, *tree);
            } catch (...) {
                // Declarations are released on failure too, so a failed body can still have left a
                // statement value on the result-cursor item. It is taken off before the error goes
                // on.
                TakeResultCursor(resultCursorItem, false);
                throw;
            }
            // A caller that takes no result cursor gets it freed.
            kept.reset(TakeResultCursor(resultCursorItem, resultCursor != nullptr));
        } catch (const EVODRoutineError&) {
            // The error of a nested call already names its routine.
            throw;
        } catch (const EVODException& error) {
            // Code and position stay those of the original error, while the message gains the
            // routine's name. The new type makes outer calls pass it through, so the innermost
            // routine is the one named.
            throw EVODRoutineError(EVODException::CreateAtPosition(
                error.ErrorCode(),
                ComposeMessage(voderr::RoutineMsg, {routine.Name(), IntToText(error.Line()),
                                                    IntToText(error.Column()), error.ErrorMsg()}),
                error.Line(), error.Column()));
        }
        // Each parameter is copied, IN ones included, so that the index in taken matches the
        // parameter's. Copies are needed because the values on the tokens are replaced when fresh
        // goes out of scope.
        for (int32_t i = 0; i < count; ++i)
            taken.AddOwned(CopyOf(*params->Item(i)->Value));
        if (resultParam)
            resultCopy = CopyOf(*resultParam->Value);
    }
    // Runs after the caller's values are back, so in a recursive call an output that names one of
    // the routine's own parameters reaches the caller's value and not the finished call's. The
    // shorter of the two lists sets the limit.
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < outputs.size(); ++i) {
        const uint8_t mode = params->Item(i)->Code;
        if (outputs[i] && (mode == eprmOut || mode == eprmInOut))
            outputs[i]->Assign(*taken.GetValue(i));
    }
    if (result && resultCopy)
        result->Assign(*resultCopy);
    // Ownership passes to the caller at the very last step; if an assignment above throws, kept
    // still frees the cursor.
    if (resultCursor)
        *resultCursor = kept.release();
}

}  // namespace vodproc

// The path for calls inside expressions. Unlike ExecuteCall it binds nothing and expects the token
// to hold its routine value already. After Execute that same object holds the function's result,
// so the surrounding expression reads it as a plain value.
void TVODLocalExprEvaluator::EvaluateRoutineCall(TVODExprToken& token) {
    for (int32_t i = 0; i < token.ItemCount(); ++i)
        if (TVODExprToken* argument = token.Item(i))
            Evaluate(argument);
    auto* routine = dynamic_cast<TVODRoutineValue*>(token.Value.get());
    if (!routine)
        RaiseNotAvailable(token, "Routine calls");
    routine->Execute();
}
