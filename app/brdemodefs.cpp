/*
 * Fills a definitions object with a fixed description of the demonstration's tables and of the
 * fields a user may query. A field is written once, as one row; the loader then spreads the rows
 * over parallel string lists, in which equal positions describe the same field. The editor
 * settings are positional as well: a value's meaning depends on how many separators stand before
 * it. The WHERE templates are not part of the rows, so their list relies on where the switchboard
 * row stands.
 */
#include "app/brdemodefs.h"

#include <string>

#include "querygen/brixdefs.h"

namespace {

// "\xA7" separates the fields of an editor-settings line.
#define SEP "\xA7"
// Ten separators in a row give ten empty fields, so whatever follows is field eleven. As macros
// these join with neighbouring literals at compile time, after escapes are resolved: SEP "Flags"
// keeps its F, whereas "\xA7Flags" would read the F as one more hex digit.
#define TEN_EMPTY SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP

// Editor settings of a lookup that reads its rows with sql; showText says
// whether the chosen text (not the key) is what the criteria hold.
std::string SqlLookup(const std::string& sql, const char* showText) {
    // The SQL lands in field eleven and showText in field twelve, closed by the twelfth separator.
    // Lookups on a plain table keep the same count: Main market has seven empty fields, Markets,
    // _ID and _MktDesc as fields eight to ten, an empty field eleven and Yes as field twelve.
    return TEN_EMPTY + sql + SEP + showText + SEP;
}

// The test sets the fields offer.
const char* const T1 = "is empty;is not empty";
// Equality and emptiness only. The lookup rows use this set, except Products, Profile and Flags,
// which take T9.
const char* const T2 = "is empty;is not empty;is exactly;is not";
// Twelve tests for the two date rows. Adjacent literals join with nothing between them, so the
// space ending "is not " is what yields "is not between"; the other sets split inside a test
// depend on such a space too.
const char* const T3 =
    "is empty;is not empty;is exactly;is not;is in list;is not in list;is between;is not "
    "between;is after;is on or after;is before;is on or before";
const char* const T4 = "contains the string";
const char* const T5 = "is empty;is not empty;contains the string;does not contain the string";
const char* const T6 =
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
    "start with;contains the string;does not contain the string";
const char* const T7 =
    "is empty;is not empty;has all;doesn't have all;has some;has none;contains the "
    "phrase;does not contain the phrase";
const char* const T8 = "is empty;is not empty;contains the string";
const char* const T9 = "is empty;is not empty;has all;has some";
const char* const T10 = "is empty;is not empty;contains the phrase;does not contain the phrase";
const char* const T11 =
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
    "start with;ends with;not ending with";
// The four tests of T5 followed by the last six of T7, ten in all, for the notes of a site.
const char* const T12 =
    "is empty;is not empty;contains the string;does not contain the string;has all;doesn't "
    "have all;has some;has none;contains the phrase;does not contain the phrase";
const char* const T13 =
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
    "start with";
// T13's eight tests plus the two for endings make T11's ten; adding the two "contain the string"
// tests makes these twelve. T6 is T13 with the string tests but without the endings.
const char* const T14 =
    "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
    "start with;ends with;not ending with;contains the string;does not contain the string";
// Used by the company ID alone. Like T4, it leaves out the two emptiness tests.
const char* const T15 = "is exactly;is in list;is between";

// One field of the generator. The rows are brace-initialised by position, so the member order must
// match theirs. tac is table and column with one backslash between them; permissions has five
// fixed places, with a dot where a letter is absent, as in "WS..M". editParams is a std::string
// because SqlLookup builds some of the values at run time, while the other members point at
// literals.
struct FieldRow {
    const char* caption;
    const char* tac;
    const char* permissions;
    const char* tests;
    const char* editor;
    std::string editParams;
};

}  // namespace

// Row order matters: it becomes the field order in the lists, and the switchboard must stay the
// 31st row to meet its template below.
void LoadDemoDefinitions(TkwmBRIXDefs& defs) {
    // In a lookup's SQL a backslash stands for a line break.
    const FieldRow rows[] = {
        {"Change Log (companies)", "Companies\\_ChangeLog", "WS...", T1, "memo",
         SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP},
        {"Date created (companies)", "Companies\\_Created", "WSOG.", T3, "date",
         SEP SEP SEP SEP SEP "Yes" SEP SEP SEP SEP SEP SEP},
        {"eMail root / domain (companies)", "Companies\\_eMailDomain", "WSO..", T4, "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Parent (companies)", "Companies\\_fkCompanies_Parent", "WSOGM", T2, "lookup",
         SqlLookup("SELECT\\DISTINCT _fkCompanies_Parent,\\(SELECT _Name FROM Companies X WHERE "
                   "X._ID = Companies._fkCompanies_Parent)\\FROM Companies \\WHERE "
                   "\\_fkCompanies_Parent IS NOT NULL\\ORDER BY _fkCompanies_Parent",
                   "Yes")},
        {"Main market (companies)", "Companies\\_fkMarkets", "WSOGM", T2, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "Markets" SEP "_ID" SEP "_MktDesc" SEP SEP "Yes" SEP},
        {"Organisation type (companies)", "Companies\\_fkOrgType", "WSOGM", T2, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "OrgType" SEP "_ID" SEP "_Description" SEP SEP "Yes" SEP},
        {"Staffing (companies)", "Companies\\_fkSandT_Staffing", "WSOGM", T2, "lookup",
         SqlLookup("SELECT _Band, _Staff FROM SandT WHERE _Staff IS NOT NULL", "Yes")},
        {"Turnover (companies)", "Companies\\_fkSandT_Turnover", "WSOGM", T2, "lookup",
         SqlLookup("SELECT _Band, _Turnover FROM SandT WHERE _Turnover IS NOT NULL", "Yes")},
        {"SIC Code (companies)", "Companies\\_fkSICCode", "WSOGM", T2, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "SICCode" SEP "_ID" SEP "_Description" SEP SEP "Yes" SEP},
        {"SIC Group (companies)", "Companies\\_fkSICGroup", "WSOGM", T2, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "SICGroup" SEP "_ID" SEP "_Description" SEP SEP "Yes" SEP},
        {"External document links (companies)", "Companies\\_Links", "WS...", T5, "memo",
         SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Date last altered (companies)", "Companies\\_ModDate", "WSOG.", T3, "date",
         SEP SEP SEP SEP SEP "Yes" SEP SEP SEP SEP SEP SEP},
        {"Name (companies)", "Companies\\_Name", "WSOG.", T6, "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Notes (companies)", "Companies\\_Notes", "WS...", T7, "memo",
         "Mixed" SEP "Yes" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Persistent call notes (companies)", "Companies\\_PNotes", "WS...", T8, "alpha",
         "Mixed" SEP "Yes" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Products (companies)", "Companies\\_Products", "WS..M", T9, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "Products" SEP "_Product" SEP SEP SEP},
        {"Profile (companies)", "Companies\\_Profile", "WS..M", T9, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "Profiles" SEP "_Profile" SEP SEP SEP},
        {"Source (companies)", "Companies\\_Source", "WSOGM", T2, "lookup",
         SqlLookup(
             "SELECT DISTINCT _Source FROM Companies WHERE _Source IS NOT NULL ORDER BY _Source",
             "No")},
        {"Status (companies)", "Companies\\_Status", "WSOGM", T2, "lookup",
         SqlLookup(
             "SELECT DISTINCT _Status FROM Companies WHERE _Status IS NOT NULL ORDER BY _Status",
             "No")},
        {"Other websites (companies)", "Companies\\_URLList", "WS...", T10, "memo",
         SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP},
        {"Flags (companies)", "Companies\\_UserFlags", "WSOGM", T9, "lookup",
         SEP SEP SEP SEP SEP SEP SEP "Flags" SEP "_Flag" SEP SEP SEP},
        {"Website (companies)", "Companies\\_Website", "WSOGM", T11, "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Year end (companies)", "Companies\\_YearEnd", "WSOGM", T2, "lookup",
         SqlLookup(
             "SELECT DISTINCT _YearEnd FROM Companies WHERE _YearEnd IS NOT NULL ORDER BY _YearEnd",
             "No")},
        {"Address1 (sites)", "Sites\\_Address1", ".S...", "", "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Address2 (sites)", "Sites\\_Address2", ".S...", "", "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Change Log (sites)", "Sites\\_ChangeLog", "WS...", T1, "memo",
         SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Country (sites)", "Sites\\_Country", "WSOGM", T2, "lookup",
         SqlLookup(
             "SELECT DISTINCT _Country FROM Sites WHERE _Country IS NOT NULL ORDER BY _Country",
             "No")},
        {"County (sites)", "Sites\\_County", "WSOGM", T2, "lookup",
         SqlLookup("SELECT DISTINCT _County FROM Sites WHERE _County IS NOT NULL ORDER BY _County",
                   "No")},
        {"Notes (sites)", "Sites\\_Notes", "WS...", T12, "memo",
         SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"PostCode (sites)", "Sites\\_PostCode", "WS...", T13, "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Switchboard (sites)", "Sites\\_Switchboard", "WSOGM", T14, "alpha",
         "Mixed" SEP "No" SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"Town (sites)", "Sites\\_Town", "WSOGM", T2, "lookup",
         SqlLookup("SELECT DISTINCT _Town FROM Sites WHERE _Town IS NOT NULL ORDER BY _Town",
                   "No")},
        {"ID (companies)", "Companies\\_ID", "WS...", T15, "integer",
         SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP SEP "No" SEP},
        {"STDCode (sites)", "Sites\\_cSTDCode", "WS...", T2, "lookup",
         SqlLookup("SELECT * FROM STDCodes", "No")},
    };

    defs.SetTarget("Companies");
    // These two names must match the session and database components TForm1 creates. The form also
    // reads them back from here to connect its catalog, so a change on one side only would leave
    // the lookups pointing at a name that nothing there carries.
    defs.SetSessionName("S1");
    defs.SetDatabaseName("DB");

    TTableData tables;
    // Entry 0 of these six lists together describes one joined table: Sites, whose _fkCompanies
    // matches _ID of the target. A further table needs an entry in each list, even an empty one,
    // to keep the positions level.
    tables.Table()->Add("Sites");
    tables.JoinAlias()->Add("Sites");
    tables.Caption()->Add("Sites");
    tables.ComplexJoin()->Add("");
    tables.SlaveField()->Add("_fkCompanies");
    tables.MasterField()->Add("_ID");
    defs.SetTableList(&tables);

    // Each pass adds one entry to six lists, so position n means row n in each of them.
    TFieldData fields;
    for (const FieldRow& row : rows) {
        fields.Caption()->Add(row.caption);
        fields.TAC()->Add(row.tac);
        fields.Permissions()->Add(row.permissions);
        fields.Tests()->Add(row.tests);
        fields.Editor()->Add(row.editor);
        fields.EditParams()->Add(row.editParams);
    }
    // One template line per field up to the switchboard's, the only one
    // that is not empty: numbers compare with their blanks removed.
    for (int i = 0; i < 30; ++i)
        fields.WhereCode()->Add("");
    // The loop filled positions 0 to 29, so this template takes position 30, where Switchboard
    // stands when counted from 0. A row inserted above Switchboard would move it to 31 and leave
    // the template with PostCode unless the loop count grows too. The list ends here with 31
    // entries; the last three fields add none.
    fields.WhereCode()->Add("REPLACE(' ','',$F) $T REPLACE(' ','',$V)");
    defs.SetFieldList(&fields);
}
