#pragma once
// What the administrative statement handlers share: clause values read
// through the evaluator, the current database of the context, and the
// logging wrapper every handler runs in.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/eval/vodeval_local.h"
#include "engine/eval/vodeval_stmtservices.h"
#include "engine/foundation/vodvalue.h"
#include "engine/sql/vodexpr_tree.h"

namespace vodstmthandler {

// The evaluated value of a clause expression.
inline const TVODValue& ValueOf(TVODLocalExprEvaluator& evaluator, TVODExprToken& clause) {
    evaluator.Evaluate(&clause);
    return *clause.Value;
}
inline std::string TextOf(TVODLocalExprEvaluator& evaluator, TVODExprToken& clause) {
    return ValueOf(evaluator, clause).GetAsString();
}
inline int32_t IntegerOf(TVODLocalExprEvaluator& evaluator, TVODExprToken& clause) {
    return ValueOf(evaluator, clause).GetAsInteger();
}
inline bool BooleanOf(TVODLocalExprEvaluator& evaluator, TVODExprToken& clause) {
    return ValueOf(evaluator, clause).GetAsBoolean();
}

// The database the statement runs in: the context's current one.
TVODStatementDatabase& CurrentDatabase(TVODLocalExprEvaluator& evaluator,
                                       const TVODExprToken& statement);

// Runs a handler's work; a failure is logged under code and raised again.
template <class Fn>
TVODExprToken* Logged(TVODStatementSession& session, int32_t code, Fn work) {
    try {
        work();
    } catch (const std::exception& error) {
        session.LogError(error, code);
        throw;
    }
    return nullptr;
}

// The name of a statement's item; empty when the item is absent.
const std::string& ItemName(const TVODExprToken& statement, int32_t item);
// The names of a TABLES clause, and the list as the log shows it ("All
// Tables" when there is none).
std::vector<std::string> TableNames(const TVODExprToken* list, std::string& shown);
// "Yes" or "No" in information events.
const char* YesNo(bool value);

// The handlers of the table and index families, installed by
// InstallStatementHandlers.
void InstallTableHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallIndexHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallAlterHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallViewHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallUserHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallJobHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallRoutineHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallTriggerHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallCompareHandler(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallTransferHandlers(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);
void InstallUseHandler(TVODLocalExprEvaluator& evaluator, TVODStatementSession& session);

}  // namespace vodstmthandler
