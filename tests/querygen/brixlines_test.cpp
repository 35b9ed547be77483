/*
 * Checks, character by character and spaces included, the WHERE condition text built from one
 * criteria row. Row fills in a criteria row and Line takes it through operator lookup, value
 * formatting, collation text and line assembly, so a failure in a line test may come from any of
 * these steps. Numbers and dates are read under the global FormatSettings, which the fixture
 * replaces for each test and puts back afterwards. The identifier quoting tests need none of that
 * and run without the fixture.
 */
#include "querygen/brixlines.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "querygen/brixdefs.h"

namespace brixlines_test {

class CriteriaLines : public ::testing::Test {
protected:
    void SetUp() override {
        // FormatSettings is one global for the whole test program. Copying it before the overwrite
        // lets TearDown also undo what a test changes itself, such as DecimalSeparator.
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
    }
    void TearDown() override { FormatSettings = saved_; }
    TFormatSettings saved_;
};

TbrixCriteriaRow Row(const std::string& test, const std::string& criteria, const std::string& type,
                     const std::string& fti = "No") {
    TbrixCriteriaRow row;
    row.Test = test;
    row.UICriteria = criteria;
    row.DataType = type;
    // Text types get a case-insensitive collation, which together with Case at Yes needs no
    // COLLATE. A test has to alter Case or Collation to see one.
    row.Collation = type == "VARCHAR" || type == "CLOB" ? "ANSI_CI" : "";
    row.Case = "Yes";
    row.FTI = fti;
    return row;
}

// The standard line of a row on a plain column reference.
std::string Line(const TbrixCriteriaRow& row, const std::string& reference,
                 const std::string& whereCode = "", const std::string& castAS = "") {
    std::string op = CriteriaTests()[FindCriteriaTest(row.Test)].Operator;
    // The value is formatted in a statement of its own, so any change made to op is complete
    // before op is passed on. Inside the argument list below, the order of evaluation would be
    // unspecified.
    const std::string value = FormatCriteriaValue(row, op);
    return BuildCriteriaLine(row, reference, value, op, GetCollationText(row), whereCode, castAS);
}

TEST_F(CriteriaLines, ValuesAreWrittenByKind) {
    struct Case {
        TbrixCriteriaRow row;
        const char* reference;
        const char* line;
    };
    // \xA7 separates several values in one cell. The literals are split after it because a hex
    // escape takes in every hex digit that follows, so \xA7 and B written together would be read
    // as the one escape \xA7B.
    const Case cases[] = {
        {Row("is exactly",
             "A\xA7"
             "B",
             "VARCHAR"),
         "_Status", " _Status  IN  ('A','B') "},
        {Row("is not",
             "A\xA7"
             "B",
             "VARCHAR"),
         "_Status", " _Status  NOT IN  ('A','B') "},
        {Row("is in list", "A .or. B", "VARCHAR"), "_Name", " _Name  IN ('A','B') "},
        {Row("is in list", "Smith, J .or. \"x\"", "VARCHAR"), "_Name",
         " _Name  IN ('Smith, J','\"x\"') "},
        {Row("is between", "5 .and. 10", "INTEGER"), "_ID", " _ID  BETWEEN 5 AND 10 "},
        {Row("is between", "01/02/2020 .and. 03/02/2020", "DATE"), "_Created",
         " _Created  BETWEEN DATE '2020-02-01' AND DATE '2020-02-03' "},
        {Row("starts with", "O'Brien", "VARCHAR"), "_Name", " _Name  LIKE 'O''Brien%' "},
        {Row("not ending with", "x", "VARCHAR"), "_Name", " _Name  NOT LIKE '%x' "},
        {Row("contains the string", "ab", "VARCHAR"), "_Name", " _Name  LIKE '%ab%' "},
        {Row("has all",
             "red\xA7"
             "blue",
             "CLOB", "Yes"),
         "_Notes", " _Notes  CONTAINS 'red blue' "},
        {Row("has all",
             "red\xA7"
             "blue",
             "CLOB"),
         "_Notes", "TextSearch(_Notes,'red blue','Y','CONTAINS') "},
        {Row("is empty", "ignored", "VARCHAR"), "_Name", " _Name  IS NULL  "},
        {Row("is after", "14:35:59", "TIME"), "_At", " _At  > TIME '14:35' "},
        {Row("is before", "01/02/2020 14:35", "TIMESTAMP"), "_At",
         " _At  < TIMESTAMP '2020-02-01 14:35' "},
        {Row("is in list", "", "VARCHAR"), "_Name", " _Name  IN () "},
        {Row("greater than", "-1.5e3", "FLOAT"), "_N", " _N  > -1.5e3 "},
        {Row("is exactly", "true", "BOOLEAN"), "_B", " _B  = true "},
    };
    // Dates are read day first, so 01/02/2020 becomes 2020-02-01, and 14:35:59 loses its seconds.
    // The test "is exactly" gives = for one value but IN for two.
    for (const Case& c : cases)
        EXPECT_EQ(Line(c.row, c.reference), c.line) << c.row.Test << " " << c.row.UICriteria;
}

TEST_F(CriteriaLines, RealCriteriaWinsOverTheShownText) {
    TbrixCriteriaRow row = Row("is exactly",
                               "Acme\xA7"
                               "Bolt",
                               "INTEGER");
    row.RealCriteria =
        "3\xA7"
        "4";
    // The stored values 3 and 4 replace the two shown names, and stay unquoted because the type is
    // INTEGER.
    EXPECT_EQ(Line(row, "_fkMarkets"), " _fkMarkets  IN  (3,4) ");
}

TEST_F(CriteriaLines, DateThatDoesNotExistRaisesTheConversionError) {
    // Read day first this is 31 February. It must raise an error, not roll over into March.
    EXPECT_THROW(Line(Row("is after", "31/02/2020", "DATE"), "_Created"), EConvertError);
}

TEST_F(CriteriaLines, NumbersUseADotWhateverTheLocale) {
    FormatSettings.DecimalSeparator = ',';
    EXPECT_EQ(Line(Row("greater than", "1,5", "FLOAT"), "_N"), " _N  > 1.5 ");
    // A dot is still accepted while the separator is a comma, so both spellings end up with a dot
    // in the SQL.
    EXPECT_EQ(Line(Row("greater than", "2.25", "FLOAT"), "_N"), " _N  > 2.25 ");
}

TEST_F(CriteriaLines, InjectedValuesStayLiterals) {
    EXPECT_EQ(Line(Row("is exactly", "x' OR 'a'='a", "VARCHAR"), "_Name"),
              " _Name  = 'x'' OR ''a''=''a' ");
    // Text that is not a number is quoted even in an INTEGER column. BETWEEN judges each side
    // alone: 1 stays bare while the other side becomes a string.
    EXPECT_EQ(Line(Row("is exactly", "1; DROP TABLE Companies", "INTEGER"), "_ID"),
              " _ID  = '1; DROP TABLE Companies' ");
    EXPECT_EQ(Line(Row("is between", "1 .and. 2) OR (1=1", "INTEGER"), "_ID"),
              " _ID  BETWEEN 1 AND '2) OR (1=1' ");
    // Several values given to a pattern test are literals too.
    EXPECT_EQ(Line(Row("starts with",
                       "a\xA7"
                       "b') OR 1=1 --",
                       "VARCHAR"),
                   "_Name"),
              " _Name  LIKE ('a','b'') OR 1=1 --') ");
}

TEST_F(CriteriaLines, CollationTextFollowsTheTick) {
    TbrixCriteriaRow row = Row("is exactly", "Smith", "VARCHAR");
    EXPECT_EQ(GetCollationText(row), "");
    row.Case = "No";
    EXPECT_EQ(GetCollationText(row), "COLLATE ANSI ");
    EXPECT_EQ(Line(row, "_Name"), " _Name COLLATE ANSI  = 'Smith' ");
    // The reverse case: the column is case-sensitive and the tick asks for the opposite, so _CI is
    // put in before _AI. A non-text type gets no COLLATE, even with a collation set.
    row.Collation = "ENU_AI";
    row.Case = "Yes";
    EXPECT_EQ(GetCollationText(row), "COLLATE ENU_CI_AI ");
    row.DataType = "INTEGER";
    EXPECT_EQ(GetCollationText(row), "");
    row.DataType = "";
    row.Collation = "";
    EXPECT_EQ(GetCollationText(row), "");
}

TEST_F(CriteriaLines, TextSearchFlagAndNegation) {
    TbrixCriteriaRow row = Row("has all", "red", "CLOB");
    row.lb = "(";
    row.Not = "NOT";
    row.rb = ")";
    row.Link = "OR";
    row.Case = "No";  // an unticked A=a on a case-insensitive column searches case-sensitively
    // With FTI at No, "has all" becomes a TextSearch call, whose third argument is the
    // case-insensitive flag. NOT goes inside the opening bracket.
    EXPECT_EQ(Line(row, "_Notes"), "(NOT TextSearch(_Notes,'red','N','CONTAINS')) OR");
    row.Collation = "ANSI";  // case-sensitive column, tick off: no COLLATE needed
    EXPECT_EQ(CaseInsensitiveFlag(row, GetCollationText(row)), "N");
    row.Case = "Yes";
    EXPECT_EQ(CaseInsensitiveFlag(row, GetCollationText(row)), "Y");
    row.Collation = "";
    EXPECT_EQ(CaseInsensitiveFlag(row, ""), "Y");
}

TEST_F(CriteriaLines, TemplateKeepsBracketsAndLink) {
    const std::string code = "REPLACE(' ','',$F) $T REPLACE(' ','',$V)\xA7/*$C*/";
    // The value itself contains $V, which must come out unchanged: text put in for a placeholder
    // is not searched for placeholders again. The \xA7 in the template comes out as a space and $C
    // as Y.
    TbrixCriteriaRow row = Row("is exactly", "01 $V 23", "VARCHAR");
    row.lb = "(";
    row.rb = ")";
    row.Link = "AND";
    EXPECT_EQ(Line(row, "Sites._Switchboard", code),
              "( REPLACE(' ','',Sites._Switchboard) = REPLACE(' ','','01 $V 23') /*Y*/) AND");
    // A test without a value ignores the template and falls back to the standard line, keeping
    // brackets and link.
    row.Test = "is empty";
    EXPECT_EQ(Line(row, "Sites._Switchboard", code), "( Sites._Switchboard  IS NULL ) AND");
}

TEST_F(CriteriaLines, CastWrapsTheReference) {
    EXPECT_EQ(Line(Row("greater than", "5", "INTEGER"), "_Code", "", "INTEGER"),
              " CAST(_Code AS INTEGER)  > 5 ");
}

// Quotes are added when a name has a space, a quote or a leading digit, or when the second
// argument forces them. Inner quotes are doubled, and an empty name stays empty instead of
// becoming a quoted nothing.
TEST(QuoteIdentifier, PlainNamesStayBare) {
    EXPECT_EQ(QuoteIdentifier("_Name"), "_Name");
    EXPECT_EQ(QuoteIdentifier("_Name", true), "\"_Name\"");
    EXPECT_EQ(QuoteIdentifier("Report title"), "\"Report title\"");
    EXPECT_EQ(QuoteIdentifier("a\" FROM Companies --"), "\"a\"\" FROM Companies --\"");
    EXPECT_EQ(QuoteIdentifier("1st"), "\"1st\"");
    EXPECT_EQ(QuoteIdentifier(""), "");
}

}  // namespace brixlines_test
