/*
 * Parses complete SELECT and TABLE statements and checks the query tree slot by slot, with the eqi
 * and eti constants naming the child positions of query and table nodes. The Query helper compiles
 * a text that must be consumed to its end, and QueryError turns a failure into its message for the
 * error table. Beyond the structure, the tests cover the source text kept for select items and
 * sub-queries, the context-dependent reading of correlation names, and texts in the form a query
 * generator writes. The last test cuts one long statement at every length to exercise the error
 * paths.
 */
#include <gtest/gtest.h>

#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_parse_query_test {

// The mask of a SELECT run as a session statement.
constexpr uint32_t kStatement =
    ectxDynamicParams | ectxQueries | ectxSchemaQualifier | ectxColumnQualifier | ectxInto;

// Enters the parser at ParseQueryExpression, so a whole statement is the unit under test. Several
// queries may be parsed one after another in a test, and the trees of earlier ones stay usable
// while their expression objects are held.
class QueryTest : public ::testing::Test {
protected:
    // Parses a query that must fill the whole text.
    std::unique_ptr<TTestExpr> Query(const std::string& text, uint32_t flags = kStatement) {
        // The flags are captured by value because the entry function runs later, inside Compile.
        auto expr = std::make_unique<TTestExpr>(
            parser,
            [flags](TVODExprParser& p) {
                PVODExprToken query = p.ParseQueryExpression(flags);
                // The query parser stops at the first token it has no use for, so leftover text
                // would go unnoticed without this check. In "SELECT a FROM a FULL OUTER JOIN b",
                // FULL is taken as the correlation name and OUTER is what remains.
                if (!p.IsTokenKind(elxEnd))
                    p.RaiseExpected("end of statement");
                return query;
            },
            "statement");
        expr->SetText(text);
        expr->Compile();
        // Ownership goes to the caller, who has to keep the object as long as any node of its tree
        // is in use.
        return expr;
    }

    // Other exception types pass through and fail the test. A text that parses against expectation
    // gives "no error", which then shows up in the comparison.
    std::string QueryError(const std::string& text, uint32_t flags = kStatement) {
        try {
            Query(text, flags);
        } catch (const EVODException& e) {
            return e.ErrorMsg();
        }
        return "no error";
    }

    // Joins the entries with commas, each as name and, if present, correlation name, for example
    // "Companies c,Orders o". A null list ends the loop at once and gives an empty string.
    static std::string Names(const TVODExprToken* list) {
        std::string names;
        for (int32_t i = 0; list && i < list->ItemCount(); ++i) {
            const TVODExprToken* t = list->Item(i);
            names +=
                (names.empty() ? "" : ",") + t->Name + (t->Alias.empty() ? "" : " " + t->Alias);
        }
        return names;
    }

    TVODExprParser parser;
};

TEST_F(QueryTest, TheExampleQuery) {
    auto expr = Query(
        "SELECT DISTINCT c.Name AS CompanyName, c.City FROM Companies c LEFT OUTER JOIN Orders o "
        "ON o.CompanyID = c.ID WHERE c.City = 'Berlin' ORDER BY c.Name DESC");
    const TVODExprToken* q = expr->Tree();
    ASSERT_EQ(q->Kind, etkQuery);
    // A query node has 12 fixed slots, filled with null where a clause is absent, so a slot index
    // means the same clause in each query.
    ASSERT_EQ(q->ItemCount(), 12);
    EXPECT_EQ(q->Item(eqiTypes), nullptr);         // no parameter
    EXPECT_EQ(q->Item(eqiSetOperation), nullptr);  // no set operation
    const TVODExprToken* select = q->Item(eqiSelectList);
    EXPECT_EQ(select->Code, eclDistinct);
    ASSERT_EQ(select->ItemCount(), 2);
    EXPECT_EQ(select->Item(0)->Kind, etkSelectItem);
    EXPECT_EQ(select->Item(0)->Alias, "CompanyName");
    // The kept text runs from the first token of the expression to the start of the token after
    // it, which is why the blank before AS is included and the AS is not.
    EXPECT_EQ(select->Item(0)->Text, "c.Name ");
    EXPECT_EQ(Shape(select->Item(0)->Item(0)), "c.Name");
    EXPECT_EQ(select->Item(1)->Text, "c.City ");
    EXPECT_EQ(select->Item(1)->Alias, "");
    // These slots belong to clauses that this statement does not have.
    for (int i : {3, 4, 5, 8, 9, 10})
        EXPECT_EQ(q->Item(i), nullptr) << i;

    const TVODExprToken* from = q->Item(eqiFrom);
    EXPECT_EQ(Names(from), "Companies c,Orders o");
    const TVODExprToken* companies = from->Item(0);
    ASSERT_EQ(companies->ItemCount(), 3);
    EXPECT_EQ(companies->Item(etiQuery), nullptr);
    // The list exists but is empty even though the WHERE names this table, since the condition is
    // kept in the query's own WHERE slot.
    EXPECT_EQ(companies->Item(etiConditions)->ItemCount(), 0);
    const TVODExprToken* joins = companies->Item(etiJoins);
    ASSERT_EQ(joins->ItemCount(), 1);
    EXPECT_EQ(joins->Item(0)->Code, eclLeftOuterJoin);
    // The join is stored with its left table and refers to the right one by pointer, the very node
    // that also stands in the FROM list. The ON condition is the join's first item.
    EXPECT_EQ(joins->Item(0)->SecondReference, from->Item(1));
    EXPECT_EQ(Shape(joins->Item(0)->Item(0)), "(= o.CompanyID c.ID)");
    EXPECT_EQ(from->Item(1)->Item(etiJoins)->ItemCount(), 0);

    // The WHERE slot is a list whose first item is the condition. HAVING differs: there the slot
    // holds the condition itself, as ClausesAndOptions shows.
    EXPECT_EQ(Shape(q->Item(eqiWhere)->Item(0)), "(= c.City 'Berlin')");
    const TVODExprToken* order = q->Item(eqiOrderBy);
    ASSERT_EQ(order->ItemCount(), 1);
    EXPECT_EQ(order->Item(0)->Kind, etkOrderItem);
    EXPECT_EQ(Shape(order->Item(0)->Item(0)), "c.Name");
    // The second item of an ordering entry is the collation, null when none is written, and the
    // third is the direction.
    EXPECT_EQ(order->Item(0)->Item(1), nullptr);
    EXPECT_EQ(order->Item(0)->Item(2)->Code, eclDesc);
}

TEST_F(QueryTest, QueryWithoutFromAndTableQueries) {
    auto expr = Query("SELECT 1 + 1");
    const TVODExprToken* q = expr->Tree();
    ASSERT_EQ(q->ItemCount(), 12);
    // Without a FROM the later slots still exist and are null, so code can index them before
    // looking at the clause.
    for (int i = 3; i <= 11; ++i)
        EXPECT_EQ(q->Item(i), nullptr) << i;
    // A plain SELECT is recorded as ALL, so the code of the list tells both cases apart.
    EXPECT_EQ(q->Item(eqiSelectList)->Code, eclAll);

    auto star = Query("SELECT * FROM Companies");
    auto table = Query("TABLE Companies");
    // TABLE is shorthand that the parser expands into SELECT *, including the select item's text
    // "*", which does not occur in the source.
    EXPECT_TRUE(ExprTokenTreesEqual(star->Tree(), table->Tree()));
    EXPECT_EQ(table->Tree()->Item(eqiSelectList)->Item(0)->Text, "*");
    EXPECT_EQ(star->Tree()->Item(eqiSelectList)->Item(0)->Text, "*");

    auto mixed = Query("SELECT Name, * FROM t");
    EXPECT_EQ(mixed->Tree()->Item(eqiSelectList)->ItemCount(), 2);
    auto qualified = Query("SELECT t.* FROM t");
    // The qualifier in front of the star is not part of the kept text.
    EXPECT_EQ(qualified->Tree()->Item(eqiSelectList)->Item(0)->Text, "*");
}

// A join with ON hangs on the table just before it, so C is found in the list of B. A comma starts
// a new group, and its join hangs on the first table of the statement's first group, A, not on C,
// the table before the comma.
TEST_F(QueryTest, JoinListsFollowTheirTables) {
    auto expr =
        Query("SELECT * FROM A JOIN B ON x = 1 RIGHT JOIN C ON y = 2, D INNER JOIN E ON z = 3");
    const TVODExprToken* from = expr->Tree()->Item(eqiFrom);
    EXPECT_EQ(Names(from), "A,B,C,D,E");
    const TVODExprToken* a = from->Item(0);
    const TVODExprToken* b = from->Item(1);
    const TVODExprToken* d = from->Item(3);
    // A: the join to B, then the comma join to D.
    ASSERT_EQ(a->Item(etiJoins)->ItemCount(), 2);
    EXPECT_EQ(a->Item(etiJoins)->Item(0)->Code, eclInnerJoin);
    EXPECT_EQ(a->Item(etiJoins)->Item(1)->Code, eclCommaJoin);
    EXPECT_EQ(a->Item(etiJoins)->Item(1)->SecondReference, d);
    // A comma join has no ON condition, so code that reads the first item of a join must check the
    // count.
    EXPECT_EQ(a->Item(etiJoins)->Item(1)->ItemCount(), 0);
    // The RIGHT join stands in B's list.
    ASSERT_EQ(b->Item(etiJoins)->ItemCount(), 1);
    EXPECT_EQ(b->Item(etiJoins)->Item(0)->Code, eclRightOuterJoin);
    EXPECT_EQ(b->Item(etiJoins)->Item(0)->SecondReference, from->Item(2));
    EXPECT_EQ(d->Item(etiJoins)->Item(0)->Code, eclInnerJoin);
}

TEST_F(QueryTest, ClausesAndOptions) {
    auto expr = Query(
        "SELECT a, COUNT(*) n FROM t GROUP BY a COLLATE ANSI_CI HAVING COUNT(*) > 1 "
        "ORDER BY 2 DESCENDING, a ASC RANGE 1 TO ? NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
    const TVODExprToken* q = expr->Tree();
    EXPECT_EQ(q->Item(eqiSelectList)->Item(1)->Alias, "n");
    const TVODExprToken* group = q->Item(eqiGroupBy)->Item(0);
    // Grouping and ordering entries share one node form: the expression, then the collation, and
    // for ordering the direction as well.
    EXPECT_EQ(Shape(group), "(K46 a (L124 ANSI_CI))");
    EXPECT_EQ(Shape(q->Item(eqiHaving)), "(> (COUNT:36 *) Integer:1)");
    // The position 2 stays an integer constant and is not replaced by the second select item here.
    // The long spelling DESCENDING is accepted, and the written ASC leaves a direction node of its
    // own.
    EXPECT_EQ(Shape(q->Item(eqiOrderBy)), "(L0 (K46 Integer:2 nil (L128)) (K46 a nil (L123)))");
    // Options are appended after the 12 fixed slots in the order in which they are written, so
    // RANGE and the two join options make 15. Each has to be recognized by its code, not by its
    // index.
    ASSERT_EQ(q->ItemCount(), 15);
    EXPECT_EQ(Shape(q->Item(12)), "(L138 Integer:1 ?)");
    EXPECT_EQ(q->Item(13)->Code, eclNoJoinOptimize);
    EXPECT_EQ(q->Item(14)->Code, eclJoinOptimizeCosts);

    auto into = Query("SELECT a, b INTO x, ? FROM t");
    EXPECT_EQ(Shape(into->Tree()->Item(eqiInto)), "(L0 x ?)");
    // INTO after FROM is the table's correlation name.
    auto alias = Query("SELECT a FROM t INTO");
    EXPECT_EQ(alias->Tree()->Item(eqiFrom)->Item(0)->Alias, "INTO");
}

// The text is read as t UNION (u EXCEPT ALL v): each query holds the next one as its operand.
// Since the grouping runs to the right, "first" owns "second" and "second" owns "third".
TEST_F(QueryTest, SetOperationsNestToTheRight) {
    auto expr =
        Query("SELECT a FROM t UNION SELECT a FROM u EXCEPT ALL (SELECT a FROM v) ORDER BY a");
    const TVODExprToken* first = expr->Tree();
    const TVODExprToken* second = first->Item(eqiSetOperand);
    ASSERT_NE(second, nullptr);
    // The operation is stored with the right-hand query and tells how it combines with the one
    // before it, so it is read from the operand.
    EXPECT_EQ(second->Item(eqiSetOperation)->Code, eclUnion);
    // The closing ORDER BY applies to the whole combination and belongs to the first query.
    EXPECT_EQ(second->Item(eqiOrderBy), nullptr);
    // This text covers the query and the operands nested in it, and ends where ORDER begins.
    EXPECT_EQ(second->Text, "SELECT a FROM u EXCEPT ALL (SELECT a FROM v) ");
    const TVODExprToken* third = second->Item(eqiSetOperand);
    EXPECT_EQ(third->Item(eqiSetOperation)->Code, eclExceptAll);
    EXPECT_TRUE(third->Parenthesized);
    // The kept text leaves out the surrounding parentheses, which survive as the flag checked
    // above.
    EXPECT_EQ(third->Text, "SELECT a FROM v");
    ASSERT_NE(first->Item(eqiOrderBy), nullptr);

    for (auto [text, code] :
         {std::pair{"UNION ALL", eclUnionAll}, std::pair{"INTERSECT", eclIntersect},
          std::pair{"INTERSECT ALL", eclIntersectAll}, std::pair{"EXCEPT", eclExcept}}) {
        // The ALL variants have codes of their own instead of a separate flag, so each spelling is
        // checked.
        auto q = Query(std::string("SELECT 1 ") + text + " SELECT 2");
        EXPECT_EQ(q->Tree()->Item(eqiSetOperand)->Item(eqiSetOperation)->Code, code) << text;
    }
}

TEST_F(QueryTest, TableNamesAndDerivedTables) {
    // Database qualifiers are not part of the statement mask. Without this bit a name of three
    // parts is refused at its second dot, as the error table shows.
    const uint32_t all = kStatement | ectxDatabaseQualifier;
    auto expr = Query(
        "SELECT * FROM Information.Tables, Demo.Companies AS c, Demo.Default.Sites, "
        "\"My Table\" \"M\", (SELECT a FROM t ORDER BY a) AS d",
        all);
    const TVODExprToken* from = expr->Tree()->Item(eqiFrom);
    // With database qualifiers allowed, the first part of a two-part name needs a decision:
    // Information is taken as a schema, whereas Demo is taken as a database and the schema stays
    // empty.
    EXPECT_EQ(from->Item(0)->SchemaName, "Information");
    EXPECT_EQ(from->Item(0)->DatabaseName, "");
    EXPECT_EQ(from->Item(1)->DatabaseName, "Demo");
    EXPECT_EQ(from->Item(1)->SchemaName, "");
    EXPECT_EQ(from->Item(1)->Alias, "c");
    EXPECT_EQ(from->Item(2)->DatabaseName, "Demo");
    EXPECT_EQ(from->Item(2)->SchemaName, "Default");
    EXPECT_EQ(from->Item(2)->Name, "Sites");
    EXPECT_EQ(from->Item(3)->Name, "My Table");
    EXPECT_EQ(from->Item(3)->Alias, "M");
    const TVODExprToken* derived = from->Item(4);
    EXPECT_EQ(derived->Code, eclDerivedTable);
    // A derived table has no name of its own, so its correlation name fills both fields.
    EXPECT_EQ(derived->Name, "d");
    EXPECT_EQ(derived->Alias, "d");
    EXPECT_TRUE(derived->Parenthesized);
    EXPECT_EQ(derived->Text, "SELECT a FROM t ORDER BY a");
    EXPECT_NE(derived->Item(etiQuery)->Item(eqiOrderBy), nullptr);
    EXPECT_EQ(derived->Item(etiJoins)->ItemCount(), 0);
}

// Inner queries keep their source without parentheses, whether they stand in the select list or
// after IN. The parameter is accepted in the inner WHERE, although a bare "?" as a select item is
// refused.
TEST_F(QueryTest, SubqueriesGetTheirSourceText) {
    auto expr =
        Query("SELECT (SELECT MAX(b) FROM u WHERE u.x = ?) m FROM t WHERE a IN (SELECT b FROM u)");
    const TVODExprToken* item = expr->Tree()->Item(eqiSelectList)->Item(0);
    EXPECT_EQ(item->Alias, "m");
    EXPECT_EQ(item->Item(0)->Kind, etkQuery);
    EXPECT_EQ(item->Item(0)->Text, "SELECT MAX(b) FROM u WHERE u.x = ?");
    const TVODExprToken* in = expr->Tree()->Item(eqiWhere)->Item(0);
    // Item 0 is the operand in front of IN, item 1 the query.
    EXPECT_EQ(in->Item(1)->Text, "SELECT b FROM u");
}

TEST_F(QueryTest, QueryErrors) {
    struct Case {
        uint32_t flags;
        const char* text;
        const char* inner;
        int32_t column;
    };
    // Under this mask a SELECT may not have an INTO clause.
    const uint32_t view = ectxCatalogQuery;
    // The two FULL rows differ by the correlation name x. With it, FULL can no longer be a name,
    // so the join is recognized and refused. The clauses also narrow the mask handed to them:
    // ORDER BY refuses aggregates, GROUP BY refuses sub-queries, and the select list refuses
    // parameters. A derived table has to begin with SELECT, although TABLE is accepted at the top
    // level.
    const Case cases[] = {
        {kStatement, "SELECT a FROM a x FULL OUTER JOIN b ON 1 = 1",
         "Invalid expression FULL found, FULL OUTER JOINs not supported", 19},
        {kStatement, "SELECT a FROM a FULL OUTER JOIN b ON 1 = 1",
         "Expected end of statement but instead found OUTER", 22},
        {kStatement, "SELECT a FROM (SELECT a FROM t)", "Missing table or query correlation name",
         31},
        {kStatement, "SELECT a FROM (SELECT a FROM t) WHERE a = 1",
         "Expected table or query correlation name but instead found WHERE", 33},
        {kStatement, "SELECT a FROM (TABLE t) x", "Expected SELECT but instead found TABLE", 16},
        {view, "SELECT a INTO x FROM t", "Invalid expression INTO found, INTO clause not allowed",
         10},
        {kStatement, "SELECT a FROM t ORDER BY COUNT(*)",
         "Invalid expression COUNT found, aggregate functions not allowed", 26},
        {kStatement, "SELECT a FROM t GROUP BY (SELECT 1)",
         "Invalid expression SELECT found, query expression not allowed", 27},
        {kStatement, "SELECT Name + * FROM t",
         "Invalid expression * found, columns wildcard (*) not allowed", 15},
        {kStatement, "SELECT * AS x FROM t",
         "Invalid expression AS found, columns wildcard (*) not allowed", 10},
        {kStatement, "SELECT * x FROM t",
         "Invalid expression x found, columns wildcard (*) not allowed", 10},
        {kStatement, "SELECT a AS , b FROM t",
         "Expected column correlation name but instead found ,", 13},
        {kStatement, "SELECT ? FROM t",
         "Invalid expression ? found, dynamic parameter references not allowed", 8},
        {kStatement, "SELECT a FROM t GROUP a", "Expected BY but instead found a", 23},
        {kStatement, "SELECT a FROM t JOIN u", "Missing ON", 22},
        {kStatement, "SELECT a FROM t LEFT u ON 1 = 1", "Expected JOIN but instead found u", 22},
        {kStatement | ectxNoRange, "SELECT a FROM t RANGE 1 TO 2",
         "Invalid expression RANGE found, RANGE clause not allowed", 17},
        {0, "SELECT a FROM s.t", "Invalid expression . found, schema qualifier not allowed", 16},
        {kStatement, "SELECT a FROM d.s.t",
         "Invalid expression . found, database qualifier not allowed", 18},
        {kStatement, "SELECT a FROM 5", "Expected table name but instead found 5", 15},
        {kStatement, "SELECT a FROM t AS 5",
         "Expected table or query correlation name but instead found 5", 20},
        {kStatement, "UPDATE t", "Expected SELECT, TABLE but instead found UPDATE", 1},
        {0, "SELECT a FROM (SELECT a FROM t) x",
         "Invalid expression SELECT found, query expression not allowed", 16},
    };
    // The word "statement" must match the one Query gives to its expression object, since it is
    // part of the expected message.
    for (const auto& c : cases)
        EXPECT_EQ(QueryError(c.text, c.flags), Error700(c.inner, 1, c.column, "statement"))
            << c.text;
}

// A correlation name needs no AS, so the parser has to tell a name from the start of the next
// clause. Customer becomes a name and WHERE opens its clause, but the quoted "WHERE" is a name
// again because quoting removes the keyword meaning.
TEST_F(QueryTest, CorrelationNamesStopAtClauseWords) {
    auto expr = Query("SELECT Name Customer FROM t WHERE a = 1");
    EXPECT_EQ(expr->Tree()->Item(eqiSelectList)->Item(0)->Alias, "Customer");
    EXPECT_EQ(expr->Tree()->Item(eqiFrom)->Item(0)->Alias, "");
    ASSERT_NE(expr->Tree()->Item(eqiWhere), nullptr);
    auto quoted = Query("SELECT a FROM t \"WHERE\"");
    EXPECT_EQ(quoted->Tree()->Item(eqiFrom)->Item(0)->Alias, "WHERE");
}

// The texts the query generator writes must parse: its filters as whole
// filter expressions, its statements and catalog look-ups as queries.
TEST_F(QueryTest, QueryGeneratorTexts) {
    // Line breaks separate tokens just as blanks do, so each clause word may stand on a line of
    // its own.
    auto select = Query(
        "SELECT\r\n_Name AS Name,\r\nSites._Town AS Town\r\nFROM Companies\r\n"
        "JOIN Sites AS Sites ON Sites._fkCompanies = Companies._ID\r\nWHERE\r\n"
        " _Status  = 'Active' \r\nORDER BY\r\nTown ASC,\r\nName DESC\r\n");
    const TVODExprToken* q = select->Tree();
    EXPECT_EQ(q->Item(eqiSelectList)->Item(1)->Alias, "Town");
    EXPECT_EQ(Shape(q->Item(eqiSelectList)->Item(1)->Item(0)), "Sites._Town");
    // The correlation name is kept even where it repeats the table name.
    EXPECT_EQ(Names(q->Item(eqiFrom)), "Companies,Sites Sites");
    EXPECT_EQ(Shape(q->Item(eqiFrom)->Item(0)->Item(etiJoins)->Item(0)->Item(0)),
              "(= Sites._fkCompanies Companies._ID)");
    EXPECT_EQ(Shape(q->Item(eqiWhere)->Item(0)), "(= _Status 'Active')");
    EXPECT_EQ(q->Item(eqiOrderBy)->ItemCount(), 2);
    // Each carriage return and line feed pair counts as one line break, which puts "Name DESC" on
    // the tenth line.
    EXPECT_EQ(q->Item(eqiOrderBy)->Item(1)->Line, 10);

    EXPECT_EQ(
        Query("SELECT\r\nDISTINCT\r\n_ID\r\nFROM Companies\r\n")->Tree()->Item(eqiSelectList)->Code,
        eclDistinct);
    // FROM and the comment marker inside the quoted name are plain characters, and a doubled quote
    // stands for a single one, so the name comes out as a" FROM Companies --. The doubled
    // apostrophes in the WHERE work the same way and keep the value one literal.
    auto quotedAlias = Query(
        "SELECT\r\n_Name AS \"a\"\" FROM Companies --\"\r\nFROM Companies\r\nWHERE\r\n"
        " _Name  = 'x'' OR ''a''=''a' AND\r\n _ID  = '1; DROP TABLE Companies' \r\n");
    EXPECT_EQ(quotedAlias->Tree()->Item(eqiSelectList)->Item(0)->Alias, "a\" FROM Companies --");
    // A single table in the list shows that the FROM inside the quoted name did not open a clause.
    EXPECT_EQ(Names(quotedAlias->Tree()->Item(eqiFrom)), "Companies");
    auto grouped = Query(
        "SELECT\r\n_Town AS \"Town\",\r\nCOUNT(*) AS \"Count\"\r\nFROM Companies\r\n"
        "GROUP BY\r\n\"Town\"\r\nORDER BY\r\n\"Town\" ASC\r\n");
    EXPECT_EQ(grouped->Tree()->Item(eqiGroupBy)->ItemCount(), 1);
    // The parenthesized comparisons joined by AND form one ON condition, which ends where WHERE
    // begins.
    auto lookup = Query(
        "SELECT  IC.ColumnName FROM Information.Indexcolumns IC JOIN Information.Indexes I ON "
        "(I.Name = IC.IndexName) AND (I.TableName = IC.TableName) WHERE I.TableName = "
        "'Companies' AND I.Type = 'Primary Key' ORDER BY IC.OrdinalPos");
    EXPECT_EQ(lookup->Tree()->Item(eqiFrom)->Item(1)->SchemaName, "Information");
    EXPECT_EQ(lookup->Tree()->Item(eqiFrom)->Item(1)->Alias, "I");
}

// Uses the expression fixture because these texts are conditions, not statements. The AND inside
// BETWEEN 1 AND 10 belongs to the range, and the NOT in front applies to the whole BETWEEN. In the
// row with OR and AND but no parentheses, the AND pair is grouped first.
TEST_F(ParserTest, QueryGeneratorFilterTexts) {
    // No mask column is needed, as each text is parsed as a filter expression.
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        {" _Name  = 'Smith' AND  _Website  IS NOT NULL   ",
         "(AND (= _Name 'Smith') (IS-NOT-NULL _Website Unknown:NULL))"},
        {" _Notes  CONTAINS 'red blue'  ", "(CONTAINS _Notes 'red blue')"},
        {" _Name COLLATE \"ENU_CI\"  = 'x'' OR ''a''=''a' AND\r\n _ID  = '1; DROP TABLE "
         "Companies' ",
         "(AND (= (col _Name nil (L124 ENU_CI)) 'x' OR 'a'='a') (= _ID '1; DROP TABLE "
         "Companies'))"},
        {"( _Town  IN ('Leeds','York') OR NOT _Size  BETWEEN 1 AND 10) AND  _Since  >= DATE "
         "'2024-01-31' ",
         "(AND (OR (IN _Town 'Leeds' 'York') (NOT (BETWEEN _Size Integer:1 Integer:10))) (>= "
         "_Since Date:2024-01-31))"},
        {" _Name  NOT LIKE '%son' OR  _Active  = True AND  _At  < TIMESTAMP '2024-01-31 10:00' ",
         "(OR (NOT-LIKE _Name '%son') (AND (= _Active Boolean:True) (< _At Timestamp:2024-01-31 "
         "10:00)))"},
        {"NOT TextSearch(_Notes,'red','Y','DOES NOT CONTAIN') OR  _Notes  DOES NOT CONTAIN ANY "
         "'x' ",
         "(OR (NOT (udf:TextSearch _Notes 'red' 'Y' 'DOES NOT CONTAIN')) (NOT-CONTAINS-ANY "
         "_Notes 'x'))"},
        {" CAST(_Code AS VARCHAR(10))  = '7' ",
         "(= (CAST:28 _Code (TYPE 1/0 Integer:10 nil) nil nil nil nil) '7')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(ectxFilterExpr, c.text), c.shape) << c.text;
}

// Every prefix of a rich statement either parses or fails with error 700:
// no other exception, no crash, nothing left behind (the sanitized build
// checks the last).
TEST_F(QueryTest, EveryTruncationFailsCleanly) {
    const std::string text =
        "SELECT DISTINCT c.Name AS \"N\", COUNT(*), CAST(x AS VARCHAR(2) DATE FORMAT 'y'), "
        "CASE WHEN a IN (1, 2) THEN 'a''b' ELSE X'0F' END, (SELECT MAX(b) FROM u) FROM "
        "Companies c LEFT OUTER JOIN (SELECT a FROM t) d ON d.a = c.ID /* note */ WHERE "
        "c.Name LIKE 'A%' ESCAPE '!' AND (c.x, c.y) = (1, 2) AND c.t > TIMESTAMP '2024-01-01' "
        "GROUP BY c.Name HAVING SUM(c.v) > 1 UNION ALL SELECT 1, 2, 3, 4, 5 FROM v -- end\r\n"
        "ORDER BY 1 DESC RANGE 1 TO 10";
    // The full text has to parse first, outside the try block. Otherwise a mistake in the sample
    // itself could end every longer prefix at the same early error, and the loop would still pass.
    Query(text);
    // Starts with the empty text and stops one character short of the whole. The cuts also fall
    // inside literals, quoted names and comments, and between a carriage return and its line feed.
    for (size_t length = 0; length < text.size(); ++length) {
        try {
            // A prefix may be a valid query, so success is accepted as well. The result is dropped
            // at once, which frees the tree.
            Query(text.substr(0, length));
        } catch (const EVODException& e) {
            // An exception of another type is not caught here and fails the test. The length in
            // the message identifies the prefix.
            EXPECT_EQ(e.ErrorCode(), 700) << length;
        }
    }
}

}  // namespace vodexpr_parse_query_test
}  // namespace sqltest
