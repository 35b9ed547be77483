/*
 * Feeds SQL text through one of three parse entries (expression, query, statement), renders the
 * resulting tree with a builder and compares the text with a fixed normal form. Most tests go
 * through CheckRoundTrips, which parses the rendered text again and demands the same rendering, so
 * the builder may only write what the parser can read back. The remaining tests alter the parsed
 * tree or the builder's switches by hand and read the builder's own text. No validater runs on
 * these trees, so names such as T or a need not exist in a catalog.
 */
#include <gtest/gtest.h>

#include "engine/foundation/vodvalue.h"
#include "engine/sql/vodexpr_build.h"
#include "sqlstmt_fixture.h"

namespace sqltest {
namespace vodexpr_build_test {

// The expression cases call COUNT, SUM and LIST outside a query, hence ectxAggregates here. The
// query set below does without it, and its cases still use COUNT(*) in select lists and HAVING.
constexpr uint32_t kExprFlags = ectxFilterExpr | ectxQueries | ectxColumnQualifier | ectxRowValues |
                                ectxDynamicParams | ectxAggregates;
// The qualifier and INTO flags go with cases such as D.S.X and "select a into x", which have no
// counterpart among the plain expressions.
constexpr uint32_t kQueryFlags = ectxDynamicParams | ectxQueries | ectxSchemaQualifier |
                                 ectxDatabaseQualifier | ectxColumnQualifier | ectxInto |
                                 ectxRowValues;

// Rendered is both the expected result for Text and a fixed point: parsed and rendered again, it
// must give itself.
struct TRoundTrip {
    const char* Text;
    const char* Rendered;
};

// googletest builds a fresh fixture for each test, so MultiLine or IndentLevel set in one test
// does not reach the next one.
class BuilderTest : public StatementTest {
protected:
    // The single-line rendering of text parsed through entry.
    std::string Render(TEntry entry, const std::string& text) {
        // An engine error becomes the returned text, so a case that fails to parse shows its
        // message in the comparison and the remaining cases of the table still run. Other
        // exception types pass through.
        try {
            auto expr = CompileWith(std::move(entry), text);
            std::string rendered;
            // With all three switches off, parameters stay as question marks and the text holds no
            // plan or statistics additions.
            BuildTokenText(builder, expr->Tree(), false, false, false, rendered);
            return rendered;
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
    }
    static TEntry ExprEntry() {
        return [](TVODExprParser& p) { return p.ParseWholeExpression(kExprFlags); };
    }
    static TEntry QueryEntry() {
        return [](TVODExprParser& p) { return p.ParseQueryExpression(kQueryFlags); };
    }

    // Renders each text, checks the normal form, and checks that the normal
    // form reads back into a tree that renders the same.
    void CheckRoundTrips(TEntry entry, std::initializer_list<TRoundTrip> cases) {
        // Render takes the entry by value and moves from its own copy, so the same entry serves
        // both calls of every case.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Text);
            const std::string rendered = Render(entry, c.Text);
            EXPECT_EQ(rendered, c.Rendered);
            // The second pass starts from the text just rendered, not from the expected one. A
            // wrong first rendering therefore still tells whether the builder's output is at least
            // stable.
            EXPECT_EQ(Render(entry, rendered), rendered);
        }
    }

    // Shared by all renderings of a test. BuildTokenText hands back a separate string, while
    // BuildQuery and BuildStatement leave their output in Text().
    TVODExprBuilder builder;
};

// Normal form quotes every identifier, writes keywords in capitals and puts one space around
// operators. Parentheses that carry the grouping must survive: without them a+b*(c-1) would read
// back as (a+b*c)-1, and the NOT over the OR pair would cover only its first comparison.
TEST_F(BuilderTest, ExpressionsRenderInNormalForm) {
    CheckRoundTrips(
        ExprEntry(),
        {
            {"_Name = 'Smith'", "\"_Name\" = 'Smith'"},
            {"T.Name = 'O''Brien'", "\"T\".\"Name\" = 'O''Brien'"},
            {"a+b*(c-1) >= 2.5", "\"a\" + \"b\" * (\"c\" - 1) >= 2.5"},
            {"not (a < 1 or b <> 2) and c mod 3 = 0",
             "NOT (\"a\" < 1 OR \"b\" <> 2) AND \"c\" MOD 3 = 0"},
            {"d = date '2007-01-31' or t > time '10:00:00' or s < timestamp '2007-01-31 10:00'",
             "\"d\" = DATE '2007-01-31' OR \"t\" > TIME '10:00:00' OR "
             "\"s\" < TIMESTAMP '2007-01-31 10:00'"},
            {"b = x'0A1B'", "\"b\" = X'0A1B'"},
            {"i = interval '1 10:00:00' day to second",
             "\"i\" = INTERVAL '1 10:00:00' DAY TO SECOND"},
            {"m = interval '2-3' year to month", "\"m\" = INTERVAL '2-3' YEAR TO MONTH"},
            {"x between 1 and 5 and y not between 'a' and 'b'",
             "\"x\" BETWEEN 1 AND 5 AND \"y\" NOT BETWEEN 'a' AND 'b'"},
            {"x in (1,2,3) or y not in ('a')", "\"x\" IN (1, 2, 3) OR \"y\" NOT IN ('a')"},
            {"x is null and y is not null", "\"x\" IS NULL AND \"y\" IS NOT NULL"},
            {"n like 'a%' escape '\\' and m not like 'b_'",
             "\"n\" LIKE 'a%' ESCAPE '\\' AND \"m\" NOT LIKE 'b_'"},
            {"notes contains 'x' and notes does not contain any 'y z'",
             "\"notes\" CONTAINS 'x' AND \"notes\" DOES NOT CONTAIN ANY 'y z'"},
            {"v = true and w is null and z = null",
             "\"v\" = TRUE AND \"w\" IS NULL AND \"z\" = NULL"},
            {"-a = ?", "- \"a\" = ?"},
            {"(a, b) = (1, 2)", "(\"a\", \"b\") = (1, 2)"},
            {"_Name collate ANSI_CI = 'x'", "\"_Name\" COLLATE \"ANSI_CI\" = 'x'"},
        });
}

// Synonyms fold into one name, and keyword forms become comma forms: substr(a, 1, 2) and
// substring(a from 1 for 2) both end as SUBSTRING("a", 1, 2). The parser has to accept the comma
// forms too, such as CAST("a", VARCHAR(10)), or the second pass fails. Shorthands are written out:
// ltrim(a) becomes a TRIM with an explicit blank, and "case a when 1 then 2 end" becomes a
// searched CASE with ELSE NULL.
TEST_F(BuilderTest, FunctionsRenderWithTheirNormalNames) {
    CheckRoundTrips(
        ExprEntry(),
        {
            {"ucase(a) = lcase(b)", "UPPER(\"a\") = LOWER(\"b\")"},
            {"char_length(a) > ceil(1.5)", "LENGTH(\"a\") > CEILING(1.5)"},
            {"substr(a, 1, 2) = 'x'", "SUBSTRING(\"a\", 1, 2) = 'x'"},
            {"substring(a from 1 for 2) = 'x'", "SUBSTRING(\"a\", 1, 2) = 'x'"},
            {"cast(a as varchar(10)) = 'x'", "CAST(\"a\", VARCHAR(10)) = 'x'"},
            {"extract(year from d) = 2007", "EXTRACT(YEAR, \"d\") = 2007"},
            {"trim(leading 'x' from a) = ''", "TRIM(LEADING 'x', \"a\") = ''"},
            {"ltrim(a) = 'b'", "TRIM(LEADING ' ', \"a\") = 'b'"},
            {"case when a = 1 then 'one' else 'two' end = 'one'",
             "CASE WHEN \"a\" = 1 THEN 'one' ELSE 'two' END = 'one'"},
            {"case a when 1 then 2 end = 2", "CASE WHEN \"a\" = 1 THEN 2 ELSE NULL END = 2"},
            {"cardinality(a) = 0", "CARDINALITY(\"a\") = 0"},
            {"exists (select * from T)", "EXISTS (SELECT ALL * FROM \"T\")"},
            {"count(*) > 0", "COUNT(*) > 0"},
            {"list(distinct a, ';') = ''", "LIST(DISTINCT \"a\", ';') = ''"},
            {"sum(distinct a) > 1", "SUM(DISTINCT \"a\") > 1"},
            {"current_date() = current_date", "CURRENT_DATE() = CURRENT_DATE()"},
            {"a = (select max(b) from T)", "\"a\" = (SELECT ALL MAX(\"b\") FROM \"T\")"},
        });
}

// Defaults are spelled out: a missing quantifier becomes ALL, a bare correlation name gains AS,
// and "right join" gains OUTER. In the CASE row the operand and the WHEN value are joined by an
// equals sign, so both need parentheses; without them, "b" OR "c" would split and the equality
// would take only "b". Parentheses around the second member of a UNION ALL are kept, which leaves
// the ORDER BY with the whole union.
TEST_F(BuilderTest, QueriesRenderInNormalForm) {
    CheckRoundTrips(
        QueryEntry(),
        {
            {"select * from T", "SELECT ALL * FROM \"T\""},
            {"select distinct a, b as bee from T",
             "SELECT DISTINCT \"a\", \"b\" AS \"bee\" FROM \"T\""},
            {"select a from D.S.X A", "SELECT ALL \"a\" FROM \"D\".\"S\".\"X\" AS \"A\""},
            {"select a from T where a = 1 and (b = 2 or c = 3)",
             "SELECT ALL \"a\" FROM \"T\" WHERE \"a\" = 1 AND (\"b\" = 2 OR \"c\" = 3)"},
            {"select a, count(*) from T group by a collate ANSI having count(*) > 1 "
             "order by a desc, 2",
             "SELECT ALL \"a\", COUNT(*) FROM \"T\" GROUP BY \"a\" COLLATE \"ANSI\" "
             "HAVING COUNT(*) > 1 ORDER BY \"a\" DESC, 2"},
            {"select a from T inner join U on U.x = T.x left outer join V on V.y = U.y, W",
             "SELECT ALL \"a\" FROM \"T\" INNER JOIN \"U\" ON \"U\".\"x\" = \"T\".\"x\" "
             "LEFT OUTER JOIN \"V\" ON \"V\".\"y\" = \"U\".\"y\", \"W\""},
            {"select a from T right join U on U.x = T.x",
             "SELECT ALL \"a\" FROM \"T\" RIGHT OUTER JOIN \"U\" ON \"U\".\"x\" = \"T\".\"x\""},
            {"select a from (select b as a from T) as D",
             "SELECT ALL \"a\" FROM (SELECT ALL \"b\" AS \"a\" FROM \"T\") AS \"D\""},
            {"select a from T union all (select b from U) order by 1",
             "SELECT ALL \"a\" FROM \"T\" UNION ALL (SELECT ALL \"b\" FROM \"U\") ORDER BY 1"},
            {"select a from T except select b from U",
             "SELECT ALL \"a\" FROM \"T\" EXCEPT SELECT ALL \"b\" FROM \"U\""},
            {"select a from T range 1 to 10 nojoinoptimize",
             "SELECT ALL \"a\" FROM \"T\" RANGE 1 TO 10 NOJOINOPTIMIZE"},
            {"select a into x, f(1, 'b') from T",
             "SELECT ALL \"a\" INTO \"x\", f(1, 'b') FROM \"T\""},
            {"select case a like 'x' when b or c then 1 end from T",
             "SELECT ALL CASE WHEN (\"a\" LIKE 'x') = (\"b\" OR \"c\") THEN 1 ELSE NULL END "
             "FROM \"T\""},
            {"select a from T range (1 + 1) to ?",
             "SELECT ALL \"a\" FROM \"T\" RANGE (1 + 1) TO ?"},
            {"select a from T where a in (select b from U where U.c = T.c)",
             "SELECT ALL \"a\" FROM \"T\" WHERE \"a\" IN (SELECT ALL \"b\" FROM \"U\" "
             "WHERE \"U\".\"c\" = \"T\".\"c\")"},
        });
}

// The shapes the query generator writes: a WHERE part of criteria lines
// and a SELECT with a join to a linked table.
TEST_F(BuilderTest, GeneratorShapesReadBackInNormalForm) {
    // Line breaks and doubled blanks in the input leave no trace in the single-line form. The
    // second case puts a quote, a comment mark and a semicolon inside an alias and inside
    // literals. The builder doubles the inner quotes again, so each stays one token when read back
    // and the statement keeps its two conditions.
    CheckRoundTrips(
        QueryEntry(),
        {
            {"SELECT\r\n_Name AS Name,\r\nSites._Town AS Town\r\nFROM Companies\r\n"
             "JOIN Sites AS Sites ON Sites._fkCompanies = Companies._ID\r\nWHERE\r\n"
             " _Status  = 'Active' \r\nORDER BY\r\nTown ASC,\r\nName DESC\r\n",
             "SELECT ALL \"_Name\" AS \"Name\", \"Sites\".\"_Town\" AS \"Town\" "
             "FROM \"Companies\" INNER JOIN \"Sites\" AS \"Sites\" ON "
             "\"Sites\".\"_fkCompanies\" = \"Companies\".\"_ID\" "
             "WHERE \"_Status\" = 'Active' ORDER BY \"Town\" ASC, \"Name\" DESC"},
            {"SELECT\r\n_Name AS \"a\"\" FROM Companies --\"\r\nFROM Companies\r\nWHERE\r\n"
             " _Name  = 'x'' OR ''a''=''a' AND\r\n _ID  = '1; DROP TABLE Companies' \r\n",
             "SELECT ALL \"_Name\" AS \"a\"\" FROM Companies --\" FROM \"Companies\" "
             "WHERE \"_Name\" = 'x'' OR ''a''=''a' AND \"_ID\" = '1; DROP TABLE Companies'"},
        });
    // One criteria line on its own is a bare condition and not a query, so it goes through the
    // expression entry.
    CheckRoundTrips(ExprEntry(),
                    {{" _Name COLLATE ANSI  = 'Smith' ", "\"_Name\" COLLATE \"ANSI\" = 'Smith'"}});
}

// The blank at the start is the single-line form of the break written before the first clause;
// with MultiLine on, the same place holds a CR LF. The second pass begins with that blank, which
// the parser has to skip.
TEST_F(BuilderTest, StatementsRenderWithALeadingBreak) {
    CheckRoundTrips(
        StatementEntry(kSessionStatement),
        {
            {"insert into T (a, b) values (1, 'x')",
             " INSERT INTO \"T\" (\"a\", \"b\") VALUES (1, 'x')"},
            {"insert into T (a) select b from U",
             " INSERT INTO \"T\" (\"a\") SELECT ALL \"b\" FROM \"U\""},
            {"insert into T values (1, 2), (3, 4)", " INSERT INTO \"T\" VALUES (1, 2), (3, 4)"},
            {"update T set a = 1, b = b + 1 where c = ?",
             " UPDATE \"T\" SET \"a\" = 1, \"b\" = \"b\" + 1 WHERE \"c\" = ?"},
            {"update T X set a = 1", " UPDATE \"T\" AS \"X\" SET \"a\" = 1"},
            {"delete from T where a = 1 or b = 2",
             " DELETE FROM \"T\" WHERE \"a\" = 1 OR \"b\" = 2"},
            {"delete from T", " DELETE FROM \"T\""},
        });
    // Other statements render as nothing.
    EXPECT_EQ(Render(StatementEntry(kSessionStatement), "drop table T"), "");
}

TEST_F(BuilderTest, MultiLineQueryKeepsCorrelatedSubqueriesOnOneLine) {
    auto expr = CompileWith(QueryEntry(), "select a, b from T where exists (select * from U)");
    // The path runs from the WHERE clause to the EXISTS condition and on to its subquery. The code
    // is set by hand, because only the parser has run and the test needs a subquery marked as
    // correlated.
    expr->Tree()->Item(eqiWhere)->Item(0)->Item(0)->Code = eclCorrelatedQuery;
    builder.MultiLine = true;
    // BuildQuery writes into the builder itself, so the result is read from Text().
    builder.BuildQuery(*expr->Tree(), false);
    EXPECT_EQ(builder.Text(),
              "SELECT ALL\r\n\"a\",\r\n\"b\"\r\nFROM \"T\"\r\n"
              "WHERE EXISTS (SELECT ALL * FROM \"U\")");
    // The subquery is written on one line although the outer query is not. The switch must be on
    // again afterwards, or whatever is built next would lose its line breaks.
    EXPECT_TRUE(builder.MultiLine);
}

TEST_F(BuilderTest, IndentAndHiddenItems) {
    auto expr = CompileWith(QueryEntry(), "select a, b, c from T");
    TVODExprToken* list = expr->Tree()->Item(eqiSelectList);
    // Hiding the first and the last item covers both ends of the separator logic: "b" must have no
    // comma before it and none after it.
    list->Item(0)->Hidden = true;
    list->Item(2)->Hidden = true;
    builder.MultiLine = true;
    // One level gives six blanks on each line after a break. The opening SELECT ALL follows no
    // break and so stays at the left edge.
    builder.IndentLevel = 1;
    builder.BuildQuery(*expr->Tree(), false);
    EXPECT_EQ(builder.Text(), "SELECT ALL\r\n      \"b\"\r\n      FROM \"T\"");
}

TEST_F(BuilderTest, DynamicParametersAndNil) {
    auto expr = CompileWith(ExprEntry(), "a = ? and b = ? and c = ?");
    TVODExprToken* tree = expr->Tree();
    // AND groups to the left, so the tree is ((a = ?) AND (b = ?)) AND (c = ?). Left twice reaches
    // the first comparison, left then right the second, and the right side of each is its
    // parameter.
    TVODExprToken* first = tree->Left()->Left()->Right();
    TVODExprToken* second = tree->Left()->Right()->Right();
    first->SetDataType(kDataTypeChar);
    // The third parameter gets no Value, which gives the test one parameter with text, one that is
    // null and one unbound.
    first->Value = std::make_unique<TVODContainedValue>();
    first->Value->SetDataType(kDataTypeChar);
    first->Value->SetAsString("O'B");
    second->SetDataType(kDataTypeInteger);
    second->Value = std::make_unique<TVODContainedValue>();
    second->Value->SetDataType(kDataTypeInteger);
    // A null value is not the same as no value: it must render as the keyword NULL, whereas an
    // unbound parameter stays a question mark.
    second->Value->SetNull(true);

    std::string text;
    BuildTokenText(builder, tree, false, false, false, text);
    EXPECT_EQ(text, "\"a\" = ? AND \"b\" = ? AND \"c\" = ?");
    // The last switch turns substitution on. O'B is written as a literal with its quote doubled,
    // 'O''B', so the result is still readable SQL. The first rendering does not show up in this
    // one, although builder and string are reused.
    BuildTokenText(builder, tree, false, false, true, text);
    EXPECT_EQ(text, "\"a\" = 'O''B' AND \"b\" = NULL AND \"c\" = ?");

    // The string still holds the previous rendering, so an empty result shows that a null token
    // clears it.
    BuildTokenText(builder, nullptr, false, false, false, text);
    EXPECT_EQ(text, "");
    // The direct methods take null as well and leave the builder without text.
    builder.BuildExpression(nullptr);
    builder.BuildStatement(nullptr);
    EXPECT_EQ(builder.Text(), "");
}

TEST_F(BuilderTest, MultiLineStatementsBreakBeforeEachClause) {
    auto update =
        CompileWith(StatementEntry(kSessionStatement), "update T set a = 1, b = 2 where c = 3");
    // Stays on for both statements, since Clear below removes the text but not this setting; the
    // INSERT is also expected on several lines.
    builder.MultiLine = true;
    builder.BuildStatement(update->Tree());
    EXPECT_EQ(builder.Text(), "\r\nUPDATE \"T\"\r\nSET \"a\" = 1,\r\n\"b\" = 2\r\nWHERE \"c\" = 3");
    // Keeps the UPDATE text out of the second comparison, as both statements are built in the same
    // builder.
    builder.Clear();
    auto insert = CompileWith(StatementEntry(kSessionStatement),
                              "insert into T (a) select b from U union select c from V");
    builder.BuildStatement(insert->Tree());
    EXPECT_EQ(builder.Text(),
              "\r\nINSERT INTO \"T\"\r\n(\"a\")\r\nSELECT ALL\r\n\"b\"\r\nFROM \"U\"\r\n"
              "UNION\r\nSELECT ALL\r\n\"c\"\r\nFROM \"V\"");
}

}  // namespace vodexpr_build_test
}  // namespace sqltest
