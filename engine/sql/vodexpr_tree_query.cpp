// Operations on query nodes: the searches that look at FROM tables, and
// the join-order operations that the validater and query execution use to
// re-order and reverse joins.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "engine/sql/vodexpr_tree.h"

namespace {

TVODExprToken* FromList(const TVODExprToken& query) {
    return query.Item(eqiFrom);
}

TVODExprToken* JoinList(const TVODExprToken& fromItem) {
    return fromItem.Item(etiJoins);
}

bool IsOperandKind(const TVODExprToken& token) {
    return token.Kind == etkBinaryOp || token.Kind == etkUnaryOp;
}

bool IsItemKind(const TVODExprToken& token) {
    return token.Kind == etkExtendedOp || token.Kind == etkFunction || token.Kind == etkRowValue;
}

int32_t IndexInList(const TVODExprToken* list, const TVODExprToken* item) {
    for (int32_t i = 0; list && i < list->ItemCount(); ++i)
        if (list->Item(i) == item)
            return i;
    return -1;
}

// Every operator (not a comparison) and every call, predicate or row value
// in the expression is tested for sides of different tables. What each
// node's sides hold is summed up children before parents, so a long chain
// costs linear time and no stack, and no node keeps a set of tables.
bool CombinesIn(const TVODExprToken* root, const TVODExprToken* fromList) {
    // Columns of two different FROM tables need two tables: a query of one
    // table is answered without a walk.
    if (!root || !fromList || fromList->ItemCount() < 2)
        return false;
    // Only an operator that is no comparison, or a call, predicate or row
    // value, can combine its sides: an expression without one (a join
    // condition "A.x = B.y") is answered without the walk.
    const TVODExprToken* combining = FindExprToken(
        root,
        [](const TVODExprToken& t) {
            return (IsOperandKind(t) && !IsComparisonToken(t) && t.Left() && t.Right()) ||
                   IsItemKind(t);
        },
        [](const TVODExprToken& t) { return IsOperandKind(t) || IsItemKind(t); });
    if (!combining)
        return false;
    struct TFrame {
        const TVODExprToken* Node;
        int32_t Children;  // searched below it: Left and Right, or the items
        int32_t Next;
    };
    auto childrenOf = [](const TVODExprToken& node) -> int32_t {
        if (IsOperandKind(node))
            return 2;
        return IsItemKind(node) ? node.ItemCount() : 0;
    };
    auto childAt = [](const TVODExprToken& node, int32_t i) -> const TVODExprToken* {
        if (IsOperandKind(node))
            return i == 0 ? node.Left() : node.Right();
        return node.Item(i);
    };
    std::vector<TFrame> pending;
    // One entry per finished node (a missing child counts as holding none),
    // taken by its parent.
    std::vector<TVODFromTablesSeen> seen;
    pending.push_back({root, childrenOf(*root), 0});
    while (!pending.empty()) {
        TFrame& frame = pending.back();
        if (frame.Next < frame.Children) {
            const TVODExprToken* child = childAt(*frame.Node, frame.Next++);
            if (child)
                pending.push_back({child, childrenOf(*child), 0});
            else
                seen.emplace_back();
            continue;
        }
        const TVODExprToken& node = *frame.Node;
        const int32_t children = frame.Children;
        pending.pop_back();
        TVODFromTablesSeen tables;
        if (node.Kind == etkColumnRef) {
            if (node.Reference && IndexInList(fromList, node.Reference) >= 0)
                tables.One = node.Reference;
        } else if (IsOperandKind(node)) {
            const TVODFromTablesSeen right = seen.back();
            seen.pop_back();
            const TVODFromTablesSeen left = seen.back();
            seen.pop_back();
            if (!IsComparisonToken(node) && node.Left() && node.Right() && left.Combines(right))
                return true;
            tables = left;
            tables.Add(right);
        } else if (IsItemKind(node) && children > 0) {
            const size_t first = seen.size() - static_cast<size_t>(children);
            TVODFromTablesSeen rest;
            for (size_t i = first + 1; i < seen.size(); ++i)
                rest.Add(seen[i]);
            if (seen[first].Combines(rest))
                return true;
            tables = seen[first];
            tables.Add(rest);
            seen.resize(first);
        }
        seen.push_back(tables);
    }
    return false;
}

// Whether a column of table stands in side, through operators, function
// calls, predicates and row values. The walk stops at the first such
// column: the joins of a many-table query are asked this of each table.
bool SideReferencesTable(const TVODExprToken* side, const TVODExprToken* table) {
    if (!table)
        return false;
    return FindExprToken(
               side,
               [table](const TVODExprToken& t) {
                   return t.Kind == etkColumnRef && t.Reference == table;
               },
               [](const TVODExprToken& t) { return IsOperandKind(t) || IsItemKind(t); }) != nullptr;
}

bool HasOption(const TVODExprToken& query, uint8_t code) {
    for (int32_t i = eqiOptions; i < query.ItemCount(); ++i)
        if (const TVODExprToken* option = query.Item(i); option && option->Code == code)
            return true;
    return false;
}

}  // namespace

bool TVODExprToken::CombinesTableColumns() const {
    const TVODExprToken* query = FindEnclosingQuery();
    return query && CombinesIn(this, FromList(*query));
}

bool TVODExprToken::ContainsInputParameter() const {
    // A loop rather than recursion: operator chains may hold thousands of
    // operands.
    std::vector<const TVODExprToken*> pending{this};
    auto push = [&pending](const TVODExprToken* token) {
        if (token)
            pending.push_back(token);
    };
    while (!pending.empty()) {
        const TVODExprToken& token = *pending.back();
        pending.pop_back();
        if (token.Kind == etkDynamicParam) {
            if (token.Reference &&
                (token.Reference->Code == eprmIn || token.Reference->Code == eprmInOut))
                return true;
        } else if (IsOperandKind(token)) {
            push(token.left_.get());
            push(token.right_.get());
        } else if (IsItemKind(token)) {
            for (int32_t i = 0; i < token.count_; ++i)
                push(token.slots_[i]);
        } else if (token.Kind == etkQuery) {
            // The query's conditions: those pushed to its FROM tables (and
            // the queries of derived tables), WHERE and HAVING.
            if (const TVODExprToken* from = FromList(token))
                for (int32_t i = 0; i < from->ItemCount(); ++i) {
                    const TVODExprToken* table = from->Item(i);
                    if (!table)
                        continue;
                    push(table->Item(etiQuery));
                    if (const TVODExprToken* conditions = table->Item(etiConditions))
                        for (int32_t c = 0; c < conditions->ItemCount(); ++c)
                            push(conditions->Item(c));
                }
            if (const TVODExprToken* where = token.Item(eqiWhere))
                push(where->Item(0));
            push(token.Item(eqiHaving));
        }
    }
    return false;
}

bool TVODExprToken::ContainsOuterColumnReference() const {
    std::vector<const TVODExprToken*> pending{this};
    while (!pending.empty()) {
        const TVODExprToken& token = *pending.back();
        pending.pop_back();
        if (token.Kind == etkColumnRef) {
            const TVODExprToken* query = token.FindEnclosingQuery();
            const TVODExprToken* from = query ? FromList(*query) : nullptr;
            if (token.Reference != (from ? from->Item(0) : nullptr))
                return true;
        } else if (IsOperandKind(token)) {
            if (token.left_)
                pending.push_back(token.left_.get());
            if (token.right_)
                pending.push_back(token.right_.get());
        } else if (IsItemKind(token)) {
            for (int32_t i = 0; i < token.count_; ++i)
                if (TVODExprToken* item = token.slots_[i])
                    pending.push_back(item);
        }
    }
    return false;
}

bool TVODExprToken::HasSeveralFromTables() const {
    const TVODExprToken* from = FromList(*this);
    return from && from->ItemCount() > 1;
}

bool TVODExprToken::HasNoJoinOptimize() const {
    return HasOption(*this, eclNoJoinOptimize);
}

bool TVODExprToken::HasJoinOptimizeCosts() const {
    return HasOption(*this, eclJoinOptimizeCosts);
}

bool HasWhereConditions(const TVODExprToken& query) {
    if (query.Item(eqiWhere))
        return true;
    if (const TVODExprToken* from = FromList(query))
        for (int32_t i = 0; i < from->ItemCount(); ++i) {
            const TVODExprToken* conditions =
                from->Item(i) ? from->Item(i)->Item(etiConditions) : nullptr;
            if (conditions && conditions->ItemCount() > 0)
                return true;
        }
    return false;
}

TVODExprToken* FindJoinedFromItem(const TVODExprToken& query, uint8_t joinCode,
                                  const TVODExprToken* table) {
    const TVODExprToken* from = FromList(query);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        TVODExprToken* item = from->Item(i);
        const TVODExprToken* joins = item ? JoinList(*item) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j) {
            const TVODExprToken* join = joins->Item(j);
            if (join && join->Code == joinCode && join->SecondReference == table)
                return item;
        }
    }
    return nullptr;
}

void NumberFromItems(TVODExprToken& query, bool withJoins) {
    TVODExprToken* from = FromList(query);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        TVODExprToken* item = from->Item(i);
        if (!item)
            continue;
        item->ObjectID = i;
        TVODExprToken* joins = withJoins ? JoinList(*item) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j)
            if (joins->Item(j))
                joins->Item(j)->ObjectID = j;
    }
}

bool ReferencesTable(const TVODExprToken* expr, const TVODExprToken* table) {
    // Walks AND, OR and NOT without recursion: a join condition may chain
    // 100,000 of them.
    return FindExprToken(
               expr,
               [table](const TVODExprToken& t) {
                   if (IsComparisonToken(t))
                       return SideReferencesTable(t.Left(), table) ||
                              SideReferencesTable(t.Right(), table);
                   return IsItemKind(t) && SideReferencesTable(&t, table);
               },
               [](const TVODExprToken& t) {
                   return (t.Kind == etkBinaryOp && (t.Code == eopAnd || t.Code == eopOr)) ||
                          (t.Kind == etkUnaryOp && t.Code == eopNot);
               }) != nullptr;
}

bool AnyItemReferencesTable(const TVODExprToken& node, const TVODExprToken* table) {
    for (int32_t i = 0; i < node.ItemCount(); ++i)
        if (ReferencesTable(node.Item(i), table))
            return true;
    return false;
}

int32_t FindJoinInsertPosition(const TVODExprToken& table, const TVODExprToken& join) {
    const TVODExprToken* joins = JoinList(table);
    int32_t outer = -1;
    for (int32_t i = joins ? joins->ItemCount() - 1 : -1; i >= 0; --i) {
        const TVODExprToken* existing = joins->Item(i);
        if (!existing)
            continue;
        if (AnyItemReferencesTable(join, existing->SecondReference))
            return i + 1;
        if (outer < 0 &&
            (existing->Code == eclLeftOuterJoin || existing->Code == eclRightOuterJoin))
            outer = i;
    }
    return join.Code == eclInnerJoin && outer >= 0 ? outer : 0;
}

bool IsTableJoinedElsewhere(const TVODExprToken& query, const TVODExprToken* exceptJoin,
                            const TVODExprToken* table) {
    const TVODExprToken* from = FromList(query);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        const TVODExprToken* joins = from->Item(i) ? JoinList(*from->Item(i)) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j) {
            const TVODExprToken* join = joins->Item(j);
            if (join && join != exceptJoin && join->SecondReference == table)
                return true;
        }
    }
    return false;
}

bool IsInnerJoinedTable(const TVODExprToken& query, const TVODExprToken* table) {
    return FindJoinedFromItem(query, eclInnerJoin, table) != nullptr;
}

bool IsJoinedThroughInnerJoins(const TVODExprToken& query, uint8_t joinCode,
                               const TVODExprToken* table) {
    const TVODExprToken* from = FromList(query);
    // Each step moves to another FROM item; a cycle cannot outlast them.
    for (int32_t steps = from ? from->ItemCount() : 0; table && steps >= 0; --steps) {
        if (FindJoinedFromItem(query, joinCode, table))
            return true;
        table = FindJoinedFromItem(query, eclInnerJoin, table);
    }
    return false;
}

void MoveFromItem(TVODExprToken& query, TVODExprToken* before, TVODExprToken* item, bool shift) {
    TVODExprToken* from = FromList(query);
    const int32_t to = IndexInList(from, before);
    const int32_t at = IndexInList(from, item);
    if (to < 0 || at < 0 || to == at)
        return;
    if (shift) {
        PVODExprToken moved = from->DeleteItem(at);
        from->InsertItem(IndexInList(from, before), std::move(moved));
    } else {
        PVODExprToken first = from->TakeItem(to);
        PVODExprToken second = from->TakeItem(at);
        from->SetItem(to, std::move(second));
        from->SetItem(at, std::move(first));
    }
    NumberFromItems(query, false);
}

bool ReverseJoin(TVODExprToken& query, uint8_t joinCode, TVODExprToken* table, bool keepPosition) {
    TVODExprToken* t3 = FindJoinedFromItem(query, joinCode, table);
    if (!t3)
        t3 = FindJoinedFromItem(query, eclCommaJoin, table);
    if (!t3)
        return false;
    ReverseJoin(query, joinCode, t3, false);

    TVODExprToken* t3Joins = JoinList(*t3);
    const bool severalJoins = t3Joins->ItemCount() > 1;
    int32_t index = -1;
    for (int32_t i = 0; i < t3Joins->ItemCount(); ++i)
        if (t3Joins->Item(i) && t3Joins->Item(i)->SecondReference == table)
            index = i;
    if (index < 0)
        return false;
    PVODExprToken join = t3Joins->DeleteItem(index);
    if (join->Code == eclRightOuterJoin)
        join->Code = eclLeftOuterJoin;
    join->SecondReference = t3;
    for (int32_t i = 0; i < join->ItemCount(); ++i)
        if (join->Item(i))
            join->Item(i)->MirrorComparisons();

    TVODExprToken* tableJoins = JoinList(*table);
    const int32_t position = keepPosition ? join->ObjectID : FindJoinInsertPosition(*table, *join);
    tableJoins->InsertItem(position, std::move(join));

    MoveFromItem(query, t3, table, severalJoins);
    if (severalJoins)
        for (int32_t i = 0; i < tableJoins->ItemCount(); ++i) {
            TVODExprToken* joined =
                tableJoins->Item(i) ? tableJoins->Item(i)->SecondReference : nullptr;
            if (joined && joined != t3)
                MoveFromItem(query, t3, joined, true);
        }
    return true;
}

namespace {

// Whether a column that the conditions of a join refer to, read as
// ReferencesTable reads them (through AND, OR, NOT and comparisons),
// belongs to a table for which misplaced answers true. The columns are
// looked at where they stand, without a set of their tables: a join of a
// many-table query is checked once per reordering.
template <class Misplaced>
bool AnyJoinTable(const TVODExprToken& join, Misplaced misplaced) {
    auto anyColumn = [&misplaced](const TVODExprToken* expr) {
        return FindExprToken(
                   expr,
                   [&misplaced](const TVODExprToken& t) {
                       return t.Kind == etkColumnRef && t.Reference && misplaced(t.Reference);
                   },
                   [](const TVODExprToken& t) { return IsOperandKind(t) || IsItemKind(t); }) !=
               nullptr;
    };
    // The conditions still to look at: a join's few stay on the stack, a
    // long AND chain's spill onto the heap.
    constexpr size_t kInPlace = 16;
    const TVODExprToken* inPlace[kInPlace];
    size_t inPlaceCount = 0;
    std::vector<const TVODExprToken*> spilled;
    auto push = [&](const TVODExprToken* expr) {
        if (inPlaceCount < kInPlace)
            inPlace[inPlaceCount++] = expr;
        else
            spilled.push_back(expr);
    };
    for (int32_t i = 0; i < join.ItemCount(); ++i)
        if (join.Item(i))
            push(join.Item(i));
    while (inPlaceCount > 0 || !spilled.empty()) {
        const TVODExprToken* expr;
        if (!spilled.empty()) {
            expr = spilled.back();
            spilled.pop_back();
        } else {
            expr = inPlace[--inPlaceCount];
        }
        if ((expr->Kind == etkBinaryOp && (expr->Code == eopAnd || expr->Code == eopOr)) ||
            (expr->Kind == etkUnaryOp && expr->Code == eopNot)) {
            for (const TVODExprToken* operand : {expr->Left(), expr->Right()})
                if (operand)
                    push(operand);
        } else if (IsComparisonToken(*expr)) {
            if (anyColumn(expr->Left()) || anyColumn(expr->Right()))
                return true;
        } else if (IsItemKind(*expr)) {
            if (anyColumn(expr))
                return true;
        }
    }
    return false;
}

// The FROM tables with their positions, sorted by address so that a
// table's position is found by a binary search: a chain of a thousand
// joins still checks in n log n, and a short list costs one small array.
// Not a hash map: its growth policy lives in the run-time library, whose
// code, symbol binding and tables a process's first many-table query would
// page in for a list of a few tables.
using TFromPositions = std::vector<std::pair<const TVODExprToken*, int32_t>>;

TFromPositions FromPositions(const TVODExprToken* from) {
    TFromPositions positions;
    positions.reserve(from ? static_cast<size_t>(from->ItemCount()) : 0);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i)
        if (from->Item(i))
            positions.emplace_back(from->Item(i), i);
    std::sort(positions.begin(), positions.end(), [](const auto& a, const auto& b) {
        return std::less<const TVODExprToken*>()(a.first, b.first);
    });
    return positions;
}

// The position of table in the FROM list, -1 when it is none of its tables.
int32_t FromPositionOf(const TFromPositions& positions, const TVODExprToken* table) {
    const auto found = std::lower_bound(
        positions.begin(), positions.end(), table,
        [](const std::pair<const TVODExprToken*, int32_t>& entry, const TVODExprToken* key) {
            return std::less<const TVODExprToken*>()(entry.first, key);
        });
    return found != positions.end() && found->first == table ? found->second : -1;
}

// Whether no condition of the join names a table listed two or more places
// after fromItem, at (other than the joined table itself).
bool JoinFitsAt(const TFromPositions& positions, int32_t at, const TVODExprToken& join) {
    return !AnyJoinTable(join, [&](const TVODExprToken* table) {
        if (table == join.SecondReference)
            return false;
        return FromPositionOf(positions, table) >= at + 2;
    });
}

}  // namespace

bool JoinFitsFromOrder(const TVODExprToken& query, const TVODExprToken& fromItem,
                       const TVODExprToken& join) {
    const TVODExprToken* from = FromList(query);
    const int32_t at = IndexInList(from, &fromItem);
    return at < 0 || JoinFitsAt(FromPositions(from), at, join);
}

// One pass over the joins, each checked against the positions of the FROM
// tables, so that a chain of a thousand joins takes a thousand checks.
bool JoinsFitFromOrder(const TVODExprToken& query) {
    const TVODExprToken* from = FromList(query);
    const auto positions = FromPositions(from);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        const TVODExprToken* item = from->Item(i);
        const TVODExprToken* joins = item ? JoinList(*item) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j)
            if (joins->Item(j) && !JoinFitsAt(positions, i, *joins->Item(j)))
                return false;
    }
    return true;
}
