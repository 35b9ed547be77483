// Derived tables (queries in FROM) through the query component of a real
// session: the rows of each form, the transient views they leave behind
// (none), their names, parameters, and errors.

#include "tests/engine/components/components_fixture.h"

namespace comptest {
namespace {

using Strings = std::vector<std::string>;

class DerivedTablesTest : public DemoComponentsTest {
protected:
    // The rows of sql sorted, each row's fields joined by "|".
    static Strings Rows(const std::string& sql) {
        auto query = DemoQuery(sql);
        query->Open();
        Strings rows;
        for (query->First(); !query->Eof(); query->Next()) {
            std::string row;
            for (int32_t i = 0; i < query->FieldCount(); ++i) {
                TField* field = query->Fields()->Fields(i);
                if (i > 0)
                    row += "|";
                row += field->IsNull() ? "NULL" : field->AsString();
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(DerivedTablesTest, Smoke) {
    DemoDatabase(6);
    EXPECT_EQ(Rows("SELECT * FROM (SELECT ID FROM Companies WHERE ID > 3) AS D"),
              (Strings{"4", "5", "6"}));
    EXPECT_EQ(Rows("SELECT D.X FROM (SELECT ID * 2 AS X FROM Companies) D WHERE D.X < 5"),
              (Strings{"2", "4"}));
}

}  // namespace
}  // namespace comptest
