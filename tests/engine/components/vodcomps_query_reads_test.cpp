// A query's build reads each source table under one read lock whose byte in
// the lock file stays taken from one read of the table to the next. The
// build's end gives it back: a query left open (its tables open, nothing
// else asked of the lock file afterwards) keeps no lock that would hold up
// another writer, in this process or another, and the next statement sees
// what that writer committed.

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/components/components_fixture.h"

namespace query_reads_test {

using comptest::DemoComponentsTest;
using comptest::DemoQuery;
using comptest::QueryRows;

class QueryReadsTest : public DemoComponentsTest {};

// Queries whose builds read Companies block after block: one row by key
// (index, row and CLOB blocks), a scan with a filter, a join of Sites and
// Companies, and a grouping.
const std::vector<std::string>& BuildQueries() {
    static const std::vector<std::string> queries = {
        "SELECT * FROM Companies WHERE ID = 7",
        "SELECT ID, Notes FROM Companies WHERE Town = 'Town 2'",
        "SELECT Sites.ID, Companies.Name FROM Sites INNER JOIN Companies ON Companies.ID = "
        "Sites.CompanyID",
        "SELECT Status, COUNT(*) FROM Companies GROUP BY Status",
    };
    return queries;
}

TEST_F(QueryReadsTest, AnOpenQueryHoldsUpNoWriterAndTheNextQuerySeesTheWrite) {
    TVODDatabase& db = DemoDatabase(60);
    db.Execute("INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 7, 'a'), (2, 12, 'b')");
    int n = 0;
    for (bool forked : {false, true}) {
        for (const std::string& sql : BuildQueries()) {
            SCOPED_TRACE(sql +
                         (forked ? " (another process writes)" : " (another session writes)"));
            std::unique_ptr<TVODQuery> query = DemoQuery(sql);
            query->Open();
            ASSERT_FALSE(query->Eof());
            const std::string name = "changed " + std::to_string(++n);
            // The writer's commit needs the write lock of Companies, which a
            // read byte left taken would refuse until its retries ran out.
            RunAsOtherWriter(forked, "UPDATE Companies SET Name = '" + name + "', Notes = 'note " +
                                         name + "' WHERE ID = 7");
            RunAsOtherWriter(forked, "INSERT INTO Companies (ID, Name, Status, Town) VALUES (" +
                                         std::to_string(100 + n) + ", 'new', 1, 'Town 2')");
            EXPECT_TRUE(query->Active());
            query->Close();
            EXPECT_EQ(QueryRows("SELECT Name, Notes FROM Companies WHERE ID = 7"),
                      (std::vector<std::string>{name + "|note " + name}));
            EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Town = 'Town 2' AND Name = "
                                "'new'"),
                      (std::vector<std::string>{std::to_string(n)}));
        }
    }
}

// Preparing a query opens its tables and reads each one's first row. A
// query prepared and left so holds up no writer of any of its tables, and
// its first execution shows what they committed.
TEST_F(QueryReadsTest, APreparedQueryHoldsUpNoWriterOfItsTables) {
    TVODDatabase& db = DemoDatabase(60);
    db.Execute("INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 7, 'a'), (2, 12, 'b')");
    int n = 0;
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "another process writes" : "another session writes");
        std::unique_ptr<TVODQuery> query = DemoQuery(
            "SELECT Sites.Town, Companies.Name FROM Sites INNER JOIN Companies ON "
            "Companies.ID = Sites.CompanyID WHERE Sites.ID = 1");
        query->Prepare();
        const std::string name = "prepared " + std::to_string(++n);
        RunAsOtherWriter(forked, "UPDATE Sites SET Town = '" + name + "' WHERE ID = 1");
        RunAsOtherWriter(forked, "UPDATE Companies SET Name = '" + name + "' WHERE ID = 7");
        query->Open();
        ASSERT_FALSE(query->Eof());
        EXPECT_EQ(query->FieldByName("Town")->AsString(), name);
        EXPECT_EQ(query->FieldByName("Name")->AsString(), name);
        query->Close();
        query->UnPrepare();
    }
}

// Outside a query's build nothing lingers: a table component reading rows
// one operation at a time gives each read lock back at the operation's end.
TEST_F(QueryReadsTest, ATableComponentsReadsHoldUpNoWriter) {
    DemoDatabase(60);
    std::unique_ptr<TVODTable> table = comptest::OpenDemoTable("Companies");
    int n = 0;
    for (bool forked : {false, true}) {
        SCOPED_TRACE(forked ? "another process writes" : "another session writes");
        table->First();
        table->Next();
        ASSERT_EQ(table->FieldByName("ID")->AsInteger(), 2);
        const std::string name = "changed " + std::to_string(++n);
        RunAsOtherWriter(forked, "UPDATE Companies SET Name = '" + name + "' WHERE ID = 2");
        table->Refresh();
        table->First();
        table->Next();
        EXPECT_EQ(table->FieldByName("Name")->AsString(), name);
    }
}

// A query whose session listens to progress reports runs outside code in
// its build: the read locks then go back after each read, and another
// session's write made from the handler commits at once.
TEST_F(QueryReadsTest, AWriteFromAProgressHandlerDuringTheBuildCommits) {
    TVODDatabase& db = DemoDatabase(60);
    // A report for every row the build adds.
    db.Session()->GetSessionManager()->SetProgressInterval(0);
    std::unique_ptr<TVODQuery> query = DemoQuery("SELECT ID, Notes FROM Companies WHERE ID > 3");
    int written = 0;
    query->OnProgress = [&](TObject*, int32_t percent, bool&) {
        if (percent > 0 && percent < 100 && written++ == 0)
            RunAsOtherWriter(false, "UPDATE Companies SET Name = 'from the handler' WHERE ID = 2");
    };
    query->Open();
    EXPECT_GT(written, 0);
    query->Close();
    EXPECT_EQ(QueryRows("SELECT Name FROM Companies WHERE ID = 2"),
              (std::vector<std::string>{"from the handler"}));
}

}  // namespace query_reads_test
