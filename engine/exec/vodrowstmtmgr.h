#pragma once
// The executors of INSERT, UPDATE and DELETE. Each changes rows through the
// cursor of its target table reference's row source, so that every change
// passes the cursor's constraint, trigger and lock handling; it counts the
// rows changed, reports progress, times the run and, when asked, writes a
// plan text.
//
// Parts of the statement token's part list (its first item): 0 parameter references, 2 target
// columns, 3 VALUES rows (INSERT) or SET values (UPDATE), 4 the source query of INSERT ... SELECT,
// 6 the target table reference, 7 the WHERE conditions left to test per row.

#include <memory>
#include <string>

#include "engine/exec/vodexecmgr.h"

class TVODCursorValue;
class TVODExprToken;
class TVODQueryManager;

// The row source of an INSERT, UPDATE or DELETE statement token's target
// table reference; nullptr when it has none.
TVODCursorValue* RowStatementTarget(const TVODExprToken& statement);

class TVODRowStatementManager : public TVODExecutionManager {
public:
    using TVODExecutionManager::TVODExecutionManager;

    void BindParameters() override;
    // The common frame: plan header and target line, the statement's own
    // work, the closing plan lines; True unless progress stopped it.
    bool Execute() override;

protected:
    // "Insert", "Update" or "Delete"; "inserted", "updated" or "deleted".
    virtual std::string Title() const = 0;
    virtual std::string Done() const = 0;
    virtual bool Run(bool& go) = 0;
    TVODExprToken* Part(int32_t index) const;
    TVODCursorValue& Target() const;
    void PrepareParts(std::initializer_list<int32_t> parts);
    void OpenTargets();
};

class TVODInsertManager : public TVODRowStatementManager {
public:
    TVODInsertManager(TVODLocalExprEvaluator& evaluator, TVODExprToken& statement);
    ~TVODInsertManager() override;
    void Prepare() override;

    std::unique_ptr<TVODQueryManager> SourceQuery;

protected:
    std::string Title() const override { return "Insert"; }
    std::string Done() const override { return "inserted"; }
    bool Run(bool& go) override;

private:
    bool InsertFromQuery(bool& go);
    void InsertValues();
};

// UPDATE and DELETE share the filtered walk of the target.
class TVODChangeManager : public TVODRowStatementManager {
public:
    using TVODRowStatementManager::TVODRowStatementManager;

protected:
    bool Run(bool& go) override;
    // Changes the current row of the target; True when it changed.
    virtual bool ChangeRow() = 0;
};

class TVODUpdateManager : public TVODChangeManager {
public:
    using TVODChangeManager::TVODChangeManager;
    void Prepare() override;

protected:
    std::string Title() const override { return "Update"; }
    std::string Done() const override { return "updated"; }
    bool ChangeRow() override;
};

class TVODDeleteManager : public TVODChangeManager {
public:
    using TVODChangeManager::TVODChangeManager;
    void Prepare() override;

protected:
    std::string Title() const override { return "Delete"; }
    std::string Done() const override { return "deleted"; }
    bool ChangeRow() override;
};
