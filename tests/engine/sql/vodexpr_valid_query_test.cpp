/*
 * Checks the rules that apply to a query as a whole by compiling SELECT statements against the
 * fixture's tables and then reading the validated tree. Clauses are reached by fixed child
 * indexes, and the tests follow the References between them, for example from an ORDER BY key to
 * the select item that supplies it. Validation rewrites the tree: it appends hidden select items,
 * reorders and reverses joins, and moves conditions to the tables they filter. The expected shapes
 * therefore often differ from the order of the text. The later tests cover renaming inside a
 * compiled query, releasing opened databases, and joins that meet at one table.
 */
#include <gtest/gtest.h>

#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_valid_query_test {

// Adds small readers for the validated tree, so that a test can state the outcome as a short
// string or a count.
class QueryRuleTest : public ValidaterTest {
protected:
    // Names of the select items, hidden ones marked with "~".
    static std::string Columns(const TVODExprToken* query) {
        std::string text;
        const TVODExprToken* list = query->Item(eqiSelectList);
        for (int32_t i = 0; i < list->ItemCount(); ++i)
            text += std::string(text.empty() ? "" : ",") + (list->Item(i)->Hidden ? "~" : "") +
                    list->Item(i)->Alias;
        return text;
    }
    // The index counts tables in the order after validation, which a right join changes.
    static const TVODExprToken* Table(const TVODExprToken* query, int32_t i) {
        return query->Item(eqiFrom)->Item(i);
    }
    // An absent clause is null in the tree and counts the same as an empty one.
    static int32_t Count(const TVODExprToken* list) { return list ? list->ItemCount() : 0; }
    // Every item adds a different constant, so no two keys are equal and the list really has count
    // distinct expressions.
    static std::string ManyItems(int32_t count) {
        std::string text;
        for (int32_t i = 0; i < count; ++i)
            text += std::string(i ? ", " : "") + "_ID + " + IntToText(i);
        return text;
    }
};

TEST_F(QueryRuleTest, WildcardsExpandToTheTablesColumns) {
    auto all = Query("SELECT * FROM Sites, Companies");
    // Columns come in FROM order, and the second table's repeated names are numbered, so its _ID
    // becomes _ID1. The comparison stops after 44 characters, in the middle of the next name, and
    // the count of 16 covers the rest.
    EXPECT_EQ(Columns(all->Tree()).substr(0, 44), "_ID,_Name,_Town,_fkCompanies,_ID1,_Name1,_St");
    EXPECT_EQ(Count(all->Tree()->Item(eqiSelectList)), 16);
    // S is the second table in FROM; its qualified wildcard brings in its four columns and nothing
    // from C.
    auto one = Query("SELECT S.*, 1 FROM Companies C, Sites S");
    EXPECT_EQ(Columns(one->Tree()), "_ID,_Name,_Town,_fkCompanies,Expression");
    EXPECT_EQ(
        QueryError("SELECT *"),
        At("Invalid expression * found, FROM clause required for any column references", 1, 8));
}

TEST_F(QueryRuleTest, SelectColumnNames) {
    // AVG needs a sum and a count of the same argument. The written SUM(_Amount) serves as the
    // sum, but COUNT(*) counts rows rather than values of _Amount, so a hidden count is added.
    EXPECT_EQ(Columns(Query("SELECT COUNT(*), SUM(_Amount), AVG(_Amount) FROM Companies")->Tree()),
              "COUNT of ALL,SUM of _Amount,AVG of _Amount,~COUNT of _Amount");
    EXPECT_EQ(Columns(Query("SELECT 1, 2, 3")->Tree()), "Expression,Expression1,Expression2");
    // __RowID is reserved, so even an explicit alias of that name gets a number. The second
    // MIN(_ID) keeps its generated name, because the first one goes by N.
    EXPECT_EQ(Columns(Query("SELECT MAX(_ID + 1), COUNT(_Name) AS __RowID, MIN(_ID) AS N, "
                            "MIN(_ID) FROM Companies")
                          ->Tree()),
              "MAX of Expression,__RowID1,N,MIN of _ID");
    // The alias is at fault, since it starts with a digit, but the message names and locates the
    // expression that carries it.
    EXPECT_EQ(QueryError("SELECT _Name AS \"1a\" FROM Companies"),
              At("Invalid expression _Name found, invalid correlation name", 1, 8));
    EXPECT_EQ(QueryError("SELECT NULL FROM Companies"),
              At("Invalid expression NULL found, a constant NULL value is not allowed as a SELECT "
                 "expression",
                 1, 8));
}

// A short select list finds the names its earlier items took by searching
// the list, a long one by sets: each gives the same names, equal ignoring
// case, numbered past the names taken and past the reserved row name.
TEST_F(QueryRuleTest, ShortAndLongSelectListsNameAlike) {
    // Twenty more constants make a list of 23 items out of three, to get past the point where the
    // search gives way to sets.
    std::string padding;
    for (int32_t i = 0; i < 20; ++i)
        padding += ", 0";
    struct TCase {
        const char* Items;
        const char* Names;
    };
    // In the first case the third item cannot be _ID1, because _id1 is taken when case is ignored,
    // so it becomes _ID2. In the second, the written alias Expression1 forces the next unnamed
    // item to Expression2. In the third, every spelling of the reserved name is numbered from 1.
    for (const TCase& c : {
             TCase{"_ID, _id, _ID", "_ID,_id1,_ID2"},
             TCase{"1, 2 AS Expression1, 3", "Expression,Expression1,Expression2"},
             TCase{"_Name AS __RowID, _ID AS __rowid1, _Code AS __RowID",
                   "__RowID1,__rowid11,__RowID2"},
         }) {
        const std::string shortList =
            Columns(Query(std::string("SELECT ") + c.Items + " FROM Companies")->Tree());
        const std::string longList =
            Columns(Query(std::string("SELECT ") + c.Items + padding + " FROM Companies")->Tree());
        EXPECT_EQ(shortList, c.Names) << c.Items;
        // Including the comma makes the last name match to its end; without it, a longer name such
        // as _ID23 would pass for _ID2.
        EXPECT_EQ(longList.substr(0, shortList.size() + 1), std::string(c.Names) + ",") << c.Items;
    }
}

TEST_F(QueryRuleTest, ResultLengths) {
    // The CAST gives no length, and the column gets 60.
    auto expr = Query("SELECT _Memo, CAST(_ID AS VARCHAR), _Code FROM Companies");
    const TVODExprToken* list = expr->Tree()->Item(eqiSelectList);
    EXPECT_EQ(TypeOf(list->Item(0)), "CLOB/150 0 0");
    EXPECT_EQ(TypeOf(list->Item(1)), "VarChar/0 60 0");
    EXPECT_EQ(TypeOf(list->Item(2)), "Char/130 20 0");
    // A one-column query takes its column's type.
    EXPECT_EQ(TypeOf(Query("SELECT _Amount FROM Companies")->Tree()), "Decimal/0 0 2");
    // DISTINCT has to compare values, which large text columns do not allow; the same column is
    // accepted above without it.
    EXPECT_EQ(QueryError("SELECT DISTINCT _Memo FROM Companies"),
              At("Invalid expression _Memo found, BLOB expressions not allowed", 1, 17));
}

TEST_F(QueryRuleTest, AggregatesAndGrouping) {
    EXPECT_EQ(QueryError("SELECT _Name, COUNT(*) FROM Companies"),
              At("Invalid expression _Name found, GROUP BY clause required for any column "
                 "references",
                 1, 8));
    auto grouped = Query("SELECT _Name, COUNT(*) FROM Companies GROUP BY _Name");
    const TVODExprToken* item = grouped->Tree()->Item(eqiGroupBy)->Item(0)->Item(0);
    EXPECT_EQ(item->Kind, etkOrderItem);
    // The grouping key points at the select item itself, not at a copy, so no hidden column is
    // needed for it.
    EXPECT_EQ(item->Reference, grouped->Tree()->Item(eqiSelectList)->Item(0));
    // An aggregate without GROUP BY returns a single row, so there is nothing to sort.
    EXPECT_EQ(QueryError("SELECT COUNT(*) FROM Companies ORDER BY _Name"),
              At("Invalid expression _Name found, ORDER BY clause not allowed", 1, 41));
    EXPECT_EQ(
        QueryError("SELECT SUM(COUNT(*)) FROM Companies"),
        At("Invalid expression COUNT(*) found, nested aggregate functions not allowed", 1, 12));
    // Without grouping, a column in HAVING has no single value. The whole condition is reported
    // here, not just the column inside it.
    EXPECT_EQ(QueryError("SELECT _Name FROM Companies HAVING _ID > 1"),
              At("Invalid expression _ID > 1 found, GROUP BY clause required for any column "
                 "references",
                 1, 36));
    EXPECT_EQ(QueryError("SELECT _Name FROM Companies GROUP BY _Notes"),
              At("Invalid expression _Notes found, BLOB expressions not allowed", 1, 38));
}

TEST_F(QueryRuleTest, AverageExpandsIntoHiddenSumAndCount) {
    // AVG comes before the SUM it can share, so the search for a matching aggregate has to cover
    // later items too. Its children 1 and 2 then point at the visible SUM and at the appended
    // COUNT.
    auto expr = Query("SELECT AVG(_Amount), SUM(_Amount) FROM Companies");
    EXPECT_EQ(Columns(expr->Tree()), "AVG of _Amount,SUM of _Amount,~COUNT of _Amount");
    const TVODExprToken* avg = expr->Tree()->Item(eqiSelectList)->Item(0)->Item(0);
    ASSERT_EQ(avg->ItemCount(), 3);
    EXPECT_EQ(avg->Item(1)->Reference, expr->Tree()->Item(eqiSelectList)->Item(1));
    EXPECT_EQ(avg->Item(2)->Reference, expr->Tree()->Item(eqiSelectList)->Item(2));
    EXPECT_EQ(TypeOf(avg->Item(2)), "Integer/0 0 0");
    // MAX(_ID) is just part of the second item, so it gets a hidden item of its own while the
    // written sum keeps the name Expression.
    auto nested = Query(
        "SELECT _Name, MAX(_ID) + 1 FROM Companies GROUP BY _Name HAVING "
        "COUNT(*) > 1");
    // HAVING is bound before the select list's own aggregates.
    EXPECT_EQ(Columns(nested->Tree()), "_Name,Expression,~COUNT of ALL,~MAX of _ID");
}

TEST_F(QueryRuleTest, GroupAndOrderLimits) {
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies GROUP BY " + ManyItems(256)), "no error");
    // One key over the limit is reported at the first key, column 36, not at the 257th.
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies GROUP BY " + ManyItems(257)),
              At("Invalid expression _ID + 0 found, the maximum number of GROUP BY columns (256) "
                 "exceeded",
                 1, 36));
    // None of these keys matches the selected _ID, so each needs a hidden column, and 256 of them
    // still fit.
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies ORDER BY " + ManyItems(256)), "no error");
    EXPECT_NE(QueryError("SELECT _ID FROM Companies ORDER BY " + ManyItems(257))
                  .find("the maximum number of ORDER BY columns (256) exceeded"),
              std::string::npos);
}

// A key that matches an alias or a selected expression points to that item; any other is appended
// as a hidden item. Here N is item 0 and _ID is item 1, so _Website becomes item 2 although it is
// the second key.
TEST_F(QueryRuleTest, OrderByBindsAliasesOrAddsHiddenColumns) {
    auto expr = Query("SELECT _Name AS N, _ID FROM Companies ORDER BY N, _Website DESC, _ID");
    const TVODExprToken* q = expr->Tree();
    EXPECT_EQ(Columns(q), "N,_ID,~_Website");
    const TVODExprToken* order = q->Item(eqiOrderBy);
    EXPECT_EQ(order->Item(0)->Item(0)->Reference, q->Item(eqiSelectList)->Item(0));
    EXPECT_EQ(order->Item(1)->Item(0)->Reference, q->Item(eqiSelectList)->Item(2));
    EXPECT_EQ(order->Item(2)->Item(0)->Reference, q->Item(eqiSelectList)->Item(1));
    EXPECT_EQ(order->Item(1)->Item(2)->Code, eclDesc);
}

TEST_F(QueryRuleTest, InSubqueriesAreSortedForLookUp) {
    auto expr = Query("SELECT _Name FROM Companies WHERE _ID IN (SELECT _fkCompanies FROM Sites)");
    // The condition concerns a single table, so it is found on that table and no longer under
    // WHERE.
    const TVODExprToken* in = Table(expr->Tree(), 0)->Item(etiConditions)->Item(0);
    const TVODExprToken* sub = in->Item(1);
    // The text has no ORDER BY; validation added one over the subquery's column. The assertion
    // stops the test before the null would be dereferenced.
    ASSERT_NE(sub->Item(eqiOrderBy), nullptr);
    EXPECT_EQ(sub->Item(eqiOrderBy)->Item(0)->Item(0)->Reference,
              sub->Item(eqiSelectList)->Item(0));
}

TEST_F(QueryRuleTest, FromNamesAndJoins) {
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies, Companies"),
              At("Invalid expression Companies found, duplicate table or table correlation name "
                 "found",
                 1, 28));
    // The first ON already uses T, which is joined only afterwards. The condition would be valid
    // once all three tables are known, so the check has to follow the order of the joins.
    EXPECT_EQ(QueryError("SELECT 1 FROM Companies C JOIN Sites S ON S._ID = T._ID JOIN "
                         "Companies T ON T._ID = S._fkCompanies"),
              At("Invalid expression S._ID = T._ID found, this expression refers to a table or "
                 "column that is not in scope yet",
                 1, 43));

    // A right join is rewritten as a left join with the sides swapped. S, whose rows must all
    // survive, moves to the front and holds the join, which points to C; C is left without joins
    // of its own.
    auto right = Query(
        "SELECT C._Name FROM Companies C RIGHT OUTER JOIN Sites S ON "
        "S._fkCompanies = C._ID");
    const TVODExprToken* q = right->Tree();
    EXPECT_EQ(Table(q, 0)->Alias, "S");
    const TVODExprToken* join = Table(q, 0)->Item(etiJoins)->Item(0);
    EXPECT_EQ(join->Code, eclLeftOuterJoin);
    EXPECT_EQ(join->SecondReference, Table(q, 1));
    EXPECT_EQ(Count(Table(q, 1)->Item(etiJoins)), 0);
}

TEST_F(QueryRuleTest, ConditionsMoveToTheirTables) {
    // C._ID = 1 goes to C. The comparison 2 < S._ID goes to S and is turned into S._ID > 2, so the
    // column stands on the left. The comparison between the two tables can belong to neither and
    // stays in WHERE.
    auto expr = Query(
        "SELECT C._Name FROM Companies C, Sites S WHERE C._ID = 1 AND C._ID = "
        "S._fkCompanies AND 2 < S._ID");
    const TVODExprToken* q = expr->Tree();
    EXPECT_EQ(Count(Table(q, 0)->Item(etiConditions)), 1);
    const TVODExprToken* moved = Table(q, 1)->Item(etiConditions)->Item(0);
    EXPECT_EQ(moved->Code, eopGreater) << "mirrored with the column on the left";
    EXPECT_EQ(moved->Left()->Name, "_ID");
    ASSERT_EQ(Count(q->Item(eqiWhere)), 1);
    EXPECT_EQ(q->Item(eqiWhere)->Item(0)->Right()->Name, "_fkCompanies");

    // Testing S._Town = 'y' while reading S would happen before the join fills in nulls, and
    // unmatched companies would then wrongly remain in the result, so it has to wait in WHERE. The
    // ON condition on S decides only which rows match and may be applied early. The comparison
    // with C stays on the join.
    auto outer = Query(
        "SELECT C._Name FROM Companies C LEFT OUTER JOIN Sites S ON "
        "S._fkCompanies = C._ID AND S._Town = 'x' WHERE S._Town = 'y'");
    const TVODExprToken* o = outer->Tree();
    EXPECT_EQ(Count(o->Item(eqiWhere)), 1) << "a condition on the outer-joined table waits";
    EXPECT_EQ(Count(Table(o, 1)->Item(etiConditions)), 1) << "the ON condition on S moves";
    EXPECT_EQ(Count(Table(o, 0)->Item(etiJoins)->Item(0)), 1);
}

TEST_F(QueryRuleTest, SetOperations) {
    // The message quotes the whole second query, but the position, column 47, is that of its first
    // select item.
    EXPECT_EQ(QueryError("SELECT _ID, _Name FROM Companies UNION SELECT _ID, _Name, _Town FROM "
                         "Sites"),
              At("Invalid expression (SELECT _ID, _Name, _Town FROM Sites) found, column counts "
                 "do not match",
                 1, 47));
    // UNION removes duplicates and so must compare every column; UNION ALL just appends rows and
    // accepts the same columns.
    EXPECT_EQ(QueryError("SELECT _Notes FROM Companies UNION SELECT _Notes FROM Companies"),
              At("Invalid expression _Notes found, BLOB expressions not allowed", 1, 8));
    EXPECT_EQ(QueryError("SELECT _Notes FROM Companies UNION ALL SELECT _Notes FROM Companies"),
              "no error");
    EXPECT_NE(QueryError("SELECT _ID FROM Companies UNION SELECT _Name FROM Sites")
                  .find("but instead found _Name"),
              std::string::npos);
    // The first query's items carry the common type for both sides: SmallInt and Integer give
    // Integer, and Char of 20 with VarChar of 30 gives VarChar of 30.
    auto widened = Query("SELECT _Status, _Code FROM Companies UNION SELECT _ID, _Town FROM Sites");
    const TVODExprToken* list = widened->Tree()->Item(eqiSelectList);
    EXPECT_EQ(TypeOf(list->Item(0)), "Integer/0 0 0");
    EXPECT_EQ(TypeOf(list->Item(1)), "VarChar/0 30 0");
}

TEST_F(QueryRuleTest, RangeBounds) {
    // The bound's required type also settles the parameter, which has no other context.
    auto expr = Query("SELECT _ID FROM Companies RANGE 1 TO ?");
    EXPECT_EQ(TypeOf(expr->Tree()->Item(eqiTypes)->Item(0)), "Integer/0 0 0");
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies RANGE 'a' TO 2"),
              At("Expected SmallInt, Integer, or BigInt expression but instead found 'a'", 1, 33));
}

// Renaming edits only the places the text spells the old name (quoted,
// qualified, with blanks around the dot), each once, and quotes a new name
// that needs it; literals, comments and a wildcard stay as written.
TEST_F(ValidaterTest, RenameReferencesEditsOnlyTheNamesWritten) {
    // Kind tells whether a column or a table is renamed, and with it which old name is used below.
    // In the table case the qualifier c stays, as it is the correlation name and not the table's.
    const struct {
        uint8_t Kind;
        const char* NewName;
        const char* Text;
        const char* Expected;
    } cases[] = {
        {etkColumnRef, "_FullName", "SELECT _ID FROM Companies WHERE \"_Name\" = 'x'",
         "SELECT _ID FROM Companies WHERE \"_FullName\" = 'x'"},
        {etkColumnRef, "_FullName", "SELECT C . _Name FROM Companies C",
         "SELECT C . _FullName FROM Companies C"},
        {etkColumnRef, "_FullName", "SELECT \"C\".\"_Name\" FROM Companies C",
         "SELECT \"C\".\"_FullName\" FROM Companies C"},
        {etkColumnRef, "_FullName", "SELECT CASE _Name WHEN 'a' THEN 1 END FROM Companies",
         "SELECT CASE _FullName WHEN 'a' THEN 1 END FROM Companies"},
        {etkColumnRef, "_FullName", "SELECT _ID FROM Companies WHERE _Name = '_Name'",
         "SELECT _ID FROM Companies WHERE _FullName = '_Name'"},
        {etkColumnRef, "_FullName", "SELECT _ID FROM Companies WHERE _Name /* _Name */ = 'x'",
         "SELECT _ID FROM Companies WHERE _FullName /* _Name */ = 'x'"},
        {etkColumnRef, "_FullName", "SELECT _ID FROM Companies ORDER BY _Name",
         "SELECT _ID FROM Companies ORDER BY _FullName"},
        {etkColumnRef, "_FullName", "SELECT * FROM Companies", "SELECT * FROM Companies"},
        {etkColumnRef, "Full Name", "SELECT _Name FROM Companies",
         "SELECT \"Full Name\" FROM Companies"},
        {etkTableRef, "Firms", "SELECT c._ID FROM Companies c", "SELECT c._ID FROM Firms c"},
    };
    for (const auto& c : cases) {
        auto expr = Query(c.Text);
        expr->RenameReferences(c.Kind, c.Kind == etkTableRef ? "Companies" : "_Name", c.NewName);
        EXPECT_EQ(expr->Text(), c.Expected) << c.Text;
        // The stored length has to follow the edit, since most of the new names differ in length
        // from the old ones.
        EXPECT_EQ(expr->TextLen(), static_cast<int32_t>(expr->Text().size()));
    }
}

// After a column rename the kept tree names everything as a compile of
// the new text does: the hidden ORDER BY and GROUP BY items named after the
// column and the references to them, visible items without an alias; an
// alias the text writes stays.
TEST_F(ValidaterTest, RenamedTreeNamesAsAFreshCompile) {
    // Flattens the tree into a string of kind, name, alias and hidden mark for every token in
    // visiting order. Types are left out on purpose: _Website need not have the same type as
    // _Name.
    auto names = [](const TVODExprToken* tree) {
        std::string text;
        // The walker takes a mutable tree, hence the cast; the callback only reads.
        ForEachExprToken(const_cast<TVODExprToken*>(tree), [&](TVODExprToken& token) {
            text += "[" + std::to_string(token.Kind) + " " + token.Name + " " + token.Alias +
                    (token.Hidden ? " hidden" : "") + "]";
        });
        return text;
    };
    const char* const texts[] = {
        "SELECT _ID FROM Companies ORDER BY _Name",
        "SELECT _Name FROM Companies ORDER BY _Name DESC",
        "SELECT _Name AS _Name, _ID FROM Companies",
        "SELECT COUNT(*) FROM Companies GROUP BY _Name HAVING _Name > 'a'",
        "SELECT _ID, _Name FROM Companies UNION SELECT _ID, _Name FROM Companies ORDER BY _Name",
    };
    for (const char* text : texts) {
        auto kept = Query(text);
        // The new name is a column that Companies already has, so the edited text can be compiled
        // again for the comparison.
        kept->RenameReferences(etkColumnRef, "_Name", "_Website");
        auto fresh = Query(kept->Text());
        EXPECT_EQ(names(kept->Tree()), names(fresh->Tree())) << text;
    }
}

// The release pass closes every database the validation opened, also in
// HAVING and after an error, and nothing it did not open.
TEST_F(ValidaterTest, ReleaseBalancesOpensEverywhere) {
    auto expr = Query(
        "SELECT _Town FROM Sites GROUP BY _Town HAVING COUNT(*) > (SELECT COUNT(*) FROM "
        "Companies)");
    // Two tables are read, one of them in a subquery under HAVING, so at least two opens must be
    // on record before the release.
    EXPECT_GE(expr->OpenCount, 2);
    // BeginValidate attaches the shared validater to this expression again, so the release works
    // on its tree.
    validater.BeginValidate(*expr);
    validater.ReleaseReferences();
    EXPECT_EQ(expr->CloseCount, expr->OpenCount);
    // A second release must find nothing left to close, otherwise the count would pass the number
    // of opens.
    validater.ReleaseReferences();
    EXPECT_EQ(expr->CloseCount, expr->OpenCount);

    // Make does not compile, so the failure happens inside the assertion below. Nope is unknown,
    // but the FROM tables are opened before WHERE is resolved.
    auto failed = Make("SELECT S._ID FROM Sites S, Companies C, Sites T WHERE Nope = 1",
                       TFakeCatalogExpr::TMode::Query);
    EXPECT_THROW(failed->Compile(), EVODException);
    // Without this check the equality below would also hold for zero opens and zero closes and
    // prove nothing.
    EXPECT_GT(failed->OpenCount, 0);
    EXPECT_EQ(failed->CloseCount, failed->OpenCount);
}

// An ORDER BY key matches a select item only when it is the same
// expression, text constants compared exactly; unnamed items are numbered.
TEST_F(ValidaterTest, OrderByKeysAndUnnamedItems) {
    // 'a' and 'A' are different constants, so the key gets a hidden column; the exact repeat
    // further down reuses the selected item and leaves the count at 1.
    auto query = Query("SELECT _Name || 'a' FROM Companies ORDER BY _Name || 'A'");
    const TVODExprToken* list = query->Tree()->Item(eqiSelectList);
    ASSERT_EQ(list->ItemCount(), 2);
    EXPECT_TRUE(list->Item(1)->Hidden);
    auto same = Query("SELECT _Name || 'a' FROM Companies ORDER BY _Name || 'a'");
    EXPECT_EQ(same->Tree()->Item(eqiSelectList)->ItemCount(), 1);

    // Equal constants are not merged: all 2000 items remain. The first has no number and the
    // following ones count from 1, so index 1999 ends as Expression1999.
    std::string text = "SELECT 1";
    for (int i = 1; i < 2000; ++i)
        text += ", 1";
    auto many = Query(text + " FROM Companies");
    list = many->Tree()->Item(eqiSelectList);
    ASSERT_EQ(list->ItemCount(), 2000);
    EXPECT_EQ(list->Item(0)->Alias, "Expression");
    EXPECT_EQ(list->Item(1)->Alias, "Expression1");
    EXPECT_EQ(list->Item(1999)->Alias, "Expression1999");
}

// A table that a turned-around right join and an inner join both join is
// joined the other way round by the inner join; one that two outer joins
// join is refused.
TEST_F(QueryRuleTest, TablesJoinedTwice) {
    // Writes each table in FROM order with the joins it holds and their targets, so "B( left A) "
    // means that B is joined to A by a left join. Any join that is not inner prints as left, and a
    // table without joins prints empty parentheses.
    auto joinsOf = [](const TVODExprToken* q) {
        std::string shape;
        for (int32_t t = 0; t < q->Item(eqiFrom)->ItemCount(); ++t) {
            const TVODExprToken* table = q->Item(eqiFrom)->Item(t);
            const TVODExprToken* joins = table->Item(etiJoins);
            shape += table->Alias + "(";
            for (int32_t j = 0; joins && j < joins->ItemCount(); ++j)
                shape += std::string(joins->Item(j)->Code == eclInnerJoin ? " inner " : " left ") +
                         joins->Item(j)->SecondReference->Alias;
            shape += ") ";
        }
        return shape;
    };
    struct TCase {
        const char* Text;
        const char* Joins;
    };
    // In the first case the right join becomes B left A, while C inner A also targets A. An inner
    // join may be read either way, so it turns into A inner C and leaves A with one incoming join.
    // In the second case that turn makes C the target of both A and E, so the next inner join has
    // to turn as well, into C inner E.
    for (const TCase& c :
         {TCase{"SELECT 1 FROM Companies C JOIN Companies A ON A._ID = C._ID RIGHT JOIN Sites B ON "
                "B._fkCompanies = A._ID",
                "A( inner C) B( left A) C() "},
          TCase{"SELECT 1 FROM Sites E JOIN Companies C ON C._ID = E._fkCompanies JOIN Companies A "
                "ON A._ID = C._ID RIGHT JOIN Sites B ON B._fkCompanies = A._ID",
                "A( inner C) C( inner E) E() B( left A) "}}) {
        auto expr = Query(c.Text);
        EXPECT_EQ(joinsOf(expr->Tree()), c.Joins) << c.Text;
    }
    // After the right join is rewritten, both C and D are left-joined to S. Reversing an outer
    // join would change which rows survive, so the query is refused and S is reported where it is
    // written, at column 37.
    EXPECT_EQ(QueryError("SELECT 1 FROM Companies C LEFT JOIN Sites S ON S._fkCompanies = C._ID "
                         "RIGHT JOIN Companies D ON D._ID = S._fkCompanies"),
              At("Invalid expression Sites S found, this table is the target of multiple join "
                 "conditions",
                 1, 37));
    // Here two right joins meet at S, the first table in FROM: C left S and T left S. Starting the
    // FROM list does not exempt a table from the rule.
    EXPECT_EQ(QueryError("SELECT 1 FROM Sites S RIGHT JOIN Companies C ON S._fkCompanies = C._ID "
                         "RIGHT JOIN Sites T ON T._ID = S._ID"),
              At("Invalid expression Sites S found, this table is the target of multiple join "
                 "conditions",
                 1, 15));
}

}  // namespace vodexpr_valid_query_test
}  // namespace validtest
