// The Information tables read through SQL: filtered, refilled after a
// catalog change, and one table per session.

#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

// Each test compares the text rows of a catalog query with literal expectations, in which a NULL
// column reads as the string "NULL". Where a refill matters, a query runs once before the DDL
// statement and again after it, so rows kept from the first read would fail the second comparison.
class InformationQueryTest : public QueryFixture {};

TEST_F(InformationQueryTest, TableColumnsAnswerAWhereClause) {
    TVODLocalDatabaseManager& demo = DemoSession();
    // The IN list leaves out the column at position 3, so the positions run 1, 2, 4; ORDER BY
    // makes the row order certain.
    EXPECT_EQ(Query(demo,
                    "SELECT Name, Type, \"Length\", \"Precision\", Scale, OrdinalPos "
                    "FROM Information.TableColumns WHERE TableName = 'Companies' "
                    "AND Name IN ('ID', 'Name', 'Amount') ORDER BY OrdinalPos"),
              (TRows{{"ID", "Integer", "NULL", "NULL", "0", "1"},
                     {"Name", "VarChar", "40", "NULL", "NULL", "2"},
                     {"Amount", "Decimal", "NULL", "19", "2", "4"}}));
    // COUNT without GROUP BY gives one row even when nothing matches, hence {"0"} and not an empty
    // result.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Information.TableColumns WHERE Name = '__RowID'"),
              (TRows{{"0"}}));
}

TEST_F(InformationQueryTest, IndexesShowTheKeyAndAreRefilledAfterCreateIndex) {
    TVODLocalDatabaseManager& demo = DemoSession();
    const std::string keys =
        "SELECT Name, OwnerConstraint FROM Information.Indexes "
        "WHERE TableName = 'Companies' AND Type = 'Primary Key'";
    TRows key = Query(demo, keys);
    // Must stop the test here on a mismatch, since key[0] below needs a row.
    ASSERT_EQ(key.size(), 1u);
    EXPECT_NE(key[0][1], "NULL");
    EXPECT_EQ(Query(demo,
                    "SELECT COUNT(*) FROM Information.Indexes WHERE Name = '__PrimaryKey' "
                    "OR OwnerConstraint = '__PrimaryKey'"),
              (TRows{{"0"}}));
    const std::string town = "SELECT Name FROM Information.Indexes WHERE Name = 'Town'";
    // Reading before CREATE INDEX matters: it has the table read once without Town.
    EXPECT_TRUE(Query(demo, town).empty());
    Run(demo, "CREATE INDEX Town ON Companies (Town)");
    EXPECT_EQ(Query(demo, town), (TRows{{"Town"}}));
}

TEST_F(InformationQueryTest, TwoSessionsOnOneDatabaseFillTheirOwnTables) {
    TVODLocalDatabaseManager& first = DemoSession("S1");
    TVODLocalDatabaseManager& second = DemoSession("S2", false);
    const std::string tables = "SELECT Name FROM Information.Tables ORDER BY Name";
    EXPECT_EQ(Query(first, tables), (TRows{{"Companies"}, {"Sites"}}));
    Run(second, "CREATE TABLE Extra (X INTEGER)");
    EXPECT_EQ(Query(second, tables), (TRows{{"Companies"}, {"Extra"}, {"Sites"}}));
    // This session already read two names, so Extra shows only if the other session's change
    // reaches it.
    EXPECT_EQ(Query(first, tables), (TRows{{"Companies"}, {"Extra"}, {"Sites"}}));
}

}  // namespace
}  // namespace querytest
