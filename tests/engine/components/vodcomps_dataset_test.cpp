#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

class DataSetTest : public DemoComponentsTest {};

TEST_F(DataSetTest, TableBrowses) {
    DemoDatabase(3);
    TVODTable table(nullptr);
    table.SetSessionName("S1");
    table.SetDatabaseName("DB");
    table.SetTableName("Companies");
    table.Open();
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next())
        names.push_back(table.FieldByName("Name")->AsString());
    EXPECT_EQ((std::vector<std::string>{"Company 1", "Company 2", "Company 3"}), names);
    EXPECT_EQ(3, table.RecordCount());
}

TEST_F(DataSetTest, QueryBrowses) {
    DemoDatabase(3);
    TVODQuery query(nullptr);
    query.SetSessionName("S1");
    query.SetDatabaseName("DB");
    query.SQL().SetText("SELECT Name, Amount FROM Companies ORDER BY Name DESC");
    query.ExecuteStatement();
    std::vector<std::string> names;
    for (query.First(); !query.Eof(); query.Next())
        names.push_back(query.FieldByName("Name")->AsString() + "/" +
                        query.FieldByName("Amount")->AsString());
    EXPECT_EQ((std::vector<std::string>{"Company 3/3.25", "Company 2/2.25", "Company 1/1.25"}),
              names);
}

}  // namespace
}  // namespace comptest
