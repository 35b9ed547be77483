// Distribution of query conditions: each condition of WHERE and of the
// ON lists that can be tested on the rows of one FROM table alone moves
// into that table's own condition list, which the executor evaluates while
// scanning the table; join comparisons stay with their joins, and
// conditions that must wait until after an outer join stay in WHERE.

#include <set>

#include "engine/sql/vodexpr_valid.h"
#include "engine/sql/vodexpr_valid_util.h"

using namespace vodvalid;

namespace {

bool InFromList(const TVODExprToken& query, const TVODExprToken* table) {
    return table && table->Parent == query.Item(eqiFrom);
}

void CollectQueryTables(const TVODExprToken& query, TVODExprToken* expr,
                        std::set<const TVODExprToken*>& tables) {
    for (TVODExprToken* column = expr ? expr->NextColumnReference(nullptr) : nullptr; column;
         column = expr->NextColumnReference(column))
        if (InFromList(query, column->Reference))
            tables.insert(column->Reference);
}

// A comparison whose two sides hold columns of two different tables of
// the query; an AND, OR or NOT holding one counts too.
bool IsJoinComparison(const TVODExprToken& query, TVODExprToken* token) {
    // Only columns of the query's own FROM tables count: with one table
    // there are no two to join, and no sets of tables need collecting.
    const TVODExprToken* from = query.Item(eqiFrom);
    if (!from || from->ItemCount() < 2)
        return false;
    auto throughLogic = [](const TVODExprToken& t) {
        return IsAndOrToken(t) || (t.Kind == etkUnaryOp && t.Code == eopNot);
    };
    auto joins = [&query, &throughLogic](const TVODExprToken& t) {
        if (throughLogic(t) || !IsComparisonToken(t))
            return false;
        std::set<const TVODExprToken*> left;
        std::set<const TVODExprToken*> right;
        CollectQueryTables(query, t.Left(), left);
        CollectQueryTables(query, t.Right(), right);
        for (const TVODExprToken* a : left)
            for (const TVODExprToken* b : right)
                if (a != b)
                    return true;
        return false;
    };
    return FindExprToken(token, joins, throughLogic) != nullptr;
}

TVODExprToken* TargetTable(const TVODExprToken& query, TVODExprToken& condition) {
    for (TVODExprToken* column = condition.NextColumnReference(nullptr); column;
         column = condition.NextColumnReference(column))
        if (InFromList(query, column->Reference))
            return column->Reference;
    const TVODExprToken* from = query.Item(eqiFrom);
    return from ? from->Item(0) : nullptr;
}

bool HasColumns(const TVODExprToken* token) {
    return token && token->ContainsColumnReference();
}

// Where a condition goes: the list to move it to, or nil when it stays.
TVODExprToken* Destination(TVODExprToken& query, TVODExprToken& condition,
                           const TVODExprToken* join) {
    TVODExprToken* target = TargetTable(query, condition);
    if (!target)
        return nullptr;
    const bool innerSide = IsJoinedThroughInnerJoins(query, eclLeftOuterJoin, target);
    const bool outerJoin =
        join && (join->Code == eclLeftOuterJoin || join->Code == eclRightOuterJoin);
    if (innerSide) {
        if (!join)
            return nullptr;
        if (outerJoin)
            return target->Item(etiConditions);
        if (!query.Item(eqiWhere)) {
            auto where = std::make_unique<TVODExprToken>(etkClause, eclList);
            where->CopyPosition(query);
            query.SetItem(eqiWhere, std::move(where));
        }
        return query.Item(eqiWhere);
    }
    return outerJoin ? nullptr : target->Item(etiConditions);
}

// Moves the condition when its destination takes it; returns what stays.
PVODExprToken TryMove(TVODExprToken& query, PVODExprToken condition, const TVODExprToken* join) {
    TVODExprToken* destination = Destination(query, *condition, join);
    if (!destination)
        return condition;
    destination->AddItem(std::move(condition));
    return nullptr;
}

// Splits an AND: each operand is distributed; what stays of both is put
// back, or the one remaining operand replaces the AND.
template <class Distribute>
PVODExprToken SplitAnd(PVODExprToken condition, Distribute distribute) {
    PVODExprToken left = distribute(condition->TakeLeft());
    PVODExprToken right = distribute(condition->TakeRight());
    if (!left && !right)
        return nullptr;
    if (!left || !right)
        return left ? std::move(left) : std::move(right);
    condition->SetLeft(std::move(left));
    condition->SetRight(std::move(right));
    return condition;
}

PVODExprToken DistributeWhere(TVODExprToken& query, PVODExprToken condition) {
    if (!condition)
        return condition;
    const bool correlated = condition->ContainsCorrelatedSubquery();
    if (!condition->ContainsColumnReference() && !correlated)
        return TryMove(query, std::move(condition), nullptr);
    const bool mixes = condition->CombinesTableColumns();
    if (IsAndOrToken(*condition)) {
        if (!IsJoinComparison(query, condition.get()) && !correlated && !mixes)
            return TryMove(query, std::move(condition), nullptr);
        if (condition->Code == eopOr)
            return condition;
        return SplitAnd(std::move(condition), [&query](PVODExprToken operand) {
            return DistributeWhere(query, std::move(operand));
        });
    }
    if (IsComparisonToken(*condition)) {
        if (!HasColumns(condition->Left()) && HasColumns(condition->Right()))
            condition->MirrorAndSwap();
        if (IsJoinComparison(query, condition.get()) || correlated || mixes)
            return condition;
        return TryMove(query, std::move(condition), nullptr);
    }
    if (condition->Kind == etkExtendedOp || condition->Kind == etkFunction ||
        condition->Kind == etkRowValue) {
        if (correlated || mixes)
            return condition;
        return TryMove(query, std::move(condition), nullptr);
    }
    return condition;
}

// An ON condition with a correlated sub-query: the sub-query reads the
// current rows of the tables it names, on which neither a table's filter
// nor a join's filter stands while they test rows. An inner join's such
// condition is tested on each generated row, from WHERE, unless its table
// is on the inner side of an outer join; otherwise it stays.
PVODExprToken MoveCorrelatedToWhere(TVODExprToken& query, PVODExprToken condition,
                                    const TVODExprToken* join, bool insideOr) {
    if (insideOr || !join || join->Code != eclInnerJoin ||
        IsJoinedThroughInnerJoins(query, eclLeftOuterJoin, join->SecondReference))
        return condition;
    if (!query.Item(eqiWhere)) {
        auto where = std::make_unique<TVODExprToken>(etkClause, eclList);
        where->CopyPosition(query);
        query.SetItem(eqiWhere, std::move(where));
    }
    query.Item(eqiWhere)->AddItem(std::move(condition));
    return nullptr;
}

PVODExprToken DistributeJoin(TVODExprToken& query, PVODExprToken condition,
                             const TVODExprToken* join, bool insideOr) {
    if (!condition)
        return condition;
    const bool mixes = condition->CombinesTableColumns();
    const bool correlated = condition->ContainsCorrelatedSubquery();
    if (correlated && !(IsAndOrToken(*condition) && condition->Code == eopAnd))
        return MoveCorrelatedToWhere(query, std::move(condition), join, insideOr);
    if (IsAndOrToken(*condition)) {
        if (condition->Code == eopOr && mixes)
            return condition;
        if (!insideOr && !mixes && !correlated && !IsJoinComparison(query, condition->Left()) &&
            !IsJoinComparison(query, condition->Right()))
            return TryMove(query, std::move(condition), join);
        // Nothing below an OR moves, so an OR stays whole.
        if (condition->Code == eopOr)
            return condition;
        return SplitAnd(std::move(condition), [&](PVODExprToken operand) {
            return DistributeJoin(query, std::move(operand), join, insideOr);
        });
    }
    if (IsComparisonToken(*condition)) {
        const bool left = HasColumns(condition->Left());
        const bool right = HasColumns(condition->Right());
        if (left == right || insideOr || mixes)
            return condition;
        if (!left)
            condition->MirrorAndSwap();
        return TryMove(query, std::move(condition), join);
    }
    if (condition->Kind == etkExtendedOp || condition->Kind == etkRowValue) {
        if (insideOr || mixes)
            return condition;
        return TryMove(query, std::move(condition), join);
    }
    return condition;
}

}  // namespace

void TVODExprValidater::DistributeWhereConditions(TVODExprToken& query) {
    TVODExprToken* where = query.Item(eqiWhere);
    if (!where || !query.Item(eqiFrom))
        return;
    int32_t i = 0;
    // Conditions moved back into WHERE (none from WHERE itself) land after
    // the ones still to be looked at, so the walk ends.
    const int32_t count = where->ItemCount();
    for (int32_t seen = 0; seen < count; ++seen) {
        PVODExprToken remaining = DistributeWhere(query, where->TakeItem(i));
        if (remaining) {
            where->SetItem(i, std::move(remaining));
            ++i;
        } else {
            where->DeleteItem(i);
        }
    }
}

void TVODExprValidater::DistributeJoinConditions(TVODExprToken& query) {
    TVODExprToken* from = query.Item(eqiFrom);
    for (int32_t t = 0; from && t < from->ItemCount(); ++t) {
        TVODExprToken* joins = from->Item(t) ? from->Item(t)->Item(etiJoins) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j) {
            TVODExprToken* join = joins->Item(j);
            if (!join || join->Code == eclCommaJoin)
                continue;
            int32_t c = 0;
            const int32_t count = join->ItemCount();
            for (int32_t seen = 0; seen < count; ++seen) {
                PVODExprToken remaining = DistributeJoin(query, join->TakeItem(c), join, false);
                if (remaining) {
                    join->SetItem(c, std::move(remaining));
                    ++c;
                } else {
                    join->DeleteItem(c);
                }
            }
            // A join left without ON conditions still joins its table:
            // it becomes a comma join, whatever other joins its owner has.
            if (join->ItemCount() == 0)
                join->Code = eclCommaJoin;
        }
    }
}
