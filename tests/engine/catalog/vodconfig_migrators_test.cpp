/*
 * Drives a migrator through a plug-in library, from reading its parameters to collecting the
 * statements of a whole migration. The migrator forwards its questions to the module it names, and
 * a TestModuleControl decides what that library answers, records what it was sent and makes chosen
 * calls fail. A full walk opens the migrator, exchanges parameters, lists the objects and asks for
 * a statement for each, with rows and indexes after each table. Other tests cover a library that
 * can list only tables, damaged parameter blocks, a missing module, streams, equality and the
 * layouts of the migrator system tables.
 */
#include "engine/catalog/vodconfig_migrators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fakes.h"
#include "engine/foundation/vodparam.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "module_fakes.h"

namespace {

// Copies the list into a vector so that a whole list can be compared in one expectation, which
// also pins its order and its length.
std::vector<std::string> ItemsOf(const TVODStringsList& list) {
    std::vector<std::string> items;
    for (int32_t i = 0; i < list.Count(); ++i)
        items.push_back(list.Items(i));
    return items;
}

// What MIGRATE executes for one table: its rows (up to the count, ending
// at an empty statement) and its indexes.
std::vector<std::string> CopyTable(TVODMigrator& migrator, const std::string& table) {
    std::vector<std::string> statements;
    int32_t rows = 0;
    // The count is an upper bound for the loop below, not a promise: the library may run out of
    // rows earlier and says so with an empty statement.
    migrator.GetRowsToInsert(table, rows);
    for (int32_t i = 0; i < rows; ++i) {
        std::string insert = migrator.GetInsertStatement(table);
        if (insert.empty())
            break;
        statements.push_back(insert);
    }
    TVODStringsList indexes;
    migrator.GetIndexNames(table, indexes);
    // Indexes are created after the rows, so the expected statements show each table filled before
    // its indexes appear.
    for (int32_t i = 0; i < indexes.Count(); ++i)
        statements.push_back(migrator.GetCreateIndexStatement(table, indexes.Items(i)));
    return statements;
}

}  // namespace

TEST(MigratorTest, MigrationWalksTheObjectsTheModuleNames) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("Legacy", VOD_TEST_MODULE_FULL);
    auto* migrator = config.AddUser<TVODMigrator>(config.Migrators, "FromLegacy", module);

    // The module's parameters: a server name with its default.
    TVODParamValues offered;
    auto server = std::make_unique<TVODParamValue>();
    server->Name = "Server";
    server->SetDataType(kDataTypeChar);
    server->SetLength(20);
    server->SetAsString("localhost");
    // The list takes the parameter over, and server is empty from here on.
    offered.AddOwned(std::move(server));
    TVODMemoryStream block;
    offered.SaveToStream(block);
    // The library answers the next parameter request with these bytes, so ReadParams has to
    // rebuild the parameter from its stream form.
    control.SetOutputBlock(block);

    migrator->Open();
    ASSERT_TRUE(migrator->IsOpen());
    migrator->ReadParams();
    migrator->ReadParams();  // a second read replaces, never appends
    ASSERT_EQ(migrator->Params().Count(), 1);
    // Found although the parameter is called Server: names are looked up without regard to case.
    TVODParamValue* param = migrator->Params().ParamValueByName("server");
    EXPECT_EQ(param->GetAsString(), "localhost");
    param->SetAsString("db.example");
    migrator->WriteParams();
    TVODMemoryStream written;
    migrator->Params().SaveToStream(written);
    // What WriteParams sends is byte for byte the stream form of the parameters, including the
    // value just changed to db.example.
    EXPECT_EQ(control.LastInput(), StreamBytes(written));

    ASSERT_TRUE(migrator->SupportsObjectNames());
    TVODStringsList objects;
    // GetObjectNames must empty the list first. If it appended, this entry would reach the loop
    // and put a foreign statement at the head of the result.
    objects.Add("left over");
    migrator->GetObjectNames(objects);
    std::vector<std::string> statements;
    for (int32_t i = 0; i < objects.Count(); ++i) {
        std::string name;
        std::string type;
        // An entry carries the object name and its type as a pair, and the type chooses which kind
        // of create statement is asked for.
        objects.GetName(i, name);
        objects.GetValue(i, type);
        statements.push_back(migrator->GetCreateObjectStatement(name, type));
        // Rows and indexes exist for tables alone. The view Totals therefore adds a single
        // statement at the end.
        if (type == "TABLE") {
            for (const std::string& s : CopyTable(*migrator, name))
                statements.push_back(s);
        }
    }
    // Customer gives its create statement, one row and two indexes. Its second insert is empty,
    // which ends the loop before the count does. Orders offers no rows and goes straight from its
    // create statement to its indexes.
    EXPECT_EQ(statements, (std::vector<std::string>{
                              "CREATE TABLE \"Customer\"",
                              "INSERT INTO \"Customer\" VALUES (1)",  // the second is empty
                              "CREATE INDEX \"Customer_PK\" ON \"Customer\"",
                              "CREATE INDEX \"Customer_Name\" ON \"Customer\"",
                              "CREATE TABLE \"Orders\"",  // no rows to copy
                              "CREATE INDEX \"Orders_PK\" ON \"Orders\"",
                              "CREATE INDEX \"Orders_Name\" ON \"Orders\"",
                              "CREATE VIEW \"Totals\"",
                          }));

    migrator->Close();
    EXPECT_FALSE(migrator->IsOpen());
    // Close has to give back both the instance inside the library and the reference on the module,
    // or the library would stay loaded for good.
    EXPECT_EQ(control.OpenInstances(), 0);
    EXPECT_EQ(module->LoadCount(), 0);
}

TEST(MigratorTest, ListsAndStatementsOfEachKind) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("Legacy", VOD_TEST_MODULE_FULL);
    auto* migrator = config.AddUser<TVODMigrator>(config.Migrators, "FromLegacy", module);
    // The migrator is not opened in this test, so the calls below must work without a prior Open.
    // One list serves several of them, which shows that a successful call replaces the old
    // content, even with nothing.
    TVODStringsList list;
    list.Add("old");
    migrator->GetViewNames(list);
    EXPECT_EQ(ItemsOf(list), std::vector<std::string>{"Totals"});
    migrator->GetFunctionNames(list);
    EXPECT_TRUE(ItemsOf(list).empty());
    migrator->GetProcedureNames(list);
    EXPECT_EQ(ItemsOf(list), std::vector<std::string>{"Recalc"});
    EXPECT_EQ(migrator->GetCreateProcedureStatement("Recalc"), "CREATE PROCEDURE \"Recalc\"");
    EXPECT_EQ(migrator->GetCreateViewStatement("Totals"), "CREATE VIEW \"Totals\"");
    // For a kind of object the library does not offer, the statement is empty and no error is
    // raised. CopyTable relies on the same convention to end its rows.
    EXPECT_EQ(migrator->GetCreateFunctionStatement("F"), "");
    migrator->GetTriggerNames("Customer", list);
    EXPECT_TRUE(ItemsOf(list).empty());
    EXPECT_EQ(migrator->GetCreateTriggerStatement("Customer", "T"), "");

    // A failed index list leaves the list as it was.
    control.Fail("GetVODIndexNames", "No such table");
    list.Clear();
    list.Add("kept");
    EXPECT_VOD_ERROR(migrator->GetIndexNames("Nope", list), voderr::ConfigObject,
                     "An error occurred with the module Legacy (Execution Error: No such table)");
    EXPECT_EQ(ItemsOf(list), std::vector<std::string>{"kept"});

    control.Fail("SetVODParams", "Read-only parameters");
    EXPECT_VOD_ERROR(migrator->WriteParams(), voderr::ConfigObject,
                     "An error occurred with the module Legacy (Execution Error: Read-only "
                     "parameters)");
}

TEST(MigratorTest, ModuleWithoutObjectNamesIsWalkedByTables) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_TABLES);
    TVODModule* module = config.AddModule("Old", VOD_TEST_MODULE_TABLES);
    auto* migrator = config.AddUser<TVODMigrator>(config.Migrators, "FromOld", module);
    // A caller has to ask this first. Where it is false, the objects are walked kind by kind
    // through calls such as GetTableNames, because the library cannot list them together.
    EXPECT_FALSE(migrator->SupportsObjectNames());
    TVODStringsList tables;
    migrator->GetTableNames(tables);
    EXPECT_EQ(ItemsOf(tables), (std::vector<std::string>{"Customer", "Orders"}));
    EXPECT_EQ(migrator->GetCreateTableStatement("Orders"), "CREATE TABLE \"Orders\"");
}

TEST(MigratorTest, ParameterBlockThatLiesAboutItsCountRaises202) {
    ModuleConfig config;
    TestModuleControl control(VOD_TEST_MODULE_FULL);
    TVODModule* module = config.AddModule("Legacy", VOD_TEST_MODULE_FULL);
    auto* migrator = config.AddUser<TVODMigrator>(config.Migrators, "FromLegacy", module);
    TVODMemoryStream block;
    // The block claims a million parameters and ends after the count. The reader must raise an
    // error when the data runs out and leave no half-read parameters behind.
    block.WriteInteger(1000000);
    control.SetOutputBlock(block);
    EXPECT_VOD_ERROR(migrator->ReadParams(), voderr::ConfigObject, "");
    EXPECT_EQ(migrator->Params().Count(), 0);
}

TEST(MigratorTest, MissingModuleRaises401OnTextAndOpen) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Legacy", VOD_TEST_MODULE_FULL);
    auto* migrator = config.AddUser<TVODMigrator>(config.Migrators, "FromLegacy", module);
    EXPECT_EQ(migrator->GetCreateSQL(false, false),
              "CREATE MIGRATOR \"FromLegacy\"\r\nMODULE \"Legacy\"");
    EXPECT_EQ(migrator->GetDropSQL(false, false), "DROP MIGRATOR \"FromLegacy\"");
    // Drops the module the migrator has already looked up. With the list of modules emptied as
    // well, the next use searches by name and finds nothing.
    migrator->ResetReferences();
    config.Modules.Clear();
    const char* message = "The module Legacy does not exist in the configuration VODConfig";
    EXPECT_VOD_ERROR(migrator->GetCreateSQL(false, false), voderr::NotFound, message);
    EXPECT_VOD_ERROR(migrator->Open(), voderr::NotFound, message);
    // A failed Open leaves the migrator closed, so it needs no Close to match.
    EXPECT_FALSE(migrator->IsOpen());
}

TEST(MigratorTest, StreamAndEquality) {
    ModuleConfig config;
    TVODModule* module = config.AddModule("Legacy", "legacy.so");
    auto* migrator = config.AddUser<TVODMigrator>(config.Migrators, "FromLegacy", module);
    migrator->SetDescription("Old system");
    TVODMemoryStream stream;
    migrator->SaveToStream(stream, false);
    stream.SetPosition(0);
    TVODMigrator loaded(&config);
    loaded.LoadFromStream(stream);
    // The stream holds the name of the module and no link to it, so the name is known as soon as
    // the loading is done.
    EXPECT_EQ(loaded.ModuleName(), "Legacy");
    EXPECT_EQ(loaded.Description(), "Old system");
    EXPECT_TRUE(loaded.IsEqual(*migrator, true));
    TVODModule other(&config);
    other.SetName("LEGACY");
    // Module names compare without regard to case, so Legacy and LEGACY count as the same
    // reference. Newer below is a real change and ends the equality.
    loaded.SetModule(&other);  // the same name in other letters changes nothing
    EXPECT_TRUE(loaded.IsEqual(*migrator, true));
    other.SetName("Newer");
    loaded.SetModule(&other);
    EXPECT_FALSE(loaded.IsEqual(*migrator, true));
    EXPECT_EQ(loaded.ModuleName(), "Newer");
}

TEST(MigratorsTest, Layouts) {
    ModuleConfig config;
    TVODMigratorParams params(&config);
    TVODMigratorTables tables(&config);
    TVODMigratorViews views(&config);
    TVODMigratorFunctions functions(&config);
    TVODMigratorProcedures procedures(&config);
    struct Case {
        TVODConfigObjects* list;
        const char* table;
        std::vector<std::string> columns;
    };
    // Each case holds a pointer to a list declared above. The columns are compared in order,
    // because position counts in these tables as much as the name does.
    for (const Case& c :
         {Case{&config.Migrators,
               "Migrators",
               {"Name", "Description", "ModuleName", "CreateSQL", "DropSQL"}},
          Case{&params,
               "MigratorParams",
               {"Name", "Mode", "Type", "Collation", "Length", "Precision", "Scale", "DefaultValue",
                "OrdinalPos"}},
          Case{&tables, "MigratorTables", {"Name"}}, Case{&views, "MigratorViews", {"Name"}},
          Case{&functions, "MigratorFunctions", {"Name"}},
          Case{&procedures, "MigratorProcedures", {"Name"}}}) {
        RecordingTable table;
        c.list->DefineSystemTable(table);
        std::vector<std::string> names;
        for (const auto& column : table.Columns)
            names.push_back(column.Name);
        EXPECT_EQ(names, c.columns) << c.table;
        EXPECT_EQ(c.list->GetSystemTableName(), c.table);
        EXPECT_EQ(table.Indexes, std::vector<std::string>{"Name"}) << c.table;
    }
    RecordingTable table;
    params.DefineSystemTable(table);
    // Positions count from 0 in the MigratorParams columns above: 7 is DefaultValue and 4 is
    // Length.
    EXPECT_EQ(table.Columns[7].Length, 60);
    EXPECT_EQ(table.Columns[7].Collation, 0u);  // DefaultValue keeps case
    EXPECT_EQ(table.Columns[4].DataType, kDataTypeInteger);
}
