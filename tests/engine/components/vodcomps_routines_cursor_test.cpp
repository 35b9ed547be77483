// Cursors, prepared statements and transactions inside stored routines, as
// a user meets them through the database component: FETCH in every
// direction, writes through a cursor, the cursor and statement functions,
// their errors, and the result cursor a procedure hands to its caller.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/eval/vodeval_local.h"
#include "engine/session/vodlocaldatabasemgr.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class RoutineCursorTest : public DemoComponentsTest {
protected:
    std::string ValueOf(const std::string& sql) {
        auto query = DemoQuery(sql);
        query->Open();
        std::string value = query->FieldByName("V")->AsString();
        query->Close();
        return value;
    }

    TVODLocalSessionManager& Session() { return Manager(*sessions.front()); }
    TVODLocalExprEvaluator& Evaluator() { return Session().GetEvaluator(); }
};

// Opens c on Companies in ID order; a takes fetched IDs, t collects them.
constexpr char kOpenCompanies[] =
    "DECLARE c CURSOR FOR s; DECLARE a, x INTEGER; DECLARE n VARCHAR(40); "
    "DECLARE t VARCHAR(200) DEFAULT ''; "
    "PREPARE s FROM 'SELECT ID, Name FROM Companies ORDER BY ID'; OPEN c; ";

// Each function's body reads or writes Companies (IDs 1 to 4) through a
// cursor or a prepared statement and sets r to what it saw; an error sets r
// to its code and message.
TEST_F(RoutineCursorTest, CursorsAndStatementsInBodies) {
    TVODDatabase& db = DemoDatabase(4);
    struct Case {
        std::string name;
        std::string body;
        std::string expected;
    };
    const std::string open = kOpenCompanies;
    const auto fetch = [](const std::string& statement) {
        return statement + " SET t = t + CAST(a AS VARCHAR(5)) + ' '; ";
    };
    const std::string at = " at line 1 and column ";
    const std::vector<Case> cases = {
        // Every direction, from the first row that OPEN made current;
        // RELATIVE stops at either end.
        {"Directions",
         open + fetch("FETCH FROM c INTO a;") + fetch("FETCH NEXT FROM c INTO a;") +
             fetch("FETCH LAST FROM c INTO a;") + fetch("FETCH PRIOR FROM c INTO a;") +
             fetch("FETCH FIRST FROM c INTO a;") + fetch("FETCH ABSOLUTE 3 FROM c INTO a;") +
             fetch("FETCH RELATIVE -2 FROM c INTO a;") + fetch("FETCH RELATIVE 2 FROM c INTO a;") +
             fetch("FETCH RELATIVE 9 FROM c INTO a;") + fetch("FETCH RELATIVE -9 FROM c INTO a;") +
             "SET r = t;",
         "1 2 4 3 1 3 1 3 4 1 "},
        // Named columns in any order, and the cursor functions.
        {"NamedColumns",
         open + "FETCH ABSOLUTE 2 FROM c ('Name', 'ID') INTO n, a; "
                "SET r = n + '/' + CAST(a AS VARCHAR(5)) + '/' + CAST(ROWCOUNT(c) AS VARCHAR(5)) + "
                "'/' + CAST(COLUMNCOUNT(c) AS VARCHAR(5)) + '/' + COLUMNNAME(c, 2) + '/' + "
                "COLUMNNAME(c, 3) + '/' + CAST(EOF(c) AS VARCHAR(5));",
         "Company 2/2/4/2/Name//FALSE"},
        // An INSENSITIVE cursor gets a copy of the result, a plain one the
        // live table.
        {"Sensitivity",
         "DECLARE c INSENSITIVE CURSOR FOR s; DECLARE d CURSOR FOR s2; "
         "PREPARE s FROM 'SELECT * FROM Companies'; PREPARE s2 FROM 'SELECT * FROM Companies'; "
         "OPEN c; OPEN d; "
         "SET r = CAST(SENSITIVE(c) AS VARCHAR(5)) + '/' + CAST(SENSITIVE(d) AS VARCHAR(5));",
         "FALSE/TRUE"},
        // An empty result: the targets read NULL, the cursor is at both ends.
        {"Empty",
         "DECLARE c CURSOR FOR s; DECLARE a INTEGER DEFAULT 5; "
         "PREPARE s FROM 'SELECT ID FROM Companies WHERE ID < 0'; OPEN c; FETCH FROM c INTO a; "
         "FETCH NEXT FROM c INTO a; SET r = COALESCE(CAST(a AS VARCHAR(5)), 'NULL') + '/' + "
         "CAST(BOF(c) AS VARCHAR(5)) + '/' + CAST(EOF(c) AS VARCHAR(5));",
         "NULL/TRUE/TRUE"},
        // A statement variable runs with its USING values as parameters.
        {"StatementVariable",
         "DECLARE s STATEMENT; PREPARE s FROM 'UPDATE Companies SET Status = ? WHERE ID > ?'; "
         "EXECUTE s USING 7, 2; SET r = CAST(ROWSAFFECTED(s) AS VARCHAR(5)); UNPREPARE s;",
         "2"},
        // Writes through a live cursor on the base table.
        {"CursorWrites",
         "DECLARE c CURSOR FOR s; PREPARE s FROM 'SELECT * FROM Companies ORDER BY ID'; OPEN c; "
         "FETCH ABSOLUTE 4 FROM c; DELETE FROM c; FETCH FIRST FROM c; "
         "UPDATE c SET 'Name' = 'First'; INSERT INTO c ('ID', 'Name') VALUES (9, 'Nine'); "
         "SET r = CAST(ROWCOUNT(c) AS VARCHAR(5));",
         "4"},
        {"Closed", open + "CLOSE c; FETCH FROM c INTO a;",
         "1000 An error occurred with the cursor c" + at},
        {"TooManyTargets", open + "FETCH FROM c INTO a, n, x;",
         "1000 An error occurred with the cursor c" + at},
        {"Unprepared", "DECLARE s STATEMENT; EXECUTE s;",
         "900 An error occurred with the statement" + at},
        {"Duplicate", "EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (1)';",
         "1004 An error occurred with the statement" + at},
    };
    for (const Case& c : cases)
        db.Execute("CREATE FUNCTION " + c.name +
                   " () RETURNS VARCHAR(400) BEGIN DECLARE r VARCHAR(400) DEFAULT ''; BEGIN " +
                   c.body +
                   " EXCEPTION SET r = CAST(ERRORCODE() AS VARCHAR(10)) + ' ' + ERRORMSG(); END; "
                   "RETURN r; END");
    for (const Case& c : cases) {
        const std::string value = ValueOf("SELECT " + c.name + "() AS V");
        EXPECT_EQ(value.substr(0, c.expected.size()), c.expected) << c.name << ": " << value;
    }
    EXPECT_NE(ValueOf("SELECT Duplicate() AS V").find("(Duplicate key 1 found))"),
              std::string::npos);
    // More FETCH columns than targets is refused when the body compiles.
    const std::string refused = ErrorOf([&] {
        db.Execute("CREATE PROCEDURE TooFew () BEGIN " + open +
                   "FETCH FROM c ('ID', 'Name') INTO a; END");
    });
    EXPECT_NE(refused.find(" 700 "), std::string::npos) << refused;
    EXPECT_NE(refused.find("the number of FETCH target variables"), std::string::npos) << refused;

    // The cursor's writes and the statement's update stayed.
    EXPECT_EQ(
        QueryRows("SELECT ID, Name, Status FROM Companies ORDER BY ID"),
        (std::vector<std::string>{"1|First|1", "2|Company 2|2", "3|Company 3|7", "9|Nine|NULL"}));
    EXPECT_EQ(Evaluator().SavedValueCount(), 0);
    EXPECT_FALSE(HoldsObjects(*Session().Cursors));
    EXPECT_FALSE(HoldsObjects(*Session().Statements));
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// A procedure's result cursor: handed to the caller of a prepared
// procedure, where it outlives the procedure manager; dropped when another
// routine calls the procedure.
TEST_F(RoutineCursorTest, AResultCursorGoesToThePreparedCallerOnly) {
    TVODDatabase& db = DemoDatabase(3);
    db.Execute(
        "CREATE PROCEDURE Listing (IN above INTEGER) BEGIN "
        "DECLARE c CURSOR WITH RETURN FOR s; "
        "PREPARE s FROM 'SELECT ID, Name FROM Companies WHERE ID > ? ORDER BY ID'; "
        "OPEN c USING above; END");
    db.Execute("CREATE PROCEDURE Outer (OUT n INTEGER) BEGIN CALL Listing(0); SET n = 7; END");
    TVODLocalSessionManager& session = Session();
    TVODDatabaseManager* opened = session.OpenDatabase("Demo", 1);
    auto* demo = static_cast<TVODLocalDatabaseManager*>(opened);

    std::unique_ptr<TVODCursor> cursor;
    {
        std::unique_ptr<TVODProcedureManager> listing(demo->PrepareProcedure("Listing"));
        listing->Params().GetValue(0)->SetAsInteger(1);
        cursor.reset(listing->Execute());
    }
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetRowCount(), 2);
    std::unique_ptr<TVODCursorRow> row = cursor->CreateRow();
    cursor->First();
    cursor->ReadCurrentRow(*row);
    EXPECT_EQ(row->RowValues->GetValue(0)->GetAsInteger(), 2);
    cursor.reset();
    EXPECT_FALSE(HoldsObjects(*demo->Cursors));
    EXPECT_FALSE(HoldsObjects(*demo->Statements));

    std::unique_ptr<TVODProcedureManager> outer(demo->PrepareProcedure("Outer"));
    EXPECT_EQ(outer->Execute(), nullptr);
    EXPECT_EQ(outer->Params().GetValue(0)->GetAsInteger(), 7);

    // A recursive call leaves its caller's cursor open.
    db.Execute(
        "CREATE PROCEDURE Nest (IN d INTEGER, OUT seen INTEGER) BEGIN "
        "DECLARE c CURSOR WITH RETURN FOR s; DECLARE x INTEGER; "
        "PREPARE s FROM 'SELECT ID FROM Companies WHERE ID > ? ORDER BY ID'; OPEN c USING d; "
        "IF d < 2 THEN CALL Nest(d + 1, x); END IF; FETCH LAST FROM c INTO seen; END");
    std::unique_ptr<TVODProcedureManager> nest(demo->PrepareProcedure("Nest"));
    nest->Params().GetValue(0)->SetAsInteger(0);
    cursor.reset(nest->Execute());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetRowCount(), 3);
    EXPECT_EQ(nest->Params().GetValue(1)->GetAsInteger(), 3);
    cursor.reset();
    nest.reset();
    EXPECT_FALSE(HoldsObjects(*demo->Cursors));
    EXPECT_FALSE(HoldsObjects(*demo->Statements));
    EXPECT_EQ(Evaluator().SavedValueCount(), 0);
    outer.reset();
    session.CloseDatabase(opened);
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

TEST_F(RoutineCursorTest, ABodyCommitsAndRollsBackItsTransactions) {
    TVODDatabase& db = DemoDatabase(1);
    db.Execute(
        "CREATE PROCEDURE Twice (OUT inside BOOLEAN) BEGIN START TRANSACTION; "
        "EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (20)'; SET inside = "
        "INTRANSACTION('Companies'); ROLLBACK; START TRANSACTION ON TABLES 'Companies'; "
        "EXECUTE IMMEDIATE 'INSERT INTO Companies (ID) VALUES (21)'; COMMIT WORK NO FLUSH; END");
    TVODDatabaseManager* opened = Session().OpenDatabase("Demo", 1);
    std::unique_ptr<TVODProcedureManager> twice(
        static_cast<TVODLocalDatabaseManager*>(opened)->PrepareProcedure("Twice"));
    twice->Execute();
    EXPECT_TRUE(twice->Params().GetValue(0)->GetAsBoolean());
    twice.reset();
    Session().CloseDatabase(opened);
    EXPECT_EQ(QueryRows("SELECT ID FROM Companies ORDER BY ID"),
              (std::vector<std::string>{"1", "21"}));
}

}  // namespace
}  // namespace comptest
