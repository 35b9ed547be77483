// Joins whose inner table is restricted per outer row through the join
// condition on its index: NULL join keys meet nothing, duplicate inner keys
// each meet their outer row, and a prepared join run again sees what
// another session changed in the inner table in between.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace join_activation_test {
namespace {

using querytest::TRows;

class JoinActivationTest : public querytest::QueryFixture {
protected:
    // Companies 1..companies, each with one site, Sites indexed on
    // CompanyID, and progress reported for every row.
    TVODLocalDatabaseManager& IndexedSites(int32_t companies) {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo, "CREATE INDEX CompanyID ON Sites (CompanyID)");
        AddCompanies(demo, companies);
        AddSites(demo, companies, 1);
        demo.Session().Progress->Interval = 0;
        return demo;
    }
};

TEST_F(JoinActivationTest, NullKeysMeetNothingAndDuplicateKeysEachMeetTheirRow) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    struct Case {
        const char* sql;
        TRows rows;
    };
    const Case cases[] = {
        {"SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
         "ORDER BY c.ID, s.ID",
         {{"1", "1"}, {"1", "2"}, {"3", "4"}, {"6", "5"}}},
        {"SELECT c.ID, s.ID FROM Companies c LEFT OUTER JOIN Sites s ON s.CompanyID = c.ID "
         "ORDER BY c.ID, s.ID",
         {{"1", "1"},
          {"1", "2"},
          {"2", "NULL"},
          {"3", "4"},
          {"4", "NULL"},
          {"5", "NULL"},
          {"6", "5"}}},
        {"SELECT c.ID, s.Town FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
         "WHERE c.Status = 1 ORDER BY s.Town DESC",
         {{"1", "b"}, {"1", "a"}}},
        {"SELECT s.ID, c.ID FROM Sites s INNER JOIN Companies c ON c.ID = s.CompanyID "
         "ORDER BY s.ID",
         {{"1", "1"}, {"2", "1"}, {"4", "3"}, {"5", "6"}}},
        {"SELECT s.ID, c.ID FROM Sites s LEFT OUTER JOIN Companies c ON c.ID = s.CompanyID "
         "ORDER BY s.ID",
         {{"1", "1"}, {"2", "1"}, {"3", "NULL"}, {"4", "3"}, {"5", "6"}}},
        {"SELECT c.ID, COUNT(s.ID) FROM Companies c, Sites s WHERE s.CompanyID = c.ID "
         "GROUP BY c.ID",
         {{"1", "2"}, {"3", "1"}, {"6", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(demo, c.sql), c.rows) << c.sql;
}

// An outer key of another type than the inner index's column fills the
// join's search key by conversion: a SMALLINT and a DECIMAL equal to a whole
// number meet their rows, a BIGINT beyond the INTEGER range and a DECIMAL
// with a fraction meet none, NULL meets nothing; an INTEGER key meets its
// rows however many outer rows come before it.
TEST_F(JoinActivationTest, OuterKeysOfEveryNumberTypeMeetTheInnerRowsTheyEqual) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE TABLE Inner1 (ID INTEGER, K INTEGER)");
    Run(demo, "CREATE INDEX K ON Inner1 (K)");
    Run(demo,
        "INSERT INTO Inner1 (ID, K) VALUES (1, 1), (2, 2), (3, 2), (4, NULL), (5, 2147483647)");
    Run(demo, "CREATE TABLE Outer1 (ID INTEGER, I INTEGER, S SMALLINT, B BIGINT, D DECIMAL(10,2))");
    Run(demo,
        "INSERT INTO Outer1 (ID, I, S, B, D) VALUES (1, 2, 1, 1, 1.00), "
        "(2, 1, 2, 5000000000, 2.50), (3, NULL, NULL, NULL, NULL), "
        "(4, 2147483647, 7, 2147483647, 2.00), (5, 2, 2, 2, -1.00)");
    struct Case {
        const char* column;
        TRows rows;
    };
    const Case cases[] = {
        {"I", {{"1", "2"}, {"1", "3"}, {"2", "1"}, {"4", "5"}, {"5", "2"}, {"5", "3"}}},
        {"S", {{"1", "1"}, {"2", "2"}, {"2", "3"}, {"5", "2"}, {"5", "3"}}},
        {"B", {{"1", "1"}, {"4", "5"}, {"5", "2"}, {"5", "3"}}},
        {"D", {{"1", "1"}, {"4", "2"}, {"4", "3"}}},
    };
    for (const Case& c : cases)
        for (const char* form :
             {"INNER JOIN Inner1 n ON n.K = o.%s", ", Inner1 n WHERE n.K = o.%s"}) {
            std::string from = form;
            from.replace(from.find("%s"), 2, c.column);
            const std::string sql =
                "SELECT o.ID, n.ID FROM Outer1 o " + from + " ORDER BY o.ID, n.ID NOJOINOPTIMIZE";
            EXPECT_EQ(Query(demo, sql), c.rows) << sql;
        }
}

// An inner derived table with ORDER BY and RANGE is read through its
// result's index: each outer row meets its rows in that order, which ties
// of the outer ORDER BY keep.
TEST_F(JoinActivationTest, InnerRangedDerivedTableGivesItsRowsInItsOwnOrder) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    EXPECT_EQ(Query(demo,
                    "SELECT c.ID, s.ID FROM Companies c INNER JOIN (SELECT ID, CompanyID FROM "
                    "Sites ORDER BY ID DESC RANGE 1 TO 5) s ON s.CompanyID = c.ID ORDER BY c.ID "
                    "NOJOINOPTIMIZE"),
              (TRows{{"1", "2"}, {"1", "1"}, {"3", "4"}, {"6", "5"}}));
}

// The inner table's rows are found anew for every run: an insert, a NULL
// key given a value and a delete by another session all show in the next
// run of the same prepared statement.
TEST_F(JoinActivationTest, PreparedJoinRunAgainSeesAnotherSessionsInnerChanges) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo,
                 "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
                 "WHERE c.ID < 5 ORDER BY c.ID, s.ID"));
    auto run = [&] {
        return querytest::ReadRows(*std::unique_ptr<TVODCursor>(statement->Execute()));
    };
    EXPECT_EQ(run(), (TRows{{"1", "1"}, {"1", "2"}, {"3", "4"}}));
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    Run(other, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (6, 2, 'e'), (7, 1, 'f')");
    Run(other, "UPDATE Sites SET CompanyID = 4 WHERE ID = 3");
    Run(other, "DELETE FROM Sites WHERE ID = 2");
    EXPECT_EQ(run(), (TRows{{"1", "1"}, {"1", "7"}, {"2", "6"}, {"3", "4"}, {"4", "3"}}));
    Run(other, "UPDATE Sites SET CompanyID = NULL WHERE CompanyID = 1");
    EXPECT_EQ(run(), (TRows{{"2", "6"}, {"3", "4"}, {"4", "3"}}));
}

// A join ordered by a case-insensitive name: names equal but for case or
// trailing blanks, and letters whose upper case is another's, are ties that
// keep the order the joined rows came in (driver rows in row order, each
// with its sites in turn); NULL comes first. The same in memory and with
// the sort spilled to runs.
TEST_F(JoinActivationTest, CaseInsensitiveOrderKeepsTiesInJoinOrderInMemoryAndSpilled) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo, "CREATE INDEX CompanyID ON Sites (CompanyID)");
    // Each name and its rank under the collation: equal ranks are ties.
    const struct {
        const char* literal;
        const char* shown;
        int rank;
    } names[] = {{"'beta'", "beta", 3},         {"NULL", "NULL", 0},     {"'ALPHA '", "ALPHA ", 2},
                 {"'\xE4rger'", "\xE4rger", 5}, {"'alpha'", "alpha", 2}, {"'Beta'", "Beta", 3},
                 {"'\xC4rger'", "\xC4rger", 5}, {"'Zulu'", "Zulu", 4},   {"''", "", 1},
                 {"'Alpha'", "Alpha", 2}};
    constexpr int32_t kCompanies = 1000;
    for (int32_t start = 1; start <= kCompanies; start += 200) {
        std::string sql = "INSERT INTO Companies (ID, Name, Status) VALUES ";
        for (int32_t id = start; id < start + 200; ++id)
            sql += (id == start ? "(" : ", (") + std::to_string(id) + ", " +
                   names[id % std::size(names)].literal + ", " + std::to_string(id % 4) + ")";
        Run(demo, sql);
    }
    AddSites(demo, kCompanies, 2);
    // Company id, its rank and its two sites, in the expected order.
    std::vector<std::pair<int, int32_t>> order;
    for (int32_t id = 1; id <= kCompanies; ++id)
        if (id % 4 != 3)
            order.emplace_back(names[id % std::size(names)].rank, id);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    TRows expected;
    for (const auto& [rank, id] : order)
        for (int32_t site : {2 * id - 1, 2 * id})
            expected.push_back(
                {std::to_string(id), names[id % std::size(names)].shown, std::to_string(site)});
    for (int64_t budget : {int64_t{64} << 20, int64_t{0}}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        EXPECT_EQ(Query(demo,
                        "SELECT c.ID, c.Name, s.ID FROM Companies c INNER JOIN Sites s ON "
                        "s.CompanyID = c.ID WHERE c.Status <> 3 ORDER BY c.Name"),
                  expected)
            << "budget " << budget;
    }
}

// The driver's filtered rows are read ahead in runs that span the rows
// between them: a commit by another session during the build, to rows such
// a run already brought in, shows in the rows the build reads after it.
TEST_F(JoinActivationTest, DriverRowsAnotherSessionChangesDuringTheBuildShowTheirNewValues) {
    constexpr int32_t kCompanies = 400;
    TVODLocalDatabaseManager& demo = IndexedSites(kCompanies);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    TVODLocalSessionManager& session = demo.Session();
    // The update comes after the build has read a few driver rows (status
    // 1: ids 1, 5, 9, ...), well before it reaches the rows it changes.
    int32_t reports = 0;
    session.OnProgress = [&](int32_t, bool& go) {
        if (++reports == 10)
            Run(other, "UPDATE Companies SET Name = 'Changed' WHERE ID > 200");
        go = true;
    };
    const TRows rows = Query(demo,
                             "SELECT c.ID, c.Name, s.ID FROM Companies c INNER JOIN Sites s ON "
                             "s.CompanyID = c.ID WHERE c.Status = 1 ORDER BY c.ID");
    session.OnProgress = nullptr;
    ASSERT_GE(reports, 10);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kCompanies / 4));
    for (const auto& row : rows) {
        const int32_t id = std::stoi(row[0]);
        EXPECT_EQ(row[1], id > 200 ? std::string("Changed") : "Company " + row[0]) << row[0];
        EXPECT_EQ(row[2], row[0]);
    }
}

// The inner table is positioned anew for each outer row from blocks its
// cursor has cached: a commit by another process during the build that
// changes only blocks the cursor holds (an inner row deleted, a join key
// moved) shows in the rows of every outer row the build reaches after it,
// whether the outer keys come in key order or not.
TEST_F(JoinActivationTest, InnerRowsAnotherProcessCommitsDuringTheBuildShowForLaterOuterRows) {
    constexpr int32_t kCompanies = 400;
    TVODLocalDatabaseManager& demo = IndexedSites(kCompanies);
    TVODLocalSessionManager& session = demo.Session();
    // The commit comes after the build has positioned the inner table for a
    // few outer rows, well before it reaches the keys it changes.
    int32_t reports = 0;
    bool armed = false;
    session.OnProgress = [&](int32_t, bool& go) {
        if (++reports == 10 && armed)
            InChildProcess([](TVODLocalDatabaseManager& child) {
                Run(child, "DELETE FROM Sites WHERE CompanyID = 305");
                Run(child, "UPDATE Sites SET CompanyID = 309 WHERE CompanyID = 313");
            });
        go = true;
    };
    // The outer rows in ID order, and in descending ID order.
    const char* const joins[] = {
        "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
        "WHERE c.Status = 1",
        "SELECT c.ID, s.ID FROM (SELECT ID FROM Companies WHERE Status = 1 ORDER BY ID DESC) c "
        "INNER JOIN Sites s ON s.CompanyID = c.ID"};
    for (const char* sql : joins) {
        // A first run brings the inner table's blocks into the cache.
        armed = false;
        ASSERT_EQ(Query(demo, sql).size(), static_cast<size_t>(kCompanies / 4)) << sql;
        armed = true;
        reports = 0;
        const TRows rows = Query(demo, sql);
        ASSERT_GE(reports, 10) << sql;
        std::set<std::pair<int32_t, int32_t>> pairs;
        for (const auto& row : rows)
            pairs.emplace(std::stoi(row[0]), std::stoi(row[1]));
        EXPECT_EQ(pairs.size(), rows.size()) << sql;
        EXPECT_TRUE(pairs.count({301, 301})) << sql;
        EXPECT_FALSE(pairs.count({305, 305})) << sql;
        EXPECT_TRUE(pairs.count({309, 313})) << sql;
        EXPECT_FALSE(pairs.count({313, 313})) << sql;
        Run(demo, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (305, 305, 'T1')");
        Run(demo, "UPDATE Sites SET CompanyID = 313 WHERE ID = 313");
    }
    session.OnProgress = nullptr;
}

// Who changes the inner table while a join is being built.
enum class TChanger { OtherSession, ChildProcess, OwnTransaction };

class JoinInnerChangeTest : public JoinActivationTest,
                            public ::testing::WithParamInterface<TChanger> {};

// The inner table's index walk for an outer key goes on from the leaf the
// walk for the key before ended on while nothing changed the index. An
// insert, a delete and a moved key between two outer rows, by another
// session, by another process, and by the session itself inside its open
// transaction (nothing committed), all show for the later outer rows.
TEST_P(JoinInnerChangeTest, ChangesBetweenOuterRowsInKeyOrderShowForTheLaterRows) {
    const TChanger changer = GetParam();
    constexpr int32_t kCompanies = 400;
    TVODLocalDatabaseManager& demo = IndexedSites(kCompanies);
    TVODLocalDatabaseManager* other =
        changer == TChanger::OtherSession ? &DemoSession("S2", false) : nullptr;
    // Every fourth status-1 company from 101 on gets a second site, the next
    // one loses its site, and the one after that has its site moved to the
    // company after it: every leaf a walk can stand on after the first
    // outer rows holds changed keys ahead of it.
    auto change = [](TVODLocalDatabaseManager& database) {
        Run(database,
            "INSERT INTO Sites (ID, CompanyID, Town) SELECT ID + 1000, ID, 'new' FROM Companies "
            "WHERE ID > 100 AND ID MOD 16 = 1");
        Run(database, "DELETE FROM Sites WHERE CompanyID > 100 AND CompanyID MOD 16 = 5");
        Run(database,
            "UPDATE Sites SET CompanyID = CompanyID + 4 WHERE CompanyID > 100 AND "
            "CompanyID MOD 16 = 9");
    };
    if (changer == TChanger::OwnTransaction)
        demo.StartTransaction({}, -1);
    int32_t reports = 0;
    demo.Session().OnProgress = [&](int32_t, bool& go) {
        if (++reports == 10) {
            if (changer == TChanger::OtherSession)
                change(*other);
            else if (changer == TChanger::ChildProcess)
                InChildProcess(change);
            else
                change(demo);
        }
        go = true;
    };
    const TRows rows = Query(demo,
                             "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON "
                             "s.CompanyID = c.ID WHERE c.Status = 1 NOJOINOPTIMIZE");
    demo.Session().OnProgress = nullptr;
    ASSERT_GE(reports, 10);
    std::set<std::pair<int32_t, int32_t>> expected;
    for (int32_t id = 1; id <= kCompanies; id += 4) {
        const int32_t kind = id <= 100 ? 0 : id % 16;
        if (kind == 0 || kind == 1 || kind == 13)
            expected.emplace(id, id);
        if (kind == 1)
            expected.emplace(id, id + 1000);
        if (kind == 13)
            expected.emplace(id, id - 4);
    }
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const auto& row : rows)
        pairs.emplace(std::stoi(row[0]), std::stoi(row[1]));
    EXPECT_EQ(pairs.size(), rows.size());
    EXPECT_EQ(pairs, expected);
    if (changer == TChanger::OwnTransaction)
        demo.Rollback();
}

// A session that has not read the inner table yet walks through its file
// in runs that grow from one outer row to the next, the rows ahead waiting
// in the read buffer, and takes no read lock while an outer row finds its
// rows there. An insert, a delete, a changed row and a moved key between
// two outer rows, to rows such a run already holds, show for the later
// outer rows.
TEST_P(JoinInnerChangeTest, ChangesToRowsAWalkReadAheadShowForTheLaterRows) {
    const TChanger changer = GetParam();
    constexpr int32_t kCompanies = 2000;
    IndexedSites(kCompanies);
    TVODLocalDatabaseManager& reader = DemoSession("S2", false);
    TVODLocalDatabaseManager* other =
        changer == TChanger::OtherSession ? &DemoSession("S3", false) : nullptr;
    auto change = [](TVODLocalDatabaseManager& database) {
        Run(database, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (5001, 41, 'new')");
        Run(database, "DELETE FROM Sites WHERE CompanyID = 45");
        Run(database, "UPDATE Sites SET CompanyID = 53, Town = 'moved' WHERE CompanyID = 49");
        Run(database, "UPDATE Sites SET Town = 'changed' WHERE CompanyID IN (57, 61, 65)");
    };
    if (changer == TChanger::OwnTransaction)
        reader.StartTransaction({}, -1);
    // The walk's first long run holds the rows of companies 17 to 80; the
    // change comes after company 25 was joined.
    int32_t reports = 0;
    reader.Session().Progress->Interval = 0;
    reader.Session().OnProgress = [&](int32_t, bool& go) {
        if (++reports == 11) {
            if (changer == TChanger::OtherSession)
                change(*other);
            else if (changer == TChanger::ChildProcess)
                InChildProcess(change);
            else
                change(reader);
        }
        go = true;
    };
    const TRows rows = Query(reader,
                             "SELECT c.ID, s.ID, s.Town FROM Companies c INNER JOIN Sites s ON "
                             "s.CompanyID = c.ID WHERE c.Status = 1 NOJOINOPTIMIZE");
    reader.Session().OnProgress = nullptr;
    ASSERT_GE(reports, 11);
    std::set<std::vector<std::string>> expected;
    for (int32_t id = 1; id <= kCompanies; id += 4)
        if (id != 45 && id != 49)
            expected.insert(
                {std::to_string(id), std::to_string(id), id >= 57 && id <= 65 ? "changed" : "T1"});
    expected.insert({"41", "5001", "new"});
    expected.insert({"53", "49", "moved"});
    const std::set<std::vector<std::string>> got(rows.begin(), rows.end());
    EXPECT_EQ(got.size(), rows.size());
    EXPECT_EQ(got, expected);
    if (changer == TChanger::OwnTransaction)
        reader.Rollback();
}

INSTANTIATE_TEST_SUITE_P(Changers, JoinInnerChangeTest,
                         ::testing::Values(TChanger::OtherSession, TChanger::ChildProcess,
                                           TChanger::OwnTransaction));

// Outer keys in index order (each found from the leaf the last walk ended
// on or the one after it), in reverse, scattered, repeated, NULL and
// without inner rows, over an inner index of many leaves: each outer row
// meets exactly its inner rows.
TEST_F(JoinActivationTest, OuterKeysInAnyOrderMeetExactlyTheirInnerRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    constexpr int32_t kCompanies = 1500;
    AddCompanies(demo, kCompanies);
    // Company c has c mod 3 sites (none for every third); sites 90001..90020
    // have no company.
    std::vector<std::pair<int32_t, int32_t>> sites;  // (company, site)
    for (int32_t c = 1; c <= kCompanies; ++c)
        for (int32_t k = 0; k < c % 3; ++k)
            sites.emplace_back(c, 2 * c + k);
    for (size_t start = 0; start < sites.size(); start += 200) {
        std::string sql = "INSERT INTO Sites (ID, CompanyID, Town) VALUES ";
        for (size_t i = start; i < std::min(sites.size(), start + 200); ++i)
            sql += (i == start ? "(" : ", (") + std::to_string(sites[i].second) + ", " +
                   std::to_string(sites[i].first) + ", 't')";
        Run(demo, sql);
    }
    std::string nulls = "INSERT INTO Sites (ID, CompanyID, Town) VALUES ";
    for (int32_t id = 90001; id <= 90020; ++id)
        nulls += (id == 90001 ? "(" : ", (") + std::to_string(id) + ", NULL, 'n')";
    Run(demo, nulls);
    auto expectedFor = [&](const std::vector<int32_t>& outerKeys) {
        std::multiset<std::pair<int32_t, int32_t>> expected;
        for (int32_t key : outerKeys)
            for (const auto& [company, site] : sites)
                if (company == key)
                    expected.emplace(key, site);
        return expected;
    };
    std::vector<int32_t> companies(kCompanies);
    for (int32_t c = 1; c <= kCompanies; ++c)
        companies[c - 1] = c;
    std::vector<int32_t> everySeventh;
    for (int32_t c = 3; c <= kCompanies; c += 7)
        everySeventh.push_back(c);
    std::vector<int32_t> siteKeys;
    for (const auto& [company, site] : sites)
        siteKeys.push_back(company);
    struct Case {
        const char* outer;
        std::vector<int32_t> keys;
    };
    const Case cases[] = {
        {"Companies", companies},
        {"(SELECT ID FROM Companies WHERE ID MOD 7 = 3)", everySeventh},
        {"(SELECT ID FROM Companies ORDER BY ID DESC)", companies},
        {"(SELECT ID FROM Companies ORDER BY Name)", companies},
        {"(SELECT CompanyID AS ID FROM Sites ORDER BY ID)", siteKeys},
        {"(SELECT CompanyID AS ID FROM Sites ORDER BY ID DESC)", siteKeys},
    };
    for (const Case& c : cases) {
        const std::string sql = std::string("SELECT c.ID, s.ID FROM ") + c.outer +
                                " c INNER JOIN Sites s ON s.CompanyID = c.ID NOJOINOPTIMIZE";
        std::multiset<std::pair<int32_t, int32_t>> pairs;
        for (const auto& row : Query(demo, sql))
            pairs.emplace(std::stoi(row[0]), std::stoi(row[1]));
        EXPECT_EQ(pairs, expectedFor(c.keys)) << sql;
    }
}

// A look-up that met nothing ends without a further move of the inner
// cursor, so the next look-up is the first to look for commits since: a
// commit by another session, and by a forked process, between the two
// (at the progress report that follows the miss) shows in the next
// look-up, also with the inner table's pages cached by a run before.
TEST_F(JoinActivationTest, LookUpAfterAMissSeesACommitMadeInBetween) {
    TVODLocalDatabaseManager& demo = IndexedSites(8);
    // Company 1 meets nothing.
    Run(demo, "DELETE FROM Sites WHERE CompanyID = 1");
    const std::string sql =
        "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID ORDER BY "
        "c.ID NOJOINOPTIMIZE";
    const TRows all = {{"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"},
                       {"6", "6"}, {"7", "7"}, {"8", "8"}};
    const TRows changed = {{"6", "6"}, {"7", "7"}, {"8", "8"}};
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    const std::function<void(TVODLocalDatabaseManager&)> deleteSites =
        [](TVODLocalDatabaseManager& database) {
            Run(database, "DELETE FROM Sites WHERE CompanyID BETWEEN 2 AND 5");
        };
    for (bool inChild : {false, true}) {
        ASSERT_EQ(Query(demo, sql), all) << inChild;
        // The second report follows the miss of company 1.
        int32_t reports = 0;
        demo.Session().OnProgress = [&](int32_t, bool& go) {
            if (++reports == 2) {
                if (inChild)
                    InChildProcess(deleteSites);
                else
                    deleteSites(other);
            }
            go = true;
        };
        EXPECT_EQ(Query(demo, sql), changed) << inChild;
        demo.Session().OnProgress = nullptr;
        ASSERT_GE(reports, 2);
        Run(demo,
            "INSERT INTO Sites (ID, CompanyID, Town) VALUES (2, 2, 'T1'), (3, 3, 'T1'), "
            "(4, 4, 'T1'), (5, 5, 'T1')");
    }
}

// A key look-up by WHERE, an inner join's look-up per outer row and a
// WHERE join's, each prepared once and run again: the rows another session
// and then a forked process commit in between (a name changed, a site
// added, a site deleted) show in the next run, and in a statement made
// afresh.
TEST_F(JoinActivationTest, KeyLookUpsRunAgainSeeCommitsOfAnotherSessionAndProcess) {
    TVODLocalDatabaseManager& demo = CompaniesWithFiveSites();
    struct Case {
        const char* sql;
        TRows before;
        TRows afterSession;
        TRows afterChild;
    };
    const Case cases[] = {
        {"SELECT ID, Name FROM Companies WHERE ID = 3",
         {{"3", "Company 3"}},
         {{"3", "Renamed"}},
         {{"3", "Again"}}},
        {"SELECT c.Name, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
         "WHERE c.ID = 3 ORDER BY s.ID",
         {{"Company 3", "4"}},
         {{"Renamed", "4"}, {"Renamed", "6"}},
         {{"Again", "6"}}},
        {"SELECT c.Name, s.ID FROM Companies c, Sites s WHERE s.CompanyID = c.ID AND c.ID = 3 "
         "ORDER BY s.ID",
         {{"Company 3", "4"}},
         {{"Renamed", "4"}, {"Renamed", "6"}},
         {{"Again", "6"}}},
    };
    std::vector<std::unique_ptr<TVODLocalStatementManager>> statements;
    auto runAll = [&](TRows Case::*expected) {
        for (size_t i = 0; i < statements.size(); ++i) {
            const TRows rows =
                querytest::ReadRows(*std::unique_ptr<TVODCursor>(statements[i]->Execute()));
            EXPECT_EQ(rows, cases[i].*expected) << cases[i].sql;
            EXPECT_EQ(Query(demo, cases[i].sql), cases[i].*expected) << cases[i].sql;
        }
    };
    for (const Case& c : cases)
        statements.emplace_back(&Prepare(demo, c.sql));
    runAll(&Case::before);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    Run(other, "UPDATE Companies SET Name = 'Renamed' WHERE ID = 3");
    Run(other, "INSERT INTO Sites (ID, CompanyID, Town) VALUES (6, 3, 'e')");
    runAll(&Case::afterSession);
    InChildProcess([](TVODLocalDatabaseManager& child) {
        Run(child, "UPDATE Companies SET Name = 'Again' WHERE ID = 3");
        Run(child, "DELETE FROM Sites WHERE ID = 4");
    });
    runAll(&Case::afterChild);
}

}  // namespace
}  // namespace join_activation_test
