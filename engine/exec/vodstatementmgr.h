#pragma once
// TVODLocalStatementManager is one prepared SQL statement of an open local
// database: what PREPARE STATEMENT answers and the query component
// executes. It compiles the text against the database's catalog and, for
// every statement that is neither a query nor a row statement, leaves the
// work to the session evaluator's statement handlers under a context of
// its own; it keeps the Boolean result, the execution time and the
// parameters. Queries, INSERT, UPDATE and DELETE are refused at preparation
// until their executors exist.
//
// TVODExecSessionServices is what execution hands to a local session: the
// evaluator's execution factory and the cursor services (both optional)
// and the preparation of statements.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/vodeval_values.h"
#include "engine/session/vodsessionservices.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/storage/vodsessionmgr.h"

class TVODLocalDatabaseManager;

// The compiled statement: one statement with dynamic parameters, queries,
// INTO and qualified names allowed.
class TVODDatabaseStatement : public TVODCatalogStatement {
public:
    TVODDatabaseStatement() : TVODCatalogStatement(nullptr) {}

protected:
    PVODExprToken ParseText(TVODExprParser& parser) override;
};

class TVODLocalStatementManager : public TVODStatementManager {
public:
    // Registers itself in the database's statement table, which owns it.
    explicit TVODLocalStatementManager(TVODLocalDatabaseManager& database);
    // Unregisters itself and releases what the statement bound.
    ~TVODLocalStatementManager() override;

    // Compiles sql under the catalog's read access. Error 900 for a query
    // or a row statement.
    void Prepare(const std::string& sql);

    std::unique_ptr<TVODParamValues> CreateParams() override;
    bool IsSensitive() override { return false; }
    void GetPlan(std::string& text) override { text.clear(); }
    int32_t GetRowsAffected() override { return 0; }
    uint32_t GetExecutionTime() override { return executionTime_; }
    bool GetExecutionResult() override { return executionResult_; }
    // Runs the statement through the evaluator's handlers; never a cursor.
    TVODCursor* Execute() override;

    TVODDatabaseStatement& Statement() const { return *statement_; }
    TVODLocalDatabaseManager& Database() const { return database_; }
    std::string CursorName = "Query";

private:
    TVODLocalDatabaseManager& database_;
    std::unique_ptr<TVODDatabaseStatement> statement_;
    std::unique_ptr<TVODEvaluatorContext> context_;
    uint32_t executionTime_ = 0;
    bool executionResult_ = false;
};

class TVODExecSessionServices : public TVODSessionServices {
public:
    // Neither is owned; both may be null.
    explicit TVODExecSessionServices(TVODEvalExecutionFactory* factory = nullptr,
                                     TVODEvalExecutionServices* execution = nullptr)
        : factory_(factory), execution_(execution) {}

    TVODEvalExecutionFactory* GetEvalExecutionFactory() override { return factory_; }
    TVODEvalExecutionServices* GetExecutionServices() override { return execution_; }
    TVODStatementManager* PrepareStatement(TVODLocalDatabaseManager& database,
                                           const std::string& sql, int32_t line,
                                           int32_t column) override;

private:
    TVODEvalExecutionFactory* factory_;
    TVODEvalExecutionServices* execution_;
};
