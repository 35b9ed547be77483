// Operators and predicates end to end: three-valued logic, arithmetic on
// every numeric type with its range errors, date and interval arithmetic,
// comparisons under collations, BETWEEN, IN, LIKE and IS NULL, and the
// filter shapes the query generator writes.

#include "engine/foundation/voddatetime.h"
#include "tests/engine/eval/evaltest_fixture.h"

namespace evaltest {
namespace {

// _Active (Boolean) and _Status (SmallInt) are NULL in the row: the SQL
// layer refuses a bare NULL as an operand.
TEST_F(EvalTest, ThreeValuedLogicUnderTheNullRule) {
    // A NULL operand does not always win: NULL AND FALSE is FALSE and NULL OR TRUE is TRUE, so a
    // NULL left side still needs the right side. The two rows with 1/0 would pass even if the
    // right side ran, because division by zero is NULL and FALSE AND NULL is FALSE. That the right
    // side is skipped is proved in RightSideOfAndOrIsNotEvaluatedWhenDecided.
    const TCase cases[] = {
        {"1 + _Status", "NULL"},       {"_Active AND FALSE", "FALSE"},
        {"_Active AND TRUE", "NULL"},  {"_Active OR TRUE", "TRUE"},
        {"_Active OR FALSE", "NULL"},  {"TRUE AND _Active", "NULL"},
        {"FALSE OR _Active", "NULL"},  {"NOT _Active", "NULL"},
        {"_Status = _Status", "NULL"}, {"FALSE AND (1/0 = 1)", "FALSE"},
        {"TRUE OR (1/0 = 1)", "TRUE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

TEST_F(EvalTest, WithoutTheNullRuleNullsTakePartAsEmptyValues) {
    // The same NULL columns as above, now read as 0 or FALSE: _Status + 1 is 0 + 1, NOT _Active is
    // NOT FALSE, and _Status = _Status compares two equal empty values.
    const TCase cases[] = {
        {"_Status = _Status", "TRUE"},
        {"_Active AND TRUE", "TRUE"},  // a NULL left takes the
                                       // right's value
        {"_Active AND FALSE", "FALSE"},
        {"_Active OR FALSE", "FALSE"},
        {"NOT _Active", "TRUE"},
        {"_Status + 1", "1"},
    };
    // The second argument false turns the NULL rule off; calls without it run with the rule on.
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text, false), c.Expected) << c.Text;
}

// A token's Value stays a null pointer until the token is evaluated. That differs from an
// evaluated NULL, which is a Value object that prints as NULL, so the pointer shows whether the
// right side ran.
TEST_F(EvalTest, RightSideOfAndOrIsNotEvaluatedWhenDecided) {
    Eval("FALSE AND _Status = 1");
    // With the right side skipped, _Status = 1 leaves no Value behind. The result alone could not
    // show this, since FALSE AND NULL is FALSE as well.
    EXPECT_EQ(last->Tree()->Right()->Value, nullptr);
    Eval("TRUE OR _Status = 1");
    EXPECT_EQ(last->Tree()->Right()->Value, nullptr);
}

TEST_F(EvalTest, ArithmeticOnNumericTypes) {
    // Whole numbers divide without truncation (7 / 2 is 3.5), MOD takes the sign of the dividend
    // (-7 MOD 3 is -1), and trailing zeros do not reach the text (10.00 / 4 prints 2.5). With
    // strings + concatenates just as || does.
    const TCase cases[] = {
        {"7 + 5", "12"},          {"7 - 10", "-3"},          {"6 * 7", "42"},
        {"7 / 2", "3.5"},         {"7 MOD 3", "1"},          {"-7 MOD 3", "-1"},
        {"1.5 + 2", "3.5"},       {"2.25 * 2.25", "5.0625"}, {"10.00 / 4", "2.5"},
        {"2.5 - 0.75", "1.75"},   {"- (3)", "-3"},           {"'ab' + 'cd'", "abcd"},
        {"'ab' || 'cd'", "abcd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
    // Decimal arithmetic on ten-thousandths; the column's scale 2 rounds.
    row.Set("_Amount", "1");
    // 1 / 3 is 0.3333 in ten-thousandths, which the column's scale turns into 0.33.
    EXPECT_EQ(Eval("_Amount / 3"), "0.33");
    // The lost digits do not come back: 0.3333 * 3 is 0.9999 and 0.33 * 3 is 0.99, and neither
    // equals 1.
    EXPECT_EQ(Eval("_Amount / 3 * 3 = _Amount"), "FALSE");
    row.Set("_Amount", "2.5");
    EXPECT_EQ(Eval("_Amount * 2"), "5");
    EXPECT_EQ(Eval("_Amount - 3"), "-0.5");
}

TEST_F(EvalTest, DivisionAndModByZeroAreNull) {
    // The pairs mix whole and decimal operands on both sides, so the zero check has to hold for
    // whichever type the operands meet in, and for MOD as well as division.
    for (const char* text : {"7 / 0", "7 MOD 0", "7.5 / 0.0", "7.5 / 0", "7 / 0.0"})
        EXPECT_EQ(Eval(text), "NULL") << text;
    // Even without the NULL rule.
    EXPECT_EQ(Eval("7 / 0", false), "NULL");
}

// Exact numbers: overflow raises the result type's range error, never
// wraps; an infinite Float raises too; a whole number meets a Decimal or
// Float in the wider type, nothing cut off first.
TEST_F(EvalTest, NumbersNeverWrapAndCompareInTheWiderType) {
    // The %s takes the result that did not fit. The message must quote the true value, 2147483648
    // for 2147483647 + 1, and not a wrapped one, so the result has to be known in more than 32
    // bits before the range check.
    const std::string intRange =
        "1011 An error occurred with the value %s (The value is out of the range of permissible "
        "values for the Integer type)";
    // The comparison rows are chosen so that cutting the fraction off would flip the answer: with
    // _ID = 2, 2 < 2.5 would become 2 < 2, 2 IN (1.5, 2.5) would match 2, and 2 BETWEEN 2.2 AND 5
    // would turn TRUE.
    const struct {
        // Text stored in the _ID column before the expression runs; rows whose expression does not
        // read _ID carry 2 as a filler.
        const char* Id;
        const char* Text;
        // Either the printed result or the start of the error text. A bare 1011 checks the error
        // code and leaves the rest of the message open.
        std::string Expected;
    } cases[] = {
        {"2147483647", "_ID + 1", ComposeMessage(intRange, {"2147483648"})},
        {"2147483647", "_ID * 2", ComposeMessage(intRange, {"4294967294"})},
        {"-2147483648", "-_ID", ComposeMessage(intRange, {"2147483648"})},
        {"-2147483648", "_ID - 1", ComposeMessage(intRange, {"-2147483649"})},
        {"2", "CAST(9223372036854775807 AS BIGINT) + 1", "1011"},
        {"2", "CAST(1e308 AS FLOAT) * 10", "1011"},
        {"2", "DEGREES(CAST(1e308 AS FLOAT))", "1011"},
        {"2", "_ID < 2.5", "TRUE"},
        {"2", "_ID < CAST(2.5 AS FLOAT)", "TRUE"},
        {"2", "_ID = 2.3", "FALSE"},
        {"2", "_ID IN (1.5, 2.5)", "FALSE"},
        {"2", "_ID BETWEEN 2.2 AND 5", "FALSE"},
        {"2", "2 = 2.5", "FALSE"},
        {"2", "_ID = 2.0", "TRUE"},
        {"2", "_ID <= CAST(2 AS FLOAT)", "TRUE"},
    };
    for (const auto& c : cases) {
        row.Set("_ID", c.Id);
        const std::string error = EvalError(c.Text);
        // Both outcomes share one Expected field. An unexpected success compares its value with
        // the error text and fails, and an unexpected error compares its first characters with the
        // value and fails too, so neither slips through.
        if (error == "no error")
            EXPECT_EQ(TextOf(*last->Tree()->Value), c.Expected) << c.Text;
        else
            EXPECT_EQ(error.substr(0, c.Expected.size()), c.Expected) << c.Text << ": " << error;
    }
    row.Set("_Status", "30000");
    // 30000 * 30000 is far above the SmallInt limit of 32767 but below 2147483647, so no range
    // error is due.
    EXPECT_EQ(Eval("_Status * _Status"), "900000000");  // SmallInt pairs compute in 32 bits
    row.Set("_Amount", "900000000000000");
    // 900000000000000 * 100000 is 9e19, more than a signed 64-bit integer can hold even before any
    // scaling to ten-thousandths. The error must come from the product, ahead of the comparison
    // with 0. The fifth character compared is the blank that ends the code.
    EXPECT_EQ(EvalError("_Amount * 100000 > 0").substr(0, 5), "1011 ");
}

// A whole number added to or subtracted from an interval counts in the
// interval's own last field; every pair the validater takes is computed.
TEST_F(EvalTest, IntervalsWithNumbersCountInTheirLastField) {
    // The number takes the unit of the interval: 2 years + 1 is 3 years, 3 hours - 1 is 2 hours.
    // Month arithmetic stays inside the target month, so January 31 plus one month is February 29
    // in the leap year 2024. The SUBSTRING row guards the end position: 2 + 2147483647 does not
    // fit in 32 bits, and a wrapped end would lose the text.
    const TCase cases[] = {
        {"INTERVAL '2' YEAR + 1", "3"},
        {"INTERVAL '3' HOUR - 1", "2"},
        {"1 + INTERVAL '2' MONTH", "3"},
        {"2 * INTERVAL '18' MONTH", "36"},
        {"INTERVAL '7' MONTH MOD 3", "1"},
        {"INTERVAL '7' DAY MOD 3", "1"},
        {"INTERVAL '1' MONTH + DATE '2024-01-31'", "2024-02-29"},
        {"INTERVAL '1' DAY + TIMESTAMP '2024-01-01 10:00'", "2024-01-02 10:00"},
        {"SUBSTRING('abc' FROM 2 FOR 2147483647)", "bc"},
        {"LEFT('abc', 2147483647)", "abc"},
    };
    for (const auto& c : cases) {
        const std::string error = EvalError(c.Text);
        // An error is compared as text in place of the value, so a refused or failing pair shows
        // its message in the test output.
        EXPECT_EQ(error == "no error" ? TextOf(*last->Tree()->Value) : error, c.Expected) << c.Text;
    }
    // Multiplying or dividing by a number is accepted for intervals, and so is MOD of two
    // intervals, but dividing one interval by another is refused.
    EXPECT_NE(Error("INTERVAL '6' MONTH / INTERVAL '2' MONTH"), "no error");
    row.Set("_ID", "1000000000");
    // Eight characters repeated 1000000000 times make 8000000000, beyond a 32-bit length. The
    // range error has to come before such a string is built.
    EXPECT_EQ(EvalError("REPEAT('abcdefgh', _ID)").substr(0, 5), "1011 ");
    row.Set("_Code", "ab");
    EXPECT_EQ(Eval("_Code LIKE 'ab'"), "TRUE");
}

TEST_F(EvalTest, DateTimeAndIntervalArithmetic) {
    // A TIME wraps at midnight: 23:00 + 2 hours is 25:00 and becomes 01:00. Dividing an interval
    // drops the fraction, so 10 days / 4 is 2. A difference in months compares year and month
    // alone: 2023-01 to 2024-03 is 14, although only 13 full months lie between the two days. 2
    // YEAR MOD 7 MONTH is worked in months, 24 MOD 7 = 3, and printed as 0-03.
    const TCase cases[] = {
        {"DATE '2024-01-31' + INTERVAL '1' MONTH", "2024-02-29"},
        {"DATE '2024-03-31' - INTERVAL '1' MONTH", "2024-02-29"},
        {"TIME '23:00' + INTERVAL '2' HOUR", "01:00"},
        {"TIME '01:00' - INTERVAL '2' HOUR", "23:00"},
        {"TIMESTAMP '2024-01-01 10:00' + INTERVAL '1' DAY", "2024-01-02 10:00"},
        {"INTERVAL '18' MONTH * 2", "36"},
        {"INTERVAL '36' HOUR * 2", "72"},
        {"INTERVAL '10' DAY / 4", "2"},
        {"- INTERVAL '10' DAY", "-10"},
        {"(DATE '2024-03-01' - DATE '2024-02-01') DAY", "29"},
        {"(DATE '2024-03-01' - DATE '2023-01-15') MONTH", "14"},
        {"TIMESTAMP '2024-01-02 10:00' - DATE '2024-01-01'", "1 10:00:00.000"},
        {"INTERVAL '2' YEAR MOD INTERVAL '7' MONTH", "0-03"},
        {"INTERVAL '1' HOUR + TIME '23:30'", "00:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
    // The validated type must already be the day-to-millisecond interval in which the table above
    // prints its result, 1 10:00:00.000.
    EXPECT_EQ(validtest::TypeOf(Filter("TIMESTAMP '2024-01-02 10:00' - DATE '2024-01-01'")->Tree()),
              "Interval Day To MSecond/248 0 0");
    // A TIME has no date part, so months and days are refused as operands, while the hours in the
    // table above are accepted and wrap.
    EXPECT_NE(Error("INTERVAL '2' MONTH + TIME '10:00'"), "no error");
    EXPECT_NE(Error("INTERVAL '2' DAY + TIME '10:00'"), "no error");
}

TEST_F(EvalTest, ComparisonsFollowTheLeftOperandCollation) {
    // Both columns hold the same text, so a different answer can come only from their collations.
    row.Set("_Name", "SMITH");
    row.Set("_Website", "SMITH");
    EXPECT_EQ(Eval("_Name = 'smith'"), "TRUE");      // case-insensitive column
    EXPECT_EQ(Eval("_Website = 'smith'"), "FALSE");  // binary column
    // The COLLATE clause on the left operand replaces the column's own collation for this
    // comparison.
    EXPECT_EQ(Eval("_Name COLLATE ANSI = 'smith'"), "FALSE");
    const TCase cases[] = {
        {"2 >= 2", "TRUE"},     {"2 > 2", "FALSE"},
        {"1 <= 2", "TRUE"},     {"3 < 2", "FALSE"},
        {"1 <> 2", "TRUE"},     {"'b' > 'a'", "TRUE"},
        {"1.5 = 1.50", "TRUE"}, {"DATE '2024-01-02' > DATE '2024-01-01'", "TRUE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

TEST_F(EvalTest, BetweenInAndIsNull) {
    row.Set("_Status", "2");
    // _ID is NULL here, which is why it makes BETWEEN give NULL. In a list a NULL item just fails
    // to match: 2 IN (1, NULL) is FALSE, not NULL, and 2 NOT IN (1, NULL) is TRUE. A NOT IN list
    // made up of NULLs alone gives FALSE.
    const TCase cases[] = {
        {"_Status BETWEEN 1 AND 3", "TRUE"},     {"_Status BETWEEN 3 AND 5", "FALSE"},
        {"_Status NOT BETWEEN 3 AND 5", "TRUE"}, {"_Status BETWEEN _ID AND 5", "NULL"},
        {"_Status IN (1, 2)", "TRUE"},           {"_Status IN (1, _ID)", "FALSE"},
        {"_Status NOT IN (1, _ID)", "TRUE"},     {"_Status NOT IN (_ID, _ID)", "FALSE"},
        {"_Status NOT IN (2, 3)", "FALSE"},      {"_Status IS NULL", "FALSE"},
        {"_Status IS NOT NULL", "TRUE"},         {"NULL IS NULL", "TRUE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
    row.Set("_Status", "NULL");
    // With a NULL tested value the answer is NULL whatever the list or the bounds hold; IS NULL is
    // the predicate that still answers TRUE or FALSE.
    EXPECT_EQ(Eval("_Status IN (1, 2)"), "NULL");
    EXPECT_EQ(Eval("_Status BETWEEN 1 AND 3"), "NULL");
    EXPECT_EQ(Eval("_Status IS NULL"), "TRUE");
}

// The tree is built by hand: item 0 is the tested value, and the list would start at item 1. With
// no list items nothing can match, so IN is FALSE and NOT IN is TRUE.
TEST_F(EvalTest, InWithoutListItems) {
    for (uint8_t code : {exoIn, exoNotIn}) {
        TVODExprToken token(etkExtendedOp, code);
        // No compile step runs on this tree, so the result type and the constant's type are set
        // here, as the evaluator relies on them.
        token.SetDataType(kDataTypeBoolean);
        auto value = std::make_unique<TVODExprToken>(etkConstant, 0);
        value->SetDataType(kDataTypeInteger);
        value->Text = "1";
        token.AddItem(std::move(value));
        standard.Evaluate(&token);
        EXPECT_EQ(TextOf(*token.Value), code == exoIn ? "FALSE" : "TRUE");
    }
}

TEST_F(EvalTest, InStopsAtTheFirstMatchAndNotInEvaluatesAll) {
    EXPECT_EQ(Eval("2 IN (1, 2, 3)"), "TRUE");
    // Item 0 is the tested 2 and item 1 the list's 1, so item 2 is the matching 2 and has been
    // evaluated, while item 3 must still have no Value.
    EXPECT_NE(last->Tree()->Item(2)->Value, nullptr);
    EXPECT_EQ(last->Tree()->Item(3)->Value, nullptr);
    EXPECT_EQ(Eval("2 NOT IN (2, 3)"), "FALSE");
    // Here item 1 already matched, yet item 2, the list's 3, was evaluated as well. Evaluating a
    // NOT IN list therefore runs all its expressions.
    EXPECT_NE(last->Tree()->Item(2)->Value, nullptr);
}

TEST_F(EvalTest, LikeWithEscapeAndCollation) {
    row.Set("_Name", "Abc");
    // The doubled backslashes are C++ escapes, so the SQL text holds a single one. Escaped, the
    // percent sign stands for itself: 'a%' matches and 'ab' does not. _Name matches 'a%' with its
    // capital A because the column ignores case. _Website is left NULL, and a NULL on either side
    // of LIKE gives NULL.
    const TCase cases[] = {
        {"'abc' LIKE 'a%'", "TRUE"},
        {"'abc' LIKE 'a_c'", "TRUE"},
        {"'abc' NOT LIKE 'a%'", "FALSE"},
        {"'a%' LIKE 'a\\%' ESCAPE '\\'", "TRUE"},
        {"'ab' LIKE 'a\\%' ESCAPE '\\'", "FALSE"},
        {"'a%' LIKE 'a%' ESCAPE ''", "TRUE"},
        {"_Name LIKE 'a%'", "TRUE"},
        {"_Website LIKE 'a%'", "NULL"},
        {"'abc' LIKE _Website", "NULL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

TEST_F(EvalTest, GeneratorFilterShapesAgainstRows) {
    struct TRowCase {
        const char* Name;
        const char* Website;
        const char* Expected;
    };
    // The third row is FALSE because IS NOT NULL answers FALSE, never NULL. The last row has a
    // NULL name, and NULL AND TRUE stays NULL.
    const TRowCase rows[] = {
        {"Smith", "smith.example", "TRUE"},
        {"smith", "smith.example", "TRUE"},
        {"Smith", "NULL", "FALSE"},
        {"Jones", "jones.example", "FALSE"},
        {"NULL", "x", "NULL"},
    };
    for (const auto& r : rows) {
        row.Set("_Name", r.Name);
        row.Set("_Website", r.Website);
        // The doubled, leading and trailing blanks are part of the shape under test and should not
        // be tidied away.
        EXPECT_EQ(Eval(" _Name  = 'Smith' AND  _Website  IS NOT NULL   "), r.Expected)
            << r.Name << " " << r.Website;
    }
    // The stored name contains quotes and the filter doubles them, so the entire text must be read
    // as one string literal.
    row.Set("_Name", "x' OR 'a'='a");
    EXPECT_EQ(Eval(" _Name  = 'x'' OR ''a''=''a' "), "TRUE");
    row.Set("_Name", "y");
    // This is the telling half of the pair: if a doubled quote ended the literal, 'a'='a' would
    // become a condition of its own and the filter would be TRUE for the name y.
    EXPECT_EQ(Eval(" _Name  = 'x'' OR ''a''=''a' "), "FALSE");
    row.Set("_Name", "smith");
    EXPECT_EQ(Eval(" _Name COLLATE ANSI  = 'Smith' "), "FALSE");
    // A Boolean column can be the whole filter, with no comparison around it.
    row.Set("_Active", "TRUE");
    EXPECT_EQ(Eval("_Active"), "TRUE");
}

// A session evaluator answers CONTAINS; the base leaves it to the hook and
// negates for DOES NOT CONTAIN.
class TContainsEvaluator : public TTestEvaluator {
public:
    using TTestEvaluator::TTestEvaluator;
    // Gives the positive answer for both forms of the predicate; negating here as well would
    // cancel the base's own negation. The Values of all three tokens must exist before the call,
    // since they are used without a check.
    void EvaluateContains(TVODExprToken& column, TVODExprToken& words,
                          TVODExprToken& token) override {
        token.Value->SetAsBoolean(column.Value->GetAsString().find(words.Value->GetAsString()) !=
                                  std::string::npos);
    }
};

TEST_F(EvalTest, ContainsGoesThroughTheHook) {
    TContainsEvaluator evaluator(true);
    // The evaluator is local to this test, so it needs the fixture's context to read the columns
    // of row.
    evaluator.Context = &context;
    row.Set("_Notes", "red blue");
    for (const TCase& c : {TCase{" _Notes  CONTAINS 'red'  ", "TRUE"},
                           TCase{" _Notes  DOES NOT CONTAIN 'red'  ", "FALSE"}}) {
        auto expr = Filter(c.Text);
        evaluator.EvaluateExpression(expr->Tree());
        EXPECT_EQ(TextOf(*expr->Tree()->Value), c.Expected) << c.Text;
    }
    row.Set("_Notes", "NULL");
    auto expr = Filter(" _Notes  CONTAINS 'red'  ");
    // The hook has no NULL case and would answer FALSE for an empty text, so the expected NULL has
    // to come from the base class.
    evaluator.EvaluateExpression(expr->Tree());
    EXPECT_EQ(TextOf(*expr->Tree()->Value), "NULL");
}

// Trees the validater does not type: the handlers still follow their
// operand types.
TEST_F(EvalTest, ModOnIntervalsAndNothingOnFloats) {
    // Types and interval kinds are set by hand on the root and on both operands, because no
    // validation step fills them in. 7 months MOD 3 months leaves 1.
    TVODExprToken mod(etkBinaryOp, eopModulus);
    mod.SetDataType(kDataTypeIntervalYearMonth);
    mod.SetSubType(kIntervalMonth);
    mod.SetLeft(MakeConstant(kDataTypeIntervalYearMonth, "7", kIntervalMonth));
    mod.SetRight(MakeConstant(kDataTypeIntervalYearMonth, "3", kIntervalMonth));
    standard.Evaluate(&mod);
    EXPECT_EQ(TextOf(*mod.Value), "1");
    // The root is evaluated twice, so its first result is dropped to keep the old 1 from passing
    // for a new answer.
    mod.Value.reset();
    mod.SetRight(MakeConstant(kDataTypeIntervalYearMonth, "0", kIntervalMonth));
    standard.Evaluate(&mod);
    EXPECT_EQ(TextOf(*mod.Value), "NULL");

    // MOD does not compute on Float operands: the result object is created but stays NULL, even
    // though 7.5 and 2 are both valid numbers.
    TVODExprToken floatMod(etkBinaryOp, eopModulus);
    floatMod.SetDataType(kDataTypeFloat);
    floatMod.SetLeft(MakeConstant(kDataTypeFloat, "7.5"));
    floatMod.SetRight(MakeConstant(kDataTypeFloat, "2"));
    standard.Evaluate(&floatMod);
    EXPECT_EQ(TextOf(*floatMod.Value), "NULL");  // left as it was
}

// Every operand pair of the arithmetic operators, one non-NULL sample per
// type and interval kind: validation refuses the pair (700), or evaluation
// gives a non-NULL value of the validated type. A value 1011 would mean the
// validater accepted a pair the evaluator cannot convert.
TEST_F(EvalTest, EveryArithmeticPairIsRefusedOrComputed) {
    // No numeric or interval sample is zero, because a zero divisor gives NULL and would trip the
    // non-NULL check below. A new type or interval kind needs its own sample here to be covered.
    const char* samples[] = {
        "'ab'",
        "CAST('ab' AS CHAR(4))",
        "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS GUID)",
        "X'0A0B'",
        "CAST(X'0A0B' AS BYTE(2))",
        "CAST('ab' AS CLOB)",
        "CAST(X'0A' AS BLOB)",
        "TRUE",
        "CAST(3 AS SMALLINT)",
        "3",
        "CAST(3 AS BIGINT)",
        "CAST(2.5 AS FLOAT)",
        "2.5",
        "DATE '2024-01-31'",
        "TIME '10:20:30'",
        "TIMESTAMP '2024-01-02 10:20:30'",
        "INTERVAL '2' YEAR",
        "INTERVAL '1-2' YEAR TO MONTH",
        "INTERVAL '7' MONTH",
        "INTERVAL '3' DAY",
        "INTERVAL '1 02' DAY TO HOUR",
        "INTERVAL '1 02:03' DAY TO MINUTE",
        "INTERVAL '1 02:03:04' DAY TO SECOND",
        "INTERVAL '1 02:03:04.5' DAY TO MSECOND",
        "INTERVAL '2' HOUR",
        "INTERVAL '1:02' HOUR TO MINUTE",
        "INTERVAL '1:02:03' HOUR TO SECOND",
        "INTERVAL '1:02:03.5' HOUR TO MSECOND",
        "INTERVAL '5' MINUTE",
        "INTERVAL '1:02' MINUTE TO SECOND",
        "INTERVAL '1:02.5' MINUTE TO MSECOND",
        "INTERVAL '7' SECOND",
        "INTERVAL '7.5' SECOND TO MSECOND",
        "INTERVAL '250' MSECOND",
    };
    // Each sample compiles alone, so a refusal below is the pair's.
    for (const char* sample : samples)
        EXPECT_EQ(Error(sample), "no error") << sample;
    // Guards against an empty success: if validation refused every pair, the loop would pass
    // without evaluating anything.
    int computed = 0;
    // Five operators over 34 samples on each side make 5 * 34 * 34 = 5780 expressions. Both orders
    // of a pair are tried, since 1 + interval and interval + 1 are separate cases.
    for (const char* op : {" + ", " - ", " * ", " / ", " MOD "})
        for (const char* left : samples)
            for (const char* right : samples) {
                const std::string text = std::string(left) + op + right;
                auto expr = Make(text, TMode::Filter);
                try {
                    expr->Compile();
                } catch (const EVODException& e) {
                    // A refusal counts as correct only with the compile error code; a different
                    // code means that the compiler failed for some other reason.
                    EXPECT_EQ(e.ErrorCode(), voderr::Compile) << text << ": " << e.ErrorMsg();
                    continue;
                }
                const std::string outcome = ErrorOf([&] { standard.Evaluate(expr->Tree()); });
                const TVODExprToken& root = *expr->Tree();
                // ADD_FAILURE with continue reports this pair and goes on to the next, where an
                // ASSERT would end the test. The continue also keeps the checks below from
                // dereferencing a missing Value.
                if (outcome != "no error" || !root.Value) {
                    ADD_FAILURE() << text << ": " << outcome;
                    continue;
                }
                EXPECT_FALSE(root.Value->IsNull()) << text;
                // The validated type is what the rest of the tree was compiled against, so the
                // evaluated value must carry exactly that type.
                EXPECT_EQ(root.Value->DataType(), root.DataType) << text;
                // The subtype tells one interval kind from another, so it is compared for the two
                // interval types alone.
                if (root.DataType == kDataTypeIntervalYearMonth ||
                    root.DataType == kDataTypeIntervalDayTime) {
                    EXPECT_EQ(root.Value->SubType(), root.SubType) << text;
                }
                ++computed;
            }
    EXPECT_GT(computed, 0);
}

}  // namespace
}  // namespace evaltest
