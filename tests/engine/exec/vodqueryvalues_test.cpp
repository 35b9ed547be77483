// Sub-queries through their query values (IN, NOT IN, EXISTS, scalar,
// correlated), text search on the current row, and INTO.

#include <functional>

#include <type_traits>
#include <utility>
#include "engine/exec/vodqueryvalues.h"
#include "engine/sql/vodexpr_codes.h"

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace vodqueryvalues_test {

// Companies 1..12; companies 1..6 have two sites each (site IDs 1..12,
// Size = site ID mod 7), the others none.
constexpr int32_t kCompanies = 12;
constexpr int32_t kWithSites = 6;
// Sites are numbered company by company, so company n owns sites 2n - 1 and 2n. The "2" expected
// from COUNT(*) further down is this number written out and has to change with it.
constexpr int32_t kSitesEach = 2;

// Expected rows are computed here in C++ from the arithmetic of the test data, so a query's answer
// is compared with a result the engine had no part in.
class QueryValueTest : public QueryFixture {
protected:
    // The statement type Prepare answers.
    using TStatement = std::remove_reference_t<decltype(Prepare(
        std::declval<TVODLocalDatabaseManager&>(), std::string()))>;
    TVODLocalDatabaseManager& Demo() {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, kCompanies);
        AddSites(demo, kWithSites, kSitesEach);
        return demo;
    }
    // The company IDs, in order, for which keep holds.
    static TRows Companies(const std::function<bool(int32_t)>& keep) {
        // Rows are compared as text and in position, so a query checked against this list needs
        // ORDER BY on the company ID unless it returns a single row.
        TRows rows;
        for (int32_t id = 1; id <= kCompanies; ++id)
            if (keep(id))
                rows.push_back({std::to_string(id)});
        return rows;
    }
    // The company of a site and its size, as AddSites made them.
    static int32_t CompanyOfSite(int32_t site) { return (site - 1) / kSitesEach + 1; }
    // Sites 1 to 6 have sizes 1 to 6, site 7 has size 0, and sites 8 to 12 have sizes 1 to 5.
    static int32_t SizeOfSite(int32_t site) { return site % 7; }
};

TEST_F(QueryValueTest, InNotInAndExistsGiveTheReferenceRows) {
    TVODLocalDatabaseManager& demo = Demo();
    auto hasSites = [](int32_t id) { return id <= kWithSites; };
    // Sizes above 3 belong to sites 4, 5, 6, 11 and 12, which makes the companies 2, 3 and 6: site
    // 11, for example, gives (11 - 1) / 2 + 1 = 6.
    auto hasLargeSite = [](int32_t id) {
        for (int32_t site = 1; site <= kWithSites * kSitesEach; ++site)
            if (CompanyOfSite(site) == id && SizeOfSite(site) > 3)
                return true;
        return false;
    };
    // The alias c is not declared in this text. It resolves only inside an outer query that names
    // Companies c, as the one in the loop below does, and ties the sub-query to the current outer
    // row.
    const std::string correlated = "(SELECT * FROM Sites s WHERE s.CompanyID = c.ID)";
    // Each SQL condition is paired with a predicate that decides the same question for one company
    // ID. The negated predicates hold hasSites by reference, so it has to outlive this table.
    const struct {
        std::string Where;
        std::function<bool(int32_t)> Keep;
    } cases[] = {
        {"c.ID IN (SELECT CompanyID FROM Sites)", hasSites},
        {"c.ID NOT IN (SELECT CompanyID FROM Sites)", [&](int32_t id) { return !hasSites(id); }},
        {"c.ID IN (SELECT CompanyID FROM Sites WHERE Size > 3)", hasLargeSite},
        {"EXISTS " + correlated, hasSites},
        {"NOT EXISTS " + correlated, [&](int32_t id) { return !hasSites(id); }},
        {"EXISTS (SELECT * FROM Sites s WHERE s.CompanyID = c.ID AND s.Size > 3)", hasLargeSite},
        {"EXISTS (SELECT * FROM Sites WHERE ID < 0)", [](int32_t) { return false; }},
        {"NOT EXISTS (SELECT * FROM Sites WHERE ID < 0)", [](int32_t) { return true; }},
        // The sub-query's result holds two rows; under IN that is no error.
        {"c.ID IN (SELECT CompanyID FROM Sites WHERE CompanyID = 2)",
         [](int32_t id) { return id == 2; }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Where);
        EXPECT_EQ(
            Query(demo, "SELECT c.ID FROM Companies c WHERE " + test.Where + " ORDER BY c.ID"),
            Companies(test.Keep));
    }
}

TEST_F(QueryValueTest, ACorrelatedScalarSubqueryIsRunForEveryRow) {
    TVODLocalDatabaseManager& demo = Demo();
    TRows expected;
    // Companies 7 to 12 must still appear, with "0" and not NULL, because COUNT over no rows is
    // zero.
    for (int32_t id = 1; id <= kCompanies; ++id)
        expected.push_back({std::to_string(id), id <= kWithSites ? "2" : "0"});
    EXPECT_EQ(Query(demo,
                    "SELECT c.ID, (SELECT COUNT(*) FROM Sites s WHERE s.CompanyID = c.ID) "
                    "FROM Companies c ORDER BY c.ID"),
              expected);
    // Compared in WHERE as a value.
    EXPECT_EQ(
        Query(demo, "SELECT c.ID FROM Companies c WHERE c.ID = (SELECT MAX(CompanyID) FROM Sites)"),
        (TRows{{std::to_string(kWithSites)}}));
}

TEST_F(QueryValueTest, AScalarSubqueryWithTwoRowsRaises1011) {
    TVODLocalDatabaseManager& demo = Demo();
    // The message quotes the sub-query as rebuilt from its parsed form: on one line, with ALL,
    // quoted names and an alias added, although the source text has line breaks and none of these.
    // Company 1 owns sites 1 and 2, hence the two rows.
    EXPECT_EQ(ErrorOf([&] {
                  Query(demo,
                        "SELECT ID FROM Companies WHERE ID =\n  (SELECT CompanyID FROM Sites\n"
                        "   WHERE CompanyID = 1)");
              }),
              "1011 An error occurred with the query (SELECT ALL \"CompanyID\" AS \"CompanyID\" "
              "FROM \"Sites\" WHERE \"CompanyID\" = 1) (A scalar query can only return a single "
              "value)");
    // One row is fine, and so are two under EXISTS.
    EXPECT_EQ(Query(demo,
                    "SELECT ID FROM Companies WHERE ID = (SELECT CompanyID FROM Sites "
                    "WHERE ID = 3)"),
              (TRows{{"2"}}));
    EXPECT_EQ(Query(demo,
                    "SELECT ID FROM Companies WHERE ID = 1 AND EXISTS (SELECT CompanyID "
                    "FROM Sites WHERE CompanyID = 1)"),
              (TRows{{"1"}}));
}

TEST_F(QueryValueTest, AScalarSubqueryEvaluatedTwiceAnswersTheFirstRowEachTime) {
    TVODLocalDatabaseManager& demo = Demo();
    // Prepare answers a reference, and the test takes ownership of the statement through its
    // address. The statement has to stay alive while the sub-query's value is examined below.
    std::unique_ptr<TStatement> statement(
        &Prepare(demo,
                 "SELECT ID, (SELECT ID FROM Sites WHERE ID = 5) FROM Companies "
                 "WHERE ID = 1"));
    EXPECT_EQ(ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute())), (TRows{{"1", "5"}}));
    // Item 1 of the select list is the second column, and its first child is the token that
    // carries the sub-query's value.
    TVODExprToken* subquery =
        statement->QueryManager()->Token().Item(eqiSelectList)->Item(1)->Item(0);
    // The cast to a reference throws if the token holds another kind of value, so a wrong path
    // through the tree fails the test here.
    auto& value = dynamic_cast<TVODQueryValue&>(*subquery->Value);
    ASSERT_NE(value.Cursor(), nullptr);
    // The sub-query has one row, so Next has no further row to offer. Two rounds show that
    // evaluation returns to the first row every time, not just once.
    for (int run = 0; run < 2; ++run) {
        // Move past the result's row; the next evaluation reads it again.
        value.Cursor()->Next();
        value.Execute();
        EXPECT_EQ(value.GetAsInteger(), 5);
    }
}

TEST_F(QueryValueTest, CountWithACorrelatedExistsCountsOnlyCompaniesWithSites) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TStatement> statement(
        &Prepare(demo,
                 "SELECT COUNT(*) FROM Companies c WHERE EXISTS (SELECT * FROM Sites s "
                 "WHERE s.CompanyID = c.ID)"));
    EXPECT_EQ(ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute())),
              (TRows{{std::to_string(kWithSites)}}));
    // The count has to come from testing EXISTS for each company. A count that passed over the
    // condition would give 12 instead of 6.
    EXPECT_FALSE(statement->QueryManager()->AggregateShortcut);
}

TEST_F(QueryValueTest, AChangeToASubquerysTableRebuildsTheOuterResult) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TStatement> statement(&Prepare(
        demo, "SELECT ID FROM Companies WHERE ID IN (SELECT CompanyID FROM Sites) ORDER BY ID"));
    EXPECT_EQ(ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute())).size(),
              static_cast<size_t>(kWithSites));
    // The change comes from a second session, while the first keeps its prepared statement and
    // executes it again without preparing it anew.
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    // Company 9 had no site before, and only Sites changes, not the outer table. A reused result
    // would still end with company 6.
    Run(other, "INSERT INTO Sites (ID, CompanyID) VALUES (100, 9)");
    TRows rows = ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute()));
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"9"}));
}

TEST_F(QueryValueTest, ContainsMatchesWordsOnBothRoads) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // No sites are added in this test, so the EXISTS in the second query below is false for each
    // company and CONTAINS alone decides. Company 6 gets no note from the list and must not match.
    AddCompanies(demo, 6);
    const char* notes[] = {"database systems", "data and more", "delta force", "alpha beta",
                           "beta gamma"};
    for (int32_t id = 1; id <= 5; ++id)
        Run(demo, "UPDATE Companies SET Notes = '" + std::string(notes[id - 1]) +
                      "' WHERE ID = " + std::to_string(id));
    // A condition has to start with its column name, since the second query puts "c." directly in
    // front. The pattern d*ta covers a whole word: it fits "data" and "delta" but not "database".
    // Without ANY all words must occur in the same note, so 'alpha gamma' finds nothing, while ANY
    // accepts rows 4 and 5.
    const struct {
        const char* Condition;
        TRows Expected;
    } cases[] = {
        {"Notes CONTAINS 'data*'", {{"1"}, {"2"}}},
        {"Notes CONTAINS 'd*ta'", {{"2"}, {"3"}}},
        {"Notes CONTAINS 'alpha beta'", {{"4"}}},
        {"Notes CONTAINS 'al*ha beta'", {{"4"}}},
        {"Notes CONTAINS 'alpha gamma'", {}},
        {"Notes CONTAINS ANY 'alpha gamma'", {{"4"}, {"5"}}},
        {"Notes CONTAINS ANY 'zeta d*ta'", {{"2"}, {"3"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Condition);
        // A condition on one table filters its cursor.
        EXPECT_EQ(Query(demo, std::string("SELECT ID FROM Companies WHERE ") + test.Condition +
                                  " ORDER BY ID"),
                  test.Expected);
        // With a correlated sub-query beside it, it is tested per generated row.
        EXPECT_EQ(
            Query(demo, std::string("SELECT c.ID FROM Companies c WHERE c.") + test.Condition +
                            " OR EXISTS (SELECT * FROM Sites s WHERE s.CompanyID = c.ID) "
                            "ORDER BY c.ID"),
            test.Expected);
    }
}

TEST_F(QueryValueTest, IntoAssignsTheFirstRowToItsTargetsAndOpensNoCursor) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TStatement> statement(
        &Prepare(demo, "SELECT Name, Status INTO ?, ? FROM Companies WHERE ID >= 3 ORDER BY ID"));
    // Each question mark after INTO is a parameter, numbered from 0 in the order of the select
    // list. The reads by index below rely on both being there, so the test stops here otherwise.
    ASSERT_EQ(statement->Params().Count(), 2);
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(statement->Params().GetValue(0)->GetAsString(), "Company 3");
    EXPECT_EQ(statement->Params().GetValue(1)->GetAsInteger(), 3 % 4);
    // The count covers every row that qualifies, companies 3 to 12, which is 12 - 2 = 10, although
    // only the first is assigned.
    EXPECT_EQ(statement->GetRowsAffected(), kCompanies - 2);
    // Over no rows the targets become NULL.
    std::unique_ptr<TStatement> none(
        &Prepare(demo, "SELECT Name INTO ? FROM Companies WHERE ID < 0"));
    // A value set beforehand shows that the run itself clears the target, as a parameter that was
    // never set might be NULL anyway.
    none->Params().GetValue(0)->SetAsString("before");
    std::unique_ptr<TVODCursor>(none->Execute());
    EXPECT_TRUE(none->Params().GetValue(0)->IsNull());
    EXPECT_EQ(none->GetRowsAffected(), 0);
}

}  // namespace vodqueryvalues_test
}  // namespace querytest
