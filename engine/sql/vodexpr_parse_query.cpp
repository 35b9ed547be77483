// The query grammar: SELECT and TABLE query expressions with their select
// list, INTO, FROM with joins and derived tables, WHERE, GROUP BY, HAVING,
// set operations, ORDER BY, RANGE and the join-optimizer options.
//
// A query node (kind 39) always has its clauses at fixed item positions,
// nil where a clause is absent:
//
//   item  content
//   0     nil: the validater puts the list of dynamic parameters here
//   1     nil, or in the right operand of a set operation a marker whose
//         code is that operation's (a plain query's marker, had it one,
//         would be a list of code 0)
//   2     quantifier (DISTINCT 129 or ALL 122) holding the select items
//   3, 4  nil, kept for the validater
//   5     INTO list
//   6     FROM list: every table reference in source order, joined ones too
//   7     WHERE holder whose item 0 is the condition
//   8     GROUP BY list
//   9     HAVING condition
//   10    the query after UNION, INTERSECT or EXCEPT
//   11    ORDER BY list
//   12..  options: RANGE, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS
//
// Each table reference has item 1, its attached conditions (empty after
// parsing), and item 2, its join list; a join stands in the list of the
// table it is joined from, its SecondReference is the joined table and its
// item 0 the ON condition.

#include "engine/foundation/vodcollate.h"
#include "engine/sql/vodexpr_parser.h"

namespace {

// Parses a query by recursive descent into one node with fixed clause slots. ParseQueryExpression
// reads the clauses in their written order and calls a small helper for each item or condition;
// derived tables and set operands lead back into it. Flags carry the context downwards: each level
// adds or removes permissions before it calls the next, which is how INTO and ORDER BY are kept
// out of nested places. The tree owns its nodes, while join nodes only point at table references
// owned by the FROM list.
constexpr uint32_t kGroupOrderExprFlags = ectxColumnQualifier | ectxNoCollate;

bool IsOneOf(const TVODExprParser& parser, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (parser.IsKeyword(word))
            return true;
    return false;
}

}  // namespace

PVODExprToken TVODExprParser::ParseQueryExpression(uint32_t flags) {
    // Lives until the function returns, so every derived table or set operand that recurses into
    // this function holds a further guard.
    TNestingGuard nesting(*this);
    const bool isTable = IsKeyword("TABLE");
    if (!isTable && !IsKeyword("SELECT"))
        RaiseExpected("SELECT, TABLE");
    // The keyword is skipped before the node is created, so the query node is made at the token
    // after SELECT or TABLE.
    NextToken();
    PVODExprToken query = NewToken(etkQuery, 0);
    // Every clause's slot at once: the slots of a query come in one step.
    query->SetItemCount(eqiOrderBy + 1);

    // TABLE t is built as SELECT * FROM t, so later stages meet one shape only. It returns early:
    // no WHERE, set operation, ORDER BY or option is read after it.
    if (isTable) {
        query->SetItem(eqiSelectList, NewToken(etkClause, eclAll));
        TVODExprToken* all = query->Item(eqiSelectList);
        PVODExprToken item = NewToken(etkSelectItem, 0);
        PVODExprToken star = NewToken(etkColumnRef, 0);
        star->Name = "*";
        star->SetItemCount(2);
        item->AddItem(std::move(star));
        item->Text = "*";
        all->AddItem(std::move(item));
        PVODExprToken from = NewToken(etkClause, eclList);
        // ParseTableReference leaves exactly one item, so the two lists added next become item 1,
        // the conditions, and item 2, the joins. Their order must not change.
        TVODExprToken* table = from->AddItem(ParseTableReference(flags));
        table->AddItem(NewToken(etkClause, eclList));
        table->AddItem(NewToken(etkClause, eclList));
        query->SetItem(eqiFrom, std::move(from));
        return query;
    }

    PVODExprToken quantifier =
        NewToken(etkClause, AcceptKeyword("DISTINCT") ? eclDistinct : eclAll);
    // ALL is the default and may be left out. It is tried only when DISTINCT was not taken.
    if (quantifier->Code == eclAll)
        AcceptKeyword("ALL");
    query->SetItem(eqiSelectList, std::move(quantifier));
    TVODExprToken* selectList = query->Item(eqiSelectList);
    // Select items gain aggregates and the wildcard but lose dynamic parameters, whatever the
    // caller allowed.
    const uint32_t itemFlags =
        (flags | ectxAggregates | ectxWildcard | ectxSelectItem) & ~ectxDynamicParams;
    do {
        TVODExprToken* item = selectList->AddItem(NewToken(etkSelectItem, 0));
        ParseSelectItem(*item, itemFlags);
    } while (AcceptTokenKind(','));

    if (IsKeyword("INTO")) {
        // ParseTableReference and ParseSetOperand both clear ectxInto, so a derived table or the
        // right side of a UNION is refused here.
        if (!(flags & ectxInto))
            RaiseInvalid("INTO clause not allowed");
        NextToken();
        PVODExprToken into = NewToken(etkClause, eclList);
        // The targets are primaries parsed with a fixed flag, not with those of the query.
        do
            into->AddItem(ParsePrimary(ectxDynamicParams));
        while (AcceptTokenKind(','));
        query->SetItem(eqiInto, std::move(into));
    }

    if (AcceptKeyword("FROM")) {
        query->SetItem(eqiFrom, NewToken(etkClause, eclList));
        TVODExprToken* from = query->Item(eqiFrom);
        // The first table of the previous comma group. A comma links first table to first table,
        // not to the table joined last.
        TVODExprToken* previousFirst = nullptr;
        do {
            // In FROM a, b LEFT JOIN c ON ... JOIN d ON ... the list becomes a, b, c, d. The joins
            // of a hold the comma join to b, those of b the left join to c, and those of c the
            // inner join to d.
            TVODExprToken* first = from->AddItem(ParseTableReference(flags));
            first->AddItem(NewToken(etkClause, eclList));
            TVODExprToken* joins = first->AddItem(NewToken(etkClause, eclList));
            if (previousFirst) {
                PVODExprToken comma = NewToken(etkJoin, eclCommaJoin);
                // A plain pointer to a node the FROM list owns. It stays valid only as long as
                // that table reference remains in the tree.
                comma->SecondReference = first;
                previousFirst->Item(etiJoins)->AddItem(std::move(comma));
            }
            previousFirst = first;
            for (;;) {
                if (IsKeyword("FULL"))
                    RaiseInvalid("FULL OUTER JOINs not supported");
                PVODExprToken join;
                // Every branch that makes a join leaves JOIN as the current token, so one shared
                // NextToken below can consume it.
                if (IsKeyword("JOIN")) {
                    join = NewToken(etkJoin, eclInnerJoin);
                } else if (IsKeyword("INNER")) {
                    join = NewToken(etkJoin, eclInnerJoin);
                    NextToken();
                    ExpectKeyword("JOIN");
                } else if (IsKeyword("LEFT") || IsKeyword("RIGHT")) {
                    join =
                        NewToken(etkJoin, IsKeyword("LEFT") ? eclLeftOuterJoin : eclRightOuterJoin);
                    NextToken();
                    AcceptKeyword("OUTER");
                    ExpectKeyword("JOIN");
                } else {
                    break;
                }
                NextToken();  // JOIN
                // The joined table goes into the flat FROM list too; the join node merely refers
                // to it.
                TVODExprToken* joined = from->AddItem(ParseTableReference(flags));
                joined->AddItem(NewToken(etkClause, eclList));
                TVODExprToken* joinedJoins = joined->AddItem(NewToken(etkClause, eclList));
                join->SecondReference = joined;
                SkipKeyword("ON");
                join->AddItem(ParseJoinCondition(flags));
                // The join must be stored in the current table's list before joins moves on to the
                // new table. Swapping the two lines would hang the join on the table it leads to.
                joins->AddItem(std::move(join));
                joins = joinedJoins;
            }
        } while (AcceptTokenKind(','));

        // Each clause is tested once and in this order, so one written out of order is not
        // consumed here and remains for the caller.
        if (IsKeyword("WHERE")) {
            NextToken();
            PVODExprToken where = NewToken(etkClause, eclList);
            where->AddItem(ParseWhereCondition(flags));
            query->SetItem(eqiWhere, std::move(where));
        }
        if (IsKeyword("GROUP")) {
            NextToken();
            SkipKeyword("BY");
            PVODExprToken groupBy = NewToken(etkClause, eclList);
            do
                groupBy->AddItem(ParseGroupByItem());
            while (AcceptTokenKind(','));
            query->SetItem(eqiGroupBy, std::move(groupBy));
        }
        if (AcceptKeyword("HAVING"))
            query->SetItem(eqiHaving, ParseHavingCondition(flags));
        // The right operand is told not to read ORDER BY, so in SELECT a FROM t UNION SELECT b
        // FROM u ORDER BY a the sort lands in the first query. Chains nest to the right: in q1
        // UNION q2 EXCEPT q3, q2 is the operand of q1, and q3 that of q2.
        query->SetItem(eqiSetOperand, ParseSetOperation(flags | ectxNoOrderBy));
        if (!(flags & ectxNoOrderBy) && IsKeyword("ORDER")) {
            NextToken();
            SkipKeyword("BY");
            PVODExprToken orderBy = NewToken(etkClause, eclList);
            do
                orderBy->AddItem(ParseOrderByItem());
            while (AcceptTokenKind(','));
            query->SetItem(eqiOrderBy, std::move(orderBy));
        }
        // Options are appended behind the fixed slots and only when present. Their index therefore
        // varies, and they have to be told apart by code: a lone JOINOPTIMIZECOSTS sits at item
        // 12.
        if (IsKeyword("RANGE")) {
            if (flags & ectxNoRange)
                RaiseInvalid("RANGE clause not allowed");
            query->AddItem(ParseRangeClause(flags | ectxDynamicParams));
        }
        if (IsKeyword("NOJOINOPTIMIZE")) {
            query->AddItem(NewToken(etkClause, eclNoJoinOptimize));
            NextToken();
        }
        if (IsKeyword("JOINOPTIMIZECOSTS")) {
            query->AddItem(NewToken(etkClause, eclJoinOptimizeCosts));
            NextToken();
        }
    } else {
        // Without FROM only a set operation can follow, as in SELECT 1 UNION SELECT 2. The other
        // clauses are not looked for.
        query->SetItem(eqiSetOperand, ParseSetOperation(flags | ectxNoOrderBy));
    }
    return query;
}

void TVODExprParser::ParseSelectItem(TVODExprToken& item, uint32_t flags) {
    BeginSpan();
    PVODExprToken expression = ParseExpression(flags);
    // The span closes before any name is read, so for a + b AS total the Text covers only the
    // expression.
    EndSpan(item.Text);
    // Worked out now because expression is moved into the item below and can no longer be
    // inspected when the name is checked.
    const bool wildcard = expression->Kind == etkColumnRef && expression->Name == "*";
    if (wildcard)
        item.Text = "*";
    item.AddItem(std::move(expression));
    // After AS any identifier is a name. Without AS an unquoted word counts only if it cannot
    // start what follows the select list, so the FROM in SELECT a FROM t is left alone, whereas a
    // quoted "From" is taken as the name.
    if (IsKeyword("AS")) {
        if (wildcard)
            RaiseInvalid("columns wildcard (*) not allowed");
        NextToken();
        if (!IsIdentifierToken())
            RaiseExpected("column correlation name");
        GetTokenValue(item.Alias);
        NextToken();
    } else if (IsTokenKind(elxQuotedIdentifier) ||
               (IsTokenKind(elxIdentifier) &&
                !IsOneOf(*this, {"INTO", "FROM", "UNION", "INTERSECT", "EXCEPT"}))) {
        // A wildcard takes no name, with or without AS.
        if (wildcard)
            RaiseInvalid("columns wildcard (*) not allowed");
        GetTokenValue(item.Alias);
        NextToken();
    }
}

PVODExprToken TVODExprParser::ParseTableReference(uint32_t flags) {
    if (!IsTokenKind('(')) {
        PVODExprToken table = ParseTableName(flags);
        // A plain table has no query, and the null takes the place where a derived table keeps
        // one. Callers rely on it when they append items 1 and 2.
        table->AddItem(nullptr);
        ParseCorrelationName(*table, false);
        return table;
    }
    PVODExprToken table = NewToken(etkTableRef, eclDerivedTable);
    NextToken();  // (
    // SELECT is checked but stays current, because ParseQueryExpression has to see it. This also
    // means that the TABLE form is not accepted inside the parentheses.
    ExpectKeyword("SELECT");
    if (!(flags & ectxQueries))
        RaiseInvalid("query expression not allowed");
    BeginSpan();
    // ectxNoOrderBy is lifted for the nested query, so a derived table may sort even when it
    // stands in the right operand of a set operation.
    table->AddItem(ParseQueryExpression(flags & ~(ectxNoOrderBy | ectxInto)));
    EndSpan(table->Text);
    table->Parenthesized = true;
    SkipTokenKind(')');
    ParseCorrelationName(*table, true);
    // A derived table has no name of its own, so it takes its correlation name, which the call
    // above makes mandatory.
    table->Name = table->Alias;
    return table;
}

// Reads one to three name parts. Orders sets only Name, and Sales.Default.Orders sets database,
// schema and name in that order. With two parts the first is ambiguous and is settled by its text
// at the end.
PVODExprToken TVODExprParser::ParseTableName(uint32_t flags) {
    if (!IsIdentifierToken())
        RaiseExpected("table name");
    PVODExprToken table = NewToken(etkTableRef, 0);
    GetTokenValue(table->Name);
    NextToken();
    if (!IsTokenKind('.'))
        return table;
    if (!(flags & ectxSchemaQualifier))
        RaiseInvalid("schema qualifier not allowed");
    NextToken();
    if (!IsIdentifierToken())
        RaiseExpected("table name");
    // Copied because Name is reused for the next part. Only after that part is it known whether
    // this one was a schema or a database.
    const std::string first = table->Name;
    GetTokenValue(table->Name);
    NextToken();
    if (IsTokenKind('.')) {
        if (!(flags & ectxDatabaseQualifier))
            RaiseInvalid("database qualifier not allowed");
        NextToken();
        if (!IsIdentifierToken())
            RaiseExpected("table name");
        table->DatabaseName = first;
        // Name still holds the middle part here and must be saved before the next line overwrites
        // it.
        table->SchemaName = table->Name;
        GetTokenValue(table->Name);
        // Information.Tables sets the schema, while Sales.Orders sets the database. Only these two
        // words count as schemas, in any letter case, and the spelling from the source is kept.
        NextToken();
    } else if (TextEqualCI(first, "Information") || TextEqualCI(first, "Default")) {
        table->SchemaName = first;
    } else {
        table->DatabaseName = first;
    }
    return table;
}

void TVODExprParser::ParseCorrelationName(TVODExprToken& table, bool required) {
    if (AcceptKeyword("AS")) {
        if (!IsIdentifierToken())
            RaiseExpected("table or query correlation name");
        GetTokenValue(table.Alias);
        NextToken();
        return;
    }
    // Words that may follow a table reference and so cannot be names without AS. Quoted
    // identifiers are exempt. A new clause word that can follow a table belongs in this list, or
    // it would be consumed as a correlation name.
    const bool reserved = IsTokenKind(elxIdentifier) && IsOneOf(*this, {"SET",
                                                                        "LEFT",
                                                                        "RIGHT",
                                                                        "INNER",
                                                                        "JOIN",
                                                                        "ON",
                                                                        "WHERE",
                                                                        "ORDER",
                                                                        "GROUP",
                                                                        "HAVING",
                                                                        "RANGE",
                                                                        "NOJOINOPTIMIZE",
                                                                        "JOINOPTIMIZECOSTS",
                                                                        "UNION",
                                                                        "INTERSECT",
                                                                        "EXCEPT",
                                                                        "DESCRIPTION",
                                                                        "VERSION",
                                                                        "ATTRIBUTES",
                                                                        "WITH",
                                                                        "WITHOUT"});
    if (IsIdentifierToken() && !reserved) {
        GetTokenValue(table.Alias);
        NextToken();
        return;
    }
    // Reached when no name was found. This is normal for a plain table, and the current token
    // stays in place for the next clause.
    if (required)
        RaiseExpected("table or query correlation name");
}

PVODExprToken TVODExprParser::ParseJoinCondition(uint32_t flags) {
    return ParseExpression(flags | ectxRowValues);
}

// Unlike ParseHavingCondition, this adds ectxContains and does not add ectxAggregates.
PVODExprToken TVODExprParser::ParseWhereCondition(uint32_t flags) {
    return ParseExpression(flags | ectxRowValues | ectxContains);
}

PVODExprToken TVODExprParser::ParseHavingCondition(uint32_t flags) {
    return ParseExpression(flags | ectxRowValues | ectxAggregates);
}

// Parsed with its own fixed flags, not those of the query, so nothing the caller allows reaches
// the expression. The final 0 leaves out the ectxOrdering that ParseOrderByItem passes.
PVODExprToken TVODExprParser::ParseGroupByItem() {
    PVODExprToken item = NewToken(etkOrderItem, 0);
    item->AddItem(ParseExpression(kGroupOrderExprFlags));
    ParseCollateAndOrdering(*item, 0);
    return item;
}

PVODExprToken TVODExprParser::ParseOrderByItem() {
    PVODExprToken item = NewToken(etkOrderItem, 0);
    // A collation is kept out of the expression by ectxNoCollate and is left to
    // ParseCollateAndOrdering, which works on the order item itself.
    item->AddItem(ParseExpression(kGroupOrderExprFlags));
    ParseCollateAndOrdering(*item, ectxOrdering);
    return item;
}

// Returns null without consuming anything when no set operator follows, which leaves the operand
// slot of the query empty.
PVODExprToken TVODExprParser::ParseSetOperation(uint32_t flags) {
    uint8_t code = 0;
    if (IsKeyword("UNION"))
        code = eclUnion;
    else if (IsKeyword("EXCEPT"))
        code = eclExcept;
    else if (IsKeyword("INTERSECT"))
        code = eclIntersect;
    else
        return nullptr;
    NextToken();
    // UNION ALL becomes eclUnion plus one. The enumeration must keep every ALL code directly after
    // its plain code.
    if (AcceptKeyword("ALL"))
        ++code;  // each ALL form follows its plain form
    return ParseSetOperand(flags, code);
}

PVODExprToken TVODExprParser::ParseSetOperand(uint32_t flags, uint8_t code) {
    const bool parenthesized = AcceptTokenKind('(');
    // Opened after the parenthesis and closed before its counterpart is skipped, so the Text holds
    // the bare query; the parentheses survive only as a flag.
    BeginSpan();
    PVODExprToken query = ParseQueryExpression(flags & ~ectxInto);
    EndSpan(query->Text);
    if (parenthesized) {
        query->Parenthesized = true;
        SkipTokenKind(')');
    }
    // The marker stands where the query's own node does.
    auto marker = std::make_unique<TVODExprToken>(etkClause, code);
    // The marker is not made by NewToken, and the parser is already past the operand, so the
    // position has to be copied from the query.
    marker->CopyPosition(*query);
    // The operation is recorded on the right operand. Whoever holds the left query reads its
    // operand slot and finds the operator in item 1 of the query there.
    query->SetItem(eqiSetOperation, std::move(marker));
    return query;
}

// The caller has already seen RANGE as the current word. RANGE 5 TO 10 gives the items 5 and 10,
// while RANGE 5 gives 5 and null, so the clause always has two items.
PVODExprToken TVODExprParser::ParseRangeClause(uint32_t flags) {
    PVODExprToken range = NewToken(etkClause, eclRange);
    NextToken();  // RANGE
    range->AddItem(ParsePrimary(flags));
    if (AcceptKeyword("TO"))
        range->AddItem(ParsePrimary(flags));
    else
        range->AddItem(nullptr);
    return range;
}
