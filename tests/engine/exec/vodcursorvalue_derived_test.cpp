// A derived table or view with ORDER BY … RANGE feeds the query around it
// exactly the rows RANGE keeps of its own ordered result, whatever that
// query filters or joins on it: its conditions and join conditions narrow
// those rows and never change which rows RANGE counts.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace derived_range_test {
namespace {

using querytest::TRows;

// A row of the derived table: its ID and CompanyID as text.
struct TSite {
    std::string id;
    std::string company;
};

class DerivedRangeTest : public querytest::QueryFixture {
protected:
    // The rows of the derived table run alone.
    static std::vector<TSite> Sites(TVODLocalDatabaseManager& demo, const std::string& source) {
        std::vector<TSite> sites;
        for (const auto& row : Query(demo, "SELECT ID, CompanyID FROM " + source + " s"))
            sites.push_back({row[0], row[1]});
        return sites;
    }
    static void CheckShapes(TVODLocalDatabaseManager& demo, const std::string& source,
                            const std::vector<TSite>& sites);
};

// A company id of the fixture, 1..6, meets the sites whose CompanyID it is.
bool IsCompany(const std::string& id) {
    return id != "NULL" && std::stoi(id) >= 1 && std::stoi(id) <= 6;
}

// (company, site) rows of the companies joined to the sites, ordered by
// company and site; with outer, companies without a site keep a NULL site.
TRows CompaniesWithSites(const std::vector<TSite>& sites, bool outer) {
    TRows rows;
    for (int32_t company = 1; company <= 6; ++company) {
        TRows found;
        for (const TSite& site : sites)
            if (site.company == std::to_string(company))
                found.push_back({std::to_string(company), site.id});
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return std::stoi(a[1]) < std::stoi(b[1]); });
        if (found.empty() && outer)
            found.push_back({std::to_string(company), "NULL"});
        rows.insert(rows.end(), found.begin(), found.end());
    }
    return rows;
}

// (site, company) rows of the sites joined to their companies in site
// order; with outer, a site without a company keeps a NULL company.
TRows SitesWithCompanies(std::vector<TSite> sites, bool outer) {
    std::sort(sites.begin(), sites.end(),
              [](const TSite& a, const TSite& b) { return std::stoi(a.id) < std::stoi(b.id); });
    TRows rows;
    for (const TSite& site : sites)
        if (IsCompany(site.company))
            rows.push_back({site.id, site.company});
        else if (outer)
            rows.push_back({site.id, "NULL"});
    return rows;
}

// The ranges a join on the derived table is checked over, and the query
// shapes around it ("%D" stands for the derived table or view), each with
// the answer computed from the derived table's own rows.
struct Shape {
    const char* sql;
    std::function<TRows(const std::vector<TSite>&)> expected;
};

const Shape kShapes[] = {
    {"SELECT c.ID, s.ID FROM Companies c INNER JOIN %D s ON s.CompanyID = c.ID "
     "ORDER BY c.ID, s.ID",
     [](const auto& sites) { return CompaniesWithSites(sites, false); }},
    {"SELECT c.ID, s.ID FROM Companies c LEFT OUTER JOIN %D s ON s.CompanyID = c.ID "
     "ORDER BY c.ID, s.ID",
     [](const auto& sites) { return CompaniesWithSites(sites, true); }},
    {"SELECT c.ID, s.ID FROM Companies c, %D s WHERE s.CompanyID = c.ID ORDER BY c.ID, s.ID",
     [](const auto& sites) { return CompaniesWithSites(sites, false); }},
    {"SELECT s.ID, c.ID FROM %D s INNER JOIN Companies c ON c.ID = s.CompanyID ORDER BY s.ID",
     [](const auto& sites) { return SitesWithCompanies(sites, false); }},
    {"SELECT s.ID, c.ID FROM %D s LEFT OUTER JOIN Companies c ON c.ID = s.CompanyID "
     "ORDER BY s.ID",
     [](const auto& sites) { return SitesWithCompanies(sites, true); }},
    {"SELECT s.ID, c.ID FROM %D s, Companies c WHERE c.ID = s.CompanyID ORDER BY s.ID",
     [](const auto& sites) { return SitesWithCompanies(sites, false); }},
    // A condition on the derived table alone.
    {"SELECT c.ID, s.ID FROM Companies c, %D s WHERE s.CompanyID = 1 AND c.ID = 1 "
     "ORDER BY c.ID, s.ID",
     [](const auto& sites) {
         std::vector<TSite> first;
         for (const TSite& site : sites)
             if (site.company == "1")
                 first.push_back(site);
         return CompaniesWithSites(first, false);
     }},
};

// Every shape over the source, with and without join optimization, against
// the answer computed from the source's rows alone.
void DerivedRangeTest::CheckShapes(TVODLocalDatabaseManager& demo, const std::string& source,
                                   const std::vector<TSite>& sites) {
    for (const Shape& shape : kShapes)
        for (const char* option : {"", " NOJOINOPTIMIZE"}) {
            std::string sql = shape.sql;
            sql.replace(sql.find("%D"), 2, source);
            sql += option;
            EXPECT_EQ(Query(demo, sql), shape.expected(sites)) << sql;
        }
}

TEST_F(DerivedRangeTest, AJoinSeesExactlyTheRowsRangeKeepsOfTheDerivedTable) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    // The rows the middle of the descending order keeps, written out.
    EXPECT_EQ(Query(demo,
                    "SELECT c.ID, s.ID FROM Companies c INNER JOIN (SELECT ID, CompanyID FROM "
                    "Sites ORDER BY ID DESC RANGE 2 TO 4) s ON s.CompanyID = c.ID NOJOINOPTIMIZE"),
              (TRows{{"1", "2"}, {"3", "4"}}));
    struct Range {
        const char* order;
        const char* range;
        std::vector<const char*> ids;
    };
    const Range ranges[] = {
        {"DESC", "1 TO 2", {"5", "4"}},  {"DESC", "2 TO 4", {"4", "3", "2"}},
        {"DESC", "4 TO 9", {"2", "1"}},  {"", "2 TO 3", {"2", "3"}},
        {"", "3 TO 5", {"3", "4", "5"}}, {"", "1 TO 1", {"1"}},
    };
    for (const Range& range : ranges) {
        const std::string source = std::string("(SELECT ID, CompanyID FROM Sites ORDER BY ID ") +
                                   range.order + " RANGE " + range.range + ")";
        const std::vector<TSite> sites = Sites(demo, source);
        std::vector<std::string> ids;
        for (const TSite& site : sites)
            ids.push_back(site.id);
        EXPECT_EQ(ids, std::vector<std::string>(range.ids.begin(), range.ids.end())) << source;
        CheckShapes(demo, source, sites);
    }
}

// A view ordered and ranged in its own query feeds a join the same rows.
TEST_F(DerivedRangeTest, AJoinSeesExactlyTheRowsRangeKeepsOfAView) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    Run(demo,
        "CREATE VIEW MiddleSites AS SELECT ID, CompanyID FROM Sites ORDER BY ID DESC "
        "RANGE 2 TO 4");
    const std::vector<TSite> sites = Sites(demo, "MiddleSites");
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].id, "4");
    EXPECT_EQ(sites[2].id, "2");
    CheckShapes(demo, "MiddleSites", sites);
}

// A prepared join run again drops its join filter on the derived table and
// sets it anew: the second run still sees only the rows RANGE keeps.
TEST_F(DerivedRangeTest, APreparedJoinRunAgainKeepsTheDerivedTablesRange) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    for (const char* option : {"", " NOJOINOPTIMIZE"}) {
        const std::string sql =
            std::string(
                "SELECT c.ID, s.ID FROM Companies c INNER JOIN (SELECT ID, CompanyID "
                "FROM Sites ORDER BY ID DESC RANGE 2 TO 4) s ON s.CompanyID = c.ID "
                "ORDER BY c.ID, s.ID") +
            option;
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        for (int32_t run = 0; run < 2; ++run) {
            std::unique_ptr<TVODCursor> cursor(statement->Execute());
            EXPECT_EQ(querytest::ReadRows(*cursor), (TRows{{"1", "2"}, {"3", "4"}}))
                << sql << " run " << run;
        }
    }
}

}  // namespace
}  // namespace derived_range_test
