// The demonstration's definitions, row by row against the table they are
// written from: names, the joined table, every field's caption, column,
// permissions, test set, editor and editor settings, and the templates.

#include "app/brdemodefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "querygen/brixdefs.h"

namespace {

// "|" in the expected editor settings stands for the field separator.
std::string Fields(std::string text) {
    // The mark is the single byte 0xA7, which is the section sign in Latin-1 but not its two-byte
    // UTF-8 form. Every "|" is replaced, so an expected setting cannot contain a literal "|". The
    // text is taken by value, so the table's own string stays as written.
    std::replace(text.begin(), text.end(), '|', '\xA7');
    return text;
}

// Rows refer to these sets by position, so a new set belongs at the end; one put in the middle
// renumbers those after it. Neighbouring literals without a comma join into one entry: "is not "
// and "between;..." give "is not between". A comma lost between two sets would merge them and
// shift the rest. The whole string is compared, so the order of the tests within a set counts too.
const char* const kTestSets[] = {
    "is empty;is not empty",
    "is empty;is not empty;is exactly;is not",
    "is empty;is not empty;is exactly;is not;is in list;is not in list;is between;is not "
    "between;is after;is on or after;is before;is on or before",
    "contains the string",
    "is empty;is not empty;contains the string;does not contain the string",
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not start "
    "with;contains the string;does not contain the string",
    "is empty;is not empty;has all;doesn't have all;has some;has none;contains the phrase;does not "
    "contain the phrase",
    "is empty;is not empty;contains the string",
    "is empty;is not empty;has all;has some",
    "is empty;is not empty;contains the phrase;does not contain the phrase",
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not start "
    "with;ends with;not ending with",
    "is empty;is not empty;contains the string;does not contain the string;has all;doesn't have "
    "all;has some;has none;contains the phrase;does not contain the phrase",
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not start "
    "with",
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not start "
    "with;ends with;not ending with;contains the string;does not contain the string",
    "is exactly;is in list;is between",
};

// Rows fill this by position, so the members must keep the order in which the table writes them.
// The pointers refer to string literals, which live as long as the program.
struct ExpectedField {
    const char* caption;
    const char* tac;
    // Five fixed places, in the order W, S, O, G, M, with a dot where a letter is absent: "WS..M"
    // lacks O and G.
    const char* permissions;
    int testSet;  // 1-based into kTestSets; 0 for none
    const char* editor;
    // Settings are told apart by position, so empty ones keep their separators. In
    // "|||||||Markets|_ID|_MktDesc||Yes|" seven separators put Markets in place 8, then _ID is in
    // 9, _MktDesc in 10, nothing in 11 and Yes in 12. Dropping one separator would move all that
    // follow it.
    const char* editParams;
};

// Row order is part of what is checked: row i is compared with line i of each list. Each "\\" is
// one backslash in the expected text, both between table and column and inside the Parent row's
// SQL. Adding or moving a row also affects the counts of 34 and the template index 30 in the test
// below.
const ExpectedField kFields[] = {
    {"Change Log (companies)", "Companies\\_ChangeLog", "WS...", 1, "memo", "|||||||||||"},
    {"Date created (companies)", "Companies\\_Created", "WSOG.", 3, "date", "|||||Yes||||||"},
    {"eMail root / domain (companies)", "Companies\\_eMailDomain", "WSO..", 4, "alpha",
     "Mixed|No||||||||||No|"},
    {"Parent (companies)", "Companies\\_fkCompanies_Parent", "WSOGM", 2, "lookup",
     "||||||||||SELECT\\DISTINCT _fkCompanies_Parent,\\(SELECT _Name FROM Companies X WHERE X._ID "
     "= Companies._fkCompanies_Parent)\\FROM Companies \\WHERE \\_fkCompanies_Parent IS NOT "
     "NULL\\ORDER BY _fkCompanies_Parent|Yes|"},
    {"Main market (companies)", "Companies\\_fkMarkets", "WSOGM", 2, "lookup",
     "|||||||Markets|_ID|_MktDesc||Yes|"},
    {"Organisation type (companies)", "Companies\\_fkOrgType", "WSOGM", 2, "lookup",
     "|||||||OrgType|_ID|_Description||Yes|"},
    {"Staffing (companies)", "Companies\\_fkSandT_Staffing", "WSOGM", 2, "lookup",
     "||||||||||SELECT _Band, _Staff FROM SandT WHERE _Staff IS NOT NULL|Yes|"},
    {"Turnover (companies)", "Companies\\_fkSandT_Turnover", "WSOGM", 2, "lookup",
     "||||||||||SELECT _Band, _Turnover FROM SandT WHERE _Turnover IS NOT NULL|Yes|"},
    {"SIC Code (companies)", "Companies\\_fkSICCode", "WSOGM", 2, "lookup",
     "|||||||SICCode|_ID|_Description||Yes|"},
    {"SIC Group (companies)", "Companies\\_fkSICGroup", "WSOGM", 2, "lookup",
     "|||||||SICGroup|_ID|_Description||Yes|"},
    {"External document links (companies)", "Companies\\_Links", "WS...", 5, "memo",
     "|||||||||||No|"},
    {"Date last altered (companies)", "Companies\\_ModDate", "WSOG.", 3, "date", "|||||Yes||||||"},
    {"Name (companies)", "Companies\\_Name", "WSOG.", 6, "alpha", "Mixed|No||||||||||No|"},
    {"Notes (companies)", "Companies\\_Notes", "WS...", 7, "memo", "Mixed|Yes||||||||||No|"},
    {"Persistent call notes (companies)", "Companies\\_PNotes", "WS...", 8, "alpha",
     "Mixed|Yes||||||||||No|"},
    {"Products (companies)", "Companies\\_Products", "WS..M", 9, "lookup",
     "|||||||Products|_Product|||"},
    {"Profile (companies)", "Companies\\_Profile", "WS..M", 9, "lookup",
     "|||||||Profiles|_Profile|||"},
    {"Source (companies)", "Companies\\_Source", "WSOGM", 2, "lookup",
     "||||||||||SELECT DISTINCT _Source FROM Companies WHERE _Source IS NOT NULL ORDER BY "
     "_Source|No|"},
    {"Status (companies)", "Companies\\_Status", "WSOGM", 2, "lookup",
     "||||||||||SELECT DISTINCT _Status FROM Companies WHERE _Status IS NOT NULL ORDER BY "
     "_Status|No|"},
    {"Other websites (companies)", "Companies\\_URLList", "WS...", 10, "memo", "|||||||||||"},
    {"Flags (companies)", "Companies\\_UserFlags", "WSOGM", 9, "lookup", "|||||||Flags|_Flag|||"},
    {"Website (companies)", "Companies\\_Website", "WSOGM", 11, "alpha", "Mixed|No||||||||||No|"},
    {"Year end (companies)", "Companies\\_YearEnd", "WSOGM", 2, "lookup",
     "||||||||||SELECT DISTINCT _YearEnd FROM Companies WHERE _YearEnd IS NOT NULL ORDER BY "
     "_YearEnd|No|"},
    {"Address1 (sites)", "Sites\\_Address1", ".S...", 0, "alpha", "Mixed|No||||||||||No|"},
    {"Address2 (sites)", "Sites\\_Address2", ".S...", 0, "alpha", "Mixed|No||||||||||No|"},
    {"Change Log (sites)", "Sites\\_ChangeLog", "WS...", 1, "memo", "|||||||||||No|"},
    {"Country (sites)", "Sites\\_Country", "WSOGM", 2, "lookup",
     "||||||||||SELECT DISTINCT _Country FROM Sites WHERE _Country IS NOT NULL ORDER BY "
     "_Country|No|"},
    {"County (sites)", "Sites\\_County", "WSOGM", 2, "lookup",
     "||||||||||SELECT DISTINCT _County FROM Sites WHERE _County IS NOT NULL ORDER BY _County|No|"},
    {"Notes (sites)", "Sites\\_Notes", "WS...", 12, "memo", "|||||||||||No|"},
    {"PostCode (sites)", "Sites\\_PostCode", "WS...", 13, "alpha", "Mixed|No||||||||||No|"},
    {"Switchboard (sites)", "Sites\\_Switchboard", "WSOGM", 14, "alpha", "Mixed|No||||||||||No|"},
    {"Town (sites)", "Sites\\_Town", "WSOGM", 2, "lookup",
     "||||||||||SELECT DISTINCT _Town FROM Sites WHERE _Town IS NOT NULL ORDER BY _Town|No|"},
    {"ID (companies)", "Companies\\_ID", "WS...", 15, "integer", "|||||||||||No|"},
    {"STDCode (sites)", "Sites\\_cSTDCode", "WS...", 2, "lookup",
     "||||||||||SELECT * FROM STDCodes|No|"},
};

TEST(DemoDefinitionsTest, EqualTheDemonstrationsTableRowByRow) {
    TkwmBRIXDefs defs(nullptr);
    LoadDemoDefinitions(defs);
    EXPECT_EQ(defs.Target(), "Companies");
    EXPECT_EQ(defs.SessionName(), "S1");
    EXPECT_EQ(defs.DatabaseName(), "DB");

    const TTableData& tables = *defs.TableList();
    ASSERT_EQ(tables.Table()->Count(), 1);
    EXPECT_EQ(ListLine(*tables.Table(), 0), "Sites");
    EXPECT_EQ(ListLine(*tables.JoinAlias(), 0), "Sites");
    EXPECT_EQ(ListLine(*tables.Caption(), 0), "Sites");
    EXPECT_EQ(ListLine(*tables.SlaveField(), 0), "_fkCompanies");
    EXPECT_EQ(ListLine(*tables.MasterField(), 0), "_ID");
    EXPECT_EQ(ListLine(*tables.ComplexJoin(), 0), "");

    const TFieldData& fields = *defs.FieldList();
    // Must also match the number of rows in kFields, because the loop indexes that array up to 33
    // without a check of its own.
    ASSERT_EQ(fields.Count(), 34);
    for (int32_t i = 0; i < 34; ++i) {
        const ExpectedField& e = kFields[i];
        // Adds the row's caption to any failure below, since the loop goes on after a mismatch and
        // may report several rows.
        SCOPED_TRACE(e.caption);
        EXPECT_EQ(ListLine(*fields.Caption(), i), e.caption);
        EXPECT_EQ(ListLine(*fields.TAC(), i), e.tac);
        EXPECT_EQ(ListLine(*fields.Permissions(), i), e.permissions);
        // Zero is handled first because subtracting 1 would index before the array; the two
        // address rows take this path and expect an empty line. Switchboard's 14 reads
        // kTestSets[13].
        EXPECT_EQ(ListLine(*fields.Tests(), i), e.testSet == 0 ? "" : kTestSets[e.testSet - 1]);
        EXPECT_EQ(ListLine(*fields.Editor(), i), e.editor);
        EXPECT_EQ(ListLine(*fields.EditParams(), i), Fields(e.editParams));
    }
    // The loop reads only the first 34 lines, so surplus lines at the end of a list would show up
    // only in these counts.
    EXPECT_EQ(fields.TAC()->Count(), 34);
    EXPECT_EQ(fields.EditParams()->Count(), 34);
    EXPECT_EQ(fields.SelectCode()->Count(), 0);
    EXPECT_EQ(fields.CastAS()->Count(), 0);
    // The list ends at the last field that has a template, so it is shorter than the field list:
    // Town, ID and STDCode, at indexes 31 to 33, have no line in it.
    ASSERT_EQ(fields.WhereCode()->Count(), 31);
    for (int32_t i = 0; i < 30; ++i)
        EXPECT_EQ(ListLine(*fields.WhereCode(), i), "") << i;
    // Index 30 is the 31st row, Sites\_Switchboard, the one field with a template of its own. The
    // lines before it must be present though empty, as they hold the template at its field's
    // index.
    EXPECT_EQ(ListLine(*fields.WhereCode(), 30), "REPLACE(' ','',$F) $T REPLACE(' ','',$V)");
}

}  // namespace
