// The handlers of CREATE, ALTER, DROP and RENAME of FUNCTION and PROCEDURE.
// A definition takes its stored text from the statement's source text, its
// parameters, result and implementation from the parsed routine, and its
// DESCRIPTION, VERSION and ATTRIBUTES from the written clauses.

#include "engine/catalog/vodconfig_root.h"
#include "engine/catalog/vodconfig_routines.h"
#include "engine/eval/vodeval_stmt.h"
#include "engine/eval/vodeval_stmt_util.h"
#include "engine/eval/vodeval_stmtservices_routines.h"
#include "engine/foundation/voderror.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

// Operation codes of the routine statements.
constexpr int32_t kCreateFunction = 160;
constexpr int32_t kAlterFunction = 161;
constexpr int32_t kDropFunction = 162;
constexpr int32_t kRenameFunction = 163;
// Each procedure code is the matching function code plus ten, 171 against 161 for ALTER. The
// handlers do not compute this; they choose between the two constants by their function flag, so a
// new statement needs a constant in both groups.
constexpr int32_t kCreateProcedure = 170;
constexpr int32_t kAlterProcedure = 171;
constexpr int32_t kDropProcedure = 172;
constexpr int32_t kRenameProcedure = 173;

// Items of the parsed routine and of the definition statement.
constexpr int32_t kRoutineParamsItem = 0;
constexpr int32_t kRoutineResultItem = 2;
constexpr int32_t kRoutineModuleItem = 4;
// These three index the definition statement, while the three above index the parsed routine held
// in its item 0. The same number therefore means different things: item 2 is the result in the
// parsed routine but the version in the statement.
constexpr int32_t kDescriptionItem = 1;
constexpr int32_t kVersionItem = 2;
constexpr int32_t kAttributesItem = 3;

using namespace vodstmthandler;

// The handlers call this inside their Logged body, so a database without routine support fails
// there like any other error of the statement.
TVODRoutineStatementDatabase& RoutineDatabase(TVODLocalExprEvaluator& evaluator,
                                              const TVODExprToken& statement) {
    // The pointer form of the cast yields null on a mismatch instead of throwing std::bad_cast,
    // which lets the error below name the statement.
    auto* database =
        dynamic_cast<TVODRoutineStatementDatabase*>(&CurrentDatabase(evaluator, statement));
    if (!database)
        RaiseStatementError(statement, "the database cannot hold routines");
    return *database;
}

// Translates the parser's parameter code into the catalog's mode. A code outside the four cases
// becomes None and raises no error.
int32_t ParamMode(uint8_t code) {
    switch (code) {
        case eprmIn:
            return vodparammode::In;
        case eprmOut:
            return vodparammode::Out;
        case eprmInOut:
            return vodparammode::InOut;
        case eprmResult:
            return vodparammode::Result;
        default:
            return vodparammode::None;
    }
}

// Serves both the parameters and the result. The type is item 0 of the declaration; without one
// the parameter keeps the type it already has.
void ApplyParamType(TVODRoutineParam& param, const TVODExprToken& declared) {
    const TVODExprToken* type = declared.Item(0);
    if (!type)
        return;
    param.SetDataType(type->DataType);
    param.SetSubType(type->SubType);
    // A length of zero means none was given and leaves the parameter's own length, while a
    // declared 20 is stored as 20. Scale and collation are copied whatever their value.
    if (type->Length > 0)
        param.SetLength(type->Length);
    param.SetScale(type->Scale);
    param.SetCollation(type->Collation);
}

// The stored text, the parameters, the result, the implementation and the
// written clauses, in this order.
void ApplyRoutineDefinition(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement,
                            TVODRoutine& routine) {
    // Item 0 must be present. Both callers have already read the routine's name from it before
    // they come here.
    TVODExprToken& parsed = *statement.Item(0);
    routine.SetDefinitionText(statement.Text);

    TVODRoutineParams& params = routine.Params();
    // The list is rebuilt from nothing, so an ALTER that declares one parameter on a routine that
    // had three leaves one, not four.
    params.Clear();
    if (const TVODExprToken* list = parsed.Item(kRoutineParamsItem)) {
        for (int32_t i = 0; i < list->ItemCount(); ++i) {
            TVODExprToken* declared = list->Item(i);
            // The unique_ptr owns the parameter while it is filled, so a throw from evaluating its
            // description frees it.
            std::unique_ptr<TVODConfigObject> made = params.NewItem();
            auto* param = static_cast<TVODRoutineParam*>(made.get());
            param->SetMode(ParamMode(declared->Code));
            param->SetName(declared->Name);
            ApplyParamType(*param, *declared);
            if (TVODExprToken* description = declared->Item(1))
                param->SetDescription(TextOf(evaluator, *description));
            params.Add(param);
            // Ownership is given up only once Add has returned. Releasing earlier would leak the
            // parameter if Add threw, and not releasing would destroy an object the list now
            // holds.
            made.release();
        }
    }

    TVODRoutineParam& result = routine.Result();
    const TVODExprToken* results = parsed.Item(kRoutineResultItem);
    const TVODExprToken* declared = results ? results->Item(0) : nullptr;
    // The reset comes before the test, so altering a routine to declare no result also removes the
    // details of the earlier one.
    result.Reset();
    if (declared) {
        result.SetMode(vodparammode::Result);
        // The result gets this fixed name; only the type is taken from the declaration.
        result.SetName("Result");
        ApplyParamType(result, *declared);
    }

    if (const TVODExprToken* module = parsed.Item(kRoutineModuleItem)) {
        TVODConfig* config = ConfigOf(routine);
        if (!config)
            RaiseStatementError(*module, "no configuration");
        TVODConfigObject* found = config->Modules().FindByName(module->Name, true);
        routine.SetImplementation(1);
        // The name comes from the module found in the configuration, not from the statement, so
        // the routine stores the configuration's spelling. Implementation 1 goes with a module
        // name and 0 with an empty one; both branches set the pair together.
        routine.SetModuleName(found->GetName());
    } else {
        routine.SetImplementation(0);
        routine.SetModuleName(std::string());
    }

    // Unlike the parameters and the result, these three are touched only when written. An ALTER
    // without DESCRIPTION leaves the description the routine already carries.
    if (TVODExprToken* item = statement.Item(kDescriptionItem))
        routine.SetDescription(TextOf(evaluator, *item));
    if (TVODExprToken* item = statement.Item(kVersionItem))
        routine.SetObjectVersion(ValueOf(evaluator, *item).GetAsDecimal());
    if (TVODExprToken* item = statement.Item(kAttributesItem))
        routine.SetAttributes(TextOf(evaluator, *item));
}

TVODExprToken* CreateRoutine(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                             TVODExprToken& statement, bool function) {
    return Logged(session, function ? kCreateFunction : kCreateProcedure, [&] {
        TVODRoutineStatementDatabase& database = RoutineDatabase(evaluator, statement);
        // Begin stands outside the try block because a failure in it leaves no routine to cancel.
        // End stands inside, so a failure while finishing is cancelled too.
        TVODRoutine* routine = database.BeginCreateRoutine(function, statement.Item(0)->Name);
        try {
            ApplyRoutineDefinition(evaluator, statement, *routine);
            database.EndCreateRoutine(routine);
        } catch (...) {
            database.CancelCreateRoutine(routine);
            throw;
        }
    });
}

TVODExprToken* AlterRoutine(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session,
                            TVODExprToken& statement, bool function) {
    return Logged(session, function ? kAlterFunction : kAlterProcedure, [&] {
        TVODRoutineStatementDatabase& database = RoutineDatabase(evaluator, statement);
        TVODRoutine* routine = database.BeginAlterRoutine(function, statement.Item(0)->Name);
        try {
            // This edits the routine that Begin returned. A later clause can throw after the
            // parameter list has been emptied, so every failure past Begin has to reach the cancel
            // call below.
            ApplyRoutineDefinition(evaluator, statement, *routine);
            database.EndAlterRoutine(routine);
        } catch (...) {
            database.CancelAlterRoutine(routine);
            throw;
        }
    });
}

}  // namespace

namespace vodstmthandler {

void InstallRoutineHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session) {
    // The handlers keep these plain pointers, so the evaluator and the session must outlive the
    // handlers' use.
    TVODLocalExprEvaluator* e = &evaluator;
    TVODStatementSession* s = &session;
    // Two passes install eight handlers, four for each kind. The lambdas copy the flag because the
    // loop variable ends with its pass.
    for (const bool function : {true, false}) {
        const int32_t kind = function ? eokFunction : eokProcedure;
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estCreate, kind),
                                      [e, s, function](TVODExprToken& statement) {
                                          return CreateRoutine(*e, *s, statement, function);
                                      });
        evaluator.SetStatementHandler(TVODLocalExprEvaluator::GetStatementEntry(estAlter, kind),
                                      [e, s, function](TVODExprToken& statement) {
                                          return AlterRoutine(*e, *s, statement, function);
                                      });
        evaluator.SetStatementHandler(
            TVODLocalExprEvaluator::GetStatementEntry(estDrop, kind),
            [e, s, function](TVODExprToken& statement) {
                return Logged(*s, function ? kDropFunction : kDropProcedure, [&] {
                    RoutineDatabase(*e, statement).DropRoutine(function, statement.Item(0)->Name);
                });
            });
        evaluator.SetStatementHandler(
            TVODLocalExprEvaluator::GetStatementEntry(estRename, kind),
            [e, s, function](TVODExprToken& statement) {
                return Logged(*s, function ? kRenameFunction : kRenameProcedure, [&] {
                    // Item 0 holds the present name and item 1 the new one. Rename and drop are
                    // single calls with no Begin and End around them.
                    RoutineDatabase(*e, statement)
                        .RenameRoutine(function, statement.Item(0)->Name, statement.Item(1)->Name);
                });
            });
    }
}

}  // namespace vodstmthandler
