// The statement manager of a local database.

#include "engine/exec/vodstatementmgr.h"

#include <new>

#include "engine/eval/vodeval_local.h"
#include "engine/exec/vodcursorvalue.h"
#include "engine/exec/vodexecservices.h"
#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodqueryvalues.h"
#include "engine/exec/vodrowstmtmgr.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodcontextevents.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

// One statement, dynamic parameters, queries, INTO, and names qualified by
// database, schema and table.
constexpr uint32_t kStatementContext = ectxInto | ectxDatabaseQualifier | ectxSchemaQualifier |
                                       ectxColumnQualifier | ectxQueries | ectxDynamicParams;

// Becomes the third argument of StatementMsg in Execute, after the line and column of the
// statement's root token.
constexpr char kOutOfMemoryDetail[] = "There is not enough memory to complete the statement";

// Kind is tested along with Code because Code is read per kind: ResetTree compares the same field
// with a function code when the token is a function.
bool IsRowStatement(const TVODExprToken& root) {
    return root.Kind == etkStatement &&
           (root.Code == estInsert || root.Code == estUpdate || root.Code == estDelete);
}

}  // namespace

PVODExprToken TVODDatabaseStatement::ParseText(TVODExprParser& parser) {
    return parser.ParseStatement(kStatementContext);
}

// ---- construction and release ---------------------------------------------------------

TVODLocalStatementManager::TVODLocalStatementManager(TVODLocalDatabaseManager& database)
    : database_(database) {
    // The catalog, user, database and event handlers are all set before the statement is
    // registered. An exception in any of these steps then leaves no entry behind in the statement
    // tables, which matters because the destructor does not run for a half-built object.
    TVODLocalSessionManager& session = database.Session();
    statement_.SetCatalog(&database.Catalog());
    statement_.User = session.CurrentUser();
    context_.SetDatabase(&database);
    ForwardContextEvents(context_, session);
    RegisterSessionHandle(*this, *session.Statements, *database.Statements);
}

// Teardown order matters. The statement leaves both tables first, so neither can hand out an
// object that is being taken apart. Then the executors go, and last the token tree they were built
// on. The context swap lasts to the end of the body, so both releases run under this statement's
// own context.
TVODLocalStatementManager::~TVODLocalStatementManager() {
    TVODLocalSessionManager& session = database_.Session();
    UnregisterSessionHandle(*this, *session.Statements, *database_.Statements);
    TVODLocalExprEvaluator& evaluator = session.GetEvaluator();
    TVODContextSwap swap(evaluator, &context_);
    // A destructor cannot raise: each failure is logged.
    try {
        row_.reset();
        query_.reset();
    } catch (const std::exception& error) {
        session.LogError(error, vodlogop::FreeStatement);
    }
    // The tree has a try block of its own, so that a failure while freeing an executor does not
    // keep the expression's bindings from being released.
    if (TVODExprToken* tree = statement_.Tree()) {
        try {
            evaluator.ReleaseExpression(tree);
        } catch (const std::exception& error) {
            session.LogError(error, vodlogop::FreeStatement);
        }
    }
}

std::unique_ptr<TVODParamValues> TVODLocalStatementManager::CreateParams() {
    return std::make_unique<TVODReferencedParamValues>();
}

// ---- preparation ------------------------------------------------------------------------

void TVODLocalStatementManager::CollectParams(TVODExprToken* references) {
    TVODParamValues& params = Params();
    // Emptied first so that preparing again replaces the parameters instead of appending to them.
    // A null reference list therefore leaves Params empty.
    params.Clear();
    TVODLocalExprEvaluator& evaluator = database_.Session().GetEvaluator();
    for (int32_t i = 0; references && i < references->ItemCount(); ++i) {
        TVODExprToken* reference = references->Item(i);
        if (!reference)
            continue;
        // Evaluated before Value is read. A value that only forwards to another is then unwrapped,
        // so Params receives the referenced value and not the reference. Null items are skipped
        // without leaving a gap: three items with the second one null give two parameters.
        evaluator.Evaluate(reference);
        TVODValue* value = reference->Value.get();
        if (auto* forward = dynamic_cast<TVODReferenceValue*>(value))
            value = forward->GetReferencedValue();
        params.Add(value);
    }
}

void TVODLocalStatementManager::Prepare(const std::string& sql) {
    statement_.SetText(sql);
    TVODLocalExprEvaluator& evaluator = database_.Session().GetEvaluator();
    // Cleared before anything can throw, so a failed preparation never leaves the mark of an
    // earlier one.
    preparedWithChecks_ = false;
    const uint64_t checksBefore = database_.ChecksMade();
    // Stands outside the try block: if the read access cannot be obtained, the handler must not
    // end it. Once it is obtained, both the normal and the failing path release the references and
    // then end the read, exactly once.
    database_.BeginCatalogRead();
    try {
        statement_.Compile();
        TVODExprToken* root = statement_.Tree();
        TVODContextSwap swap(evaluator, &context_);
        if (root && root->Kind == etkQuery) {
            // For a query the references sit directly in the root's eqiTypes item, and they are
            // collected before the query manager prepares itself.
            CollectParams(root->Item(eqiTypes));
            query_ = std::make_unique<TVODQueryManager>(evaluator, *root);
            query_->Prepare();
        } else if (root && IsRowStatement(*root)) {
            // Here the references lie one level deeper: the root's item 0 is the part list, and
            // that list's item 0 holds them. The test covers a statement without a part list,
            // which gets no parameters.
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
            // CREATE TABLE has its parameters collected but gets no executor, so Execute passes it
            // on to ExecuteOther like the remaining statements.
            CollectParams(root->Item(0));
        }
    } catch (...) {
        statement_.ReleaseReferences();
        database_.EndCatalogRead();
        throw;
    }
    statement_.ReleaseReferences();
    database_.EndCatalogRead();
    // Compares the database's running count of checks with the count taken at the start: 4 before
    // and 5 now means this preparation caused a check, 4 and 4 means it did not.
    preparedWithChecks_ = database_.ChecksMade() != checksBefore;
}

// ---- what an execution left ----------------------------------------------------------------

TVODExecutionManager* TVODLocalStatementManager::DataManager() const {
    // A null result is how the rest of the class recognises a statement without an executor: it
    // has no plan, reports 0 rows and is not announced as a data execution.
    if (query_)
        return query_.get();
    return row_.get();
}

bool TVODLocalStatementManager::IsSensitive() {
    return query_ && query_->Sensitive;
}

void TVODLocalStatementManager::GetPlan(std::string& text) {
    text.clear();
    if (TVODExecutionManager* manager = DataManager())
        manager->GetPlanText(text);
}

int32_t TVODLocalStatementManager::GetRowsAffected() {
    TVODExecutionManager* manager = DataManager();
    return manager ? manager->RowsAffected : 0;
}

uint32_t TVODLocalStatementManager::GetExecutionTime() {
    // An executor times its own run. Other statements answer with the time ExecuteOther saved,
    // which is 0 until one has run.
    if (TVODExecutionManager* manager = DataManager())
        return static_cast<uint32_t>(manager->ExecutionTime);
    return executionTime_;
}

// ---- execution ---------------------------------------------------------------------------------

void TVODLocalStatementManager::ResetTree() {
    // The tree outlives each execution, so whatever a run leaves in its tokens has to be cleared
    // before the next one. A parameter may also have been given a value of another type in the
    // meantime, which its reference must take over.
    ForEachExprToken(statement_.Tree(), [](TVODExprToken& token) {
        if (token.Kind == etkDynamicParam)
            if (auto* reference = dynamic_cast<TVODDynamicParamReferenceValue*>(token.Value.get()))
                reference->RefreshTypeFromParam();
        // A running sum keeps its total in the token's value; set to null, it does not carry the
        // last run's total into this one.
        if (token.Kind == etkFunction && token.Code == efnRunSum && token.Value)
            token.Value->SetNull(true);
        // A sub-query built once per execution is built again.
        if (token.Kind == etkQuery)
            if (auto* query = dynamic_cast<TVODQueryManagerValue*>(token.Value.get()))
                query->QueryManager().ExecutionCount = 0;
        if (token.Kind == etkTableRef)
            if (TVODCursorValue* source = TVODCursorValue::Of(&token))
                source->ResetExecutionCount();
    });
}

void TVODLocalStatementManager::ExecuteOther() {
    TVODExprToken* root = statement_.Tree();
    if (!root || (root->Kind != etkStatement && root->Kind != etkProcedural))
        return;
    TVODLocalSessionManager& session = database_.Session();
    session.GetEvaluator().ExecuteStatement(*root);
    // Time and result are copied out at once because the session's figure belongs to whichever
    // statement ran last, while the getters may be called much later.
    executionTime_ = session.GetLastElapsedTime();
    executionResult_ = context_.ExecutionResult;
}

TVODCursor* TVODLocalStatementManager::Execute() {
    executionResult_ = false;
    // The flag is read and then cleared, so only the first execution after a preparation in the
    // same call can skip on the strength of its checks. A second Execute of the same statement
    // passes false to the query.
    const bool checked = PreparedInSameCall && preparedWithChecks_;
    PreparedInSameCall = false;
    const bool data = DataManager() != nullptr;
    TVODLocalSessionManager& session = database_.Session();
    // The execution texts are composed only while someone listens to them.
    auto reporting = [&] { return data && static_cast<bool>(session.OnStatusMessage); };
    std::string description;
    if (reporting()) {
        statement_.GetDescription(description);
        session.ReportExecution(vodphase::Started, description, 0, false, 0, false);
    }
    TVODCursor* cursor = nullptr;
    bool completed = true;
    try {
        // Declared inside the try block, so the swap has already ended when the handler below
        // reports and logs the failure.
        TVODContextSwap swap(session.GetEvaluator(), &context_);
        context_.ExecutionResult = false;
        ResetTree();
        if (query_) {
            // Handed over on every execution, since the caller may change these settings between
            // two runs of one prepared statement.
            query_->RequestSensitive = RequestSensitive;
            query_->Constrained = Constrained;
            query_->RequestPlan = RequestPlan;
            query_->DatabaseChecked = checked;
            bool changed = false;
            completed = query_->ExecuteQuery(true, CursorName, false, true, cursor, changed, true);
        } else if (row_) {
            row_->RequestPlan = RequestPlan;
            // Row statements run in one of three frames: a transaction of their own when none is
            // open and the database has triggers, a statement bracket inside an open transaction,
            // or no frame at all.
            if (!database_.IsInTransaction() && database_.AnyTriggers()) {
                // Triggers may write other tables: the statement and what
                // its triggers write commit together, or none of it.
                database_.StartTransaction(std::vector<std::string>(), -1);
                try {
                    completed = row_->Execute();
                } catch (...) {
                    try {
                        database_.Rollback();
                    } catch (...) {
                        // The statement's own failure is what the caller needs.
                    }
                    throw;
                }
                // Reached whenever Execute returns, also with false; only an exception leads to
                // the rollback.
                database_.Commit(false, false);
            } else if (database_.IsInTransaction()) {
                // Inside a transaction the statement is taken back alone,
                // with what its triggers wrote to any table.
                TVODTableManagers& tables = database_.GetTableManagers();
                // Each BeginStatement is matched by one EndStatement: false takes the statement's
                // changes back, true keeps them for the surrounding transaction.
                tables.BeginStatement();
                try {
                    completed = row_->Execute();
                } catch (...) {
                    tables.EndStatement(false);
                    throw;
                }
                tables.EndStatement(true);
            } else {
                completed = row_->Execute();
            }
        } else {
            ExecuteOther();
        }
    } catch (const std::exception& error) {
        // The query may have set the cursor before it failed. The caller gets only the exception,
        // so the cursor is freed here; for null the delete does nothing.
        delete cursor;
        if (reporting()) {
            statement_.GetDescription(description);
            session.ReportExecution(vodphase::Failed, description, GetRowsAffected(), true,
                                    GetExecutionTime(), true);
        }
        if (dynamic_cast<const std::bad_alloc*>(&error)) {
            // Memory ran out inside the statement; its cursors, locks and
            // work tables went on the way out. The caller gets the engine's
            // error.
            const TVODExprToken* root = statement_.Tree();
            // A missing tree gives position 0, 0, so composing the message does not depend on a
            // compiled statement.
            const int32_t line = root ? root->Line : 0;
            const int32_t column = root ? root->Column : 0;
            EVODException shortage = EVODException::CreateAtPosition(
                voderr::Statement,
                ComposeMessage(voderr::StatementMsg,
                               {IntToText(line), IntToText(column), kOutOfMemoryDetail}),
                line, column);
            session.LogError(shortage, vodlogop::ExecuteStatement);
            throw shortage;
        }
        // A statement handler logs its own failure under its code.
        session.LogErrorOnce(error, vodlogop::ExecuteStatement);
        // A bare throw passes on the original exception object with its own type, which callers
        // may want to tell apart.
        throw;
    }
    if (reporting()) {
        // Composed again because a listener may have been attached during the run, in which case
        // the text was never made at the start.
        statement_.GetDescription(description);
        session.ReportExecution(completed ? vodphase::Completed : vodphase::Failed, description,
                                GetRowsAffected(), true, GetExecutionTime(), true);
    }
    return cursor;
}
