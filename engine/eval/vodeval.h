#pragma once
// TVODExprEvaluator evaluates a validated token tree in place: every token
// gets one value object (its Value field) that holds its current result, and
// evaluating a token computes that value from the values of its operands.
// The same tree is evaluated again and again (once per row of a filter or a
// query); value objects are created on first use and reused until the tree
// is released.
//
// The base class knows operators, predicates, built-in scalar functions and
// CAST. Everything that needs a session, a database, a cursor or a statement
// is reached through virtual operations that are empty or neutral here and
// that the session's evaluator overrides.
//
// Dispatch goes through a handler table indexed by the token's code:
//   binary (kind 6) and unary (kind 54) operators   entry = code (1..16)
//   extended operators (kind 24)                    entry = code - 93 (17..28)
//   functions (kind 26)                             entry = code + 12 (29..121)
// A subclass may append entries (122 and up) with AddHandler.
//
// The NULL rule: with StandardNullBehavior an operator or function whose
// tested operand is NULL answers NULL at once and AND, OR and NOT use
// three-valued logic; without it NULL operands take part with the empty
// value of their type.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodvalue.h"
#include "engine/sql/vodexpr_tree.h"

// A contained value whose declared length limits what is assigned to it:
// the result of a CAST with a declared length.
class TVODCastContainedValue : public TVODContainedValue {
public:
    bool EnforcesLength() const override { return true; }
};

// The result of IN or NOT IN over a long list. It also keeps the list's
// non-NULL members sorted (made on first use when every member is a
// constant of one type that compares with the tested value without
// conversion errors), so each row searches the list rather than scans it.
class TVODInListValue : public TVODContainedValue {
public:
    // Lists shorter than this are scanned.
    static constexpr int32_t kSortedMembers = 16;

    bool Built = false;
    bool Sorted = false;
    std::vector<const TVODValue*> Members;
};

// Whether a comparison operator (eopEqual .. eopNotEqual) holds for the
// three-way comparison of its operands (-1, 0 or 1), as OpCompare answers.
bool ComparisonHolds(uint8_t code, int compared);

class TVODExprEvaluator {
public:
    using THandler = void (TVODExprEvaluator::*)(TVODExprToken&);

    // The number of entries the base class fills (1..121).
    static constexpr int32_t kBaseHandlerCount = 121;

    explicit TVODExprEvaluator(bool standardNullBehavior);
    virtual ~TVODExprEvaluator();
    TVODExprEvaluator(const TVODExprEvaluator&) = delete;
    TVODExprEvaluator& operator=(const TVODExprEvaluator&) = delete;

    const bool StandardNullBehavior;

    // The single entry point for evaluating any token.
    void Evaluate(TVODExprToken* token);
    // Evaluates a root; nothing for a missing one.
    virtual void EvaluateExpression(TVODExprToken* root);
    void PrepareExpression(TVODExprToken* root);
    void ReleaseExpression(TVODExprToken* root);

    // ---- virtual operations (session behaviour in the session evaluator) ----
    virtual std::unique_ptr<TVODValue> CreateTokenValue(TVODExprToken& token);
    virtual void BindTokenValue(TVODExprToken& token);
    virtual void EvaluateRowValue(TVODExprToken& token);
    virtual void EvaluateQuery(TVODExprToken& token) {}
    virtual void EvaluateTableReference(TVODExprToken& token) {}
    virtual void EvaluateRoutineCall(TVODExprToken& token) {}
    virtual void AccumulateCount(TVODExprToken& token) {}
    virtual void AccumulateList(TVODExprToken& token) {}
    virtual void AccumulateMax(TVODExprToken& token) {}
    virtual void AccumulateMin(TVODExprToken& token) {}
    virtual void AccumulateSum(TVODExprToken& token) {}
    virtual void AccumulateSumOfSquares(TVODExprToken& token) {}
    virtual void EvaluateInQuery(TVODExprToken& left, int32_t compareLength, TVODExprToken& token,
                                 TVODExprToken& query) {}
    virtual void EvaluateExists(TVODExprToken& query, TVODExprToken& token) {}
    virtual void EvaluateContains(TVODExprToken& column, TVODExprToken& words,
                                  TVODExprToken& token) {}
    virtual void EvaluateContainsAny(TVODExprToken& column, TVODExprToken& words,
                                     TVODExprToken& token) {}
    virtual void EvaluateErrorFunction(TVODExprToken& token) {}
    virtual void EvaluateAborted(TVODExprToken& token);
    virtual void EvaluateCursorFunction(TVODExprToken& token) {}
    virtual void EvaluateStatementFunction(TVODExprToken& token) {}
    virtual void EvaluateCardinality(TVODExprToken& token) {}
    virtual void EvaluateCurrentComputer(TVODExprToken& token) {}
    virtual void EvaluateCurrentDatabase(TVODExprToken& token) {}
    virtual void EvaluateCurrentUser(TVODExprToken& token) {}
    virtual void EvaluateCurrentVersion(TVODExprToken& token) {}
    virtual void EvaluateInTransaction(TVODExprToken& token) {}
    virtual void EvaluateLastIdentity(TVODExprToken& token) {}
    virtual void EvaluateLoadingUpdates(TVODExprToken& token) {}
    virtual void EvaluateOperation(TVODExprToken& token) {}
    virtual void EvaluateStmtResult(TVODExprToken& token);
    virtual void PrepareToken(TVODExprToken& token) {}
    virtual void PrepareTokenTree(TVODExprToken* token);
    virtual void ReleaseTokenTree(TVODExprToken* token);
    // Called for each token of a released tree that holds a value: a
    // statement's tree holds a few among dozens of tokens.
    virtual void ReleaseTokenValue(TVODExprToken& token);

protected:
    // Appends an entry after the last one; answers its number.
    int32_t AddHandler(THandler handler);
    // Calls the entry numbered entry; an unfilled entry is an internal error.
    void CallHandler(int32_t entry, TVODExprToken& token);

    // Evaluates a child and answers its value.
    TVODValue& EvaluateOperand(TVODExprToken* token);
    TVODValue& EvaluateItem(TVODExprToken& token, int32_t index);
    // True when the NULL rule stops a handler at this operand.
    bool StopsAtNull(const TVODValue& value) const {
        return StandardNullBehavior && value.IsNull();
    }
    // Sets the result NULL and answers true when the NULL rule stops the
    // handler at either of two operands.
    bool NullStops(TVODExprToken& token, const TVODValue& a, const TVODValue& b) const {
        if (!StopsAtNull(a) && !StopsAtNull(b))
            return false;
        token.Value->SetNull(true);
        return true;
    }
    static TVODValue& ResultOf(TVODExprToken& token) { return *token.Value; }
    static void SetResultNull(TVODExprToken& token) { token.Value->SetNull(true); }

private:
    void FillHandlers();
    void EvaluateNode(TVODExprToken& token);
    void EvaluateChain(TVODExprToken& root);
    static bool IsTextConcatenation(const TVODExprToken& token);
    static void CheckFloatResult(const TVODExprToken& token);
    void ConcatenateRun(std::vector<TVODExprToken*>::const_reverse_iterator first,
                        std::vector<TVODExprToken*>::const_reverse_iterator last);

    // Operators (vodeval_ops.cpp, vodeval_preds.cpp).
    void OpAdd(TVODExprToken& token);
    void OpSubtract(TVODExprToken& token);
    void OpIntervalDifference(TVODExprToken& token);
    void OpMultiply(TVODExprToken& token);
    void OpDivide(TVODExprToken& token);
    void OpModulus(TVODExprToken& token);
    void OpNegate(TVODExprToken& token);
    void OpCompare(TVODExprToken& token);
    void OpAnd(TVODExprToken& token);
    void OpOr(TVODExprToken& token);
    void OpNot(TVODExprToken& token);
    void PredBetween(TVODExprToken& token);
    void PredIn(TVODExprToken& token);
    void PredNotIn(TVODExprToken& token);
    // The sorted search of a long IN list for value: 1 found, 0 not found,
    // -1 when the list is scanned instead.
    int SearchInList(TVODExprToken& token, const TVODValue& value);
    void PredIsNull(TVODExprToken& token);
    void PredLike(TVODExprToken& token);
    void PredContains(TVODExprToken& token);

    // Functions (vodeval_funcs*.cpp, vodeval_cast.cpp).
    void FnMath(TVODExprToken& token);
    void FnAbs(TVODExprToken& token);
    void FnTwoArgMath(TVODExprToken& token);
    void FnCeilFloor(TVODExprToken& token);
    void FnRand(TVODExprToken& token);
    void FnSign(TVODExprToken& token);
    void FnPi(TVODExprToken& token);
    void FnRoundTrunc(TVODExprToken& token);
    void FnConcat(TVODExprToken& token);
    void FnLeftRight(TVODExprToken& token);
    void FnLength(TVODExprToken& token);
    void FnCaseMap(TVODExprToken& token);
    void FnOccursPos(TVODExprToken& token);
    void FnQuotedStr(TVODExprToken& token);
    void FnRepeat(TVODExprToken& token);
    void FnReplace(TVODExprToken& token);
    void FnSubstring(TVODExprToken& token);
    void FnTrim(TVODExprToken& token);
    void FnCurrent(TVODExprToken& token);
    void FnExtract(TVODExprToken& token);
    void FnCase(TVODExprToken& token);
    void FnIf(TVODExprToken& token);
    void FnIfNull(TVODExprToken& token);
    void FnCoalesce(TVODExprToken& token);
    void FnNullIf(TVODExprToken& token);
    void FnAvg(TVODExprToken& token);
    void FnStdDev(TVODExprToken& token);
    void FnRunSum(TVODExprToken& token);
    void FnExists(TVODExprToken& token);
    void FnCast(TVODExprToken& token);
    // Assigns the result from a value, NULL under the rule when it is NULL.
    void AssignResult(TVODExprToken& token, const TVODValue& source, bool nullRule);
    // Reads a value's text into buffer and answers it. The buffers below
    // keep their capacity from row to row, so that text handlers allocate
    // nothing for a row no longer than those before it.
    static std::string& ReadText(const TVODValue& value, std::string& buffer);

    std::vector<THandler> handlers_;  // index 0 unused
    // The left operand that a chain has just evaluated; the next Evaluate
    // of it returns at once.
    TVODExprToken* evaluatedAhead_ = nullptr;
    // Operand texts of the text handlers (see ReadText); a handler uses them
    // only after it has evaluated all its operands.
    std::string text1_;
    std::string text2_;

    // Buffers lent to one level of nested evaluation, kept from row to row:
    // a chain or concatenation run inside another's operand takes the next
    // one. A deque keeps each in place while more are added.
    template <class T>
    class TNestedBuffers {
    public:
        class TLoan {
        public:
            explicit TLoan(TNestedBuffers& owner) : owner_(owner) {
                if (owner.depth_ == owner.items_.size())
                    owner.items_.emplace_back();
                item_ = &owner.items_[owner.depth_++];
            }
            ~TLoan() { --owner_.depth_; }
            TLoan(const TLoan&) = delete;
            TLoan& operator=(const TLoan&) = delete;
            T& operator*() const { return *item_; }

        private:
            TNestedBuffers& owner_;
            T* item_;
        };

    private:
        std::deque<T> items_;
        size_t depth_ = 0;
    };
    // The text of each concatenation run being built.
    TNestedBuffers<std::string> runTexts_;
    // The operator spine of each chain being evaluated.
    TNestedBuffers<std::vector<TVODExprToken*>> spines_;
};
