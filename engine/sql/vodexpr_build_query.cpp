// TVODExprBuilder: queries and the INSERT, UPDATE and DELETE statements,
// whose bodies are laid out as queries (target table first in FROM).

#include "engine/sql/vodexpr_build.h"

namespace {

// Writes a query clause by clause, and INSERT, UPDATE and DELETE statements from bodies with the
// same layout, by walking the token tree and appending to the builder's text. BuildQuery runs the
// clause steps in the order SQL reads them and calls itself for the next operand of a set
// operation; expressions inside clauses go through BuildExpression. MultiLine is state shared with
// these steps and decides how line breaks come out, so BuildQuery saves and restores it. Joins and
// some of the conditions hang on the tables of the FROM list, so AppendFrom and AppendWhere both
// gather from there.
bool IsExplicitJoin(const TVODExprToken* join) {
    return join && join->Kind == etkJoin &&
           (join->Code == eclInnerJoin || join->Code == eclLeftOuterJoin ||
            join->Code == eclRightOuterJoin);
}

// Comma joins don't count here, so a true result also promises AppendFrom that the joins list
// exists and holds at least one join to write.
bool HasExplicitJoins(const TVODExprToken& table) {
    const TVODExprToken* joins = table.Item(etiJoins);
    for (int32_t j = 0; joins && j < joins->ItemCount(); ++j)
        if (IsExplicitJoin(joins->Item(j)))
            return true;
    return false;
}

// Whether some FROM table names table as the joined table of a join that
// satisfies pick.
template <typename TPick>
bool IsJoinedBy(const TVODExprToken& from, const TVODExprToken* table, TPick pick) {
    // The joined table may be named by a join on any table of the list, so all of them are
    // searched. The match is on node identity, not on name: one table listed twice under two nodes
    // is told apart.
    for (int32_t t = 0; t < from.ItemCount(); ++t) {
        const TVODExprToken* joins = from.Item(t) ? from.Item(t)->Item(etiJoins) : nullptr;
        for (int32_t j = 0; joins && j < joins->ItemCount(); ++j) {
            const TVODExprToken* join = joins->Item(j);
            if (join && join->SecondReference == table && pick(join))
                return true;
        }
    }
    return false;
}

// An unparenthesised OR among conditions joined by AND would bind wrongly
// when read back.
bool NeedsParentheses(const TVODExprToken* condition, bool severalConditions) {
    // Example: the conditions a = 1 OR b = 2 and c = 3 must come out as (a = 1 OR b = 2) AND c =
    // 3, because AND binds tighter and would otherwise take b = 2 for itself. A lone condition
    // needs no wrapping, and one already marked Parenthesized is not wrapped twice.
    return severalConditions && condition && condition->Kind == etkBinaryOp &&
           condition->Code == eopOr && !condition->Parenthesized;
}

// The visible select item that a GROUP BY or ORDER BY key must name by its
// alias: one holding an aggregate (itself, or through a reference to the
// item that computes it) or a COLLATE, neither of which the key's grammar
// takes. Nil when the key is written as its expression.
const TVODExprToken* ItemNamedInList(const TVODExprToken* key) {
    const TVODExprToken* selected = key && key->Kind == etkOrderItem ? key->Reference : nullptr;
    // A hidden item is not written in the select list and one without an alias has no name there,
    // so neither can be referred to; the key then falls back to its expression.
    if (!selected || selected->Hidden || selected->Alias.empty() || !selected->Item(0))
        return nullptr;
    // Example: with SUM(x) AS "total" in the select list, a key that refers to this item is
    // written as "total". An item that is a plain column with an alias gives nil, and the key is
    // written out in full.
    const bool unwritable = FindExprToken(
        selected->Item(0),
        [](const TVODExprToken& t) {
            return (t.Kind == etkFunction && IsAggregateFunctionCode(t.Code)) ||
                   (t.Kind == etkClause && t.Code == eclCollate) || t.Kind == etkOrderItem;
        },
        [](const TVODExprToken& t) { return t.Kind != etkQuery; });
    return unwritable ? selected : nullptr;
}

}  // namespace

void TVODExprBuilder::BuildQuery(const TVODExprToken& token, bool singleLine) {
    // The operator word is kept on the right-hand operand, not on the query before it, so each
    // operand writes its own word. It must come before the opening parenthesis to give UNION ALL
    // (SELECT ...) and not (UNION ALL SELECT ...).
    if (const TVODExprToken* setOperation = token.Item(eqiSetOperation)) {
        const char* word = nullptr;
        switch (setOperation->Code) {
            case eclExcept:
                word = "EXCEPT";
                break;
            case eclExceptAll:
                word = "EXCEPT ALL";
                break;
            case eclIntersect:
                word = "INTERSECT";
                break;
            case eclIntersectAll:
                word = "INTERSECT ALL";
                break;
            case eclUnion:
                word = "UNION";
                break;
            case eclUnionAll:
                word = "UNION ALL";
                break;
            default:
                break;
        }
        if (word) {
            Append(word);
            AppendLineBreak();
        }
    }
    if (token.Parenthesized)
        AppendChar('(');
    // This can only switch line breaks off, never on: a query nested in a single-line one stays on
    // a single line even when singleLine is false. The old value is put back at the end so that
    // the text after this query keeps the caller's layout.
    const bool savedMultiLine = MultiLine;
    if (singleLine || token.Code == eclCorrelatedQuery || token.Code == 142)
        MultiLine = false;

    AppendSelectList(token);
    AppendInto(token);
    AppendFrom(token);
    AppendWhere(token.Item(eqiFrom), token.Item(eqiWhere));
    const TVODExprToken* groupBy = token.Item(eqiGroupBy);
    if (groupBy && groupBy->ItemCount() > 0)
        AppendOrderList(groupBy, "GROUP BY ");
    if (const TVODExprToken* having = token.Item(eqiHaving)) {
        AppendLineBreak();
        Append("HAVING ");
        BuildExpression(having);
    }
    // The next operand is written before this query's ORDER BY, so the sort follows the last
    // operand and applies to the combined result. A chain of several operands unrolls through this
    // recursion, each one writing its successor.
    if (const TVODExprToken* next = token.Item(eqiSetOperand)) {
        AppendLineBreak();
        BuildQuery(*next, false);
    }
    const TVODExprToken* orderBy = token.Item(eqiOrderBy);
    if (orderBy && orderBy->ItemCount() > 0)
        AppendOrderList(orderBy, "ORDER BY ");
    AppendOptions(token);

    MultiLine = savedMultiLine;
    if (token.Parenthesized)
        AppendChar(')');
}

void TVODExprBuilder::AppendSelectList(const TVODExprToken& query) {
    const TVODExprToken* list = query.Item(eqiSelectList);
    Append(list && list->Code == eclDistinct ? "SELECT DISTINCT" : "SELECT ALL");
    bool first = true;
    for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
        const TVODExprToken* item = list->Item(i);
        if (!item || item->Hidden)
            continue;
        // The comma goes between written items, so a hidden first item
        // leaves no comma in front of the list.
        if (!first)
            AppendChar(',');
        first = false;
        AppendLineBreak();
        // A sub-query written without parentheses would take the item's
        // name as its own last table's.
        const TVODExprToken* expression = item->Item(0);
        // A query already marked Parenthesized writes its own pair in BuildQuery, so adding one
        // here would double it.
        const bool enclose =
            expression && expression->Kind == etkQuery && !expression->Parenthesized;
        if (enclose)
            AppendChar('(');
        BuildExpression(expression);
        if (enclose)
            AppendChar(')');
        if (!item->Alias.empty()) {
            Append(" AS ");
            AppendQuotedName(item->Alias);
        }
    }
}

void TVODExprBuilder::AppendInto(const TVODExprToken& query) {
    const TVODExprToken* into = query.Item(eqiInto);
    if (!into)
        return;
    AppendLineBreak();
    Append("INTO");
    for (int32_t i = 0; i < into->ItemCount(); ++i) {
        if (i > 0)
            AppendChar(',');
        AppendChar(' ');
        // The target is any primary the grammar took, written whole.
        BuildExpression(into->Item(i));
    }
}

void TVODExprBuilder::AppendFrom(const TVODExprToken& query) {
    const TVODExprToken* from = query.Item(eqiFrom);
    if (!from)
        return;
    AppendLineBreak();
    Append("FROM");
    bool firstListed = true;
    bool previousCarriedJoins = false;
    for (int32_t t = 0; t < from->ItemCount(); ++t) {
        const TVODExprToken* table = from->Item(t);
        if (!table)
            continue;
        // A table reached only through an explicit join is written by that join and must not
        // appear in the comma list as well. A comma join keeps the table in the list, even if an
        // explicit join names it too.
        const bool joined =
            IsJoinedBy(*from, table, [](const TVODExprToken* j) { return IsExplicitJoin(j); });
        const bool commaJoined = IsJoinedBy(
            *from, table, [](const TVODExprToken* j) { return j->Code == eclCommaJoin; });
        const bool listed = !joined || commaJoined;
        if (listed) {
            if (!firstListed) {
                AppendChar(',');
                if (previousCarriedJoins)
                    AppendLineBreak();
                else
                    AppendChar(' ');
            } else {
                AppendChar(' ');
            }
            firstListed = false;
            AppendTokenWord(*table);
        }
        // A joined table can carry joins of its own, which continue the chain. Example: A inner
        // joins B and B left joins C. A is listed and writes INNER JOIN B with its condition; B is
        // not listed but adds LEFT OUTER JOIN C; C adds nothing.
        const bool carriesJoins = HasExplicitJoins(*table);
        if (carriesJoins) {
            if (listed)
                AppendChar(' ');
            else
                AppendLineBreak();
            const TVODExprToken* joins = table->Item(etiJoins);
            bool firstJoin = true;
            for (int32_t j = 0; j < joins->ItemCount(); ++j) {
                const TVODExprToken* join = joins->Item(j);
                // Comma joins share the list with explicit ones and are skipped, as their tables
                // are written as list entries. That is why firstJoin, and not j, decides on the
                // line break.
                if (!IsExplicitJoin(join))
                    continue;
                if (!firstJoin)
                    AppendLineBreak();
                firstJoin = false;
                Append(join->Code == eclInnerJoin       ? "INNER JOIN "
                       : join->Code == eclLeftOuterJoin ? "LEFT OUTER JOIN "
                                                        : "RIGHT OUTER JOIN ");
                if (join->SecondReference)
                    AppendTokenWord(*join->SecondReference);
                Append(" ON");
                const bool several = join->ItemCount() > 1;
                for (int32_t c = 0; c < join->ItemCount(); ++c) {
                    const TVODExprToken* condition = join->Item(c);
                    if (!condition)
                        continue;
                    if (c > 0)
                        Append(" AND");
                    AppendChar(' ');
                    const bool wrap = NeedsParentheses(condition, several);
                    if (wrap)
                        AppendChar('(');
                    BuildExpression(condition);
                    if (wrap)
                        AppendChar(')');
                }
            }
        }
        // Set for unlisted tables too, so it describes the table just before in the list, not the
        // last one that was written after a comma.
        previousCarriedJoins = carriesJoins;
    }
}

void TVODExprBuilder::AppendWhere(const TVODExprToken* fromList, const TVODExprToken* conditions) {
    // Conditions are collected before anything is written, because the total decides both whether
    // WHERE appears at all and whether an OR needs parentheses. Those attached to tables come
    // first, in FROM order, then the query's own. Example: a = 1 on the first table, b = 2 OR c =
    // 3 on the second and d = 4 on the query give WHERE a = 1 AND (b = 2 OR c = 3) AND d = 4.
    std::vector<const TVODExprToken*> all;
    for (int32_t t = 0; fromList && t < fromList->ItemCount(); ++t) {
        const TVODExprToken* table = fromList->Item(t);
        const TVODExprToken* attached = table ? table->Item(etiConditions) : nullptr;
        for (int32_t c = 0; attached && c < attached->ItemCount(); ++c)
            if (attached->Item(c))
                all.push_back(attached->Item(c));
    }
    for (int32_t c = 0; conditions && c < conditions->ItemCount(); ++c)
        if (conditions->Item(c))
            all.push_back(conditions->Item(c));
    if (all.empty())
        return;
    AppendLineBreak();
    Append("WHERE ");
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0)
            Append(" AND ");
        const bool wrap = NeedsParentheses(all[i], all.size() > 1);
        if (wrap)
            AppendChar('(');
        BuildExpression(all[i]);
        if (wrap)
            AppendChar(')');
    }
}

void TVODExprBuilder::AppendOrderList(const TVODExprToken* list, const char* heading) {
    AppendLineBreak();
    Append(heading);
    for (int32_t i = 0; i < list->ItemCount(); ++i) {
        const TVODExprToken* item = list->Item(i);
        if (!item)
            continue;
        if (i > 0)
            Append(", ");
        // Each entry holds the key in slot 0, its collation in slot 1 and its direction in slot 2.
        // GROUP BY and ORDER BY share this layout, and an entry without a direction gets no ASC or
        // DESC.
        const TVODExprToken* key = item->Item(0);
        if (const TVODExprToken* named = ItemNamedInList(key))
            AppendQuotedName(named->Alias);
        else
            BuildExpression(key);
        AppendCollation(item->Item(1));
        if (const TVODExprToken* direction = item->Item(2)) {
            if (direction->Code == eclAsc)
                Append(" ASC");
            else if (direction->Code == eclDesc)
                Append(" DESC");
        }
    }
}

void TVODExprBuilder::AppendOptions(const TVODExprToken& query) {
    // Options fill the slots from eqiOptions to the end of the node, so their number is open and
    // they are written in stored order. Codes not handled below leave no text.
    for (int32_t i = eqiOptions; i < query.ItemCount(); ++i) {
        const TVODExprToken* option = query.Item(i);
        if (!option)
            continue;
        switch (option->Code) {
            case eclJoinOptimizeCosts:
                AppendLineBreak();
                Append("JOINOPTIMIZECOSTS");
                break;
            case eclNoJoinOptimize:
                AppendLineBreak();
                Append("NOJOINOPTIMIZE");
                break;
            case eclRange:
                AppendLineBreak();
                // The bounds render whole, so a parenthesised one reads back.
                Append("RANGE ");
                BuildExpression(option->Item(0));
                // The upper bound is optional: bounds 1 and 10 give RANGE 1 TO 10, a single bound
                // 5 gives RANGE 5.
                if (option->Item(1)) {
                    Append(" TO ");
                    BuildExpression(option->Item(1));
                }
                break;
            default:
                break;
        }
    }
}

// ---- statements --------------------------------------------------------------------

void TVODExprBuilder::BuildStatement(const TVODExprToken* token) {
    if (!token)
        return;
    if (token->Kind != etkStatement) {
        BuildExpression(token);
        return;
    }
    const TVODExprToken* body = token->Item(0);
    if (!body)
        return;
    switch (token->Code) {
        case estInsert:
            BuildInsert(*body);
            break;
        case estUpdate:
            BuildUpdate(*body);
            break;
        case estDelete:
            BuildDelete(*body);
            break;
        default:
            break;
    }
}

namespace {
// The table a statement changes is the first entry of its FROM list. Nil when there is no list;
// the callers then write no table name.
const TVODExprToken* TargetTable(const TVODExprToken& body) {
    const TVODExprToken* from = body.Item(eqiFrom);
    return from ? from->Item(0) : nullptr;
}
}  // namespace

void TVODExprBuilder::BuildInsert(const TVODExprToken& body) {
    AppendLineBreak();
    Append("INSERT INTO ");
    if (const TVODExprToken* target = TargetTable(body))
        AppendTokenWord(*target);
    // An INSERT without a column list fills every column; an empty "()"
    // would not read back.
    const TVODExprToken* columns = body.Item(2);
    if (columns && columns->ItemCount() > 0) {
        AppendLineBreak();
        AppendChar('(');
        for (int32_t i = 0; i < columns->ItemCount(); ++i) {
            if (i > 0)
                Append(", ");
            if (columns->Item(i))
                AppendTokenWord(*columns->Item(i));
        }
        AppendChar(')');
    }
    // A source query takes the place of the VALUES list, so slot 3 is not looked at when slot 4 is
    // filled.
    if (const TVODExprToken* source = body.Item(4)) {
        AppendLineBreak();
        BuildQuery(*source, false);
        return;
    }
    AppendLineBreak();
    Append("VALUES ");
    if (const TVODExprToken* rows = body.Item(3))
        AppendItems(*rows, 0, ", ");
}

void TVODExprBuilder::BuildUpdate(const TVODExprToken& body) {
    AppendLineBreak();
    Append("UPDATE ");
    if (const TVODExprToken* target = TargetTable(body))
        AppendTokenWord(*target);
    AppendLineBreak();
    Append("SET ");
    // Targets and values are parallel lists matched by position: targets a, b with values 1, 2
    // give a = 1, b = 2. Code that adds or drops an entry in one list must do the same in the
    // other.
    const TVODExprToken* targets = body.Item(2);
    const TVODExprToken* values = body.Item(3);
    for (int32_t i = 0; targets && i < targets->ItemCount(); ++i) {
        if (i > 0) {
            AppendChar(',');
            AppendLineBreak();
        }
        BuildExpression(targets->Item(i));
        Append(" = ");
        BuildExpression(values ? values->Item(i) : nullptr);
    }
    AppendWhere(body.Item(eqiFrom), body.Item(eqiWhere));
}

void TVODExprBuilder::BuildDelete(const TVODExprToken& body) {
    AppendLineBreak();
    Append("DELETE FROM ");
    if (const TVODExprToken* target = TargetTable(body))
        AppendTokenWord(*target);
    // The FROM list is passed along with the body's own conditions because a filter may be
    // attached to the target table; leaving it out would drop that filter and the text would
    // delete more rows.
    AppendWhere(body.Item(eqiFrom), body.Item(eqiWhere));
}
