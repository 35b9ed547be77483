// The creation script of a database's objects, COMPARE DATABASE and the
// difference it leaves, and who depends on what, through SQL on real
// files.

#include "tests/engine/session/engine_fixture.h"

namespace enginetest {
namespace {

using TRow = TSystemTableRow;

// Exercises the SchemaObjects, SchemaDifference and Dependencies tables by running SQL and reading
// the rows back as maps from column name to text. A test builds its databases with NewDatabase,
// runs COMPARE DATABASE where it needs a difference, and passes the rows through Rows and Column,
// so that a whole list of names or texts is compared at once and in order. The difference is read
// through the same database object that ran the comparison, so the statement has to come before
// the read. Messages of the session gather in one list for the whole test.
class SchemaTablesTest : public DemoFixture {
protected:
    void SetUp() override {
        // The callback goes in after the fixture's own set-up, so nothing that set-up reports
        // through the session is collected.
        DemoFixture::SetUp();
        session->OnStatusMessage = [this](const std::string& text) { messages.push_back(text); };
    }

    // Gives each database a folder of its own under the fixture's, for example <folder>/Copy/ for
    // "Copy", then opens it in the fixture's session. The name goes unquoted into the statement
    // and the path, so it must be a plain identifier. An empty script leaves the database without
    // objects.
    TVODLocalDatabaseManager& NewDatabase(const std::string& name, const std::string& script) {
        RunConfigSQL(*session,
                     "CREATE DATABASE " + name + " PATH '" + folder.Path() + "/" + name + "/'");
        TVODLocalDatabaseManager& database = OpenDatabase(*session, name);
        RunScript(database, script);
        return database;
    }

    static std::vector<TRow> Rows(TVODLocalDatabaseManager& database, const std::string& name) {
        return SystemTableRows(database, "Information", name);
    }

    // Answers one value per row in row order. A column that is null is absent from the row's map,
    // so it becomes "<null>" here instead of making at() throw, and the result can be indexed like
    // the rows.
    static std::vector<std::string> Column(const std::vector<TRow>& rows, const char* column) {
        std::vector<std::string> values;
        for (const TRow& row : rows)
            values.push_back(row.count(column) ? row.at(column) : "<null>");
        return values;
    }

    // Holds the texts of every statement run in the session, in order of arrival; a test that
    // wants those of one statement clears it first.
    std::vector<std::string> messages;
};

// Two tables with foreign keys to each other: the second key can only be
// added once both tables exist.
constexpr char kMutualReferences[] =
    "CREATE TABLE A (ID INTEGER NOT NULL, BID INTEGER, PRIMARY KEY (ID))\n"
    "CREATE TABLE B (ID INTEGER NOT NULL, AID INTEGER, PRIMARY KEY (ID), "
    "FOREIGN KEY (AID) REFERENCES A (ID))\n"
    "ALTER TABLE A ADD CONSTRAINT ToB FOREIGN KEY (BID) REFERENCES B (ID)";

// A table whose foreign key points at itself.
constexpr char kSelfReference[] =
    "CREATE TABLE Tree (ID INTEGER NOT NULL, ParentID INTEGER, PRIMARY KEY (ID), "
    "FOREIGN KEY (ParentID) REFERENCES Tree (ID))";

// The difference is what would turn Demo into Other: Companies is altered, Extra is created, and
// X1 and X2 are dropped. Sites is the same in both and gets no row. X2 has to go before X1 because
// its foreign key points there.
TEST_F(SchemaTablesTest, CompareListsAltersAndCreatesInTargetOrderThenDropsInReverse) {
    // Demo gains X1 and X2 (X2 references X1) that the other lacks; the
    // other has Companies with a wider Town, the same Sites and a new
    // table.
    RunScript(*demo,
              "CREATE TABLE X1 (ID INTEGER NOT NULL, PRIMARY KEY (ID))\n"
              "CREATE TABLE X2 (ID INTEGER NOT NULL, X1ID INTEGER, PRIMARY KEY (ID), "
              "FOREIGN KEY (X1ID) REFERENCES X1 (ID))");
    std::string other = kDemoTables;
    // The 16 is the length of "Town VARCHAR(30)". If the demo script stopped containing that text,
    // find would give npos and replace would throw, so the test cannot go on with two equal
    // tables.
    other.replace(other.find("Town VARCHAR(30)"), 16, "Town VARCHAR(50)");
    NewDatabase("Other", other +
                             "\nCREATE TABLE Extra (ID INTEGER NOT NULL, PRIMARY KEY (ID))"
                             "\nCREATE TRIGGER Bump BEFORE INSERT ON Extra BEGIN "
                             "SET NewRow.ID = NewRow.ID + 1; END");
    // The exact list of messages is compared below, so anything reported while the databases were
    // built has to go first.
    messages.clear();

    RunSQL(*demo, "COMPARE DATABASE Demo TO Other STATEMENT TERM CHAR ';'");
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Comparing the database Demo to the database Other...",
                            "The database Demo was compared successfully to the database Other"}));
    const std::vector<TRow> rows = Rows(*demo, "SchemaDifference");
    // An assertion that ends the test, since the rows are taken by index from here on.
    ASSERT_EQ(Column(rows, "Name"), (std::vector<std::string>{"Companies", "Extra", "X2", "X1"}));
    for (const TRow& row : rows) {
        EXPECT_EQ(row.at("ParentName"), "Default");
        EXPECT_EQ(row.at("ParentType"), "Schema");
        EXPECT_EQ(row.at("Type"), "Table");
    }
    const std::string alter = rows[0].at("AlterSQL");
    // rfind with position 0 can only match at the start of the text, so a result of 0 means
    // "begins with this" and anything else is npos.
    EXPECT_EQ(alter.rfind("ALTER TABLE \"Companies\"\r\nALTER COLUMN \"Town\" AS ", 0), 0u)
        << alter;
    EXPECT_NE(alter.find("VARCHAR(50)"), std::string::npos) << alter;
    // The terminator asked for in the statement ends the ALTER text.
    EXPECT_EQ(alter.back(), ';') << alter;
    const std::string create = rows[1].at("AlterSQL");
    EXPECT_EQ(create.rfind("CREATE TABLE \"Extra\"\r\n(", 0), 0u);
    // A created table brings its triggers (creates end their statements
    // with "!" whatever terminator was asked for).
    EXPECT_NE(create.find("!\r\n\r\nCREATE TRIGGER \"Bump\" BEFORE INSERT ON \"Extra\""),
              std::string::npos)
        << create;
    // The drop texts are compared whole: they carry no terminator, even though the statement asked
    // for one.
    EXPECT_EQ(rows[2].at("AlterSQL"), "DROP TABLE \"X2\"");
    EXPECT_EQ(rows[3].at("AlterSQL"), "DROP TABLE \"X1\"");

    // Comparing a database with itself replaces the difference with none.
    RunSQL(*demo, "COMPARE DATABASE Demo TO Demo");
    EXPECT_TRUE(Rows(*demo, "SchemaDifference").empty());
}

// Each case must throw EVODException with the given text in its message. A statement that runs is
// recorded as a failure without leaving the loop, so the remaining cases are still tried.
TEST_F(SchemaTablesTest, CompareRefusesAnEmptyTerminatorAndUnknownDatabases) {
    struct Case {
        const char* sql;
        // Zero means that only the message is checked, not the error code.
        int32_t code;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"COMPARE DATABASE Demo TO Demo STATEMENT TERM CHAR ''", 700,
              "the statement termination character cannot be empty"},
             {"COMPARE DATABASE Demo TO Nowhere", 0, "Nowhere"},
             {"COMPARE DATABASE Demo TO Configuration", 0, "Configuration"}}) {
        try {
            RunSQL(*demo, c.sql);
            ADD_FAILURE() << c.sql << " ran";
        } catch (const EVODException& e) {
            if (c.code) {
                EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
            }
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

// Replays the listed texts in a second database and lets COMPARE DATABASE judge the result. A
// foreign key stays in CreateSQL when its target is listed earlier; a key that is part of a cycle,
// or that points at its own table, moves to PostCreateSQL.
TEST_F(SchemaTablesTest, TheScriptRebuildsTheSchemaInAnEmptyDatabase) {
    // Tables without plain indexes: the creation text of a table carries
    // its columns and constraints.
    TVODLocalDatabaseManager& source = NewDatabase(
        "Source",
        "CREATE TABLE Companies (ID INTEGER NOT NULL, Name VARCHAR(40), PRIMARY KEY (ID))\n"
        "CREATE TABLE Sites (ID INTEGER NOT NULL, CompanyID INTEGER, PRIMARY KEY (ID), "
        "FOREIGN KEY (CompanyID) REFERENCES Companies (ID))\n" +
            std::string(kSelfReference) + "\n" + kMutualReferences);
    const std::vector<TRow> rows = Rows(source, "SchemaObjects");
    // The later checks rely on these positions: 1 is Sites, 2 is Tree, 3 is A and 4 is B.
    ASSERT_EQ(Column(rows, "Name"),
              (std::vector<std::string>{"Companies", "Sites", "Tree", "A", "B"}));
    for (const TRow& row : rows) {
        EXPECT_EQ(row.at("ParentName"), "Default");
        EXPECT_EQ(row.at("ParentType"), "Schema");
        EXPECT_EQ(row.at("Type"), "Table");
        EXPECT_EQ(row.at("DropSQL"), "DROP TABLE \"" + row.at("Name") + "\"");
    }
    // Sites references Companies, which is created before it, so its key needs no later statement.
    EXPECT_EQ(Column(rows, "PostCreateSQL")[1], "<null>");
    // Tree references itself, and A and B each other. B's key is split off too, although A stands
    // before B in the list.
    for (size_t i : {2u, 3u, 4u}) {
        const std::string name = rows[i].at("Name");
        EXPECT_EQ(
            rows[i].at("PostCreateSQL").rfind("ALTER TABLE \"" + name + "\"\r\nADD CONSTRAINT", 0),
            0u)
            << rows[i].at("PostCreateSQL");
        EXPECT_EQ(
            rows[i].at("PreDropSQL").rfind("ALTER TABLE \"" + name + "\"\r\nDROP CONSTRAINT", 0),
            0u);
        EXPECT_EQ(rows[i].at("CreateSQL").find("FOREIGN KEY"), std::string::npos);
    }
    EXPECT_NE(rows[1].at("CreateSQL").find("FOREIGN KEY"), std::string::npos);

    TVODLocalDatabaseManager& copy = NewDatabase("Copy", "");
    // Two passes are needed: the key of A names B, which does not exist until the first pass has
    // created every table.
    for (const TRow& row : rows)
        RunSQL(copy, row.at("CreateSQL"));
    // Rows without a later statement have no such entry, and at() would throw for them.
    for (const TRow& row : rows)
        if (row.count("PostCreateSQL"))
            RunSQL(copy, row.at("PostCreateSQL"));
    RunSQL(source, "COMPARE DATABASE Source TO Copy");
    EXPECT_TRUE(Rows(source, "SchemaDifference").empty());
    // The demo's Information tables never list themselves.
    EXPECT_EQ(Column(Rows(*demo, "SchemaObjects"), "Name"),
              (std::vector<std::string>{"Companies", "Sites"}));
}

// The ALTER statements make Early read Late and call Later, and make First call Later, so creation
// order no longer satisfies the dependencies. The listing has to move Late and Later ahead of
// both.
TEST_F(SchemaTablesTest, ViewsAndRoutinesFollowWhatTheyReadAndCompareByTheirTexts) {
    // Early and First are made before what they come to read and call.
    const std::string script =
        "CREATE TABLE Base (ID INTEGER NOT NULL, PRIMARY KEY (ID))\n"
        "CREATE VIEW Early AS SELECT ID FROM Base\n"
        "CREATE PROCEDURE First () BEGIN END\n"
        "CREATE TABLE Late (ID INTEGER NOT NULL, PRIMARY KEY (ID))\n"
        "CREATE FUNCTION Later () RETURNS INTEGER BEGIN RETURN 1; END\n"
        "ALTER VIEW Early AS SELECT ID, Later() AS L FROM Late\n"
        "ALTER PROCEDURE First () BEGIN DECLARE x INTEGER; SET x = Later(); END";
    TVODLocalDatabaseManager& source = NewDatabase("Source", script);
    const std::vector<TRow> rows = Rows(source, "SchemaObjects");
    ASSERT_EQ(Column(rows, "Name"),
              (std::vector<std::string>{"Base", "Late", "Later", "Early", "First"}));
    EXPECT_EQ(Column(rows, "Type"),
              (std::vector<std::string>{"Table", "Table", "Function", "View", "Procedure"}));

    // The script runs in its order in an empty database and compares equal.
    TVODLocalDatabaseManager& copy = NewDatabase("Copy", "");
    // One pass is enough here: there are no foreign keys, and each object comes after those it
    // uses.
    for (const TRow& row : rows)
        RunSQL(copy, row.at("CreateSQL"));
    RunSQL(source, "COMPARE DATABASE Source TO Copy");
    EXPECT_TRUE(Rows(source, "SchemaDifference").empty());

    // One change of each kind: the view and the function get new texts, First is missing from the
    // copy and Extra is new there. Base and Late stay equal and must not be listed.
    RunScript(copy,
              "ALTER VIEW Early AS SELECT ID, Later() AS L FROM Late WHERE ID > 1\n"
              "DROP PROCEDURE First\n"
              "CREATE PROCEDURE Extra () BEGIN END\n"
              "ALTER FUNCTION Later () RETURNS INTEGER BEGIN RETURN 2; END");
    RunSQL(source, "COMPARE DATABASE Source TO Copy STATEMENT TERM CHAR ';'");
    const std::vector<TRow> difference = Rows(source, "SchemaDifference");
    // Alterations come first, with Later ahead of the view that calls it, then the creation, then
    // the drop.
    ASSERT_EQ(Column(difference, "Name"),
              (std::vector<std::string>{"Later", "Early", "Extra", "First"}));
    // These texts are compared whole, and none ends with the requested ';'. The version line
    // appears on the created procedure but not on the altered objects.
    EXPECT_EQ(Column(difference, "AlterSQL"),
              (std::vector<std::string>{
                  "ALTER FUNCTION \"Later\" () RETURNS INTEGER BEGIN RETURN 2; END",
                  "ALTER VIEW \"Early\" AS\r\nSELECT ID, Later() AS L FROM Late WHERE ID > 1",
                  "CREATE PROCEDURE \"Extra\" () BEGIN END\r\nVERSION 1.00",
                  "DROP PROCEDURE \"First\""}));
}

// A reader still gets the rows of views and routines, with the same names in the same order as the
// administrator; only their texts are null.
TEST_F(SchemaTablesTest, ViewAndRoutineTextsAreShownToAdministratorsAndOwnersOnly) {
    const std::string script =
        "CREATE VIEW Busy AS SELECT ID FROM Companies WHERE Status = 1\n"
        "CREATE FUNCTION Twice (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END";
    RunScript(*demo, script);
    NewDatabase("Other", std::string(kDemoTables) + "\n" + script);
    // Both databases started from the same view and function. Changing them in Demo, and adding a
    // table there, gives the difference two altered objects and one to drop.
    RunScript(*demo,
              "ALTER VIEW Busy AS SELECT ID FROM Companies WHERE Status = 2\n"
              "ALTER FUNCTION Twice (IN n INTEGER) RETURNS INTEGER BEGIN RETURN n + n; END\n"
              "CREATE TABLE Extra (ID INTEGER)");
    AddReader(*session, "Demo", "Reader", "secret");
    TVODLocalDatabaseManager& seen = OpenDatabase(DiskSession("S2", "Reader", "secret"), "Demo");
    // The comparison runs once in each session, because each one's SchemaDifference is read
    // through its own database object below.
    RunSQL(seen, "COMPARE DATABASE Demo TO Other");
    RunSQL(*demo, "COMPARE DATABASE Demo TO Other");
    struct Case {
        const char* table;
        const char* text;
        std::vector<std::string> names;  // the rows the text belongs to
    };
    // Busy stays ahead of Twice, as created, since neither uses the other; in the test above the
    // function had to move ahead of the view.
    for (const Case& c : std::initializer_list<Case>{
             {"SchemaObjects", "CreateSQL", {"Companies", "Sites", "Busy", "Twice", "Extra"}},
             {"SchemaObjects", "DropSQL", {"Companies", "Sites", "Busy", "Twice", "Extra"}},
             {"SchemaDifference", "AlterSQL", {"Busy", "Twice", "Extra"}},
         }) {
        SCOPED_TRACE(std::string(c.table) + "." + c.text);
        const std::vector<TRow> admin = Rows(*demo, c.table);
        const std::vector<TRow> reader = Rows(seen, c.table);
        EXPECT_EQ(Column(admin, "Name"), c.names);
        ASSERT_EQ(Column(reader, "Name"), c.names);
        for (size_t i = 0; i < c.names.size(); ++i) {
            const std::string& name = c.names[i];
            // The same two names are hidden in all three text columns, the drop text included,
            // while the texts of tables must equal the administrator's.
            const bool hidden = name == "Twice" || name == "Busy";
            EXPECT_EQ(Column(reader, c.text)[i], hidden ? "<null>" : Column(admin, c.text)[i])
                << name;
            // Without this, a table's text that was null for both users would pass the comparison
            // above.
            EXPECT_NE(Column(admin, c.text)[i], "<null>") << name;
        }
    }
}

// The row is filed under the object that is depended on: Companies is the name, and the dependent
// is a constraint whose parent is Sites.
TEST_F(SchemaTablesTest, DependenciesNameTheForeignKeyUnderTheTableItReferences) {
    const std::vector<TRow> rows = Rows(*demo, "Dependencies");
    // Keeps the test from passing when no row matches and the check inside the loop never runs.
    bool found = false;
    for (const TRow& row : rows) {
        if (row.at("Name") == "Companies" && row.at("Type") == "Table" &&
            row.at("DependentType") == "Constraint") {
            EXPECT_EQ(row.at("DependentParentName"), "Sites");
            found = true;
        }
    }
    EXPECT_TRUE(found) << rows.size() << " rows";
}

}  // namespace
}  // namespace enginetest
