// The statement manager of a local database and the services execution
// hands to a local session.

#include "engine/exec/vodstatementmgr.h"

#include "engine/eval/vodeval_local.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

// One statement, dynamic parameters, queries, INTO, and names qualified by
// database, schema and table.
constexpr uint32_t kStatementContext = ectxInto | ectxDatabaseQualifier | ectxSchemaQualifier |
                                       ectxColumnQualifier | ectxQueries | ectxDynamicParams;

bool IsRowStatement(const TVODExprToken& root) {
    return root.Kind == etkStatement &&
           (root.Code == estInsert || root.Code == estUpdate || root.Code == estDelete);
}

}  // namespace

PVODExprToken TVODDatabaseStatement::ParseText(TVODExprParser& parser) {
    return parser.ParseStatement(kStatementContext);
}

// ---- the statement manager ----------------------------------------------------------

TVODLocalStatementManager::TVODLocalStatementManager(TVODLocalDatabaseManager& database)
    : database_(database),
      statement_(std::make_unique<TVODDatabaseStatement>()),
      context_(std::make_unique<TVODEvaluatorContext>()) {
    TVODLocalSessionManager& session = database.Session();
    statement_->SetCatalog(&database.Catalog());
    statement_->User = session.CurrentUser();
    context_->SetDatabase(&database);
    context_->OnProgress = [&session](const std::string&, int32_t percent) {
        return session.ReportProgress(percent);
    };
    context_->OnStatusMessage = [&session](const std::string& text) {
        session.StatusMessage(text, false);
    };
    context_->OnLogMessage = [&session](const std::string& text) { session.LogMessage(text); };
    database.Statements->Add(this, false);
}

TVODLocalStatementManager::~TVODLocalStatementManager() {
    database_.Statements->Remove(this, false);
    if (TVODExprToken* tree = statement_->Tree()) {
        TVODLocalExprEvaluator& evaluator = database_.Session().GetEvaluator();
        TVODContextSwap swap(evaluator, context_.get());
        try {
            evaluator.ReleaseExpression(tree);
        } catch (const std::exception& error) {
            // A destructor cannot raise: the failure is logged.
            database_.Session().LogError(error, vodlogop::FreeStatement);
        }
    }
}

std::unique_ptr<TVODParamValues> TVODLocalStatementManager::CreateParams() {
    return std::make_unique<TVODReferencedParamValues>();
}

void TVODLocalStatementManager::Prepare(const std::string& sql) {
    statement_->SetText(sql);
    database_.BeginCatalogRead();
    try {
        statement_->Compile();
        const TVODExprToken* root = statement_->Tree();
        if (root && root->Kind == etkQuery)
            RaiseNotAvailable(*root, "Query execution");
        if (root && IsRowStatement(*root))
            RaiseNotAvailable(*root, TVODLocalExprEvaluator::GetStatementName(root->Code, 0));
    } catch (...) {
        statement_->ReleaseReferences();
        database_.EndCatalogRead();
        throw;
    }
    statement_->ReleaseReferences();
    database_.EndCatalogRead();
}

TVODCursor* TVODLocalStatementManager::Execute() {
    executionResult_ = false;
    TVODLocalSessionManager& session = database_.Session();
    TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
    // The handlers log their own failures under the statement's operation
    // code; only data statements, which are not run here yet, log under the
    // execution code.
    TVODContextSwap swap(evaluator, context_.get());
    context_->ExecutionResult = false;
    TVODExprToken* root = statement_->Tree();
    if (root && (root->Kind == etkStatement || root->Kind == etkProcedural)) {
        evaluator.ExecuteStatement(*root);
        executionTime_ = session.GetLastElapsedTime();
        executionResult_ = context_->ExecutionResult;
    }
    return nullptr;
}

// ---- the services ---------------------------------------------------------------------

TVODStatementManager* TVODExecSessionServices::PrepareStatement(TVODLocalDatabaseManager& database,
                                                                const std::string& sql,
                                                                int32_t line, int32_t column) {
    auto statement = std::make_unique<TVODLocalStatementManager>(database);
    statement->Statement().ErrorLine = line;
    statement->Statement().ErrorColumn = column;
    statement->Prepare(sql);
    return statement.release();
}
