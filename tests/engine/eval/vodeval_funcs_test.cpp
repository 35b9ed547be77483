// Built-in scalar functions end to end: numeric and guarded functions,
// ROUND and TRUNC, text functions with their positions, EXTRACT, the
// conditional functions and the final steps of AVG, STDDEV and RUNSUM.

#include "engine/foundation/voddatetime.h"
#include "tests/engine/eval/evaltest_fixture.h"

namespace evaltest {
namespace {

// The signs and ties matter here: FLOOR(-1.2) goes down to -2, TRUNC(-2.567, 2) goes toward zero
// to -2.56, and ROUND(2.5) gives 3, not the even neighbour 2.
TEST_F(EvalTest, NumericFunctions) {
    const TCase cases[] = {
        {"ABS(-3)", "3"},
        {"ABS(-2.5)", "2.5"},
        {"CEILING(1.2)", "2"},
        {"FLOOR(-1.2)", "-2"},
        {"SIGN(-4)", "-1"},
        {"SIGN(0)", "0"},
        {"POWER(2, 10)", "1024"},
        {"SQRT(16)", "4"},
        {"DEGREES(PI())", "180"},
        {"EXP(0)", "1"},
        {"LN(1)", "0"},
        {"LOG10(1000)", "3"},
        {"ATAN2(0, 1)", "0"},
        {"ROUND(2.5)", "3"},
        {"TRUNC(2.567, 2)", "2.56"},
        {"TRUNC(-2.567, 2)", "-2.56"},
        {"ROUND(7)", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
    row.Set("_Amount", "2.34");
    EXPECT_EQ(Eval("ROUND(_Amount, 1)"), "2.3");
}

TEST_F(EvalTest, GuardedFunctionsGiveNullOthersFail) {
    // Each argument lies outside what its function can compute, such as a cosine of 2 or a
    // logarithm of 0, and the answer is NULL instead of an error.
    for (const char* text : {"ACOS(2)", "ASIN(-2)", "LN(0)", "LN(-1)", "LOG10(0)", "COT(0)"})
        EXPECT_EQ(Eval(text), "NULL") << text;
    // SQRT is not guarded. The test calls Eval directly because EvalError would catch the
    // exception and turn it into text.
    EXPECT_THROW(Eval("SQRT(-1)"), EMathError);
    // _Status was not set, so this NULL comes from the operand and not from a guard.
    EXPECT_EQ(Eval("ABS(_Status)"), "NULL");
}

// The values are random, so only the range is checked: RAND() may give 0 but not 1, and RAND(3)
// gives a whole number from 0 to 2. Repeating the draw makes it likelier that a wrong bound shows
// up.
TEST_F(EvalTest, RandStaysInItsRange) {
    for (int i = 0; i < 20; ++i) {
        const double unit = std::stod(Eval("RAND()"));
        EXPECT_GE(unit, 0.0);
        EXPECT_LT(unit, 1.0);
        const std::string whole = Eval("RAND(3)");
        EXPECT_TRUE(whole == "0" || whole == "1" || whole == "2") << whole;
    }
}

// Positions count from 1, and 0 means not found. A start of 0 counts as 1 without shortening the
// length, so FROM 0 FOR 2 gives "ab". Negative lengths give empty text. OCCURS counts matches that
// do not overlap, hence 2 for 'aa' in five letters. In the nested SUBSTRING the 'm' is at 4 and
// the length is 2, which gives "md"; a handler that lost its operand's text while another ran
// would fail there.
TEST_F(EvalTest, TextFunctions) {
    const TCase cases[] = {
        {"CONCAT('a', 'b')", "ab"},
        {"LEFT('abcdef', 2)", "ab"},
        {"LEFT('abc', -1)", ""},
        {"RIGHT('abcdef', 2)", "ef"},
        {"RIGHT('abc', 9)", "abc"},
        {"LENGTH('abc')", "3"},
        {"UPPER('abc\xE9')", "ABC\xC9"},
        {"LOWER('ABC')", "abc"},
        {"OCCURS('aa', 'aaaaa')", "2"},
        {"POSITION('c', 'abc')", "3"},
        {"POSITION('x', 'abc')", "0"},
        {"QUOTEDSTR('it''s')", "'it''s'"},
        {"QUOTEDSTR('a\"b', '\"')", "\"a\"\"b\""},
        {"REPEAT('ab', 3)", "ababab"},
        {"REPEAT('ab', -1)", ""},
        {"REPLACE('a', 'x', 'banana')", "bxnxnx"},
        {"REPLACE('A', 'x', 'banana')", "banana"},
        {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
        {"SUBSTRING('abc' FROM 2)", "bc"},
        {"SUBSTRING('abc' FROM 3 FOR 5)", "c"},
        {"SUBSTRING('abc' FROM 4)", ""},
        {"SUBSTRING('abc' FROM 1 FOR -2)", ""},
        {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
        {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
        {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa"},
        {"LTRIM('  a ')", "a "},
        {"RTRIM('  a ')", "  a"},
        {"ALLTRIM('  a ')", "a"},
        // Handlers whose operands run other text handlers and concatenations.
        {"SUBSTRING('abcmdef' FROM POSITION('m', LOWER('ABCMDEF')) FOR LENGTH(UPPER('xy')))", "md"},
        {"'a' || UPPER('b' || LOWER('C' || 'D') || 'e') || 'f'", "aBCDEf"},
        {"RIGHT('abcdef' || 'g', POSITION('d', 'abcd' || 'x'))", "defg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// NULL does not pass through every text function: LENGTH and POSITION answer 0 even with standard
// NULL handling. CONCAT depends on the mode, because the lenient evaluator takes the NULL operand
// as empty text and returns 'a'.
TEST_F(EvalTest, TextFunctionsAndNulls) {
    EXPECT_EQ(Eval("LENGTH(_Website)"), "0");
    EXPECT_EQ(Eval("LENGTH(_Website)", false), "0");
    EXPECT_EQ(Eval("CONCAT('a', _Website)"), "NULL");
    EXPECT_EQ(Eval("CONCAT('a', _Website)", false), "a");
    EXPECT_EQ(Eval("POSITION('a', _Website)"), "0");
    EXPECT_EQ(Eval("UPPER(_Website)"), "NULL");
    EXPECT_EQ(Eval("SUBSTRING(_Website FROM 1)"), "NULL");
    EXPECT_EQ(Eval("TRIM(BOTH 'x' FROM _Website)"), "NULL");
}

// The first of January 2024 is a Monday, so day 1 of the week is Monday. The day of the year
// counts the leap day: 31 + 29 + 1 = 61. A NULL date gives NULL for its parts.
TEST_F(EvalTest, ExtractParts) {
    row.Set("_Created", "2024-03-05 13:04:05.006");
    const TCase cases[] = {
        {"EXTRACT(DAYOFWEEK FROM DATE '2024-01-01')", "1"},
        {"EXTRACT(DAYOFYEAR FROM DATE '2024-03-01')", "61"},
        {"EXTRACT(WEEK FROM DATE '2024-01-01')", "1"},
        {"EXTRACT(YEAR FROM _Created)", "2024"},
        {"EXTRACT(MONTH FROM _Created)", "3"},
        {"EXTRACT(DAY FROM _Created)", "5"},
        {"EXTRACT(HOUR FROM _Created)", "13"},
        {"EXTRACT(MINUTE FROM _Created)", "4"},
        {"EXTRACT(SECOND FROM _Created)", "5"},
        {"EXTRACT(MSECOND FROM _Created)", "6"},
        {"EXTRACT(HOUR FROM TIME '07:30')", "7"},
        {"EXTRACT(DAY FROM INTERVAL '3' DAY)", "3"},
        {"EXTRACT(YEAR FROM _Founded)", "NULL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

TEST_F(EvalTest, CurrentDateTimeAndGUID) {
    const std::string today = Eval("CURRENT_DATE");
    // DateToText gives the same form as the evaluator's text of a Date, so the two strings can be
    // compared directly.
    EXPECT_EQ(today, DateToText(GetCurrentDateValue(false)));
    const std::string guid = Eval("CURRENT_GUID");
    // The 38 characters are 32 hexadecimal digits, 4 hyphens and 2 braces.
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    // A new evaluation must produce a new identifier and not repeat the earlier one.
    EXPECT_NE(Eval("CURRENT_GUID"), guid);
}

// A condition that compares with a NULL column is not true, so CASE goes on to ELSE and IF takes
// its last argument. CASE gives NULL when nothing matches and there is no ELSE. IFNULL returns its
// second argument for a NULL first one and its third otherwise. COALESCE reaches 'fallback'
// because neither column before it was set.
TEST_F(EvalTest, ConditionalFunctions) {
    row.Set("_Status", "2");
    const TCase cases[] = {
        {"CASE WHEN FALSE THEN 1 END", "NULL"},
        {"CASE WHEN _Status = 2 THEN 'two' ELSE 'other' END", "two"},
        {"CASE _Status WHEN 1 THEN 'one' WHEN 2 THEN 'two' END", "two"},
        {"CASE WHEN _Website = 'x' THEN 1 ELSE 2 END", "2"},
        {"IF(_Status > 1, 'big', 'small')", "big"},
        {"IF(_Website = 'x', 'big', 'small')", "small"},
        {"IFNULL(_Website, 'none', 'some')", "none"},
        {"IFNULL(_Status, 'none', 'some')", "some"},
        {"COALESCE(_Website, _Name, 'fallback')", "fallback"},
        {"NULLIF(_Status, 2)", "NULL"},
        {"NULLIF(_Status, 3)", "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// Eval compiles a new tree each time, and a token gets its value only when it is evaluated. A
// missing value therefore proves that the branch was skipped, which matters when a branch would
// fail or be costly.
TEST_F(EvalTest, ConditionalFunctionsEvaluateOnlyTheChosenBranch) {
    Eval("IF(TRUE, 1, 2)");
    EXPECT_EQ(last->Tree()->Item(2)->Value, nullptr);
    Eval("COALESCE(1, _Status)");
    EXPECT_EQ(last->Tree()->Item(1)->Value, nullptr);
    Eval("CASE WHEN TRUE THEN 1 ELSE 2 END");
    // The results of CASE lie one level deeper: item 1 of the root holds them, and item 1 of that
    // is the ELSE value 2.
    EXPECT_EQ(last->Tree()->Item(1)->Item(1)->Value, nullptr);
}

// The SQL layer allows one trim character; the handler takes the first
// character of whatever text it gets and leaves the text alone for none.
TEST_F(EvalTest, TrimUsesTheFirstCharacterOfItsTrimText) {
    // With "xy" only the 'x' is stripped, so "xxaxx" becomes "a". With an empty trim text there is
    // no first character to take, and the text comes back whole.
    const TCase cases[] = {{"xy", "a"}, {"", "xxaxx"}};
    for (const auto& c : cases) {
        TVODExprToken trim(etkFunction, efnAllTrim);
        trim.SetDataType(kDataTypeChar);
        trim.SetLength(20);
        // The trim text is the first item and the text to be trimmed is the second.
        trim.AddItem(MakeConstant(kDataTypeChar, c.Text));
        trim.AddItem(MakeConstant(kDataTypeChar, "xxaxx"));
        standard.Evaluate(&trim);
        EXPECT_EQ(TextOf(*trim.Value), c.Expected) << c.Text;
    }
}

// The running items of AVG, STDDEV and RUNSUM are accumulated by the
// session evaluator; these tests build the final-step tokens by hand with
// constant SUM, sum-of-squares and COUNT items.
class AggregateFinalTest : public EvalTest {
protected:
    static PVODExprToken Constant(int32_t type, const std::string& text) {
        auto token = std::make_unique<TVODExprToken>(etkConstant, 0);
        token->SetDataType(type);
        // Decimal items need a scale of 4, because the tests use amounts with four digits after
        // the point, such as 0.0015.
        token->SetScale(type == kDataTypeDecimal ? 4 : 0);
        token->Text = text;
        return token;
    }

    // Lays the token out as the final step expects it: the argument first, then the running items
    // in the order given, with the count last for AVG and STDDEV. The result has the items' type,
    // except that STDDEV is Float for any argument type.
    std::string Final(uint8_t code, int32_t type, std::vector<PVODExprToken> items) {
        token = std::make_unique<TVODExprToken>(etkFunction, code);
        token->SetDataType(code == efnStdDev ? kDataTypeFloat : type);
        token->SetScale(type == kDataTypeDecimal ? 4 : 0);
        token->AddItem(Constant(type, "0"));  // the argument; not read
        for (auto& item : items)
            token->AddItem(std::move(item));
        standard.Evaluate(token.get());
        return TextOf(*token->Value);
    }

    // Constant items of the given types and texts.
    static std::vector<PVODExprToken> Items(
        std::initializer_list<std::pair<int32_t, const char*>> items) {
        // The tokens are added one by one because they are owned by unique pointers, and an
        // initializer list would only allow copying them.
        std::vector<PVODExprToken> tokens;
        for (const auto& [type, text] : items)
            tokens.push_back(Constant(type, text));
        return tokens;
    }

    // Outlives the call to Final so that a test can evaluate the same token again. The next call
    // to Final replaces it together with its value.
    PVODExprToken token;
};

// Integer AVG divides as whole numbers, so a sum of 3 over 2 rows gives 1. With a count of 0 the
// sum decides: a NULL sum gives NULL, but a sum that has a value gives 0 and no division by zero.
// The large Decimal sum is 9007199254740993 ten-thousandths, one more than 2 to the power 53,
// which a double cannot hold. The tie is 0.0015 / 2 = 0.00075, halfway between 7 and 8
// ten-thousandths, and 8 is even.
TEST_F(AggregateFinalTest, AvgStdDevAndRunSum) {
    EXPECT_EQ(
        Final(efnAvg, kDataTypeInteger, Items({{kDataTypeInteger, "3"}, {kDataTypeInteger, "2"}})),
        "1");
    EXPECT_EQ(Final(efnAvg, kDataTypeInteger,
                    Items({{kDataTypeUnknown, "NULL"}, {kDataTypeInteger, "0"}})),
              "NULL");
    EXPECT_EQ(
        Final(efnAvg, kDataTypeFloat, Items({{kDataTypeFloat, "5"}, {kDataTypeInteger, "0"}})),
        "0");
    // A Decimal sum beyond a double's exact whole numbers keeps its digits.
    EXPECT_EQ(Final(efnAvg, kDataTypeDecimal,
                    Items({{kDataTypeDecimal, "900719925474.0993"}, {kDataTypeInteger, "1"}})),
              "900719925474.0993");
    // A tie goes to the even count of ten-thousandths, as Decimal division.
    EXPECT_EQ(Final(efnAvg, kDataTypeDecimal,
                    Items({{kDataTypeDecimal, "0.0015"}, {kDataTypeInteger, "2"}})),
              "0.0008");
    // STDDEV of 1.5 and 2.5: sum 4, sum of squares 8.5, count 2.
    const std::string deviation =
        Final(efnStdDev, kDataTypeDecimal,
              Items({{kDataTypeDecimal, "4"}, {kDataTypeFloat, "8.5"}, {kDataTypeInteger, "2"}}));
    // The variance divides by the count less one: (8.5 - 4 * 4 / 2) / (2 - 1) = 0.5, whose square
    // root is about 0.7071.
    EXPECT_NEAR(std::stod(deviation), 0.70710678, 1e-6);
    // With a single row the count less one is 0, so the answer must be given as 0 without
    // dividing.
    EXPECT_EQ(Final(efnStdDev, kDataTypeFloat,
                    Items({{kDataTypeFloat, "3"}, {kDataTypeFloat, "9"}, {kDataTypeInteger, "1"}})),
              "0");
    // Equal values may leave a tiny negative variance: still 0, not a failure.
    EXPECT_EQ(
        Final(efnStdDev, kDataTypeFloat,
              Items({{kDataTypeFloat, "0.3"}, {kDataTypeFloat, "0.03"}, {kDataTypeInteger, "3"}})),
        "0");
    // RUNSUM keeps adding the group sums to its own running value.
    EXPECT_EQ(Final(efnRunSum, kDataTypeInteger, Items({{kDataTypeInteger, "5"}})), "5");
    // Evaluates the same token again: its value still holds 5, and adding the group sum of 5 gives
    // 10. Calling Final instead would build a new token and start from nothing.
    standard.Evaluate(token.get());
    EXPECT_EQ(TextOf(*token->Value), "10");
}

}  // namespace
}  // namespace evaltest
