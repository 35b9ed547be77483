// Statement dispatch, blocks, labels, routine definitions and the
// procedural statements.

#include <gtest/gtest.h>

#include "sqlstmt_fixture.h"

namespace sqltest {
namespace vodexpr_parse_stmt_test {

// The words the statement parser lists in its error, in the parser's own order.
// DispatchAndTerminator compares this text exactly, both after "Missing" for empty text and after
// "Expected" for an unknown first word, so a statement added to or moved in the parser's list has
// to change here too.
const std::string kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, "
    "COMPARE, SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, "
    "REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";
// The same kind of list for a statement inside a block, as reported outside exception handling.
// RAISE is absent here; in an EXCEPTION section the parser lists it after DECLARE, which is why
// that case in BlockErrors spells out its own list.
const std::string kProceduralWords =
    "BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
    "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

// The 1-based column of the first occurrence of needle.
int At(const std::string& text, const std::string& needle) {
    // The search is case sensitive and stops at the first match, so a caller that means a later
    // occurrence must pass enough following text to make it unique. A needle that is not in the
    // text gives 0, because npos becomes -1, and no real column is 0.
    return static_cast<int>(text.find(needle)) + 1;
}

// Runs the parser on a bare routine body, so the texts start at BEGIN with no routine header. The
// flags decide what the body may contain, such as RETURN or USE; most tests take the kScript
// default.
class BlockTest : public StatementTest {
protected:
    static TEntry BodyEntry(uint32_t flags) {
        // The flags are captured by value because the entry is called after BodyEntry has
        // returned.
        return [flags](TVODExprParser& p) { return p.ParseRoutineBody(flags); };
    }

    std::string Body(const std::string& text, uint32_t flags = kScript) {
        return ShapeOf(BodyEntry(flags), text);
    }

    // Gives "no error" for text that parses, so tests can check accepted and refused bodies
    // through the same helper.
    std::string BodyError(const std::string& text, uint32_t flags = kScript) {
        return ErrorOf(BodyEntry(flags), text);
    }

    // The shape of the one statement (or declaration) of a body.
    std::string Procedural(const std::string& statement, uint32_t flags = kScript) {
        // A parse error becomes the returned text instead of leaving the helper, so the loop over
        // a table of cases goes on and the failed comparison shows the parser's message.
        try {
            // Nothing is added between the statement and END, so the statement must bring its own
            // semicolon.
            auto expr = CompileWith(BodyEntry(flags), "BEGIN " + statement + " END");
            const TVODExprToken* block = expr->Tree();
            // Item 0 of a block holds its declarations and item 1 its statements. A DECLARE leaves
            // item 0 filled, while other statements leave it empty and are found in item 1.
            const TVODExprToken* list =
                block->Item(0)->ItemCount() ? block->Item(0) : block->Item(1);
            // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
            // returns a value.
            EXPECT_EQ(list->ItemCount(), 1) << statement;
            return StmtShape(list->Item(0));
        } catch (const EVODException& e) {
            return "ERROR: " + e.ErrorMsg();
        }
    }
};

// ---- dispatch ------------------------------------------------------------------------------

TEST_F(StatementTest, DispatchAndTerminator) {
    // The closing semicolon is optional at this entry and leaves no trace in the tree, so the
    // shape without it serves as the expected value for the variants below.
    const std::string plain = StatementShape("DROP USER u");
    EXPECT_EQ(plain, "(ST225/13 K56:u)");
    EXPECT_EQ(StatementShape("DROP USER u;"), plain);
    // A statement keyword is looked up by its value whatever its form.
    EXPECT_EQ(StatementShape("\"DROP\" USER u"), plain);
    EXPECT_EQ(StatementShape("'drop' USER u"), plain);
    // With ectxTerminator the semicolon becomes compulsory; the table below holds the matching
    // failure, where it is left out.
    EXPECT_EQ(StatementShape("DROP USER u;", kSessionStatement | ectxTerminator), plain);

    // One refused text: inner is the message before Error700 wraps it, and column is counted from
    // 1 on the first line.
    struct Case {
        std::string text;
        uint32_t flags;
        std::string inner;
        int column;
    };
    // An unexpected token is reported at its own start: in "DROP USER u; DROP USER v" the second
    // DROP begins at column 14. Text that stops too early is reported at its last character, so
    // the 11 characters of "DROP USER u" without the required semicolon give 11, and empty text
    // gives 1.
    const Case cases[] = {
        {"", kSessionStatement, "Missing " + kStatementWords, 1},
        {"FOO x", kSessionStatement, "Expected " + kStatementWords + " but instead found FOO", 1},
        {"DROP USER u", kSessionStatement | ectxTerminator, "Missing ;", 11},
        {"DROP USER u; DROP USER v", kSessionStatement,
         "Expected end of expression but instead found DROP", 14},
        {"DROP USER u v", kSessionStatement, "Expected end of expression but instead found v", 13},
        // The query grammar wants the plain word.
        {"\"SELECT\" a FROM t", kSessionStatement,
         "Expected SELECT, TABLE but instead found \"SELECT\"", 1},
        {"TABLE t", ectxSchemaQualifier,
         "Invalid expression TABLE found, query expression not "
         "allowed",
         1},
        {"SELECT a FROM t", 0, "Invalid expression SELECT found, query expression not allowed", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatementError(c.text, c.flags), Error700(c.inner, 1, c.column, "statement"))
            << c.text;

    // TABLE Customers must build the same tree as SELECT * FROM Customers, so code that reads the
    // tree needs no separate case for it. Whole trees are compared here, not their printed shapes.
    auto table = Statement("TABLE Customers", kCatalogStatement);
    auto select = Statement("SELECT * FROM Customers;", kCatalogStatement);
    EXPECT_EQ(table->Tree()->Kind, etkQuery);
    EXPECT_TRUE(ExprTokenTreesEqual(table->Tree(), select->Tree()));
}

TEST_F(StatementTest, OtherTerminatorCharacter) {
    // The expression is built by hand because the terminator is a field of it, and the fixture's
    // helpers take just text and flags. It is set before the text is compiled; the ! then ends the
    // statement as a semicolon would, giving the same shape as "DROP USER u;".
    auto expr = std::make_unique<TTestExpr>(parser, StatementEntry(kSessionStatement), "statement");
    expr->Terminator = '!';
    expr->SetText("DROP USER u!");
    expr->Compile();
    EXPECT_EQ(StmtShape(expr->Tree()), "(ST225/13 K56:u)");
}

// ---- blocks ----------------------------------------------------------------------------------

TEST_F(BlockTest, BlockShapes) {
    // The four slots of a block are declarations, statements, the closing RETURN, and the FINALLY
    // or EXCEPTION section. An empty section in the first two prints as LIST, while the last two
    // are nil when absent.
    EXPECT_EQ(Body("BEGIN DECLARE n INTEGER DEFAULT 0; SET n = n + 1; END", kStoredProcedure),
              "(BLOCK172 (LIST (P187 (L0 K57:n) (TYPE 6/0) nil Integer:0)) (LIST (P206 (L0 L=n "
              "R=(+ n Integer:1)))) nil nil)");
    EXPECT_EQ(Body("BEGIN END"), "(BLOCK172 LIST LIST nil nil)");
    // FINALLY and EXCEPTION share the fourth slot; the /1 on the list is what tells an exception
    // section from a finally section. The label of the inner block is kept on its node.
    EXPECT_EQ(Body("BEGIN outer: BEGIN ABORT; FINALLY ROLLBACK; END; EXCEPTION RAISE; END"),
              "(BLOCK172 LIST (LIST (BLOCK172:outer LIST (LIST P182) nil (LIST P205))) nil "
              "(LIST/1 (P200 nil nil)))");
    // A RETURN that ends the function's block goes to the third slot, not into the statement list,
    // which stays empty.
    EXPECT_EQ(Body("BEGIN RETURN 1; END", kStoredFunction | ectxReturn),
              "(BLOCK172 LIST LIST (P204 Integer:1) nil)");
}

TEST_F(BlockTest, ProceduralNodesCarryTheirLine) {
    auto expr = CompileWith(BodyEntry(kScript),
                            "BEGIN\n  SET a = 1;\r\n  IF a = 1 THEN\r    ABORT;\n  END IF;\nEND");
    const TVODExprToken* statements = expr->Tree()->Item(1);
    EXPECT_EQ(statements->Item(0)->Line, 2);
    EXPECT_EQ(statements->Item(0)->Column, 3);
    const TVODExprToken* ifNode = statements->Item(1);
    EXPECT_EQ(ifNode->Line, 3);
    // The path runs from the IF node to its list of branches, the first branch's block, that
    // block's statements and then ABORT.
    EXPECT_EQ(ifNode->Item(1)->Item(0)->Item(1)->Item(0)->Line, 4);
}

TEST_F(BlockTest, ReturnIsAllowedOnlyNearTheFunctionBlock) {
    // ectxReturn is what admits RETURN to the body. It reaches one level down, into an IF branch
    // or an inner block, but not into an IF within an IF.
    const uint32_t function = kStoredFunction | ectxReturn;
    EXPECT_EQ(BodyError("BEGIN IF a THEN RETURN 1; END IF; RETURN 2; END", function), "no error");
    EXPECT_EQ(BodyError("BEGIN BEGIN RETURN 1; END; RETURN 2; END", function), "no error");
    // The closing RETURN 2 is legal, so the refusal must come from the inner one. At finds that
    // one, since it stands first in the text.
    const std::string nested = "BEGIN IF a THEN IF b THEN RETURN 1; END IF; END IF; RETURN 2; END";
    EXPECT_EQ(BodyError(nested, function),
              Error700("Invalid expression RETURN found, RETURN statement not allowed", 1,
                       At(nested, "RETURN"), "statement"));
}

TEST_F(BlockTest, BlockErrors) {
    struct Case {
        std::string text;
        uint32_t flags;
        std::string inner;
        std::string at;  // the token the error points at; "" for the end
    };
    // Where an at text is longer than the token, as in "ABORT; END", the extra words skip earlier
    // matches. An unknown word at the start of a statement is read as a label, so FOO; fails for
    // want of a colon, and so does FINALLY after an EXCEPTION section. A loop without a label
    // expects an empty name after END LOOP, which leaves the double space in "Expected  but".
    const Case cases[] = {
        {"BEGIN SET a = 1; DECLARE b INTEGER; END", kScript,
         "Invalid expression DECLARE found, declarations not allowed", "DECLARE"},
        {"BEGIN RETURN 1; END", kStoredProcedure,
         "Invalid expression RETURN found, RETURN statement not allowed", "RETURN"},
        {"BEGIN lbl: IF a THEN ABORT; END IF; END", kScript,
         "Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found IF", "IF"},
        {"BEGIN lbl: FOR x DO END", kScript,
         "Expected " + kProceduralWords + " but instead found FOR", "FOR"},
        {"BEGIN ABORT; EXCEPTION lbl: FOR x DO END", kScript,
         "Expected BEGIN, DECLARE, RAISE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, "
         "LEAVE, USE, START, COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, "
         "INSERT, UPDATE, DELETE but instead found FOR",
         "FOR"},
        {"BEGIN (a) END", kScript, "Expected label name but instead found (", "("},
        {"BEGIN FOO; END", kScript, "Expected : but instead found ;", ";"},
        {"BEGIN ABORT END", kScript, "Expected ; but instead found END", "END"},
        {"BEGIN END x", kScript, "Expected end of expression but instead found x", "x"},
        {"BEGIN ABORT; EXCEPTION ABORT; FINALLY ABORT; END", kScript,
         "Expected : but instead found ABORT", "ABORT; END"},
        {"ABORT;", kScript, "Expected BEGIN but instead found ABORT", "ABORT"},
        {"BEGIN RAISE; END", kScript,
         "Invalid expression RAISE found, exception handling statements and functions not "
         "allowed",
         "RAISE"},
        {"BEGIN RETRY; END", kScript,
         "Invalid expression RETRY found, exception handling statements and functions not "
         "allowed",
         "RETRY"},
        {"BEGIN USE Demo; END", kStoredFunction,
         "Invalid expression USE found, database operations not allowed", "USE"},
        {"BEGIN LOOP ABORT; END LOOP x; END", kScript, "Expected  but instead found x", "x;"},
        {"BEGIN lbl: LOOP ABORT; END LOOP other; END", kScript,
         "Expected lbl but instead found other", "other"},
        // The label in front of a branch's first statement belongs to the
        // branch, so the loop has none.
        {"BEGIN IF a THEN lbl: LOOP ABORT; END LOOP lbl; END IF; END", kScript,
         "Expected  but instead found lbl", "lbl; END IF"},
        {"BEGIN CASE x THEN ABORT; END CASE; END", kScript, "Expected WHEN but instead found THEN",
         "THEN"},
        {"BEGIN DECLARE c CURSOR WITH FOR s; END", kScript, "Expected RETURN but instead found FOR",
         "FOR"},
        {"BEGIN DECLARE x INTEGER ARRAY 10; END", kScript, "Expected [ but instead found 10", "10"},
        {"BEGIN DECLARE 1 INTEGER; END", kScript, "Expected variable name but instead found 1",
         "1"},
        {"BEGIN FETCH c INTO x; END", kScript, "Expected FROM but instead found c", "c INTO"},
        {"BEGIN FETCH FROM c (a) x; END", kScript, "Expected INTO but instead found x", "x;"},
        {"BEGIN FETCH FROM c INTO 1; END", kScript, "Expected variable name but instead found 1",
         "1"},
        {"BEGIN START WORK; END", kScript, "Expected TRANSACTION but instead found WORK", "WORK"},
        {"BEGIN SET LOG TO 'x'; END", kScript, "Expected MESSAGE but instead found TO", "TO"},
        {"BEGIN ABORT;", kScript, "Missing label name", ""},
    };
    for (const Case& c : cases) {
        // Text that ends too soon is reported at its last character, so "BEGIN ABORT;" gives
        // column 12.
        const int column = c.at.empty() ? static_cast<int>(c.text.size()) : At(c.text, c.at);
        EXPECT_EQ(BodyError(c.text, c.flags), Error700(c.inner, 1, column, "statement")) << c.text;
    }
    // The counterpart of the branch label case above: the same loop parses once END LOOP repeats
    // no label.
    EXPECT_EQ(BodyError("BEGIN IF a THEN lbl: LOOP ABORT; END LOOP; END IF; END"), "no error");
}

// ---- routine definitions -----------------------------------------------------------------------

TEST_F(StatementTest, RoutineDefinitionEntries) {
    auto shape = [this](auto entry, const std::string& text) { return ShapeOf(entry, text); };
    // Each entry starts at the routine's own keyword, with no CREATE before it, and gets the flags
    // for its kind of routine. The parameter entry gets no flags, which is what makes it refuse
    // OUT below.
    auto function = [](TVODExprParser& p) { return p.ParseFunctionDefinition(kStoredFunction); };
    auto procedure = [](TVODExprParser& p) { return p.ParseProcedureDefinition(kStoredProcedure); };
    auto script = [](TVODExprParser& p) { return p.ParseScriptDefinition(kScript); };
    auto job = [](TVODExprParser& p) { return p.ParseJobDefinition(kJob); };
    auto trigger = [](TVODExprParser& p) { return p.ParseTriggerDefinition(kTrigger); };
    auto parameters = [](TVODExprParser& p) { return p.ParseParameterList(0); };

    // The return type is stored as a parameter named Result in a list of its own. The external
    // name fills the slot before the body, and the body, the last slot, stays nil.
    EXPECT_EQ(shape(function, "FUNCTION f (OUT a INTEGER) RETURNS INTEGER EXTERNAL NAME m"),
              "(K27:f (L0 (K34:a#173 (TYPE 6/0) nil)) nil (L0 (K34:Result#177 (TYPE 6/0))) nil "
              "K33:m nil)");
    EXPECT_EQ(shape(procedure, "PROCEDURE p () BEGIN END"),
              "(K37:p L0 nil nil nil nil (BLOCK172 LIST LIST nil nil))");
    // A script has no name, so its node prints without one; its parameters follow the keyword
    // directly.
    EXPECT_EQ(shape(script, "SCRIPT (IN a INTEGER) BEGIN END"),
              "(K44 (L0 (K34:a#169 (TYPE 6/0) nil)) nil nil nil nil (BLOCK172 LIST LIST nil nil))");
    EXPECT_EQ(shape(job, "JOB j BEGIN END"),
              "(K29:j L0 nil nil nil nil (BLOCK172 LIST LIST nil nil))");
    // The second slot is filled for a trigger even though nothing stands between its name and
    // BEGIN.
    EXPECT_EQ(shape(trigger, "TRIGGER t BEGIN END"),
              "(K53:t L0 (L0 K43 K43/1) nil nil nil (BLOCK172 LIST LIST nil nil))");

    EXPECT_EQ(ErrorOf(procedure, "PROC p BEGIN END"),
              Error700("Expected PROCEDURE but instead found PROC", 1, 1, "statement"));
    // Unlike the statement entry, which takes "DROP USER u;", a routine definition refuses a
    // closing semicolon after END.
    EXPECT_EQ(ErrorOf(function, "FUNCTION f RETURNS INTEGER BEGIN RETURN 1; END;"),
              Error700("Expected end of expression but instead found ;", 1, 47, "statement"));
    // Nothing may follow a stored external routine either.
    EXPECT_EQ(ErrorOf(function, "FUNCTION f RETURNS INTEGER EXTERNAL NAME m x"),
              Error700("Expected end of expression but instead found x", 1, 44, "statement"));
    // Jobs and triggers read no parameter list.
    EXPECT_EQ(ErrorOf(job, "JOB j (a INTEGER) BEGIN END"),
              Error700("Expected BEGIN but instead found (", 1, 7, "statement"));
    EXPECT_EQ(
        ErrorOf(parameters, "(OUT a INTEGER)"),
        Error700("Invalid expression OUT found, output parameters not allowed", 1, 2, "statement"));
    // A comma must be followed by another parameter, although an empty list is fine, as in
    // "PROCEDURE p ()" above.
    EXPECT_EQ(ErrorOf(parameters, "(a INTEGER, )"),
              Error700("Expected parameter name but instead found )", 1, 13, "statement"));
}

// ---- procedural statements -------------------------------------------------------------------

TEST_F(BlockTest, ProceduralStatementShapes) {
    struct Case {
        const char* text;
        const char* shape;
    };
    // IF and CASE hold two parallel lists, conditions and branch blocks; a nil condition marks the
    // ELSE branch. CASE x WHEN 1 is stored as the comparison x = 1. Closing loop labels match
    // whatever their case, as w and W show. FETCH and INSERT pair their lists by position and
    // accept unequal lengths: columns (a, b) with one target leave the second pair with just L=b.
    // COMMIT differs from COMMIT NO FLUSH only by nil against an empty list.
    const Case cases[] = {
        {"DECLARE a, b INTEGER DEFAULT 0;", "(P187 (L0 K57:a K57:b) (TYPE 6/0) nil Integer:0)"},
        {"DECLARE s1, s2 STATEMENT;", "(P187 (L0 K47:s1 K47:s2))"},
        {"DECLARE c CURSOR FOR s1;", "(P187 (L0 (K17:c/1 nil K47:s1)))"},
        {"DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s1;", "(P187 (L0 (K17:c/2 K47 K47:s1)))"},
        {"DECLARE c ASENSITIVE CURSOR WITHOUT RETURN FOR s1;", "(P187 (L0 (K17:c nil K47:s1)))"},
        {"DECLARE v VARCHAR(20) ARRAY[10];",
         "(P187 (L0 K1:v) (TYPE 1/0 Integer:20 nil) Integer:10 nil)"},
        {"SET x = 1, y[2] = x + 1;",
         "(P206 (L0 L=x R=Integer:1) (L0 L=(col y (L0 Integer:2) nil) R=(+ x Integer:1)))"},
        {"SET LOG MESSAGE TO 'a' || b;", "(P207 (+ 'a' b))"},
        {"SET PROGRESS TO 50;", "(P208 Integer:50)"},
        {"SET STATUS MESSAGE TO 'x';", "(P209 'x')"},
        {"RAISE ERROR CODE 100 MESSAGE 'bad';", "(P200 Integer:100 'bad')"},
        {"ABORT;", "P182"},
        // A branch may be empty.
        {"IF a = 1 THEN ABORT; ELSEIF a = 2 THEN ELSE END IF;",
         "(P193 (L167 (= a Integer:1) (= a Integer:2) nil) (L168 (BLOCK0 LIST (LIST P182) nil "
         "nil) (BLOCK0 LIST LIST nil nil) (BLOCK0 LIST LIST nil nil)))"},
        {"IF a = 1 THEN ABORT; ELSEIF a = 2 THEN ROLLBACK; ELSE COMMIT; END IF;",
         "(P193 (L167 (= a Integer:1) (= a Integer:2) nil) (L168 (BLOCK0 LIST (LIST P182) nil "
         "nil) (BLOCK0 LIST (LIST P205) nil nil) (BLOCK0 LIST (LIST (P186 nil)) nil nil)))"},
        {"CASE x WHEN 1 THEN ABORT; WHEN 2 THEN ABORT; END CASE;",
         "(P184 (L26 (= x Integer:1) (= x Integer:2)) (L27 (BLOCK0 LIST (LIST P182) nil nil) "
         "(BLOCK0 LIST (LIST P182) nil nil)))"},
        {"CASE WHEN a > 1 THEN ABORT; ELSE ABORT; END CASE;",
         "(P184 (L26 (> a Integer:1) nil) (L27 (BLOCK0 LIST (LIST P182) nil nil) (BLOCK0 LIST "
         "(LIST P182) nil nil)))"},
        {"lbl: LOOP LEAVE lbl; END LOOP lbl;", "(P197:lbl (BLOCK0 LIST (LIST P196:lbl) nil nil))"},
        {"REPEAT ITERATE; UNTIL done END REPEAT;", "(P202 (BLOCK0 LIST (LIST P195) nil nil) done)"},
        {"w: WHILE i < 10 DO SET i = i + 1; END WHILE W;",
         "(P214:w (< i Integer:10) (BLOCK0 LIST (LIST (P206 (L0 L=i R=(+ i Integer:1)))) nil "
         "nil))"},
        {"LOOP ABORT; FINALLY ROLLBACK; END LOOP;",
         "(P197 (BLOCK0 LIST (LIST P182) nil (LIST P205)))"},
        {"USE Demo;", "(P213 K19:Demo)"},
        {"USE;", "(P213 nil)"},
        {"START TRANSACTION ON TABLES 'Customers', tname TIMEOUT 5;",
         "(P210 (L0 'Customers' tname) Integer:5)"},
        {"START TRANSACTION;", "(P210 nil nil)"},
        {"COMMIT WORK NO FLUSH;", "(P186 L0)"},
        {"ROLLBACK WORK;", "P205"},
        {"PREPARE s FROM 'SELECT * FROM t';", "(P199 @s 'SELECT * FROM t')"},
        {"EXECUTE s USING 1, a;", "(P189 @s (L0 Integer:1 a))"},
        {"EXECUTE IMMEDIATE 'DELETE FROM t';", "(P190 'DELETE FROM t' L0)"},
        {"UNPREPARE s;", "(P211 @s)"},
        {"OPEN c USING 5;", "(P198 @c (L0 Integer:5))"},
        {"CLOSE c;", "(P185 @c)"},
        {"REFRESH c;", "(P201 @c)"},
        {"FETCH NEXT FROM c INTO x, y;",
         "(P191 L0/1 @c (L0 (L0 R=(K58:x nil nil)) (L0 R=(K58:y nil nil))))"},
        {"FETCH ABSOLUTE 3 FROM c (a, b) INTO v[1];",
         "(P191 (L0/5 Integer:3) @c (L0 (L0 L=a R=(K3:v (L0 Integer:1) nil)) (L0 L=b)))"},
        {"FETCH FROM c;", "(P191 L0 @c nil)"},
        {"INSERT INTO c (a) VALUES (1, 2);",
         "(P194 @c (L0 (L0 L=a R=Integer:1) (L0 R=Integer:2)))"},
        {"UPDATE c SET a = 1;", "(P212 @c (L0 (L0 L=a R=Integer:1)))"},
        {"DELETE FROM c;", "(P188 @c)"},
        {"CALL p(1, 'a');", "(P183 (K38:p Integer:1 'a'))"},
        {"CALL p;", "(P183 K38:p)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Procedural(c.text), c.shape) << c.text;
}

TEST_F(BlockTest, CaseSelectorIsCopiedIntoEachCondition) {
    // The selector x + 1 is written once but needed in two comparisons, (x + 1) = 1 and (x + 1) =
    // 2.
    auto expr = CompileWith(BodyEntry(kScript),
                            "BEGIN CASE x + 1 WHEN 1 THEN ABORT; WHEN 2 THEN "
                            "ABORT; END CASE; END");
    const TVODExprToken* conditions = expr->Tree()->Item(1)->Item(0)->Item(0);
    // ASSERT stops the test here, before Item(1) is read from a list that may be too short.
    ASSERT_EQ(conditions->ItemCount(), 2);
    // The two selectors must be separate nodes with equal content; a shared node would let a
    // change made under one condition show up in the other.
    EXPECT_NE(conditions->Item(0)->Left(), conditions->Item(1)->Left());
    EXPECT_TRUE(ExprTokenTreesEqual(conditions->Item(0)->Left(), conditions->Item(1)->Left()));
}

TEST_F(BlockTest, NamesOfOldRoutinesBecomeTexts) {
    // With ectxCompatibility, bare table names in START TRANSACTION and bare column names in
    // FETCH, UPDATE and INSERT are stored as string constants. Without it they stay names, as the
    // second check shows for the same text.
    const uint32_t old = kScript | ectxCompatibility;
    EXPECT_EQ(Procedural("START TRANSACTION ON TABLES Customers, Orders;", old),
              "(P210 (L0 'Customers' 'Orders') nil)");
    EXPECT_EQ(Procedural("START TRANSACTION ON TABLES Customers, Orders;"),
              "(P210 (L0 Customers Orders) nil)");
    // Just the column list turns into texts; the INTO targets x and y remain variables.
    EXPECT_EQ(Procedural("FETCH FROM c (Name, Total) INTO x, y;", old),
              "(P191 L0 @c (L0 (L0 L='Name' R=(K58:x nil nil)) (L0 L='Total' R=(K58:y nil nil))))");
    EXPECT_EQ(Procedural("UPDATE c SET Name = 'n';", old), "(P212 @c (L0 (L0 L='Name' R='n')))");
    EXPECT_EQ(Procedural("INSERT INTO c (Name) VALUES ('n');", old),
              "(P194 @c (L0 (L0 L='Name' R='n')))");
}

}  // namespace vodexpr_parse_stmt_test
}  // namespace sqltest
