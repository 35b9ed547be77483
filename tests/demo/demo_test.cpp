// The built demonstration database read back through the engine: the
// program's definitions find their columns and lookups in it, the
// generator's catalog queries answer what the program expects, and the
// data has the features the demonstration's criteria need.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/brdemodefs.h"
#include "demo/demobuilder.h"
#include "demo/demodata.h"
#include "engine/components/vodcomps.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/textcase.h"
#include "querygen/brixdefs.h"
#include "querygen/brixenginecatalog.h"
#include "querygen/brixlookupdata.h"
#include "querygen/kwmstrtable.h"
#include "tests/demo/demo_fixture.h"
#include "tests/engine/storage/storage_test_util.h"

using demotest::Column;
using demotest::RunSQL;

namespace {

// Names from the definitions and from the catalog may differ in letter case, so both sides of a
// comparison pass through here first.
std::string Upper(const std::string& text) {
    return AnsiUpperCase(text);
}

// The lists of a TFieldData run in parallel, and an index past the end of a shorter one reads as
// empty text. A negative i is not caught.
std::string Line(const TStrings& list, int32_t i) {
    return i < list.Count() ? list.Strings(i) : std::string();
}

// Answers -1 when the statement gives no row, which keeps that case apart from a real count of 0.
// The first cell has to be a whole number, since std::stoi throws on other text.
int32_t Count(const std::string& sql) {
    const TbrixQueryResult result = RunSQL(sql);
    return result.Rows.empty() ? -1 : std::stoi(result.Rows[0][0]);
}

// Table holds the real table name, after a caption from the table list has been resolved to it.
struct TFieldColumn {
    std::string Table, Column;
};

// Table and column of every field of the program's definitions.
std::vector<TFieldColumn> DefinitionFields(TkwmBRIXDefs& defs) {
    // The caption list decides how many fields there are; the other lists are read at the same
    // index.
    std::vector<TFieldColumn> fields;
    const TFieldData& list = *defs.FieldList();
    for (int32_t i = 0; i < list.Caption()->Count(); ++i) {
        const std::string tac = Line(*list.TAC(), i);
        // An entry has the form table\column. Without a backslash, find answers npos: the part
        // before it is then the whole text, and npos + 1 wraps to 0, so the column below becomes
        // the whole text too.
        const std::string part = tac.substr(0, tac.find('\\'));
        std::string table = part;
        // The part before the backslash may be the caption of an entry in the table list, and then
        // the real table stands at the same index of that list. When no caption matches, the part
        // is itself the table name.
        const int32_t joined = defs.TableList()->Caption()->IndexOf(part);
        if (joined >= 0)
            table = Line(*defs.TableList()->Table(), joined);
        fields.push_back({table, tac.substr(tac.find('\\') + 1)});
    }
    return fields;
}

// The program's definitions, and a generator over them that reads the
// catalog of Demo.
class DemoDefinitions : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so criteria rows and mode changes of
    // one test don't reach the next. Only the catalog of Demo is shared.
    void SetUp() override {
        LoadDemoDefinitions(defs);
        core.SetDefinitions(&defs);
        core.SetCatalog(&demotest::DemoCatalog());
        core.SetbrixType(brixSQL);
    }
    // Adds a criteria row as the grid does (its column facts read from the
    // catalog); answers its row number.
    int32_t AddCriteria(const std::string& field, const std::string& test,
                        const std::string& criteria) {
        // Two row numbers are in play: row counts the records the table shows, physical counts the
        // stored ones. Both are read before anything is written, so each names the row about to be
        // added.
        TkwmStrTable& table = *core.CriteriaTable();
        const int32_t row = table.RecordCount();
        const int32_t physical = table.GetStoredRowCount();
        // Each row is linked with AND to the one after it, so a test that generates SQL has to
        // clear the link of its last row. "_FTI" starts as "No" and turns to "Yes" only when
        // ColumnFacts finds a text index.
        for (const auto& [store, text] :
             std::vector<std::pair<const char*, std::string>>{{"_Field", field},
                                                              {"_Test", test},
                                                              {"_UICriteria", criteria},
                                                              {"_Link", "AND"},
                                                              {"_FTI", "No"}})
            table.SetStoredCell(table.IndexOfStore(store), physical, text);
        // The cells were written by physical number, while ColumnFacts takes the record number.
        // The index is rebuilt in between so that row leads to the new cells.
        table.RebuildRowIndex();
        core.ColumnFacts(row);
        return row;
    }
    // Takes the record number that AddCriteria answers, not the physical one.
    std::string Cell(const char* store, int32_t row) {
        return CellText(*core.CriteriaTable(), store, row);
    }

    // The core is given the address of defs. Members are destroyed in reverse order, so defs has
    // to stay declared before core to outlive it.
    TkwmBRIXDefs defs{nullptr};
    TkwmBRIXCore core{nullptr};
};

TEST_F(DemoDefinitions, EveryFieldNamesAColumnOfTheCatalog) {
    // The catalog's columns are put in the same form as the definitions write them, table\column,
    // in upper case, so that a plain set lookup decides.
    std::set<std::string> columns;
    for (const auto& row : RunSQL("SELECT TableName, Name FROM Information.TableColumns").Rows)
        columns.insert(Upper(row[0] + "\\" + row[1]));
    const std::vector<TFieldColumn> fields = DefinitionFields(defs);
    // The fixed count keeps the loop below from passing on an empty or shortened list. Adding a
    // field to the definitions means changing it here.
    ASSERT_EQ(fields.size(), 34u);
    for (const TFieldColumn& field : fields)
        EXPECT_TRUE(columns.count(Upper(field.Table + "\\" + field.Column)))
            << field.Table << "." << field.Column;
}

// Each lookup runs as the lookup form runs it: its SQL, or its table's key
// and display columns, through the lookup provider over the engine.
TEST_F(DemoDefinitions, EveryLookupAnswersRows) {
    const std::unique_ptr<TkwmLookupData> provider = CreateBrixLookupData(&demotest::DemoCatalog());
    const TFieldData& list = *defs.FieldList();
    int32_t lookups = 0;
    for (int32_t i = 0; i < list.Caption()->Count(); ++i) {
        // Fields with another kind of editor have no lookup to run.
        if (Upper(Line(*list.Editor(), i)) != "LOOKUP")
            continue;
        ++lookups;
        const std::string params = Line(*list.EditParams(), i);
        // Parameter 10 holds the lookup's own SQL on one line, with a backslash for each line
        // break. "SELECT a\FROM b" becomes two lines.
        std::string sql = EditParamField(params, 10);
        std::replace(sql.begin(), sql.end(), '\\', '\n');
        // Without SQL of its own, a lookup is described by table (7), key column (8) and display
        // column (9). The display column may be empty, and then the comma goes too: "SELECT key
        // FROM table".
        if (sql.empty()) {
            const std::string key = EditParamField(params, 8);
            const std::string display = EditParamField(params, 9);
            sql = "SELECT " + key + (display.empty() ? "" : ", " + display) + " FROM " +
                  EditParamField(params, 7);
        }
        // An exception is turned into a failure of this one lookup, so the loop goes on and a
        // single run reports all lookups that don't work.
        try {
            const std::unique_ptr<TkwmLookupQuery> query =
                provider->CreateQuery(defs.SessionName(), defs.DatabaseName());
            query->SetSQL({sql});
            query->Open();
            EXPECT_GT(query->DataSet()->RecordCount(), 0)
                << Line(*list.Caption(), i) << ": " << sql;
            query->Close();
        } catch (const std::exception& e) {
            ADD_FAILURE() << Line(*list.Caption(), i) << ": " << e.what();
        }
    }
    // Guards against lookups being skipped unnoticed, for instance when an editor name in the
    // definitions changes.
    EXPECT_EQ(lookups, 17);
}

// Every word test (CONTAINS and its kin) of every field reaches a text
// index, so the generator writes CONTAINS and never the slow TextSearch.
TEST_F(DemoDefinitions, EveryWordTestOfAFieldIsAnsweredByATextIndex) {
    // Builds one criteria row for each word test a field offers, then generates the SQL for all of
    // them together and counts the operators in it.
    const TFieldData& list = *defs.FieldList();
    int32_t rows = 0;
    for (int32_t i = 0; i < list.Caption()->Count(); ++i) {
        // The tests of a field are one text separated by semicolons. They become lines so that
        // getline can split them.
        std::string tests = Line(*list.Tests(), i);
        std::replace(tests.begin(), tests.end(), ';', '\n');
        std::istringstream in(tests);
        for (std::string test; std::getline(in, test);) {
            // A negative answer means the name is not in the table of tests, and it must not be
            // used as an index. "CONTAIN" is looked for inside the operator so that its variants
            // count as well.
            const int32_t at = FindCriteriaTest(test);
            if (at >= 0 && Upper(CriteriaTests()[at].Operator).find("CONTAIN") != std::string::npos)
                rows = AddCriteria(Line(*list.Caption(), i), test, "order") + 1;
        }
    }
    // The sum is 14 rows. It fails when a field gains or loses a word test, which would otherwise
    // change the coverage silently.
    EXPECT_EQ(rows, 4 + 2 + 2 + 2 + 4);
    // The last row ends the criteria: it carries no link.
    TkwmStrTable& table = *core.CriteriaTable();
    table.SetStoredCell(table.IndexOfStore("_Link"), table.GetStoredRowCount() - 1, "");
    table.RebuildRowIndex();
    const std::string where = core.GetSQLText(3);
    EXPECT_EQ(where.find("TextSearch"), std::string::npos) << where;
    size_t contains = 0;
    // The leading space ties the match to the start of the operator word, and the search resumes
    // one character later. "x CONTAINS ANY 'order'" therefore counts once, and the total has to
    // equal the number of criteria rows.
    for (size_t at = where.find(" CONTAIN"); at != std::string::npos;
         at = where.find(" CONTAIN", at + 1))
        ++contains;
    EXPECT_EQ(contains, static_cast<size_t>(rows)) << where;
}

TEST_F(DemoDefinitions, ColumnFactsFindTheTextIndexesAndTheCollation) {
    // The expected facts include columns without a text index. As AddCriteria presets "_FTI" to
    // "No", the "Yes" rows are the ones that prove the catalog was consulted.
    const struct {
        const char* Field;
        const char* Type;
        const char* TextIndex;
    } cases[] = {
        {"Notes (companies)", "CLOB", "Yes"},      {"Products (companies)", "VARCHAR", "Yes"},
        {"Profile (companies)", "VARCHAR", "Yes"}, {"Flags (companies)", "VARCHAR", "Yes"},
        {"Notes (sites)", "CLOB", "Yes"},          {"Name (companies)", "VARCHAR", "No"},
        {"Switchboard (sites)", "VARCHAR", "No"}};
    for (const auto& c : cases) {
        // The facts belong to the column, not to the test, so one test without criteria text
        // serves all the fields.
        const int32_t row = AddCriteria(c.Field, "is empty", "");
        EXPECT_EQ(Cell("_DataType", row), c.Type) << c.Field;
        EXPECT_EQ(Cell("_Collation", row), "ANSI_CI") << c.Field;
        EXPECT_EQ(Cell("_FTI", row), c.TextIndex) << c.Field;
    }
    // For the date column only the type is checked; collation and text index are character
    // matters.
    EXPECT_EQ(Cell("_DataType", AddCriteria("Date created (companies)", "is empty", "")), "DATE");
}

// The generator's own primary-key query, in its "key columns only" mode.
TEST_F(DemoDefinitions, ThePrimaryKeyQueryAnswersTheKeyColumn) {
    // Replaces the brixSQL mode chosen in SetUp. The expected text is exact, including the CR LF
    // after each part.
    core.SetbrixType(brixStatic);
    EXPECT_EQ(core.GetSQLText(1), "SELECT\r\nDISTINCT\r\n_ID\r\n");
}

TEST(DemoCatalog, CharacterColumnsCompareWithoutCaseAndTheAmountIsDecimal) {
    // Reads the columns of all tables in one query, so a character column added later is held to
    // the same collation without a change here.
    const TbrixQueryResult columns =
        RunSQL("SELECT TableName, Name, Type, Collation FROM Information.TableColumns");
    int32_t character = 0;
    for (const auto& row : columns.Rows) {
        const std::string type = Upper(row[2]);
        if (type == "VARCHAR" || type == "CHAR" || type == "CLOB") {
            ++character;
            EXPECT_EQ(row[3], "ANSI_CI") << row[0] << "." << row[1];
        }
    }
    // Without this lower bound the loop would also pass if no type name matched.
    EXPECT_GT(character, 30);
    EXPECT_EQ(Upper(RunSQL("SELECT Type FROM Information.TableColumns WHERE TableName = "
                           "'Companies' AND Name = '_CreditLimit'")
                        .Value(0, "Type")),
              "DECIMAL");
}

TEST(DemoCatalog, AStatementWithoutResultAnswersNoColumnsAndErrorsReachTheCaller) {
    // The column is set to itself, so the data stays as it is whether or not a row matches. Demo
    // is shared by the tests of this program, which is why none of them may leave a change behind.
    const TbrixQueryResult updated = RunSQL("UPDATE Markets SET _MktDesc = _MktDesc WHERE _ID = 0");
    EXPECT_TRUE(updated.Columns.empty());
    EXPECT_TRUE(updated.Rows.empty());
    try {
        // Reaching the next line means that no exception came. One of another type than EVODError
        // is not caught here and fails the test as well.
        RunSQL("SELECT _Nothing FROM Companies");
        ADD_FAILURE() << "an unknown column was accepted";
    } catch (const EVODError& e) {
        EXPECT_EQ(e.ErrorCode(), 700);
    }
    // The catalog's query is usable again after the error.
    EXPECT_EQ(RunSQL("SELECT _MktDesc FROM Markets WHERE _ID = 1").Value(0, "_MktDesc"),
              "Automotive");
}

TEST(DemoCatalog, CompaniesHaveAnIndexOnTheirName) {
    // The join needs both table and index name, so that an index of the same name on another table
    // can't be taken for this one.
    const TbrixQueryResult indexes = RunSQL(
        "SELECT I.Type FROM Information.IndexColumns C JOIN Information.Indexes I ON "
        "C.TableName = I.TableName AND C.IndexName = I.Name WHERE C.TableName = "
        "'Companies' AND C.ColumnName = '_Name'");
    // Stops the test when there is no row, because the next line reads the first one.
    ASSERT_EQ(indexes.Rows.size(), 1u);
    EXPECT_NE(indexes.Rows[0][0], "Text Index");
}

// ---- the rows ----

TEST(DemoData, EveryCompanyHasOneToFourSitesAndSitesNeedTheirCompany) {
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Companies"), kDemoCompanyCount);
    // GROUP BY answers only companies that have a site. As many groups as companies therefore
    // means that no company is without one.
    std::map<std::string, int32_t> sitesOf;
    for (const auto& row :
         RunSQL("SELECT _fkCompanies, COUNT(*) FROM Sites GROUP BY _fkCompanies").Rows)
        sitesOf[row[0]] = std::stoi(row[1]);
    EXPECT_EQ(sitesOf.size(), static_cast<size_t>(kDemoCompanyCount));
    // Comparing the set of counts shows two things at once: no company has more than four sites,
    // and each number from one to four occurs.
    std::set<int32_t> counts;
    for (const auto& [company, sites] : sitesOf)
        counts.insert(sites);
    EXPECT_EQ(counts, (std::set<int32_t>{1, 2, 3, 4}));

    // The foreign key refuses a site of a company that does not exist.
    TVODDatabase database(nullptr);
    // A database object of its own, under another name on the same session, runs the insert that
    // is meant to fail. The shared catalog's query is not involved.
    database.SetSessionName("S1");
    database.SetDatabaseName("DBWrite");
    database.SetDatabase("Demo");
    EXPECT_THROW(database.Execute("INSERT INTO Sites (_ID, _fkCompanies) VALUES (99999, 99999)"),
                 EVODError);
    // Confirms that the refused insert left no row behind in the shared Demo.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Sites WHERE _ID = 99999"), 0);
}

TEST(DemoData, EveryOptionalColumnHoldsSomeNullsAndSomeValues) {
    for (const char* table : {"Companies", "Sites"}) {
        const int32_t total = Count(std::string("SELECT COUNT(*) FROM ") + table);
        // The columns come from the catalog, so an optional column added later is checked without
        // being listed here.
        for (const std::string& column :
             Column(std::string("SELECT Name FROM Information.TableColumns WHERE TableName = '") +
                    table + "' AND Nullable = True")) {
            // A nullable column has to be neither all null nor completely filled, so that both "is
            // empty" and its opposite find rows.
            const int32_t nulls = Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE " +
                                        column + " IS NULL");
            EXPECT_GT(nulls, 0) << table << "." << column;
            EXPECT_LT(nulls, total) << table << "." << column;
        }
    }
}

// Some rows of table satisfy where, not all.
void ExpectSomeNotAll(const std::string& table, const std::string& where) {
    // The condition is placed after WHERE as it stands. An empty table fails the first check, and
    // a condition true for each row fails the second.
    const int32_t total = Count("SELECT COUNT(*) FROM " + table);
    const int32_t some = Count("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    EXPECT_GT(some, 0) << where;
    EXPECT_LT(some, total) << where;
}

// Doubled quotes are SQL's way to write one: 'O''%' finds names that begin with O and an
// apostrophe. '% %' finds values with a space, that is, several words. A null satisfies neither
// LIKE nor NOT LIKE, so the two switchboard cases need not add up to the whole table.
TEST(DemoData, TheCriteriaOfTheDemonstrationFindSomeRowsButNotAll) {
    const struct {
        const char* Table;
        const char* Where;
    } cases[] = {
        {"Companies", "_Name LIKE 'O''%'"},
        {"Companies", "_Name LIKE '%''%'"},
        {"Companies", "_fkCompanies_Parent IS NOT NULL"},
        {"Companies", "_Created < DATE '2010-01-01'"},
        {"Companies", "_Created > DATE '2020-01-01'"},
        {"Companies", "_CreditLimit > 10000"},
        {"Companies", "_Products LIKE '% %'"},
        {"Companies", "_UserFlags LIKE '% %'"},
        {"Companies", "_Website IS NULL"},
        {"Sites", "_Switchboard LIKE '% %'"},
        {"Sites", "_Switchboard NOT LIKE '% %'"},
        {"Sites", "_Address2 IS NULL"},
    };
    for (const auto& c : cases)
        ExpectSomeNotAll(c.Table, c.Where);
}

// A word search through the text index finds the rows that hold the word,
// whatever its letter case.
TEST(DemoData, WordSearchesFindTheRowsHoldingTheWords) {
    // Each word search is paired with a LIKE that should find as many rows. Several words after
    // CONTAINS must all be present, hence AND; after CONTAINS ANY one is enough, hence OR.
    const struct {
        const char* Table;
        const char* Contains;
        const char* Like;
    } cases[] = {
        {"Companies", "_Notes CONTAINS 'ORDER'", "_Notes LIKE '%order%'"},
        {"Companies", "_Products CONTAINS 'software'", "_Products LIKE '%Software%'"},
        {"Companies", "_Profile CONTAINS ANY 'retailer exporter'",
         "_Profile LIKE '%Retailer%' OR _Profile LIKE '%Exporter%'"},
        {"Companies", "_UserFlags CONTAINS 'customer priority'",
         "_UserFlags LIKE '%Customer%' AND _UserFlags LIKE '%Priority%'"},
        {"Sites", "_Notes CONTAINS 'quote invoice'",
         "_Notes LIKE '%quote%' AND _Notes LIKE '%invoice%'"},
    };
    for (const auto& c : cases) {
        const std::string from = std::string("SELECT COUNT(*) FROM ") + c.Table + " WHERE ";
        const int32_t found = Count(from + c.Contains);
        EXPECT_GT(found, 0) << c.Contains;
        // The numbers of rows are compared, not the rows. LIKE also matches inside longer words,
        // so the pairs agree only while the demo texts hold no longer word around a searched one.
        EXPECT_EQ(found, Count(from + c.Like)) << c.Contains;
    }
}

TEST(DemoData, NotesUseEveryWordOfTheListInSomeRowsNotAll) {
    for (const char* table : {"Companies", "Sites"}) {
        const std::vector<std::string> notes = Column(std::string("SELECT _Notes FROM ") + table);
        for (const std::string& word : DemoNoteWords()) {
            // Only the note is turned to lower case, so the entries of DemoNoteWords have to be in
            // lower case already to be found.
            const auto rows = std::count_if(notes.begin(), notes.end(), [&](const std::string& n) {
                return AnsiLowerCase(n).find(word) != std::string::npos;
            });
            EXPECT_GT(rows, 0) << table << ": " << word;
            // count_if answers a signed number, hence the cast of the unsigned size.
            EXPECT_LT(rows, static_cast<long>(notes.size())) << table << ": " << word;
        }
    }
}

TEST(DemoData, DatesSpanYearsAndWeekends) {
    std::set<int32_t> years, weekdays;
    for (const std::string& date : Column("SELECT CAST(_Created AS VARCHAR(10)) FROM Companies")) {
        // The pieces below are cut at fixed places of YYYY-MM-DD. A text of another length stops
        // the test before a wrong piece is read.
        ASSERT_EQ(date.size(), 10u) << date;
        int32_t y = std::stoi(date.substr(0, 4));
        int32_t m = std::stoi(date.substr(5, 2));
        const int32_t d = std::stoi(date.substr(8, 2));
        // The year is recorded before the weekday rule may lower y, or January and February dates
        // would count for the year before.
        years.insert(y);
        // Sakamoto's rule: 0 Sunday .. 6 Saturday.
        static const int32_t offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
        // January and February count as months of the previous year, which puts the leap day at
        // the end of the year.
        if (m < 3)
            --y;
        // For 2010-01-01, y becomes 2009 and the sum is 2009 + 502 - 20 + 5 + 0 + 1 = 2497. The
        // remainder by 7 is 5, a Friday.
        weekdays.insert((y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7);
    }
    // All seven weekdays have to occur, which includes Saturday and Sunday. For the years a lower
    // bound is enough.
    EXPECT_GE(years.size(), 15u);
    EXPECT_EQ(weekdays.size(), 7u);
}

TEST(DemoData, MultiWordColumnsHoldWordsOfTheirLookupTables) {
    const struct {
        const char* Column;
        const char* Lookup;
    } cases[] = {{"_Products", "SELECT _Product FROM Products"},
                 {"_Profile", "SELECT _Profile FROM Profiles"},
                 {"_UserFlags", "SELECT _Flag FROM Flags"}};
    for (const auto& c : cases) {
        // The check runs both ways: each word in a company's value has to be in the lookup table,
        // and each word of the lookup table has to be used by some company.
        std::set<std::string> words;
        for (const std::string& word : Column(c.Lookup))
            words.insert(word);
        std::set<std::string> used;
        for (const std::string& value :
             Column(std::string("SELECT ") + c.Column + " FROM Companies WHERE " + c.Column +
                    " IS NOT NULL")) {
            // Values are split at white space, so a lookup entry of two words could never match.
            // The comparison is exact in letter case.
            std::istringstream in(value);
            for (std::string word; in >> word;) {
                EXPECT_TRUE(words.count(word)) << c.Column << ": " << word;
                used.insert(word);
            }
        }
        EXPECT_EQ(used, words) << c.Column;
    }
}

TEST(DemoData, LookupKeysOfCompaniesAndSitesExistInTheirTables) {
    // SandT serves two lookups. Staffing keys count as known only among its rows with a _Staff
    // value and turnover keys only among those with _Turnover, so a band of the wrong kind is
    // reported.
    const struct {
        const char* Values;
        const char* Keys;
    } cases[] = {
        {"SELECT DISTINCT _fkMarkets FROM Companies WHERE _fkMarkets IS NOT NULL",
         "SELECT _ID FROM Markets"},
        {"SELECT DISTINCT _fkOrgType FROM Companies WHERE _fkOrgType IS NOT NULL",
         "SELECT _ID FROM OrgType"},
        {"SELECT DISTINCT _fkSandT_Staffing FROM Companies WHERE _fkSandT_Staffing IS NOT NULL",
         "SELECT _Band FROM SandT WHERE _Staff IS NOT NULL"},
        {"SELECT DISTINCT _fkSandT_Turnover FROM Companies WHERE _fkSandT_Turnover IS NOT NULL",
         "SELECT _Band FROM SandT WHERE _Turnover IS NOT NULL"},
        {"SELECT DISTINCT _fkSICCode FROM Companies WHERE _fkSICCode IS NOT NULL",
         "SELECT _ID FROM SICCode"},
        {"SELECT DISTINCT _fkSICGroup FROM Companies WHERE _fkSICGroup IS NOT NULL",
         "SELECT _ID FROM SICGroup"},
        {"SELECT DISTINCT _fkCompanies_Parent FROM Companies WHERE _fkCompanies_Parent IS NOT "
         "NULL",
         "SELECT _ID FROM Companies"},
        {"SELECT DISTINCT _cSTDCode FROM Sites WHERE _cSTDCode IS NOT NULL",
         "SELECT _Code FROM STDCodes"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> keys = Column(c.Keys);
        const std::set<std::string> known(keys.begin(), keys.end());
        const std::vector<std::string> values = Column(c.Values);
        // Asks for at least two different keys, so a column that is empty or has the same key
        // throughout doesn't pass.
        EXPECT_GT(values.size(), 1u) << c.Values;
        for (const std::string& value : values)
            EXPECT_TRUE(known.count(value)) << c.Values << ": " << value;
    }
}

// ---- building ----

// Every row of every table of the Demo in folder, read through a session of
// its own.
std::vector<std::string> AllRows(const std::string& folder) {
    // The database and the catalog find this session by its name, so the names below have to
    // match. It is declared first and thus destroyed last, after the objects that use it.
    const std::unique_ptr<TVODSession> session = demotest::NewSession("Compare", folder);
    TVODDatabase database(nullptr);
    database.SetSessionName("Compare");
    database.SetDatabaseName("CompareDB");
    database.SetDatabase("Demo");
    TbrixEngineCatalog catalog;
    catalog.SetConnection("Compare", "CompareDB");
    // Execute takes a list of lines, so a one-line statement is wrapped in one.
    const auto run = [&](const std::string& text) {
        TStringList sql;
        sql.Add(text);
        return catalog.Execute(sql);
    };
    std::vector<std::string> rows;
    // The generated rows supply only the table names and the first column here; the values come
    // from the database in folder. Sorting by the first column gives two databases the same order.
    for (const TDemoTableRows& table : GenerateDemoRows()) {
        for (const auto& row :
             run("SELECT * FROM " + table.Table + " ORDER BY " + table.Columns[0]).Rows) {
            // A line looks like "Markets|1|Automotive", so a difference between two builds shows
            // its table.
            std::string line = table.Table;
            for (const std::string& value : row)
                line += "|" + value;
            rows.push_back(line);
        }
    }
    return rows;
}

TEST(DemoBuild, AnInterruptedBuildIsBuiltAgainAndTwoBuildsGiveTheSameRows) {
    const std::vector<std::string> built = AllRows(demotest::DemoFolder());
    // Each company has at least one site, and some have more, so companies and sites alone exceed
    // twice the company count. This rules out comparing two empty results at the end.
    ASSERT_GT(built.size(), static_cast<size_t>(kDemoCompanyCount * 2));

    // What a build stopped before its last step leaves: a configuration
    // without Demo, a staging folder and some of the files moved.
    ScratchFolder scratch;
    // The names of files and folders are appended directly, so the separator has to be part of
    // folder.
    const std::string folder = scratch.Path() + "/";
    // The session is a temporary and is destroyed at the end of the statement, before the leftover
    // files are put in place.
    demotest::NewSession("Interrupted", folder)->Open();
    std::filesystem::create_directories(folder + kDemoStagingFolder);
    // The stream is a temporary too, so the file is written and closed by the end of the line.
    std::ofstream(folder + kDemoStagingFolder + "Companies.VODTbl") << "partial";
    std::ofstream(folder + "Companies.VODTbl") << "partial";
    EXPECT_FALSE(DemoPresent(folder));

    // EnsureDemo answers whether it had to build: true here despite the leftovers, and false on
    // the second call, when Demo is in place.
    EXPECT_TRUE(EnsureDemo(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + kDemoStagingFolder));
    EXPECT_TRUE(DemoPresent(folder));
    EXPECT_FALSE(EnsureDemo(folder));
    // A Demo in place is never built over.
    EXPECT_THROW(BuildDemo(folder), Exception);
    // The shared Demo and this one were built separately, so equal rows show that neither the time
    // nor the folder of a build enters the data.
    EXPECT_EQ(AllRows(folder), built);
}

TEST(DemoBuild, AFolderWithoutConfigurationHasNoDemo) {
    ScratchFolder scratch;
    // Asking has to be free of side effects: the folder is still empty afterwards, so no
    // configuration was made just to look.
    EXPECT_FALSE(DemoPresent(scratch.Path() + "/"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
