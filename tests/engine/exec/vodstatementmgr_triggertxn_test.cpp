// Inside an explicit transaction a statement that fails takes back what it
// and its triggers (nested ones too) wrote to every table, while the
// transaction's earlier statements stay and COMMIT keeps them; another
// session sees none of it before the commit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/exec/query_fixture.h"

namespace statementmgr_triggertxn_test {

using querytest::TRows;

// T is audited into Audit by an AFTER trigger; Audit's own AFTER trigger
// copies each audit row into Trail, so a write to T reaches three tables.
constexpr const char* kSchema[] = {
    "CREATE TABLE T (ID INTEGER NOT NULL, PRIMARY KEY (ID))",
    "CREATE TABLE Audit (ID INTEGER NOT NULL, PRIMARY KEY (ID))",
    "CREATE TABLE Trail (ID INTEGER NOT NULL, PRIMARY KEY (ID))",
    "CREATE TRIGGER Audited AFTER INSERT ON T BEGIN EXECUTE IMMEDIATE 'INSERT INTO Audit VALUES "
    "(' || CAST(NewRow.ID AS VARCHAR(9)) || ')'; END",
    "CREATE TRIGGER Trailed AFTER INSERT ON Audit BEGIN EXECUTE IMMEDIATE 'INSERT INTO Trail "
    "VALUES (' || CAST(NewRow.ID AS VARCHAR(9)) || ')'; END",
};

class TriggerTransactionTest : public querytest::QueryFixture {
protected:
    void SetUp() override {
        db = &DemoSession();
        for (const char* sql : kSchema)
            Run(*db, sql);
    }

    static std::vector<std::string> IDs(TVODLocalDatabaseManager& database, const char* table) {
        std::vector<std::string> ids;
        for (const auto& row :
             Query(database, std::string("SELECT ID FROM ") + table + " ORDER BY ID"))
            ids.push_back(row.at(0));
        return ids;
    }

    void ExpectTables(TVODLocalDatabaseManager& database, const std::vector<std::string>& ids,
                      const std::vector<std::string>& audit,
                      const std::vector<std::string>& trail) {
        EXPECT_EQ(IDs(database, "T"), ids);
        EXPECT_EQ(IDs(database, "Audit"), audit);
        EXPECT_EQ(IDs(database, "Trail"), trail);
    }

    TVODLocalDatabaseManager* db = nullptr;
};

TEST_F(TriggerTransactionTest, AFailingStatementTakesBackItsTriggersWritesAlone) {
    // Rows that make the cases' writes collide: Audit 5 (no T row, so the
    // audit write of 5 fails) and Trail 6 (the nested write of 6 fails).
    Run(*db, "INSERT INTO Audit VALUES (5)");
    Run(*db, "INSERT INTO Trail VALUES (6)");
    const std::vector<std::string> audit0 = IDs(*db, "Audit"), trail0 = IDs(*db, "Trail");
    ASSERT_EQ(audit0, (std::vector<std::string>{"5"}));
    ASSERT_EQ(trail0, (std::vector<std::string>{"5", "6"}));

    TVODLocalDatabaseManager& other = OpenDatabase(DiskSession("S2"), "Demo");
    Run(*db,
        "CREATE TRIGGER Refuse AFTER INSERT ON T BEGIN IF NewRow.ID >= 20 AND NewRow.ID < 30 "
        "THEN RAISE ERROR CODE 7001 MESSAGE 'refused'; END IF; END");
    Run(*db,
        "CREATE TRIGGER Stamp BEFORE INSERT ON T BEGIN EXECUTE IMMEDIATE 'INSERT INTO Trail "
        "VALUES (' || CAST(NewRow.ID + 1000 AS VARCHAR(9)) || ')'; END");
    Run(*db,
        "CREATE TRIGGER Stop BEFORE INSERT ON T BEGIN IF NewRow.ID = 60 THEN RAISE ERROR "
        "CODE 7002 MESSAGE 'stopped'; END IF; END");

    db->StartTransaction({}, -1);
    Run(*db, "INSERT INTO T VALUES (1)");
    const struct {
        const char* name;
        const char* statement;
        const char* error;
    } cases[] = {
        {"a later AFTER trigger raises", "INSERT INTO T VALUES (10), (20)", "7001"},
        {"a later BEFORE trigger raises after one wrote", "INSERT INTO T VALUES (11), (60)",
         "7002"},
        {"the trigger's write to another table fails", "INSERT INTO T VALUES (30), (5)", "1004"},
        {"the nested trigger's write fails", "INSERT INTO T VALUES (40), (6)", "1004"},
        {"a row of the statement's own table fails", "INSERT INTO T VALUES (50), (1)", "1004"},
    };
    const std::vector<std::string> ids{"1"}, audit{"1", "5"}, trail{"1", "5", "6", "1001"};
    ExpectTables(*db, ids, audit, trail);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = querytest::ErrorOf([&] { Run(*db, c.statement); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        ExpectTables(*db, ids, audit, trail);
    }
    // The transaction goes on: a statement after the failures keeps its
    // writes, and the other session sees nothing of it yet.
    Run(*db, "INSERT INTO T VALUES (2)");
    ExpectTables(other, {}, audit0, trail0);
    db->Commit(false, false);
    const std::vector<std::string> committedTrail{"1", "2", "5", "6", "1001", "1002"};
    ExpectTables(*db, {"1", "2"}, {"1", "2", "5"}, committedTrail);
    ExpectTables(other, {"1", "2"}, {"1", "2", "5"}, committedTrail);
}

}  // namespace statementmgr_triggertxn_test
