#pragma once
// TVODLocalExprEvaluator is the evaluator of a local session: the session
// creates exactly one and every user of it (a filter, a trigger, a view, a
// routine, a statement) borrows it with its own TVODEvaluatorContext
// swapped in. Over the base evaluator it
//   - binds to each token the value class its kind calls for (variables,
//     arrays, parameters, column, select-item and aggregate references, row
//     values; cursors, sub-queries, routine calls and statements through
//     the execution factory);
//   - prepares USE, dynamic parameters, routine calls and sub-queries ahead
//     of execution;
//   - keeps the saved-value stack that lets a recursive routine or trigger
//     re-bind its declarations and get the outer values back;
//   - answers the session functions (ERRORCODE, CURRENT_USER and the rest)
//     and accumulates COUNT, LIST, MAX, MIN, SUM and the sum of squares;
//   - carries the statement table: entries 122 to 314 after the base
//     handler table, one per statement code (entry = code - 60) and, for
//     the statements that name an object kind, one per object code in a
//     sub-table (entry = sub-table base + object code):
//       CREATE 195, ALTER 212, DROP 229, RENAME 246, ENABLE 263,
//       DISABLE 280, RESET 297.
//     An entry without a handler raises error 900 naming the statement.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/eval/vodeval.h"
#include "engine/eval/vodeval_execfactory.h"
#include "engine/eval/vodeval_values.h"
#include "engine/foundation/vodvalues.h"

// What the session evaluator asks of the session that owns it.
// Raise the statement error at token's line and column with detail, or
// saying that what is not available yet.
[[noreturn]] void RaiseStatementError(const TVODExprToken& token, const std::string& detail);
[[noreturn]] void RaiseNotAvailable(const TVODExprToken& token, const std::string& what);

class TVODEvalSession {
public:
    virtual ~TVODEvalSession() = default;
    // The user who logged in, also while triggers and routines run as
    // "System".
    virtual std::string GetCurrentUserName() = 0;
};

class TVODLocalExprEvaluator : public TVODExprEvaluator {
public:
    // A statement handler answers nil or the control statement (LEAVE,
    // ITERATE, RETRY, RAISE, RETURN) that the enclosing blocks consume.
    using TStatementHandler = std::function<TVODExprToken*(TVODExprToken& statement)>;

    static constexpr int32_t kFirstStatementEntry = 122;
    static constexpr int32_t kLastStatementEntry = 314;
    // The engine version CURRENT_VERSION answers: 2.13 as a Decimal.
    static constexpr int64_t kCurrentVersionRaw = 21300;

    // factory (not owned) creates the execution values; without one,
    // binding a token that needs such a value raises error 900.
    explicit TVODLocalExprEvaluator(bool standardNullBehavior,
                                    TVODEvalExecutionFactory* factory = nullptr);
    ~TVODLocalExprEvaluator() override;

    // Not owned; answers CURRENT_USER.
    TVODEvalSession* Session = nullptr;
    // How deep routine calls, trigger firings, dynamic statements, blocks
    // and control statements are nested right now (see vodprocexec.h).
    int32_t ProceduralDepth = 0;
    TVODEvalExecutionFactory* ExecutionFactory() const { return factory_; }

    // ---- context ---------------------------------------------------------
    TVODEvaluatorContext* Context() const { return context_; }
    // Installs context and answers the previous one.
    TVODEvaluatorContext* SwapContext(TVODEvaluatorContext* context);
    void RestoreContext(TVODEvaluatorContext* context) { context_ = context; }
    // Calls the current context's statement hook when there is one.
    void NotifyStatement(TVODExprToken* statement, const std::exception* error);

    // ---- saved-value stack -----------------------------------------------
    // Puts the token's value aside, so that the next evaluation binds a
    // fresh one.
    void SaveTokenValue(TVODExprToken& token);
    // Frees the token's current value and gives it back the value on top of
    // the stack; nothing when the stack is empty.
    void RestoreTokenValue(TVODExprToken& token);
    int32_t SavedValueCount() const { return savedValues_.Count(); }

    // ---- statement table -------------------------------------------------
    // The entry of a statement code and object code; 0 for the codes that
    // never reach the table (DECLARE, RETURN, the row statements, SELECT
    // and the bare GRANT, REVOKE and SET keywords) and for object codes a
    // sub-table does not hold.
    static int32_t GetStatementEntry(uint8_t code, int32_t objectCode);
    // "CREATE TABLE", "RESET SERVER SESSION STATISTICS", "COPY FILE".
    static std::string GetStatementName(uint8_t code, int32_t objectCode);
    // Replaces the handler of an entry (122 to 314).
    void SetStatementHandler(int32_t entry, TStatementHandler handler);
    bool HasStatementHandler(int32_t entry) const;
    // Dispatches a statement token (kind 16 or 23) through its entry.
    TVODExprToken* ExecuteStatement(TVODExprToken& statement);

    // ---- overrides -------------------------------------------------------
    void BindTokenValue(TVODExprToken& token) override;
    void PrepareToken(TVODExprToken& token) override;
    void AccumulateCount(TVODExprToken& token) override;
    void AccumulateList(TVODExprToken& token) override;
    void AccumulateMax(TVODExprToken& token) override;
    void AccumulateMin(TVODExprToken& token) override;
    void AccumulateSum(TVODExprToken& token) override;
    void AccumulateSumOfSquares(TVODExprToken& token) override;
    // Sub-queries run through their query values; IN, NOT IN and EXISTS
    // look into the result.
    void EvaluateQuery(TVODExprToken& token) override;
    void EvaluateInQuery(TVODExprToken& left, int32_t compareLength, TVODExprToken& token,
                         TVODExprToken& query) override;
    void EvaluateExists(TVODExprToken& query, TVODExprToken& token) override;
    // CONTAINS and CONTAINS ANY on the current row: the column's words, as
    // its text index splits them, against the search words.
    void EvaluateContains(TVODExprToken& column, TVODExprToken& words,
                          TVODExprToken& token) override;
    void EvaluateContainsAny(TVODExprToken& column, TVODExprToken& words,
                             TVODExprToken& token) override;
    void EvaluateErrorFunction(TVODExprToken& token) override;
    // BOF, EOF, COLUMNCOUNT, COLUMNNAME, ROWCOUNT and SENSITIVE of a
    // declared cursor; ROWSAFFECTED and STMTRESULT of a declared statement
    // (vodprocexec_cursor.cpp).
    void EvaluateCursorFunction(TVODExprToken& token) override;
    void EvaluateStatementFunction(TVODExprToken& token) override;
    void EvaluateAborted(TVODExprToken& token) override;
    void EvaluateCardinality(TVODExprToken& token) override;
    void EvaluateCurrentComputer(TVODExprToken& token) override;
    void EvaluateCurrentDatabase(TVODExprToken& token) override;
    void EvaluateCurrentUser(TVODExprToken& token) override;
    void EvaluateCurrentVersion(TVODExprToken& token) override;
    // INTRANSACTION and LASTIDENTITY ask the context's current database.
    void EvaluateInTransaction(TVODExprToken& token) override;
    void EvaluateLastIdentity(TVODExprToken& token) override;
    void EvaluateLoadingUpdates(TVODExprToken& token) override;
    void EvaluateOperation(TVODExprToken& token) override;
    // A user function call: its arguments, then the routine (vodprocexec.cpp).
    void EvaluateRoutineCall(TVODExprToken& token) override;

private:
    // The value of the kinds the local evaluator binds itself; null for the
    // rest, which the base binds.
    std::unique_ptr<TVODValue> CreateLocalValue(TVODExprToken& token);
    std::unique_ptr<TVODValue> CreateExecValue(TVODExecValueKind kind, TVODExprToken& token);
    // The aggregate reference of an accumulator token.
    TVODAggregateFunctionReferenceValue& AggregateOf(TVODExprToken& token);
    // Feeds a DISTINCT argument to the group's set: False when it was
    // there already and must be ignored.
    bool IsNewGroupValue(TVODExprToken& token, const TVODValue& value);
    // The query value bound to a query token; error 900 without one.
    TVODQueryExecValue& QueryValueOf(TVODExprToken& query);
    // Whether the column's text holds all (or, with any, one) of the words.
    bool MatchesWords(TVODExprToken& column, TVODExprToken& words, bool any);

    TVODEvalExecutionFactory* factory_;
    TVODEvaluatorContext* context_ = nullptr;
    TVODValues savedValues_;
    std::vector<TStatementHandler> statements_;  // index = entry - kFirstStatementEntry
};

// Swaps a context into the evaluator for the lifetime of the guard and
// puts the previous one back however the scope ends.
class TVODContextSwap {
public:
    TVODContextSwap(TVODLocalExprEvaluator& evaluator, TVODEvaluatorContext* context)
        : evaluator_(evaluator), previous_(evaluator.SwapContext(context)) {}
    ~TVODContextSwap() { evaluator_.RestoreContext(previous_); }
    TVODContextSwap(const TVODContextSwap&) = delete;
    TVODContextSwap& operator=(const TVODContextSwap&) = delete;

private:
    TVODLocalExprEvaluator& evaluator_;
    TVODEvaluatorContext* previous_;
};
