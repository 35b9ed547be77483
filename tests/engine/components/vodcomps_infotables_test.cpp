// The Information tables read through the query component, as the query
// generator reads column types and keys, and as they stand after other
// writers changed the catalog.

#include "engine/catalog/vodconfig_schemas.h"
#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class InformationQueryTest : public DemoComponentsTest {};

TEST_F(InformationQueryTest, TableColumnsAndIndexesReadThroughAQuery) {
    DemoDatabase(1);
    auto made = DemoQuery(
        "SELECT * FROM Information.TableColumns WHERE TableName = 'Companies' ORDER BY "
        "OrdinalPos");
    TVODQuery& query = *made;
    query.ExecuteStatement();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 7);
    query.First();
    EXPECT_EQ(query.FieldByName("Name")->AsString(), "ID");
    EXPECT_EQ(query.FieldByName("OrdinalPos")->AsInteger(), 1);
    ASSERT_TRUE(query.Locate("Name", Variant("Name"), TLocateOptions{}));
    EXPECT_EQ(query.FieldByName("Type")->AsString(), "VarChar");
    EXPECT_EQ(query.FieldByName("Length")->AsInteger(), 40);
    EXPECT_EQ(query.FieldByName("Collation")->AsString(), "ANSI_CI");
    ASSERT_TRUE(query.Locate("Name", Variant("Amount"), TLocateOptions{}));
    EXPECT_EQ(query.FieldByName("Type")->AsString(), "Decimal");
    EXPECT_EQ(query.FieldByName("Precision")->AsInteger(), 19);
    EXPECT_EQ(query.FieldByName("Scale")->AsInteger(), 2);
    query.Close();

    query.SQL().SetText(
        "SELECT Name, Type, OwnerConstraint FROM Information.Indexes WHERE TableName = "
        "'Companies' AND Type = 'Primary Key'");
    query.ExecuteStatement();
    ASSERT_EQ(query.RecordCount(), 1);
    EXPECT_FALSE(query.FieldByName("OwnerConstraint")->IsNull());
    EXPECT_NE(query.FieldByName("Name")->AsString(), "__PrimaryKey");
}

// The tables are made when a statement first names one, which may come
// after other writers changed the catalog: what they list is the catalog
// as it stands then, and after each later change, whether a second
// session or a forked process made it.
TEST_F(InformationQueryTest, TheFirstQueryOfAnInformationTableSeesOtherWritersChanges) {
    DemoDatabase(1);
    ASSERT_EQ(QueryRows("SELECT ID FROM Companies"), std::vector<std::string>{"1"});
    TVODLocalSessionManager& session = Manager(*sessions[0]);
    auto& demo = *static_cast<TVODDatabaseContainer*>(
        session.Config()->Databases().FindByName("Demo", true));
    EXPECT_TRUE(
        session.FindDatabaseManager(demo)->Catalog().InformationSchema().HasPendingTables());

    const std::string tables = "SELECT Name FROM Information.Tables ORDER BY Name";
    RunAsOtherWriter(false, "CREATE TABLE Later (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
    EXPECT_EQ(QueryRows(tables), (std::vector<std::string>{"Companies", "Later", "Sites"}));
    EXPECT_EQ(QueryRows("SELECT \"ColumnName\" FROM Information.IndexColumns WHERE TableName = "
                        "'Later'"),
              std::vector<std::string>{"ID"});
    RunAsOtherWriter(true, "DROP TABLE Later");
    EXPECT_EQ(QueryRows(tables), (std::vector<std::string>{"Companies", "Sites"}));
    RunAsOtherWriter(true, "CREATE TABLE Again (Code VARCHAR(4))");
    EXPECT_EQ(QueryRows(tables), (std::vector<std::string>{"Again", "Companies", "Sites"}));
}

}  // namespace
}  // namespace comptest
