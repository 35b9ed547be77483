#pragma once
// How the session evaluator gets the value objects whose classes belong to
// statement execution: the cursor of a FROM table reference, the values of
// sub-queries, of routine calls and of declared statements. Execution sits
// above evaluation, so it implements this factory and hands it to the
// session evaluator; the evaluator decides which kind a token needs and
// asks the factory for an object of that kind.

#include <memory>

#include "engine/foundation/vodvalue.h"
#include "engine/foundation/vodvalues.h"
#include "engine/sql/vodexpr_tree.h"

class TVODLocalExprEvaluator;

// The kinds of execution values, by the token they are bound to.
enum class TVODExecValueKind {
    RoutineCall,   // kind 26 with code 108 (user function), kind 38 (procedure call)
    QueryManager,  // kind 39 whose set-operation item carries a code
    Query,         // any other kind 39
    Statement,     // kind 47, a statement declaration
    TableCursor,   // kind 51, a table reference
};

// What the evaluator asks of the execution values it prepares ahead of
// execution (routine calls and sub-queries).
class TVODPreparableValue {
public:
    virtual ~TVODPreparableValue() = default;
    virtual bool IsPrepared() const = 0;
    // A routine call prepares the routine of that name in the session's
    // current database; a query ignores the name.
    virtual void Prepare(const std::string& name) = 0;
};

// What the evaluator asks of the value of a query token: run the query,
// and for a sub-query under IN, NOT IN or EXISTS look into its result.
class TVODQueryExecValue {
public:
    virtual ~TVODQueryExecValue() = default;
    // Runs the query; False when progress reporting stopped it.
    virtual bool Execute() = 0;
    // Whether the result holds a row; False without a result.
    virtual bool HasRows() = 0;
    // The values IN compares with the result's visible columns, one per
    // column; the caller fills them before LocateSearchValues.
    virtual TVODValues& SearchValues() = 0;
    // Whether a result row equals the search values.
    virtual bool LocateSearchValues(bool caseInsensitive, int32_t partialLength) = 0;
};

class TVODEvalExecutionFactory {
public:
    virtual ~TVODEvalExecutionFactory() = default;
    // A new value of the kind for the token; never null.
    virtual std::unique_ptr<TVODValue> CreateExecValue(TVODExecValueKind kind,
                                                       TVODLocalExprEvaluator& evaluator,
                                                       TVODExprToken& token) = 0;
};
