#pragma once
// TVODExecutionManager is the base of the executors of data statements
// (queries, INSERT, UPDATE, DELETE): it borrows the session's evaluator,
// keeps an evaluator context of its own bound to the evaluator's current
// database, the statement's root token, the plan text, the rows affected
// and the execution time of the last run.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/vodeval_values.h"
#include "engine/foundation/vodstring.h"

class TVODExprToken;
class TVODLocalDatabaseManager;
class TVODLocalExprEvaluator;
class TVODLocalSessionManager;

// Plan lines are wrapped at this column.
inline constexpr int32_t kPlanLineWidth = 80;

class TVODExecutionManager {
public:
    TVODExecutionManager(TVODLocalExprEvaluator& evaluator, TVODExprToken& token);
    virtual ~TVODExecutionManager();
    TVODExecutionManager(const TVODExecutionManager&) = delete;
    TVODExecutionManager& operator=(const TVODExecutionManager&) = delete;

    // ---- plan builder ------------------------------------------------------
    // Appends CR LF unless the plan is empty, then text (wrapped at 80
    // columns after a blank or a comma when wrap is set).
    virtual void AddPlanLine(const std::string& text, bool wrap = true);
    virtual void ClearPlan();
    void GetPlanText(std::string& text) const { text = plan_.Text(); }
    void SetPlanText(const std::string& text);
    // A line of count copies of ch.
    void AddPlanRule(char ch, int32_t count = kPlanLineWidth) {
        AddPlanLine(std::string(count, ch), false);
    }
    // A title, its underline and an empty line.
    void AddPlanTitle(const std::string& title);
    // The banner that opens a plan: "SQL <kind> (Executed by ...)" and the
    // note on the rendered SQL between rules of "=".
    void AddPlanBanner(const std::string& kind);

    virtual void Prepare() {}
    virtual void BindParameters() {}
    // RowsAffected and ExecutionTime 0, parameters bound; False.
    virtual bool Execute();

    TVODLocalExprEvaluator& Evaluator() const { return evaluator_; }
    TVODEvaluatorContext& Context() { return context_; }
    TVODExprToken& Token() const { return token_; }
    // The database the context was bound to at construction.
    TVODLocalDatabaseManager& Database() const;
    TVODLocalSessionManager& Session() const;

    int32_t RowsAffected = 0;
    int32_t ExecutionTime = 0;
    bool RequestPlan = false;

protected:
    // Evaluates (binds) every parameter reference of a list token.
    void BindParameterList(TVODExprToken* list);

private:
    TVODLocalExprEvaluator& evaluator_;
    TVODExprToken& token_;
    TVODEvaluatorContext context_;
    TVODStringBuilder plan_;
};

// Evaluates a condition, or every condition of a list; True when each one
// is True (a missing condition holds).
bool ConditionsHold(TVODLocalExprEvaluator& evaluator, TVODExprToken* conditions);

// The local database a context works in; null when it has none.
TVODLocalDatabaseManager* ContextDatabase(const TVODEvaluatorContext* context);
