// The read bytes a statement takes in the database's lock file go back
// before the statement returns. Another open of the lock file (as another process would) finds
// no read byte left after a statement, after one that failed and while a
// result cursor stays open; and commits made between statements, in this
// process and in another, are seen by the next.

#include <fcntl.h>
#include <unistd.h>

#include "tests/engine/exec/query_fixture.h"
#include "tests/support/lock_range.h"

namespace querytest {
namespace {

class CursorValueLocksTest : public QueryFixture {
protected:
    static TVODBaseTable& Table(TVODLocalDatabaseManager& demo, const char* name) {
        return *static_cast<TVODBaseTable*>(
            demo.Catalog().DefaultSchema().BaseTables().FindByName(name, true));
    }
    std::string LockFile() const { return DemoPath() + "VODDatabase.VODLck"; }

    // Whether a writer could take the table's write range now, through an
    // open of its own: no session holds a read byte of the table.
    bool WriteRangeFree(TVODBaseTable& table) const {
        const int fd = open(LockFile().c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && TakeWriteRange(fd, table.GetLockOffset(vodlock::Write),
                                                    table.GetLockLength(vodlock::Write));
        if (fd >= 0)
            close(fd);  // which drops the range
        return free;
    }

    TVODLocalDatabaseManager& Demo() {
        TVODLocalDatabaseManager& demo = DemoSession();
        AddCompanies(demo, 8);
        AddSites(demo, 8, 2);
        return demo;
    }
};

TEST_F(CursorValueLocksTest, NoReadByteIsLeftAfterAStatementAFailureOrWithAnOpenCursor) {
    TVODLocalDatabaseManager& demo = Demo();
    TVODBaseTable& companies = Table(demo, "Companies");
    TVODBaseTable& sites = Table(demo, "Sites");
    struct Case {
        const char* sql;
        TRows rows;  // empty: the statement fails
    };
    const std::vector<Case> cases = {
        {"SELECT Name FROM Companies WHERE ID = 3", {{"Company 3"}}},
        {"SELECT c.Name, s.ID FROM Companies c JOIN Sites s ON s.CompanyID = c.ID WHERE c.ID = 2",
         {{"Company 2", "3"}, {"Company 2", "4"}}},
        {"SELECT Name FROM Companies WHERE ID * 2147483647 > 0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<TVODLocalStatementManager> statement;
        std::unique_ptr<TVODCursor> cursor;
        try {
            statement.reset(&Prepare(demo, c.sql));
            cursor.reset(statement->Execute());
            ASSERT_FALSE(c.rows.empty()) << "the statement ran";
        } catch (const EVODException& error) {
            ASSERT_TRUE(c.rows.empty()) << error.what();
        }
        // The result cursor stays open: nothing it holds takes a read byte.
        EXPECT_TRUE(WriteRangeFree(companies));
        EXPECT_TRUE(WriteRangeFree(sites));
        if (cursor) {
            EXPECT_EQ(ReadRows(*cursor), c.rows);
        }
        cursor.reset();
        statement.reset();
        EXPECT_TRUE(WriteRangeFree(companies));
        EXPECT_TRUE(WriteRangeFree(sites));
    }
}

TEST_F(CursorValueLocksTest, CommitsMadeElsewhereBetweenStatementsAreSeenByTheNext) {
    TVODLocalDatabaseManager& demo = Demo();
    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    const std::string point = "SELECT Name FROM Companies WHERE ID = 3";
    const std::string join =
        "SELECT c.Name FROM Sites s JOIN Companies c ON c.ID = s.CompanyID WHERE s.ID = 5";
    ASSERT_EQ(Query(demo, point), TRows{{"Company 3"}});
    ASSERT_EQ(Query(demo, join), TRows{{"Company 3"}});
    Run(other, "UPDATE Companies SET Name = 'Second' WHERE ID = 3");
    EXPECT_EQ(Query(demo, point), TRows{{"Second"}});
    EXPECT_EQ(Query(demo, join), TRows{{"Second"}});
    InChildProcess([](TVODLocalDatabaseManager& child) {
        Run(child, "UPDATE Companies SET Name = 'Child' WHERE ID = 3");
    });
    EXPECT_EQ(Query(demo, point), TRows{{"Child"}});
    EXPECT_EQ(Query(demo, join), TRows{{"Child"}});
}

}  // namespace
}  // namespace querytest
