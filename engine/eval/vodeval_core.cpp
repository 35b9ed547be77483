// The evaluator's handler table, its single entry point, value binding and
// the prepare and release walks over a tree.

#include "engine/eval/vodeval.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

// The handler table is filled once here, before any evaluation, and grows afterwards through
// AddHandler.
TVODExprEvaluator::TVODExprEvaluator(bool standardNullBehavior)
    : StandardNullBehavior(standardNullBehavior) {
    FillHandlers();
}

TVODExprEvaluator::~TVODExprEvaluator() = default;

void TVODExprEvaluator::FillHandlers() {
    // Entries start at 1, so the table has one slot more than the base count and slot 0 stays
    // null. A slot left null is how CallHandler knows that a code has no operation.
    handlers_.assign(kBaseHandlerCount + 1, nullptr);
    auto set = [this](int32_t entry, THandler handler) { handlers_[entry] = handler; };
    using E = TVODExprEvaluator;

    // Entries 1..16: binary and unary operators by code.
    set(eopAdd, &E::OpAdd);
    set(eopAnd, &E::OpAnd);
    set(eopDivide, &E::OpDivide);
    for (uint8_t code :
         {eopEqual, eopGreaterOrEqual, eopGreater, eopLessOrEqual, eopLess, eopNotEqual})
        set(code, &E::OpCompare);
    set(eopModulus, &E::OpModulus);
    set(eopMultiply, &E::OpMultiply);
    set(eopMinus, &E::OpNegate);
    set(eopNot, &E::OpNot);
    set(eopOr, &E::OpOr);
    set(eopSubtract, &E::OpSubtract);
    set(eopIntervalDifference, &E::OpIntervalDifference);

    // Entries 17..28: extended operators, code - 93.
    auto ext = [&](uint8_t code, THandler handler) { set(code - 93, handler); };
    // Codes 110 to 121 land on entries 17 to 28. EvaluateNode subtracts the same 93 when it looks
    // a handler up, so the two places must change together.
    ext(exoBetween, &E::PredBetween);
    ext(exoNotBetween, &E::PredBetween);
    for (uint8_t code : {exoContains, exoContainsAny, exoNotContains, exoNotContainsAny})
        ext(code, &E::PredContains);
    ext(exoIn, &E::PredIn);
    ext(exoNotIn, &E::PredNotIn);
    ext(exoIsNull, &E::PredIsNull);
    ext(exoIsNotNull, &E::PredIsNull);
    ext(exoLike, &E::PredLike);
    ext(exoNotLike, &E::PredLike);

    // Entries 29..121: functions, code + 12. Virtual operations are stored
    // as pointers to virtual members, so an override is what gets called.
    auto fn = [&](std::initializer_list<uint8_t> codes, THandler handler) {
        for (uint8_t code : codes)
            set(code + 12, handler);
    };
    // Code 108, the user function, lands on entry 120. EvaluateNode adds the same 12, and a new
    // function code needs a slot within kBaseHandlerCount.
    fn({efnAborted}, &E::EvaluateAborted);
    fn({efnAbs}, &E::FnAbs);
    fn({efnAcos, efnAsin, efnAtan, efnCos, efnCot, efnDegrees, efnExp, efnLn, efnLog10, efnRadians,
        efnSin, efnSqrt, efnTan},
       &E::FnMath);
    fn({efnAtan2, efnPower}, &E::FnTwoArgMath);
    fn({efnAvg}, &E::FnAvg);
    fn({efnBof, efnColumnCount, efnColumnName, efnEof, efnRowCount, efnSensitive},
       &E::EvaluateCursorFunction);
    fn({efnCardinality}, &E::EvaluateCardinality);
    fn({efnCast}, &E::FnCast);
    fn({efnCeiling, efnFloor}, &E::FnCeilFloor);
    fn({efnCoalesce}, &E::FnCoalesce);
    fn({efnConcat}, &E::FnConcat);
    fn({efnCount}, &E::AccumulateCount);
    fn({efnCurrentComputer}, &E::EvaluateCurrentComputer);
    fn({efnCurrentDatabase}, &E::EvaluateCurrentDatabase);
    fn({efnCurrentDate, efnCurrentGUID, efnCurrentTime, efnCurrentTimestamp}, &E::FnCurrent);
    fn({efnCurrentUser}, &E::EvaluateCurrentUser);
    fn({efnCurrentVersion}, &E::EvaluateCurrentVersion);
    fn({efnErrorCode, efnErrorMsg}, &E::EvaluateErrorFunction);
    fn({efnExists}, &E::FnExists);
    fn({efnExtractDay, efnExtractDayOfWeek, efnExtractDayOfYear, efnExtractHour, efnExtractMinute,
        efnExtractMonth, efnExtractMSecond, efnExtractSecond, efnExtractWeek, efnExtractYear},
       &E::FnExtract);
    fn({efnCase}, &E::FnCase);
    fn({efnIfNull}, &E::FnIfNull);
    fn({efnIf}, &E::FnIf);
    fn({efnInTransaction}, &E::EvaluateInTransaction);
    fn({efnLastIdentity}, &E::EvaluateLastIdentity);
    fn({efnLeft, efnRight}, &E::FnLeftRight);
    fn({efnLength}, &E::FnLength);
    fn({efnList}, &E::AccumulateList);
    fn({efnLoadingUpdates}, &E::EvaluateLoadingUpdates);
    fn({efnLower, efnUpper}, &E::FnCaseMap);
    fn({efnMax}, &E::AccumulateMax);
    fn({efnMin}, &E::AccumulateMin);
    fn({efnNullIf}, &E::FnNullIf);
    fn({efnOccurs, efnPosition}, &E::FnOccursPos);
    fn({efnOperation}, &E::EvaluateOperation);
    fn({efnPi}, &E::FnPi);
    fn({efnQuotedStr}, &E::FnQuotedStr);
    fn({efnRand}, &E::FnRand);
    fn({efnRepeat}, &E::FnRepeat);
    fn({efnReplace}, &E::FnReplace);
    fn({efnRound, efnTrunc}, &E::FnRoundTrunc);
    fn({efnRowsAffected}, &E::EvaluateStatementFunction);
    fn({efnRunSum}, &E::FnRunSum);
    fn({efnSign}, &E::FnSign);
    fn({efnStdDev}, &E::FnStdDev);
    fn({efnStmtResult}, &E::EvaluateStmtResult);
    fn({efnSubstring}, &E::FnSubstring);
    fn({efnSum}, &E::AccumulateSum);
    fn({efnSumOfSquares}, &E::AccumulateSumOfSquares);
    fn({efnAllTrim, efnLTrim, efnRTrim}, &E::FnTrim);
    fn({efnUserFunction}, &E::EvaluateRoutineCall);
}

// New entries go after the base table: the first call returns kBaseHandlerCount + 1. Numbers
// handed out stay valid because nothing is removed or reordered.
int32_t TVODExprEvaluator::AddHandler(THandler handler) {
    handlers_.push_back(handler);
    return static_cast<int32_t>(handlers_.size()) - 1;
}

// The check also covers entries computed from a bad code: an extended operator with code 90 gives
// 90 - 93 = -3 and is refused. The message names the token's own kind and code, not the entry.
void TVODExprEvaluator::CallHandler(int32_t entry, TVODExprToken& token) {
    if (entry <= 0 || entry >= static_cast<int32_t>(handlers_.size()) || !handlers_[entry])
        throw Exception("The expression token " + std::to_string(token.Kind) + "/" +
                        std::to_string(token.Code) + " cannot be evaluated");
    (this->*handlers_[entry])(token);
}

void TVODExprEvaluator::Evaluate(TVODExprToken* token) {
    if (!token)
        throw Exception("A missing expression token cannot be evaluated");
    // EvaluateChain has already computed this token and the operator's handler is now asking for
    // it. The mark is used up by one visit, so a later evaluation of the same token computes it
    // anew.
    if (token == evaluatedAhead_) {
        evaluatedAhead_ = nullptr;
        return;
    }
    if (token->Kind == etkBinaryOp && token->Left() && token->Left()->Kind == etkBinaryOp) {
        EvaluateChain(*token);
        return;
    }
    EvaluateNode(*token);
}

// A left-leaning chain of operators (a + b + c + ...) is evaluated from its
// deepest operator up, in a loop: each operator's handler finds its left
// operand already computed, so the stack does not grow with the chain.
void TVODExprEvaluator::EvaluateChain(TVODExprToken& root) {
    // Evaluating a right operand can lead into another chain while this spine is still being
    // walked, so each call borrows a buffer of its own.
    const TNestedBuffers<std::vector<TVODExprToken*>>::TLoan loan(spines_);
    std::vector<TVODExprToken*>& spine = *loan;
    // The root comes first and the deepest operator last: a + b + c gives the operator adding c,
    // then a + b.
    FillBinaryOperatorSpine(&root, spine);
    // Clears the mark also when a handler throws. A mark left behind would make a later Evaluate
    // of that token return its old value.
    struct TResetAhead {
        TVODExprToken*& Ahead;
        ~TResetAhead() { Ahead = nullptr; }
    } reset{evaluatedAhead_};
    // Computes the leftmost operand, a in a + b + c, so that the first pass of the loop finds its
    // left side ready like the later ones.
    if (TVODExprToken* first = spine.back()->Left())
        Evaluate(first);
    for (auto it = spine.rbegin(); it != spine.rend();) {
        auto end = it;
        while (end != spine.rend() && IsTextConcatenation(**end))
            ++end;
        if (end - it > 1) {
            ConcatenateRun(it, end);
            it = end;
            continue;
        }
        // EvaluateNode is called directly: Evaluate would see the binary left operand and walk the
        // chain again.
        evaluatedAhead_ = (*it)->Left();
        EvaluateNode(**it);
        evaluatedAhead_ = nullptr;
        ++it;
    }
}

// A Float result that became infinite or not a number is out of range: an
// operator or function never answers one.
void TVODExprEvaluator::CheckFloatResult(const TVODExprToken& token) {
    const TVODValue& value = *token.Value;
    if (value.DataType() != kDataTypeFloat || value.IsNull())
        return;
    const double result = value.GetAsFloat();
    // NaN is tested first because NaN < 0 is false and it would otherwise be reported as INF.
    if (!std::isfinite(result))
        value.RaiseRangeError(std::isnan(result) ? "NAN" : (result < 0 ? "-INF" : "INF"), false);
}

// Adding numbers and joining texts share the code eopAdd; the left operand's type decides. 'a' ||
// 'b' counts as a concatenation, 1 + 2 does not.
bool TVODExprEvaluator::IsTextConcatenation(const TVODExprToken& token) {
    const TVODExprToken* left = token.Left();
    return token.Kind == etkBinaryOp && token.Code == eopAdd && left && token.Right() &&
           (left->DataType == kDataTypeChar ||
            (left->DataType == kDataTypeBlob && left->SubType == kSubTypeCLOB));
}

// A run of concatenations (s || 'a' || 'b' ...) builds its text in one
// buffer and stores it in the run's last operator only: keeping every
// intermediate text would take memory growing with the square of the run.
void TVODExprEvaluator::ConcatenateRun(std::vector<TVODExprToken*>::const_reverse_iterator first,
                                       std::vector<TVODExprToken*>::const_reverse_iterator last) {
    // The left operand of the run's first operator is already computed, by EvaluateChain itself or
    // by the operator before the run.
    TVODValue& start = *(*first)->Left()->Value;
    bool null = StopsAtNull(start);
    const TNestedBuffers<std::string>::TLoan loan(runTexts_);
    std::string& text = *loan;
    if (null)
        text.clear();
    else
        ReadText(start, text);
    TVODExprToken* node = nullptr;
    for (auto it = first; it != last; ++it) {
        node = *it;
        // The run bypasses EvaluateNode, so each operator's value has to be created here.
        BindTokenValue(*node);
        // Operands after a null are still evaluated, so an error in one of them is raised whether
        // or not the result is null.
        TVODValue& more = EvaluateOperand(node->Right());
        null = null || StopsAtNull(more);
        if (!null)
            text += ReadText(more, text2_);
        // Inner operators are left null instead of holding partial text. For s || 'a' || 'b' only
        // the operator joining 'b' receives the full text.
        if (it + 1 != last)
            node->Value->SetNull(true);
    }
    if (null)
        SetResultNull(*node);
    else
        node->Value->SetAsString(text);
}

void TVODExprEvaluator::EvaluateNode(TVODExprToken& node) {
    TVODExprToken* token = &node;
    BindTokenValue(*token);
    switch (token->Kind) {
        case etkBinaryOp:
        case etkUnaryOp:
            CallHandler(token->Code, *token);
            CheckFloatResult(*token);
            break;
        case etkExtendedOp:
            CallHandler(static_cast<int32_t>(token->Code) - 93, *token);
            break;
        case etkFunction:
            CallHandler(static_cast<int32_t>(token->Code) + 12, *token);
            CheckFloatResult(*token);
            break;
        case etkQuery:
            EvaluateQuery(*token);
            break;
        case etkRowValue:
            EvaluateRowValue(*token);
            break;
        case etkTableRef:
            EvaluateTableReference(*token);
            break;
        default:
            // Constants, columns, parameters and the rest: the bound value
            // already holds or forwards the current value.
            break;
    }
}

// A null root is accepted here and does nothing, unlike in Evaluate, where it throws. Prepare and
// release follow the same rule.
void TVODExprEvaluator::EvaluateExpression(TVODExprToken* root) {
    if (root)
        Evaluate(root);
}

void TVODExprEvaluator::PrepareExpression(TVODExprToken* root) {
    if (root)
        PrepareTokenTree(root);
}

void TVODExprEvaluator::ReleaseExpression(TVODExprToken* root) {
    if (root)
        ReleaseTokenTree(root);
}

// Picks the value class by token: a CAST with a length, an IN list with at least kSortedMembers
// members, a Float constant or negation, and a plain one for the rest. One item of an IN token is
// not a list member, hence the count minus one.
std::unique_ptr<TVODValue> TVODExprEvaluator::CreateTokenValue(TVODExprToken& token) {
    std::unique_ptr<TVODContainedValue> value;
    if (token.Kind == etkFunction && token.Code == efnCast && token.Length > 0)
        value = std::make_unique<TVODCastContainedValue>();
    else if (token.Kind == etkExtendedOp && (token.Code == exoIn || token.Code == exoNotIn) &&
             token.ItemCount() - 1 >= TVODInListValue::kSortedMembers)
        value = std::make_unique<TVODInListValue>();
    else if (token.DataType == kDataTypeFloat &&
             (token.Kind == etkConstant || (token.Kind == etkUnaryOp && token.Code == eopMinus)))
        value = std::make_unique<TVODWrittenNumberValue>();
    else
        value = std::make_unique<TVODContainedValue>();
    value->TruncationErrors = false;
    return value;
}

// Creates the value once; later calls return at once. The object then lives across evaluations
// until ReleaseTokenValue, so a constant's text is converted a single time and RUNSUM can keep its
// total in it.
void TVODExprEvaluator::BindTokenValue(TVODExprToken& token) {
    if (token.Value)
        return;
    std::unique_ptr<TVODValue> value = CreateTokenValue(token);
    value->SetDataType(token.DataType);
    value->SetSubType(token.SubType);
    value->SetLength(token.Length);
    value->SetScale(token.Scale);
    value->SetCollation(token.Collation);
    if (token.Kind == etkConstant && !token.IsNullConstant()) {
        auto* written = token.DataType == kDataTypeFloat
                            ? dynamic_cast<TVODWrittenNumberValue*>(value.get())
                            : nullptr;
        if (written)
            written->SetAsWrittenNumber(token.Text);
        else
            value->SetAsString(token.Text);
    } else {
        value->ClearData();
        value->SetRawNull(true);
    }
    // Handed over last: if storing the constant's text throws, the token stays unbound and no
    // half-filled value remains.
    token.Value = std::move(value);
}

// The items' own values carry the row; the token's value gets only the null flag. With (1, NULL)
// it is null under StandardNullBehavior and not null otherwise.
void TVODExprEvaluator::EvaluateRowValue(TVODExprToken& token) {
    bool anyNull = false;
    for (int32_t i = 0; i < token.ItemCount(); ++i) {
        TVODExprToken* item = token.Item(i);
        if (!item)
            continue;
        Evaluate(item);
        anyNull = anyNull || item->Value->IsNull();
    }
    token.Value->SetRawNull(StandardNullBehavior && anyNull);
}

void TVODExprEvaluator::EvaluateAborted(TVODExprToken& token) {
    token.Value->SetAsBoolean(false);
}

void TVODExprEvaluator::EvaluateStmtResult(TVODExprToken& token) {
    EvaluateStatementFunction(token);
}

void TVODExprEvaluator::PrepareTokenTree(TVODExprToken* token) {
    ForEachExprTokenChildrenFirst(token, [this](TVODExprToken& node) { PrepareToken(node); });
}

void TVODExprEvaluator::ReleaseTokenTree(TVODExprToken* token) {
    ForEachExprTokenChildrenFirst(token, [this](TVODExprToken& node) {
        if (node.Value)
            ReleaseTokenValue(node);
    });
}

void TVODExprEvaluator::ReleaseTokenValue(TVODExprToken& token) {
    token.Value.reset();
}

// The reference points into the token, not to a copy: it goes stale when the token is released,
// and evaluating the same token again can change what it shows.
TVODValue& TVODExprEvaluator::EvaluateOperand(TVODExprToken* token) {
    Evaluate(token);
    return *token->Value;
}

// For an operand that must be there: an empty slot throws, so handlers test Item themselves for
// optional arguments.
TVODValue& TVODExprEvaluator::EvaluateItem(TVODExprToken& token, int32_t index) {
    TVODExprToken* item = token.Item(index);
    if (!item)
        throw Exception("The expression item " + std::to_string(index) + " is missing");
    return EvaluateOperand(item);
}

// With nullRule a null source goes through the StopsAtNull rule; without it the null is simply
// assigned. FnCase passes true, FnIf and FnIfNull pass false.
void TVODExprEvaluator::AssignResult(TVODExprToken& token, const TVODValue& source, bool nullRule) {
    if (nullRule && StopsAtNull(source))
        SetResultNull(token);
    else
        token.Value->Assign(source);
}
