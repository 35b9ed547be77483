// An ordered or grouped result of one table reads the table's rows once, in
// the order they lie, without keeping their blocks in the table's row
// cache, while the CLOB values of those rows are read between them through
// the table's BLOB file. Every build shows the rows as they now stand, also
// after another session or another process committed changes to the rows
// the previous build read.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/vodcursorvalue.h"
#include "engine/storage/vodrowfile.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace onepass_test {

// Far more rows than a run read ahead holds, each with a CLOB of its own.
constexpr int32_t kRows = 600;

std::string TownOf(int32_t id) {
    return "T" + std::to_string(id * 7 % 23);
}
std::string NoteOf(int32_t id, int32_t generation) {
    return "n" + std::to_string(id) + "." + std::to_string(generation) +
           std::string(static_cast<size_t>(id % 40), 'x');
}

class OnePassReadsTest : public QueryFixture {
protected:
    void AddRows(TVODLocalDatabaseManager& demo) {
        for (int32_t start = 1; start <= kRows; start += 100) {
            std::string sql = "INSERT INTO Companies (ID, Name, Status, Town, Notes) VALUES ";
            for (int32_t id = start; id < start + 100; ++id) {
                if (id != start)
                    sql += ", ";
                sql += "(" + std::to_string(id) + ", 'C" + std::to_string(id) + "', " +
                       std::to_string(id % 4) + ", '" + TownOf(id) + "', '" + NoteOf(id, 0) + "')";
                towns_[id] = TownOf(id);
                notes_[id] = NoteOf(id, 0);
            }
            Run(demo, sql);
        }
    }

    // The rows of SELECT ID, Town, Notes ... ORDER BY Town, ID as the model
    // holds them.
    TRows Ordered() const {
        std::multimap<std::pair<std::string, int32_t>, int32_t> order;
        for (const auto& [id, town] : towns_)
            order.emplace(std::pair{town, id}, id);
        TRows rows;
        for (const auto& [key, id] : order)
            rows.push_back({std::to_string(id), towns_.at(id), notes_.at(id)});
        return rows;
    }

    // The statement's rows, with the source's cache statistics of the build.
    static TRows Build(TVODLocalDatabaseManager& demo, const std::string& sql,
                       TVODCacheStatistics& statistics, int32_t& cachedRows) {
        std::unique_ptr<TVODLocalStatementManager> statement(&Prepare(demo, sql));
        TVODRowsetManager& rowset =
            TVODCursorValue::Of(statement->QueryManager()->Token().Item(eqiFrom)->Item(0))
                ->Cursor()
                ->Rowset();
        rowset.DiscardCache(false);
        rowset.ResetStatistics();
        std::unique_ptr<TVODCursor> cursor(statement->Execute());
        statistics = rowset.Statistics();
        cachedRows = rowset.GetBufferCount();
        return ReadRows(*cursor);
    }

    // Runs sql in a forked process with a session of its own.
    void RunInOtherProcess(const std::string& sql) {
        InChildProcess([&](TVODLocalDatabaseManager& demo) { Run(demo, sql); });
    }

    std::map<int32_t, std::string> towns_;
    std::map<int32_t, std::string> notes_;
};

TEST_F(OnePassReadsTest, OrderedAndGroupedBuildsReadEachRowOnceAndCacheNone) {
    TVODLocalDatabaseManager& writer = DemoSession("S1");
    AddRows(writer);
    TVODLocalDatabaseManager& reader = DemoSession("S2", false);
    std::map<std::string, int32_t> perTown;
    for (const auto& [id, town] : towns_)
        ++perTown[town];
    TRows grouped;
    for (const auto& [town, count] : perTown)
        grouped.push_back({town, std::to_string(count)});

    for (const auto& [sql, expected] : {
             std::pair{"SELECT ID, Town, Notes FROM Companies ORDER BY Town, ID", Ordered()},
             std::pair{"SELECT Town, COUNT(*) FROM Companies GROUP BY Town", grouped},
         }) {
        SCOPED_TRACE(sql);
        TVODCacheStatistics statistics;
        int32_t cachedRows = 0;
        EXPECT_EQ(Build(reader, sql, statistics, cachedRows), expected);
        // The rows come in runs, which the BLOB reads between them leave
        // alone: a read of the file per row would mean they overwrote them.
        EXPECT_LT(statistics.Misses, kRows / 10);
        // Only what the first read put in the cache before the walk began.
        EXPECT_LT(cachedRows, kRows / 10);
    }
}

TEST_F(OnePassReadsTest, ABuildAfterOthersCommittedShowsTheirChanges) {
    TVODLocalDatabaseManager& writer = DemoSession("S1");
    AddRows(writer);
    TVODLocalDatabaseManager& reader = DemoSession("S2", false);
    const std::string sql = "SELECT ID, Town, Notes FROM Companies ORDER BY Town, ID";
    ASSERT_EQ(Query(reader, sql), Ordered());

    // Rows of the first run, of the middle and of the last run the previous
    // build read, changed by another process and then by another session.
    RunInOtherProcess("UPDATE Companies SET Town = 'A0', Notes = '" + NoteOf(kRows, 1) +
                      "' WHERE ID = " + std::to_string(kRows));
    towns_[kRows] = "A0";
    notes_[kRows] = NoteOf(kRows, 1);
    RunInOtherProcess("DELETE FROM Companies WHERE ID = 2");
    towns_.erase(2);
    notes_.erase(2);
    EXPECT_EQ(Query(reader, sql), Ordered());

    Run(writer, "UPDATE Companies SET Notes = '" + NoteOf(300, 2) + "' WHERE ID = 300");
    notes_[300] = NoteOf(300, 2);
    Run(writer, "INSERT INTO Companies (ID, Town, Notes) VALUES (" + std::to_string(kRows + 1) +
                    ", 'A1', '" + NoteOf(kRows + 1, 0) + "')");
    towns_[kRows + 1] = "A1";
    notes_[kRows + 1] = NoteOf(kRows + 1, 0);
    EXPECT_EQ(Query(reader, sql), Ordered());
}

}  // namespace onepass_test
}  // namespace querytest
