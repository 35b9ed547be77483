#pragma once
// TVODLocalStatementManager is one prepared SQL statement of an open local
// database: what PREPARE STATEMENT answers and the query component
// executes. It compiles the text against the database's catalog and makes
// the executor the statement needs: a query gets a TVODQueryManager,
// INSERT, UPDATE and DELETE their row statement managers; every other
// statement is left to the session evaluator's statement handlers under a
// context of its own. The statement's parameters are collected into Params
// at preparation. Each execution of a data statement is reported
// ("Executing the ...", then completed or not); a failure of an execution
// is logged once: under the code of the statement handler that logged it,
// else under the execution code 251.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/vodeval_values.h"
#include "engine/sql/vodexpr_catalog.h"
#include "engine/storage/vodsessionmgr.h"

class TVODExecutionManager;
class TVODLocalDatabaseManager;
class TVODQueryManager;
class TVODRowStatementManager;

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
    // Registers itself in the session's statement table and the database's,
    // which frees it when the database closes.
    explicit TVODLocalStatementManager(TVODLocalDatabaseManager& database);
    // Unregisters itself, frees its executor and releases what the
    // statement bound.
    ~TVODLocalStatementManager() override;

    // Compiles sql under the catalog's read access and makes the executor
    // the statement needs; the parameters are collected into Params.
    void Prepare(const std::string& sql);

    std::unique_ptr<TVODParamValues> CreateParams() override;
    bool IsSensitive() override;
    void GetPlan(std::string& text) override;
    int32_t GetRowsAffected() override;
    uint32_t GetExecutionTime() override;
    bool GetExecutionResult() override { return executionResult_; }
    // The result cursor of a query (the caller owns it); null otherwise.
    TVODCursor* Execute() override;

    TVODDatabaseStatement& Statement() const { return statement_; }
    TVODLocalDatabaseManager& Database() const { return database_; }
    TVODQueryManager* QueryManager() const { return query_.get(); }
    TVODRowStatementManager* RowManager() const { return row_.get(); }
    std::string CursorName = "Query";

private:
    // The query or row statement manager; null for any other statement.
    TVODExecutionManager* DataManager() const;
    void CollectParams(TVODExprToken* references);
    // Parameter types, RUNSUM values and query values of the tree start
    // afresh for an execution.
    void ResetTree();
    void ExecuteOther();

    TVODLocalDatabaseManager& database_;
    // Held in place: every statement has both for its whole life.
    mutable TVODDatabaseStatement statement_;
    TVODEvaluatorContext context_;
    std::unique_ptr<TVODQueryManager> query_;
    std::unique_ptr<TVODRowStatementManager> row_;
    uint32_t executionTime_ = 0;
    bool executionResult_ = false;
    // The last Prepare opened the database in full, checking its folder
    // and catalog.
    bool preparedWithChecks_ = false;
};
