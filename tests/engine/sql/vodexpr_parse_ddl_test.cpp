/*
 * Checks what the parser builds from statements that create, alter, drop and rename database
 * objects, and which errors it reports. Trees are compared as printed shapes in which every clause
 * has a fixed position and an omitted clause prints as nil, so a clause stored in the wrong slot
 * fails the test. Routines, jobs and triggers also keep a text of their own on the statement
 * token; those tests parse that text a second time and compare the result with the first item of
 * the statement.
 */
#include <gtest/gtest.h>

#include "sqlstmt_fixture.h"

namespace sqltest {
namespace vodexpr_parse_ddl_test {

// Each entry brings its own leading space, so the result can be appended straight after the
// previous item: Nils(2) gives " nil nil". It stands for a run of omitted clauses.
std::string Nils(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += " nil";
    return s;
}

TEST_F(StatementTest, StartUpStatementSetsTheDatabasePath) {
    auto expr = Statement("ALTER DATABASE Demo PATH '/var/lib/demo'");
    const TVODExprToken* s = expr->Tree();
    // The first number after ST is 215 for ALTER, 220 for CREATE, 225 for DROP and 240 for RENAME;
    // the number after the slash is the kind of object, 1 for a database and 9 for a table. The
    // three nil items are the catalog encryption, description and attributes that were not given.
    EXPECT_EQ(StmtShape(s), "(ST215/1 K19:Demo '/var/lib/demo' nil nil nil)");
    EXPECT_EQ(s->Kind, etkStatement);
    EXPECT_EQ(s->Item(1)->DataType, kDataTypeChar);
    EXPECT_EQ(s->Item(1)->Text, "/var/lib/demo");
}

// Each table element is wrapped in an L1 list, the mark of an added element. The identity keeps
// its start and increment as two items, and NOT NULL appears as a list of two nil items, the
// places for an error code and a message. The twelve nil items at the end are the table options
// left out after the description.
TEST_F(StatementTest, CreateTableExample) {
    EXPECT_EQ(
        StatementShape("CREATE TABLE Customers ( ID INTEGER GENERATED ALWAYS AS IDENTITY ( START "
                       "WITH 1, INCREMENT BY 1 ), Name VARCHAR(40) NOT NULL, CONSTRAINT PK PRIMARY "
                       "KEY ( ID ) ) DESCRIPTION 'Customer list'"),
        "(ST220/9 TN:Customers nil nil (L0 "
        "(L1 (K12:ID (TYPE 6/0) nil (L166 Integer:1 Integer:1) nil nil nil)) "
        "(L1 (K12:Name (TYPE 1/0 Integer:40 nil) nil nil (L0 nil nil) nil nil)) "
        "(L1 (K15:PK#174 (L0 K12:ID) nil nil nil nil nil nil))) 'Customer list'" +
            Nils(12) + ")");
}

// One case per form of statement, to pin down which position each clause takes. Yes-or-no clauses
// have three states: ENCRYPTED gives TRUE, UNENCRYPTED gives FALSE and leaving the clause out
// gives nil, so an ALTER can tell "turn off" from "not mentioned".
TEST_F(StatementTest, DefinitionShapes) {
    struct Case {
        const char* text;
        // A std::string rather than a plain pointer, because many of the shapes are joined
        // together with Nils when the table is built.
        std::string shape;
    };
    // A table statement has 17 items: name, source query, update source, elements, description,
    // then version and the other options, ending with attributes. The order is fixed and not that
    // of the text: MAX INDEX BUFFER SIZE 10 MAX ROW BUFFER SIZE 20 prints as Integer:20
    // Integer:10. The element list is present even when empty, as in CREATE TABLE AS. WITH DATA
    // adds an L0 beside the query where WITH NO DATA leaves nil, and KEEP CONTENTS is likewise
    // marked by a bare L0.
    const Case cases[] = {
        {"CREATE DATABASE d IN MEMORY ENCRYPTED CATALOG DESCRIPTION 'x' ATTRIBUTES 'a'",
         "(ST220/1 K19:d nil Boolean:TRUE 'x' 'a')"},
        {"ALTER DATABASE \"My Db\" PATH 'p' UNENCRYPTED CATALOG",
         "(ST215/1 K19:My Db 'p' Boolean:FALSE nil nil)"},
        {"CREATE USER u PASSWORD 'p'", "(ST220/13 K56:u 'p' nil nil)"},
        {"ALTER ROLE r DESCRIPTION 'd'", "(ST215/8 K40:r 'd' nil)"},
        {"CREATE MODULE m PATH 'lib.so' DESCRIPTION 'd'", "(ST220/16 K33:m 'lib.so' 'd')"},
        {"CREATE TEXT FILTER f TYPE 'html' MODULE m", "(ST220/10 K52:f 'html' K33:m nil)"},
        {"ALTER TEXT FILTER f DESCRIPTION 'd'", "(ST215/10 K52:f nil nil 'd')"},
        {"CREATE WORD GENERATOR w MODULE m", "(ST220/15 K60:w K33:m nil)"},
        {"ALTER MIGRATOR g", "(ST215/6 K32:g nil nil)"},
        {"CREATE STORE s AS LOCAL PATH 'p' ATTRIBUTES 'a'",
         "(ST220/5 K49:s 'p'" + Nils(12) + " nil 'a')"},
        {"CREATE STORE s AS REMOTE HOST 'h' PORT 12010 USER u PASSWORD 'pw' STORE r ENCRYPTED "
         "WITH PASSWORD 'k' TIMEOUT 5",
         "(ST220/5 K49:s nil nil 'h' Integer:12010 nil K56:u 'pw' K49:r nil 'k' nil Integer:5 nil "
         "nil nil)"},
        {"CREATE TEMPORARY TABLE t (a INTEGER)",
         "(ST220/9 TN:t/1 nil nil (L0 (L1 (K12:a (TYPE 6/0) nil nil nil nil nil)))" + Nils(13) +
             ")"},
        {"CREATE TABLE t AS SELECT a FROM u WITH NO DATA",
         "(ST220/9 TN:t (L0 Q nil) nil L0" + Nils(13) + ")"},
        {"CREATE TABLE t AS (SELECT a FROM u) WITH DATA",
         "(ST220/9 TN:t (L0 Q L0) nil L0" + Nils(13) + ")"},
        {"CREATE TABLE t FROM UPDATES up IN STORE s",
         "(ST220/9 TN:t nil (L0 K55:up K49:s) L0" + Nils(13) + ")"},
        {"ALTER TABLE t DESCRIPTION 'x'", "(ST215/9 TN:t nil nil L0 'x'" + Nils(12) + ")"},
        {"ALTER TABLE t VERSION 2 READWRITE UNENCRYPTED INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 512 "
         "PUBLISH BLOCK SIZE 1 PUBLISH COMPRESSION 2 MAX INDEX BUFFER SIZE 10 MAX ROW BUFFER "
         "SIZE 20 ATTRIBUTES 'a'",
         "(ST215/9 TN:t nil nil L0 nil Integer:2 Boolean:FALSE Boolean:FALSE Integer:8192 "
         "Integer:512 Integer:1 Integer:2 Integer:20 Integer:10 nil nil 'a')"},
        {"CREATE TABLE t (a INTEGER) READONLY ENCRYPTED PUBLISH COMPRESSION 3 MAX PUBLISH BUFFER "
         "SIZE 4",
         "(ST220/9 TN:t nil nil (L0 (L1 (K12:a (TYPE 6/0) nil nil nil nil nil))) nil nil "
         "Boolean:TRUE Boolean:TRUE nil nil nil Integer:3 nil nil nil Integer:4 nil)"},
        {"CREATE VIEW v AS SELECT a FROM t WITH CHECK OPTION VERSION 2",
         "(ST220/14 K59:v Q Boolean:TRUE nil Integer:2 nil)"},
        {"CREATE INDEX i ON t (a DESC, b COLLATE ANSI_CI)",
         "(ST220/3 K28:i TN:t (L0 (K12:a nil nil L128) (K12:b nil (L124 ANSI_CI) nil)) nil)"},
        {"CREATE TEXT INDEX i ON t (notes) INDEXED WORD LENGTH 30 FILTER TYPE COLUMN kind WORD "
         "GENERATOR w",
         "(ST220/11 K28:i TN:t (L0 (K12:notes nil nil)) nil Integer:30 K12:kind K60:w)"},
        {"DROP DATABASE d KEEP CONTENTS", "(ST225/1 K19:d L0)"},
        {"DROP STORE s", "(ST225/5 K49:s nil)"},
        {"DROP INDEX i FROM t", "(ST225/3 K28:i TN:t)"},
        {"DROP TRIGGER tr FROM t", "(ST225/12 K53:tr nil TN:t)"},
        {"DROP TEXT FILTER f", "(ST225/10 K52:f)"},
        {"DROP WORD GENERATOR w", "(ST225/15 K60:w)"},
        {"RENAME TABLE a TO b", "(ST240/9 TN:a TN:b)"},
        {"RENAME INDEX i ON t TO j", "(ST240/3 K28:i TN:t K28:j)"},
        {"RENAME TRIGGER x ON t TO y", "(ST240/12 K53:x nil TN:t K53:y)"},
        {"RENAME USER \"select\" TO u2", "(ST240/13 K56:select K56:u2)"},
        {"RENAME FILE \"a.txt\" IN STORE s TO \"b.txt\"", "(ST241 K25:a.txt K49:s K25:b.txt)"},
    };
    // The statement text is added to the failure message, since the shape alone would not show
    // which case went wrong.
    for (const Case& c : cases)
        EXPECT_EQ(StatementShape(c.text), c.shape) << c.text;
}

// A column has six items in this order: type, compression, value clause, NOT NULL, other
// constraints, description. The long statement puts each clause on some column, so a misplaced one
// shows up in the shape of that column.
TEST_F(StatementTest, ColumnDefinitionClauses) {
    auto expr = Statement(
        "CREATE TABLE t (a INTEGER GENERATED BY DEFAULT AS IDENTITY, b INTEGER GENERATED ALWAYS "
        "AS IDENTITY (START WITH 10), c INTEGER GENERATED ALWAYS AS a + 1 NOT NULL, d INTEGER "
        "COMPUTED ALWAYS AS a * 2, e BYTE(2) DEFAULT X'0AFF', f INTEGER REFERENCES u (x) ON "
        "UPDATE NO ACTION UNIQUE CHECK f > 0 ERROR CODE 5 MESSAGE 'm' DESCRIPTION 'col', g "
        "INTEGER COMPRESSION 6 NOT NULL ERROR CODE 1 MESSAGE 'n', LIKE Default.base INCLUDING "
        "DEFAULTS EXCLUDING IDENTITY EXCLUDING IDENTITY INCLUDING TRIGGERS, UNIQUE (a, b) "
        "DESCRIPTION 'u')");
    const TVODExprToken* elements = expr->Tree()->Item(3);
    // Stops the test here if the count is wrong, since the lines below index the list up to
    // element 8. The nine are seven columns, the LIKE entry and the UNIQUE constraint.
    ASSERT_EQ(elements->ItemCount(), 9);
    // Item(0) steps through the wrapper around each element to the column, table or constraint
    // token itself.
    auto column = [&](int i) { return StmtShape(elements->Item(i)->Item(0)); };
    // BY DEFAULT AS IDENTITY gives 157 and ALWAYS AS IDENTITY 166. Without parentheses the list
    // holds two nil items, while START WITH alone, in the next column, gives a list of just one.
    EXPECT_EQ(column(0), "(K12:a (TYPE 6/0) nil (L157 nil nil) nil nil nil)");
    EXPECT_EQ(column(1), "(K12:b (TYPE 6/0) nil (L166 Integer:10) nil nil nil)");
    // GENERATED ALWAYS AS an expression gives 165, COMPUTED ALWAYS AS gives 155 in the next
    // column, and DEFAULT gives 156 in the one after. All three share the value position, so the
    // code is what tells them apart.
    EXPECT_EQ(column(2), "(K12:c (TYPE 6/0) nil (L165 (+ a Integer:1)) (L0 nil nil) nil nil)");
    EXPECT_EQ(column(3), "(K12:d (TYPE 6/0) nil (L155 (* a Integer:2)) nil nil nil)");
    EXPECT_EQ(column(4), "(K12:e (TYPE 2/130 Integer:2) nil (L156 VarByte:0AFF) nil nil nil)");
    // The error code and message belong to the constraint just before them, here the CHECK, while
    // the description goes to the column. ON UPDATE NO ACTION leaves nil, as if it had not been
    // written. A constraint inside a column has six items; one that stands alone in the table has
    // a seventh for its own description.
    EXPECT_EQ(column(5),
              "(K12:f (TYPE 6/0) nil nil nil (L0 (K15#164 nil TN:u (L0 K12:x) nil nil nil) "
              "(K15#181 nil nil nil nil nil nil) (K15#154 (> f Integer:0) nil nil nil nil (L0 "
              "Integer:5 'm'))) 'col')");
    EXPECT_EQ(column(6), "(K12:g (TYPE 6/0) (L0 Integer:6) nil (L0 Integer:1 'n') nil nil)");
    // The six options have fixed places, and INCLUDING puts an L0 in its place, here for defaults
    // and triggers. EXCLUDING leaves nil, so writing it twice does no harm, whereas a second
    // INCLUDING DEFAULTS is an error, as DefinitionErrors shows.
    EXPECT_EQ(column(7), "(TN:Default.base nil L0 nil nil nil L0)");
    EXPECT_EQ(column(8), "(K15#181 (L0 K12:a K12:b) nil nil nil nil nil 'u')");

    // Value clauses and checks keep their source text; a hexadecimal
    // default keeps its X.
    EXPECT_EQ(elements->Item(2)->Item(0)->Item(2)->Text, "a + 1 ");
    // The text runs up to the start of the next token. The space before NOT therefore stays in "a
    // + 1 ", while here the comma follows directly and nothing trails.
    EXPECT_EQ(elements->Item(3)->Item(0)->Item(2)->Text, "a * 2");
    EXPECT_EQ(elements->Item(4)->Item(0)->Item(2)->Text, "X'0AFF'");
    EXPECT_EQ(elements->Item(5)->Item(0)->Item(4)->Item(2)->Text, "f > 0 ");
}

// The list wrapper tells what is done to each element: L1 adds, L215 alters, L240 renames and L225
// drops. An added or altered column has eight items, the six of a definition plus its new position
// and its restart value. An alteration that touches one property carries a code for it, such as
// 179 for SET and 171 for MOVE TO, with the value in the usual place; c7, redefined in full with
// AS, has no code. READONLY after the last DROP is read as an option of the table.
TEST_F(StatementTest, TableAlterations) {
    EXPECT_EQ(
        StatementShape("ALTER TABLE t ADD COLUMN c VARCHAR(10) DEFAULT 'x' AT 2, ALTER c2 SET 5, "
                       "ALTER c3 DROP DEFAULT, ALTER COLUMN c4 MOVE TO 1, ALTER c5 DESCRIPTION "
                       "'d', ALTER c6 RESTART WITH 100, ALTER c7 AS BIGINT NOT NULL, RENAME c8 TO "
                       "c9, DROP COLUMN c10 READONLY"),
        "(ST215/9 TN:t nil nil (L0 "
        "(L1 (K12:c (TYPE 1/0 Integer:10 nil) nil (L156 'x') nil nil nil Integer:2 nil)) "
        "(L215 (K12:c2#179 nil nil (L156 Integer:5) nil nil nil nil nil)) "
        "(L215 (K12:c3#158" +
            Nils(8) +
            ")) "
            "(L215 (K12:c4#171" +
            Nils(6) +
            " Integer:1 nil)) "
            "(L215 (K12:c5#178" +
            Nils(5) +
            " 'd' nil nil)) "
            "(L215 (K12:c6#175" +
            Nils(7) +
            " Integer:100)) "
            "(L215 (K12:c7 (TYPE 7/0) nil nil (L0 nil nil) nil nil nil nil)) "
            "(L240 (K12:c8 K12:c9)) (L225 K12:c10)) nil nil Boolean:TRUE" +
            Nils(10) + ")");
    // Constraints follow the same pattern. ALTER with AS gives a complete new definition in the
    // usual seven items, while ALTER with only a description gives code 178 and fills the last
    // item alone. A CHECK added without a name prints as K15 with just its code.
    EXPECT_EQ(
        StatementShape("ALTER TABLE t ADD CONSTRAINT fk FOREIGN KEY (a) REFERENCES u (b) ON DELETE "
                       "CASCADE ERROR CODE 1 MESSAGE 'm', ADD CHECK a > 0, ALTER CONSTRAINT pk AS "
                       "PRIMARY KEY (a) DESCRIPTION 'p', ALTER CONSTRAINT c DESCRIPTION 'd', "
                       "RENAME CONSTRAINT x TO y, DROP CONSTRAINT z"),
        "(ST215/9 TN:t nil nil (L0 "
        "(L1 (K15:fk#164 (L0 K12:a) TN:u (L0 K12:b) nil L153 (L0 Integer:1 'm') nil)) "
        "(L1 (K15#154 (> a Integer:0) nil nil nil nil nil nil)) "
        "(L215 (K15:pk#174 (L0 K12:a) nil nil nil nil nil 'p')) "
        "(L215 (K15:c#178" +
            Nils(6) +
            " 'd')) "
            "(L240 (K15:x K15:y)) (L225 K15:z))" +
            Nils(13) + ")");
}

TEST_F(StatementTest, ReferentialActions) {
    auto actions = [this](const std::string& clause) {
        auto expr = Statement("CREATE TABLE t (a INTEGER REFERENCES u (b) " + clause + ")");
        // Walks from the table's elements to the first one, through its wrapper to the column,
        // then to the column's constraint list and the first constraint in it. The token belongs
        // to the tree of expr, so both shapes must be built before expr goes out of scope.
        const TVODExprToken* fk = expr->Tree()->Item(3)->Item(0)->Item(0)->Item(4)->Item(0);
        return StmtShape(fk->Item(3)) + " " + StmtShape(fk->Item(4));
    };
    // The update action is item 3 and the delete action item 4, whichever are written. NO ACTION
    // gives the same nil as an absent clause.
    EXPECT_EQ(actions("ON DELETE CASCADE"), "nil L153");
    EXPECT_EQ(actions("ON UPDATE NO ACTION"), "nil nil");
    EXPECT_EQ(actions("ON UPDATE SET NULL ON DELETE SET DEFAULT"), "L180 L179");
    EXPECT_EQ(actions("ON UPDATE RESTRICT"), "L176 nil");
}

TEST_F(StatementTest, RoutineDefinitionsKeepTheirText) {
    auto function = Statement(
        "CREATE FUNCTION f (IN a INTEGER, INOUT b VARCHAR(10) DESCRIPTION 'b') RETURNS INTEGER\r\n"
        "BEGIN RETURN a + 1; END DESCRIPTION 'd' VERSION 1.5");
    // DESCRIPTION 'b' stays with the second parameter, while 'd' after END belongs to the
    // statement. The return type becomes an extra parameter named Result in a list of its own,
    // with code 177 where IN has 169 and INOUT 170.
    EXPECT_EQ(StmtShape(function->Tree()),
              "(ST220/2 (K27:f (L0 (K34:a#169 (TYPE 6/0) nil) (K34:b#170 (TYPE 1/0 Integer:10 "
              "nil) 'b')) nil (L0 (K34:Result#177 (TYPE 6/0))) nil nil (BLOCK172 LIST LIST (P204 "
              "(+ a Integer:1)) nil)) 'd' Float:1.5 nil)");
    // The kept text starts at the object kind, without CREATE, and has the name in quotes. It ends
    // where the statement's own DESCRIPTION begins, which leaves the space after END; line breaks
    // from the source are preserved.
    EXPECT_EQ(function->Tree()->Text,
              "FUNCTION \"f\" (IN a INTEGER, INOUT b VARCHAR(10) DESCRIPTION 'b') RETURNS "
              "INTEGER\r\nBEGIN RETURN a + 1; END ");
    // The stored form must parse with the routine parser alone and give the same tree as item 0.
    // If the text lost a piece of the routine, or picked up the clauses that follow it, this would
    // fail.
    auto stored =
        CompileWith([](TVODExprParser& p) { return p.ParseFunctionDefinition(kStoredFunction); },
                    function->Tree()->Text);
    EXPECT_TRUE(ExprTokenTreesEqual(stored->Tree(), function->Tree()->Item(0)));

    // The name contains a space, so the quotes in the kept text are needed for it to be read back
    // as one name. A parameter with no mode gets code 169, the same as IN, and an external module
    // takes the place of the body.
    auto procedure =
        Statement("CREATE PROCEDURE \"my proc\" (a INTEGER) EXTERNAL NAME mod DESCRIPTION 'd'");
    EXPECT_EQ(StmtShape(procedure->Tree()),
              "(ST220/7 (K37:my proc (L0 (K34:a#169 (TYPE 6/0) nil)) nil nil nil K33:mod nil) 'd' "
              "nil nil)");
    EXPECT_EQ(procedure->Tree()->Text, "PROCEDURE \"my proc\" (a INTEGER) EXTERNAL NAME mod ");

    // A procedure may declare result cursors; a function may not.
    EXPECT_EQ(StatementError("CREATE FUNCTION f() RETURNS INTEGER BEGIN DECLARE c CURSOR WITH "
                             "RETURN FOR s; RETURN 1; END"),
              Error700("Invalid expression RETURN found, result cursor declarations not allowed", 1,
                       65, "statement"));
    EXPECT_EQ(StatementError("CREATE PROCEDURE p() BEGIN DECLARE c CURSOR WITH RETURN FOR s; END"),
              "no error");
}

TEST_F(StatementTest, JobTextReparsesToTheSameRoutine) {
    // The schedule is written between the name and the body, so the kept text cannot simply be a
    // slice of the source: it is put together from a heading, a line break and the body.
    auto job = Statement(
        "CREATE JOB j RUN AS admin FROM DATE '2024-01-01' TO DATE '2024-12-31' MONTHLY ON LAST "
        "Fri OF Jan, Dec BETWEEN TIME '08:00' AND TIME '17:00' CATEGORY 'c'\r\n"
        "BEGIN USE Demo; END DESCRIPTION 'd'");
    const TVODExprToken* s = job->Tree();
    // LAST Fri is stored as the pair 5 and 5, the first being the week of the month and the second
    // the weekday, counted from Monday as 1. Months fill a list of twelve places, so Jan and Dec
    // leave ten nil items between them.
    EXPECT_EQ(StmtShape(s),
              "(ST220/4 (K29:j L0 nil nil nil nil (BLOCK172 LIST (LIST (P213 K19:Demo)) nil nil)) "
              "K56:admin Date:2024-01-01 Date:2024-12-31 L0/3 nil nil nil (Integer:5 Integer:5) "
              "(L0 Unknown:Jan" +
                  Nils(10) + " Unknown:Dec) Time:08:00 Time:17:00 'c' 'd' nil nil)");
    EXPECT_EQ(s->Text, "JOB \"j\"\r\nBEGIN USE Demo; END ");
    auto stored =
        CompileWith([](TVODExprParser& p) { return p.ParseJobDefinition(kJob); }, s->Text);
    // Only item 0, the routine, can be compared; the user, dates, schedule and category are kept
    // as further items of the statement and are not in the text.
    EXPECT_TRUE(ExprTokenTreesEqual(stored->Tree(), s->Item(0)));
}

TEST_F(StatementTest, JobSchedules) {
    auto schedule = [this](const std::string& text) {
        // The dates and times are plain numbers to keep the text short; the parser accepts them,
        // so their types are not checked at this stage.
        auto expr =
            Statement("ALTER JOB j RUN AS u FROM 1 TO 2 " + text + " BETWEEN 3 AND 4 BEGIN END");
        std::string s;
        // Items 4 to 9 hold the kind of schedule, the interval count, the weekdays, the day of the
        // month, the week and weekday pair, and the months. Of these, each schedule fills only
        // what its form needs.
        for (int i = 4; i <= 9; ++i)
            s += (i > 4 ? " " : "") + StmtShape(expr->Tree()->Item(i));
        return s;
    };
    EXPECT_EQ(schedule("ONCE"), "L0 nil nil nil nil nil");
    EXPECT_EQ(schedule("HOURLY"), "L0/6 nil nil nil nil nil");
    // Weekdays go into seven places starting with Monday, in any letter case and whatever the
    // order written: "Sun, mon" fills the first and the last.
    EXPECT_EQ(schedule("DAILY ON Sun, mon"),
              "L0/1 nil (L0 Unknown:Mon" + Nils(5) + " Unknown:Sun) nil nil nil");
    EXPECT_EQ(schedule("WEEKLY ON Wed"),
              "L0/2 nil (L0 nil nil Unknown:Wed" + Nils(4) + ") nil nil nil");
    EXPECT_EQ(schedule("MONTHLY ON DAY 15 OF Feb"),
              "L0/3 nil nil Integer:15 nil (L0 nil Unknown:Feb" + Nils(10) + ")");
    // With no FIRST or LAST before the day, the week half of the pair is an integer with no text,
    // and Tue gives 2.
    EXPECT_EQ(schedule("MONTHLY ON Tue OF Mar"),
              "L0/3 nil nil nil (Integer: Integer:2) (L0 nil nil Unknown:Mar" + Nils(9) + ")");
    // HOURLY and EVERY n HOURS are separate kinds, 6 and 7, and so are DAILY and EVERY n DAYS, 1
    // and 4. Only the EVERY forms fill the count.
    EXPECT_EQ(schedule("EVERY 5 MINUTES"), "L0/8 Integer:5 nil nil nil nil");
    EXPECT_EQ(schedule("EVERY 2 HOURS ON Sat"),
              "L0/7 Integer:2 (L0" + Nils(5) + " Unknown:Sat nil) nil nil nil");
    EXPECT_EQ(schedule("EVERY 3 DAYS"), "L0/4 Integer:3 nil nil nil nil");
    EXPECT_EQ(schedule("EVERY 1 WEEKS ON Thu"),
              "L0/5 Integer:1 (L0 nil nil nil Unknown:Thu nil nil nil) nil nil nil");
}

TEST_F(StatementTest, TriggerDefinitions) {
    auto trigger = Statement(
        "CREATE TRIGGER tr BEFORE UPDATE OF a, b ON t AT 1 WHEN OLDROW.a <> NEWROW.a\n"
        "BEGIN SET x = 1; END DESCRIPTION 'd'");
    const TVODExprToken* s = trigger->Tree();
    // Item 0 is the routine with its action code 152; the columns after OF, the table, the
    // position, the WHEN condition and the description follow it as items of the statement.
    EXPECT_EQ(StmtShape(s),
              "(ST220/12 (K53:tr#152 L0 (L0 K43 K43/1) nil nil nil (BLOCK172 LIST (LIST (P206 "
              "(L0 L=x R=Integer:1))) nil nil)) (L0 K12:a K12:b) TN:t Integer:1 (L0 (<> OLDROW.a "
              "NEWROW.a)) 'd')");
    // As with column checks, the text reaches up to the next token, so it takes in the line feed
    // before BEGIN.
    EXPECT_EQ(s->Item(4)->Text, "OLDROW.a <> NEWROW.a\n");
    // The heading is generated with a carriage return and line feed even though the source had
    // only a line feed before BEGIN.
    EXPECT_EQ(s->Text, "TRIGGER \"tr\"\r\nBEGIN SET x = 1; END ");
    // The stored text holds the routine; the action stays with the trigger.
    auto stored =
        CompileWith([](TVODExprParser& p) { return p.ParseTriggerDefinition(kTrigger); }, s->Text);
    // Ends the test if the count is off, because the loop indexes both lists up to item 5.
    ASSERT_EQ(stored->Tree()->ItemCount(), 6);
    // The items are compared one by one rather than the two roots, since the stored text names no
    // action while item 0 carries code 152.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(ExprTokenTreesEqual(stored->Tree()->Item(i), s->Item(0)->Item(i))) << i;

    struct Case {
        const char* action;
        uint8_t code;
    };
    // Every pairing of the three timings with the five events has its own code, and LOAD UPDATE is
    // one event written as two words.
    const Case actions[] = {
        {"AFTER ALL", 143},         {"AFTER DELETE", 144},      {"AFTER INSERT", 145},
        {"AFTER LOAD UPDATE", 146}, {"AFTER UPDATE", 147},      {"BEFORE ALL", 148},
        {"BEFORE DELETE", 149},     {"BEFORE INSERT", 150},     {"BEFORE LOAD UPDATE", 151},
        {"BEFORE UPDATE", 152},     {"ERROR ALL", 159},         {"ERROR DELETE", 160},
        {"ERROR INSERT", 161},      {"ERROR LOAD UPDATE", 162}, {"ERROR UPDATE", 163}};
    for (const Case& c : actions) {
        auto expr = Statement(std::string("CREATE TRIGGER x ") + c.action + " ON t BEGIN END");
        EXPECT_EQ(expr->Tree()->Item(0)->Code, c.code) << c.action;
    }

    // Error triggers may use the error functions and RETRY; others may not.
    EXPECT_EQ(StatementError("CREATE TRIGGER e ERROR INSERT ON t WHEN ERRORCODE() = 1 BEGIN "
                             "RETRY; END"),
              "no error");
    // Column 42 is where RETRY starts: the error is raised at the statement that needs an error
    // trigger, not at AFTER.
    EXPECT_EQ(StatementError("CREATE TRIGGER e AFTER INSERT ON t BEGIN RETRY; END"),
              Error700("Invalid expression RETRY found, exception handling statements and "
                       "functions not allowed",
                       1, 42, "statement"));
}

TEST_F(StatementTest, DefinitionErrors) {
    // The order matters, since these lists are compared letter for letter with the message.
    // TEMPORARY and TEXT INDEX are offered for CREATE only, and RENAME uses the second list with
    // FILE added at the end.
    const std::string createKinds =
        "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, "
        "INDEX, TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";
    const std::string alterKinds =
        "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, "
        "TRIGGER, FUNCTION, PROCEDURE, STORE";
    struct Case {
        std::string text;
        // Just the inner part of the message; the loop wraps it with the position and the word
        // "statement".
        std::string inner;
        int column;
    };
    // Columns count from 1 and point at the start of the unexpected token: FOO in "CREATE FOO x"
    // is at 8. When something is missing at the end, the column is that of the last character, so
    // a lone CREATE gives 6. Once a clause has been used, it drops out of the words expected next:
    // after ON UPDATE only DELETE remains, and after the index and row buffer sizes only BLOB. In
    // a list of days, an unknown first name counts as no day at all, while a repeated one is
    // reported as a duplicate.
    const Case cases[] = {
        {"CREATE", "Missing " + createKinds, 6},
        {"CREATE FOO x", "Expected " + createKinds + " but instead found FOO", 8},
        {"ALTER TEMPORARY TABLE t", "Expected " + alterKinds + " but instead found TEMPORARY", 7},
        {"RENAME SEQUENCE a TO b", "Expected " + alterKinds + ", FILE but instead found SEQUENCE",
         8},
        {"CREATE TEXT INDEXES", "Expected INDEX, FILTER but instead found INDEXES", 13},
        {"DROP TEXT INDEX i FROM t", "Expected FILTER but instead found INDEX", 11},
        {"CREATE DATABASE d DESCRIPTION 'x'", "Expected IN but instead found DESCRIPTION", 19},
        {"CREATE TABLE t AS SELECT a FROM u", "Missing WITH", 33},
        {"CREATE TABLE Default.t (a INTEGER)",
         "Invalid expression . found, schema qualifier not allowed", 21},
        {"ALTER TABLE t ADD a INTEGER, FOO b",
         "Expected ADD, ALTER, RENAME, DROP but instead found FOO", 30},
        {"ALTER TABLE t ALTER PRIMARY KEY (a)", "Expected CONSTRAINT but instead found PRIMARY",
         21},
        {"ALTER TABLE t ALTER c INTEGER",
         "Expected SET, DROP, MOVE, DESCRIPTION, RESTART but instead found INTEGER", 23},
        {"ALTER TABLE t ALTER c AS INTEGER AT 2", "Expected end of expression but instead found AT",
         34},
        {"CREATE TRIGGER tr ERROR UPDATE OF c ON t BEGIN END", "Expected ON but instead found OF",
         32},
        {"CREATE TRIGGER tr DURING INSERT ON t BEGIN END",
         "Expected BEFORE, AFTER, ERROR but instead found DURING", 19},
        {"CREATE TRIGGER tr AFTER MERGE ON t BEGIN END",
         "Expected ALL, INSERT, UPDATE, DELETE, LOAD UPDATE but instead found MERGE", 25},
        {"CREATE STORE s AS SHARED", "Expected LOCAL, REMOTE but instead found SHARED", 19},
        {"CREATE STORE s AS REMOTE PORT 1", "Expected ADDRESS, HOST but instead found PORT", 26},
        {"CREATE STORE s AS REMOTE HOST 'h' USER u",
         "Expected PORT, SERVICE but instead found USER", 35},
        {"CREATE TABLE t (a INTEGER GENERATED SOMETIMES AS 1)",
         "Expected ALWAYS, BY but instead found SOMETIMES", 37},
        {"CREATE TABLE t (a INTEGER COMPUTED AS 1)", "Expected ALWAYS but instead found AS", 36},
        {"CREATE TABLE t (a INTEGER NOT 1)", "Expected NULL but instead found 1", 31},
        {"CREATE TABLE t (a INTEGER FOO)",
         "Expected PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK but instead found FOO", 27},
        {"CREATE TABLE t (a VARCHAR)", "Expected ( but instead found )", 26},
        {"CREATE TABLE t (PRIMARY KEY a)", "Expected ( but instead found a", 29},
        {"CREATE TABLE t (a INTEGER REFERENCES u (b) ON INSERT CASCADE)",
         "Expected UPDATE, DELETE but instead found INSERT", 47},
        {"CREATE TABLE t (a INTEGER REFERENCES u (b) ON UPDATE CASCADE ON UPDATE RESTRICT)",
         "Expected DELETE but instead found UPDATE", 65},
        {"CREATE TABLE t (a INTEGER REFERENCES u (b) ON DELETE SET 1)",
         "Expected NULL, DEFAULT but instead found 1", 58},
        {"CREATE TABLE t (a INTEGER REFERENCES u (b) ON DELETE DROP)",
         "Expected CASCADE, SET, RESTRICT, NO but instead found DROP", 54},
        {"CREATE TABLE t (a INTEGER CONSTRAINT 1)", "Expected constraint name but instead found 1",
         38},
        {"CREATE TABLE t (LIKE u INCLUDING DEFAULTS INCLUDING DEFAULTS)",
         "Expected IDENTITY, GENERATED, CONSTRAINTS, INDEXES, TRIGGERS but instead found DEFAULTS",
         53},
        // A two-part name needs the schema permission even when it names a
        // database.
        {"DROP TABLE Demo.Customers", "Invalid expression . found, schema qualifier not allowed",
         16},
        {"CREATE TABLE t (a INTEGER) MAX INDEX BUFFER SIZE 10 MAX ROW BUFFER SIZE 20 MAX ROW "
         "BUFFER SIZE 30",
         "Expected BLOB but instead found ROW", 80},
        {"CREATE TABLE t (a INTEGER) PUBLISH SIZE 1",
         "Expected BLOCK, COMPRESSION but instead found SIZE", 36},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 YEARLY BETWEEN 3 AND 4 BEGIN END",
         "Expected ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY but instead found YEARLY", 35},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 EVERY 2 MONTHS BETWEEN 3 AND 4 BEGIN END",
         "Expected DAYS, WEEKS but instead found MONTHS", 43},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 WEEKLY ON Mon, mon BETWEEN 3 AND 4 BEGIN END",
         "Invalid expression mon found, duplicate day specified", 50},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 WEEKLY ON Funday BETWEEN 3 AND 4 BEGIN END",
         "Invalid expression Funday found, at least one day must be specified", 45},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON FIRST Xday OF Jan BETWEEN 3 AND 4 BEGIN "
         "END",
         "Invalid expression Xday found, a day must be specified", 52},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON DAY 1 OF Jan, jan BETWEEN 3 AND 4 BEGIN "
         "END",
         "Invalid expression jan found, duplicate month specified", 60},
        {"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON DAY 1 OF Foo BETWEEN 3 AND 4 BEGIN END",
         "Invalid expression Foo found, at least one month must be specified", 55},
        {"CREATE FUNCTION f (OUT x INTEGER) RETURNS INTEGER EXTERNAL mod",
         "Expected NAME but instead found mod", 60},
        {"CREATE VIEW v AS SELECT a FROM t WHERE a = ?",
         "Invalid expression ? found, dynamic parameter references not allowed", 44},
    };
    // Each text is a single line, so the line is fixed at 1 and only the column comes from the
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(StatementError(c.text), Error700(c.inner, 1, c.column, "statement")) << c.text;
}

}  // namespace vodexpr_parse_ddl_test
}  // namespace sqltest
