/*
 * Builds a complete generator without a database: definitions of two tables, a catalog that
 * answers from a map, and a core tied to both. AddCriteria and AddRow write cells straight into
 * the core's tables; AddCriteria then has the core look up the column, which sends SQL to
 * FixedCatalog and comes back as data type, collation and text index. Messages of the core are
 * collected in notices and the statements it sends in catalog.statements, so tests can check both.
 * While a DemoGenerator lives, the global FormatSettings are the invariant ones.
 */
#pragma once
// The demonstration's definitions (target "Companies", joined table
// "Sites") and a generator core over them, with a catalog that answers
// fixed rows and a recorder of the messages shown.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/formatsettings.h"
#include "querygen/brixcore.h"
#include "querygen/kwmstrtable.h"

// One line of the field table below. MakeDemoDefs spreads it over parallel lists, so the same
// index in each list belongs to one field.
struct DemoField {
    const char* caption;
    // Table and column name joined by one backslash, which is doubled in the source because of C++
    // escaping.
    const char* tac;
    // Five places, each a fixed letter or a dot where that letter is absent.
    const char* permissions;
    // Test names separated by semicolons; the text may be empty, as for the two address fields.
    const char* tests;
    const char* editor;
};

// Each call makes a fresh set that belongs to the caller, so a test may change its own copy
// freely.
inline std::unique_ptr<TkwmBRIXDefs> MakeDemoDefs() {
    const char* T1 = "is empty;is not empty";
    const char* T2 = "is empty;is not empty;is exactly;is not";
    // The long lists are split over adjacent literals that join without a gap, so the blank in
    // "not " at a break is needed to get "is not between".
    const char* T3 =
        "is empty;is not empty;is exactly;is not;is in list;is not in list;is between;is not "
        "between;is after;is on or after;is before;is on or before";
    const char* T6 =
        "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
        "start with;contains the string;does not contain the string";
    const char* T7 =
        "is empty;is not empty;has all;doesn't have all;has some;has none;contains the "
        "phrase;does not contain the phrase";
    const char* T11 =
        "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
        "start with;ends with;not ending with";
    const char* T14 =
        "is empty;is not empty;is exactly;is not;is in list;is not in list;starts with;does not "
        "start with;ends with;not ending with;contains the string;does not contain the string";
    // Tests refer to entries by index, such as 12 for "Name (companies)", 13 for "Notes
    // (companies)" and 31 for "Town (sites)". A new field belongs at the end, or those numbers
    // shift.
    const DemoField fields[] = {
        {"Change Log (companies)", "Companies\\_ChangeLog", "WS...", T1, "memo"},
        {"Date created (companies)", "Companies\\_Created", "WSOG.", T3, "date"},
        {"eMail root / domain (companies)", "Companies\\_eMailDomain", "WSO..",
         "contains the string", "alpha"},
        {"Parent (companies)", "Companies\\_fkCompanies_Parent", "WSOGM", T2, "lookup"},
        {"Main market (companies)", "Companies\\_fkMarkets", "WSOGM", T2, "lookup"},
        {"Organisation type (companies)", "Companies\\_fkOrgType", "WSOGM", T2, "lookup"},
        {"Staffing (companies)", "Companies\\_fkSandT_Staffing", "WSOGM", T2, "lookup"},
        {"Turnover (companies)", "Companies\\_fkSandT_Turnover", "WSOGM", T2, "lookup"},
        {"SIC Code (companies)", "Companies\\_fkSICCode", "WSOGM", T2, "lookup"},
        {"SIC Group (companies)", "Companies\\_fkSICGroup", "WSOGM", T2, "lookup"},
        {"External document links (companies)", "Companies\\_Links", "WS...", T1, "memo"},
        {"Date last altered (companies)", "Companies\\_ModDate", "WSOG.", T3, "date"},
        {"Name (companies)", "Companies\\_Name", "WSOG.", T6, "alpha"},
        {"Notes (companies)", "Companies\\_Notes", "WS...", T7, "memo"},
        {"Persistent call notes (companies)", "Companies\\_PNotes", "WS...", T1, "alpha"},
        {"Products (companies)", "Companies\\_Products", "WS..M", T1, "lookup"},
        {"Profile (companies)", "Companies\\_Profile", "WS..M", T1, "lookup"},
        {"Source (companies)", "Companies\\_Source", "WSOGM", T2, "lookup"},
        {"Status (companies)", "Companies\\_Status", "WSOGM", T2, "lookup"},
        {"Other websites (companies)", "Companies\\_URLList", "WS...", T1, "memo"},
        {"Flags (companies)", "Companies\\_UserFlags", "WSOGM", T1, "lookup"},
        {"Website (companies)", "Companies\\_Website", "WSOGM", T11, "alpha"},
        {"Year end (companies)", "Companies\\_YearEnd", "WSOGM", T2, "lookup"},
        {"Address1 (sites)", "Sites\\_Address1", ".S...", "", "alpha"},
        {"Address2 (sites)", "Sites\\_Address2", ".S...", "", "alpha"},
        {"Change Log (sites)", "Sites\\_ChangeLog", "WS...", T1, "memo"},
        {"Country (sites)", "Sites\\_Country", "WSOGM", T2, "lookup"},
        {"County (sites)", "Sites\\_County", "WSOGM", T2, "lookup"},
        {"Notes (sites)", "Sites\\_Notes", "WS...", T7, "memo"},
        {"PostCode (sites)", "Sites\\_PostCode", "WS...", T11, "alpha"},
        {"Switchboard (sites)", "Sites\\_Switchboard", "WSOGM", T14, "alpha"},
        {"Town (sites)", "Sites\\_Town", "WSOGM", T2, "lookup"},
        {"ID (companies)", "Companies\\_ID", "WS...", "is exactly;is in list;is between",
         "integer"},
        {"STDCode (sites)", "Sites\\_cSTDCode", "WS...", T2, "lookup"},
    };
    auto defs = std::make_unique<TkwmBRIXDefs>(nullptr);
    defs->SetTarget("Companies");
    defs->SetSessionName("S1");
    defs->SetDatabaseName("DB");
    TTableData& tables = *defs->TableList();
    // The six lists are parallel, and entry 0 in each describes the one join. Together they give
    // "JOIN Sites AS Sites ON Sites._fkCompanies = Companies._ID", with the slave field on the
    // joined side and the master field on the target.
    tables.Table()->Add("Sites");
    tables.JoinAlias()->Add("Sites");
    tables.Caption()->Add("Sites");
    tables.ComplexJoin()->Add("");
    tables.SlaveField()->Add("_fkCompanies");
    tables.MasterField()->Add("_ID");
    TFieldData& list = *defs->FieldList();
    for (const DemoField& f : fields) {
        list.Caption()->Add(f.caption);
        list.TAC()->Add(f.tac);
        list.Permissions()->Add(f.permissions);
        list.Tests()->Add(f.tests);
        list.Editor()->Add(f.editor);
        // No field has editor settings, but the list still gets an entry per field to stay as long
        // as the others.
        list.EditParams()->Add("");
    }
    // 31 template lines, all empty but row 30.
    for (int i = 0; i < 30; ++i)
        list.WhereCode()->Add("");
    // The 30 blanks above take indexes 0 to 29, so this template lands on 30, the place of
    // "Switchboard (sites)" in the field list. This list ends there, shorter than the 34 fields.
    list.WhereCode()->Add("REPLACE(' ','',$F) $T REPLACE(' ','',$V)");
    return defs;
}

// Column facts of the demonstration database, answered by parsing the
// column literal out of the generator's catalog statements.
class FixedCatalog : public TbrixCatalog {
public:
    struct Column {
        std::string type;
        std::string collation;
        // Defaults to false, so columns without a text index can leave it out below.
        bool textIndex = false;
    };
    // Keyed by the bare column name, so columns of the same name in both tables, such as _Notes,
    // share one entry. Columns not listed are unknown to the catalog. Tests may change the map, as
    // it is read on each call.
    std::map<std::string, Column> columns{{"_Name", {"VARCHAR", "ANSI_CI"}},
                                          {"_Status", {"VARCHAR", "ANSI_CI"}},
                                          {"_Website", {"VARCHAR", "ANSI_CI"}},
                                          {"_Notes", {"CLOB", "ANSI_CI", true}},
                                          {"_Town", {"VARCHAR", "ANSI_CI"}},
                                          {"_ID", {"INTEGER", ""}},
                                          {"_Created", {"DATE", ""}}};
    std::vector<std::string> primaryKey{"_ID"};
    // Statements in the order received, including those that got no answer; tests look at the last
    // one.
    std::vector<std::string> statements;

    // Tells the three kinds of statement apart by phrases in their text: primary key first, then
    // text index, and anything else as a question about type and collation. A change in the
    // wording of the core's statements must be matched here, or the lookups come back empty.
    TbrixQueryResult Execute(const TStrings& sql) override {
        const std::string text = sql.Text();
        statements.push_back(text);
        TbrixQueryResult result;
        if (text.find("Primary Key") != std::string::npos) {
            result.Columns = {"ColumnName"};
            for (const std::string& name : primaryKey)
                result.Rows.push_back({name});
            return result;
        }
        const bool index = text.find("Text Index") != std::string::npos;
        // The plain marker starts at a line break so that it cannot match the end of "ColumnName"
        // or "TableName". For a line reading Name = '_Town' the column cut out is _Town, and the
        // answer is VARCHAR with ANSI_CI.
        const std::string marker = index ? "C.ColumnName = '" : "\r\nName = '";
        const size_t at = text.find(marker);
        if (at == std::string::npos)
            return result;
        const size_t start = at + marker.size();
        // The name ends at the next quote. A doubled quote is not undone, so 'O''Hara' is read as
        // O, which is not in the map and gives an empty result.
        const std::string name = text.substr(start, text.find('\'', start) - start);
        const auto found = columns.find(name);
        if (found == columns.end())
            return result;
        if (index) {
            // A known column without a text index gets the heading but no row, so the absence of
            // rows is the "no".
            result.Columns = {"ColumnName"};
            if (found->second.textIndex)
                result.Rows.push_back({name});
        } else {
            result.Columns = {"Type", "Collation"};
            result.Rows.push_back({found->second.type, found->second.collation});
        }
        return result;
    }
};

// Filled by position as field, test, criteria and link; the brackets and NOT come last with empty
// defaults, so most rows need just the first four.
struct CriteriaSpec {
    std::string field, test, criteria, link;
    std::string lb = "", notText = "", rb = "";
};

class DemoGenerator {
public:
    DemoGenerator() : defs(MakeDemoDefs()), core(std::make_unique<TkwmBRIXCore>(nullptr)) {
        // The settings are global, so the old ones are kept before they are replaced. With
        // invariant settings the number and date texts do not depend on the machine running the
        // tests.
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        core->SetDefinitions(defs.get());
        core->SetCatalog(&catalog);
        // The callback holds a pointer to this object, which must therefore stay where it was
        // built.
        core->OnNotice = [this](TbrixNotice kind, const std::string& text) {
            notices.push_back({kind, text});
        };
    }
    // Puts back what the constructor found. Generators may be nested, as long as the inner one
    // goes first, which is the case for locals in a test.
    ~DemoGenerator() { FormatSettings = saved_; }

    // Adds a criteria row as the grid would: the field's facts come from
    // the catalog (which ticks A=a for text columns).
    void AddCriteria(const CriteriaSpec& spec) {
        TkwmStrTable& t = *core->CriteriaTable();
        // Two counts are taken before anything is written: the cells go to the new stored
        // position, while ColumnFacts wants the number of the record.
        const int32_t row = t.RecordCount();
        const int32_t physical = t.GetStoredRowCount();
        const std::vector<std::pair<const char*, std::string>> cells{
            {"_lb", spec.lb},     {"_Not", spec.notText},         {"_Field", spec.field},
            {"_Test", spec.test}, {"_UICriteria", spec.criteria}, {"_rb", spec.rb},
            {"_Link", spec.link}};
        // Cells are written directly to storage, without Append and Post, so texts that the grid
        // would not offer can be set up too.
        for (const auto& [store, text] : cells)
            t.SetStoredCell(t.IndexOfStore(store), physical, text);
        // Keep every store as long as the others.
        t.SetStoredCell(t.IndexOfStore("_FTI"), physical, "No");
        // The new row becomes a record only once the index is rebuilt, so this has to come before
        // the lookup for that record.
        t.RebuildRowIndex();
        core->ColumnFacts(row);
    }
    // Texts go to the stores by position, starting with the first. Fewer texts than stores are
    // allowed: a group row gives just its title.
    void AddRow(TkwmStrTable& t, const std::vector<std::string>& texts) {
        const int32_t physical = t.GetStoredRowCount();
        for (size_t s = 0; s < texts.size(); ++s)
            t.SetStoredCell(static_cast<int32_t>(s), physical, texts[s]);
        t.RebuildRowIndex();
    }

    // Declared before core, as is catalog, because core points to both. Members are destroyed in
    // reverse order, so core goes before the objects it uses.
    std::unique_ptr<TkwmBRIXDefs> defs;
    FixedCatalog catalog;
    std::unique_ptr<TkwmBRIXCore> core;
    // Oldest first, and never emptied here; a test that asks several times clears it or counts on.
    std::vector<std::pair<TbrixNotice, std::string>> notices;

private:
    TFormatSettings saved_;
};
