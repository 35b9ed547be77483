/*
 * Drives the generator core through its criteria, select, order and group tables and compares the
 * filter or SQL text it makes character by character, spaces and line ends included. A test picks
 * a mode with SetbrixType, fills rows through the fixture and asks for the text. Refusals come
 * back as an empty text plus an entry in notices, while an unknown select field and a bad token in
 * a loaded file raise EDatabaseError. In GetSQLText part 0 is the whole statement, 1 the SELECT, 2
 * the FROM with its joins, 3 the WHERE and 4 the GROUP BY. The file tests save from one core and
 * load into another.
 */
#include "querygen/brixcore.h"

#include <gtest/gtest.h>

#include "brixdemo_fixture.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/stringlist.h"
#include "querygen/brixspecfile.h"

namespace brixcore_test {

// Inheriting from DemoGenerator puts core, catalog, defs and notices within direct reach of each
// test and builds them anew for it. Tests that need a second, independent generator create another
// DemoGenerator as a local.
class Generator : public ::testing::Test, public DemoGenerator {};

TEST_F(Generator, FindsFieldsWithAndWithoutTheTargetSuffix) {
    for (TbrixType mode : {brixFilter, brixStatic, brixSQL}) {
        core->SetbrixType(mode);
        // The numbers are zero-based places in the fixture's field list. A bare "Name" is found as
        // "Name (companies)" because Companies is the target; fields of the joined table are
        // looked up here with their suffix. Case does not matter, and -1 means not found.
        EXPECT_EQ(core->FindFieldIndex("Name"), 12);
        EXPECT_EQ(core->FindFieldIndex("NAME (COMPANIES)"), 12);
        EXPECT_EQ(core->FindFieldIndex("Town (sites)"), 31);
        EXPECT_EQ(core->FindFieldIndex("Ghost"), -1);
    }
    core->SetbrixType(brixSQL);
    EXPECT_EQ(core->FindFieldIndex("Ghost (companies)"), -1);
}

TEST_F(Generator, FilterTextOfTwoRows) {
    AddCriteria({"Name", "is exactly", "Smith", "AND"});
    AddCriteria({"Website (companies)", "is not empty", "", ""});
    // A row's link word is written after its own condition, so the AND of the first row joins it
    // to the second. The second row needs no value and has no link, which leaves just blanks at
    // its end.
    EXPECT_EQ(core->GetFilterText(), " _Name  = 'Smith' AND  _Website  IS NOT NULL   ");
    EXPECT_TRUE(notices.empty());
}

TEST_F(Generator, FilterRefusedWithEveryReason) {
    core->SetbrixType(brixSQL);
    AddCriteria({"Name", "is exactly", "Smith", ""});
    EXPECT_EQ(core->GetFilterText(), "");
    // One notice carries the whole list of reasons, so a single refusal never raises a series of
    // messages.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, TbrixNotice::bnMessage);
    EXPECT_EQ(notices[0].second,
              "Unable to produce a simple filter for the following reasons:\r\r"
              "Filter production is not allowed\r\n");

    notices.clear();
    core->SetbrixType(brixFilter);
    // The Name row from above is still in the table. It is a valid target field and adds no
    // reason, so just the two new rows are listed, in row order.
    AddCriteria({"Town (sites)", "is exactly", "Leeds", ""});
    AddCriteria({"Nowhere", "is exactly", "x", ""});
    EXPECT_EQ(core->GetFilterText(), "");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].second,
              "Unable to produce a simple filter for the following reasons:\r\r"
              "Non target table field encountered: Town (sites)\r\n"
              "Unknown field encountered: Nowhere\r\n");

    notices.clear();
    core->ClearAll();
    EXPECT_FALSE(core->CheckFilterPossible());
    // at() throws when no notice came, which fails the test instead of reading past the end of the
    // vector.
    EXPECT_NE(notices.at(0).second.find("No filter information specified"), std::string::npos);
}

TEST_F(Generator, SqlWithSelectCriteriaAndOrder) {
    core->SetbrixType(brixSQL);
    AddRow(*core->SelectTable(), {"Name (companies)", "Name"});
    AddRow(*core->SelectTable(), {"Town (sites)", "Town"});
    AddCriteria({"Status", "is exactly", "Active", ""});
    // The second cell of an order row is the direction: "Yes" gives ASC and "No" gives DESC. The
    // order uses the titles of the select rows, not the column names.
    AddRow(*core->OrderTable(), {"Town", "Yes"});
    AddRow(*core->OrderTable(), {"Name", "No"});
    EXPECT_EQ(core->GetSQLText(0),
              "SELECT\r\n_Name AS Name,\r\nSites._Town AS Town\r\nFROM Companies\r\n"
              "JOIN Sites AS Sites ON Sites._fkCompanies = Companies._ID\r\nWHERE\r\n"
              " _Status  = 'Active' \r\nORDER BY\r\nTown ASC,\r\nName DESC\r\n");
    // The group table has no rows, so its part is empty rather than a bare heading.
    EXPECT_EQ(core->GetSQLText(4), "");
    EXPECT_EQ(core->GetSQLText(6), "");
}

TEST_F(Generator, JoinsOnlyForUsedAliases) {
    core->SetbrixType(brixSQL);
    AddRow(*core->SelectTable(), {"Name (companies)", "Name"});
    EXPECT_EQ(core->GetSQLText(0), "SELECT\r\n_Name AS Name\r\nFROM Companies\r\n");
    // No select row uses Sites, so this criterion alone has to bring the join into the FROM part.
    AddCriteria({"Town (sites)", "is exactly", "Leeds", ""});
    EXPECT_EQ(core->GetSQLText(2),
              "FROM Companies\r\nJOIN Sites AS Sites ON Sites._fkCompanies = Companies._ID\r\n");
    core->SelectTable()->EmptyTable();
    AddRow(*core->GroupTable(), {"Report title"});
    // With no select rows left, the SELECT part falls back to all columns.
    EXPECT_EQ(core->GetSQLText(1), "SELECT * ");
    // A title with a space in it is put in double quotes, while plain titles such as Name stay
    // bare.
    EXPECT_EQ(core->GetSQLText(4), "GROUP BY\r\n\"Report title\"\r\n");
}

TEST_F(Generator, StaticModeSelectsThePrimaryKey) {
    core->SetbrixType(brixStatic);
    EXPECT_EQ(core->GetSQLText(0), "SELECT\r\nDISTINCT\r\n_ID\r\nFROM Companies\r\n");
    // The key column is not part of the definitions; the core asks the catalog for it, naming the
    // target table in the statement.
    EXPECT_NE(catalog.statements.back().find("I.TableName = 'Companies'"), std::string::npos);
    // From here on the catalog answers with no key rows. The second call sees that at once, so the
    // key is looked up for each text and not kept from the first.
    catalog.primaryKey.clear();
    EXPECT_EQ(core->GetSQLText(1), "SELECT\r\nDISTINCT\r\n");
}

TEST_F(Generator, SqlErrors) {
    core->SetbrixType(brixSQL);
    AddRow(*core->SelectTable(), {"Ghost (companies)", "Ghost"});
    try {
        // An unknown field in a select row is raised as an error that names the caption as it
        // stands in the row.
        core->GetSQLText(0);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Unable to find field: Ghost (companies)");
    }
    core->SelectTable()->EmptyTable();
    // A row with a field and no test is named before any text is made.
    AddCriteria({"Name", "", "x", ""});
    EXPECT_EQ(core->GetSQLText(0), "");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, TbrixNotice::bnMessage);
    EXPECT_NE(notices[0].second.find("Row 1: choose a test"), std::string::npos)
        << notices[0].second;

    // The incomplete row is still there, but the mode is tested first: one notice is added, about
    // the mode, and it is of the error kind rather than a message.
    core->SetbrixType(brixFilter);
    EXPECT_EQ(core->GetSQLText(0), "");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].first, TbrixNotice::bnError);
    EXPECT_EQ(notices[1].second, "This query generator is set up to produce a filter");
}

// A test that needs a value names its row when the value is missing (a
// range needs both ends); tests that take none pass without one.
TEST_F(Generator, RowsWithoutTheirValuesAreNamed) {
    const struct {
        const char* test;
        const char* criteria;
        bool named;
    } cases[] = {
        {"is exactly", "", true},
        {"is exactly", " \xA7 ", true},
        {"starts with", "", true},
        {"is between", "a .and. ", true},
        {"is between", "a", true},
        {"is between", "a .and. b", false},
        {"is empty", "", false},
        {"is exactly", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.test) + " [" + c.criteria + "]");
        // The cases share one generator, so rows and notices of the case before must go; otherwise
        // the row would no longer be row 1.
        core->CriteriaTable()->EmptyTable();
        notices.clear();
        AddCriteria({"Name", c.test, c.criteria, ""});
        const std::string text = core->GetFilterText();
        EXPECT_EQ(text.empty(), c.named) << text;
        const bool named = !notices.empty() &&
                           notices[0].second.find("Row 1: enter a value") != std::string::npos;
        EXPECT_EQ(named, c.named);
    }
}

TEST_F(Generator, ColumnFactsComeFromTheCatalogWithQuotedLiterals) {
    // The literal is broken after \xA7 because b is a hexadecimal digit: written in one piece, the
    // escape would swallow the first letter of "blue".
    AddCriteria({"Notes", "has all",
                 "red\xA7"
                 "blue",
                 ""});
    const TbrixCriteriaRow row = core->CriteriaRow(0);
    EXPECT_EQ(row.DataType, "CLOB");
    EXPECT_EQ(row.Collation, "ANSI_CI");
    EXPECT_EQ(row.FTI, "Yes");
    EXPECT_EQ(row.Case, "Yes");
    // The mark between the words becomes a blank inside one quoted literal.
    EXPECT_EQ(core->GetFilterText(), " _Notes  CONTAINS 'red blue'  ");

    // Entry 13 is "Notes (companies)", the field of row 0. Pointing it at a column with an
    // apostrophe makes the next lookup carry that name, and the quote must be doubled to stay
    // inside the literal.
    defs->FieldList()->TAC()->SetStrings(13, "Companies\\O'Hara");
    core->ColumnFacts(0);
    EXPECT_NE(catalog.statements.back().find("Name = 'O''Hara'"), std::string::npos);
}

// Titles and values are written so that they would end their quotes early if copied as they are. A
// double quote in a title and a single quote in a value are doubled, so each stays one identifier
// or one literal. The order row must quote the title exactly as the select row does, or it would
// name a different column.
TEST_F(Generator, InjectedTitleStaysOneIdentifier) {
    core->SetbrixType(brixSQL);
    AddRow(*core->SelectTable(), {"Name (companies)", "a\" FROM Companies --"});
    AddRow(*core->OrderTable(), {"a\" FROM Companies --", "Yes"});
    AddCriteria({"Name", "is exactly", "x' OR 'a'='a", "AND"});
    AddCriteria({"ID", "is exactly", "1; DROP TABLE Companies", ""});
    EXPECT_EQ(core->GetSQLText(0),
              "SELECT\r\n_Name AS \"a\"\" FROM Companies --\"\r\nFROM Companies\r\nWHERE\r\n"
              " _Name  = 'x'' OR ''a''=''a' AND\r\n"
              " _ID  = '1; DROP TABLE Companies' \r\n"
              "ORDER BY\r\n\"a\"\" FROM Companies --\" ASC\r\n");
}

TEST_F(Generator, SpecFileRoundTrip) {
    core->SetbrixType(brixSQL);
    // After the link come the opening bracket, NOT and the closing bracket, so the brackets open
    // in this row and close in the next. The apostrophe and the \xA7 below must survive the file
    // too.
    AddCriteria({"Name", "starts with", "O'Brien", "OR", "(", "NOT", ""});
    AddCriteria({"Notes", "has all",
                 "red\xA7"
                 "blue",
                 "", "", "", ")"});
    AddRow(*core->SelectTable(), {"Name (companies)", "Name"});
    AddRow(*core->OrderTable(), {"Name", "No"});
    const std::string before = core->GetSQLText(0);

    TStringList lines;
    core->SaveSpecLines(lines);
    ASSERT_GT(lines.Count(), 1);
    // The file is written encoded, in lines of 60 characters; DecodeSpecText gives back the plain
    // text with its section markers.
    EXPECT_EQ(lines[0].size(), 60u);
    EXPECT_NE(DecodeSpecText(lines).find("<ORDER>"), std::string::npos);

    DemoGenerator other;
    other.core->SetbrixType(brixSQL);
    other.core->LoadSpecLines(lines);
    // Equal SQL from a generator that had no rows of its own shows that the criteria, select and
    // order rows all came back.
    EXPECT_EQ(other.core->GetSQLText(0), before);
    EXPECT_EQ(other.core->CriteriaRow(0).Case, "Yes");
}

TEST_F(Generator, FilterFileLoadsOnlyCriteriaIntoSqlGenerator) {
    AddCriteria({"Name", "is exactly", "Smith", ""});
    TStringList lines;
    core->SaveSpecLines(lines);
    const std::string plain = DecodeSpecText(lines);
    EXPECT_EQ(plain.find("<SELECT>"), std::string::npos);

    DemoGenerator other;
    other.core->SetbrixType(brixSQL);
    // This row is there to be removed: loading clears the select table even though the file has no
    // section for it.
    AddRow(*other.core->SelectTable(), {"Name (companies)", "Name"});
    other.core->LoadSpecLines(lines);
    EXPECT_EQ(other.core->CriteriaTable()->RecordCount(), 1);
    EXPECT_EQ(other.core->SelectTable()->RecordCount(), 0);
    EXPECT_EQ(other.core->GetSQLText(3), "WHERE\r\n _Name  = 'Smith' \r\n");
}

TEST_F(Generator, PlainFilesAndSkippedSections) {
    core->SetbrixType(brixSQL);
    TStringList lines;
    // Plain text is accepted as well as the encoded form. Each cell is a line with the store name
    // in braces followed by a line with its value.
    lines.SetText(
        "<WHERE>\r\n{_Field}\r\nName\r\n{_Test}\r\nis exactly\r\n{_UICriteria}\r\nSmith\r\n"
        "</WHERE>\r\n<SELECT>\r\n{_Field}\r\nName (companies)\r\n");
    core->LoadSpecLines(lines);
    EXPECT_EQ(core->CriteriaTable()->RecordCount(), 1);
    EXPECT_EQ(core->SelectTable()->RecordCount(), 0);  // no closing marker
    // Facts were read from the catalog, not from the file; without a
    // "_Case" line the row takes the tick the facts give, as in the grid.
    EXPECT_EQ(core->CriteriaRow(0).DataType, "VARCHAR");
    EXPECT_EQ(core->GetSQLText(3), "WHERE\r\n _Name  = 'Smith' \r\n");
    DemoGenerator grid;
    grid.core->SetbrixType(brixSQL);
    grid.AddCriteria({"Name", "is exactly", "Smith", ""});
    EXPECT_EQ(grid.core->GetSQLText(3), core->GetSQLText(3));

    // A tick written in the file is kept.
    lines.SetText(
        "<WHERE>\r\n{_Field}\r\nName\r\n{_Test}\r\nis exactly\r\n{_UICriteria}\r\nJones\r\n"
        "{_Case}\r\nNo\r\n</WHERE>\r\n");
    // Loading again replaces the Smith row instead of adding to it. With the tick off, the
    // column's ANSI_CI collation is overridden by COLLATE ANSI, so the comparison respects case.
    core->LoadSpecLines(lines);
    EXPECT_EQ(core->GetSQLText(3), "WHERE\r\n _Name COLLATE ANSI  = 'Jones' \r\n");
}

// Link, bracket, NOT and data type are checked against what the generator itself would write, in
// either case of letters. One bad token refuses the load and leaves no row behind.
TEST_F(Generator, LoadedRowTokensAreChecked) {
    struct Case {
        const char* store;
        const char* value;
        bool accepted;
    };
    const Case cases[] = {{"_Link", "AND 1=1", false},
                          {"_Link", "or", true},
                          {"_lb", "((", false},
                          {"_Not", "not", true},
                          {"_rb", ") OR 1=1", false},
                          {"_DataType", "VARCHAR", true},
                          {"_DataType", "FLOAT) OR (1=1", false}};
    for (const Case& c : cases) {
        DemoGenerator g;
        // Without a catalog no lookup can supply the data type, so the one in the file is what
        // gets judged.
        g.core->SetCatalog(nullptr);
        TStringList lines;
        lines.SetText(std::string("<WHERE>\r\n{_Field}\r\nName\r\n{_Test}\r\nis exactly\r\n") +
                      "{" + c.store + "}\r\n" + c.value + "\r\n</WHERE>\r\n");
        if (c.accepted) {
            EXPECT_NO_THROW(g.core->LoadSpecLines(lines)) << c.store << c.value;
            EXPECT_EQ(g.core->CriteriaTable()->RecordCount(), 1);
        } else {
            try {
                g.core->LoadSpecLines(lines);
                ADD_FAILURE() << "accepted " << c.store << " " << c.value;
            } catch (const EDatabaseError& e) {
                // Rows are counted from 1 in the message.
                EXPECT_NE(e.Message().find("Criteria row 1"), std::string::npos) << e.Message();
            }
            EXPECT_EQ(g.core->CriteriaTable()->RecordCount(), 0);
        }
    }
    DemoGenerator g;
    TStringList lines;
    lines.SetText("<WHERE>\r\n{_Link}\r\nor\r\n</WHERE>\r\n");
    g.core->LoadSpecLines(lines);
    // An accepted word is brought to capitals, so "or" in the file reads back as "OR".
    EXPECT_EQ(g.core->CriteriaRow(0).Link, "OR");
}

TEST_F(Generator, ReplacingDefinitionsEmptiesTheRows) {
    AddCriteria({"Name", "is exactly", "Smith", ""});
    auto replacement = MakeDemoDefs();
    core->SetDefinitions(replacement.get());
    // The rows name fields of the old definitions, so they are dropped with them.
    EXPECT_EQ(core->CriteriaTable()->RecordCount(), 0);
    replacement.reset();  // freeing the linked definitions drops the link
    EXPECT_EQ(core->Definitions(), nullptr);
}

}  // namespace brixcore_test
