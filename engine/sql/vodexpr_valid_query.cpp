// The rules of query expressions: FROM tables and joins, the select list
// with wildcard expansion and column names, INTO, WHERE, GROUP BY, HAVING,
// set operations, ORDER BY and RANGE. Besides checking, validation
// reshapes the query for the executor: joins are reordered and turned
// around, GROUP BY and ORDER BY items and aggregates become references to
// select columns (hidden columns are added where needed), and the
// parameters made for "?" are put in text order.

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_valid.h"
#include "engine/sql/vodexpr_valid_util.h"
#include "platform/rtl/textcase.h"

using namespace vodvalid;

namespace {

// The code ValidateQuery gives a plain query standing inside another one. StandaloneQueryOf and
// AddInOrderBy test the query code afterwards, so it has to be set before they run.
constexpr uint8_t kSubQuery = 142;
// Applies to GROUP BY and ORDER BY separately: 256 items pass, 257 are refused.
constexpr int32_t kMaxGroupOrderItems = 256;
// Used by CompleteSelectItem for character and byte columns: an unknown length of 0 becomes 60,
// and a length above 1024 turns the column into a BLOB or CLOB.
constexpr int32_t kDefaultResultLength = 60;
constexpr int32_t kMaxResultLength = 1024;

// Gives null for a code without a prefix. BaseColumnName builds a string from the result
// unchecked, so each code that IsAggregateFunctionCode accepts needs a case here.
const char* AggregatePrefix(uint8_t code) {
    switch (code) {
        case efnAvg:
            return "AVG of";
        case efnCount:
            return "COUNT of";
        case efnList:
            return "LIST of";
        case efnMax:
            return "MAX of";
        case efnMin:
            return "MIN of";
        case efnRunSum:
            return "RUNSUM of";
        case efnStdDev:
            return "STDDEV of";
        case efnSum:
            return "SUM of";
        case efnSumOfSquares:
            return "SUM SQUARES of";
        default:
            return nullptr;
    }
}

bool IsAggregateCall(const TVODExprToken& token) {
    return token.Kind == etkFunction && IsAggregateFunctionCode(token.Code);
}

// Makes the name of a column without an alias. SUM(Price) gives "SUM of Price", COUNT(*) gives
// "COUNT of ALL", SUM(a + b) gives "SUM of Expression", and a + b gives "Expression". Equal names
// are told apart later by the numbers CompleteSelectItem adds.
std::string BaseColumnName(const TVODExprToken* expr) {
    if (!expr)
        return "Expression";
    if (IsAggregateCall(*expr)) {
        const TVODExprToken* arg = expr->Item(0);
        std::string name = "Expression";
        if (arg && arg->Kind == etkColumnRef)
            name = arg->Name == "*" ? "ALL" : arg->Name;
        return std::string(AggregatePrefix(expr->Code)) + " " + name;
    }
    if (expr->Kind == etkColumnRef)
        return expr->Name;
    return "Expression";
}

// The query that takes the parameters of "?" standing in query.
TVODExprToken* StandaloneQueryOf(TVODExprToken& query) {
    // Parameters are collected in one list at the outermost query. A query is its own top only
    // when its code is 0, no set operator joins it to an earlier query and it is not a derived
    // table; otherwise the enclosing standalone query is asked, which may give null.
    const TVODExprToken* marker = query.Item(eqiSetOperation);
    const bool derived =
        query.Parent && query.Parent->Kind == etkTableRef && query.Parent->Code == eclDerivedTable;
    if (query.Code == 0 && (!marker || marker->Code == eclList) && !derived)
        return &query;
    return query.FindEnclosingStandaloneQuery();
}

// Accepts a null query and one without a parameter list; both count as 0.
int32_t ParamCount(TVODExprToken* top) {
    const TVODExprToken* list = top ? top->Item(eqiTypes) : nullptr;
    return list ? list->ItemCount() : 0;
}

// Moves the items [first, middle) of list behind [middle, last).
void RotateItems(TVODExprToken* list, int32_t first, int32_t middle, int32_t last) {
    // Empty ranges and a range past the end leave the list as it is.
    if (!list || first >= middle || middle >= last || last > list->ItemCount())
        return;
    // Each round takes the item at first out and puts it back at last - 1, the end of the range
    // now that the list is one shorter. With a b c d e and 0, 2, 5 the list becomes b c d e a,
    // then c d e a b, so both parts keep their inner order.
    for (int32_t moved = 0; moved < middle - first; ++moved) {
        PVODExprToken item = list->DeleteItem(first);
        list->InsertItem(last - 1, std::move(item));
    }
}

// Two data types are equal only if all five properties agree, so casts to different lengths or
// collations are different expressions for SameExpression.
bool SameDataType(const TVODExprToken& a, const TVODExprToken& b) {
    return a.DataType == b.DataType && a.SubType == b.SubType && a.Length == b.Length &&
           a.Scale == b.Scale && a.Collation == b.Collation;
}

// The tables that the joins of a FROM list join, sorted, each as often as
// a join names it.
class TJoinTargets {
public:
    // Takes a snapshot of the joins as they are now. It does not follow later changes, so it has
    // to be built again after a join has been reversed.
    explicit TJoinTargets(const TVODExprToken& from) {
        for (int32_t i = 0; i < from.ItemCount(); ++i) {
            const TVODExprToken* joins = from.Item(i) ? from.Item(i)->Item(etiJoins) : nullptr;
            for (int32_t j = 0; joins && j < joins->ItemCount(); ++j)
                if (const TVODExprToken* join = joins->Item(j))
                    targets_.push_back(join->SecondReference);
        }
        // std::less orders any two pointers, which the plain operator does not promise for
        // unrelated objects. TargetedTwice must search with the same order.
        std::sort(targets_.begin(), targets_.end(), std::less<const TVODExprToken*>());
    }
    // Whether two or more joins name table: a join that names it is joined
    // elsewhere too.
    bool TargetedTwice(const TVODExprToken* table) const {
        // Equal pointers lie next to each other after sorting, so the length of the range found is
        // the number of joins naming the table.
        const auto [first, last] = std::equal_range(targets_.begin(), targets_.end(), table,
                                                    std::less<const TVODExprToken*>());
        return last - first >= 2;
    }

private:
    // Points to tokens owned by the query and uses them only for comparison; nothing is read
    // through these pointers.
    std::vector<const TVODExprToken*> targets_;
};

}  // namespace

// Runs the clauses in an order of dependency, not of text: FROM first, because columns resolve
// against its tables, then the joins, the select list, and the clauses that bind to select
// columns. Later steps may append hidden columns to the select list, so its length is not fixed
// until the end.
void TVODExprValidater::ValidateQuery(TVODExprToken& query) {
    const TVODExprToken* marker = query.Item(eqiSetOperation);
    // Changing the code first makes StandaloneQueryOf look outward for a nested query, so its
    // parameters go to the enclosing query's list.
    if (query.Code == 0 && (!marker || marker->Code == eclList) && query.FindEnclosingQuery())
        query.Code = kSubQuery;
    TVODExprToken* top = StandaloneQueryOf(query);
    // The list may already hold parameters from an enclosing query. Remembering the count keeps
    // the rotation below away from them.
    const int32_t paramStart = ParamCount(top);

    // The tables are validated before any condition, since a condition may refer to a table
    // further on. The three join passes build on each other, and numbering waits until they have
    // stopped moving joins.
    ValidateFromList(query);
    ValidateJoinConditions(query);
    CheckCorrelationNames(query);
    ReorderJoins(query);
    ReverseRightJoins(query);
    ResolveMultipleJoins(query);
    NumberFromItems(query, true);
    // Parameters from paramStart up to here were made by the FROM clause.
    const int32_t fromEnd = ParamCount(top);

    // Bit i of the result says that item i is a wildcard column of the same table as item i - 1.
    const uint64_t wildcardRuns = ValidateSelectList(query);
    if (TVODExprToken* list = query.Item(eqiSelectList)) {
        // A short list is searched for the names its earlier items took,
        // which costs less than hashing every name; a long one keeps them
        // in sets, so naming stays linear.
        constexpr int32_t kSearchedItems = 16;
        TSelectNames names;
        // Decided after wildcards are expanded, so the real number of columns counts. Null makes
        // CompleteSelectItem search the list instead.
        TSelectNames* kept = list->ItemCount() > kSearchedItems ? &names : nullptr;
        // The columns a wildcard takes from one table have names unique in
        // that table: an item of such a run cannot take the name of an
        // earlier one of its run that kept its column's name, and only the
        // items before those are searched for its name.
        int32_t runStart = 0;
        for (int32_t i = 0; i < list->ItemCount(); ++i) {
            // Only 64 items have a bit; those beyond start a run of their own and are compared
            // with all earlier items. For a wildcard over a table of two columns and one of a
            // single column, runStart is 0, 0 and 2.
            if (i >= 64 || !(wildcardRuns >> i & 1))
                runStart = i;
            TVODExprToken* item = list->Item(i);
            if (!item)
                continue;
            // Items must be completed from first to last, because each one avoids the names its
            // predecessors ended up with.
            CompleteSelectItem(query, *item, kept, runStart);
            // A renamed column is named with a number after its column's
            // name, and the items after it search it again.
            if (const TVODExprToken* expr = item->Item(0);
                !expr || item->Alias.size() != expr->Name.size())
                runStart = i + 1;
        }
    }
    // These two flags are set by CheckSelectListMix and steer HAVING and ORDER BY: aggregates
    // without plain columns mean a single result row.
    bool aggregating = false;
    bool plainColumns = false;
    CheckSelectListMix(query, aggregating, plainColumns);
    // A query of one column takes that column's type, so that it can be typed as a value where it
    // stands in an expression.
    if (const TVODExprToken* list = query.Item(eqiSelectList); list && list->ItemCount() == 1)
        SetType(query, list->Item(0)->DataType, list->Item(0)->SubType, list->Item(0)->Length,
                list->Item(0)->Scale, list->Item(0)->Collation);
    ValidateInto(query);
    // In the text the select list and INTO precede FROM, though FROM was validated first. If FROM
    // made f1 and f2 and the select list s1, the order f1 f2 s1 becomes s1 f1 f2. WHERE follows
    // FROM in the text, so this has to happen before it adds parameters.
    if (top)
        RotateItems(top->Item(eqiTypes), paramStart, fromEnd, ParamCount(top));

    ValidateWhere(query);
    // Runs once the conditions of both WHERE and the joins have been validated.
    DistributeJoinConditions(query);
    BindSetOrderBy(query);
    ValidateGroupBy(query);
    ValidateHaving(query, aggregating, plainColumns);
    ValidateSetOperation(query);
    // Any ORDER BY made here consists of unbound names, which the next call binds to the select
    // columns.
    AddInOrderBy(query, aggregating, plainColumns);
    ValidateOrderBy(query, aggregating, plainColumns);
    // The clauses above may have added hidden columns, so the mix of plain columns and aggregates
    // is judged again.
    CheckSelectListMix(query, aggregating, plainColumns);
    // The count is read anew in each round, so hidden columns appended while binding are visited
    // too. In AVG(x) + 1 the AVG moves to a hidden column, and that column is expanded when the
    // loop reaches it.
    if (TVODExprToken* list = query.Item(eqiSelectList))
        for (int32_t i = 0; i < list->ItemCount(); ++i) {
            TVODExprToken* expr = list->Item(i) ? list->Item(i)->Item(0) : nullptr;
            if (expr && expr->Kind != etkColumnRef && expr->ContainsAggregate())
                BindAggregates(query, *expr, false, true, true);
        }
    ValidateRange(query);
}

// ---- FROM and joins -------------------------------------------------------------------------

void TVODExprValidater::ValidateFromList(TVODExprToken& query) {
    // A query without FROM is accepted; its column references are refused later. A FROM list that
    // is present but empty is an error.
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from)
        return;
    if (from->ItemCount() == 0)
        RaiseExpected(query, "table name");
    for (int32_t i = 0; i < from->ItemCount(); ++i) {
        TVODExprToken* table = from->Item(i);
        if (!table)
            continue;
        // The table's position in the FROM list. ValidateQuery has the tables numbered again after
        // the join passes.
        table->ObjectID = i;
        // A derived table's own query is validated before the table is opened and resolved.
        if (table->Code == eclDerivedTable)
            ValidateToken(table->Item(etiQuery));
        OpenReference(*table);
        ResolveObjectName(*table, etkTableRef);
        Expression->AddTableDependency(*table);
    }
}

void TVODExprValidater::ValidateJoinConditions(TVODExprToken& query) {
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from)
        return;
    // Marks all that is validated in this method as part of a condition, for as long as the guard
    // lives.
    TValueGuard<bool> context(ConditionContext, true);
    for (int32_t i = 0; i < from->ItemCount(); ++i) {
        TVODExprToken* joins = from->Item(i) ? from->Item(i)->Item(etiJoins) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j) {
            TVODExprToken* join = joins->Item(j);
            // Comma joins and joins without a condition have nothing to validate and keep their
            // ObjectID.
            if (!join || join->Code == eclCommaJoin || !join->Item(0))
                continue;
            join->ObjectID = j;
            ValidateToken(join->Item(0));
            CheckType(*join->Item(0), TVODTypeSet({kDataTypeBoolean}, {0}));
            // The condition is taken out, rewritten and put back, so the root of the condition may
            // be another token afterwards. Pointers to the old one must not be kept across this
            // step.
            join->SetItem(0, TVODExprToken::PushDownNot(join->TakeItem(0), false));
        }
    }
}

void TVODExprValidater::CheckCorrelationNames(TVODExprToken& query) {
    const TVODExprToken* from = query.Item(eqiFrom);
    for (int32_t i = 0; from && i < from->ItemCount(); ++i) {
        const TVODExprToken* table = from->Item(i);
        if (!table)
            continue;
        // An alias hides the table's name. T listed twice without aliases clashes, T a and T b do
        // not, and T a clashes with another table named a.
        const std::string& name = table->Alias.empty() ? table->Name : table->Alias;
        for (int32_t k = 0; k < i; ++k) {
            const TVODExprToken* earlier = from->Item(k);
            if (earlier &&
                TextEqualCI(earlier->Alias.empty() ? earlier->Name : earlier->Alias, name))
                RaiseInvalidExpression(*table, "duplicate table or table correlation name found");
        }
        // Only an alias has to be an identifier; a table name used in its place is not tested
        // here.
        if (!table->Alias.empty() && !IsIdentifier(table->Alias))
            RaiseInvalidExpression(*table, "invalid correlation name");
    }
}

// Hangs each join on the last table before the joined one that its condition mentions. With tables
// a, b, c and a join from a to c on b.x = c.x, the search from the end finds b, and the join moves
// from a to b.
void TVODExprValidater::ReorderJoins(TVODExprToken& query) {
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from)
        return;
    // A joined table that is not in this list gives -1. No table lies before that position, so no
    // owner is found and the join stays where it is.
    auto indexOf = [from](const TVODExprToken* table) {
        for (int32_t i = 0; i < from->ItemCount(); ++i)
            if (from->Item(i) == table)
                return i;
        return -1;
    };
    for (int32_t t = from->ItemCount() - 1; t >= 0; --t) {
        TVODExprToken* table = from->Item(t);
        TVODExprToken* joins = table ? table->Item(etiJoins) : nullptr;
        // Going backwards means that removing join j leaves the indexes of those before it as they
        // are.
        for (int32_t j = joins ? joins->ItemCount() - 1 : -1; j >= 0; --j) {
            TVODExprToken* join = joins->Item(j);
            if (!join || join->Code == eclCommaJoin)
                continue;
            const int32_t joined = indexOf(join->SecondReference);
            TVODExprToken* owner = nullptr;
            for (int32_t a = from->ItemCount() - 1; a >= 0 && !owner; --a)
                if (a < joined && AnyItemReferencesTable(*join, from->Item(a)))
                    owner = from->Item(a);
            // A condition that mentions no earlier table, or an owner without a join list, leaves
            // the join in place.
            if (!owner || !owner->Item(etiJoins))
                continue;
            PVODExprToken moved = joins->DeleteItem(j);
            TVODExprToken* ownerJoins = owner->Item(etiJoins);
            // The position is looked for after the join has been taken out, as owner and old
            // holder may be the same table. The limit on the next step keeps the insertion inside
            // the list.
            const int32_t position = FindJoinInsertPosition(*owner, *moved);
            ownerJoins->InsertItem(std::min(position, ownerJoins->ItemCount()), std::move(moved));
        }
    }
}

// Turns right outer joins around one at a time through ReverseJoin. A reversal changes the join
// lists being walked, so the walk starts over after each one that succeeds and ends with a pass
// that reverses nothing.
void TVODExprValidater::ReverseRightJoins(TVODExprToken& query) {
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from)
        return;
    bool restart = true;
    // The order is checked at the first join and again after each reversal:
    // nothing else changes it.
    bool checked = false;
    while (restart) {
        restart = false;
        for (int32_t t = 0; t < from->ItemCount() && !restart; ++t) {
            TVODExprToken* joins = from->Item(t) ? from->Item(t)->Item(etiJoins) : nullptr;
            for (int32_t j = joins ? joins->ItemCount() - 1 : -1; j >= 0 && !restart; --j) {
                TVODExprToken* join = joins->Item(j);
                if (!join || join->Code == eclCommaJoin)
                    continue;
                if (join->Code == eclRightOuterJoin)
                    restart = ReverseJoin(query, eclRightOuterJoin, join->SecondReference, false);
                // Comma joins are skipped before this point, so a query with no other joins does
                // not have its order checked.
                const bool check = restart || !checked;
                checked = true;
                // Reports a condition that uses a table standing too late in the FROM order. The
                // error is placed on the join's condition, or on the join itself if it has none.
                if (check && !JoinsFitFromOrder(query))
                    RaiseInvalidExpression(
                        join->Item(0) ? *join->Item(0) : *join,
                        "this expression refers to a table or column that is not in scope yet");
            }
        }
    }
}

// A table may be reached by one join only. If a and b both join c, one of the joins is reversed so
// that c becomes the joining side; a table still named twice at the end is an error.
void TVODExprValidater::ResolveMultipleJoins(TVODExprToken& query) {
    TVODExprToken* from = query.Item(eqiFrom);
    if (!from)
        return;
    // A query that joins nothing (a query of one table) has no table joined
    // twice.
    bool joined = false;
    for (int32_t t = 0; t < from->ItemCount() && !joined; ++t) {
        const TVODExprToken* joins = from->Item(t) ? from->Item(t)->Item(etiJoins) : nullptr;
        joined = joins && joins->ItemCount() > 0;
    }
    if (!joined)
        return;
    // A table is the target of joins elsewhere when two joins name it: the
    // targets are counted once per shape of the joins, not each join's
    // target searched for among all the joins.
    TJoinTargets targets(*from);
    // Each reversal changes one join; the bound keeps a cycle from running on.
    int32_t budget = (from->ItemCount() + 1) * (from->ItemCount() + 1);
    // Three tables allow (3 + 1) * (3 + 1) = 16 rounds. When they are used up the loop simply
    // ends, and the check after it reports what could not be resolved.
    bool restart = true;
    while (restart && budget-- > 0) {
        restart = false;
        for (int32_t t = 0; t < from->ItemCount() && !restart; ++t) {
            TVODExprToken* joins = from->Item(t) ? from->Item(t)->Item(etiJoins) : nullptr;
            for (int32_t j = 0; joins && j < joins->ItemCount() && !restart; ++j) {
                TVODExprToken* join = joins->Item(j);
                if (join && targets.TargetedTwice(join->SecondReference)) {
                    // Both loops stop as soon as a reversal succeeds, since join and joins may no
                    // longer fit the changed lists.
                    restart = ReverseJoin(query, eclInnerJoin, join->SecondReference, false);
                    // A reversal that answers False may still have turned
                    // joins further on around.
                    targets = TJoinTargets(*from);
                }
            }
        }
    }
    // Reads the snapshot taken after the last attempted reversal, so it sees the final joins.
    for (int32_t t = 0; t < from->ItemCount(); ++t) {
        TVODExprToken* joins = from->Item(t) ? from->Item(t)->Item(etiJoins) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j) {
            TVODExprToken* join = joins->Item(j);
            if (join && join->SecondReference && targets.TargetedTwice(join->SecondReference))
                RaiseInvalidExpression(*join->SecondReference,
                                       "this table is the target of multiple join conditions");
        }
    }
}

// ---- select list -----------------------------------------------------------------------------

uint64_t TVODExprValidater::ValidateSelectList(TVODExprToken& query) {
    // Validates the select expressions and replaces wildcards by their columns. Names and types of
    // the items are left to CompleteSelectItem, because the list has to be complete before names
    // can be made unique.
    uint64_t runs = 0;
    TVODExprToken* list = query.Item(eqiSelectList);
    if (!list)
        return runs;
    if (list->ItemCount() == 0)
        RaiseExpected(query, "column expression");
    int32_t position = 0;
    // The list grows while it is walked, so the count is read each time and position moves by
    // hand.
    while (position < list->ItemCount()) {
        TVODExprToken* item = list->Item(position);
        TVODExprToken* expr = item ? item->Item(0) : nullptr;
        if (!expr) {
            ++position;
            continue;
        }
        item->ObjectID = position;
        ValidateToken(expr);
        // The expression is read again because validation may put another token in its place.
        expr = item->Item(0);
        if (expr->Kind == etkColumnRef && expr->Name == "*") {
            if (!query.Item(eqiFrom))
                RaiseInvalidExpression(*expr, "FROM clause required for any column references");
            const int32_t before = list->ItemCount();
            int32_t at = position;
            // The expansion moves at behind the last column it made. The walk goes on from there,
            // so these columns do not pass through ValidateToken here and must come out of the
            // expansion ready for use.
            Expression->ExpandColumnsWildcard(&query, expr->Reference, item, at);
            // Two neighbours of one table among the items the wildcard
            // became are two of its columns. Later expansions insert after
            // them, so their indexes stay.
            TVODExprToken* const* items = list->ItemSlots();
            const TVODExprToken* previousTable = nullptr;
            // previousTable starts as null, so the first column has no bit. A wildcard at position
            // 1 that becomes a1, a2, b1 sets bit 2 only. Items from index 64 on get none, which
            // costs time later but changes no name.
            for (int32_t i = position; i < at && i < 64; ++i) {
                const TVODExprToken* column = items[i] ? items[i]->Item(0) : nullptr;
                const TVODExprToken* table =
                    column && column->Kind == etkColumnRef ? column->Reference : nullptr;
                if (table && table == previousTable)
                    runs |= uint64_t{1} << i;
                previousTable = table;
            }
            // A hook that expands nothing must not leave the walk in place.
            position = list->ItemCount() == before && at == position ? position + 1 : at;
            continue;
        }
        ++position;
    }
    return runs;
}

namespace {
// Names that differ only in case or trailing blanks share a key: "Total " and "TOTAL" are one
// name. The key should treat names as TextEqualCI does, or short and long lists would name their
// columns differently.
std::string NameKey(std::string_view name) {
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return AnsiUpperCase(name);
}
}  // namespace

// Gives a select item its unique name, its result type and its position. With names set, taken
// names are looked up there; otherwise the list is searched, its first searchedItems entries if
// that is not negative. The item must already be in the list, as searching stops at it.
void TVODExprValidater::CompleteSelectItem(TVODExprToken& query, TVODExprToken& item,
                                           TSelectNames* names, int32_t searchedItems) {
    TVODExprToken* list = query.Item(eqiSelectList);
    TVODExprToken* expr = item.Item(0);
    if (!expr)
        return;
    // The item is named in place: its own name is never among those an
    // earlier item took, and a column is named by a copy into the item's
    // buffer rather than through a temporary.
    if (item.Alias.empty()) {
        if (expr->Kind == etkColumnRef)
            item.Alias = expr->Name;
        else
            item.Alias = BaseColumnName(expr);
    }
    // A reference to the alias itself, so the numbering below renames the item directly.
    std::string& name = item.Alias;
    // Tests a candidate against the reserved __RowID and the names of earlier items. Candidates
    // with a number added are tested against all earlier items, as they are outside what a run of
    // wildcard columns guarantees.
    auto taken = [&](const std::string& candidate) {
        if (TextEqualCI(candidate, "__RowID"))
            return true;
        if (names)
            return names->Taken.count(NameKey(candidate)) != 0;
        for (int32_t i = 0; list && i < list->ItemCount() && list->Item(i) != &item; ++i)
            if (list->Item(i) && TextEqualCI(list->Item(i)->Alias, candidate))
                return true;
        return false;
    };
    // With the list's names at hand, the name is recorded as it is tested:
    // its key is formed and hashed once, not once for the test and again
    // for the record.
    bool named = false;
    bool isTaken = false;
    if (names && !TextEqualCI(name, "__RowID")) {
        // Insertion into the set fails if the key is there already, which answers the test and
        // records the name in one step.
        named = names->Taken.insert(NameKey(name)).second;
        isTaken = !named;
    } else if (searchedItems >= 0 && !TextEqualCI(name, "__RowID")) {
        // The shortened search: the skipped items are known to have other names.
        for (int32_t i = 0; list && i < searchedItems && list->Item(i) != &item && !isTaken; ++i)
            isTaken = list->Item(i) && TextEqualCI(list->Item(i)->Alias, name);
    } else {
        // Reached for the reserved name, which is always taken, and for callers that give no
        // search limit.
        isTaken = taken(name);
    }
    if (isTaken) {
        // Numbering resumes where the last item of the same base stopped,
        // so a list of many unnamed items is named in linear time.
        const std::string base = name;
        // Three unnamed expressions become Expression, Expression1 and Expression2. In a long list
        // the next number for this base is remembered, so the third item starts at 2; in a short
        // one counting starts at 1 each time and goes past what is taken. base is a copy because
        // name is overwritten.
        int32_t* next = names ? &names->NextNumber[NameKey(base)] : nullptr;
        int32_t counter = next && *next > 0 ? *next : 1;
        for (name = base + IntToText(counter); taken(name); name = base + IntToText(counter))
            ++counter;
        if (next)
            *next = counter + 1;
    }
    // Records a name changed by numbering. One recorded by the first test is already in the set.
    if (names && !named)
        names->Taken.insert(NameKey(name));
    // The test comes after numbering and so covers the final name, whether written in the query or
    // made here.
    if (!IsIdentifier(item.Alias))
        RaiseInvalidExpression(item, "invalid correlation name");
    if (expr->IsNullConstant())
        RaiseInvalidExpression(*expr,
                               "a constant NULL value is not allowed as a SELECT expression");
    SetType(item, expr->DataType, expr->SubType, expr->Length, expr->Scale, expr->Collation);
    // Length 0 becomes 60 and 1024 stays as it is. From 1025 on, text becomes a CLOB that keeps
    // its collation and bytes become a BLOB.
    if (item.DataType == kDataTypeChar || item.DataType == kDataTypeByte) {
        if (item.Length == 0)
            item.Length = kDefaultResultLength;
        else if (item.Length > kMaxResultLength)
            SetType(item, kDataTypeBlob,
                    item.DataType == kDataTypeChar ? kSubTypeCLOB : kSubTypeBLOB, 0, 0,
                    item.DataType == kDataTypeChar ? item.Collation : 0);
    }
    // DISTINCT has to compare rows. The test follows the length rule above, so a text column
    // turned into a CLOB is refused as well.
    if (list && list->Code == eclDistinct)
        CheckNotBlob(item);
    item.CopyPosition(*expr);
}

// Finds out whether the select list holds aggregates, plain columns or both. It is called twice
// per query, so both flags are reset at the start.
void TVODExprValidater::CheckSelectListMix(TVODExprToken& query, bool& aggregating,
                                           bool& plainColumns) {
    aggregating = false;
    plainColumns = false;
    TVODExprToken* lastPlain = nullptr;
    const TVODExprToken* list = query.Item(eqiSelectList);
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        TVODExprToken* expr = list->Item(i) ? list->Item(i)->Item(0) : nullptr;
        if (!expr)
            continue;
        // A column alone, as a wildcard's items all are, holds no aggregate.
        if (expr->Kind == etkColumnRef) {
            plainColumns = true;
            lastPlain = expr;
        } else if (expr->ContainsAggregate()) {
            aggregating = true;
        } else if (expr->ContainsColumnReference()) {
            plainColumns = true;
            lastPlain = expr;
        }
    }
    // Without plain columns neither rule below can be broken.
    if (!lastPlain)
        return;
    // The error is to point at a column, so the first column reference within the expression is
    // looked up.
    TVODExprToken* column = lastPlain->NextColumnReference(nullptr);
    const TVODExprToken& at = column ? *column : *lastPlain;
    if (!query.Item(eqiFrom))
        RaiseInvalidExpression(at, "FROM clause required for any column references");
    // Name next to SUM(Price) needs GROUP BY: the sum has one value for many rows, while Name may
    // differ between them.
    if (aggregating && !query.Item(eqiGroupBy))
        RaiseInvalidExpression(at, "GROUP BY clause required for any column references");
}

void TVODExprValidater::ValidateInto(TVODExprToken& query) {
    TVODExprToken* into = query.Item(eqiInto);
    if (!into)
        return;
    const std::vector<TVODExprToken*> items = RowMembers(query);
    // Equal counts also make the index into items valid for each target in the loop below.
    if (into->ItemCount() != static_cast<int32_t>(items.size()))
        RaiseInvalidExpression(
            into->Item(0) ? *into->Item(0) : query,
            "the number of SELECT column must match the number of INTO clause parameters");
    // Parameters validated under this guard are treated as output parameters, since INTO writes to
    // them.
    TValueGuard<uint8_t> direction(ParamDirection, eprmOut);
    for (int32_t i = 0; i < into->ItemCount(); ++i) {
        TVODExprToken* target = into->Item(i);
        if (!target)
            continue;
        ValidateToken(target);
        CheckKind(*target, {etkDynamicParam});
        // A "?" has no type of its own, so it takes that of the column in the same position.
        TypeDynamicParam(*target, *items[static_cast<size_t>(i)]);
    }
}

// ---- WHERE, GROUP BY, HAVING
// ---------------------------------------------------------------------

void TVODExprValidater::ValidateWhere(TVODExprToken& query) {
    TVODExprToken* where = query.Item(eqiWhere);
    if (!where)
        return;
    {
        // The guard ends with this inner scope, before the conditions are distributed. The
        // conditions are validated one by one, and each must be boolean.
        TValueGuard<bool> context(ConditionContext, true);
        for (int32_t i = 0; i < where->ItemCount(); ++i) {
            if (!where->Item(i))
                continue;
            ValidateToken(where->Item(i));
            CheckType(*where->Item(i), TVODTypeSet({kDataTypeBoolean}, {0}));
            where->SetItem(i, TVODExprToken::PushDownNot(where->TakeItem(i), false));
        }
    }
    // Distribution waits until all conditions are validated and have had their NOTs pushed down.
    DistributeWhereConditions(query);
}

void TVODExprValidater::ValidateGroupBy(TVODExprToken& query) {
    // Each GROUP BY expression becomes a reference to a select item: an existing one if name or
    // expression matches, otherwise a new hidden one.
    TVODExprToken* groupBy = query.Item(eqiGroupBy);
    if (!groupBy)
        return;
    if (groupBy->ItemCount() > kMaxGroupOrderItems)
        RaiseInvalidExpression(
            *groupBy->Item(0),
            ComposeMessage("the maximum number of GROUP BY columns (%s) exceeded",
                           {IntToText(kMaxGroupOrderItems)}));
    for (int32_t i = 0; i < groupBy->ItemCount(); ++i) {
        TVODExprToken* item = groupBy->Item(i);
        TVODExprToken* expr = item ? item->Item(0) : nullptr;
        if (!expr)
            continue;
        ResolveCollateItems(*item);
        // Groups have to be formed before an aggregate over them can have a value.
        if (expr->ContainsAggregate())
            RaiseInvalidExpression(*expr, "aggregate functions not allowed in the GROUP BY clause");
        // The blob check stays on, because grouping compares values.
        BindToSelectItem(query, *expr, false, false, true);
    }
}

void TVODExprValidater::ValidateHaving(TVODExprToken& query, bool aggregating, bool plainColumns) {
    TVODExprToken* having = query.Item(eqiHaving);
    if (!having)
        return;
    // With neither aggregates nor GROUP BY there are no groups that a plain column could belong
    // to.
    if (plainColumns && !aggregating && !query.Item(eqiGroupBy))
        RaiseInvalidExpression(*having, "GROUP BY clause required for any column references");
    // Aggregates, own columns and sub-queries in the condition are first turned into references to
    // select items; the condition is then validated with them in place and must be boolean.
    BindAggregates(query, *having, true, false, false);
    ValidateToken(query.Item(eqiHaving));
    CheckType(*query.Item(eqiHaving), TVODTypeSet({kDataTypeBoolean}, {0}));
}

// ---- set operations and ORDER BY
// ------------------------------------------------------------------

void TVODExprValidater::ValidateSetOperation(TVODExprToken& query) {
    // Set operands form a chain: each query holds the next one, whose validation in turn handles
    // the rest. The later operands are therefore finished before their columns are compared with
    // this query's.
    TVODExprToken* next = query.Item(eqiSetOperand);
    if (!next)
        return;
    ValidateToken(next);
    const std::vector<TVODExprToken*> mine = RowMembers(query);
    const std::vector<TVODExprToken*> theirs = RowMembers(*next);
    if (mine.size() != theirs.size())
        RaiseInvalidExpression(*next, "column counts do not match");
    // The operator is stored with the operand on its right, so it is read from next and not from
    // query.
    const TVODExprToken* marker = next->Item(eqiSetOperation);
    const uint8_t code = marker ? marker->Code : 0;
    // Without ALL the operation has to compare rows, which rules out blob columns on both sides.
    const bool withoutAll = code == eclUnion || code == eclIntersect || code == eclExcept;
    const TVODExprToken* list = query.Item(eqiSelectList);
    const bool distinct = list && list->Code == eclDistinct;
    for (size_t i = 0; i < mine.size(); ++i) {
        CheckAssignable(*theirs[i], *mine[i]);
        if (withoutAll) {
            CheckNotBlob(*mine[i]);
            CheckNotBlob(*theirs[i]);
        }
        // This query's column is widened so that it can also hold the other operand's values.
        // DISTINCT is tested after that, on the type the column ends up with.
        WidenResultType(*mine[i], *theirs[i]);
        if (distinct)
            CheckNotBlob(*mine[i]);
    }
    // Widening may have changed the only column, so the type ValidateQuery copied to the query
    // earlier is set again.
    if (list && list->ItemCount() == 1)
        SetType(query, list->Item(0)->DataType, list->Item(0)->SubType, list->Item(0)->Length,
                list->Item(0)->Scale, list->Item(0)->Collation);
}

// ORDER BY of a set operation belongs to its first query, but each later operand must supply the
// sorted columns too. This adds those it lacks as hidden columns; the first query itself returns
// early and is bound by ValidateOrderBy.
void TVODExprValidater::BindSetOrderBy(TVODExprToken& query) {
    const TVODExprToken* marker = query.Item(eqiSetOperation);
    if (!marker || marker->Code == eclList)
        return;
    TVODExprToken* lead = &query;
    // Climbs from operand to operand up to the query that is not itself the set operand of its
    // parent.
    while (lead->Parent && lead->Parent->Kind == etkQuery &&
           lead->Parent->Item(eqiSetOperand) == lead)
        lead = lead->Parent;
    const TVODExprToken* orderBy = lead->Item(eqiOrderBy);
    TVODExprToken* list = query.Item(eqiSelectList);
    for (int32_t i = 0; orderBy && list && i < orderBy->ItemCount(); ++i) {
        const TVODExprToken* expr = orderBy->Item(i) ? orderBy->Item(i)->Item(0) : nullptr;
        if (!expr)
            continue;
        bool matched = false;
        // A column written without a qualifier may match by the name of a select item, just as in
        // BindToSelectItem.
        if (expr->Kind == etkColumnRef && expr->SchemaName.empty())
            for (int32_t k = 0; k < list->ItemCount() && !matched; ++k)
                matched = list->Item(k) && TextEqualCI(list->Item(k)->Alias, expr->Name);
        if (matched)
            continue;
        // The comparison needs a validated expression, so a hidden copy is added first and taken
        // away again if an earlier item turns out to be the same. The loop leaves out the last
        // item, which is the copy itself.
        TVODExprToken* hidden = AddHiddenSelectItem(query, *expr);
        for (int32_t k = 0; k + 1 < list->ItemCount() && !matched; ++k)
            matched = list->Item(k) && SameExpression(list->Item(k)->Item(0), hidden->Item(0));
        if (matched)
            list->DeleteItem(list->ItemCount() - 1);
    }
}

// Gives the sub-query of IN or NOT IN an ORDER BY over all its row columns, unless it has one
// already. It must run before ValidateOrderBy, which binds the entries made here.
void TVODExprValidater::AddInOrderBy(TVODExprToken& query, bool aggregating, bool plainColumns) {
    // A query without FROM gives one row: nothing to sort.
    if (query.Item(eqiOrderBy) || !query.Item(eqiFrom) ||
        (query.Code != kSubQuery && query.Code != eclCorrelatedQuery))
        return;
    const TVODExprToken* parent = query.Parent;
    // Only a sub-query that is IN's whole list is sorted: neither the
    // tested operand nor one element among other values.
    if (!parent || parent->Kind != etkExtendedOp ||
        (parent->Code != exoIn && parent->Code != exoNotIn) || parent->ItemCount() != 2 ||
        parent->Item(1) != &query)
        return;
    // Aggregates alone give a single row, and ValidateOrderBy would refuse an ORDER BY there.
    if (aggregating && !plainColumns)
        return;
    auto orderBy = std::make_unique<TVODExprToken>(etkClause, eclList);
    orderBy->CopyPosition(query);
    for (const TVODExprToken* item : RowMembers(query)) {
        auto entry = std::make_unique<TVODExprToken>(etkOrderItem, 0);
        entry->CopyPosition(*item);
        // The column carries just the item's name and no qualifier, so binding finds the select
        // item by alias. CompleteSelectItem has made that name unique among the items before it.
        auto column = std::make_unique<TVODExprToken>(etkColumnRef, 0);
        column->CopyPosition(*item);
        column->Name = item->Alias;
        column->SetItemCount(2);
        entry->AddItem(std::move(column));
        // Item 0 is the column; the two slots added here stay empty.
        entry->SetItemCount(3);
        orderBy->AddItem(std::move(entry));
    }
    query.SetItem(eqiOrderBy, std::move(orderBy));
}

void TVODExprValidater::ValidateOrderBy(TVODExprToken& query, bool aggregating, bool plainColumns) {
    TVODExprToken* orderBy = query.Item(eqiOrderBy);
    if (!orderBy || orderBy->ItemCount() == 0)
        return;
    // Aggregates without plain columns leave one row, so there is nothing to order.
    if (aggregating && !plainColumns)
        RaiseInvalidExpression(*orderBy->Item(0), "ORDER BY clause not allowed");
    if (orderBy->ItemCount() > kMaxGroupOrderItems)
        RaiseInvalidExpression(
            *orderBy->Item(0),
            ComposeMessage("the maximum number of ORDER BY columns (%s) exceeded",
                           {IntToText(kMaxGroupOrderItems)}));
    for (int32_t i = 0; i < orderBy->ItemCount(); ++i) {
        TVODExprToken* item = orderBy->Item(i);
        TVODExprToken* expr = item ? item->Item(0) : nullptr;
        if (!expr)
            continue;
        // Done before binding, because binding replaces the expression by a reference.
        ResolveCollateItems(*item);
        // As in GROUP BY, an alias is tried first: ORDER BY Total finds SUM(Price) AS Total. An
        // expression not in the select list is added as a hidden column.
        BindToSelectItem(query, *expr, false, false, true);
    }
}

void TVODExprValidater::ValidateRange(TVODExprToken& query) {
    // Options fill the items from eqiOptions to the end, in no order assumed here.
    for (int32_t i = eqiOptions; i < query.ItemCount(); ++i) {
        TVODExprToken* option = query.Item(i);
        if (!option || option->Code != eclRange)
            continue;
        for (int32_t b = 0; b < option->ItemCount(); ++b) {
            TVODExprToken* bound = option->Item(b);
            if (!bound)
                continue;
            // The kind is tested before validation, so a bound can be a constant or "?" but not an
            // expression over columns.
            CheckKind(*bound, {etkConstant, etkDynamicParam});
            ValidateToken(bound);
            // A "?" is typed as an integer first, so that the integer check that follows has a
            // type to look at.
            if (IsDynamicParam(bound))
                TypeDynamicParam(*bound, kDataTypeInteger);
            CheckInteger(*bound);
        }
    }
}

// ---- binding to select items --------------------------------------------------------------------

TVODExprToken* TVODExprValidater::BindToSelectItem(TVODExprToken& query, TVODExprToken& expr,
                                                   bool checkOnly, bool noBlobCheck, bool byAlias) {
    // Turns expr, in place, into a reference to a select item and returns that item, which the
    // list owns. byAlias allows a match by name, checkOnly returns a match without changing expr,
    // and noBlobCheck permits blob columns. Without a select list the result is null.
    TVODExprToken* list = query.Item(eqiSelectList);
    if (!list)
        return nullptr;
    TVODExprToken* matched = nullptr;
    // Only a column without a qualifier can mean an alias; one written with its table goes
    // straight to the comparison of expressions.
    if (byAlias && expr.Kind == etkColumnRef && expr.SchemaName.empty())
        for (int32_t i = 0; i < list->ItemCount() && !matched; ++i)
            if (list->Item(i) && !list->Item(i)->Alias.empty() &&
                TextEqualCI(list->Item(i)->Alias, expr.Name))
                matched = list->Item(i);
    if (!matched) {
        // Validated only if no alias matched, since an alias need not be a column of any table.
        // SameExpression compares references, which are set by this step.
        ValidateToken(&expr);
        for (int32_t i = 0; i < list->ItemCount() && !matched; ++i)
            if (list->Item(i) && SameExpression(list->Item(i)->Item(0), &expr))
                matched = list->Item(i);
    }
    if (matched && checkOnly)
        return matched;
    if (!matched)
        matched = AddHiddenSelectItem(query, expr);
    MakeSelectItemReference(expr, *matched, noBlobCheck);
    return matched;
}

TVODExprToken* TVODExprValidater::AddHiddenSelectItem(TVODExprToken& query,
                                                      const TVODExprToken& expr) {
    // The query must have a select list. expr is copied and stays with its owner; the copy is
    // validated on its own and named last, once it stands at the end of the list.
    TVODExprToken* list = query.Item(eqiSelectList);
    auto item = std::make_unique<TVODExprToken>(etkSelectItem, 0);
    item->CopyPosition(expr);
    // Keeps the added column apart from those the query asked for.
    item->Hidden = true;
    item->AddItem(CloneExprTokenTree(&expr));
    TVODExprToken* added = list->AddItem(std::move(item));
    added->ObjectID = list->ItemCount() - 1;
    ValidateToken(added->Item(0));
    CompleteSelectItem(query, *added);
    return added;
}

void TVODExprValidater::MakeSelectItemReference(TVODExprToken& expr, TVODExprToken& item,
                                                bool noBlobCheck) {
    // The token is rewritten rather than replaced, so its parent and any pointer to it stay valid.
    // The item must have its final name and type by now, because both are copied.
    expr.Kind = etkOrderItem;
    expr.Code = 0;
    expr.SubCode = 0;
    expr.Text.clear();
    expr.SchemaName.clear();
    expr.DatabaseName.clear();
    expr.Name = item.Alias;
    expr.Reference = &item;
    expr.SecondReference = nullptr;
    SetType(expr, item.DataType, item.SubType, item.Length, item.Scale, item.Collation);
    // The operands are dropped: what their validation opened is closed.
    ReleaseTokenReferences(expr.Left());
    ReleaseTokenReferences(expr.Right());
    // Items are released before the count is set to 0, which drops them.
    for (int32_t i = 0; i < expr.ItemCount(); ++i)
        ReleaseTokenReferences(expr.Item(i));
    expr.SetLeft(nullptr);
    expr.SetRight(nullptr);
    expr.SetItemCount(0);
    // Tests the type just copied from the item, not the type the expression had before.
    if (!noBlobCheck)
        CheckNotBlob(expr);
}

// Compares structure, not meaning: a + b and b + a are different, and the caller then merely gets
// an extra hidden column. Both trees should be validated, as names are compared through their
// references.
bool TVODExprValidater::SameExpression(const TVODExprToken* first, const TVODExprToken* second) {
    // Pairs still to compare; a loop rather than recursion, as operands
    // may chain thousands of operators.
    std::vector<std::pair<const TVODExprToken*, const TVODExprToken*>> pending{{first, second}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        // Two absent operands are equal; one absent and one present are not.
        if (!a || !b) {
            if (a != b)
                return false;
            continue;
        }
        if (a->Kind != b->Kind || a->Code != b->Code)
            return false;
        switch (a->Kind) {
            case etkArrayVariableRef:
            case etkArrayElementRef:
            case etkParamRef:
            case etkOrderItem:
            case etkVariableRef:
                // The declaration or item referred to decides; the written name does not matter.
                if (a->Reference != b->Reference)
                    return false;
                break;
            case etkBinaryOp:
                pending.emplace_back(a->Left(), b->Left());
                pending.emplace_back(a->Right(), b->Right());
                break;
            case etkColumnRef:
            case etkTriggerColumn:
                // The reference identifies the table, so the column name has to be compared as
                // well.
                if (a->Reference != b->Reference || !TextEqualCI(a->Name, b->Name))
                    return false;
                break;
            case etkConstant:
                // 'a' and 'A' are different values.
                if (a->DataType != b->DataType || !TextEqualCS(a->Text, b->Text))
                    return false;
                break;
            case etkExtendedOp:
            case etkFunction:
            case etkRowValue:
                // User functions share one code and differ by name. For built-in functions the
                // code compared above is enough.
                if (a->Kind == etkFunction && a->Code == efnUserFunction &&
                    !TextEqualCI(a->Name, b->Name))
                    return false;
                if (a->SubCode != b->SubCode || a->ItemCount() != b->ItemCount())
                    return false;
                for (int32_t i = 0; i < a->ItemCount(); ++i)
                    pending.emplace_back(a->Item(i), b->Item(i));
                break;
            case etkUnaryOp:
                pending.emplace_back(a->Left(), b->Left());
                break;
            case etkQuery:
                // Sub-queries count as different even when written alike, so each one gets a
                // hidden column of its own.
                return false;
            case etkDataType:
                if (!SameDataType(*a, *b))
                    return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// ---- aggregates
// ------------------------------------------------------------------------------------

void TVODExprValidater::BindAggregates(TVODExprToken& query, TVODExprToken& root, bool inHaving,
                                       bool byAlias, bool isSelectItemExpr) {
    // A loop rather than recursion, as operands may chain thousands of
    // operators; nodes are taken from left to right. Binding changes only
    // the node bound, whose operands are not on the list yet.
    std::vector<std::pair<TVODExprToken*, bool>> pending{{&root, isSelectItemExpr}};
    // Pushed from last to first, because the list is taken from its end: items 0, 1, 2 are then
    // visited in that order, and hidden columns are created in text order.
    auto pushItems = [&pending](TVODExprToken& expr) {
        for (int32_t i = expr.ItemCount() - 1; i >= 0; --i)
            if (expr.Item(i))
                pending.emplace_back(expr.Item(i), false);
    };
    while (!pending.empty()) {
        // Copied out before the entry is removed, as a reference into the list would be left
        // dangling.
        auto [node, selectItemExpr] = pending.back();
        pending.pop_back();
        TVODExprToken& expr = *node;
        switch (expr.Kind) {
            case etkBinaryOp:
            case etkUnaryOp:
                // The right operand goes on first so that the left one is taken first.
                if (expr.Right())
                    pending.emplace_back(expr.Right(), false);
                if (expr.Left())
                    pending.emplace_back(expr.Left(), false);
                continue;
            case etkExtendedOp:
            case etkRowValue:
                pushItems(expr);
                continue;
            case etkColumnRef:
                // Inside a select expression a plain column becomes a reference to a select item.
                // Blobs are allowed here, as nothing is compared.
                if (byAlias && expr.Name != "*")
                    BindToSelectItem(query, expr, false, true, true);
                else if (inHaving)
                    BindHavingColumn(query, expr);
                continue;
            case etkQuery:
                // A sub-query in HAVING becomes a hidden select item; as it equals no other query,
                // it always gets a new one.
                if (inHaving)
                    BindToSelectItem(query, expr, false, false, false);
                continue;
            case etkFunction:
                break;
            default:
                continue;
        }
        // An ordinary function is left as it is, and the search continues in its arguments.
        if (!IsAggregateFunctionCode(expr.Code)) {
            pushItems(expr);
            continue;
        }
        // SUM(MAX(x)) is refused: the inner value would exist only once the group is finished.
        for (int32_t i = 0; i < expr.ItemCount(); ++i)
            if (expr.Item(i) && expr.Item(i)->ContainsAggregate())
                RaiseInvalidExpression(*expr.Item(i), "nested aggregate functions not allowed");
        // An aggregate that is a whole select item is expanded where it stands. One within a
        // larger expression or in HAVING becomes a reference to a select item, and ValidateQuery
        // expands that item later.
        if (selectItemExpr && !inHaving)
            ExpandAggregate(query, expr);
        else
            BindToSelectItem(query, expr, false, false, false);
    }
}

void TVODExprValidater::BindHavingColumn(TVODExprToken& query, TVODExprToken& column) {
    // HAVING is tested on the finished group rows, when the FROM tables'
    // cursors no longer stand on the group's rows: a column of this query
    // reads the group row's select item (a GROUP BY column's, or a hidden
    // one). Variables, parameters and outer columns stay as they are.
    ValidateToken(&column);
    // A column belongs to this query if its table stands directly in this FROM list. The kind is
    // tested again because validation may have found a variable or parameter behind the name.
    const TVODExprToken* from = query.Item(eqiFrom);
    if (column.Kind == etkColumnRef && column.Name != "*" && from && column.Reference &&
        column.Reference->Parent == from)
        BindToSelectItem(query, column, false, true, false);
}

// Splits an aggregate that cannot be kept as one running value into parts that can. AVG(x) becomes
// a call with the items x, SUM(x) and COUNT(x), the last two as references to select items.
void TVODExprValidater::ExpandAggregate(TVODExprToken& query, TVODExprToken& call) {
    std::vector<uint8_t> parts;
    if (call.Code == efnAvg)
        parts = {efnSum, efnCount};
    else if (call.Code == efnRunSum)
        parts = {efnSum};
    else if (call.Code == efnStdDev)
        parts = {efnSum, efnSumOfSquares, efnCount};
    // Parts are appended behind the argument, so more than one item shows that the call has been
    // expanded. This makes a second visit harmless.
    if (parts.empty() || call.ItemCount() > 1)
        return;  // nothing to expand, or expanded already
    // The parts are typed here rather than checked again: the argument
    // passed the check of the call, and an average of dates is a date
    // although a sum of dates is refused.
    const TVODExprToken* arg = call.Item(0);
    TVODExprToken* list = query.Item(eqiSelectList);
    std::vector<PVODExprToken> made;
    // Copying after the first part was added would put that part into the second copy as well.
    for (size_t i = 0; i < parts.size(); ++i)
        made.push_back(CloneExprTokenTree(&call));  // all before any is added to the call
    std::vector<TVODExprToken*> copies;
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint8_t code = parts[i];
        PVODExprToken copy = std::move(made[i]);
        copy->Code = code;
        // The sum of small integers is typed as integer and that of integers as big integer, which
        // leaves room for growth; other types keep the argument's type. Counts are integers and
        // sums of squares floats.
        if (code == efnCount)
            SetType(*copy, kDataTypeInteger, 0, 0, 0, 0);
        else if (code == efnSumOfSquares)
            SetType(*copy, kDataTypeFloat, 0, 0, 0, 0);
        else if (arg && arg->DataType == kDataTypeSmallInt)
            SetType(*copy, kDataTypeInteger, 0, 0, 0, 0);
        else if (arg && arg->DataType == kDataTypeInteger)
            SetType(*copy, kDataTypeBigInt, 0, 0, 0, 0);
        else if (arg)
            SetType(*copy, arg->DataType, arg->SubType, arg->Length, arg->Scale, arg->Collation);
        // The call owns the part; copies only remembers where it is for the next loop.
        copies.push_back(call.AddItem(std::move(copy)));
    }
    for (TVODExprToken* copy : copies) {
        TVODExprToken* matched = nullptr;
        // An equal column is shared: with SUM(x) and AVG(x) both selected, the sum inside AVG
        // refers to the first column and only COUNT(x) is added.
        for (int32_t i = 0; list && i < list->ItemCount() && !matched; ++i)
            if (list->Item(i) && SameExpression(list->Item(i)->Item(0), copy))
                matched = list->Item(i);
        if (!matched) {
            auto item = std::make_unique<TVODExprToken>(etkSelectItem, 0);
            item->CopyPosition(*copy);
            item->Hidden = true;
            // The select item gets a copy of its own, because the part inside the call is about to
            // be turned into a reference and loses its argument.
            item->AddItem(CloneExprTokenTree(copy));
            matched = list->AddItem(std::move(item));
            matched->ObjectID = list->ItemCount() - 1;
            CompleteSelectItem(query, *matched);
        }
        // Runs after the item is named and typed, since the reference copies both.
        MakeSelectItemReference(*copy, *matched, false);
    }
}
