// Triggers as a user meets them: defined with SQL through the database
// component, shown in the Information tables, fired by INSERT, UPDATE and
// DELETE statements, switched off and on, and refused when bad.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/catalog/vodconfig_triggers.h"
#include "engine/eval/vodeval_local.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace vodcomps_triggers_test {

// T (ID, C, D) with a primary key and the log table L that trigger bodies
// write.
constexpr const char* kTables[] = {
    "CREATE TABLE T (ID INTEGER NOT NULL, C INTEGER, D INTEGER, PRIMARY KEY (ID))",
    "CREATE TABLE AuditLog (Note VARCHAR(60))"};

// The body statement that writes text (an SQL expression) to AuditLog:
// tables are written from bodies through dynamic SQL.
std::string Log(const std::string& text) {
    // The tripled quotes put quotes around the value in the inner statement: Log("'b1'") runs
    // INSERT INTO AuditLog VALUES ('b1'). The value is pasted in as it is, so it must not contain
    // a quote itself. The semicolon is included, and callers add only a space before what follows.
    return "EXECUTE IMMEDIATE 'INSERT INTO AuditLog VALUES (''' || " + text + " || ''')';";
}

// Looks at triggers in two ways: through SQL with Db() and Values(), and through the catalog
// objects with CatalogTable(). The second way keeps the database open in demo_, which has to be
// closed before the sessions go.
class TriggerTest : public DemoComponentsTest {
protected:
    // The first call creates the tables. A test that restarts the engine sets db_ itself, so that
    // this does not try to create tables the catalog already has.
    TVODDatabase& Db() {
        if (!db_) {
            db_ = &DemoDatabase(0);
            for (const char* sql : kTables)
                db_->Execute(sql);
        }
        return *db_;
    }

    // Column name of every row of sql.
    std::vector<std::string> Values(const std::string& sql, const std::string& name) {
        // The statement runs once for the one column asked for; tests that check several columns
        // pass the same statement again.
        TVODQuery& query = Keep(DemoQuery(sql));
        query.Open();
        std::vector<std::string> values = Column(query, name);
        query.Close();
        return values;
    }
    // Sorted by text, not by time, so the result tells which triggers fired and how often but not
    // in what order.
    std::vector<std::string> Notes() {
        return Values("SELECT Note FROM AuditLog ORDER BY Note", "Note");
    }
    std::vector<std::string> IDs() { return Values("SELECT ID FROM T ORDER BY ID", "ID"); }

    // Looked up on each call, because a restart replaces the first session.
    TVODLocalSessionManager& Local() { return Manager(*sessions.front()); }

    // The catalog table T as the session's Demo database holds it.
    TVODBaseTable& CatalogTable(const std::string& name) {
        // Opened on first use and kept until CloseCatalogView. References obtained from here must
        // not be used after that.
        if (!demo_)
            demo_ = static_cast<TVODLocalDatabaseManager*>(Local().OpenDatabase("Demo", 1));
        return *static_cast<TVODBaseTable*>(
            demo_->Catalog().DefaultSchema().BaseTables().FindByName(name, true));
    }
    // Returns copies of the names in list order, so a caller may drop triggers while walking the
    // result.
    std::vector<std::string> TriggerNames(const std::string& table) {
        std::vector<std::string> names;
        TVODTriggers& triggers = CatalogTable(table).Triggers();
        for (int32_t i = 0; i < triggers.Count(); ++i)
            names.push_back(triggers.GetTrigger(i)->Name());
        return names;
    }

    // Tests compare the bytes of this file to tell whether a statement has written the catalog.
    std::string CatalogFile() const { return DemoPath() + "VODDatabase.VODCat"; }

    // Does nothing when no view is open, so a test may call it and TearDown may call it again. The
    // pointer is cleared first, so that it is not left behind if closing throws.
    void CloseCatalogView() {
        if (!demo_)
            return;
        TVODDatabaseManager* opened = demo_;
        demo_ = nullptr;
        Local().CloseDatabase(opened);
    }
    // Local() needs the first session, so the view is closed before the base fixture cleans up.
    void TearDown() override {
        CloseCatalogView();
        DemoComponentsTest::TearDown();
    }

    TVODDatabase* db_ = nullptr;
    // Null while no catalog view is open.
    TVODLocalDatabaseManager* demo_ = nullptr;
};

// The same expectations run twice: in pass 0 in the session that created the triggers, in pass 1
// in a new session that has only the catalog file to go by.
TEST_F(TriggerTest, TextsAndInformationRowsSurviveARestart) {
    Db().Execute("CREATE TRIGGER \"Audit\" AFTER INSERT ON \"T\" BEGIN " + Log("'added'") + " END");
    Db().Execute("CREATE TRIGGER Loader BEFORE LOAD UPDATE ON T BEGIN END DESCRIPTION 'loads'");
    Db().Execute("CREATE TRIGGER Upd AFTER UPDATE OF D, C ON T WHEN NewRow.C > 1 BEGIN END");
    // The text is rebuilt, not repeated as typed: names are quoted and the clauses start on new
    // lines, while the body keeps its own spacing.
    const std::string create = "CREATE TRIGGER \"Audit\" AFTER INSERT ON \"T\"\r\nBEGIN " +
                               Log("'added'") +
                               " "
                               "END";
    for (int pass = 0; pass < 2; ++pass) {
        const std::string sql =
            "SELECT Name, ActionTime, ActionType, Enabled, OrdinalPos, CreateSQL, DropSQL, "
            "Condition, Description FROM Information.Triggers WHERE TableName = 'T' "
            "ORDER BY OrdinalPos";
        EXPECT_EQ(Values(sql, "Name"), (std::vector<std::string>{"Audit", "Loader", "Upd"}));
        EXPECT_EQ(Values(sql, "ActionTime"),
                  (std::vector<std::string>{"After", "Before", "After"}));
        EXPECT_EQ(Values(sql, "ActionType"),
                  (std::vector<std::string>{"Insert", "Load Update", "Update"}));
        EXPECT_EQ(Values(sql, "Enabled"), (std::vector<std::string>{"True", "True", "True"}));
        // These positions count from 0, unlike those of the AT clause, which count from 1.
        EXPECT_EQ(Values(sql, "OrdinalPos"), (std::vector<std::string>{"0", "1", "2"}));
        const auto creates = Values(sql, "CreateSQL");
        ASSERT_EQ(creates.size(), 3u);
        EXPECT_EQ(creates[0], create);
        EXPECT_EQ(creates[1],
                  "CREATE TRIGGER \"Loader\" BEFORE LOAD UPDATE ON \"T\"\r\nBEGIN END\r\n"
                  "DESCRIPTION 'loads'");
        EXPECT_EQ(creates[2],
                  "CREATE TRIGGER \"Upd\" AFTER UPDATE OF \"D\",\"C\" ON \"T\"\r\nWHEN NewRow.C "
                  "> 1\r\nBEGIN END");
        EXPECT_EQ(Values(sql, "DropSQL")[0], "DROP TRIGGER \"Audit\" FROM \"T\"");
        EXPECT_EQ(Values(sql, "Condition")[2], "NewRow.C > 1");
        const std::string columns =
            "SELECT \"ColumnName\", OrdinalPos FROM Information.TriggerColumns WHERE TriggerName = "
            "'Upd' ORDER BY OrdinalPos";
        // The columns come in the order of the OF clause, D before C, not in the order of the
        // table.
        EXPECT_EQ(Values(columns, "ColumnName"), (std::vector<std::string>{"D", "C"}));
        // The texts the table offers for its script.
        EXPECT_EQ(CatalogTable("T").GetTriggersCreateSQL('!').substr(0, create.size() + 5),
                  create + "\r\n!\r\n");

        // Restart: a new session reads the catalog file.
        if (pass == 0) {
            // The view goes first, while its session still exists, then the components from data
            // sets up to sessions, and last the engine instance is switched off. db_ is replaced
            // at the end, since its old component is gone.
            CloseCatalogView();
            dataSets.clear();
            databases.clear();
            sessions.clear();
            Instance().SetActive(false);
            NewSession();
            db_ = &NewDatabase("DB", "Demo");
        }
    }
    Db().Execute("INSERT INTO T VALUES (1, 1, 1)");
    EXPECT_EQ(Notes(), (std::vector<std::string>{"added"}));
    Db().Execute("RENAME TRIGGER Audit ON T TO Audit2");
    Db().Execute("DROP TRIGGER Loader FROM T");
    // Dropping Loader closes the gap, so Upd moves up to position 1.
    EXPECT_EQ(TriggerNames("T"), (std::vector<std::string>{"Audit2", "Upd"}));
    // The stored text starts at TRIGGER, without CREATE, and must carry the new name. The 17
    // characters are TRIGGER, a space, the quoted name of 8 and the carriage return.
    EXPECT_EQ(CatalogTable("T").Triggers().GetTrigger(0)->Body().Text().substr(0, 17),
              "TRIGGER \"Audit2\"\r");
    // The renamed trigger still fires and adds the second note.
    Db().Execute("INSERT INTO T VALUES (2, 1, 1)");
    EXPECT_EQ(Notes(), (std::vector<std::string>{"added", "added"}));
}

// A session that read the catalog while T had no trigger sees the trigger
// another session adds as it is added, and its drop as well.
TEST_F(TriggerTest, ATriggerAnotherSessionAddsOrDropsFiresOrStops) {
    // This insert makes the first session use T before there is a trigger on it.
    Db().Execute("INSERT INTO T VALUES (1, 1, 1)");
    EXPECT_EQ(IDs(), (std::vector<std::string>{"1"}));
    NewSession("S2");
    TVODDatabase& other = NewDatabase("DB2", "Demo", "S2");
    other.Execute("CREATE TRIGGER Audit AFTER INSERT ON T BEGIN " + Log("'added'") + " END");
    // Nothing is reopened in the first session, so it has to notice the new trigger by itself.
    Db().Execute("INSERT INTO T VALUES (2, 1, 1)");
    EXPECT_EQ(Notes(), (std::vector<std::string>{"added"}));
    other.Execute("DROP TRIGGER Audit FROM T");
    Db().Execute("INSERT INTO T VALUES (3, 1, 1)");
    // Still one note after the third insert, so the drop was noticed too; the IDs show that the
    // insert itself took place.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"added"}));
    EXPECT_EQ(IDs(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(TriggerTest, ListsAndPositions) {
    // ALL stands for insert, update, delete and load update, so this one trigger must turn up in
    // four BEFORE lists.
    Db().Execute("CREATE TRIGGER A BEFORE ALL ON T BEGIN END");
    Db().Execute("CREATE TRIGGER X AFTER LOAD UPDATE ON T BEGIN END");
    TVODTriggers& triggers = CatalogTable("T").Triggers();
    TVODTrigger* all = triggers.GetTrigger(0);
    for (TVODReferencedTriggers* list :
         {&triggers.GetBeforeInsertTriggers(), &triggers.GetBeforeUpdateTriggers(),
          &triggers.GetBeforeDeleteTriggers(), &triggers.GetBeforeLoadUpdateTriggers()}) {
        ASSERT_EQ(list->Count(), 1);
        // Compares pointers: the lists refer to the trigger that the main list holds, not to
        // copies.
        EXPECT_EQ(list->GetTrigger(0), all);
    }
    EXPECT_EQ(triggers.GetAfterInsertTriggers().Count(), 0);
    EXPECT_EQ(triggers.GetAfterLoadUpdateTriggers().Count(), 1);
    EXPECT_EQ(triggers.GetErrorInsertTriggers().Count(), 0);

    // AT counts from 1; below 1 puts the trigger first, past the end
    // appends it.
    Db().Execute("CREATE TRIGGER Z AFTER INSERT ON T AT 99 BEGIN END");
    // Position 99 with two triggers present makes Z the third.
    EXPECT_EQ(TriggerNames("T"), (std::vector<std::string>{"A", "X", "Z"}));
    Db().Execute("CREATE TRIGGER W AFTER INSERT ON T AT (-2) BEGIN END");
    Db().Execute("CREATE TRIGGER V AFTER INSERT ON T AT 1 BEGIN END");
    // W went in front of A, then V in front of W.
    EXPECT_EQ(TriggerNames("T"), (std::vector<std::string>{"V", "W", "A", "X", "Z"}));
    // ALTER with AT moves an existing trigger: Z goes from fifth place to second, and V keeps the
    // first.
    Db().Execute("ALTER TRIGGER Z AFTER INSERT ON T AT 2 BEGIN END");
    EXPECT_EQ(TriggerNames("T"), (std::vector<std::string>{"V", "Z", "W", "A", "X"}));
    // The derived lists follow the new order.
    TVODReferencedTriggers& afterInsert = CatalogTable("T").Triggers().GetAfterInsertTriggers();
    // V, Z and W are the AFTER INSERT triggers. A and X belong to other lists, so Z has index 1
    // here.
    ASSERT_EQ(afterInsert.Count(), 3);
    EXPECT_EQ(afterInsert.GetTrigger(1)->Name(), "Z");
}

// One statement run against T holding the single row (1, 1, 1), with the triggers from setup in
// place. The expected ids and notes are sorted, as IDs() and Notes() return them.
struct FiringCase {
    const char* name;
    std::vector<std::string> setup;
    const char* statement;
    const char* error;  // prefix of the error; "no error" when none
    std::vector<std::string> ids;
    std::vector<std::string> notes;
};

// In the retry case the insert of ID 1 hits the existing key, the ERROR trigger makes it 101, and
// RETRY runs the BEFORE trigger a second time, hence two "before" notes. In the nesting case the
// inserts go on with 3, 4 and so on until the depth limit raises an error, which undoes them all
// and leaves row 1.
TEST_F(TriggerTest, FiringCases) {
    const std::vector<FiringCase> cases = {
        {"an aborting BEFORE trigger stops the insert and the later ones",
         {"CREATE TRIGGER B1 BEFORE INSERT ON T BEGIN " + Log("'b1'") + " ABORT; END",
          "CREATE TRIGGER B2 BEFORE INSERT ON T BEGIN " + Log("'b2'") + " END"},
         "INSERT INTO T VALUES (5, 1, 1)",
         "no error",
         {"1"},
         {"b1"}},
        {"an ERROR trigger that mends the row and retries inserts it once",
         {"CREATE TRIGGER E ERROR INSERT ON T BEGIN " + Log("'retry'") +
              " "
              "SET NewRow.ID = NewRow.ID + 100; RETRY; END",
          "CREATE TRIGGER B BEFORE INSERT ON T BEGIN " + Log("'before'") + " END"},
         "INSERT INTO T VALUES (1, 1, 1)",
         "no error",
         {"1", "101"},
         {"before", "before", "retry"}},
        {"an ERROR trigger that neither retries nor aborts swallows the error",
         {"CREATE TRIGGER E ERROR INSERT ON T BEGIN " + Log("'seen'") + " END"},
         "INSERT INTO T VALUES (1, 1, 1)",
         "no error",
         {"1"},
         {"seen"}},
        {"UPDATE OF C does not fire when C keeps its value",
         {"CREATE TRIGGER U AFTER UPDATE OF C ON T BEGIN " + Log("'c'") + " END"},
         "UPDATE T SET C = 1, D = 9",
         "no error",
         {"1"},
         {}},
        {"UPDATE OF C fires when C changes, with the old and new rows",
         {"CREATE TRIGGER U AFTER UPDATE OF C ON T BEGIN " +
          Log("'c ' || CAST(OldRow.C AS VARCHAR(5)) || '>' || CAST(NewRow.C AS VARCHAR(5))") +
          " END"},
         "UPDATE T SET C = 7",
         "no error",
         {"1"},
         {"c 1>7"}},
        {"a BEFORE UPDATE trigger sets the new row",
         {"CREATE TRIGGER S BEFORE UPDATE ON T BEGIN SET NewRow.D = NewRow.C * 10; END"},
         "UPDATE T SET C = 4",
         "no error",
         {"1"},
         {}},
        {"a DELETE trigger sees the old row",
         {"CREATE TRIGGER Del AFTER DELETE ON T BEGIN " +
          Log("'gone ' || CAST(OldRow.ID AS VARCHAR(5))") + " END"},
         "DELETE FROM T",
         "no error",
         {},
         {"gone 1"}},
        {"a raising body leaves nothing of the statement",
         {"CREATE TRIGGER A1 AFTER INSERT ON T BEGIN " + Log("'a1'") + " END",
          "CREATE TRIGGER A2 AFTER INSERT ON T BEGIN " + Log("'a2'") +
              " "
              "RAISE ERROR CODE 7003 MESSAGE 'refused'; END"},
         "INSERT INTO T SELECT ID + 10, C, D FROM T",
         "EVODError 7003 ",
         {"1"},
         {}},
        {"a trigger that inserts into its own table stops nested too deeply",
         {"CREATE TRIGGER Again AFTER INSERT ON T BEGIN EXECUTE IMMEDIATE 'INSERT INTO T "
          "VALUES (' || CAST(NewRow.ID + 1 AS VARCHAR(9)) || ', 1, 1)'; END"},
         "INSERT INTO T VALUES (2, 1, 1)",
         "EVODError 901 ",
         {"1"},
         {}},
    };
    Db();
    for (const FiringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The triggers of the previous case were dropped at the end of the loop, so the row
        // inserted here leaves no note.
        Db().Execute("DELETE FROM T");
        Db().Execute("DELETE FROM AuditLog");
        Db().Execute("INSERT INTO T VALUES (1, 1, 1)");
        for (const std::string& sql : c.setup)
            Db().Execute(sql);
        // Remembers the length of the log, so that only events added by the statement are counted
        // below.
        const size_t logged = enginetest::LogEvents(Local()).size();
        const std::string error = ErrorOf([&] { Db().Execute(c.statement); });
        // Only the start is compared, as the rest of the message may vary. The space after the
        // code keeps a longer number from matching.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
        if (error.rfind("EVODError 901 ", 0) == 0) {
            EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
        }
        // However the statement ended, the session must be back at its own user and at depth 0,
        // even after an error that passed through many nested bodies.
        EXPECT_EQ(Local().CurrentUser()->Name(), "Administrator");
        EXPECT_EQ(Local().GetEvaluator().ProceduralDepth, 0);
        EXPECT_EQ(IDs(), c.ids);
        EXPECT_EQ(Notes(), c.notes);
        if (std::string(c.error) != "no error") {
            // The body's failure is logged once under the trigger execution
            // code (the cursor adds its own record of the failed insert).
            const auto events = enginetest::LogEvents(Local());
            int32_t underTrigger = 0;
            // In the nesting case the error passes through many trigger levels and must still be
            // logged under this code only once.
            for (size_t i = logged; i < events.size(); ++i)
                underTrigger += events[i].Function == 153 ? 1 : 0;
            EXPECT_EQ(underTrigger, 1);
        }
        // The checks above do not stop the test when they fail, so the triggers are removed in
        // that case too and cannot disturb the next one.
        for (const std::string& name : TriggerNames("T"))
            Db().Execute("DROP TRIGGER " + name + " FROM T");
    }
    // The case table compares only IDs and notes, so the value set by the trigger is checked here:
    // C = 4 gives D = 40.
    Db().Execute("CREATE TRIGGER S BEFORE UPDATE ON T BEGIN SET NewRow.D = NewRow.C * 10; END");
    Db().Execute("UPDATE T SET C = 4");
    EXPECT_EQ(Values("SELECT D FROM T", "D"), (std::vector<std::string>{"40"}));
}

TEST_F(TriggerTest, DisabledTriggersStayDisabledUntilTheCatalogIsRead) {
    Db().Execute("CREATE TRIGGER A AFTER INSERT ON T BEGIN " + Log("'a'") + " END");
    Db().Execute("CREATE TRIGGER B AFTER INSERT ON T BEGIN " + Log("'b'") + " END");
    // Taken after both triggers exist, so any later difference would come from switching them on
    // or off.
    const auto before = enginetest::ReadBytes(CatalogFile());
    Db().Execute("DISABLE TRIGGERS ON T");
    Db().Execute("INSERT INTO T VALUES (1, 1, 1)");
    EXPECT_EQ(Notes(), std::vector<std::string>{});
    EXPECT_EQ(Values("SELECT Enabled FROM Information.Triggers", "Enabled"),
              (std::vector<std::string>{"False", "False"}));
    Db().Execute("ENABLE TRIGGER B ON T");
    Db().Execute("INSERT INTO T VALUES (2, 1, 1)");
    // Only B was switched back on; A must stay off.
    EXPECT_EQ(Notes(), std::vector<std::string>{"b"});
    Db().Execute("DISABLE TRIGGER B ON T");
    // Switching triggers off and on is not written to the catalog file.
    EXPECT_EQ(enginetest::ReadBytes(CatalogFile()), before);

    // A new session reads the catalog: every trigger is enabled again.
    dataSets.clear();
    databases.clear();
    // Has to come before the sessions are cleared, because closing the view goes through the first
    // session.
    CloseCatalogView();
    sessions.clear();
    Instance().SetActive(false);
    NewSession();
    db_ = &NewDatabase("DB", "Demo");
    Db().Execute("INSERT INTO T VALUES (3, 1, 1)");
    // Both triggers fire for the third row although both were off before the restart: one "b" is
    // from the second insert, "a" and the other "b" are new.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(enginetest::ReadBytes(CatalogFile()), before);
}

TEST_F(TriggerTest, RenamingAColumnRewritesTheBodiesThatReadIt) {
    // Reads C in the condition and in the body, so both places have to be rewritten.
    Db().Execute(
        "CREATE TRIGGER R BEFORE INSERT ON T WHEN NewRow.C > 0 BEGIN SET NewRow.D = NewRow.C * "
        "2; END");
    Db().Execute("CREATE TRIGGER K AFTER UPDATE OF C ON T BEGIN END");
    // The new name contains a space, so the rewritten texts must quote it.
    Db().Execute("ALTER TABLE T RENAME COLUMN C TO \"New C\"");
    const auto creates =
        Values("SELECT CreateSQL FROM Information.Triggers ORDER BY OrdinalPos", "CreateSQL");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0],
              "CREATE TRIGGER \"R\" BEFORE INSERT ON \"T\"\r\nWHEN NewRow.\"New C\" > 0\r\n"
              "BEGIN SET NewRow.D = NewRow.\"New C\" * 2; END");
    // UPDATE OF keeps the column by its ID.
    EXPECT_EQ(creates[1], "CREATE TRIGGER \"K\" AFTER UPDATE OF \"New C\" ON \"T\"\r\nBEGIN END");
    // Shows that the rewritten trigger also runs: 3 is above 0, so D becomes 3 * 2 = 6.
    Db().Execute("INSERT INTO T VALUES (1, 3, 0)");
    EXPECT_EQ(Values("SELECT D FROM T", "D"), (std::vector<std::string>{"6"}));
}

TEST_F(TriggerTest, RefusedDefinitionsLeaveTheCatalogFileAlone) {
    Db().Execute("CREATE TRIGGER A AFTER INSERT ON T BEGIN END");
    Db().Execute("CREATE FUNCTION F (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n; END");
    // G calls F in its body, and this is why DROP FUNCTION F must be refused below.
    Db().Execute("CREATE TRIGGER G AFTER INSERT ON T BEGIN " +
                 Log("CAST(F(NewRow.C) AS VARCHAR(9))") + " END");
    const auto before = enginetest::ReadBytes(CatalogFile());
    struct Case {
        const char* sql;
        const char* error;
    };
    // Code 401 stands for a missing table, column or trigger, 400 for a name already taken, 201
    // for the function that G still uses. Code 700 covers definitions that do not compile: OF on
    // an ERROR trigger, OldRow in an insert trigger, and an unknown function.
    const std::vector<Case> cases = {
        {"CREATE TRIGGER X AFTER INSERT ON Missing BEGIN END", "EVODError 401 "},
        {"CREATE TRIGGER X AFTER UPDATE OF Missing ON T BEGIN END", "EVODError 401 "},
        {"CREATE TRIGGER X ERROR UPDATE OF C ON T BEGIN END", "EVODError 700 "},
        {"CREATE TRIGGER A AFTER DELETE ON T BEGIN END", "EVODError 400 "},
        {"CREATE TRIGGER X BEFORE INSERT ON T BEGIN DECLARE v INTEGER; SET v = OldRow.C; END",
         "EVODError 700 "},
        {"CREATE TRIGGER X AFTER INSERT ON T BEGIN DECLARE v INTEGER; SET v = Nope(1); END",
         "EVODError 700 "},
        {"DROP FUNCTION F", "EVODError 201 "},
        {"ALTER TRIGGER Missing AFTER INSERT ON T BEGIN END", "EVODError 401 "},
        {"RENAME TRIGGER A ON T TO G", "EVODError 400 "},
        {"DROP TRIGGER Missing FROM T", "EVODError 401 "},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf([&] { Db().Execute(c.sql); });
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.sql << ": " << error;
        // Checked after each statement, so a failure points to the one that wrote the file.
        EXPECT_EQ(enginetest::ReadBytes(CatalogFile()), before) << c.sql;
    }
    const std::string error =
        ErrorOf([&] { Db().Execute("CREATE TRIGGER X ERROR UPDATE OF C ON T BEGIN END"); });
    // The message has to mention the clause that was refused.
    EXPECT_NE(error.find("OF"), std::string::npos) << error;
    // No X was added, and the refused rename left A under its old name.
    EXPECT_EQ(TriggerNames("T"), (std::vector<std::string>{"A", "G"}));
}

}  // namespace vodcomps_triggers_test
}  // namespace comptest
