/*
 * Pins the result types and the error messages that the validater gives for function calls. Each
 * call is put into a query over the fixture's tables, or compiled as an expression on its own, and
 * the outcome is compared as text: the type of a tree node, or a message with its line and column.
 * Dynamic parameters are read back from the tree's own list, where validation leaves the type it
 * inferred from the context. The tests share no state beyond what the base fixture sets up, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_valid_funcs_test {

// Reduces a whole statement to the type text of one expression, so a case needs just the call and
// the expected string.
class FunctionCheckTest : public ValidaterTest {
protected:
    // Type of the first select item's expression.
    std::string SelectType(const std::string& text) {
        auto expr = Query(text);
        // A statement without a tree yields a text that no case expects, so the case fails with
        // its call printed instead of dereferencing null.
        if (!expr->Tree())
            return "nil";
        // The last Item(0) steps from the select item down to the expression inside it; the
        // aggregate test below reads the select items themselves.
        return TypeOf(expr->Tree()->Item(eqiSelectList)->Item(0)->Item(0));
    }
};

TEST_F(FunctionCheckTest, ResultTypesOfScalarFunctions) {
    // The second number is the length, derived from constant arguments where possible:
    // REPEAT('ab', 3) gives 2 * 3 = 6 and LEFT(_Code, 3) gives 3, while LEFT(_Code, _ID) has no
    // constant count and keeps the column's 20. CONCAT adds 40 and 20 to 60, and alternatives take
    // the longest, so 'one' and 'three' give 5. IFNULL(_Name, 'x', _Code) gives 20 because the
    // tested _Name, 40 long, does not count towards the result. 3000000000 does not fit 32 bits,
    // which widens that CASE to BigInt.
    const std::pair<const char*, const char*> cases[] = {
        {"ABS(_Amount)", "Decimal/0 0 2"},
        {"ABS(INTERVAL '2' DAY)", "Interval Day/128 0 0"},
        {"SQRT(_ID)", "Float/0 0 0"},
        {"POWER(2, 8)", "Float/0 0 0"},
        {"FLOOR(_Amount)", "Integer/0 0 0"},
        {"SIGN(_Amount)", "Integer/0 0 0"},
        {"ROUND(_Amount, 1)", "Decimal/0 0 2"},
        {"RAND()", "Float/0 0 0"},
        {"RAND(_Status)", "SmallInt/0 0 0"},
        {"UPPER(_Code)", "Char/130 20 0"},
        {"LEFT(_Code, 3)", "VarChar/0 3 0"},
        {"LEFT(_Code, _ID)", "VarChar/0 20 0"},
        {"RIGHT(_Name, 2)", "VarChar/0 2 0"},
        {"REPEAT('ab', 3)", "VarChar/0 6 0"},
        {"SUBSTRING(_Code FROM 2 FOR 4)", "VarChar/0 4 0"},
        {"SUBSTRING(_Name FROM 2)", "VarChar/0 40 0"},
        {"REPLACE('a' WITH 'b' IN _Code)", "VarChar/0 20 0"},
        {"TRIM(BOTH 'x' FROM _Code)", "VarChar/0 20 0"},
        {"RTRIM(_Code)", "VarChar/0 20 0"},
        {"QUOTEDSTR(_Name, '|')", "VarChar/0 40 0"},
        {"CONCAT(_Name WITH _Code)", "VarChar/0 60 0"},
        {"LENGTH(_Notes)", "Integer/0 0 0"},
        {"POSITION('a' IN _Name)", "Integer/0 0 0"},
        {"EXTRACT(DAY FROM INTERVAL '5' DAY)", "Integer/0 0 0"},
        {"EXTRACT(MONTH FROM _Created)", "Integer/0 0 0"},
        {"COALESCE(1, 2.5)", "Float/0 0 0"},
        {"COALESCE(NULL, _Status, _ID)", "Integer/0 0 0"},
        {"COALESCE(_Code, _Name)", "VarChar/0 40 0"},
        {"NULLIF(_Amount, 2.5)", "Float/0 0 0"},
        {"IFNULL(_Name, 'x', _Code)", "VarChar/0 20 0"},
        {"IF(_Active, _Status, _Amount)", "Decimal/0 0 2"},
        {"CASE _Status WHEN 1 THEN 'one' WHEN 2 THEN 'three' END", "VarChar/0 5 0"},
        {"CASE WHEN _Active THEN _ID ELSE 3000000000 END", "BigInt/0 0 0"},
        {"Twice(_Status)", "Integer/0 0 0"},
    };
    for (const auto& [call, type] : cases)
        EXPECT_EQ(SelectType(std::string("SELECT ") + call + " FROM Companies"), type) << call;
}

TEST_F(FunctionCheckTest, AggregateResultTypes) {
    // SUM widens its argument, SmallInt to Integer and Integer to BigInt, but keeps Decimal, and
    // AVG of a date stays a date.
    auto expr = Query(
        "SELECT SUM(_Status), SUM(_ID), SUM(_ID + 3000000000), SUM(_Amount), AVG(_Founded), "
        "COUNT(DISTINCT _Name), MAX(_Name), STDDEV(_ID), LIST(_Name) FROM Companies");
    const TVODExprToken* list = expr->Tree()->Item(eqiSelectList);
    const char* expected[] = {"Integer/0 0 0",  "BigInt/0 0 0", "BigInt/0 0 0",
                              "Decimal/0 0 2",  "Date/0 0 0",   "Integer/0 0 0",
                              "VarChar/0 40 0", "Float/0 0 0",  "CLOB/150 0 0"};
    // The bound is the nine items written in the query, in the order of the expected array; AVG
    // can append hidden items behind them, so the list's own count would not do.
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(TypeOf(list->Item(i)), expected[i]) << i;
    EXPECT_EQ(list->Item(8)->Collation, kCaseInsensitive);
}

// A parameter has no type of its own and takes one from its place: text for UPPER, a count for
// LEFT, Float for SQRT, a Timestamp for EXTRACT(YEAR).
TEST_F(FunctionCheckTest, DynamicParametersTakeTheDefaults) {
    auto expr = Query(
        "SELECT _ID FROM Companies WHERE UPPER(?) = _Name AND LEFT(_Name, ?) = "
        "'a' AND SQRT(?) > 1 AND EXTRACT(YEAR FROM ?) = 2020");
    const TVODExprToken* params = expr->Tree()->Item(eqiTypes);
    // Asserted, not just expected, because the lines below index up to the fourth parameter.
    ASSERT_EQ(params->ItemCount(), 4);
    EXPECT_EQ(TypeOf(params->Item(0)), "VarChar/0 0 0");
    EXPECT_EQ(TypeOf(params->Item(1)), "Integer/0 0 0");
    EXPECT_EQ(TypeOf(params->Item(2)), "Float/0 0 0");
    EXPECT_EQ(TypeOf(params->Item(3)), "Timestamp/0 0 0");
    // With nothing but parameters in COALESCE there is no type to borrow, and the first of them,
    // at column 42, is reported.
    EXPECT_EQ(QueryError("SELECT _ID FROM Companies WHERE COALESCE(?, ?) = 1"),
              At("Invalid expression ? found, dynamic parameter type cannot be inferred", 1, 42));
    // Twice accepts other numeric types too, as its argument error below lists, yet an untyped
    // parameter settles on Integer.
    auto twice = Query("SELECT _ID FROM Companies WHERE Twice(?) = 2");
    EXPECT_EQ(TypeOf(twice->Tree()->Item(eqiTypes)->Item(0)), "Integer/0 0 0");
}

TEST_F(FunctionCheckTest, ArgumentErrors) {
    // Column is the 1-based place of the reported token within Text, which is compiled as a bare
    // expression, not inside a SELECT.
    struct TCase {
        const char* Text;
        const char* Inner;
        int32_t Column;
    };
    // The position marks the smallest faulty part. Surplus arguments are reported at the first one
    // too many, so Twice(1, 2) gives column 10, and COALESCE(_Name) at column 1 because the call
    // itself is at fault. For the EXTRACT case the message spells out DATE '2020-01-01', but
    // column 24 is that of the quoted text, not of the keyword at 19.
    const TCase cases[] = {
        {"TRIM(BOTH '' FROM _Name)", "Invalid expression '' found, only a single character allowed",
         11},
        {"TRIM(BOTH _Code FROM _Name)",
         "Expected constant value expression but instead found _Code", 11},
        {"QUOTEDSTR(_Name, '||')", "Invalid expression '||' found, only a single character allowed",
         18},
        {"EXTRACT(HOUR FROM DATE '2020-01-01')",
         "Expected Time, Timestamp, Interval Day To Hour, Interval Day To Minute, Interval Day To "
         "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour "
         "To Second, or Interval Hour To MSecond expression but instead found DATE '2020-01-01'",
         24},
        {"COALESCE(_Name)",
         "Invalid expression COALESCE(_Name) found, the COALESCE function must contain more than "
         "one argument",
         1},
        {"COALESCE(NULL, NULL)",
         "Invalid expression NULL found, at least one of the result expressions must be non-NULL",
         10},
        {"COALESCE(_ID, 'x')",
         "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Month, "
         "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
         "expression but instead found 'x'",
         15},
        {"IF(_Name, 1, 2)",
         "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found _Name", 4},
        {"LEFT(_Name, 'x')",
         "Expected SmallInt, Integer, or BigInt expression but instead found 'x'", 13},
        {"LENGTH(_Active)",
         "Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found _Active", 8},
        {"UPPER(_Logo)", "Expected CLOB expression but instead found _Logo", 7},
        {"CAST('1,5' AS DECIMAL DECIMAL CHAR '')",
         "Invalid expression '' found, the decimal character cannot be empty", 36},
        {"CAST(_Name AS DATE DATE FORMAT _Name)",
         "Expected constant value expression but instead found _Name", 32},
        {"Twice(1, 2)", "Invalid expression 2 found, invalid number of parameters specified", 10},
        {"Twice('a')",
         "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Month, "
         "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval MSecond "
         "expression but instead found 'a'",
         7},
        {"Nothing(1)", "The function Nothing does not exist", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Error(c.Text), At(c.Inner, 1, c.Column)) << c.Text;
}

TEST_F(FunctionCheckTest, AggregateArgumentErrors) {
    EXPECT_EQ(QueryError("SELECT MAX(_Notes) FROM Companies"),
              At("Invalid expression _Notes found, BLOB expressions not allowed", 1, 12));
    // Searching for the tail keeps this test independent of the list of accepted types at the
    // front of the message.
    EXPECT_NE(QueryError("SELECT SUM(_Name) FROM Companies").find("but instead found _Name"),
              std::string::npos);
    EXPECT_NE(QueryError("SELECT AVG(_Active) FROM Companies").find("but instead found _Active"),
              std::string::npos);
    EXPECT_EQ(QueryError("SELECT COUNT(*), MIN(_Code) FROM Companies"), "no error");
}

}  // namespace vodexpr_valid_funcs_test
}  // namespace validtest
