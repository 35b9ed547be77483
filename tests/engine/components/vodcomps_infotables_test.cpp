// The Information tables read through the query component, as the query
// generator reads column types and keys.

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

}  // namespace
}  // namespace comptest
