/*
 * Checks how built-in functions, CASE and CAST are parsed, in the same way as the expression
 * tests: compile a text, then compare the rendered tree, single nodes or the error message. The
 * shapes matter because the parser normalizes as it reads, so synonyms, keyword separators and
 * commas, and omitted defaults end in one form that later stages can rely on. The error table
 * covers the other side, where a separator, keyword or permission is missing.
 */
#include <gtest/gtest.h>

#include "sqlparse_fixture.h"

namespace sqltest {
namespace vodexpr_parse_func_test {

// With no bit set the ordinary functions still parse, but COUNT and ERRORMSG are refused. The two
// masks below each add one of those groups.
constexpr uint32_t kPlain = 0;
constexpr uint32_t kAggregates = ectxAggregates;
constexpr uint32_t kProcedural = ectxExceptions;

// A function is rendered as its name, its code, and after a slash its options when there are any.
// Spellings are folded together: char_length becomes CHARACTER_LENGTH:69 and TRUNCATE becomes
// TRUNC:107. A keyword separator and a comma are interchangeable, so LEFT(Name FOR 3) and
// LEFT(Name, 3) must give the same tree.
TEST_F(ParserTest, FunctionShapes) {
    struct Case {
        uint32_t flags;
        const char* text;
        // For LIST the number after the slash adds 1 for DISTINCT and 2 for ORDERED, so both
        // together give 3.
        const char* shape;
    };
    // Some calls are rewritten. TRIM(LEADING '0' FROM Code) turns into LTRIM with the character
    // first, and ALLTRIM(Name) is given a blank as that character. EXTRACT drops its field word,
    // which selects the function code: 61 for YEAR, 53 for DAYOFWEEK. CAST has six slots, for
    // value, type, date format, time format, decimal character and the pair of Boolean literals,
    // with nil where an option was not written.
    const Case cases[] = {
        {kPlain, "CURRENT_DATE", "(CURRENT_DATE:39)"},
        {kPlain, "CURRENT_DATE()", "(CURRENT_DATE:39)"},
        {kPlain, "CURRENT_DATE(UTC)", "(CURRENT_DATE:39 Unknown:UTC)"},
        {kPlain, "current_timestamp", "(CURRENT_TIMESTAMP:42)"},
        {kPlain, "PI()", "(PI:80)"},
        {kPlain, "INTRANSACTION", "(INTRANSACTION:66)"},
        {kPlain, "INTRANSACTION('Demo')", "(INTRANSACTION:66 'Demo')"},
        {kPlain, "RAND()", "(RAND:85)"},
        {kPlain, "RAND(RANGE 10)", "(RAND:85/1 Integer:10)"},
        {kPlain, "ABS(-a)", "(ABS:18 (NEG a))"},
        {kPlain, "char_length(Name)", "(CHARACTER_LENGTH:69 Name)"},
        {kPlain, "UCASE(Name)", "(UCASE:109 Name)"},
        {kPlain, "ALLTRIM(Name)", "(ALLTRIM:104 ' ' Name)"},
        {kPlain, "CARDINALITY(a = 1)", "(CARDINALITY:25 (= a Integer:1))"},
        {kPlain, "ATAN2(1, 2)", "(ATAN2:22 Integer:1 Integer:2)"},
        {kPlain, "CONCAT(a WITH b)", "(CONCAT:33 a b)"},
        {kPlain, "LEFT(Name, 3)", "(LEFT:68 Name Integer:3)"},
        {kPlain, "LEFT(Name FOR 3)", "(LEFT:68 Name Integer:3)"},
        {kPlain, "POSITION('a' IN Name)", "(POS:81 'a' Name)"},
        {kPlain, "POWER(2 TO 8)", "(POWER:82 Integer:2 Integer:8)"},
        {kPlain, "QUOTEDSTR(a)", "(QUOTEDSTR:83 a)"},
        {kPlain, "QUOTEDSTR(a USING '\"')", "(QUOTEDSTR:83 a '\"')"},
        {kPlain, "ROUND(a TO 2)", "(ROUND:89 a Integer:2)"},
        {kPlain, "TRUNCATE(a)", "(TRUNC:107 a)"},
        {kPlain, "SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTR:99 Name Integer:2 Integer:3)"},
        {kPlain, "SUBSTRING(Name, 2, 3)", "(SUBSTR:99 Name Integer:2 Integer:3)"},
        {kPlain, "SUBSTR(Name, 2)", "(SUBSTR:99 Name Integer:2)"},
        {kPlain, "REPLACE('a' WITH 'b' IN Name)", "(REPLACE:87 'a' 'b' Name)"},
        {kPlain, "NULLIF(a, 0)", "(NULLIF:77 a Integer:0)"},
        {kPlain, "IFNULL(a THEN 1 ELSE 2)", "(IFNULL:64 a Integer:1 Integer:2)"},
        {kPlain, "IF(a > 1, 'x', 'y')", "(IF:65 (> a Integer:1) 'x' 'y')"},
        {kPlain, "COALESCE(a, b, 0)", "(COALESCE:30 a b Integer:0)"},
        {kPlain, "EOF(c1)", "(EOF:46 @c1)"},
        {kPlain, "COLUMNNAME(c1, 2)", "(COLUMNNAME:32 @c1 Integer:2)"},
        {kPlain, "ROWSAFFECTED(s1)", "(ROWSAFFECTED:91 @s1)"},
        {kAggregates, "SUM(DISTINCT a)", "(SUM:100/1 a)"},
        {kAggregates, "MAX(a) - MIN(a)", "(- (MAX:75 a) (MIN:76 a))"},
        {kAggregates, "COUNT(*)", "(COUNT:36 *)"},
        {kAggregates, "COUNT(DISTINCT a)", "(COUNT:36/1 a)"},
        {kAggregates, "LIST(DISTINCT ORDERED Name USING '; ')", "(LIST:70/3 Name '; ')"},
        {kAggregates, "LIST(ORDERED Name)", "(LIST:70/2 Name)"},
        {kPlain, "EXTRACT(DAYOFWEEK FROM OrderDate)", "(F:53 OrderDate)"},
        {kPlain, "EXTRACT(YEAR, d)", "(F:61 d)"},
        {kPlain, "TRIM(LEADING '0' FROM Code)", "(LTRIM:105 '0' Code)"},
        {kPlain, "TRIM(BOTH ' ' FROM x)", "(ALLTRIM:104 ' ' x)"},
        {kPlain, "CAST(x AS INTEGER)", "(CAST:28 x (TYPE 6/0) nil nil nil nil)"},
        {kPlain, "CAST(x AS VARCHAR(20) DATE FORMAT 'yyyy-mm-dd')",
         "(CAST:28 x (TYPE 1/0 Integer:20 nil) 'yyyy-mm-dd' nil nil nil)"},
        {kPlain,
         "CAST(x, CHAR(5) TIME FORMAT 'hh:nn' AM LITERAL 'a' PM LITERAL 'p' DECIMAL CHAR ',' "
         "BOOLEAN TRUE LITERAL 'J' FALSE LITERAL 'N')",
         "(CAST:28 x (TYPE 1/130 Integer:5 nil) nil 'hh:nn' ',' (L0 'J' 'N'))"},
        {kPlain, "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
         "(CASE:63 (F:26 (= x Integer:1) (= x Integer:2) Boolean:TRUE) (F:27 'a' 'b' "
         "Unknown:NULL))"},
        {kPlain, "CASE WHEN a > 1 THEN 'x' ELSE 'y' END",
         "(CASE:63 (F:26 (> a Integer:1) Boolean:TRUE) (F:27 'x' 'y'))"},
        {kProcedural, "ERRORCODE", "(ERRORCODE:47)"},
        {kPlain, "CURRENT_GUID", "(CURRENT_GUID:40)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.flags, c.text), c.shape) << c.text;
}

TEST_F(ParserTest, FunctionNodeDetails) {
    // The product binds tighter than the sum, so the version is the left operand of the root and
    // LENGTH is the right operand of its right operand.
    auto expr = MakeExpr(kPlain, "CURRENT_VERSION + 0 * LENGTH(CURRENT_GUID)");
    expr->Compile();
    const TVODExprToken* version = expr->Tree()->Left();
    EXPECT_EQ(version->DataType, kDataTypeDecimal);
    EXPECT_EQ(version->Scale, 2);
    const TVODExprToken* length = expr->Tree()->Right()->Right();
    EXPECT_EQ(length->DataType, kDataTypeInteger);
    EXPECT_EQ(length->Item(0)->SubType, kSubTypeGUID);
    EXPECT_EQ(length->Column, 23);  // the function node stands at its name

    // The ELSE condition of a CASE list is the TRUE constant of code 156.
    expr = MakeExpr(kPlain, "CASE WHEN a THEN 1 END");
    expr->Compile();
    // A CASE holds two lists of equal length, the conditions in item 0 and the results in item 1,
    // paired by index. Without an ELSE both gain a last entry, the TRUE condition here and a NULL
    // result in the other list.
    const TVODExprToken* conditions = expr->Tree()->Item(0);
    EXPECT_EQ(conditions->Item(1)->Code, eclElseCondition);
    EXPECT_EQ(conditions->Item(1)->Kind, etkConstant);
    EXPECT_TRUE(expr->Tree()->Item(1)->Item(1)->IsNullConstant());

    // Every WHEN of a simple CASE compares its own copy of the operand.
    expr = MakeExpr(kPlain, "CASE x + 1 WHEN 1 THEN 2 WHEN 3 THEN 4 END");
    expr->Compile();
    conditions = expr->Tree()->Item(0);
    // A node has a single Parent, so one operand node could not belong to both comparisons. The
    // next line checks that the copy points back to its own comparison.
    EXPECT_NE(conditions->Item(0)->Left(), conditions->Item(1)->Left());
    EXPECT_EQ(conditions->Item(0)->Left()->Parent, conditions->Item(0));
}

// Each text is a single line, so the rows give just a column and the line is fixed at 1.
TEST_F(ParserTest, FunctionErrors) {
    struct Case {
        uint32_t flags;
        const char* text;
        const char* inner;
        int32_t column;
    };
    // Where a keyword and a comma are both accepted, the message names both. IFNULL insists on its
    // third argument, whereas the shapes above allow SUBSTR without one. In "CAST(a AS DATE DATE
    // 'x')" the first DATE is the type and the second opens a format option, which is why FORMAT
    // is demanded next.
    const Case cases[] = {
        {kPlain, "CURRENT_DATE(LOCAL)", "Expected ) but instead found LOCAL", 14},
        {kPlain, "LEFT(Name)", "Expected FOR or , but instead found )", 10},
        {kPlain, "SUBSTRING(Name 2)", "Expected FROM or , but instead found 2", 16},
        {kPlain, "REPLACE(a, b c)", "Expected IN or , but instead found c", 14},
        {kPlain, "IFNULL(a, b)", "Expected ELSE or , but instead found )", 12},
        {kPlain, "CAST(a INTEGER)", "Expected AS or , but instead found INTEGER", 8},
        {kPlain, "POWER(2 8)", "Expected TO or , but instead found 8", 9},
        {kPlain, "ATAN2(1 2)", "Expected , but instead found 2", 9},
        {kPlain, "TRIM('0' FROM Code)", "Expected LEADING, TRAILING, BOTH but instead found '0'",
         6},
        {kPlain, "EXTRACT(CENTURY FROM d)",
         "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND "
         "but instead found CENTURY",
         9},
        {kPlain, "ABS", "Missing (", 3},
        {kPlain, "ABS(1", "Missing )", 5},
        {kPlain, "COUNT(Amount) > 1",
         "Invalid expression COUNT found, aggregate functions not allowed", 1},
        {kAggregates, "SUM(*)", "Invalid expression * found, columns wildcard (*) not allowed", 5},
        {kPlain, "ERRORMSG",
         "Invalid expression ERRORMSG found, exception handling statements and functions not "
         "allowed",
         1},
        {kPlain, "CASE x THEN 1 END", "Expected WHEN but instead found THEN", 8},
        {kPlain, "CASE WHEN a THEN 1", "Missing END", 18},
        {kPlain, "CASE WHEN a 1 END", "Expected THEN but instead found 1", 13},
        {kPlain, "EOF(1)", "Expected cursor name but instead found 1", 5},
        {kPlain, "STMTRESULT()", "Expected statement name but instead found )", 12},
        {kPlain, "EXISTS(SELECT a FROM t)",
         "Invalid expression SELECT found, query expression not allowed", 8},
        {kPlain, "CAST(a AS DATE DATE 'x')", "Expected FORMAT but instead found 'x'", 21},
    };
    for (const auto& c : cases) {
        EVODException e = ParseError(c.flags, c.text);
        EXPECT_EQ(e.ErrorMsg(), Error700(c.inner, 1, c.column)) << c.text;
    }
}

}  // namespace vodexpr_parse_func_test
}  // namespace sqltest
