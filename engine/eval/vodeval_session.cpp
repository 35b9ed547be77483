// The session functions of the session evaluator: the error being handled,
// the aborted and loading-updates flags and the trigger operation of the
// current context, array cardinality, and the computer, database, user and
// engine version of the session.

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodenv.h"

// Answers functions about the running session by reading the evaluator's context, its session or
// the environment and storing the value in the token's result. A missing context or session is not
// an error: the functions fall back to 0, an empty string, False or NULL. Only CARDINALITY
// evaluates an argument, and it raises an exception when that is not an array.
void TVODLocalExprEvaluator::EvaluateErrorFunction(TVODExprToken& token) {
    const EVODException* error = context_ ? context_->CurrentError : nullptr;
    TVODValue& result = ResultOf(token);
    // With no error being handled the code is 0 and the message empty. Any function code other
    // than efnErrorCode takes the message branch.
    if (token.Code == efnErrorCode)
        result.SetAsInteger(error ? error->ErrorCode() : 0);
    else
        result.SetAsString(error ? error->ErrorMsg() : std::string());
}

void TVODLocalExprEvaluator::EvaluateAborted(TVODExprToken& token) {
    ResultOf(token).SetAsBoolean(context_ && context_->Aborted);
}

void TVODLocalExprEvaluator::EvaluateCardinality(TVODExprToken& token) {
    TVODValue& argument = EvaluateItem(token, 0);
    TVODValue* target = &argument;
    // The array may be passed directly or through a reference, which is followed one level. A
    // reference to nothing leaves target null, so the cast below also gives null and the same
    // exception is raised.
    if (auto* reference = dynamic_cast<TVODReferenceValue*>(target))
        target = reference->GetReferencedValue();
    auto* array = dynamic_cast<TVODArrayValuesValue*>(target);
    if (!array)
        throw Exception("CARDINALITY needs an array");
    ResultOf(token).SetAsInteger(array->GetCardinality());
}

void TVODLocalExprEvaluator::EvaluateCurrentComputer(TVODExprToken& token) {
    ResultOf(token).SetAsString(TVODEnvironment::MachineName());
}

void TVODLocalExprEvaluator::EvaluateCurrentDatabase(TVODExprToken& token) {
    // No context and a context without a current database look alike to the caller: both give an
    // empty name.
    TVODEvalDatabase* database = context_ ? context_->CurrentDatabase : nullptr;
    ResultOf(token).SetAsString(database ? database->GetName() : std::string());
}

void TVODLocalExprEvaluator::EvaluateCurrentUser(TVODExprToken& token) {
    ResultOf(token).SetAsString(Session ? Session->GetCurrentUserName() : std::string());
}

void TVODLocalExprEvaluator::EvaluateCurrentVersion(TVODExprToken& token) {
    ResultOf(token).SetAsDecimal(kCurrentVersionRaw);
}

// Without a context the answer is False rather than NULL, as for EvaluateAborted.
void TVODLocalExprEvaluator::EvaluateLoadingUpdates(TVODExprToken& token) {
    ResultOf(token).SetAsBoolean(context_ && context_->LoadingUpdates);
}

void TVODLocalExprEvaluator::EvaluateOperation(TVODExprToken& token) {
    // Outside a trigger there is no operation: NULL.
    const uint8_t operation = context_ ? context_->TriggerOperation : kTriggerOperationAll;
    TVODValue& result = ResultOf(token);
    switch (operation) {
        case kTriggerOperationInsert:
            result.SetAsString("Insert");
            break;
        case kTriggerOperationUpdate:
            result.SetAsString("Update");
            break;
        case kTriggerOperationDelete:
            result.SetAsString("Delete");
            break;
        default:
            result.SetNull(true);
            break;
    }
}
