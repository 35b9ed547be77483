// Comparisons, three-valued AND, OR and NOT, and the predicates BETWEEN, IN,
// IS NULL, LIKE and CONTAINS. Comparisons use the value comparison of
// TVODValue under the left operand's collation, limited to the operator's
// compare length (0 compares whole values).

#include <algorithm>

#include "engine/eval/vodeval.h"
#include "engine/eval/vodeval_values.h"
#include "engine/foundation/vodlike.h"

// Evaluates the boolean operators and predicates of an expression tree: the handlers evaluate
// their operand tokens, test them for NULL and leave the answer in the token's own result value.
// Ordering goes through CompareTokens, whose outcome ComparisonHolds turns into yes or no by
// operator code; the strict operators test for exactly 1 and -1, so a comparison returning 2 would
// pass >= and fail >. For a written list, IN and NOT IN first try SearchInList, which sorts
// constant members once, keeps them with the token and bisects them on later calls, and they scan
// the items when it answers -1.
bool ComparisonHolds(uint8_t code, int compared) {
    switch (code) {
        case eopEqual:
            return compared == 0;
        case eopGreaterOrEqual:
            return compared >= 0;
        case eopGreater:
            return compared == 1;
        case eopLessOrEqual:
            return compared <= 0;
        case eopLess:
            return compared == -1;
        default:  // eopNotEqual
            return compared != 0;
    }
}

namespace {

// The sign describes a relative to b. Callers pass the tested value as a and the bound or list
// member as b; swapping them would reverse BETWEEN and the bisection in SearchInList.
int CompareTokens(const TVODExprToken& owner, const TVODExprToken& left, const TVODValue& a,
                  const TVODValue& b) {
    return a.Compare(b, owner.PartialLength, false, left.Collation);
}

bool IsNumericType(int32_t type) {
    return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeBigInt ||
           type == kDataTypeFloat || type == kDataTypeDecimal;
}

// Whether values of the two types compare without conversion errors and in
// an order that sorting the members by themselves keeps.
bool SearchableTypes(int32_t valueType, int32_t memberType) {
    // An Integer value against BigInt members passes; a Char value against Integer members does
    // not and leaves the list to the scan.
    return (IsNumericType(valueType) && IsNumericType(memberType)) ||
           (valueType == kDataTypeChar && memberType == kDataTypeChar);
}

}  // namespace

// Returns 1 when the value is in the list, 0 when it is not, and -1 when the caller has to scan
// the items itself.
int TVODExprEvaluator::SearchInList(TVODExprToken& token, const TVODValue& value) {
    auto* list = dynamic_cast<TVODInListValue*>(token.Value.get());
    const TVODExprToken* left = token.Item(0);
    // The members are sorted as whole values, so a predicate with a limited compare length goes to
    // the scan instead.
    if (!list || !left || token.PartialLength != 0)
        return -1;
    if (!list->Built) {
        // Set before the checks, so an unsuitable list is examined only once: Sorted stays false
        // and later calls return -1 at the test after this block.
        list->Built = true;
        const TVODExprToken* first = token.Item(1);
        bool constants = first && first->Kind == etkConstant;
        for (int32_t i = 1; constants && i < token.ItemCount(); ++i) {
            const TVODExprToken* item = token.Item(i);
            // One differing type or one non-constant item disqualifies the whole list, because a
            // single order has to hold for all members.
            constants = item && item->Kind == etkConstant && item->DataType == first->DataType;
        }
        // Numbers written with more digits than a double holds may sort as
        // equals while a Decimal tells them apart: such a list is scanned.
        if (!constants || !SearchableTypes(left->DataType, first->DataType) ||
            (left->DataType == kDataTypeDecimal && first->DataType == kDataTypeFloat))
            return -1;
        for (int32_t i = 1; i < token.ItemCount(); ++i) {
            // Members holds pointers, not copies, so the values behind the item tokens must stay
            // in place as long as the list is used. NULL members are left out, and PredNotIn
            // relies on that to recognise a list of nothing but NULLs.
            TVODValue& member = EvaluateItem(token, i);
            if (!member.IsNull())
                list->Members.push_back(&member);
        }
        std::stable_sort(list->Members.begin(), list->Members.end(),
                         [&](const TVODValue* a, const TVODValue* b) {
                             // Sort and search have to use the same collation, or the bisection
                             // would look for a member in the wrong place.
                             return a->Compare(*b, 0, false, left->Collation) < 0;
                         });
        list->Sorted = true;
    }
    if (!list->Sorted)
        return -1;
    auto compare = [&](const TVODValue* member) {
        return CompareTokens(token, *left, value, *member);
    };
    // Finds the first member that is not below the value. With members 2, 5, 9, the value 5 skips
    // 2 and stops at 5, giving 1; 6 stops at 9, which differs, giving 0; 10 reaches the end,
    // giving 0.
    auto found = std::partition_point(list->Members.begin(), list->Members.end(),
                                      [&](const TVODValue* member) { return compare(member) > 0; });
    return found != list->Members.end() && compare(*found) == 0 ? 1 : 0;
}

void TVODExprEvaluator::OpCompare(TVODExprToken& token) {
    TVODValue& left = EvaluateOperand(token.Left());
    TVODValue& right = EvaluateOperand(token.Right());
    // A column is looked up in its row once for the null tests and the
    // comparison (a joined row's WHERE compares columns of several tables).
    const TVODValue& a = TVODColumnReferenceValue::ReadSource(left);
    const TVODValue& b = TVODColumnReferenceValue::ReadSource(right);
    if (NullStops(token, a, b))
        return;
    ResultOf(token).SetAsBoolean(
        ComparisonHolds(token.Code, CompareTokens(token, *token.Left(), a, b)));
}

// FALSE on the left settles the answer, and the right operand is then not evaluated at all. NULL
// on the left does not: under StandardNullBehavior NULL AND FALSE is FALSE, while NULL AND TRUE
// and NULL AND NULL are NULL.
void TVODExprEvaluator::OpAnd(TVODExprToken& token) {
    TVODValue& a = EvaluateOperand(token.Left());
    TVODValue& result = ResultOf(token);
    if (a.IsNull()) {
        TVODValue& b = EvaluateOperand(token.Right());
        if (!StandardNullBehavior)
            result.SetAsBoolean(b.GetAsBoolean());
        else if (b.IsNull() || b.GetAsBoolean())
            result.SetNull(true);
        else
            result.SetAsBoolean(false);
    } else if (a.GetAsBoolean()) {
        TVODValue& b = EvaluateOperand(token.Right());
        if (StopsAtNull(b))
            result.SetNull(true);
        else
            result.SetAsBoolean(b.GetAsBoolean());
    } else {
        result.SetAsBoolean(false);
    }
}

// Here TRUE on the left settles the answer and skips the right operand. After a left operand that
// stops at NULL the right one still decides: TRUE gives TRUE, FALSE or NULL gives NULL.
void TVODExprEvaluator::OpOr(TVODExprToken& token) {
    TVODValue& a = EvaluateOperand(token.Left());
    TVODValue& result = ResultOf(token);
    if (StopsAtNull(a)) {
        TVODValue& b = EvaluateOperand(token.Right());
        if (b.IsNull() || !b.GetAsBoolean())
            result.SetNull(true);
        else
            result.SetAsBoolean(true);
    } else if (a.GetAsBoolean()) {
        result.SetAsBoolean(true);
    } else {
        TVODValue& b = EvaluateOperand(token.Right());
        if (StopsAtNull(b))
            result.SetNull(true);
        else
            result.SetAsBoolean(b.GetAsBoolean());
    }
}

void TVODExprEvaluator::OpNot(TVODExprToken& token) {
    // The operand may hang on either side of the token; the left is preferred, and one of the two
    // must be present.
    TVODExprToken& operand = token.Left() ? *token.Left() : *token.Right();
    TVODValue& a = EvaluateOperand(&operand);
    if (StopsAtNull(a))
        SetResultNull(token);
    else
        ResultOf(token).SetAsBoolean(!a.GetAsBoolean());
}

void TVODExprEvaluator::PredBetween(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    if (StopsAtNull(value)) {
        SetResultNull(token);
        return;
    }
    // The bounds are evaluated only after the value has passed its null test, but both are
    // evaluated before either is tested.
    TVODValue& low = EvaluateItem(token, 1);
    TVODValue& high = EvaluateItem(token, 2);
    if (StopsAtNull(low) || StopsAtNull(high)) {
        SetResultNull(token);
        return;
    }
    const TVODExprToken& left = *token.Item(0);
    // Both bounds are inclusive: for 5 BETWEEN 1 AND 5 the comparisons give 1 and 0, so the value
    // is inside. Bounds are not swapped, so 5 BETWEEN 9 AND 1 fails at the low bound.
    const bool inside = CompareTokens(token, left, value, low) != -1 &&
                        CompareTokens(token, left, value, high) != 1;
    ResultOf(token).SetAsBoolean(token.Code == exoBetween ? inside : !inside);
}

void TVODExprEvaluator::PredIn(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    TVODValue& result = ResultOf(token);
    if (StopsAtNull(value)) {
        result.SetNull(true);
        return;
    }
    // Item 0 is the tested value, so fewer than two items means an empty list: nothing is in it,
    // and PredNotIn answers True for the same case.
    if (token.ItemCount() < 2) {
        result.SetAsBoolean(false);
        return;
    }
    TVODExprToken* first = token.Item(1);
    if (first && first->Kind == etkQuery) {
        Evaluate(first);
        EvaluateInQuery(*token.Item(0), token.PartialLength, token, *first);
        return;
    }
    if (const int found = SearchInList(token, value); found >= 0) {
        result.SetAsBoolean(found == 1);
        return;
    }
    // False is stored first and stands unless a member matches. The scan evaluates items one at a
    // time and stops at the first match, so later items are then not evaluated.
    result.SetAsBoolean(false);
    for (int32_t i = 1; i < token.ItemCount(); ++i) {
        TVODValue& item = EvaluateItem(token, i);
        if (StopsAtNull(item))
            continue;
        if (CompareTokens(token, *token.Item(0), value, item) == 0) {
            result.SetAsBoolean(true);
            return;
        }
    }
}

void TVODExprEvaluator::PredNotIn(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    TVODValue& result = ResultOf(token);
    if (StopsAtNull(value)) {
        result.SetNull(true);
        return;
    }
    if (token.ItemCount() < 2) {
        result.SetAsBoolean(true);
        return;
    }
    TVODExprToken* first = token.Item(1);
    if (first && first->Kind == etkQuery) {
        Evaluate(first);
        EvaluateInQuery(*token.Item(0), token.PartialLength, token, *first);
        // EvaluateInQuery leaves the answer for IN in this token's result, which is inverted in
        // place.
        result.SetAsBoolean(!result.GetAsBoolean());
        return;
    }
    if (const int found = SearchInList(token, value); found >= 0) {
        // A list of NULL members only answers False, as the scan does.
        const auto& list = static_cast<const TVODInListValue&>(*token.Value);
        // A result of 0 or 1 means SearchInList found a TVODInListValue in the token, which the
        // static cast depends on. For 3 NOT IN (1, NULL) Members holds only 1 and found is 0, so
        // the answer is True.
        result.SetAsBoolean(!list.Members.empty() && found == 0);
        return;
    }
    // Unlike PredIn, all items are evaluated up front, because the loop below reads their stored
    // values directly.
    for (int32_t i = 1; i < token.ItemCount(); ++i)
        EvaluateItem(token, i);
    bool allNull = true;
    bool found = false;
    for (int32_t i = 1; i < token.ItemCount() && !found; ++i) {
        const TVODValue& item = *token.Item(i)->Value;
        if (item.IsNull())
            continue;
        allNull = false;
        found = CompareTokens(token, *token.Item(0), value, item) == 0;
    }
    result.SetAsBoolean(!allNull && !found);
}

void TVODExprEvaluator::PredIsNull(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    // Further items are evaluated but their values are not read; the answer depends on item 0
    // alone.
    for (int32_t i = 1; i < token.ItemCount(); ++i)
        if (token.Item(i))
            Evaluate(token.Item(i));
    // The answer is True or False, not NULL. A NULL value gives True for exoIsNull and, since true
    // == false fails, False for the negated code.
    ResultOf(token).SetAsBoolean(value.IsNull() == (token.Code == exoIsNull));
}

void TVODExprEvaluator::PredLike(TVODExprToken& token) {
    TVODValue& value = EvaluateItem(token, 0);
    if (StopsAtNull(value)) {
        SetResultNull(token);
        return;
    }
    TVODValue& pattern = EvaluateItem(token, 1);
    char escape = 0;
    // The escape is evaluated before the pattern's null test, so an error in it is raised even if
    // the pattern is NULL. Only the first char of the text is used.
    if (token.ItemCount() > 2 && token.Item(2)) {
        // An empty escape text means no escape character.
        const std::string escapeText = EvaluateItem(token, 2).GetAsString();
        if (!escapeText.empty())
            escape = escapeText[0];
    }
    if (StopsAtNull(pattern)) {
        SetResultNull(token);
        return;
    }
    std::string& text = ReadText(value, text1_);
    // A fixed-length CHAR's pad blanks are not part of its value, as for =.
    const TVODExprToken& tested = *token.Item(0);
    // For "ab  " the last non-blank is at 1, so the text is cut from 2. For all blanks
    // find_last_not_of returns npos, which wraps to 0 when 1 is added, and the text becomes empty.
    // The pattern keeps its blanks.
    if (tested.DataType == kDataTypeChar && tested.SubType == kSubTypeFixed)
        text.erase(text.find_last_not_of(' ') + 1);
    const bool match =
        MatchLikePattern(tested.Collation, text, ReadText(pattern, text2_), '%', '_', escape);
    ResultOf(token).SetAsBoolean(token.Code == exoLike ? match : !match);
}

void TVODExprEvaluator::PredContains(TVODExprToken& token) {
    TVODValue& column = EvaluateItem(token, 0);
    if (StopsAtNull(column)) {
        SetResultNull(token);
        return;
    }
    // The helpers below receive tokens rather than values, so both operands are evaluated before
    // they run.
    EvaluateItem(token, 1);
    const bool any = token.Code == exoContainsAny || token.Code == exoNotContainsAny;
    if (any)
        EvaluateContainsAny(*token.Item(0), *token.Item(1), token);
    else
        EvaluateContains(*token.Item(0), *token.Item(1), token);
    // The helpers answer the positive question in this token's result; the two negated codes flip
    // it afterwards.
    if (token.Code == exoNotContains || token.Code == exoNotContainsAny)
        ResultOf(token).SetAsBoolean(!ResultOf(token).GetAsBoolean());
}
