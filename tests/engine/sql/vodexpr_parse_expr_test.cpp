/*
 * Compiles short SQL expressions and checks what the parser makes of them: the rendered tree, the
 * type and position of single nodes, or the exact error raised. Broad coverage sits in tables of
 * source text and expected result, and the failing row's text is streamed into the message so that
 * it can be found. The tests reach the parser through the fixture helpers Parse, MakeExpr and
 * ParseError, or through a TTestExpr built around a custom entry function when a particular parser
 * method or flag is under test. With a hand-built TTestExpr the text has to be set before Compile,
 * and the tree is read afterwards.
 */
#include <gtest/gtest.h>

#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_parse_expr_test {

// A filter admits CONTAINS and user-defined functions, but the error table below shows it refusing
// sub-queries, row values, qualified names and parameters. Rows that need those use kWhere.
constexpr uint32_t kFilter = ectxFilterExpr;
// A construct whose bit is missing from the mask raises an error instead of being skipped. With
// mask 0, for example, CONTAINS is refused at its keyword.
constexpr uint32_t kWhere = ectxRowValues | ectxContains | ectxQueries | ectxColumnQualifier |
                            ectxSchemaQualifier | ectxDynamicParams;

// Shared by the expression and the data type tables. In a shape an operator or list stands in
// parentheses before its operands, a number is written as type and text such as Integer:2, a
// character string keeps its quotes, and nil marks an empty child slot.
struct ShapeCase {
    uint32_t flags;
    const char* text;
    // In DataTypes this describes just the type node, the second item of the CAST, not the whole
    // expression.
    const char* shape;
};

// The shape exposes how operands were grouped, which is what a change in precedence would disturb.
// "1 - 2 - 3" must give (- (- 1 2) 3), since grouping to the right would turn the value from -4
// into 2. NOT binds looser than a comparison but tighter than AND, so "NOT a = 1 AND b = 2"
// negates just the first comparison.
TEST_F(ParserTest, ExpressionShapes) {
    // Several rows pin a boundary. 2147483647 is the largest signed 32-bit integer, one more
    // becomes BigInt, and the long run of nines no longer fits 64 bits and becomes Float. DATE
    // '2024-02-30' is accepted with its text intact, so the calendar is not checked while parsing.
    // A col node has one slot for subscripts and one for the collation, and the unused one stays
    // nil.
    const ShapeCase cases[] = {
        // The filter example: precedence of AND over OR, parentheses, predicates.
        {kFilter, "Name LIKE 'A%' AND (Balance > 1000 OR Country IN ('DE', 'AT'))",
         "(AND (LIKE Name 'A%') (OR (> Balance Integer:1000) (IN Country 'DE' 'AT')))"},
        {kFilter, "a OR b AND c", "(OR a (AND b c))"},
        {kFilter, "NOT a = 1", "(NOT (= a Integer:1))"},
        {kFilter, "NOT a = 1 AND b = 2", "(AND (NOT (= a Integer:1)) (= b Integer:2))"},
        {kFilter, "- 2 * 3", "(* (NEG Integer:2) Integer:3)"},
        {kFilter, "1 + 2 * 3", "(+ Integer:1 (* Integer:2 Integer:3))"},
        {kFilter, "1 - 2 - 3", "(- (- Integer:1 Integer:2) Integer:3)"},
        {kFilter, "a MOD 2 / b", "(/ (MOD a Integer:2) b)"},
        {kFilter, "a || b", "(+ a b)"},
        {kFilter, "+5", "Integer:5"},
        {kFilter, "a < > 1", "(<> a Integer:1)"},
        {kFilter, "a >< 1", "(<> a Integer:1)"},
        {kFilter, "a <= 1 OR a >= 2 OR a < 3 OR a > 4",
         "(OR (OR (OR (<= a Integer:1) (>= a Integer:2)) (< a Integer:3)) (> a Integer:4))"},
        {kFilter, "x IN ()", "(IN x)"},
        {kFilter, "x NOT IN (1, 2)", "(NOT-IN x Integer:1 Integer:2)"},
        {kFilter, "Amount BETWEEN 10 AND 20", "(BETWEEN Amount Integer:10 Integer:20)"},
        {kFilter, "Amount NOT BETWEEN 1 + 1 AND 3",
         "(NOT-BETWEEN Amount (+ Integer:1 Integer:1) Integer:3)"},
        {kFilter, "a NOT LIKE 'x!%' ESCAPE '!'", "(NOT-LIKE a 'x!%' '!')"},
        {kFilter, "Balance IS NULL", "(IS-NULL Balance Unknown:NULL)"},
        {kFilter, "Balance IS NOT NULL", "(IS-NOT-NULL Balance Unknown:NULL)"},
        {kFilter, "Notes CONTAINS 'red blue'", "(CONTAINS Notes 'red blue')"},
        {kFilter, "Notes CONTAINS ANY 'red'", "(CONTAINS-ANY Notes 'red')"},
        {kFilter, "Notes DOES NOT CONTAIN 'x'", "(NOT-CONTAINS Notes 'x')"},
        {kFilter, "Notes DOES NOT CONTAIN ANY 'x'", "(NOT-CONTAINS-ANY Notes 'x')"},
        // Literals.
        {kFilter, "TRUE", "Boolean:TRUE"},
        {kFilter, "null", "Unknown:null"},
        {kFilter, "'it''s'", "'it's'"},
        {kFilter, "#65", "'A'"},
        {kFilter, "2147483647", "Integer:2147483647"},
        {kFilter, "2147483648", "BigInt:2147483648"},
        {kFilter, "99999999999999999999", "Float:99999999999999999999"},
        {kFilter, "1.5E3", "Float:1.5E3"},
        {kFilter, "X'0AFF'", "VarByte:0AFF"},
        {kFilter, "DATE '2024-02-30'", "Date:2024-02-30"},
        {kFilter, "TIME '10:00'", "Time:10:00"},
        {kFilter, "TIMESTAMP '2024-01-01 10:00'", "Timestamp:2024-01-01 10:00"},
        // Names.
        {kFilter, "\"First Name\" = 'x'", "(= First Name 'x')"},
        {kFilter, "\"DATE\" = 1", "(= DATE Integer:1)"},
        {kFilter, "Tags[1 + i]", "(col Tags (L0 (+ Integer:1 i)) nil)"},
        {kFilter, "Name COLLATE ANSI_CI = 'x'", "(= (col Name nil (L124 ANSI_CI)) 'x')"},
        {kFilter, "Name COLLATE \"ENU_CI\" = 'x'", "(= (col Name nil (L124 ENU_CI)) 'x')"},
        {kFilter, "TextSearch(Notes, 'a', 'Y', 'CONTAINS')",
         "(udf:TextSearch Notes 'a' 'Y' 'CONTAINS')"},
        {kFilter, "MyFunc()", "(udf:MyFunc)"},
        // A name is called when "(" follows it, across blanks and comments.
        {kFilter, "MyFunc (1)", "(udf:MyFunc Integer:1)"},
        {kFilter, "MyFunc\r\n(1)", "(udf:MyFunc Integer:1)"},
        {kFilter, "MyFunc /* c */ (1)", "(udf:MyFunc Integer:1)"},
        {kFilter, "MyFunc -- c\r\n(1)", "(udf:MyFunc Integer:1)"},
        {kFilter, "a - (1)", "(- a Integer:1)"},
        {kFilter, "a /(1)", "(/ a Integer:1)"},
        {kFilter, "a", "a"},
        {kWhere, "T.Name = 'x'", "(= T.Name 'x')"},
        // Row values, parameters, sub-queries.
        {kWhere, "( a, b ) = ( 1, 2 )", "(= (ROW a b) (ROW Integer:1 Integer:2))"},
        {kWhere, "a = ?", "(= a ?)"},
        {kWhere, "a IN (SELECT b FROM t)", "(IN a (QUERY))"},
        // Interval literals and differences.
        {kFilter, "INTERVAL '1-2' YEAR TO MONTH", "Interval Year To Month:1-2"},
        {kFilter, "(t2 - t1) HOUR TO MINUTE", "(IDIFF t2 t1)"},
        {kFilter, "(t2 - t1)", "(- t2 t1)"},
    };
    // Parse hands back a text starting with "ERROR: " when compiling fails, as DataTypes relies
    // on, so a row that stops parsing appears as a mismatch and the remaining rows still run.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.flags, c.text), c.shape) << c.text;
}

// The line break and the two blanks of indentation make line, column and text offset differ from
// one another, so that mixing them up would be noticed.
TEST_F(ParserTest, NodeTypesAndPositions) {
    auto expr = MakeExpr(kFilter, "a + 1.5 = b\r\n  AND (t2 - t1) HOUR TO MINUTE > 'x'");
    expr->Compile();
    const TVODExprToken* root = expr->Tree();
    // Stops the test if the root has the wrong kind, because the lines below follow its children
    // without checking them.
    ASSERT_EQ(root->Kind, etkBinaryOp);
    EXPECT_EQ(root->Code, eopAnd);
    EXPECT_EQ(root->DataType, kDataTypeBoolean);
    // An operator node stands at the token after its first symbol.
    EXPECT_EQ(root->Line, 2);
    // AND covers columns 3 to 5 of the second line, so the token after it, the opening
    // parenthesis, is at column 7.
    EXPECT_EQ(root->Column, 7);
    const TVODExprToken* sum = root->Left()->Left();
    EXPECT_EQ(sum->Code, eopAdd);
    // The plus sign is at column 3, and the node takes the position of 1.5, which starts at column
    // 5.
    EXPECT_EQ(sum->Column, 5);
    EXPECT_EQ(sum->Left()->Column, 1);
    // Text offsets count from 1, as lines and columns do.
    EXPECT_EQ(sum->Left()->TextOffset, 1);
    EXPECT_EQ(sum->Right()->DataType, kDataTypeFloat);
    const TVODExprToken* difference = root->Right()->Left();
    EXPECT_EQ(difference->Code, eopIntervalDifference);
    EXPECT_EQ(difference->DataType, kDataTypeIntervalDayTime);
    // The qualifier is kept as a bit mask: HOUR is 64 and MINUTE is 32, giving 96.
    EXPECT_EQ(difference->SubType, 96);
    // Parentheses make no node of their own, so this flag on the enclosed node is how the tree
    // remembers them.
    EXPECT_TRUE(difference->Parenthesized);
    EXPECT_EQ(difference->Left()->Line, 2);
    // The first line has 11 characters plus carriage return and line feed, so the second line
    // starts at offset 14, and t2 at column 8 lies at 14 + 7 = 21. Both characters of the line
    // break count.
    EXPECT_EQ(difference->Left()->TextOffset, 21);
    // The first source token of an operator is its leftmost operand.
    EXPECT_EQ(GetFirstSourceToken(root)->Name, "a");
}

TEST_F(ParserTest, IntervalQualifiers) {
    struct Case {
        const char* qualifier;
        // YEAR and MONTH give 13, the fields from DAY down to MSECOND give 14. The two groups do
        // not mix: YEAR TO DAY is rejected in the error table below.
        int32_t type;
        // Every field from the first to the last one named is set, including those between. The
        // bits are MONTH 2, YEAR 4, MSECOND 8, SECOND 16, MINUTE 32, HOUR 64 and DAY 128, so DAY
        // TO MINUTE is 128 + 64 + 32 = 224.
        int32_t mask;
    };
    const Case cases[] = {
        {"YEAR", 13, 4},
        {"MONTH", 13, 2},
        {"YEAR TO MONTH", 13, 6},
        {"DAY", 14, 128},
        {"DAY TO HOUR", 14, 192},
        {"DAY TO MINUTE", 14, 224},
        {"DAY TO SECOND", 14, 240},
        {"DAY TO MSECOND", 14, 248},
        {"HOUR", 14, 64},
        {"HOUR TO MINUTE", 14, 96},
        {"HOUR TO SECOND", 14, 112},
        {"HOUR TO MSECOND", 14, 120},
        {"MINUTE", 14, 32},
        {"MINUTE TO SECOND", 14, 48},
        {"MINUTE TO MSECOND", 14, 56},
        {"SECOND", 14, 16},
        {"SECOND TO MSECOND", 14, 24},
        {"MSECOND", 14, 8},
    };
    for (const auto& c : cases) {
        // The same '1' is accepted even for YEAR TO MONTH, so the content of the literal is not
        // matched against its fields at this stage.
        auto expr = MakeExpr(kFilter, std::string("INTERVAL '1' ") + c.qualifier);
        expr->Compile();
        EXPECT_EQ(expr->Tree()->DataType, c.type) << c.qualifier;
        EXPECT_EQ(expr->Tree()->SubType, c.mask) << c.qualifier;
    }
}

// Two kinds of position are pinned. An "Expected" message points at the start of the offending
// token, as with the second "=" at column 7 of "a = b = c". A "Missing" message means the text ran
// out, and it points at the last character: "a IN (1, 2" has 10 characters and reports column 10.
TEST_F(ParserTest, SyntaxErrorsWithMessageAndPosition) {
    struct Case {
        uint32_t flags;
        const char* text;
        // The message without the frame that Error700 puts around it from the line and column.
        const char* inner;
        int32_t line;
        int32_t column;
    };
    // Some positions show how late a decision falls. "(a, b)" is an ordinary parenthesized
    // expression until the comma, so the refusal of row values is reported there, and a table
    // qualifier is refused at its dot. LEFT is read as a function and therefore demands a
    // parenthesis, whereas a quoted keyword such as "DATE" in the shapes table is a plain column
    // name.
    const Case cases[] = {
        {kFilter, "a = b = c", "Expected end of expression but instead found =", 1, 7},
        {kFilter, "a = ", "Missing expression", 1, 4},
        {kFilter, "a +\r\n", "Missing expression", 2, 1},
        {kFilter, "- - 5", "Expected expression but instead found -", 1, 3},
        {kFilter, "a | b", "Expected | but instead found b", 1, 5},
        {kFilter, "a NOT x", "Expected BETWEEN, LIKE, IN but instead found x", 1, 7},
        {kFilter, "a IS 1", "Expected NULL, NOT but instead found 1", 1, 6},
        {kFilter, "a IS NOT 1", "Expected NULL but instead found 1", 1, 10},
        {kFilter, "a BETWEEN 1 OR 2", "Expected AND but instead found OR", 1, 13},
        {kFilter, "a IN 1", "Expected ( but instead found 1", 1, 6},
        {kFilter, "a IN (1, 2", "Missing )", 1, 10},
        {kFilter, "(a = 1", "Missing )", 1, 6},
        {kFilter, "DATE 5", "Expected date constant but instead found 5", 1, 6},
        {kFilter, "TIME", "Missing time constant", 1, 4},
        {kFilter, "INTERVAL '1' WEEK",
         "Expected YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND but instead found WEEK", 1, 14},
        {kFilter, "INTERVAL '1' DAY TO YEAR",
         "Expected HOUR, MINUTE, SECOND, MSECOND but instead found YEAR", 1, 21},
        {kFilter, "INTERVAL '1' YEAR TO DAY", "Expected MONTH but instead found DAY", 1, 22},
        {kFilter, "1e400", "Expected numeric constant but instead found 1e400", 1, 1},
        {kFilter, "1.2.3", "Expected numeric constant but instead found 1.2.3", 1, 1},
        {kFilter, "#300", "Expected character constant but instead found #300", 1, 1},
        {kFilter, "#", "Expected character constant but instead found #", 1, 1},
        {kFilter, "a + *", "Invalid expression * found, columns wildcard (*) not allowed", 1, 5},
        {kFilter, "a = ?", "Invalid expression ? found, dynamic parameter references not allowed",
         1, 5},
        {kFilter, "a IN (SELECT b FROM t)",
         "Invalid expression SELECT found, query expression not allowed", 1, 7},
        {kFilter, "(a, b) = (1, 2)", "Invalid expression , found, row values not allowed", 1, 3},
        {kFilter, "Customers.Name = 'x'", "Invalid expression . found, table qualifier not allowed",
         1, 10},
        {kWhere, "t.", "Missing column name", 1, 2},
        {kFilter, "Name COLLATE 5", "Expected collation name but instead found 5", 1, 14},
        {kFilter, "Tags[1", "Missing ]", 1, 6},
        {0, "Notes CONTAINS 'x'",
         "Invalid expression CONTAINS found, CONTAINS and DOES NOT CONTAIN operators not allowed",
         1, 7},
        {0, "Notes DOES NOT CONTAIN 'x'",
         "Invalid expression DOES found, CONTAINS and DOES NOT CONTAIN operators not allowed", 1,
         7},
        {kFilter, "Notes DOES CONTAIN 'x'", "Expected NOT but instead found CONTAIN", 1, 12},
        {ectxColumnExpr, "MyFunc(1)",
         "Invalid expression MyFunc found, user-defined function references not allowed", 1, 1},
        {kFilter, "DATE", "Missing date constant", 1, 4},
        {kFilter, "LEFT = 1", "Expected ( but instead found =", 1, 6},
        // A name followed by a token that cannot be read.
        {kFilter, "a 'x", "Missing '", 1, 4},
        {kFilter, "a \"x", "Missing \"", 1, 4},
        {kFilter, "a X'0", "Missing '", 1, 5},
        {kFilter, "a /* x", "Missing /", 1, 6},
        {kFilter, "a\r\n  'x", "Missing '", 2, 4},
    };
    for (const auto& c : cases) {
        EVODException e = ParseError(c.flags, c.text);
        EXPECT_EQ(e.ErrorCode(), 700) << c.text;
        EXPECT_EQ(e.ErrorMsg(), Error700(c.inner, c.line, c.column)) << c.text;
        // The position is checked in the exception's own fields as well as in the message, since
        // the two could drift apart.
        EXPECT_EQ(e.Line(), c.line) << c.text;
        EXPECT_EQ(e.Column(), c.column) << c.text;
    }
}

// With the same mask and text the error table expects a refusal at the dot. AllowQualifier lifts
// that, but the qualifier is discarded, unlike under kWhere, where T.Name keeps it.
TEST_F(ParserTest, TableQualifierDroppedWhenTheOwnerAllowsIt) {
    auto expr = MakeExpr(kFilter, "Customers.Name = 'x'");
    // Has to be set before Compile, which is when the dot is met.
    expr->AllowQualifier = true;
    expr->Compile();
    EXPECT_EQ(Shape(expr->Tree()), "(= Name 'x')");
}

// In an ordinary expression NOT after an operand must lead to BETWEEN, LIKE or IN, so "NOT NULL"
// would be an error. The flag makes the parser stop in front of NOT and leave both words to the
// code that reads the column definition.
TEST_F(ParserTest, NotNullLeftToTheCallerInColumnDefinitions) {
    auto expr = std::make_unique<TTestExpr>(
        parser,
        [](TVODExprParser& p) {
            PVODExprToken tree = p.ParseExpression(ectxNotNullToCaller);
            // The current token is still NOT, which shows that the expression parser looked at it
            // without consuming it.
            EXPECT_TRUE(p.IsKeyword("NOT"));
            p.NextToken();
            EXPECT_TRUE(p.IsKeyword("NULL"));
            p.NextToken();
            return tree;
        },
        "column");
    expr->SetText("a + 1 NOT NULL");
    expr->Compile();
    EXPECT_EQ(Shape(expr->Tree()), "(+ a Integer:1)");
}

TEST_F(ParserTest, DeepNestingIsRefusedNotFatal) {
    // Goes past the limit by a small margin, so the test follows kMaxNesting if its value changes.
    // Refusing at a fixed depth keeps recursive parsing from exhausting the stack, which could not
    // be caught as an exception.
    std::string text(TVODExprParser::kMaxNesting + 5, '(');
    text += "1";
    text += std::string(TVODExprParser::kMaxNesting + 5, ')');
    EVODException e = ParseError(kFilter, text);
    EXPECT_EQ(e.ErrorCode(), 700);
    EXPECT_NE(e.ErrorMsg().find("nested too deeply"), std::string::npos);

    // Moderate nesting must still work, and since parentheses add no nodes, 50 pairs around 1 come
    // down to the bare constant.
    std::string fine(50, '(');
    fine += "1";
    fine += std::string(50, ')');
    EXPECT_EQ(Parse(kFilter, fine), "Integer:1");
}

// OR groups to the left, so the tree is ((a = 0 OR a = 1) OR a = 2) and so on, nearly 20,000
// levels deep, although the text has no parentheses. A long chain must not count as nesting, and
// code that spends a stack frame per level on parsing or freeing it could overflow the stack.
TEST_F(ParserTest, LongConditionChainsParseAndFree) {
    std::string text = "a = 0";
    for (int i = 1; i < 20000; ++i)
        text += " OR a = " + std::to_string(i);
    auto expr = MakeExpr(kFilter, text);
    expr->Compile();
    EXPECT_EQ(expr->Tree()->Code, eopOr);
    // Frees the deep tree while the test is still running, and Tree() must then be null.
    expr->Uncompile();
    EXPECT_EQ(expr->Tree(), nullptr);
}

// The numbers after TYPE are the data type and its subtype, followed by the child slots. Character
// types have a length and a collation, DECIMAL a precision and a scale. CHAR and BYTE without a
// length get 1, while VARCHAR(20) keeps its 20 and a bare VARBYTE leaves the slot nil.
TEST_F(ParserTest, DataTypes) {
    const ShapeCase cases[] = {
        {0, "CAST(a AS VARCHAR(20))", "(TYPE 1/0 Integer:20 nil)"},
        {0, "CAST(a AS CHAR)", "(TYPE 1/130 Integer:1 nil)"},
        {0, "CAST(a AS CHARACTER(5) COLLATE ANSI)", "(TYPE 1/130 Integer:5 (L124 ANSI))"},
        {0, "CAST(a AS CHARACTER VARYING(5))", "(TYPE 1/0 Integer:5 nil)"},
        {0, "CAST(a AS CHARACTER LARGE OBJECT)", "(TYPE 3/150 nil nil)"},
        {0, "CAST(a AS CLOB)", "(TYPE 3/150 nil nil)"},
        {0, "CAST(a AS GUID)", "(TYPE 1/140 nil nil)"},
        {0, "CAST(a AS VARBYTE)", "(TYPE 2/0 nil)"},
        {0, "CAST(a AS BYTE)", "(TYPE 2/130 Integer:1)"},
        {0, "CAST(a AS BINARY LARGE OBJECT)", "(TYPE 3/0)"},
        {0, "CAST(a AS DECIMAL)", "(TYPE 9/0 nil nil)"},
        {0, "CAST(a AS NUMERIC(19, 2))", "(TYPE 9/0 Integer:19 Integer:2)"},
        {0, "CAST(a AS FLOAT)", "(TYPE 8/0)"},
        {0, "CAST(a AS DOUBLE PRECISION)", "(TYPE 8/0)"},
        {0, "CAST(a AS BOOL)", "(TYPE 4/0)"},
        {0, "CAST(a AS INT)", "(TYPE 6/0)"},
        {0, "CAST(a AS INTERVAL DAY TO SECOND)", "(TYPE 14/240)"},
        {0, "CAST(a AS TIMESTAMP)", "(TYPE 12/0)"},
    };
    for (const auto& c : cases) {
        auto expr = MakeExpr(c.flags, c.text);
        expr->Compile();
        // Item 0 of the CAST is the value being converted and item 1 is the type.
        EXPECT_EQ(Shape(expr->Tree()->Item(1)), c.shape) << c.text;
    }
    // DOUBLE and BINARY are incomplete type names on their own, so the parser insists on the next
    // word and reports the token found in its place.
    EXPECT_EQ(Parse(0, "CAST(a AS DOUBLE)"),
              "ERROR: " + Error700("Expected PRECISION but instead found )", 1, 17));
    EXPECT_EQ(Parse(0, "CAST(a AS TEXT)"),
              "ERROR: " + Error700("Expected data type but instead found TEXT", 1, 11));
    EXPECT_EQ(Parse(0, "CAST(a AS BINARY OBJECT)"),
              "ERROR: " + Error700("Expected LARGE but instead found OBJECT", 1, 18));
}

TEST_F(ParserTest, LengthRequiredForVariableTypes) {
    // The third argument of ParseDataType makes the length compulsory, which CAST does not ask
    // for. The fourth, used further down, makes the type itself optional.
    auto entry = [](TVODExprParser& p) {
        PVODExprToken type = p.NewToken(etkDataType, 0);
        p.ParseDataType(*type, 0, true, false);
        return type;
    };
    TTestExpr expr(parser, entry, "column");
    expr.SetText("VARCHAR");
    try {
        expr.Compile();
        // Reached just when the missing length was accepted.
        ADD_FAILURE();
    } catch (const EVODException& e) {
        // The last argument matches the word given to the TTestExpr constructor, which becomes
        // part of the message.
        EXPECT_EQ(e.ErrorMsg(), Error700("Missing (", 1, 7, "column"));
    }
    // The same object is used again after its failed Compile, so an error must not leave it
    // unusable.
    expr.SetText("VARCHAR(10)");
    expr.Compile();
    EXPECT_EQ(Shape(expr.Tree()), "(TYPE 1/0 Integer:10 nil)");

    TTestExpr optional(
        parser,
        [](TVODExprParser& p) {
            PVODExprToken type = p.NewToken(etkDataType, 0);
            // With an optional type, a word that is no type name gives false instead of an error,
            // and the parser stays on that word so that the caller can read it as something else.
            EXPECT_FALSE(p.ParseDataType(*type, 0, false, true));
            EXPECT_EQ(p.TokenValue(), "Name");  // nothing consumed
            return type;
        },
        "column");
    optional.SetText("Name");
    optional.Compile();
}

}  // namespace vodexpr_parse_expr_test
}  // namespace sqltest
