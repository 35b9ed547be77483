// Data-manipulation, security and administration statements.

#include <gtest/gtest.h>

#include "sqlstmt_fixture.h"

namespace sqltest {
namespace vodexpr_parse_dml_test {

// Each copy brings its own leading space, so the result can be appended straight after a printed
// field and before the closing parenthesis: Nils(2) gives " nil nil", and a count of zero or less
// gives an empty string. It keeps long runs of absent trailing fields countable.
std::string Nils(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += " nil";
    return s;
}

// Compares the printed tree of each statement with an exact string. The fields are positional: a
// clause that is left out still holds its place, as nil or as a bare L0, so adding or reordering a
// child in the parser changes the expected strings even for statements that do not use it.
TEST_F(StatementTest, DataManipulationShapes) {
    struct Case {
        const char* text;
        // A std::string rather than a char pointer, because some expected shapes are put together
        // at run time from literals and the shared target text.
        std::string shape;
    };
    // Shape of a table list that holds just an unqualified t without an alias. Cases with an alias
    // or a qualified name spell the list out, since the alias replaces the first nil, as in (T:t x
    // nil L0 L0), and the qualifier stays in the name, as in T:Demo.t.
    const std::string target = "(L0 (T:t nil L0 L0))";
    // INSERT keeps its columns, row values and SELECT in neighbouring fields, so the VALUES and
    // SELECT forms differ in which of them is filled. Two columns with a single value still parse,
    // so counts are not matched here. In UPDATE, targets and values are parallel lists paired by
    // position: a goes with ?, and (ROW b c) with (ROW Integer:1 Integer:2). For GRANT and REVOKE
    // the ON clause decides the statement: with it the result is ST231 or ST246, without it ST232
    // or ST247. Privilege words keep the case they were typed in.
    const Case cases[] = {
        {"INSERT INTO t VALUES (1, 'a'), (2, ?)",
         "(ST234 (Q L0 L0 L0 (L0 (ROW Integer:1 'a') (ROW Integer:2 ?)) nil nil " + target + "))"},
        {"INSERT INTO t (a, t.b) VALUES (1)",
         "(ST234 (Q L0 L0 (L0 a t.b) (L0 (ROW Integer:1)) nil nil " + target + "))"},
        {"INSERT INTO Demo.t (a) (SELECT a FROM u)",
         "(ST234 (Q L0 L0 (L0 a) L0 Q nil (L0 (T:Demo.t nil L0 L0))))"},
        {"INSERT INTO t SELECT a FROM u", "(ST234 (Q L0 L0 L0 L0 Q nil " + target + "))"},
        {"UPDATE t AS x SET a = ?, (b, c) = (1, 2) WHERE a > 0",
         "(ST253 (Q L0 L0 (L0 a (ROW b c)) (L0 ? (ROW Integer:1 Integer:2)) nil nil (L0 (T:t x "
         "nil L0 L0)) (L0 (> a Integer:0))))"},
        {"UPDATE t SET a = 1",
         "(ST253 (Q L0 L0 (L0 a) (L0 Integer:1) nil nil " + target + " nil))"},
        {"DELETE FROM t x WHERE Notes CONTAINS 'red'",
         "(ST221 (Q L0 L0 nil nil nil nil (L0 (T:t x nil L0 L0)) (L0 (CONTAINS Notes 'red'))))"},
        {"DELETE FROM t", "(ST221 (Q L0 L0 nil nil nil nil " + target + " nil))"},
        {"GRANT SELECT, insert ON TABLE t TO u1, \"r 1\"",
         "(ST231 (L0 K36:SELECT K36:insert) TN:t (L0 K4:u1 K4:r 1))"},
        {"REVOKE ALL PRIVILEGES ON DATABASE Demo FROM u",
         "(ST246 (L0 K36:ALL) K19:Demo (L0 K4:u))"},
        {"GRANT EXECUTE ON PROCEDURE p TO u", "(ST231 (L0 K36:EXECUTE) K37:p (L0 K4:u))"},
        {"GRANT MAINTAIN ON STORE s TO u", "(ST231 (L0 K36:MAINTAIN) K49:s (L0 K4:u))"},
        {"GRANT r1, r2 TO u1", "(ST232 (L0 K40:r1 K40:r2) (L0 K56:u1))"},
        {"REVOKE r1 FROM u1, u2", "(ST247 (L0 K40:r1) (L0 K56:u1 K56:u2))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatementShape(c.text), c.shape) << c.text;

    // The shape prints Q for a SELECT with or without parentheses, so the flag has to be read from
    // the tree. Item(0) is the outer Q of the INSERT, and its Item(4) is the SELECT, after two
    // leading fields, the column list and the row list.
    auto insert = Statement("INSERT INTO t (a) (SELECT a FROM u)");
    EXPECT_TRUE(insert->Tree()->Item(0)->Item(4)->Parenthesized);
}

// Covers statements whose options mostly land in fixed trailing fields, again compared as exact
// strings. A number after a slash is part of the expected node, for example /12 for the trigger
// forms of ENABLE and DISABLE and /4 for the job forms.
TEST_F(StatementTest, AdministrationShapes) {
    struct Case {
        const char* text;
        std::string shape;
    };
    // Tables listed under a database statement take that database as qualifier, so TABLES a, b for
    // Demo gives TN:Demo.a and TN:Demo.b, while VERIFY TABLE t stays TN:t. WITH NO DATA and no
    // WITH clause give the same shape. MAX ROWS -5 is accepted and kept as a negation of 5. After
    // the encoding, IMPORT and EXPORT hold eight fields: six for delimiter, quote, date, time,
    // decimal and Boolean formats, then headers and row limit. That is why the XML export has
    // Nils(6) followed by L0 and nil, and the ANSI export has Nils(8).
    const Case cases[] = {
        {"BACKUP DATABASE Demo AS b1 TO STORE s DESCRIPTION 'd' COMPRESSION 6 INCLUDE CATALOG "
         "ONLY EXCLUDE PUBLISHED UPDATES",
         "(ST216 K19:Demo K5:b1 K49:s nil 'd' Integer:6 Unknown:TRUE Unknown:TRUE Unknown:TRUE)"},
        {"BACKUP DATABASE Demo AS b1 TO STORE s TABLES a, b INCLUDE CATALOG",
         "(ST216 K19:Demo K5:b1 K49:s (L0 TN:Demo.a TN:Demo.b) nil nil Unknown:TRUE nil nil)"},
        {"RESTORE DATABASE Demo FROM b1 IN STORE s INCLUDE CATALOG RESET PUBLISHED TABLES",
         "(ST244 K19:Demo K5:b1 K49:s nil Unknown:TRUE nil Unknown:TRUE)"},
        {"RESTORE DATABASE Demo FROM b1 IN STORE s", "(ST244 K19:Demo K5:b1 K49:s" + Nils(4) + ")"},
        {"SAVE UPDATES FOR DATABASE Demo AS u1 TO STORE s TABLES t IF NOT EMPTY",
         "(ST248 K19:Demo K55:u1 K49:s (L0 TN:Demo.t) nil nil L0)"},
        {"LOAD UPDATES FOR DATABASE Demo FROM u1 IN STORE s IGNORE MISSING UPDATES",
         "(ST235 K19:Demo K55:u1 K49:s nil L0)"},
        {"PUBLISH DATABASE Demo BY ROW", "(ST238 K19:Demo nil L0/1)"},
        {"PUBLISH DATABASE Demo TABLES t BY COLUMN", "(ST238 K19:Demo (L0 TN:Demo.t) L0)"},
        {"UNPUBLISH DATABASE Demo", "(ST252 K19:Demo nil)"},
        {"COMPARE DATABASE a TO b STATEMENT TERM CHAR '!'", "(ST218 K19:a K19:b '!')"},
        {"MIGRATE DATABASE FROM m USING Host = 'h', Port = 1 WITH DATA",
         "(ST236 K32:m (L0 (L0 L=K34:Host R='h') (L0 L=K34:Port R=Integer:1)) L0)"},
        {"MIGRATE DATABASE FROM m WITH NO DATA", "(ST236 K32:m L0 nil)"},
        {"MIGRATE DATABASE FROM m", "(ST236 K32:m L0 nil)"},
        {"SET MIGRATOR TO m USING a = 1", "(ST251 K32:m (L0 (L0 L=K34:a R=Integer:1)))"},
        {"SET BACKUPS STORE TO s", "(ST217 K49:s)"},
        {"SET FILES STORE TO s", "(ST229 K49:s)"},
        {"SET UPDATES STORE TO s", "(ST254 K49:s)"},
        {"EMPTY TABLE t IGNORE CONSTRAINTS", "(ST226 TN:t L0)"},
        {"REPAIR TABLE t STRUCTURE ONLY STATISTICS", "(ST242 TN:t L0 L0)"},
        {"REPAIR TABLE t STATISTICS", "(ST242 TN:t nil L0)"},
        {"VERIFY TABLE t", "(ST255 TN:t nil)"},
        {"OPTIMIZE TABLE t USING i", "(ST237 TN:t K28:i)"},
        {"ENABLE TRIGGER tr ON t", "(ST227/12 K53:tr nil TN:t)"},
        {"DISABLE TRIGGERS ON t", "(ST223/12 nil nil TN:t)"},
        {"ENABLE JOB j", "(ST227/4 K29:j)"},
        {"DISABLE JOBS", "(ST223/4 nil)"},
        {"IMPORT TABLE Default.t FROM \"t.csv\" IN STORE s (a, b) FORMAT DELIMITED ENCODING "
         "UNICODE DELIMITER CHAR ';' QUOTE CHAR '\"' DATE FORMAT 'yyyy-mm-dd' TIME FORMAT "
         "'hh:mm' AM LITERAL 'am' PM LITERAL 'pm' DECIMAL CHAR ',' BOOLEAN TRUE LITERAL 'y' "
         "FALSE LITERAL 'n' USE HEADERS MAX ROWS -5",
         "(ST233 TN:Default.t K25:t.csv K49:s (L0 K12:a K12:b) L0/1 ';' '\"' 'yyyy-mm-dd' "
         "('hh:mm' 'am' 'pm') ',' (L0 'y' 'n') L0 (NEG Integer:5))"},
        {"EXPORT TABLE t TO f IN STORE s FORMAT XML INCLUDE HEADERS",
         "(ST228/1 TN:t K25:f K49:s nil L0/-1" + Nils(6) + " L0 nil)"},
        {"EXPORT TABLE t TO f IN STORE s ENCODING ANSI",
         "(ST228 TN:t K25:f K49:s nil L0" + Nils(8) + ")"},
        {"COPY FILE a IN STORE s TO b IN STORE r", "(ST219 K25:a K49:s K25:b K49:r)"},
        {"COPY FILE a IN STORE s TO b", "(ST219 K25:a K49:s K25:b nil)"},
        {"DELETE FILE a FROM STORE s", "(ST222 K25:a K49:s)"},
        {"DISCONNECT SERVER SESSION 12", "(ST224 Integer:12)"},
        {"REMOVE SERVER SESSION 12", "(ST239 Integer:12)"},
        {"RESET SERVER SESSION STATISTICS 12", "(ST243/17 Integer:12)"},
        {"RESET JOB j", "(ST243/4 K29:j)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatementShape(c.text), c.shape) << c.text;

    // The Boolean options are TRUE constants without a data type.
    auto backup = Statement("BACKUP DATABASE Demo AS b TO STORE s INCLUDE CATALOG");
    // Item(6) is the INCLUDE CATALOG option: database, backup name, store, tables, description and
    // compression fill 0 to 5, even when absent.
    EXPECT_EQ(backup->Tree()->Item(6)->Kind, etkConstant);
    EXPECT_EQ(backup->Tree()->Item(6)->DataType, kDataTypeUnknown);
}

// Checks both the message and the position. The column counts from 1 and points at the offending
// token; when the text ends too early it is the last character instead, so "REVOKE r FROM" reports
// 13, the M of FROM.
TEST_F(StatementTest, ManipulationAndAdministrationErrors) {
    struct Case {
        std::string text;
        std::string inner;
        int column;
    };
    // Several cases pin down which token is blamed. In "a == 1" the first = is taken as the
    // assignment, so the second one, at 17, is the error. ONLY after a TABLES clause is reported
    // at ONLY itself, and a qualified table at its dot. USE HEADERS belongs to IMPORT, while
    // EXPORT takes INCLUDE HEADERS, so USE is left over as trailing text there.
    const Case cases[] = {
        // The parenthesis after the table opens the column list.
        {"INSERT INTO t ( SELECT a FROM u )", "Expected column name but instead found SELECT", 17},
        {"INSERT INTO t DEFAULT VALUES", "Expected VALUES, SELECT but instead found DEFAULT", 15},
        {"INSERT INTO t", "Missing VALUES, SELECT", 13},
        {"INSERT t VALUES (1)", "Expected INTO but instead found t", 8},
        {"INSERT INTO (SELECT a FROM u) VALUES (1)", "Expected table name but instead found (", 13},
        {"INSERT INTO t SELECT a INTO x FROM u",
         "Invalid expression INTO found, INTO clause not allowed", 24},
        {"UPDATE t SET a = 1 ORDER BY a", "Expected end of expression but instead found ORDER", 20},
        {"UPDATE t SET a == 1", "Expected expression but instead found =", 17},
        {"DELETE t", "Expected FROM, FILE but instead found t", 8},
        {"DELETE FILE a IN STORE s", "Expected FROM but instead found IN", 15},
        {"GRANT SELECT, FETCH ON TABLE t TO u",
         "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, "
         "RESTORE, EXECUTE but instead found FETCH",
         15},
        {"GRANT SELECT ON SCHEMA s TO u",
         "Expected DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION but instead found SCHEMA", 17},
        {"REVOKE r FROM", "Missing user name", 13},
        {"REVOKE ALL ON TABLE t FROM u", "Expected PRIVILEGES but instead found ON", 12},
        {"BACKUP DATABASE Demo AS b TO STORE s TABLES a INCLUDE CATALOG ONLY",
         "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES "
         "clause is not specified",
         63},
        {"RESTORE DATABASE Demo FROM b IN STORE s TABLES a INCLUDE CATALOG ONLY",
         "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES "
         "clause is not specified",
         66},
        {"BACKUP DATABASE Demo AS b TO STORE s TABLES Demo.a",
         "Invalid expression . found, schema qualifier not allowed", 49},
        {"SET STORE TO s", "Expected BACKUPS, FILES, UPDATES but instead found STORE", 5},
        {"PUBLISH DATABASE Demo BY CELL", "Expected COLUMN, ROW but instead found CELL", 26},
        {"ENABLE INDEX i", "Expected TRIGGER, TRIGGERS, JOB, JOBS but instead found INDEX", 8},
        {"RESET SERVER STATISTICS 1", "Expected SESSION but instead found STATISTICS", 14},
        {"RESET TABLE t", "Expected SERVER SESSION STATISTICS, JOB but instead found TABLE", 7},
        {"IMPORT TABLE t FROM f IN STORE s FORMAT CSV",
         "Expected DELIMITED, XML but instead found CSV", 41},
        {"IMPORT TABLE t FROM f IN STORE s ENCODING UTF8",
         "Expected AUTO, ANSI, UNICODE but instead found UTF8", 43},
        // DELIMITER is read only for the delimited format.
        {"IMPORT TABLE t FROM f IN STORE s FORMAT XML DELIMITER CHAR ','",
         "Expected end of expression but instead found DELIMITER", 45},
        {"EXPORT TABLE t TO f IN STORE s USE HEADERS",
         "Expected end of expression but instead found USE", 32},
        {"COPY t IN STORE s TO u", "Expected FILE but instead found t", 6},
        {"DISCONNECT SESSION 1", "Expected SERVER but instead found SESSION", 12},
        {"MIGRATE DATABASE FROM m USING a 1", "Expected = but instead found 1", 33},
        {"COMPARE DATABASE a TO b STATEMENT CHAR ';'", "Expected TERM but instead found CHAR", 35},
    };
    // The line is fixed at 1, so a new case must keep its statement on a single line.
    for (const Case& c : cases)
        EXPECT_EQ(StatementError(c.text), Error700(c.inner, 1, c.column, "statement")) << c.text;
}

// Every prefix of rich statements either parses or fails with error 700,
// and leaves nothing behind (the sanitized build checks the freeing).
TEST_F(StatementTest, EveryTruncationFailsCleanly) {
    // Each text must be valid as a whole and should nest many constructs, because the cuts only
    // reach the parser states that these statements pass through.
    const std::string texts[] = {
        "CREATE TABLE t (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 2), "
        "b VARCHAR(10) COLLATE ANSI_CI DEFAULT 'x' NOT NULL ERROR CODE 1 MESSAGE 'm' REFERENCES "
        "u (c) ON UPDATE CASCADE ON DELETE SET NULL, CONSTRAINT ck CHECK a > 0, LIKE v "
        "INCLUDING DEFAULTS) DESCRIPTION 'd' MAX ROW BUFFER SIZE 2",
        "CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-02-01' MONTHLY ON LAST Fri "
        "OF Jan, Feb BETWEEN TIME '08:00' AND TIME '09:00' BEGIN DECLARE i INTEGER DEFAULT 0; "
        "DECLARE c CURSOR FOR s; lbl: WHILE i < 3 DO CASE i WHEN 1 THEN FETCH NEXT FROM c INTO "
        "x[1]; ELSE SET i = i + 1; END CASE; END WHILE lbl; EXCEPTION RAISE; END",
        "UPDATE t x SET (a, b) = (?, 2) WHERE a IN (SELECT a FROM u)",
        "IMPORT TABLE t FROM f IN STORE s (a) ENCODING ANSI DELIMITER CHAR ',' TIME FORMAT 'h' "
        "AM LITERAL 'a' PM LITERAL 'p' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n' MAX ROWS 5",
    };
    for (const std::string& text : texts) {
        // Proves the full text parses first. Without this, a text that failed near its start would
        // still satisfy the loop below while leaving its later clauses untested.
        EXPECT_EQ(StatementError(text), "no error") << text;
        // Cuts after every character, not every token, so prefixes also end inside words and
        // string literals. Length 0 covers the empty statement, and the full length is left out
        // because it was just checked.
        for (size_t length = 0; length < text.size(); ++length) {
            // Some prefixes are complete statements, such as the UPDATE cut just before WHERE, so
            // a parse without an exception also passes. An exception of another type is not caught
            // here and fails the test.
            try {
                Statement(text.substr(0, length));
            } catch (const EVODException& e) {
                EXPECT_EQ(e.ErrorCode(), voderr::Compile) << text.substr(0, length);
            }
        }
    }
}

}  // namespace vodexpr_parse_dml_test
}  // namespace sqltest
