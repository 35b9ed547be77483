// Multi-row INSERT statements into a table with a foreign key: the parent
// rows the statement checks are locked only while it runs, whether it
// commits, fails part way or runs inside a transaction, and a trigger of
// the statement may still change the parent rows it names.

#include "tests/engine/components/components_fixture.h"

namespace insert_parents_test {

using comptest::DemoComponentsTest;
using comptest::ErrorOf;
using comptest::QueryRows;

class InsertParentsTest : public DemoComponentsTest {
protected:
    // Session S2's database component on Demo.
    TVODDatabase& Other() {
        if (!other_) {
            NewSession("S2");
            other_ = &NewDatabase("DB2", "Demo", "S2");
        }
        return *other_;
    }

    // What S2 meets changing companies 1 and 2 and deleting company 3,
    // each of which the statements under test named as a parent.
    std::string OtherChangesParents() {
        return ErrorOf([&] {
            Other().Execute("UPDATE Companies SET Name = 'changed' WHERE ID IN (1, 2)");
            Other().Execute("DELETE FROM Companies WHERE ID = 3");
        });
    }

    TVODDatabase* other_ = nullptr;
};

TEST_F(InsertParentsTest, ParentRowsAreFreeOnceTheStatementEnds) {
    TVODDatabase& db = DemoDatabase(4);
    // Rows naming one parent in turn, then another, then the first again.
    db.Execute(
        "INSERT INTO Sites (ID, CompanyID, Town) VALUES (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c'), "
        "(4, 2, 'd'), (5, 1, 'e'), (6, NULL, 'f')");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites WHERE CompanyID = 1"),
              (std::vector<std::string>{"3"}));
    // A statement that fails on its last row inserts nothing and leaves no
    // parent locked; so does one whose first row fails.
    EXPECT_NE(
        ErrorOf([&] {
            db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (7, 3), (8, 3), (9, 2), (10, 99)");
        }),
        "no error");
    EXPECT_NE(
        ErrorOf([&] { db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (11, 98), (12, 3)"); }),
        "no error");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), (std::vector<std::string>{"6"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Companies WHERE Name = 'changed'"),
              (std::vector<std::string>{"2"}));
}

TEST_F(InsertParentsTest, ParentRowsAreFreeOnceATransactionStatementEnds) {
    TVODDatabase& db = DemoDatabase(4);
    db.StartTransaction(std::vector<std::string>{}, -1);
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1), (2, 1), (3, 2), (4, 2)");
    EXPECT_NE(
        ErrorOf([&] { db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (5, 3), (6, 97)"); }),
        "no error");
    db.Commit();
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM Sites"), (std::vector<std::string>{"4"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
}

TEST_F(InsertParentsTest, TriggerChangesTheParentItsRowNamed) {
    TVODDatabase& db = DemoDatabase(2);
    db.Execute("UPDATE Companies SET Status = 0");
    db.Execute(
        "CREATE TRIGGER Count AFTER INSERT ON Sites BEGIN EXECUTE IMMEDIATE 'UPDATE Companies SET "
        "Status = Status + 1 WHERE ID = ' || CAST(NewRow.CompanyID AS VARCHAR(9)); END");
    db.Execute("INSERT INTO Sites (ID, CompanyID) VALUES (1, 1), (2, 1), (3, 2), (4, 1)");
    EXPECT_EQ(QueryRows("SELECT ID, Status FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"1|3", "2|1"}));
    EXPECT_EQ(OtherChangesParents(), "no error");
}

}  // namespace insert_parents_test
