#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace query_text_test {

std::vector<std::string> ParamNames(TVODQuery& query) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < query.ParamCount(); ++i)
        names.push_back(query.Params().Items(i)->Name);
    return names;
}

// Text over several lines, with every kind of line break, comments that
// span them and quotes around colons: the list's text joins the lines with
// CR LF, and the scan finds the markers outside quotes and comments only,
// in order and with repeats.
TEST(QueryTextScan, MarkersAcrossLinesQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* processed;
        std::vector<std::string> params;
    };
    const std::vector<Case> cases = {
        {"SELECT a,\r\n  :p1 -- :c1\r\n/* :c2\r\n :c3 */ , ':q''s', :p2\r\nFROM T WHERE x = :p1",
         "SELECT a,\r\n  ? -- :c1\r\n/* :c2\r\n :c3 */ , ':q''s', ?\r\nFROM T WHERE x = ?\r\n",
         {"p1", "p2", "p1"}},
        {"a = :a\rb = :b\nc = :c", "a = ?\r\nb = ?\r\nc = ?\r\n", {"a", "b", "c"}},
        {"SELECT a::b, c:::d FROM T", "SELECT a:?, c::? FROM T\r\n", {"b", "d"}},
        {"SELECT \"col:z\" FROM T WHERE y = :\"x y\" AND z = :_z9",
         "SELECT \"col:z\" FROM T WHERE y = ? AND z = ?\r\n",
         {"x y", "_z9"}},
        {"SELECT 1 -- :gone", "SELECT 1 -- :gone\r\n", {}},
        {"SELECT '/* :x', \"-- :y\" , :z /* ' */",
         "SELECT '/* :x', \"-- :y\" , ? /* ' */\r\n",
         {"z"}},
        {"SELECT 'open :x\r\n:y", "SELECT 'open :x\r\n:y\r\n", {}},
        {"a-b/c = :v-1", "a-b/c = ?-1\r\n", {"v"}},
    };
    TVODQuery query(nullptr);
    for (const Case& c : cases) {
        query.SQL().SetText(c.sql);
        EXPECT_EQ(query.ProcessedSQL(), c.processed) << c.sql;
        EXPECT_EQ(ParamNames(query), c.params) << c.sql;
    }
}

class QueryTextTest : public DemoComponentsTest {};

// A text changed and set back is scanned again each time, values carry over
// by name; the same text with other surrounding blanks changes nothing and
// leaves an open query open.
TEST_F(QueryTextTest, TextSetChangedAndSetBack) {
    DemoDatabase(5);
    TVODQuery& query = Keep(DemoQuery("SELECT Name FROM Companies WHERE ID = :Id"));
    query.GetParamByName("Id")->SetAsInteger(3);
    query.Open();
    EXPECT_EQ(query.FieldByName("Name")->AsString(), "Company 3");

    query.SQL().SetText("  \r\nSELECT Name FROM Companies WHERE ID = :Id\r\n\r\n ");
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.FieldByName("Name")->AsString(), "Company 3");

    query.SQL().SetText("SELECT Name FROM Companies WHERE ID > :Low AND ID < :Id");
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(ParamNames(query), (std::vector<std::string>{"Low", "Id"}));
    EXPECT_EQ(query.GetParamByName("Id")->AsInteger(), 3);
    query.GetParamByName("Low")->SetAsInteger(1);
    query.Open();
    EXPECT_EQ(query.FieldByName("Name")->AsString(), "Company 2");
    query.Close();

    query.SQL().SetText("SELECT Name FROM Companies WHERE ID = :Id");
    EXPECT_EQ(ParamNames(query), (std::vector<std::string>{"Id"}));
    EXPECT_EQ(query.ProcessedSQL(), "SELECT Name FROM Companies WHERE ID = ?\r\n");
    query.Open();
    EXPECT_EQ(query.FieldByName("Name")->AsString(), "Company 3");
}

}  // namespace query_text_test
}  // namespace comptest
