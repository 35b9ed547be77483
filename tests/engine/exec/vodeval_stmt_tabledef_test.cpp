// CREATE TABLE ... LIKE and ... AS through prepared statements on real
// files, and an altered table read through its indexes.

#include <filesystem>

#include "engine/catalog/vodconfig_columns.h"
#include "engine/catalog/vodconfig_indexes.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace vodeval_stmt_tabledef_test {

// Checks table definitions by what the catalog reports and by what statements then do. The tests
// create tables through SQL, compare the column summary that Columns builds, and run inserts,
// updates and queries to show that the definition works and isn't merely stored.
class TableDefinitionQueryTest : public QueryFixture {
protected:
    // Gives the declared columns in table order, separated by spaces, with a mark for each
    // property that a LIKE clause may leave out. An identity column n before a plain column t
    // reads "n+identity t", so one string comparison covers names, order and properties.
    static std::string Columns(TVODLocalDatabaseManager& database, const std::string& table) {
        std::string text;
        TVODColumns& columns = Table(database, table).Columns();
        // Counting starts at 1 because the item at 0 isn't a declared column: a table declared
        // with just a must read "a".
        for (int32_t i = 1; i < columns.Count(); ++i) {
            const TVODColumn& column = *columns.GetColumn(i);
            text += (i > 1 ? " " : "") + column.GetName();
            if (column.Identity())
                text += "+identity";
            if (column.HasDefault())
                text += "+default";
            if (column.IsGenerated())
                text += "+generated";
        }
        return text;
    }
};

// S has one column of each kind and three constraints, so a property that is copied unasked or
// lost shows up in one of the three copies. The last insert uses a new n, 2, and leaves out t, so
// its d of -1 is what the copied CHECK refuses.
TEST_F(TableDefinitionQueryTest, LikeCopiesColumnsAndWhatItIsAskedFor) {
    TVODLocalDatabaseManager& demo = DemoSession();
    RunSQL(demo,
           "CREATE TABLE S (n INTEGER GENERATED ALWAYS AS IDENTITY, d INTEGER DEFAULT 5, "
           "g INTEGER GENERATED ALWAYS AS (d + 1), t VARCHAR(20), PRIMARY KEY (n), "
           "UNIQUE (t), CHECK (d > 0))");
    RunSQL(demo, "CREATE INDEX ByD ON S (d)");
    struct Case {
        const char* sql;
        const char* columns;
        int32_t constraints;  // not internal
        int32_t indexes;      // not internal
        const char* insert;   // a row the copy takes
    };
    // The inserts depend on what was left out. C1 takes NULL for n because neither the identity
    // nor the primary key came along. C2 is given only t, so its identity, default and generated
    // column must supply the rest. C3 needs an explicit n since the identity wasn't requested. Its
    // three indexes are ByD and those of the primary key and the unique constraint.
    for (const Case& c : std::initializer_list<Case>{
             {"CREATE TABLE C1 (LIKE S)", "n d g t", 0, 0, "(n, d, t) VALUES (NULL, 3, 'x')"},
             {"CREATE TABLE C2 (LIKE S INCLUDING IDENTITY INCLUDING DEFAULTS INCLUDING "
              "GENERATED)",
              "n+identity d+default g+generated t", 0, 0, "(t) VALUES ('x')"},
             {"CREATE TABLE C3 (LIKE S INCLUDING CONSTRAINTS INCLUDING INDEXES)", "n d g t", 3, 3,
              "(n, d, t) VALUES (1, 3, 'x')"},
         }) {
        SCOPED_TRACE(c.sql);
        RunSQL(demo, c.sql);
        // "CREATE TABLE " is 13 characters long, so the two characters after it are the name, such
        // as C1. A case with a longer table name would need another length here.
        const std::string name = std::string(c.sql).substr(13, 2);
        EXPECT_EQ(Columns(demo, name), c.columns);
        TVODBaseTable& table = Table(demo, name);
        // Internal constraints and indexes are left out of the counts, so the expected numbers
        // cover just what S declares.
        int32_t constraints = 0, indexes = 0;
        for (int32_t i = 0; i < table.Constraints().Count(); ++i)
            constraints += table.Constraints().GetItem(i)->IsInternal() ? 0 : 1;
        for (int32_t i = 0; i < table.Indexes().Count(); ++i)
            indexes += table.Indexes().GetItem(i)->IsInternal() ? 0 : 1;
        EXPECT_EQ(constraints, c.constraints);
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(Run(demo, "INSERT INTO " + name + " " + c.insert), 1);
    }
    // The copied check holds.
    EXPECT_EQ(ErrorOf([&] { Run(demo, "INSERT INTO C3 (n, d) VALUES (2, -1)"); }).substr(0, 5),
              "1004 ");
}

// T's triggers write the IDs of the rows they fire for into Audit.
constexpr const char* kTriggeredTables =
    "CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, B INTEGER, PRIMARY KEY (ID))\n"
    "CREATE TABLE Audit (ID INTEGER)\n"
    "CREATE TRIGGER Added AFTER INSERT ON T BEGIN EXECUTE IMMEDIATE 'INSERT INTO Audit VALUES "
    "(' || CAST(NewRow.ID AS VARCHAR(9)) || ')'; END\n"
    "CREATE TRIGGER Changed AFTER UPDATE OF B ON T WHEN NewRow.B > 0 BEGIN EXECUTE IMMEDIATE "
    "'INSERT INTO Audit VALUES (' || CAST(NewRow.ID + 1000 AS VARCHAR(9)) || ')'; END";

TEST_F(TableDefinitionQueryTest, LikeIncludingTriggersGivesTheCopyTriggersOfItsOwn) {
    TVODLocalDatabaseManager& demo = DemoSession();
    RunScript(demo, kTriggeredTables);
    RunScript(demo,
              "CREATE TABLE U (E INTEGER)\n"
              "CREATE TRIGGER Added AFTER DELETE ON U BEGIN END\n"
              // X ahead of the copied columns moves B: the copy's UPDATE OF
              // list and WHEN condition must name its own B.
              "CREATE TABLE C (X INTEGER, LIKE T INCLUDING TRIGGERS)\n"
              "CREATE TABLE Both (LIKE T INCLUDING TRIGGERS, LIKE U INCLUDING TRIGGERS)\n"
              "CREATE TABLE Plain (LIKE Audit INCLUDING TRIGGERS)");
    // The stored text isn't the source text: the header is rebuilt with quoted names and the
    // copy's own table, and a line break goes before WHEN and BEGIN. The body is kept as written.
    const std::string added =
        "AFTER INSERT ON \"C\"\r\nBEGIN EXECUTE IMMEDIATE 'INSERT INTO Audit VALUES (' || "
        "CAST(NewRow.ID AS VARCHAR(9)) || ')'; END";
    const TRows triggersOfC = {
        {"Added", "CREATE TRIGGER \"Added\" " + added},
        {"Changed",
         "CREATE TRIGGER \"Changed\" AFTER UPDATE OF \"B\" ON \"C\"\r\nWHEN NewRow.B > 0\r\n"
         "BEGIN EXECUTE IMMEDIATE 'INSERT INTO Audit VALUES (' || CAST(NewRow.ID + 1000 AS "
         "VARCHAR(9)) || ')'; END"}};
    // The database is a parameter because the same query runs again in the session opened after
    // the restart. Ordering by OrdinalPos makes the position of each trigger part of the
    // comparison.
    auto triggers = [&](TVODLocalDatabaseManager& db, const std::string& table) {
        return Query(db, "SELECT Name, CreateSQL FROM Information.Triggers WHERE TableName = '" +
                             table + "' ORDER BY OrdinalPos");
    };
    EXPECT_EQ(triggers(demo, "C"), triggersOfC);
    // A second source's trigger of the same name takes a free one, in its
    // body's first line too.
    const TRows both = triggers(demo, "Both");
    // This must stop the test on a wrong count, because both[2] is read next. T's Added and
    // Changed come first, then U's renamed trigger.
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[2],
              (std::vector<std::string>{
                  "Added1", "CREATE TRIGGER \"Added1\" AFTER DELETE ON \"Both\"\r\nBEGIN END"}));
    EXPECT_TRUE(triggers(demo, "Plain").empty());
    EXPECT_EQ(triggers(demo, "T").size(), 2u);

    // The copies fire on C only, the originals on T only.
    Run(demo, "INSERT INTO C (ID, A, B) VALUES (7, 0, 0)");
    Run(demo, "INSERT INTO T (ID, A, B) VALUES (1, 0, 0)");
    // Of these three updates just the last one writes to Audit. The first doesn't touch B, the
    // second sets B to -1 and fails the WHEN condition, and the third passes it and writes 7 +
    // 1000 = 1007.
    Run(demo, "UPDATE C SET A = 5");
    Run(demo, "UPDATE C SET B = -1");
    Run(demo, "UPDATE C SET B = 2");
    EXPECT_EQ(Query(demo, "SELECT ID FROM Audit ORDER BY ID"), (TRows{{"1"}, {"7"}, {"1007"}}));

    // After a restart the copies read back whole and still fire.
    sessions.clear();
    // The work goes on through again, since demo belonged to the sessions just cleared. The
    // triggers now come from the files.
    TVODLocalDatabaseManager& again = DemoSession("S2", false);
    EXPECT_EQ(triggers(again, "C"), triggersOfC);
    Run(again, "INSERT INTO C (ID) VALUES (8)");
    EXPECT_EQ(Query(again, "SELECT ID FROM Audit ORDER BY ID"),
              (TRows{{"1"}, {"7"}, {"8"}, {"1007"}}));
}

// A failed copy must leave no trace in three places: the catalog file, the catalog held in memory
// and the table's own file. The same statement is then repeated with the function in place, which
// shows that the missing function was the cause.
TEST_F(TableDefinitionQueryTest, LikeIncludingTriggersThatCannotCompileChangesNothing) {
    TVODLocalDatabaseManager& demo = DemoSession();
    TVODLocalSessionManager& session = demo.Session();
    RunScript(demo, kTriggeredTables);
    RunScript(demo,
              "CREATE FUNCTION Twice (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END\n"
              "CREATE TRIGGER Calls BEFORE DELETE ON T WHEN Twice(OldRow.ID) > 0 BEGIN END");
    RunConfigSQL(session, "CREATE DATABASE Other PATH '" + folder.Path() + "/Other/'");
    TVODLocalDatabaseManager& other = OpenDatabase(session, "Other");
    RunSQL(other, "CREATE TABLE Kept (a INTEGER)");
    // Other has no function Twice for the copy of Calls to call.
    const std::string catalog = folder.Path() + "/Other/VODDatabase.VODCat";
    // Read after Kept is created, so the comparison covers just the failed statement.
    const std::vector<uint8_t> before = enginetest::ReadBytes(catalog);
    const std::string error =
        ErrorOf([&] { RunSQL(other, "CREATE TABLE Copy (LIKE Demo.T INCLUDING TRIGGERS)"); });
    EXPECT_NE(error.find("Twice"), std::string::npos) << error;
    EXPECT_EQ(enginetest::ReadBytes(catalog), before);
    EXPECT_EQ(other.Catalog().DefaultSchema().BaseTables().FindByName("Copy", false), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Other/Copy.VODTbl"));

    RunSQL(other, "CREATE FUNCTION Twice (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n + n; END");
    RunSQL(other, "CREATE TABLE Copy (LIKE Demo.T INCLUDING TRIGGERS)");
    // Added, Changed and Calls. Other has no Audit table, yet the first two compile, because their
    // INSERT is a string that is run when the trigger fires.
    EXPECT_EQ(Table(other, "Copy").Triggers().Count(), 3);
}

TEST_F(TableDefinitionQueryTest, LikeOfAnotherDatabaseClosesItAgain) {
    TVODLocalDatabaseManager& demo = DemoSession();
    TVODLocalSessionManager& session = demo.Session();
    RunConfigSQL(session, "CREATE DATABASE Other PATH '" + folder.Path() + "/Other/'");
    TVODDatabaseManager* other = session.OpenDatabase("Other", 1);
    RunSQL(*static_cast<TVODLocalDatabaseManager*>(other), "CREATE TABLE Remote (a INTEGER)");
    // Closed here so that the LIKE below has to open Other itself and is the one that must let go
    // of it.
    session.CloseDatabase(other);
    RunSQL(demo, "CREATE TABLE Local (LIKE Other.Remote)");
    EXPECT_EQ(Columns(demo, "Local"), "a");
    // The failing path has to close Other too, or the DROP DATABASE below would find it still in
    // use.
    EXPECT_EQ(ErrorOf([&] { RunSQL(demo, "CREATE TABLE Local2 (LIKE Other.Nope)"); }).substr(0, 4),
              "401 ");
    // Nobody holds Other: it can be dropped.
    RunConfigSQL(session, "DROP DATABASE Other");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Other/"));
}

TEST_F(TableDefinitionQueryTest, AsQueryDefinesColumnsAndFillsThemWithData) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 12);
    Run(demo, "CREATE TABLE Empty AS SELECT ID, Name FROM Companies WITH NO DATA");
    EXPECT_EQ(Columns(demo, "Empty"), "ID Name");
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Empty"), (TRows{{"0"}}));
    // Among 12 companies, Status 1 belongs to IDs 1, 5 and 9, so the filter must apply while the
    // table is filled.
    Run(demo, "CREATE TABLE Busy AS SELECT ID, Name FROM Companies WHERE Status = 1 WITH DATA");
    EXPECT_EQ(Query(demo, "SELECT ID FROM Busy ORDER BY ID"), (TRows{{"1"}, {"5"}, {"9"}}));
}

TEST_F(TableDefinitionQueryTest, AWidenedColumnReadsTheSameThroughItsIndex) {
    TVODLocalDatabaseManager& demo = DemoSession();
    AddCompanies(demo, 400);
    Run(demo, "UPDATE Companies SET Notes = 'a rare word' WHERE Status = 3 AND ID < 50");
    // Both answers are taken before the column changes and serve as the reference afterwards.
    const TRows byIndex =
        Query(demo, "SELECT ID FROM Companies WHERE Name >= 'Company 2' ORDER BY Name");
    const TRows rare =
        Query(demo, "SELECT ID FROM Companies WHERE Notes LIKE '%rare%' ORDER BY ID");
    // IDs 3, 7, 11 and so on up to 47 have Status 3 and lie below 50, which makes 12. The check
    // keeps the later comparison from passing on two empty results.
    ASSERT_EQ(rare.size(), 12u);
    RunSQL(demo, "ALTER TABLE Companies ALTER COLUMN Name AS VARCHAR(50) COLLATE ANSI_CI");
    // The names differ in their numbers and not in letter case, so the case-insensitive collation
    // must leave this order unchanged.
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies WHERE Name >= 'Company 2' ORDER BY Name"),
              byIndex);
    // The rebuilt text index finds what a scan of the texts finds.
    EXPECT_EQ(Query(demo, "SELECT ID FROM Companies WHERE Notes CONTAINS 'rare' ORDER BY ID"),
              rare);
    // The lower-case pattern matches through the new collation. Numbers up to 400 that begin with
    // 1 are 1, 10 to 19 and 100 to 199: 1 + 10 + 100 = 111.
    EXPECT_EQ(Query(demo, "SELECT COUNT(*) FROM Companies WHERE Name LIKE 'company 1%'"),
              (TRows{{"111"}}));
    // The new name has 40 characters, which fits the widened column of 50. The lookup that follows
    // spells it in lower case, so it needs both the full stored text and the new collation.
    Run(demo,
        "UPDATE Companies SET Name = 'A rather longer company name than before' "
        "WHERE ID = 7");
    EXPECT_EQ(Query(demo,
                    "SELECT ID FROM Companies WHERE Name = "
                    "'a rather longer company name than before'"),
              (TRows{{"7"}}));
}

}  // namespace vodeval_stmt_tabledef_test
}  // namespace querytest
