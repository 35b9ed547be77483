/*
 * Prepares and runs a statement with executors and an evaluator context held by the derived class,
 * apart from those of its base. Prepare compiles into the base's statement object and builds a
 * query or row executor here; the base's own executors stay unset. Execute then runs that
 * executor, or falls back to the base for statements that are not data statements.
 * PrepareStatement is the entry point: it creates the object, sets the error position and prepares
 * the text before handing it out.
 */
#include "engine/exec/vodstatementmgr_data.h"

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/vodparam.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_codes.h"

TVODDataStatementManager::TVODDataStatementManager(TVODLocalDatabaseManager& database)
    : TVODLocalStatementManager(database) {
    // The handlers below capture the session by reference, so it has to outlive this statement.
    // The progress handler passes the session's answer back, which lets a listener stop a run.
    TVODLocalSessionManager& session = database.Session();
    context_.SetDatabase(&database);
    context_.OnProgress = [&session](const std::string&, int32_t percent) {
        return session.ReportProgress(percent);
    };
    context_.OnStatusMessage = [&session](const std::string& text) {
        session.StatusMessage(text, false);
    };
    context_.OnLogMessage = [&session](const std::string& text) { session.LogMessage(text); };
}

// Runs before the base destructor, which releases the token tree. The executors refer to that tree
// and therefore have to be freed here, under the context they were prepared with.
TVODDataStatementManager::~TVODDataStatementManager() {
    TVODLocalExprEvaluator& evaluator = Database().Session().GetEvaluator();
    TVODContextSwap swap(evaluator, &context_);
    try {
        row_.reset();
        query_.reset();
    } catch (const std::exception& error) {
        Database().Session().LogError(error, vodlogop::FreeStatement);
    }
}

TVODExecutionManager* TVODDataStatementManager::DataManager() const {
    if (query_)
        return query_.get();
    return row_.get();
}

void TVODDataStatementManager::CollectParams(TVODExprToken* references) {
    TVODParamValues& params = Params();
    // Starts from an empty list on each preparation; null items in the reference list add nothing.
    params.Clear();
    TVODLocalExprEvaluator& evaluator = Database().Session().GetEvaluator();
    for (int32_t i = 0; references && i < references->ItemCount(); ++i) {
        TVODExprToken* reference = references->Item(i);
        if (!reference)
            continue;
        evaluator.Evaluate(reference);
        TVODValue* value = reference->Value.get();
        if (auto* forward = dynamic_cast<TVODReferenceValue*>(value))
            value = forward->GetReferencedValue();
        params.Add(value);
    }
}

void TVODDataStatementManager::Prepare(const std::string& sql) {
    TVODDatabaseStatement& statement = Statement();
    statement.SetText(sql);
    TVODLocalDatabaseManager& database = Database();
    TVODLocalExprEvaluator& evaluator = database.Session().GetEvaluator();
    // Taken before the try block, so the handler ends only a read that really began.
    database.BeginCatalogRead();
    try {
        statement.Compile();
        TVODExprToken* root = statement.Tree();
        // Lasts to the end of the try block: collecting parameters and preparing the executor both
        // see this object's context, and the previous one is back before the references are
        // released.
        TVODContextSwap swap(evaluator, &context_);
        if (root && root->Kind == etkQuery) {
            CollectParams(root->Item(eqiTypes));
            query_ = std::make_unique<TVODQueryManager>(evaluator, *root);
            query_->Prepare();
        } else if (root && root->Kind == etkStatement &&
                   (root->Code == estInsert || root->Code == estUpdate ||
                    root->Code == estDelete)) {
            CollectParams(root->Item(0) ? root->Item(0)->Item(0) : nullptr);
            if (root->Code == estInsert)
                row_ = std::make_unique<TVODInsertManager>(evaluator, *root);
            else if (root->Code == estUpdate)
                row_ = std::make_unique<TVODUpdateManager>(evaluator, *root);
            else
                row_ = std::make_unique<TVODDeleteManager>(evaluator, *root);
            row_->Prepare();
        } else if (root && root->Kind == etkStatement && root->Code == estCreate &&
                   root->SubCode == eokTable) {
            // Only the parameters are needed here; with no executor made, the base class carries
            // out the statement.
            CollectParams(root->Item(0));
        }
    } catch (...) {
        statement.ReleaseReferences();
        database.EndCatalogRead();
        throw;
    }
    statement.ReleaseReferences();
    database.EndCatalogRead();
}

bool TVODDataStatementManager::IsSensitive() {
    return query_ && query_->Sensitive;
}

void TVODDataStatementManager::GetPlan(std::string& text) {
    text.clear();
    if (TVODExecutionManager* manager = DataManager())
        manager->GetPlanText(text);
}

int32_t TVODDataStatementManager::GetRowsAffected() {
    TVODExecutionManager* manager = DataManager();
    return manager ? manager->RowsAffected : 0;
}

uint32_t TVODDataStatementManager::GetExecutionTime() {
    if (TVODExecutionManager* manager = DataManager())
        return static_cast<uint32_t>(manager->ExecutionTime);
    // Without an executor the run went through the base class, which saved the elapsed time
    // itself.
    return TVODLocalStatementManager::GetExecutionTime();
}

void TVODDataStatementManager::ResetTree() {
    TVODExprToken* root = Statement().Tree();
    ForEachExprToken(root, [](TVODExprToken& token) {
        if (token.Kind == etkDynamicParam)
            if (auto* reference = dynamic_cast<TVODDynamicParamReferenceValue*>(token.Value.get()))
                reference->RefreshTypeFromParam();
        if (token.Kind == etkFunction && token.Code == efnRunSum && token.Value)
            token.Value->SetNull(true);
    });
}

TVODCursor* TVODDataStatementManager::Execute() {
    // The base keeps the result in a private field of its own, so it is copied into this class's
    // field after the run.
    if (!IsDataStatement()) {
        TVODCursor* cursor = TVODLocalStatementManager::Execute();
        executionResult_ = TVODLocalStatementManager::GetExecutionResult();
        return cursor;
    }
    executionResult_ = false;
    TVODLocalSessionManager& session = Database().Session();
    std::string description;
    // Composed once before the run and reused for the closing report, whether the run succeeds or
    // fails.
    Statement().GetDescription(description);
    session.ReportExecution(0, description, 0, false, 0, false);
    TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
    TVODCursor* cursor = nullptr;
    bool completed = false;
    try {
        TVODContextSwap swap(evaluator, &context_);
        // Must come before the executor starts, so that it sees the current parameter types and
        // running sums without an old total.
        ResetTree();
        if (query_) {
            query_->RequestSensitive = RequestSensitive;
            query_->Constrained = Constrained;
            query_->RequestPlan = RequestPlan;
            bool changed = false;
            completed = query_->ExecuteQuery(true, CursorName, false, true, cursor, changed, true);
        } else {
            // Reached with query_ null, so row_ must be set: a statement counted as a data
            // statement needs one of the two.
            row_->RequestPlan = RequestPlan;
            completed = row_->Execute();
        }
    } catch (const std::exception& error) {
        // Frees a result the query may have produced before failing, as the exception leaves the
        // caller no pointer to it.
        delete cursor;
        session.ReportExecution(1, description, GetRowsAffected(), true, GetExecutionTime(), true);
        session.LogError(error, vodlogop::ExecuteStatement);
        throw;
    }
    // The start was reported as 0. A run that returns true closes with 2; one that returns false
    // closes with 1, the same code as a run that threw.
    session.ReportExecution(completed ? 2 : 1, description, GetRowsAffected(), true,
                            GetExecutionTime(), true);
    return cursor;
}

TVODStatementManager* TVODQuerySessionServices::PrepareStatement(TVODLocalDatabaseManager& database,
                                                                 const std::string& sql,
                                                                 int32_t line, int32_t column) {
    // Held by a unique_ptr until preparation succeeds: if Prepare throws, the destructor frees the
    // statement and takes it out of the session's and database's tables.
    auto statement = std::make_unique<TVODDataStatementManager>(database);
    // Set before Prepare, since compiling the text can already raise an error that needs the
    // position.
    statement->Statement().ErrorLine = line;
    statement->Statement().ErrorColumn = column;
    statement->Prepare(sql);
    // Gives up ownership only now, so the caller receives a fully prepared statement.
    return statement.release();
}
