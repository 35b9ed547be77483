// A result whose BLOB values outgrow the session's budget for temporary
// data: those past it go on to a spill file of the result's own, and every
// value reads back whole, in order, wherever it lives.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/vodspillfilemgr.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace blobspill_test {

constexpr int32_t kRows = 1500;

// A length of about 17 bytes, with a NULL, an empty value and a value of
// several KB (a chain of many blocks) among them.
int32_t LengthOf(int32_t id) {
    if (id % 7 == 3)
        return -1;
    if (id % 11 == 5)
        return 0;
    if (id % 60 == 0)
        return 6000;
    return 14 + id % 6;
}

std::string Body(int32_t id) {
    std::string text(static_cast<size_t>(LengthOf(id)), static_cast<char>('a' + id % 26));
    const std::string tag = std::to_string(id) + ":";
    if (text.size() > tag.size())
        text.replace(0, tag.size(), tag);
    return text;
}

class ResultBlobSpillTest : public QueryFixture {
protected:
    TVODLocalDatabaseManager& Docs() {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo,
            "CREATE TABLE Docs (ID INTEGER NOT NULL, K VARCHAR(10), Body CLOB, "
            "PRIMARY KEY (ID)) BLOB BLOCK SIZE 512");
        for (int32_t start = 1; start <= kRows; start += 100) {
            std::string sql = "INSERT INTO Docs (ID, K, Body) VALUES ";
            for (int32_t id = start; id < start + 100; ++id)
                sql += std::string(id == start ? "(" : ", (") + std::to_string(id) + ", 'k" +
                       std::to_string(id % 13) + "', " +
                       (LengthOf(id) < 0 ? "NULL" : "'" + Body(id) + "'") + ")";
            Run(demo, sql);
        }
        return demo;
    }

    static TVODSpillFileManager& Spill(TVODLocalDatabaseManager& demo) {
        return dynamic_cast<TVODSpillFileManager&>(demo.Session().TemporaryFileManager());
    }

    // The rows of the query below: keys descending as text ("k9" before
    // "k12"), ties by ID.
    static TRows Expected() {
        std::vector<std::string> keys;
        for (int32_t k = 0; k < 13; ++k)
            keys.push_back("k" + std::to_string(k));
        std::sort(keys.rbegin(), keys.rend());
        TRows rows;
        for (const std::string& key : keys)
            for (int32_t id = 1; id <= kRows; ++id)
                if ("k" + std::to_string(id % 13) == key)
                    rows.push_back({std::to_string(id), LengthOf(id) < 0 ? "NULL" : Body(id)});
        return rows;
    }

    // The size of the spill file in the temporary folder, -1 when none.
    int64_t SpillFileSize() const {
        int64_t size = -1;
        for (const std::string& name : ScratchFiles())
            if (name.ends_with(".Spill"))
                size = static_cast<int64_t>(std::filesystem::file_size(folder.Path() + "/" + name));
        return size;
    }

    static int64_t Caches(TVODLocalDatabaseManager& demo) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, kSQL));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        auto& result = *statement->QueryManager()->ResultTable();
        return static_cast<int64_t>(result.GetMaxRowBufferSize()) + result.GetMaxIndexBufferSize() +
               result.GetMaxBlobBufferSize();
    }

    static constexpr const char* kSQL = "SELECT ID, Body FROM Docs ORDER BY K DESC, ID";
};

// From no budget (every value spilled) to one that holds them all, through
// budgets that switch part way: each reads back every value in order, twice
// over (the second time from the spill file's start again, its index read
// back), keeps the memory it holds within the budget, and leaves nothing in
// the temporary folder when the statement goes.
TEST_F(ResultBlobSpillTest, EveryValueReadsBackInOrderOnBothSidesOfTheSwitch) {
    TVODLocalDatabaseManager& demo = Docs();
    const TRows expected = Expected();
    const std::set<std::string> before = ScratchFiles();
    int64_t allSpilled = 0;
    bool switchedPartWay = false;
    // The result's caches take their share of the budget first.
    const int64_t caches = Caches(demo);
    std::vector<int64_t> budgets = {0};
    for (int64_t beside = 64; beside <= 512; beside += 64)
        budgets.push_back(caches + (beside << 10));
    budgets.push_back(int64_t{16} << 20);
    for (int64_t budget : budgets) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, kSQL));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        const int64_t spilled = SpillFileSize();
        if (budget == 0)
            allSpilled = spilled;
        else if (spilled > 0 && spilled < allSpilled)
            switchedPartWay = true;
        EXPECT_LE(Spill(demo).MemoryHeld(), budget);
        for (int32_t pass = 0; pass < 2; ++pass) {
            const TRows rows = ReadRows(*cursor);
            ASSERT_EQ(rows.size(), expected.size()) << budget;
            for (size_t i = 0; i < rows.size(); ++i)
                ASSERT_EQ(rows[i], expected[i]) << "budget " << budget << ", row " << i;
        }
        // Backwards, each value away from the one read before it.
        cursor->Last();
        for (size_t i = expected.size(); i-- > expected.size() - 40;) {
            std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
            cursor->ReadCurrentRow(*row);
            TVODValue* value = row->RowValues->GetValue(VisibleColumnPositions(*cursor)[1]);
            ASSERT_EQ(value->IsNull() ? "NULL" : value->GetAsString(), expected[i][1]) << i;
            cursor->Prior();
        }
        cursor.reset();
        statement.reset();
        EXPECT_EQ(ScratchFiles(), before) << budget;
        EXPECT_EQ(Spill(demo).MemoryHeld(), 0) << budget;
    }
    // Every value in the spill file takes its bytes and a few more, not a
    // BLOB block of 512 bytes.
    EXPECT_GT(allSpilled, 0);
    EXPECT_LT(allSpilled, int64_t{kRows} * 200);
    EXPECT_TRUE(switchedPartWay);
}

// Written out into the result's BLOB file (as a change to the result
// needs), values on both sides of the switch become the chains the file's
// writer makes, and the result shows the same rows.
TEST_F(ResultBlobSpillTest, SpilledValuesWrittenOutReadTheSame) {
    TVODLocalDatabaseManager& demo = Docs();
    const TRows expected = Expected();
    const int64_t caches = Caches(demo);
    // All spilled, and spilled from part way.
    for (int64_t budget : {int64_t{0}, caches + (int64_t{288} << 10)}) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, kSQL));
        statement->RequestSensitive = false;
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        ASSERT_GT(SpillFileSize(), 0) << budget;
        TVODQueryResultTableManager& result = *statement->QueryManager()->ResultTableManager();
        result.WriteStoredBlobs();
        EXPECT_EQ(SpillFileSize(), -1) << budget;
        EXPECT_EQ(ReadRows(*cursor), expected) << budget;
        bool errors = false;
        result.VerifyTable(errors, false, false);
        EXPECT_FALSE(errors) << budget;
    }
}

// A session closed while a result with spilled values is open frees the
// result, and its spill file goes with it.
TEST_F(ResultBlobSpillTest, ASessionClosedWithTheResultOpenLeavesNoSpillFile) {
    TVODLocalDatabaseManager& demo = Docs();
    const std::set<std::string> before = ScratchFiles();
    demo.Session().Settings->SetTempTablesMemoryBudget(0);
    std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, kSQL));
    statement->RequestSensitive = false;
    std::unique_ptr<TVODCursor> cursor(statement->Execute());
    ASSERT_GT(SpillFileSize(), 0);
    ASSERT_EQ(ReadRows(*cursor).size(), static_cast<size_t>(kRows));
    static_cast<void>(cursor.release());
    static_cast<void>(statement.release());
    demo.Session().CloseSession();
    EXPECT_EQ(ScratchFiles(), before);
}

}  // namespace blobspill_test
}  // namespace querytest
