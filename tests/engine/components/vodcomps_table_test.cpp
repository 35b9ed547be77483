/*
 * Exercises the table component on the Demo database: index and field definitions read from a
 * closed table, the choice of the active index, and the properties that are fixed while the table
 * is open. The tests call DemoDatabase before they use the tables that DemoTable hands out.
 * Failures are turned into text by ErrorOf and compared, after which the tests look at the state
 * that the failed call left behind.
 */
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class TableTest : public DemoComponentsTest {
protected:
};

TEST_F(TableTest, IndexDefinitionsWithoutOpening) {
    TVODDatabase& db = DemoDatabase(0);
    db.Execute(
        "CREATE TABLE Parts (ID INTEGER NOT NULL, Code VARCHAR(10) COLLATE ANSI_CI, "
        "Name VARCHAR(20), Notes CLOB, PRIMARY KEY (ID), UNIQUE (Code))");
    db.Execute("CREATE INDEX ByName ON Parts (Name DESC, Code)");
    db.Execute("CREATE TEXT INDEX Words ON Parts (Notes)");
    auto parts = DemoTable("Parts");
    // The definitions must be readable from a closed table, and reading them must neither open the
    // table nor leave it attached to a database.
    parts->UpdateIndexDefs();
    EXPECT_FALSE(parts->Active());
    EXPECT_EQ(parts->Database(), nullptr);
    TIndexDefs& defs = *parts->IndexDefs();
    std::vector<std::string> listed;
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TIndexDef& def = *defs.Items(i);
        // One index becomes Name[fields|descending|case-insensitive] plus flags. ByName on (Name
        // DESC, Code) gives ByName[Name;Code|Name|Code], with Code in the last part because its
        // column is collated ANSI_CI.
        listed.push_back(def.Name + "[" + def.Fields + "|" + def.DescFields + "|" +
                         def.CaseInsFields + "]" + (def.Options.Contains(ixPrimary) ? "P" : "") +
                         (def.Options.Contains(ixUnique) ? "U" : ""));
    }
    // The primary key and the unique constraint count as indexes; the text index Words is not
    // listed.
    ASSERT_EQ(listed.size(), 3u) << ::testing::PrintToString(listed);
    // The statement names neither constraint, so only the part from the bracket on is compared.
    EXPECT_EQ(listed[0].substr(listed[0].find('[')), "[ID||]P");
    EXPECT_EQ(listed[1].substr(listed[1].find('[')), "[Code||Code]U");
    EXPECT_EQ(listed[2], "ByName[Name;Code|Name|Code]");
    // Field definitions are read the same way.
    parts->FieldDefs()->SetUpdated(false);
    parts->FieldDefs()->Update();
    EXPECT_EQ(parts->FieldDefs()->Count(), 4);
    EXPECT_EQ(parts->FieldDefs()->Items(1)->Name, "Code");
    EXPECT_EQ(parts->Database(), nullptr);
}

TEST_F(TableTest, IndexSelectionByNameAndByFields) {
    DemoDatabase(4);
    auto table = DemoTable("Companies");
    table->Open();
    EXPECT_EQ(table->IndexFieldCount(), 1);
    EXPECT_EQ(table->GetIndexField(0)->FieldName(), "ID");
    EXPECT_TRUE(table->GetIsIndexField(table->FieldByName("ID")));
    EXPECT_FALSE(table->GetIsIndexField(table->FieldByName("Name")));
    // The primary key has one field, so 1 is the first position out of range.
    EXPECT_EQ(ErrorOf([&] { table->GetIndexField(1); }), "EDatabaseError Field index out of range");

    table->Last();
    table->SetIndexFieldNames("Status");
    EXPECT_EQ(table->IndexFieldNames(), "Status");
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_EQ((std::vector<std::string>{"3", "1", "4", "2"}), Column(*table, "ID"));
    EXPECT_EQ(table->GetIndexField(0)->FieldName(), "Status");

    // A refused selection keeps the previous index and row order.
    EXPECT_EQ(ErrorOf([&] { table->SetIndexFieldNames("Town"); }),
              "EDatabaseError No index for fields 'Town'");
    EXPECT_EQ(table->IndexFieldNames(), "Status");
    EXPECT_EQ((std::vector<std::string>{"3", "1", "4", "2"}), Column(*table, "ID"));

    // An empty name goes back to the primary key order.
    table->SetIndexName("");
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), Column(*table, "ID"));
    EXPECT_EQ(ErrorOf([&] { table->SetIndexName("Nope"); }).rfind("EVODError ", 0), 0u);
    EXPECT_TRUE(table->Active());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), Column(*table, "ID"));
    table->Close();
    // A selection made while closed applies when opening.
    table->SetIndexName("Name");
    table->Open();
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Company 1");
    table->Last();
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Company 4");
}

TEST_F(TableTest, NamesAndOptions) {
    DemoDatabase(2);
    auto table = DemoTable("");
    EXPECT_EQ(ErrorOf([&] { table->Open(); }), "EDatabaseError Missing table name");
    EXPECT_EQ(table->Database(), nullptr);
    table->SetTableName("Default.Companies");
    table->SetReadOnly(true);
    table->Open();
    EXPECT_FALSE(table->CanModify());
    EXPECT_EQ(ErrorOf([&] { table->SetReadOnly(false); }),
              "EDatabaseError Cannot perform this operation on an open dataset");
    EXPECT_EQ(ErrorOf([&] { table->SetDatabaseName("Other"); }),
              "EDatabaseError Cannot perform this operation on an open dataset");
    table->Close();
    table->SetReadOnly(false);
    table->SetExclusive(true);
    table->Open();
    EXPECT_TRUE(table->CanModify());
    auto second = DemoTable("Companies");
    // The first table still holds Companies exclusively, so this open fails and must leave the
    // second table closed and detached.
    EXPECT_EQ(ErrorOf([&] { second->Open(); }).rfind("EVODError ", 0), 0u);
    EXPECT_FALSE(second->Active());
    EXPECT_EQ(second->Database(), nullptr);
    auto missing = DemoTable("Nowhere");
    EXPECT_EQ(ErrorOf([&] { missing->Open(); }).rfind("EVODError ", 0), 0u);
}

}  // namespace
}  // namespace comptest
