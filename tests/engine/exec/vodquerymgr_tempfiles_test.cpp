// Where a session's result and temporary tables keep their files: in
// memory up to the session's budget, in the temporary-tables folder beyond.

#include <filesystem>
#include <set>

#include "engine/storage/vodspillfilemgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

class TemporaryFilesTest : public QueryFixture {
protected:
    static TVODSpillFileManager& Spill(TVODLocalDatabaseManager& demo) {
        return dynamic_cast<TVODSpillFileManager&>(demo.Session().TemporaryFileManager());
    }
};

TEST_F(TemporaryFilesTest, ASmallResultCreatesNoFile) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 50);
    const std::set<std::string> before = ScratchFiles();
    for (const char* sql : {"SELECT ID, Name FROM Companies WHERE ID = 7",
                            "SELECT Name FROM Companies WHERE ID = 7 ORDER BY Name"}) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        ASSERT_NE(statement->QueryManager()->ResultTable(), nullptr) << sql;
        const TRows rows = ReadRows(*cursor);
        ASSERT_EQ(rows.size(), 1u) << sql;
        EXPECT_EQ(rows[0].back(), "Company 7") << sql;
        EXPECT_EQ(ScratchFiles(), before) << sql;
        EXPECT_GT(Spill(demo).MemoryHeld(), 0) << sql;
    }
    EXPECT_EQ(Spill(demo).MemoryHeld(), 0);
    EXPECT_EQ(ScratchFiles(), before);
}

TEST_F(TemporaryFilesTest, AResultBeyondTheBudgetSpillsAndAnswersEveryRow) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 1500);
    const int64_t budget = 96 * 1024;
    demo.Session().Settings->SetTempTablesMemoryBudget(budget);
    const std::set<std::string> before = ScratchFiles();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT ID, Name, Amount FROM Companies ORDER BY Name DESC"));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    const TRows rows = ReadRows(*cursor);
    ASSERT_EQ(rows.size(), 1500u);
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_GT(rows[i - 1][1], rows[i][1]) << i;
    std::set<std::string> ids;
    for (const auto& row : rows)
        ids.insert(row[0]);
    EXPECT_EQ(ids.size(), 1500u);
    EXPECT_GT(ScratchFiles().size(), before.size());
    EXPECT_LE(Spill(demo).MemoryHeld(), budget);
    cursor.reset();
    statement.reset();
    EXPECT_EQ(ScratchFiles(), before);
    EXPECT_EQ(Spill(demo).MemoryHeld(), 0);
}

// A result's files live as long as its manager: a statement executed
// again, and a view's result closed between the reads of one statement,
// still answer every row; the files go with the statement, and an error
// in the middle of a build leaves nothing behind either.
TEST_F(TemporaryFilesTest, AResultKeepsItsFilesUntilItsManagerGoes) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 20);
    TVODSpillFileManager& files = Spill(demo);
    const int32_t fileCount = files.FileCount();
    Run(demo, "CREATE VIEW Few AS SELECT ID, Name FROM Companies WHERE ID < 4");
    const TRows few{{"Company 1"}, {"Company 2"}, {"Company 3"}};
    {
        std::unique_ptr<TVODLocalStatementManager> statement(
            &Prepare(demo, "SELECT Name FROM Companies WHERE ID < 4 ORDER BY ID"));
        statement->RequestSensitive = false;
        for (int32_t round = 0; round < 3; ++round) {
            std::unique_ptr<TVODCursor> cursor(statement->Execute());
            EXPECT_EQ(ReadRows(*cursor), few) << round;
        }
        EXPECT_GT(files.MemoryHeld(), 0);
        EXPECT_GT(files.FileCount(), fileCount);
    }
    EXPECT_EQ(files.MemoryHeld(), 0);
    EXPECT_EQ(files.FileCount(), fileCount);
    for (const char* sql : {"SELECT Name FROM Few ORDER BY ID",
                            "SELECT a.Name FROM Few a, Few b WHERE a.ID = b.ID ORDER BY a.ID",
                            "SELECT Name FROM Few WHERE ID IN (SELECT ID FROM Few) ORDER BY ID"})
        for (int32_t round = 0; round < 2; ++round)
            EXPECT_EQ(Query(demo, sql), few) << sql << " " << round;
    EXPECT_EQ(files.MemoryHeld(), 0);
    EXPECT_EQ(files.FileCount(), fileCount);
    // An overflow at the third row, after two reached the result.
    EXPECT_ANY_THROW(CopiedQuery(
        demo, "SELECT ID, CASE WHEN ID = 3 THEN 2147483647 + ID ELSE ID END FROM Companies"));
    EXPECT_EQ(files.MemoryHeld(), 0);
    EXPECT_EQ(files.FileCount(), fileCount);
}

// While sorted rows go to the result, its caches fill as well: the result's
// files keep in memory only what the rows and the caches leave of the
// budget. Here the rows (3 MB of CLOB values, more than the result's BLOB
// cache holds) fit the budget, the caches take the rest, and the result's
// files go to disk.
TEST_F(TemporaryFilesTest, SortedRowsLeaveTheResultCachesTheirShareOfTheBudget) {
    TVODLocalDatabaseManager& demo = DemoSession();
    Run(demo,
        "CREATE TABLE Docs (ID INTEGER NOT NULL, K VARCHAR(10), Body CLOB, PRIMARY KEY (ID))");
    for (int32_t id = 1; id <= 60; ++id)
        Run(demo, "INSERT INTO Docs (ID, K, Body) VALUES (" + std::to_string(id) + ", 'k" +
                      std::to_string(id % 7) + "', '" + std::to_string(id) +
                      "' || REPEAT('b', 50000))");
    demo.Session().Settings->SetTempTablesMemoryBudget(8 << 20);
    const std::set<std::string> before = ScratchFiles();
    std::unique_ptr<TVODLocalStatementManager> statement(
        &Prepare(demo, "SELECT K, ID, Body FROM Docs ORDER BY K DESC"));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    EXPECT_GT(ScratchFiles().size(), before.size());
    const TRows rows = ReadRows(*cursor);
    ASSERT_EQ(rows.size(), 60u);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(i == 0 || rows[i - 1][0] >= rows[i][0]) << i;
        EXPECT_EQ(rows[i][2], rows[i][1] + std::string(50000, 'b')) << i;
    }
    cursor.reset();
    statement.reset();
    EXPECT_EQ(ScratchFiles(), before);
}

// Sorted rows whose result outgrows what the rows and the caches leave of
// the budget send the result's files to disk from the start, but the
// result's new BLOB values, which fit beside them, stay in memory, not as
// chains of the BLOB file. The sort keys (long here) are gone by then and
// leave their memory to the values. The values arrive whole and in order,
// and the memory held stays within the budget.
TEST_F(TemporaryFilesTest, SortedRowsOnDiskKeepTheirBlobsInMemoryWithinTheBudget) {
    TVODLocalDatabaseManager& demo = DemoSession();
    constexpr int32_t kRows = 4000;
    Run(demo,
        "CREATE TABLE Docs (ID INTEGER NOT NULL, K VARCHAR(200), Filler VARCHAR(250), "
        "Body CLOB, PRIMARY KEY (ID)) BLOB BLOCK SIZE 512");
    for (int32_t start = 1; start <= kRows; start += 200) {
        std::string sql = "INSERT INTO Docs (ID, K, Filler, Body) VALUES ";
        for (int32_t id = start; id < start + 200; ++id)
            sql += std::string(id == start ? "" : ", ") + "(" + std::to_string(id) + ", 'k" +
                   std::to_string(id % 97) + std::string(150, 'x') + "', 'f', 'body " +
                   std::to_string(id) + "')";
        Run(demo, sql);
    }
    const std::string sql = "SELECT ID, K, Filler, Body FROM Docs ORDER BY K";
    // The result's caches, learnt from a first run. The budget leaves 1.6 MB
    // beside them: less than the result's rows take, more than the sorted
    // rows (about 0.7 MB) and the BLOB values together, but not enough for
    // those and the keys (another 0.7 MB).
    int64_t caches = 0;
    {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        auto& result = *statement->QueryManager()->ResultTable();
        caches = static_cast<int64_t>(result.GetMaxRowBufferSize()) +
                 result.GetMaxIndexBufferSize() + result.GetMaxBlobBufferSize();
        ASSERT_GT(static_cast<int64_t>(result.RowSize()) * kRows, int64_t{1600} << 10);
    }
    const int64_t budget = caches + (int64_t{1600} << 10);
    demo.Session().Settings->SetTempTablesMemoryBudget(budget);
    const std::set<std::string> before = ScratchFiles();
    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    // The rows went to disk; the values take neither a BLOB file on disk
    // nor one in memory of 512 bytes a value.
    int64_t rowFile = 0;
    int64_t blobFile = 0;
    for (const std::string& name : ScratchFiles()) {
        if (before.count(name))
            continue;
        const auto size =
            static_cast<int64_t>(std::filesystem::file_size(folder.Path() + "/" + name));
        if (name.ends_with(".VODTbl"))
            rowFile += size;
        else if (name.ends_with(".VODBlb"))
            blobFile += size;
    }
    EXPECT_GT(rowFile, int64_t{250} * kRows);
    EXPECT_LT(blobFile + Spill(demo).MemoryHeld(), int64_t{512} * kRows / 2);
    EXPECT_GT(Spill(demo).MemoryHeld(), 0);
    EXPECT_LE(Spill(demo).MemoryHeld(), budget);
    const TRows rows = ReadRows(*cursor);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    std::set<std::string> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(i == 0 || rows[i - 1][1] <= rows[i][1]) << i;
        EXPECT_EQ(rows[i][3], "body " + rows[i][0]) << i;
        ids.insert(rows[i][0]);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kRows));
    cursor.reset();
    statement.reset();
    EXPECT_EQ(ScratchFiles(), before);
    EXPECT_EQ(Spill(demo).MemoryHeld(), 0);
}

// A temporary table made by a statement keeps its rows in memory across
// statements, goes to disk once it outgrows the budget, and leaves
// nothing behind when dropped.
TEST_F(TemporaryFilesTest, ATemporaryTableSpillsWhenItGrowsAndGoesWhenDropped) {
    TVODLocalDatabaseManager& demo = DemoSession();
    const std::set<std::string> before = ScratchFiles();
    demo.Session().Settings->SetTempTablesMemoryBudget(128 * 1024);
    Run(demo,
        "CREATE TEMPORARY TABLE Tmp (ID INTEGER NOT NULL, Name VARCHAR(40), Notes CLOB, "
        "PRIMARY KEY (ID))");
    Run(demo, "CREATE INDEX ByName ON Tmp (Name)");
    Run(demo, "INSERT INTO Tmp (ID, Name, Notes) VALUES (1, 'one', 'first note')");
    EXPECT_EQ(ScratchFiles(), before);
    EXPECT_EQ(Query(demo, "SELECT Name, Notes FROM Tmp"), (TRows{{"one", "first note"}}));
    for (int32_t start = 2; start <= 2000; start += 200) {
        std::string sql = "INSERT INTO Tmp (ID, Name, Notes) VALUES ";
        for (int32_t id = start; id < start + 200 && id <= 2000; ++id)
            sql += (id == start ? "(" : ", (") + std::to_string(id) + ", 'name " +
                   std::to_string(id) + "', '" + std::string(40, 'n') + "')";
        Run(demo, sql);
    }
    EXPECT_GT(ScratchFiles().size(), before.size());
    EXPECT_EQ(Query(demo, "SELECT COUNT(*), MAX(ID) FROM Tmp WHERE Name LIKE 'name%'"),
              (TRows{{"1999", "2000"}}));
    EXPECT_EQ(Query(demo, "SELECT Notes FROM Tmp WHERE ID = 1"), (TRows{{"first note"}}));
    Run(demo, "DROP TABLE Tmp");
    EXPECT_EQ(ScratchFiles(), before);
}

}  // namespace
}  // namespace querytest
