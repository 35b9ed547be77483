// The query manager over real tables: joins, grouping, aggregates,
// DISTINCT, ORDER BY and the reuse of results.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "engine/exec/vodcursorvalue.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/storage/vodrowfile.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

using QueryManagerTest = QueryFixture;

// The manager is run twice on one statement. With no source table to compare against, the second
// run must report a change as well instead of handing back the first result.
TEST_F(QueryManagerTest, SelectWithoutFromGivesOneRowAndRebuildsEachTime) {
    TVODLocalDatabaseManager& demo = DemoSession();
    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, "SELECT 1 + 1"));
    TVODQueryManager& query = *statement->QueryManager();
    for (int run = 0; run < 2; ++run) {
        TVODCursor* opened = nullptr;
        bool changed = false;
        // The cursor and the built-or-reused flag come back through the two reference arguments.
        // The cursor belongs to the caller, so it goes straight into a unique_ptr and is freed
        // before the next round runs the query again.
        ASSERT_TRUE(query.ExecuteQuery(true, "Query", true, true, opened, changed, false));
        std::unique_ptr<TVODCursor> cursor(opened);
        ASSERT_NE(cursor, nullptr);
        EXPECT_TRUE(changed);
        EXPECT_EQ(ReadRows(*cursor), (TRows{{"2"}}));
    }
}

TEST_F(QueryManagerTest, InsertedRowsComeBackFromASelect) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // Run answers the number of rows affected, so one INSERT with three value lists gives 3.
    EXPECT_EQ(Run(demo,
                  "INSERT INTO Companies (ID, Name, Status) VALUES (1, 'Acme', 2), "
                  "(2, 'Borealis', 3), (3, 'Cobalt', 2)"),
              3);
    // Status 2 leaves rows 1 and 3. Descending names put Cobalt before Acme, the reverse of the
    // order of insertion, so an ignored ORDER BY would show.
    EXPECT_EQ(Query(demo, "SELECT ID, Name FROM Companies WHERE Status = 2 ORDER BY Name DESC"),
              (TRows{{"3", "Cobalt"}, {"1", "Acme"}}));
}

// Two row values compare member by member; a row value against a
// sub-query's row is refused when the statement is prepared, never
// answered with no rows (or every row for <>).
TEST_F(QueryManagerTest, RowValuesCompareWithRowValuesNotWithSubQueries) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // Rows 1 and 2 share their Status and differ only in ID, which makes a comparison that looks
    // at just one member visible.
    Run(demo, "INSERT INTO Companies (ID, Status) VALUES (1, 2), (2, 2), (3, 5)");
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies WHERE (ID, Status) = (1, 2)"), (TRows{{"1"}}));
    // Row 2 differs from (1, 2) in ID alone and must still be returned: one unequal member is
    // enough for <>. A test that wanted every member to differ would answer only row 3.
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies WHERE (ID, Status) <> (1, 2) ORDER BY ID"),
              (TRows{{"2"}, {"3"}}));
    // Equality, inequality and ordering are each tried, since a refusal of = alone would leave the
    // others to answer wrongly.
    for (const char* op : {"=", "<>", "<"}) {
        const std::string sql = std::string("SELECT * FROM Companies WHERE (ID, Status) ") + op +
                                " (SELECT ID, Status FROM Companies WHERE ID = 1)";
        const std::string error = ErrorOf([&] { Query(demo, sql); });
        // The error text starts with its code. Taking four characters includes the space after it,
        // so a longer code such as 7001 would not pass for 700.
        EXPECT_EQ(error.substr(0, 4), "700 ") << sql << ": " << error;
        EXPECT_NE(error.find("a row value cannot be compared with a sub-query"), std::string::npos)
            << error;
    }
}

TEST_F(QueryManagerTest, CommaJoinGivesEveryCombination) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 3);
    AddSites(demo, 2, 2);
    // Two companies with two sites each make 4 sites, and 3 companies times 4 sites make 12 rows,
    // company 3 included although it has no site.
    EXPECT_EQ(Query(demo, "SELECT c.ID, s.ID FROM Companies c, Sites s").size(), 12u);
}

TEST_F(QueryManagerTest, LeftOuterJoinKeepsACompanyWithoutSitesOnce) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 3);
    AddSites(demo, 2, 2);
    // Sites exist for companies 1 and 2 only. Company 3 finds no match, so its row is filled with
    // a NULL town and appears once, not once for each site that failed to match.
    TRows rows = Query(demo,
                       "SELECT c.ID, s.Town FROM Companies c LEFT OUTER JOIN Sites s ON "
                       "s.CompanyID = c.ID ORDER BY c.ID, s.Town");
    EXPECT_EQ(rows, (TRows{{"1", "T1"}, {"1", "T2"}, {"2", "T1"}, {"2", "T2"}, {"3", "NULL"}}));
    // An inner join leaves the company out.
    EXPECT_EQ(Query(demo,
                    "SELECT c.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
                    "WHERE c.ID = 3"),
              TRows{});
}

// The expected rows are computed in plain C++ and compared with three forms of the same join:
// companies first, sites first, and companies first with the join optimizer turned off. The answer
// must not depend on which table drives the join.
TEST_F(QueryManagerTest, InnerJoinWithWhereAndOrderEqualsTheReferenceInEitherOrder) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 1000);
    AddSites(demo, 1000, 3);
    TRows expected;
    // The test on id repeats the filter Status = 2, as a company's status is its ID modulo 4. That
    // keeps 250 of the 1000 companies, with 3 sites each: 750 rows.
    for (int32_t id = 1; id <= 1000; ++id)
        if (id % 4 == 2)
            for (int32_t k = 1; k <= 3; ++k)
                expected.push_back({"Company " + std::to_string(id), "T" + std::to_string(k)});
    // Names sort as text, so "Company 10" comes before "Company 2". The rows were added by number
    // and have to be put into the order the query uses.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a[0] < b[0]; });
    // The rows are taken by value, so sorting here leaves the caller's copy in the order the query
    // gave.
    auto sorted = [](TRows rows) {
        // Rows equal in Name come in any order of Town.
        std::stable_sort(rows.begin(), rows.end());
        return rows;
    };
    for (const char* sql :
         {"SELECT c.Name, s.Town FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
          "WHERE c.Status = 2 ORDER BY c.Name",
          "SELECT c.Name, s.Town FROM Sites s INNER JOIN Companies c ON s.CompanyID = c.ID "
          "WHERE c.Status = 2 ORDER BY c.Name",
          "SELECT c.Name, s.Town FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID "
          "WHERE c.Status = 2 ORDER BY c.Name NOJOINOPTIMIZE"}) {
        SCOPED_TRACE(sql);
        TRows rows = Query(demo, sql);
        ASSERT_EQ(rows.size(), expected.size());
        // The order by name is checked on the rows as they came, before sorted() hides it. Writing
        // i + 1 < size() instead of i < size() - 1 avoids an unsigned wrap when there are no rows.
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            ASSERT_LE(rows[i][0], rows[i + 1][0]);
        EXPECT_EQ(sorted(rows), sorted(expected));
    }
}

TEST_F(QueryManagerTest, TheJoinedTableWithFewerFilteredRowsBecomesTheDriver) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 30);
    AddSites(demo, 4, 3);
    // 12 sites against 30 companies.
    const std::string sql =
        "SELECT c.ID, s.ID FROM Companies c INNER JOIN Sites s ON s.CompanyID = c.ID";
    TRows expected;
    // Sites are numbered through the companies, three to each: sites 1 to 3 belong to company 1,
    // site 4 gives (4 - 1) / 3 + 1 = 2, and site 12 gives 4.
    for (int32_t site = 1; site <= 12; ++site)
        expected.push_back({std::to_string((site - 1) / 3 + 1), std::to_string(site)});
    // Both statements name Companies first. The plain one must move Sites to the front, while the
    // one with NOJOINOPTIMIZE must keep the order as written.
    for (const auto& [suffix, driver] :
         {std::pair{"", "Sites"}, std::pair{" NOJOINOPTIMIZE", "Companies"}}) {
        SCOPED_TRACE(suffix);
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql + suffix));
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        TRows rows = ReadRows(*cursor);
        // There is no ORDER BY, so the order of the rows follows the driving table and has to be
        // evened out. The site's ID is compared as a number because text would put "10" before
        // "2".
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return std::stoi(a[1]) < std::stoi(b[1]); });
        EXPECT_EQ(rows, expected);
        // The first entry of the statement's FROM list is read after execution, when any
        // reordering has been done; it names the table that drives the join.
        EXPECT_EQ(statement->QueryManager()->Token().Item(eqiFrom)->Item(0)->Name, driver);
    }
}

TEST_F(QueryManagerTest, GroupByWithCountSumAndHavingEqualsTheReference) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 30);
    // The map is keyed by status and keeps its keys sorted, so walking it gives the groups in the
    // order of ORDER BY Status.
    std::map<int32_t, std::pair<int32_t, int64_t>> reference;
    for (int32_t id = 1; id <= 30; ++id) {
        auto& [count, sum] = reference[id % 4];
        ++count;
        // Companies whose ID is a multiple of 5 have a NULL amount: COUNT(*) counts them, SUM
        // passes over them. Status 1 holds companies 1, 5, 9, 13, 17, 21, 25 and 29, so its count
        // is 8 and its sum 900, without 5 and 25.
        if (id % 5 != 0)
            sum += id * 10;
    }
    TRows expected;
    for (auto& [status, entry] : reference)
        expected.push_back({std::to_string(status), std::to_string(entry.first),
                            std::to_string(entry.second) + ".00"});
    TRows rows = Query(
        demo,
        "SELECT Status, COUNT(*), SUM(Amount) FROM Companies GROUP BY Status ORDER BY Status");
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], expected[i][0]);
        EXPECT_EQ(rows[i][1], expected[i][1]);
        // Sums are compared as numbers, so 900 and 900.00 are equal and the number of decimals in
        // the text does not matter.
        EXPECT_EQ(std::stod(rows[i][2]), std::stod(expected[i][2]));
    }
    // Statuses 1 and 2 have 8 companies, 0 and 3 have 7.
    EXPECT_EQ(Query(demo,
                    "SELECT Status, COUNT(*) FROM Companies GROUP BY Status HAVING COUNT(*) > 7 "
                    "ORDER BY Status"),
              (TRows{{"1", "8"}, {"2", "8"}}));
}

TEST_F(QueryManagerTest, ANullValueAfterAnotherValueStaysNullInGroupsDistinctAndPlainRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // Amount * 0 is 0, but NULL for companies 5 and 10, which follow rows
    // of the 0 group.
    AddCompanies(demo, 12);
    // If row 5 kept the 0 of row 4, the query would give a single group of 12 instead of 10 zeros
    // and 2 NULLs.
    TRows groups = Query(demo, "SELECT Amount * 0, COUNT(*) FROM Companies GROUP BY Amount * 0");
    // Neither GROUP BY nor DISTINCT promises an order here, so the rows are sorted as text first,
    // which puts "0" before "NULL".
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (TRows{{"0", "10"}, {"NULL", "2"}}));
    TRows distinct = Query(demo, "SELECT DISTINCT Amount * 0 FROM Companies");
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(distinct, (TRows{{"0"}, {"NULL"}}));
    // Company 5 sits between two rows with values, so this covers both directions: the NULL must
    // not take over 40, and 60 must not stay NULL.
    EXPECT_EQ(Query(demo, "SELECT ID, Amount FROM Companies WHERE ID BETWEEN 4 AND 6"),
              (TRows{{"4", "40"}, {"5", "NULL"}, {"6", "60"}}));
}

TEST_F(QueryManagerTest, AggregatesOverNoRowsGiveOneRowWithCountZeroAndSumNull) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 5);
    // Statuses run from 0 to 3, so nothing matches 9. Without GROUP BY an aggregate query still
    // answers one row, where a count of nothing is 0 and a sum of nothing is NULL.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*), SUM(Amount) FROM Companies WHERE Status = 9"),
              (TRows{{"0", "NULL"}}));
    // The same aggregates over companies 1 and 2 give 10 + 20 = 30, which shows that the NULL
    // above comes from the empty input.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*), SUM(Amount), MIN(ID) FROM Companies WHERE ID < 3"),
              (TRows{{"2", "30", "1"}}));
}

TEST_F(QueryManagerTest, AverageKeepsItsOwnSumAndCount) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // Four companies stay below ID 5, the first with a NULL amount, so AVG and COUNT(*) see the
    // same four rows.
    AddCompanies(demo, 4);
    // Amounts 10, 20, 30, 40.
    TRows rows = Query(demo, "SELECT AVG(Amount), COUNT(*) FROM Companies");
    ASSERT_EQ(rows.size(), 1u);
    // The average is 100 / 4 = 25. COUNT(*) stands beside it in the same query, so a count shared
    // and advanced by both would spoil one of the two values.
    EXPECT_EQ(std::stod(rows[0][0]), 25.0);
    EXPECT_EQ(rows[0][1], "4");
}

TEST_F(QueryManagerTest, MinAndMaxOfAnIndexedColumnComeThroughTheIndex) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 12);
    // Names compare as text: "Company 12" sorts before "Company 2", so the greatest of twelve is
    // "Company 9". Status 2 holds companies 2, 6 and 10, whose least name is "Company 10"; a
    // shortcut that ignored the filter would answer "Company 1".
    for (const auto& [sql, expected] :
         {std::pair{"SELECT MIN(Name) FROM Companies", "Company 1"},
          std::pair{"SELECT MAX(Name) FROM Companies", "Company 9"},
          std::pair{"SELECT MAX(Name) FROM Companies WHERE Status = 1", "Company 9"},
          std::pair{"SELECT MIN(Name) FROM Companies WHERE Status = 2", "Company 10"}}) {
        SCOPED_TRACE(sql);
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        // The flag is read after execution. It must be set for the filtered statements too, not
        // just for those over the whole table.
        EXPECT_TRUE(statement->QueryManager()->AggregateShortcut);
        EXPECT_EQ(ReadRows(*cursor), (TRows{{expected}}));
    }
}

TEST_F(QueryManagerTest, CountAloneComesFromTheRowCountWithoutReadingTheRows) {
    TVODLocalDatabaseManager& demo = DemoSession();
    RunSQL(demo, "CREATE TABLE Numbers (N INTEGER, Label VARCHAR(100))");
    Run(demo,
        "INSERT INTO Numbers VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four'), "
        "(5, 'five')");
    // Each copy of the table into itself doubles it exactly once.
    for (int i = 0; i < 11; ++i)
        Run(demo, "INSERT INTO Numbers SELECT * FROM Numbers");
    // Answers how many block requests one execution makes on the source table, and hands back the
    // rows and whether the shortcut was taken.
    auto blocksTouched = [&](const std::string& sql, TRows& rows, bool& shortcut) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        TVODQueryManager& query = *statement->QueryManager();
        // The counters belong to the rowset behind the cursor of the statement's first FROM entry.
        // They are reset after Prepare, so blocks touched while preparing are not counted.
        TVODRowsetManager& rowset =
            TVODCursorValue::Of(query.Token().Item(eqiFrom)->Item(0))->Cursor()->Rowset();
        rowset.ResetStatistics();
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        rows = ReadRows(*cursor);
        shortcut = query.AggregateShortcut;
        // Hits and misses are added because a block found in the cache was still visited; misses
        // alone could be near zero for a full scan.
        return rowset.Statistics().Hits + rowset.Statistics().Misses;
    };
    TRows rows;
    bool shortcut = false;
    // At most one block may be touched for 5 * 2^11 = 10240 rows, so the count cannot come from a
    // scan.
    EXPECT_LE(blocksTouched("SELECT COUNT(*) FROM Numbers", rows, shortcut), 1);
    EXPECT_TRUE(shortcut);
    EXPECT_EQ(rows, (TRows{{"10240"}}));
    // Counting a column's values visits the rows.
    EXPECT_GT(blocksTouched("SELECT COUNT(Label) FROM Numbers", rows, shortcut), 10);
    EXPECT_FALSE(shortcut);
    // No label is NULL, so both statements answer the same number and only the way they reach it
    // differs.
    EXPECT_EQ(rows, (TRows{{"10240"}}));
}

TEST_F(QueryManagerTest, DistinctComparesEveryValueBeyondTheIndexedOnes) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 6);
    // 130 items: the first 128 equal for every row, the last two equal
    // only where the statuses are (1, 2, 3, 0, 1, 2).
    std::string items;
    for (int i = 0; i < 128; ++i)
        items += "1 AS C" + std::to_string(i) + ", ";
    items += "Status AS X, 0 AS Y";
    TRows rows = Query(demo, "SELECT DISTINCT " + items + " FROM Companies");
    // Six rows carry the statuses 1, 2, 3, 0, 1, 2, so four remain. Comparing only the first 128
    // items would find all rows equal and leave one.
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(Query(demo, "SELECT DISTINCT Status FROM Companies ORDER BY Status"),
              (TRows{{"0"}, {"1"}, {"2"}, {"3"}}));
}

TEST_F(QueryManagerTest, OrderByAnUnindexedColumnGivesAReadOnlyCursorOnOrderBy) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 9);
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID, Amount FROM Companies ORDER BY Amount DESC"));
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->ReadOnly);
    // The sort is done by an index built on the result, so the cursor stands on that index and not
    // on one of Companies.
    EXPECT_EQ(cursor->GetActiveIndexName(), "__OrderBy");
    TRows rows = ReadRows(*cursor);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"9", "90"}));
    // Company 5 has no amount. NULL sorts below every number, so in descending order its row comes
    // last.
    EXPECT_EQ(rows.back()[1], "NULL");
}

// ---- reuse of results --------------------------------------------------------------

// Runs the query manager of a prepared statement once, answering whether it
// built and the rows.
bool RunOnce(TVODLocalStatementManager& statement, TRows& rows) {
    // The manager fills this pointer with a cursor the caller owns. It is read and freed before
    // the function returns, so no cursor is open between two runs.
    TVODCursor* opened = nullptr;
    bool changed = false;
    statement.QueryManager()->ExecuteQuery(true, "Query", true, true, opened, changed, false);
    std::unique_ptr<TVODCursor> cursor(opened);
    rows = ReadRows(*cursor);
    return changed;
}

TEST_F(QueryManagerTest, AnUnchangedResultIsReusedAndAChangeBySessionBRebuildsIt) {
    TVODLocalDatabaseManager& demo = DemoSession("S1");
    AddCompanies(demo, 4);
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID, Name FROM Companies ORDER BY Name DESC"));
    // A built result, not a live cursor on Companies.
    statement->RequestSensitive = false;
    TRows rows;
    EXPECT_TRUE(RunOnce(*statement, rows));
    ASSERT_EQ(rows.size(), 4u);
    // The counters of the result's own rowset are reset after the first build, so the check for 0
    // writes covers the second run alone. Correct rows by themselves would not tell reuse from an
    // identical rebuild.
    TVODRowsetManager& result =
        *statement->QueryManager()->ResultTableManager()->GetRowsetManager();
    result.ResetStatistics();
    EXPECT_FALSE(RunOnce(*statement, rows));
    EXPECT_EQ(result.Statistics().Writes, 0);
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"4", "Company 4"}));

    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    // The new name sorts above every "Company ..." in descending order, so the changed row moves
    // to the front, where a stale result would still show company 4.
    EXPECT_EQ(Run(other, "UPDATE Companies SET Name = 'Zeta' WHERE ID = 2"), 1);
    EXPECT_TRUE(RunOnce(*statement, rows));
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"2", "Zeta"}));
    // The rebuild must also bring the result up to date with the changed table; otherwise each
    // later run would build it once more.
    EXPECT_FALSE(RunOnce(*statement, rows));
}

TEST_F(QueryManagerTest, AParameterInWhereRebuildsAtEachOpenWithItsNewValue) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 8);
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID FROM Companies WHERE Status = ? ORDER BY ID"));
    ASSERT_EQ(statement->Params().Count(), 1);
    // The flag is set by preparing alone, before the parameter has a value. No table changes in
    // this test, so a check for changed tables would not notice that a new value needs a new
    // result.
    EXPECT_TRUE(statement->QueryManager()->RebuildWhenOpened);
    statement->Params().GetValue(0)->SetAsInteger(1);
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"1"}, {"5"}}));
    // The old cursor is closed first on purpose: reset(statement->Execute()) on its own would run
    // the statement while the old cursor was still open, as the argument is evaluated before the
    // old one is freed.
    cursor.reset();
    statement->Params().GetValue(0)->SetAsInteger(3);
    cursor.reset(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"3"}, {"7"}}));
}

TEST_F(QueryManagerTest, AnAbortedBuildKeepsItsRowsAndIsRebuiltNextTime) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 6);
    TVODLocalSessionManager& session = demo.Session();
    session.Progress->Interval = 0;
    bool stop = true;
    // The handler holds stop by reference, so clearing the variable later lets the second
    // execution run through with the same handler.
    session.OnProgress = [&](int32_t, bool& go) { go = !stop; };
    std::vector<std::string> messages;
    session.OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID FROM Companies ORDER BY ID DESC"));
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_NE(cursor, nullptr);
    // An aborted build still hands out a cursor, but the result is not marked as executed, which
    // is what makes the next Execute build it again.
    EXPECT_FALSE(statement->QueryManager()->Executed);
    // Only the first row read reached the result. A complete result in descending order would
    // start with 6.
    EXPECT_EQ(ReadRows(*cursor), (TRows{{"1"}}));
    EXPECT_EQ(messages.back().rfind("The execution of the statement did not complete", 0), 0u)
        << messages.back();
    cursor.reset();
    stop = false;
    cursor.reset(statement->Execute());
    EXPECT_TRUE(statement->QueryManager()->Executed);
    EXPECT_EQ(ReadRows(*cursor).size(), 6u);
}

TEST_F(QueryManagerTest, ResultFilesLiveInTheTemporaryFolderUntilTheStatementIsFreed) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // No memory for temporary tables: every result file is on disk.
    demo.Session().Settings->SetTempTablesMemoryBudget(0);
    AddCompanies(demo, 3);
    // Lists the names of the plain files in the test's folder, so two lists can be compared for
    // files that appeared or went.
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();
    auto* statement = &Prepare(demo, "SELECT Name FROM Companies ORDER BY Name");
    // Asks for a built result; a live cursor on Companies would have no files of its own to look
    // for.
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_EQ(ReadRows(*cursor).size(), 3u);
    EXPECT_GT(files().size(), before.size());
    // The cursor goes before the statement that owns the result it reads. Only after both are gone
    // must the folder hold the same files as before.
    cursor.reset();
    delete statement;
    EXPECT_EQ(files(), before);
}

// A result's stored name is the computer's name, the process, the thread,
// the clock's ticks, the database's name and an engine-wide number, made an
// identifier, so results of any session or process never share a name; its
// files on disk carry that name.
TEST_F(QueryManagerTest, AResultIsStoredUnderAComputerProcessAndThreadWideName) {
    TVODLocalDatabaseManager& demo = DemoSession();
    demo.Session().Settings->SetTempTablesMemoryBudget(0);
    AddCompanies(demo, 3);
    // The front part of the name is put together here from the same pieces as in the engine. The
    // process and thread numbers are narrowed to 32 bits, as the name holds them in that form.
    const std::string owner =
        MakeIdentifier(TVODEnvironment::MachineName() +
                       IntToText(static_cast<int32_t>(TVODEnvironment::ProcessIdentifier())) +
                       IntToText(static_cast<int32_t>(TVODEnvironment::ThreadIdentifier())));
    // The x in front lets the database's name be converted as text inside an identifier, where it
    // stands in the stored name, and not as its beginning; substr(1) takes the x off again.
    const std::string database = MakeIdentifier("x" + demo.GetDatabaseName()).substr(1);
    std::set<std::string> names;
    for (int32_t round = 0; round < 2; ++round) {
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT Name FROM Companies ORDER BY Name"));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        const TVODBaseTable* result = statement->QueryManager()->ResultTable();
        ASSERT_NE(result, nullptr);
        const std::string name = result->StoredName();
        ASSERT_EQ(name.rfind(owner, 0), 0u) << name;
        // The ticks, then the database's name, then the number.
        const size_t ticksEnd = name.find_first_not_of("-0123456789", owner.size());
        ASSERT_NE(ticksEnd, std::string::npos) << name;
        // At least one character of ticks must follow the owner's part. The search above accepts a
        // minus sign as well as digits.
        EXPECT_GT(ticksEnd, owner.size()) << name;
        EXPECT_EQ(name.compare(ticksEnd, database.size(), database), 0) << name;
        const std::string number = name.substr(ticksEnd + database.size());
        EXPECT_FALSE(number.empty()) << name;
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
        // The first statement and its result are gone before the second round, so two different
        // names show that a name is not given out again once it is free.
        names.insert(name);
        bool onDisk = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            onDisk = onDisk || entry.path().filename().string().rfind(name + ".", 0) == 0;
        // The file is looked for by the name with a dot after it, so a result numbered 1 is not
        // taken for one numbered 12. It is on disk only because the memory budget is 0.
        EXPECT_TRUE(onDisk) << name;
    }
    EXPECT_EQ(names.size(), 2u);
}

}  // namespace
}  // namespace querytest
