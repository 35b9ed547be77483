/*
 * Feeds SQL expression texts to the validater and checks what it decides about them. Filter
 * answers a checked expression, whose root token carries the result type, subtype, length, scale
 * and collation. Error answers the message of a refused text, or "no error" for an accepted one,
 * and At puts a line and column into an expected message. Large groups of texts sit in tables
 * walked by one loop, so the text is streamed into each expectation to tell the rows apart. The
 * accepted and refused texts complement each other: a rule often shows when a row of one table is
 * held against its near twin in another.
 */
#include <gtest/gtest.h>

#include "sqlvalid_fixture.h"

namespace validtest {
namespace vodexpr_valid_types_test {

// One accepted expression and the result type its root token must carry. A field that does not
// apply to the type is expected to be 0, so a stray length or scale fails the row too.
struct TTypeCase {
    const char* Text;
    int32_t DataType;
    // Separates types that share a DataType: a CLOB is a Blob with kSubTypeCLOB, and CHAR and GUID
    // are Char with kSubTypeFixed and kSubTypeGUID.
    int32_t SubType;
    // Characters for strings, added up by concatenation: 'abc' + 'de' gives 3 + 2 = 5. For
    // intervals it holds the qualifier as a set of bits: DAY is 128 and HOUR is 64, and DAY +
    // SECOND gives 240 = 128 + 64 + 32 + 16, with the fields between them filled in.
    int32_t Length;
    // Digits after the decimal point of a Decimal. Combining _Amount with a whole number keeps its
    // scale 2, while 1.5 turns the sum into a Float with scale 0.
    int32_t Scale;
};

// Adds nothing to the fixture but gives these tests a suite name of their own.
class OperatorTypeTest : public ValidaterTest {};

// Filters over Companies: _ID Integer, _Status SmallInt, _Amount Decimal
// scale 2, _Name VarChar(40), _Code Char(20), _Created Timestamp, _Notes
// CLOB, _Logo BLOB, _Active Boolean.
TEST_F(OperatorTypeTest, ResultTypesSizesAndScales) {
    // Rows that look alike differ in one deciding point. 3000000000 is above 2147483647, so _ID +
    // 3000000000 becomes BigInt. Dividing an Integer gives Float, but dividing a Decimal stays
    // Decimal. A date plus days or months stays a Date, while adding hours and minutes makes it a
    // Timestamp. Two CHAR(20) operands give a fixed CHAR of 40, but CHAR(20) with VARCHAR(40)
    // loses the fixed subtype and gives 60. A CAST to CHAR without a length means length 1.
    const TTypeCase cases[] = {
        {"1 + 2", kDataTypeInteger, 0, 0, 0},
        {"1 + 2.5", kDataTypeFloat, 0, 0, 0},
        {"_Status + _Status", kDataTypeInteger, 0, 0, 0},
        {"_Status * _ID", kDataTypeInteger, 0, 0, 0},
        {"_ID + 3000000000", kDataTypeBigInt, 0, 0, 0},
        {"_Amount * 2", kDataTypeDecimal, 0, 0, 2},
        {"2 - _Amount", kDataTypeDecimal, 0, 0, 2},
        {"_Amount / 2", kDataTypeDecimal, 0, 0, 2},
        {"_Amount + 1.5", kDataTypeFloat, 0, 0, 0},
        {"_ID / 2", kDataTypeFloat, 0, 0, 0},
        {"_ID MOD 3", kDataTypeInteger, 0, 0, 0},
        {"'abc' + 'de'", kDataTypeChar, 0, 5, 0},
        {"_Code + _Code", kDataTypeChar, kSubTypeFixed, 40, 0},
        {"_Code + _Name", kDataTypeChar, 0, 60, 0},
        {"_Name + _Notes", kDataTypeBlob, kSubTypeCLOB, 0, 0},
        {"_Logo + X'00'", kDataTypeBlob, 0, 0, 0},
        {"CURRENT_DATE + INTERVAL '1' DAY", kDataTypeDate, 0, 0, 0},
        {"CURRENT_DATE + INTERVAL '1:30' HOUR TO MINUTE", kDataTypeTimestamp, 0, 0, 0},
        {"CURRENT_DATE - INTERVAL '1' MONTH", kDataTypeDate, 0, 0, 0},
        {"CURRENT_TIME + INTERVAL '2' HOUR", kDataTypeTime, 0, 0, 0},
        {"DATE '2020-01-02' - DATE '2020-01-01'", kDataTypeIntervalDayTime, 128, 0, 0},
        {"TIME '10:00' - TIME '09:00'", kDataTypeIntervalDayTime, 120, 0, 0},
        {"_Created - _Founded", kDataTypeIntervalDayTime, 248, 0, 0},
        {"2 * INTERVAL '3' HOUR", kDataTypeIntervalDayTime, 64, 0, 0},
        {"INTERVAL '3' HOUR * 2", kDataTypeIntervalDayTime, 64, 0, 0},
        {"INTERVAL '1' YEAR + INTERVAL '2' MONTH", kDataTypeIntervalYearMonth, 6, 0, 0},
        // A union of fields with a gap is completed to a valid qualifier.
        {"INTERVAL '1' DAY + INTERVAL '2' SECOND", kDataTypeIntervalDayTime, 240, 0, 0},
        {"INTERVAL '2' HOUR + _Created", kDataTypeTimestamp, 0, 0, 0},
        {"(_Created - _Founded) DAY", kDataTypeIntervalDayTime, 128, 0, 0},
        {"TRUE = 1", kDataTypeBoolean, 0, 0, 0},
        {"(1, 2) = (1, 2)", kDataTypeBoolean, 0, 0, 0},
        {"-_Amount", kDataTypeDecimal, 0, 0, 2},
        {"-INTERVAL '1' DAY", kDataTypeIntervalDayTime, 128, 0, 0},
        {"NOT _Active", kDataTypeBoolean, 0, 0, 0},
        {"_ID BETWEEN 1 AND 2.5", kDataTypeBoolean, 0, 0, 0},
        {"_Status IN (1, 2, 3000000000)", kDataTypeBoolean, 0, 0, 0},
        {"_Name LIKE 'A%' ESCAPE '!'", kDataTypeBoolean, 0, 0, 0},
        {"_Notes CONTAINS 'x'", kDataTypeBoolean, 0, 0, 0},
        {"_Logo IS NULL", kDataTypeBoolean, 0, 0, 0},
        {"CAST('12' AS INTEGER)", kDataTypeInteger, 0, 0, 0},
        {"CAST(_ID AS VARCHAR(10))", kDataTypeChar, 0, 10, 0},
        {"CAST(_ID AS CHAR)", kDataTypeChar, kSubTypeFixed, 1, 0},
        {"CAST(_Name AS GUID)", kDataTypeChar, kSubTypeGUID, 38, 0},
        {"CAST(_Name AS DECIMAL(19, 3))", kDataTypeDecimal, 0, 0, 3},
        {"CAST(_Created AS DATE)", kDataTypeDate, 0, 0, 0},
        {"CAST(NULL AS TIME)", kDataTypeTime, 0, 0, 0},
        {"CAST(_ID AS INTERVAL DAY)", kDataTypeIntervalDayTime, 128, 0, 0},
    };
    for (const auto& c : cases) {
        // Held in a local so that the expression is still alive while the raw root pointer is read
        // below.
        auto expr = Filter(c.Text);
        const TVODExprToken* root = expr->Tree();
        // A missing tree ends the test here, because the next lines dereference root. The checks
        // after it are EXPECT, so one run reports every wrong field of every row.
        ASSERT_NE(root, nullptr) << c.Text;
        EXPECT_EQ(root->DataType, c.DataType) << c.Text;
        EXPECT_EQ(root->SubType, c.SubType) << c.Text;
        EXPECT_EQ(root->Length, c.Length) << c.Text;
        EXPECT_EQ(root->Scale, c.Scale) << c.Text;
    }
}

// What the validater accepts the evaluator computes: an interval times or
// divided by an interval has no result and is refused.
TEST_F(OperatorTypeTest, IntervalByIntervalIsRefused) {
    // Both operands of each text have the same qualifier, so a mismatch of qualifiers cannot be
    // the cause of the refusal. The message asks for a whole number because an interval can be
    // scaled by one, as 2 * INTERVAL '3' HOUR in the type table shows. An accepted text answers
    // "no error", which lacks the fragment and fails as well.
    for (const char* text :
         {"INTERVAL '2' HOUR * INTERVAL '2' HOUR", "INTERVAL '6' MONTH / INTERVAL '2' MONTH"})
        EXPECT_NE(Error(text).find("Expected SmallInt, Integer, or BigInt expression"),
                  std::string::npos)
            << text;
}

// The result takes the collation of the left operand even when that is 0, as it is for a plain
// literal. Swapping the operands of _Name + 'x' therefore changes the collation of the result.
TEST_F(OperatorTypeTest, ConcatenationKeepsTheLeftCollation) {
    EXPECT_EQ(Filter("_Name + 'x'")->Tree()->Collation, kCaseInsensitive);
    EXPECT_EQ(Filter("'x' + _Name")->Tree()->Collation, 0u);
    // An explicit COLLATE on the left operand replaces the column's own collation before the
    // concatenation takes it over.
    EXPECT_EQ(Filter("_Name COLLATE DEU + 'x'")->Tree()->Collation, 1031u);
    // The source is an Integer column, so the collation here comes from the type declaration
    // inside the CAST.
    EXPECT_EQ(Filter("CAST(_ID AS VARCHAR(5) COLLATE ANSI_CI)")->Tree()->Collation,
              kCaseInsensitive);
}

// An operand the operator does not admit at all is named itself, as _Active in _Active + 1. When
// the left operand is admissible but the right does not go with it, the right one is named and the
// list shows what the left would accept. That is why _Notes = _Logo and _Logo = _Notes give
// different lists.
TEST_F(OperatorTypeTest, OperandViolationsNameTheAdmittedTypesAndTheOperandAtFault) {
    struct TCase {
        const char* Text;
        // The message without its position, or "no error" for a text that must pass.
        const char* Inner;
        // Counted from 1 at the start of the operand: in 'abc' + 1 the literal 1 stands at column
        // 9. Rows that expect "no error" leave it at 0, and it is not compared for them.
        int32_t Column;
    };
    // Some neighbours differ on purpose. _Founded is a Date and _Created a Timestamp: they may be
    // ordered with < but not compared with =, and _Created - _Founded is admitted while the
    // reverse is not. YEAR and MONTH intervals can be added, as the type table shows, but not
    // compared with =. In (_ID - _Status) DAY the fault is reported inside the parentheses, at
    // column 2.
    const TCase cases[] = {
        {"'abc' + 1", "Expected Char, GUID, or VarChar expression but instead found 1", 9},
        {"_Name + _Logo", "Expected CLOB expression but instead found _Logo", 9},
        {"_Notes = _Logo", "Expected CLOB expression but instead found _Logo", 10},
        {"_Logo = _Notes",
         "Expected Byte, GUID, VarByte, or BLOB expression but instead found _Notes", 9},
        {"_Active + 1",
         "Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, SmallInt, Integer, "
         "BigInt, Float, Decimal, Date, Time, Timestamp, Interval Year, Interval Year To Month, "
         "Interval Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval "
         "Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, "
         "Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To "
         "Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or "
         "Interval MSecond expression but instead found _Active",
         1},
        {"CURRENT_TIME + INTERVAL '1' DAY",
         "Expected Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval "
         "Hour To MSecond, Interval Minute, Interval Minute To Second, Interval Minute To "
         "MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond expression "
         "but instead found INTERVAL '1' DAY",
         25},
        {"_Founded = _Created", "Expected Date expression but instead found _Created", 12},
        {"_Founded < _Created", "no error", 0},
        {"_ID AND _Active", "Expected Boolean expression but instead found _ID", 1},
        {"_Active OR 1", "Expected Boolean expression but instead found 1", 12},
        {"_Amount MOD 2",
         "Expected SmallInt, Integer, BigInt, Interval Year, Interval Month, Interval Day, "
         "Interval Hour, Interval Minute, Interval Second, or Interval MSecond expression but "
         "instead found _Amount",
         1},
        {"INTERVAL '1' YEAR = INTERVAL '1' MONTH",
         "Expected SmallInt, Integer, BigInt, or Interval Year expression but instead found "
         "INTERVAL '1' MONTH",
         30},
        {"NOT _ID", "Expected Boolean expression but instead found _ID", 5},
        {"-_Name",
         "Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Year To "
         "Month, Interval Month, Interval Day, Interval Day To Hour, Interval Day To Minute, "
         "Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To "
         "Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval "
         "Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To "
         "MSecond, or Interval MSecond expression but instead found _Name",
         2},
        {"(_Created - _Founded) DAY + 1", "no error", 0},
        {"(_ID - _Status) DAY", "Expected Date or Timestamp expression but instead found _ID", 2},
        {"(_Founded - _Created) DAY", "Expected Date expression but instead found _Created", 13},
        // A typed literal stands at its string.
        {"DATE '2020-02-30'", "Expected Date expression but instead found DATE '2020-02-30'", 6},
        {"INTERVAL 'x' DAY",
         "Expected Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To "
         "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour "
         "To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, "
         "Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval "
         "MSecond expression but instead found INTERVAL 'x' DAY",
         10},
    };
    for (const auto& c : cases) {
        // Error runs once per row, and its message is kept because lastColumn, read further down,
        // must still belong to this text.
        const std::string message = Error(c.Text);
        // Converted to std::string first, since == on two const char pointers would compare
        // addresses and not text.
        if (std::string(c.Inner) == "no error") {
            EXPECT_EQ(message, "no error") << c.Text;
            continue;
        }
        // The whole message is compared, so the order and wording of the listed types count too.
        EXPECT_EQ(message, At(c.Inner, 1, c.Column)) << c.Text;
        EXPECT_EQ(lastColumn, c.Column) << c.Text;
    }
}

TEST_F(OperatorTypeTest, RowValuesAndPredicates) {
    // Each pair is a refused text and a fragment its message must contain. Row values need equal
    // member counts and are then checked member by member: in (1, 'a') = (1, 2) the first pair
    // agrees and the 2 is reported against 'a'. TRUE < FALSE fails although the type table accepts
    // TRUE = 1, so Booleans can be tested for equality but not ordered.
    const std::pair<const char*, const char*> cases[] = {
        {"TRUE < FALSE", "but instead found TRUE"},
        {"(1, 2) = (1, 2, 3)",
         "Invalid expression (1, 2, 3) found, invalid number of row value "
         "members specified"},
        {"(1, 2) + 1", "Invalid expression (1, 2) found, row values not allowed"},
        {"(1, 2) = 1", "Expected row value but instead found 1"},
        {"(1, 'a') = (1, 2)", "Expected Char, GUID, or VarChar expression but instead found 2"},
        {"_Name LIKE 'A%' ESCAPE 'ab'",
         "Invalid expression 'ab' found, only a single character allowed"},
        {"_Name LIKE 'A%' ESCAPE _Name",
         "Expected constant value expression but instead found _Name"},
        {"_ID LIKE 'A%'", "Expected Char, GUID, or VarChar expression but instead found _ID"},
        {"_Name CONTAINS 'x'",
         "Invalid expression _Name found, CONTAINS or DOES NOT CONTAIN can only be used with a "
         "text-indexed column with a matching collation"},
        {"UPPER(_Name) CONTAINS 'x'",
         "Expected column name expression but instead found UPPER(_Name)"},
        {"_ID BETWEEN 'a' AND 2",
         "Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval "
         "Month, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
         "MSecond expression but instead found 'a'"},
        {"_ID IN (1, 'x')", "but instead found 'x'"},
    };
    for (const auto& [text, part] : cases) {
        const std::string message = Error(text);
        // The actual message is printed as well, because a failed find would show nothing but a
        // position.
        EXPECT_NE(message.find(part), std::string::npos) << text << " -> " << message;
    }
}

// Under the fixture's initial setting a NULL constant is refused as an operand of =, on either
// side. These checks must stay above the line that switches StandardNullBehavior off, since the
// same text is accepted after it.
TEST_F(OperatorTypeTest, NullConstantsFollowTheEngineSetting) {
    EXPECT_EQ(Error("_Amount = NULL"),
              At("Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead "
                 "found NULL",
                 1, 11));
    EXPECT_NE(Error("NULL = _Amount").find("but instead found NULL"), std::string::npos);
    validater.StandardNullBehavior = false;
    auto expr = Filter("_Amount = NULL");
    // The borrowed type is given back after the check.
    EXPECT_EQ(expr->Tree()->Right()->DataType, kDataTypeUnknown);
    // The mirrored case, with NULL on the left and the type borrowed from the right operand.
    EXPECT_EQ(Filter("NULL <> _Name")->Tree()->Left()->DataType, kDataTypeUnknown);
    // The type is given back also when the check fails.
    EXPECT_NE(Error("NULL + _Active").find("but instead found NULL"), std::string::npos);
}

// The last argument is the type the whole expression is to be assigned to. The admitted types then
// begin with NULL, which may be assigned whatever the target.
TEST_F(OperatorTypeTest, AssignmentToTheExpectedType) {
    EXPECT_EQ(Error("_Name", TMode::Filter, false, kDataTypeBoolean),
              At("Expected NULL, Boolean, SmallInt, Integer, or BigInt expression but instead "
                 "found _Name",
                 1, 1));
    EXPECT_EQ(Error("_ID", TMode::Filter, false, kDataTypeBoolean), "no error");
    // A CLOB may be assigned to a character target, but a BLOB without the CLOB subtype may not,
    // though both have the Blob data type.
    EXPECT_EQ(Error("_Notes", TMode::Filter, false, kDataTypeChar), "no error");
    EXPECT_EQ(Error("_Logo", TMode::Filter, false, kDataTypeChar),
              At("Expected NULL or CLOB expression but instead found _Logo", 1, 1));
    // A Date widens to a Timestamp by itself. The way back would lose the time of day and needs an
    // explicit CAST, which the type table accepts for _Created.
    EXPECT_EQ(Error("_Founded", TMode::Filter, false, kDataTypeTimestamp), "no error");
    EXPECT_EQ(Error("_Created", TMode::Filter, false, kDataTypeDate),
              At("Expected NULL or Date expression but instead found _Created", 1, 1));
}

// Each error points at the part at fault: the source operand, the length number or the collation
// name, each with its own column.
TEST_F(OperatorTypeTest, CastAndTypeDeclarations) {
    EXPECT_EQ(Error("CAST(DATE '2020-01-01' AS INTEGER)"),
              At("Expected Char, VarChar, Byte, VarByte, Boolean, SmallInt, Integer, BigInt, "
                 "Float, Decimal, Interval Year, Interval Month, Interval Day, Interval Hour, "
                 "Interval Minute, Interval Second, or Interval MSecond expression but instead "
                 "found DATE '2020-01-01'",
                 1, 11));
    EXPECT_EQ(Error("CAST(_Name AS VARCHAR(0))"),
              At("Invalid expression 0 found, an invalid length was specified", 1, 23));
    EXPECT_EQ(Error("CAST(_Name AS VARCHAR(10) COLLATE Nope)"),
              At("The collation Nope does not exist", 1, 35));
    // Text can be cast to an interval of two fields, an Integer cannot. The type table shows an
    // Integer cast to INTERVAL DAY, which has one field.
    EXPECT_EQ(Error("CAST(_Name AS INTERVAL YEAR TO MONTH)"), "no error");
    EXPECT_NE(Error("CAST(_ID AS INTERVAL YEAR TO MONTH)").find("but instead found _ID"),
              std::string::npos);
    // The inner CAST is valid and its result has the Char data type, yet the outer one refuses it:
    // the GUID subtype decides, not the data type alone.
    EXPECT_NE(
        Error("CAST(CAST(_ID AS GUID) AS INTEGER)").find("but instead found CAST(_ID AS GUID)"),
        std::string::npos);
    EXPECT_EQ(Error("CAST(_Active AS TIME)"),
              At("Expected Char, VarChar, Byte, VarByte, Time, or Timestamp expression but "
                 "instead found _Active",
                 1, 6));
}

}  // namespace vodexpr_valid_types_test
}  // namespace validtest
