#pragma once
// TVODDataStatementManager is the statement manager of a local database
// that also runs data statements: a query gets a TVODQueryManager, INSERT,
// UPDATE and DELETE their row statement managers; every other statement
// runs through the session evaluator's handlers as before. Each execution
// of a data statement is reported ("Executing the ...", then completed or
// not) and a failure is logged under the execution code 251.
//
// TVODQuerySessionServices is what execution hands to a local session: the
// execution values, the cursors and query-result table managers, and the
// preparation of statements with data statements.

#include <memory>
#include <string>

#include "engine/exec/vodquerymgr.h"
#include "engine/exec/vodrowstmtmgr.h"
#include "engine/exec/vodstatementmgr.h"

class TVODDataStatementManager : public TVODLocalStatementManager {
public:
    explicit TVODDataStatementManager(TVODLocalDatabaseManager& database);
    ~TVODDataStatementManager() override;

    // Compiles sql under the catalog's read access and makes the executor
    // the statement needs; the parameters are collected into Params.
    void Prepare(const std::string& sql);

    bool IsSensitive() override;
    void GetPlan(std::string& text) override;
    int32_t GetRowsAffected() override;
    uint32_t GetExecutionTime() override;
    bool GetExecutionResult() override { return executionResult_; }
    // The result cursor of a query (the caller owns it); null otherwise.
    TVODCursor* Execute() override;

    TVODQueryManager* QueryManager() const { return query_.get(); }
    TVODRowStatementManager* RowManager() const { return row_.get(); }

private:
    bool IsDataStatement() const { return query_ || row_; }
    TVODExecutionManager* DataManager() const;
    void CollectParams(TVODExprToken* references);
    // Query values and RUNSUM values of the tree start afresh.
    void ResetTree();

    TVODEvaluatorContext context_;
    std::unique_ptr<TVODQueryManager> query_;
    std::unique_ptr<TVODRowStatementManager> row_;
    bool executionResult_ = false;
};

class TVODQuerySessionServices : public TVODExecSessionServices {
public:
    TVODQuerySessionServices() : TVODExecSessionServices(&execution_, &execution_) {}

    TVODStatementManager* PrepareStatement(TVODLocalDatabaseManager& database,
                                           const std::string& sql, int32_t line,
                                           int32_t column) override;

private:
    TVODQueryExecutionServices execution_;
};
