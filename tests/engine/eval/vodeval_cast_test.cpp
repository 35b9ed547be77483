// CAST end to end: plain conversions with their errors and length limits,
// and the formatted conversions between text and Boolean, Float, Decimal,
// Date, Time and Timestamp.

#include "tests/engine/eval/evaltest_fixture.h"

namespace evaltest {
namespace {

// Text that is too long is cut without an error, and 1.5 loses its fraction instead of being
// rounded up. The additions show that the cast gives a real Integer or Date: '42' becomes 42 and
// then 43.
TEST_F(EvalTest, PlainCast) {
    const TCase cases[] = {
        {"CAST('abcdef' AS VARCHAR(3))", "abc"},
        {"CAST('42' AS INTEGER) + 1", "43"},
        {"CAST(DATE '2024-03-05' AS VARCHAR(20))", "2024-03-05"},
        {"CAST(1.5 AS INTEGER)", "1"},
        {"CAST('2024-03-05' AS DATE) + INTERVAL '1' DAY", "2024-03-06"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
    // The column was not set in the row, so it is NULL, and the cast passes the NULL on without
    // trying to convert it.
    EXPECT_EQ(Eval("CAST(_Website AS INTEGER)"), "NULL");
}

// The three texts fail for different reasons: no number at all, 70000 above the SMALLINT limit of
// 32767, and a day that February lacks even in a leap year. The space in "1011 " ends the code, so
// a longer code with the same first digits does not pass.
TEST_F(EvalTest, PlainCastErrors) {
    EXPECT_EQ(EvalError("CAST('abc' AS INTEGER)").substr(0, 5), "1011 ");
    EXPECT_EQ(EvalError("CAST(70000 AS SMALLINT)").substr(0, 5), "1011 ");
    EXPECT_EQ(EvalError("CAST('2024-02-30' AS DATE)").substr(0, 5), "1011 ");
}

// A decimal character changes only values with a decimal part of their own. 1.5 becomes "1,5", but
// the Integer 12 stays as it is and the timestamp keeps the point before its milliseconds. With a
// marker in the time format the hour runs to 12, so 13:04 gives "01:04 p".
TEST_F(EvalTest, FormattedCastToText) {
    row.Set("_Created", "2024-03-05 13:04:05.006");
    row.Set("_Active", "TRUE");
    const TCase cases[] = {
        {"CAST(DATE '2024-03-05' AS VARCHAR(20) DATE FORMAT 'dd.mm.yyyy')", "05.03.2024"},
        {"CAST(_Created AS VARCHAR(30) DECIMAL CHAR ',')", "2024-03-05 13:04:05.006"},
        // Custom markers; the time reader accepts marker words of the letters A, M and P.
        {"CAST(TIME '13:04' AS VARCHAR(20) TIME FORMAT 'hh:mm n' AM LITERAL 'a' PM LITERAL "
         "'p')",
         "01:04 p"},
        {"CAST(TIME '09:04' AS VARCHAR(20) TIME FORMAT 'hh:mm n' AM LITERAL 'a' PM LITERAL "
         "'p')",
         "09:04 a"},
        {"CAST(CAST(1.5 AS FLOAT) AS VARCHAR(10) DECIMAL CHAR ',')", "1,5"},
        {"CAST(CAST(2.25 AS DECIMAL(19,2)) AS VARCHAR(10) DECIMAL CHAR ',')", "2,25"},
        {"CAST(_Active AS VARCHAR(5) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", "Y"},
        {"CAST(12 AS VARCHAR(5) DECIMAL CHAR ',')", "12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// The expected texts are the ordinary forms of the resulting values, not the formats they were
// read with. Boolean literals match without regard to case, so 'y' meets 'Y'. The last case gives
// only a date format, and the time part is read in its ordinary form.
TEST_F(EvalTest, FormattedCastFromText) {
    const TCase cases[] = {
        {"CAST('y' AS BOOLEAN BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", "TRUE"},
        {"CAST('n' AS BOOLEAN BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", "FALSE"},
        {"CAST('1,25' AS FLOAT DECIMAL CHAR ',')", "1.25"},
        {"CAST('1,25' AS DECIMAL(19,2) DECIMAL CHAR ',')", "1.25"},
        {"CAST('05.03.2024' AS DATE DATE FORMAT 'dd.mm.yyyy')", "2024-03-05"},
        {"CAST('01:04 p' AS TIME TIME FORMAT 'hh:mm n' AM LITERAL 'a' PM LITERAL 'p')", "13:04"},
        {"CAST('05.03.2024 13:04:05.006' AS TIMESTAMP DATE FORMAT 'dd.mm.yyyy')",
         "2024-03-05 13:04:05.006"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.Text), c.Expected) << c.Text;
}

// Each text is acceptable elsewhere but not under its own format: 'maybe' is neither literal,
// '1.5' has a point where a comma is declared, and the date has its parts in another order.
TEST_F(EvalTest, FormattedCastThatDoesNotParseIsAConversionError) {
    for (const char* text : {"CAST('maybe' AS BOOLEAN BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')",
                             "CAST('1.5' AS FLOAT DECIMAL CHAR ',')",
                             "CAST('2024-03-05' AS DATE DATE FORMAT 'dd.mm.yyyy')"}) {
        const std::string error = EvalError(text);
        EXPECT_EQ(error.substr(0, 5), "1011 ") << text << ": " << error;
        EXPECT_NE(error.find("conversion"), std::string::npos) << error;
    }
}

TEST_F(EvalTest, BadFormatsFailTheCast) {
    // The format names the day a second time, which makes a fourth date component.
    EXPECT_NE(EvalError("CAST(DATE '2024-03-05' AS VARCHAR(20) DATE FORMAT 'dd.mm.yyyy.dd')")
                  .find("Too many date components"),
              std::string::npos);
}

TEST_F(EvalTest, NullCastEvaluatesNoFormatItem) {
    Eval("CAST(_Founded AS VARCHAR(20) DATE FORMAT 'dd.mm.yyyy')");
    EXPECT_EQ(TextOf(*last->Tree()->Value), "NULL");
    // Eval has just compiled a new tree, so an item without a value was never evaluated: the NULL
    // operand ended the cast before its format was needed.
    EXPECT_EQ(last->Tree()->Item(2)->Value, nullptr);
    // Without the NULL rule the empty value is formatted.
    EXPECT_EQ(Eval("CAST(_Website AS VARCHAR(20) DECIMAL CHAR ',')", false), "");
}

}  // namespace
}  // namespace evaltest
