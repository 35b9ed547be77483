// Specification files keep every value as it was: values that look like a
// header or a section line, or hold a line break or the escape byte, come
// back byte for byte, while files of ordinary rows keep their bytes.

#include <gtest/gtest.h>

#include "brixdemo_fixture.h"
#include "platform/rtl/stringlist.h"
#include "querygen/brixspecfile.h"

namespace {

// The fixture is itself a generator. Tests make a second one to load what the first has saved, so
// nothing left in memory can hide a value lost from the file.
class SpecEscapeTest : public ::testing::Test, public DemoGenerator {
protected:
    // Every stored cell of the four tables, store by store.
    static std::vector<std::string> Cells(TkwmBRIXCore& core) {
        // Static, so that two generators can be compared. The store number in front of each text
        // makes a value that moved to another column show up as a difference.
        std::vector<std::string> cells;
        for (TkwmStrTable* t :
             {core.CriteriaTable(), core.SelectTable(), core.OrderTable(), core.GroupTable()})
            for (int32_t s = 0; s < t->DataStores().Count(); ++s)
                for (int32_t row = 0; row < t->GetStoredRowCount(); ++row) {
                    std::string text;
                    t->GetStoredCell(s, row, text);
                    cells.push_back(std::to_string(s) + ":" + text);
                }
        return cells;
    }
};

// Values a plain standard form would read back as something else.
const char* const kTricky[] = {"{draft}",
                               "{_Field}",
                               "</WHERE>",
                               "<where>",
                               "\x1B"
                               "e starts with the escape byte",
                               "two\nlines"};

TEST_F(SpecEscapeTest, MarkerLikeValuesComeBackByteForByte) {
    for (TbrixType type : {brixFilter, brixSQL}) {
        // A fresh generator for each type keeps rows of the filter pass out of the SQL pass.
        DemoGenerator g;
        g.core->SetbrixType(type);
        for (const char* value : kTricky)
            g.AddCriteria({"Name (companies)", "is exactly", value, "AND"});
        // This row follows the six tricky values, so it has index 6. A value that spilled over
        // into a second line would shift it, which the last check of the loop would notice. Its
        // empty link ends the chain of ANDs.
        g.AddCriteria({"Name (companies)", "is exactly", "Smith", ""});
        if (type == brixSQL) {
            for (const char* value : kTricky)
                g.AddRow(*g.core->SelectTable(), {"Name (companies)", value});
            g.AddRow(*g.core->OrderTable(), {"{draft}", "Yes"});
            g.AddRow(*g.core->GroupTable(), {"</WHERE>"});
        }
        const std::string text = type == brixSQL ? g.core->GetSQLText(0) : g.core->GetFilterText();
        // Makes sure the tricky value is in the text before saving; otherwise the comparison after
        // loading could pass on two texts that both lack it.
        ASSERT_NE(text.find("'{draft}'"), std::string::npos) << text;

        TStringList lines;
        g.core->SaveSpecLines(lines);
        DemoGenerator other;
        // The saved form holds the four tables but not the type, so the receiving generator has to
        // be given it separately.
        other.core->SetbrixType(type);
        other.core->LoadSpecLines(lines);
        EXPECT_EQ(Cells(*other.core), Cells(*g.core));
        EXPECT_EQ(type == brixSQL ? other.core->GetSQLText(0) : other.core->GetFilterText(), text);
        EXPECT_EQ(other.core->CriteriaRow(6).UICriteria, "Smith");
    }
}

// The plain text of a file of tricky values has one line per value, none
// of them a header or a section line.
TEST_F(SpecEscapeTest, EscapedLinesAreOneLineEachAndOrdinaryLinesStayPlain) {
    AddCriteria({"Name (companies)", "is exactly", "{draft}", ""});
    AddCriteria({"Name (companies)", "is exactly", "two\r\nlines", ""});
    TStringList lines;
    core->SaveSpecLines(lines);
    const std::string plain = DecodeSpecText(lines);
    // Values are stored column by column, one line per row, so the two rows give two neighbouring
    // lines of the same test name.
    EXPECT_NE(plain.find("\r\nis exactly\r\nis exactly\r\n"), std::string::npos);
    // An escape byte at the start marks a line as escaped. Inside it, CR becomes the escape byte
    // and r, and LF the escape byte and n, so "two\r\nlines" stays on one line.
    EXPECT_NE(plain.find("\r\n\x1B{draft}\r\n\x1Btwo\x1Br\x1Bnlines\r\n"), std::string::npos)
        << plain;
}

// Ordinary rows saved before escaping existed, and the rows that made them.
const char* const kSavedOrdinary =
    "ZiYCMtinLZma3rvYGALGE/JDr3fQIthkL4BPNloNFQLEsfo6l8r3jPmTapN3\r\n"
    "P/BqNb6qiDqye70ttKCM7f5iajLieaSXyXAyL1oW20Bqy/eo65i0xJgYmXvt\r\n"
    "O2loN3YvE9sqG8iMfg/pTnUD7wlUoYftVDXlfkZP8oaHNyIVlfcKWSk9VhIn\r\n"
    "P7QLe2BOBFLKKhdtZcFo1uaAQi5BCKyq3SPLBPRhF4d7Or9CDfC6rzywu8mo\r\n"
    "P6Nhx8H2zUcRnty4L1dXnuxTaMFageM0/BbdL3ekKkcAEoEOPV43d2NC3hcQ\r\n"
    "CFYdqvXxiUMYS4eqIOpzfCdLJ5Crm7NxwS95Cm1BQZDxnVR5S/clfjCjYyw5\r\n"
    "E3G5EypAhTeuAPm9GYpLNWwA/U2UusaVR+4p2KmjcgxEQldWeBliKHj5cBU1\r\n"
    "NwMoJhe1JW2DU1p1zRUZpet86afuCVmtD/cPDo6kPnIcbdoFT/qvkd7xv2Yw\r\n"
    "NH7hId+7CAGhKwUmD5yWkv9F0/STdsX4B/la6vlWITUMrA9hgq1X4BQ06XZY\r\n"
    "NBJ3J8Hg6rR4FdvO8sntsNtMEotEchR5QTJpSVAzKCxQrOpzm8+VrYdSzrWT\r\n"
    "NeEYGTDjej07N8BSTfMSDL7nQx0BMkg=\r\n";
// The heading with a space is quoted in both SELECT and GROUP BY while Town stays bare, and "No"
// in the second order column gives DESC. The Sites column brings in the join.
const char* const kOrdinarySQL =
    "SELECT\r\n_Name AS \"Company name\",\r\nSites._Town AS Town\r\nFROM Companies\r\n"
    "JOIN Sites AS Sites ON Sites._fkCompanies = Companies._ID\r\nWHERE\r\n"
    "(NOT _Name  LIKE 'O''Brien%' AND\r\n _Notes  CONTAINS 'red blue') \r\n"
    "GROUP BY\r\n\"Company name\"\r\nORDER BY\r\nTown DESC\r\n";

TEST_F(SpecEscapeTest, OrdinaryRowsKeepTheirBytesAndOldFilesLoad) {
    core->SetbrixType(brixSQL);
    // After field, test and value come the link, the opening bracket, NOT and the closing bracket.
    // The bracket opened here is closed by the next row.
    AddCriteria({"Name (companies)", "starts with", "O'Brien", "AND", "(", "NOT", ""});
    AddCriteria({"Notes (companies)", "has all",
                 "red\xA7"
                 "blue",
                 "", "", "", ")"});
    AddRow(*core->SelectTable(), {"Name (companies)", "Company name"});
    AddRow(*core->SelectTable(), {"Town (sites)", "Town"});
    AddRow(*core->OrderTable(), {"Town", "No"});
    AddRow(*core->GroupTable(), {"Company name"});
    TStringList lines;
    core->SaveSpecLines(lines);
    // Compares with fixed bytes, not with a fresh round trip: a change to the encoding, the column
    // order or the escaping of ordinary values fails here even if saving and loading still agree
    // with each other.
    EXPECT_EQ(lines.Text(), kSavedOrdinary);

    DemoGenerator other;
    other.core->SetbrixType(brixSQL);
    TStringList saved;
    saved.SetText(kSavedOrdinary);
    other.core->LoadSpecLines(saved);
    EXPECT_EQ(Cells(*other.core), Cells(*core));
    EXPECT_EQ(other.core->GetSQLText(0), kOrdinarySQL);
}

TEST_F(SpecEscapeTest, HandWrittenPlainFilesLoadAsBefore) {
    core->SetbrixType(brixSQL);
    TStringList lines;
    // Plain text is accepted without encoding, and columns or whole sections may be absent. Blank
    // lines count, because a value's position under its header decides its row: the closing
    // bracket comes second and so belongs to the Website row.
    lines.SetText(
        "<WHERE>\r\n{_lb}\r\n(\r\n\r\n{_Field}\r\nName (companies)\r\nWebsite (companies)\r\n"
        "{_Test}\r\nis exactly\r\nis not empty\r\n{_UICriteria}\r\nSmith\r\n\r\n{_rb}\r\n\r\n)\r\n"
        "{_Link}\r\nOR\r\n\r\n{_Case}\r\nYes\r\nNo\r\n</WHERE>\r\n<ORDER>\r\n{_Field}\r\nName\r\n"
        "{_Dir}\r\nYes\r\n</ORDER>\r\n");
    core->LoadSpecLines(lines);
    // With no SELECT section the query takes every column. Case at No on the second row gives its
    // COLLATE.
    EXPECT_EQ(core->GetSQLText(0),
              "SELECT * FROM Companies\r\nWHERE\r\n( _Name  = 'Smith' OR\r\n"
              " _Website COLLATE ANSI  IS NOT NULL ) \r\nORDER BY\r\nName ASC\r\n");
    TStringList saved;
    core->SaveSpecLines(saved);
    // Saving writes the full set of headers, with type, collation and FTI filled in. Trailing
    // blanks of a column are dropped, so {_Not} has no lines at all, while the blank before the
    // closing bracket stays because it holds the first row's place.
    EXPECT_EQ(DecodeSpecText(saved),
              "<WHERE>\r\n{_lb}\r\n(\r\n{_Not}\r\n{_Field}\r\nName (companies)\r\n"
              "Website (companies)\r\n{_Test}\r\nis exactly\r\nis not empty\r\n{_UICriteria}\r\n"
              "Smith\r\n{_rb}\r\n\r\n)\r\n{_Link}\r\nOR\r\n{_Case}\r\nYes\r\nNo\r\n"
              "{_RealCriteria}\r\n{_DataType}\r\nVARCHAR\r\nVARCHAR\r\n{_Collation}\r\nANSI_CI\r\n"
              "ANSI_CI\r\n{_FTI}\r\nNo\r\nNo\r\n</WHERE>\r\n<SELECT>\r\n</SELECT>\r\n<ORDER>\r\n"
              "{_Field}\r\nName\r\n{_Dir}\r\nYes\r\n</ORDER>\r\n<GROUP>\r\n</GROUP>\r\n");
}

}  // namespace
