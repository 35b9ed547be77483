// The CLOB and BLOB values a query's build copies into its result table are
// kept in memory while the temporary tables' budget allows. A result shows
// the values as they stood when it was built, whatever later happens to the
// source rows and their chains; it shows the same values with the budget
// and without it, in every query shape; and once written out to the
// result's BLOB file, the chains are those the file's writer makes itself.

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/voderror.h"
#include "engine/storage/vodblobfile.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace keptblobs_test {

// BLOB blocks of 512 bytes: a start block carries 495 bytes of data.
constexpr int32_t kStartPayload = 495;
constexpr int64_t kDefaultBudget = int64_t{16} << 20;

// A value of exactly length bytes that differs from every other row's.
std::string Body(int32_t id, int32_t length) {
    std::string text(static_cast<size_t>(length), static_cast<char>('a' + id % 26));
    const std::string tag = std::to_string(id) + ":";
    if (length >= static_cast<int32_t>(tag.size()))
        text.replace(0, tag.size(), tag);
    return text;
}

std::string Literal(int32_t id, int32_t length) {
    return length < 0 ? "NULL" : "'" + Body(id, length) + "'";
}

class KeptBlobsTest : public QueryFixture {
protected:
    // Docs with a plain CLOB, a BLOB and a compressed CLOB per row; the
    // rows' lengths cycle through lengths.
    TVODLocalDatabaseManager& Docs(const std::vector<int32_t>& lengths, int32_t rows) {
        TVODLocalDatabaseManager& demo = DemoSession();
        Run(demo,
            "CREATE TABLE Docs (ID INTEGER NOT NULL, K VARCHAR(10), Body CLOB, Data BLOB, "
            "Packed CLOB COMPRESSION 6, PRIMARY KEY (ID)) BLOB BLOCK SIZE 512");
        for (int32_t id = 1; id <= rows; ++id) {
            const int32_t length = lengths[static_cast<size_t>(id - 1) % lengths.size()];
            const std::string bytes =
                length < 0 ? "NULL"
                           : "X'" + std::string(static_cast<size_t>(length) * 2, 'A') + "'";
            Run(demo, "INSERT INTO Docs (ID, K, Body, Data, Packed) VALUES (" + std::to_string(id) +
                          ", 'k" + std::to_string(id % 3) + "', " + Literal(id, length) + ", " +
                          bytes + ", " + Literal(id + 500, length) + ")");
        }
        return demo;
    }

    static std::unique_ptr<TVODLocalStatementManager> Copied(TVODLocalDatabaseManager& demo,
                                                             const std::string& sql) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        statement->RequestSensitive = false;
        return statement;
    }

    // Every block of the result's BLOB file as its fields and data bytes,
    // in block order.
    static std::vector<std::string> Chains(TVODQueryResultTableManager& result) {
        auto& file = static_cast<TVODBlobManager&>(*result.GetBlobManager());
        std::vector<std::string> blocks;
        for (int32_t block = 1; block <= file.GetBlockCount(); ++block) {
            TVODChainBlockPin pin(file);
            pin.Reset(file.ReadBlock(block, false, 1));
            auto& read = static_cast<TVODBlobBlock&>(*pin.Get());
            const bool start = read.GetBlockType() == kChainStartBlock;
            blocks.push_back(std::to_string(read.GetNextBlock()) + " " +
                             std::to_string(read.GetBlockType()) + " " +
                             (start ? std::to_string(read.GetRowVersion()) + " " +
                                          std::to_string(read.GetTotalSize()) + " "
                                    : std::string()) +
                             std::string(reinterpret_cast<const char*>(read.Data()),
                                         static_cast<size_t>(read.GetDataSize())));
        }
        return blocks;
    }
};

const std::vector<int32_t> kLengths = {
    -1, 0, 1, kStartPayload, kStartPayload + 1, 100000, 7, kStartPayload * 3};

// Each shape shows the same rows with the values kept in memory and with
// every value written to the result's BLOB file at once (no budget).
TEST_F(KeptBlobsTest, EveryShapeShowsTheSameValuesWithAndWithoutTheBudget) {
    TVODLocalDatabaseManager& demo = Docs(kLengths, 24);
    const std::vector<std::string> shapes = {
        "SELECT ID, Body, Data, Packed FROM Docs ORDER BY K DESC, ID",
        "SELECT ID, Body, Data, Packed FROM Docs",
        "SELECT ID, SUBSTRING(Body FROM 2 FOR 600) || '!', Packed || Body FROM Docs ORDER BY ID "
        "DESC",
        "SELECT ID, Body, Data FROM Docs WHERE ID > 3 ORDER BY K, ID",
        "SELECT ID, Body FROM Docs WHERE ID < 9 UNION ALL SELECT ID, Packed FROM Docs WHERE ID > "
        "15"};
    for (const std::string& sql : shapes) {
        demo.Session().Settings->SetTempTablesMemoryBudget(kDefaultBudget);
        const TRows kept = CopiedQuery(demo, sql);
        demo.Session().Settings->SetTempTablesMemoryBudget(0);
        const TRows written = CopiedQuery(demo, sql);
        ASSERT_FALSE(kept.empty()) << sql;
        EXPECT_EQ(kept, written) << sql;
    }
    // The values themselves, in the row order ORDER BY gives.
    demo.Session().Settings->SetTempTablesMemoryBudget(kDefaultBudget);
    const TRows rows = CopiedQuery(demo, "SELECT ID, Body, Packed FROM Docs ORDER BY ID");
    ASSERT_EQ(rows.size(), 24u);
    for (int32_t id = 1; id <= 24; ++id) {
        const int32_t length = kLengths[static_cast<size_t>(id - 1) % kLengths.size()];
        const std::vector<std::string> expected = {std::to_string(id),
                                                   length < 0 ? "NULL" : Body(id, length),
                                                   length < 0 ? "NULL" : Body(id + 500, length)};
        EXPECT_EQ(rows[static_cast<size_t>(id - 1)], expected) << id;
    }
}

// A result open in a cursor keeps the text its build copied while the
// source rows are updated, deleted, and their freed chains taken by new
// rows: by the result's own session, by a second session and by another
// process.
TEST_F(KeptBlobsTest, AResultKeepsItsValuesWhateverHappensToTheSourceRows) {
    TVODLocalDatabaseManager& demo = Docs({kStartPayload * 2, 30, 1}, 6);
    TVODLocalDatabaseManager& other = DemoSession("S2", false);
    const std::string sql = "SELECT ID, Body FROM Docs ORDER BY ID";
    const TRows before = CopiedQuery(demo, sql);
    using TChange = std::function<void(const std::string&)>;
    const std::vector<std::pair<std::string, TChange>> writers = {
        {"same session", [&](const std::string& change) { Run(demo, change); }},
        {"second session", [&](const std::string& change) { Run(other, change); }},
        {"other process", [&](const std::string& change) {
             InChildProcess([&](TVODLocalDatabaseManager& child) { Run(child, change); });
         }}};
    int32_t next = 100;
    for (const auto& [who, write] : writers) {
        const TRows expected = CopiedQuery(demo, sql);
        std::unique_ptr<TVODLocalStatementManager> statement = Copied(demo, sql);
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        const TRows shown = ReadRows(*cursor);
        ASSERT_EQ(shown, expected) << who;
        // The first row's chain rewritten in place, the second's freed and
        // taken by new rows of the same lengths.
        const std::string first = expected[0][0];
        const std::string second = expected[1][0];
        write("UPDATE Docs SET Body = " + Literal(next, kStartPayload * 2) +
              " WHERE ID = " + first);
        write("DELETE FROM Docs WHERE ID = " + second);
        write("INSERT INTO Docs (ID, K, Body) VALUES (" + std::to_string(next) + ", 'z', " +
              Literal(next + 1, 30) + "), (" + std::to_string(next + 1) + ", 'z', " +
              Literal(next + 2, kStartPayload * 2) + ")");
        next += 10;
        EXPECT_EQ(ReadRows(*cursor), shown) << who;
        EXPECT_NE(CopiedQuery(demo, sql), shown) << who;
    }
    EXPECT_NE(CopiedQuery(demo, sql), before);
}

// Written out, the kept values become the chains the BLOB file's writer
// makes of them, block for block, and the result verifies clean, before
// and after.
TEST_F(KeptBlobsTest, WrittenOutTheChainsAreThoseTheFileWouldHoldAndVerifyClean) {
    TVODLocalDatabaseManager& demo = Docs(kLengths, 16);
    const std::string sql = "SELECT ID, Body, Data, Packed FROM Docs ORDER BY K, ID";
    auto build = [&](int64_t budget, bool verify) {
        demo.Session().Settings->SetTempTablesMemoryBudget(budget);
        std::unique_ptr<TVODLocalStatementManager> statement = Copied(demo, sql);
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        TVODQueryResultTableManager& result = *statement->QueryManager()->ResultTableManager();
        if (verify) {
            bool errors = false;
            result.VerifyTable(errors, false, false);
            EXPECT_FALSE(errors);
        } else {
            result.WriteStoredBlobs();
        }
        return std::make_pair(Chains(result), ReadRows(*cursor));
    };
    const auto written = build(0, false);
    ASSERT_GT(written.first.size(), 16u);
    for (bool verify : {false, true}) {
        const auto kept = build(kDefaultBudget, verify);
        ASSERT_EQ(kept.first.size(), written.first.size()) << verify;
        for (size_t i = 0; i < kept.first.size(); ++i)
            ASSERT_TRUE(kept.first[i] == written.first[i]) << "block " << i + 1 << ", " << verify;
        EXPECT_EQ(kept.second, written.second) << verify;
    }
}

// A statement run again rebuilds its result from the rows as they now
// stand; a RANGE continued later adds its rows to those kept; a build that
// fails part way leaves a result the next run rebuilds whole.
class KeptBlobsRebuildTest : public KeptBlobsTest {
protected:
    TVODLocalDatabaseManager& Demo() { return Docs({kStartPayload + 1, 3}, 12); }
    // The first rows of the query, all written to the BLOB file.
    static TRows Expected(TVODLocalDatabaseManager& demo, int32_t last) {
        demo.Session().Settings->SetTempTablesMemoryBudget(0);
        TRows rows = CopiedQuery(demo, "SELECT ID, Body FROM Docs ORDER BY ID");
        demo.Session().Settings->SetTempTablesMemoryBudget(kDefaultBudget);
        rows.resize(static_cast<size_t>(last));
        return rows;
    }
    static TRows Rows(TVODLocalStatementManager& statement) {
        return ReadRows(*std::unique_ptr<TVODCursor>(statement.Execute()));
    }
};

TEST_F(KeptBlobsRebuildTest, ARunAfterAChangeShowsTheNewValues) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TVODLocalStatementManager> statement =
        Copied(demo, "SELECT ID, Body FROM Docs ORDER BY ID");
    EXPECT_EQ(Rows(*statement), Expected(demo, 12));
    Run(demo, "UPDATE Docs SET Body = " + Literal(77, 900) + " WHERE ID = 2");
    const TRows expected = Expected(demo, 12);
    EXPECT_EQ(Rows(*statement), expected);
    EXPECT_EQ(expected[1][1], Body(77, 900));
}

TEST_F(KeptBlobsRebuildTest, AContinuedRangeAddsItsRowsToThoseKept) {
    TVODLocalDatabaseManager& demo = Demo();
    const TRows expected = Expected(demo, 12);
    std::unique_ptr<TVODLocalStatementManager> ranged =
        Copied(demo, "SELECT ID, Body FROM Docs RANGE 1 TO ?");
    for (int32_t end : {4, 9, 12}) {
        ranged->Params().GetValue(0)->SetAsInteger(end);
        EXPECT_EQ(Rows(*ranged), TRows(expected.begin(), expected.begin() + end)) << end;
    }
}

TEST_F(KeptBlobsRebuildTest, AFailedBuildIsRebuiltWholeByTheNextRun) {
    TVODLocalDatabaseManager& demo = Demo();
    std::unique_ptr<TVODLocalStatementManager> failing =
        Copied(demo,
               "SELECT ID, Body, CAST(CASE WHEN ID = 7 THEN 'x' ELSE '1' END AS INTEGER) FROM Docs "
               "ORDER BY ID");
    EXPECT_NE(ErrorOf([&] { Rows(*failing); }), "no error");
    Run(demo, "DELETE FROM Docs WHERE ID = 7");
    TRows rows = Rows(*failing);
    for (std::vector<std::string>& row : rows)
        row.pop_back();
    EXPECT_EQ(rows, Expected(demo, 11));
}

// A result of one row at most that the session keeps for the next query of
// its layout: a compressed value goes to the result's BLOB file, which the
// next query finds empty again. Each query's file holds its own value's
// chain alone and verifies clean, whether the query before wrote the file
// (a value, the same value again, a value changed by another process or
// by a second session) or left it untouched (NULL).
TEST_F(KeptBlobsTest, AKeptResultsBlobFileHoldsItsOwnQuerysChainAlone) {
    TVODLocalDatabaseManager& demo = Docs({kStartPayload * 3, -1}, 2);
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    const std::string changed = Body(900, 6000);
    const std::string second = Body(901, 3000);
    struct TStep {
        int32_t ID;
        std::function<void()> Before;
        const std::string* Value;  // null: NULL
    };
    const std::string first = Body(501, kStartPayload * 3);
    const TStep steps[] = {
        {1, nullptr, &first},
        {1, nullptr, &first},
        {2, nullptr, nullptr},
        {1, nullptr, &first},
        {1,
         [&] {
             InChildProcess([&](TVODLocalDatabaseManager& child) {
                 Run(child, "UPDATE Docs SET Packed = '" + changed + "' WHERE ID = 1");
             });
         },
         &changed},
        {2, nullptr, nullptr},
        {1, [&] { Run(other, "UPDATE Docs SET Packed = '" + second + "' WHERE ID = 1"); }, &second},
        {1, nullptr, &second},
    };
    std::set<const TVODBaseTable*> tables;
    std::map<std::string, size_t> blocksOf;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const TStep& step = steps[i];
        if (step.Before)
            step.Before();
        std::unique_ptr<TVODLocalStatementManager> statement =
            Copied(demo, "SELECT ID, Packed FROM Docs WHERE ID = " + std::to_string(step.ID));
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        TVODQueryManager& query = *statement->QueryManager();
        tables.insert(query.ResultTable());
        EXPECT_EQ(ReadRows(*cursor),
                  (TRows{{std::to_string(step.ID), step.Value ? *step.Value : "NULL"}}))
            << "step " << i;
        TVODQueryResultTableManager& result = *query.ResultTableManager();
        const std::vector<std::string> chains = Chains(result);
        if (!step.Value) {
            EXPECT_TRUE(chains.empty()) << "step " << i;
        } else {
            EXPECT_FALSE(chains.empty()) << "step " << i;
            // The same value again: a chain of as many blocks (its row
            // version is the new row's).
            auto [known, added] = blocksOf.emplace(*step.Value, chains.size());
            EXPECT_TRUE(added || known->second == chains.size()) << "step " << i;
        }
        bool errors = false;
        result.VerifyTable(errors, false, false);
        EXPECT_FALSE(errors) << "step " << i;
    }
    // Every query took the table the one before it left.
    EXPECT_EQ(tables.size(), 1u);
}

// A damaged chain of the source still fails the build with its error.
TEST_F(KeptBlobsTest, ADamagedSourceChainFailsTheBuild) {
    TVODLocalDatabaseManager& demo = Docs({40}, 3);
    const std::string blobFile =
        DemoPath() + "Docs" + demo.Session().GetEngineSettings().GetTableBlobExtension();
    InChildProcess([&](TVODLocalDatabaseManager&) {
        // The first chain's start block claims to be a continuation block.
        const int fd = ::open(blobFile.c_str(), O_WRONLY | O_CLOEXEC);
        const char type = 0;
        if (fd < 0 || ::pwrite(fd, &type, 1, 4096 + 4) != 1)
            throw std::runtime_error("cannot damage the file");
        ::close(fd);
    });
    InChildProcess([&](TVODLocalDatabaseManager& child) {
        const std::string error =
            ErrorOf([&] { CopiedQuery(child, "SELECT ID, Body FROM Docs ORDER BY K"); });
        if (error.substr(0, 4) != "601 ")
            throw std::runtime_error(error);
    });
}

}  // namespace keptblobs_test
}  // namespace querytest
