// Results open side by side: in one session, in two sessions and in a forked
// process at the same time, each query keeps its own result table, under a
// stored name no other result shares, on disk once past the memory budget.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"
#include "tests/engine/session/killed_child.h"
#include "tests/support/child_process.h"

namespace query_results_test {

using querytest::QueryFixture;
using querytest::ReadRows;
using querytest::TRows;

constexpr int32_t kCompanies = 300;
// Small enough that every result below keeps its rows in files.
constexpr int64_t kSpillBudget = 16 * 1024;

// An executed query and its result cursor, freed together.
struct TOpenResult {
    std::unique_ptr<TVODLocalStatementManager> Statement;
    std::unique_ptr<TVODCursor> Cursor;

    const std::string& StoredName() const {
        return Statement->QueryManager()->ResultTable()->StoredName();
    }
    void Close() {
        Cursor.reset();
        Statement.reset();
    }
};

TOpenResult OpenResult(TVODLocalDatabaseManager& database, const std::string& sql) {
    TOpenResult result;
    result.Statement.reset(static_cast<TVODLocalStatementManager*>(database.PrepareStatement(sql)));
    result.Statement->RequestSensitive = false;
    result.Cursor.reset(result.Statement->Execute());
    return result;
}

// The companies with ID >= first, ordered by Name descending: a result
// built into its own table, never a live view of Companies.
std::string FromId(int32_t first) {
    return "SELECT ID, Name FROM Companies WHERE ID >= " + std::to_string(first) +
           " ORDER BY Name DESC";
}

// Checks rows are the companies from first on, each once.
void ExpectCompaniesFrom(const TRows& rows, int32_t first) {
    ASSERT_EQ(rows.size(), static_cast<size_t>(kCompanies - first + 1));
    std::set<int32_t> ids;
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], "Company " + row[0]);
        ids.insert(std::stoi(row[0]));
    }
    EXPECT_EQ(ids.size(), rows.size());
    EXPECT_EQ(*ids.begin(), first);
}

class ResultsSideBySideTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Demo() {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, kCompanies);
        demo.Session().Settings->SetTempTablesMemoryBudget(kSpillBudget);
        return demo;
    }
};

// Two results of one session and one of a second session, all open at once:
// each answers its own rows; closing one leaves the others readable.
TEST_F(ResultsSideBySideTest, ResultsOfOneAndOfTwoSessionsKeepTheirOwnRows) {
    TVODLocalDatabaseManager& demo = Demo();
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    other.Session().Settings->SetTempTablesMemoryBudget(kSpillBudget);
    const std::set<std::string> before = ScratchFiles();

    TOpenResult first = OpenResult(demo, FromId(1));
    TOpenResult second = OpenResult(demo, FromId(101));
    TOpenResult third = OpenResult(other, FromId(201));
    EXPECT_GT(ScratchFiles().size(), before.size());
    EXPECT_EQ(
        (std::set<std::string>{first.StoredName(), second.StoredName(), third.StoredName()}).size(),
        3u);
    ExpectCompaniesFrom(ReadRows(*first.Cursor), 1);
    ExpectCompaniesFrom(ReadRows(*second.Cursor), 101);
    ExpectCompaniesFrom(ReadRows(*third.Cursor), 201);

    first.Close();
    ExpectCompaniesFrom(ReadRows(*second.Cursor), 101);
    ExpectCompaniesFrom(ReadRows(*third.Cursor), 201);
    third.Close();
    ExpectCompaniesFrom(ReadRows(*second.Cursor), 101);
    second.Close();
    EXPECT_EQ(ScratchFiles(), before);
}

// A result keeps answering after the session's other handle on the same
// database, and the cursors it served, are closed.
TEST_F(ResultsSideBySideTest, AResultOutlivesTheSessionsOtherHandleOnItsDatabase) {
    TVODLocalDatabaseManager& demo = Demo();
    TOpenResult kept = OpenResult(demo, FromId(1));
    auto* second = static_cast<TVODLocalDatabaseManager*>(
        demo.Session().OpenDatabase("Demo", vodlock::Shared));
    {
        TOpenResult passing = OpenResult(*second, FromId(150));
        ExpectCompaniesFrom(ReadRows(*passing.Cursor), 150);
    }
    second->Close();
    ExpectCompaniesFrom(ReadRows(*kept.Cursor), 1);
    EXPECT_EQ(Query(demo, "SELECT Name FROM Companies WHERE ID = 9"), (TRows{{"Company 9"}}));
    ExpectCompaniesFrom(ReadRows(*kept.Cursor), 1);
}

// A forked process builds its results while the parent's is open on the
// same temporary-tables folder: the child's names differ from the parent's
// (whatever the parent made before the fork), and each side reads its own
// rows.
TEST_F(ResultsSideBySideTest, AForkedProcessMakesResultsOfItsOwnBesideItsParents) {
    TVODLocalDatabaseManager& demo = Demo();
    TOpenResult parent = OpenResult(demo, FromId(1));
    const std::string parentName = parent.StoredName();
    std::vector<int32_t> reports;
    const int status = RunReportingChild(
        [&](int fd) {
            int32_t rows = -2;
            int32_t distinct = 0;
            try {
                TVODLocalExecutionServices services;
                enginetest::TKilledChild child(folder.Path(), 0, &services);
                TVODLocalDatabaseManager& database = child.Database("Demo");
                database.Session().Settings->SetTempTablesMemoryBudget(kSpillBudget);
                std::set<std::string> names{parentName};
                TOpenResult a = OpenResult(database, FromId(51));
                TOpenResult b = OpenResult(database, FromId(51));
                names.insert(a.StoredName());
                names.insert(b.StoredName());
                distinct = static_cast<int32_t>(names.size());
                rows = static_cast<int32_t>(ReadRows(*a.Cursor).size());
                if (ReadRows(*b.Cursor).size() != static_cast<size_t>(rows))
                    rows = -3;
            } catch (...) {
                // Reported as the row count -2.
            }
            enginetest::Report(fd, rows);
            enginetest::Report(fd, distinct);
            _exit(0);
        },
        [&](pid_t, int32_t value) { reports.push_back(value); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's row count, and how many names its two results and the
    // parent's make.
    EXPECT_EQ(reports, (std::vector<int32_t>{kCompanies - 50, 3}));
    ExpectCompaniesFrom(ReadRows(*parent.Cursor), 1);
    TOpenResult later = OpenResult(demo, FromId(2));
    EXPECT_NE(later.StoredName(), parentName);
    ExpectCompaniesFrom(ReadRows(*later.Cursor), 2);
    ExpectCompaniesFrom(ReadRows(*parent.Cursor), 1);
}

}  // namespace query_results_test
