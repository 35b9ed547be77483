// Derived tables (queries in FROM) through the query component of a real
// session: the rows of each form, the transient views they leave behind
// (none), their names, parameters, and errors.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "engine/catalog/vodconfig_catalog.h"
#include "engine/catalog/vodconfig_layouts.h"
#include "engine/catalog/vodconfig_schemas.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class DerivedTablesTest : public DemoComponentsTest {
protected:
    // Sorted because SQL promises no row order without ORDER BY. The values are text, so "100"
    // comes before "2" in the lists the tests expect.
    static Strings Rows(const std::string& sql) { return SortedQueryRows(sql); }
};

// A file that cannot be opened gives an empty string rather than an error, so a caller must check
// for that before comparing two reads.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DerivedTablesTest, ViewsAreNamedPerStatementAndGoWithIt) {
    TVODDatabase& db = DemoDatabase(6);
    // The cast to a reference throws std::bad_cast if the manager is of another kind, which ends
    // the test here instead of letting it use a null pointer.
    auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    TVODCatalog& catalog = database.Catalog();
    TVODTemporaryViews& views = catalog.DefaultSchema().TemporaryViews();
    const std::string catalogPath = DemoPath() + "VODDatabase.VODCat";
    // Without this check, two failed reads of the catalog would compare equal below and the test
    // would prove nothing.
    ASSERT_FALSE(FileBytes(catalogPath).empty());

    // Two derived tables named X in one statement: the views X1 and X2,
    // while the statement holds them.
    db.Execute("CREATE TABLE X1 (ID INTEGER)");
    db.Execute("INSERT INTO X1 VALUES (100)");
    // Taken after X1 is created, so that the table's own entry is part of the snapshot and any
    // later difference comes from the derived tables or the failing statements.
    const std::string withTable = FileBytes(catalogPath);
    {
        // The query lives in this inner block because its views last as long as it does; the count
        // of zero after the block depends on its destruction.
        auto query = DemoQuery(
            "SELECT X.ID FROM (SELECT ID FROM Companies WHERE ID < 3) AS X UNION ALL "
            "SELECT X.ID FROM (SELECT ID FROM Companies WHERE ID > 5) X UNION ALL "
            "SELECT ID FROM X1");
        query->Open();
        Strings rows;
        for (query->First(); !query->Eof(); query->Next())
            rows.push_back(query->Fields()->Fields(0)->AsString());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (Strings{"1", "100", "2", "6"}));
        Strings names;
        for (int32_t i = 0; i < views.Count(); ++i)
            names.push_back(views.GetItem(i)->GetName() + "/" + views.GetItem(i)->StoredName());
        // The table X1 keeps its name: the views take the next free ones.
        EXPECT_EQ(names, (Strings{"X2/X", "X3/X"}));
        // The information table shows the name written in the SQL, X for both, while GetName gives
        // the distinct X2 and X3.
        EXPECT_EQ(Rows("SELECT Name FROM Information.TemporaryViews"), (Strings{"X", "X"}));
    }
    EXPECT_EQ(views.Count(), 0);
    EXPECT_EQ(Rows("SELECT Name FROM Information.TemporaryViews"), Strings{});

    // Statements that fail part way, in compiling and in running.
    for (const char* sql :
         {"SELECT * FROM (SELECT ID FROM Companies) X, (SELECT Nope FROM Companies) Y",
          "SELECT * FROM (SELECT ID FROM Companies) X WHERE X.Nope = 1",
          "SELECT * FROM (SELECT ID * 2147483647 AS Q FROM Companies) X",
          "SELECT * FROM (SELECT ID FROM Companies) X, (SELECT ID FROM Companies) X"}) {
        // The third statement compiles and fails only on rows: ID 1 gives 2147483647, the largest
        // 32-bit integer, and ID 2 gives 4294967294, which is beyond it. The last one repeats X
        // within a single FROM, unlike the UNION above, where each SELECT has its own X.
        EXPECT_NE(ErrorOf([&] { Rows(sql); }), "no error") << sql;
        EXPECT_EQ(views.Count(), 0) << sql;
    }
    EXPECT_EQ(FileBytes(catalogPath), withTable);
}

TEST_F(DerivedTablesTest, ParametersRebuildTheResultForEachRun) {
    DemoDatabase(8);
    // One parameter sits inside the derived table and the other outside it, so a run is right only
    // if both the inner result and the outer filter follow the new values.
    auto query = DemoQuery(
        "SELECT D.ID FROM (SELECT ID FROM Companies WHERE ID > :low) AS D "
        "WHERE D.ID < :high");
    // With IDs 1 to 8, the second run needs rows 2 and 3, which the first run's inner result (ID >
    // 5) did not hold. Reusing that result would therefore show up as missing rows.
    for (auto [low, high, expected] :
         {std::tuple{5, 100, Strings{"6", "7", "8"}}, std::tuple{1, 4, Strings{"2", "3"}},
          std::tuple{7, 100, Strings{"8"}}}) {
        query->Close();
        query->GetParamByName("low")->SetAsInteger(low);
        query->GetParamByName("high")->SetAsInteger(high);
        query->Open();
        Strings rows;
        for (query->First(); !query->Eof(); query->Next())
            rows.push_back(query->Fields()->Fields(0)->AsString());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, expected) << low;
    }
}

TEST_F(DerivedTablesTest, ChangesToTheSourceShowOnTheNextRun) {
    TVODDatabase& db = DemoDatabase(4);
    auto query = DemoQuery("SELECT COUNT(*) FROM (SELECT ID FROM Companies WHERE ID > 2) AS D");
    query->Open();
    EXPECT_EQ(query->Fields()->Fields(0)->AsInteger(), 2);
    // Inserted while the query is still open. IDs 3 and 4 gave the count of 2, and ID 9 raises it
    // to 3 once the query is closed and opened again.
    db.Execute("INSERT INTO Companies (ID, Name) VALUES (9, 'Nine')");
    query->Close();
    query->Open();
    EXPECT_EQ(query->Fields()->Fields(0)->AsInteger(), 3);
}

// The descriptors the process holds.
int OpenDescriptors() {
    // The directory iterator holds a descriptor of its own while it counts. It adds the same
    // amount to each call, so only differences between two counts are meaningful.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Folders are counted as well as files, at every depth, so a leftover empty folder also changes
// the result.
int FilesIn(const std::string& path) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(path))
        ++count;
    return count;
}

// Many runs of one query leave no cursor, statement, descriptor, file or
// view behind (the sanitized build also checks the memory).
TEST_F(DerivedTablesTest, RepeatedRunsLeaveNothingBehind) {
    // Result tables live in memory, as the other long runs keep them.
    ScratchFolder memory{"/dev/shm"};
    TVODSession& session = NewSession();
    session.SetLocalTempTablesPath(memory.Path());
    session.Execute("CREATE DATABASE Demo PATH " + Quoted(DemoPath()));
    TVODDatabase& db = NewDatabase("DB", "Demo");
    db.Execute("CREATE TABLE Companies (ID INTEGER, Status INTEGER)");
    // IDs 1 to 5 get Status 1, 2, 0, 1, 2, so E has one row for each of the statuses 0, 1 and 2.
    for (int i = 1; i <= 5; ++i)
        db.Execute("INSERT INTO Companies VALUES (" + std::to_string(i) + ", " +
                   std::to_string(i % 3) + ")");
    auto& database = dynamic_cast<TVODLocalDatabaseManager&>(*db.DatabaseManager());
    auto query = DemoQuery(
        "SELECT D.ID, E.N FROM (SELECT ID FROM Companies WHERE ID > :low) AS D JOIN "
        "(SELECT Status, COUNT(*) AS N FROM Companies GROUP BY Status) AS E ON E.Status = D.ID");
    // The query is left open on return, so its views and result tables still exist when the counts
    // are taken. D.ID must equal a status, so only IDs 1 and 2 can join: low 0 gives 2 rows, low 1
    // gives 1 and low 2 gives none.
    auto run = [&](int low) {
        query->Close();
        query->GetParamByName("low")->SetAsInteger(low);
        query->Open();
        int rows = 0;
        for (query->First(); !query->Eof(); query->Next())
            ++rows;
        return rows;
    };
    // This run comes before the counts so that whatever an open query holds is already in the
    // baseline.
    EXPECT_EQ(run(0), 2);
    const int descriptors = OpenDescriptors();
    const int files = FilesIn(folder.Path()) + FilesIn(memory.Path());
    // The last pass has i = 999 and so low = 0, the same state as the baseline run, which makes
    // the counts before and after comparable. ASSERT stops at the first wrong run instead of
    // reporting up to a thousand.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(run(i % 3), 2 - i % 3) << i;
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(FilesIn(folder.Path()) + FilesIn(memory.Path()), files);
    // These are D and E of the run that is still open; more than two would mean that earlier runs
    // had left theirs behind.
    EXPECT_EQ(database.Catalog().DefaultSchema().TemporaryViews().Count(), 2);
    // The query must be destroyed before the checks below, since while it lives it still holds its
    // views.
    query.reset();
    EXPECT_EQ(database.Catalog().DefaultSchema().TemporaryViews().Count(), 0);
    EXPECT_FALSE(HoldsObjects(*db.DatabaseManager()->Statements));
    EXPECT_FALSE(HoldsObjects(*db.DatabaseManager()->Cursors));
}

TEST_F(DerivedTablesTest, ErrorsNameTheFault) {
    DemoDatabase(2);
    struct Case {
        const char* sql;
        const char* error;
    };
    // In the last case Companies does have a Name column, but the derived table selects only ID,
    // so the outer query cannot see it.
    const Case cases[] = {
        // The correlation name is required.
        {"SELECT * FROM (SELECT ID FROM Companies)", "EVODError 700"},
        {"SELECT * FROM (SELECT ID FROM Nowhere) AS D", "EVODError 700"},
        {"SELECT D.Name FROM (SELECT ID FROM Companies) AS D", "EVODError 700"},
    };
    // Only the leading part of the message, as long as the expected text, is compared; the wording
    // after the error number is free to change.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { Rows(c.sql); }).substr(0, std::strlen(c.error)), c.error) << c.sql;
}

}  // namespace
}  // namespace comptest
