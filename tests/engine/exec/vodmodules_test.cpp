// Modules, text filters, word generators and migrators through SQL in a
// real session on disk: the Configuration tables they fill, the checks of
// module kinds, references and rights, the session's migrator, and MIGRATE
// DATABASE building tables, indexes and rows from the project's own test
// plug-ins.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/foundation/vodparam.h"
#include "tests/engine/exec/plugin_control.h"
#include "tests/engine/exec/query_fixture.h"

namespace querytest {
namespace {

using enginetest::LogEvents;
using enginetest::ReadBytes;
using enginetest::SystemTableRows;
using enginetest::TSystemTableRow;

// One disk session serves each test here, and the helpers work through it. Being on disk matters:
// a test can compare the Configuration file byte for byte as well as read the system tables.
class ModuleStatementsTest : public QueryFixture {
protected:
    void SetUp() override { session = &DiskSession(); }

    void Config(const std::string& sql) { RunConfigSQL(*session, sql); }
    // The text answered begins with the error number, as in "202 An error occurred...", so callers
    // can compare either the whole text or just its first characters.
    std::string ConfigError(const std::string& sql) {
        return ErrorOf([&] { Config(sql); });
    }
    std::vector<TSystemTableRow> Table(const std::string& name) {
        return SystemTableRows(*session->ConfigurationDatabaseManager(), "", name);
    }
    // Names come in the order the table gives them, unsorted, so a test that lists several relies
    // on that order. The loop variable is a non-const reference because operator[] may insert; a
    // row lacking a Name would yield an empty string, not an exception.
    std::vector<std::string> Names(const std::string& table) {
        std::vector<std::string> names;
        for (TSystemTableRow& row : Table(table))
            names.push_back(row["Name"]);
        return names;
    }
    std::string ConfigFile() const { return folder.File("VODConfig.VODCfg"); }

    TVODLocalSessionManager* session = nullptr;
};

TEST_F(ModuleStatementsTest, CreateModuleFillsTheModulesTableWithKindAndSQL) {
    // The type is the text expected in the Type column once the library in file has been loaded.
    struct Case {
        const char* name;
        const char* file;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"Routines", VOD_TEST_MODULE_ROUTINES, "External Routines"},
        {"Filter", VOD_TEST_MODULE_TEXTFILTER, "Text Filter"},
        {"Words", VOD_TEST_MODULE_WORDGEN, "Word Generator"},
        {"Legacy", VOD_TEST_MODULE_MIGRATOR, "Migrator"},
        // A module of every kind answers the first one.
        {"Everything", VOD_TEST_MODULE_FULL, "External Routines"},
    };
    // All five modules are created before the table is read, so the row count checked below also
    // shows that none replaced another.
    for (const Case& c : cases)
        Config(std::string("CREATE MODULE ") + c.name + " PATH '" + PluginPath(c.file) +
               "' DESCRIPTION 'the " + c.name + "'");
    const std::vector<TSystemTableRow> rows = Table("Modules");
    ASSERT_EQ(rows.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are looked up by name, so the table's order does not matter here. The assertion
        // that follows must stop the test on a miss, since the end iterator is dereferenced right
        // after it.
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const TSystemTableRow& r) { return r.at("Name") == c.name; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->at("Type"), c.type);
        EXPECT_EQ(row->at("CharacterSet"), "ANSI");
        EXPECT_EQ(row->at("FilePath"), PluginPath(c.file));
        EXPECT_EQ(row->at("Description"), std::string("the ") + c.name);
        // CreateSQL is a statement rebuilt from the module, not the text that was run: the name
        // gains double quotes and each clause starts a new line with CR LF. For Words it is CREATE
        // MODULE "Words", then PATH, then DESCRIPTION 'the Words'.
        EXPECT_EQ(row->at("CreateSQL"), std::string("CREATE MODULE \"") + c.name + "\"\r\nPATH '" +
                                            PluginPath(c.file) + "'\r\nDESCRIPTION 'the " + c.name +
                                            "'");
        EXPECT_EQ(row->count("FileVersion"), 0u);
        EXPECT_EQ(row->count("FileDescription"), 0u);
    }

    // ALTER MODULE points a module at another library; RENAME keeps it.
    Config("ALTER MODULE Everything PATH '" + PluginPath(VOD_TEST_MODULE_MIGRATOR) + "'");
    Config("RENAME MODULE Everything TO Other");
    // Keyed by name so that the old name can be shown to be gone. That check uses count, because
    // operator[] would add the missing entry.
    std::map<std::string, std::string> types;
    for (TSystemTableRow& row : Table("Modules"))
        types[row["Name"]] = row["Type"];
    EXPECT_EQ(types.count("Everything"), 0u);
    // The module was listed as External Routines at creation; its Type now follows the library
    // that ALTER pointed it at, and the rename did not disturb that.
    EXPECT_EQ(types["Other"], "Migrator");
}

TEST_F(ModuleStatementsTest, ALibraryThatIsNoModuleLeavesTheConfigurationAsItWas) {
    const std::string notALibrary = folder.File("plain.txt");
    {
        // The enclosing braces close the stream, so the text is on disk before a statement tries
        // to load the file.
        std::ofstream out(notALibrary);
        out << "not a library";
    }
    Config("CREATE MODULE Good PATH '" + PluginPath(VOD_TEST_MODULE_FULL) + "'");
    // Taken after Good exists, so the snapshot covers the module that the failing ALTER statements
    // aim at.
    const std::vector<uint8_t> before = ReadBytes(ConfigFile());
    // One path is a plain text file, the other a test plug-in; both must be refused with the same
    // message, whether a module is being created or altered.
    for (const std::string& path : {notALibrary, PluginPath(VOD_TEST_MODULE_BARE)}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ConfigError("CREATE MODULE M PATH '" + path + "'"),
                  "202 An error occurred with the module M (The module " + path +
                      " is not a valid VadorirOR module)");
        EXPECT_EQ(ConfigError("ALTER MODULE Good PATH '" + path + "'"),
                  "202 An error occurred with the module Good (The module " + path +
                      " is not a valid VadorirOR module)");
        EXPECT_EQ(LogEvents(*session).back().Function, 21);
        // Comparing bytes is stricter than reading the table back: even a failed statement that
        // rewrote the file with equivalent content would be noticed.
        EXPECT_EQ(ReadBytes(ConfigFile()), before);
    }
    EXPECT_EQ(Names("Modules"), (std::vector<std::string>{"Good"}));
    EXPECT_EQ(Table("Modules").at(0).at("FilePath"), PluginPath(VOD_TEST_MODULE_FULL));
}

TEST_F(ModuleStatementsTest, FiltersGeneratorsAndMigratorsNeedModulesOfTheirKind) {
    Config("CREATE MODULE Filter PATH '" + PluginPath(VOD_TEST_MODULE_TEXTFILTER) + "'");
    Config("CREATE MODULE Words PATH '" + PluginPath(VOD_TEST_MODULE_WORDGEN) + "'");
    Config("CREATE MODULE Legacy PATH '" + PluginPath(VOD_TEST_MODULE_MIGRATOR) + "'");
    // The error is only the beginning of the expected text. With "401 " just the number is
    // compared, while the 202 cases spell out the module and the kind it lacks.
    struct Case {
        std::string sql;
        std::string error;
    };
    const std::vector<Case> wrong = {
        {"CREATE TEXT FILTER F TYPE 'html' MODULE Words",
         "202 An error occurred with the module Words (The module is not a Text Filter module)"},
        {"CREATE WORD GENERATOR G MODULE Legacy",
         "202 An error occurred with the module Legacy (The module is not a Word Generator "
         "module)"},
        {"CREATE MIGRATOR L MODULE Filter",
         "202 An error occurred with the module Filter (The module is not a Migrator module)"},
        {"CREATE MIGRATOR L MODULE Nope", "401 "},
    };
    // These run before any valid F, G or L exists. The same names are used successfully
    // afterwards, which also shows that a refused CREATE leaves nothing behind under its name.
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.sql);
        const std::string error = ConfigError(c.sql);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
    Config("CREATE TEXT FILTER F TYPE 'html' MODULE Filter DESCRIPTION 'markup'");
    Config("CREATE WORD GENERATOR G MODULE Words");
    Config("CREATE MIGRATOR L MODULE Legacy");
    Config("ALTER TEXT FILTER F DESCRIPTION 'pages'");
    // The ALTER gave only a description, so Type and ModuleName must still hold what CREATE set.
    const std::vector<TSystemTableRow> filters = Table("TextFilters");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].at("Type"), "html");
    EXPECT_EQ(filters[0].at("ModuleName"), "Filter");
    EXPECT_EQ(filters[0].at("Description"), "pages");
    EXPECT_EQ(Names("Migrators"), (std::vector<std::string>{"L"}));

    // A module stays while anything names it; a renamed module is renamed
    // in what names it.
    const std::string dropped = ConfigError("DROP MODULE Filter");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(dropped.rfind("201 ", 0), 0u) << dropped;
    EXPECT_NE(dropped.find("cannot be dropped because it is still referenced by the text filter F"),
              std::string::npos)
        << dropped;
    EXPECT_EQ(LogEvents(*session).back().Function, 22);
    Config("RENAME MODULE Filter TO Markup");
    EXPECT_EQ(Table("TextFilters").at(0).at("ModuleName"), "Markup");
    // The filter has to go first: while it names Markup, dropping the module would be refused as
    // it was above.
    Config("DROP TEXT FILTER F");
    Config("DROP MODULE Markup");
    EXPECT_EQ(Names("TextFilters"), std::vector<std::string>{});

    // A word generator goes even while a text index names it.
    Config("CREATE DATABASE D PATH '" + folder.File("D") + "/'");
    TVODLocalDatabaseManager& db = OpenDatabase(*session, "D");
    RunSQL(db, "CREATE TABLE T (ID INTEGER, Notes CLOB)");
    RunSQL(db, "CREATE TEXT INDEX Notes ON T (Notes) WORD GENERATOR G");
    // Unlike the module that a text filter names, the generator is dropped without an error
    // although the index on T still refers to it. Default remains, a generator this test did not
    // create.
    Config("DROP WORD GENERATOR G");
    EXPECT_EQ(Names("WordGenerators"), (std::vector<std::string>{"Default"}));
}

TEST_F(ModuleStatementsTest, OnlyAdministratorsChangeModules) {
    Config("CREATE DATABASE D PATH '" + folder.File("D") + "/'");
    AddReader(*session, "D", "Reader", "secret");
    TVODLocalSessionManager& reader = DiskSession("S2", "Reader", "secret");
    const std::string path = PluginPath(VOD_TEST_MODULE_FULL);
    // The second statement names a module that was never created, since the first is refused. It
    // must still fail with 502 and not 401, so rights are checked before the reference is looked
    // up.
    for (const std::string& sql : std::vector<std::string>{"CREATE MODULE M PATH '" + path + "'",
                                                           "CREATE MIGRATOR L MODULE M"}) {
        // Cuts the statement after its third word. "CREATE " is 7 characters, so the inner search
        // finds the space after the object kind and the outer one the space after the name:
        // "CREATE MODULE M PATH ..." gives "CREATE MODULE M".
        const std::string object = sql.substr(0, sql.find(' ', sql.find(' ', 7) + 1));
        const std::string error = ErrorOf([&] { RunConfigSQL(reader, sql); });
        EXPECT_EQ(error, "502 Administrator privileges are required to perform this operation (" +
                             object + ")");
    }
    EXPECT_TRUE(Names("Modules").empty());
}

// Adds a migrator G and an empty database D to the session, and gives the plug-in one parameter
// with a default value.
class MigrateTest : public ModuleStatementsTest {
protected:
    void SetUp() override {
        // The base class must run first because Config needs its session. The statements then
        // follow their references: the module before the migrator that names it.
        ModuleStatementsTest::SetUp();
        Config("CREATE MODULE Legacy PATH '" + PluginPath(VOD_TEST_MODULE_MIGRATOR) + "'");
        Config("CREATE MIGRATOR G MODULE Legacy");
        Config("CREATE DATABASE D PATH '" + folder.File("D") + "/'");
        db = &OpenDatabase(*session, "D");
        // The module's one parameter: the server it reads from.
        TVODParamValues params;
        auto server = std::make_unique<TVODParamValue>();
        server->Name = "Server";
        server->SetDataType(kDataTypeChar);
        server->SetLength(20);
        server->SetAsString("localhost");
        params.AddOwned(std::move(server));
        control.SetParams(params);
    }

    // Sorted by name in the query, so the expected lists do not depend on the order in which a
    // migration creates its tables.
    std::vector<std::string> Tables() {
        TRows rows = Query(*db, "SELECT Name FROM Information.Tables ORDER BY Name");
        std::vector<std::string> names;
        for (auto& row : rows)
            names.push_back(row.at(0));
        return names;
    }

    // Controls the same plug-in library that module Legacy is created from; that is how the
    // parameter set here reaches migrator G.
    PluginControl control{VOD_TEST_MODULE_MIGRATOR};
    TVODLocalDatabaseManager* db = nullptr;
};

TEST_F(MigrateTest, SetMigratorFillsTheMigratorTables) {
    // With no migrator set the table reads as empty, without an error; compare the last check of
    // this test, where the migrator set has been dropped.
    EXPECT_TRUE(Names("MigratorTables").empty());
    Config("SET MIGRATOR TO G");
    EXPECT_EQ(Names("MigratorTables"), (std::vector<std::string>{"Customer", "Orders"}));
    const std::vector<TSystemTableRow> params = Table("MigratorParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].at("Name"), "Server");
    EXPECT_EQ(params[0].at("Mode"), "In");
    // The parameter was declared as kDataTypeChar, yet the table reports VarChar.
    EXPECT_EQ(params[0].at("Type"), "VarChar");
    EXPECT_EQ(params[0].at("Length"), "20");
    EXPECT_EQ(params[0].at("DefaultValue"), "localhost");

    // An unknown migrator keeps the one set; a dropped one is not found.
    EXPECT_EQ(ConfigError("SET MIGRATOR TO Nope").substr(0, 4), "401 ");
    EXPECT_EQ(LogEvents(*session).back().Function, 50);
    EXPECT_EQ(session->MigratorName, "G");
    Config("DROP MIGRATOR G");
    // The DROP itself succeeds; it is reading the table afterwards that fails.
    EXPECT_EQ(ErrorOf([&] { Table("MigratorTables"); }).substr(0, 4), "401 ");
}

TEST_F(MigrateTest, MigrateBuildsTablesIndexesAndRows) {
    // No SET MIGRATOR comes first: the FROM clause alone chooses the migrator, and USING supplies
    // a value for its Server parameter.
    RunSQL(*db, "MIGRATE DATABASE FROM G USING Server = 'db.example' WITH DATA");
    EXPECT_EQ(Tables(), (std::vector<std::string>{"Customer", "Orders"}));
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM Customer"), (TRows{{"5"}}));
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM Orders"), (TRows{{"12"}}));
    EXPECT_EQ(Query(*db, "SELECT Name FROM Customer WHERE ID = 3"), (TRows{{"Customer 3"}}));
    EXPECT_EQ(Query(*db,
                    "SELECT Name FROM Information.Indexes WHERE Name IN ('Customer_Name', "
                    "'Orders_Customer') ORDER BY Name"),
              (TRows{{"Customer_Name"}, {"Orders_Customer"}}));

    // Both tables are removed so that finding them again proves the second migration created them.
    // It leaves out USING, so a parameter need not be given.
    RunSQL(*db, "DROP TABLE Customer");
    RunSQL(*db, "DROP TABLE Orders");
    RunSQL(*db, "MIGRATE DATABASE FROM G WITH NO DATA");
    EXPECT_EQ(Tables(), (std::vector<std::string>{"Customer", "Orders"}));
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM Orders"), (TRows{{"0"}}));
}

TEST_F(MigrateTest, AnUnknownParameterOrAStopEndsTheMigration) {
    const std::string error =
        ErrorOf([&] { RunSQL(*db, "MIGRATE DATABASE FROM G USING Nope = 1 WITH DATA"); });
    EXPECT_EQ(error.substr(0, 4), "401 ") << error;
    EXPECT_EQ(LogEvents(*session).back().Function, 54);
    // The bad parameter is refused before the first table is made.
    EXPECT_TRUE(Tables().empty());

    // Stopped while Customer's rows load: Orders is never created.
    session->Progress->Interval = 0;
    // The second argument is a reference through which the handler answers: true up to 49 per
    // cent, false from 50 on, which asks the migration to stop.
    session->OnProgress = [](int32_t percent, bool& go) { go = percent < 50; };
    std::vector<std::string> messages;
    session->OnStatusMessage = [&](const std::string& text) { messages.push_back(text); };
    // Called without ErrorOf because a stop is not raised as an exception; it shows only in the
    // status messages and in what was left unmade.
    RunSQL(*db, "MIGRATE DATABASE FROM G WITH DATA");
    // Removed before the checks, so that their own queries cannot be stopped by it.
    session->OnProgress = nullptr;
    EXPECT_EQ(Tables(), (std::vector<std::string>{"Customer"}));
    // Rows loaded before the stop are kept: 3 of the 5 that a full run gives Customer.
    EXPECT_EQ(Query(*db, "SELECT COUNT(*) FROM Customer"), (TRows{{"3"}}));
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "The migrate of the database D did not complete"),
              messages.end());
}

// A Configuration table whose manager was closed is refilled when opened
// again, with what changed meanwhile.
TEST_F(ModuleStatementsTest, ConfigurationTablesRefillAfterBeingClosed) {
    // These reads matter although they find nothing: they open both tables while empty, so the
    // later reads must pick up new rows instead of repeating the earlier result.
    EXPECT_TRUE(Names("Modules").empty());
    EXPECT_TRUE(Names("Databases").empty());
    Config("CREATE MODULE M PATH '" + PluginPath(VOD_TEST_MODULE_FULL) + "'");
    Config("CREATE DATABASE D IN MEMORY");
    EXPECT_EQ(Names("Modules"), (std::vector<std::string>{"M"}));
    EXPECT_EQ(Names("Databases"), (std::vector<std::string>{"D"}));
}

}  // namespace
}  // namespace querytest
