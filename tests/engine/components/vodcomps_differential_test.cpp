// Differential check of the query road against SQLite: random small tables
// (NULLs, duplicates, indexed and unindexed columns) and random statements
// (WHERE with three-valued logic, inner, left and comma joins, GROUP BY
// with HAVING, DISTINCT, ORDER BY, set operations, IN, EXISTS and scalar
// sub-queries, derived tables, UPDATE and DELETE) run through the query component of a
// real session and through an in-memory SQLite database holding the same
// rows; the row multisets and the changed-row counts must agree.
//
// Where this dialect defines an answer differently, the SQLite text is
// written to follow the dialect (never the other way round); kRules names
// each such rule. The CI run uses fixed seeds and a few thousand
// statements; VOD_DIFFERENTIAL_SEEDS ("11,12,13") and
// VOD_DIFFERENTIAL_STATEMENTS (per seed) run other seeds and more.

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/engine/components/sqlite_mirror.h"

namespace comptest {
namespace {

// The dialect's rules that the SQLite side of a statement is written to
// follow, with the area of the dialect that defines each.
struct TDialectRule {
    // These entries are documentation: the only code that reads the array is the closing printf,
    // which takes its length. The rewrites themselves are written by hand in PlainItems, Aggregate
    // and Condition, so a change to a rule's text has no effect until the matching method changes
    // too.
    const char* name;
    const char* area;
    const char* sqliteText;
};
// Division is applied in PlainItems, AVG in Aggregate, and both IN rules together in the last case
// of Condition. The LIKE and padding rules have no rewrite in the generator: one is a setting of
// the SQLite connection, the other is kept by the choice of texts in kTexts.
const TDialectRule kRules[] = {
    {"integer division", "arithmetic operators",
     "a quotient of integers is a Float: x / y is written CAST(x AS REAL) / y; a zero divisor "
     "gives NULL on both sides"},
    {"integer AVG", "aggregate functions",
     "AVG of an integer argument is the integer quotient of SUM and COUNT, truncated: written "
     "CAST(AVG(x) AS INTEGER)"},
    {"NULL members of IN", "predicates",
     "IN and NOT IN skip NULL members of their list or sub-query: a NULL member never makes the "
     "answer NULL, so the sub-query is written with WHERE <column> IS NOT NULL"},
    {"NULL left of IN", "predicates",
     "IN and NOT IN answer NULL for a NULL left value, also over an empty sub-query: written "
     "CASE WHEN x IS NULL THEN NULL ELSE x [NOT] IN (...) END"},
    {"case-sensitive LIKE", "predicates",
     "LIKE compares under the value's collation, binary here: PRAGMA case_sensitive_like = ON"},
    {"blank-padded comparison", "comparisons",
     "texts compare as if padded with blanks: the generated texts never end in a blank, so no "
     "rewrite is needed"},
};

// Shapes the generator leaves out, each because the engine answers it
// differently today and the difference is known.
const char* const kNotGenerated[] = {
    // A correlated sub-query in a LEFT OUTER JOIN's ON condition reads the
    // joined table's current row, not the row the join filter tests.
    "sub-queries in the ON condition of a LEFT OUTER JOIN",
    // An UPDATE or DELETE whose sub-query reads the table it changes sees
    // the rows it changed already.
    "sub-queries of UPDATE and DELETE over the table they change",
};

// Both texts of one statement.
struct TSql {
    // The statement as the engine gets it; lite holds the SQLite form. The two differ only where a
    // dialect rule needs a rewrite, and a failure message prints both.
    std::string vod;
    std::string lite;
};

// Joins the two sides separately, so a statement built from fragments stays in step: a rewrite
// inside one fragment reaches the lite side only, and the text around it is the same on both.
TSql operator+(const TSql& a, const TSql& b) {
    return {a.vod + b.vod, a.lite + b.lite};
}
// For a fragment that both dialects read the same way. Anything covered by kRules must be built as
// a TSql with two texts instead.
TSql Same(const std::string& text) {
    return {text, text};
}

// The CREATE INDEX statements in Run and the fixed statements of the derived-table test spell
// these names out, so renaming a table here is not enough.
const char* const kTables[] = {"t1", "t2", "t3"};
// Columns of every table: id, a and b INTEGER with few distinct values and
// NULLs, c VARCHAR(8). Indexes: t1 (a), t2 (b), t2 (c); t3 has none.
const char* const kIntColumns[] = {"id", "a", "b"};
// The texts share first and last letters so that the LIKE patterns split them: 'a%' finds a, ab
// and abc, while '%b' finds ab and b. DerivedTablesAgreeWithSQLite indexes this array with n % 7,
// so that number must follow its length.
const char* const kTexts[] = {"a", "ab", "abc", "b", "ba", "x", "xy"};

// Builds random statements as pairs of texts from one random stream. Select and Change put
// together whole statements: From chooses the tables and fills the scope, the list of qualifiers,
// and the expression methods then name columns only through that scope. Two members steer what the
// nested calls may draw: noSubqueries_ shuts out sub-queries, and writtenTable_ keeps them off the
// table being changed. Every draw advances the stream, so adding or removing one changes all the
// statements that follow for a given seed.
class TGenerator {
public:
    explicit TGenerator(uint64_t seed) : rng_(seed) {}

    // Both ends are included, and low must not exceed high. How the distribution turns generator
    // output into numbers is left to the standard library, so a seed repeats its statements for
    // certain only with the same library.
    int Range(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool Chance(int percent) { return Range(1, 100) <= percent; }
    template <class T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Range(0, static_cast<int>(N) - 1)];
    }
    template <class T>
    const T& Pick(const std::vector<T>& items) {
        // The vector must not be empty, or the range would run from 0 to -1. For the scopes this
        // means that From has to fill them first.
        return items[Range(0, static_cast<int>(items.size()) - 1)];
    }

    // The rows of a table as VALUES lists, the same text for both sides.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        // About one table in twelve stays empty, which exercises outer joins and aggregates over
        // no rows. Run must then leave out the INSERT, since a VALUES clause needs at least one
        // row.
        const int count = Chance(8) ? 0 : Range(1, 8);
        for (int i = 0; i < count; ++i) {
            // One value in five is NULL, the rest run from 0 to high, so a holds 0 to 4 and b
            // holds 0 to 5. A row may read (3, NULL, 5, 'ab').
            auto value = [&](int high) {
                return Chance(20) ? std::string("NULL") : std::to_string(Range(0, high));
            };
            const std::string text = Chance(20) ? "NULL" : std::string("'") + Pick(kTexts) + "'";
            // The id is never NULL but is no key either: it is drawn from 1 to 6 for up to eight
            // rows, so duplicates are common and a table of seven or eight rows must have some.
            rows.push_back("(" + std::to_string(Range(1, 6)) + ", " + value(4) + ", " + value(5) +
                           ", " + text + ")");
        }
        return rows;
    }

    // ---- expressions over the tables in scope (their qualifiers) ----------

    TSql Column(const std::vector<std::string>& scope) {
        // The column c is left out here, so arithmetic, comparisons with constants and the
        // arguments of aggregates stay among integers. TextColumn is the only way to reach c.
        return Same(Pick(scope) + "." + Pick(kIntColumns));
    }
    TSql TextColumn(const std::vector<std::string>& scope) { return Same(Pick(scope) + ".c"); }
    // The range 0 to 5 lies over the values that Rows draws, so that comparisons both hit and
    // miss. As 0 is included, a constant can also become a zero divisor in PlainItems.
    TSql Constant() { return Same(std::to_string(Range(0, 5))); }

    TSql IntExpr(const std::vector<std::string>& scope, int depth) {
        // At depth 0 only a column (three times in four) or a constant comes out, which is what
        // callers rely on when they need a single operand. Above that the scalar sub-query is the
        // last number of the range, so noSubqueries_ drops it by shortening the range by one.
        switch (depth > 0 ? Range(0, noSubqueries_ ? 8 : 9) : Range(0, 3)) {
            case 0:
            case 1:
            case 2:
                return Column(scope);
            case 3:
                return Constant();
            case 4:
                return IntExpr(scope, depth - 1) + Same(" + ") + IntExpr(scope, depth - 1);
            case 5:
                return IntExpr(scope, depth - 1) + Same(" - ") + Constant();
            case 6:
                return Column(scope) + Same(" * ") + Constant();
            case 7:
                return Same("COALESCE(") + Column(scope) + Same(", ") + Constant() + Same(")");
            case 8:
                // Depth does not bound this branch: a condition of depth 0 may start with IntExpr
                // of depth 1, which may again choose CASE. The nesting ends by chance, since it
                // goes on only about one time in thirty at each level.
                return Same("CASE WHEN ") + Condition(scope, 0) + Same(" THEN ") + Column(scope) +
                       Same(" ELSE ") + Constant() + Same(" END");
            default:
                // A scalar sub-query, correlated or not.
                return Same("(SELECT MAX(s.b) FROM ") + Same(SubqueryTable()) + Same(" s") +
                       (Chance(60) ? Same(" WHERE s.a = ") + Column(scope) : Same("")) + Same(")");
        }
    }

    TSql Comparison() { return Same(Pick({" = ", " <> ", " < ", " > ", " <= ", " >= "})); }

    TSql Condition(const std::vector<std::string>& scope, int depth) {
        // Depth 0 ends the recursion with one of the simple predicates, cases 0 to 8. The EXISTS
        // and IN sub-queries are the last two numbers, so noSubqueries_ cuts them off; the flag
        // must also reach IntExpr, because even a simple comparison can hold a scalar sub-query.
        switch (depth > 0 ? Range(0, noSubqueries_ ? 13 : 15) : Range(0, 8)) {
            case 0:
            case 1:
            case 2:
                return IntExpr(scope, 1) + Comparison() + IntExpr(scope, 0);
            case 3:
                return Column(scope) + Same(Chance(50) ? " IS NULL" : " IS NOT NULL");
            case 4:
                // The bounds are drawn independently and may be reversed: BETWEEN 4 AND 1 is true
                // for no value, and its NOT form is true for every value that is not NULL.
                return IntExpr(scope, 0) + Same(Chance(30) ? " NOT BETWEEN " : " BETWEEN ") +
                       Constant() + Same(" AND ") + Constant();
            case 5:
                // This list needs no rewrite for SQLite: it always has three members and none is
                // NULL, so a NULL column gives NULL on both sides and the other values give a
                // plain true or false.
                return Column(scope) + Same(Chance(30) ? " NOT IN (" : " IN (") + Constant() +
                       Same(", ") + Constant() + Same(", ") + Constant() + Same(")");
            case 6:
                return TextColumn(scope) + Same(Chance(30) ? " NOT LIKE '" : " LIKE '") +
                       Same(Pick({"a%", "%b", "_b%", "x%", "%"})) + Same("'");
            case 7:
                return TextColumn(scope) + Comparison() + Same("'") + Same(Pick(kTexts)) +
                       Same("'");
            case 8:
                return Same(Chance(50) ? "TRUE" : "FALSE");
            case 9:
            case 10:
                // No parentheses are added here or around OR, so nested conditions regroup by
                // precedence: p OR q beside AND r reads as p OR (q AND r). Both sides get the same
                // grouping, which makes precedence part of what is compared.
                return Condition(scope, depth - 1) + Same(" AND ") + Condition(scope, depth - 1);
            case 11:
            case 12:
                return Condition(scope, depth - 1) + Same(" OR ") + Condition(scope, depth - 1);
            case 13:
                return Same("NOT (") + Condition(scope, depth - 1) + Same(")");
            case 14: {
                const std::string table = SubqueryTable();
                // The sub-query is always correlated through e.a, so a NULL in either column
                // matches nothing and EXISTS is false, never NULL. The optional extra condition
                // sees only the alias e.
                TSql inner = Same(std::string(Chance(30) ? "NOT " : "") + "EXISTS (SELECT * FROM " +
                                  table + " e WHERE e.a = ") +
                             Column(scope);
                if (Chance(40))
                    inner = inner + Same(" AND ") + Condition({"e"}, 0);
                return inner + Same(")");
            }
            default: {
                // Rule "NULL members of IN".
                const std::string table = SubqueryTable();
                const std::string op = Chance(40) ? " NOT IN " : " IN ";
                // Both texts stay open, without their closing parenthesis, so that the filter can
                // still be appended; the return statement closes them.
                TSql sub = {"(SELECT i.b FROM " + table + " i", "(SELECT i.b FROM " + table + " i"};
                TSql filter = Chance(40) ? Condition({"i"}, 0) : Same("");
                // Testing one side is enough, because both texts of a condition are empty
                // together. On the SQLite side the filter goes into parentheses, so that the added
                // IS NOT NULL applies to all of it.
                if (!filter.vod.empty())
                    sub = sub + TSql{" WHERE " + filter.vod,
                                     " WHERE (" + filter.lite + ") AND i.b IS NOT NULL"};
                else
                    sub.lite += " WHERE i.b IS NOT NULL";
                // The value must be a plain column, as the SQLite text repeats it. For t1.a and t2
                // the engine gets t1.a IN (SELECT i.b FROM t2 i), and SQLite gets CASE WHEN t1.a
                // IS NULL THEN NULL ELSE t1.a IN (SELECT i.b FROM t2 i WHERE i.b IS NOT NULL) END.
                const TSql column = Column(scope);
                return TSql{column.vod + op + sub.vod + ")",
                            "CASE WHEN " + column.lite + " IS NULL THEN NULL ELSE " + column.lite +
                                op + sub.lite + ") END"};
            }
        }
    }

    // ---- FROM clauses --------------------------------------------------------

    // A FROM clause and the qualifiers in scope.
    TSql From(std::vector<std::string>& scope) {
        // Shapes 0 to 2 read one table, 3 to 7 join the base tables, 8 and 9 use derived tables.
        // The scope is replaced whatever it held, and every qualifier put in it must offer id, a,
        // b and c, since Column and TextColumn pick among these blindly.
        const int shape = Range(0, 9);
        if (shape <= 2) {
            scope = {Pick(kTables)};
            return Same(" FROM " + scope[0]);
        }
        if (shape == 8) {
            // A derived table with the tables' columns, filtered or not.
            scope = {"d"};
            const std::string table = Pick(kTables);
            TSql inner =
                Same(std::string(" FROM (SELECT s.id, s.a, s.b, s.c FROM ") + table + " s");
            if (Chance(60))
                inner = inner + Same(" WHERE ") + Condition({"s"}, 0);
            return inner + Same(") AS d");
        }
        if (shape == 9) {
            // A table joined with a grouped derived table.
            scope = {"t1", "d"};
            // The aggregates are renamed to id, b and c so that d looks like any other table to
            // the expression methods. Grouping by g.a leaves one row per value, so the join cannot
            // multiply rows of t1, and the group whose a is NULL joins to nothing.
            const std::string table = Pick(kTables);
            return Same(std::string(Chance(50) ? " FROM t1 LEFT OUTER JOIN" : " FROM t1 JOIN") +
                        " (SELECT MIN(g.id) AS id, g.a, MAX(g.b) AS b, MIN(g.c) AS c FROM " +
                        table + " g GROUP BY g.a) d ON d.a = t1.a");
        }
        // The shapes left over start from t1 and t2; those that add t3 extend the scope below. The
        // conditions in on name t1 and t2 only, because t3 is not joined yet where they stand.
        scope = {"t1", "t2"};
        auto on = [&]() {
            switch (Range(0, 4)) {
                case 0:
                    return Same("t1.a = t2.b");
                case 1:
                    return Same("t1.b = t2.a AND ") + Condition({"t2"}, 0);
                case 2:
                    return Same("t1.a < t2.id");
                case 3:
                    // No column at all: the join must still join.
                    return Same(Pick({"90 IS NOT NULL", "1 = 1", "TRUE"}));
                default:
                    return Same("t1.id = t2.id AND ") + Condition({"t1"}, 0);
            }
        };
        // A LEFT OUTER JOIN's ON condition takes no sub-query (see
        // kNotGenerated).
        auto outerOn = [&]() {
            // The flag is needed although on asks for conditions of depth 0 only: their
            // comparisons call IntExpr with depth 1, which could draw a scalar sub-query. It must
            // be cleared again before returning, or the WHERE clause and all later statements
            // would lose their sub-queries too.
            noSubqueries_ = true;
            const TSql condition = on();
            noSubqueries_ = false;
            return condition;
        };
        switch (shape) {
            case 3:
                return Same(" FROM t1 JOIN t2 ON ") + on();
            case 4:
                return Same(" FROM t1 LEFT OUTER JOIN t2 ON ") + outerOn();
            case 5:
                return Same(" FROM t1, t2");
            case 6:
                scope.push_back("t3");
                return Same(" FROM t1 JOIN t2 ON ") + on() + Same(", t3");
            default:
                scope.push_back("t3");
                // The inner join after the outer one tests t1.b, not a column of t2, so rows of t1
                // that found no partner in t2 can survive with NULLs in the t2 columns.
                return Same(" FROM t1 LEFT OUTER JOIN t2 ON ") + outerOn() +
                       Same(" JOIN t3 ON t3.a = t1.b");
        }
    }

    TSql Where(const std::vector<std::string>& scope) {
        return Chance(75) ? Same(" WHERE ") + Condition(scope, 2) : Same("");
    }

    // ---- statements ------------------------------------------------------------

    // A plain select list of count items (rule "integer division").
    // With integersOnly (the operands of a set operation), every item is
    // an integer expression.
    TSql PlainItems(const std::vector<std::string>& scope, int count, bool integersOnly = false) {
        TSql items;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                items = items + Same(", ");
            // The two operands of a set operation draw their items independently. Without this
            // restriction a text or a Float in one operand could stand in the same position as an
            // integer in the other.
            if (integersOnly) {
                items = items + IntExpr(scope, 1);
            } else if (Chance(10)) {
                // Both operands must be of depth 0. With a sum on the left, the engine's text a +
                // b / c would divide only b, while CAST(a + b AS REAL) / c divides the sum, and
                // the two sides would answer different questions.
                const TSql left = IntExpr(scope, 0);
                const TSql right = IntExpr(scope, 0);
                items = items + TSql{left.vod + " / " + right.vod,
                                     "CAST(" + left.lite + " AS REAL) / " + right.lite};
            } else if (Chance(15)) {
                items = items + TextColumn(scope);
            } else {
                items = items + IntExpr(scope, 1);
            }
        }
        return items;
    }

    // An aggregate over scope (rule "integer AVG"), at times inside a
    // larger expression.
    TSql Aggregate(const std::vector<std::string>& scope) {
        const TSql arg = Chance(70) ? Column(scope) : IntExpr(scope, 1);
        TSql call;
        switch (Range(0, 6)) {
            case 0:
                call = Same("COUNT(*)");
                break;
            case 1:
                call = Same("COUNT(") + arg + Same(")");
                break;
            case 2:
                call = Same("SUM(") + arg + Same(")");
                break;
            case 3:
                call = Same("MIN(") + arg + Same(")");
                break;
            case 4:
                call = Same("MAX(") + arg + Same(")");
                break;
            case 5:
                call = Same("COUNT(DISTINCT ") + arg + Same(")");
                break;
            default:
                // The rewrite holds because the argument is always an integer expression. For the
                // values 1 and 2 the engine computes 3 / 2 as 1, and SQLite's 1.5 is cut to 1 by
                // the cast; with no values both sides give NULL.
                call = TSql{"AVG(" + arg.vod + ")", "CAST(AVG(" + arg.lite + ") AS INTEGER)"};
                break;
        }
        // Half of the aggregates come back bare, the others inside a negation, a sum or a product,
        // so that aggregates are also tested as operands of an expression. A NULL result stays
        // NULL through all three.
        switch (Range(0, 5)) {
            case 0:
                return Same("- ") + call;
            case 1:
                return call + Same(" + ") + Constant();
            case 2:
                return call + Same(" * 2");
            default:
                return call;
        }
    }

    TSql Select() {
        std::vector<std::string> scope;
        // From has to run before anything else, because it fills the scope that all the calls
        // below pick from.
        const TSql from = From(scope);
        const int kind = Range(0, 9);
        if (kind <= 3) {
            // Plain rows, DISTINCT at times, ORDER BY a selected column.
            const bool distinct = Chance(30);
            // The first column is kept apart so that ORDER BY can name it again. It is always in
            // the select list, which a sort together with DISTINCT requires.
            const TSql first = Column(scope);
            const TSql items =
                first + (Chance(70) ? Same(", ") + PlainItems(scope, Range(1, 2)) : Same(""));
            TSql sql =
                Same(distinct ? "SELECT DISTINCT " : "SELECT ") + items + from + Where(scope);
            if (Chance(40))
                sql = sql + Same(" ORDER BY ") + first + Same(Chance(50) ? " DESC" : "");
            return sql;
        }
        if (kind <= 6) {
            // Groups with HAVING; DISTINCT over part of the grouped items.
            const TSql group1 = Column(scope);
            const bool two = Chance(40);
            const TSql group2 = two ? Column(scope) : TSql{};
            const bool distinct = Chance(25);
            TSql items = Same(distinct ? "SELECT DISTINCT " : "SELECT ");
            // Hiding the first key gives DISTINCT something to do: the groups (1, 5) and (2, 5)
            // shown by their second key alone yield 5 twice, and one must go. It is hidden only
            // when a second key exists, so the select list never starts with a comma.
            const bool showFirst = !(distinct && two && Chance(60));
            if (showFirst)
                items = items + group1;
            if (two)
                items = items + (showFirst ? Same(", ") : Same("")) + group2;
            // Without DISTINCT there is at least one aggregate; with it there may be none, leaving
            // only the keys. The leading comma in the loop is right in either case, as at least
            // one key has been written before it.
            const int aggregates = distinct ? Range(0, 1) : Range(1, 3);
            for (int i = 0; i < aggregates; ++i)
                items = items + Same(", ") + Aggregate(scope);
            TSql sql = items + from + Where(scope) + Same(" GROUP BY ") + group1 +
                       (two ? Same(", ") + group2 : Same(""));
            if (Chance(60)) {
                TSql having;
                switch (Range(0, 4)) {
                    case 0:
                        having = group1 + Comparison() + Constant();
                        break;
                    case 1:
                        having = Same("COUNT(*) > ") + Same(std::to_string(Range(0, 2)));
                        break;
                    case 2:
                        // NOT binds more loosely than IS NULL, so this keeps the groups whose key
                        // is not NULL. Read as (NOT key) IS NULL it would keep the opposite ones.
                        having = Same("NOT ") + group1 + Same(" IS NULL");
                        break;
                    case 3:
                        having = Aggregate(scope) + Comparison() + Constant();
                        break;
                    default:
                        having = Same("NOT (") + group1 + Same(" > 2 AND ") + Aggregate(scope) +
                                 Same(" < 3)");
                        break;
                }
                sql = sql + Same(" HAVING ") + having;
            }
            // A hidden key is not sorted by, since a DISTINCT query can order only by what it
            // selects.
            if (showFirst && Chance(30))
                sql = sql + Same(" ORDER BY ") + group1;
            return sql;
        }
        if (kind <= 8) {
            // The one row of aggregates, over no rows at times.
            TSql items = Same("SELECT ") + Aggregate(scope);
            for (int i = Range(0, 2); i > 0; --i)
                items = items + Same(", ") + Aggregate(scope);
            // With no GROUP BY the answer is one row even when nothing qualifies: the bare COUNT
            // is then 0, and SUM, MIN, MAX and AVG are NULL. WHERE 1 = 0 forces this case whatever
            // the tables hold.
            const TSql where = Chance(15) ? Same(" WHERE 1 = 0") : Where(scope);
            return items + from + where;
        }
        // A set operation of two plain selects with as many columns.
        const int count = Range(1, 2);
        std::vector<std::string> scope2;
        // The second operand gets its own FROM and scope, which may name the same tables as the
        // first. Only the number of items has to agree, hence the shared count.
        const TSql from2 = From(scope2);
        const TSql left = Same("SELECT ") + PlainItems(scope, count, true) + from + Where(scope);
        const TSql right =
            Same("SELECT ") + PlainItems(scope2, count, true) + from2 + Where(scope2);
        return left + Same(Pick({" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "})) + right;
    }

    // An UPDATE or DELETE; its sub-queries read the other tables only (see
    // kNotGenerated).
    TSql Change() {
        const std::string table = Pick(kTables);
        // This must be set before the condition and the SET expression are drawn, as SubqueryTable
        // reads it, and cleared at the end so that the next Select may use all tables again.
        writtenTable_ = table;
        const std::vector<std::string> scope = {table};
        const TSql where = Chance(80) ? Same(" WHERE ") + Condition(scope, 1) : Same("");
        TSql sql;
        if (Chance(40)) {
            sql = Same("DELETE FROM " + table) + where;
        } else {
            const std::string column = Pick({"a", "b"});
            sql = Same("UPDATE " + table + " SET " + column + " = ") + IntExpr(scope, 1) + where;
        }
        writtenTable_.clear();
        return sql;
    }

private:
    const char* SubqueryTable() {
        const char* table = nullptr;
        // Draws again until the table differs from the one being changed. The loop ends because
        // only one of the three names can be excluded; outside Change the member is empty and the
        // first draw is taken.
        do
            table = Pick(kTables);
        while (writtenTable_ == table);
        return table;
    }

    std::mt19937_64 rng_;
    bool noSubqueries_ = false;
    std::string writtenTable_;
    // For lists of literals written at the call. It hands back the pointer itself, not a reference
    // into the list, so the result stays valid after the temporary list is gone.
    const char* Pick(std::initializer_list<const char*> items) {
        return items.begin()[Range(0, static_cast<int>(items.size()) - 1)];
    }
};

// Reads numbers separated by commas and stops at the first thing that is not one: "11,12,x" gives
// 11 and 12. An unset or empty variable gives the fallback, but a text that starts with no number
// gives an empty list, so callers must be ready for that.
std::vector<uint64_t> NumbersFromEnvironment(const char* name, std::vector<uint64_t> fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    std::vector<uint64_t> numbers;
    for (const char* p = text; *p;) {
        uint64_t n = 0;
        auto [end, error] = std::from_chars(p, p + std::strlen(p), n);
        if (error != std::errc())
            break;
        numbers.push_back(n);
        p = *end == ',' ? end + 1 : end;
    }
    return numbers;
}

class DifferentialTest : public ComponentsTest {
protected:
    // The session's files live in memory: every statement commits, and
    // syncs to a disk would take most of the run.
    ScratchFolder memory{"/dev/shm"};

    // The count is read from the same query object that ran the statement, and only after it has
    // run.
    int EngineChange(const std::string& sql) {
        auto query = DemoQuery(sql);
        query->ExecuteStatement();
        return query->RowsAffected();
    }

    // Runs statements statements of seed on both sides; each difference is
    // a failure naming the seed and both texts. Answers the count run.
    int Run(uint64_t seed, int statements) {
        // Uses the database opened last, so the test must have opened one before calling Run.
        TVODDatabase& db = *databases.back();
        TGenerator generator(seed);
        TSQLite lite;
        int run = 0;
        int differences = 0;
        // The tables' rows as SQLite holds them, for the failure message.
        auto tables = [&]() {
            std::string text;
            for (const char* table : kTables) {
                text += std::string("\n  ") + table + ":";
                for (const std::string& row : lite.Rows(std::string("SELECT * FROM ") + table))
                    text += " (" + row + ")";
            }
            return text;
        };
        auto compare = [&](const TSql& sql, auto engine, auto sqlite) {
            ++run;
            // Taken before the statement runs, so that the message for a failed UPDATE or DELETE
            // shows the rows it started from and the case can be rebuilt by hand.
            const std::string before = tables();
            std::string vod;
            std::string other;
            // An exception becomes a result text, so an error on one side only counts as a
            // difference and the run goes on. If both sides fail, their messages are compared like
            // any other result.
            try {
                vod = engine(sql.vod);
            } catch (const std::exception& e) {
                vod = std::string("error ") + e.what();
            }
            try {
                other = sqlite(sql.lite);
            } catch (const std::exception& e) {
                other = std::string("error ") + e.what();
            }
            // The counter moves only on a difference. The first 40 are reported; the next one is
            // counted silently and makes the outer loop stop after the current round, so that one
            // broken feature does not flood the log.
            if (vod != other && ++differences <= 40)
                ADD_FAILURE() << "seed " << seed << "\n  engine: " << sql.vod << "\n    -> " << vod
                              << "\n  SQLite: " << sql.lite << "\n    -> " << other << before;
        };
        // The row count comes first and each row is bracketed, so no rows and one row of empty
        // text give different strings. The rows are written in the order received; no sorting
        // happens here.
        auto joined = [](const std::vector<std::string>& rows) {
            std::string text = std::to_string(rows.size()) + " rows:";
            for (const std::string& row : rows)
                text += " [" + row + "]";
            return text;
        };
        // A full round makes 52 comparisons: 40 selects, then three changes with three table
        // checks each. A run of 1000 thus takes 19 full rounds (988) and twelve selects of a
        // twentieth.
        while (run < statements && differences <= 40) {
            // New tables for each round.
            for (const char* table : kTables) {
                const std::string name = table;
                // In the first round there is nothing to drop: the SQLite database is new, and the
                // previous run dropped its engine tables at its end.
                if (run > 0) {
                    db.Execute("DROP TABLE " + name);
                    lite.Execute("DROP TABLE " + name);
                }
                const std::string create =
                    "CREATE TABLE " + name + " (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8))";
                db.Execute(create);
                lite.Execute(create);
                const std::vector<std::string> rows = generator.Rows();
                if (!rows.empty()) {
                    std::string insert = "INSERT INTO " + name + " VALUES ";
                    for (size_t i = 0; i < rows.size(); ++i)
                        insert += (i > 0 ? ", " : "") + rows[i];
                    db.Execute(insert);
                    lite.Execute(insert);
                }
            }
            // Keys of one, two and three columns: a key's values are held
            // in place up to two columns and in a block of their own beyond.
            for (const char* index :
                 {"CREATE INDEX t1a ON t1 (a)", "CREATE INDEX t2b ON t2 (b)",
                  "CREATE INDEX t2c ON t2 (c)", "CREATE INDEX t1ba ON t1 (b, a)",
                  "CREATE INDEX t3abc ON t3 (a, b, c)"}) {
                // The indexes are created after the rows, so they are built from existing data,
                // and the changes later in the round must then keep them up to date. Their names
                // return each round, which works because dropping a table drops its indexes.
                db.Execute(index);
                lite.Execute(index);
            }
            for (int i = 0; i < 40 && run < statements; ++i) {
                const TSql sql = generator.Select();
                compare(
                    sql, [&](const std::string& text) { return joined(EngineRows(text)); },
                    [&](const std::string& text) { return joined(lite.Rows(text)); });
            }
            // Changes come last in a round and build on each other, as nothing restores the rows
            // in between. Once a change goes wrong, the later checks of the same round may differ
            // as a consequence, so the first failure is the one to look at.
            for (int i = 0; i < 3 && run < statements; ++i) {
                const TSql sql = generator.Change();
                compare(
                    sql,
                    [&](const std::string& text) { return std::to_string(EngineChange(text)); },
                    [&](const std::string& text) {
                        // The change count belongs to the latest statement on the connection, so
                        // it has to be read before anything else changes rows there.
                        lite.Execute(text);
                        return std::to_string(lite.Changes());
                    });
                // Equal counts do not prove equal effects, so all tables are read back, which
                // would also reveal a change to the wrong table. These reads do not check the
                // statement limit, so a run can end up to three past it.
                for (const char* table : kTables) {
                    const TSql all = Same(std::string("SELECT * FROM ") + table);
                    compare(
                        all, [&](const std::string& text) { return joined(EngineRows(text)); },
                        [&](const std::string& text) { return joined(lite.Rows(text)); });
                }
            }
        }
        // The engine's database outlives this run, unlike the SQLite one, so the tables must go
        // before the next seed creates them again.
        for (const char* table : kTables)
            db.Execute(std::string("DROP TABLE ") + table);
        return run;
    }
};

// Each form a derived table (a query in FROM) takes, over a few rounds of
// random rows; the statements that change rows are compared by the count
// they report and the rows they leave.
const char* const kDerivedSelects[] = {
    "SELECT * FROM (SELECT id, a FROM t1 WHERE a > 1) AS d",
    "SELECT d.x FROM (SELECT id * 2 AS x FROM t1) d WHERE d.x < 7",
    "SELECT t2.id, d.a FROM t2 JOIN (SELECT id, a FROM t1) d ON d.id = t2.id",
    "SELECT t2.id, d.s FROM t2 LEFT OUTER JOIN (SELECT a, SUM(b) AS s FROM t1 GROUP BY a) d "
    "ON d.a = t2.a",
    "SELECT d.id, t2.b FROM (SELECT id FROM t1 WHERE a IS NOT NULL) d RIGHT OUTER JOIN t2 "
    "ON t2.id = d.id",
    "SELECT d.id, e.b FROM (SELECT id, a FROM t1) d JOIN (SELECT id, b FROM t2) e ON e.b = d.a",
    "SELECT d.id, e.id FROM (SELECT id FROM t1) d, (SELECT id FROM t3) e WHERE d.id = e.id",
    "SELECT d.a, e.n FROM (SELECT DISTINCT a FROM t1) d LEFT OUTER JOIN "
    "(SELECT b, COUNT(*) AS n FROM t2 GROUP BY b) e ON e.b = d.a",
    "SELECT * FROM (SELECT a FROM t1 UNION SELECT b FROM t2) d",
    "SELECT * FROM (SELECT a FROM t1 EXCEPT SELECT b FROM t2) d WHERE d.a IS NOT NULL",
    "SELECT x FROM (SELECT a AS x FROM t1) d UNION ALL SELECT id FROM t2",
    "SELECT d.a FROM (SELECT a FROM t1) d INTERSECT SELECT e.b FROM (SELECT b FROM t2) e",
    "SELECT * FROM (SELECT a, COUNT(*) AS n, MAX(b) AS m FROM t1 GROUP BY a HAVING COUNT(*) > 1) d",
    "SELECT * FROM (SELECT DISTINCT a, b FROM t2) d",
    "SELECT * FROM (SELECT COUNT(*) AS n, MAX(a) AS m, MIN(c) AS c FROM t1) d",
    "SELECT * FROM (SELECT COUNT(*) AS n FROM t1 WHERE 1 = 0) d",
    "SELECT MAX(d.a), MIN(d.a), COUNT(*) FROM (SELECT a FROM t1 ORDER BY a DESC) d",
    "SELECT COUNT(*) FROM (SELECT DISTINCT b FROM t2) d",
    "SELECT d.a, COUNT(*), SUM(d.b) FROM (SELECT a, b FROM t1 WHERE b IS NOT NULL) d GROUP BY d.a",
    "SELECT * FROM (SELECT x + 1 AS y FROM (SELECT a + 1 AS x FROM t1) i WHERE x > 1) o",
    "SELECT o.id FROM (SELECT i.id FROM (SELECT id, b FROM t2 WHERE b > 0) i JOIN t3 "
    "ON t3.id = i.id) o",
    "SELECT d.* FROM (SELECT id, c FROM t1) d WHERE d.c LIKE 'a%'",
    "SELECT id FROM t2 WHERE a IN (SELECT d.a FROM (SELECT a FROM t1 WHERE a IS NOT NULL) d)",
    "SELECT id FROM t2 WHERE a NOT IN (SELECT d.a FROM (SELECT a FROM t1 WHERE a IS NOT NULL) d) "
    "AND a IS NOT NULL",
    "SELECT id FROM t2 WHERE EXISTS (SELECT * FROM (SELECT a FROM t1) d WHERE d.a = t2.a)",
    "SELECT id, (SELECT MAX(d.b) FROM (SELECT b FROM t1) d) FROM t2",
    "SELECT X.a FROM (SELECT a FROM t1) X UNION SELECT X.b FROM (SELECT b FROM t2) X",
    "SELECT * FROM t1, t2 WHERE t2.id = t1.id",
    "SELECT * FROM t2 JOIN (SELECT id, a FROM t1) d ON d.id = t2.id",
    "SELECT d.*, t2.*, d.* FROM t2 JOIN (SELECT id, a FROM t1) d ON d.id = t2.id",
};

// Order matters: all of these act on t3 and keep their effects. The two INSERTs add rows, the
// second leaving b and c NULL, and the UPDATEs and the DELETE then work on what is there.
const char* const kDerivedChanges[] = {
    "INSERT INTO t3 SELECT * FROM (SELECT id, a, b, c FROM t1 WHERE a > 1) d",
    "INSERT INTO t3 (id, a) SELECT d.n, d.a FROM (SELECT a, COUNT(*) AS n FROM t2 GROUP BY a) d",
    "UPDATE t3 SET a = 9 WHERE id IN (SELECT d.id FROM (SELECT id FROM t2 WHERE b > 1) d)",
    "UPDATE t3 SET b = (SELECT MAX(d.a) FROM (SELECT a FROM t1) d) WHERE a < 3",
    "DELETE FROM t3 WHERE EXISTS (SELECT * FROM (SELECT id FROM t1) d WHERE d.id = t3.id)",
};

// Runs fixed statements as one text on both sides, with no rewriting. A statement added to the
// lists must therefore avoid what kRules covers, such as integer division and AVG; the IN
// sub-queries over nullable columns filter out NULLs for this reason.
TEST_F(DifferentialTest, DerivedTablesAgreeWithSQLite) {
    TVODSession& session = NewSession();
    session.SetLocalConfigPath(memory.Path());
    session.SetLocalTempTablesPath(memory.Path());
    session.Execute("CREATE DATABASE Diff PATH " + Quoted(memory.Path() + "/Diff/"));
    TVODDatabase& db = NewDatabase("DB", "Diff");
    auto joined = [](const std::vector<std::string>& rows) {
        std::string text = std::to_string(rows.size()) + " rows:";
        for (const std::string& row : rows)
            text += " [" + row + "]";
        return text;
    };
    // Rows with duplicates and NULLs in every column, different per table
    // and per round.
    auto value = [](int n, int modulo, int nullEvery) {
        // NULL wins over the remainder: value(12, 5, 6) is NULL because 12 is a multiple of 6,
        // while value(13, 5, 6) is 3.
        return n % nullEvery == 0 ? std::string("NULL") : std::to_string(n % modulo);
    };
    for (int seed = 0; seed < 3; ++seed) {
        TSQLite lite;
        for (int t = 0; t < 3; ++t) {
            const std::string table = kTables[t];
            const std::string create =
                "CREATE TABLE " + table + " (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8))";
            db.Execute(create);
            lite.Execute(create);
            // The tables get 10, 12 and 14 rows. With ids of 1 to 7 only, each table is sure to
            // hold duplicate ids.
            for (int i = 1; i <= 10 + 2 * t; ++i) {
                // The factor t + 2 sets the tables apart and seed shifts the values per round. For
                // the first table, seed 0 and i = 3, n is 6 and the row is (7, NULL, 2, 'xy'): 6 %
                // 7 + 1, a multiple of 6, 18 % 4, and kTexts[6].
                const int n = i * (t + 2) + seed;
                const std::string text =
                    n % 4 == 0 ? "NULL" : "'" + std::string(kTexts[n % 7]) + "'";
                const std::string insert = "INSERT INTO " + table + " VALUES (" +
                                           std::to_string(n % 7 + 1) + ", " + value(n, 5, 6) +
                                           ", " + value(n * 3, 4, 5) + ", " + text + ")";
                db.Execute(insert);
                lite.Execute(insert);
            }
        }
        auto compare = [&](const std::string& sql, const std::string& vod,
                           const std::string& other) {
            EXPECT_EQ(vod, other) << "seed " << seed << ": " << sql;
        };
        for (const char* sql : kDerivedSelects)
            compare(sql, joined(EngineRows(sql)), joined(lite.Rows(sql)));
        for (const char* sql : kDerivedChanges) {
            // The engine's count is compared first and the rows of t3 afterwards, so a wrong count
            // and a wrong effect show up as separate failures.
            const int changed = EngineChange(sql);
            lite.Execute(sql);
            compare(sql, std::to_string(changed), std::to_string(lite.Changes()));
            const std::string all = "SELECT * FROM t3";
            compare(sql, joined(EngineRows(all)), joined(lite.Rows(all)));
        }
        // Only the engine's tables need dropping, as each round starts with a new SQLite object.
        for (const char* table : kTables)
            db.Execute(std::string("DROP TABLE ") + table);
    }
}

TEST_F(DifferentialTest, QueriesAgreeWithSQLite) {
    TVODSession& session = NewSession();
    session.SetLocalConfigPath(memory.Path());
    session.SetLocalTempTablesPath(memory.Path());
    session.Execute("CREATE DATABASE Diff PATH " + Quoted(memory.Path() + "/Diff/"));
    NewDatabase("DB", "Diff");
    const std::vector<uint64_t> seeds = NumbersFromEnvironment("VOD_DIFFERENTIAL_SEEDS", {1, 2, 3});
    const std::vector<uint64_t> counts =
        NumbersFromEnvironment("VOD_DIFFERENTIAL_STATEMENTS", {1000});
    // Only the first number of the variable counts. If its text held no number the list is empty,
    // and the default of 1000 applies here instead.
    const int perSeed = counts.empty() ? 1000 : static_cast<int>(counts[0]);
    int total = 0;
    for (uint64_t seed : seeds)
        total += Run(seed, perSeed);
    std::printf(
        "differential: %d statements over %zu seeds (%zu dialect rules, %zu shapes left "
        "out)\n",
        total, seeds.size(), std::size(kRules), std::size(kNotGenerated));
    // At least, not exactly: the table checks after a change can carry a run a little past its
    // limit. A run cut short by too many differences can fall below it and fail here as well.
    EXPECT_GE(total, perSeed * static_cast<int>(seeds.size()));
}

}  // namespace
}  // namespace comptest
