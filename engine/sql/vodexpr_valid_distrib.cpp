// Distribution of query conditions: each condition of WHERE and of the
// ON lists that can be tested on the rows of one FROM table alone moves
// into that table's own condition list, which the executor evaluates while
// scanning the table; join comparisons stay with their joins, and
// conditions that must wait until after an outer join stay in WHERE.
//
// An AND is split into its operands, each distributed in turn. A chain of
// many ANDs is walked without recursion, and what each AND's decision asks
// of its operands (columns, correlated sub-queries, join comparisons,
// columns of different tables combined) is summed up once for the whole
// chain, children before parents, so that the chain costs linear time.

#include <set>
#include <vector>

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
bool IsJoinComparison(const TVODExprToken& query, const TVODExprToken* token) {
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

// The columns of FROM tables in an expression, through operators,
// function calls, predicates and row values (as CombinesTableColumns
// reads them); the walk stops once two tables are seen.
TVODFromTablesSeen TablesOf(const TVODExprToken* expr, const TVODExprToken& from) {
    TVODFromTablesSeen seen;
    auto inFrom = [&from](const TVODExprToken* table) {
        for (int32_t i = 0; i < from.ItemCount(); ++i)
            if (from.Item(i) == table)
                return true;
        return false;
    };
    FindExprToken(
        expr,
        [&](const TVODExprToken& t) {
            if (t.Kind == etkColumnRef && t.Reference && inFrom(t.Reference))
                seen.Add({t.Reference, false});
            return seen.Many;
        },
        [](const TVODExprToken& t) {
            return t.Kind == etkBinaryOp || t.Kind == etkUnaryOp || t.Kind == etkExtendedOp ||
                   t.Kind == etkFunction || t.Kind == etkRowValue;
        });
    return seen;
}

// What distribution asks of a condition.
struct TConditionTraits {
    bool Columns = false;       // holds a column reference
    bool Correlated = false;    // holds a correlated sub-query
    bool Joins = false;         // IsJoinComparison
    bool Mixes = false;         // CombinesTableColumns
    TVODFromTablesSeen Tables;  // set only for the operands of an AND chain
};

// A condition's traits: those its AND chain summed up, or else asked of
// the condition itself when they are needed.
class TTraitsOf {
public:
    TTraitsOf(const TVODExprToken& query, const TVODExprToken& condition,
              const TConditionTraits* known)
        : query_(query), condition_(condition), known_(known) {}

    bool Columns() const { return known_ ? known_->Columns : condition_.ContainsColumnReference(); }
    bool Correlated() const {
        return known_ ? known_->Correlated : condition_.ContainsCorrelatedSubquery();
    }
    bool Joins() const { return known_ ? known_->Joins : IsJoinComparison(query_, &condition_); }
    bool Mixes() const { return known_ ? known_->Mixes : condition_.CombinesTableColumns(); }

private:
    const TVODExprToken& query_;
    const TVODExprToken& condition_;
    const TConditionTraits* known_;
};

bool IsAnd(const TVODExprToken* token) {
    return token && token->Kind == etkBinaryOp && token->Code == eopAnd;
}

// The ANDs of a chain from its top and their operands that are no AND,
// parents before children and left before right, each with its traits.
// Left and Right give the places of an AND's operands (-1 for none).
class TAndChain {
public:
    struct TEntry {
        TVODExprToken* Node;
        int32_t Left;
        int32_t Right;
        TConditionTraits Traits;
    };

    TAndChain(const TVODExprToken& query, TVODExprToken& top) {
        struct TPending {
            TVODExprToken* Node;
            int32_t Parent;  // the AND's place, -1 for the top
            bool IsRight;
        };
        std::vector<TPending> pending{{&top, -1, false}};
        while (!pending.empty()) {
            const TPending next = pending.back();
            pending.pop_back();
            const int32_t at = static_cast<int32_t>(entries_.size());
            entries_.push_back({next.Node, -1, -1, {}});
            if (next.Parent >= 0)
                (next.IsRight ? entries_[next.Parent].Right : entries_[next.Parent].Left) = at;
            if (!IsAnd(next.Node)) {
                entries_.back().Traits = LeafTraits(query, *next.Node);
                continue;
            }
            if (next.Node->Right())
                pending.push_back({next.Node->Right(), at, true});
            if (next.Node->Left())
                pending.push_back({next.Node->Left(), at, false});
        }
        // Children lie after their parents: backwards, every AND finds its
        // operands summed up.
        const TVODExprToken* from = query.Item(eqiFrom);
        const bool severalTables = from && from->ItemCount() >= 2;
        for (size_t i = entries_.size(); i-- > 0;) {
            TEntry& entry = entries_[i];
            if (!IsAnd(entry.Node))
                continue;
            const TConditionTraits* left = entry.Left >= 0 ? &entries_[entry.Left].Traits : nullptr;
            const TConditionTraits* right =
                entry.Right >= 0 ? &entries_[entry.Right].Traits : nullptr;
            TConditionTraits& traits = entry.Traits;
            for (const TConditionTraits* side : {left, right})
                if (side) {
                    traits.Columns |= side->Columns;
                    traits.Correlated |= side->Correlated;
                    traits.Joins |= side->Joins;
                    traits.Mixes |= side->Mixes;
                    traits.Tables.Add(side->Tables);
                }
            // An AND of two operands holding columns of different tables
            // combines them (see CombinesTableColumns).
            if (severalTables && left && right && left->Tables.Combines(right->Tables))
                traits.Mixes = true;
        }
    }

    const TEntry& Entry(int32_t at) const { return entries_[static_cast<size_t>(at)]; }

private:
    static TConditionTraits LeafTraits(const TVODExprToken& query, TVODExprToken& condition) {
        const TTraitsOf asked(query, condition, nullptr);
        TConditionTraits traits;
        traits.Columns = asked.Columns();
        traits.Correlated = asked.Correlated();
        traits.Joins = asked.Joins();
        traits.Mixes = asked.Mixes();
        const TVODExprToken* from = query.Item(eqiFrom);
        if (from && from->ItemCount() >= 2)
            traits.Tables = TablesOf(&condition, *from);
        return traits;
    }

    std::vector<TEntry> entries_;
};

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

// Puts back what stays of an AND's operands, or the one remaining operand
// in the AND's place.
PVODExprToken Rejoin(PVODExprToken condition, PVODExprToken left, PVODExprToken right) {
    if (!left && !right)
        return nullptr;
    if (!left || !right)
        return left ? std::move(left) : std::move(right);
    condition->SetLeft(std::move(left));
    condition->SetRight(std::move(right));
    return condition;
}

// Distributes a condition and answers what stays of it. decide(node,
// traits, split) answers what stays of one node, or sets split to have an
// AND's operands distributed in its place, the left one first; what stays
// of them is rejoined. The ANDs being split are kept in a list, not on the
// stack, and their traits come from the chain's sums.
template <class Decide>
PVODExprToken Distribute(const TVODExprToken& query, PVODExprToken condition, Decide decide) {
    if (!condition)
        return condition;
    bool split = false;
    if (!IsAnd(condition.get())) {
        const TTraitsOf traits(query, *condition, nullptr);
        return decide(std::move(condition), traits, split);
    }
    const TAndChain chain(query, *condition);
    struct TFrame {
        PVODExprToken And;
        int32_t At;  // its place in the chain
        bool LeftDone;
        PVODExprToken Left;  // what stayed of its left operand
    };
    std::vector<TFrame> frames;
    PVODExprToken next = std::move(condition);
    int32_t nextAt = 0;
    for (;;) {
        PVODExprToken remaining;
        split = false;
        if (next) {
            const TVODExprToken& node = *next;
            const TTraitsOf traits(query, node, &chain.Entry(nextAt).Traits);
            remaining = decide(std::move(next), traits, split);
        }
        if (split) {
            next = remaining->TakeLeft();
            const int32_t at = nextAt;
            nextAt = chain.Entry(at).Left;
            frames.push_back({std::move(remaining), at, false, nullptr});
            continue;
        }
        // What stays of an operand goes to its AND; an AND whose operands
        // are both done is rejoined and goes to its own.
        for (;;) {
            if (frames.empty())
                return remaining;
            TFrame& frame = frames.back();
            if (!frame.LeftDone) {
                frame.LeftDone = true;
                frame.Left = std::move(remaining);
                next = frame.And->TakeRight();
                nextAt = chain.Entry(frame.At).Right;
                break;
            }
            remaining = Rejoin(std::move(frame.And), std::move(frame.Left), std::move(remaining));
            frames.pop_back();
        }
    }
}

PVODExprToken DistributeWhere(TVODExprToken& query, PVODExprToken condition,
                              const TTraitsOf& traits, bool& split) {
    const bool correlated = traits.Correlated();
    if (!traits.Columns() && !correlated)
        return TryMove(query, std::move(condition), nullptr);
    const bool mixes = traits.Mixes();
    if (IsAndOrToken(*condition)) {
        if (!traits.Joins() && !correlated && !mixes)
            return TryMove(query, std::move(condition), nullptr);
        split = condition->Code == eopAnd;
        return condition;
    }
    if (IsComparisonToken(*condition)) {
        if (!HasColumns(condition->Left()) && HasColumns(condition->Right()))
            condition->MirrorAndSwap();
        if (traits.Joins() || correlated || mixes)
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

PVODExprToken DistributeJoin(TVODExprToken& query, PVODExprToken condition, const TTraitsOf& traits,
                             const TVODExprToken* join, bool insideOr, bool& split) {
    const bool mixes = traits.Mixes();
    const bool correlated = traits.Correlated();
    if (correlated && !(IsAndOrToken(*condition) && condition->Code == eopAnd))
        return MoveCorrelatedToWhere(query, std::move(condition), join, insideOr);
    if (IsAndOrToken(*condition)) {
        if (condition->Code == eopOr && mixes)
            return condition;
        // An AND's or OR's join comparisons are those of its operands.
        if (!insideOr && !mixes && !correlated && !traits.Joins())
            return TryMove(query, std::move(condition), join);
        // Nothing below an OR moves, so an OR stays whole.
        split = condition->Code == eopAnd;
        return condition;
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
        PVODExprToken remaining =
            Distribute(query, where->TakeItem(i),
                       [&query](PVODExprToken condition, const TTraitsOf& traits, bool& split) {
                           return DistributeWhere(query, std::move(condition), traits, split);
                       });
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
                PVODExprToken remaining = Distribute(
                    query, join->TakeItem(c),
                    [&query, join](PVODExprToken condition, const TTraitsOf& traits, bool& split) {
                        return DistributeJoin(query, std::move(condition), traits, join, false,
                                              split);
                    });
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
